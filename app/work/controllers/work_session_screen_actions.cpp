// The work session screen's state: permission and question replies, the permission mode, step
// forms, outputs (fetching, saving, previewing, taking into the business) and the history with
// its archiving.

#include "work/controllers/work_session_screen_state.h"

#include "foundation/async/guarded.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

namespace {

// Thrown by _saveForm, on entry and again after the session has been ensured, when the captured
// service or scope is no longer the screen's.
const QString kIdentityChanged = QStringLiteral("工作身份已变化，请重新打开技能");
// Returned rather than thrown: _changeArchive hands it back as its failure text once the scope or
// the history generation has moved on.
const QString kHistoryIdentity = QStringLiteral("工作身份已切换，请重新选择。");

// Gives null for a value that is not an object, so a lookup in a malformed reply reads as a
// missing key instead of failing.
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

}  // namespace

// ---- Permissions and mode.

QCoro::Task<> WorkSessionScreenState::_replyPermission(QString permissionId, QString reply) {
  // The permission is not taken out of m_permissions here; it goes when the refresh reads the
  // service's list again.
  co_await _execute(
      [this, permissionId, reply]() -> QCoro::Task<> {
        const Capture c = capture();
        const auto guard = m_life.guard();
        if (!m_sessionId) co_return;
        co_await c.service->replyPermission(*m_sessionId, permissionId, reply);
        // The guard has to be tested first: current() reads this object, which may have been
        // destroyed while the reply was under way.
        if (!guard || !current(c)) co_return;
        co_await _refresh();
      },
      true);
}

QCoro::Task<> WorkSessionScreenState::_changePermissionMode(QString mode) {
  // The mode stays as it is while a task runs, a permission waits for its reply, or the mode in
  // force is not known, so a change cannot overlap with a decision made under the old one.
  if (m_archived || m_workspaceArchived || m_loading || _running() || !m_permissions.isEmpty() ||
      m_status == u"offline" || !m_permissionModeKnown) {
    co_return;
  }
  // A session's mode is known from its status, and m_sessionLoaded says that status has been read.
  if (m_sessionId && !m_sessionLoaded) co_return;
  // Choosing the mode already shown does nothing, with one exception: before a session exists and
  // before a choice was made, picking "ask" while "ask" is shown still goes on, so that
  // m_permissionModeChosen records it as a choice.
  if (mode == m_permissionMode && !(!m_sessionId && !m_permissionModeChosen)) co_return;
  // The confirmation below can stay open while the user moves to another session; the answer then
  // must not apply to that one.
  const std::optional<QString> remembered = m_sessionId;
  const auto guard = m_life.guard();
  if (mode == u"full") {
    // A host without a confirmation callback counts as a refusal, so "full" cannot be set without
    // an explicit yes.
    const bool yes = m_host.confirmFullAccess ? co_await m_host.confirmFullAccess() : false;
    if (!guard || !yes || m_sessionId != remembered) co_return;
  }
  co_await _execute([this, mode, remembered]() -> QCoro::Task<> {
    const Capture c = capture();
    const auto guard = m_life.guard();
    // With a session the service is told first and the local fields follow once it has accepted; a
    // failed call leaves the old mode showing. Without a session the change is purely local.
    if (remembered) {
      (void)co_await c.service->setPermissionMode(*remembered, mode, mode == u"full");
      if (!guard) co_return;
    }
    if (m_sessionId != remembered) co_return;
    m_permissionMode = mode;
    m_permissionModeChosen = true;
    notify();
    // The refresh reads permissionMode from the status, so the service's value replaces the one
    // set above if they differ.
    if (remembered) co_await _refresh();
  });
}

// ---- Questions.

QCoro::Task<> WorkSessionScreenState::_replyDialogueQuestion(QString groupId, QList<QStringList> answers) {
  co_await _execute(
      [this, groupId, answers]() { return _replyQuestionNow(capture(), groupId, answers); }, true);
}

