/*
 * Holds the form of one business record, from monitoring, waste and disclosure entries to
 * maintenance, from opening until it is saved. m_fields keeps the stored JSON values and m_texts
 * the text under edit for a key; buildPayload() lays the texts over a copy of the fields and
 * save() sends the outcome. Which fields a form has depends on domain, kind, state and waste
 * class: bodyFields() lists them and materialize() creates their texts, so it has to run again
 * after a choice that can reveal a field. Picking files, looking up names and saving take a guard
 * from m_life before they wait, and touch the form afterwards only if it still holds.
 */
#include "business/controllers/enterprise_business_entry_state.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "business/models/enterprise_monitoring_requirements_model.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "records/models/enterprise_form_values.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcBusinessEntry, "veltro.business.entry")

namespace veltro::business {

namespace {

// Joins list texts for display and editing: the values A and B are edited as "A、B", and
// enterpriseSplitList() takes such a text apart again when it is sent.
const QString kJoin = QStringLiteral("、");

// A name lookup that answered for another file.
class FileMetadataIdentityMismatch : public std::runtime_error {
 public:
  FileMetadataIdentityMismatch() : std::runtime_error("File metadata identity mismatch") {}
};

// The bare class name for a log line, without namespace: "veltro::work::EnterpriseWorkException"
// gives "EnterpriseWorkException". The raw name is used when it cannot be demangled.
QString typeNameOf(const std::exception &error) {
  int status = 0;
  const char *mangled = typeid(error).name();
  // __cxa_demangle() returns memory from malloc, so it has to be released with free and not
  // delete.
  std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
  const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
  return colon < 0 ? name : name.mid(colon + 2);
}

QString textOf(const Json *value) { return records::textOrEmpty(value); }
QString textOf(const Json &row, const char *key) { return records::textOrEmpty(json::find(row, key)); }

// Unlike textOf(), this keeps a missing value apart from an empty text, which lets the constructor
// put a default in place of a missing state.
std::optional<QString> presentText(const Json &row, const char *key) {
  const Json *value = work::presentValue(row, key);
  if (value == nullptr) return std::nullopt;
  return records::textOrEmpty(value);
}

// A file id as a whole number: an integer, or a text of digits; none otherwise.
std::optional<qint64> fileIdOf(const Json &value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<quint64>();
    if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(unsignedValue);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Up to 9.0e15, just below 2^53, a double holds every whole number exactly, so the conversion
    // cannot land on a neighbouring id. 12.0 gives 12; 12.5 gives none.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
  }
  if (value.is_string()) {
    // Eighteen digits always fit into 64 bits, so toLongLong() cannot overflow. " 42 " gives 42
    // and "4a" none; a sign is accepted here, and fileIdSet() drops what is not positive.
    static const QRegularExpression digits(QStringLiteral("\\A\\s*[+-]?\\d{1,18}\\s*\\z"));
    const QString text = json::qstr(value.get<std::string>());
    if (!digits.match(text).hasMatch()) return std::nullopt;
    return text.trimmed().toLongLong();
  }
  return std::nullopt;
}

// The ordered set of positive file ids of a list (others skipped).
QList<qint64> fileIdSet(const Json *value) {
  // Keeps the order of first appearance: [5, "5", 0, "x", 7] gives 5 and 7. What is missing or not
  // an array gives an empty list.
  QList<qint64> ids;
  if (value == nullptr || !value->is_array()) return ids;
  for (const Json &item : *value) {
    const std::optional<qint64> id = fileIdOf(item);
    if (id && *id > 0 && !ids.contains(*id)) ids.append(*id);
  }
  return ids;
}

Json idList(const QList<qint64> &ids) {
  Json list = Json::array();
  for (qint64 id : ids) list.push_back(id);
  return list;
}

Json textList(const QStringList &texts) {
  Json list = Json::array();
  for (const QString &text : texts) list.push_back(json::str(text));
  return list;
}

// A null item becomes an empty text, so the result has as many items as the array; a value that is
// no array gives an empty list.
QStringList textsOf(const Json *value) {
  QStringList texts;
  if (value == nullptr || !value->is_array()) return texts;
  for (const Json &item : *value) texts.append(item.is_null() ? QString() : json::textOf(item));
  return texts;
}

// Whether a row may be offered for a new choice. A row without a status counts as in use; a closed
// status, isDeleted being true or a present deletedAt rules it out.
bool inUse(const Json &row) {
  static const QStringList kClosed = {QStringLiteral("inactive"), QStringLiteral("decommissioned"),
                                      QStringLiteral("cancelled"), QStringLiteral("deleted"), QStringLiteral("archived")};
  if (!records::enterpriseIsBusinessObject(row)) return false;
  if (kClosed.contains(textOf(row, "status"))) return false;
  const Json *deleted = json::find(row, "isDeleted");
  if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) return false;
  return work::presentValue(row, "deletedAt") == nullptr;
}

// A number typed into "quantity": an integer when it is one, else a finite decimal; none otherwise.
std::optional<Json> numberOf(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("\\A[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?\\z"));
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  // Whole numbers of up to 18 digits stay integers, so "12" is sent as 12. Longer ones go on as
  // doubles, which may round them.
  static const QRegularExpression whole(QStringLiteral("\\A[+-]?\\d{1,18}\\z"));
  if (whole.match(text).hasMatch()) return Json(text.toLongLong());
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return Json(value);
}

// A calendar date of a stored or typed date text (UTC+8 for zoned values); invalid when none.
QDate calendarDateOf(const Json *value) {
  // localDate() yields text like "2024-03-05", which is split into its three numbers. "2024-02-30"
  // also has three parts, but QDate then reports itself as invalid, so callers have to test
  // isValid().
  const QString day = EnterpriseBusinessEntryState::localDate(value);
  const QStringList parts = day.split(QLatin1Char('-'));
  if (parts.size() != 3) return {};
  bool a = false;
  bool b = false;
  bool c = false;
  const QDate date(parts[0].toInt(&a), parts[1].toInt(&b), parts[2].toInt(&c));
  return a && b && c ? date : QDate();
}

// The first text is the stored code, the second what the user reads. conditionalHidden() compares
// with these codes, so a code changed here has to change there too.
const QList<std::pair<QString, QString>> &progressOptions() {
  static const QList<std::pair<QString, QString>> options = {
      {QStringLiteral("draft"), QStringLiteral("草稿")},       {QStringLiteral("checked"), QStringLiteral("已核对")},
      {QStringLiteral("submitted"), QStringLiteral("已提交")}, {QStringLiteral("published"), QStringLiteral("已公开")},
      {QStringLiteral("failed"), QStringLiteral("提交失败")},  {QStringLiteral("not_applicable"), QStringLiteral("不适用")}};
  return options;
}

// Offered when the form template names no action options of its own.
const QStringList kDefaultActions = {QStringLiteral("清洁"), QStringLiteral("检查"), QStringLiteral("润滑"),
                                     QStringLiteral("更换"), QStringLiteral("检修"), QStringLiteral("其他")};
// Fields whose condition may hide them, and what they are sent as meanwhile.
const QStringList kListConditional = {QStringLiteral("licenseFileIds"), QStringLiteral("licensedWasteCodes"),
                                      QStringLiteral("proofFileIds")};
const QStringList kTextConditional = {QStringLiteral("licenseValidFrom"), QStringLiteral("licenseValidTo"),
                                      QStringLiteral("proofUrl"), QStringLiteral("notApplicableReason"),
                                      QStringLiteral("failureReason")};

}  // namespace

// ---- opening ----

std::optional<QString> EnterpriseBusinessEntryState::openingProblem(const Parameters &parameters) {
  // Checks a stored entry before a form is made for it. fileIdSet() skips ids it cannot read, so a
  // form opened on such an entry would drop them at the next save; here the entry is refused
  // instead. A new entry has nothing to check.
  if (!parameters.entry) return std::nullopt;
  const Json &entry = *parameters.entry;
  if (!entry.is_object()) return QString::fromUtf16(kFormatText);
  Json fields;
  try {
    fields = work::enterpriseMap(json::find(entry, "fields"));
  } catch (const std::exception &) {
    return QString::fromUtf16(kFormatText);
  }
  // A missing or null list passes as having no files. [1, "2"] passes as well, while [1, "x"] and
  // a value that is no list fail.
  auto integersOnly = [](const Json *list) {
    if (list == nullptr || list->is_null()) return true;
    if (!list->is_array()) return false;
    for (const Json &item : *list) {
      if (!fileIdOf(item)) return false;
    }
    return true;
  };
  if (!integersOnly(json::find(entry, "fileIds"))) return QString::fromUtf16(kFormatText);
  for (const char *group : {"rawRecordFileIds", "operatingConditionFileIds", "licenseFileIds", "proofFileIds"}) {
    if (!integersOnly(json::find(fields, group))) return QString::fromUtf16(kFormatText);
  }
  return std::nullopt;
}

