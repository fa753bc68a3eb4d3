// What the user does with a workflow card: spreadsheet actions and their retries, and the retry,
// cancel and outline confirmation of document and presentation jobs.
//
// Event-loop contract: the card id stays in the set of actions in flight until the action ends, so
// a second tap does nothing and no poll races the start; every step after an await checks the
// identity guard and drops the result when the identity changed or the engine is gone.

#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_workflow_watch.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_results.h"
#include "api/api_exception.h"

namespace veltro::chat {

namespace {

// Carries out taps on workflow cards and writes the outcome back through m_workflows. Spreadsheet
// entry points insert the card id into m_workflowActionsInFlight and hand over to
// _runSpreadsheetWorkflow, which removes it at the end; a caller that hands over must not remove
// it too. That method shows the card as queued, saves a snapshot, lets _startSpreadsheetWorkflow
// prepare and start the task, and turns an exception into a failed, unregistered or still
// confirming card. Document and presentation jobs go through _changeArtifactWorkflow, which
// rebuilds the card from the job the service returns.
const QString kAnalyzeRequirement = QStringLiteral("分析表格的数据质量、变化趋势和异常，并给出清晰结论。");
const QString kChartRequirement = QStringLiteral("根据表格内容选择合适的数据生成图表，并说明主要发现。");

QString hintOf(AiChatSpreadsheetAction action) {
  switch (action) {
    case AiChatSpreadsheetAction::analyze: return QStringLiteral("例如：比较各季度变化并标记异常");
    case AiChatSpreadsheetAction::fill: return QStringLiteral("例如：根据原始数据填写汇总表");
    case AiChatSpreadsheetAction::custom: break;
  }
  return QStringLiteral("说明需要完成的工作和期望结果");
}

// True only for a completed card without a usable result. A failed or cancelled card gives false
// here and is recognised by its status in _retrySpreadsheetWorkflow.
bool needsNewAttempt(const AiChatWorkflow &card) {
  return card.status == AiChatWorkflowStatus::completed && !aiChatWorkflowHasUsableResult(card);
}

}  // namespace

bool isAiChatSpreadsheetStartOutcomeUnknown(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    // The key is compared after trimming and upper-casing, so " start_outcome_unknown " matches
    // too. Without a matching key, a 503 whose message contains the same word is accepted.
    if (e.errorKey().value_or(QString()).trimmed().toUpper() == u"START_OUTCOME_UNKNOWN") return true;
    return e.errorCode() == 503 && e.message().toUpper().contains(u"START_OUTCOME_UNKNOWN");
  } catch (const net::HttpError &e) {
    // After a timeout or socket failure the request may already have arrived, so the outcome is
    // open. Other HTTP failures count as a definite refusal.
    return e.kind() == net::HttpFailure::Timeout || e.kind() == net::HttpFailure::Socket;
  } catch (...) {
    return false;
  }
}

QCoro::Task<> AiChatWorkflowActions::_selectSpreadsheetAction(AiChatWorkflow card, AiChatSpreadsheetAction action) {
  // Analysis has a fixed requirement and starts directly; the other actions first need text from
  // the user. The dialog method does its own in-flight check and insert, so the id must not be
  // inserted before this call.
  if (action != AiChatSpreadsheetAction::analyze) {
    co_await _showSpreadsheetRequirementDialog(std::move(card), action);
    co_return;
  }
  // No wait lies between the test and the insert, so two taps on the event loop cannot both pass.
  if (m_workflowActionsInFlight.contains(card.id)) co_return;
  m_workflowActionsInFlight.insert(card.id);
  co_await _runSpreadsheetWorkflow(std::move(card), action, kAnalyzeRequirement);
}

QCoro::Task<> AiChatWorkflowActions::_createSpreadsheetChart(AiChatWorkflow card) {
  if (m_workflowActionsInFlight.contains(card.id)) co_return;
  m_workflowActionsInFlight.insert(card.id);
  // A chart is a custom action with a preset requirement, so a later retry repeats it from the
  // card's stored action and text.
  co_await _runSpreadsheetWorkflow(std::move(card), AiChatSpreadsheetAction::custom, kChartRequirement);
}

