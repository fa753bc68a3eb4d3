#pragma once
// The expert screen's state, without widgets: guest and member access, the turn stream and its
// resume, the local snapshot and the cloud history, the answer playback, and the knowledge-base
// answer actions. The page renders it and only asks it to act; tests drive it directly.
//
// Requests go to the AI API base through its own endpoints (AiExpertApi) under the state's request
// scope, with a bearer credential only. The playback runs on one 16 ms tick of the injected clock
// against its monotonic reading: it reveals 100 characters a second, shows a thinking summary every
// 370 ms and completes a turn once both have drained.
//
// Every stream is bound to the actor key and a stream generation: an actor change, a stop, a
// detach or a completion advances the generation and cancels the stream's own scope, so nothing of
// an old stream reaches the conversation on screen. Every coroutine checks the state's life guard
// after each wait (it may resume after the state is gone).

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "chat/models/ai_chat_secondary_kb.h"
#include "expert/models/ai_expert_models.h"
#include "expert/services/ai_expert_api.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::expert {

struct AiExpertCorrectionInput {
  QString correctedAnswer;  // trimmed, never empty
  QString note;             // trimmed, may be empty
};

// The credentials of one request.
struct ResolvedAuth {
  QString token;
  bool signedIn = false;
  QString actorKey;
};

enum class AiExpertLifecycle { resumed, inactive, hidden, paused, detached };

class AiExpertScreenState : public QObject {
  Q_OBJECT

 public:
  using ConfirmSave = std::function<QCoro::Task<bool>(QString answer, QString question)>;
  using CorrectionDialog = std::function<QCoro::Task<std::optional<AiExpertCorrectionInput>>(QString answer, QString question)>;

  static constexpr std::chrono::milliseconds kTick{16};
  static constexpr double kCharsPerSecond = 100.0;
  static constexpr qint64 kSummaryIntervalMs = 370;
  static constexpr std::chrono::seconds kRetryDelay{3};
  static constexpr std::chrono::seconds kMaxRetryDelay{60};

  AiExpertScreenState(account::AuthProvider &auth, AiExpertEntrySource source, async::Clock &clock,
                      QObject *parent = nullptr);
  ~AiExpertScreenState() override;

  // The start-up sequence (once): guest credentials, merge, snapshot, session list, resume.
  void start();
  // Leaves the stream (a resumable turn stays in the snapshot), cancels every request.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  void didChangeAppLifecycleState(AiExpertLifecycle state);

  void setConfirmSave(ConfirmSave confirm) { m_confirmSave = std::move(confirm); }
  void setCorrectionDialog(CorrectionDialog dialog) { m_correctionDialog = std::move(dialog); }

  // ---- what the page asks for ----
  void _sendMessage(const QString &text);
  void _cancelStream(bool markStoppedMessage = true, bool notifyUi = true);
  void _startNewSession();
  // Refreshes the session list; the page opens the sheet when it completes.
  QCoro::Task<> refreshSessionsForSheet();
  void loadSession(const QString &sessionId);
  void toggleThinking(const QString &messageId);
  void toggleSecondaryKb(const QString &messageId);
  void toggleCitationBasis(const QString &messageId);
  void _handleSecondaryKbMessageAction(chat::AiSecondaryKbActionKind kind, const QString &messageId, const QString &text);

