// The expert's turn stream: the same bytes give the same events whether they arrive whole or split
// at arbitrary points (fragments of 0 to 6 bytes, chosen by the first input byte); a typed event
// carries an object payload with a "type", and a content delta is never empty.

#include "foundation/net/http_client.h"
#include "fuzz_support.h"
#include "expert/models/ai_expert_models.h"

#include <vector>

using namespace veltro;
using Event = expert::AiExpertStreamEvent;

namespace {

bool same(const std::vector<Event> &a, const std::vector<Event> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].type != b[i].type || a[i].text != b[i].text || a[i].payload != b[i].payload) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const QByteArray stream = fuzz::bytes(data + 1, size - 1);

  std::vector<Event> whole;
  bool wholeFailed = false;
  try {
    expert::AiExpertStreamDecoder decoder;
    decoder.feed(stream, whole);
    decoder.finish(whole);
  } catch (const net::HttpError &) {
    wholeFailed = true;
  }

  std::vector<Event> fragments;
  bool fragmentsFailed = false;
  try {
    expert::AiExpertStreamDecoder decoder;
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
  FUZZ_CHECK(same(whole, fragments));
  for (const Event &event : whole) {
    if (event.kind == Event::Kind::typed) FUZZ_CHECK(event.payload.is_object() && event.payload.contains("type"));
    if (event.kind == Event::Kind::contentDelta) FUZZ_CHECK(!event.text.isEmpty());
  }
  return 0;
}
