// The device views offscreen: chart rules, the section's states and chips, the single and the
// comparison pane, the HJ 212 view, and the whole page against the fake service at both window
// sizes (screenshots when VELTRO_SCREENSHOT_DIR is set).

#include "endpoint_test.h"
#include "layout_walker.h"
#include "devices/screens/ai_device_management_page.h"
#include "monitoring/monitoring_api.h"
#include "test_main.h"
#include "devices/widgets/ai_device_panes.h"
#include "devices/widgets/ai_device_map_static_preview.h"
#include "devices/widgets/ai_device_section.h"
#include "devices/widgets/device_chart_rules.h"
#include "charts/widgets/device_line_chart.h"
#include "devices/widgets/device_view_elements.h"
#include "devices/widgets/hj212_device_monitoring_section.h"
#include "kit/app_inline_search.h"
#include "kit/segmented_button.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/transitions.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::monitoring;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

// The default status "正常" matters: the information strip opens only for a normal device, so tests
// that need a faulty one pass "故障". The machine and sensor ids together make the key, for example
// "M1" and "B" give "M1::B".
AiDeviceListItem item(const QString &machine, const QString &sensor, const QString &name, const QString &status = "正常") {
  AiDeviceListItem device;
  device.machineId = machine;
  device.sensorId = sensor;
  device.name = name;
  device.status = status;
  return device;
}

// Builds detail data with one sample for each value, five minutes apart. An empty value still gets
// its entry and time, which is how the tests make gaps. The unit is left unset when none is given,
// so "no unit" and "empty unit" stay apart.
AiDeviceDetailData samples(const QList<std::optional<double>> &values, std::optional<double> min = {},
                           std::optional<double> max = {}, const QString &unit = {}) {
  AiDeviceDetailData data;
  if (!unit.isEmpty()) data.unitSymbol = unit;
  data.typeRangeMin = min;
  data.typeRangeMax = max;
  for (qsizetype i = 0; i < values.size(); ++i) {
    // Minutes are padded to two digits and wrap within the hour: index 1 gives 10:05 and index 11
    // gives 10:55. Index 12 would be 10:00 again, so more than twelve values would repeat time
    // texts.
    data.averages5min.append(
        {QStringLiteral("2026-05-01T10:%1:00").arg(int(i) * 5 % 60, 2, 10, QLatin1Char('0')), values.at(i)});
  }
  return data;
}

// Returns an empty text for a label that is missing, hidden or really empty. Comparing with ""
// therefore checks that nothing is shown, not which of the three holds. Visibility is judged
// relative to root, so a label inside a hidden container counts as hidden.
QString visibleText(QWidget *root, const QString &name) {
  auto *label = root->findChild<QLabel *>(name);
  return label && label->isVisibleTo(root) ? label->text() : QString();
}

// Station MN1 is the selected one and the metrics get the codes w0, w1 and so on, which the tests
// use again in widget names such as hj212-metric-w1. All metrics share the same points, so only
// the title tells which one is charted.
Hj212DeviceDashboard dashboard(int metrics, const QList<Hj212MetricPoint> &points) {
  Hj212DeviceDashboard d;
  d.devices = {{QStringLiteral("MN1"), QStringLiteral("总排口"), true}, {QStringLiteral("MN2"), QStringLiteral("雨排口"), false}};
  d.selectedMn = QStringLiteral("MN1");
  for (int i = 0; i < metrics; ++i) {
    d.metrics.append({QStringLiteral("w%1").arg(i), QStringLiteral("指标%1").arg(i), QStringLiteral("mg/L"), points});
  }
  return d;
}

}  // namespace

// Qt Test calls the private slots by itself and runs a test once for each row of the slot with the
// same name and the suffix _data. The endpoint base lends the fake service, which only the page
// test starts.
class AiDeviceViewsTest : public QObject, public EndpointTest<MonitoringApi> {
  Q_OBJECT

 private Q_SLOTS:
  // The transitions have their own tests, which turn the animations on.
  void initTestCase() { kit::setAnimationsEnabled(false); }
  // Runs after each test and each data row, also when a failed check has left the test early.
  // Without the reset, a fade test that stops halfway would leave animations on for the tests
  // after it, which expect changes to show at once.
  void cleanup() {
    kit::setAnimationsEnabled(false);
    stopService();
  }

  // ---- rules ----

  void singleChartRange_data() {
    QTest::addColumn<QList<std::optional<double>>>("values");
    QTest::addColumn<std::optional<double>>("min");
    QTest::addColumn<std::optional<double>>("max");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    using V = QList<std::optional<double>>;
    // A single value has no span to take a margin from, so 0.1 is put on either side of 5.
    QTest::newRow("one sample") << V{5.0} << std::optional<double>() << std::optional<double>() << 4.9 << 5.1;
    // Values that are not negative must not push the axis below zero: the bottom stays at 0.0 and
    // only the top gets its 0.1.
    QTest::newRow("all zero") << V{0.0, 0.0} << std::optional<double>() << std::optional<double>() << 0.0 << 0.1;
    // With a negative value the margin applies at both ends: the span is 4, and a tenth of it,
    // 0.4, turns -2..2 into -2.4..2.4.
    QTest::newRow("negative") << V{-2.0, 2.0} << std::optional<double>() << std::optional<double>() << -2.4 << 2.4;
    // The type's range widens the axis beyond the samples, which fill only 20..30, and its ends
    // are used without a margin.
    QTest::newRow("type range") << V{20.0, 30.0} << std::optional<double>(0) << std::optional<double>(100) << 0.0 << 100.0;
    // A sample beyond the type's range must stay on the chart, so the top moves up to 120, again
    // without a margin.
    QTest::newRow("above the type range") << V{95.0, 120.0} << std::optional<double>(0) << std::optional<double>(100) << 0.0 << 120.0;
    // A type range whose ends are equal has no extent and is ignored, so the result equals that of
    // the first row.
    QTest::newRow("equal type ends") << V{5.0} << std::optional<double>(3) << std::optional<double>(3) << 4.9 << 5.1;
  }

