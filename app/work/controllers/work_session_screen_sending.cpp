// The work session screen's state: the action runner, creating sessions, sending turns, the
// uploads of queued inputs, skills and picking materials.

#include "work/controllers/work_session_screen_state.h"

#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "work/models/work_report_result.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"

#include <algorithm>

namespace veltro::work {

namespace {

// Thrown by _createSession when the captured identity no longer holds, before the request, after
// its reply or after the screen callbacks.
const QString kIdentityChanged = QStringLiteral("工作身份已变化，请重新打开技能");

// Returns null for a value that is not an object as well as for a missing key, so nested lookups
// such as workflow then steps need just a null check each.
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

// Rows are looked up by key again after an await, because the user can remove inputs meanwhile and
// shift the indexes. Returns -1 when the row is gone.
qsizetype indexOfInput(const QList<DialogueInput> &inputs, const QString &key) {
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    if (inputs[i].key == key) return i;
  }
  return -1;
}

}  // namespace

// Runs one action at a time. A call made while another action is loading is dropped, not queued,
// and it returns without emitting actionFinished. Failures end here: they are recorded on the
// screen and are not rethrown, so a caller that awaits this must check the state itself to learn
// the outcome.
QCoro::Task<> WorkSessionScreenState::_execute(std::function<QCoro::Task<>()> action, bool preserveRequestError) {
  const Capture c = capture();
  if (m_loading || m_closing || !current(c)) co_return;
  const auto guard = m_life.guard();
  ++m_executeCounter;
  m_loading = true;
  m_error.reset();
  notify();
  try {
    // The action lives in this coroutine's own parameter, so the captures of a lambda that is
    // itself a coroutine, as in stop(), stay valid while it is suspended.
    co_await action();
  } catch (...) {
    if (guard && current(c)) {
      const std::exception_ptr error = std::current_exception();
      _recordReadError(error);
      // A message from the service replaces whatever _recordReadError left. The connection notice
      // has to be cleared with it, since _notice() shows that notice ahead of m_error.
      if (preserveRequestError) {
        try {
          std::rethrow_exception(error);
        } catch (const WorkRequestException &failure) {
          m_error = failure.message();
          m_connectionNotice.reset();
          notify();
        } catch (...) {
        }
      }
    }
  }
  // Once the guard fails the object is gone, so neither a member nor the signal may be touched.
  if (!guard) co_return;
  if (current(c)) {
    m_loading = false;
    if (m_historyOpen) ++m_historyRevision;
    notify();
  }
  // Emitted even when the scope changed during the action, because close preparation may be
  // waiting for this signal.
  Q_EMIT actionFinished();
}

// Merges both sources in order and drops repeats. Pending ids 5, 7 with cloud selections 7, one
// without an id, and 9 give 5, 7, 9; a selection without an id is not counted towards the limit
// either.
QList<qint64> WorkSessionScreenState::distinctMaterialIds() const {
  QList<qint64> ids;
  for (qint64 id : m_pendingFileIds) {
    if (!ids.contains(id)) ids.append(id);
  }
  for (const auto &selection : m_cloudMaterials) {
    if (selection.item.id && !ids.contains(*selection.item.id)) ids.append(*selection.item.id);
  }
  return ids;
}

// Checks everything that can stop a turn before any request goes out. States the screen already
// shows, such as running or offline, return silently; conditions the user has to resolve set an
// error.
QCoro::Task<> WorkSessionScreenState::_send() {
  if (m_archived || m_workspaceArchived || _answeringQuestion()) co_return;
  if (m_sessionId && !m_sessionLoaded) co_return;
  if (m_params.dialogueMode && !m_draftRestored) {
    setError(QStringLiteral("对话状态尚未恢复，请刷新后再发送。"));
    co_return;
  }
  const QString text = m_input.trimmed();
  if (text.isEmpty() || _running() || m_status == u"offline") co_return;
  const int limit = m_params.dialogueMode ? kMaxDialogueMaterials : kMaxWorkMaterials;
  // The count is of distinct ids, so a file that is both pending and selected counts once, and
  // reaching the limit exactly is still accepted.
  if (distinctMaterialIds().size() > limit) {
    setError(QStringLiteral("已超出本次资料数量上限，请减少资料后发送。"));
    co_return;
  }
  if (!m_dirtyForms.isEmpty()) {
    setError(QStringLiteral("请先保存业务信息，再发送任务。"));
    co_return;
  }
  // _uploadDialogueInputs skips refused rows, so without this check the turn would go out lacking
  // a file the user can still see in the list.
  if (std::any_of(m_dialogueInputs.cbegin(), m_dialogueInputs.cend(), [](const DialogueInput &input) { return input.refused; })) {
    setError(QStringLiteral("请先移除不能上传的资料，再发送。"));
    co_return;
  }
  const Capture c = capture();
  // The counter grows with each forced stop and is not wound back when the update is called off.
  // Comparing it shows that a stop happened during the turn even if the stop flag has been cleared
  // since.
  const quint64 stopGeneration = m_updateStopGeneration;
  co_await _execute([this, c, text, stopGeneration]() { return _sendTurn(c, text, stopGeneration); },
                    m_params.dialogueMode);
}

