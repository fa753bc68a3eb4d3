/*
 * Keeps the state of a call as plain fields that views read through const getters. The changed
 * signal carries no data, so a listener reads the getters again, while result hands over one
 * optional text. Most operations are coroutines that can suspend between steps, which is why the
 * private ones take a session or timer number: a number that no longer matches its counter belongs
 * to older work. Fields may therefore differ after any wait from what they were before it.
 */
#pragma once
// The call state machine of one signed-in organization member: the incoming-call poll, placing and
// answering calls, the polled signalling during a call, the media of each session, the decision that
// a call is connected, lost or over, and what the call views show. At most one session exists; each
// takes a fresh media object from the factory.
//
// Event-loop contract: every step takes the session counter before its first wait and goes on after
// each wait only while the step is current (not disposed, the counter unchanged, not ending). The
// service is shared with the clean-up of dispose, which may outlive the controller by up to 6 s.

#include "members/controllers/member_call_media.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/shared_task.h"
#include "members/models/member_lifecycle.h"
#include "members/models/member_message_models.h"
#include "members/services/member_call_service.h"

#include <QObject>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

// An empty optional means there is no text to show, which is distinct from a present but empty
// string.
struct MemberCallResult {
  std::optional<QString> message;
};

class MemberCallController : public QObject {
  Q_OBJECT

 public:
  using MediaFactory = std::function<std::shared_ptr<MemberCallMedia>()>;

  // Intervals and limits are in milliseconds, except the last constant, which is in seconds. The
  // media grace of 12000 spans six call polls of 2000, and the heartbeat of 8000 spans four, so
  // changing the poll interval shifts both ratios.
  static constexpr int kIncomingPollMs = 4000;
  static constexpr int kCallPollMs = 2000;
  static constexpr int kMediaGraceMs = 12000;
  static constexpr int kHeartbeatMs = 8000;
  static constexpr int kCleanupEndLimitMs = 6000;
  // 14400 s is 4 hours.
  static constexpr qint64 kMaxElapsedSeconds = 14400;

  // The clock is kept by reference and not owned, so one passed in must outlive the controller.
  MemberCallController(qint64 userId, std::shared_ptr<MemberCallService> service, MediaFactory media,
                       async::Clock &clock = async::Clock::system(), QObject *parent = nullptr);
  ~MemberCallController() override;

  [[nodiscard]] qint64 userId() const { return m_userId; }
  [[nodiscard]] const std::optional<MemberCall> &call() const { return m_call; }
  [[nodiscard]] const std::optional<MemberCall> &incomingCall() const { return m_incomingCall; }
  [[nodiscard]] const std::optional<MemberConversation> &conversation() const { return m_conversation; }
  [[nodiscard]] std::optional<MemberCallKind> kind() const { return m_kind; }
  // A borrowed pointer that may be null. The controller holds the media by shared_ptr and can
  // replace it, so callers should fetch it again after a wait instead of storing it.
  [[nodiscard]] MemberCallMedia *media() const { return m_media.get(); }
  [[nodiscard]] MemberCallQuality quality() const { return m_quality; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] const std::optional<QString> &actionError() const { return m_actionError; }
  [[nodiscard]] bool starting() const { return m_starting; }
  [[nodiscard]] bool accepting() const { return m_accepting; }
  [[nodiscard]] bool ending() const { return m_ending; }
  [[nodiscard]] bool muted() const { return m_muted; }
  [[nodiscard]] bool videoEnabled() const { return m_videoEnabled; }
  [[nodiscard]] bool cameraSwitchAvailable() const { return m_cameraSwitchAvailable; }
  [[nodiscard]] bool controlBusy() const { return m_controlBusy; }
  // A waiting incoming call is not looked at here: with only m_incomingCall set, the controller
  // still counts as idle.
  [[nodiscard]] bool isIdle() const { return !m_starting && !m_accepting && !m_ending && !m_call; }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  [[nodiscard]] bool incomingPollActive() const { return m_incomingTimerActive; }
  [[nodiscard]] bool incomingPollRunning() const { return m_incomingPollRunning; }
  [[nodiscard]] qint64 signalCursor() const { return m_cursor; }
  [[nodiscard]] int failedPolls() const { return m_failedPolls; }
  [[nodiscard]] bool callPollRunning() const { return m_callPollRunning; }
  [[nodiscard]] QString ringingStatus() const;
  [[nodiscard]] qint64 elapsedSeconds() const;

  void start();
  QCoro::Task<> pollIncoming();
  // Arguments are taken by value because a coroutine copies them into its frame; a reference could
  // dangle once the caller has gone on after the first wait.
  QCoro::Task<> startOutgoing(MemberConversation conversation, MemberCallKind kind);
  QCoro::Task<> acceptIncoming(MemberConversation conversation, MemberCall call);
  QCoro::Task<> rejectIncoming(MemberCall call);
  QCoro::Task<> acknowledgeIncomingUi(MemberCall call);
  QCoro::Task<> pollCall();
  QCoro::Task<> end(QString reason = QStringLiteral("hangup"), std::optional<QString> message = std::nullopt);
  QCoro::Task<> setMuted(bool muted);
  QCoro::Task<> setVideoEnabled(bool enabled);
  QCoro::Task<> selectAudioOutput(QString deviceId);
  QCoro::Task<> setQuality(MemberCallQuality quality);
  QCoro::Task<> switchCamera();
  void didChangeAppLifecycleState(AppLifecycleState state);
  void dispose();