  void singleChartRange() {
    QFETCH(QList<std::optional<double>>, values);
    QFETCH(std::optional<double>, min);
    QFETCH(std::optional<double>, max);
    QFETCH(double, bottom);
    QFETCH(double, top);
    const std::optional<SingleChartPlot> plot = singleChartPlot(samples(values, min, max));
    // A failed QVERIFY returns from the test, so the dereferences below run only when there is a
    // plot.
    QVERIFY(plot);
    // QCOMPARE on doubles allows a relative difference only, so an expected bottom of 0.0 must be
    // met exactly. The top is checked with an absolute tolerance instead.
    QCOMPARE(plot->range.bottom, bottom);
    QVERIFY(qAbs(plot->range.top - top) < 1e-9);
  }

  void gapsKeepTheirPositions() {
    // Ten samples with gaps at indexes 2 and 3 leave eight points. The third point drawn comes
    // from index 4 and must keep x = 4; closing the gap would shift it to 2 and misplace it in
    // time.
    const std::optional<SingleChartPlot> plot =
        singleChartPlot(samples({1.0, 2.0, std::nullopt, std::nullopt, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}));
    QCOMPARE(plot->points.size(), 8);
    QCOMPARE(plot->points.at(2).x(), 4.0);
    // Samples that all lack a value give no plot at all, not an empty one. The chart pane shows
    // its "无图表数据点" message for the same data.
    QVERIFY(!singleChartPlot(samples({std::nullopt, std::nullopt})));
    // Few samples get a label each; twelve get one at every third position so that the labels have
    // room.
    QCOMPARE(singleChartLabelInterval(5), 1.0);
    QCOMPARE(singleChartLabelInterval(12), 3.0);
  }

  void compareValues_data() {
    QTest::addColumn<QList<std::optional<double>>>("values");
    QTest::addColumn<std::optional<double>>("min");
    QTest::addColumn<std::optional<double>>("max");
    // The mode travels through the data table as an int and is cast back to CompareDisplayMode in
    // the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("plotted");
    using V = QList<std::optional<double>>;
    // Baseline mode takes the first value as 100: 25 / 20 gives 125 and 10 / 20 gives 50.
    QTest::newRow("trend") << V{20.0, 25.0, 10.0} << std::optional<double>() << std::optional<double>() << int(CompareDisplayMode::baseline)
                           << QList<double>{100, 125, 50};
    // A first value of zero cannot be a divisor, so baseline mode falls back to the place within
    // the series' own range: 5 in 0..10 is 50.
    QTest::newRow("trend from zero uses range") << V{0.0, 5.0, 10.0} << std::optional<double>() << std::optional<double>()
                                                << int(CompareDisplayMode::baseline) << QList<double>{0, 50, 100};
    // With a type range the values are scaled to it and clamped: 50 of 200 is 25, 250 would be 125
    // but stops at 100, and -10 stops at 0.
    QTest::newRow("range of the type") << V{50.0, 250.0, -10.0} << std::optional<double>(0) << std::optional<double>(200)
                                       << int(CompareDisplayMode::range) << QList<double>{25, 100, 0};
    // Without a type range the lowest and highest sample take its place: in 3..7 the value 5 lies
    // halfway.
    QTest::newRow("own range") << V{3.0, 5.0, 7.0} << std::optional<double>() << std::optional<double>() << int(CompareDisplayMode::range)
                               << QList<double>{0, 50, 100};
    // Equal values leave a span of zero to divide by, so the line is put in the middle at 50.
    QTest::newRow("constant") << V{4.0, 4.0} << std::optional<double>() << std::optional<double>() << int(CompareDisplayMode::range)
                              << QList<double>{50, 50};
  }

  void compareValues() {
    QFETCH(QList<std::optional<double>>, values);
    QFETCH(std::optional<double>, min);
    QFETCH(std::optional<double>, max);
    QFETCH(int, mode);
    QFETCH(QList<double>, plotted);
    const AiDeviceListItem device = item("M", "S", "设备");
    // The samples are handed over by device key, so the key of the listed device and the key in
    // the hash must be the same.
    const QList<CompareSeries> series = buildCompareSeries({device}, {{device.key(), samples(values, min, max)}});
    QCOMPARE(series.size(), 1);
    QList<double> got;
    for (const ChartDataPoint &point : series.first().points) {
      // The point's value is optional; dereferencing it here relies on the rows above having no
      // gaps.
      got << displayValueForMode(series.first(), CompareDisplayMode(mode), *point.value);
    }
    QCOMPARE(got, plotted);
  }

  void compareModesAndAxis() {
    const AiDeviceListItem a = item("A", "1", "甲");
    const AiDeviceListItem b = item("B", "2", "乙");
    // The second unit ends in a space on purpose: units are compared without surrounding blanks,
    // so these two count as one.
    const QHash<QString, AiDeviceDetailData> same{{a.key(), samples({1.0, 2.0}, {}, {}, "mg/m³")},
                                                  {b.key(), samples({3.0}, {}, {}, "mg/m³ ")}};
    QList<CompareSeries> series = buildCompareSeries({a, b}, same);
    QVERIFY(!hasMixedUnits(series));
    QCOMPARE(effectiveDisplayMode(CompareDisplayMode::automatic, series), CompareDisplayMode::raw);
    // With one shared unit the text names the raw values and that unit, even though baseline is
    // passed in.
    QCOMPARE(chartModeText(series, CompareDisplayMode::baseline), QStringLiteral("原始值 （mg/m³）"));
    const QHash<QString, AiDeviceDetailData> mixed{{a.key(), samples({1.0}, {}, {}, "mg/m³")}, {b.key(), samples({3.0}, {}, {}, "℃")}};
    series = buildCompareSeries({a, b}, mixed);
    // Values in different units cannot share a raw axis, so automatic mode changes to the baseline
    // comparison.
    QCOMPARE(effectiveDisplayMode(CompareDisplayMode::automatic, series), CompareDisplayMode::baseline);
    QCOMPARE(chartModeText(series, CompareDisplayMode::baseline), QStringLiteral("趋势对比"));
    QCOMPARE(chartModeText({}, CompareDisplayMode::raw), QStringLiteral("选择两个或更多设备"));
    // Line colours repeat: the seventh line gets the colour of the first, so any index is valid.
    QCOMPARE(compareLineColor(6), compareLineColor(0));
    // Raw values between 0.4 and 1.2: axis 0.3 to 1.3 with one decimal.
    series = buildCompareSeries({a}, {{a.key(), samples({0.4, 1.2})}});
    ComparePlot plot = comparePlot(series, CompareDisplayMode::raw);
    QVERIFY(qAbs(plot.range.bottom - 0.3) < 1e-9 && qAbs(plot.range.top - 1.3) < 1e-9);
    // The step of one decimal rounds 0.55 up to 0.6.
    QCOMPARE(formatYAxisLabel(CompareDisplayMode::raw, 0.55, 1.0), QStringLiteral("0.6"));
    plot = comparePlot(series, CompareDisplayMode::range);
    // Range mode keeps a fixed axis of 0 to 100 whatever the samples are, here 0.4 and 1.2, with a
    // line every 25.
    QCOMPARE(plot.range, (ValueRange{0, 100}));
    QCOMPARE(plot.yInterval, 25.0);
    // Twelve time positions: labels every 3.
    series = buildCompareSeries({a}, {{a.key(), samples(QList<std::optional<double>>(12, 1.0))}});
    QCOMPARE(comparePlot(series, CompareDisplayMode::raw).xInterval, 3.0);
    // The tooltip rounds the trend to a whole number and brings its own separator, so it can be
    // appended to the raw value.
    QCOMPARE(formatDisplayValueForTooltip(CompareDisplayMode::baseline, 125.4), QStringLiteral(" · 趋势125"));
  }

