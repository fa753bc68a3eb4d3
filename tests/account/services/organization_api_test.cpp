// The organization endpoint "organization_workspace.php" through AccountApi: the requests of every
// operation and the endpoint's own reply rules, against the fake service.

#include "await_task.h"
#include "endpoint_test.h"
#include "account/models/organization_invite.h"
#include "account/models/organization_member_directory.h"
#include "account/models/organization_member_role.h"
#include "account/models/organization_workspace_snapshot.h"
#include "account/services/account_api.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace std::chrono_literals;
using test::apiPath;
using test::FakeReply;
using test::FakeService;
using test::keysOf;
using test::run;

namespace {

// Sends organization calls through the client to a fake service that records requests and gives
// back prepared replies. A test registers its reply first, makes the call, then either inspects
// the recorded request or checks how the reply was turned into a value or an exception. Two tables
// carry most of the cases: one pairs operations with the exact body they must send, the other
// pairs raw replies with their outcome for both GET and POST. The last test takes replies on into
// the account models.
const QString kPath = apiPath("organization_workspace.php");

// Accepts lowercase hexadecimal in groups of 8, 4, 4, 4 and 12, with the version digit 4 opening
// the third group and 8, 9, a or b opening the fourth. An id in upper case is refused. The pattern
// is static, so it is built once.
bool isUuidV4(const QString &text) {
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  return pattern.match(text).hasMatch();
}

// A call without result as one that gives null.
QCoro::Task<Json> done(QCoro::Task<> task) {
  // The task is a by-value parameter and so lives in the coroutine's own frame until it finishes.
  // An exception from it passes through this wait to the caller, so a failed call does not turn
  // into null.
  co_await std::move(task);
  co_return Json();
}

}  // namespace

// QObject has to be the first base, as moc requires this when a class has several.
class OrganizationApiTest : public QObject, public test::EndpointTest<AccountApi> {
  Q_OBJECT

 private:
  // Builds a client per call from the fixture's current settings, so a changed origin takes effect
  // with the next call.
  AccountApi api() { return client(); }

  // Holds for GET and POST alike; the JSON content type is expected even on a GET without a body.
  // A failed QCOMPARE in here returns from this helper alone: the test is marked as failed, but
  // its remaining lines still run.
  void verifyStandardHeaders(const server::ServerRequest &request) {
    QCOMPARE(request.path, kPath);
    verifyAuthorization(request);
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    verifyClientHeaders(request);
    // No value means that organization calls are expected to carry no identity context.
    verifyIdentityContext(request, std::nullopt);
  }

 private Q_SLOTS:
  // Starts the fake service before each test, so the recorded requests begin empty.
  void init() { QVERIFY(startService()); }
  void cleanup() { stopService(); }

  void listRequest() {
    service().on("GET", kPath, FakeReply::ok(Json{{"organizations", Json::array()}}));
    const Json reply = test::awaitTask(api().listOrganizationWorkspaces());
    // The call gives back just the payload passed to ok(), without the status wrapper around it.
    QCOMPARE(reply, (Json{{"organizations", Json::array()}}));
    const server::ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    verifyStandardHeaders(request);
    // The whole raw query is compared, so an extra parameter would fail here.
    QCOMPARE(request.query, QByteArray("action=list"));
    QVERIFY(request.body.isEmpty());
  }

  void listMembersRequest() {
    service().on("GET", kPath, FakeReply::ok(Json{
                                   {"currentUserRole", "manager"},
                                   {"members", Json::array({Json{{"memberId", "7"}, {"displayName", "吴楠"},
                                                                 {"role", "member"}}})},
                               }));
    // The unit id has spaces outside and inside. The outer ones are trimmed and the inner one must
    // survive URL encoding, so 10 01 is what arrives.
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(
        test::awaitTask(api().listOrganizationMembers(QStringLiteral(" 10 01 "))));
    QCOMPARE(directory.members().size(), 1);
    // The reply carries no explicit permission: the current user is a manager and the row is a
    // plain member, and that makes it removable.
    QVERIFY(directory.members().first().canRemove());
    const server::ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    verifyStandardHeaders(request);
    QCOMPARE(request.queryValue(QStringLiteral("action")), QStringLiteral("list_members"));
    QCOMPARE(request.queryValue(QStringLiteral("unitId")), QStringLiteral("10 01"));
    // Checked on the raw query as well, since reading single values would not notice a change in
    // the order of the parameters.
    QVERIFY(request.query.startsWith("action=list_members&unitId="));
  }

