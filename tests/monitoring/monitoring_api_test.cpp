// Device, HJ 212, map and facility reads of MonitoringApi against the fake service.

#include "endpoint_test.h"
#include "monitoring/models/hj212_model_type.h"
#include "monitoring/monitoring_api.h"
#include "test_main.h"

#include <QUrlQuery>

using namespace veltro;
using namespace veltro::monitoring;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kContext = QStringLiteral("org_member:7");

}  // namespace

// The tests look at what the client sends and how it reports failures, not at the content of
// replies. QObject has to stay the first base, as moc requires.
class MonitoringApiTest : public QObject, public EndpointTest<MonitoringApi> {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this before each test function and each data row, so routes set by one test do
  // not reach the next. The catch-all reply lets a read succeed without a route of its own,
  // leaving just the request to check.
  void init() {
    QVERIFY(startService());
    service().onAnyOther([](const ServerRequest &) { return FakeReply::ok({{"ok", true}}); });
  }

  void cleanup() { stopService(); }

  // The call column is the case number in the switch below, so a new row needs a matching case; 14
  // is served by the default branch. The query is compared as one string, which fixes the order of
  // the parameters too.
  void deviceReadsSendTheirQueries_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("identityHeader");
    QTest::newRow("devices without context") << 0 << "get_ai_devices.php" << "" << false;
    QTest::newRow("devices") << 1 << "get_ai_devices.php" << "contextId=org_member:7" << false;
    // A blank sensor id is still sent, as an empty sensor_id, while the machine id is trimmed.
    // get_s appears because the series flag is true; the next row leaves it out.
    QTest::newRow("details with series") << 2 << "get_ai_device_details.php"
                                         << "machine_id=m1&sensor_id=&get_s=1&contextId=org_member:7" << false;
    // A context of spaces counts as none, so contextId is missing from the query.
    QTest::newRow("details") << 3 << "get_ai_device_details.php" << "machine_id=m1&sensor_id=s2" << false;
    // A blank mn is dropped entirely, in contrast to the empty sensor_id above.
    QTest::newRow("hj212 blank mn") << 4 << "hj212_device_dashboard.php" << "model=anomaly&contextId=org_member:7"
                                    << false;
    QTest::newRow("hj212") << 5 << "hj212_device_dashboard.php"
                           << "mn=MN01&metric_code=w01018&model=correlation&contextId=org_member:7" << false;
    QTest::newRow("map config") << 6 << "ai_device_map_config.php" << "" << false;
    QTest::newRow("geofences") << 7 << "ai_device_map_geofences.php" << "enabled_only=1&contextId=org_member:7" << false;
    QTest::newRow("heatmap") << 8 << "ai_device_map_heatmap.php" << "coord_system=GCJ-02&contextId=org_member:7" << false;
    QTest::newRow("points") << 9 << "ai_device_map_points.php"
                            << "include_offline=1&coord_system=GCJ-02&contextId=org_member:7" << false;
    QTest::newRow("facility dashboard") << 10 << "get_ai_facility_dashboard.php"
                                        << "include_details=0&score_contract=2&contextId=org_member:7" << false;
    QTest::newRow("facility dashboard of one") << 11 << "get_ai_facility_dashboard.php"
                                               << "include_details=1&score_contract=2&facility_public_id=f-1" << false;
    // Facility id 0 means no filter and sends no facility_id, whereas offset -1 goes out unchanged
    // and a null object id as an empty objectId. The context travels in the identity header here,
    // not in the query.
    QTest::newRow("facility reports") << 12 << "get_ai_facility_reports.php"
                                      << "limit=20&offset=-1&auto_generate=0&record_source=automatic&objectId=" << true;
    // The object id keeps its spaces, unlike the other ids in this table. With no context there is
    // no identity header either.
    QTest::newRow("facility reports of one") << 13 << "get_ai_facility_reports.php"
                                             << "limit=5&offset=10&auto_generate=0&facility_id=3"
                                                "&record_source=automatic&objectId= o1 " << false;
    QTest::newRow("report detail") << 14 << "get_ai_facility_report_detail.php" << "id=8&objectId=o2" << true;
  }

  void deviceReadsSendTheirQueries() {
    QFETCH(int, call);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(bool, identityHeader);
    const MonitoringApi api = client();
    std::shared_ptr<Outcome<Json>> out;
    switch (call) {
      case 0: out = run(api.getAiDevices()); break;
      case 1: out = run(api.getAiDevices(QStringLiteral(" org_member:7 "))); break;
      case 2: out = run(api.getAiDeviceDetails(" m1 ", "  ", true, kContext)); break;
      case 3: out = run(api.getAiDeviceDetails("m1", "s2", false, QStringLiteral(" "))); break;
      case 4: out = run(api.getHj212DeviceDashboard(kContext, "  ", Hj212ModelType::anomaly)); break;
      case 5: out = run(api.getHj212DeviceDashboard(kContext, " MN01 ", Hj212ModelType::correlation, QStringLiteral(" w01018 "))); break;
      case 6: out = run(api.getAiDeviceMapConfig()); break;
      case 7: out = run(api.getAiDeviceMapGeofences(kContext)); break;
      case 8: out = run(api.getAiDeviceMapHeatmap(kContext)); break;
      case 9: out = run(api.getAiDeviceMapPoints(kContext)); break;
      case 10: out = run(api.getAiFacilityDashboard(false, kContext)); break;
      case 11: out = run(api.getAiFacilityDashboard(true, std::nullopt, QStringLiteral(" f-1 "))); break;
      case 12: out = run(api.getAiFacilityReports(kContext, 0, 20, QString(), -1)); break;
      case 13: out = run(api.getAiFacilityReports(std::nullopt, 3, 5, QStringLiteral(" o1 "), 10)); break;
      default: out = run(api.getAiFacilityReportDetail(8, kContext, QStringLiteral("o2"))); break;
    }
    EXPECT_VALUE(out);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, apiPath(path));
    QCOMPARE(queryText(request), query);
    // Just the presence of the header is compared, not its value.
    QCOMPARE(request.hasHeader("X-VEltro-Identity-Context"), identityHeader);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
  }

  void hj212ModelValues() {
    QCOMPARE(Hj212ModelType(Hj212ModelType::trend).wireValue(), QStringLiteral("trend"));
    QCOMPARE(Hj212ModelType(Hj212ModelType::threshold).wireValue(), QStringLiteral("threshold"));
    QCOMPARE(Hj212ModelType::fromValue(QStringLiteral("anomaly")), std::optional<Hj212ModelType>(Hj212ModelType::anomaly));
    // The lookup is case-sensitive and answers an unknown value with an empty optional, not with a
    // default type.
    QVERIFY(!Hj212ModelType::fromValue(QStringLiteral("Trend")));
  }

  void deviceFailures() {
    // Timeouts shrink to 0.5 percent, so that replies that do not come end quickly: a limit of 10
    // seconds would become 50 milliseconds.
    api::fileapi::setTimeoutScaleForTesting(0.005);
    service().on("GET", apiPath("get_ai_devices.php"), FakeReply::never());
    auto listTimeout = run(client().getAiDevices(kContext));
    // The device list passes the timeout on under its own type, while the map configuration and
    // the HJ 212 dashboard below turn it into an ApiException with code 408.
    QCOMPARE(listTimeout->failure->type, QStringLiteral("TimeoutException"));
    service().on("GET", apiPath("ai_device_map_config.php"), FakeReply::never());
    EXPECT_FAILURE(run(client().getAiDeviceMapConfig()), "ApiException", "请求超时", 408);
    service().on("GET", apiPath("hj212_device_dashboard.php"), FakeReply::never());
    EXPECT_FAILURE(run(client().getHj212DeviceDashboard(kContext, "mn", Hj212ModelType::trend)), "ApiException", "请求超时", 408);
    // A connection dropped before an answer has no status to report, so the code is 0.
    service().on("GET", apiPath("ai_device_map_points.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(client().getAiDeviceMapPoints(kContext)), "ApiException", "网络连接失败", 0);
    // This replaces the silent route set for the same path above; the latest registration is the
    // one that answers. The failure must carry 404, the last argument, and not the 200.
    service().on("GET", apiPath("hj212_device_dashboard.php"), FakeReply::error(200, QStringLiteral("设备不存在"), 404));
    EXPECT_FAILURE(run(client().getHj212DeviceDashboard(kContext, "mn", Hj212ModelType::trend)), "ApiException", "设备不存在", 404);
    // The reply succeeds but holds an array where an object is needed. The client wraps the
    // resulting error in its own message.
    service().on("GET", apiPath("hj212_device_dashboard.php"), FakeReply::ok(ordered_json::array()));
    auto typeError = run(client().getHj212DeviceDashboard(kContext, "mn", Hj212ModelType::trend));
    QVERIFY(typeError->failure);
    // The rest of the message is the text of the inner error, so just the prefix is compared.
    QVERIFY(typeError->failure->message.startsWith(QStringLiteral("获取 212 设备数据失败: ")));
    QCOMPARE(typeError->failure->code, qint64(0));
  }

};

VELTRO_TEST_MAIN(MonitoringApiTest)
#include "monitoring_api_test.moc"
