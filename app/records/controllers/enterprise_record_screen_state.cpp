#include "records/controllers/enterprise_record_screen_state.h"

#include "records/controllers/enterprise_record_fields_state.h"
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

namespace {

QString textAt(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

bool isTrue(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && value->is_boolean() && value->get<bool>();
}

const Json *mapAt(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && value->is_object() ? value : nullptr;
}

QString typeOf(const Json &row) {
  const Json *type = json::firstNonNull(row, {"objectType", "type"});
  const QString text = type ? json::textOf(*type) : QString();
  return text.isEmpty() ? QStringLiteral("project") : text;
}

QString idOf(const Json &row) {
  const Json *id = json::firstNonNull(row, {"objectId", "id"});
  return id ? json::textOf(*id) : QString();
}

qint64 versionOf(const Json &form) {
  const Json *version = json::find(form, "version");
  return version && version->is_number() ? json::toInt(*version, 1) : 1;
}

QString fieldKeyOf(const Json &field) {
  const Json *key = json::firstNonNull(field, {"key", "id"});
  return key ? json::textOf(*key) : QString();
}

std::optional<QDateTime> readTime(const Json *value) {
  if (!value || !value->is_string()) return std::nullopt;
  // A saved time without a zone was written in the business zone, as the record lists read it.
  const std::optional<QDateTime> parsed = time::parseIsoUtc8(json::qstr(value->get<std::string>()));
  if (!parsed || !parsed->isValid()) return std::nullopt;
  return parsed->toLocalTime();
}

QString failureTextOf(const std::exception_ptr &error, bool routine, bool revising) {
  try {
    std::rethrow_exception(error);
  } catch (const work::EnterpriseWorkException &e) {
    if (e.errorCode() == 409) {
      return QString::fromUtf16(routine && !revising ? EnterpriseRecordScreenState::kTaskConflictText
                                                     : EnterpriseRecordScreenState::kRecordConflictText);
    }
    return e.message();
  } catch (...) {
    return QString::fromUtf16(EnterpriseRecordScreenState::kSaveFailedText);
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

EnterpriseRecordScreenState::EnterpriseRecordScreenState(Inputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(m_inputs.clock ? *m_inputs.clock : async::Clock::system()) {
  start();
}

EnterpriseRecordScreenState::~EnterpriseRecordScreenState() {
  m_open = false;
  m_life.next();
}

bool EnterpriseRecordScreenState::isCurrent() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

void EnterpriseRecordScreenState::start() {
  m_occurredAt = m_clock.nowUtc().toLocalTime();
  m_createdAt = m_occurredAt;
  m_record = m_inputs.record;
  m_task = m_inputs.routineTask;
  if (m_record) {
    if (const std::optional<qint64> id = json::integerValue(json::find(*m_record, "sourceAutomaticRecordId"))) {
      m_linkedAutomaticId = *id;
    }
    if (const Json *summary = mapAt(*m_record, "automaticSource")) m_linkedSummary = *summary;
    m_proxyReason = json::toText(json::find(*m_record, "proxyReason"));
  }
  if (m_task) {
    m_object = m_task->object();
  } else if (m_inputs.object) {
    m_object = *m_inputs.object;
  }
  if (!m_object && m_inputs.operating && !m_record) {
    const QList<Json> daily = enterpriseDailyObjects(m_inputs.workbench);
    if (daily.size() == 1) m_object = daily.first();
  }
  if (!m_record) {
    if (m_task) {
      m_domain = m_task->domain();
    } else if (m_inputs.operating) {
      m_domain = QStringLiteral("operations");
    } else {
      const QString business = m_object ? textAt(*m_object, "business") : QString();
      m_domain = business.isEmpty() ? QStringLiteral("operations") : business;
    }
    if (m_task && m_task->periodStart() && m_task->periodEnd()) {
      const QDateTime begin = m_task->effectiveFrom().value_or(*m_task->periodStart());
      const QDateTime now = m_clock.nowUtc();
      if (now < begin || now >= *m_task->periodEnd()) m_occurredAt = begin.toLocalTime();
    }
    if (m_object && !m_task) {
      const QString key = objectKey(*m_object);
      std::optional<Json> found;
      for (const Json &row : objects()) {
        if (objectKey(row) == key) {
          found = row;
          break;
        }
      }
      if (found && m_inputs.object) {
        if (const Json *manual = json::find(*m_inputs.object, "manualSupplementTemplateId")) {
          (*found)["manualSupplementTemplateId"] = *manual;
        }
      }
      m_object = found;
    }
    if (m_inputs.operating) bindOperatingTemplate();
  } else {
    const Json &record = *m_record;
    m_object = Json{{"objectId", json::find(record, "objectId") ? *json::find(record, "objectId") : Json()},
                    {"objectType", json::find(record, "objectType") ? *json::find(record, "objectType") : Json()},
                    {"objectName", json::str(enterpriseObjectName(m_inputs.workbench, record))}};
    if (const Json *form = mapAt(record, "formSnapshot")) m_formSnapshot = *form;
    const QString domain = textAt(record, "domain");
    m_domain = domain.isEmpty() ? QStringLiteral("operations") : domain;
    if (const std::optional<QDateTime> at = readTime(json::find(record, "occurredAt"))) m_occurredAt = *at;
    m_runId = textAt(record, "runId");
    m_attachments = Json::array();
    for (const Json &row : enterpriseRows(json::find(record, "attachments") ? *json::find(record, "attachments") : Json()))
      m_attachments.push_back(row);
    const Json *values = mapAt(record, "values");
    auto sourceOf = [](const Json &entry) { return textAt(entry, "source"); };
    if (!m_formSnapshot && values) {
      const Json *corrected = mapAt(*values, "corrected_text");
      const Json *note = mapAt(*values, "note");
      const Json *manualNote = mapAt(*values, "manual_note");
      if (corrected && sourceOf(*corrected) == u"manual") {
        m_noteKey = QStringLiteral("corrected_text");
        m_freeText = textAt(*corrected, "value");
      } else if (note && (!json::find(*note, "source") || sourceOf(*note) == u"manual")) {
        m_freeText = textAt(*note, "value");
      } else if (manualNote && sourceOf(*manualNote) == u"manual") {
        m_noteKey = QStringLiteral("manual_note");
        m_freeText = textAt(*manualNote, "value");
      } else if (json::find(*values, "note")) {
        m_noteKey = QStringLiteral("manual_note");
      }
    } else if (values) {
      const Json *note = mapAt(*values, "note");
      bool noteField = false;
      if (const Json *fields = json::find(*m_formSnapshot, "fields"); fields && fields->is_array()) {
        for (const Json &field : *fields) noteField = noteField || fieldKeyOf(field) == u"note";
      }
      if (note && !noteField) m_freeText = textAt(*note, "value");
    }
    if (m_formSnapshot && values) {
      if (const Json *supplement = mapAt(*values, "supplement")) m_freeText = textAt(*supplement, "value");
    }
  }
  m_contextExpanded = !m_object.has_value();
  m_savedUiDraft = uiDraft();
}

void EnterpriseRecordScreenState::setRecordInput(const std::optional<Json> &record) {
  if (m_revising || !record) return;
  if (m_inputs.record && *m_inputs.record == *record) return;
  if (!m_record || textAt(*record, "id") != textAt(*m_record, "id")) return;
  m_inputs.record = record;
  m_record = record;
  if (const Json *summary = mapAt(*record, "automaticSource")) m_linkedSummary = *summary;
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::close() {
  m_open = false;
  ++m_debounceTicket;
  setFormRenderer(nullptr);
}

// --- Rules.

QString EnterpriseRecordScreenState::objectKey(const Json &row) { return typeOf(row) + QLatin1Char(':') + idOf(row); }

QList<Json> EnterpriseRecordScreenState::objects() const {
  if (m_domain == u"operations") return enterpriseDailyObjects(m_inputs.workbench);
  const work::EnterpriseWorkbench &bench = m_inputs.workbench;
  QList<Json> fill;
  for (const Json &duty : bench.responsibilities()) {
    if (textAt(duty, "business") != m_domain) continue;
    const QString status = textAt(duty, "status");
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
  bool wholeEnterprise = false;
  for (const Json &duty : fill) {
    dutyKeys.insert(objectKey(duty));
    if (typeOf(duty) == u"enterprise") {
      const QString id = idOf(duty);
      wholeEnterprise = wholeEnterprise || id == u"*" || (!enterpriseId.isEmpty() && id == enterpriseId);
    }
  }
  QList<Json> entries = bench.assets();
  entries << bench.projects();
  QList<Json> candidates = fill;
  for (const Json &entry : entries) {
    if (textAt(entry, "domain") != m_domain) continue;
    if (manager || wholeEnterprise || dutyKeys.contains(objectKey(entry))) candidates << entry;
  }
  QList<Json> kept;
  QSet<QString> keptKeys;
  for (const Json &candidate : candidates) {
    if (typeOf(candidate) == u"file") continue;
    const QString key = objectKey(candidate);
    const Json *match = nullptr;
    for (const Json &entry : entries) {
      if (objectKey(entry) == key) {
        match = &entry;
        break;
      }
    }
    const Json &probe = match ? *match : candidate;
    static const QSet<QString> retired{QStringLiteral("inactive"), QStringLiteral("decommissioned"),
                                       QStringLiteral("cancelled"), QStringLiteral("deleted"), QStringLiteral("archived")};
    if (retired.contains(textAt(probe, "status")) || isTrue(probe, "isDeleted")) continue;
    if (const Json *deleted = json::find(probe, "deletedAt"); deleted && !deleted->is_null()) continue;
    if (keptKeys.contains(key)) continue;
    Json row = candidate;
    if (match) {
      for (auto it = match->begin(); it != match->end(); ++it) row[it.key()] = it.value();
    }
    row["objectType"] = json::str(typeOf(candidate));
    row["objectId"] = json::str(idOf(candidate));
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

QList<Json> EnterpriseRecordScreenState::templateList() const {
  return m_templateOverride ? *m_templateOverride : m_inputs.workbench.formTemplates();
}

QList<Json> EnterpriseRecordScreenState::templates() const {
  QList<Json> unique;
  QHash<QString, qsizetype> byKey;
  for (const Json &form : templateList()) {
    if (!form.is_object() || textAt(form, "status") == u"draft") continue;
    const Json *keyValue = json::firstNonNull(form, {"templateId", "id"});
    const QString key = keyValue ? json::textOf(*keyValue) : QString();
    const auto it = byKey.constFind(key);
    if (it == byKey.constEnd()) {
      byKey.insert(key, unique.size());
      unique << form;
    } else if (versionOf(form) > versionOf(unique.at(*it))) {
      unique[*it] = form;
    }
  }
  QList<Json> kept;
  for (const Json &form : unique) {
    if (textAt(form, "business") != m_domain || textAt(form, "recordKind") == u"maintenance") continue;
    const QString status = textAt(form, "status");
    if (!status.isEmpty() && status != u"active") continue;
    if (m_object) {
      if (json::find(form, "objectType") && !json::find(form, "objectType")->is_null() &&
          textAt(form, "objectType") != dailyObjectType(*m_object))
        continue;
      const Json *ids = json::find(form, "objectIds");
      if (ids && ids->is_array() && !ids->empty()) {
        const QString id = dailyObjectId(*m_object);
        bool listed = false;
        for (const Json &item : *ids) listed = listed || json::textOf(item) == id;
        if (!listed) continue;
      }
    }
    kept << form;
  }
  return kept;
}

QList<Json> EnterpriseRecordScreenState::operatingTemplates() const {
  if (!m_object) return {};
  return enterpriseOperatingRecordTemplates(templateList(), *m_object);
}

void EnterpriseRecordScreenState::bindOperatingTemplate() {
  if (m_record) {
    if (const Json *form = mapAt(*m_record, "formSnapshot")) {
      m_formSnapshot = *form;
      return;
    }
  }
  if (m_task) {
    if (const Json *form = mapAt(m_task->data(), "formSnapshot")) {
      m_formSnapshot = *form;
      return;
    }
    m_formSnapshot.reset();
    const QString wanted = m_task->formTemplateId();
    for (const Json &form : templateList()) {
      if (!wanted.isEmpty() && textAt(form, "id") == wanted) {
        m_formSnapshot = form;
        return;
      }
    }
    return;
  }
  const QList<Json> operating = operatingTemplates();
  if (operating.size() == 1) {
    m_formSnapshot = operating.first();
  } else {
    m_formSnapshot.reset();
  }
}

bool EnterpriseRecordScreenState::generated() const {
  return m_record && json::find(*m_record, "generationKey") != nullptr;
}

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

bool EnterpriseRecordScreenState::proxy() const {
  return m_task && m_task->responsibleUserId() != m_inputs.workbench.userId();
}

bool EnterpriseRecordScreenState::taskBlocked() const {
  return m_task && (m_taskGone || m_task->unavailableReason().has_value() || !m_task->canFill());
}

bool EnterpriseRecordScreenState::readOnly() const {
  if (m_inputs.readOnly) return true;
  if (generated()) return !(m_revising && m_record && isTrue(*m_record, "canRevise"));
  if (m_record && textAt(*m_record, "status") != u"draft") return !m_revising;
  return false;
}

EnterpriseRecordScreenState::Form EnterpriseRecordScreenState::form() const {
  if (m_revising) return Form::Revision;
  if (readOnly()) return Form::Document;
  return Form::Editing;
}

bool EnterpriseRecordScreenState::canReviseRecord() const {
  if (m_inputs.readOnly || !m_record) return false;
  if (isTrue(*m_record, "canRevise")) return true;
  if (json::find(*m_record, "canRevise")) return false;
  if (generated()) return false;
  return json::toInt(json::find(*m_record, "actorUserId"), 0) == m_inputs.workbench.userId();
}

bool EnterpriseRecordScreenState::canConfigure() const {
  const Json &document = m_inputs.workbench.data();
  if (const Json *capabilities = mapAt(document, "capabilities")) return isTrue(*capabilities, "canConfigure");
  if (isTrue(m_inputs.workbench.actor(), "isManager")) return true;
  const QString key = m_object ? objectKey(*m_object) : QString();
  for (const Json &duty : m_inputs.workbench.responsibilities()) {
    if (textAt(duty, "business") != m_domain) continue;
    const Json *permissions = json::find(duty, "permissions");
    bool configure = false;
    if (permissions && permissions->is_array()) {
      for (const Json &item : *permissions) configure = configure || json::textOf(item) == u"configure";
    }
    if (configure && (textAt(duty, "objectType") == u"enterprise" || (m_object && objectKey(duty) == key))) return true;
  }
  return false;
}

bool EnterpriseRecordScreenState::autosaveEnabled() const {
  return !readOnly() && !m_revising && !taskBlocked() && !missingOperatingForm() && m_object.has_value() && isCurrent();
}

std::optional<QString> EnterpriseRecordScreenState::draftStatus() const {
  if (m_draftFailed) return QStringLiteral("未保存");
  if (m_loop) return QStringLiteral("保存中");
  if (m_saved < m_requested) return QStringLiteral("待保存");
  if (m_requested > 0) return QStringLiteral("已保存");
  return std::nullopt;
}

bool EnterpriseRecordScreenState::unsaved() const {
  if (!isCurrent()) return false;
  if (m_revising) return m_formEdited || !m_revisionReason.trimmed().isEmpty();
  if (readOnly()) return false;
  if (m_saved < m_requested) return true;
  return uiDraft() != m_savedUiDraft;
}

Json EnterpriseRecordScreenState::savedValues() const {
  if (m_record) {
    if (const Json *values = mapAt(*m_record, "values")) return *values;
  }
  return Json::object();
}

Json EnterpriseRecordScreenState::formInitialValues() const {
  Json values = Json::object();
  auto merge = [&values](const Json *from) {
    if (!from || !from->is_object()) return;
    for (auto it = from->begin(); it != from->end(); ++it) values[it.key()] = it.value();
  };
  if (m_inputs.record) merge(json::find(*m_inputs.record, "values"));
  merge(&m_carried);
  merge(json::find(m_linkedSummary, "values"));
  return values;
}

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

QList<std::pair<QString, QString>> EnterpriseRecordScreenState::documentFooter() const {
  QList<std::pair<QString, QString>> footer;
  const Json record = m_record.value_or(Json::object());
  const QString actor = textAt(record, "actorName");
  footer.append({QStringLiteral("记录人"), actor.isEmpty() ? QStringLiteral("未记录") : actor});
  if (const Json *duty = mapAt(record, "responsibilitySnapshot"); duty && json::find(*duty, "responsibleName")) {
    footer.append({QStringLiteral("责任人"), textAt(*duty, "responsibleName")});
  }
  if (!m_freeText.isEmpty()) footer.append({QStringLiteral("补充说明"), m_freeText});
  if (const Json *supplements = mapAt(record, "manualSupplements")) {
    QHash<QString, QString> labels;
    for (const Json &field : documentFields()) {
      const QString key = fieldKeyOf(field);
      if (!labels.contains(key)) labels.insert(key, textAt(field, "label"));
    }
    QSet<QString> used;
    for (auto it = supplements->begin(); it != supplements->end(); ++it) {
      const QString fieldKey = QString::fromStdString(it.key());
      QString label = labels.value(fieldKey);
      if (label.isEmpty()) label = QStringLiteral("记录项目");
      QString key = QStringLiteral("核实补充 · ") + label;
      if (used.contains(key)) key += QStringLiteral(" · ") + fieldKey;
      used.insert(key);
      const Json &entry = it.value();
      footer.append({key, textAt(entry, "value") + QLatin1Char(' ') + textAt(entry, "unit") + QStringLiteral("；") + textAt(entry, "reason")});
    }
  }
  const QString revision = textAt(record, "revision");
  footer.append({QStringLiteral("记录版本"), revision.isEmpty() ? QStringLiteral("1") : revision});
  if (const std::optional<QString> automatic = automaticRecordStateLabel(m_record ? &*m_record : nullptr)) {
    footer.append({QStringLiteral("状态"), *automatic});
  } else {
    footer.append({QStringLiteral("状态"), textAt(record, "status") == u"draft" ? QStringLiteral("草稿") : QStringLiteral("已提交")});
  }
  if (generated()) footer.append({QStringLiteral("数据截至"), enterpriseDate(json::find(record, "occurredAt"))});
  if (pendingRevision()) footer.append({QStringLiteral("修订"), QStringLiteral("有待审批修订，当前显示生效版本")});
  return footer;
}

QString EnterpriseRecordScreenState::documentTitle() const {
  if (m_record) return work::enterpriseRecordTitle(*m_record);
  const QString name = m_formSnapshot ? textAt(*m_formSnapshot, "name") : QString();
  return name.isEmpty() ? QStringLiteral("运行记录") : name;
}

QList<std::pair<QString, QString>> EnterpriseRecordScreenState::documentMetadata() const {
  const Json record = m_record.value_or(Json::object());
  const Json object = m_object.value_or(Json::object());
  const auto first = [](std::initializer_list<QString> texts) {
    for (const QString &text : texts) {
      if (!text.isEmpty()) return text;
    }
    return QString();
  };
  TextPairs metadata;
  metadata.append({QStringLiteral("企业"), first({textAt(record, "displayEnterpriseName"), textAt(record, "enterpriseName")})});
  metadata.append({QStringLiteral("设施"), first({textAt(record, "objectName"), textAt(object, "objectName")})});
  const Json snapshot = work::enterpriseMap(json::find(record, "objectSnapshot"));
  metadata.append({QStringLiteral("排口"), first({textAt(snapshot, "outletName"), textAt(record, "outletName")})});
  metadata.append({QStringLiteral("记录日期"), occurredAtText()});
  const Json timing = work::enterpriseMap(json::find(record, "timingBasis"));
  if (mapAt(timing, "startWindow")) {
    metadata.append(recordObservationTimes(timing));
  } else if (const Json *start = json::find(record, "periodStart"); start && !start->is_null()) {
    const Json *end = json::find(record, "periodEnd");
    metadata.append({QStringLiteral("运行周期"), enterpriseDate(start) + QStringLiteral(" — ") +
                                                 (end && !end->is_null() ? enterpriseDate(end) : QStringLiteral("尚未结束"))});
  }
  return metadata;
}

Json EnterpriseRecordScreenState::documentFields() const {
  if (m_formSnapshot) {
    Json rows = Json::array();
    for (const Json &row : enterpriseRows(json::find(*m_formSnapshot, "fields") ? *json::find(*m_formSnapshot, "fields") : Json())) {
      rows.push_back(row);
    }
    return rows;
  }
  Json rows = Json::array();
  const Json values = savedValues();
  for (auto it = values.begin(); it != values.end(); ++it) {
    const Json *label = it.value().is_object() ? json::find(it.value(), "label") : nullptr;
    rows.push_back(Json{{"key", it.key()},
                        {"label", label && !label->is_null() ? json::str(json::textOf(*label)) : Json("记录内容")},
                        {"type", "text"}});
  }
  return rows;
}

QString EnterpriseRecordScreenState::documentHtml() const {
  const Json record = m_record.value_or(Json::object());
  const Json object = m_object.value_or(Json::object());
  const Json presentation = work::enterpriseMap(json::find(record, "documentPresentation"));
  const Json fields = documentFields();
  const bool collection = textAt(record, "sourceSystem") == u"quorin_b";
  bool runningStatus = false;
  for (const Json &field : fields) runningStatus = runningStatus || fieldKeyOf(field) == u"running_status";
  const auto firstOf = [](std::initializer_list<QString> texts) {
    for (const QString &text : texts) {
      if (!text.isEmpty()) return text;
    }
    return QString();
  };
  if (generated() && !collection && runningStatus) {
    // The compact operating table of a generated record.
    const Json outlet = work::enterpriseMap(json::find(presentation, "outlet"));
    const QString outletName = firstOf({textAt(outlet, "outletName"), textAt(record, "outletName")});
    const QString title = outletName + QStringLiteral(" · ") + textAt(object, "objectName") + QStringLiteral("运行记录表");
    const TextPairs metadata{
        {QStringLiteral("企业"), firstOf({textAt(presentation, "enterpriseName"), textAt(record, "displayEnterpriseName")})},
        {QStringLiteral("设施"), textAt(object, "objectName")},
        {QStringLiteral("排口"), outletName},
        {QStringLiteral("记录日期"), firstOf({textAt(presentation, "recordDate"), occurredAtText()})}};
    Json rows = Json::array();
    for (const Json &field : fields) {
      if (textAt(field, "source") != u"automatic") rows.push_back(field);
    }
    TextPairs footer{{QStringLiteral("数据截至"), enterpriseDate(json::find(record, "occurredAt"))}};
    if (pendingRevision()) footer.append({QStringLiteral("修订"), QStringLiteral("待审核，当前显示生效记录")});
    RecordHtmlOptions options;
    options.compact = true;
    if (const Json *lifecycle = json::find(record, "recordLifecycle"); lifecycle && lifecycle->is_string()) {
      options.recordLifecycle = json::textOf(*lifecycle);
    }
    const Json *revisions = json::find(record, "successfulRevisionCount");
    const double count = revisions && revisions->is_number() ? revisions->get<double>() : 0;
    options.sourceLabel = count > 0 ? QStringLiteral("自动采集、人工修订") : QStringLiteral("自动采集");
    return enterpriseRecordHtml(rows, footer, metadata, title, savedValues(), options);
  }
  if (!presentation.empty()) return enterprisePresentedRecordHtml(presentation);
  if (collection) {
    TextPairs metadata;
    for (const auto &pair : documentMetadata()) {
      if (pair.first != u"运行周期") metadata.append(pair);
    }
    RecordHtmlOptions options;
    options.sourceLabel = QStringLiteral("自动采集");
    return enterpriseRecordHtml(Json::array(), {{QStringLiteral("状态"), QStringLiteral("正式文档配置待加载")}}, metadata,
                                documentTitle(), Json::object(), options);
  }
  return enterpriseRecordHtml(fields, documentFooter(), documentMetadata(), documentTitle(), savedValues());
}

EnterpriseSavedContent EnterpriseRecordScreenState::savedContent() const {
  EnterpriseSavedContent content;
  const Json values = savedValues();
  const std::string noteKey = m_noteKey.toStdString();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.key() == noteKey) continue;
    const Json &entry = it.value();
    const Json *value = entry.is_object() ? json::find(entry, "value") : &entry;
    const QString text = value && !value->is_null() ? json::textOf(*value) : QString();
    if (it.key() == "asr_original" || (entry.is_object() && textAt(entry, "source") == u"ai_suggestion")) {
      content.aiTexts.append({QStringLiteral("AI 原文"), text});
      continue;
    }
    QString label;
    if (it.key() == "verification_note") {
      label = QStringLiteral("核实说明");
    } else if (it.key() == "note") {
      label = QStringLiteral("记录说明");
    } else if (it.key() == "corrected_text") {
      label = QStringLiteral("人工校对正文");
    } else {
      const Json *own = entry.is_object() ? json::find(entry, "label") : nullptr;
      label = own && !own->is_null() ? json::textOf(*own) : QStringLiteral("其他记录内容");
    }
    content.facts.append({label, text});
  }
  return content;
}

std::optional<Json> EnterpriseRecordScreenState::supplementObject() const {
  if (m_inputs.readOnly || !generated()) return std::nullopt;
  const QString selected = objectKey(m_object.value_or(Json::object()));
  for (const Json &row : objects()) {
    if (objectKey(row) != selected || !isTrue(row, "canFillOperations")) continue;
    Json copy = row;
    if (const Json *templateId = json::find(*m_record, "manualSupplementTemplateId"); templateId && !templateId->is_null()) {
      copy["manualSupplementTemplateId"] = *templateId;
    }
    return copy;
  }
  return std::nullopt;
}

// --- Payload.

Json EnterpriseRecordScreenState::unstructuredValues() const {
  Json values = savedValues();
  const QString text = m_freeText.trimmed();
  const std::string key = m_noteKey.toStdString();
  const Json *entry = json::find(values, key);
  if (entry && entry->is_object() && textAt(*entry, "value") == text) return values;
  Json next = entry && entry->is_object() ? *entry : Json::object();
  next["value"] = json::str(text);
  next["source"] = "manual";
  values[key] = next;
  return values;
}

Json EnterpriseRecordScreenState::structuredValues() const {
  const Json all = m_renderer ? m_renderer->values() : Json::object();
  const std::optional<QSet<QString>> editable = generated() ? editableFieldIds() : std::nullopt;
  Json values = Json::object();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it.value().is_object() && textAt(it.value(), "source") == u"automatic") continue;
    if (editable && !editable->contains(QString::fromStdString(it.key()))) continue;
    values[it.key()] = it.value();
  }
  const QString text = m_freeText.trimmed();
  if (!text.isEmpty() && !generated()) values["supplement"] = Json{{"value", json::str(text)}, {"source", "manual"}};
  return values;
}

Json EnterpriseRecordScreenState::recordInput(const QString &status) {
  Json payload = Json::object();
  if (m_record) {
    payload["id"] = json::find(*m_record, "id") ? *json::find(*m_record, "id") : Json();
    payload["expectedRevision"] = json::find(*m_record, "revision") ? *json::find(*m_record, "revision") : Json();
  }
  payload["domain"] = json::str(m_domain);
  const Json object = m_object.value_or(Json::object());
  payload["objectType"] = json::str(typeOf(object));
  payload["objectId"] = json::str(idOf(object));
  const Json *name = json::firstNonNull(object, {"objectName", "name"});
  payload["objectName"] = name ? *name : Json();
  payload["title"] = json::str(title());
  if (m_formSnapshot && !generated()) {
    payload["formTemplateId"] = json::find(*m_formSnapshot, "id") ? *json::find(*m_formSnapshot, "id") : Json();
    payload["formTemplateVersion"] = versionOf(*m_formSnapshot);
  }
  const QString run = m_runId.trimmed();
  if (!run.isEmpty()) payload["runId"] = json::str(run);
  payload["occurredAt"] = json::str(m_occurredAt.toUTC().toString(Qt::ISODateWithMs));
  payload["status"] = json::str(status);
  if (m_task) payload["routineTaskId"] = json::str(m_task->id());
  if (m_task) {
    payload["expectedConfigurationRevision"] = m_task->configurationRevision();
  } else if (m_record && !textAt(*m_record, "routineTaskId").isEmpty()) {
    payload["expectedConfigurationRevision"] = m_inputs.workbench.configurationRevision();
  }
  if (m_task && proxy()) payload["proxyReason"] = json::str(m_proxyReason.trimmed());
  if (m_linkedAutomaticId && !generated()) payload["sourceAutomaticRecordId"] = *m_linkedAutomaticId;
  payload["values"] = m_formSnapshot ? structuredValues() : unstructuredValues();
  Json attachments = Json::array();
  for (const Json &row : m_attachments) {
    attachments.push_back(Json{{"fileId", json::find(row, "fileId") ? *json::find(row, "fileId") : Json()},
                               {"name", json::find(row, "name") ? *json::find(row, "name") : Json()}});
  }
  payload["attachments"] = attachments;
  if (m_revising) {
    if (!m_revisionReason.trimmed().isEmpty()) payload["reason"] = json::str(m_revisionReason.trimmed());
    if (!m_revisionRequestId) m_revisionRequestId = uuid::uuidV4();
    payload["requestId"] = json::str(*m_revisionRequestId);
  } else if (status == u"submitted" && textAt(payload, "id").isEmpty()) {
    if (!m_submitRequestId) m_submitRequestId = uuid::uuidV4();
    payload["requestId"] = json::str(*m_submitRequestId);
  }
  return payload;
}

QString EnterpriseRecordScreenState::uiDraft() const {
  Json list = Json::array();
  list.push_back(json::str(m_proxyReason));
  list.push_back(json::str(m_runId));
  list.push_back(json::str(m_freeText));
  list.push_back(json::str(m_occurredAt.toString(Qt::ISODateWithMs)));
  list.push_back(m_linkedAutomaticId ? Json(*m_linkedAutomaticId) : Json());
  list.push_back(m_attachments);
  list.push_back(m_formEdited);
  return json::dumpCompactText(list);
}

QString EnterpriseRecordScreenState::localCopyKey() const {
  if (readOnly()) return {};
  if (m_record) {
    const QString id = textAt(*m_record, "id");
    if (!id.isEmpty()) return QStringLiteral("record:") + id;
  }
  if (m_task) return QStringLiteral("record:task:") + m_task->id();
  if (m_object) return QStringLiteral("record:new:") + m_domain + u':' + objectKey(*m_object);
  return {};
}

Json EnterpriseRecordScreenState::localCopy() const {
  Json copy = Json::object();
  copy["formId"] = json::str(m_formSnapshot ? textAt(*m_formSnapshot, "id") : QString());
  copy["values"] = m_renderer ? m_renderer->editedValues() : m_carried;
  copy["runId"] = json::str(m_runId);
  copy["freeText"] = json::str(m_freeText);
  copy["proxyReason"] = json::str(m_proxyReason);
  copy["occurredAt"] = json::str(m_occurredAt.toUTC().toString(Qt::ISODateWithMs));
  if (m_revising) copy["revisionReason"] = json::str(m_revisionReason);
  return copy;
}

void EnterpriseRecordScreenState::restoreLocalCopy(const Json &copy) {
  if (!copy.is_object() || readOnly()) return;
  const QString formId = m_formSnapshot ? textAt(*m_formSnapshot, "id") : QString();
  const Json *values = mapAt(copy, "values");
  if (values && !values->empty() && textAt(copy, "formId") == formId) {
    // The form is made again with the kept values as its start.
    Json carried = m_carried;
    for (auto it = values->begin(); it != values->end(); ++it) carried[it.key()] = it.value();
    m_carried = std::move(carried);
    ++m_formKey;
    m_formEdited = true;
  }
  if (const Json *text = json::find(copy, "runId"); text && text->is_string()) m_runId = json::qstr(text->get<std::string>());
  if (const Json *text = json::find(copy, "freeText"); text && text->is_string()) m_freeText = json::qstr(text->get<std::string>());
  if (const Json *text = json::find(copy, "proxyReason"); text && text->is_string())
    m_proxyReason = json::qstr(text->get<std::string>());
  if (const Json *text = json::find(copy, "occurredAt"); text && text->is_string()) {
    const QDateTime when = QDateTime::fromString(json::qstr(text->get<std::string>()), Qt::ISODateWithMs);
    if (when.isValid()) m_occurredAt = when.toLocalTime();
  }
  if (m_revising) {
    if (const Json *text = json::find(copy, "revisionReason"); text && text->is_string())
      m_revisionReason = json::qstr(text->get<std::string>());
    Q_EMIT changed();
    return;
  }
  uiChanged();
}

// --- Edits.

void EnterpriseRecordScreenState::uiChanged() {
  Q_EMIT changed();
  scheduleDraft(false);
}

void EnterpriseRecordScreenState::setRunId(const QString &text) {
  if (text == m_runId) return;
  m_runId = text;
  uiChanged();
}

void EnterpriseRecordScreenState::setFreeText(const QString &text) {
  if (text == m_freeText) return;
  m_freeText = text;
  uiChanged();
}

void EnterpriseRecordScreenState::setProxyReason(const QString &text) {
  if (text == m_proxyReason) return;
  m_proxyReason = text;
  uiChanged();
}

void EnterpriseRecordScreenState::setOccurredAt(const QDateTime &local) {
  if (!local.isValid() || local == m_occurredAt) return;
  m_occurredAt = local.toLocalTime();
  Q_EMIT changed();
  scheduleDraft(true);
}

void EnterpriseRecordScreenState::showNote() {
  if (m_noteShown) return;
  m_noteShown = true;
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::addAttachments(const QList<Json> &materials) {
  if (materials.isEmpty() || !m_open || !isCurrent()) return;
  QSet<QString> known;
  for (const Json &row : m_attachments) known.insert(textAt(row, "fileId"));
  for (const Json &material : materials) {
    const QString id = textAt(material, "fileId");
    if (id.isEmpty() || known.contains(id)) continue;
    known.insert(id);
    m_attachments.push_back(Json{{"fileId", json::find(material, "fileId") ? *json::find(material, "fileId") : Json()},
                                 {"name", json::find(material, "name") ? *json::find(material, "name") : Json()}});
  }
  Q_EMIT changed();
  scheduleDraft(true);
}

void EnterpriseRecordScreenState::addCapture(EnterpriseCaptureResult capture) {
  m_captures << std::move(capture);
  Q_EMIT changed();
  scheduleDraft(true);
}

void EnterpriseRecordScreenState::chooseDomain(const QString &domain) {
  if (m_linkedAutomaticId) return;
  m_domain = domain;
  m_formSnapshot.reset();
  m_object.reset();
  m_carried = Json::object();
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::chooseObject(const QString &key) {
  if (m_linkedAutomaticId) return;
  m_object.reset();
  for (const Json &row : objects()) {
    if (objectKey(row) == key) {
      m_object = row;
      break;
    }
  }
  m_formSnapshot.reset();
  m_carried = Json::object();
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::chooseForm(const QString &templateId) {
  const Json edited = m_renderer ? m_renderer->editedValues() : m_carried;
  std::optional<Json> next;
  if (!templateId.isEmpty()) {
    for (const Json &form : templates()) {
      if (textAt(form, "id") == templateId) {
        next = form;
        break;
      }
    }
  }
  QHash<QString, QString> oldTypes;
  if (m_formSnapshot) {
    if (const Json *fields = json::find(*m_formSnapshot, "fields"); fields && fields->is_array()) {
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
  m_carried = carried;
  m_formSnapshot = next;
  ++m_formKey;
  // The tile folds only once a form was chosen for a chosen object.
  if (m_object) m_contextExpanded = false;
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::chooseOperatingObject(const QString &key) {
  if (m_object && objectKey(*m_object) == key) return;
  std::optional<Json> found;
  for (const Json &row : objects()) {
    if (objectKey(row) == key) {
      found = row;
      break;
    }
  }
  m_object = found;
  ++m_formKey;
  m_carried = Json::object();
  m_linkedAutomaticId.reset();
  m_linkedSummary = Json::object();
  m_attachments = Json::array();
  m_captures.clear();
  bindOperatingTemplate();
  // Emptying the text saves the draft through the text's own path, as typing would.
  if (!m_freeText.isEmpty()) {
    setFreeText(QString());
    return;
  }
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::setContextExpanded(bool expanded) {
  if (expanded == m_contextExpanded) return;
  m_contextExpanded = expanded;
  Q_EMIT changed();
}

bool EnterpriseRecordScreenState::showsOperatingContext() const { return m_inputs.operating && (!m_record || m_task); }

EnterpriseOperatingContext EnterpriseRecordScreenState::operatingContext() const {
  EnterpriseOperatingContext context;
  const bool given = m_inputs.object.has_value();
  context.deviceChoice = !given && !m_task;
  context.outOfScope = given && !m_object;
  if (m_object) {
    if (given || m_task) {
      QString name = textAt(*m_object, "objectName");
      if (name.isEmpty()) name = textAt(*m_object, "name");
      if (m_task && m_formSnapshot) name += QStringLiteral(" · ") + textAt(*m_formSnapshot, "name");
      context.title = name;
    }
    if (!m_task || !m_formSnapshot) {
      if (m_formSnapshot) {
        context.formLine = textAt(*m_formSnapshot, "name");
      } else {
        context.formLine = QString::fromUtf16(operatingTemplates().size() <= 1 ? kNoOperatingFormText : kManyOperatingFormsText);
      }
    }
  }
  if (m_task) {
    const work::EnterpriseRoutineTask &task = *m_task;
    QStringList parts;
    if (m_record && textAt(*m_record, "status") == u"draft") parts << QStringLiteral("草稿 · 继续填写");
    parts << task.cycleLabel() << QStringLiteral("任务日期 · ") + task.occurredDate() << task.positionName();
    if (task.overdue()) parts << QStringLiteral("已逾期");
    parts.removeAll(QString());
    context.taskLine = parts.join(QStringLiteral(" · "));
    if (proxy() && !task.responsibleName().isEmpty()) context.responsible = QStringLiteral("原责任人：") + task.responsibleName();
    if (taskBlocked()) {
      if (m_taskGone) {
        context.blocked = QString::fromUtf16(kTaskUpdatedText);
      } else if (const std::optional<QString> reason = task.unavailableReason()) {
        context.blocked = *reason;
      } else {
        context.blocked = QString::fromUtf16(kTaskOutOfRangeText);
      }
    }
    context.proxyReason = proxy();
  }
  return context;
}

QString EnterpriseRecordScreenState::contextTitle() const {
  if (!m_object) return QStringLiteral("选择记录对象");
  QString name = textAt(*m_object, "objectName");
  if (name.isEmpty()) name = textAt(*m_object, "name");
  const QString form = m_formSnapshot ? textAt(*m_formSnapshot, "name") : QString();
  return name + QStringLiteral(" · ") + (m_formSnapshot && !form.isEmpty() ? form : QStringLiteral("直接手填"));
}

QString EnterpriseRecordScreenState::contextTooltip() const {
  QString tip = contextTitle();
  if (m_object && m_formSnapshot) tip += QStringLiteral(" · 第%1版").arg(versionOf(*m_formSnapshot));
  return tip;
}

QString EnterpriseRecordScreenState::occurredAtText() const { return enterpriseDate(m_occurredAt.toUTC()); }

QString EnterpriseRecordScreenState::summaryTitle() const {
  const QString name = m_object ? textAt(*m_object, "objectName") : QString();
  return name.isEmpty() ? QStringLiteral("记录对象") : name;
}

QString EnterpriseRecordScreenState::summarySubtitle() const {
  QStringList parts;
  if (m_record && json::find(*m_record, "actorName") && !json::find(*m_record, "actorName")->is_null()) {
    parts << textAt(*m_record, "actorName");
  }
  parts << occurredAtText();
  return parts.join(QStringLiteral(" · "));
}

QList<std::pair<QString, QString>> EnterpriseRecordScreenState::summaryFacts() const {
  QList<std::pair<QString, QString>> facts;
  facts.append({QStringLiteral("记录对象"), m_object ? textAt(*m_object, "objectName") : QString()});
  if (m_formSnapshot) facts.append({QStringLiteral("表单版本"), QStringLiteral("第%1版").arg(versionOf(*m_formSnapshot))});
  if (m_record) {
    if (const Json *actor = json::find(*m_record, "actorName"); actor && !actor->is_null()) {
      facts.append({QStringLiteral("记录人"), json::textOf(*actor)});
    }
    if (const Json *duty = mapAt(*m_record, "responsibilitySnapshot")) {
      facts.append({QStringLiteral("原责任岗位"), textAt(*duty, "positionName")});
      facts.append({QStringLiteral("原责任人"), textAt(*duty, "responsibleName")});
    }
  }
  return facts;
}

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
      const std::optional<EnterpriseRecordFieldsState::Refusal> now = m_renderer->firstRefusal(m_errorRequired);
      if (!now || now->key != *m_errorField) {
        setError(std::nullopt);
        m_draftFailed = false;
      } else if (now->message != m_error) {
        setFieldError(now->key, now->message, m_errorRequired);
      }
    }
    if (m_revising) {
      // A changed revision is a new request; a retry without change repeats the old id.
      m_revisionRequestId.reset();
      Q_EMIT changed();
      return;
    }
    scheduleDraft(false);
  });
  m_rendererLinks << connect(renderer, &EnterpriseRecordFieldsState::immediateChanged, this, [this] { scheduleDraft(true); });
}

void EnterpriseRecordScreenState::setError(std::optional<QString> text) {
  m_error = std::move(text);
  m_errorField.reset();
}

void EnterpriseRecordScreenState::setFieldError(const QString &key, const QString &text, bool required) {
  m_error = text;
  m_errorField = key;
  m_errorRequired = required;
}

// --- Saving.

void EnterpriseRecordScreenState::scheduleDraft(bool immediate) {
  if (!m_open || !autosaveEnabled() || m_saving) return;
  ++m_requested;
  const quint64 ticket = ++m_debounceTicket;
  async::runDetached(lcRecordScreen, debounce(ticket, immediate ? std::chrono::milliseconds(0) : kDraftDelay));
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseRecordScreenState::debounce(quint64 ticket, std::chrono::milliseconds delay) {
  const async::Guard guard = openGuard();
  co_await m_clock.sleep(delay);
  if (!guard || !m_open || ticket != m_debounceTicket) co_return;
  co_await flushDraft();
}

QCoro::Task<> EnterpriseRecordScreenState::flushDraft() {
  ++m_debounceTicket;
  if (m_loop) {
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
  Q_EMIT changed();
  co_await running.result();
}

QCoro::Task<> EnterpriseRecordScreenState::runDraftLoop() {
  const async::Guard guard = openGuard();
  // The loop's own outcome decides the end: the finish step runs on failure as well.
  std::exception_ptr failure;
  try {
    while (guard && m_open && autosaveEnabled() && m_saved < m_requested) {
      if (!m_pendingDraft) {
        if (m_renderer) {
          if (const auto refusal = m_renderer->firstRefusal(false)) {
            m_draftFailed = true;
            setFieldError(refusal->key, refusal->message, false);
            break;
          }
        }
        m_pendingSequence = m_requested;
        Json draft = json::parse(json::dumpCompact(recordInput(QStringLiteral("draft"))));
        draft["requestId"] = json::str(uuid::uuidV4());
        m_pendingDraft = std::move(draft);
        m_pendingCaptures = m_captures;
      }
      const Json payload = *m_pendingDraft;
      const QList<EnterpriseCaptureResult> captured = m_pendingCaptures;
      const bool accepted = co_await persistRecord(QStringLiteral("draft"), payload, captured);
      // Another identity or a closed screen: change nothing, not even the failed flag.
      if (!stillHere(guard)) break;
      if (!accepted) {
        m_draftFailed = true;
        // Saved elsewhere meanwhile: the current version is read, the input stays, and the next
        // save of it (the status "未保存") is based on that version.
        if (m_conflict && !m_task && m_record && !textAt(*m_record, "id").isEmpty()) co_await reloadAfterDraftConflict();
        break;
      }
      m_saved = m_pendingSequence;
      m_pendingDraft.reset();
      m_pendingCaptures.clear();
      m_draftFailed = false;
      if (m_saved >= m_requested) m_savedUiDraft = uiDraft();
      Q_EMIT changed();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    m_loop.reset();
    if (m_open) Q_EMIT changed();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<bool> EnterpriseRecordScreenState::persistRecord(QString status, std::optional<Json> draftInput,
                                                             std::optional<QList<EnterpriseCaptureResult>> captured) {
  if (m_busy || !isCurrent() || !m_open) co_return false;
  const bool submit = status == u"submitted";
  std::optional<QString> refusal;
  std::optional<EnterpriseRecordFieldsState::Refusal> refusalField;
  if (taskBlocked()) {
    refusal = QString::fromUtf16(kTaskBlockedText);
  } else if (submit && proxy() && m_proxyReason.trimmed().isEmpty()) {
    refusal = QString::fromUtf16(kProxyReasonText);
  } else if (!m_object) {
    refusal = QString::fromUtf16(kNoObjectText);
  } else if (missingOperatingForm()) {
    refusal = QString::fromUtf16(kMissingFormText);
  } else if (submit && m_renderer && m_formSnapshot) {
    refusalField = m_renderer->firstRefusal(true);
    if (refusalField) refusal = refusalField->message;
  }
  if (!refusal && submit && !m_formSnapshot && m_freeText.trimmed().isEmpty()) refusal = QString::fromUtf16(kEmptyTextText);
  if (refusal) {
    if (refusalField) {
      setFieldError(refusalField->key, refusalField->message, true);
    } else {
      setError(refusal);
    }
    m_conflict = false;
    if (proxy() && m_proxyReason.trimmed().isEmpty()) Q_EMIT focusProxyReason();
    Q_EMIT changed();
    co_return false;
  }
  const async::Guard guard = openGuard();
  m_busy = true;
  setError(std::nullopt);
  m_conflict = false;
  Q_EMIT changed();
  const Json payload = draftInput ? *draftInput : recordInput(status);
  const QList<EnterpriseCaptureResult> sent = captured ? *captured : m_captures;
  bool answer = false;
  bool dropped = false;
  std::exception_ptr failure;
  struct Dropped {};
  try {
    if (!m_inputs.service) throw work::EnterpriseWorkException(QString::fromUtf16(work::EnterpriseWorkService::kUnavailableText), 503);
    const Json reply = co_await m_inputs.service->saveRecord(payload);
    if (!stillHere(guard)) throw Dropped{};
    if (!submit) {
      const QString id = textAt(reply, "id");
      const Json *revision = json::find(reply, "revision");
      if (id.isEmpty() || !revision || !revision->is_number())
        throw work::EnterpriseWorkException(QString::fromUtf16(kDraftRevisionText), 502);
      Json merged = m_record.value_or(Json::object());
      for (auto it = reply.begin(); it != reply.end(); ++it) merged[it.key()] = it.value();
      m_record = std::move(merged);
      answer = true;
    } else {
      m_submitRequestId.reset();
      const Json *completion = mapAt(reply, "taskCompletion");
      if (isTrue(reply, "recordHidden") && completion && textAt(*completion, "state") == u"completed") {
        if (m_inputs.onSaved) m_inputs.onSaved(reply);
        if (!stillHere(guard)) throw Dropped{};
        Q_EMIT taskCompleted(reply);
      } else if (m_inputs.operating || m_revising) {
        if (m_inputs.onSaved) m_inputs.onSaved(reply);
        if (!stillHere(guard)) throw Dropped{};
        Json merged = m_record.value_or(Json::object());
        for (auto it = reply.begin(); it != reply.end(); ++it) merged[it.key()] = it.value();
        m_record = std::move(merged);
        m_revising = false;
        m_revisionRequestId.reset();
        m_carried = Json::object();
        ++m_formKey;
        m_formEdited = false;
        if (const Json *form = mapAt(reply, "formSnapshot")) m_formSnapshot = *form;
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
    if (!stillHere(guard)) {
      m_busy = false;
      co_return false;
    }
    m_conflict = isConflict(failure);
    setError(failureTextOf(failure, m_task.has_value(), m_revising));
    answer = false;
  } else if (answer && stillHere(guard)) {
    // Only a reply the screen took lets the captures' local drafts go.
    for (const EnterpriseCaptureResult &capture : sent) {
      try {
        if (capture.confirmSaved) co_await capture.confirmSaved();
      } catch (...) {
        qCInfo(lcRecordScreen) << "capture not confirmed:" << async::exceptionMessage(std::current_exception());
      }
      if (!guard) co_return answer;
      m_captures.removeIf([&capture](const EnterpriseCaptureResult &held) { return held.id == capture.id; });
    }
  }
  if (guard && m_open) {
    m_busy = false;
    Q_EMIT changed();
  }
  co_return answer;
}

QCoro::Task<> EnterpriseRecordScreenState::save(QString status) {
  if (m_saving || !isCurrent() || !m_open) co_return;
  const async::Guard guard = openGuard();
  ++m_debounceTicket;
  if (status == u"draft") {
    if (m_saved >= m_requested && !m_record && autosaveEnabled()) ++m_requested;
    co_await flushDraft();
    co_return;
  }
  m_saving = true;
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    co_await flushDraft();
    if (stillHere(guard) && m_saved >= m_requested && !m_draftFailed) co_await persistRecord(QStringLiteral("submitted"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard && m_open) {
    m_saving = false;
    Q_EMIT changed();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<bool> EnterpriseRecordScreenState::prepareClose() {
  const async::Guard guard = openGuard();
  // A draft refused as saved elsewhere waits for the user: sent on the way out, it would overwrite
  // the version read meanwhile without a word, and the leave would not ask.
  const bool conflicted = m_draftFailed && m_conflict;
  if (autosaveEnabled() && m_saved < m_requested && !conflicted) co_await flushDraft();
  if (!guard || !m_open) co_return false;
  co_await async::yieldToEventLoop();
  co_return bool(guard) && m_open;
}

// --- Revisions.

std::optional<Json> EnterpriseRecordScreenState::pendingRevision() const {
  if (!m_record) return std::nullopt;
  const Json *pending = json::find(*m_record, "pendingRevision");
  if (!pending || !pending->is_object()) return std::nullopt;
  return *pending;
}

bool EnterpriseRecordScreenState::canReviewRevision() const {
  return !m_inputs.readOnly && m_record && pendingRevision() && isTrue(*m_record, "canReviewRevision");
}

void EnterpriseRecordScreenState::beginRevision() {
  if (!canReviseRecord() || pendingRevision()) return;
  m_revising = true;
  ++m_formKey;
  m_carried = Json::object();
  Q_EMIT changed();
}

void EnterpriseRecordScreenState::setRevisionReason(const QString &text) {
  if (text == m_revisionReason) return;
  m_revisionReason = text;
  Q_EMIT changed();
}

Json EnterpriseRecordScreenState::revisionFields() const {
  Json fields = Json::array();
  if (!m_formSnapshot) return fields;
  const std::optional<QSet<QString>> editable = editableFieldIds();
  for (const Json &field : enterpriseRows(json::find(*m_formSnapshot, "fields") ? *json::find(*m_formSnapshot, "fields") : Json())) {
    if (!editable) {
      fields.push_back(field);
    } else if (editable->contains(fieldKeyOf(field))) {
      Json copy = field;
      copy.erase("defaultKind");
      fields.push_back(copy);
    }
  }
  return fields;
}

QCoro::Task<> EnterpriseRecordScreenState::reviewRevision(QString decision, QString basis) {
  if (!m_open || !isCurrent() || !m_record || m_busy || basis.trimmed().isEmpty()) co_return;
  const async::Guard guard = openGuard();
  m_busy = true;
  setError(std::nullopt);
  Q_EMIT changed();
  bool conflict = false;
  try {
    const Json *revision = json::find(*m_record, "revision");
    if (!revision || !revision->is_number()) throw std::runtime_error("record without revision");
    const QString id = textAt(*m_record, "id");
    if (!m_inputs.service) throw std::runtime_error("no service");
    const qint64 expected = json::toInt(*revision);
    const QString requestId = m_reviewRequest.idFor(json::dumpCompact(
        Json{{"id", json::str(id)}, {"revision", expected}, {"decision", json::str(decision)}, {"reason", json::str(basis.trimmed())}}));
    co_await m_inputs.service->reviewRecordRevision(decision, expected, id, basis.trimmed(), requestId);
    if (!guard) co_return;
    m_reviewRequest.answered();
    const Json reread = co_await m_inputs.service->formRecord(id);
    if (!guard) co_return;
    if (m_open && isCurrent()) m_record = reread;
  } catch (const work::EnterpriseWorkException &e) {
    if (guard) m_reviewRequest.answered();
    if (guard && m_open && isCurrent()) {
      if (e.errorCode() == 409) {
        conflict = true;
      } else {
        setError(e.message());
      }
    }
  } catch (...) {
    if (guard && m_open && isCurrent()) setError(QString::fromUtf16(kReviewUnconfirmedText));
  }
  // Decided elsewhere meanwhile: the record as it is now replaces the stale revision, and the
  // basis the user typed stays for another decision.
  if (conflict && guard && m_open && isCurrent()) co_await reloadAfterReviewConflict();
  if (!guard || !m_open) co_return;
  m_busy = false;
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseRecordScreenState::reloadAfterDraftConflict() {
  const async::Guard guard = openGuard();
  const QString id = textAt(*m_record, "id");
  const Json before = savedValues();
  Json reread;
  try {
    if (!m_inputs.service) co_return;
    reread = co_await m_inputs.service->formRecord(id);
  } catch (...) {
    // The message of the refusal stays; the next retry reads again.
    co_return;
  }
  if (!stillHere(guard) || !reread.is_object() || textAt(reread, "id") != id) co_return;
  // The user's input is left as it is (carried over the new version, so the form made again from
  // it still shows what was typed); only what the next save is based on moves on.
  if (m_renderer) {
    const Json edited = m_renderer->editedValues();
    for (auto it = edited.begin(); it != edited.end(); ++it) m_carried[it.key()] = it.value();
  }
  m_record = reread;
  m_pendingDraft.reset();
  m_pendingCaptures.clear();
  QStringList changed;
  const Json now = savedValues();
  const Json fields = m_formSnapshot && json::find(*m_formSnapshot, "fields") ? *json::find(*m_formSnapshot, "fields") : Json::array();
  for (const Json &field : fields.is_array() ? fields : Json::array()) {
    const std::string key = fieldKeyOf(field).toStdString();
    const Json *was = json::find(before, key);
    const Json *is = json::find(now, key);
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
  if (!changed.isEmpty()) text += QStringLiteral("，其中“%1”已被修改").arg(changed.join(QStringLiteral("”“")));
  text += QStringLiteral("。你的填写仍保留，点“未保存”即按最新版本重新保存。");
  setError(text);
}

QCoro::Task<> EnterpriseRecordScreenState::reloadAfterReviewConflict() {
  const async::Guard guard = openGuard();
  const QString id = m_record ? textAt(*m_record, "id") : QString();
  const std::optional<Json> before = pendingRevision();
  try {
    const Json reread = co_await m_inputs.service->formRecord(id);
    if (!guard || !m_open || !isCurrent()) co_return;
    m_record = reread;
  } catch (...) {
    if (guard && m_open && isCurrent()) setError(QString::fromUtf16(kReviewUnconfirmedText));
    co_return;
  }
  const std::optional<Json> now = pendingRevision();
  if (!now) {
    setError(QString::fromUtf16(kRevisionSettledText));
  } else if (before && textAt(*before, "id") == textAt(*now, "id")) {
    setError(QString::fromUtf16(kRecordReloadedText));
  } else {
    setError(QString::fromUtf16(kRevisionReplacedText));
  }
}

QCoro::Task<> EnterpriseRecordScreenState::markRead() {
  if (!m_open || !isCurrent() || !m_record || !isTrue(*m_record, "unread") || !m_inputs.service) co_return;
  const async::Guard guard = openGuard();
  const QString id = textAt(*m_record, "id");
  const Json *revisionValue = json::find(*m_record, "revision");
  if (!revisionValue || !revisionValue->is_number()) co_return;
  const qint64 revision = json::toInt(*revisionValue);
  try {
    const Json answer = co_await m_inputs.service->markRecordRead(id, revision);
    if (!guard || !m_open || !isCurrent() || !m_record) co_return;
    const Json *unread = json::find(answer, "unread");
    if (!unread || !unread->is_boolean()) co_return;
    const Json *now = json::find(*m_record, "revision");
    if (textAt(*m_record, "id") != id || !now || !now->is_number() || json::toInt(*now) != revision) co_return;
    (*m_record)["unread"] = *unread;
    if (const Json *read = json::find(answer, "readRevision")) (*m_record)["readRevision"] = *read;
    Q_EMIT changed();
  } catch (...) {
    // A read receipt that did not arrive stays silent; the next opening sends it again.
    qCInfo(lcRecordScreen) << "read receipt not sent:" << async::exceptionMessage(std::current_exception());
  }
}

QCoro::Task<> EnterpriseRecordScreenState::linkAutomatic(std::function<QCoro::Task<std::optional<qint64>>()> pick) {
  if (!pick) co_return;
  if (!m_object) {
    setError(QString::fromUtf16(kLinkNoObjectText));
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = openGuard();
  const std::optional<qint64> chosen = co_await pick();
  if (!guard || !m_open || !isCurrent() || !chosen) co_return;
  const Json object = *m_object;
  try {
    if (!m_inputs.service) throw std::runtime_error("no service");
    const Json source = co_await m_inputs.service->loadAutomaticSource(idOf(object), json::toText(json::firstNonNull(object, {"objectType", "type"})),
                                                                      QString::number(*chosen));
    if (!guard || !m_open || !isCurrent()) co_return;
    m_carried = m_renderer ? m_renderer->values() : Json::object();
    m_linkedAutomaticId = *chosen;
    m_linkedSummary = source;
    setError(std::nullopt);
    m_runId = QStringLiteral("automatic:") + QString::number(*chosen);
    uiChanged();
  } catch (const work::EnterpriseWorkException &e) {
    if (guard && m_open) {
      setError(e.message());
      Q_EMIT changed();
    }
  } catch (...) {
    if (guard && m_open) {
      setError(QString::fromUtf16(kLinkFailedText));
      Q_EMIT changed();
    }
  }
}

// --- Outside the record: templates, the routine task, evidence capture.

bool EnterpriseRecordScreenState::offersAutomaticLink() const {
  if (!m_inputs.pickAutomatic || m_linkedAutomaticId || m_domain != u"operations" || readOnly()) return false;
  if (!m_inputs.operating) return true;
  if (!m_formSnapshot) return false;
  const Json *fields = json::find(*m_formSnapshot, "fields");
  if (fields == nullptr || !fields->is_array()) return false;
  for (const Json &field : *fields) {
    if (textAt(field, "source") == u"automatic") return true;
  }
  return false;
}

std::optional<work::EnterpriseRoutineTask> EnterpriseRecordScreenState::findTask(const work::EnterpriseWorkbench &workbench) const {
  if (!m_task) return std::nullopt;
  QList<work::EnterpriseRoutineTask> tasks = workbench.routineTasks();
  tasks += workbench.routineOverview();
  for (const work::EnterpriseRoutineTask &task : tasks) {
    if (task.id() == m_task->id()) return task;
  }
  return std::nullopt;
}

QCoro::Task<> EnterpriseRecordScreenState::configureTemplates() {
  if (!m_object || !m_inputs.configureRecordTemplates || !canConfigure()) co_return;
  const async::Guard guard = openGuard();
  const Json kept = m_renderer ? m_renderer->editedValues() : m_carried;
  const Json scope{{"business", json::str(m_domain)},
                   {"objectType", json::str(dailyObjectType(*m_object))},
                   {"objectIds", Json::array({json::str(dailyObjectId(*m_object))})},
                   {"recordKind", "record"}};
  try {
    const QList<Json> configured = co_await m_inputs.configureRecordTemplates(scope);
    if (!guard || !m_open) co_return;
    std::optional<work::EnterpriseWorkbench> reloaded;
    if (m_task) {
      if (!m_inputs.service) throw std::runtime_error("no service");
      reloaded = co_await m_inputs.service->loadWorkbench();
      if (!guard || !m_open) co_return;
    }
    if (!isCurrent()) co_return;
    if (reloaded) {
      if (std::optional<work::EnterpriseRoutineTask> found = findTask(*reloaded)) {
        m_task = std::move(found);
      } else {
        m_taskGone = true;
      }
      m_templateOverride = reloaded->formTemplates();
    } else {
      m_templateOverride = configured;
    }
    m_carried = kept;
    if (m_inputs.operating) bindOperatingTemplate();
    ++m_formKey;
    Q_EMIT changed();
  } catch (...) {
    if (!guard || !m_open) co_return;
    setError(QString::fromUtf16(kTemplatesNotUpdatedText));
    Q_EMIT changed();
  }
}

QCoro::Task<> EnterpriseRecordScreenState::refreshRoutine() {
  if (!m_task || m_busy || !isCurrent()) co_return;
  const async::Guard guard = openGuard();
  const Json kept = m_renderer ? m_renderer->editedValues() : m_carried;
  try {
    if (!m_inputs.service) throw std::runtime_error("no service");
    const work::EnterpriseWorkbench workbench = co_await m_inputs.service->loadWorkbench();
    if (!stillHere(guard)) co_return;
    const std::optional<work::EnterpriseRoutineTask> found = findTask(workbench);
    const Json *expected = m_pendingDraft ? json::find(*m_pendingDraft, "expectedConfigurationRevision") : nullptr;
    const bool resend = m_conflict && found && found->canFill() && expected != nullptr &&
                        json::toInt(expected, -1) != found->configurationRevision();
    m_carried = kept;
    m_taskGone = !found;
    if (found) m_task = found;
    m_templateOverride = workbench.formTemplates();
    bindOperatingTemplate();
    m_conflict = !found;
    setError(found ? std::nullopt : std::optional<QString>(QString::fromUtf16(kTaskChangedText)));
    if (resend) {
      m_pendingDraft.reset();
      m_draftFailed = false;
    }
    ++m_formKey;
    Q_EMIT changed();
    if (!resend) co_return;
    // After the page has taken the new task, the draft is built afresh with its revision.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!stillHere(guard)) co_return;
    ++m_requested;
    co_await flushDraft();
  } catch (const work::EnterpriseWorkException &e) {
    if (!stillHere(guard)) co_return;
    setError(e.message());
    Q_EMIT changed();
  } catch (...) {
    if (!stillHere(guard)) co_return;
    setError(QString::fromUtf16(kTaskRefreshFailedText));
    Q_EMIT changed();
  }
}

QCoro::Task<> EnterpriseRecordScreenState::capture() {
  if (!m_inputs.captureEvidence) co_return;
  if (!m_object) {
    setError(QString::fromUtf16(kNoObjectText));
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = openGuard();
  const Json object = *m_object;
  const QString recordId = m_record ? textAt(*m_record, "id") : QString();
  const QString formId = m_formSnapshot ? textAt(*m_formSnapshot, "id") : QString();
  EnterpriseCaseCaptureRequest request;
  request.draftKey = QStringLiteral("record:") + (recordId.isEmpty() ? objectKey(object) : recordId) + u':' +
                     (formId.isEmpty() ? QStringLiteral("note") : formId);
  request.domain = m_domain;
  QString type = json::toText(json::firstNonNull(object, {"objectType", "type"}));
  request.objectType = type.isEmpty() ? QStringLiteral("project") : type;
  request.objectId = json::toText(json::firstNonNull(object, {"objectId", "id"}));
  if (!m_freeText.isEmpty() || !m_captures.isEmpty()) request.initialText = m_freeText;
  const std::optional<EnterpriseCaseCapture> result = co_await m_inputs.captureEvidence(std::move(request));
  if (!result || !stillHere(guard)) co_return;
  m_captures << EnterpriseCaptureResult{uuid::uuidV4(), result->confirmSaved};
  QSet<QString> known;
  for (const Json &row : m_attachments) known.insert(textAt(row, "fileId"));
  for (const Json &file : result->files) {
    const QString id = textAt(file, "fileId");
    if (id.isEmpty() || known.contains(id)) continue;
    known.insert(id);
    m_attachments.push_back(Json{{"fileId", json::find(file, "fileId") ? *json::find(file, "fileId") : Json()},
                                 {"name", json::find(file, "name") ? *json::find(file, "name") : Json()}});
  }
  // Only a changed note saves at once; the files and the capture go with the next save.
  if (result->text != m_freeText) {
    setFreeText(result->text);
  } else {
    Q_EMIT changed();
  }
}

}  // namespace veltro::records
