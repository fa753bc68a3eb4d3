#include "members/screens/member_call_audio_player.h"

namespace veltro::members {

// Built without Qt Multimedia: calls ring silently and the card offers to try again.
std::shared_ptr<MemberCallAudioPlayer> makeSystemCallAudioPlayer() { return nullptr; }

}  // namespace veltro::members
