// The smart device pages offscreen against the fake service on a virtual clock: the devices screen
// with its segments, chips and grid, the device detail with output commands asked for first and
// followed to a settled receipt, lost-receipt recovery, the analog and node dialogs, and the
// firmware page with its poll, pause and resume.

#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "devices/screens/smart_device_detail.h"
#include "devices/screens/smart_device_dialogs.h"
#include "devices/screens/smart_devices_screen.h"
#include "devices/screens/smart_firmware_page.h"
#include "devices/services/smart_device_service.h"
#include "devices/services/smart_firmware_service.h"
#include "test_main.h"
#include "devices/widgets/smart_device_grid.h"
#include "kit/app_lifecycle.h"
#include "kit/dialog.h"
#include "kit/focus_ring.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/theme.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QUrlQuery>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kPath = apiPath("smart_devices.php");
const QString kFirmware = apiPath("smart_firmware.php");
// Starts the virtual clock at the real time, level with the stamps that deviceRow and stateReply
// take from the system clock.
const QDateTime kStart = QDateTime::currentDateTimeUtc();

// Wraps data in the envelope of a successful answer; the error replies in the tests are built with
// FakeReply::json directly.
ServerReply ok(const ordered_json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }

// Finds a named widget that is really on screen: isVisible also needs all parents up to the window
// to be shown, so hidden pages and closed dialogs do not match. With several matches the last one
// wins, and with none the result is null.
template <class T>
T *findOpen(const QWidget *root, const QString &name) {
  T *found = nullptr;
  for (T *candidate : root->findChildren<T *>(name)) {
    if (candidate->isVisible()) found = candidate;
  }
  return found;
}

// Clicks the centre of a visible button and returns false when it is missing, hidden or disabled.
// A QVERIFY around it therefore also checks that the user could have pressed the button at that
// moment.
bool click(const QWidget *root, const QString &name) {
  auto *button = findOpen<QAbstractButton>(root, name);
  if (!button || !button->isEnabled()) return false;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  return true;
}

// A label that is not visible reads as an empty string, so a comparison fails with both texts
// printed instead of dereferencing null, and QTRY_COMPARE can wait for a label that does not exist
// yet.
QString text(const QWidget *root, const QString &name) {
  auto *label = findOpen<QLabel>(root, name);
  return label ? label->text() : QString();
}

// An online device with fresh telemetry, one second old against a limit of 600, that may be
// controlled. The simulated flag changes only execution_kind, which is enough to put the demo
// prefix on its card.
ordered_json deviceRow(const char *id, const char *name, bool simulated = false) {
  const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  return {{"device_id", id},
          {"name", name},
          {"online", true},
          {"execution_kind", simulated ? "simulated" : "mqtt"},
          {"last_seen_at", now},
          {"telemetry_age_sec", 1},
          {"telemetry_stale_after_sec", 600},
          {"telemetry_stale", false},
          {"control_ready", true},
          {"permissions", {{"can_control", true}, {"can_manage_rules", true}}}};
}

ordered_json stateReply(const char *id, bool relayOn = false) {
  const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  // Whole seconds here, while received_at below keeps its fraction.
  const qint64 sampled = QDateTime::currentSecsSinceEpoch() - 1;
  const ordered_json output{{"boot_id", "b1b1b1b1b1b1b1b1"}, {"uptime_ms", 1000}, {"relay_state", {relayOn, false, false, false}},
                            {"nominal_ao_mv", {1500, 0, 0, 0}}, {"ao_clamped", false},
                            {"terminal_voltage_measured", false}, {"quality", "ok"}, {"sampled_at", sampled}};
  // The measurements are out of order on purpose of the tests: "10" comes before "2", s2 has an
  // empty unit, and s3 has no value and the quality missing. The device card keeps this order, the
  // detail page sorts it. The analog output reports 1499.6 mV beside a nominal 1500, and the page
  // shows 1500.
  return {{"device", deviceRow(id, "一号泵站")},
          {"latest_telemetry",
           {{"received_at", now - 1},
            {"payload", {{"body", {{"relay_state", {relayOn, false, false, false}}, {"ao_mv", {1499.6, 0, 0, 0}}, {"output_state", output}}}}}}},
          {"measurements",
           {{{"sensor_id", "s1"}, {"name", "10"}, {"unit", "mA"}, {"value", 3.14159}, {"quality", "ok"}},
            {{"sensor_id", "s2"}, {"name", "2"}, {"unit", ""}, {"value", 3}, {"quality", "ok"}},
            {{"sensor_id", "s3"}, {"name", "A"}, {"unit", "°C"}, {"quality", "missing"}},
            {{"sensor_id", "s4"}, {"name", "B"}, {"unit", "°C"}, {"value", 1}, {"quality", "ok"}}}}};
}

// One output of each kind. The relay's revision 3 comes back as expected_revision when it is
// renamed, the analog range of 0 to 10000 bounds the dialog's input, and the vfd has no
// can_control and gets no switch button.
ordered_json nodesReply() {
  return {{"nodes",
           {{{"node_id", "relay1"}, {"kind", "relay"}, {"name", "进水泵"}, {"revision", 3}, {"can_control", true}},
            {{"node_id", "ao1"}, {"kind", "ao"}, {"name", "阀门开度"}, {"revision", 1}, {"min", 0}, {"max", 10000},
             {"can_control", true}},
            {{"node_id", "vfd"}, {"kind", "vfd"}, {"name", "变频器"}, {"revision", 1}}}}};
}

// The payload is the same for each call; what the tests vary is the id, the status and the request
// id, by which a lost command is found again in the log.
ordered_json command(const char *id, const char *status, const std::string &requestId = "r") {
  return {{"command_id", id}, {"request_id", requestId}, {"command_type", "relay.command.v1"}, {"status", status},
          {"payload", {{"relay_index", 1}, {"target_state", true}}}};
}

}  // namespace

