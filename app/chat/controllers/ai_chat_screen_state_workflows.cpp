// The workflow cards of the conversation engine: request scope, trusted server rows, status
// refreshes, one poll per active card with its re-subscription, card replacement and the refresh
// after the program returns to the foreground.
//
// Event-loop contract: every poll and refresh holds the identity guard; after an identity change,
// a conversation reset or the engine's destruction they resume, see it gone and touch nothing.

#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_workflow_watch.h"
#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "api/api_exception.h"

#include <QLoggingCategory>

namespace veltro::chat {

Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

QLoggingCategory &workflowLog() {
  static QLoggingCategory category("AiChat.workflows");
  return category;
}

bool isArtifactKind(AiChatWorkflowKind kind) {
  return kind == AiChatWorkflowKind::documentGeneration || kind == AiChatWorkflowKind::presentationGeneration;
}

bool isPolledStatus(AiChatWorkflowStatus status) {
  return status == AiChatWorkflowStatus::queued || status == AiChatWorkflowStatus::running;
}

bool isForegroundState(AiChatLifecycleState state) {
  return state == AiChatLifecycleState::resumed || state == AiChatLifecycleState::inactive;
}

bool isFinished(const AiChatWorkflow &w) {
  return w.isDeclinedProjectProposal() || w.status == AiChatWorkflowStatus::completed ||
         w.status == AiChatWorkflowStatus::failed || w.status == AiChatWorkflowStatus::cancelled;
}

}  // namespace

AiChatWorkflowRequestScope AiChatWorkflowState::_currentWorkflowRequestScope(
    const QString &chatSessionId, const std::optional<AiChatWorkflow> &workflow) const {
  const QString ctx = m_chat._currentIdentityContextId();
  QString session = chatSessionId.trimmed();
  if (session.isEmpty() && workflow) session = workflow->chatSessionId.trimmed();
  if (ctx.isEmpty()) throw api::ApiException(QStringLiteral("请先选择工作区"), 0);
  if (session.isEmpty()) throw api::ApiException(QStringLiteral("会话正在建立，请稍后重试"), 0);
  if (workflow && !workflow->taskId.trimmed().isEmpty() && !aiChatWorkflowMatchesRequestScope(*workflow, ctx, session)) {
    throw api::ApiException(QStringLiteral("该任务不属于当前对话，请重新打开会话"), 403);
  }
  return {ctx, session};
}

AiChatWorkflow AiChatWorkflowState::_workflowFromTrustedServer(
    const Json &row, const AiChatWorkflowRequestScope &scope, const QString &stableId,
    const std::optional<AiChatWorkflow> &localWorkflow) const {
  return aiChatWorkflowFromTrustedServer(row, scope, stableId, localWorkflow);
}

ChatApi AiChatWorkflowState::_workflowApiService() {
  if (!m_chat.hasToken()) throw api::AuthException(QStringLiteral("登录状态已失效"));
  return m_chat.api();
}

ArtifactWorkflowApiService &AiChatWorkflowState::_artifactWorkflowApiService() {
  if (!m_chat.hasToken()) throw api::AuthException(QStringLiteral("登录状态已失效"));
  const QString token = *m_chat.m_account.token;
  if (!m_artifactService || m_artifactServiceToken != token) {
    m_artifactService = std::make_unique<ArtifactWorkflowApiService>(
        api::ApiService(m_chat.m_account.token, api::ApiService::_normalizeBaseUrl()), m_chat.m_scope);
    m_artifactServiceToken = token;
  }
  return *m_artifactService;
}

