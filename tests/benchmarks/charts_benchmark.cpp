// Charts against independent references in the same run, interleaved in every iteration, with the
// medians and their ratio as counters:
//   - validation of 12 × 5,000 points (budget 5 ms) against a plain loop over the same points;
//   - reading that chart description from its JSON text against nlohmann parsing the same bytes;
//   - a chart card's first paint at 60,000 points (budget 100 ms) against a plain QPainter polyline
//     of the same points, and the cost of the offscreen raster itself (image, clear, painter);
//   - the CSV parse (budget ≥ 50 MB/s) against a naive reader that splits lines and then commas.

#include "charts/models/ai_chart_spec.h"
#include "charts/models/csv_table_data.h"
#include "charts/widgets/ai_chart_card.h"
#include "charts/widgets/chart_plot_view.h"
#include "interleaved.h"

#include <QLayout>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

using namespace veltro;
using namespace veltro::charts;

namespace {

QByteArray specText() {
  Json doc = {{"version", "1.0"}, {"template_id", "multi_metric_trend"}, {"title", "负载"},
              {"source", {{"label", "在线"}, {"type", "device"}}}, {"unit", "mg/L"},
              {"generated_at", "2026-03-01T02:00:00Z"}, {"binding", {{"workspace_id", "w"}, {"message_id", "m"}}},
              {"series", Json::array()}};
  for (int s = 0; s < 12; ++s) {
    Json points = Json::array();
    for (int i = 0; i < 5000; ++i) points.push_back({{"x", i}, {"y", 20 + 10 * std::sin(i / 50.0 + s)}, {"label", "t"}});
    doc["series"].push_back({{"id", "s" + std::to_string(s)}, {"name", "S" + std::to_string(s)}, {"points", points}});
  }
  return json::dumpCompact(doc);
}

const QByteArray &text() {
  static const QByteArray t = specText();
  return t;
}

const AiChartSpec &spec() {
  static const AiChartSpec s = AiChartSpec::fromJson(json::parse(text()));
  return s;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class Ours, class Reference>
void interleaved(benchmark::State &state, Ours ours, Reference reference, const char *referenceName, double bytes = 0,
                 const std::function<void()> &also = {}) {
  const bench::Samples samples = bench::interleaved(state, ours, reference, referenceName, bench::wallSeconds, also);
  if (bytes <= 0 || !samples.completed) return;
  const double ma = bench::median(samples.ours), mb = bench::median(samples.reference);
  state.counters["ours_MB_per_s"] = bytes / ma / 1e6;
  state.counters[std::string(referenceName) + "_MB_per_s"] = bytes / mb / 1e6;
}

void BM_Validate(benchmark::State &state) {
  interleaved(
      state, [] { benchmark::DoNotOptimize(spec().validate()); },
      [] {
        int bad = 0;
        for (const AiChartSeries &s : spec().series) {
          for (const AiChartPoint &p : s.points) bad += !std::isfinite(p.x) || (p.y && !std::isfinite(*p.y));
        }
        benchmark::DoNotOptimize(bad);
      },
      "plain_walk");
}

void BM_ReadChart(benchmark::State &state) {
  interleaved(
      state, [] { benchmark::DoNotOptimize(AiChartSpec::fromJson(json::parse(text()))); },
      [] { benchmark::DoNotOptimize(Json::parse(text().constData(), text().constData() + text().size())); }, "nlohmann",
      double(text().size()));
}

// The offscreen raster alone: the card-sized image made, cleared and opened by a painter.
void rasterOnly(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.end();
  benchmark::DoNotOptimize(image);
}

void BM_FirstPaint(benchmark::State &state) {
  const QSize cardSize(720, 480);
  std::vector<double> raster;
  interleaved(
      state,
      [&] {
        // A fresh card (validation, legend, plot) painted once: nothing cached from an earlier paint.
        AiChartCard card(spec());
        card.resize(cardSize);
        card.layout()->activate();
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        card.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image);
      },
      [] {
        // The same points as one antialiased polyline per series, on an image of the plot's size.
        QImage image(640, 240, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (const AiChartSeries &s : spec().series) {
          QPolygonF line;
          line.reserve(s.points.size());
          for (const AiChartPoint &pt : s.points) line.append(QPointF(pt.x * 640 / 5000, 240 - *pt.y * 6));
          p.setPen(QPen(Qt::blue, 2.5));
          p.drawPolyline(line);
        }
        p.end();
        benchmark::DoNotOptimize(image);
      },
      "polyline", 0,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        rasterOnly(cardSize);
        raster.push_back(seconds(std::chrono::steady_clock::now() - t0));
      });
  state.counters["raster_ms"] = bench::median(raster) * 1e3;
}

const QString &csvText() {
  static const QString t = [] {
    QString out;
    for (int i = 0; i < 100000; ++i) {
      out += QStringLiteral("2026-03-01 08:%1,排口%2,COD,%3,\"mg/L\",正常\n").arg(i % 60).arg(i % 17).arg(i * 0.37);
    }
    return out;
  }();
  return t;
}

void BM_CsvParse(benchmark::State &state) {
  interleaved(
      state, [] { benchmark::DoNotOptimize(CsvTableData::parse(csvText())); },
      [] {
        QList<QStringList> rows;
        for (const QString &line : csvText().split(u'\n', Qt::SkipEmptyParts)) rows.append(line.split(u','));
        benchmark::DoNotOptimize(rows);
      },
      "naive_split", double(csvText().toUtf8().size()));
}

}  // namespace

BENCHMARK(BM_Validate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadChart)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvParse)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The test data is made before the first measurement, not inside it.
  (void)spec();
  (void)csvText();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
