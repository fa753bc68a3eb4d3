// The office viewer: its commands and controller without a page, then the built page on the real
// engine offscreen, served by its loopback server with the development service's demo documents.

#include "test_main.h"

#include "await_task.h"
#ifndef Q_MOC_RUN  // its raw strings confuse moc's reading of the namespaces
#include "demo_documents.h"
#endif
#include "foundation/async/clock.h"
#include "webview/web_surface.h"
#include "files/widgets/veltro_office_view.h"
#include "kit/keyboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest/QtTest>
#include <stdexcept>

using namespace veltro;
using namespace veltro::files;
using veltro::test::awaitTask;
using veltro::test::startTask;

namespace {

// These tests cover the office viewer in two layers. The first group drives the command queue, the
// controller and the event filter directly, with messages collected in a list and time moved by a
// fake clock. The second opens whole viewers, mostly with the built page on the real engine, and
// follows a document to ready or to a failure text. Tests that need the page skip themselves when
// its bundle is absent. Commands flow from the controller to the page and are answered by id,
// while events come back through a channel name that the host checks.
constexpr char16_t kLegacyText[] = u"此文件为旧版 Office 格式，暂不能在应用内预览，请使用其它应用打开或下载原文件。";

// The path is relative to the test program, not to the working directory, so the result does not
// depend on where the tests are started.
bool bundleBuilt() {
  return QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/../assets/veltro_office/manifest.json"));
}

// A page-side script's value (the engine answers from its own process).
QVariant evaluate(platform::WebSurface *surface, const QString &script) {
  // Shared with the callback because an answer may come after the wait has given up and this
  // function has returned; a local captured by reference would be gone by then. The outer pointer
  // is for lifetime, the optional tells "no answer yet" from an empty answer.
  auto answer = std::make_shared<std::optional<QVariant>>();
  surface->evaluateScript(script, [answer](const QVariant &value) { *answer = value; });
  if (!QTest::qWaitFor([&] { return answer->has_value(); }, 10000)) return {};
  return **answer;
}

// A bridge call as the page would make it, on a channel of its own.
QString postFromPage(const QString &eventJson) {
  return QStringLiteral(
             "new QWebChannel(qt.webChannelTransport, function (c) {"
             "  c.objects.VeltroOfficeEvent.post('VeltroOfficeEvent', JSON.stringify([%1]));"
             "}); true;")
      .arg(eventJson);
}

}  // namespace

class VeltroOfficeViewTest : public QObject {
  Q_OBJECT

 private:
  // Made anew for each test row in init. Commands and views keep using it, so it must outlive
  // both.
  async::FakeClock *clock = nullptr;
  // Messages the commands handed out, in sending order; freshCommands empties it.
  QList<Json> sent;
  std::unique_ptr<VeltroOfficeCommands> commands;

  // Starts over with a new object, so the first request of a test has id 1, which the literal
  // results below rely on. Passing false leaves out markReady and gives the state before the page
  // has reported.
  VeltroOfficeCommands &freshCommands(bool ready = true) {
    sent.clear();
    commands = std::make_unique<VeltroOfficeCommands>([this](const Json &message) { sent << message; }, *clock);
    if (ready) commands->markReady();
    return *commands;
  }

  // Keeps a shown viewer together with its spies. The host widget owns the view, so "view" is a
  // plain pointer. Members are destroyed in reverse order, the spies before the host. platform()
  // asks the view anew because showDocument can replace the platform view.
  struct Viewer {
    std::unique_ptr<QWidget> host;
    VeltroOfficeView *view = nullptr;
    std::unique_ptr<QSignalSpy> ready;
    std::unique_ptr<QSignalSpy> errors;
    VeltroOfficePlatformView *platform() const { return view->platformView(); }
  };

