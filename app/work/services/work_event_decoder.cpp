// The work session's event stream: framing and decoding of its bytes.

#include "work/services/work_event_stream.h"
#include "work/services/work_session_errors.h"

#include <utility>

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

// Length of the blank that starts p (one of those text::isTrimSpace counts, in UTF-8), or 0.
qsizetype blankLength(const char *p, const char *end) {
  const auto lead = uchar(p[0]);
  if (lead < 0x80) return lead == 0x20 || (lead >= 0x09 && lead <= 0x0D) ? 1 : 0;
  const qsizetype left = end - p;
  if (left < 2) return 0;
  const auto second = uchar(p[1]);
  if (lead == 0xC2) return second == 0x85 || second == 0xA0 ? 2 : 0;
  if (left < 3) return 0;
  const auto third = uchar(p[2]);
  switch (lead) {
    case 0xE1:  // U+1680
      return second == 0x9A && third == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (second == 0x80) return third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF ? 3 : 0;
      return second == 0x81 && third == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return second == 0x80 && third == 0x80 ? 3 : 0;
    case 0xEF:  // U+FEFF
      return second == 0xBB && third == 0xBF ? 3 : 0;
    default:
      return 0;
  }
}

QByteArrayView withoutLeadingBlanks(QByteArrayView line) {
  const char *p = line.data();
  const char *end = p + line.size();
  while (p < end) {
    const qsizetype blank = blankLength(p, end);
    if (blank == 0) break;
    p += blank;
  }
  return QByteArrayView(p, end - p);
}

}  // namespace

qsizetype WorkEventStreamDecoder::checkUtf8(QByteArrayView fragment) {
  qsizetype pos = 0;
  if (!m_utf8Tail.isEmpty()) {
    const qsizetype wanted = sequenceLength(uchar(m_utf8Tail.front())) - m_utf8Tail.size();
    const qsizetype taken = std::min(wanted, fragment.size());
    m_utf8Tail.append(fragment.first(taken));
    pos = taken;
    if (taken < wanted) return fragment.size();
    if (!QByteArrayView(m_utf8Tail).isValidUtf8()) return -1;
    m_utf8Tail.clear();
  }
  // A sequence cut at the end of the fragment is checked once the next fragment completes it.
  qsizetype end = fragment.size();
  for (qsizetype back = 1; back <= 3 && end - back >= pos; ++back) {
    const auto byte = uchar(fragment.at(end - back));
    if ((byte & 0xC0) == 0x80) continue;
    if (byte >= 0xC0 && sequenceLength(byte) > back) end -= back;
    break;
  }
  const QByteArrayView body = fragment.sliced(pos, end - pos);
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
  m_utf8Tail = fragment.sliced(end).toByteArray();
  return fragment.size();
}

std::optional<Json> WorkEventStreamDecoder::decodeData(QByteArrayView data) {
  Json value;
  if (!data.contains('\n')) {
    value = json::parse(withoutLeadingBlanks(data));  // the usual event: one line, parsed in place
  } else {
    QByteArray payload;
    payload.reserve(data.size());
    qsizetype from = 0;
    for (;;) {
      const qsizetype newline = data.indexOf('\n', from);
      const qsizetype end = newline < 0 ? data.size() : newline;
      payload.append(withoutLeadingBlanks(data.sliced(from, end - from)));
      if (newline < 0) break;
      payload.append('\n');
      from = newline + 1;
    }
    value = json::parse(QByteArrayView(payload));
  }
  if (!value.is_object()) return std::nullopt;
  return value;
}

void WorkEventStreamDecoder::onEvent(const net::SseRawEvent &event) {
  if (!m_out) {
    m_sawEvent = true;  // finish(): the body ended inside this event
    return;
  }
  if (m_failure) return;
  try {
    if (auto object = decodeData(event.data)) m_out->push_back(std::move(*object));
  } catch (...) {
    m_failure = std::current_exception();
  }
}

void WorkEventStreamDecoder::feed(QByteArrayView fragment, std::vector<Json> &out) {
  // checkUtf8 answers -1 - (valid prefix) for a malformed fragment: the prefix is still read.
  const qsizetype checked = checkUtf8(fragment);
  const bool malformed = checked < 0;
  const QByteArrayView readable = malformed ? fragment.first(-1 - checked) : fragment;
  m_out = &out;
  m_failure = nullptr;
  std::exception_ptr bound;
  try {
    m_reader.feed(readable, *this);
  } catch (...) {
    bound = std::current_exception();  // the events completed before the bound still count
  }
  m_out = nullptr;
  // A payload that is not JSON ends the stream before a later bound or malformed byte would.
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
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
  m_out = nullptr;
  m_sawEvent = false;
  m_reader.finish(*this);
  const bool unfinished = std::exchange(m_sawEvent, false);
  if (cutSequence) refuseUtf8();
  if (unfinished) throw WorkFormatError(QString::fromUtf16(kWorkEventStreamUnfinishedText));
}

}  // namespace veltro::work
