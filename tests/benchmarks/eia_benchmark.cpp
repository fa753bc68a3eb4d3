// The EIA review and external authorization hot paths, each beside an independent reference in the
// same run, interleaved:
//   - 2,000 review projects: the answer parsed, read and applied to the keyed list model, beside
//     nlohmann parsing the same bytes; the poll that changes nothing touches no row (counter
//     "rows_touched").
//   - an external authorization detail with 5,000 status logs and 10,000 category codes read
//     (parse, records, the code list), beside nlohmann parsing the same bytes.
//   - a 60 MB report downloaded through the report actions service (form POST, "%PDF-" check, streamed
//     into a file of the save folder) from the benchmarks' sink server, beside curl making the same
//     POST to the same server, writing a file in the same temporary folder (argument 0) or to
//     /dev/null (argument 1); skipped without curl or the sink.

#include "foundation/activity/activity_registry.h"
#include "foundation/config/build_config.h"
#include "foundation/json/json.h"
#include "interleaved.h"
#include "eia/models/external_authorization.h"
#include "eia/models/eia_review_projects.h"
#include "eia/controllers/eia_review_screen_state.h"
#include "eia/services/eia_report_actions_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace veltro;

namespace {

// The status cycles with i % 3 and the finish time is filled only for finished projects: project 3
// is 已完成 with a timestamp, while project 4 is 进行中 with an empty string.
QByteArray projectsAnswer(int count) {
  Json projects = Json::array();
  for (int i = 0; i < count; ++i) {
    const char *status = i % 3 == 0 ? "已完成" : i % 3 == 1 ? "进行中" : "失败";
    projects.push_back({{"project_id", "p" + std::to_string(i)},
                        {"project_name", "城东污水处理厂扩建项目环境影响报告书 第" + std::to_string(i) + "册"},
                        {"status", status},
                        {"status_detail", "已审核 45.5 %，正在核对大气环境影响预测章节"},
                        {"upload_timestamp", "2026-03-01T08:30:45+08:00"},
                        {"finish_timestamp", i % 3 == 0 ? "2026-03-01T09:10:00+08:00" : ""}});
  }
  return QByteArray::fromStdString(Json{{"status", "ok"}, {"data", {{"projects", projects}}}}.dump());
}

// Each log starts from the status the one before it ended in: log 0 goes from active to paused,
// log 1 from paused back to active.
QByteArray detailAnswer(int logs, int codes) {
  Json statusLogs = Json::array();
  for (int i = 0; i < logs; ++i) {
    statusLogs.push_back({{"id", i + 1},
                          {"fromStatus", i % 2 ? "paused" : "active"},
                          {"toStatus", i % 2 ? "active" : "paused"},
                          {"reason", "年度复核第" + std::to_string(i) + "次"},
                          {"createdAt", "2026-03-01T08:30:45+08:00"}});
  }
  Json categoryCodes = Json::array();
  // Starting at 10000 keeps the codes distinct and of equal length: 10,000 of them run from C10000
  // to C19999.
  for (int i = 0; i < codes; ++i) categoryCodes.push_back("C" + std::to_string(10000 + i));
  Json authorization{{"id", 3},
                     {"authorizationNo", "EA-2026-1003"},
                     {"title", "华清检测环评资料查阅"},
                     {"status", "active"},
                     {"scopeSummary", "环评报告、监测报告（只读）"},
                     {"expiresAt", "2027-06-30"},
                     {"subject", {{"subjectType", "enterprise"}, {"subjectName", "华清环境检测有限公司"}}},
                     {"scope", {{"categoryCodes", categoryCodes}}}};
  return QByteArray::fromStdString(
      Json{{"status", "ok"}, {"data", {{"authorization", authorization}, {"statusLogs", statusLogs}}}}.dump());
}

void BM_EiaProjectsPoll(benchmark::State &state) {
  const QByteArray bytes = projectsAnswer(2000);
  eia::EiaReviewProjectModel model;
  // The model is filled before any signal is connected, so this first load of 2,000 rows does not
  // count as touched.
  model.setEntries(eia::readEiaReviewProjects(json::parse(bytes)["data"]));
  int touched = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&touched](const QModelIndex &a, const QModelIndex &b) {
    // Both ends of the range are included, so a change from row 3 to row 5 adds 3.
    touched += b.row() - a.row() + 1;
  });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&touched](const QModelIndex &, int first, int last) { touched += last - first + 1; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                   [&touched](const QModelIndex &, int first, int last) { touched += last - first + 1; });
  // A reset names no rows, so it adds a million instead. That stands out, since touching all 2,000
  // rows in each of 40 rounds would give only 80,000.
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&touched] { touched += 1000000; });
  bench::interleaved(
      state,
      [&] {
        const Json answer = json::parse(bytes);
        // The bytes never change, so these entries equal the ones the model already holds, and
        // whatever is counted comes from the way the model applies them.
        model.setEntries(eia::readEiaReviewProjects(answer["data"]));
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size())); },
      "nlohmann", bench::threadSeconds);
  // This is the sum since the signals were connected, not a figure per round.
  state.counters["rows_touched"] = touched;
  state.counters["rows"] = model.rowCount();
}

