// The AI device page's state against the fake service: first load and selection, search, compare,
// the HJ 212 line, the refresh tick, failures, and answers that arrive after their scope or after
// a newer request of their kind.

#include "endpoint_test.h"
#include "devices/controllers/ai_device_management_state.h"
#include "monitoring/monitoring_api.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

// Drives AiDeviceManagementState without a window and reads what its getters say. start() reads
// the device list, picks the first device and then reads its chart, while the HJ 212 dashboard is
// read as a line of its own. Tests wait for the part they need, then replace an answer, trigger a
// read and look at what the state kept, dropped or asked for. Old and new answers are told apart
// by a value inside them, such as the machine id, the unit or the selected station.
const QString kDevices = apiPath("get_ai_devices.php");
const QString kDetails = apiPath("get_ai_device_details.php");
const QString kHj212 = apiPath("hj212_device_dashboard.php");

ordered_json device(const char *machine, const char *sensor, const char *name, const char *status = "online") {
  return {{"machine_id", machine}, {"sensor_id", sensor}, {"name", name}, {"status", status}};
}

// M1 has two sensors, so a machine id alone does not name a device; the key joins both ids, as in
// M1::PM25. Two names share the beginning 一号, and the third is written pH, for the search tests.
ordered_json threeDevices() {
  return {{"devices",
           {device("M1", "PM25", "一号颗粒物"), device("M1", "SO2", "一号二氧化硫", "warning"),
            device("M2", "PH", "污水 pH", "offline")}}};
}

// Three samples one minute apart that count up from base: chart(10) holds 10, 11 and 12. The unit
// marks which answer a chart came from.
ordered_json chart(double base, const char *unit = "mg/m³") {
  ordered_json samples = ordered_json::array();
  for (int i = 0; i < 3; ++i) samples.push_back({{"time", "2026-05-01T10:0" + std::to_string(i) + ":00Z"}, {"value", base + i}});
  return {{"unit_symbol", unit}, {"averages_5min", samples}};
}

ordered_json stations(const char *selected) {
  return {{"available", true},
          {"devices", {{{"mn", "MN1"}, {"name", "总排口"}, {"online", true}}, {{"mn", "MN2"}, {"name", "雨排口"}}}},
          {"selected_mn", selected},
          {"metrics", ordered_json::array()},
          {"model_results", ordered_json::array()}};
}

DeviceAccountScope signedIn(const char *context = "org_member:7", const char *token = "tok") {
  return {true, QString::fromLatin1(token), QString::fromLatin1(context)};
}

ServerReply delayed(ServerReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

}  // namespace

