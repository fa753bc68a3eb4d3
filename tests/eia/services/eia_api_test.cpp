// External authorizations and the scoped EIA review of EiaApi against the fake service.

#include "endpoint_test.h"
#include "eia/models/external_authorization.h"
#include "files/models/picked_file.h"
#include "eia/services/eia_api.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

// The organization context of the scoped calls. It is expected twice in a request, as context_id
// in the query and in the identity header.
const QString kContext = QStringLiteral("org_member:7");

using Pairs = QList<std::pair<QString, QString>>;

// Keeps the text fields of a form in the order they were sent, so that tests can address them by
// index. Parts with a file name are left out; their bodies are arbitrary bytes and not UTF-8 text.
Pairs multipartFields(const QList<MultipartPart> &parts) {
  Pairs fields;
  for (const MultipartPart &part : parts) {
    if (part.fileName.isEmpty()) fields.append({part.name, QString::fromUtf8(part.body)});
  }
  return fields;
}

}  // namespace

// QObject has to be the first base, as moc requires. EndpointTest supplies the fake service, the
// client and run(), which waits for a call and hands back its value or its failure.
class EiaApiTest : public QObject, public EndpointTest<EiaApi> {
  Q_OBJECT

 private:
  // Real files are needed because an upload wants a path on disk. The directory is removed
  // together with the test object.
  QTemporaryDir m_dir;

 private Q_SLOTS:
  void init() {
    QVERIFY(m_dir.isValid());
    QVERIFY(startService());
    // Answers any route a test did not register with a plain success, so tests that only look at
    // the request need no reply of their own. Such requests are still recorded and counted.
    service().onAnyOther([](const ServerRequest &) { return FakeReply::ok({{"ok", true}}); });
  }

  void cleanup() { stopService(); }