QCoro::Task<AiChatWorkflow> AiChatWorkflowState::_refreshWorkflowStatus(AiChatWorkflow workflow, bool refresh) {
  const QString id = workflow.taskId.trimmed();
  if (id.isEmpty()) throw api::ApiException(QStringLiteral("任务尚未就绪，请稍后重试"), 0);
  const AiChatWorkflowRequestScope scope = _currentWorkflowRequestScope({}, workflow);
  if (isArtifactKind(workflow.kind)) {
    // A copy: the cached client may be replaced while this request waits.
    const ArtifactWorkflowApiService client = _artifactWorkflowApiService();
    const ArtifactWorkflow job = co_await client.getJob(scope.contextId, id);
    co_return aiChatWorkflowFromArtifactWorkflow(job.toJobView(), scope.chatSessionId, workflow.id,
                                                 workflow.workspaceName);
  }
  const QString key = QStringList{scope.contextId, scope.chatSessionId, id}.join(QStringLiteral("::"));
  std::shared_ptr<async::SharedTask<AiChatWorkflow>> shared = m_pendingStatusRefreshes.value(key);
  if (!shared) {
    ChatApi client = _workflowApiService();
    auto fetch = [](ChatApi client, AiChatWorkflowRequestScope scope, QString id, bool refresh,
                    std::function<AiChatWorkflow(const Json &)> trust) -> QCoro::Task<AiChatWorkflow> {
      const Json row = co_await client.getAiChatAttachmentWorkflowStatus(id, scope.chatSessionId, scope.contextId, refresh);
      co_return trust(row);
    };
    // The trusted-row check runs inside the shared request, so every waiter gets the same verdict.
    const async::Guard alive(&m_chat);
    auto trust = [this, alive, scope, workflow](const Json &row) {
      if (!alive) throw api::ApiException(QStringLiteral("任务尚未就绪，请稍后重试"), 0);
      return _workflowFromTrustedServer(row, scope, workflow.id, workflow);
    };
    shared = std::make_shared<async::SharedTask<AiChatWorkflow>>(fetch(client, scope, id, refresh, trust));
    m_pendingStatusRefreshes.insert(key, shared);
  }
  const async::Guard alive(&m_chat);
  try {
    AiChatWorkflow result = co_await shared->result();
    if (alive && m_pendingStatusRefreshes.value(key) == shared) m_pendingStatusRefreshes.remove(key);
    co_return result;
  } catch (...) {
    if (alive && m_pendingStatusRefreshes.value(key) == shared) m_pendingStatusRefreshes.remove(key);
    throw;
  }
}

bool AiChatWorkflowState::_workflowBelongsToVisibleSession(const AiChatWorkflow &workflow) const {
  const QString visible = m_chat.m_activeSessionId.trimmed();
  if (!visible.isEmpty()) return aiChatWorkflowBelongsToSession(visible, workflow.chatSessionId);
  return isAiChatWorkflowOnlySessionId(workflow.chatSessionId);
}

bool AiChatWorkflowState::_isWorkflowActive(const QString &id) const {
  if (m_chat.m_workflowActions.m_workflowActionsInFlight.contains(id)) return false;
  for (const ChatMessage &m : m_chat.m_messages) {
    for (const AiChatWorkflow &w : m.workflows) {
      if (w.id != id) continue;
      if (!aiChatWorkflowMatchesContext(m_chat.m_activeContextId, w) || !_workflowBelongsToVisibleSession(w)) continue;
      if (isFinished(w)) continue;
      if (isPolledStatus(w.status) || w.status == AiChatWorkflowStatus::waitingUser) return true;
    }
  }
  return false;
}

std::optional<AiChatWorkflow> AiChatWorkflowState::_findWorkflow(const QString &id) const {
  for (const ChatMessage &m : m_chat.m_messages) {
    for (const AiChatWorkflow &w : m.workflows) {
      if (w.id == id) return w;
    }
  }
  return std::nullopt;
}

