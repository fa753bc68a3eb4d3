#pragma once
// The chat's voice conversation, owned by the chat state: switching it on and off, speaking answers,
// stopping playback, and press-to-talk. This desktop program has no native voice service: it never
// gives the chat a bridge, so voice mode never comes on there. With a bridge (the tests' fake) the
// voice conversation, speech and press-to-talk run on the injected clock.

#include "chat/controllers/ai_chat_identity.h"
#include "chat/controllers/ai_chat_voice.h"
#include "chat/controllers/ai_chat_voice_bridge.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"

#include <QPointF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class AiChatScreenState;

class AiChatVoiceState {
 public:
  explicit AiChatVoiceState(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatVoiceState(const AiChatVoiceState &) = delete;
  AiChatVoiceState &operator=(const AiChatVoiceState &) = delete;

  void setVoiceBridge(std::shared_ptr<VoiceBridge> bridge);
  void setVoiceClock(async::Clock &clock) { m_voiceClock = &clock; }
  [[nodiscard]] bool _supportsNativeVoice() const { return m_voiceBridge != nullptr; }
  [[nodiscard]] VoiceBridge *voiceBridge() const { return m_voiceBridge.get(); }
  QCoro::Task<> _ensureVoiceBridgeReady();
  QCoro::Task<> _interruptVoiceIfSpeaking();
  QCoro::Task<> _cancelVoicePlaybackManually();
  void _cancelVoicePlaybackFallbackCompletion() { m_voicePlaybackFallbackTimer.stop(); }
  // Press-to-talk: pointer events of the press surfaces, a pointer id and a screen position each.
  [[nodiscard]] bool _voiceCanPressToTalk() const;
  void _handlePressToTalkPointerDown(int pointer, QPointF position);
  void _handlePressToTalkPointerMove(int pointer, QPointF position);
  void _handlePressToTalkPointerUp(int pointer);
  void _handlePressToTalkPointerCancel(int pointer);
  QCoro::Task<> _pressToTalkStart(int pointer);
  QCoro::Task<> _pressToTalkStop(bool preserveAutoSubmitting = false);
  QCoro::Task<> _cancelPressToTalk();
  [[nodiscard]] bool _isVoiceConnectionWaitActive(int pointer, const AiChatIdentityContextRequest &request) const;
  [[nodiscard]] VoiceStateController &voiceController() { return m_voiceController; }
  [[nodiscard]] const VoiceStateController &voiceController() const { return m_voiceController; }
  QCoro::Task<> _toggleVoiceConversation();
  QCoro::Task<> _speakCanonicalText(QString text, QString requestId);
  [[nodiscard]] bool _voiceCanManualCancel() const;
  [[nodiscard]] QString _voiceStatusText() const;
  void _showVoiceBetaHint();
  [[nodiscard]] bool _isVoiceRevealPending(const QString &messageId) const {
    return m_voiceRevealPendingIds.contains(messageId);
  }
  void _onVoiceRevealAnimationEnd(const QString &messageId);
  void _resetVoiceRecordingCountdown(bool keepAutoSubmitting = false);
  // Only where a bridge exists: the identity change's voice reset.
  void _resetVoiceForIdentityContext();
  // Voice work that an identity change or an update must wait for (busy reason "chat.voice").
  [[nodiscard]] bool _isVoiceBusy() const;
  [[nodiscard]] bool isStartingVoice() const { return m_isStartingVoice; }
  [[nodiscard]] bool isVoiceConversationMode() const { return m_isVoiceConversationMode; }
  [[nodiscard]] bool isVoiceBetaHintVisible() const { return m_isVoiceBetaHintVisible; }
  [[nodiscard]] bool isPressToTalkRecording() const { return m_isPressToTalkRecording; }
  [[nodiscard]] bool isPressToTalkCancelArmed() const { return m_isPressToTalkCancelArmed; }
  [[nodiscard]] std::optional<int> pressToTalkPointer() const { return m_pressToTalkPointer; }
  [[nodiscard]] const QString &currentSpeechRequestId() const { return m_currentSpeechRequestId; }
  [[nodiscard]] bool isVoiceRecordingAutoSubmitting() const { return m_isVoiceRecordingAutoSubmitting; }
  [[nodiscard]] int voiceRecordingSecondsLeft() const { return m_voiceRecordingSecondsLeft; }
  [[nodiscard]] const std::optional<AiChatIdentityContextRequest> &voiceIdentityRequest() const {
    return m_voiceIdentityRequest;
  }

 private:
  friend class AiChatScreenState;

  void _startVoiceRecordingCountdown(int pointer);
  QCoro::Task<> _runVoiceRecordingCountdown(int pointer, async::Guard guard);
  QCoro::Task<bool> _ensureVoiceConnectedForPressToTalk(std::shared_ptr<VoiceBridge> bridge,
                                                        AiChatIdentityContextRequest request, int pointer);
  void _stopVoiceServiceForUpdate();
  void _disposeVoiceBridge();
  void _endPressToTalk();

  AiChatScreenState &m_chat;
  VoiceStateController m_voiceController;
  bool m_isStartingVoice = false;
  bool m_isVoiceConversationMode = false;
  bool m_isVoiceBetaHintVisible = false;
  bool m_isPressToTalkRecording = false;
  bool m_isPressToTalkCancelArmed = false;
  std::optional<int> m_pressToTalkPointer;
  std::optional<AiChatIdentityContextRequest> m_voiceIdentityRequest;
  int m_voiceRecordingSecondsLeft = 60;
  bool m_isVoiceRecordingAutoSubmitting = false;
  QString m_currentSpeechRequestId;
  QSet<QString> m_voiceRevealPendingIds;
  QTimer m_voiceBetaHintTimer;
  QTimer m_voiceRecordingCountdownTimer;
  QTimer m_voicePlaybackFallbackTimer;
  std::shared_ptr<VoiceBridge> m_voiceBridge;
  async::Clock *m_voiceClock = &async::Clock::system();
  std::optional<QPointF> m_pressToTalkStartPosition;
};

}  // namespace veltro::chat
