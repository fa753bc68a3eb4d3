// The voice service's event channel: any bytes give either no event or one whose type is trimmed
// and not empty and whose data is a map with text keys only; a reply that is not a success (or
// bytes that cannot be read) gives the one synthetic error event (code 5000, recoverable).

#include "channels/message_codec.h"
#include "chat/controllers/ai_chat_voice.h"
#include "chat/controllers/ai_chat_voice_bridge.h"
#include "fuzz_support.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray message = fuzz::bytes(data, size);
  const std::optional<chat::VoiceBridgeEvent> event = chat::readVoiceBridgeEventMessage(message);
  bool success = false;
  platform::ChannelValue value;
  try {
    const platform::MethodResult result = platform::MessageCodec::decodeReply(message);
    success = result.kind() == platform::MethodResult::Kind::Success;
    value = result.value();
  } catch (const platform::CodecError &) {
  }
  if (!success) {
    FUZZ_CHECK(event.has_value());
    FUZZ_CHECK(event->type == QStringLiteral("error"));
    FUZZ_CHECK(event->data.value(u"code").toInt() == 5000);
    FUZZ_CHECK(event->data.value(u"recoverable").toBool());
    return 0;
  }
  FUZZ_CHECK(event.has_value() == chat::voiceBridgeEventOf(value).has_value());
  if (!event) return 0;
  FUZZ_CHECK(!event->type.isEmpty());
  FUZZ_CHECK(event->type == event->type.trimmed());
  FUZZ_CHECK(event->data.isMap());
  for (const auto &[key, entry] : event->data.toMap()) FUZZ_CHECK(key.isString());
  (void)chat::voiceUiStateFromText(event->data.value(u"state").toString());
  return 0;
}
