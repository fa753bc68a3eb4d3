// The value axis of the sensor chart: bounds with and without a calibrated range, the tick step and
// the axis numbers; and the chart's empty state and picture.

#include "layout_walker.h"
#include "test_main.h"
#include "charts/widgets/device_line_chart.h"
#include "devices/widgets/smart_device_chart.h"
#include "kit/app_style.h"
#include "kit/theme.h"

#include <QtTest/QtTest>
#include <cmath>

using namespace veltro;
using namespace veltro::devices;

namespace {

QList<SmartPoint> points(const QList<std::optional<double>> &values) {
  QList<SmartPoint> result;
  const QDateTime start(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
  for (qsizetype i = 0; i < values.size(); ++i) result.append({start.addSecs(60 * i), values[i]});
  return result;
}

using Range = std::optional<double>;

}  // namespace

class SmartDeviceChartTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void bounds_data() {
    QTest::addColumn<QList<SmartPoint>>("series");
    QTest::addColumn<Range>("rangeMin");
    QTest::addColumn<Range>("rangeMax");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("step");
    QTest::newRow("5 to 10") << points({5, 7, 10}) << Range() << Range() << 10.5 << 0.0 << 2.5;
    QTest::newRow("-3 to 4") << points({-3, 4}) << Range() << Range() << 4.35 << -3.35 << 2.0;
    QTest::newRow("all zero") << points({0, 0}) << Range() << Range() << 1.0 << 0.0 << 0.2;
    QTest::newRow("range") << points({20, 80}) << Range(0) << Range(100) << 100.0 << 0.0 << 20.0;
    QTest::newRow("above range") << points({20, 120}) << Range(0) << Range(100) << 126.0 << 0.0 << 50.0;
    QTest::newRow("inverted range") << points({5, 10}) << Range(8) << Range(2) << 10.5 << 0.0 << 2.5;
    QTest::newRow("half range") << points({5, 10}) << Range(0) << Range() << 10.5 << 0.0 << 2.5;
    QTest::newRow("gaps only") << points({std::nullopt, std::nullopt}) << Range() << Range() << 1.0 << 0.0 << 0.2;
  }
  void bounds() {
    QFETCH(QList<SmartPoint>, series);
    QFETCH(Range, rangeMin);
    QFETCH(Range, rangeMax);
    QFETCH(double, max);
    QFETCH(double, min);
    QFETCH(double, step);
    const auto [upper, lower] = smartChartBounds(series, rangeMin, rangeMax);
    QVERIFY2(std::fabs(upper - max) < 1e-9, qPrintable(QString::number(upper)));
    QVERIFY2(std::fabs(lower - min) < 1e-9, qPrintable(QString::number(lower)));
    QVERIFY2(std::fabs(smartChartStep(upper, lower) - step) < 1e-9, qPrintable(QString::number(smartChartStep(upper, lower))));
  }

