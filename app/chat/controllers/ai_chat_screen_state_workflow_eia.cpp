// EIA reviews from the chat: start with a credit, start with a review code, buy credits (the
// purchase page is the screen's), and cancel, after which the report goes back to the composer.
//
// Event-loop contract: start, code and cancel hold the card id in the set of actions in flight
// until they end, so a second tap does nothing and no poll races them; every step after an await
// checks the identity guard and drops its result once the identity changed or the engine is gone.

#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "files/providers/upload_provider.h"
#include "api/api_exception.h"

#include <QLoggingCategory>

namespace veltro::chat {

// Runs the EIA actions of a workflow card as coroutines that write their outcome back into the
// card. Both review starts first paint the card as queued, then send the request through one
// shared helper and replace the card with the server's row or with a state that fits the error.
// Cancelling sends its own request and hands the files to the upload provider once the row says
// cancelled. A purchase ends in an entitlement query that can put the card back to ready.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

// Rethrows the stored exception to learn its type, so the pointer must not be null. Trimming and
// upper-casing let " workflow_cancel_not_supported" match the upper-case literals below. An
// ApiException without a key and any other exception give an empty string, which matches none of
// them.
QString errorKeyOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.errorKey().value_or(QString()).trimmed().toUpper();
  } catch (...) {
    return {};
  }
}

// An exception that is not an ApiException gives nullopt, so a test such as apiCodeOf(error) ==
// 409 is false for it without a special case.
std::optional<qint64> apiCodeOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.errorCode();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// Common request of both starts. A blank code pays with credits; " A12 " is sent as "A12" with the
// mode "code". Errors are not caught here, since each caller turns them into a different card
// state.
QCoro::Task<AiChatWorkflow> AiChatWorkflowActions::_startEiaWorkflow(AiChatWorkflow workflow, QString reviewCode) {
  const AiChatWorkflow prepared = co_await m_chat.m_workflows._prepareWorkflowForStart(workflow);
  const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, prepared);
  const ChatApi client = m_chat.m_workflows._workflowApiService();
  const QString code = reviewCode.trimmed();
  // Only the first file's classification is sent. The check matters because first() must not be
  // called on an empty list.
  const QString classification = prepared.files.isEmpty() ? QString() : prepared.files.first().classification;
  const Json row = co_await client.startAiChatEiaWorkflow(
      prepared.taskId.trimmed(), scope.chatSessionId, classification, scope.contextId, prepared.recognitionPrompt, code,
      code.isEmpty() ? QStringLiteral("credits") : QStringLiteral("code"));
  // The request was built from the prepared copy, but the row is filed under the id the caller
  // passed in, which is the one the card and the in-flight set use.
  co_return aiChatWorkflowFromTrustedServer(row, scope, workflow.id, prepared);
}

QCoro::Task<AiChatWorkflow> AiChatWorkflowActions::_cancelEiaWorkflow(AiChatWorkflow workflow) {
  // The cancel request names the task by its id, so a card without one goes through
  // _ensureRemoteWorkflow first, and the id is then read from the returned copy.
  const AiChatWorkflow registered =
      workflow.taskId.trimmed().isEmpty() ? co_await m_chat.m_workflows._ensureRemoteWorkflow(workflow) : workflow;
  const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, registered);
  const ChatApi client = m_chat.m_workflows._workflowApiService();
  const Json row =
      co_await client.cancelAiChatAttachmentWorkflow(registered.taskId.trimmed(), scope.chatSessionId, scope.contextId);
  co_return aiChatWorkflowFromTrustedServer(row, scope, workflow.id, registered);
}