  // Both reads use one endpoint and are told apart by the action in the query, so the handler
  // branches on it. lastRequest() moves on with each call and has to be examined before the next
  // one.
  void externalAuthorizations() {
    service().on("GET", apiPath("external_authorizations.php"), [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"detail") {
        // The log list holds an object and the number 2, and a single log is expected to remain:
        // an entry of the wrong type is dropped without failing the whole detail. The summary
        // comes with spaces to show that it is trimmed.
        return FakeReply::ok({{"item", {{"id", 5}, {"title", "第三方检测"}}},
                              {"status_logs", ordered_json::array({{{"id", 1}}, 2})},
                              {"scope_summary", " 仅限许可证 "}});
      }
      // Four entries: a plain row, one with id 0, a bare string and one without an id. Two of them
      // are to survive the parsing.
      return FakeReply::ok({{"rows", ordered_json::array({{{"id", 1}}, {{"id", 0}}, "x", {{"title", "t"}}})}});
    });
    // The filter is trimmed and lower-cased, so " Active " is sent as status=active. A word that
    // is no known status, as in the next call, leaves the parameter out instead of being sent on.
    auto list = run(client().getExternalAuthorizations(QStringLiteral(" Active ")));
    EXPECT_VALUE(list);
    QCOMPARE(list->value->items.size(), 2);
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=list&limit=50&status=active"));
    // Unlike the review calls further down, this read carries no identity context.
    QVERIFY(!service().lastRequest().hasHeader("X-VEltro-Identity-Context"));
    EXPECT_VALUE(run(client().getExternalAuthorizations(QStringLiteral("unknown"))));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=list&limit=50"));
    auto detail = run(client().getExternalAuthorizationDetail(5));
    EXPECT_VALUE(detail);
    QCOMPARE(detail->value->authorization.id(), qint64(5));
    QCOMPARE(detail->value->authorization.statusLogs().size(), 1);
    QCOMPARE(detail->value->scopeSummary, QStringLiteral("仅限许可证"));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=detail&id=5"));
    // The number of requests is taken first, so the comparison after the call with id 0 proves
    // that it was rejected before anything was sent. Code 0 marks such a local failure.
    const int sent = service().requests().size();
    EXPECT_FAILURE(run(client().getExternalAuthorizationDetail(0)), "ApiException", "请选择有效的外部授权记录", 0);
    QCOMPARE(service().requests().size(), sent);
  }

  // A row fills either failure or body. An empty failure means that the draft is accepted and body
  // is the exact JSON expected.
  void authorizationDrafts_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("body");
    QTest::newRow("no title") << " " << "d" << "" << "草稿标题不能为空" << "";
    QTest::newRow("no content") << "t" << " " << " " << "草稿内容或补充说明至少填写一项" << "";
    // A note alone is enough. " 授权 " and " 补充 " are sent trimmed, while the empty description and
    // the empty file list are still sent as "" and [].
    QTest::newRow("only a note") << " 授权 " << "" << " 补充 " << ""
                                 << "{\"title\":\"授权\",\"description\":\"\",\"supplementNote\":\"补充\",\"relatedFileIds\":[]}";
  }

  void authorizationDrafts() {
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, note);
    QFETCH(QString, failure);
    QFETCH(QString, body);
    // The arguments are the description, the note and then the title, which is not the order of
    // the columns. All three are strings, so a swap would compile.
    auto out = run(client().submitExternalAuthorizationDraft(description, note, title));
    if (!failure.isEmpty()) {
      EXPECT_FAILURE(out, "ApiException", failure, 0);
      QCOMPARE(service().requests().size(), 0);
      return;
    }
    EXPECT_VALUE(out);
    QCOMPARE(service().lastRequest().path, apiPath("external_authorization_drafts.php"));
    // Compared as text and not as parsed JSON, so the order of the keys and the compact form count
    // too.
    QCOMPARE(QString::fromUtf8(service().lastRequest().body), body);
  }

  // call selects the method in the switch of eiaReviewReads(). The query and identity columns must
  // name the same context, since a request carries it in both places.
  void eiaReviewReads_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("identity");
    QTest::newRow("projects, personal") << 0 << "action=eia_projects&context_id=personal" << QByteArray("personal");
    QTest::newRow("bootstrap") << 1 << "action=eia_bootstrap&context_id=org_member:7" << QByteArray("org_member:7");
    QTest::newRow("result entry") << 2 << "action=eia_result_entry&id=p9&context_id=org_member:7" << QByteArray("org_member:7");
  }

  void eiaReviewReads() {
    QFETCH(int, call);
    QFETCH(QString, query);
    QFETCH(QByteArray, identity);
    std::shared_ptr<Outcome<Json>> out;
    switch (call) {
      // A context of blanks only falls back to "personal", in the query as well as in the header.
      case 0: out = run(client().getScopedEiaReviewProjects(QStringLiteral("  "))); break;
      case 1: out = run(client().getScopedEiaReviewBootstrap(kContext)); break;
      // The project id is trimmed before it is sent, so " p9 " becomes id=p9.
      default: out = run(client().getScopedEiaReviewProjectResultEntry(QStringLiteral(" p9 "), kContext)); break;
    }
    EXPECT_VALUE(out);
    QCOMPARE(service().lastRequest().path, apiPath("ai_chat_workflows.php"));
    QCOMPARE(queryText(service().lastRequest()), query);
    QCOMPARE(service().lastRequest().header("X-VEltro-Identity-Context"), identity);
  }

  // The first attempt gets no answer and times out, the second succeeds. The form of the second is
  // examined in full, and its request id is then compared with that of the first.
  void eiaUploadRetriesOnceWithTheSameRequestId() {
    const QString path = m_dir.filePath(QStringLiteral("report.docx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 report");
    file.close();
    // Shortens the real time limits so that an unanswered request fails quickly: at this factor a
    // limit of 60 s would last 120 ms.
    api::fileapi::setTimeoutScaleForTesting(0.002);
    service().onSequence("POST", apiPath("ai_chat_workflows.php"), {FakeReply::never(), FakeReply::ok({{"projectId", "p1"}})});
    // Records the pauses the client asks for, so the pause before a retry can be checked by its
    // length.
    RecordedDelays delays;
    // The empty request id makes the client create one, and the missing context means "personal".
    // The file name, the experience code and the validation type carry spaces that have to be
    // trimmed.
    auto out = run(client().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path, QStringLiteral(" 环评报告书.docx ")),
                                                       QString(), std::nullopt, QStringLiteral(" 12345 "),
                                                       QStringLiteral(" code "), delays.delay()));
    EXPECT_VALUE(out);
    QCOMPARE((*out->value)["projectId"].get<std::string>(), std::string("p1"));
    // One recorded pause of 300 means exactly one retry.
    QCOMPARE(*delays.pauses, QList<qint64>{300});
    const QList<ServerRequest> requests = service().requests("POST", apiPath("ai_chat_workflows.php"));
    QCOMPARE(requests.size(), 2);
    const ServerRequest request = requests.last();
    QCOMPARE(queryText(request), QStringLiteral("action=eia_upload&context_id=personal"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), QByteArray("personal"));
    QVERIFY(request.header("content-type").startsWith("multipart/form-data"));
    const QList<MultipartPart> parts = requestMultipart(request);
    const Pairs fields = multipartFields(parts);
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.at(0), (std::pair<QString, QString>("action", "eia_upload")));
    QCOMPARE(fields.at(1), (std::pair<QString, QString>("context_id", "personal")));
    QCOMPARE(fields.at(2), (std::pair<QString, QString>("validation_type", "code")));
    QCOMPARE(fields.at(3), (std::pair<QString, QString>("experience_code", "12345")));
    // Only the name is checked here, as the value is generated. The first attempt may have reached
    // the service before it timed out, and an unchanged id is what lets a repeat be recognised.
    QCOMPARE(fields.at(4).first, QStringLiteral("client_request_id"));
    QCOMPARE(fields.at(5), (std::pair<QString, QString>("original_filename_utf8", "环评报告书.docx")));
    // Both attempts carry the same request id.
    QCOMPARE(multipartFields(requestMultipart(requests.first())).at(4), fields.at(4));
    QCOMPARE(parts.last().name, QStringLiteral("file"));
    // The part itself is called "upload" with the original extension. The real, non-ASCII name
    // travels in the field original_filename_utf8, apart from the part's header.
    QCOMPARE(parts.last().fileName, QStringLiteral("upload.docx"));
    QCOMPARE(parts.last().contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parts.last().body, QByteArray("PK\x03\x04 report"));
  }

  void eiaUploadFailures() {
    api::fileapi::setTimeoutScaleForTesting(0.002);
    RecordedDelays delays;
    // A file given as bytes has no path, so the upload fails before any request.
    auto noPath = run(client().uploadScopedEiaReviewProject(files::PickedFile::fromBytes(QStringLiteral("a.pdf"), "x"), QString(),
                                                          kContext, QString(), QStringLiteral("credits"), delays.delay()));
    EXPECT_FAILURE(noPath, "ApiException", "当前平台无法获取上传文件路径", 0);
    // This file has no path either, yet the failure is an ArgumentError: the malformed request id
    // is examined before the path.
    auto badId = run(client().uploadScopedEiaReviewProject(files::PickedFile::fromBytes(QStringLiteral("a.pdf"), "x"),
                                                         QStringLiteral("nope"), kContext, QString(),
                                                         QStringLiteral("credits"), delays.delay()));
    QCOMPARE(badId->failure->type, QStringLiteral("ArgumentError"));
    QCOMPARE(service().requests().size(), 0);

    const QString path = m_dir.filePath(QStringLiteral("r.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-");
    file.close();
    // No attempt is ever answered, so the retry runs into the time limit as well and the text for
    // a timeout comes out.
    service().on("POST", apiPath("ai_chat_workflows.php"), FakeReply::never());
    EXPECT_FAILURE(run(client().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path), QString(), kContext, QString(),
                                                          QStringLiteral("credits"), delays.delay())),
                   "ApiException", "上传超时，请稍后查看项目列表", 0);
    // Registering the route again replaces the answer before. A connection closed without a reply
    // has to be told apart from a timeout, because the two texts give the user different advice.
    service().on("POST", apiPath("ai_chat_workflows.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(client().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path), QString(), kContext, QString(),
                                                          QStringLiteral("credits"), delays.delay())),
                   "ApiException", "上传失败，网络连接异常", 0);
    // The HTTP status is 200 and the refusal lies in the envelope. Its own code, 402, and its
    // message have to reach the caller.
    service().on("POST", apiPath("ai_chat_workflows.php"), FakeReply::error(200, QStringLiteral("额度不足"), 402));
    EXPECT_FAILURE(run(client().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path), QString(), kContext, QString(),
                                                          QStringLiteral("credits"), delays.delay())),
                   "ApiException", "额度不足", 402);
  }
};

VELTRO_TEST_MAIN(EiaApiTest)
#include "eia_api_test.moc"
