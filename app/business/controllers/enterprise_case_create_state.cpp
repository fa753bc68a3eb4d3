/*
 * Holds the entries of a new case before it exists and turns them into one create request. The
 * constructor fills the entries from the inputs, the setters and coroutines change them and emit
 * changed(), and objects() and applicableWorkflows() work out the current choices afresh on each
 * call. save() checks the entries, sends what fields() builds and renews the request id once a
 * reply has been accepted. The coroutines take a guard from m_life before they wait and test it
 * afterwards, because the object may be destroyed in between. localCopy() and restoreLocalCopy()
 * carry the entries and the request id across a restart.
 */
#include "business/controllers/enterprise_case_create_state.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QTimeZone>
#include <QUuid>

namespace veltro::business {

namespace {

// A missing key and a null both read as empty text; where that difference matters, callers ask
// present() first.
QString textAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// An empty string counts as present, so a suggestion can deliberately set a field to empty text.
bool present(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null();
}

const Json *firstOf(const Json &row, std::initializer_list<std::string_view> keys) { return json::firstNonNull(row, keys); }

QString freshRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// A row without a type counts as a project, so {"id": 7} gets the key "project:7".
QString EnterpriseCaseCreateState::objectTypeOf(const Json &row) {
  const Json *type = firstOf(row, {"objectType", "type"});
  return type ? json::textOf(*type) : QStringLiteral("project");
}

// Empty when the row has neither key; objects() drops such rows.
QString EnterpriseCaseCreateState::objectIdOf(const Json &row) {
  const Json *id = firstOf(row, {"objectId", "id"});
  return id ? json::textOf(*id) : QString();
}

QString EnterpriseCaseCreateState::objectKey(const Json &row) { return objectTypeOf(row) + QLatin1Char(':') + objectIdOf(row); }

// The order matters: initial object, then suggestions over it, then the repair title, and last the
// snapshot that dirty() compares with.
EnterpriseCaseCreateState::EnterpriseCaseCreateState(Inputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_requestId(freshRequestId()) {
  if (m_inputs.initialObject) {
    const QString business = textAt(*m_inputs.initialObject, "business");
    if (!business.isEmpty()) m_domain = business;
  }
  m_selected = m_inputs.initialObject;
  // Title and requirements are taken even when the suggestion lacks them, while domain and
  // template change only if the key is present.
  if (const std::optional<Json> &suggested = m_inputs.suggestedFields) {
    m_title = textAt(*suggested, "title");
    m_requirements = textAt(*suggested, "requirements");
    if (present(*suggested, "domain")) m_domain = textAt(*suggested, "domain");
    if (present(*suggested, "workflowTemplateId")) m_templateId = textAt(*suggested, "workflowTemplateId");
    // Suggestions replace the initial object as the selection. Without an "objectId" nothing is
    // selected, though objects() still lists the initial object because it reads it from the
    // inputs.
    m_selected.reset();
    const QString wanted = textAt(*suggested, "objectId");
    bool matched = false;
    if (present(*suggested, "objectId")) {
      // Only the id is compared here, not the type, so the first candidate with that id wins in
      // the order objects() gives.
      for (const Json &row : objects()) {
        if (objectIdOf(row) == wanted) {
          m_selected = row;
          matched = true;
          break;
        }
      }
      // An object that is not among the candidates still gets a row, so the case can be created
      // for it. A null type later reads as "project", because the lookups skip nulls.
      if (!matched) {
        m_selected = Json{{"objectId", (*suggested)["objectId"]},
                          {"objectType", suggested->contains("objectType") ? (*suggested)["objectType"] : Json()},
                          {"objectName", json::str(records::enterpriseObjectName(m_inputs.workbench, *suggested))}};
      }
    }
  }
  // Runs after domain and selection are settled, since applicableWorkflows() filters by both. The
  // repair title replaces a suggested one, and a template is preselected only if there is exactly
  // one to choose.
  if (m_inputs.deviceRepair && m_selected) {
    const Json *name = json::firstNonNull(*m_selected, {"objectName", "name"});
    m_title = (name ? json::textOf(*name) : QStringLiteral("设备")) + QStringLiteral("报修");
    const QList<Json> workflows = applicableWorkflows();
    if (workflows.size() == 1) m_templateId = textAt(workflows.first(), "id");
  }
  // Taken last, so that prefilled values do not count as edits in dirty().
  m_initialUiDraft = uiDraft();
}

// Ends the current generation, so a coroutine that resumes later finds its guard expired and
// returns without touching members.
EnterpriseCaseCreateState::~EnterpriseCaseCreateState() { m_life.next(); }

// The selected row comes first and the first row of a key is kept. If the selection and an asset
// both have the key "asset:7", one row remains, the selected one.
QList<Json> EnterpriseCaseCreateState::objects() const {
  QList<Json> candidates;
  if (m_selected) candidates << *m_selected;
  if (m_inputs.initialObject) candidates << *m_inputs.initialObject;
  candidates += m_inputs.workbench.responsibilities();
  candidates += m_inputs.workbench.assets();
  candidates += m_inputs.workbench.projects();
  QList<Json> kept;
  QSet<QString> keys;
  for (const Json &row : candidates) {
    if (objectIdOf(row).isEmpty()) continue;
    const QString key = objectKey(row);
    if (keys.contains(key)) continue;
    keys.insert(key);
    kept << row;
  }
  return kept;
}

// Works in two passes: first the newest version of each template is found, then those are filtered
// by domain, status and object. The result keeps the order in which the templates first appear.
QList<Json> EnterpriseCaseCreateState::applicableWorkflows() const {
  // A list received from configureWorkflow() replaces the workbench's templates completely, even
  // when it is empty.
  const QList<Json> source = m_configured ? *m_configured : m_inputs.workbench.workflowTemplates();
  QStringList order;
  QHash<QString, Json> latest;
  QHash<QString, qint64> versions;
  for (const Json &row : source) {
    // Drafts are dropped before versions are compared, so a draft version 3 does not hide an
    // active version 2.
    if (textAt(row, "status") == u"draft") continue;
    const Json *group = json::firstNonNull(row, {"templateId", "id"});
    const QString key = group ? json::textOf(*group) : QString();
    const qint64 version = present(row, "version") ? json::toInt(json::find(row, "version"), 1) : 1;
    if (!latest.contains(key)) order << key;
    // With equal versions the later row wins; a row without a version counts as version 1.
    if (version >= versions.value(key, 0)) {
      latest.insert(key, row);
      versions.insert(key, version);
    }
  }
  QList<Json> offered;
  for (const QString &key : order) {
    const Json &row = latest[key];
    if (textAt(row, "business") != m_domain) continue;
    // The status is tested after the newest version was chosen. If version 3 is neither draft nor
    // active, the template is not offered at all, even if version 2 is active.
    if (present(row, "status") && textAt(row, "status") != u"active") continue;
    if (m_selected) {
      if (present(row, "objectType")) {
        const Json *type = json::firstNonNull(*m_selected, {"objectType", "type"});
        // The "project" default of objectTypeOf() does not apply here: a selected row without a
        // type fails a template that names one.
        if (!type || json::textOf(*type) != textAt(row, "objectType")) continue;
      }
      const Json *ids = json::find(row, "objectIds");
      // A missing or empty list puts no limit on the object.
      if (ids && ids->is_array() && !ids->empty()) {
        const QString id = objectIdOf(*m_selected);
        bool listed = false;
        for (const Json &item : *ids) listed = listed || json::textOf(item) == id;
        if (!listed) continue;
      }
    }
    offered << row;
  }
  return offered;
}

// A snapshot for comparison by dirty(). An entry left out of it, such as the captures, does not by
// itself make the screen dirty.
QString EnterpriseCaseCreateState::uiDraft() const {
  Json files = Json::array();
  for (const archive::ArchiveMaterial &material : m_cited) files.push_back(material.fileId);
  const Json draft = Json::array({json::str(m_title), json::str(m_requirements), json::str(m_domain),
                                  m_selected ? *m_selected : Json(), m_templateId ? json::str(*m_templateId) : Json(),
                                  m_due ? json::str(m_due->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) : Json(), files});
  return json::dumpCompactText(draft);
}

// Needs both the callback and a JSON boolean true from the workbench; the text "true" does not
// count.
bool EnterpriseCaseCreateState::canConfigure() const {
  if (!m_inputs.configureWorkflowTemplates) return false;
  const Json *capabilities = json::find(m_inputs.workbench.data(), "capabilities");
  const Json *flag = capabilities ? json::find(*capabilities, "canConfigure") : nullptr;
  return flag && flag->is_boolean() && flag->get<bool>();
}

// The members keep the text as typed; trimming happens here, at the moment of sending.
Json EnterpriseCaseCreateState::fields(bool draft) const {
  Json out = Json::object();
  out["title"] = json::str(m_title.trimmed());
  out["requirements"] = json::str(m_requirements.trimmed());
  out["domain"] = json::str(m_domain);
  const Json row = m_selected.value_or(Json::object());
  const Json *type = json::firstNonNull(row, {"objectType", "type"});
  out["objectType"] = type ? *type : Json("project");
  out["objectId"] = json::str(objectIdOf(row));
  const Json *name = json::firstNonNull(row, {"objectName", "name"});
  out["objectName"] = name ? *name : Json("");
  // These links come from the suggestion and are sent unchanged, even if another object has been
  // selected since.
  if (m_inputs.suggestedFields) {
    if (present(*m_inputs.suggestedFields, "sourceId")) out["sourceId"] = (*m_inputs.suggestedFields)["sourceId"];
    if (present(*m_inputs.suggestedFields, "relatedCaseId")) out["relatedCaseId"] = (*m_inputs.suggestedFields)["relatedCaseId"];
  }
  if (m_templateId) out["workflowTemplateId"] = json::str(*m_templateId);
  // Sent in UTC: 23:59 on a machine at UTC+8 goes out as 15:59 of the same day.
  if (m_due) out["dueAt"] = json::str(m_due->toUTC().toString(Qt::ISODateWithMs));
  Json attachments = Json::array();
  for (const archive::ArchiveMaterial &material : m_cited) {
    attachments.push_back(Json{{"fileId", material.fileId}, {"name", json::str(material.displayName)}});
  }
  out["attachments"] = attachments;
  out["draft"] = draft;
  // The same id for every retry of this screen: the server answers a repeat with the first case.
  out["requestId"] = json::str(m_requestId);
  return out;
}

void EnterpriseCaseCreateState::setTitle(const QString &text) {
  m_title = text;
  Q_EMIT changed();
}

void EnterpriseCaseCreateState::setRequirements(const QString &text) {
  m_requirements = text;
  Q_EMIT changed();
}

// Object and template belong to the old domain's choices, so both are dropped.
void EnterpriseCaseCreateState::setDomain(const QString &domain) {
  m_domain = domain;
  m_selected.reset();
  m_templateId.reset();
  Q_EMIT changed();
}

// An unknown key changes nothing and emits nothing. A new object also clears the template, which
// may not apply to it.
void EnterpriseCaseCreateState::selectObject(const QString &key) {
  for (const Json &row : objects()) {
    if (objectKey(row) == key) {
      m_selected = row;
      m_templateId.reset();
      Q_EMIT changed();
      return;
    }
  }
}

void EnterpriseCaseCreateState::setTemplateId(const std::optional<QString> &id) {
  m_templateId = id;
  Q_EMIT changed();
}

// An invalid day leaves the earlier due time in place.
void EnterpriseCaseCreateState::setDueDay(const QDate &day) {
  if (!day.isValid()) return;
  m_due = QDateTime(day, QTime(23, 59));
  Q_EMIT changed();
}

void EnterpriseCaseCreateState::removeCitation(qint64 fileId) {
  for (int i = 0; i < m_cited.size(); ++i) {
    if (m_cited[i].fileId == fileId) {
      m_cited.removeAt(i);
      Q_EMIT changed();
      return;
    }
  }
}

// Emits nothing, so that callers can add several materials and signal once. A file already cited
// keeps its first entry.
void EnterpriseCaseCreateState::addCitation(const archive::ArchiveMaterial &material) {
  for (const archive::ArchiveMaterial &held : m_cited) {
    if (held.fileId == material.fileId) return;
  }
  m_cited << material;
}

QCoro::Task<> EnterpriseCaseCreateState::cite() {
  if (!m_inputs.pickMaterials) co_return;
  const async::Guard life = m_life.guard();
  std::optional<QList<archive::ArchiveMaterial>> picked;
  try {
    picked = co_await m_inputs.pickMaterials();
  } catch (...) {
    co_return;
  }
  // The guard is tested before current(), because current() reads members that are gone once the
  // object is destroyed.
  if (!picked || !life || !current()) co_return;
  for (const archive::ArchiveMaterial &material : *picked) addCitation(material);
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseCaseCreateState::capture() {
  if (!m_inputs.captureEvidence) co_return;
  if (!m_selected) {
    m_error = QString::fromUtf16(kNoObjectText);
    Q_EMIT changed();
    co_return;
  }
  const async::Guard life = m_life.guard();
  EnterpriseCaseCaptureRequest request;
  const QString id = objectIdOf(*m_selected);
  request.draftKey = QStringLiteral("case-new:") + m_domain + QLatin1Char(':') + id;
  request.domain = m_domain;
  request.objectType = objectTypeOf(*m_selected);
  request.objectId = id;
  // After an earlier capture the text is passed even if it is empty; without one, empty text
  // leaves initialText unset.
  if (!m_requirements.isEmpty() || !m_captures.isEmpty()) request.initialText = m_requirements;
  std::optional<EnterpriseCaseCapture> result = co_await m_inputs.captureEvidence(request);
  if (!result || !life || !current()) co_return;
  m_captures << *result;
  // The returned text replaces the requirements instead of being appended to them.
  m_requirements = result->text;
  for (const Json &file : result->files) addCitation(archive::ArchiveMaterial::fromJson(file));
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseCaseCreateState::configureWorkflow() {
  if (!m_selected || !canConfigure()) co_return;
  const async::Guard life = m_life.guard();
  const Json *type = json::firstNonNull(*m_selected, {"objectType", "type"});
  const Json scope{{"business", json::str(m_domain)},
                   {"objectType", type ? *type : Json()},
                   {"objectIds", Json::array({json::str(objectIdOf(*m_selected))})}};
  try {
    QList<Json> templates = co_await m_inputs.configureWorkflowTemplates(scope);
    if (!life || !current()) co_return;
    // Stored before applicableWorkflows() runs, since that call reads it. The chosen template
    // survives if its id is still offered; otherwise a single remaining offer is taken.
    m_configured = templates;
    const QList<Json> offered = applicableWorkflows();
    bool kept = false;
    for (const Json &row : offered) kept = kept || (m_templateId && textAt(row, "id") == *m_templateId);
    if (!kept) m_templateId.reset();
    if (!m_templateId && offered.size() == 1) m_templateId = textAt(offered.first(), "id");
  } catch (const work::EnterpriseWorkException &failure) {
    if (life && current()) m_error = failure.message();
  } catch (...) {
    if (life && current()) m_error = QString::fromUtf16(kConfigureFailedText);
  }
  if (life) Q_EMIT changed();
}

// Built from the object the screen was opened with, not the selected one, so the key stays put
// while the user picks another. A repair opened on asset 7 gives "case:new:asset:7:repair".
QString EnterpriseCaseCreateState::localCopyKey() const {
  QString key = QStringLiteral("case:new:");
  key += m_inputs.initialObject ? objectKey(*m_inputs.initialObject) : QStringLiteral("any");
  if (m_inputs.deviceRepair) key += QStringLiteral(":repair");
  return key;
}

// The object is stored by key and looked up again on restore; citations and captures are not part
// of the copy.
Json EnterpriseCaseCreateState::localCopy() const {
  Json copy{{"title", json::str(m_title)},
            {"requirements", json::str(m_requirements)},
            {"domain", json::str(m_domain)},
            {"object", json::str(m_selected ? objectKey(*m_selected) : QString())},
            {"requestId", json::str(m_requestId)}};
  if (m_templateId) copy["templateId"] = json::str(*m_templateId);
  if (m_due) copy["due"] = json::str(m_due->toUTC().toString(Qt::ISODateWithMs));
  return copy;
}

void EnterpriseCaseCreateState::restoreLocalCopy(const Json &copy) {
  if (!copy.is_object()) return;
  // A value that is not a string reads as empty, so a damaged copy restores less instead of
  // failing.
  const auto text = [&copy](const char *key) -> QString {
    const Json *value = json::find(copy, key);
    return value && value->is_string() ? json::qstr(value->get<std::string>()) : QString();
  };
  if (!text("domain").isEmpty()) m_domain = text("domain");
  // Cleared before objects() is called, so the old selection is not a candidate. A stored key that
  // matches no candidate leaves nothing selected.
  m_selected.reset();
  for (const Json &row : objects()) {
    if (objectKey(row) == text("object")) m_selected = row;
  }
  m_title = text("title");
  m_requirements = text("requirements");
  if (!text("templateId").isEmpty()) m_templateId = text("templateId");
  // Missing or unreadable text gives an invalid date, and the present due time stays.
  const QDateTime due = QDateTime::fromString(text("due"), Qt::ISODateWithMs);
  if (due.isValid()) m_due = due.toLocalTime();
  // A send that may have arrived before the program ended is repeated, not made anew.
  if (!text("requestId").isEmpty()) m_requestId = text("requestId");
  Q_EMIT changed();
}

QCoro::Task<std::optional<work::EnterpriseCase>> EnterpriseCaseCreateState::save(bool draft) {
  // A second call while one is being sent returns none without an error text.
  if (m_saving || !current() || !m_inputs.service) co_return std::nullopt;
  // A draft has to pass the same check; the draft flag only travels along in the fields.
  if (m_title.trimmed().isEmpty() || m_requirements.trimmed().isEmpty() || !m_selected) {
    m_error = QString::fromUtf16(kMissingText);
    Q_EMIT changed();
    co_return std::nullopt;
  }
  const async::Guard life = m_life.guard();
  m_saving = true;
  m_error.reset();
  Q_EMIT changed();
  std::optional<work::EnterpriseCase> created;
  try {
    work::EnterpriseCase reply = co_await m_inputs.service->createCase(fields(draft));
    if (life && current()) {
      (void)reply.id();
      // Created: a later screen's send is another case.
      m_requestId = freshRequestId();
      // A copy is walked because the member list may change, or vanish with the object, during the
      // waits below.
      QList<EnterpriseCaseCapture> captures = m_captures;
      for (const EnterpriseCaseCapture &capture : captures) {
        if (capture.confirmSaved) co_await capture.confirmSaved();
        if (!life) co_return std::nullopt;
      }
      if (current()) created = reply;
    }
  } catch (const work::EnterpriseWorkException &failure) {
    if (life) m_error = failure.message();
  } catch (...) {
    if (life) m_error = QString::fromUtf16(kSaveFailedText);
  }
  // From here on members are touched, so the guard comes first; saving ends after success and
  // failure alike.
  if (!life) co_return std::nullopt;
  m_saving = false;
  Q_EMIT changed();
  co_return created;
}

}  // namespace veltro::business
