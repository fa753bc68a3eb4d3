// The development service's account routes driven by the real client: the demo accounts sign in by
// password and by code, and their user information, identity contexts, permission summaries and
// organizations read into the account models.

#include "await_task.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "account/models/agreement_consent_payload.h"
#include "account/models/organization_member_directory.h"
#include "account/models/organization_workspace_snapshot.h"
#include "account/models/user_info.h"
#include "outcome.h"
#include "routes.h"
#include "account/services/account_api.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using test::run;

namespace {

// Runs the real client against a development service living in the same process, so request
// building, routing, demo state and model reading are exercised in one pass. The origin override
// must be in place before a client is built, because the client takes its base URL at that moment.
// Tests that need a session call signIn first and build a further client from the token it
// returns; replies arrive as Json and are checked through the account models. Where a refusal is
// expected the call goes through run, which turns it into an outcome to inspect, while awaitTask
// lets an exception end the test.
const QString kManager = QStringLiteral("13800000001");
const QString kNewcomer = QStringLiteral("13800000002");
// The wrong password row below differs from this value in the case of its first letter alone, so a
// comparison that ignored case would make that row fail.
const QString kPassword = QStringLiteral("Demo@2026");
const QString kCode = QStringLiteral("246810");

// Builds a new payload per call, so the consent time is close to the moment of the request rather
// than shared by the whole run.
account::AgreementConsentPayload agreement() {
  return account::AgreementConsentPayload(QDateTime::currentDateTime(), QStringLiteral("desk-test"));
}

}  // namespace

class AccountDevServiceTest : public QObject {
  Q_OBJECT

 private:
  // Replaced by init and dropped by cleanup, so it is set while a test function runs. A client
  // built during a test depends on it still listening.
  std::unique_ptr<dev::DevService> m_service;
  // Qt Test runs the test functions on one object, so this scope lives across tests, unlike the
  // service above, and is handed to each client built here.
  net::RequestScope m_scope;

  // Without a token the client is signed out, which is what the login and code calls use. A new
  // client is returned per call, so one test can hold two accounts side by side, as
  // organizations() does with the manager and the newcomer.
  AccountApi client(std::optional<QString> token = std::nullopt) {
    return AccountApi(api::ApiService(std::move(token), api::ApiService::_normalizeBaseUrl()), m_scope);
  }

  // Signs a demo account in by password and gives its session token.
  QString signIn(const QString &phone) {
    // Uses the shared demo password for whatever phone is given. A refused login throws out of
    // awaitTask, whereas a reply without a usable token gives an empty string, which the caller
    // can check.
    const Json data = test::awaitTask(client().login(phone, kPassword, agreement()));
    const Json *token = json::find(data, "sessionToken");
    // The type is tested before the value is read, since reading a non-string as std::string would
    // throw instead of giving the empty result.
    if (token == nullptr || !token->is_string()) return {};
    return json::qstr(token->get<std::string>());
  }

 private Q_SLOTS:
  void init() {
    // A fresh service per test: joins and creations change its demo state.
    m_service = std::make_unique<dev::DevService>();
    // Routes go in before the service listens, so the first request already finds them.
    dev::registerAccountRoutes(*m_service);
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The origin can
    // therefore be read only after this call.
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
  }
  // The origin override stays behind and points at a service that is gone; the next init replaces
  // it before another client is built.
  void cleanup() { m_service.reset(); }

  void signInAnswers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("failure");  // empty: signed in

