// The chart engine's pure model: number formats, bounds, ticks, look-ups, bars (stacked with
// negative values as running sums), quantiles and box statistics, colour scales and tooltips.

#include "charts/models/chart_model.h"
#include "charts/chart_export_service.h"
#include "test_main.h"

#include <ctime>

using namespace veltro;
using namespace veltro::charts;

namespace {

// Leaving y as std::nullopt makes a gap: the point keeps its x and label but carries no value. The
// tests use this to tell "no value" apart from a real 0.
AiChartPoint pt(double x, std::optional<double> y, const QString &label = {}) {
  AiChartPoint p;
  p.x = x;
  p.y = y;
  p.label = label;
  return p;
}

// The id doubles as the name, so a tooltip test can expect "COD" on its first line while the
// colour test hides a series by the same id.
AiChartSeries series(const QString &id, QList<AiChartPoint> points) {
  AiChartSeries s;
  s.id = id;
  s.name = id;
  s.points = std::move(points);
  return s;
}

}  // namespace

// The one state the tests share is the process time zone, set before the first and changed back
// after the last. Otherwise each test builds its own input, so they can be reordered or run
// singly.
class ChartModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this once before any test. The tooltip and export name tests expect UTC times
  // shown eight hours later, so without a fixed zone they would depend on the machine.
  void initTestCase() {
    m_savedZone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // The C library caches the zone, so changing the variable is not enough until tzset() reads it
    // again.
    tzset();
  }
  // Runs once after the last test. It needs the value that initTestCase() stored, and a second
  // tzset() so the cached zone follows the variable.
  void cleanupTestCase() {
    qputenv("TZ", m_savedZone);
    tzset();
  }

  // Qt Test calls a _data slot first, then runs the slot of the same name once for each row.
  // Column names and types must match the QFETCH lines there, or the fetch fails at run time.
  void formatNumber_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("million") << 1234567.0 << "1.23e+6";
    QTest::newRow("tiny") << 0.0005 << "5.00e-4";
    QTest::newRow("negative tiny") << -0.0005 << "-5.00e-4";
    QTest::newRow("thousands") << 1500.0 << "1500";
    QTest::newRow("tens") << 12.345 << "12.3";
    QTest::newRow("units") << 3.14159 << "3.14";
    QTest::newRow("zero") << 0.0 << "0.00";
    // Decimals shrink as the size grows: 8 gets two, 100 gets one and 1500 gets none.
    QTest::newRow("hundred") << 100.0 << "100.0";
    QTest::newRow("8") << 8.0 << "8.00";
    // The boundary belongs to the fixed format: 0.001 rounds to "0.00", while the smaller 0.0005
    // switches to an exponent. Zero must stay fixed too, although it lies below the boundary.
    QTest::newRow("exactly 0.001") << 0.001 << "0.00";
  }
  void formatNumber() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(chartFormatNumber(value), text);
  }

  void formatAxis_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("large") << 25000.0 << "2.5e+4";
    QTest::newRow("whole") << 3.0 << "3";
    // Negative zero compares equal to zero but would normally print with its sign, so an axis
    // could show "-0".
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("small fraction") << 2.5 << "2.50";
    QTest::newRow("negative fraction") << -0.5 << "-0.50";
    QTest::newRow("tens fraction") << 123.456 << "123.5";
    QTest::newRow("whole thousands") << 9999.0 << "9999";
  }
  void formatAxis() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(chartFormatAxis(value), text);
  }

  // Expected values are in the order minX, maxX, minY, maxY, which bounds() reads by index.
  void bounds_data() {
    QTest::addColumn<QList<AiChartSeries>>("input");
    QTest::addColumn<QList<double>>("expected");
    QTest::newRow("no valid point") << QList<AiChartSeries>{series("a", {pt(1, std::nullopt)})} << QList<double>{0, 1, 0, 1};
    // An axis with no spread is widened by 1 on both sides, since a zero span would leave nothing
    // to scale by.
    QTest::newRow("single point") << QList<AiChartSeries>{series("a", {pt(5, 7)})} << QList<double>{4, 6, 6, 8};
    // Padding is a share of the span: 3% on x (10 gives 0.3) and 12% on y (50 gives 6, so 20 to 70
    // becomes 14 to 76).
    QTest::newRow("spread") << QList<AiChartSeries>{series("a", {pt(0, 20), pt(10, 70)})} << QList<double>{-0.3, 10.3, 14, 76};
    AiChartPoint band = pt(1, 5);
    band.lower = 2;
    band.upper = 9;
    // The y span comes from the band, 2 to 9, not from the two values of 5. 12% of 7 is the 0.84
    // added at both ends.
    QTest::newRow("band widens y") << QList<AiChartSeries>{series("a", {band, pt(2, 5)})}
                                   << QList<double>{0.97, 2.03, 2 - 0.84, 9 + 0.84};
    AiChartPoint loneLower = pt(1, 1);
    loneLower.lower = 5;
    // A point may have just one bound, and that bound may lie on the wrong side of the value. Both
    // numbers must count for both ends: 1 to 5 is a span of 4, padded by 0.48.
    QTest::newRow("lower bound above the value") << QList<AiChartSeries>{series("a", {loneLower})}
                                                 << QList<double>{0, 2, 1 - 0.48, 5 + 0.48};
    AiChartPoint loneUpper = pt(1, 5);
    loneUpper.upper = 1;
    QTest::newRow("upper bound below the value") << QList<AiChartSeries>{series("a", {loneUpper})}
                                                 << QList<double>{0, 2, 1 - 0.48, 5 + 0.48};
  }
  void bounds() {
    QFETCH(QList<AiChartSeries>, input);
    QFETCH(QList<double>, expected);
    const ChartBounds b = chartBounds(input);
    // qFuzzyCompare is relative, so it is no use when one side is 0. Some rows expect 0, hence the
    // 1 added to both sides.
    QVERIFY(qFuzzyCompare(1 + b.minX, 1 + expected[0]));
    QVERIFY(qFuzzyCompare(1 + b.maxX, 1 + expected[1]));
    QVERIFY(qFuzzyCompare(1 + b.minY, 1 + expected[2]));
    QVERIFY(qFuzzyCompare(1 + b.maxY, 1 + expected[3]));
  }

  void quantiles_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("expected");
    QTest::newRow("single") << QList<double>{5} << 0.25 << 5.0;
    // The rank is p times (n - 1), with linear interpolation between neighbours: 0.25 * 3 = 0.75,
    // so the result lies three quarters of the way from 1 to 2.
    QTest::newRow("q1 of 1..4") << QList<double>{1, 2, 3, 4} << 0.25 << 1.75;
    QTest::newRow("median of 1..4") << QList<double>{1, 2, 3, 4} << 0.5 << 2.5;
    QTest::newRow("q3 of 1..4") << QList<double>{1, 2, 3, 4} << 0.75 << 3.25;
    QTest::newRow("exact rank") << QList<double>{1, 2, 3, 4, 5} << 0.5 << 3.0;
    QTest::newRow("max") << QList<double>{1, 2, 3} << 1.0 << 3.0;
  }
  void quantiles() {
    QFETCH(QList<double>, values);
    QFETCH(double, p);
    QFETCH(double, expected);
    QCOMPARE(chartQuantile(values, p), expected);
  }

  void boxStats() {
    // The values arrive unsorted and with a gap. The quartiles expected below hold only if the gap
    // is dropped and 4, 1, 3, 2 are put in order first.
    const std::optional<ChartBoxStats> s = chartBoxStats(series("a", {pt(0, 4), pt(1, 1), pt(2, 3), pt(3, 2), pt(4, std::nullopt)}));
    // A failed QVERIFY returns from the test, so the empty optional is never dereferenced below.
    QVERIFY(s);
    QCOMPARE(s->minimum, 1.0);
    QCOMPARE(s->q1, 1.75);
    QCOMPARE(s->median, 2.5);
    QCOMPARE(s->q3, 3.25);
    QCOMPARE(s->maximum, 4.0);
    QVERIFY(!chartBoxStats(series("b", {pt(0, std::nullopt)})));
    // No visible series: no slot, rather than a division by zero.
    QCOMPARE(chartBoxSlotWidth(400, 0), 0.0);
    QCOMPARE(chartBoxSlotWidth(450, 2), 200.0);
  }

  void evenlySpaced_data() {
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<double>("interval");  // 0: none
    QTest::newRow("1 2 3") << QList<double>{1, 2, 3} << 1.0;
    QTest::newRow("1 2 4") << QList<double>{1, 2, 4} << 0.0;
    QTest::newRow("one value") << QList<double>{1} << 0.0;
    // Eight distinct values still give an interval and nine do not, even though the spacing is
    // perfect.
    QTest::newRow("nine values") << QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9} << 0.0;
    QTest::newRow("eight values") << QList<double>{1, 2, 3, 4, 5, 6, 7, 8} << 1.0;
    // The gaps are 10 and 10.005. The result is the first gap, not the mean of 10.0025.
    QTest::newRow("within tolerance") << QList<double>{0, 10, 20.005} << 10.0;
  }
  void evenlySpaced() {
    QFETCH(QList<double>, xs);
    QFETCH(double, interval);
    QCOMPARE(chartEvenlySpacedInterval(xs).value_or(0), interval);
  }

  void xTitlesAndTicks() {
    const QList<AiChartSeries> labelled{series("a", {pt(1, 1, "一月"), pt(2, 2, "二月"), pt(3, 3, "三月")})};
    const ChartBounds b = chartBounds(labelled);
    QCOMPARE(chartXInterval(labelled, b), 1.0);
    const QList<double> ticks = chartTicks(b.minX, b.maxX, 1.0);
    // Both ends of the range are ticks as well as the multiples of the interval. With 3% padding
    // the list is 0.94, 1, 2, 3, 3.06.
    QCOMPARE(ticks, QList<double>({b.minX, 1, 2, 3, b.maxX}));
    const QList<double> xs = chartLabelledXValues(labelled);
    QCOMPARE(chartXTitle(labelled, xs, 2), QStringLiteral("二月"));
    QCOMPARE(chartXTitle(labelled, xs, b.minX), QString());  // labels exist: nothing at an unlabelled x
    const QList<AiChartSeries> gaps{series("a", {pt(1, 1, "a"), pt(2, 2, "b"), pt(4, 3, "c")})};
    const ChartBounds gb = chartBounds(gaps);
    // The x values 1, 2, 4 are uneven, so the interval falls back to a quarter of the padded
    // range: 0.91 to 4.09 gives 0.795.
    QCOMPARE(chartXInterval(gaps, gb), (gb.maxX - gb.minX) / 4);
    const QList<AiChartSeries> plain{series("a", {pt(0, 1), pt(10, 2)})};
    QCOMPARE(chartXTitle(plain, {}, 2.5), QStringLiteral("2.50"));
    // These three results equal a fifth of the range, raised to the next round step: 12.4 to 20,
    // 2.4 to 2.5, and 2 stays 2.
    QCOMPARE(chartNiceInterval(62), 20.0);
    QCOMPARE(chartNiceInterval(12), 2.5);
    QCOMPARE(chartNiceInterval(10), 2.0);
  }

  void lookups() {
    const AiChartSeries a = series("a", {pt(1, 10, "x1"), pt(2, std::nullopt, "x2"), pt(3, 30)});
    const AiChartSeries b = series("b", {pt(2, 20, "B2")});
    // The nearest point is chosen by x alone, so it can be one without a value, as x 2 is here.
    QCOMPARE(chartNearest(a.points, 1.6)->x, 2.0);
    QCOMPARE(chartNearest(a.points, 2.5)->x, 2.0);  // equal distance: the earlier point
    QVERIFY(!chartNearest({}, 1));
    QCOMPARE(chartLabelForX({a, b}, 2), QStringLiteral("B2"));  // a's nearest valid point is too far
    // The match on x has a small tolerance: 1.0005 still finds the point at 1, while a distance of
    // 1 in the check above does not.
    QCOMPARE(chartLabelForX({a, b}, 1.0005), QStringLiteral("x1"));
    QCOMPARE(chartValueForX(a, 3), std::optional<double>(30));
    QCOMPARE(chartValueForX(a, 2), std::nullopt);
  }

  // Each segment starts where the previous one ended, so -1 steps back down: 0 to 3, 3 to 2, 2 to
  // 6.
  void stackedBarsWithNegatives() {
    AiChartSpec spec;
    spec.templateId = AiChartTemplate::stackedBar;
    const QList<AiChartSeries> s{series("a", {pt(1, 3)}), series("b", {pt(1, -1)}), series("c", {pt(1, 4)})};
    const QList<ChartBarGroup> groups = chartBarGroups(s, true);
    // The size checks come first because a failure leaves the test before the indexing below.
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].segments.size(), 3);
    QCOMPARE(groups[0].segments[0].from, 0.0);
    QCOMPARE(groups[0].segments[0].to, 3.0);
    QCOMPARE(groups[0].segments[1].from, 3.0);
    QCOMPARE(groups[0].segments[1].to, 2.0);
    QCOMPARE(groups[0].segments[2].from, 2.0);
    QCOMPARE(groups[0].segments[2].to, 6.0);
    QCOMPARE(groups[0].total, 6.0);
    // The axis top is 7 * 1.12, where 7 is the sum of the positive values 3 and 4. Padding the
    // final total of 6 would give only 6.72.
    QVERIFY(qFuzzyCompare(chartBarYRange(spec, s, true).max, 7.84));
  }

  void groupedBars() {
    AiChartSpec spec;
    spec.templateId = AiChartTemplate::groupedBar;
    const QList<AiChartSeries> s{series("a", {pt(1, -2), pt(2, -4)}), series("b", {pt(2, -1)})};
    const QList<ChartBarGroup> groups = chartBarGroups(s, false);
    // One group for each distinct x over all series, so x 1 gets a group although only one series
    // has it.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].values, QList<double>({-2, 0}));  // b has no point at x 1: a bar of 0
    const ChartRange r = chartBarYRange(spec, s, false);
    // All values are negative, yet the top is 1, which keeps the zero line in the range. The lower
    // padding is 12% of the data's own span, -4 to -1, which is 0.36.
    QCOMPARE(r.max, 1.0);
    QVERIFY(qFuzzyCompare(r.min, -4 - 3 * 0.12));
    QCOMPARE(chartGroupedBarWidth(12), 5.0);
    QCOMPARE(chartGroupedBarWidth(2), 16.0);
    QCOMPARE(chartGroupedBarWidth(0), 0.0);  // nothing visible: no bar, no division by zero
  }

  void seriesColors() {
    AiChartSpec spec;
    spec.series = {series("a", {}), series("b", {}), series("c", {})};
    spec.series[2].color = 0xFF00FF00;
    // The second argument holds the ids to hide. An explicit colour, as on "c", wins over the
    // palette.
    const VisibleSeries visible = chartVisibleSeries(spec, {QStringLiteral("a")});
    QCOMPARE(visible.colors, QList<quint32>({0xFF137333, 0xFF00FF00}));
    // An index past the end of the palette wraps round, so 13 gives the same colour as 1.
    QCOMPARE(chartColorFor(series("m", {}), 13), kChartSeriesPalette[1]);
  }

  void colorScales() {
    // Input beyond the scale must give the end colour and not run past it: 1.4 here, and 2 on the
    // heat scale below.
    QCOMPARE(chartCorrelationColor(1.4), quint32(0xFFB3261E));
    QCOMPARE(chartCorrelationColor(-1), quint32(0xFF1A73E8));
    QCOMPARE(chartCorrelationColor(0), quint32(0xFFF8F9FA));
    QCOMPARE(chartContrastColor(0xFFF8F9FA), quint32(0xFF202124));
    QCOMPARE(chartContrastColor(0xFFB3261E), quint32(0xFFFFFFFF));
    QCOMPARE(chartSpatialHeatColor(0), quint32(0xFF1A73E8));
    QCOMPARE(chartSpatialHeatColor(2), quint32(0xFFB3261E));
    QCOMPARE(chartSpatialHeatColor(0.67), quint32(0xFFF9AB00));
  }

  void correlationMatrix() {
    const QList<AiChartSeries> s{series("a", {pt(0, 1), pt(2, 0.4)}), series("b", {pt(0.6, 1.4)}), series("c", {})};
    const QList<QList<double>> m = chartCorrelationMatrix(s);
    // The row is the series and the column is the rounded x, with y as the value. Pairs without a
    // point are 0.
    QCOMPARE(m[0], QList<double>({1, 0, 0.4}));
    QCOMPARE(m[1], QList<double>({0, 1, 0}));  // x 0.6 rounds to column 1, 1.4 limited to 1
    // A series without points still has 1 on the diagonal. Values are not mirrored: the 0.4 at row
    // 0, column 2 leaves row 2, column 0 at 0.
    QCOMPARE(m[2], QList<double>({0, 0, 1}));
  }

  void spatialCells() {
    QList<AiChartPoint> points;
    for (int i = 0; i < 150; ++i) {
      AiChartPoint p = pt(i, i);
      p.z = i;
      points.append(p);
    }
    points.append(pt(1, 1));  // no z: no cell
    const QList<ChartSpatialCell> cells = chartSpatialCells({series("a", points), series("b", points)});
    // The limit of 200 covers all series together, filled in order: 150 cells from the first leave
    // 50 for the second, whose last one is x 49.
    QCOMPARE(cells.size(), 200);
    QCOMPARE(cells.last().series, 1);
    QCOMPARE(cells.last().point.x, 49.0);
  }

  void tooltips() {
    AiChartSeries s = series("COD", {});
    s.unit = QStringLiteral("mg/L");
    // The label is trimmed and its time gains seconds. The unit comes from the series here; the
    // next check has none there and uses the argument.
    QCOMPARE(chartLineTooltip(s, pt(1, 12.345, " 2024-05-01 08:30 "), {}), QStringLiteral("COD\n12.3 mg/L\n2024-05-01 08:30:00"));
    QCOMPARE(chartLineTooltip(series("x", {}), pt(1, 2, "2024-05"), QStringLiteral("t")), QStringLiteral("x\n2.00 t\n2024-05"));
    QCOMPARE(chartTooltipLabel(QStringLiteral("2024-05-01T00:30:00Z")), QStringLiteral("2024-05-01 08:30:00"));
    QCOMPARE(chartStackedBarTooltip(QStringLiteral("一月"), 6, {}), QStringLiteral("一月\n6.00"));
    AiChartSpec spec;
    spec.xAxis.label = QStringLiteral("流量");
    spec.yAxis.label = QStringLiteral("COD");
    spec.unit = QStringLiteral("mg/L");
    // The spec's unit follows the y value only; x is printed without one.
    QCOMPARE(chartScatterTooltip(spec, pt(1500, 0.5)), QStringLiteral("流量: 1500\nCOD: 0.50 mg/L"));
    AiChartAxis axis;
    axis.label = QStringLiteral("浓度");
    axis.unit = QStringLiteral("mg/L");
    QCOMPARE(chartAxisName(axis), QStringLiteral("浓度（mg/L）"));
    QCOMPARE(chartAxisName(AiChartAxis{}), QString());
  }

  void exportFileNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("name");
    QTest::newRow("example") << "COD 浓度/日均值" << "2026-01-01 至 2026-01-31"
                             << "COD 浓度_日均值_2026-01-01 至 2026-01-31_20260201_090500.png";
    // An empty title and an empty range each get their own default text, so the name keeps its
    // three parts.
    QTest::newRow("empty") << "" << "" << "图表_全部数据_20260201_090500.png";
    // A title with nothing but dots and spaces counts as empty. The colons in the range become
    // underscores, as do slashes and line breaks in the other rows.
    QTest::newRow("dots only") << " . . " << "09:00 至 18:00" << "图表_09_00 至 18_00_20260201_090500.png";
    QTest::newRow("line break") << "a\nb" << "x" << "a_b_x_20260201_090500.png";
    // The title is cut to 48 characters, so the range and the time stamp stay whole.
    QTest::newRow("sixty characters") << QString(60, u'长') << "x" << QString(48, u'长') + "_x_20260201_090500.png";
  }
  void exportFileNames() {
    QFETCH(QString, title);
    QFETCH(QString, range);
    QFETCH(QString, name);
    // The instant is given in UTC, and the names carry local time: 01:05 becomes 090500 in the
    // zone set by initTestCase().
    const QDateTime generated = QDateTime::fromString(QStringLiteral("2026-02-01T01:05:00Z"), Qt::ISODate);
    QCOMPARE(buildChartExportFileName(generated, range, title), name);
    QCOMPARE(chartExportFriendlyMessage(QStringLiteral("StateException: 图表尚未准备好")), QStringLiteral("图表尚未准备好"));
    // With the prefix removed nothing is left, so a general message takes its place instead of an
    // empty one.
    QCOMPARE(chartExportFriendlyMessage(QStringLiteral("Exception: ")), QStringLiteral("图片保存失败，请重试"));
  }

 private:
  QByteArray m_savedZone;
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the class, or the test would not link.
VELTRO_TEST_MAIN(ChartModelTest)
#include "chart_model_test.moc"
