// The workbench document: a 5 MB "workbench" reply read through the endpoint's reply reader and
// its persisted snapshot restored, each against nlohmann parsing the same bytes alone; and the
// readers over 1,000 rows against a plain walk of the same rows.

#include "work/models/enterprise_workbench.h"
#include "work/services/enterprise_work_service.h"

#include <QDateTime>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using veltro::Json;

// Adds one record, one task and one case per round, so the three arrays always have the same
// length. Growth stops once both limits are met: (0, 1000) gives exactly 1,000 of each, while (5
// << 20, 0) stops after the round that takes the counted size to 5,242,880 bytes or more.
Json makeWorkbench(qint64 targetBytes, int rows) {
  Json records = Json::array();
  Json tasks = Json::array();
  Json cases = Json::array();
  qint64 size = 0;
  for (int i = 0; size < targetBytes || i < rows; ++i) {
    Json record{{"id", "r" + std::to_string(i)},
                {"title", "1号污水处理站运行日报 第" + std::to_string(i) + "期"},
                {"actorUserId", 7 + i % 3},
                {"unread", i % 2 == 0},
                {"revision", i % 5},
                {"domain", "operations"},
                {"objectType", "facility"},
                {"objectId", std::to_string(i % 40)},
                {"periodStart", "2026-05-01T00:00:00+08:00"},
                {"periodEnd", "2026-05-02T00:00:00+08:00"},
                {"values", {{"ph", 7.2}, {"cod", 35.5 + i % 7}, {"note", "出水清澈，设备运行正常。"}}}};
    // Task i belongs to user 7, the same id as the actor below, so a filter on the responsible
    // user would keep them all. The inner braces around "fill" make a one-element array, not a
    // string.
    Json task{{"id", "t" + std::to_string(i)},
              {"objectType", "facility"},
              {"objectId", std::to_string(i)},
              {"responsibleUserId", 7},
              {"configurationRevision", 3},
              {"periodKey", "daily:2026-05-01"},
              {"periodStart", "2026-05-01T00:00:00+08:00"},
              {"periodEnd", "2026-05-02T00:00:00+08:00"},
              {"allowedActions", {"fill"}},
              {"expectedCount", 1}};
    Json item{{"id", i}, {"title", "雨水排口发现油污"}, {"state", "handling"}, {"revision", 2}};
    // The sizes must be read before the moves below, since a moved-from Json is null and would
    // dump as four bytes. Commas between rows and the outer keys are not counted, so the finished
    // document is slightly larger than size.
    size += qint64(record.dump().size() + task.dump().size() + item.dump().size());
    records.push_back(std::move(record));
    tasks.push_back(std::move(task));
    cases.push_back(std::move(item));
  }
  return Json{{"actor", {{"userId", 7}, {"isManager", true}}},
              {"recentRecords", std::move(records)},
              {"routineTasks", std::move(tasks)},
              {"cases", std::move(cases)}};
}

// Built on the first call and kept for the whole run, so the reader and its reference parse
// identical bytes and the data pointers stay valid.
const QByteArray &replyBytes() {
  static const QByteArray bytes =
      QByteArray::fromStdString(Json{{"status", "ok"}, {"data", makeWorkbench(5 << 20, 0)}}.dump());
  return bytes;
}

// Same rows as the reply, but wrapped with a save time instead of a status. That time is one day
// before the fixed now in BM_SnapshotRestore.
const QByteArray &snapshotBytes() {
  static const QByteArray bytes = QByteArray::fromStdString(
      Json{{"savedAt", "2026-05-01T08:00:00.000"}, {"data", makeWorkbench(5 << 20, 0)}}.dump());
  return bytes;
}

