// The scene map list and the live scene page offscreen against the fake service, on the injected
// clock: the list's refreshes (the newest answer wins, a failure empties it), the list kept on the
// way back from a scene, the identity switch; the page's first load with its background fetched
// once, the 10 s refresh only while shown, a 500 keeping the data under the stale notice, a 404
// denying for good, the point cards' texts and the "区域与连接" lines.

#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "screens/devices/smart_scene_maps_screen.h"
#include "services/devices/smart_device_service.h"
#include "test_main.h"
#include "widgets/kit/navigator.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QProgressBar>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kPath = apiPath("smart_scenes2d.php");

ServerReply ok(const ordered_json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }
ServerReply refused(int status, const char *key) {
  return FakeReply::json(status, {{"status", "error"}, {"message", "服务器内部信息"}, {"error", {{"code", key}}}});
}

ordered_json sceneList(std::initializer_list<const char *> names) {
  ordered_json items = ordered_json::array();
  int i = 0;
  for (const char *name : names) {
    ordered_json item{{"scene_id", "s" + std::to_string(++i)}, {"layout", ordered_json::object()}};
    if (*name) item["name"] = name;
    items.push_back(item);
  }
  return {{"items", items}};
}

ordered_json plantRuntime(bool background, double flow = 12.5) {
  ordered_json layout{
      {"version", 2},
      {"width", 1200},
      {"height", 800},
      {"location", {{"lng", 120.5}, {"lat", 30.25}, {"coord_system", "WGS84"}}},
      {"areas",
       {{{"id", "a2"}, {"name", "泵房"}, {"type", "production"}, {"parent_id", "a1"}, {"x", 10}, {"y", 10}, {"width", 300}, {"height", 200}},
        {{"id", "a1"}, {"name", "厂区"}, {"type", "treatment"}, {"x", 0}, {"y", 0}, {"width", 1200}, {"height", 800},
         {"location", {{"lng", 121}, {"lat", 31}, {"coord_system", "BD09"}}}},
        {{"id", "a3"}, {"name", "库房"}, {"parent_id", "gone"}}}},
      {"points",
       {{{"id", "p1"}, {"label", " 排水泵 "}, {"widget", "relay"}, {"device_id", "d1"}, {"node_id", "relay1"}, {"area_id", "a2"}},
        {{"id", "p2"}, {"widget", "sensor"}, {"device_id", "d1"}, {"node_id", "s1"}},
        {{"id", "p3"}, {"widget", "sensor"}, {"device_id", "d1"}, {"node_id", "s9"}},
        {{"id", "p4"}, {"widget", "sensor"}, {"device_id", "d1"}, {"node_id", "s2"}}}},
      {"connections",
       {{{"source", "p1"}, {"target", "a1"}, {"directed", true}, {"label", "出水"}},
        {{"source", "p2"}, {"target", "p1"}},
        {{"source", "p2"}, {"target", "nowhere"}}}}};
  if (background) layout["background"] = {{"present", true}};
  return {{"scene", {{"scene_id", "s1"}, {"name", "污水处理站"}, {"layout", layout}}},
          {"nodes",
           {{{"device_id", "d1"}, {"node_id", "relay1"}, {"name", "继电器 1"}, {"value", true}, {"telemetry_stale", false}},
            {{"device_id", "d1"}, {"node_id", "s1"}, {"name", "出口流量"}, {"value", flow}, {"unit", "mA"}},
            {{"device_id", "d1"}, {"node_id", "s2"}, {"name", "池温"}, {"value", 21}, {"unit", "°C"}, {"telemetry_stale", true}},
            "not a row"}}};
}

}  // namespace

class SmartSceneMapsTest : public QObject, public EndpointTest<SmartDeviceService> {
  Q_OBJECT

 private:
  async::FakeClock m_clock{QDateTime::currentDateTimeUtc()};
  std::unique_ptr<SmartDeviceService> m_service;
  std::unique_ptr<kit::Navigator> m_window;
  bool m_current = true;
  std::shared_ptr<QHash<QString, QList<ServerReply>>> m_routes;

