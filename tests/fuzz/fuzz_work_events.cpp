// The work session's event stream: the same bytes give the same events and the same outcome
// whether they arrive whole or split at arbitrary points (fragments of 0 to 6 bytes, chosen by the
// first input byte); every event is a JSON object; and a stream of valid UTF-8 gives the events
// that decoding each event's text (the shared reader's text path) and trimming it line by line give.

#include "foundation/net/http_client.h"
#include "foundation/net/sse_reader.h"
#include "foundation/text/text_patterns.h"
#include "fuzz_support.h"
#include "work/services/work_event_stream.h"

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

// The same reading through text: each event decoded, every line trimmed of its leading blanks,
// joined and parsed. False when a payload is not JSON or the body ends inside an event.
bool readAsText(const QByteArray &stream, std::vector<Json> &events) {
  net::SseReader reader;
  std::vector<net::SseEvent> blocks;
  reader.feed(stream, blocks);
  for (const net::SseEvent &block : blocks) {
    QStringList lines = block.data.split(u'\n');
    for (QString &line : lines) {
      qsizetype start = 0;
      while (start < line.size() && text::isTrimSpace(line.at(start).unicode())) ++start;
      line = line.mid(start);
    }
    const std::optional<Json> value = json::tryParse(lines.join(u'\n').toUtf8());
    if (!value) return false;
    if (value->is_object()) events.push_back(*value);
  }
  blocks.clear();
  reader.finish(blocks);
  return blocks.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const QByteArray stream = fuzz::bytes(data + 1, size - 1);
  std::vector<Json> whole;
  std::vector<Json> fragments;
  const int wholeOutcome = readAll(stream, data[0], true, whole);
  const int fragmentsOutcome = readAll(stream, data[0], false, fragments);
  FUZZ_CHECK((wholeOutcome == 0) == (fragmentsOutcome == 0));
  if (QByteArrayView(stream).isValidUtf8()) {
    std::vector<Json> text;
    const bool textRead = readAsText(stream, text);
    FUZZ_CHECK(textRead == (wholeOutcome == 0));
    if (textRead) FUZZ_CHECK(text == whole);
  }
  if (wholeOutcome != 0) return 0;
  FUZZ_CHECK(whole == fragments);
  for (const Json &event : whole) FUZZ_CHECK(event.is_object());
  return 0;
}
