// The scene map list and the live scene page offscreen against the fake service, on the injected
// clock: the list's refreshes (the newest answer wins, a failure empties it), the list kept on the
// way back from a scene, the identity switch; the page's first load with its background fetched
// once, the 10 s refresh only while shown, a 500 keeping the data under the stale notice, a 404
// denying for good, the point cards' texts and the "区域与连接" lines; the 2D canvas (height, fit,
// painted colours, areas without a size left off, hit targets at any zoom, wheel and keyboard), the
// selection panel and the point commands (a relay asked first, receipts, refusals and unclear ends);
// the linkage rules on the scene (the browser's filters and texts, a projected rule's outlines,
// arrows and summary, "清除高亮", failures and late answers) and the toolbar's display modes with a
// stand-in 3D view (reset, interior, full screen moving the same view, the fallback to 2D).

#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "layout_walker.h"
#include "devices/models/smart_scene_geometry.h"
#include "devices/models/smart_scene_texts.h"
#include "devices/screens/smart_scene_canvas.h"
#include "devices/screens/smart_scene_maps_screen.h"
#include "devices/screens/smart_scene_point_panel.h"
#include "devices/screens/smart_scene_rules_overlay.h"
#include "devices/services/smart_device_service.h"
#include "test_main.h"
#include "kit/dialog.h"
#include "kit/navigator.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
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

ordered_json relayAction(int index) { return {{"type", "relay"}, {"relay_index", index}, {"target_state", true}}; }

// Rules over the drawn scene: one from the sensor p3 to p1, p2 and a controller of no scene; the
// single-action form onto p4; one with nothing on the scene; a faulty one with a relay of no index.
ordered_json sceneRules(bool withFirst = true) {
  ordered_json rules = ordered_json::array();
  if (withFirst) {
    rules.push_back({{"rule_id", "ra"}, {"device_id", "d1"}, {"enabled", true}, {"state", "idle"},
                     {"revision", 1},
                     {"definition", {{"name", "溶解氧偏低联动"}, {"sensor_id", "s9"}, {"condition", "below"}, {"lower", 2}, {"duration_sec", 60},
                                     {"actions", {{{"device_id", "d1"}, {"action", relayAction(1)}},
                                                  {{"action", {{"type", "ao"}, {"channel", 1}, {"millivolts", 2000}}}},
                                                  {{"device_id", "d9"}, {"action", relayAction(1)}}}}}}});
  }
  rules.push_back({{"rule_id", "rb"}, {"device_id", "d2"}, {"enabled", false}, {"state", "paused"},
                   {"revision", 1},
                   {"definition", {{"name", "配电联动"}, {"sensor_id", "s1"}, {"condition", "above"}, {"upper", 5}, {"actions", ordered_json::array()},
                                   {"action", relayAction(1)}}}});
  rules.push_back({{"rule_id", "rc"}, {"device_id", "d7"}, {"enabled", false}, {"state", "draft"},
                   {"revision", 1}, {"definition", {{"name", "别处的规则"}, {"sensor_id", "x"}, {"actions", {{{"action", relayAction(1)}}}}}}});
  rules.push_back({{"rule_id", "rd"}, {"device_id", "d1"}, {"enabled", true}, {"state", "fault"},
                   {"revision", 1},
                   {"definition", {{"name", "溶解氧异常"}, {"sensor_id", "s9"}, {"actions", {{{"action", {{"type", "relay"}, {"target_state", true}}}}}}}}});
  return {{"rules", rules}};
}