QCoro::Task<> AiChatWorkflowActions::_showSpreadsheetRequirementDialog(AiChatWorkflow card,
                                                                       AiChatSpreadsheetAction action) {
  // The missing asker is tested before the id is inserted, so a card is not left blocked when no
  // dialog can be shown.
  if (m_workflowActionsInFlight.contains(card.id) || !m_requirementAsker) co_return;
  m_workflowActionsInFlight.insert(card.id);
  m_chat.notify();
  QString initial = card.requirement.trimmed();
  // The earlier requirement is offered only for the same action. A card that last ran fill and is
  // now opened for custom starts empty, while a card without any action yet offers its recognition
  // prompt.
  if (card.spreadsheetAction != action || initial.isEmpty()) {
    initial = card.spreadsheetAction ? QString() : card.recognitionPrompt.trimmed();
  }
  const async::Guard guard = m_chat.identityGuard();
  std::optional<QString> text;
  try {
    text = co_await m_requirementAsker(action, initial, hintOf(action));
  } catch (...) {
    // A dialog that fails is treated like one that was dismissed.
    text.reset();
  }
  if (!guard) co_return;
  if (text && !text->trimmed().isEmpty()) {
    // The id stays in the set across this call, which releases it when the run ends.
    co_await _runSpreadsheetWorkflow(std::move(card), action, text->trimmed());
    co_return;
  }
  // Dismissed or blank input starts nothing, so the card is released here and can be tapped again.
  m_workflowActionsInFlight.remove(card.id);
  m_chat.notify();
}

QCoro::Task<AiChatWorkflow> AiChatWorkflowActions::_startSpreadsheetWorkflow(AiChatWorkflow card,
                                                                             AiChatSpreadsheetAction action,
                                                                             QString requirement) {
  // Registers a card without a task, and makes a new attempt of a failed or empty one.
  const async::Guard guard = m_chat.identityGuard();
  const AiChatWorkflow ready = co_await m_chat.m_workflows._prepareWorkflowForStart(card, needsNewAttempt(card));
  // A card has to be returned, so an identity change is reported by throwing.
  // _runSpreadsheetWorkflow then finds its own guard ended and leaves without showing this
  // message.
  if (!guard) throw api::ApiException(QStringLiteral("任务尚未就绪，请稍后重试"), 0);
  AiChatWorkflow::Changes queued;
  queued.status = AiChatWorkflowStatus::queued;
  queued.progress = 0;
  queued.statusText = QStringLiteral("任务已提交");
  queued.spreadsheetAction = action;
  queued.requirement = requirement;
  queued.errorMessage = QString();
  const AiChatWorkflow prepared = ready.copyWith(queued);
  // Stored before the start call, because preparation may have given the card a task id. If the
  // start then fails, the caller looks the card up again and needs that id to choose between
  // confirming and failing.
  m_chat.m_workflows._updateWorkflow(prepared);
  // Built from the prepared card, and used both for the request and for reading its answer, so the
  // two refer to the same session and context.
  const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, prepared);
  const ChatApi client = m_chat.m_workflows._workflowApiService();
  const Json row = co_await client.startAiChatSpreadsheetWorkflow(prepared.taskId.trimmed(), scope.chatSessionId,
                                                                  scope.contextId, aiChatSpreadsheetActionName(action),
                                                                  requirement.trimmed());
  co_return m_chat.m_workflows._workflowFromTrustedServer(row, scope, card.id, prepared);
}

