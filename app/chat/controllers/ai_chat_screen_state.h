#pragma once
// The AI chat's conversation engine: the state of the chat screen without any widget. It sends
// questions as turns, reads their answer streams (chat/models/ai_chat_stream.h), stops and resumes
// turns, keeps sessions, branches, pending actions, capabilities and the inline edit, writes a local
// snapshot per account and identity context, and follows identity and lifecycle changes. The
// screen renders it and calls its operations; it announces every change with changed().
//
// Event-loop contract: every coroutine takes the identity guard (and the stream's) before its first
// co_await and returns without touching anything once the identity context changed, the stream was
// stopped or detached, or the state is gone.

#include "chat/controllers/ai_chat_controllers.h"
#include "chat/controllers/ai_chat_identity.h"
#include "chat/controllers/ai_chat_voice_state.h"
#include "chat/controllers/ai_chat_attachment_state.h"
#include "chat/controllers/ai_chat_branch_state.h"
#include "chat/controllers/ai_chat_workflow_state.h"
#include "chat/controllers/ai_chat_file_pickers.h"
#include "chat/controllers/ai_chat_voice.h"
#include "chat/controllers/ai_chat_voice_bridge.h"
#include "foundation/async/clock.h"
#include "foundation/async/shared_task.h"
#include "chat/models/ai_chat_workflow_tracking.h"
#include "chat/services/artifact_workflow_api_service.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "foundation/store/snapshot_store.h"
#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_session.h"
#include "chat/models/ai_chat_stream.h"
#include "files/models/upload_models.h"
#include "account/providers/session_state.h"
#include "chat/services/chat_api.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointF>
#include <QHash>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {
class UploadProvider;
}
namespace veltro {
class ActivityRegistry;
}

namespace veltro::chat {

class AiChatScreenState : public QObject, public AiChatSidebarHistoryHost {
  Q_OBJECT
 public:
  explicit AiChatScreenState(QObject *parent = nullptr);
  ~AiChatScreenState() override;

  // ---- account and identity ----
  // The first call adopts the account and restores its snapshot; later calls with another context
  // or token change the identity (_changeIdentityContext).
  void setAccount(const AiChatAccount &account);
  [[nodiscard]] const AiChatAccount &account() const { return m_account; }
  [[nodiscard]] QString _currentIdentityContextId() const { return m_account.contextId.trimmed(); }
  [[nodiscard]] const AiChatIdentityContextGuard &identityContextGuard() const { return m_identityContextGuard; }
  [[nodiscard]] bool _acceptsIdentityContextRequest(const AiChatIdentityContextRequest &request) const;
  void _changeIdentityContext(const AiChatAccount &account);
  // The workspace a context belongs to: the current organization workspace's id and name ("单位"
  // without one) for its context, the context and "个人" for a personal one, else the context and
  // the user's organization name.
  [[nodiscard]] AiChatWorkspaceMetadata _workspaceMetadataForContext(const QString &contextId) const;

  // ---- the sign-in prompt ----
  // The screen's way to show the sign-in dialog; the task ends when the dialog closes.
  void setLoginOpener(std::function<QCoro::Task<>()> opener) { m_loginOpener = std::move(opener); }
  // The conversations page's queue: a question asked while signed out waits there for the sign-in,
  // and its open requests open sessions (nullptr detaches).
  void attachPendingSend(AiChatPendingSendController *pendingSend);
  [[nodiscard]] bool _hasPendingLoginMessage() const;
  [[nodiscard]] bool _pendingLoginAuthenticationInProgress() const;
  [[nodiscard]] bool _pendingLoginNeedsAuthentication() const;
  [[nodiscard]] bool isOpeningLogin() const { return m_isOpeningLogin; }
  QCoro::Task<> _openLogin();
  void _handleComposerChanged(const QString &text);

  // ---- sending and turns ----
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

  // ---- sessions and branches ----
  [[nodiscard]] AiChatBranchState &branches() { return m_branches; }
  [[nodiscard]] const AiChatBranchState &branches() const { return m_branches; }
  void _startNewConversation();

  // ---- pending actions and capabilities ----
  QCoro::Task<> _hydratePendingChatActions();
  QCoro::Task<> _resolvePendingChatAction(AiChatPendingAction action, bool confirm);
  QCoro::Task<> _loadAiCapabilities();
  [[nodiscard]] bool _canUseAiCapability(const QString &capabilityId) const;
  void _selectComposerCapability(const QString &capabilityId);
  [[nodiscard]] std::optional<AiCapability> _selectedComposerCapability() const;