QString EnterpriseBusinessEntryState::kindTitle(const QString &kind) {
  static const QHash<QString, QString> titles = {
      {QStringLiteral("monitoring_plan"), QStringLiteral("监测方案")},
      {QStringLiteral("monitoring_report"), QStringLiteral("检测报告")},
      {QStringLiteral("waste_plan"), QStringLiteral("年度固废管理计划")},
      {QStringLiteral("waste_storage"), QStringLiteral("贮存场所资料")},
      {QStringLiteral("waste_agreement"), QStringLiteral("处置协议与资质")},
      {QStringLiteral("waste_movement"), QStringLiteral("固废出入库／处置")},
      {QStringLiteral("waste_opening"), QStringLiteral("年度期初结存")},
      {QStringLiteral("disclosure_item"), QStringLiteral("信息公开事项")},
      {QStringLiteral("maintenance"), QStringLiteral("维护保养")},
  };
  return titles.value(kind, QStringLiteral("业务记录"));
}

EnterpriseBusinessEntryState::EnterpriseBusinessEntryState(Parameters parameters, QObject *parent)
    : QObject(parent), m_p(std::move(parameters)) {
  if (!m_p.clock) m_p.clock = &async::Clock::system();
  m_requirements = new EnterpriseMonitoringRequirementsModel(this);
  // One id belongs to one save attempt and not to one press: save() keeps it when no answer came
  // and replaces it when one did.
  m_requestId = uuid::uuidV4();
  const Json entry = m_p.entry ? *m_p.entry : Json::object();
  m_fields = work::enterpriseMap(json::find(entry, "fields"));
  // From here on the requirements are edited in their model. The copy left in m_fields goes stale
  // and is replaced by the model's in buildPayload().
  m_requirements->setRequirements(work::enterpriseRows(json::find(m_fields, "requirements")));
  // The initial files count for a new entry only; a stored entry brings its own list.
  m_fileIds = m_p.entry ? fileIdSet(json::find(entry, "fileIds")) : fileIdSet(&m_p.initialFileIds);
  m_state = presentText(entry, "state").value_or(QStringLiteral("draft"));
  m_objectId = presentText(entry, "objectId");
  m_objectType = presentText(entry, "objectType");
  m_entryHadObjectType = m_objectType.has_value();

  const Json &document = m_p.workbench.data();
  QString enterpriseId = textOf(document, "enterpriseId");
  if (enterpriseId.isEmpty()) enterpriseId = textOf(m_p.workbench.actor(), "enterpriseId");
  m_enterpriseId = enterpriseId;
  // Annual waste records belong to the enterprise itself, so a new one starts with its owner
  // already chosen.
  if (isAnnualWaste() && !m_p.entry && !m_enterpriseId.isEmpty()) {
    m_objectId = m_enterpriseId;
    m_objectType = QStringLiteral("enterprise");
  }
  controller(QStringLiteral("title"), textOf(entry, "title"));
  // These dates, like the title, stand on the entry itself and not in its "fields". They have to
  // be set before materialize(), which would look for occurredAt in m_fields; initDate() keeps the
  // first value it is given for a key.
  for (const char *key : {"occurredAt", "validFrom", "validTo"}) initDate(QString::fromLatin1(key), work::presentValue(entry, key));
  // Needs the owner and the enterprise id from above, since they help decide whether the
  // enterprise is offered as an object.
  initObjects();

  if (isMaintenance()) {
    if (const Json *snapshot = json::find(entry, "formSnapshot"); snapshot && snapshot->is_object()) m_formSnapshot = *snapshot;
    // Brings the actions into the form of a text list, so a missing or malformed value becomes an
    // empty list.
    m_fields["actions"] = textList(textsOf(json::find(m_fields, "actions")));
    if (m_p.entry) {
      m_texts[QStringLiteral("occurredAt")] = records::enterpriseDatePart(m_texts.value(QStringLiteral("occurredAt")));
      const Json *due = work::presentValue(m_fields, "nextDueAt");
      const QDate dueDate = calendarDateOf(due);
      // A due date that can be read is shown as a plain date. One that cannot keeps its stored
      // text, so opening and saving the record does not wipe it. Setting it here also keeps
      // materialize() from filling it in from the raw field.
      controller(QStringLiteral("nextDueAt"), dueDate.isValid() ? dateText(dueDate) : textOf(due));
    } else {
      m_texts[QStringLiteral("occurredAt")] = today();
      const Json actor = m_p.workbench.actor();
      // A new maintenance record names the current user as the one who did the work; the first
      // name found that is not empty wins, with "本人" if there is none.
      m_fields["performedByUserId"] = m_p.workbench.userId();
      QString name;
      for (const char *key : {"name", "displayName", "userName"}) {
        name = textOf(actor, key);
        if (!name.isEmpty()) break;
      }
      m_fields["performedByName"] = json::str(name.isEmpty() ? QStringLiteral("本人") : name);
      // An initial object that is not among the daily objects is ignored and the form opens
      // without one. The template is matched after id and type are set, because
      // maintenanceTemplates() filters by both.
      if (m_p.initialObject) {
        const QString key = records::dailyObjectKey(*m_p.initialObject);
        for (const Json &object : m_dailyObjects) {
          if (records::dailyObjectKey(object) != key) continue;
          m_objectId = records::dailyObjectId(object);
          m_objectType = records::dailyObjectType(object);
          matchMaintenanceTemplate();
          break;
        }
      }
    }
  }
  // Runs last because bodyFields() reads the state and the waste class, which have to be in place
  // to know which texts are needed.
  materialize();
}

// Ends the guards taken from m_life, so a pick, a lookup or a save that is still waiting returns
// without touching the destroyed form.
EnterpriseBusinessEntryState::~EnterpriseBusinessEntryState() { m_life.next(); }

// These two kinds cover a year and not an event: they ask for a year and have no field for the
// date of occurrence, and buildPayload() checks them by their own rules.
bool EnterpriseBusinessEntryState::isAnnualWaste() const {
  return m_p.kind == u"waste_plan" || m_p.kind == u"waste_storage";
}

// Without a callback the form counts as current at all times.
bool EnterpriseBusinessEntryState::isCurrent() const { return !m_p.isCurrent || m_p.isCurrent(); }

void EnterpriseBusinessEntryState::notify() { Q_EMIT changed(); }

// Collects what the user can choose from: daily objects for maintenance, otherwise the enterprise,
// assets and projects as owners, and besides these the monitoring targets. It reads the workbench
// once; later choices only search these lists.
void EnterpriseBusinessEntryState::initObjects() {
  const work::EnterpriseWorkbench &workbench = m_p.workbench;
  if (isMaintenance()) {
    m_dailyObjects = records::enterpriseDailyObjects(workbench);
  } else {
    const Json actor = workbench.actor();
    const Json *manager = json::find(actor, "isManager");
    const bool isManager = manager != nullptr && manager->is_boolean() && manager->get<bool>();
    // The enterprise itself is offered to a manager, for annual waste and when the entry already
    // belongs to it. Anyone else needs a responsibility for the enterprise in this form's domain,
    // which the loop below looks for.
    bool offerEnterprise = isManager || isAnnualWaste() ||
                           (m_objectType == u"enterprise" && m_objectId && *m_objectId == m_enterpriseId);
    if (!offerEnterprise) {
      for (const Json &duty : workbench.responsibilities()) {
        if (textOf(duty, "business") == m_p.domain && records::dailyObjectType(duty) == u"enterprise" &&
            records::enterpriseIsBusinessObject(duty)) {
          offerEnterprise = true;
          break;
        }
      }
    }
    // An id is offered once. The enterprise is entered first and assets come before projects, so
    // where an asset and a project share an id, the asset stays.
    QSet<QString> taken;
    if (!m_enterpriseId.isEmpty() && offerEnterprise) {
      m_objects.append(Json{{"id", json::str(m_enterpriseId)}, {"type", "enterprise"}, {"name", json::str(enterpriseName())}});
      taken.insert(m_enterpriseId);
    }
    QList<Json> candidates = workbench.assets();
    candidates.append(workbench.projects());
    for (const Json &row : candidates) {
      if (!inUse(row) || records::dailyObjectType(row) == u"enterprise") continue;
      const QString id = records::dailyObjectId(row);
      if (taken.contains(id)) continue;
      taken.insert(id);
      m_objects.append(row);
    }
  }
  const Json businessObjects = work::enterpriseMap(json::find(workbench.data(), "businessObjects"));
  // All monitoring rows are kept here, closed ones too, so that legacyObject() can still name an
  // object that is no longer offered. Only those in use, and neither enterprise nor project,
  // become targets.
  m_monitoringMetadata = work::enterpriseRows(json::find(businessObjects, "monitoring"));
  for (const Json &row : m_monitoringMetadata) {
    const QString type = records::dailyObjectType(row);
    if (inUse(row) && type != u"enterprise" && type != u"project") m_targets.append(row);
  }
}