// Takes a turn through its steps in a fixed order: session, materials, uploads, message id, saved
// state, then the send itself. A step that throws ends the turn before the later ones, and the
// pending text and id stay for a retry.
QCoro::Task<> WorkSessionScreenState::_sendTurn(Capture c, QString text, quint64 stopGeneration) {
  const auto guard = m_life.guard();
  // The guard is tested first, so the members behind the other two tests are not read after
  // destruction. Each await below is followed by this check or a plain guard check, except the
  // final refresh.
  const auto holds = [&] { return guard && current(c) && stopGeneration == m_updateStopGeneration; };
  if (!m_sessionId) {
    // Without a title supplied for an automatic submission, the first line of the text serves:
    // "A\nB" gives "A".
    const QString title = m_params.autoSubmit && m_params.title ? *m_params.title : text.section(QLatin1Char('\n'), 0, 0);
    co_await _ensureSession(title);
    if (!holds() || !m_sessionId) co_return;
  } else if (!m_pendingFileIds.isEmpty() || !m_cloudMaterials.isEmpty()) {
    // Needed just for an existing session; a new one received the same ids in its create call.
    const QStringList inputs = co_await c.service->addMaterials(*m_sessionId, distinctMaterialIds());
    if (!holds()) co_return;
    m_boundInputs = inputs;
    m_pendingFileIds.clear();
    notify();
  }
  const QString session = *m_sessionId;
  if (m_params.dialogueMode) {
    co_await _uploadDialogueInputs();
    // The upload can end quietly when the session changes, so the id is compared with the copy
    // taken before it.
    if (!holds() || m_sessionId != session) co_return;
  }
  // The pending fields survive a failed send. Sending "A" again with the same context therefore
  // reuses the first message id, while changing the text to "B" or the context produces a new one.
  const bool repeat = text == m_pendingText && m_pendingMessageId && m_pendingContext == m_dialogueContext;
  if (!repeat) {
    m_pendingText = text;
    m_pendingContext = m_dialogueContext;
    m_pendingMessageId = newWorkMessageId();
  }
  if (m_params.dialogueMode) {
    // Awaited ahead of the request: if saving throws, the message is not sent.
    co_await _persistDialogueState();
    if (!holds()) co_return;
  }
  // Records the files and the last report as they stand before this turn, so later results can be
  // compared with them. A repeat keeps the baseline of its first attempt.
  if (m_params.resultFirst && !repeat) {
    const WorkReportResult report(m_files, m_messages, m_reportBaseline, m_skill == u"work-presentation");
    Json files = Json::object();
    for (const Json &file : m_files) {
      const Json *digest = field(file, "sha256");
      // A file without a digest is still listed, with null as its value, so that its presence
      // before the turn is known.
      files[workFilePath(file).toStdString()] = digest != nullptr ? *digest : Json();
    }
    Json baseline{{"messageId", m_pendingMessageId->toStdString()}, {"files", files}};
    if (const auto &last = report.report()) {
      Json entry = *last;
      Json formats = Json::array();
      for (const Json &format : report.formats()) formats.push_back(format);
      entry["formats"] = formats;
      entry["completedAt"] = report.completedAt().value_or(Json());
      baseline["lastReport"] = entry;
    }
    m_reportBaseline = baseline;
    // The baseline must be stored before the turn starts; a failed write throws and the send below
    // is not reached.
    if (!m_store.setText(_reportBaselineKey(), json::dumpCompactText(baseline))) {
      throw WorkRequestException(QStringLiteral("报告版本关联尚未保存，请重试发送。"));
    }
  }
  const std::optional<QString> context = m_pendingContext;
  // An empty context is passed as no context at all.
  co_await c.service->send(session, text, context && !context->isEmpty() ? context : std::nullopt,
                           *m_pendingMessageId);
  if (!holds()) co_return;
  // updateParams can put in a new context while the request is under way. That one belongs to the
  // next turn, so the context is cleared only if it is still the one just sent.
  if (m_dialogueContext == m_pendingContext) m_dialogueContext.reset();
  // With the turn accepted, dropping the pending identity makes the same text typed again a new
  // message with its own id.
  m_pendingText.reset();
  m_pendingMessageId.reset();
  m_pendingContext.reset();
  setInputText(QString());
  m_cloudMaterials.clear();
  m_dialogueInputs.clear();
  // Set locally without waiting for the refresh, so _running() blocks a second send at once.
  m_status = QStringLiteral("busy");
  m_reviewResult.reset();
  m_reviewManifestJson.reset();
  notify();
  if (m_params.dialogueMode) {
    co_await _persistDialogueState();
    if (!holds()) co_return;
  }
  if (m_params.onHistoryChanged) m_params.onHistoryChanged();
  // The callback runs outside code that may destroy this screen, hence another guard check before
  // members are used.
  if (!guard) co_return;
  if (m_eventsReconnect) _connectEvents();
  co_await _refresh();
}

