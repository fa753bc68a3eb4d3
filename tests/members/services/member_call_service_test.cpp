// The call client against a fake "member_calls.php": identities it refuses without sending, the
// request shape of POST and GET actions, the answer rules, disposal with a request out, and the
// one device id of the running copy.

#include "endpoint_test.h"
#include "members/services/member_call_service.h"
#include "test_main.h"

#include <QRegularExpression>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:12");

// A complete call record that the model can read. Tests change the id or the state, or remove a
// field to make it unreadable.
Json callJson(const QString &id = QStringLiteral("c1"), const QString &state = QStringLiteral("ringing")) {
  return Json{{"callId", json::str(id)},       {"conversationId", 5},         {"unitId", 1},
              {"callerUserId", 1},             {"calleeUserId", 2},           {"mediaType", "video"},
              {"state", json::str(state)},     {"createdAt", "2026-12-19T10:00:00Z"}, {"ownedByDevice", true}};
}

// The envelope of an accepted answer; "status" must be "ok" and "data" an object for the client to
// read on.
ServerReply okReply(const Json &data) { return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}}); }

}  // namespace

// Both routes answer with whatever m_reply holds when the request comes in, so a test sets the
// reply, runs an action and may then set another for the next. run() waits for the outcome, while
// start() and finish() split that in two so that a test can act in between.
class MemberCallServiceTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private:
  ServerReply m_reply = okReply(Json{{"call", callJson()}});

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // Qt Test uses one object for all test functions, so a reply set by the previous test would
    // still be here.
    m_reply = okReply(Json{{"call", callJson()}});
    // The lambda reads m_reply at each request and not when the route is registered; that is why
    // assigning a new reply is enough.
    service().on("POST", apiPath("member_calls.php"), [this](const ServerRequest &) { return m_reply; });
    service().on("GET", apiPath("member_calls.php"), [this](const ServerRequest &) { return m_reply; });
  }
  void cleanup() {
    stopService();
    BuildConfig::clearOverrides();
  }

  // Identities close to a valid one. The trailing newline matters because "$" in a regular
  // expression also matches just before a final newline, so a loosely anchored check would let it
  // through.
  void refusesOtherIdentities_data() {
    QTest::addColumn<QString>("contextId");
    QTest::newRow("personal") << QStringLiteral("personal");
    QTest::newRow("zero") << QStringLiteral("org_member:0");
    QTest::newRow("leading zero") << QStringLiteral("org_member:01");
    QTest::newRow("trailing newline") << QStringLiteral("org_member:3\n");
  }
  void refusesOtherIdentities() {
    QFETCH(QString, contextId);
    MemberCallService calls(contextId, kTestToken);
    const auto created = run(calls.create(5, MemberCallKind::voice, QStringLiteral("r")));
    // The 403 is made by the client itself; the empty request log at the end proves that no
    // service gave it.
    EXPECT_FAILURE(created, "ApiException", "登录或工作组织已切换", 403);
    QCOMPARE(created->failure->key, QStringLiteral("CALL_FORBIDDEN"));
    // A reading action must be refused in the same way as a writing one.
    EXPECT_FAILURE(run(calls.poll()), "ApiException", "登录或工作组织已切换", 403);
    QCOMPARE(service().requests().size(), 0);
  }

  // POST bodies start with the action, the context and the device; GET puts the same in the query.
  void requestShapes() {
    MemberCallService calls(kContext, kTestToken);
    const auto created = run(calls.create(5, MemberCallKind::video, QStringLiteral("req-1")));
    EXPECT_VALUE(created);
    QCOMPARE(created->value->callId, QStringLiteral("c1"));
    QCOMPARE(created->value->mediaType, MemberCallKind::video);
    ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + kTestToken.toUtf8());
    QCOMPARE(request.header("x-veltro-identity-context"), kContext.toUtf8());
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    // Compared as dumped text, so the order of the fields counts along with their values: action,
    // context and device first, then the fields of the action.
    QCOMPARE(requestJson(request).dump(), (Json{{"action", "create"},
                                                {"contextId", json::str(kContext)},
                                                {"deviceId", json::str(MemberCallService::deviceId())},
                                                {"conversationId", 5},
                                                {"mediaType", "video"},
                                                {"requestId", "req-1"}})
                                              .dump());

    // Empty and null values are meaningful in a candidate and must pass through; a client that
    // dropped them would change the payload.
    EXPECT_VALUE(run(calls.signal(QStringLiteral("c1"), QStringLiteral("ice"),
                                  Json{{"candidate", ""}, {"sdpMid", nullptr}, {"sdpMLineIndex", 0}}, QStringLiteral("s1"))));
    const Json signal = requestJson(service().lastRequest());
    QCOMPARE(json::qstr(signal["action"].get<std::string>()), QStringLiteral("signal"));
    // The null must still be there as null, not left out and not turned into a text.
    QVERIFY(signal["payload"]["sdpMid"].is_null());

    // Reading a call expects the signal list and its paging fields next to the record, so the
    // reply is replaced before the next action.
    m_reply = okReply(Json{{"call", callJson()}, {"signals", Json::array()}, {"nextAfterSignalId", 0}, {"hasMore", false}});
    const auto update = run(calls.get(QStringLiteral("c1"), 0));
    EXPECT_VALUE(update);
    request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    // Zero is a real starting point and is sent as "0", not treated as missing.
    QCOMPARE(request.queryValue(QStringLiteral("afterSignalId")), QStringLiteral("0"));
    // The caller gave no limit; 50 is the client's own value.
    QCOMPARE(request.queryValue(QStringLiteral("limit")), QStringLiteral("50"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + kTestToken.toUtf8());

    m_reply = okReply(Json{{"calls", Json::array({callJson(QStringLiteral("a")), callJson(QStringLiteral("b"))})}});
    const auto polled = run(calls.poll());
    EXPECT_VALUE(polled);
    QCOMPARE(polled->value->size(), 2);
    QCOMPARE(polled->value->at(1).callId, QStringLiteral("b"));
    // The names of all query items are collected in order, so an extra parameter on a poll would
    // fail the comparison.
    const QUrlQuery query = service().lastRequest().queryItems();
    QStringList keys;
    for (const auto &item : query.queryItems()) keys << item.first;
    QCOMPARE(keys, (QStringList{QStringLiteral("action"), QStringLiteral("contextId"), QStringLiteral("deviceId")}));
  }

  // Each row gives a raw answer and the message and key the failure must carry. Where the body is
  // JSON but has no usable message, a fixed text is used and the key stays empty; where the answer
  // cannot be read as expected, the key is CALL_INVALID_RESPONSE.
  void answerRules_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("key");
    // HTTP 200 is not enough: "status" is not "ok", so the service's own message and key are
    // passed on.
    QTest::newRow("2xx not ok") << 200 << QByteArray(R"({"status":"error","message":"已被其他设备接听","errorKey":"CALL_CLAIMED"})")
                                << QStringLiteral("已被其他设备接听") << QStringLiteral("CALL_CLAIMED");
    QTest::newRow("html 500") << 500 << QByteArray("<html>bad gateway</html>") << QStringLiteral("通话服务响应无效")
                              << QStringLiteral("CALL_INVALID_RESPONSE");
    QTest::newRow("bare error") << 409 << QByteArray(R"({"status":"error"})") << QStringLiteral("通话服务暂时不可用") << QString();
    // Null fields count as missing, so the result is the same as for the bare error above.
    QTest::newRow("null message") << 502 << QByteArray(R"({"message":null,"errorKey":null})")
                                  << QStringLiteral("通话服务暂时不可用") << QString();
    QTest::newRow("array") << 200 << QByteArray("[1]") << QStringLiteral("通话服务响应无效") << QStringLiteral("CALL_INVALID_RESPONSE");
    // The envelope says "ok", but an empty list in place of the "data" object still makes the
    // answer invalid.
    QTest::newRow("data not object") << 200 << QByteArray(R"({"status":"ok","data":[]})") << QStringLiteral("通话服务响应无效")
                                     << QStringLiteral("CALL_INVALID_RESPONSE");
    // One byte that is not UTF-8, deep inside a string, spoils the whole answer, though its
    // structure is otherwise right.
    QTest::newRow("not utf-8") << 200 << QByteArray("{\"status\":\"ok\",\"data\":{\"x\":\"\xff\"}}")
                               << QStringLiteral("通话服务响应无效") << QStringLiteral("CALL_INVALID_RESPONSE");
  }
  void answerRules() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, key);
    m_reply = FakeReply::bytes(status, body, "application/json");
    MemberCallService calls(kContext, kTestToken);
    const auto accepted = run(calls.accept(QStringLiteral("c1")));
    // The failure keeps the HTTP status of the answer, even for an unreadable one: the array row
    // ends as an error with status 200.
    EXPECT_FAILURE(accepted, "ApiException", message, status);
    // A failure without a key compares as an empty text, which is what the rows with QString()
    // expect.
    QCOMPARE(accepted->failure->key.value_or(QString()), key);
  }

  // A call record that does not fit the model fails with the model's reading error.
  void unreadableCallFails() {
    // A copy with one required field taken out. The envelope around it is valid, so the failure
    // must come from reading the record.
    Json broken = callJson();
    broken.erase("state");
    m_reply = okReply(Json{{"call", broken}});
    MemberCallService calls(kContext, kTestToken);
    EXPECT_FAILURE(run(calls.heartbeat(QStringLiteral("c1"))), "ApiTypeError");
    // Here the record itself is missing from "data"; that ends in the same reading error and not
    // in an ApiException.
    m_reply = okReply(Json::object());
    EXPECT_FAILURE(run(calls.end(QStringLiteral("c1"), QStringLiteral("hangup"))), "ApiTypeError");
  }

  // Out at dispose: the request fails, and so does every later one without sending.
  void disposeFailsRequestsOut() {
    // The 300 ms delay keeps the answer back long enough for dispose() to hit a request that is
    // still out.
    m_reply = okReply(Json{{"call", callJson()}}).withDelay(300ms);
    auto calls = std::make_unique<MemberCallService>(kContext, kTestToken);
    const auto out = start(calls->connected(QStringLiteral("c1")));
    // Makes sure that the request has reached the service; disposing earlier could stop it before
    // it was sent and test something else.
    QVERIFY(service().waitForRequests(1));
    calls->dispose();
    QVERIFY(finish(out));
    QVERIFY(out->failure);
    // Two endings are accepted: the cancelled transfer, or the client's own refusal under the key
    // CALL_FORBIDDEN.
    QVERIFY(out->failure->type == QStringLiteral("RequestCancelled") ||
            out->failure->key == QStringLiteral("CALL_FORBIDDEN"));
    // After dispose() the client answers as it does for a foreign identity, and the unchanged
    // request count below shows that nothing was sent.
    EXPECT_FAILURE(run(calls->acknowledgeIncomingUi(QStringLiteral("c1"))), "ApiException", "登录或工作组织已切换", 403);
    QCOMPARE(service().requests().size(), 1);
    // Destroyed with a request out: it resumes on the shared state alone.
    auto again = std::make_unique<MemberCallService>(kContext, kTestToken);
    const auto late = start(again->reject(QStringLiteral("c1")));
    // The count runs over the whole test: one request from the first client and one from this one.
    QVERIFY(service().waitForRequests(2));
    // Destroyed without a dispose() call. The pending task still has to finish, and with a
    // failure, so it must not reach back into the client.
    again.reset();
    QVERIFY(finish(late));
    QVERIFY(late->failure);
  }

  void oneDeviceIdPerRun() {
    // The form of a random UUID: the third group starts with the version digit 4, the fourth with
    // 8, 9, a or b. Lower case and no braces are required as well.
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QVERIFY(v4.match(MemberCallService::deviceId()).hasMatch());
    MemberCallService first(kContext, kTestToken);
    // Another identity on purpose: the device id belongs to the running process, not to the
    // context, so both clients must send the same one.
    MemberCallService second(QStringLiteral("org_member:13"), kTestToken);
    EXPECT_VALUE(run(first.reject(QStringLiteral("c1"))));
    EXPECT_VALUE(run(second.reject(QStringLiteral("c1"))));
    const QList<ServerRequest> requests = service().requests();
    // Compared as the service received it, which also covers the path from deviceId() into the
    // body.
    QCOMPARE(requestJson(requests.at(0))["deviceId"], requestJson(requests.at(1))["deviceId"]);
  }

  void iceConfigIsRead() {
    // This action's "data" holds no call record, only the servers and the relay flag. "urls" is a
    // list, even for a single address.
    m_reply = okReply(Json{{"iceServers", Json::array({Json{{"urls", Json::array({"stun:127.0.0.1:3478"})}}})},
                           {"relayConfigured", false}});
    MemberCallService calls(kContext, kTestToken);
    const auto config = run(calls.iceConfig(QStringLiteral("c1")));
    EXPECT_VALUE(config);
    QCOMPARE(config->value->iceServers.size(), 1);
    // The call id travels in the query, as this action is a read.
    QCOMPARE(service().lastRequest().queryValue(QStringLiteral("callId")), QStringLiteral("c1"));
  }
};

VELTRO_TEST_MAIN(MemberCallServiceTest)
#include "member_call_service_test.moc"