// Sends the answers under a capture supplied by the caller. A throw from the upload or the reply
// leaves the question group, its draft and the attached inputs in place, because the local
// clean-up comes after both.
QCoro::Task<> WorkSessionScreenState::_replyQuestionNow(Capture c, QString groupId, QList<QStringList> answers) {
  const std::optional<QString> session = m_sessionId;
  const auto guard = m_life.guard();
  // Captures by reference, which works because the lambda stays within this coroutine's frame.
  // Each suspension below is followed by this test before members are touched.
  const auto same = [&] { return guard && current(c) && m_sessionId == session; };
  if (!session) co_return;
  // Attached inputs go up before the answer is sent, so they are already with the service when the
  // reply arrives.
  co_await _uploadDialogueInputs();
  if (!same()) co_return;
  co_await c.service->replyQuestion(*session, groupId, answers);
  if (!same()) co_return;
  // The answered group is removed at once instead of waiting for the refresh, so it cannot be
  // answered a second time in between.
  m_questions.removeIf([&](const Json &group) { return workText(group, "id") == groupId; });
  m_questionDrafts.remove(groupId);
  m_dialogueInputs.clear();
  // A provisional status: the refresh below overwrites it with the type the service reports.
  m_status = QStringLiteral("busy");
  notify();
  co_await _persistDialogueState();
  if (!same()) co_return;
  co_await _refresh();
}

// Differs from a reply in what it leaves alone: attached inputs are neither uploaded nor cleared,
// and the status changes through the refresh, not here.
QCoro::Task<> WorkSessionScreenState::rejectDialogueQuestion(QString groupId) {
  co_await _execute(
      [this, groupId]() -> QCoro::Task<> {
        const Capture c = capture();
        const std::optional<QString> session = m_sessionId;
        const auto guard = m_life.guard();
        const auto same = [&] { return guard && current(c) && m_sessionId == session; };
        if (!session) co_return;
        co_await c.service->rejectQuestion(*session, groupId);
        if (!same()) co_return;
        m_questions.removeIf([&](const Json &group) { return workText(group, "id") == groupId; });
        m_questionDrafts.remove(groupId);
        notify();
        // The draft store is written after the group's draft is gone and before the refresh, so a
        // failing refresh does not bring the rejected question's draft back.
        co_await _persistDialogueState();
        if (!same()) co_return;
        co_await _refresh();
      },
      true);
}

// ---- Step forms.

QCoro::Task<Json> WorkSessionScreenState::_saveForm(QString stepId, Json values) {
  // Refusals are thrown because the caller expects the service's reply as the return value. This
  // method manages m_loading and m_error itself instead of going through _execute.
  if (m_archived || m_workspaceArchived) throw WorkRequestException(QStringLiteral("已归档工作仅可查看，请先恢复。"));
  const Capture c = capture();
  if (!current(c)) throw WorkRequestException(kIdentityChanged);
  if (m_loading || _running()) throw WorkRequestException(QStringLiteral("任务运行中不能修改输入"));
  // Read before the first suspension, so the service gets the revision the form had when the save
  // began, even if a refresh changes m_formRevision meanwhile.
  const qint64 revision = m_formRevision;
  const auto guard = m_life.guard();
  // While this is set, opening or starting a session, changing the permission mode and a second
  // save are all refused.
  m_loading = true;
  m_error.reset();
  notify();
  Json reply;
  // The exception is kept so that the loading flag is taken down and the listeners are told before
  // it goes on to the caller.
  std::exception_ptr failure;
  try {
    // Builds the title for a session that may have to be created: the selected skill's title, else
    // m_skill, else a fixed word, followed by the first non-blank text among the values. A skill
    // titled "Report" with the values 3, " " and " Q1 " gives "Report · Q1".
    QString title;
    const auto key = _selectedSkillKey();
    for (const Json &skill : m_skills) {
      // There is no break, so if several skills share the key the last one with a title decides.
      if (key && workSkillKey(skill) == *key && !workText(skill, "title").isEmpty()) title = workText(skill, "title");
    }
    if (title.isEmpty()) title = m_skill.value_or(QStringLiteral("工作"));
    if (values.is_object()) {
      for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.value().is_string()) continue;
        const QString text = json::qstr(it.value().get<std::string>()).trimmed();
        if (text.isEmpty()) continue;
        title += QStringLiteral(" · ") + text;
        break;
      }
    }
    // Caps the title at 100 UTF-16 units, since the form text joined to it has no limit of its
    // own.
    title = title.left(100);
    co_await _ensureSession(title);
    if (!guard || !current(c)) throw WorkRequestException(kIdentityChanged);
    // Relies on _ensureSession having left an id in m_sessionId. The copy then serves to notice a
    // switch during the save.
    const QString session = *m_sessionId;
    reply = co_await c.service->saveForm(session, stepId, values, revision);
    // The stored form is updated just for the session it was saved to; after a switch the reply is
    // still returned, but the screen keeps the other session's form.
    if (guard && current(c) && m_sessionId == session) {
      const Json *saved = field(reply, "values");
      m_formValues = saved != nullptr && saved->is_object() ? *saved : Json::object();
      // A reply without a usable revision leaves the old number in place.
      m_formRevision = json::integerValue(field(reply, "revision")).value_or(m_formRevision);
    }
  } catch (...) {
    failure = std::current_exception();
    if (guard && current(c)) m_error = _errorMessage(failure);
  }
  // Runs after success and failure alike, so actionFinished does not by itself mean that the form
  // was saved.
  if (guard && current(c)) {
    m_loading = false;
    notify();
    Q_EMIT actionFinished();
  }
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

