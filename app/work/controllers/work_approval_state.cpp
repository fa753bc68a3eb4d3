// The work session screen's approvals: permission replies, the permission mode and the dialogue's
// questions.

#include "work/controllers/work_approval_state.h"

#include "work/controllers/work_session_screen_state.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

// Sends the user's permission replies, question answers and mode changes to the service through
// the screen state's _execute, then follows up with _refresh. Since members can change during a
// wait, the code rechecks the life guard and the scope or session before it touches them again.
// The composer's _send tests _answeringQuestion and returns without sending while a dialogue
// question is open. The composer also reads the chosen mode when it creates a session.
bool WorkApprovalState::_answeringQuestion() const { return m_state.m_params.dialogueMode && !m_questions.isEmpty(); }

QString WorkApprovalState::permissionModeTooltip() const {
  const QString label = m_permissionMode == u"full" ? QStringLiteral("完全访问权限") : QStringLiteral("每次批准");
  QString hint;
  if (!m_permissionModeKnown) {
    hint = QStringLiteral("当前服务尚不支持权限模式切换");
  } else if (m_state._running() || !m_permissions.isEmpty()) {
    hint = QStringLiteral("请先完成或停止当前请求；不会自动批准待办");
  } else {
    hint = QStringLiteral("仅当前会话生效，新会话默认每次批准");
  }
  return label + QStringLiteral("：") + hint;
}

// _changePermissionMode repeats these tests, because the state can change between drawing the
// selector and handling the choice.
bool WorkApprovalState::permissionModeSelectorEnabled() const {
  return !m_state.m_archived && !m_state.m_workspaceArchived && !m_state.m_loading &&
         (!m_state.m_sessionId || m_state.m_sessionLoaded) && !m_state._running() && m_permissions.isEmpty() &&
         m_state.m_status != u"offline" && m_permissionModeKnown;
}

QCoro::Task<> WorkApprovalState::_replyPermission(QString permissionId, QString reply) {
  co_await m_state._execute(
      [this, permissionId, reply]() -> QCoro::Task<> {
        const auto c = m_state.capture();
        const auto guard = m_state.m_life.guard();
        if (!m_state.m_sessionId) co_return;
        co_await c.service->replyPermission(*m_state.m_sessionId, permissionId, reply);
        if (!guard || !m_state.current(c)) co_return;
        co_await m_state._refresh();
      },
      true);
}

QCoro::Task<> WorkApprovalState::_changePermissionMode(QString mode) {
  if (m_state.m_archived || m_state.m_workspaceArchived || m_state.m_loading || m_state._running() ||
      !m_permissions.isEmpty() || m_state.m_status == u"offline" || !m_permissionModeKnown) {
    co_return;
  }
  if (m_state.m_sessionId && !m_state.m_sessionLoaded) co_return;
  // Choosing the mode already shown is a no-op, with one exception: before a session exists, a
  // first pick of "ask" still passes, so that m_permissionModeChosen is set and _createSession
  // sends "ask" explicitly.
  if (mode == m_permissionMode && !(!m_state.m_sessionId && !m_permissionModeChosen)) co_return;
  const std::optional<QString> remembered = m_state.m_sessionId;
  const auto guard = m_state.m_life.guard();
  if (mode == u"full") {
    // A host without a confirmFullAccess callback counts as a refusal, so full access can't be
    // switched on there.
    const bool yes = m_state.m_host.confirmFullAccess ? co_await m_state.m_host.confirmFullAccess() : false;
    // The session may have changed while the question was open; a consent given for one session
    // must not apply to another.
    if (!guard || !yes || m_state.m_sessionId != remembered) co_return;
  }
  co_await m_state._execute([this, mode, remembered]() -> QCoro::Task<> {
    const auto c = m_state.capture();
    const auto guard = m_state.m_life.guard();
    // Without a session there is nothing to tell the service yet: the mode is kept here and
    // _createSession passes it on.
    if (remembered) {
      (void)co_await c.service->setPermissionMode(*remembered, mode, mode == u"full");
      if (!guard) co_return;
    }
    if (m_state.m_sessionId != remembered) co_return;
    m_permissionMode = mode;
    m_permissionModeChosen = true;
    m_state.notify();
    if (remembered) co_await m_state._refresh();
  });
}

QCoro::Task<> WorkApprovalState::_replyDialogueQuestion(QString groupId, QList<QStringList> answers) {
  co_await m_state._execute([this, groupId, answers]() { return _replyQuestionNow(groupId, answers); }, true);
}

QCoro::Task<> WorkApprovalState::_replyQuestionNow(QString groupId, QList<QStringList> answers) {
  const auto c = m_state.capture();
  const std::optional<QString> session = m_state.m_sessionId;
  const auto guard = m_state.m_life.guard();
  // Captures by reference are fine here, as the locals live in the coroutine frame across its
  // waits.
  const auto same = [&] { return guard && m_state.current(c) && m_state.m_sessionId == session; };
  if (!session) co_return;
  // The uploads come before the reply, so a failed upload that throws leaves the question open and
  // its draft intact.
  co_await m_state.m_materials._uploadDialogueInputs();
  if (!same()) co_return;
  co_await c.service->replyQuestion(*session, groupId, answers);
  if (!same()) co_return;
  // Removing the group locally lets _answeringQuestion turn false before the refresh returns, if
  // this was the last one.
  m_questions.removeIf([&](const Json &group) { return workText(group, "id") == groupId; });
  m_state.m_composer.m_questionDrafts.remove(groupId);
  m_state.m_materials.m_dialogueInputs.clear();
  m_state.m_status = QStringLiteral("busy");
  m_state.notify();
  // Saved after the draft's removal, so a later restore doesn't bring back answers already given.
  // A failed save throws and skips the refresh.
  co_await m_state.m_composer._persistDialogueState();
  if (!same()) co_return;
  co_await m_state._refresh();
}

// Works like _replyQuestionNow, but uploads nothing, keeps m_dialogueInputs and leaves the status
// to the refresh.
QCoro::Task<> WorkApprovalState::rejectDialogueQuestion(QString groupId) {
  co_await m_state._execute(
      [this, groupId]() -> QCoro::Task<> {
        const auto c = m_state.capture();
        const std::optional<QString> session = m_state.m_sessionId;
        const auto guard = m_state.m_life.guard();
        const auto same = [&] { return guard && m_state.current(c) && m_state.m_sessionId == session; };
        if (!session) co_return;
        co_await c.service->rejectQuestion(*session, groupId);
        if (!same()) co_return;
        m_questions.removeIf([&](const Json &group) { return workText(group, "id") == groupId; });
        m_state.m_composer.m_questionDrafts.remove(groupId);
        m_state.notify();
        co_await m_state.m_composer._persistDialogueState();
        if (!same()) co_return;
        co_await m_state._refresh();
      },
      true);
}

}  // namespace veltro::work