// Callers that arrive while a session is being created share that one task, and the title of the
// first caller is the one used. A session that already exists makes this a no-op.
QCoro::Task<> WorkSessionScreenState::_ensureSession(QString title) {
  if (m_archived || m_workspaceArchived) throw WorkRequestException(QStringLiteral("请先恢复已归档的项目或会话。"));
  if (m_sessionId) co_return;
  if (!m_creation) m_creation = std::make_shared<async::SharedTask<void>>(_createSession(title));
  // The local copy keeps the task alive while it is awaited, even after another waiter has reset
  // the member.
  const auto shared = m_creation;
  const auto guard = m_life.guard();
  try {
    co_await shared->result();
  } catch (...) {
    // Compared before the reset so that a late waiter does not clear a newer creation. After a
    // failure the member is empty and the next call starts again.
    if (guard && m_creation == shared) m_creation.reset();
    throw;
  }
  if (guard && m_creation == shared) m_creation.reset();
}

QCoro::Task<> WorkSessionScreenState::_createSession(QString title) {
  const Capture c = capture();
  const quint64 stopGeneration = m_updateStopGeneration;
  if (!current(c)) throw WorkRequestException(kIdentityChanged);
  const auto guard = m_life.guard();
  const auto holds = [&] { return guard && current(c) && stopGeneration == m_updateStopGeneration; };
  std::optional<QString> mode;
  // Dialogue mode asks for "full" outright. Elsewhere a mode is sent just when one was chosen;
  // otherwise the field is left out.
  if (m_params.dialogueMode) {
    mode = QStringLiteral("full");
  } else if (m_permissionModeChosen) {
    mode = m_permissionMode;
  }
  // The id outlives a failed attempt, so a retry for the same skill repeats it; _selectSkill drops
  // it when the skill changes.
  if (!m_creationId) m_creationId = newWorkCreationId();
  // Derived from the scope key, so it is computed before the await, while the scope is known to be
  // the one creating the session.
  const QString savedKey = _savedKey();
  const Json reply = co_await c.service->create(m_capability, *m_creationId, distinctMaterialIds(), mode, m_skill, title,
                                                m_params.dialogueMode ? std::nullopt : m_workspaceId);
  if (!holds()) throw WorkRequestException(kIdentityChanged);
  // Restoring the bindings from the reply can replace what the user has typed into the forms, so
  // values and unsaved marks are kept aside and put back below.
  const Json formValues = m_formValues;
  const QSet<QString> dirty = m_dirtyForms;
  const QString id = workText(reply, "id");
  m_sessionId = id;
  const Json *metadata = field(reply, "metadata");
  // Anything but an explicit "full", including missing metadata, falls back to "ask".
  m_permissionMode = metadata != nullptr && workText(*metadata, "permissionMode") == u"full" ? QStringLiteral("full")
                                                                                              : QStringLiteral("ask");
  m_sessions.prepend(reply);
  const QList<Json> steps = m_workflowSteps;
  _restoreBindings(reply);
  // A session whose record names no workflow keeps the skill's: the form being filled stays.
  if (m_workflowSteps.isEmpty()) m_workflowSteps = steps;
  m_formValues = formValues;
  m_dirtyForms.unite(dirty);
  // These ids went out with the create call; leaving them would add them again on the next send.
  m_cloudMaterials.clear();
  m_pendingFileIds.clear();
  notify();
  co_await _bindDialogueSession(id);
  // Returns instead of throwing, because the session exists by now; _sendTurn makes the same check
  // itself.
  if (!holds()) co_return;
  if (m_params.onSessionChanged) m_params.onSessionChanged(id);
  if (!guard) co_return;
  if (m_params.onHistoryChanged) m_params.onHistoryChanged();
  if (!guard) co_return;
  // The callbacks may have switched the identity, so it is tested again before the id is saved as
  // the scope's last session.
  if (!current(c)) throw WorkRequestException(kIdentityChanged);
  m_store.setText(savedKey, id);
  _connectEvents();
}

