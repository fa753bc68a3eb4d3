// The work session's event stream: the same bytes give the same events and the same outcome
// whether they arrive whole or split at arbitrary points (pieces of 0 to 6 bytes, chosen by the
// first input byte); every event is a JSON object.

#include "foundation/net/http_client.h"
#include "fuzz_support.h"
#include "services/work/work_event_stream.h"

#include <vector>

using namespace veltro;

namespace {

// 0: ended cleanly, 1: unfinished event, 2: decoder error, 3: size bound.
int readAll(const QByteArray &stream, unsigned seed, bool whole, std::vector<Json> &events) {
  work::WorkEventStreamDecoder decoder;
  try {
    if (whole) {
      decoder.feed(stream, events);
    } else {
      qsizetype at = 0;
      while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype length = qsizetype((seed >> 16) % 7);
        decoder.feed(QByteArrayView(stream).sliced(at, std::min(length, stream.size() - at)), events);
        at += length;
      }
    }
    decoder.finish();
  } catch (const work::WorkFormatError &) {
    return 1;
  } catch (const json::ParseError &) {
    return 2;
  } catch (const net::HttpError &) {
    return 3;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const QByteArray stream = fuzz::bytes(data + 1, size - 1);
  std::vector<Json> whole;
  std::vector<Json> pieces;
  const int wholeOutcome = readAll(stream, data[0], true, whole);
  const int piecesOutcome = readAll(stream, data[0], false, pieces);
  FUZZ_CHECK((wholeOutcome == 0) == (piecesOutcome == 0));
  if (wholeOutcome != 0) return 0;
  FUZZ_CHECK(whole == pieces);
  for (const Json &event : whole) FUZZ_CHECK(event.is_object());
  return 0;
}
