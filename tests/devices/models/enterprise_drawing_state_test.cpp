// Telemetry times, communication states and the drawing state, colour and texts of fact rows.

#include "devices/models/enterprise_drawing_state.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::devices;
using ordered_json = nlohmann::ordered_json;

namespace {

// Checks how a device's telemetry row is reduced to what a drawing shows. Time stamps are read
// first, the reported communication state is then aged against the row's own window, and the
// drawing state, label and summary follow from the row as it stands at that moment. The current
// time is passed in as a fixed value, never read from the clock, so that ages come out the same on
// each run.
const QDateTime kNow(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
// Derived from kNow, so it has to stay below it: globals in one file are initialised from top to
// bottom.
const qint64 kNowSeconds = kNow.toSecsSinceEpoch();

// A row received `packetAge` and measured `measurementAge` seconds before kNow, with a 300 s window.
ordered_json row(const char *communication, qint64 packetAge, qint64 measurementAge, const char *state = "running") {
  // An age becomes an absolute stamp in seconds: 301 gives kNowSeconds - 301, just outside the
  // window, and a negative age gives a stamp in the future.
  return ordered_json{{"communicationState", communication},
                      {"freshness", {{"windowSeconds", 300}}},
                      {"latestReceivedAt", kNowSeconds - packetAge},
                      {"latestMeasurementObservedAt", kNowSeconds - measurementAge},
                      {"state", state}};
}

}  // namespace

class EnterpriseDrawingStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void telemetryTimeReadsSecondsAndText() {
    const auto seconds = enterpriseTelemetryTime(ordered_json(kNowSeconds));
    QCOMPARE(*seconds, kNow);
    QCOMPARE(seconds->timeSpec(), Qt::UTC);
    // Fractions of a second are kept: half a second more is 500 ms.
    QCOMPARE(enterpriseTelemetryTime(ordered_json(double(kNowSeconds) + 0.5))->toMSecsSinceEpoch(),
             kNow.toMSecsSinceEpoch() + 500);
    // 0.0019 s is 1.9 ms and gives 1, so the rest is cut off, not rounded.
    QCOMPARE(enterpriseTelemetryTime(ordered_json(0.0019))->toMSecsSinceEpoch(), 1);
    // 08:00 at +08:00 is midnight UTC, the same instant as kNow.
    QCOMPARE(*enterpriseTelemetryTime(ordered_json("2024-05-01T08:00:00+08:00")), kNow);
    // Text without an offset is read in the machine's zone. Its instant therefore varies by
    // machine, and only the kind of time and the clock reading are compared.
    const auto local = enterpriseTelemetryTime(ordered_json("2024-05-01T08:30:00"));
    QCOMPARE(local->timeSpec(), Qt::LocalTime);
    QCOMPARE(local->time(), QTime(8, 30));
    QVERIFY(!enterpriseTelemetryTime(ordered_json("yesterday")));
    QVERIFY(!enterpriseTelemetryTime(ordered_json()));
    QVERIFY(!enterpriseTelemetryTime(nullptr));
    // This many seconds cannot be held as 64-bit milliseconds, so the result is no time instead of
    // an overflowed one.
    QVERIFY(!enterpriseTelemetryTime(ordered_json(1e300)));
  }

  void communicationStateAtNow_data() {
    QTest::addColumn<QString>("communication");
    QTest::addColumn<qint64>("packetAge");
    QTest::addColumn<qint64>("measurementAge");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fresh") << "recent_measurement" << qint64(10) << qint64(10) << "recent_measurement";
    QTest::newRow("packet 301 s ago") << "recent_measurement" << qint64(301) << qint64(10) << "stale";
    // The limit belongs to the window: 300 s is still recent, while 301 s in the row above is
    // stale.
    QTest::newRow("packet exactly 300 s ago") << "recent_measurement" << qint64(300) << qint64(10) << "recent_measurement";
    // The packet is in time but the measurement, at 400 s, is not, so the state drops one step and
    // not all the way to stale.
    QTest::newRow("measurement old") << "recent_measurement" << qint64(10) << qint64(400) << "recent_packet_only";
    // The age of the measurement plays no part once the state is packet only; the next row shows
    // that the packet's age still does.
    QTest::newRow("packet only stays") << "recent_packet_only" << qint64(10) << qint64(99999) << "recent_packet_only";
    QTest::newRow("packet only goes stale") << "recent_packet_only" << qint64(301) << qint64(10) << "stale";
    // A stamp ahead of kNow, as from a clock that runs fast, gives a negative age and counts as
    // recent.
    QTest::newRow("future packet") << "recent_measurement" << qint64(-5000) << qint64(0) << "recent_measurement";
    // States other than the two recent ones pass through whatever the ages are.
    QTest::newRow("other state unchanged") << "never_received" << qint64(9999) << qint64(9999) << "never_received";
  }
  void communicationStateAtNow() {
    QFETCH(QString, communication);
    QFETCH(qint64, packetAge);
    QFETCH(qint64, measurementAge);
    QFETCH(QString, expected);
    // The temporary byte array lives until the end of this statement, and the JSON row copies the
    // text before then.
    const ordered_json r = row(communication.toUtf8().constData(), packetAge, measurementAge);
    QCOMPARE(enterpriseCommunicationState(r, kNow), std::optional<QString>(expected));
  }

