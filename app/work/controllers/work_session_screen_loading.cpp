// The work session screen's state: the first load, the refresh of the open session, the event
// stream, the timers and the reconnection, and switching sessions.

#include "work/controllers/work_session_screen_state.h"

#include "foundation/async/guarded.h"
#include "work/models/work_business_messages.h"
#include "work/services/work_event_stream.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

namespace {

// A notice, not an error: _recordReadError shows it for transient failures and leaves m_error as
// it was.
const QString kReconnectText = QStringLiteral("连接暂时中断，正在自动重连…");

const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

// Rethrows the stored exception to get at its type, so the pointer must not be null. Status 403
// comes back as 403; 500, or an exception of another type, gives nothing.
std::optional<int> accessCode(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const WorkRequestException &failure) {
    const auto code = failure.statusCode();
    if (code && (*code == 401 || *code == 403 || *code == 404)) return code;
  } catch (...) {
  }
  return std::nullopt;
}

// Later code reads keys from these items, so entries that are not objects are dropped here. A null
// or non-array list gives an empty result.
QList<Json> objectItems(const Json *list) {
  QList<Json> items;
  if (list == nullptr || !list->is_array()) return items;
  for (const Json &item : *list) {
    if (item.is_object()) items.append(item);
  }
  return items;
}

}  // namespace

// Takes skill, capability, steps and inputs from a session record and clears what belonged to the
// previous one. Values of the wrong type count as absent.
void WorkSessionScreenState::_restoreBindings(const Json &session) {
  const Json *metadataValue = field(session, "metadata");
  const bool hasMetadata = metadataValue != nullptr && metadataValue->is_object();
  // An empty object stands in for missing metadata, so the lookups below need no separate branch.
  const Json metadata = hasMetadata ? *metadataValue : Json::object();
  const Json *skill = field(metadata, "skill");
  m_workflow.m_skill = skill != nullptr && skill->is_string() && !skill->get<std::string>().empty()
                           ? std::optional<QString>(json::qstr(skill->get<std::string>()))
                           : std::nullopt;
  const Json *capability = field(metadata, "capability");
  m_workflow.m_capability =
      capability != nullptr && capability->is_object() ? std::optional<Json>(*capability) : std::nullopt;
  const Json *binding = field(metadata, "sourceResultBinding");
  // The fallback depends on presence, not type: a metadata entry that is there but is not an
  // object hides the session's own entry and ends up as no binding.
  if (binding == nullptr) binding = field(session, "sourceResultBinding");
  m_workflow.m_sourceResultBinding =
      binding != nullptr && binding->is_object() ? std::optional<Json>(*binding) : std::nullopt;
  // Here the choice is made by the metadata itself: if it exists but has no workflow, the
  // session's top-level workflow is not consulted and the steps are empty.
  const Json *workflow = field(hasMetadata ? metadata : session, "workflow");
  m_workflow.m_workflowSteps = objectItems(workflow != nullptr ? field(*workflow, "steps") : nullptr);
  // Clearing the manifest text as well matters: the review pipeline skips its request when the
  // text is unchanged.
  m_workflow.m_reviewResult.reset();
  m_workflow.m_reviewManifestJson.reset();
  m_materials.m_boundInputs.clear();
  if (const Json *inputs = field(session, "inputs"); inputs != nullptr && inputs->is_array()) {
    for (const Json &input : *inputs) {
      if (input.is_string()) m_materials.m_boundInputs.append(json::qstr(input.get<std::string>()));
    }
  }
  // Placeholders until the refresh reads the form, which it does when a step is a project form.
  m_workflow.m_formValues = Json::object();
  m_workflow.m_formRevision = 0;
  m_workflow.m_dirtyForms.clear();
}