QCoro::Task<> AiChatWorkflowActions::_runSpreadsheetWorkflow(AiChatWorkflow card, AiChatSpreadsheetAction action,
                                                             QString requirement) {
  const async::Guard guard = m_chat.identityGuard();
  const bool needNew = needsNewAttempt(card);
  // Keeps the original status on purpose: _startSpreadsheetWorkflow derives the need for a new
  // attempt from it. Passing the submitted card, already queued, would make a completed but empty
  // card look as if it needed none.
  AiChatWorkflow chosen = card;
  chosen.spreadsheetAction = action;
  chosen.requirement = requirement;
  AiChatWorkflow::Changes submittedChanges;
  submittedChanges.status = AiChatWorkflowStatus::queued;
  submittedChanges.progress = 0;
  submittedChanges.statusText = QStringLiteral("任务已提交");
  submittedChanges.errorMessage = QString();
  const AiChatWorkflow submitted = chosen.copyWith(submittedChanges);
  m_chat.m_workflows._updateWorkflow(submitted, false);
  // The queued card, with its action and requirement, is saved before the service is contacted.
  co_await m_chat.m_workflows._persistWorkflowSnapshot();
  if (!guard) co_return;
  std::exception_ptr error;
  try {
    // A card from another identity context is not started; the run goes on to release its id.
    if (card.contextId.trimmed() == m_chat._currentIdentityContextId()) {
      const AiChatWorkflow result = co_await _startSpreadsheetWorkflow(chosen, action, requirement);
      if (!guard) co_return;
      // A new attempt must bring a new task. For a completed but empty card with task "t1", an
      // answer of "t1" or no id is rejected, while "t2" is accepted.
      if (needNew && (result.taskId.trimmed().isEmpty() || result.taskId.trimmed() == card.taskId.trimmed())) {
        throw api::ApiException(QStringLiteral("未能创建新的处理任务，请重试"), 409);
      }
      m_chat.m_workflows._updateWorkflow(result);
    }
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch handler, and the confirmation
    // below has to wait for the service.
    error = std::current_exception();
  }
  if (!guard) co_return;
  if (error) {
    // Read again from the store, as the copy passed in may lack the task id gained during
    // preparation. The submitted card stands in if the card is no longer found.
    const AiChatWorkflow current = m_chat.m_workflows._findWorkflow(card.id).value_or(submitted);
    // Without a task id there is nothing to ask the service about, so an unknown outcome is then
    // handled as a plain failure.
    if (isAiChatSpreadsheetStartOutcomeUnknown(error) && !current.taskId.trimmed().isEmpty()) {
      // The start may have reached the service: ask it instead of calling the job failed.
      AiChatWorkflow::Changes confirming;
      confirming.status = AiChatWorkflowStatus::queued;
      confirming.statusText = QStringLiteral("正在确认任务");
      confirming.errorMessage = QString();
      confirming.spreadsheetAction = action;
      confirming.requirement = requirement;
      const AiChatWorkflow pending = current.copyWith(confirming);
      m_chat.m_workflows._updateWorkflow(pending);
      try {
        const AiChatWorkflow confirmed = co_await m_chat.m_workflows._refreshWorkflowStatus(pending);
        if (guard) m_chat.m_workflows._updateWorkflow(confirmed);
      } catch (...) {
        // The card stays "正在确认任务" and its poll follows it.
      }
    } else {
      AiChatWorkflow::Changes failed;
      // The task id decides what a retry will do: with one the card is failed and its action is
      // run again, without one it is registrationFailed and is registered first.
      if (!current.taskId.trimmed().isEmpty()) {
        failed.status = AiChatWorkflowStatus::failed;
        failed.statusText = QStringLiteral("任务未完成");
      } else {
        failed.status = AiChatWorkflowStatus::registrationFailed;
        failed.statusText = QStringLiteral("任务尚未登记");
        failed.registrationAttempts = 0;
      }
      failed.errorMessage = _friendlyErrorMessageFromException(error);
      failed.clearNextRegistrationAttemptAt = true;
      // Action and requirement are written back because the looked-up card may not hold this run's
      // choice, and a retry reads both from the card.
      failed.spreadsheetAction = action;
      failed.requirement = requirement;
      m_chat.m_workflows._updateWorkflow(current.copyWith(failed));
    }
  }
  if (!guard) co_return;
  // Released before the subscriptions are brought up to date, so the card no longer counts as
  // having an action under way at that point.
  m_workflowActionsInFlight.remove(card.id);
  m_chat.m_workflows._ensureWorkflowSubscriptions();
  m_chat.notify();
}

