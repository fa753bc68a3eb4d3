// The enterprise product gate against the fake configuration endpoint (readiness, set-up, refresh,
// switching the unit) and the enterprise home entry following the account state.

#include "account_screens_support.h"
#include "await_task.h"
#include "account/screens/connected_enterprise_home_screen.h"
#include "account/screens/enterprise_product_gate.h"
#include "account/screens/login_dialog.h"
#include "members/services/enterprise_workspace_setup_client.h"
#include "test_main.h"
#include "kit/app_style.h"

#include <QLabel>
#include <QPushButton>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

// One path serves both calls: GET reads readiness with the action in the query, POST sets the unit
// up with the action in the body. Replies and request counts are therefore kept apart by method.
const QString kConfigPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

// Wraps the rows in the success envelope, {"success":true,"data":{"units":[...]}}. The rows go in
// unchanged, so an empty array stands for an account without units.
ServerReply readiness(const Json &units) {
  return FakeReply::json(200, Json{{"success", true}, {"data", {{"units", units}}}});
}

// Writes both flags as JSON booleans in every row. Cases that need a missing key or a flag of the
// wrong type use raw JSON text instead, as in readinessDecides_data().
Json unit(const Json &unitId, const char *kind, bool enabled, bool canInitialize = false) {
  return Json{{"unitId", unitId}, {"kind", kind}, {"enterpriseEnabled", enabled}, {"canInitializeEnterprise", canInitialize}};
}

}  // namespace

class AccountEnterpriseTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  // Counts runs of the gate's switch action. The same test object serves all the tests, so init()
  // sets it back to zero.
  int switchUnit = 0;

  // Builds a gate for token "tok" and unit "12" around a plain label that takes the place of the
  // home. The gate starts reading readiness as soon as it is placed, so the reply must be
  // registered before this call.
  account::EnterpriseProductGate *placeGate(QWidget **childOut = nullptr, const QString &unitId = QStringLiteral("12")) {
    auto *child = new QLabel(QStringLiteral("企业首页"));
    child->setObjectName(QStringLiteral("enterprise-home"));
    auto *gate = new account::EnterpriseProductGate(*ctx, QStringLiteral("tok"), unitId, QStringLiteral("甲公司"), child,
                                           [this] { ++switchUnit; }, host.get());
    gate->resize(host->size());
    gate->show();
    if (childOut) *childOut = child;
    return gate;
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    kit::setAnimationsEnabled(false);
    ctx = makeContext(*h);
    host = makeHost();
    switchUnit = 0;
  }
  // The host goes first because it owns the gates, and those were built on *ctx. The context then
  // goes before the harness it was made from.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
  }

  // Rows hold raw JSON so that true, "true" and 1 stay different and keys can be left out. The
  // other columns are the expected result: whether the home shows, the message otherwise, and
  // whether set-up is offered.
  void readinessDecides_data() {
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<bool>("home");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("settable");
    QTest::newRow("enabled") << QByteArray(R"([{"unitId":"12","kind":"enterprise","enterpriseEnabled":true}])") << true
                             << QString() << false;
    // The gate holds its unit as the text "12" while this row has the number 12; the two must
    // still match.
    QTest::newRow("numeric id matches") << QByteArray(R"([{"unitId":12,"kind":"enterprise","enterpriseEnabled":true}])")
                                        << true << QString() << false;
    // The gate is for unit 12 and only 13 is listed. Another enabled unit must not open it.
    QTest::newRow("no row, others enabled")
        << QByteArray(R"([{"unitId":"13","kind":"enterprise","enterpriseEnabled":true}])") << false
        << QStringLiteral("请选择可使用的企业单位") << false;
    // Unit 12 appears twice, first enabled and then disabled. The second row wins, so the home
    // stays closed; taking the first match would open it.
    QTest::newRow("later row decides")
        << QByteArray(R"([{"unitId":"12","kind":"enterprise","enterpriseEnabled":true},{"unitId":"12","kind":"enterprise","enterpriseEnabled":false}])")
        << false << QStringLiteral("企业服务暂不可用，请联系管理员") << false;
    QTest::newRow("settable")
        << QByteArray(R"([{"unitId":"12","kind":"unclassified","enterpriseEnabled":false,"canInitializeEnterprise":true}])")
        << false << QStringLiteral("将现有单位用于企业日常环保管理") << true;
    // canInitializeEnterprise is left out here, and a missing flag counts as not allowed.
    QTest::newRow("unclassified, not allowed")
        << QByteArray(R"([{"unitId":"12","kind":"unclassified","enterpriseEnabled":false}])") << false
        << QStringLiteral("请由单位负责人开通企业工作台") << false;
    QTest::newRow("other kind") << QByteArray(R"([{"unitId":"12","kind":"government","enterpriseEnabled":false}])")
                                << false << QStringLiteral("该单位不使用企业版，请选择企业单位") << false;
    // Only a JSON true opens the unit or offers its set-up.
    QTest::newRow("enabled as text")
        << QByteArray(R"([{"unitId":"12","kind":"enterprise","enterpriseEnabled":"true"}])") << false
        << QStringLiteral("企业服务暂不可用，请联系管理员") << false;
    QTest::newRow("enabled as number")
        << QByteArray(R"([{"unitId":"12","kind":"enterprise","enterpriseEnabled":1}])") << false
        << QStringLiteral("企业服务暂不可用，请联系管理员") << false;
    QTest::newRow("set-up allowed as text")
        << QByteArray(R"([{"unitId":"12","kind":"unclassified","enterpriseEnabled":false,"canInitializeEnterprise":"yes"}])")
        << false << QStringLiteral("请由单位负责人开通企业工作台") << false;
  }
  void readinessDecides() {
    QFETCH(QByteArray, units);
    QFETCH(bool, home);
    QFETCH(QString, message);
    QFETCH(bool, settable);
    h->svc.on("GET", kConfigPath, readiness(json::parse(units)));
    QWidget *child = nullptr;
    account::EnterpriseProductGate *gate = placeGate(&child);
    // Checked before the reply can be waited for: the gate must start out loading and not show the
    // home or a message too early.
    QVERIFY(gate->isLoading());
    QVERIFY(findOpen<QWidget>(gate, "enterprise-gate-loading"));
    QTRY_VERIFY(!gate->isLoading());
    QCOMPARE(gate->showsChild(), home);
    QCOMPARE(gate->messageText(), message);
    if (!home) {
      // The rows carry no name, so the one shown beside the message is the name the gate was
      // constructed with.
      QCOMPARE(labelText(gate, "enterprise-gate-unit-name"), QStringLiteral("甲公司"));
      // Set-up and refresh exclude each other: a unit that can be set up gets the initialize
      // button and a note, any other closed unit gets the refresh button and no note.
      QCOMPARE(findOpen<QPushButton>(gate, "enterprise-gate-initialize") != nullptr, settable);
      QCOMPARE(findOpen<QPushButton>(gate, "enterprise-gate-refresh") != nullptr, !settable);
      QCOMPARE(labelText(gate, "enterprise-gate-note").isEmpty(), !settable);
    }
    const auto request = h->svc.lastRequest();
    QCOMPARE(request.queryValue("action"), QStringLiteral("workspace_readiness"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    // Readiness is asked with the token alone. The request must not be tied to an identity
    // context.
    QVERIFY(!request.hasHeader("x-veltro-identity-context"));
  }

  void failedReadinessAndRefresh() {
    h->svc.on("GET", kConfigPath, FakeReply::json(500, Json{{"success", false}, {"error", "x"}}));
    account::EnterpriseProductGate *gate = placeGate();
    QTRY_COMPARE(gate->messageText(), QStringLiteral("单位信息暂时无法加载"));
    // Replaces the failing reply before the refresh is clicked, so the second reading succeeds.
    h->svc.on("GET", kConfigPath, readiness(Json::array({unit("12", "enterprise", true)})));
    QVERIFY(click(gate, "enterprise-gate-refresh"));
    QVERIFY(gate->isLoading());
    QTRY_VERIFY(gate->showsChild());
    // One request for the first reading and one for the refresh: the failed reading is not
    // repeated by itself.
    QCOMPARE(h->svc.requestCount("GET", kConfigPath), 2);
  }

  void enabledRowWithAFailedRefreshShowsTheFailure() {
    h->svc.onSequence("GET", kConfigPath,
                      {readiness(Json::array({unit("12", "unclassified", false)})),
                       FakeReply::json(503, Json{{"success", false}})});
    account::EnterpriseProductGate *gate = placeGate();
    QTRY_COMPARE(gate->messageText(), QStringLiteral("请由单位负责人开通企业工作台"));
    QVERIFY(click(gate, "enterprise-gate-refresh"));
    // The first reading succeeded, yet its message is not kept once the refresh fails with 503.
    // The gate reports the failure and stays closed.
    QTRY_COMPARE(gate->messageText(), QStringLiteral("单位信息暂时无法加载"));
    QVERIFY(!gate->showsChild());
  }

  void settingUpOpensTheHome() {
    // The two readings are answered in order: the first offers the set-up, the second, made after
    // the POST, reports the unit as enabled.
    h->svc.onSequence("GET", kConfigPath,
                      {readiness(Json::array({unit("12", "unclassified", false, true)})),
                       readiness(Json::array({unit("12", "enterprise", true)}))});
    h->svc.on("POST", kConfigPath,
              FakeReply::json(200, Json{{"success", true}, {"data", {{"unitId", "12"}}}}).withDelay(100ms));
    QWidget *child = nullptr;
    account::EnterpriseProductGate *gate = placeGate(&child);
    QTRY_VERIFY(findOpen<QPushButton>(gate, "enterprise-gate-initialize"));
    QVERIFY(click(gate, "enterprise-gate-initialize"));
    QVERIFY(gate->isInitializing());
    auto *button = findOpen<QPushButton>(gate, "enterprise-gate-initialize");
    QCOMPARE(button->text(), QStringLiteral("正在开通…"));
    QVERIFY(!button->isEnabled());
    // Switching is blocked as well, so the user cannot leave the unit while its set-up is under
    // way.
    QVERIFY(!findOpen<QPushButton>(gate, "enterprise-gate-switch-unit")->isEnabled());
    QTRY_VERIFY(gate->showsChild());
    const Json body = requestJson(h->svc.requests("POST", kConfigPath).first());
    // The whole body is compared, so an extra or missing field fails too. The outer parentheses
    // are needed because the preprocessor would otherwise split the braces at their commas into
    // further macro arguments.
    QCOMPARE(body, (Json{{"unitId", "12"}, {"confirmedEnterprise", true}, {"action", "initialize_enterprise_workspace"}}));
  }

  // Three ways to fail: a refusal whose own error text is shown as it came, a 200 reply that is
  // not JSON, and a 200 reply that is valid JSON but an array where an object is expected. The
  // last two have different messages.
  void failedSetUp_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("service refusal") << 403 << QByteArray(R"({"success":false,"error":"请由单位负责人开通企业工作台"})")
                                     << QStringLiteral("请由单位负责人开通企业工作台");
    QTest::newRow("unreadable reply") << 200 << QByteArray("<html>")
                                      << QStringLiteral("服务返回内容不可用，请保留修改后重试");
    QTest::newRow("reply of another kind") << 200 << QByteArray("[1]") << QStringLiteral("暂时无法开通，请重试");
  }
  void failedSetUp() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    h->svc.on("GET", kConfigPath, readiness(Json::array({unit("12", "unclassified", false, true)})));
    h->svc.on("POST", kConfigPath, FakeReply::bytes(status, body, "application/json"));
    account::EnterpriseProductGate *gate = placeGate();
    QTRY_VERIFY(findOpen<QPushButton>(gate, "enterprise-gate-initialize"));
    QVERIFY(click(gate, "enterprise-gate-initialize"));
    QTRY_VERIFY(!gate->isInitializing());
    QCOMPARE(labelText(gate, "enterprise-gate-error"), error);
    // The error is added to the set-up message and does not replace it, and the button is enabled
    // again so that the user can retry.
    QCOMPARE(gate->messageText(), QStringLiteral("将现有单位用于企业日常环保管理"));
    QVERIFY(findOpen<QPushButton>(gate, "enterprise-gate-initialize")->isEnabled());
    // A failed set-up does not read readiness again; the one GET is from placing the gate.
    QCOMPARE(h->svc.requestCount("GET", kConfigPath), 1);
  }

  // The POST succeeds, but the reading after it still says unclassified and now not allowed. That
  // reading decides, so the gate stays closed, and it sets no error because no call failed.
  void setUpStillNotEnabledStaysOnTheMessage() {
    h->svc.onSequence("GET", kConfigPath,
                      {readiness(Json::array({unit("12", "unclassified", false, true)})),
                       readiness(Json::array({unit("12", "unclassified", false, false)}))});
    h->svc.on("POST", kConfigPath, FakeReply::json(200, Json{{"success", true}}));
    account::EnterpriseProductGate *gate = placeGate();
    QTRY_VERIFY(findOpen<QPushButton>(gate, "enterprise-gate-initialize"));
    QVERIFY(click(gate, "enterprise-gate-initialize"));
    QTRY_COMPARE(gate->messageText(), QStringLiteral("请由单位负责人开通企业工作台"));
    QVERIFY(!gate->showsChild());
    QVERIFY(!gate->errorText());
  }

  void switchUnitRunsTheAction() {
    h->svc.on("GET", kConfigPath, readiness(Json::array()));
    account::EnterpriseProductGate *gate = placeGate();
    QVERIFY(click(gate, "enterprise-gate-switch-unit"));
    // Compared without waiting, so the action has to run within the click itself.
    QCOMPARE(switchUnit, 1);
    // The key joins token and unit with a colon, so a change of either gives a different key.
    QCOMPARE(account::EnterpriseProductGate::keyFor("tok", "12"), QStringLiteral("tok:12"));
  }

  // The gate reads readiness through the set-up the context makes for its token (the members
  // area's client in the application), made once and only when first needed.
  void theGateUsesTheSetUpOfTheContext() {
    // Shared between the test and the factory stored in the context, so the recorded tokens can be
    // read after the dependencies have been moved away.
    auto tokens = std::make_shared<QStringList>();
    AppContext::Dependencies dependencies;
    dependencies.enterpriseSetup = [tokens](const QString &token) {
      *tokens << token;
      // Records the token and then hands over to the real factory, so the requests still reach the
      // fake endpoint and can be counted.
      return members::EnterpriseWorkspaceSetupClient::factory()(token);
    };
    // The host from init() is dropped before the context is replaced, because assigning ctx
    // destroys the old one. A new host is then made for the new context.
    host.reset();
    ctx = makeContext(*h, std::move(dependencies));
    host = makeHost();
    h->svc.on("GET", kConfigPath, readiness(Json::array({unit("12", "unclassified", false)})));
    account::EnterpriseProductGate *gate = placeGate();
    QTRY_COMPARE(gate->messageText(), QStringLiteral("请由单位负责人开通企业工作台"));
    QVERIFY(click(gate, "enterprise-gate-refresh"));
    QTRY_COMPARE(h->svc.requestCount("GET", kConfigPath), 2);
    // Two readings but a single recorded token: the refresh reused the set-up made for the first
    // reading.
    QCOMPARE(*tokens, QStringList{QStringLiteral("tok")});
  }

  void removedGateAbortsItsRequest() {
    h->svc.on("GET", kConfigPath, FakeReply::never());
    account::EnterpriseProductGate *gate = placeGate();
    // The request must have arrived before the gate is deleted, or there would be no call under
    // way to abort.
    QVERIFY(h->svc.waitForRequests(1));
    delete gate;
    settle();  // the aborted call resumes and finds the gate gone
  }

  // ---- the enterprise home entry

  void homeFollowsTheAccountState() {
    // Lives on the stack although it has a parent: it is destroyed at the end of the test, before
    // cleanup() resets the host, and removes itself from the host's children.
    account::ConnectedEnterpriseHomeScreen home(*ctx, host.get());
    home.resize(host->size());
    home.show();
    QCOMPARE(home.currentPage()->objectName(), QStringLiteral("enterprise-home-signed-out"));

    const QString org = QStringLiteral("org_member:11");
    const Json orgContext = contextJson(org, "u1", "甲公司");
    // The account signs in under its personal context with the organization merely available, so
    // the home asks for a choice instead of opening a workspace.
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t1"},
                                 {"userInfo", userJson("13800000001", contextJson("personal"),
                                                       Json::array({contextJson("personal"), orgContext}))}}));
    awaitTask(h->auth->login("13800000001", "pw", account::AgreementConsentPayload::current()));
    QCOMPARE(home.currentPage()->objectName(), QStringLiteral("enterprise-home-choose"));

    // Both replies are registered before the load, because the load alone brings up the workspace
    // here: the test never picks the organization itself.
    h->svc.on("POST", apiPath("switch_identity_context.php"),
              FakeReply::ok(switchProjection(orgContext, Json::array({contextJson("personal"), orgContext}))));
    h->svc.on("GET", apiPath("organization_workspace.php"),
              organizationOk(Json{{"organizations", Json::array({organizationJson("u1", org, "甲公司")})}}));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QTRY_VERIFY(home.workspace());
    QCOMPARE(home.currentPage(), home.workspace());
    // The key is made of the session token "t1", the context id "org_member:11" and "u1", the id
    // given to both the context and the organization.
    QCOMPARE(home.workspace()->key(), QStringLiteral("t1:org_member:11:u1"));
    QCOMPARE(home.workspace()->workspaceName(), QStringLiteral("甲公司"));
  }

  void signedOutHomeOpensTheSignIn() {
    // Lets the automatic sign-in finish first, so the home is built on a settled signed-out state.
    awaitTask(h->auth->tryAutoLogin());
    account::ConnectedEnterpriseHomeScreen home(*ctx, host.get());
    home.resize(host->size());
    home.show();
    QVERIFY(click(&home, "enterprise-home-login"));
    // The dialog is looked for under the host and not under the home whose button opened it.
    QTRY_VERIFY(findOpen<account::LoginDialog>(host.get()));
  }
};

VELTRO_TEST_MAIN(AccountEnterpriseTest)
#include "account_enterprise_test.moc"