void WorkSessionScreenState::setFormDirty(const QString &stepId, bool dirty) {
  // Tells whether the call alters the set: marking a step dirty that is already in it gives false,
  // and no notification goes out.
  const bool changed = dirty ? !m_dirtyForms.contains(stepId) : m_dirtyForms.contains(stepId);
  if (!changed) return;
  if (dirty) {
    m_dirtyForms.insert(stepId);
  } else {
    m_dirtyForms.remove(stepId);
  }
  notify();
}

// ---- Outputs.

QCoro::Task<QByteArray> WorkSessionScreenState::fetchFile(Json file) {
  const Capture c = capture();
  // Thrown, not returned as empty bytes, so that a missing session cannot be taken for an empty
  // file.
  if (!m_sessionId) throw WorkRequestException(QStringLiteral("成果引用不完整"));
  const Json *digest = field(file, "sha256");
  // A file record with a string digest takes the verified download; the others are fetched by
  // path. The scope is not checked on return, so a caller that shows or records the result has to
  // do it.
  if (digest != nullptr && digest->is_string()) co_return co_await c.service->downloadVerified(*m_sessionId, file);
  co_return co_await c.service->download(*m_sessionId, workFilePath(file));
}

QCoro::Task<> WorkSessionScreenState::_saveFile(QByteArray bytes, QString name, bool showSnackBar,
                                                std::optional<Json> sourceFile) {
  const auto guard = m_life.guard();
  // Without bound transfers the bytes go to the save dialog, with no source descriptor and no
  // snack bar. With neither available the call ends quietly.
  if (!m_host.transfersBound || !m_host.transfersBound()) {
    if (m_host.saveDialog) co_await m_host.saveDialog(bytes, name);
    co_return;
  }
  co_await m_host.saveBytes(bytes, name, sourceDescriptor(sourceFile, name));
  if (guard && showSnackBar && m_host.snack) m_host.snack(QStringLiteral("已保存到本机"), true);
}

QCoro::Task<> WorkSessionScreenState::_previewFile(Json file) {
  co_await _execute([this, file]() -> QCoro::Task<> {
    // Tested before the download, so a type that cannot be previewed costs no transfer.
    if (!m_sessionId || !canPreviewWorkOutput(workFilePath(file))) co_return;
    const Capture c = capture();
    const std::optional<QString> session = m_sessionId;
    const auto guard = m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard || !current(c) || m_sessionId != session || !m_host.preview) co_return;
    // Captures by value because the host receives it and may call it after this coroutine's locals
    // have changed or gone; it lets an open preview notice a session switch.
    auto isCurrent = [this, guard, c, session] { return guard && current(c) && m_sessionId == session; };
    co_await m_host.preview(file, bytes, isCurrent);
  });
}

QCoro::Task<> WorkSessionScreenState::downloadFile(Json file, bool panel) {
  co_await _execute([this, file, panel]() -> QCoro::Task<> {
    const auto guard = m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard) co_return;
    const QString path = workFilePath(file);
    // With path "out/a.pdf" and name "Summary", the panel saves "Summary" and other callers get
    // "a.pdf". An empty name falls back to the path in both cases.
    const QString name = panel && !workText(file, "name").isEmpty() ? workText(file, "name") : workLastSegment(path);
    co_await _saveFile(bytes, name);
  });
}

