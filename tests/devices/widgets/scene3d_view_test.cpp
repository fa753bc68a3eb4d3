// The 3D view on the real engine offscreen: the built renderer reaches "ready"; a recording
// renderer (served from a folder of the test) shows what the page does with each state; what the
// page reports is filtered by channel, address, selection and anchor; the ready limit on the
// injected clock; navigation, windows and permissions refused; no request leaves the origin; a
// moved view keeps its page and server; a dropped view's server answers nothing.

#include "test_main.h"

#include "foundation/async/clock.h"
#include "webview/web_surface.h"
#include "devices/widgets/scene3d_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;

Q_DECLARE_METATYPE(veltro::platform::WebPermission)

namespace {

constexpr int kEngineWaitMs = 60000;  // the first page starts the engine; ASan and a busy machine slow it

#ifndef Q_MOC_RUN  // its raw strings confuse moc's reading of the file
// Records every call the page makes and keeps the options, so the test can act as the renderer.
constexpr char kRecordingRenderer[] = R"JS(
export function mount(root, options) {
  const calls = [];
  window.recorded = { calls: calls, options: options };
  const call = (name) => (value) => { calls.push(value === undefined ? [name] : [name, value]); };
  return {
    setEditing: call('setEditing'), setLayout: call('setLayout'), setSelection: call('setSelection'),
    setInterior: call('setInterior'), reset: call('reset'), resize: call('resize'), dispose: call('dispose'),
  };
}
)JS";
// A renderer module that never finishes loading: the page reports nothing.
constexpr char kSilentRenderer[] = "await new Promise(function () {});\nexport function mount() { return null; }\n";
// A renderer that cannot draw (as the real one without WebGL 2): mount gives nothing.
constexpr char kNoContextRenderer[] = "export function mount() { return null; }\n";
#endif

QString builtAssetRoot() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")); }
bool bundleBuilt() { return QFile::exists(builtAssetRoot() + QStringLiteral("/assets/scene3d/renderer.js")); }

QVariant evaluate(platform::WebSurface *surface, const QString &script) {
  auto answer = std::make_shared<std::optional<QVariant>>();
  surface->evaluateScript(script, [answer](const QVariant &value) { *answer = value; });
  if (!QTest::qWaitFor([&] { return answer->has_value(); }, 10000)) return {};
  return **answer;
}

SmartSceneMap demoScene() {
  return SmartSceneMap::fromJson(json::parse(R"({
    "id": "scene-1", "name": "一号车间",
    "layout": {
      "version": 2, "width": 1200, "height": 800,
      "areas": [{"id": "w1", "name": "烧成车间", "x": 40, "y": 40, "width": 500, "height": 300, "color": "#90a4ae"}],
      "points": [
        {"id": "p1", "label": "1号风机", "x": 100, "y": 100, "width": 120, "height": 80, "area_id": "w1",
         "visual3d": {"model": "fan_axial", "extra": "x"}},
        {"id": "p2", "label": ["嵌套"], "x": 700, "y": 400, "visual3d": {"model": "chimney", "height": 60}}
      ],
      "connections": [{"id": "c1", "source": "p1", "target": "p2", "directed": true}]
    }
  })"));
}

}  // namespace

