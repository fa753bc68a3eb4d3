// The native channels' message codec: whatever decodes encodes to bytes that decode again, and
// encoding what was decoded from an encoding gives the same bytes (values are compared by their
// encoding: NaN is not equal to itself). The first byte chooses value, method call or reply.

#include "channels/message_codec.h"
#include "fuzz_support.h"

using namespace veltro;
using platform::CodecError;
using platform::MessageCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const QByteArray message = fuzz::bytes(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const platform::ChannelValue value = MessageCodec::decode(message);
        const QByteArray encoded = MessageCodec::encode(value);
        FUZZ_CHECK(MessageCodec::encode(MessageCodec::decode(encoded)) == encoded);
        break;
      }
      case 1: {
        const platform::MethodCall call = MessageCodec::decodeMethodCall(message);
        const QByteArray encoded = MessageCodec::encodeMethodCall(call);
        FUZZ_CHECK(MessageCodec::encodeMethodCall(MessageCodec::decodeMethodCall(encoded)) == encoded);
        break;
      }
      default: {
        const platform::MethodResult result = MessageCodec::decodeReply(message);
        const QByteArray encoded = MessageCodec::encodeReply(result);
        FUZZ_CHECK(MessageCodec::encodeReply(MessageCodec::decodeReply(encoded)) == encoded);
        break;
      }
    }
  } catch (const CodecError &) {
  }
  return 0;
}