  // The spies are connected before showDocument, so a signal from an early failure is counted too.
  // The controller stays the caller's, and the tests declare it before the viewer so that it is
  // still there when the viewer is torn down.
  Viewer open(const QString &name, const QByteArray &bytes, VeltroOfficeController *controller) {
    Viewer viewer;
    viewer.host = std::make_unique<QWidget>();
    viewer.host->resize(1000, 700);
    auto *box = new QVBoxLayout(viewer.host.get());
    viewer.view = new VeltroOfficeView(viewer.host.get(), *clock);
    box->addWidget(viewer.view);
    viewer.ready = std::make_unique<QSignalSpy>(viewer.view, &VeltroOfficeView::ready);
    viewer.errors = std::make_unique<QSignalSpy>(viewer.view, &VeltroOfficeView::error);
    viewer.host->show();
    viewer.view->showDocument(name, bytes, controller);
    return viewer;
  }

 private Q_SLOTS:
  void init() { clock = new async::FakeClock; }
  void cleanup() {
    // Before the clock is deleted, since the commands were given a reference to it.
    commands.reset();
    delete clock;
    clock = nullptr;
  }

  // ---- Commands and controller ----

  void commandsBeforeReadyAnswerNoAndSendNothing() {
    VeltroOfficeCommands &c = freshCommands(false);
    // The request completes by itself with false. No id is used up either, so the first command
    // after ready would still be number 1.
    QCOMPARE(awaitTask(c.request(QStringLiteral("go-to"), Json{{"index", 2}})), false);
    QVERIFY(sent.isEmpty());
    QCOMPARE(c.lastId(), 0);
  }

  // The messages are compared as text, so the order of the keys matters as well as their values:
  // type, id, then the payload's own fields.
  void commandMessageCarriesTypeIdThenPayload() {
    VeltroOfficeCommands &c = freshCommands();
    auto first = startTask(c.request(QStringLiteral("go-to"), Json{{"index", 3}}));
    auto second = startTask(c.request(QStringLiteral("interaction"), Json{{"enabled", false}}));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(QString::fromStdString(sent[0].dump()), QStringLiteral(R"({"type":"go-to","id":1,"index":3})"));
    QCOMPARE(QString::fromStdString(sent[1].dump()), QStringLiteral(R"({"type":"interaction","id":2,"enabled":false})"));
    // Answers the second command first. The id alone pairs a result with its request, so the first
    // one keeps waiting and one command stays pending.
    c.receive(Json{{"type", "result"}, {"id", 2}, {"value", true}});
    QTRY_VERIFY(second->done);
    QCOMPARE(*second->value, true);
    QVERIFY(!first->done);
    QCOMPARE(c.pendingCount(), 1);
  }

