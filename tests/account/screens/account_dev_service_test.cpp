// From a fresh start to the enterprise home against the development service, driven through the
// views as a user would: the sign-in dialog, the organization gate and the enterprise product gate,
// with the development service's own account and enterprise routes answering.

#include "account_screens_support.h"
#include "dev_service.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "routes.h"
#include "account/screens/connected_enterprise_home_screen.h"
#include "account/screens/enterprise_product_gate.h"
#include "account/screens/login_dialog.h"
#include "account/screens/organization_workspace_gate.h"
#include "test_main.h"
#include "account/widgets/organization_form.h"
#include "kit/status_banner.h"
#include "kit/app_style.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// Milliseconds for waits that depend on the service answering. The QTRY macros return as soon as
// their condition holds, so a high limit costs time only when a step fails.
constexpr int kWait = 10000;

}  // namespace

class AccountDevServiceViewsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;

  // Opens the dialog as a detached task and polls for it under the host for up to two seconds.
  // Nothing awaits the task, so a test learns of the sign-in from the session and from the dialog
  // closing. Returns null on timeout, which callers must check.
  account::LoginDialog *openDialog() {
    async::runDetached(openLoginDialog(ctx.get(), host.get(), account::LoginDialogOptions{}, false));
    account::LoginDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = findOpen<account::LoginDialog>(host.get())) != nullptr; }, 2000)) return nullptr;
    return dialog;
  }

  // The organization gate over a holder, as the product home places it.
  account::OrganizationWorkspaceGate *placeGate(QWidget **holderOut) {
    // The tests recognise an entered organization by this holder being the gate's current page, so
    // it is handed back through holderOut.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("home-holder"));
    // placeProductGate() adds to holder->layout(), which would be null without this.
    new QVBoxLayout(holder);
    auto *gate = new account::OrganizationWorkspaceGate(*ctx, holder, true, host.get());
    gate->resize(host->size());
    gate->show();
    *holderOut = holder;
    return gate;
  }

  // The product gate of the current workspace around the enterprise home, as the product home
  // places it once a workspace has been entered.
  account::EnterpriseProductGate *placeProductGate(QWidget *holder) {
    // Call this only after an organization has been entered. Without a current workspace there is
    // no id or name to build the gate from, and the result is null.
    const std::optional<account::OrganizationWorkspace> workspace = h->auth->currentOrganizationWorkspace();
    if (!workspace) return nullptr;
    auto *gate = new account::EnterpriseProductGate(*ctx, h->auth->sessionToken().value_or(QString()), workspace->id(),
                                                    workspace->name(), new account::ConnectedEnterpriseHomeScreen(*ctx), {});
    holder->layout()->addWidget(gate);
    return gate;
  }

  // Stays empty until the gate's child is the enterprise home, the home has a workspace and that
  // workspace is its current page. Polling this one value therefore waits for all three.
  static QString workspaceName(account::EnterpriseProductGate *gate) {
    auto *home = qobject_cast<account::ConnectedEnterpriseHomeScreen *>(gate->child());
    if (!home || !home->workspace() || home->currentPage() != home->workspace()) return {};
    return home->workspace()->workspaceName();
  }

 private Q_SLOTS:
  // The order matters: the routes are registered before the service listens, and its origin is
  // read only once listen() has succeeded. The context and the host are made last, after the
  // origin has been overridden.
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    kit::setAnimationsEnabled(false);
    ctx = makeContext(*h);
    host = makeHost();
  }
  // Widgets go first because the gates and the home were built on *ctx. The context goes before
  // the harness it was made from, and the service goes last.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
    m_service.reset();
  }

  // The demo manager signs in by password and lands in the enabled demo organization.
  void demoManagerReachesTheEnterpriseHome() {
    account::LoginDialog *dialog = openDialog();
    QVERIFY(dialog);
    // The dialog starts in code mode (the newcomer below types a code without choosing a mode), so
    // password mode is picked before the password is typed.
    QVERIFY(click(dialog, "login-mode-password"));
    typeInto(dialog, "login-phone", "13800000001");
    typeInto(dialog, "login-password", "Demo@2026");
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession(), kWait);
    // Waited for apart from the session, because a usable session does not by itself show that the
    // dialog has closed.
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<account::LoginDialog>(host.get()), kWait);

    QWidget *holder = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(&holder);
    // Either outcome is accepted: the gate has entered the organization by itself, or it offers
    // the option to choose. The click below runs only in the second case, and the wait after it
    // serves both.
    QTRY_VERIFY_WITH_TIMEOUT(gate->currentPage() == holder ||
                                 findOpen<QAbstractButton>(gate, "organization-option-org_member:2001"),
                             kWait);
    if (gate->currentPage() != holder) QVERIFY(click(gate, "organization-option-org_member:2001"));
    QTRY_COMPARE_WITH_TIMEOUT(gate->currentPage(), holder, kWait);
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("org_member:2001")));

    account::EnterpriseProductGate *product = placeProductGate(holder);
    QVERIFY(product);
    // Showing the child means only that the gate let the unit through. The home may still be
    // loading its workspace, so the name gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(product->showsChild(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(workspaceName(product), QStringLiteral("青禾环境科技有限公司"), kWait);
  }

  // A newcomer signs in by code, creates an organization and sets it up for enterprise use.
  void newcomerCreatesAndSetsUpAnOrganization() {
    account::LoginDialog *dialog = openDialog();
    QVERIFY(dialog);
    typeInto(dialog, "login-phone", "13800000002");
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    QVERIFY(click(dialog, "login-send-code"));
    auto *banner = dialog->findChild<kit::StatusBanner *>("login_dialog_status_banner");
    QVERIFY(banner);
    // The banner says that this number gets no text message and that the code comes from the
    // administrator. Waiting for it makes sure the send request has been answered before the code
    // is typed.
    QTRY_COMPARE_WITH_TIMEOUT(banner->text(), QStringLiteral("该手机号暂不发送短信，请联系管理员获取验证码。"), kWait);
    typeInto(dialog, "login-code", "246810");
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession(), kWait);

    QWidget *holder = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(&holder);
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QAbstractButton>(gate, "organization-create-action"), kWait);
    QVERIFY(click(gate, "organization-create-action"));
    QTRY_VERIFY(findOpen<account::OrganizationForm>(gate, "organization-create"));
    auto *form = findOpen<account::OrganizationForm>(gate, "organization-create");
    typeInto(form, "organization-form-input", QStringLiteral("绿源环保服务中心"));
    QVERIFY(click(form, "organization-form-submit"));
    // No organization option is clicked after the form is submitted: creating the organization is
    // enough to enter it.
    QTRY_COMPARE_WITH_TIMEOUT(gate->currentPage(), holder, kWait);

    account::EnterpriseProductGate *product = placeProductGate(holder);
    QVERIFY(product);
    // A new organization is not yet enabled for enterprise use, so the gate offers the set-up
    // instead of the home.
    QTRY_COMPARE_WITH_TIMEOUT(product->messageText(), QStringLiteral("将现有单位用于企业日常环保管理"), kWait);
    QVERIFY(click(product, "enterprise-gate-initialize"));
    QTRY_VERIFY_WITH_TIMEOUT(product->showsChild(), kWait);
    // The name typed into the form comes back through the service and the home, which ties the
    // opened workspace to the organization just created.
    QTRY_COMPARE_WITH_TIMEOUT(workspaceName(product), QStringLiteral("绿源环保服务中心"), kWait);
  }
};

VELTRO_TEST_MAIN(AccountDevServiceViewsTest)
#include "account_dev_service_test.moc"
