#pragma once
// Incremental reader of server-sent events.
//
// Lines may end in CR, LF or CRLF, and a line end, an event or a UTF-8 sequence may be split across
// pieces; data lines of one event are joined with "\n". An event is dispatched at a blank line.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace veltro::net {

struct SseEvent {
  QString event;  // empty when the stream named none
  QString data;
  QString id;
  std::optional<qint64> retry;
};

class SseReader {
 public:
  // Appends every event completed by this piece to `out`.
  void feed(QByteArrayView piece, std::vector<SseEvent> &out);
  // End of stream: an event without its final blank line is dispatched when it holds data.
  void finish(std::vector<SseEvent> &out);
  void reset();

 private:
  struct State;
  QByteArray m_line;
  bool m_lastWasCr = false;
  QString m_event;
  QString m_data;
  bool m_hasData = false;
  QString m_id;
  std::optional<qint64> m_retry;
  void processLine(QByteArrayView line, std::vector<SseEvent> &out);
};

}  // namespace veltro::net
