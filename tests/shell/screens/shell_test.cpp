// The application shell: the route table, the AI expert return address, the throttled foreground
// refresh, the home page following the account state, the welcome page and the veil while the
// application closes for an update.
#include "test_main.h"

#include "layout_walker.h"

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "account/screens/organization_workspace_gate.h"
#include "expert/screens/ai_expert_screen.h"
#include "eia/screens/eia_review_screen.h"
#include "eia/screens/external_authorization_workspace_screen.h"
#include "api/api_exception.h"
#include "shell/screens/app_product.h"
#include "shell/screens/app_routes.h"
#include "shell/screens/enterprise_welcome_screen.h"
#include "shell/screens/foreground_refresh.h"
#include "shell/screens/my_app.h"
#include "shell/screens/neighbour_screens.h"
#include "shell/screens/product_home_screen.h"
#include "shell/screens/shell_routes.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/desktop_window_frame.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <tuple>

using namespace veltro;
using namespace veltro::shell;
using namespace veltro::test;
using namespace veltro::test::auth;
using veltro::test::account_views::makeContext;
using Page = shell::AppRouteDecision::Page;

// Drives the shell's decision functions as plain tables and its screens as live widgets over a
// fake service. The table tests pass a route name or a set of account inputs and compare the
// returned decision. The live tests build a harness, then a context over it, then a navigator,
// home page or whole window, and change the account state to see the screen follow. Such changes
// may reach the widgets through the event loop, so many checks poll. The metatype declarations let
// the enums travel through test data columns.
Q_DECLARE_METATYPE(shell::AppRouteDecision::Page)
Q_DECLARE_METATYPE(shell::AiExpertEntrySource)
Q_DECLARE_METATYPE(shell::EiaReviewInitialTab)

namespace {

// A fetch whose end the test decides.
struct Gate {
  // True lets the waiting fetch succeed and false makes it throw. A gate serves one fetch, so the
  // tests put a new one in place before each further refresh.
  kit::OneShot<bool> done;
  int started = 0;
};

// The gate is taken by value as a shared pointer: the suspended coroutine keeps its own gate alive
// even after the test has assigned a new one to its variable.
QCoro::Task<bool> waitFor(std::shared_ptr<Gate> gate) {
  ++gate->started;
  const bool ok = co_await gate->done;
  // The failure is thrown rather than returned, so the refresh under test has to clear its running
  // mark on the exception path too.
  if (!ok) throw std::runtime_error("user info failed");
  co_return true;
}

Json personalContext() { return contextJson(QStringLiteral("personal")); }

// The window chrome on a host channel that answers every call with false (the methods called kept
// in `hostCalls`), and a context using that chrome.
struct ChromedContext {
  // The handler sits on the callbacks end of the messenger pair and the chrome talks through the
  // calls end. The handler is installed before the chrome is built, so a call made during
  // construction already finds its answer.
  explicit ChromedContext(Harness &harness) {
    std::tie(calls, callbacks) = platform::BinaryMessenger::createPair();
    platform::MethodChannel(QStringLiteral("veltro/window_chrome"), callbacks)
        .setMethodCallHandler([this](const platform::MethodCall &call) {
          hostCalls << call.method;
          // This is a regular reply whose value is false, not a channel error, so code awaiting
          // the host goes on normally.
          return platform::MethodResult::success(false);
        });
    chrome = std::make_unique<shell::DesktopWindowChrome>(harness.activity, calls, calls);
    AppContext::Dependencies dependencies;
    dependencies.chrome = chrome.get();
    context = makeContext(harness, std::move(dependencies));
  }
  // The channel handler captured this object's address. A copy would leave the handler writing
  // into the first object's hostCalls, and deleting the copy constructor also rules out an
  // implicit move.
  ChromedContext(const ChromedContext &) = delete;
  ChromedContext &operator=(const ChromedContext &) = delete;

  std::shared_ptr<platform::BinaryMessenger> calls;
  std::shared_ptr<platform::BinaryMessenger> callbacks;
  QStringList hostCalls;
  std::unique_ptr<shell::DesktopWindowChrome> chrome;
  // Declared after the chrome and therefore destroyed before it: the context was given only a raw
  // pointer to the chrome, which must stay valid for as long as the context exists.
  std::unique_ptr<AppContext> context;
};

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the rows for the slot of the same name, which then runs once for each row.
class ShellScreensTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // With animations off, a transition or an entrance reaches its end at once, which the checks on
  // page changes and on entranceProgress being 1.0 count on.
  void initTestCase() { kit::setAnimationsEnabled(false); }

  void cleanup() {
    // The opener is static, and the return address test installs one that refers to a local list.
    // It is dropped after each test so that no later call can reach a list that has gone.
    shell::AiExpertScreen::setUrlOpener({});
    BuildConfig::clearOverrides();
    // Handles events the finished test left in the queue, so they do not run in the middle of the
    // next one.
    QCoreApplication::processEvents();
  }

  // ---- Edition and file context ----

  void editionIsChecked() {
    // Without an argument the check uses its default edition, which has to pass in this build as
    // well.
    shell::AppProduct::requireEdition();
    for (const char *known : {"enterprise", "government", "management"}) {
      shell::AppProduct::requireEdition(QString::fromLatin1(known));
    }
    // QFAIL returns from the test, so it is reached only if nothing was thrown. The handler takes
    // std::logic_error alone; an exception of another kind would not count as the expected
    // refusal.
    try {
      shell::AppProduct::requireEdition(QStringLiteral("consumer"));
      QFAIL("an unknown edition was accepted");
    } catch (const std::logic_error &error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Application entry and VELTRO_EDITION do not match"));
    }
    // Two absent contexts are not a match, so the rule is more than comparing the two optionals
    // for equality: a context has to be present and the same on both sides.
    QVERIFY(!shell::AppProduct::acceptsFileContext(std::nullopt, std::nullopt));
    QVERIFY(shell::AppProduct::acceptsFileContext(QStringLiteral("org_member:1"), QStringLiteral("org_member:1")));
    QVERIFY(!shell::AppProduct::acceptsFileContext(QStringLiteral("org_member:1"), QStringLiteral("personal")));
  }