  void communicationStateWithoutStateOrWindow() {
    // With no reported state, the explicit offline flag alone gives configuration_pending; an
    // empty row gives no state.
    QCOMPARE(enterpriseCommunicationState(ordered_json{{"explicitlyOffline", true}}, kNow),
             std::optional<QString>(QStringLiteral("configuration_pending")));
    QCOMPARE(enterpriseCommunicationState(ordered_json::object(), kNow), std::optional<QString>());
    ordered_json textWindow = row("recent_measurement", 9999, 9999);
    // The window must be a number. As text it is ignored and nothing is aged, so even 9999 s
    // leaves the state as reported.
    textWindow["freshness"]["windowSeconds"] = "300";
    QCOMPARE(enterpriseCommunicationState(textWindow, kNow), std::optional<QString>(QStringLiteral("recent_measurement")));
  }

  void drawingStateLabelAndColour_data() {
    QTest::addColumn<QString>("rowJson");
    QTest::addColumn<QString>("state");  // empty: none
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("summary");
    // %3 directly follows the quoted state, so extra fields passed for it must start with a comma.
    const QString fresh = QStringLiteral(R"({"communicationState": "recent_measurement", "freshness": {"windowSeconds": 300},
        "latestReceivedAt": %1, "state": "%2"%3})");
    // Ten seconds old, well inside the 300 s window.
    const QString now = QString::number(kNowSeconds - 10);
    QTest::newRow("standby is stopped") << fresh.arg(now, "standby", "") << "stopped" << "停用" << "停用";
    QTest::newRow("running with value") << fresh.arg(now, "running", R"(, "latestValue": 12.345)") << "running" << "运行"
                                        << "运行 · 12.35 kW";
    // A value sent as text is not taken as a number, so the summary stays without a figure.
    QTest::newRow("running with text value") << fresh.arg(now, "running", R"(, "latestValue": "12")") << "running" << "运行" << "运行";
    QTest::newRow("abnormal") << fresh.arg(now, "abnormal", "") << "abnormal" << "异常" << "异常";
    // The explicit flag wins over a fresh packet and a reported state of running.
    QTest::newRow("explicitly offline") << fresh.arg(now, "running", R"(, "explicitlyOffline": true)") << "offline" << "离线" << "离线";
    QTest::newRow("offline without communication") << R"({"explicitlyOffline": true, "state": "running"})" << "offline" << "离线" << "离线";
    // One second past the window makes the row stale, which is drawn as offline although it still
    // says running.
    QTest::newRow("stale") << fresh.arg(QString::number(kNowSeconds - 301), "running", "") << "offline" << "离线" << "离线";
    // With calibration switched off the reported state is not used, but the measured value is
    // still shown, with two decimals: 3 becomes 3.00 kW.
    QTest::newRow("uncalibrated with value") << fresh.arg(now, "running", R"(, "operatingCalibration": {"enabled": false}, "latestValue": 3)")
                                             << "" << "状态待识别" << "状态待识别 · 3.00 kW";
    QTest::newRow("uncalibrated without value") << fresh.arg(now, "running", R"(, "operatingCalibration": {"enabled": false})")
                                                << "" << "暂无数据" << "暂无数据";
    QTest::newRow("empty row") << "{}" << "" << "未接入" << "未接入";
    // A device id alone is enough to count as connected but without data; the blank id and empty
    // trend in the next row are not.
    QTest::newRow("device only") << R"({"deviceId": "d1"})" << "" << "暂无数据" << "暂无数据";
    QTest::newRow("blank device id") << R"({"deviceId": "", "trend": []})" << "" << "未接入" << "未接入";
    // A state outside the known ones is not drawn and reads as no data.
    QTest::newRow("unknown state") << fresh.arg(now, "paused", "") << "" << "暂无数据" << "暂无数据";
  }
  void drawingStateLabelAndColour() {
    QFETCH(QString, rowJson);
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(QString, summary);
    const ordered_json r = ordered_json::parse(rowJson.toStdString());
    const std::optional<QString> expected = state.isEmpty() ? std::nullopt : std::optional<QString>(state);
    QCOMPARE(enterpriseDrawingState(r, kNow), expected);
    QCOMPARE(enterpriseDeviceStateLabel(r, kNow), label);
    QCOMPARE(enterpriseDeviceSummary(r, kNow), summary);
  }

  void drawingColours() {
    QCOMPARE(enterpriseDrawingColor(QStringLiteral("running")), std::optional<quint32>(0xFF2E7D32u));
    QCOMPARE(enterpriseDrawingColor(QStringLiteral("stopped")), std::optional<quint32>(0xFFC62828u));
    QCOMPARE(enterpriseDrawingColor(QStringLiteral("abnormal")), std::optional<quint32>(0xFFF9A825u));
    // Offline shares its colour with abnormal, so only the label tells the two apart.
    QCOMPARE(enterpriseDrawingColor(QStringLiteral("offline")), std::optional<quint32>(0xFFF9A825u));
    QCOMPARE(enterpriseDrawingColor(std::nullopt), std::optional<quint32>());
  }
};

VELTRO_TEST_MAIN(EnterpriseDrawingStateTest)
#include "enterprise_drawing_state_test.moc"
