// The scene document accessors, the scene and rule operations of SmartDeviceService and the facility
// run history, against the fake service.

#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "devices/services/smart_device_history.h"
#include "devices/services/smart_device_service.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

// The value of a data column of the current row.
template <typename T>
T fetched(const char *name) {
  // qData returns an untyped pointer, so T must be exactly the type given to addColumn for this
  // column. It reads a column inline, without the local variable that QFETCH declares.
  return *static_cast<T *>(QTest::qData(name, ::qMetaTypeId<T>()));
}

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kScenes = apiPath("smart_scenes2d.php");
const QString kDevices = apiPath("smart_devices.php");
// The run history is read from this path, not from kDevices, although SmartDeviceService makes the
// request.
const QString kWork = apiPath("enterprise_workflows.php");

ServerReply ok(const ordered_json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }

// Builds the map without any request. The layout must be valid JSON, since parse throws on a
// syntax error.
SmartSceneMap scene(const char *layout) {
  return SmartSceneMap::fromJson(ordered_json{{"scene_id", "s1"}, {"layout", ordered_json::parse(layout)}});
}

// Keeps the order of the rows, which is what the area test compares.
QStringList ids(const Json &rows) {
  QStringList result;
  for (const Json &row : rows) result << json::textOf(row["id"]);
  return result;
}

// Builds one page of history with the given number of real rows plus one string that has to be
// dropped. The ids restart at 0 on each page, so pages joined together contain repeated ids.
ordered_json matrixPage(int rows, bool hasMore) {
  ordered_json items = ordered_json::array();
  for (int i = 0; i < rows; ++i) items.push_back({{"assetId", i}});
  items.push_back("not a row");
  return {{"items", items}, {"hasMore", hasMore}};
}

}  // namespace

// Each test gets a new service and a new fake server from init. The layout tests need neither, as
// they work on SmartSceneMap alone.
class SmartScenesRulesTest : public QObject, public EndpointTest<SmartDeviceService> {
  Q_OBJECT

