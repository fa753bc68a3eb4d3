// Discovering a conversation's workflow cards on both workflow services, merging the local cards
// into a loaded session, and registering attachment cards with the service (with automatic
// retries after 4, 8 and 16 s on the injected clock).
//
// Event-loop contract: a discovery captures the identity request and the session on screen before
// it waits and applies its result in one change only while both still hold; a registration holds
// the identity guard, and its retry timers are cancelled by advancing their generation.

#include "chat/controllers/ai_chat_screen_state.h"

#include "chat/controllers/ai_chat_workflow_watch.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "files/providers/upload_provider.h"
#include "api/api_exception.h"

#include <QLoggingCategory>

namespace veltro::chat {

Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

constexpr int kMaxRegistrationAttempts = 4;
constexpr int kMaxDiscoveryFailures = 3;
constexpr int kArtifactPageSize = 100;
// A service that keeps answering full pages stops here (10000 jobs).
constexpr int kMaxArtifactPages = 100;

QString wireKind(AiChatWorkflowKind kind) {
  switch (kind) {
    case AiChatWorkflowKind::eiaReview: return QStringLiteral("eia_review");
    case AiChatWorkflowKind::spreadsheet: return QStringLiteral("spreadsheet");
    case AiChatWorkflowKind::documentGeneration: return QStringLiteral("document_generation");
    case AiChatWorkflowKind::presentationGeneration: return QStringLiteral("presentation_generation");
  }
  return {};
}

QString classificationOf(const AiChatWorkflow &card) {
  return card.files.isEmpty() ? QString() : card.files.first().classification.trimmed();
}

}  // namespace

QCoro::Task<QList<ArtifactWorkflow>> loadAllArtifactWorkflowsForSession(ArtifactWorkflowApiService service,
                                                                       QString chatSessionId, QString contextId) {
  QList<ArtifactWorkflow> jobs;
  QHash<QString, qsizetype> at;
  qint64 offset = 0;
  for (int page = 0; page < kMaxArtifactPages; ++page) {
    const ArtifactWorkflowPage result = co_await service.list(chatSessionId, contextId, kArtifactPageSize, offset);
    if (result.jobs.isEmpty()) break;
    for (const ArtifactWorkflow &job : result.jobs) {
      const auto found = at.constFind(job.jobId);
      if (found != at.constEnd()) {
        jobs[*found] = job;  // a later copy replaces the earlier one in its place
      } else {
        at.insert(job.jobId, jobs.size());
        jobs << job;
      }
    }
    offset += result.jobs.size();
    if (offset >= result.total || result.jobs.size() < kArtifactPageSize) break;
  }
  co_return jobs;
}

async::Clock &AiChatWorkflowState::workflowClock() const {
  return m_workflowClock != nullptr ? *m_workflowClock : async::Clock::system();
}

// ---- discovery ----

