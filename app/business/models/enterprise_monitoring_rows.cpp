/*
 * Turns the workspace's JSON entries into the rows, cards and labelled facts that the monitoring
 * pages show. Plans and reports are picked by their "kind"; reports are sorted newest first by a
 * text key, and the same keys then supply the year headings of the timeline. The detail functions
 * each take a single entry, read its "fields" map in place and put a placeholder text where a
 * value is missing. Nothing is kept between calls, so object names and sort keys come in as
 * arguments.
 */
#include "business/models/enterprise_monitoring_rows.h"

#include "foundation/text/date_time.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <string_view>

namespace veltro::business {

namespace {

const QString kJoin = QStringLiteral("、");

// The entry's "fields" map, read in place: the workspace reads several of them per report, and a
// copy of each (results included) was most of its build time.
const Json &fieldsOf(const Json &entry) {
  // Static, so that a reference can be returned when there is no map. Otherwise the reference
  // points into `entry`, which must outlive its use.
  static const Json kEmpty = Json::object();
  const Json *fields = json::find(entry, "fields");
  if (fields != nullptr && fields->is_object()) return *fields;
  (void)work::enterpriseMap(fields);  // an empty map for none, the format error for anything else
  return kEmpty;
}

// Whether the entry's "kind" is `kind`, without making a text of it.
bool isKind(const Json &entry, std::string_view kind) {
  const Json *value = json::find(entry, "kind");
  // get_ref throws on a value of another type, so is_string() has to be tested first; a "kind"
  // that is no string simply does not match.
  return value != nullptr && value->is_string() && value->get_ref<const std::string &>() == kind;
}

QString text(const Json &row, const char *key) { return records::textOrEmpty(json::find(row, key)).trimmed(); }

void addUnique(QStringList &list, const QString &value) {
  if (!value.isEmpty() && !list.contains(value)) list.append(value);
}

}  // namespace

// The common text form of a field: empty for an absent or null value, list items joined by "、". A
// null item keeps its place as an empty piece, so ["pH", null, "COD"] gives "pH、、COD". Callers
// take an empty result as missing.
QString monitoringValueText(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_array()) {
    QStringList parts;
    for (const Json &item : *value) parts.append(item.is_null() ? QString() : json::textOf(item));
    return parts.join(kJoin).trimmed();
  }
  return json::textOf(*value).trimmed();
}

QString monitoringDate(const Json *value, const QString &missing) {
  const QString raw = records::textOrEmpty(value).trimmed();
  // `missing` stands in only for a blank value; any other text goes through the date formatting.
  if (raw.isEmpty()) return missing;
  return records::enterpriseDatePart(records::enterpriseDate(value));
}

// ---- the workspace ----

QList<Json> monitoringPlans(const QList<Json> &entries) {
  QList<Json> plans;
  for (const Json &entry : entries) {
    if (isKind(entry, "monitoring_plan")) plans.append(entry);
  }
  return plans;
}

QString monitoringReportSortKey(const Json &entry) {
  const Json &fields = fieldsOf(entry);
  // The sampling time decides the place of a report; the entry's own "occurredAt" counts only when
  // no "sampledAt" is present.
  const Json *value = work::presentValue(fields, "sampledAt");
  if (value == nullptr) value = work::presentValue(entry, "occurredAt");
  const QString raw = records::textOrEmpty(value);
  if (raw.isEmpty()) return raw;
  // A zoned time counts by its UTC+8 date and time; the year filter of the page works in UTC+8.
  const std::optional<QDateTime> parsed = time::parseIsoLenient(raw);
  // "2023-12-31T17:00:00Z" becomes "2024-01-01T01:00:00", so the report falls under 2024. A time
  // that does not parse to UTC keeps its written text as the key.
  if (parsed && parsed->timeSpec() == Qt::UTC) {
    // Written by hand: the locale's pattern formatting was the larger part of a report's key.
    const QDateTime wall = parsed->addSecs(8 * 3600);
    const QDate date = wall.date();
    const QTime clock = wall.time();
    // Years outside four digits would break the fixed width of the pattern below, so they take the
    // general formatter.
    if (date.year() < 0 || date.year() > 9999) return time::formatUtc8(*parsed, u"yyyy-MM-ddTHH:mm:ss");
    // Zero padding makes the order of the texts the order of the times, which the sort relies on.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(), clock.hour(),
                             clock.minute(), clock.second());
  }
  return raw;
}

