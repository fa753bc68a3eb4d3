/*
 * Runs one member call at a time on the client, from polling for incoming calls through ringing,
 * signalling and media to the final clean-up. Timer loops start detached polls; pollCall takes the
 * server's view of the call, feeds its signals to the media object and reports the connection
 * back. Ending goes through end(), which tells the server, or _finishLocal(), which does not, and
 * both finish in _complete(). Coroutines share the member fields, so each one that resumes first
 * tests its life guard and then the session number it captured; raising m_session thus cancels the
 * work of an earlier call.
 */
#include "members/controllers/member_call_controller.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "account/providers/session_state.h"
#include "api/api_exception.h"
#include "members/services/member_message_service.h"

#include <algorithm>

VELTRO_LOG_AREA(lcMemberCallController, "MemberCallController")

namespace veltro::members {

namespace {

const QString kGenericFailure = QStringLiteral("通话暂时不可用，请检查网络或设备后重试");
const QString kReleaseFailed = QStringLiteral("设备释放失败，请关闭应用检查设备占用");

// A failure of the transport, or a server answer of 500 and above: the network or a gateway, which
// may pass, so a poll counts it instead of ending the call at once.
bool isPassingFailure(const std::exception_ptr &error) {
  // An exception_ptr has to be rethrown to learn its type. Examples: a 503 answer counts as
  // passing, a 409 does not, and a media failure does not either, since polling again would not
  // repair a device.
  try {
    std::rethrow_exception(error);
  } catch (const MemberCallMediaException &) {
    return false;
  } catch (const api::ApiException &failure) {
    return failure.errorCode() >= 500;
  } catch (...) {
    return true;
  }
}

// Failures that are not ApiException carry no code and give false, so a lost connection is not
// mistaken for one of the listed answers. The pointer must not be null, because rethrowing a null
// one is undefined.
bool hasCode(const std::exception_ptr &error, std::initializer_list<qint64> codes) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return std::find(codes.begin(), codes.end(), failure.errorCode()) != codes.end();
  } catch (...) {
    return false;
  }
}

bool hasKey(const std::exception_ptr &error, const QString &key) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return failure.errorKey() == key;
  } catch (...) {
    return false;
  }
}

}  // namespace

MemberCallController::MemberCallController(qint64 userId, std::shared_ptr<MemberCallService> service,
                                           MediaFactory media, async::Clock &clock, QObject *parent)
    : QObject(parent), m_userId(userId), m_service(std::move(service)), m_mediaFactory(std::move(media)), m_clock(clock) {
  // Registered so that the result signal can also travel through queued connections, which copy
  // their arguments by meta type.
  qRegisterMetaType<MemberCallResult>();
}

MemberCallController::~MemberCallController() { dispose(); }

// Gives the text shown to the user. Media failures bring their own wording, while failures of
// unknown type fall back to the generic sentence, so no raw exception text reaches the page.
QString MemberCallController::failureText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const MemberCallMediaException &failure) {
    return failure.message();
  } catch (const api::ApiException &failure) {
    // A server text is shown as it is unless it reads as technical.
    const QString text = failure.message().trimmed();
    if (text.isEmpty() || account::SessionState::_isTechnicalApiException(failure)) return kGenericFailure;
    return text;
  } catch (...) {
    return kGenericFailure;
  }
}

// Gives the reason word that end() sends to the server, as the counterpart of failureText(). A 401
// or 403 means the identity no longer fits the call, hence "context_changed"; other API failures
// count as a failed connection.
QString MemberCallController::failureReason(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const MemberCallMediaException &failure) {
    return failure.reason();
  } catch (const api::ApiException &failure) {
    return (failure.errorCode() == 401 || failure.errorCode() == 403) ? QStringLiteral("context_changed")
                                                                      : QStringLiteral("connection_failed");
  } catch (...) {
    return QStringLiteral("connection_failed");
  }
}

void MemberCallController::_notify() {
  // After dispose() no signal goes out, so late coroutines may call this without checking
  // m_disposed themselves.
  if (!m_disposed) Q_EMIT changed();
}

