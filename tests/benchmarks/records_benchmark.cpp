// The record documents and picker labels against plain references over the same data in the same
// run: the HTML of a 500-row record (budget 10 ms) beside a plain QString concatenation of the same
// rows, and the picker titles of 2,000 objects (budget 100 ms) beside std::sort of their names with a
// plain comparison. The ratios (thread CPU time) are printed after the table.

#include "records/models/enterprise_daily_objects.h"
#include "records/enterprise_record_html.h"

#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace veltro;
using namespace veltro::records;

namespace {

struct RecordData {
  Json fields = Json::array();
  Json values = Json::object();
  RecordData() {
    for (int i = 0; i < 500; ++i) {
      const std::string key = "f" + std::to_string(i);
      fields.push_back(Json{{"key", key}, {"label", "检查项目<" + std::to_string(i) + ">"}, {"unit", i % 3 ? "mg/L" : ""},
                            {"group", "分组" + std::to_string(i / 25)}, {"referenceMax", 100}, {"source", "manual"}});
      if (i % 10 == 0) continue;  // a missing value now and then
      values[key] = Json{{"value", i % 2 ? Json(i * 0.75) : Json("正常 & 无异常")}, {"source", i % 4 ? "manual" : "automatic"}};
    }
  }
};

QList<Json> objects2000() {
  QList<Json> objects;
  for (int i = 0; i < 2000; ++i) {
    // Every tenth name repeats, so titles need their digest suffixes.
    const std::string name = i % 10 == 0 ? "风机" : "设备" + std::to_string(i);
    objects.append(Json{{"objectType", i % 3 ? "equipment" : "outlet"}, {"objectId", "id-" + std::to_string(i)},
                        {"name", name}, {"code", i % 10 == 0 ? "" : "C" + std::to_string(i)},
                        {"location", "车间" + std::to_string(i % 5)}, {"outletIds", {"id-0", "id-3"}}, {"business", "operations"}});
  }
  return objects;
}

void BM_RecordHtml500(benchmark::State &state) {
  static const RecordData data;
  for (auto _ : state) {
    benchmark::DoNotOptimize(enterpriseRecordHtml(data.fields, {{"审核", "张三"}}, {{"企业", "示例企业"}, {"日期", "2024-05-01"}},
                                                  QStringLiteral("运行记录"), data.values));
  }
}

// The same 500 rows, already worded, put together as plain text.
void BM_ReferenceConcatenation500(benchmark::State &state) {
  static const RecordData data;
  static const QList<RecordDocumentRow> rows = recordDocumentRows(data.fields, data.values);
  for (auto _ : state) {
    QString html = QStringLiteral("<table><tbody>");
    for (const RecordDocumentRow &row : rows) {
      html += QStringLiteral("<tr><th>") + row.label + QStringLiteral("</th><td>") + row.value + QStringLiteral("</td><td>") +
              row.unit + QStringLiteral("</td><td>") + row.remark + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</tbody></table>");
    benchmark::DoNotOptimize(html);
  }
}

void BM_PickerTitles2000(benchmark::State &state) {
  static const QList<Json> objects = objects2000();
  for (auto _ : state) benchmark::DoNotOptimize(EnterprisePickerIndex(objects).titles());
}

void BM_ReferenceSortNames2000(benchmark::State &state) {
  static const QList<Json> objects = objects2000();
  for (auto _ : state) {
    QStringList names;
    names.reserve(objects.size());
    for (const Json &object : objects) names.append(QString::fromStdString(object["name"].get<std::string>()));
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a < b; });
    benchmark::DoNotOptimize(names);
  }
}

// Collects the CPU time per iteration of each benchmark (the thread's own time: the machine may be
// shared) to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.iterations > 0) m_seconds[run.benchmark_name()] = run.cpu_accumulated_time / double(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio(const char *subject, const char *reference, double budgetMs) const {
    const auto s = m_seconds.find(subject);
    const auto r = m_seconds.find(reference);
    if (s == m_seconds.end() || r == m_seconds.end() || r->second <= 0) return;
    std::printf("%s: %.3f ms (budget %.0f ms), %.1fx the reference %s\n", subject, s->second * 1000, budgetMs,
                s->second / r->second, reference);
  }

 private:
  std::map<std::string, double> m_seconds;
};

}  // namespace

BENCHMARK(BM_RecordHtml500);
BENCHMARK(BM_ReferenceConcatenation500);
BENCHMARK(BM_PickerTitles2000);
BENCHMARK(BM_ReferenceSortNames2000);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("BM_RecordHtml500", "BM_ReferenceConcatenation500", 10);
  reporter.printRatio("BM_PickerTitles2000", "BM_ReferenceSortNames2000", 100);
  benchmark::Shutdown();
  return 0;
}
