#pragma once
// Incremental reader of server-sent events.
//
// Lines may end in CR, LF or CRLF, and a line end, an event or a UTF-8 sequence may be split across
// pieces; data lines of one event are joined with "\n". An event is dispatched at a blank line.
// Lines are collected as bytes and decoded whole, so a multibyte sequence split across pieces is
// decoded once complete; invalid bytes become U+FFFD. A UTF-8 byte order mark at the start of the
// stream is skipped. An event block without any "data:" line is not dispatched.
//
// Lines and events are bounded (8 MiB by default): past the bound feed() throws HttpError
// (HttpFailure::Other), which ends the stream like a transport failure, and the reader starts over.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace veltro::net {

struct SseEvent {
  QString event;  // empty when the stream named none
  QString data;
  // The last "id:" and "retry:" the stream gave so far (they carry over to later events).
  QString id;
  std::optional<qint64> retry;
};

class SseReader {
 public:
  static constexpr qsizetype kMaxEventSize = qsizetype(8) << 20;

  explicit SseReader(qsizetype maxEventSize = kMaxEventSize) : m_maxEventSize(maxEventSize) {}

  // Appends every event completed by this piece to `out`. Throws HttpError when a line or an
  // event grows past the bound (the events completed before it are in `out`).
  void feed(QByteArrayView piece, std::vector<SseEvent> &out);
  // End of stream: an event without its final blank line is dispatched when it holds data.
  // The reader is then ready for a new stream (the last id and retry are kept).
  void finish(std::vector<SseEvent> &out);
  // Forgets everything, including the last id and retry.
  void reset();

 private:
  void processLine(QByteArrayView line, std::vector<SseEvent> &out);
  void dispatch(std::vector<SseEvent> &out);
  [[noreturn]] void refuse(const char *what);

  qsizetype m_maxEventSize;
  QByteArray m_line;  // an unfinished line carried over from earlier pieces
  bool m_lastWasCr = false;
  bool m_atStreamStart = true;
  QByteArray m_event;
  QByteArray m_data;
  bool m_hasData = false;
  QString m_id;
  std::optional<qint64> m_retry;
};

}  // namespace veltro::net