MonitoringSortedReports monitoringSortedReports(QList<Json> entries) {
  // Pairs each key with the entry's index, so that the sort moves small pairs and not whole JSON
  // objects.
  QList<std::pair<QString, qsizetype>> keyed;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const Json &entry = entries.at(i);
    if (isKind(entry, "monitoring_report")) keyed.append({monitoringReportSortKey(entry), i});
  }
  // Descending, so the newest report comes first and reports without a date come last. Being
  // stable, the sort leaves reports with equal keys in the order of the entries.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  MonitoringSortedReports sorted;
  sorted.reports.reserve(keyed.size());
  sorted.sortKeys.reserve(keyed.size());
  for (auto &[key, index] : keyed) {
    // Each index occurs once in `keyed`, so an entry is moved out at most once. Reports and keys
    // are appended together: sortKeys[i] belongs to reports[i], as monitoringReportRows() expects.
    sorted.reports.append(std::move(entries[index]));
    sorted.sortKeys.append(std::move(key));
  }
  return sorted;
}

// The by-value parameter shares the caller's list until the first write detaches it, so the moves
// inside leave the caller's entries intact.
QList<Json> monitoringReports(const QList<Json> &entries) { return monitoringSortedReports(entries).reports; }

// The first four characters of the key, taken without checking that they are digits: "2024-05-01"
// gives "2024". An empty or shorter key gives the placeholder.
QString monitoringReportYear(const QString &sortKey) {
  return sortKey.size() < 4 ? QStringLiteral("日期待补充") : sortKey.left(4);
}

// Tries the issue date, then the days of sampling, then "occurredAt", and ends with the
// placeholder. Only the first one that yields something is shown.
QString monitoringReportDateLine(const Json &entry) {
  const Json &fields = fieldsOf(entry);
  const Json *issued = work::presentValue(fields, "issuedAt");
  if (!records::textOrEmpty(issued).isEmpty()) {
    return QStringLiteral("签发 ") + records::enterpriseDatePart(records::enterpriseDate(issued));
  }
  const Json *sampling = work::presentValue(fields, "samplingDates");
  // "sampledAt" is read only when "samplingDates" has no present value. A "samplingDates" text
  // without a recognisable day leads on to "occurredAt" instead.
  if (sampling == nullptr) sampling = work::presentValue(fields, "sampledAt");
  // Every "dddd-dd-dd" in the text (a plain scan: this runs for each report of the workspace).
  QStringList days;
  const QString samplingText = records::textOrEmpty(sampling);
  const auto digit = [&samplingText](qsizetype at) { return samplingText.at(at).unicode() >= u'0' && samplingText.at(at).unicode() <= u'9'; };
  // The bound keeps the last character read, at + 9, inside the text. After a match the scan jumps
  // over the ten characters, otherwise it moves on by one.
  for (qsizetype at = 0; at + 10 <= samplingText.size();) {
    bool match = samplingText.at(at + 4) == u'-' && samplingText.at(at + 7) == u'-';
    for (const qsizetype d : {0, 1, 2, 3, 5, 6, 8, 9}) match = match && digit(at + d);
    if (match) {
      addUnique(days, samplingText.mid(at, 10));
      at += 10;
    } else {
      ++at;
    }
  }
  // Text order is date order for this pattern. "2024-03-05、2024-03-01" becomes "采样 2024-03-01 —
  // 2024-03-05"; days in between are not shown.
  std::sort(days.begin(), days.end());
  if (!days.isEmpty()) {
    QString line = QStringLiteral("采样 ") + days.first();
    if (days.size() >= 2) line += QStringLiteral(" — ") + days.last();
    return line;
  }
  const Json *occurred = work::presentValue(entry, "occurredAt");
  if (!records::textOrEmpty(occurred).isEmpty()) return records::enterpriseDatePart(records::enterpriseDate(occurred));
  return QStringLiteral("日期待补充");
}

