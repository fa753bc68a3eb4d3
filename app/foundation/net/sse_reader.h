#pragma once
// Incremental reader of server-sent events.
//
// Lines may end in CR, LF or CRLF, and a line end, an event or a UTF-8 sequence may be split across
// fragments; data lines of one event are joined with "\n". An event is dispatched at a blank line.
// A UTF-8 byte order mark at the start of the stream is skipped. An event block without any "data:"
// line is not dispatched.
//
// Two ways out: SseEvent values, decoded whole so that a multibyte sequence split across fragments is
// decoded once complete (invalid bytes become U+FFFD); or the raw bytes of each event handed to an
// SseRawSink, for readers that parse the bytes themselves and need no text. Framing is the same.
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

// One event as bytes. The views point into the reader or into the fragment being fed: they are valid
// only during the onEvent() call.
struct SseRawEvent {
  QByteArrayView event;
  QByteArrayView data;
  QByteArrayView id;
  std::optional<qint64> retry;
};

class SseRawSink {
 public:
  // Should not throw: an exception leaves the rest of the fragment unread (the reader stays usable).
  virtual void onEvent(const SseRawEvent &event) = 0;

 protected:
  ~SseRawSink() = default;
};

class SseReader {
 public:
  static constexpr qsizetype kMaxEventSize = qsizetype(8) << 20;

  explicit SseReader(qsizetype maxEventSize = kMaxEventSize) : m_maxEventSize(maxEventSize) {}

  // Appends every event completed by this fragment to `out`. Throws HttpError when a line or an
  // event grows past the bound (the events completed before it are in `out`).
  void feed(QByteArrayView fragment, std::vector<SseEvent> &out);
  // Same framing, each event handed to `sink` as bytes as soon as its blank line is read.
  void feed(QByteArrayView fragment, SseRawSink &sink);
  // End of stream: an event without its final blank line is dispatched when it holds data.
  // The reader is then ready for a new stream (the last id and retry are kept).
  void finish(std::vector<SseEvent> &out);
  void finish(SseRawSink &sink);
  // Forgets everything, including the last id and retry.
  void reset();

 private:
  class TextSink;
  void processLine(QByteArrayView line, bool fromFragment, SseRawSink &sink);
  void dispatch(SseRawSink &sink);
  void keepPendingData();
  [[noreturn]] void refuse(const char *what);

  qsizetype m_maxEventSize;
  QByteArray m_line;  // an unfinished line carried over from earlier fragments
  bool m_lastWasCr = false;
  bool m_atStreamStart = true;
  QByteArray m_event;
  // The data so far. A lone data line read whole from the current fragment is only pointed at (it is
  // copied when the fragment ends before its event does), so the usual event is never copied.
  QByteArray m_data;
  QByteArrayView m_dataInFragment;
  bool m_dataPointsIntoFragment = false;
  bool m_hasData = false;
  QByteArray m_id;
  std::optional<qint64> m_retry;
  // The text of m_id, decoded once per change for SseEvent readers.
  QString m_idText;
  bool m_idTextStale = false;
};

}  // namespace veltro::net
