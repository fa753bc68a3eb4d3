// The linkage rule page offscreen against the fake service: the rules and the node names of the
// controllers they refer to, the cards' texts, a denied read, an identity that is no longer
// current, pausing straight away and enabling through the readiness checks and the confirmation,
// with the server's refusals as readiness texts.

#include "await_task.h"
#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "devices/screens/smart_scene_editor.h"
#include "devices/screens/smart_scenes_screen.h"
#include "devices/services/smart_device_service.h"
#include "test_main.h"
#include "unsaved_leave.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/form_field.h"
#include "kit/navigator.h"
#include "kit/unsaved_input_guard.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QDialog>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

// The service made in init() and the unsent-input store's scope in the draft tests both get this
// string, so the two sides of a test speak of the same identity.
const QString kContext = QStringLiteral("org_member:7");
// GET, POST and PUT requests share this one path and differ by their `action` query value, which
// is why both the route table and sent() work by action.
const QString kPath = apiPath("smart_devices.php");

// Puts the payload under "data" beside "status": "ok", the envelope the tests use for a read or
// write that succeeded.
ServerReply ok(const ordered_json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }
// The key sits at error.code, not in a message. The enabling test relies on that difference: a
// known key becomes a readiness text, while the 500 reply there carries a message and no key.
ServerReply refused(int status, const char *key) {
  return FakeReply::json(status, {{"status", "error"}, {"error", {{"code", key}}}});
}

// With the defaults this is a controller that is online, ready for automation and open to rule
// management, so a test names just what it wants different. `reason` is left out of the row when
// null instead of being sent as an empty text.
ordered_json deviceRow(const std::string &id, const char *name, bool simulated = false, bool manage = true,
                       bool automation = true, const char *reason = nullptr) {
  // The row carries seconds with a fraction, while Qt counts milliseconds: 1700000000500 becomes
  // 1700000000.5.
  const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  ordered_json row{{"device_id", id},
                   {"name", name},
                   {"online", true},
                   {"execution_kind", simulated ? "simulated" : "mqtt"},
                   {"last_seen_at", now},
                   {"telemetry_age_sec", 1},
                   {"telemetry_stale_after_sec", 600},
                   {"telemetry_stale", false},
                   {"control_ready", true},
                   {"automation_ready", automation},
                   {"permissions", {{"can_control", true}, {"can_manage_rules", manage}}}};
  if (reason) row["automation_unavailable_reason"] = reason;
  return row;
}

// Without the sensor the reply has no "measurements" key at all. That is a different case from a
// measurement that cannot be used: the first leads to the confirmation question, the second stops
// the enabling.
ordered_json stateOf(const ordered_json &device, bool withSensor) {
  ordered_json state{{"device", device}};
  if (withSensor) {
    // A reading without a sampling time is no reading a rule may use.
    state["measurements"] = {{{"sensor_id", "s1"}, {"name", "出口流量"}, {"unit", "mA"}, {"value", 12.5}, {"quality", "ok"}}};
  }
  return state;
}

// The index is the number shown on the card, and it pairs with the node id: relay_index 2 belongs
// to node "relay2", so r2's action reads "加热器 · 继电器 2".
ordered_json relay(int index, bool on) { return {{"type", "relay"}, {"relay_index", index}, {"target_state", on}}; }

// Three rules for three situations: r1 is enabled with several actions, r2 is paused with the
// single-action form, and r3 belongs to d7, which the device list does not hold. Tests address
// them by position (0, 1, 2) as well as by id, so a new rule belongs at the end.
ordered_json rulesReply() {
  // One action per output type on three controllers. Just the first has a restore action, and the
  // last is on d9, which is not listed, so its card line has to do without a controller name or
  // node name.
  ordered_json threeActions = ordered_json::array(
      {{{"device_id", "d1"}, {"action", relay(1, true)}, {"restore_action", relay(1, false)}},
       {{"device_id", "d2"}, {"action", {{"type", "ao"}, {"channel", 1}, {"millivolts", 5000}}}},
       {{"device_id", "d9"}, {"action", {{"type", "vfd"}, {"operation", "run"}}}}});
  // In r1's result the activation is acknowledged and the recovery still pending, which makes the
  // one unconfirmed item of the card's summary. The definition of r2 has neither a name nor a
  // measurement revision; copyingAndEditing depends on both gaps.
  return {{"rules",
           {{{"rule_id", "r1"},
             {"device_id", "d1"},
             {"name", "流量过高联动"},
             {"enabled", true},
             {"state", "idle"},
             {"revision", 1},
             {"definition", {{"name", "流量过高联动"}, {"sensor_id", "s1"}, {"condition", "above"}, {"upper", 14.5}, {"duration_sec", 60},
                             {"actions", threeActions}}},
             {"action_results",
              {{{"device_id", "d2"}, {"action", {{"type", "ao"}, {"channel", 1}, {"millivolts", 5000}}},
                {"activation_command", {{"status", "acked"}}}, {"recovery_command", {{"status", "pending"}}}}}}},
            {{"rule_id", "r2"},
             {"device_id", "d1"},
             {"name", "单动作规则"},
             {"enabled", false},
             {"state", "paused"},
             {"sensor_id", "s1"},
             {"measurement", "value"},
             {"revision", 1},
             {"definition", {{"sensor_id", "s1"}, {"condition", "below"}, {"lower", 4}, {"action", relay(2, true)},
                             {"restore_action", relay(2, false)}}}},
            {{"rule_id", "r3"},
             {"device_id", "d7"},
             {"name", "别人的规则"},
             {"enabled", false},
             {"state", "paused"},
             {"revision", 1},
             {"definition", {{"sensor_id", "x"}, {"condition", "above"}, {"upper", 1}}}}}}};
}

// The same reply answers for d1 and d2, so a node id such as "relay1" exists on both controllers
// and means something only together with the device id. The node ao2 has no min and max on
// purpose: it is the output whose analog value cannot be checked against a range.
ordered_json nodesOf(const char *prefix) {
  return {{"nodes",
           {{{"node_id", "s1"}, {"kind", "sensor"}, {"name", std::string(prefix) + "流量"}, {"unit", "mA"}, {"revision", 1},
             {"measurement", "value"}, {"measurement_revision", "3"}, {"min", 4}, {"max", 20}},
            {{"node_id", "relay1"}, {"kind", "relay"}, {"name", std::string(prefix) + "排水泵"}, {"revision", 1}, {"can_control", true}},
            {{"node_id", "relay2"}, {"kind", "relay"}, {"name", std::string(prefix) + "加热器"}, {"revision", 1}, {"can_control", true}},
            {{"node_id", "ao1"}, {"kind", "ao"}, {"name", std::string(prefix) + "阀门"}, {"revision", 1}, {"min", 0}, {"max", 10000},
             {"can_control", true}},
            {{"node_id", "ao2"}, {"kind", "ao"}, {"name", std::string(prefix) + "无量程"}, {"revision", 1}, {"can_control", true}}}}};
}

