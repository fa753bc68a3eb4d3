// The record's saving: the draft loop, the submit, the "save_record" payload and the local copy.

#include "records/controllers/enterprise_record_drafts.h"

#include "records/controllers/enterprise_record_reading.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "records/enterprise_record_html.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QLoggingCategory>

// Sends the user's input to the server either as an automatic draft or as an explicit submit; both
// end in persistRecord, where m_busy lets one request through at a time. A change travels through
// scheduleDraft, debounce, flushDraft and runDraftLoop: m_requested counts the changes asked for
// and m_saved how far the server has followed, so equal numbers mean caught up. save() drains that
// path before it submits. A draft reply is merged into m_record so that the next payload carries
// the new revision. Code that goes on after a wait tests its guard before it touches the screen
// state.
Q_DECLARE_LOGGING_CATEGORY(lcRecordScreen)

namespace veltro::records {

using namespace record_reading;

namespace {

// Needs a non-null exception, since std::rethrow_exception is undefined on null. Error 409 gets a
// fixed text, the task one only for a routine task that is not being revised; another work
// exception shows its own message, and anything else the general text.
QString failureTextOf(const std::exception_ptr &error, bool routine, bool revising) {
  try {
    std::rethrow_exception(error);
  } catch (const work::EnterpriseWorkException &e) {
    if (e.errorCode() == 409) {
      return QString::fromUtf16(routine && !revising ? EnterpriseRecordDrafts::kTaskConflictText
                                                     : EnterpriseRecordDrafts::kRecordConflictText);
    }
    return e.message();
  } catch (...) {
    return QString::fromUtf16(EnterpriseRecordDrafts::kSaveFailedText);
  }
}

bool isConflict(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const work::EnterpriseWorkException &e) {
    return e.errorCode() == 409;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Asked again before every round of the draft loop, so a record that turns read-only or a task
// that becomes blocked stops the saving with m_saved left behind. A revision never saves by
// itself; it goes out with the submit.
bool EnterpriseRecordDrafts::autosaveEnabled() const {
  return !m_state.readOnly() && !m_state.m_revisions.m_revising && !m_state.m_routine.taskBlocked() &&
         !m_state.missingOperatingForm() && m_state.m_object.has_value() && m_state.isCurrent();
}

// The order decides: a failed draft still reads "未保存" while its retry is running, because the loop
// clears the flag only once a draft is accepted. With nothing requested yet there is no status.
std::optional<QString> EnterpriseRecordDrafts::draftStatus() const {
  if (m_draftFailed) return QStringLiteral("未保存");
  if (m_loop) return QStringLiteral("保存中");
  if (m_saved < m_requested) return QStringLiteral("待保存");
  if (m_requested > 0) return QStringLiteral("已保存");
  return std::nullopt;
}

bool EnterpriseRecordDrafts::unsaved() const {
  if (!m_state.isCurrent()) return false;
  // A revision is judged by its own input, since autosave is off and the sequence numbers do not
  // follow it. This has to come before the read-only test, which would otherwise answer for it.
  if (m_state.m_revisions.m_revising)
    return m_state.m_formEdited || !m_state.m_revisions.m_revisionReason.trimmed().isEmpty();
  if (m_state.readOnly()) return false;
  if (m_saved < m_requested) return true;
  // Catches input that never raised the sequence, by comparing with the snapshot of the last
  // caught-up save.
  return uiDraft() != m_savedUiDraft;
}

Json EnterpriseRecordDrafts::unstructuredValues() const {
  Json values = m_state.savedValues();
  const QString text = m_state.m_details.freeText().trimmed();
  const std::string key = m_state.m_details.noteKey().toStdString();
  const Json *entry = json::find(values, key);
  // An unchanged note returns the saved values as they are, so its recorded source is not turned
  // into "manual" just by saving again.
  if (entry && entry->is_object() && textAt(*entry, "value") == text) return values;
  // Starts from the saved entry to keep its other keys; only the value and the source are
  // replaced.
  Json next = entry && entry->is_object() ? *entry : Json::object();
  next["value"] = json::str(text);
  next["source"] = "manual";
  values[key] = next;
  return values;
}

// Collects the form's values for the payload. Automatic entries are left out, and a generated
// record sends only its editable fields; when there is no editable set, that filter is off. The
// free text joins as "supplement", except on a generated record.
Json EnterpriseRecordDrafts::structuredValues() const {
  const Json all = m_state.m_renderer ? m_state.m_renderer->values() : Json::object();
  const std::optional<QSet<QString>> editable = m_state.generated() ? m_state.editableFieldIds() : std::nullopt;
  Json values = Json::object();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it.value().is_object() && textAt(it.value(), "source") == u"automatic") continue;
    if (editable && !editable->contains(QString::fromStdString(it.key()))) continue;
    values[it.key()] = it.value();
  }
  const QString text = m_state.m_details.freeText().trimmed();
  if (!text.isEmpty() && !m_state.generated())
    values["supplement"] = Json{{"value", json::str(text)}, {"source", "manual"}};
  return values;
}

// Builds the payload from the present state. It is not const because it may create a request id,
// which is then kept so that a repeated call sends the same one.
Json EnterpriseRecordDrafts::recordInput(const QString &status) {
  Json payload = Json::object();
  if (m_state.m_record) {
    // The id and revision tell the server which version this input is based on. After a draft
    // reply with revision 5, the next payload expects 5.
    payload["id"] = json::find(*m_state.m_record, "id") ? *json::find(*m_state.m_record, "id") : Json();
    payload["expectedRevision"] =
        json::find(*m_state.m_record, "revision") ? *json::find(*m_state.m_record, "revision") : Json();
  }
  payload["domain"] = json::str(m_state.m_domain);
  const Json object = m_state.m_object.value_or(Json::object());
  payload["objectType"] = json::str(typeOf(object));
  payload["objectId"] = json::str(idOf(object));
  const Json *name = json::firstNonNull(object, {"objectName", "name"});
  payload["objectName"] = name ? *name : Json();
  payload["title"] = json::str(m_state.title());
  if (m_state.m_formSnapshot && !m_state.generated()) {
    payload["formTemplateId"] =
        json::find(*m_state.m_formSnapshot, "id") ? *json::find(*m_state.m_formSnapshot, "id") : Json();
    payload["formTemplateVersion"] = versionOf(*m_state.m_formSnapshot);
  }
  const QString run = m_state.m_details.runId().trimmed();
  if (!run.isEmpty()) payload["runId"] = json::str(run);
  payload["occurredAt"] = json::str(m_state.m_details.occurredAt().toUTC().toString(Qt::ISODateWithMs));
  payload["status"] = json::str(status);
  if (m_state.m_routine.routineTask()) payload["routineTaskId"] = json::str(m_state.m_routine.routineTask()->id());
  if (m_state.m_routine.routineTask()) {
    // The task's own configuration revision comes first; a saved record that names a task which is
    // not loaded falls back to the workbench's.
    payload["expectedConfigurationRevision"] = m_state.m_routine.routineTask()->configurationRevision();
  } else if (m_state.m_record && !textAt(*m_state.m_record, "routineTaskId").isEmpty()) {
    payload["expectedConfigurationRevision"] = m_state.m_inputs.workbench.configurationRevision();
  }
  if (m_state.m_routine.routineTask() && m_state.m_routine.proxy())
    payload["proxyReason"] = json::str(m_state.m_details.proxyReason().trimmed());
  if (m_state.m_link.m_linkedAutomaticId && !m_state.generated())
    payload["sourceAutomaticRecordId"] = *m_state.m_link.m_linkedAutomaticId;
  payload["values"] = m_state.m_formSnapshot ? structuredValues() : unstructuredValues();
  Json attachments = Json::array();
  for (const Json &row : m_state.m_evidence.m_attachments) {
    attachments.push_back(Json{{"fileId", json::find(row, "fileId") ? *json::find(row, "fileId") : Json()},
                               {"name", json::find(row, "name") ? *json::find(row, "name") : Json()}});
  }
  payload["attachments"] = attachments;
  if (m_state.m_revisions.m_revising) {
    if (!m_state.m_revisions.m_revisionReason.trimmed().isEmpty())
      payload["reason"] = json::str(m_state.m_revisions.m_revisionReason.trimmed());
    // Kept until a submit of the revision is accepted, so a retry repeats the id.
    if (!m_state.m_revisions.m_revisionRequestId) m_state.m_revisions.m_revisionRequestId = uuid::uuidV4();
    // Only a submit without a record id needs this one. Once a draft has given the record an id,
    // the submit goes by id and revision, and drafts get their request id in runDraftLoop.
    payload["requestId"] = json::str(*m_state.m_revisions.m_revisionRequestId);
  } else if (status == u"submitted" && textAt(payload, "id").isEmpty()) {
    if (!m_submitRequestId) m_submitRequestId = uuid::uuidV4();
    payload["requestId"] = json::str(*m_submitRequestId);
  }
  return payload;
}

// A text snapshot used only for comparison by unsaved(). It holds the form's edited flag, not its
// values, so whoever resets m_formEdited must do so before taking the snapshot.
QString EnterpriseRecordDrafts::uiDraft() const {
  Json list = Json::array();
  list.push_back(json::str(m_state.m_details.proxyReason()));
  list.push_back(json::str(m_state.m_details.runId()));
  list.push_back(json::str(m_state.m_details.freeText()));
  list.push_back(json::str(m_state.m_details.occurredAt().toString(Qt::ISODateWithMs)));
  list.push_back(m_state.m_link.m_linkedAutomaticId ? Json(*m_state.m_link.m_linkedAutomaticId) : Json());
  list.push_back(m_state.m_evidence.m_attachments);
  list.push_back(m_state.m_formEdited);
  return json::dumpCompactText(list);
}

// Picks the most specific key: record "r7" gives "record:r7", and without a saved id task "t3"
// gives "record:task:t3". The key therefore changes once the first draft brings an id.
QString EnterpriseRecordDrafts::localCopyKey() const {
  if (m_state.readOnly()) return {};
  if (m_state.m_record) {
    const QString id = textAt(*m_state.m_record, "id");
    if (!id.isEmpty()) return QStringLiteral("record:") + id;
  }
  if (m_state.m_routine.routineTask()) return QStringLiteral("record:task:") + m_state.m_routine.routineTask()->id();
  if (m_state.m_object)
    return QStringLiteral("record:new:") + m_state.m_domain + u':' +
           EnterpriseRecordScreenState::objectKey(*m_state.m_object);
  return {};
}

Json EnterpriseRecordDrafts::localCopy() const {
  Json copy = Json::object();
  copy["formId"] = json::str(m_state.m_formSnapshot ? textAt(*m_state.m_formSnapshot, "id") : QString());
  // Without a renderer the carried values stand in, so input waiting for a form to be built is not
  // lost from the copy.
  copy["values"] = m_state.m_renderer ? m_state.m_renderer->editedValues() : m_state.m_carried;
  copy["runId"] = json::str(m_state.m_details.runId());
  copy["freeText"] = json::str(m_state.m_details.freeText());
  copy["proxyReason"] = json::str(m_state.m_details.proxyReason());
  // Stored in UTC and turned back to local time on restore: 08:00 at UTC+8 is kept as 00:00Z.
  copy["occurredAt"] = json::str(m_state.m_details.occurredAt().toUTC().toString(Qt::ISODateWithMs));
  if (m_state.m_revisions.m_revising) copy["revisionReason"] = json::str(m_state.m_revisions.m_revisionReason);
  return copy;
}

// Takes each key only when it is present with the right type, so a partial or damaged copy leaves
// the other input alone. The record, form and revision mode must already be set, as they decide
// what is accepted.
void EnterpriseRecordDrafts::restoreLocalCopy(const Json &copy) {
  if (!copy.is_object() || m_state.readOnly()) return;
  const QString formId = m_state.m_formSnapshot ? textAt(*m_state.m_formSnapshot, "id") : QString();
  const Json *values = mapAt(copy, "values");
  if (values && !values->empty() && textAt(copy, "formId") == formId) {
    // The form is made again with the kept values as its start.
    Json carried = m_state.m_carried;
    // Kept values win over carried ones with the same key; other carried values stay.
    for (auto it = values->begin(); it != values->end(); ++it) carried[it.key()] = it.value();
    m_state.m_carried = std::move(carried);
    ++m_state.m_formKey;
    m_state.m_formEdited = true;
  }
  if (const Json *text = json::find(copy, "runId"); text && text->is_string())
    m_state.m_details.m_runId = json::qstr(text->get<std::string>());
  if (const Json *text = json::find(copy, "freeText"); text && text->is_string())
    m_state.m_details.m_freeText = json::qstr(text->get<std::string>());
  if (const Json *text = json::find(copy, "proxyReason"); text && text->is_string())
    m_state.m_details.m_proxyReason = json::qstr(text->get<std::string>());
  if (const Json *text = json::find(copy, "occurredAt"); text && text->is_string()) {
    const QDateTime when = QDateTime::fromString(json::qstr(text->get<std::string>()), Qt::ISODateWithMs);
    // A time that cannot be parsed leaves the present one in place.
    if (when.isValid()) m_state.m_details.m_occurredAt = when.toLocalTime();
  }
  if (m_state.m_revisions.m_revising) {
    if (const Json *text = json::find(copy, "revisionReason"); text && text->is_string())
      m_state.m_revisions.m_revisionReason = json::qstr(text->get<std::string>());
    Q_EMIT m_state.changed();
    return;
  }
  m_state.uiChanged();
}

// Counts a change and restarts the delay. During a submit the call does nothing, so m_requested
// cannot run ahead of the draft the submit is waiting for.
void EnterpriseRecordDrafts::scheduleDraft(bool immediate) {
  if (!m_state.m_open || !autosaveEnabled() || m_saving) return;
  ++m_requested;
  // Each call takes a new ticket, and an older debounce finds its own outdated when it wakes. With
  // tickets 4, 5 and 6 taken in quick succession, only 6 goes on to flush.
  const quint64 ticket = ++m_debounceTicket;
  async::runDetached(lcRecordScreen, debounce(ticket, immediate ? std::chrono::milliseconds(0) : kDraftDelay));
  Q_EMIT m_state.changed();
}

QCoro::Task<> EnterpriseRecordDrafts::debounce(quint64 ticket, std::chrono::milliseconds delay) {
  const async::Guard guard = m_state.openGuard();
  co_await m_state.m_clock.sleep(delay);
  // The guard is tested first, so nothing of the state is read once it has lapsed.
  if (!guard || !m_state.m_open || ticket != m_debounceTicket) co_return;
  co_await flushDraft();
}

QCoro::Task<> EnterpriseRecordDrafts::flushDraft() {
  // Outdates any waiting debounce, since this call does its work now.
  ++m_debounceTicket;
  if (m_loop) {
    // The copy keeps the task usable while waiting, because the loop resets m_loop itself when it
    // ends. No second loop is needed: the running one compares the sequences again after each
    // accepted draft.
    const async::SharedTask<void> running = *m_loop;
    co_await running.result();
    co_return;
  }
  if (!autosaveEnabled() || m_saved >= m_requested) co_return;
  m_loop.emplace(runDraftLoop());
  const async::SharedTask<void> running = *m_loop;
  // A loop that ended before its first wait (a refused field) has already let go of m_loop; the
  // finished task stored after it must not stand for a draft in flight, or nothing saves again.
  if (running.isDone()) m_loop.reset();
  Q_EMIT m_state.changed();
  co_await running.result();
}

QCoro::Task<> EnterpriseRecordDrafts::runDraftLoop() {
  const async::Guard guard = m_state.openGuard();
  // The loop's own outcome decides the end: the finish step runs on failure as well.
  std::exception_ptr failure;
  try {
    // Example: change 3 is being sent when change 4 arrives. The reply sets m_saved to 3, 3 is
    // below 4, and another round sends the rest.
    while (guard && m_state.m_open && autosaveEnabled() && m_saved < m_requested) {
      // A draft left over from a failure is sent again unchanged, with its old request id and
      // sequence. Newer input waits for the round after it.
      if (!m_pendingDraft) {
        if (m_state.m_renderer) {
          if (const auto refusal = m_state.m_renderer->firstRefusal(false)) {
            m_draftFailed = true;
            m_state.setFieldError(refusal->key, refusal->message, false);
            break;
          }
        }
        // Noted together with the payload, so the reply confirms exactly the changes this draft
        // contains and not those made during the wait.
        m_pendingSequence = m_requested;
        Json draft = json::parse(json::dumpCompact(recordInput(QStringLiteral("draft"))));
        draft["requestId"] = json::str(uuid::uuidV4());
        m_pendingDraft = std::move(draft);
        // Captures are fixed with the draft too; one added later belongs to the next draft and
        // must not be confirmed by this reply.
        m_pendingCaptures = m_state.m_evidence.m_captures;
      }
      const Json payload = *m_pendingDraft;
      const QList<EnterpriseCaptureResult> captured = m_pendingCaptures;
      const bool accepted = co_await persistRecord(QStringLiteral("draft"), payload, captured);
      // Another identity or a closed screen: change nothing, not even the failed flag.
      if (!(guard && m_state.stillHere(guard))) break;
      if (!accepted) {
        m_draftFailed = true;
        // Saved elsewhere meanwhile: the current version is read, the input stays, and the next
        // save of it (the status "未保存") is based on that version.
        if (m_conflict && !m_state.m_routine.routineTask() && m_state.m_record &&
            !textAt(*m_state.m_record, "id").isEmpty())
          co_await reloadAfterDraftConflict();
        break;
      }
      m_saved = m_pendingSequence;
      m_pendingDraft.reset();
      m_pendingCaptures.clear();
      m_draftFailed = false;
      // The snapshot is taken only when nothing newer is waiting; otherwise it would mark unsent
      // input as saved.
      if (m_saved >= m_requested) m_savedUiDraft = uiDraft();
      Q_EMIT m_state.changed();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    // Letting go of m_loop on every ending lets the next flush start a new loop.
    m_loop.reset();
    if (m_state.m_open) Q_EMIT m_state.changed();
  }
  if (failure) std::rethrow_exception(failure);
}

// NOLINTNEXTLINE(readability-function-size): one save from refusal to reply under one guard, moved whole
QCoro::Task<bool> EnterpriseRecordDrafts::persistRecord(QString status, std::optional<Json> draftInput,
                                                        std::optional<QList<EnterpriseCaptureResult>> captured) {
  // A save already under way, or a screen no longer current, gives false without an error message.
  if (m_state.m_busy || !m_state.isCurrent() || !m_state.m_open) co_return false;
  const bool submit = status == u"submitted";
  std::optional<QString> refusal;
  std::optional<EnterpriseRecordFieldsState::Refusal> refusalField;
  // The first matching reason wins. The proxy reason and the full field check apply to a submit
  // only, so an unfinished draft can still be saved.
  if (m_state.m_routine.taskBlocked()) {
    refusal = QString::fromUtf16(kTaskBlockedText);
  } else if (submit && m_state.m_routine.proxy() && m_state.m_details.proxyReason().trimmed().isEmpty()) {
    refusal = QString::fromUtf16(kProxyReasonText);
  } else if (!m_state.m_object) {
    refusal = QString::fromUtf16(kNoObjectText);
  } else if (m_state.missingOperatingForm()) {
    refusal = QString::fromUtf16(kMissingFormText);
  } else if (submit && m_state.m_renderer && m_state.m_formSnapshot) {
    refusalField = m_state.m_renderer->firstRefusal(true);
    if (refusalField) refusal = refusalField->message;
  }
  // Without a form the note is the whole content, so it may not be empty on submit.
  if (!refusal && submit && !m_state.m_formSnapshot && m_state.m_details.freeText().trimmed().isEmpty())
    refusal = QString::fromUtf16(kEmptyTextText);
  if (refusal) {
    if (refusalField) {
      m_state.setFieldError(refusalField->key, refusalField->message, true);
    } else {
      m_state.setError(refusal);
    }
    m_conflict = false;
    if (m_state.m_routine.proxy() && m_state.m_details.proxyReason().trimmed().isEmpty()) Q_EMIT focusProxyReason();
    Q_EMIT m_state.changed();
    co_return false;
  }
  const async::Guard guard = m_state.openGuard();
  m_state.m_busy = true;
  m_state.setError(std::nullopt);
  m_conflict = false;
  Q_EMIT m_state.changed();
  const Json payload = draftInput ? *draftInput : recordInput(status);
  // Taken before the wait, so that only captures known at sending time are confirmed afterwards.
  const QList<EnterpriseCaptureResult> sent = captured ? *captured : m_state.m_evidence.m_captures;
  bool answer = false;
  bool dropped = false;
  std::exception_ptr failure;
  struct Dropped {};
  try {
    if (!m_state.m_inputs.service)
      throw work::EnterpriseWorkException(QString::fromUtf16(work::EnterpriseWorkService::kUnavailableText), 503);
    const Json reply = co_await m_state.m_inputs.service->saveRecord(payload);
    // A reply that comes back to a different screen state is dropped: it reports no success and
    // shows no error.
    if (!(guard && m_state.stillHere(guard))) throw Dropped{};
    if (!submit) {
      const QString id = textAt(reply, "id");
      const Json *revision = json::find(reply, "revision");
      // Without an id and a numeric revision the next save could not say what it is based on, so
      // such a reply counts as a failure and the draft stays pending.
      if (id.isEmpty() || !revision || !revision->is_number())
        throw work::EnterpriseWorkException(QString::fromUtf16(kDraftRevisionText), 502);
      Json merged = m_state.m_record.value_or(Json::object());
      for (auto it = reply.begin(); it != reply.end(); ++it) merged[it.key()] = it.value();
      m_state.m_record = std::move(merged);
      answer = true;
    } else {
      // Reached only after a reply, so a failed submit keeps its id for the retry.
      m_submitRequestId.reset();
      const Json *completion = mapAt(reply, "taskCompletion");
      // An accepted submit ends in one of three ways: a completed task whose record is hidden is
      // announced, an operating record or a revision stays open with the new version, and anything
      // else asks the screen to close.
      if (isTrue(reply, "recordHidden") && completion && textAt(*completion, "state") == u"completed") {
        if (m_state.m_inputs.onSaved) m_state.m_inputs.onSaved(reply);
        if (!(guard && m_state.stillHere(guard))) throw Dropped{};
        Q_EMIT taskCompleted(reply);
      } else if (m_state.m_inputs.operating || m_state.m_revisions.m_revising) {
        if (m_state.m_inputs.onSaved) m_state.m_inputs.onSaved(reply);
        // The callback can change or close the screen, so the guard is tested again.
        if (!(guard && m_state.stillHere(guard))) throw Dropped{};
        Json merged = m_state.m_record.value_or(Json::object());
        for (auto it = reply.begin(); it != reply.end(); ++it) merged[it.key()] = it.value();
        m_state.m_record = std::move(merged);
        m_state.m_revisions.m_revising = false;
        m_state.m_revisions.m_revisionRequestId.reset();
        m_state.m_carried = Json::object();
        ++m_state.m_formKey;
        m_state.m_formEdited = false;
        if (const Json *form = mapAt(reply, "formSnapshot")) m_state.m_formSnapshot = *form;
        // Taken last, after the edited flag is cleared; taken earlier, unsaved() would report a
        // difference at once.
        m_savedUiDraft = uiDraft();
      } else {
        Q_EMIT closeRequested(reply);
      }
      answer = true;
    }
  } catch (const Dropped &) {
    dropped = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return false;
  if (dropped) {
    answer = false;
  } else if (failure) {
    if (!(guard && m_state.stillHere(guard))) {
      m_state.m_busy = false;
      co_return false;
    }
    // The draft loop reads this flag to decide on a reload, and prepareClose to hold back a
    // resend.
    m_conflict = isConflict(failure);
    m_state.setError(
        failureTextOf(failure, m_state.m_routine.routineTask().has_value(), m_state.m_revisions.m_revising));
    answer = false;
  } else if (answer && (guard && m_state.stillHere(guard))) {
    // Only a reply the screen took lets the captures' local drafts go.
    for (const EnterpriseCaptureResult &capture : sent) {
      try {
        if (capture.confirmSaved) co_await capture.confirmSaved();
      } catch (...) {
        // The record is already saved, so a failed confirmation is only logged; the capture is
        // still removed below.
        qCInfo(lcRecordScreen) << "capture not confirmed:" << async::exceptionMessage(std::current_exception());
      }
      if (!guard) co_return answer;
      // Removal goes by id, so captures added during the wait stay for the next save.
      m_state.m_evidence.m_captures.removeIf(
          [&capture](const EnterpriseCaptureResult &held) { return held.id == capture.id; });
    }
  }
  if (guard && m_state.m_open) {
    m_state.m_busy = false;
    Q_EMIT m_state.changed();
  }
  co_return answer;
}

QCoro::Task<> EnterpriseRecordDrafts::save(QString status) {
  if (m_saving || !m_state.isCurrent() || !m_state.m_open) co_return;
  const async::Guard guard = m_state.openGuard();
  ++m_debounceTicket;
  if (status == u"draft") {
    // An explicit draft save of a new, untouched record counts as a change. From 0 requested and 0
    // saved it becomes 1 and 0, and flushDraft has something to send.
    if (m_saved >= m_requested && !m_state.m_record && autosaveEnabled()) ++m_requested;
    co_await flushDraft();
    co_return;
  }
  m_saving = true;
  Q_EMIT m_state.changed();
  std::exception_ptr failure;
  try {
    co_await flushDraft();
    // The submit is held back if the draft failed or did not catch up, so it never goes out ahead
    // of input the server has not accepted.
    if (guard && m_state.stillHere(guard) && m_saved >= m_requested && !m_draftFailed)
      co_await persistRecord(QStringLiteral("submitted"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard && m_state.m_open) {
    m_saving = false;
    Q_EMIT m_state.changed();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<bool> EnterpriseRecordDrafts::prepareClose() {
  const async::Guard guard = m_state.openGuard();
  // A draft refused as saved elsewhere waits for the user: sent on the way out, it would overwrite
  // the version read meanwhile without a word, and the leave would not ask.
  const bool conflicted = m_draftFailed && m_conflict;
  if (autosaveEnabled() && m_saved < m_requested && !conflicted) co_await flushDraft();
  if (!guard || !m_state.m_open) co_return false;
  co_await async::yieldToEventLoop();
  // True says only that the screen is still open. A failed flush also gets here, so whether input
  // is left has to be asked of unsaved().
  co_return bool(guard) && m_state.m_open;
}

QCoro::Task<> EnterpriseRecordDrafts::reloadAfterDraftConflict() {
  const async::Guard guard = m_state.openGuard();
  // The caller has checked that the record exists and has an id.
  const QString id = textAt(*m_state.m_record, "id");
  // Read before m_record is replaced, as the old values are needed for the comparison below.
  const Json before = m_state.savedValues();
  Json reread;
  try {
    if (!m_state.m_inputs.service) co_return;
    reread = co_await m_state.m_inputs.service->formRecord(id);
  } catch (...) {
    // The message of the refusal stays; the next retry reads again.
    co_return;
  }
  if (!(guard && m_state.stillHere(guard)) || !reread.is_object() || textAt(reread, "id") != id) co_return;
  // The user's input is left as it is (carried over the new version, so the form made again from
  // it still shows what was typed); only what the next save is based on moves on.
  if (m_state.m_renderer) {
    const Json edited = m_state.m_renderer->editedValues();
    for (auto it = edited.begin(); it != edited.end(); ++it) m_state.m_carried[it.key()] = it.value();
  }
  m_state.m_record = reread;
  // The pending draft expects the old revision and would be refused again. Dropping it makes the
  // loop build a new one on the version just read, and the captures are taken again from the
  // evidence, which still holds them.
  m_pendingDraft.reset();
  m_pendingCaptures.clear();
  QStringList changed;
  const Json now = m_state.savedValues();
  const Json fields = m_state.m_formSnapshot && json::find(*m_state.m_formSnapshot, "fields")
                          ? *json::find(*m_state.m_formSnapshot, "fields")
                          : Json::array();
  for (const Json &field : fields.is_array() ? fields : Json::array()) {
    const std::string key = fieldKeyOf(field).toStdString();
    const Json *was = json::find(before, key);
    const Json *is = json::find(now, key);
    // A missing entry and a null value compare as equal, so neither is reported as a change.
    const Json wasValue = was && was->is_object() && was->contains("value") ? (*was)["value"] : Json();
    const Json isValue = is && is->is_object() && is->contains("value") ? (*is)["value"] : Json();
    if (wasValue != isValue) {
      const QString label = textAt(field, "label");
      changed << (label.isEmpty() ? fieldKeyOf(field) : label);
    }
  }
  QString text = QStringLiteral("记录已在别处更新，已取得最新版本");
  if (const Json *revision = json::find(reread, "revision"); revision && revision->is_number())
    text += QStringLiteral("（第%1版）").arg(json::toInt(*revision));
  // The separator closes one quotation and opens the next: labels A and B become “A”“B”.
  if (!changed.isEmpty()) text += QStringLiteral("，其中“%1”已被修改").arg(changed.join(QStringLiteral("”“")));
  text += QStringLiteral("。你的填写仍保留，点“未保存”即按最新版本重新保存。");
  m_state.setError(text);
}

}  // namespace veltro::records