void BM_EiaProjectsFirstApply(benchmark::State &state) {
  const QByteArray bytes = projectsAnswer(2000);
  bench::interleaved(
      state,
      [&] {
        // The model is built inside the measured step, so each round starts from no rows and also
        // pays for creating and destroying it. Moving it out would turn this into the poll case.
        eia::EiaReviewProjectModel model;
        model.setEntries(eia::readEiaReviewProjects(json::parse(bytes)["data"]));
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size())); },
      "nlohmann", bench::threadSeconds);
}

void BM_ExternalAuthorizationDetail(benchmark::State &state) {
  const QByteArray bytes = detailAnswer(5000, 10000);
  // The sizes live outside the measured step so that the counters can report them afterwards; they
  // show that the lists were really read.
  qsizetype logs = 0, codes = 0;
  bench::interleaved(
      state,
      [&] {
        // The parsed document is a temporary that ends with this statement, so freeing it is part
        // of the measured work.
        const eia::ExternalAuthorizationDetailResponse detail =
            eia::ExternalAuthorizationDetailResponse::fromJson(json::parse(bytes)["data"]);
        logs = detail.authorization.statusLogs().size();
        codes = detail.authorization.scopeCategoryCodes().size();
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size())); },
      "nlohmann", bench::threadSeconds);
  state.counters["logs"] = double(logs);
  state.counters["codes"] = double(codes);
  state.counters["answer_MB"] = double(bytes.size()) / 1e6;
}

