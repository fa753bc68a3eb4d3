// The file metadata cache's two hot moments, each beside nlohmann doing the bare JSON work on the
// same bytes:
// - a read and store of a listing page into a full cache (projection, eviction, snapshot write),
//   budget 5 ms, against parsing and writing the page reply;
// - the restore of a full snapshot at start-up, budget 10 ms, against parsing the snapshot file.

#include "credentials/credential_store.h"
#include "foundation/json/json.h"
#include "foundation/store/snapshot_store.h"
#include "files/services/file_metadata_cache.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>

using namespace veltro;
using veltro::files::FileMetadataCache;

namespace {

FileMetadataCache::Account account() {
  FileMetadataCache::Account account;
  account.authenticated = true;
  account.token = QStringLiteral("benchmark-token");
  account.contextReady = true;
  account.contextId = QStringLiteral("org_member:3");
  account.phone = QStringLiteral("13800000000");
  return account;
}

FileMetadataCache::AccountProbe probe() {
  return [] { return account(); };
}

// A cloud listing page of 50 rows as the service sends it, with keys the projection drops.
const Json &pageReply() {
  static const Json reply = [] {
    Json files = Json::array();
    for (int i = 0; i < 50; ++i) {
      files.push_back({{"id", 1000 + i},
                       {"name", "排污许可证副本_" + std::to_string(i) + ".pdf"},
                       {"size", 1048576 + i},
                       {"fileDate", "2024-05-17"},
                       {"originType", "cloud_upload"},
                       {"folderId", 12},
                       {"folderName", "许可证"},
                       {"createdAt", "2024-05-17T08:00:00+08:00"},
                       {"updatedAt", "2024-05-18T08:00:00+08:00"},
                       {"downloadUrl", "https://example.invalid/files/" + std::to_string(i)},
                       {"thumbnail", std::string(300, 'x')}});
    }
    return Json{{"files", files}, {"total", 500}, {"hasMore", true}, {"nextCursor", "c-50"}, {"debug", {{"ms", 3}}}};
  }();
  return reply;
}

Json offset(int value) {
  return Json{{"contextId", "org_member:3"}, {"offset", value}, {"limit", 50}};
}

QCoro::Task<Json> answerAtOnce() {
  co_return pageReply();
}

void fillTo(FileMetadataCache &cache, int reads) {
  for (int i = 0; i < reads; ++i) {
    (void)cache.read(QStringLiteral("cloud"), offset(i), answerAtOnce);
  }
}

// CPU time of this thread: the machine is shared, so wall time says more about the neighbours.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void budget(benchmark::State &state, double totalMs, double budgetMs) {
  const double perCallMs = totalMs / double(state.iterations());
  state.counters["ms_per_call"] = perCallMs;
  state.counters["budget_ms"] = budgetMs;
#ifdef NDEBUG
  // Budgets hold for optimised builds (VELTRO_BENCHMARK_REPORT_ONLY set: report only); a debug
  // build with sanitizers only reports.
  if (perCallMs > budgetMs && !qEnvironmentVariableIsSet("VELTRO_BENCHMARK_REPORT_ONLY")) {
    state.SkipWithError("over the time budget");
  }
#endif
}

void BM_CacheReadAndStore(benchmark::State &state) {
  store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
  FileMetadataCache cache(probe());
  fillTo(cache, 200);  // full: every further store evicts
  int next = 200;
  double total = 0;
  for (auto _ : state) {
    const double begin = threadCpuMs();
    auto task = cache.read(QStringLiteral("cloud"), offset(next++), answerAtOnce);
    // The snapshot write that the store queued is part of the step.
    QCoreApplication::processEvents();
    total += threadCpuMs() - begin;
    benchmark::DoNotOptimize(task);
  }
  state.counters["entries"] = cache.entryCount();
  state.counters["entries_bytes"] = double(cache.entriesByteSize());
  budget(state, total, 5.0);
}

// The bare JSON work of the same step: the reply parsed from its bytes and a file of the cache's
// size written out.
void BM_NlohmannPageAndSnapshotWrite(benchmark::State &state) {
  const std::string page = pageReply().dump();
  const std::string snapshot(FileMetadataCache::kMaxTotalBytes, 'x');
  store::SnapshotStore files(QStringLiteral("file_metadata_reference"));
  for (auto _ : state) {
    Json parsed = Json::parse(page);
    benchmark::DoNotOptimize(parsed);
    files.write(QStringLiteral("reference"), QByteArrayView(snapshot.data(), qsizetype(snapshot.size())));
  }
}

void BM_SnapshotRestore(benchmark::State &state) {
  store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
  {
    FileMetadataCache cache(probe());
    fillTo(cache, 200);
    QCoreApplication::processEvents();
  }
  double total = 0;
  int restored = 0;
  for (auto _ : state) {
    const double begin = threadCpuMs();
    FileMetadataCache cache(probe());
    while (!cache.isReady()) QCoreApplication::processEvents();
    total += threadCpuMs() - begin;
    restored = cache.entryCount();
  }
  state.counters["entries"] = restored;
  if (restored == 0) state.SkipWithError("nothing restored");
  budget(state, total, 10.0);
}

void BM_NlohmannSnapshotParse(benchmark::State &state) {
  const store::SnapshotStore files(QStringLiteral("file_metadata"));
  const std::optional<QByteArray> bytes = files.read(QString::fromLatin1(FileMetadataCache::kSnapshotKey));
  if (!bytes) {
    state.SkipWithError("no snapshot");
    return;
  }
  for (auto _ : state) {
    Json parsed = Json::parse(bytes->constBegin(), bytes->constEnd());
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["snapshot_bytes"] = double(bytes->size());
}

}  // namespace

BENCHMARK(BM_CacheReadAndStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannPageAndSnapshotWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotRestore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannSnapshotParse)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  platform::CredentialStore::setInstance(std::make_shared<platform::MemoryCredentialStore>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
  store::SnapshotStore(QStringLiteral("file_metadata_reference")).removeAll();
  return 0;
}