QCoro::Task<bool> AiChatWorkflowState::_hydrateServerWorkflows(AiChatIdentityContextRequest request) {
  if (!m_chat._acceptsIdentityContextRequest(request) || !m_chat.hasToken()) co_return false;
  const QString ctx = request.contextId.trimmed();
  const QString session = m_chat.m_activeSessionId.trimmed();
  const QString key = QStringLiteral("workflow:%1:%2").arg(ctx, session);
  if (m_hydrationKeys.contains(key)) co_return false;
  m_hydrationKeys.insert(key);
  const async::Guard alive(&m_chat);
  QList<Json> rows;
  std::exception_ptr failure;
  try {
    const ChatApi client = _workflowApiService();
    bool fallback = false;
    try {
      rows = co_await client.getAiChatAttachmentWorkflows(ctx);
    } catch (const api::ApiException &e) {
      // Some deployments list workflows only per conversation.
      if (session.isEmpty() || !ChatApi::shouldFallbackAiChatWorkflowDiscovery(e)) throw;
      fallback = true;
    }
    if (fallback) rows = co_await client.getAiChatAttachmentWorkflows(ctx, session);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return false;
  m_hydrationKeys.remove(key);
  const auto countFailure = [&] {
    if (!m_chat._acceptsIdentityContextRequest(request)) return;
    m_discoveryFailures.insert(ctx, std::min(kMaxDiscoveryFailures, m_discoveryFailures.value(ctx) + 1));
  };
  if (failure) {
    qCDebug(lcAiChat) << "AiChat: workflow discovery failed:" << async::exceptionMessage(failure);
    countFailure();
    co_return false;
  }
  if (!m_chat._acceptsIdentityContextRequest(request) || m_chat.m_activeSessionId.trimmed() != session) co_return false;
  QList<ChatMessage> next = m_chat.m_messages;  // applied in one change: a failing row leaves nothing half done
  bool changed = false;
  try {
    changed = applyAiChatServerWorkflowRows(next, rows, ctx, session, workflowClock().nowUtc());
  } catch (...) {
    qCDebug(lcAiChat) << "AiChat: workflow discovery failed:" << async::exceptionMessage(std::current_exception());
    countFailure();
    co_return false;
  }
  m_discoveryFailures.remove(ctx);
  if (changed) {
    m_chat.m_messages = next;
    m_chat.notify();
    _ensureWorkflowSubscriptions();
    m_chat._persistLocalChatSnapshot();
  }
  co_return true;
}

QCoro::Task<bool> AiChatWorkflowState::_hydrateArtifactWorkflows(AiChatIdentityContextRequest request) {
  if (!m_chat._acceptsIdentityContextRequest(request) || !m_chat.hasToken()) co_return false;
  const QString ctx = request.contextId.trimmed();
  const QString session = m_chat.m_activeSessionId.trimmed();
  const QString key = QStringLiteral("artifact:%1:%2").arg(ctx, session);
  if (m_hydrationKeys.contains(key)) co_return false;
  m_hydrationKeys.insert(key);
  const async::Guard alive(&m_chat);
  QList<ArtifactWorkflow> jobs;
  bool failed = false;
  try {
    jobs = co_await loadAllArtifactWorkflowsForSession(_artifactWorkflowApiService(), session, ctx);
  } catch (...) {
    qCDebug(lcAiChat) << "AiChat: artifact discovery failed:" << async::exceptionMessage(std::current_exception());
    failed = true;
  }
  if (!alive) co_return false;
  m_hydrationKeys.remove(key);
  if (failed || !m_chat._acceptsIdentityContextRequest(request) || m_chat.m_activeSessionId.trimmed() != session)
    co_return false;
  QList<ChatMessage> next = m_chat.m_messages;
  bool changed = false;
  try {
    changed = applyAiChatArtifactWorkflows(next, jobs, ctx, session, m_chat._workspaceMetadataForContext(ctx).name);
  } catch (...) {
    co_return false;
  }
  if (changed) {
    m_chat.m_messages = next;
    m_chat.notify();
    _ensureWorkflowSubscriptions();
    m_chat._persistLocalChatSnapshot();
  }
  co_return true;
}

void AiChatWorkflowState::_discoverConversationWorkflows() {
  if (m_chat.m_disposed || !m_chat.hasToken()) return;
  const AiChatIdentityContextRequest request = m_chat.m_identityContextGuard.currentRequest();
  auto run = [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); };
  async::runDetached(lcAiChat, run(_hydrateServerWorkflows(request)));
  async::runDetached(lcAiChat, run(_hydrateArtifactWorkflows(request)));
}

QCoro::Task<> AiChatWorkflowState::_retryServerWorkflowDiscoveryAfterResume() {
  const AiChatIdentityContextRequest request = m_chat.m_identityContextGuard.currentRequest();
  if (!m_chat._acceptsIdentityContextRequest(request) || !m_chat.hasToken()) co_return;
  const int failures = m_discoveryFailures.value(request.contextId.trimmed());
  // After three failures in a row only a session load tries again.
  if (failures < 1 || failures >= kMaxDiscoveryFailures) co_return;
  QCoro::Task<bool> server = _hydrateServerWorkflows(request);
  QCoro::Task<bool> artifacts = _hydrateArtifactWorkflows(request);
  co_await std::move(server);
  co_await std::move(artifacts);
}

void AiChatWorkflowState::_mergeLocalWorkflowsIntoCloudMessages(QList<ChatMessage> &cloudMessages,
                                                                const QString &sessionId) const {
  mergeLocalAiChatWorkflowsIntoCloudMessages(m_chat.m_messages, cloudMessages, sessionId);
}

// ---- registration ----

