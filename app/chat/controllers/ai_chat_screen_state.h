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

// Where the inline editor picks more files from.
enum class AiChatAttachmentPickSource { localImage, localFile, cloudDrive, environmentalArchive };

// The account the chat works for; the composition root hands it over whenever the account state
// changes.
struct AiChatAccount {
  std::optional<QString> token;  // none or empty when signed out
  QString contextId;             // the identity context, trimmed
  QString accountKey;            // stable key of the signed-in user (snapshots are kept per key and context)
  // The account state's status; none: authenticated with a token, unauthenticated without one.
  std::optional<account::AuthStatus> status;
  // The current organization workspace (its identity context, id and name) and the signed-in
  // user's organization name, which label the workspace of a context.
  QString workspaceContextId;
  QString workspaceId;
  QString workspaceName;
  QString organizationDisplayName;
  // Whether the signed-in user may attach files in the context (canUseAiChatAttachments).
  bool canUseAttachments = false;
  bool operator==(const AiChatAccount &) const = default;
  // Same token, context and user: a change of anything else is no identity change.
  [[nodiscard]] bool sameIdentity(const AiChatAccount &other) const {
    return token == other.token && contextId == other.contextId && accountKey == other.accountKey;
  }
  [[nodiscard]] account::AuthStatus effectiveStatus() const;
};

struct AiChatWorkspaceMetadata {
  QString id;
  QString name;
  bool operator==(const AiChatWorkspaceMetadata &) const = default;
};

// Which conversation the chat shows when it opens: the one of its local snapshot, or, under
// resumeLatest, the latest session of the list when the snapshot holds none.
enum class AiChatEntrySessionPolicy { keepLocal, resumeLatest };

struct AiChatIdentityContextRequest {
  QString contextId;
  quint64 generation = 0;
};

struct AiChatIdentityContextGuard {
  QString contextId;
  quint64 generation = 0;
  [[nodiscard]] AiChatIdentityContextRequest currentRequest() const { return {contextId, generation}; }
  [[nodiscard]] bool accepts(const AiChatIdentityContextRequest &request) const {
    return request.generation == generation;
  }
};

