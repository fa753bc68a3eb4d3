// The enterprise layout drawings against independent references in the same run, interleaved in
// every iteration, with the medians and their ratio as counters:
//   - the name labels of 400 candidates (budget 8 ms per build) against a brute-force
//     QRectF::intersects pass over the same first boxes;
//   - one paint of a sheet of 500 objects and 300 connections (budget 8 ms), the first after a zoom
//     step and a repaint with nothing new, against a plain QPainter drawing the same rectangles and
//     lines on an image of the same size.

#include "interleaved.h"
#include "devices/models/smart_scene_map.h"
#include "business/widgets/enterprise_layout_2d_view.h"
#include "business/widgets/enterprise_layout_labels.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace veltro;
using namespace veltro::business;

namespace {

Json object(int i) {
  const double x = 40 + (i % 25) * 150;
  const double y = 40 + (i / 25) * 90;
  Json item{{"id", "o" + std::to_string(i)}, {"x", x}, {"y", y}, {"width", 90}, {"height", 50}};
  if (i % 3 == 0) {
    item["name"] = std::to_string(i) + "号车间";
    item["runtimeLayer"] = "area";
  } else {
    item["name"] = std::to_string(i) + "号球磨机";
    item["runtimeLayer"] = i % 3 == 1 ? "device" : "outlet";
    item["enterpriseAssetId"] = "f" + std::to_string(i);
    item["telemetryState"] = i % 2 ? "running" : "stopped";
  }
  return item;
}

void BM_NameLabels(benchmark::State &state) {
  EnterpriseNameLabelInput input;
  for (int i = 0; i < 400; ++i) input.candidates.append(object(i));
  input.labelLayers = Json{{"area", true}, {"device", true}, {"outlet", true}};
  input.width = 4000;
  input.height = 1600;
  input.layoutWidth = 4000;
  input.baseFont = QApplication::font();
  QList<QRectF> first;
  const QFontMetricsF metrics(input.baseFont);
  for (const Json &item : input.candidates) {
    const QString text = QString::fromStdString(item["name"].get<std::string>());
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 150, 1e6), Qt::TextWordWrap, text);
    first.append(QRectF(item["x"].get<double>(), item["y"].get<double>(), box.width() + 12, box.height() + 10));
  }
  bench::interleaved(
      state,
      [&] { benchmark::DoNotOptimize(enterpriseNameLabels(input).labels.size()); },
      [&] {
        int hits = 0;
        for (qsizetype i = 0; i < first.size(); ++i)
          for (qsizetype j = 0; j < i; ++j) hits += first[i].intersects(first[j].adjusted(-4, -4, 4, 4));
        benchmark::DoNotOptimize(hits);
      },
      "intersects");
}

void BM_PaintSheet(benchmark::State &state) {
  Json areas = Json::array();
  for (int i = 0; i < 500; ++i) areas.push_back(object(i));
  Json connections = Json::array();
  for (int i = 0; i < 300; ++i) connections.push_back(Json{{"source", "o" + std::to_string(i)}, {"target", "o" + std::to_string(i + 7)}, {"directed", true}});
  const devices::SmartSceneMap scene = devices::SmartSceneMap::fromJson(
      Json{{"scene_id", "s"}, {"name", "厂区"},
           {"layout", {{"version", 2}, {"width", 4000}, {"height", 1900}, {"areas", areas}, {"connections", connections},
                       {"labelLayers", {{"area", true}, {"device", true}, {"outlet", true}}}}}});
  EnterpriseLayout2dInput input{scene};
  input.interactive = true;
  EnterpriseLayout2dView view(input);
  view.resize(1280, 640);
  view.show();
  QImage ours(view.size(), QImage::Format_ARGB32_Premultiplied);
  QImage plain(view.size(), QImage::Format_ARGB32_Premultiplied);
  ours.fill(Qt::white);
  view.render(&ours);
  const QTransform transform = view.sheetTransform();
  // Untimed between the pairs: a zoom step between the fit and 0.8 of it (the whole sheet in view;
  // the labels placed anew), or nothing, for a paint that only shows the cached picture again (an
  // expose, the runtime card or finder passing over the sheet).
  const bool afterZoom = state.range(0) == 1;
  int round = 0;
  const auto next = [&] {
    if (afterZoom) view.zoom(++round % 2 ? 0.8 : 1.25);
  };
  next();
  const int builds = view.pictureBuilds();
  bench::interleaved(
      state,
      [&] {
        ours.fill(Qt::white);
        view.render(&ours);
        benchmark::DoNotOptimize(ours);
      },
      [&] {
        plain.fill(Qt::white);
        QPainter p(&plain);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(transform);
        p.setPen(QPen(QColor(0xFF408C87), 3));
        for (const Json &c : connections) {
          const int s = std::stoi(c["source"].get<std::string>().substr(1)), t = std::stoi(c["target"].get<std::string>().substr(1));
          p.drawLine(QPointF(40 + (s % 25) * 150 + 45, 40 + (s / 25) * 90 + 25), QPointF(40 + (t % 25) * 150 + 45, 40 + (t / 25) * 90 + 25));
        }
        p.setPen(QPen(Qt::gray, 1));
        p.setBrush(QColor(0x2E, 0x7D, 0x32, 230));
        for (const Json &a : areas) p.drawRoundedRect(QRectF(a["x"].get<double>(), a["y"].get<double>(), 90, 50), 3, 3);
        p.setPen(Qt::black);
        for (const Json &a : areas)
          p.drawText(QRectF(a["x"].get<double>(), a["y"].get<double>() + 50, 120, 20), Qt::AlignCenter,
                     QString::fromStdString(a["name"].get<std::string>()));
        p.end();
        benchmark::DoNotOptimize(plain);
      },
      "plain_painter", bench::wallSeconds, next);
  state.counters["picture_builds"] = view.pictureBuilds() - builds;
}

}  // namespace

BENCHMARK(BM_NameLabels)->UseManualTime()->Unit(benchmark::kMillisecond);
// 1: the first paint after a zoom step; 0: a repaint with nothing new.
BENCHMARK(BM_PaintSheet)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
