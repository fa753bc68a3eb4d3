// The record's object and form: what is on offer, the choices, and setting up templates.

#include "records/controllers/enterprise_record_choice.h"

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

namespace veltro::records {

using namespace record_reading;

// Narrows the workbench to the objects and form templates that fit the current domain, and writes
// the user's choices into the shared screen state. A choice further up clears what depends on it:
// a new domain drops object and form, a new object drops the form. In operating mode the form is
// not picked but bound from the record, the task or the sole fitting template. Template lookups go
// through templateList(), so a list stored by configureTemplates() takes effect in all of them.
QList<Json> EnterpriseRecordChoice::objects() const {
  if (m_state.m_domain == u"operations") return enterpriseDailyObjects(m_state.m_inputs.workbench);
  const work::EnterpriseWorkbench &bench = m_state.m_inputs.workbench;
  QList<Json> fill;
  for (const Json &duty : bench.responsibilities()) {
    if (textAt(duty, "business") != m_state.m_domain) continue;
    const QString status = textAt(duty, "status");
    // A duty without a status counts as active.
    if (!status.isEmpty() && status != u"active") continue;
    const Json *permissions = json::find(duty, "permissions");
    bool canFill = false;
    if (permissions && permissions->is_array()) {
      for (const Json &item : *permissions) canFill = canFill || json::textOf(item) == u"fill";
    }
    if (canFill) fill << duty;
  }
  const bool manager = isTrue(bench.actor(), "isManager");
  const QString enterpriseId = textAt(bench.data(), "enterpriseId");
  QSet<QString> dutyKeys;
  // A fill duty on the enterprise itself, with id "*" or the workbench's own enterprise id, opens
  // every asset and project of the domain, as being a manager does. Otherwise an entry needs a
  // fill duty with the same object key.
  bool wholeEnterprise = false;
  for (const Json &duty : fill) {
    dutyKeys.insert(EnterpriseRecordScreenState::objectKey(duty));
    if (typeOf(duty) == u"enterprise") {
      const QString id = idOf(duty);
      wholeEnterprise = wholeEnterprise || id == u"*" || (!enterpriseId.isEmpty() && id == enterpriseId);
    }
  }
  QList<Json> entries = bench.assets();
  entries << bench.projects();
  // Duties go in before entries, and the first row per key is kept. An asset that also has a fill
  // duty therefore appears once, at the duty's place, with the asset's fields merged in below.
  QList<Json> candidates = fill;
  for (const Json &entry : entries) {
    if (textAt(entry, "domain") != m_state.m_domain) continue;
    if (manager || wholeEnterprise || dutyKeys.contains(EnterpriseRecordScreenState::objectKey(entry)))
      candidates << entry;
  }
  QList<Json> kept;
  QSet<QString> keptKeys;
  for (const Json &candidate : candidates) {
    if (typeOf(candidate) == u"file") continue;
    const QString key = EnterpriseRecordScreenState::objectKey(candidate);
    const Json *match = nullptr;
    for (const Json &entry : entries) {
      if (EnterpriseRecordScreenState::objectKey(entry) == key) {
        match = &entry;
        break;
      }
    }
    // Where an asset or project matches, its state decides rather than the duty's: an active duty
    // on an archived asset is dropped.
    const Json &probe = match ? *match : candidate;
    static const QSet<QString> retired{QStringLiteral("inactive"), QStringLiteral("decommissioned"),
                                       QStringLiteral("cancelled"), QStringLiteral("deleted"),
                                       QStringLiteral("archived")};
    if (retired.contains(textAt(probe, "status")) || isTrue(probe, "isDeleted")) continue;
    if (const Json *deleted = json::find(probe, "deletedAt"); deleted && !deleted->is_null()) continue;
    if (keptKeys.contains(key)) continue;
    Json row = candidate;
    if (match) {
      // On a shared field name the entry's value replaces the duty's, so type, id and name have to
      // be written after this loop to hold.
      for (auto it = match->begin(); it != match->end(); ++it) row[it.key()] = it.value();
    }
    row["objectType"] = json::str(typeOf(candidate));
    row["objectId"] = json::str(idOf(candidate));
    // The first non-empty name wins: the matched entry's, then the candidate's "objectName", then
    // its "name", then one looked up through the workbench.
    QString name = match ? textAt(*match, "name") : QString();
    if (name.isEmpty()) name = textAt(candidate, "objectName");
    if (name.isEmpty()) name = textAt(candidate, "name");
    if (name.isEmpty()) name = enterpriseObjectName(bench, candidate);
    row["objectName"] = json::str(name);
    keptKeys.insert(key);
    kept << row;
  }
  return kept;
}

QList<Json> EnterpriseRecordChoice::templateList() const {
  // The override is tested for presence, not content, so an empty configured list also hides the
  // workbench's templates.
  return m_templateOverride ? *m_templateOverride : m_state.m_inputs.workbench.formTemplates();
}

// Works in two passes, and their order matters. Drafts go before versions are compared, so draft 4
// does not hide published 3. Inactive forms go afterwards, so if version 3 is inactive and version
// 2 active, neither is offered.
QList<Json> EnterpriseRecordChoice::templates() const {
  QList<Json> unique;
  QHash<QString, qsizetype> byKey;
  for (const Json &form : templateList()) {
    if (!form.is_object() || textAt(form, "status") == u"draft") continue;
    const Json *keyValue = json::firstNonNull(form, {"templateId", "id"});
    const QString key = keyValue ? json::textOf(*keyValue) : QString();
    const auto it = byKey.constFind(key);
    if (it == byKey.constEnd()) {
      // The size before the append is the index the form is about to get. A newer version later
      // replaces it in place, which keeps the list order; on equal versions the first one stays.
      byKey.insert(key, unique.size());
      unique << form;
    } else if (versionOf(form) > versionOf(unique.at(*it))) {
      unique[*it] = form;
    }
  }
  QList<Json> kept;
  for (const Json &form : unique) {
    if (textAt(form, "business") != m_state.m_domain || textAt(form, "recordKind") == u"maintenance") continue;
    const QString status = textAt(form, "status");
    if (!status.isEmpty() && status != u"active") continue;
    // With no object chosen, the type and id limits are skipped and all forms of the domain
    // remain.
    if (m_state.m_object) {
      if (json::find(form, "objectType") && !json::find(form, "objectType")->is_null() &&
          textAt(form, "objectType") != dailyObjectType(*m_state.m_object))
        continue;
      const Json *ids = json::find(form, "objectIds");
      // A missing or empty id list means the form suits every object of its type.
      if (ids && ids->is_array() && !ids->empty()) {
        const QString id = dailyObjectId(*m_state.m_object);
        bool listed = false;
        for (const Json &item : *ids) listed = listed || json::textOf(item) == id;
        if (!listed) continue;
      }
    }
    kept << form;
  }
  return kept;
}

QList<Json> EnterpriseRecordChoice::operatingTemplates() const {
  if (!m_state.m_object) return {};
  return enterpriseOperatingRecordTemplates(templateList(), *m_state.m_object);
}

// Sources are tried in a fixed order: the snapshot stored in the record, then the routine task,
// then the templates fitting the object. A stored snapshot wins over the current template, so an
// existing record keeps the form it was filled in with.
void EnterpriseRecordChoice::bindOperatingTemplate() {
  if (m_state.m_record) {
    if (const Json *form = mapAt(*m_state.m_record, "formSnapshot")) {
      m_state.m_formSnapshot = *form;
      return;
    }
  }
  if (m_state.m_routine.m_task) {
    if (const Json *form = mapAt(m_state.m_routine.m_task->data(), "formSnapshot")) {
      m_state.m_formSnapshot = *form;
      return;
    }
    // Cleared before the search, so a task whose template id is empty or not listed ends with no
    // form. The branch returns either way and does not fall back to the object's sole template.
    m_state.m_formSnapshot.reset();
    const QString wanted = m_state.m_routine.m_task->formTemplateId();
    for (const Json &form : templateList()) {
      if (!wanted.isEmpty() && textAt(form, "id") == wanted) {
        m_state.m_formSnapshot = form;
        return;
      }
    }
    return;
  }
  const QList<Json> operating = operatingTemplates();
  // Only an unambiguous match is bound; with none or several the form stays unset.
  if (operating.size() == 1) {
    m_state.m_formSnapshot = operating.first();
  } else {
    m_state.m_formSnapshot.reset();
  }
}

bool EnterpriseRecordChoice::canConfigure() const {
  const Json &document = m_state.m_inputs.workbench.data();
  // When the document carries capabilities, they alone decide: even a manager is refused if
  // "canConfigure" is not true there.
  if (const Json *capabilities = mapAt(document, "capabilities")) return isTrue(*capabilities, "canConfigure");
  if (isTrue(m_state.m_inputs.workbench.actor(), "isManager")) return true;
  const QString key = m_state.m_object ? EnterpriseRecordScreenState::objectKey(*m_state.m_object) : QString();
  for (const Json &duty : m_state.m_inputs.workbench.responsibilities()) {
    if (textAt(duty, "business") != m_state.m_domain) continue;
    const Json *permissions = json::find(duty, "permissions");
    bool configure = false;
    if (permissions && permissions->is_array()) {
      for (const Json &item : *permissions) configure = configure || json::textOf(item) == u"configure";
    }
    // An enterprise duty counts without a chosen object; any other duty must be for the chosen
    // one.
    if (configure && (textAt(duty, "objectType") == u"enterprise" ||
                      (m_state.m_object && EnterpriseRecordScreenState::objectKey(duty) == key)))
      return true;
  }
  return false;
}

void EnterpriseRecordChoice::chooseDomain(const QString &domain) {
  // A linked automatic record belongs to the current object, so domain and object stay fixed while
  // the link exists.
  if (m_state.m_link.m_linkedAutomaticId) return;
  m_state.m_domain = domain;
  m_state.m_formSnapshot.reset();
  m_state.m_object.reset();
  m_state.m_carried = Json::object();
  Q_EMIT m_state.changed();
}

void EnterpriseRecordChoice::chooseObject(const QString &key) {
  if (m_state.m_link.m_linkedAutomaticId) return;
  // Reset first, so a key that is no longer on offer leaves no object selected.
  m_state.m_object.reset();
  for (const Json &row : objects()) {
    if (EnterpriseRecordScreenState::objectKey(row) == key) {
      m_state.m_object = row;
      break;
    }
  }
  m_state.m_formSnapshot.reset();
  m_state.m_carried = Json::object();
  Q_EMIT m_state.changed();
}

void EnterpriseRecordChoice::chooseForm(const QString &templateId) {
  // Read before the snapshot is replaced, while the edits still belong to the old form.
  const Json edited = m_state.m_renderer ? m_state.m_renderer->editedValues() : m_state.m_carried;
  std::optional<Json> next;
  if (!templateId.isEmpty()) {
    for (const Json &form : templates()) {
      if (textAt(form, "id") == templateId) {
        next = form;
        break;
      }
    }
  }
  // A value moves to the new form only if its field key exists in both forms with the same type. A
  // key typed "number" before and "text" now is dropped; with no previous form nothing is carried.
  QHash<QString, QString> oldTypes;
  if (m_state.m_formSnapshot) {
    if (const Json *fields = json::find(*m_state.m_formSnapshot, "fields"); fields && fields->is_array()) {
      for (const Json &field : *fields) oldTypes.insert(fieldKeyOf(field), textAt(field, "type"));
    }
  }
  Json carried = Json::object();
  if (next) {
    if (const Json *fields = json::find(*next, "fields"); fields && fields->is_array()) {
      for (const Json &field : *fields) {
        const QString key = fieldKeyOf(field);
        const Json *value = json::find(edited, key.toStdString());
        const auto old = oldTypes.constFind(key);
        if (value && old != oldTypes.constEnd() && *old == textAt(field, "type")) carried[key.toStdString()] = *value;
      }
    }
  }
  m_state.m_carried = carried;
  m_state.m_formSnapshot = next;
  // Raised on every call, even when the same template is chosen again.
  ++m_state.m_formKey;
  // The tile folds only once a form was chosen for a chosen object.
  if (m_state.m_object) m_state.m_context.m_contextExpanded = false;
  Q_EMIT m_state.changed();
}

void EnterpriseRecordChoice::chooseOperatingObject(const QString &key) {
  // Choosing the current object again must not wipe its entered values, attachments and link.
  if (m_state.m_object && EnterpriseRecordScreenState::objectKey(*m_state.m_object) == key) return;
  std::optional<Json> found;
  for (const Json &row : objects()) {
    if (EnterpriseRecordScreenState::objectKey(row) == key) {
      found = row;
      break;
    }
  }
  m_state.m_object = found;
  ++m_state.m_formKey;
  m_state.m_carried = Json::object();
  m_state.m_link.m_linkedAutomaticId.reset();
  m_state.m_link.m_linkedSummary = Json::object();
  m_state.m_evidence.m_attachments = Json::array();
  m_state.m_evidence.m_captures.clear();
  // Has to follow the assignment of m_object, from which the fitting templates are worked out.
  bindOperatingTemplate();
  // Emptying the text saves the draft through the text's own path, as typing would.
  if (!m_state.m_details.freeText().isEmpty()) {
    m_state.m_details.setFreeText(QString());
    return;
  }
  Q_EMIT m_state.changed();
}

QCoro::Task<> EnterpriseRecordChoice::configureTemplates() {
  if (!m_state.m_object || !m_state.m_inputs.configureRecordTemplates || !canConfigure()) co_return;
  const async::Guard guard = m_state.openGuard();
  // The edits are taken before the first wait and put back after the last, so they survive the
  // template setup.
  const Json kept = m_state.m_renderer ? m_state.m_renderer->editedValues() : m_state.m_carried;
  const Json scope{{"business", json::str(m_state.m_domain)},
                   {"objectType", json::str(dailyObjectType(*m_state.m_object))},
                   {"objectIds", Json::array({json::str(dailyObjectId(*m_state.m_object))})},
                   {"recordKind", "record"}};
  try {
    const QList<Json> configured = co_await m_state.m_inputs.configureRecordTemplates(scope);
    if (!guard || !m_state.m_open) co_return;
    std::optional<work::EnterpriseWorkbench> reloaded;
    // A routine task comes from the workbench, so both are reloaded and the reloaded templates are
    // used in place of the returned list.
    if (m_state.m_routine.m_task) {
      if (!m_state.m_inputs.service) throw std::runtime_error("no service");
      reloaded = co_await m_state.m_inputs.service->loadWorkbench();
      if (!guard || !m_state.m_open) co_return;
    }
    // Nothing in the state has been written up to here, so leaving now, or a failure in either
    // wait, keeps the old templates, task and values.
    if (!m_state.isCurrent()) co_return;
    if (reloaded) {
      if (std::optional<work::EnterpriseRoutineTask> found = m_state.m_routine.findTask(*reloaded)) {
        m_state.m_routine.m_task = std::move(found);
      } else {
        // The old task object stays in place and is only flagged as gone.
        m_state.m_routine.m_taskGone = true;
      }
      m_templateOverride = reloaded->formTemplates();
    } else {
      m_templateOverride = configured;
    }
    m_state.m_carried = kept;
    // Binding reads the override, so it must come after it is stored. Outside operating mode the
    // current snapshot stays.
    if (m_state.m_inputs.operating) bindOperatingTemplate();
    ++m_state.m_formKey;
    Q_EMIT m_state.changed();
  } catch (...) {
    if (!guard || !m_state.m_open) co_return;
    m_state.setError(QString::fromUtf16(kTemplatesNotUpdatedText));
    Q_EMIT m_state.changed();
  }
}

}  // namespace veltro::records
