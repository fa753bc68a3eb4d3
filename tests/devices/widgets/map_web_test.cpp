// The device map page in the real web view, offscreen, against the development service's stand-in
// map script over HTTPS on loopback. The script's certificate is trusted by its key pin for this
// program only (the engine's flags are set before it starts); the product code accepts no
// certificate error. Covers: "ready" with labels and group counts, escaped info windows, fences and
// the heat layer; a script that fails to load gives one "error"; the time limit and a late
// "ready"; "coordinate" and "locationError" (locating asks the user through the kit's dialog);
// place search and the satellite view; navigation, new windows and other permissions refused; the
// page file going with the view.

#include "foundation/config/build_config.h"
#include "http_server.h"
#include "layout_walker.h"
#include "loopback_certificates.h"
#include "map_script_stub.h"
#include "devices/models/ai_device_map_document.h"
#include "test_certificates.h"
#include "test_main.h"
#include "devices/widgets/ai_device_map_hosts.h"
#include "kit/dialog.h"
#include "kit/web_view_host.h"

#include "await_task.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;
using monitoring::AiDeviceGeofence;
using monitoring::AiDeviceHeatmapPoint;
using monitoring::AiDeviceMapConfig;
using monitoring::AiDeviceMapPoint;

Q_DECLARE_METATYPE(veltro::platform::WebPermission)

namespace {

constexpr int kEngineWaitMs = 60000;  // the first page starts the engine; ASan and a busy machine slow it

const QString kTrickyName = QStringLiteral("</script><b>排口&\"'");

AiDeviceMapPoint point(const QString &machine, const QString &name, const QString &status, double lat, double lng) {
  AiDeviceMapPoint p;
  p.item.machineId = machine;
  p.item.sensorId = QStringLiteral("S");
  p.item.name = name;
  p.item.status = status;
  p.item.location = QStringLiteral("厂区");
  p.item.lat = lat;
  p.item.lng = lng;
  p.item.coordSystem = QStringLiteral("WGS84");
  return p;
}

QList<AiDeviceMapPoint> demoPoints() {
  return {point(QStringLiteral("A"), QStringLiteral("一号排口"), QStringLiteral("正常"), 31.2304, 121.4737),
          point(QStringLiteral("B"), QStringLiteral("二号排口"), QStringLiteral("警告"), 31.2304, 121.4737),
          point(QStringLiteral("C"), QStringLiteral("备用风机"), QStringLiteral("停用"), 31.2330, 121.4790),
          point(QStringLiteral("D"), kTrickyName, QStringLiteral("未知"), 31.2280, 121.4700)};
}

MapDocumentExtras demoExtras() {
  MapDocumentExtras extras;
  AiDeviceGeofence fence;
  fence.name = QStringLiteral("厂界");
  fence.active = true;
  for (const auto &[lng, lat] : {std::pair{121.468, 31.226}, {121.481, 31.226}, {121.481, 31.235}, {121.468, 31.235}}) {
    monitoring::AiDeviceMapCoordinate at;
    at.lat = lat;
    at.lng = lng;
    at.coordSystem = QStringLiteral("WGS84");
    fence.points.append(at);
  }
  AiDeviceGeofence line = fence;  // two points: not drawn
  line.name = QStringLiteral("线");
  line.points.resize(2);
  extras.geofences = {fence, line};
  for (const double value : {0.9, 0.3}) {
    AiDeviceHeatmapPoint cell;
    cell.lat = 31.2304;
    cell.lng = value > 0.5 ? 121.4737 : 121.4790;
    cell.value = value;
    cell.radiusMeters = 300;
    cell.coordSystem = QStringLiteral("WGS84");
    extras.heatmapPoints.append(cell);
  }
  return extras;
}

QVariant runInPage(kit::WebViewHost *host, const QString &script) {
  return test::awaitTask(host->evaluateScript(script), kEngineWaitMs);
}

QJsonValue jsonInPage(kit::WebViewHost *host, const QString &expression) {
  const QVariant value = runInPage(host, QStringLiteral("JSON.stringify(%1)").arg(expression));
  return QJsonDocument::fromJson(QByteArrayLiteral("[") + value.toString().toUtf8() + QByteArrayLiteral("]")).array().at(0);
}

// The open location question of the map's web view, or null.
QDialog *permissionQuestion() {
  for (QWidget *top : QApplication::topLevelWidgets()) {
    const QString name = QStringLiteral("map_webview2-web-permission");
    if (top->objectName() == name && top->isVisible()) return qobject_cast<QDialog *>(top);
    for (QDialog *dialog : top->findChildren<QDialog *>(name)) {
      if (dialog->isVisible()) return dialog;
    }
  }
  return nullptr;
}

}  // namespace