  // ---- attachments (tasks of the shared upload queue) ----
  [[nodiscard]] AiChatAttachmentState &attachments() { return m_attachments; }
  [[nodiscard]] const AiChatAttachmentState &attachments() const { return m_attachments; }

  // ---- inline edit of an earlier question ----
  void _editHistoricalUserMessage(const QString &messageId);
  void _setInlineEditingText(const QString &text);
  void _removeInlineEditingAttachment(qint64 fileId);
  [[nodiscard]] QList<AiChatMessageAttachment> _inlineEditingRetainedAttachments(const QString &messageId) const;
  [[nodiscard]] QList<std::shared_ptr<const files::UploadTask>> _inlineEditingAddedTasks() const;
  QCoro::Task<> _addInlineEditingAttachments(QString messageId, AiChatAttachmentPickSource source);
  void _removeInlineEditingTask(const QString &uploadRequestId);
  void _cancelInlineMessageEdit();
  QCoro::Task<> _submitInlineMessageEdit(QString messageId);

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

  // ---- voice ----
  [[nodiscard]] AiChatVoiceState &voice() { return m_voice; }
  [[nodiscard]] const AiChatVoiceState &voice() const { return m_voice; }

  // ---- the message list ----
  // The list's scroll offset (0 is the newest message); the jump-to-latest control shows beyond 96.
  void setConversationScrollOffset(double offset);
  [[nodiscard]] bool showScrollToLatest() const { return m_showScrollToLatest; }
  // The short header of a live answer's thinking, kept as summaries arrive.
  [[nodiscard]] QString thinkingHeader(const QString &messageId) const { return m_thinkingHeaders.value(messageId); }

  // ---- snapshot and lifecycle ----
  bool _persistLocalChatSnapshot();
  bool _restoreLocalChatSnapshot();
  // In the foreground (resumed, or shown while another program has the focus) a turn streams; in
  // the background its stream is left and resumed on return.
  void didChangeAppLifecycleState(AiChatLifecycleState state);
  void _prepareForForcedAppUpdate();
  // The application's closing-for-update flag (the activity registry's). While it is set nothing
  // of the chat is accepted and a running turn's stream is left for a resume; when the update is
  // called off, the turn goes on.
  void setClosingForUpdate(bool closing);
  [[nodiscard]] bool closingForUpdate() const { return m_closingForUpdate; }
  // Loads capabilities, sessions and pending actions of the account (the screen calls it when shown).
  QCoro::Task<> _bootstrapChat();
  // The same, then (under resumeLatest) the latest session, then a question queued for sign-in.
  QCoro::Task<> _bootstrapChatAndResumePendingMessage();
  void setEntrySessionPolicy(AiChatEntrySessionPolicy policy) { m_entryPolicy = policy; }
  [[nodiscard]] AiChatEntrySessionPolicy entrySessionPolicy() const { return m_entryPolicy; }

  // ---- the sidebar of the conversations page ----
  // Publishes the session list to the sidebar and answers its requests while attached (nullptr
  // detaches).
  void attachSidebarHistory(AiChatSidebarHistoryController *sidebar);
  void prepareSidebarHistory() override;
  void refreshSidebarHistory() override;
  void toggleSidebarArchived() override;
  QCoro::Task<std::optional<QString>> setSidebarSessionArchived(QString sessionId, bool archived) override;

  // Tests shorten the resume delays and the turn poll.
  void setResumeDelaysForTesting(std::chrono::milliseconds retry, std::chrono::milliseconds afterRefusal);
  void setTurnPollIntervalForTesting(std::chrono::milliseconds interval);

  // ---- a turn whose service went away ----
  // A running turn whose service has not been heard from (no stream data, no answer to a status
  // read) for kConnectionLostAfter stops waiting: its answer says "连接中断" and offers "重试",
  // which resumes the same turn. The turn stays recorded meanwhile.
  static constexpr std::chrono::milliseconds kConnectionLostAfter{std::chrono::seconds(30)};
  // The answer shown as interrupted; empty while none is.
  [[nodiscard]] const QString &connectionLostMessageId() const { return m_connectionLostMessageId; }
  void retryLostConnection();
  void setConnectionLostAfterForTesting(std::chrono::milliseconds limit) { m_connectionLostAfter = limit; }

