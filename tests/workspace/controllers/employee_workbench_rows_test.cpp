// The employee workbench's pure builders: the worker device grouping and pages, the to-do list's
// filters and search, the records list order and maintenance rows, and the daily report document.
#include "workspace/controllers/employee_workbench_rows.h"
#include "test_main.h"
#include "workspace/enterprise_today_report_html.h"

#include <QTest>

using namespace veltro;
using namespace veltro::workspace;

namespace {

// Each row names its object twice, as objectType/objectId and as type/id, so one helper serves
// both the today assets and the hand-built WorkerDevice rows.
Json device(const std::string &id, const std::string &name) {
  return Json{{"objectType", "equipment"}, {"objectId", id}, {"type", "equipment"}, {"id", id}, {"name", name}};
}

work::EnterpriseWorkbench todoBench(bool withRoutine = true) {
  Json data{{"actor", {{"userId", 7}}},
            {"assets", Json::array({{{"id", "e1"}, {"type", "equipment"}, {"name", "1号风机"}}})},
            {"myTasks", Json::array({{{"id", "c1"}, {"title", "清理排口"}, {"state", "assigned"}},
                                     {{"id", "c2"}, {"title", "已关"}, {"state", "closed"}}})},
            {"myReviews", Json::array({{{"id", "c1"}, {"title", "清理排口"}, {"state", "assigned"}},
                                       {{"id", "c3"}, {"title", "审核台账"}, {"state", "submitted"}}})},
            {"reported", Json::array({{{"id", "c4"}, {"title", "上报"}, {"state", "closed"}}})},
            {"maintenanceReminders", Json::array({{{"title", "更换滤袋"}, {"basis", "每季度"}, {"state", "due"}}})},
            {"recentRecords", Json::array({{{"id", "r1"}, {"actorUserId", 7}, {"title", "自填记录"}}})},
            {"resourceRequests", Json::array({{{"id", "q1"}, {"title", "隐藏资料"}, {"state", "pending"},
                                               {"reporterUserId", 9}, {"allowedActions", Json::array({"confirm_resource_hide"})}},
                                              {{"id", "q2"}, {"title", "我的申请"}, {"state", "rejected"}, {"reporterUserId", 7}}})}};
  if (withRoutine) {
    // Only t1 is expected in the lists. t2 is also user 7's but hangs on equipment e1, which is
    // among the assets, and t3 belongs to user 8.
    data["routineTasks"] = Json::array({{{"id", "t1"}, {"title", "巡检"}, {"responsibleUserId", 7}, {"objectType", "unit"}, {"objectId", "u1"}},
                                        {{"id", "t2"}, {"title", "设备任务"}, {"responsibleUserId", 7}, {"objectType", "equipment"}, {"objectId", "e1"}},
                                        {{"id", "t3"}, {"title", "别人的"}, {"responsibleUserId", 8}, {"objectType", "unit"}, {"objectId", "u2"}}});
  }
  return work::EnterpriseWorkbench::fromJson(data);
}

// Keeps the list's order, so comparing the result checks the sorting as well as which items are in
// it.
QStringList keys(const TodoList &list) {
  QStringList out;
  for (const TodoItem &item : list.items) out << item.key;
  return out;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without the suffix then runs once per row, reading the columns with QFETCH
// by the names given in addColumn. The class lives in a .cpp, so the .moc include at the end has
// to stay below it.
class EmployeeWorkbenchRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void groupingPlacesDevicesDutiesAndReferences() {
    // e1 is listed twice and the last entry is a bare number. Two devices must come out: the
    // number is passed over and the repeated id adds no second device.
    const Json today{{"assets", Json::array({device("e1", "风机"), device("e2", "水泵"), device("e1", "风机二"), 5})}};
    // The numbers in the expected lists below are positions in this list, so inserting or moving a
    // duty shifts them.
    const QList<Json> duties = {
        {{"business", "operations"}, {"objectType", "equipment"}, {"objectId", "e1"}},
        {{"business", "operations"}, {"objectType", "equipment"}, {"objectId", "e9"}},  // not listed today: nowhere
        {{"business", "waste"}, {"objectType", "storage"}, {"objectId", "s1"}},
        {{"business", "monitoring"}, {"objectType", "plan"}, {"objectId", "m1"}},
        {{"business", "waste"}, {"objectType", "storage"}, {"objectId", "s2"}},
        {{"objectType", "file"}, {"objectId", "12"}},
        {{"objectType", "file"}, {"objectId", "12"}},
        {{"objectType", "file"}, {"objectId", "0"}}};
    const WorkerDeviceGroups groups = groupWorkerDevices(today, duties);
    QCOMPARE(groups.devices.size(), 2);
    // The later e1 row supplies the name, while e1 keeps its first place ahead of e2.
    QCOMPARE(json::textOf(groups.devices.at(0).device["name"]), QStringLiteral("风机二"));
    QCOMPARE(groups.devices.at(0).duties, QList<int>({0}));
    QVERIFY(groups.devices.at(1).duties.isEmpty());
    QCOMPARE(groups.duties.size(), 3);
    QCOMPARE(groups.duties.at(0).business, QStringLiteral("waste"));
    // Positions 2 and 4 are both waste duties and share one group although the monitoring duty
    // stands between them. Waste comes first in the groups.
    QCOMPARE(groups.duties.at(0).duties, QList<int>({2, 4}));
    // File 12 is given at positions 5 and 6 and only the first is kept. The file with id 0 yields
    // no reference.
    QCOMPARE(groups.references, QList<int>({5}));
  }

  // The rows fit six devices to a page, rounded up: 7 needs a second page and 13 = 6 + 6 + 1 a
  // third. No devices still count as one page, so a pager never has zero pages to show.
  void devicePages_data() {
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("six") << 6 << 1;
    QTest::newRow("seven") << 7 << 2;
    QTest::newRow("thirteen") << 13 << 3;
  }

  void devicePages() {
    QFETCH(int, devices);
    QFETCH(int, pages);
    QCOMPARE(devicePageCount(devices), pages);
  }

  void deviceSearchMatchesNamesCaseBlind() {
    QList<WorkerDevice> devices;
    devices << WorkerDevice{QStringLiteral("equipment:e1"), device("e1", "Fan A"), {}};
    devices << WorkerDevice{QStringLiteral("equipment:e2"), device("e2", "水泵"), {}};
    // The blanks around the query are trimmed and the case is ignored, so "  fan " finds "Fan A".
    // An empty query filters nothing and returns both devices.
    QCOMPARE(matchingDevices(devices, QStringLiteral("  fan "), {}).size(), 1);
    QCOMPARE(matchingDevices(devices, QString(), {}).size(), 2);
    QCOMPARE(matchingDevices(devices, QStringLiteral("无此设备"), {}).size(), 0);
  }

  // The test body sets the current time to 08:00:00Z. An observation of 07:59:00Z is then 60
  // seconds old, within the 120 seconds of observationMaxAgeSec, and one of 07:00:00Z is 3600
  // seconds old and expired.
  void deviceCurrentState_data() {
    QTest::addColumn<QString>("fact");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("warning");
    // The shared fields come without braces, so that each row can put its own score, status and
    // times behind them and close the object.
    const QString base = R"("objectType":"equipment","objectId":"e1","mappingStatus":"mapped","source":"ai_facility","facilityId":3,"facilityPublicId":"f3","observationMaxAgeSec":120,"scoreValid":true,"scoreStatus":"valid")";
    QTest::newRow("running 100") << "{" + base + R"(,"totalScore":100,"operatingStatus":"running","observedAt":"2024-06-01T07:59:00Z","computedAt":"2024-06-01T07:59:10Z"})"
                                 << QStringLiteral("当前采集 · 正常") << false;
    // Only a full score of 100 reads as normal here: one point less already turns on the warning.
    QTest::newRow("running 99") << "{" + base + R"(,"totalScore":99,"operatingStatus":"running","observedAt":"2024-06-01T07:59:00Z","computedAt":"2024-06-01T07:59:10Z"})"
                                << QStringLiteral("当前采集 · 需关注") << true;
    // The stopped status decides before the score does. With 80 points the row still shows no
    // warning.
    QTest::newRow("stopped") << "{" + base + R"(,"totalScore":80,"operatingStatus":"stopped","observedAt":"2024-06-01T07:59:00Z","computedAt":"2024-06-01T07:59:10Z"})"
                             << QStringLiteral("当前采集 · 已停机") << false;
    QTest::newRow("stale") << "{" + base + R"(,"totalScore":100,"operatingStatus":"running","observedAt":"2024-06-01T07:00:00Z","computedAt":"2024-06-01T07:00:10Z"})"
                           << QStringLiteral("采样已过期") << true;
    // The quotes in the search text matter: they limit the replacement to the value of scoreStatus
    // and leave the scoreValid key alone. The observation is still only 60 seconds old, so the
    // expired text cannot come from its age.
    QTest::newRow("computed in the future") << "{" + QString(base).replace(QStringLiteral("\"valid\""), QStringLiteral("\"stale\"")) + R"(,"totalScore":100,"operatingStatus":"running","observedAt":"2024-06-01T07:59:00Z","computedAt":"2024-06-01T09:00:00Z"})"
                                            << QStringLiteral("采样已过期") << true;
    QTest::newRow("manual unmapped") << R"({"objectType":"equipment","objectId":"e1","sourceMode":"manual","mappingStatus":"unmapped"})"
                                     << QStringLiteral("人工记录") << false;
    // "two" is no JSON but a marker that the test body turns into two rows for the same equipment.
    QTest::newRow("two rows, one key") << "two" << QStringLiteral("暂无实时数据") << false;
  }

  void deviceCurrentState() {
    QFETCH(QString, fact);
    QFETCH(QString, status);
    QFETCH(bool, warning);
    const Json one{{"objectType", "equipment"}, {"objectId", "e1"}};
    // Two facts with one key are ambiguous, and the expected answer is the no-data text, not the
    // first or the last of them.
    const QList<Json> facts = fact == u"two" ? QList<Json>{one, one} : QList<Json>{json::parse(fact)};
    const QDateTime now(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);
    // The workspace:: qualifier is needed, since inside the class the plain name finds this test
    // slot and hides the free function.
    const DeviceCurrentState state = workspace::deviceCurrentState(facts, Json::object(), QStringLiteral("equipment:e1"), true, false, now);
    QCOMPARE(state.status, status);
    QCOMPARE(state.warning, warning);
    // With the first flag off the loading text is expected for every row, whatever the facts say.
    QCOMPARE(workspace::deviceCurrentState(facts, Json::object(), QStringLiteral("equipment:e1"), false, false, now).status,
             QStringLiteral("设备状态加载中…"));
    // With the second flag on the kind is Nothing for every row, even for those with a fresh
    // score.
    QCOMPARE(int(workspace::deviceCurrentState(facts, Json::object(), QStringLiteral("equipment:e1"), true, true, now).kind),
             int(DeviceCurrentState::Kind::Nothing));
  }

  // Dates are shown in UTC+8. A due time of 16:30Z on 1 March is 00:30 on 2 March there, so the
  // overdue row shows the second.
  void deviceDeadlines_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("expected");  // "-" for none
    QTest::newRow("overdue") << R"({"item_name":"滤袋","due_at":"2024-03-01T16:30:00Z","status":"overdue","overdue_seconds":5})"
                             << QStringLiteral("2024-03-02 · 已超期");
    // An overdue status without overdue_seconds gives no text at all, not a text without the
    // number.
    QTest::newRow("overdue without seconds") << R"({"item_name":"滤袋","due_at":"2024-03-01T16:30:00Z","status":"overdue"})" << "-";
    // Zero days left is still ahead of the deadline and reads as less than one day, not as "0
    // days".
    QTest::newRow("due today") << R"({"item_name":"滤袋","due_at":"2024-03-01T02:00:00Z","status":"due_soon","days_left":0})"
                               << QStringLiteral("2024-03-01 · 不足1天");
    QTest::newRow("three days") << R"({"item_name":"滤袋","due_at":"2024-03-01T02:00:00Z","status":"due_soon","days_left":3})"
                                << QStringLiteral("2024-03-01 · 还有3天");
    // A fractional day count is refused, neither rounded nor cut to 1.
    QTest::newRow("fractional days") << R"({"item_name":"滤袋","due_at":"2024-03-01T02:00:00Z","status":"due_soon","days_left":1.5})" << "-";
    // A name of blanks only counts as no name, and an item without a name has no deadline text.
    QTest::newRow("blank name") << R"({"item_name":" ","due_at":"2024-03-01T02:00:00Z","status":"due_soon","days_left":3})" << "-";
    QTest::newRow("bad time") << R"({"item_name":"滤袋","due_at":"soon","status":"due_soon","days_left":3})" << "-";
    QTest::newRow("other status") << R"({"item_name":"滤袋","due_at":"2024-03-01T02:00:00Z","status":"ok"})" << "-";
  }