// Skips widgets that exist but are hidden, so a null result means "not on screen" and the tests
// use it to show absence. With several visible matches the last one found wins.
template <class T>
T *findOpen(const QWidget *root, const QString &name) {
  T *found = nullptr;
  for (T *candidate : root->findChildren<T *>(name)) {
    if (candidate->isVisible()) found = candidate;
  }
  return found;
}

}  // namespace

// QtTest calls init() and cleanup() around each test function and again for each data row, so the
// service, the window and the routes start fresh while the test object itself lives on. A slot
// ending in _data fills the table for the slot of the same name.
class SmartScenesScreenTest : public QObject, public EndpointTest<SmartDeviceService> {
  Q_OBJECT

 private:
  // Declared ahead of the service, which is given a reference to it, so it is destroyed after the
  // service. The window comes after both, because its pages are built on the service.
  async::FakeClock m_clock{QDateTime::currentDateTimeUtc()};
  std::unique_ptr<SmartDeviceService> m_service;
  std::unique_ptr<kit::Navigator> m_window;
  // The page gets a callback that reads this member, not its value at construction. A test that
  // wants an outdated identity sets it to false before open().
  bool m_current = true;
  // Shared because the server's handler keeps its own reference: the table stays valid for that
  // handler whatever the fixture does with its pointer. Changes made through route() after init()
  // are seen by the handler, since both point to the same table.
  std::shared_ptr<QHash<QString, QList<ServerReply>>> m_routes;

  // Replaces the whole reply list of the action, so a test overrides a default from init() simply
  // by routing it again. It has to happen before the request it is meant for.
  void route(const QString &action, QList<ServerReply> replies) { m_routes->insert(action, std::move(replies)); }
  // The result is a copy of what has arrived up to this call. Checks for a request still to come
  // therefore go through QTRY_COMPARE, which asks again, and checks that nothing was sent need a
  // wait or a finished step before them.
  QList<ServerRequest> sent(const QString &action, const QByteArray &method = "GET") {
    QList<ServerRequest> out;
    for (const ServerRequest &request : service().requests(method, kPath)) {
      if (request.queryValue(QStringLiteral("action")) == action) out.append(request);
    }
    return out;
  }
  // Returns after one round of event handling, not after the reads have finished. Callers wait for
  // the card count or the node names themselves before they click.
  SmartScenesScreen *open(QSize size = {1280, 720}) {
    auto *page = new SmartScenesScreen(*m_service, [this] { return m_current; });
    m_window->resize(size);
    m_window->push(page);
    QTest::qWait(0);
    return page;
  }
  // Null where the card shows no toggle, which is the expected result for a rule the user may not
  // manage.
  QAbstractButton *toggleOf(SmartScenesScreen *page, const char *rule) {
    return findOpen<QAbstractButton>(page, QStringLiteral("smart-scene-rule-%1-toggle").arg(QLatin1String(rule)));
  }
  // Looked up from the window, unlike the cards' controls, which are looked up from the page.
  QDialog *confirmation() { return findOpen<QDialog>(m_window.get(), QStringLiteral("smart-scene-enable-confirm")); }
  // The list with its editor open (new rule, or the rule of `key` by its card's button).
  SmartSceneEditor *openEditor(SmartScenesScreen *page, const QString &button = QStringLiteral("smart-scenes-new")) {
    // The rules can be listed before the node names are there, and the editor's choices are made
    // of those nodes, so the click waits for both. A failing step gives null instead of failing
    // here, so callers check the result with QVERIFY.
    if (!QTest::qWaitFor([page] { return !page->state().loading() && !page->state().nodes().isEmpty(); }, 5000)) return nullptr;
    auto *open = findOpen<QAbstractButton>(page, button);
    if (!open || !open->isEnabled()) return nullptr;
    QTest::mouseClick(open, Qt::LeftButton);
    SmartSceneEditor *editor = page->editor();
    if (!editor) return nullptr;
    // The editor object exists right after the click but is still reading. Handing it out earlier
    // would let a test change fields before the defaults are in place.
    return QTest::qWaitFor([editor] { return !editor->state().loading(); }, 5000) ? editor : nullptr;
  }
  // Value and restore value are texts, as the form holds them, so a test can put in something like
  // "2500.5" that a number type would already have rejected or rounded.
  static SceneActionInput actionOn(const SmartNode &node, const char *value = "0", const char *restore = "0") {
    SceneActionInput input;
    input.node = node;
    input.value = QString::fromLatin1(value);
    input.restore = QString::fromLatin1(restore);
    return input;
  }

