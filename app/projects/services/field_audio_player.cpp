/*
 * Holds only the destructor; subclasses supply playback through `play` and `stop`.
 */
#include "projects/services/field_audio_player.h"

namespace veltro::projects {

FieldAudioPlayer::~FieldAudioPlayer() = default;

}  // namespace veltro::projects