// Blank names are passed over. The workspace's name is used only when its id is this enterprise's,
// as the user's workspace may be another organisation.
QString EnterpriseBusinessEntryState::enterpriseName() const {
  const Json &document = m_p.workbench.data();
  const Json actor = m_p.workbench.actor();
  for (const Json *value : {json::find(document, "enterpriseName"), json::find(actor, "enterpriseName"),
                            json::find(actor, "unitName")}) {
    if (value != nullptr && value->is_string() && !json::qstr(value->get<std::string>()).trimmed().isEmpty()) {
      return json::qstr(value->get<std::string>());
    }
  }
  if (m_p.organizationWorkspace && m_p.organizationWorkspace->id == m_enterpriseId &&
      !m_p.organizationWorkspace->name.trimmed().isEmpty()) {
    return m_p.organizationWorkspace->name;
  }
  return QStringLiteral("当前单位");
}

// ---- texts ----

const QString &EnterpriseBusinessEntryState::controller(const QString &key, const std::optional<QString> &initial) {
  // Creates the text on first use; on later calls `initial` has no effect, so what the user typed
  // is never reset from here. m_textOrder records the keys in order of creation, and
  // buildPayload() sends exactly the texts listed there.
  auto it = m_texts.find(key);
  if (it == m_texts.end()) {
    it = m_texts.insert(key, initial ? *initial : textOf(work::presentValue(m_fields, key.toStdString())));
    m_textOrder.append(key);
  }
  return *it;
}

// For fields stored as lists: ["A", "B"] becomes the text "A、B", which buildPayload() splits
// again. A value stored as plain text is taken as it is.
const QString &EnterpriseBusinessEntryState::arrayController(const QString &key) {
  if (!m_texts.contains(key)) {
    const Json *value = work::presentValue(m_fields, key.toStdString());
    QString text;
    if (value != nullptr && value->is_array()) {
      text = textsOf(value).join(kJoin);
    } else {
      text = textOf(value);
    }
    return controller(key, text);
  }
  return controller(key);
}

void EnterpriseBusinessEntryState::setText(const QString &key, const QString &text) {
  // Makes sure the key is listed in m_textOrder. A text written straight into m_texts would show
  // in the form but never be sent.
  controller(key);
  QString &current = m_texts[key];
  if (current == text) return;
  current = text;
  // An edit takes back the error shown at its field, and that needs a full redraw. Other edits
  // emit textChanged alone, so typing does not rebuild the form.
  if (m_fieldErrors.remove(key) > 0) notify();
  Q_EMIT textChanged(key);
}

// ---- values ----

std::optional<QString> EnterpriseBusinessEntryState::choice(const QString &key,
                                                           const QList<std::pair<QString, QString>> &options) const {
  // Returns none for a stored value that is not among the options. The value itself stays in
  // m_fields and is sent again unless the user chooses another.
  const Json *value = work::presentValue(m_fields, key.toStdString());
  if (value == nullptr) return std::nullopt;
  const QString text = textOf(value);
  for (const auto &option : options) {
    if (option.first == text) return text;
  }
  return std::nullopt;
}

void EnterpriseBusinessEntryState::setChoice(const QString &key, const QString &value) {
  if (key == u"planId") {
    // The plan's id as it is stored on the plan.
    for (const Json &entry : m_p.workbench.businessEntries()) {
      if (textOf(entry, "kind") == u"monitoring_plan" && textOf(entry, "id") == value) {
        // Copied with its JSON type: a plan id stored as the number 7 stays 7 and does not become
        // "7". selectedPlanId() compares the JSON values and would not find the plan otherwise.
        m_fields["planId"] = *json::find(entry, "id");
        materialize();
        notify();
        return;
      }
    }
  }
  m_fields[key.toStdString()] = json::str(value);
  // A choice can reveal fields, as the waste class "hazardous" does with the licence fields, and
  // their texts have to exist before the form is drawn.
  materialize();
  notify();
}

void EnterpriseBusinessEntryState::setEntryState(const QString &state) {
  if (m_state == state) return;
  m_state = state;
  // The state decides about fields in the same way: "failed" brings in the text for the failure
  // reason.
  materialize();
  notify();
}

// ---- the body ----

QList<EntryField> EnterpriseBusinessEntryState::bodyFields() const {
  // The order here is the order of the form. The list is built anew at each call from the current
  // values, so callers should not hold on to it across a choice.
  QList<EntryField> body;
  const auto add = [&body](EntryBlock block, const char *key, const QString &label,
                           QList<std::pair<QString, QString>> options = {}, bool clearable = true) {
    body.append({block, QString::fromLatin1(key), label, std::move(options), clearable});
  };
  const QString listSuffix = QStringLiteral("（用顿号分隔）");
  add(EntryBlock::Text, "title", QStringLiteral("业务名称"));
  add(EntryBlock::Owner, "objectId", QStringLiteral("归属对象"));
  if (m_p.domain == u"monitoring") {
    add(EntryBlock::MonitoringTargets, "objectIds", QStringLiteral("实际监测对象"));
    if (m_p.kind == u"monitoring_plan") {
      add(EntryBlock::Multiline, "basis", QStringLiteral("方案依据／适用标准"));
      add(EntryBlock::Requirements, "requirements", QStringLiteral("应测事项"));
    } else {
      add(EntryBlock::PlanChoice, "planId", QStringLiteral("适用监测方案"));
      add(EntryBlock::Text, "reportNumber", QStringLiteral("检测报告号"));
      add(EntryBlock::Text, "medium", QStringLiteral("检测类别（水／气等）"));
      add(EntryBlock::Date, "sampledAt", QStringLiteral("实际采样日期"));
      add(EntryBlock::Date, "issuedAt", QStringLiteral("报告签发日期"));
      add(EntryBlock::List, "metrics", QStringLiteral("已测指标") + listSuffix);
      add(EntryBlock::Files, "rawRecordFileIds", QStringLiteral("原始记录"));
      add(EntryBlock::Files, "operatingConditionFileIds", QStringLiteral("检测时工况"));
    }
  }
  if (m_p.domain == u"waste") {
    add(EntryBlock::Choice, "wasteClass", QStringLiteral("废物类别"),
        {{QStringLiteral("hazardous"), QStringLiteral("危险废物")}, {QStringLiteral("general"), QStringLiteral("一般工业固体废物")}});
    if (isAnnualWaste()) {
      add(EntryBlock::Number, "year", QStringLiteral("适用年度"));
      if (m_p.kind == u"waste_plan") {
        add(EntryBlock::List, "storageIds", QStringLiteral("适用贮存场所") + listSuffix);
      } else {
        add(EntryBlock::Text, "storageId", QStringLiteral("贮存场所名称／编号"));
      }
      // The suggestions get a line only when earlier entries supply any.
      if (!storageSuggestions().isEmpty()) add(EntryBlock::StorageSuggestions, "storage", QString());
      if (m_p.kind == u"waste_storage") add(EntryBlock::Text, "location", QStringLiteral("实际位置（选填）"));
    } else if (m_p.kind == u"waste_agreement") {
      add(EntryBlock::Text, "recipient", QStringLiteral("接收／处置单位"));
      add(EntryBlock::List, "wasteCodes", QStringLiteral("协议覆盖废物代码") + listSuffix);
      // One test stands for the four licence fields, because conditionalHidden() decides by the
      // common start of their names.
      if (!conditionalHidden(QStringLiteral("licenseFileIds"))) {
        add(EntryBlock::Files, "licenseFileIds", QStringLiteral("危险废物经营许可证"));
        add(EntryBlock::List, "licensedWasteCodes", QStringLiteral("许可覆盖废物代码") + listSuffix);
        add(EntryBlock::Date, "licenseValidFrom", QStringLiteral("许可有效期开始"));
        add(EntryBlock::Date, "licenseValidTo", QStringLiteral("许可有效期结束"));
      }
    } else {
      // The remaining waste kinds share these fields; direction and recipient are added for a
      // movement alone.
      add(EntryBlock::Text, "wasteCode", QStringLiteral("废物名称／代码"));
      add(EntryBlock::Text, "storageId", QStringLiteral("贮存场所"));
      add(EntryBlock::Text, "batchId", QStringLiteral("同批业务编号（凭证与台账使用同一编号）"));
      add(EntryBlock::Number, "quantity", QStringLiteral("实际数量"));
      add(EntryBlock::Choice, "unit", QStringLiteral("数量单位"),
          {{QStringLiteral("kg"), QStringLiteral("kg")}, {QStringLiteral("t"), QStringLiteral("t")}});
      if (m_p.kind == u"waste_movement") {
        add(EntryBlock::Choice, "direction", QStringLiteral("业务动作"),
            {{QStringLiteral("in"), QStringLiteral("入库")}, {QStringLiteral("out"), QStringLiteral("出库")},
             {QStringLiteral("dispose"), QStringLiteral("处置确认")}});
        add(EntryBlock::Text, "recipient", QStringLiteral("接收／处置去向"));
      }
    }
  }
  if (m_p.domain == u"disclosure") {
    add(EntryBlock::Choice, "cycle", QStringLiteral("实际适用周期"),
        {{QStringLiteral("monthly"), QStringLiteral("月度")}, {QStringLiteral("quarterly"), QStringLiteral("季度")},
         {QStringLiteral("annual"), QStringLiteral("年度")}, {QStringLiteral("once"), QStringLiteral("单次")}});
    add(EntryBlock::Text, "period", QStringLiteral("适用期间"));
    add(EntryBlock::Multiline, "basis", QStringLiteral("要求来源与依据"));
    add(EntryBlock::StateChoice, "state", QStringLiteral("实际进展"), progressOptions());
    if (!conditionalHidden(QStringLiteral("proofUrl"))) {
      add(EntryBlock::Text, "proofUrl", QStringLiteral("提交／公开凭证链接（或附原件）"));
      add(EntryBlock::Files, "proofFileIds", QStringLiteral("实际提交／公开凭证"));
    }
    if (!conditionalHidden(QStringLiteral("notApplicableReason"))) {
      add(EntryBlock::Multiline, "notApplicableReason", QStringLiteral("不适用原因"));
    }
    if (!conditionalHidden(QStringLiteral("failureReason"))) {
      add(EntryBlock::Multiline, "failureReason", QStringLiteral("失败情况与待处理问题"));
    }
  }
  // The occurrence date can be changed but not cleared, which is what the last argument says.
  if (!isAnnualWaste()) add(EntryBlock::Date, "occurredAt", QStringLiteral("业务实际发生日期"), {}, false);
  static const QStringList kValidity = {QStringLiteral("monitoring_plan"), QStringLiteral("waste_agreement"),
                                        QStringLiteral("waste_plan"), QStringLiteral("waste_storage")};
  if (kValidity.contains(m_p.kind)) {
    add(EntryBlock::Date, "validFrom", isAnnualWaste() ? QStringLiteral("原件适用期开始（选填）") : QStringLiteral("适用期开始"));
    add(EntryBlock::Date, "validTo", isAnnualWaste() ? QStringLiteral("原件适用期结束（选填）") : QStringLiteral("适用期结束"));
  }
  // The empty key stands for the entry's own file list, as in fileIds(); other file blocks name a
  // list inside m_fields.
  add(EntryBlock::Files, "", m_p.kind == u"monitoring_report" ? QStringLiteral("检测报告原件") : QStringLiteral("业务原件与凭证"));
  if (isRevision()) add(EntryBlock::Multiline, "reason", QStringLiteral("本次修订说明"));
  return body;
}