// Moves the dialogue draft from its "new" key to one that carries the session id. The state is
// persisted under the new key before the old entries are removed, so a failed save leaves the old
// copy in place.
QCoro::Task<> WorkSessionScreenState::_bindDialogueSession(QString sessionId) {
  if (!m_params.dialogueMode) co_return;
  const QString key = QStringLiteral("dialogue_draft:") + scopeDigest() + u':' + sessionId;
  if (key == m_dialogueDraftKey) co_return;
  const QString old = std::exchange(m_dialogueDraftKey, key);
  co_await _persistDialogueState();
  bool removed = true;
  for (const QString &suffix : {QString(), QStringLiteral(":pending"), QStringLiteral(":context"), QStringLiteral(":questions")}) {
    m_written.remove(old + suffix);
    // remove() stands on the left of && so that each suffix is attempted even after an earlier one
    // failed.
    removed = m_store.remove(old + suffix) && removed;
  }
  if (!removed) throw WorkRequestException(QStringLiteral("会话草稿迁移未完成，请重试。"));
}

// Sends the prepared request automatically, at most once. start() calls it after the first load,
// and a forced stop also sets the flag so that reopening does not submit.
QCoro::Task<> WorkSessionScreenState::_submitInitialDelivery() {
  if (!m_params.autoSubmit || m_initialSubmitted || !current(capture()) || m_loading || m_reconnecting || m_error ||
      m_sessionId || m_input.trimmed().isEmpty()) {
    co_return;
  }
  // Set before the send, so a failed first attempt is left for the user to repeat.
  m_initialSubmitted = true;
  co_await _send();
}

// Uploads the inputs one after another and stops at the first failure. If the second of three
// fails, the first already has its path and a retry sends just the second and third.
QCoro::Task<> WorkSessionScreenState::_uploadDialogueInputs() {
  if (!m_sessionId) co_return;
  const QString session = *m_sessionId;
  const Capture c = capture();
  const auto guard = m_life.guard();
  // Keys are gathered up front because the list itself can change during each upload.
  QStringList keys;
  for (const DialogueInput &input : m_dialogueInputs) {
    // A refused file holds no bytes: it is never sent.
    if (!input.path && !input.refused) keys << input.key;
  }
  for (const QString &key : keys) {
    qsizetype index = indexOfInput(m_dialogueInputs, key);
    if (index < 0 || m_dialogueInputs[index].path) continue;
    m_dialogueInputs[index].uploading = true;
    m_dialogueInputs[index].error.reset();
    notify();
    // A copy, since a reference into the list could dangle across the await.
    const DialogueInput input = m_dialogueInputs[index];
    Json reply;
    try {
      reply = co_await c.service->uploadDialogueInput(session, input.name, input.bytes, input.source);
    } catch (...) {
      if (!guard || !current(c) || m_sessionId != session) co_return;
      const std::exception_ptr error = std::current_exception();
      index = indexOfInput(m_dialogueInputs, key);
      if (index >= 0) {
        m_dialogueInputs[index].uploading = false;
        m_dialogueInputs[index].error = _errorMessage(error);
      }
      notify();
      // Rethrown after the row is marked, so a turn waiting on this upload is not sent without the
      // file.
      throw;
    }
    if (!guard || m_stoppedForUpdate || !_matchesIdentityScope(c.service, c.scopeKey) || m_sessionId != session) co_return;
    index = indexOfInput(m_dialogueInputs, key);
    const QString path = workText(reply, "path");
    if (index >= 0) {
      m_dialogueInputs[index].path = path;
      m_dialogueInputs[index].uploading = false;
    }
    // The path is bound even if the row was removed during the upload, because the service has
    // already received the file.
    if (!m_boundInputs.contains(path)) m_boundInputs.append(path);
    notify();
  }
}