QStringList monitoringTestCategories(const Json &entry) {
  // Cut at runs of "、，,;/；" and white space (a plain scan: this runs for each report).
  QStringList categories;
  const QString medium = records::textOrEmpty(work::presentValue(fieldsOf(entry), "medium"));
  qsizetype start = 0;
  // Runs one step past the last character so that the final piece is closed as well; the size test
  // comes first in `cut`, so at() is never called with that position.
  for (qsizetype at = 0; at <= medium.size(); ++at) {
    const bool cut = at == medium.size() || medium.at(at).isSpace() || QStringView(u"、，,;/；").contains(medium.at(at));
    if (!cut) continue;
    // Neighbouring separators leave no piece between them: "废水、 废气" gives "废水" and "废气". Repeated
    // categories are dropped by addUnique().
    if (at > start) addUnique(categories, medium.mid(start, at - start));
    start = at + 1;
  }
  return categories;
}

QString monitoringTileTitle(const Json &entry) {
  if (isKind(entry, "monitoring_report")) {
    const QString number = records::textOrEmpty(work::presentValue(fieldsOf(entry), "reportNumber")).trimmed();
    // A blank report number falls through to the title, as does any entry that is no report.
    if (!number.isEmpty()) return number;
  }
  return records::textOrEmpty(json::find(entry, "title"));
}

std::optional<QString> monitoringPlanSubtitle(const Json &entry) {
  const Json &fields = fieldsOf(entry);
  const Json *basis = work::presentValue(fields, "basis");
  if (basis == nullptr) return std::nullopt;
  return json::textOf(*basis);
}

// For callers without ready keys: works out each report's key anew and passes them on in the same
// order.
QList<MonitoringReportRow> monitoringReportRows(const QList<Json> &reports) {
  QStringList keys;
  keys.reserve(reports.size());
  for (const Json &entry : reports) keys.append(monitoringReportSortKey(entry));
  return monitoringReportRows(reports, keys);
}

QList<MonitoringReportRow> monitoringReportRows(const QList<Json> &reports, const QStringList &sortKeys) {
  QList<MonitoringReportRow> rows;
  // The extra eight leave room for year headings; more of them only make the list grow.
  rows.reserve(reports.size() + 8);
  std::optional<QString> previousYear;
  QSet<QString> seen;
  for (int i = 0; i < reports.size(); ++i) {
    const Json &entry = reports.at(i);
    // When fewer keys than reports are given, the keys of the rest are computed here.
    const QString year = monitoringReportYear(i < sortKeys.size() ? sortKeys.at(i) : monitoringReportSortKey(entry));
    // Compares with the year just before only, so the reports must come sorted by key; otherwise a
    // year would get several headings.
    if (!previousYear || *previousYear != year) {
      MonitoringReportRow heading;
      heading.kind = MonitoringReportRow::Kind::Year;
      // The row position makes the key unique even if a year comes up twice. With three reports
      // under "year-2024-0", the next heading is "year-2023-4".
      heading.key = QStringLiteral("year-%1-%2").arg(year).arg(rows.size());
      heading.text = year;
      rows.append(heading);
      previousYear = year;
    }
    MonitoringReportRow row;
    QString key = QStringLiteral("monitoring-timeline-") + records::textOrEmpty(json::find(entry, "id"));
    // Two entries without (or with the same) id still get rows of their own.
    if (seen.contains(key)) key += QStringLiteral("#%1").arg(i);
    seen.insert(key);
    row.key = key;
    row.text = monitoringTileTitle(entry);
    row.dateLine = monitoringReportDateLine(entry);
    row.categories = monitoringTestCategories(entry);
    // An index into `reports`, not into the rows: the headings shift the two against each other.
    row.entryIndex = i;
    rows.append(std::move(row));
  }
  return rows;
}

// ---- the plan execution summary ----