QString AiChatWorkflowState::_sourceMessageIdForWorkflow(const AiChatWorkflow &card) const {
  const QString task = card.taskId.trimmed();
  for (const ChatMessage &m : m_chat.m_messages) {
    for (const AiChatWorkflow &w : m.workflows) {
      if (w.id == card.id || (!task.isEmpty() && w.taskId.trimmed() == task)) return m.id;
    }
  }
  // Cards made at send time are named "<message>_<kind>_<file>_<position>".
  const QString marker = u'_' + aiChatWorkflowKindName(card.kind) + u'_';
  const qsizetype at = card.id.indexOf(marker);
  return at >= 1 ? card.id.left(at) : card.id;
}

QCoro::Task<AiChatWorkflow> AiChatWorkflowState::_ensureRemoteWorkflow(AiChatWorkflow card, QString chatSessionId,
                                                                       QString sourceMessageId) {
  if (!card.taskId.trimmed().isEmpty()) {
    (void)_currentWorkflowRequestScope({}, card);  // refuses a card of another conversation
    co_return card;
  }
  if (card.files.isEmpty() || card.files.first().fileId < 1) {
    throw api::ApiException(QStringLiteral("附件状态异常，请重新上传"), 0);
  }
  QString source = sourceMessageId.trimmed();
  if (source.isEmpty()) source = _sourceMessageIdForWorkflow(card);
  QString session = chatSessionId.trimmed();
  if (session.isEmpty()) session = card.chatSessionId.trimmed();
  if (session.isEmpty()) session = m_chat.m_activeSessionId.trimmed();
  const AiChatWorkflowRequestScope scope = _currentWorkflowRequestScope(session, std::nullopt);
  const QString key = QStringList{scope.contextId, scope.chatSessionId, source, card.id,
                                  QString::number(card.files.first().fileId), wireKind(card.kind)}
                          .join(u'|');
  std::shared_ptr<async::SharedTask<AiChatWorkflow>> shared = m_pendingRegistrations.value(key);
  if (!shared) {
    const ChatApi client = _workflowApiService();
    // The same card always sends the same request id, so the service can tell a repeated request.
    const QString requestId = uuid::uuidV5Url(QStringLiteral("veltro-workflow:") + card.id);
    auto registration = [](ChatApi client, AiChatWorkflowRequestScope scope, AiChatWorkflow card, QString requestId,
                           QString source) -> QCoro::Task<AiChatWorkflow> {
      const Json row = co_await client.recognizeAiChatAttachmentWorkflow(
          scope.chatSessionId, classificationOf(card), requestId, scope.contextId, card.files.first().fileId,
          card.recognitionPrompt, source);
      co_return aiChatWorkflowFromTrustedServer(row, scope, card.id, card);
    };
    shared = std::make_shared<async::SharedTask<AiChatWorkflow>>(registration(client, scope, card, requestId, source));
    m_pendingRegistrations.insert(key, shared);
  }
  const async::Guard alive(&m_chat);
  try {
    co_return co_await shared->result();
  } catch (...) {
    // A failed registration is asked again next time; a successful one stays shared.
    if (alive && m_pendingRegistrations.value(key) == shared) m_pendingRegistrations.remove(key);
    throw;
  }
}