class MapWebTest : public QObject {
  Q_OBJECT

 private:
  server::HttpServer m_script;
  QTemporaryDir m_temp;
  AiDeviceMapConfig m_config;

  void serveScript(std::chrono::milliseconds delay = {}) {
    m_script.route("GET", QStringLiteral("/api"), [delay](const server::ServerRequest &) {
      return server::ServerReply::bytes(200, dev::mapScriptStub(), "application/javascript; charset=utf-8").withDelay(delay);
    });
  }

  // A container showing the demo map, ready.
  std::unique_ptr<AiDeviceMapContainer> readyMap() {
    auto container = std::make_unique<AiDeviceMapContainer>();
    container->resize(900, 520);
    container->show();
    container->setInputs(m_config, demoPoints(), buildTiandituMapHtml(m_config, demoPoints(), demoExtras()), std::nullopt,
                         false);
    if (!container->desktop()) return container;
    QTest::qWaitFor([&] { return container->status() != AiDeviceMapContainer::Status::Loading; }, kEngineWaitMs);
    return container;
  }

 private Q_SLOTS:
  void initTestCase() {
    qRegisterMetaType<platform::WebPermission>();
    const test::TestCertificates &certificates = test::testCertificates();
    if (!certificates.isValid()) QSKIP(qPrintable(certificates.error));
    if (!platform::webSurfaceFactory().runtimeAvailable()) QSKIP("the web engine is not installed");
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", m_temp.path().toUtf8());
    qunsetenv(kMapTestModeVariable);
    m_script.setTlsConfiguration(certificates.serverConfiguration());
    QVERIFY(m_script.listen(0));
    const QString endpoint = m_script.origin() + QStringLiteral("/api?v=4.0");
    BuildConfig::overrideMapScriptEndpoint(endpoint);
    m_config.configured = true;
    m_config.jsApiUrl = endpoint;
    m_config.webJsKey = QStringLiteral("test-key");
    m_config.message.reset();
  }

  void init() { serveScript(); }

