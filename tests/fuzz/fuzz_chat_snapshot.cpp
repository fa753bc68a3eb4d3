// The chat's local snapshot file and the service's message and workflow rows inside it: a snapshot
// that decodes encodes to bytes that decode to the same snapshot.

#include "fuzz_support.h"
#include "chat/models/ai_chat_session.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const auto snapshot = chat::AiChatLocalSnapshot::decode(input);
  if (!snapshot) return 0;
  const QByteArray written = snapshot->encode();
  const auto again = chat::AiChatLocalSnapshot::decode(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->encode() == written);
  return 0;
}