// Runs pending events while it waits, because the coroutine and the QProcess signals are served by
// this thread's event loop. The condition is asked once more at the end, so one that comes true in
// the last pass still counts as success, even past the time limit.
bool waitUntil(const std::function<bool()> &done, int ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

void BM_ReportDownload(benchmark::State &state) {
  const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
  const QString sinkPath = QCoreApplication::applicationDirPath() + QStringLiteral("/sink_server");
  if (curl.isEmpty() || !QFile::exists(sinkPath)) {
    state.SkipWithError("curl or sink_server is missing");
    return;
  }
  // Decimal megabytes, to agree with the 60.0 used for the MB/s counters below.
  constexpr qint64 kSize = qint64(60) * 1000 * 1000;
  QTemporaryDir dir;
  const QString reportPath = QDir(dir.path()).filePath(QStringLiteral("report.pdf"));
  {
    QByteArray report(kSize, ' ');
    // Eight bytes replace eight, so the report keeps its exact size, which both sides compare
    // against later.
    report.replace(0, 8, "%PDF-1.4");
    // One letter every 4096 bytes varies the content: offset 4096 gets 'b', 8192 gets 'c'.
    // Starting at 4096 leaves the header alone.
    for (qint64 i = 4096; i < kSize; i += 4096) report[i] = char('a' + (i / 4096) % 26);
    // The file closes at the end of this block, so the whole report is written out before the sink
    // is started with its path.
    QFile out(reportPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(report) != kSize) {
      state.SkipWithError("could not write the report");
      return;
    }
  }
  QProcess sink;
  sink.start(sinkPath, {reportPath});
  // The first output is the line with the port, and the base address cannot be built without it.
  if (!sink.waitForReadyRead(10000)) {
    state.SkipWithError("sink_server did not start");
    return;
  }
  const int port = sink.readLine().trimmed().toInt();
  const QString base = QStringLiteral("http://127.0.0.1:%1/service_app_3/api").arg(port);
  BuildConfig::overrideApiBase(base);
  ActivityRegistry activity;
  eia::EiaReportActionsService service(activity);
  // Ours streams into this folder; curl writes beside it (state.range(0) == 0) or to /dev/null.
  const QString saveFolder = QDir(dir.path()).filePath(QStringLiteral("saved"));
  const QString curlTarget = state.range(0) == 0 ? QDir(dir.path()).filePath(QStringLiteral("curl.pdf")) : QStringLiteral("/dev/null");
  service.setSaveFolder([saveFolder] { return saveFolder; });
  const auto ours = [&] {
    bool done = false;
    bool ok = false;
    QString path;
    // The lambda captures nothing and takes everything as parameters, because the closure is a
    // temporary while the coroutine goes on after its first suspension. The references point at
    // locals of the enclosing call, which have to outlive the coroutine.
    QCoro::Task<> run = [](eia::EiaReportActionsService &s, bool &finished, bool &success, QString &saved) -> QCoro::Task<> {
      try {
        const std::optional<eia::EiaSavedReport> file =
            co_await s.download(QStringLiteral("personal"), {}, {}, QStringLiteral("p1"), QString(),
                                QStringLiteral("benchmark-token"), QStringLiteral("环评报告"));
        success = file.has_value();
        if (file) saved = file->path;
      } catch (...) {
        success = false;
      }
      // Set last and on both paths, since the waiter reads the result and the path as soon as it
      // sees this flag.
      finished = true;
    }(service, done, ok, path);
    // The size is looked at only after a success, and it must match exactly, so a shortened file
    // fails the run.
    return waitUntil([&] { return done; }) && ok && QFileInfo(path).size() == kSize;
  };
  const auto reference = [&] {
    QProcess process;
    // The body goes to the -o target, so standard output holds just the byte count printed by -w.
    // The -d option makes the request a POST.
    process.start(curl, {QStringLiteral("-sS"), QStringLiteral("-o"), curlTarget, QStringLiteral("-w"),
                         QStringLiteral("%{size_download}"), QStringLiteral("-H"), QStringLiteral("authorization: Bearer benchmark-token"),
                         QStringLiteral("-d"), QStringLiteral("action=download&id=p1&ticket=&contextId=personal"),
                         base + QStringLiteral("/eia_review/report_actions.php")});
    // A curl that fails to start is also NotRunning; its empty output then reads as 0 and the size
    // test below rejects it.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; })) return false;
    return process.exitCode() == 0 && process.readAllStandardOutput().trimmed().toLongLong() == kSize;
  };
  // Untimed, after each pair: the saved copies go, so every run writes a new file of the same name.
  const auto clear = [&] {
    // /dev/null is a device and not a saved copy, so it must be kept out of the removal.
    QDir(saveFolder).removeRecursively();
    if (curlTarget != u"/dev/null") QFile::remove(curlTarget);
  };
  // Wall time is needed here, because curl works in a process of its own and its effort would not
  // show in this thread's CPU time.
  const bench::Samples samples =
      bench::interleaved(state, ours, reference, state.range(0) == 0 ? "curl_to_file" : "curl_to_null", bench::wallSeconds, clear);
  if (samples.completed) {
    // Throughput ratio: ours over curl's (above 1 is faster than curl).
    state.counters["ours_MBps"] = 60.0 / bench::median(samples.ours);
    state.counters["curl_MBps"] = 60.0 / bench::median(samples.reference);
    // Times are the inverse of throughput, so curl's goes on top: 0.15 s against our 0.12 s gives
    // 1.25.
    state.counters["throughput_ratio"] = bench::median(samples.reference) / bench::median(samples.ours);
  }
  // Closing the channel gives the sink end of file on its standard input. It then has five seconds
  // to exit before the QProcess destructor would kill it.
  sink.closeWriteChannel();
  sink.waitForFinished(5000);
}

}  // namespace

BENCHMARK(BM_EiaProjectsPoll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_EiaProjectsFirstApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ExternalAuthorizationDetail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
// Each argument arrives as state.range(0). Eight rounds with two transfers each move 960 MB per
// argument.
BENCHMARK(BM_ReportDownload)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char **argv) {
  // The application object must exist before the benchmarks run, since they use its directory and
  // its event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
