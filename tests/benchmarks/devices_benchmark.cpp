// The device page against independent references in the same run, interleaved in every iteration,
// with the medians and their ratio as counters:
//   - one keystroke of the device search over 5,000 devices (budget 16 ms) against a
//     QSortFilterProxyModel filtering the same names;
//   - one paint of the device line chart at 8,640 points (budget 8 ms) against a plain QPainter
//     polyline of the same points on an image of the same size.

#include "interleaved.h"
#include "screens/devices/ai_device_management_state.h"
#include "widgets/charts/device_line_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace veltro;
using namespace veltro::devices;

namespace {

QList<monitoring::AiDeviceListItem> deviceList() {
  QList<monitoring::AiDeviceListItem> list;
  for (int i = 0; i < 5000; ++i) {
    monitoring::AiDeviceListItem device;
    device.machineId = QStringLiteral("M%1").arg(i / 4);
    device.sensorId = QStringLiteral("S%1").arg(i % 4);
    device.name = QStringLiteral("%1号排口传感器 %2").arg(i % 97).arg(i);
    device.status = QStringLiteral("正常");
    list.append(device);
  }
  return list;
}

void BM_FilterDevices(benchmark::State &state) {
  AiDeviceManagementState devices;
  devices.setDevicesForTesting(deviceList());
  QStandardItemModel model;
  for (const auto &device : devices.devices()) model.appendRow(new QStandardItem(device.name));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  const QStringList keys{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("12号"), QStringLiteral("12")};
  int turn = 0;
  int reference = 0;
  bench::interleaved(
      state,
      [&] {
        devices._onSearchChanged(keys.at(turn++ % keys.size()));
        benchmark::DoNotOptimize(devices.filteredDevices().size());
      },
      [&] {
        proxy.setFilterFixedString(keys.at(reference++ % keys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model");
}

void BM_PaintChart(benchmark::State &state) {
  QList<QPointF> points;
  for (int i = 0; i < 8640; ++i) points.append(QPointF(i, 20 + 10 * std::sin(i / 120.0)));
  charts::DeviceLineChart chart;
  chart.resize(900, 220);
  charts::DeviceChartAxes axes;
  axes.maxX = 8639;
  axes.minY = 8;
  axes.maxY = 32;
  axes.yInterval = 6;
  axes.xInterval = 8639.0 / 4;
  axes.leftLabel = [](double v) { return QString::number(v, 'f', 2) + QStringLiteral(" mg/m³"); };
  axes.bottomInterval = 1728;
  axes.bottomLabel = [](double v) { return QString::number(int(v)); };
  chart.setChart({charts::DeviceChartLine{points, QColor(0x00, 0x6a, 0x60), 2.6, true, false}}, axes);
  QImage ours(chart.size(), QImage::Format_ARGB32_Premultiplied);
  QImage plain(chart.size(), QImage::Format_ARGB32_Premultiplied);
  bench::interleaved(
      state,
      [&] {
        ours.fill(Qt::white);
        chart.render(&ours);
        benchmark::DoNotOptimize(ours);
      },
      [&] {
        plain.fill(Qt::white);
        QPainter p(&plain);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF line;
        line.reserve(points.size());
        for (const QPointF &pt : points) line.append(QPointF(40 + pt.x() * 850 / 8639, 210 - (pt.y() - 8) * 200 / 24));
        p.setPen(QPen(QColor(0x00, 0x6a, 0x60), 2.6));
        p.drawPolyline(line);
        p.end();
        benchmark::DoNotOptimize(plain);
      },
      "polyline");
}

}  // namespace

BENCHMARK(BM_FilterDevices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintChart)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