bool EnterpriseBusinessEntryState::conditionalHidden(const QString &key) const {
  // The prefix covers both "license…" and "licensed…" names. As long as no waste class is chosen
  // the fields are hidden too, since only "hazardous" shows them.
  if (key.startsWith(QLatin1String("licen"))) {
    return m_p.kind == u"waste_agreement" && textOf(work::presentValue(m_fields, "wasteClass")) != u"hazardous";
  }
  if (m_p.domain != u"disclosure") return false;
  // Proof belongs to a step that has been taken: in the state "submitted" the proof fields show
  // and both reason fields are hidden, while "draft" hides all of them.
  if (key == u"proofUrl" || key == u"proofFileIds") return m_state != u"published" && m_state != u"submitted";
  if (key == u"notApplicableReason") return m_state != u"not_applicable";
  if (key == u"failureReason") return m_state != u"failed";
  return false;
}

// Adds the texts that are missing and leaves existing ones alone, so it can run after any change.
// Texts of fields that have since been hidden are not removed, which is why they are back when the
// field returns.
void EnterpriseBusinessEntryState::materialize() {
  if (isMaintenance()) {
    for (const char *key : {"content", "consumables", "maintenanceBasis", "nextDueAt"}) controller(QString::fromLatin1(key));
    if (isRevision()) controller(QStringLiteral("reason"));
    return;
  }
  for (const EntryField &field : bodyFields()) {
    switch (field.block) {
      case EntryBlock::Text:
      case EntryBlock::Multiline:
      case EntryBlock::Number:
        controller(field.key);
        break;
      case EntryBlock::List:
        arrayController(field.key);
        break;
      case EntryBlock::Date:
        if (!m_storedDates.contains(field.key)) initDate(field.key, work::presentValue(m_fields, field.key.toStdString()));
        break;
      // The other blocks, such as choices, files and targets, keep their values outside m_texts
      // and need no text.
      default:
        break;
    }
  }
}

QList<std::pair<QString, QString>> EnterpriseBusinessEntryState::planOptions() const {
  QList<std::pair<QString, QString>> options;
  for (const Json &entry : m_p.workbench.businessEntries()) {
    if (textOf(entry, "kind") == u"monitoring_plan") options.append({textOf(entry, "id"), textOf(entry, "title")});
  }
  return options;
}

std::optional<QString> EnterpriseBusinessEntryState::selectedPlanId() const {
  const Json *planId = json::find(m_fields, "planId");
  if (planId == nullptr) return std::nullopt;
  for (const Json &entry : m_p.workbench.businessEntries()) {
    const Json *id = json::find(entry, "id");
    // Compares JSON values and not texts, so the number 7 and the text "7" are different plans.
    // None means that the stored plan is not in the workbench.
    if (id != nullptr && *id == *planId) return textOf(id);
  }
  return std::nullopt;
}

// Gathers the storage places named in the workbench's waste entries, from the single field as well
// as the list, trimmed and without repeats. With a waste class chosen, only entries of that class
// count; without one, all waste entries do.
QStringList EnterpriseBusinessEntryState::storageSuggestions() const {
  QStringList suggestions;
  const Json *wasteClass = work::presentValue(m_fields, "wasteClass");
  for (const Json &entry : m_p.workbench.businessEntries()) {
    if (textOf(entry, "domain") != u"waste") continue;
    const Json fields = work::enterpriseMap(json::find(entry, "fields"));
    if (wasteClass != nullptr && textOf(json::find(fields, "wasteClass")) != textOf(wasteClass)) continue;
    const QString id = textOf(json::find(fields, "storageId")).trimmed();
    if (!id.isEmpty() && !suggestions.contains(id)) suggestions.append(id);
    for (const QString &item : textsOf(json::find(fields, "storageIds"))) {
      const QString trimmed = item.trimmed();
      if (!trimmed.isEmpty() && !suggestions.contains(trimmed)) suggestions.append(trimmed);
    }
  }
  return suggestions;
}

void EnterpriseBusinessEntryState::pickStorageSuggestion(const QString &suggestion) {
  // A plan can name several places, so with "A" in the field a pick of "B" gives "A、B" and a
  // second pick of "A" changes nothing. The storage record has one place, which the pick replaces.
  if (m_p.kind == u"waste_plan") {
    QStringList list = enterpriseSplitList(arrayController(QStringLiteral("storageIds")));
    if (!list.contains(suggestion)) list.append(suggestion);
    setText(QStringLiteral("storageIds"), list.join(kJoin));
  } else {
    setText(QStringLiteral("storageId"), suggestion);
  }
  notify();
}

// ---- objects ----

bool EnterpriseBusinessEntryState::objectSelectable() const { return !isRevision(); }

// None does not have to mean that no owner is set: the entry may belong to an object that is no
// longer offered. ownerLegacyLine() covers that case, and the stored id is kept for saving.
std::optional<QString> EnterpriseBusinessEntryState::selectedObjectId() const {
  if (!m_objectId) return std::nullopt;
  for (const Json &row : m_objects) {
    if (records::dailyObjectId(row) == *m_objectId) return m_objectId;
  }
  return std::nullopt;
}