void AiChatWorkflowState::_ensureWorkflowSubscriptions() {
  if (m_chat.m_disposed) return;
  QHash<QString, const AiChatWorkflow *> wanted;  // into m_messages; copied before any loop starts
  // A window in the background polls nothing; the resume refresh catches up.
  if (isForegroundState(m_chat.m_lifecycleState) && !m_chat.m_closingForUpdate) {
    for (const ChatMessage &m : std::as_const(m_chat.m_messages)) {
      for (const AiChatWorkflow &w : m.workflows) {
        if (wanted.contains(w.id) || w.id.trimmed().isEmpty()) continue;
        if (!aiChatWorkflowMatchesContext(m_chat.m_activeContextId, w) || !_workflowBelongsToVisibleSession(w))
          continue;
        if (isFinished(w) || w.taskId.trimmed().isEmpty() ||
            m_chat.m_workflowActions.m_workflowActionsInFlight.contains(w.id))
          continue;
        if (isPolledStatus(w.status)) wanted.insert(w.id, &w);
      }
    }
  }
  for (auto it = m_workflowSubscriptions.begin(); it != m_workflowSubscriptions.end();) {
    if (wanted.contains(it.key())) {
      ++it;
    } else {
      it.value()->next();
      it = m_workflowSubscriptions.erase(it);
    }
  }
  for (auto it = m_workflowRetryTimers.begin(); it != m_workflowRetryTimers.end();) {
    if (wanted.contains(it.key())) {
      ++it;
    } else {
      it.value()->next();
      m_workflowRetryAttempts.remove(it.key());
      it = m_workflowRetryTimers.erase(it);
    }
  }
  QList<AiChatWorkflow> toStart;  // copies, taken before any loop starts
  for (const AiChatWorkflow *wantedCard : std::as_const(wanted)) {
    if (!m_workflowSubscriptions.contains(wantedCard->id)) toStart << *wantedCard;
  }
  for (const AiChatWorkflow &card : std::as_const(toStart)) {
    auto life = std::make_shared<async::Generation>();
    m_workflowSubscriptions.insert(card.id, life);
    const QString subscriptionContext = card.contextId.trimmed();
    const async::Guard alive = m_chat.identityGuard() & life->guard();
    const QString id = card.id;
    auto listener = [this, alive, card, subscriptionContext](const AiChatWorkflow &emitted) {
      if (!alive || m_chat.m_disposed) return;
      if (subscriptionContext.isEmpty() || subscriptionContext != m_chat._currentIdentityContextId()) return;
      if (!_workflowBelongsToVisibleSession(card)) return;
      m_workflowRetryAttempts.remove(card.id);
      if (auto timer = m_workflowRetryTimers.take(card.id)) timer->next();
      AiChatWorkflow filled = emitted;
      if (filled.contextId.trimmed().isEmpty()) filled.contextId = subscriptionContext;
      if (filled.chatSessionId.trimmed().isEmpty()) filled.chatSessionId = card.chatSessionId;
      if (filled.workspaceId.trimmed().isEmpty()) filled.workspaceId = card.workspaceId;
      if (filled.workspaceName.trimmed().isEmpty()) filled.workspaceName = card.workspaceName;
      _updateWorkflow(filled);
    };
    auto refresh = [this, alive](AiChatWorkflow w, bool force) -> QCoro::Task<AiChatWorkflow> {
      if (!alive) throw api::ApiException(QStringLiteral("任务尚未就绪，请稍后重试"), 0);
      return _refreshWorkflowStatus(std::move(w), force);
    };
    auto run = [](AiChatScreenState *self, async::Guard alive, std::shared_ptr<async::Generation> life, QString id,
                  QCoro::Task<> watch) -> QCoro::Task<> {
      bool failed = false;
      try {
        co_await std::move(watch);
      } catch (...) {
        failed = true;
        qCDebug(workflowLog()) << "AiChat: workflow poll failed:" << async::exceptionMessage(std::current_exception());
      }
      if (!alive) co_return;
      Q_UNUSED(failed);
      // The loop ended (finished card, refusal) or broke: the card is polled again later if it is
      // still active.
      if (self->workflows().m_workflowSubscriptions.value(id) == life)
        self->workflows().m_workflowSubscriptions.remove(id);
      self->workflows()._scheduleWorkflowSubscriptionRetry(id);
    };
    async::Clock &clock = m_workflowClock != nullptr ? *m_workflowClock : async::Clock::system();
    async::runDetached(
        lcAiChat, run(&m_chat, alive, life, id, watchAiChatWorkflowWithRetry(refresh, card, clock, alive, listener)));
  }
}

