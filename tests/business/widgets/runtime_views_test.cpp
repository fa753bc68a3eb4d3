// The runtime views: telemetry status, power chart and runtime card, outlet tree, runtime board and
// the device runtime detail. Pure rules as tables; the board against the fake service on a fake
// clock; the views by objectName and model keys. The machine's zone is New York (set by CMake), so
// business dates and local labels are told apart.

#include "await_task.h"
#include "fake_service.h"
#include "gate.h"
#include "layout_walker.h"
#include "test_main.h"

#include "foundation/async/clock.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/enterprise_device_runtime_detail.h"
#include "business/widgets/enterprise_outlet_tree.h"
#include "business/widgets/enterprise_power_chart.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "business/widgets/enterprise_runtime_tooltip.h"
#include "business/widgets/enterprise_telemetry_status.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPen>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The routes of the fake service and the request counts use this one path. What is asked for is in
// the query, so a test that cares about it reads the action parameter.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");
// This is 16:00 at UTC+8 and 04:00 in New York, the same date in all three. A label made in the
// wrong zone therefore shows a wrong hour; the board's date test uses a later time to separate the
// dates as well.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);

// Converting to UTC first makes the text end in "Z". A text without a zone is read differently by
// the code under test, and has cases of its own.
std::string iso(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// Both times are counted back from kNow, not from a test's clock, and are equal, so a packet
// within the window also has a measurement within it. With the defaults, 10 s old in a window of
// 300 s, the device is online. There is no unit, workshop or outlet; tests add these where they
// matter.
Json row(const char *id, const char *state, qint64 receivedAgo = 10, double window = 300) {
  return Json{{"objectId", id},
              {"objectName", std::string("设备") + id},
              {"communicationState", "recent_measurement"},
              {"state", state},
              {"freshness", {{"windowSeconds", window}}},
              {"latestReceivedAt", iso(kNow.addSecs(-receivedAgo))},
              {"latestMeasurementObservedAt", iso(kNow.addSecs(-receivedAgo))},
              {"latestValue", 12.5}};
}

// The fake service's origin is read once, here, so the tests start that service before they call
// this. The caller owns the result and hands out a plain pointer, which must not be used after the
// owner is gone.
std::unique_ptr<work::EnterpriseWorkService> workService(FakeService &service) {
  work::EnterpriseWorkService::Options options;
  options.baseUrl = service.origin() + QStringLiteral("/api");
  return std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"),
                                                       QStringLiteral("tok"), options);
}

// Pages of `total` rows, `limit` at a time; `hasMore` exactly as given in `more` when set.
FakeHandler pages(int total, std::optional<Json> more = std::nullopt) {
  // For 70 rows, offset 50 and limit 50 the loop runs from 50 to min(70, 100), giving d50 to d69,
  // and hasMore is false because 100 is not below 70. An offset past the end gives an empty list.
  // A query without a limit counts as limit 0 and gives no rows.
  return [total, more](const ServerRequest &request) {
    const int offset = request.queryValue(QStringLiteral("offset")).toInt();
    const int limit = request.queryValue(QStringLiteral("limit")).toInt();
    Json items = Json::array();
    for (int i = offset; i < std::min(total, offset + limit); ++i) {
      items.push_back(row(("d" + std::to_string(i)).c_str(), "running"));
    }
    // The override is a JSON value rather than a bool, so that a test can send the text "true". It
    // is repeated on each page, whatever the offset.
    return FakeReply::ok({{"items", items}, {"hasMore", more ? *more : Json(offset + limit < total)}});
  };
}

}  // namespace