QCoro::Task<> AiChatWorkflowActions::_startEiaReview(AiChatWorkflow workflow) {
  if (m_workflowActionsInFlight.contains(workflow.id)) co_return;
  // Inserted before the first await, so there is no return to the event loop between the check and
  // the insert.
  m_workflowActionsInFlight.insert(workflow.id);
  const async::Guard guard = m_chat.identityGuard();
  AiChatWorkflow::Changes submitting;
  submitting.status = AiChatWorkflowStatus::queued;
  submitting.progress = 0;
  submitting.statusText = QStringLiteral("正在提交");
  submitting.errorMessage = QString();
  // The argument is a copy from the time of the tap, so the changes go onto the card as it stands
  // now; the copy serves only when the card is not found.
  m_chat.m_workflows._updateWorkflow(
      m_chat.m_workflows._findWorkflow(workflow.id).value_or(workflow).copyWith(submitting));
  m_chat.notify();
  std::exception_ptr error;
  try {
    const AiChatWorkflow started = co_await _startEiaWorkflow(workflow);
    if (guard && !m_chat.m_disposed) m_chat.m_workflows._updateWorkflow(started);
  } catch (...) {
    error = std::current_exception();
  }
  // The guard is tested first, so m_disposed is not read from m_chat once the guard has failed.
  if (!guard || m_chat.m_disposed) co_return;
  if (error) {
    // Read again because the card may have gained a task id while the start ran. That id decides
    // below: with one the submission failed, without one the task was not registered.
    const AiChatWorkflow current = m_chat.m_workflows._findWorkflow(workflow.id).value_or(workflow);
    AiChatWorkflow::Changes failed;
    // A missing confirmation of the material type is a question to the user and not a failed job,
    // so the card returns to ready.
    if (errorKeyOf(error) == u"EIA_ARCHIVE_CONFIRMATION_REQUIRED") {
      failed.status = AiChatWorkflowStatus::ready;
      failed.statusText = QStringLiteral("需要确认材料类型");
    } else if (!current.taskId.trimmed().isEmpty()) {
      failed.status = AiChatWorkflowStatus::failed;
      failed.statusText = QStringLiteral("提交失败");
    } else {
      failed.status = AiChatWorkflowStatus::registrationFailed;
      failed.statusText = QStringLiteral("任务尚未登记");
      // The count starts over and the next attempt time is cleared below, so the wait from earlier
      // attempts does not carry over.
      failed.registrationAttempts = 0;
    }
    failed.errorMessage = _friendlyErrorMessageFromException(error);
    failed.clearNextRegistrationAttemptAt = true;
    m_chat.m_workflows._updateWorkflow(current.copyWith(failed));
  }
  // Released before the subscriptions are renewed and the listeners told, so both find the card no
  // longer busy.
  m_workflowActionsInFlight.remove(workflow.id);
  m_chat.m_workflows._ensureWorkflowSubscriptions();
  m_chat.notify();
}

// The id is held while the dialog is open, so a second tap cannot open another. A dialog that
// throws counts as dismissed; then, as with a blank code, the card keeps its status and only the
// id is released.
QCoro::Task<> AiChatWorkflowActions::_showEiaReviewCodeDialog(AiChatWorkflow workflow) {
  if (m_workflowActionsInFlight.contains(workflow.id) || !m_reviewCodeAsker) co_return;
  m_workflowActionsInFlight.insert(workflow.id);
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  std::optional<QString> code;
  try {
    code = co_await m_reviewCodeAsker();
  } catch (...) {
    code.reset();
  }
  if (!guard || m_chat.m_disposed) co_return;
  if (!code || code->trimmed().isEmpty()) {
    m_workflowActionsInFlight.remove(workflow.id);
    m_chat.notify();
    co_return;
  }
  AiChatWorkflow::Changes verifying;
  verifying.status = AiChatWorkflowStatus::queued;
  verifying.progress = 0;
  verifying.statusText = QStringLiteral("正在验证");
  verifying.errorMessage = QString();
  m_chat.m_workflows._updateWorkflow(
      m_chat.m_workflows._findWorkflow(workflow.id).value_or(workflow).copyWith(verifying));
  std::exception_ptr error;
  try {
    const AiChatWorkflow started = co_await _startEiaWorkflow(workflow, code->trimmed());
    if (guard && !m_chat.m_disposed) m_chat.m_workflows._updateWorkflow(started);
  } catch (...) {
    error = std::current_exception();
  }
  if (!guard || m_chat.m_disposed) co_return;
  if (error) {
    // The card returns to the state that asks for a code, so another one can be entered, and
    // errorMessage carries the reason of this failure.
    AiChatWorkflow::Changes refused;
    refused.status = AiChatWorkflowStatus::reviewCodeRequired;
    refused.progress = 0;
    refused.statusText = QStringLiteral("审核码无效");
    refused.errorMessage = _friendlyErrorMessageFromException(error);
    m_chat.m_workflows._updateWorkflow(
        m_chat.m_workflows._findWorkflow(workflow.id).value_or(workflow).copyWith(refused));
  }
  m_workflowActionsInFlight.remove(workflow.id);
  m_chat.m_workflows._ensureWorkflowSubscriptions();
  m_chat.notify();
}