QCoro::Task<> AiChatWorkflowActions::_retrySpreadsheetWorkflow(AiChatWorkflow card) {
  if (card.kind != AiChatWorkflowKind::spreadsheet || m_workflowActionsInFlight.contains(card.id)) co_return;
  m_workflowActionsInFlight.insert(card.id);
  const async::Guard guard = m_chat.identityGuard();
  // The status picks the recovery: register again, read the progress again, or run the stored
  // action again. A card that fits none of these is released unchanged.
  if (card.status == AiChatWorkflowStatus::registrationFailed) {
    AiChatWorkflow::Changes connecting;
    connecting.status = AiChatWorkflowStatus::queued;
    connecting.statusText = QStringLiteral("正在连接");
    connecting.errorMessage = QString();
    connecting.clearNextRegistrationAttemptAt = true;
    const AiChatWorkflow pending = card.copyWith(connecting);
    m_chat.m_workflows._updateWorkflow(pending);
    std::optional<AiChatWorkflow> registered;
    std::exception_ptr error;
    try {
      // Runs on the pending card, while the source message is looked up from the card as it was
      // passed in.
      registered = co_await m_chat.m_workflows._ensureRemoteWorkflow(
          pending, card.chatSessionId, m_chat.m_workflows._sourceMessageIdForWorkflow(card));
    } catch (...) {
      error = std::current_exception();
    }
    if (!guard) co_return;
    if (registered) {
      m_chat.m_workflows._updateWorkflow(*registered);
      // Registration was only the missing first step: if an action and requirement were already
      // chosen, the run continues without another tap. The id goes along with it, hence the return
      // that skips the release below.
      if (registered->status == AiChatWorkflowStatus::ready && registered->spreadsheetAction &&
          !registered->requirement.trimmed().isEmpty()) {
        co_await _runSpreadsheetWorkflow(*registered, *registered->spreadsheetAction, registered->requirement.trimmed());
        co_return;
      }
    } else {
      // A manual retry gets no automatic one after it.
      AiChatWorkflow::Changes failed;
      failed.status = AiChatWorkflowStatus::registrationFailed;
      failed.statusText = QStringLiteral("连接失败");
      failed.errorMessage = _friendlyErrorMessageFromException(error);
      // Counted from the card as it was tapped, so a card with 2 attempts comes back with 3.
      failed.registrationAttempts = card.registrationAttempts + 1;
      m_chat.m_workflows._updateWorkflow(pending.copyWith(failed));
    }
  } else if (card.status == AiChatWorkflowStatus::pollingFailed) {
    AiChatWorkflow::Changes resuming;
    resuming.status = AiChatWorkflowStatus::queued;
    resuming.statusText = QStringLiteral("正在恢复进度");
    resuming.errorMessage = QString();
    m_chat.m_workflows._updateWorkflow(card.copyWith(resuming));
    try {
      // Only progress is fetched, so no second task is started for a job that may still be
      // running.
      const AiChatWorkflow fresh = co_await m_chat.m_workflows._refreshWorkflowStatus(card);
      if (!guard) co_return;
      m_chat.m_workflows._updateWorkflow(fresh);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (!guard) co_return;
      AiChatWorkflow::Changes stopped;
      stopped.status = AiChatWorkflowStatus::pollingFailed;
      stopped.statusText = QStringLiteral("进度恢复失败");
      stopped.errorMessage = _friendlyErrorMessageFromException(error);
      // Built from the original card, so the text shown while resuming does not remain.
      m_chat.m_workflows._updateWorkflow(card.copyWith(stopped));
    }
  } else if ((card.status == AiChatWorkflowStatus::failed || card.status == AiChatWorkflowStatus::cancelled ||
              needsNewAttempt(card)) &&
             card.spreadsheetAction && !card.requirement.trimmed().isEmpty()) {
    // Reached by failed, cancelled or completed but empty cards that still hold an action and a
    // requirement. The run releases the id itself.
    co_await _runSpreadsheetWorkflow(card, *card.spreadsheetAction, card.requirement);
    co_return;
  }
  if (!guard) co_return;
  m_workflowActionsInFlight.remove(card.id);
  m_chat.m_workflows._ensureWorkflowSubscriptions();
  m_chat.notify();
}