 private Q_SLOTS:
  // The order matters: server, routes, service, then the window. The defaults here describe the
  // undisturbed case, and tests replace single routes. When a QVERIFY in init() fails, QtTest does
  // not run the test function.
  void init() {
    QVERIFY(startService());
    m_current = true;
    m_routes = std::make_shared<QHash<QString, QList<ServerReply>>>();
    auto routes = m_routes;
    service().on("*", kPath, [routes](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      auto it = routes->find(action);
      // An action without a route gets a server error at once, so a request nobody planned shows
      // up as a failure in the page instead of a wait for an answer.
      if (it == routes->end() || it->isEmpty()) return FakeReply::json(500, {{"status", "error"}});
      // Replies are used up in order and the last one stays: with [A, B] the requests get A, B, B.
      // A single reply thus serves the first read and every reload.
      return it->size() > 1 ? it->takeFirst() : it->first();
    });
    // d1 and d2 are the whole list. The rules also mention d7 and d9, and these two missing ids
    // are what the tests for unlisted controllers live on. d2 is simulated, which puts "（演示）"
    // after its name.
    route("devices", {ok({{"devices", {deviceRow("d1", "一号泵站"), deviceRow("d2", "演示控制器", true)}}})});
    route("rules", {ok(rulesReply())});
    route("nodes", {ok(nodesOf(""))});
    route("state", {ok(stateOf(deviceRow("d1", "一号泵站"), false))});
    m_service = std::make_unique<SmartDeviceService>(kContext, kTestToken, m_clock);
    m_window = std::make_unique<kit::Navigator>();
    m_window->setRoot(true);
    m_window->resize(1280, 720);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  // The reverse of init(): the pages in the window work with *m_service and have to go before it,
  // and the service goes before the server it talks to.
  void cleanup() {
    m_window.reset();
    m_service.reset();
    stopService();
  }

  // Both sizes expect the same texts; they differ in the layout check and the picture at the end.
  void rulesAndTheirTexts_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void rulesAndTheirTexts() {
    QFETCH(QSize, size);
    SmartScenesScreen *page = open(size);
    // Attached right after the page opens, so the filling of the model is observed too. A breach
    // of the model's rules is reported as a failure of this test.
    QAbstractItemModelTester tester(page->cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(page->cards()->rowCount(), 3);
    // Node names only for the controllers the rules refer to that are listed (d1, d2; not d7, d9).
    QTRY_VERIFY(!page->state().nodes().isEmpty());
    QCOMPARE(sent("nodes").size(), 2);
    // A copy of the entry, so the many checks below look at one state even if the model is updated
    // in between.
    const SmartRuleCardEntry first = page->cards()->entry(0);
    QCOMPARE(first.title, QStringLiteral("流量过高联动"));
    QCOMPARE(first.trigger, QStringLiteral("触发 · 一号泵站"));
    // Name and unit come from the node s1, since the definition holds just the sensor's id. For
    // "above" the bound shown is `upper`, 14.5, followed by the duration of 60 seconds.
    QCOMPARE(first.condition, QStringLiteral("流量 高于 14.5 mA · 持续 60 秒"));
    QCOMPARE(first.actionsTitle, QStringLiteral("执行 · 3个动作"));
    // The card spells out two of the three actions and counts the rest: 3 - 2 = 1 more. The action
    // on the unlisted d9 is the one folded away, and the detail rows further down still include
    // it.
    QCOMPARE(first.actions, (QStringList{QStringLiteral("一号泵站 · 排水泵 · 继电器 1 · 接通"),
                                         QStringLiteral("演示控制器（演示） · 阀门 · 模拟量 1 · 设为 5000 mV"),
                                         QStringLiteral("另有1个动作")}));
    // The 3 counts the definition's actions, not the results, of which there is one. That result
    // is unconfirmed because its recovery is pending, although its activation was acknowledged.
    QCOMPARE(first.resultSummary, QStringLiteral("3个动作 · 1项恢复或执行未确认"));
    // "动作与回执": three action rows, a divider, the result row.
    QCOMPARE(first.details.size(), 5);
    QCOMPARE(first.details.at(0).icon, SmartRuleDetail::Icon::power);
    QCOMPARE(first.details.at(0).subtitle, QStringLiteral("恢复：继电器 1 · 断开"));
    QCOMPARE(first.details.at(1).icon, SmartRuleDetail::Icon::tuning);
    QCOMPARE(first.details.at(2).icon, SmartRuleDetail::Icon::speed);
    QVERIFY(first.details.at(3).divider);
    QCOMPARE(first.details.at(4).icon, SmartRuleDetail::Icon::receipt);
    QCOMPARE(first.details.at(4).title, QStringLiteral("演示控制器（演示） · 阀门 · 模拟量 1 · 设为 5000 mV"));
    // A simulated controller gets wording of its own for both command states, so a demonstration
    // is not taken for a real output that answered.
    QCOMPARE(first.details.at(4).subtitle, QStringLiteral("动作：演示已回执；恢复：演示已排队，等待执行"));
    QCOMPARE(first.toggleLabel, QStringLiteral("暂停"));
    QCOMPARE(first.tone, 1);
    // The single-action form is one action row.
    QCOMPARE(page->cards()->entry(1).actionsTitle, QStringLiteral("执行 · 1个动作"));
    // A rule of a controller that is not listed: its id, no buttons.
    const SmartRuleCardEntry foreign = page->cards()->entry(2);
    QCOMPARE(foreign.trigger, QStringLiteral("触发 · 设备 d7"));
    QVERIFY(!foreign.manageable);
    // Checks the page as well as the flag. The toggle of r1 in the next line is the counterpart:
    // it shows that the name pattern finds a toggle where there is one.
    QVERIFY(!toggleOf(page, "r3"));
    QVERIFY(toggleOf(page, "r1"));
    // "动作与回执" opens the card's lines.
    QTest::mouseClick(findOpen<QAbstractButton>(page, QStringLiteral("smart-scene-rule-r1-details-toggle")), Qt::LeftButton);
    QVERIFY(findOpen<QWidget>(page, QStringLiteral("smart-scene-rule-r1-details")));
    QVERIFY(findOpen<QWidget>(page, QStringLiteral("smart-scene-rule-r1-detail-3")));
    // Layout and picture are taken after pending work is done, with the details open, which is the
    // tallest form of the first card.
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart_scenes_%1x%2.png").arg(size.width()).arg(size.height()));
  }

  // The device read still succeeds here and just the rules are denied. The page nevertheless drops
  // the devices too, so no half of the data stands on screen as if it were complete.
  void aDeniedReadEmptiesTheList() {
    route("rules", {refused(403, "forbidden")});
    SmartScenesScreen *page = open();
    QTRY_COMPARE(page->state().message(), std::optional<QString>(QStringLiteral("联动场景暂时无法读取，请重试")));
    QVERIFY(page->state().devices().isEmpty());
    QVERIFY(findOpen<QLabel>(page, QStringLiteral("smart-scenes-empty")));
    QCOMPARE(findOpen<QLabel>(page, QStringLiteral("smart-scenes-message"))->text(), QStringLiteral("联动场景暂时无法读取，请重试"));
  }

  void anotherIdentityLoadsNothing() {
    m_current = false;
    SmartScenesScreen *page = open();
    // Gives a request the time to go out before its absence is checked; without the wait the next
    // line would pass whatever the page does.
    settle();
    QVERIFY(sent("rules").isEmpty());
    QVERIFY(findOpen<QLabel>(page, QStringLiteral("smart-scenes-not-current")));
  }

  // Pausing skips the readiness read and the question that enabling needs. The absence of a
  // "state" request is checked once the POST has arrived, when such a read would already have been
  // made.
  void pausingGoesStraightAndReloads() {
    route("pause_rule", {ok({{"enabled", false}})});
    SmartScenesScreen *page = open();
    QTRY_COMPARE(page->cards()->rowCount(), 3);
    QTRY_VERIFY(!page->state().nodes().isEmpty());
    // Counted before the click, so that the reload shows as exactly one more read. The page asks
    // the server again after a change; the fake still answers with the old rules, so the card's
    // own label is not checked here.
    const qsizetype loads = sent("rules").size();
    QTest::mouseClick(toggleOf(page, "r1"), Qt::LeftButton);
    QTRY_COMPARE(sent("pause_rule", "POST").size(), 1);
    QCOMPARE(sent("pause_rule", "POST").first().queryValue(QStringLiteral("ruleId")), QStringLiteral("r1"));
    QVERIFY(sent("state").isEmpty());  // no checks, no question
    QVERIFY(!confirmation());
    QTRY_COMPARE(sent("rules").size(), loads + 1);
    QTRY_VERIFY(!page->state().busy());
  }

  // The first rows end at the readiness check, the next one at the question and the last four at
  // the server's reply. `posts` tells the two kinds of stop apart: 0 means that the enabling
  // request did not go out.
  void enabling_data() {
    QTest::addColumn<bool>("automation");
    QTest::addColumn<bool>("withSensor");
    QTest::addColumn<int>("answer");  // 0: cancel, 1: enable, -1: no question
    QTest::addColumn<QString>("enableReply");  // "ok", "409", "409-other", "500"
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("posts");
    QTest::newRow("not ready: the reason") << false << false << -1 << "ok" << "自动联动暂不可用：设备采集时间无效" << 0;
    // The measurement is there but has no sampling time, so it does not count. The next row has no
    // measurement at all and still reaches the question, whose text says how missing data is
    // handled.
    QTest::newRow("reading not usable") << true << true << -1 << "ok" << "触发设备当前缺少有效测量，请刷新核对" << 0;
    QTest::newRow("no reading: asked, cancelled") << true << false << 0 << "ok" << "" << 0;
    QTest::newRow("asked, enabled") << true << false << 1 << "ok" << "" << 1;
    // The same status 409 gives two texts in this row and the next: a readiness key is explained,
    // another key is reported as an unconfirmed state. The status alone does not decide.
    QTest::newRow("refused: telemetry") << true << false << 1 << "409" << "自动联动暂不可用：设备尚未上报数据" << 1;
    QTest::newRow("refused: another key") << true << false << 1 << "409-other" << "未确认场景状态，请刷新核对" << 1;
    QTest::newRow("server failure") << true << false << 1 << "500" << "未确认场景状态，请刷新核对" << 1;
  }
  void enabling() {
    QFETCH(bool, automation);
    QFETCH(bool, withSensor);
    QFETCH(int, answer);
    QFETCH(QString, enableReply);
    QFETCH(QString, message);
    QFETCH(int, posts);
    // The reason is sent in all rows, also where automation is ready. Those rows show that the
    // page goes by the readiness flag and does not stop because a reason is present.
    route("state", {ok(stateOf(deviceRow("d1", "一号泵站", false, true, automation, "sample_time_invalid"), withSensor))});
    if (enableReply == u"ok") route("enable_rule", {ok({{"enabled", true}})});
    if (enableReply == u"409") route("enable_rule", {refused(409, "automation_telemetry_missing")});
    if (enableReply == u"409-other") route("enable_rule", {refused(409, "rule_conflict")});
    // The message stands for server internals. The last check of this test makes sure that it does
    // not reach the user, who gets the general text instead.
    if (enableReply == u"500") route("enable_rule", {FakeReply::json(500, {{"status", "error"}, {"message", "内部细节"}})});
    SmartScenesScreen *page = open();
    QTRY_COMPARE(page->cards()->rowCount(), 3);
    QTRY_VERIFY(!page->state().nodes().isEmpty());
    QCOMPARE(toggleOf(page, "r2")->text(), QStringLiteral("启用"));
    // r2 is the paused rule of a listed controller, so its toggle enables. It is the second rule
    // in the reply, hence rules().at(1) further down.
    QTest::mouseClick(toggleOf(page, "r2"), Qt::LeftButton);
    QTRY_COMPARE(sent("state").size(), 1);
    // For -1 nothing is clicked: the page has to come out of its busy state by itself, with the
    // reason as its message.
    if (answer >= 0) {
      QTRY_VERIFY(confirmation());
      // The question names every output the rule will drive.
      QCOMPARE(page->state().confirmText(page->state().rules().at(1)),
               QStringLiteral("条件满足时将控制以下输出：\n一号泵站 · 加热器 · 继电器 2 · 接通\n设备缺测或失联时按恢复动作处理。"));
      QTest::mouseClick(findOpen<QAbstractButton>(confirmation(),
                                                  answer == 1 ? QStringLiteral("smart-scene-enable-confirm-confirm")
                                                              : QStringLiteral("smart-scene-enable-confirm-cancel")),
                        Qt::LeftButton);
    }
    QTRY_VERIFY(!page->state().busy());
    settle();
    // Counted after settle(), so a request that follows a cancelled question late would still be
    // caught.
    QCOMPARE(int(sent("enable_rule", "POST").size()), posts);
    QCOMPARE(page->state().message().value_or(QString()), message);
    QVERIFY(!page->state().message().value_or(QString()).contains(QStringLiteral("内部细节")));
  }

  // ---- the editor ----

  void aNewDraftStartsFromTheDefaults() {
    SmartScenesScreen *page = open();
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    // A reference to the live state, not a copy: the checks after the clicks see what the clicks
    // changed.
    const SmartSceneEditorState &s = editor->state();
    QCOMPARE(s.title(), QStringLiteral("新建联动草稿"));
    QCOMPARE(s.name, QStringLiteral("新联动场景"));
    QCOMPARE(s.condition, QStringLiteral("inside"));
    QVERIFY(s.lower.isEmpty() && s.upper.isEmpty());
    QCOMPARE(s.duration, QStringLiteral("0"));
    QCOMPARE(s.hysteresis, QStringLiteral("0"));
    QVERIFY(s.actions.isEmpty());
    // Sensor and output are preselected with the first nodes of d1, so "添加动作" works without
    // choosing anything. The sensor check includes the device id because d2 has an s1 as well.
    QVERIFY(s.sensor() && s.sensor()->nodeId == u"s1" && s.sensor()->deviceId == u"d1");
    QVERIFY(s.output() && s.output()->nodeId == u"relay1");
    // The form appears when the nodes are read: laid out anew, its buttons at their full height
    // whatever the window's height.
    for (int height : {720, 700, 680, 660, 640, 600}) {
      m_window->resize(1280, height);
      settle();
      for (const char *name : {"smart-scene-editor-add", "smart-scene-editor-save"}) {
        auto *button = findOpen<QAbstractButton>(editor, QString::fromLatin1(name));
        QVERIFY2(button->height() >= button->minimumHeight(), qPrintable(QStringLiteral("%1 at %2: %3 < %4").arg(QLatin1String(name)).arg(height).arg(button->height()).arg(button->minimumHeight())));
      }
    }
    m_window->resize(1280, 720);
    settle();
    VERIFY_LAYOUT(m_window.get());
    // Nodes of every controller, never more than four at a time (two here).
    QCOMPARE(findOpen<QLabel>(editor, QStringLiteral("smart-scene-editor-sensor-line"))->text(),
             QStringLiteral("流量 · mA · 量程 4.0～20.0"));
    // The same output twice is refused.
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-add")), Qt::LeftButton);
    QCOMPARE(editor->state().actions.size(), 1);
    // The second click has the same output still selected. The list stays at one action and the
    // refusal is a message, so the first action is not replaced.
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-add")), Qt::LeftButton);
    QCOMPARE(editor->state().actions.size(), 1);
    QCOMPARE(editor->state().message(), std::optional<QString>(QStringLiteral("同一输出只能添加一次")));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart_scene_editor_1280x720.png"));
    m_window->resize(800, 600);
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart_scene_editor_800x600.png"));
    // Back: the changed form asks first; given up, the list returns and reads again.
    const qsizetype loads = sent("rules").size();
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-back")), Qt::LeftButton);
    QAbstractButton *discard = nullptr;
    // The macro evaluates the assignment again until it gives a non-null pointer, so `discard`
    // ends up holding the button of the dialog that appeared.
    QTRY_VERIFY(
        (discard = findOpen<QAbstractButton>(m_window.get(), QStringLiteral("smart-scene-editor-leave-discard"))));
    QTest::mouseClick(discard, Qt::LeftButton);
    QTRY_VERIFY(!page->editor());
    QTRY_COMPARE(sent("rules").size(), loads + 1);
  }

  // A row that expects a problem spoils one thing in an otherwise valid form, so the text can come
  // from just one check. Pairs of rows sit on both sides of a limit: 86400 and 86401 seconds, 16
  // and 17 actions.
  void checksOnSave_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<int>("actions");  // relays; -1: one analog action of value `lower`, -2: on the node without a range
    QTest::addColumn<QString>("problem");
    const QString thresholds = QStringLiteral("请输入有效条件阈值");
    const QString timing = QStringLiteral("请核对持续时间和恢复缓冲");
    const QString analog = QStringLiteral("模拟量设值与恢复值须在节点允许的整数毫伏范围内");
    // Equal bounds are valid: 3 to 3 is a range of a single value, while 5 to 3 in the row after
    // next is refused.
    QTest::newRow("fine") << "规则" << "inside" << "3" << "3" << "0" << "0" << 1 << "";
    QTest::newRow("no name") << "  " << "inside" << "1" << "2" << "0" << "0" << 1 << "请输入场景名称";
    QTest::newRow("lower above upper") << "规则" << "inside" << "5" << "3" << "0" << "0" << 1 << thresholds;
    // "above" needs `upper` and "below" needs `lower`. The same two bounds, empty and 3, therefore
    // pass here and fail in the next row.
    QTest::newRow("above without a lower bound") << "规则" << "above" << "" << "3" << "0" << "0" << 1 << "";
    QTest::newRow("below without a lower bound") << "规则" << "below" << "" << "3" << "0" << "0" << 1 << thresholds;
    QTest::newRow("86400 s") << "规则" << "inside" << "1" << "2" << "86400" << "0" << 1 << "";
    QTest::newRow("86401 s") << "规则" << "inside" << "1" << "2" << "86401" << "0" << 1 << timing;
    QTest::newRow("-1 s") << "规则" << "inside" << "1" << "2" << "-1" << "0" << 1 << timing;
    QTest::newRow("1.5 s") << "规则" << "inside" << "1" << "2" << "1.5" << "0" << 1 << timing;
    QTest::newRow("empty duration") << "规则" << "inside" << "1" << "2" << "" << "0" << 1 << timing;
    QTest::newRow("negative buffer") << "规则" << "inside" << "1" << "2" << "0" << "-0.5" << 1 << timing;
    QTest::newRow("no action") << "规则" << "inside" << "1" << "2" << "0" << "0" << 0 << "请选择1～16个目标动作";
    QTest::newRow("16 actions") << "规则" << "inside" << "1" << "2" << "0" << "0" << 16 << "";
    QTest::newRow("17 actions") << "规则" << "inside" << "1" << "2" << "0" << "0" << 17 << "请选择1～16个目标动作";
    QTest::newRow("analog not whole") << "规则" << "inside" << "2500.5" << "3000" << "0" << "0" << -1 << analog;
    // 10001 is one above ao1's maximum of 10000. The upper bound is raised to 20000 so that 10001
    // remains a valid lower threshold and the analog check is the one that speaks.
    QTest::newRow("analog out of range") << "规则" << "inside" << "10001" << "20000" << "0" << "0" << -1 << analog;
    QTest::newRow("analog fine") << "规则" << "inside" << "2500" << "3000" << "0" << "0" << -1 << "";
    QTest::newRow("analog without range") << "规则" << "inside" << "1" << "2" << "0" << "0" << -2 << analog;
  }
  void checksOnSave() {
    QFETCH(QString, name);
    QFETCH(QString, condition);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, duration);
    QFETCH(QString, buffer);
    QFETCH(int, actions);
    QFETCH(QString, problem);
    SmartScenesScreen *page = open();
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    SmartSceneEditorState &s = editor->state();
    s.name = name;
    s.condition = condition;
    s.lower = lower;
    s.upper = upper;
    s.duration = duration;
    s.hysteresis = buffer;
    const QList<SmartNode> outputs = s.outputs();
    // Both controllers have nodes with these ids, so the device is compared too. An id that is not
    // found gives an empty node, not a failure.
    const auto nodeNamed = [&outputs](const char *id) {
      for (const SmartNode &node : outputs) {
        if (node.deviceId == u"d1" && node.nodeId == QLatin1String(id)) return node;
      }
      return SmartNode();
    };
    // `lower` serves twice here: as the rule's threshold and as the analog value. The Latin-1
    // bytes live until the end of the statement, long enough for actionOn() to copy them into its
    // text.
    if (actions == -1) s.actions = {actionOn(nodeNamed("ao1"), lower.toLatin1().constData(), "0")};
    if (actions == -2) s.actions = {actionOn(nodeNamed("ao2"), "1", "0")};
    // Does nothing for -1 and -2, where the list is already set. Appending directly goes past the
    // duplicate check of addAction(): check() accepts sixteen actions on one relay and looks at
    // their number.
    for (int i = 0; i < actions; ++i) s.actions.append(actionOn(nodeNamed("relay1")));
    // Asks for the verdict directly, without clicking save. Where the verdict is shown is the
    // matter of aRefusedSaveStandsAtItsField.
    QCOMPARE(s.check().value_or(QString()), problem);
  }

