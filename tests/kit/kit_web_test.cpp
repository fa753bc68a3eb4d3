// The web view host: its states, events, dialogs and refusals against a fake surface (the page
// played by the test), the page rules, and the real engine offscreen on pages of the fake service
// (one engine start for the whole program): ready on a page, a page file and a large document,
// sub-resources, navigation, new windows and permissions refused, time-out and retry, HTTP errors,
// the bridge both ways, script dialogs, and the fallback without the engine.
#include "test_main.h"

#include "await_task.h"
#include "fake_service.h"
#include "fake_web_runtime.h"
#include "layout_walker.h"
#include "webview/web_engine.h"
#include "webview/web_identity.h"
#include "webview/web_page_rules.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/state_view.h"
#include "kit/web_event.h"
#include "kit/web_view_host.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

using namespace veltro;
using namespace veltro::kit;
using veltro::test::FakeReply;
using veltro::test::FakeService;
using veltro::test::FakeWebRuntime;
using veltro::test::FakeWebSurface;

// QSignalSpy keeps signal arguments as QVariant, so value<Json>() and the QTest columns below need
// these types registered. The macros must stand at global scope, ahead of the first use of the
// types in a QVariant.
Q_DECLARE_METATYPE(veltro::Json)
Q_DECLARE_METATYPE(veltro::kit::WebViewHost::State)
Q_DECLARE_METATYPE(veltro::platform::WebPermission)