QCoro::Task<> AiChatWorkflowState::_registerAttachmentWorkflows(QString sourceMessageId, QList<AiChatWorkflow> cards,
                                                                QString chatSessionId, bool ignoreRetryWindow) {
  const async::Guard guard = m_chat.identityGuard();
  for (const AiChatWorkflow &given : std::as_const(cards)) {
    if (!guard || m_chat.m_disposed) co_return;
    const AiChatWorkflow card = _findWorkflow(given.id).value_or(given);
    if (!aiChatWorkflowMatchesContext(m_chat._currentIdentityContextId(), card)) continue;
    QString session = chatSessionId.trimmed();
    if (session.isEmpty()) session = card.chatSessionId.trimmed();
    if (session.isEmpty()) session = m_chat.m_activeSessionId.trimmed();
    if (session.isEmpty() || !card.taskId.trimmed().isEmpty()) continue;
    if (m_registeringWorkflowIds.contains(card.id)) continue;
    if (card.registrationAttempts >= kMaxRegistrationAttempts) continue;
    if (!ignoreRetryWindow && card.nextRegistrationAttemptAt && *card.nextRegistrationAttemptAt > workflowClock().nowUtc()) {
      _scheduleWorkflowRegistrationRetry(sourceMessageId, card);
      continue;
    }
    m_registeringWorkflowIds.insert(card.id);
    const async::Guard alive(&m_chat);
    std::optional<AiChatWorkflow> registered;
    std::exception_ptr error;
    try {
      registered = co_await _ensureRemoteWorkflow(card, session, sourceMessageId);
    } catch (...) {
      error = std::current_exception();
    }
    if (alive) m_registeringWorkflowIds.remove(card.id);
    if (!guard || m_chat.m_disposed) co_return;  // the identity changed or the screen went away: nothing is written
    if (registered) {
      if (auto timer = m_registrationRetryTimers.take(card.id)) timer->next();
      _updateWorkflow(*registered);
      // A chart asked for at send time runs as soon as the card is registered.
      if (registered->kind == AiChatWorkflowKind::spreadsheet && registered->spreadsheetAction &&
          !registered->requirement.trimmed().isEmpty() &&
          !m_chat.m_workflowActions.m_workflowActionsInFlight.contains(registered->id)) {
        m_chat.m_workflowActions.m_workflowActionsInFlight.insert(registered->id);
        co_await m_chat.m_workflowActions._runSpreadsheetWorkflow(*registered, *registered->spreadsheetAction,
                                                                  registered->requirement.trimmed());
      }
      continue;
    }
    const AiChatWorkflow current = _findWorkflow(card.id).value_or(card);
    const int attempts = current.registrationAttempts + 1;
    AiChatWorkflow::Changes failed;
    failed.status = AiChatWorkflowStatus::registrationFailed;
    failed.errorMessage = _friendlyErrorMessageFromException(error);
    failed.registrationAttempts = attempts;
    if (attempts < kMaxRegistrationAttempts) {
      failed.statusText = QStringLiteral("连接中断，将自动重试");
      failed.nextRegistrationAttemptAt =
          workflowClock().nowUtc().addMSecs(aiChatWorkflowRetryDelay(attempts).count());
    } else {
      failed.statusText = QStringLiteral("任务尚未登记");
      failed.clearNextRegistrationAttemptAt = true;
    }
    const AiChatWorkflow updated = current.copyWith(failed);
    _updateWorkflow(updated);
    if (attempts < kMaxRegistrationAttempts) _scheduleWorkflowRegistrationRetry(sourceMessageId, updated);
  }
}

void AiChatWorkflowState::_scheduleWorkflowRegistrationRetry(const QString &sourceMessageId,
                                                             const AiChatWorkflow &card) {
  if (m_chat.m_disposed || !card.taskId.trimmed().isEmpty() || !card.nextRegistrationAttemptAt ||
      card.registrationAttempts >= kMaxRegistrationAttempts) {
    return;
  }
  if (auto old = m_registrationRetryTimers.take(card.id)) old->next();
  auto timer = std::make_shared<async::Generation>();
  m_registrationRetryTimers.insert(card.id, timer);
  const async::Guard alive = m_chat.identityGuard() & timer->guard();
  const qint64 wait = std::max<qint64>(0, workflowClock().nowUtc().msecsTo(*card.nextRegistrationAttemptAt));
  auto fire = [](AiChatScreenState *self, async::Guard alive, std::shared_ptr<async::Generation> timer,
                 std::chrono::milliseconds wait, QString id, QString source) -> QCoro::Task<> {
    co_await _waitForAiChatWorkflow(self->workflows().workflowClock(), wait);
    if (!alive || self->m_disposed) co_return;
    if (self->workflows().m_registrationRetryTimers.value(id) == timer)
      self->workflows().m_registrationRetryTimers.remove(id);
    const std::optional<AiChatWorkflow> card = self->workflows()._findWorkflow(id);
    if (!card || !card->taskId.trimmed().isEmpty()) co_return;
    co_await self->workflows()._registerAttachmentWorkflows(source, {*card}, {}, true);
  };
  async::runDetached(lcAiChat, fire(&m_chat, alive, timer, std::chrono::milliseconds(wait), card.id, sourceMessageId));
}