  void deviceDeadlines() {
    QFETCH(QString, item);
    QFETCH(QString, expected);
    // An empty result becomes "-", which no real deadline text equals, so one string column covers
    // both outcomes.
    QCOMPARE(deviceDeadline(json::parse(item)).value_or(QStringLiteral("-")), expected);
  }

  void maintenanceDueTexts_data() {
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("expected");
    // The current time in the test is 01:00Z on 1 June, 47 hours after this due time. Two days are
    // expected all the same, because calendar dates are subtracted (30 May to 1 June) and not full
    // 24-hour spans.
    QTest::newRow("overdue") << "2024-05-30T02:00:00Z" << QStringLiteral("2024-05-30 · 已超期2天");
    // 15:00Z is 23:00 in UTC+8, so the due date is still 1 June and equals today.
    QTest::newRow("today in UTC+8") << "2024-06-01T15:00:00Z" << QStringLiteral("2024-06-01 · 今天到期");
    // A plain date without a time is accepted too: 4 June less 1 June gives three days.
    QTest::newRow("later") << "2024-06-04" << QStringLiteral("2024-06-04 · 还有3天");
    QTest::newRow("unreadable") << "soon" << QStringLiteral("日期待确认");
  }

  void maintenanceDueTexts() {
    QFETCH(QString, due);
    QFETCH(QString, expected);
    // 2024-06-01T15:30Z is already 23:30 in UTC+8; New York is still on 2024-06-01 too.
    const Json value = json::str(due);
    QCOMPARE(maintenanceDue(&value, QDateTime(QDate(2024, 6, 1), QTime(1, 0), Qt::UTC)), expected);
  }

