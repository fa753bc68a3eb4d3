// The device detail dialog: its duration, range and overview rules, and the dialog against the fake
// service (first read, the 5 s reads, a failed read after a success, the identity guard).

#include "endpoint_test.h"
#include "layout_walker.h"
#include "monitoring/monitoring_api.h"
#include "test_main.h"
#include "devices/widgets/ai_device_detail_dialog.h"
#include "charts/widgets/device_line_chart.h"
#include "kit/segmented_button.h"

#include <QLabel>
#include <QToolButton>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::monitoring;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kDetails = apiPath("get_ai_device_details.php");

// Makes points at equal steps from midnight on 1 May 2026. The index is widened to 64 bits before
// the multiplication, so the offset in seconds is not computed in int.
QList<DataPoint> points(const QList<double> &values, int stepHours = 1) {
  QList<DataPoint> list;
  const QDateTime start(QDate(2026, 5, 1), QTime(0, 0));
  for (qsizetype i = 0; i < values.size(); ++i) list.append({start.addSecs(qint64(i) * stepHours * 3600), values.at(i)});
  return list;
}

// Gives empty text for a label that is absent as well as for one that is hidden, so an empty
// result does not tell the two apart. Visibility is judged relative to root, so it works whether
// or not root itself is shown.
QString text(QWidget *root, const QString &name) {
  auto *label = root->findChild<QLabel *>(name);
  return label && label->isVisibleTo(root) ? label->text() : QString();
}

// A reply chosen for its fallbacks: no unit symbol but a unit name, no location text but
// coordinates, one of them as text, and a 1 hour list whose time cannot be read. There is no 24
// hour list, and the current period has no end.
ordered_json detailReply() {
  return {{"unit_symbol", ""},
          {"unit_name", "毫克每立方米"},
          {"device_location", ""},
          {"lat", 31.23},
          {"lng", "121.47"},
          {"averages_1h", {{{"time", "bad"}, {"value", 1}}}},
          {"averages_3h",
           {{{"time", "2026-05-01T08:00:00"}, {"value", 3.5}}, {{"time", "2026-05-01T09:00:00"}, {"value", 4.25}}}},
          {"state_timeline_14d",
           {{{"state", "online_running"}, {"start_time", "2026-05-01T08:00:00"}, {"is_current", true}},
            {{"state", "offline_stopped"}, {"start_time", "2026-04-30T08:00:00"}, {"end_time", "2026-04-30T09:00:00"},
             {"duration_sec", 3600}}}}};
}

}  // namespace

class AiDeviceDetailTest : public QObject, public EndpointTest<MonitoringApi> {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest runs init before each test function and data row, and cleanup after it, so replies and
  // recorded requests do not carry over from one case to the next.
  void init() { QVERIFY(startService()); }
  void cleanup() { stopService(); }

