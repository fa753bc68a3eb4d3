// The development service's account routes driven by the real client: the demo accounts sign in by
// password and by code, and their user information, identity contexts, permission summaries and
// organizations read into the account models.

#include "account_test_support.h"
#include "await_task.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "models/account/agreement_consent_payload.h"
#include "models/account/organization_workspace_snapshot.h"
#include "models/account/user_info.h"
#include "routes.h"
#include "services/api/api_service.h"
#include "services/account/organization_workspace_api.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using test::capture;
using test::Outcome;

namespace {

// Signs the demo accounts in against a development service started for each test and checks what
// the account models make of its answers. init starts the service and points the global API base
// at it, so a client has to be built after init to reach it. The session token from signIn goes
// into a second client, and the service keeps the session's current context and memberships
// between the calls of one test. Calls that are expected to fail run inside capture, which turns
// the exception into a type name, message and code to compare.
const QString kManager = QStringLiteral("13800000001");
const QString kNewcomer = QStringLiteral("13800000002");
const QString kPassword = QStringLiteral("Demo@2026");
const QString kCode = QStringLiteral("246810");

account::AgreementConsentPayload agreement() {
  return account::AgreementConsentPayload(QDateTime::currentDateTime(), QStringLiteral("desk-test"));
}

// Without a token the client can only sign in or ask for a code; the other calls need the token of
// an earlier signIn. The base address is worked out anew on each call, so it follows the override
// made in init.
api::ApiService client(std::optional<QString> token = std::nullopt) {
  return api::ApiService(std::move(token), api::ApiService::_normalizeBaseUrl());
}

}  // namespace

