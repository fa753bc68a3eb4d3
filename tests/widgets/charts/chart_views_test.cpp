// The painted chart views offscreen: one screenshot per family (saved as PNG under the build
// folder's chart_screenshots/ for a look), hit testing and tooltips, zoom and pan limits, the
// chart card (legend, all-hidden view, failure card, degradation notice, export at pixel ratio 3),
// and the CSV preview's virtual table.

#include "channels/method_channel.h"
#include "models/charts/ai_chart_spec.h"
#include "test_main.h"
#include "widgets/charts/ai_chart_card.h"
#include "widgets/charts/chart_plot_view.h"
#include "widgets/charts/csv_table_preview.h"
#include "widgets/kit/chip.h"
#include "widgets/kit/theme.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

using namespace veltro;
using namespace veltro::charts;

namespace {

Json point(double x, double y, const char *label = nullptr) {
  Json p = {{"x", x}, {"y", y}};
  // Without a label the key is left out entirely, not written as null.
  if (label != nullptr) p["label"] = label;
  return p;
}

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
  // A merge patch works key by key: nested objects merge, arrays are replaced as a whole, and a
  // null in the extra part removes the key. A test can thus add axes or override a default without
  // repeating the document.
  doc.merge_patch(extra);
  return doc;
}

// A sine between 10 and 30, one point per day, its shape fixed by the phase. The labels count days
// of January from 1, so more than 31 points would give dates that do not exist.
Json lineSeries(const char *id, int n, double phase, bool anomaly = false) {
  Json points = Json::array();
  for (int i = 0; i < n; ++i) {
    Json p = point(i, 20 + 10 * std::sin(i / 3.0 + phase));
    p["label"] = QStringLiteral("2026-01-%1 08:00").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString();
    // Marks one point in the middle: for 30 points it is index 15, labelled 2026-01-16 08:00.
    if (anomaly && i == n / 2) p["is_anomaly"] = true;
    points.push_back(p);
  }
  return {{"id", id}, {"name", id}, {"points", points}};
}

QString screenshotFolder() {
  QDir dir(QCoreApplication::applicationDirPath());
  // Creates the folder on first use and succeeds as well when it is already there.
  dir.mkpath(QStringLiteral("chart_screenshots"));
  return dir.filePath(QStringLiteral("chart_screenshots"));
}