// Switching sessions: what the old one showed goes, the opened one's record comes in.
void WorkSessionScreenState::_resetForSession(const std::optional<Json> &row, bool opening) {
  // Invalidates a refresh already running for the old session; its next holds() test fails and it
  // stops writing.
  ++m_refreshGeneration;
  m_sessionId = opening && row ? std::optional<QString>(workText(*row, "id")) : std::nullopt;
  m_workflow.m_workflowPanelId = m_sessionId;
  // The creation id is dropped for a new session; opening an existing one leaves it.
  if (!opening) m_composer.m_creationId.reset();
  m_sessionLoaded = false;
  m_archived = opening && row && workFlag(*row, "archived");
  if (opening) m_workspaceArchived = row && workFlag(*row, "workspaceArchived");
  m_messages.clear();
  m_outputs.m_files.clear();
  m_materials.m_cloudMaterials.clear();
  m_materials.m_dialogueInputs.clear();
  m_approvals.m_questions.clear();
  m_composer.m_questionDrafts.clear();
  m_materials.m_pendingFileIds.clear();
  m_approvals.m_permissions.clear();
  // A record brings its own bindings. Without one, skill, capability and review are emptied, and
  // so is the error, which the other branch keeps.
  if (opening && row) {
    _restoreBindings(*row);
  } else {
    m_materials.m_boundInputs.clear();
    m_workflow.m_capability.reset();
    m_workflow.m_sourceResultBinding.reset();
    m_workflow.m_skill.reset();
    m_workflow._selectSkill(std::nullopt);
    m_workflow.m_reviewResult.reset();
    m_workflow.m_reviewManifestJson.reset();
    m_error.reset();
  }
  m_connection.m_connectionNotice.reset();
  m_queuePosition.reset();
  m_status = QStringLiteral("idle");
  m_composer.setInputText(QString());
  if (opening) {
    m_approvals.m_permissionMode = QStringLiteral("ask");
    // Marked unknown until the refresh has read the status, which keeps the mode from being
    // changed on a guess.
    m_approvals.m_permissionModeKnown = false;
  } else {
    // A new session has no status to wait for, so its mode is known at once: in dialogue mode
    // "full", counted as chosen, otherwise "ask", not yet chosen.
    m_approvals.m_permissionMode = m_params.dialogueMode ? QStringLiteral("full") : QStringLiteral("ask");
    m_approvals.m_permissionModeKnown = true;
    m_approvals.m_permissionModeChosen = m_params.dialogueMode;
  }
  m_composer.m_pendingMessageId.reset();
  m_composer.m_pendingText.reset();
  // Drafts written from now on belong to the session shown.
  m_composer.m_dialogueDraftKey =
      QStringLiteral("dialogue_draft:") + scopeDigest() + u':' + m_sessionId.value_or(QStringLiteral("new"));
  m_history._notifyHistory();
}

QCoro::Task<> WorkSessionScreenState::_load() {
  co_await _execute([this]() { return _loadOnce(); });
}

QCoro::Task<> WorkSessionScreenState::_loadOnce() {
  const Capture c = capture();
  // The page (and this state) may be replaced while the agent answers; the service lives on.
  const auto guard = m_life.guard();
  // An embedded dialogue shows one given session, so the list is not requested and stays empty.
  const bool singleSession = m_params.embedded && m_params.dialogueMode;
  QList<Json> list;
  if (!singleSession) list = sortedWorkSessions(co_await c.service->allSessions());
  if (!guard || !current(c)) co_return;
  const QList<Json> skills = co_await c.service->skills();
  if (!guard || !current(c)) co_return;
  // Stored after both requests have returned, so a failure in the second does not leave a new list
  // beside old skills.
  m_history.m_sessions = list;
  m_workflow.m_skills = skills;
  if (singleSession) {
    if (!m_sessionId) m_sessionId = m_params.sessionId;
  } else {
    std::optional<QString> candidate = m_sessionId;
    // The remembered session is a fallback: the current id comes first, and a start that asks for
    // a new session or submits by itself does not consult the store.
    if (!candidate && !m_params.startNew && !m_params.autoSubmit) candidate = m_store.text(_savedKey());
    // Points into m_sessions, so it holds until that list is next replaced; its uses below come
    // before the next suspension.
    const Json *entry = nullptr;
    if (candidate) {
      for (const Json &session : m_history.m_sessions) {
        if (workText(session, "id") == *candidate) {
          entry = &session;
          break;
        }
      }
    }
    // A candidate missing from the list is dropped. An archived one is kept if the page was opened
    // for that id, so a remembered session that has since been archived gives way to an empty
    // screen.
    const bool keep = entry != nullptr && (candidate == m_params.sessionId ||
                                           !(workFlag(*entry, "archived") || workFlag(*entry, "workspaceArchived")));
    m_sessionId = keep ? candidate : std::nullopt;
    if (!m_sessionId) {
      m_workflow._selectSkill(m_workflow.m_skill ? std::optional<QString>(m_workflow._selectedSkillKey())
                                                 : std::nullopt);
    } else {
      m_archived = workFlag(*entry, "archived");
      m_workspaceArchived = workFlag(*entry, "workspaceArchived");
      _restoreBindings(*entry);
      // A workspace already set takes precedence over the one in the record.
      if (!m_workspaceId) {
        const QString workspace = workText(*entry, "workspaceId");
        if (!workspace.isEmpty()) m_workspaceId = workspace;
      }
    }
  }
  notify();
  // The draft is restored before the refresh, which may compare the input with a pending message
  // and clear it.
  if (m_params.dialogueMode && !m_composer.m_draftRestored) {
    co_await m_composer._restoreDraft(c);
    if (!guard || !current(c)) co_return;
  }
  if (!m_sessionId || m_archived || m_workspaceArchived) {
    m_store.remove(_savedKey());
  } else {
    m_store.setText(_savedKey(), *m_sessionId);
    m_connection._connectEvents();
  }
  co_await _refresh();
  if (!guard || !current(c)) co_return;
  // Without a session the refresh reads no status, so an old "offline" could have scheduled
  // another retry; it is stopped here.
  if (!m_sessionId) {
    m_connection.m_reconnecting = false;
    m_connection._stopRecoveredConnectionRetry();
    notify();
  }
}