  // The text shown for a failure, and the end reason it sends.
  [[nodiscard]] static QString failureText(const std::exception_ptr &error);
  // Static, so it depends on the error alone. A MemberCallMediaException brings its own reason;
  // the one made by ended() holds "context_changed".
  [[nodiscard]] static QString failureReason(const std::exception_ptr &error);

 Q_SIGNALS:
  void changed();
  void result(const veltro::members::MemberCallResult &result);

 private:
  // A step that took session 7 gets false once the counter is 8. While m_ending is set the answer
  // is false even for the matching number, so steps that carry out the ending cannot use this test
  // to go on.
  [[nodiscard]] bool current(quint64 session) const { return !m_disposed && m_session == session && !m_ending; }
  void _notify();
  void _newSession(const MemberConversation &conversation, MemberCallKind kind);
  void _startCallTimer();
  void _stopTimers();
  QCoro::Task<> _incomingLoop(quint64 timer);
  QCoro::Task<> _callLoop(quint64 timer);
  QCoro::Task<> _graceAfter(quint64 timer, quint64 session);
  QCoro::Task<> _preparePeer(quint64 session);
  bool _handleState(quint64 session);
  // Returns void like the media's onCandidate callback, which cannot wait; the sending that waits
  // is in _drainIce.
  void _queueSignal(quint64 session, Json candidate);
  QCoro::Task<> _drainIce(quint64 session);
  QCoro::Task<> _sendSignal(quint64 session, QString type, Json payload);
  void _onConnectionState(quint64 session, bool connected, bool failed);
  QCoro::Task<> _finishLocal(std::optional<QString> message);
  void _complete(std::optional<QString> message);
  // Call and media come in by value, so the task keeps its own hold on the media even if m_media
  // is reset or replaced meanwhile.
  QCoro::Task<> _endTask(std::optional<MemberCall> call, QString reason, std::optional<QString> message,
                         std::shared_ptr<MemberCallMedia> media);
  // The functions are taken by value for a reason: captures of a coroutine lambda live in the
  // function object, not in the coroutine's frame, so that object must last until the awaited
  // operation is done.
  QCoro::Task<> _control(std::function<QCoro::Task<>(MemberCallMedia &)> operation, std::function<void()> store);
  void _startStopwatch();
  void _stopStopwatch();

  qint64 m_userId;
  std::shared_ptr<MemberCallService> m_service;
  MediaFactory m_mediaFactory;
  async::Clock &m_clock;

  std::optional<MemberCall> m_call;
  std::optional<MemberCall> m_incomingCall;
  std::optional<MemberConversation> m_conversation;
  std::optional<MemberCallKind> m_kind;
  std::shared_ptr<MemberCallMedia> m_media;
  // Starts as automatic video and standard audio, from the defaults in the struct.
  MemberCallQuality m_quality;
  std::optional<QString> m_message;
  std::optional<QString> m_actionError;
  bool m_starting = false;
  bool m_accepting = false;
  bool m_ending = false;
  bool m_muted = false;
  bool m_videoEnabled = true;
  bool m_cameraSwitchAvailable = false;
  bool m_controlBusy = false;

  bool m_disposed = false;
  bool m_foreground = true;
  quint64 m_session = 0;
  quint64 m_incomingTimer = 0;
  bool m_incomingTimerActive = false;
  quint64 m_callTimer = 0;
  quint64 m_graceTimer = 0;
  bool m_graceActive = false;
  bool m_incomingPollRunning = false;
  bool m_callPollRunning = false;
  bool m_peerPrepared = false;
  bool m_mediaConnected = false;
  bool m_connectedReported = false;
  qint64 m_cursor = 0;
  int m_failedPolls = 0;
  // Empty means no heartbeat time is held, which a plain 0 could not tell apart from a clock
  // reading of 0.
  std::optional<qint64> m_lastHeartbeatMs;
  std::optional<QDateTime> m_lastServerTime;
  qint64 m_elapsedBase = 0;
  // Empty is likewise distinct from a start at 0 ms.
  std::optional<qint64> m_stopwatchStartMs;
  std::optional<QString> m_ackAttempted;
  std::optional<QString> m_ackInFlight;
  std::optional<QString> m_ackConfirmed;
  // Appending to a deque invalidates its iterators, so none may be held across a wait during which
  // a candidate can be queued.
  std::deque<Json> m_icePending;
  bool m_iceSending = false;
  std::optional<async::SharedTask<void>> m_endInProgress;

  // Fields are destroyed in reverse order of declaration, so a new field belongs above this one;
  // below it, the field would already be gone when the guards end.
  async::Generation m_life;  // last: its guards die first
};

}  // namespace veltro::members

// Has to stand outside the namespace and after the full type. It lets the result travel in a
// QVariant and through queued connections.
Q_DECLARE_METATYPE(veltro::members::MemberCallResult)