// Each test gets a new service, window and set of routes from init, and drives the pages by
// clicking named widgets. Timers run on m_clock and move only through advance, while network
// replies and layout need the real event loop; that is why an advance is followed by a QTRY check
// or a short qWait.
class SmartDevicesScreensTest : public QObject, public EndpointTest<SmartDeviceService> {
  Q_OBJECT

 private:
  // Declared before the service that refers to it, so it is destroyed after it. The tests move it
  // forward and nothing sets it back, so a test may rely on the time it advances but not on the
  // clock's absolute value.
  async::FakeClock m_clock{kStart};
  std::unique_ptr<SmartDeviceService> m_service;
  std::unique_ptr<kit::Navigator> m_window;
  // Read through isCurrent() at the moment a page asks, so setting it to false changes the
  // identity under a page that is already open.
  bool m_current = true;
  std::shared_ptr<QHash<QString, QList<ServerReply>>> m_routes;

  // Every action of the device endpoint answers from its queue (the last reply repeats).
  void route(const QString &action, QList<ServerReply> replies) { m_routes->insert(action, std::move(replies)); }
  // Counts requests by action and method. Sending a command and following it share the action
  // "command", so the method has to be given to count the sends alone.
  int count(const QString &action, const QByteArray &method = "GET") {
    int n = 0;
    for (const ServerRequest &request : service().requests(method, kPath)) {
      if (request.queryValue(QStringLiteral("action")) == action) ++n;
    }
    return n;
  }
  SmartDevicesScreen::IsCurrent isCurrent() {
    return [this] { return m_current; };
  }
  template <class W>
  W *show(W *page, QSize size = {1280, 720}) {
    // Sized before the push, so the page gets its first layout at the size under test; the
    // qWait(0) then lets the posted events run.
    m_window->resize(size);
    m_window->push(page);
    QTest::qWait(0);
    return page;
  }
  // The page starts from the list row alone and reads the state and the nodes itself, so tests
  // wait for loading() to end before they use an output.
  SmartDeviceDetail *openDetail(QSize size = {1280, 720}) {
    const SmartDevice device = m_service->_device(deviceRow("d1", "一号泵站"));
    auto *detail = show(new SmartDeviceDetail(device, m_service.get(), QStringLiteral("返回设备列表"), true, isCurrent()), size);
    return detail;
  }