    QTest::newRow("password") << "password" << kManager << kPassword << "";
    // No code is requested first: the service takes this fixed code from the demo account straight
    // away.
    QTest::newRow("code") << "code" << kNewcomer << kCode << "";
    QTest::newRow("wrong password") << "password" << kManager << "demo@2026" << "手机号或密码错误";
    // An unknown phone gets the same message as a wrong password, so the reply does not tell
    // whether the number is registered.
    QTest::newRow("unknown phone") << "password" << "13800000009" << kPassword << "手机号或密码错误";
    QTest::newRow("wrong code") << "code" << kManager << "246811" << "验证码错误或已过期";
  }
  void signInAnswers() {
    QFETCH(QString, kind);
    QFETCH(QString, phone);
    QFETCH(QString, secret);
    QFETCH(QString, failure);

    // Both calls return the same task type, so one outcome serves either kind of sign-in and the
    // checks below need no further branching.
    const auto outcome = run(kind == u"code" ? client().loginWithCode(phone, secret, agreement())
                                             : client().login(phone, secret, agreement()));
    if (!failure.isEmpty()) {
      // The refusals share code 400 and differ by message. The return matters because the checks
      // after it read a value that a failure does not have.
      EXPECT_FAILURE(outcome, "ApiException", failure, 400);
      return;
    }
    EXPECT_VALUE(outcome);
    const Json &data = *outcome->value;
    QVERIFY(json::find(data, "sessionToken") != nullptr);
    const account::UserInfo user = account::UserInfo::fromJson(data["userInfo"]);
    QCOMPARE(user.phonenum(), phone);
    QVERIFY(user.userId() > 0);
    // A fresh sign-in starts in the personal workspace, even for the manager, who also belongs to
    // an organization.
    QVERIFY(user.identityContext().isPersonalWorkspace());
  }

  void codeRequest() {
    const Json data = test::awaitTask(client().sendVerificationCode(kNewcomer, agreement()));
    QCOMPARE(data["retryAfterSeconds"], Json(60));
    // Three digits fall short of the eleven the message asks for. The consent is left out here,
    // which the call allows, so the refusal rests on the number.
    EXPECT_FAILURE(run(client().sendVerificationCode(QStringLiteral("123"))), "ApiException", "请输入正确的11位手机号");
  }

  void userAndIdentityContexts() {
    const QString token = signIn(kManager);
    QVERIFY(!token.isEmpty());
    const AccountApi api = client(token);

    const account::UserInfo user = account::UserInfo::fromJson(test::awaitTask(api.getUserInfo())["userInfo"]);
    // Personal, the organization, its management identity (the account manages it), and the demo
    // grant's external authorization context.
    QCOMPARE(user.availableContexts().size(), 4);
    // The contexts are picked by position below, so this test also fixes their order, not just
    // their number.
    QVERIFY(user.availableContexts().at(3).isExternalAuthorization());
    const account::UserIdentityContext organization = user.availableContexts().at(1);
    QVERIFY(organization.isWorkContext());
    QVERIFY(organization.contextId().startsWith(QStringLiteral("org_member:")));
    const account::UserIdentityContext management = user.availableContexts().at(2);
    QVERIFY(management.isWorkContext());
    QCOMPARE(management.contextId(), QStringLiteral("enterprise_management:1001"));

    const Json contexts = test::awaitTask(api.getUserIdentityContexts());
    QCOMPARE(contexts["availableContexts"].size(), std::size_t(4));

    // The id is sent with a leading space and must still select the organization. The switch
    // changes state held by the service, so the later summary without an id depends on this call
    // having run first.
    const Json switched = test::awaitTask(api.switchIdentityContext(QStringLiteral(" ") + organization.contextId()));
    QCOMPARE(account::UserIdentityContext::fromJson(switched["identityContext"]).contextId(), organization.contextId());
    const account::UserPermissionSummary summary = account::UserPermissionSummary::fromJson(switched["permissionSummary"]);
    QVERIFY(summary.hasPermission(QStringLiteral("files.upload")));

    // The summary of the current context (now the organization) and of a named one.
    const Json current = test::awaitTask(api.getPermissionSummary());
    QCOMPARE(current["contextId"], json::str(organization.contextId()));
    // Naming a context reads its summary without switching to it: the organization is current at
    // this point, yet the personal summary comes back and grants no admin rights.
    const Json personal = test::awaitTask(api.getPermissionSummary(QStringLiteral("personal")));
    QVERIFY(!account::UserPermissionSummary::fromJson(personal["permissionSummary"]).isAdmin());

    const auto refused = run(api.switchIdentityContext(QStringLiteral("org_member:1")));
    // Checked before the next line, which dereferences the failure.
    EXPECT_FAILURE(refused, "ApiException");
    QCOMPARE(refused->failure->code, qint64(403));
  }

  void endedSessionIsExpired() {
    const QString token = signIn(kManager);
    const AccountApi api = client(token);
    // The client keeps its token after logging out, so the calls below show that the service
    // itself has ended the session, on the user route as well as on the organization route.
    test::awaitTask(api.logout());
    EXPECT_FAILURE(run(api.getUserInfo()), "AuthException");
    EXPECT_FAILURE(run(api.listOrganizationWorkspaces()), "AuthException");
  }

  void organizations() {
    const AccountApi manager = client(signIn(kManager));
    const account::OrganizationWorkspaceSnapshot snapshot = account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(manager.listOrganizationWorkspaces()), std::nullopt, nullptr);
    QCOMPARE(snapshot.workspaces().size(), 1);
    QVERIFY(!snapshot.current().has_value());  // the manager works in the personal space
    const account::OrganizationWorkspace demo = snapshot.workspaces().first();
    QCOMPARE(demo.memberRole(), account::OrganizationMemberRole::manager);

    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(
        test::awaitTask(manager.listOrganizationMembers(QStringLiteral(" ") + demo.id())));
    QCOMPARE(directory.members().size(), 4);
    // Compared as an optional, so a reply that leaves the permission out fails as well as one that
    // denies it.
    QCOMPARE(directory.canManageMembers(), std::optional<bool>(true));
    QVERIFY(directory.members().first().raw().value("isCreator", false));  // the creator comes first
    for (const account::OrganizationMember &member : directory.members()) {
      // A manager manages members, not the owner or the own row.
      QCOMPARE(member.canRemove(), member.role() == account::OrganizationMemberRole::member && !member.isCurrentUser());
    }

    const AccountApi newcomer = client(signIn(kNewcomer));
    QVERIFY(account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(newcomer.listOrganizationWorkspaces()), std::nullopt, nullptr).workspaces().isEmpty());
    EXPECT_FAILURE(run(newcomer.joinOrganizationWorkspace(QStringLiteral("NOPE"))), "ApiException", "邀请码无效或已过期");
    // The invite code is accepted with a space on either side, and the newcomer lands in the same
    // organization the manager sees, with the lowest of the roles seen in this test.
    const account::OrganizationWorkspaceMutation joined =
        account::OrganizationWorkspaceMutation::fromJson(test::awaitTask(newcomer.joinOrganizationWorkspace(QStringLiteral(" veltro2026 "))));
    QCOMPARE(joined.workspace().id(), demo.id());
    QCOMPARE(joined.workspace().memberRole(), account::OrganizationMemberRole::member);

    const account::OrganizationWorkspaceMutation created =
        account::OrganizationWorkspaceMutation::fromJson(test::awaitTask(newcomer.createOrganizationWorkspace(QStringLiteral(" 林晓工作室 "))));
    QCOMPARE(created.workspace().name(), QStringLiteral("林晓工作室"));
    QCOMPARE(created.workspace().memberRole(), account::OrganizationMemberRole::owner);
    // One organization joined plus one created makes two, where the same list was empty at the
    // start.
    QCOMPARE(account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(newcomer.listOrganizationWorkspaces()), std::nullopt, nullptr).workspaces().size(), 2);
    // The first creation sent this name with spaces around it. The plain name now collides,
    // because the name was stored trimmed.
    EXPECT_FAILURE(run(newcomer.createOrganizationWorkspace(QStringLiteral("林晓工作室"))), "ApiException",
                   "单位名称已存在");
  }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its meta-object code in the same unit.
VELTRO_TEST_MAIN(AccountDevServiceTest)
#include "account_dev_service_test.moc"