enum class AiChatLifecycleState { resumed, inactive, paused, hidden, detached };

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
  QCoro::Task<> _loadCloudSessions();
  QCoro::Task<> _openCloudSession(QString sessionId, QString branchId = {});
  void _startNewConversation();
  // The error text, or std::nullopt once the service confirmed.
  QCoro::Task<std::optional<QString>> _setSessionArchived(QString sessionId, bool archived);
  QCoro::Task<> _selectConversationBranch(QString branchId);
  QCoro::Task<> _deleteConversationBranch(QString branchId);
  [[nodiscard]] QString _activeConversationBranchLabel() const;

  // ---- pending actions and capabilities ----
  QCoro::Task<> _hydratePendingChatActions();
  QCoro::Task<> _resolvePendingChatAction(AiChatPendingAction action, bool confirm);
  QCoro::Task<> _loadAiCapabilities();
  [[nodiscard]] bool _canUseAiCapability(const QString &capabilityId) const;
  void _selectComposerCapability(const QString &capabilityId);
  [[nodiscard]] std::optional<AiCapability> _selectedComposerCapability() const;

  // ---- attachments (tasks of the shared upload queue) ----
  // The queue the chat's attachments live in (nullptr detaches); read from the shared state.
  void attachUploadProvider(files::UploadProvider *uploadProvider);
  [[nodiscard]] files::UploadProvider *uploadProvider() const;
  // The picker of a source: it queues the picked files (with the given names already counted for
  // the question) and answers the upload request ids it queued. Supplied by the screen.
  using AttachmentPicker = std::function<QCoro::Task<QStringList>(AiChatAttachmentPickSource, QStringList)>;
  void setAttachmentPicker(AttachmentPicker picker) { m_attachmentPicker = std::move(picker); }
  // Records an upload the chat queued for the next question (the composer's pickers call it), so
  // that it counts as the question's even without a session field.
  void _trackChatUploadTask(const QString &uploadRequestId);
  // The composer's attachments: the current context's tasks that belong to this session's next
  // question, in queue order, without those of an inline edit or already sent.
  [[nodiscard]] QList<std::shared_ptr<const files::UploadTask>> _composerUploadTasks() const;
  // Loads the upload history of a writable context into the queue (the chat starts, a context is
  // loaded, the program comes back to the foreground); failures only reach the log.
  QCoro::Task<> _refreshChatAttachmentHistory();
  // The pickers of the screen (nullptr: none). Without a cloud picker the cloud entries are not offered.
  void setFilePickers(std::shared_ptr<AiChatLocalFilePicker> local, std::shared_ptr<AiChatCloudFilePicker> cloud);
  [[nodiscard]] bool hasLocalFilePicker() const { return m_localPicker != nullptr; }
  [[nodiscard]] bool hasCloudFilePicker() const { return m_cloudPicker != nullptr; }
  [[nodiscard]] bool _canUseAttachments() const { return m_account.canUseAttachments; }
  // A pick of local files or stored files for the next question (or, with names given, for an inline
  // edit that holds those): the upload request ids it queued, none when cancelled or refused.
  QCoro::Task<QStringList> _pickChatFiles(AiChatFilePickerKind kind, std::optional<QStringList> existingFileNames = {});
  QCoro::Task<QStringList> _pickChatImages(std::optional<QStringList> existingFileNames = {}) {
    return _pickChatFiles(AiChatFilePickerKind::image, std::move(existingFileNames));
  }
  QCoro::Task<QStringList> _pickChatAttachments(std::optional<QStringList> existingFileNames = {}) {
    return _pickChatFiles(AiChatFilePickerKind::attachment, std::move(existingFileNames));
  }
  QCoro::Task<QStringList> _pickChatCloudFiles(std::optional<QStringList> existingFileNames = {},
                                               AiCloudFilePickerInitialSource initialSource = AiCloudFilePickerInitialSource::cloud);
  // The first ten stored files of a session without messages, back in the queue.
  QCoro::Task<> _restoreDraftSessionAttachments(QString sessionId, AiChatIdentityContextRequest request);
  // Archive search's own attachments: those added while it is selected leave the queue with it.
  [[nodiscard]] QSet<QString> _archiveManagerAttachmentTaskIds(const QString &contextId) const;
  void _beginArchiveManagerModeContext(const QString &contextId);
  void _clearArchiveManagerModeContext();
  [[nodiscard]] const QString &archiveManagerContextId() const { return m_archiveManagerContextId; }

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
  // This desktop program has no native voice service: it never gives the chat a bridge, so voice
  // mode never comes on there. With a bridge (the tests' fake) the voice conversation, speech and
  // press-to-talk run on the injected clock (ai_chat_screen_state_voice.cpp).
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
  [[nodiscard]] bool isPressToTalkCancelArmed() const { return m_isPressToTalkCancelArmed; }
  [[nodiscard]] std::optional<int> pressToTalkPointer() const { return m_pressToTalkPointer; }
  [[nodiscard]] const QString &currentSpeechRequestId() const { return m_currentSpeechRequestId; }
  [[nodiscard]] VoiceStateController &voiceController() { return m_voiceController; }
  [[nodiscard]] const VoiceStateController &voiceController() const { return m_voiceController; }
  QCoro::Task<> _toggleVoiceConversation();
  QCoro::Task<> _speakCanonicalText(QString text, QString requestId);
  [[nodiscard]] bool _voiceCanManualCancel() const;
  [[nodiscard]] QString _voiceStatusText() const;
  void _showVoiceBetaHint();
  [[nodiscard]] bool _isVoiceRevealPending(const QString &messageId) const { return m_voiceRevealPendingIds.contains(messageId); }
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
  [[nodiscard]] bool isVoiceRecordingAutoSubmitting() const { return m_isVoiceRecordingAutoSubmitting; }
  [[nodiscard]] int voiceRecordingSecondsLeft() const { return m_voiceRecordingSecondsLeft; }
  [[nodiscard]] const std::optional<AiChatIdentityContextRequest> &voiceIdentityRequest() const {
    return m_voiceIdentityRequest;
  }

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

  // ---- workflow cards (ai_chat_screen_state_workflows.cpp) ----
  // The clock of the card polls and their back-off (the system clock unless a test sets one).
  void setWorkflowClock(async::Clock &clock) { m_workflowClock = &clock; }
  [[nodiscard]] AiChatWorkflowRequestScope _currentWorkflowRequestScope(const QString &chatSessionId,
                                                                       const std::optional<AiChatWorkflow> &workflow) const;
  [[nodiscard]] AiChatWorkflow _workflowFromTrustedServer(const Json &row, const AiChatWorkflowRequestScope &scope,
                                                          const QString &stableId,
                                                          const std::optional<AiChatWorkflow> &localWorkflow) const;
  QCoro::Task<AiChatWorkflow> _refreshWorkflowStatus(AiChatWorkflow workflow, bool refresh = true);
  [[nodiscard]] ChatApi _workflowApiService();
  [[nodiscard]] ArtifactWorkflowApiService &_artifactWorkflowApiService();
  [[nodiscard]] bool _workflowBelongsToVisibleSession(const AiChatWorkflow &workflow) const;
  [[nodiscard]] bool _isWorkflowActive(const QString &id) const;
  void _ensureWorkflowSubscriptions();
  void _scheduleWorkflowSubscriptionRetry(const QString &id);
  void _updateWorkflow(const AiChatWorkflow &workflow, bool persistSnapshot = true);
  [[nodiscard]] std::optional<AiChatWorkflow> _findWorkflow(const QString &id) const;
  QCoro::Task<bool> _persistWorkflowSnapshot();
  void _restartWorkflowSubscriptions(bool restart = true);
  QCoro::Task<> _refreshWorkflowsAfterResume();
  // Card actions (ai_chat_screen_state_workflow_actions.cpp). Each ignores a second tap on the
  // same card while the first runs and reports its failure on the card or in a snack bar.
  // The requirement dialog: the trimmed text, or none when cancelled. Supplied by the screen.
  using SpreadsheetRequirementAsker =
      std::function<QCoro::Task<std::optional<QString>>(AiChatSpreadsheetAction, QString, QString)>;
  void setSpreadsheetRequirementAsker(SpreadsheetRequirementAsker asker) { m_requirementAsker = std::move(asker); }
  QCoro::Task<> _selectSpreadsheetAction(AiChatWorkflow card, AiChatSpreadsheetAction action);
  QCoro::Task<> _createSpreadsheetChart(AiChatWorkflow card);
  QCoro::Task<> _showSpreadsheetRequirementDialog(AiChatWorkflow card, AiChatSpreadsheetAction action);
  QCoro::Task<> _runSpreadsheetWorkflow(AiChatWorkflow card, AiChatSpreadsheetAction action, QString requirement);
  QCoro::Task<AiChatWorkflow> _startSpreadsheetWorkflow(AiChatWorkflow card, AiChatSpreadsheetAction action,
                                                        QString requirement);
  QCoro::Task<> _retrySpreadsheetWorkflow(AiChatWorkflow card);
  QCoro::Task<> _retryArtifactWorkflow(AiChatWorkflow workflow);
  QCoro::Task<> _cancelArtifactWorkflow(AiChatWorkflow workflow);
  QCoro::Task<> _confirmArtifactOutline(AiChatWorkflow workflow);
  [[nodiscard]] QList<QString> workflowSubscriptionIds() const { return m_workflowSubscriptions.keys(); }
  [[nodiscard]] const QSet<QString> &workflowActionsInFlight() const { return m_workflowActionsInFlight; }
  [[nodiscard]] int workflowRetryAttempts(const QString &id) const { return m_workflowRetryAttempts.value(id); }

  // Discovery of a conversation's cards and registration of attachment cards
  // (ai_chat_screen_state_workflow_hydration.cpp).
  QCoro::Task<bool> _hydrateServerWorkflows(AiChatIdentityContextRequest request);
  QCoro::Task<bool> _hydrateArtifactWorkflows(AiChatIdentityContextRequest request);
  QCoro::Task<> _retryServerWorkflowDiscoveryAfterResume();
  // The local messages' cards merged into the messages loaded from the service (oldest first).
  void _mergeLocalWorkflowsIntoCloudMessages(QList<ChatMessage> &cloudMessages, const QString &sessionId) const;
  // Both discoveries of the current context and session, together, without waiting.
  void _discoverConversationWorkflows();
  QCoro::Task<> _registerAttachmentWorkflows(QString sourceMessageId, QList<AiChatWorkflow> cards,
                                             QString chatSessionId = {}, bool ignoreRetryWindow = false);
  QCoro::Task<> _registerPendingAttachmentWorkflows();
  QCoro::Task<AiChatWorkflow> _ensureRemoteWorkflow(AiChatWorkflow card, QString chatSessionId = {},
                                                    QString sourceMessageId = {});
  [[nodiscard]] QString _sourceMessageIdForWorkflow(const AiChatWorkflow &card) const;
  void _scheduleWorkflowRegistrationRetry(const QString &sourceMessageId, const AiChatWorkflow &card);
  QCoro::Task<AiChatWorkflow> _prepareWorkflowForStart(AiChatWorkflow card, bool forceNewAttempt = false);
  [[nodiscard]] int discoveryFailures(const QString &contextId) const { return m_discoveryFailures.value(contextId); }
  [[nodiscard]] const QSet<QString> &hydrationKeys() const { return m_hydrationKeys; }
  [[nodiscard]] const QSet<QString> &registeringWorkflowIds() const { return m_registeringWorkflowIds; }
  [[nodiscard]] QList<QString> registrationRetryTimerIds() const { return m_registrationRetryTimers.keys(); }
  // A question whose attachments are all covered by workflow cards adds the question with its cards
  // and registers them, without a turn; true when the send was taken (or refused) here.
  bool _sendCardOnlyWorkflows(const QString &prompt, const QString &capabilityId, const QString &attachmentActionId,
                              const QList<std::shared_ptr<const files::UploadTask>> &uploads);
  [[nodiscard]] bool _hasWorkflowCardForFiles(const QString &contextId, const QSet<qint64> &fileIds) const;
  [[nodiscard]] QSet<QString> cardOnlyAttachmentBatch(const QString &workflowId) const {
    return m_cardOnlyAttachmentBatches.value(workflowId);
  }

  // Result files, cloud saves and the result dialog (ai_chat_screen_state_workflow_files.cpp). The
  // desktop has no download store: a file goes where the user saves it, through the save dialog.
  // The save dialog: the chosen absolute path, or none when cancelled. Supplied by the screen.
  using SaveFileChooser = std::function<QCoro::Task<std::optional<QString>>(QString title, QString proposedName)>;
  void setSaveFileChooser(SaveFileChooser chooser) { m_saveFileChooser = std::move(chooser); }
  // Opening a saved file with its application and showing it in its folder (the system's by default).
  void setLocalFileHandlers(std::function<QCoro::Task<bool>(QString)> open, std::function<QCoro::Task<bool>(QString)> reveal) {
    m_openLocalFile = std::move(open);
    m_revealLocalFile = std::move(reveal);
  }
  // The registry that counts result downloads as busy file operations (the application's by default).
  void setActivityRegistry(ActivityRegistry *registry) { m_activityRegistry = registry; }
  QCoro::Task<> _uploadGeneratedFileToCloud(QByteArray bytes, QString contextId, QString fileName, QString stableKey);
  QCoro::Task<> _saveWorkflowChart(AiChatWorkflow workflow, QByteArray pngBytes, QString fileName);
  QCoro::Task<> _openWorkflowArtifact(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _downloadWorkflowArtifact(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact, bool openAfterSave = false);
  QCoro::Task<> _saveWorkflowArtifactToCloud(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<ArtifactWorkflowDownload> _fetchArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _downloadArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact,
                                              bool openAfterSave = false);
  QCoro::Task<> _openArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _saveArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _saveArtifactWorkflowFileToCloud(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact, QString contextId);
  void _showWorkflowUnavailableMessage();
  // What the result dialog's buttons do for a workflow's family.
  struct WorkflowResultActions {
    std::function<void()> onRetry;
    std::function<void(const AiChatWorkflowArtifact &)> onOpenArtifact;
    std::function<void(const AiChatWorkflowArtifact &)> onDownloadArtifact;
    std::function<QCoro::Task<>(AiChatWorkflowArtifact)> onSaveArtifact;
    std::function<QCoro::Task<>(QByteArray png, QString fileName)> onSaveChart;
  };
  [[nodiscard]] WorkflowResultActions _workflowResultActions(const AiChatWorkflow &workflow);
  // Shows the result dialog for a workflow; the task ends when it closes. Supplied by the screen.
  using ResultDialogOpener = std::function<QCoro::Task<>(AiChatWorkflow, WorkflowResultActions)>;
  void setResultDialogOpener(ResultDialogOpener opener) { m_resultDialogOpener = std::move(opener); }
  // Opens the EIA review page on its projects tab, with a vetted result link (empty for none) and
  // a title; the task ends when the page closes. Supplied by the screen.
  using EiaReviewPageOpener = std::function<QCoro::Task<>(QString resultLink, QString title)>;
  void setEiaReviewPageOpener(EiaReviewPageOpener opener) { m_eiaReviewPageOpener = std::move(opener); }
  QCoro::Task<> _openWorkflowResult(AiChatWorkflow workflow);

  // EIA reviews from the chat (ai_chat_screen_state_workflow_eia.cpp).
  // The review code dialog: the trimmed code, or none when cancelled. Supplied by the screen.
  using ReviewCodeAsker = std::function<QCoro::Task<std::optional<QString>>()>;
  void setReviewCodeAsker(ReviewCodeAsker asker) { m_reviewCodeAsker = std::move(asker); }
  // The credit purchase page: true when a purchase was delivered. Supplied by the screen.
  using RechargeOpener = std::function<QCoro::Task<bool>()>;
  void setRechargeOpener(RechargeOpener opener) { m_rechargeOpener = std::move(opener); }
  QCoro::Task<AiChatWorkflow> _startEiaWorkflow(AiChatWorkflow workflow, QString reviewCode = {});
  QCoro::Task<AiChatWorkflow> _cancelEiaWorkflow(AiChatWorkflow workflow);
  QCoro::Task<> _startEiaReview(AiChatWorkflow workflow);
  QCoro::Task<> _showEiaReviewCodeDialog(AiChatWorkflow workflow);
  QCoro::Task<> _openEiaRecharge(AiChatWorkflow workflow);
  QCoro::Task<> _cancelEiaReview(AiChatWorkflow workflow);
  void _restoreCancelledEiaAttachments(const AiChatWorkflow &workflow);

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
  [[nodiscard]] const Json &conversationBranches() const { return m_conversationBranches; }
  [[nodiscard]] const QString &activeBranchId() const { return m_activeBranchId; }
  [[nodiscard]] const QList<AiChatPendingAction> &pendingChatActions() const { return m_pendingChatActions; }
  [[nodiscard]] const QSet<QString> &resolvingChatActionIds() const { return m_resolvingChatActionIds; }
  [[nodiscard]] const std::optional<QList<AiCapability>> &aiCapabilities() const { return m_aiCapabilities; }
  [[nodiscard]] const QString &selectedCapabilityId() const { return m_selectedCapabilityId; }
  [[nodiscard]] const QString &inlineEditingMessageId() const { return m_inlineEditingMessageId; }
  [[nodiscard]] const QString &inlineEditingText() const { return m_inlineEditingText; }
  [[nodiscard]] const QSet<qint64> &inlineEditingRetainedFileIds() const { return m_inlineEditingRetainedFileIds; }
  [[nodiscard]] const QSet<QString> &inlineEditingTaskIds() const { return m_inlineEditingTaskIds; }
  [[nodiscard]] const QSet<QString> &interruptedAnswerIds() const { return m_interruptedAnswerIds; }
  [[nodiscard]] const QList<AiChatSidebarSession> &cloudSessions() const { return m_cloudSessions; }
  [[nodiscard]] bool showsArchivedSessions() const { return m_showsArchivedSessions; }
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
  // The attachment records of sent upload tasks, and the turn body's "attachments".
  [[nodiscard]] QList<AiChatMessageAttachment> _messageAttachmentsOf(
      const QList<std::shared_ptr<const files::UploadTask>> &tasks) const;
  [[nodiscard]] Json _attachmentsJsonOf(const QList<std::shared_ptr<const files::UploadTask>> &tasks) const;
  void _removeUploadTasks(const QSet<QString> &uploadRequestIds);
  // The local workflow cards of a question's uploads (spreadsheet and chart tools only).
  [[nodiscard]] QList<AiChatWorkflow> _buildAttachmentWorkflows(
      const QString &chatSessionId, const QString &contextId, const QString &messageId, const QString &prompt,
      const QString &attachmentActionId, const QString &capabilityId,
      const QList<std::shared_ptr<const files::UploadTask>> &uploadTasks) const;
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
  Json m_conversationBranches = Json::array();
  QString m_activeBranchId;
  QList<AiChatPendingAction> m_pendingChatActions;
  QSet<QString> m_resolvingChatActionIds;
  QSet<QString> m_archivingSessionIds;
  std::optional<QList<AiCapability>> m_aiCapabilities;
  QString m_selectedCapabilityId;
  QString m_inlineEditingMessageId;
  QString m_inlineEditingText;
  QSet<qint64> m_inlineEditingRetainedFileIds;
  QSet<QString> m_inlineEditingTaskIds;
  QSet<QString> m_interruptedAnswerIds;
  QList<AiChatSidebarSession> m_cloudSessions;
  bool m_showsArchivedSessions = false;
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
  QString m_archiveManagerContextId;
  QSet<QString> m_archiveManagerBaselineTaskIds;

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
  void _startVoiceRecordingCountdown(int pointer);
  QCoro::Task<> _runVoiceRecordingCountdown(int pointer, async::Guard guard);
  QCoro::Task<bool> _ensureVoiceConnectedForPressToTalk(std::shared_ptr<VoiceBridge> bridge,
                                                         AiChatIdentityContextRequest request, int pointer);
  void _stopVoiceServiceForUpdate();
  void _disposeVoiceBridge();
  void _endPressToTalk();

  QPointer<files::UploadProvider> m_uploadProvider;
  AttachmentPicker m_attachmentPicker;
  std::shared_ptr<AiChatLocalFilePicker> m_localPicker;
  std::shared_ptr<AiChatCloudFilePicker> m_cloudPicker;
  [[nodiscard]] QStringList _turnAttachmentNames() const;
  QString _ensurePickSessionId();
  QCoro::Task<QStringList> _pickForSource(AiChatAttachmentPickSource source, QStringList existing);
  bool m_isPickingInlineAttachments = false;
  QSet<QString> m_chatUploadTaskIds;  // queued by the chat for a question
  QSet<QString> m_sentUploadTaskIds;  // already attached to a sent question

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

  // Workflow cards: one poll per active card and its re-subscription; each is cancelled by
  // advancing (or dropping) its generation.
  void _cancelWorkflowTracking();
  async::Clock *m_workflowClock = nullptr;
  QHash<QString, std::shared_ptr<async::Generation>> m_workflowSubscriptions;
  QHash<QString, std::shared_ptr<async::Generation>> m_workflowRetryTimers;
  QHash<QString, int> m_workflowRetryAttempts;
  QSet<QString> m_workflowActionsInFlight;
  QHash<QString, std::shared_ptr<async::SharedTask<AiChatWorkflow>>> m_pendingStatusRefreshes;
  std::unique_ptr<ArtifactWorkflowApiService> m_artifactService;
  QString m_artifactServiceToken;
  SpreadsheetRequirementAsker m_requirementAsker;
  // Registration and discovery.
  QSet<QString> m_registeringWorkflowIds;
  QHash<QString, std::shared_ptr<async::Generation>> m_registrationRetryTimers;
  QHash<QString, std::shared_ptr<async::SharedTask<AiChatWorkflow>>> m_pendingRegistrations;
  QHash<QString, int> m_discoveryFailures;
  QSet<QString> m_hydrationKeys;
  void _cancelRegistrationTimers();
  // Card updates are written to the snapshot together, at most twice a second: each write replaces
  // the file and waits for the disk, and 60 polled cards would otherwise write 15 times a second.
  QTimer m_workflowSnapshotTimer;
  void _scheduleWorkflowSnapshot();
  [[nodiscard]] async::Clock &workflowClock() const;
  // Upload request ids sent with a card-only question, by card: a cancelled review's files go back
  // to the composer and must not be removed with that batch.
  QHash<QString, QSet<QString>> m_cardOnlyAttachmentBatches;
  // Result files and EIA reviews.
  SaveFileChooser m_saveFileChooser;
  std::function<QCoro::Task<bool>(QString)> m_openLocalFile;
  std::function<QCoro::Task<bool>(QString)> m_revealLocalFile;
  ActivityRegistry *m_activityRegistry = nullptr;
  ResultDialogOpener m_resultDialogOpener;
  EiaReviewPageOpener m_eiaReviewPageOpener;
  ReviewCodeAsker m_reviewCodeAsker;
  RechargeOpener m_rechargeOpener;
  // Saves downloaded bytes where the user chooses; false when the dialog was cancelled.
  QCoro::Task<bool> _saveBytesWithDialog(QByteArray bytes, QString title, QString proposedName, bool openAfterSave,
                                         QString openedText, QString savedText);
  enum class ArtifactChange { retry, cancel, confirm };
  QCoro::Task<> _changeArtifactWorkflow(AiChatWorkflow workflow, ArtifactChange change);

  // Last members: they die first, so no guard reports a half-destroyed state as current.
  async::Generation m_voiceCountdown;    // advanced when a recording countdown ends
  async::Generation m_streamGeneration;  // advanced whenever the open stream is left
  async::Generation m_identity;          // advanced at every identity change and on destruction
};

}  // namespace veltro::chat
