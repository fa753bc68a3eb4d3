#pragma once
// The chat's turns, owned by the chat state: sending a question, reading its answer stream, stopping
// and resuming the turn, the wait for a service gone silent, and the reveal of answer text.

#include "chat/models/ai_chat_stream.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class AiChatScreenState;

class AiChatTurnState {
 public:
  explicit AiChatTurnState(AiChatScreenState &chat);
  AiChatTurnState(const AiChatTurnState &) = delete;
  AiChatTurnState &operator=(const AiChatTurnState &) = delete;

  QCoro::Task<> _sendMessage(QString prompt, QString capabilityId = {}, QString attachmentActionId = {},
                             QString inputModality = QStringLiteral("keyboard"));
  // Stops the answer at once, then asks the service to cancel the turn.
  QCoro::Task<> _cancelActiveTurnAndStream();
  QCoro::Task<> _resumeActiveTurnIfNeeded();
  [[nodiscard]] bool _hasResumableTurn() const;
  // A turn still answering; an interrupted one ("连接中断") waits for "重试" and is not, so the
  // composer sends again.
  [[nodiscard]] bool _hasExecutingTurn() const;
  [[nodiscard]] static bool _isTurnTerminalStatus(const QString &status);
  [[nodiscard]] bool _hasPendingContentWork(const QString &messageId) const;
  [[nodiscard]] bool _isAssistantMessageStillGenerating(const QString &messageId) const;
  [[nodiscard]] QString _nearestUserPromptForAssistantMessage(const QString &messageId) const;
  // The history sent with a turn: the newest 20 non-blank messages, oldest first.
  [[nodiscard]] Json _buildHistoricalMessages(const QString &excludeAssistantMessageId = {}) const;

  [[nodiscard]] const QString &streamingMessageId() const { return m_streamingMessageId; }
  [[nodiscard]] bool isSending() const { return m_isSending; }
  [[nodiscard]] bool isStreaming() const { return m_isStreaming; }
  [[nodiscard]] bool hasAnswerText() const { return m_hasAnswerText; }
  [[nodiscard]] bool isResumingTurn() const { return m_isResumingTurn; }
  [[nodiscard]] std::optional<int> modelQueuePosition() const { return m_modelQueuePosition; }
  [[nodiscard]] const QString &streamStatus() const { return m_streamStatus; }
  [[nodiscard]] const QString &activeTurnId() const { return m_activeTurnId; }
  [[nodiscard]] const QString &activeTurnMessageId() const { return m_activeTurnMessageId; }
  [[nodiscard]] qint64 lastEventSeq() const { return m_lastEventSeq; }
  [[nodiscard]] const QSet<QString> &interruptedAnswerIds() const { return m_interruptedAnswerIds; }
  // The short header of a live answer's thinking, kept as summaries arrive.
  [[nodiscard]] QString thinkingHeader(const QString &messageId) const { return m_thinkingHeaders.value(messageId); }

  // ---- reveal of answer text ----
  // Answer text is stored in the message as it arrives and revealed on a short timer: the queue of
  // received fragments per message, played a few characters per step (more when much is waiting).
  [[nodiscard]] const QSet<QString> &contentPlaybackMessageIds() const { return m_contentPlaybackMessageIds; }
  // The part of a message's text revealed so far (the whole text when nothing is queued for it).
  [[nodiscard]] QString displayedText(const QString &messageId) const;
  void setContentPlaybackForTesting(std::chrono::milliseconds step, int minCharsPerStep,
                                    int maxCharsPerStep = std::numeric_limits<int>::max());
  // One reveal step now (benchmarks); false when nothing is queued.
  bool stepContentPlaybackForTesting();

  // ---- a turn whose service went away ----
  // A running turn whose service has not been heard from (no stream data, no answer to a status
  // read) for kConnectionLostAfter stops waiting: its answer says "连接中断" and offers "重试",
  // which resumes the same turn. The turn stays recorded meanwhile.
  static constexpr std::chrono::milliseconds kConnectionLostAfter{std::chrono::seconds(30)};
  // The answer shown as interrupted; empty while none is.
  [[nodiscard]] const QString &connectionLostMessageId() const { return m_connectionLostMessageId; }
  void retryLostConnection();
  void setConnectionLostAfterForTesting(std::chrono::milliseconds limit) { m_connectionLostAfter = limit; }