void EnterpriseBusinessEntryState::chooseObject(const QString &id) {
  // A revision keeps the owner of the record it revises.
  if (isRevision() || !isCurrent()) return;
  for (const Json &row : m_objects) {
    if (records::dailyObjectId(row) != id) continue;
    m_objectId = id;
    const QString type = records::dailyObjectType(row);
    // An object without a type is taken for a project.
    m_objectType = type.isEmpty() ? QStringLiteral("project") : type;
    notify();
    return;
  }
}

std::optional<EntryLegacyLine> EnterpriseBusinessEntryState::ownerLegacyLine() const {
  if (!m_objectId || selectedObjectId()) return std::nullopt;
  return legacyObject(*m_objectId);
}

// Describes an object that is linked but can no longer be chosen. The first row with the id wins,
// monitoring rows before responsibilities, assets and projects; a closed row serves as well, since
// only its name and type are needed.
EntryLegacyLine EnterpriseBusinessEntryState::legacyObject(const QString &id) const {
  std::optional<Json> old;
  QList<Json> candidates = m_monitoringMetadata;
  candidates.append(m_p.workbench.responsibilities());
  candidates.append(m_p.workbench.assets());
  candidates.append(m_p.workbench.projects());
  for (const Json &row : candidates) {
    if (records::dailyObjectId(row) == id) {
      old = row;
      break;
    }
  }
  const bool file = id.startsWith(QLatin1String("file:")) || (old && records::dailyObjectType(*old) == u"file");
  QString title;
  if (old) {
    for (const char *key : {"objectName", "name"}) {
      const Json *value = json::find(*old, key);
      if (value != nullptr && value->is_string()) {
        const QString name = json::qstr(value->get<std::string>());
        // A name that merely repeats the id tells the user nothing, so a general title is used
        // instead.
        if (!name.isEmpty() && name != id) {
          title = name;
          break;
        }
      }
    }
  }
  if (title.isEmpty()) title = file ? QStringLiteral("历史参考资料") : QStringLiteral("历史关联对象");
  return {id, title, file ? QStringLiteral("原参考资料关联保留，不作为监测对象") : QStringLiteral("原关联保留，当前不可选")};
}

QString EnterpriseBusinessEntryState::targetLabel(const Json &target) const {
  const QList<Json> assets = work::enterpriseRows(json::find(m_p.workbench.data(), "assets"));
  QStringList parts;
  for (const QString &part : {records::enterprisePickerTitle(target, assets), records::enterprisePickerSubtitle(target, assets)}) {
    // A blank part is dropped, so a target without a subtitle does not end in a separator.
    if (!part.trimmed().isEmpty()) parts.append(part);
  }
  return parts.join(QStringLiteral(" · "));
}

QStringList EnterpriseBusinessEntryState::selectedTargetIds() const { return textsOf(json::find(m_fields, "objectIds")); }

void EnterpriseBusinessEntryState::toggleTarget(const QString &id) {
  // Works on the stored ids, so ids that are no longer offered stay in the list when another
  // target is switched.
  QStringList ids = selectedTargetIds();
  if (ids.contains(id)) {
    ids.removeOne(id);
  } else {
    ids.append(id);
  }
  m_fields["objectIds"] = textList(ids);
  notify();
}

QList<EntryLegacyLine> EnterpriseBusinessEntryState::targetLegacyLines() const {
  QSet<QString> current;
  for (const Json &target : m_targets) current.insert(records::dailyObjectId(target));
  QList<EntryLegacyLine> lines;
  // A selected id without a matching target still gets a line, so the user sees a link that the
  // list of targets cannot show.
  for (const QString &id : selectedTargetIds()) {
    if (!current.contains(id)) lines.append(legacyObject(id));
  }
  return lines;
}

QList<EntryLegacyLine> EnterpriseBusinessEntryState::requirementLegacyLines() const {
  QSet<QString> current;
  for (const Json &target : m_targets) current.insert(records::dailyObjectId(target));
  QList<EntryLegacyLine> lines;
  // Goes by requirement and not by object, so two requirements for the same former object give two
  // lines.
  for (const Json &requirement : m_requirements->requirements()) {
    const Json *id = work::presentValue(requirement, "objectId");
    if (id == nullptr) continue;
    const QString text = textOf(id);
    if (!text.isEmpty() && !current.contains(text)) lines.append(legacyObject(text));
  }
  return lines;
}

// ---- dates ----