// How many pixels are within a small distance of the colour.
int pixelsNear(const QImage &image, QRgb color, int tolerance = 24) {
  int count = 0;
  // The loop below reads each scan line as packed 32-bit pixels, which holds only after this
  // conversion.
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // The distance is taken per channel and alpha is ignored. For 0xFF1A73E8 and tolerance 24,
      // red may lie between 2 and 50; one channel outside its range rules the pixel out.
      if (std::abs(qRed(line[x]) - qRed(color)) <= tolerance && std::abs(qGreen(line[x]) - qGreen(color)) <= tolerance &&
          std::abs(qBlue(line[x]) - qBlue(color)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace

// The slots share no members: each builds its own document and widget, so they can run singly or
// in any order. Tooltip and transform checks use fixed widget sizes, because the expected pixels
// are worked out from them.
class ChartViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void screenshots_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QString>("family");
    QTest::addColumn<quint32>("mustShow");
    // The document travels as compact JSON bytes, a type the test table can already hold, and is
    // parsed again in the test. The row's name is also a column because it becomes the picture's
    // file name.
    const auto row = [](const char *name, const Json &doc, const char *family, quint32 color) {
      QTest::newRow(name) << QByteArray(name) << json::dumpCompact(doc) << QString::fromLatin1(family) << color;
    };
    // Both reference values, 28 and 15, lie inside the 10 to 30 range of the curves, and one has a
    // kind instead of a label.
    row("line", spec("threshold_trend", Json::array({lineSeries("COD", 30, 0, true), lineSeries("NH3", 30, 1.5)}),
                     {{"reference_lines", Json::array({{{"value", 28}, {"label", "排放限值"}}, {{"value", 15}, {"kind", "target"}}})},
                      {"y_axis", {{"label", "浓度"}, {"unit", "mg/L"}}}}),
        "line", 0xFF1A73E8);
    row("single line with area", spec("time_trend", Json::array({lineSeries("COD", 8, 0)})), "line", 0xFF1A73E8);
    // Only the first series labels its categories; the second meets them through equal x values.
    // The -4 makes a bar go below the zero line.
    row("grouped bar", spec("grouped_bar", Json::array({
        {{"id", "a"}, {"name", "一季度"}, {"points", Json::array({point(1, 12, "COD"), point(2, -4, "氨氮"), point(3, 7, "总磷")})}},
        {{"id", "b"}, {"name", "二季度"}, {"points", Json::array({point(1, 9), point(2, 5), point(3, 11)})}}})),
        "bar", 0xFF137333);
    // The signs are mixed within each category: the first has 3 and 4 against -1, the second 5 and
    // 2 against -3, so parts lie on both sides of zero.
    row("stacked bar with negatives", spec("stacked_bar", Json::array({
        {{"id", "a"}, {"name", "A"}, {"points", Json::array({point(1, 3, "一月"), point(2, 5, "二月")})}},
        {{"id", "b"}, {"name", "B"}, {"points", Json::array({point(1, -1), point(2, 2)})}},
        {{"id", "c"}, {"name", "C"}, {"points", Json::array({point(1, 4), point(2, -3)})}}})),
        "bar", 0xFFF9AB00);
    Json scatter = Json::array();
    for (int i = 0; i < 40; ++i) scatter.push_back(point(i * 0.5, i * 0.8 + std::sin(i) * 3));
    // Index 7 is the point at x = 3.5, marked as an anomaly among ordinary samples.
    scatter[7]["is_anomaly"] = true;
    row("scatter", spec("scatter_regression", Json::array({{{"id", "s"}, {"name", "样本"}, {"points", scatter}}}),
                        {{"x_axis", {{"label", "流量"}}}, {"y_axis", {{"label", "COD"}}}}),
        "scatter", 0xFF1A73E8);
    Json box = Json::array();
    for (int s = 0; s < 3; ++s) {
      Json points = Json::array();
      // i * 7 % 11 scatters the values over 0 to 10 out of order, with 0 twice for twelve points.
      // The three boxes thus span 10 to 20, 14 to 24 and 18 to 28, and the drawing has to sort for
      // its quartiles.
      for (int i = 0; i < 12; ++i) points.push_back(point(i, 10 + s * 4 + (i * 7 % 11)));
      box.push_back({{"id", "b" + std::to_string(s)}, {"name", "监测点" + std::to_string(s + 1)}, {"points", points}});
    }
    row("box plot", spec("box_plot", box), "box", 0xFFF9AB00);
    Json corr = Json::array();
    // Symmetric with ones on the diagonal, as a correlation matrix is; the negative pair brings in
    // the other end of the scale.
    const double r[3][3] = {{1, 0.62, -0.4}, {0.62, 1, 0.1}, {-0.4, 0.1, 1}};
    for (int i = 0; i < 3; ++i) {
      Json points = Json::array();
      for (int j = 0; j < 3; ++j) points.push_back(point(j, r[i][j]));
      corr.push_back({{"id", "c" + std::to_string(i)}, {"name", std::string(1, char('A' + i))}, {"points", points}});
    }
    row("correlation heat map", spec("correlation_heatmap", corr), "heatmap", 0xFFB3261E);
    Json spatial = Json::array();
    for (int i = 0; i < 9; ++i) {
      // Nine points fill a 3 by 3 grid, column from the remainder and row from the quotient: i = 5
      // lands at x = 2, y = 1 with z = 12.5.
      Json p = point(i % 3, i / 3);
      p["z"] = i * 2.5;
      p["label"] = "点位" + std::to_string(i);
      spatial.push_back(p);
    }
    row("spatial heat map", spec("spatial_monitoring_heatmap", Json::array({{{"id", "p"}, {"name", "点位"}, {"points", spatial}}})),
        "spatial", 0xFFB3261E);
    // The rates include 59.9 and a 120 that lies above 100 %, and the second series has a value
    // for the third month only.
    row("compliance summary", spec("compliance_rate_exceedance", Json::array({
        {{"id", "r"}, {"name", "达标率"}, {"unit", "%"}, {"points", Json::array({point(1, 95.5, "一月"), point(2, 59.9, "二月"), point(3, 120, "三月")})}},
        {{"id", "c"}, {"name", "超标"}, {"unit", "次"}, {"points", Json::array({point(3, 3)})}}})),
        "compliance", 0xFF137333);
    Json running = point(1, 3.2, "08:00");
    running["state"] = "Running";
    Json stopped = point(2, 0, "09:00");
    stopped["note"] = "stop";
    // The later reading stands first, so the input is not in time order. One reading carries a
    // state, the other only a note.
    row("device linkage", spec("device_operation_linkage", Json::array({
        {{"id", "f"}, {"name", "风机"}, {"unit", "kW"}, {"points", Json::array({stopped, running})}}})),
        "linkage", 0xFF137333);
    Json anomaly = point(2, 48, "2026-01-02");
    anomaly["is_anomaly"] = true;
    Json noted = point(1, 12, "2026-01-01");
    noted["note"] = "检修";
    // Again out of order, with an anomaly, a noted point and a plain one that has neither label
    // nor note.
    row("anomaly timeline", spec("anomaly_timeline", Json::array({
        {{"id", "a"}, {"name", "COD"}, {"unit", "mg/L"}, {"points", Json::array({anomaly, noted, point(3, 1)})}}})),
        "timeline", 0xFFB3261E);
    // This family draws relations between named nodes, so its series are empty. The second
    // relation has a label in place of a value, and the colour 0 switches the colour check off for
    // this row.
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
    // Checked before drawing: a document that fell back to a basic chart would otherwise only show
    // up as a missing colour, or not at all.
    QCOMPARE(aiChartRenderFamilyName(s.effectiveRenderFamily()), family);
    ChartPlotView view;
    view.resize(640, 240);
    view.setChart(s, {});
    // The view is 640 × 240, so a ratio of 3 must give 1920 × 720 real pixels.
    const QImage image = view.renderImage(3.0);
    QCOMPARE(image.size(), QSize(1920, 720));
    QVERIFY(image.save(screenshotFolder() + u'/' + QString::fromLatin1(name).replace(u' ', u'_') + QStringLiteral(".png")));
    // 200 pixels is a low bar out of about 1.38 million; it asks only that the colour occurs, not
    // where.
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
    // The tip's first line is the series name, the second the value with its unit, the third the
    // point's time.
    QVERIFY2(tip.startsWith(QStringLiteral("COD\n")), qPrintable(tip));
    // The label was given as "2026-01-01 08:00"; the seconds come from the formatting.
    QVERIFY(tip.endsWith(QStringLiteral(" mg/L\n2026-01-01 08:00:00")));  // local "yyyy-MM-dd HH:mm:ss"
    QCOMPARE(view.tooltipAt(QPointF(100, 5)), QString());  // more than 10 pixels from every spot
  }

  void heatmapAndSpatialHits() {
    // The 1.4 lies outside the range of a correlation and must be shown as 1.00. Series b has just
    // one point, so one cell of the grid has no value.
    Json corr = Json::array({{{"id", "a"}, {"name", "A"}, {"points", Json::array({point(0, 1), point(1, 1.4)})}},
                             {{"id", "b"}, {"name", "B"}, {"points", Json::array({point(0, -1)})}}});
    ChartPlotView view;
    view.resize(300, 230);
    view.setChart(AiChartSpec::fromJson(spec("correlation_heatmap", corr)), {});
    // 2 × 2 grid in a 200 square centred: the top right cell is A × B.
    QCOMPARE(view.tooltipAt(QPointF(150 + 50, 15 + 50)), QStringLiteral("A × B\n1.00"));
    // The square starts at (50, 15) with cells of 100, so (100, 165) is the middle of the lower
    // left cell. It reads b's own -1 and is not mirrored from the opposite cell.
    QCOMPARE(view.tooltipAt(QPointF(150 - 50, 15 + 150)), QStringLiteral("B × A\n-1.00"));
    // Outside the square there is no cell, and the answer is an empty string.
    QCOMPARE(view.tooltipAt(QPointF(5, 5)), QString());

    Json p = point(0, 0, "排口");
    p["z"] = 12.5;
    Json spatial = Json::array({{{"id", "p"}, {"name", "点位"}, {"unit", "mg/L"}, {"points", Json::array({p})}}});
    // The same view takes a chart of another family. With a single point the ranges of x, y and z
    // have no width, yet the point still needs a place to be hit.
    view.setChart(AiChartSpec::fromJson(spec("spatial_monitoring_heatmap", spatial)), {});
    // The tip shows z, not the coordinates, and 12.5 is not padded to two decimals as the bar's
    // 5.00 is.
    QCOMPARE(view.tooltipAt(QPointF(28, 28)), QStringLiteral("排口\n12.5 mg/L"));
  }

  void barHitsAndNoVisibleSeries() {
    Json series = Json::array({{{"id", "a"}, {"name", "A"}, {"unit", "t"}, {"points", Json::array({point(1, 5, "一月")})}}});
    ChartPlotView view;
    view.resize(300, 200);
    const AiChartSpec s = AiChartSpec::fromJson(spec("grouped_bar", series));
    view.setChart(s, {});
    bool found = false;
    // The x is the middle of the plot: 48 left and 8 right margin leave 244, so 48 + 122 = 170.
    // The bar's top depends on how the axis is scaled, hence the scan downwards in steps of 2
    // until one hit is found.
    for (int y = 10; y < 150 && !found; y += 2) found = view.tooltipAt(QPointF(2 + 46 + (300 - 2 - 46 - 8) / 2.0, y)) == u"A\n5.00 t";
    QVERIFY(found);
    // Every series hidden: no bar, and no division by zero.
    view.setChart(s, {QStringLiteral("a")}, AiChartRenderFamily::bar);
    QVERIFY(!view.renderImage(1).isNull());
    // The third argument sets the family whatever the document's template says, so the one bar
    // document also exercises the box drawing with nothing visible.
    view.setChart(s, {QStringLiteral("a")}, AiChartRenderFamily::box);
    QVERIFY(!view.renderImage(1).isNull());
  }

  void zoomAndPanStayInBounds() {
    ChartPlotView view;
    view.resize(400, 200);
    view.setChart(AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("COD", 5, 0)}))), {});
    view.zoomAt(QPointF(200, 100), 10);
    // The factor 10 is cut to the largest scale, 4.
    QCOMPARE(view.viewTransform().m11(), 4.0);
    view.panBy(QPointF(5000, 5000));
    // However far it is dragged, the content's edge stops 48 pixels inside the view.
    QCOMPARE(view.viewTransform().dx(), 48.0);
    QCOMPARE(view.viewTransform().dy(), 48.0);
    view.panBy(QPointF(-50000, 0));
    // The same 48 pixels on the other side: the content is 1600 wide at scale 4, and at -1248 its
    // right edge lies at 352, which is 48 short of 400.
    QCOMPARE(view.viewTransform().dx(), 400 - 4 * 400 - 48.0);
    view.zoomAt(QPointF(0, 0), 0.01);
    // 4 × 0.01 would be 0.04; the scale is never less than 1.
    QCOMPARE(view.viewTransform().m11(), 1.0);
    // The check above covers the scale alone; the reset has to clear the shift as well.
    view.resetView();
    QVERIFY(view.viewTransform().isIdentity());
  }

  void cardLegendAndAllHidden() {
    Json series = Json::array({lineSeries("a", 5, 0), lineSeries("b", 5, 1)});
    // The document's own flag decides which series start out hidden.
    series[1]["hidden"] = true;
    AiChartCard card(AiChartSpec::fromJson(spec("time_trend", series)));
    card.resize(640, 480);
    card.show();
    QCOMPARE(card.hiddenSeriesIds(), QSet<QString>({QStringLiteral("b")}));
    auto *chipA = card.findChild<kit::Chip *>(QStringLiteral("ai_chart_legend_a"));
    QVERIFY(chipA != nullptr);
    QVERIFY(chipA->isSelected());
    QVERIFY(!card.findChild<kit::Chip *>(QStringLiteral("ai_chart_legend_b"))->isSelected());
    // Switches off the last visible series. The card then drops its plot altogether and offers a
    // button to bring the series back.
    chipA->click();
    QCOMPARE(card.hiddenSeriesIds().size(), 2);
    QVERIFY(card.plot() == nullptr);
    auto *all = card.findChild<QWidget *>(QStringLiteral("ai_chart_show_all"));
    QVERIFY(all != nullptr);
    // Called by name through the meta-object, so the test need not know the button's class.
    QMetaObject::invokeMethod(all, "click");
    // Showing all also overrides the hidden flag that the document set for b.
    QVERIFY(card.hiddenSeriesIds().isEmpty());
    QVERIFY(card.plot() != nullptr);
  }

  void cardKeepsStateForTheSameGeneration() {
    Json series = Json::array({lineSeries("a", 5, 0), lineSeries("b", 5, 1)});
    const Json doc = spec("time_trend", series);
    AiChartCard card(AiChartSpec::fromJson(doc));
    // A choice of the user, not of the document, and the thing that must survive or be dropped
    // below.
    card.toggleSeries(QStringLiteral("a"));
    Json same = doc;
    same["title"] = "新标题";
    card.setSpec(AiChartSpec::fromJson(same));
    QCOMPARE(card.hiddenSeriesIds(), QSet<QString>({QStringLiteral("a")}));
    // Starts from the first document again. The new generation time marks a new result, so the
    // user's hidden series are forgotten.
    Json later = doc;
    later["generated_at"] = "2026-03-02T02:00:00Z";
    card.setSpec(AiChartSpec::fromJson(later));
    QVERIFY(card.hiddenSeriesIds().isEmpty());
  }

  void cardFailureAndNotice() {
    Json blank = spec("time_trend", Json::array({lineSeries("a", 3, 0)}));
    // A title of one space counts as missing. The document is read without validation so that it
    // reaches the card, which then shows a failure label in place of the plot.
    blank["title"] = " ";
    AiChartCard failure(AiChartSpec::readUnvalidated(blank));
    QVERIFY(failure.findChild<QLabel *>(QStringLiteral("ai_chart_failure")) != nullptr);
    QVERIFY(failure.plot() == nullptr);
    // Without a callback there is nothing to run, so the button does not exist yet.
    QVERIFY(failure.findChild<QWidget *>(QStringLiteral("ai_chart_regenerate")) == nullptr);
    bool regenerated = false;
    failure.setOnRegenerate([&] { regenerated = true; });
    // The button has to be there as soon as the callback is set; nothing waits for it here.
    QMetaObject::invokeMethod(failure.findChild<QWidget *>(QStringLiteral("ai_chart_regenerate")), "click");
    QVERIFY(regenerated);

    // One series has no partner to correlate with, so the card falls back to bars and says so in a
    // notice.
    AiChartCard degraded(AiChartSpec::fromJson(spec("correlation_heatmap", Json::array({lineSeries("a", 3, 0)}))));
    auto *notice = degraded.findChild<QLabel *>(QStringLiteral("ai_chart_degradation"));
    QVERIFY(notice != nullptr);
    QCOMPARE(notice->text(), QStringLiteral("数据不足以生成专项视图，已切换为可核对的基础图表"));
    QCOMPARE(degraded.plot()->family(), AiChartRenderFamily::bar);
  }

  void cardExportsAtPixelRatioThree() {
    AiChartCard card(AiChartSpec::fromJson(spec("time_trend", Json::array({lineSeries("a", 5, 0)}))));
    // Has to stand before show(), because an unshown card is what makes the capture throw.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)card.capturePng());  // not shown yet
    card.resize(500, 420);
    card.show();
    const QImage image = QImage::fromData(card.capturePng(), "PNG");
    // Decoding the PNG gives its real pixel count; the card's actual size is used in case its
    // layout does not keep to 500 × 420.
    QCOMPARE(image.size(), card.size() * 3);
    image.save(screenshotFolder() + QStringLiteral("/card.png"));
    // No gallery service answers here, as on the Windows host.
    platform::BinaryMessenger::setInstance(platform::BinaryMessenger::create());
    QMetaObject::invokeMethod(card.findChild<QWidget *>(QStringLiteral("ai_chart_export")), "click");
    // The export's outcome arrives through the event loop, so the text is waited for.
    QTRY_COMPARE(card.infoText(), QStringLiteral("当前设备未安装图库保存服务"));
    // The messenger belongs to the process; taking it out keeps it from the slots that follow.
    platform::BinaryMessenger::setInstance(nullptr);
  }

  void csvPreview() {
    // The first line is the header. The quoted field contains the separator, and the last row is
    // one field short.
    CsvTablePreview preview(QStringLiteral("编号,名称\n1,\"泵,一号\"\n2\n"));
    // Stays attached to the model, so the content changes further down are checked for consistent
    // signals too.
    QAbstractItemModelTester tester(preview.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Neither the header line nor the final line break counts as a row.
    QCOMPARE(preview.model()->rowCount(), 2);
    QCOMPARE(preview.model()->columnCount(), 2);
    QCOMPARE(preview.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("名称"));
    QCOMPARE(preview.model()->index(0, 1).data().toString(), QStringLiteral("泵,一号"));
    QCOMPARE(preview.model()->index(1, 1).data().toString(), QString());  // short row: empty cell
    QCOMPARE(preview.view()->columnWidth(0), 112);
    QVERIFY(!(preview.model()->flags(preview.model()->index(0, 0)) & Qt::ItemIsEditable));
    auto *empty = preview.findChild<QLabel *>(QStringLiteral("csv_table_empty"));
    preview.setContent(QString());
    // isVisible() is true only once the parent is shown, so this comes before the check.
    preview.show();
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("文件内容为空"));
    // A lone line break is not empty content: the table stays in view with no rows, and the empty
    // notice is not used.
    preview.setContent(QStringLiteral("\n"));
    QVERIFY(preview.view()->isVisible());
    QCOMPARE(preview.model()->rowCount(), 0);
  }
};

VELTRO_TEST_MAIN(ChartViewsTest)
#include "chart_views_test.moc"
