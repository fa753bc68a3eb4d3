// The event-stream reader: the same bytes give the same events whether they arrive whole or split
// at arbitrary points (fragments of 0 to 6 bytes, chosen by the first input byte), and a line or event
// past the reader's bound (small here, chosen by the second byte) fails both ways alike. The bytes
// path, split the same way, gives the same events as bytes that decode to the text events.

#include "foundation/net/http_client.h"
#include "foundation/net/sse_reader.h"
#include "fuzz_support.h"

#include <vector>

using namespace veltro;

namespace {
// Copies each raw event out while its views are valid, decoded as the text path decodes it.
class RawCollector final : public net::SseRawSink {
 public:
  void onEvent(const net::SseRawEvent &raw) override {
    events.push_back({QString::fromUtf8(raw.event), QString::fromUtf8(raw.data), QString::fromUtf8(raw.id), raw.retry});
  }
  std::vector<net::SseEvent> events;
};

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
  if (size < 2) return 0;
  unsigned seed = data[0];
  const qsizetype bound = 16 + qsizetype(data[1]) * 8;
  const QByteArray stream = fuzz::bytes(data + 2, size - 2);

  std::vector<net::SseEvent> whole;
  bool wholeFailed = false;
  try {
    net::SseReader reader(bound);
    reader.feed(stream, whole);
    reader.finish(whole);
  } catch (const net::HttpError &) {
    wholeFailed = true;
  }

  std::vector<net::SseEvent> fragments;
  bool fragmentsFailed = false;
  try {
    net::SseReader split(bound);
    qsizetype at = 0;
    while (at < stream.size()) {
      seed = seed * 1103515245u + 12345u;
      const qsizetype length = qsizetype((seed >> 16) % 7);  // empty fragments too
      split.feed(QByteArrayView(stream).sliced(at, std::min(length, stream.size() - at)), fragments);
      at += length;
    }
    split.finish(fragments);
  } catch (const net::HttpError &) {
    fragmentsFailed = true;
  }
  FUZZ_CHECK(wholeFailed == fragmentsFailed);
  if (!wholeFailed) FUZZ_CHECK(same(whole, fragments));

  // Split differently from the text path, so that views held across fragments are exercised too.
  RawCollector raw;
  bool rawFailed = false;
  try {
    net::SseReader reader(bound);
    qsizetype at = 0;
    unsigned rawSeed = data[0] ^ 0x5Au;
    while (at < stream.size()) {
      rawSeed = rawSeed * 1103515245u + 12345u;
      const qsizetype length = qsizetype((rawSeed >> 16) % 9);
      reader.feed(QByteArrayView(stream).sliced(at, std::min(length, stream.size() - at)), raw);
      at += length;
    }
    reader.finish(raw);
  } catch (const net::HttpError &) {
    rawFailed = true;
  }
  FUZZ_CHECK(rawFailed == wholeFailed);
  if (!wholeFailed) FUZZ_CHECK(same(whole, raw.events));
  return 0;
}