QString EnterpriseBusinessEntryState::dateText(const QDate &date) {
  // Pads month and day to two digits: 5 March 2024 gives "2024-03-05", the form calendarDateOf()
  // reads.
  return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString EnterpriseBusinessEntryState::today() const { return dateText(m_p.clock->nowUtc().toLocalTime().date()); }

QString EnterpriseBusinessEntryState::localDate(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  const QString text = textOf(value);
  if (text.isEmpty()) return {};
  return records::enterpriseDatePart(records::enterpriseDate(value));
}

void EnterpriseBusinessEntryState::initDate(const QString &key, const Json *raw) {
  if (m_storedDates.contains(key)) return;
  // The stored text is kept beside the shown date so that datePayload() can tell an untouched date
  // from an edited one. The first call for a key decides; a later one would overwrite the user's
  // edit.
  m_storedDates.insert(key, raw == nullptr || raw->is_null() ? QString() : textOf(raw));
  controller(key, localDate(raw));
}

void EnterpriseBusinessEntryState::setDate(const QString &key, const QString &date) {
  if (!isCurrent()) return;
  setText(key, date);
  notify();
}

QString EnterpriseBusinessEntryState::datePayload(const QString &key) const {
  const QString text = m_texts.value(key).trimmed();
  if (!isMaintenance()) {
    const auto stored = m_storedDates.constFind(key);
    if (stored != m_storedDates.cend()) {
      const Json raw = json::str(*stored);
      // While the shown day is unchanged, the stored text goes back as it was:
      // "2024-03-05T08:30:00+08:00" shows as "2024-03-05" and keeps its time when saved. After an
      // edit to the 6th, "2024-03-06" is sent. Maintenance sends the text in either case.
      if (text == localDate(&raw)) return *stored;
    }
  }
  return text;
}

// ---- files ----

QList<qint64> EnterpriseBusinessEntryState::fileIds(const QString &group) const {
  // An empty group means the entry's own files, a name means a list inside m_fields.
  if (group.isEmpty()) return m_fileIds;
  return fileIdSet(json::find(m_fields, group.toStdString()));
}

void EnterpriseBusinessEntryState::removeFile(qint64 id) {
  if (!filesRemovable() || !m_fileIds.removeOne(id)) return;
  notify();
}

QCoro::Task<> EnterpriseBusinessEntryState::pickMaterials(QString group) {
  if (!m_p.onPickMaterials || !isCurrent()) co_return;
  // The generation moves on when the identity is lost. A pick that began before is dropped by this
  // comparison even if the form has become current again by the time it ends.
  const quint64 generation = m_namesGeneration;
  const async::Guard guard = m_life.guard();
  const std::optional<QList<archive::ArchiveMaterial>> picked = co_await m_p.onPickMaterials();
  if (!guard || !isCurrent() || generation != m_namesGeneration || !picked) co_return;
  // Read after the wait and not before, so files added or removed while the picker was open are
  // respected.
  QList<qint64> ids = fileIds(group);
  for (const archive::ArchiveMaterial &file : *picked) {
    if (file.fileId <= 0) continue;
    if (!ids.contains(file.fileId)) ids.append(file.fileId);
    // A file without an original name is not cached, which leaves it open for loadMaterialNames()
    // to look up.
    if (!file.originalName.trimmed().isEmpty()) m_materialNames.insert(file.fileId, file);
    m_namesFailed.remove(file.fileId);
  }
  if (group.isEmpty()) {
    m_fileIds = ids;
  } else {
    m_fields[group.toStdString()] = idList(ids);
  }
  notify();
}

// A lookup that has not begun reads the same as one that is running. Only a failed one is told
// apart, so that the user can ask for it again.
QString EnterpriseBusinessEntryState::materialName(qint64 id) const {
  const auto cached = m_materialNames.constFind(id);
  if (cached != m_materialNames.cend()) {
    return cached->originalName.trimmed().isEmpty() ? cached->displayName : cached->originalName;
  }
  return m_namesFailed.contains(id) ? QStringLiteral("原件名称未取得") : QStringLiteral("正在读取原件名称");
}

// Asks for each name once: ids that are cached or being looked up are skipped, and failed ones are
// tried again only with `retry`. That makes it fit to be called at every redraw.
void EnterpriseBusinessEntryState::loadMaterialNames(const QList<qint64> &ids, bool retry) {
  // Never inside a build: the lookups start from the event loop.
  QTimer::singleShot(0, this, [this, ids, retry] {
    if (!isCurrent()) return;
    bool started = false;
    for (qint64 id : ids) {
      if (m_materialNames.contains(id) || m_namesLoading.contains(id)) continue;
      if (m_namesFailed.contains(id) && !retry) continue;
      // Entered before the lookup starts, because runResolve() can end without waiting and removes
      // the id itself. Entered afterwards, the id would stay marked as loading and never be asked
      // for again.
      m_namesLoading.insert(id);
      resolveMaterialName(id, m_namesGeneration);
      started = true;
    }
    // One round of signals serves all the lookups started here; each sends its own when it ends.
    if (started) {
      Q_EMIT namesChanged();
      notify();
    }
  });
}

void EnterpriseBusinessEntryState::resolveMaterialName(qint64 id, quint64 generation) {
  async::runDetached(runResolve(id, generation));
}

QCoro::Task<> EnterpriseBusinessEntryState::runResolve(qint64 id, quint64 generation) {
  const async::Guard guard = m_life.guard();
  std::optional<archive::ArchiveMaterial> material;
  try {
    // A missing reader is thrown like any other failure, so it ends in the same place: the id is
    // marked as failed and does not stay on "loading".
    if (!m_p.onMaterialMetadata) throw std::runtime_error("no metadata reader");
    archive::ArchiveMaterial answer = co_await m_p.onMaterialMetadata(id);
    // An answer for another file would put a wrong name on this one, so it counts as a failure.
    if (answer.fileId != id) throw FileMetadataIdentityMismatch();
    material = std::move(answer);
  } catch (const std::exception &error) {
    qCDebug(lcBusinessEntry).noquote() << "Entry material metadata failed: " + typeNameOf(error);
  } catch (...) {
    qCDebug(lcBusinessEntry) << "Entry material metadata failed: unknown";
  }
  // An outdated lookup must leave the sets alone. resetMaterialNames() has cleared them, and the
  // same id may already be loading again under the new generation; removing it here would end that
  // mark too early.
  if (!guard || !isCurrent() || generation != m_namesGeneration) co_return;
  if (material) {
    m_materialNames.insert(id, *material);
    m_namesFailed.remove(id);
  } else {
    m_namesFailed.insert(id);
  }
  m_namesLoading.remove(id);
  Q_EMIT namesChanged();
  notify();
}

void EnterpriseBusinessEntryState::resetMaterialNames() {
  // Raising the number makes the lookups still running outdated, so none of them writes into the
  // cleared caches.
  ++m_namesGeneration;
  m_materialNames.clear();
  m_namesLoading.clear();
  m_namesFailed.clear();
  Q_EMIT namesChanged();
}

QCoro::Task<> EnterpriseBusinessEntryState::openMaterial(qint64 id) {
  if (!isCurrent() || !m_p.onMaterial) co_return;
  // The original can be opened before its name is known: the material then carries the id and a
  // general name.
  archive::ArchiveMaterial material = m_materialNames.contains(id)
                                          ? m_materialNames.value(id)
                                          : archive::ArchiveMaterial::fromJson(Json{{"fileId", id}, {"name", "业务原件"}});
  co_await m_p.onMaterial(std::move(material));
}

// ---- maintenance ----

QString EnterpriseBusinessEntryState::maintenanceObjectLabel(const Json &object) const {
  return records::enterprisePickerLabel(object, m_p.workbench.assets());
}

QList<Json> EnterpriseBusinessEntryState::maintenanceObjects() const {
  QList<std::pair<QString, Json>> labelled;
  const records::EnterprisePickerIndex index(m_p.workbench.assets());
  // The label is computed once per object and sorted along with it, instead of anew in each
  // comparison. Objects with equal labels keep their order, as the sort is stable.
  for (const Json &object : m_dailyObjects) labelled.append({index.label(object), object});
  std::stable_sort(labelled.begin(), labelled.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  QList<Json> objects;
  for (auto &item : labelled) objects.append(std::move(item.second));
  return objects;
}

std::optional<Json> EnterpriseBusinessEntryState::maintenanceSelectedObject() const {
  if (!m_objectId) return std::nullopt;
  for (const Json &object : m_dailyObjects) {
    // Id and type have to match together; the same id under another type is a different object.
    if (records::dailyObjectId(object) == *m_objectId && records::dailyObjectType(object) == m_objectType.value_or(QString())) {
      return object;
    }
  }
  return std::nullopt;
}

void EnterpriseBusinessEntryState::chooseMaintenanceObject(const QString &objectKey) {
  if (isRevision() || !isCurrent()) return;
  for (const Json &object : m_dailyObjects) {
    if (records::dailyObjectKey(object) != objectKey) continue;
    m_objectId = records::dailyObjectId(object);
    m_objectType = records::dailyObjectType(object);
    // The template depends on the object, so it is matched after both id and type have been
    // replaced.
    matchMaintenanceTemplate();
    notify();
    return;
  }
}

// First finds the newest version of each template, then filters. The order matters: if version 1
// is active and version 2 is not, the template is not offered, whereas filtering first would bring
// version 1 back.
QList<Json> EnterpriseBusinessEntryState::maintenanceTemplates() const {
  if (!m_objectId) return {};
  QStringList order;
  QHash<QString, std::pair<double, Json>> newest;
  for (const Json &row : m_p.workbench.formTemplates()) {
    QString key = textOf(row, "templateId");
    if (key.isEmpty()) key = textOf(row, "id");
    const Json *version = work::presentValue(row, "version");
    // A row without a version counts as version 1. Of two rows with the same version the first
    // stays, as only a greater number replaces it.
    const double number = version == nullptr ? 1.0 : json::toDouble(version, 1.0);
    auto it = newest.find(key);
    if (it == newest.end()) {
      order.append(key);
      newest.insert(key, {number, row});
    } else if (number > it->first) {
      *it = {number, row};
    }
  }
  QList<Json> templates;
  for (const QString &key : order) {
    const Json &row = newest.value(key).second;
    if (textOf(row, "recordKind") != u"maintenance" || textOf(row, "business") != u"operations") continue;
    const Json *status = work::presentValue(row, "status");
    if (status != nullptr && textOf(status) != u"active") continue;
    const Json *type = work::presentValue(row, "objectType");
    // A template that names no type fits every type, and below, one with a missing or empty list
    // of objects fits every object.
    if (type != nullptr && textOf(type) != m_objectType.value_or(QString())) continue;
    const Json *ids = work::presentValue(row, "objectIds");
    if (ids != nullptr && ids->is_array() && !ids->empty() && !textsOf(ids).contains(*m_objectId)) continue;
    templates.append(row);
  }
  return templates;
}

Json EnterpriseBusinessEntryState::maintenanceField(const QString &key) const {
  if (!m_formSnapshot) return Json::object();
  for (const Json &field : work::enterpriseRows(json::find(*m_formSnapshot, "fields"))) {
    if (textOf(field, "id") == key) return field;
  }
  return Json::object();
}

// Takes over a template, or none, and fills actions, content and result from its defaults. Without
// a usable default a field is emptied, so values from the previous template do not linger.
void EnterpriseBusinessEntryState::setMaintenanceTemplate(const std::optional<Json> &formTemplate) {
  if (isRevision()) return;
  m_formSnapshot = formTemplate;
  for (const char *name : {"actions", "content", "result"}) {
    const QString key = QString::fromLatin1(name);
    // What the user has edited stays, whichever template is chosen.
    if (m_editedFields.contains(key)) continue;
    Json field = Json::object();
    if (formTemplate) {
      for (const Json &row : work::enterpriseRows(json::find(*formTemplate, "fields"))) {
        if (textOf(row, "id") == key) {
          field = row;
          break;
        }
      }
    }
    const Json *defaultValue = json::find(field, "defaultValue");
    // A default counts only if the field's configuration passes validation.
    const bool usable = defaultValue != nullptr && !records::validateEnterpriseFieldConfiguration(field);
    Json value;
    if (key == u"actions") {
      QStringList actions;
      if (usable && defaultValue->is_array()) {
        actions = textsOf(defaultValue);
      } else if (usable && defaultValue->is_string() && !defaultValue->get<std::string>().empty()) {
        // A single text as default stands for a list with one action.
        actions.append(json::qstr(defaultValue->get<std::string>()));
      }
      value = textList(actions);
    } else {
      value = json::str(usable && !defaultValue->is_null() ? json::textOf(*defaultValue) : QString());
    }
    m_fields[name] = value;
    // An existing text has to follow, since buildPayload() lets texts override fields. In a new
    // form it may not exist yet; materialize() will then create it from the value set above.
    // setText() does not mark the field as edited, so the next template can replace it.
    if (m_texts.contains(key)) setText(key, textOf(&value));
  }
  updateMaintenanceTitle();
}

void EnterpriseBusinessEntryState::matchMaintenanceTemplate() {
  const QList<Json> templates = maintenanceTemplates();
  // Only a single fitting template is taken without asking. With several the user has to choose,
  // and until then the form has none.
  setMaintenanceTemplate(templates.size() == 1 ? std::optional<Json>(templates.first()) : std::nullopt);
}

void EnterpriseBusinessEntryState::chooseMaintenanceTemplateId(const QString &id) {
  std::optional<Json> chosen;
  if (!id.isEmpty()) {
    for (const Json &row : maintenanceTemplates()) {
      if (textOf(row, "id") == id) {
        chosen = row;
        break;
      }
    }
  }
  // An empty or unknown id leads here with no template and clears the current one.
  setMaintenanceTemplate(chosen);
  notify();
}

bool EnterpriseBusinessEntryState::showsTemplateChoice() const {
  return !isRevision() && maintenanceTemplates().size() >= 2;
}

// The title of a maintenance record is composed from the object and the actions, so each change of
// either has to come through here; buildPayload() rejects an empty title.
void EnterpriseBusinessEntryState::updateMaintenanceTitle() {
  const Json object = maintenanceSelectedObject().value_or(Json{{"name", "维护保养"}});
  setText(QStringLiteral("title"), records::dailyObjectTitle(object, actions().join(kJoin)));
}

QStringList EnterpriseBusinessEntryState::actions() const { return textsOf(json::find(m_fields, "actions")); }

// The template's options without blanks and repeats, or the default actions when that leaves none.
QStringList EnterpriseBusinessEntryState::actionOptions() const {
  QStringList options;
  const Json field = maintenanceField(QStringLiteral("actions"));
  const Json list = records::enterpriseFieldOptions(field);
  for (const QString &option : textsOf(&list)) {
    if (!option.isEmpty() && !options.contains(option)) options.append(option);
  }
  return options.isEmpty() ? kDefaultActions : options;
}

QStringList EnterpriseBusinessEntryState::actionChips() const {
  const QStringList options = actionOptions();
  // Up to six options are all shown. With eight, three become chips and five go to moreActions();
  // once one of those five is selected it joins the chips, making four and four.
  QStringList chips = options.mid(0, options.size() > 6 ? 3 : 6);
  for (const QString &action : actions()) {
    if (!chips.contains(action)) chips.append(action);
  }
  return chips;
}

QStringList EnterpriseBusinessEntryState::moreActions() const {
  const QStringList chips = actionChips();
  QStringList more;
  for (const QString &option : actionOptions()) {
    if (!chips.contains(option)) more.append(option);
  }
  return more;
}

void EnterpriseBusinessEntryState::setActionSelected(const QString &action, bool selected) {
  QStringList list = actions();
  if (selected && !list.contains(action)) list.append(action);
  if (!selected) list.removeAll(action);
  m_fields["actions"] = textList(list);
  // Marks the actions as the user's own, so choosing another template does not replace them.
  m_editedFields.insert(QStringLiteral("actions"));
  updateMaintenanceTitle();
  notify();
}

void EnterpriseBusinessEntryState::setContent(const QString &content) {
  // Goes through its own setter and not setText(), because only this mark keeps the text when the
  // template changes.
  m_editedFields.insert(QStringLiteral("content"));
  setText(QStringLiteral("content"), content);
}

Json EnterpriseBusinessEntryState::contentOptions() const {
  const Json field = maintenanceField(QStringLiteral("content"));
  const Json *options = json::find(field, "options");
  return options != nullptr && options->is_array() ? *options : Json::array();
}

QString EnterpriseBusinessEntryState::result() const { return textOf(json::find(m_fields, "result")); }

void EnterpriseBusinessEntryState::setResult(const QString &result) {
  m_fields["result"] = json::str(result);
  m_editedFields.insert(QStringLiteral("result"));
  notify();
}

bool EnterpriseBusinessEntryState::attachmentsOpenInitially() const {
  // Looks at the stored entry and not at the current texts, so typing into these fields does not
  // affect the answer.
  const Json stored = m_p.entry ? work::enterpriseMap(json::find(*m_p.entry, "fields")) : Json::object();
  return !fileIds().isEmpty() || !textOf(json::find(stored, "consumables")).isEmpty() ||
         !textOf(json::find(stored, "nextDueAt")).isEmpty();
}

QString EnterpriseBusinessEntryState::occurredAtLabel() const {
  const QString text = m_texts.value(QStringLiteral("occurredAt"));
  return text == today() ? QStringLiteral("今天") : text;
}

// ---- unsaved changes ----

QString EnterpriseBusinessEntryState::localCopyKey() const {
  QString id;
  if (m_p.entry) {
    if (const Json *value = json::find(*m_p.entry, "id")) id = json::textOf(*value);
  }
  if (!id.isEmpty()) return QStringLiteral("entry:") + id;
  // A new record has no id yet, so new forms of the same domain and kind share one copy, for
  // example under "entry:new:waste:waste_plan".
  return QStringLiteral("entry:new:") + m_p.domain + u':' + m_p.kind;
}

// Covers the texts only. Choices, files, targets and requirements are not in the copy.
Json EnterpriseBusinessEntryState::localCopy() const {
  Json texts = Json::object();
  for (auto it = m_texts.constBegin(); it != m_texts.constEnd(); ++it) texts[it.key().toStdString()] = json::str(it.value());
  return Json{{"texts", std::move(texts)}};
}

void EnterpriseBusinessEntryState::restoreLocalCopy(const Json &copy) {
  const Json *texts = json::find(copy, "texts");
  if (!texts || !texts->is_object()) return;
  for (auto it = texts->begin(); it != texts->end(); ++it) {
    if (!it.value().is_string()) continue;
    const QString key = json::qstr(it.key());
    // setText() creates a text that does not exist yet, so a field that was visible when the copy
    // was made gets its content back even if the form has not shown it so far.
    setText(key, json::qstr(it.value().get<std::string>()));
  }
  notify();
}

// A snapshot of what the user can change, compared byte by byte in isDirty(). A value left out
// here could be edited without the form counting as changed.
QByteArray EnterpriseBusinessEntryState::uiDraft() const {
  Json texts = Json::object();
  for (const QString &key : m_textOrder) texts[key.toStdString()] = json::str(m_texts.value(key));
  Json draft = Json::array();
  draft.push_back(std::move(texts));
  draft.push_back(m_fields);
  draft.push_back(m_requirements->requirementsJson());
  draft.push_back(idList(m_fileIds));
  draft.push_back(json::str(m_state));
  draft.push_back(m_objectId ? json::str(*m_objectId) : Json());
  draft.push_back(m_objectType ? json::str(*m_objectType) : Json());
  return json::dumpCompact(draft);
}

// To be called once the form is set up. Until then isDirty() answers false, whatever has been
// typed.
void EnterpriseBusinessEntryState::captureInitialDraft() { m_initialDraft = uiDraft(); }

bool EnterpriseBusinessEntryState::isDirty() const {
  // A form whose identity is gone is not reported as changed, as it can no longer be saved.
  return isCurrent() && m_initialDraft && uiDraft() != *m_initialDraft;
}

// ---- saving ----

QString EnterpriseBusinessEntryState::saveLabel() const {
  if (m_saving) return kit::texts::saving();
  if (isMaintenance()) return kit::texts::save();
  return isRevision() ? QStringLiteral("保存修订并保留历史") : QStringLiteral("保存业务记录");
}

void EnterpriseBusinessEntryState::setError(std::optional<QString> error) {
  m_error = std::move(error);
  notify();
}

Json EnterpriseBusinessEntryState::storedEntryValue(const char *key) const {
  if (!m_p.entry) return Json();
  const Json *value = json::find(*m_p.entry, key);
  return value ? *value : Json();
}

// Returns the request, or none after putting an error on the form; the first problem found ends
// the check. It works on a copy of the fields and changes nothing in the form but its errors.
std::optional<Json> EnterpriseBusinessEntryState::buildPayload() {
  m_fieldErrors.clear();
  const QString title = m_texts.value(QStringLiteral("title")).trimmed();
  if (!m_objectId || title.isEmpty()) {
    // For maintenance the title is composed and not typed, so the message asks for the object
    // alone.
    setError(isMaintenance() ? QStringLiteral("请选择维护对象") : QStringLiteral("请选择业务对象并填写名称"));
    return std::nullopt;
  }
  if (isMaintenance()) {
    // A revision may keep an object that is no longer offered; a new record may not start with
    // one.
    if (!isRevision() && !maintenanceSelectedObject()) {
      setError(QStringLiteral("请选择当前可维护的设施或设备"));
      return std::nullopt;
    }
    if (actions().isEmpty() && m_texts.value(QStringLiteral("content")).trimmed().isEmpty()) {
      setError(QStringLiteral("请选择维护动作或填写问题/处理情况"));
      return std::nullopt;
    }
    if (!m_texts.value(QStringLiteral("nextDueAt")).isEmpty() &&
        m_texts.value(QStringLiteral("maintenanceBasis")).trimmed().isEmpty()) {
      setError(QStringLiteral("请填写下次提醒的实际依据"));
      return std::nullopt;
    }
  }
  Json fields = m_fields;
  static const QStringList kTopLevel = {QStringLiteral("title"), QStringLiteral("occurredAt"), QStringLiteral("validFrom"),
                                        QStringLiteral("validTo"), QStringLiteral("reason")};
  // Texts win over m_fields. The keys excluded here belong on the payload itself and are added
  // there further down.
  for (const QString &key : m_textOrder) {
    if (kTopLevel.contains(key)) continue;
    fields[key.toStdString()] = json::str(m_storedDates.contains(key) ? datePayload(key) : m_texts.value(key).trimmed());
  }
  // Has to follow the loop above, which has written these lists as plain text: "A、B" now becomes
  // ["A", "B"].
  for (const char *key : {"metrics", "wasteCodes", "licensedWasteCodes", "storageIds"}) {
    if (m_texts.contains(QString::fromLatin1(key))) fields[key] = textList(enterpriseSplitList(m_texts.value(QString::fromLatin1(key))));
  }
  if (m_texts.contains(QStringLiteral("quantity"))) {
    const QString quantity = m_texts.value(QStringLiteral("quantity")).trimmed();
    if (quantity.isEmpty()) {
      // An emptied quantity is sent as null and not as an empty text or as 0.
      fields["quantity"] = nullptr;
    } else if (const std::optional<Json> number = numberOf(quantity)) {
      fields["quantity"] = *number;
    } else {
      // Sent as null it would lose what was typed; the field says what it needs instead.
      m_fieldErrors.insert(QStringLiteral("quantity"), QString::fromUtf16(kQuantityText));
      // Clears the general message, since this problem is shown at its field, and redraws the form
      // so that it appears there.
      setError(std::nullopt);
      return std::nullopt;
    }
  }
  // A field its condition hides goes out empty; the form keeps the text in case it returns.
  for (const QString &key : kListConditional) {
    // Comes after the texts have been merged, otherwise a hidden text would overwrite the empty
    // value again. A field the entry never had is not added.
    if (conditionalHidden(key) && fields.contains(key.toStdString())) fields[key.toStdString()] = Json::array();
  }
  for (const QString &key : kTextConditional) {
    if (conditionalHidden(key) && fields.contains(key.toStdString())) fields[key.toStdString()] = "";
  }
  if (isAnnualWaste()) {
    // Four digits without a leading zero: "2024" passes, "0224" and "24" do not.
    static const QRegularExpression yearPattern(QStringLiteral("\\A[1-9][0-9]{3}\\z"));
    const QString year = m_texts.value(QStringLiteral("year")).trimmed();
    const QString wasteClass = textOf(json::find(fields, "wasteClass"));
    // A plan needs at least one place in its list, a storage record its single place.
    const bool storageMissing = m_p.kind == u"waste_plan"
                                    ? (json::find(fields, "storageIds") == nullptr || !json::find(fields, "storageIds")->is_array() ||
                                       json::find(fields, "storageIds")->empty())
                                    : textOf(json::find(fields, "storageId")).isEmpty();
    if (!yearPattern.match(year).hasMatch() || (wasteClass != u"hazardous" && wasteClass != u"general") ||
        storageMissing || m_fileIds.isEmpty()) {
      setError(QStringLiteral("请填写适用年度、废物类别、实际贮存场所并关联原件"));
      return std::nullopt;
    }
    // Replaces the text written by the loop above with a number, so "2024" is sent as 2024.
    fields["year"] = year.toInt();
  }
  if (m_p.kind == u"monitoring_plan") {
    const QList<Json> requirements = m_requirements->requirements();
    for (int i = 0; i < requirements.size(); ++i) {
      const Json &requirement = requirements.at(i);
      const Json *count = json::find(requirement, "requiredCount");
      // The count has to be stored as an integer: 1 passes, while 0 and the text "3" do not.
      const bool countOk = count != nullptr && count->is_number_integer() && count->get<qint64>() >= 1;
      const QDate start = calendarDateOf(json::find(requirement, "periodStart"));
      const QDate due = calendarDateOf(json::find(requirement, "dueAt"));
      // The dates are compared only when both can be read. A due date on the first day of the
      // period is allowed.
      if (!countOk || (start.isValid() && due.isValid() && due < start)) {
        setError(QStringLiteral("第 %1 项：本期应测次数至少为 1 次，应完成期限不得早于本期开始日期").arg(i + 1));
        return std::nullopt;
      }
    }
    // Overwrites the requirements copied from m_fields, which date from when the form was opened.
    fields["requirements"] = m_requirements->requirementsJson();
  }

  Json payload = Json::object();
  if (m_p.entry) {
    payload["id"] = storedEntryValue("id");
    // The revision the form was opened on, and not one read at the time of saving.
    payload["expectedRevision"] = storedEntryValue("revision");
  }
  payload["domain"] = json::str(m_p.domain);
  payload["kind"] = json::str(m_p.kind);
  if (m_formSnapshot) {
    const Json *id = json::find(*m_formSnapshot, "id");
    const Json *version = json::find(*m_formSnapshot, "version");
    // Id and version together record which form of the template was filled in, even after a newer
    // version appears.
    payload["formTemplateId"] = id ? *id : Json();
    payload["formTemplateVersion"] = version ? *version : Json();
  }
  payload["objectId"] = json::str(*m_objectId);
  payload["objectType"] = m_objectType ? json::str(*m_objectType) : Json();
  payload["title"] = json::str(title);
  // Only disclosure lets the user choose the state; other records are sent as submitted.
  payload["state"] = json::str(m_p.domain == u"disclosure" ? m_state : QStringLiteral("submitted"));
  payload["fields"] = std::move(fields);
  payload["fileIds"] = idList(m_fileIds);
  for (const char *key : {"occurredAt", "validFrom", "validTo"}) {
    const QString name = QString::fromLatin1(key);
    // An empty date is left out of the request, except for annual waste, where it is sent as an
    // empty text. Clearing one of its optional period dates therefore reaches the service.
    if (isAnnualWaste() || !m_texts.value(name).trimmed().isEmpty()) payload[key] = json::str(datePayload(name));
  }
  if (m_p.entry) payload["reason"] = json::str(m_texts.value(QStringLiteral("reason")).trimmed());
  payload["requestId"] = json::str(m_requestId);
  return payload;
}

QCoro::Task<> EnterpriseBusinessEntryState::save() {
  // While a save is running a second press does nothing, so one form never has two requests under
  // way.
  if (m_saving || !isCurrent()) co_return;
  std::optional<Json> payload = buildPayload();
  if (!payload) co_return;
  // Set only when the payload has been accepted; a form with an error stays ready for the next
  // press.
  m_saving = true;
  m_error.reset();
  notify();
  const async::Guard guard = m_life.guard();
  std::optional<Json> answer;
  std::optional<QString> failure;
  try {
    // Thrown so that a missing service ends like an unanswered request, with the general failure
    // message.
    if (!m_p.service) throw std::runtime_error("no service");
    answer = co_await m_p.service->saveBusinessEntry(std::move(*payload));
  } catch (const work::EnterpriseWorkException &error) {
    failure = error.message();
    // The service answered: the next press is a new request.
    if (guard) m_requestId = uuid::uuidV4();
  } catch (...) {
    // No answer: the same request id, so a save that did arrive is not made twice.
    failure = QString::fromUtf16(kSaveFailedText);
  }
  // The form may have been destroyed during the wait, so no member is read before this check.
  if (!guard) co_return;
  m_saving = false;
  if (answer) {
    m_requestId = uuid::uuidV4();
    // If the identity changed while the request was running, the record is saved but saved() is
    // not emitted; the form is only redrawn.
    if (isCurrent()) {
      // Redraws before saved() goes out, because a receiver may close the form. Nothing of the
      // form is used after that signal.
      notify();
      Q_EMIT saved(*answer);
      co_return;
    }
  } else {
    m_error = failure;
  }
  notify();
}

void EnterpriseBusinessEntryState::identityChanged() {
  // Names read under the former identity are dropped, and lookups still running become outdated.
  // If the form is still current, the names are kept.
  if (!isCurrent()) resetMaterialNames();
  notify();
}

}  // namespace veltro::business