  void timeTexts() {
    QCOMPARE(recentActiveText(std::nullopt), QStringLiteral("无活跃记录"));
    // Text that is no time counts as no activity, the same as a missing time; it is not shown to
    // the user.
    QCOMPARE(recentActiveText(QStringLiteral("  not a time ")), QStringLiteral("无活跃记录"));
    QCOMPARE(recentActiveText(QStringLiteral("2026-05-01 08:09:00")), QStringLiteral("05-01 08:09"));
    // Unlike the recent activity text, a metric time that cannot be parsed is kept and only
    // trimmed.
    QCOMPARE(formatMetricTime(QStringLiteral(" 昨天 ")), QStringLiteral("昨天"));
    // A UTC time is shown at UTC+8, so 08:00 becomes 16:00 on the same day.
    QCOMPARE(formatMetricTime(QStringLiteral("2024-05-01T08:00:00Z")), QStringLiteral("2024-05-01 16:00:00"));
    // A chart needs a number for each time, so text that cannot be parsed must yield 0
    // milliseconds since the epoch.
    QCOMPARE(parseChartDateTime(QStringLiteral("x")).toMSecsSinceEpoch(), 0);
  }

  void hj212Range() {
    Hj212DeviceMetric metric;
    metric.points = {{"t1", 5.0, {}, true}};
    // A lone value gets a margin of 1 on either side here, not the 0.1 of the single device chart.
    QCOMPARE(hj212ChartPlot(metric)->range, (ValueRange{4, 6}));
    // The point marked invalid must not count: 100..200 has a span of 100 and a margin of 12 at
    // both ends, giving 88..212. Including 300 would stretch the axis well beyond that.
    metric.points = {{"t1", 100.0, {}, true}, {"t2", 200.0, {}, true}, {"t3", 300.0, {}, false}};
    QCOMPARE(hj212ChartPlot(metric)->range, (ValueRange{88, 212}));
    metric.points = {{"t1", 1.0, {}, false}};
    // When no point is valid there is no plot, even though the metric has points.
    QVERIFY(!hj212ChartPlot(metric));
  }

  // ---- section ----

