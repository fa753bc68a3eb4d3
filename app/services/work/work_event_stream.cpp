// The work session's event stream: framing, decoding and the request behind it.

#include "services/work/work_event_stream.h"

#include "foundation/text/text_patterns.h"
#include "services/work/work_session_internal.h"

#include <QMetaObject>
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

QString withoutLeadingBlanks(QStringView line) {
  qsizetype start = 0;
  while (start < line.size() && text::isTrimSpace(line.at(start).unicode())) ++start;
  return line.sliced(start).toString();
}

}  // namespace

void WorkEventStreamDecoder::checkUtf8(QByteArrayView piece) {
  qsizetype pos = 0;
  if (!m_utf8Tail.isEmpty()) {
    const qsizetype wanted = sequenceLength(uchar(m_utf8Tail.front())) - m_utf8Tail.size();
    const qsizetype taken = std::min(wanted, piece.size());
    m_utf8Tail.append(piece.first(taken));
    pos = taken;
    if (taken < wanted) return;
    if (!QByteArrayView(m_utf8Tail).isValidUtf8()) refuseUtf8();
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
  if (!piece.sliced(pos, end - pos).isValidUtf8()) refuseUtf8();
  m_utf8Tail = piece.sliced(end).toByteArray();
}

std::optional<Json> WorkEventStreamDecoder::decodeData(const QString &data) {
  QString payload;
  if (data.contains(u'\n')) {
    const QStringList lines = data.split(u'\n');
    QStringList stripped;
    stripped.reserve(lines.size());
    for (const QString &line : lines) stripped.append(withoutLeadingBlanks(line));
    payload = stripped.join(u'\n');
  } else {
    payload = withoutLeadingBlanks(data);
  }
  Json value = json::parse(payload.toUtf8());
  if (!value.is_object()) return std::nullopt;
  return value;
}

void WorkEventStreamDecoder::feed(QByteArrayView piece, std::vector<Json> &out) {
  checkUtf8(piece);
  m_events.clear();
  std::exception_ptr bound;
  try {
    m_reader.feed(piece, m_events);
  } catch (...) {
    bound = std::current_exception();  // the events completed before the bound still count
  }
  for (const net::SseEvent &event : m_events) {
    if (auto object = decodeData(event.data)) out.push_back(std::move(*object));
  }
  m_events.clear();
  if (bound) std::rethrow_exception(bound);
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

// --- The stream.

struct WorkEventStream::State {
  std::shared_ptr<WorkSessionService::Core> core;
  QString sessionId;
  // Its own scope, so that one stream can be closed alone; the service's dispose() closes it too.
  net::RequestScope scope;
  QMetaObject::Connection link;
  std::unique_ptr<net::HttpStream> http;
  WorkEventStreamDecoder decoder;
  std::deque<Json> ready;
  std::exception_ptr failure;
  bool opened = false;
  bool ended = false;
  bool cancelled = false;

  ~State() { QObject::disconnect(link); }

  // Releases the body before a failure or the end is handed out.
  void release() {
    if (http) http->abort();
    http.reset();
  }
};

namespace {

QCoro::Task<> openStream(std::shared_ptr<WorkEventStream::State> s) {
  net::HttpRequest request = worksession::request(*s->core, "GET", worksession::sessionPath(s->sessionId, "/event"), {},
                                                  std::chrono::milliseconds(0));
  request.setHeader("Accept", "text/event-stream");
  // Only the headers are bounded: the body stays open as long as the server keeps it open.
  request.firstByteTimeout = WorkSessionService::kReadLimit;
  request.scope = &s->scope;
  std::unique_ptr<net::HttpStream> http = co_await net::HttpClient::shared().open(std::move(request));
  if (s->cancelled) co_return;
  WorkSessionService::_check(http->status());  // a refused status drops (and closes) the stream
  s->http = std::move(http);
}

QCoro::Task<std::optional<Json>> nextEvent(std::shared_ptr<WorkEventStream::State> s) {
  for (;;) {
    if (s->cancelled) co_return std::nullopt;
    if (!s->ready.empty()) {
      Json event = std::move(s->ready.front());
      s->ready.pop_front();
      co_return event;
    }
    if (s->failure) {
      s->ended = true;
      std::rethrow_exception(std::exchange(s->failure, nullptr));
    }
    if (s->ended) co_return std::nullopt;
    if (!s->opened) {
      s->opened = true;
      try {
        co_await openStream(s);
      } catch (...) {
        s->ended = true;
        if (s->cancelled) co_return std::nullopt;
        throw;
      }
      continue;
    }
    std::optional<QByteArray> piece;
    try {
      piece = co_await s->http->read();
    } catch (...) {
      s->release();
      s->ended = true;
      if (s->cancelled) co_return std::nullopt;
      throw;
    }
    if (s->cancelled) co_return std::nullopt;
    std::vector<Json> events;
    try {
      if (piece) {
        s->decoder.feed(*piece, events);
      } else {
        s->ended = true;
        s->http.reset();
        s->decoder.finish();
      }
    } catch (...) {
      s->release();
      s->failure = std::current_exception();
    }
    for (Json &event : events) s->ready.push_back(std::move(event));
  }
}

}  // namespace

WorkEventStream::WorkEventStream(std::shared_ptr<State> state) : d(std::move(state)) {}

WorkEventStream::~WorkEventStream() { cancel(); }

QCoro::Task<std::optional<Json>> WorkEventStream::next() { return nextEvent(d); }

void WorkEventStream::cancel() {
  if (d->cancelled) return;
  d->cancelled = true;
  d->ready.clear();
  d->failure = nullptr;
  d->scope.cancelAll();
  if (d->http) d->http->abort();
}

std::unique_ptr<WorkEventStream> WorkSessionService::events(QString sessionId) {
  auto state = std::make_shared<WorkEventStream::State>();
  state->core = d;
  state->sessionId = std::move(sessionId);
  net::RequestScope *stream = &state->scope;
  state->link = QObject::connect(d->scope.get(), &net::RequestScope::cancelled, stream, &net::RequestScope::cancelAll);
  if (d->scope->isCancelled()) stream->cancelAll();
  return std::make_unique<WorkEventStream>(std::move(state));
}

}  // namespace veltro::work
