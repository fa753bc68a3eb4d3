// The work session's event stream: framing and decoding of its bytes.

#include "foundation/text/text_patterns.h"
#include "services/work/work_event_stream.h"
#include "services/work/work_session_errors.h"

namespace veltro::work {

namespace {

// Length of the UTF-8 sequence a lead byte starts (4 for bytes that cannot lead, which the
// validator then refuses).
int sequenceLength(uchar lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

[[noreturn]] void refuseUtf8() { throw json::ParseError("the work event stream is not valid UTF-8"); }

QString withoutLeadingBlanks(QStringView line) {
  qsizetype start = 0;
  while (start < line.size() && text::isTrimSpace(line.at(start).unicode())) ++start;
  return line.sliced(start).toString();
}

}  // namespace

qsizetype WorkEventStreamDecoder::checkUtf8(QByteArrayView piece) {
  qsizetype pos = 0;
  if (!m_utf8Tail.isEmpty()) {
    const qsizetype wanted = sequenceLength(uchar(m_utf8Tail.front())) - m_utf8Tail.size();
    const qsizetype taken = std::min(wanted, piece.size());
    m_utf8Tail.append(piece.first(taken));
    pos = taken;
    if (taken < wanted) return piece.size();
    if (!QByteArrayView(m_utf8Tail).isValidUtf8()) return -1;
    m_utf8Tail.clear();
  }
  // A sequence cut at the end of the piece is checked once the next piece completes it.
  qsizetype end = piece.size();
  for (qsizetype back = 1; back <= 3 && end - back >= pos; ++back) {
    const auto byte = uchar(piece.at(end - back));
    if ((byte & 0xC0) == 0x80) continue;
    if (byte >= 0xC0 && sequenceLength(byte) > back) end -= back;
    break;
  }
  const QByteArrayView body = piece.sliced(pos, end - pos);
  if (!body.isValidUtf8()) {
    // Rare: walk to the first bad sequence, so that the events before it are still delivered.
    qsizetype at = 0;
    while (at < body.size()) {
      const auto lead = uchar(body.at(at));
      const qsizetype length = lead < 0x80 ? 1 : std::min<qsizetype>(sequenceLength(lead), body.size() - at);
      if (!body.sliced(at, length).isValidUtf8()) break;
      at += length;
    }
    return -1 - (pos + at);
  }
  m_utf8Tail = piece.sliced(end).toByteArray();
  return piece.size();
}

std::optional<Json> WorkEventStreamDecoder::decodeData(const QString &data) {
  QString payload;
  if (!data.contains(u'\n')) {
    // The usual event: one line, its one space already gone.
    payload = data.isEmpty() || !text::isTrimSpace(data.front().unicode()) ? data : withoutLeadingBlanks(data);
  } else {
    const QStringList lines = data.split(u'\n');
    QStringList stripped;
    stripped.reserve(lines.size());
    for (const QString &line : lines) stripped.append(withoutLeadingBlanks(line));
    payload = stripped.join(u'\n');
  }
  Json value = json::parse(payload.toUtf8());
  if (!value.is_object()) return std::nullopt;
  return value;
}

void WorkEventStreamDecoder::feed(QByteArrayView piece, std::vector<Json> &out) {
  // checkUtf8 answers -1 - (valid prefix) for a malformed piece: the prefix is still read.
  const qsizetype checked = checkUtf8(piece);
  const bool malformed = checked < 0;
  const QByteArrayView readable = malformed ? piece.first(-1 - checked) : piece;
  m_events.clear();
  std::exception_ptr bound;
  try {
    m_reader.feed(readable, m_events);
  } catch (...) {
    bound = std::current_exception();  // the events completed before the bound still count
  }
  for (const net::SseEvent &event : m_events) {
    if (auto object = decodeData(event.data)) out.push_back(std::move(*object));
  }
  m_events.clear();
  if (bound) std::rethrow_exception(bound);
  if (malformed) {
    m_utf8Tail.clear();
    refuseUtf8();
  }
}

void WorkEventStreamDecoder::finish() {
  const bool cutSequence = !m_utf8Tail.isEmpty();
  m_utf8Tail.clear();
  // The shared reader hands out an event left without its blank line at the end: here it is an
  // unfinished event, never delivered.
  m_events.clear();
  m_reader.finish(m_events);
  const bool unfinished = !m_events.empty();
  m_events.clear();
  if (cutSequence) refuseUtf8();
  if (unfinished) throw WorkFormatError(QString::fromUtf16(kWorkEventStreamUnfinishedText));
}

}  // namespace veltro::work