  // From a minute upwards the text has the two largest units, even if the second is 0, and cuts
  // off the rest. 3725 s is 1 h 2 min 5 s, and the 5 s are dropped, not rounded.
  void durations_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0秒";
    QTest::newRow("59 s") << qint64(59) << "59秒";
    QTest::newRow("120 s") << qint64(120) << "2分钟0秒";
    QTest::newRow("75 s") << qint64(75) << "1分钟15秒";
    QTest::newRow("one hour") << qint64(3600) << "1小时0分钟";
    QTest::newRow("1 h 2 min 5 s") << qint64(3725) << "1小时2分钟";
    // 86399 s is 23 h 59 min 59 s; rounding up would show a whole day too early.
    QTest::newRow("a second short of a day") << qint64(86399) << "23小时59分钟";
    QTest::newRow("one day") << qint64(86400) << "1天0小时";
    QTest::newRow("1 d 1 h 1 min") << qint64(90060) << "1天1小时";
  }

  void durations() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(seconds), text);
  }

  void currentPeriodsCountUp() {
    const QDateTime clock(QDate(2026, 5, 1), QTime(10, 0));
    OnOffRecord record;
    record.isCurrent = true;
    // A current period is measured from its start to the given clock, not read from durationSec,
    // so moving the clock on by one second adds one second.
    record.startTime = clock.addSecs(-75);
    QCOMPARE(formatDuration(displayDurationSec(record, clock)), QStringLiteral("1分钟15秒"));
    QCOMPARE(formatDuration(displayDurationSec(record, clock.addSecs(1))), QStringLiteral("1分钟16秒"));
    // The start now lies after the clock, and the difference would be -30. The stored duration of
    // 7 is used instead.
    record.startTime = clock.addSecs(30);
    record.durationSec = 7;
    QCOMPARE(displayDurationSec(record, clock), 7);
  }

  // In each row the interval is a quarter of the range: for 0 and 10 it is (11.0 + 0.5) / 4 =
  // 2.875.
  void trendRanges_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("minY");
    QTest::addColumn<double>("maxY");
    QTest::addColumn<double>("interval");
    QTest::newRow("one point of 5") << QList<double>{5} << 4.5 << 5.5 << 0.25;
    // The span of 10 gets 5 percent of room below and 10 percent above, which puts the bottom at
    // -0.5 although no value is negative.
    QTest::newRow("0 and 10") << QList<double>{0, 10} << -0.5 << 11.0 << 2.875;
    // A single value has no span to take a percentage of, so the range must be widened another way
    // or the interval would be 0.
    QTest::newRow("one point of 0") << QList<double>{0} << -0.1 << 0.5 << 0.15;
    QTest::newRow("0.2 and 0.3") << QList<double>{0.2, 0.3} << 0.0 << 0.5 << 0.125;
  }

  void trendRanges() {
    QFETCH(QList<double>, values);
    QFETCH(double, minY);
    QFETCH(double, maxY);
    QFETCH(double, interval);
    const std::optional<TrendChartRange> range = trendChartRange(points(values));
    // The range is optional, so it is checked before the lines below dereference it.
    QVERIFY(range);
    QVERIFY2(qAbs(range->minY - minY) < 1e-9, qPrintable(QString::number(range->minY)));
    QVERIFY2(qAbs(range->maxY - maxY) < 1e-9, qPrintable(QString::number(range->maxY)));
    QVERIFY2(qAbs(range->interval - interval) < 1e-9, qPrintable(QString::number(range->interval)));
  }

  void trendDatesAndOverview() {
    // Both sets of points begin at midnight and end on the same day, at 20:00 and at 21:00. The
    // length of the span therefore decides whether the date is shown, not a change of day.
    QVERIFY(!trendChartShowsDate(points({1, 2}, 20)));
    QVERIFY(trendChartShowsDate(points({1, 2}, 21)));
    const std::optional<DataPoint> overview = readOverviewPoint(detailReply());
    QVERIFY(overview);
    // The 1 hour point has an unreadable time and is passed over, so the value is the later of the
    // two 3 hour points.
    QCOMPARE(overview->value, 4.25);
    QVERIFY(!readOverviewPoint(ordered_json{{"averages_1h", {{{"value", "x"}, {"time", "2026-05-01"}}}}}));
  }

  void dialogReadsAndShowsTheDevice() {
    // The reply has to be in place before the dialog is shown, since the dialog starts reading on
    // its own.
    service().on("GET", kDetails, FakeReply::ok(detailReply()));
    AiDeviceDetailDialog::Inputs inputs;
    inputs.machineId = QStringLiteral("M1");
    inputs.sensorId = QStringLiteral("S1");
    inputs.deviceName = QStringLiteral("一号排口颗粒物");
    inputs.client = api::ApiService(kTestToken, api::ApiService::_normalizeBaseUrl());
    // The spaces around the id are deliberate: the query below carries it trimmed, and it must
    // still match the current identity.
    inputs.identityContextId = QStringLiteral(" org_member:7 ");
    QString current = QStringLiteral("org_member:7");
    // The callback holds current by reference, so the test can change the identity later. current
    // and mapAsked are declared before the dialog and thus outlive it.
    inputs.currentIdentityContextId = [&current] { return std::optional<QString>(current); };
    bool mapAsked = false;
    inputs.showOnMap = [&mapAsked] { mapAsked = true; };
    AiDeviceDetailDialog dialog(inputs);
    // Shortens the interval to 80, so that the failed read and the recovery further down come
    // within the time QTRY waits.
    dialog.setRefreshIntervalForTesting(80);
    dialog.resize(860, 640);
    dialog.show();
    // Checked before the event loop gets to handle the reply; after the wait below, the loading
    // state could already be gone.
    QVERIFY(dialog.findChild<QWidget *>("ai-device-detail-loading")->isVisible());
    QTRY_VERIFY(dialog.detail().has_value());
    // Looks at the first request because the short interval may have added more by now.
    QCOMPARE(queryText(service().requests().first()), QStringLiteral("machine_id=M1&sensor_id=S1&contextId=org_member:7"));
    // The space at the end stays because the unit symbol is empty; the unit name has its own
    // label.
    QCOMPARE(text(&dialog, "ai-device-detail-overview-value"), QStringLiteral("4.25 "));
    QCOMPARE(text(&dialog, "ai-device-detail-unit-value"), QStringLiteral("毫克每立方米"));
    QCOMPARE(text(&dialog, "ai-device-detail-location-value"), QStringLiteral("已记录坐标"));
    QCOMPARE(text(&dialog, "ai-device-detail-location-supporting"), QStringLiteral("31.230000, 121.470000 · 查看地图"));
    QTest::mouseClick(dialog.findChild<QWidget *>("ai-device-detail-location"), Qt::LeftButton);
    QVERIFY(mapAsked);
    VERIFY_LAYOUT(&dialog);
    grabPicture(&dialog, QStringLiteral("ai_device_detail_overview.png"));

    dialog.findChild<kit::SegmentedButton *>("ai-device-detail-tabs")->button(QStringLiteral("趋势"))->click();
    QCOMPARE(text(&dialog, "ai-device-detail-trend-title"), QStringLiteral("最近 1 小时"));
    // The reply has no list for 24 hours, so the empty text appears in place of the chart.
    dialog.findChild<kit::SegmentedButton *>("ai-device-detail-hours")->button(QStringLiteral("24"))->click();
    QCOMPARE(text(&dialog, "ai-device-detail-trend-empty"), QStringLiteral("无数据"));
    dialog.findChild<kit::SegmentedButton *>("ai-device-detail-hours")->button(QStringLiteral("3"))->click();
    QVERIFY(dialog.trendChart()->isVisible());
    QCOMPARE(text(&dialog, "ai-device-detail-trend-title"), QStringLiteral("最近 3 小时"));
    // The two points are an hour apart, well below the span that brings in dates, so the labels
    // hold the time alone.
    QCOMPARE(dialog.trendChart()->bottomLabels(), (QStringList{"08:00", "09:00"}));
    grabPicture(&dialog, QStringLiteral("ai_device_detail_trend.png"));

    dialog.findChild<kit::SegmentedButton *>("ai-device-detail-tabs")->button(QStringLiteral("记录"))->click();
    QWidget *first = dialog.findChild<QWidget *>("ai-device-detail-record-0");
    QVERIFY(first);
    // The first record is the current one and has no end time, so its period ends in "现在".
    QCOMPARE(text(first, "ai-device-detail-record-period").endsWith(QStringLiteral("现在")), true);
    // The legend's dots are the colours of the records' states.
    QStringList legend;
    for (QLabel *label : dialog.findChildren<QLabel *>("ai-device-detail-record-legend-item")) legend << label->text();
    QCOMPARE(legend.size(), 3);
    QVERIFY(legend.at(0).contains(QStringLiteral("#1e8e3e")) && legend.at(0).contains(QStringLiteral("在线-启动")));
    QVERIFY(legend.at(1).contains(QStringLiteral("#b06000")));
    QVERIFY(legend.at(2).contains(QStringLiteral("#6b7280")));

    // A failed read keeps the detail and adds the message; the next success removes it.
    service().on("GET", kDetails, FakeReply::text(500, "down"));
    // The refresh timer makes this read; the test just swaps the reply and waits.
    QTRY_COMPARE(text(&dialog, "ai-device-detail-error"), QStringLiteral("设备详情加载失败，请重试"));
    QVERIFY(dialog.detail().has_value());
    service().on("GET", kDetails, FakeReply::ok(detailReply()));
    // The helper returns empty text for a hidden or removed label, so either way of clearing the
    // message passes.
    QTRY_VERIFY(text(&dialog, "ai-device-detail-error").isEmpty());

    // Another identity closes the dialog.
    current = QStringLiteral("org_member:9");
    dialog.identityChanged();
    QTRY_VERIFY(!dialog.isVisible());
  }

  void aFirstFailureShowsTheMessageAlone() {
    // The request itself succeeds, but a list field holds text. That has to count as a failed
    // read, not as a device without data.
    service().on("GET", kDetails, FakeReply::ok({{"averages_1h", "not a list"}}));
    AiDeviceDetailDialog::Inputs inputs;
    inputs.machineId = QStringLiteral("M1");
    inputs.client = api::ApiService(kTestToken, api::ApiService::_normalizeBaseUrl());
    // No identity is given on either side here, and the dialog still reads.
    inputs.currentIdentityContextId = [] { return std::optional<QString>(); };
    AiDeviceDetailDialog dialog(inputs);
    dialog.show();
    // With no earlier detail to keep, the message takes the state label, not the error label used
    // after a success.
    QTRY_COMPARE(text(&dialog, "ai-device-detail-state"), QStringLiteral("设备详情加载失败，请重试"));
    QVERIFY(!dialog.detail());
  }
};

VELTRO_TEST_MAIN(AiDeviceDetailTest)
#include "ai_device_detail_test.moc"
