#pragma once
// The application side of "com.veltro/member_native_proof": asks the host program to sign a
// read-once binding challenge.

#include "members/services/member_message_service.h"

#include <memory>

namespace veltro::platform {
class BinaryMessenger;
}

namespace veltro::members {

inline constexpr char16_t kMemberNativeProofChannel[] = u"com.veltro/member_native_proof";

// A signer over the channel (the process-wide messenger when none is given). It answers only a text of
// 64 lower-case hexadecimal characters; anything else, a refusal of the host or a missing host fails
// with platform::PlatformException "PROOF_UNAVAILABLE".
[[nodiscard]] MemberNativeProofSigner channelNativeProofSigner(std::shared_ptr<platform::BinaryMessenger> messenger = {});

}  // namespace veltro::members
