// The sign-in, user and identity endpoints, driven through the fake service: the exact requests
// (address, method, headers, body keys in order) and the translation of every failure.

#include "await_task.h"
#include "endpoint_test.h"
#include "account/models/agreement_consent_payload.h"
#include "account/services/account_api.h"
#include "test_main.h"

#include <QLoggingCategory>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;
using test::apiPath;
using test::deadOrigin;
using test::keysOf;
using test::run;

namespace {

// The order counts: the tests compare it with the key order of the sent body. The request tables
// append these twelve keys to the keys of each call.
const QStringList kAgreementKeys = {
    "agreementAccepted",       "agreementPayloadSchemaVersion", "agreementSnapshotId", "agreementSnapshotHash",
    "privacyAgreementVersion", "dataAgreementVersion",          "agreementAcceptedAt", "agreementPlatform",
    "agreementDeviceId",       "agreementContentHash",          "agreementDocuments",  "agreement"};

// Time and device are constants, so two calls give equal payloads, and the body can be checked
// against literals such as "2026-04-25T09:30:05.120".
account::AgreementConsentPayload fixedAgreement() {
  return account::AgreementConsentPayload(QDateTime(QDate(2026, 4, 25), QTime(9, 30, 5, 120)), QStringLiteral("desk-test"));
}

// The recovery, which has no result, as a call that gives null.
QCoro::Task<Json> recover(AccountApi api) {
  // The api parameter is a copy held in the coroutine frame, so it stays valid while this call is
  // suspended.
  co_await api.findAccountAndUpdate(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"));
  co_return Json();
}

}  // namespace

// Qt Test runs init before and cleanup after each test function, and again for each data row, so
// the replies and recorded requests of one row do not reach the next. A test registers its replies
// first, then makes the call through client(), then reads what the service recorded.
class AccountApiTest : public QObject, public test::EndpointTest<AccountApi> {
  Q_OBJECT

 private:
  void serve(const QByteArray &method, const char *file, const server::ServerReply &reply) {
    service().on(method, apiPath(file), reply);
  }

  // The headers of every account request: the client's, and never an identity context.
  static void verifyAccountHeaders(const server::ServerRequest &request) {
    verifyClientHeaders(request);
    verifyIdentityContext(request, std::nullopt);
  }

 private Q_SLOTS:
  // When a QVERIFY fails in init, Qt Test skips the test function, so no test runs without its
  // service.
  void init() { QVERIFY(startService()); }
  void cleanup() { stopService(); }

  void signInRequests_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("bodyKeys");
    // The expected keys are the call's own followed by the agreement's: 2 + 12 = 14 for both
    // sign-ins, 13 for a code request with agreement and 1 for a code request alone.
    QTest::newRow("password") << "password" << apiPath("login.php") << (QStringList{"phonenum", "password"} + kAgreementKeys);
    QTest::newRow("code") << "code" << apiPath("login_with_code.php") << (QStringList{"phonenum", "code"} + kAgreementKeys);
    QTest::newRow("code request with agreement")
        << "send with agreement" << apiPath("send_verification_code.php") << (QStringList{"phonenum"} + kAgreementKeys);
    QTest::newRow("code request alone") << "send" << apiPath("send_verification_code.php") << QStringList{"phonenum"};
  }
  void signInRequests() {
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QStringList, bodyKeys);
    // One reply serves the four kinds; it is registered on the row's path, so a call to another
    // address would not get it.
    service().on("POST", path, FakeReply::ok(Json{{"sessionToken", "s-1"}, {"userInfo", {{"phonenum", "13800000001"}}}}));

    // A client that holds a token still sends none on these calls.
    const AccountApi api = client(QStringLiteral("stale-token"));
    const QString phone = QStringLiteral("13800000001");
    // The lambda has no co_await or co_return, so it is a plain function that picks the overload
    // for the row and hands on its task. The last return covers the kind "send".
    const Json data = test::awaitTask([&]() -> QCoro::Task<Json> {
      if (kind == u"password") return api.login(phone, QStringLiteral(" pass word "), fixedAgreement());
      if (kind == u"code") return api.loginWithCode(phone, QStringLiteral("246810"), fixedAgreement());
      if (kind == u"send with agreement") return api.sendVerificationCode(phone, fixedAgreement());
      return api.sendVerificationCode(phone);
    }());
    QCOMPARE(data["sessionToken"], Json("s-1"));