QList<MonitoringSummaryRow> monitoringSummaryRows(const work::EnterpriseWorkbench &workbench) {
  QList<MonitoringSummaryRow> rows;
  const QList<Json> statuses = work::enterpriseRows(json::find(workbench.data(), "monitoringStatus"));
  for (int i = 0; i < statuses.size(); ++i) {
    const Json &status = statuses.at(i);
    MonitoringSummaryRow row;
    row.key = QStringLiteral("monitoring-status-%1").arg(i);
    QStringList metrics;
    if (const Json *list = json::find(status, "metrics"); list && list->is_array()) {
      for (const Json &metric : *list) metrics.append(metric.is_null() ? QString() : json::textOf(metric));
    }
    row.title = records::enterpriseObjectName(workbench, status) + QStringLiteral(" · ") + metrics.join(kJoin);
    row.subtitle = QStringLiteral("期限 ") + records::enterpriseDate(json::find(status, "dueAt"));
    QStringList gaps;
    if (const Json *list = json::find(status, "evidenceGaps"); list && list->is_array()) {
      for (const Json &gap : *list) gaps.append(gap.is_null() ? QString() : json::textOf(gap));
    }
    // The gaps go on a second line, which is left out when there are none.
    if (!gaps.isEmpty()) row.subtitle += QLatin1Char('\n') + gaps.join(kJoin);
    const QString state = records::textOrEmpty(json::find(status, "state"));
    // Any state other than "completed" and "not_due", an absent one included, reads "待补测"; the
    // warning is set for "missing" alone.
    row.label = state == u"completed" ? QStringLiteral("已测") : state == u"not_due" ? QStringLiteral("未到期") : QStringLiteral("待补测");
    row.warning = state == u"missing";
    rows.append(std::move(row));
  }
  return rows;
}

// ---- the details ----

QList<MonitoringFact> monitoringPlanFacts(const Json &entry, const QHash<QString, QString> &objectNames) {
  const Json &fields = fieldsOf(entry);
  const QString missing = QStringLiteral("未记载");
  auto orMissing = [&](const QString &value) { return value.isEmpty() ? missing : value; };
  QList<MonitoringFact> facts;
  facts.append({QStringLiteral("要求依据"), orMissing(monitoringValueText(json::find(fields, "basis")))});
  QString scope = monitoringValueText(json::find(fields, "applicableScope"));
  // The written scope wins. Without one the names of the linked objects are listed, and ids that
  // have no name in `objectNames` are passed over.
  if (scope.isEmpty()) {
    QStringList names;
    if (const Json *ids = json::find(fields, "objectIds"); ids && ids->is_array()) {
      for (const Json &id : *ids) {
        const QString name = objectNames.value(id.is_null() ? QString() : json::textOf(id)).trimmed();
        if (!name.isEmpty()) names.append(name);
      }
    }
    scope = names.join(kJoin);
  }
  facts.append({QStringLiteral("适用对象"), orMissing(scope)});
  facts.append({QStringLiteral("生效日期"), monitoringDate(json::find(entry, "validFrom"), missing)});
  const QString period = monitoringValueText(json::find(fields, "period"));
  // Unlike the facts above, which always appear, the period is left out when it is blank.
  if (!period.isEmpty()) facts.append({QStringLiteral("适用期间"), period});
  return facts;
}