void BM_WorkbenchReply(benchmark::State &state) {
  (void)replyBytes();  // built before the clock runs: the first round would time the document's making
  for (auto _ : state) {
    veltro::work::EnterpriseWorkbench workbench =
        veltro::work::EnterpriseWorkbench::adopt(veltro::work::EnterpriseWorkService::readReply(200, replyBytes()));
    benchmark::DoNotOptimize(workbench);
  }
  // Rounds times document size lets the library report bytes per second, comparable with the
  // reference even if the two run different numbers of rounds.
  state.SetBytesProcessed(state.iterations() * replyBytes().size());
}

void BM_WorkbenchReplyReference(benchmark::State &state) {
  (void)replyBytes();
  for (auto _ : state) {
    // Parses the range between the two pointers directly, without first copying the bytes into a
    // std::string.
    auto value = nlohmann::ordered_json::parse(replyBytes().constData(), replyBytes().constData() + replyBytes().size());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * replyBytes().size());
}

void BM_SnapshotRestore(benchmark::State &state) {
  // A fixed time rather than the current one, so the snapshot's age is the same on whatever day
  // the benchmark runs.
  const QDateTime now = QDateTime(QDate(2026, 5, 2), QTime(8, 0));
  (void)snapshotBytes();
  for (auto _ : state) {
    auto data = veltro::work::EnterpriseWorkService::readSnapshot(snapshotBytes(), now);
    // data is read anew in each round, so it can be given up with std::move.
    veltro::work::EnterpriseWorkbench workbench = veltro::work::EnterpriseWorkbench::adopt(std::move(*data));
    benchmark::DoNotOptimize(workbench);
  }
  state.SetBytesProcessed(state.iterations() * snapshotBytes().size());
}

void BM_SnapshotRestoreReference(benchmark::State &state) {
  (void)snapshotBytes();
  for (auto _ : state) {
    auto value =
        nlohmann::ordered_json::parse(snapshotBytes().constData(), snapshotBytes().constData() + snapshotBytes().size());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * snapshotBytes().size());
}

// Shared by both row benchmarks, so they walk the same document. A byte target of 0 leaves the row
// count as the only limit.
const veltro::work::EnterpriseWorkbench &thousandRows() {
  static const veltro::work::EnterpriseWorkbench workbench =
      veltro::work::EnterpriseWorkbench::adopt(makeWorkbench(0, 1000));
  return workbench;
}

// What a workbench page reads: the listed records and their unread count, the tasks with their
// availability, the cases with their labels.
void BM_Readers1000Rows(benchmark::State &state) {
  // Fetched before the loop, so building the rows on first use stays outside the timing.
  const auto &workbench = thousandRows();
  for (auto _ : state) {
    int available = 0;
    for (const auto &task : workbench.routineTasks()) available += task.unavailableReason() ? 0 : 1;
    int labels = 0;
    for (const auto &item : workbench.cases()) labels += int(item.statusLabel().size());
    // All three results go into the sum, so the compiler cannot drop one of the walks as unused.
    benchmark::DoNotOptimize(workbench.unreadRecordCount() + available + labels);
  }
}

// Walks the same three arrays as raw Json. With these rows count ends at 9,500: 500 unread
// records, 1,000 tasks with a periodEnd, and 1,000 states of "handling" at 8 characters each.
void BM_Readers1000RowsReference(benchmark::State &state) {
  // On a const Json, operator[] does not insert a missing key, so the three array names used below
  // must exist in the document.
  const Json &data = thousandRows().data();
  for (auto _ : state) {
    int count = 0;
    for (const Json &row : data["recentRecords"]) count += row.value("unread", false) ? 1 : 0;
    for (const Json &row : data["routineTasks"]) count += row.contains("periodEnd") ? 1 : 0;
    for (const Json &row : data["cases"]) count += int(row.value("state", std::string()).size());
    benchmark::DoNotOptimize(count);
  }
}

}  // namespace

// Without UseManualTime the library times the loop bodies itself, so setup that must not count has
// to run before the loop.
BENCHMARK(BM_WorkbenchReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbenchReplyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotRestore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotRestoreReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Readers1000Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Readers1000RowsReference)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
