// The work session's event stream: the request behind it and the events handed out one at a time.

#include "work/services/work_event_stream.h"

#include "api/api_endpoint_support.h"
#include "work/services/work_session_internal.h"

#include <QMetaObject>
#include <utility>

namespace veltro::work {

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
  request.firstByteTimeout = api::fileapi::limit(WorkSessionService::kReadLimit);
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
    std::optional<QByteArray> fragment;
    try {
      fragment = co_await s->http->read();
    } catch (...) {
      s->release();
      s->ended = true;
      if (s->cancelled) co_return std::nullopt;
      throw;
    }
    if (s->cancelled) co_return std::nullopt;
    std::vector<Json> events;
    try {
      if (fragment) {
        s->decoder.feed(*fragment, events);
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