  // Tests shorten the resume delays and the turn poll.
  void setResumeDelaysForTesting(std::chrono::milliseconds retry, std::chrono::milliseconds afterRefusal);
  void setTurnPollIntervalForTesting(std::chrono::milliseconds interval);

 private:
  friend class AiChatScreenState;
  friend class AiChatInlineEditState;
  friend class AiChatActionState;
  friend class AiChatVoiceState;
  friend class AiChatAttachmentState;
  friend class AiChatBranchState;
  friend class AiChatWorkflowState;
  friend class AiChatWorkflowActions;

  QCoro::Task<> _startTurnStream(Json body, bool isResume);
  void _handleStreamEvent(const AiChatStreamEvent &event);
  void _handleTypedPayload(const QString &type, const Json &payload);
  void _syncActiveTurnMetadata(const AiChatStreamEvent &event);
  void _adoptSessionId(const QString &sessionId);
  void _appendContentDelta(const QString &text);
  void _appendThinkingSummary(const QString &text);
  void _applyAnswerWorkflow(const Json &row, const QString &messageId);
  void _applyTurnSnapshot(const Json &turn);
  void _appendErrorToMessage(const QString &friendlyText);
  void _completeStreamGracefully();
  void _cancelStream(bool markStoppedMessage = true);
  void _detachStreamForResume();
  void _scheduleTurnResumeRetry(std::optional<std::chrono::milliseconds> delay = std::nullopt);
  void _clearActiveTurnTracking();
  void _stopStreamTransport();
  void _ensureTurnPolling();
  void _pollActiveTurn();
  QCoro::Task<> _checkQuietStream();
  // The service answered for the running turn (stream data, a status read, an HTTP refusal).
  void _noteServiceContact();
  // The running turn got no answer (a broken stream, a failed read, a stream gone quiet): the limit
  // runs from the first of these until the service is heard from again.
  void _noteServiceSilence();
  // Ends the wait for a turn whose service stayed silent for the limit.
  void _stopWaitingForLostConnection();
  // Ends the turn from its status read: a failure's message is added, a completion reloads the list.
  void _finishTurnFromStatus(const Json &turn, const QString &status);

  void _queueContentFragment(const QString &messageId, const QString &text);
  void _playContentStep();
  // Shows the rest of a message's queued text at once (all messages for an empty id).
  void _flushContentPlayback(const QString &messageId = {});

  AiChatScreenState &m_chat;

  QString m_streamingMessageId;
  bool m_isSending = false;
  bool m_isStreaming = false;
  bool m_hasAnswerText = false;
  bool m_isResumingTurn = false;
  std::optional<int> m_modelQueuePosition;
  QString m_streamStatus = QStringLiteral("idle");
  QString m_activeTurnId;
  QString m_activeTurnMessageId;
  QString m_pendingPrompt;
  qint64 m_lastEventSeq = 0;
  QSet<QString> m_interruptedAnswerIds;
  QHash<QString, QString> m_thinkingHeaders;

  struct ContentQueue {
    QStringList fragments;
    qsizetype playedInHead = 0;
    [[nodiscard]] qsizetype unplayed() const;
  };
  QHash<QString, ContentQueue> m_contentQueues;
  QSet<QString> m_contentPlaybackMessageIds;
  QTimer m_playbackTimer;
  int m_playbackMinChars = 3;
  int m_playbackMaxChars = std::numeric_limits<int>::max();

  std::unique_ptr<net::HttpStream> m_stream;
  // While a turn runs the chat reads its status every 5 s: a detached turn is resumed, and a stream
  // that went quiet for a whole interval is ended when the service says the turn is over.
  QTimer m_turnPollTimer;
  QElapsedTimer m_streamActivity;
  bool m_isPollingTurn = false;
  QTimer m_resumeTimer;
  std::chrono::milliseconds m_resumeDelay{std::chrono::seconds(3)};
  std::chrono::milliseconds m_refusedResumeDelay{std::chrono::seconds(5)};
  QTimer m_silenceTimer;
  std::chrono::milliseconds m_connectionLostAfter{kConnectionLostAfter};
  QString m_connectionLostMessageId;
};

}  // namespace veltro::chat
