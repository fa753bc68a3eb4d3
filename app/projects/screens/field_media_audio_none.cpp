/*
 * Answers the audio functions for a build without multimedia: no AAC encoder, no recorder object
 * and no player.
 */
#include "projects/screens/field_media_audio.h"

namespace veltro::projects {

void prepareSystemMediaBackend() {}

FieldRecorderPlatform systemFieldRecorderPlatform() {
  return {[] { return false; }, [] { return true; }, [] { return std::unique_ptr<FieldPlatformRecorder>(); }};
}

std::unique_ptr<FieldAudioPlayer> makeSystemFieldAudioPlayer() { return nullptr; }

}  // namespace veltro::projects
