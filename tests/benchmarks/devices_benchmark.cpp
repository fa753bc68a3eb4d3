// The device page against independent references in the same run, interleaved in every iteration,
// with the medians and their ratio as counters:
//   - one keystroke of the device search over 5,000 devices (budget 16 ms) against a
//     QSortFilterProxyModel filtering the same names;
//   - one paint of the device line chart at 8,640 points (budget 8 ms) against a plain QPainter
//     polyline of the same points on an image of the same size;
//   - the device map page for 5,000 points, 2,000 heat cells and 200 fences (budget 2x) against
//     nlohmann dumping the same values.

#include "interleaved.h"
#include "devices/models/ai_device_map_document.h"
#include "devices/controllers/ai_device_management_state.h"
#include "charts/widgets/device_line_chart.h"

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

// Builds 5,000 devices as 1,250 machines with four sensors each, so a machine and sensor pair
// never repeats. The name holds a number below 97 and the running index: i = 100 gives machine
// M25, sensor S0 and "3号排口传感器 100", so digit queries can match in either place.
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
  // The names are read back from the state object, so both sides search the same texts. The model
  // takes ownership of the appended items.
  for (const auto &device : devices.devices()) model.appendRow(new QStandardItem(device.name));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Stepping round this list narrows the query twice and widens it twice, and neighbouring entries
  // differ even at the wrap from the last to the first. No call therefore repeats the filter text
  // of the call before it.
  const QStringList keys{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("12号"), QStringLiteral("12")};
  // Each side has its own counter, so both walk the same key sequence however their calls are
  // interleaved.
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
        // A proxy model builds its row mapping on demand, so asking for the row count keeps that
        // work inside the measured call.
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model");
}

void BM_PaintChart(benchmark::State &state) {
  QList<QPointF> points;
  // The sine keeps y between 10 and 30, inside the axis range of 8 to 32 set below, and the last x
  // is 8639, equal to maxX.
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
  // Both images share one size and pixel format, so the two sides fill and rasterise onto equal
  // surfaces.
  QImage ours(chart.size(), QImage::Format_ARGB32_Premultiplied);
  QImage plain(chart.size(), QImage::Format_ARGB32_Premultiplied);
  bench::interleaved(
      state,
      [&] {
        ours.fill(Qt::white);
        // Rendering into an image paints the widget synchronously without it ever being shown.
        chart.render(&ours);
        benchmark::DoNotOptimize(ours);
      },
      [&] {
        plain.fill(Qt::white);
        QPainter p(&plain);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF line;
        line.reserve(points.size());
        // Maps the data by hand into a plot area with margins of 40 px on the left and 10 px on
        // the other sides of 900 x 220. For x, 0 to 8639 becomes 40 to 890; y is flipped, so 8
        // lands at 210, 20 at 110 and 32 at 10.
        for (const QPointF &pt : points) line.append(QPointF(40 + pt.x() * 850 / 8639, 210 - (pt.y() - 8) * 200 / 24));
        p.setPen(QPen(QColor(0x00, 0x6a, 0x60), 2.6));
        p.drawPolyline(line);
        // Ends painting before the image is used; otherwise the painter would stay active on it
        // until the lambda returns.
        p.end();
        benchmark::DoNotOptimize(plain);
      },
      "polyline");
}

// Fills the page's input structures and a JSON tree with the same values side by side. The tree is
// built once before timing, so the reference measures serialisation alone, while the other side
// starts from the structures on every call.
void BM_MapDocument(benchmark::State &state) {
  monitoring::AiDeviceMapConfig config;
  config.configured = true;
  config.webJsKey = QStringLiteral("bench-key");
  QList<monitoring::AiDeviceMapPoint> points;
  Json reference = Json::object();
  Json referencePoints = Json::array();
  for (int i = 0; i < 5000; ++i) {
    monitoring::AiDeviceMapPoint point;
    point.item.machineId = QStringLiteral("M%1").arg(i);
    point.item.sensorId = QStringLiteral("S1");
    // The quotes inside the name make the JSON dump escape characters in every point.
    point.item.name = QStringLiteral("%1号排口在线监测 \"A\"").arg(i);
    point.item.location = QStringLiteral("工业园区%1路").arg(i % 40);
    point.item.status = QStringLiteral("正常");
    point.item.lat = 31.0 + i * 1e-4;
    point.item.lng = 121.0 + i * 1e-4;
    point.item.coordSystem = QStringLiteral("WGS84");
    points.append(point);
    // Dereferencing the coordinates is valid here because both were assigned just above.
    referencePoints.push_back(Json{{"id", json::str(point.id())}, {"name", json::str(point.item.name)},
                                   {"location", json::str(point.item.location)}, {"status", "正常"},
                                   {"lng", *point.item.lng}, {"lat", *point.item.lat}, {"sourceKind", "veltro"},
                                   {"sourceLabel", "VELTRO"}, {"coordSystem", "WGS84"}, {"sourceCoordSystem", "WGS84"}});
  }
  devices::MapDocumentExtras extras;
  Json cells = Json::array();
  for (int i = 0; i < 2000; ++i) {
    monitoring::AiDeviceHeatmapPoint cell;
    cell.lat = 31.0 + i * 2e-4;
    cell.lng = 121.0 + i * 2e-4;
    cell.coordSystem = QStringLiteral("WGS84");
    // Values cycle from 0.00 to 0.99 every 100 cells, so cell 250 gets 0.5.
    cell.value = (i % 100) / 100.0;
    cell.radiusMeters = 300;
    extras.heatmapPoints.append(cell);
    cells.push_back(Json{{"lat", cell.lat}, {"lng", cell.lng}, {"value", cell.value}, {"radius", cell.radiusMeters}});
  }
  Json fences = Json::array();
  for (int i = 0; i < 200; ++i) {
    monitoring::AiDeviceGeofence fence;
    fence.name = QStringLiteral("围栏%1").arg(i);
    Json ring = Json::array();
    for (int k = 0; k < 8; ++k) {
      // Eight points step north while the longitude cycles through three offsets. Fence 2, point 4
      // lies at latitude 31.0024 and longitude 121.0001.
      fence.points.append({31.0 + i * 1e-3 + k * 1e-4, 121.0 + (k % 3) * 1e-4, QStringLiteral("WGS84")});
      // The order is swapped: the structure takes latitude first, the JSON pair longitude first.
      ring.push_back(Json::array({fence.points.last().lng, fence.points.last().lat}));
    }
    extras.geofences.append(fence);
    fences.push_back(Json{{"name", json::str(fence.name)}, {"points", ring}});
  }
  // Assignment copies the arrays, so they are attached only once their loops have filled them.
  reference["points"] = referencePoints;
  reference["heatmap"] = cells;
  reference["fences"] = fences;
  reference["bridgeId"] = nullptr;
  reference["bridgeSource"] = "veltro-general-map";
  reference["bridgePrefix"] = "VELTRO_GENERAL_MAP:";
  bench::interleaved(
      state,
      [&] {
        const QString page = devices::buildTiandituMapHtml(config, points, extras);
        benchmark::DoNotOptimize(page.size());
      },
      [&] {
        const std::string text = reference.dump();
        benchmark::DoNotOptimize(text.size());
      },
      "nlohmann_dump");
}

}  // namespace

// With manual time the library reports the durations handed to it through the state, not its own
// timing of the loop.
BENCHMARK(BM_FilterDevices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintChart)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDocument)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // Must be set before the application object is constructed, since Qt picks its platform plugin
  // there. Offscreen lets the chart widget paint without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