namespace {

// An upper bound, not a pause: a wait ends as soon as its signal arrives or its condition holds,
// so a generous value costs time only when a test is going to fail.
constexpr int kEngineWaitMs = 30000;  // the first load starts the engine; ASan slows it down
// The two colours lie far apart in green (125 against 101) and in blue (50 against 192), so a
// picture that matches one of them within the tolerance of near() cannot be mistaken for the
// other.
const QColor kPageColour(0x2e, 0x7d, 0x32);
const QColor kDocumentColour(0x15, 0x65, 0xc0);

// Everything but the feature stays at the defaults of WebViewSettings. The feature is also the
// prefix of the object names the tests look up: "fake" leads to "fake-web-retry", "kit-web" to
// "kit-web-web-retry".
WebViewSettings settingsFor(const QString &feature) {
  WebViewSettings settings;
  settings.feature = feature;
  return settings;
}

// A page of the fake service: green, reports "ready" once loaded, echoes the host's "select" back
// as "echo", loads an image of its own and one of `foreignOrigin`.
QByteArray bridgePage(const QString &foreignOrigin = {}, const QString &script = {}) {
  // The three-argument arg() fills the places in one pass, so a percent sign inside `script` is
  // not taken for a place. `script` stands after the page's own load listener; listeners run in
  // the order they were added, so "ready" is posted before whatever a load listener in `script`
  // posts.
  QString page = QStringLiteral(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>页</title></head>"
      "<body style=\"margin:0;background:%1\">"
      "<img src=\"/own.png\">%2"
      "<script>"
      "veltro.on(function (name, payload) { if (name === 'select') veltro.post('echo', payload); });"
      "window.addEventListener('load', function () { veltro.post('ready'); });"
      "%3"
      "</script></body></html>")
                     .arg(kPageColour.name(),
                          foreignOrigin.isEmpty() ? QString() : QStringLiteral("<img src=\"%1/foreign.png\">").arg(foreignOrigin),
                          script);
  return page.toUtf8();
}

// This page does not touch the bridge and posts no "ready", so a host with the bridge on keeps
// loading until its time limit ends the load. The /slow address serves it until m_slowPageReady is
// set.
QByteArray silentPage() {
  return QByteArrayLiteral("<!doctype html><html><body style=\"background:#fff\">还没好</body></html>");
}

// Allows a difference of 6 in each channel, which absorbs small changes from rendering: for the
// red 0x2e (46) the values 40 to 52 pass. Alpha is not compared.
bool near(const QColor &a, const QColor &b) {
  return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

// The colour in the middle of the host's picture as drawn now.
QColor centreOf(QWidget *widget, const QString &fileName) {
  const QImage picture = veltro::test::grabPicture(widget, fileName);
  // Without a picture the result is an invalid colour, whose channels read as 0. near() then
  // rejects it against both page colours, and a surrounding QTRY macro simply takes another
  // picture.
  if (picture.isNull()) return {};
  return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Blocks the test until the page has answered. The result is the value of the last expression in
// the script, which is why a script can end in a bare value, such as the 1 in the identity test,
// to prove that it ran to its end.
QVariant runInPage(WebViewHost &host, const QString &script) {
  return veltro::test::awaitTask(host.evaluateScript(script), kEngineWaitMs);
}

// The first argument of eventReceived is the name and the second the payload. The names come out
// in order of arrival, so comparing the list checks both which events got through and their order.
QStringList eventNames(const QSignalSpy &spy) {
  QStringList names;
  for (const QList<QVariant> &arguments : spy) names.append(arguments.at(0).toString());
  return names;
}

// Searches from the window and not from the host, so the dialog is found whether it hangs on the
// host or on the window around it. Null means that no alert exists; the tests rely on this to see
// that one was closed and deleted, not merely hidden.
QDialog *alertOf(WebViewHost &host) {
  return host.window()->findChild<QDialog *>(host.settings().feature + QStringLiteral("-web-alert"));
}

// Same lookup as alertOf() with another suffix, for example "fake-web-permission" for the feature
// "fake". The two names differ, so an open alert is not taken for a question.
QDialog *permissionQuestionOf(WebViewHost &host) {
  return host.window()->findChild<QDialog *>(host.settings().feature + QStringLiteral("-web-permission"));
}

// Presses "允许" (or "不允许") in the open permission question.
bool answerPermissionQuestion(WebViewHost &host, bool allow) {
  // Gives false when the question is absent, hidden or lacks the button, so the caller's QVERIFY
  // fails at its own line and no click goes to a null pointer.
  QDialog *dialog = permissionQuestionOf(host);
  if (!dialog || !dialog->isVisible()) return false;
  auto *button = dialog->findChild<QPushButton *>(host.settings().feature +
                                                  (allow ? QStringLiteral("-web-permission-allow") : QStringLiteral("-web-permission-deny")));
  if (!button) return false;
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

// What holds a web view: counts the Escape presses that reach it.
class EscapeCounter : public QWidget {
 public:
  int escapes = 0;

 protected:
  // Accepting the Escape stops it here. Other keys go to the base class, which ignores them, so
  // they climb on to a parent as usual and are not counted.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    ++escapes;
    event->accept();
  }
};

// Stands in for the engine's render widget: it takes every key it is given.
class GreedyKeys : public QWidget {
 public:
  explicit GreedyKeys(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  // Key codes in the order they came, without their modifiers: Shift+Escape is stored as plain
  // Key_Escape.
  QList<int> keys;

 protected:
  // Since each key is accepted, Qt's ordinary climb from child to parent ends here. An Escape that
  // still reaches the EscapeCounter must have been taken before this widget saw it.
  void keyPressEvent(QKeyEvent *event) override {
    keys << event->key();
    event->accept();
  }
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot with a _data
// partner once for each row. The fake tests create a FakeWebRuntime and play the page themselves;
// the engine tests have none and load real pages from m_service. The order matters for
// engineModuleLoadsOnTheFirstView(), which must run before any other slot loads the engine and
// skips itself otherwise.
class WebViewHostTest : public QObject {
  Q_OBJECT

 private:
  // One service for the whole run. Its addresses stay registered from test to test, while the
  // recorded requests are cleared before each test, so a request count covers one test row.
  FakeService m_service;
  // Read by the /slow handler at each request and written by the test, which may happen on
  // different threads, hence atomic. A test that depends on it sets it first, as its value
  // survives from one test to the next.
  std::atomic<bool> m_slowPageReady{false};

  // The same server and port under another host name. To the page rules that is a foreign origin,
  // yet its requests land in m_service too, so a test can count whether a forbidden request really
  // stayed away.
  [[nodiscard]] QString foreignOrigin() const { return QStringLiteral("http://localhost:%1").arg(m_service.port()); }

 private Q_SLOTS:
  void initTestCase() {
    applyTheme(*qApp, Theme::current());  // the pictures and the layout check as in the program
    // The service must be running before the addresses are registered, because the pages below
    // contain its port through foreignOrigin().
    QVERIFY(m_service.start());
    m_service.on("GET", QStringLiteral("/page"), FakeReply::text(200, bridgePage(foreignOrigin()), "text/html; charset=utf-8"));
    // Both images are empty bodies sent with status 200. The tests look at whether they were
    // requested, not at how they are drawn.
    m_service.on("GET", QStringLiteral("/own.png"), FakeReply::bytes(200, QByteArray(), "image/png"));
    m_service.on("GET", QStringLiteral("/foreign.png"), FakeReply::bytes(200, QByteArray(), "image/png"));
    m_service.on("GET", QStringLiteral("/missing"), FakeReply::text(404, "没有", "text/html; charset=utf-8"));
    m_service.on("GET", QStringLiteral("/broken"), FakeReply::text(500, "坏了", "text/html; charset=utf-8"));
    m_service.on("GET", QStringLiteral("/plain"),
                 FakeReply::text(200, "<html><body style=\"background:#2e7d32\">无桥</body></html>", "text/html; charset=utf-8"));
    // The pair differs in the target's host alone: /moved stays within the service's origin and is
    // followed, /away leads to the foreign name and must end as a navigation failure, although the
    // same server would answer there.
    m_service.on("GET", QStringLiteral("/moved"), FakeReply::redirect(302, "/page"));
    m_service.on("GET", QStringLiteral("/away"), FakeReply::redirect(302, (foreignOrigin() + QStringLiteral("/page")).toUtf8()));
    // A function and not a fixed reply, so the flag is looked at anew for each request: the first
    // load can get the silent page and a later retry of the same address the page that reports
    // ready.
    m_service.on("GET", QStringLiteral("/slow"), [this](const veltro::server::ServerRequest &) {
      return FakeReply::text(200, m_slowPageReady ? bridgePage() : silentPage(), "text/html; charset=utf-8");
    });
  }

  // Runs before each test function and each data row. Without it a check such as "/own.png was
  // requested once" would also count the requests of earlier rows.
  void init() { m_service.clearRequests(); }

  // ---- the page rules --------------------------------------------------------------------------

  void pageRules_data() {
    // Each row gives the page that is open, the address it asks for, the extra hosts, and the two
    // verdicts: may it be loaded as a part of the page, and may the page itself go there.
    // Navigation is the stricter one: each row that allows it allows the sub-resource as well.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("allowedHosts");
    QTest::addColumn<bool>("subresource");
    QTest::addColumn<bool>("navigation");
    const QStringList none;
    QTest::newRow("own origin, other path") << "http://127.0.0.1:81/a" << "http://127.0.0.1:81/b.png" << none << true << false;
    QTest::newRow("the page itself, fragment") << "http://127.0.0.1:81/a" << "http://127.0.0.1:81/a#x" << none << true << true;
    QTest::newRow("default port spelled out") << "https://h.cn/a" << "https://h.cn:443/a" << none << true << true;
    QTest::newRow("no path is the root") << "http://127.0.0.1:81" << "http://127.0.0.1:81/" << none << true << true;
    // Paths are compared after their dot segments are resolved: /a/./c/../b becomes /a/b, which is
    // the page itself, so going there is no change of page.
    QTest::newRow("dot segments") << "http://127.0.0.1:81/a/b" << "http://127.0.0.1:81/a/./c/../b" << none << true << true;
    QTest::newRow("dot segments to a folder") << "http://127.0.0.1:81/a/" << "http://127.0.0.1:81/a/b/.." << none << true << true;
    // Climbing above the root stops at the root, so /../../b is /b and still the same page.
    QTest::newRow("dot segments above the root") << "http://127.0.0.1:81/b" << "http://127.0.0.1:81/../../b" << none << true << true;
    // Same origin, therefore fine as a sub-resource, but /a and /a/ are different addresses and
    // the page may not move between them.
    QTest::newRow("trailing slash is another page") << "http://127.0.0.1:81/a" << "http://127.0.0.1:81/a/" << none << true << false;
    QTest::newRow("other query") << "http://127.0.0.1:81/a?id=1" << "http://127.0.0.1:81/a?id=2" << none << true << false;
    QTest::newRow("same query") << "http://127.0.0.1:81/a?id=1" << "http://127.0.0.1:81/a?id=1#top" << none << true << true;
    QTest::newRow("other port") << "http://127.0.0.1:81/a" << "http://127.0.0.1:82/a" << none << false << false;
    QTest::newRow("other scheme") << "http://h.cn/a" << "https://h.cn/a" << none << false << false;
    QTest::newRow("same address, other name") << "http://127.0.0.1/a" << "http://localhost/a" << none << false << false;
    QTest::newRow("allowed host, any case") << "http://127.0.0.1/a" << "https://Tiles.Example.cn/t.png"
                                            << QStringList{"tiles.example.cn"} << true << false;
    // An entry that is a bare host name stands for the encrypted schemes on their default port.
    // Plain http, port 8443 and an address with a user name are refused for the same host in the
    // rows around this one.
    QTest::newRow("allowed host over plain http") << "http://127.0.0.1/a" << "http://tiles.example.cn/t.png"
                                                  << QStringList{"tiles.example.cn"} << false << false;
    QTest::newRow("allowed host, another port") << "http://127.0.0.1/a" << "https://tiles.example.cn:8443/t.png"
                                                << QStringList{"tiles.example.cn"} << false << false;
    QTest::newRow("allowed host, its port spelled out") << "http://127.0.0.1/a" << "https://tiles.example.cn:443/t.png"
                                                        << QStringList{"tiles.example.cn"} << true << false;
    QTest::newRow("allowed host with a user") << "http://127.0.0.1/a" << "https://u@tiles.example.cn/t.png"
                                              << QStringList{"tiles.example.cn"} << false << false;
    // An entry that carries a scheme is a whole origin: scheme, host and port must fit, so port
    // 18341 or https with the same host is refused below. This is how a plain http server can be
    // allowed.
    QTest::newRow("allowed origin") << "qrc:/map/index.html" << "http://127.0.0.1:18340/api?v=4.0"
                                    << QStringList{"http://127.0.0.1:18340"} << true << false;
    QTest::newRow("allowed origin, another port") << "qrc:/map/index.html" << "http://127.0.0.1:18341/api"
                                                  << QStringList{"http://127.0.0.1:18340"} << false << false;
    QTest::newRow("allowed origin, another scheme") << "qrc:/map/index.html" << "https://127.0.0.1:18340/api"
                                                    << QStringList{"http://127.0.0.1:18340"} << false << false;
    // An http origin also covers ws on the same host and port, in the way that a bare host name
    // covers wss as well as https.
    QTest::newRow("allowed origin, its socket") << "qrc:/map/index.html" << "ws://127.0.0.1:18340/s"
                                                << QStringList{"http://127.0.0.1:18340"} << true << false;
    QTest::newRow("allowed host over websocket") << "qrc:/map/index.html" << "wss://tiles.example.cn/s"
                                                 << QStringList{"tiles.example.cn"} << true << false;
    QTest::newRow("allowed host, other scheme") << "http://127.0.0.1/a" << "ftp://tiles.example.cn/t"
                                                << QStringList{"tiles.example.cn"} << false << false;
    QTest::newRow("a sub-domain is not the host") << "http://127.0.0.1/a" << "https://evil.tiles.example.cn/t"
                                                  << QStringList{"tiles.example.cn"} << false << false;
    QTest::newRow("data") << "http://127.0.0.1/a" << "data:image/png;base64,AA==" << none << true << false;
    // A blob address carries the origin that made it after "blob:". That inner origin is what
    // counts, so the next row, with localhost inside, is refused.
    QTest::newRow("blob of the page") << "http://127.0.0.1/a" << "blob:http://127.0.0.1/5f0c" << none << true << false;
    QTest::newRow("blob of another origin") << "http://127.0.0.1/a" << "blob:http://localhost/5f0c" << none << false << false;
    QTest::newRow("page file, sibling") << "file:///opt/pages/map/index.html" << "file:///opt/pages/map/app.js" << none << true << false;
    QTest::newRow("page file, below") << "file:///opt/pages/map/index.html" << "file:///opt/pages/map/img/a.png" << none << true << false;
    // Resolved, the path is /opt/pages/secret.txt, outside the page's folder. Comparing the
    // unresolved text would accept it, because it begins with /opt/pages/map/.
    QTest::newRow("page file, out of its folder") << "file:///opt/pages/map/index.html" << "file:///opt/pages/map/../secret.txt" << none
                                                  << false << false;
    QTest::newRow("page file, other folder") << "file:///opt/pages/map/index.html" << "file:///etc/passwd" << none << false << false;
    // /opt/pages/mapx begins with the same characters as /opt/pages/map. The comparison has to
    // include the slash after the folder name, or a neighbouring folder would count as the page's
    // own.
    QTest::newRow("page file, prefix is not a folder") << "file:///opt/pages/map/index.html" << "file:///opt/pages/mapx/a.js" << none
                                                       << false << false;
    QTest::newRow("resource page") << "qrc:/map/index.html" << "qrc:/map/app.js" << none << true << false;
    // The host part names the document, so each document is an origin of its own: ab12 may not
    // load from cd34 although the scheme is the same.
    QTest::newRow("document, own") << "veltro-doc://ab12/" << "veltro-doc://ab12/" << none << true << true;
    QTest::newRow("document, another") << "veltro-doc://ab12/" << "veltro-doc://cd34/" << none << false << false;
    QTest::newRow("javascript address") << "http://127.0.0.1/a" << "javascript:alert(1)" << none << false << false;
  }

  void pageRules() {
    QFETCH(QString, page);
    QFETCH(QString, request);
    QFETCH(QStringList, allowedHosts);
    QFETCH(bool, subresource);
    QFETCH(bool, navigation);
    QCOMPARE(platform::mayLoadWebSubresource(QUrl(page), QUrl(request), allowedHosts), subresource);
    // This call takes no allowed hosts: the list widens what a page may load into itself, not
    // where the page may go.
    QCOMPARE(platform::mayNavigateWebPage(QUrl(page), QUrl(request)), navigation);
  }

  void redirectsStayInTheirOrigin() {
    // A redirect may change the path, /a to /login, which mayNavigateWebPage() would refuse. The
    // origin must stay the same, and between page files no redirect is accepted, even within one
    // folder.
    QVERIFY(platform::mayRedirectWebPage(QUrl("http://127.0.0.1:81/a"), QUrl("http://127.0.0.1:81/login")));
    QVERIFY(!platform::mayRedirectWebPage(QUrl("http://127.0.0.1:81/a"), QUrl("http://localhost:81/a")));
    QVERIFY(!platform::mayRedirectWebPage(QUrl("file:///opt/p/index.html"), QUrl("file:///opt/p/other.html")));
  }

  void featureNames_data() {
    // The name also serves as a folder name for the web profile, which is why the rows test path
    // characters, the parent folder and the length. A valid one has 1 to 64 characters; the rows
    // at 64 and 65 pin that limit.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "device-map" << true;
    QTest::newRow("digits and underscore") << "3d_scene2" << true;
    QTest::newRow("64 characters") << QString(64, u'a') << true;
    QTest::newRow("65 characters") << QString(65, u'a') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading dash") << "-map" << false;
    QTest::newRow("upper case") << "Map" << false;
    QTest::newRow("parent folder") << ".." << false;
    QTest::newRow("path") << "a/b" << false;
    // A pattern that ends in a plain dollar sign also matches before a final newline, so this row
    // catches a check that does not insist on the true end of the text.
    QTest::newRow("trailing newline") << "map\n" << false;
    QTest::newRow("wide letters") << "地图" << false;
  }

  void featureNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(platform::isValidWebFeatureName(name), valid);
  }

  // ---- the host on a fake surface --------------------------------------------------------------

  void fakeStates_data() {
    // `script` is a list of steps joined by commas, played in order once the load has begun;
    // `state`, `failure` and `message` describe the host after the last step. With a bridge
    // "ready" from the page decides, without one the end of the load does.
    QTest::addColumn<bool>("bridge");
    QTest::addColumn<QString>("script");  // what the page does after the load began
    QTest::addColumn<WebViewHost::State>("state");
    QTest::addColumn<int>("failure");  // WebViewFailure::Kind, -1 for none
    QTest::addColumn<QString>("message");
    const int none = -1;
    QTest::newRow("ready event") << true << "ready" << WebViewHost::State::Ready << none << "";
    QTest::newRow("ready before the load finished") << true << "ready,finish" << WebViewHost::State::Ready << none << "";
    QTest::newRow("loaded, no ready yet") << true << "finish" << WebViewHost::State::Loading << none << "";
    QTest::newRow("no bridge: loaded is ready") << false << "finish" << WebViewHost::State::Ready << none << "";
    QTest::newRow("HTTP 404") << true << "404" << WebViewHost::State::Failed << int(WebViewFailure::Kind::HttpStatus)
                              << "页面加载失败（HTTP 404）";
    // Once the page is ready, a late status of the load no longer counts. A dead page process
    // does, as the row "ready,crash" shows.
    QTest::newRow("404 after ready is late") << true << "ready,404" << WebViewHost::State::Ready << none << "";
    QTest::newRow("navigation failure") << false << "fail" << WebViewHost::State::Failed
                                        << int(WebViewFailure::Kind::NavigationFailed) << "页面无法打开，请检查网络后重试";
    QTest::newRow("error event while loading") << true << "error" << WebViewHost::State::Failed
                                               << int(WebViewFailure::Kind::PageError) << "页面出错了，请重试";
    // Compare with the row above: while loading, an "error" event ends the load as a failure;
    // after ready the same event is ordinary traffic and is handed on to the owner.
    QTest::newRow("error event after ready is an event") << true << "ready,error" << WebViewHost::State::Ready << none << "";
    QTest::newRow("page process died") << true << "ready,crash" << WebViewHost::State::Failed
                                       << int(WebViewFailure::Kind::PageError) << "页面出错了，请重试";
  }

  void fakeStates() {
    QFETCH(bool, bridge);
    QFETCH(QString, script);
    QFETCH(WebViewHost::State, state);
    QFETCH(int, failure);
    QFETCH(QString, message);
    // Must exist before the host, since the host asks for its surface while it is being
    // constructed. Declared first, it is also destroyed after the host that uses its surface.
    FakeWebRuntime runtime;
    WebViewSettings settings = settingsFor(QStringLiteral("fake"));
    settings.bridge = bridge;
    WebViewHost host(settings);
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy failed(&host, &WebViewHost::failed);
    QSignalSpy events(&host, &WebViewHost::eventReceived);
    // last() is the surface created most recently. It is a different one as soon as a second host
    // has been constructed.
    FakeWebSurface *page = runtime.last();
    QVERIFY(page);
    QCOMPARE(host.state(), WebViewHost::State::Idle);
    host.loadUrl(QUrl(QStringLiteral("http://127.0.0.1:9/page")));
    QCOMPARE(host.state(), WebViewHost::State::Loading);
    QCOMPARE(host.findChild<StateView *>()->state(), StateView::State::Loading);
    // The steps are called directly on the surface without an event loop in between, and the
    // checks follow at once: the host has to change its state within the call.
    for (const QString &step : script.split(u',')) {
      if (step == u"ready") page->reportReady();
      if (step == u"finish") page->finishLoad();
      if (step == u"404") page->failWithStatus(404);
      if (step == u"fail") page->failNavigation();
      if (step == u"error") page->post(QStringLiteral("error"), Json{{"message", "坏了"}});
      if (step == u"crash") page->crash();
    }
    QCOMPARE(host.state(), state);
    QCOMPARE(host.message(), message);
    // Counts signals, not the final state: "ready,crash" ends as Failed but was ready once, so 1
    // is expected. "finish" counts for a host without the bridge only; with it the host keeps
    // waiting for "ready".
    QCOMPARE(ready.size(), script.startsWith(QLatin1String("ready")) || (!bridge && script == u"finish") ? 1 : 0);
    QCOMPARE(failed.size(), failure < 0 ? 0 : 1);
    if (failure >= 0) {
      // The stored failure and the one carried by the signal have to agree. The host is not shown
      // in this test, so the button is checked with isVisibleTo(&host); isVisible() would be false
      // for any child of a hidden window.
      QCOMPARE(int(host.failure()->kind), failure);
      QCOMPARE(int(failed.at(0).at(0).value<WebViewFailure>().kind), failure);
      QCOMPARE(host.findChild<StateView *>()->state(), StateView::State::Error);
      QVERIFY(host.findChild<QPushButton *>(QStringLiteral("fake-web-retry"))->isVisibleTo(&host));
    }
    // "error" after ready is the page's business: it reaches the owner.
    QCOMPARE(eventNames(events), script == u"ready,error" ? QStringList{QStringLiteral("error")} : QStringList{});
  }

  void fakeRetryLoadsTheSameAgain_data() {
    // The three ways to load. A retry must remember which one was used along with its argument,
    // not just an address.
    QTest::addColumn<int>("kind");
    QTest::newRow("address") << 0;
    QTest::newRow("page file") << 1;
    QTest::newRow("document") << 2;
  }

  void fakeRetryLoadsTheSameAgain() {
    QFETCH(int, kind);
    FakeWebRuntime runtime;
    WebViewSettings settings = settingsFor(QStringLiteral("fake"));
    // Short enough to run out quickly, and also the measure for the pause at the end of the test,
    // which must be clearly longer to show that the limit is no longer running.
    settings.loadTimeout = std::chrono::milliseconds(50);
    WebViewHost host(settings);
    FakeWebSurface *page = runtime.last();
    QSignalSpy failed(&host, &WebViewHost::failed);
    if (kind == 0) host.loadUrl(QUrl(QStringLiteral("https://preview.example.cn/p?id=1")));
    if (kind == 1) host.loadPageFile(QStringLiteral("/opt/pages/map/index.html"));
    if (kind == 2) host.loadHtml(QByteArrayLiteral("<p>报告</p>"));
    // A page that never answers: the time limit ends the load and stops the surface.
    QVERIFY(failed.wait(2000));
    QCOMPARE(host.failure()->kind, WebViewFailure::Kind::TimedOut);
    QCOMPARE(host.message(), QStringLiteral("页面加载超时，请稍后重试"));
    // By default the limit also stops the page, so a late answer cannot bring it back.
    // fakeReadyAfterTheTimeLimit() covers the setting where this number stays 0.
    QCOMPARE(page->stops(), 1);
    // A ready that comes after the limit changes nothing: the load was stopped.
    page->reportReady();
    QCOMPARE(host.state(), WebViewHost::State::Failed);

    QTest::mouseClick(host.findChild<QPushButton *>(QStringLiteral("fake-web-retry")), Qt::LeftButton);
    QCOMPARE(host.state(), WebViewHost::State::Loading);
    // The retry goes to the same surface, whose list of loads grows from one to two; no new
    // surface is created.
    QCOMPARE(page->loads().size(), 2);
    const FakeWebSurface::Load first = page->loads().at(0), second = page->loads().at(1);
    // All four fields are compared whatever the kind was. Those that a kind does not use have to
    // be equal as well, so a retry that slipped into another way of loading would be noticed.
    QCOMPARE(second.kind, first.kind);
    QCOMPARE(second.url, first.url);
    QCOMPARE(second.path, first.path);
    QCOMPARE(second.html, first.html);
    page->reportReady();
    QCOMPARE(host.state(), WebViewHost::State::Ready);
    QVERIFY(!host.failure());
    // Ready in time: the limit no longer runs.
    veltro::test::settle(std::chrono::milliseconds(120));
    QCOMPARE(host.state(), WebViewHost::State::Ready);
    // Still the single failure from the first attempt: neither the refused late ready nor the
    // successful retry added one.
    QCOMPARE(failed.size(), 1);
  }

  // With readyAfterTimeout the limit shows the error but leaves the page loading; its late "ready"
  // shows the page. Another failure than the limit stays.
  void fakeReadyAfterTheTimeLimit() {
    FakeWebRuntime runtime;
    WebViewSettings settings = settingsFor(QStringLiteral("fake"));
    settings.loadTimeout = std::chrono::milliseconds(50);
    settings.readyAfterTimeout = true;
    // Replaces the standard message for a time-out: the same failure without this setting reads
    // "页面加载超时，请稍后重试" in the test above.
    settings.failureText = QStringLiteral("地图暂时无法加载");
    WebViewHost host(settings);
    FakeWebSurface *page = runtime.last();
    QSignalSpy failed(&host, &WebViewHost::failed);
    QSignalSpy ready(&host, &WebViewHost::ready);
    host.loadPageFile(QStringLiteral("/opt/pages/map/index.html"));
    QVERIFY(failed.wait(2000));
    QCOMPARE(host.message(), QStringLiteral("地图暂时无法加载"));
    // The surface was not stopped, which is the condition for the late "ready" that follows. The
    // owner has already received failed() by now, so it has to cope with ready() after it.
    QCOMPARE(page->stops(), 0);
    page->reportReady();
    QCOMPARE(host.state(), WebViewHost::State::Ready);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(host.message(), QString());

    // A retry is also possible from the ready state and starts a fresh load. This one ends in a
    // navigation failure, after which "ready" must not help: the setting covers the time limit
    // alone.
    host.retry();
    page->failNavigation();
    QCOMPARE(host.state(), WebViewHost::State::Failed);
    page->reportReady();
    QCOMPARE(host.state(), WebViewHost::State::Failed);
  }

  void fakeEventsAreChecked_data() {
    // A row is one call of the page with a name and the payload as text. A name starts with a
    // lower-case letter, goes on with lower-case letters, digits, dots, dashes or underscores, and
    // has at most 64 characters; the payload must be exactly one JSON value within the size cap.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("object") << "pick" << R"({"id":7,"name":"排口","z":1,"a":2})" << true;
    QTest::newRow("null") << "map.moved" << "null" << true;
    QTest::newRow("dotted, dashed, digits") << "a1.b-c_d" << "[1,2.0]" << true;
    QTest::newRow("64-character name") << QString(64, u'a') << "1" << true;
    QTest::newRow("65-character name") << QString(65, u'a') << "1" << false;
    QTest::newRow("upper case") << "Pick" << "1" << false;
    QTest::newRow("space") << "pick it" << "1" << false;
    QTest::newRow("leading digit") << "1pick" << "1" << false;
    QTest::newRow("empty name") << "" << "1" << false;
    QTest::newRow("not JSON") << "pick" << "{id: 7}" << false;
    QTest::newRow("empty payload") << "pick" << "" << false;
    QTest::newRow("two values") << "pick" << "1 2" << false;
    // 600 opened and 600 closed arrays make 1200 characters, far below the size cap, so this valid
    // JSON is refused for its depth alone. A deeply nested text could otherwise exhaust the stack
    // of a recursive reader.
    QTest::newRow("too deep") << "pick" << QString(600, u'[') + QString(600, u']') << false;
    // The two quotes count: the cap minus 2 characters plus 2 quotes is exactly the cap and
    // passes. The next row has one character more and comes to the cap plus 1.
    QTest::newRow("at the cap") << "pick" << u'"' + QString(kMaxWebEventPayloadBytes - 2, u'x') + u'"' << true;
    QTest::newRow("over the cap") << "pick" << u'"' + QString(kMaxWebEventPayloadBytes - 1, u'x') + u'"' << false;
    // Three bytes each in UTF-8: under the cap in characters, over it in bytes.
    QTest::newRow("over the cap in UTF-8") << "pick" << u'"' + QString(kMaxWebEventPayloadBytes / 3 + 1, u'排') + u'"' << false;
  }

  void fakeEventsAreChecked() {
    QFETCH(QString, name);
    QFETCH(QString, payload);
    QFETCH(bool, accepted);
    FakeWebRuntime runtime;
    WebViewHost host(settingsFor(QStringLiteral("fake")));
    QSignalSpy events(&host, &WebViewHost::eventReceived);
    FakeWebSurface *page = runtime.last();
    host.loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    page->reportReady();
    // postRaw() hands over the text as it stands, unlike post(), which takes a Json value. That is
    // how broken payloads can get as far as the host's check.
    page->postRaw(name, payload);
    QCOMPARE(events.size(), accepted ? 1 : 0);
    if (accepted) {
      QCOMPARE(events.at(0).at(0).toString(), name);
      // The payload as the page wrote it: key order and 2.0 kept.
      QCOMPARE(json::dumpCompactText(events.at(0).at(1).value<Json>()), payload);
    }
    // The reader is asked directly as well, so the verdict of the host and that of readWebEvent()
    // cannot drift apart unnoticed.
    QCOMPARE(readWebEvent(name, payload).has_value(), accepted);
  }

  void fakeSendEvent() {
    FakeWebRuntime runtime;
    WebViewHost host(settingsFor(QStringLiteral("fake")));
    FakeWebSurface *page = runtime.last();
    // The keys are not in alphabetical order and the ratio is a whole number written as 2.0. The
    // text compared below shows that both survive on the way to the page.
    const Json selection = {{"id", 7}, {"名称", "一号排口"}, {"ratio", 2.0}};
    QVERIFY(!host.sendEvent(QStringLiteral("select"), selection));  // nothing loaded
    host.loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    QVERIFY(!host.sendEvent(QStringLiteral("select"), selection));  // the page has no listener yet
    page->reportReady();
    QVERIFY(host.sendEvent(QStringLiteral("select"), selection));
    QVERIFY(!host.sendEvent(QStringLiteral("Select"), selection));
    // The text alone fills the cap and its two quotes bring it to the cap plus 2, so the size is
    // measured on the serialised payload, not on the string.
    QVERIFY(!host.sendEvent(QStringLiteral("select"), Json(std::string(size_t(kMaxWebEventPayloadBytes), 'x'))));
    QVERIFY(host.sendEvent(QStringLiteral("clear")));
    // Of the six calls so far two returned true, and just those two reached the page. A refused
    // call must leave nothing behind, such as an event kept for later delivery.
    QCOMPARE(page->posted().size(), 2);
    QCOMPARE(page->posted().at(0).first, QStringLiteral("select"));
    QCOMPARE(page->posted().at(0).second, QStringLiteral(R"({"id":7,"名称":"一号排口","ratio":2.0})"));
    QCOMPARE(page->posted().at(1), qMakePair(QStringLiteral("clear"), QStringLiteral("null")));

    // Without a bridge there is nobody to send to.
    WebViewSettings documents = settingsFor(QStringLiteral("fake-doc"));
    // Switching scripts off takes the bridge away too, although `bridge` itself is left at its
    // default. The host therefore becomes ready when the load finishes, without waiting for a
    // "ready" that could not come.
    documents.scriptsEnabled = false;
    WebViewHost report(documents);
    report.loadHtml(QByteArrayLiteral("<p>报告</p>"));
    // The surface of `report` now, as the second host was created last. `page` still points to the
    // surface of the first.
    runtime.last()->finishLoad();
    QCOMPARE(report.state(), WebViewHost::State::Ready);
    QVERIFY(!report.sendEvent(QStringLiteral("select"), selection));
    QVERIFY(runtime.last()->posted().isEmpty());
    QVERIFY(!runtime.last()->settings().scriptsEnabled);
  }

  void fakeRequestsOfThePage() {
    FakeWebRuntime runtime;
    WebViewSettings settings = settingsFor(QStringLiteral("fake"));
    // Listed here, a permission is granted without asking and without a signal. Camera is on
    // neither list and is refused, which is why just one refusal is counted below.
    settings.allowedPermissions = {platform::WebPermission::Geolocation};
    WebViewHost host(settings);
    QSignalSpy blocked(&host, &WebViewHost::navigationBlocked);
    QSignalSpy windows(&host, &WebViewHost::newWindowRequested);
    QSignalSpy refused(&host, &WebViewHost::permissionRefused);
    FakeWebSurface *page = runtime.last();
    const QUrl address(QStringLiteral("http://127.0.0.1:9/page"));
    host.loadUrl(address);
    page->reportReady();

    page->requestNavigation(QUrl(QStringLiteral("http://127.0.0.1:9/page#detail")));
    page->requestNavigation(QUrl(QStringLiteral("http://localhost:9/page")));
    // Two requests, one refusal: the first address differs from the page in its fragment alone and
    // counts as the same page, the second has another host.
    QCOMPARE(blocked.size(), 1);
    QCOMPARE(blocked.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://localhost:9/page")));

    page->requestPermission(platform::WebPermission::Geolocation);
    page->requestPermission(platform::WebPermission::Camera);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).value<platform::WebPermission>(), platform::WebPermission::Camera);

    page->requestNewWindow(QUrl(QStringLiteral("https://example.cn/")));
    QCOMPARE(windows.size(), 0);  // refused by default, nobody is asked

    WebViewSettings opener = settingsFor(QStringLiteral("fake-open"));
    opener.allowNewWindows = true;
    WebViewHost second(opener);
    QSignalSpy handedOver(&second, &WebViewHost::newWindowRequested);
    runtime.last()->requestNewWindow(QUrl(QStringLiteral("https://example.cn/")));
    // Allowing new windows means that the address is handed to the owner, who decides what to do
    // with it; the host opens nothing by itself.
    QCOMPARE(handedOver.size(), 1);
    QCOMPARE(handedOver.at(0).at(0).toUrl(), QUrl(QStringLiteral("https://example.cn/")));
    // None of the requests above changed the state: a refused navigation, permission or window is
    // not a failure of the page.
    QCOMPARE(host.state(), WebViewHost::State::Ready);
  }

  void fakeDialogs() {
    FakeWebRuntime runtime;
    WebViewHost host(settingsFor(QStringLiteral("fake")));
    host.resize(800, 600);
    host.show();
    FakeWebSurface *page = runtime.last();
    host.loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    page->reportReady();

    // A confirm or prompt was refused by the surface, the question before leaving answered: nothing
    // to show.
    page->showDialog(platform::WebDialogKind::Confirm, QStringLiteral("确定离开？"));
    page->showDialog(platform::WebDialogKind::Prompt, QStringLiteral("名称？"));
    page->showDialog(platform::WebDialogKind::BeforeUnload, QString());
    veltro::test::settle();
    // The wait before this matters: an alert is shown through the event loop, so a check right
    // after the calls would pass even if a dialog were on its way.
    QVERIFY(!alertOf(host));

    // The marked-up part has 10 characters and 600 follow, 610 in all. The dialog shows the first
    // 500 and an ellipsis, hence the 501 below.
    page->showDialog(platform::WebDialogKind::Alert, QStringLiteral("<b>已保存</b>") + QString(600, u'长'));
    page->showDialog(platform::WebDialogKind::Alert, QStringLiteral("第二条"));
    QTRY_VERIFY(alertOf(host) && alertOf(host)->isVisible());
    auto *dialog = qobject_cast<Dialog *>(alertOf(host));
    QVERIFY(dialog);
    QCOMPARE(host.window()->findChildren<QDialog *>().size(), 1);  // the second was dropped
    // The text comes from the page, so it must be shown literally. As rich text the page could
    // style the message and pass it off as part of the program.
    QCOMPARE(dialog->messageLabel()->textFormat(), Qt::PlainText);
    QVERIFY(dialog->message().startsWith(QStringLiteral("<b>已保存</b>")));
    QCOMPARE(dialog->message().size(), 501);  // cut, with an ellipsis
    QCOMPARE(dialog->title(), QStringLiteral("网页提示"));
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("fake-web-alert-ok"));
    QVERIFY(ok);
    QVERIFY(!ok->accessibleName().isEmpty());
    QTest::mouseClick(ok, Qt::LeftButton);
    // Waits until the dialog object is gone. A dialog that was merely hidden would still be found,
    // and the check for the next alert could then pick up the old one.
    QTRY_VERIFY(!alertOf(host));

    // Closed: the next alert shows again.
    page->showDialog(platform::WebDialogKind::Alert, QStringLiteral("第三条"));
    QTRY_VERIFY(alertOf(host) && alertOf(host)->isVisible());
    QCOMPARE(qobject_cast<Dialog *>(alertOf(host))->message(), QStringLiteral("第三条"));
  }

  // A permission of askedPermissions is put to the user, one question at a time; the answer goes
  // to the page; any other permission is refused without a question.
  void fakePermissionQuestions() {
    FakeWebRuntime runtime;
    WebViewSettings settings = settingsFor(QStringLiteral("fake"));
    // Permissions can be listed as granted, listed as asked, or not listed, which means refused.
    // Here Geolocation is asked about and Camera falls under the last case.
    settings.askedPermissions = {platform::WebPermission::Geolocation};
    WebViewHost host(settings);
    host.resize(800, 600);
    host.show();
    QSignalSpy refused(&host, &WebViewHost::permissionRefused);
    QSignalSpy answered(&host, &WebViewHost::permissionAnswered);
    FakeWebSurface *page = runtime.last();
    host.loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    page->reportReady();

    page->requestPermission(platform::WebPermission::Camera);
    QCOMPARE(refused.size(), 1);
    QVERIFY(!permissionQuestionOf(host));

    page->requestPermission(platform::WebPermission::Geolocation);
    QTRY_VERIFY(permissionQuestionOf(host) && permissionQuestionOf(host)->isVisible());
    auto *dialog = qobject_cast<Dialog *>(permissionQuestionOf(host));
    QCOMPARE(dialog->title(), QStringLiteral("允许获取位置？"));
    // The request is open until the user answers, and the page waits for it; askedPermissions()
    // counts such open requests.
    QCOMPARE(page->askedPermissions(), 1);
    // A second question while one is open is refused at once.
    page->requestPermission(platform::WebPermission::Geolocation);
    QCOMPARE(page->askedPermissions(), 1);
    // The second request is answered first, so the answers are not in the order of the requests:
    // index 0 holds the refusal of the second, and index 1 will hold the user's answer to the
    // first.
    QCOMPARE(page->permissionAnswers().size(), 1);
    QCOMPARE(page->permissionAnswers().at(0).second, false);

    QVERIFY(answerPermissionQuestion(host, true));
    // permissionAnswered tells the owner what the user chose, true for allowed, as its second
    // argument. The refusal at once of the second request does not count as an answer, so the
    // signal has come once.
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered.at(0).at(1).toBool(), true);
    QCOMPARE(page->permissionAnswers().size(), 2);
    QCOMPARE(page->permissionAnswers().at(1).second, true);
    QTRY_VERIFY(!permissionQuestionOf(host));

    // Escape is "不允许".
    page->requestPermission(platform::WebPermission::Geolocation);
    QTRY_VERIFY(permissionQuestionOf(host) && permissionQuestionOf(host)->isVisible());
    QTest::keyClick(permissionQuestionOf(host), Qt::Key_Escape);
    QTRY_COMPARE(answered.size(), 2);
    QCOMPARE(answered.at(1).at(1).toBool(), false);
    QCOMPARE(page->permissionAnswers().last().second, false);
    // No request is left open. One that was closed without an answer would leave the page waiting
    // for its callback.
    QCOMPARE(page->askedPermissions(), 0);
  }

  // Escape pressed in the page climbs from the host to what holds it (where it steps back), before
  // the engine's widget can take it; other keys stay the page's.
  void fakeEscapeClimbsOutOfThePage() {
    FakeWebRuntime runtime;
    // Declared after the runtime and parent of the host, so the host and its surface are destroyed
    // before the runtime that made them.
    EscapeCounter holder;
    holder.resize(640, 480);
    auto *column = new QVBoxLayout(&holder);
    auto *host = new WebViewHost(settingsFor(QStringLiteral("fake")), &holder);
    column->addWidget(host);
    FakeWebSurface *page = runtime.last();
    QVERIFY(page);
    host->loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    page->reportReady();
    // A child of the surface, the place where the engine puts the widget that really has the
    // focus. A shortcut handled by the surface itself would not be enough, because the keys go to
    // this child.
    auto *engine = new GreedyKeys(page);
    engine->resize(page->size());
    holder.show();
    // A widget gets the keyboard focus only in the active window, so the window has to be active
    // before setFocus() can take effect.
    QApplication::setActiveWindow(&holder);
    QVERIFY(QTest::qWaitForWindowActive(&holder));
    engine->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(engine->hasFocus());

    QTest::keyClick(engine, Qt::Key_A);
    QCOMPARE(engine->keys, QList<int>{Qt::Key_A});
    QCOMPARE(holder.escapes, 0);
    QTest::keyClick(engine, Qt::Key_Escape);
    QCOMPARE(holder.escapes, 1);
    // Counted once by the holder and absent from the list here: the key was taken out before the
    // engine's widget and not merely copied to the holder.
    QVERIFY(!engine->keys.contains(Qt::Key_Escape));
    // With a modifier it is the page's.
    QTest::keyClick(engine, Qt::Key_Escape, Qt::ShiftModifier);
    QCOMPARE(holder.escapes, 1);
    QCOMPARE(engine->keys.last(), int(Qt::Key_Escape));
  }

  void fakeEvaluateScript() {
    FakeWebRuntime runtime;
    // Held by a pointer so that the host can be destroyed in the middle of the test while a script
    // is still without an answer.
    auto host = std::make_unique<WebViewHost>(settingsFor(QStringLiteral("fake")));
    FakeWebSurface *page = runtime.last();
    host->loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    page->reportReady();
    // startTask() lets the coroutine run up to its wait and returns, so the test can play the page
    // and answer. Waiting for the result here would block, as the answer comes from the lines
    // below.
    auto answered = veltro::test::startTask(host->evaluateScript(QStringLiteral("map.zoom()")));
    QCOMPARE(page->scripts(), QStringList{QStringLiteral("map.zoom()")});
    page->answerScripts(QVariant(12));
    QTRY_VERIFY(answered->done);
    QCOMPARE(answered->value->toInt(), 12);

    // The host goes away while the page has not answered: the waiter resumes, empty.
    auto waiting = veltro::test::startTask(host->evaluateScript(QStringLiteral("map.center()")));
    // Destroying the host must resume the waiting coroutine. Otherwise it would stay suspended for
    // good and whatever it holds would not be released.
    host.reset();
    QTRY_VERIFY(waiting->done);
    QVERIFY(!waiting->value->isValid());
  }

  void fakeUnavailable_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("text");
    QTest::newRow("runtime missing") << false << "此电脑缺少网页显示组件，暂时无法显示此内容";
    QTest::newRow("view refused") << true << "网页视图无法创建，暂时无法显示此内容";
  }