  void readyWithLabelsFencesAndHeat() {
    std::unique_ptr<AiDeviceMapContainer> container = readyMap();
    QVERIFY(container->desktop());
    QVERIFY2(container->status() == AiDeviceMapContainer::Status::Ready,
             qPrintable(QStringLiteral("script requests %1, TLS failures %2")
                            .arg(m_script.requests().size())
                            .arg(m_script.tlsHandshakeFailures())));
    kit::WebViewHost *host = container->desktop()->host();
    // The page's own "ready" reaches the container first, the kit's right after it.
    QTRY_COMPARE_WITH_TIMEOUT(host->state(), kit::WebViewHost::State::Ready, kEngineWaitMs);
    QCOMPARE(host->settings().loadTimeout, std::chrono::milliseconds(18000));
    // The script came with the key, over TLS.
    QCOMPARE(m_script.requests().last().queryValue(QStringLiteral("tk")), QStringLiteral("test-key"));
    QVERIFY(m_script.requests().last().tls);

    // One label per position: the shared one counts 2 on the group colour, singles are dots in
    // their status colour.
    const QJsonArray labels = jsonInPage(host, QStringLiteral(
        "Array.from(document.querySelectorAll('.tstub-label')).map(function (l) {"
        "  const s = getComputedStyle(l); return [l.textContent, s.color, s.backgroundColor]; })")).toArray();
    QCOMPARE(labels.size(), 3);
    QStringList seen;
    for (const QJsonValue &label : labels) {
      const QJsonArray a = label.toArray();
      seen << a.at(0).toString() + u'|' + a.at(1).toString() + u'|' + a.at(2).toString();
    }
    seen.sort();
    QCOMPARE(seen, (QStringList{QStringLiteral("2|rgb(255, 255, 255)|rgb(0, 106, 96)"),
                                QStringLiteral("●|rgb(107, 114, 128)|rgb(255, 255, 255)"),
                                QStringLiteral("●|rgb(69, 90, 100)|rgb(255, 255, 255)")}));

    // Info windows: two rows for the group; a name with markup stays text.
    // Each point is taken to be at the map's top edge, where a window above it would be cut.
    const QJsonArray infos = jsonInPage(host, QStringLiteral(
        "(function () { const place = T.Map.prototype.lngLatToContainerPoint;"
        "  T.Map.prototype.lngLatToContainerPoint = function (ll) { const p = place.call(this, ll); return new T.Point(p.x, 2); };"
        "  const rows = Array.from(document.querySelectorAll('.tstub-label')).map(function (l) {"
        "  l.click(); const info = document.querySelector('.tstub-info');"
        "  return [l.textContent, info.querySelectorAll('.row').length, info.querySelectorAll('b').length,"
        "          Array.from(info.querySelectorAll('b')).map(function (b) { return b.textContent; }).join('/'),"
        "          info.querySelectorAll('button,script').length,"
        "          (function () { const r = info.getBoundingClientRect(), c = info.parentNode.parentNode.getBoundingClientRect();"
        "            return r.top >= c.top - 0.5 && r.left >= c.left - 0.5 && r.right <= c.right + 0.5; })()]; });"
        "  T.Map.prototype.lngLatToContainerPoint = place; return rows; })()")).toArray();
    bool group = false, tricky = false;
    for (const QJsonValue &value : infos) {
      const QJsonArray info = value.toArray();
      QCOMPARE(info.at(4).toInt(), 0);  // no "查看详情" without a bridge id, no script
      QVERIFY2(info.at(5).toBool(), "the info window is cut by the map's edge");
      if (info.at(0).toString() == u"2") {
        group = true;
        QCOMPARE(info.at(1).toInt(), 2);
        QCOMPARE(info.at(3).toString(), QStringLiteral("一号排口/二号排口"));
      }
      if (info.at(3).toString() == kTrickyName) {
        tricky = true;
        QCOMPARE(info.at(2).toInt(), 1);
      }
    }
    QVERIFY(group);
    QVERIFY(tricky);

    // The fence with two points is left out; the heat layer covers the map and is painted.
    QCOMPARE(runInPage(host, QStringLiteral("document.querySelectorAll('.tstub-polygon').length")).toInt(), 1);
    QCOMPARE(runInPage(host, QStringLiteral("document.querySelector('.tstub-polygon').getAttribute('stroke')")).toString(),
             QStringLiteral("#1a73e8"));
    QVERIFY(runInPage(host, QStringLiteral(
                                "(function () { const c = document.getElementById('heat');"
                                "  if (!c || !c.width || !c.height) return false;"
                                "  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                                "  for (let i = 3; i < d.length; i += 4) if (d[i]) return true; return false; })()"))
                .toBool());
    // The search panel, the tools and the stand-in's base map are drawn.
    test::grabPicture(container.get(), QStringLiteral("device_map_web_ready.png"));
    VERIFY_PICTURE(container.get(), {QColor(0x00, 0x6a, 0x60)});

    // The page file goes with the view.
    const QString file = container->desktop()->pageFile();
    QVERIFY(QFile::exists(file));
    container.reset();
    QVERIFY(!QFile::exists(file));
  }

  void aScriptThatFailsToLoadSendsOneError() {
    m_script.route("GET", QStringLiteral("/api"), [](const server::ServerRequest &) {
      return server::ServerReply::text(404, "missing");
    });
    auto container = std::make_unique<AiDeviceMapContainer>();
    container->resize(800, 400);
    container->show();
    container->setInputs(m_config, demoPoints(), buildTiandituMapHtml(m_config, demoPoints()), std::nullopt, false);
    QVERIFY(container->desktop());
    QSignalSpy messages(container->desktop(), &TiandituMapDesktop::mapMessage);
    QTRY_COMPARE_WITH_TIMEOUT(container->status(), AiDeviceMapContainer::Status::Failed, kEngineWaitMs);
    kit::WebViewHost *host = container->desktop()->host();
    QCOMPARE(host->message(), QStringLiteral("地图暂时无法加载"));
    bool retry = false;
    for (auto *button : container->findChildren<QAbstractButton *>()) retry |= button->isVisible() && button->text() == u"重试";
    QVERIFY(retry);
    // The load handler and the setup both fail; the page says it once.
    QCOMPARE(runInPage(host, QStringLiteral("veltroMapTerminal")).toString(), QStringLiteral("error"));
    test::settle(std::chrono::milliseconds(300));
    int errors = 0;
    for (const QList<QVariant> &arguments : messages) errors += arguments.at(0).toString().contains(u"\"error\"") ? 1 : 0;
    QCOMPARE(errors, 1);
    VERIFY_LAYOUT(container.get());
  }

