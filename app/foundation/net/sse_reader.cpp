#include "foundation/net/sse_reader.h"

#include "foundation/net/http_client.h"

#include <cstring>
#include <utility>

namespace veltro::net {

namespace {

// Index of the first CR or LF at or after `from`, or `size` when there is none. Two memchr passes
// (the second bounded by the first) beat a byte loop by far on long lines.
qsizetype findLineEnd(const char *data, qsizetype from, qsizetype size) {
  const char *start = data + from;
  const auto length = size_t(size - from);
  const auto *lf = static_cast<const char *>(std::memchr(start, '\n', length));
  const size_t crSpan = lf ? size_t(lf - start) : length;
  const auto *cr = static_cast<const char *>(std::memchr(start, '\r', crSpan));
  if (cr) return cr - data;
  if (lf) return lf - data;
  return size;
}

std::optional<qint64> parseRetry(QByteArrayView value) {
  if (value.isEmpty() || value.size() > 18) return std::nullopt;
  qint64 result = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    result = result * 10 + (c - '0');
  }
  return result;
}

}  // namespace

void SseReader::feed(QByteArrayView piece, std::vector<SseEvent> &out) {
  const char *data = piece.data();
  const qsizetype size = piece.size();
  if (size == 0) return;
  qsizetype pos = 0;
  // The CR ending the previous piece and an LF starting this one are one line end.
  if (m_lastWasCr) {
    m_lastWasCr = false;
    if (data[0] == '\n') pos = 1;
  }
  while (pos < size) {
    const qsizetype end = findLineEnd(data, pos, size);
    if (m_line.size() + (end - pos) > m_maxEventSize) refuse("a line");
    if (end == size) {
      m_line.append(data + pos, size - pos);
      break;
    }
    if (m_line.isEmpty()) {
      processLine(QByteArrayView(data + pos, end - pos), out);
    } else {
      m_line.append(data + pos, end - pos);
      processLine(m_line, out);
      m_line.resize(0);  // keeps the capacity for the next long line
    }
    pos = end + 1;
    if (data[end] == '\r') {
      if (pos < size) {
        if (data[pos] == '\n') ++pos;
      } else {
        m_lastWasCr = true;
      }
    }
  }
}

void SseReader::finish(std::vector<SseEvent> &out) {
  if (!m_line.isEmpty()) {
    const QByteArray line = std::exchange(m_line, QByteArray());
    processLine(line, out);
  }
  if (m_hasData) dispatch(out);
  m_line.clear();
  m_lastWasCr = false;
  m_atStreamStart = true;
  m_event.clear();
  m_data.clear();
  m_hasData = false;
}

void SseReader::reset() {
  m_line.clear();
  m_lastWasCr = false;
  m_atStreamStart = true;
  m_event.clear();
  m_data.clear();
  m_hasData = false;
  m_id.clear();
  m_retry.reset();
}

void SseReader::processLine(QByteArrayView line, std::vector<SseEvent> &out) {
  if (m_atStreamStart) {
    m_atStreamStart = false;
    if (line.startsWith("\xEF\xBB\xBF")) line = line.sliced(3);
  }
  if (line.isEmpty()) {
    dispatch(out);
    return;
  }
  if (line.front() == ':') return;  // comment

  QByteArrayView field = line;
  QByteArrayView value;
  const qsizetype colon = line.indexOf(':');
  if (colon >= 0) {
    field = line.first(colon);
    value = line.sliced(colon + 1);
    if (value.startsWith(' ')) value = value.sliced(1);
  }

  if (field == "data") {
    if (m_data.size() + m_event.size() + value.size() + 1 > m_maxEventSize) refuse("an event");
    if (m_hasData) m_data.append('\n');
    m_data.append(value);
    m_hasData = true;
  } else if (field == "event") {
    if (m_data.size() + value.size() > m_maxEventSize) refuse("an event");
    m_event = value.toByteArray();
  } else if (field == "id") {
    if (!value.contains('\0')) m_id = QString::fromUtf8(value);
  } else if (field == "retry") {
    if (const auto retry = parseRetry(value)) m_retry = retry;
  }
}

void SseReader::refuse(const char *what) {
  const qsizetype limit = m_maxEventSize;
  reset();
  throw HttpError(HttpFailure::Other,
                  QStringLiteral("%1 of the event stream is longer than %2 bytes").arg(QLatin1String(what)).arg(limit));
}

void SseReader::dispatch(std::vector<SseEvent> &out) {
  if (m_hasData) {
    SseEvent event;
    event.event = QString::fromUtf8(m_event);
    event.data = QString::fromUtf8(m_data);
    event.id = m_id;
    event.retry = m_retry;
    out.push_back(std::move(event));
  }
  m_event.resize(0);
  m_data.resize(0);
  m_hasData = false;
}

}  // namespace veltro::net
