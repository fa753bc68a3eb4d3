// The chat's sessions and branches: the session list, opening and archiving a session, and the
// branches of the open one.

#include "chat/controllers/ai_chat_screen_state.h"

#include "api/api_exception.h"
#include "chat/controllers/ai_chat_reply_reading.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "files/providers/upload_provider.h"
#include "foundation/async/guarded.h"

#include <QLoggingCategory>

namespace veltro::chat {

// Keeps the session list, the open session and its branch in step with the service. Each action
// here takes an identity guard, awaits the API and drops the answer if the guard no longer holds.
// Selecting or deleting a branch ends in _openCloudSession, which loads the conversation anew
// instead of patching the messages. Opening a session then starts detached work for workflows,
// pending actions and draft files.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

QCoro::Task<> AiChatBranchState::_loadCloudSessions() {
  if (!m_chat.hasToken() || m_chat.m_activeContextId.isEmpty()) {
    m_chat.m_sidebarPhase = AiChatSidebarHistoryPhase::unauthenticated;
    m_chat.publishSidebar();
    co_return;
  }
  const async::Guard guard = m_chat.identityGuard();
  // Remembers which list was asked for. If the user switches between archived and current sessions
  // during the await, the late reply belongs to the other list and is dropped.
  const bool archived = m_showsArchivedSessions;
  // The loading phase is shown only when there are no rows yet, so a refresh leaves the present
  // list visible.
  if (m_cloudSessions.isEmpty()) {
    m_chat.m_sidebarPhase = AiChatSidebarHistoryPhase::loading;
    m_chat.publishSidebar();
  }
  try {
    const Json data = co_await m_chat.api().listAiChatSessions(m_chat.m_activeContextId, archived);
    if (!guard || archived != m_showsArchivedSessions) co_return;
    QList<AiChatSidebarSession> sessions;
    if (const Json *list = json::find(data, "sessions"); list != nullptr && list->is_array()) {
      for (const Json &row : *list) {
        if (auto session = AiChatSidebarSession::fromJson(row)) sessions << *session;
      }
    }
    m_chat.m_sidebarPhase = AiChatSidebarHistoryPhase::ready;
    // Listeners hear of the sessions only if the rows differ. The sidebar is published either way,
    // because its phase may have changed.
    if (sessions != m_cloudSessions) {
      m_cloudSessions = sessions;
      Q_EMIT m_chat.sessionsChanged();
    }
    m_chat.publishSidebar();
  } catch (...) {
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: session list failed:" << async::exceptionMessage(std::current_exception());
    m_chat.m_sidebarPhase = AiChatSidebarHistoryPhase::failed;
    m_chat.publishSidebar();
  }
}

// Does nothing while a turn is being sent or streamed or another session is loading, since it
// replaces the message list those rely on.
QCoro::Task<> AiChatBranchState::_openCloudSession(QString sessionId, QString branchId) {
  const QString session = sessionId.trimmed();
  if (session.isEmpty() || m_chat.m_turns.m_isSending || m_chat.m_turns.m_isStreaming ||
      m_chat.m_isLoadingCloudSession || !m_chat.hasToken())
    co_return;
  m_chat.m_isLoadingCloudSession = true;
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  try {
    const Json data = co_await m_chat.api().getAiChatSession(session, branchId.trimmed(), m_chat.m_activeContextId);
    if (!guard) co_return;
    // Copied before _applySession, which puts the loaded conversation in place of the current
    // messages.
    const QList<ChatMessage> local = m_chat.m_messages;  // their cards join the loaded session
    m_chat._applySession(data);
    if (m_chat.m_activeSessionId.isEmpty()) m_chat.m_activeSessionId = session;
    {
      // The chat holds messages newest first, while the merge works oldest first. So 3, 2, 1
      // becomes 1, 2, 3 for the merge and is turned back afterwards.
      QList<ChatMessage> cloud(m_chat.m_messages.crbegin(), m_chat.m_messages.crend());  // oldest first
      mergeLocalAiChatWorkflowsIntoCloudMessages(local, cloud, m_chat.m_activeSessionId);
      m_chat.m_messages = QList<ChatMessage>(cloud.crbegin(), cloud.crend());
    }
    // Comes after the merge, so that workflow cards known only locally are found as well.
    m_chat.m_workflows._discoverConversationWorkflows();
    async::runDetached(lcAiChat, m_chat.m_workflows._registerPendingAttachmentWorkflows());
    m_chat.m_workflows._ensureWorkflowSubscriptions();
    m_chat.m_isLoadingCloudSession = false;
    m_chat.m_actions.m_pendingChatActions.clear();
    m_chat._persistLocalChatSnapshot();
    m_chat.notify();
    async::runDetached(lcAiChat, m_chat.m_actions._hydratePendingChatActions());
    // A draft session (files, no question yet) gets its files back in the composer.
    if (m_chat.m_messages.isEmpty()) {
      // Passes the identity request current at this moment, so the restore stops if the identity
      // changes later.
      async::runDetached(lcAiChat, m_chat.m_attachments._restoreDraftSessionAttachments(
                                       m_chat.m_activeSessionId, m_chat.m_identityContextGuard.currentRequest()));
    }
    m_chat._followOpenRequest();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    m_chat.m_isLoadingCloudSession = false;
    Q_EMIT m_chat.snackBar(QStringLiteral("加载对话失败：") + _friendlyErrorMessageFromException(error));
    m_chat.notify();
    m_chat._followOpenRequest();
  }
}

// Returns nothing on success and a message otherwise. Failures of the request itself are also
// shown by snackBar; the early refusals and an identity change are only returned.
QCoro::Task<std::optional<QString>> AiChatBranchState::_setSessionArchived(QString sessionId, bool archived) {
  const QString session = sessionId.trimmed();
  if (session.isEmpty() || !m_chat.hasToken()) co_return QStringLiteral("历史对话尚未就绪，请稍后重试。");
  // Blocks a second request for the same session while the first is running; other sessions are
  // not held up.
  if (m_archivingSessionIds.contains(session)) co_return QStringLiteral("正在处理，请稍候");
  m_archivingSessionIds.insert(session);
  const async::Guard guard = m_chat.identityGuard();
  std::optional<QString> failure;
  try {
    const Json data = co_await m_chat.api().setAiChatSessionArchived(session, archived, m_chat.m_activeContextId);
    if (!guard) co_return QStringLiteral("身份已变化，请重新加载");
    const std::optional<bool> confirmed = json::toBool(json::find(data, "archived"));
    // The reply must confirm the wanted state. A missing or unreadable value is an empty optional,
    // which differs from both true and false and so counts as a failure.
    if (confirmed != archived) {
      failure = QStringLiteral("对话归档状态未获服务确认");
    } else {
      if (session == m_chat.m_activeSessionId) {
        m_chat.m_sessionArchived = archived;
        if (archived) m_chat.m_snapshots.remove(m_chat.snapshotKey());
      }
      // The known rows are changed at once so the list reacts immediately; the detached reload
      // then fetches the service's version.
      for (AiChatSidebarSession &row : m_cloudSessions) {
        if (row.id == session) row.archived = archived;
      }
      Q_EMIT m_chat.sessionsChanged();
      m_chat.notify();
      async::runDetached(lcAiChat, _loadCloudSessions());
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return QStringLiteral("身份已变化，请重新加载");
    // Status 409 gets its own text, telling the user to finish or stop the running task first.
    failure = httpStatusOf(error) == 409 ? QStringLiteral("任务正在处理、排队或等待授权，请先完成或停止后再归档。")
                                         : _friendlyErrorMessageFromException(error);
  }
  m_archivingSessionIds.remove(session);
  if (failure) Q_EMIT m_chat.snackBar(*failure);
  co_return failure;
}

// The service is told first, and the local branch changes only after it accepted. A failed call
// therefore leaves both the branch and the messages as they were.
QCoro::Task<> AiChatBranchState::_selectConversationBranch(QString branchId) {
  const QString branch = branchId.trimmed();
  if (branch.isEmpty() || m_chat.m_turns.m_isSending || m_chat.m_turns.m_isStreaming ||
      m_chat.m_turns.m_isResumingTurn || m_chat.m_activeSessionId.isEmpty() || !m_chat.hasToken()) {
    co_return;
  }
  const async::Guard guard = m_chat.identityGuard();
  const QString session = m_chat.m_activeSessionId;
  try {
    (void)co_await m_chat.api().selectAiChatBranch(session, branch, m_chat.m_activeContextId);
    if (!guard) co_return;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (guard) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
    co_return;
  }
  m_activeBranchId = branch;
  // The open checks its own conditions again and returns without loading if a turn began during
  // the await.
  co_await _openCloudSession(session, branch);
}

QCoro::Task<> AiChatBranchState::_deleteConversationBranch(QString branchId) {
  const QString branch = branchId.trimmed();
  if (branch.isEmpty() || m_chat.m_turns.m_isSending || m_chat.m_turns.m_isStreaming ||
      m_chat.m_turns.m_isResumingTurn || m_chat.m_activeSessionId.isEmpty() || !m_chat.hasToken()) {
    co_return;
  }
  const async::Guard guard = m_chat.identityGuard();
  const QString session = m_chat.m_activeSessionId;
  QString active;
  try {
    const Json data = co_await m_chat.api().deleteAiChatBranch(session, branch, m_chat.m_activeContextId);
    if (!guard) co_return;
    active = payloadText(data, {"active_branch_id"});
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (guard) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
    co_return;
  }
  // The reply names the branch to show next. Without one there is nothing to open, so this is
  // reported as a refused deletion.
  if (active.isEmpty()) {
    Q_EMIT m_chat.snackBar(QStringLiteral("无法删除此版本"));
    co_return;
  }
  co_await _openCloudSession(session, active);
}

// Falls back to a general label when no branch is active, the branch data is not an array, the id
// is not found or its label is empty.
QString AiChatBranchState::_activeConversationBranchLabel() const {
  const QString active = m_activeBranchId.trimmed();
  if (!active.isEmpty() && m_conversationBranches.is_array()) {
    for (const Json &b : m_conversationBranches) {
      if (payloadText(b, {"branch_id"}) == active) {
        QString label = payloadText(b, {"label"});
        if (!label.isEmpty()) return label;
      }
    }
  }
  return QStringLiteral("当前版本");
}

}  // namespace veltro::chat
