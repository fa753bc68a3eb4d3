// The project pages against independent references in the same run, interleaved in every
// iteration, with the medians and their ratio as counters:
//   - a timeline of 2,000 projects with 20 procedure events each, ordered and shown (budget 16 ms):
//     the timeline's rows built, the painted list made, laid out and its first rows painted;
//     against nlohmann parsing the same bytes;
//   - a ready job of 200 proposals with 40 fields each taken in by smart creation (budget 16 ms):
//     the state's load with its rows model; against a QStandardItemModel reset with the same rows;
//   - one keystroke of the relation search over 5,000 assets (budget 16 ms per keystroke): the
//     shared picker search rule over the candidates; against a QSortFilterProxyModel filtering a
//     QStandardItemModel of their labels.

#include "interleaved.h"
#include "foundation/async/clock.h"
#include "projects/models/project_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "projects/screens/asset_editor_screen.h"
#include "projects/controllers/smart_create_state.h"
#include "projects/widgets/project_timeline.h"

#include <QApplication>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

using namespace veltro;
using namespace veltro::projects;

namespace {

Json projects2000() {
  Json projects = Json::array();
  for (int p = 0; p < 2000; ++p) {
    Json events = Json::array();
    for (int e = 0; e < 20; ++e) {
      const int year = 2000 + (p * 7 + e * 3) % 25;
      events.push_back(Json{{"type", e % 5 == 0 ? "construction_operational" : e % 3 == 0 ? "project_filing" : "eia_report"},
                            {"title", "手续 " + std::to_string(e)},
                            {"occurredAt", e % 4 == 0 ? Json() : Json(std::to_string(year) + "-0" + std::to_string(1 + e % 9))}});
    }
    projects.push_back(Json{{"id", "p" + std::to_string(p)}, {"name", "项目 " + std::to_string(p)},
                            {"filingAt", "2019-03-01"}, {"procedureEvents", events}});
  }
  return projects;
}

Json readyJob() {
  Json proposals = Json::array();
  for (int p = 0; p < 200; ++p) {
    Json fields = Json::array();
    for (int f = 0; f < 40; ++f) {
      fields.push_back(Json{{"key", f == 0 ? std::string("name") : "field" + std::to_string(f)},
                            {"label", "字段 " + std::to_string(f)},
                            {"value", "第 " + std::to_string(p) + " 项的值 " + std::to_string(f)},
                            {"sources", Json::array({{{"fileId", f}, {"name", "资料.pdf"}, {"page", f % 9}}})}});
    }
    proposals.push_back(Json{{"id", "sp" + std::to_string(p)}, {"canConfirm", p % 3 != 0}, {"editable", true},
                             {"issueSummary", "待核对"}, {"fields", fields}});
  }
  return Json{{"id", "job-1"}, {"title", "资料识别"}, {"status", "ready"}, {"revision", 3}, {"projects", proposals}};
}

void BM_ProjectTimeline(benchmark::State &state) {
  const Json all = projects2000();
  const QByteArray bytes = json::dumpCompact(all);
  QList<Json> projects;
  for (const Json &p : all) projects.append(p);
  QWidget host;
  auto *layout = new QVBoxLayout(&host);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll);
  host.resize(1280, 720);
  host.show();
  QApplication::processEvents();
  int shown = 0;
  bench::interleaved(
      state,
      [&] {
        auto *view = new EnterpriseProjectTimeline(projects, [](const Json &) {});
        scroll->setWidget(view);
        QApplication::processEvents();
        view->list()->viewport()->repaint();
        shown = view->list()->indexAt(QPoint(20, 20)).isValid() ? view->model()->rowCount() : 0;
      },
      [&] { benchmark::DoNotOptimize(json::parse(bytes)); }, "nlohmann_parse", bench::threadSeconds,
      [&] {
        delete scroll->takeWidget();
        QApplication::processEvents();
      });
  if (shown != 2000) state.SkipWithError("events missing");
}

void BM_SmartReadyJob(benchmark::State &state) {
  const Json job = readyJob();
  const QList<Json> rows = smartJobProposals(job);
  async::FakeClock clock;
  SmartCreateInputs inputs;
  inputs.isCurrent = [] { return true; };
  // The reply as the service's reader hands it over (a fresh document, made untimed).
  auto reply = std::make_shared<Json>(job);
  inputs.readJob = [reply](QString) -> QCoro::Task<Json> { co_return std::move(*reply); };
  std::unique_ptr<SmartCreateState> smart;
  QStandardItemModel plain;
  bench::interleaved(
      state,
      [&] {
        smart = std::make_unique<SmartCreateState>(inputs, &clock);
        auto task = smart->load(QStringLiteral("job-1"));
        while (smart->busy() || !smart->job()) QCoreApplication::processEvents();
        return smart->proposalsModel()->rowCount() == 200;
      },
      [&] {
        QList<QStandardItem *> items;
        items.reserve(rows.size());
        for (const Json &row : rows) {
          auto *item = new QStandardItem(smartProposalName(row));
          item->setData(json::textOf(row.value("id", Json())), Qt::UserRole);
          items.append(item);
        }
        plain.clear();
        plain.appendColumn(items);
      },
      "qstandarditemmodel_reset", bench::threadSeconds, [&] {
        smart.reset();
        *reply = job;
      });
}

void BM_RelationSearch(benchmark::State &state) {
  QList<Json> assets;
  for (int i = 0; i < 5000; ++i) {
    assets.append(Json{{"id", "s" + std::to_string(i)}, {"type", "system"}, {"name", "废气治理系统 " + std::to_string(i)},
                       {"code", "TA" + std::to_string(i)}, {"location", i % 2 ? "一车间" : "二车间"}});
  }
  const records::EnterprisePickerIndex index(assets);
  QStandardItemModel labels;
  for (const Json &asset : assets) labels.appendRow(new QStandardItem(index.label(asset)));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&labels);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  const QStringList queries{QStringLiteral("4"), QStringLiteral("42"), QStringLiteral("421"), QStringLiteral("TA42"), QStringLiteral("一车间")};
  const AssetRelationSearch search(index, assets);
  int step = 0;
  int matched = 0;
  bench::interleaved(
      state,
      [&] { matched = int(search.matches(queries.at(step % queries.size())).size()); },
      [&] {
        proxy.setFilterFixedString(queries.at(step % queries.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "qsortfilterproxymodel", bench::threadSeconds, [&] { ++step; });
  benchmark::DoNotOptimize(matched);
}

}  // namespace

BENCHMARK(BM_ProjectTimeline)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartReadyJob)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelationSearch)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
