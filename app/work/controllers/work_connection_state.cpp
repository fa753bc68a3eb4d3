// The work session screen's connection: the event stream, the work timer and the reconnection.

#include "work/controllers/work_connection_state.h"

#include "foundation/async/guarded.h"
#include "work/controllers/work_session_screen_state.h"
#include "work/services/work_event_stream.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

namespace {

// Keeps the session's state current through three detached loops: the event stream's reader, a
// periodic work tick and a reconnection loop. Events update the status directly and also arm a
// delayed refresh, while a lost stream sets m_eventsReconnect. Reconnecting first reloads or
// refreshes the session and reopens the stream once that has cleared m_reconnecting. Generation
// counters retire old loops, which notice the change when they next wake.
const QString kReconnectText = QStringLiteral("连接暂时中断，正在自动重连…");

const Json *field(const Json &object, const char *key) {
  return object.is_object() ? json::find(object, key) : nullptr;
}

}  // namespace

WorkConnectionState::WorkConnectionState(WorkSessionScreenState &state) : m_state(state) {}

WorkConnectionState::~WorkConnectionState() = default;

void WorkConnectionState::_cancelEventSubscription() {
  if (!m_eventStream) return;
  // Moved out first, so m_eventStream is already empty if cancelling leads back into this object.
  const auto stream = std::move(m_eventStream);
  stream->cancel();
}

void WorkConnectionState::_connectEvents() {
  const auto c = m_state.capture();
  if (!m_state.current(c)) return;
  // Cleared before the next call, which stops the retry loop if neither reconnect flag is set.
  m_eventsReconnect = false;
  _stopRecoveredConnectionRetry();
  // Raised before the old stream is cancelled: its reader then fails holds() on waking and leaves
  // without asking for a reconnection.
  const quint64 generation = ++m_eventGeneration;
  _cancelEventSubscription();
  if (!m_state.m_sessionId || m_state.m_archived || m_state.m_workspaceArchived) return;
  // The member and the reader share the stream, so resetting the member doesn't destroy it while
  // the reader waits in next().
  std::shared_ptr<WorkEventStream> stream(c.service->events(*m_state.m_sessionId).release());
  m_eventStream = stream;
  async::runDetached(lcWork, _readEvents(stream, generation, c));
}

QCoro::Task<> WorkConnectionState::_readEvents(std::shared_ptr<WorkEventStream> stream, quint64 generation,
                                               WorkScopeCapture c) {
  const auto guard = m_state.m_life.guard();
  const auto holds = [&] { return guard && generation == m_eventGeneration && m_state.current(c); };
  for (;;) {
    std::optional<Json> event;
    try {
      event = co_await stream->next();
    } catch (...) {
      if (!holds()) co_return;
      const std::exception_ptr error = std::current_exception();
      // A transient failure asks for a new stream; other errors are recorded without that request.
      m_eventsReconnect = WorkSessionScreenState::isTransient(error);
      if (m_eventStream == stream) m_eventStream.reset();
      m_state._recordReadError(error);
      co_return;
    }
    if (!holds()) co_return;
    // An empty result is the end of the stream without an error and is treated as a lost
    // connection. The notice is limited to a running turn or offline status, where the user is
    // waiting for news.
    if (!event) {
      m_eventsReconnect = true;
      if (m_eventStream == stream) m_eventStream.reset();
      if (m_state._running() || m_state.m_status == u"offline") m_connectionNotice = kReconnectText;
      m_state.notify();
      _scheduleConnectionRetry();
      co_return;
    }
    _handleEvent(*event);
  }
}

void WorkConnectionState::_handleEvent(const Json &event) {
  const QString type = workText(event, "type");
  if (type == u"work.remote.offline") {
    m_state.m_status = QStringLiteral("offline");
    m_connectionNotice = QStringLiteral("电脑离线，正在自动重连；已保留结果，不会重复执行任务。");
    m_eventsReconnect = true;
    m_state.notify();
    _scheduleConnectionRetry();
    return;
  }
  const Json *properties = field(event, "properties");
  if (properties == nullptr || !properties->is_object()) return;
  // Events of other sessions are dropped, as are those that arrive with no session open.
  if (workEventSessionId(*properties) != m_state.m_sessionId || !m_state.m_sessionId) return;
  if (type == u"session.status") {
    const Json *status = field(*properties, "status");
    const Json *kind = status != nullptr ? field(*status, "type") : nullptr;
    if (kind != nullptr && kind->is_string()) {
      const QString value = json::qstr(kind->get<std::string>());
      // A "busy" report doesn't displace "queued"; a work.queue event with state "running" does
      // that. Other values, such as "idle", replace it at once.
      if (!(value == u"busy" && m_state.m_status == u"queued")) m_state.m_status = value;
      m_state.notify();
    }
  } else if (type == u"work.queue") {
    const Json *queue = field(*properties, "queue");
    if (queue != nullptr && queue->is_object()) {
      m_state.m_queuePosition = json::integerValue(field(*queue, "position"));
      const QString state = workText(*queue, "state");
      if (state == u"queued") m_state.m_status = QStringLiteral("queued");
      if (state == u"running") m_state.m_status = QStringLiteral("busy");
      m_state.notify();
    }
  }
  // Bursts are merged: ten events within kEventRefreshDelay cause one refresh.
  if (!m_eventRefreshPending) {
    m_eventRefreshPending = true;
    async::runDetached(lcWork, _eventRefreshAfterDelay(++m_eventRefreshToken));
  }
}