  void postRequests_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");  // compact JSON; "*" stands for the generated request id
    // Outer spaces of the typed code are trimmed, the inner one stays: the call passes the text
    // with a space at both ends.
    QTest::newRow("join") << "join" << QByteArray(R"({"action":"join","inviteCode":"AB C"})");
    QTest::newRow("create") << "create" << QByteArray(R"({"action":"create","name":"青禾 环境"})");
    // Removing and updating members take no request id from the caller; the client generates one,
    // which the test can check only by its form.
    QTest::newRow("remove member")
        << "remove" << QByteArray(R"({"action":"remove_member","unitId":"1001","memberId":"m-7","requestId":"*"})");
    QTest::newRow("viewer role") << "update viewer"
                                 << QByteArray(R"({"action":"update_member","unitId":"1001","memberId":"m-7",)"
                                               R"("role":"viewer","requestId":"*"})");
    QTest::newRow("owner role") << "update owner"
                                << QByteArray(R"({"action":"update_member","unitId":"1001","memberId":"m-7",)"
                                              R"("role":"owner","requestId":"*"})");
    QTest::newRow("invite") << "invite" << QByteArray(R"({"action":"create_invite","unitId":"1001"})");
    // The one row where padded values must arrive unchanged: the unit id keeps its spaces, the
    // introduction too, and the empty announcement is sent rather than left out.
    QTest::newRow("profile, values as given")
        << "profile" << QByteArray(R"({"action":"update_profile","unitId":" 1001 ","introduction":" 简介 ",)"
                                   R"("announcementText":"","expectedRevision":7,"requestId":"r-1"})");
    // The request id here comes from the caller, as in the profile and dissolve rows, and must go
    // out exactly as given.
    QTest::newRow("leave") << "leave"
                           << QByteArray(R"({"action":"leave","unitId":"1001","challengeId":"c-1","code":"123456",)"
                                         R"("requestId":"r-2"})");
    QTest::newRow("dissolve") << "dissolve"
                              << QByteArray(R"({"action":"dissolve","unitId":"1001","challengeId":"c-1",)"
                                            R"("code":"123456","requestId":"r-3"})");
    QTest::newRow("leave code") << "code leave"
                                << QByteArray(R"({"action":"send_action_code","unitId":"1001","operation":"leave"})");
    QTest::newRow("dissolve code")
        << "code dissolve" << QByteArray(R"({"action":"send_action_code","unitId":"1001","operation":"dissolve"})");
  }
  void postRequests() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    service().on("POST", kPath, FakeReply::ok(Json{{"challengeId", "c-9"}}));

    const AccountApi client = api();
    // Padded on purpose. The member and invite rows expect the trimmed ids, while the profile row
    // expects this text untouched.
    const QString unit = QStringLiteral(" 1001 ");
    const QString member = QStringLiteral(" m-7 ");
    // The lambda picks one call and returns its task. It is not a coroutine itself, and the task
    // is awaited within this statement, so the referenced locals outlive it. Calls without a
    // result are wrapped by done() to fit the common return type.
    const Json reply = test::awaitTask([&]() -> QCoro::Task<Json> {
      if (operation == u"join") return client.joinOrganizationWorkspace(QStringLiteral(" AB C "));
      if (operation == u"create") return client.createOrganizationWorkspace(QStringLiteral(" 青禾 环境 "));
      if (operation == u"remove") return client.removeOrganizationMember(member, unit);
      if (operation == u"update viewer") {
        return client.updateOrganizationMember(member, organization_member_role::wireValue(OrganizationMemberRole::viewer),
                                               unit);
      }
      if (operation == u"update owner") {
        return client.updateOrganizationMember(member, organization_member_role::wireValue(OrganizationMemberRole::owner),
                                               unit);
      }
      if (operation == u"invite") return client.createOrganizationInvite(unit);
      if (operation == u"profile") {
        return done(client.updateOrganizationProfile(unit, QStringLiteral(" 简介 "), QString(), 7, QStringLiteral("r-1")));
      }
      if (operation == u"leave") {
        // The boolean chooses between leaving (false) and dissolving (true); it decides the action
        // name in the body.
        return done(client.leaveOrDissolveOrganization(QStringLiteral("1001"), false, QStringLiteral("c-1"),
                                           QStringLiteral("123456"), QStringLiteral("r-2")));
      }
      if (operation == u"dissolve") {
        return done(client.leaveOrDissolveOrganization(QStringLiteral("1001"), true, QStringLiteral("c-1"),
                                           QStringLiteral("123456"), QStringLiteral("r-3")));
      }
      // Reached by the two code rows. For "code leave" the comparison is false, which asks for a
      // leave code; for "code dissolve" it is true.
      return client.sendOrganizationActionCode(QStringLiteral("1001"), operation == u"code dissolve");
    }());
    // The reply is compared for joining, creating, inviting and requesting a code, where the
    // payload belongs to the result. Profile, leave and dissolve give the null made by done(), and
    // for the member changes the request alone is checked.
    if (operation != u"remove" && !operation.startsWith(u"update") && operation != u"profile" &&
        operation != u"leave" && operation != u"dissolve") {
      QCOMPARE(reply, (Json{{"challengeId", "c-9"}}));
    }

    const server::ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    verifyStandardHeaders(request);
    // The action travels in the body for POST, so nothing may be left in the query.
    QVERIFY(request.query.isEmpty());
    Json sent = test::requestJson(request);
    const Json expected = json::parse(body);
    // Field names are compared before values, so a missing or extra field shows up by itself. It
    // also ensures that the request id read below is really there.
    QCOMPARE(keysOf(sent), keysOf(expected));
    // Only rows with the placeholder are treated this way. The generated id is checked for its
    // form and then replaced by the same placeholder, so the full comparison below works; ids such
    // as r-1 are compared as they are.
    if (expected.contains("requestId") && expected["requestId"] == "*") {
      QVERIFY2(isUuidV4(json::qstr(sent["requestId"].get<std::string>())), sent.dump().c_str());
      sent["requestId"] = "*";
    }
    QCOMPARE(sent, expected);
  }

  void everyMemberChangeHasItsOwnRequestId() {
    service().on("POST", kPath, FakeReply::ok(Json::object()));
    const AccountApi client = api();
    // The same removal is sent twice on purpose: an id derived from the member and unit would
    // repeat here.
    test::awaitTask(client.removeOrganizationMember(QStringLiteral("m-7"), QStringLiteral("1001")));
    test::awaitTask(client.removeOrganizationMember(QStringLiteral("m-7"), QStringLiteral("1001")));
    test::awaitTask(client.updateOrganizationMember(
        QStringLiteral("m-7"), organization_member_role::wireValue(OrganizationMemberRole::member), QStringLiteral("1001")));
    QCOMPARE(service().requests().size(), 3);
    QSet<std::string> ids;
    for (const server::ServerRequest &request : service().requests()) {
      ids.insert(test::requestJson(request)["requestId"].get<std::string>());
    }
    // A set drops duplicates, so three entries from three requests mean that no id was used twice.
    QCOMPARE(ids.size(), 3);
  }

  void replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // An empty type marks a row that must succeed and is compared with the result column;
    // otherwise type, message and code describe the exception.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QByteArray>("result");  // compact JSON on success

    const QByteArray json = "application/json";
    // Status 401 is handled before the body is read, so an HTML page ends the session instead of
    // being reported as unreadable content.
    QTest::newRow("401 that is not json ends the session")
        << 401 << QByteArray("text/html") << QByteArray("<html>Unauthorized</html>") << "AuthException"
        << "登录状态已失效 (401)" << qint64(401) << QByteArray();
    QTest::newRow("401 with an empty body") << 401 << QByteArray() << QByteArray() << "AuthException"
                                            << "登录状态已失效 (401)" << qint64(401) << QByteArray();
    // Even a readable body does not change the 401 message: the text in the reply is passed over
    // for the fixed one.
    QTest::newRow("401 json") << 401 << json << QByteArray(R"({"status":"error","message":"别的"})")
                              << "AuthException" << "登录状态已失效 (401)" << qint64(401) << QByteArray();
    QTest::newRow("200 not json") << 200 << QByteArray("text/html") << QByteArray("<html/>") << "ApiException"
                                  << "服务器返回内容解析失败" << qint64(0) << QByteArray();
    // Unreadable content is reported the same way for 503 as for 200, and the code stays 0 rather
    // than taking the HTTP status.
    QTest::newRow("503 not json") << 503 << QByteArray("text/plain") << QByteArray("busy") << "ApiException"
                                  << "服务器返回内容解析失败" << qint64(0) << QByteArray();
    QTest::newRow("200 json list") << 200 << json << QByteArray("[]") << "ApiException"
                                   << "服务器返回了无法识别的数据格式" << qint64(0) << QByteArray();
    // A data object alone does not count as success; without a status the reply is refused.
    QTest::newRow("no status") << 200 << json << QByteArray(R"({"data":{}})") << "ApiException"
                               << "服务器返回了无法识别的数据格式" << qint64(0) << QByteArray();
    QTest::newRow("unknown status") << 200 << json << QByteArray(R"({"status":"pending"})") << "ApiException"
                                    << "服务器返回了无法识别的数据格式" << qint64(0) << QByteArray();
    // The status is matched regardless of case and outer spaces, so " Error " is an error. The
    // message then identifies the ended session, and the exception carries 401 instead of the
    // reply's 4031.
    QTest::newRow("expired by message") << 200 << json
                                        << QByteArray(R"({"status":" Error ","message":"登录状态已失效，请重新登录","errorCode":4031})")
                                        << "AuthException" << "登录状态已失效，请重新登录" << qint64(401) << QByteArray();
    // The message says nothing about a session here. The error code decides, and it counts even
    // when sent as text.
    QTest::newRow("expired by code") << 200 << json << QByteArray(R"({"status":"failed","message":"x","errorCode":"401"})")
                                     << "AuthException" << "x" << qint64(401) << QByteArray();
    QTest::newRow("refusal") << 200 << json << QByteArray(R"({"status":"fail","message":"邀请码无效","errorCode":4004})")
                             << "ApiException" << "邀请码无效" << qint64(4004) << QByteArray();
    // With no status field and no error code, the message still comes from the body and the code
    // from the HTTP status.
    QTest::newRow("500 object") << 500 << json << QByteArray(R"({"message":"服务繁忙"})") << "ApiException"
                                << "服务繁忙" << qint64(500) << QByteArray();
    // Status 426 has its own exception type, so a caller can tell a required upgrade from an
    // ordinary refusal.
    QTest::newRow("426 object") << 426 << json << QByteArray(R"({"message":"请升级"})")
                                << "AppUpgradeRequiredException" << "请升级" << qint64(426) << QByteArray();
    QTest::newRow("ok with object") << 200 << json << QByteArray(R"({"status":"ok","data":{"a":1}})") << "" << ""
                                    << qint64(0) << QByteArray(R"({"a":1})");
    // A bare list is wrapped under "organizations", so callers get an object in either case and
    // the snapshot can read both forms.
    QTest::newRow("ok with list") << 200 << json << QByteArray(R"({"status":"OK","data":[{"id":1}]})") << "" << ""
                                  << qint64(0) << QByteArray(R"({"organizations":[{"id":1}]})");
    // With neither data nor result present, the whole reply is handed over, status included.
    QTest::newRow("success without data") << 200 << json << QByteArray(R"({"status":"success","n":2})") << "" << ""
                                          << qint64(0) << QByteArray(R"({"status":"success","n":2})");
    // Null data counts as absent, so the result field is used in its place.
    QTest::newRow("null data falls to result")
        << 200 << json << QByteArray(R"({"status":"ok","data":null,"result":{"b":2}})") << "" << "" << qint64(0)
        << QByteArray(R"({"b":2})");
    // The value 5 is neither object nor list and becomes an empty object, without falling back to
    // the whole reply.
    QTest::newRow("data of another kind") << 200 << json << QByteArray(R"({"status":"ok","data":5})") << "" << ""
                                          << qint64(0) << QByteArray("{}");
    QTest::newRow("201 counts as success") << 201 << json << QByteArray(R"({"status":"ok","data":{"c":3}})") << ""
                                           << "" << qint64(0) << QByteArray(R"({"c":3})");
  }
  void replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QByteArray, result);

    // The star stands for the request method, so one registration answers both rounds of the loop.
    // An empty body goes out as a reply without content.
    service().on("*", kPath, body.isEmpty() ? FakeReply::empty(status) : FakeReply::bytes(status, body, contentType));
    // The GET path and the shared POST sender read replies alike.
    for (const bool post : {false, true}) {
      const auto outcome =
          run(post ? api().joinOrganizationWorkspace(QStringLiteral("x")) : api().listOrganizationWorkspaces());
      if (type.isEmpty()) {
        EXPECT_VALUE(outcome);
        // Compared as compact text, so the order of the fields counts too.
        QCOMPARE(json::dumpCompact(*outcome->value), result);
      } else {
        EXPECT_FAILURE(outcome, type, message, code);
      }
    }
  }

  void authExceptionKeepsDiagnostics() {
    service().on("GET", kPath,
                 FakeReply::json(200, Json{{"status", "error"},
                                           {"message", "登录状态已失效"},
                                           {"errorKey", "session_expired"},
                                           {"diagnosticId", "d-7"},
                                           {"readOnly", true}}));
    // Catches the exception itself, because the diagnostic fields are not among the type, message
    // and code that the failure check compares.
    try {
      test::awaitTask(api().listOrganizationWorkspaces());
      QFAIL("no exception");
    } catch (const api::AuthException &e) {
      QCOMPARE(e.errorKey(), std::optional<QString>(QStringLiteral("session_expired")));
      QCOMPARE(e.diagnosticId(), std::optional<QString>(QStringLiteral("d-7")));
      // A top-level readOnly flag in the reply does not set this property; it stays without a
      // value.
      QVERIFY(!e.businessWriteReadOnly().has_value());
    }
  }

  void unreachable() {
    // Set after init has started the service and before a client is built, so both calls go to an
    // origin where nothing answers. Without an HTTP reply the code is 0.
    BuildConfig::overrideOrigin(test::deadOrigin());
    for (const bool post : {false, true}) {
      EXPECT_FAILURE(run(post ? api().createOrganizationWorkspace(QStringLiteral("x")) : api().listOrganizationWorkspaces()),
                     "ApiException", "网络连接失败", 0);
    }
  }

  void timeoutReachesTheCaller() {
    // A scale of 0.02 giving 300 ms means a normal limit of 15 seconds. The reply is delayed by a
    // full second, well past the shortened limit, so the test need not wait the normal time.
    AccountApi::setAccountTimeoutScaleForTesting(0.02);  // 300 ms
    service().on("GET", kPath, FakeReply::ok(Json::object()).withDelay(1s));
    // A timeout surfaces as its own failure kind and is not folded into the network message that
    // the unreachable test expects.
    EXPECT_FAILURE(run(api().listOrganizationWorkspaces()), net::HttpFailure::Timeout);
  }

  void listReadsIntoSnapshotAndInvite() {
    service().on("GET", kPath,
                 FakeReply::json(200, json::parse(R"({"status":"ok","data":[
                     {"rootUnitId":"1001","contextId":"org_member:1","name":"青禾","isCurrent":true},
                     {"rootUnitId":"1002","contextId":"org_member:2","name":"远山","status":"pending"}]})")));
    const account::OrganizationWorkspaceSnapshot snapshot =
        account::OrganizationWorkspaceSnapshot::fromJson(test::awaitTask(api().listOrganizationWorkspaces()), std::nullopt, nullptr);
    // Two rows are sent and one remains: the pending organization is left out of the workspaces,
    // and 1001 is current through its isCurrent flag.
    QCOMPARE(snapshot.workspaces().size(), 1);
    QVERIFY(snapshot.current().has_value());
    QCOMPARE(snapshot.current()->id(), QStringLiteral("1001"));

    // Registered for POST on the same path; the method keeps it apart from the list reply above.
    service().on("POST", kPath,
                 FakeReply::json(200, json::parse(R"({"status":"success","data":{"invite":{"code":" INV-1 "}}})")));
    const account::OrganizationInvite invite = account::OrganizationInvite::fromJson(test::awaitTask(api().createOrganizationInvite(QStringLiteral("1001"))));
    // The model trims the code. The reply names no expiry time, and an invite without one does not
    // count as expired.
    QCOMPARE(invite.code, QStringLiteral("INV-1"));
    QVERIFY(!invite.isExpired());
  }
};

VELTRO_TEST_MAIN(OrganizationApiTest)
#include "organization_api_test.moc"
