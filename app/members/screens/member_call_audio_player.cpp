#include "members/screens/member_call_audio_player.h"

#include "foundation/modules/program_module.h"

namespace veltro::members {

// The player lives in veltro_call_audio (Qt Multimedia), loaded on the first ring: a start without a
// call loads no multimedia library. Built without it: calls ring silently and the card offers to try
// again.
std::shared_ptr<MemberCallAudioPlayer> makeSystemCallAudioPlayer() {
  using Make = MemberCallAudioPlayer *(*)();
  const auto make = reinterpret_cast<Make>(modules::programModuleFunction(QStringLiteral("veltro_call_audio"),
                                                                          "veltro_call_audio_player"));
  return make ? std::shared_ptr<MemberCallAudioPlayer>(make()) : nullptr;
}

}  // namespace veltro::members
