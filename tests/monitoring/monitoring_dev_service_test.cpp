// The development service's monitoring routes driven by the real client: every demo reply reads
// into the monitoring models, and a request without a session is refused.

#include "await_task.h"
#include "dev_service.h"
#include "map_script_stub.h"
#include "foundation/config/build_config.h"
#include "monitoring/models/ai_device_detail.h"
#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"
#include "monitoring/models/ai_device_map_models.h"
#include "monitoring/models/ai_facility_automatic_record.h"
#include "monitoring/models/ai_facility_dashboard_data.h"
#include "work/services/ai_facility_automatic_records_repository.h"
#include "monitoring/models/hj212_device_dashboard.h"
#include "outcome.h"
#include "routes.h"
#include "monitoring/monitoring_api.h"
#include "test_certificates.h"
#include "test_main.h"
#include "monitoring/utils/map_coordinates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

using namespace veltro;
using namespace veltro::monitoring;
using test::awaitTask;

// Each test starts its own service, calls it over the network through the client and feeds the
// JSON into the models, so a change to the demo data or to a reader can break the counts below.
class MonitoringDevServiceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<dev::DevService> m_service;
  net::RequestScope m_scope;
  QString m_token;

  // The base address is worked out at the time of the call, so this must run after init has
  // overridden the origin. An empty token gives a client without a session.
  MonitoringApi client(std::optional<QString> token) {
    return MonitoringApi(api::ApiService(std::move(token), api::ApiService::_normalizeBaseUrl()), m_scope);
  }

 private Q_SLOTS:
  // The order matters: port 0 lets the system choose a free port, so the origin is known after
  // listen and can be handed to the client configuration just then. The session is created in this
  // service's own state, so its token is of no use to the service of another test.
  void init() {
    m_service = std::make_unique<dev::DevService>();
    dev::registerMonitoringRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    m_token = m_service->state().createSession(QStringLiteral("13800000001"));
  }
  void cleanup() { m_service.reset(); }

  void devicesAndDetails() {
    const MonitoringApi api = client(m_token);
    const Json list = awaitTask(api.getAiDevices(QStringLiteral("org:1")));
    QList<AiDeviceListItem> devices;
    for (const Json &item : list.at("devices")) devices.append(AiDeviceListItem::fromJson(item));
    // QCOMPARE leaves the test on a mismatch, which keeps the fixed indexes below within range.
    QCOMPARE(devices.size(), 3);
    QCOMPARE(devices[0].status, QStringLiteral("正常"));
    QCOMPARE(devices[2].status, QStringLiteral("停用"));

    const AiDeviceDetail detail =
        AiDeviceDetail::fromJson(awaitTask(api.getAiDeviceDetails(devices[0].machineId, devices[0].sensorId, false)));
    QCOMPARE(detail.averages1h.size(), 24);
    // The same 24 as above means that no hourly average was dropped when turned into a timed
    // point.
    QCOMPARE(timedDataPoints(detail.averages1h).size(), 24);
    QCOMPARE(detail.onOffRecords.size(), 3);
    QCOMPARE(detail.onOffRecords[0].note, QStringLiteral("首次开机"));
    // The last on/off record is still open, which the reader shows as an empty end time.
    QVERIFY(!detail.onOffRecords[2].endTime);

    // With the series flag set, the reply is read by the other detail model. Its 36 five-minute
    // averages come to 36 x 5 = 180 minutes.
    const AiDeviceDetailData chart =
        AiDeviceDetailData::fromJson(awaitTask(api.getAiDeviceDetails(devices[2].machineId, devices[2].sensorId, true)));
    QCOMPARE(chart.averages5min.size(), 36);
    QCOMPARE(chart.typeRangeMax, std::optional<double>(14));

    // run keeps the failure in an outcome for checking, where awaitTask is used for calls expected
    // to give a value.
    const auto missing = test::run(api.getAiDeviceDetails(QStringLiteral("none"), QStringLiteral("x"), false));
    EXPECT_FAILURE(missing, "ApiException", "设备不存在", 404);
  }

  void hj212Dashboard() {
    const Hj212DeviceDashboard dashboard = Hj212DeviceDashboard::fromJson(
        awaitTask(client(m_token).getHj212DeviceDashboard(std::nullopt, QStringLiteral("88888880000002"),
                                                          Hj212ModelType::anomaly)));
    // Asking for one station still returns the whole list of two; the choice shows in selectedMn.
    QCOMPARE(dashboard.devices.size(), 2);
    QCOMPARE(dashboard.selectedMn, QStringLiteral("88888880000002"));
    QCOMPARE(dashboard.metrics[0].code, QStringLiteral("a21026"));
    QCOMPARE(dashboard.metrics[0].points.size(), 24);
    QCOMPARE(dashboard.modelResults[0].type, Hj212ModelType(Hj212ModelType::anomaly));
  }

  void facilityDashboard() {
    const AiFacilityDashboardData data =
        AiFacilityDashboardData::fromJson(awaitTask(client(m_token).getAiFacilityDashboard(true)));
    QCOMPARE(data.facilities.size(), 9);
    // Details were asked for without naming a facility, yet the reply details one of the nine, not
    // all of them.
    QCOMPARE(data.facilityDetails.size(), 1);
    QVERIFY(aiFacilityScoreIsFresh(data.facilities[0]));
    QCOMPARE(data.facilities[0].assessedScore(), std::optional<qint64>(72));
    QCOMPARE(data.facilities[2].grade, QStringLiteral("待评估"));
    QCOMPARE(data.facilityDetails[0].criticalCount, qint64(1));
    // Another facility's detail carries parameters of every status.
    const AiFacilityDashboardData scr = AiFacilityDashboardData::fromJson(
        awaitTask(client(m_token).getAiFacilityDashboard(true, std::nullopt, QStringLiteral("fac-scr"))));
    // Naming a facility adds its detail after the one sent by default, hence last() here.
    QCOMPARE(scr.facilityDetails.size(), 2);
    QCOMPARE(scr.facilityDetails.last().facilityPublicId, QStringLiteral("fac-scr"));
    QCOMPARE(scr.facilityDetails.last().parameters.size(), 5);
  }

  // The automatic records page through the repository: one record is refused and counted.
  void automaticRecords() {
    const work::AiFacilityAutomaticRecordsRepository repository(
        api::ApiService(m_token, api::ApiService::_normalizeBaseUrl()));
    // A record that cannot be read does not fail the page: of 8 received, 1 is refused and 7 are
    // kept. Since 8 is below the limit of 10, no further page is expected.
    const work::AiFacilityAutomaticRecordPage page =
        awaitTask(repository.list(QStringLiteral("org_member:1"), std::nullopt, 10, std::nullopt, 0));
    QCOMPARE(page.received, 8);
    QCOMPARE(page.refused, 1);
    QCOMPARE(page.reports.size(), 7);
    QVERIFY(!page.hasMore);
    const AiFacilityAutomaticRecord generated =
        awaitTask(repository.detail(QStringLiteral("org_member:1"), 103, std::nullopt));
    QVERIFY(generated.formRecord.has_value());
  }

  void deviceMap() {
    const MonitoringApi api = client(m_token);
    const AiDeviceMapConfig config = AiDeviceMapConfig::fromJson(awaitTask(api.getAiDeviceMapConfig()));
    // The service reports no map until a script address is set, as standInMapScript does.
    QVERIFY(!config.configured);
    const Json points = awaitTask(api.getAiDeviceMapPoints(QStringLiteral("org:1")));
    int stations = 0;
    for (const Json &element : points.at("points")) {
      const AiDeviceMapPoint point = AiDeviceMapPoint::fromJson(element);
      stations += point.isHj212() ? 1 : 0;
      // Dereferencing lat and lng relies on each demo point having a position, and the conversion
      // must accept its coordinate system.
      QVERIFY(geographicMapCoordinate(point.item.coordSystem, *point.item.lat, *point.item.lng));
    }
    QCOMPARE(stations, 1);
    // Two sensors share one position.
    const Json &first = points.at("points")[0];
    // The first point matches itself, so a count of 2 means exactly one other point at its
    // position.
    int samePlace = 0;
    for (const Json &element : points.at("points")) {
      samePlace += element.at("lat") == first.at("lat") && element.at("lng") == first.at("lng") ? 1 : 0;
    }
    QCOMPARE(samePlace, 2);
    const Json heat = awaitTask(api.getAiDeviceMapHeatmap(std::nullopt));
    // 500 is also the radius the reader gives when a cell has no usable one.
    QCOMPARE(AiDeviceHeatmapPoint::fromJson(heat.at("points")[1]).radiusMeters, 500.0);
    const Json fences = awaitTask(api.getAiDeviceMapGeofences(std::nullopt));
    QCOMPARE(AiDeviceGeofence::fromJson(fences.at("geofences")[0]).points.size(), 4);
    QCOMPARE(AiDeviceGeofence::fromJson(fences.at("geofences")[1]).points.size(), 3);
  }

  // While the stand-in map script is served the map is configured with its address and a demo key,
  // and the script comes over TLS.
  void standInMapScript() {
    const test::TestCertificates &certificates = test::testCertificates();
    // Without usable certificates the TLS server cannot be set up, so the test is skipped with the
    // reason and not failed.
    if (!certificates.isValid()) QSKIP(qPrintable(certificates.error));
    server::HttpServer script;
    // TLS is configured before listening, and the origin is read afterwards, once the port is
    // known.
    script.setTlsConfiguration(certificates.serverConfiguration());
    dev::serveMapScriptStub(script);
    QVERIFY(script.listen(0));
    const QString endpoint = script.origin() + QStringLiteral("/api?v=4.0");
    // The address goes into the state of the running service, so the next configuration request
    // already reports it.
    dev::setMapScriptEndpoint(m_service->state(), endpoint);

    const AiDeviceMapConfig config = AiDeviceMapConfig::fromJson(awaitTask(client(m_token).getAiDeviceMapConfig()));
    QVERIFY(config.configured);
    QCOMPARE(config.jsApiUrl, std::optional<QString>(endpoint));
    QCOMPARE(config.webJsKey, std::optional<QString>(QStringLiteral("dev-map-key")));

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(script.origin() + QStringLiteral("/api?v=4.0&tk=dev-map-key")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The test authority is unknown to the system, so the handshake would fail without it. It is
    // set on this request alone and leaves the default configuration untouched.
    tls.setCaCertificates({certificates.ca});
    request.setSslConfiguration(tls);
    QNetworkReply *reply = network.get(request);
    // The reply finishes from the event loop, which first runs in wait, so a spy connected after
    // get still catches the signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(u"application/javascript"));
    const QByteArray body = reply->readAll();
    // The whole body is compared with the stub, so a script cut short or altered on the way would
    // fail.
    QCOMPARE(body, dev::mapScriptStub());
    QVERIFY(body.contains("window.T = {"));
    reply->deleteLater();
  }

  // Without a token the call has to end in a failure with code 401, even for the plain device
  // list.
  void needsASession() {
    const auto out = test::run(client(std::nullopt).getAiDevices(std::nullopt));
    QVERIFY(out->failure);
    QCOMPARE(out->failure->code, qint64(401));
  }
};

VELTRO_TEST_MAIN(MonitoringDevServiceTest)
#include "monitoring_dev_service_test.moc"