QCoro::Task<> WorkSessionScreenState::downloadDialogueOutput(Json file) {
  co_await _execute([this, file]() -> QCoro::Task<> {
    const Capture c = capture();
    const std::optional<QString> session = m_sessionId;
    const auto guard = m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    // The bytes belong to the session they were fetched for; after a switch they are dropped
    // before anything is written.
    if (!guard || !current(c) || m_sessionId != session) co_return;
    const QString name = workText(file, "name").isEmpty() ? workLastSegment(workFilePath(file)) : workText(file, "name");
    co_await _saveFile(bytes, name, true, file);
  });
}

QCoro::Task<> WorkSessionScreenState::downloadReport(Json file) {
  co_await _execute([this, file]() -> QCoro::Task<> {
    const Capture c = capture();
    const std::optional<QString> session = m_sessionId;
    const auto guard = m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard || !current(c) || m_sessionId != session) co_return;
    // Read before saving, because _saveFile does not report which route it took. The key below is
    // recorded just for the transfers route, as the dialog's outcome is not known here.
    const bool bound = m_host.transfersBound && m_host.transfersBound();
    co_await _saveFile(bytes, workFileDisplayName(file), false, file);
    if (!guard || !bound || !current(c) || m_sessionId != session) co_return;
    m_savedReportKey = reportDownloadKey(file);
    notify();
  });
}

QCoro::Task<bool> WorkSessionScreenState::retainOutput(Json file) {
  if (!m_params.onRetainOutput) co_return false;
  const Capture c = capture();
  const auto guard = m_life.guard();
  // A local copy keeps the callback, and whatever it holds, alive across the await even if this
  // state is destroyed meanwhile.
  const auto retain = m_params.onRetainOutput;
  const bool done = co_await retain(file);
  // The message depends on the scope, the returned value does not: the caller learns that the
  // output was taken in even after a switch.
  if (done && guard && current(c) && m_host.snack) m_host.snack(QStringLiteral("成果已加入来源业务"), false);
  co_return done;
}

QCoro::Task<> WorkSessionScreenState::_openFiles(bool wide) {
  // The wide layout toggles the panel, while the narrow one sets it open. This precedes the
  // refresh because an open panel is one of the conditions under which the refresh lists files.
  m_filesOpen = wide ? !m_filesOpen : true;
  notify();
  const auto guard = m_life.guard();
  co_await _execute([this]() { return _refresh(); });
  // The narrow layout's sheet is requested after the refresh, so it opens on the newly read list.
  if (!guard || wide) co_return;
  Q_EMIT fileSheetRequested();
}

void WorkSessionScreenState::closeFiles() {
  m_filesOpen = false;
  notify();
}

void WorkSessionScreenState::toggleAdvancedOptions() {
  m_advancedOptionsOpen = !m_advancedOptionsOpen;
  notify();
}

// ---- History.

void WorkSessionScreenState::_notifyHistory() {
  ++m_historyRevision;
  notify();
}

void WorkSessionScreenState::_openHistory() {
  // The signal goes out once per opening. The page has to report back through historyClosed, or
  // the sheet cannot be requested again.
  if (m_historyOpen) return;
  m_historyOpen = true;
  notify();
  Q_EMIT historySheetRequested();
}

void WorkSessionScreenState::historyClosed() {
  if (!m_historyOpen) return;
  m_historyOpen = false;
  notify();
}

QList<Json> WorkSessionScreenState::historyRows() const {
  QList<Json> rows;
  for (const Json &row : m_sessions) {
    if (workVisibleSession(row, m_showArchived)) rows.append(row);
  }
  return rows;
}

// Keys follow the order of the visible rows, without duplicates, and are built the same way as in
// _archiveSelection, so a selected key finds its row there.
QStringList WorkSessionScreenState::historyTargetKeys() const {
  QStringList keys;
  for (const Json &row : historyRows()) {
    const QString key = workArchiveKey(row);
    if (!keys.contains(key)) keys.append(key);
  }
  return keys;
}

void WorkSessionScreenState::_toggleArchived() {
  // The selection's targets come from the visible rows, so the list may not change under a batch
  // that is still running.
  if (m_historySelection.busy()) return;
  m_showArchived = !m_showArchived;
  m_historyMessage.reset();
  m_historySelection.reset();
  _notifyHistory();
}