QCoro::Task<> WorkSessionScreenState::_refresh() {
  // One refresh at a time. A second caller returns at once without waiting, so its return does not
  // mean that new data has arrived.
  if (m_refreshing) co_return;
  const auto guard = m_life.guard();
  m_refreshing = true;
  try {
    co_await _refreshSession();
  } catch (...) {
    // Without this reset a single failed read would block each later refresh.
    if (guard) m_refreshing = false;
    throw;
  }
  if (!guard) co_return;
  // Offline is a status the service reports, not an exception, so the retry is scheduled here as
  // well as in _recordReadError.
  if (m_status == u"offline") {
    m_connection._scheduleConnectionRetry();
  } else {
    m_connection.m_reconnecting = false;
    m_connection._stopRecoveredConnectionRetry();
  }
  m_refreshing = false;
  notify();
}

// For callers with nobody to catch a failure: it becomes a notice or an error on the screen,
// provided the same session is still shown.
QCoro::Task<> WorkSessionScreenState::_refreshSafely() {
  const auto guard = m_life.guard();
  const Capture c = capture();
  const std::optional<QString> session = m_sessionId;
  try {
    co_await _refresh();
  } catch (...) {
    if (guard && current(c) && m_sessionId == session) _recordReadError(std::current_exception());
  }
}

