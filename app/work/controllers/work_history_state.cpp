// The work session screen's history: the session list, archiving and restoring, and opening
// another session or a new one.

#include "work/controllers/work_history_state.h"

#include "work/controllers/work_session_screen_state.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

namespace {

// Keeps the session list and archive flags of the work screen and switches the screen between
// sessions. Single archive changes run through _changeArchive; a ticked selection calls it row by
// row with its reload turned off and then loads the list once for the whole batch. Both may be
// suspended while the scope changes, so after a wait they compare the life guard, the captured
// scope and m_historyGeneration before touching members. Opening another session or a new one
// first drops the old connection's retry state, then resets the screen.
const QString kHistoryIdentity = QStringLiteral("工作身份已切换，请重新选择。");

}  // namespace

WorkHistoryState::WorkHistoryState(WorkSessionScreenState &state) : m_state(state) {
  connect(&m_historySelection, &HistoryArchiveSelection::changed, this, &WorkHistoryState::_notifyHistory);
}

// Raising the generation turns every archive change still waiting on the service stale, so a late
// reply can neither write its message here nor remove a key from the freshly emptied busy set.
void WorkHistoryState::resetForScope() {
  m_archiveBusy.clear();
  ++m_historyGeneration;
  m_historyMessage.reset();
  m_historySelection.reset();
  m_historyOpen = false;
}

// The revision rises only here, so it tells a history change apart from the screen's other
// notifications.
void WorkHistoryState::_notifyHistory() {
  ++m_historyRevision;
  m_state.notify();
}

void WorkHistoryState::_openHistory() {
  if (m_historyOpen) return;
  m_historyOpen = true;
  m_state.notify();
  Q_EMIT historySheetRequested();
}

void WorkHistoryState::historyClosed() {
  if (!m_historyOpen) return;
  m_historyOpen = false;
  m_state.notify();
}

QList<Json> WorkHistoryState::historyRows() const {
  QList<Json> rows;
  for (const Json &row : m_sessions) {
    if (workVisibleSession(row, m_showArchived)) rows.append(row);
  }
  return rows;
}

// Keeps the first occurrence of each key in row order, the same order and duplicate rule that
// _archiveSelection uses for its targets.
QStringList WorkHistoryState::historyTargetKeys() const {
  QStringList keys;
  for (const Json &row : historyRows()) {
    const QString key = workArchiveKey(row);
    if (!keys.contains(key)) keys.append(key);
  }
  return keys;
}

void WorkHistoryState::_toggleArchived() {
  // Switching the view resets the selection, which must not happen while a batch is working
  // through it.
  if (m_historySelection.busy()) return;
  m_showArchived = !m_showArchived;
  m_historyMessage.reset();
  m_historySelection.reset();
  _notifyHistory();
}

// Returns nothing on success and a text to show otherwise. Once the service has accepted the
// change, a failing reload no longer counts as a failure: its text goes to the message and
// m_error, but the result stays empty.
QCoro::Task<std::optional<QString>> WorkHistoryState::_changeArchive(Json row, bool archived, bool workspace,
                                                                     bool refresh) {
  WorkSessionScreenState &s = m_state;
  const auto c = s.capture();
  const quint64 history = m_historyGeneration;
  const auto guard = s.m_life.guard();
  // The guard is tested first, because the other two conditions read objects that may be gone
  // after a wait.
  const auto isCurrent = [&] { return guard && history == m_historyGeneration && s.current(c); };
  if (!isCurrent()) co_return kHistoryIdentity;
  const QString key = workArchiveKey(row, workspace);
  // A session cannot come back while its project is archived. Restoring such a row ends here with
  // the text and sends nothing to the service.
  if (!archived && !workspace && workFlag(row, "workspaceArchived")) {
    const QString text = QStringLiteral("请先恢复所属项目，再恢复会话。");
    m_historyMessage = text;
    s.m_error = text;
    _notifyHistory();
    co_return text;
  }
  // One request per record at a time; the second caller gets a text and the first goes on
  // undisturbed.
  if (m_archiveBusy.contains(key)) co_return QStringLiteral("此记录正在处理，请稍后重试。");
  m_archiveBusy.insert(key);
  m_historyMessage.reset();
  _notifyHistory();
  std::optional<QString> result;
  bool made = false;
  const QString id = workText(row, "id");
  try {
    (void)co_await c.service->setArchived(id, archived, workspace);
    if (!isCurrent()) {
      result = kHistoryIdentity;
    } else {
      made = true;
      if (!workspace) {
        // The loaded rows are patched at once, so a session leaves or enters the shown view
        // without waiting for the reload.
        for (Json &session : m_sessions) {
          if (workText(session, "id") == id) session["archived"] = archived;
        }
        if (s.m_sessionId == id) s.m_archived = archived;
      } else {
        s.m_workspaceArchived = archived;
        for (Json &session : m_sessions) session["workspaceArchived"] = archived;
      }
      _notifyHistory();
      // The saved key holds the id of the last opened session; an archived one must not stay
      // remembered. _openSession keeps the same rule.
      if (s.m_archived || s.m_workspaceArchived) s.m_store.remove(s._savedKey());
      if (refresh) {
        const QList<Json> sessions = co_await c.service->allSessions();
        if (!isCurrent()) {
          result = kHistoryIdentity;
        } else {
          m_sessions = sortedWorkSessions(sessions);
          s.notify();
          co_await s._refresh();
        }
      }
    }
  } catch (...) {
    const QString text = WorkSessionScreenState::_errorMessage(std::current_exception());
    if (isCurrent()) {
      m_historyMessage = text;
      s.m_error = text;
      s.notify();
    }
    if (!made) result = text;
  }
  // After a scope reset the busy set belongs to the new scope, where the same key may be in use
  // again, so a stale call leaves it alone.
  if (isCurrent()) {
    m_archiveBusy.remove(key);
    _notifyHistory();
  }
  co_return result;
}

