// The device map's hosts on the fake web runtime: the page file's folder and rights, its removal
// with the view, the sweep of files a crashed run left, the page's events, the failure text with
// "重试", and the preview in test mode or without a configured map.

#include "fake_web_runtime.h"
#include "layout_walker.h"
#include "devices/models/ai_device_map_document.h"
#include "test_main.h"
#include "devices/widgets/ai_device_map_hosts.h"
#include "devices/widgets/ai_device_map_static_preview.h"
#include "kit/web_view_host.h"

#include <QAbstractButton>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;
using monitoring::AiDeviceMapConfig;
using monitoring::AiDeviceMapPoint;

namespace {

// Drives the map's page host and its container against a fake web runtime, so page loads, page
// messages and failures are triggered by direct calls instead of a browser engine. The helpers
// supply a configured map and two points, whose generated HTML goes into the views. Tests then
// inspect the surface the runtime created last, and compare its loads with the view's state and
// the page file on disk. One temporary folder serves all tests, so files and links left in it by
// one test are seen by the next.
AiDeviceMapConfig configuredMap() {
  AiDeviceMapConfig config;
  config.configured = true;
  config.webJsKey = QStringLiteral("key-1");
  config.message.reset();
  return config;
}

QList<AiDeviceMapPoint> twoPoints() {
  QList<AiDeviceMapPoint> points(2);
  for (int i = 0; i < 2; ++i) {
    points[i].item.machineId = QStringLiteral("M%1").arg(i);
    points[i].item.name = QStringLiteral("设备%1").arg(i);
    // Both points share one position and differ only in machine id and name.
    points[i].item.lat = 31.2;
    points[i].item.lng = 121.4;
    points[i].item.coordSystem = QStringLiteral("WGS84");
  }
  return points;
}

// Owner, group and other rights (the user bits repeat the owner's).
QFile::Permissions rights(const QString &path) {
  // An owner-only file reads back as 0x6600 when its owner runs the test; the mask drops the user
  // digit, leaving 0x6000, which is ReadOwner | WriteOwner. Any group or other bit would survive
  // the mask and fail the comparison.
  return QFile::permissions(path) & QFile::Permissions::fromInt(0x7077);
}

}  // namespace