QCoro::Task<> WorkSessionScreenState::_refreshSession() {
  const Capture c = capture();
  if (!current(c) || !m_sessionId) co_return;
  // The number is taken when this read begins; a later read or a session switch raises the counter
  // and makes this one stale.
  const quint64 generation = ++m_refreshGeneration;
  const QString session = *m_sessionId;
  const auto guard = m_life.guard();
  // Tested after each request. The guard stands first because the other terms read this object.
  const auto holds = [&] { return guard && current(c) && generation == m_refreshGeneration && m_sessionId == session; };

  QList<Json> messages = co_await c.service->messages(session);
  if (!holds()) co_return;
  // Messages are shown before the remaining requests are made, so the conversation does not wait
  // for them.
  m_messages = messages;
  notify();
  const Json status = co_await c.service->status(session);
  if (!holds()) co_return;
  QList<Json> permissions = co_await c.service->permissions(session);
  if (!holds()) co_return;
  QList<Json> questions;
  const Json *type = field(status, "type");
  const bool waiting = type != nullptr && type->is_string() && type->get<std::string>() == "waiting_input";
  // The status may carry the questions itself; a separate request is made when it has no such
  // array. Outside dialogue mode the list stays empty.
  if (m_params.dialogueMode && waiting) {
    const Json *listed = field(status, "questions");
    if (listed != nullptr && listed->is_array()) {
      questions = objectItems(listed);
    } else {
      questions = co_await c.service->questions(session);
      if (!holds()) co_return;
    }
  }
  // From here to the notification nothing suspends, so permissions, questions, flags and status
  // change together, after their requests have succeeded.
  m_connection.m_connectionNotice.reset();
  m_sessionUnavailable = false;
  m_sessionLoaded = true;
  m_approvals.m_permissions = permissions;
  m_approvals.m_questions = questions;
  m_archived = workFlag(status, "archived");
  m_workspaceArchived = workFlag(status, "workspaceArchived");
  const QString mode = workText(status, "permissionMode");
  // A missing or unfamiliar mode shows as "ask" but counts as unknown: an empty text gives "ask"
  // with the known flag false.
  m_approvals.m_permissionModeKnown = mode == u"ask" || mode == u"full";
  m_approvals.m_permissionMode = mode == u"full" ? QStringLiteral("full") : QStringLiteral("ask");
  // A status without a type leaves the earlier one in place.
  if (type != nullptr && type->is_string()) m_status = json::qstr(type->get<std::string>());
  const Json *queue = field(status, "queue");
  // Offline takes precedence over the queue. Otherwise the queue refines the type: "idle" with a
  // queue state of "queued" becomes "queued".
  if (m_status == u"offline") {
    m_connection.m_connectionNotice = QStringLiteral("电脑离线，正在自动重连；显示最后同步的结果，不会重复执行任务。");
  } else if (queue != nullptr && queue->is_object()) {
    const QString state = workText(*queue, "state");
    if (state == u"queued") m_status = QStringLiteral("queued");
    if (state == u"running") m_status = QStringLiteral("busy");
  }
  m_queuePosition = queue != nullptr && queue->is_object() ? json::integerValue(field(*queue, "position")) : std::nullopt;
  const QList<Json> business = workBusinessMessages(m_messages);
  // An idle session may have ended badly, so its last business message is examined: an abort gives
  // "cancelled", another error "failed", and an assistant message that stopped at tool calls
  // "incomplete".
  if (!business.isEmpty() && m_status == u"idle") {
    const Json *info = field(business.last(), "info");
    if (info != nullptr && info->is_object()) {
      const Json *error = field(*info, "error");
      if (error != nullptr && !error->is_null()) {
        const bool aborted = error->is_object() && workText(*error, "name") == u"MessageAbortedError";
        m_status = aborted ? QStringLiteral("cancelled") : QStringLiteral("failed");
      } else if (workText(*info, "role") == u"assistant" && workText(*info, "finish") == u"tool-calls") {
        m_status = QStringLiteral("incomplete");
      }
    }
  }
  ++m_refreshCount;
  notify();

  // A sent message stays pending until the service's list contains it under the same id; that is
  // the proof of its arrival.
  if (m_params.dialogueMode && m_composer.m_pendingMessageId) {
    const bool arrived = std::any_of(m_messages.cbegin(), m_messages.cend(), [&](const Json &message) {
      const Json *info = field(message, "info");
      return info != nullptr && info->is_object() && workText(*info, "role") == u"user" &&
             workText(*info, "id") == *m_composer.m_pendingMessageId;
    });
    if (arrived) {
      if (m_composer.m_dialogueContext == m_composer.m_pendingContext) m_composer.m_dialogueContext.reset();
      // Text is cleared if it is still what was sent. With "hi" sent and "hi there" typed since,
      // the input is kept; the context above follows the same rule.
      if (m_composer.m_input.trimmed() == m_composer.m_pendingText.value_or(QString()))
        m_composer.setInputText(QString());
      m_composer.m_pendingMessageId.reset();
      m_composer.m_pendingText.reset();
      m_composer.m_pendingContext.reset();
      notify();
      co_await m_composer._persistDialogueState();
      if (!holds()) co_return;
    }
  }
  if (m_archived || m_workspaceArchived) m_store.remove(_savedKey());
  ++m_history.m_historyRevision;
  notify();

  const bool workflowForm =
      std::any_of(m_workflow.m_workflowSteps.cbegin(), m_workflow.m_workflowSteps.cend(),
                  [](const Json &step) { return workText(step, "component") == u"project_form"; });
  // The file list costs a request, so it is read when something on the screen or the review
  // depends on it.
  if (m_params.dialogueMode || m_outputs.m_filesOpen || !m_workflow.m_workflowSteps.isEmpty() || m_params.embedded ||
      m_workflow._isDocumentDelivery()) {
    QList<Json> files = co_await c.service->files(session);
    if (!holds()) co_return;
    m_outputs.m_files = files;
    notify();
  }
  if (m_params.dialogueMode) {
    const Json materials = co_await c.service->materials(session);
    if (!holds()) co_return;
    // The service's materials replace the inputs taken from the session record, which may be
    // older.
    m_materials.m_boundInputs.clear();
    if (const Json *inputs = field(materials, "inputs"); inputs != nullptr && inputs->is_array()) {
      for (const Json &input : *inputs) {
        if (input.is_string()) m_materials.m_boundInputs.append(json::qstr(input.get<std::string>()));
      }
    }
    notify();
  }
  if (workflowForm) {
    const Json form = co_await c.service->form(session);
    if (!holds()) co_return;
    const Json *values = field(form, "values");
    m_workflow.m_formValues = values != nullptr && values->is_object() ? *values : Json::object();
    m_workflow.m_formRevision = json::integerValue(field(form, "revision")).value_or(0);
    notify();
  }
  // Comes last because it works on the messages and files stored above, and gets this read's
  // generation so that it goes stale with it.
  co_await _runReviewPipeline(c, generation, session);
}

