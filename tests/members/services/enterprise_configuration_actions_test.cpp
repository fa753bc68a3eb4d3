// The configuration service's actions: what each revisioned write sends, the list reads, and the
// record preview of the workflow endpoint.

#include "await_task.h"
#include "endpoint_test.h"
#include "members/services/enterprise_configuration_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;

namespace {

// Route of the revisioned writes and the list reads; the client picks the method, and all of them
// share this one path.
const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");
// The record preview goes to this second endpoint, whose replies carry "status":"ok" where the
// configuration endpoint sends "success":true.
const QString kPreviewPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");

// Only the revision varies. Tests pass a number other than the one they send, so a snapshot that
// merely echoed the request would be noticed.
ServerReply snapshotReply(qint64 revision) {
  return FakeReply::json(200, Json{{"success", true}, {"data", {{"revision", revision}, {"config", {{"members", Json::array()}}}}}});
}

}  // namespace

// Each test registers its route, builds its own client, awaits one or more calls and then checks
// the last request the fake service recorded. The service and its start and stop come from
// EndpointTest, so no client state passes from one test to the next.
class EnterpriseConfigurationActionsTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  // When this check fails, Qt Test skips the test function, so no test runs against a service that
  // did not start.
  void init() { QVERIFY(startService()); }
  void cleanup() {
    stopService();
    // Overrides are global to the process and would otherwise still hold when the next test
    // starts.
    BuildConfig::clearOverrides();
  }

  void saveSendsRevisionAndReason() {
    service().on("POST", kPath, snapshotReply(8));
    EnterpriseConfigurationService client(QStringLiteral("tok"), QStringLiteral("org_member:3"));
    // The expected revision sent is 7 and the reply says 8, so the check below proves that the
    // snapshot is read from the answer.
    const EnterpriseConfiguration snapshot =
        awaitTask(client.save(QStringLiteral("e1"), Json{{"members", Json::array()}}, 7, QStringLiteral("调整")));
    QCOMPARE(snapshot.revision, 8);
    // The body is compared as a whole, so a surplus field fails as surely as a missing one. The
    // context given to the constructor turns up here as "contextId".
    QCOMPARE(requestJson(service().lastRequest()),
             (Json{{"config", {{"members", Json::array()}}},
                   {"expectedRevision", 7},
                   {"reason", "调整"},
                   {"action", "save"},
                   {"contextId", "org_member:3"},
                   {"enterpriseId", "e1"}}));
  }

  void adoptAndHandover() {
    service().on("POST", kPath, snapshotReply(2));
    EnterpriseConfigurationService client(QStringLiteral("tok"));
    (void)awaitTask(client.adoptTemplate(QStringLiteral("e1"), QStringLiteral("12"), 1));
    // Taken before the handover call, because lastRequest() will then return that later request.
    const Json adopt = requestJson(service().lastRequest());
    QCOMPARE(adopt["publicTemplateId"], Json("12"));
    // The caller names no target template; the field is still sent, as an empty text.
    QCOMPARE(adopt["targetTemplateId"], Json(""));
    // No reason was passed either, so this text is the client's own default.
    QCOMPARE(adopt["reason"], Json("采用适用公共模板，保留企业现有版本"));
    (void)awaitTask(client.handover(QStringLiteral("e1"), QStringLiteral("m1"), QStringLiteral("m2"), {QStringLiteral("r1")},
                                    {}, 2, QStringLiteral("交接")));
    const Json handover = requestJson(service().lastRequest());
    QCOMPARE(handover["responsibilityIds"], Json::array({"r1"}));
    // An empty task list goes out as an empty array, not as a missing field.
    QCOMPARE(handover["taskIds"], Json::array());
    QCOMPARE(handover["action"], Json("handover"));
  }

  void listReads() {
    // The reply holds "events" only. The audit read finds one row in it, and the template read,
    // answered by the same route, finds no list of its own.
    service().on("GET", kPath, FakeReply::json(200, Json{{"success", true}, {"data", {{"events", {{{"reason", "r"}}}}}}}));
    EnterpriseConfigurationService client(QStringLiteral("tok"));
    QCOMPARE(awaitTask(client.audit(QStringLiteral("e1"))).size(), 1);
    QCOMPARE(service().lastRequest().queryValue(QStringLiteral("enterpriseId")), QStringLiteral("e1"));
    QCOMPARE(awaitTask(client.publicTemplates()).size(), 0);  // no "templates": an empty list
    // Public templates are asked for without an enterprise. The raw query is searched, so even an
    // empty "enterpriseId" parameter would fail here.
    QVERIFY(!service().lastRequest().query.contains("enterpriseId"));
  }

  void previewSendsBody() {
    // The smallest preview shown here to be accepted: "preview" true, "writesPerformed" false, and
    // a form record holding both "formSnapshot" and "values".
    service().on("POST", kPreviewPath,
                 FakeReply::json(200, Json{{"status", "ok"},
                                           {"data", {{"preview", true}, {"writesPerformed", false},
                                                     {"formRecord", {{"formSnapshot", Json::object()}, {"values", Json::object()}}}}}}));
    EnterpriseConfigurationService client(QStringLiteral("tok"), QStringLiteral("org_member:3"));
    const Json record = awaitTask(client.previewRecordTemplate(QStringLiteral("e1"), QStringLiteral("o1"), Json{{"id", "t"}}, Json::object()));
    // The snapshot sits at the top level of the result, so the client returns the form record
    // itself and not the "data" around it.
    QVERIFY(record.contains("formSnapshot"));
    const auto request = service().lastRequest();
    // The empty record rule is sent as an empty object. For this endpoint too the context goes
    // into the body, and the header checked below repeats it.
    QCOMPARE(requestJson(request), (Json{{"action", "preview_record_template"}, {"enterpriseId", "e1"}, {"objectId", "o1"},
                                         {"template", {{"id", "t"}}}, {"recordRule", Json::object()}, {"contextId", "org_member:3"}}));
    QCOMPARE(request.header("x-veltro-identity-context"), QByteArray("org_member:3"));
  }

  // Each row pairs a raw reply with the message and code the exception must carry. The code need
  // not be the HTTP status: the first two rows answer 200 and must end as 502.
  void previewReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::newRow("writes performed") << 200 << QByteArray(R"({"status":"ok","data":{"preview":true,"writesPerformed":true,"formRecord":{}}})")
                                      << QStringLiteral("服务未返回有效的运行表预览") << qint64(502);
    // "status", "preview" and "writesPerformed" are all in order here; the form record lacks
    // "formSnapshot" and "values", and that alone makes the preview invalid.
    QTest::newRow("supplements missing") << 200
                                         << QByteArray(R"({"status":"ok","data":{"preview":true,"writesPerformed":false,"formRecord":{"generationKey":{}}}})")
                                         << QStringLiteral("服务未返回有效的运行表预览") << qint64(502);
    // The service's own "errorCode" wins over the HTTP status: 422 arrives, 4040 is reported.
    QTest::newRow("refused") << 422 << QByteArray(R"({"status":"error","message":"对象不存在","errorCode":4040})")
                             << QStringLiteral("对象不存在") << qint64(4040);
    // With no JSON to read, the HTTP status 500 is kept and a fixed text stands in for the
    // message, so the markup never reaches the user.
    QTest::newRow("not json") << 500 << QByteArray("<html>") << QStringLiteral("预览暂时无法读取，请重试") << qint64(500);
  }
  void previewReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    // Sent as raw bytes, since a row may hold a body that is not JSON at all.
    service().on("POST", kPreviewPath, FakeReply::bytes(status, body, "application/json"));
    EnterpriseConfigurationService client(QStringLiteral("tok"));
    try {
      (void)awaitTask(client.previewRecordTemplate(QStringLiteral("e1"), QStringLiteral("o"), Json::object(), Json::object()));
      // Reached only if the call returned normally; without it a preview wrongly accepted would
      // pass the test unnoticed.
      QFAIL("no failure");
    } catch (const EnterpriseConfigurationApiException &error) {
      // Both values are read from the exception, which is why the call is wrapped in a try block.
      // An exception of another type is not caught here.
      QCOMPARE(error.message(), message);
      QCOMPARE(error.statusCode(), code);
    }
  }
};

VELTRO_TEST_MAIN(EnterpriseConfigurationActionsTest)
#include "enterprise_configuration_actions_test.moc"
