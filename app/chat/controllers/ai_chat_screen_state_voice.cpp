// The chat's voice conversation where a voice service exists: switching it on and off, speaking
// answers, stopping playback, and press-to-talk recording (the 12 s connection wait, the 72-pixel
// slide that cancels, the 60 s limit), all on the injected clock. This desktop program gives the
// chat no bridge, so only the "此设备不支持语音" path runs in it.

#include "chat/controllers/ai_chat_screen_state.h"

#include "channels/method_channel.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"

#include <QLoggingCategory>

#include <chrono>

namespace veltro::chat {

// Keeps the chat's voice flags, the voice controller and a VoiceBridge in step with each other.
// The pointer handlers run synchronously: they set the press flags first and then start detached
// coroutines, which test those flags again after their waits. m_pressToTalkPointer ties a press to
// its connection wait, recording start and countdown, so clearing it is how other methods tell
// them that the press is over. Coroutines that use the bridge hold their own shared_ptr to it, and
// test a guard on m_chat before touching members again after a wait.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

using namespace std::chrono_literals;

namespace {

// Rethrows the stored exception to recover its type. A platform error gives its message followed
// by its code, and a type that matches neither clause gives a null string.
QString errorText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::PlatformException &e) {
    return e.message().value_or(e.code()) + u' ' + e.code();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return {};
  }
}

