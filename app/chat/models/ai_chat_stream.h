#pragma once
// The answer stream of one chat turn (docs/chat_stream.md): server-sent events whose data is a JSON
// object with a "type", "turn_id" and "seq", ended by a "[DONE]" block. The decoder turns bytes as
// they arrive into events; it never throws for what the stream says, only the event reader's size
// bound (net::HttpError) ends a stream.

#include "foundation/json/json.h"
#include "foundation/net/sse_reader.h"

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace veltro::chat {

struct AiChatStreamEvent {
  enum class Kind {
    typed,  // a JSON object with a "type"
    done,   // the "[DONE]" block
    error,  // an "error" event block or a block that looks like JSON and does not decode
  };
  Kind kind = Kind::typed;
  QString type;    // of a typed event: "turn_started", "content_delta", ...
  QString turnId;  // trimmed "turn_id", empty when absent
  qint64 seq = 0;  // "seq" as an integer, 0 when absent or not a number
  Json payload = Json::object();

  bool operator==(const AiChatStreamEvent &) const = default;
};

// Whether a block that fails to decode may be skipped: keep-alives, comments and plain text are
// skipped; an "error" event or data that looks like a JSON object is not.
[[nodiscard]] bool _shouldIgnoreMalformedSseBlock(const QString &event, const QString &data);
// One event block as a chat event; std::nullopt for a block that carries nothing for the chat.
[[nodiscard]] std::optional<AiChatStreamEvent> decodeAiChatStreamBlock(const net::SseEvent &block);

class AiChatStreamDecoder {
 public:
  // Appends the events completed by this fragment of the body.
  void feed(QByteArrayView fragment, std::vector<AiChatStreamEvent> &out);
  // End of the body: an unfinished last block is decoded when it holds data.
  void finish(std::vector<AiChatStreamEvent> &out);
  void reset() { m_reader.reset(); }

 private:
  void decode(const std::vector<net::SseEvent> &blocks, std::vector<AiChatStreamEvent> &out);
  net::SseReader m_reader;
};

}  // namespace veltro::chat