  // Only the bounds the chosen condition uses are sent (a stale lower bound of "高于" is not); a new
  // sensor empties the bounds, a new condition does not; every definition asks for samples of 30 s.
  void theDefinitionSendsTheBoundsItUses() {
    route("save_rule", {ok({{"rule", {{"rule_id", "r9"}}}})});
    SmartScenesScreen *page = open();
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    SmartSceneEditorState &s = editor->state();
    s.lower = QStringLiteral("2");
    s.upper = QStringLiteral("9");
    // The bounds are filled in first so that their emptying can be seen. They belong to the unit
    // and range of the sensor they were typed for, so a newly chosen one starts without them.
    s.chooseSensor(s.sources().last());
    QVERIFY(s.lower.isEmpty() && s.upper.isEmpty());
    s.lower = QStringLiteral("2");
    s.upper = QStringLiteral("9");
    s.condition = QStringLiteral("above");
    QCOMPARE(s.lower, QStringLiteral("2"));
    QVERIFY(s.addAction());
    const Json definition = s.definition();
    // `lower` still holds "2" in the form, as checked above, and is left out when the definition
    // is built. Switching the condition back would therefore find the typed value again.
    QVERIFY(!definition.contains("lower"));
    QCOMPARE(definition.at("upper").get<double>(), 9.0);
    QCOMPARE(definition.at("max_sample_age_sec").get<int>(), 30);
    QCOMPARE(definition.at("measurement_revision").get<std::string>(), "3");
    // Nothing was set for restoring, so a relay action that was just added goes back to off.
    QCOMPARE(definition.at("actions").at(0).at("restore_action").at("target_state").get<bool>(), false);
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-save")), Qt::LeftButton);
    QTRY_COMPARE(sent("save_rule", "POST").size(), 1);
    const ordered_json body = ordered_json::parse(sent("save_rule", "POST").first().body.toStdString());
    QVERIFY(!body.contains("lower"));
    // A new rule has no revision to compare with. The field goes with the PUT of an edited rule,
    // which copyingAndEditing checks.
    QVERIFY(!body.contains("expected_revision"));
    QTRY_VERIFY(!page->editor());  // saved: the list is back
  }

