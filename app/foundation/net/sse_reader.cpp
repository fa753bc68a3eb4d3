/*
 * Cuts a byte stream into lines and gathers their fields into events. feed() hands whole lines to
 * processLine(), which fills the pending event, and a blank line makes dispatch() pass it to the
 * sink; an unfinished line waits in m_line. The overloads taking a vector wrap it in a TextSink,
 * so both outputs share one path. The pending data is either a view into the current fragment or a
 * copy in m_data, with m_dataPointsIntoFragment telling which, and feed() turns a view left at its
 * end into a copy.
 */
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
  // In "a\rb\n" the LF is at 3, so the CR is sought in the first 3 bytes and found at 1.
  const size_t crSpan = lf ? size_t(lf - start) : length;
  const auto *cr = static_cast<const char *>(std::memchr(start, '\r', crSpan));
  if (cr) return cr - data;
  if (lf) return lf - data;
  return size;
}

std::optional<qint64> parseRetry(QByteArrayView value) {
  // Eighteen digits stay below the qint64 limit of about 9.2e18, so the sum cannot overflow. "10x"
  // gives nothing at all rather than 10.
  if (value.isEmpty() || value.size() > 18) return std::nullopt;
  qint64 result = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    result = result * 10 + (c - '0');
  }
  return result;
}

}  // namespace

// Decodes each event whole; the id is decoded once per change rather than once per event.
class SseReader::TextSink final : public SseRawSink {
 public:
  TextSink(SseReader &reader, std::vector<SseEvent> &out) : m_reader(reader), m_out(out) {}

  void onEvent(const SseRawEvent &raw) override {
    if (m_reader.m_idTextStale) {
      m_reader.m_idText = QString::fromUtf8(raw.id);
      m_reader.m_idTextStale = false;
    }
    SseEvent event;
    event.event = QString::fromUtf8(raw.event);
    event.data = QString::fromUtf8(raw.data);
    event.id = m_reader.m_idText;
    event.retry = raw.retry;
    m_out.push_back(std::move(event));
  }

 private:
  SseReader &m_reader;
  std::vector<SseEvent> &m_out;
};

void SseReader::feed(QByteArrayView fragment, std::vector<SseEvent> &out) {
  TextSink sink(*this, out);
  feed(fragment, sink);
}

void SseReader::finish(std::vector<SseEvent> &out) {
  TextSink sink(*this, out);
  finish(sink);
}

void SseReader::feed(QByteArrayView fragment, SseRawSink &sink) {
  const char *data = fragment.data();
  const qsizetype size = fragment.size();
  // An empty fragment must leave m_lastWasCr set, so that an LF in the fragment after it still
  // joins the CR. Read as a line of its own, that LF would be blank and dispatch the event too
  // early.
  if (size == 0) return;
  // Whatever way this call ends, no view into the fragment may outlive it.
  struct KeepData {
    SseReader &reader;
    ~KeepData() { reader.keepPendingData(); }
  } keep{*this};
  qsizetype pos = 0;
  // The CR ending the previous fragment and an LF starting this one are one line end.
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
    // A line that lies whole in the fragment is parsed in place. One gathered in m_line must not
    // be pointed at, because that buffer is reused for the next long line, hence the false.
    if (m_line.isEmpty()) {
      processLine(QByteArrayView(data + pos, end - pos), true, sink);
    } else {
      m_line.append(data + pos, end - pos);
      processLine(m_line, false, sink);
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

void SseReader::finish(SseRawSink &sink) {
  if (!m_line.isEmpty()) {
    const QByteArray line = std::exchange(m_line, QByteArray());
    processLine(line, false, sink);
  }
  if (m_hasData) dispatch(sink);
  m_line.clear();
  m_lastWasCr = false;
  m_atStreamStart = true;
  m_event.clear();
  m_data.clear();
  m_dataPointsIntoFragment = false;
  m_hasData = false;
}

void SseReader::reset() {
  m_line.clear();
  m_lastWasCr = false;
  m_atStreamStart = true;
  m_event.clear();
  m_data.clear();
  m_dataPointsIntoFragment = false;
  m_hasData = false;
  m_id.clear();
  m_idText.clear();
  m_idTextStale = false;
  m_retry.reset();
}

void SseReader::keepPendingData() {
  if (!m_dataPointsIntoFragment) return;
  m_dataPointsIntoFragment = false;
  m_data.resize(0);
  m_data.append(m_dataInFragment);
}

void SseReader::processLine(QByteArrayView line, bool fromFragment, SseRawSink &sink) {
  if (m_atStreamStart) {
    m_atStreamStart = false;
    if (line.startsWith("\xEF\xBB\xBF")) line = line.sliced(3);
  }
  if (line.isEmpty()) {
    dispatch(sink);
    return;
  }
  if (line.front() == ':') return;  // comment

  QByteArrayView field = line;
  QByteArrayView value;
  const auto *colon = static_cast<const char *>(std::memchr(line.data(), ':', size_t(line.size())));
  if (colon) {
    const qsizetype at = colon - line.data();
    field = line.first(at);
    value = line.sliced(at + 1);
    if (value.startsWith(' ')) value = value.sliced(1);
  }

  const qsizetype dataSize = m_dataPointsIntoFragment ? m_dataInFragment.size() : m_data.size();
  if (field == "data") {
    // The 1 stands for the joining newline and is counted for the first data line too. With a
    // bound of 10 and no event name, "abcd" and then "efgh" come to 4 + 4 + 1 = 9 and pass.
    if (dataSize + m_event.size() + value.size() + 1 > m_maxEventSize) refuse("an event");
    if (!m_hasData && fromFragment) {
      m_dataInFragment = value;
      m_dataPointsIntoFragment = true;
    } else {
      // This overwrites m_data with the line that was only pointed at, so it has to come before
      // the newline and the new value are appended.
      keepPendingData();
      if (m_hasData) m_data.append('\n');
      m_data.append(value);
    }
    m_hasData = true;
  } else if (field == "event") {
    if (dataSize + value.size() > m_maxEventSize) refuse("an event");
    m_event.resize(0);
    m_event.append(value);
  } else if (field == "id") {
    // An id holding a NUL is ignored, and the earlier one stays in force.
    if (!value.contains('\0')) {
      m_id.resize(0);
      m_id.append(value);
      m_idTextStale = true;
    }
  } else if (field == "retry") {
    if (const auto retry = parseRetry(value)) m_retry = retry;
  }
}

void SseReader::refuse(const char *what) {
  const qsizetype limit = m_maxEventSize;
  // Unlike finish(), this also forgets the last id and retry. It comes before the throw, so the
  // caller catches the error with the reader already empty.
  reset();
  throw HttpError(HttpFailure::Other,
                  QStringLiteral("%1 of the event stream is longer than %2 bytes").arg(QLatin1String(what)).arg(limit));
}

void SseReader::dispatch(SseRawSink &sink) {
  const auto clear = [this] {
    m_event.resize(0);
    m_data.resize(0);
    m_dataPointsIntoFragment = false;
    m_hasData = false;
  };
  if (m_hasData) {
    const SseRawEvent event{m_event, m_dataPointsIntoFragment ? m_dataInFragment : QByteArrayView(m_data), m_id, m_retry};
    // The views in the event point into the buffers, so clearing waits until the sink is done with
    // them. When the sink throws, its event is dropped as well and is not delivered a second time.
    // The id and retry stay for later events.
    try {
      sink.onEvent(event);
    } catch (...) {
      clear();
      throw;
    }
  }
  clear();
}

}  // namespace veltro::net
