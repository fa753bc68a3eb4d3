// The painted chart views offscreen: one screenshot per family (saved as PNG under the build
// folder's chart_screenshots/ for a look), hit testing and tooltips, zoom and pan limits, lists that
// scroll by keys, axes that move after a change, the chart card (header, legend, all-hidden view,
// failure card, degradation notice, full-screen view, export at pixel ratio 3), and the CSV
// preview's virtual table.

#include "channels/method_channel.h"
#include "charts/models/ai_chart_spec.h"
#include "test_main.h"
#include "layout_walker.h"
#include "charts/widgets/ai_chart_card.h"
#include "charts/widgets/chart_card_elements.h"
#include "charts/widgets/chart_plot_view.h"
#include "charts/widgets/csv_table_preview.h"
#include "kit/app_style.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QDialog>
#include <QDir>
#include <QScrollBar>
#include <QToolButton>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace veltro;
using namespace veltro::charts;

namespace {

// Builds chart documents as JSON, turns them into AiChartSpec values and drives ChartPlotView,
// AiChartCard and CsvTablePreview with them, checking what they paint, report and do on input. The
// helpers make the documents and count pixels near a colour. Plot tests set a fixed size before
// the chart, because the expected positions, limits and scroll ranges are worked out from that
// size. Card tests find child widgets by object name and click them. The theme applied in
// initTestCase is shared by all tests, and the pictures go to one folder.
Json point(double x, double y, const char *label = nullptr) {
  Json p = {{"x", x}, {"y", y}};
  if (label != nullptr) p["label"] = label;
  return p;
}

// Fills in a complete document so that a test states only what matters to it. The extra object is
// applied as a JSON merge patch: nested objects merge key by key, arrays such as relations are
// replaced whole, and a null would remove its key.
Json spec(const char *templateId, Json series, Json extra = Json::object()) {
  Json doc = {{"version", "1.0"},
              {"template_id", templateId},
              {"title", "图表"},
              {"source", {{"label", "监测"}, {"type", "device"}, {"id", "s"}}},
              {"time_range", "2026-01"},
              {"unit", "mg/L"},
              {"generated_at", "2026-03-01T02:00:00Z"},
              {"binding", {{"workspace_id", "w"}, {"message_id", "m"}}},
              {"series", std::move(series)}};
  doc.merge_patch(extra);
  return doc;
}

// Makes a sine wave around 20 with an amplitude of 10, so the values stay within 10 to 30. The
// phase shifts one series against another to keep their lines apart. Point i is labelled with day
// i + 1, so n must not exceed 31 if the labels are to remain real January dates.
Json lineSeries(const char *id, int n, double phase, bool anomaly = false) {
  Json points = Json::array();
  for (int i = 0; i < n; ++i) {
    Json p = point(i, 20 + 10 * std::sin(i / 3.0 + phase));
    p["label"] = QStringLiteral("2026-01-%1 08:00").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString();
    // Marks one point in the middle, for example index 15 of 30.
    if (anomaly && i == n / 2) p["is_anomaly"] = true;
    points.push_back(p);
  }
  return {{"id", id}, {"name", id}, {"points", points}};
}

QString screenshotFolder() {
  QDir dir(QCoreApplication::applicationDirPath());
  // mkpath also succeeds when the folder is already there, so each caller can ask for the path
  // without checking first.
  dir.mkpath(QStringLiteral("chart_screenshots"));
  return dir.filePath(QStringLiteral("chart_screenshots"));
}

// How many pixels are within a small distance of the colour.
int pixelsNear(const QImage &image, QRgb color, int tolerance = 24) {
  int count = 0;
  // After the conversion each pixel is one 32-bit QRgb with plain colour channels, which the cast
  // of the scan line below relies on.
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // Each channel is compared on its own and alpha is ignored. With tolerance 24, a red of 26
      // accepts 2 to 50, which lets in slightly blended edge pixels.
      if (std::abs(qRed(line[x]) - qRed(color)) <= tolerance && std::abs(qGreen(line[x]) - qGreen(color)) <= tolerance &&
          std::abs(qBlue(line[x]) - qBlue(color)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace

class ChartViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls this once before the first test, so widgets created later already paint with the
  // theme's colours.
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  void screenshots_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QString>("family");
    QTest::addColumn<quint32>("mustShow");
    // The document travels as compact JSON bytes, and the test parses it again. A colour of 0
    // means that the row has no colour to look for.
    const auto row = [](const char *name, const Json &doc, const char *family, quint32 color) {
      QTest::newRow(name) << QByteArray(name) << json::dumpCompact(doc) << QString::fromLatin1(family) << color;
    };
    // Two lines, one anomaly and two reference lines, one of them with only a label and the other
    // with only a kind, go through the line painter together.
    row("line", spec("threshold_trend", Json::array({lineSeries("COD", 30, 0, true), lineSeries("NH3", 30, 1.5)}),
                     {{"reference_lines", Json::array({{{"value", 28}, {"label", "排放限值"}}, {{"value", 15}, {"kind", "target"}}})},
                      {"y_axis", {{"label", "浓度"}, {"unit", "mg/L"}}}}),
        "line", 0xFF1A73E8);
    row("single line with area", spec("time_trend", Json::array({lineSeries("COD", 8, 0)})), "line", 0xFF1A73E8);
    // Only the first series carries category labels; the second lines up with it through equal x
    // values. The −4 makes one bar go below zero.
    row("grouped bar", spec("grouped_bar", Json::array({
        {{"id", "a"}, {"name", "一季度"}, {"points", Json::array({point(1, 12, "COD"), point(2, -4, "氨氮"), point(3, 7, "总磷")})}},
        {{"id", "b"}, {"name", "二季度"}, {"points", Json::array({point(1, 9), point(2, 5), point(3, 11)})}}})),
        "bar", 0xFF137333);
    // The negative values sit in different series and categories, so each stack mixes rising and
    // falling segments.
    row("stacked bar with negatives", spec("stacked_bar", Json::array({
        {{"id", "a"}, {"name", "A"}, {"points", Json::array({point(1, 3, "一月"), point(2, 5, "二月")})}},
        {{"id", "b"}, {"name", "B"}, {"points", Json::array({point(1, -1), point(2, 2)})}},
        {{"id", "c"}, {"name", "C"}, {"points", Json::array({point(1, 4), point(2, -3)})}}})),
        "bar", 0xFFF9AB00);
    Json scatter = Json::array();
    // The points follow a slope of 1.6 (0.8 up for each 0.5 along x), and the sine term spreads
    // them by up to 3 on either side.
    for (int i = 0; i < 40; ++i) scatter.push_back(point(i * 0.5, i * 0.8 + std::sin(i) * 3));
    scatter[7]["is_anomaly"] = true;
    row("scatter", spec("scatter_regression", Json::array({{{"id", "s"}, {"name", "样本"}, {"points", scatter}}}),
                        {{"x_axis", {{"label", "流量"}}}, {"y_axis", {{"label", "COD"}}}}),
        "scatter", 0xFF1A73E8);
    Json box = Json::array();
    for (int s = 0; s < 3; ++s) {
      Json points = Json::array();
      // i * 7 % 11 visits 0 to 10 in mixed order and returns to 0 at i = 11, so the 12 values are
      // spread and unsorted. Each series lies 4 higher than the one before: 10 to 20, 14 to 24, 18
      // to 28.
      for (int i = 0; i < 12; ++i) points.push_back(point(i, 10 + s * 4 + (i * 7 % 11)));
      box.push_back({{"id", "b" + std::to_string(s)}, {"name", "监测点" + std::to_string(s + 1)}, {"points", points}});
    }
    row("box plot", spec("box_plot", box), "box", 0xFFF9AB00);
    Json corr = Json::array();
    // The matrix is symmetric with ones on the diagonal. Each series is one row, and a point's x
    // is the column index.
    const double r[3][3] = {{1, 0.62, -0.4}, {0.62, 1, 0.1}, {-0.4, 0.1, 1}};
    for (int i = 0; i < 3; ++i) {
      Json points = Json::array();
      for (int j = 0; j < 3; ++j) points.push_back(point(j, r[i][j]));
      corr.push_back({{"id", "c" + std::to_string(i)}, {"name", std::string(1, char('A' + i))}, {"points", points}});
    }
    row("correlation heat map", spec("correlation_heatmap", corr), "heatmap", 0xFFB3261E);
    Json spatial = Json::array();
    for (int i = 0; i < 9; ++i) {
      // Nine points fill a 3 × 3 grid: i = 5 gives column 2, row 1. The measured value is in z,
      // here 12.5, while x and y only place the point.
      Json p = point(i % 3, i / 3);
      p["z"] = i * 2.5;
      p["label"] = "点位" + std::to_string(i);
      spatial.push_back(p);
    }
    row("spatial heat map", spec("spatial_monitoring_heatmap", Json::array({{{"id", "p"}, {"name", "点位"}, {"points", spatial}}})),
        "spatial", 0xFFB3261E);
    // The rates include 120, which is above 100 %, and the count series has a point for the third
    // period only, so the first two have no count to pair with.
    row("compliance summary", spec("compliance_rate_exceedance", Json::array({
        {{"id", "r"}, {"name", "达标率"}, {"unit", "%"}, {"points", Json::array({point(1, 95.5, "一月"), point(2, 59.9, "二月"), point(3, 120, "三月")})}},
        {{"id", "c"}, {"name", "超标"}, {"unit", "次"}, {"points", Json::array({point(3, 3)})}}})),
        "compliance", 0xFF137333);
    Json running = point(1, 3.2, "08:00");
    running["state"] = "Running";
    Json stopped = point(2, 0, "09:00");
    stopped["note"] = "stop";
    // The later event comes first in the array, so the points do not arrive in x order. One event
    // has a state and no note, the other a note, no state and a value of 0.
    row("device linkage", spec("device_operation_linkage", Json::array({
        {{"id", "f"}, {"name", "风机"}, {"unit", "kW"}, {"points", Json::array({stopped, running})}}})),
        "linkage", 0xFF137333);
    Json anomaly = point(2, 48, "2026-01-02");
    anomaly["is_anomaly"] = true;
    Json noted = point(1, 12, "2026-01-01");
    noted["note"] = "检修";
    // The points come out of x order here too, and the third has neither an anomaly mark nor a
    // note.
    row("anomaly timeline", spec("anomaly_timeline", Json::array({
        {{"id", "a"}, {"name", "COD"}, {"unit", "mg/L"}, {"points", Json::array({anomaly, noted, point(3, 1)})}}})),
        "timeline", 0xFFB3261E);
    // A flow is drawn from relations alone, so the series array is empty. The second relation has
    // a label but no value.
    row("treatment flow", spec("process_treatment_flow", Json::array(), {{"relations", Json::array({
        {{"from", "调节池"}, {"to", "生化池"}, {"value", 12.5}, {"unit", "t/d"}},
        {{"from", "生化池"}, {"to", "二沉池"}, {"label", "回流"}}})}}),
        "flow", 0);
  }

  void screenshots() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, doc);
    QFETCH(QString, family);
    QFETCH(quint32, mustShow);
    const AiChartSpec s = AiChartSpec::fromJson(json::parse(doc));
    // Checked before anything is drawn: a document that fell back to another family would
    // otherwise give a plausible picture of the wrong chart.
    QCOMPARE(aiChartRenderFamilyName(s.effectiveRenderFamily()), family);
    ChartPlotView view;
    view.resize(640, 240);
    view.setChart(s, {});
    // At pixel ratio 3 the 640 × 240 view becomes 1920 × 720 pixels, and each logical pixel covers
    // nine image pixels. The threshold of 200 below is therefore only about 22 logical pixels of
    // colour.
    const QImage image = view.renderImage(3.0);
    QCOMPARE(image.size(), QSize(1920, 720));
    QVERIFY(image.save(screenshotFolder() + u'/' + QString::fromLatin1(name).replace(u' ', u'_') + QStringLiteral(".png")));
    if (mustShow != 0) QVERIFY2(pixelsNear(image, mustShow) > 200, "the family's colour is not drawn");
    // Not a blank surface: texts and marks cover a good share of it.
    QVERIFY(pixelsNear(image, kit::Theme::current().colors().surface.rgba(), 8) < image.width() * image.height() - 5000);
  }