// Returns nothing on success and a text for the user otherwise; request failures are turned into
// that text, not thrown, so a batch can go on to its next row.
QCoro::Task<std::optional<QString>> WorkSessionScreenState::_changeArchive(Json row, bool archived, bool workspace,
                                                                          bool refresh) {
  const Capture c = capture();
  const quint64 history = m_historyGeneration;
  const auto guard = m_life.guard();
  const auto isCurrent = [&] { return guard && history == m_historyGeneration && current(c); };
  if (!isCurrent()) co_return kHistoryIdentity;
  const QString key = workArchiveKey(row, workspace);
  // Restoring a session inside an archived project is refused: with archived false, workspace
  // false and the row's workspaceArchived true, no request is made.
  if (!archived && !workspace && workFlag(row, "workspaceArchived")) {
    const QString text = QStringLiteral("请先恢复所属项目，再恢复会话。");
    m_historyMessage = text;
    m_error = text;
    _notifyHistory();
    co_return text;
  }
  // One request per key at a time; the key is released at the end, on success and on failure.
  if (m_archiveBusy.contains(key)) co_return QStringLiteral("此记录正在处理，请稍后重试。");
  m_archiveBusy.insert(key);
  m_historyMessage.reset();
  _notifyHistory();
  std::optional<QString> result;
  // Separates the archive change from the reload after it. If the change succeeds and the reload
  // throws, m_error shows the problem but the result still says success.
  bool made = false;
  const QString id = workText(row, "id");
  try {
    (void)co_await c.service->setArchived(id, archived, workspace);
    if (!isCurrent()) {
      result = kHistoryIdentity;
    } else {
      made = true;
      if (!workspace) {
        for (Json &session : m_sessions) {
          if (workText(session, "id") == id) session["archived"] = archived;
        }
        if (m_sessionId == id) m_archived = archived;
      } else {
        // The flag goes to the whole list, so the row has to be the workspace whose sessions
        // m_sessions holds.
        m_workspaceArchived = archived;
        for (Json &session : m_sessions) session["workspaceArchived"] = archived;
      }
      _notifyHistory();
      // An archived session is forgotten as the one to reopen at the next load.
      if (m_archived || m_workspaceArchived) m_store.remove(_savedKey());
      if (refresh) {
        const QList<Json> sessions = co_await c.service->allSessions();
        if (!isCurrent()) {
          result = kHistoryIdentity;
        } else {
          m_sessions = sortedWorkSessions(sessions);
          notify();
          co_await _refresh();
        }
      }
    }
  } catch (...) {
    const QString text = _errorMessage(std::current_exception());
    if (isCurrent()) {
      m_historyMessage = text;
      m_error = text;
      notify();
    }
    if (!made) result = text;
  }
  if (isCurrent()) {
    m_archiveBusy.remove(key);
    _notifyHistory();
  }
  co_return result;
}

QCoro::Task<> WorkSessionScreenState::_archiveSelection() {
  const Capture c = capture();
  const quint64 history = m_historyGeneration;
  const auto guard = m_life.guard();
  // Captures by value, as it is handed to the selection and called between its steps.
  const auto isCurrent = [this, guard, c, history] { return guard && history == m_historyGeneration && current(c); };
  QHash<QString, Json> targets;
  QStringList keys;
  for (const Json &row : historyRows()) {
    const QString key = workArchiveKey(row);
    if (targets.contains(key)) continue;
    targets.insert(key, row);
    keys.append(key);
  }
  // The direction follows the list shown: active rows are archived, archived rows restored.
  const bool archived = !m_showArchived;
  // Each change runs with refresh off; the list is read once, after the whole batch.
  co_await m_historySelection.apply(
      archived,
      [this, targets](QString key, bool archivedNow) { return _changeArchive(targets.value(key), archivedNow, false, false); },
      isCurrent, keys);
  if (!isCurrent()) co_return;
  co_await _execute([this, c]() -> QCoro::Task<> {
    const auto guard = m_life.guard();
    const QList<Json> sessions = co_await c.service->allSessions();
    if (!guard || !current(c)) co_return;
    m_sessions = sortedWorkSessions(sessions);
    notify();
    co_await _refresh();
  });
  if (isCurrent()) _notifyHistory();
}

