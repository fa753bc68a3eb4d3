#pragma once
// What the monitoring views show, worked out from business entries without any widget: the plans
// and the reports of the monitoring workspace (reports newest first, grouped by year), their tile
// texts, the rows of the plan execution summary, and the facts of the plan and report details.
//
// Reports are ordered and grouped by their business date: a zoned "sampledAt" or "occurredAt" counts
// by its UTC+8 date (2024-12-31T17:00:00Z belongs to 2025), a value without a zone as written.
//
// Pure functions over string-keyed maps; a "fields" or "sourceEvidence" value of the wrong kind
// fails with work::EnterpriseFormatError, as the workbench readers do.

#include "foundation/json/json.h"
#include "work/models/enterprise_workbench.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::business {

// A value as the details show it: a list joined with "、", anything else its trimmed text, missing
// as the empty text.
[[nodiscard]] QString monitoringValueText(const Json *value);
// The date part of a business date (UTC+8 for zoned values); `missing` for an empty value.
[[nodiscard]] QString monitoringDate(const Json *value, const QString &missing);

// ---- the workspace ----

[[nodiscard]] QList<Json> monitoringPlans(const QList<Json> &entries);
// The report's order key: "fields"."sampledAt", else "occurredAt", as its UTC+8 wall time
// ("yyyy-MM-ddTHH:mm:ss") when it carries a zone, else as written; empty when missing.
[[nodiscard]] QString monitoringReportSortKey(const Json &entry);
// Reports, newest first by their order key (empty keys last, ties in the given order).
[[nodiscard]] QList<Json> monitoringReports(const QList<Json> &entries);
// The heading a report stands under: the order key's first four characters, else "日期待补充".
[[nodiscard]] QString monitoringReportYear(const QString &sortKey);
// "签发 <date>", else "采样 <first>[ — <last>]", else the date of "occurredAt", else "日期待补充".
[[nodiscard]] QString monitoringReportDateLine(const Json &entry);
// "medium" cut at runs of 、，,;/； and white space, repeats dropped.
[[nodiscard]] QStringList monitoringTestCategories(const Json &entry);
// A report's trimmed "reportNumber", else the entry's "title".
[[nodiscard]] QString monitoringTileTitle(const Json &entry);
// A plan's "basis" as text; none when missing or null.
[[nodiscard]] std::optional<QString> monitoringPlanSubtitle(const Json &entry);

// One row of the workspace's report list: a year heading or a report tile.
struct MonitoringReportRow {
  enum class Kind { Year, Report };
  Kind kind = Kind::Report;
  QString key;       // "year-<year>" or "monitoring-timeline-<id>"
  QString text;      // the year, or the tile's title
  QString dateLine;  // reports only
  QStringList categories;
  int entryIndex = -1;  // into the reports list
  friend bool operator==(const MonitoringReportRow &, const MonitoringReportRow &) = default;
};
// The report list with its year headings (a heading before the first report and wherever the year
// changes).
[[nodiscard]] QList<MonitoringReportRow> monitoringReportRows(const QList<Json> &reports);

// The reports of `entries` as monitoringReports orders them, moved out of the list, with the sort
// key of each: the workspace works each key out once and copies no entry.
struct MonitoringSortedReports {
  QList<Json> reports;
  QStringList sortKeys;
};
[[nodiscard]] MonitoringSortedReports monitoringSortedReports(QList<Json> entries);
[[nodiscard]] QList<MonitoringReportRow> monitoringReportRows(const QList<Json> &reports, const QStringList &sortKeys);

// ---- the plan execution summary ("方案执行情况") ----

struct MonitoringSummaryRow {
  QString key;
  QString title;     // object name · metrics
  QString subtitle;  // "期限 <date>" and, on a second line, the evidence gaps
  QString label;     // "已测", "未到期" or "待补测"
  bool warning = false;
  friend bool operator==(const MonitoringSummaryRow &, const MonitoringSummaryRow &) = default;
};
[[nodiscard]] QList<MonitoringSummaryRow> monitoringSummaryRows(const work::EnterpriseWorkbench &workbench);

// ---- the details ----

struct MonitoringFact {
  QString label;
  QString value;
};

// The plan's facts ("要求依据", "适用对象", "生效日期" and, when given, "适用期间").
[[nodiscard]] QList<MonitoringFact> monitoringPlanFacts(const Json &entry, const QHash<QString, QString> &objectNames);
struct MonitoringRequirementCard {
  QString id;
  QString title;
  QList<MonitoringFact> facts;
};
[[nodiscard]] QList<MonitoringRequirementCard> monitoringRequirementCards(const Json &entry,
                                                                          const QHash<QString, QString> &objectNames);
// The report's facts in order ("检测日期" only when given).
[[nodiscard]] QList<MonitoringFact> monitoringReportFacts(const Json &entry, const QHash<QString, QString> &objectNames);
// The heading of a report ("reportNumber", else the title) and, when both differ, the title below.
[[nodiscard]] std::pair<QString, QString> monitoringReportHeading(const Json &entry);
struct MonitoringResultRow {
  QString item;       // lines: metric, object, sampling date, source location
  QString value;      // value and unit, or "未录入"
  QString judgement;  // conclusion and limit, or "未录入"
  friend bool operator==(const MonitoringResultRow &, const MonitoringResultRow &) = default;
};
// The rows of the results table: the result rows, else one per metric name. `fromResults` tells
// which (the note about missing values shows when false).
[[nodiscard]] QList<MonitoringResultRow> monitoringResultRows(const Json &entry, bool *fromResults = nullptr);
// The report's source excerpt: the trimmed `sourceText` and the evidence's quote, repeats dropped,
// joined with an empty line.
[[nodiscard]] QString monitoringReportExcerpt(const Json &entry, const QString &sourceText);
// The evidence's "location" without image file names; empty when none.
[[nodiscard]] QString monitoringSourceLocation(const Json &entry);
[[nodiscard]] QString monitoringPlanQuote(const Json &entry);

}  // namespace veltro::business