QCoro::Task<> WorkHistoryState::_archiveSelection() {
  WorkSessionScreenState &s = m_state;
  const auto c = s.capture();
  const quint64 history = m_historyGeneration;
  const auto guard = s.m_life.guard();
  const auto isCurrent = [this, guard, c, history] {
    return guard && history == m_historyGeneration && m_state.current(c);
  };
  // The rows are copied before the batch starts, since each finished change alters m_sessions and
  // takes its row out of historyRows().
  QHash<QString, Json> targets;
  QStringList keys;
  for (const Json &row : historyRows()) {
    const QString key = workArchiveKey(row);
    if (targets.contains(key)) continue;
    targets.insert(key, row);
    keys.append(key);
  }
  // The view decides the direction: with m_showArchived false the ticked rows are archived, with
  // it true they are restored.
  const bool archived = !m_showArchived;
  co_await m_historySelection.apply(
      archived,
      [this, targets](const QString &key, bool archivedNow) {
        return _changeArchive(targets.value(key), archivedNow, false, false);
      },
      isCurrent, keys);
  if (!isCurrent()) co_return;
  co_await s._execute([this, c]() -> QCoro::Task<> {
    const auto guard = m_state.m_life.guard();
    const QList<Json> sessions = co_await c.service->allSessions();
    if (!guard || !m_state.current(c)) co_return;
    m_sessions = sortedWorkSessions(sessions);
    m_state.notify();
    co_await m_state._refresh();
  });
  if (isCurrent()) _notifyHistory();
}

// Another session is taken up: the current one's reconnection and unavailability end with it.
void WorkHistoryState::_leaveReconnection() {
  WorkSessionScreenState &s = m_state;
  s.m_connection.m_reconnecting = false;
  s.m_connection.m_eventsReconnect = false;
  s.m_sessionUnavailable = false;
  s.m_connection._stopRecoveredConnectionRetry();
}

QCoro::Task<> WorkHistoryState::_newSession() {
  WorkSessionScreenState &s = m_state;
  if (s.m_loading) co_return;
  _leaveReconnection();
  s.m_store.remove(s._savedKey());
  // The raised generation marks a reader of the old stream as outdated before its subscription is
  // cancelled.
  ++s.m_connection.m_eventGeneration;
  s.m_connection._cancelEventSubscription();
  s._resetForSession(std::nullopt, false);
  co_return;
}

QCoro::Task<> WorkHistoryState::_openSession(QString sessionId) {
  WorkSessionScreenState &s = m_state;
  if (s.m_loading) co_return;
  _leaveReconnection();
  co_await s._execute([this, sessionId]() -> QCoro::Task<> {
    WorkSessionScreenState &state = m_state;
    std::optional<Json> row;
    for (const Json &session : m_sessions) {
      if (workText(session, "id") == sessionId) row = session;
    }
    // An id that is not in the loaded list can still be opened, with a row that holds nothing but
    // the id.
    if (!row) row = Json{{"id", sessionId.toStdString()}};
    state._resetForSession(row, true);
    // Read after the reset, so that the flags are those of the session being opened and not of the
    // one left behind.
    if (state.m_archived || state.m_workspaceArchived) {
      state.m_store.remove(state._savedKey());
    } else {
      state.m_store.setText(state._savedKey(), sessionId);
    }
    state.m_connection._connectEvents();
    co_await state._refresh();
  });
}

QCoro::Task<> WorkHistoryState::restoreArchivedSession() {
  if (!m_state.m_sessionId) co_return;
  (void)co_await _changeArchive(Json{{"id", m_state.m_sessionId->toStdString()}}, false, false, true);
}

// Looks up the full project row by m_workspaceId and restores it as a project. A failed or empty
// listing ends without a message; a listing that lacks the current project sets the error below.
QCoro::Task<> WorkHistoryState::restoreArchivedProject() {
  WorkSessionScreenState &s = m_state;
  const auto c = s.capture();
  const auto guard = s.m_life.guard();
  QList<Json> projects;
  try {
    projects = co_await c.service->allWorkspaces();
  } catch (...) {
    co_return;
  }
  if (!guard || !s.current(c) || projects.isEmpty()) co_return;
  for (const Json &project : projects) {
    if (s.m_workspaceId && workText(project, "id") == *s.m_workspaceId) {
      (void)co_await _changeArchive(project, false, true);
      co_return;
    }
  }
  s.setError(QStringLiteral("无法核对当前项目，请从已归档列表恢复。"));
}

}  // namespace veltro::work
