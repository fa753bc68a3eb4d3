// The 3D view's hot paths against independent references, interleaved in every iteration, with the
// medians and their ratio as counters:
//   - the state text of a 5,000-object layout (the whitelist, the selection and the script) against
//     nlohmann dumping the same layout;
//   - the built renderer module fetched by curl from the view's loopback server against curl
//     fetching the same bytes from the benchmarks' sink server (skipped without curl, the sink or
//     the built module);
//   - a fresh 3D view over the renderer bundle and its loopback server until the page's "ready",
//     against a plain QWebEngineView loading a blank page in the same shared profile until
//     loadFinished. Needs WebGL 2, which the offscreen platform lacks: on a display, for example
//     Xvfb with Mesa llvmpipe, run with QT_QPA_PLATFORM=xcb and
//     QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist (the engine blocklists llvmpipe otherwise);
//     without WebGL 2 it is skipped. VELTRO_BENCHMARK_ASSET_ROOT names an installed bundle's root
//     (the folder holding assets/scene3d/) instead of the build tree's.

#include "interleaved.h"
#include "devices/models/scene3d_messages.h"
#include "devices/services/scene3d_asset_server.h"
#include "webview/web_engine.h"
#include "webview/web_profiles.h"
#include "devices/widgets/scene3d_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <benchmark/benchmark.h>
#include <optional>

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

QString rendererRoot() {
  const QString root = qEnvironmentVariable("VELTRO_BENCHMARK_ASSET_ROOT");
  return root.isEmpty() ? Scene3dAssetServer::applicationAssetRoot() : root;
}

// Runs the event loop (not spinning: the page's processes need the cores) until `done` or the limit.
bool waitEvents(const std::function<bool()> &done, int ms) {
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  limit.start(ms);
  poll.start(1);
  if (!done()) loop.exec();
  return done();
}

QWebEngineProfile *sharedProfile() {
  return platform::WebProfiles::forFeature(QString::fromLatin1(Scene3dPlatformView::kWebFeature)).profile;
}

// A plain view on the 3D views' profile with a blank page, loaded; nullptr when it did not load.
std::unique_ptr<QWebEngineView> blankView() {
  auto view = std::make_unique<QWebEngineView>();
  view->setPage(new QWebEnginePage(sharedProfile(), view.get()));
  view->resize(800, 600);
  view->show();
  bool finished = false;
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&finished](bool ok) { finished = ok; });
  view->page()->setHtml(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>"));
  if (!waitEvents([&] { return finished; }, 30000)) return nullptr;
  return view;
}

// Whether pages of that profile get a WebGL 2 context here (the renderer needs one to draw).
bool webgl2Available() {
  const std::unique_ptr<QWebEngineView> view = blankView();
  if (!view) return false;
  std::optional<bool> answer;
  view->page()->runJavaScript(QStringLiteral("!!document.createElement('canvas').getContext('webgl2')"),
                              [&answer](const QVariant &value) { answer = value.toBool(); });
  waitEvents([&] { return answer.has_value(); }, 10000);
  return answer.value_or(false);
}

SmartSceneMap readyScene() {
  SmartSceneMap scene;
  scene.sceneId = QStringLiteral("bench-scene");
  scene.layout = bigLayout(200);
  return scene;
}

// A fresh view, as a page makes one when its 3D mode opens, until "ready".
bool viewReady(const QString &root) {
  QWidget host;
  host.resize(800, 600);
  Scene3dView::Inputs inputs;
  inputs.scene = readyScene();
  auto *view = new Scene3dView(std::move(inputs), &host, async::Clock::system(), root);
  view->resize(host.size());
  bool ready = false;
  bool failed = false;
  QObject::connect(view, &Scene3dView::ready, [&ready] { ready = true; });
  QObject::connect(view, &Scene3dView::unavailable, [&failed] { failed = true; });
  host.show();
  waitEvents([&] { return ready || failed; }, 30000);
  return ready;
}

bool blankLoaded() { return blankView() != nullptr; }

void BM_FirstReadyBesideBlankPage(benchmark::State &state) {
  const QString root = rendererRoot();
  if (!QFile::exists(root + QStringLiteral("/assets/scene3d/renderer.js"))) {
    state.SkipWithError("the built renderer is missing");
    return;
  }
  if (!platform::webEngineAvailable()) {
    state.SkipWithError("no web engine here");
    return;
  }
  if (!webgl2Available()) {
    state.SkipWithError("no WebGL 2 here (the offscreen platform has none): run on a display with QT_QPA_PLATFORM=xcb "
                        "and QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist");
    return;
  }
  // The first view of the process (the engine already started by the probe above), then warm runs.
  QElapsedTimer first;
  first.start();
  if (!viewReady(root)) {
    state.SkipWithError("the 3D page did not report ready");
    return;
  }
  const double firstMs = double(first.nsecsElapsed()) / 1e6;
  (void)blankLoaded();
  bench::interleaved(state, [&] { return viewReady(root); }, [] { return blankLoaded(); }, "blank_page");
  state.counters["first_view_ms"] = firstMs;
}

}  // namespace

BENCHMARK(BM_StateText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererThroughLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FirstReadyBesideBlankPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

void removeData() { QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively(); }

int main(int argc, char **argv) {
  // A display when there is one (WebGL needs it); offscreen otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  // This program links the engine itself: the module goes first, before any profile.
  platform::loadWebEngine();
  QCoreApplication::setApplicationName(QStringLiteral("veltro-scene3d-benchmark-%1").arg(QCoreApplication::applicationPid()));
  qAddPostRoutine(removeData);  // runs last, after the profiles are gone
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
