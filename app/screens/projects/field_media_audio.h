#pragma once
// The field capture's recorder and player on this system's audio devices (Qt Multimedia, where the
// build has it). Without it the recorder reports no AAC encoder (so "录音" is not offered) and there
// is no player.

#include "services/projects/field_capture_service.h"
#include "services/projects/field_audio_player.h"

namespace veltro::projects {

[[nodiscard]] FieldRecorderPlatform systemFieldRecorderPlatform();
// Null when this build cannot play sound.
[[nodiscard]] std::unique_ptr<FieldAudioPlayer> makeSystemFieldAudioPlayer();

}  // namespace veltro::projects