  void maintenanceEntryMatchesIdDomainKindAndObject() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"businessEntries", Json::array({{{"id", "m1"}, {"domain", "operations"}, {"kind", "maintenance"}, {"objectId", 5}},
                                         {{"id", "m2"}, {"domain", "waste"}, {"kind", "maintenance"}, {"objectId", "5"}}})}});
    // The entry stores objectId as the number 5 and the query asks with the text "5". They must
    // match, so ids are compared by their text and not by their JSON type.
    QVERIFY(maintenanceEntry(bench, Json{{"entryId", "m1"}, {"objectId", "5"}}));
    // m2 agrees in id, kind and object. Its waste domain alone makes it fail.
    QVERIFY(!maintenanceEntry(bench, Json{{"entryId", "m2"}, {"objectId", "5"}}));
    QVERIFY(!maintenanceEntry(bench, Json{{"entryId", "m1"}, {"objectId", "6"}}));
  }

  // The filter numbers are the positions of the filters, named by the rows. The order of the
  // expected keys counts as well.
  void todoFilters_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("expected");
    // c1 comes from two source lists but appears once. The closed c2, the reminder and the items
    // under the last filter stay out of this list.
    QTest::newRow("全部") << 0 << QStringList{"task:t1", "request:q1", "case:c1", "case:c3"};
    QTest::newRow("例行") << 1 << QStringList{"task:t1"};
    // The reminder row has no id, so its key is built from its position, here 0.
    QTest::newRow("提醒") << 2 << QStringList{"reminder:0"};
    QTest::newRow("待办") << 3 << QStringList{"case:c1"};
    // q1 is here because it is pending and offers confirm_resource_hide to the actor, although
    // user 9 filed it.
    QTest::newRow("待审") << 4 << QStringList{"request:q1", "case:c1", "case:c3"};
    // These are the actor's own items: r1 by actorUserId, q2 by reporterUserId, and c4 from the
    // reported list. c4 is shown although it is closed, unlike c2 under the filter before.
    QTest::newRow("已上报") << 5 << QStringList{"record:r1", "request:q2", "case:c4"};
  }

  void todoFilters() {
    QFETCH(int, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(keys(todoList(todoBench(), filter, {}, {})), expected);
  }

  void todoSearchAndCompletedTasks() {
    QCOMPARE(keys(todoList(todoBench(), 0, QStringLiteral("排口"), {})), QStringList{"case:c1"});
    // The last argument holds the ids of tasks already completed. t1 is the only routine item, so
    // the list ends up empty.
    QCOMPARE(keys(todoList(todoBench(), 1, {}, {QStringLiteral("t1")})), QStringList());
    QCOMPARE(todoEmptyText(2, {}), QStringLiteral("当前没有提醒"));
    // A search text changes the empty message: "nothing matches" instead of "there are none".
    QCOMPARE(todoEmptyText(2, QStringLiteral("x")), QStringLiteral("没有匹配的事项"));
    // A workbench without routineTasks is told apart from one whose task list is empty, so the
    // view can say that the tasks are not available.
    const TodoList missing = todoList(todoBench(false), 1, {}, {});
    QVERIFY(missing.routineUnavailable);
    QVERIFY(missing.items.isEmpty());
  }

  // The current time is 08:00Z on 1 June, so the first two rows are exactly 24 hours late and
  // differ only in their state. That isolates the closed state as what switches the mark off.
  void caseOverdueOnlyWhileOpen_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("due");
    QTest::addColumn<bool>("overdue");
    QTest::newRow("open, due yesterday") << "assigned" << "2024-05-31T08:00:00Z" << true;
    QTest::newRow("closed") << "closed" << "2024-05-31T08:00:00Z" << false;
    QTest::newRow("due tomorrow") << "assigned" << "2024-06-02T08:00:00Z" << false;
    QTest::newRow("no due") << "assigned" << "" << false;
  }

  void caseOverdueOnlyWhileOpen() {
    QFETCH(QString, state);
    QFETCH(QString, due);
    QFETCH(bool, overdue);
    Json row{{"state", state.toStdString()}};
    // An empty due text leaves the key out, so the last row tests a case without dueAt and not one
    // with an empty string.
    if (!due.isEmpty()) row["dueAt"] = due.toStdString();
    QCOMPARE(caseOverdue(row, QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC)), overdue);
  }

  void recordsListOrdersAndFiltersMaintenance() {
    // The times are spread over different fields: r1 and m1 have occurredAt, r3 has only
    // updatedAt, and r2 and m2 have none.
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"actor", {{"userId", 7}}},
        {"recentRecords", Json::array({{{"id", "r1"}, {"occurredAt", "2024-05-01T08:00:00Z"}},
                                       {{"id", "r2"}},
                                       {{"id", "r3"}, {"updatedAt", "2024-05-03T08:00:00Z"}}})},
        {"businessEntries", Json::array({{{"id", "m1"}, {"kind", "maintenance"}, {"domain", "operations"},
                                          {"occurredAt", "2024-05-02T08:00:00Z"}, {"fields", {{"performedByUserId", 7}}}},
                                         {{"id", "m2"}, {"kind", "maintenance"}, {"domain", "operations"},
                                          {"fields", {{"performedByUserId", 8}}}}})}});
    QStringList personal;
    for (const RecordsItem &item : recordsListItems(bench, false)) personal << json::textOf(item.row["id"]);
    // Newest first, with updatedAt standing in where occurredAt is missing: r3 on 3 May, m1 on 2
    // May, r1 on 1 May, then r2, which has no time. m2 is left out because user 8 performed it and
    // the actor is user 7.
    QCOMPARE(personal, QStringList({"r3", "m1", "r1", "r2"}));
    QStringList team;
    for (const RecordsItem &item : recordsListItems(bench, true)) team << json::textOf(item.row["id"]);
    // The team list adds m2. Neither r2 nor m2 has a time, and the record comes before the
    // maintenance entry.
    QCOMPARE(team, QStringList({"r3", "m1", "r1", "r2", "m2"}));
  }

  void maintenanceSubtitles_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");
    // A missing performer drops its whole part, separator included. 16:30Z falls on the next day
    // in UTC+8, hence 2 March.
    QTest::newRow("follow-up, no performer")
        << R"({"occurredAt":"2024-03-01T16:30:00Z","fields":{"result":"needs_follow_up"}})"
        << QStringLiteral("维护保养 · 2024-03-02 · 需要跟进");
    QTest::newRow("performer and completed")
        << R"({"occurredAt":"2024-03-01T02:00:00Z","fields":{"performedByName":"吴楠","result":"completed"}})"
        << QStringLiteral("维护保养 · 2024-03-01 · 吴楠 · 已完成");
    // A missing time gets its own words, whereas a missing performer or result is just left out.
    QTest::newRow("no time") << R"({"fields":{}})" << QStringLiteral("维护保养 · 时间未记录");
  }

  void maintenanceSubtitles() {
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QCOMPARE(maintenanceSubtitle(json::parse(entry)), expected);
  }

  void readPatchMatchesIdAndRevision() {
    // Both rows have revision 2, so only the id tells them apart. The first stores it as a number
    // and the patch sends it as text.
    const QList<Json> rows = {{{"id", 5}, {"revision", 2}, {"unread", true}}, {{"id", "6"}, {"revision", 2}, {"unread", true}}};
    const QList<Json> out = readPatchedRows(rows, Json{{"id", "5"}, {"requestedRevision", 2}, {"unread", false}});
    QCOMPARE(out.at(0)["unread"], Json(false));
    // The patch brings no readRevision, and the matched row then holds null for it.
    QVERIFY(out.at(0)["readRevision"].is_null());
    QCOMPARE(out.at(1)["unread"], Json(true));
  }

  void todayReader() {
    // A null answer is taken as an empty day and becomes an object. The two below throw instead,
    // so a mistyped answer cannot pass for a day without tasks.
    QVERIFY(employeeTodayDocument(Json()).is_object());
    QVERIFY_THROWS_EXCEPTION(std::exception, employeeTodayDocument(Json("text")));
    QVERIFY_THROWS_EXCEPTION(std::exception, employeeTodayDocument(Json{{"tasks", 3}}));
  }

  // --- The daily report document.

  void emptyReportIsComplete() {
    // Each value is missing here, so the dash is expected wherever one would stand, and the page
    // must still be whole.
    const QString html = enterpriseTodayReportHtml(Json::object());
    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\">")));
    QVERIFY(html.contains(QStringLiteral("<title>工作日报</title>")));
    QVERIFY(html.contains(QStringLiteral("<p>企业：—</p>")));
    QVERIFY(html.contains(QStringLiteral("<p>员工：—　日期：—</p>")));
    QVERIFY(html.contains(QStringLiteral("<tr><td>—</td><td>—</td><td>—</td><td>—</td></tr>")));
    // Three tables have no rows, and each fills the gap with one cell across its three columns.
    QCOMPARE(html.count(QStringLiteral("<td colspan=\"3\">本日无对应记录</td>")), 3);
    QVERIFY(html.contains(QStringLiteral("自动记录 — 份　人工记录 — 份")));
    QVERIFY(html.contains(QStringLiteral("<p>生成时间：—（—）</p>")));
  }

  void reportValues_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("contains");
    // A submitted task is not finished until it is accepted as such, so the report counts it as
    // not completed.
    QTest::newRow("submitted is 未完成") << R"({"tasks":[{"title":"巡检","objectName":"风机","state":"submitted"}]})"
                                        << QStringLiteral("<td>巡检</td><td>风机</td><td>未完成</td>");
    QTest::newRow("draft") << R"({"tasks":[{"title":"t","state":"draft"}]})" << QStringLiteral("<td>—</td><td>草稿</td>");
    // The slash is escaped along with the angle brackets.
    QTest::newRow("escaping") << R"({"actor":{"name":"<王/李>"}})" << QStringLiteral("员工：&lt;王&#47;李&gt;");
    // A time with a zone is moved to UTC+8, so 02:30Z becomes 10:30:00. The next row has no zone
    // and is shown as written, without a shift and without added seconds.
    QTest::newRow("zoned due") << R"({"maintenance":[{"title":"a","dueAt":"2026-05-01T02:30:00Z"}]})"
                               << QStringLiteral("<td>2026-05-01 10:30:00</td>");
    QTest::newRow("wall due") << R"({"maintenance":[{"title":"a","dueAt":"2026-05-01T10:30"}]})"
                              << QStringLiteral("<td>2026-05-01 10:30</td>");
    // Zero is a real count and must not fall into the dash used for a missing one.
    QTest::newRow("zero count") << R"({"summary":{"total":0}})" << QStringLiteral("<td>0</td>");
    // An empty text stays empty, while a missing name shows the dash, as the empty report above
    // expects.
    QTest::newRow("empty text stays empty") << R"({"enterpriseName":""})" << QStringLiteral("<p>企业：</p>");
  }

  void reportValues() {
    QFETCH(QString, document);
    QFETCH(QString, contains);
    const QString html = enterpriseTodayReportHtml(json::parse(document));
    // On a failure the whole page is printed, since the missing fragment alone would not show what
    // was produced instead.
    QVERIFY2(html.contains(contains), qPrintable(html));
  }

  void recordingRecordsAreLeftOutButCountsShown() {
    // The first record has a generationKey and is still running, so it gets no row. The counts are
    // taken from recordCounts and not from the rows: they say 2 and 1 although one row is left.
    const QString html = enterpriseTodayReportHtml(json::parse(
        R"({"recordCounts":{"automatic":2,"manual":1},"records":[{"title":"进行中","generationKey":"g","recordLifecycle":"running"},{"title":"正式"}]})"));
    QVERIFY(!html.contains(QStringLiteral("进行中")));
    QVERIFY(html.contains(QStringLiteral("<td>正式</td>")));
    QVERIFY(html.contains(QStringLiteral("自动记录 2 份　人工记录 1 份")));
  }
};

VELTRO_TEST_MAIN(EmployeeWorkbenchRowsTest)
#include "employee_workbench_rows_test.moc"