QList<MonitoringRequirementCard> monitoringRequirementCards(const Json &entry,
                                                            const QHash<QString, QString> &objectNames) {
  const Json &fields = fieldsOf(entry);
  const QString missing = QStringLiteral("未记载");
  QList<MonitoringRequirementCard> cards;
  for (const Json &requirement : work::enterpriseRows(json::find(fields, "requirements"))) {
    MonitoringRequirementCard card;
    card.id = records::textOrEmpty(json::find(requirement, "id"));
    // The title comes from the first of these that has text: the location, the requirement's own
    // object name, the name found through "objectId", then the placeholder.
    QString title = monitoringValueText(json::find(requirement, "location"));
    if (title.isEmpty()) title = monitoringValueText(json::find(requirement, "objectName"));
    if (title.isEmpty()) title = objectNames.value(records::textOrEmpty(json::find(requirement, "objectId"))).trimmed();
    card.title = title.isEmpty() ? QStringLiteral("检测对象未记载") : title;
    auto fact = [&](const char *key) {
      const QString value = monitoringValueText(json::find(requirement, key));
      return value.isEmpty() ? missing : value;
    };
    card.facts.append({QStringLiteral("检测项目"), fact("metrics")});
    card.facts.append({QStringLiteral("频次"), fact("frequency")});
    card.facts.append({QStringLiteral("执行标准"), fact("standard")});
    const Json *start = json::find(requirement, "periodStart");
    const Json *due = json::find(requirement, "dueAt");
    // One filled side is enough to show the period; the other side then reads "未记载". With both
    // blank the fact is left out.
    if (!records::textOrEmpty(start).trimmed().isEmpty() || !records::textOrEmpty(due).trimmed().isEmpty()) {
      card.facts.append({QStringLiteral("要求期间"),
                         monitoringDate(start, missing) + QStringLiteral(" 至 ") + monitoringDate(due, missing)});
    }
    cards.append(std::move(card));
  }
  return cards;
}

QList<MonitoringFact> monitoringReportFacts(const Json &entry, const QHash<QString, QString> &objectNames) {
  const Json &fields = fieldsOf(entry);
  const QString missing = QStringLiteral("未录入");
  auto orMissing = [&](const QString &value) { return value.isEmpty() ? missing : value; };
  QList<MonitoringFact> facts;
  QString agency;
  // The first key with a non-null value ends the search even when its text is blank; the agency
  // then reads "未录入" and the later keys are not tried.
  for (const char *key : {"testingAgency", "testingOrganization", "laboratory", "agency"}) {
    if (json::find(fields, key) != nullptr && !json::find(fields, key)->is_null()) {
      agency = monitoringValueText(json::find(fields, key));
      break;
    }
  }
  facts.append({QStringLiteral("检测机构"), orMissing(agency)});
  const QString samplingDates = monitoringValueText(json::find(fields, "samplingDates"));
  // The "samplingDates" text is shown as written, since it may name several days; only the single
  // "sampledAt" is formatted as a date.
  facts.append({QStringLiteral("采样日期"),
                samplingDates.isEmpty() ? monitoringDate(json::find(fields, "sampledAt"), missing) : samplingDates});
  facts.append({QStringLiteral("签发日期"), monitoringDate(json::find(fields, "issuedAt"), missing)});
  facts.append({QStringLiteral("检测类别"), orMissing(monitoringValueText(json::find(fields, "medium")))});
  QStringList names;
  // The entry's own object name leads. addUnique() keeps it from appearing again when "objectIds"
  // leads to the same name.
  addUnique(names, text(entry, "objectName"));
  if (const Json *ids = json::find(fields, "objectIds"); ids && ids->is_array()) {
    for (const Json &id : *ids) addUnique(names, objectNames.value(id.is_null() ? QString() : json::textOf(id)).trimmed());
  }
  facts.append({QStringLiteral("检测对象"), names.isEmpty() ? QStringLiteral("名称未录入") : names.join(kJoin)});
  const QString tested = monitoringValueText(json::find(fields, "testedAt"));
  if (!tested.isEmpty()) facts.append({QStringLiteral("检测日期"), tested});
  return facts;
}

std::pair<QString, QString> monitoringReportHeading(const Json &entry) {
  const QString number = monitoringValueText(json::find(fieldsOf(entry), "reportNumber"));
  const QString title = monitoringValueText(json::find(entry, "title"));
  if (number.isEmpty()) return {title, {}};
  // The title becomes the second line only if it says something else: number "A1" with title "A1"
  // gives an empty second text. Without a number the title takes the first place.
  return {number, !title.isEmpty() && title != number ? title : QString()};
}

