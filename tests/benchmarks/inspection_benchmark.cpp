// The inspection workbench's data work against independent references in the same run,
// interleaved in every iteration, with the medians and their ratio as counters:
//   - one search keystroke over 2,000 business entries of one node (budget 16 ms): the matches and
//     the first page of them, against a QSortFilterProxyModel with a fixed-string filter over the
//     same entries' search texts;
//   - an overview of 7 nodes with 2,000 entries each applied and the node page shown (budget 50 ms):
//     what the window's thread does when the answer arrives. The answer is parsed and read into the
//     overview on the thread pool (the repository does both there), so this is the swap, the
//     shown node's entries, its first page with the rows' lines and attachments, the navigation's
//     counts, and the old overview handed to the pool to be freed; against nlohmann parsing the
//     same bytes;
//   - the pool's share of that answer, parsed and read (no budget: off the window's thread), against
//     nlohmann parsing the same bytes;
//   - the save body of a 4 MB summary report, cut into sections and written as sent (budget 10 ms),
//     against nlohmann dumping the same text.

#include "inspection/controllers/inspection_business_evidence.h"
#include "inspection/controllers/inspection_workbench_state.h"
#include "interleaved.h"
#include "archive/models/inspection_overview.h"
#include "records/services/government_workspace_client.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;

namespace {

Json facts(int count, int node) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    out.push_back(Json{{"title", "台账 " + std::to_string(node) + "-" + std::to_string(i)},
                       {"text", "第" + std::to_string(i) + "号排口月度记录"},
                       {"type", "record"},
                       {"sourceLabel", "日常管理"},
                       {"updatedAt", "2026-03-01T09:00:00+08:00"},
                       {"refs", Json::array({Json{{"fileId", 100 + i}, {"fileName", "记录.pdf"}, {"page", 2}}})},
                       {"data",
                        {{"id", i},
                         {"status", i % 50 == 0 ? "draft" : "done"},
                         {"code", "DW-" + std::to_string(i)},
                         {"objectName", std::to_string(i % 40) + "号排口"},
                         {"fields", {{"content", "运行正常"}, {"medium", "废水"}}}}}});
  }
  return out;
}

QByteArray overviewBytes() {
  Json nodes = Json::array();
  int n = 0;
  for (const QString &key : archive::inspectionNodeKeys())
    nodes.push_back(Json{{"key", key.toStdString()}, {"state", "completed"}, {"businessFacts", facts(2000, n++)}});
  return QByteArray::fromStdString(Json{{"nodes", nodes}, {"report", {{"key", "report"}, {"state", "completed"}}}}.dump());
}