// QtTest calls init() before each test function and each data row, so the environment is set again
// every time, while m_temp keeps its contents.
class MapHostsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", m_temp.path().toUtf8());
    // A failed check returns from its test at once and can skip the cleanup on its last line;
    // clearing the variable here keeps test mode from leaking into the next test.
    qunsetenv(kMapTestModeVariable);
  }

  void pageFileIsPrivateAndGoesWithTheView() {
    // Declared before the view so that it is destroyed after it: the inner block ends the view's
    // life while the runtime still exists.
    test::FakeWebRuntime runtime;
    const QString html = buildTiandituMapHtml(configuredMap(), twoPoints());
    QString path;
    {
      TiandituMapDesktop desktop;
      desktop.setHtml(html);
      path = desktop.pageFile();
      QVERIFY(!path.isEmpty());
      QVERIFY(path.startsWith(m_temp.path() + QStringLiteral("/veltro-map/map_")));
      QCOMPARE(rights(path), QFile::ReadOwner | QFile::WriteOwner);
      QCOMPARE(rights(QFileInfo(path).path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(QString::fromUtf8(file.readAll()), html);
      test::FakeWebSurface *page = runtime.last();
      QCOMPARE(page->loads().size(), 1);
      QCOMPARE(page->loads().first().path, path);
      QCOMPARE(page->settings().allowedHosts, mapProviderHosts());
      QCOMPARE(desktop.host()->settings().feature, QStringLiteral("map_webview2"));
      QCOMPARE(desktop.host()->settings().loadTimeout, std::chrono::milliseconds(18000));

      // The same text does not load again; another one replaces the file.
      desktop.setHtml(html);
      QCOMPARE(page->loads().size(), 1);
      // One trailing space is enough to count as new text. The old path must then be gone, and
      // pageFile() has to be read again because the new page has another name.
      desktop.setHtml(html + QStringLiteral(" "));
      QCOMPARE(page->loads().size(), 2);
      QVERIFY(!QFile::exists(path));
      path = desktop.pageFile();
      QVERIFY(QFile::exists(path));
    }
    QVERIFY(!QFile::exists(path));
  }

  void staleFilesAreSwept() {
    const QString folder = mapPageFolder();
    QVERIFY(!folder.isEmpty());
    const auto write = [&folder](const QString &name, const QDateTime &time) {
      QFile file(folder + u'/' + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("key");
      // Flushed before the time is set, since a buffered write reaching the disk later would move
      // the modification time back to the present.
      QVERIFY(file.flush());
      QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    };
    // One fixed instant dates the files and is passed to the sweep, so the ages do not depend on
    // how long the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    write(QStringLiteral("map_1.html"), now.addDays(-2));
    write(QStringLiteral("map_2.html"), now.addSecs(60));
    write(QStringLiteral("notes.txt"), now.addDays(-2));
    // Only map_1.html is both old and named like a page: map_2.html is dated a minute ahead, and
    // notes.txt is two days old but does not match.
    QCOMPARE(sweepStaleMapPages(folder, now), 1);
    QVERIFY(!QFile::exists(folder + QStringLiteral("/map_1.html")));
    QVERIFY(QFile::exists(folder + QStringLiteral("/map_2.html")));
    QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
  }

#ifdef Q_OS_UNIX
  void aLinkedFolderIsRefused() {
    QTemporaryDir elsewhere;
    // Earlier tests may have left a real folder here, and a link cannot be created over an
    // existing name.
    QDir(m_temp.path() + QStringLiteral("/veltro-map")).removeRecursively();
    QVERIFY(QFile::link(elsewhere.path(), m_temp.path() + QStringLiteral("/veltro-map")));
    QVERIFY(mapPageFolder().isEmpty());
    test::FakeWebRuntime runtime;
    TiandituMapDesktop desktop;
    desktop.setHtml(QStringLiteral("<html></html>"));
    QVERIFY(desktop.pageFile().isEmpty());
    // Checks that setHtml() wrote nothing through the link into the target folder.
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    // Removes the link itself, not its target; left in place, it would make later tests in the
    // shared folder get no page file.
    QFile::remove(m_temp.path() + QStringLiteral("/veltro-map"));
  }
#endif

  void containerFollowsThePageEvents() {
    test::FakeWebRuntime runtime;
    AiDeviceMapContainer container;
    container.resize(800, 260);
    container.show();
    QSignalSpy events(&container, &AiDeviceMapContainer::mapEvent);
    const AiDeviceMapConfig config = configuredMap();
    container.setInputs(config, twoPoints(), buildTiandituMapHtml(config, twoPoints()), std::nullopt, false);
    QVERIFY(container.desktop());
    QCOMPARE(container.status(), AiDeviceMapContainer::Status::Loading);
    test::FakeWebSurface *page = runtime.last();
    page->finishLoad();
    // Sent before "ready", so a coordinate is passed on even while the status is still Loading.
    page->post(QStringLiteral("map-event"), Json{{"bridgeId", nullptr}, {"type", "coordinate"}, {"lng", 121.5}, {"lat", 31.2}, {"coord_system", "GCJ-02"}});
    QCOMPARE(events.size(), 1);
    // "ready" changes the status but is not passed on as a mapEvent: the count is still 1 at the
    // end of this block, after the error and the malformed text as well.
    page->post(QStringLiteral("map-event"), Json{{"bridgeId", nullptr}, {"type", "ready"}});
    page->reportReady();
    QCOMPARE(container.status(), AiDeviceMapContainer::Status::Ready);
    // Terminal: a later error changes nothing.
    container.handleMapMessage(QStringLiteral(R"({"type":"error"})"));
    QCOMPARE(container.status(), AiDeviceMapContainer::Status::Ready);
    container.handleMapMessage(QStringLiteral("not json"));
    QCOMPARE(events.size(), 1);

    // A new page starts loading again; a failed load shows the map's own text and "重试".
    container.setInputs(config, twoPoints().mid(1), buildTiandituMapHtml(config, twoPoints().mid(1)), std::nullopt, false);
    QCOMPARE(container.status(), AiDeviceMapContainer::Status::Loading);
    page->failNavigation();
    QCOMPARE(container.status(), AiDeviceMapContainer::Status::Failed);
    QCOMPARE(container.desktop()->host()->message(), QStringLiteral("地图暂时无法加载"));
    bool retry = false;
    // Visibility is checked along with the text, because a hidden button can still be found as a
    // child. It is meaningful only because the container was shown.
    for (auto *button : container.findChildren<QAbstractButton *>()) retry |= button->isVisible() && button->text() == u"重试";
    QVERIFY(retry);
    VERIFY_LAYOUT(&container);
  }

  // Without a web view the map says it cannot load, and offers nothing to retry.
  void noWebViewSaysTheMapCannotLoad() {
    test::FakeWebRuntime runtime;
    // Set before the view is built; the host reports Unavailable without any setHtml() call.
    runtime.setAvailable(false);
    TiandituMapDesktop desktop;
    desktop.resize(800, 300);
    desktop.show();
    QCOMPARE(desktop.host()->state(), kit::WebViewHost::State::Unavailable);
    QCOMPARE(desktop.host()->message(), QStringLiteral("地图暂时无法加载"));
    bool retry = false;
    for (auto *button : desktop.findChildren<QAbstractButton *>()) retry |= button->isVisible() && button->text() == u"重试";
    QVERIFY(!retry);
    VERIFY_LAYOUT(&desktop);
  }

  void previewWithoutAMapOrInTestMode_data() {
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("testMode");
    // Each row gives a single reason for the preview: here the map is not configured and test mode
    // is off, in the next row the reverse.
    QTest::newRow("not configured") << false << false;
    QTest::newRow("test mode") << true << true;
  }
  void previewWithoutAMapOrInTestMode() {
    QFETCH(bool, configured);
    QFETCH(bool, testMode);
    // Set before the container exists, so it is in force from construction through setInputs().
    if (testMode) qputenv(kMapTestModeVariable, "1");
    test::FakeWebRuntime runtime;
    AiDeviceMapContainer container;
    container.resize(800, 260);
    container.show();
    AiDeviceMapConfig config = configuredMap();
    config.configured = configured;
    // A complete page is passed in both rows, so the preview cannot be explained by missing HTML.
    container.setInputs(config, twoPoints(), buildTiandituMapHtml(config, twoPoints()), QStringLiteral("请先登录以查看地图"), false);
    QVERIFY(!container.desktop());
    QVERIFY(runtime.surfaces().isEmpty());
    QVERIFY(container.preview()->isVisible());
    // The chip counts points, not positions: two devices at the same place still give 2.
    QVERIFY(container.preview()->chipTexts().contains(QStringLiteral("点位：2")));
    qunsetenv(kMapTestModeVariable);
  }

 private:
  // Lives as long as the test object, whose destruction removes the folder and what is left in it.
  QTemporaryDir m_temp;
};

VELTRO_TEST_MAIN(MapHostsTest)
#include "map_hosts_test.moc"