QList<MonitoringResultRow> monitoringResultRows(const Json &entry, bool *fromResults) {
  const Json &fields = fieldsOf(entry);
  const Json *results = json::find(fields, "results");
  // "testResults" is read only when "results" is absent or null; an empty "results" list does not
  // lead to it.
  if (results == nullptr || results->is_null()) results = json::find(fields, "testResults");
  const QList<Json> resultRows = work::enterpriseRows(results);
  // Tells the caller whether the rows are recorded results or just metric names; the pointer may
  // be null.
  if (fromResults) *fromResults = !resultRows.isEmpty();
  const QString missing = QStringLiteral("未录入");
  QList<MonitoringResultRow> rows;
  // Returns the first non-blank text, so the order of the keys is their precedence and a blank one
  // is skipped.
  auto first = [](const Json &row, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
      const QString value = monitoringValueText(json::find(row, key));
      if (!value.isEmpty()) return value;
    }
    return QString();
  };
  for (const Json &result : resultRows) {
    MonitoringResultRow row;
    QStringList lines;
    addUnique(lines, first(result, {"metric", "name", "item"}));
    const QString object = first(result, {"objectName", "pointName"});
    if (!object.isEmpty()) lines.append(object);
    // Tested before formatting, because monitoringDate() would answer the placeholder for a blank
    // value and put "未录入" among the item's lines.
    if (!monitoringValueText(json::find(result, "sampledAt")).isEmpty()) {
      lines.append(monitoringDate(json::find(result, "sampledAt"), missing));
    }
    const QString location = monitoringValueText(json::find(result, "sourceLocation"));
    if (!location.isEmpty()) lines.append(location);
    row.item = lines.join(QLatin1Char('\n'));
    const QString value = first(result, {"value", "result"});
    const QString unit = monitoringValueText(json::find(result, "unit"));
    // The unit appears only beside a value: "12" with "mg/L" gives "12 mg/L", while a unit alone
    // gives "未录入".
    row.value = value.isEmpty() ? missing : (unit.isEmpty() ? value : value + QLatin1Char(' ') + unit);
    QStringList judgement;
    const QString conclusion = monitoringValueText(json::find(result, "conclusion"));
    if (!conclusion.isEmpty()) judgement.append(conclusion);
    const QString limit = first(result, {"limit", "standardLimit"});
    if (!limit.isEmpty()) judgement.append(limit);
    row.judgement = judgement.isEmpty() ? missing : judgement.join(QLatin1Char('\n'));
    rows.append(std::move(row));
  }
  // Recorded results exclude the fallback below, so metric names are never mixed with them.
  if (!resultRows.isEmpty()) return rows;
  // With no results, each named metric still gets a row, its value and judgement reading "未录入".
  // Items may be maps or plain values; those without a name are dropped.
  if (const Json *metrics = json::find(fields, "metrics"); metrics && metrics->is_array()) {
    for (const Json &metric : *metrics) {
      QString name;
      if (metric.is_object()) {
        name = first(metric, {"name", "metric"});
      } else if (!metric.is_null()) {
        name = json::textOf(metric).trimmed();
      }
      if (!name.isEmpty()) rows.append({name, missing, missing});
    }
  }
  return rows;
}

QString monitoringReportExcerpt(const Json &entry, const QString &sourceText) {
  QStringList parts;
  addUnique(parts, sourceText.trimmed());
  const Json evidence = work::enterpriseMap(json::find(fieldsOf(entry), "sourceEvidence"));
  // The quote follows after a blank line unless it equals the source text. Whole texts are
  // compared, so a quote that is merely contained in the source text is still added.
  addUnique(parts, monitoringValueText(json::find(evidence, "quote")));
  return parts.join(QStringLiteral("\n\n"));
}

QString monitoringSourceLocation(const Json &entry) {
  const Json evidence = work::enterpriseMap(json::find(fieldsOf(entry), "sourceEvidence"));
  const Json *location = json::find(evidence, "location");
  // Leaves an absent or blank location empty before formatting. The formatter is given the JSON
  // value itself, not its text form.
  if (location == nullptr || location->is_null() || monitoringValueText(location).isEmpty()) return {};
  return records::enterpriseEvidenceLocation(*location);
}

QString monitoringPlanQuote(const Json &entry) {
  const Json evidence = work::enterpriseMap(json::find(fieldsOf(entry), "sourceEvidence"));
  return monitoringValueText(json::find(evidence, "quote"));
}

}  // namespace veltro::business
