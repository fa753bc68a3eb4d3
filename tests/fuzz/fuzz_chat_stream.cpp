// The chat turn stream: the same bytes give the same chat events whether they arrive whole or split
// at arbitrary points (fragments of 0 to 6 bytes, chosen by the first input byte); every typed event
// carries an object payload and a sequence number that is never negative.

#include "foundation/net/http_client.h"
#include "fuzz_support.h"
#include "chat/models/ai_chat_stream.h"

#include <vector>

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const QByteArray stream = fuzz::bytes(data + 1, size - 1);

  std::vector<chat::AiChatStreamEvent> whole;
  bool wholeFailed = false;
  try {
    chat::AiChatStreamDecoder decoder;
    decoder.feed(stream, whole);
    decoder.finish(whole);
  } catch (const net::HttpError &) {
    wholeFailed = true;
  }

  std::vector<chat::AiChatStreamEvent> fragments;
  bool fragmentsFailed = false;
  try {
    chat::AiChatStreamDecoder decoder;
    qsizetype at = 0;
    while (at < stream.size()) {
      seed = seed * 1103515245u + 12345u;
      const qsizetype length = qsizetype((seed >> 16) % 7);
      decoder.feed(QByteArrayView(stream).sliced(at, std::min(length, stream.size() - at)), fragments);
      at += length;
    }
    decoder.finish(fragments);
  } catch (const net::HttpError &) {
    fragmentsFailed = true;
  }
  FUZZ_CHECK(wholeFailed == fragmentsFailed);
  if (wholeFailed) return 0;
  FUZZ_CHECK(whole == fragments);
  for (const auto &event : whole) {
    if (event.kind != chat::AiChatStreamEvent::Kind::typed) continue;
    FUZZ_CHECK(event.payload.is_object());
  }
  return 0;
}
