// The scene map list and the live scene page offscreen against the fake service, on the injected
// clock: the list's refreshes (the newest answer wins, a failure empties it), the list kept on the
// way back from a scene, the identity switch; the page's first load with its background fetched
// once, the 10 s refresh only while shown, a 500 keeping the data under the stale notice, a 404
// denying for good, the point cards' texts and the "区域与连接" lines; the 2D canvas (height, fit,
// painted colours, areas without a size left off, hit targets at any zoom, wheel and keyboard), the
// selection panel and the point commands (a relay asked first, receipts, refusals and unclear ends).

#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "models/devices/smart_scene_geometry.h"
#include "screens/devices/smart_scene_canvas.h"
#include "screens/devices/smart_scene_maps_screen.h"
#include "screens/devices/smart_scene_point_panel.h"
#include "services/devices/smart_device_service.h"
#include "test_main.h"
#include "widgets/kit/dialog.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/theme.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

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

// A drawn scene: a light and a dark area, one without a size, points with places (one at the
// right edge, one sharing its id with an area), connections (one ending on the sizeless area).
ordered_json canvasRuntime(ordered_json relayValue = true, bool relayStale = false) {
  ordered_json layout{
      {"version", 2},
      {"width", 1200},
      {"height", 800},
      {"areas",
       {{{"id", "a1"}, {"name", "厂区"}, {"x", 0}, {"y", 0}, {"width", 1200}, {"height", 800}, {"color", "#E8F1F8"}},
        {{"id", "a2"}, {"name", "泵房"}, {"parent_id", "a1"}, {"x", 20}, {"y", 20}, {"width", 500}, {"height", 400}, {"color", "#2F5D7C"},
         {"location", {{"lng", 121}, {"lat", 31}, {"coord_system", "BD09"}}}},
        {{"id", "a3"}, {"name", "药剂库"}, {"parent_id", "a1"}, {"x", 700}, {"y", 500}},
        {{"id", "p4"}, {"name", "配电间"}, {"x", 600}, {"y", 20}, {"width", 200}, {"height", 200}, {"color", "#fff"}}}},
      {"points",
       {{{"id", "p1"}, {"label", "排水泵"}, {"widget", "relay"}, {"device_id", "d1"}, {"node_id", "relay1"}, {"area_id", "a2"},
         {"x", 60}, {"y", 300}},
        {{"id", "p2"}, {"label", "进水阀"}, {"widget", "ao"}, {"device_id", "d1"}, {"node_id", "ao1"}, {"x", 300}, {"y", 300}},
        {{"id", "p3"}, {"label", "溶解氧"}, {"widget", "sensor"}, {"device_id", "d1"}, {"node_id", "s9"}, {"x", 1150}, {"y", 700},
         {"width", 50}, {"height", 40}},
        {{"id", "p4"}, {"label", "配电柜"}, {"widget", "relay"}, {"device_id", "d2"}, {"node_id", "relay1"}, {"x", 620}, {"y", 60}}}},
      {"connections",
       {{{"source", "p1"}, {"target", "a1"}, {"directed", true}, {"label", "出水"}},
        {{"source", "p2"}, {"target", "a3"}, {"label", "加药"}},
        {{"source", "p1"}, {"target", "p2"}, {"label", "  "}}}}};
  ordered_json relay{{"device_id", "d1"}, {"node_id", "relay1"}, {"name", "继电器 1"}, {"value", relayValue}, {"can_control", true},
                     {"quality", "ok"}, {"observed_at", 1700000000}, {"note", "检修后复位"}};
  if (!relayStale) relay["telemetry_stale"] = false;
  return {{"scene", {{"scene_id", "s1"}, {"name", "污水处理站"}, {"layout", layout}}},
          {"nodes",
           {relay,
            {{"device_id", "d1"}, {"node_id", "ao1"}, {"name", "模拟量 1"}, {"value", 1500}, {"unit", "mV"}, {"can_control", true},
             {"telemetry_stale", false}, {"min", 0}, {"max", 5000}},
            {{"device_id", "d2"}, {"node_id", "relay1"}, {"name", "配电继电器"}, {"value", false}, {"can_control", false},
             {"telemetry_stale", false}, {"quality", "missing"}}}}};
}

