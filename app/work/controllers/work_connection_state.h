#pragma once
// The work session screen's connection, owned by its state: the open session's event stream, the
// refresh shortly after a burst of events, the 5 s work timer while a turn runs, and the 5 s
// reconnection after a failed read or a dropped stream (paused while the app is in the background
// or the page is inactive), with the notice shown meanwhile.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "work/controllers/work_scope_capture.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class WorkEventStream;
class WorkSessionScreenState;

class WorkConnectionState {
 public:
  static constexpr std::chrono::milliseconds kWorkTick{5000};
  static constexpr std::chrono::milliseconds kEventRefreshDelay{250};
  static constexpr std::chrono::milliseconds kReconnectTick{5000};

  explicit WorkConnectionState(WorkSessionScreenState &state);
  ~WorkConnectionState();
  WorkConnectionState(const WorkConnectionState &) = delete;
  WorkConnectionState &operator=(const WorkConnectionState &) = delete;

  [[nodiscard]] const std::optional<QString> &connectionNotice() const { return m_connectionNotice; }
  [[nodiscard]] bool reconnecting() const { return m_reconnecting; }
  [[nodiscard]] bool eventsNeedReconnect() const { return m_eventsReconnect; }
  [[nodiscard]] bool paused() const { return m_paused; }
  [[nodiscard]] bool hasEventSubscription() const { return m_eventStream != nullptr; }
  [[nodiscard]] bool eventRefreshPending() const { return m_eventRefreshPending; }
  [[nodiscard]] bool reconnectTimerRunning() const { return m_reconnectTimer; }

  void _connectEvents();
  void _scheduleConnectionRetry();
  QCoro::Task<> _retryConnection();
  void _stopConnectionRetry();
  void _stopRecoveredConnectionRetry();
  // One tick of the work timer (public so tests need not wait 5 s... they advance the fake clock).
  void _workTick();

 private:
  friend class WorkSessionScreenState;
  friend class WorkHistoryState;
  friend class WorkComposerState;

  QCoro::Task<> _readEvents(std::shared_ptr<WorkEventStream> stream, quint64 generation, WorkScopeCapture c);
  void _handleEvent(const Json &event);
  QCoro::Task<> _eventRefreshAfterDelay(quint64 token);
  QCoro::Task<> _workTimerLoop();
  QCoro::Task<> _reconnectLoop();
  void _startWorkTimers();
  void _cancelEventSubscription();

  WorkSessionScreenState &m_state;
  std::optional<QString> m_connectionNotice;
  bool m_reconnecting = false;
  bool m_retryingConnection = false;
  bool m_eventsReconnect = false;
  bool m_paused = false;
  bool m_interfaceActive = true;
  bool m_eventRefreshPending = false;
  quint64 m_eventRefreshToken = 0;
  std::shared_ptr<WorkEventStream> m_eventStream;
  bool m_reconnectTimer = false;
  quint64 m_eventGeneration = 0;

  // Last members: their guards die first.
  async::Generation m_workTimerGeneration;
  async::Generation m_reconnectGeneration;
};

}  // namespace veltro::work