void BM_EntrySearch(benchmark::State &state) {
  const archive::InspectionNode node =
      archive::InspectionNode::fromJson(Json{{"key", "waste"}, {"state", "completed"}, {"businessFacts", facts(2000, 0)}});
  const inspection::InspectionBusinessEntries entries(node);
  QStandardItemModel rows;
  for (const int index : entries.entryIndexes()) {
    const Json &entry = entries.facts().at(index);
    const Json *data = json::find(entry, "data");
    rows.appendRow(new QStandardItem(QString::fromStdString(entry["title"].get<std::string>() + " " +
                                                            entry["text"].get<std::string>() + " " +
                                                            (data ? data->dump() : std::string()))));
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&rows);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  // A query typed and taken back, a key at a time.
  const QStringList keys{QStringLiteral("d"), QStringLiteral("dw"), QStringLiteral("dw-"), QStringLiteral("dw-1"),
                         QStringLiteral("dw-12"), QStringLiteral("dw-1"), QStringLiteral("dw"), QString()};
  // The search texts are made on the first keystroke of an overview: its cost on its own.
  {
    const inspection::InspectionBusinessEntries fresh(node);
    const double t0 = bench::threadSeconds();
    benchmark::DoNotOptimize(fresh.matches(QStringLiteral("d")).size());
    state.counters["first_keystroke_ms"] = (bench::threadSeconds() - t0) * 1e3;
  }
  int turn = 0;
  int other = 0;
  bench::interleaved(
      state,
      [&] {
        const inspection::InspectionEntryPage page =
            inspection::inspectionEntryPage(entries, keys.at(turn++ % keys.size()), std::nullopt);
        benchmark::DoNotOptimize(page.shown.size());
      },
      [&] {
        proxy.setFilterFixedString(keys.at(other++ % keys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model", bench::threadSeconds);
}

void BM_OverviewApplied(benchmark::State &state) {
  const QByteArray bytes = overviewBytes();
  // What the pool hands over: the overview read from the answer, a new one for every turn.
  std::optional<archive::InspectionOverview> current = archive::InspectionOverview::fromJson(json::parse(bytes));
  std::optional<archive::InspectionOverview> arrived = archive::InspectionOverview::fromJson(json::parse(bytes));
  bench::interleaved(
      state,
      [&] {
        std::optional<archive::InspectionOverview> previous = std::exchange(current, std::move(arrived));
        arrived.reset();
        const archive::InspectionNode &node = current->nodes.first();
        const inspection::InspectionBusinessEntries entries(node);
        const inspection::InspectionEntryPage page = inspection::inspectionEntryPage(entries, QString(), std::nullopt);
        int shown = 0;
        for (const Json &entry : page.shown) {
          shown += int(inspection::inspectionFactLines(entry).lines.size());
          shown += int(inspection::inspectionFactAttachments(current->nodes, node, entry).size());
        }
        for (const archive::InspectionNode &each : current->nodes)
          shown += inspection::InspectionWorkbenchState::countedFacts(each);
        inspection::releaseOverviewOnWorker(std::move(previous));
        benchmark::DoNotOptimize(shown);
      },
      [&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes.begin(), bytes.end()).size()); },
      "nlohmann_parse", bench::threadSeconds,
      [&] { arrived = archive::InspectionOverview::fromJson(json::parse(bytes)); });
  QThreadPool::globalInstance()->waitForDone();
  state.counters["megabytes"] = double(bytes.size()) / 1e6;
}

void BM_OverviewReadOnPool(benchmark::State &state) {
  const QByteArray bytes = overviewBytes();
  bench::interleaved(
      state,
      [&] {
        const archive::InspectionOverview overview = archive::InspectionOverview::fromJson(json::parse(bytes));
        benchmark::DoNotOptimize(overview.nodes.size());
      },
      [&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes.begin(), bytes.end()).size()); },
      "nlohmann_parse", bench::threadSeconds);
}

void BM_StandaloneBody4MB(benchmark::State &state) {
  // About 4 MB of UTF-8: Chinese text with Markdown around it.
  QString text;
  qsizetype bytes = 0;
  for (int i = 0; bytes < 4 * 1024 * 1024; ++i) {
    const QString line = QStringLiteral("## 固废管理\n\n危废台账齐全，转移联单可追溯。第%1项。\n").arg(i);
    bytes += line.toUtf8().size();
    text += line;
  }
  const Json metadata{{"source_type", "enterprise_environmental_inspection"}, {"generated_at", "2026-03-01"}};
  const std::string utf8 = text.toStdString();
  bench::interleaved(
      state,
      [&] {
        const QByteArray body = records::GovernmentWorkspaceClient::standaloneBody(
            text, QStringLiteral("企业环保迎检辅助自查综合报告"), metadata, QStringLiteral("企业环保迎检综合报告"),
            QStringLiteral("org_member:3"), QString());
        benchmark::DoNotOptimize(body.size());
      },
      [&] { benchmark::DoNotOptimize(nlohmann::ordered_json(utf8).dump().size()); }, "nlohmann_dump",
      bench::threadSeconds);
}

}  // namespace

BENCHMARK(BM_EntrySearch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewApplied)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewReadOnPool)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandaloneBody4MB)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