  // Only a JSON true means yes. The text "true", the number 1 and a missing value still finish the
  // command, but with false.
  void resultValue_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << R"({"type":"result","id":1,"value":true})" << true;
    QTest::newRow("false") << R"({"type":"result","id":1,"value":false})" << false;
    QTest::newRow("text true") << R"({"type":"result","id":1,"value":"true"})" << false;
    QTest::newRow("number 1") << R"({"type":"result","id":1,"value":1})" << false;
    QTest::newRow("no value") << R"({"type":"result","id":1})" << false;
  }
  void resultValue() {
    QFETCH(QString, result);
    QFETCH(bool, expected);
    VeltroOfficeCommands &c = freshCommands();
    auto answer = startTask(c.request(QStringLiteral("go-to"), Json{{"index", 0}}));
    c.receive(json::parse(result));
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, expected);
  }

  // In contrast to resultValue, these messages must leave the command waiting. An id has to be a
  // number: "1" as text does not match 1.
  void resultsThatMatchNothingAreIgnored_data() {
    QTest::addColumn<QString>("result");
    QTest::newRow("unknown id") << R"({"type":"result","id":7,"value":true})";
    QTest::newRow("id as text") << R"({"type":"result","id":"1","value":true})";
    QTest::newRow("another type") << R"({"type":"ready","id":1,"value":true})";
    QTest::newRow("not an object") << R"([1,true])";
  }
  void resultsThatMatchNothingAreIgnored() {
    QFETCH(QString, result);
    VeltroOfficeCommands &c = freshCommands();
    auto answer = startTask(c.request(QStringLiteral("go-to"), Json{{"index", 0}}));
    c.receive(json::parse(result));
    // Lets the event loop run, so that a command wrongly finished by the message would have
    // resumed before the check.
    QTest::qWait(20);
    QVERIFY(!answer->done);
    QCOMPARE(c.pendingCount(), 1);
  }

  void disposeAnswersEveryWaitingCommandNo() {
    VeltroOfficeCommands &c = freshCommands();
    auto a = startTask(c.request(QStringLiteral("go-to"), Json{{"index", 0}}));
    auto b = startTask(c.request(QStringLiteral("go-to"), Json{{"index", 1}}));
    // Both waiting requests finish with false, so no coroutine is left hanging on a page that has
    // gone.
    c.dispose();
    QTRY_VERIFY(a->done && b->done);
    QCOMPARE(*a->value, false);
    QCOMPARE(*b->value, false);
    c.receive(Json{{"type", "result"}, {"id", 1}, {"value", true}});  // after the end: ignored
    QCOMPARE(awaitTask(c.request(QStringLiteral("go-to"), Json{{"index", 0}})), false);
    // Still the two messages from before dispose: the third request was refused without being
    // sent.
    QCOMPARE(sent.size(), 2);
  }

  void silentPageAnswersNoAfterTenSeconds() {
    VeltroOfficeCommands &c = freshCommands();
    auto answer = startTask(c.request(QStringLiteral("go-to"), Json{{"index", 0}}));
    // 9999 ms is one short of the limit, and the single millisecond below reaches 10000. The fake
    // clock moves just by these calls, so the short real wait between them does not add to it.
    clock->advance(std::chrono::milliseconds(9999));
    QTest::qWait(10);
    QVERIFY(!answer->done);
    clock->advance(std::chrono::milliseconds(1));
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, false);
    // The timed-out command is also forgotten, so the late result with its id finds nothing to
    // answer.
    QCOMPARE(c.pendingCount(), 0);
    // A late answer changes nothing.
    c.receive(Json{{"type", "result"}, {"id", 1}, {"value", true}});
    QCOMPARE(*answer->value, false);
  }

  void controllerRefusesNegativeIndexAndDoesNothingDetached() {
    VeltroOfficeController controller;
    // The exception surfaces when the task is awaited. The check comes before the question of
    // attachment, as the controller is still detached here.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(controller.goTo(-1)));
    awaitTask(controller.goTo(3));  // detached: nothing
    awaitTask(controller.setInteractionEnabled(false));

    QObject older, newer;
    QList<int> pages;
    // The first argument of attach is the owner's identity, which detach compares. The two
    // handlers record different numbers, so the list tells which one ran.
    controller.attach(&older, [&pages](int index) -> QCoro::Task<bool> { pages << index; co_return true; },
                      [](bool) -> QCoro::Task<> { co_return; });
    // Takes over from the older owner. The sum is formed before the shift, so goTo(2) records 102
    // here; the older handler would have recorded 2.
    controller.attach(&newer, [&pages](int index) -> QCoro::Task<bool> { pages << 100 + index; co_return true; },
                      [](bool) -> QCoro::Task<> { co_return; });
    // An old viewer may be torn down after a new one has attached, and its detach must not cut off
    // the new one.
    controller.detach(&older);  // not the attached one: left alone
    QVERIFY(controller.isAttached());
    awaitTask(controller.goTo(2));
    QCOMPARE(pages, QList<int>{102});
    controller.detach(&newer);
    QVERIFY(!controller.isAttached());
  }

  // An event is accepted when the object name matches and the payload is an array holding exactly
  // one object whose channel is the expected text. The rows break one of these conditions at a
  // time; "abd" differs from the expected "abc" in its last letter.
  void acceptedEvent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("accepted");
    const QString ok = QStringLiteral(R"([{"channel":"abc","type":"ready"}])");
    QTest::newRow("one object of the channel") << "VeltroOfficeEvent" << ok << true;
    QTest::newRow("another object name") << "veltroBridge" << ok << false;
    QTest::newRow("another channel") << "VeltroOfficeEvent" << R"([{"channel":"abd","type":"ready"}])" << false;
    QTest::newRow("channel not text") << "VeltroOfficeEvent" << R"([{"channel":1,"type":"ready"}])" << false;
    QTest::newRow("no channel") << "VeltroOfficeEvent" << R"([{"type":"ready"}])" << false;
    QTest::newRow("two arguments") << "VeltroOfficeEvent" << R"([{"channel":"abc","type":"ready"},1])" << false;
    QTest::newRow("no argument") << "VeltroOfficeEvent" << "[]" << false;
    QTest::newRow("bare object") << "VeltroOfficeEvent" << R"({"channel":"abc","type":"ready"})" << false;
    QTest::newRow("argument not an object") << "VeltroOfficeEvent" << R"(["abc"])" << false;
    QTest::newRow("not JSON") << "VeltroOfficeEvent" << "[{" << false;
  }
  void acceptedEvent() {
    QFETCH(QString, name);
    QFETCH(QString, payload);
    QFETCH(bool, accepted);
    QCOMPARE(VeltroOfficePlatformView::acceptedEvent(name, payload, QStringLiteral("abc")).has_value(), accepted);
  }

  // ---- On the engine ----

  void demoDocumentReachesReady_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("docx") << "排污许可.docx" << dev::makeDocx(QStringLiteral("排污许可证 正本"));
    QTest::newRow("xlsx") << "监测数据.xlsx" << dev::makeXlsx();
    QTest::newRow("pptx") << "汇报.pptx" << dev::makePptx();
  }
  void demoDocumentReachesReady() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built (node and npm missing)");
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    VeltroOfficeController controller;
    Viewer viewer = open(name, bytes, &controller);
    // Waiting for either outcome ends the wait at once on an error, instead of running out the 30
    // seconds, and the next line then reports it.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ready->count() == 1 || viewer.errors->count() > 0, 30000);
    QCOMPARE(viewer.errors->count(), 0);
    QCOMPARE(viewer.platform()->stage(), VeltroOfficePlatformView::Stage::ready);
    QVERIFY(controller.isAttached());
    QVERIFY(viewer.platform()->commands()->isReady());
    // The channel name is 48 characters long; it is what the page must quote for its events to
    // count.
    QCOMPARE(viewer.platform()->server()->channel().size(), 48);
  }

  void legacyFormatReportsItsText_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("doc") << "旧版.doc";
    QTest::newRow("xls") << "旧版.xls";
    QTest::newRow("ppt") << "旧版.ppt";
  }
  // The rows pass the same bytes under three names. The message has to reach both the error signal
  // and the label shown in place of the document, and the commands are disposed because no page is
  // left to answer them.
  void legacyFormatReportsItsText() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built");
    QFETCH(QString, name);
    VeltroOfficeController controller;
    Viewer viewer = open(name, dev::makeLegacyXls(), &controller);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.errors->count() == 1, 30000);
    QCOMPARE(viewer.errors->first().first().toString(), QString::fromUtf16(kLegacyText));
    QCOMPARE(viewer.platform()->stage(), VeltroOfficePlatformView::Stage::failed);
    QCOMPARE(viewer.platform()->findChild<QLabel *>(QStringLiteral("veltro-office-failure"))->text(),
             QString::fromUtf16(kLegacyText));
    QVERIFY(viewer.platform()->commands()->isDisposed());
    QCOMPARE(viewer.ready->count(), 0);
  }

  void brokenDocumentFailsWithThePageText() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built");
    VeltroOfficeController controller;
    // The bytes open with the signature of a zip file, but no archive follows, so the failure
    // comes from processing the document and not from its name.
    Viewer viewer = open(QStringLiteral("坏.docx"), QByteArray("PK\x03\x04 not really a zip"), &controller);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.errors->count() == 1, 30000);
    QCOMPARE(viewer.errors->first().first().toString(), QStringLiteral("文档处理失败，请重试。"));
    QCOMPARE(viewer.platform()->stage(), VeltroOfficePlatformView::Stage::failed);
  }

  void goToAndInteractionAreAnswered() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built");
    VeltroOfficeController controller;
    // Input switched off before "ready": the page learns it right after.
    Viewer viewer = open(QStringLiteral("监测数据.xlsx"), dev::makeXlsx(), &controller);
    // Sent while the page is still loading. The view remembers the wish at once, and the checks
    // after ready show that it was passed on.
    awaitTask(controller.setInteractionEnabled(false));
    QVERIFY(!viewer.platform()->interactionEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ready->count() == 1, 30000);
    platform::WebSurface *surface = viewer.platform()->surface();
    QTRY_VERIFY_WITH_TIMEOUT(!surface->isEnabled(), 10000);
    // A visible shield in the page goes with the disabled surface: input is blocked on both sides.
    QCOMPARE(evaluate(surface, QStringLiteral("document.getElementById('shield').hidden")).toBool(), false);

    // Awaiting this covers the page's answer, so the surface and the shield can be checked
    // straight away, without a retry.
    awaitTask(controller.setInteractionEnabled(true), 10000);
    QVERIFY(surface->isEnabled());
    QCOMPARE(evaluate(surface, QStringLiteral("document.getElementById('shield').hidden")).toBool(), true);

    // Ctrl+wheel does not zoom the page; a plain wheel is left to scroll.
    const QString wheel = QStringLiteral(
        "(() => { const e = new WheelEvent('wheel', {ctrlKey: %1, deltaY: -120, cancelable: true, bubbles: true});"
        " document.body.dispatchEvent(e); return e.defaultPrevented; })()");
    // The synthetic event is cancelable, so defaultPrevented tells whether the page stopped it:
    // yes with Ctrl, no without.
    QCOMPARE(evaluate(surface, wheel.arg(QStringLiteral("true"))).toBool(), true);
    QCOMPARE(evaluate(surface, wheel.arg(QStringLiteral("false"))).toBool(), false);

    VeltroOfficeCommands *c = viewer.platform()->commands();
    QCOMPARE(awaitTask(c->request(QStringLiteral("go-to"), Json{{"index", 0}}), 10000), true);
    // Valid indexes start at 0, so a workbook with one sheet answers true to 0 and false to 5.
    QCOMPARE(awaitTask(c->request(QStringLiteral("go-to"), Json{{"index", 5}}), 10000), false);  // one sheet only
    // Comparing ids around a call shows how many commands it sent. goTo(0) raises the count by
    // one, and goTo(-1) is refused before an id is spent.
    const qint64 before = c->lastId();
    awaitTask(controller.goTo(0), 10000);
    QCOMPARE(c->lastId(), before + 1);
    QCOMPARE(c->pendingCount(), 0);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(controller.goTo(-1)));
    QCOMPARE(c->lastId(), before + 1);
  }

  void wrongChannelOrAddressIsIgnored() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built");
    VeltroOfficeController controller;
    Viewer viewer = open(QStringLiteral("排污许可.docx"), dev::makeDocx(QStringLiteral("正文")), &controller);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ready->count() == 1, 30000);
    platform::WebSurface *surface = viewer.platform()->surface();
    const QString channel = viewer.platform()->server()->channel();

    // The same kind of event under a channel other than the server's.
    evaluate(surface, postFromPage(QStringLiteral(R"({channel: "%1", type: "error", message: "别的"})").arg(QString(48, u'0'))));
    // When nothing is supposed to happen there is no signal to wait for, so a fixed pause gives
    // the event time to arrive.
    QTest::qWait(500);
    QCOMPARE(viewer.errors->count(), 0);

    // The right channel reaches the host: after "ready" an error only goes to the callback.
    evaluate(surface, postFromPage(QStringLiteral(R"({channel: "%1", type: "error", message: "页内错误"})").arg(channel)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer.errors->count(), 1, 10000);
    QCOMPARE(viewer.errors->first().first().toString(), QStringLiteral("页内错误"));
    QCOMPARE(viewer.platform()->stage(), VeltroOfficePlatformView::Stage::ready);

    // Two "ready" events: the callback runs twice.
    evaluate(surface, postFromPage(QStringLiteral(R"({channel: "%1", type: "ready"})").arg(channel)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer.ready->count(), 2, 10000);

    // Once the page changed its own address (another fragment), nothing it says counts.
    evaluate(surface, QStringLiteral("history.replaceState(null, '', '#native=1&channel=%1&x=1'); true;").arg(channel));
    evaluate(surface, postFromPage(QStringLiteral(R"({channel: "%1", type: "ready"})").arg(channel)));
    QTest::qWait(500);
    QCOMPARE(viewer.ready->count(), 2);
  }

  // The limit is 120 seconds: 119 pass without an error and one more reaches it. The test does not
  // wait for the page before that, so it needs no built bundle.
  void readyLimitOnTheInjectedClock() {
    VeltroOfficeController controller;
    Viewer viewer = open(QStringLiteral("排污许可.docx"), dev::makeDocx(QStringLiteral("正文")), &controller);
    clock->advance(std::chrono::seconds(119));
    QCOMPARE(viewer.errors->count(), 0);
    clock->advance(std::chrono::seconds(1));
    QTRY_COMPARE(viewer.errors->count(), 1);
    QCOMPARE(viewer.errors->first().first().toString(), QStringLiteral("文档打开超时，请重新打开或拆分文件后重试。"));
    QCOMPARE(viewer.platform()->stage(), VeltroOfficePlatformView::Stage::failed);
    // A later "ready" changes nothing: the failure is final.
    QTest::qWait(300);
    QCOMPARE(viewer.ready->count(), 0);
  }

  void noRequestLeavesTheOrigin() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built");
    QTcpServer outside;
    // Port 0 by default, so the system picks a free one. Another port on the same host is already
    // another origin for the page.
    QVERIFY(outside.listen(QHostAddress::LocalHost));
    VeltroOfficeController controller;
    Viewer viewer = open(QStringLiteral("监测数据.xlsx"), dev::makeXlsx(), &controller);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ready->count() == 1, 30000);
    const QString other = QStringLiteral("http://127.0.0.1:%1").arg(outside.serverPort());
    // Tries four ways out at once: a fetch, an image, a script and leaving the page itself. The
    // catch keeps the refused fetch from becoming an unhandled rejection.
    evaluate(viewer.platform()->surface(),
             QStringLiteral("fetch('%1/data').catch(function () {});"
                            "var i = new Image(); i.src = '%1/pixel.png'; document.body.appendChild(i);"
                            "var s = document.createElement('script'); s.src = '%1/x.js'; document.head.appendChild(s);"
                            "location.href = '%1/away'; true;")
                 .arg(other));
    QTest::qWait(1500);
    // The server takes no connection off its queue, so a single attempt to reach it would still be
    // pending here. The stage then shows that the refused navigation did not upset the viewer.
    QVERIFY(!outside.hasPendingConnections());
    QCOMPARE(viewer.platform()->stage(), VeltroOfficePlatformView::Stage::ready);
  }

  // The engine keeps every key its page gets; Escape in the viewer still goes back, once.
  void escapeInThePageGoesBack() {
    if (!bundleBuilt()) QSKIP("the office viewer page was not built");
    VeltroOfficeController controller;
    Viewer viewer = open(QStringLiteral("排污许可.docx"), dev::makeDocx(QStringLiteral("正文")), &controller);
    auto *back = new QPushButton(QStringLiteral("返回"), viewer.host.get());
    viewer.host->layout()->addWidget(back);
    // Names the button that Escape is to press; its clicked signal is what the spy counts.
    kit::setBackControl(back);
    QSignalSpy pressed(back, &QPushButton::clicked);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ready->count() == 1, 30000);
    QWidget *engine = nullptr;
    for (QWidget *child : viewer.platform()->surface()->findChildren<QWidget *>()) {
      // Looks the engine's widget up by class name, which needs no engine header in this test.
      if (child->inherits("QWebEngineView")) engine = child;
    }
    QVERIFY(engine);
    // Key events go to the view's focus proxy and not to the view, and the proxy may appear a
    // little later than the view.
    QTRY_VERIFY(engine->focusProxy());
    QTest::keyClick(engine->focusProxy(), Qt::Key_A);
    // Neither a letter nor Escape with a modifier may go back, so the count has to be 0 before the
    // plain Escape.
    QTest::keyClick(engine->focusProxy(), Qt::Key_Escape, Qt::ShiftModifier);
    QCOMPARE(pressed.count(), 0);
    QTest::keyClick(engine->focusProxy(), Qt::Key_Escape);
    QTRY_COMPARE(pressed.count(), 1);
  }

  // A bundle without its manifest (a broken install): the start failure's text, nothing loaded, and
  // the controller's commands answer no at once.
  void missingManifestFailsToStart() {
    VeltroOfficeController controller;
    QWidget host;
    // The third argument replaces the loader for the bundle's files. The co_return after the throw
    // is not reached, but it makes the lambda a coroutine, so the exception is kept in the task
    // and raised where the viewer awaits it.
    auto *view = new VeltroOfficeView(&host, *clock, [](QString path) -> QCoro::Task<QByteArray> {
      throw std::runtime_error("no asset " + path.toStdString());
      co_return QByteArray();
    });
    QSignalSpy errors(view, &VeltroOfficeView::error);
    host.show();
    view->showDocument(QStringLiteral("排污许可.docx"), dev::makeDocx(QStringLiteral("正文")), &controller);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("无法启动本地文档查看器，请重新打开。"));
    VeltroOfficePlatformView *platform = view->platformView();
    QCOMPARE(platform->stage(), VeltroOfficePlatformView::Stage::failed);
    // The start failed before a server or a page was made, so both pointers stay null and the
    // label is what the user sees.
    QVERIFY(platform->server() == nullptr && platform->surface() == nullptr);
    QCOMPARE(platform->findChild<QLabel *>(QStringLiteral("veltro-office-failure"))->text(),
             QStringLiteral("无法启动本地文档查看器，请重新打开。"));
    QVERIFY(platform->commands()->isDisposed());
    // The controller completes without an exception although the viewer has failed, and lastId()
    // of 0 shows that no command went out.
    awaitTask(controller.goTo(1));
    QCOMPARE(platform->commands()->lastId(), 0);
  }

  void sameDocumentKeepsTheViewerAndOtherBytesStartAnew() {
    VeltroOfficeController controller;
    const QByteArray bytes = dev::makeDocx(QStringLiteral("正文"));
    Viewer viewer = open(QStringLiteral("a.docx"), bytes, &controller);
    VeltroOfficePlatformView *first = viewer.platform();
    QPointer<VeltroOfficePlatformView> watch = first;
    // QByteArray shares its data on copying, so this call passes the same buffer and the viewer
    // stays, with its page and position.
    viewer.view->showDocument(QStringLiteral("a.docx"), bytes, &controller);
    QCOMPARE(viewer.platform(), first);
    // This constructor copies the bytes into a new buffer. Equal content in another buffer counts
    // as a new document, so contents are not compared.
    const QByteArray copy(bytes.constData(), bytes.size());  // equal content, another object
    viewer.view->showDocument(QStringLiteral("a.docx"), copy, &controller);
    // The old platform view is already deleted when showDocument returns; no event loop has run in
    // between.
    QVERIFY(watch.isNull());
    QVERIFY(viewer.platform() != nullptr);
    QVERIFY(controller.isAttached());
    // A waiting command of the old viewer was ended by its teardown; the new one owns the controller.
    VeltroOfficeController other;
    // Same name and same buffer, but another controller: the old one is released and the new one
    // attached within the call.
    viewer.view->showDocument(QStringLiteral("a.docx"), copy, &other);
    QVERIFY(!controller.isAttached());
    QVERIFY(other.isAttached());
  }
};

VELTRO_TEST_MAIN(VeltroOfficeViewTest)
#include "veltro_office_view_test.moc"
