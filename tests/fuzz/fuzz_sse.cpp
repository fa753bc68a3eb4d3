// The event-stream reader: the same bytes give the same events whether they arrive whole or split
// at arbitrary points (pieces of 0 to 6 bytes, chosen by the first input byte).

#include "foundation/net/sse_reader.h"
#include "fuzz_support.h"

#include <vector>

using namespace veltro;

namespace {
bool same(const std::vector<net::SseEvent> &a, const std::vector<net::SseEvent> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].event != b[i].event || a[i].data != b[i].data || a[i].id != b[i].id || a[i].retry != b[i].retry) {
      return false;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const QByteArray stream = fuzz::bytes(data + 1, size - 1);

  std::vector<net::SseEvent> whole;
  net::SseReader reader;
  reader.feed(stream, whole);
  reader.finish(whole);

  std::vector<net::SseEvent> pieces;
  net::SseReader split;
  qsizetype at = 0;
  while (at < stream.size()) {
    seed = seed * 1103515245u + 12345u;
    const qsizetype length = qsizetype((seed >> 16) % 7);  // empty pieces too
    split.feed(QByteArrayView(stream).sliced(at, std::min(length, stream.size() - at)), pieces);
    at += length;
  }
  split.finish(pieces);
  FUZZ_CHECK(same(whole, pieces));
  return 0;
}