  // ---- workflow cards ----
  [[nodiscard]] AiChatWorkflowState &workflows() { return m_workflows; }
  [[nodiscard]] const AiChatWorkflowState &workflows() const { return m_workflows; }
  [[nodiscard]] AiChatWorkflowActions &workflowActions() { return m_workflowActions; }
  [[nodiscard]] const AiChatWorkflowActions &workflowActions() const { return m_workflowActions; }

  // ---- state read by the screen ----
  [[nodiscard]] const QList<ChatMessage> &messages() const { return m_messages; }  // newest first
  [[nodiscard]] const ChatMessage *messageById(const QString &id) const;
  [[nodiscard]] const QString &activeSessionId() const { return m_activeSessionId; }
  [[nodiscard]] const QString &activeContextId() const { return m_activeContextId; }
  [[nodiscard]] bool sessionArchived() const { return m_sessionArchived; }
  [[nodiscard]] const QString &streamingMessageId() const { return m_streamingMessageId; }
  [[nodiscard]] bool isSending() const { return m_isSending; }
  [[nodiscard]] bool isStreaming() const { return m_isStreaming; }
  [[nodiscard]] bool hasAnswerText() const { return m_hasAnswerText; }
  [[nodiscard]] bool isResumingTurn() const { return m_isResumingTurn; }
  [[nodiscard]] bool isLoadingCloudSession() const { return m_isLoadingCloudSession; }
  [[nodiscard]] bool isSubmittingInlineEdit() const { return m_isSubmittingInlineEdit; }
  [[nodiscard]] std::optional<int> modelQueuePosition() const { return m_modelQueuePosition; }
  [[nodiscard]] const QString &streamStatus() const { return m_streamStatus; }
  [[nodiscard]] const QString &activeTurnId() const { return m_activeTurnId; }
  [[nodiscard]] const QString &activeTurnMessageId() const { return m_activeTurnMessageId; }
  [[nodiscard]] qint64 lastEventSeq() const { return m_lastEventSeq; }
  [[nodiscard]] const QList<AiChatPendingAction> &pendingChatActions() const { return m_pendingChatActions; }
  [[nodiscard]] const QSet<QString> &resolvingChatActionIds() const { return m_resolvingChatActionIds; }
  [[nodiscard]] const std::optional<QList<AiCapability>> &aiCapabilities() const { return m_aiCapabilities; }
  [[nodiscard]] const QString &selectedCapabilityId() const { return m_selectedCapabilityId; }
  [[nodiscard]] const QString &inlineEditingMessageId() const { return m_inlineEditingMessageId; }
  [[nodiscard]] const QString &inlineEditingText() const { return m_inlineEditingText; }
  [[nodiscard]] const QSet<qint64> &inlineEditingRetainedFileIds() const { return m_inlineEditingRetainedFileIds; }
  [[nodiscard]] const QSet<QString> &inlineEditingTaskIds() const { return m_inlineEditingTaskIds; }
  [[nodiscard]] const QSet<QString> &interruptedAnswerIds() const { return m_interruptedAnswerIds; }
  [[nodiscard]] quint64 lifecycleGeneration() const { return m_lifecycleGeneration; }
  [[nodiscard]] AiChatLifecycleState lifecycleState() const { return m_lifecycleState; }

  // Maintained by the knowledge-base answer actions.
  QSet<QString> candidateSavingIds;
  QSet<QString> candidateSavedIds;
  QSet<QString> correctionSubmittingIds;
  QSet<QString> correctionSubmittedIds;

 Q_SIGNALS:
  void changed();
  void sessionsChanged();
  // A short message for a snack bar (4 s).
  void snackBar(const QString &text);
  // A file saved where the user chose and not opened: the snack bar offers its folder.
  void savedFile(const QString &text, const QString &path);
  // A new question's answer stream could not be opened: the composer gives the user the text back.
  void turnFailedToStart(const QString &prompt);

 private:
  [[nodiscard]] ChatApi api();
  [[nodiscard]] bool hasToken() const;
  [[nodiscard]] ChatMessage *mutableMessage(const QString &id);
  [[nodiscard]] async::Guard identityGuard() const { return m_identity.guard(); }