  void fakeUnavailable() {
    QFETCH(bool, available);
    QFETCH(QString, text);
    FakeWebRuntime runtime;
    runtime.setAvailable(available);
    // Set in both rows, so in the first one both obstacles are present. The text expected there
    // shows that a missing runtime is reported ahead of a view that could not be created.
    runtime.setRefuseCreation(true);
    WebViewHost host(settingsFor(QStringLiteral("fake")));
    QSignalSpy failed(&host, &WebViewHost::failed);
    // Known right after construction, before a load is asked for, so an owner can check the state
    // early and show something else.
    QCOMPARE(host.state(), WebViewHost::State::Unavailable);
    QVERIFY(!host.surface());
    QCOMPARE(host.message(), text);
    auto *fallback = host.findChild<QLabel *>(QStringLiteral("fake-web-fallback"));
    QVERIFY(fallback);
    host.loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    // wait() succeeds on a signal that comes while it is waiting, so the failure has to be sent
    // through the event loop after loadUrl() has returned. An owner that connects just after the
    // call still hears of it.
    QVERIFY(failed.wait(1000));
    QCOMPARE(failed.at(0).at(0).value<WebViewFailure>().kind, WebViewFailure::Kind::ViewUnavailable);
    // The failure is reported but the state stays Unavailable and does not turn into Failed, as a
    // retry could not help here.
    QCOMPARE(host.state(), WebViewHost::State::Unavailable);
    host.retry();  // nothing to retry into
    QCOMPARE(host.state(), WebViewHost::State::Unavailable);
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      host.resize(size);
      host.show();
      QVERIFY(QTest::qWaitForWindowExposed(&host));
      QVERIFY(fallback->isVisible());
      VERIFY_LAYOUT(&host);
      // The flag is written as 0 or 1, so the file names are for example
      // fake-web-fallback-0-1280.png. Each row and size keeps a picture of its own.
      veltro::test::grabPicture(&host, QStringLiteral("fake-web-fallback-%1-%2.png").arg(available).arg(size.width()));
    }
  }

  void fakeLayoutInEachState() {
    FakeWebRuntime runtime;
    WebViewSettings settings = settingsFor(QStringLiteral("fake"));
    WebViewHost host(settings);
    FakeWebSurface *page = runtime.last();
    QCOMPARE(host.objectName(), QStringLiteral("fake-web"));
    QCOMPARE(page->objectName(), QStringLiteral("fake-web-view"));
    QCOMPARE(page->settings().feature, QStringLiteral("fake"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Checks one part of the host at a large and a small window size: it must be visible and its
    // layout must pass. The name also becomes the file name, such as fake-web-error-800.png.
    const auto check = [&](const char *visible) {
      for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        host.resize(size);
        QVERIFY(host.findChild<QWidget *>(QLatin1String(visible))->isVisible());
        VERIFY_LAYOUT(&host);
        veltro::test::grabPicture(&host, QStringLiteral("%1-%2.png").arg(QLatin1String(visible)).arg(size.width()));
      }
    };
    host.loadUrl(QUrl(QStringLiteral("qrc:/fake/index.html")));
    check("fake-web-loading");
    page->failWithStatus(503);
    check("fake-web-error");
    QVERIFY(host.findChild<QPushButton *>(QStringLiteral("fake-web-retry"))->isVisible());
    host.retry();
    page->reportReady();
    check("fake-web-view");
    // Giving the focus to the host passes it on to the surface, so an owner can call setFocus() on
    // the host and the page gets the keys.
    QCOMPARE(host.focusProxy(), page);
  }

  // ---- the real engine, offscreen ----------------------------------------------------------------

  // The first web view of the run: 准备中 while the engine's module loads (the program links no
  // engine library), and a load asked for meanwhile goes once the surface is there.
  void engineModuleLoadsOnTheFirstView() {
    // The engine is loaded once per process and cannot be made unloaded again, so the preparing
    // state can be seen only by the first view. When that has already happened there is nothing
    // left to check.
    if (platform::webEngineLoaded()) QSKIP("an earlier test loaded the engine");
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    host.resize(480, 320);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *preparing = host.findChild<QLabel *>(QStringLiteral("kit-web-web-preparing"));
    QVERIFY(preparing && preparing->isVisible());
    QCOMPARE(preparing->text(), QStringLiteral("准备中"));
    QVERIFY(!host.surface());
    QSignalSpy ready(&host, &WebViewHost::ready);
    host.loadUrl(m_service.url(QStringLiteral("/page")));
    // The state is Loading although there is no surface yet: the host keeps the address and
    // carries out the load when the surface arrives, so owners need not wait for the engine.
    QCOMPARE(host.state(), WebViewHost::State::Loading);
    QVERIFY(ready.wait(kEngineWaitMs));
    QVERIFY(host.surface());
    QVERIFY(platform::webEngineLoaded());
    QVERIFY(!host.findChild<QLabel *>(QStringLiteral("kit-web-web-preparing")));
    QCOMPARE(runInPage(host, QStringLiteral("document.title")).toString(), QStringLiteral("页"));
  }

  void engineReady_data() {
    // The number selects the way of loading in engineReady(), and it also goes into the picture's
    // file name, so the four rows do not overwrite one another.
    QTest::addColumn<int>("kind");
    QTest::newRow("page of the service") << 0;
    QTest::newRow("page file") << 1;
    QTest::newRow("document") << 2;
    QTest::newRow("redirect within the origin") << 3;
  }

  void engineReady() {
    QFETCH(int, kind);
    // Declared before the host and so deleted after it: the page file stays on the disk for as
    // long as the view may read from it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    host.resize(480, 320);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The first web view of the run says so while the engine's module loads, then gets its surface.
    if (!platform::webEngineLoaded()) {
      auto *preparing = host.findChild<QLabel *>(QStringLiteral("kit-web-web-preparing"));
      QVERIFY(preparing && preparing->isVisible());
      QCOMPARE(preparing->text(), QStringLiteral("准备中"));
      QVERIFY(!host.surface());
    }
    // Unlike the test before, this one waits for the surface first, so the load goes to it
    // directly and is not held back.
    QTRY_VERIFY_WITH_TIMEOUT(host.surface(), kEngineWaitMs);
    QVERIFY(!host.findChild<QLabel *>(QStringLiteral("kit-web-web-preparing")));
    // Created before the load starts, so a quick page cannot become ready unnoticed.
    QSignalSpy ready(&host, &WebViewHost::ready);
    if (kind == 0) {
      host.loadUrl(m_service.url(QStringLiteral("/page")));
    } else if (kind == 1) {
      const QString path = folder.filePath(QStringLiteral("index.html"));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // The same page as from the service, now as a file. It still has to post "ready", which
      // proves that the bridge is also there for pages that do not come over http.
      file.write(bridgePage());
      file.close();
      host.loadPageFile(path);
    } else if (kind == 2) {
      host.loadHtml(bridgePage());
    } else {
      host.loadUrl(m_service.url(QStringLiteral("/moved")));
    }
    QCOMPARE(host.state(), WebViewHost::State::Loading);
    QVERIFY(host.findChild<QWidget *>(QStringLiteral("kit-web-web-loading"))->isVisible());
    QVERIFY(ready.wait(kEngineWaitMs));
    QCOMPARE(host.state(), WebViewHost::State::Ready);
    QVERIFY(host.surface()->isVisible());
    QCOMPARE(runInPage(host, QStringLiteral("document.title")).toString(), QStringLiteral("页"));
    // The page's colour shows in the host's picture.
    QTRY_VERIFY_WITH_TIMEOUT(near(centreOf(&host, QStringLiteral("web-host-ready-%1.png").arg(kind)), kPageColour), 10000);
    // Nothing of the page lies on the disk: the profile is in memory.
    QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/webview/kit-web")).exists());
  }

  // A page opened as one identity reads nothing that a page of another identity set: cookies and
  // storage are the identity's own, kept while it is current, and gone once its account has ended.
  void engineIdentitiesKeepTheirOwnData() {
    // Puts both stores into one text: "k=a|a" when cookie and storage are set, "|null" when
    // neither is, as a missing storage entry reads as null.
    const QString read = QStringLiteral("document.cookie + '|' + localStorage.getItem('k')");
    // The identity must be set before the host is created, because the host takes its profile from
    // the identity current at that moment. Feature and address are the same in each call, so
    // differences in the data come from the identity alone. Null means that the page did not
    // become ready in time.
    const auto openAs = [this](const QString &account, const QString &context) {
      platform::setWebProfileIdentity(account, context);
      auto host = std::make_unique<WebViewHost>(settingsFor(QStringLiteral("preview_webview2")));
      host->show();
      QSignalSpy ready(host.get(), &WebViewHost::ready);
      host->loadUrl(m_service.url(QStringLiteral("/page")));
      return ready.wait(kEngineWaitMs) ? std::move(host) : nullptr;
    };
    {
      // Each block destroys its host at the end, so the next identity starts without an open page
      // of the one before.
      auto first = openAs(QStringLiteral("13800000001"), QStringLiteral("org_member:1"));
      QVERIFY(first);
      QCOMPARE(runInPage(*first, QStringLiteral("document.cookie = 'k=a; max-age=600'; localStorage.setItem('k', 'a'); 1")).toInt(), 1);
      QCOMPARE(runInPage(*first, read).toString(), QStringLiteral("k=a|a"));
    }
    {
      // The same account in another context sees neither cookie nor storage, so the account alone
      // does not select the data.
      auto other = openAs(QStringLiteral("13800000001"), QStringLiteral("personal"));
      QVERIFY(other);
      QCOMPARE(runInPage(*other, read).toString(), QStringLiteral("|null"));
    }
    {
      // Back to the first pair: its data is still there, as the account stayed the same throughout
      // and has not ended.
      auto again = openAs(QStringLiteral("13800000001"), QStringLiteral("org_member:1"));
      QVERIFY(again);
      QCOMPARE(runInPage(*again, read).toString(), QStringLiteral("k=a|a"));
    }
    {
      // The context text is the one that has data, but the account is another. Both parts together
      // make the identity.
      auto otherAccount = openAs(QStringLiteral("13900000002"), QStringLiteral("org_member:1"));
      QVERIFY(otherAccount);
      QCOMPARE(runInPage(*otherAccount, read).toString(), QStringLiteral("|null"));
    }
    // Signed out and in again: the first account starts with nothing.
    platform::setWebProfileIdentity(QString(), QString());
    {
      auto signedInAgain = openAs(QStringLiteral("13800000001"), QStringLiteral("org_member:1"));
      QVERIFY(signedInAgain);
      QCOMPARE(runInPage(*signedInAgain, read).toString(), QStringLiteral("|null"));
    }
    // Ends the last account as well. Without this its profile would remain and the count below
    // could not come down to 0.
    platform::setWebProfileIdentity(QString(), QString());
    // Ended profiles whose pages are gone are gone too.
    QTRY_COMPARE(platform::loadWebEngine()->liveProfileCount(), 0);
  }

  void engineSubresources_data() {
    QTest::addColumn<QStringList>("allowedHosts");
    QTest::addColumn<bool>("foreignLoaded");
    QTest::newRow("own origin only") << QStringList() << false;
    // A bare host name admits https, while the fake service speaks http, so the image stays
    // blocked even though the name fits.
    QTest::newRow("the other host by name alone: https only") << QStringList{QStringLiteral("LOCALHOST")} << false;
    // The full origin with the service's port admits plain http. The upper-case name checks that
    // hosts are compared without regard to case. The port is known here because the rows are built
    // after initTestCase() has run.
    QTest::newRow("the other origin allowed") << QStringList{QStringLiteral("http://LOCALHOST:%1").arg(m_service.port())} << true;
  }

  void engineSubresources() {
    QFETCH(QStringList, allowedHosts);
    QFETCH(bool, foreignLoaded);
    WebViewSettings settings = settingsFor(QStringLiteral("kit-web"));
    settings.allowedHosts = allowedHosts;
    WebViewHost host(settings);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    host.loadUrl(m_service.url(QStringLiteral("/page")));
    QVERIFY(ready.wait(kEngineWaitMs));
    // Ready comes after the window's load event: every image was fetched or blocked by then.
    QCOMPARE(m_service.requestCount("GET", QStringLiteral("/own.png")), 1);
    // Counted at the server, so the test sees whether the request left the engine, not whether the
    // picture appeared.
    QCOMPARE(m_service.requestCount("GET", QStringLiteral("/foreign.png")), foreignLoaded ? 1 : 0);
  }

  void engineLargeDocumentWithoutScripts() {
    // Over the 2 MB of the engine's setHtml(): served through the document scheme, scripts off, and
    // nothing fetched from anywhere.
    QByteArray html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>报告</title></head>"
                                     "<body style=\"margin:0;background:%1\">"
                                     "<img src=\"%2/remote.png\"><script>fetch('%2/script-ran');</script><p>排放报告</p>")
                          .arg(kDocumentColour.name(), m_service.origin())
                          .toUtf8();
    // One row has 1029 bytes, so about 3000 of them fill the 3 MB. They are hidden and therefore
    // take no room: the body's colour stays visible in the middle of the picture.
    const QByteArray row = "<p style=\"display:none\">" + QByteArray(1000, 'x') + "</p>\n";
    while (html.size() < 3 * 1024 * 1024) html += row;
    html += "</body></html>";
    WebViewSettings settings = settingsFor(QStringLiteral("kit-web-doc"));
    // Without scripts there is no bridge, so ready comes with the end of the load. It is also what
    // must keep the fetch() in the document from running.
    settings.scriptsEnabled = false;
    WebViewHost host(settings);
    host.resize(480, 320);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    host.loadHtml(html);
    QVERIFY(ready.wait(kEngineWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(near(centreOf(&host, QStringLiteral("web-host-document.png")), kDocumentColour), 10000);
    veltro::test::settle(std::chrono::milliseconds(200));
    // Neither the image nor the script's address was asked for. The pause before this gives a late
    // request time to arrive, since an absence can be checked only after waiting.
    QCOMPARE(m_service.requests().size(), 0);
  }

  void engineBridgeBothWays() {
    const QString script = QStringLiteral(
        "window.addEventListener('load', function () {"
        "  veltro.post('pick', {id: 7, name: '排口', z: 1, a: 2.5});"
        "  veltro.post('Bad Name', 1);"
        "  veltro.post('big', 'x'.repeat(1100000));"
        "  veltro.post('after', null);"
        "});");
    // Registered here and not in initTestCase() because the script belongs to this test. `script`
    // adds a second load listener, which runs after "ready" was posted, so the host is ready when
    // these events arrive.
    m_service.on("GET", QStringLiteral("/bridge"), FakeReply::text(200, bridgePage({}, script), "text/html; charset=utf-8"));
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy events(&host, &WebViewHost::eventReceived);
    host.loadUrl(m_service.url(QStringLiteral("/bridge")));
    QVERIFY(ready.wait(kEngineWaitMs));
    // "after" serves as the end mark: events keep their order, so when it is here, the two before
    // it were either delivered or refused, and no fixed pause is needed.
    QTRY_VERIFY_WITH_TIMEOUT(eventNames(events).contains(QStringLiteral("after")), kEngineWaitMs);
    // In order, and the refused ones (a bad name, over the cap) never arrive.
    QCOMPARE(eventNames(events), (QStringList{QStringLiteral("pick"), QStringLiteral("after")}));
    QCOMPARE(json::dumpCompactText(events.at(0).at(1).value<Json>()), QStringLiteral(R"({"id":7,"name":"排口","z":1,"a":2.5})"));

    // Host → page → host.
    events.clear();
    const Json selection = {{"id", 7}, {"名称", "一号排口"}, {"tags", {"a", "b"}}};
    QVERIFY(host.sendEvent(QStringLiteral("select"), selection));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("echo"));
    // The payload went to the page as a JavaScript value and came back through its post(). Text in
    // Chinese, the nested list and the number must be unchanged after both conversions.
    QCOMPARE(events.at(0).at(1).value<Json>(), selection);

    // A page that speaks to the channel itself can send text that is not JSON: refused too. (Its
    // own channel takes the transport over, so this comes last.)
    events.clear();
    runInPage(host, QStringLiteral("new QWebChannel(qt.webChannelTransport, function (channel) {"
                                   "  channel.objects.veltroBridge.post('raw', '{not json');"
                                   "  channel.objects.veltroBridge.post('raw-done', 'true');"
                                   "});"));
    // The same trick as with "after": "raw-done" was sent second, so its arrival shows that "raw"
    // was dropped and that a bad payload does not close the channel for what follows.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    QCOMPARE(eventNames(events), QStringList{QStringLiteral("raw-done")});
  }

  void engineRefusesNavigation() {
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy blocked(&host, &WebViewHost::navigationBlocked);
    QSignalSpy failed(&host, &WebViewHost::failed);
    const QUrl page = m_service.url(QStringLiteral("/page"));
    host.loadUrl(page);
    QVERIFY(ready.wait(kEngineWaitMs));
    // A link within the page is fine.
    runInPage(host, QStringLiteral("location.hash = 'detail'"));
    // Another host (the same server under another name) and another page of the same one are not.
    const QUrl otherHost(foreignOrigin() + QStringLiteral("/page"));
    runInPage(host, QStringLiteral("location.href = '%1'").arg(otherHost.toString()));
    QTRY_COMPARE_WITH_TIMEOUT(blocked.size(), 1, kEngineWaitMs);
    // The address is relative and resolves to the page's own origin. It is refused all the same,
    // as a page may move within itself but not to another page.
    runInPage(host, QStringLiteral("location.href = '/other'"));
    QTRY_COMPARE_WITH_TIMEOUT(blocked.size(), 2, kEngineWaitMs);
    QCOMPARE(blocked.at(0).at(0).toUrl(), otherHost);
    QCOMPARE(blocked.at(1).at(0).toUrl(), m_service.url(QStringLiteral("/other")));
    veltro::test::settle(std::chrono::milliseconds(200));
    // The refusal comes before the request goes out: the server saw nothing of /other, and /page
    // was fetched once, so the change of the fragment caused no new load.
    QCOMPARE(m_service.requestCount("GET", QStringLiteral("/other")), 0);
    QCOMPARE(m_service.requestCount("GET", QStringLiteral("/page")), 1);
    // The page is still the one loaded at the start, with the fragment it set itself. The blocked
    // attempts left no error page behind and did not change its address.
    QCOMPARE(runInPage(host, QStringLiteral("location.pathname + location.hash")).toString(), QStringLiteral("/page#detail"));
    QCOMPARE(host.state(), WebViewHost::State::Ready);
    QCOMPARE(failed.size(), 0);
  }

  void engineNewWindows_data() {
    QTest::addColumn<bool>("allow");
    QTest::newRow("refused") << false;
    QTest::newRow("handed to the owner") << true;
  }

  void engineNewWindows() {
    QFETCH(bool, allow);
    WebViewSettings settings = settingsFor(QStringLiteral("kit-web"));
    settings.allowNewWindows = allow;
    WebViewHost host(settings);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy requested(&host, &WebViewHost::newWindowRequested);
    QSignalSpy events(&host, &WebViewHost::eventReceived);
    host.loadUrl(m_service.url(QStringLiteral("/page")));
    QVERIFY(ready.wait(kEngineWaitMs));
    // Taken before the page asks for a window and compared at the end, so a window that opened and
    // stayed would show in the difference.
    const int windows = QApplication::topLevelWidgets().size();
    // The script looks every 50 ms and gives up after 100 tries, about 5 seconds, then posts
    // whether it got null and whether the window is closed. The expected [false,true] means that
    // it got a window object which is already closed.
    runInPage(host, QStringLiteral("var w = window.open('/popup', '_blank'), tries = 0;"
                                   "(function check() {"
                                   "  if (w === null || w.closed || ++tries > 100) veltro.post('opened', [w === null, !!w && w.closed]);"
                                   "  else setTimeout(check, 50);"
                                   "})();"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("opened"));
    // The page got a window that was closed at once (it never opened).
    QCOMPARE(events.at(0).at(1).value<Json>(), Json::parse(R"([false,true])"));
    if (allow) {
      QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, kEngineWaitMs);
      QCOMPARE(requested.at(0).at(0).toUrl(), m_service.url(QStringLiteral("/popup")));
    } else {
      veltro::test::settle(std::chrono::milliseconds(200));
      // A signal that must not come can be ruled out only after a pause, while the other branch
      // can wait for its arrival.
      QCOMPARE(requested.size(), 0);
    }
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    // Holds for both rows: even when the address is handed to the owner, the engine itself does
    // not fetch it.
    QCOMPARE(m_service.requestCount("GET", QStringLiteral("/popup")), 0);
  }

  void enginePermissions_data() {
    QTest::addColumn<QString>("request");
    // The permissions granted without a question. `answer` is what the page must report, and
    // `refused` is the permission named by permissionRefused.
    QTest::addColumn<QList<platform::WebPermission>>("allowed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("refused");  // WebPermission, -1 for none
    QTest::addColumn<int>("question");  // -1: no question (geolocation not asked), 0: "不允许", 1: "允许"
    const QString notifications = QStringLiteral(
        "Notification.requestPermission().then(function (p) { veltro.post('answer', p); })");
    // Code 1 of the geolocation error is "permission denied". Other codes mean that the permission
    // was given but no position could be found, so they are reported separately.
    const QString position = QStringLiteral(
        "navigator.geolocation.getCurrentPosition(function () { veltro.post('answer', 'granted'); },"
        " function (e) { veltro.post('answer', e.code === 1 ? 'denied' : 'other ' + e.code); })");
    QTest::newRow("notifications refused") << notifications << QList<platform::WebPermission>()
                                           << "denied" << int(platform::WebPermission::Notifications) << -1;
    QTest::newRow("notifications allowed") << notifications
                                           << QList<platform::WebPermission>{platform::WebPermission::Notifications}
                                           << "granted" << -1 << -1;
    // The list holds another permission, so the row also shows that granting notifications does
    // not open the way for the position.
    QTest::newRow("position refused") << position
                                      << QList<platform::WebPermission>{platform::WebPermission::Notifications} << "denied"
                                      << int(platform::WebPermission::Geolocation) << -1;
    // Asked: the user's "不允许" reaches the page as a refusal; after "允许" the engine looks for a
    // position (this machine has none to give, so anything but a refusal).
    QTest::newRow("position asked, not allowed") << position << QList<platform::WebPermission>() << "denied"
                                                 << int(platform::WebPermission::Geolocation) << 0;
    // "not denied" is a marker for the check below and not a text the page sends: any answer but
    // "denied" passes.
    QTest::newRow("position asked, allowed") << position << QList<platform::WebPermission>() << "not denied" << -1 << 1;
  }

  void enginePermissions() {
    QFETCH(QString, request);
    QFETCH(QList<platform::WebPermission>, allowed);
    QFETCH(QString, answer);
    QFETCH(int, refused);
    QFETCH(int, question);
    WebViewSettings settings = settingsFor(QStringLiteral("kit-web"));
    settings.allowedPermissions = allowed;
    // Asking is switched on just for the rows with a question. In the others Geolocation is on
    // neither list and must be refused without a dialog.
    if (question >= 0) settings.askedPermissions = {platform::WebPermission::Geolocation};
    WebViewHost host(settings);
    host.resize(640, 480);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy events(&host, &WebViewHost::eventReceived);
    QSignalSpy refusals(&host, &WebViewHost::permissionRefused);
    host.loadUrl(m_service.url(QStringLiteral("/page")));
    QVERIFY(ready.wait(kEngineWaitMs));
    runInPage(host, request);
    if (question >= 0) {
      QTRY_VERIFY_WITH_TIMEOUT(permissionQuestionOf(host) && permissionQuestionOf(host)->isVisible(), kEngineWaitMs);
      QCOMPARE(events.size(), 0);  // the page waits for the user
      QVERIFY(answerPermissionQuestion(host, question == 1));
    }
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("answer"));
    const QString given = json::qstr(events.at(0).at(1).value<Json>().get<std::string>());
    if (answer == u"not denied") {
      QVERIFY2(given != u"denied", qPrintable(given));
    } else {
      QCOMPARE(given, answer);
    }
    if (refused < 0) {
      QCOMPARE(refusals.size(), 0);
    } else {
      // A refusal by the user is reported through permissionRefused too, just like one without a
      // question, so an owner needs one connection to learn of both.
      QTRY_COMPARE_WITH_TIMEOUT(refusals.size(), 1, kEngineWaitMs);
      QCOMPARE(int(refusals.at(0).at(0).value<platform::WebPermission>()), refused);
    }
  }

  void engineTimesOutThenRetries() {
    // Set explicitly, since the flag is shared by the whole class and would still be true after an
    // earlier run of this test.
    m_slowPageReady = false;
    WebViewSettings settings = settingsFor(QStringLiteral("kit-web"));
    settings.loadTimeout = std::chrono::milliseconds(1500);
    WebViewHost host(settings);
    host.resize(800, 600);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy failed(&host, &WebViewHost::failed);
    host.loadUrl(m_service.url(QStringLiteral("/slow")));
    QVERIFY(failed.wait(kEngineWaitMs));
    QCOMPARE(failed.at(0).at(0).value<WebViewFailure>().kind, WebViewFailure::Kind::TimedOut);
    QVERIFY(host.findChild<QWidget *>(QStringLiteral("kit-web-web-error"))->isVisible());
    VERIFY_LAYOUT(&host);
    veltro::test::grabPicture(&host, QStringLiteral("web-host-timed-out.png"));

    // Has to come before the click: the handler reads the flag when the request arrives, and the
    // retry sends its request right away.
    m_slowPageReady = true;
    QTest::mouseClick(host.findChild<QPushButton *>(QStringLiteral("kit-web-web-retry")), Qt::LeftButton);
    QCOMPARE(host.state(), WebViewHost::State::Loading);
    QVERIFY(ready.wait(kEngineWaitMs));
    QCOMPARE(host.state(), WebViewHost::State::Ready);
    // One request for the attempt that timed out and one for the retry. The retry really asked the
    // server again and did not take the silent page from a cache.
    QCOMPARE(m_service.requestCount("GET", QStringLiteral("/slow")), 2);
    QCOMPARE(failed.size(), 1);
  }

  void engineLoadFailures_data() {
    // "{closed}" stands for a port at which nobody listens. The test fills in both places, because
    // the ports are known only at run time.
    QTest::addColumn<QString>("address");  // "{origin}" is the fake service
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("404") << "{origin}/missing" << int(WebViewFailure::Kind::HttpStatus) << 404 << "页面加载失败（HTTP 404）";
    QTest::newRow("500") << "{origin}/broken" << int(WebViewFailure::Kind::HttpStatus) << 500 << "页面加载失败（HTTP 500）";
    QTest::newRow("nobody listening") << "http://127.0.0.1:{closed}/page" << int(WebViewFailure::Kind::NavigationFailed) << 0
                                      << "页面无法打开，请检查网络后重试";
    // The target exists and would answer with a working page, so the failure comes from the rule
    // about redirects and not from the network.
    QTest::newRow("redirect to another host") << "{origin}/away" << int(WebViewFailure::Kind::NavigationFailed) << 0
                                              << "页面无法打开，请检查网络后重试";
    // If the address were run as a script it would post "ready" and the host would look loaded. It
    // must end as a failed navigation instead.
    QTest::newRow("refused scheme") << "javascript:veltro.post('ready')" << int(WebViewFailure::Kind::NavigationFailed) << 0
                                    << "页面无法打开，请检查网络后重试";
  }

  void engineLoadFailures() {
    QFETCH(QString, address);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Starting a second service and stopping it again yields a port that was free a moment ago, so
    // a connection to it is refused. A fixed number might be in use on some machine.
    FakeService closed;
    QVERIFY(closed.start());
    const quint16 closedPort = closed.port();
    closed.stop();
    address.replace(QStringLiteral("{origin}"), m_service.origin()).replace(QStringLiteral("{closed}"), QString::number(closedPort));
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    host.show();
    QSignalSpy failed(&host, &WebViewHost::failed);
    host.loadUrl(QUrl(address));
    QVERIFY(failed.wait(kEngineWaitMs));
    const WebViewFailure failure = failed.at(0).at(0).value<WebViewFailure>();
    QCOMPARE(int(failure.kind), kind);
    // The status is 0 when no HTTP answer decided the failure, as in the rows for the closed port,
    // the redirect and the refused scheme.
    QCOMPARE(failure.httpStatus, status);
    QCOMPARE(host.message(), message);
    QVERIFY(host.findChild<QPushButton *>(QStringLiteral("kit-web-web-retry"))->isVisible());
  }

  void enginePlainPageWithoutBridge() {
    WebViewSettings settings = settingsFor(QStringLiteral("kit-web"));
    // The page served at /plain posts nothing, so with the bridge on the host would wait for
    // "ready" until its limit. Without it the end of the load is enough.
    settings.bridge = false;
    WebViewHost host(settings);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    host.loadUrl(m_service.url(QStringLiteral("/plain")));
    QVERIFY(ready.wait(kEngineWaitMs));
    // Scripts still run; there is no bridge to post to.
    QCOMPARE(runInPage(host, QStringLiteral("typeof veltro")).toString(), QStringLiteral("undefined"));
    QCOMPARE(runInPage(host, QStringLiteral("1 + 2")).toInt(), 3);
  }

  void engineScriptDialogs() {
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    host.resize(800, 600);
    host.show();
    QSignalSpy ready(&host, &WebViewHost::ready);
    QSignalSpy events(&host, &WebViewHost::eventReceived);
    host.loadUrl(m_service.url(QStringLiteral("/page")));
    QVERIFY(ready.wait(kEngineWaitMs));
    // The page goes on at once: the alert is shown afterwards, the question is refused.
    runInPage(host, QStringLiteral("alert('你好 <i>x</i>'); alert('第二条');"
                                   "veltro.post('answers', [confirm('确定？'), prompt('名称？', '默认')]);"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kEngineWaitMs);
    // confirm() gives false and prompt() null, the answers of a user who cancels, so a page does
    // not take a question nobody saw for a consent. The default text "默认" is not used either.
    QCOMPARE(events.at(0).at(1).value<Json>(), Json::parse(R"([false,null])"));
    QTRY_VERIFY_WITH_TIMEOUT(alertOf(host) && alertOf(host)->isVisible(), kEngineWaitMs);
    QCOMPARE(qobject_cast<Dialog *>(alertOf(host))->message(), QStringLiteral("你好 <i>x</i>"));
    veltro::test::settle(std::chrono::milliseconds(100));
    // Two alerts were called but one dialog exists: the second came while the first was waiting or
    // open and was dropped, so a page cannot pile up dialogs.
    QCOMPARE(host.findChildren<QDialog *>().size(), 1);
    QTest::keyClick(alertOf(host), Qt::Key_Escape);
    QTRY_VERIFY(!alertOf(host));
    QCOMPARE(host.state(), WebViewHost::State::Ready);
  }

  void engineSwitchedOff() {
    qputenv("VELTRO_WEBVIEW", "off");
    WebViewHost host(settingsFor(QStringLiteral("kit-web")));
    // The switch is read while the host is constructed, so it can be removed at once. The host
    // above stays unavailable, and later hosts in this process are not affected.
    qunsetenv("VELTRO_WEBVIEW");
    QCOMPARE(host.state(), WebViewHost::State::Unavailable);
    QVERIFY(!host.surface());
    QCOMPARE(host.message(), QStringLiteral("此电脑缺少网页显示组件，暂时无法显示此内容"));
    QVERIFY(platform::webSurfaceFactory().runtimeAvailable());  // back on

    // Under root with the sandbox left on the engine would end the process: it counts as missing.
    if (::geteuid() == 0) {
      // Both variables are kept and put back below, as the whole test program depends on them:
      // later checks still need an engine that counts as available.
      const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
      const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
      qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
      // The flags are replaced and not extended, so a switch for the sandbox that the earlier
      // value may contain is out of the way during the question.
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
      const bool available = platform::webEngineAvailable();
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
      QVERIFY(!available);
      QVERIFY(platform::webEngineAvailable());
    }

    // A name that cannot be a folder makes no view either.
    WebViewHost badName(settingsFor(QStringLiteral("../kit")));
    QCOMPARE(badName.state(), WebViewHost::State::Unavailable);
    QCOMPARE(badName.message(), QStringLiteral("网页视图无法创建，暂时无法显示此内容"));
    // The profile folders lie under AppDataLocation + "/webview/", so "../kit" would lead to
    // AppDataLocation + "/kit". That folder must not have been created by the attempt.
    QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kit")).exists());
  }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated moc code has to be included at
// the end of the same file, where the class is known; without it the program does not link.
VELTRO_TEST_MAIN(WebViewHostTest)
#include "kit_web_test.moc"
