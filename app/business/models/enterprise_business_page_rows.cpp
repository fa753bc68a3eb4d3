/*
 * Turns the loosely typed JSON rows of projects and business entries into days, years, file ids,
 * labels and choice tables, one small reader building on another. Dates pass through businessDay
 * and file ids through businessFileId, so these two decide what counts as a usable value for the
 * readers above them. wasteEntryYears and entryDateValue choose which member dates an entry, and
 * entryYears turns that choice into the years it is listed under. projectProcedureEvents merges
 * recorded and derived events and relies on procedureEventDate to tell dated rows from undated
 * ones. Nothing is kept between calls except constant tables, so the functions can be called in
 * any order.
 */
#include "business/models/enterprise_business_page_rows.h"

#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"

#include <QRegularExpression>
#include <algorithm>

namespace veltro::business {

namespace {

QString text(const Json &row, std::string_view key) { return work::textForm(row, key); }

// Entries keep part of their data one level down, in a "fields" object. A row whose "fields" is
// absent or not an object reads as having no such value, so callers need only test for null.
const Json *fieldValue(const Json &entry, std::string_view key) {
  const Json *fields = json::find(entry, "fields");
  if (fields == nullptr || !fields->is_object()) return nullptr;
  return work::presentValue(*fields, key);
}

}  // namespace

// An unreadable time and an invalid one both come back as none, so callers have a single undated
// case to handle.
std::optional<QDate> businessDay(const Json *value) {
  const std::optional<QDateTime> wall = records::enterpriseWallTime(value);
  if (!wall || !wall->isValid()) return std::nullopt;
  return wall->date();
}

std::optional<QString> businessYear(const Json *value) {
  const std::optional<QDate> day = businessDay(value);
  if (!day) return std::nullopt;
  return QString::number(day->year());
}

// Integers are taken directly, while texts and floating numbers go through their text form.
// Booleans, null, lists and objects leave the id unset and so give none, as does a null pointer.
std::optional<qint64> businessFileId(const Json *value) {
  if (value == nullptr) return std::nullopt;
  std::optional<qint64> id;
  if (value->is_number_integer()) {
    id = value->get<qint64>();
  } else if (value->is_string() || value->is_number_float()) {
    // The text of the value must read as a whole number: "12" does, 2.5 and "x" do not.
    const std::optional<QString> form = work::textForm(value);
    if (form) id = json::parseWholeNumber(*form);
  }
  // Zero and negative numbers mean no file, so an id that leaves here can be used without another
  // sign check.
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

// The repeat test runs against everything already in ids, not just this list, which lets callers
// gather several lists into one. With ids holding 5, the list 7, "5", 0, 7 leaves 5, 7. Anything
// that is not a list adds nothing.
void appendFileIds(QList<qint64> &ids, const Json *list) {
  if (list == nullptr || !list->is_array()) return;
  for (const Json &value : *list) {
    const std::optional<qint64> id = businessFileId(&value);
    if (!id || *id <= 0 || ids.contains(*id)) continue;
    ids.append(*id);
  }
}

QList<qint64> businessFileIds(const Json *list) {
  QList<qint64> ids;
  appendFileIds(ids, list);
  return ids;
}

// The entry's own list comes first and the lists under "fields" follow, so an id named in both
// keeps its earlier place.
QList<qint64> entryFileIds(const Json &entry) {
  QList<qint64> ids = businessFileIds(json::find(entry, "fileIds"));
  for (const char *key : {"rawRecordFileIds", "operatingConditionFileIds", "licenseFileIds"}) {
    appendFileIds(ids, fieldValue(entry, key));
  }
  return ids;
}

// The certificate leads, then the procedure files, the stage evidence and the files of each event.
// A file that is both the certificate and an event's attachment therefore appears once, in front.
QList<qint64> projectFileIds(const Json &project) {
  QList<qint64> ids;
  // The list is still empty here, so the certificate needs no repeat test; the later lists are
  // checked against it.
  if (const std::optional<qint64> certificate = businessFileId(json::find(project, "certificateFileId"))) ids.append(*certificate);
  appendFileIds(ids, json::find(project, "procedureFileIds"));
  appendFileIds(ids, json::find(project, "stageEvidenceFileIds"));
  for (const Json &event : work::enterpriseRows(json::find(project, "procedureEvents"))) {
    appendFileIds(ids, json::find(event, "fileIds"));
  }
  return ids;
}

// Built on the first call and shared afterwards. The order of the rows is the order shown, so a
// new kind belongs at its place in the menu, not simply at the end.
const QList<std::pair<QString, QString>> &businessEntryKindLabels() {
  static const QList<std::pair<QString, QString>> kinds{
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
  return kinds;
}

// An unknown kind gives none instead of a default text, which leaves the fallback wording to the
// caller.
std::optional<QString> businessEntryKindLabel(const QString &kind) {
  for (const auto &[key, label] : businessEntryKindLabels()) {
    if (key == kind) return label;
  }
  return std::nullopt;
}

// A key outside the domain table still gets a general label, so the result is never empty for an
// unknown domain.
QString businessDomainLabel(const QString &domain) {
  for (const records::EnterpriseDomain &row : records::kEnterpriseDomains) {
    if (domain == QLatin1String(row.key)) return QString::fromUtf16(row.label);
  }
  return QStringLiteral("业务");
}

QStringList businessDomainKeys() {
  QStringList keys;
  for (const records::EnterpriseDomain &row : records::kEnterpriseDomains) keys << QString::fromLatin1(row.key);
  return keys;
}

// An agreement is dated by the start of its validity, every other waste kind by when it occurred.
const Json *wasteDate(const Json &entry) {
  return work::presentValue(entry, text(entry, "kind") == QLatin1String("waste_agreement") ? "validFrom" : "occurredAt");
}

// Plans and storage records belong to the year typed into their form; the other kinds take theirs
// from wasteDate. Each path returns at least one element, the undated marker if nothing better can
// be read.
QStringList wasteEntryYears(const Json &entry) {
  const QString kind = text(entry, "kind");
  const QString undated = QString::fromUtf16(kWasteUndated);
  if (kind == QLatin1String("waste_plan") || kind == QLatin1String("waste_storage")) {
    const std::optional<QString> form = work::textForm(fieldValue(entry, "year"));
    const std::optional<qint64> year = form ? json::parseWholeNumber(*form) : std::nullopt;
    // Only four-digit years are accepted: 2024 passes, while 24 or 20245 falls through to the
    // undated marker.
    if (year && *year >= 1000 && *year <= 9999) return {QString::number(*year)};
    return {undated};
  }
  const std::optional<QDate> start = businessDay(wasteDate(entry));
  if (!start) return {undated};
  int last = start->year();
  if (kind == QLatin1String("waste_agreement")) {
    // An agreement counts for every year it touches: 2023-05-01 to 2025-04-30 gives 2023, 2024 and
    // 2025. With an end that is missing, unreadable or earlier than the start, only the start year
    // remains.
    const std::optional<QDate> end = businessDay(work::presentValue(entry, "validTo"));
    if (end && end->year() > start->year()) last = end->year();
  }
  // An agreement "valid to 9999" would otherwise make thousands of year events.
  last = std::min(last, start->year() + kWasteMaxYears - 1);
  // The limit above includes the start year, so an agreement from 2024 to 9999 ends at 2024 + 100
  // - 1 = 2123 and yields exactly 100 years.
  QStringList years;
  for (int year = start->year(); year <= last; ++year) years << QString::number(year);
  return years;
}

// For a monitoring report, monitoringBasis is itself the key of the date under "fields". There is
// no fallback: a report without that date has no date at all, even if it has an occurredAt.
const Json *entryDateValue(const Json &entry, const QString &domain, const QString &monitoringBasis) {
  const QString kind = text(entry, "kind");
  if (domain == QLatin1String("monitoring") && kind == QLatin1String("monitoring_report")) {
    return fieldValue(entry, monitoringBasis.toStdString());
  }
  if (domain == QLatin1String("waste") && kind == QLatin1String("waste_agreement")) {
    return work::presentValue(entry, "validFrom");
  }
  // A sampling time is preferred to the time of occurrence, since this point is reached by all the
  // remaining kinds of every domain.
  if (const Json *sampled = fieldValue(entry, "sampledAt")) return sampled;
  return work::presentValue(entry, "occurredAt");
}

// Waste entries can cover several years, monitoring plans take theirs from their requirements, and
// anything else has one year or none. An empty list means undated.
QStringList entryYears(const Json &entry, const QString &domain, const QString &monitoringBasis) {
  if (domain == QLatin1String("waste")) {
    QStringList years = wasteEntryYears(entry);
    // wasteEntryYears marks undated entries with a text that is not a year; removing it turns that
    // case into an empty list.
    years.removeAll(QString::fromUtf16(kWasteUndated));
    return years;
  }
  if (domain == QLatin1String("monitoring") && text(entry, "kind") == QLatin1String("monitoring_plan")) {
    QStringList years;
    // A plan is listed under each year in which something falls due, in first-seen order. Due
    // dates in March 2024, September 2024 and March 2025 give 2024 and 2025; rows without a
    // readable due date add nothing.
    for (const Json &row : work::enterpriseRows(fieldValue(entry, "requirements"))) {
      const std::optional<QString> year = businessYear(work::presentValue(row, "dueAt"));
      if (year && !years.contains(*year)) years << *year;
    }
    return years;
  }
  const std::optional<QString> year = businessYear(entryDateValue(entry, domain, monitoringBasis));
  return year ? QStringList{*year} : QStringList{};
}

// A filing date of "2023-06-01" puts "2023年 · " before the name; a filing text shorter than four
// characters leaves the name alone.
QString projectTitle(const Json &project) {
  const QString filing = text(project, "filingAt");
  const QString name = text(project, "name");
  if (filing.size() >= 4) return filing.left(4) + QStringLiteral("年 · ") + name;
  return name;
}

// The checks run from strongest to weakest evidence and the first match wins. A bound certificate
// therefore outranks whatever registrationStatus says, but only if a positive file id backs the
// binding.
QString projectStatus(const Json &project) {
  const QString registration = text(project, "registrationStatus");
  if (text(project, "bindingState") == QLatin1String("bound") && json::toInt(json::find(project, "certificateFileId")) > 0) {
    return QStringLiteral("已绑定备案证");
  }
  if (registration == QLatin1String("available_not_provided")) return QStringLiteral("手续原件待提供");
  if (registration == QLatin1String("in_progress")) return QStringLiteral("项目手续办理中");
  if (registration == QLatin1String("other_or_historical")) return QStringLiteral("历史手续完整性待核实");
  // Reached only if registrationStatus is none of the three values above; recorded events then
  // show that some procedure exists, though not that it is complete.
  if (!work::enterpriseRows(json::find(project, "procedureEvents")).isEmpty()) return QStringLiteral("已记录手续，完整性待核实");
  return QStringLiteral("项目手续待确认");
}

QString projectStageLabel(const Json &project) {
  const QString stage = text(project, "stage");
  if (stage == QLatin1String("planning")) return QStringLiteral("拟建");
  if (stage == QLatin1String("constructing")) return QStringLiteral("在建");
  if (stage == QLatin1String("operating")) return QStringLiteral("已投产");
  if (stage == QLatin1String("accepted")) return QStringLiteral("已验收");
  if (stage == QLatin1String("renovating")) return QStringLiteral("改建／扩建");
  return QStringLiteral("待确认");
}

// Breaks ties between events of the same date. Types not named here rank 4,
// construction_operational among them, which places them before acceptance at 5.
int procedureTypeRank(const QString &type) {
  if (type == QLatin1String("project_filing")) return 0;
  if (type == QLatin1String("eia_report")) return 1;
  if (type == QLatin1String("eia_approval") || type == QLatin1String("eia_registration")) return 2;
  if (type == QLatin1String("change_analysis")) return 3;
  if (type == QLatin1String("acceptance")) return 5;
  return 4;
}

// Works on its own list of events, so the rows added below never reach the project.
QList<Json> projectProcedureEvents(const Json &project) {
  QList<Json> events = work::enterpriseRows(json::find(project, "procedureEvents"));
  const auto hasType = [&events](const char *type) {
    return std::any_of(events.begin(), events.end(), [type](const Json &row) { return text(row, "type") == QLatin1String(type); });
  };
  // The project's own filing date becomes an event only if no filing was recorded, otherwise the
  // timeline would show it twice. The certificate, if there is one, travels along as the event's
  // file.
  if (const Json *filing = work::presentValue(project, "filingAt"); filing != nullptr && !hasType("project_filing")) {
    const qint64 certificate = json::toInt(json::find(project, "certificateFileId"));
    events.append(Json{{"type", "project_filing"},
                       {"title", "项目备案"},
                       {"occurredAt", *filing},
                       {"fileIds", certificate > 0 ? Json::array({certificate}) : Json::array()}});
  }
  if (const Json *built = work::presentValue(project, "constructionAt"); built != nullptr && !hasType("construction_operational")) {
    events.append(Json{{"type", "construction_operational"}, {"title", "实际建设"}, {"occurredAt", *built}});
  }
  // An empty or unreadable date counts as undated (last), so it cannot sort as its text before
  // every dated event.
  const auto key = [](const Json &row) {
    // The tilde sorts after digits and the hyphen, so this key follows even "9999-12-31".
    if (!procedureEventDate(row)) return QStringLiteral("9999~");
    return text(row, "occurredAt").trimmed();
  };
  // Keys are computed once per row, before sorting, so the comparison does not parse dates again.
  // The sort then moves indexes, not JSON rows.
  QList<std::pair<QString, int>> keys;
  for (const Json &row : events) keys.append({key(row), procedureTypeRank(text(row, "type"))});
  QList<int> order;
  for (int i = 0; i < events.size(); ++i) order << i;
  // Pairs compare by date text first and rank second: a filing and an approval both on
  // "2023-05-01" come out as ranks 0 and 2. A bare "2023" precedes "2023-05" because it is its
  // prefix. Full ties keep their list order.
  std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys.at(a) < keys.at(b); });
  QList<Json> sorted;
  for (int i : order) sorted.append(events.at(i));
  return sorted;
}

// The result is as precise as both the text and datePrecision allow, never more. Impossible dates
// give none, which also sends the event to the end of the timeline.
std::optional<QString> procedureEventDate(const Json &event) {
  QString value = text(event, "occurredAt").trimmed();
  // A value with a time must become a wall day before it is cut, or the day could be wrong:
  // "2024-03-31T17:00:00Z" is already 2024-04-01 at UTC+8.
  if (value.contains(QLatin1Char('T')) || value.contains(QLatin1Char(' '))) {
    const std::optional<QDate> day = businessDay(work::presentValue(event, "occurredAt"));
    if (!day) return std::nullopt;
    value = QStringLiteral("%1-%2-%3")
                .arg(day->year(), 4, 10, QLatin1Char('0'))
                .arg(day->month(), 2, 10, QLatin1Char('0'))
                .arg(day->day(), 2, 10, QLatin1Char('0'));
  }
  static const QRegularExpression pattern(QStringLiteral("^(\\d{4})(?:-(\\d{2}))?(?:-(\\d{2}))?(?:[T ].*)?$"));
  const QRegularExpressionMatch match = pattern.match(value);
  if (!match.hasMatch()) return std::nullopt;
  const int year = match.captured(1).toInt();
  const bool hasMonth = match.hasCaptured(2) && !match.captured(2).isEmpty();
  const bool hasDay = match.hasCaptured(3) && !match.captured(3).isEmpty();
  const int month = hasMonth ? match.captured(2).toInt() : 1;
  const int day = hasDay ? match.captured(3).toInt() : 1;
  // QDate has no year 0, and the month must be known to be valid before the day check below builds
  // a date from it.
  if (year == 0 || month < 1 || month > 12) return std::nullopt;
  // Leap years are respected: "2024-02-29" passes and "2023-02-29" does not.
  if (day < 1 || day > QDate(year, month, 1).daysInMonth()) return std::nullopt;
  const QString precision = text(event, "datePrecision");
  // Precision can only shorten: "2024-05-10" marked "month" becomes "2024-05", while "2024" marked
  // "day" stays "2024".
  if (precision == QLatin1String("year") || !hasMonth) return match.captured(1);
  if (precision == QLatin1String("month") || !hasDay) return value.left(7);
  return value.left(10);
}

// Seven characters hold "yyyy-MM", so a shorter value such as "2024" is shown whole.
QString procedureMonth(const QString &value) {
  if (value.isEmpty()) return QStringLiteral("日期未记录");
  if (value.size() < 7) return value;
  return value.left(7);
}

// A label stored with the event wins; the type matters only for choosing the default.
QString certificateStatus(const Json &event) {
  if (const std::optional<QString> label = work::textForm(work::presentValue(event, "statusLabel"))) return *label;
  return text(event, "type") == QLatin1String("permit_application") ? QStringLiteral("待核对办理进展")
                                                                    : QStringLiteral("待核对原件");
}

QString projectHistoryTitle(const QString &action) {
  if (action == QLatin1String("create_project")) return QStringLiteral("项目建档");
  if (action == QLatin1String("bind_certificate")) return QStringLiteral("备案绑定变更");
  return QStringLiteral("资料修订");
}

namespace {

// A repeated value takes the newest label but keeps its first position, so each value occurs once
// in a table.
void putChoice(ChoiceTable &table, const QString &value, const QString &label) {
  for (auto &row : table) {
    if (row.first == value) {
      row.second = label;
      return;
    }
  }
  table.append({value, label});
}

// Rows without an id would take the place of "新建项目" (the empty key) or of one another.
std::optional<QString> idOf(const Json &row) {
  const std::optional<QString> id = work::textForm(work::presentValue(row, "id"));
  if (!id || id->isEmpty()) return std::nullopt;
  return id;
}

}  // namespace

// The keys of the returned pairs are form field names. The registration table is fixed; the other
// three are filled from the workbench, and rows without a usable id are left out.
QList<std::pair<QString, ChoiceTable>> smartChoiceTables(const work::EnterpriseWorkbench &workbench) {
  ChoiceTable registration{{QStringLiteral("unknown"), QStringLiteral("待确认")},
                           {QStringLiteral("available_not_provided"), QStringLiteral("已有，待提供")},
                           {QStringLiteral("in_progress"), QStringLiteral("办理中")},
                           {QStringLiteral("other_or_historical"), QStringLiteral("历史项目或其他凭证")}};
  // The empty value stands for creating a project and is placed first; idOf refuses empty ids so
  // that no real project can replace it.
  ChoiceTable projects{{QString(), QStringLiteral("新建项目")}};
  for (const Json &project : workbench.projects()) {
    if (const std::optional<QString> id = idOf(project)) putChoice(projects, *id, text(project, "name"));
  }
  ChoiceTable plans;
  for (const Json &entry : workbench.businessEntries()) {
    if (text(entry, "kind") != QLatin1String("monitoring_plan")) continue;
    if (const std::optional<QString> id = idOf(entry)) putChoice(plans, *id, text(entry, "title"));
  }
  ChoiceTable objects;
  // The picker title is worked out from the asset together with the whole list, so the list is
  // fetched once and passed along.
  const QList<Json> assets = workbench.assets();
  for (const Json &asset : assets) {
    if (const std::optional<QString> id = idOf(asset)) putChoice(objects, *id, records::enterprisePickerTitle(asset, assets));
  }
  return {{QStringLiteral("registrationStatus"), registration},
          {QStringLiteral("existingProjectId"), projects},
          {QStringLiteral("planId"), plans},
          {QStringLiteral("objectIds"), objects}};
}

Json smartProjectFields(const Json &project) {
  Json fields = Json::object();
  for (const Json &row : work::enterpriseRows(json::find(project, "fields"))) {
    const std::optional<QString> key = work::textForm(json::find(row, "key"));
    if (!key) continue;
    const Json *value = json::find(row, "value");
    // A row with a key but no value is stored as null, so the key stays visible to the caller;
    // only rows without a key are skipped.
    fields[key->toStdString()] = value ? *value : Json();
  }
  return fields;
}

}  // namespace veltro::business