// A true from the opener only says that the purchase page reported a delivery. The balance is
// still read from the server before the card changes.
QCoro::Task<> AiChatWorkflowActions::_openEiaRecharge(AiChatWorkflow workflow) {
  if (!m_rechargeOpener) co_return;
  const async::Guard guard = m_chat.identityGuard();
  bool delivered = false;
  try {
    delivered = co_await m_rechargeOpener();
  } catch (...) {
    delivered = false;
  }
  if (!guard || m_chat.m_disposed || !delivered) co_return;  // closed without a purchase: nothing is asked
  try {
    const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
    const ChatApi client = m_chat.m_workflows._workflowApiService();
    const Json entitlement = co_await client.getAiChatEiaEntitlement(scope.chatSessionId, scope.contextId);
    if (!guard || m_chat.m_disposed) co_return;
    // Text that is no whole number counts as 0. With 0 the user gets the hint and the card stays
    // as it is; from 1 on it becomes ready.
    const qint64 credits =
        json::parseWholeNumber(json::toText(json::find(entitlement, "credits")).trimmed()).value_or(0);
    if (credits < 1) {
      Q_EMIT m_chat.snackBar(QStringLiteral("充值完成后即可开始审核"));
      co_return;
    }
    AiChatWorkflow::Changes ready;
    // The review is not started here; the user still has to start the ready card.
    ready.status = AiChatWorkflowStatus::ready;
    ready.statusText = QStringLiteral("额度已到账，可以开始");
    ready.errorMessage = QString();
    m_chat.m_workflows._updateWorkflow(
        m_chat.m_workflows._findWorkflow(workflow.id).value_or(workflow).copyWith(ready));
  } catch (...) {
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(QStringLiteral("暂时无法刷新额度，请稍后重试"));
  }
}

// Unlike the starts, this leaves the card's status alone until the server answers, because a
// cancel can be refused.
QCoro::Task<> AiChatWorkflowActions::_cancelEiaReview(AiChatWorkflow workflow) {
  if (m_workflowActionsInFlight.contains(workflow.id)) co_return;
  m_workflowActionsInFlight.insert(workflow.id);
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  std::exception_ptr error;
  std::optional<AiChatWorkflow> result;
  try {
    result = co_await _cancelEiaWorkflow(workflow);
  } catch (...) {
    // Kept for later, as co_await is not allowed inside a handler and the refused case below has
    // to await a refresh.
    error = std::current_exception();
  }
  if (!guard || m_chat.m_disposed) co_return;
  if (result) {
    m_chat.m_workflows._updateWorkflow(*result);
    // A row with another status only updates the card; its files stay out of the composer.
    if (result->status == AiChatWorkflowStatus::cancelled) {
      _restoreCancelledEiaAttachments(*result);
      Q_EMIT m_chat.snackBar(QStringLiteral("已取消审核，可继续用该附件提问"));
    }
  } else if (errorKeyOf(error) == u"WORKFLOW_CANCEL_NOT_SUPPORTED" || apiCodeOf(error) == 409) {
    Q_EMIT m_chat.snackBar(QStringLiteral("任务已经提交，当前无法撤回"));
    try {
      const AiChatWorkflow fresh = co_await m_chat.m_workflows._refreshWorkflowStatus(workflow);
      if (guard && !m_chat.m_disposed) m_chat.m_workflows._updateWorkflow(fresh);
    } catch (...) {
      // The card keeps what it showed; its poll catches up.
    }
    if (!guard || m_chat.m_disposed) co_return;
  } else {
    Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
  }
  m_workflowActionsInFlight.remove(workflow.id);
  m_chat.m_workflows._ensureWorkflowSubscriptions();
  m_chat.notify();
}

// Names the files to the upload provider by their ids, so no content is read or uploaded again.
void AiChatWorkflowActions::_restoreCancelledEiaAttachments(const AiChatWorkflow &workflow) {
  const QString ctx = m_chat._currentIdentityContextId();
  // The card must belong to the current identity context; otherwise its files would land in
  // another workspace's composer.
  if (ctx.isEmpty() || ctx != workflow.contextId.trimmed()) return;
  QList<files::FileListItem> items;
  for (const AiChatWorkflowFile &f : workflow.files) {
    // A file without a positive id or a name is skipped, and the remaining ones are still
    // restored.
    if (f.fileId < 1 || f.name.trimmed().isEmpty()) continue;
    files::FileListItem item;
    item.id = f.fileId;
    item.name = f.name.trimmed();
    item.isFolder = false;
    item.folder = f.classification.trimmed().isEmpty() ? QStringLiteral("对话文件") : f.classification.trimmed();
    item.archiveReady = true;
    items << item;
  }
  // Leaves before the bookkeeping below, so a card without usable files keeps its batch entry.
  if (items.isEmpty()) return;
  // The send's bookkeeping must not keep the restored attachments out of the composer.
  for (const QString &uploadId : m_chat.m_workflows.m_cardOnlyAttachmentBatches.take(workflow.id))
    m_chat.m_attachments.m_sentUploadTaskIds.remove(uploadId);
  if (!m_chat.m_attachments.m_uploadProvider) return;
  try {
    (void)m_chat.m_attachments.m_uploadProvider->attachCloudFiles(items, m_chat.m_activeSessionId.trimmed(), ctx);
  } catch (...) {
    // Only logged, because the cancel itself has already succeeded.
    qCDebug(lcAiChat) << "AiChat: cancelled review files not restored:"
                      << async::exceptionMessage(std::current_exception());
  }
}

}  // namespace veltro::chat