void AiChatWorkflowState::_scheduleWorkflowSubscriptionRetry(const QString &id) {
  if (m_chat.m_disposed || !_isWorkflowActive(id)) return;
  if (auto old = m_workflowRetryTimers.take(id)) old->next();
  const int attempts = m_workflowRetryAttempts.value(id) + 1;
  m_workflowRetryAttempts.insert(id, attempts);
  auto timer = std::make_shared<async::Generation>();
  m_workflowRetryTimers.insert(id, timer);
  const async::Guard alive = m_chat.identityGuard() & timer->guard();
  async::Clock &clock = m_workflowClock != nullptr ? *m_workflowClock : async::Clock::system();
  auto wait = [](AiChatScreenState *self, async::Guard alive, async::Clock &clock, std::chrono::milliseconds delay,
                 QString id, std::shared_ptr<async::Generation> timer) -> QCoro::Task<> {
    co_await _waitForAiChatWorkflow(clock, delay);
    if (!alive) co_return;
    if (self->workflows().m_workflowRetryTimers.value(id) == timer) self->workflows().m_workflowRetryTimers.remove(id);
    if (self->workflows()._isWorkflowActive(id)) self->workflows()._ensureWorkflowSubscriptions();
  };
  async::runDetached(lcAiChat, wait(&m_chat, alive, clock, aiChatWorkflowRetryDelay(attempts), id, timer));
}

void AiChatWorkflowState::_updateWorkflow(const AiChatWorkflow &workflow, bool persistSnapshot) {
  if (m_chat.m_disposed || workflow.id.trimmed().isEmpty()) return;
  const QString ctx = m_chat._currentIdentityContextId();
  if (!workflow.contextId.trimmed().isEmpty() && workflow.contextId.trimmed() != ctx) return;
  bool changed = false;
  for (ChatMessage &m : m_chat.m_messages) {
    const qsizetype at = [&] {
      for (qsizetype i = 0; i < m.workflows.size(); ++i) {
        if (m.workflows.at(i).id == workflow.id) return i;
      }
      return qsizetype(-1);
    }();
    if (at < 0) continue;
    const AiChatWorkflow &existing = m.workflows.at(at);
    if (!aiChatWorkflowMatchesContext(ctx, existing) || !_workflowBelongsToVisibleSession(existing)) break;
    AiChatWorkflow merged = workflow;
    if (merged.contextId.trimmed().isEmpty()) merged.contextId = existing.contextId;
    if (merged.chatSessionId.trimmed().isEmpty()) merged.chatSessionId = existing.chatSessionId;
    if (merged.workspaceId.trimmed().isEmpty()) merged.workspaceId = existing.workspaceId;
    if (merged.workspaceName.trimmed().isEmpty()) merged.workspaceName = existing.workspaceName;
    if (!_workflowBelongsToVisibleSession(merged)) break;
    const QString newTask = merged.taskId.trimmed();
    const QString oldTask = existing.taskId.trimmed();
    if (!newTask.isEmpty() && !oldTask.isEmpty() && newTask != oldTask && !isAiChatWorkflowAttemptNewer(merged, existing)) break;
    if (newTask == oldTask && existing.status == AiChatWorkflowStatus::completed &&
        merged.status != AiChatWorkflowStatus::completed && !isAiChatWorkflowAttemptNewer(merged, existing)) {
      break;
    }
    QList<AiChatWorkflow> next = m.workflows;  // a new list: cards are never changed in place
    next[at] = merged;
    m.workflows = next;
    m.touch();
    changed = true;
    break;
  }
  if (!changed) return;
  m_chat.notify();
  if (workflow.isTerminal()) {
    if (auto sub = m_workflowSubscriptions.take(workflow.id)) sub->next();
    if (auto timer = m_workflowRetryTimers.take(workflow.id)) timer->next();
    m_workflowRetryAttempts.remove(workflow.id);
  } else if (!m_workflowSubscriptions.contains(workflow.id) || !isPolledStatus(workflow.status)) {
    // A card that is followed and still to be polled keeps its loop: nothing to start or stop.
    _ensureWorkflowSubscriptions();
  }
  if (persistSnapshot) _scheduleWorkflowSnapshot();
}

void AiChatWorkflowState::_scheduleWorkflowSnapshot() {
  if (m_chat.m_disposed || m_workflowSnapshotTimer.isActive()) return;
  if (!m_workflowSnapshotTimer.isSingleShot()) {
    m_workflowSnapshotTimer.setSingleShot(true);
    m_workflowSnapshotTimer.setInterval(std::chrono::milliseconds(500));
    QObject::connect(&m_workflowSnapshotTimer, &QTimer::timeout, &m_chat, [this] {
      if (!m_chat.m_disposed) m_chat._persistLocalChatSnapshot();
    });
  }
  m_workflowSnapshotTimer.start();
}