QCoro::Task<> AiChatWorkflowActions::_retryArtifactWorkflow(AiChatWorkflow workflow) {
  return _changeArtifactWorkflow(std::move(workflow), ArtifactChange::retry);
}
QCoro::Task<> AiChatWorkflowActions::_cancelArtifactWorkflow(AiChatWorkflow workflow) {
  return _changeArtifactWorkflow(std::move(workflow), ArtifactChange::cancel);
}
QCoro::Task<> AiChatWorkflowActions::_confirmArtifactOutline(AiChatWorkflow workflow) {
  return _changeArtifactWorkflow(std::move(workflow), ArtifactChange::confirm);
}

// Shared path for retry, cancel and outline confirmation. The card is not changed in advance: it
// keeps its current state until the service has answered.
QCoro::Task<> AiChatWorkflowActions::_changeArtifactWorkflow(AiChatWorkflow workflow, ArtifactChange change) {
  if (m_workflowActionsInFlight.contains(workflow.id)) co_return;
  m_workflowActionsInFlight.insert(workflow.id);
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  try {
    const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
    const QString jobId = workflow.taskId.trimmed();
    const QString version = QString::number(workflow.artifactVersion);
    const ArtifactWorkflowApiService client = m_chat.m_workflows._artifactWorkflowApiService();
    ArtifactWorkflow job;
    if (change == ArtifactChange::confirm) {
      const QString token = workflow.confirmationToken.trimmed();
      // Confirmation is bound to the token issued with the outline. An empty one is refused before
      // any request, and the throw brings the text to the user through the catch below.
      if (token.isEmpty()) throw ArtifactWorkflowApiException(QStringLiteral("大纲已失效，请重新创建"), 409, QString());
      job = co_await client.confirmPresentation(token, scope.contextId, jobId);
    } else {
      // Retry and cancel state which version they change, so a card whose version is still below 1
      // is refused locally. Confirmation relies on its token and skips this test.
      if (workflow.artifactVersion < 1) {
        throw ArtifactWorkflowApiException(QStringLiteral("任务状态尚未同步，请刷新后重试"), 409,
                                           QStringLiteral("MUTATION_VERSION_REQUIRED"));
      }
      // The same version gives the same request id, so a repeated tap after a network failure is
      // one change on the service.
      const QString requestId = (change == ArtifactChange::retry ? QStringLiteral("artifact:retry:")
                                                                 : QStringLiteral("artifact:cancel:")) +
                                jobId + QStringLiteral(":v") + version;
      // For job "j1" at version 3 the request id is "artifact:retry:j1:v3" or
      // "artifact:cancel:j1:v3". The version is also sent as its own argument.
      job = change == ArtifactChange::retry
                ? co_await client.retry(requestId, scope.contextId, workflow.artifactVersion, jobId)
                : co_await client.cancel(requestId, scope.contextId, workflow.artifactVersion, jobId);
    }
    if (guard) {
      // The job supplies the new state, while the chat session, card id and workspace name are
      // taken from the existing card, so the update replaces that card.
      m_chat.m_workflows._updateWorkflow(aiChatWorkflowFromArtifactWorkflow(job.toJobView(), workflow.chatSessionId,
                                                                            workflow.id, workflow.workspaceName));
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // A failure leaves the stored card as it was and shows only a notice, so the same action can
    // be tried again once the id is released.
    if (guard) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
  }
  if (!guard) co_return;
  m_workflowActionsInFlight.remove(workflow.id);
  m_chat.m_workflows._ensureWorkflowSubscriptions();
  m_chat.notify();
}

}  // namespace veltro::chat
