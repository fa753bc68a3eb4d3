// The 3D view's hot paths against independent references, interleaved in every iteration, with the
// medians and their ratio as counters:
//   - the state text of a 5,000-object layout (the whitelist, the selection and the script) against
//     nlohmann dumping the same layout;
//   - the built renderer module fetched by curl from the view's loopback server against curl
//     fetching the same bytes from the benchmarks' sink server (skipped without curl, the sink or
//     the built module).

#include "interleaved.h"
#include "models/devices/scene3d_messages.h"
#include "services/devices/scene3d_asset_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::devices;

namespace {

Json bigLayout(int objects) {
  Json areas = Json::array();
  Json points = Json::array();
  Json connections = Json::array();
  for (int i = 0; i < objects; ++i) {
    const std::string id = "o" + std::to_string(i);
    Json row = {{"id", id},          {"name", "设施 " + std::to_string(i)},
                {"x", i % 100 * 12}, {"y", i / 100 * 12},
                {"width", 10},       {"height", 10},
                {"color", "#42a5f5"}, {"enterpriseAssetId", "asset-" + id},
                {"visual3d", {{"model", "pump"}, {"height", 6}, {"rotation", 90}, {"extra", {1, 2}}}}};
    if (i % 10 == 0) {
      areas.push_back(std::move(row));
    } else {
      row["area_id"] = "o" + std::to_string(i / 10 * 10);
      points.push_back(std::move(row));
    }
    if (i > 0 && i % 5 == 0) connections.push_back({{"id", "c" + id}, {"source", "o1"}, {"target", id}, {"directed", true}});
  }
  return {{"version", 2},          {"width", 1200},      {"height", 1200}, {"labelLayers", {{"area", true}}},
          {"areas", std::move(areas)}, {"points", std::move(points)}, {"connections", std::move(connections)}};
}

void BM_StateText(benchmark::State &state) {
  Scene3dStateInput input;
  input.layout = bigLayout(5000);
  input.selectedId = QStringLiteral("o4999");
  input.active = true;
  input.interactive = true;
  const QString channel = newScene3dChannel();
  bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(scene3dStateScript(channel, input)); },
      [&] { benchmark::DoNotOptimize(input.layout.dump()); }, "nlohmann_dump");
}

bool waitUntil(const std::function<bool()> &done, int ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// curl's whole run (its start included, the same on both sides), with the event loop kept turning so
// that the in-process server can answer.
bool curlFetch(const QString &curl, const QString &url, qint64 expected) {
  QProcess process;
  process.start(curl, {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                       QStringLiteral("%{size_download}"), url});
  if (!waitUntil([&] { return process.state() == QProcess::NotRunning; })) return false;
  return process.exitCode() == 0 && process.readAllStandardOutput().trimmed().toLongLong() == expected;
}

void BM_RendererThroughLoopback(benchmark::State &state) {
  const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
  const QString sinkPath = QCoreApplication::applicationDirPath() + QStringLiteral("/sink_server");
  const QString root = Scene3dAssetServer::applicationAssetRoot();
  const QString renderer = root + QStringLiteral("/assets/scene3d/renderer.js");
  if (curl.isEmpty() || !QFile::exists(sinkPath) || !QFile::exists(renderer)) {
    state.SkipWithError("curl, sink_server or the built renderer is missing");
    return;
  }
  const qint64 size = QFile(renderer).size();
  QProcess sink;
  sink.start(sinkPath, {renderer});
  if (!sink.waitForReadyRead(10000)) {
    state.SkipWithError("sink_server did not start");
    return;
  }
  const int sinkPort = sink.readLine().trimmed().toInt();
  const std::unique_ptr<Scene3dAssetServer> server = Scene3dAssetServer::start(newScene3dChannel(), root);
  const QString ours = server->url().resolved(QUrl(QStringLiteral("assets/scene3d/renderer.js"))).toString();
  const QString reference = QStringLiteral("http://127.0.0.1:%1/download").arg(sinkPort);
  const bench::Samples samples = bench::interleaved(
      state, [&] { return curlFetch(curl, ours, size); }, [&] { return curlFetch(curl, reference, size); }, "sink_curl");
  if (samples.completed) {
    // Throughput relative to the sink: at least 0.8 is the goal.
    state.counters["throughput_vs_sink"] = bench::median(samples.reference) / bench::median(samples.ours);
  }
  sink.closeWriteChannel();
  sink.waitForFinished(5000);
}

}  // namespace

BENCHMARK(BM_StateText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererThroughLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
