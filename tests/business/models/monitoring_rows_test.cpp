// The monitoring views' texts without widgets: plans and reports of the workspace (order and year by
// the UTC+8 business date), report date lines and test categories, the plan execution summary, and
// the facts, requirement cards, results and excerpts of the plan and report details.

#include "business/models/enterprise_monitoring_rows.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::business;

namespace {

// Builds a report entry around the given fields. Members of extra are copied in last and at the
// top level, so they can add a member such as occurredAt or replace a default, while fields stays
// a nested object.
Json report(const char *id, Json fields, Json extra = Json::object()) {
  Json entry{{"id", id}, {"kind", "monitoring_report"}, {"title", std::string("报告") + id}, {"fields", std::move(fields)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
  return entry;
}

}  // namespace

class MonitoringRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void reportsByYear() {
    // The entries are deliberately out of date order, and the plan must stay at index 2, because
    // the subtitle check below reads it by position.
    const QList<Json> entries = {
        report("nov", {{"sampledAt", "2024-11-05"}}),
        report("none", Json::object()),
        {{"id", "p1"}, {"kind", "monitoring_plan"}, {"title", "方案"}, {"fields", {{"basis", nullptr}}}},
        report("feb", {{"sampledAt", "2025-02-10"}}),
        // 17:00 UTC on 31 December is 1 January in UTC+8: it belongs to 2025.
        report("eve", {{"sampledAt", "2024-12-31T17:00:00Z"}}),
        report("occ", Json::object(), {{"occurredAt", "2024-03-01T08:00:00+08:00"}}),
    };
    const QList<Json> reports = monitoringReports(entries);
    QStringList order;
    for (const Json &r : reports) order << QString::fromStdString(r["id"].get<std::string>());
    // Newest first, with undated reports at the end. "eve" is 2025-01-01 01:00 in UTC+8 and so
    // ranks above "nov". "occ" has no sampledAt and takes its place from the entry's occurredAt.
    QCOMPARE(order, (QStringList{"feb", "eve", "nov", "occ", "none"}));
    QCOMPARE(monitoringReportSortKey(reports.at(1)), QStringLiteral("2025-01-01T01:00:00"));
    const QList<MonitoringReportRow> rows = monitoringReportRows(reports);
    QStringList shown;
    // Year headings get a "#" so that one list checks both the headings and where they stand among
    // the report rows.
    for (const MonitoringReportRow &row : rows) shown << (row.kind == MonitoringReportRow::Kind::Year ? "#" + row.text : row.key);
    QCOMPARE(shown, (QStringList{"#2025", "monitoring-timeline-feb", "monitoring-timeline-eve", "#2024", "monitoring-timeline-nov",
                                 "monitoring-timeline-occ", "#日期待补充", "monitoring-timeline-none"}));
    QCOMPARE(monitoringPlans(entries).size(), 1);
    QVERIFY(!monitoringPlanSubtitle(entries.at(2)));
    // An empty basis gives an empty subtitle, while the null basis above gives none. The fallback
    // "x" keeps the two apart, since a missing subtitle would come out as "x" here.
    QCOMPARE(monitoringPlanSubtitle(Json{{"fields", {{"basis", ""}}}}).value_or(QStringLiteral("x")), QString());
  }

  void dateLines_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("line");
    // The issue date wins over the sampling dates. 16:30 UTC on 20 March is 00:30 on 21 March in
    // UTC+8, hence the later day.
    QTest::newRow("issued first") << QByteArray(R"({"fields":{"issuedAt":"2025-03-20T16:30:00Z","samplingDates":"2025-03-01"}})")
                                  << "签发 2025-03-21";
    // Dates are picked out of free text with mixed separators. The 14th comes first and twice, yet
    // the range runs from the earliest day to the latest.
    QTest::newRow("sampling range") << QByteArray(R"({"fields":{"samplingDates":"2025-03-14、2025-03-12 和 2025-03-14"}})")
                                    << "采样 2025-03-12 — 2025-03-14";
    QTest::newRow("one sampling day") << QByteArray(R"({"fields":{"sampledAt":"2025-03-12"}})") << "采样 2025-03-12";
    // With neither an issue nor a sampling date the line falls back to occurredAt, shown without a
    // leading word. The time carries no zone and its day is kept.
    QTest::newRow("occurred") << QByteArray(R"({"occurredAt":"2025-01-02T03:00:00","fields":{}})") << "2025-01-02";
    QTest::newRow("nothing") << QByteArray(R"({"fields":{}})") << "日期待补充";
  }
  void dateLines() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, line);
    QCOMPARE(monitoringReportDateLine(json::parse(entry)), line);
  }

  void categoriesAndTitles() {
    const Json entry = report("r", {{"medium", "废水/废气；噪声 废水"}, {"reportNumber", "  JC-1 "}});
    // The slash, the full-width semicolon and the space all separate categories. The second 废水 is
    // dropped and the order of first appearance stays.
    QCOMPARE(monitoringTestCategories(entry), (QStringList{"废水", "废气", "噪声"}));
    // The report number, trimmed, goes before the entry's title. The next check covers the
    // fallback to the title when there is no number.
    QCOMPARE(monitoringTileTitle(entry), QStringLiteral("JC-1"));
    QCOMPARE(monitoringTileTitle(report("s", Json::object())), QStringLiteral("报告s"));
  }

  void summaryRows() {
    const work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(Json{
        {"monitoringStatus",
         Json::array({{{"objectName", "排口A"}, {"metrics", {"COD", "氨氮"}}, {"dueAt", "2025-03-31T16:00:00Z"}, {"state", "completed"}},
                      {{"objectName", "排口B"}, {"state", "not_due"}},
                      {{"objectName", "排口C"}, {"evidenceGaps", {"缺原件", "缺工况"}}, {"state", "missing"}},
                      {{"objectName", "排口D"}, {"state", "late"}}, 5})}});
    const QList<MonitoringSummaryRow> rows = monitoringSummaryRows(workbench);
    // Five items go in and four rows come out, because the bare 5 is no object and is skipped.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).title, QStringLiteral("排口A · COD、氨氮"));
    // 16:00 UTC on 31 March is midnight of 1 April in UTC+8, so the due date moves by a day.
    QCOMPARE(rows.at(0).subtitle, QStringLiteral("期限 2025-04-01 00:00"));
    QCOMPARE(rows.at(0).label, QStringLiteral("已测"));
    QCOMPARE(rows.at(1).label, QStringLiteral("未到期"));
    QCOMPARE(rows.at(2).label, QStringLiteral("待补测"));
    // Rows 2 and 3 share the label 待补测, so the warning flag is what tells the missing one with
    // evidence gaps from the late one without.
    QVERIFY(rows.at(2).warning);
    QCOMPARE(rows.at(2).subtitle, QStringLiteral("期限 时间未记录\n缺原件、缺工况"));
    QCOMPARE(rows.at(3).label, QStringLiteral("待补测"));
    QVERIFY(!rows.at(3).warning);
    QVERIFY(monitoringSummaryRows(work::EnterpriseWorkbench::fromJson(Json::object())).isEmpty());
  }

  void planFacts() {
    // Object "a" is left without a name on purpose. The facts then show the name of "b" alone, and
    // no raw id.
    const QHash<QString, QString> names{{"b", "二号排口"}};
    Json plan{{"id", "p"}, {"title", "方案"}, {"validFrom", "2024-12-31T16:30:00Z"},
              {"fields", {{"basis", "HJ 819"}, {"objectIds", {"a", "b"}},
                          {"requirements", Json::array({{{"id", "r1"}, {"location", {"排口甲", "排口乙"}}, {"metrics", {"COD"}}},
                                                        {{"id", "r2"}, {"objectId", "b"}, {"dueAt", "2025-06-30"}},
                                                        {{"id", "r3"}}, 7})}}}};
    QList<MonitoringFact> facts = monitoringPlanFacts(plan, names);
    QCOMPARE(facts.size(), 3);
    QCOMPARE(facts.at(1).value, QStringLiteral("二号排口"));
    QCOMPARE(facts.at(2).value, QStringLiteral("2025-01-01"));
    // With no names at all neither id can be resolved, and the fact reads 未记载 instead of listing
    // ids.
    facts = monitoringPlanFacts(plan, {});
    QCOMPARE(facts.at(1).value, QStringLiteral("未记载"));
    const QList<MonitoringRequirementCard> cards = monitoringRequirementCards(plan, names);
    // The 7 among the requirements is skipped, while "r3", which has nothing but an id, still gets
    // a card.
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards.at(0).title, QStringLiteral("排口甲、排口乙"));
    QCOMPARE(cards.at(0).facts.size(), 3);  // no period without dates
    // A card's title comes from the location list if there is one, then from the name of objectId,
    // as here, and at last from a fixed text.
    QCOMPARE(cards.at(1).title, QStringLiteral("二号排口"));
    // One date is enough for a period; the side that is absent reads 未记载.
    QCOMPARE(cards.at(1).facts.last().value, QStringLiteral("未记载 至 2025-06-30"));
    QCOMPARE(cards.at(2).title, QStringLiteral("检测对象未记载"));
  }

  void reportFactsAndResults() {
    const QHash<QString, QString> names{{"o1", "废水总排口"}};
    Json entry = report("r", {{"reportNumber", "报告r"}, {"laboratory", "实验室"}, {"objectIds", {"o1", "o2"}},
                              {"metrics", Json::array({"COD", {{"name", "氨氮"}}, ""})},
                              {"sourceEvidence", {{"quote", "原文"}, {"location", "第2页 image12.PNG 表3"}}}},
                         {{"objectName", "废水总排口"}});
    // The helper's title for "r" equals the report number, so the heading's second part is empty
    // instead of repeating it.
    QCOMPARE(monitoringReportHeading(entry), (std::pair<QString, QString>{"报告r", {}}));
    const QList<MonitoringFact> facts = monitoringReportFacts(entry, names);
    QCOMPARE(facts.size(), 5);
    QCOMPARE(facts.at(0).value, QStringLiteral("实验室"));
    QCOMPARE(facts.at(1).value, QStringLiteral("未录入"));
    // "o1" resolves to the same text as objectName and "o2" has no name, so the object appears
    // once.
    QCOMPARE(facts.at(4).value, QStringLiteral("废水总排口"));
    // Starts as true so that the check below proves the call wrote false.
    bool fromResults = true;
    QList<MonitoringResultRow> rows = monitoringResultRows(entry, &fromResults);
    QVERIFY(!fromResults);
    // Without testResults the rows are built from metrics, given as plain strings or as objects
    // with a name. The empty string yields no row.
    QCOMPARE(rows, (QList<MonitoringResultRow>{{"COD", "未录入", "未录入"}, {"氨氮", "未录入", "未录入"}}));
    // The passed text, once trimmed, equals the stored quote, and the excerpt holds it once.
    QCOMPARE(monitoringReportExcerpt(entry, QStringLiteral(" 原文 ")), QStringLiteral("原文"));
    // The image file name is cut out even with an upper-case extension, and a single space is left
    // between the words around it.
    QCOMPARE(monitoringSourceLocation(entry), QStringLiteral("第2页 表3"));

    // Once testResults is present it replaces metrics as the source of the rows. 18:00 UTC on 2
    // January is 02:00 on the 3rd in UTC+8, which is the day the item text shows.
    entry["fields"]["testResults"] = Json::array({{{"item", "pH"}, {"pointName", "1#"}, {"sampledAt", "2025-01-02T18:00:00Z"},
                                                   {"result", 7.2}, {"standardLimit", "6-9"}}});
    rows = monitoringResultRows(entry, &fromResults);
    QVERIFY(fromResults);
    QCOMPARE(rows.at(0).item, QStringLiteral("pH\n1#\n2025-01-03"));
    QCOMPARE(rows.at(0).value, QStringLiteral("7.2"));
    // No judgement is given in the result, so the standard limit stands in its place.
    QCOMPARE(rows.at(0).judgement, QStringLiteral("6-9"));
  }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included below;
// without it the meta-object code would be undefined when linking.
VELTRO_TEST_MAIN(MonitoringRowsTest)
#include "monitoring_rows_test.moc"