  // ---- what the page reads ----
  [[nodiscard]] AiExpertEntrySource entrySource() const { return m_source; }
  [[nodiscard]] const QList<ChatMessage> &messages() const { return m_messages; }  // newest first
  [[nodiscard]] const ChatMessage *messageById(const QString &id) const;
  [[nodiscard]] const std::optional<QString> &sessionId() const { return m_sessionId; }
  [[nodiscard]] const QList<Json> &cloudSessions() const { return m_cloudSessions; }
  [[nodiscard]] bool isSending() const { return m_isSending; }
  [[nodiscard]] bool isStreaming() const { return m_isStreaming; }
  [[nodiscard]] bool answerStarted() const { return m_answerStarted; }
  [[nodiscard]] bool isLoadingSession() const { return m_isLoadingSession; }
  [[nodiscard]] bool isLoadingSessions() const { return m_isLoadingSessions; }
  [[nodiscard]] bool isResuming() const { return m_isResuming; }
  [[nodiscard]] const QString &streamingMessageId() const { return m_streamingMessageId; }
  [[nodiscard]] const QString &activeTurnId() const { return m_activeTurnId; }
  [[nodiscard]] const QString &activeTurnMessageId() const { return m_activeTurnMessageId; }
  [[nodiscard]] const QString &pendingPrompt() const { return m_pendingPrompt; }
  [[nodiscard]] const QString &streamStatus() const { return m_streamStatus; }
  [[nodiscard]] qint64 lastEventSeq() const { return m_lastEventSeq; }
  [[nodiscard]] const std::optional<AiExpertRequestScopeSnapshot> &activeRequestScope() const { return m_activeRequestScope; }
  [[nodiscard]] const std::optional<QString> &guestToken() const { return m_guestToken; }
  [[nodiscard]] const std::optional<QString> &guestId() const { return m_guestId; }
  [[nodiscard]] const QString &activeActorKey() const { return m_activeActorKey; }
  [[nodiscard]] bool retryPending() const { return m_retryPending; }
  [[nodiscard]] std::chrono::milliseconds nextRetryDelay() const { return m_retryDelay; }
  [[nodiscard]] bool isUnusable(const QString &id) const { return m_unusableAnswerIds.contains(id); }

  [[nodiscard]] bool _hasResumableTurn() const;
  [[nodiscard]] bool _hasPendingContentWork(const QString &id) const;
  [[nodiscard]] bool _hasPendingThinkingWork(const QString &id) const;
  [[nodiscard]] bool isContentDraining(const QString &id) const { return m_contentDrainIds.contains(id); }
  // The typing indicator of a message (10.108's showTyping), and whether its answer is still typed.
  [[nodiscard]] bool showTyping(const ChatMessage &message) const;
  [[nodiscard]] bool isTyping(const ChatMessage &message) const;
  [[nodiscard]] QString _indicatorLabel(const ChatMessage &message) const;
  [[nodiscard]] QString _thinkingHeaderLabel(const ChatMessage &message) const;

  // ---- knowledge-base actions (the displayed answer text) ----
  [[nodiscard]] QList<chat::AiMessageActionSpec> actionSpecs(const ChatMessage &message, const QString &text) const;
  [[nodiscard]] bool _shouldShowSecondaryKbCandidateAction(const ChatMessage &message, const QString &text) const;
  [[nodiscard]] bool _shouldShowSecondaryKbCorrectionAction(const ChatMessage &message, const QString &text) const;
  [[nodiscard]] bool _hasSecondaryKbCandidateActionSurface(const ChatMessage &message, const QString &text) const;
  [[nodiscard]] bool _canSaveSecondaryKbCandidate(const ChatMessage &message, const QString &text) const;
  [[nodiscard]] bool _isSecondaryKbCandidateWriteRestricted() const;
  [[nodiscard]] QString _secondaryKbCandidateWriteRestrictionMessage() const;
  [[nodiscard]] bool _isAssistantMessageStillGenerating(const QString &id) const;
  [[nodiscard]] QString _nearestUserPromptForAssistantMessage(const ChatMessage &message) const;
  [[nodiscard]] bool isCandidateSaved(const QString &id) const { return m_candidateSavedIds.contains(id); }
  [[nodiscard]] bool isCandidateSubmitting(const QString &id) const { return m_candidateSubmittingIds.contains(id); }
  [[nodiscard]] bool isCorrectionSubmitted(const QString &id) const { return m_correctionSubmittedIds.contains(id); }
  [[nodiscard]] bool isCorrectionSubmitting(const QString &id) const { return m_correctionSubmittingIds.contains(id); }