void WorkSessionScreenState::_resetForSession(const std::optional<Json> &row, bool opening) {
  // Makes a refresh still in flight fail its generation test, so it cannot write the old session's
  // data here.
  ++m_refreshGeneration;
  m_sessionId = opening && row ? std::optional<QString>(workText(*row, "id")) : std::nullopt;
  m_workflowPanelId = m_sessionId;
  if (!opening) m_creationId.reset();
  m_sessionLoaded = false;
  m_archived = opening && row && workFlag(*row, "archived");
  // A new session stays in the same project, so the project's flag is kept; opening one takes it
  // from the row.
  if (opening) m_workspaceArchived = row && workFlag(*row, "workspaceArchived");
  m_messages.clear();
  m_files.clear();
  m_cloudMaterials.clear();
  m_dialogueInputs.clear();
  m_questions.clear();
  m_questionDrafts.clear();
  m_pendingFileIds.clear();
  m_permissions.clear();
  if (opening && row) {
    _restoreBindings(*row);
  } else {
    m_boundInputs.clear();
    m_capability.reset();
    m_sourceResultBinding.reset();
    m_skill.reset();
    _selectSkill(std::nullopt);
    m_reviewResult.reset();
    m_reviewManifestJson.reset();
    m_error.reset();
  }
  m_connectionNotice.reset();
  m_queuePosition.reset();
  m_status = QStringLiteral("idle");
  setInputText(QString());
  if (opening) {
    // "ask" is a placeholder until the status has been read; with the mode marked unknown,
    // _changePermissionMode refuses to act.
    m_permissionMode = QStringLiteral("ask");
    m_permissionModeKnown = false;
  } else {
    m_permissionMode = m_params.dialogueMode ? QStringLiteral("full") : QStringLiteral("ask");
    m_permissionModeKnown = true;
    m_permissionModeChosen = m_params.dialogueMode;
  }
  m_pendingMessageId.reset();
  m_pendingText.reset();
  // Drafts written from now on belong to the session shown.
  m_dialogueDraftKey = QStringLiteral("dialogue_draft:") + scopeDigest() + u':' + m_sessionId.value_or(QStringLiteral("new"));
  _notifyHistory();
}

QCoro::Task<> WorkSessionScreenState::_newSession() {
  if (m_loading) co_return;
  m_reconnecting = false;
  m_eventsReconnect = false;
  m_sessionUnavailable = false;
  _stopRecoveredConnectionRetry();
  // Without this the next load would go back to the session just left.
  m_store.remove(_savedKey());
  ++m_eventGeneration;
  _cancelEventSubscription();
  _resetForSession(std::nullopt, false);
  // Nothing above suspends; this statement is what makes the function a coroutine.
  co_return;
}

QCoro::Task<> WorkSessionScreenState::_openSession(QString sessionId) {
  if (m_loading) co_return;
  m_reconnecting = false;
  m_eventsReconnect = false;
  m_sessionUnavailable = false;
  _stopRecoveredConnectionRetry();
  co_await _execute([this, sessionId]() -> QCoro::Task<> {
    std::optional<Json> row;
    for (const Json &session : m_sessions) {
      if (workText(session, "id") == sessionId) row = session;
    }
    // An id missing from the list still opens, with a row holding just the id: it counts as not
    // archived and without bindings until the refresh reads more.
    if (!row) row = Json{{"id", sessionId.toStdString()}};
    _resetForSession(row, true);
    if (m_archived || m_workspaceArchived) {
      m_store.remove(_savedKey());
    } else {
      m_store.setText(_savedKey(), sessionId);
    }
    // Follows the reset, which has put the opened session's id in m_sessionId.
    _connectEvents();
    co_await _refresh();
  });
}

QCoro::Task<> WorkSessionScreenState::restoreArchivedSession() {
  if (!m_sessionId) co_return;
  (void)co_await _changeArchive(Json{{"id", m_sessionId->toStdString()}}, false, false, true);
}

QCoro::Task<> WorkSessionScreenState::restoreArchivedProject() {
  const Capture c = capture();
  const auto guard = m_life.guard();
  QList<Json> projects;
  try {
    projects = co_await c.service->allWorkspaces();
  } catch (...) {
    // A failed or empty project list ends without a message; the error at the end is for a list
    // that lacks the current project.
    co_return;
  }
  if (!guard || !current(c) || projects.isEmpty()) co_return;
  for (const Json &project : projects) {
    if (m_workspaceId && workText(project, "id") == *m_workspaceId) {
      (void)co_await _changeArchive(project, false, true);
      co_return;
    }
  }
  setError(QStringLiteral("无法核对当前项目，请从已归档列表恢复。"));
}

}  // namespace veltro::work