  void axisNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.5") << 2.5 << 2.5 << "2.5";
    QTest::newRow("5") << 5.0 << 2.5 << "5";
    QTest::newRow("0.004") << 0.004 << 0.5 << "0";
    QTest::newRow("1e-9") << 1e-9 << 1.0 << "0";
    QTest::newRow("2e6") << 2000000.0 << 500000.0 << "2.00e+6";
    QTest::newRow("small step") << 12.34 << 0.0005 << "1.23e+1";
    QTest::newRow("1234567") << 1234567.0 << 1.0 << "1.23e+6";
    QTest::newRow("10.5") << 10.5 << 2.5 << "10.5";
  }
  void axisNumbers() {
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(QString, text);
    QCOMPARE(smartAxisNumber(value, step), text);
  }

  void chartDrawsALineOrSaysThereIsNone() {
    SmartDeviceChart chart;
    chart.resize(600, 260);
    chart.setSeries(points({std::nullopt, std::nullopt}), QStringLiteral("mA"), {}, {}, {}, {});
    QVERIFY(!chart.hasValues());
    QCOMPARE(chart.sizeHint().height(), 120);
    QCOMPARE(chart.accessibleDescription(), QStringLiteral("测量曲线，单位mA，共2个时间点"));

    QList<std::optional<double>> values;
    for (int i = 0; i < 120; ++i) values.append(i % 17 == 5 ? std::nullopt : std::optional<double>(std::sin(i / 9.0) * 4));
    chart.setSeries(points(values), QStringLiteral("mA"), {}, {}, {}, {});
    QVERIFY(chart.hasValues());
    chart.resize(600, chart.sizeHint().height());
    const QImage picture = test::grabPicture(&chart, QStringLiteral("smart-device-chart.png"));
    QVERIFY2(test::pictureFault(picture, {kit::Theme::current().colors().primary}, 40).isEmpty(),
             qPrintable(test::pictureFault(picture, {kit::Theme::current().colors().primary}, 40)));
  }

  // The reading under the pointer is that of the nearest point within 10 pixels; a gap shows none.
  // 5,000 points over some 800 pixels: the dense line is one band per pixel column that still
  // reaches both extremes of an alternating series, and a flat one stays a thin line.
  void aDenseLineReachesItsExtremes() {
    QList<QPointF> zigzag;
    QList<QPointF> flat;
    for (int i = 0; i < 5000; ++i) {
      zigzag.append(QPointF(i, i % 2 == 0 ? 0 : 100));
      flat.append(QPointF(i, 50));
    }
    charts::DeviceLineChart chart;
    chart.resize(900, 240);
    charts::DeviceChartAxes axes;
    axes.maxX = 4999;
    axes.minY = -10;
    axes.maxY = 110;
    axes.yInterval = 20;
    axes.xInterval = 1000;
    chart.setChart({charts::DeviceChartLine{zigzag, QColor(0x1A, 0x73, 0xE8), 2, false, false},
                    charts::DeviceChartLine{flat, QColor(0x13, 0x73, 0x33), 2, false, false}},
                   axes);
    QImage image(chart.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    chart.render(&image);
    const int x = chart.width() / 2;
    int firstBlue = -1;
    int lastBlue = -1;
    int green = 0;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb pixel = image.pixel(x, y);
      if (qBlue(pixel) > 200 && qRed(pixel) < 80) {
        if (firstBlue < 0) firstBlue = y;
        lastBlue = y;
      }
      if (qGreen(pixel) > 90 && qRed(pixel) < 60 && qBlue(pixel) < 90) ++green;
    }
    QVERIFY2(firstBlue >= 0 && lastBlue - firstBlue > 120, qPrintable(QStringLiteral("%1 … %2").arg(firstBlue).arg(lastBlue)));
    QVERIFY2(green >= 1 && green <= 4, qPrintable(QString::number(green)));
  }

  void tooltipFollowsTheNearestPoint() {
    SmartDeviceChart chart;
    chart.setSeries(points({2, std::nullopt, std::nullopt, std::nullopt, 8}), QStringLiteral("mA"), {}, {}, {}, {});
    chart.resize(600, chart.sizeHint().height());
    QCOMPARE(chart.leftLabels().first(), QStringLiteral("0"));
    QCOMPARE(chart.leftLabels().last(), QStringLiteral("8.4"));
    QVERIFY(!chart.bottomLabels().isEmpty());
    QCOMPARE(chart.lines().size(), 2);  // two lone points, drawn as dots

    const QRect area = chart.rect();
    QStringList left;
    QStringList middle;
    for (int x = 0; x < area.width() && left.isEmpty(); ++x) left = chart.tooltipAt(QPointF(x, area.height() / 2.0));
    middle = chart.tooltipAt(QPointF(area.width() / 2.0, area.height() / 2.0));
    QCOMPARE(left.size(), 2);
    QCOMPARE(left.at(0), QStringLiteral("2026-05-01 16:00:00.000"));
    QCOMPARE(left.at(1), QStringLiteral("2.0 mA"));
    QVERIFY(middle.isEmpty());
  }
  // The time axis of the device charts: labels at every interval of the caller, as many as stand
  // apart at the chart's width, never touching each other or leaving the chart; the latest time
  // always shows. Shapes of the trend (5 steps of 288 samples, with and without the date) and of
  // the hourly single chart (a label per sample).
  void timeLabelsNeverOverlap_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("interval");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("all");  // the width at and above which every label shows
    const struct {
      const char *name;
      int samples;
      double interval;
      const char *format;
      int all;
    } shapes[] = {{"trend", 288, 287 / 5.0, "HH:mm", 360},
                  {"trend with date", 288, 287 / 5.0, "MM-dd HH:mm", 600},
                  {"hourly", 24, 1, "HH:mm", 1280}};
    for (const auto &shape : shapes) {
      for (const int width : {160, 240, 360, 600, 1000, 1280}) {
        QTest::addRow("%s %d", shape.name, width)
            << shape.samples << shape.interval << QString::fromLatin1(shape.format) << width << shape.all;
      }
    }
  }
  void timeLabelsNeverOverlap() {
    QFETCH(int, samples);
    QFETCH(double, interval);
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, all);
    const QDateTime start(QDate(2026, 12, 28), QTime(0, 0), Qt::UTC);
    QList<QPointF> line;
    for (int i = 0; i < samples; ++i) line.append(QPointF(i, std::sin(i / 7.0) * 10 + 20));
    charts::DeviceChartAxes axes;
    axes.maxX = samples - 1;
    axes.minY = 0;
    axes.maxY = 40;
    axes.yInterval = 10;
    axes.leftLabel = [](double v) { return QString::number(v, 'f', 1) + QStringLiteral(" mg/m³"); };
    axes.bottomInterval = interval;
    axes.bottomLabel = [start, format](double x) {
      return start.addSecs(qint64(std::round(x)) * 300).toString(format);
    };
    charts::DeviceLineChart chart;
    chart.resize(width, 220);
    chart.setChart({charts::DeviceChartLine{line, Qt::blue, 2, false, false}}, axes);
    const QList<QRectF> boxes = chart.bottomLabelRects();
    const QStringList labels = chart.bottomLabels();
    QCOMPARE(boxes.size(), labels.size());
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.last(), axes.bottomLabel(axes.maxX));
    for (qsizetype i = 0; i < boxes.size(); ++i) {
      QVERIFY2(boxes.at(i).left() >= 0 && boxes.at(i).right() <= width, qPrintable(labels.at(i)));
      if (i > 0) {
        QVERIFY2(boxes.at(i - 1).right() < boxes.at(i).left(),
                 qPrintable(QStringLiteral("%1 touches %2").arg(labels.at(i - 1), labels.at(i))));
      }
    }
    // A chart wide enough keeps every label its caller asked for.
    chart.resize(4000, 220);
    const qsizetype asked = chart.bottomLabels().size();
    QCOMPARE(asked, qsizetype(std::ceil((samples - 1) / interval - 0.01)) + 1);
    if (width >= all) QCOMPARE(labels.size(), asked);
  }

  // A new chart of the same shape moves its points from the painted ones to the new ones over the
  // change duration; another shape, no duration, a hidden chart or the kit's animations off draw
  // the new chart at once. The chart's own lines are the new ones from the start.
  void aChangeOfTheSameShapeMovesItsPoints() {
    using charts::DeviceChartLine;
    const auto line = [](QList<QPointF> points) { return DeviceChartLine{std::move(points), Qt::blue, 2, false, false, false}; };
    charts::DeviceChartAxes axes;
    axes.maxX = 2;
    axes.maxY = 10;
    charts::DeviceLineChart chart;
    chart.resize(400, 220);
    chart.show();
    chart.setChart({line({{0, 1}, {1, 2}, {2, 3}})}, axes);
    QVERIFY(!chart.isChanging());  // nothing to move from

    chart.setChangeDuration(250);
    chart.setChart({line({{0, 5}, {1, 6}, {2, 7}})}, axes);
    QVERIFY(chart.isChanging());
    QCOMPARE(chart.lines().first().points.at(0), QPointF(0, 5));
    const double y = chart.shownLines().first().points.at(0).y();
    QVERIFY(y >= 1 && y < 5);
    QTRY_VERIFY(!chart.isChanging());
    QCOMPARE(chart.shownLines().first().points, (QList<QPointF>{{0, 5}, {1, 6}, {2, 7}}));

    chart.setChart({line({{0, 1}, {1, 1}})}, axes);  // another shape
    QVERIFY(!chart.isChanging());
    chart.setChart({line({{0, 1}, {1, 1}})}, axes);  // the same points
    QVERIFY(!chart.isChanging());
    kit::setAnimationsEnabled(false);
    chart.setChart({line({{0, 4}, {1, 4}})}, axes);
    kit::setAnimationsEnabled(true);
    QVERIFY(!chart.isChanging());
    chart.hide();
    chart.setChart({line({{0, 9}, {1, 9}})}, axes);
    QVERIFY(!chart.isChanging());
    QCOMPARE(chart.shownLines().first().points, (QList<QPointF>{{0, 9}, {1, 9}}));
  }
};

VELTRO_TEST_MAIN(SmartDeviceChartTest)
#include "smart_device_chart_test.moc"