  void lineTooltipAlongX() {
    const AiChartSpec s = AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("COD", 5, 0)})));
    ChartPlotView view;
    view.resize(400, 200);
    view.setChart(s, {});
    // The first point sits at the plot's left edge (2 + 48) plus the 3 % margin; any height counts.
    const QString tip = view.tooltipAt(QPointF(60, 5));
    QVERIFY2(tip.startsWith(QStringLiteral("COD\n")), qPrintable(tip));
    QVERIFY(tip.endsWith(QStringLiteral(" mg/L\n2026-01-01 08:00:00")));  // as the axis writes it, "yyyy-MM-dd HH:mm:ss"
    // x = 100 is about 40 pixels from both neighbours.
    QCOMPARE(view.tooltipAt(QPointF(100, 5)), QString());  // more than 10 pixels from every spot
  }

  void heatmapAndSpatialHits() {
    // The 1.4 lies outside the range of a correlation, and the tooltip below expects it as 1.00. B
    // × B has no point at all.
    Json corr = Json::array({{{"id", "a"}, {"name", "A"}, {"points", Json::array({point(0, 1), point(1, 1.4)})}},
                             {{"id", "b"}, {"name", "B"}, {"points", Json::array({point(0, -1)})}}});
    ChartPlotView view;
    view.resize(300, 230);
    view.setChart(AiChartSpec::fromJson(spec("correlation_heatmap", corr)), {});
    // 2 × 2 grid in a 200 square centred: the top right cell is A × B.
    QCOMPARE(view.tooltipAt(QPointF(150 + 50, 15 + 50)), QStringLiteral("A × B\n1.00"));
    // The square starts at x = 50, y = 15 with cells of 100 pixels, so this point is the centre of
    // the bottom left cell: row B, column A.
    QCOMPARE(view.tooltipAt(QPointF(150 - 50, 15 + 150)), QStringLiteral("B × A\n-1.00"));
    // This point is left of the square and above it, so there is no cell to report.
    QCOMPARE(view.tooltipAt(QPointF(5, 5)), QString());

    // The same view now gets a chart of another family, so the hit test has to use the new layout.
    // The tooltip value comes from z, as y is 0.
    Json p = point(0, 0, "排口");
    p["z"] = 12.5;
    Json spatial = Json::array({{{"id", "p"}, {"name", "点位"}, {"unit", "mg/L"}, {"points", Json::array({p})}}});
    view.setChart(AiChartSpec::fromJson(spec("spatial_monitoring_heatmap", spatial)), {});
    QCOMPARE(view.tooltipAt(QPointF(28, 28)), QStringLiteral("排口\n12.5 mg/L"));
  }

  void barHitsAndNoVisibleSeries() {
    Json series = Json::array({{{"id", "a"}, {"name", "A"}, {"unit", "t"}, {"points", Json::array({point(1, 5, "一月")})}}});
    ChartPlotView view;
    view.resize(300, 200);
    const AiChartSpec s = AiChartSpec::fromJson(spec("grouped_bar", series));
    view.setChart(s, {});
    bool found = false;
    // x is the middle of the plot: 48 + (300 − 56) / 2 = 170, where a single category has its bar.
    // The bar's top depends on the axis range, so the loop tries heights from 10 down to 148 until
    // one hits.
    for (int y = 10; y < 150 && !found; y += 2) found = view.tooltipAt(QPointF(2 + 46 + (300 - 2 - 46 - 8) / 2.0, y)) == u"A\n5.00 t";
    QVERIFY(found);
    // Every series hidden: no bar, and no division by zero.
    view.setChart(s, {QStringLiteral("a")}, AiChartRenderFamily::bar);
    QVERIFY(!view.renderImage(1).isNull());
    // The third argument picks the family directly, so the box painter also meets a chart without
    // visible series although the document is a bar chart.
    view.setChart(s, {QStringLiteral("a")}, AiChartRenderFamily::box);
    QVERIFY(!view.renderImage(1).isNull());
  }

  void zoomAndPanStayInBounds() {
    ChartPlotView view;
    view.resize(400, 200);
    view.setChart(AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("COD", 5, 0)}))), {});
    // A factor of 10 is cut to the largest scale, 4.
    view.zoomAt(QPointF(200, 100), 10);
    QCOMPARE(view.viewTransform().m11(), 4.0);
    // At scale 4 the picture may be dragged at most 48 pixels in from the left and top edges.
    view.panBy(QPointF(5000, 5000));
    QCOMPARE(view.viewTransform().dx(), 48.0);
    QCOMPARE(view.viewTransform().dy(), 48.0);
    view.panBy(QPointF(-50000, 0));
    // The picture is now 1600 pixels wide in a view of 400. Its right edge may stop 48 pixels
    // short of the view's right edge, so dx is at least 400 − 1600 − 48 = −1248.
    QCOMPARE(view.viewTransform().dx(), 400 - 4 * 400 - 48.0);
    view.zoomAt(QPointF(0, 0), 0.01);
    QCOMPARE(view.viewTransform().m11(), 1.0);
    // Scale 1 alone does not mean an untouched view, because an offset from panning can remain.
    // resetView has to clear both.
    view.resetView();
    QVERIFY(view.viewTransform().isIdentity());
  }

  // Plots zoom and pan from the keyboard as from the wheel and a drag.
  void plotKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dx");
    // Zooming by 1.2 while x = 200 stays in place moves the origin to 200 − 1.2 × 200 = −40.
    QTest::newRow("plus zooms in around the centre") << int(Qt::Key_Plus) << 1.2 << -0.2 * 200;
    QTest::newRow("minus at scale 1 stays") << int(Qt::Key_Minus) << 1.0 << 0.0;
    // One key step is 40 pixels, which still fits within the pan limit of 48 pixels at scale 1.
    QTest::newRow("left pans right") << int(Qt::Key_Left) << 1.0 << 40.0;
  }

  void plotKeys() {
    QFETCH(int, key);
    QFETCH(double, scale);
    QFETCH(double, dx);
    ChartPlotView view;
    view.resize(400, 200);
    view.setChart(AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("COD", 5, 0)}))), {});
    QTest::keyClick(&view, Qt::Key(key));
    QCOMPARE(view.viewTransform().m11(), scale);
    // QCOMPARE allows a relative error for doubles, which leaves no room around zero, so the row
    // with 0.0 demands an exact zero.
    QCOMPARE(view.viewTransform().dx(), dx);
  }

  // A plain wheel goes on to the page around the card (the chat scrolls); Ctrl+wheel zooms.
  void theWheelZoomsOnlyWithCtrl() {
    ChartPlotView view;
    view.resize(400, 200);
    view.setChart(AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("COD", 5, 0)}))), {});
    // An angle delta of 120 is one notch of a common wheel. The global position is given as well,
    // since Qt needs both to pass the event on to a parent.
    QWheelEvent plain(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &plain);
    // An event left unaccepted can travel on to the parent widgets, which is what lets the page
    // scroll.
    QVERIFY(!plain.isAccepted());
    QVERIFY(view.viewTransform().isIdentity());
    QWheelEvent zoom(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &zoom);
    QVERIFY(zoom.isAccepted());
    // One notch zooms by the same factor as one press of the plus key.
    QCOMPARE(view.viewTransform().m11(), 1.2);
  }

  // The tick titles of both axes never print over each other, however close the ticks fall.
  void axisTitlesKeepApart_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("width");
    QTest::newRow("4.07 to 4.5") << 4.07 << 4.5 << 8 << 640;
    QTest::newRow("4.07 to 4.9, narrow") << 4.07 << 4.9 << 30 << 320;
    QTest::newRow("0 to 1000, 60 days") << 0.0 << 1000.0 << 60 << 480;
  }
  void axisTitlesKeepApart() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, points);
    QFETCH(int, width);
    Json list = Json::array();
    for (int i = 0; i < points; ++i) {
      // Even points climb and odd points fall, so the line zigzags over the whole range. With 8
      // points, i = 2 lies at 2/7 of it and i = 3 at 5/8. The max keeps the divisor above zero for
      // a single point.
      Json p = point(i, low + (high - low) * (i % 2 == 0 ? double(i) / std::max(1, points - 1) : 1.0 - double(i) / points));
      // The day wraps after 28, so 60 points still give valid dates, with repeats.
      p["label"] = QStringLiteral("2026-01-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).toStdString();
      list.push_back(p);
    }
    // The two ends are set by hand, so the data range is exactly low to high whatever the zigzag
    // gave there.
    list[0]["y"] = low;
    list[points - 1]["y"] = high;
    ChartPlotView view;
    view.resize(width, 240);
    view.setChart(AiChartSpec::fromJson(spec("time_trend", Json::array({{{"id", "v"}, {"name", "v"}, {"points", list}}}))), {});
    (void)view.renderImage(1);
    // Read after the paint just above, so the rectangles belong to a picture drawn at this width.
    const QList<QRectF> titles = view.axisTitleRects();
    // Without a minimum, a view that reports no titles would pass the pair check below.
    QVERIFY(titles.size() >= 4);
    for (qsizetype i = 0; i < titles.size(); ++i) {
      for (qsizetype j = i + 1; j < titles.size(); ++j) {
        // The first rectangle is grown by one pixel on each side, so titles that merely touch also
        // fail. Titles of the two axes are compared with each other as well as among themselves.
        QVERIFY2(!titles[i].adjusted(-1, -1, 1, 1).intersects(titles[j]),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 and %5,%6")
                                .arg(titles[i].x()).arg(titles[i].y()).arg(titles[i].width()).arg(titles[i].height())
                                .arg(titles[j].x()).arg(titles[j].y())));
      }
    }
  }

  void cardLegendAndAllHidden() {
    Json series = Json::array({lineSeries("a", 5, 0), lineSeries("b", 5, 1)});
    // A series marked hidden in the document starts out in the card's hidden set, with its chip
    // not selected.
    series[1]["hidden"] = true;
    AiChartCard card(AiChartSpec::fromJson(spec("time_trend", series)));
    card.resize(640, 480);
    card.show();
    QCOMPARE(card.hiddenSeriesIds(), QSet<QString>({QStringLiteral("b")}));
    auto *chipA = card.findChild<ChartLegendChip *>(QStringLiteral("ai_chart_legend_a"));
    QVERIFY(chipA != nullptr);
    QVERIFY(chipA->isSelected());
    auto *chipB = card.findChild<ChartLegendChip *>(QStringLiteral("ai_chart_legend_b"));
    QVERIFY(!chipB->isSelected());
    // Selected: the series' colour on half the secondary container; hidden: the outline colour.
    const kit::ColorScheme &c = kit::Theme::current().colors();
    QCOMPARE(chipA->dotColor(), QColor::fromRgba(0xFF1A73E8));
    QCOMPARE(chipA->fillColor().rgb(), c.secondaryContainer.rgb());
    // The alpha is compared with a margin because QColor stores channels as integers, so halving
    // it is not exact. rgb() leaves alpha out, which is why the line above cannot see the
    // difference.
    QVERIFY(std::abs(chipA->fillColor().alphaF() - c.secondaryContainer.alphaF() * 0.5f) < 0.01f);
    QCOMPARE(chipB->dotColor(), c.outline);
    QCOMPARE(chipB->textColor(), c.onSurfaceVariant);
    chipA->click();
    QCOMPARE(card.hiddenSeriesIds().size(), 2);
    // With both series hidden the card has no plot, so callers must be ready for plot() to return
    // null.
    QVERIFY(card.plot() == nullptr);
    auto *all = card.findChild<QWidget *>(QStringLiteral("ai_chart_show_all"));
    QVERIFY(all != nullptr);
    // The widget is known here only as a QWidget, so its click is called by name through the
    // meta-object. Should the name not resolve, the empty-set check that follows fails.
    QMetaObject::invokeMethod(all, "click");
    QVERIFY(card.hiddenSeriesIds().isEmpty());
    QVERIFY(card.plot() != nullptr);
  }

  // The hidden set belongs to one generation of a chart. A new title with the same generated_at
  // keeps the user's choice, while a later generated_at drops it, because the series may then mean
  // other data.
  void cardKeepsStateForTheSameGeneration() {
    Json series = Json::array({lineSeries("a", 5, 0), lineSeries("b", 5, 1)});
    const Json doc = spec("time_trend", series);
    AiChartCard card(AiChartSpec::fromJson(doc));
    card.toggleSeries(QStringLiteral("a"));
    Json same = doc;
    same["title"] = "新标题";
    card.setSpec(AiChartSpec::fromJson(same));
    QCOMPARE(card.hiddenSeriesIds(), QSet<QString>({QStringLiteral("a")}));
    Json later = doc;
    later["generated_at"] = "2026-03-02T02:00:00Z";
    card.setSpec(AiChartSpec::fromJson(later));
    QVERIFY(card.hiddenSeriesIds().isEmpty());
  }

  void cardFailureAndNotice() {
    Json blank = spec("time_trend", Json::array({lineSeries("a", 3, 0)}));
    blank["title"] = " ";
    // The blank title is read without validation, so it gets as far as the card, which shows the
    // failure label and has no plot.
    AiChartCard failure(AiChartSpec::readUnvalidated(blank));
    QVERIFY(failure.findChild<QLabel *>(QStringLiteral("ai_chart_failure")) != nullptr);
    QVERIFY(failure.plot() == nullptr);
    // The button exists only once a callback is set, so a card without one does not offer an
    // action that leads nowhere.
    QVERIFY(failure.findChild<QWidget *>(QStringLiteral("ai_chart_regenerate")) == nullptr);
    bool regenerated = false;
    failure.setOnRegenerate([&] { regenerated = true; });
    // The call runs directly in this thread, so the flag is already set when it returns.
    QMetaObject::invokeMethod(failure.findChild<QWidget *>(QStringLiteral("ai_chart_regenerate")), "click");
    QVERIFY(regenerated);

    // One series is too little for a correlation grid. The card falls back to bars and says so in
    // a notice.
    AiChartCard degraded(AiChartSpec::fromJson(spec("correlation_heatmap", Json::array({lineSeries("a", 3, 0)}))));
    auto *notice = degraded.findChild<QLabel *>(QStringLiteral("ai_chart_degradation"));
    QVERIFY(notice != nullptr);
    QCOMPARE(notice->text(), QStringLiteral("数据不足以生成专项视图，已切换为可核对的基础图表"));
    QCOMPARE(degraded.plot()->family(), AiChartRenderFamily::bar);
  }

  void cardExportsAtPixelRatioThree() {
    AiChartCard card(AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("a", 5, 0)}))));
    // The cast to void drops the result on purpose, as only the exception matters.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)card.capturePng());  // not shown yet
    card.resize(500, 420);
    card.show();
    const QImage image = QImage::fromData(card.capturePng(), "PNG");
    // The size is taken from the card and not from the resize call, since the layout may have made
    // the card larger than asked. At 500 × 420 the image is 1500 × 1260.
    QCOMPARE(image.size(), card.size() * 3);
    image.save(screenshotFolder() + QStringLiteral("/card.png"));
    // No gallery service answers here, as on the Windows host.
    platform::BinaryMessenger::setInstance(platform::BinaryMessenger::create());
    QMetaObject::invokeMethod(card.findChild<QWidget *>(QStringLiteral("ai_chart_export")), "click");
    // The export finishes asynchronously, so the check keeps the event loop running until the
    // message appears.
    QTRY_COMPARE(card.infoText(), QStringLiteral("当前设备未安装图库保存服务"));
    // The messenger is global to the process, so it is taken out again before other tests run.
    platform::BinaryMessenger::setInstance(nullptr);
  }

  // Rows past the plot's height are reached by the scroll bar and the keys; only rows in view paint.
  void listsScroll_data() {
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<double>("content");
    Json events = Json::array();
    for (int i = 0; i < 150; ++i) {
      // The values run from 0 to 6 and repeat. Each point also gets a state and a note, and every
      // fifth is an anomaly, so the same events feed both the device list and the timeline.
      Json p = point(i, i % 7, nullptr);
      p["state"] = i % 2 == 0 ? "运行" : "停止";
      p["note"] = "记录" + std::to_string(i);
      p["is_anomaly"] = i % 5 == 0;
      events.push_back(p);
    }
    const Json series = Json::array({{{"id", "f"}, {"name", "风机"}, {"unit", "kW"}, {"points", events}}});
    // The device list keeps the 100 earliest of 150 events (49 pixels each).
    QTest::newRow("device linkage") << json::dumpCompact(spec("device_operation_linkage", series)) << 100 * 49.0;
    // Every point carries a note, so all 150 are anomaly events (48 + 4 each, no gap after the last).
    QTest::newRow("anomaly timeline") << json::dumpCompact(spec("anomaly_timeline", series)) << 150 * 52.0 - 4;
    Json relations = Json::array();
    for (int i = 0; i < 9; ++i) relations.push_back({{"from", "池" + std::to_string(i)}, {"to", "池" + std::to_string(i + 1)}, {"value", i}, {"unit", "t/d"}});
    // Nine relations take 64 pixels each including a gap of 8, with no gap after the last: 9 × 64
    // − 8 = 568.
    QTest::newRow("flow") << json::dumpCompact(spec("process_treatment_flow", Json::array(), {{"relations", relations}})) << 9 * 64.0 - 8;
    Json rates = Json::array();
    // There are 20 periods, but the summary lists 12, so its height is 82 + 18 + 12 × 20 = 340.
    for (int i = 0; i < 20; ++i) rates.push_back(point(i, 50 + i * 3, "期"));
    QTest::newRow("compliance summary, first 12 periods")
        << json::dumpCompact(spec("compliance_rate_exceedance",
                                  Json::array({{{"id", "r"}, {"name", "达标率"}, {"unit", "%"}, {"points", rates}},
                                               {{"id", "c"}, {"name", "超标"}, {"unit", "次"}, {"points", Json::array({point(1, 2)})}}})))
        << 82 + 18 + 12 * 20.0;
  }

  void listsScroll() {
    QFETCH(QByteArray, doc);
    QFETCH(double, content);
    ChartPlotView view;
    view.resize(480, 240);
    view.setChart(AiChartSpec::fromJson(json::parse(doc)), {});
    // The scroll bar can report itself visible only when its parent is shown.
    view.show();
    QVERIFY(view.scrolls());
    QCOMPARE(view.contentHeight(), content);
    QVERIFY(view.scrollBar()->isVisible());
    // The bar works in whole pixels, so the range is rounded up to keep the last row fully
    // reachable. The flow gives 568 − 240 = 328.
    QCOMPARE(view.scrollBar()->maximum(), int(std::ceil(content - 240)));
    // Strong focus lets the view be reached by Tab and by a click; without focus a user's keys
    // would not arrive here.
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.scrollOffset(), 40.0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    // A page is 200 pixels, the height less one 40-pixel step, so a strip of the old page stays in
    // sight. From 40 that leads to 240, except in the compliance summary, which ends at 340 − 240
    // = 100.
    QCOMPARE(view.scrollOffset(), std::min(40.0 + 200, content - 240));
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.scrollOffset(), std::ceil(content - 240));
    // The last rows are drawn at the end: the picture differs from the top's.
    const QImage end = view.renderImage(1);
    // The file name comes from the row's tag, with spaces turned into underscores and commas
    // removed.
    end.save(screenshotFolder() + QStringLiteral("/scrolled_to_end_") +
             QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u',') + QStringLiteral(".png"));
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.scrollOffset(), 0.0);
    QVERIFY(view.renderImage(1) != end);
    // A negative delta turns the wheel towards the user. Home has put the offset back to 0, so one
    // notch must give exactly 40.
    QWheelEvent wheel(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QCOMPARE(view.scrollOffset(), 40.0);
    QVERIFY(view.viewTransform().isIdentity());  // the wheel scrolled, it did not zoom
  }

  void shortListHasNoScrollBar() {
    ChartPlotView view;
    view.resize(480, 240);
    view.setChart(AiChartSpec::fromJson(spec("process_treatment_flow", Json::array(),
                                             {{"relations", Json::array({{{"from", "a"}, {"to", "b"}}})}})),
                  {});
    view.show();
    QVERIFY(!view.scrollBar()->isVisible());
    // One relation is 64 − 8 = 56 pixels high and fits into 240, so End has nowhere to go.
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.scrollOffset(), 0.0);
  }

  // Hiding a series moves the axes linearly over 260 ms; the first chart does not animate.
  void axesMoveAfterAChange_data() {
    QTest::addColumn<QByteArray>("templateId");
    QTest::newRow("line") << QByteArray("time_trend");
    QTest::newRow("bar") << QByteArray("grouped_bar");
    QTest::newRow("scatter") << QByteArray("scatter_regression");
  }

  void axesMoveAfterAChange() {
    QFETCH(QByteArray, templateId);
    // The two series have very different ranges, 1 to 3 and 50 to 90, so hiding the upper one must
    // shrink the y axis clearly.
    Json low = {{"id", "low"}, {"name", "低"}, {"points", Json::array({point(0, 1), point(1, 2), point(2, 3)})}};
    Json high = {{"id", "high"}, {"name", "高"}, {"points", Json::array({point(0, 50), point(1, 80), point(2, 90)})}};
    const AiChartSpec s = AiChartSpec::fromJson(spec(templateId.constData(), Json::array({low, high})));
    ChartPlotView view;
    view.resize(480, 240);
    view.show();
    view.setChart(s, {});
    QVERIFY(!view.isAnimating());
    const ChartBounds before = view.drawnRange();
    // Started before the change, so the measured time cannot come out shorter than the animation
    // itself.
    QElapsedTimer clock;
    clock.start();
    view.setChart(s, {QStringLiteral("high")});
    QVERIFY(view.isAnimating());
    // No event loop has run since the change, so no animation step can have moved the axes yet.
    QCOMPARE(view.drawnRange(), before);  // starts where the old axes were
    // A view's first chart is set without animation, so this second view gives the final range at
    // once, to compare with the end of the animated one.
    ChartPlotView fresh;
    fresh.resize(480, 240);
    fresh.setChart(s, {QStringLiteral("high")});
    const ChartBounds after = fresh.drawnRange();
    QVERIFY(after.maxY < before.maxY);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isAnimating(), 2000);
    // The margin of 20 ms allows for a timer that fires a little early.
    QVERIFY(clock.elapsed() >= ChartPlotView::kChangeAnimationMs - 20);
    // The last step must land on the target itself; a range merely close to it would leave the
    // axes slightly off for good.
    QCOMPARE(view.drawnRange(), after);
  }

  // Stacked 3, −1, 4: the −1 segment (3 … 2) lies inside the next one (2 … 6) and stays visible.
  void stackedNegativeSegmentStaysVisible() {
    // Each series has its own colour, so counting pixels near one colour measures that one
    // segment.
    const Json series = Json::array({{{"id", "a"}, {"name", "A"}, {"color", 0xFF137333}, {"points", Json::array({point(1, 3)})}},
                                     {{"id", "b"}, {"name", "B"}, {"color", 0xFFB3261E}, {"points", Json::array({point(1, -1)})}},
                                     {{"id", "c"}, {"name", "C"}, {"color", 0xFF1A73E8}, {"points", Json::array({point(1, 4)})}}});
    ChartPlotView view;
    view.resize(300, 240);
    view.setChart(AiChartSpec::fromJson(spec("stacked_bar", series)), {});
    const QImage image = view.renderImage(2);
    QVERIFY2(pixelsNear(image, 0xFFB3261E, 16) > 100, "the negative segment is covered");
    QVERIFY(pixelsNear(image, 0xFF1A73E8, 16) > 100);
  }

  // 5,000 points over 400 pixels: drawn as a band per pixel column that reaches both extremes.
  void denseLineReachesItsExtremes() {
    Json points = Json::array();
    // The values jump between 0 and 100 at each step, and about 15 points share one pixel column.
    // Keeping only one point per column would lose one of the two extremes.
    for (int i = 0; i < 5000; ++i) points.push_back(point(i, i % 2 == 0 ? 0 : 100));
    // The flat line at 50 runs through the middle of the band and must still show on top of it.
    Json flat = Json::array();
    for (int i = 0; i < 5000; ++i) flat.push_back(point(i, 50));
    const Json series = Json::array({{{"id", "a"}, {"name", "A"}, {"color", 0xFF1A73E8}, {"points", points}},
                                     {{"id", "b"}, {"name", "B"}, {"color", 0xFF137333}, {"points", flat}}});
    ChartPlotView view;
    view.resize(400, 240);
    view.setChart(AiChartSpec::fromJson(spec("time_trend", series)), {});
    const QImage image = view.renderImage(1).convertToFormat(QImage::Format_ARGB32);
    // Middle column of the plot: blue near the top and near the bottom of the data, green in between.
    const int x = 2 + 48 + (400 - 58) / 2;
    int firstBlue = -1, lastBlue = -1;
    for (int y = 0; y < image.height(); ++y) {
      // The series' blue has red 26 and blue 232. White fails on red and the green line on blue,
      // so neither counts.
      if (qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 80) {
        if (firstBlue < 0) firstBlue = y;
        lastBlue = y;
      }
    }
    // A start of −1 means that no blue was found in the column. Otherwise the band has to span
    // more than half of the 240 pixels.
    QVERIFY2(firstBlue >= 0 && lastBlue - firstBlue > 120, qPrintable(QStringLiteral("%1 … %2").arg(firstBlue).arg(lastBlue)));
    QVERIFY(pixelsNear(image, 0xFF137333, 16) > 300);
    // The tooltip still finds the point nearest along x.
    QVERIFY(view.tooltipAt(QPointF(x, 10)).startsWith(QStringLiteral("A\n")));
  }

  void headerTileFollowsTheTemplate_data() {
    QTest::addColumn<QByteArray>("templateId");
    QTest::addColumn<int>("glyph");
    QTest::newRow("cumulative") << QByteArray("cumulative") << int(ChartGlyph::LineChart);
    QTest::newRow("compliance") << QByteArray("compliance_rate_exceedance") << int(ChartGlyph::BarChart);
    QTest::newRow("box plot") << QByteArray("box_plot") << int(ChartGlyph::Candlestick);
    QTest::newRow("spatial") << QByteArray("spatial_monitoring_heatmap") << int(ChartGlyph::Grid);
    QTest::newRow("linkage") << QByteArray("device_operation_linkage") << int(ChartGlyph::EventNote);
    QTest::newRow("balance") << QByteArray("material_water_element_balance") << int(ChartGlyph::Tree);
    QTest::newRow("flow") << QByteArray("process_treatment_flow") << int(ChartGlyph::Schema);
  }

  void headerTileFollowsTheTemplate() {
    QFETCH(QByteArray, templateId);
    QFETCH(int, glyph);
    const auto t = aiChartTemplateFromId(Json(templateId.toStdString()));
    // The lookup returns an optional, so it is checked before it is dereferenced below. A misspelt
    // template id ends the test here.
    QVERIFY(t.has_value());
    QCOMPARE(int(chartTemplateGlyph(*t)), glyph);
  }

  // The two widths lie on either side of the point where the card moves its buttons to a row under
  // the info text.
  void cardHeaderAndActions_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("buttonsBelowInfo");
    QTest::newRow("wide") << 640 << false;
    QTest::newRow("narrow") << 420 << true;
  }

  void cardHeaderAndActions() {
    QFETCH(int, width);
    QFETCH(bool, buttonsBelowInfo);
    Json doc = spec("time_trend", Json::array({lineSeries("a", 5, 0)}));
    doc["title"] = "很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题很长的标题";
    AiChartCard card(AiChartSpec::fromJson(doc));
    card.resize(width, 520);
    card.show();
    // Runs the deletions that are still pending, so findChild cannot return a widget that is about
    // to go. Qt does not run them by itself while the test function has not returned to an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *tile = card.findChild<ChartIconTile *>(QStringLiteral("ai_chart_icon_tile"));
    QVERIFY(tile != nullptr);
    QCOMPARE(tile->size(), QSize(36, 36));
    auto *title = card.findChild<ChartElidedText *>(QStringLiteral("ai_chart_title"));
    QCOMPARE(title->maxLines(), 3);
    // The lines are asked for at a fixed 160 pixels, so the result does not depend on the card's
    // width in this row. The overlong title fills the three allowed lines and ends in an ellipsis.
    const QStringList lines = title->linesFor(160);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().endsWith(u'…'));
    QCOMPARE(card.findChild<ChartElidedText *>(QStringLiteral("ai_chart_subtitle"))->text(), QStringLiteral("2026-01 · 监测"));
    for (const char *name : {"ai_chart_reset_zoom", "ai_chart_fullscreen", "ai_chart_export", "ai_chart_save_cloud"}) {
      auto *button = card.findChild<QPushButton *>(QString::fromLatin1(name));
      QVERIFY2(button != nullptr, name);
      QVERIFY2(!button->toolTip().isEmpty() && button->text().isEmpty(), name);  // icon buttons with tooltips
    }
    auto *info = card.findChild<ChartElidedText *>(QStringLiteral("ai_chart_info"));
    QCOMPARE(info->text(), QStringLiteral("长按查看数值"));
    QTRY_VERIFY(info->isVisible());
    const QWidget *reset = card.findChild<QPushButton *>(QStringLiteral("ai_chart_reset_zoom"));
    // Both positions are mapped into the card's coordinates, as the label and the button need not
    // share a parent.
    const int infoBottom = info->mapTo(&card, QPoint(0, info->height())).y();
    // The comparison works both ways: in the wide card the buttons must not be below the text.
    QCOMPARE(reset->mapTo(&card, QPoint(0, 0)).y() >= infoBottom, buttonsBelowInfo);
  }

  // The full-screen view shows the same live state and saves through the card it came from.
  void fullscreenSharesTheCardState() {
    QWidget window;
    window.resize(900, 760);
    auto *layout = new QVBoxLayout(&window);
    Json series = Json::array({lineSeries("a", 30, 0), lineSeries("b", 30, 1)});
    // The window owns the card, and it lives on the stack, so the card stays valid until the test
    // ends.
    auto *card = new AiChartCard(AiChartSpec::fromJson(spec("threshold_trend", series)), &window);
    layout->addWidget(card);
    window.show();
    QMetaObject::invokeMethod(card->findChild<QPushButton *>(QStringLiteral("ai_chart_fullscreen")), "click");
    // The full-screen view is a second AiChartCard with its own widgets; what the two share is the
    // state, as the checks below show.
    AiChartCard *full = card->fullscreenCard();
    QVERIFY(full != nullptr);
    QVERIFY(full->isFullscreen());
    QTRY_VERIFY(full->isVisible());
    QCOMPARE(full->window()->geometry(), window.geometry());
    // The same plot is 520 pixels high here and 240 in the card, so the two views lay out the
    // chart separately.
    QCOMPARE(full->plot()->height(), 520);
    QCOMPARE(card->plot()->height(), 240);
    QVERIFY(full->findChild<QPushButton *>(QStringLiteral("ai_chart_fullscreen")) == nullptr);
    QCOMPARE(full->findChild<ChartElidedText *>(QStringLiteral("ai_chart_title"))->maxLines(), 2);
    QVERIFY(full->plot()->isVisible());
    QCoreApplication::processEvents();
    test::grabPicture(full->window(), QStringLiteral("chart_card_fullscreen.png"));
    full->window()->grab().save(screenshotFolder() + QStringLiteral("/card_fullscreen.png"));

    // Hiding a series in the full-screen view hides it in the card too.
    full->findChild<ChartLegendChip *>(QStringLiteral("ai_chart_legend_b"))->click();
    // Old legend chips may still await deletion after the toggle. They are removed first, so that
    // the lookup below finds the current chip.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(card->hiddenSeriesIds(), QSet<QString>({QStringLiteral("b")}));
    QVERIFY(!card->findChild<ChartLegendChip *>(QStringLiteral("ai_chart_legend_b"))->isSelected());
    // One zoom for both.
    full->plot()->zoomAt(QPointF(300, 200), 2);
    QCOMPARE(card->viewTransform().m11(), 2.0);
    QCOMPARE(card->plot()->viewTransform().m11(), 2.0);
    QMetaObject::invokeMethod(card->findChild<QPushButton *>(QStringLiteral("ai_chart_reset_zoom")), "click");
    QVERIFY(full->plot()->viewTransform().isIdentity());
    // Its saves capture the card it was opened from.
    QByteArray saved;
    // The callback is set on the card only, yet the full-screen button below reaches it. It keeps
    // a reference to saved, which outlives the card's use of it in this function.
    card->setOnSaveToCloud([&](QByteArray png, QString) -> QCoro::Task<> {
      saved = png;
      co_return;
    });
    QMetaObject::invokeMethod(full->findChild<QPushButton *>(QStringLiteral("ai_chart_save_cloud")), "click");
    QTRY_VERIFY(!saved.isEmpty());
    // The two cards differ in size, so the image size tells which of them was captured.
    QCOMPARE(QImage::fromData(saved, "PNG").size(), card->size() * 3);

    // The QPointer turns null when the dialog is destroyed, which makes the deletion observable.
    // The full pointer must not be used after that.
    QPointer<QWidget> dialog = full->window();
    QMetaObject::invokeMethod(full->findChild<QToolButton *>(QStringLiteral("ai_chart_fullscreen_close")), "click");
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(card->fullscreenCard() == nullptr);
  }

  // QtTest looks for data under the test's own name plus _data, so this hands the same table of
  // charts to the second test. The columns it does not fetch are simply ignored.
  void cardScreenshots_data() { screenshots_data(); }

  // Each family inside its card, through the shared picture helper.
  void cardScreenshots() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, doc);
    AiChartCard card(AiChartSpec::fromJson(json::parse(doc)));
    card.resize(640, 500);
    card.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString file = QStringLiteral("chart_card_") + QString::fromLatin1(name).replace(u' ', u'_') + QStringLiteral(".png");
    const QImage image = test::grabPicture(&card, file);
    image.save(screenshotFolder() + u'/' + file);
    QVERIFY(!image.isNull());
    // Each document in the table must give a real plot and not the failure card.
    QVERIFY(card.plot() != nullptr);
  }

  void csvPreview() {
    // The first line becomes the column titles, so three lines give two rows.
    CsvTablePreview preview(QStringLiteral("编号,名称\n1,\"泵,一号\"\n2\n"));
    // The tester follows the model's signals for the rest of the function, so the content changes
    // further down are checked for consistency too. It is declared after the preview and so is
    // destroyed before the model it watches.
    QAbstractItemModelTester tester(preview.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(preview.model()->rowCount(), 2);
    QCOMPARE(preview.model()->columnCount(), 2);
    QCOMPARE(preview.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("名称"));
    QCOMPARE(preview.model()->index(0, 1).data().toString(), QStringLiteral("泵,一号"));
    QCOMPARE(preview.model()->index(1, 1).data().toString(), QString());  // short row: empty cell
    QCOMPARE(preview.view()->columnWidth(0), 112);
    QVERIFY(!(preview.model()->flags(preview.model()->index(0, 0)) & Qt::ItemIsEditable));
    auto *empty = preview.findChild<QLabel *>(QStringLiteral("csv_table_empty"));
    preview.setContent(QString());
    preview.show();
    // The label for empty content replaces the table when the text has no rows at all.
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("文件内容为空"));
    // A lone line feed parses into one row with one empty field. That row is taken as the header,
    // so the table shows although no data rows remain.
    preview.setContent(QStringLiteral("\n"));
    QVERIFY(preview.view()->isVisible());
    QCOMPARE(preview.model()->rowCount(), 0);
  }
};

VELTRO_TEST_MAIN(ChartViewsTest)
#include "chart_views_test.moc"