QCoro::Task<> WorkSessionScreenState::_runReviewPipeline(Capture c, quint64 generation, QString session) {
  const auto guard = m_life.guard();
  const auto holds = [&] { return guard && current(c) && generation == m_refreshGeneration && m_sessionId == session; };
  const auto final = workFinalMessage(m_messages);
  const Json *info = final ? field(*final, "info") : nullptr;
  // A review is due when the session has a capability, nothing is running, and the final message
  // is the assistant's, finished with "stop" and free of errors.
  const bool due = m_workflow.m_capability && !_running() && info != nullptr && info->is_object() &&
                   workText(*info, "role") == u"assistant" && workText(*info, "finish") == u"stop" &&
                   (field(*info, "error") == nullptr || field(*info, "error")->is_null());
  if (!due) {
    // A result from an earlier turn is withdrawn as soon as the conditions no longer hold;
    // listeners are told if there was something to withdraw.
    if (m_workflow.m_reviewResult || m_workflow.m_reviewManifestJson) {
      m_workflow.m_reviewResult.reset();
      m_workflow.m_reviewManifestJson.reset();
      notify();
    }
    co_return;
  }
  // The manifest in the messages is preferred; the saved files are searched when there is none.
  std::optional<Json> manifest = workCompletedManifest(m_messages);
  if (!manifest) {
    manifest = co_await c.service->savedReviewManifest(session, m_outputs.m_files);
    if (!holds()) co_return;
  }
  if (!manifest) co_return;
  const QString text = json::dumpCompactText(*manifest);
  // The compact text serves as the key of the last review: an unchanged manifest needs no second
  // request, although this runs with each refresh.
  if (text == m_workflow.m_reviewManifestJson) co_return;
  // Copied because the member may be reset by a session switch while the request runs.
  const Json capability = *m_workflow.m_capability;
  const Json result =
      co_await c.service->reviewResult(session, capability, *manifest, m_workflow.m_sourceResultBinding);
  if (!holds()) co_return;
  m_workflow.m_reviewResult = result;
  // Stored after the result has arrived, so a failed request is tried again at the next refresh.
  m_workflow.m_reviewManifestJson = text;
  notify();
}

void WorkSessionScreenState::_recordReadError(const std::exception_ptr &error) {
  if (!current(capture())) return;
  const bool transient = isTransient(error);
  const auto access = accessCode(error);
  // Permissions and questions may be out of date after a failed read, so they are withdrawn until
  // one succeeds, and the permission mode of the session is locked with them.
  m_sessionLoaded = false;
  m_approvals.m_permissions.clear();
  m_approvals.m_questions.clear();
  if (transient) {
    m_connection.m_connectionNotice = kReconnectText;
  } else {
    m_connection.m_connectionNotice.reset();
    m_error = _errorMessage(error);
  }
  // With access refused or the session gone, its content leaves the screen too. Other failures
  // keep the messages and files last read.
  if (access) {
    m_sessionUnavailable = true;
    m_outputs.m_files.clear();
    m_messages.clear();
    m_materials.m_boundInputs.clear();
    m_workflow.m_reviewResult.reset();
  }
  notify();
  // A transient failure ends here with a retry scheduled; the lines below stop reconnecting, since
  // repeating the request is not expected to help.
  if (transient) {
    m_connection._scheduleConnectionRetry();
    return;
  }
  m_connection.m_reconnecting = false;
  m_connection._stopRecoveredConnectionRetry();
  if (access) {
    // Without access the event stream is ended as well.
    ++m_connection.m_eventGeneration;
    m_connection._cancelEventSubscription();
  }
  notify();
}

}  // namespace veltro::work