QCoro::Task<> WorkSessionScreenState::stop() {
  // Runs as an ordinary action, so a stop requested while another action is loading has no effect.
  co_await _execute([this]() -> QCoro::Task<> {
    const Capture c = capture();
    const auto guard = m_life.guard();
    if (!m_sessionId) co_return;
    co_await c.service->abort(*m_sessionId);
    if (!guard) co_return;
    m_status = QStringLiteral("cancelled");
    notify();
    co_await _refresh();
  });
}

QCoro::Task<> WorkSessionScreenState::_continueWork() {
  if (!_canContinue()) co_return;
  const Capture c = capture();
  const std::optional<QString> session = m_sessionId;
  const auto guard = m_life.guard();
  // Refreshes first, as the session may have moved on since it was shown; the conditions are then
  // checked again. The send follows outside this action because a nested _execute would be dropped
  // while m_loading is set.
  co_await _execute([this]() { return _refresh(); });
  if (!guard || !current(c) || m_sessionId != session || !_canContinue()) co_return;
  // Text the user has already typed takes precedence over the standard request to continue.
  if (m_input.trimmed().isEmpty()) {
    setInputText(QStringLiteral("请从已保存的进度继续完成任务。"));
    if (m_params.dialogueMode) _saveDialogueDraft();
  }
  co_await _send();
}

// ---- Skills.

void WorkSessionScreenState::_selectSkill(const std::optional<QString> &keyOrName) {
  // Read before anything changes, so the end of the method can tell a new skill from the same one
  // chosen again.
  const std::optional<QString> previous = _selectedSkillKey();
  m_dirtyForms.clear();
  const Json *chosen = nullptr;
  int matches = 0;
  if (keyOrName && !keyOrName->isEmpty()) {
    for (const Json &skill : m_skills) {
      if (!json::find(skill, "name") || !json::find(skill, "name")->is_string()) continue;
      if (workSkillKey(skill) == *keyOrName || workText(skill, "name") == *keyOrName) {
        chosen = &skill;
        ++matches;
      }
    }
  }
  // The value may be a key or a name, and exactly one skill must match. Two skills sharing the
  // given name give 2 matches, and the selection is cleared instead of guessed.
  if (matches == 1) {
    m_skill = workText(*chosen, "name");
    const Json *capability = field(*chosen, "capability");
    m_capability = capability != nullptr && capability->is_object() ? std::optional<Json>(*capability) : std::nullopt;
  } else {
    m_skill.reset();
    m_capability.reset();
    chosen = nullptr;
  }
  m_workflowSteps.clear();
  if (chosen != nullptr) {
    const Json *workflow = field(*chosen, "workflow");
    const Json *steps = workflow != nullptr ? field(*workflow, "steps") : nullptr;
    if (steps != nullptr && steps->is_array()) {
      for (const Json &step : *steps) {
        if (step.is_object()) m_workflowSteps.append(step);
      }
    }
  }
  m_formValues = Json::object();
  m_formRevision = 0;
  // A creation id belongs to one choice of skill. Choosing the same skill again keeps it, though
  // the form values are reset either way.
  if (_selectedSkillKey() != previous) {
    m_creationId.reset();
    m_workflowPanelId.reset();
  }
}