QCoro::Task<bool> AiChatWorkflowState::_persistWorkflowSnapshot() { co_return m_chat._persistLocalChatSnapshot(); }

void AiChatWorkflowState::_cancelWorkflowTracking() {
  for (const auto &sub : std::as_const(m_workflowSubscriptions)) sub->next();
  for (const auto &timer : std::as_const(m_workflowRetryTimers)) timer->next();
  m_workflowSubscriptions.clear();
  m_workflowRetryTimers.clear();
  m_workflowRetryAttempts.clear();
  m_pendingStatusRefreshes.clear();
}

void AiChatWorkflowState::_restartWorkflowSubscriptions(bool restart) {
  // Cancelling is synchronous here: a cancelled loop makes no further request and reports nothing.
  _cancelWorkflowTracking();
  if (!m_chat.m_disposed && restart) _ensureWorkflowSubscriptions();
}

QCoro::Task<> AiChatWorkflowState::_refreshWorkflowsAfterResume() {
  _restartWorkflowSubscriptions(false);
  if (m_chat.m_disposed) co_return;
  const async::Guard guard = m_chat.identityGuard();
  QList<AiChatWorkflow> cards;
  QSet<QString> seen;
  for (const ChatMessage &m : m_chat.m_messages) {
    for (const AiChatWorkflow &w : m.workflows) {
      if (seen.contains(w.id)) continue;
      if (!aiChatWorkflowMatchesContext(m_chat.m_activeContextId, w) || !_workflowBelongsToVisibleSession(w)) continue;
      if (w.taskId.trimmed().isEmpty()) continue;
      if (isPolledStatus(w.status) || w.status == AiChatWorkflowStatus::waitingUser ||
          w.status == AiChatWorkflowStatus::pollingFailed) {
        seen.insert(w.id);
        cards << w;
      }
    }
  }
  auto one = [](AiChatScreenState *self, async::Guard guard, AiChatWorkflow card) -> QCoro::Task<> {
    if (card.status == AiChatWorkflowStatus::pollingFailed) {
      AiChatWorkflow::Changes resuming;
      resuming.status = AiChatWorkflowStatus::queued;
      resuming.statusText = QStringLiteral("正在恢复进度");
      resuming.errorMessage = QString();
      card = card.copyWith(resuming);
      self->workflows()._updateWorkflow(card, false);
    }
    try {
      const AiChatWorkflow result = co_await self->workflows()._refreshWorkflowStatus(card);
      if (!guard) co_return;
      self->workflows()._updateWorkflow(result);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (!guard) co_return;
      AiChatWorkflow::Changes changes;
      if (isAiChatWorkflowUnreachable(error)) {
        changes.status = AiChatWorkflowStatus::pollingFailed;
        changes.statusText = QStringLiteral("进度更新已停止");
        changes.errorMessage = QStringLiteral("任务已不可访问，可重新开始");
      } else {
        changes.statusText = QStringLiteral("网络不稳定，正在重试");
        changes.errorMessage = QString();
      }
      self->workflows()._updateWorkflow(card.copyWith(changes));
    }
  };
  // All at once; each ends on its own, and the subscriptions follow the last one.
  auto pending = std::make_shared<int>(int(cards.size()));
  auto finishOne = [](AiChatScreenState *self, async::Guard guard, std::shared_ptr<int> pending,
                      QCoro::Task<> work) -> QCoro::Task<> {
    co_await std::move(work);
    if (--*pending == 0 && guard) self->workflows()._ensureWorkflowSubscriptions();
  };
  if (cards.isEmpty()) {
    _ensureWorkflowSubscriptions();
    co_return;
  }
  for (const AiChatWorkflow &card : std::as_const(cards)) {
    async::runDetached(lcAiChat, finishOne(&m_chat, guard, pending, one(&m_chat, guard, card)));
  }
}

}  // namespace veltro::chat