    // The count is checked first because lastRequest alone would hide an extra or repeated
    // request.
    QCOMPARE(service().requests().size(), 1);
    const server::ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, path);
    QVERIFY(request.query.isEmpty());
    QVERIFY(!request.hasHeader("authorization"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    verifyAccountHeaders(request);

    const Json body = test::requestJson(request);
    // This compares the whole list in order, so a missing, added or moved key fails the row.
    QCOMPARE(keysOf(body), bodyKeys);
    QCOMPARE(body["phonenum"], Json("13800000001"));
    if (kind == u"password") QCOMPARE(body["password"], Json(" pass word "));  // sent as given
    if (kind == u"code") QCOMPARE(body["code"], Json("246810"));
    // The size tells whether an agreement was sent: 14 and 13 keys enter the block, the single key
    // of the plain code request does not.
    if (bodyKeys.size() > 2) {
      // This is a second payload built from the same constants. Comparing with it requires that
      // the hash and the JSON depend on the inputs alone and not on the moment of the call.
      const account::AgreementConsentPayload agreement = fixedAgreement();
      QCOMPARE(body["agreementAccepted"], Json(true));
      QCOMPARE(body["agreementPayloadSchemaVersion"], Json(1));
      QCOMPARE(body["agreementSnapshotId"], Json("app-agreements-2026-04-25"));
      QCOMPARE(body["agreementSnapshotHash"], json::str(agreement.snapshotHash()));
      QCOMPARE(body["agreementAcceptedAt"], Json("2026-04-25T09:30:05.120"));
      QCOMPARE(body["agreementPlatform"], Json("windows"));
      QCOMPARE(body["agreementDeviceId"], Json("desk-test"));
      // The same hash is expected under two keys, agreementSnapshotHash above and
      // agreementContentHash here.
      QCOMPARE(body["agreementContentHash"], json::str(agreement.snapshotHash()));
      QCOMPARE(keysOf(body["agreementDocuments"][0]),
               (QStringList{"type", "title", "version", "route", "contentHash"}));
      // The agreement travels twice: its fields lie flat beside the phone number, and the complete
      // object is nested under "agreement".
      QCOMPARE(body["agreement"], agreement.toJson());
    }
  }

  void recoveryRequest() {
    serve("POST", "find_account_update.php", FakeReply::ok(Json::object()));
    // The blanks around the code and the Chinese characters in the password are deliberate input:
    // the body must carry both unchanged, whereas the identity switch trims its argument.
    test::awaitTask(client().findAccountAndUpdate(QStringLiteral(" AUTH-1 "), QStringLiteral("13900000000"),
                                                  QStringLiteral("123456"), QStringLiteral("新密码1")));
    const server::ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, apiPath("find_account_update.php"));
    QVERIFY(!request.hasHeader("authorization"));
    verifyAccountHeaders(request);
    const Json body = test::requestJson(request);
    QCOMPARE(keysOf(body), (QStringList{"authorizationCode", "newPhone", "code", "newPassword"}));
    QCOMPARE(body["authorizationCode"], Json(" AUTH-1 "));
    QCOMPARE(body["newPassword"], Json("新密码1"));

    // The recovery has no result, but a refusal of the service still reaches the caller.
    serve("POST", "find_account_update.php", FakeReply::error(200, QStringLiteral("授权码无效"), 4003));
    EXPECT_FAILURE(run(client().findAccountAndUpdate(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"),
                                                     QStringLiteral("w"))),
                   "ApiException", "授权码无效", 4003);
  }

  void bearerRequests_data() {
    // A row writes its call as a name, optionally followed by a colon and the argument, as in
    // "switch: org_member:12 ". Blanks after the colon belong to the argument.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");      // decoded "contextId" query value, "-" for no query
    QTest::addColumn<QByteArray>("body");    // compact JSON body, empty for none
    QTest::newRow("user info") << "userInfo" << QByteArray("GET") << apiPath("get_user_info.php") << "-" << QByteArray();
    QTest::newRow("identity contexts") << "contexts" << QByteArray("GET") << apiPath("user_identity_contexts.php")
                                       << "-" << QByteArray();
    QTest::newRow("switch with blanks") << "switch: org_member:12 " << QByteArray("POST")
                                        << apiPath("switch_identity_context.php") << "-"
                                        << QByteArray(R"({"contextId":"org_member:12"})");
    // The colon with nothing after it gives an empty argument, which must turn into "personal" and
    // not be sent as an empty string.
    QTest::newRow("switch to empty is personal") << "switch:" << QByteArray("POST")
                                                 << apiPath("switch_identity_context.php") << "-"
                                                 << QByteArray(R"({"contextId":"personal"})");
    QTest::newRow("switch to blank is personal") << "switch:   " << QByteArray("POST")
                                                 << apiPath("switch_identity_context.php") << "-"
                                                 << QByteArray(R"({"contextId":"personal"})");
    QTest::newRow("summary without context") << "summary" << QByteArray("GET") << apiPath("permission_summary.php")
                                             << "-" << QByteArray();
    // For the summary a blank context means no parameter, unlike the switch, where it becomes
    // "personal".
    QTest::newRow("summary with blank context") << "summary:  " << QByteArray("GET")
                                                << apiPath("permission_summary.php") << "-" << QByteArray();
    // A plus sign left bare in a query may be read as a blank, so this row requires it to come
    // back as a plus.
    QTest::newRow("summary with context") << "summary: org_member:3+a " << QByteArray("GET")
                                          << apiPath("permission_summary.php") << "org_member:3+a" << QByteArray();
    // The "%2F" here is literal text. Its percent sign must itself be encoded, or the server would
    // decode it to a slash; a bare "&" would end the value after "b".
    QTest::newRow("summary with reserved characters")
        << "summary: org_member:4%2F b&c=个 " << QByteArray("GET") << apiPath("permission_summary.php")
        << "org_member:4%2F b&c=个" << QByteArray();
  }
  void bearerRequests() {
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    service().on(method, path, FakeReply::ok(Json{{"ok", true}}));

    const AccountApi api = client();
    // Field 1 onwards is everything after the first colon, later colons included: "switch:
    // org_member:12 " gives " org_member:12 ". A call without a colon gives an empty string.
    const QString argument = call.section(u':', 1);
    const Json data = test::awaitTask([&]() -> QCoro::Task<Json> {
      if (call == u"userInfo") return api.getUserInfo();
      if (call == u"contexts") return api.getUserIdentityContexts();
      // The switch rows carry their argument in the name, so the prefix is compared. The exact
      // match on "summary" below must come before the last return, which takes the rows with a
      // context argument.
      if (call.startsWith(u"switch")) return api.switchIdentityContext(argument);
      if (call == u"summary") return api.getPermissionSummary();
      return api.getPermissionSummary(argument);
    }());
    QCOMPARE(data, (Json{{"ok", true}}));

    const server::ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    verifyAccountHeaders(request);
    // The marker "-" demands that the whole query string is empty, so a parameter sent with an
    // empty value fails too. Other rows compare the decoded value.
    if (query == u"-") {
      QVERIFY2(request.query.isEmpty(), request.query.constData());
    } else {
      QCOMPARE(request.queryValue(QStringLiteral("contextId")), query);
    }
    // The raw bytes are compared, so spacing counts, and the GET rows must send no body.
    QCOMPARE(request.body, body);
  }

  // Each answer has the status "ok" but a "data" that is missing or not an object. Such an answer
  // must fail as a type error and not pass on as a result.
  void objectDataRequired_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("sign-in with a list") << "login" << QByteArray(R"({"status":"ok","data":[]})");
    QTest::newRow("sign-in without data") << "login" << QByteArray(R"({"status":"ok"})");
    QTest::newRow("code request with text") << "send" << QByteArray(R"({"status":"ok","data":"sent"})");
    QTest::newRow("user info with a list") << "userInfo" << QByteArray(R"({"status":"ok","data":[{"a":1}]})");
    QTest::newRow("summary with a number") << "summary" << QByteArray(R"({"status":"ok","data":3})");
  }
  void objectDataRequired() {
    QFETCH(QString, call);
    QFETCH(QByteArray, answer);
    // The reply is given for whatever path is asked, so the rows need not name their endpoint. The
    // lambda keeps its own copy of the answer.
    service().onAnyOther([answer](const server::ServerRequest &) {
      return FakeReply::bytes(200, answer, "application/json");
    });
    const AccountApi api = client();
    EXPECT_FAILURE(run([&]() -> QCoro::Task<Json> {
                     if (call == u"login") return api.login(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement());
                     if (call == u"send") return api.sendVerificationCode(QStringLiteral("1"));
                     if (call == u"userInfo") return api.getUserInfo();
                     return api.getPermissionSummary();
                   }()),
                   "ApiTypeError");
  }

  void envelopeFailuresPassThrough() {
    // The status 401 has to decide before the body is parsed. Otherwise this HTML would give the
    // parsing message expected from the last case below.
    serve("POST", "login.php", FakeReply::bytes(401, "<html>expired</html>", "text/html"));
    EXPECT_FAILURE(run(client().login(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement())), "AuthException",
                   "登录状态已失效 (401)");

    serve("POST", "login_with_code.php", FakeReply::error(200, QStringLiteral("验证码错误"), 4001));
    EXPECT_FAILURE(run(client().loginWithCode(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement())),
                   "ApiException", "验证码错误", 4001);

    // The same kind of HTML with status 200 is no sign-in failure, so it is reported as unreadable
    // content. This reply replaces the 401 set above.
    serve("POST", "login.php", FakeReply::text(200, "<html>gateway</html>", "text/html"));
    EXPECT_FAILURE(run(client().login(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement())), "ApiException",
                   "服务器返回内容解析失败");
  }

  // Which text each endpoint gives when the service cannot be reached.
  void unreachable_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    // Calls made while signing in or recovering an account share the first text; those made for a
    // signed-in user share the second.
    const QString signIn = QStringLiteral("服务器似乎无法连接，请检查网络");
    const QString network = QStringLiteral("网络连接失败");
    QTest::newRow("login") << "login" << signIn;
    QTest::newRow("code login") << "loginWithCode" << signIn;
    QTest::newRow("code request") << "send" << signIn;
    QTest::newRow("recovery") << "recover" << signIn;
    QTest::newRow("user info") << "userInfo" << network;
    QTest::newRow("contexts") << "contexts" << network;
    QTest::newRow("switch") << "switch" << network;
    QTest::newRow("summary") << "summary" << network;
  }
  void unreachable() {
    QFETCH(QString, call);
    QFETCH(QString, message);
    // An empty string means no dead address was obtained, and the check below stops the test
    // before it could use one.
    const QString origin = deadOrigin();
    QVERIFY(!origin.isEmpty());
    // The override comes before the client is made and the call is sent, so the request goes to
    // the dead address and not to the service started in init.
    BuildConfig::overrideOrigin(origin);
    const AccountApi api = client();
    EXPECT_FAILURE(run([&]() -> QCoro::Task<Json> {
                     if (call == u"login") return api.login(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement());
                     if (call == u"loginWithCode") {
                       return api.loginWithCode(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement());
                     }
                     if (call == u"send") return api.sendVerificationCode(QStringLiteral("1"));
                     // The wrapper lets the recovery return the same task type as the other
                     // branches. The expected code is 0 for each row, since no answer supplied
                     // one.
                     if (call == u"recover") return recover(api);
                     if (call == u"userInfo") return api.getUserInfo();
                     if (call == u"contexts") return api.getUserIdentityContexts();
                     if (call == u"switch") return api.switchIdentityContext(QStringLiteral("personal"));
                     return api.getPermissionSummary();
                   }()),
                   "ApiException", message, 0);
  }

  void signInTlsFailure() {
    // A second service, local to this test, because the one from init is already running without
    // TLS.
    FakeService tls;
    QVERIFY(tls.startTls());  // its certificate is not trusted by the client
    // A good sign-in reply is registered on purpose: if the client accepted the certificate, the
    // call would succeed and the test would fail.
    tls.on("POST", apiPath("login.php"), FakeReply::ok(Json::object()));
    BuildConfig::overrideOrigin(tls.origin());
    EXPECT_FAILURE(run(client().login(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement())), "ApiException",
                   "服务器似乎无法连接，请检查网络", 0);
  }

  // The time-outs, shrunk to a tenth: sign-in 1 s, code request 2 s, user calls 1 s.
  void timeouts() {
    AccountApi::setAccountTimeoutScaleForTesting(0.1);
    // The delay of 1.5 s lies between the two limits, so one reply tests both: sign-in gives up at
    // 1 s, while the code request, waiting up to 2 s, still gets its answer.
    const auto slow = FakeReply::ok(Json{{"sent", true}}).withDelay(1500ms);
    serve("POST", "login.php", slow);
    serve("POST", "send_verification_code.php", slow);
    // With no answer coming, the call can end only by its own time-out.
    serve("GET", "get_user_info.php", FakeReply::never());

    // Sign-in: a time-out reads like an unreachable server.
    EXPECT_FAILURE(run(client().login(QStringLiteral("1"), QStringLiteral("2"), fixedAgreement())), "ApiException",
                   "服务器似乎无法连接，请检查网络");

    // The code request waits longer than the sign-in.
    EXPECT_VALUE(run(client().sendVerificationCode(QStringLiteral("1"))));

    // Elsewhere the time-out reaches the caller unchanged.
    EXPECT_FAILURE(run(client().getUserInfo()), net::HttpFailure::Timeout);
  }

  void logoutWithoutTokenSendsNothing() {
    // The reply is in place so that a stray request would be answered normally; the count of zero
    // is what shows that none was sent.
    serve("POST", "logout.php", FakeReply::ok(Json::object()));
    test::awaitTask(client(std::nullopt).logout());
    QCOMPARE(service().requests().size(), 0);
  }

  void logoutIgnoresTheAnswer_data() {
    QTest::addColumn<int>("mode");  // 0 ok, 1 server error, 2 html, 3 no answer, 4 unreachable
    QTest::newRow("ok") << 0;
    QTest::newRow("500") << 1;
    QTest::newRow("not json") << 2;
    QTest::newRow("no answer in time") << 3;
    QTest::newRow("unreachable") << 4;
  }
  void logoutIgnoresTheAnswer() {
    QFETCH(int, mode);
    // The smaller scale shortens the row "no answer in time", which has to wait for the time-out
    // to pass.
    AccountApi::setAccountTimeoutScaleForTesting(0.05);
    // Modes 0 to 3 index this array. Mode 4 has no entry, so it must stay behind the check below
    // and changes the origin instead.
    const server::ServerReply replies[] = {FakeReply::ok(Json::object()),
                                           FakeReply::error(500, QStringLiteral("boom"), 500),
                                           FakeReply::text(200, "<html/>", "text/html"), FakeReply::never()};
    if (mode < 4) {
      serve("POST", "logout.php", replies[mode]);
    } else {
      BuildConfig::overrideOrigin(deadOrigin());
    }
    // There is no value to compare: the row passes this step when no failure leaves logout,
    // whatever the service did.
    test::awaitTask(client(QStringLiteral("tok")).logout());  // completes normally
    // In mode 4 the request went to the dead address, so the fake service has no request to
    // inspect.
    if (mode < 4) {
      const server::ServerRequest request = service().lastRequest();
      QCOMPARE(request.method, QByteArray("POST"));
      QCOMPARE(request.path, apiPath("logout.php"));
      QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
      QVERIFY(request.body.isEmpty());
      verifyAccountHeaders(request);
    }
  }

  // Debug lines of the account calls never carry the phone number in full, the password, the
  // code or the session token, whatever the answer.
  void logsCarryNoSecrets_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<server::ServerReply>("reply");
    // The successful answer itself holds a token and a full phone number, so a debug line that
    // prints it unmasked is caught.
    const Json signedIn{{"sessionToken", "tok-SECRET-99"}, {"userInfo", {{"phonenum", "13812345678"}}}};
    QTest::newRow("signed in") << "login" << FakeReply::ok(signedIn);
    // The refusal text repeats the phone number, so copying the service's message into the log
    // unchanged fails the row.
    QTest::newRow("refused") << "code"
                             << FakeReply::error(200, QStringLiteral("13812345678 验证码 246810 错误"), 4001);
    // Here the secrets come back in the raw body of a server error, which covers logging of bodies
    // that are not a normal envelope.
    QTest::newRow("echoed body") << "login"
                                 << FakeReply::bytes(500, QByteArray(R"({"sessionToken":"tok-SECRET-99","phonenum":"13812345678"})"),
                                                     "application/json");
    QTest::newRow("logout error") << "logout"
                                  << FakeReply::bytes(500, QByteArray("token=tok-SECRET-99 13812345678"), "text/plain");
  }
  void logsCarryNoSecrets() {
    QFETCH(QString, call);
    QFETCH(server::ServerReply, reply);
    // The row's reply is put on the three paths, and the call column then decides which one is
    // used.
    serve("POST", "login.php", reply);
    serve("POST", "login_with_code.php", reply);
    serve("POST", "logout.php", reply);

    // A lambda without captures is needed to convert to the plain function pointer Qt expects, and
    // it can still reach a static. As a static survives from row to row, it is cleared first.
    static QStringList lines;
    lines.clear();
    // Debug output is switched on for every category; a line filtered out would not reach the
    // handler, and the checks would pass without having seen it.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { lines.append(message); });
    const QString phone = QStringLiteral("13812345678");
    if (call == u"login") {
      // The rows with this call include a success and a failure, so the test asks only that the
      // call finishes. Logout below must give a value even for status 500.
      QVERIFY(test::finish(run(client(std::nullopt).login(phone, QStringLiteral("pw-SECRET"), fixedAgreement()))));
    } else if (call == u"code") {
      QVERIFY(test::finish(run(client(std::nullopt).loginWithCode(phone, QStringLiteral("246810"), fixedAgreement()))));
    } else {
      EXPECT_VALUE(run(client(QStringLiteral("tok-SECRET-99")).logout()));
    }
    // The handler and the filter are put back before the checks, because a failed QVERIFY2 returns
    // from the function at once.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const QString all = lines.join(QLatin1Char('\n'));
    // Only the complete number is refused, so a masked form that leaves some digits readable
    // passes.
    QVERIFY2(!all.contains(phone), qPrintable(all));
    // The search uses the start of "tok-SECRET-99", so a token whose tail was cut off is found as
    // well.
    QVERIFY2(!all.contains(QStringLiteral("tok-SECRET")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("pw-SECRET")), qPrintable(all));
  }

  // The builder is static and called directly, without a request. The cases fix its two rules: an
  // empty id becomes "personal", and blanks at both ends are dropped while the inner colon stays.
  void switchPayload() {
    QCOMPARE(AccountApi::buildSwitchIdentityContextPayload(QString()), (Json{{"contextId", "personal"}}));
    QCOMPARE(AccountApi::buildSwitchIdentityContextPayload(QStringLiteral(" external_authorization:4 ")),
             (Json{{"contextId", "external_authorization:4"}}));
  }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
VELTRO_TEST_MAIN(AccountApiTest)
#include "account_api_test.moc"