QString MemberCallController::ringingStatus() const {
  // The callee's acknowledgement is tested first: once their screen has shown the call, the hint
  // that they may be offline must not appear.
  if (m_call && m_call->calleeUiAckAt) return QStringLiteral("等待对方接听");
  if (!m_call || m_call->state != MemberCallState::ringing || m_call->callerUserId != m_userId || m_message ||
      m_failedPolls > 0)
    return QStringLiteral("正在呼叫");
  // Both times come with the server's data, so a wrong device clock does not matter. Created at
  // 10:00:00, the call still reads as calling at server time 10:00:11 and as possibly offline from
  // 10:00:12. Failed polls or a message suppress the hint above, since then this side's own
  // network may be the cause.
  if (m_lastServerTime && m_call->createdAt.isValid() && m_call->createdAt.secsTo(*m_lastServerTime) >= 12)
    return QStringLiteral("对方可能不在线");
  return QStringLiteral("正在呼叫");
}

qint64 MemberCallController::elapsedSeconds() const {
  // The base holds seconds already settled and the stopwatch adds whole seconds since its start.
  // With a base of 65 and 2400 ms running the result is 67; a stopped stopwatch adds 0.
  const qint64 running = m_stopwatchStartMs ? (m_clock.monotonicMs() - *m_stopwatchStartMs) / 1000 : 0;
  return m_elapsedBase + running;
}

// Restarting discards the running part without adding it to the base, so a caller that restarts a
// running stopwatch must set m_elapsedBase first, as pollCall does.
void MemberCallController::_startStopwatch() { m_stopwatchStartMs = m_clock.monotonicMs(); }

void MemberCallController::_stopStopwatch() {
  // Folds the running part into the base, so elapsedSeconds() keeps the final duration after the
  // call. The reset makes a second stop add nothing.
  if (m_stopwatchStartMs) m_elapsedBase += (m_clock.monotonicMs() - *m_stopwatchStartMs) / 1000;
  m_stopwatchStartMs.reset();
}

// ---- incoming ----

void MemberCallController::start() {
  if (m_disposed || m_incomingTimerActive) return;
  // Without a member context there is nothing to poll for, and the timer stays inactive, so a
  // later start() can try again.
  if (!MemberMessageService::isMemberContextId(m_service->contextId())) return;
  const quint64 timer = ++m_incomingTimer;
  m_incomingTimerActive = true;
  async::runDetached(lcMemberCallController, _incomingLoop(timer));
  // The loop sleeps before its first poll, so this one looks for a ringing call at once.
  async::runDetached(lcMemberCallController, pollIncoming());
}

QCoro::Task<> MemberCallController::_incomingLoop(quint64 timer) {
  const async::Guard guard = m_life.guard();
  for (;;) {
    co_await m_clock.sleep(std::chrono::milliseconds(kIncomingPollMs));
    // The sleep itself is not cancelled; a stopped or replaced loop notices its outdated number on
    // waking and ends. The guard comes first because the other operands read members of an object
    // that may be gone.
    if (!guard || m_incomingTimer != timer || !m_incomingTimerActive) co_return;
    // Detached, so a slow request does not delay the ticks. A tick that falls into a running poll
    // returns at once through m_incomingPollRunning.
    async::runDetached(lcMemberCallController, pollIncoming());
  }
}

QCoro::Task<> MemberCallController::pollIncoming() {
  if (m_disposed || !m_foreground || m_incomingPollRunning || !isIdle()) co_return;
  m_incomingPollRunning = true;
  const async::Guard guard = m_life.guard();
  const quint64 session = m_session;
  try {
    const QList<MemberCall> calls = co_await m_service->poll();
    if (!guard) co_return;
    // A call may have been started or accepted while the request was under way. The old list must
    // then not put an offer back on the screen.
    if (!m_disposed && session == m_session && isIdle()) {
      std::optional<MemberCall> offered;
      for (const MemberCall &call : calls) {
        // The first ringing call addressed to this user is taken; further ones wait until a later
        // poll no longer finds it ringing.
        if (call.calleeUserId == m_userId && call.state == MemberCallState::ringing) {
          offered = call;
          break;
        }
      }
      // An error from rejecting or acknowledging belongs to one call, so it survives while the
      // same call stays on offer and goes when the offer changes or ends.
      if (!offered || !m_incomingCall || offered->callId != m_incomingCall->callId) m_actionError.reset();
      m_incomingCall = offered;
      // Each successful poll allows another acknowledgement if the last attempt failed. One that
      // succeeded stays blocked by m_ackConfirmed.
      m_ackAttempted.reset();
      _notify();
    }
  } catch (...) {
    if (!guard) co_return;
    // Polling stops when the identity is refused, until start() is called again. Other failures
    // keep the current offer and leave the retry to the next tick.
    if (hasCode(std::current_exception(), {401, 403}) && !m_disposed) {
      m_incomingCall.reset();
      ++m_incomingTimer;
      m_incomingTimerActive = false;
      _notify();
    }
  }
  m_incomingPollRunning = false;
}

