// The work session screen's composer: the text and its dialogue draft, the pending turn, and
// sending, continuing and stopping the turn.

#include "work/controllers/work_composer_state.h"

#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "work/controllers/work_session_screen_state.h"
#include "work/models/work_report_result.h"
#include "work/services/work_session_service.h"

#include <algorithm>

namespace veltro::work {

namespace {

// Turns the composer's text into a turn on the service and keeps what is needed to repeat it after
// a failure. _send checks the preconditions; _sendTurn then creates the session or adds materials,
// uploads dialogue inputs, records the pending turn, calls the service, clears the composer and
// refreshes. In dialogue mode the text, pending turn, context and question answers are four store
// entries under one key, and _restoreDraft has to finish reading them before _persistDialogueState
// will write. Waits are followed by checks of the life guard, and mostly of the scope and stop
// generation too.
const QString kIdentityChanged = QStringLiteral("工作身份已变化，请重新打开技能");
const QString kDraftUnsaved = QStringLiteral("对话草稿或发送标识未保存，请重试后再发送。");
const QString kDamagedPending = QStringLiteral("未发送的消息记录已损坏，已丢弃，请核对后重新发送");

const Json *field(const Json &object, const char *key) {
  return object.is_object() ? json::find(object, key) : nullptr;
}

}  // namespace

WorkComposerState::WorkComposerState(WorkSessionScreenState &state) : m_state(state) {}

WorkComposerState::~WorkComposerState() = default;

bool WorkComposerState::canSend() const {
  return !m_state.m_archived && !m_state.m_workspaceArchived && !m_state.m_loading &&
         (!m_state.m_sessionId || m_state.m_sessionLoaded) && m_state.m_status != u"offline";
}

// Continuing needs a loaded, error-free session with a turn notice, no open permission request and
// no pending turn; a pending turn is repeated through _send instead.
bool WorkComposerState::_canContinue() const {
  if (m_state.m_archived || m_state.m_workspaceArchived || m_state.m_loading || m_state.m_connection.m_reconnecting ||
      m_state.m_sessionUnavailable || !m_state.m_sessionLoaded || m_state.m_error ||
      m_state.m_connection.m_connectionNotice) {
    return false;
  }
  return m_state._turnNotice().has_value() && m_state.m_approvals.m_permissions.isEmpty() && !m_pendingMessageId &&
         !m_pendingText;
}

// For changes made by the state: it emits inputReset so the editor takes over the text. setInput
// is the counterpart for typing and emits no such signal, only notify.
void WorkComposerState::setInputText(const QString &text) {
  if (m_input == text) return;
  m_input = text;
  Q_EMIT inputReset(text);
}

void WorkComposerState::setInput(const QString &text) {
  if (m_input == text) return;
  m_input = text;
  if (m_state.m_params.dialogueMode) _saveDialogueDraft();
  m_state.notify();
}

void WorkComposerState::setQuestionDraft(const QString &groupId, const Json &draft) {
  m_questionDrafts.insert(groupId, draft);
  _saveDialogueDraft();
}

QCoro::Task<> WorkComposerState::_persistDialogueState() {
  // Before the restore, the members still hold their start values; writing them would replace the
  // stored draft with an empty one.
  if (!m_draftRestored) co_return;
  const QString key = m_dialogueDraftKey;
  const QString text = m_input;
  const std::optional<QString> context = m_dialogueContext;
  std::optional<QString> questions;
  if (!m_questionDrafts.isEmpty()) {
    Json object = Json::object();
    for (auto it = m_questionDrafts.cbegin(); it != m_questionDrafts.cend(); ++it)
      object[it.key().toStdString()] = it.value();
    questions = json::dumpCompactText(object);
  }
  std::optional<QString> pending;
  // The message id decides whether a pending record exists; a missing text is stored as an empty
  // one.
  if (m_pendingMessageId) {
    pending = writeWorkPendingTurn({*m_pendingMessageId, m_pendingText.value_or(QString()), m_pendingContext});
  }
  // The store writes at once, so the writes of successive calls keep their order. An entry is
  // written only when its value differs from what this state last wrote there (typing changes the
  // text alone, not the three other entries).
  bool ok = true;
  const auto put = [&](const QString &entry, const std::optional<QString> &value) {
    const auto last = m_written.constFind(entry);
    // No record in m_written means the stored value is unknown, so the write goes ahead. A
    // recorded nullopt means the entry was removed, and a second removal is skipped.
    if (last != m_written.cend() && *last == value) return;
    const bool done = value ? m_state.m_store.setText(entry, *value) : m_state.m_store.remove(entry);
    if (done) {
      m_written.insert(entry, value);
    } else {
      // After a failure the stored value is uncertain; forgetting the record makes the next call
      // try again even with the same value.
      m_written.remove(entry);
    }
    ok = ok && done;
  };
  // An empty text becomes nullopt, which removes the entry. With key "K" the four entries are "K",
  // "K:pending", "K:context" and "K:questions".
  put(key, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
  put(key + QStringLiteral(":pending"), pending);
  put(key + QStringLiteral(":context"), context);
  put(key + QStringLiteral(":questions"), questions);
  if (!ok) {
    m_state.setError(kDraftUnsaved);
    throw WorkRequestException(kDraftUnsaved);
  }
}

// The exception is dropped because _persistDialogueState has already put the message on screen
// through setError.
void WorkComposerState::_saveDialogueDraft() {
  async::runDetached(_persistDialogueState(), [](const std::exception_ptr &) {});
}

QCoro::Task<> WorkComposerState::_restoreDraft(WorkScopeCapture c) {
  const QString digest = m_state.scopeDigest();
  const QString newKey = QStringLiteral("dialogue_draft:") + digest + QStringLiteral(":new");
  const QString key =
      QStringLiteral("dialogue_draft:") + digest + u':' + m_state.m_sessionId.value_or(QStringLiteral("new"));
  // A draft begun before the session existed is moved to the session's key. This needs a session
  // key with neither text nor pending turn, a saved session id equal to the open one, and a text
  // under ":new". With digest D and session s1, "dialogue_draft:D:new" moves to
  // "dialogue_draft:D:s1".
  const bool migrate = key != newKey && !m_state.m_store.text(key) &&
                       !m_state.m_store.text(key + QStringLiteral(":pending")) && m_state.m_sessionId &&
                       m_state.m_store.text(m_state._savedKey()) == *m_state.m_sessionId &&
                       m_state.m_store.text(newKey).has_value();
  const QString source = migrate ? newKey : key;
  if (const auto questions = m_state.m_store.text(source + QStringLiteral(":questions"))) {
    const auto decoded = json::tryParse(questions->toUtf8());
    if (decoded && decoded->is_object()) {
      m_questionDrafts.clear();
      for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        // Values that aren't objects are skipped, so one bad entry doesn't cost the other answers.
        if (it.value().is_object()) m_questionDrafts.insert(json::qstr(it.key()), it.value());
      }
    }
  }
  // A context already set takes precedence over the stored one.
  if (!m_dialogueContext) m_dialogueContext = m_state.m_store.text(source + QStringLiteral(":context"));
  if (const auto stored = m_state.m_store.text(source + QStringLiteral(":pending"))) {
    try {
      // Restoring the message id along with the text lets _send recognise the same turn after a
      // restart and reuse the id.
      const WorkPendingTurn turn = readWorkPendingTurn(*stored);
      m_pendingMessageId = turn.messageId;
      m_pendingText = turn.text;
      m_pendingContext = turn.context;
    } catch (const WorkFormatError &) {
      // A damaged record would fail every load for good: it goes, the draft text stays.
      m_state.m_store.remove(source + QStringLiteral(":pending"));
      m_written.remove(source + QStringLiteral(":pending"));
      m_state.m_error = kDamagedPending;
    }
  }
  m_dialogueDraftKey = key;
  if (const auto text = m_state.m_store.text(source)) {
    // The stored text replaces an empty input or the untouched opening prompt, but not something
    // the user has typed meanwhile.
    if (m_input.isEmpty() || m_input == m_state.m_params.prompt.value_or(QString())) setInputText(*text);
  }
  // This opens _persistDialogueState for writing. It has to follow the reads and the new
  // m_dialogueDraftKey, and precede the migration's own save below.
  m_draftRestored = true;
  if (m_state.m_params.resultFirst && m_state.m_sessionId) {
    const auto baseline = m_state.m_store.text(m_state.m_outputs._reportBaselineKey());
    const auto decoded = baseline ? json::tryParse(baseline->toUtf8()) : std::nullopt;
    // A baseline that is absent, unparsable or not an object ends up as nullopt.
    m_state.m_outputs.m_reportBaseline = decoded && decoded->is_object() ? decoded : std::nullopt;
  }
  m_state.notify();
  if (!migrate) co_return;
  // The new entries are written before the old ones go; a failed write throws here and leaves the
  // old draft in place.
  co_await _persistDialogueState();
  if (!m_state.current(c)) co_return;
  bool removed = true;
  for (const QString &suffix :
       {QString(), QStringLiteral(":pending"), QStringLiteral(":context"), QStringLiteral(":questions")}) {
    // Without forgetting the record, a later save of the same value under this key would be
    // skipped although the entry is gone.
    m_written.remove(newKey + suffix);
    // The removal stands left of &&, so the remaining entries are still tried after one has
    // failed.
    removed = m_state.m_store.remove(newKey + suffix) && removed;
  }
  if (!removed) throw WorkRequestException(QStringLiteral("会话草稿迁移未完成，请重试。"));
}

QCoro::Task<> WorkComposerState::_send() {
  if (m_state.m_archived || m_state.m_workspaceArchived || m_state.m_approvals._answeringQuestion()) co_return;
  if (m_state.m_sessionId && !m_state.m_sessionLoaded) co_return;
  // An unrestored draft may hold a pending message id; sending now would give the same turn a
  // second one.
  if (m_state.m_params.dialogueMode && !m_draftRestored) {
    m_state.setError(QStringLiteral("对话状态尚未恢复，请刷新后再发送。"));
    co_return;
  }
  const QString text = m_input.trimmed();
  if (text.isEmpty() || m_state._running() || m_state.m_status == u"offline") co_return;
  const int limit =
      m_state.m_params.dialogueMode ? WorkMaterialState::kMaxDialogueMaterials : WorkMaterialState::kMaxWorkMaterials;
  // Distinct ids are counted, so a material listed twice uses one place. A count equal to the
  // limit still passes.
  if (m_state.m_materials.distinctMaterialIds().size() > limit) {
    m_state.setError(QStringLiteral("已超出本次资料数量上限，请减少资料后发送。"));
    co_return;
  }
  if (!m_state.m_workflow.m_dirtyForms.isEmpty()) {
    m_state.setError(QStringLiteral("请先保存业务信息，再发送任务。"));
    co_return;
  }
  if (std::any_of(m_state.m_materials.m_dialogueInputs.cbegin(), m_state.m_materials.m_dialogueInputs.cend(),
                  [](const DialogueInput &input) { return input.refused; })) {
    m_state.setError(QStringLiteral("请先移除不能上传的资料，再发送。"));
    co_return;
  }
  // Scope and stop generation are taken before _execute, and the text is passed by value, so
  // typing during the send doesn't alter the turn. If either the scope or the generation moves on,
  // _sendTurn stops at its next check.
  const auto c = m_state.capture();
  const quint64 stopGeneration = m_state.m_updateStopGeneration;
  co_await m_state._execute([this, c, text, stopGeneration]() { return _sendTurn(c, text, stopGeneration); },
                            m_state.m_params.dialogueMode);
}

// The order matters: session and materials first, then the pending record, then the service call.
// The pending members are reset after the call has returned, so a throw on the way leaves the turn
// repeatable.
QCoro::Task<> WorkComposerState::_sendTurn(WorkScopeCapture c, QString text, quint64 stopGeneration) {
  const auto guard = m_state.m_life.guard();
  const auto holds = [&] { return guard && m_state.current(c) && stopGeneration == m_state.m_updateStopGeneration; };
  if (!m_state.m_sessionId) {
    // The title is the text's first line unless an automatic submission brings its own:
    // "Report\nuse the table" gives "Report".
    const QString title = m_state.m_params.autoSubmit && m_state.m_params.title ? *m_state.m_params.title
                                                                                : text.section(QLatin1Char('\n'), 0, 0);
    co_await _ensureSession(title);
    if (!holds() || !m_state.m_sessionId) co_return;
  } else if (!m_state.m_materials.m_pendingFileIds.isEmpty() || !m_state.m_materials.m_cloudMaterials.isEmpty()) {
    // An existing session needs its materials added before the message that relies on them; a new
    // one received them in _createSession. m_cloudMaterials stays filled until the send succeeds,
    // so a retry adds them again.
    const QStringList inputs =
        co_await c.service->addMaterials(*m_state.m_sessionId, m_state.m_materials.distinctMaterialIds());
    if (!holds()) co_return;
    m_state.m_materials.m_boundInputs = inputs;
    m_state.m_materials.m_pendingFileIds.clear();
    m_state.notify();
  }
  const QString session = *m_state.m_sessionId;
  if (m_state.m_params.dialogueMode) {
    co_await m_state.m_materials._uploadDialogueInputs();
    if (!holds() || m_state.m_sessionId != session) co_return;
  }
  // Text and context must both match the pending turn for its id to be reused. If "hello" failed
  // under id m1, sending "hello" again uses m1, while "hello!" gets a new id.
  const bool repeat = text == m_pendingText && m_pendingMessageId && m_pendingContext == m_dialogueContext;
  if (!repeat) {
    m_pendingText = text;
    m_pendingContext = m_dialogueContext;
    m_pendingMessageId = newWorkMessageId();
  }
  if (m_state.m_params.dialogueMode) {
    // The id has to be stored before the network call: if the application ends during the send,
    // the next start can still repeat the turn under it. A failed save throws, and nothing is
    // sent.
    co_await _persistDialogueState();
    if (!holds()) co_return;
  }
  // The baseline records the outputs as they were before this turn. A repeat keeps the earlier
  // one, since it carries the same message id.
  if (m_state.m_params.resultFirst && !repeat) {
    const WorkReportResult report(m_state.m_outputs.m_files, m_state.m_messages, m_state.m_outputs.m_reportBaseline,
                                  m_state.m_workflow.m_skill == u"work-presentation");
    Json files = Json::object();
    for (const Json &file : m_state.m_outputs.m_files) {
      const Json *digest = field(file, "sha256");
      // Maps the file's path to its sha256, or to null when it has none.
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
    m_state.m_outputs.m_reportBaseline = baseline;
    if (!m_state.m_store.setText(m_state.m_outputs._reportBaselineKey(), json::dumpCompactText(baseline))) {
      throw WorkRequestException(QStringLiteral("报告版本关联尚未保存，请重试发送。"));
    }
  }
  const std::optional<QString> context = m_pendingContext;
  // An empty context is sent as none.
  co_await c.service->send(session, text, context && !context->isEmpty() ? context : std::nullopt, *m_pendingMessageId);
  if (!holds()) co_return;
  // A context set during the send differs from the one that went out and is kept for the next
  // turn.
  if (m_dialogueContext == m_pendingContext) m_dialogueContext.reset();
  m_pendingText.reset();
  m_pendingMessageId.reset();
  m_pendingContext.reset();
  setInputText(QString());
  m_state.m_materials.m_cloudMaterials.clear();
  m_state.m_materials.m_dialogueInputs.clear();
  m_state.m_status = QStringLiteral("busy");
  m_state.m_workflow.m_reviewResult.reset();
  m_state.m_workflow.m_reviewManifestJson.reset();
  m_state.notify();
  if (m_state.m_params.dialogueMode) {
    // With text and pending turn now empty, this save removes their stored entries, so a restart
    // doesn't offer the sent message again.
    co_await _persistDialogueState();
    if (!holds()) co_return;
  }
  if (m_state.m_params.onHistoryChanged) m_state.m_params.onHistoryChanged();
  // The host's callback may have closed the screen, so the guard is tested before members are used
  // again.
  if (!guard) co_return;
  if (m_state.m_connection.m_eventsReconnect) m_state.m_connection._connectEvents();
  co_await m_state._refresh();
}

// Callers that arrive while a session is being created wait for the same task, so one session
// results; the title of the first caller is used.
QCoro::Task<> WorkComposerState::_ensureSession(QString title) {
  if (m_state.m_archived || m_state.m_workspaceArchived)
    throw WorkRequestException(QStringLiteral("请先恢复已归档的项目或会话。"));
  if (m_state.m_sessionId) co_return;
  if (!m_creation) m_creation = std::make_shared<async::SharedTask<void>>(_createSession(title));
  // The local copy keeps the task alive while waiting, even if another waiter resets m_creation
  // first. It also lets the comparisons below spare a newer task.
  const auto shared = m_creation;
  const auto guard = m_state.m_life.guard();
  try {
    co_await shared->result();
  } catch (...) {
    // A failed task is dropped so that the next call can start a fresh creation.
    if (guard && m_creation == shared) m_creation.reset();
    throw;
  }
  if (guard && m_creation == shared) m_creation.reset();
}

QCoro::Task<> WorkComposerState::_createSession(QString title) {
  const auto c = m_state.capture();
  const quint64 stopGeneration = m_state.m_updateStopGeneration;
  if (!m_state.current(c)) throw WorkRequestException(kIdentityChanged);
  const auto guard = m_state.m_life.guard();
  const auto holds = [&] { return guard && m_state.current(c) && stopGeneration == m_state.m_updateStopGeneration; };
  // Dialogue sessions ask for "full"; others pass a mode if the user picked one, and otherwise
  // none, which leaves the choice to the service.
  std::optional<QString> mode;
  if (m_state.m_params.dialogueMode) {
    mode = QStringLiteral("full");
  } else if (m_state.m_approvals.m_permissionModeChosen) {
    mode = m_state.m_approvals.m_permissionMode;
  }
  // The creation id outlives a failed attempt, so a retry presents the same id to the service.
  if (!m_creationId) m_creationId = newWorkCreationId();
  // Computed before the wait, so the new id is saved under the scope that started the creation.
  const QString savedKey = m_state._savedKey();
  const Json reply = co_await c.service->create(
      m_state.m_workflow.m_capability, *m_creationId, m_state.m_materials.distinctMaterialIds(), mode,
      m_state.m_workflow.m_skill, title, m_state.m_params.dialogueMode ? std::nullopt : m_state.m_workspaceId);
  if (!holds()) throw WorkRequestException(kIdentityChanged);
  // Form values and dirty marks are held across _restoreBindings and put back after it, so what
  // the user filled in survives. Copying them after create has returned includes edits made during
  // the wait.
  const Json formValues = m_state.m_workflow.m_formValues;
  const QSet<QString> dirty = m_state.m_workflow.m_dirtyForms;
  const QString id = workText(reply, "id");
  m_state.m_sessionId = id;
  const Json *metadata = field(reply, "metadata");
  // Anything but "full" counts as "ask", including a reply without metadata.
  m_state.m_approvals.m_permissionMode = metadata != nullptr && workText(*metadata, "permissionMode") == u"full"
                                             ? QStringLiteral("full")
                                             : QStringLiteral("ask");
  m_state.m_history.m_sessions.prepend(reply);
  const QList<Json> steps = m_state.m_workflow.m_workflowSteps;
  m_state._restoreBindings(reply);
  // A session whose record names no workflow keeps the skill's: the form being filled stays.
  if (m_state.m_workflow.m_workflowSteps.isEmpty()) m_state.m_workflow.m_workflowSteps = steps;
  m_state.m_workflow.m_formValues = formValues;
  // United rather than assigned, so marks set by _restoreBindings are kept too.
  m_state.m_workflow.m_dirtyForms.unite(dirty);
  // These materials went out with create; left here, the next send would add them again.
  m_state.m_materials.m_cloudMaterials.clear();
  m_state.m_materials.m_pendingFileIds.clear();
  m_state.notify();
  // The draft moves to the session's key before the host hears of the session and before its id is
  // saved.
  co_await _bindDialogueSession(id);
  if (!holds()) co_return;
  if (m_state.m_params.onSessionChanged) m_state.m_params.onSessionChanged(id);
  if (!guard) co_return;
  if (m_state.m_params.onHistoryChanged) m_state.m_params.onHistoryChanged();
  if (!guard) co_return;
  if (!m_state.current(c)) throw WorkRequestException(kIdentityChanged);
  m_state.m_store.setText(savedKey, id);
  m_state.m_connection._connectEvents();
}

// Moves the draft from the current key to the session's. Outside dialogue mode, or when the key
// already matches, there is nothing to move; without that second test the removal below would
// delete the live draft.
QCoro::Task<> WorkComposerState::_bindDialogueSession(QString sessionId) {
  if (!m_state.m_params.dialogueMode) co_return;
  const QString key = QStringLiteral("dialogue_draft:") + m_state.scopeDigest() + u':' + sessionId;
  if (key == m_dialogueDraftKey) co_return;
  // The key is switched first because _persistDialogueState writes under m_dialogueDraftKey. If
  // that save throws, the old entries stay.
  const QString old = std::exchange(m_dialogueDraftKey, key);
  co_await _persistDialogueState();
  bool removed = true;
  for (const QString &suffix :
       {QString(), QStringLiteral(":pending"), QStringLiteral(":context"), QStringLiteral(":questions")}) {
    m_written.remove(old + suffix);
    removed = m_state.m_store.remove(old + suffix) && removed;
  }
  if (!removed) throw WorkRequestException(QStringLiteral("会话草稿迁移未完成，请重试。"));
}

// A call that fails these conditions leaves m_initialSubmitted unset, so _retryConnection can try
// again after reloading.
QCoro::Task<> WorkComposerState::_submitInitialDelivery() {
  if (!m_state.m_params.autoSubmit || m_initialSubmitted || !m_state.current(m_state.capture()) || m_state.m_loading ||
      m_state.m_connection.m_reconnecting || m_state.m_error || m_state.m_sessionId || m_input.trimmed().isEmpty()) {
    co_return;
  }
  // Set before the wait, so a second call during the send doesn't submit again.
  m_initialSubmitted = true;
  co_await _send();
}

QCoro::Task<> WorkComposerState::stop() {
  co_await m_state._execute([this]() -> QCoro::Task<> {
    const auto c = m_state.capture();
    const auto guard = m_state.m_life.guard();
    if (!m_state.m_sessionId) co_return;
    co_await c.service->abort(*m_state.m_sessionId);
    if (!guard) co_return;
    // Shown at once, without waiting for the refresh.
    m_state.m_status = QStringLiteral("cancelled");
    m_state.notify();
    co_await m_state._refresh();
  });
}

QCoro::Task<> WorkComposerState::_continueWork() {
  if (!_canContinue()) co_return;
  const auto c = m_state.capture();
  const std::optional<QString> session = m_state.m_sessionId;
  const auto guard = m_state.m_life.guard();
  // The state on screen may be stale: the turn could have resumed or a permission request arrived.
  // Hence the refresh and the second _canContinue before anything is sent.
  co_await m_state._execute([this]() { return m_state._refresh(); });
  if (!guard || !m_state.current(c) || m_state.m_sessionId != session || !_canContinue()) co_return;
  // Text the user has already written is sent as it is; the stock request to continue fills in for
  // an empty input.
  if (m_input.trimmed().isEmpty()) {
    setInputText(QStringLiteral("请从已保存的进度继续完成任务。"));
    if (m_state.m_params.dialogueMode) _saveDialogueDraft();
  }
  co_await _send();
}

}  // namespace veltro::work
