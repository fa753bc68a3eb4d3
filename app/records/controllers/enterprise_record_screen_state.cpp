/*
 * Holds the record screen's shared state and the rules its parts work by. start() settles the
 * record, object, domain, time and free text from the inputs, and only then takes the baseline
 * that later drafts are compared with. From there, edits come in through the attached form
 * renderer or uiChanged() and lead to a changed signal, a scheduled draft or both, except that a
 * revision's form edits do not schedule the debounced draft. Whether the page shows an editing
 * form, a revision or a document follows from the record's status, its generation key and the
 * revising flag. Closing detaches the renderer and outdates the waiting debounce.
 */
#include "records/controllers/enterprise_record_screen_state.h"

#include "records/controllers/enterprise_record_fields_state.h"
#include "records/controllers/enterprise_record_reading.h"
#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "foundation/crypto/uuid.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "records/enterprise_record_html.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QLoggingCategory>
#include <qcoro/qcorotimer.h>
#include <QTimeZone>

Q_LOGGING_CATEGORY(lcRecordScreen, "veltro.records.recordScreen")

namespace veltro::records {

using namespace record_reading;

namespace {

// Gives a local time for display, or nothing when the value is missing, not a string or not a
// readable time, so that callers keep their default.
std::optional<QDateTime> readTime(const Json *value) {
  if (!value || !value->is_string()) return std::nullopt;
  // A saved time without a zone was written in the business zone, as the record lists read it.
  const std::optional<QDateTime> parsed = time::parseIsoUtc8(json::qstr(value->get<std::string>()));
  if (!parsed || !parsed->isValid()) return std::nullopt;
  return parsed->toLocalTime();
}

}  // namespace

// m_clock reads m_inputs, so m_inputs must stay declared before it. The clock is kept by reference
// and has to outlive the state. start() runs in the body because it uses the parts, which are
// built after these members.
EnterpriseRecordScreenState::EnterpriseRecordScreenState(Inputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(m_inputs.clock ? *m_inputs.clock : async::Clock::system()) {
  start();
}

// Moving the generation on ends the guards taken earlier, so a coroutine resuming later stops
// before it reaches this object.
EnterpriseRecordScreenState::~EnterpriseRecordScreenState() {
  m_open = false;
  m_life.next();
}

// Without a callback the workspace counts as current.
bool EnterpriseRecordScreenState::isCurrent() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

void EnterpriseRecordScreenState::start() {
  m_details.m_occurredAt = m_clock.nowUtc().toLocalTime();
  m_details.m_createdAt = m_details.m_occurredAt;
  m_record = m_inputs.record;
  m_routine.m_task = m_inputs.routineTask;
  if (m_record) {
    // The linked id is set only when the record holds a readable integer; otherwise the link keeps
    // its own initial value.
    if (const std::optional<qint64> id = json::integerValue(json::find(*m_record, "sourceAutomaticRecordId"))) {
      m_link.m_linkedAutomaticId = *id;
    }
    if (const Json *summary = mapAt(*m_record, "automaticSource")) m_link.m_linkedSummary = *summary;
    m_details.m_proxyReason = json::toText(json::find(*m_record, "proxyReason"));
  }
  // A routine task decides the object even when the inputs name another one.
  if (m_routine.m_task) {
    m_object = m_routine.m_task->object();
  } else if (m_inputs.object) {
    m_object = *m_inputs.object;
  }
  // An operating record opened without an object takes the daily object only when there is exactly
  // one; with two or more the choice stays open.
  if (!m_object && m_inputs.operating && !m_record) {
    const QList<Json> daily = enterpriseDailyObjects(m_inputs.workbench);
    if (daily.size() == 1) m_object = daily.first();
  }
  if (!m_record) {
    if (m_routine.m_task) {
      m_domain = m_routine.m_task->domain();
    } else if (m_inputs.operating) {
      m_domain = QStringLiteral("operations");
    } else {
      // An object without a business, or no object yet, falls back to operations.
      const QString business = m_object ? textAt(*m_object, "business") : QString();
      m_domain = business.isEmpty() ? QStringLiteral("operations") : business;
    }
    if (m_routine.m_task && m_routine.m_task->periodStart() && m_routine.m_task->periodEnd()) {
      const QDateTime begin = m_routine.m_task->effectiveFrom().value_or(*m_routine.m_task->periodStart());
      const QDateTime now = m_clock.nowUtc();
      // The period's end is exclusive. For a task from 08:00 to 16:00, opening at 10:00 keeps
      // 10:00, while opening at 07:00 or exactly 16:00 sets 08:00. An effective start, when given,
      // replaces the period's start in both the test and the result.
      if (now < begin || now >= *m_routine.m_task->periodEnd()) m_details.m_occurredAt = begin.toLocalTime();
    }
    // The given object is exchanged for the matching row of the current choice. If no row has its
    // type and id, the selection becomes empty rather than keeping an object that cannot be
    // chosen.
    if (m_object && !m_routine.m_task) {
      const QString key = objectKey(*m_object);
      std::optional<Json> found;
      for (const Json &row : m_choice.objects()) {
        if (objectKey(row) == key) {
          found = row;
          break;
        }
      }
      if (found && m_inputs.object) {
        // The caller's supplement template is copied over, since replacing the object by the
        // listed row would otherwise lose it.
        if (const Json *manual = json::find(*m_inputs.object, "manualSupplementTemplateId")) {
          (*found)["manualSupplementTemplateId"] = *manual;
        }
      }
      m_object = found;
    }
    if (m_inputs.operating) m_choice.bindOperatingTemplate();
  } else {
    const Json &record = *m_record;
    // Built from the record itself, not looked up in the choice, so a saved record keeps its
    // object even when that is no longer offered. Missing ids become JSON null.
    m_object = Json{{"objectId", json::find(record, "objectId") ? *json::find(record, "objectId") : Json()},
                    {"objectType", json::find(record, "objectType") ? *json::find(record, "objectType") : Json()},
                    {"objectName", json::str(enterpriseObjectName(m_inputs.workbench, record))}};
    if (const Json *form = mapAt(record, "formSnapshot")) m_formSnapshot = *form;
    const QString domain = textAt(record, "domain");
    m_domain = domain.isEmpty() ? QStringLiteral("operations") : domain;
    if (const std::optional<QDateTime> at = readTime(json::find(record, "occurredAt"))) m_details.m_occurredAt = *at;
    m_details.m_runId = textAt(record, "runId");
    m_evidence.m_attachments = Json::array();
    for (const Json &row : enterpriseRows(json::find(record, "attachments") ? *json::find(record, "attachments") : Json()))
      m_evidence.m_attachments.push_back(row);
    const Json *values = mapAt(record, "values");
    auto sourceOf = [](const Json &entry) { return textAt(entry, "source"); };
    // Without a form, the free text comes from the first manual entry in the order corrected_text,
    // note, manual_note. m_noteKey remembers which key it came from, so the text stays tied to the
    // same entry.
    if (!m_formSnapshot && values) {
      const Json *corrected = mapAt(*values, "corrected_text");
      const Json *note = mapAt(*values, "note");
      const Json *manualNote = mapAt(*values, "manual_note");
      if (corrected && sourceOf(*corrected) == u"manual") {
        m_details.m_noteKey = QStringLiteral("corrected_text");
        // A note without any source also counts as manual.
        m_details.m_freeText = textAt(*corrected, "value");
      } else if (note && (!json::find(*note, "source") || sourceOf(*note) == u"manual")) {
        m_details.m_freeText = textAt(*note, "value");
      } else if (manualNote && sourceOf(*manualNote) == u"manual") {
        m_details.m_noteKey = QStringLiteral("manual_note");
        m_details.m_freeText = textAt(*manualNote, "value");
      } else if (json::find(*values, "note")) {
        m_details.m_noteKey = QStringLiteral("manual_note");
      }
    } else if (values) {
      const Json *note = mapAt(*values, "note");
      // If the form has its own note field, the value belongs to that field and must not appear a
      // second time as free text.
      bool noteField = false;
      if (const Json *fields = json::find(*m_formSnapshot, "fields"); fields && fields->is_array()) {
        for (const Json &field : *fields) noteField = noteField || fieldKeyOf(field) == u"note";
      }
      if (note && !noteField) m_details.m_freeText = textAt(*note, "value");
    }
    if (m_formSnapshot && values) {
      // Runs after the note was read, so a supplement replaces the note's text when a record has
      // both.
      if (const Json *supplement = mapAt(*values, "supplement")) m_details.m_freeText = textAt(*supplement, "value");
    }
  }
  m_context.m_contextExpanded = !m_object.has_value();
  // Must come last: taken any earlier, the baseline would miss values set above, and an untouched
  // screen would differ from it.
  m_drafts.m_savedUiDraft = m_drafts.uiDraft();
}

// Takes a newer map of the same record only. It is ignored during a revision, when equal to the
// last input, or when the id differs. The object, form snapshot and free text are not read again,
// so what the user is filling in stays.
void EnterpriseRecordScreenState::setRecordInput(const std::optional<Json> &record) {
  if (m_revisions.m_revising || !record) return;
  if (m_inputs.record && *m_inputs.record == *record) return;
  if (!m_record || textAt(*record, "id") != textAt(*m_record, "id")) return;
  m_inputs.record = record;
  m_record = record;
  if (const Json *summary = mapAt(*record, "automaticSource")) m_link.m_linkedSummary = *summary;
  Q_EMIT changed();
}

// Safe to call twice in effect: the renderer is already null the second time. The generation is
// not moved here; stillHere() refuses later replies through m_open.
void EnterpriseRecordScreenState::close() {
  m_open = false;
  ++m_drafts.m_debounceTicket;
  setFormRenderer(nullptr);
}

// --- Rules.

QString EnterpriseRecordScreenState::objectKey(const Json &row) { return typeOf(row) + QLatin1Char(':') + idOf(row); }

// A generation key marks the record as generated even when its value is null, since only the key's
// presence is tested.
bool EnterpriseRecordScreenState::generated() const {
  return m_record && json::find(*m_record, "generationKey") != nullptr;
}

// Three answers: the record's own list, which may be empty; an empty set for a generated record
// without a list, so no field is editable; and nothing for other records, meaning no restriction
// is named.
std::optional<QSet<QString>> EnterpriseRecordScreenState::editableFieldIds() const {
  if (m_record) {
    if (const Json *ids = json::find(*m_record, "editableFieldIds"); ids && ids->is_array()) {
      QSet<QString> set;
      for (const Json &id : *ids) set.insert(json::textOf(id));
      return set;
    }
  }
  if (generated()) return QSet<QString>();
  return std::nullopt;
}

bool EnterpriseRecordScreenState::missingOperatingForm() const { return m_inputs.operating && !m_record && !m_formSnapshot; }

// The read-only input wins over everything. A generated record opens only while it is being
// revised and says it can be revised, whatever its status. Other records are open as drafts; for
// example, a submitted one is read-only until a revision starts. A new record is open.
bool EnterpriseRecordScreenState::readOnly() const {
  if (m_inputs.readOnly) return true;
  if (generated()) return !(m_revisions.m_revising && m_record && isTrue(*m_record, "canRevise"));
  if (m_record && textAt(*m_record, "status") != u"draft") return !m_revisions.m_revising;
  return false;
}

// Revising is tested first, so a running revision shows its own form even where readOnly() is
// true.
EnterpriseRecordScreenState::Form EnterpriseRecordScreenState::form() const {
  if (m_revisions.m_revising) return Form::Revision;
  if (readOnly()) return Form::Document;
  return Form::Editing;
}

Json EnterpriseRecordScreenState::savedValues() const {
  if (m_record) {
    if (const Json *values = mapAt(*m_record, "values")) return *values;
  }
  return Json::object();
}

// Merging replaces whole top-level entries, not their inner parts. If the input record holds a and
// b, the carried values b and c, and the linked values c, the result has a from the record, b from
// the carried values and c from the link.
Json EnterpriseRecordScreenState::formInitialValues() const {
  Json values = Json::object();
  auto merge = [&values](const Json *from) {
    if (!from || !from->is_object()) return;
    for (auto it = from->begin(); it != from->end(); ++it) values[it.key()] = it.value();
  };
  if (m_inputs.record) merge(json::find(*m_inputs.record, "values"));
  merge(&m_carried);
  merge(json::find(m_link.m_linkedSummary, "values"));
  return values;
}

// Empty names are passed over: the record's title comes first, then the form's name, then a title
// made from the object and domain.
QString EnterpriseRecordScreenState::title() const {
  if (m_record) {
    const QString title = textAt(*m_record, "title");
    if (!title.isEmpty()) return title;
  }
  if (m_formSnapshot) {
    const QString name = textAt(*m_formSnapshot, "name");
    if (!name.isEmpty()) return name;
  }
  return dailyObjectTitle(m_object.value_or(Json::object()),
                          m_domain == u"operations" ? QStringLiteral("运行记录") : QStringLiteral("业务记录"));
}

// generated() being true implies that m_record is set, which the dereference below relies on.
std::optional<Json> EnterpriseRecordScreenState::supplementObject() const {
  if (m_inputs.readOnly || !generated()) return std::nullopt;
  const QString selected = objectKey(m_object.value_or(Json::object()));
  for (const Json &row : m_choice.objects()) {
    // The row must also permit filling operations; a matching object without that flag yields no
    // supplement.
    if (objectKey(row) != selected || !isTrue(row, "canFillOperations")) continue;
    Json copy = row;
    if (const Json *templateId = json::find(*m_record, "manualSupplementTemplateId"); templateId && !templateId->is_null()) {
      copy["manualSupplementTemplateId"] = *templateId;
    }
    return copy;
  }
  return std::nullopt;
}

// --- Edits.

void EnterpriseRecordScreenState::uiChanged() {
  Q_EMIT changed();
  m_drafts.scheduleDraft(false);
}

// The old connections are cut before the new renderer is stored, so edits of a replaced form no
// longer reach the draft loop. Null only detaches, and passing the same renderer again does not
// connect twice.
void EnterpriseRecordScreenState::setFormRenderer(EnterpriseRecordFieldsState *renderer) {
  if (renderer == m_renderer) return;
  for (const QMetaObject::Connection &link : std::as_const(m_rendererLinks)) disconnect(link);
  m_rendererLinks.clear();
  m_renderer = renderer;
  if (!renderer) return;
  m_rendererLinks << connect(renderer, &EnterpriseRecordFieldsState::changed, this, [this] {
    m_formEdited = true;
    // A corrected field takes its refusal with it at once; the save it held up runs again below.
    if (m_errorField && m_renderer) {
      // Validation runs again with the same required setting that raised the error. If another
      // field is now first, the old error is cleared without naming the new one; if the same field
      // fails differently, only its message changes.
      const std::optional<EnterpriseRecordFieldsState::Refusal> now = m_renderer->firstRefusal(m_errorRequired);
      if (!now || now->key != *m_errorField) {
        setError(std::nullopt);
        // Clearing the failure goes with clearing the error.
        m_drafts.m_draftFailed = false;
      } else if (now->message != m_error) {
        setFieldError(now->key, now->message, m_errorRequired);
      }
    }
    if (m_revisions.m_revising) {
      // A changed revision is a new request; a retry without change repeats the old id.
      m_revisions.m_revisionRequestId.reset();
      Q_EMIT changed();
      return;
    }
    m_drafts.scheduleDraft(false);
  });
  m_rendererLinks << connect(renderer, &EnterpriseRecordFieldsState::immediateChanged, this,
                             [this] { m_drafts.scheduleDraft(true); });
}

// A general error belongs to no field, so any field mark from an earlier refusal is dropped.
// Passing nothing clears both.
void EnterpriseRecordScreenState::setError(std::optional<QString> text) {
  m_error = std::move(text);
  m_errorField.reset();
}

// Keeps the required setting beside the key, because the renderer's change handler needs it to
// repeat the same check.
void EnterpriseRecordScreenState::setFieldError(const QString &key, const QString &text, bool required) {
  m_error = text;
  m_errorField = key;
  m_errorRequired = required;
}

// --- Revisions.

}  // namespace veltro::records
