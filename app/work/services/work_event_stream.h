#pragma once
// The event stream of one work session ("/work/session/<id>/event"): server-sent events whose data
// is one JSON object each. The decoder frames the body with the shared event reader and decodes
// each event's data; the stream runs the request and hands events out one at a time.
//
// Framing rules on top of the shared reader: the body must be valid UTF-8 (a malformed byte fails
// the stream); every "data:" line loses all its leading blanks, not only one space; a payload that
// decodes to anything but an object is dropped; a body that ends inside an event (data lines
// without their closing blank line) fails with "工作事件流未完整结束，请刷新核对状态".

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "foundation/net/sse_reader.h"
#include "work/services/work_session_errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace veltro::work {

inline constexpr char16_t kWorkEventStreamUnfinishedText[] = u"工作事件流未完整结束，请刷新核对状态";

class WorkEventStreamDecoder final : private net::SseRawSink {
 public:
  // Appends the objects of the events this fragment completes. Throws json::ParseError for malformed
  // UTF-8 or an event that is not JSON, net::HttpError when an event passes the reader's size bound;
  // the objects decoded before the failure are in `out`.
  void feed(QByteArrayView fragment, std::vector<Json> &out);
  // End of the body. Throws WorkFormatError when it ended inside an event or inside a UTF-8 sequence.
  void finish();

  // One event's data (UTF-8) as the work stream reads it: every line without its leading blanks,
  // decoded as JSON; std::nullopt for anything but an object. Throws json::ParseError.
  [[nodiscard]] static std::optional<Json> decodeData(QByteArrayView data);

 private:
  void onEvent(const net::SseRawEvent &event) override;

  // The fragment's size when it is valid so far, else -1 - the length of its valid prefix.
  [[nodiscard]] qsizetype checkUtf8(QByteArrayView fragment);

  net::SseReader m_reader;
  QByteArray m_utf8Tail;  // the start of a UTF-8 sequence that the next fragment completes
  // While feeding: where decoded objects go, and the first decoding failure (later events of the
  // fragment are then dropped, as the stream ends there).
  std::vector<Json> *m_out = nullptr;
  std::exception_ptr m_failure;
  bool m_sawEvent = false;  // finish(): an event was still open when the body ended
};

class WorkSessionService;

// A single-use stream: nothing is requested until the first next(). One next() at a time.
//
// Event-loop contract: the stream may be destroyed while next() is suspended; the request is then
// aborted and the suspended call ends with net::HttpError(Cancelled) without touching the stream.
class WorkEventStream {
 public:
  struct State;
  explicit WorkEventStream(std::shared_ptr<State> state);
  ~WorkEventStream();
  WorkEventStream(const WorkEventStream &) = delete;
  WorkEventStream &operator=(const WorkEventStream &) = delete;

  // The next event object; std::nullopt once the body ended cleanly or the stream was cancelled.
  // Throws the request error of a refused status, the time-out when no headers arrived within
  // 25 s, a transport failure, the decoder's failures and the unfinished-event error. Events
  // decoded before a failure are handed out first.
  [[nodiscard]] QCoro::Task<std::optional<Json>> next();
  // Stops reading and closes the response; later next() calls answer std::nullopt.
  void cancel();

 private:
  std::shared_ptr<State> d;
};

}  // namespace veltro::work