class AiDeviceStateTest : public QObject, public EndpointTest<monitoring::MonitoringApi> {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    service().on("GET", kDevices, FakeReply::ok(threeDevices()));
    service().on("GET", kDetails, FakeReply::ok(chart(10)));
    service().on("GET", kHj212, FakeReply::ok(stations("MN1")));
  }

  void cleanup() { stopService(); }

  void firstLoadSelectsTheFirstDeviceAndLoadsItsChart() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QVERIFY(state.isLoading());
    // The chart is the last step of the chain from list to selection to chart, so waiting for it
    // means that the other two are done. Other tests use the same wait before they change an
    // answer.
    QTRY_VERIFY(state.selectedChartData().has_value());
    QCOMPARE(state.devices().size(), 3);
    QCOMPARE(state.selectedDevice()->key(), QStringLiteral("M1::PM25"));
    QVERIFY(!state.isChartLoading());
    QVERIFY(state.isRefreshTimerActive());
    const ServerRequest detail = service().requests("GET", kDetails).first();
    QCOMPARE(queryText(detail), QStringLiteral("machine_id=M1&sensor_id=PM25&get_s=1&contextId=org_member:7"));
    QCOMPARE(queryText(service().requests("GET", kDevices).first()), QStringLiteral("contextId=org_member:7"));
  }

  void searchFiltersByNameAndDropsTheSelection_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("selectionKept");
    QTest::newRow("matches the selected") << " 一号 " << QStringList{"M1::PM25", "M1::SO2"} << true;
    // PH finds the name 污水 pH whatever the case. The selected M1::PM25 is not among the hits, so
    // the selection and its chart are dropped.
    QTest::newRow("case blind") << "PH" << QStringList{"M2::PH"} << false;
    QTest::newRow("ids are not searched") << "M1" << QStringList{} << false;
  }

  void searchFiltersByNameAndDropsTheSelection() {
    QFETCH(QString, query);
    QFETCH(QStringList, keys);
    QFETCH(bool, selectionKept);
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    state._onSearchChanged(query);
    QStringList filtered;
    for (const auto &item : state.filteredDevices()) filtered << item.key();
    QCOMPARE(filtered, keys);
    QCOMPARE(state.selectedDevice().has_value(), selectionKept);
    QCOMPARE(state.selectedChartData().has_value(), selectionKept);
    // Clearing the text selects nothing by itself.
    state._onSearchChanged(QString());
    settle();
    QCOMPARE(state.selectedDevice().has_value(), selectionKept);
  }

  // An error answer or an unreadable list leaves the 3 devices in place, and after the 500 the
  // timer runs on, so a later tick can recover. A 401 stops the timer but does not empty the list
  // either.
  void aFailedRefreshKeepsTheListAndAnAuthFailureStopsTheTimer() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    service().on("GET", kDevices, FakeReply::text(500, "oops"));
    state._fetchAiDevices(true);
    QTRY_COMPARE(state.errorMessage().value_or(QString()), QStringLiteral("设备加载失败，请重试"));
    QCOMPARE(state.devices().size(), 3);
    QVERIFY(state.selectedDevice().has_value());
    QVERIFY(state.isRefreshTimerActive());
    // A list that is not a list of objects fails the reading the same way.
    service().on("GET", kDevices, FakeReply::ok({{"devices", {1, 2}}}));
    state._fetchAiDevices(true);
    settle();
    QCOMPARE(state.devices().size(), 3);
    service().on("GET", kDevices, FakeReply::error(401, "expired", 401));
    state._fetchAiDevices(true);
    QTRY_VERIFY(!state.isRefreshTimerActive());
    QCOMPARE(state.devices().size(), 3);
  }

  void answersOfAnOldScopeAreDropped() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    state._toggleCompareMode();
    // The next list answer is slow; meanwhile the organization changes.
    service().on("GET", kDevices, delayed(FakeReply::ok({{"devices", {device("OLD", "X", "旧设备")}}}), 400ms));
    state._fetchAiDevices(true);
    // The old request has to reach the service while the slow answer is in place; otherwise it
    // would be answered with the new list.
    QVERIFY(service().waitForRequests(int(service().requests().size()) + 1));
    service().on("GET", kDevices, FakeReply::ok({{"devices", {device("NEW", "Y", "新设备")}}}));
    state._onSearchChanged(QStringLiteral("新"));
    // The lists, compare mode and the chart cache are emptied within this call, before any answer
    // of the new organization, so the checks follow at once and without a wait.
    state._handleAuthChange(signedIn("org_member:9"));
    QVERIFY(state.devices().isEmpty());
    QVERIFY(!state.compareMode());
    QVERIFY(state.compareDeviceKeys().isEmpty());
    QVERIFY(state.chartDataCache().isEmpty());
    QCOMPARE(state.searchQuery(), QStringLiteral("新"));  // the search text stays
    QTRY_COMPARE(state.devices().size(), 1);
    // 500 ms outlasts the 400 ms delay, so the list with OLD would have come in by now.
    settle(500ms, 3s);
    QCOMPARE(state.devices().first().machineId, QStringLiteral("NEW"));
    QCOMPARE(state.contextId().value_or(QString()), QStringLiteral("org_member:9"));
  }

  void aSlowerOlderHj212AnswerNeverOverwritesANewerChoice() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.hj212Dashboard().has_value());
    state.setProtocolView(DeviceProtocolView::hj212);
    // The answer is chosen by the mn of each request, so the slow and the quick one can be under
    // way together: MN1 takes 400 ms and MN2 comes at once, although it was asked for later.
    service().on("GET", kHj212, [](const ServerRequest &request) {
      const QString mn = request.queryItems().queryItemValue(QStringLiteral("mn"));
      if (mn == u"MN2") return FakeReply::ok(stations("MN2"));
      return delayed(FakeReply::ok(stations("MN1")), 400ms);
    });
    state._onRefreshTick();  // asks for MN1, answered late
    state._selectHj212Device(QStringLiteral("MN2"));
    QTRY_COMPARE(state.hj212Dashboard()->selectedMn.value_or(QString()), QStringLiteral("MN2"));
    settle(600ms, 3s);
    QCOMPARE(state.hj212Dashboard()->selectedMn.value_or(QString()), QStringLiteral("MN2"));
    QCOMPARE(state.selectedHj212Mn().value_or(QString()), QStringLiteral("MN2"));
  }

  void aSlowerChartAnswerOfAnotherDeviceIsNotShown() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    service().on("GET", kDetails, [](const ServerRequest &request) {
      if (request.queryItems().queryItemValue(QStringLiteral("sensor_id")) == u"SO2") return FakeReply::ok(chart(50, "℃"));
      return delayed(FakeReply::ok(chart(10)), 300ms);
    });
    // The first device is asked for again and answers after 300 ms, while the second, chosen right
    // after, answers at once. A unit of mg/m³ at the end would mean that the late chart was shown
    // under the wrong device.
    state._fetchChartData(state.devices().at(0), true);
    state._selectDevice(state.devices().at(1));
    QTRY_VERIFY(state.selectedChartData().has_value());
    settle(400ms, 3s);
    QCOMPARE(state.selectedChartData()->unitSymbol.value_or(QString()), QStringLiteral("℃"));
  }

  // Compare mode begins with the selected device, whose chart is cached and costs no request.
  // Adding M2::PH costs exactly one, and taking it out again costs none.
  void compareStartsWithTheSelectedDeviceAndLoadsOnce() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    const int before = service().requestCount("GET", kDetails);
    state._toggleCompareMode();
    QCOMPARE(state.compareDeviceKeys(), QStringList{QStringLiteral("M1::PM25")});
    settle();
    QCOMPARE(service().requestCount("GET", kDetails), before);  // cached already
    state._toggleCompareDevice(state.devices().at(2));
    QVERIFY(state.compareLoadingKeys().contains(QStringLiteral("M2::PH")));
    QTRY_VERIFY(state.chartDataCache().contains(QStringLiteral("M2::PH")));
    QVERIFY(state.compareLoadingKeys().isEmpty());
    QCOMPARE(service().requestCount("GET", kDetails), before + 1);
    state._toggleCompareDevice(state.devices().at(2));
    settle();
    QCOMPARE(state.compareDeviceKeys(), QStringList{QStringLiteral("M1::PM25")});
    QCOMPARE(service().requestCount("GET", kDetails), before + 1);
  }

  void aRefreshTickFollowsTheViewAndTheLine_data() {
    QTest::addColumn<bool>("hj212");
    QTest::addColumn<QString>("viewMode");
    QTest::addColumn<int>("lists");
    QTest::addColumn<int>("dashboards");
    // The numbers are the expected list and dashboard reads of one tick. In map view the sensor
    // line reads neither, but the HJ 212 line goes before the view mode: its tick reads both, even
    // over the map.
    QTest::newRow("list") << false << "list" << 1 << 0;
    QTest::newRow("map") << false << "map" << 0 << 0;
    QTest::newRow("hj212 over the map") << true << "map" << 1 << 1;
  }

  void aRefreshTickFollowsTheViewAndTheLine() {
    QFETCH(bool, hj212);
    QFETCH(QString, viewMode);
    QFETCH(int, lists);
    QFETCH(int, dashboards);
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    QTRY_VERIFY(state.hj212Dashboard().has_value());
    if (hj212) state.setProtocolView(DeviceProtocolView::hj212);
    state.setViewMode(viewMode);
    // The requests of the first load and those sent by the switches above are forgotten here, so
    // the counts below belong to the tick.
    service().clearRequests();
    state._onRefreshTick();
    settle();
    QCOMPARE(service().requestCount("GET", kDevices), lists);
    // Each list read of a tick also renews the chart of the selected device, so both counts are
    // the same.
    QCOMPARE(service().requestCount("GET", kDetails), lists);
    QCOMPARE(service().requestCount("GET", kHj212), dashboards);
  }

  void aDashboardWithoutStationsReturnsToTheSensorLine() {
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.hj212Dashboard().has_value());
    QVERIFY(shouldShowHj212ProtocolSelector(state.hj212Dashboard()));
    state.setProtocolView(DeviceProtocolView::hj212);
    service().on("GET", kHj212, FakeReply::ok({{"available", false}, {"devices", ordered_json::array()}}));
    // Choosing a model reads the dashboard again, and the new answer has no stations. The view
    // then leaves the HJ 212 line, since its selector is gone too and the user could not switch
    // back.
    state._selectHj212Model(monitoring::Hj212ModelType::anomaly);
    QTRY_COMPARE(state.protocolView(), DeviceProtocolView::veltro);
    QVERIFY(!shouldShowHj212ProtocolSelector(state.hj212Dashboard()));
    QVERIFY(!state.selectedHj212Mn().has_value());
    // Other reads of the page may come after it: the dashboard's own request names the model.
    const auto reads = service().requests("GET", kHj212);
    QVERIFY(!reads.isEmpty());
    QCOMPARE(reads.last().queryItems().queryItemValue(QStringLiteral("model")), QStringLiteral("anomaly"));
  }

  // Signing out clears the search text as well and signals it once, unlike a change of
  // organization, which keeps the text. DeviceAccountScope{} is the signed-out scope.
  void signingOutEmptiesEverythingAndStopsTheTimer() {
    AiDeviceManagementState state;
    QSignalSpy reset(&state, &AiDeviceManagementState::searchTextReset);
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    state._onSearchChanged(QStringLiteral("一号"));
    state._handleAuthChange(DeviceAccountScope{});
    QVERIFY(state.devices().isEmpty());
    QVERIFY(!state.selectedDevice());
    QVERIFY(!state.hj212Dashboard());
    QVERIFY(state.searchQuery().isEmpty());
    QCOMPARE(reset.size(), 1);
    QVERIFY(!state.isRefreshTimerActive());
    // Without a sign-in the message is there as soon as the call returns; no answer is waited for.
    state._fetchAiDevices();
    QCOMPARE(state.errorMessage().value_or(QString()), QStringLiteral("请先登录以查看设备"));
    state._fetchHj212Dashboard();
    QCOMPARE(state.hj212ErrorMessage().value_or(QString()), QStringLiteral("请先登录以查看 212 设备"));
  }

  void theMapModeReadsConfigurationAndPoints() {
    service().on("GET", apiPath("ai_device_map_config.php"), FakeReply::ok({{"provider", "tianditu"}}));
    service().on("GET", apiPath("ai_device_map_points.php"),
                 FakeReply::ok({{"result", {{"devices", {device("M1", "PM25", "一号"), {{"machine_id", "88"}, {"mn", "88"}}, 7}}}}}));
    AiDeviceManagementState state;
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    state.setViewMode(QStringLiteral("map"));
    QVERIFY(state.isMapLoading());
    QTRY_VERIFY(!state.isMapLoading());
    // The list under result has three elements: a sensor, an object with an mn, and the number 7,
    // which is skipped. That leaves 2 points, the second an HJ 212 station.
    QCOMPARE(state.mapPoints().size(), 2);
    QVERIFY(state.mapPoints().at(1).isHj212());
    QVERIFY(!state.mapConfig().configured);
    QVERIFY(!state.mapMessage());
    // A point the device reader refuses fails the whole load; the previous points stay.
    service().on("GET", apiPath("ai_device_map_points.php"), FakeReply::ok({{"points", {{{"machine_id", 5}}}}}));
    state.loadMapData();
    QTRY_COMPARE(state.mapMessage().value_or(QString()), QStringLiteral("地图加载失败，请重试"));
    QCOMPARE(state.mapPoints().size(), 2);
  }

  void theTimerRefreshesEveryPeriod() {
    AiDeviceManagementState state;
    // Set before start(), which starts the timer.
    state.setRefreshIntervalForTesting(60);
    state.start(signedIn());
    QTRY_VERIFY(state.selectedChartData().has_value());
    const int before = service().requestCount("GET", kDevices);
    // Two further list reads show that the timer repeats; a single one could come from a timer
    // that fires once.
    QTRY_VERIFY(service().requestCount("GET", kDevices) >= before + 2);
  }
};

VELTRO_TEST_MAIN(AiDeviceStateTest)
#include "ai_device_state_test.moc"