ordered_json receipt(const char *id, const char *status) {
  return {{"command", {{"command_id", id}, {"status", status}, {"command_type", "relay.command.v1"}}}};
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
  QList<ServerRequest> posted(const QString &action) {
    QList<ServerRequest> found;
    for (const ServerRequest &request : service().requests("POST", kPath)) {
      if (request.queryValue(QStringLiteral("action")) == action) found.append(request);
    }
    return found;
  }
  template <typename T = QWidget>
  static T *shown(const QWidget *root, const QString &name) {
    T *found = nullptr;
    for (T *candidate : root->findChildren<T *>(name)) {
      if (candidate->isVisible()) found = candidate;
    }
    return found;
  }
  // The page of the drawn scene, loaded and idle.
  SmartSceneMapRuntime *openCanvas(QSize size = {1280, 720}) {
    SmartSceneMapRuntime *page = openRuntime(size);
    if (!QTest::qWaitFor([page] { return !page->state().loading() && !page->state().busy(); }, 5000)) return nullptr;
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
    // The opened section grows the column; on a loaded machine its layout pass may come a few
    // turns later, so the check waits for it.
    (void)QTest::qWaitFor([&] { return test::layoutFaults(m_window.get()).isEmpty(); }, 3000);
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


  void theCanvas_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void theCanvas() {
    QFETCH(QSize, size);
    route("runtime", {ok(canvasRuntime())});
    SmartSceneMapRuntime *page = openCanvas(size);
    QVERIFY(page);
    SmartSceneCanvas *canvas = shown<SmartSceneCanvas>(page, QStringLiteral("scene-canvas-viewer"));
    QVERIFY(canvas);
    // Height and fit from the region's width; the scene's corner at the viewport's corner.
    const double width = canvas->width();
    QCOMPARE(canvas->height(), int(std::ceil(sceneCanvasHeight(width, 1200, 800))));
    QVERIFY(qFuzzyCompare(canvas->zoom(), sceneFitScale(width, 1200, 800)));
    QCOMPARE(canvas->view().dx(), 0.0);
    // The sizeless area is left off, and so is the connection ending on it; a blank label draws no box.
    QStringList areas = canvas->drawnAreas();
    QVERIFY(!areas.isEmpty());
    QCOMPARE(areas.first(), QStringLiteral("a1"));
    areas.sort();
    QCOMPARE(areas, (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("p4")}));
    QCOMPARE(canvas->drawnConnections(), 2);
    // Colours as painted: the dark area's fill, the fallback for "#fff".
    QImage picture = canvas->grab().toImage();
    const auto pixelAt = [&](QPointF scenePoint) {
      return QColor(picture.pixel((canvas->view().map(scenePoint) * canvas->devicePixelRatioF()).toPoint())).rgb();
    };
    QCOMPARE(pixelAt({400, 100}), QColor(0xFF2F5D7C).rgb());
    QCOMPARE(pixelAt({1000, 600}), QColor(0xFFE8F1F8).rgb());
    QCOMPARE(pixelAt({700, 200}), kit::Theme::current().colors().surfaceContainerHighest.rgb());
    // Hit targets: each point's own rectangle while that is 48 px or more, kept inside the scene.
    auto *relay = shown<QAbstractButton>(page, QStringLiteral("scene-point-p1"));
    auto *edge = shown<QAbstractButton>(page, QStringLiteral("scene-point-p3"));
    QVERIFY(relay && edge);
    QCOMPARE(relay->accessibleName(), QStringLiteral("排水泵，接通"));
    QCOMPARE(relay->geometry(), canvas->view().mapRect(QRectF(60, 300, 180, 100)).toAlignedRect());
    QVERIFY(edge->width() >= 48 && edge->height() >= 48);
    QVERIFY(edge->geometry().right() <= std::ceil(canvas->view().map(QPointF(1200, 800)).x()));
    // Zoomed out to 0.25 of a scene unit: every target at least 48 screen px, still inside.
    canvas->zoomBy(0.25 / canvas->zoom(), {0, 0});
    QVERIFY(qFuzzyCompare(canvas->zoom(), 0.25));
    QVERIFY(relay->width() >= 47 && relay->height() >= 47);
    QCOMPARE(relay->geometry(), canvas->view().mapRect(sceneHitBounds({60, 300, 180, 100}, 0.25, 1200, 800)).toAlignedRect());
    QVERIFY(edge->geometry().right() <= std::ceil(canvas->view().map(QPointF(1200, 800)).x()));
    // The wheel zooms within 0.05..4 and the page does not scroll meanwhile.
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"));
    const int scrolled = scroll->verticalScrollBar()->value();
    for (int i = 0; i < 60; ++i) {
      QWheelEvent wheel(QPointF(10, 10), canvas->mapToGlobal(QPointF(10, 10)), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(canvas, &wheel);
    }
    QCOMPARE(canvas->zoom(), SmartSceneCanvas::kMaxZoom);
    QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
    canvas->zoomBy(0.0001, {0, 0});
    QCOMPARE(canvas->zoom(), SmartSceneCanvas::kMinZoom);
    // "适应画布" brings the fit back; so does a new width.
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-canvas-fit")), Qt::LeftButton);
    QVERIFY(qFuzzyCompare(canvas->zoom(), sceneFitScale(canvas->width(), 1200, 800)));
    canvas->zoomBy(2, {0, 0});
    m_window->resize(size.width() - 100, size.height());
    QTRY_VERIFY(qFuzzyCompare(canvas->zoom(), sceneFitScale(canvas->width(), 1200, 800)));
    m_window->resize(size);
    QTRY_VERIFY(qFuzzyCompare(canvas->zoom(), sceneFitScale(canvas->width(), 1200, 800)));
    // A tap on a point opens its panel, beside the canvas from 900 px, else along the bottom.
    QTest::mouseClick(relay, Qt::LeftButton);
    auto *panel = shown<QWidget>(page, QStringLiteral("scene-point-panel"));
    QVERIFY(panel);
    if (size.width() >= 900) {
      QCOMPARE(panel->geometry(), QRect(page->width() - 376, 120, 360, 260));
    } else {
      QCOMPARE(panel->width(), page->width());
      QCOMPARE(panel->geometry().bottom(), page->height() - 1);
    }
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("scene_canvas_%1x%2.png").arg(size.width()).arg(size.height()));
  }

  void keyboardOnTheCanvas() {
    route("runtime", {ok(canvasRuntime())});
    SmartSceneMapRuntime *page = openCanvas();
    QVERIFY(page);
    SmartSceneCanvas *canvas = page->canvas();
    canvas->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(canvas->hasFocus());
    QCOMPARE(canvas->currentPoint(), 0);
    // Tab and the arrows walk the points; Tab leaves after the last one.
    QTest::keyClick(canvas, Qt::Key_Tab);
    QCOMPARE(canvas->currentPoint(), 1);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down);
    QCOMPARE(canvas->currentPoint(), 3);
    QTest::keyClick(canvas, Qt::Key_Right);
    QCOMPARE(canvas->currentPoint(), 3);
    QTest::keyClick(canvas, Qt::Key_Tab);
    QVERIFY(!canvas->hasFocus());
    canvas->setFocus(Qt::TabFocusReason);
    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Up);
    QCOMPARE(canvas->currentPoint(), 1);
    // Enter opens the point's panel with the keyboard on its first command; Escape closes it and
    // gives the canvas the keyboard back.
    QTest::keyClick(canvas, Qt::Key_Return);
    QCOMPARE(page->state().selectedPointId().value_or(QString()), QStringLiteral("p2"));
    QTRY_VERIFY(page->panel()->isVisible());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("scene-point-set"));
    // A refresh (F5) turns the commands off for a moment; the keyboard stays on "设值".
    const int loads = sent("runtime");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QTRY_COMPARE(sent("runtime"), loads + 1);
    QTRY_VERIFY(!page->state().busy());
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("scene-point-set"));
    // Enter presses it: the value dialog; dismissed, nothing is sent.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    kit::Dialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shown<kit::Dialog>(m_window.get(), QStringLiteral("scene-analog-dialog"))) != nullptr);
    QTest::mouseClick(shown<QAbstractButton>(dialog, QStringLiteral("scene-analog-cancel")), Qt::LeftButton);
    QTRY_VERIFY(!shown<kit::Dialog>(m_window.get(), QStringLiteral("scene-analog-dialog")));
    QCOMPARE(posted("command").size(), 0);
    page->panel()->focusFirst();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!page->panel()->isVisible());
    QVERIFY(!page->state().selectedPointId());
    QTRY_VERIFY(canvas->hasFocus());
    // A point card selects as well.
    QTest::mouseClick(shown<QWidget>(page, QStringLiteral("scene-point-list-p3")), Qt::LeftButton);
    QCOMPARE(page->state().selectedPointId().value_or(QString()), QStringLiteral("p3"));
  }

  void thePointPanel() {
    route("runtime", {ok(canvasRuntime()), ok(canvasRuntime(false, true))});
    SmartSceneMapRuntime *page = openCanvas({800, 600});
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    QWidget *panel = page->panel();
    const auto text = [panel](const char *name) {
      auto *label = shown<QLabel>(panel, QString::fromLatin1(name));
      return label ? label->text() : QString();
    };
    const auto button = [panel](const char *name) { return shown<QAbstractButton>(panel, QString::fromLatin1(name)); };
    // A switched-on relay: its place, value, freshness and both buttons.
    s.selectObject(QStringLiteral("p1"));
    QCOMPARE(text("scene-point-panel-title"), QStringLiteral("点位状态"));
    QCOMPARE(text("scene-point-area"), QStringLiteral("所属区域：泵房"));
    QCOMPARE(text("scene-point-location"), QStringLiteral("区域位置：121.000000, 31.000000 · BD09"));
    QCOMPARE(text("scene-point-connections"), QStringLiteral("出水 排水泵 → 厂区\n排水泵 — 进水阀"));
    QCOMPARE(text("scene-point-title"), QStringLiteral("排水泵"));
    QCOMPARE(text("scene-point-value"), QStringLiteral("接通"));
    QCOMPARE(text("scene-point-freshness"), QStringLiteral("数据有效"));
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("scene-point-kind"))->property("on").toBool());
    QVERIFY(button("scene-point-on") && button("scene-point-on")->isEnabled());
    QVERIFY(button("scene-point-off") && button("scene-point-off")->isEnabled());
    QVERIFY(!button("scene-point-set"));
    QVERIFY(!button("scene-point-receipt-check"));
    // "详情": the observed time and the note.
    QVERIFY(!shown<QLabel>(panel, QStringLiteral("scene-point-details")));
    QTest::mouseClick(button("scene-point-details-toggle"), Qt::LeftButton);
    QVERIFY(text("scene-point-details").startsWith(QStringLiteral("采集 ")));
    QVERIFY(text("scene-point-details").endsWith(QStringLiteral("\n检修后复位")));
    VERIFY_LAYOUT(m_window.get());
    // An id shared by a point and an area: both blocks, the point's title; a node that may not be
    // controlled offers disabled buttons.
    s.selectObject(QStringLiteral("p4"));
    QCOMPARE(s.selectedAreaId().value_or(QString()), QStringLiteral("p4"));
    QCOMPARE(text("scene-point-panel-title"), QStringLiteral("点位状态"));
    QCOMPARE(text("scene-area-name"), QStringLiteral("配电间"));
    QCOMPARE(text("scene-point-value"), QStringLiteral("断开"));
    QCOMPARE(text("scene-point-freshness"), QStringLiteral("缺测"));
    QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("scene-point-kind"))->property("on").toBool());
    QVERIFY(!button("scene-point-on")->isEnabled());
    // A point without a node: no controls.
    s.selectObject(QStringLiteral("p3"));
    QCOMPARE(text("scene-point-value"), QStringLiteral("点位当前不可访问"));
    QCOMPARE(text("scene-point-freshness"), QStringLiteral("时效未确认"));
    QVERIFY(!button("scene-point-on") && !button("scene-point-set"));
    // An area alone; an unknown id changes nothing.
    s.selectObject(QStringLiteral("a2"));
    QCOMPARE(text("scene-point-panel-title"), QStringLiteral("区域详情"));
    QCOMPARE(text("scene-area-parent"), QStringLiteral("所属区域：厂区"));
    QVERIFY(!shown<QWidget>(panel, QStringLiteral("scene-point-status")));
    s.selectObject(QStringLiteral("nothing"));
    QCOMPARE(s.selectedAreaId().value_or(QString()), QStringLiteral("a2"));
    // A relay whose staleness is unknown (absent) offers no enabled controls.
    s.selectObject(QStringLiteral("p1"));
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("scene-map-refresh")), Qt::LeftButton);
    QTRY_COMPARE(text("scene-point-value"), QStringLiteral("断开"));
    QTRY_VERIFY(!s.busy());
    QVERIFY(!button("scene-point-on")->isEnabled());
    QCOMPARE(text("scene-point-freshness"), QStringLiteral("数据有效"));
    // The close button clears the selection.
    QTest::mouseClick(button("scene-point-panel-close"), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(!s.selectedPointId() && !s.selectedAreaId());
  }

  void switchingARelayAsksFirst() {
    route("runtime", {ok(canvasRuntime())});
    route("command", {ok(receipt("41", "pending")), ok(receipt("42", "pending"))});
    route("receipt", {ok(receipt("42", "acked"))});
    SmartSceneMapRuntime *page = openCanvas();
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    s.selectObject(QStringLiteral("p1"));
    QWidget *panel = page->panel();
    // "取消" sends nothing.
    QTest::mouseClick(shown<QAbstractButton>(panel, QStringLiteral("scene-point-off")), Qt::LeftButton);
    kit::Dialog *question = nullptr;
    QTRY_VERIFY((question = shown<kit::Dialog>(m_window.get(), QStringLiteral("scene-output-confirm"))) != nullptr);
    QCOMPARE(question->message(), QStringLiteral("点位：排水泵\n输出：继电器 1\n目标状态：断开"));
    QVERIFY(!shown<QAbstractButton>(panel, QStringLiteral("scene-point-off"))->isEnabled());
    QTest::mouseClick(shown<QAbstractButton>(question, QStringLiteral("scene-output-confirm-cancel")), Qt::LeftButton);
    QTRY_VERIFY(shown<QAbstractButton>(panel, QStringLiteral("scene-point-off"))->isEnabled());
    QTest::qWait(20);
    QCOMPARE(posted("command").size(), 0);
    // Confirmed twice: each press its own request id; the receipt shows and the buttons stay off
    // until the refresh after the command has ended.
    QStringList requestIds;
    for (int i = 0; i < 2; ++i) {
      QTest::mouseClick(shown<QAbstractButton>(panel, QStringLiteral("scene-point-on")), Qt::LeftButton);
      QTRY_VERIFY((question = shown<kit::Dialog>(m_window.get(), QStringLiteral("scene-output-confirm"))) != nullptr);
      QCOMPARE(question->message(), QStringLiteral("点位：排水泵\n输出：继电器 1\n目标状态：接通"));
      const int loads = sent("runtime");
      QTest::mouseClick(shown<QAbstractButton>(question, QStringLiteral("scene-output-confirm-confirm")), Qt::LeftButton);
      QTRY_COMPARE(posted("command").size(), i + 1);
      QTRY_COMPARE(sent("runtime"), loads + 1);
      QTRY_VERIFY(!s.sending(QStringLiteral("p1")));
      const ordered_json body = requestJson(posted("command").last());
      QCOMPARE(body["pointId"], ordered_json("p1"));
      QCOMPARE(body["value"], ordered_json(true));
      requestIds << QString::fromStdString(body["request_id"].get<std::string>());
      QVERIFY(QRegularExpression(QStringLiteral("^scene-\\d{16,}-(0|[1-9]\\d{0,5})$")).match(requestIds.last()).hasMatch());
    }
    QVERIFY(requestIds[0] != requestIds[1]);
    QCOMPARE(s.receipt(QStringLiteral("p1"))->commandId, QStringLiteral("42"));
    QCOMPARE(textOf(panel, QStringLiteral("scene-point-receipt")), s.receipt(QStringLiteral("p1"))->label());
    QVERIFY(shown<QAbstractButton>(panel, QStringLiteral("scene-point-on"))->isEnabled());
    // "核对回执" re-reads the receipt of that command; settled, the button goes.
    QTest::mouseClick(shown<QAbstractButton>(panel, QStringLiteral("scene-point-receipt-check")), Qt::LeftButton);
    QTRY_COMPARE(s.receipt(QStringLiteral("p1"))->status, QStringLiteral("acked"));
    const ServerRequest check = service().requests("GET", kPath).last();
    QCOMPARE(check.queryValue(QStringLiteral("commandId")), QStringLiteral("42"));
    QCOMPARE(check.queryValue(QStringLiteral("pointId")), QStringLiteral("p1"));
    QVERIFY(!shown<QAbstractButton>(panel, QStringLiteral("scene-point-receipt-check")));
    // The analog value: the dialog is the confirmation; the value goes as a whole number.
    s.selectObject(QStringLiteral("p2"));
    QTest::mouseClick(shown<QAbstractButton>(panel, QStringLiteral("scene-point-set")), Qt::LeftButton);
    kit::Dialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shown<kit::Dialog>(m_window.get(), QStringLiteral("scene-analog-dialog"))) != nullptr);
    QCOMPARE(textOf(dialog, QStringLiteral("scene-analog-range")), QStringLiteral("0～5000 mV"));
    QCOMPARE(textOf(dialog, QStringLiteral("scene-analog-note")), QStringLiteral("0 mV是设值，不代表真正关闭输出。"));
    QCOMPARE(shown<QAbstractButton>(dialog, QStringLiteral("scene-analog-help"))->accessibleName(), QStringLiteral("毫伏说明"));
    // Outside the range, not whole, empty: the dialog stays open without a message.
    for (const char *bad : {"5001", "-1", "12.5", ""}) {
      shown<QLineEdit>(dialog, QStringLiteral("scene-analog-value"))->setText(QString::fromUtf8(bad));
      QTest::mouseClick(shown<QAbstractButton>(dialog, QStringLiteral("scene-analog-confirm")), Qt::LeftButton);
      QVERIFY(dialog->isVisible());
    }
    shown<QLineEdit>(dialog, QStringLiteral("scene-analog-value"))->setText(QStringLiteral(" 500 "));
    VERIFY_LAYOUT(dialog);
    QTest::mouseClick(shown<QAbstractButton>(dialog, QStringLiteral("scene-analog-confirm")), Qt::LeftButton);
    QTRY_COMPARE(posted("command").size(), 3);
    QCOMPARE(requestJson(posted("command").last())["value"], ordered_json(500));
  }

  void commandFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("notice");
    QTest::newRow("409 refused") << 409 << false << QStringLiteral("操作未完成，请核对权限和最新设备状态");
    QTest::newRow("403 refused") << 403 << false << QStringLiteral("操作未完成，请核对权限和最新设备状态");
    QTest::newRow("500 unconfirmed") << 500 << true << QStringLiteral("未确认操作结果，请核对设备记录后再操作");
    QTest::newRow("closed unconfirmed") << 0 << true << QStringLiteral("未确认操作结果，请核对设备记录后再操作");
  }
  void commandFailures() {
    QFETCH(int, status);
    QFETCH(bool, locked);
    QFETCH(QString, notice);
    route("runtime", {ok(canvasRuntime())});
    route("command", {status ? refused(status, "point_busy") : FakeReply::closeWithoutAnswer()});
    SmartSceneMapRuntime *page = openCanvas();
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    s.selectObject(QStringLiteral("p1"));
    QWidget *panel = page->panel();
    QTest::mouseClick(shown<QAbstractButton>(panel, QStringLiteral("scene-point-on")), Qt::LeftButton);
    kit::Dialog *question = nullptr;
    QTRY_VERIFY((question = shown<kit::Dialog>(m_window.get(), QStringLiteral("scene-output-confirm"))) != nullptr);
    QTest::mouseClick(shown<QAbstractButton>(question, QStringLiteral("scene-output-confirm-confirm")), Qt::LeftButton);
    QTRY_COMPARE(s.notice().value_or(QString()), notice);
    QTRY_VERIFY(!s.sending(QStringLiteral("p1")));
    QCOMPARE(textOf(panel, QStringLiteral("scene-point-panel-notice")), notice);
    QVERIFY(!s.receipt(QStringLiteral("p1")));
    // Every point's controls are off under the notice.
    QVERIFY(!shown<QAbstractButton>(panel, QStringLiteral("scene-point-on"))->isEnabled());
    s.selectObject(QStringLiteral("p2"));
    QVERIFY(!shown<QAbstractButton>(panel, QStringLiteral("scene-point-set"))->isEnabled());
    // A successful load clears it: the other point is free again; the unclear one stays locked.
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("scene-map-refresh")), Qt::LeftButton);
    QTRY_VERIFY(!s.notice());
    QTRY_VERIFY(!s.busy());
    QVERIFY(shown<QAbstractButton>(panel, QStringLiteral("scene-point-set"))->isEnabled());
    s.selectObject(QStringLiteral("p1"));
    QCOMPARE(shown<QAbstractButton>(panel, QStringLiteral("scene-point-on"))->isEnabled(), !locked);
    QCOMPARE(s.unconfirmed(QStringLiteral("p1")), locked);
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