  void route(const QString &action, QList<ServerReply> replies) { m_routes->insert(action, std::move(replies)); }
  int sent(const QString &action) {
    int count = 0;
    for (const ServerRequest &request : service().requests("GET", kPath)) {
      if (request.queryValue(QStringLiteral("action")) == action) ++count;
    }
    return count;
  }
  SmartSceneMapsScreen *openList(QSize size = {1280, 720}) {
    auto *page = new SmartSceneMapsScreen(*m_service, [this] { return m_current; });
    m_window->resize(size);
    m_window->push(page);
    QTest::qWait(0);
    return page;
  }
  SmartSceneMapRuntime *openRuntime(QSize size = {1280, 720}) {
    auto *page = new SmartSceneMapRuntime(QStringLiteral("s1"), *m_service, [this] { return m_current; });
    m_window->resize(size);
    m_window->push(page);
    QTest::qWait(0);
    return page;
  }
  static QString textOf(QWidget *root, const QString &name) {
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_current = true;
    m_routes = std::make_shared<QHash<QString, QList<ServerReply>>>();
    auto routes = m_routes;
    service().on("*", kPath, [routes](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      auto it = routes->find(action);
      if (it == routes->end() || it->isEmpty()) return FakeReply::json(500, {{"status", "error"}});
      return it->size() > 1 ? it->takeFirst() : it->first();
    });
    m_service = std::make_unique<SmartDeviceService>(kContext, kTestToken, m_clock);
    m_window = std::make_unique<kit::Navigator>();
    m_window->setRoot(true);
    m_window->resize(1280, 720);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void cleanup() {
    m_window.reset();
    m_service.reset();
    stopService();
  }

  void theListAndItsRefreshes() {
    // The first refresh answers last: only the second one's answer is applied.
    route("list", {ok(sceneList({"泵房平面图", ""})), ok(sceneList({"旧答复"})).withDelay(400ms), ok(sceneList({"新答复", "第二张"})),
                   refused(500, "boom")});
    SmartSceneMapsScreen *page = openList();
    QAbstractItemModelTester tester(page->cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(page->cards()->rowCount(), 2);
    QCOMPARE(page->cards()->entry(0).title, QStringLiteral("泵房平面图"));
    // A scene listed without a name.
    QCOMPARE(page->cards()->entry(1).title, QStringLiteral("场景图"));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("scene_maps_1280x720.png"));
    auto *refresh = page->findChild<QAbstractButton *>(QStringLiteral("scene-maps-refresh"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(sent("list"), 3);
    QTRY_COMPARE(page->cards()->entry(0).title, QStringLiteral("新答复"));
    // Long enough for the delayed first answer to arrive, and be dropped.
    QTest::qWait(600);
    QCOMPARE(page->cards()->rowCount(), 2);
    QCOMPARE(page->cards()->entry(0).title, QStringLiteral("新答复"));
    QVERIFY(!page->findChild<QProgressBar *>(QStringLiteral("scene-maps-loading"))->isVisible());
    // A failed refresh empties the list and names the failure (never the server's message).
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(page->cards()->rowCount(), 0);
    QCOMPARE(textOf(page, QStringLiteral("scene-maps-error")), QStringLiteral("场景图暂时无法读取，请使用已授权的企业身份重试"));
    QCOMPARE(textOf(page, QStringLiteral("scene-maps-empty")), QString());
  }

  void anEmptyListAndASwitchedIdentity() {
    route("list", {ok(sceneList({})), ok(sceneList({"不应出现"})).withDelay(200ms)});
    SmartSceneMapsScreen *page = openList(QSize(800, 600));
    QTRY_COMPARE(textOf(page, QStringLiteral("scene-maps-empty")), QStringLiteral("当前企业暂无已发布场景图"));
    VERIFY_LAYOUT(m_window.get());
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("scene-maps-refresh")), Qt::LeftButton);
    QTRY_COMPARE(sent("list"), 2);
    m_current = false;
    QTest::qWait(400);
    QCOMPARE(page->cards()->rowCount(), 0);
  }

  void returningFromASceneKeepsTheList() {
    route("list", {ok(sceneList({"泵房平面图", "污水处理站"}))});
    route("runtime", {ok(plantRuntime(false))});
    SmartSceneMapsScreen *page = openList();
    QTRY_COMPARE(page->cards()->rowCount(), 2);
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("scene-map-s2"));
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(page->runtime());
    QCOMPARE(page->runtime()->state().sceneId(), QStringLiteral("s2"));
    QTRY_VERIFY(!page->runtime()->state().loading());
    QTest::mouseClick(page->runtime()->findChild<QAbstractButton *>(QStringLiteral("scene-map-back")), Qt::LeftButton);
    QVERIFY(!page->runtime());
    QCOMPARE(page->cards()->rowCount(), 2);
    QCOMPARE(page->cards()->entry(1).title, QStringLiteral("污水处理站"));
    // No new load on the way back.
    QCOMPARE(sent("list"), 1);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("scene-maps-scroll"))->isVisible());
  }

  void theLivePage_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void theLivePage() {
    QFETCH(QSize, size);
    route("runtime", {ok(plantRuntime(true)), ok(plantRuntime(true, 13.25))});
    route("background", {FakeReply::bytes(200, QByteArray("\x89PNG-bytes", 10), "image/png")});
    SmartSceneMapRuntime *page = openRuntime(size);
    QAbstractItemModelTester tester(page->points(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    SmartSceneMapRuntimeState &s = page->state();
    QTRY_VERIFY(!s.loading());
    QCOMPARE(sent("background"), 1);
    QCOMPARE(s.background(), QByteArray("\x89PNG-bytes", 10));
    QCOMPARE(textOf(page, QStringLiteral("scene-map-title")), QStringLiteral("污水处理站"));
    QVERIFY(textOf(page, QStringLiteral("scene-map-checked")).startsWith(QStringLiteral("状态检查 ")));
    QCOMPARE(textOf(page, QStringLiteral("scene-map-location")), QStringLiteral("地理位置：120.500000, 30.250000 · WGS84"));
    // Points in layout order: the label trimmed, else the node's name, else the node id.
    QCOMPARE(page->points()->rowCount(), 4);
    const ScenePointCardEntry relay = page->points()->entry(0);
    QCOMPARE(relay.key, QStringLiteral("scene-point-list-p1"));
    QCOMPARE(relay.title, QStringLiteral("排水泵"));
    QCOMPARE(relay.value, QStringLiteral("接通"));
    QCOMPARE(relay.area, QStringLiteral("泵房"));
    QCOMPARE(page->points()->entry(1).title, QStringLiteral("出口流量"));
    QCOMPARE(page->points()->entry(1).value, QStringLiteral("12.5 mA"));
    QCOMPARE(page->points()->entry(2).title, QStringLiteral("s9"));
    QCOMPARE(page->points()->entry(2).value, QStringLiteral("点位当前不可访问"));
    QVERIFY(page->points()->entry(3).stale);
    // "区域与连接": collapsed at first; areas parent first, then the connections with both ends known.
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("scene-map-relations"))->isVisible());
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("scene-map-relations-toggle")), Qt::LeftButton);
    QCOMPARE(textOf(page, QStringLiteral("scene-map-relations")),
             QStringLiteral("厂区 · 治理设施\n121.000000, 31.000000 · BD09\n泵房 · 生产设施 · 所属 厂区\n库房 · 自定义区域 · 所属 gone\n"
                            "出水 排水泵 → 厂区\n出口流量 — 排水泵"));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("scene_map_%1x%2.png").arg(size.width()).arg(size.height()));

    // The 10 s refresh, on the injected clock; the background is not fetched again.
    QVERIFY(s.timerRunning());
    m_clock.advance(10s);
    QTRY_COMPARE(page->points()->entry(1).value, QStringLiteral("13.25 mA"));
    QCOMPARE(sent("runtime"), 2);
    QCOMPARE(sent("background"), 1);
  }

  void refreshOnlyWhileShown() {
    route("runtime", {ok(plantRuntime(false))});
    SmartSceneMapRuntime *page = openRuntime();
    SmartSceneMapRuntimeState &s = page->state();
    QTRY_VERIFY(!s.loading());
    QTRY_VERIFY(!s.busy());
    QCOMPARE(sent("runtime"), 1);
    // Another route on top stops the refresh.
    auto *cover = new QLabel(QStringLiteral("上层页面"));
    m_window->push(cover);
    QTRY_VERIFY(!s.visible());
    QVERIFY(!s.timerRunning());
    m_clock.advance(30s);
    QTest::qWait(50);
    QCOMPARE(sent("runtime"), 1);
    // Coming back refreshes at once and restarts the period.
    m_window->pop();
    QTRY_COMPARE(sent("runtime"), 2);
    QVERIFY(s.timerRunning());
    QTRY_VERIFY(!s.busy());
    // The application hidden: no refresh; resumed again: at once.
    s.setForeground(false);
    m_clock.advance(20s);
    QTest::qWait(50);
    QCOMPARE(sent("runtime"), 2);
    s.setForeground(true);
    QTRY_COMPARE(sent("runtime"), 3);
  }

  void failuresKeepOrDeny() {
    route("runtime", {ok(plantRuntime(false)), refused(500, "boom"), ok(plantRuntime(false, 14)), refused(404, "scene_not_found")});
    SmartSceneMapRuntime *page = openRuntime();
    SmartSceneMapRuntimeState &s = page->state();
    QTRY_VERIFY(!s.loading());
    QTRY_VERIFY(!s.busy());
    auto *refresh = page->findChild<QAbstractButton *>(QStringLiteral("scene-map-refresh"));
    // A 500 keeps the scene and values under the stale notice.
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(textOf(page, QStringLiteral("scene-map-notice")), QStringLiteral("暂未取得最新场景状态，保留上次数据"));
    QVERIFY(s.scene());
    QCOMPARE(page->points()->rowCount(), 4);
    QCOMPARE(page->points()->entry(1).value, QStringLiteral("12.5 mA"));
    // The next success clears the notice.
    QTRY_VERIFY(!s.busy());
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(page->points()->entry(1).value, QStringLiteral("14 mA"));
    QCOMPARE(textOf(page, QStringLiteral("scene-map-notice")), QString());
    // A 404 empties the page for good: no timer, and refreshing does nothing.
    QTRY_VERIFY(!s.busy());
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_VERIFY(s.denied());
    QCOMPARE(textOf(page, QStringLiteral("scene-map-notice")), QStringLiteral("当前身份无法查看此场景图"));
    QCOMPARE(textOf(page, QStringLiteral("scene-map-title")), QStringLiteral("场景图"));
    QVERIFY(!s.scene());
    QCOMPARE(page->points()->rowCount(), 0);
    QVERIFY(!s.timerRunning());
    const int before = sent("runtime");
    QTest::mouseClick(refresh, Qt::LeftButton);
    m_clock.advance(30s);
    QTest::qWait(50);
    QCOMPARE(sent("runtime"), before);
  }

  void aFailedBackgroundLeavesNoScene() {
    route("runtime", {ok(plantRuntime(true))});
    route("background", {refused(500, "boom")});
    SmartSceneMapRuntime *page = openRuntime();
    SmartSceneMapRuntimeState &s = page->state();
    QTRY_VERIFY(!s.loading());
    QCOMPARE(textOf(page, QStringLiteral("scene-map-notice")), QStringLiteral("暂未取得最新场景状态，保留上次数据"));
    QVERIFY(!s.scene());
    // The next refresh shows the scene, without its background and without asking again.
    QTRY_VERIFY(!s.busy());
    m_clock.advance(10s);
    QTRY_VERIFY(s.scene().has_value());
    QVERIFY(s.background().isEmpty());
    QCOMPARE(sent("background"), 1);
  }
};

VELTRO_TEST_MAIN(SmartSceneMapsTest)
#include "smart_scene_maps_test.moc"