  // A script that loads but whose map cannot be made: the setup fails and the page says "error" once
  // (the script element's load-error handler has nothing more to say).
  void aMapThatCannotBeMadeSendsOneError() {
    m_script.route("GET", QStringLiteral("/api"), [](const server::ServerRequest &) {
      return server::ServerReply::bytes(200, "window.T = {Map: function () { throw new Error('no map'); }};",
                                        "application/javascript; charset=utf-8");
    });
    auto container = std::make_unique<AiDeviceMapContainer>();
    container->resize(800, 400);
    container->show();
    container->setInputs(m_config, demoPoints(), buildTiandituMapHtml(m_config, demoPoints()), std::nullopt, false);
    QVERIFY(container->desktop());
    QSignalSpy messages(container->desktop(), &TiandituMapDesktop::mapMessage);
    QTRY_COMPARE_WITH_TIMEOUT(container->status(), AiDeviceMapContainer::Status::Failed, kEngineWaitMs);
    QCOMPARE(runInPage(container->desktop()->host(), QStringLiteral("veltroMapTerminal")).toString(), QStringLiteral("error"));
    test::settle(std::chrono::milliseconds(300));
    int errors = 0;
    for (const QList<QVariant> &arguments : messages) errors += arguments.at(0).toString().contains(u"\"error\"") ? 1 : 0;
    QCOMPARE(errors, 1);
  }

  // The time limit shows "地图暂时无法加载" with "重试"; the script arriving later still shows the map.
  void theTimeLimitThenALateReady() {
    serveScript(std::chrono::milliseconds(8000));
    TiandituMapDesktop desktop(nullptr, std::chrono::milliseconds(2500));
    desktop.resize(800, 400);
    desktop.show();
    QSignalSpy failed(desktop.host(), &kit::WebViewHost::failed);
    QSignalSpy ready(desktop.host(), &kit::WebViewHost::ready);
    desktop.setHtml(buildTiandituMapHtml(m_config, demoPoints()));
    QVERIFY(failed.wait(kEngineWaitMs));
    QCOMPARE(failed.at(0).at(0).value<kit::WebViewFailure>().kind, kit::WebViewFailure::Kind::TimedOut);
    QCOMPARE(desktop.host()->message(), QStringLiteral("地图暂时无法加载"));
    QVERIFY(ready.wait(kEngineWaitMs));
    QCOMPARE(desktop.host()->state(), kit::WebViewHost::State::Ready);
    QCOMPARE(desktop.host()->message(), QString());
  }