// A voice call whose failure does not matter (stop and cancel paths).
template <typename T>
QCoro::Task<> quietly(QCoro::Task<T> task) {
  // The task is a by-value parameter and so lives in this coroutine's frame, which lets a detached
  // caller pass a temporary. A result of type T is dropped along with any failure raised during
  // the await.
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace

// The previous bridge is released here without a dispose call. A method that has already taken its
// shared_ptr copy finishes on the bridge it started with.
void AiChatVoiceState::setVoiceBridge(std::shared_ptr<VoiceBridge> bridge) {
  m_voiceBridge = std::move(bridge);
  m_chat.notify();
}

// Completes at once and creates nothing, which is why the toggle still has to test m_voiceBridge
// after awaiting it.
QCoro::Task<> AiChatVoiceState::_ensureVoiceBridgeReady() { co_return; }

QCoro::Task<> AiChatVoiceState::_toggleVoiceConversation() {
  if (m_chat.m_closingForUpdate || m_chat.m_disposed) co_return;
  // Taken before the first wait, so a lifecycle change during any later step can be recognised by
  // comparing generations.
  const quint64 lifecycle = m_chat.m_lifecycleGeneration;
  if (!_supportsNativeVoice()) {
    Q_EMIT m_chat.snackBar(QStringLiteral("此设备不支持语音"));
    co_return;
  }
  const async::Guard alive(&m_chat);
  if (m_chat.m_account.effectiveStatus() != account::AuthStatus::authenticated || !m_chat.hasToken()) {
    // The toggle ends with the login and is not resumed after it; voice mode needs another call.
    co_await m_chat._openLogin();
    co_return;
  }
  // The direction is fixed before the waits below, so a mode change made meanwhile does not turn a
  // start into a stop.
  const bool turningOn = !m_isVoiceConversationMode;
  if (turningOn) {
    m_isStartingVoice = true;
    m_chat.notify();
  }
  // Shared by the exits below. It tests alive before reading a member and notifies only if the
  // starting flag was still set, so calling it on the switch-off path is harmless.
  const auto finish = [this, alive] {
    if (alive && m_isStartingVoice) {
      m_isStartingVoice = false;
      m_chat.notify();
    }
  };
  // The order matters: alive comes first, so the short-circuit keeps the other two tests from
  // reading a chat that is gone.
  const auto stale = [this, alive, lifecycle] {
    return !alive || m_chat.m_lifecycleGeneration != lifecycle || m_chat.m_closingForUpdate;
  };
  try {
    co_await _ensureVoiceBridgeReady();
    if (stale()) {
      finish();
      co_return;
    }
    const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
    if (!bridge) {
      Q_EMIT m_chat.snackBar(QStringLiteral("无法开启语音，请稍后重试"));
      finish();
      co_return;
    }
    if (turningOn) {
      const QString token = m_chat.m_account.token.value_or(QString()).trimmed();
      // The token reaches the bridge before init and the media session. An account without one
      // passes an empty string.
      co_await bridge->updateToken(token);
      co_await bridge->init(token);
      if (stale()) {
        finish();
        co_return;
      }
      const bool started = co_await bridge->startMediaSession();
      if (stale()) {
        // The session may already be open when the start turns out stale, so it is closed before
        // leaving. The local shared_ptr allows this even when the chat is gone.
        co_await quietly(bridge->stopMediaSession());
        finish();
        co_return;
      }
      // A refused session is turned into an exception so that it takes the same error path as a
      // bridge call that throws.
      if (!started) throw std::runtime_error("voice media session unavailable");
      // The mode is switched on only after the session has started. _speakCanonicalText requires
      // both the controller's voice mode and m_isVoiceConversationMode, so the two are set
      // together with no wait between them.
      m_voiceController.setEnabled(true);
      m_isVoiceConversationMode = true;
      m_isPressToTalkRecording = false;
      m_pressToTalkPointer.reset();
      m_chat.notify();
      _showVoiceBetaHint();
      async::runDetached(lcAiChat, m_chat.m_actions._hydratePendingChatActions());
    } else {
      co_await bridge->stopSynthesis(m_currentSpeechRequestId);
      co_await bridge->stopMediaSession();
      // From here only the loss of the chat stops the reset. A lifecycle change during the two
      // stops does not, as the session has already been closed and the flags must follow.
      if (!alive) co_return;
      _resetVoiceRecordingCountdown();
      m_voiceController.setEnabled(false);
      m_isVoiceConversationMode = false;
      m_currentSpeechRequestId.clear();
      m_isPressToTalkRecording = false;
      m_isPressToTalkCancelArmed = false;
      m_pressToTalkStartPosition.reset();
      m_pressToTalkPointer.reset();
      m_voiceBetaHintTimer.stop();
      m_isVoiceBetaHintVisible = false;
      m_chat.notify();
    }
  } catch (...) {
    const QString text = _friendlyVoiceErrorMessage(errorText(std::current_exception()));
    // An empty friendly text means there is nothing to tell the user, so neither the error state
    // nor the notice is set.
    if (alive && !text.isEmpty()) {
      m_voiceController.markError(text);
      m_isVoiceConversationMode = false;
      Q_EMIT m_chat.snackBar(QStringLiteral("无法开启语音：") + text);
    }
  }
  finish();
}

QCoro::Task<> AiChatVoiceState::_speakCanonicalText(QString text, QString requestId) {
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  const QString spoken = text.trimmed();
  // Text of nothing but spaces is treated as no text, and the call ends before any speech in
  // progress is disturbed.
  if (!m_isVoiceConversationMode || !m_voiceController.voiceMode() || spoken.isEmpty() || !bridge) co_return;
  QString id = requestId.trimmed();
  // A caller's id is kept after trimming; otherwise a fresh one is made, because stopping and the
  // ownership tests below depend on a non-empty id.
  if (id.isEmpty()) id = QStringLiteral("speech_") + uuid::uuidV4Compact();
  const async::Guard alive(&m_chat);
  try {
    // Only one speech is tracked at a time, so the earlier one is stopped while its id is still
    // known.
    if (!m_currentSpeechRequestId.isEmpty()) co_await bridge->stopSynthesis(m_currentSpeechRequestId);
    if (!alive) co_return;
    // The id is stored before synthesize is awaited, so that a stop or manual cancel arriving
    // during the call can already name this speech.
    m_currentSpeechRequestId = id;
    m_voiceController.applyNativeStateText(QStringLiteral("speaking"));
    m_chat.notify();
    // The bridge may answer with an id of its own. If "speech_a" was asked for and "s7" comes
    // back, later stops use "s7"; if the member has meanwhile become "speech_b", the answer is
    // ignored.
    const QString answered = co_await bridge->synthesize(id, spoken);
    if (!alive) co_return;
    // A newer speech that took over meanwhile keeps its id.
    if (m_currentSpeechRequestId == id) m_currentSpeechRequestId = answered;
  } catch (...) {
    if (!alive) co_return;
    // The id is cleared only if it is still this call's own; a newer speech must stay stoppable.
    if (m_currentSpeechRequestId == id) m_currentSpeechRequestId.clear();
    m_voiceController.markError(QStringLiteral("暂时无法播报，已显示文字"));
    m_chat.notify();
    Q_EMIT m_chat.snackBar(QStringLiteral("暂时无法播报，已显示文字"));
  }
}

QCoro::Task<> AiChatVoiceState::_interruptVoiceIfSpeaking() {
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  if (!m_voiceController.voiceMode() || m_voiceController.state() != VoiceUiState::speaking || !bridge) co_return;
  const async::Guard alive(&m_chat);
  try {
    // The id is cleared after this wait and only on success, so a failed stop leaves the speech
    // cancellable.
    co_await bridge->stopSynthesis(m_currentSpeechRequestId);
  } catch (...) {
    co_return;  // nothing changes
  }
  if (!alive) co_return;
  m_currentSpeechRequestId.clear();
  m_voiceController.applyNativeStateText(QStringLiteral("interrupted"));
  m_chat.notify();
}

QCoro::Task<> AiChatVoiceState::_cancelVoicePlaybackManually() {
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  if (!_voiceCanManualCancel() || !bridge) co_return;
  const async::Guard alive(&m_chat);
  // Unlike _interruptVoiceIfSpeaking, a failed stop is swallowed and the state still becomes
  // interrupted, because the user asked for silence and should see the controls react.
  co_await quietly(bridge->stopSynthesis(m_currentSpeechRequestId));
  if (!alive) co_return;
  m_currentSpeechRequestId.clear();
  m_voiceController.applyNativeStateText(QStringLiteral("interrupted"));
  m_isPressToTalkRecording = false;
  m_pressToTalkPointer.reset();
  m_chat.notify();
}

void AiChatVoiceState::_resetVoiceForIdentityContext() {
  // The voice service keeps no identity of its own here; a press under way ends with the context.
  if (!m_voiceBridge) return;
  // Only local state is reset. Clearing the pointer makes a connection wait or countdown still
  // running give up at its next check.
  if (m_isPressToTalkRecording) _endPressToTalk();
}

void AiChatVoiceState::_stopVoiceServiceForUpdate() {
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  if (!bridge) return;
  // "停止语音播放" and "停止语音采集": the update does not wait for the native side.
  const QString speech = m_currentSpeechRequestId;
  // Cleared at once, after the copy above was taken, so the state no longer shows a current speech
  // while the detached stop still names the right one.
  m_currentSpeechRequestId.clear();
  async::runDetached(lcAiChat, quietly(bridge->stopSynthesis(speech)));
  async::runDetached(lcAiChat, quietly(bridge->stopMediaSession()));
}

void AiChatVoiceState::_disposeVoiceBridge() {
  // The exchange empties the member before dispose starts, so a second call finds null and does
  // nothing.
  if (std::shared_ptr<VoiceBridge> bridge = std::exchange(m_voiceBridge, nullptr)) {
    async::runDetached(lcAiChat, quietly(bridge->dispose()));
  }
}

// ---- press-to-talk ----

bool AiChatVoiceState::_voiceCanPressToTalk() const {
  if (!m_voiceController.voiceMode()) return false;
  // Thinking blocks a press only while a recording is still flagged. Thinking about an earlier
  // utterance with no recording leaves the button usable.
  return !(m_voiceController.state() == VoiceUiState::thinking && m_isPressToTalkRecording);
}

// Local reset without a call to the bridge, for presses that never reached a started recording or
// whose context ended. Where the service has to be told, _pressToTalkStop or _cancelPressToTalk is
// used.
void AiChatVoiceState::_endPressToTalk() {
  _resetVoiceRecordingCountdown();
  m_isPressToTalkRecording = false;
  m_isPressToTalkCancelArmed = false;
  m_pressToTalkStartPosition.reset();
  m_pressToTalkPointer.reset();
  m_chat.notify();
}

void AiChatVoiceState::_handlePressToTalkPointerDown(int pointer, QPointF position) {
  // The first pointer owns the press: a second finger put down while it is held is ignored, and
  // its move and up events fail the pointer comparison in the other handlers.
  if (!_voiceCanPressToTalk() || m_pressToTalkPointer) return;
  async::runDetached(lcAiChat, _interruptVoiceIfSpeaking());
  // Pointer and flags must be set before _pressToTalkStart is launched, because it returns at once
  // if the stored pointer is not its own.
  m_pressToTalkPointer = pointer;
  m_isPressToTalkRecording = true;
  m_isPressToTalkCancelArmed = false;
  m_pressToTalkStartPosition = position;
  m_chat.notify();
  async::runDetached(lcAiChat, _pressToTalkStart(pointer));
}

void AiChatVoiceState::_handlePressToTalkPointerMove(int pointer, QPointF position) {
  if (m_pressToTalkPointer != pointer || !m_isPressToTalkRecording || !m_pressToTalkStartPosition) return;
  // Screen y grows downwards, so the difference is positive for an upward slide. From y 500, a
  // move to 428 gives 72 and arms the cancel, while 429 gives 71 and does not. Sideways movement
  // has no effect.
  const bool armed = m_pressToTalkStartPosition->y() - position.y() >= 72;
  // Notifies only on a change, and sliding back below the threshold disarms the cancel again.
  if (armed == m_isPressToTalkCancelArmed) return;
  m_isPressToTalkCancelArmed = armed;
  m_chat.notify();
}

void AiChatVoiceState::_handlePressToTalkPointerUp(int pointer) {
  if (m_pressToTalkPointer != pointer) return;
  // Cleared before the detached call, so a start still waiting for its connection sees that the
  // finger has gone. The recording flag stays set until the stop or cancel has finished.
  m_pressToTalkPointer.reset();
  m_pressToTalkStartPosition.reset();
  if (m_isPressToTalkCancelArmed) {
    async::runDetached(lcAiChat, _cancelPressToTalk());
  } else {
    async::runDetached(lcAiChat, _pressToTalkStop());
  }
}

void AiChatVoiceState::_handlePressToTalkPointerCancel(int pointer) {
  if (m_pressToTalkPointer != pointer) return;
  m_pressToTalkPointer.reset();
  m_pressToTalkStartPosition.reset();
  // A pointer taken away by the system discards the recording whether or not the slide had armed
  // the cancel.
  async::runDetached(lcAiChat, _cancelPressToTalk());
}

// Holds while the same finger still presses in the foreground under the same identity. The
// connection wait polls it, and _pressToTalkStart uses it to tell a real connection failure from a
// release.
bool AiChatVoiceState::_isVoiceConnectionWaitActive(int pointer, const AiChatIdentityContextRequest &request) const {
  return !m_chat.m_disposed && m_chat.m_lifecycleState == AiChatLifecycleState::resumed &&
         m_voiceController.voiceMode() && m_isPressToTalkRecording && m_pressToTalkPointer == pointer &&
         m_chat._acceptsIdentityContextRequest(request);
}

namespace {

// Shared by the waiting loop and the detached attempt, so the loop may leave first and a late
// outcome still has a live object to be written to.
struct Attempt {
  bool done = false;
  bool connected = false;
};

QCoro::Task<> runAttempt(std::shared_ptr<Attempt> attempt, std::shared_ptr<VoiceBridge> bridge) {
  try {
    attempt->connected = co_await bridge->ensureConnected();
  } catch (...) {
    attempt->connected = false;  // a failure counts as not connected
  }
  // Set last, because the waiting loop reads connected once it sees done.
  attempt->done = true;
}

}  // namespace

QCoro::Task<bool> AiChatVoiceState::_ensureVoiceConnectedForPressToTalk(std::shared_ptr<VoiceBridge> bridge,
                                                                        AiChatIdentityContextRequest request,
                                                                        int pointer) {
  async::Clock *clock = m_voiceClock;
  const async::Guard alive(&m_chat);
  // Uses monotonic time, so a change of the wall clock neither shortens nor extends the wait.
  const qint64 deadline = clock->monotonicMs() + 12000;
  std::shared_ptr<Attempt> attempt;
  while (true) {
    if (!alive || !_isVoiceConnectionWaitActive(pointer, request) || clock->monotonicMs() >= deadline) co_return false;
    // A pending attempt is kept across the re-checks: a connection taking 2 s is polled several
    // times but started once.
    if (!attempt) {
      attempt = std::make_shared<Attempt>();
      async::runDetached(lcAiChat, runAttempt(attempt, bridge));
    }
    // The outcome of the attempt, the deadline, or a 250 ms re-check that the press is still held.
    if (!attempt->done) {
      // The last sleep is cut to the time left: with 100 ms to go it lasts 100 ms, not 250.
      co_await clock->sleep(std::min<qint64>(250, deadline - clock->monotonicMs()) * 1ms);
      if (!alive) co_return false;
      // The outcome is tested before the deadline, so a connection that completes during the final
      // sleep still counts.
      if (!attempt->done) {
        if (clock->monotonicMs() >= deadline) co_return false;
        continue;
      }
    }
    if (attempt->connected) co_return true;
    // Not connected: a new attempt after 250 ms, unless the deadline comes first.
    if (deadline - clock->monotonicMs() <= 250) co_return false;
    co_await clock->sleep(250ms);
    if (!alive) co_return false;
    // Drops only this reference; the next pass sees null and starts a fresh attempt with its flags
    // cleared.
    attempt.reset();
  }
}

QCoro::Task<> AiChatVoiceState::_pressToTalkStart(int pointer) {
  if (!_voiceCanPressToTalk() || m_pressToTalkPointer != pointer) co_return;
  // The identity is captured once for this press and compared after each bridge wait, so a
  // recording cannot carry on under an identity that replaced it.
  const AiChatIdentityContextRequest request = m_chat.m_identityContextGuard.currentRequest();
  if (!m_chat._acceptsIdentityContextRequest(request)) {
    _endPressToTalk();
    co_return;
  }
  m_voiceIdentityRequest = request;
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  if (!bridge) {
    _endPressToTalk();
    co_return;
  }
  const async::Guard alive(&m_chat);
  bool started = false;
  try {
    const bool connected = co_await _ensureVoiceConnectedForPressToTalk(bridge, request, pointer);
    if (!alive) co_return;
    if (!m_chat._acceptsIdentityContextRequest(request)) {
      _endPressToTalk();
      co_return;
    }
    if (!connected) {
      if (!_isVoiceConnectionWaitActive(pointer, request)) co_return;  // let go meanwhile: quietly
      const QString text = QStringLiteral("无法连接语音服务，请稍后重试");
      _resetVoiceRecordingCountdown();
      m_voiceController.markError(text);
      // With the pointer cleared, lifting the finger later matches nothing and sends no stop for a
      // recording that never began.
      m_pressToTalkPointer.reset();
      m_isPressToTalkRecording = false;
      m_chat.notify();
      Q_EMIT m_chat.snackBar(text);
      co_return;
    }
    started = co_await bridge->pressToTalkStart();
    if (!alive) co_return;
    if (!m_chat._acceptsIdentityContextRequest(request)) {
      _resetVoiceRecordingCountdown();
      // The service is already recording for the old identity, so it is stopped before the start
      // is abandoned.
      if (started) co_await quietly(bridge->pressToTalkStop());
      co_return;
    }
    if (m_pressToTalkPointer != pointer) {
      _resetVoiceRecordingCountdown();
      // The finger was lifted while the start was under way. The stop sent by that release may
      // have come before the start took effect, so a started recording is stopped again.
      if (started) co_await quietly(bridge->pressToTalkStop());
      if (alive) {
        m_isPressToTalkRecording = false;
        m_chat.notify();
      }
      co_return;
    }
    if (started) {
      // The 60 seconds begin once the service confirms the recording; time spent connecting is not
      // counted against the user.
      _startVoiceRecordingCountdown(pointer);
    } else {
      _endPressToTalk();
    }
  } catch (...) {
    if (!alive) co_return;
    const QString text = _friendlyVoiceErrorMessage(errorText(std::current_exception()));
    _resetVoiceRecordingCountdown();
    // The press ends even when there is no text to show; otherwise the held pointer would block
    // the next press.
    m_pressToTalkPointer.reset();
    if (!text.isEmpty()) {
      m_voiceController.markError(text);
      Q_EMIT m_chat.snackBar(text);
    }
    m_isPressToTalkRecording = false;
    m_chat.notify();
  }
}

void AiChatVoiceState::_startVoiceRecordingCountdown(int pointer) {
  _resetVoiceRecordingCountdown();
  m_voiceRecordingSecondsLeft = 60;
  m_isVoiceRecordingAutoSubmitting = false;
  m_chat.notify();
  // The guard is taken after the reset above has moved the countdown on, so it belongs to this run
  // and not to the one just ended.
  async::runDetached(lcAiChat, _runVoiceRecordingCountdown(pointer, m_chat.m_voiceCountdown.guard()));
}

QCoro::Task<> AiChatVoiceState::_runVoiceRecordingCountdown(int pointer, async::Guard guard) {
  async::Clock *clock = m_voiceClock;
  while (true) {
    co_await clock->sleep(1s);
    if (!guard) co_return;  // reset, or the state is gone
    if (!m_isPressToTalkRecording || m_pressToTalkPointer != pointer) co_return;
    // Starting at 60, the first wake stores 59 and the 59th stores 1; the 60th computes 0 and
    // submits.
    const int next = m_voiceRecordingSecondsLeft - 1;
    if (next > 0) {
      m_voiceRecordingSecondsLeft = next;
      m_chat.notify();
      continue;
    }
    m_voiceRecordingSecondsLeft = 0;
    m_isVoiceRecordingAutoSubmitting = true;
    // Cleared before submitting, so the finger still on the button cannot cause a second stop when
    // it is lifted.
    m_pressToTalkPointer.reset();
    m_pressToTalkStartPosition.reset();
    m_chat.notify();
    Q_EMIT m_chat.snackBar(QStringLiteral("已达到 60 秒，正在提交"));
    // The stop resets the countdown and so ends this run's own guard, which is why nothing follows
    // it here. Passing true keeps the submitting flag through that reset.
    co_await _pressToTalkStop(true);
    co_return;
  }
}

QCoro::Task<> AiChatVoiceState::_pressToTalkStop(bool preserveAutoSubmitting) {
  _resetVoiceRecordingCountdown(preserveAutoSubmitting);
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  const async::Guard alive(&m_chat);
  // Without voice mode or a bridge there is nothing to stop remotely, but a recording flag left
  // set is still cleared below.
  if (m_voiceController.voiceMode() && bridge) {
    co_await quietly(bridge->pressToTalkStop());
    if (!alive) co_return;
  } else if (!m_isPressToTalkRecording) {
    co_return;
  }
  // Cleared after the bridge has answered, so _isVoiceBusy stays true while the recording is being
  // handed over.
  m_isPressToTalkRecording = false;
  m_pressToTalkPointer.reset();
  if (!preserveAutoSubmitting) m_isVoiceRecordingAutoSubmitting = false;
  m_chat.notify();
}

QCoro::Task<> AiChatVoiceState::_cancelPressToTalk() {
  _resetVoiceRecordingCountdown();
  const std::shared_ptr<VoiceBridge> bridge = m_voiceBridge;
  const async::Guard alive(&m_chat);
  if (bridge) {
    // The cancel is announced before the stop, and its failure is swallowed so that the stop is
    // still sent.
    co_await quietly(bridge->sendControl(QStringLiteral("pointer_cancel")));
    if (!alive) co_return;
    co_await quietly(bridge->pressToTalkStop());
    if (!alive) co_return;
  }
  m_voiceController.applyNativeStateText(QStringLiteral("interrupted"));
  m_isPressToTalkRecording = false;
  m_isPressToTalkCancelArmed = false;
  m_pressToTalkStartPosition.reset();
  m_pressToTalkPointer.reset();
  m_chat.notify();
}

// ---- status ----

bool AiChatVoiceState::_voiceCanManualCancel() const {
  // A remembered speech id is enough, so playback can be cancelled while the controller reports
  // some other state.
  return m_voiceController.voiceMode() &&
         (m_voiceController.state() == VoiceUiState::speaking || !m_currentSpeechRequestId.isEmpty());
}

QString AiChatVoiceState::_voiceStatusText() const {
  if (!m_voiceController.voiceMode()) return {};
  // Tested before the recording flag, which is still set during the automatic submission and would
  // otherwise show the release prompt.
  if (m_isVoiceRecordingAutoSubmitting) return QStringLiteral("已满 60 秒，正在提交");
  if (m_isPressToTalkRecording && m_isPressToTalkCancelArmed) return QStringLiteral("松开取消");
  if (m_isPressToTalkRecording) return QStringLiteral("松开发送 · 还可说 %1 秒").arg(m_voiceRecordingSecondsLeft);
  switch (m_voiceController.state()) {
    case VoiceUiState::idle:
    case VoiceUiState::listening: return QStringLiteral("按住说话");
    case VoiceUiState::recognizing: return QStringLiteral("正在识别");
    case VoiceUiState::thinking: return QStringLiteral("正在思考");
    case VoiceUiState::speaking: return QStringLiteral("正在播报");
    case VoiceUiState::interrupted: return QStringLiteral("已取消播报，可继续按住说话");
    case VoiceUiState::error: break;
  }
  const QString message = m_voiceController.errorMessage();
  return message.isEmpty() ? QStringLiteral("语音连接失败，请重试") : message;
}

void AiChatVoiceState::_showVoiceBetaHint() {
  if (m_chat.m_disposed) return;
  // Stopping first gives a repeated hint its full display time.
  m_voiceBetaHintTimer.stop();
  m_isVoiceBetaHintVisible = true;
  m_chat.notify();
  m_voiceBetaHintTimer.start();
}

void AiChatVoiceState::_onVoiceRevealAnimationEnd(const QString &messageId) {
  // remove reports whether the id was pending, so a repeated or unknown animation end causes no
  // notification.
  if (m_chat.m_disposed || !m_voiceRevealPendingIds.remove(messageId)) return;
  m_chat.notify();
}

void AiChatVoiceState::_resetVoiceRecordingCountdown(bool keepAutoSubmitting) {
  m_voiceRecordingCountdownTimer.stop();
  m_chat.m_voiceCountdown.next();  // a running countdown ends
  m_voiceRecordingSecondsLeft = 60;
  if (!keepAutoSubmitting) m_isVoiceRecordingAutoSubmitting = false;
}

bool AiChatVoiceState::_isVoiceBusy() const {
  // Recognising and thinking alone do not count as busy; starting, recording, submitting and
  // speaking do.
  return m_isStartingVoice || m_isVoiceRecordingAutoSubmitting || m_isPressToTalkRecording ||
         m_voiceController.state() == VoiceUiState::speaking;
}

}  // namespace veltro::chat