// Qt Test uses one object of this class for the whole run, so state that must not leak between
// tests is rebuilt in init.
class AccountDevServiceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<dev::DevService> m_service;

  // Signs a demo account in by password and gives its session token.
  QString signIn(const QString &phone) {
    // The temporary client lives until the end of this full expression, and awaitTask has finished
    // the login by then.
    const Json data = test::awaitTask(client().login(phone, kPassword, agreement()));
    const Json *token = json::find(data, "sessionToken");
    // An answer without a string token gives an empty result, because get<std::string>() would
    // throw on another JSON type.
    if (token == nullptr || !token->is_string()) return {};
    return json::qstr(token->get<std::string>());
  }

 private Q_SLOTS:
  void init() {
    // A fresh service per test: joins and creations change its demo state.
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    // This must follow listen, since the origin is known only once the service has its port. It is
    // repeated for each test because every new service may get another port.
    BuildConfig::overrideApiBase(m_service->origin() + QStringLiteral("/service_app_3/api"));
  }
  // Qt Test calls this after a failed test and between data rows too, so no row meets the sessions
  // of the one before.
  void cleanup() { m_service.reset(); }

  // The wrong password differs from the right one only in the case of its first letter, so the
  // comparison has to be exact. An unknown phone gets the same message as a wrong password and so
  // does not show which numbers have an account.
  void signInAnswers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("failure");  // empty: signed in

    QTest::newRow("password") << "password" << kManager << kPassword << "";
    QTest::newRow("code") << "code" << kNewcomer << kCode << "";
    QTest::newRow("wrong password") << "password" << kManager << "demo@2026" << "手机号或密码错误";
    QTest::newRow("unknown phone") << "password" << "13800000009" << kPassword << "手机号或密码错误";
    QTest::newRow("wrong code") << "code" << kManager << "246811" << "验证码错误或已过期";
  }
  void signInAnswers() {
    QFETCH(QString, kind);
    QFETCH(QString, phone);
    QFETCH(QString, secret);
    QFETCH(QString, failure);

    // Only the chosen branch is evaluated, so each row sends one sign-in request.
    const Outcome outcome = capture([&] {
      return test::awaitTask(kind == u"code" ? client().loginWithCode(phone, secret, agreement())
                                             : client().login(phone, secret, agreement()));
    });
    // A failed outcome has no data, so the row ends here before anything below dereferences it.
    if (!failure.isEmpty()) {
      QCOMPARE(outcome.type, QStringLiteral("ApiException"));
      QCOMPARE(outcome.message, failure);
      QCOMPARE(outcome.code, qint64(400));
      return;
    }
    QVERIFY2(outcome.type.isEmpty(), qPrintable(outcome.message));
    const Json &data = *outcome.data;
    QVERIFY(json::find(data, "sessionToken") != nullptr);
    const account::UserInfo user = account::UserInfo::fromJson(data["userInfo"]);
    QCOMPARE(user.phonenum(), phone);
    QVERIFY(user.userId() > 0);
    // Signing in starts in the personal space even for the manager, who also belongs to an
    // organization.
    QVERIFY(user.identityContext().isPersonalWorkspace());
  }

  // The second request has a three-digit number and no agreement, and the complaint is about the
  // number.
  void codeRequest() {
    const Json data = test::awaitTask(client().sendVerificationCode(kNewcomer, agreement()));
    QCOMPARE(data["retryAfterSeconds"], Json(60));
    const Outcome bad = capture([&] { return test::awaitTask(client().sendVerificationCode(QStringLiteral("123"))); });
    QCOMPARE(bad.message, QStringLiteral("请输入正确的11位手机号"));
  }

  // The steps build on each other: the switch changes the session's current context on the
  // service, and the summary asked for without a context afterwards depends on it.
  void userAndIdentityContexts() {
    const QString token = signIn(kManager);
    QVERIFY(!token.isEmpty());
    const api::ApiService api = client(token);

    const account::UserInfo user = account::UserInfo::fromJson(test::awaitTask(api.getUserInfo())["userInfo"]);
    QCOMPARE(user.availableContexts().size(), 2);
    // The size check above guards this index, as QList::at requires one that exists.
    const account::UserIdentityContext organization = user.availableContexts().at(1);
    QVERIFY(organization.isWorkContext());
    QVERIFY(organization.contextId().startsWith(QStringLiteral("org_member:")));

    const Json contexts = test::awaitTask(api.getUserIdentityContexts());
    QCOMPARE(contexts["availableContexts"].size(), std::size_t(2));

    // The leading blank must not break the lookup: the answer names the context by its plain id.
    const Json switched = test::awaitTask(api.switchIdentityContext(QStringLiteral(" ") + organization.contextId()));
    QCOMPARE(account::UserIdentityContext::fromJson(switched["identityContext"]).contextId(), organization.contextId());
    const account::UserPermissionSummary summary = account::UserPermissionSummary::fromJson(switched["permissionSummary"]);
    QVERIFY(summary.hasPermission(QStringLiteral("files.upload")));

    // The summary of the current context (now the organization) and of a named one.
    const Json current = test::awaitTask(api.getPermissionSummary());
    QCOMPARE(current["contextId"], json::str(organization.contextId()));
    const Json personal = test::awaitTask(api.getPermissionSummary(QStringLiteral("personal")));
    QVERIFY(!account::UserPermissionSummary::fromJson(personal["permissionSummary"]).isAdmin());

    // The manager has no context with this id. The refusal has to arrive as a plain ApiException
    // with 403, not as the AuthException that stands for an ended session.
    const Outcome refused = capture([&] { return test::awaitTask(api.switchIdentityContext(QStringLiteral("org_member:1"))); });
    QCOMPARE(refused.type, QStringLiteral("ApiException"));
    QCOMPARE(refused.code, qint64(403));
  }

  // The client still holds its token after logout, so the AuthException shows that the service has
  // dropped the session. Both API classes must report it by the same type.
  void endedSessionIsExpired() {
    const QString token = signIn(kManager);
    const api::ApiService api = client(token);
    test::awaitTask(api.logout());
    const Outcome outcome = capture([&] { return test::awaitTask(api.getUserInfo()); });
    QCOMPARE(outcome.type, QStringLiteral("AuthException"));
    const Outcome organizations = capture([&] { return test::awaitTask(account::OrganizationWorkspaceApi(api).list()); });
    QCOMPARE(organizations.type, QStringLiteral("AuthException"));
  }

  // Both accounts work on the same service here, and the order matters: the newcomer's list is
  // empty first, then holds two entries after one join and one creation.
  void organizations() {
    const account::OrganizationWorkspaceApi manager(client(signIn(kManager)));
    const account::OrganizationWorkspaceSnapshot snapshot = account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(manager.list()), std::nullopt, nullptr);
    QCOMPARE(snapshot.workspaces().size(), 1);
    QVERIFY(!snapshot.current().has_value());  // the manager works in the personal space
    const account::OrganizationWorkspace demo = snapshot.workspaces().first();
    QCOMPARE(demo.memberRole(), account::OrganizationMemberRole::manager);

    const account::OrganizationMemberDirectory directory = test::awaitTask(manager.listMembers(QStringLiteral(" ") + demo.id()));
    QCOMPARE(directory.members().size(), 3);
    QCOMPARE(directory.canManageMembers(), std::optional<bool>(true));
    QVERIFY(directory.members().first().raw().value("isCreator", false));  // the creator comes first
    for (const account::OrganizationMember &member : directory.members()) {
      // A manager manages members, not the owner or the own row.
      QCOMPARE(member.canRemove(), member.role() == account::OrganizationMemberRole::member && !member.isCurrentUser());
    }

    const account::OrganizationWorkspaceApi newcomer(client(signIn(kNewcomer)));
    QVERIFY(account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(newcomer.list()), std::nullopt, nullptr).workspaces().isEmpty());
    const Outcome badCode = capture([&] { return test::awaitTask(newcomer.join(QStringLiteral("NOPE"))); });
    QCOMPARE(badCode.message, QStringLiteral("邀请码无效或已过期"));
    // The blanks around the invitation code are ignored, and the id comparison below proves that
    // it leads to the manager's organization.
    const account::OrganizationWorkspaceMutation joined =
        account::OrganizationWorkspaceMutation::fromJson(test::awaitTask(newcomer.join(QStringLiteral(" veltro2026 "))));
    QCOMPARE(joined.workspace().id(), demo.id());
    QCOMPARE(joined.workspace().memberRole(), account::OrganizationMemberRole::member);

    const account::OrganizationWorkspaceMutation created =
        account::OrganizationWorkspaceMutation::fromJson(test::awaitTask(newcomer.create(QStringLiteral(" 林晓工作室 "))));
    QCOMPARE(created.workspace().name(), QStringLiteral("林晓工作室"));
    QCOMPARE(created.workspace().memberRole(), account::OrganizationMemberRole::owner);
    QCOMPARE(account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(newcomer.list()), std::nullopt, nullptr).workspaces().size(), 2);
    // The first creation had blanks around the name. This one has none and still collides, so
    // names are compared in their trimmed form.
    const Outcome duplicate = capture([&] { return test::awaitTask(newcomer.create(QStringLiteral("林晓工作室"))); });
    QCOMPARE(duplicate.message, QStringLiteral("单位名称已存在"));
  }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
VELTRO_TEST_MAIN(AccountDevServiceTest)
#include "account_dev_service_test.moc"
