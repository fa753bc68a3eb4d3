// Charts against independent references in the same run, interleaved, with the ratios printed at
// the end:
//   - validation of 12 × 5,000 points (budget 5 ms) against a plain loop over the same points;
//   - reading that chart description from its JSON text against nlohmann parsing the same bytes;
//   - a chart card's first paint at 60,000 points (budget 100 ms) against a plain QPainter polyline
//     of the same points on the same image;
//   - the CSV parse (budget ≥ 50 MB/s) against a naive reader that splits lines and then commas.

#include "models/charts/ai_chart_spec.h"
#include "models/charts/csv_table_data.h"
#include "widgets/charts/ai_chart_card.h"
#include "widgets/charts/chart_plot_view.h"

#include <QLayout>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <map>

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

void BM_Validate(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(spec().validate());
}

void BM_ReferencePlainWalk(benchmark::State &state) {
  for (auto _ : state) {
    int bad = 0;
    for (const AiChartSeries &s : spec().series) {
      for (const AiChartPoint &p : s.points) bad += !std::isfinite(p.x) || (p.y && !std::isfinite(*p.y));
    }
    benchmark::DoNotOptimize(bad);
  }
}

void BM_ReadSpec(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(AiChartSpec::fromJson(json::parse(text())));
}

void BM_ReferenceNlohmannParse(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text().constData(), text().constData() + text().size()));
}

void BM_FirstPaint(benchmark::State &state) {
  for (auto _ : state) {
    // A fresh card (validation, legend, plot) painted once: nothing cached from an earlier paint.
    AiChartCard card(spec());
    card.resize(720, 480);
    card.layout()->activate();
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    card.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(image);
  }
}

void BM_ReferencePlainPolyline(benchmark::State &state) {
  for (auto _ : state) {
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
  }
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
  for (auto _ : state) benchmark::DoNotOptimize(CsvTableData::parse(csvText()));
  state.SetBytesProcessed(state.iterations() * csvText().toUtf8().size());
}

void BM_ReferenceNaiveSplit(benchmark::State &state) {
  for (auto _ : state) {
    QList<QStringList> rows;
    for (const QString &line : csvText().split(u'\n', Qt::SkipEmptyParts)) rows.append(line.split(u','));
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * csvText().toUtf8().size());
}

// Collects the real times and prints each measurement against its reference.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char *, const char *> pairs[] = {{"BM_Validate", "BM_ReferencePlainWalk"},
                                                           {"BM_ReadSpec", "BM_ReferenceNlohmannParse"},
                                                           {"BM_FirstPaint", "BM_ReferencePlainPolyline"},
                                                           {"BM_CsvParse", "BM_ReferenceNaiveSplit"}};
    for (const auto &[ours, reference] : pairs) {
      const auto a = find(ours), b = find(reference);
      if (a && b && *b > 0) std::printf("ratio %s / %s = %.2f\n", ours, reference, *a / *b);
    }
  }

 private:
  std::optional<double> find(const std::string &prefix) const {
    for (const auto &[name, time] : times) {
      if (name.rfind(prefix, 0) == 0) return time;
    }
    return std::nullopt;
  }
  std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSpec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePlainPolyline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceNaiveSplit)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The test data is made before the first measurement, not inside it.
  (void)spec();
  (void)csvText();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