QCoro::Task<> MemberCallController::rejectIncoming(MemberCall call) {
  if (m_disposed || !isIdle()) co_return;
  const async::Guard guard = m_life.guard();
  try {
    (void)co_await m_service->reject(call.callId);
    if (!guard || m_disposed) co_return;
    m_incomingCall.reset();
    Q_EMIT result(MemberCallResult{});
    _notify();
  } catch (...) {
    if (!guard || m_disposed) co_return;
    // The offer stays in place after a failed rejection, so the user sees the error next to the
    // call and can try again.
    m_actionError = failureText(std::current_exception());
    _notify();
  }
}

QCoro::Task<> MemberCallController::acknowledgeIncomingUi(MemberCall call) {
  // Acknowledges an offer that is really on screen: it must be the current one, ringing, for this
  // user and not yet acknowledged. The three ack fields divide the work: attempted blocks repeats
  // until the next poll, in flight blocks parallel requests, confirmed blocks the call for good.
  if (m_disposed || !m_foreground || !isIdle() || !m_incomingCall || m_incomingCall->callId != call.callId ||
      call.calleeUserId != m_userId || call.state != MemberCallState::ringing || m_incomingCall->calleeUiAckAt ||
      m_ackConfirmed == call.callId || m_ackAttempted == call.callId || m_ackInFlight)
    co_return;
  m_ackAttempted = call.callId;
  m_ackInFlight = call.callId;
  const async::Guard guard = m_life.guard();
  const quint64 session = m_session;
  // Reads members through this, so it may be called only after the guard test.
  const auto stillOffered = [&] {
    return !m_disposed && session == m_session && isIdle() && m_incomingCall && m_incomingCall->callId == call.callId;
  };
  try {
    const MemberCall answer = co_await m_service->acknowledgeIncomingUi(call.callId);
    if (!guard) co_return;
    if (stillOffered()) {
      // An answer about another call, callee or conversation must not replace the offer. The
      // exception is caught just below and becomes m_actionError; its code 502 is not among those
      // that remove the offer, so the call stays visible.
      if (answer.callId != call.callId || answer.calleeUserId != call.calleeUserId ||
          answer.conversationId != call.conversationId) {
        api::ApiExceptionDetails details;
        details.errorKey = QStringLiteral("CALL_INVALID_RESPONSE");
        throw api::ApiException(QStringLiteral("通话服务响应无效"), 502, details);
      }
      if (answer.state == MemberCallState::ringing) {
        m_incomingCall = answer;
      } else {
        m_incomingCall.reset();
      }
      if (answer.calleeUiAckAt) m_ackConfirmed = answer.callId;
      m_actionError.reset();
      _notify();
    }
  } catch (...) {
    if (!guard) co_return;
    if (stillOffered()) {
      m_actionError = failureText(std::current_exception());
      // These answers mean that this identity or this call can no longer be acted on, so the offer
      // goes too. Other failures leave it for the next poll to judge.
      if (hasCode(std::current_exception(), {401, 403, 409})) m_incomingCall.reset();
      _notify();
    }
  }
  m_ackInFlight.reset();
}

// ---- sessions ----

void MemberCallController::_newSession(const MemberConversation &conversation, MemberCallKind kind) {
  // Clears what belonged to the previous call, so no cursor, quality, error or connection flag
  // leaks into the next. m_call, m_media and the starting and accepting flags are left to the
  // caller, which must set them afterwards. Raising m_session here makes results still under way
  // for the old session count as outdated.
  m_stopwatchStartMs.reset();
  m_elapsedBase = 0;
  ++m_graceTimer;
  m_graceActive = false;
  ++m_session;
  m_conversation = conversation;
  m_kind = kind;
  m_message.reset();
  m_actionError.reset();
  m_incomingCall.reset();
  m_quality = MemberCallQuality{};
  m_muted = false;
  m_videoEnabled = true;
  m_cameraSwitchAvailable = false;
  m_cursor = 0;
  m_failedPolls = 0;
  m_lastHeartbeatMs.reset();
  m_lastServerTime.reset();
  m_mediaConnected = false;
  m_connectedReported = false;
  m_peerPrepared = false;
  m_icePending.clear();
  m_endInProgress.reset();
}

