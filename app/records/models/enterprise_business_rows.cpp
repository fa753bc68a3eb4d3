#include "records/models/enterprise_business_rows.h"

#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"

#include <QRegularExpression>
#include <cmath>

namespace veltro::records {

namespace {

const QString kNoTime = QStringLiteral("时间未记录");
const QString kLinkedObject = QStringLiteral("关联业务对象");

// Text form of a value with a missing value as "null", as the object walks compare ids.
QString textOrNull(const Json *value) { return work::textForm(value).value_or(QStringLiteral("null")); }

// The first present (non-null) of two keys.
const Json *either(const Json &row, std::string_view first, std::string_view second) {
  const Json *value = work::presentValue(row, first);
  return value != nullptr ? value : work::presentValue(row, second);
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString formatWall(const QDateTime &wall) {
  const QDate date = wall.date();
  const QTime time = wall.time();
  return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-') +
         twoDigits(date.day()) + QLatin1Char(' ') + twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
}

bool isText(const Json *value, const char *text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string &>() == text;
}

}  // namespace

std::optional<QString> enterpriseDomainLabel(const Json *value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string &key = value->get_ref<const std::string &>();
  for (const EnterpriseDomain &domain : kEnterpriseDomains) {
    if (key == domain.key) return QString::fromUtf16(domain.label);
  }
  return std::nullopt;
}

void enterpriseTypeError(std::string_view what, const char *expected, const Json &value) {
  throw api::ApiTypeError(std::string(what) + ": expected " + expected + ", got " + value.type_name());
}

const Json *enterpriseListValue(const Json &row, std::string_view key) {
  const Json *value = work::presentValue(row, key);
  if (value != nullptr && !value->is_array()) enterpriseTypeError(key, "a list", *value);
  return value;
}

QString textOrEmpty(const Json *value) { return work::textForm(value).value_or(QString()); }

std::optional<QDateTime> enterpriseWallTime(const Json *value) {
  const std::optional<QString> text = work::textForm(value);
  if (!text) return std::nullopt;
  const std::optional<time::IsoWallTime> wall = time::parseIsoWall(*text);
  if (!wall) return std::nullopt;
  if (!wall->offsetSeconds) return QDateTime(wall->date, wall->time, Qt::UTC);
  const QDateTime instant = QDateTime(wall->date, wall->time, Qt::OffsetFromUTC, *wall->offsetSeconds).toUTC();
  return instant.addSecs(time::kUtc8OffsetSeconds);
}

QString enterpriseDate(const Json *value) {
  const std::optional<QString> text = work::textForm(value);
  if (!text || text->isEmpty()) return kNoTime;
  const std::optional<QDateTime> wall = enterpriseWallTime(value);
  if (!wall || !wall->isValid()) return *text;
  return formatWall(*wall);
}

QString enterpriseDate(const Json &value) { return enterpriseDate(&value); }

QString enterpriseDate(const QDateTime &value) {
  if (!value.isValid()) return kNoTime;
  if (value.timeSpec() == Qt::UTC) return formatWall(value.addSecs(time::kUtc8OffsetSeconds));
  return formatWall(QDateTime(value.date(), value.time(), Qt::UTC));
}

QString enterpriseDatePart(const QString &dateText) {
  const qsizetype blank = dateText.indexOf(QLatin1Char(' '));
  return blank < 0 ? dateText : dateText.left(blank);
}

QString enterpriseObjectName(const work::EnterpriseWorkbench &workbench, const Json &row) {
  const Json *rowId = work::presentValue(row, "id");
  const Json *rowType = work::presentValue(row, "type");
  if (rowId != nullptr && rowType != nullptr) {
    const QString id = textOrNull(rowId);
    const QString type = textOrNull(rowType);
    for (const Json &asset : workbench.assets()) {
      const QString assetId = textOrNull(json::find(asset, "id"));
      if (assetId != id || textOrNull(json::find(asset, "type")) != type) continue;
      const QString name = textOrEmpty(json::find(asset, "name")).trimmed();
      return !name.isEmpty() && name != assetId ? name : kLinkedObject;
    }
  }

  const QString objectId = textOrEmpty(either(row, "objectId", "id")).trimmed();
  const Json *objectType = either(row, "objectType", "type");
  const QString objectName = textOrEmpty(json::find(row, "objectName")).trimmed();
  if (!objectName.isEmpty() && objectName != objectId) return objectName;

  const QString enterpriseId = textOrEmpty(json::find(workbench.data(), "enterpriseId"));
  const bool wholeEnterprise = (isText(objectType, "enterprise") && objectId == QLatin1String("*")) ||
                               (!enterpriseId.isEmpty() && objectId == enterpriseId);
  if (wholeEnterprise) {
    if (auto label = enterpriseDomainLabel(either(row, "domain", "business"))) return *label;
  }

  const std::optional<QString> typeText = work::textForm(objectType);
  const auto search = [&](const QList<Json> &items) -> std::optional<QString> {
    for (const Json &item : items) {
      if (textOrNull(either(item, "objectId", "id")) != objectId) continue;
      if (typeText) {
        const Json *itemType = either(item, "objectType", "type");
        const QString itemTypeText = itemType != nullptr ? textOrNull(itemType) : QStringLiteral("project");
        if (itemTypeText != *typeText) continue;
      }
      for (const char *key : {"objectName", "name"}) {
        const QString name = textOrEmpty(json::find(item, key)).trimmed();
        if (!name.isEmpty() && name != objectId) return name;
      }
    }
    return std::nullopt;
  };
  if (auto name = search(workbench.responsibilities())) return *name;
  if (auto name = search(workbench.assets())) return *name;
  if (auto name = search(workbench.projects())) return *name;
  return kLinkedObject;
}

bool enterpriseCanBusinessAction(const work::EnterpriseWorkbench &workbench, const QString &domain,
                                 const QString &verb) {
  const Json capabilities = workbench.capabilities();
  const Json *actions = json::find(capabilities, "businessActions");
  if (actions != nullptr && actions->is_object()) {
    const Json *verbs = json::find(*actions, domain.toStdString());
    // A domain entry that is not a list grants nothing.
    if (verbs == nullptr || !verbs->is_array()) return false;
    const std::string wanted = verb.toStdString();
    for (const Json &item : *verbs) {
      if (item.is_string() && item.get_ref<const std::string &>() == wanted) return true;
    }
    return false;
  }
  const Json actor = workbench.actor();
  const Json *isManager = json::find(actor, "isManager");
  return isManager != nullptr && isManager->is_boolean() && isManager->get<bool>();
}

bool enterpriseCanViewBusiness(const work::EnterpriseWorkbench &workbench, const QString &domain) {
  for (const char *verb : {"view", "fill", "review"}) {
    if (enterpriseCanBusinessAction(workbench, domain, QString::fromLatin1(verb))) return true;
  }
  for (const work::EnterpriseCase &item : workbench.cases()) {
    if (item.domain() == domain && item.allows(QStringLiteral("dispatch"))) return true;
  }
  return false;
}

bool enterpriseIsBusinessObject(const Json &row) {
  static const QStringList kKinds = {QStringLiteral("enterprise"), QStringLiteral("project"), QStringLiteral("outlet"),
                                     QStringLiteral("system"),     QStringLiteral("unit"),    QStringLiteral("equipment"),
                                     QStringLiteral("process"),    QStringLiteral("warehouse")};
  const QString type = textOrEmpty(either(row, "objectType", "type"));
  const QString id = textOrEmpty(either(row, "objectId", "id"));
  if (!kKinds.contains(type) || id.isEmpty()) return false;
  if (id.startsWith(QLatin1String("file:"))) return false;
  if (id == QLatin1String("*")) return type == QLatin1String("enterprise");
  return true;
}

QString enterpriseRecordPeriodSummary(const Json &record) {
  const Json presentation = work::enterpriseMap(json::find(record, "documentPresentation"));
  const Json snapshot = work::enterpriseMap(json::find(record, "periodSnapshot"));
  if (isText(json::find(presentation, "recordPeriod"), "daily") || isText(json::find(snapshot, "recordPeriod"), "daily")) {
    const Json *recordDate = work::presentValue(presentation, "recordDate");
    const QString day = recordDate != nullptr ? textOrNull(recordDate)
                                              : enterpriseDatePart(enterpriseDate(either(record, "periodStart", "occurredAt")));
    return QStringLiteral("运行日报 · ") + day;
  }

  const auto firstOf = [](std::initializer_list<const Json *> values) -> const Json * {
    for (const Json *value : values) {
      if (value != nullptr && !value->is_null()) return value;
    }
    return nullptr;
  };
  const Json *start = firstOf({json::find(presentation, "startedAt"), json::find(presentation, "periodStart"),
                               json::find(record, "periodStart")});
  const Json *end = firstOf({json::find(presentation, "endedAt"), json::find(presentation, "periodEnd"),
                             json::find(record, "periodEnd")});
  if (enterpriseWallTime(start) && enterpriseWallTime(end)) {
    const QString s = enterpriseDate(start);
    QString e = enterpriseDate(end);
    if (enterpriseDatePart(s) == enterpriseDatePart(e)) e = e.mid(e.lastIndexOf(QLatin1Char(' ')) + 1);
    return QStringLiteral("生产时段 ") + s + QStringLiteral(" — ") + e;
  }
  return enterpriseDate(json::find(record, "occurredAt"));
}

QString enterpriseEvidenceLocation(const Json &value) {
  static const QRegularExpression kImageName = text::ecmaRegex(
      QStringLiteral("image\\d+\\.(?:jpg|jpeg|png)") + text::kEcmaSpace.toString() + QStringLiteral("*"), true);
  QString text = textOrNull(&value);
  text.remove(kImageName);
  return text::trimEcma(text);
}

QString enterpriseArchiveStateLabel(const Json &entry) {
  const QString state = textOrEmpty(json::find(entry, "state"));
  if (textOrEmpty(json::find(entry, "kind")) == QLatin1String("monitoring_report") && state == QLatin1String("draft")) {
    return QStringLiteral("归档待确认");
  }
  static const QHash<QString, QString> kLabels = {
      {QStringLiteral("draft"), QStringLiteral("草稿")},         {QStringLiteral("checked"), QStringLiteral("已核对")},
      {QStringLiteral("submitted"), QStringLiteral("已提交")},   {QStringLiteral("published"), QStringLiteral("已公开")},
      {QStringLiteral("failed"), QStringLiteral("提交失败")},    {QStringLiteral("not_applicable"), QStringLiteral("不适用")},
  };
  return kLabels.value(state, QStringLiteral("已记录"));
}

std::optional<qint64> enterpriseAutomaticRecordFacilityId(const Json &row) {
  const bool explicitRow = json::find(row, "automaticFacilityId") != nullptr || json::find(row, "canViewAutomaticRecord") != nullptr;
  if (explicitRow) {
    const Json *canView = json::find(row, "canViewAutomaticRecord");
    if (canView == nullptr || !canView->is_boolean() || !canView->get<bool>()) return std::nullopt;
  }
  const Json *candidate = json::find(row, explicitRow ? "automaticFacilityId" : "facilityId");
  if (candidate == nullptr || !candidate->is_number()) return std::nullopt;
  if (candidate->is_number_integer()) {
    const qint64 id = candidate->get<qint64>();
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
  }
  if (candidate->is_number_unsigned()) {
    const quint64 id = candidate->get<quint64>();
    return id > 0 && id <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(id)) : std::nullopt;
  }
  const double number = candidate->get<double>();
  if (!std::isfinite(number) || number <= 0 || std::trunc(number) != number || number >= 9.2e18) return std::nullopt;
  return qint64(number);
}

QString enterpriseNaturalSortKey(QStringView text) {
  QString key = text.toString();
  key.replace(QStringLiteral("一期"), QStringLiteral("1期"));
  key.replace(QStringLiteral("二期"), QStringLiteral("2期"));
  key.replace(QStringLiteral("三期"), QStringLiteral("3期"));

  static const QRegularExpression kPhase = text::ecmaRegex(QStringLiteral("^(\\d+(?:\\.\\d+)?)期"));
  const QRegularExpressionMatch phase = kPhase.match(key);
  if (phase.hasMatch()) {
    // Halves away from zero; a number too large for 64 bits is still written whole.
    const double value = std::round(phase.captured(1).toDouble() * 1000.0);
    const QString number = QString::number(value, 'f', 0);
    return number.rightJustified(8, QLatin1Char('0')) + QStringLiteral("期") + key.mid(phase.capturedEnd(0));
  }

  QString padded;
  padded.reserve(key.size() + 16);
  qsizetype at = 0;
  while (at < key.size()) {
    const QChar c = key.at(at);
    if (c.unicode() < u'0' || c.unicode() > u'9') {
      padded.append(c);
      ++at;
      continue;
    }
    qsizetype end = at;
    while (end < key.size() && key.at(end).unicode() >= u'0' && key.at(end).unicode() <= u'9') ++end;
    for (qsizetype pad = end - at; pad < 8; ++pad) padded.append(QLatin1Char('0'));
    padded.append(QStringView(key).mid(at, end - at));
    at = end;
  }
  return padded;
}

int enterpriseNaturalOrder(QStringView a, QStringView b) {
  const int order = QStringView(enterpriseNaturalSortKey(a)).compare(enterpriseNaturalSortKey(b));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace veltro::records
