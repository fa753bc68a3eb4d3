// The enterprise configuration client against the fake service: what it sends, how it reads
// answers and refusals, and dispose.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "members/services/enterprise_configuration_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

// How a call ended, in one comparable line.
QString outcomeOf(QCoro::Task<Json> task) {
  // The kind of exception picks the first word of the line, so a data row can state success,
  // refusal, format error or transport failure as plain text. An exception of a type not listed
  // escapes to the caller.
  try {
    // The result is dumped compactly, so {"a":1} reads "ok {"a":1}" and the comparison covers the
    // whole value.
    return QStringLiteral("ok ") + json::dumpCompactText(awaitTask(std::move(task)));
  } catch (const members::EnterpriseConfigurationApiException &error) {
    // Code first, then the user message: code 409 with the text "y" gives "refused 409 y".
    return QStringLiteral("refused %1 %2").arg(error.statusCode()).arg(error.message());
  } catch (const members::EnterpriseConfigurationFormatError &) {
    return QStringLiteral("format");
  } catch (const net::HttpError &error) {
    return QStringLiteral("http ") + error.typeName();
  }
}

}  // namespace

// One fake service belongs to the test object and is started and stopped around each test, while
// the clients are locals of the tests. Most checks run in two directions: what the client made of
// the reply, and what the service recorded of the request.
class EnterpriseConfigurationServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // The origin is read only after a successful start. If the start fails, QVERIFY returns at
    // once and no override is set.
    QVERIFY(m_service.start());
    BuildConfig::overrideOrigin(m_service.origin());
  }
  void cleanup() {
    // The service object outlives the single test, so its routes and its request log are emptied
    // by hand. A leftover request would upset checks such as requests().size() being 1.
    m_service.stop();
    m_service.clearRoutes();
    m_service.clearRequests();
    BuildConfig::clearOverrides();
  }

  void readinessSendsTokenOnly() {
    // "units" is a list with one object in it; the extra pair of braces makes that list.
    m_service.on("GET", kPath,
                 FakeReply::json(200, {{"success", true},
                                       {"data", {{"units", {{{"unitId", 7}, {"kind", "enterprise"}}}}}}}));
    members::EnterpriseConfigurationService service(QStringLiteral("tok-1"));
    const QList<Json> rows = awaitTask(service.workspaceReadiness());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).value("unitId", 0), 7);

    const auto request = m_service.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    // The whole query is compared, which shows that a client built without a context adds no
    // "contextId".
    QCOMPARE(request.query, QByteArray("action=workspace_readiness"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-1"));
    QVERIFY(!request.hasHeader("x-veltro-identity-context"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
  }

  void emptyContextBehavesLikeNone() {
    // The reply has no "data" at all; a list read takes that as an empty list, not as an error.
    m_service.on("GET", kPath, FakeReply::json(200, {{"success", true}}));
    // A null QString given as the context must act as if the argument had been left out, so
    // neither an empty header nor an empty parameter may carry it.
    members::EnterpriseConfigurationService service(QStringLiteral("t"), QString());
    QCOMPARE(awaitTask(service.workspaceReadiness()).size(), 0);
    QVERIFY(!m_service.lastRequest().hasHeader("x-veltro-identity-context"));
    QCOMPARE(m_service.lastRequest().queryValue(QStringLiteral("contextId")), QString());
  }

  void contextGoesToHeaderAndQuery() {
    // "data" is present but null. The client then hands back the whole reply, just as it does when
    // the key is missing, and the expected text below shows both fields.
    m_service.on("GET", kPath, FakeReply::json(200, {{"success", true}, {"data", nullptr}}));
    members::EnterpriseConfigurationService service(QStringLiteral("t"), QStringLiteral("org_member:4"));
    QCOMPARE(outcomeOf(service.request(QStringLiteral("audit"), QStringLiteral("e1"))),
             QStringLiteral("ok {\"success\":true,\"data\":null}"));
    const auto request = m_service.lastRequest();
    QCOMPARE(request.header("x-veltro-identity-context"), QByteArray("org_member:4"));
    // The raw query pins the order of the parameters and the encoding: the colon becomes %3A here,
    // while the header above carries it as it is.
    QCOMPARE(request.query, QByteArray("action=audit&contextId=org_member%3A4&enterpriseId=e1"));
  }

  void valuesContextOverridesService() {
    m_service.on("POST", kPath, FakeReply::json(200, {{"success", true}, {"data", {{"a", 1}}}}));
    members::EnterpriseConfigurationService service(QStringLiteral("t"), QStringLiteral("org_member:4"));
    // The last argument turns the call into a POST. The context among the values, member 9, must
    // replace the constructor's member 4 in the header as well as in the body.
    QCOMPARE(outcomeOf(service.request(QStringLiteral("save"), std::nullopt, Json{{"contextId", "org_member:9"}}, true)),
             QStringLiteral("ok {\"a\":1}"));
    const auto request = m_service.lastRequest();
    QCOMPARE(request.header("x-veltro-identity-context"), QByteArray("org_member:9"));
    // With no enterprise given, the body has no "enterpriseId" key.
    QCOMPARE(requestJson(request), (Json{{"contextId", "org_member:9"}, {"action", "save"}}));
  }

  void readSendsValuesAsText() {
    m_service.on("GET", kPath, FakeReply::json(200, {{"success", true}}));
    members::EnterpriseConfigurationService service(QStringLiteral("t"));
    (void)outcomeOf(service.request(QStringLiteral("x"), std::nullopt, Json{{"flag", true}, {"n", 2}, {"s", "a b+c"}}));
    const auto request = m_service.lastRequest();
    // A read has no body, so JSON values become query text: true is sent as "true" and 2 as "2".
    QCOMPARE(request.queryValue(QStringLiteral("flag")), QStringLiteral("true"));
    QCOMPARE(request.queryValue(QStringLiteral("n")), QStringLiteral("2"));
    // Space and plus are the risky pair, as a bare plus in a query is often read as a space. Both
    // must come back unchanged.
    QCOMPARE(request.queryValue(QStringLiteral("s")), QStringLiteral("a b+c"));
  }

  void initializeWritesUnit() {
    m_service.on("POST", kPath, FakeReply::json(200, {{"success", true}, {"data", {{"unitId", "12"}}}}));
    members::EnterpriseConfigurationService service(QStringLiteral("tok"));
    const Json result = awaitTask(service.initializeEnterpriseWorkspace(QStringLiteral("12")));
    // The result is the content of "data", without the "success" envelope.
    QCOMPARE(result, (Json{{"unitId", "12"}}));
    const auto request = m_service.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    // A write leaves the query empty; action and values travel in the body.
    QCOMPARE(request.query, QByteArray());
    // The caller passes the unit id only. The client adds the confirmation flag and the action.
    QCOMPARE(requestJson(request),
             (Json{{"unitId", "12"}, {"confirmedEnterprise", true}, {"action", "initialize_enterprise_workspace"}}));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
  }

  // The expected column is written in the form outcomeOf() produces. Together the rows fix how a
  // reply is judged: unreadable bytes are a refusal with 502, readable JSON of the wrong shape is
  // a format error, and success needs both a good HTTP status and "success" as a real true.
  void replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole reply without data") << 200 << QByteArray(R"({"success":true})")
                                              << QStringLiteral("ok {\"success\":true}");
    // HTTP 200 does not make a success. With no "code" in the body, the refusal reports the HTTP
    // status, here 200.
    QTest::newRow("refused with 200") << 200 << QByteArray(R"({"success":false,"message":"x"})")
                                      << QStringLiteral("refused 200 x");
    // The body's "code" goes before the HTTP status, so 500 with code 409 is reported as 409.
    QTest::newRow("error and code") << 500 << QByteArray(R"({"error":"y","code":409})")
                                    << QStringLiteral("refused 409 y");
    QTest::newRow("error without code") << 500 << QByteArray(R"({"error":"y"})") << QStringLiteral("refused 500 y");
    // A null "error" counts as absent, and the text is then taken from "message".
    QTest::newRow("null error falls to message") << 403 << QByteArray(R"({"error":null,"message":"m"})")
                                                 << QStringLiteral("refused 403 m");
    // A fractional code is cut, not rounded: 422.7 becomes 422.
    QTest::newRow("fractional code") << 400 << QByteArray(R"({"error":"e","code":422.7})")
                                     << QStringLiteral("refused 422 e");
    // With neither "error" nor "message", a fixed text is shown next to the HTTP status.
    QTest::newRow("no text") << 404 << QByteArray("{}") << QStringLiteral("refused 404 请求失败，请保留修改后重试");
    // The reverse of a refusal with 200: the body claims success, but status 400 still makes it a
    // refusal.
    QTest::newRow("success true but status 400") << 400 << QByteArray(R"({"success":true,"data":{}})")
                                                 << QStringLiteral("refused 400 请求失败，请保留修改后重试");
    // The text "true" is not converted; only the JSON boolean counts.
    QTest::newRow("success as text is no success") << 200 << QByteArray(R"({"success":"true"})")
                                                   << QStringLiteral("refused 200 请求失败，请保留修改后重试");
    // The service answered 200, yet 502 is reported, because a body that cannot be decoded is
    // treated as a failure of the service.
    QTest::newRow("not json") << 200 << QByteArray("<html>") << QStringLiteral("refused 502 服务返回内容不可用，请保留修改后重试");
    // The byte 0xff never occurs in valid UTF-8, so this body is rejected as unreadable although
    // its JSON structure is complete.
    QTest::newRow("bad utf-8") << 200 << QByteArray("{\"a\":\"\xff\"}")
                               << QStringLiteral("refused 502 服务返回内容不可用，请保留修改后重试");
    // Valid JSON, but the top level is a list and not an object, hence the format error and not
    // the 502 of the rows above.
    QTest::newRow("json list") << 200 << QByteArray("[]") << QStringLiteral("format");
    QTest::newRow("data of wrong kind") << 200 << QByteArray(R"({"success":true,"data":[1]})")
                                        << QStringLiteral("format");
    // A code given as text is not parsed into 409. The wrong type outweighs the usable error text,
    // and the whole reply becomes a format error.
    QTest::newRow("code as text") << 500 << QByteArray(R"({"error":"e","code":"409"})") << QStringLiteral("format");
  }
  void replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // Raw bytes let a row send malformed JSON and invalid UTF-8 exactly as written.
    m_service.on("GET", kPath, FakeReply::bytes(status, body, "application/json"));
    members::EnterpriseConfigurationService service(QStringLiteral("t"));
    QCOMPARE(outcomeOf(service.request(QStringLiteral("load"), QStringLiteral("e"))), expected);
  }

  void listItemThatIsNoMapIsAFormatError() {
    // "units" is a list as it should be, but its one item is the number 1. The bad row is reported
    // and not skipped.
    m_service.on("GET", kPath, FakeReply::json(200, {{"success", true}, {"data", {{"units", {1}}}}}));
    members::EnterpriseConfigurationService service(QStringLiteral("t"));
    QVERIFY_THROWS_EXCEPTION(members::EnterpriseConfigurationFormatError, awaitTask(service.workspaceReadiness()));
  }

  void disposeAbortsCallsInFlightAndLater() {
    // The route never answers, so the call can end only through dispose().
    m_service.on("GET", kPath, FakeReply::never());
    members::EnterpriseConfigurationService service(QStringLiteral("t"));
    // The state is shared with the collecting task, so the outcome can still be read after the
    // call has ended.
    auto state = std::make_shared<TaskState<QList<Json>>>();
    collectTask(service.workspaceReadiness(), state);
    // Without this wait, dispose() might run before the request had left, and the test would not
    // cover a call in flight.
    QVERIFY(m_service.waitForRequests(1));
    service.dispose();
    // The 5 seconds are only an upper limit; the wait ends as soon as the task is done.
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QVERIFY(state->error);
    try {
      // Rethrown to get at its type; an abort must surface as an HttpError of kind Cancelled.
      std::rethrow_exception(state->error);
    } catch (const net::HttpError &error) {
      QCOMPARE(error.kind(), net::HttpFailure::Cancelled);
    }
    // A call begun after dispose() fails the same way as the one that was aborted.
    QCOMPARE(outcomeOf(service.request(QStringLiteral("load"))), QStringLiteral("http RequestCancelled"));
    // Still one request in the log, so the later call was stopped before anything was sent.
    QCOMPARE(m_service.requests().size(), 1);
  }

  void destroyedServiceLetsItsCallFail() {
    // The 200 ms delay leaves time for the client to be destroyed while its reply is still
    // pending.
    m_service.on("GET", kPath, FakeReply::json(200, {{"success", true}}).withDelay(200ms));
    auto state = std::make_shared<TaskState<QList<Json>>>();
    {
      members::EnterpriseConfigurationService service(QStringLiteral("t"));
      // The client is a local of this inner block and is destroyed at its end, while the call's
      // state lives on outside.
      collectTask(service.workspaceReadiness(), state);
      QVERIFY(m_service.waitForRequests(1));
    }
    // The task has to finish although its client is gone; a call left hanging would run into the
    // time limit here.
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    // Only a failure is required, of whatever kind.
    QVERIFY(state->error);
  }

 private:
  FakeService m_service;
};

VELTRO_TEST_MAIN(EnterpriseConfigurationServiceTest)
#include "enterprise_configuration_service_test.moc"