QCoro::Task<> MemberCallController::startOutgoing(MemberConversation conversation, MemberCallKind kind) {
  if (m_disposed || !isIdle()) co_return;
  _newSession(conversation, kind);
  m_starting = true;
  m_media = m_mediaFactory();
  _notify();
  const async::Guard guard = m_life.guard();
  const quint64 session = m_session;
  // Local owners keep media and service alive across the awaits, even if the controller is
  // destroyed meanwhile.
  const std::shared_ptr<MemberCallMedia> media = m_media;
  const std::shared_ptr<MemberCallService> service = m_service;
  std::exception_ptr failure;
  try {
    // The devices open before the call is created, so a missing microphone or camera fails here
    // without ringing the other side.
    co_await media->open(kind);
    if (!guard || !current(session)) {
      // Opening may finish after end() or dispose() has already closed this media, so it is closed
      // once more rather than left holding the device.
      co_await media->close();
      co_return;
    }
    const MemberCall created = co_await service->create(conversation.id, kind, uuid::uuidV4());
    if (!guard || !current(session)) {
      // Placed after the user gave up: the server hears of it at once.
      try {
        (void)co_await service->end(created.callId, QStringLiteral("context_changed"));
      } catch (...) {
      }
      co_return;
    }
    // m_call must be set before the timer starts, because pollCall returns at once without a call.
    m_call = created;
    m_starting = false;
    _startCallTimer();
    _notify();
    co_return;
  } catch (...) {
    // Kept for later because C++ does not allow co_await inside a catch handler.
    failure = std::current_exception();
  }
  if (!guard || !current(session)) co_return;
  // No call is known here, so there is nothing to end on the server and local clean-up is enough.
  co_await _finishLocal(failureText(failure));
}

QCoro::Task<> MemberCallController::acceptIncoming(MemberConversation conversation, MemberCall call) {
  if (m_disposed || !isIdle() || call.state != MemberCallState::ringing || call.calleeUserId != m_userId ||
      call.conversationId != conversation.id)
    co_return;
  _newSession(conversation, call.mediaType);
  m_call = call;
  // While this is set, pollCall still refreshes the call and sends heartbeats but leaves peer and
  // signals alone, as this coroutine prepares the peer itself.
  m_accepting = true;
  _notify();
  const async::Guard guard = m_life.guard();
  const quint64 session = m_session;
  const std::shared_ptr<MemberCallService> service = m_service;
  std::exception_ptr failure;
  try {
    const MemberCall accepted = co_await service->accept(call.callId);
    if (!guard || !current(session)) {
      try {
        (void)co_await service->end(accepted.callId, QStringLiteral("context_changed"));
      } catch (...) {
      }
      co_return;
    }
    m_call = accepted;
    // Another device may have won, or the caller may have hung up. The call is then not this
    // device's to end, so it closes locally and opens no camera or microphone.
    if (!accepted.ownedByDevice || isTerminal(accepted.state)) {
      co_await _finishLocal(QStringLiteral("来电已由其他设备处理"));
      co_return;
    }
    // Started before the media opens, so that heartbeats go out while the user is still answering
    // a device prompt.
    _startCallTimer();
    m_media = m_mediaFactory();
    const std::shared_ptr<MemberCallMedia> media = m_media;
    co_await media->open(accepted.mediaType);
    if (!guard || !current(session)) {
      co_await media->close();
      co_return;
    }
    co_await _preparePeer(session);
    if (!guard || !current(session)) co_return;
    m_accepting = false;
    _notify();
    // Signals fetched while accepting did not move m_cursor, so this poll gets them again, the
    // caller's offer included, and can now handle them.
    co_await pollCall();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || !current(session)) co_return;
  // The claim by another device is a normal outcome, so it gets its own text and sends no end for
  // a call that lives on elsewhere.
  if (hasKey(failure, QStringLiteral("CALL_CLAIMED"))) {
    co_await _finishLocal(QStringLiteral("来电已由其他设备接听"));
  } else {
    co_await end(failureReason(failure), failureText(failure));
  }
}

// ---- ending ----

QCoro::Task<> MemberCallController::end(QString reason, std::optional<QString> message) {
  // A repeated end, such as a second tap or a failing poll, joins the clean-up already under way
  // and completes with it. With nothing to end, the caller gets a task that is already done.
  if (m_disposed || m_ending || (!m_starting && !m_accepting && !m_call)) {
    if (m_endInProgress) return m_endInProgress->result();
    return []() -> QCoro::Task<> { co_return; }();
  }
  m_ending = true;
  // This is a plain function and not a coroutine, so these steps have run when it returns. The
  // number rises before the clean-up starts, so polls, candidates and callbacks of this call drop
  // out at once.
  ++m_session;
  _stopTimers();
  const std::optional<MemberCall> call = m_call;
  const std::shared_ptr<MemberCallMedia> media = m_media;
  _notify();
  m_endInProgress.emplace(_endTask(call, std::move(reason), std::move(message), media));
  return m_endInProgress->result();
}