  // A check on save that refuses one field says so at that field, which is brought into view and
  // takes the focus; an empty action list is said right under "添加动作", until an action is added.
  void aRefusedSaveStandsAtItsField_data() {
    QTest::addColumn<QString>("refused");  // what the form lacks
    QTest::addColumn<QString>("line");     // the message line that shows
    QTest::addColumn<QString>("focused");  // the control that takes the focus
    QTest::addColumn<QString>("message");
    QTest::newRow("no action") << "actions" << "smart-scene-editor-add-error" << "smart-scene-editor-add" << "请选择1～16个目标动作";
    QTest::newRow("name") << "name" << "smart-scene-editor-name-error" << "smart-scene-editor-name" << "请输入场景名称";
    QTest::newRow("duration") << "duration" << "smart-scene-editor-duration-error" << "smart-scene-editor-duration"
                              << "请核对持续时间和恢复缓冲";
    QTest::newRow("analog value") << "value" << "smart-scene-action-0-value-error" << "smart-scene-action-0-value"
                                  << "模拟量设值与恢复值须在节点允许的整数毫伏范围内";
  }
  void aRefusedSaveStandsAtItsField() {
    QFETCH(QString, refused);
    QFETCH(QString, line);
    QFETCH(QString, focused);
    QFETCH(QString, message);
    SmartScenesScreen *page = open(QSize(800, 600));
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    SmartSceneEditorState &s = editor->state();
    // Valid bounds for all rows, since the new draft has none and would otherwise be refused for
    // its thresholds.
    s.lower = QStringLiteral("1");
    s.upper = QStringLiteral("2");
    if (refused == u"name") s.name.clear();
    if (refused == u"duration") s.duration = QStringLiteral("1.5");
    if (refused == u"value") {
      for (const SmartNode &node : s.outputs()) {
        // ao1 exists on both controllers and the loop does not stop at the first, so the last one
        // found stays selected. Either serves, as both have the same range.
        if (node.nodeId == u"ao1") s.chooseOutput(node);
      }
    }
    if (refused != u"actions") QVERIFY(s.addAction());
    // Set on the added action, because the field checked here belongs to action 0 and not to the
    // output selection above it.
    if (refused == u"value") s.actions[0].value = QStringLiteral("2500.5");
    settle();
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-save")), Qt::LeftButton);
    QTRY_COMPARE(s.message().value_or(QString()), message);
    QLabel *shown = nullptr;
    QTRY_VERIFY((shown = findOpen<QLabel>(editor, line)));
    QCOMPARE(shown->text(), message);
    // There is no focus widget while no window is active, so the comparison falls back to an empty
    // name and tries again.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focused);
    auto *scroll = editor->findChild<QScrollArea *>(QStringLiteral("smart-scene-editor-scroll"));
    // The label's corner is converted to the viewport's coordinates and the whole label has to lie
    // inside. A label starting at y = -4 would be cut off at the top and fail.
    QTRY_VERIFY(scroll->viewport()->rect().contains(QRect(shown->mapTo(scroll->viewport(), QPoint(0, 0)), shown->size())));
    // Said once: at the field, not also under the title.
    QVERIFY(!findOpen<QLabel>(editor, QStringLiteral("smart-scene-editor-message")));
    settle();
    VERIFY_LAYOUT(m_window.get());
    if (refused == u"actions") {
      QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-add")), Qt::LeftButton);
      QCOMPARE(s.actions.size(), 1);
      QTRY_VERIFY(!findOpen<QLabel>(editor, line));
    }
    // The refusals happen in the form: in none of the rows has a save request gone out.
    QVERIFY(sent("save_rule", "POST").isEmpty());
  }