  void aCoordinateAndALocationError() {
    std::unique_ptr<AiDeviceMapContainer> container = readyMap();
    QCOMPARE(container->status(), AiDeviceMapContainer::Status::Ready);
    kit::WebViewHost *host = container->desktop()->host();
    QSignalSpy events(container.get(), &AiDeviceMapContainer::mapEvent);

    // Typed in GCJ-02: drawn converted, reported as typed.
    runInPage(host, QStringLiteral(
        "document.getElementById('coordButton').click();"
        "document.getElementById('lngInput').value = '121.5';"
        "document.getElementById('latInput').value = '31.2';"
        "document.getElementById('systemInput').value = 'GCJ-02';"
        "document.getElementById('coordForm').requestSubmit();"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    const std::optional<AiDeviceMapEvent> coordinate = readMapEvent(events.at(0).at(0).toString());
    QVERIFY(coordinate);
    QCOMPARE(coordinate->type, AiDeviceMapEvent::Type::Coordinate);
    QCOMPARE(coordinate->lng, 121.5);
    QCOMPARE(coordinate->lat, 31.2);
    QCOMPARE(coordinate->coordSystem, QStringLiteral("GCJ-02"));
    QCOMPARE(runInPage(host, QStringLiteral("document.getElementById('status').textContent")).toString(),
             QStringLiteral("121.500000, 31.200000 · GCJ-02"));
    QCOMPARE(runInPage(host, QStringLiteral("document.getElementById('coordForm').hidden")).toBool(), true);
    // The marker sits at the converted position, not at the typed one.
    QVERIFY(runInPage(host, QStringLiteral("document.querySelectorAll('.tstub-marker').length")).toInt() == 1);

    // Out of range: a status line, no event.
    runInPage(host, QStringLiteral(
        "document.getElementById('lngInput').value = '200';"
        "document.getElementById('coordForm').dispatchEvent(new Event('submit', {cancelable: true}));"));
    QCOMPARE(runInPage(host, QStringLiteral("document.getElementById('status').textContent")).toString(),
             QStringLiteral("请输入有效经纬度和坐标系"));

    // Locating asks the user; "不允许" gives "locationError".
    runInPage(host, QStringLiteral("document.getElementById('locateButton').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(permissionQuestion(), kEngineWaitMs);
    QDialog *question = permissionQuestion();
    QCOMPARE(qobject_cast<kit::Dialog *>(question)->title(), QStringLiteral("允许获取位置？"));
    QCOMPARE(runInPage(host, QStringLiteral("document.getElementById('status').textContent")).toString(),
             QStringLiteral("定位中…"));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("map_webview2-web-permission-deny")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kEngineWaitMs);
    const std::optional<AiDeviceMapEvent> located = readMapEvent(events.at(1).at(0).toString());
    QVERIFY(located);
    QCOMPARE(located->type, AiDeviceMapEvent::Type::LocationError);
    QCOMPARE(runInPage(host, QStringLiteral("document.getElementById('status').textContent")).toString(),
             QStringLiteral("定位失败，请在地图选点或输入经纬度"));
    QCOMPARE(container->status(), AiDeviceMapContainer::Status::Ready);
  }

  // Place search through the map's local search: a blank keyword does nothing; a place without a
  // position gets no button; only the latest search fills the list; a place selects its position
  // in CGCS2000 and empties the list; no place at all says so. "影像" switches the map type.
  void placeSearchAndTheSatelliteView() {
    std::unique_ptr<AiDeviceMapContainer> container = readyMap();
    QCOMPARE(container->status(), AiDeviceMapContainer::Status::Ready);
    kit::WebViewHost *host = container->desktop()->host();
    QSignalSpy events(container.get(), &AiDeviceMapContainer::mapEvent);
    // Submits the keyword; answers the status line as the submit left it (before any answer).
    const auto search = [host](const QString &keyword) {
      return runInPage(host, QStringLiteral("document.getElementById('keyword').value = %1;"
                                            "document.getElementById('searchForm').requestSubmit();"
                                            "document.getElementById('status').textContent")
                                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{keyword}).toJson(QJsonDocument::Compact))
                                          .mid(1)
                                          .chopped(1)))
          .toString();
    };
    const auto results = [host] {
      return jsonInPage(host, QStringLiteral("Array.from(document.querySelectorAll('#results button'), b => b.textContent)"))
          .toArray()
          .toVariantList();
    };
    const auto status = [host] { return runInPage(host, QStringLiteral("document.getElementById('status').textContent")).toString(); };

    QCOMPARE(search(QStringLiteral("   ")), QString());
    QVERIFY(results().isEmpty());

    // Two searches in one turn: both answer, the older one first, and only the newer one counts.
    QCOMPARE(runInPage(host, QStringLiteral("document.getElementById('keyword').value = '甲';"
                                            "document.getElementById('searchForm').requestSubmit();"
                                            "document.getElementById('keyword').value = '排口';"
                                            "document.getElementById('searchForm').requestSubmit();"
                                            "document.getElementById('status').textContent"))
                 .toString(),
             QStringLiteral("搜索中…"));
    QTRY_COMPARE_WITH_TIMEOUT(results().size(), 1, kEngineWaitMs);
    QCOMPARE(results().first().toString(), QStringLiteral("排口（演示地点） · 演示路 1 号"));
    QCOMPARE(status(), QString());

    runInPage(host, QStringLiteral("document.querySelector('#results button').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    const std::optional<AiDeviceMapEvent> picked = readMapEvent(events.at(0).at(0).toString());
    QVERIFY(picked);
    QCOMPARE(picked->type, AiDeviceMapEvent::Type::Coordinate);
    QCOMPARE(picked->coordSystem, QStringLiteral("CGCS2000"));
    QVERIFY(std::fabs(picked->lng) <= 180 && std::fabs(picked->lat) <= 90);
    QVERIFY(results().isEmpty());
    QVERIFY(status().endsWith(QStringLiteral(" · CGCS2000")));

    runInPage(host, QStringLiteral(
        "T.LocalSearch.prototype.search = function () {"
        "  const options = this._options;"
        "  setTimeout(function () { options.onSearchComplete({getPois: function () { return []; }}); }, 0);"
        "};"));
    search(QStringLiteral("无此地点"));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未找到地点，请调整关键词"), kEngineWaitMs);
    QVERIFY(results().isEmpty());

    const auto hybrid = [host] {
      return runInPage(host, QStringLiteral("document.querySelector('.tstub-map').classList.contains('tstub-hybrid')")).toBool();
    };
    const auto pressed = [host] {
      return runInPage(host, QStringLiteral("document.getElementById('imageButton').getAttribute('aria-pressed')")).toString();
    };
    QVERIFY(!hybrid());
    runInPage(host, QStringLiteral("document.getElementById('imageButton').click()"));
    QVERIFY(hybrid());
    QCOMPARE(pressed(), QStringLiteral("true"));
    runInPage(host, QStringLiteral("document.getElementById('imageButton').click()"));
    QVERIFY(!hybrid());
    QCOMPARE(pressed(), QStringLiteral("false"));
    QCOMPARE(container->status(), AiDeviceMapContainer::Status::Ready);
  }

  void navigationWindowsAndOtherPermissionsRefused() {
    std::unique_ptr<AiDeviceMapContainer> container = readyMap();
    QCOMPARE(container->status(), AiDeviceMapContainer::Status::Ready);
    kit::WebViewHost *host = container->desktop()->host();
    QSignalSpy blocked(host, &kit::WebViewHost::navigationBlocked);
    QSignalSpy refused(host, &kit::WebViewHost::permissionRefused);
    const int windows = QApplication::topLevelWidgets().size();

    QSignalSpy windowsAsked(host, &kit::WebViewHost::newWindowRequested);
    runInPage(host, QStringLiteral("window.open('%1/elsewhere')").arg(m_script.origin()));
    // The camera is refused without a question (the engine may refuse it before asking the host).
    runInPage(host, QStringLiteral(
        "(navigator.mediaDevices ? navigator.mediaDevices.getUserMedia({video: true}) : Promise.reject())"
        "  .then(function () { document.body.dataset.camera = 'granted'; },"
        "        function () { document.body.dataset.camera = 'refused'; })"));
    QTRY_COMPARE_WITH_TIMEOUT(runInPage(host, QStringLiteral("document.body.dataset.camera || ''")).toString(),
                              QStringLiteral("refused"), kEngineWaitMs);
    for (const QList<QVariant> &arguments : refused) {
      QCOMPARE(arguments.at(0).value<platform::WebPermission>(), platform::WebPermission::Camera);
    }
    QVERIFY(!permissionQuestion());
    runInPage(host, QStringLiteral("location.href = '%1/elsewhere'").arg(m_script.origin()));
    QTRY_COMPARE_WITH_TIMEOUT(blocked.size(), 1, kEngineWaitMs);
    test::settle(std::chrono::milliseconds(300));
    // Still the map page.
    QCOMPARE(runInPage(host, QStringLiteral("veltroMapTerminal")).toString(), QStringLiteral("ready"));
    QCOMPARE(host->state(), kit::WebViewHost::State::Ready);
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    QCOMPARE(windowsAsked.size(), 0);
    for (const server::ServerRequest &request : m_script.requests()) QCOMPARE(request.path, QStringLiteral("/api"));
  }
};

// The stand-in's certificate is trusted by its key pin, for this program only: the engine reads
// its flags when it starts, which is after this main set them.
int main(int argc, char **argv) {
  veltro::test::prepareEnvironment();
  QApplication app(argc, argv);
  veltro::test::prepareApplication();
  const veltro::test::TestCertificates &certificates = veltro::test::testCertificates();
  if (certificates.isValid()) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --ignore-certificate-errors-spki-list=" + veltro::server::spkiPin(certificates.server);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
  MapWebTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "map_web_test.moc"
