// The organization tab over the account state: two pages inside an organization (the member page
// and the embedded configuration page, named after the enterprise), the member page alone in the
// personal space, and fresh pages on "成员" after another sign-in.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "members/controllers/enterprise_configuration_editor.h"
#include "members/screens/enterprise_configuration_screen.h"
#include "members/screens/enterprise_organization_screen.h"
#include "members/screens/work_organization_screen.h"
#include "test_main.h"
#include "kit/app_style.h"

#include <QLabel>
#include <QPushButton>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

const QString kPhone = QStringLiteral("13800000001");
// The login contexts and the workspace reply both use this id, so they describe one and the same
// organization.
const QString kOrg = QStringLiteral("org_member:11");

}  // namespace

// Each test starts with fresh canned replies from init() and calls signIn() itself, because the
// identity context in the login reply decides which pages the screen offers.
class EnterpriseOrganizationTest : public QObject {
  Q_OBJECT

 private:
  // Members are declared so that implicit destruction runs in the same order as cleanup():
  // widgets, then context, then harness.
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;

  void signIn(const Json &context) {
    // Both contexts are offered at every sign-in; the argument only decides which one is current.
    const Json contexts = Json::array({contextJson("personal"), contextJson(kOrg, "u1", "")});
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t1"}, {"userInfo", userJson(kPhone, context, contexts)}}));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QVERIFY(h->auth->isIdentityContextReady());
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    kit::setAnimationsEnabled(false);
    h->svc.on("GET", apiPath("organization_workspace.php"),
              organizationOk(Json{{"organizations", Json::array({organizationJson("u1", kOrg, "")})},
                                  {"members", Json::array()}}));
    // The editor's snapshot, awaited after the settings tab is opened, depends on this reply. Its
    // enterprise id "u1" matches the organization above.
    h->svc.on("*", apiPath("enterprise_configuration.php"),
              FakeReply::json(200, Json{{"success", true},
                                        {"data", {{"enterpriseId", "u1"}, {"revision", 1}, {"config", Json::object()},
                                                  {"actor", {{"isManager", true}}}}}}));
    ctx = makeContext(*h);
    host = makeHost();
  }

  // The screens are made with plain new and owned by host, so resetting host first deletes them
  // while the context and harness they use still exist.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
  }

  void personalSpaceShowsTheMemberPageAlone() {
    signIn(contextJson("personal"));
    auto *screen = new EnterpriseOrganizationScreen({ctx.get(), nullptr, {}, {}}, host.get());
    screen->show();
    QVERIFY(!screen->showsTabs());
    QVERIFY(screen->memberPage()->isPersonal());
    QTRY_VERIFY(screen->memberPage()->findChild<QLabel *>(QStringLiteral("organization-personal-title"))->isVisible());
  }

  void anOrganizationGetsBothTabs() {
    signIn(contextJson(kOrg, "u1", ""));
    // The login can finish before the workspace is there, so the screen is built only once a
    // workspace that is not personal is current.
    QTRY_VERIFY(h->auth->currentOrganizationWorkspace() && !h->auth->currentOrganizationWorkspace()->isPersonal());
    auto *screen = new EnterpriseOrganizationScreen({ctx.get(), nullptr, {Json{{"id", "asset-1"}}}, {}}, host.get());
    screen->resize(host->size());
    screen->show();
    QTRY_VERIFY(screen->showsTabs());
    QCOMPARE(screen->selectedTab(), 0);
    // An empty organization name reaches the configuration page as "单位".
    QCOMPARE(screen->configurationPage()->findChild<QLabel *>(QStringLiteral("configuration-title"))->text(), QStringLiteral("单位"));
    // "t1" is the session token from signIn(); the screen's key must not carry it.
    QVERIFY(!screen->key().contains(QStringLiteral("t1")));
    screen->findChild<QPushButton *>(QStringLiteral("organization-tab-settings"))->click();
    QCOMPARE(screen->selectedTab(), 1);
    QTRY_VERIFY(screen->configurationPage()->editor().snapshot());
    // Another session builds both pages anew, on "成员".
    QPointer<EnterpriseConfigurationScreen> before = screen->configurationPage();
    // Phone, contexts and organization stay as in signIn() and only the token goes from "t1" to
    // "t2", so the new session alone has to cause the rebuild.
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t2"},
                                 {"userInfo", userJson(kPhone, contextJson(kOrg, "u1", ""),
                                                       Json::array({contextJson("personal"), contextJson(kOrg, "u1", "")}))}}));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    // The QPointer turns null once the old page is deleted, so a new page allocated at the same
    // address still counts as different.
    QTRY_VERIFY(screen->configurationPage() != before.data());
    // Tab 1 was selected before the second login, so 0 shows that the selection was reset.
    QCOMPARE(screen->selectedTab(), 0);
  }
};

VELTRO_TEST_MAIN(EnterpriseOrganizationTest)
#include "enterprise_organization_test.moc"
