// The smart device pages against independent references in the same run, interleaved in every
// iteration, with the medians and their ratio as counters:
//   - one paint of the sensor chart with 10,000 points and gaps (budget 8 ms) against a plain widget
//     drawing the same points as one polyline;
//   - a refresh of 2,000 controller cards applied by rows (budget 16 ms) against a QStandardItemModel
//     reset with the same rows, each model shown in a view.

#include "interleaved.h"
#include "devices/widgets/smart_device_chart.h"
#include "devices/widgets/smart_device_grid.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace veltro;
using namespace veltro::devices;

namespace {

QList<SmartPoint> series() {
  QList<SmartPoint> points;
  const QDateTime start(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC);
  for (int i = 0; i < 10000; ++i) {
    points.append({start.addSecs(i * 60), i % 97 == 13 ? std::nullopt : std::optional<double>(12 + 3 * std::sin(i / 50.0))});
  }
  return points;
}

// The reference: a widget that draws the same points as a plain polyline, broken at the same gaps,
// on the same value range (0 to 20) and with the same pen, scaled to its rectangle.
class PlainLine : public QWidget {
 public:
  explicit PlainLine(const QList<SmartPoint> &points) : m_points(points) {}

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::blue, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    line.reserve(m_points.size());
    const auto flush = [&] {
      if (line.size() > 1) painter.drawPolyline(line);
      line.clear();
    };
    for (qsizetype i = 0; i < m_points.size(); ++i) {
      if (!m_points[i].value) {
        flush();
        continue;
      }
      line << QPointF(double(i) / double(m_points.size() - 1) * width(), height() - *m_points[i].value / 20.0 * height());
    }
    flush();
  }

 private:
  QList<SmartPoint> m_points;
};

void BM_ChartPaint(benchmark::State &state) {
  const QList<SmartPoint> points = series();
  SmartDeviceChart chart;
  chart.setSeries(points, QStringLiteral("mA"), 0.0, 20.0, {}, {});
  chart.resize(900, chart.sizeHint().height());
  PlainLine plain(points);
  plain.resize(chart.size());
  QImage ours(chart.size(), QImage::Format_ARGB32_Premultiplied);
  QImage reference(chart.size(), QImage::Format_ARGB32_Premultiplied);
  bench::interleaved(
      state, [&] { chart.render(&ours); }, [&] { plain.render(&reference); }, "plain_polyline", bench::wallSeconds);
}

QList<SmartDeviceCard> cards(int round) {
  QList<SmartDeviceCard> result;
  result.reserve(2000);
  for (int i = 0; i < 2000; ++i) {
    const QString id = QStringLiteral("d%1").arg(i);
    result.append({id, QStringLiteral("控制器 %1").arg(i), QStringLiteral("在线 · 更新 05-01 12:00:%1").arg(round % 60, 2, 10, QChar(u'0')),
                   {QStringLiteral("出口流量  %1 mA").arg(12 + (i + round) % 7), QStringLiteral("池体温度  21.50 °C")}});
  }
  return result;
}

void BM_GridRefresh(benchmark::State &state) {
  SmartDeviceGridModel model;
  QStandardItemModel reference;
  int round = 0;
  model.setEntries(cards(round));
  // Each model drives a shown view, as on the screen: the controller grid and a plain icon-mode list.
  SmartDeviceGridView grid;
  grid.setModel(&model);
  grid.resize(1280, 720);
  grid.show();
  QListView plain;
  plain.setViewMode(QListView::IconMode);
  plain.setModel(&reference);
  plain.resize(1280, 720);
  plain.show();
  QCoreApplication::processEvents();
  bench::interleaved(
      state, [&] { model.setEntries(cards(++round)); },
      [&] {
        const QList<SmartDeviceCard> rows = cards(round);
        reference.clear();
        for (const SmartDeviceCard &card : rows) {
          auto *item = new QStandardItem(card.name);
          item->setData(card.status, SmartDeviceGridModel::StatusRole);
          item->setData(card.lines, SmartDeviceGridModel::LinesRole);
          item->setData(card.deviceId, SmartDeviceGridModel::DeviceIdRole);
          reference.appendRow(item);
        }
      },
      "standard_model_reset", bench::wallSeconds);
}

}  // namespace

BENCHMARK(BM_ChartPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRefresh)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