QCoro::Task<> MemberCallController::_endTask(std::optional<MemberCall> call, QString reason,
                                             std::optional<QString> message, std::shared_ptr<MemberCallMedia> media) {
  const async::Guard guard = m_life.guard();
  const std::shared_ptr<MemberCallService> service = m_service;
  // The media starts closing before the server hears of the end; the two run side by side.
  std::optional<async::SharedTask<void>> closing;
  if (media) closing.emplace(media->close());
  // A call held by another device must not be ended from here.
  if (call && call->ownedByDevice) {
    try {
      (void)co_await service->end(call->callId, reason);
    } catch (...) {
      // The first explanation wins: a message given by the caller is kept, and this one appears
      // only if none was set. A failed request does not stop the local end.
      if (!message) message = QStringLiteral("通话已在本机结束，通话记录待网络恢复后同步");
    }
  }
  if (closing) {
    try {
      co_await closing->result();
    } catch (...) {
      if (!message) message = kReleaseFailed;
    }
  }
  if (!guard) co_return;
  _complete(message);
}

// Ends the call on this device without telling the server, for calls that were never created, are
// already over or belong to another device.
QCoro::Task<> MemberCallController::_finishLocal(std::optional<QString> message) {
  m_ending = true;
  ++m_session;
  _stopTimers();
  const std::shared_ptr<MemberCallMedia> media = m_media;
  const async::Guard guard = m_life.guard();
  if (media) {
    try {
      co_await media->close();
    } catch (...) {
      if (!message) message = kReleaseFailed;
    }
  }
  if (!guard) co_return;
  _complete(message);
}

void MemberCallController::_complete(std::optional<QString> message) {
  // The stopwatch stops first so that the final duration remains readable. State is cleared before
  // result is emitted, so a slot that reacts to it no longer finds the old call.
  _stopStopwatch();
  m_media.reset();
  m_call.reset();
  m_starting = false;
  m_accepting = false;
  m_ending = false;
  m_message = message;
  if (m_disposed) return;
  Q_EMIT result(MemberCallResult{message});
  _notify();
}

void MemberCallController::_stopTimers() {
  // Raising the numbers makes sleeping loops end when they wake. The timer for incoming calls is
  // not touched and goes on between calls.
  ++m_graceTimer;
  m_graceActive = false;
  ++m_callTimer;
}

// ---- in call ----

void MemberCallController::_startCallTimer() {
  const quint64 timer = ++m_callTimer;
  async::runDetached(lcMemberCallController, _callLoop(timer));
  async::runDetached(lcMemberCallController, pollCall());
}

QCoro::Task<> MemberCallController::_callLoop(quint64 timer) {
  const async::Guard guard = m_life.guard();
  for (;;) {
    co_await m_clock.sleep(std::chrono::milliseconds(kCallPollMs));
    if (!guard || m_callTimer != timer || m_disposed) co_return;
    async::runDetached(lcMemberCallController, pollCall());
  }
}

// Returns true when the caller must stop working on this call, because it is outdated or its
// ending has just been started.
bool MemberCallController::_handleState(quint64 session) {
  if (!current(session) || !m_call) return true;
  if (m_call->state == MemberCallState::connected && !m_stopwatchStartMs) _startStopwatch();
  // Tested before ownership, so a call that is simply over closes without the message about
  // another device.
  if (isTerminal(m_call->state)) {
    async::runDetached(lcMemberCallController, _finishLocal(std::nullopt));
    return true;
  }
  if (!m_call->ownedByDevice) {
    async::runDetached(lcMemberCallController, _finishLocal(QStringLiteral("通话已由其他设备处理")));
    return true;
  }
  return false;
}