  [[nodiscard]] AiExpertRequestScopeSnapshot _captureRequestScope() const;
  [[nodiscard]] bool _isRequestScopeCurrent(const AiExpertRequestScopeSnapshot &scope) const;
  [[nodiscard]] QString _activeActorCacheKey() const;

 Q_SIGNALS:
  // Something the page shows changed (one signal per state update).
  void changed();
  void snackBar(const QString &text, int durationMs);
  // "登录后即可使用 澄溪环保AI": the page opens the sign-in dialog.
  void loginRequested();
  void scrollToBottomRequested();

 private:
  // ---- account ----
  [[nodiscard]] std::optional<QString> _currentSessionToken() const;
  [[nodiscard]] std::optional<QString> _currentLoggedInUserId() const;
  [[nodiscard]] std::optional<QString> currentOrganizationContextId() const;
  QCoro::Task<std::optional<ResolvedAuth>> _resolveAuth(bool allowGuest = true);
  QCoro::Task<QString> _ensureGuestToken(bool forceRefresh);
  QCoro::Task<> _clearGuestAuth(bool clearGuestSnapshot = false, QString guestIdForSnapshot = {});
  QCoro::Task<> _mergeGuestHistoryIfNeeded();
  void _handleAuthChanged();
  QCoro::Task<> _onActorChanged();
  QCoro::Task<> _bootstrapCloudHistory();
  void _showOrganizationSelectionRequired();
  void showSnack(const QString &text, int durationMs = 4000);

  // ---- turn stream ----
  QCoro::Task<> sendMessageTask(QString text);
  QCoro::Task<> _startEnvExpertTurnStream(ResolvedAuth auth, Json body, AiExpertRequestScopeSnapshot scope, bool isResume);
  // False once the stream was left (the generation moved).
  void handleStreamEvent(const AiExpertStreamEvent &event);
  void _handleCustomSsePayload(const Json &payload);
  void _syncActiveTurnMetadataFromPayload(const Json &payload);
  void _applySecondaryKbActiveItemsFromPayload(const Json &payload);
  void _completeStreamGracefully();
  void finishGracefulCompletion(const QString &id);
  void _appendErrorToMessage(const QString &raw, std::optional<int> statusCode = std::nullopt);
  void _clearActiveTurnTracking();
  void leaveStream();
  void failTurn(const QString &text);

  // ---- resume ----
  void _detachStreamForResume();
  void _scheduleTurnResumeRetry(std::optional<std::chrono::milliseconds> delay = std::nullopt);
  QCoro::Task<> retryAfter(std::chrono::milliseconds delay, quint64 serial);
  void cancelRetry();
  QCoro::Task<> _resumeActiveTurnIfNeeded();
  void _applyTurnSnapshot(const Json &turn);
  void _stopActiveTurnForOrganizationChange();
  void _stopActiveTurnForOrganizationSelection();

  // ---- snapshots and history ----
  void _persistLocalChatSnapshot();
  void _hydrateLocalChatSnapshot();
  void _hydrateActiveTurnStateFromSnapshot(const Json &snapshot);
  void _clearLocalChatSnapshot();
  void _replaceConversation(const QList<ChatMessage> &oldestFirst, std::optional<QString> sessionId, bool clearActiveTurn = true);
  QCoro::Task<> _refreshCloudSessions(bool autoLoadLatest = false);
  QCoro::Task<> _loadCloudSession(QString sessionId, bool showLoading, std::optional<ResolvedAuth> authOverride = std::nullopt);
  void resetConversationState();

  // ---- playback ----
  void _appendContentDelta(const QString &text);
  void _appendThinkingSummary(const QString &text);
  void _markThinkingDone();
  [[nodiscard]] std::optional<QString> _takeNextContentChar(const QString &id);
  void removePlaybackState(const QString &id);
  void clearAllPlayback();
  void ensureTick();
  QCoro::Task<> runTicks();
  bool tick();
  bool stepThinking(const QString &id, qint64 now);
  bool stepContent(const QString &id, qint64 now);
  void _scrollToBottom();