QCoro::Task<> WorkConnectionState::_eventRefreshAfterDelay(quint64 token) {
  const auto guard = m_state.m_life.guard();
  co_await m_state.m_clock.sleep(kEventRefreshDelay);
  if (!guard || token != m_eventRefreshToken || !m_eventRefreshPending) co_return;
  // Cleared before the refresh, so an event arriving while it runs arms another one.
  m_eventRefreshPending = false;
  co_await m_state._refreshSafely();
}

void WorkConnectionState::_startWorkTimers() {
  // Retires a loop started earlier, so repeated calls leave one ticking.
  m_workTimerGeneration.next();
  async::runDetached(lcWork, _workTimerLoop());
}

QCoro::Task<> WorkConnectionState::_workTimerLoop() {
  const auto guard = m_workTimerGeneration.guard();
  for (;;) {
    co_await m_state.m_clock.sleep(kWorkTick);
    if (!guard) co_return;
    _workTick();
  }
}

void WorkConnectionState::_workTick() {
  if (!m_state.m_sessionId || m_state.m_archived || m_state.m_workspaceArchived || m_state.m_sessionUnavailable) return;
  // Polling is limited to turns that can still move: running ones and those waiting for input.
  if (!(m_state._running() || m_state.m_status == u"waiting_input")) return;
  if (m_state.m_loading || m_state.m_refreshing || m_reconnecting || m_paused || !m_interfaceActive) return;
  async::runDetached(lcWork, m_state._refreshSafely());
}

void WorkConnectionState::_scheduleConnectionRetry() {
  if (m_state.m_stoppedForUpdate || m_paused || !m_interfaceActive) return;
  // Set even when the loop is already running, as _retryConnection reloads or refreshes only while
  // this flag is up.
  m_reconnecting = true;
  m_state.notify();
  if (m_reconnectTimer) return;
  m_reconnectTimer = true;
  m_reconnectGeneration.next();
  async::runDetached(lcWork, _reconnectLoop());
}

QCoro::Task<> WorkConnectionState::_reconnectLoop() {
  const auto guard = m_reconnectGeneration.guard();
  for (;;) {
    co_await m_state.m_clock.sleep(kReconnectTick);
    if (!guard) co_return;
    // Skips this tick and keeps the loop, so retries don't pile up on a load or refresh under way.
    if (m_state.m_loading || m_state.m_refreshing || m_retryingConnection) continue;
    co_await _retryConnection();
    // The retry may itself have ended this loop, through _stopConnectionRetry.
    if (!guard) co_return;
  }
}

QCoro::Task<> WorkConnectionState::_retryConnection() {
  if (m_paused || !m_interfaceActive) {
    _stopConnectionRetry();
    co_return;
  }
  const auto guard = m_state.m_life.guard();
  m_retryingConnection = true;
  if (m_reconnecting) {
    if (!m_state.m_sessionId) {
      // With no session yet, the first load may be what failed, so it is repeated and the
      // automatic submission gets another chance.
      co_await m_state._load();
      if (!guard) co_return;
      co_await m_state.m_composer._submitInitialDelivery();
    } else {
      co_await m_state._refreshSafely();
    }
  }
  if (!guard) co_return;
  m_retryingConnection = false;
  // Reopening waits until m_reconnecting is down; _connectEvents then clears the other flag and
  // ends the loop.
  if (!m_reconnecting && m_eventsReconnect) _connectEvents();
  m_state.notify();
}

void WorkConnectionState::_stopConnectionRetry() {
  if (!m_reconnectTimer) return;
  m_reconnectTimer = false;
  // The sleeping loop isn't interrupted; it finds its guard expired on waking and returns.
  m_reconnectGeneration.next();
}

// The loop goes on until both the session's data and its event stream have recovered.
void WorkConnectionState::_stopRecoveredConnectionRetry() {
  if (!m_reconnecting && !m_eventsReconnect) _stopConnectionRetry();
}

}  // namespace veltro::work
