// The answer stream of one chat turn.

#include "chat/models/ai_chat_stream.h"

#include "foundation/text/text_patterns.h"

namespace veltro::chat {

// Turns the bytes of an answer into chat events: the event reader cuts them into blocks, and each
// block decodes to a typed, done or error event or to nothing. The skip rule here is consulted
// only once JSON parsing has failed. The reader keeps its state between feed calls, so fragments
// must come in order, with finish last.
bool _shouldIgnoreMalformedSseBlock(const QString &event, const QString &data) {
  const QString trimmedData = text::trimEcma(data);
  if (trimmedData.isEmpty()) return true;
  const QString name = event.trimmed().toLower();
  if (name == u"error") return false;
  if (name == u"ping" || name == u"keepalive" || name == u"heartbeat") return true;
  if (trimmedData.startsWith(u':') || trimmedData == u"[DONE]") return true;
  return !trimmedData.startsWith(u'{');
}

std::optional<AiChatStreamEvent> decodeAiChatStreamBlock(const net::SseEvent &block) {
  AiChatStreamEvent out;
  if (block.event.trimmed() == u"error") {
    out.kind = AiChatStreamEvent::Kind::error;
    return out;
  }
  const QString data = text::trimEcma(block.data);
  if (data.isEmpty()) return std::nullopt;
  if (data == u"[DONE]") {
    out.kind = AiChatStreamEvent::Kind::done;
    return out;
  }
  std::optional<Json> parsed = json::tryParse(data.toUtf8());
  if (!parsed) {
    // Data such as "hello" is skipped, while "{"type":" cut short starts with a brace and becomes
    // an error event.
    if (_shouldIgnoreMalformedSseBlock(block.event, data)) return std::nullopt;
    out.kind = AiChatStreamEvent::Kind::error;
    return out;
  }
  // Valid JSON without a type, such as [1] or {"a":1}, is dropped and not reported as an error.
  if (!parsed->is_object() || json::find(*parsed, "type") == nullptr) return std::nullopt;
  // The object is moved out of parsed here, so the fields below must be read from out.payload.
  out.payload = std::move(*parsed);
  out.type = json::toText(json::find(out.payload, "type")).trimmed();
  out.turnId = json::toText(json::find(out.payload, "turn_id")).trimmed();
  out.seq = json::parseWholeNumber(json::toText(json::find(out.payload, "seq"))).value_or(0);
  return out;
}

void AiChatStreamDecoder::feed(QByteArrayView fragment, std::vector<AiChatStreamEvent> &out) {
  std::vector<net::SseEvent> blocks;
  try {
    m_reader.feed(fragment, blocks);
  } catch (...) {
    decode(blocks, out);  // the blocks completed before the bound was passed still count
    throw;
  }
  decode(blocks, out);
}

void AiChatStreamDecoder::finish(std::vector<AiChatStreamEvent> &out) {
  std::vector<net::SseEvent> blocks;
  m_reader.finish(blocks);
  decode(blocks, out);
}

void AiChatStreamDecoder::decode(const std::vector<net::SseEvent> &blocks, std::vector<AiChatStreamEvent> &out) {
  for (const net::SseEvent &block : blocks) {
    if (auto event = decodeAiChatStreamBlock(block)) out.push_back(std::move(*event));
  }
}

}  // namespace veltro::chat