void WorkSessionScreenState::chooseSkill(const QString &key) {
  // The skill is fixed once a session exists.
  if (!current(capture()) || m_sessionId || m_loading || _running()) return;
  _selectSkill(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
  notify();
}

// ---- Materials.

QCoro::Task<> WorkSessionScreenState::_pickDialogueFiles(bool folder) {
  if (m_archived || m_workspaceArchived || m_loading || _running() || m_closing || m_choosingFiles) co_return;
  const auto guard = m_life.guard();
  // Blocks a second picker, and _prepareDialogueCloseOnce refuses to leave while it is set.
  m_choosingFiles = true;
  notify();
  // Nothing may escape here, or the flag would stay set; _chooseDialogueFiles reports its own
  // errors.
  try {
    co_await _chooseDialogueFiles(folder);
  } catch (...) {
  }
  if (!guard) co_return;
  m_choosingFiles = false;
  notify();
}

QCoro::Task<> WorkSessionScreenState::_chooseDialogueFiles(bool folder) {
  const Capture c = capture();
  if (!current(c) || !m_host.chooseInputs) co_return;
  const auto guard = m_life.guard();
  try {
    const QList<GovernmentImportFile> chosen = co_await m_host.chooseInputs(folder);
    if (!guard || !current(c) || chosen.isEmpty()) co_return;
    const int batch = ++m_pickCounter;
    qint64 total = 0;
    int materials = static_cast<int>(m_boundInputs.size());
    for (const DialogueInput &input : m_dialogueInputs) {
      // Bytes of uploaded rows still in the list count towards the total, while their number is
      // already covered by m_boundInputs, so the counter below adds just the waiting ones.
      total += input.bytes.size();
      if (!input.path && !input.refused) ++materials;
    }
    const QString limits = QStringLiteral("最多200份资料、合计96MiB，单份64MiB；请减少本次选择。");
    QList<DialogueInput> accepted;
    QSet<QString> names;
    for (const GovernmentImportFile &file : chosen) {
      // Takes the larger of the stated size and the bytes held, so a file that was not read is
      // still judged by its stated size.
      const qint64 size = std::max<qint64>(file.size, file.bytes.size());
      // A file over 64 MiB was never read: it gets a row of its own with the reason, which the
      // user removes; the rest of the pick goes on.
      const bool tooLarge = size > kMaxPickFileBytes && file.bytes.isEmpty();
      // A pick is accepted whole or not at all, apart from oversized rows. With 80 MiB queued, a
      // 20 MiB file makes 100 and exceeds 96, so the throw discards the files accepted before it
      // too.
      if (!tooLarge && (size > kMaxPickFileBytes || total + size > kMaxPickTotalBytes ||
                        materials + accepted.size() >= kMaxDialogueMaterials)) {
        throw WorkRequestException(limits);
      }
      // A stated size without bytes means the read failed; a file that is truly empty passes.
      if (!tooLarge && (file.refusal || (file.bytes.isEmpty() && file.size > 0))) {
        throw WorkRequestException(QStringLiteral("无法读取所选资料，请重新选择。"));
      }
      if (!tooLarge) total += size;
      // The batch number separates picks, and the loop separates equal paths within one. In batch
      // 2, three files a.txt become 资料2/a.txt, 资料2/来源2/a.txt and 资料2/来源3/a.txt.
      QString name = QStringLiteral("资料%1/%2").arg(batch).arg(file.relativePath);
      for (int n = 2; names.contains(name); ++n) {
        name = QStringLiteral("资料%1/来源%2/%3").arg(batch).arg(n).arg(file.relativePath);
      }
      names.insert(name);
      DialogueInput input;
      input.key = QStringLiteral("pick-%1-%2").arg(batch).arg(accepted.size());
      input.name = name;
      input.bytes = file.bytes;
      input.source = folder ? QStringLiteral("本地文件夹") : QStringLiteral("本地文件");
      if (tooLarge) {
        input.error = QStringLiteral("单份资料不能超过64MiB。");
        input.refused = true;
      }
      accepted.append(input);
    }
    m_dialogueInputs.append(accepted);
    m_error.reset();
    notify();
  } catch (...) {
    if (guard && current(c)) setError(_errorMessage(std::current_exception()));
  }
}

QCoro::Task<> WorkSessionScreenState::_pickFiles() {
  if (m_params.dialogueMode) {
    co_await _pickDialogueFiles(false);
    co_return;
  }
  const Capture c = capture();
  if (m_archived || m_workspaceArchived || !current(c) || m_loading || _running() || !m_host.pickCloudFiles) co_return;
  const auto guard = m_life.guard();
  QList<qint64> excluded;
  // Just the cloud selections are excluded from the picker; an overlap with the pending file ids
  // is folded later by distinctMaterialIds.
  for (const auto &selection : m_cloudMaterials) {
    if (selection.item.id) excluded.append(*selection.item.id);
  }
  const auto picked = co_await m_host.pickCloudFiles(excluded);
  if (!guard || !picked || !current(c)) co_return;
  m_cloudMaterials.append(*picked);
  notify();
}

void WorkSessionScreenState::removeCloudMaterial(qint64 fileId) {
  if (m_loading || _running()) return;
  m_cloudMaterials.removeIf([&](const auto &selection) { return selection.item.id == fileId; });
  notify();
}

void WorkSessionScreenState::removeDialogueInput(const QString &key) {
  // An uploaded input stays, since the session already holds it. A row may go during its own
  // upload, which _uploadDialogueInputs allows for.
  m_dialogueInputs.removeIf([&](const DialogueInput &input) { return input.key == key && !input.path; });
  notify();
}

QCoro::Task<> WorkSessionScreenState::retryDialogueInputs() {
  co_await _execute([this]() { return _uploadDialogueInputs(); }, true);
}

}  // namespace veltro::work