class Scene3dViewTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir recordingRoot;
  QTemporaryDir silentRoot;
  QTemporaryDir noContextRoot;
  async::FakeClock *clock = nullptr;

  struct Shown {
    std::unique_ptr<QWidget> host;
    Scene3dView *view = nullptr;
    std::unique_ptr<QSignalSpy> ready, selected, anchors, cleared, unavailable;
    Scene3dPlatformView *platform() const { return view->platformView(); }
    platform::WebSurface *surface() const { return platform()->surface(); }
  };
  // One ready page for the rows of the filtering tables (a page per row would take most of the run).
  async::FakeClock sharedClock;
  std::unique_ptr<Shown> shared;

  Shown show(const QString &assetRoot, Scene3dView::Inputs inputs = {}) {
    if (inputs.scene.sceneId.isEmpty()) inputs.scene = demoScene();
    Shown shown;
    shown.host = std::make_unique<QWidget>();
    shown.host->resize(640, 420);
    auto *box = new QVBoxLayout(shown.host.get());
    shown.view = new Scene3dView(std::move(inputs), shown.host.get(), *clock, assetRoot);
    box->addWidget(shown.view);
    shown.ready = std::make_unique<QSignalSpy>(shown.view, &Scene3dView::ready);
    shown.selected = std::make_unique<QSignalSpy>(shown.view, &Scene3dView::selected);
    shown.anchors = std::make_unique<QSignalSpy>(shown.view, &Scene3dView::anchorMoved);
    shown.cleared = std::make_unique<QSignalSpy>(shown.view, &Scene3dView::anchorCleared);
    shown.unavailable = std::make_unique<QSignalSpy>(shown.view, &Scene3dView::unavailable);
    shown.host->show();
    return shown;
  }

  // The shared page with these switches, its reports cleared.
  Shown &sharedReady(Scene3dView::Inputs inputs) {
    if (!shared) {
      async::FakeClock *own = clock;
      clock = &sharedClock;
      shared = std::make_unique<Shown>(showReady());
      clock = own;
    }
    inputs.scene = demoScene();
    shared->view->update(std::move(inputs));
    for (QSignalSpy *spy : {shared->ready.get(), shared->selected.get(), shared->anchors.get(), shared->cleared.get()}) {
      spy->clear();
    }
    return *shared;
  }

  Shown showReady(Scene3dView::Inputs inputs = {}) {
    Shown shown = show(recordingRoot.path(), std::move(inputs));
    if (!QTest::qWaitFor([&] { return shown.ready->count() == 1 || shown.unavailable->count() > 0; }, kEngineWaitMs)) {
      qWarning("no ready from the page");
    }
    return shown;
  }

  // The renderer calls recorded so far, as JSON text.
  static Json calls(const Shown &shown) {
    const QVariant text = evaluate(shown.surface(), QStringLiteral("JSON.stringify(window.recorded.calls)"));
    return json::tryParse(text.toString().toUtf8()).value_or(Json());
  }
  static int count(const Json &calls, std::string_view name) {
    int n = 0;
    for (const Json &call : calls) n += call.is_array() && !call.empty() && call.front() == name;
    return n;
  }
  // The renderer's address as a script's text.
  static QString rendererOf(const Shown &shown) {
    const QUrl url = shown.platform()->server()->url().resolved(QUrl(QStringLiteral("assets/scene3d/renderer.js")));
    return QStringLiteral("'%1'").arg(url.toString());
  }
  // Runs a renderer callback in the page (as if the user had done it).
  static void fromRenderer(const Shown &shown, const QString &call) {
    evaluate(shown.surface(), QStringLiteral("window.recorded.options.%1; true;").arg(call));
  }

 private Q_SLOTS:
  void initTestCase() {
    qRegisterMetaType<veltro::platform::WebPermission>();
    QVERIFY(recordingRoot.isValid() && silentRoot.isValid() && noContextRoot.isValid());
    const auto write = [](const QTemporaryDir &root, const char *text) {
      QDir().mkpath(root.filePath(QStringLiteral("assets/scene3d")));
      QFile file(root.filePath(QStringLiteral("assets/scene3d/renderer.js")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(text);
    };
    write(recordingRoot, kRecordingRenderer);
    write(silentRoot, kSilentRenderer);
    write(noContextRoot, kNoContextRenderer);
  }
  void init() { clock = new async::FakeClock; }
  void cleanup() {
    delete clock;
    clock = nullptr;
  }

  void cleanupTestCase() { shared.reset(); }

  void builtRendererReachesReady() {
    if (!bundleBuilt()) QSKIP("the 3D renderer was not built");
    Shown shown = show(builtAssetRoot());
    QTRY_VERIFY_WITH_TIMEOUT(shown.platform()->stage() != Scene3dPlatformView::Stage::preparing, kEngineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(shown.surface(), QStringLiteral("document.readyState")).toString() == u"complete", kEngineWaitMs);
    if (!evaluate(shown.surface(), QStringLiteral("!!document.createElement('canvas').getContext('webgl2')")).toBool()) {
      // The offscreen engine has no WebGL: the page says so at once, long before the ready limit
      // (the fake clock never moves here), so its owner falls back to 2D without waiting.
      QTRY_COMPARE_WITH_TIMEOUT(shown.unavailable->count(), 1, kEngineWaitMs);
      QCOMPARE(shown.ready->count(), 0);
      QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::failed);
      QSKIP("this engine has no WebGL2 (offscreen); on a display the built renderer reaches ready");
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown.ready->count() == 1 || shown.unavailable->count() > 0, kEngineWaitMs);
    QCOMPARE(shown.unavailable->count(), 0);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::ready);
    // The state reached the renderer: it drew the layout into the root (canvas and label layer).
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(shown.surface(), QStringLiteral("document.querySelectorAll('#scene canvas').length")).toInt(),
                              1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(shown.surface(), QStringLiteral("document.getElementById('scene').textContent"))
                                 .toString()
                                 .contains(QStringLiteral("1号风机")),
                             10000);
    // Selecting and resetting through states keeps the page running.
    Scene3dView::Inputs inputs = shown.view->inputs();
    inputs.selectedId = QStringLiteral("p1");
    inputs.resetRevision = 1;
    shown.view->update(inputs);
    QTRY_VERIFY_WITH_TIMEOUT(shown.anchors->count() > 0, 10000);
    QCOMPARE(shown.unavailable->count(), 0);
  }

  void pageAppliesStates() {
    Shown shown = showReady();
    QCOMPARE(shown.ready->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(count(calls(shown), "resize"), 1, 10000);
    Json recorded = calls(shown);
    QCOMPARE(recorded.front(), Json::array({"setEditing", false}));
    QCOMPARE(count(recorded, "setLayout"), 1);
    QCOMPARE(count(recorded, "reset"), 0);  // the first state never resets the camera
    // The layout the renderer got is the whitelisted copy.
    Json layout;
    for (const Json &call : recorded) {
      if (call.front() == "setLayout") layout = call.at(1);
    }
    QCOMPARE(layout.at("points").at(0).at("visual3d"), Json({{"model", "fan_axial"}}));
    QVERIFY(!layout.at("points").at(1).contains("label"));

    // The same inputs again: a state arrives, the layout is not set again.
    shown.view->update(shown.view->inputs());
    QTRY_COMPARE_WITH_TIMEOUT(count(calls(shown), "resize"), 2, 10000);
    QCOMPARE(count(calls(shown), "setLayout"), 1);

    // A new reset counter: reset() once; the same counter again: no second reset.
    Scene3dView::Inputs inputs = shown.view->inputs();
    inputs.resetRevision = 7;
    shown.view->update(inputs);
    QTRY_COMPARE_WITH_TIMEOUT(count(calls(shown), "resize"), 3, 10000);
    QCOMPARE(count(calls(shown), "reset"), 1);
    shown.view->update(inputs);
    QTRY_COMPARE_WITH_TIMEOUT(count(calls(shown), "resize"), 4, 10000);
    QCOMPARE(count(calls(shown), "reset"), 1);

    // Inactive: the root is hidden and not resized; not interactive: it takes no pointer input.
    inputs.active = false;
    inputs.interactive = false;
    inputs.selectedId = QStringLiteral("w1");
    shown.view->update(inputs);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(shown.surface(), QStringLiteral("document.getElementById('scene').style.visibility"))
                                  .toString(),
                              QStringLiteral("hidden"), 10000);
    QCOMPARE(evaluate(shown.surface(), QStringLiteral("document.getElementById('scene').style.pointerEvents")).toString(),
             QStringLiteral("none"));
    recorded = calls(shown);
    QCOMPARE(count(recorded, "resize"), 4);
    QCOMPARE(recorded.back(), Json::array({"setInterior", true}));
    QCOMPARE(recorded.at(recorded.size() - 2), Json::array({"setSelection", {{"kind", "area"}, {"id", "w1"}}}));
    QVERIFY(shown.view->testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  void selectionsAreFiltered_data() {
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("expected");  // "-": nothing reaches the owner; "": cleared

    QTest::newRow("area") << QStringLiteral("{kind: 'area', id: 'w1'}") << true << true << QStringLiteral("w1");
    QTest::newRow("point") << QStringLiteral("{kind: 'point', id: 'p2'}") << true << true << QStringLiteral("p2");
    QTest::newRow("null clears") << QStringLiteral("null") << true << true << QString();
    QTest::newRow("area as a point") << QStringLiteral("{kind: 'point', id: 'w1'}") << true << true << QStringLiteral("-");
    QTest::newRow("no such object") << QStringLiteral("{kind: 'point', id: 'p9'}") << true << true << QStringLiteral("-");
    QTest::newRow("id not a text") << QStringLiteral("{kind: 'point', id: 1}") << true << true << QStringLiteral("-");
    QTest::newRow("inactive") << QStringLiteral("{kind: 'area', id: 'w1'}") << false << true << QStringLiteral("-");
    QTest::newRow("not interactive") << QStringLiteral("{kind: 'area', id: 'w1'}") << true << false << QStringLiteral("-");
  }
  void selectionsAreFiltered() {
    QFETCH(QString, selection);
    QFETCH(bool, active);
    QFETCH(bool, interactive);
    QFETCH(QString, expected);
    Scene3dView::Inputs inputs;
    inputs.active = active;
    inputs.interactive = interactive;
    Shown &shown = sharedReady(inputs);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::ready);
    fromRenderer(shown, QStringLiteral("onSelect(%1)").arg(selection));
    // A marker after it: once the marker's anchor arrived, the selection was handled (in order).
    fromRenderer(shown, QStringLiteral("onAnchor(null)"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.cleared->count(), 1, 10000);
    if (expected == u"-") {
      QCOMPARE(shown.selected->count(), 0);
    } else {
      QCOMPARE(shown.selected->count(), 1);
      const QString id = shown.selected->first().first().toString();
      QCOMPARE(id, expected);
      QCOMPARE(id.isNull(), expected.isNull());
    }
  }

  void anchorsAreFiltered_data() {
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<bool>("moved");

    QTest::newRow("selected object") << QStringLiteral("{id: 'p1', x: 0.5, y: 0.25}") << true;
    QTest::newRow("another object") << QStringLiteral("{id: 'p2', x: 0.5, y: 0.25}") << false;
    QTest::newRow("coordinate as a text") << QStringLiteral("{id: 'p1', x: '0.5', y: 0.25}") << false;
    QTest::newRow("not finite (sent as null)") << QStringLiteral("{id: 'p1', x: Infinity, y: 0.25}") << false;
    QTest::newRow("missing y") << QStringLiteral("{id: 'p1', x: 0.5}") << false;
    QTest::newRow("a list") << QStringLiteral("[0.5, 0.25]") << false;
  }
  void anchorsAreFiltered() {
    QFETCH(QString, anchor);
    QFETCH(bool, moved);
    Scene3dView::Inputs inputs;
    inputs.selectedId = QStringLiteral("p1");
    Shown &shown = sharedReady(inputs);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::ready);
    fromRenderer(shown, QStringLiteral("onAnchor(%1)").arg(anchor));
    fromRenderer(shown, QStringLiteral("onAnchor(null)"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.cleared->count(), 1, 10000);
    QCOMPARE(shown.anchors->count(), moved ? 1 : 0);
    if (moved) QCOMPARE(shown.anchors->first().first().toPointF(), QPointF(0.5, 0.25));
  }

  // Another channel, bad JSON, two arguments, another bridge object name, another address: dropped.
  void foreignMessagesAreDropped() {
    Scene3dView::Inputs inputs;
    inputs.selectedId = QStringLiteral("p1");
    Shown shown = showReady(inputs);
    QCOMPARE(shown.ready->count(), 1);
    const QString channel = shown.platform()->channel();
    const QString other(48, u'0');
    const auto post = [&](const QString &object, const QString &payload) {
      evaluate(shown.surface(),
               QStringLiteral("new QWebChannel(qt.webChannelTransport, function (c) { c.objects.Scene3dEvent.post(%1, %2); }); true;")
                   .arg(object, payload));
    };
    const QString anchorOf = QStringLiteral(
        "JSON.stringify([JSON.stringify({channel: '%1', type: 'anchor', anchor: {id: 'p1', x: 0.1, y: 0.1}})])");
    post(QStringLiteral("'Scene3dEvent'"), anchorOf.arg(other));
    post(QStringLiteral("'Scene3dEvent'"), QStringLiteral("'[\"{not json\"]'"));
    post(QStringLiteral("'Scene3dEvent'"), QStringLiteral("JSON.stringify([JSON.stringify({channel: '%1', type: 'unavailable'}), 2])").arg(channel));
    post(QStringLiteral("'veltroBridge'"), QStringLiteral("JSON.stringify([JSON.stringify({channel: '%1', type: 'unavailable'})])").arg(channel));
    post(QStringLiteral("'Scene3dEvent'"), QStringLiteral("JSON.stringify([{channel: '%1', type: 'anchor', anchor: null}])").arg(channel));
    QTRY_COMPARE_WITH_TIMEOUT(shown.cleared->count(), 1, 10000);  // a map argument is taken as it comes
    QCOMPARE(shown.anchors->count(), 0);
    QCOMPARE(shown.unavailable->count(), 0);

    // Once the page changed its own address, nothing it says counts.
    QSignalSpy arrived(shown.surface(), &platform::WebSurface::messageReceived);
    evaluate(shown.surface(), QStringLiteral("history.replaceState(null, '', 'index.html#moved'); true;"));
    post(QStringLiteral("'Scene3dEvent'"), QStringLiteral("JSON.stringify([JSON.stringify({channel: '%1', type: 'unavailable'})])").arg(channel));
    // Its address check is asked for when it arrives, before the address is put back.
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 10000);
    evaluate(shown.surface(), QStringLiteral("history.replaceState(null, '', 'index.html'); true;"));
    post(QStringLiteral("'Scene3dEvent'"), anchorOf.arg(channel));
    QTRY_COMPARE_WITH_TIMEOUT(shown.anchors->count(), 1, 10000);
    QCOMPARE(shown.unavailable->count(), 0);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::ready);
  }

  void neverReadyIsUnavailableAfterFifteenSeconds() {
    Shown shown = show(silentRoot.path());
    // The page loads and mounts nothing; only the injected clock ends the wait.
    QTRY_COMPARE_WITH_TIMEOUT(shown.platform()->stage(), Scene3dPlatformView::Stage::loading, kEngineWaitMs);
    clock->advance(std::chrono::milliseconds(14999));
    QCOMPARE(shown.unavailable->count(), 0);
    clock->advance(std::chrono::milliseconds(1));
    QCOMPARE(shown.unavailable->count(), 1);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::failed);
    QCOMPARE(shown.ready->count(), 0);
  }

  void rendererWithoutContextIsUnavailableAtOnce() {
    Shown shown = show(noContextRoot.path());
    // Reported by the page through the bridge: the clock never moves, the limit plays no part.
    QTRY_COMPARE_WITH_TIMEOUT(shown.unavailable->count(), 1, kEngineWaitMs);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::failed);
    QCOMPARE(shown.ready->count(), 0);
    clock->advance(Scene3dPlatformView::kReadyLimit);
    QCOMPARE(shown.unavailable->count(), 1);
  }

  void pageUnavailableFailsOnce() {
    Shown shown = showReady();
    QCOMPARE(shown.ready->count(), 1);
    fromRenderer(shown, QStringLiteral("onError()"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.unavailable->count(), 1, 10000);
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::failed);
    // Failed is final: more failures and the limit report nothing more.
    clock->advance(Scene3dPlatformView::kReadyLimit);
    shown.view->update(shown.view->inputs());
    QCOMPARE(shown.unavailable->count(), 1);
  }

  void navigationWindowsAndPermissionsAreRefused() {
    Shown shown = showReady();
    QCOMPARE(shown.ready->count(), 1);
    QSignalSpy navigations(shown.surface(), &platform::WebSurface::navigationRequested);
    QSignalSpy windows(shown.surface(), &platform::WebSurface::newWindowRequested);
    QSignalSpy permissions(shown.surface(), &platform::WebSurface::permissionRequested);
    evaluate(shown.surface(), QStringLiteral("navigator.geolocation.getCurrentPosition(function () {}, function () {}); true;"));
    QTRY_VERIFY_WITH_TIMEOUT(!permissions.isEmpty(), 10000);
    QCOMPARE(permissions.first().at(1).toBool(), false);
    evaluate(shown.surface(), QStringLiteral("window.open('http://127.0.0.1:1/elsewhere'); true;"));
    QTRY_VERIFY_WITH_TIMEOUT(!windows.isEmpty(), 10000);
    QCOMPARE(windows.first().at(1).toBool(), false);
    evaluate(shown.surface(), QStringLiteral("location.href = 'http://127.0.0.1:1/elsewhere'; true;"));
    QTRY_VERIFY_WITH_TIMEOUT(!navigations.isEmpty(), 10000);
    QCOMPARE(navigations.last().at(1).toBool(), false);
    QCOMPARE(shown.surface()->pageUrl(), shown.platform()->server()->url());
    QCOMPARE(shown.platform()->stage(), Scene3dPlatformView::Stage::ready);
  }

  void noRequestLeavesTheOrigin() {
    QTcpServer outside;
    QVERIFY(outside.listen(QHostAddress::LocalHost));
    Shown shown = showReady();
    QCOMPARE(shown.ready->count(), 1);
    const QString other = QStringLiteral("http://127.0.0.1:%1").arg(outside.serverPort());
    evaluate(shown.surface(),
             QStringLiteral("fetch('%1/data').catch(function () {});"
                            "var i = new Image(); i.src = '%1/pixel.png'; document.body.appendChild(i);"
                            "var s = document.createElement('script'); s.src = '%1/x.js'; document.head.appendChild(s);"
                            "import('%1/m.js').catch(function () {}); true;")
                 .arg(other));
    // A request to the page's own origin after them: once it was answered, the others had their turn.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(shown.surface(), QStringLiteral("window.probe = window.probe || import(%1)"
                                                 ".then(function () { window.probed = true; }); window.probed === true")
                                                  .arg(rendererOf(shown)))
            .toBool(),
        true, 10000);
    QVERIFY(!outside.hasPendingConnections());
  }

  // Inline to full screen and back: the same widget moves; one page, one server, one "ready".
  void movedViewKeepsItsPage() {
    Shown shown = showReady();
    QCOMPARE(shown.ready->count(), 1);
    Scene3dAssetServer *server = shown.platform()->server();
    platform::WebSurface *surface = shown.surface();
    QWidget full;
    full.resize(900, 600);
    auto *box = new QVBoxLayout(&full);
    box->addWidget(shown.view);
    full.show();
    QTRY_COMPARE_WITH_TIMEOUT(count(calls(shown), "resize"), 1, 10000);
    shown.host->layout()->addWidget(shown.view);
    shown.view->update(shown.view->inputs());
    QTRY_COMPARE_WITH_TIMEOUT(count(calls(shown), "resize"), 2, 10000);
    QCOMPARE(shown.ready->count(), 1);
    QCOMPARE(shown.platform()->server(), server);
    QCOMPARE(shown.surface(), surface);
    QCOMPARE(count(calls(shown), "setLayout"), 1);
  }

  void droppedViewsServerAnswersNothing() {
    Shown shown = showReady();
    QCOMPARE(shown.ready->count(), 1);
    const quint16 port = shown.platform()->server()->port();
    delete shown.view;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(socket.readAll(), QByteArray());
  }
};

VELTRO_TEST_MAIN(Scene3dViewTest)
#include "scene3d_view_test.moc"