 private:
  // Shared with m_service, which sees later changes of the time, so the clock has to outlive it.
  // Members are destroyed in reverse order, which is why the clock is declared first.
  async::FakeClock m_clock{QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)};
  std::unique_ptr<SmartDeviceService> m_service;
  // Valid only between init and cleanup, because it dereferences m_service unchecked.
  SmartDeviceService &devices() { return *m_service; }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_service = std::make_unique<SmartDeviceService>(kContext, kTestToken, m_clock);
  }
  void cleanup() {
    // The client is destroyed before the fake service stops.
    m_service.reset();
    stopService();
  }

  // ---- the layout document ----

  void versionAndSizes_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("version");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("pointWidth");
    QTest::addColumn<double>("pointHeight");
    QTest::addColumn<int>("areas");
    // The version is cut to a whole number, 2.9 to 2. A width of 0 is a real value and is kept,
    // the text "240" reads as a number, and the missing point height becomes 100.
    QTest::newRow("2.9") << R"({"version": 2.9, "width": 0, "points": [{"width": "240"}], "areas": [{"id": 1}]})" << 2
                         << 0.0 << 240.0 << 100.0 << 1;
    // The version may be text as well. An area without an id is still counted.
    QTest::newRow("text 2") << R"({"version": "2", "points": [{"width": 50, "height": 60}], "areas": [{}]})" << 2 << 1200.0
                            << 50.0 << 60.0 << 1;
    // Point sizes and areas are read only from version 2 layouts. Version 3 reports its own
    // number, but the point width 50 gives way to 180 and the area is left out.
    QTest::newRow("3") << R"({"version": 3, "points": [{"width": 50}], "areas": [{"id": 1}]})" << 3 << 1200.0 << 180.0
                       << 100.0 << 0;
    // A width that is not a number falls back to 1200, and a missing version counts as 1.
    QTest::newRow("absent") << R"({"width": "x", "points": [{"width": 50}]})" << 1 << 1200.0 << 180.0 << 100.0 << 0;
  }
  void versionAndSizes() {
    QFETCH(QString, layout);
    const SmartSceneMap map = scene(layout.toUtf8().constData());
    QCOMPARE(map.version(), fetched<int>("version"));
    QCOMPARE(map.width(), fetched<double>("width"));
    // Each row supplies at least one point, which this index relies on.
    QCOMPARE(map.pointWidth(map.points()[0]), fetched<double>("pointWidth"));
    QCOMPARE(map.pointHeight(map.points()[0]), fetched<double>("pointHeight"));
    QCOMPARE(int(map.areas().size()), fetched<int>("areas"));
  }

  void areasComeParentFirst_data() {
    QTest::addColumn<QString>("areas");
    QTest::addColumn<QStringList>("order");
    // A names B as its parent, so B moves ahead of A although it is listed later. C follows, as
    // its parent A is already out.
    QTest::newRow("chain") << R"([{"id": "A", "parent_id": "B"}, {"id": "B"}, {"id": "C", "parent_id": "A"}])"
                           << QStringList{"B", "A", "C"};
    // Two areas that are each other's parent must not loop forever or get lost. B, the parent of
    // the first area, comes out first, and each appears once.
    QTest::newRow("cycle") << R"([{"id": "A", "parent_id": "B"}, {"id": "B", "parent_id": "A"}])" << QStringList{"B", "A"};
    // An area that is its own parent keeps its place.
    QTest::newRow("self") << R"([{"id": "A", "parent_id": "A"}, {"id": "B"}])" << QStringList{"A", "B"};
  }
  void areasComeParentFirst() {
    QFETCH(QString, areas);
    // Version 2 is needed for the areas to be read at all. The temporary byte array lives until
    // the end of the whole expression, so the pointer stays valid while scene parses it.
    const SmartSceneMap map = scene(("{\"version\": 2, \"areas\": " + areas + "}").toUtf8().constData());
    QCOMPARE(ids(map.orderedAreas()), fetched<QStringList>("order"));
  }

  void connectionsNeedKnownEndsOfTheSameKind() {
    // Ids match only when their JSON type is the same. The area id is the text "5" and the point
    // id the number 7, so "a" with the number 5 is dropped and "b" stays. "c" points to an unknown
    // "9", and "x" is not an object.
    const SmartSceneMap map = scene(R"({"version": 2, "areas": [{"id": "5"}], "points": [{"id": 7}],
        "connections": [{"id": "a", "source": 5, "target": 7}, {"id": "b", "source": "5", "target": 7},
                        {"id": "c", "source": "5", "target": "9"}, "x"]})");
    QCOMPARE(ids(map.connections()), QStringList{"b"});
    // The ends match here, yet a version 1 layout yields no connections.
    QVERIFY(scene(R"({"version": 1, "areas": [{"id": "5"}], "points": [{"id": 7}],
        "connections": [{"source": "5", "target": 7}]})").connections().empty());
  }

  void sceneObjectDefaults() {
    // A layout that is a list instead of an object is treated as empty: the reading succeeds and
    // the defaults apply.
    const SmartSceneMap map = SmartSceneMap::fromJson(ordered_json{{"layout", ordered_json::array()}});
    QCOMPARE(map.name, QStringLiteral("场景图"));
    QCOMPARE(map.version(), 1);
    QCOMPARE(map.width(), 1200.0);
    QCOMPARE(map.height(), 800.0);
    QVERIFY(map.points().empty());
  }

  // ---- scene endpoints ----

  void sceneListAndRuntime() {
    // The 3 is not a scene and is skipped, so one map remains. The firmware update list, in
    // contrast, fails on such an item.
    service().on("GET", kScenes, ok({{"items", {{{"scene_id", "s1"}, {"name", "车间"}}, 3}}}));
    const auto maps = run(devices().sceneMaps());
    EXPECT_VALUE(maps);
    QCOMPARE(maps->value->size(), 1);
    QCOMPARE(maps->value->at(0).name, QStringLiteral("车间"));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=list&contextId=org_member:7"));

    service().on("GET", kScenes, ok({{"scene", {{"scene_id", "s1"}}}, {"nodes", ordered_json::array()}}));
    EXPECT_VALUE(run(devices().sceneRuntime("s 1")));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=runtime&contextId=org_member:7&sceneId=s 1"));
  }

  void sceneCommandPutsThePointFirst() {
    service().on("POST", kScenes, ok({{"command", {{"command_id", "c1"}, {"status", "pending"}}}}));
    // pointId is put ahead of the caller's fields, and 12 stays a number. The dump comparison
    // below depends on that order.
    const auto out = run(devices().sceneCommand("s1", 12, ordered_json{{"request_id", "scene-1-2"}, {"value", true}}));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, QStringLiteral("pending"));
    QCOMPARE(requestJson(service().lastRequest()).dump(), std::string(R"({"pointId":12,"request_id":"scene-1-2","value":true})"));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=command&contextId=org_member:7&sceneId=s1"));
  }

  void sceneReceiptRefusesAnotherCommand() {
    service().on("GET", kScenes, ok({{"command", {{"command_id", "c1"}, {"status", "acked"}}}}));
    const auto same = run(devices().sceneReceipt("s1", "p1", "c1"));
    EXPECT_VALUE(same);
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("action=receipt&contextId=org_member:7&sceneId=s1&pointId=p1&commandId=c1"));
    // The reply registered above still answers, with the receipt of c1. The client compares ids
    // itself and reports 409, although the HTTP status was 200.
    EXPECT_FAILURE(run(devices().sceneReceipt("s1", "p1", "c2")), "ApiException", "回执对象与本次命令不符", 409);
  }

  // An empty type marks the row that must succeed; the code of that row is not compared.
  void sceneBackground_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("code");
    // The hex escape ends after 89 because P is not a hex digit, so the data is that byte followed
    // by PNG.
    QTest::newRow("200") << FakeReply::bytes(200, "\x89PNG", "image/png") << "" << qint64(200);
    // 204 is a success status, but without image bytes it is still a failure.
    QTest::newRow("204") << FakeReply::empty(204) << "ApiException" << qint64(204);
    QTest::newRow("401") << FakeReply::text(401, "x") << "AuthException" << qint64(401);
    // The HTTP status decides here; the ok inside the body does not rescue a 500.
    QTest::newRow("500") << FakeReply::json(500, {{"status", "ok"}}) << "ApiException" << qint64(500);
  }
  void sceneBackground() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, type);
    service().on("GET", kScenes, reply);
    // Taken before the call so that the comparison below can show that reading a background leaves
    // the epoch alone, even on 401.
    const qint64 epoch = devices().permissionEpoch();
    const auto out = run(devices().sceneBackground("s1"));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(queryText(request), QStringLiteral("action=background&contextId=org_member:7&sceneId=s1"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QVERIFY(!request.hasHeader("accept"));
    QCOMPARE(devices().permissionEpoch(), epoch);
    if (type.isEmpty()) {
      EXPECT_VALUE(out);
      QCOMPARE(*out->value, QByteArray("\x89PNG"));
    } else {
      // Only 401 gets the login text. 204 and 500 share the general one and differ in the code.
      EXPECT_FAILURE(out, type, type == u"AuthException" ? QStringLiteral("登录状态已失效") : QStringLiteral("场景底图暂时无法读取"),
                     fetched<qint64>("code"));
    }
  }

  // ---- rules ----

  void ruleRecords_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("label");
    // The unit follows both the limit and the recovery buffer.
    QTest::newRow("above") << R"({"rule_id": "r1", "enabled": true, "state": "active", "definition":
        {"condition": "above", "upper": 20, "unit": "mA", "duration_sec": 60, "hysteresis": 0.5}})"
                           << "高于20 mA，持续60秒；恢复缓冲0.5 mA" << "联动中";
    // Without a unit the space before it remains, so the expected text has a blank before the
    // comma and at its end. The timing state sets the label although enabled is false.
    QTest::newRow("inside without unit") << R"({"state": "timing", "enabled": false, "definition":
        {"condition": "inside", "lower": 2, "upper": 8}})"
                                         << "区间2～8 ，持续0秒；恢复缓冲0 " << "条件满足，持续计时中";
    // pending is weighed before the state, so an active rule still shows as waiting for the
    // device.
    QTest::newRow("pending object") << R"({"pending": {}, "state": "active", "definition": {"condition": "below", "lower": 1}})"
                                    << "低于1 ，持续0秒；恢复缓冲0 " << "等待设备回执";
    // A pending value of false also counts as pending, so the label does not depend on its truth
    // value.
    QTest::newRow("pending false") << R"({"pending": false, "definition": {"condition": "outside", "lower": 1, "upper": 2}})"
                                   << "区间1～2之外 ，持续0秒；恢复缓冲0 " << "等待设备回执";
    // unsafe gives the same label as pending. An empty definition does not fail: the summary uses
    // the interval form with blank limits and zeros for the duration and buffer.
    QTest::newRow("unsafe") << R"({"unsafe": true, "definition": {}})" << "区间～ ，持续0秒；恢复缓冲0 " << "等待设备回执";
    QTest::newRow("paused") << R"({"enabled": false, "state": "idle", "definition": {}})" << "区间～ ，持续0秒；恢复缓冲0 "
                            << "已暂停";
    // Without any definition the summary is the same as for an empty one.
    QTest::newRow("enabled idle") << R"({"enabled": true, "state": "idle"})" << "区间～ ，持续0秒；恢复缓冲0 " << "已启用";
  }
  void ruleRecords() {
    QFETCH(QString, rule);
    service().on("GET", kDevices, ok({{"rules", {ordered_json::parse(rule.toStdString())}}}));
    const auto out = run(devices().sceneRules());
    EXPECT_VALUE(out);
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=rules&contextId=org_member:7"));
    QCOMPARE(out->value->at(0).summary, fetched<QString>("summary"));
    QCOMPARE(out->value->at(0).label(), fetched<QString>("label"));
    // Only the "enabled idle" row lacks a definition, so it is the one that checks the default
    // rule name.
    if (!rule.contains(u"definition")) QCOMPARE(out->value->at(0).name, QStringLiteral("参数区间联动"));
  }

  void malformedRuleFailsTheList_data() {
    QTest::addColumn<QString>("rule");
    QTest::newRow("fault") << R"({"last_fault": 3})";
    // Number fields of a rule do not accept text, unlike the sizes in a layout, where "240" is
    // read as 240.
    QTest::newRow("revision") << R"({"revision": "7"})";
    QTest::newRow("sample age") << R"({"definition": {"max_sample_age_sec": "30"}})";
  }
  void malformedRuleFailsTheList() {
    QFETCH(QString, rule);
    // The first rule is valid with nothing but an id, so the failure comes from the second, and it
    // takes the whole list with it.
    service().on("GET", kDevices, ok({{"rules", {{{"rule_id", "ok"}}, ordered_json::parse(rule.toStdString())}}}));
    EXPECT_FAILURE(run(devices().rules()), "ApiTypeError");
  }

  void savingAnExistingRuleSendsItsRevision() {
    service().on("GET", kDevices, ok({{"rules", {{{"rule_id", "r1"}, {"revision", 7}}}}}));
    // The rule is listed first because its revision, 7, has to travel from this record into the
    // save below.
    const auto listed = run(devices().rules());
    EXPECT_VALUE(listed);
    const ordered_json definition{{"name", "液位"}, {"condition", "above"}, {"upper", 3}};
    // The wildcard method lets one reply serve the PUT of the existing rule and the POST of the
    // new one.
    service().on("*", kDevices, ok(ordered_json::object()));
    // Passing the listed rule turns the save into a PUT that names the rule in the query and
    // appends expected_revision after the fields of the definition.
    EXPECT_VALUE(run(devices().saveScene("d1", definition, listed->value->at(0))));
    ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(queryText(request), QStringLiteral("action=save_rule&contextId=org_member:7&deviceId=d1&ruleId=r1"));
    QCOMPARE(requestJson(request).dump(), std::string(R"({"name":"液位","condition":"above","upper":3,"expected_revision":7})"));

    // Without a rule the same call creates one: a POST with neither ruleId nor expected_revision.
    EXPECT_VALUE(run(devices().saveScene("d1", definition, std::nullopt)));
    request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(queryText(request), QStringLiteral("action=save_rule&contextId=org_member:7&deviceId=d1"));
    QVERIFY(!requestJson(request).contains("expected_revision"));

    // The flag picks the action, pause_rule for false and enable_rule for true. The body is an
    // empty JSON object, not an empty body.
    EXPECT_VALUE(run(devices().setRuleEnabled("d1", "r1", false)));
    request = service().lastRequest();
    QCOMPARE(queryText(request), QStringLiteral("action=pause_rule&contextId=org_member:7&deviceId=d1&ruleId=r1"));
    QCOMPARE(request.body, QByteArray("{}"));
  }

  void enableRefusalCarriesTheServerKey() {
    // The reply has no message, so the general text appears and the reason is found only in the
    // failure's key.
    service().on("POST", kDevices, FakeReply::json(409, {{"error", {{"code", "automation_telemetry_missing"}}}}));
    const auto out = run(devices().setRuleEnabled("d1", "r1", true));
    EXPECT_FAILURE(out, "ApiException", "智能设备请求未完成", 409);
    QCOMPARE(out->failure->key, std::optional<QString>(QStringLiteral("automation_telemetry_missing")));
    // Takes the text up to the first ampersand, so only the action is compared.
    QCOMPARE(queryText(service().lastRequest()).section(u'&', 0, 0), QStringLiteral("action=enable_rule"));
  }

  // ---- facility run history ----

  void historyRefusesOtherIdentities_data() {
    QTest::addColumn<QString>("identity");
    // The number after app_org_ must be present, must not be 0 and must not start with 0. The row
    // with a trailing newline matters because a regular expression's $ also matches before a final
    // newline.
    for (const char *id : {"app_org_0", "app_org_012", "app_org_", "org_member:5", "app_org_12\n"}) QTest::newRow(id) << id;
  }
  void historyRefusesOtherIdentities() {
    QFETCH(QString, identity);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FAILURE(run(devices().assetHistory(identity, now, now)), "ArgumentError", "企业场景身份无效");
    // The identity is refused before any request is sent.
    QCOMPARE(service().requests().size(), 0);
  }

  void historyFollowsPagesByOffset() {
    // hasMore drives the paging: two pages of 50 claim more, and the third, with 7 rows, ends it.
    service().onSequence("GET", kWork, {FakeReply::ok(matrixPage(50, true)), FakeReply::ok(matrixPage(50, true)),
                                        FakeReply::ok(matrixPage(7, false))});
    const QDateTime from(QDate(2026, 4, 1), QTime(0, 10));
    const QDateTime to(QDate(2026, 4, 30), QTime(23, 0));
    const auto out = run(devices().assetHistory("app_org_12", from, to));
    EXPECT_VALUE(out);
    // 50 + 50 + 7 rows. The extra string on each page is dropped, and rows with repeated ids are
    // not merged.
    QCOMPARE(out->value->size(), 107);
    const QList<ServerRequest> requests = service().requests("GET", kWork);
    QCOMPARE(requests.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QUrlQuery query(QString::fromLatin1(requests[i].query));
      // The offsets are 0, 50 and 100. Each full page carries 51 items with the string, so the raw
      // item count is not what advances the offset.
      QCOMPARE(query.queryItemValue("offset"), QString::number(i * 50));
      // Only the dates are sent; the times of day in from and to are left out.
      QCOMPARE(query.queryItemValue("startDate"), QStringLiteral("2026-04-01"));
      QCOMPARE(query.queryItemValue("endDate"), QStringLiteral("2026-04-30"));
      QCOMPARE(query.queryItemValue("action"), QStringLiteral("facility_matrix"));
    }
  }

  void historyStopsAtAnEmptyPageThatClaimsMore() {
    // The second page has no rows, only the string, yet claims more. The offset could not advance
    // from there, so the reading fails instead of asking forever, and the 3 rows already read are
    // not returned.
    service().onSequence("GET", kWork, {FakeReply::ok(matrixPage(3, true)), FakeReply::ok(matrixPage(0, true))});
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FAILURE(run(devices().assetHistory("app_org_3", now, now)), "ApiException", "运行数据分页无效", 502);
    QCOMPARE(service().requests().size(), 2);
    // The lent client stays open.
    service().on("GET", kWork, FakeReply::ok(matrixPage(1, false)));
    EXPECT_VALUE(run(devices().assetHistory("app_org_3", now, now)));
  }

  void telemetryAsksForTodayInLocalTime() {
    // Without a time zone argument this is local time. At UTC+8, for example, 00:10 on 2 May is
    // 16:10 on 1 May in UTC, so taking the date from UTC would ask for the wrong day.
    const QDateTime localTen(QDate(2026, 5, 2), QTime(0, 10));
    // The service already exists at this point and has to read the clock at the time of the call.
    m_clock.setNowUtc(localTen.toUTC());
    service().on("GET", kWork, FakeReply::ok(matrixPage(1, false)));
    EXPECT_VALUE(run(devices().assetTelemetry("app_org_12")));
    const QUrlQuery query(QString::fromLatin1(service().lastRequest().query));
    QCOMPARE(query.queryItemValue("startDate"), QStringLiteral("2026-05-02"));
    QCOMPARE(query.queryItemValue("endDate"), QStringLiteral("2026-05-02"));
  }

  void workServiceReadsHistoryThroughTheNeighbour() {
    service().on("GET", kWork, FakeReply::ok(matrixPage(2, false)));
    work::EnterpriseWorkService::Options options;
    // The work service gets its history through this factory, which has to be in the options
    // before they are passed to the constructor.
    options.neighbours.smartDevices = smartDeviceHistoryFactory();
    work::EnterpriseWorkService work(kContext, QStringLiteral("12"), kTestToken, options);
    const QDateTime now = QDateTime::currentDateTime();
    const auto out = run(work.loadAssetHistory(now, now));
    EXPECT_VALUE(out);
    // The string item is dropped on this route as well, leaving the 2 real rows.
    QCOMPARE(out->value->size(), 2);
  }
};

VELTRO_TEST_MAIN(SmartScenesRulesTest)
#include "smart_scenes_rules_test.moc"
