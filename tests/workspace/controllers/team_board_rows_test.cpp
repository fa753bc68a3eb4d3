// The team board's rows: the routine scope, the items of each scope and status in rank order, the
// records with maintenance entries, and the search and paging of a list.
#include "workspace/controllers/team_board_rows.h"
#include "test_main.h"

#include <QTest>

using namespace veltro;
using namespace veltro::workspace;

namespace {

// Gives the task exactly one allowed action, so a test task can be filled either by its owner or
// on behalf of someone, never both.
Json task(const std::string &id, qint64 user, const std::string &state, bool overdue = false, bool behalf = false) {
  Json row{{"id", id}, {"title", "运行记录"}, {"responsibleUserId", user}, {"state", state}, {"overdue", overdue},
           {"expectedCount", 1}, {"allowedActions", Json::array({behalf ? "fill_on_behalf" : "fill"})}};
  return row;
}

// One board seen by user 7, built so that each scope and status picks a different subset. Tasks t4
// and t5 belong to user 8 and can be filled on behalf; c1 sits in three lists, with another title
// among the reviews.
work::EnterpriseWorkbench boardBench() {
  return work::EnterpriseWorkbench::fromJson(Json{
      {"actor", {{"userId", 7}}},
      {"routineTasks", Json::array({task("t1", 7, "pending"), task("t2", 7, "draft"), task("t3", 7, "pending", true),
                                    task("t4", 8, "pending", false, true), task("t5", 8, "cancelled", false, true),
                                    task("t6", 7, "completed")})},
      // t1 again, with newer data; it keeps its place among the routine tasks.
      {"routineOverview", Json::array({{{"id", "t1"}, {"title", "新标题"}, {"responsibleUserId", 7}, {"state", "pending"}}})},
      {"cases", Json::array({{{"id", "c1"}, {"title", "事项"}, {"state", "assigned"}},
                             {{"id", "c2"}, {"title", "待审"}, {"state", "submitted"}},
                             {{"id", "c3"}, {"title", "已关"}, {"state", "closed"}}})},
      {"myTasks", Json::array({{{"id", "c1"}, {"title", "事项"}, {"state", "assigned"}}})},
      {"myReviews", Json::array({{{"id", "c1"}, {"title", "审核副本"}, {"state", "assigned"}}})},
      {"resourceRequests", Json::array({{{"id", "q1"}, {"state", "pending"}, {"allowedActions", Json::array({"confirm_resource_hide"})}},
                                        {{"id", "q2"}, {"state", "rejected"}},
                                        {{"id", "q3"}, {"state", "cancelled"}}})}});
}

// A key is the kind of row plus its id, so comparing key lists checks both the selection and the
// order.
QStringList keysOf(const QList<BoardRow> &rows) {
  QStringList out;
  for (const BoardRow &row : rows) out << row.key;
  return out;
}

// Numbering starts at 0: twelve rows run from "Row 0" to "Row 11", which the search test counts
// on.
QList<BoardRow> numbered(int n) {
  QList<BoardRow> rows;
  for (int i = 0; i < n; ++i) rows.append({BoardRowKind::Case, QStringLiteral("case-%1").arg(i), QStringLiteral("Row %1").arg(i)});
  return rows;
}

}  // namespace

class TeamBoardRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void routineScopeMergesByRealIds() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"routineTasks", Json::array({{{"id", "a"}, {"title", "旧"}}, {{"title", "无编号一"}}, {{"title", "无编号二"}}})},
        {"routineOverview", Json::array({{{"id", "a"}, {"title", "新"}, {"allowedActions", Json::array({"fill_on_behalf"})},
                                          {"responsibleUserId", 3}}})}});
    const EnterpriseRoutineScope scope(bench);
    // The two tasks "a" share a real id and become one, with the overview's newer title at the
    // original place. The two tasks without an id are never merged, which makes three.
    QCOMPARE(scope.allTasks().size(), 3);
    QCOMPARE(scope.allTasks().first().title(), QStringLiteral("新"));
    // Without user ids on both sides the tasks are the user's own.
    QCOMPARE(scope.own().size(), 2);
    // Task "a" is the proxy one: its merged data names user 3 as responsible and allows filling on
    // behalf.
    QCOMPARE(scope.proxy().size(), 1);
  }

  void itemsPerScopeAndStatus_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("keys");
    // Rank goes before kind: the overdue t3, then c2 waiting for review, then the draft t2. After
    // these come the remaining routine tasks, cases and requests, each group in its incoming
    // order.
    QTest::newRow("team open") << "team" << "open"
                               << QStringList{"routine-t3", "case-c2", "routine-t2", "routine-t1", "routine-t4", "case-c1", "request-q1"};
    // A rejected request counts as done. The cancelled t5 and q3 are neither open nor done, so
    // they turn up under "all" alone.
    QTest::newRow("team done") << "team" << "done" << QStringList{"routine-t6", "case-c3", "request-q2"};
    QTest::newRow("team all") << "team" << "all"
                              << QStringList{"routine-t3", "case-c2", "routine-t2", "routine-t1", "routine-t4", "routine-t5",
                                             "routine-t6", "case-c1", "case-c3", "request-q1", "request-q2", "request-q3"};
    // c2 is missing because it is neither among the user's tasks nor among the reviews; being on
    // the team's case list does not make it the user's own.
    QTest::newRow("own open") << "own" << "open" << QStringList{"routine-t3", "routine-t2", "routine-t1", "case-c1", "request-q1"};
    // The proxy scope holds routine tasks alone, with no cases or requests.
    QTest::newRow("proxy open") << "proxy" << "open" << QStringList{"routine-t4"};
    QTest::newRow("proxy all") << "proxy" << "all" << QStringList{"routine-t4", "routine-t5"};
  }
  void itemsPerScopeAndStatus() {
    QFETCH(QString, scope);
    QFETCH(QString, status);
    QFETCH(QStringList, keys);
    QCOMPARE(keysOf(boardItems(boardBench(), scope, status)), keys);
  }

  void ownCaseTakesTheReviewCopy() {
    const QList<BoardRow> rows = boardItems(boardBench(), QStringLiteral("own"), QStringLiteral("open"));
    const auto c1 = std::find_if(rows.begin(), rows.end(), [](const BoardRow &row) { return row.key == u"case-c1"; });
    // The iterator is dereferenced next, and a failed QVERIFY leaves the slot before that can
    // happen.
    QVERIFY(c1 != rows.end());
    QVERIFY(c1->searchText.startsWith(QStringLiteral("审核副本")));
    // Own open rows start t3, t2, t1, so index 2 is t1, and its row must carry the title from the
    // overview.
    QCOMPARE(json::textOf(rows.at(2).row["title"]), QStringLiteral("新标题"));
  }

  void recordsWithMaintenanceEntries() {
    const Json entries = Json::array(
        {{{"id", "m1"}, {"kind", "maintenance"}, {"domain", "operations"}, {"updatedAt", "2024-03-01T00:00:00Z"},
          {"fields", {{"performedByUserId", 7}}}},
         {{"id", "m2"}, {"kind", "maintenance"}, {"domain", "operations"}, {"fields", {{"performedByUserId", 9}}}},
         {{"id", "m3"}, {"kind", "maintenance"}, {"domain", "waste"}, {"fields", {{"performedByUserId", 7}}}}});
    const Json records = Json::array({{{"id", "r1"}, {"actorUserId", 7}, {"occurredAt", "2024-02-01T00:00:00Z"}},
                                      {{"id", "r2"}, {"actorUserId", 9}, {"occurredAt", "2024-04-01T00:00:00Z"}},
                                      {{"id", "r3"}, {"actorUserId", 7}, {"updatedAt", "not a time"}}});
    const work::EnterpriseWorkbench worker = work::EnterpriseWorkbench::fromJson(
        Json{{"actor", {{"userId", 7}}}, {"recentRecords", records}, {"businessEntries", entries}});
    // A worker sees what user 7 did: r2 and m2 belong to user 9 and drop out. Newest comes first,
    // and r3 with its unreadable time goes last. The true or false in a key tells a maintenance
    // entry from a record, so equal ids cannot collide.
    QCOMPARE(keysOf(boardRecords(worker)), QStringList({"record-true-m1", "record-false-r1", "record-false-r3"}));
    const work::EnterpriseWorkbench manager = work::EnterpriseWorkbench::fromJson(Json{
        {"actor", {{"userId", 7}}}, {"capabilities", {{"canViewTeamWork", true}}}, {"recentRecords", records}, {"businessEntries", entries}});
    // The right to view team work lifts the limit on persons but not the one on domain, so m3 of
    // waste stays out. The two rows without a usable time end the list, record before entry.
    QCOMPARE(keysOf(boardRecords(manager)),
             QStringList({"record-false-r2", "record-true-m1", "record-false-r1", "record-false-r3", "record-true-m2"}));
  }

  void periodsOfOperations() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"periodSummaries", Json::array({{{"id", "p1"}, {"domain", "operations"}, {"outletName", "DW001"}, {"period", "2024-05"}},
                                         {{"id", "p2"}, {"domain", "waste"}}})}});
    const QList<BoardRow> rows = boardPeriods(bench);
    QCOMPARE(keysOf(rows), QStringList{"period-p1"});
    // Outlet name and period sit side by side in the search text, so a query can span both.
    QVERIFY(rows.first().searchText.contains(QStringLiteral("DW001 2024-05")));
  }

  void pages_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("onPage");
    QTest::newRow("none") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("ten: one page") << 10 << 0 << 0 << 0 << 10;
    // Pages count from 0. Eleven rows at ten a page make 1 the last page, holding a single row; an
    // asked page of 5 is pulled back to 1, and -1 is raised to 0.
    QTest::newRow("eleven: second page of one") << 11 << 1 << 1 << 1 << 1;
    QTest::newRow("beyond the last page") << 11 << 5 << 1 << 1 << 1;
    QTest::newRow("before the first") << 11 << -1 << 0 << 1 << 10;
  }
  void pages() {
    QFETCH(int, rows);
    QFETCH(int, asked);
    QFETCH(int, shown);
    QFETCH(int, last);
    QFETCH(int, onPage);
    const BoardPage page = boardPage(numbered(rows), QString(), asked, 10);
    QCOMPARE(page.total, rows);
    QCOMPARE(page.page, shown);
    QCOMPARE(page.lastPage, last);
    QCOMPARE(page.rows.size(), onPage);
  }

  void searchIgnoresCaseAndBlanks() {
    // The query is trimmed before matching. With its trailing blank kept, "row 1 " would match
    // none of the rows.
    const BoardPage page = boardPage(numbered(12), QStringLiteral("  row 1 "), 0, 10);
    QCOMPARE(page.total, 3);  // Row 1, Row 10, Row 11
    QCOMPARE(boardPageSize(899), 10);
    // The larger page starts at exactly 900; 899 still gets the smaller one.
    QCOMPARE(boardPageSize(900), 20);
  }
};

// As the test class lives in this .cpp file, its moc output must be included after it.
VELTRO_TEST_MAIN(TeamBoardRowsTest)
#include "team_board_rows_test.moc"