 private Q_SLOTS:
  // Holds the app in the resumed state for the whole run, whatever the offscreen platform reports.
  // Tests that need a pause call setResumed on the page.
  void initTestCase() { kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed); }

  void init() {
    QVERIFY(startService());
    m_current = true;
    m_routes = std::make_shared<QHash<QString, QList<ServerReply>>>();
    // The handler keeps its own share of the map, and route() changes the same map, so a test can
    // replace the answers while pages are open. Replacing drops what was left in the action's
    // queue.
    auto routes = m_routes;
    service().on("*", kPath, [routes](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      auto it = routes->find(action);
      // An action without a queue, or with an empty one, answers 500, so an unexpected request
      // shows up as a failure and not as an empty success.
      if (it == routes->end() || it->isEmpty()) return FakeReply::json(500, {{"status", "error"}});
      // Taking the first reply only while more than one is left makes the last one repeat for as
      // long as the page polls.
      return it->size() > 1 ? it->takeFirst() : it->first();
    });
    route("devices", {ok({{"devices", {deviceRow("d1", "一号泵站"), deviceRow("d2", "演示控制器", true)}}})});
    route("state", {ok(stateReply("d1"))});
    route("nodes", {ok(nodesReply())});
    // A new service for each test, so measurements and pending output requests held by the old one
    // are gone.
    m_service = std::make_unique<SmartDeviceService>(kContext, kTestToken, m_clock);
    m_window = std::make_unique<kit::Navigator>();
    m_window->setRoot(true);
    m_window->resize(1280, 720);
    m_window->show();
    // findOpen and click need visible widgets, so no test starts before the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void cleanup() {
    // The window goes first because its pages hold a plain pointer to the service; the service
    // goes before the fake server stops.
    m_window.reset();
    m_service.reset();
    // Set back here too, since a failed check can leave the lost-receipt test while its shortened
    // timeouts are in force.
    api::fileapi::setTimeoutScaleForTesting(1.0);
    stopService();
  }

  // ---- the devices screen ----

  void gridColumns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // Each limit belongs to the wider side: 640 already gives two columns and 960 three.
    QTest::newRow("639") << 639 << 1;
    QTest::newRow("640") << 640 << 2;
    QTest::newRow("959") << 959 << 2;
    QTest::newRow("960") << 960 << 3;
  }
  void gridColumns() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(smartGridColumns(width), columns);
  }

  void screenListsControllersAndSwitchesFamilies() {
    auto *screen = show(new SmartDevicesScreen(m_service.get(), isCurrent(), {}, {}));
    // Checks the model's signals and indexes during each change up to the end of the test, so a
    // wrong row insertion fails here even when the final row count is right.
    QAbstractItemModelTester tester(screen->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Checked before the list's answer is awaited: the refresh button must be disabled during the
    // first load.
    QVERIFY(!findOpen<QAbstractButton>(screen, "smart-devices-refresh")->isEnabled());
    QTRY_COMPARE(screen->gridModel()->rowCount(), 2);
    QVERIFY(findOpen<QAbstractButton>(screen, "smart-devices-refresh")->isEnabled());
    QCOMPARE(screen->gridModel()->entry(0).status.section(u' ', 0, 0), QStringLiteral("在线"));
    QVERIFY(screen->gridModel()->entry(1).status.startsWith(QStringLiteral("演示 · 在线 · 更新 ")));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-devices-grid-1280.png"));
    m_window->resize(800, 600);
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-devices-grid-800.png"));
    m_window->resize(1280, 720);
    QTest::qWait(0);
    {
      // The cards stand side by side as the column count says, each filling its share of the row.
      auto *grid = findOpen<SmartDeviceGridView>(screen, "smart-devices-grid");
      const QRect first = grid->visualRect(screen->gridModel()->index(0));
      const QRect second = grid->visualRect(screen->gridModel()->index(1));
      // Equal tops and a second card to the right of the first put both in one row. The widths may
      // fall short of the viewport by up to 10 pixels per column, for example 30 with three
      // columns, but may not exceed it.
      QCOMPARE(second.top(), first.top());
      QVERIFY(second.left() > first.right());
      QVERIFY(first.width() * grid->columns() <= grid->viewport()->width());
      QVERIFY(first.width() * grid->columns() >= grid->viewport()->width() - 10 * grid->columns());
    }

    // Reading a device's state puts its measurements on the card: the first three, as the card writes them.
    EXPECT_VALUE(run(m_service->device("d1")));
    QVERIFY(click(screen, "smart-devices-refresh"));
    QTRY_VERIFY(!screen->loading());
    // Three of the four measurements, in the reply's order. A name that is a number gets the
    // channel prefix, 3.14159 is cut to two decimals, an empty unit adds nothing, and a missing
    // value has its own text.
    QCOMPARE(screen->gridModel()->entry(0).lines.size(), 3);
    QCOMPARE(screen->gridModel()->entry(0).lines.at(0), QStringLiteral("通道 10  3.14 mA"));
    QCOMPARE(screen->gridModel()->entry(0).lines.at(1), QStringLiteral("通道 2  3.00"));
    QCOMPARE(screen->gridModel()->entry(0).lines.at(2), QStringLiteral("A  暂无数据"));

    // The baseline for the way back: returning to the devices segment must show the list already
    // loaded and not ask for it again.
    const int lists = count("devices");
    QVERIFY(click(screen, "smart-devices-segment-scenes"));
    // The scene maps take the segment (the placeholder is gone).
    QVERIFY(findOpen<QWidget>(screen, "scene-maps-screen"));
    QVERIFY(click(screen, "smart-devices-segment-devices"));
    // Real time for an unwanted request to arrive; without it the unchanged count would prove
    // nothing.
    QTest::qWait(50);
    QCOMPARE(count("devices"), lists);

    QVERIFY(click(screen, "smart-devices-family-ai"));
    // The screen was built with empty page factories, so these families show their placeholder.
    QVERIFY(findOpen<QLabel>(screen, "smart-devices-ai-page-empty"));
    QVERIFY(click(screen, "smart-devices-family-pro"));
    QVERIFY(findOpen<QWidget>(screen, "smart-devices-grid"));

    // The screen notices the change when refreshCurrent asks isCurrent again. It then replaces the
    // grid with the notice, so devices of the former identity do not stay on view.
    m_current = false;
    screen->refreshCurrent();
    QCOMPARE(text(screen, "smart-devices-identity-changed"), QStringLiteral("工作身份已切换，请重新打开智能设备"));
    QVERIFY(!findOpen<QWidget>(screen, "smart-devices-grid"));
  }

  // Back from a device opened from the keyboard, one ring shows: the grid rings its current card
  // itself and the window's ring stays off the grid. After a click the card shows no ring.
  void backFromADeviceShowsOneRing() {
    kit::FocusRing::install();
    auto *screen = show(new SmartDevicesScreen(m_service.get(), isCurrent(), {}, {}), QSize(800, 600));
    QTRY_COMPARE(screen->gridModel()->rowCount(), 2);
    auto *grid = findOpen<SmartDeviceGridView>(screen, "smart-devices-grid");
    QVERIFY(grid);
    // Keyboard focus goes to the active window, so the hasFocus checks below need this one active.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    grid->setFocus(Qt::TabFocusReason);
    // Right and then Left ends on the first card but makes it current through the keyboard, which
    // is the state in which the grid draws its ring.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Left);
    QTRY_VERIFY(grid->hasFocus() && grid->currentIndex().isValid());
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(screen->detail() && screen->detail()->isVisible());
    // Sent to whichever widget has the focus inside the detail page, as a key press from the user
    // would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!screen->detail());
    QTRY_VERIFY(grid->hasFocus());
    // The keyboard must still count as in use, or the missing window ring below could come from
    // mouse mode and not from the grid drawing its own.
    QVERIFY(kit::FocusRing::keyboardInUse());
    QVERIFY2(!kit::FocusRing::currentTarget(),
             qPrintable(kit::FocusRing::currentTarget() ? kit::FocusRing::currentTarget()->objectName() : QString()));
    {
      // The current card's own ring.
      const QImage ringed = grid->viewport()->grab().toImage();
      grid->clearFocus();
      QTest::qWait(20);
      // The pictures with and without focus must differ, which shows that the grid really draws a
      // ring on its current card.
      QVERIFY(grid->viewport()->grab().toImage() != ringed);
      grid->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(grid->hasFocus());
    }
    // A click leaves the focus on the grid and no ring at all.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(grid->viewport()->width() - 4, grid->viewport()->height() - 4));
    // The click landed 4 pixels inside the bottom right corner, away from the two cards in the top
    // row.
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(kit::FocusRing::currentTarget(), nullptr);
    QTest::qWait(20);
    const QImage clicked = grid->viewport()->grab().toImage();
    grid->clearFocus();
    QTest::qWait(20);
    // The opposite of the check above: after a mouse click the focused and the unfocused grid look
    // the same, so no ring is drawn although the grid has the focus.
    QCOMPARE(clicked, grid->viewport()->grab().toImage());
  }

  void screenFailures_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");
    // A 404 says the identity may not see the devices, so the rows go; a 500 says nothing about
    // them, so the two rows already loaded stay under the error text.
    QTest::newRow("404 empties") << FakeReply::json(404, ordered_json::object()) << 0 << "当前身份暂时无法查看这些设备";
    QTest::newRow("500 keeps") << FakeReply::json(500, ordered_json::object()) << 2 << "岚枢PRO暂时无法加载，请重试";
  }
  void screenFailures() {
    QFETCH(ServerReply, reply);
    QFETCH(int, rows);
    QFETCH(QString, error);
    auto *screen = show(new SmartDevicesScreen(m_service.get(), isCurrent(), {}, {}));
    QTRY_COMPARE(screen->gridModel()->rowCount(), 2);
    // Replaced only after the first load succeeded, so there are rows to keep or to drop.
    route("devices", {reply});
    QVERIFY(click(screen, "smart-devices-refresh"));
    QTRY_COMPARE(text(screen, "smart-devices-error"), error);
    QCOMPARE(screen->gridModel()->rowCount(), rows);
    VERIFY_LAYOUT(m_window.get());
  }

  void embeddedPagesComeFromTheirFactories() {
    // The factory gets the parent for its page and is asked for the AI family; the facility
    // factory is left empty and gives the placeholder.
    auto *screen = show(new SmartDevicesScreen(m_service.get(), isCurrent(), [](QWidget *parent) {
      auto *page = new QLabel(QStringLiteral("AI"), parent);
      page->setObjectName(QStringLiteral("ai-page"));
      return page;
    }, {}));
    QVERIFY(click(screen, "smart-devices-family-ai"));
    QVERIFY(findOpen<QLabel>(screen, "ai-page"));
    // The chosen chip is the only one shown as chosen.
    QVERIFY(findOpen<QAbstractButton>(screen, "smart-devices-family-ai")->isChecked());
    QVERIFY(!findOpen<QAbstractButton>(screen, "smart-devices-family-pro")->isChecked());
    QVERIFY(click(screen, "smart-devices-family-facility"));
    QVERIFY(findOpen<QLabel>(screen, "smart-devices-facility-page-empty"));
    QVERIFY(findOpen<QAbstractButton>(screen, "smart-devices-family-facility")->isChecked());
    QVERIFY(!findOpen<QAbstractButton>(screen, "smart-devices-family-ai")->isChecked());
  }

  // ---- the detail page ----

  void detailOverviewSortsMeasurementsAndShowsOutputs() {
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QCOMPARE(detail->nodes().size(), 3);
    QStringList names;
    for (QLabel *label : detail->findChildren<QLabel *>("smart-measurement-name")) {
      if (label->isVisible()) names << label->text();
    }
    // Names that are numbers come first and are sorted by value, so 2 precedes 10 although the
    // reply and a plain text sort put 10 first; the other names follow.
    QCOMPARE(names, (QStringList{"通道 2", "通道 10", "A", "B"}));
    QCOMPARE(text(detail, "output-state-relay1"), QStringLiteral("已断开"));
    QCOMPARE(text(detail, "output-state-ao1"), QStringLiteral("设定 1500 mV"));
    // The state reply has relay and analog values but nothing for the vfd, so the page says that
    // no value was reported and offers no button to switch it on.
    QCOMPARE(text(detail, "output-state-vfd"), QStringLiteral("暂无上报值"));
    QVERIFY(!findOpen<QAbstractButton>(detail, "output-on-vfd"));
    QVERIFY(text(detail, "smart-device-status").startsWith(QStringLiteral("岚枢PRO · 在线 · 最后接收 ")));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-device-overview-1280.png"));
    m_window->resize(800, 600);
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-device-overview-800.png"));
  }

  void relayCommandIsAskedFirstAndFollowedToItsReceipt() {
    // With an empty queue a command sent without being confirmed would be answered with 500; the
    // count after the cancel shows that none was sent.
    route("command", {});
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(click(detail, "output-on-relay1"));
    kit::Dialog *confirm = nullptr;
    // The assignment sits inside the condition because QTRY_VERIFY evaluates it again until the
    // dialog is there, and confirm keeps the pointer that was found last.
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-output-confirm")) != nullptr);
    // The question must name the device, the output and the new state, so the user can see what is
    // about to switch.
    QVERIFY(confirm->message().contains(QStringLiteral("一号泵站")));
    QVERIFY(confirm->message().contains(QStringLiteral("进水泵")));
    QVERIFY(confirm->message().contains(QStringLiteral("接通")));
    QVERIFY(click(confirm, "smart-output-confirm-cancel"));
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "smart-output-confirm"));
    QCOMPARE(count("command", "POST"), 0);

    route("command", {ok({{"command", command("c1", "pending")}})});
    QVERIFY(click(detail, "output-on-relay1"));
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-output-confirm")) != nullptr);
    QVERIFY(click(confirm, "smart-output-confirm-confirm"));
    QTRY_COMPARE(count("command", "POST"), 1);
    QTRY_COMPARE(text(detail, "output-status-relay1"), QStringLiteral("等待设备执行…"));
    // While a command is under way the output takes no second one.
    QVERIFY(!findOpen<QAbstractButton>(detail, "output-on-relay1")->isEnabled());
    const ordered_json body = requestJson(service().requests("POST", kPath).last());
    // The app makes the request id itself and sends it with the command, which lets it look for
    // the command later even if the answer is lost.
    QVERIFY(QString::fromStdString(body["request_id"].get<std::string>()).startsWith(QStringLiteral("app-")));
    QCOMPARE(body["payload"], (ordered_json{{"relay_index", 1}, {"target_state", true}}));
    QVERIFY(detail->outputPolling());

    // One reply for each of the two polls: the first takes delivered, the second gets acked, which
    // then repeats. The status is awaited between the two advances, so each poll is answered
    // before the next one is due.
    route("command", {ok({{"command", command("c1", "delivered")}}), ok({{"command", command("c1", "acked")}})});
    m_clock.advance(2s);
    QTRY_COMPARE(text(detail, "output-status-relay1"), QStringLiteral("设备正在执行…"));
    m_clock.advance(2s);
    QTRY_COMPARE(text(detail, "output-status-relay1"), QStringLiteral("操作已完成"));
    // An acknowledged command is settled: the polling ends and the button can be used again.
    QTRY_VERIFY(!detail->outputPolling());
    QVERIFY(findOpen<QAbstractButton>(detail, "output-on-relay1")->isEnabled());
  }

  void aReceiptLineLeavesTheOtherCardsOfItsRowInPlace() {
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    // pos() is relative to the parent widget, so this measures where the button sits inside its
    // own card and not on the page.
    const auto buttonTop = [detail] { return findOpen<QWidget>(detail, "output-set-ao1")->pos().y(); };
    // Both cards must start in one row, or a taller relay card could not affect the analog one and
    // the test would prove nothing.
    QCOMPARE(findOpen<QWidget>(detail, "smart-output-ao1")->y(), findOpen<QWidget>(detail, "smart-output-relay1")->y());
    const int before = buttonTop();
    route("command", {ok({{"command", command("c1", "pending")}})});
    QVERIFY(click(detail, "output-on-relay1"));
    kit::Dialog *confirm = nullptr;
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-output-confirm")) != nullptr);
    QVERIFY(click(confirm, "smart-output-confirm-confirm"));
    QTRY_COMPARE(text(detail, "output-status-relay1"), QStringLiteral("等待设备执行…"));
    // The new status line changes the layout in a posted event; the position is compared after
    // that has run.
    QTest::qWait(0);
    QCOMPARE(buttonTop(), before);
  }

  void lostReceiptIsFoundInTheCommandLog() {
    // The service records the command but never answers it, so the app cannot know whether the
    // device was switched.
    route("command", {FakeReply::never()});
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(click(detail, "output-off-relay1"));
    kit::Dialog *confirm = nullptr;
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-output-confirm")) != nullptr);
    api::fileapi::setTimeoutScaleForTesting(0.01);  // the write that never answers gives up soon
    QVERIFY(click(confirm, "smart-output-confirm-confirm"));
    QTRY_COMPARE_WITH_TIMEOUT(text(detail, "output-status-relay1"), QStringLiteral("正在确认结果…"), 5000);
    // Waits until the output no longer counts as being checked, so the scale is not changed back
    // in the middle of that work.
    QTRY_VERIFY_WITH_TIMEOUT(!detail->outputChecking(detail->nodes().first().nodeId), 10000);
    // Only the lost write times out: the log check must not, however slow the machine.
    api::fileapi::setTimeoutScaleForTesting(1.0);
    // The service keeps the request id of a write that got no answer. Reading the optional
    // directly relies on that; the last check of this test shows that it is cleared once the
    // result is known.
    const QString requestId = *m_service->pendingOutputRequest(detail->nodes().first());

    // The command id c9 was never seen by the page, so the entry can be matched only by the
    // request id.
    route("commands", {ok({{"items", {command("c9", "acked", requestId.toStdString())}}})});
    // Four steps make 8 seconds, in which the log must not be read; the fifth step reaches 10
    // seconds and brings the read that settles the output.
    for (int i = 0; i < 4; ++i) m_clock.advance(2s);
    QTest::qWait(50);
    QCOMPARE(count("commands"), 0);
    QCOMPARE(detail->outputStatusText(detail->nodes().first()), QStringLiteral("正在确认结果…"));
    m_clock.advance(2s);
    QTRY_COMPARE(text(detail, "output-status-relay1"), QStringLiteral("操作已完成"));
    QVERIFY(!m_service->pendingOutputRequest(detail->nodes().first()));
  }

  void pendingCommandSurvivesReopeningThePage() {
    route("command", {ok({{"command", command("c1", "pending")}})});
    const SmartNode relay = SmartNode::fromJson(nodesReply()["nodes"][0], QStringLiteral("d1"));
    // Sent through the service before a page exists. The pending command therefore lives in the
    // service, and the page opened next has to pick it up from there and go on following it.
    EXPECT_VALUE(run(m_service->outputCommand(relay, true, QStringLiteral("app-1-1"))));
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QCOMPARE(text(detail, "output-status-relay1"), QStringLiteral("正在确认结果…"));
    QVERIFY(detail->outputPolling());
    // The command is still pending after 30 seconds, so the text changes to the timeout wording.
    // It does not turn into a failure, as the device may yet carry it out.
    m_clock.advance(30s);
    QTRY_COMPARE(text(detail, "output-status-relay1"), QStringLiteral("响应超时，正在确认"));
  }

  void hidingThePageStopsThePolling() {
    route("command", {ok({{"command", command("c1", "pending")}})});
    const SmartNode relay = SmartNode::fromJson(nodesReply()["nodes"][0], QStringLiteral("d1"));
    EXPECT_VALUE(run(m_service->outputCommand(relay, true, QStringLiteral("app-1-1"))));
    auto *detail = openDetail();
    QTRY_VERIFY(detail->outputPolling());
    QVERIFY(detail->snapshotRunning());
    // One call must stop both timers, the one that follows the output and the one that reads the
    // state snapshot.
    detail->setResumed(false);
    QVERIFY(!detail->outputPolling());
    QVERIFY(!detail->snapshotRunning());
    const int states = count("state");
    detail->setResumed(true);
    // Resuming reads the state once and at once, without the clock moving. The output polling also
    // resumes, with its tick count back at zero.
    QTRY_COMPARE(count("state"), states + 1);
    QVERIFY(detail->outputPolling());
    QCOMPARE(detail->outputTicks(), 0);
  }

  void refreshFailureKeepsTheDeviceOrLosesAccess() {
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    route("state", {FakeReply::json(500, ordered_json::object())});
    // Ten seconds bring the next state read. The failed one keeps the device with a notice that
    // its data is old; the 403 after it takes the page away.
    m_clock.advance(10s);
    QTRY_COMPARE(detail->staleNotice(), std::optional<QString>(QStringLiteral("暂未取得最新状态，保留上次数据")));
    QCOMPARE(detail->device().name, QStringLiteral("一号泵站"));
    route("state", {FakeReply::json(403, ordered_json::object())});
    m_clock.advance(10s);
    QTRY_VERIFY(detail->accessLost());
    QCOMPARE(text(detail, "smart-device-no-access"), QStringLiteral("当前身份无法查看此设备"));
    QVERIFY(!detail->snapshotRunning());
    const int states = count("state");
    // Time for three more reads. None may come, because losing access also ends the snapshot
    // timer.
    m_clock.advance(30s);
    QTest::qWait(50);
    QCOMPARE(count("state"), states);
  }

  void analogValueOutOfRangeKeepsTheDialogOpen() {
    // The command is answered as acked at once, so the output is done without a poll and without
    // moving the clock.
    route("command", {ok({{"command", command("c2", "acked")}})});
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(click(detail, "output-set-ao1"));
    kit::Dialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<kit::Dialog>(m_window.get(), "smart-analog-dialog")) != nullptr);
    auto *field = findOpen<QLineEdit>(dialog, "smart-analog-value");
    // The field starts with the present set value, the 1500 mV of the state reply.
    QCOMPARE(field->text(), QStringLiteral("1500"));
    // One above the maximum, a fraction, and no number at all: each gives the same message and
    // leaves the dialog open for another try.
    for (const char *bad : {"10001", "2.5", "abc"}) {
      field->setText(QString::fromLatin1(bad));
      QVERIFY(click(dialog, "smart-analog-confirm"));
      QCOMPARE(text(dialog, "smart-analog-error"), QStringLiteral("请输入范围内的整数"));
      QVERIFY(dialog->isVisible());
    }
    // The maximum itself is allowed. A valid value still goes through the confirmation before it
    // is sent.
    field->setText(QStringLiteral("10000"));
    QVERIFY(click(dialog, "smart-analog-confirm"));
    kit::Dialog *confirm = nullptr;
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-output-confirm")) != nullptr);
    QVERIFY(confirm->message().contains(QStringLiteral("10000 mV")));
    QVERIFY(click(confirm, "smart-output-confirm-confirm"));
    QTRY_COMPARE(count("command", "POST"), 1);
    QCOMPARE(requestJson(service().requests("POST", kPath).last())["payload"],
             (ordered_json{{"channel", 1}, {"millivolts", 10000}}));
    QTRY_COMPARE(text(detail, "output-status-ao1"), QStringLiteral("操作已完成"));
  }

  void analogRange_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("hasMax");
    QTest::addColumn<bool>("accepted");
    // Both ends of 10 to 100 are accepted and 101 is not. Without a maximum even 50 is refused, so
    // a node with an incomplete range takes no value.
    QTest::newRow("max") << "100" << true << true;
    QTest::newRow("min") << "10" << true << true;
    QTest::newRow("above") << "101" << true << false;
    QTest::newRow("no max") << "50" << false << false;
  }
  void analogRange() {
    QFETCH(QString, input);
    QFETCH(bool, hasMax);
    QFETCH(bool, accepted);
    SmartNode node;
    node.min = 10;
    if (hasMax) node.max = 100;
    QCOMPARE(smartAnalogValue(input, node).has_value(), accepted);
  }

  // The firmware button and an output's "名称与备注" do different things: each has its own icon.
  void firmwareAndNodeEditHaveTheirOwnIcons() {
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QToolButton *firmware = nullptr;
    QToolButton *edit = nullptr;
    QTRY_VERIFY((firmware = detail->findChild<QToolButton *>(QStringLiteral("smart-device-firmware"))) &&
                firmware->isVisible());
    QTRY_VERIFY((edit = detail->findChild<QToolButton *>(QStringLiteral("output-edit-relay1"))) && edit->isVisible());
    const QColor ink = kit::Theme::current().colors().onSurfaceVariant;
    // Draws the settings icon in the theme's colour at the given size. The pictures are compared
    // pixel by pixel, so colour and size have to match those of the button: 20 for the firmware
    // button, 18 for the edit button.
    const auto gear = [&ink](int size) {
      return kit::lineIcon(kit::Icon::Settings, ink, size).pixmap(size, size).toImage();
    };
    QCOMPARE(firmware->icon().pixmap(20, 20).toImage(), gear(20));
    QVERIFY(edit->icon().pixmap(18, 18).toImage() != gear(18));
  }

  void nodeRenameRefusedForAStaleRevisionKeepsTheName() {
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(click(detail, "output-edit-relay1"));
    kit::Dialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<kit::Dialog>(m_window.get(), "smart-node-dialog")) != nullptr);
    auto *name = findOpen<QLineEdit>(dialog, "smart-node-name");
    // A name of spaces alone is empty once trimmed, and saving it must send nothing.
    name->setText(QStringLiteral("   "));
    QVERIFY(click(dialog, "smart-node-save"));
    QTest::qWait(50);
    QCOMPARE(count("save_node", "PUT"), 0);

    // The first save meets the conflict and the second succeeds, so the same dialog goes through
    // both.
    route("save_node", {FakeReply::json(409, {{"error", {{"code", "revision_conflict"}}}}), ok(ordered_json::object())});
    name->setText(QStringLiteral("  一号进水泵 "));
    findOpen<QPlainTextEdit>(dialog, "smart-node-note")->setPlainText(QStringLiteral(" 夜间停用 "));
    QVERIFY(click(dialog, "smart-node-save"));
    QTRY_COMPARE(text(dialog, "smart-node-error"), QStringLiteral("名称已被更新，请返回刷新后再编辑"));
    // After the refusal the field still holds exactly what was typed, spaces included, while the
    // request carried the trimmed name and note. The expected revision 3 is the one the page read
    // with the nodes.
    QCOMPARE(name->text(), QStringLiteral("  一号进水泵 "));
    QCOMPARE(requestJson(service().requests("PUT", kPath).last()),
             (ordered_json{{"name", "一号进水泵"}, {"note", "夜间停用"}, {"expected_revision", 3}}));
    const int nodeReads = count("nodes");
    QVERIFY(click(dialog, "smart-node-save"));
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "smart-node-dialog"));
    // A successful save closes the dialog and reads the nodes again once, which brings the new
    // name and revision.
    QTRY_COMPARE(count("nodes"), nodeReads + 1);
  }

  void recordsAndTrendSections() {
    // The first page carries next_before_id, so there is more to load; the second does not, and
    // the button for more disappears with it.
    route("commands", {ok({{"items", {command("c1", "acked"), command("c2", "failed")}}, {"next_before_id", "c2"}}),
                       ok({{"items", {command("c0", "expired")}}})});
    const qint64 now = kStart.toSecsSinceEpoch();
    ordered_json buckets = ordered_json::array();
    // Twenty buckets a minute apart, starting an hour ago, with values of 1.5 times the index.
    // Bucket 7 is null instead of 10.5 and still counts as a point, so the series keeps all 20.
    for (int i = 0; i < 20; ++i) {
      buckets.push_back({{"from", now - 3600 + i * 60}, {"values", {{"selected", i == 7 ? ordered_json() : ordered_json(i * 1.5)}}}});
    }
    route("series", {ok({{"series", {{{"sensor_id", "s1"}, {"unit", "mA"}, {"buckets", buckets}}}}})});
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(click(detail, "smart-device-section-records"));
    QTRY_COMPARE(detail->records().size(), 2);
    QVERIFY(findOpen<QWidget>(detail, "smart-record-1"));
    QVERIFY(click(detail, "smart-device-records-more"));
    QTRY_COMPARE(detail->records().size(), 3);
    QVERIFY(!findOpen<QWidget>(detail, "smart-device-records-more"));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-device-records-1280.png"));
    m_window->resize(800, 600);
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-device-records-800.png"));

    // The baseline for switching sections: opening the trend reads the series but must not read
    // the state again.
    const int states = count("state");
    QVERIFY(click(detail, "smart-device-section-trend"));
    QTRY_VERIFY(detail->series().has_value());
    QCOMPARE(count("state"), states);
    QCOMPARE(detail->series()->points.size(), 20);
    QVERIFY(findOpen<QWidget>(detail, "smart-trend-chart"));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-device-trend-1280.png"));
    m_window->resize(800, 600);
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-device-trend-800.png"));
  }

  void forecastRelatedSensorsAreCapped() {
    // A forecast that is unavailable is still a successful answer; its reason is turned into the
    // text shown.
    route("forecast", {ok({{"status", "unavailable"}, {"reason", "insufficient_samples"}})});
    auto *detail = openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(click(detail, "smart-device-section-forecast"));
    QTRY_COMPARE(text(detail, "smart-forecast-status"), QStringLiteral("样本不足，暂无法预测"));
    detail->toggleRelated(QStringLiteral("s2"));
    QTRY_VERIFY(!detail->loading());
    QCOMPARE(text(detail, "smart-forecast-related-title"), QStringLiteral("关联参数（1/4）"));
    // Making s2 the forecast sensor removes it from the related ones, as a sensor is not related
    // to itself; the counter goes from 1 back to 0 of 4. The last request must already name the
    // new sensor.
    detail->setSensor(QStringLiteral("s2"));
    QTRY_VERIFY(!detail->loading());
    QVERIFY(detail->relatedSensorIds().isEmpty());
    QCOMPARE(text(detail, "smart-forecast-related-title"), QStringLiteral("关联参数（0/4）"));
    const ordered_json body = requestJson(service().requests("POST", kPath).last());
    QCOMPARE(body["sensor_id"], "s2");
  }

  // ---- the firmware page ----

  void firmwareUpgradeIsAskedFirstAndFollowed() {
    const ordered_json release{{"release_id", "rel-2"}, {"version", "2.0.0"}, {"hardware_model", "LS"}, {"notes", "修复"}};
    // Until the upgrade is confirmed only the check is answered; another action gets 500.
    service().on("GET", kFirmware, [release](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      if (action == u"check") return ok({{"current_version", "1.0.0"}, {"latest", release}, {"can_upgrade", true}});
      return FakeReply::json(500, ordered_json::object());
    });
    auto *page = show(new SmartFirmwarePage(QStringLiteral("d1"), QStringLiteral("一号泵站"),
                                            std::make_unique<SmartFirmwareService>(kTestToken, kContext), isCurrent(), m_clock));
    QTRY_VERIFY(page->check().has_value());
    QCOMPARE(text(page, "smart-firmware-availability"), QStringLiteral("发现新版本"));
    settle();  // the card's wrapped texts take their height in the layout pass after the answer
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-firmware-1280.png"));

    QVERIFY(click(page, "smart-firmware-upgrade"));
    kit::Dialog *confirm = nullptr;
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-firmware-confirm")) != nullptr);
    QVERIFY(confirm->message().contains(QStringLiteral("1.0.0")));
    QVERIFY(confirm->message().contains(QStringLiteral("2.0.0")));
    QVERIFY(confirm->message().contains(QStringLiteral("升级会暂停采集和输出并重启，请保持供电和网络。")));
    QVERIFY(click(confirm, "smart-firmware-confirm-cancel"));
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "smart-firmware-confirm"));
    QCOMPARE(service().requests("POST", kFirmware).size(), 0);

    // Shared with the handlers, so the test can change the job's status between polls and the list
    // can return the id that the page made up.
    auto jobStatus = std::make_shared<QString>(QStringLiteral("pending"));
    auto requestId = std::make_shared<std::string>();
    service().on("POST", kFirmware, [requestId](const ServerRequest &request) {
      *requestId = requestJson(request)["request_id"].get<std::string>();
      return ok({{"update_id", *requestId}, {"release_id", "rel-2"}});
    });
    service().on("GET", kFirmware, [release, jobStatus, requestId](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"check") {
        // This answer already names the new version, but the page shows it only after it checks
        // again, once the job is confirmed.
        return ok({{"current_version", "2.0.0"}, {"latest", release}, {"can_upgrade", false}, {"blocked_reason", "firmware_up_to_date"}});
      }
      return ok({{"items", {{{"update_id", *requestId}, {"release_id", "rel-2"}, {"version", "2.0.0"},
                             {"status", jobStatus->toStdString()}}}}});
    });
    QVERIFY(click(page, "smart-firmware-upgrade"));
    QTRY_VERIFY((confirm = findOpen<kit::Dialog>(m_window.get(), "smart-firmware-confirm")) != nullptr);
    QVERIFY(click(confirm, "smart-firmware-confirm-confirm"));
    QTRY_VERIFY(page->update().has_value());
    // The request id has 32 characters, and the service returns it as the update id that the page
    // then follows.
    QCOMPARE(QString::fromStdString(*requestId).size(), 32);
    QCOMPARE(text(page, "smart-firmware-stage"), QStringLiteral("等待设备领取升级"));
    QVERIFY(page->timerArmed());
    QVERIFY(!findOpen<QWidget>(page, "smart-firmware-upgrade"));

    // Polled every 2 s until 180 s after the last resume; then paused with its notice.
    *jobStatus = QStringLiteral("downloading");
    m_clock.advance(2s);
    QTRY_COMPARE(text(page, "smart-firmware-stage"), QStringLiteral("设备正在下载固件"));
    // 100 steps of 2 seconds make 200, enough to pass the 180 second limit, and they keep the loop
    // finite if the timer never stops. Waiting for busy() to end lets each poll be answered before
    // the next advance.
    for (int i = 0; i < 100 && page->timerArmed(); ++i) {
      m_clock.advance(2s);
      QTRY_VERIFY(!page->busy());
    }
    QVERIFY(!page->timerArmed());
    QCOMPARE(page->notice(), std::optional<QString>(QStringLiteral("查询已暂停，可继续重查升级结果")));
    QCOMPARE(findOpen<QAbstractButton>(page, "smart-firmware-refresh")->toolTip(), QStringLiteral("重查升级结果"));

    *jobStatus = QStringLiteral("confirmed");
    // The timer is off, so only this click asks again. The job has ended by now, and the page
    // drops its update id and checks the version anew.
    QVERIFY(click(page, "smart-firmware-refresh"));
    QTRY_COMPARE(text(page, "smart-firmware-stage"), QStringLiteral("设备已确认新固件"));
    QTRY_COMPARE(text(page, "smart-firmware-current"), QStringLiteral("2.0.0"));
    QVERIFY(!page->updateId());
    QVERIFY(!findOpen<QWidget>(page, "smart-firmware-upgrade"));
    m_window->resize(800, 600);
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart-firmware-800.png"));
  }

  void firmwarePollStopsOnAMismatchAndPausesInTheBackground() {
    // The check reports a job that this page did not start, and the page must follow it all the
    // same.
    const ordered_json job{{"update_id", "u1"}, {"release_id", "rel-2"}, {"version", "2.0.0"}, {"status", "installed"}};
    auto other = std::make_shared<bool>(false);
    service().on("GET", kFirmware, [job, other](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"check") {
        return ok({{"current_version", "1.0.0"}, {"active_update", job}, {"can_upgrade", false},
                   {"blocked_reason", "update_in_progress"}});
      }
      // A copy, since the job captured by the handler is const. Only the version changes while the
      // update id stays, so the page has to compare more than the id.
      ordered_json listed = job;
      if (*other) listed["version"] = "3.0.0";
      return ok({{"items", {listed}}});
    });
    auto *page = show(new SmartFirmwarePage(QStringLiteral("d1"), QStringLiteral("一号泵站"),
                                            std::make_unique<SmartFirmwareService>(kTestToken, kContext), isCurrent(), m_clock));
    QTRY_VERIFY(page->timerArmed());
    QCOMPARE(text(page, "smart-firmware-availability"), QStringLiteral("设备已有升级任务"));
    page->setResumed(false);
    QVERIFY(!page->timerArmed());
    const qsizetype polls = service().requests("GET", kFirmware).size();
    // Ten seconds would bring several polls at the 2 second interval; while paused the number of
    // requests must not change.
    m_clock.advance(10s);
    QTest::qWait(50);
    QCOMPARE(service().requests("GET", kFirmware).size(), polls);
    *other = true;
    page->setResumed(true);
    QTRY_COMPARE(page->errorText(), std::optional<QString>(QStringLiteral("升级任务与目标版本不一致，请联系设备管理员")));
    // A mismatch ends the polling, but unlike a confirmed upgrade it keeps the update id.
    QVERIFY(!page->timerArmed());
    QVERIFY(page->updateId());
  }

  void firmwareShowsNoTechnicalServerText() {
    service().on("GET", kFirmware, FakeReply::json(500, {{"status", "error"}, {"message", "SQLSTATE[42000] syntax error"}}));
    auto *page = show(new SmartFirmwarePage(QStringLiteral("d1"), QStringLiteral("一号泵站"),
                                            std::make_unique<SmartFirmwareService>(kTestToken, kContext), isCurrent(), m_clock));
    // The text of a 500 may hold database errors, so the page puts its own words in its place.
    QTRY_COMPARE(page->errorText(), std::optional<QString>(QStringLiteral("读取未完成，请重试")));
    service().on("GET", kFirmware, FakeReply::json(403, {{"status", "error"}, {"message", "无权查看该设备"}}));
    QVERIFY(click(page, "smart-firmware-refresh"));
    QTRY_VERIFY(page->blocked());
    // The message of a 403 is written for the user and is shown as it came; the page also counts
    // as blocked from then on.
    QCOMPARE(page->errorText(), std::optional<QString>(QStringLiteral("无权查看该设备")));
    QVERIFY(findOpen<QLabel>(page, "smart-firmware-blocked"));
  }
};

VELTRO_TEST_MAIN(SmartDevicesScreensTest)
#include "smart_devices_screens_test.moc"