  // ---- knowledge base ----
  QCoro::Task<> _saveSecondaryKbCandidateFromAssistantMessage(QString messageId, QString text);
  QCoro::Task<> _submitSecondaryKbCorrectionFromAssistantMessage(QString messageId, QString text);
  QCoro::Task<std::optional<QString>> _submitAiResultArchiveCandidateForMessage(QString answer, QString contextId,
                                                                                 QString feedbackType, ChatMessage message,
                                                                                 QString question, QString uiAction,
                                                                                 QString note = {});
  [[nodiscard]] bool isEligibleAfterDialog(const QString &id, const QString &text) const;
  struct SecondaryKbWriter {
    QString token;
    QString contextId;
  };
  std::optional<SecondaryKbWriter> secondaryKbWriter(const ChatMessage &message, const QString &text,
                                                     const QString &unsupported, bool handled);

  ChatMessage *mutableMessage(const QString &id);
  void notify() { Q_EMIT changed(); }

  account::AuthProvider *m_auth;
  AiExpertEntrySource m_source;
  async::Clock *m_clock;
  std::unique_ptr<net::RequestScope> m_scope;
  std::unique_ptr<net::RequestScope> m_streamScope;
  AiExpertApi m_api;
  ConfirmSave m_confirmSave;
  CorrectionDialog m_correctionDialog;

  QList<ChatMessage> m_messages;  // newest first
  std::optional<QString> m_sessionId;
  QList<Json> m_cloudSessions;
  bool m_isSending = false;
  bool m_isStreaming = false;
  bool m_answerStarted = false;
  QString m_streamingMessageId;
  QString m_activeTurnId;
  QString m_activeTurnMessageId;
  QString m_pendingPrompt;
  std::optional<AiExpertRequestScopeSnapshot> m_activeRequestScope;
  QString m_streamStatus = QStringLiteral("idle");
  qint64 m_lastEventSeq = 0;
  bool m_retryPending = false;
  quint64 m_retrySerial = 0;
  std::chrono::milliseconds m_retryDelay{kRetryDelay};
  bool m_isResuming = false;
  QSet<QString> m_gracefulCompletionIds;
  QSet<QString> m_unusableAnswerIds;
  bool m_started = false;
  bool m_cloudHistoryBootstrapped = false;
  bool m_localSnapshotHydrated = false;
  bool m_isLoadingSession = false;
  bool m_isLoadingSessions = false;
  bool m_disposed = false;
  bool m_isMergingGuestHistory = false;
  std::optional<QString> m_guestToken;
  std::optional<QString> m_guestId;
  QString m_activeActorKey;

  // Playback, per message id.
  QHash<QString, std::deque<QString>> m_contentQueue;
  QHash<QString, qsizetype> m_contentQueueOffset;
  QHash<QString, int> m_charsSinceScroll;
  QSet<QString> m_contentDrainIds;
  QHash<QString, qint64> m_contentLast;
  QHash<QString, double> m_contentBudget;
  QHash<QString, QStringList> m_thinkingSummaryQueue;
  QSet<QString> m_thinkingDrainIds;
  QHash<QString, qint64> m_thinkingNextAt;
  QHash<QString, QString> m_thinkingHeaderByMessage;
  QSet<QString> m_thinkingDoneIds;
  bool m_tickRunning = false;

  // Knowledge base.
  QSet<QString> m_candidateSubmittingIds;
  QSet<QString> m_candidateSavedIds;
  QSet<QString> m_correctionSubmittingIds;
  QSet<QString> m_correctionSubmittedIds;

  // Last members: they die first, so no guard reports a half-destroyed state as alive.
  async::Generation m_streamGeneration;
  async::Generation m_actorGeneration;
  async::Generation m_life;
};

}  // namespace veltro::expert