QCoro::Task<> MemberCallController::pollCall() {
  if (m_disposed || m_ending || !m_call || m_callPollRunning) co_return;
  m_callPollRunning = true;
  const async::Guard guard = m_life.guard();
  const quint64 session = m_session;
  const QString callId = m_call->callId;
  const std::shared_ptr<MemberCallService> service = m_service;
  // The guard is read first; current() touches the controller and must not run once that is
  // destroyed.
  const auto live = [&] { return guard && current(session); };
  try {
    // The body runs at most once. The loop exists so that each break reaches the line after the
    // try block, which clears m_callPollRunning.
    for (;;) {
      // Due on the first poll and then once kHeartbeatMs has passed. The time is stored only after
      // success, so a failed heartbeat is tried again on the next poll.
      if (m_call->ownedByDevice &&
          (!m_lastHeartbeatMs || m_clock.monotonicMs() - *m_lastHeartbeatMs >= kHeartbeatMs)) {
        const MemberCall beat = co_await service->heartbeat(callId);
        if (!live()) break;
        m_call = beat;
        m_lastHeartbeatMs = m_clock.monotonicMs();
        if (_handleState(session)) break;
      }
      const MemberCallUpdate update = co_await service->get(callId, m_cursor);
      if (!live()) break;
      m_call = update.call;
      m_lastServerTime = update.serverTime;
      if (m_call->state == MemberCallState::connected && m_call->connectedAt && m_lastServerTime) {
        // Each poll sets the duration from server times and restarts the stopwatch, so drift is
        // corrected and no second counts twice. Connected at 09:00:00 with server time 09:01:05
        // gives 65; 3.5 seconds later 68 is shown. The lower bound absorbs a server time before
        // the connection.
        m_elapsedBase = std::clamp<qint64>(m_call->connectedAt->secsTo(*m_lastServerTime), 0, kMaxElapsedSeconds);
        _startStopwatch();
      }
      if (_handleState(session)) break;
      // For the caller this waits until the callee has answered, so no peer connection or offer is
      // made while the call still rings.
      if (!m_peerPrepared && !m_accepting && m_media && m_call->state != MemberCallState::ringing) {
        co_await _preparePeer(session);
        if (!live()) break;
      }
      // Until the peer is ready the signals are skipped and the cursor stays, so the next poll
      // receives them again.
      if (m_peerPrepared && !m_accepting) {
        const bool caller = m_call->callerUserId == m_userId;
        const std::shared_ptr<MemberCallMedia> media = m_media;
        bool stopped = false;
        for (const MemberCallSignal &signal : update.signals) {
          if (!live()) {
            stopped = true;
            break;
          }
          // Only the callee takes an offer and only the caller an answer.
          if (signal.type == u"offer" && !caller) {
            const Json answer = co_await media->answer(signal.payload);
            if (!live()) {
              stopped = true;
              break;
            }
            co_await _sendSignal(session, QStringLiteral("answer"), answer);
          } else if (signal.type == u"answer" && caller) {
            co_await media->receiveAnswer(signal.payload);
          } else if (signal.type == u"ice") {
            co_await media->receiveCandidate(signal.payload);
          } else {
            // Also reached by an offer sent to the caller or an answer sent to the callee. A media
            // exception is not a passing failure, so the call ends at once.
            throw MemberCallMediaException(QStringLiteral("通话信令无效"), QStringLiteral("connection_failed"));
          }
          if (!live()) {
            stopped = true;
            break;
          }
          // Moved after each handled signal, so a later failure does not replay earlier ones. If 7
          // and 8 are done and 9 fails, the next poll continues after 8.
          m_cursor = std::max(m_cursor, signal.id);
        }
        if (stopped) break;
        m_cursor = std::max(m_cursor, update.nextAfterSignalId);
      }
      if (!m_connectedReported && m_mediaConnected && m_media) {
        const std::shared_ptr<MemberCallMedia> media = m_media;
        const bool sound = co_await media->hasReceivedMedia();
        if (!live()) break;
        // A connected transport alone is not enough; the server is told only after media has
        // arrived. The flag is set after the request succeeds, so a failed report is repeated.
        if (sound) {
          const MemberCall reported = co_await service->connected(callId);
          if (!live()) break;
          m_connectedReported = true;
          m_call = reported;
          if (_handleState(session)) break;
        }
      }
      // One complete poll clears the count, so only failures in a row can end the call.
      m_failedPolls = 0;
      m_message.reset();
      _notify();
      break;
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (guard && current(session)) {
      if (!isPassingFailure(error)) {
        // Cleared by hand because this return skips the last line of the function.
        m_callPollRunning = false;
        async::runDetached(lcMemberCallController, end(failureReason(error), failureText(error)));
        co_return;
      }
      ++m_failedPolls;
      // The first and second passing failure show the unstable notice below; the third in a row
      // ends the call.
      if (m_failedPolls >= 3) {
        m_callPollRunning = false;
        async::runDetached(lcMemberCallController,
                           end(QStringLiteral("network_lost"), QStringLiteral("网络已中断，通话已结束")));
        co_return;
      }
      m_message = QStringLiteral("网络连接不稳定，正在尝试恢复");
      _notify();
    }
  }
  if (guard) m_callPollRunning = false;
}

QCoro::Task<> MemberCallController::_preparePeer(quint64 session) {
  if (!m_call || !m_media) co_return;
  const async::Guard guard = m_life.guard();
  const QString callId = m_call->callId;
  const std::shared_ptr<MemberCallMedia> media = m_media;
  const MemberCallIceConfig config = co_await m_service->iceConfig(callId);
  if (!guard || !current(session)) co_return;
  // The media object can outlive the controller, so its callbacks hold a QPointer, which turns
  // null, and the session number, which silences them after this call. They are set before
  // connect() so that early candidates are not lost.
  QPointer<MemberCallController> self(this);
  media->onChanged = [self] {
    if (self) self->_notify();
  };
  media->onConnectionState = [self, session](bool connected, bool failed) {
    if (self) self->_onConnectionState(session, connected, failed);
  };
  media->onCandidate = [self, session](Json candidate) {
    if (self) self->_queueSignal(session, std::move(candidate));
  };
  co_await media->connect(config);
  if (!guard || !current(session)) co_return;
  m_peerPrepared = true;
  m_cameraSwitchAvailable = media->canSwitchCamera();
  // The caller makes the offer; the callee waits for it to arrive through pollCall.
  if (m_call && m_call->callerUserId == m_userId) {
    const Json offer = co_await media->offer();
    if (!guard || !current(session)) co_return;
    co_await _sendSignal(session, QStringLiteral("offer"), offer);
  }
}

void MemberCallController::_queueSignal(quint64 session, Json candidate) {
  if (!current(session)) return;
  m_icePending.push_back(std::move(candidate));
  // One drain runs at a time, which keeps the candidates in the order they were found.
  if (!m_iceSending) async::runDetached(lcMemberCallController, _drainIce(session));
}

QCoro::Task<> MemberCallController::_drainIce(quint64 session) {
  m_iceSending = true;
  const async::Guard guard = m_life.guard();
  while (guard && current(session) && !m_icePending.empty()) {
    Json candidate = std::move(m_icePending.front());
    m_icePending.pop_front();
    try {
      co_await _sendSignal(session, QStringLiteral("ice"), std::move(candidate));
    } catch (...) {
      if (!guard) co_return;
      // Cleared before the call ends, since otherwise the next call would queue its candidates and
      // never start a drain.
      m_iceSending = false;
      if (current(session)) {
        const std::exception_ptr error = std::current_exception();
        async::runDetached(lcMemberCallController, end(failureReason(error), failureText(error)));
      }
      co_return;
    }
  }
  if (guard) m_iceSending = false;
}

QCoro::Task<> MemberCallController::_sendSignal(quint64 session, QString type, Json payload) {
  // Returns quietly when the session is over. Nothing of the controller is read after the await,
  // so no guard is needed here; callers check their own.
  if (!current(session) || !m_call) co_return;
  co_await m_service->signal(m_call->callId, std::move(type), std::move(payload), uuid::uuidV4());
}

void MemberCallController::_onConnectionState(quint64 session, bool connected, bool failed) {
  if (!current(session)) return;
  const bool previous = m_mediaConnected;
  m_mediaConnected = connected;
  // A recovered connection cancels the grace period by outdating its number.
  if (connected) {
    ++m_graceTimer;
    // A drop starts the grace period only if media was connected before; the first connection
    // attempt has none. A reported failure skips it and ends the call directly.
    m_graceActive = false;
  } else if (!failed && previous && !m_graceActive) {
    const quint64 timer = ++m_graceTimer;
    m_graceActive = true;
    async::runDetached(lcMemberCallController, _graceAfter(timer, session));
  }
  if (failed) {
    async::runDetached(lcMemberCallController,
                       end(QStringLiteral("connection_failed"), QStringLiteral("通话连接失败，请稍后重试")));
  }
  _notify();
}

QCoro::Task<> MemberCallController::_graceAfter(quint64 timer, quint64 session) {
  const async::Guard guard = m_life.guard();
  co_await m_clock.sleep(std::chrono::milliseconds(kMediaGraceMs));
  if (!guard || timer != m_graceTimer || !current(session)) co_return;
  m_graceActive = false;
  if (!m_mediaConnected) co_await end(QStringLiteral("network_lost"), QStringLiteral("通话连接已中断"));
}

// ---- controls ----

QCoro::Task<> MemberCallController::_control(std::function<QCoro::Task<>(MemberCallMedia &)> operation,
                                             std::function<void()> store) {
  // A second control pressed while one is running is dropped, not queued.
  if (!m_media || !m_call || m_call->state != MemberCallState::connected || m_ending || m_controlBusy) co_return;
  m_controlBusy = true;
  m_actionError.reset();
  _notify();
  const async::Guard guard = m_life.guard();
  const quint64 session = m_session;
  const std::shared_ptr<MemberCallMedia> media = m_media;
  try {
    co_await operation(*media);
    if (!guard) co_return;
    // The field changes only after the device has accepted the operation, so the page does not
    // show a mute or quality that failed.
    if (current(session) && store) store();
  } catch (...) {
    if (!guard) co_return;
    if (current(session)) m_actionError = failureText(std::current_exception());
  }
  // Cleared even if the call ended meanwhile, or the controls of the next call would stay blocked.
  m_controlBusy = false;
  _notify();
}

QCoro::Task<> MemberCallController::setMuted(bool muted) {
  return _control([muted](MemberCallMedia &media) { return media.setMuted(muted); }, [this, muted] { m_muted = muted; });
}

QCoro::Task<> MemberCallController::setVideoEnabled(bool enabled) {
  return _control([enabled](MemberCallMedia &media) { return media.setVideoEnabled(enabled); },
                  [this, enabled] { m_videoEnabled = enabled; });
}

QCoro::Task<> MemberCallController::setQuality(MemberCallQuality quality) {
  return _control([quality](MemberCallMedia &media) { return media.setQuality(quality); },
                  [this, quality] { m_quality = quality; });
}

QCoro::Task<> MemberCallController::selectAudioOutput(QString deviceId) {
  // An empty store means that no field of the controller records the choice; _control tests for it
  // before calling.
  return _control([deviceId](MemberCallMedia &media) { return media.selectAudioOutput(deviceId); }, {});
}

QCoro::Task<> MemberCallController::switchCamera() {
  return _control([](MemberCallMedia &media) { return media.switchCamera(); }, {});
}

// ---- lifecycle ----

void MemberCallController::didChangeAppLifecycleState(AppLifecycleState state) {
  if (m_disposed) return;
  // A call rings while the window is shown, also behind another application's; minimised or hidden
  // it polls no more (the return polls at once).
  const bool foreground = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
  const bool returned = foreground && !m_foreground;
  m_foreground = foreground;
  // The incoming loop keeps ticking in the background while pollIncoming returns early, so this
  // poll saves waiting for the next tick. A call in progress is polled regardless of the
  // foreground.
  if (returned) async::runDetached(lcMemberCallController, pollIncoming());
  if (state == AppLifecycleState::detached && (m_starting || m_call))
    async::runDetached(lcMemberCallController, end(QStringLiteral("hangup"), QStringLiteral("应用已关闭，通话已结束")));
}

void MemberCallController::dispose() {
  // The destructor calls this too, so an earlier explicit dispose() must make the second one do
  // nothing.
  if (m_disposed) return;
  m_disposed = true;
  _stopStopwatch();
  ++m_session;
  ++m_incomingTimer;
  m_incomingTimerActive = false;
  _stopTimers();
  // The clean-up holds the service and the media itself: it outlives this controller, and its
  // "end" has a limit of its own so a dead network cannot keep the service for long.
  const std::shared_ptr<MemberCallService> service = m_service;
  const std::shared_ptr<MemberCallMedia> media = m_media;
  const std::optional<MemberCall> call = m_call;
  m_media.reset();
  // The lambda captures nothing and takes its values as parameters: parameters are kept in the
  // coroutine's frame, while captures would vanish with the temporary lambda at the first
  // suspension.
  async::runDetached([](std::shared_ptr<MemberCallService> service, std::shared_ptr<MemberCallMedia> media,
                        std::optional<MemberCall> call) -> QCoro::Task<> {
    try {
      std::optional<async::SharedTask<void>> closing;
      if (media) closing.emplace(media->close());
      if (call && call->ownedByDevice && !isTerminal(call->state)) {
        try {
          (void)co_await service->end(call->callId, QStringLiteral("context_changed"),
                                      std::chrono::milliseconds(kCleanupEndLimitMs));
        } catch (...) {
        }
      }
      if (closing) {
        try {
          co_await closing->result();
        } catch (...) {
        }
      }
    } catch (...) {
    }
    // Comes last, because the end request above still needs the service.
    service->dispose();
  }(service, media, call));
}

}  // namespace veltro::members