void AiChatWorkflowState::_cancelRegistrationTimers() {
  // Registrations under way finish (and leave their set) by themselves; shared results are kept
  // per context and session.
  for (const auto &timer : std::as_const(m_registrationRetryTimers)) timer->next();
  m_registrationRetryTimers.clear();
}

bool AiChatWorkflowState::_hasWorkflowCardForFiles(const QString &contextId, const QSet<qint64> &fileIds) const {
  if (fileIds.isEmpty()) return false;
  const QString ctx = contextId.trimmed();
  for (const ChatMessage &m : m_chat.m_messages) {
    for (const AiChatWorkflow &w : m.workflows) {
      if (w.contextId.trimmed() != ctx) continue;
      for (const AiChatWorkflowFile &f : w.files) {
        if (fileIds.contains(f.fileId)) return true;
      }
    }
  }
  return false;
}

bool AiChatWorkflowState::_sendCardOnlyWorkflows(const QString &prompt, const QString &capabilityId,
                                                 const QString &attachmentActionId,
                                                 const QList<std::shared_ptr<const files::UploadTask>> &uploads) {
  if (uploads.isEmpty() || m_chat.m_disposed) return false;
  const QString capability =
      capabilityId.trimmed().isEmpty() ? m_chat.m_actions.m_selectedCapabilityId : capabilityId.trimmed();
  const QString messageId = uuid::uuidV4();
  const QString ctx = m_chat.m_activeContextId;
  // Without a conversation on screen the cards get a session of their own.
  const QString session = m_chat.m_activeSessionId.trimmed().isEmpty() && !ctx.trimmed().isEmpty()
                              ? buildAiChatWorkflowOnlySessionId(ctx, messageId)
                              : m_chat.m_activeSessionId.trimmed();
  const QList<AiChatWorkflow> cards =
      _buildAttachmentWorkflows(session, ctx, messageId, prompt, attachmentActionId, capability, uploads);
  if (cards.isEmpty()) return false;
  QSet<qint64> covered;
  for (const AiChatWorkflow &card : cards) {
    for (const AiChatWorkflowFile &f : card.files) covered.insert(f.fileId);
  }
  for (const auto &task : uploads) {
    if (!task->fileId || !covered.contains(*task->fileId)) return false;  // a turn reads the others
  }
  if (_hasWorkflowCardForFiles(ctx, covered)) {
    Q_EMIT m_chat.snackBar(QStringLiteral("该附件已有处理卡片，请在卡片中继续"));
    return true;
  }
  ChatMessage user;
  user.id = messageId;
  user.isUser = true;
  user.timestamp = QDateTime::currentDateTimeUtc();
  user.branchId = m_chat.branches().m_activeBranchId;
  user.visibleText = prompt;
  user.attachments = m_chat.m_attachments._messageAttachmentsOf(uploads);
  user.workflows = cards;
  QSet<QString> batch;
  for (const auto &task : uploads) {
    m_chat.m_attachments.m_sentUploadTaskIds.insert(task->uploadRequestId);
    batch.insert(task->uploadRequestId);
  }
  for (const AiChatWorkflow &card : cards) m_cardOnlyAttachmentBatches.insert(card.id, batch);
  m_chat.m_messages.prepend(user);
  m_chat._persistLocalChatSnapshot();
  m_chat.notify();
  _ensureWorkflowSubscriptions();
  async::runDetached(lcAiChat, _registerAttachmentWorkflows(messageId, cards, session));
  return true;
}

QCoro::Task<> AiChatWorkflowState::_registerPendingAttachmentWorkflows() {
  if (m_chat.m_sessionArchived || m_chat.m_disposed) co_return;
  QList<std::pair<QString, QList<AiChatWorkflow>>> pending;
  for (const ChatMessage &m : std::as_const(m_chat.m_messages)) {
    if (!m.isUser) continue;
    QList<AiChatWorkflow> cards;
    for (const AiChatWorkflow &w : m.workflows) {
      if (w.taskId.trimmed().isEmpty()) cards << w;
    }
    if (!cards.isEmpty()) pending.append({m.id, cards});
  }
  const async::Guard guard = m_chat.identityGuard();
  for (const auto &[messageId, cards] : std::as_const(pending)) {
    if (!guard || m_chat.m_disposed) co_return;
    co_await _registerAttachmentWorkflows(messageId, cards);
  }
}

