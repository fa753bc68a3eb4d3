// The artifact workflow client against the fake service: addresses, query clamps, bodies, headers,
// the job and page readers, the error mapping, and the download with its cap and checks.

#include "endpoint_test.h"
#include "foundation/crypto/crypto.h"
#include "chat/services/artifact_workflow_api_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kContext = QStringLiteral("org_member:7");

// The job as the service sends it, with forms the reader has to convert: the version is the text
// "7", the digest is in capitals, one key is in snake case, and no creation time is given. Tests
// pass another status to steer the reading.
ordered_json job(const char *status = "处理中") {
  // ordered_json::array is spelled out because nlohmann may take nested braces of pairs for an
  // object.
  return {{"jobId", "j1"}, {"workflowType", "presentation"}, {"status", status}, {"title", "汇报"},
          {"version", "7"}, {"attempt", 2}, {"source_message_id", "m1"},
          {"artifacts", ordered_json::array({{{"artifactId", "a1"}, {"filename", "r.pdf"}, {"size", 9},
                                              {"sha256", "ABC"}}})}};
}

// Nine bytes, beginning with the PDF signature the download looks for; the size and digest rows
// below are worked out from it.
const QByteArray kPdf = "%PDF-1.7\n";

}  // namespace

class ArtifactWorkflowApiTest : public QObject, public EndpointTest<ArtifactWorkflowApiService> {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QVERIFY(startService()); }
  void cleanup() { stopService(); }

  void refusesEmptyTokenAndContext() {
    // A blank token is refused while the client is built, so this throws directly; a blank
    // workspace is found later, in the call, and comes back as a failure of the run.
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)client(QStringLiteral("  ")));
    EXPECT_FAILURE(run(client().getJob(QStringLiteral(" "), QStringLiteral("j1"))), "ArgumentError", "工作区不能为空");
    // Neither refusal may cost a request.
    QCOMPARE(service().requests().size(), 0);
  }

  void listClampsAndReadsThePage_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("query");
    // Limits are held to 1 to 100, so 0 becomes 1 and 500 becomes 100. The session is trimmed, and
    // a blank one leaves its key out of the query.
    QTest::newRow("limit 0") << 0 << qint64(5) << " s1 " << "contextId=org_member:7&limit=1&offset=5&chatSessionId=s1";
    QTest::newRow("limit 500, negative offset") << 500 << qint64(-3) << "" << "contextId=org_member:7&limit=100&offset=0";
    // The column is qint64 because the row asks for 2^33, which does not fit an int. The client
    // sends 2^31, that is 2147483648.
    QTest::newRow("offset beyond 2^31") << 20 << (qint64(1) << 33) << "" << "contextId=org_member:7&limit=20&offset=2147483648";
  }
  void listClampsAndReadsThePage() {
    QFETCH(int, limit);
    QFETCH(qint64, offset);
    QFETCH(QString, session);
    QFETCH(QString, query);
    service().on("GET", "/ai/artifact-workflows", FakeReply::json(200, {{"jobs", ordered_json::array({job()})}, {"total", 1}}));
    auto out = run(client().list(session, QStringLiteral(" org_member:7 "), limit, offset));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->total, 1);
    // These checks read back what job() wrote: "处理中" as processing, "7" as the number 7, ABC as
    // abc, and the missing creation time as the epoch.
    const ArtifactWorkflow &j = out->value->jobs.first();
    QCOMPARE(j.workflowType, ArtifactWorkflowType::presentation);
    QCOMPARE(j.status, ArtifactWorkflowStatus::processing);
    QCOMPARE(j.version, 7);
    QCOMPARE(j.sourceMessageId, QStringLiteral("m1"));
    QCOMPARE(j.createdAt.toMSecsSinceEpoch(), 0);
    QCOMPARE(j.artifacts.first().sha256, QStringLiteral("abc"));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(queryText(request), query);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    // The workspace was passed with outer spaces; the header and the query both carry it trimmed.
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
  }

  void postsBodiesToOneEncodedSegment() {
    service().on("POST", "/ai/artifact-workflows/*", FakeReply::json(200, {{"job", job("排队")}}));
    auto out = run(client().retry(QStringLiteral(" r1 "), kContext, 7, QStringLiteral(" a/b ")));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, ArtifactWorkflowStatus::queued);
    const ServerRequest request = service().lastRequest();
    // The slash of the job id is encoded as %2F, so " a/b " stays one path segment. Left bare, it
    // would address a different path.
    QCOMPARE(request.target, QByteArray("/ai/artifact-workflows/a%2Fb/retry"));
    // The body is compared as raw bytes, which fixes the key order; the request id is trimmed and
    // the version stays a number.
    QCOMPARE(request.body, QByteArray(R"({"contextId":"org_member:7","clientRequestId":"r1","expectedVersion":7})"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    service().on("POST", "/ai/artifact-workflows/j1/confirm", FakeReply::json(200, {{"job", job("完成")}}));
    EXPECT_VALUE(run(client().confirmPresentation(QStringLiteral(" t "), kContext, QStringLiteral("j1"))));
    QCOMPARE(service().lastRequest().body, QByteArray(R"({"contextId":"org_member:7","confirmationToken":"t"})"));
  }

  void errors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("key");
    // A detail object supplies both the message and the machine-readable key. In the rows without
    // such an object the key is expected to be empty.
    QTest::newRow("409 detail object") << 409 << QByteArray(R"({"detail":{"error":"VERSION_CONFLICT","message":"版本已变化"}})")
                                       << "版本已变化" << 409 << "VERSION_CONFLICT";
    // When the body cannot be read, the text is chosen by the HTTP status.
    QTest::newRow("409 not json") << 409 << QByteArray("oops") << "任务状态已变化，请刷新后重试" << 409 << "";
    // A server text of 161 characters is too long to be passed on, so the general text for the
    // status replaces it.
    QTest::newRow("500 long message") << 500 << ("{\"message\":\"" + QByteArray(161, 'x') + "\"}") << "操作未完成，请稍后重试" << 500 << "";
    QTest::newRow("403 detail text") << 403 << QByteArray(R"({"detail":"禁止访问"})") << "禁止访问" << 403 << "";
    QTest::newRow("401 empty") << 401 << QByteArray() << "当前账号无权访问该任务" << 401 << "";
    QTest::newRow("404") << 404 << QByteArray("{}") << "任务或结果文件不存在" << 404 << "";
    // A 200 whose body has the wrong shape is a failure as well, and it still carries 200 as its
    // code.
    QTest::newRow("200 array") << 200 << QByteArray("[]") << "服务器响应格式不正确" << 200 << "";
    QTest::newRow("200 without job") << 200 << QByteArray("{}") << "服务器未返回任务信息" << 200 << "";
  }
  void errors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, key);
    // The raw bytes are sent as they are, which lets rows serve bodies that are not JSON or are
    // empty.
    service().on("GET", "/ai/artifact-workflows/j1", ServerReply::json(status, body));
    auto out = run(client().getJob(kContext, QStringLiteral("j1")));
    EXPECT_FAILURE(out, "ArtifactWorkflowApiException", message, code);
    QCOMPARE(out->failure->key.value_or(QString()), key);
  }

  void unsupportedStatusFailsThePage() {
    // The first job is well formed and the second has an unknown status. The page fails as a
    // whole; the bad job is not skipped.
    service().on("GET", "/ai/artifact-workflows",
                 FakeReply::json(200, {{"jobs", ordered_json::array({job(), job("暂停")})}}));
    auto out = run(client().list({}, kContext, 20, 0));
    // The run has to be finished before out->failure means anything.
    QVERIFY(finish(out));
    QVERIFY(out->failure.has_value());
    QCOMPARE(out->failure->message, QStringLiteral("Unsupported artifact workflow status"));
  }

  void downloadChecksSizeAndDigest_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sha");
    QTest::addColumn<QString>("failure");  // empty: success
    const QString digest = crypto::sha256Hex(kPdf);
    // Size 0 and an empty digest mean that nothing was announced, and both checks are left out.
    QTest::newRow("no checks given") << qint64(0) << QString() << QString();
    // The digest is given in capitals to show that its case does not matter.
    QTest::newRow("matching size and digest") << qint64(kPdf.size()) << digest.toUpper() << QString();
    QTest::newRow("wrong size") << qint64(kPdf.size() + 1) << QString() << "结果文件传输不完整";
    // Size 0 switches the length check off, so the digest alone decides this row.
    QTest::newRow("wrong digest") << qint64(0) << QString(64, u'0') << "结果文件校验失败";
    // The service still sends nine bytes here, so the refusal can only stem from the listed size.
    QTest::newRow("listed size over the cap") << (ArtifactWorkflowApiService::kMaxDownloadBytes + 1) << QString() << "结果文件过大";
  }
  void downloadChecksSizeAndDigest() {
    QFETCH(qint64, size);
    QFETCH(QString, sha);
    QFETCH(QString, failure);
    service().on("GET", "/ai/artifact-workflows/j1/artifacts/a1", FakeReply::bytes(200, kPdf, "application/pdf"));
    auto out = run(client().downloadArtifact(QStringLiteral("a1"), kContext, QStringLiteral("报告.pdf"), QStringLiteral("j1"),
                                             QStringLiteral("application/pdf"), size, sha));
    if (failure.isEmpty()) {
      EXPECT_VALUE(out);
      QCOMPARE(out->value->bytes, kPdf);
      QCOMPARE(out->value->fileName, QStringLiteral("报告.pdf"));
      QCOMPARE(out->value->contentType, QStringLiteral("application/pdf"));
      // The answer is a file, so the download accepts any type, unlike the JSON calls.
      QCOMPARE(service().lastRequest().header("accept"), QByteArray("*/*"));
      QVERIFY(!service().lastRequest().hasHeader("content-type"));
    } else {
      EXPECT_FAILURE(out, "ArtifactWorkflowApiException", failure);
    }
  }

  void downloadStopsPastTheCap() {
    // No length announced: the stream itself is cut off once it passes 128 MiB.
    ServerReply reply;
    reply.headers = {{"Content-Type", "application/pdf"}};
    // Chunked framing carries no Content-Length, and the call below passes no size, so the client
    // cannot refuse early.
    reply.framing = ServerReply::Framing::Chunked;
    reply.generatedLength = ArtifactWorkflowApiService::kMaxDownloadBytes + 1;
    // Fragments are made on demand, at most 1 MiB each, so the service need not hold the whole
    // body of more than 128 MiB in memory.
    reply.generator = [](qint64 offset, qint64 maxBytes) {
      QByteArray fragment(int(std::min<qint64>(maxBytes, 1 << 20)), 'x');
      // The first fragment starts with the PDF signature; otherwise the content check could fail
      // the download in place of the cap. Five bytes replace five, so the length stays the same.
      if (offset == 0) fragment.replace(0, 5, "%PDF-");
      return fragment;
    };
    service().on("GET", "/ai/artifact-workflows/j1/artifacts/a1", reply);
    EXPECT_FAILURE(run(client().downloadArtifact(QStringLiteral("a1"), kContext, QStringLiteral("r.pdf"),
                                                 QStringLiteral("j1"), QStringLiteral("application/pdf"))),
                   "ArtifactWorkflowApiException", "结果文件过大", 413);
  }

  void unsafeDownload() {
    // The bytes are labelled as a PDF but start with MZ. With no size or digest passed, the
    // content itself has to cause the 422.
    service().on("GET", "/ai/artifact-workflows/j1/artifacts/a1", FakeReply::bytes(200, "MZ not a pdf", "application/pdf"));
    EXPECT_FAILURE(run(client().downloadArtifact(QStringLiteral("a1"), kContext, QStringLiteral("r.pdf"),
                                                 QStringLiteral("j1"), QStringLiteral("application/pdf"))),
                   "ArtifactWorkflowApiException", "结果文件未通过安全校验", 422);
  }

  void messageOrigin() {
    ArtifactWorkflow j;
    // A job without any recorded origin matches every message.
    QVERIFY(artifactWorkflowMatchesMessageOrigin(j, QStringLiteral("any"), {}));
    j.sourceTurnId = QStringLiteral("t1");
    // With a turn id recorded, the turn decides and is trimmed before the comparison: " t1 "
    // matches, t2 does not.
    QVERIFY(artifactWorkflowMatchesMessageOrigin(j, QStringLiteral("m"), QStringLiteral(" t1 ")));
    QVERIFY(!artifactWorkflowMatchesMessageOrigin(j, QStringLiteral("m"), QStringLiteral("t2")));
    j.sourceMessageId = QStringLiteral("m1");
    // An equal message id is enough, even though the job also has a turn id and none is passed.
    QVERIFY(artifactWorkflowMatchesMessageOrigin(j, QStringLiteral("m1"), {}));
  }
};

VELTRO_TEST_MAIN(ArtifactWorkflowApiTest)
#include "artifact_workflow_api_test.moc"