  void sectionStates_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("organization");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");
    // Loading and an error are set as well, to prove that being signed out takes precedence over
    // both.
    QTest::newRow("signed out") << false << true << "x" << true << "ai-device-signed-out" << "请先登录以查看设备";
    // The expected text is empty because the loading widget is looked up only for its visibility.
    QTest::newRow("loading") << true << true << "" << true << "ai-device-list-loading" << "";
    QTest::newRow("error") << true << false << "设备加载失败，请重试" << true << "ai-device-list-message" << "设备加载失败，请重试";
    // This row and the next differ only in the organization flag, which alone chooses between the
    // two empty texts.
    QTest::newRow("organization empty") << true << false << "" << true << "ai-device-list-message" << "当前组织暂无设备";
    QTest::newRow("personal empty") << true << false << "" << false << "ai-device-list-message" << "暂无设备";
  }

  void sectionStates() {
    QFETCH(bool, signedIn);
    QFETCH(bool, loading);
    QFETCH(QString, error);
    QFETCH(bool, organization);
    QFETCH(QString, shown);
    QFETCH(QString, text);
    AiDeviceSection section;
    section.resize(800, 600);
    // A child reports itself visible only once its window is shown, so the section must be shown
    // before the checks.
    section.show();
    AiDeviceSectionInputs inputs;
    inputs.isAuthenticated = signedIn;
    inputs.isLoading = loading;
    inputs.hasOrganizationContext = organization;
    // An empty string in the row stands for "no error", so the optional must stay unset in that
    // case.
    if (!error.isEmpty()) inputs.errorMessage = error;
    section.setInputs(inputs);
    QWidget *widget = section.findChild<QWidget *>(shown);
    QVERIFY(widget && widget->isVisible());
    // The guard also keeps the cast away from the loading row, whose widget need not be a label.
    if (!text.isEmpty()) QCOMPARE(qobject_cast<QLabel *>(widget)->text(), text);
    QCOMPARE(section.findChild<QWidget *>("ai-device-search")->isVisible(), signedIn);
  }

  void chipsFollowTheFilterAndKeepTheirWidgets() {
    AiDeviceSection section;
    section.resize(800, 600);
    section.show();
    AiDeviceSectionInputs inputs;
    inputs.isAuthenticated = true;
    inputs.devices = {item("M1", "A", "甲"), item("M1", "B", "乙", "故障")};
    // The section is given the filtered list next to the full one. Later only the filtered list is
    // emptied, to tell "no match" apart from "no devices".
    inputs.filteredDevices = inputs.devices;
    inputs.selectedDevice = inputs.devices.first();
    section.setInputs(inputs);
    QCOMPARE(section.chips().size(), 2);
    // Remembered to prove identity: a second render with equal inputs must update this very chip,
    // not build a new one.
    DeviceChip *first = section.chips().first();
    QVERIFY(first->isSelected());
    QSignalSpy chosen(&section, &AiDeviceSection::deviceChosen);
    QTest::mouseClick(section.chips().at(1), Qt::LeftButton);
    // The signal carries the device key, machine and sensor joined by "::", not the name or the
    // position in the list.
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("M1::B"));
    section.setInputs(inputs);
    QCOMPARE(section.chips().first(), first);  // kept across renders
    // The selected device stays set while the filter matches nothing, which is why its chart pane
    // must remain.
    inputs.filteredDevices = {};
    inputs.searchQuery = QStringLiteral("无此设备");
    section.setInputs(inputs);
    QCOMPARE(visibleText(&section, "ai-device-no-match"), QStringLiteral("未找到匹配设备"));
    QVERIFY(section.chartPane() && section.chartPane()->isVisible());  // the pane stays
    // Map mode takes away the compare button but keeps the search.
    inputs.viewMode = QStringLiteral("map");
    section.setInputs(inputs);
    QVERIFY(!section.findChild<QWidget *>("ai-device-compare")->isVisible());
    QVERIFY(section.findChild<QWidget *>("ai-device-search")->isVisible());
  }

  // A change of the pane cross-fades: the leaving pane is pictured over its place while the next
  // one fades in. The section's first pane and a pane that stays do not fade; nor does anything
  // with the kit's animations off.
  void thePaneCrossFadesWhenItChanges() {
    kit::setAnimationsEnabled(true);
    AiDeviceSection section;
    section.resize(800, 600);
    section.show();
    AiDeviceSectionInputs inputs;
    inputs.isAuthenticated = true;
    inputs.devices = {item("M1", "A", "甲"), item("M1", "B", "乙")};
    inputs.filteredDevices = inputs.devices;
    inputs.selectedDevice = inputs.devices.first();
    section.setInputs(inputs);
    // Leaving panes are counted by the object name of their pictures: 0 means no fade is running
    // out, 1 means one pane is leaving.
    const auto pictures = [&section] { return section.findChildren<QWidget *>("kit-fading-picture").size(); };
    QCOMPARE(pictures(), 0);
    QVERIFY(!section.chartPane()->graphicsEffect());
    section.setInputs(inputs);
    QCOMPARE(pictures(), 0);

    // A QPointer turns null when the pane is deleted. That allows the later check that the old
    // pane is really gone after the fade, where a raw pointer would dangle.
    const QPointer<ChartAndDetailPane> first = section.chartPane();
    // The geometry is copied before the switch, since the picture must cover exactly the place the
    // old pane had.
    const QRect place = first->geometry();
    inputs.selectedDevice = inputs.devices.at(1);
    section.setInputs(inputs);
    // The new pane takes over within setInputs; only the picture and the effect last longer.
    QVERIFY(section.chartPane() != first);
    QCOMPARE(pictures(), 1);
    QCOMPARE(section.findChild<QWidget *>("kit-fading-picture")->geometry(), place);
    auto *effect = qobject_cast<kit::FadeSlideEffect *>(section.chartPane()->graphicsEffect());
    QVERIFY(effect);
    // Read before the event loop runs again, so the fade has only begun and the opacity must still
    // be below 1.
    QVERIFY(effect->opacity() < 1);
    // QTRY runs the event loop until the condition holds, which lets the animation finish. Both
    // the picture and the effect must be removed afterwards.
    QTRY_COMPARE(pictures(), 0);
    QTRY_VERIFY(!section.chartPane()->graphicsEffect());
    QVERIFY(!first);

    // Compare mode replaces the chart pane with the comparison pane, and this switch between two
    // kinds of pane must fade as well.
    inputs.isCompareMode = true;
    section.setInputs(inputs);
    QVERIFY(!section.chartPane());
    QCOMPARE(pictures(), 1);
    QVERIFY(qobject_cast<kit::FadeSlideEffect *>(section.comparePane()->graphicsEffect()));
    QTRY_COMPARE(pictures(), 0);
    QTRY_VERIFY(!section.comparePane()->graphicsEffect());

    inputs.isCompareMode = false;
    inputs.selectedDevice.reset();
    section.setInputs(inputs);  // nothing in its place: only the picture fades
    QVERIFY(!section.chartPane() && !section.comparePane());
    QCOMPARE(pictures(), 1);
    QTRY_COMPARE(pictures(), 0);

    kit::setAnimationsEnabled(false);
    // Showing a pane again after there was none, now with animations off: neither a picture nor an
    // effect may appear.
    inputs.selectedDevice = inputs.devices.first();
    section.setInputs(inputs);
    QCOMPARE(pictures(), 0);
    QVERIFY(!section.chartPane()->graphicsEffect());
  }

  // The information panel fades and slides in from above its place and out again; hiding waits for
  // the fade, and opening it again meanwhile keeps it.
  void theInformationPanelFadesAndSlides() {
    kit::setAnimationsEnabled(true);
    const AiDeviceListItem device = item("M", "S", "甲");
    ChartAndDetailPane pane(device);
    pane.resize(600, 500);
    pane.show();
    pane.setInputs(device, samples({1.0, 2.0, 3.0}), false, false);
    QWidget *strip = pane.findChild<QWidget *>("ai-device-status-strip");
    QWidget *meta = pane.findChild<QWidget *>("ai-device-meta");
    QVERIFY(!meta->isVisible());

    QTest::mouseClick(strip, Qt::LeftButton);
    QVERIFY(meta->isVisible());
    // The effect is fetched anew for each fade. It is removed from the panel when the fade ends,
    // so this pointer must not be used after the wait below.
    auto *effect = qobject_cast<kit::FadeSlideEffect *>(meta->graphicsEffect());
    QVERIFY(effect);
    QVERIFY(effect->opacity() < 1);
    // An offset of zero or less places the panel at or above its final position, so it comes in
    // from above.
    QVERIFY(effect->offset() <= 0);
    QTRY_VERIFY(!meta->graphicsEffect());
    QVERIFY(meta->isVisible());

    QTest::mouseClick(strip, Qt::LeftButton);
    // The expanded state flips with the click, while the widget's visibility follows only when the
    // fade is over.
    QVERIFY(!pane.metaExpanded());
    QVERIFY(meta->isVisible());  // still fading out
    QVERIFY(qobject_cast<kit::FadeSlideEffect *>(meta->graphicsEffect()));
    // New inputs for the same device must neither hide the panel at once nor stop it from being
    // hidden when the fade ends.
    pane.setInputs(device, samples({1.0, 2.0, 3.0}), false, false);  // a refresh meanwhile
    QVERIFY(meta->isVisible());
    QTRY_VERIFY(!meta->isVisible());
    QTRY_VERIFY(!meta->graphicsEffect());

    // Three clicks leave the panel open. The end of the interrupted closing fade must not hide it,
    // so visibility is checked only after the effect has gone.
    QTest::mouseClick(strip, Qt::LeftButton);
    QTest::mouseClick(strip, Qt::LeftButton);
    QTest::mouseClick(strip, Qt::LeftButton);  // open, close, open before any fade ends
    QVERIFY(pane.metaExpanded());
    QTRY_VERIFY(!meta->graphicsEffect());
    QVERIFY(meta->isVisible());
    QCOMPARE(visibleText(&pane, "ai-device-meta-recent"), QStringLiteral("最近活跃: 无活跃记录"));
  }

  void chartPaneStates_data() {
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<bool>("withValues");
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<QString>("message");
    // The flags ask for data too, and the test supplies two real samples, so the pane could draw a
    // chart; loading must still win and show no message.
    QTest::newRow("loading wins") << true << true << true << false << "";
    // Detail data without any sample entries; the last row has entries but no values in them. The
    // pane words the two cases differently.
    QTest::newRow("no samples") << false << true << false << false << "最近无数据";
    QTest::newRow("no samples after an error") << false << false << false << true << "图表加载失败";
    QTest::newRow("no values") << false << true << true << false << "无图表数据点";
  }

  void chartPaneStates() {
    QFETCH(bool, loading);
    QFETCH(bool, hasData);
    QFETCH(bool, withValues);
    QFETCH(bool, hasError);
    QFETCH(QString, message);
    const AiDeviceListItem device = item("M", "S", "甲");
    ChartAndDetailPane pane(device);
    pane.resize(600, 400);
    pane.show();
    std::optional<AiDeviceDetailData> data;
    // withValues chooses two entries whose values are both empty, not usable samples; without it
    // the detail data has no entries at all.
    if (hasData) data = withValues ? samples({std::nullopt, std::nullopt}) : AiDeviceDetailData{};
    // Replaces whatever was chosen above, so the loading row has drawable samples.
    if (loading) data = samples({1.0, 2.0});
    pane.setInputs(device, data, loading, hasError);
    QCOMPARE(pane.findChild<QWidget *>("ai-device-chart-loading")->isVisible(), loading);
    QCOMPARE(visibleText(&pane, "ai-device-chart-message"), message);
  }

  void onlyANormalDeviceOpensItsInformation() {
    AiDeviceListItem device = item("M", "S", "甲");
    device.location = QStringLiteral("一号排口");
    ChartAndDetailPane pane(device);
    pane.resize(600, 500);
    pane.show();
    pane.setInputs(device, samples({1.0, 2.0, 3.0}), false, false);
    QWidget *strip = pane.findChild<QWidget *>("ai-device-status-strip");
    QTest::mouseClick(strip, Qt::LeftButton);
    QVERIFY(pane.metaExpanded());
    QCOMPARE(visibleText(&pane, "ai-device-meta-recent"), QStringLiteral("最近活跃: 无活跃记录"));
    QCOMPARE(visibleText(&pane, "ai-device-meta-location"), QStringLiteral("位置: 一号排口"));
    // The optional information line has no widget at all here, so the lookup by name must find
    // nothing.
    QVERIFY(!pane.findChild<QLabel *>("ai-device-meta-info"));
    // Three samples are few enough for a label each.
    QCOMPARE(pane.chart()->bottomLabels().size(), 3);
    // The keyboard reaches the same toggle.
    QCOMPARE(strip->focusPolicy(), Qt::StrongFocus);
    // Space closes the panel that the click opened, and Return opens it again, so both keys are
    // proven to toggle.
    QTest::keyClick(strip, Qt::Key_Space);
    QVERIFY(!pane.metaExpanded());
    QTest::keyClick(strip, Qt::Key_Return);
    QVERIFY(pane.metaExpanded());
    device.status = QStringLiteral("故障");
    ChartAndDetailPane faulty(device);
    // No samples are set here: the status given to the constructor is enough to lock the strip.
    faulty.show();
    QTest::mouseClick(faulty.findChild<QWidget *>("ai-device-status-strip"), Qt::LeftButton);
    QVERIFY(!faulty.metaExpanded());
    QVERIFY(!faulty.findChild<QWidget *>("ai-device-status-expand")->isVisible());
    // A strip that cannot open must not take the keyboard focus either, or Tab would stop at
    // something without effect.
    QCOMPARE(faulty.findChild<QWidget *>("ai-device-status-strip")->focusPolicy(), Qt::NoFocus);
  }

  void comparePaneTexts() {
    CombinedDeviceChartPane pane;
    pane.resize(700, 500);
    pane.show();
    const AiDeviceListItem a = item("A", "1", "甲");
    const AiDeviceListItem b = item("B", "2", "乙");
    pane.setInputs({}, {}, {});
    QCOMPARE(visibleText(&pane, "combined-device-chart-empty"), QStringLiteral("选择设备"));
    QCOMPARE(visibleText(&pane, "combined-device-chart-description"), QStringLiteral("选择两个或更多设备"));
    // The last argument holds the keys of the devices still being read. With no samples yet, the
    // reading text replaces the prompt to choose devices.
    pane.setInputs({a, b}, {}, {a.key()});
    QCOMPARE(visibleText(&pane, "combined-device-chart-empty"), QStringLiteral("正在读取曲线..."));
    QVERIFY(pane.findChild<QWidget *>("combined-device-chart-loading")->isVisible());
    // A curve that has arrived is drawn at once, although the second device is still loading. The
    // unit in the description comes from that one curve.
    pane.setInputs({a, b}, {{a.key(), samples({1.0, 2.0}, {}, {}, "℃")}}, {b.key()});
    QVERIFY(pane.chart()->isVisible());
    QCOMPARE(pane.chart()->lines().size(), 1);
    QVERIFY(pane.chart()->lines().first().dots);
    QCOMPARE(visibleText(&pane, "combined-device-chart-description"), QStringLiteral("原始值 （℃）"));
    pane.setDisplayMode(CompareDisplayMode::range);
    // The axis ends 0 and 100 get no label; only the lines between them do.
    QCOMPARE(pane.chart()->leftLabels(), (QStringList{"25", "50", "75"}));
    // The device is chosen and not loading, but has no samples, which needs a text different from
    // the two above.
    pane.setInputs({a}, {{a.key(), AiDeviceDetailData{}}}, {});
    QCOMPARE(visibleText(&pane, "combined-device-chart-empty"), QStringLiteral("所选设备暂无可合并曲线"));
    QCOMPARE(pane.displayMode(), CompareDisplayMode::range);  // the chosen mode stays
  }

  void theCompareTooltipHasAnEntryPerLine() {
    CombinedDeviceChartPane pane;
    pane.resize(700, 500);
    pane.show();
    const AiDeviceListItem a = item("A", "1", "一号排口二氧化硫");
    const AiDeviceListItem b = item("B", "2", "二号排口氮氧化物");
    AiDeviceDetailData other = samples({}, {}, {}, "mg/m³");
    // Sampled a minute after the first device: no time text is shared.
    for (int i = 0; i < 3; ++i) other.averages5min.append({QStringLiteral("2026-05-01T10:%1:00").arg(i * 5 + 1, 2, 10, QLatin1Char('0')), 7.0 + i});
    pane.setInputs({a, b}, {{a.key(), samples({15.92, 16.0, 17.0}, {}, {}, "mg/m³")}, {b.key(), other}}, {});
    QCOMPARE(pane.chart()->lines().size(), 2);
    const QRect area = pane.chart()->rect();
    QStringList tip;
    // Walks from the left edge at half height to the first place with a tooltip, so the test need
    // not know how wide the axis labels are. That place belongs to the earliest samples, hence the
    // expected 15.92.
    for (int x = 0; x < area.width() && tip.isEmpty(); ++x) tip = pane.chart()->tooltipAt(QPointF(x, area.height() / 2.0));
    QVERIFY(tip.contains(QStringLiteral("一号排口二氧化硫")));
    QVERIFY(tip.contains(QStringLiteral("二号排口氮氧化物")));
    QVERIFY(tip.contains(QStringLiteral("15.92 mg/m³")));
  }

  // ---- HJ 212 ----

  void hj212States_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("action");
    // The kinds are 0 for an error without a dashboard, 1 for a dashboard marked unavailable and 2
    // for an empty one. Only the error offers "重试"; the others offer "刷新".
    QTest::newRow("error") << 0 << "212 监测数据暂不可用" << "监测数据加载失败，请重试" << "重试";
    QTest::newRow("unavailable with stations") << 1 << "暂无 212 协议监测设备" << "未接入" << "刷新";
    QTest::newRow("no stations") << 2 << "暂无 212 协议监测设备" << "当前没有可展示的设备数据。" << "刷新";
  }

  void hj212States() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, action);
    Hj212DeviceMonitoringSection section;
    section.resize(800, 600);
    section.show();
    std::optional<Hj212DeviceDashboard> data;
    if (kind == 1) {
      // Stations and a metric are present on purpose: being unavailable must win over them, and
      // the dashboard's own message is shown instead of the default one.
      data = dashboard(1, {});
      data->available = false;
      data->message = QStringLiteral("未接入");
    } else if (kind == 2) {
      data = Hj212DeviceDashboard{};
    }
    // The error text is passed only for kind 0; data stays unset in that case.
    section.setInputs(data, false, kind == 0 ? std::optional<QString>(message) : std::nullopt, Hj212ModelType::trend);
    QCOMPARE(visibleText(&section, "hj212-state-title"), title);
    QCOMPARE(visibleText(&section, "hj212-state-message"), message);
    QCOMPARE(section.findChild<QPushButton *>("hj212-state-action")->text(), action);
  }

  void hj212ContentAndChoices() {
    Hj212DeviceMonitoringSection section;
    section.resize(900, 900);
    section.show();
    // Attached before the first inputs, so it watches each later refresh of the table model and
    // reports a broken row signal as a test failure.
    QAbstractItemModelTester tester(section.tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first point has a value but is marked invalid, the second has no value. Neither may be
    // drawn, yet both must be listed in the table.
    const QList<Hj212MetricPoint> invalid{{"2024-05-01T08:00:00Z", 1.0, QStringLiteral("N"), false}, {"t2", std::nullopt, {}, false}};
    Hj212DeviceDashboard data = dashboard(1, invalid);
    Hj212ModelResult other;
    other.type = Hj212ModelType::anomaly;
    other.title = QStringLiteral("异常识别");
    other.score = 0.5;
    // Six items, to show that the card lists only the first four.
    other.items = {"1", "2", "3", "4", "5", "6"};
    data.modelResults = {other};
    // Loading with an old dashboard keeps the content and shows the small ring.
    section.setInputs(data, true, QStringLiteral("x"), Hj212ModelType::trend);
    QVERIFY(section.findChild<QWidget *>("hj212-chart-loading")->isVisible());
    QVERIFY(!section.findChild<QWidget *>("hj212-metrics")->isVisible());  // one metric: no selector
    QCOMPARE(visibleText(&section, "hj212-chart-empty"), QStringLiteral("暂无有效曲线点"));
    QCOMPARE(section.tableModel()->rowCount(), 2);
    QCOMPARE(section.tableModel()->index(0, 3).data().toString(), QStringLiteral("异常"));
    QCOMPARE(section.tableModel()->index(1, 1).data().toString(), QStringLiteral("-"));
    // The trend is chosen but the dashboard has only an anomaly result, so that result is shown in
    // its place.
    QCOMPARE(visibleText(&section, "hj212-result-title"), QStringLiteral("异常识别"));
    QCOMPARE(visibleText(&section, "hj212-result-score"), QStringLiteral("评分 0.50"));
    QCOMPARE(visibleText(&section, "hj212-result-items").count(u'•'), 4);

    // Two metrics: the chosen code survives a dashboard without it and comes back with it.
    QList<Hj212MetricPoint> valid;
    // Twelve points exceed the table's limit, which shows eight rows.
    for (int i = 0; i < 12; ++i) valid.append({QStringLiteral("t%1").arg(i), double(i), {}, true});
    data = dashboard(2, valid);
    section.setInputs(data, false, std::nullopt, Hj212ModelType::trend);
    QTest::mouseClick(section.findChild<QWidget *>("hj212-metric-w1"), Qt::LeftButton);
    QTRY_COMPARE(visibleText(&section, "hj212-chart-title"), QStringLiteral("指标1"));
    QCOMPARE(section.tableModel()->rowCount(), 8);
    // Only w0 exists here, so it is charted for the time being; the choice of w1 must not be
    // overwritten by this fallback.
    section.setInputs(dashboard(1, valid), false, std::nullopt, Hj212ModelType::trend);
    QCOMPARE(visibleText(&section, "hj212-chart-title"), QStringLiteral("指标0"));
    section.setInputs(data, false, std::nullopt, Hj212ModelType::trend);
    QCOMPARE(visibleText(&section, "hj212-chart-title"), QStringLiteral("指标1"));
    QCOMPARE(visibleText(&section, "hj212-result-empty"), QStringLiteral("该建模方式暂无结果"));

    QSignalSpy stations(&section, &Hj212DeviceMonitoringSection::stationChosen);
    // MN1 is already the selected station, and clicking it must still report the choice.
    QTest::mouseClick(section.findChild<QWidget *>("hj212-station-MN1"), Qt::LeftButton);
    QTRY_COMPARE(stations.size(), 1);
    QCOMPARE(stations.first().first().toString(), QStringLiteral("MN1"));
    QSignalSpy models(&section, &Hj212DeviceMonitoringSection::modelChosen);
    QTest::mouseClick(section.findChild<QToolButton *>("hj212-model-anomaly"), Qt::LeftButton);
    QCOMPARE(models.size(), 1);
    // QCOMPARE needs the same type on both sides, hence the explicit construction around the
    // constant.
    QCOMPARE(models.first().first().value<Hj212ModelType>(), Hj212ModelType(Hj212ModelType::anomaly));
  }

  void theShownStationAndMetricAreMarked() {
    Hj212DeviceMonitoringSection section;
    section.resize(900, 900);
    section.show();
    QList<Hj212MetricPoint> valid;
    for (int i = 0; i < 3; ++i) valid.append({QStringLiteral("t%1").arg(i), double(i), {}, true});
    Hj212DeviceDashboard data = dashboard(2, valid);
    // Selects the second station, so a section that simply marked the first one would fail.
    data.selectedMn = QStringLiteral("MN2");
    section.setInputs(data, false, std::nullopt, Hj212ModelType::trend);
    // The null check makes a missing chip count as unmarked, so the lookup cannot crash the test.
    const auto marked = [&section](const char *name) {
      auto *chip = section.findChild<kit::Chip *>(QString::fromLatin1(name));
      return chip && chip->isSelected();
    };
    QVERIFY(marked("hj212-station-MN2"));
    QVERIFY(!marked("hj212-station-MN1"));
    // Before any click the first metric is the shown one.
    QVERIFY(marked("hj212-metric-w0"));
    QVERIFY(!marked("hj212-metric-w1"));
    // A station click asks the owner; the mark moves only with the owner's dashboard.
    QTest::mouseClick(section.findChild<QWidget *>("hj212-station-MN1"), Qt::LeftButton);
    QVERIFY(!marked("hj212-station-MN1"));
    QVERIFY(marked("hj212-station-MN2"));
    // The metric, unlike the station, is the section's own choice: its mark moves without new
    // inputs.
    QTest::mouseClick(section.findChild<QWidget *>("hj212-metric-w1"), Qt::LeftButton);
    QTRY_COMPARE(visibleText(&section, "hj212-chart-title"), QStringLiteral("指标1"));
    QVERIFY(marked("hj212-metric-w1"));
    QVERIFY(!marked("hj212-metric-w0"));
  }

  void overflowHintShowsOnlyWhileTheTableOverflows() {
    Hj212DeviceMonitoringSection section;
    // At a width of 360 the data table does not fit, which is what brings up the hint.
    section.resize(360, 900);
    section.show();
    QList<Hj212MetricPoint> valid{{QStringLiteral("2024-05-01T08:00:00.000000+08:00"), 1.0, QStringLiteral("N"), true}};
    section.setInputs(dashboard(1, valid), false, std::nullopt, Hj212ModelType::trend);
    // The overflow is known only once the table has been laid out, so the hint is waited for.
    QTRY_VERIFY(section.findChild<QToolButton *>("hj212-data-table-overflow-hint")->isVisible());
    QTest::mouseClick(section.findChild<QToolButton *>("hj212-data-table-overflow-hint"), Qt::LeftButton);
    QTRY_VERIFY(!section.findChild<QToolButton *>("hj212-data-table-overflow-hint")->isVisible());
    section.resize(1200, 900);
    QTRY_VERIFY(!section.findChild<QToolButton *>("hj212-data-table-overflow-hint")->isVisible());
  }

  void mapPreviewCounts() {
    AiDeviceMapStaticPreview preview;
    preview.resize(600, 260);
    preview.show();
    // Ten points, three of them with an mn, split into 3 for "212监测" and 7 for "VELTRO"; the two
    // counts add up to the total.
    QList<AiDeviceMapPoint> points(10);
    for (int i = 0; i < 3; ++i) points[i].mn = QStringLiteral("MN%1").arg(i);
    AiDeviceMapConfig config;
    config.configured = true;
    preview.setInputs(config, points, std::nullopt, false);
    QCOMPARE(preview.chipTexts(), (QStringList{"坐标：CGCS2000", "天地图", "点位：10", "VELTRO：7", "212监测：3"}));
    QCOMPARE(visibleText(&preview, "ai-device-map-preview-title"), QStringLiteral("地图预览"));
    QCOMPARE(visibleText(&preview, "ai-device-map-preview-text"), QStringLiteral("点位已加载"));
    config.configured = false;
    config.message.reset();
    // Dropping the first three points leaves none with an mn, and the chip for that count must
    // disappear rather than show 0.
    preview.setInputs(config, points.mid(3), QStringLiteral("请先登录以查看地图"), false);
    QCOMPARE(visibleText(&preview, "ai-device-map-preview-title"), QStringLiteral("地图服务未配置"));
    // The configuration has no message of its own now, so the text falls back to the title; the
    // passed message has a separate label.
    QCOMPARE(visibleText(&preview, "ai-device-map-preview-text"), QStringLiteral("地图服务未配置"));
    QCOMPARE(visibleText(&preview, "ai-device-map-preview-message"), QStringLiteral("请先登录以查看地图"));
    QVERIFY(!preview.chipTexts().contains(QStringLiteral("212监测：0")));
    // The keys are tried in order and a value that is no list is passed over: "points" holds 3, so
    // "items" is taken.
    QCOMPARE(extractMapPayloadList({{"points", 3}, {"items", {1}}}, {"points", "items"}), Json::array({1}));
    // The list may lie inside nested "result" objects; here two levels are opened before "data" is
    // found.
    QCOMPARE(extractMapPayloadList({{"result", {{"result", {{"data", {2}}}}}}}, {"data"}), Json::array({2}));
  }

  // ---- the page ----

  void pageAgainstTheServiceAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }

  void pageAgainstTheServiceAtBothSizes() {
    QFETCH(QSize, size);
    // The service must run and have its replies set before the page is shown, because the page
    // then loads from it.
    QVERIFY(startService());
    ordered_json list = ordered_json::array();
    for (int i = 0; i < 6; ++i) {
      // Two devices share each machine: i / 2 gives M0, M0, M1, M1, M2, M2, while the sensor ids
      // stay unique. The fourth device is faulty, so the page is also laid out with a chip in that
      // state.
      list.push_back({{"machine_id", "M" + std::to_string(i / 2)}, {"sensor_id", "S" + std::to_string(i)},
                      {"name", "设备 " + std::to_string(i)}, {"status", i == 3 ? "fault" : "online"},
                      {"device_location", "一号排口"}, {"latest_time", "2026-05-01 10:00:00"}});
    }
    service().on("GET", apiPath("get_ai_devices.php"), FakeReply::ok({{"devices", list}}));
    ordered_json series = ordered_json::array();
    for (int i = 0; i < 24; ++i) {
      // Hourly samples over one day; the zero in front keeps the hours at two digits. The values
      // go through 20, 21.5, 23, 24.5 and 26 and start again.
      series.push_back({{"time", "2026-05-01T" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00:00"},
                        {"value", 20 + (i % 5) * 1.5}});
    }
    service().on("GET", apiPath("get_ai_device_details.php"),
                 FakeReply::ok({{"unit_symbol", "mg/m³"}, {"averages_5min", series}}));
    service().on("GET", apiPath("hj212_device_dashboard.php"),
                 FakeReply::ok({{"devices", {{{"mn", "MN1"}, {"name", "总排口"}, {"online", true}}}},
                                {"metrics", {{{"code", "w01018"}, {"name", "COD"}, {"unit", "mg/L"},
                                              {"points", {{{"time", "2026-05-01T08:00:00Z"}, {"value", 12.5}},
                                                          {{"time", "2026-05-01T09:00:00Z"}, {"value", 13.1}}}}}}},
                                {"model_results", {{{"type", "trend"}, {"summary", "平稳"}, {"items", {"COD 稳定"}}}}}}));
    AiDeviceManagementPage::Options options;
    options.scope = [] { return DeviceAccountScope{true, QStringLiteral("tok"), QStringLiteral("org_member:7")}; };
    AiDeviceManagementPage page(options);
    page.resize(size);
    page.show();
    // The replies arrive through the event loop. Both loads are awaited before anything is
    // measured, or a late reply could change the layout during the checks.
    QTRY_VERIFY(page.state().selectedChartData().has_value());
    QTRY_VERIFY(page.state().hj212Dashboard().has_value());
    settle();
    QVERIFY(page.findChild<QWidget *>("ai-device-protocol")->isVisible());
    VERIFY_LAYOUT(&page);
    VERIFY_PICTURE(page.section()->chartPane()->chart(), {kit::Theme::current().colors().primary});
    // The size is part of the file name, so the two rows do not overwrite each other's pictures.
    grabPicture(&page, QStringLiteral("ai_device_page_%1x%2.png").arg(size.width()).arg(size.height()));

    // Typing filters the chips; compare shows the comparison pane.
    page.section()->search()->lineEdit()->insert(QStringLiteral("设备 1"));
    QCOMPARE(page.section()->chips().size(), 1);
    // Select all and delete, as a user would clear the field, must bring all six chips back.
    QTest::keyClick(page.section()->search()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page.section()->search()->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(page.section()->chips().size(), 6);
    QTest::mouseClick(page.findChild<QWidget *>("ai-device-compare"), Qt::LeftButton);
    QTRY_VERIFY(page.section()->comparePane() && page.section()->comparePane()->isVisible());
    // One click gives two lines, because the device shown before compare mode is already part of
    // the comparison.
    QTest::mouseClick(page.section()->chips().at(2), Qt::LeftButton);
    QTRY_COMPARE(page.section()->comparePane()->chart()->lines().size(), 2);
    settle();
    VERIFY_LAYOUT(&page);
    grabPicture(&page, QStringLiteral("ai_device_compare_%1x%2.png").arg(size.width()).arg(size.height()));

    // The HJ 212 line.
    page.findChild<kit::SegmentedButton *>("ai-device-protocol")->button(QStringLiteral("hj212"))->click();
    QTRY_VERIFY(page.hj212Section()->isVisible());
    settle();
    VERIFY_LAYOUT(&page);
    grabPicture(&page, QStringLiteral("hj212_view_%1x%2.png").arg(size.width()).arg(size.height()));
  }
};

// The class with Q_OBJECT is defined in this source file, so the moc output must be included after
// it; without that the test would not link.
VELTRO_TEST_MAIN(AiDeviceViewsTest)
#include "ai_device_views_test.moc"