  QCoro::Task<> _startTurnStream(Json body, bool isResume);
  void _handleStreamEvent(const AiChatStreamEvent &event);
  void _handleTypedPayload(const QString &type, const Json &payload);
  void _syncActiveTurnMetadata(const AiChatStreamEvent &event);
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
  QCoro::Task<> _sendPendingLoginMessage();
  void _followOpenRequest();
  void _adoptSessionId(const QString &sessionId);
  void _applySession(const Json &data);
  void _resetConversation();
  [[nodiscard]] QString snapshotKey() const;
  void notify() { Q_EMIT changed(); }

  AiChatAccount m_account;
  bool m_hasAccount = false;
  AiChatIdentityContextGuard m_identityContextGuard;
  store::SnapshotStore m_snapshots{QStringLiteral("ai_chat_snapshots")};
  net::RequestScope m_scope;

  QList<ChatMessage> m_messages;
  QString m_activeSessionId;
  QString m_activeContextId;
  bool m_sessionArchived = false;
  QString m_streamingMessageId;
  bool m_isSending = false;
  bool m_isStreaming = false;
  bool m_hasAnswerText = false;
  bool m_isResumingTurn = false;
  bool m_isLoadingCloudSession = false;
  bool m_isSubmittingInlineEdit = false;
  std::optional<int> m_modelQueuePosition;
  QString m_streamStatus = QStringLiteral("idle");
  QString m_activeTurnId;
  QString m_activeTurnMessageId;
  QString m_pendingPrompt;
  qint64 m_lastEventSeq = 0;
  QList<AiChatPendingAction> m_pendingChatActions;
  QSet<QString> m_resolvingChatActionIds;
  std::optional<QList<AiCapability>> m_aiCapabilities;
  QString m_selectedCapabilityId;
  QString m_inlineEditingMessageId;
  QString m_inlineEditingText;
  QSet<qint64> m_inlineEditingRetainedFileIds;
  QSet<QString> m_inlineEditingTaskIds;
  QSet<QString> m_interruptedAnswerIds;
  QPointer<AiChatSidebarHistoryController> m_sidebar;
  AiChatSidebarHistoryPhase m_sidebarPhase = AiChatSidebarHistoryPhase::idle;
  void publishSidebar();
  quint64 m_lifecycleGeneration = 0;
  AiChatLifecycleState m_lifecycleState = AiChatLifecycleState::resumed;
  bool m_closingForUpdate = false;
  bool m_disposed = false;

  struct PendingEdit {
    QString messageId;
    QList<qint64> retainedFileIds;
    QList<AiChatMessageAttachment> retainedAttachments;
    QList<std::shared_ptr<const files::UploadTask>> addedTasks;
  };
  std::optional<PendingEdit> m_pendingEdit;  // set while an inline edit's turn is being opened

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
  void _queueContentFragment(const QString &messageId, const QString &text);
  void _playContentStep();
  // Shows the rest of a message's queued text at once (all messages for an empty id).
  void _flushContentPlayback(const QString &messageId = {});

  bool m_showScrollToLatest = false;
  QHash<QString, QString> m_thinkingHeaders;

  friend class AiChatVoiceState;
  AiChatVoiceState m_voice{*this};

  friend class AiChatAttachmentState;
  AiChatAttachmentState m_attachments{*this};

  std::function<QCoro::Task<>()> m_loginOpener;
  QPointer<AiChatPendingSendController> m_pendingSend;
  int m_handledOpenRequest = 0;
  bool m_isOpeningLogin = false;
  bool m_sendingPendingLogin = false;
  AiChatEntrySessionPolicy m_entryPolicy = AiChatEntrySessionPolicy::keepLocal;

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

  friend class AiChatBranchState;
  AiChatBranchState m_branches{*this};
  friend class AiChatWorkflowState;
  friend class AiChatWorkflowActions;
  AiChatWorkflowState m_workflows{*this};
  AiChatWorkflowActions m_workflowActions{*this};

  // Last members: they die first, so no guard reports a half-destroyed state as current.
  async::Generation m_voiceCountdown;    // advanced when a recording countdown ends
  async::Generation m_streamGeneration;  // advanced whenever the open stream is left
  async::Generation m_identity;          // advanced at every identity change and on destruction
};

}  // namespace veltro::chat
