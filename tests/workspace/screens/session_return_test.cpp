// Back to where the user was, in the root view against the development service's routes: after an
// ended sign-in the same account signing in again in the same identity context finds the home on
// its tab and the pages that were open above it (by route and by name), each with the place inside
// it (the device open in 设备运行, whether opened by name or in the home's detail surface; the case
// or record open from the work tab, a list or the cases page; the pages stacked in the detail
// surface); another account finds
// neither, and a place no page took within 30 s of the sign-in is dropped. A page opened by a link before the sign-in, and the expert screen of a visitor with the
// typed question, stay when the user signs in on them.

#include "account_screens_support.h"
#include "business/controllers/enterprise_case_state.h"
#include "business/screens/cases_page.h"
#include "business/screens/enterprise_business_screen.h"
#include "business/screens/enterprise_case_screen.h"
#include "business/screens/enterprise_operating_record_screen.h"
#include "business/screens/enterprise_record_screen.h"
#include "business/widgets/business_detail_surface.h"
#include "foundation/async/clock.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "workspace/controllers/employee_workbench_state.h"
#include "workspace/screens/enterprise_employee_workbench.h"
#include "channels/method_channel.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "account/screens/login_dialog.h"
#include "routes.h"
#include "devices/screens/devices_routes.h"
#include "devices/screens/smart_device_detail.h"
#include "devices/screens/smart_devices_screen.h"
#include "devices/screens/smart_devices_workspace.h"
#include "shell/screens/my_app.h"
#include "shell/screens/product_home_screen.h"
#include "shell/screens/session_return.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "workspace/screens/enterprise_home_screen.h"
#include "workspace/screens/enterprise_workspace.h"
#include "workspace/screens/enterprise_workspace_shell.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/status_banner.h"
#include "test_main.h"

#include <QCheckBox>
#include <QPlainTextEdit>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

constexpr int kWait = 15000;
const QString kManager = QStringLiteral("13800000001");
const QString kNoOrganization = QStringLiteral("13800000002");

// The pages of the navigator, bottom first (what a page opens over itself, a sheet, is its own).
QStringList routeNames(const kit::Navigator *navigator) {
  QStringList names;
  for (const kit::Route *route : navigator->history()) {
    if (route->isPage()) names << route->name();
  }
  return names;
}

// The objects of surfacePages(): a record by its id, whichever page shows it.
QStringList objectsOf(QStringList pages) {
  for (QString &page : pages) {
    if (page.startsWith(u"operating:")) page = QStringLiteral("record:") + page.mid(10);
    page = page.section(u'@', 0, 0);
  }
  return pages;
}

// A generated run record of the fan, which the fixture adds to the demo records.
constexpr char kGeneratedFanRecord[] = "gen-e1";

}  // namespace

class SessionReturnTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<shell::DesktopWindowChrome> chrome;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<shell::MyApp> app;

  void start() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    dev::registerWorkRoutes(*m_service);
    dev::registerFileRoutes(*m_service);
    dev::registerArchiveRoutes(*m_service);
    dev::registerDeviceRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    auto [calls, callbacks] = platform::BinaryMessenger::createPair();
    platform::MethodChannel(QStringLiteral("veltro/window_chrome"), callbacks)
        .setMethodCallHandler([](const platform::MethodCall &) { return platform::MethodResult::success(false); });
    chrome = std::make_unique<shell::DesktopWindowChrome>(h->activity, calls, calls);
    AppContext::Dependencies dependencies;
    dependencies.chrome = chrome.get();
    ctx = makeContext(*h, std::move(dependencies));
    app = std::make_unique<shell::MyApp>(*ctx);
    app->resize(1280, 720);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  }

  kit::Navigator *navigator() const { return app->navigator(); }

  // Signs in through the dialog that is open, or opens one over the current page.
  void signInThroughTheDialog(const QString &phone) {
    account::LoginDialog *dialog = findOpen<account::LoginDialog>(app.get());
    if (!dialog) {
      async::runDetached(account::openLoginDialog(ctx.get(), navigator()->currentPage(), {}, false));
      QTRY_VERIFY_WITH_TIMEOUT((dialog = findOpen<account::LoginDialog>(app.get())) != nullptr, kWait);
    }
    QVERIFY(click(dialog, "login-mode-password"));
    typeInto(dialog, "login-phone", phone);
    typeInto(dialog, "login-password", "Demo@2026");
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<account::LoginDialog>(app.get()), kWait);
  }

  // The demo manager inside the demo organization (the choice is remembered for the next sign-in).
  void enterTheOrganization() {
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasLoadedOrganizationWorkspaces() && !h->auth->isLoadingOrganizationWorkspaces(),
                             kWait);
    if (!h->auth->currentOrganizationWorkspace() || h->auth->currentOrganizationWorkspace()->isPersonal()) {
      for (const account::OrganizationWorkspace &workspace : h->auth->organizationWorkspaces()) {
        if (!workspace.isPersonal()) {
          (void)awaitTask(h->auth->selectOrganizationWorkspace(workspace), kWait);
          break;
        }
      }
    }
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->isIdentityContextReady() && h->auth->currentOrganizationWorkspace() &&
                                 !h->auth->currentOrganizationWorkspace()->isPersonal(),
                             kWait);
  }

  // The smart devices workspace open in the window (on a page of its own or in the detail surface).
  devices::SmartDevicesWorkspace *devicesWorkspace() const {
    for (devices::SmartDevicesWorkspace *candidate : app->findChildren<devices::SmartDevicesWorkspace *>()) {
      if (!candidate->property("_q_deleting").toBool() && candidate->isVisible()) return candidate;
    }
    return nullptr;
  }

  workspace::EnterpriseWorkspaceShell *workspaceShell() const {
    for (workspace::EnterpriseWorkspaceShell *candidate : app->findChildren<workspace::EnterpriseWorkspaceShell *>()) {
      if (!candidate->property("_q_deleting").toBool() && candidate->window() == app.get()) return candidate;
    }
    return nullptr;
  }

  workspace::EnterpriseHomeScreen *home() const {
    const QList<workspace::EnterpriseHomeScreen *> homes = app->findChildren<workspace::EnterpriseHomeScreen *>();
    for (workspace::EnterpriseHomeScreen *candidate : homes) {
      if (!candidate->property("_q_deleting").toBool() && candidate->window() == app.get()) return candidate;
    }
    return nullptr;
  }

  workspace::EnterpriseEmployeeWorkbench *workbenchPage() const {
    for (workspace::EnterpriseEmployeeWorkbench *candidate :
         app->findChildren<workspace::EnterpriseEmployeeWorkbench *>()) {
      if (!candidate->property("_q_deleting").toBool() && candidate->window() == app.get() &&
          candidate->state().workbench())
        return candidate;
    }
    return nullptr;
  }

  // The pages of the home's detail surface, bottom first: a case and a record by what they show,
  // other pages by name.
  QStringList surfacePages() const {
    QStringList pages;
    const business::BusinessDetailSession *session = business::businessDetailSessionOf(navigator());
    if (!session || !session->host()) return pages;
    for (const kit::Route *route : session->host()->navigator()->history()) {
      QWidget *page = route->widget();
      if (auto *item = qobject_cast<business::EnterpriseCaseScreen *>(page)) {
        pages << QStringLiteral("case:") + item->state().caseData().id();
      } else if (auto *operating = qobject_cast<business::EnterpriseOperatingRecordScreen *>(page)) {
        const std::optional<Json> &shown = operating->state().record();
        pages << QStringLiteral("operating:%1")
                     .arg(QString::fromStdString(shown ? shown->value("id", Json()).dump() : "pending"));
      } else if (auto *record = qobject_cast<business::EnterpriseRecordScreen *>(page)) {
        const std::optional<Json> &shown = record->state().currentRecord();
        pages << QStringLiteral("record:%1@%2")
                     .arg(QString::fromStdString(shown ? shown->value("id", Json()).dump() : "new"),
                          QString::fromStdString(shown ? shown->value("revision", Json()).dump() : "-"));
      } else if (page) {
        pages << page->objectName();
      }
    }
    return pages;
  }

  // The record screen on top of the home's detail surface (inside its operating record page).
  business::EnterpriseRecordScreen *topRecordScreen() const {
    const business::BusinessDetailSession *session = business::businessDetailSessionOf(navigator());
    if (!session || !session->host() || session->host()->navigator()->history().isEmpty()) return nullptr;
    QWidget *page = session->host()->navigator()->history().last()->widget();
    if (auto *operating = qobject_cast<business::EnterpriseOperatingRecordScreen *>(page))
      return operating->recordScreen();
    return qobject_cast<business::EnterpriseRecordScreen *>(page);
  }

  // The fixture of a supplement record: a generated run record of the fan 1号曝气风机 (one
  // operating form, "风机运行记录表"), whose object the manager may fill.
  void addGeneratedFanRecord() {
    Json &bench = m_service->state().document(QStringLiteral("enterprise_workbench"));
    for (Json &asset : bench["assets"]) {
      if (asset.value("id", std::string()) == "e1") asset["canFillOperations"] = true;
    }
    bench["recentRecords"].push_back(Json{{"id", kGeneratedFanRecord},
                                          {"title", "1号曝气风机 · 运行时段记录"},
                                          {"domain", "operations"},
                                          {"objectType", "equipment"},
                                          {"objectId", "e1"},
                                          {"objectName", "1号曝气风机"},
                                          {"generationKey", "run:e1:1"},
                                          {"status", "submitted"},
                                          {"revision", 1},
                                          {"occurredAt", "2026-03-01T08:00:00.000Z"}});
  }

  // Expires the session the way a service that met a rejection does, and answers the sign-in.
  account::LoginDialog *expire() {
    (void)awaitTask(h->auth->session().triggerRefreshSession());
    account::LoginDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = findOpen<account::LoginDialog>(app.get())) != nullptr; }, kWait))
      return nullptr;
    return dialog;
  }

 private Q_SLOTS:
  void initTestCase() { kit::setAnimationsEnabled(false); }

  void cleanup() {
    app.reset();
    ctx.reset();
    chrome.reset();
    h.reset();
    m_service.reset();
    BuildConfig::clearOverrides();
    QCoreApplication::processEvents();
  }

  void signingInAgainReturnsToTheTabAndThePages() {
    start();
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    workspace::EnterpriseHomeScreen *first = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((first = home()) != nullptr, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(first->tabs().visibleIndices().contains(2), kWait);
    first->select(2);
    QCOMPARE(first->tabs().idOf(first->index()), QStringLiteral("inspection"));
    // Pages the shell opens by name (one of them for the sign-in's credentials, as the business
    // page opens the smart devices), then one a link opens by route.
    async::runDetached(ctx->openScreen(QString::fromLatin1(devices::routes::kAiDevices), navigator()->currentPage()));
    QTRY_COMPARE(navigator()->depth(), 2);
    async::runDetached(ctx->openScreen(QString::fromLatin1(devices::kSmartDevicesRoute), navigator()->currentPage(),
                                       QVariantMap{{QStringLiteral("token"), h->auth->sessionToken().value_or(QString())},
                                                   {QStringLiteral("contextId"), h->auth->currentIdentityContextId().value_or(QString())}}));
    QTRY_COMPARE(navigator()->depth(), 3);
    navigator()->pushNamed(QStringLiteral("/eia_review?tab=upload"));
    const QStringList open = routeNames(navigator());
    QCOMPARE(open, (QStringList{QStringLiteral("/"), QString::fromLatin1(devices::routes::kAiDevices),
                                QString::fromLatin1(devices::kSmartDevicesRoute), QStringLiteral("/eia_review?tab=upload")}));

    const QPointer<account::LoginDialog> dialog = expire();
    QVERIFY(dialog);
    // It stays: closing the ended identity's pages does not take the sign-in with them.
    settle(std::chrono::milliseconds(200));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->findChild<kit::StatusBanner *>(QStringLiteral("login_dialog_status_banner"))->text(),
             QStringLiteral("登录已过期，请重新登录"));
    QCOMPARE(findOpen<QLineEdit>(dialog, QStringLiteral("login-phone"))->text(), kManager);
    // The pages of the ended session went; the welcome page is under the sign-in.
    QCOMPARE(navigator()->depth(), 2);
    QVERIFY(navigator()->history().last()->isPopup());
    auto *product = qobject_cast<shell::ProductHomeScreen *>(navigator()->history().first()->widget());
    QVERIFY(product && product->welcome());
    QVERIFY(ctx->sessionReturn()->isPending());

    signInThroughTheDialog(kManager);
    QTRY_COMPARE_WITH_TIMEOUT(routeNames(navigator()), open, kWait);
    workspace::EnterpriseHomeScreen *again = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((again = home()) != nullptr && again != first, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(again->tabs().idOf(again->index()), QStringLiteral("inspection"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->sessionReturn()->isPending(), kWait);
    // The reopened pages stay: settling the identity after the sign-in closed none of them.
    settle(std::chrono::milliseconds(200));
    QCOMPARE(routeNames(navigator()), open);
    // The page opened for the ended sign-in's credentials works for the new one.
    devices::SmartDevicesWorkspace *devicesPage = nullptr;
    for (kit::Route *route : navigator()->history()) {
      if (auto *page = qobject_cast<devices::SmartDevicesWorkspace *>(route->widget())) devicesPage = page;
    }
    QVERIFY(devicesPage);
    QVERIFY(devicesPage->current());
  }

  // A place inside a page, the device open in 设备运行, comes back with its page: one the shell
  // opened by name, and one the home opened in its detail surface.
  void theDeviceOpenInsideItsPageComesBack_data() {
    QTest::addColumn<bool>("inSurface");
    QTest::newRow("page by name") << false;
    QTest::newRow("detail surface") << true;
  }
  void theDeviceOpenInsideItsPageComesBack() {
    QFETCH(bool, inSurface);
    start();
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, kWait);
    if (inSurface) {
      workspace::EnterpriseWorkspaceShell *shell = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((shell = workspaceShell()) != nullptr && shell->state().workbench(), kWait);
      shell->state()._devices();
    } else {
      async::runDetached(ctx->openScreen(
          QString::fromLatin1(devices::kSmartDevicesRoute), navigator()->currentPage(),
          QVariantMap{{QStringLiteral("token"), h->auth->sessionToken().value_or(QString())},
                      {QStringLiteral("contextId"), h->auth->currentIdentityContextId().value_or(QString())}}));
    }
    QPointer<devices::SmartDevicesWorkspace> page;
    QTRY_VERIFY_WITH_TIMEOUT((page = devicesWorkspace()) != nullptr, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page->screen()->loading() && page->screen()->devices().size() > 1, kWait);
    // Not the first device: the place is that device, not whatever opens first.
    const QString device = page->screen()->devices().at(1).deviceId;
    page->screen()->openDevice(device);
    QVERIFY(page->screen()->detail());
    QCOMPARE(page->screen()->detail()->device().deviceId, device);

    QVERIFY(expire());
    QTRY_VERIFY_WITH_TIMEOUT(!devicesWorkspace(), kWait);
    signInThroughTheDialog(kManager);
    devices::SmartDevicesWorkspace *again = nullptr;
    QVERIFY(!page);
    QTRY_VERIFY_WITH_TIMEOUT((again = devicesWorkspace()) != nullptr, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(again->screen()->detail() != nullptr, kWait);
    QCOMPARE(again->screen()->detail()->device().deviceId, device);
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->sessionReturn()->isPending(), kWait);
  }

  // What stands in the detail surface comes back on the same objects: the case or record the work
  // tab opened, and the pages opened by reference over a named page (and over each other).
  void theOpenObjectsComeBack_data() {
    QTest::addColumn<QString>("bottom");  // the surface's named page; empty: the work tab opens it
    QTest::addColumn<int>("cases");       // cases by reference over it (work tab: the first opens it)
    QTest::addColumn<bool>("record");     // a record from the work tab instead of a case
    QTest::newRow("case from the work tab") << QString() << 1 << false;
    QTest::newRow("record from the work tab") << QString() << 0 << true;
    QTest::newRow("case over 设备运行") << QStringLiteral("devices") << 1 << false;
    QTest::newRow("two cases over AI自查") << QStringLiteral("self-check") << 2 << false;
  }
  void theOpenObjectsComeBack() {
    QFETCH(QString, bottom);
    QFETCH(int, cases);
    QFETCH(bool, record);
    start();
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    workspace::EnterpriseEmployeeWorkbench *bench = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bench = workbenchPage()) != nullptr, kWait);
    const work::EnterpriseWorkbench data = *bench->state().workbench();
    QVERIFY(data.cases().size() >= 2);
    workspace::EnterpriseWorkspaceShell *shell = workspaceShell();
    QVERIFY(shell);
    if (record) {
      std::optional<Json> draft;
      for (const Json &row : data.recentRecords()) {
        if (row.value("status", std::string()) == "draft") draft = row;
      }
      QVERIFY(draft);
      async::runDetached(bench->openRecord(*draft, std::nullopt));
      QTRY_COMPARE_WITH_TIMEOUT(surfacePages().size(), 1, kWait);
      // A draft saved since it opened: the record comes back at that revision, not the row's.
      const QString opened = surfacePages().first();
      auto *screen = findOpen<business::EnterpriseRecordScreen>(app.get());
      QVERIFY(screen);
      QTRY_VERIFY_WITH_TIMEOUT(screen->state().form() == records::EnterpriseRecordScreenState::Form::Editing, kWait);
      screen->state().details().setFreeText(QStringLiteral("交接前补充"));
      (void)awaitTask(screen->state().drafts().save(QStringLiteral("draft")), kWait);
      QTRY_VERIFY_WITH_TIMEOUT(surfacePages().first() != opened, kWait);
    } else if (bottom.isEmpty()) {
      async::runDetached(bench->openCase(data.cases().at(1).data()));
      QTRY_COMPARE_WITH_TIMEOUT(surfacePages().size(), 1, kWait);
    } else {
      shell->state().reopenSurface(bottom);
      QTRY_COMPARE_WITH_TIMEOUT(surfacePages().size(), 1, kWait);
      for (int i = 0; i < cases; ++i) {
        const Json reference{{"kind", "case"}, {"id", data.cases().at(i + 1 == cases ? 0 : 1).id().toStdString()}};
        async::runDetached(shell->state()._openReference(reference));
        QTRY_COMPARE_WITH_TIMEOUT(surfacePages().size(), i + 2, kWait);
      }
    }
    const QStringList open = surfacePages();

    QVERIFY(expire());
    QTRY_VERIFY_WITH_TIMEOUT(surfacePages().isEmpty(), kWait);
    signInThroughTheDialog(kManager);
    QTRY_COMPARE_WITH_TIMEOUT(surfacePages(), open, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->sessionReturn()->isPending(), kWait);
    settle(std::chrono::milliseconds(200));
    QCOMPARE(surfacePages(), open);
  }

  // Cases and records opened elsewhere than the work tab come back on the same objects, with the
  // page they were opened from: a record from 日常管理's list, a case from the cases page of its
  // link, a case opened over that record, a saved supplement record over the generated record it
  // was made from.
  void objectsOpenedElsewhereComeBack_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("record from 日常管理's list") << QStringLiteral("list");
    QTest::newRow("case from the cases page") << QStringLiteral("cases");
    QTest::newRow("case over 日常管理's record") << QStringLiteral("over-record");
    QTest::newRow("saved supplement over a generated record") << QStringLiteral("supplement");
  }
  void objectsOpenedElsewhereComeBack() {
    QFETCH(QString, from);
    start();
    if (from == u"supplement") addGeneratedFanRecord();
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    workspace::EnterpriseEmployeeWorkbench *bench = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bench = workbenchPage()) != nullptr, kWait);
    const work::EnterpriseWorkbench data = *bench->state().workbench();
    QVERIFY(data.cases().size() >= 2);
    QVERIFY(!data.recentRecords().isEmpty());
    workspace::EnterpriseHomeScreen *first = home();
    QVERIFY(first);
    const int businessTab = first->tabs().indexOf(QStringLiteral("business"));
    QVERIFY(businessTab >= 0);
    if (from == u"list" || from == u"over-record") {
      first->select(businessTab);
      business::EnterpriseBusinessScreen *page = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((page = findOpen<business::EnterpriseBusinessScreen>(app.get())) != nullptr, kWait);
      QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), kWait);
      async::runDetached(page->_operatingRecord(std::nullopt, data.recentRecords().first()));
      QTRY_VERIFY_WITH_TIMEOUT(surfacePages().size() == 1 && !surfacePages().first().endsWith(u"pending"), kWait);
      if (from == u"over-record") {
        const Json reference{{"kind", "case"}, {"id", data.cases().at(0).id().toStdString()}};
        async::runDetached(workspaceShell()->state()._openReference(reference));
        QTRY_COMPARE_WITH_TIMEOUT(surfacePages().size(), 2, kWait);
      }
    } else if (from == u"supplement") {
      first->select(businessTab);
      business::EnterpriseBusinessScreen *page = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((page = findOpen<business::EnterpriseBusinessScreen>(app.get())) != nullptr, kWait);
      QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), kWait);
      std::optional<Json> generated;
      for (const Json &row : data.recentRecords()) {
        if (row.value("id", std::string()) == kGeneratedFanRecord) generated = row;
      }
      QVERIFY(generated);
      async::runDetached(page->_operatingRecord(std::nullopt, *generated));
      business::EnterpriseRecordScreen *shown = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((shown = topRecordScreen()) != nullptr && shown->state().supplementObject(), kWait);
      async::runDetached(shown->openSupplementRecord());
      business::EnterpriseRecordScreen *supplement = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT(surfacePages().size() == 2 && (supplement = topRecordScreen()) != shown, kWait);
      QTRY_VERIFY_WITH_TIMEOUT(supplement->state().form() == records::EnterpriseRecordScreenState::Form::Editing,
                               kWait);
      supplement->state().details().setFreeText(QStringLiteral("停机检查皮带"));
      awaitTask(supplement->state().drafts().save(QStringLiteral("draft")), kWait);
      QTRY_VERIFY_WITH_TIMEOUT(surfacePages().last().startsWith(u"record:\"rs"), kWait);
    } else if (from == u"cases") {
      first->select(businessTab);
      kit::AppPopupMenuButton *links = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT(
          (links = findOpen<kit::AppPopupMenuButton>(app.get(), "workspace-links-records")) != nullptr, kWait);
      Q_EMIT links->selected(QString::fromUtf16(business::kCasesRoute));
      business::CasesPage *cases = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((cases = qobject_cast<business::CasesPage *>(navigator()->currentPage())) != nullptr,
                               kWait);
      QTRY_VERIFY_WITH_TIMEOUT(cases->workbench().has_value(), kWait);
      async::runDetached(cases->openCase(data.cases().at(1).id()));
      QTRY_COMPARE_WITH_TIMEOUT(surfacePages().size(), 1, kWait);
    }
    // A record opened from another record comes back in the workspace's record page: the same
    // record, not the same kind of page.
    const auto shownNow = [this, &from] { return from == u"supplement" ? objectsOf(surfacePages()) : surfacePages(); };
    const QStringList open = shownNow();
    const QStringList routes = routeNames(navigator());

    QVERIFY(expire());
    QTRY_VERIFY_WITH_TIMEOUT(surfacePages().isEmpty(), kWait);
    signInThroughTheDialog(kManager);
    QTRY_COMPARE_WITH_TIMEOUT(shownNow(), open, kWait);
    QCOMPARE(routeNames(navigator()), routes);
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->sessionReturn()->isPending(), kWait);
    settle(std::chrono::milliseconds(300));
    QCOMPARE(shownNow(), open);
    QCOMPARE(routeNames(navigator()), routes);
  }

  // A place no page took within 30 s of the sign-in is dropped: a page of that key opened later
  // starts where it starts, not at the ended sign-in's place.
  void aPlaceNotTakenInTimeIsDropped_data() {
    QTest::addColumn<int>("comesAfterMs");
    QTest::addColumn<bool>("restored");
    QTest::newRow("after 29 s") << 29000 << true;
    QTest::newRow("after 30 s") << 30000 << false;
  }
  void aPlaceNotTakenInTimeIsDropped() {
    QFETCH(int, comesAfterMs);
    QFETCH(bool, restored);
    start();
    async::FakeClock clock;
    ctx->sessionReturn()->setClock(&clock);
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    QVariantMap given;
    auto keeper = std::make_unique<QObject>();
    const auto keep = [&](QObject *owner) {
      ctx->sessionReturn()->keepPlace(
          owner, QStringLiteral("probe"), [] { return QVariantMap{{QStringLiteral("at"), 7}}; },
          [&given](const QVariantMap &place) { given = place; });
    };
    keep(keeper.get());
    QVERIFY(expire());
    keeper.reset();  // its page went with the ended session
    signInThroughTheDialog(kManager);
    QTRY_VERIFY_WITH_TIMEOUT(clock.sleeperCount() == 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(ctx->sessionReturn()->pendingPlace(QStringLiteral("enterprise-home")).isEmpty(), kWait);
    QVERIFY(ctx->sessionReturn()->isPending());
    clock.advance(std::chrono::milliseconds(comesAfterMs));
    QObject later;
    keep(&later);
    QCOMPARE(given, (restored ? QVariantMap{{QStringLiteral("at"), 7}} : QVariantMap()));
    QVERIFY(!ctx->sessionReturn()->isPending());
  }

  void anotherAccountDoesNotGetThePlaceBack() {
    start();
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    navigator()->pushNamed(QStringLiteral("/eia_review?tab=upload"));
    QVERIFY(expire());
    signInThroughTheDialog(kNoOrganization);
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->sessionReturn()->isPending(), kWait);
    settle(std::chrono::milliseconds(200));
    QCOMPARE(routeNames(navigator()), QStringList{QStringLiteral("/")});
  }

  void aLinkOpenedBeforeTheSignInStays() {
    start();
    navigator()->pushNamed(QStringLiteral("/external_authorization_workspace"));
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    settle(std::chrono::milliseconds(300));
    QCOMPARE(routeNames(navigator()), (QStringList{QStringLiteral("/"), QStringLiteral("/external_authorization_workspace")}));
  }

  void theExpertVisitorKeepsThePageAndTheQuestion() {
    start();
    navigator()->pushNamed(QStringLiteral("/ai_expert?from=app"));
    auto *input = findOpen<QPlainTextEdit>(app.get(), QStringLiteral("ai_expert_input"));
    QVERIFY(input);
    const QString question = QStringLiteral("排污许可证变更需要准备哪些材料？");
    input->setFocus();
    input->setPlainText(question);
    QVERIFY(click(app.get(), "ai_expert_send"));
    // Sending asks for the sign-in over the expert screen.
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<account::LoginDialog>(app.get()), kWait);
    signInThroughTheDialog(kManager);
    enterTheOrganization();
    settle(std::chrono::milliseconds(300));
    QCOMPARE(routeNames(navigator()), (QStringList{QStringLiteral("/"), QStringLiteral("/ai_expert?from=app")}));
    input = findOpen<QPlainTextEdit>(app.get(), QStringLiteral("ai_expert_input"));
    QVERIFY(input);
    QCOMPARE(input->toPlainText(), question);
  }
};

VELTRO_TEST_MAIN(SessionReturnTest)
#include "session_return_test.moc"
