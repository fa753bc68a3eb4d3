// The business domain page against independent references in the same run, interleaved in every
// iteration, with the medians and their ratio as counters:
//   - applying a workbench of 5,000 entries, 500 projects and 2,000 records (parsed from its bytes)
//     and reading the shown domain's rows, years and sources (budget 50 ms), beside nlohmann
//     parsing the same bytes;
//   - one search keystroke over the 5,000 entries of one domain (budget 16 ms), beside a
//     QSortFilterProxyModel with a fixed-string filter over the same titles;
//   - the linked file ids with the unassigned waste files over 5,000 entries and 2,000 records
//     (budget 4 ms), beside inserting the same ids into a plain std::set.

#include "business/controllers/enterprise_business_page_state.h"
#include "interleaved.h"
#include "business/models/enterprise_business_page_rows.h"

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <set>

using namespace veltro;
using namespace veltro::business;

namespace {

// The order matters to the mixed document: entry i takes slot i % 5, so "waste" (slot 3) gets
// entries 3, 8, 13 and so on, 1,000 of the 5,000.
const char *const kDomains[] = {"permits", "operations", "monitoring", "waste", "disclosure"};

// Builds the same workbench on every call, since all values derive from the loop index. With
// oneDomain every entry is "waste", so a page on that domain has all 5,000 to work through;
// otherwise the five domains share them evenly.
Json document(bool oneDomain) {
  Json entries = Json::array();
  for (int i = 0; i < 5000; ++i) {
    const std::string domain = oneDomain ? "waste" : kDomains[i % 5];
    // The moduli set how often values repeat. Dates cycle through 1,800 days, from 2020-01-01 to
    // 2024-12-04, which gives five distinct years. Each entry has two file ids of its own, one
    // written as a number and one as a string, while licence ids cycle through only 50 values
    // (entries 0 and 50 both carry 30000).
    entries.push_back(Json{{"id", "b" + std::to_string(i)},
                           {"domain", domain},
                           {"kind", domain == "waste" ? (i % 2 ? "waste_agreement" : "waste_movement") : "maintenance"},
                           {"title", "业务记录 " + std::to_string(i)},
                           {"objectType", "equipment"},
                           {"objectId", "e" + std::to_string(i % 90)},
                           {"occurredAt", QDate(2020, 1, 1).addDays(i % 1800).toString(Qt::ISODate).toStdString() + "T02:00:00Z"},
                           {"validFrom", "2023-06-01"},
                           {"validTo", "2025-05-31"},
                           {"fileIds", Json::array({10000 + i, std::to_string(20000 + i)})},
                           {"fields", {{"wasteClass", i % 3 ? "hazardous" : "general"}, {"content", "例行检查"},
                                       {"licenseFileIds", Json::array({30000 + i % 50})}}}});
  }
  Json projects = Json::array();
  for (int i = 0; i < 500; ++i) {
    projects.push_back(Json{{"id", "p" + std::to_string(i)},
                            {"name", "项目 " + std::to_string(i)},
                            {"certificateFileId", 40000 + i},
                            {"procedureEvents", Json::array({{{"type", "eia_approval"}, {"occurredAt", "2019-06-01"}, {"fileIds", Json::array({50000 + i})}}})}});
  }
  Json records = Json::array();
  for (int i = 0; i < 2000; ++i) {
    // The second attachment repeats the first file id of entry i (record 7 and entry 7 both hold
    // 10007), so the ids of records and entries overlap; 60000 + i occurs only here.
    records.push_back(Json{{"id", "r" + std::to_string(i)},
                           {"domain", i % 2 ? "waste" : "operations"},
                           {"occurredAt", "2024-05-01T02:00:00Z"},
                           {"attachments", Json::array({{{"fileId", 60000 + i}}, {{"fileId", 10000 + i}}})}});
  }
  return Json{{"actor", {{"isManager", true}}},
              {"capabilities", {{"businessActions", {{"permits", {"view", "fill"}}, {"operations", {"view", "fill"}},
                                                     {"monitoring", {"view"}}, {"waste", {"view", "fill"}}, {"disclosure", {"view"}}}}}},
              {"businessEntries", entries},
              {"projects", projects},
              {"recentRecords", records}};
}

EnterpriseBusinessRequest on(const char *domain) {
  EnterpriseBusinessRequest request;
  request.domain = QString::fromLatin1(domain);
  return request;
}

void BM_ApplyWorkbench(benchmark::State &state) {
  // Serialised once, outside the timed lambdas, so both sides parse identical bytes and neither
  // pays for building the document.
  const std::string bytes = document(false).dump();
  bench::interleaved(
      state,
      [&] {
        // A new page for each run, so no result read from an earlier page can be reused. The parse
        // is part of this side too, so its time includes the work the reference does.
        EnterpriseBusinessPageState page({}, on("waste"));
        page.adoptWorkbench(work::EnterpriseWorkbench::adopt(Json::parse(bytes)));
        benchmark::DoNotOptimize(page.shownEntries().size());
        benchmark::DoNotOptimize(page.filterYears().size());
        benchmark::DoNotOptimize(page._sourceEntries().size());
        benchmark::DoNotOptimize(page._linkedFileIds().size());
      },
      [&] { benchmark::DoNotOptimize(Json::parse(bytes).size()); }, "nlohmann", bench::threadSeconds);
}

void BM_SearchKeystroke(benchmark::State &state) {
  EnterpriseBusinessPageState page({}, on("waste"));
  page.adoptWorkbench(work::EnterpriseWorkbench::fromJson(document(true)));
  QStandardItemModel titles;
  // Titles come from the page itself, so the workbench has to be adopted before this loop. The
  // model takes ownership of each item.
  for (const Json &entry : page.domainEntries()) titles.appendRow(new QStandardItem(json::stringOr(entry["title"])));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&titles);
  // Typing followed by deleting, down to an empty filter that shows all rows again. Neighbouring
  // keys differ, also where the list wraps, so each turn changes the query. For the proxy the keys
  // differ in selectivity: "业务" matches all 5,000 titles, "业务记录 1" matches 1,111 and "业务记录 12"
  // matches 111.
  const QStringList keys{QStringLiteral("业"), QStringLiteral("业务"), QStringLiteral("业务记录 1"), QStringLiteral("业务记录 12"),
                         QStringLiteral("业务记录 1"), QStringLiteral("业务"), QStringLiteral("业"), QString()};
  // One counter per side, so both walk the same key sequence whichever of them runs first in a
  // pair.
  int turn = 0;
  int other = 0;
  bench::interleaved(
      state,
      [&] {
        page.setQuery(keys.at(turn++ % keys.size()));
        benchmark::DoNotOptimize(page.shownEntryRows().size());
      },
      [&] {
        proxy.setFilterFixedString(keys.at(other++ % keys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model", bench::threadSeconds);
}

void BM_LinkedFileIds(benchmark::State &state) {
  EnterpriseBusinessPageState page({}, on("waste"));
  const Json source = document(true);
  page.adoptWorkbench(work::EnterpriseWorkbench::fromJson(source));
  std::vector<qint64> ids;
  // These literals mirror the id formulas in document() and must change with them. The vector
  // keeps repeats on purpose: with the records below it holds 19,000 ids, of which 12,050 are
  // distinct, so the set also has duplicates to reject.
  for (int i = 0; i < 5000; ++i) ids.insert(ids.end(), {10000 + i, 20000 + i, 30000 + i % 50});
  for (int i = 0; i < 2000; ++i) ids.insert(ids.end(), {60000 + i, 10000 + i});
  bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(page._linkedFileIds().size()); },
      [&] {
        std::set<qint64> plain(ids.begin(), ids.end());
        benchmark::DoNotOptimize(plain.size());
      },
      "std_set", bench::threadSeconds,
      // A fresh document after each pair (untimed), so every run reads the rows again.
      [&] { page.adoptWorkbench(work::EnterpriseWorkbench::fromJson(source)); });
}

}  // namespace

// Manual time makes the library report the time handed to it for each iteration instead of timing
// the whole loop, which also runs the reference.
BENCHMARK(BM_ApplyWorkbench)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkedFileIds)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
