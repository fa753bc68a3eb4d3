#pragma once
// The chat's workflow cards, owned by the chat state. AiChatWorkflowState tracks them: one poll per
// active card and its re-subscription, discovery of a conversation's cards, registration of
// attachment cards, and their snapshot. AiChatWorkflowActions runs what a card's buttons ask:
// spreadsheet and artifact steps, result files, EIA reviews.

#include "chat/controllers/ai_chat_identity.h"
#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_workflow_tracking.h"
#include "chat/services/artifact_workflow_api_service.h"
#include "chat/services/chat_api.h"
#include "files/models/upload_models.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class ActivityRegistry;
}

namespace veltro::chat {

class AiChatScreenState;

class AiChatWorkflowState {
 public:
  explicit AiChatWorkflowState(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatWorkflowState(const AiChatWorkflowState &) = delete;
  AiChatWorkflowState &operator=(const AiChatWorkflowState &) = delete;

  // The clock of the card polls and their back-off (the system clock unless a test sets one).
  void setWorkflowClock(async::Clock &clock) { m_workflowClock = &clock; }
  [[nodiscard]] AiChatWorkflowRequestScope _currentWorkflowRequestScope(
      const QString &chatSessionId, const std::optional<AiChatWorkflow> &workflow) const;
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
  [[nodiscard]] QList<QString> workflowSubscriptionIds() const { return m_workflowSubscriptions.keys(); }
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

 private:
  friend class AiChatScreenState;
  friend class AiChatWorkflowActions;
  friend class AiChatTurnState;

  // The local workflow cards of a question's uploads (spreadsheet and chart tools only).
  [[nodiscard]] QList<AiChatWorkflow> _buildAttachmentWorkflows(
      const QString &chatSessionId, const QString &contextId, const QString &messageId, const QString &prompt,
      const QString &attachmentActionId, const QString &capabilityId,
      const QList<std::shared_ptr<const files::UploadTask>> &uploadTasks) const;

  AiChatScreenState &m_chat;
  // Workflow cards: one poll per active card and its re-subscription; each is cancelled by
  // advancing (or dropping) its generation.
  void _cancelWorkflowTracking();
  async::Clock *m_workflowClock = nullptr;
  QHash<QString, std::shared_ptr<async::Generation>> m_workflowSubscriptions;
  QHash<QString, std::shared_ptr<async::Generation>> m_workflowRetryTimers;
  QHash<QString, int> m_workflowRetryAttempts;
  QHash<QString, std::shared_ptr<async::SharedTask<AiChatWorkflow>>> m_pendingStatusRefreshes;
  std::unique_ptr<ArtifactWorkflowApiService> m_artifactService;
  QString m_artifactServiceToken;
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
};

class AiChatWorkflowActions {
 public:
  explicit AiChatWorkflowActions(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatWorkflowActions(const AiChatWorkflowActions &) = delete;
  AiChatWorkflowActions &operator=(const AiChatWorkflowActions &) = delete;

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
  [[nodiscard]] const QSet<QString> &workflowActionsInFlight() const { return m_workflowActionsInFlight; }
  // Result files, cloud saves and the result dialog (ai_chat_screen_state_workflow_files.cpp). The
  // desktop has no download store: a file goes where the user saves it, through the save dialog.
  // The save dialog: the chosen absolute path, or none when cancelled. Supplied by the screen.
  using SaveFileChooser = std::function<QCoro::Task<std::optional<QString>>(QString title, QString proposedName)>;
  void setSaveFileChooser(SaveFileChooser chooser) { m_saveFileChooser = std::move(chooser); }
  // Opening a saved file with its application and showing it in its folder (the system's by default).
  void setLocalFileHandlers(std::function<QCoro::Task<bool>(QString)> open,
                            std::function<QCoro::Task<bool>(QString)> reveal) {
    m_openLocalFile = std::move(open);
    m_revealLocalFile = std::move(reveal);
  }
  // The registry that counts result downloads as busy file operations (the application's by default).
  void setActivityRegistry(ActivityRegistry *registry) { m_activityRegistry = registry; }
  QCoro::Task<> _uploadGeneratedFileToCloud(QByteArray bytes, QString contextId, QString fileName, QString stableKey);
  QCoro::Task<> _saveWorkflowChart(AiChatWorkflow workflow, QByteArray pngBytes, QString fileName);
  QCoro::Task<> _openWorkflowArtifact(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _downloadWorkflowArtifact(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact,
                                          bool openAfterSave = false);
  QCoro::Task<> _saveWorkflowArtifactToCloud(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<ArtifactWorkflowDownload> _fetchArtifactWorkflowFile(AiChatWorkflow workflow,
                                                                   AiChatWorkflowArtifact artifact);
  QCoro::Task<> _downloadArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact,
                                              bool openAfterSave = false);
  QCoro::Task<> _openArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _saveArtifactWorkflowFile(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact);
  QCoro::Task<> _saveArtifactWorkflowFileToCloud(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact,
                                                 QString contextId);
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

 private:
  friend class AiChatScreenState;
  friend class AiChatWorkflowState;

  AiChatScreenState &m_chat;
  QSet<QString> m_workflowActionsInFlight;
  SpreadsheetRequirementAsker m_requirementAsker;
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
};

}  // namespace veltro::chat