  // ---- Route table ----

  void routeTable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("routeName");
    QTest::addColumn<bool>("gated");
    // Compared only for gated routes. In the rows where gated is false the value is a filler and
    // says nothing about the route.
    QTest::addColumn<bool>("organizationOnly");
    QTest::newRow("file viewer") << "/file-viewer/123" << Page::fileViewer << "/file-viewer/123" << false << true;
    // An id that is not a number does not merely change the page: the route name becomes "/" as
    // well, so the navigator does not keep an address that was not honoured.
    QTest::newRow("file viewer, not a number") << "/file-viewer/abc" << Page::home << "/" << false << true;
    QTest::newRow("file viewer, empty id") << "/file-viewer/" << Page::home << "/" << false << true;
    // The route name keeps the whole query as it was written, here with the blank still encoded as
    // %20, while the page is chosen by the path alone.
    QTest::newRow("ai expert") << "/ai_expert?from=HOME&back=%20" << Page::aiExpert << "/ai_expert?from=HOME&back=%20"
                               << true << true;
    QTest::newRow("eia review") << "/eia_review?tab=Upload" << Page::eiaReview << "/eia_review?tab=Upload" << true
                                << false;
    QTest::newRow("external authorizations") << "/external_authorization_workspace" << Page::externalAuthorizationWorkspace
                                             << "/external_authorization_workspace" << true << true;
    QTest::newRow("home") << "/" << Page::home << "/" << false << true;
    QTest::newRow("unknown") << "/settings" << Page::home << "/" << false << true;
  }

  void routeTable() {
    QFETCH(QString, name);
    const shell::AppRouteDecision decision = decideAppRoute(name);
    QTEST(decision.page, "page");
    QTEST(decision.routeName, "routeName");
    QTEST(decision.organizationGate, "gated");
    // An ungated decision has no gate for this flag to apply to, so its value is left unchecked.
    if (decision.organizationGate) QTEST(decision.organizationOnly, "organizationOnly");
  }

  // Each row fills all four columns, but only those of its own page are compared. The AI expert
  // rows carry the projects tab as a filler, and the EIA rows carry officialWeb and an empty
  // return address.
  void routeQueries_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<shell::AiExpertEntrySource>("source");
    QTest::addColumn<QString>("back");  // "default": the web application address
    QTest::addColumn<shell::EiaReviewInitialTab>("tab");
    // Has to equal the host set in routeQueries. The rows are built before the test body runs, so
    // the override is not yet in place here.
    const QString web = QStringLiteral("https://web.example.test");
    // Two rules in one row: the source is recognised whatever its case, and %20 decodes to a
    // single space, which counts as no return address and gives the default.
    QTest::newRow("home, blank back") << "/ai_expert?from=HOME&back=%20" << shell::AiExpertEntrySource::appHome << "default"
                                      << shell::EiaReviewInitialTab::projects;
    QTest::newRow("app") << "/ai_expert?from=app" << shell::AiExpertEntrySource::appHome << "default"
                         << shell::EiaReviewInitialTab::projects;
    QTest::newRow("client marker") << "/ai_expert?from=" + aiExpertClientMarker().toUpper() << shell::AiExpertEntrySource::appHome
                                   << "default" << shell::EiaReviewInitialTab::projects;
    // The address is percent-encoded so that its own colon and slashes stay inside one query
    // value. It arrives as https%3A%2F%2Fweb.example.test%2Fx and has to come out as the address
    // ending in /x.
    QTest::newRow("web, own host kept") << "/ai_expert?from=web&back=" + QString::fromLatin1(QUrl::toPercentEncoding(web + "/x"))
                                        << shell::AiExpertEntrySource::officialWeb << web + "/x"
                                        << shell::EiaReviewInitialTab::projects;
    // There is no from parameter here, which also shows that officialWeb is the source when none
    // is named.
    QTest::newRow("foreign host dropped") << "/ai_expert?back=https%3A%2F%2Fevil.example%2F"
                                          << shell::AiExpertEntrySource::officialWeb << "default"
                                          << shell::EiaReviewInitialTab::projects;
    // The host is the configured one and only the scheme differs, so comparing hosts alone would
    // not be enough to reject this address.
    QTest::newRow("plain http dropped") << "/ai_expert?back=http%3A%2F%2Fweb.example.test%2F"
                                        << shell::AiExpertEntrySource::officialWeb << "default"
                                        << shell::EiaReviewInitialTab::projects;
    QTest::newRow("file scheme dropped") << "/ai_expert?back=file%3A%2F%2F%2Fetc%2Fpasswd"
                                         << shell::AiExpertEntrySource::officialWeb << "default"
                                         << shell::EiaReviewInitialTab::projects;
    // The value decodes to "Upload" with a space on either side, so it must be trimmed and matched
    // without regard to case before it selects the upload tab.
    QTest::newRow("upload tab") << "/eia_review?tab=%20Upload%20" << shell::AiExpertEntrySource::officialWeb << ""
                                << shell::EiaReviewInitialTab::upload;
    QTest::newRow("projects tab") << "/eia_review" << shell::AiExpertEntrySource::officialWeb << ""
                                  << shell::EiaReviewInitialTab::projects;
  }

  void routeQueries() {
    QFETCH(QString, name);
    QFETCH(QString, back);
    // Set before the decision is made, because the return address is judged against the configured
    // web host. The cleanup slot clears it again.
    BuildConfig::overrideWebHost(QStringLiteral("https://web.example.test"));
    const shell::AppRouteDecision decision = decideAppRoute(name);
    if (decision.page == Page::aiExpert) {
      QTEST(decision.aiExpertSource, "source");
      // The rows write "default" instead of an address because the real default is asked for only
      // now, with the override active.
      QCOMPARE(decision.aiExpertBackUrl, back == QStringLiteral("default") ? defaultWebApplicationAddress() : back);
    } else {
      QTEST(decision.eiaReviewTab, "tab");
    }
  }

  void theNavigatorOpensRoutesThroughTheTable() {
    Harness harness;
    QVERIFY(harness.start());
    const auto context = makeContext(harness);
    // Declared after the harness and the context, so it is destroyed first. The layout makes the
    // window the navigator's parent, so the navigator and its pages go while the objects they use
    // still exist.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new kit::Navigator;
    navigator->setRoot(true);
    layout->addWidget(navigator);
    // The table has to be installed before the first pushNamed, since it is what turns a name into
    // a page.
    installAppRoutes(*navigator, *context);
    // The table does not know this name, so the home page opens, and under "/" rather than under
    // the name that was asked for.
    navigator->pushNamed(QStringLiteral("/settings"));
    QCOMPARE(navigator->currentRoute()->name(), QStringLiteral("/"));
    QVERIFY(qobject_cast<shell::ProductHomeScreen *>(navigator->currentPage()));
    navigator->pushNamed(QStringLiteral("/file-viewer/42"));
    auto *viewer = qobject_cast<shell::FileViewerPage *>(navigator->currentPage());
    QVERIFY(viewer);
    QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("file-viewer-browser-only"))->text(),
             QStringLiteral("此页面仅限浏览器访问。"));
    // Signed out in the personal space: the gate stands in front of an organization-only page.
    navigator->pushNamed(QStringLiteral("/ai_expert"));
    auto *gate = qobject_cast<account::OrganizationWorkspaceGate *>(navigator->currentPage());
    QVERIFY(gate);
    QVERIFY(gate->organizationOnly());
    // The expert area's page, registered with the context (its placeholder only without one).
    QVERIFY(qobject_cast<expert::AiExpertScreen *>(gate->child()));
    // This route is gated like the AI expert, but its gate is not limited to organizations. The
    // gate pointer is fetched again because each push puts a new page on top.
    navigator->pushNamed(QStringLiteral("/eia_review?tab=upload"));
    gate = qobject_cast<account::OrganizationWorkspaceGate *>(navigator->currentPage());
    QVERIFY(gate);
    QVERIFY(!gate->organizationOnly());
    // The EIA area's page, registered with the context.
    auto *review = qobject_cast<eia::EiaReviewScreen *>(gate->child());
    QVERIFY(review && review->state());
    // The tab crosses from the shell's decision into the EIA area's own enum of the same name, so
    // this checks the conversion as well as the parsing of the query.
    QCOMPARE(review->state()->initialTab(), eia::EiaReviewInitialTab::upload);
    navigator->pushNamed(QStringLiteral("/external_authorization_workspace"));
    gate = qobject_cast<account::OrganizationWorkspaceGate *>(navigator->currentPage());
    QVERIFY(gate && gate->organizationOnly());
    QVERIFY(qobject_cast<eia::ExternalAuthorizationWorkspaceScreen *>(gate->child()));
  }

  // ---- AI expert return address ----

  void aiExpertBackOpensOnlyOurWebHost_data() {
    QTest::addColumn<QString>("backUrl");
    QTest::addColumn<QString>("opened");
    QTest::newRow("own web host") << "https://web.example.test/page" << "https://web.example.test/page";
    QTest::newRow("foreign host") << "https://evil.example/" << "https://web.example.test";
    // An address without any web host must not reach the opener as it stands; the configured host
    // is opened in its place.
    QTest::newRow("other scheme") << "javascript:alert(1)" << "https://web.example.test";
    QTest::newRow("blank") << "  " << "https://web.example.test";
  }

  void aiExpertBackOpensOnlyOurWebHost() {
    QFETCH(QString, backUrl);
    QFETCH(QString, opened);
    BuildConfig::overrideWebHost(QStringLiteral("https://web.example.test"));
    QList<QUrl> urls;
    // Stands in for the system browser and records what would be opened. Returning true reports
    // that the address was opened.
    shell::AiExpertScreen::setUrlOpener([&urls](const QUrl &url) {
      urls << url;
      return true;
    });
    // The screen is built directly, without the route table, so the address has to be checked by
    // the screen itself and not only while a route is being decided.
    shell::AiExpertScreen screen(shell::AiExpertEntrySource::officialWeb, backUrl);
    QCOMPARE(screen.backButton()->text(), QStringLiteral("返回官网"));
    screen.goBack();
    QCOMPARE(urls, QList<QUrl>{QUrl(opened)});
  }

  void aiExpertFromHomeReturnsHomeWhenItCannotPop() {
    Harness harness;
    QVERIFY(harness.start());
    const auto context = makeContext(harness);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new kit::Navigator;
    navigator->setRoot(true);
    layout->addWidget(navigator);
    installAppRoutes(*navigator, *context);
    // Pushed as the first and only page, so there is nothing beneath it to return to and the back
    // button has to bring up the home page.
    auto *screen = new shell::AiExpertScreen(shell::AiExpertEntrySource::appHome, QStringLiteral("https://web.example.test"));
    navigator->push(screen, kit::RouteSettings{QStringLiteral("/ai_expert"), {}, {}, {}});
    QCOMPARE(screen->backButton()->text(), QStringLiteral("返回首页"));
    QTest::mouseClick(screen->backButton(), Qt::LeftButton);
    // One page was on the stack before the click. A depth of 1 afterwards means the home page took
    // its place rather than being stacked on top, and the route name confirms which page it is.
    QTRY_COMPARE(navigator->depth(), 1);
    QCOMPARE(navigator->currentRoute()->name(), QStringLiteral("/"));
  }

  // ---- Foreground refresh ----

  void refreshIsThrottled() {
    // Time moves only when the test advances it, so the three second limit can be checked to the
    // millisecond without waiting.
    async::FakeClock clock;
    bool signedIn = true;
    auto gate = std::make_shared<Gate>();
    // The lambdas hold references to the local variables, so each start reads the gate that is
    // current at that moment. That is why a new gate must be assigned before the onResumed call
    // that is meant to use it.
    shell::ForegroundRefresh refresh([&signedIn] { return signedIn; }, [&gate] { return waitFor(gate); }, clock);

    QVERIFY(refresh.onResumed());
    clock.advance(std::chrono::milliseconds(1000));
    QVERIFY(!refresh.onResumed());  // one at a time
    gate->done.complete(true);
    QTRY_VERIFY(!refresh.isRefreshing());
    QVERIFY(!refresh.onResumed());  // 1 s after the start
    // Both advances count from the start of the first refresh: 1000 + 1999 = 2999 ms is still
    // refused, and one more millisecond makes 3000, which is allowed. The limit itself is
    // therefore inside the permitted range.
    clock.advance(std::chrono::milliseconds(1999));
    QVERIFY(!refresh.onResumed());  // 2.999 s
    clock.advance(std::chrono::milliseconds(1));
    gate = std::make_shared<Gate>();
    QVERIFY(refresh.onResumed());   // 3 s
    // Counts the refreshes that began, not the calls: of five resumes so far, only the first and
    // the last started a fetch.
    QCOMPARE(refresh.startCount(), 2);

    // A failing fetch still clears the mark.
    gate->done.complete(false);
    QTRY_VERIFY(!refresh.isRefreshing());
    // The second refresh began at 3000 ms, so this brings the clock to 6000, just far enough for a
    // third. Its failure neither shortens nor lengthens the pause.
    clock.advance(std::chrono::milliseconds(3000));
    gate = std::make_shared<Gate>();
    QVERIFY(refresh.onResumed());
    gate->done.complete(true);
    QTRY_VERIFY(!refresh.isRefreshing());
  }

  void refreshWhileSignedOutKeepsTheLastStart() {
    async::FakeClock clock;
    bool signedIn = false;
    auto gate = std::make_shared<Gate>();
    shell::ForegroundRefresh refresh([&signedIn] { return signedIn; }, [&gate] { return waitFor(gate); }, clock);
    QVERIFY(!refresh.onResumed());
    // A refusal for being signed out leaves no start time behind, so it cannot count against the
    // next resume.
    QVERIFY(!refresh.lastStartMs());
    signedIn = true;
    // Only one second passes. Had the refused resume been recorded as a start, the next one would
    // be held back until three seconds were over.
    clock.advance(std::chrono::milliseconds(1000));
    QVERIFY(refresh.onResumed());
    gate->done.complete(true);
    QTRY_VERIFY(!refresh.isRefreshing());
  }

  // ---- Root view against the fake service ----

  void rootViewRefreshesOnResumeAndVeilsWhileClosing() {
    Harness harness;
    QVERIFY(harness.start());
    // Registered before the window is built, so a user info request finds its answer whenever it
    // is sent.
    harness.svc.on("GET", apiPath("get_user_info.php"),
                   FakeReply::ok(userReply(QStringLiteral("13800000001"), personalContext())));
    ChromedContext chromed(harness);
    const auto &context = chromed.context;
    auto app = std::make_unique<shell::MyApp>(*context);
    // Building the window also hands its root navigator to the context, through which other areas
    // open their screens.
    QCOMPARE(context->navigator(), app->navigator());
    app->resize(1000, 700);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    QCOMPARE(app->windowTitle(), QStringLiteral("澄溪环保AI 企业版"));
    auto *home = qobject_cast<shell::ProductHomeScreen *>(app->navigator()->currentPage());
    QVERIFY(home);
    QVERIFY(home->welcome());

    // Signed out: a resume starts nothing.
    app->onResumed();
    QCOMPARE(app->foregroundRefresh().startCount(), 0);

    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), personalContext());
    QTRY_VERIFY(!home->welcome());
    QVERIFY(home->gate());
    // Taken after the sign-in, so that requests already sent by then are not mistaken for the
    // effect of the resume.
    const int before = harness.svc.requestCount("GET", apiPath("get_user_info.php"));
    app->onResumed();
    // Puts the second resume one second after the first, within the three second limit. Even if
    // the first fetch has ended by then, the start count must stay at 1.
    harness.clock.advance(std::chrono::milliseconds(1000));
    app->onResumed();
    QTRY_VERIFY(!app->foregroundRefresh().isRefreshing());
    QTRY_VERIFY(harness.svc.requestCount("GET", apiPath("get_user_info.php")) >= before + 1);
    QCOMPARE(app->foregroundRefresh().startCount(), 1);

    // Closing for an update: the veil with its texts, and nothing below takes input or pops.
    harness.activity.setClosingForUpdate(true);
    // Read without polling: the veil has to be up as soon as the flag is set. Its removal is
    // polled for further down.
    QWidget *veil = app->closingOverlay();
    QVERIFY(veil && veil->isVisible());
    QStringList texts;
    for (QLabel *label : veil->findChildren<QLabel *>()) texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("正在准备安装更新…")));
    QVERIFY(texts.contains(QStringLiteral("应用即将重启")));
    QVERIFY(!app->shellWidget()->isEnabled());
    // Puts a page on the stack so that there is something to pop. The refusal on the next line
    // therefore comes from the closing state, and the same call succeeds once the flag is cleared.
    app->navigator()->pushNamed(QStringLiteral("/file-viewer/1"));
    QVERIFY(!app->navigator()->maybePop());
    harness.activity.setClosingForUpdate(false);
    QTRY_VERIFY(!app->closingOverlay());
    QVERIFY(app->shellWidget()->isEnabled());
    QVERIFY(app->navigator()->maybePop());
    app.reset();
  }

  // The welcome page builds no member messages shell (its messages, calls and call host serve a
  // signed-in user): the first sign-in moves the window frame into it, once for the window's life.
  void theMembersShellIsPlacedAtTheFirstSignIn() {
    Harness harness;
    QVERIFY(harness.start());
    harness.svc.on("GET", apiPath("get_user_info.php"),
                   FakeReply::ok(userReply(QStringLiteral("13800000001"), personalContext())));
    ChromedContext chromed(harness);
    const auto &context = chromed.context;
    int placed = 0;
    // Stands in for the members area. The placement receives the window frame, takes it into its
    // own layout, which makes it the frame's parent, and returns the outer widget for the window
    // to show.
    context->registerPlacement(shell::routes::kMemberMessagesShell, [&placed](QWidget *frame) -> QWidget * {
      ++placed;
      auto *shell = new QWidget;
      shell->setObjectName(QStringLiteral("test-members-shell"));
      (new QVBoxLayout(shell))->addWidget(frame);
      return shell;
    });
    auto app = std::make_unique<shell::MyApp>(*context);
    app->resize(1000, 700);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    // The placement is already registered and the window is on screen, yet it must not have been
    // asked for while nobody is signed in.
    QCOMPARE(placed, 0);
    QVERIFY(!app->findChild<QWidget *>(QStringLiteral("test-members-shell")));
    QVERIFY(app->frame()->isVisible());

    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), personalContext());
    QTRY_COMPARE(placed, 1);
    QCOMPARE(app->shellWidget()->objectName(), QStringLiteral("test-members-shell"));
    QVERIFY(app->shellWidget()->isAncestorOf(app->frame()));
    // Qt hides a widget when it gets a new parent, and a layout shows it again only through the
    // event loop, so the frame's visibility is polled for after the move.
    QTRY_VERIFY(app->frame()->isVisible());
    auto *home = qobject_cast<shell::ProductHomeScreen *>(app->navigator()->currentPage());
    QTRY_VERIFY(home && home->gate() && home->gate()->isVisible());
    VERIFY_LAYOUT(app.get());

    // Signing out and in again keeps the one shell.
    test::awaitTask(harness.auth->logout());
    QTRY_VERIFY(home->welcome());
    // A different token makes this a new session for the same account, and even so the placement
    // must not be asked a second time.
    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"), personalContext());
    QTRY_VERIFY(home->gate());
    QCOMPARE(placed, 1);
    QVERIFY(app->shellWidget()->isAncestorOf(app->frame()));
    app.reset();
  }

  // The window system's close (Alt+F4, the taskbar) asks as the title bar does: 继续编辑 keeps the
  // window and the input, 放弃修改 lets it close; the session manager's end is refused meanwhile.
  void windowCloseAsksBeforeUnsavedInputGoes() {
    Harness harness;
    QVERIFY(harness.start());
    ChromedContext chromed(harness);
    shell::DesktopWindowChrome &chrome = *chromed.chrome;
    const auto &context = chromed.context;
    auto app = std::make_unique<shell::MyApp>(*context);
    app->resize(1000, 700);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));

    // An editor holding typed input.
    QString typed = QStringLiteral("鼓风机声音正常");
    bool unsaved = true;
    int kept = 0;
    int discarded = 0;
    ActivityRegistry::UnsavedInput input;
    input.unsaved = [&unsaved] { return unsaved; };
    input.keepLocalCopy = [&kept] { ++kept; };
    // Clears the flag as a real editor would. Otherwise the close that follows the discard would
    // find unsaved input again and repeat the question.
    input.discard = [&unsaved, &discarded] {
      ++discarded;
      unsaved = false;
    };
    harness.activity.registerUnsaved(&typed, std::move(input));

    // Searches afresh on each call, so the same helper can tell when a dialog has appeared, when
    // it has gone, and when a new one has opened.
    const auto dialog = [&app] { return app->findChild<QDialog *>(QStringLiteral("unsaved-changes-dialog")); };
    const auto press = [&app](const QString &name) {
      auto *button = app->findChild<QPushButton *>(name);
      QVERIFY(button);
      button->click();
    };
    QVERIFY(!app->close());  // the close event is refused while the question is open
    QTRY_VERIFY(dialog());
    QStringList labels;
    for (QPushButton *button : dialog()->findChildren<QPushButton *>()) labels << button->text();
    QVERIFY(labels.contains(QStringLiteral("继续编辑")) && labels.contains(QStringLiteral("放弃修改")));
    QVERIFY(!labels.contains(QStringLiteral("保存草稿")));  // this editor keeps no draft
    press(QStringLiteral("unsaved-changes-continue"));
    QTRY_VERIFY(!dialog());
    // Gives a close that might still be queued behind the answer the chance to run; without this
    // the visibility check could pass too early.
    test::settle();
    QVERIFY(app->isVisible());
    QCOMPARE(typed, QStringLiteral("鼓风机声音正常"));
    QCOMPARE(discarded, 0);

    // The title bar's close asks the same question.
    async::runDetached(chrome.activateTrailing(app->navigator()));
    QTRY_VERIFY(dialog());
    press(QStringLiteral("unsaved-changes-continue"));
    QTRY_VERIFY(!dialog());
    test::settle();
    // A close that went through would have been sent to the host and recorded by its handler, so
    // the missing entry shows that the title bar stopped at the answer.
    QVERIFY(!chromed.hostCalls.contains(QStringLiteral("close")));

    // The session manager's end: refused while the input is unsaved, and its local copy is written.
    const shell::MyApp::SessionEndAnswer refused = shell::MyApp::answerSessionEnd(harness.activity, true);
    QVERIFY(refused.cancel);
    QVERIFY(refused.raise);
    QCOMPARE(kept, 1);
    // A manager that allows no interaction cannot be refused, but the copy is still written.
    QVERIFY(!shell::MyApp::answerSessionEnd(harness.activity, false).cancel);
    // The copy is written again for each query, whether or not the end can be refused: 1 after the
    // first answer, 2 after this one.
    QCOMPARE(kept, 2);

    // Discarding lets the window close.
    QVERIFY(!app->close());
    QTRY_VERIFY(dialog());
    press(QStringLiteral("unsaved-changes-discard"));
    QTRY_VERIFY(!app->isVisible());
    QCOMPARE(discarded, 1);
    // The discard cleared the unsaved flag, so the same question that was refused before now lets
    // the session end.
    QVERIFY(!shell::MyApp::answerSessionEnd(harness.activity, true).cancel);
    // The registered callbacks refer to local variables of this test, so they are withdrawn while
    // those still exist.
    harness.activity.unregisterUnsaved(&typed);
    // A detail surface inside the window goes with it: the frame, already gone, hears nothing of it.
    chrome.addDetail(new QObject(app->navigator()), [] {});
    app.reset();
    QCOMPARE(chrome.detailCount(), 0);
  }

  void homeFollowsTheAccountState() {
    Harness harness;
    QVERIFY(harness.start());
    const auto context = makeContext(harness);
    shell::ProductHomeScreen home(*context);
    home.resize(1000, 700);
    home.show();
    // Unknown at start: the welcome page restores.
    QVERIFY(home.welcome());
    QVERIFY(home.view().restoring);
    QPushButton *login = home.welcome()->loginButton();
    QCOMPARE(login->objectName(), QStringLiteral("enterprise-welcome-login"));
    QVERIFY(!login->isEnabled());
    QCOMPARE(login->text(), QStringLiteral("正在恢复登录状态"));

    // No saved session: the sign-in is offered.
    test::awaitTask(harness.auth->tryAutoLogin());
    QTRY_VERIFY(!home.view().restoring);
    QVERIFY(home.welcome()->loginButton()->isEnabled());
    QCOMPARE(home.welcome()->loginButton()->text(), QStringLiteral("登录企业工作台"));

    harness.signIn(QStringLiteral("13800000002"), QStringLiteral("tok-2"), personalContext());
    QTRY_VERIFY(home.gate());
    // The two contents exclude each other: while the gate is shown the page reports no welcome
    // screen, and after the logout it is the other way round.
    QVERIFY(!home.welcome());
    auto *gate = qobject_cast<account::OrganizationWorkspaceGate *>(home.gate());
    QVERIFY(gate);
    QVERIFY(gate->organizationOnly());

    test::awaitTask(harness.auth->logout());
    QTRY_VERIFY(home.welcome());
    QVERIFY(!home.gate());
  }

  // A lost service is not a lost sign-in: a saved session that could not be checked at start is
  // kept, the welcome page says so, and "重试" signs in with it once the service answers.
  void aSavedSignInThatCouldNotBeCheckedIsRetried() {
    Harness harness;
    QVERIFY(harness.start());
    // The saved account has to be in the store before tryAutoLogin runs, since that is where the
    // token to be checked comes from.
    harness.seed({savedSession(QStringLiteral("13800000001"), QStringLiteral("tok-1"), personalContext())},
                 QStringLiteral("13800000001"));
    // The connection ends without any reply. That says nothing about the token, unlike a refusal
    // by the service, so it must not cost the user the saved session.
    harness.svc.on("GET", apiPath("get_user_info.php"), FakeReply::closeWithoutAnswer());
    const auto context = makeContext(harness);
    shell::ProductHomeScreen home(*context);
    home.resize(1000, 700);
    home.show();
    test::awaitTask(harness.auth->tryAutoLogin());
    QTRY_VERIFY(home.welcome() && !home.view().restoring);
    QCOMPARE(home.welcome()->notice(), QStringLiteral("暂时无法验证登录，请重试"));
    QVERIFY(harness.stored().accounts.first().token);  // still saved

    // Registered for the same path as before, so from here on the check made by the retry gets a
    // proper answer.
    harness.svc.on("GET", apiPath("get_user_info.php"),
                   FakeReply::ok(userReply(QStringLiteral("13800000001"), personalContext())));
    auto *retry = home.welcome()->findChild<QPushButton *>(QStringLiteral("enterprise-welcome-retry"));
    QVERIFY(retry && retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(harness.auth->hasUsableSession());
    QTRY_VERIFY(home.gate());
    // The token is the one that was seeded, so the retry resumed the saved session and did not
    // create another.
    QCOMPARE(harness.auth->sessionToken(), std::optional<QString>(QStringLiteral("tok-1")));

    // A first start with nothing saved has nothing to retry.
    test::awaitTask(harness.auth->logout());
    QTRY_VERIFY(home.welcome());
    QVERIFY(home.welcome()->notice().isEmpty());
  }

  // A join that the service refuses runs over the settled home: the home's content stays (and
  // with it whatever was opened over it, the account panel and the organization sheet).
  void aRefusedJoinKeepsTheHome() {
    Harness harness;
    QVERIFY(harness.start());
    const auto context = makeContext(harness);
    const Json org = contextJson(QStringLiteral("org_member:7"), QStringLiteral("u7"), QStringLiteral("甲公司"));
    const QString orgPath = apiPath("organization_workspace.php");
    harness.svc.on("GET", orgPath,
                   organizationOk(Json{{"organizations", Json::array({organizationJson(QStringLiteral("u7"), QStringLiteral("org_member:7"),
                                                                                       QStringLiteral("甲公司"))})}}));
    shell::ProductHomeScreen home(*context);
    home.resize(1000, 700);
    home.show();
    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), org);
    // The home offers the update host only once the organization list has been loaded and is
    // settled, so this has to happen before the content is remembered.
    test::awaitTask(harness.auth->loadOrganizationWorkspaces());
    QTRY_VERIFY(home.view().updateHost);
    settle();
    // A QPointer becomes null when its widget is deleted. It therefore proves that the very same
    // object survives, where a raw pointer could happen to equal a new widget at the same address.
    const QPointer<QWidget> content = home.content();
    QVERIFY(content);

    // The join is a POST to the path that also serves the list by GET, so the list remains
    // available while the join alone is refused.
    harness.svc.on("POST", orgPath, FakeReply::error(400, QStringLiteral("邀请码无效或已过期"), 400));
    bool refused = false;
    try {
      test::awaitTask(harness.auth->joinOrganizationWorkspace(QStringLiteral("BADCODE")));
    } catch (const api::ApiException &) {
      refused = true;
    }
    QVERIFY(refused);
    // Lets any rebuild caused by the failed join take place before the content is compared.
    settle();
    QVERIFY(content);
    QCOMPARE(home.content(), content.data());
    QVERIFY(home.view().updateHost);
  }

  // A sign-in into an organization reads the enterprise configuration once: when the settled
  // workspace list brings the update host, the product gate moves into it with the read it began,
  // rather than a second gate sending a second read and cancelling the first.
  void aSignInReadsTheEnterpriseConfigurationOnce() {
    Harness harness;
    QVERIFY(harness.start());
    const auto context = makeContext(harness);
    const QString configPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");
    // The configuration takes 300 ms and the workspace list only 100 ms, so the list settles while
    // the configuration is still being read. That puts the gate's move into the update host in the
    // middle of its request.
    harness.svc.on("GET", configPath,
                   FakeReply::json(200, Json{{"success", true},
                                             {"data", {{"units", Json::array({Json{{"unitId", "u7"},
                                                                                   {"kind", "enterprise"},
                                                                                   {"enterpriseEnabled", true}}})}}}})
                       .withDelay(std::chrono::milliseconds(300)));
    const QString orgPath = apiPath("organization_workspace.php");
    harness.svc.on("GET", orgPath,
                   organizationOk(Json{{"organizations", Json::array({organizationJson(QStringLiteral("u7"), QStringLiteral("org_member:7"),
                                                                                       QStringLiteral("甲公司"))})}})
                       .withDelay(std::chrono::milliseconds(100)));
    shell::ProductHomeScreen home(*context);
    home.resize(1000, 700);
    home.show();
    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                   contextJson(QStringLiteral("org_member:7"), QStringLiteral("u7"), QStringLiteral("甲公司")));
    // The product gate has to appear first, without the update host, and the host joins it only
    // when the list arrives. This order creates the move the test is about.
    QTRY_VERIFY(home.view().productGate);
    QTRY_VERIFY_WITH_TIMEOUT(home.view().updateHost, 5000);
    const QPointer<QWidget> gate = home.content() ? home.content()->findChild<QWidget *>(QStringLiteral("enterprise-product-gate")) : nullptr;
    QVERIFY(gate);
    // Longer than the 300 ms the configuration is delayed, so the first read can finish, and a
    // second one sent during the move would show up in the count.
    settle(std::chrono::milliseconds(400));
    QCOMPARE(harness.svc.requestCount("GET", configPath), 1);
    // Still not null, so the gate found after the move is the one that received the configuration,
    // not one that was replaced later.
    QVERIFY(gate);
  }

  void homeDecision_data() {
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("workspace");  // empty: none, "personal", or an organization id
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("productGate");
    QTest::addColumn<bool>("updateHost");
    QTest::newRow("signed out") << false << "" << false << false << false << false;
    // The personal space needs no enterprise product, so it gets the update host but no gate.
    QTest::newRow("personal, settled") << true << "personal" << true << false << false << true;
    QTest::newRow("organization, settled") << true << "org:7" << true << false << true << true;
    // The gate does not wait for the workspace list, while the update host does. Compared with the
    // row above, only loading differs.
    QTest::newRow("organization, loading") << true << "org:7" << true << true << true << false;
    // A usable session alone is not enough: until the identity context is ready there is no
    // workspace, and neither part is shown.
    QTest::newRow("context not ready") << true << "" << false << false << false << false;
  }

  void homeDecision() {
    QFETCH(bool, usable);
    QFETCH(QString, workspace);
    QFETCH(bool, ready);
    QFETCH(bool, loading);
    shell::ProductHomeInputs inputs;
    inputs.status = usable ? account::AuthStatus::authenticated : account::AuthStatus::unauthenticated;
    inputs.hasUsableSession = usable;
    inputs.isIdentityContextReady = ready;
    // Held at true for all rows, so the loading column alone decides whether the workspace list
    // counts as settled.
    inputs.hasLoadedOrganizationWorkspaces = true;
    inputs.isLoadingOrganizationWorkspaces = loading;
    inputs.sessionToken = QStringLiteral("tok");
    if (workspace == QStringLiteral("personal")) {
      inputs.currentWorkspace = account::OrganizationWorkspace::fromJson(
          Json{{"id", "personal"}, {"contextId", "personal"}, {"name", "个人空间"}});
    } else if (!workspace.isEmpty()) {
      inputs.currentWorkspace = account::OrganizationWorkspace::fromJson(
          Json{{"id", workspace.toStdString()}, {"contextId", "org_member:7"}, {"name", "一号单位"}});
    }
    const shell::ProductHomeView view = decideProductHome(inputs);
    QCOMPARE(view.signedIn, usable);
    QTEST(view.productGate, "productGate");
    QTEST(view.updateHost, "updateHost");
    // The key joins the session token and the workspace id, for example "tok:org:7", not the
    // context id org_member:7. It changes with either part, which tells one session's or
    // workspace's gate from another's.
    if (view.productGate) QCOMPARE(view.gateKey, QStringLiteral("tok:") + workspace);
  }

  // ---- Welcome page ----

  void welcomeLayoutByWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("logo");
    QTest::addColumn<int>("title");
    // 899 and 900 are the two sides of the switch between the layouts: 900 already counts as wide,
    // and the padding, logo and title size change together with it.
    QTest::newRow("899 narrow") << 899 << false << 24 << 80 << 32;
    QTest::newRow("900 wide") << 900 << true << 48 << 96 << 44;
  }

  void welcomeHoldsItsLayout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void welcomeHoldsItsLayout() {
    QFETCH(QSize, size);
    shell::EnterpriseWelcomeScreen welcome([] {}, false, shell::AppEdition::enterprise);
    welcome.resize(size);
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    // Gives the layout a moment to settle at the final size before its geometry is examined.
    QTest::qWait(20);
    VERIFY_LAYOUT(&welcome);
  }

  void welcomeLayoutByWidth() {
    QFETCH(int, width);
    QFETCH(bool, wide);
    int pressed = 0;
    shell::EnterpriseWelcomeScreen welcome([&pressed] { ++pressed; }, false, shell::AppEdition::enterprise);
    // The height stays at 1400 throughout, so the width is the only thing that differs between the
    // layouts.
    welcome.resize(width, 1400);
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    QTRY_COMPARE(welcome.isWide(), wide);
    // Animations are off: the guide stands in place at once.
    QCOMPARE(welcome.entranceProgress(), 1.0);
    QVERIFY(welcome.findChild<QWidget *>(QStringLiteral("enterprise-welcome-guide")));

    auto *column = welcome.findChild<QWidget *>(QStringLiteral("enterprise-welcome-content"));
    QVERIFY(column && column->layout());
    QTEST(column->layout()->contentsMargins().left(), "padding");
    QTEST(welcome.findChild<QWidget *>(QStringLiteral("veltro-logo"))->width(), "logo");
    QTEST(welcome.findChild<QLabel *>(QStringLiteral("enterprise-welcome-title"))->font().pixelSize(), "title");
    auto *intro = welcome.findChild<QWidget *>(QStringLiteral("enterprise-welcome-intro"));
    auto *guide = welcome.findChild<QWidget *>(QStringLiteral("enterprise-welcome-guide-holder"));
    QVERIFY(intro && guide);
    if (wide) {
      // Side by side, equal widths, 72 apart; a 272 px button.
      QTRY_COMPARE(guide->y(), intro->y());
      // Two equal shares of an odd number of pixels differ by one, which is why a difference of
      // one is accepted.
      QVERIFY(std::abs(guide->width() - intro->width()) <= 1);
      // The distance from the right edge of the introduction to the left edge of the guide.
      QCOMPARE(guide->x() - (intro->x() + intro->width()), 72);
      QCOMPARE(welcome.loginButton()->width(), 272);
    } else {
      // The guide 36 px below the introduction; the button as wide as the column.
      QTRY_COMPARE(guide->y(), intro->y() + intro->height() + 36);
      QCOMPARE(welcome.loginButton()->width(), intro->width());
    }
    // Resizing leaves the steps in place.
    welcome.resize(wide ? 1300 : 500, 1400);
    QTRY_COMPARE(welcome.isWide(), wide);
    QCOMPARE(welcome.entranceProgress(), 1.0);
    QTest::mouseClick(welcome.loginButton(), Qt::LeftButton);
    QCOMPARE(pressed, 1);
    // While the session is being restored a click has to be ignored, so the counter stays at the 1
    // left by the click before.
    welcome.setRestoring(true);
    QTest::mouseClick(welcome.loginButton(), Qt::LeftButton);
    QCOMPARE(pressed, 1);
  }

  // Checks a different field for each edition, which samples the text table without repeating it
  // in full.
  void welcomeTextsByEdition() {
    QCOMPARE(welcomeTextsFor(shell::AppEdition::enterprise).workspaceTitle, QStringLiteral("企业环保工作台"));
    QCOMPARE(welcomeTextsFor(shell::AppEdition::government).loginLabel, QStringLiteral("登录政务工作台"));
    QCOMPARE(welcomeTextsFor(shell::AppEdition::management).editionLabel, QStringLiteral("管理版"));
  }
};

// The test class is defined in this source file and not in a header, so its moc output has to be
// included below; without it the class's meta-object would be undefined when linking.
VELTRO_TEST_MAIN(ShellScreensTest)
#include "shell_test.moc"
