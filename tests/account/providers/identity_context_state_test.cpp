// Identity contexts of the account state: the pending projection while a switch runs, the
// committed-switch reply, the fallback through the user endpoint, the restore rules after a failed
// switch, refreshes while a switch is pending, and what is stored at each step.

#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/store/preferences.h"
#include "account/providers/identity_payload_readers.h"
#include "api/api_exception.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

store::Preferences &prefs() { return store::Preferences::instance(); }

const QString kPhone = QStringLiteral("13800000001");
const QString kOrg = QStringLiteral("org_member:11");

Json orgContext() { return contextJson(kOrg, "u1", "甲公司"); }
Json allContexts() { return Json::array({contextJson("personal"), orgContext()}); }

}  // namespace

class IdentityContextStateTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;

  void signInPersonal() {
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(Json{
                                             {"sessionToken", "t1"},
                                             {"userInfo", userJson(kPhone, contextJson("personal"), allContexts())}}));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QVERIFY(h->auth->isIdentityContextReady());
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    signInPersonal();
  }
  void cleanup() { h.reset(); }

  void committedProjectionAppliesAtOnce() {
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(switchProjection(orgContext(), allContexts())));
    awaitTask(h->auth->identity().switchIdentityContext(kOrg));
    QCOMPARE(requestJson(h->svc.lastRequest()).value("contextId", ""), kOrg.toStdString());
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg));
    QVERIFY(h->auth->isIdentityContextReady());
    QVERIFY(!h->auth->identity().isRefreshingIdentityContext());
    QVERIFY(h->auth->permissionSummary());
    QCOMPARE(h->auth->permissionSummary()->permissionCodes(), QStringList{"org.read"});
    // The stored record follows the committed context.
    QVERIFY(prefs().text("user_info").contains(kOrg));
    QCOMPARE(h->stored().accounts.first().user.identityContext().contextId(), kOrg);
    QCOMPARE(h->svc.requestCount("GET", apiPath("get_user_info.php")), 0);
  }

  void pendingProjectionWhileTheSwitchRuns() {
    h->svc.on("POST", apiPath("switch_identity_context.php"),
              FakeReply::ok(switchProjection(orgContext(), allContexts())).withDelay(150ms));
    auto run = std::make_shared<TaskState<void>>();
    collectTask(h->auth->identity().switchIdentityContext(kOrg), run);
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg));
    QVERIFY(!h->auth->isIdentityContextReady());
    QVERIFY(h->auth->identity().isRefreshingIdentityContext());
    QVERIFY(!h->auth->permissionSummary());
    // A refresh that does not name the target is refused without a request.
    const int requests = h->svc.requests().size();
    QVERIFY(!awaitTask(h->auth->identity().refreshIdentityContexts()));
    QCOMPARE(h->svc.requests().size(), requests);
    QTRY_VERIFY(run->done);
    QVERIFY(!run->error);
    QVERIFY(h->auth->isIdentityContextReady());
  }

  void synthesizedPendingContexts_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("identityType");
    QTest::newRow("unlisted organization") << "org_member:99" << "organization";
    QTest::newRow("personal in capitals") << "PERSONAL" << "personal";
    QTest::newRow("external authorization") << "external_authorization:5" << "external_authorization";
  }
  void synthesizedPendingContexts() {
    QFETCH(QString, target);
    QFETCH(QString, identityType);
    // Leave the personal space first, so that a switch to it is a change.
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(switchProjection(orgContext(), allContexts())));
    awaitTask(h->auth->identity().switchIdentityContext(kOrg));
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::error(500, "x", 500).withDelay(100ms));
    auto run = std::make_shared<TaskState<void>>();
    collectTask(h->auth->identity().switchIdentityContext(target), run);
    const account::UserIdentityContext pending = h->auth->userInfo()->identityContext();
    QCOMPARE(pending.identityType(), identityType);
    QCOMPARE(pending.status(), QStringLiteral("active"));
    QCOMPARE(pending.contextId().toLower(), target.toLower());
    QTRY_VERIFY(run->done);
  }

  void replyWithoutProjectionFallsBackToTheUserEndpoint() {
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(Json{{"ok", true}}));
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, orgContext(), allContexts())));
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", orgContext()}, {"availableContexts", allContexts()}}));
    h->svc.on("GET", apiPath("permission_summary.php"),
              FakeReply::ok(Json{{"permissionSummary", {{"allowedActions", {"view"}}}}}));
    awaitTask(h->auth->identity().switchIdentityContext(kOrg));
    QCOMPARE(h->svc.requestCount("GET", apiPath("get_user_info.php")), 1);
    QCOMPARE(h->svc.requests("GET", apiPath("permission_summary.php")).first().queryValue("contextId"), kOrg);
    QVERIFY(h->auth->isIdentityContextReady());
    QCOMPARE(h->auth->permissionSummary()->allowedActions(), QStringList{"view"});
    QVERIFY(!h->auth->identity().identityContextError());
  }

  void inconsistentCommittedReplyKeepsThePendingTarget() {
    Json reply = switchProjection(orgContext(), Json::array({contextJson("personal")}));
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(reply));
    std::exception_ptr error;
    try {
      awaitTask(h->auth->identity().switchIdentityContext(kOrg));
    } catch (...) {
      error = std::current_exception();
    }
    QVERIFY(error);
    QCOMPARE(failureText(error), QStringLiteral("工作区切换结果与选择不一致，请重试"));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg));
    QVERIFY(!h->auth->isIdentityContextReady());
    QCOMPARE(h->auth->identity().identityContextError(), std::optional<QString>(QStringLiteral("工作区切换结果与选择不一致，请重试")));
    // The server committed: the pending target is what is stored.
    QVERIFY(prefs().text("user_info").contains(kOrg));
  }

  void notSwitchedReplyIsInvalid() {
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(Json{{"switched", false}}));
    QVERIFY_THROWS_EXCEPTION(api::ApiException, awaitTask(h->auth->identity().switchIdentityContext(kOrg)));
    QCOMPARE(h->auth->identity().identityContextError(), std::optional<QString>(QStringLiteral("工作区切换结果无效，请重试")));
  }

  void failureBeforeCommitRestoresThePreviousContext() {
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::error(403, "无权进入该单位", 403));
    std::exception_ptr error;
    try {
      awaitTask(h->auth->identity().switchIdentityContext(kOrg));
    } catch (...) {
      error = std::current_exception();
    }
    QCOMPARE(failureText(error), QStringLiteral("无权进入该单位"));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
    QVERIFY(h->auth->isIdentityContextReady());
    QVERIFY(!h->auth->identity().isRefreshingIdentityContext());
    QCOMPARE(h->auth->identity().identityContextError(), std::optional<QString>(QStringLiteral("无权进入该单位")));
  }

  void technicalSwitchFailureShowsTheFixedText() {
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::error(500, "stack trace: ...", 500));
    QVERIFY_THROWS_EXCEPTION(api::ApiException, awaitTask(h->auth->identity().switchIdentityContext(kOrg)));
    QCOMPARE(h->auth->identity().identityContextError(), std::optional<QString>(QStringLiteral("身份服务暂不可用，请稍后刷新")));
  }

  void switchArgumentsAreChecked() {
    QVERIFY_THROWS_EXCEPTION(api::ApiException, awaitTask(h->auth->identity().switchIdentityContext("   ")));
    awaitTask(h->auth->logout());
    QVERIFY_THROWS_EXCEPTION(api::AuthException, awaitTask(h->auth->identity().switchIdentityContext(kOrg)));
  }

  void secondSwitchSupersedesTheFirst() {
    const Json second = contextJson("org_member:12", "u2", "乙公司");
    const Json contexts = Json::array({contextJson("personal"), orgContext(), second});
    h->svc.on("POST", apiPath("switch_identity_context.php"), [=](const ServerRequest &request) {
      const bool first = requestJson(request).value("contextId", "") == kOrg.toStdString();
      return first ? FakeReply::ok(switchProjection(orgContext(), contexts)).withDelay(200ms)
                   : FakeReply::ok(switchProjection(second, contexts));
    });
    auto firstRun = std::make_shared<TaskState<void>>();
    collectTask(h->auth->identity().switchIdentityContext(kOrg), firstRun);
    awaitTask(h->auth->identity().switchIdentityContext("org_member:12"));
    QTRY_VERIFY(firstRun->done);
    QVERIFY(!firstRun->error);
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("org_member:12")));
    QVERIFY(h->auth->isIdentityContextReady());
    QCOMPARE(h->stored().accounts.first().user.identityContext().contextId(), QStringLiteral("org_member:12"));
  }

  void refreshAppliesTheListAndThePermissions() {
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", contextJson("personal")},
                                 {"availableContexts", {{"personal", contextJson("personal")}, {kOrg.toStdString(), orgContext()}}}}));
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"summary", {{"isAdmin", true}}}}));
    QVERIFY(awaitTask(h->auth->identity().refreshIdentityContexts()));
    QCOMPARE(h->auth->userInfo()->availableContexts().size(), 2);
    QVERIFY(h->auth->permissionSummary()->isAdmin());
    QVERIFY(!h->auth->identity().isRefreshingIdentityContext());
  }

  // A permission reply without a summary after the context changed gives the empty summary.
  void changedContextNeverKeepsTheOldPermissions() {
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"summary", {{"isAdmin", true}}}}));
    h->svc.on("GET", apiPath("user_identity_contexts.php"), FakeReply::ok(Json{{"availableContexts", allContexts()}}));
    QVERIFY(awaitTask(h->auth->identity().refreshIdentityContexts()));
    QVERIFY(h->auth->permissionSummary());
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", orgContext()}, {"availableContexts", allContexts()}}));
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"note", "none"}}));
    awaitTask(h->auth->identity().refreshIdentityContexts());
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg));
    QVERIFY(!h->auth->permissionSummary());
  }

  void refreshWithRejectedSessionExpires() {
    h->svc.on("GET", apiPath("user_identity_contexts.php"), FakeReply::error(401, "登录状态已失效", 401));
    QVERIFY(!awaitTask(h->auth->identity().refreshIdentityContexts()));
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
  }

  void refreshFailureSetsTheErrorText() {
    h->svc.on("GET", apiPath("user_identity_contexts.php"), FakeReply::error(400, "身份列表暂不可读", 400));
    QVERIFY(!awaitTask(h->auth->identity().refreshIdentityContexts()));
    QCOMPARE(h->auth->identity().identityContextError(), std::optional<QString>(QStringLiteral("身份列表暂不可读")));
    QVERIFY(!h->auth->identity().isRefreshingIdentityContext());
    QCOMPARE(h->auth->status(), account::AuthStatus::authenticated);
  }

  // The short-lived account objects write no preferences, also when identity payloads arrive.
  void payloadsOfANonPersistingObjectAreNotStored() {
    auto other = h->auth->createAdditionalAccountAuth();
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply("13900000002", "t2", contextJson("personal"))));
    awaitTask(other->login("13900000002", "pw", account::AgreementConsentPayload::current()));
    prefs().remove("user_info");
    h->svc.on("GET", apiPath("user_identity_contexts.php"), FakeReply::ok(Json{{"availableContexts", allContexts()}}));
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"summary", {{"isAdmin", true}}}}));
    QVERIFY(awaitTask(other->identity().refreshIdentityContexts()));
    QVERIFY(!prefs().contains("user_info"));
  }

  void contextListReaders_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("count");
    QTest::newRow("list") << QByteArray(R"({"contexts": [{"contextId": "personal"}, "工作台", null]})") << 2;
    QTest::newRow("map keyed by id")
        << QByteArray(R"({"identity_contexts": {"a": {"contextId": "personal"}, "b": {"contextId": "org_member:1"}}})")
        << 2;
    QTest::newRow("single context map") << QByteArray(R"({"availableContexts": {"contextId": "personal"}})") << 1;
    QTest::newRow("other value") << QByteArray(R"({"availableContexts": 5})") << 0;
  }
  void contextListReaders() {
    QFETCH(QByteArray, payload);
    QFETCH(int, count);
    const auto list = account::identity_payload::readIdentityContextList(json::parse(payload));
    QVERIFY(list);
    QCOMPARE(list->size(), count);
  }
};

VELTRO_TEST_MAIN(IdentityContextStateTest)
#include "identity_context_state_test.moc"