// A 3D view standing in for the real one: it keeps what the page hands it.
// Counts the paint events a widget receives.
struct PaintCount : QObject {
  int count = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

class FakeView3d : public Scene3dSurface {
 public:
  FakeView3d(QWidget *parent, Scene3dCallbacks callbacks) : Scene3dSurface(parent), callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("fake-3d-view"));
  }
  void present(const Scene3dViewInputs &inputs) override {
    last = inputs;
    ++presents;
  }
  Scene3dCallbacks callbacks;
  Scene3dViewInputs last;
  int presents = 0;
};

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
  SmartSceneMapRuntime *openRuntime(QSize size = {1280, 720}, Scene3dFactory make3d = {}) {
    auto *page = new SmartSceneMapRuntime(QStringLiteral("s1"), *m_service, [this] { return m_current; }, nullptr, std::move(make3d));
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
  SmartSceneMapRuntime *openCanvas(QSize size = {1280, 720}, Scene3dFactory make3d = {}) {
    SmartSceneMapRuntime *page = openRuntime(size, std::move(make3d));
    if (!QTest::qWaitFor([page] { return !page->state().loading() && !page->state().busy(); }, 5000)) return nullptr;
    return page;
  }
  int rulesSent() {
    int count = 0;
    for (const ServerRequest &request : service().requests("GET", apiPath("smart_devices.php"))) {
      if (request.queryValue(QStringLiteral("action")) == u"rules") ++count;
    }
    return count;
  }
  static QStringList ruleRows(SmartSceneMapRuntime *page) {
    QStringList keys;
    SceneRuleRowModel *rows = page->ruleBrowser()->rows();
    for (int i = 0; i < rows->rowCount(); ++i) keys << rows->entry(i).ruleId;
    return keys;
  }
  // The selected point's target lies in the page's view, clear of the panel.
  static bool pointInSight(SmartSceneMapRuntime *page, QWidget *point) {
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"));
    const QRect target(point->mapTo(page, QPoint(0, 0)), point->size());
    const QRect view(scroll->viewport()->mapTo(page, QPoint(0, 0)), scroll->viewport()->size());
    return view.contains(target.center()) && !page->panel()->geometry().contains(target.center());
  }
  // Every shown button of the panel lies wholly in its scrolled view as it opens: nothing is cut.
  static void verifyPanelFits(SmartSceneMapRuntime *page) {
    auto *scroll = page->panel()->findChild<QScrollArea *>(QStringLiteral("scene-point-panel-scroll"));
    QVERIFY(scroll);
    const QRect view = scroll->viewport()->rect();
    for (QAbstractButton *button : scroll->viewport()->findChildren<QAbstractButton *>()) {
      if (!button->isVisible()) continue;
      const QRect r(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
      QVERIFY2(view.contains(r), qPrintable(button->objectName()));
    }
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
    const auto serve = [routes](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      auto it = routes->find(action);
      if (it == routes->end() || it->isEmpty()) return FakeReply::json(500, {{"status", "error"}});
      return it->size() > 1 ? it->takeFirst() : it->first();
    };
    service().on("*", kPath, serve);
    // The rules come from the device endpoint.
    service().on("*", apiPath("smart_devices.php"), serve);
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
    // The scene pages make their 3D view the list's way.
    int made = 0;
    page->setScene3dFactory([&made](QWidget *parent, Scene3dCallbacks callbacks) {
      ++made;
      return new FakeView3d(parent, std::move(callbacks));
    });
    QTRY_COMPARE(page->cards()->rowCount(), 2);
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("scene-map-s2"));
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(page->runtime());
    QCOMPARE(page->runtime()->state().sceneId(), QStringLiteral("s2"));
    QTRY_VERIFY(!page->runtime()->state().loading());
    QTest::mouseClick(shown<kit::SegmentedButton>(page->runtime(), QStringLiteral("scene-view-mode"))->button(QStringLiteral("3d")),
                      Qt::LeftButton);
    QCOMPARE(made, 1);
    QVERIFY(page->runtime()->state().threeD());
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
    // The keys: + zooms in, 0 fits again.
    QTest::keyClick(canvas, Qt::Key_Plus);
    QVERIFY(canvas->zoom() > sceneFitScale(canvas->width(), 1200, 800) * 1.1);
    QTest::keyClick(canvas, Qt::Key_0);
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
      QCOMPARE(panel->geometry().topLeft(), QPoint(page->width() - 376, 120));
      QCOMPARE(panel->width(), 360);
    } else {
      QCOMPARE(panel->width(), page->width());
      QCOMPARE(panel->geometry().bottom(), page->height() - 1);
    }
    // The whole panel shows, its switch buttons too, and the point stays in sight above or beside it.
    QTRY_VERIFY(pointInSight(page, relay));
    verifyPanelFits(page);
    VERIFY_LAYOUT(m_window.get());
    // A point at the drawing's right edge: beside the canvas the panel takes the left side.
    QTest::mouseClick(edge, Qt::LeftButton);
    QTRY_VERIFY(pointInSight(page, edge));
    if (size.width() >= 900) QCOMPARE(panel->x(), 16);
    grabPicture(m_window.get(), QStringLiteral("scene_canvas_%1x%2.png").arg(size.width()).arg(size.height()));
  }

  // The point panel is as high as what it shows, beside the canvas and along the bottom: no band
  // below its last line, and nothing to scroll. Points with and without switch buttons, and with
  // "详情" open.
  void thePanelFitsItsContent_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("point");
    QTest::addColumn<bool>("details");
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      const QByteArray tag = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
      QTest::newRow(tag + " relay") << size << QStringLiteral("p1") << false;
      QTest::newRow(tag + " relay details") << size << QStringLiteral("p1") << true;
      QTest::newRow(tag + " no node") << size << QStringLiteral("p3") << false;
    }
  }
  void thePanelFitsItsContent() {
    QFETCH(QSize, size);
    QFETCH(QString, point);
    QFETCH(bool, details);
    route("runtime", {ok(canvasRuntime())});
    SmartSceneMapRuntime *page = openCanvas(size);
    QVERIFY(page);
    page->state().selectObject(point);
    QWidget *panel = page->panel();
    QTRY_VERIFY(panel->isVisible());
    if (details)
      QTest::mouseClick(shown<QAbstractButton>(panel, QStringLiteral("scene-point-details-toggle")), Qt::LeftButton);
    QTest::qWait(50);
    auto *scroll = panel->findChild<QScrollArea *>(QStringLiteral("scene-point-panel-scroll"));
    // The lowest shown line or button of the body, in the panel.
    int lowest = 0;
    for (QWidget *child : scroll->widget()->findChildren<QWidget *>()) {
      if (!child->isVisible() || !(qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child))) continue;
      lowest = std::max(lowest, child->mapTo(panel, QPoint(0, child->height())).y());
    }
    const int bottomMargin = panel->layout()->contentsMargins().bottom();
    const int band = panel->height() - bottomMargin - lowest;
    QVERIFY2(band >= 0 && band <= 8, qPrintable(QStringLiteral("%1 px below the last line").arg(band)));
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    verifyPanelFits(page);
    grabPicture(m_window.get(), QStringLiteral("scene_panel_%1x%2_%3%4.png")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(point, details ? QStringLiteral("_details") : QString()));
  }

  // The canvas draws from cached pictures; every change that must show draws the right one again,
  // and the result matches a canvas drawn from nothing in the same state.
  void theCanvasCacheFollowsChanges() {
    route("runtime", {ok(canvasRuntime()), ok(canvasRuntime(false))});
    SmartSceneMapRuntime *page = openCanvas({1280, 720});
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    SmartSceneCanvas *canvas = shown<SmartSceneCanvas>(page, QStringLiteral("scene-canvas-viewer"));
    QVERIFY(canvas);
    canvas->clearFocus();
    // The page is taller than the window: its scroll bar takes its width first.
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"));
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QCoreApplication::processEvents();
    // The canvas alone, without its targets and rule layer.
    const auto picture = [](SmartSceneCanvas *c) {
      QImage image(c->size() * c->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c->devicePixelRatioF());
      image.fill(Qt::black);
      c->render(&image, {}, {}, QWidget::DrawWindowBackground);
      return image;
    };
    const auto fromNothing = [&](const std::function<void(SmartSceneCanvas &)> &same) {
      SmartSceneCanvas fresh(s);
      fresh.setAttribute(Qt::WA_DontShowOnScreen);
      fresh.resize(canvas->width(), canvas->height());
      fresh.show();
      if (same) same(fresh);
      [&] { QCOMPARE(fresh.view(), canvas->view()); }();
      return picture(&fresh);
    };
    const auto builds = [canvas] { return std::pair(canvas->sceneLayerBuilds(), canvas->valueLayerBuilds()); };
    const QImage first = picture(canvas);
    QCOMPARE(first, fromNothing({}));
    // A paint with nothing new draws neither picture again.
    const auto before = builds();
    QCOMPARE(picture(canvas), first);
    QCOMPARE(builds(), before);

    // A selection: only the border painted over the pictures.
    s.selectObject(QStringLiteral("p2"));
    const QImage selected = picture(canvas);
    QCOMPARE(builds(), before);
    QVERIFY(selected != first);
    QCOMPARE(canvas->tileBorder(QStringLiteral("p2")).first, kit::Theme::current().colors().primary);
    QCOMPARE(selected, fromNothing({}));
    s.clearSelection();
    QCOMPARE(picture(canvas), first);

    // A live change (the relay off): the values' picture only.
    QTest::keyClick(page, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(sent("runtime") >= 2 && !s.loading(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(smartScenePointDisplay(s.node(s.scenePoints().at(0))) != QStringLiteral("接通"), 10000);
    const QImage live = picture(canvas);
    QCOMPARE(builds().first, before.first);
    QCOMPARE(builds().second, before.second + 1);
    QVERIFY(live != first);
    QCOMPARE(live, fromNothing({}));

    // A zoom and a pan: both pictures.
    const QPointF anchor(canvas->width() / 3.0, canvas->height() / 2.0);
    canvas->zoomBy(1.5, anchor);
    const QImage zoomed = picture(canvas);
    QCOMPARE(builds(), std::pair(before.first + 1, before.second + 2));
    QVERIFY(zoomed != live);
    QCOMPARE(zoomed, fromNothing([&](SmartSceneCanvas &c) { c.zoomBy(1.5, anchor); }));
    canvas->panBy({-40, -30});
    QCOMPARE(picture(canvas), fromNothing([&](SmartSceneCanvas &c) {
               c.zoomBy(1.5, anchor);
               c.panBy({-40, -30});
             }));

    // A new width refits and draws both again at the new size.
    const int wide = canvas->width();
    m_window->resize(1000, 720);
    QTRY_VERIFY(canvas->width() < wide);
    QTRY_VERIFY(qFuzzyCompare(canvas->zoom(), sceneFitScale(canvas->width(), 1200, 800)));
    const QImage resized = picture(canvas);
    QCOMPARE(resized.size(), canvas->size() * canvas->devicePixelRatioF());
    QCOMPARE(resized, fromNothing({}));
  }

  // The canvas paints the tint of a pressed target itself; its paint hands the targets none.
  void theCanvasTintsItsTargets() {
    route("runtime", {ok(canvasRuntime())});
    SmartSceneMapRuntime *page = openCanvas();
    QVERIFY(page);
    SmartSceneCanvas *canvas = page->canvas();
    auto *target = shown<QAbstractButton>(page, QStringLiteral("scene-point-p2"));
    QVERIFY(target);
    PaintCount paints;
    target->installEventFilter(&paints);
    canvas->repaint();
    QCOMPARE(paints.count, 0);
    const QPoint inside = target->geometry().topLeft() + QPoint(6, target->height() / 2);
    const QRgb plain = canvas->grab().toImage().pixel(inside);
    QTest::mousePress(target, Qt::LeftButton);
    QVERIFY(target->isDown());
    QVERIFY(canvas->grab().toImage().pixel(inside) != plain);
    QTest::mouseRelease(target, Qt::LeftButton);
    QCOMPARE(page->state().selectedPointId().value_or(QString()), QStringLiteral("p2"));
    QCOMPARE(canvas->grab().toImage().pixel(inside), plain);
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
    ScenePointList *list = page->pointList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(QStringLiteral("scene-point-list-p3")).center());
    QCOMPARE(page->state().selectedPointId().value_or(QString()), QStringLiteral("p3"));
  }

  // The painted cards of "点位列表": as tall as their lines, the page's scroll following the
  // keyboard, a new value repainting without a new height, Enter and Space selecting.
  void thePointList() {
    route("runtime", {ok(plantRuntime(false)), ok(plantRuntime(false, 13.25))});
    SmartSceneMapRuntime *page = openRuntime({800, 600});
    QTRY_VERIFY(!page->state().loading());
    ScenePointList *list = page->pointList();
    QTRY_VERIFY(list->isVisible());
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"));
    // Once the page has taken the list's height (its layout pass may come a few turns later).
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0 &&
                scroll->widget()->height() - scroll->viewport()->height() == scroll->verticalScrollBar()->maximum() &&
                list->geometry().bottom() < scroll->widget()->height());
    const auto card = [list](const char *id) { return list->rowRect(QStringLiteral("scene-point-list-") + QLatin1String(id)); };
    // p1 has an area line, p4 the stale mark, p2 and p3 neither.
    QCOMPARE(card("p3").height(), card("p2").height());
    QVERIFY(card("p1").height() > card("p2").height());
    QVERIFY(card("p4").height() > card("p2").height());
    QCOMPARE(list->height(), card("p1").height() + card("p2").height() + card("p3").height() + card("p4").height());
    QCOMPARE(card("p4").bottom(), list->viewport()->height() - 1);
    const QRect before = card("p2");
    const int height = list->height();
    grabPicture(list, QStringLiteral("scene_point_list_800x600.png"));

    // The keyboard walks the cards and the page scrolls to the current one.
    scroll->verticalScrollBar()->setValue(0);
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    list->setCurrentKey(QStringLiteral("scene-point-list-p1"));
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentKey(), QStringLiteral("scene-point-list-p4"));
    const QRect shownCard(list->viewport()->mapTo(scroll->widget(), card("p4").topLeft()), card("p4").size());
    const QRect inSight(QPoint(0, scroll->verticalScrollBar()->value()), scroll->viewport()->size());
    QVERIFY2(inSight.contains(shownCard), qPrintable(QStringLiteral("%1 not in %2").arg(shownCard.top()).arg(inSight.top())));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(page->state().selectedPointId().value_or(QString()), QStringLiteral("p4"));
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(page->state().selectedPointId().value_or(QString()), QStringLiteral("p2"));

    // The 10 s refresh brings a new value: the card keeps its place and height.
    m_clock.advance(10s);
    QTRY_COMPARE(page->points()->entry(1).value, QStringLiteral("13.25 mA"));
    QCOMPARE(page->points()->index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("出口流量，13.25 mA"));
    QCOMPARE(card("p2"), before);
    QCOMPARE(list->height(), height);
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
    // Along the bottom at 800x600: the place beside the status, 接通 and 断开 in view, the point above it.
    QTRY_VERIFY(pointInSight(page, shown<QWidget>(page, QStringLiteral("scene-point-p1"))));
    QVERIFY(panel->height() <= page->height() / 2);
    verifyPanelFits(page);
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

  void aRuleOnTheScene_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void aRuleOnTheScene() {
    QFETCH(QSize, size);
    route("runtime", {ok(canvasRuntime())});
    route("rules", {ok(sceneRules()), ok(sceneRules()), ok(sceneRules()), ok(sceneRules(false))});
    SmartSceneMapRuntime *page = openCanvas(size);
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    SmartSceneCanvas *canvas = page->canvas();
    SceneRuleBrowser *browser = page->ruleBrowser();
    QAbstractItemModelTester tester(browser->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The toolbar's "联动": the rules with a point on this scene, read at the opening.
    QCOMPARE(rulesSent(), 0);
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-linkage-open")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QVERIFY(browser->isVisible());
    QCOMPARE(rulesSent(), 1);
    QCOMPARE(textOf(browser, QStringLiteral("scene-rule-browser-title")), QStringLiteral("场景联动"));
    QCOMPARE(ruleRows(page), (QStringList{QStringLiteral("ra"), QStringLiteral("rb"), QStringLiteral("rd")}));
    QCOMPARE(browser->rows()->entry(0).title, QStringLiteral("溶解氧偏低联动"));
    QCOMPARE(browser->rows()->entry(0).subtitle, QStringLiteral("已启用 · 3个执行点 · 1个点位不在本图"));
    QCOMPARE(browser->rows()->entry(1).subtitle, QStringLiteral("已暂停 · 1个执行点 · 1个点位不在本图"));
    QCOMPARE(browser->rows()->entry(2).subtitle, QStringLiteral("异常 · 1个执行点 · 1个点位不在本图"));
    QCOMPARE(browser->rows()->entry(2).color, 0xFFBA1A1Au);
    QVERIFY(shown<QWidget>(browser, QStringLiteral("scene-rule-ra")));
    if (size.width() >= 900) {
      QCOMPARE(browser->geometry(), QRect(page->width() - 396, 100, 380, std::min(int(0.7 * page->height()), 460)));
    } else {
      QCOMPARE(browser->width(), page->width());
      QCOMPARE(browser->geometry().bottom(), page->height() - 1);
    }
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("scene_rules_%1x%2.png").arg(size.width()).arg(size.height()));

    // A tap projects the rule and closes the browser: trigger orange, execute points teal, arrows
    // from the trigger to each, the summary above the canvas.
    QTest::mouseClick(shown<QWidget>(browser, QStringLiteral("scene-rule-ra")), Qt::LeftButton);
    QVERIFY(!browser->isVisible());
    QCOMPARE(s.selectedRuleId().value_or(QString()), QStringLiteral("ra"));
    QCOMPARE(canvas->tileBorder(QStringLiteral("p3")), std::make_pair(QColor(0xFFA65300), 3.0));
    QCOMPARE(canvas->tileBorder(QStringLiteral("p1")), std::make_pair(QColor(0xFF00796B), 3.0));
    QCOMPARE(canvas->tileBorder(QStringLiteral("p2")), std::make_pair(QColor(0xFF00796B), 3.0));
    QCOMPARE(canvas->tileBorder(QStringLiteral("p4")).second, 1.0);
    QCOMPARE(canvas->ruleArrows().size(), 2);
    QWidget *layer = canvas->ruleLayer();
    QCOMPARE(layer->objectName(), QStringLiteral("scene-rule-connections"));
    QVERIFY(layer->isVisible());
    QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Each arrow starts and ends outside the tiles it joins.
    const QRectF trigger(1150, 700, 50, 40);
    for (const SceneRuleArrow &arrow : canvas->ruleArrows()) {
      QVERIFY(!trigger.contains(arrow.shaft.p1()));
      QVERIFY(!QRectF(60, 300, 180, 100).contains(arrow.shaft.p2()) && !QRectF(300, 300, 180, 100).contains(arrow.shaft.p2()));
    }
    // Painted over everything in the rule's colour, under the point targets.
    const QImage picture = canvas->grab().toImage();
    const QPointF middle = canvas->view().map(canvas->ruleArrows().first().shaft.center());
    const QColor painted(picture.pixel((middle * canvas->devicePixelRatioF()).toPoint()));
    QVERIFY2(std::abs(painted.red() - 0x00) < 24 && std::abs(painted.green() - 0x79) < 24 && std::abs(painted.blue() - 0x6B) < 24,
             qPrintable(painted.name()));
    QVERIFY(canvas->children().indexOf(layer) < canvas->children().indexOf(shown<QAbstractButton>(page, QStringLiteral("scene-point-p1"))));
    // The summary: collapsed, then the condition, one line per endpoint and "清除高亮".
    QWidget *summary = shown<QWidget>(page, QStringLiteral("scene-rule-summary"));
    QVERIFY(summary);
    QVERIFY(summary->height() <= SceneRuleSummary::kMaxHeight);
    QCOMPARE(textOf(summary, QStringLiteral("scene-rule-summary-status")), QStringLiteral("已启用 · 橙色触发 → 青色执行"));
    QVERIFY(!shown<QWidget>(summary, QStringLiteral("scene-rule-clear")));
    QTest::mouseClick(shown<QWidget>(summary, QStringLiteral("scene-rule-summary-ra")), Qt::LeftButton);
    QCOMPARE(textOf(summary, QStringLiteral("scene-rule-summary-condition")), s.rules().first().summary.trimmed());
    QVERIFY(!s.rules().first().summary.isEmpty());
    QCOMPARE(textOf(summary, QStringLiteral("scene-rule-summary-endpoints")),
             QStringLiteral("触发 · 溶解氧\n执行 · 排水泵\n执行 · 进水阀\n执行 · d9 · relay1（不在本图）"));
    // Opened, the card grows to show its lines (up to its cap), "清除高亮" among them.
    QTRY_VERIFY(shown<QWidget>(summary, QStringLiteral("scene-rule-clear")));
    QVERIFY(summary->height() <= SceneRuleSummary::kMaxHeight);
    QWidget *clear = shown<QWidget>(summary, QStringLiteral("scene-rule-clear"));
    QTRY_VERIFY(summary->height() == SceneRuleSummary::kMaxHeight ||
                summary->rect().contains(clear->mapTo(summary, clear->rect().bottomRight())));
    // It stands between the toolbar and the canvas.
    QTRY_VERIFY(canvas->geometry().top() > summary->geometry().bottom());
    QVERIFY(summary->geometry().top() > shown<QWidget>(page, QStringLiteral("scene-view-toolbar"))->geometry().bottom());
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("scene_rule_projected_%1x%2.png").arg(size.width()).arg(size.height()));

    // A point's "相关联动": the panel closes, the browser lists the rules holding that point; the
    // projection stays while the answer holds the rule.
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-point-p3")), Qt::LeftButton);
    QVERIFY(page->panel()->isVisible());
    QCOMPARE(canvas->tileBorder(QStringLiteral("p3")).first, QColor(0xFFA65300));
    QTest::mouseClick(shown<QAbstractButton>(page->panel(), QStringLiteral("scene-point-rules")), Qt::LeftButton);
    QVERIFY(!page->panel()->isVisible());
    QVERIFY(!s.selectedPointId());
    QTRY_VERIFY(!s.rulesLoading());
    QCOMPARE(textOf(browser, QStringLiteral("scene-rule-browser-title")), QStringLiteral("点位相关联动"));
    QCOMPARE(ruleRows(page), (QStringList{QStringLiteral("ra"), QStringLiteral("rd")}));
    QVERIFY(browser->rows()->entry(0).selected);
    QVERIFY(s.projection());
    // Escape closes the browser; the rule stays on the scene.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!browser->isVisible());
    QVERIFY(s.projection());
    // "清除高亮" takes the arrows, the outlines and the summary away at once.
    QTest::mouseClick(shown<QAbstractButton>(summary, QStringLiteral("scene-rule-clear")), Qt::LeftButton);
    QVERIFY(!s.projection());
    QVERIFY(canvas->ruleArrows().isEmpty());
    QVERIFY(!layer->isVisible());
    QCOMPARE(canvas->tileBorder(QStringLiteral("p3")).second, 1.0);
    QVERIFY(!summary->isVisible());
    // Chosen again, then an answer without it: the projection goes.
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-linkage-open")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QTest::mouseClick(shown<QWidget>(browser, QStringLiteral("scene-rule-ra")), Qt::LeftButton);
    QVERIFY(s.projection());
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-linkage-open")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QCOMPARE(ruleRows(page), (QStringList{QStringLiteral("rb"), QStringLiteral("rd")}));
    QVERIFY(!s.selectedRuleId());
    QVERIFY(!summary->isVisible());
    QVERIFY(canvas->ruleArrows().isEmpty());
  }

  void ruleFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("403") << 403 << QStringLiteral("当前身份暂无联动查看权限");
    QTest::newRow("404") << 404 << QStringLiteral("当前身份暂无联动查看权限");
    QTest::newRow("500") << 500 << QStringLiteral("联动暂时无法读取");
    QTest::newRow("unreadable") << 0 << QStringLiteral("联动暂时无法读取");
  }
  void ruleFailures() {
    QFETCH(int, status);
    QFETCH(QString, text);
    route("runtime", {ok(canvasRuntime())});
    route("rules", {ok(sceneRules()), status ? refused(status, "forbidden") : FakeReply::text(200, "<html>"), ok(sceneRules())});
    SmartSceneMapRuntime *page = openCanvas({800, 600});
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    SceneRuleBrowser *browser = page->ruleBrowser();
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-linkage-open")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QTest::mouseClick(shown<QWidget>(browser, QStringLiteral("scene-rule-ra")), Qt::LeftButton);
    QVERIFY(s.projection());
    // A failed load from a point: its fixed text with "重试", no rules, no projection.
    s.selectObject(QStringLiteral("p1"));
    QTest::mouseClick(shown<QAbstractButton>(page->panel(), QStringLiteral("scene-point-rules")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QCOMPARE(textOf(browser, QStringLiteral("scene-rule-browser-error")), text);
    QCOMPARE(browser->rows()->rowCount(), 0);
    QVERIFY(!shown<QWidget>(browser, QStringLiteral("scene-rule-browser-empty")));
    QVERIFY(!s.projection());
    QVERIFY(page->canvas()->ruleArrows().isEmpty());
    QVERIFY(!shown<QWidget>(page, QStringLiteral("scene-rule-summary")));
    VERIFY_LAYOUT(m_window.get());
    // "重试" keeps the point's filter.
    QTest::mouseClick(shown<QAbstractButton>(browser, QStringLiteral("scene-rule-browser-retry")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QCOMPARE(s.rulePointId().value_or(QString()), QStringLiteral("p1"));
    QCOMPARE(textOf(browser, QStringLiteral("scene-rule-browser-title")), QStringLiteral("点位相关联动"));
    QCOMPARE(ruleRows(page), QStringList{QStringLiteral("ra")});
    QCOMPARE(textOf(browser, QStringLiteral("scene-rule-browser-error")), QString());
    QCOMPARE(rulesSent(), 3);
  }

  void rulesAfterANewerOpeningOrADenial() {
    route("runtime", {ok(canvasRuntime()), refused(403, "forbidden")});
    // The first opening answers last.
    route("rules", {FakeReply::json(200, {{"status", "ok"}, {"data", sceneRules(false)}}).withDelay(800ms), ok(sceneRules()),
                    FakeReply::json(200, {{"status", "ok"}, {"data", sceneRules()}}).withDelay(1600ms)});
    SmartSceneMapRuntime *page = openCanvas();
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    // The first answer is the only one of three rules.
    bool lateApplied = false;
    connect(&s, &SmartSceneMapRuntimeState::changed, this, [&] { lateApplied = lateApplied || s.rules().size() == 3; });
    async::runDetached(s.openRules());
    QVERIFY(service().waitForRequests(int(service().requests().size()) + 1));
    async::runDetached(s.openRules());
    QTRY_COMPARE(ruleRows(page), (QStringList{QStringLiteral("ra"), QStringLiteral("rb"), QStringLiteral("rd")}));
    s.chooseRule(QStringLiteral("ra"));
    // A third opening waits past the first one's answer: that answer (without "ra") is dropped, so
    // the projection stays.
    async::runDetached(s.openRules());
    QTRY_VERIFY_WITH_TIMEOUT(!s.rulesLoading(), 15000);
    QCOMPARE(rulesSent(), 3);
    QVERIFY(!lateApplied);
    QCOMPARE(s.selectedRuleId().value_or(QString()), QStringLiteral("ra"));
    // A denied refresh takes the browser and the projection with the scene.
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("scene-map-refresh")), Qt::LeftButton);
    QTRY_VERIFY(s.denied());
    QVERIFY(!s.rulesOpen());
    QVERIFY(s.rules().isEmpty());
    QVERIFY(!s.selectedRuleId());
    QVERIFY(!shown<QWidget>(page, QStringLiteral("scene-rule-summary")));
    QVERIFY(!page->ruleBrowser()->isVisible());
  }

  void theToolbarsDisplayModes() {
    route("runtime", {ok(canvasRuntime())});
    route("rules", {ok(sceneRules())});
    QList<QPointer<FakeView3d>> made;
    SmartSceneMapRuntime *page = openCanvas({1280, 720}, [&made](QWidget *parent, Scene3dCallbacks callbacks) {
      auto *view = new FakeView3d(parent, std::move(callbacks));
      made.append(view);
      return view;
    });
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    auto *mode = shown<kit::SegmentedButton>(page, QStringLiteral("scene-view-mode"));
    QVERIFY(mode);
    const auto visible = [page](const char *name) { return shown<QWidget>(page, QString::fromLatin1(name)) != nullptr; };
    // 2D: "适应画布"; the 3D controls hidden.
    QVERIFY(visible("scene-canvas-fit"));
    QVERIFY(!visible("scene-view-reset") && !visible("scene-view-interior") && !visible("scene-view-fullscreen"));
    QVERIFY(shown<QWidget>(page, QStringLiteral("scene-linkage-open"))->isEnabled());
    // "三维": one view, given the page's state.
    QTest::mouseClick(mode->button(QStringLiteral("3d")), Qt::LeftButton);
    QVERIFY(s.threeD());
    QCOMPARE(made.size(), 1);
    FakeView3d *view = made.first();
    QVERIFY(view->isVisible());
    QVERIFY(!page->canvas()->isVisible());
    QVERIFY(!visible("scene-canvas-fit"));
    QVERIFY(visible("scene-view-reset") && visible("scene-view-interior") && visible("scene-view-fullscreen"));
    QVERIFY(shown<QWidget>(page, QStringLiteral("scene-3d-slot")));
    QVERIFY(view->last.active);
    QVERIFY(view->last.interior);
    QCOMPARE(view->last.resetRevision, 0);
    QVERIFY(!view->last.linkage);
    QCOMPARE(view->last.scene.sceneId, QStringLiteral("s1"));
    VERIFY_LAYOUT(m_window.get());
    // "复位视角" and "显示内部设施".
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-view-reset")), Qt::LeftButton);
    QCOMPARE(view->last.resetRevision, 1);
    auto *interior = shown<QAbstractButton>(page, QStringLiteral("scene-view-interior"));
    QTest::mouseClick(interior, Qt::LeftButton);
    QVERIFY(!view->last.interior);
    QVERIFY(!interior->isChecked());
    // A selection and a projected rule reach the view; a pick in 3D selects; unknown ids do not.
    s.selectObject(QStringLiteral("p1"));
    QCOMPARE(view->last.selectedId.value_or(QString()), QStringLiteral("p1"));
    view->callbacks.onSelect(QStringLiteral("a2"));
    QCOMPARE(s.selectedAreaId().value_or(QString()), QStringLiteral("a2"));
    QVERIFY(!s.selectedPointId());
    view->callbacks.onSelect(QStringLiteral("nothing"));
    QCOMPARE(s.selectedAreaId().value_or(QString()), QStringLiteral("a2"));
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-linkage-open")), Qt::LeftButton);
    QTRY_VERIFY(!s.rulesLoading());
    QTest::mouseClick(shown<QWidget>(page->ruleBrowser(), QStringLiteral("scene-rule-ra")), Qt::LeftButton);
    QVERIFY(view->last.linkage);
    QCOMPARE(*view->last.linkage, s.projection()->visual());
    // "全屏": the same view on a surface over the page; the route refuses to pop and a back request
    // only leaves full screen.
    auto *fullScreen = shown<QAbstractButton>(page, QStringLiteral("scene-view-fullscreen"));
    QCOMPARE(fullScreen->toolTip(), QStringLiteral("全屏"));
    QTest::mouseClick(fullScreen, Qt::LeftButton);
    QVERIFY(s.fullScreen());
    QWidget *surface = shown<QWidget>(page, QStringLiteral("scene-full-screen"));
    QVERIFY(surface);
    QCOMPARE(surface->geometry(), page->rect());
    QVERIFY(surface->isAncestorOf(view));
    QVERIFY(shown<QWidget>(surface, QStringLiteral("scene-rule-summary")));
    QCOMPARE(made.size(), 1);
    QCOMPARE(shown<QAbstractButton>(page, QStringLiteral("scene-view-fullscreen"))->toolTip(), QStringLiteral("退出全屏"));
    QVERIFY(!page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"))->isVisible());
    VERIFY_LAYOUT(m_window.get());
    QVERIFY(!m_window->maybePop());
    QVERIFY(!s.fullScreen());
    QCOMPARE(m_window->currentPage(), page);
    QVERIFY(!surface->isVisible());
    QVERIFY(!surface->isAncestorOf(view));
    QCOMPARE(made.size(), 1);
    // Escape leaves full screen too, not the page.
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-view-fullscreen")), Qt::LeftButton);
    QVERIFY(s.fullScreen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!s.fullScreen());
    QCOMPARE(m_window->currentPage(), page);
    // Choosing a mode leaves full screen; "平面" drops the view, the next "三维" makes a new one.
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-view-fullscreen")), Qt::LeftButton);
    QVERIFY(s.fullScreen());
    QTest::mouseClick(mode->button(QStringLiteral("2d")), Qt::LeftButton);
    QVERIFY(!s.fullScreen() && !s.threeD());
    QVERIFY(page->canvas()->isVisible());
    QTRY_VERIFY(made.first().isNull());
    QVERIFY(m_window->currentRoute()->canPop());
  }

  // Inline, the 3D view takes the room the page's view leaves under the header and the toolbar: its
  // bottom shows without scrolling, at the first showing, under a rule's summary and after a resize.
  void theThreeDViewFitsTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void theThreeDViewFitsTheWindow() {
    QFETCH(QSize, size);
    route("runtime", {ok(canvasRuntime())});
    route("rules", {ok(sceneRules())});
    SmartSceneMapRuntime *page = openCanvas(
        size, [](QWidget *parent, Scene3dCallbacks callbacks) { return new FakeView3d(parent, std::move(callbacks)); });
    QVERIFY(page);
    QTest::mouseClick(
        shown<kit::SegmentedButton>(page, QStringLiteral("scene-view-mode"))->button(QStringLiteral("3d")),
        Qt::LeftButton);
    QVERIFY(page->state().threeD());
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"));
    // The slot's bottom in the page's view, scrolled to its top, and the view's height.
    const auto bottom = [page, scroll] {
      QWidget *slot = shown<QWidget>(page, QStringLiteral("scene-3d-slot"));
      return slot ? slot->mapTo(scroll->widget(), QPoint(0, slot->height())).y() : -1;
    };
    // The rows under it are laid out below it, and it ends within the page's margin of the view's foot.
    const auto fits = [&] {
      QWidget *next = shown<QWidget>(page, QStringLiteral("scene-map-relations-toggle"));
      const int room = scroll->viewport()->height();
      return next && next->mapTo(scroll->widget(), QPoint(0, 0)).y() >= bottom() && bottom() <= room &&
             bottom() >= room - 16;
    };
    const auto describe = [&] {
      return QStringLiteral("3D view ends at %1 in a view %2 high").arg(bottom()).arg(scroll->viewport()->height());
    };
    QTRY_VERIFY2(fits(), qPrintable(describe()));
    QVERIFY(shown<QWidget>(page, QStringLiteral("scene-3d-slot"))->height() >= 240);
    veltro::test::settle();
    QVERIFY2(fits(), qPrintable(describe()));
    grabPicture(m_window.get(), QStringLiteral("scene_3d_%1x%2.png").arg(size.width()).arg(size.height()));
    // A rule's summary above the view.
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-linkage-open")), Qt::LeftButton);
    QTRY_VERIFY(!page->state().rulesLoading());
    QTest::mouseClick(shown<QWidget>(page->ruleBrowser(), QStringLiteral("scene-rule-ra")), Qt::LeftButton);
    QTRY_VERIFY(shown<QWidget>(page, QStringLiteral("scene-rule-summary")));
    QTRY_VERIFY2(fits(), qPrintable(describe()));
    // A taller window.
    m_window->resize(size + QSize(0, 200));
    QTRY_VERIFY2(fits(), qPrintable(describe()));
    VERIFY_LAYOUT(m_window.get());
  }

  void threeDThatCannotRun() {
    route("runtime", {ok(canvasRuntime())});
    QList<QPointer<FakeView3d>> made;
    SmartSceneMapRuntime *page = openCanvas({1280, 720}, [&made](QWidget *parent, Scene3dCallbacks callbacks) {
      auto *view = new FakeView3d(parent, std::move(callbacks));
      made.append(view);
      return view;
    });
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    auto *mode = shown<kit::SegmentedButton>(page, QStringLiteral("scene-view-mode"));
    QTest::mouseClick(mode->button(QStringLiteral("3d")), Qt::LeftButton);
    QTest::mouseClick(shown<QAbstractButton>(page, QStringLiteral("scene-view-fullscreen")), Qt::LeftButton);
    QVERIFY(s.fullScreen());
    // The view reports it cannot run: back to 2D, out of full screen, a word to the user.
    made.first()->callbacks.onUnavailable();
    QVERIFY(!s.threeD() && !s.fullScreen());
    QCOMPARE(kit::currentSnackBarText(page), QStringLiteral("此设备暂时无法显示三维，已返回平面"));
    QVERIFY(page->canvas()->isVisible());
    QVERIFY(m_window->currentRoute()->canPop());
    QTRY_VERIFY(made.first().isNull());
  }

  // A 3D view that took the keyboard and then cannot run: the keyboard goes back to the mode switch,
  // which stays in view, not to whatever comes after the view (the last point tile, scrolled to).
  void aFailed3dLeavesTheKeyboardOnTheMode() {
    route("runtime", {ok(canvasRuntime())});
    QList<QPointer<FakeView3d>> made;
    SmartSceneMapRuntime *page = openCanvas({800, 600}, [&made](QWidget *parent, Scene3dCallbacks callbacks) {
      auto *view = new FakeView3d(parent, std::move(callbacks));
      view->setFocusPolicy(Qt::StrongFocus);
      made.append(view);
      return view;
    });
    QVERIFY(page);
    auto *mode = shown<kit::SegmentedButton>(page, QStringLiteral("scene-view-mode"));
    mode->button(QStringLiteral("3d"))->setFocus();
    QTest::keyClick(mode->button(QStringLiteral("3d")), Qt::Key_Space);
    QTRY_VERIFY(page->state().threeD());
    QVERIFY(!made.isEmpty());
    // The engine's page takes the keyboard once it loads.
    made.first()->setFocus();
    QTRY_VERIFY(made.first()->hasFocus());
    made.first()->callbacks.onUnavailable();
    QVERIFY(!page->state().threeD());
    QTRY_VERIFY(made.first().isNull());
    QCoreApplication::processEvents();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus && mode->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "no focus");
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scene-map-scroll"));
    QWidget *toolbar = shown<QWidget>(page, QStringLiteral("scene-view-toolbar"));
    const QRect bar(toolbar->mapTo(scroll->viewport(), QPoint(0, 0)), toolbar->size());
    QVERIFY2(scroll->viewport()->rect().contains(bar), qPrintable(QStringLiteral("toolbar at %1").arg(bar.top())));
  }

  void noThreeDHere() {
    // Without a 3D view "三维" comes straight back to 2D.
    route("runtime", {ok(canvasRuntime())});
    SmartSceneMapRuntime *page = openCanvas({800, 600});
    QVERIFY(page);
    SmartSceneMapRuntimeState &s = page->state();
    QTest::mouseClick(shown<kit::SegmentedButton>(page, QStringLiteral("scene-view-mode"))->button(QStringLiteral("3d")),
                      Qt::LeftButton);
    QTRY_VERIFY(!s.threeD());
    QCOMPARE(kit::currentSnackBarText(page), QStringLiteral("此设备暂时无法显示三维，已返回平面"));
    QVERIFY(page->canvas()->isVisible());
    QVERIFY(shown<QWidget>(page, QStringLiteral("scene-canvas-fit")));
    QCOMPARE(shown<kit::SegmentedButton>(page, QStringLiteral("scene-view-mode"))->selected(), QStringList{QStringLiteral("2d")});
    (void)QTest::qWaitFor([&] { return test::layoutFaults(m_window.get()).isEmpty(); }, 3000);
    VERIFY_LAYOUT(m_window.get());
  }
};

VELTRO_TEST_MAIN(SmartSceneMapsTest)
#include "smart_scene_maps_test.moc"
