// A web view host ready on a local page, warm (the engine and the feature's profile started by an
// earlier load in the same process), budget 1 s, against a plain QWebEngineView in a profile of
// its own loading the same page file until loadFinished. Each iteration makes a new view, as a
// screen does when it opens, and runs both, in turns; the medians and their ratio are reported.
// The host's time includes its bridge: the page's "ready" comes over the web channel after the
// load event, where the plain view's loadFinished comes with it.

#include "interleaved.h"
#include "webview/web_engine.h"
#include "kit/web_view_host.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

using namespace veltro;

namespace {

constexpr int kLimitMs = 20000;

struct Page {
  QTemporaryDir folder;
  QString path;
};

// A small dashboard-like page: styles, a table of 200 rows and a script that reports ready on load.
const Page &page() {
  static const Page made = [] {
    Page p;
    p.path = p.folder.filePath(QStringLiteral("index.html"));
    QByteArray html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>看板</title>"
                      "<style>body{font:14px sans-serif;margin:0;background:#eef3ee} td{padding:2px 6px}</style>"
                      "</head><body><h1>排口监测</h1><table>";
    for (int i = 0; i < 200; ++i) html += "<tr><td>排口" + QByteArray::number(i) + "</td><td>COD</td><td>" +
                                          QByteArray::number(i * 0.37) + "</td><td>正常</td></tr>";
    html += "</table><script>window.addEventListener('load', function () {"
            " if (window.veltro) veltro.post('ready'); });</script></body></html>";
    QFile file(p.path);
    if (file.open(QIODevice::WriteOnly)) file.write(html);
    return p;
  }();
  return made;
}

// Runs the event loop until `done` or the limit; whether it was done.
bool runUntil(const std::function<bool()> &done) {
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(kLimitMs);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(0);
  loop.exec();
  return done();
}

bool hostReady() {
  kit::WebViewSettings settings;
  settings.feature = QStringLiteral("benchmark");
  auto host = std::make_unique<kit::WebViewHost>(settings);
  host->resize(800, 600);
  host->show();
  bool ready = false;
  QObject::connect(host.get(), &kit::WebViewHost::ready, [&ready] { ready = true; });
  host->loadPageFile(page().path);
  return runUntil([&] { return ready; });
}

// Made in main(), deleted there before the engine shuts down.
QWebEngineProfile *g_referenceProfile = nullptr;

bool referenceLoaded() {
  auto view = std::make_unique<QWebEngineView>();
  auto *plain = new QWebEnginePage(g_referenceProfile, view.get());
  view->setPage(plain);
  view->resize(800, 600);
  view->show();
  bool finished = false;
  QObject::connect(plain, &QWebEnginePage::loadFinished, [&finished](bool ok) { finished = ok; });
  plain->load(QUrl::fromLocalFile(page().path));
  const bool done = runUntil([&] { return finished; });
  view.reset();  // the page before its profile
  return done;
}

void BM_WebHostReadyWarm(benchmark::State &state) {
  // The engine, both profiles and the page in the disk cache: what "warm" means here.
  if (!hostReady() || !referenceLoaded()) {
    state.SkipWithError("the engine did not load the page");
    return;
  }
  const veltro::bench::Samples samples =
      veltro::bench::interleaved(state, [] { return hostReady(); }, [] { return referenceLoaded(); }, "plain_view");
  if (!samples.completed) return;
  state.counters["budget_ms"] = 1000;
#ifdef NDEBUG
  if (veltro::bench::median(samples.ours) > 1.0 && !qEnvironmentVariableIsSet("VELTRO_BENCHMARK_REPORT_ONLY")) state.SkipWithError("over the time budget");
#endif
}

}  // namespace

BENCHMARK(BM_WebHostReadyWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

void removeData() { QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively(); }

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  // This program links the engine itself: the module goes first, before the reference's profile.
  platform::loadWebEngine();
  QCoreApplication::setApplicationName(QStringLiteral("veltro-web-benchmark-%1").arg(QCoreApplication::applicationPid()));
  qAddPostRoutine(removeData);  // runs last, after the profiles are gone
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  g_referenceProfile = new QWebEngineProfile(QStringLiteral("benchmark-reference"));
  g_referenceProfile->setPersistentStoragePath(data + QStringLiteral("/benchmark-reference"));
  g_referenceProfile->setCachePath(data + QStringLiteral("/benchmark-reference/cache"));
  benchmark::Initialize(&argc, argv);
  (void)page();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_referenceProfile;
  return 0;
}
