#pragma once
// The incoming-call ring's player on this system's audio output (Qt Multimedia, where the build has
// it). Without it, or without an output device, there is no player and the call host offers to try
// the ring again.

#include "members/controllers/member_call_ringtone.h"

namespace veltro::members {

// Null when this build or this system cannot play sound.
[[nodiscard]] std::shared_ptr<MemberCallAudioPlayer> makeSystemCallAudioPlayer();

}  // namespace veltro::members