QCoro::Task<AiChatWorkflow> AiChatWorkflowState::_prepareWorkflowForStart(AiChatWorkflow card, bool forceNewAttempt) {
  if (card.taskId.trimmed().isEmpty()) co_return co_await _ensureRemoteWorkflow(card);
  if (!forceNewAttempt && card.status != AiChatWorkflowStatus::failed && card.status != AiChatWorkflowStatus::cancelled) {
    co_return card;
  }
  const AiChatWorkflowRequestScope scope = _currentWorkflowRequestScope({}, card);
  const int generation = card.retryGeneration + 1;
  // Each restart generation has its own request id; a repeated request of one generation is one
  // attempt on the service.
  const QString requestId =
      uuid::uuidV5Url(QStringLiteral("veltro-workflow-retry:%1:%2").arg(card.id).arg(generation));
  const ChatApi client = _workflowApiService();
  const async::Guard guard = m_chat.identityGuard();
  const Json row = co_await client.restartAiChatAttachmentWorkflow(card.taskId.trimmed(), scope.chatSessionId,
                                                                   classificationOf(card), requestId, scope.contextId,
                                                                   card.recognitionPrompt);
  AiChatWorkflow restarted = aiChatWorkflowFromTrustedServer(row, scope, card.id, card);
  restarted.retryGeneration = generation;
  const QString task = restarted.taskId.trimmed();
  if (task.isEmpty() || task == card.taskId.trimmed()) {
    throw api::ApiException(QStringLiteral("未能创建新的处理任务，请重试"), 409);
  }
  if (guard) _updateWorkflow(restarted);
  co_return restarted;
}

QList<AiChatWorkflow> AiChatWorkflowState::_buildAttachmentWorkflows(
    const QString &chatSessionId, const QString &contextId, const QString &messageId, const QString &prompt,
    const QString &attachmentActionId, const QString &capabilityId,
    const QList<std::shared_ptr<const files::UploadTask>> &uploadTasks) const {
  QList<AiChatWorkflow> out;
  const QString cap = capabilityId.trimmed();
  // Only the spreadsheet and chart tools turn uploads into cards at send time.
  if (cap.isEmpty() || cap == u"document_generation" || cap == u"presentation_generation" || cap == u"eia_review") {
    return out;
  }
  QList<AiChatWorkflowFile> files;
  for (const auto &task : uploadTasks) {
    if (!task->fileId || *task->fileId < 1) continue;
    if (!m_chat.m_attachments.m_uploadProvider || !m_chat.m_attachments.m_uploadProvider->isAvailableForAiChat(*task))
      continue;
    const std::optional<files::UploadTaskResult> result =
        m_chat.m_attachments.m_uploadProvider->resultForTask(task->uploadRequestId);
    QString name = aiChatDisplayFileName(task->file.name, QString());
    if (name.trimmed().isEmpty() && result) name = aiChatDisplayFileName(result->name.value_or(QString()), QString());
    files << AiChatWorkflowFile{*task->fileId, aiChatDisplayFileName(name),
                                result ? result->categoryPath.value_or(QString()).trimmed() : QString()};
  }
  const AiChatWorkspaceMetadata meta = m_chat._workspaceMetadataForContext(contextId);
  const bool createChart = attachmentActionId.trimmed() == u"createChart";
  for (AiChatWorkflow card : detectAiChatWorkflows(files, messageId, prompt)) {
    const QString wire =
        card.kind == AiChatWorkflowKind::spreadsheet ? QStringLiteral("spreadsheet") : QStringLiteral("eia_review");
    const bool matches = cap == wire || (card.kind == AiChatWorkflowKind::spreadsheet && cap == u"chart");
    if (!m_chat.m_actions._canUseAiCapability(wire) || !matches) continue;
    card.contextId = contextId;
    card.chatSessionId = chatSessionId;
    card.workspaceId = meta.id;
    card.workspaceName = meta.name;
    card.recognitionPrompt.clear();
    if (card.kind == AiChatWorkflowKind::spreadsheet && createChart) {
      card.spreadsheetAction = AiChatSpreadsheetAction::custom;
      card.requirement = prompt.trimmed();
    }
    out << card;
  }
  return out;
}

}  // namespace veltro::chat
