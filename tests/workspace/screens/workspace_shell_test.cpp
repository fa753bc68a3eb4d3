// The enterprise workspace shell and home: the model the shell derives from a workbench, the home's
// tab rules, its rail, bottom bar, drawer and identity sheet at both window sizes, the keyboard,
// the workspace state's identity guard and callbacks, and the entry view building the shell for the
// demo manager against the development service.

#include "account_screens_support.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "routes.h"
#include "account/screens/account_panel.h"
#include "account/screens/account_routes.h"
#include "account/screens/connected_enterprise_home_screen.h"
#include "account/screens/login_dialog.h"
#include "business/screens/enterprise_case_create_screen.h"
#include "business/screens/enterprise_case_screen.h"
#include "business/screens/enterprise_record_entry_page.h"
#include "business/screens/enterprise_record_screen.h"
#include "business/screens/runtime_board_page.h"
#include "devices/screens/smart_scene_maps_screen.h"
#include "inspection/screens/inspection_entries.h"
#include "shell/screens/product_home_screen.h"
#include "shell/screens/shell_routes.h"
#include "workspace/screens/enterprise_home_screen.h"
#include "workspace/screens/enterprise_workspace.h"
#include "workspace/screens/enterprise_workspace_shell.h"
#include "workspace/screens/workspace_views.h"
#include "members/screens/member_messages_shell.h"
#include "members/services/member_presence_service.h"
#include "work/models/enterprise_rows.h"
#include "records/services/government_workspace_client.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "layout_walker.h"
#include "account/widgets/account_drawer.h"
#include "business/widgets/business_detail_surface.h"
#include "kit/nested_page_host.h"
#include "kit/app_lifecycle.h"
#include "kit/keyboard.h"
#include "kit/app_menu.h"
#include "kit/tokens.h"
#include "kit/button.h"
#include "kit/app_style.h"
#include "kit/bottom_bar.h"
#include "kit/bottom_sheet.h"
#include "kit/drawer.h"
#include "kit/navigation_rail.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "business/widgets/enterprise_device_runtime_detail.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "projects/widgets/project_timeline.h"
#include "shell/widgets/veltro_app_bar.h"
#include "shell/widgets/windows_business_header.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace veltro::workspace;

namespace {

constexpr int kWait = 10000;

work::EnterpriseWorkbench workbenchOf(Json document) { return work::EnterpriseWorkbench::adopt(std::move(document)); }

Json managerDocument() {
  return Json{{"actor", {{"userId", 1}, {"isManager", true}}},
              {"capabilities", {{"canViewEnterpriseBusiness", true}, {"canViewInspection", true}}},
              {"assets", Json::array({{{"id", "a1"}, {"name", "1号污水处理站"}}})},
              {"projects", Json::array({{{"id", "p1"}, {"name", "清洁生产改造"}}})}};
}

// A tab view that counts how often it was made.
EnterpriseHomeInputs::Tab countedTab(const QString &name, std::shared_ptr<QStringList> made, const QString &key = {}) {
  return {[name, made](QWidget *parent) -> QWidget * {
            made->append(name);
            auto *view = new QWidget(parent);
            view->setObjectName(QStringLiteral("view-") + name);
            auto *column = new QVBoxLayout(view);
            auto *field = new QPushButton(name, view);
            field->setObjectName(QStringLiteral("field-") + name);
            column->addWidget(field);
            column->addStretch(1);
            return view;
          },
          key};
}

EnterpriseHomeInputs homeInputs(std::shared_ptr<QStringList> made, bool all = true) {
  EnterpriseHomeInputs in;
  in.contextId = QStringLiteral("org_member:1");
  in.workspaceName = QStringLiteral("澄溪示范企业");
  in.displayName = QStringLiteral("演示管理员");
  in.roleLabel = QStringLiteral("企业负责人");
  in.phone = QStringLiteral("13800000001");
  in.workTab = countedTab(QStringLiteral("work"), made);
  in.businessTab = countedTab(QStringLiteral("business"), made);
  in.inspectionTab = countedTab(QStringLiteral("inspection"), made);
  if (all) {
    in.conversationsTab = countedTab(QStringLiteral("conversations"), made);
    in.organizationTab = countedTab(QStringLiteral("organization"), made);
  }
  in.businessVisible = all;
  in.inspectionVisible = all;
  return in;
}

// Waits until the home is shown, its header took the home's width and the layouts ran.
bool settled(EnterpriseHomeScreen *home, int windowWidth) {
  if (!QTest::qWaitFor([&] { return home->isVisible() && home->window()->width() == windowWidth && home->header() &&
                                    home->header()->width() == home->width(); }, 10000)) {
    return false;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  return home->header()->width() == home->width();
}

// A request as the service sees it: the endpoint file, its action (from the query, or a posted
// JSON body) and page ("enterprise_workflows.php facility_matrix 0").
QString readKey(const server::ServerRequest &request) {
  QString key = QFileInfo(request.path).fileName();
  QString action = request.queryValue(QStringLiteral("action"));
  if (action.isEmpty() && request.body.startsWith('{'))
    action = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("action")).toString();
  for (const QString &part : {action, request.queryValue(QStringLiteral("offset"))}) {
    if (!part.isEmpty()) key += u' ' + part;
  }
  return key;
}

// Every request since the requests were last cleared, by key, whatever its method.
QHash<QString, int> requestsByEndpoint(const server::HttpServer &server) {
  QHash<QString, int> sent;
  for (const server::ServerRequest &request : server.requests()) ++sent[readKey(request)];
  return sent;
}

// Waits until no request arrived for a while (the loads of what is shown ended).
void waitForQuiet(const server::HttpServer &server) {
  qsizetype seen = -1;
  QElapsedTimer quiet;
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 30000) {
    if (server.requests().size() != seen) {
      seen = server.requests().size();
      quiet.start();
    } else if (quiet.elapsed() > 1500) {
      return;
    }
    QTest::qWait(50);
  }
}

bool visibleChild(const QWidget *root, const QString &name) {
  for (QWidget *child : root->findChildren<QWidget *>(name)) {
    if (child->isVisible()) return true;
  }
  return false;
}

// The group menu of 日常管理's links that holds the entry `name`, when it shows.
kit::AppPopupMenuButton *linkMenuOf(QWidget *root, const QString &name) {
  for (auto *menu : root->findChildren<kit::AppPopupMenuButton *>()) {
    if (!menu->isVisible() || !menu->objectName().startsWith(QStringLiteral("workspace-links-"))) continue;
    // The menu's entries as its builder makes them, without opening it.
    QPointer<kit::AppPopupMenuButton> guard(menu);
    QTest::mouseClick(menu, Qt::LeftButton);
    QWidget *entry = nullptr;
    for (int i = 0; i < 100 && guard && !(menu->isOpen() && menu->menu()); ++i) QTest::qWait(10);
    if (guard && menu->menu()) {
      for (QWidget *w : menu->menu()->entryWidgets()) {
        if (w->objectName() == name) entry = w;
      }
      QTest::keyClick(menu->menu(), Qt::Key_Escape);
      for (int i = 0; i < 100 && guard && menu->isOpen(); ++i) QTest::qWait(10);
    }
    if (entry) return menu;
  }
  return nullptr;
}

// A place of the shell: a control that shows, or an entry of a link menu.
bool placeShows(QWidget *root, const QString &name) { return visibleChild(root, name) || linkMenuOf(root, name); }

// Opens a place: clicks the control, or picks the entry from its link menu.
bool openPlace(QWidget *root, const QString &name) {
  if (visibleChild(root, name)) return click(root, name);
  kit::AppPopupMenuButton *menu = linkMenuOf(root, name);
  if (!menu) return false;
  QTest::mouseClick(menu, Qt::LeftButton);
  for (int i = 0; i < 100 && !(menu->isOpen() && menu->menu()); ++i) QTest::qWait(10);
  if (!menu->menu()) return false;
  for (QWidget *w : menu->menu()->entryWidgets()) {
    if (w->objectName() != name) continue;
    QTest::mouseClick(w, Qt::LeftButton);
    return true;
  }
  return false;
}

}  // namespace

class WorkspaceShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<members::MemberPresenceService> m_presence;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;

  void startService(bool members = false) {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    m_service = std::make_unique<dev::DevService>();
    m_service->setKeepsRequests(true);
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    dev::registerWorkRoutes(*m_service);
    dev::registerFileRoutes(*m_service);
    dev::registerArchiveRoutes(*m_service);
    dev::registerDeviceRoutes(*m_service);
    if (members) {
      dev::registerMemberRoutes(*m_service);
      dev::registerMemberCallRoutes(*m_service);
    }
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    ctx = makeContext(*h);
  }

  // The service, a desktop-sized host and a signed-in account: where most cases start.
  void startSignedIn() {
    startService();
    host = makeHost(QSize(1280, 720));
    signIn();
  }

  // A widget filling the host, for the workspace's pages.
  QWidget *pageHost() {
    auto *page = new QWidget(host.get());
    (new QVBoxLayout(host.get()))->addWidget(page);
    return page;
  }

  // The workspace shell without its board, on a navigator filling the host.
  EnterpriseWorkspaceShell *pushShellWithoutBoard() {
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(host.get());
    navigator->setRoot(true);
    column->addWidget(navigator);
    WorkspaceViews views = defaultWorkspaceViews(*ctx);
    views.board = {};
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), std::move(views));
    navigator->push(shell);
    return shell;
  }

  // 设备运行 of that shell, once its workbench is read; null where a step failed.
  QWidget *openDevices() {
    EnterpriseWorkspaceShell *shell = pushShellWithoutBoard();
    if (!QTest::qWaitFor([&] { return shell->state().workbench().has_value(); }, kWait)) return nullptr;
    shell->state()._devices();
    QWidget *devices = nullptr;
    QTest::qWaitFor(
        [&] { return (devices = findOpen<QWidget>(host.get(), QStringLiteral("smart-devices-workspace"))); }, kWait);
    return devices;
  }

  // That shell with `link` of its business place opened; null where a step failed.
  EnterpriseWorkspaceShell *openBusinessLink(const QString &link) {
    EnterpriseWorkspaceShell *shell = pushShellWithoutBoard();
    const bool opened =
        QTest::qWaitFor([&] { return visibleChild(shell, QStringLiteral("enterprise-rail-business")); }, kWait) &&
        click(shell, "enterprise-rail-business") && QTest::qWaitFor([&] { return placeShows(shell, link); }, kWait) &&
        openPlace(shell, link);
    return opened ? shell : nullptr;
  }

  void signIn() {
    async::runDetached(openLoginDialog(ctx.get(), host.get(), account::LoginDialogOptions{}, false));
    account::LoginDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr, kWait);
    QVERIFY(click(dialog, "login-mode-password"));
    typeInto(dialog, "login-phone", "13800000001");
    typeInto(dialog, "login-password", "Demo@2026");
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<account::LoginDialog>(host.get()), kWait);
    (void)awaitTask(h->auth->loadOrganizationWorkspaces(true), kWait);
    if (!h->auth->currentOrganizationWorkspace() || h->auth->currentOrganizationWorkspace()->id() == u"personal") {
      for (const account::OrganizationWorkspace &workspace : h->auth->organizationWorkspaces()) {
        if (workspace.id() != u"personal") {
          (void)awaitTask(h->auth->selectOrganizationWorkspace(workspace), kWait);
          break;
        }
      }
    }
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->isIdentityContextReady() && h->auth->currentOrganizationWorkspace() &&
                                 h->auth->currentOrganizationWorkspace()->id() != u"personal",
                             kWait);
  }

  WorkspaceIdentity currentIdentity() const {
    const std::optional<account::OrganizationWorkspace> workspace = h->auth->currentOrganizationWorkspace();
    return WorkspaceIdentity{h->auth->sessionToken().value_or(QString()),
                             h->auth->currentIdentityContextId().value_or(QString()), workspace ? workspace->id() : QString(),
                             workspace ? workspace->name() : QString()};
  }

  // Light views in every place, so the shell's rules are seen without the real screens' loads.
  static WorkspaceViews lightViews(std::shared_ptr<QList<WorkspaceViewRequest>> opened = {}) {
    WorkspaceViews views;
    const auto light = [opened](const QString &name) {
      return [name, opened](QWidget *parent, EnterpriseWorkspace &, const WorkspaceViewRequest &request) -> QWidget * {
        if (opened) opened->append(request);
        auto *label = new QLabel(name, parent);
        label->setObjectName(name);
        return label;
      };
    };
    views.workbench = light(QStringLiteral("light-workbench"));
    views.business = light(QStringLiteral("light-business"));
    views.inspection = light(QStringLiteral("light-inspection"));
    views.conversations = light(QStringLiteral("light-conversations"));
    views.organization = light(QStringLiteral("light-organization"));
    views.configuration = light(QStringLiteral("light-configuration"));
    views.operatingRecord = light(QStringLiteral("light-operating-record"));
    views.automaticRecords = light(QStringLiteral("light-automatic-records"));
    views.devices = light(QStringLiteral("light-devices"));
    return views;
  }

 private Q_SLOTS:
  void initTestCase() { kit::setAnimationsEnabled(false); }

  void cleanup() {
    host.reset();
    ctx.reset();
    m_presence.reset();
    h.reset();
    m_service.reset();
    BuildConfig::clearOverrides();
    QCoreApplication::processEvents();
  }

  // ---- the shell's model

  void roleLine_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("role");
    QTest::newRow("internal") << QByteArray(R"({"actor":{"isInternal":true,"isManager":true},"responsibilities":[{"positionName":"运维"}]})")
                              << QStringLiteral("内部协作 · 企业业务");
    QTest::newRow("positions once") << QByteArray(R"({"actor":{},"responsibilities":[{"positionName":"运维"},{"positionName":""},{"positionName":"运维"},{"positionName":"危废"}]})")
                                    << QStringLiteral("运维、危废");
    QTest::newRow("manager") << QByteArray(R"({"actor":{"isManager":true},"responsibilities":[]})") << QStringLiteral("企业负责人");
    QTest::newRow("member") << QByteArray(R"({"actor":{}})") << QStringLiteral("岗位工作台");
  }
  void roleLine() {
    QFETCH(QByteArray, document);
    QFETCH(QString, role);
    const ShellModel model = deriveShellModel(workbenchOf(Json::parse(document.toStdString())), nullptr, QStringLiteral("org_member:1"));
    QCOMPARE(model.roleLabel, role);
    QCOMPARE(model.displayName, QStringLiteral("当前成员"));
  }

  void beforeTheFirstWorkbench() {
    const ShellModel model = deriveShellModel(std::nullopt, nullptr, QStringLiteral("org_member:1"));
    QVERIFY(!model.businessVisible);
    QVERIFY(!model.inspectionVisible);
    QVERIFY(!model.library);
    QVERIFY(!model.unreadCount);
    QVERIFY(!model.viewableSections);  // all sections count as viewable
    QCOMPARE(model.roleLabel, QStringLiteral("岗位工作台"));
    QVERIFY(!model.management);
    QVERIFY(deriveShellModel(std::nullopt, nullptr, QStringLiteral("enterprise_management:7")).management);
  }

  void tabsFollowTheCapabilities() {
    ShellModel model = deriveShellModel(workbenchOf(managerDocument()), nullptr, QStringLiteral("org_member:1"));
    QVERIFY(model.inspectionVisible);
    QVERIFY(model.library);
    Json document = managerDocument();
    document["capabilities"] = Json{{"canViewEnterpriseBusiness", false}, {"canViewInspection", false}};
    model = deriveShellModel(workbenchOf(document), nullptr, QStringLiteral("org_member:1"));
    QVERIFY(!model.businessVisible);
    QVERIFY(!model.inspectionVisible);
    QVERIFY(!model.library);
  }

  // ---- the home's tab rules

  void visibleTabs_data() {
    QTest::addColumn<bool>("business");
    QTest::addColumn<bool>("inspection");
    QTest::addColumn<bool>("conversations");
    QTest::addColumn<bool>("organization");
    QTest::addColumn<QList<int>>("visible");
    QTest::addColumn<int>("last");
    QTest::newRow("all") << true << true << true << true << QList<int>{0, 1, 2, 3, 4} << 4;
    QTest::newRow("work only") << false << false << false << false << QList<int>{0} << 2;
    QTest::newRow("organization without conversations") << false << true << false << true << QList<int>{0, 2, 3} << 3;
    QTest::newRow("no business") << false << true << true << true << QList<int>{0, 2, 3, 4} << 4;
  }
  void visibleTabs() {
    QFETCH(bool, business);
    QFETCH(bool, inspection);
    QFETCH(bool, conversations);
    QFETCH(bool, organization);
    QFETCH(QList<int>, visible);
    QFETCH(int, last);
    const EnterpriseHomeTabs tabs{business, inspection, conversations, organization};
    QCOMPARE(tabs.visibleIndices(), visible);
    QCOMPARE(tabs.lastIndex(), last);
    if (organization) QCOMPARE(tabs.idOf(visible.last()), QStringLiteral("organization"));
  }

  void tabStateRules() {
    EnterpriseHomeTabs all{true, true, true, true};
    EnterpriseHomeTabState state;
    state.start(all, 9);  // clamped to the last tab
    QCOMPARE(state.index(), 4);
    QVERIFY(state.select(all, 1));
    QCOMPARE(state.visited(), (QSet<int>{4, 1}));
    // Losing the business permission while 日常管理 is shown: back to 我的工作, its view forgotten.
    EnterpriseHomeTabs noBusiness{false, true, true, true};
    QVERIFY(!state.select(noBusiness, 1));
    state.update(noBusiness, false);
    QCOMPARE(state.index(), 0);
    QCOMPARE(state.visited(), (QSet<int>{4, 0}));
    QVERIFY(state.select(noBusiness, 2));
    state.update(noBusiness, true);  // a new context
    QCOMPARE(state.index(), 0);
    QCOMPARE(state.visited(), QSet<int>{0});
    // A start on a hidden tab starts on 我的工作.
    state.start(noBusiness, 1);
    QCOMPARE(state.index(), 0);
  }

  // ---- the home widget

  void wideAndNarrowNavigation_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void wideAndNarrowNavigation() {
    QFETCH(QSize, size);
    auto made = std::make_shared<QStringList>();
    host = makeHost(size);
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    int settings = 0;
    EnterpriseHomeInputs in = homeInputs(made);
    in.onAppSettings = [&settings] { ++settings; };
    in.unreadCount = 3;
    auto *home = new EnterpriseHomeScreen(std::move(in), host.get());
    column->addWidget(home);
    const bool wide = size.width() >= 1000;
    QVERIFY(settled(home, size.width()));
    QCOMPARE(home->isWide(), wide);
    QTRY_COMPARE(visibleChild(home, QStringLiteral("enterprise-rail")), wide);
    QCOMPARE(visibleChild(home, QStringLiteral("enterprise-rail-settings")), wide);
    QCOMPARE(visibleChild(home, QStringLiteral("enterprise-bottom-bar")), !wide);
    if (!wide) QCOMPARE(home->findChild<kit::BottomBar *>()->height(), EnterpriseHomeScreen::kBottomBarHeight);
    QVERIFY(!home->findChild<QWidget *>(QStringLiteral("enterprise-app-settings")));
    QAbstractButton *account = home->header()->accountButton();
    QCOMPARE(account->objectName(), QStringLiteral("enterprise-account-menu"));
    QCOMPARE(account->toolTip(), wide ? QStringLiteral("切换账户") : QStringLiteral("打开侧栏"));
    // Only the chosen tab is made; the unread dot sits on 我的工作, selected.
    QCOMPARE(*made, QStringList{QStringLiteral("work")});
    QTRY_VERIFY(visibleChild(home, QStringLiteral("work-unread-selected")));
    VERIFY_LAYOUT(host.get());

    if (wide) {
      QVERIFY(click(home, "enterprise-rail-settings"));
      QCOMPARE(settings, 1);
      // Without an account action the account button shows the identity sheet.
      QTest::mouseClick(account, Qt::LeftButton);
      kit::BottomSheet *sheet = nullptr;
      QTRY_VERIFY((sheet = findOpen<kit::BottomSheet>(host.get(), QStringLiteral("enterprise-identity-sheet"))) != nullptr);
      QStringList texts;
      for (QLabel *label : sheet->findChildren<QLabel *>()) texts << label->text();
      QVERIFY(texts.contains(QStringLiteral("澄溪示范企业")));
      QCOMPARE(texts.last(), QStringLiteral("VELTRO 企业版"));
      VERIFY_LAYOUT(host.get());
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
      QTRY_VERIFY(!findOpen<kit::BottomSheet>(host.get(), QStringLiteral("enterprise-identity-sheet")));
    } else {
      QTest::mouseClick(account, Qt::LeftButton);
      kit::Drawer *drawer = nullptr;
      QTRY_VERIFY((drawer = findOpen<kit::Drawer>(host.get(), QStringLiteral("enterprise-account-drawer"))) != nullptr);
      QVERIFY(drawer->findChild<account::AccountDrawer *>());
      VERIFY_LAYOUT(host.get());
      QVERIFY(click(drawer, "enterprise-drawer-settings"));
      QTRY_VERIFY(!findOpen<kit::Drawer>(host.get(), QStringLiteral("enterprise-account-drawer")));
      QCOMPARE(settings, 1);
    }
  }

  void tabsAreMadeOnFirstChoiceAndKept() {
    auto made = std::make_shared<QStringList>();
    host = makeHost(QSize(1280, 720));
    auto *column = new QVBoxLayout(host.get());
    auto *home = new EnterpriseHomeScreen(homeInputs(made), host.get());
    column->addWidget(home);
    QTRY_VERIFY(visibleChild(home, QStringLiteral("enterprise-rail-business")));
    QVERIFY(click(home, "enterprise-rail-business"));
    QCOMPARE(home->index(), 1);
    // The focus goes into the chosen tab.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 QStringLiteral("field-business"));
    QVERIFY(click(home, "enterprise-rail-work"));
    QVERIFY(click(home, "enterprise-rail-business"));
    QCOMPARE(*made, (QStringList{QStringLiteral("work"), QStringLiteral("business")}));
    // Ctrl+1 … Ctrl+5 follow the visible tabs.
    QTest::keyClick(home->tabView(1), Qt::Key_5, Qt::ControlModifier);
    QCOMPARE(home->index(), 4);
    QTest::keyClick(home->tabView(4), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(home->index(), 2);

    // A rebuild with the same inputs keeps every view; a new context makes them again from 我的工作.
    home->setInputs(homeInputs(made));
    QCOMPARE(home->index(), 2);
    QCOMPARE(made->size(), 4);
    EnterpriseHomeInputs other = homeInputs(made);
    other.contextId = QStringLiteral("org_member:2");
    home->setInputs(std::move(other));
    QCOMPARE(home->index(), 0);
    QCOMPARE(home->visited(), QSet<int>{0});
    QCOMPARE(made->size(), 5);
    QVERIFY(!home->tabView(2));
  }

  void requestsShowTheirTab() {
    auto made = std::make_shared<QStringList>();
    host = makeHost(QSize(1280, 720));
    auto *column = new QVBoxLayout(host.get());
    WorkspaceRequests business;
    WorkspaceRequests workbench;
    EnterpriseHomeInputs in = homeInputs(made);
    in.businessVisible = false;
    in.businessRequests = &business;
    in.workbenchRequests = &workbench;
    auto *home = new EnterpriseHomeScreen(std::move(in), host.get());
    column->addWidget(home);
    home->select(2);
    business.raise();  // 日常管理 hidden: ignored
    QCOMPARE(home->index(), 2);
    workbench.raise();
    QCOMPARE(home->index(), 0);
    EnterpriseHomeInputs shown = homeInputs(made);
    shown.businessRequests = &business;
    shown.workbenchRequests = &workbench;
    home->setInputs(std::move(shown));
    business.raise();
    QCOMPARE(home->index(), 1);
  }

  // A tab's nested page (a conversation over the 对话 list) in a narrow window takes the header's
  // and the bottom bar's room while its tab is shown; they come back when it closes, when another
  // tab is chosen, when the view goes and in the wide layout.
  void aNestedPageTakesTheBarsRoom() {
    auto made = std::make_shared<QStringList>();
    host = makeHost(QSize(800, 600));
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *home = new EnterpriseHomeScreen(homeInputs(made), host.get());
    column->addWidget(home);
    QVERIFY(settled(home, 800));
    const int conversations = home->tabs().indexOf(QStringLiteral("conversations"));
    home->select(conversations);
    QPointer<QWidget> view = home->tabView(conversations);
    QVERIFY(view);
    const auto barsShown = [home] {
      return visibleChild(home, QStringLiteral("enterprise-bottom-bar")) && home->header() &&
             home->header()->isVisible();
    };
    QTRY_VERIFY(barsShown());
    const int before = view->height();
    kit::showNestedPage(view, true);
    QTRY_VERIFY(!visibleChild(home, QStringLiteral("enterprise-bottom-bar")));
    QVERIFY(!home->header()->isVisible());
    QTRY_COMPARE(view->height(), home->height());
    QVERIFY(view->height() > before);
    VERIFY_LAYOUT(host.get());
    // Another tab brings the bars back; the nested page's tab hides them again.
    home->select(0);
    QTRY_VERIFY(barsShown());
    home->select(conversations);
    QTRY_VERIFY(!home->header()->isVisible());
    // Wide, nothing steps aside.
    host->resize(1280, 720);
    QTRY_VERIFY(home->isWide());
    QTRY_VERIFY(home->header()->isVisible());
    host->resize(800, 600);
    QTRY_VERIFY(!home->isWide());
    QTRY_VERIFY(!home->header()->isVisible());
    kit::showNestedPage(view, false);
    QTRY_VERIFY(barsShown());
    kit::showNestedPage(view, true);
    QTRY_VERIFY(!home->header()->isVisible());
    // The view goes (a new identity, a sign-out): the bars come back.
    delete view.data();
    QTRY_VERIFY(home->header()->isVisible());
  }

  void oneTabOffersTheAppSettings() {
    auto made = std::make_shared<QStringList>();
    host = makeHost(QSize(800, 600));
    auto *column = new QVBoxLayout(host.get());
    auto *home = new EnterpriseHomeScreen(homeInputs(made, false), host.get());
    column->addWidget(home);
    QVERIFY(settled(home, 800));
    QTRY_VERIFY(visibleChild(home, QStringLiteral("enterprise-app-settings")));
    QVERIFY(!visibleChild(home, QStringLiteral("enterprise-rail")));
    QVERIFY(!visibleChild(home, QStringLiteral("enterprise-bottom-bar")));
    QCOMPARE(home->header()->accountButton()->toolTip(), QStringLiteral("打开侧栏"));
    VERIFY_LAYOUT(host.get());
  }

  // ---- the workspace state

  void disposalMakesNothing() {
    startService();
    // An empty identity would make the work service throw; unused, it is never made.
    auto *state = new EnterpriseWorkspace(*ctx, h->auth.get(), WorkspaceIdentity{}, lightViews());
    QVERIFY(!state->hasService());
    QVERIFY(!state->_current());
    delete state;
  }

  // The report share screens' result service is the workspace's, made once, on a client of its own.
  void theResultServiceHasItsOwnClient() {
    startSignedIn();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    QVERIFY(!state.hasResults());
    auto *client = dynamic_cast<records::GovernmentWorkspaceClient *>(state._results());
    QVERIFY(client);
    QVERIFY(client->ownsClient());
    QCOMPARE(state._results(), client);
  }

  void theIdentityGuardEndsWithTheHost() {
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    auto *shellHost = new QWidget(host.get());
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    QVERIFY(state._current());
    // The same token and context with another workspace id is not current.
    WorkspaceIdentity other = currentIdentity();
    other.workspaceId += QStringLiteral("x");
    EnterpriseWorkspace stranger(*ctx, h->auth.get(), other, lightViews());
    stranger.setHost(shellHost);
    QVERIFY(!stranger._current());

    // A gap for the record rules opens the configuration at section 3, scoped to its object.
    Json gap{{"allowedActions", Json::array({"configure"})},
             {"domain", "operations"},
             {"objectName", "1号污水处理站"},
             {"configurationTarget", {{"section", "recordRules"}, {"objectType", "facility"}, {"objectId", "a1"}}}};
    async::runDetached(state._configureGap(gap));
    QTRY_COMPARE_WITH_TIMEOUT(opened->size(), 1, kWait);
    QCOMPARE(opened->at(0).initialSection, 3);
    QCOMPARE(opened->at(0).focus->at("objectIds"), Json::array({"a1"}));
    QCOMPARE(opened->at(0).focus->at("business"), Json("operations"));
    // Unknown sections and gaps without "configure" open nothing.
    Json unknown = gap;
    unknown["configurationTarget"]["section"] = "elsewhere";
    awaitTask(state._configureGap(unknown));
    Json withoutAction = gap;
    withoutAction["allowedActions"] = Json::array();
    awaitTask(state._configureGap(withoutAction));
    QCOMPARE(opened->size(), 1);
    // A target that is not a map fails (the workbench shows that the setting was not updated).
    Json notAMap = gap;
    notAMap["configurationTarget"] = "recordRules";
    bool failed = false;
    async::runDetached(state._configureGap(notAMap), [&failed](const std::exception_ptr &) { failed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(failed, kWait);
    QCOMPARE(opened->size(), 1);

    // Unmounted: _open answers at once with nothing and builds nothing.
    delete shellHost;
    QVERIFY(!state._current());
    bool built = false;
    const QVariant result = awaitTask(state._open([&built]() -> QWidget * {
      built = true;
      return new QWidget;
    }));
    QVERIFY(!result.isValid());
    QVERIFY(!built);
  }

  void theResponsibilityOpenerFocusesTheBusinessTab() {
    startSignedIn();
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), lightViews(), host.get());
    host->layout() ? void() : void(new QVBoxLayout(host.get()));
    host->layout()->addWidget(shell);
    EnterpriseWorkspace &state = shell->state();
    QVERIFY(!shell->home()->tabs().businessVisible);
    state.adoptWorkbench(workbenchOf(managerDocument()));
    // Signed in, the header names the person and role as the account panel does.
    const account::AccountPanelSummary panel = account::accountPanelSummary(*h->auth);
    QCOMPARE(shell->model().roleLabel, panel.positionLabel.value_or(QString()));
    QCOMPARE(shell->model().displayName, panel.name);
    QVERIFY(shell->home()->tabs().inspectionVisible);
    QVERIFY(shell->home()->tabs().conversations && shell->home()->tabs().organization);
    // A responsibility with the business right focuses it and asks for 日常管理.
    int requests = 0;
    connect(&state.businessRequests(), &WorkspaceRequests::raised, this, [&requests] { ++requests; });
    state._openResponsibility(Json{{"business", "waste"}, {"objectName", "危废暂存间"}});
    QCOMPARE(requests, 1);
    QCOMPARE(work::textForm(*state.focusedResponsibility(), "business"), QStringLiteral("waste"));

    // A member without the right to view permits gets the refusal page with "切换账户".
    state.adoptWorkbench(workbenchOf(Json{{"actor", Json::object()}, {"capabilities", Json::object()}}));
    QCOMPARE(shell->model().roleLabel, panel.positionLabel.value_or(QString()));
    QVERIFY(!shell->home()->tabs().inspectionVisible);
    async::runDetached(state._permitCheck());
    QWidget *refusal = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((refusal = findOpen<QWidget>(host.get(), QStringLiteral("workspace-permit-refusal"))) != nullptr,
                             kWait);
    QCOMPARE(labelText(refusal, QStringLiteral("workspace-permit-refusal-text")),
             QStringLiteral("当前岗位无权查看排污许可迎检，请切换负责人账户"));
    QVERIFY(visibleChild(refusal, QStringLiteral("workspace-permit-refusal-switch")));
    QVERIFY(settled(shell->home(), 1280));
    VERIFY_LAYOUT(host.get());
  }

  // When the account works as the unit's management identity, the shell builds no 对话 or 组织
  // tab and no account action: the account button shows the identity sheet.
  void theManagementIdentityHasNoConversationsOrAccount() {
    startSignedIn();
    const QString management = QStringLiteral("enterprise_management:1001");
    awaitTask(h->auth->identity().switchIdentityContext(management), kWait);
    QCOMPARE(h->auth->currentIdentityContextId().value_or(QString()), management);
    QVERIFY(h->auth->currentOrganizationWorkspace() && h->auth->currentOrganizationWorkspace()->id() == u"1001");
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), lightViews(), host.get());
    column->addWidget(shell);
    shell->state().adoptWorkbench(workbenchOf(managerDocument()));
    QVERIFY(shell->model().management);
    const EnterpriseHomeTabs tabs = shell->home()->tabs();
    QVERIFY(tabs.businessVisible && tabs.inspectionVisible);
    QVERIFY(!tabs.conversations && !tabs.organization);
    QVERIFY(settled(shell->home(), 1280));
    QVERIFY(!visibleChild(shell, QStringLiteral("enterprise-rail-conversations")));
    QVERIFY(!visibleChild(shell, QStringLiteral("enterprise-rail-organization")));
    QTest::mouseClick(shell->home()->header()->accountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<kit::BottomSheet>(host.get(), QStringLiteral("enterprise-identity-sheet")), kWait);
    QVERIFY(!findOpen<QWidget>(host.get(), QStringLiteral("account-panel")));
  }

  // ---- the entry view with the program's shell

  void theEntryViewBuildsTheShell() {
    startService();
    host = makeHost(QSize(1280, 720));
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *home = new account::ConnectedEnterpriseHomeScreen(*ctx, host.get());
    column->addWidget(home);
    QCOMPARE(home->currentPage()->objectName(), QStringLiteral("enterprise-home-signed-out"));
    signIn();
    QTRY_VERIFY_WITH_TIMEOUT(home->workspace() && home->workspace()->page(), kWait);
    auto *shell = qobject_cast<EnterpriseWorkspaceShell *>(home->workspace()->page());
    QVERIFY(shell);
    QCOMPARE(shell->key(), currentIdentity().key());
    // The demo manager's workbench arrives: five tabs, the managers' runtime board, the library.
    QTRY_VERIFY_WITH_TIMEOUT(shell->state().workbench().has_value(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(shell->home()->tabs().visibleIndices().size(), 5, kWait);
    QVERIFY(shell->findChild<business::RuntimeBoardPage *>());
    QTRY_VERIFY(visibleChild(shell, QStringLiteral("enterprise-command-library")));
    for (const char *rail : {"enterprise-rail-work", "enterprise-rail-business", "enterprise-rail-inspection",
                             "enterprise-rail-conversations", "enterprise-rail-organization"}) {
      QVERIFY2(visibleChild(shell, QString::fromLatin1(rail)), rail);
    }
    QVERIFY(settled(shell->home(), 1280));
    VERIFY_LAYOUT(host.get());

    // Signing out ends the shell and its services.
    QPointer<EnterpriseWorkspaceShell> gone(shell);
    awaitTask(h->auth->logout(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!gone, kWait);
    QCOMPARE(home->currentPage()->objectName(), QStringLiteral("enterprise-home-signed-out"));
  }

  // Signing in reads each endpoint once, however often the workbench page rebuilds while the
  // documents arrive; the idle home then sends only what the polls of the code give over two
  // minutes of the fake clock, and no other request. The home is inside the member messages shell
  // with presence bound, as in the program, so its polls are counted too.
  void signInReadsOnceAndAnIdleHomeOnlyPolls() {
    startService(true);
    m_presence = std::make_unique<members::MemberPresenceService>(h->clock);
    AppContext::Dependencies dependencies;
    dependencies.presence = m_presence.get();
    ctx = makeContext(*h, dependencies);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    host = makeHost(QSize(1280, 720));
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *home = new account::ConnectedEnterpriseHomeScreen(*ctx, host.get());
    column->addWidget(
        new members::MemberMessagesShell(*ctx, members::MemberScreenServices{}, home, nullptr, host.get()));
    signIn();
    m_presence->bind(h->auth->currentIdentityContextId(), h->auth->sessionToken());
    QTRY_VERIFY_WITH_TIMEOUT(home->workspace() && home->workspace()->page(), kWait);
    auto *shell = qobject_cast<EnterpriseWorkspaceShell *>(home->workspace()->page());
    QVERIFY(shell);
    QTRY_VERIFY_WITH_TIMEOUT(shell->findChild<business::RuntimeBoardPage *>(), kWait);
    waitForQuiet(m_service->server());
    const QHash<QString, int> signedIn = requestsByEndpoint(m_service->server());
    QCOMPARE(signedIn.value(QStringLiteral("enterprise_workflows.php workbench")), 1);
    QCOMPARE(signedIn.value(QStringLiteral("enterprise_workflows.php facility_matrix 0")), 1);
    QVERIFY(signedIn.value(QStringLiteral("member_calls.php poll")) >= 1);
    for (auto it = signedIn.begin(); it != signedIn.end(); ++it) {
      QVERIFY2(it.value() == 1,
               qPrintable(QStringLiteral("%1 sent %2 times at sign-in").arg(it.key()).arg(it.value())));
    }

    // The runtime board reads while it is on screen: scrolled into view below the team's board.
    auto *boardPage = shell->findChild<business::RuntimeBoardPage *>();
    QTRY_VERIFY_WITH_TIMEOUT(boardPage->board(), kWait);
    for (QWidget *above = boardPage->board()->parentWidget(); above; above = above->parentWidget()) {
      if (auto *area = qobject_cast<QScrollArea *>(above)) area->ensureWidgetVisible(boardPage->board());
    }
    QTRY_VERIFY(boardPage->board()->isShownOnScreen());
    waitForQuiet(m_service->server());
    m_service->server().clearRequests();
    constexpr int kSeconds = 120;
    for (int second = 0; second < kSeconds; ++second) {
      h->clock.advance(std::chrono::seconds(1));
      QTest::qWait(5);
    }
    waitForQuiet(m_service->server());
    const QHash<QString, int> idle = requestsByEndpoint(m_service->server());
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    // The polls the code gives, each at most once a period (one more for the period begun); a
    // paged read counts each of its pages as the poll.
    const QList<std::pair<QString, int>> periods{
        {QStringLiteral("member_calls.php poll"), 4},                       // the call poll
        {QStringLiteral("member_messages.php conversations"), 8},           // the message refresh
        {QStringLiteral("enterprise_workflows.php facility_matrix "), 30},  // the runtime board, shown
        {QStringLiteral("member_presence.php heartbeat"), 30},              // presence beats
    };
    QVERIFY2(idle.value(QStringLiteral("member_calls.php poll")) >= kSeconds / 4 - 1,
             qPrintable(QString::number(idle.value(QStringLiteral("member_calls.php poll")))));
    QVERIFY(idle.value(QStringLiteral("enterprise_workflows.php facility_matrix 0")) >= kSeconds / 30 - 1);
    QStringList over;
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      int allowed = 0;
      for (const auto &[key, seconds] : periods)
        if (it.key() == key || (key.endsWith(u' ') && it.key().startsWith(key))) allowed = kSeconds / seconds + 1;
      if (it.value() > allowed)
        over << QStringLiteral("%1: %2 (at most %3)").arg(it.key()).arg(it.value()).arg(allowed);
    }
    QVERIFY2(over.isEmpty(), qPrintable(QStringLiteral("in %1 s: ").arg(kSeconds) + over.join(QStringLiteral("; "))));
  }

  // The operating record page of a facility asks the workbench to reload only after it wrote.
  void manualOperatingRecordReloadsAfterAWrite_data() {
    QTest::addColumn<bool>("writes");
    QTest::newRow("a write") << true;
    QTest::newRow("nothing written") << false;
  }
  void manualOperatingRecordReloadsAfterAWrite() {
    QFETCH(bool, writes);
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    auto *shellHost = new QWidget(host.get());
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    int reloads = 0;
    connect(&state.workbenchRequests(), &WorkspaceRequests::raised, this, [&reloads] { ++reloads; });
    async::runDetached(state._manualOperatingRecord(QStringLiteral("fac-1")));
    QLabel *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = findOpen<QLabel>(host.get(), QStringLiteral("light-operating-record"))) != nullptr, kWait);
    QCOMPARE(opened->at(0).objectId, QStringLiteral("fac-1"));
    if (writes) (void)awaitTask(state._service()._request(QStringLiteral("read_record"), Json{{"id", "r1"}}, true), kWait);
    business::popBusinessPage(page);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<QLabel>(host.get(), QStringLiteral("light-operating-record")), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(reloads, writes ? 1 : 0, kWait);
  }

  void templateConfigurationAnswersTheReloadedTemplates_data() {
    QTest::addColumn<bool>("workflow");
    QTest::newRow("form templates") << false;
    QTest::newRow("workflow templates") << true;
  }
  void templateConfigurationAnswersTheReloadedTemplates() {
    QFETCH(bool, workflow);
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    auto *shellHost = new QWidget(host.get());
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    const Json scope{{"business", "operations"}, {"objectType", "equipment"}, {"objectIds", Json::array({"dev1"})}, {"recordKind", "record"}};
    auto answer = std::make_shared<std::optional<QList<Json>>>();
    async::runDetached([](EnterpriseWorkspace *state, Json scope, bool workflow,
                          std::shared_ptr<std::optional<QList<Json>>> answer) -> QCoro::Task<> {
      *answer = workflow ? co_await state->_configureWorkflowTemplates(scope) : co_await state->_configureRecordTemplates(scope);
    }(&state, scope, workflow, answer));
    QLabel *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = findOpen<QLabel>(host.get(), QStringLiteral("light-configuration"))) != nullptr, kWait);
    QCOMPARE(opened->at(0).initialSection, workflow ? 1 : 2);
    QCOMPARE(opened->at(0).focus, std::optional<Json>(scope));
    QVERIFY(!answer->has_value());
    business::popBusinessPage(page);
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), kWait);
    // The workbench read after the page closed is the workspace's now, and its templates the answer.
    QVERIFY(state.workbench());
    const QList<Json> expected = workflow ? state.workbench()->workflowTemplates() : state.workbench()->formTemplates();
    QCOMPARE(**answer, expected);
    if (!workflow) QVERIFY(!expected.isEmpty());
  }

  void pendingHideRequestsOfTheWorkbench() {
    startSignedIn();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(new QWidget(host.get()));
    QVERIFY(!state._hideRequestPending(QStringLiteral("files"), QStringLiteral("12")));
    state.adoptWorkbench(workbenchOf(Json{{"actor", Json::object()},
                                          {"resourceRequests", Json::array({{{"resourceKind", "files"}, {"resourceId", 12}, {"state", "pending"}},
                                                                            {{"resourceKind", "files"}, {"resourceId", "13"}, {"state", "rejected"}},
                                                                            {{"resourceKind", "records"}, {"resourceId", "14"}, {"state", "pending"}}})}}));
    QVERIFY(state._hideRequestPending(QStringLiteral("files"), QStringLiteral("12")));
    QVERIFY(!state._hideRequestPending(QStringLiteral("files"), QStringLiteral("13")));
    QVERIFY(!state._hideRequestPending(QStringLiteral("files"), QStringLiteral("14")));
    QVERIFY(state._hideRequestPending(QStringLiteral("records"), QStringLiteral("14")));
  }

  // The inspection tab is the program's workbench; its permit check goes through the shell, which
  // refuses it to a member without the right to view permits.
  void theInspectionTabChecksPermitsThroughTheShell() {
    startSignedIn();
    WorkspaceViews views = defaultWorkspaceViews(*ctx);
    views.workbench = lightViews().workbench;
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), std::move(views), host.get());
    column->addWidget(shell);
    shell->state().adoptWorkbench(
        workbenchOf(Json{{"actor", Json::object()}, {"capabilities", {{"canViewInspection", true}}}}));
    QTRY_VERIFY(visibleChild(shell, QStringLiteral("enterprise-rail-inspection")));
    QVERIFY(click(shell, "enterprise-rail-inspection"));
    QTRY_VERIFY_WITH_TIMEOUT(visibleChild(shell, QStringLiteral("permit-check-entry")), kWait);
    QVERIFY(click(shell, "permit-check-entry"));
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("workspace-permit-refusal")), kWait);
  }

  // The inspection tab's procedures show the project timeline of the current workbench; a new
  // workbench renews it in the kept tab, and a project opens as its permits page, read-only.
  void theInspectionTabShowsTheProjectTimeline() {
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    WorkspaceViews views = defaultWorkspaceViews(*ctx);
    views.workbench = lightViews().workbench;
    views.business = lightViews(opened).business;
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), std::move(views), host.get());
    column->addWidget(shell);
    const work::EnterpriseWorkbench bench = awaitTask(shell->state()._service().loadWorkbench(), kWait);
    QVERIFY(!bench.projects().isEmpty());
    shell->state().adoptWorkbench(bench);
    QTRY_VERIFY(visibleChild(shell, QStringLiteral("enterprise-rail-inspection")));
    QVERIFY(click(shell, "enterprise-rail-inspection"));
    QTRY_VERIFY_WITH_TIMEOUT(visibleChild(shell, QStringLiteral("project-timeline")), kWait);
    const auto nameButtons = [shell] {
      QList<QPushButton *> out;
      for (auto *timeline : shell->findChildren<projects::EnterpriseProjectTimeline *>()) {
        if (timeline->isVisible()) out << timeline->findChildren<QPushButton *>(QStringLiteral("enterprise-timeline-name"));
      }
      return out;
    };
    const auto names = [nameButtons] {
      QStringList out;
      for (QPushButton *name : nameButtons()) out << name->text();
      out.sort();
      return out;
    };
    QStringList expected;
    for (const Json &project : bench.projects()) expected << QString::fromStdString(project.value("name", std::string()));
    expected.sort();
    QTRY_COMPARE_WITH_TIMEOUT(names(), expected, kWait);

    Json document = bench.data();
    document["projects"].push_back({{"id", "p-new"}, {"name", "新增污水站项目"}, {"filingAt", "2024-05-06"}});
    shell->state().adoptWorkbench(workbenchOf(document));
    expected << QStringLiteral("新增污水站项目");
    expected.sort();
    QTRY_COMPARE_WITH_TIMEOUT(names(), expected, kWait);
    QCOMPARE(shell->findChildren<projects::EnterpriseProjectTimeline *>().size(), 1);

    const QString first = QString::fromStdString(bench.projects().first().value("name", std::string()));
    QPushButton *tap = nullptr;
    for (QPushButton *name : nameButtons()) {
      if (name->text() == first) tap = name;
    }
    QVERIFY(tap);
    tap->click();
    QTRY_COMPARE_WITH_TIMEOUT(opened->size(), 1, kWait);
    QCOMPARE(opened->at(0).section, QStringLiteral("permits"));
    QCOMPARE(opened->at(0).referenceKind, std::optional<QString>(QStringLiteral("project")));
    QCOMPARE(opened->at(0).referenceId,
             std::optional<QString>(QString::fromStdString(bench.projects().first().value("id", std::string()))));
    QVERIFY(opened->at(0).readOnly);
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("workspace-reference-page")), kWait);
  }

  // What the placeholder's entries reached is reachable from the shell's places: a tab, a header
  // command, or a link of the page that holds that place until its own view arrives.
  void theFormerEntriesHaveTheirPlaces_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("route");
    QTest::newRow("运行记录") << QStringLiteral("workspace-open-operation-records") << QStringLiteral("business.operation_records");
    QTest::newRow("新建业务条目") << QStringLiteral("workspace-open-business-entry") << QStringLiteral("business.entry");
    QTest::newRow("环境检测") << QStringLiteral("workspace-open-monitoring") << QStringLiteral("business.monitoring");
    QTest::newRow("AI自查") << QStringLiteral("workspace-open-self-check") << QStringLiteral("inspection.self-check");
    QTest::newRow("业务参考资料") << QStringLiteral("workspace-open-materials") << QStringLiteral("archive.material-picker");
    QTest::newRow("设备运行看板") << QStringLiteral("workspace-open-runtime") << QStringLiteral("business.runtime_board");
    QTest::newRow("环评智审") << QStringLiteral("workspace-open-eia-review") << QStringLiteral("/eia_review");
    QTest::newRow("事项办理") << QStringLiteral("workspace-open-cases") << QStringLiteral("business.cases");
    QTest::newRow("资料申请") << QStringLiteral("workspace-open-requests") << QStringLiteral("business.requests");
    QTest::newRow("填写记录") << QStringLiteral("workspace-open-record-entry") << QStringLiteral("business.record_entry");
    QTest::newRow("智能设备") << QStringLiteral("workspace-open-devices") << QStringLiteral("devices.smart_workspace");
    QTest::newRow("文件") << QStringLiteral("enterprise-command-library") << QStringLiteral("files.my-files");
  }
  void theFormerEntriesHaveTheirPlaces() {
    QFETCH(QString, place);
    QFETCH(QString, route);
    startSignedIn();
    auto opened = std::make_shared<QStringList>();
    auto arguments = std::make_shared<QVariant>();
    ctx->registerScreen(route, [opened, arguments, route](QPointer<QWidget>, QVariant given) -> QCoro::Task<> {
      opened->append(route);
      *arguments = std::move(given);
      co_return;
    });
    WorkspaceViews views = defaultWorkspaceViews(*ctx);
    views.board = {};
    auto *column = new QVBoxLayout(host.get());
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), std::move(views), host.get());
    column->addWidget(shell);
    QTRY_COMPARE_WITH_TIMEOUT(shell->home()->tabs().visibleIndices().size(), 5, kWait);
    QTRY_VERIFY(visibleChild(shell, QStringLiteral("enterprise-rail-business")));
    if (!visibleChild(shell, place)) QVERIFY(click(shell, "enterprise-rail-business"));
    QTRY_VERIFY(placeShows(shell, place));
    QVERIFY(openPlace(shell, place));
    QTRY_COMPARE(*opened, QStringList{route});
    // The smart devices open under the shell's own identity.
    if (route == u"devices.smart_workspace") {
      const QVariantMap identity = arguments->toMap();
      QCOMPARE(identity.value(QStringLiteral("token")).toString(), currentIdentity().token);
      QCOMPARE(identity.value(QStringLiteral("contextId")).toString(), currentIdentity().contextId);
      QVERIFY(!currentIdentity().contextId.isEmpty());
    }
  }

  // The case list and the record entry that 日常管理 opens by route offer the workspace's evidence
  // capture, automatic-record picker and template setup, as the workspace's own pages do.
  void routePagesTakeTheWorkspaceCallbacks_data() {
    QTest::addColumn<QString>("link");
    QTest::newRow("填写记录") << QStringLiteral("workspace-open-record-entry");
    QTest::newRow("事项办理") << QStringLiteral("workspace-open-cases");
  }
  void routePagesTakeTheWorkspaceCallbacks() {
    QFETCH(QString, link);
    startSignedIn();
    EnterpriseWorkspaceShell *shell = openBusinessLink(link);
    QVERIFY(shell);
    if (link == u"workspace-open-record-entry") {
      business::EnterpriseRecordEntryPage *page = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((page = findOpen<business::EnterpriseRecordEntryPage>(host.get())), kWait);
      QTRY_VERIFY_WITH_TIMEOUT(visibleChild(page, QStringLiteral("record-entry-new-operating")), kWait);
      async::runDetached(page->open(std::nullopt, false, std::nullopt, QStringLiteral("waste")));
      QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("record-capture")), kWait);
      // The picker and the template setup are the workspace's too (shown where the record allows them).
      QVERIFY(host->findChild<QWidget *>(QStringLiteral("record-link-automatic")));
      QVERIFY(host->findChild<QWidget *>(QStringLiteral("record-configure-templates")));
      auto *screen = findOpen<business::EnterpriseRecordScreen>(host.get());
      QVERIFY(screen && !screen->state().choice().objects().isEmpty());
      screen->state().choice().chooseObject(
          records::EnterpriseRecordScreenState::objectKey(screen->state().choice().objects().first()));
      QVERIFY(click(screen, "record-capture"));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("cases-new")), kWait);
      QVERIFY(click(host.get(), "cases-new"));
      business::EnterpriseCaseCreateScreen *create = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((create = findOpen<business::EnterpriseCaseCreateScreen>(host.get())), kWait);
      QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(create, QStringLiteral("case-create-capture")), kWait);
      QVERIFY(!create->state().objects().isEmpty());
      create->state().selectObject(business::EnterpriseCaseCreateState::objectKey(create->state().objects().first()));
      QVERIFY(click(create, "case-create-capture"));
    }
    // The workspace's capture screen opens inside the surface the page opened.
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("enterprise-capture-screen")), kWait);
  }

  // One back control per level in 设备运行's scene maps: the list is a segment under the surface's
  // header, whose "←" is its back (Escape leaves the surface as from the other segments); a scene page
  // takes the segments' place and holds the one back of its level, as a device's page does.
  void sceneMapsHaveOneBackPerLevel() {
    startService();
    host = makeHost(QSize(800, 600));
    signIn();
    QWidget *devices = openDevices();
    QVERIFY(devices);
    const auto backs = [&] {
      QStringList names;
      for (auto *button : devices->findChildren<QAbstractButton *>()) {
        if (!button->isVisible()) continue;
        if (kit::isBackControl(button) || button->toolTip().startsWith(u"返回") ||
            button->accessibleName().startsWith(u"返回")) {
          names << button->objectName();
        }
      }
      return names;
    };
    QCOMPARE(backs(), QStringList{QStringLiteral("app-bar-back")});
    QVERIFY(click(devices, "smart-devices-segment-scenes"));
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(devices, QStringLiteral("scene-maps-list")), kWait);
    auto *maps = findOpen<devices::SmartSceneMapsScreen>(devices);
    QVERIFY(maps);
    QTRY_VERIFY_WITH_TIMEOUT(maps->cards()->rowCount() > 0, kWait);
    QCOMPARE(backs(), QStringList{QStringLiteral("app-bar-back")});
    maps->openScene(maps->cards()->entry(0).sceneId);
    QTRY_VERIFY_WITH_TIMEOUT(maps->runtime() && maps->runtime()->isVisible(), kWait);
    QVERIFY(!findOpen<QWidget>(devices, QStringLiteral("smart-devices-segments")));
    QCOMPARE(backs(), (QStringList{QStringLiteral("app-bar-back"), QStringLiteral("scene-map-back")}));
    // Escape: the scene page, then the list's segment, then the surface.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : maps->runtime(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!maps->runtime(), kWait);
    QVERIFY(findOpen<QWidget>(devices, QStringLiteral("smart-devices-segments")));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : maps, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<QWidget>(host.get(), QStringLiteral("smart-devices-workspace")), kWait);
  }

  // 设备运行 opens under one title bar: the smart devices' own, not a second one above it.
  void devicesOpenUnderOneTitleBar() {
    startService();
    host = makeHost(QSize(800, 600));
    signIn();
    QWidget *devices = openDevices();
    QVERIFY(devices);
    QWidget *page = devices;
    while (page->parentWidget() && page->objectName() != u"business-detail-host") page = page->parentWidget();
    QCOMPARE(page->objectName(), QStringLiteral("business-detail-host"));
    QStringList bars;
    for (auto *bar : page->findChildren<veltro::shell::VeltroAppBar *>()) {
      if (bar->isVisible()) bars << bar->titleText();
    }
    QCOMPARE(bars, QStringList{QStringLiteral("设备运行")});
  }

  // At 800x600 the AI devices scroll with the segments and chips above them, in one scroll area:
  // scrolled down, the page keeps most of the window instead of what the header leaves.
  void aiDevicesScrollWithTheirHeader() {
    startService();
    // The demo AI devices: the page stands at the height of its list, not of a loading state.
    dev::registerMonitoringRoutes(*m_service);
    host = makeHost(QSize(800, 600));
    signIn();
    QWidget *devices = openDevices();
    QVERIFY(devices);
    QVERIFY(click(devices, "smart-devices-family-ai"));
    QWidget *section = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((section = findOpen<QWidget>(devices, QStringLiteral("ai-device-section"))), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(devices, QStringLiteral("ai-device-chips")), kWait);
    QTest::qWait(200);
    // One scroll area between the page and the window.
    QList<QScrollArea *> scrolls;
    for (QWidget *w = section->parentWidget(); w && w != host.get(); w = w->parentWidget()) {
      if (auto *scroll = qobject_cast<QScrollArea *>(w)) scrolls << scroll;
    }
    QCOMPARE(scrolls.size(), 1);
    QCOMPARE(scrolls.first()->objectName(), QStringLiteral("smart-devices-scroll"));
    QScrollBar *bar = scrolls.first()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // The header is out of view and the page takes the scroll area's height, less the margins.
    QWidget *viewport = scrolls.first()->viewport();
    QWidget *page = findOpen<QWidget>(devices, QStringLiteral("ai-device-management-page"));
    const QRect shown = QRect(page->mapTo(viewport, QPoint(0, 0)), page->size()).intersected(viewport->rect());
    QVERIFY2(shown.height() >= viewport->height() - 40,
             qPrintable(QStringLiteral("%1 of %2").arg(shown.height()).arg(viewport->height())));
    QVERIFY2(shown.height() >= host->height() * 3 / 4,
             qPrintable(QStringLiteral("%1 of %2").arg(shown.height()).arg(host->height())));
    QWidget *chips = findOpen<QWidget>(devices, QStringLiteral("smart-devices-families"));
    QVERIFY(chips->mapTo(viewport, QPoint(0, chips->height())).y() <= 0);
    VERIFY_LAYOUT(devices);
    grabPicture(host.get(), QStringLiteral("ai-devices-scrolled-800.png"));
    // The device grid of 岚枢PRO scrolls itself: the list's scroll area has nothing to scroll then.
    bar->setValue(0);
    QVERIFY(click(devices, "smart-devices-family-pro"));
    QTRY_VERIFY2_WITH_TIMEOUT(bar->maximum() == 0,
                              qPrintable(QStringLiteral("%1 to scroll, the page %2 high")
                                             .arg(bar->maximum())
                                             .arg(scrolls.first()->widget()->height())),
                              kWait);
  }

  // While the AI devices load, and after their list failed, the section is one window high with its
  // state in view: the hidden list and map pages ask for no room.
  void aiDevicesWaitingFitsTheWindow_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("loading") << int(dev::DevFault::Kind::Hang) << QStringLiteral("ai-device-list-loading");
    QTest::newRow("failed") << int(dev::DevFault::Kind::Envelope) << QStringLiteral("ai-device-list-message");
  }

  void aiDevicesWaitingFitsTheWindow() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    startService();
    dev::DevFault fault;
    fault.endpoint = QStringLiteral("get_ai_devices.php");
    fault.kind = dev::DevFault::Kind(kind);
    fault.value = 500;
    m_service->addFault(fault);
    host = makeHost(QSize(800, 600));
    signIn();
    QWidget *devices = openDevices();
    QVERIFY(devices);
    QVERIFY(click(devices, "smart-devices-family-ai"));
    QWidget *state = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((state = findOpen<QWidget>(devices, shown)), kWait);
    QTest::qWait(200);
    auto *scroll = findOpen<QScrollArea>(devices, QStringLiteral("smart-devices-scroll"));
    QVERIFY(scroll);
    QWidget *section = findOpen<QWidget>(devices, QStringLiteral("ai-device-section"));
    QWidget *viewport = scroll->viewport();
    QVERIFY2(section->height() <= viewport->height(),
             qPrintable(QStringLiteral("%1 of %2").arg(section->height()).arg(viewport->height())));
    const QRect at(state->mapTo(viewport, QPoint(0, 0)), state->size());
    QVERIFY2(viewport->rect().contains(at),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    grabPicture(host.get(), QStringLiteral("ai-devices-%1-800.png").arg(QString::fromLatin1(QTest::currentDataTag())));
  }

  // On a narrow window 日常管理's links, in their groups, take one row above the page.
  void entryLinksTakeOneRowWhenNarrow() {
    startService();
    host = makeHost(QSize(800, 600));
    signIn();
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    WorkspaceViews views = defaultWorkspaceViews(*ctx);
    views.board = {};
    auto *shell = new EnterpriseWorkspaceShell(*ctx, h->auth.get(), currentIdentity(), std::move(views), host.get());
    column->addWidget(shell);
    QTRY_COMPARE_WITH_TIMEOUT(shell->home()->tabs().visibleIndices().size(), 5, kWait);
    if (visibleChild(shell, QStringLiteral("enterprise-rail-business"))) {
      QVERIFY(click(shell, "enterprise-rail-business"));
    } else {
      shell->home()->select(shell->home()->tabs().indexOf(QStringLiteral("business")));
    }
    QWidget *links = nullptr;
    const auto shownLinks = [shell]() -> QWidget * {
      for (QWidget *box : shell->findChildren<QWidget *>(QStringLiteral("workspace-entry-links"))) {
        if (box->isVisible()) return box;
      }
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT((links = shownLinks()), kWait);
    QTRY_VERIFY(links->height() > 0);
    QVERIFY2(
        links->height() <= kit::buttonHeight(kit::ButtonSize::Medium) + kit::tokens::kSpace12 + kit::tokens::kSpace8,
        qPrintable(QString::number(links->height())));
  }

  // 设备运行看板 of a manager's 日常管理 opens the runtime board with the workspace's editable site plan
  // under it (recognition, areas and drawing details are edited there).
  void runtimeBoardLinkShowsTheEditableSitePlan() {
    startSignedIn();
    EnterpriseWorkspaceShell *shell = openBusinessLink(QStringLiteral("workspace-open-runtime"));
    QVERIFY(shell);
    business::RuntimeBoardPage *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = findOpen<business::RuntimeBoardPage>(host.get())), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(page->board(), kWait);
    QWidget *plan = page->findChild<QWidget *>(QStringLiteral("site-plan-view"));
    QVERIFY(plan);
    QVERIFY(page->board()->isAncestorOf(plan));
  }

  // A record or case opened from its list by the keyboard: once it closes, the list reads the
  // workbench again and makes its rows anew, and the focus is back on the row that opened it.
  void closedScreenReturnsTheFocusToItsRow_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("rowPrefix");
    QTest::newRow("填写记录") << QStringLiteral("workspace-open-record-entry") << QStringLiteral("record-entry-record-");
    QTest::newRow("事项办理") << QStringLiteral("workspace-open-cases") << QStringLiteral("case-row-");
  }
  void closedScreenReturnsTheFocusToItsRow() {
    QFETCH(QString, link);
    QFETCH(QString, rowPrefix);
    startSignedIn();
    host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    EnterpriseWorkspaceShell *shell = openBusinessLink(link);
    QVERIFY(shell);
    // The second row, so that the first control of the list is not where the focus would fall anyway.
    const auto rows = [&] {
      QList<QAbstractButton *> found;
      for (QAbstractButton *b : host->findChildren<QAbstractButton *>()) {
        if (b->objectName().startsWith(rowPrefix) && b->isVisible()) found << b;
      }
      return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 2, kWait);
    QPointer<QAbstractButton> opener = rows().at(1);
    const QString key = opener->objectName();
    opener->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), opener.data());
    QTest::keyClick(opener, Qt::Key_Space);
    QWidget *barrier = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((barrier = findOpen<QWidget>(host.get(), QStringLiteral("business-detail-barrier"))), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && barrier->isAncestorOf(QApplication::focusWidget()), kWait);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<QWidget>(host.get(), QStringLiteral("business-detail-barrier")), kWait);
    // The row is a new widget of the same key, and it keeps the focus.
    QTRY_VERIFY_WITH_TIMEOUT(!opener, kWait);
    const auto focusName = [] {
      QWidget *f = QApplication::focusWidget();
      return f ? QString::fromUtf8(f->metaObject()->className()) + u' ' + f->objectName() : QStringLiteral("none");
    };
    QTRY_COMPARE_WITH_TIMEOUT(focusName().section(u' ', 1), key, kWait);
    // Nothing posted takes it away again (the lost-focus watcher, the layouts); a later reading of
    // the workbench on a busy machine makes the rows anew once more and gives it back again.
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(focusName().section(u' ', 1), key, kWait);
  }

  // A captured medium uploads under a name-based id, so a second try is the same request.
  void capturedMediaCarryTheirNameBasedId() {
    QCOMPARE(enterpriseArchiveUploadRequestId(QStringLiteral("m1")), QStringLiteral("e3f09ec3-9859-5af9-a375-39e97e2c4f6d"));
    QCOMPARE(enterpriseArchiveUploadRequestId(QStringLiteral("m1")), enterpriseArchiveUploadRequestId(QStringLiteral("m1")));
    QVERIFY(enterpriseArchiveUploadRequestId(QStringLiteral("m2")) != enterpriseArchiveUploadRequestId(QStringLiteral("m1")));
  }

  // After a switch the material readers and the template setup answer nothing (or fail) instead of
  // reading the old context's files with the new sign-in.
  void callbacksOfAnotherIdentityAnswerNothing() {
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    auto *shellHost = new QWidget(host.get());
    WorkspaceIdentity other = currentIdentity();
    other.workspaceId += QStringLiteral("x");
    EnterpriseWorkspace stranger(*ctx, h->auth.get(), other, lightViews(opened));
    stranger.setHost(shellHost);
    QVERIFY(!stranger._current());
    QString failure;
    try {
      (void)awaitTask(stranger._materialMetadata(1), kWait);
    } catch (const std::exception &error) {
      failure = QString::fromUtf8(error.what());
    }
    QCOMPARE(failure, QStringLiteral("工作身份已切换"));
    QVERIFY(!awaitTask(stranger._materialSnapshot(1), kWait));
    QVERIFY(awaitTask(stranger._configureRecordTemplates(Json{{"business", "operations"}}), kWait).isEmpty());
    QVERIFY(!awaitTask(stranger._pickAutomatic(), kWait));
    QVERIFY(!awaitTask(stranger._uploadSpecialAttachment(), kWait));
    QVERIFY(opened->isEmpty());

    // The current identity: a file never read here is not in the cache, and none comes back.
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    QVERIFY(!awaitTask(state._materialSnapshot(987654), kWait));
  }

  // The template setup opens the configuration at its section with the caller's scope.
  void templateSetupOpensItsSection_data() {
    QTest::addColumn<bool>("records");
    QTest::addColumn<int>("section");
    QTest::newRow("record templates") << true << 2;
    QTest::newRow("workflow templates") << false << 1;
  }
  void templateSetupOpensItsSection() {
    QFETCH(bool, records);
    QFETCH(int, section);
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    auto *shellHost = new QWidget(host.get());
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    const Json scope{{"business", "operations"}, {"objectId", "a1"}};
    async::runDetached([](EnterpriseWorkspace *state, bool records, Json scope) -> QCoro::Task<> {
      (void)co_await (records ? state->_configureRecordTemplates(scope) : state->_configureWorkflowTemplates(scope));
    }(&state, records, scope));
    QTRY_COMPARE_WITH_TIMEOUT(opened->size(), 1, kWait);
    QCOMPARE(opened->at(0).initialSection, section);
    QCOMPARE(*opened->at(0).focus, scope);
  }

  // A layout object names an asset of the workbench, a legacy facility or a smart device; one
  // whose asset is not in the workbench is refused with the archive text, an empty one does nothing.
  void layoutObjectsWithoutTheirAsset_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("snack");
    QTest::newRow("unknown asset") << QStringLiteral(R"({"enterpriseAssetId":"zz"})")
                                   << QStringLiteral("此对象的业务档案暂不可访问，请核对岗位权限与关联关系");
    QTest::newRow("unknown facility") << QStringLiteral(R"({"facility_id":"77"})")
                                      << QStringLiteral("此对象的业务档案暂不可访问，请核对岗位权限与关联关系");
    QTest::newRow("nothing named") << QStringLiteral(R"({"facility_id":"abc"})") << QString();
  }
  void layoutObjectsWithoutTheirAsset() {
    QFETCH(QString, object);
    QFETCH(QString, snack);
    startSignedIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    state.adoptWorkbench(workbenchOf(managerDocument()));
    awaitTask(state._openLayoutObject(Json::parse(object.toStdString())), kWait);
    if (snack.isEmpty()) {
      QCoreApplication::processEvents();
      QVERIFY(kit::currentSnackBarText(shellHost).isEmpty());
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(kit::currentSnackBarText(shellHost), snack, kWait);
    }
  }

  // A known asset opens its runtime detail in the detail surface.
  void aLayoutObjectOpensItsAssetsRuntimeDetail() {
    startSignedIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    state.adoptWorkbench(workbenchOf(managerDocument()));
    async::runDetached(state._openLayoutObject(Json{{"asset_id", "a1"}}));
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<business::EnterpriseDeviceRuntimeDetail>(host.get()), kWait);
  }

  // References that name nothing this identity may see are refused with the text of their kind.
  void staleReferencesAreRefused_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("snack");
    QTest::newRow("record listed under another id") << QStringLiteral(R"({"kind":"record","id":"rw1","domain":"waste"})")
                                                    << QStringLiteral("原记录已不在当前可查看范围，请刷新核查结果");
    QTest::newRow("project not in the workbench") << QStringLiteral(R"({"kind":"project","id":"zz"})")
                                                  << QStringLiteral("原条目已不在当前可查看范围，请返回刷新核查结果");
    QTest::newRow("another kind") << QStringLiteral(R"({"kind":"facility","id":"a1"})")
                                  << QStringLiteral("原条目已不在当前可查看范围，请返回刷新核查结果");
  }
  void staleReferencesAreRefused() {
    QFETCH(QString, reference);
    QFETCH(QString, snack);
    startSignedIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    awaitTask(state._openReference(Json::parse(reference.toStdString()), false, workbenchOf(managerDocument())), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(kit::currentSnackBarText(shellHost), snack, kWait);
  }

  // A project or business entry opens the business page of its domain in reference mode; without
  // a domain a project belongs to the permits and an entry to the facilities.
  void referencesOpenTheirBusinessPage_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("section");
    QTest::newRow("project") << QStringLiteral(R"({"kind":"project","id":"p1"})") << QStringLiteral("permits");
    QTest::newRow("project of the reference's domain") << QStringLiteral(R"({"kind":"project","id":"p1","domain":"waste"})")
                                                       << QStringLiteral("waste");
    QTest::newRow("business entry") << QStringLiteral(R"({"kind":"business_entry","id":"e1"})") << QStringLiteral("facilities");
    QTest::newRow("business entry of its domain") << QStringLiteral(R"({"kind":"business_entry","id":"e2"})")
                                                  << QStringLiteral("monitoring");
  }
  void referencesOpenTheirBusinessPage() {
    QFETCH(QString, reference);
    QFETCH(QString, section);
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    Json document = managerDocument();
    document["businessEntries"] = Json::array({{{"id", "e1"}, {"title", "废气排放口"}}, {{"id", "e2"}, {"domain", "monitoring"}}});
    const Json row = Json::parse(reference.toStdString());
    async::runDetached(state._openReference(row, true, workbenchOf(document)));
    QTRY_COMPARE_WITH_TIMEOUT(opened->size(), 1, kWait);
    QCOMPARE(opened->at(0).section, section);
    QCOMPARE(opened->at(0).referenceKind, std::optional<QString>(QString::fromStdString(row["kind"].get<std::string>())));
    QCOMPARE(opened->at(0).referenceId, std::optional<QString>(QString::fromStdString(row["id"].get<std::string>())));
    QVERIFY(opened->at(0).readOnly);
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("workspace-reference-page")), kWait);
  }

  // The inspection tab opens what its results name read-only; the self-check page may edit.
  void inspectionOpenersAreReadOnlyOnTheTab_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("inspection tab") << true;
    QTest::newRow("self-check page") << false;
  }
  void inspectionOpenersAreReadOnlyOnTheTab() {
    QFETCH(bool, readOnly);
    startSignedIn();
    auto opened = std::make_shared<QList<WorkspaceViewRequest>>();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews(opened));
    state.setHost(shellHost);
    inspection::InspectionWorkbenchHooks hooks;
    state.fillInspectionOpeners(hooks, readOnly);
    hooks.openReference(Json{{"kind", "project"}, {"id", "p1"}});
    QTRY_COMPARE_WITH_TIMEOUT(opened->size(), 1, kWait);
    QCOMPARE(opened->at(0).referenceId, std::optional<QString>(QStringLiteral("p1")));
    QCOMPARE(opened->at(0).readOnly, readOnly);
  }

  // An asset is shown as its runtime detail, and a record found in the evidence as its record page.
  void assetAndRecordReferencesOpenTheirPages_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("page");
    QTest::newRow("asset") << QStringLiteral(R"({"kind":"asset","id":"a1"})") << QStringLiteral("EnterpriseDeviceRuntimeDetail");
    QTest::newRow("record") << QStringLiteral(R"({"kind":"record","id":"rw1-moved","domain":"waste"})")
                            << QStringLiteral("EnterpriseRecordScreen");
  }
  void assetAndRecordReferencesOpenTheirPages() {
    QFETCH(QString, reference);
    QFETCH(QString, page);
    startSignedIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    state.adoptWorkbench(workbenchOf(managerDocument()));
    async::runDetached(state._openReference(Json::parse(reference.toStdString()), false, workbenchOf(managerDocument())));
    const QByteArray className = ("veltro::business::" + page).toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (QWidget *widget : host->findChildren<QWidget *>()) {
            if (widget->inherits(className.constData())) return true;
          }
          return false;
        }(),
        kWait);
  }

  // Leaving the unit for the personal workspace and entering it again leaves one enterprise home
  // in the product home, the new unit's.
  void leavingTheUnitAndComingBackShowsOneHome() {
    startService();
    host = makeHost(QSize(1280, 720));
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *home = new shell::ProductHomeScreen(*ctx, host.get());
    column->addWidget(home);
    signIn();
    const auto visibleHomes = [home] {
      int count = 0;
      for (auto *entry : home->findChildren<account::ConnectedEnterpriseHomeScreen *>()) {
        if (entry->isVisibleTo(home)) ++count;
      }
      return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(home->findChild<EnterpriseWorkspaceShell *>(), kWait);
    const std::optional<account::OrganizationWorkspace> unit = h->auth->currentOrganizationWorkspace();
    QVERIFY(unit);
    for (int round = 0; round < 2; ++round) {
      const QList<account::OrganizationWorkspace> workspaces = h->auth->organizationWorkspaces();
      for (const account::OrganizationWorkspace &workspace : workspaces) {
        if (workspace.id() == u"personal") (void)awaitTask(h->auth->selectOrganizationWorkspace(workspace), kWait);
      }
      QTRY_VERIFY_WITH_TIMEOUT(!h->auth->currentOrganizationWorkspace() || h->auth->currentOrganizationWorkspace()->id() == u"personal", kWait);
      // The personal workspace asks for a unit; the unit's shell ends.
      QTRY_COMPARE_WITH_TIMEOUT(home->findChildren<EnterpriseWorkspaceShell *>().size(), 0, kWait);
      QVERIFY(visibleHomes() <= 1);
      (void)awaitTask(h->auth->selectOrganizationWorkspace(*unit), kWait);
      QTRY_VERIFY_WITH_TIMEOUT(h->auth->isIdentityContextReady() && h->auth->currentOrganizationWorkspace() &&
                                   h->auth->currentOrganizationWorkspace()->id() == unit->id(),
                               kWait);
      QTRY_VERIFY_WITH_TIMEOUT(home->findChild<EnterpriseWorkspaceShell *>(), kWait);
      QTRY_COMPARE_WITH_TIMEOUT(visibleHomes(), 1, kWait);
      QTRY_COMPARE_WITH_TIMEOUT(home->findChildren<EnterpriseWorkspaceShell *>().size(), 1, kWait);
    }
  }

  // A finding without objects asks for one: the domain's responsibilities, the assets and the
  // projects, one per object ("procedures" are the permits); the chosen one goes to the server.
  void aFindingAsksForItsObject() {
    startService();
    Json &document = m_service->state().document(QStringLiteral("enterprise_workbench"));
    document["responsibilities"] = Json::array(
        {{{"business", "permits"}, {"objectType", "facility"}, {"objectId", "a1"}, {"objectName", "责任对象"}},
         {{"business", "waste"}, {"objectType", "facility"}, {"objectId", "w9"}, {"objectName", "其他业务"}}});
    document["assets"] = Json::array({{{"id", "a1"}, {"type", "facility"}, {"name", "1号污水处理站"}}});
    document["projects"] = Json::array({{{"id", "p1"}, {"name", "清洁生产改造"}}});
    host = makeHost(QSize(1280, 720));
    signIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    async::runDetached(state._arrange(QStringLiteral("procedures"), Json{{"title", "排污许可证即将到期"}}));
    QWidget *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = findOpen<QWidget>(host.get(), QStringLiteral("workspace-arrange-sheet"))) != nullptr, kWait);
    QStringList names;
    for (auto *choice : sheet->findChildren<QPushButton *>(QStringLiteral("workspace-arrange-object"))) names << choice->text();
    QCOMPARE(names, (QStringList{QStringLiteral("1号污水处理站"), QStringLiteral("清洁生产改造")}));
    QVERIFY(click(sheet, "workspace-arrange-object"));
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<business::EnterpriseCaseCreateScreen>(host.get()), kWait);
  }

  // No objects at all: the sheet says so, and dismissing it sends nothing.
  void aFindingWithoutCandidatesSendsNothing() {
    startService();
    Json &document = m_service->state().document(QStringLiteral("enterprise_workbench"));
    document["responsibilities"] = Json::array();
    document["assets"] = Json::array();
    document["projects"] = Json::array();
    host = makeHost(QSize(1280, 720));
    signIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    bool ended = false;
    async::runDetached([](EnterpriseWorkspace *state, bool *ended) -> QCoro::Task<> {
      co_await state->_arrange(QStringLiteral("waste"), Json{{"title", "台账缺页"}});
      *ended = true;
    }(&state, &ended));
    QWidget *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = findOpen<QWidget>(host.get(), QStringLiteral("workspace-arrange-sheet"))) != nullptr, kWait);
    QVERIFY(findOpen<QLabel>(sheet, QStringLiteral("workspace-arrange-empty")));
    QCOMPARE(findOpen<QLabel>(sheet, QStringLiteral("workspace-arrange-empty"))->text(),
             QStringLiteral("尚无可用业务对象，请先完善对象及责任分工"));
    QVERIFY(sheet->findChildren<QPushButton *>(QStringLiteral("workspace-arrange-object")).isEmpty());
    const int writes = state._service().writeCount();
    QVERIFY(kit::BottomSheet::close(sheet));
    QTRY_VERIFY_WITH_TIMEOUT(ended, kWait);
    QCOMPARE(state._service().writeCount(), writes);
    QVERIFY(kit::currentSnackBarText(shellHost).isEmpty());
  }

  // A finding that names its objects goes straight to the server, which knows its case already.
  void aFindingAlreadyHandledOpensItsCase() {
    startSignedIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    const Json finding{{"title", "转移联单不一致"}, {"businessRefs", Json::array({{{"kind", "record"}, {"id", "rw1"}}})}};
    async::runDetached(state._arrange(QStringLiteral("waste"), finding));
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<business::EnterpriseCaseScreen>(host.get()), kWait);
    QVERIFY(!findOpen<QWidget>(host.get(), QStringLiteral("workspace-arrange-sheet")));
  }

  // The permit check's special attachment: one chosen file into the archive; an answer without the
  // new file's id is refused in Chinese.
  void theSpecialAttachmentUploadsOneFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("stored") << QStringLiteral("许可证副本.pdf") << QString();
    QTest::newRow("answer without an id") << QStringLiteral("noid-许可证副本.pdf") << QStringLiteral("上传未返回原件");
  }
  void theSpecialAttachmentUploadsOneFile() {
    QFETCH(QString, name);
    QFETCH(QString, failure);
    startSignedIn();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 permit");
    file.close();
    auto *shellHost = new QWidget(host.get());
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    QVERIFY(state._canUpload());
    state.setFileChooser([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    QString error;
    std::optional<archive::ArchiveMaterial> material;
    try {
      material = awaitTask(state._uploadSpecialAttachment(), kWait);
    } catch (const std::exception &caught) {
      error = QString::fromUtf8(caught.what());
    }
    QCOMPARE(error, failure);
    if (failure.isEmpty()) {
      QVERIFY(material);
      QVERIFY(material->fileId > 0);
      QCOMPARE(material->displayName, name);
    }
  }

  // A layout object bound to a smart device opens the device's page; one the service does not
  // know is refused with the archive text.
  void layoutObjectsOfSmartDevices_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("opens");
    QTest::newRow("known device") << QStringLiteral("demo-pro-01") << true;
    QTest::newRow("unknown device") << QStringLiteral("nope") << false;
  }
  void layoutObjectsOfSmartDevices() {
    QFETCH(QString, device);
    QFETCH(bool, opens);
    startSignedIn();
    QWidget *shellHost = pageHost();
    EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
    state.setHost(shellHost);
    async::runDetached(state._openLayoutObject(Json{{"device_id", device.toStdString()}}));
    if (opens) {
      QTRY_VERIFY_WITH_TIMEOUT(findOpen<QWidget>(host.get(), QStringLiteral("workspace-smart-device-page")), kWait);
      QVERIFY(findOpen<QWidget>(host.get(), QStringLiteral("smart-device-detail")));
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(kit::currentSnackBarText(shellHost),
                                QStringLiteral("此对象的业务档案暂不可访问，请核对岗位权限与关联关系"), kWait);
    }
  }

  // A device page still reading its device when the workspace goes: the read is cancelled, not
  // finished against the clock and identity that went with the workspace (under the sanitizer the
  // reply read freed memory).
  void aDeviceReadOutlivesNotItsWorkspace() {
    startSignedIn();
    {
      EnterpriseWorkspace state(*ctx, h->auth.get(), currentIdentity(), lightViews());
      state.setHost(pageHost());
      async::runDetached(state._openLayoutObject(Json{{"device_id", "demo-pro-01"}}));
    }
    host.reset();
    ctx.reset();
    h.reset();
    // The service's reply would come here.
    QTest::qWait(500);
  }
};

VELTRO_TEST_MAIN(WorkspaceShellTest)
#include "workspace_shell_test.moc"
