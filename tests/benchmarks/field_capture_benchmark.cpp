// The field media store and the import reader against plain references in the same run: listing
// 2,000 stored items beside nlohmann parsing the same sidecar files; storing a 1 GiB video
// (VELTRO_FIELD_BENCH_MIB sets another size; the CTest smoke run takes 64 MiB) beside `cp`, with the
// event loop watched meanwhile; a dropped 100-file, 96 MiB folder read into an import batch beside
// `cat` of the same files to /dev/null.

#include "event_loop_watch.h"
#include "foundation/async/shared_task.h"
#include "interleaved.h"
#include "files/providers/enterprise_import_drop.h"
#include "projects/services/field_media_store.h"
#include "files/utils/government_import.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace veltro;
using namespace veltro::projects;

namespace {

QTemporaryDir &scratch() {
  static QTemporaryDir dir;
  return dir;
}

void writeFile(const QString &path, qint64 size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  const QByteArray chunk(1024 * 1024, 'x');
  for (qint64 left = size; left > 0; left -= chunk.size()) f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
}

bool run(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  return process.waitForFinished(-1) && process.exitCode() == 0;
}

void BM_ListTwoThousandItems(benchmark::State &state) {
  FieldNativeMediaStore store(scratch().filePath(QStringLiteral("listing")));
  const QString folder = store.directory(QStringLiteral("bench"));
  if (QDir(folder).entryList(QDir::Files).size() < 4000) {
    for (int i = 0; i < 2000; ++i) {
      FieldCapturedMedia item{QStringLiteral("item-%1").arg(i), files::PickedFile::fromBytes(QStringLiteral("现场%1.jpg").arg(i), "jpeg"),
                              Json{{"kind", "photo"}, {"visit_id", "record:1"}, {"metadata_status", "exif_read"},
                                   {"captured_at", "2024-05-01T10:00:00+08:00"}, {"location", {{"latitude", 30.25}, {"longitude", 120.5}}}}};
      (void)store.saveNow(folder, std::move(item));
    }
  }
  QStringList sidecars;
  for (QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files); it.hasNext();) sidecars << it.next();
  bench::interleaved(
      state,
      [&] {
        const FieldMediaListing listing = store.listNow(folder);
        benchmark::DoNotOptimize(listing.items.size());
        return listing.items.size() == 2000;
      },
      [&] {
        size_t parsed = 0;
        for (const QString &path : sidecars) {
          QFile f(path);
          if (!f.open(QIODevice::ReadOnly)) return false;
          const QByteArray bytes = f.readAll();
          parsed += nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()).size();
        }
        benchmark::DoNotOptimize(parsed);
        return true;
      },
      "nlohmann");
}
BENCHMARK(BM_ListTwoThousandItems)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StoreLargeFile(benchmark::State &state) {
  const qint64 mib = qEnvironmentVariableIsSet("VELTRO_FIELD_BENCH_MIB") ? qEnvironmentVariableIntValue("VELTRO_FIELD_BENCH_MIB") : 1024;
  const QString source = scratch().filePath(QStringLiteral("video.mp4"));
  if (QFileInfo(source).size() != mib * 1024 * 1024) writeFile(source, mib * 1024 * 1024);
  auto store = std::make_shared<FieldNativeMediaStore>(scratch().filePath(QStringLiteral("store")));
  const QString copy = scratch().filePath(QStringLiteral("cp-copy.mp4"));
  qint64 longestGap = 0, longestWork = 0;
  int round = 0;
  const bench::Samples samples = bench::interleaved(
      state,
      [&] {
        // Through the asynchronous save, as the page runs it, in the event loop, watched.
        bench::EventLoopWatch watch;
        auto outcome = std::make_shared<async::SharedTask<FieldCapturedMedia>::Outcome>();
        async::SharedTask<FieldCapturedMedia> task(
            store->save(QStringLiteral("bench"), {QStringLiteral("video-%1").arg(round++ % 2), files::PickedFile::fromPath(source, "v.mp4"), Json::object()}),
            outcome);
        const bool ended = bench::runWatched(watch, [&] { return outcome->done; }, 0, 600000);
        longestGap = std::max(longestGap, watch.maxGapNs());
        longestWork = std::max(longestWork, watch.maxCpuGapNs());
        return ended && !outcome->error;
      },
      [&] { return run(QStringLiteral("cp"), {source, copy}); }, "cp");
  if (!samples.completed) return;
  // The budget is a speed: ours against cp's (cp's time over ours).
  const double ours = bench::median(samples.ours);
  state.counters["speed_of_cp"] = ours > 0 ? bench::median(samples.reference) / ours : 0;
  state.counters["longest_loop_gap_ms"] = double(longestGap) / 1e6;
  // The same gap without the waits for a processor on a shared machine: the loop thread's own work.
  state.counters["longest_loop_work_ms"] = double(longestWork) / 1e6;
  state.counters["mib"] = double(mib);
}
BENCHMARK(BM_StoreLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadHundredFileFolder(benchmark::State &state) {
  const QString folder = scratch().filePath(QStringLiteral("drop"));
  QStringList paths;
  for (int i = 0; i < 100; ++i) {
    const QString path = QStringLiteral("%1/%2.bin").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
    if (QFileInfo(path).size() != 1006632) writeFile(path, 1006632);  // 100 files, 96 MiB in all
    paths << path;
  }
  bench::interleaved(
      state,
      [&] {
        // The folder as a drop hands it over: read into a batch on the thread pool, the event loop
        // running meanwhile.
        bench::EventLoopWatch watch;
        auto outcome = std::make_shared<async::SharedTask<files::EnterpriseImportBatch>::Outcome>();
        async::SharedTask<files::EnterpriseImportBatch> task(files::readEnterpriseImportBatch({folder}), outcome);
        const bool ended = bench::runWatched(watch, [&] { return outcome->done; });
        if (!ended || outcome->error || !outcome->value) return false;
        benchmark::DoNotOptimize(outcome->value->files.size());
        return outcome->value->files.size() == 100 && outcome->value->skipped.isEmpty();
      },
      [&] { return run(QStringLiteral("cat"), paths); }, "cat");
}
BENCHMARK(BM_ReadHundredFileFolder)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
