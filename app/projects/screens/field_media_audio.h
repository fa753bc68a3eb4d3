#pragma once
// The field capture's recorder and player on this system's audio devices (Qt Multimedia, where the
// build has it). Without it the recorder reports no AAC encoder (so "录音" is not offered) and there
// is no player.

#include "projects/services/field_capture_service.h"
#include "projects/services/field_audio_player.h"

namespace veltro::projects {

// Before the first use of sound in the process: picks the multimedia backend that can record AAC
// where the default one cannot. The user's own QT_MEDIA_BACKEND is left as it is.
void prepareSystemMediaBackend();

[[nodiscard]] FieldRecorderPlatform systemFieldRecorderPlatform();
// Null when this build cannot play sound.
[[nodiscard]] std::unique_ptr<FieldAudioPlayer> makeSystemFieldAudioPlayer();

}  // namespace veltro::projects