  void saveResults_data() {
    QTest::addColumn<int>("reply");  // 409, 403, 0 = the connection closes
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("locked");
    QTest::newRow("409") << 409 << "场景或节点已变化，请返回刷新核对" << false;
    QTest::newRow("403") << 403 << "保存未完成，请核对权限、节点与阈值" << false;
    // Without an answer the rule may have been saved all the same. A second try could create it
    // twice, so this outcome locks saving, while the two refusals leave it open for a corrected
    // try.
    QTest::newRow("no answer") << 0 << "未确认保存结果，请返回列表核对，避免重复创建" << true;
  }
  void saveResults() {
    QFETCH(int, reply);
    QFETCH(QString, message);
    QFETCH(bool, locked);
    // The key "refused" has no text of its own; the two messages differ by the status, 409 or 403.
    route("save_rule", {reply == 0 ? FakeReply::closeWithoutAnswer() : refused(reply, "refused")});
    SmartScenesScreen *page = open();
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    editor->state().lower = QStringLiteral("1");
    editor->state().upper = QStringLiteral("2");
    QVERIFY(editor->state().addAction());
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-save")), Qt::LeftButton);
    // Waits for the message and for the end of saving, with more time than the macro's usual five
    // seconds, for the row in which the connection closes.
    QTRY_VERIFY_WITH_TIMEOUT(editor->state().message().has_value() && !editor->state().saving(), 10000);
    QCOMPARE(*editor->state().message(), message);
    QCOMPARE(editor->state().locked(), locked);
    QCOMPARE(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-save"))->isEnabled(), !locked);
    // Going back has to work in all three outcomes. When saving is locked it is the way to the
    // list, where the user can see whether the rule exists.
    QVERIFY(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-back"))->isEnabled());
    QVERIFY(page->editor());
  }

  void copyingAndEditing() {
    route("save_rule", {ok({{"rule", {{"rule_id", "r2"}}}})});
    SmartScenesScreen *page = open();
    // Copy of the paused single-action rule (its definition names it): a new draft named "… 副本".
    SmartSceneEditor *copy = openEditor(page, QStringLiteral("smart-scene-rule-r2-copy"));
    QVERIFY(copy);
    QCOMPARE(copy->state().title(), QStringLiteral("新建联动草稿"));
    // The base of the name is not "单动作规则" from the rule's row: the definition of r2 has no name,
    // so a general one takes its place before "副本" is added.
    QCOMPARE(copy->state().name, QStringLiteral("参数区间联动 副本"));
    QCOMPARE(copy->state().actions.size(), 1);
    QCOMPARE(copy->state().actions.at(0).node.nodeId, QStringLiteral("relay2"));
    // The copy is left as it was opened, so back closes it without a question and no dialog has to
    // be answered here.
    QTest::mouseClick(findOpen<QAbstractButton>(copy, QStringLiteral("smart-scene-editor-back")), Qt::LeftButton);
    QTRY_VERIFY(!page->editor());
    // The enabled rule cannot be edited; the paused one can, on its own controller's sensors only.
    QTRY_VERIFY(findOpen<QAbstractButton>(page, QStringLiteral("smart-scene-rule-r1-edit")));
    // The button is shown but disabled, so the test first waits for it to exist and then checks
    // its state.
    QVERIFY(!findOpen<QAbstractButton>(page, QStringLiteral("smart-scene-rule-r1-edit"))->isEnabled());
    SmartSceneEditor *edit = openEditor(page, QStringLiteral("smart-scene-rule-r2-edit"));
    QVERIFY(edit);
    QCOMPARE(edit->state().title(), QStringLiteral("编辑联动场景"));
    for (const SmartNode &node : edit->state().sources()) QCOMPARE(node.deviceId, QStringLiteral("d1"));
    // The rule was saved without the sensor's conversion: the bounds are to be entered again.
    QCOMPARE(edit->state().message(), std::optional<QString>(QStringLiteral("测量转换已变化，请核对当前单位与阈值后保存")));
    // The stored bound was 4. It is not carried over, because after a changed conversion the same
    // number could mean another quantity.
    QVERIFY(edit->state().lower.isEmpty());
    edit->state().lower = QStringLiteral("4");
    QTest::mouseClick(findOpen<QAbstractButton>(edit, QStringLiteral("smart-scene-editor-save")), Qt::LeftButton);
    QTRY_COMPARE(sent("save_rule", "PUT").size(), 1);
    const ServerRequest put = sent("save_rule", "PUT").first();
    QCOMPARE(put.queryValue(QStringLiteral("ruleId")), QStringLiteral("r2"));
    // The 1 is the revision r2 had in the list. It tells the server which state the edit started
    // from, and a change made meanwhile can be answered with 409.
    QCOMPARE(ordered_json::parse(put.body.toStdString()).at("expected_revision").get<int>(), 1);
  }

  // A typed rule is asked about by the editor's back, Escape and every way out of the window
  // (继续编辑 keeps it); while unconfirmed it is kept on this computer and offered when a new rule
  // is drafted again, nodes and texts as typed.
  void typedRuleIsAskedAboutAndKeptLocally_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("back") << false;
    QTest::newRow("escape") << true;
  }
  void typedRuleIsAskedAboutAndKeptLocally() {
    QFETCH(bool, escape);
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), kContext);
    const QString scope = copies.scope();
    // The store is one instance for the whole program and its copies outlast an editor. A leftover
    // would bring up the offer to restore as soon as the new draft opens.
    copies.remove(scope, QStringLiteral("linkage-rule:new"));
    SmartScenesScreen *page = open();
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    ActivityRegistry &activity = ActivityRegistry::instance();
    // The starting point: a draft with its preset values does not count as typed input, so the
    // question later comes from the keys pressed below.
    QVERIFY(!activity.hasUnsavedInput());
    QLineEdit *name = findOpen<kit::FormField>(editor, QStringLiteral("smart-scene-editor-name-container"))->input();
    // The field already holds the preset name; without the selection the typed text would be added
    // to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("night"));
    QLineEdit *lower = findOpen<kit::FormField>(editor, QStringLiteral("smart-scene-editor-lower-container"))->input();
    QTest::keyClicks(lower, QStringLiteral("3"));
    QVERIFY(test::leavingAsksOnceAndStays(activity));
    QCOMPARE(page->editor(), editor);
    // The copy is not expected right after the last key, so the test waits for it before reading
    // its content.
    QTRY_VERIFY(copies.find(scope, QStringLiteral("linkage-rule:new")));
    QCOMPARE(json::textOf(copies.find(scope, QStringLiteral("linkage-rule:new"))->content["name"]),
             QStringLiteral("night"));
    // The editor's own way back asks; 继续编辑 keeps the form, 放弃修改 leaves and drops the copy.
    const auto leave = [&] {
      if (escape) QTest::keyClick(editor, Qt::Key_Escape);
      else
        QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-back")), Qt::LeftButton);
    };
    leave();
    QDialog *question = nullptr;
    QTRY_VERIFY((question = findOpen<QDialog>(m_window.get(), QStringLiteral("smart-scene-editor-leave-dialog"))));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("smart-scene-editor-leave-continue")),
                      Qt::LeftButton);
    QTRY_VERIFY(!findOpen<QDialog>(m_window.get(), QStringLiteral("smart-scene-editor-leave-dialog")));
    QCOMPARE(page->editor(), editor);
    QCOMPARE(name->text(), QStringLiteral("night"));
    // The editor goes without asking, as with an ended session: the copy stays and is offered to
    // the next draft.
    const QPointer<SmartSceneEditor> gone(editor);
    // The signal is sent directly and so goes past the question that the back button and Escape
    // raise. No decision was made about the input, so its copy must survive.
    Q_EMIT editor->closeRequested();
    QTRY_VERIFY(!gone);
    QVERIFY(!page->editor());
    QVERIFY(copies.find(scope, QStringLiteral("linkage-rule:new")));
    SmartSceneEditor *again = openEditor(page);
    QVERIFY(again);
    QDialog *offer = nullptr;
    QTRY_VERIFY((offer = findOpen<QDialog>(m_window.get(), QStringLiteral("unsent-input-offer"))));
    QTest::mouseClick(offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore")), Qt::LeftButton);
    // The state is checked first and the visible field after it: restoring has to fill both, or
    // the user would save something other than what the form shows.
    QTRY_COMPARE(again->state().name, QStringLiteral("night"));
    QCOMPARE(again->state().lower, QStringLiteral("3"));
    QVERIFY(again->state().sensor());
    QTRY_COMPARE(findOpen<kit::FormField>(again, QStringLiteral("smart-scene-editor-lower-container"))->text(),
                 QStringLiteral("3"));
    // A restored draft is still not saved, so leaving it asks again, and discarding it is what
    // finally removes the copy.
    QVERIFY(again->unsavedGuard()->isUnsaved());
    if (escape) QTest::keyClick(again, Qt::Key_Escape);
    else QTest::mouseClick(findOpen<QAbstractButton>(again, QStringLiteral("smart-scene-editor-back")), Qt::LeftButton);
    QTRY_VERIFY((question = findOpen<QDialog>(m_window.get(), QStringLiteral("smart-scene-editor-leave-dialog"))));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("smart-scene-editor-leave-discard")),
                      Qt::LeftButton);
    QTRY_VERIFY(!page->editor());
    QVERIFY(!copies.find(scope, QStringLiteral("linkage-rule:new")));
    QVERIFY(!activity.hasUnsavedInput());
    // Clears the scope of the shared store so that later tests do not keep their drafts under this
    // one.
    copies.setScope(QString(), QString());
  }

  // The devices page holding a typed rule asks before it goes back: by its bar's back and by a
  // back step of its navigator (the title bar's, Escape without a nearer back control). 继续编辑
  // keeps the page and the rule; 放弃修改 goes back and leaves no copy.
  void thePageBackAsksAboutATypedRule_data() {
    QTest::addColumn<bool>("barBack");
    QTest::newRow("app bar back") << true;
    QTest::newRow("navigator back") << false;
  }
  void thePageBackAsksAboutATypedRule() {
    QFETCH(bool, barBack);
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), kContext);
    const QString scope = copies.scope();
    const QString key = QStringLiteral("linkage-rule:new");
    copies.remove(scope, key);
    // A page below the one under test, so that going back has somewhere to lead.
    m_window->push(new QLabel(QStringLiteral("home")));
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new shell::VeltroAppBar(holder));
    // Here the page sits beside an app bar inside a holder, and the navigator knows just the
    // holder. The question has to be reached from the bar and from the navigator although the
    // editor is nested deeper.
    auto *page = new SmartScenesScreen(*m_service, [this] { return m_current; }, holder);
    column->addWidget(page, 1);
    m_window->push(holder);
    const QPointer<QWidget> alive(holder);
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    QTest::keyClicks(findOpen<kit::FormField>(editor, QStringLiteral("smart-scene-editor-lower-container"))->input(),
                     QStringLiteral("3"));
    QVERIFY(editor->unsavedGuard()->isUnsaved());
    const auto back = [&] {
      if (!barBack) {
        m_window->back();
        return;
      }
      auto *button = findOpen<QAbstractButton>(holder, QStringLiteral("app-bar-back"));
      QVERIFY(button);
      QTest::mouseClick(button, Qt::LeftButton);
    };
    // The common start of three object names: the dialog, its continue button and its discard
    // button.
    const QString question = QStringLiteral("smart-scene-editor-leave");
    back();
    QDialog *ask = nullptr;
    QTRY_VERIFY((ask = findOpen<QDialog>(m_window.get(), question + QStringLiteral("-dialog"))));
    QTest::mouseClick(ask->findChild<QPushButton *>(question + QStringLiteral("-continue")), Qt::LeftButton);
    QTRY_VERIFY(!findOpen<QDialog>(m_window.get(), question + QStringLiteral("-dialog")));
    QCOMPARE(m_window->currentPage(), holder);
    QCOMPARE(page->editor(), editor);
    // Staying keeps the safety copy as well as the form; the input is still unconfirmed.
    QTRY_VERIFY(copies.find(scope, key));
    back();
    QTRY_VERIFY((ask = findOpen<QDialog>(m_window.get(), question + QStringLiteral("-dialog"))));
    QTest::mouseClick(ask->findChild<QPushButton *>(question + QStringLiteral("-discard")), Qt::LeftButton);
    // One answer closes both levels: discarding does not stop at the rule list but completes the
    // back step that was asked for, and the holder is destroyed.
    QTRY_VERIFY(!alive);
    QVERIFY(!copies.find(scope, key));
    QVERIFY(!ActivityRegistry::instance().hasUnsavedInput());
    copies.setScope(QString(), QString());
  }

  // A rule the service saved leaves nothing behind.
  void savedRuleDropsItsCopy() {
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), kContext);
    const QString scope = copies.scope();
    copies.remove(scope, QStringLiteral("linkage-rule:new"));
    route("save_rule", {ok({{"rule", {{"rule_id", "r9"}}}})});
    SmartScenesScreen *page = open();
    SmartSceneEditor *editor = openEditor(page);
    QVERIFY(editor);
    QTest::keyClicks(findOpen<kit::FormField>(editor, QStringLiteral("smart-scene-editor-lower-container"))->input(),
                     QStringLiteral("1"));
    QTest::keyClicks(findOpen<kit::FormField>(editor, QStringLiteral("smart-scene-editor-upper-container"))->input(),
                     QStringLiteral("2"));
    QVERIFY(editor->state().addAction());
    // Writes the copy now instead of waiting for it. The check after it proves that a copy
    // existed, so its absence at the end is the result of saving.
    editor->unsavedGuard()->keepLocalCopy();
    QVERIFY(copies.find(scope, QStringLiteral("linkage-rule:new")));
    QTest::mouseClick(findOpen<QAbstractButton>(editor, QStringLiteral("smart-scene-editor-save")), Qt::LeftButton);
    // The editor closes once the service has confirmed the rule, and by then the copy has to be
    // gone, or the next new draft would offer a rule that already exists.
    QTRY_VERIFY(!page->editor());
    QVERIFY(!copies.find(scope, QStringLiteral("linkage-rule:new")));
    QVERIFY(!ActivityRegistry::instance().hasUnsavedInput());
    copies.setScope(QString(), QString());
  }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included here, after the class.
VELTRO_TEST_MAIN(SmartScenesScreenTest)
#include "smart_scenes_screen_test.moc"