// Rules are tested by calling the free functions with JSON and a fixed time; state objects and
// widgets run against a fake clock and, where they read the board, a local fake service. Time
// moves by hand in these tests, but replies still arrive through the event loop, which is why
// QTRY_ checks follow an advance or a click.
class RuntimeViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Qt Test runs this and cleanup() around each test function and each of its data rows, so no row
  // sees widgets left by the one before.
  void init() {
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    // isVisible() is true only if the ancestors are shown too. Without this call the visibility
    // checks on children would fail, and the negated ones would pass for the wrong reason.
    m_window->show();
  }

  // Resetting the window deletes the widgets parented to it. The lifecycle override sits in a
  // shared instance and would otherwise reach the next test. Events still queued are handled last,
  // before that test starts.
  void cleanup() {
    m_window.reset();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    QCoreApplication::processEvents();
  }

  // ---- telemetry ----

  void communicationLabel_data() {
    QTest::addColumn<QByteArray>("rowJson");
    QTest::addColumn<QString>("label");
    const auto at = [](int secondsAgo) { return iso(kNow.addSecs(-secondsAgo)); };
    // The explicit offline flag is enough by itself; no communicationState is needed for a
    // definite label.
    QTest::newRow("offline without state") << QByteArray(R"({"explicitlyOffline":true})") << "离线 · 未完成配置";
    QTest::newRow("nothing") << QByteArray("{}") << "通信状态待核验";
    // At 301 s the packet is one second beyond the window, and the age outweighs the state sent by
    // the server, which still says a measurement came recently.
    QTest::newRow("packet 301 s ago") << QByteArray(Json{{"communicationState", "recent_measurement"},
                                                         {"freshness", {{"windowSeconds", 300}}},
                                                         {"latestReceivedAt", at(301)}}.dump().c_str())
                                      << "离线 · 通信超时";
    // The window includes its end: 300 s in a window of 300 s is still online. The row has no
    // measurement time, and a missing one does not count as an old one.
    QTest::newRow("packet exactly 300 s ago") << QByteArray(Json{{"communicationState", "recent_measurement"},
                                                                 {"freshness", {{"windowSeconds", 300}}},
                                                                 {"latestReceivedAt", at(300)}}.dump().c_str())
                                              << "在线 · 已收数据";
    // The two ages are judged separately. A packet 10 s old keeps the device online, while the
    // measurement at 400 s is beyond the window and changes what the label says it is waiting for.
    QTest::newRow("measurement old") << QByteArray(Json{{"communicationState", "recent_measurement"},
                                                        {"freshness", {{"windowSeconds", 300}}},
                                                        {"latestReceivedAt", at(10)},
                                                        {"latestMeasurementObservedAt", at(400)}}.dump().c_str())
                                     << "在线 · 等待有效测量数据";
    // The server already says that only packets arrive, so the age of the last measurement, here
    // far beyond the window, changes nothing.
    QTest::newRow("packet only stays") << QByteArray(Json{{"communicationState", "recent_packet_only"},
                                                          {"freshness", {{"windowSeconds", 300}}},
                                                          {"latestReceivedAt", at(10)},
                                                          {"latestMeasurementObservedAt", at(99999)}}.dump().c_str())
                                       << "在线 · 等待有效测量数据";
    // A window sent as text is not converted to a number. Without a usable window there is no
    // timeout, so even a packet 9999 s old leaves the server's state standing.
    QTest::newRow("text window disables") << QByteArray(Json{{"communicationState", "recent_measurement"},
                                                             {"freshness", {{"windowSeconds", "300"}}},
                                                             {"latestReceivedAt", at(9999)}}.dump().c_str())
                                          << "在线 · 已收数据";
    QTest::newRow("never") << QByteArray(R"({"communicationState":"never_received"})") << "离线 · 尚未收到报文";
    // An unknown state gets the same neutral label as a row without one, not an offline label.
    QTest::newRow("unknown") << QByteArray(R"({"communicationState":"odd"})") << "通信状态待核验";
  }
  void communicationLabel() {
    QFETCH(QByteArray, rowJson);
    QFETCH(QString, label);
    QCOMPARE(enterpriseCommunicationLabel(json::parse(rowJson), kNow), label);
  }

  void statusLines_data() {
    QTest::addColumn<QByteArray>("rowJson");
    QTest::addColumn<QString>("operating");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("observation");
    const std::string fresh = iso(kNow.addSecs(-10));
    // A row that is online and has a fresh measurement. The cases built on it differ just in the
    // fields they name.
    const Json base{{"communicationState", "recent_measurement"}, {"freshness", {{"windowSeconds", 300}}},
                    {"latestReceivedAt", fresh}, {"latestMeasurementObservedAt", fresh}};
    // Overlays top-level keys: a nested object in extra replaces the one in the base and is not
    // merged with it. The text is dumped here and parsed again by the test, so the number types
    // must survive that trip.
    auto with = [&](Json extra) {
      Json r = base;
      for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
      return QByteArray(r.dump().c_str());
    };
    // Ten seconds before 08:00:00 UTC is 07:59:50, shown at UTC+8 as 15:59:50.
    const QString seen = QStringLiteral("最近观测：2024-06-01 15:59:50");
    // An integer is shown without decimals. The next case sends 12.0 and expects "12.0", so the
    // JSON number type decides and the value alone does not.
    QTest::newRow("running integer") << with({{"state", "running"}, {"latestValue", 12}, {"unit", "kW"}}) << "运行"
                                     << "12 kW" << seen;
    QTest::newRow("standby real") << with({{"state", "standby"}, {"latestValue", 12.0}, {"unit", "kW"}}) << "电气待机"
                                  << "12.0 kW" << seen;
    // A calibration that is still learning hides the "running" sent with it. The row has no
    // latestValue, so the value is a dash followed by the space that stands before the unit.
    QTest::newRow("learning") << with({{"state", "running"}, {"operatingCalibration", {{"enabled", false}, {"state", "learning"}}}})
                              << "识别中" << "— " << seen;
    // With calibration enabled but no state the line asks for confirmation instead of
    // disappearing. Compare the rows without calibration or state, where the operating line is
    // empty.
    QTest::newRow("calibrated no state") << with({{"operatingCalibration", {{"enabled", true}}}}) << "状态待确认" << "— "
                                         << seen;
    // The row carries a state and a value, but its measurement is 400 s old, so neither may be
    // shown as current. The observation time is still given: 07:53:20 UTC, or 15:53:20 at UTC+8.
    QTest::newRow("packet only: no line, dash")
        << QByteArray(Json{{"communicationState", "recent_measurement"}, {"freshness", {{"windowSeconds", 300}}},
                           {"latestReceivedAt", fresh}, {"latestMeasurementObservedAt", iso(kNow.addSecs(-400))},
                           {"latestValue", 3.5}, {"state", "running"}}.dump().c_str())
        << QString() << "— " << "最近观测：2024-06-01 15:53:20";
    // 1714521600 is 2024-05-01T00:00:00Z: shown in UTC+8; the half second is kept and not shown.
    QTest::newRow("number time") << QByteArray(R"({"latestObservedAt":1714521600.5})") << QString() << "— "
                                 << "最近观测：2024-05-01 08:00:00";
    // A text without a zone is shown as it stands. Read as New York time and moved to UTC+8 it
    // would be 20:30. This form also keeps its milliseconds in the label.
    QTest::newRow("text without zone") << QByteArray(R"({"latestObservedAt":"2024-05-01T08:30:00"})") << QString() << "— "
                                       << "最近观测：2024-05-01 08:30:00.000";
    QTest::newRow("no time") << QByteArray("{}") << QString() << "— " << "尚无有效观测";
  }
  void statusLines() {
    QFETCH(QByteArray, rowJson);
    QFETCH(QString, operating);
    QFETCH(QString, value);
    QFETCH(QString, observation);
    const TelemetryStatusLines lines = enterpriseTelemetryStatusLines(json::parse(rowJson), kNow);
    // An absent operating line and an empty one count as the same here, which lets the table use
    // an empty QString for "no line".
    QCOMPARE(lines.operating.value_or(QString()), operating);
    QCOMPARE(lines.value, value);
    QCOMPARE(lines.observation, observation);
  }

  // The block turns itself offline 1 ms after the window closes, on the injected clock.
  void telemetryStatusRerendersAtWindowEnd() {
    async::FakeClock clock(kNow);
    Json r{{"communicationState", "recent_measurement"}, {"freshness", {{"windowSeconds", 300}}},
           {"latestReceivedAt", iso(kNow.addSecs(-290))}};
    // The packet is 290 s old in a window of 300 s, so 10 s remain when the block is built.
    auto *status = new EnterpriseTelemetryStatus(r, &clock, m_window.get());
    m_window->layout()->addWidget(status);
    auto *label = status->findChild<QLabel *>(QStringLiteral("telemetry-communication"));
    QCOMPARE(label->text(), QStringLiteral("在线 · 已收数据"));
    // The window includes its end, so a render at 10000 ms would still find the device online. The
    // extra millisecond makes the one render that is planned show the change.
    QCOMPARE(status->pendingRender(), kNow.addMSecs(10001));
    clock.advance(10000ms);
    QCOMPARE(label->text(), QStringLiteral("在线 · 已收数据"));
    clock.advance(1ms);
    QCOMPARE(label->text(), QStringLiteral("离线 · 通信超时"));
    // Once offline, time alone cannot change the label again, so nothing may stay armed.
    QVERIFY(!status->pendingRender());
    // A text window arms nothing.
    r["freshness"]["windowSeconds"] = "300";
    status->setRow(r);
    QVERIFY(!status->pendingRender());
    // Beyond what the block reports, the clock itself must have no waiter left, or a timer of the
    // earlier row could still fire.
    QCOMPARE(clock.sleeperCount(), 0);
  }

  // ---- power chart ----

  void powerMaximum_data() {
    // The expected maxima fit a tenth of headroom, rounded up to one decimal, with 1.0 as the
    // floor. For 1.5 that is 1.65 and then 1.7; for 12.34 it is 13.574 and then 13.6. Values up to
    // 1 give 1.0 without headroom.
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<double>("maximum");
    QTest::newRow("none") << QVariantList{} << 1.0;
    QTest::newRow("0.8") << QVariantList{0.8} << 1.0;
    QTest::newRow("1") << QVariantList{1.0} << 1.0;
    QTest::newRow("1.5") << QVariantList{1.5} << 1.7;
    QTest::newRow("12.34") << QVariantList{3.0, 12.34} << 13.6;
    QTest::newRow("10") << QVariantList{10.0} << 11.0;
    // In double arithmetic 100 × 1.1 comes out slightly above 110, so rounding up gives 110.1,
    // while 10 × 1.1 is exactly 11. Rewriting the formula in an equal-looking order can change
    // this result.
    QTest::newRow("100") << QVariantList{100.0} << 110.1;
  }
  void powerMaximum() {
    QFETCH(QVariantList, values);
    QFETCH(double, maximum);
    // The text "7000" must not count as a number, and the second row passed below has a trend that
    // is no list. If either were used, the case without values could not end at 1.0.
    Json trend = Json::array({{{"observedAt", 1}, {"value", "7000"}}});
    for (const QVariant &v : values) trend.push_back(Json{{"observedAt", 1}, {"value", v.toDouble()}});
    QCOMPARE(enterprisePowerMaximum({Json{{"trend", trend}}, Json{{"trend", "x"}}}), maximum);
  }

  void powerSeries() {
    const qint64 t0 = kNow.toSecsSinceEpoch();
    // Five kinds of point: a negative value, a text value, a normal one, one without a time, and
    // one far beyond the window.
    const Json r{{"trend", Json::array({{{"observedAt", t0}, {"value", -3}},
                                        {{"observedAt", t0 + 60}, {"value", "x"}},
                                        {{"observedAt", t0 + 120}, {"value", 5}},
                                        {{"value", 9}},
                                        {{"observedAt", t0 + 999999}, {"value", 7}}})}};
    // The window is 600 s long. The point without a time and the one at 999999 s fall out, but the
    // text value keeps its place as an empty entry, which makes three.
    const PowerChartSeries windowed = enterprisePowerSeries(r, kNow, kNow.addSecs(600));
    QCOMPARE(windowed.points.size(), 3);
    QCOMPARE(windowed.points.at(0)->y(), 0.0);  // negative drawn at 0
    QVERIFY(!windowed.points.at(1));             // a gap breaks the line
    // x counts in milliseconds, and the window sets the range: the last point is at 120 s, yet the
    // axis runs the whole 600 s.
    QCOMPARE(windowed.xMax - windowed.xMin, 600000.0);
    // The maximum comes from the 9, which has no time and is not drawn: 9 × 1.1 = 9.9. The highest
    // value inside the window is 5 and would give 5.5.
    QCOMPARE(windowed.yMax, 9.9);  // the row's own maximum, points outside the window too
    // A single point without a window spans exactly one minute from it.
    const PowerChartSeries single = enterprisePowerSeries(Json{{"trend", Json::array({{{"observedAt", t0}, {"value", 2}}})}});
    QCOMPARE(single.xMin, double(t0) * 1000);
    QCOMPARE(single.xMax - single.xMin, 60000.0);
    // Only text values: nothing to draw, the chart says so.
    EnterprisePowerChart::Input input;
    input.row = Json{{"trend", Json::array({{{"observedAt", t0}, {"value", "1"}}})}};
    input.height = 110;
    EnterprisePowerChart chart(input);
    QVERIFY(!chart.series().drawable);
    QCOMPARE(chart.findChild<QLabel *>(QStringLiteral("power-chart-empty"))->text(), QStringLiteral("此时段暂无功率数据"));
    QCOMPARE(chart.height(), 110);
    input.row = r;
    EnterprisePowerChart full(input);
    // input.height is still 110 here. A chart with something to draw comes out 56 px higher than
    // the empty one above, which took exactly the given height.
    QCOMPARE(full.height(), 166);
    QCOMPARE(full.accessibleName(), QStringLiteral("设备功率曲线，单位千瓦"));
  }

  // A dense trend keeps, per pixel column, the lowest and highest point of the points there, and
  // its gaps; the line is painted pixel for pixel as one polyline per stretch would be.
  void powerLineColumns_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("gapEvery");  // 0: none
    QTest::addColumn<double>("scale");
    // With one point a minute, 10080 points are seven days, far more than the 852 pixel columns of
    // the plot. The 600 points of the sparse case are fewer than the columns.
    QTest::newRow("10,080 points") << 10080 << 0 << 1.0;
    QTest::newRow("with gaps") << 10080 << 2500 << 1.0;
    QTest::newRow("sparse") << 600 << 0 << 1.0;
    QTest::newRow("scaled 1.5") << 10080 << 0 << 1.5;
    QTest::newRow("scaled 1.25, gaps") << 4000 << 700 << 1.25;
  }
  void powerLineColumns() {
    QFETCH(int, count);
    QFETCH(int, gapEvery);
    QFETCH(double, scale);
    // Moves the start back by the whole trend, so the last point lies one minute before kNow and
    // none falls outside the window.
    const qint64 start = kNow.toSecsSinceEpoch() - qint64(count) * 60;
    Json trend = Json::array();
    for (int i = 0; i < count; ++i) {
      // The last point of each group is the gap. For 10080 points and 2500 these are the indexes
      // 2499, 4999, 7499 and 9999.
      const bool gap = gapEvery > 0 && i % gapEvery == gapEvery - 1;
      // A slow wave with a spike every 37 points: columns hold distinct extremes.
      const double value = 20 + 10 * std::sin(i / 90.0) + (i % 37 == 0 ? 15 : 0) + (i % 53 == 0 ? -12 : 0);
      // The gap is a text value with a valid time. The series keeps it as an empty entry, and that
      // entry is what cuts the line.
      trend.push_back(Json{{"observedAt", start + i * 60}, {"value", gap ? Json("x") : Json(value)}});
    }
    const PowerChartSeries series = enterprisePowerSeries(Json{{"trend", trend}}, QDateTime::fromSecsSinceEpoch(start, Qt::UTC), kNow);
    const QRectF plot(40, 64, 852, 122);
    const QList<QPolygonF> runs = enterprisePowerLineRuns(plot, series);
    // Each full group ends in a gap and so gives one run, and a remainder gives one more: 10080 /
    // 2500 is 4 with a rest, so 5 runs; 4000 / 700 is 5 with a rest, so 6.
    QCOMPARE(runs.size(), gapEvery > 0 ? count / gapEvery + (count % gapEvery ? 1 : 0) : 1);

    // The extremes of every column, from all points and from the runs.
    const double sx = plot.width() / (series.xMax - series.xMin);
    const double sy = plot.height() / series.yMax;
    // Maps a pixel column to its lowest and highest y, computed from the full series without any
    // thinning.
    QMap<int, QPair<double, double>> expected;
    for (const std::optional<QPointF> &point : series.points) {
      if (!point) continue;
      const double x = plot.left() + (point->x() - series.xMin) * sx;
      // y grows downwards on the screen, so the smaller y in a pair is the higher power. The cap
      // at yMax keeps a value from leaving the plot at the top.
      const double y = plot.bottom() - std::min(point->y(), series.yMax) * sy;
      const auto at = expected.find(int(std::floor(x)));
      if (at == expected.end()) expected.insert(int(std::floor(x)), {y, y});
      else at->first = std::min(at->first, y), at->second = std::max(at->second, y);
    }
    QMap<int, QPair<double, double>> drawn;
    // The number of points decides which rule applies below. Above 4 × 852 = 3408 points the line
    // must be thinned, so its size is bounded by the columns; the 600 of the sparse case must come
    // through one for one.
    int drawnPoints = 0;
    for (const QPolygonF &run : runs) {
      for (int i = 0; i < run.size(); ++i) {
        if (i > 0) QVERIFY(run.at(i - 1).x() <= run.at(i).x());  // time order kept
        // A column is the floor of the x position, as for the expected values. Another rounding
        // here would move points to a neighbouring column and make the maps differ.
        const int column = int(std::floor(run.at(i).x()));
        auto at = drawn.find(column);
        if (at == drawn.end()) drawn.insert(column, {run.at(i).y(), run.at(i).y()});
        else at->first = std::min(at->first, run.at(i).y()), at->second = std::max(at->second, run.at(i).y());
        ++drawnPoints;
      }
    }
    // The maps are compared with exact doubles, not within a tolerance. The scaling above must
    // therefore be computed in the same way as in enterprisePowerLineRuns.
    QCOMPARE(drawn, expected);
    // At most two points a column, a column cut by a gap once in each stretch.
    if (count > 4 * plot.width()) QVERIFY(drawnPoints <= 2 * (expected.size() + runs.size()));
    else QCOMPARE(drawnPoints, count);

    // The painted line against each run as one polyline with the same pen.
    const QSize size(qRound(900 * scale), qRound(206 * scale));
    // Paints the series once through paintPowerLine and once as plain polylines from the same
    // runs. This compares the painting alone; that the runs keep the right points is settled by
    // the extremes above.
    auto paint = [&](bool reference) {
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::white);
      QPainter painter(&image);
      // The painter is scaled, not the plot, so both images use the same logical coordinates, and
      // fractional scales put the pen between device pixels.
      painter.scale(scale, scale);
      if (!reference) {
        paintPowerLine(painter, plot, series);
        return image;
      }
      // Clip, antialiasing, pen width, joins and caps must equal those used by paintPowerLine. Any
      // difference shows up as pixels, not as a clearer failure.
      painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
      painter.setRenderHint(QPainter::Antialiasing, true);
      QPen pen(kit::Theme::current().colors().primary, 2);
      pen.setJoinStyle(Qt::RoundJoin);
      pen.setCapStyle(Qt::RoundCap);
      painter.setPen(pen);
      for (const QPolygonF &run : runs) {
        // A polyline needs two points to draw anything, so a run that is a single point between
        // gaps is drawn as a dot by the pen's round cap.
        if (run.size() == 1) painter.drawPoint(run.first());
        else painter.drawPolyline(run);
      }
      return image;
    };
    const QImage ours = paint(false);
    const QImage reference = paint(true);
    // Not one pixel may differ, edge blending included, so an approximation that looks the same to
    // the eye still fails.
    int differing = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) differing += ours.pixel(x, y) != reference.pixel(x, y);
    }
    QCOMPARE(differing, 0);
  }

  void powerTimeLabels_data() {
    QTest::addColumn<int>("hours");
    QTest::addColumn<QString>("label");
    // 2024-05-03T18:30:00Z is 02:30 on 4 May at UTC+8, whatever the machine's zone (New York here).
    QTest::newRow("72 h") << 72 << "5/4 2:00";
    // The two long ranges show day and hour, with the minutes cut to the full hour: 02:30 becomes
    // 2:00. Ranges of 24 h and less show the exact minute and no date.
    QTest::newRow("168 h") << 168 << "5/4 2:00";
    QTest::newRow("24 h") << 24 << "02:30";
    QTest::newRow("3 h") << 3 << "02:30";
  }
  void powerTimeLabels() {
    QFETCH(int, hours);
    QFETCH(QString, label);
    const double ms = double(QDateTime(QDate(2024, 5, 3), QTime(18, 30), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(enterprisePowerTimeLabel(ms, hours * 3600000.0), label);
    // 55.05 is stored as a double just below that value, so one decimal gives 55.0 and not 55.1.
    // The larger value below is shown without decimals.
    QCOMPARE(enterprisePowerValueLabel(55.05), QStringLiteral("55.0"));
    QCOMPARE(enterprisePowerValueLabel(110.0), QStringLiteral("110"));
  }

  // ---- runtime card ----

  void runtimeCardIgnoresOverrunLoads() {
    int calls = 0;
    QList<QDateTime> froms;
    // The 3-hour answer comes late, after the 72-hour one.
    Gate gate3;
    // The first call waits at the gate and carries the old name; later calls finish at once with
    // the new one. The test can thus decide that the earlier answer arrives last.
    RuntimeHistoryLoader loader = [&](QDateTime from, QDateTime) -> QCoro::Task<QList<Json>> {
      ++calls;
      froms.append(from);
      const bool slow = calls == 1;
      if (slow) {
        co_await gate3;
        co_return QList<Json>{Json{{"objectId", "a"}, {"trend", Json::array()}, {"objectName", "旧"}}};
      }
      co_return QList<Json>{Json{{"objectId", "a"}, {"trend", Json::array({{{"observedAt", 1}, {"value", 1}}})},
                                 {"objectName", "新"}}};
    };
    async::FakeClock clock(kNow);
    EnterpriseRuntimeTooltip::Input input;
    input.title = QStringLiteral("最近状态曲线");
    // The second item brings a trend of its own on purpose: once history is loaded, that trend
    // must no longer be used.
    input.runtimeItems = {Json{{"objectId", "a"}, {"objectName", "甲"}}, Json{{"objectId", "b"}, {"objectName", "乙"},
                                                                             {"trend", Json::array({{{"observedAt", 1}, {"value", 1}}})}}};
    input.loadHistory = loader;
    input.clock = &clock;
    auto *card = new EnterpriseRuntimeTooltip(input, m_window.get());
    m_window->layout()->addWidget(card);
    // Building the card starts the first load by itself, before the event loop has run.
    QCOMPARE(calls, 1);
    QTRY_VERIFY(card->findChild<QProgressBar *>(QStringLiteral("runtime-tooltip-progress"))->isVisible());
    // Starts the second load while the first still hangs at the gate. From here on the first is
    // out of date, and loading() must end although it has not returned.
    card->findChild<kit::Chip *>(QStringLiteral("curve-range-72"))->click();
    QTRY_VERIFY(!card->state().loading());
    // The start of the range is counted back from the injected clock, so it can be compared
    // exactly.
    QCOMPARE(froms.at(1), kNow.addSecs(-72 * 3600));
    gate3.release();  // the 3-hour answer arrives and is dropped
    // Gives the late answer its chance to be applied. Without this the checks below could pass
    // merely because it had not been handled yet.
    QCoreApplication::processEvents();
    QCOMPARE(card->state().rangeHours(), 72);
    // The label comes from the loaded history and replaces the 甲 given at the start. Had the late
    // answer won, it would read 旧.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("runtime-tooltip-label-0"))->text(), QStringLiteral("新"));
    // Loaded history: an item without a history row shows no curve, even with its own trend.
    QTRY_VERIFY(card->findChild<QLabel *>(QStringLiteral("runtime-tooltip-no-curve-1")));
    QVERIFY(card->findChild<kit::Chip *>(QStringLiteral("curve-range-72"))->isSelected());
    QCOMPARE(card->findChild<kit::Chip *>(QStringLiteral("curve-range-168"))->text(), QStringLiteral("7天"));
    VERIFY_LAYOUT(m_window.get());
  }

  void runtimeCardFailureKeepsHistory() {
    int calls = 0;
    RuntimeHistoryLoader loader = [&](QDateTime, QDateTime) -> QCoro::Task<QList<Json>> {
      // The first call succeeds, the second throws and the third, made by the retry button,
      // succeeds again. The lambda is a coroutine, so the exception travels inside the task and
      // appears where the card awaits it, not at the call.
      if (++calls == 2) throw std::runtime_error("down");
      co_return QList<Json>{Json{{"objectId", "a"}, {"latestValue", 4.256}, {"state", "running"}}};
    };
    EnterpriseRuntimeTooltip::Input input;
    input.title = QStringLiteral("运行");
    input.compact = true;
    input.showClose = true;
    bool closed = false;
    input.onClose = [&] { closed = true; };
    input.runtimeItems = {Json{{"objectId", "a"}, {"objectName", "甲"}}};
    input.loadHistory = loader;
    auto *card = new EnterpriseRuntimeTooltip(input, m_window.get());
    m_window->layout()->addWidget(card);
    QTRY_VERIFY(card->state().hasHistory());
    // A compact card with one row: the state label and only the value.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("runtime-tooltip-summary-0"))->text(), QStringLiteral("4.26 kW"));
    // Clicking a range chip asks for the history again; this is the call that fails.
    card->findChild<kit::Chip *>(QStringLiteral("curve-range-3"))->click();
    QTRY_VERIFY(card->findChild<kit::Button *>(QStringLiteral("runtime-tooltip-retry"))->isVisible());
    QCOMPARE(card->findChild<kit::Button *>(QStringLiteral("runtime-tooltip-retry"))->text(),
             QStringLiteral("曲线暂时无法读取 · 重试"));
    // A failed load must not throw away the curve read before it: the card offers the retry next
    // to the old history.
    QVERIFY(card->state().hasHistory());
    card->findChild<kit::Button *>(QStringLiteral("runtime-tooltip-retry"))->click();
    // The button disappears only after the third load has come back, hence the waiting check.
    QTRY_VERIFY(!card->findChild<kit::Button *>(QStringLiteral("runtime-tooltip-retry"))->isVisible());
    card->findChild<kit::Button *>(QStringLiteral("runtime-tooltip-close"))->click();
    QVERIFY(closed);
  }

  // ---- outlet tree ----

  void outletGrouping() {
    // Outlet 7 is shared by devices of two workshops, one of them named by location instead of
    // workshopName. The others cover an outlet that has just a code, a device without a workshop,
    // a device without outlets whose workshop has spaces around it, and phases listed in reverse.
    const QList<Json> items{
        Json{{"objectId", 1}, {"objectName", "甲"}, {"workshopName", "B区"}, {"outlets", Json::array({{{"id", 7}, {"name", "10号排口"}}})}},
        Json{{"objectId", 2}, {"objectName", "乙"}, {"location", "A区"},
             {"outlets", Json::array({{{"id", 7}, {"name", "10号排口"}}, {{"id", "o2"}, {"code", "2号排口"}}})}},
        Json{{"objectId", 3}, {"objectName", "丙"}, {"outlets", Json::array({{{"id", "o1"}, {"name", "1号排口"}}})}},
        Json{{"objectId", 4}, {"workshopName", " A区 "}},
        Json{{"objectId", 5}, {"workshopName", "A区"}, {"outlets", Json::array({{{"id", "p2"}, {"name", "二期排口"}}, {{"id", "p1"}, {"name", "一期排口"}}})}},
    };
    const QList<OutletTreeWorkshop> groups = enterpriseOutletGroups(items);
    QStringList names;
    for (const OutletTreeWorkshop &w : groups) names << w.name;
    // A shared outlet is not repeated under both workshops; it gets a group named after the two.
    // The trimmed " A区 " joins the first group, and 丙, without a workshop, lands in the group for
    // other areas.
    QCOMPARE(names, (QStringList{"A区", "A区 / B区", "其它区域"}));
    QStringList outletsOfA;
    for (const OutletTreeOutlet &o : groups.at(0).outlets) outletsOfA << o.name;
    // 2号 before the phases (a phase counts as its number times 1000), 一期 before 二期.
    QCOMPARE(outletsOfA, (QStringList{"2号排口", "一期排口", "二期排口", "未关联排口"}));
    QCOMPARE(groups.at(1).outlets.at(0).items.size(), 2);  // 10号排口 holds 甲 and 乙
    QCOMPARE(groups.at(2).outlets.at(0).name, QStringLiteral("1号排口"));
    QVERIFY(enterpriseOutletGroups({}).isEmpty());
  }

  void outletTreeModelByRows() {
    OutletTreeModel model;
    // Checks the model's structure and its signals at each change made below, and reports a broken
    // rule as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Json> items;
    // d0 to d2 go to the first workshop with outlets o0 to o2, d3 to d5 to the second with p0 to
    // p2, one device each. The odd ones run, so d1 and d5 do.
    for (int i = 0; i < 6; ++i) {
      Json item = row(("d" + std::to_string(i)).c_str(), i % 2 ? "running" : "stopped");
      item["workshopName"] = i < 3 ? "一期车间" : "二期车间";
      const std::string outlet = (i < 3 ? "o" : "p") + std::to_string(i % 3);
      item["outlets"] = Json::array({{{"id", outlet}, {"name", std::to_string(i % 3) + "号排口"}}});
      items.append(item);
    }
    model.setItems(items, kNow);
    QCOMPARE(model.rowCount(), 2);
    const QModelIndex device = model.indexOfKey(QStringLiteral("outlet-tree-device-o1-d1"));
    QVERIFY(device.isValid());
    QCOMPARE(device.data(OutletTreeModel::SubtitleRole).toString(), QStringLiteral("运行 · 12.50 kW"));
    // A persistent index follows its row through inserts, removals and moves, but a reset makes it
    // invalid. It shows that an untouched device keeps its row.
    const QPersistentModelIndex kept(model.indexOfKey(QStringLiteral("outlet-tree-device-o0-d0")));
    // The spies start after the first fill, so they count what the updates do and not the initial
    // rows.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    // d1 stops, d5 goes away.
    items[1]["state"] = "stopped";
    items.removeLast();
    model.setItems(items, kNow);
    QCOMPARE(resets.count(), 0);
    QVERIFY(kept.isValid());
    QCOMPARE(kept.data(kit::KeyRole).toString(), QStringLiteral("outlet-tree-device-o0-d0"));
    QVERIFY(!changes.isEmpty());
    // d5 was the one device of outlet p2. Its disappearance must be signalled as a single removal,
    // not as one for each level of the tree.
    QCOMPARE(removes.count(), 1);
    QCOMPARE(model.indexOfKey(QStringLiteral("outlet-tree-device-o1-d1")).data(OutletTreeModel::StateRole).toString(),
             QStringLiteral("stopped"));
    QVERIFY(!model.indexOfKey(QStringLiteral("outlet-tree-device-p2-d5")).isValid());
    // Outlet state: any abnormal or offline wins.
    items[0]["communicationState"] = "stale";
    model.setItems(items, kNow);
    // The device itself still says "stopped". It is its stale communication that makes the outlet
    // abnormal.
    QCOMPARE(model.indexOfKey(QStringLiteral("outlet-tree-outlet-o0")).data(OutletTreeModel::StateRole).toString(),
             QStringLiteral("abnormal"));
    // A reorder by natural order moves rows, nothing is reset.
    for (Json &item : items) item["workshopName"] = item["workshopName"] == "一期车间" ? "9号车间" : "1号车间";
    model.setItems(items, kNow);
    // The first workshop became 9号 and the second 1号, so their order turns round and the former
    // second one must now come first.
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1号车间"));
    QCOMPARE(resets.count(), 0);
    // Even emptying the model runs under the tester, so the rows have to be taken out with proper
    // signals.
    model.setItems({}, kNow);
    QCOMPARE(model.rowCount(), 0);
  }

  void outletTreeViewOpensAndKeepsCollapsed() {
    // The flag tells the receiver what the id stands for: false for a device, true for an outlet.
    // Two objects of different kinds could share an id.
    QList<std::pair<QString, bool>> opened;
    auto *tree = new EnterpriseOutletTree([&](const QString &id, bool outlet) { opened.append({id, outlet}); }, true,
                                          m_window.get());
    m_window->layout()->addWidget(tree);
    QList<Json> items{Json{{"objectId", "d1"}, {"workshopName", "A区"}, {"outlets", Json::array({{{"id", "o1"}, {"name", "1号"}}})}},
                      Json{{"objectId", "d2"}, {"workshopName", "A区"}}};
    tree->setItems(items, kNow);
    QTreeView *view = tree->view();
    const QModelIndex workshop = tree->model()->indexOfKey(QStringLiteral("workshop-A区"));
    // d2 names no outlet and is put under the unlinked one, which counts like a real outlet; hence
    // two.
    QCOMPARE(workshop.data(OutletTreeModel::SubtitleRole).toString(), QStringLiteral("2个排口"));
    QVERIFY(view->isExpanded(workshop));
    view->setFocus();
    view->setCurrentIndex(tree->model()->indexOfKey(QStringLiteral("outlet-tree-device-o1-d1")));
    QTest::keyClick(view, Qt::Key_Return);
    view->setCurrentIndex(tree->model()->indexOfKey(QStringLiteral("outlet-tree-outlet-o1")));
    QTest::keyClick(view, Qt::Key_Return);
    // The unlinked outlet does not open.
    view->setCurrentIndex(tree->model()->indexOfKey(QStringLiteral("outlet-tree-outlet-unlinked")));
    QTest::keyClick(view, Qt::Key_Return);
    // Three rows got the Return key, but two were opened, in the order pressed. The check comes
    // after the third key so that an extra call would be seen.
    QCOMPARE(opened, (QList<std::pair<QString, bool>>{{"d1", false}, {"o1", true}}));
    // A closed workshop stays closed across updates.
    view->collapse(workshop);
    items[0]["state"] = "running";
    // The view must apply the collapse again or leave the row alone: an update that expanded
    // everything anew would undo the user's choice.
    tree->setItems(items, kNow);
    // The index is looked up again by key, since a plain model index must not be kept across a
    // change of the model.
    QVERIFY(!view->isExpanded(tree->model()->indexOfKey(QStringLiteral("workshop-A区"))));
  }

  // ---- runtime items and expiry ----

  void assetRuntimeItems() {
    // E and U name each other as parent, so following parents has to notice what it has visited. E
    // reaches outlet B through U and outlet A through its system S; "ghost" names no asset and is
    // left out. The id 9 is a number here and a text in its telemetry row.
    const QList<Json> assets{
        Json{{"id", "E"}, {"type", "equipment"}, {"name", "窑"}, {"location", "一车间"}, {"systemIds", Json::array({"S"})},
             {"parentId", "U"}},
        Json{{"id", "S"}, {"type", "system"}, {"outletIds", Json::array({"A"})}},
        Json{{"id", "U"}, {"type", "unit"}, {"name", "单元"}, {"outletIds", Json::array({"B", "ghost"})}, {"parentId", "E"}},
        Json{{"id", "A"}, {"type", "outlet"}, {"name", "A口"}},
        Json{{"id", "B"}, {"type", "outlet"}, {"name", "B口"}},
        Json{{"id", 9}, {"type", "process"}, {"name", "工序"}},
    };
    const QList<Json> items = enterpriseAssetRuntimeItems(
        assets, {Json{{"objectId", "9"}, {"state", "running"}}, Json{{"objectId", "X"}, {"objectName", "外来"}}});
    // Four items: the two devices, the process, and X, which has telemetry but no asset. The
    // system and the outlets become no items of their own.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.at(0)["outlets"], Json::parse(R"([{"id":"B","name":"B口"},{"id":"A","name":"A口"}])"));
    QCOMPARE(items.at(0)["workshopName"], Json("一车间"));
    QCOMPARE(items.at(1)["outlets"], Json::parse(R"([{"id":"B","name":"B口"},{"id":"A","name":"A口"}])"));  // the cycle ends
    QCOMPARE(items.at(2)["objectId"], Json("9"));  // the row's fields overlay the item's
    QCOMPARE(items.at(2)["state"], Json("running"));
    QCOMPARE(items.at(3)["objectName"], Json("外来"));
    // For a row without an asset nothing is known about its outlets, and the field is left out
    // rather than filled with an empty list.
    QVERIFY(!items.at(3).contains("outlets"));
  }

  void runtimeExpiry_data() {
    QTest::addColumn<QByteArray>("rowsJson");
    QTest::addColumn<qint64>("dueInMs");  // -1: no timer
    // The window ends in 20 s, and the reload is due 15 s before that, in 5 s. This gives the
    // server time to send a newer packet before the device would turn offline.
    QTest::newRow("100 s into 120") << QByteArray(Json::array({row("a", "running", 100, 120)}).dump().c_str()) << qint64(5000);
    // With 10 s left, 15 s before the end is already past, so the reload is due at the end itself.
    QTest::newRow("10 s ahead") << QByteArray(Json::array({row("a", "running", 290, 300)}).dump().c_str()) << qint64(10000);
    // A window that closed earlier arms nothing. Arming it would reload at once, again and again,
    // for a device that stays silent.
    QTest::newRow("past") << QByteArray(Json::array({row("a", "running", 400, 300)}).dump().c_str()) << qint64(-1);
    // The time is valid and equals kNow; the text window alone prevents the timer.
    QTest::newRow("text window") << QByteArray(R"([{"freshness":{"windowSeconds":"300"},"latestReceivedAt":"2024-06-01T08:00:00Z"}])")
                                 << qint64(-1);
    // The fraction of the window is cut off: 60.9 counts as 60, and 60 − 15 gives 45 s. The row
    // also shows that a measurement time serves when there is no time of receipt.
    QTest::newRow("stale rows count too")
        << QByteArray(Json::array({Json{{"communicationState", "stale"}, {"freshness", {{"windowSeconds", 60.9}}},
                                        {"latestMeasurementObservedAt", iso(kNow)}}}).dump().c_str())
        << qint64(45000);
    // Every time form at once, the earliest end wins: +08:00 (200 s), padded UTC text (50 s), a
    // zoneless text read in New York (20 s), epoch seconds (100 s), a text that is no time.
    const Json mixed = Json::array(
        {Json{{"freshness", {{"windowSeconds", 300}}},
              {"latestReceivedAt", kNow.addSecs(-100).toOffsetFromUtc(8 * 3600).toString(Qt::ISODate).toStdString()}},
         Json{{"freshness", {{"windowSeconds", 300}}}, {"latestMeasurementObservedAt", " " + iso(kNow.addSecs(-250)) + " "}},
         Json{{"freshness", {{"windowSeconds", 300}}},
              {"latestReceivedAt", kNow.addSecs(-280).toLocalTime().toString("yyyy-MM-ddTHH:mm:ss").toStdString()}},
         Json{{"freshness", {{"windowSeconds", 300}}}, {"latestReceivedAt", kNow.toSecsSinceEpoch() - 200}},
         Json{{"freshness", {{"windowSeconds", 300}}}, {"latestReceivedAt", "二〇二四年"}}});
    // The ends lie 200, 50, 20 and 100 s ahead. The earliest, 20 s, leaves 5 s after the lead of
    // 15 s. The zoneless text decides the result, so reading it in another zone would change it.
    QTest::newRow("time forms") << QByteArray(mixed.dump().c_str()) << qint64(5000);
  }
  void runtimeExpiry() {
    QFETCH(QByteArray, rowsJson);
    QFETCH(qint64, dueInMs);
    QList<Json> rows;
    for (const Json &r : json::parse(rowsJson)) rows.append(r);
    const std::optional<QDateTime> due = enterpriseRuntimeExpiry(rows, kNow);
    // Absence is written as -1. A due time lies ahead of kNow in the other rows, so the two cannot
    // be confused.
    QCOMPARE(due ? kNow.msecsTo(*due) : -1, dueInMs);
  }

  // ---- board ----

  void boardPagesAndAsksForTheBusinessDate() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, pages(70));
    auto work = workService(service);
    // 2024-06-01T20:00Z is already 2 June in UTC+8 and still 1 June in New York.
    async::FakeClock clock(QDateTime(QDate(2024, 6, 1), QTime(20, 0), Qt::UTC));
    // The three conditions are, in order, current, visible and resumed. They do not matter here,
    // because load() is called directly and start() never is.
    RuntimeBoardState state({true, {}, work.get(), [] { return true; }, [] { return true; }, [] { return true; }, &clock});
    awaitTask(state.load());
    QCOMPARE(state.rows().size(), 70);
    const QList<ServerRequest> sent = service.requests("GET", kPath);
    // The first page brings 50 of 70 rows and promises more; the second starts at 50, brings the
    // other 20 and ends the paging.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    QCOMPARE(sent.at(1).queryValue(QStringLiteral("offset")), QStringLiteral("50"));
    QCOMPARE(sent.at(1).queryValue(QStringLiteral("limit")), QStringLiteral("50"));
    // At UTC+8 it is 04:00 on 2 June. Start and end are the same day, so the board asks for one
    // business date.
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("startDate")), QStringLiteral("2024-06-02"));
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("endDate")), QStringLiteral("2024-06-02"));
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("action")), QStringLiteral("facility_matrix"));
    // "hasMore" as the text "true" ends paging.
    service.clearRequests();
    service.on("GET", kPath, pages(70, Json("true")));
    awaitTask(state.load());
    QCOMPARE(service.requests("GET", kPath).size(), 1);
    // The first page is kept and no error is set. Just the boolean true asks for another page, so
    // a wrong type ends the list early instead of failing it.
    QCOMPARE(state.rows().size(), 50);
    QVERIFY(!state.error());
  }

  void boardFailuresKeepRows_data() {
    QTest::addColumn<int>("kind");
    // The number is the index into the array of replies in the test below, so rows and replies
    // have to keep the same order.
    QTest::newRow("empty page promising more") << 0;
    QTest::newRow("items not a list") << 1;
    QTest::newRow("error reply") << 2;
    QTest::newRow("not json") << 3;
    QTest::newRow("service gone") << 4;
  }
  // The rows of the last good read stay, marked with the time they were read.
  void boardFailuresKeepRows() {
    QFETCH(int, kind);
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, pages(3));
    auto work = workService(service);
    async::FakeClock clock(kNow);
    // The conditions are left empty. A direct load() must work without them.
    RuntimeBoardState state({false, {}, work.get(), {}, {}, {}, &clock});
    awaitTask(state.load());
    QCOMPARE(state.rows().size(), 3);
    // In the first reply the items are no objects, so no row remains while hasMore is true. Going
    // on would ask for more without gaining a row, so this counts as a failure. The last reply
    // closes the connection without an answer.
    const ServerReply replies[] = {FakeReply::ok({{"items", Json::array({1, "x"})}, {"hasMore", true}}),
                                   FakeReply::ok({{"items", "rows"}}), FakeReply::error(500, QStringLiteral("坏了"), 500),
                                   FakeReply::text(200, "<html>"), FakeReply::closeWithoutAnswer()};
    QVERIFY(!state.staleNotice());
    service.on("GET", kPath, replies[kind]);
    // Separates the time of the last attempt from the time of the last good read; without it both
    // would equal kNow and the two checks below could not tell them apart.
    clock.advance(5s);
    awaitTask(state.load());
    QCOMPARE(state.error(), std::optional<QString>(QString::fromUtf16(kRuntimeBoardErrorText)));
    QCOMPARE(state.rows().size(), 3);
    // The failed attempt moves refreshTime to 08:00:05, while rowsReadAt stays at 08:00:00.
    QCOMPARE(state.refreshTime(), kNow.addSecs(5));
    QCOMPARE(state.rowsReadAt(), kNow);
    // The notice gives the time of the rows and not of the failure, at UTC+8: 16:00:00.
    QCOMPARE(state.staleNotice(),
             std::optional<QString>(QStringLiteral("显示的是 %1 的状态")
                                        .arg(kNow.toOffsetFromUtc(8 * 3600).toString(QStringLiteral("HH:mm:ss")))));
    QVERIFY(!state.loading());
    // A good read clears both the error and the notice, and replaces the three old rows with two
    // instead of adding to them.
    service.on("GET", kPath, pages(2));
    awaitTask(state.load());
    QVERIFY(!state.error());
    QVERIFY(!state.staleNotice());
    QCOMPARE(state.rows().size(), 2);
  }

  void boardPollsOnlyWhenShownCurrentAndResumed() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, pages(1));
    auto work = workService(service);
    async::FakeClock clock(kNow);
    // The state reads these flags through its callbacks at the moment a poll is due, so changing a
    // flag is enough and needs no further call.
    bool visible = true;
    bool current = true;
    bool resumed = true;
    RuntimeBoardState state({true, {}, work.get(), [&] { return current; }, [&] { return visible; },
                             [&] { return resumed; }, &clock});
    // Loads once right away and then polls on the clock.
    state.start();
    QTRY_COMPARE(service.requestCount("GET", kPath), 1);
    QTRY_VERIFY(!state.loading());
    // Moves the clock by one poll interval and checks whether a request follows. Where one does,
    // it also waits for the load to end, so that the next tick does not meet a load still running.
    const auto tick = [&](bool expectLoad) {
      const int before = service.requestCount("GET", kPath);
      clock.advance(30s);
      if (expectLoad) {
        QTRY_COMPARE(service.requestCount("GET", kPath), before + 1);
        QTRY_VERIFY(!state.loading());
      } else {
        // A request would reach the service through the event loop, so its absence can be checked
        // only after giving it some real time.
        QTest::qWait(20);
        QCOMPARE(service.requestCount("GET", kPath), before);
      }
    };
    tick(true);
    visible = false;
    tick(false);
    visible = true;
    resumed = false;
    tick(false);
    // Back to the foreground: a reload although hidden.
    visible = false;
    state.resumed();
    // Three requests so far: the start, the one allowed tick, and this return to the foreground.
    // The two blocked ticks added none.
    QTRY_COMPARE(service.requestCount("GET", kPath), 3);
    QTRY_VERIFY(!state.loading());
    resumed = true;
    visible = true;
    current = false;
    tick(false);
    // A board that is not the current one ignores the return to the foreground as well, unlike a
    // hidden one.
    state.resumed();
    QTest::qWait(20);
    QCOMPARE(service.requestCount("GET", kPath), 3);
  }

  void boardExpiryReloadsAndJudgesOffline() {
    FakeService service;
    QVERIFY(service.start());
    // One row received 100 s ago with a 120 s window; the server keeps answering the same row.
    async::FakeClock clock(kNow);
    int served = 0;
    // The answer is built from kNow each time, so the packet grows older as the clock moves, as
    // with a device that has stopped sending.
    service.on("GET", kPath, [&](const ServerRequest &) {
      // The third answer takes a millisecond: the window has closed when it is judged.
      if (++served == 3) clock.advance(1ms);
      return FakeReply::ok({{"items", Json::array({row("a", "running", 100, 120)})}, {"hasMore", false}});
    });
    auto work = workService(service);
    // The board is reported as not visible and start() is not called, so the reloads counted below
    // come from the expiry timer and not from polling.
    RuntimeBoardState state({true, {}, work.get(), {}, [] { return false; }, {}, &clock});
    awaitTask(state.load());
    // The window closes 20 s after kNow, and the first reload is due 15 s before that.
    QCOMPARE(state.expiryDue(), kNow.addSecs(5));
    QCOMPARE(state.count(QStringLiteral("running")), 1);
    clock.advance(5s);
    QTRY_COMPARE(service.requestCount("GET", kPath), 2);
    QTRY_VERIFY(!state.loading());
    // Less than 15 s left now: the next reload is at the window's end exactly.
    QCOMPARE(state.expiryDue(), kNow.addSecs(20));
    clock.advance(15s);
    // This reload starts exactly at the end of the window, where the device would still be online.
    // The handler's extra millisecond puts the age at 120.001 s when the row is judged.
    QTRY_COMPARE(service.requestCount("GET", kPath), 3);
    QTRY_VERIFY(!state.loading());
    // The window has closed, so the board stops arming reloads for it even though the server keeps
    // sending the same row.
    QVERIFY(!state.expiryDue());
    QCOMPARE(state.count(QStringLiteral("running")), 0);
    QCOMPARE(state.count(QStringLiteral("abnormal")), 1);  // offline counts with abnormal
  }

  void boardFilterAndOpen() {
    // 甲 and 乙 share the outlet and 丙 has none. 丙 also gets no telemetry below, so each device
    // shows a different side of the filter.
    const QList<Json> assets{Json{{"id", "o1"}, {"type", "outlet"}, {"name", "1号排口"}},
                             Json{{"id", "r"}, {"type", "equipment"}, {"name", "甲"}, {"outletIds", Json::array({"o1"})}},
                             Json{{"id", "s"}, {"type", "equipment"}, {"name", "乙"}, {"outletIds", Json::array({"o1"})}},
                             Json{{"id", "n"}, {"type", "equipment"}, {"name", "丙"}}};
    FakeService service;
    QVERIFY(service.start());
    // The state still says running, but the packet is 999 s old in a window of 300 s.
    Json offline = row("s", "running", 999, 300);
    service.on("GET", kPath, FakeReply::ok({{"items", Json::array({row("r", "running"), offline})}, {"hasMore", false}}));
    auto work = workService(service);
    async::FakeClock clock(kNow);
    QString openedId;
    QList<Json> openedItems;
    EnterpriseRuntimeBoard::Input input;
    input.enterpriseMode = true;
    input.assets = assets;
    input.service = work.get();
    input.clock = &clock;
    // Created without a parent and handed to the board. The lookups by name further down find it
    // among the board's children.
    input.layoutView = new QLabel(QStringLiteral("平面图"));
    input.layoutView->setObjectName(QStringLiteral("plan"));
    input.onOpenObject = [&](const QString &id, const QList<Json> &items) {
      openedId = id;
      openedItems = items;
    };
    auto *board = new EnterpriseRuntimeBoard(input, m_window.get());
    m_window->layout()->addWidget(board);
    QTRY_COMPARE(board->state().rows().size(), 2);
    QTRY_VERIFY(!board->state().loading());
    auto chip = [&](const char *state) { return board->findChild<kit::Chip *>(QStringLiteral("runtime-status-") + state); };
    // 乙 is counted under offline alone, although its state says running, and 丙 under neither. A
    // device thus never counts in both chips.
    QCOMPARE(chip("running")->text(), QStringLiteral("开启  1"));
    QCOMPARE(chip("abnormal")->text(), QStringLiteral("异常 / 离线  1"));
    QCOMPARE(board->tree()->model()->rowCount(), 1);
    chip("running")->click();
    QCOMPARE(board->state().filter(), std::optional<QString>(QStringLiteral("running")));
    // A filter concerns the tree, so the plan gives way to it and returns when the filter is
    // cleared.
    QVERIFY(!board->findChild<QLabel *>(QStringLiteral("plan"))->isVisible());
    // 丙 has no telemetry and leaves the tree; 乙 is offline.
    QVERIFY(!board->tree()->model()->indexOfKey(QStringLiteral("outlet-tree-device-unlinked-n")).isValid());
    QVERIFY(!board->tree()->model()->indexOfKey(QStringLiteral("outlet-tree-device-o1-s")).isValid());
    // Choosing another chip replaces the filter; the two do not add up.
    chip("abnormal")->click();
    QVERIFY(board->tree()->model()->indexOfKey(QStringLiteral("outlet-tree-device-o1-s")).isValid());
    // Opening the outlet passes every item linked to it, the filtered ones too.
    board->tree()->open(board->tree()->model()->indexOfKey(QStringLiteral("outlet-tree-outlet-o1")));
    QCOMPARE(openedId, QStringLiteral("o1"));
    // The filter shows just 乙 at this moment, yet both devices of the outlet are handed over.
    QCOMPARE(openedItems.size(), 2);
    // A second click on the chosen chip clears the filter.
    chip("abnormal")->click();
    QVERIFY(!board->state().filter());
    QVERIFY(board->findChild<QLabel *>(QStringLiteral("plan"))->isVisible());
    QVERIFY(board->findChild<QWidget *>(QStringLiteral("runtime-board-refresh"))->isEnabled());
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      // Lets the new size reach the nested layouts before they are checked.
      QTest::qWait(10);
      VERIFY_LAYOUT(m_window.get());
    }
  }

  void boardOutsideEnterpriseMode() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, pages(1));
    auto work = workService(service);
    async::FakeClock clock(kNow);
    EnterpriseRuntimeBoard::Input input;
    input.service = work.get();
    input.clock = &clock;
    auto *board = new EnterpriseRuntimeBoard(input, m_window.get());
    m_window->layout()->addWidget(board);
    QCOMPARE(board->findChild<QLabel *>(QStringLiteral("runtime-board-title"))->text(), QStringLiteral("排口与设备"));
    // The chips exist but are hidden, so the test looks for visibility and not for absence.
    QVERIFY(!board->findChild<QWidget *>(QStringLiteral("runtime-status-running"))->isVisible());
    // The filter has to be refused by the state itself. Were it stored, rows would be hidden with
    // no visible chip to bring them back.
    board->state().setFilter(QStringLiteral("running"));
    QVERIFY(!board->state().filter());
    // Waits for the first load, so the test does not end with a request under way.
    QTRY_VERIFY(!board->state().loading());
  }

  // In a page that scrolls (环保设施, the inspection's devices) the list takes its rows' height, so the
  // page is the one scroll; the board page of its own keeps the list's scroll.
  void boardListInAScrollingPage_data() {
    QTest::addColumn<bool>("inScrollingPage");
    QTest::newRow("scrolling page") << true;
    QTest::newRow("page of its own") << false;
  }
  void boardListInAScrollingPage() {
    QFETCH(bool, inScrollingPage);
    FakeService service;
    QVERIFY(service.start());
    // Twelve devices in one group are more than the window can show, which forces a scroll
    // somewhere; the two cases differ in where.
    service.on("GET", kPath, pages(12));
    auto work = workService(service);
    async::FakeClock clock(kNow);
    EnterpriseRuntimeBoard::Input input;
    input.service = work.get();
    input.clock = &clock;
    input.inScrollingPage = inScrollingPage;
    auto *page = new QScrollArea(m_window.get());
    page->setWidgetResizable(true);
    // No parent is given, because setWidget() hands the board to the scroll area.
    auto *board = new EnterpriseRuntimeBoard(input);
    page->setWidget(board);
    m_window->layout()->addWidget(page);
    QTRY_VERIFY(!board->state().loading());
    QTreeView *view = board->tree()->view();
    QTRY_VERIFY(view->isVisible());
    QTest::qWait(10);
    QVERIFY(board->tree()->model()->rowCount() > 0);
    QModelIndex last;
    // Follows the rows as drawn, children of open rows included, so it ends at the lowest row and
    // not at the last workshop.
    for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index)) last = index;
    QVERIFY(last.isValid());
    if (!inScrollingPage) {
      QVERIFY(view->verticalScrollBar()->maximum() > 0);
      return;
    }
    // A range of 0 means the list has nothing to scroll. The next check makes sure that this is
    // because it is tall enough and not because rows are cut off.
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QVERIFY2(view->viewport()->rect().contains(view->visualRect(last)),
             qPrintable(QStringLiteral("list %1 px high").arg(view->height())));
    QVERIFY(page->verticalScrollBar()->maximum() > 0);
    // The keyboard's current row is brought into the page's view.
    view->setFocus();
    view->setCurrentIndex(last);
    // The list cannot scroll to the row itself, so moving the current row has to scroll the page
    // around it.
    QVERIFY(page->verticalScrollBar()->value() > 0);
  }

  // ---- device detail ----

  void deviceDetailRules() {
    // The text "12" and the number 12 are one file and are listed once. Other text, zero and
    // negative numbers are no file ids.
    QCOMPARE(enterpriseDeviceFileIds(Json{{"fileIds", Json::array({"12", 12, "x", 0, -3})}}), (QList<qint64>{12}));
    const Json chimney{{"type", "equipment"}, {"name", "烟囱"}, {"visual3d", {{"model", "chimney"}}}};
    // The type says equipment; the model alone makes it an outlet. Its facts then leave out the
    // linked outlets, although the runtime row names one.
    QVERIFY(enterpriseDeviceIsOutlet(chimney));
    QCOMPARE(enterpriseDeviceFacts(chimney, {Json{{"outlets", Json::array({{{"name", "1号"}}})}}}),
             QStringList{QStringLiteral("类型：排放口")});
    const Json kiln{{"id", "9"}, {"enterpriseAssetId", "42"}, {"visual3d", {{"model", "drawer_kiln"}}}, {"code", "K1"}};
    // The outlet 1号 appears twice in the row and once in the line, in the order first seen.
    QCOMPARE(enterpriseDeviceFacts(kiln, {Json{{"outlets", Json::array({{{"name", "1号"}}, {{"name", "1号"}}, {{"name", "2号"}}})}}}),
             (QStringList{"类型：抽屉窑", "编号：K1", "关联排放口：1号、2号"}));
    // Only b and c belong to the device. a has no generationKey, so it was not generated; c names
    // the device in its list instead of directly; d carries the device's own id 9, which does not
    // count where an enterpriseAssetId is given. The id 42 matches as number and as text.
    const QList<Json> records{Json{{"id", "a"}, {"objectId", 42}},
                              Json{{"id", "b"}, {"objectId", 42}, {"generationKey", "g"}},
                              Json{{"id", "c"}, {"generationKey", "g"}, {"devices", Json::array({{{"objectId", "42"}}})}},
                              Json{{"id", "d"}, {"generationKey", "g"}, {"objectId", "9"}}};
    QList<QString> ids;
    for (const Json &r : enterpriseDeviceAutomaticRecords(kiln, records)) ids << json::textOf(r["id"]);
    QCOMPARE(ids, (QList<QString>{"b", "c"}));
  }

  void deviceDetailPage() {
    QList<qint64> asked;
    QList<archive::ArchiveMaterial> opened;
    DeviceRuntimeDetailInput input;
    input.object = Json{{"id", "d1"}, {"name", "抽屉窑 1号"}, {"type", "equipment"}, {"location", "一期车间"},
                        {"fileIds", Json::array({101, 102})}};
    input.runtimeItems = {row("d1", "running")};
    input.loadHistory = [](QDateTime, QDateTime) -> QCoro::Task<QList<Json>> { co_return QList<Json>{}; };
    // Answers for 102 alone, so the other file shows what happens when a material cannot be named.
    input.loadMaterials = [&](QList<qint64> ids) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
      asked = ids;
      co_return QList<archive::ArchiveMaterial>{archive::ArchiveMaterial::fromJson(Json{{"fileId", 102}, {"name", "说明书.pdf"}})};
    };
    input.openMaterial = [&](const archive::ArchiveMaterial &m) { opened.append(m); };
    input.edit = [] {};
    auto *page = new EnterpriseDeviceRuntimeDetail(input, m_window.get());
    m_window->layout()->addWidget(page);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("device-detail-title"))->text(), QStringLiteral("设备详情"));
    // The heading counts the file ids of the object, so it is right before the materials have been
    // loaded.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("device-detail-materials-heading"))->text(), QStringLiteral("设备资料 · 2份"));
    QTRY_COMPARE(page->findChild<kit::Chip *>(QStringLiteral("device-detail-material-102"))->text(), QStringLiteral("说明书.pdf"));
    QCOMPARE(asked, (QList<qint64>{101, 102}));
    // Without a loaded name the chip is called by its place in the list, here 1.
    QCOMPARE(page->findChild<kit::Chip *>(QStringLiteral("device-detail-material-101"))->text(), QStringLiteral("设备资料 1"));
    page->findChild<kit::Chip *>(QStringLiteral("device-detail-material-101"))->click();
    page->findChild<kit::Chip *>(QStringLiteral("device-detail-material-102"))->click();
    QCOMPARE(opened.size(), 2);
    // The chip without a loaded material still opens: the page passes on the file id and the
    // substitute name, so the receiver can work with it.
    QCOMPARE(opened.at(0).fileId, 101);
    QCOMPARE(opened.at(0).displayName, QStringLiteral("设备资料 1"));
    QCOMPARE(opened.at(1).displayName, QStringLiteral("说明书.pdf"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("runtime-tooltip-title"))->text(), QStringLiteral("最近状态曲线"));
    // On this page the close button must not exist at all; a hidden one would fail too.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("runtime-tooltip-close")));
    // Waits for the card's history, so the layout is measured in its final state and not with the
    // progress bar.
    QTRY_VERIFY(!page->runtimeCard()->state().loading());
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      QTest::qWait(10);
      VERIFY_LAYOUT(m_window.get());
    }
  }

 private:
  // Parent of the widgets under test. It exists from init() to cleanup(), so a widget given to it
  // needs no deletion by the test.
  std::unique_ptr<QWidget> m_window;
};

VELTRO_TEST_MAIN(RuntimeViewsTest)
#include "runtime_views_test.moc"
