// AI chat attachment workflow endpoints against the fake service: scopes, bodies, discovery paging,
// the unknown outcome of a spreadsheet start, the transient retry and the validated download.

#include "endpoint_test.h"
#include "chat/services/chat_api.h"
#include "chat/models/ai_chat_workflow_artifact.h"
#include "api/api_endpoint_support.h"
#include "test_main.h"

#include <QUrlQuery>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Scope values in their trimmed form. Several tests pass them with blanks around and still expect
// exactly these strings in the query, body and header.
const QString kContext = QStringLiteral("org_member:7");
const QString kSession = QStringLiteral("chat-1");

// Builds the data part of one list answer with ids running up from startId. cursorKeyValue is a
// two-element array of key and value, so a test can choose the spelling of the cursor key; null
// leaves the cursor out. For example, (3, 100, ["nextCursor", "  "]) gives ids 100 to 102 and a
// blank nextCursor.
ordered_json workflowsPage(int count, int startId, const ordered_json &cursorKeyValue = nullptr) {
  ordered_json list = ordered_json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"id", startId + i}});
  ordered_json data = {{"workflows", list}};
  if (!cursorKeyValue.is_null()) data[cursorKeyValue[0].get<std::string>()] = cursorKeyValue[1];
  return data;
}

}  // namespace

// QObject has to stay the first base class, because moc requires it under multiple inheritance. Qt
// Test runs the private slots, and a slot with a _data partner runs once for each row.
class AiChatWorkflowsTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  // One path serves every action here, so replies are told apart by HTTP method: status, list and
  // download use GET, while the writes and the entitlement query use POST.
  const QString m_path = apiPath(QStringLiteral("ai_chat_workflows.php"));

  [[nodiscard]] ChatApi api() { return client(); }

 private Q_SLOTS:
  // Qt Test calls this before each test function and each data row. If the service does not start,
  // the failed QVERIFY keeps the test body from running.
  void init() {
    QVERIFY(startService());
  }

  void cleanup() { stopService(); }

  // Goes through three answers on the same route: a workflow, an answer without one, and a dropped
  // connection. Each on() call has to come before the request that it is meant to answer.
  void statusRead() {
    service().on("GET", m_path, FakeReply::ok({{"workflow", {{"id", "w1"}, {"status", "running"}}}}));
    // All three identifiers are padded, so the query check below also proves the trimming. The
    // false flag has to appear as refresh=0 and not be left out.
    auto out = run(api().getAiChatAttachmentWorkflowStatus(QStringLiteral(" w1 "), QStringLiteral(" chat-1 "),
                                                            QStringLiteral(" org_member:7 "), false));
    EXPECT_VALUE(out);
    QCOMPARE(QString::fromStdString(out->value->dump()), QStringLiteral("{\"id\":\"w1\",\"status\":\"running\"}"));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(queryText(request),
             QStringLiteral("action=status&workflow_id=w1&refresh=0&context_id=org_member:7&chat_session_id=chat-1"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    // An answer without the "workflow" key is not an error: the caller gets an empty object.
    service().on("GET", m_path, FakeReply::ok({{"other", 1}}));
    auto empty = run(api().getAiChatAttachmentWorkflowStatus("w1", kSession, kContext, true));
    EXPECT_VALUE(empty);
    QVERIFY(empty->value->is_object() && empty->value->empty());
    QVERIFY(queryText(service().lastRequest()).contains(QStringLiteral("refresh=1")));
    // No HTTP answer exists here, so the failure carries code 0 in place of a status.
    service().on("GET", m_path, FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(api().getAiChatAttachmentWorkflowStatus("w1", kSession, kContext, true)), "ApiException",
                   "网络连接失败", 0);
  }

  void scopeChecks_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");
    // Both values are blank in this row, yet contextId is the one reported, which fixes the order
    // of the checks: context before session.
    QTest::newRow("context first") << " " << "" << "contextId" << "身份上下文不能为空";
    QTest::newRow("session") << kContext << "  " << "chatSessionId" << "对话会话不能为空";
  }

  // Blank scope values must be refused locally as ArgumentError, naming the argument at fault,
  // before anything goes out.
  void scopeChecks() {
    QFETCH(QString, context);
    QFETCH(QString, session);
    QFETCH(QString, argument);
    QFETCH(QString, message);
    for (auto out : {run(api().getAiChatAttachmentWorkflowStatus("w", session, context, true)),
                     run(api().cancelAiChatAttachmentWorkflow("w", session, context)),
                     run(api().getAiChatEiaEntitlement(session, context))}) {
      QVERIFY(out->failure);
      QCOMPARE(out->failure->type, QStringLiteral("ArgumentError"));
      QCOMPARE(out->failure->argument, argument);
      QCOMPARE(out->failure->message, message);
    }
    // Kept apart from the loop because its result type differs, and a braced list in a range-for
    // needs elements of one type.
    auto download = run(api().downloadValidatedAiChatWorkflowArtifact("w", "a.pdf", session, context));
    QCOMPARE(download->failure->argument, argument);
    // Covers all four calls above: none of them reached the service.
    QCOMPARE(service().requests().size(), 0);
  }

  void discoveryFollowsEitherCursorKey() {
    // The first page spells the key next_cursor and pads its value, so the second request must
    // carry cursor=c2. The second page uses nextCursor with only blanks, which counts as no cursor
    // and ends the paging after 100 + 3 = 103 items.
    service().onSequence("GET", m_path,
                      {FakeReply::ok(workflowsPage(100, 0, ordered_json::array({"next_cursor", " c2 "}))),
                       FakeReply::ok(workflowsPage(3, 100, ordered_json::array({"nextCursor", "  "})))});
    auto out = run(api().getAiChatAttachmentWorkflows(kContext, kSession));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->size(), 103);
    QCOMPARE(service().requests().size(), 2);
    QCOMPARE(queryText(service().requests().at(0)),
             QStringLiteral("action=list&limit=100&context_id=org_member:7&chat_session_id=chat-1"));
    QCOMPARE(queryText(service().requests().at(1)),
             QStringLiteral("action=list&limit=100&cursor=c2&context_id=org_member:7&chat_session_id=chat-1"));
  }

  void discoveryWithoutSessionSkipsItemsThatAreNoObjects() {
    // Five entries, of which only the two objects may survive; the number, the string and the null
    // are dropped without failing the page.
    ordered_json page = {{"workflows", ordered_json::array({{{"id", 1}}, 2, "x", nullptr, {{"id", 3}}})}};
    service().on("GET", m_path, FakeReply::ok(page));
    auto out = run(api().getAiChatAttachmentWorkflows(kContext));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->size(), 2);
    // Without a session the chat_session_id parameter is absent altogether, not sent empty.
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=list&limit=100&context_id=org_member:7"));
  }

  // The service keeps handing out the cursor "stuck" even after its items have run out. An empty
  // page that brings no new cursor must end the loop, giving two items from two requests.
  void discoveryEndsOnAnEmptyPageThatRepeatsItsCursor() {
    service().on("GET", m_path, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("cursor")).isEmpty()) {
        return FakeReply::ok(workflowsPage(2, 0, ordered_json::array({"nextCursor", "stuck"})));
      }
      return FakeReply::ok({{"workflows", ordered_json::array()}, {"nextCursor", "stuck"}});
    });
    auto out = run(api().getAiChatAttachmentWorkflows(kContext, kSession), 20000);
    EXPECT_VALUE(out);
    QCOMPARE(out->value->size(), 2);
    QCOMPARE(service().requests().size(), 2);
  }

  // Every page is full and repeats both its ids and its cursor, so only the cap can end the loop:
  // 100 requests of 100 items make 10000. It also shows that a repeated cursor does not stop
  // paging while items still arrive, and that equal ids are not merged.
  void discoveryStopsAtTenThousand() {
    service().on("GET", m_path, [](const ServerRequest &) {
      return FakeReply::ok(workflowsPage(100, 0, ordered_json::array({"nextCursor", "more"})));
    });
    auto out = run(api().getAiChatAttachmentWorkflows(kContext, kSession), 60000);
    EXPECT_VALUE(out);
    QCOMPARE(out->value->size(), 10000);
    QCOMPARE(service().requests().size(), 100);
  }

  // The bodies are compared as text, so key order and the absence of spaces are part of what is
  // expected. The call column selects the case in writesSendTheirBodies and must stay in step with
  // that switch.
  void writesSendTheirBodies_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("resultKey");
    // Shared tail of every body, including the closing brace; the literals in the rows therefore
    // leave their object open.
    const QString scope = QStringLiteral(",\"context_id\":\"org_member:7\",\"chat_session_id\":\"chat-1\"}");
    QTest::newRow("spreadsheet") << 0
                                 << "{\"action\":\"start_spreadsheet\",\"workflow_id\":\"w1\",\"mode\":\"fill\","
                                    "\"requirement\":\"按月汇总\"" + scope << "workflow";
    QTest::newRow("eia, everything") << 1
                                     << "{\"action\":\"start_eia\",\"workflow_id\":\"w1\",\"validation_type\":\"code\","
                                        "\"review_code\":\"RC1\",\"prompt\":\"p\",\"classification\":\"报告书\"" + scope
                                     << "workflow";
    // Blank classification, prompt and review code leave no key behind; they are not sent as empty
    // strings.
    QTest::newRow("eia, nothing optional") << 2
                                           << "{\"action\":\"start_eia\",\"workflow_id\":\"w1\","
                                              "\"validation_type\":\"credits\"" + scope << "workflow";
    // Here client_request_id is sent even when empty, unlike in the recognize row below, where a
    // blank one is dropped.
    QTest::newRow("restart with empty request id") << 3
                                                   << "{\"action\":\"restart\",\"workflow_id\":\"w1\","
                                                      "\"client_request_id\":\"\"" + scope << "workflow";
    QTest::newRow("recognize") << 4
                               << "{\"action\":\"recognize_attachment\",\"selection_source\":\"user_selected\","
                                  "\"file_id\":31,\"source_message_id\":\"m1\",\"prompt\":\"看看\"" + scope
                               << "workflow";
    // source_message_id stays in the body as an empty string, while the blank prompt disappears.
    // file_id is a JSON number, not a string.
    QTest::newRow("recognize with everything") << 5
                                               << "{\"action\":\"recognize_attachment\",\"selection_source\":"
                                                  "\"user_selected\",\"file_id\":31,\"source_message_id\":\"\","
                                                  "\"classification\":\"表格\",\"client_request_id\":\"r1\"" + scope
                                               << "workflow";
    QTest::newRow("cancel") << 6 << "{\"action\":\"cancel\",\"workflow_id\":\"w1\"" + scope << "workflow";
    // Needs no workflow id, and its result sits under "entitlement" instead of "workflow".
    QTest::newRow("entitlement") << 7 << "{\"action\":\"eia_entitlement\"" + scope << "entitlement";
  }

  void writesSendTheirBodies() {
    QFETCH(int, call);
    QFETCH(QString, body);
    QFETCH(QString, resultKey);
    // The payload is nested under the row's result key, so reading credits at the top level of the
    // result below proves that the method unwrapped the right key.
    service().on("POST", m_path, FakeReply::ok({{resultKey.toStdString(), {{"credits", 3}}}}));
    const ChatApi chat = api();
    const QString session = QStringLiteral(" chat-1 ");
    std::shared_ptr<Outcome<Json>> out;
    // The arguments are padded or blank on purpose; the expected bodies hold the trimmed values.
    switch (call) {
      case 0: out = run(chat.startAiChatSpreadsheetWorkflow(" w1 ", session, kContext, " fill ", " 按月汇总 ")); break;
      case 1: out = run(chat.startAiChatEiaWorkflow("w1", session, " 报告书 ", kContext, " p ", " RC1 ", " code ")); break;
      case 2: out = run(chat.startAiChatEiaWorkflow("w1", session, " ", kContext, "", "  ", "credits")); break;
      case 3: out = run(chat.restartAiChatAttachmentWorkflow("w1", session, "", "  ", kContext, " ")); break;
      case 4: out = run(chat.recognizeAiChatAttachmentWorkflow(session, "", "", kContext, 31, " 看看 ", " m1 ")); break;
      case 5: out = run(chat.recognizeAiChatAttachmentWorkflow(session, "表格", " r1 ", kContext, 31, "", "")); break;
      case 6: out = run(chat.cancelAiChatAttachmentWorkflow("w1", session, kContext)); break;
      default: out = run(chat.getAiChatEiaEntitlement(session, kContext)); break;
    }
    EXPECT_VALUE(out);
    QCOMPARE((*out->value)["credits"].get<int>(), 3);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(QString::fromUtf8(request.body), body);
    // Writes carry the scope in the body, so the query must be empty.
    QCOMPARE(request.query, QByteArray());
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
  }

  // When the answer to a start is lost, the service may still have accepted it. The spreadsheet
  // start therefore turns both a time-out and a dropped connection into code 503 with its own key,
  // whereas the review start passes the plain transport failure on with code 0.
  void startOutcomeUnknown_data() {
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<bool>("timeout");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::newRow("spreadsheet time-out") << true << true << "ApiException" << "提交结果正在确认，请稍后查看" << qint64(503);
    QTest::newRow("spreadsheet dropped") << true << false << "ApiException" << "提交结果正在确认，请稍后查看" << qint64(503);
    // An empty message means that the text is not checked for this row.
    QTest::newRow("review time-out") << false << true << "TimeoutException" << "" << qint64(0);
    QTest::newRow("review dropped") << false << false << "ApiException" << "网络连接失败" << qint64(0);
  }

  void startOutcomeUnknown() {
    QFETCH(bool, spreadsheet);
    QFETCH(bool, timeout);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    // Shrinks the time limits to a thousandth, so that the reply that never comes runs into its
    // time-out quickly.
    api::fileapi::setTimeoutScaleForTesting(0.001);
    service().on("POST", m_path, timeout ? FakeReply::never() : FakeReply::closeWithoutAnswer());
    auto out = spreadsheet ? run(api().startAiChatSpreadsheetWorkflow("w1", kSession, kContext, "analyze", ""))
                           : run(api().startAiChatEiaWorkflow("w1", kSession, "", kContext, "", "", "credits"));
    QVERIFY(out->failure);
    QCOMPARE(out->failure->type, type);
    if (!message.isEmpty()) QCOMPARE(out->failure->message, message);
    QCOMPARE(out->failure->code, code);
    if (spreadsheet) QCOMPARE(out->failure->key, std::optional<QString>(QStringLiteral("START_OUTCOME_UNKNOWN")));
  }

  void serverErrorsPassUnchanged() {
    // The HTTP status is 200, but the envelope says error. The reported code must be the 409 from
    // errorCode, and message and key must arrive as the service wrote them.
    service().on("POST", m_path,
              FakeReply::json(200, {{"status", "error"}, {"message", "无法撤回"}, {"errorCode", 409},
                                    {"errorKey", "WORKFLOW_CANCEL_NOT_SUPPORTED"}}));
    auto out = run(api().cancelAiChatAttachmentWorkflow("w1", kSession, kContext));
    EXPECT_FAILURE(out, "ApiException", "无法撤回", 409);
    QCOMPARE(out->failure->key, std::optional<QString>(QStringLiteral("WORKFLOW_CANCEL_NOT_SUPPORTED")));
  }

  void discoveryFallback_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("fallback");
    // Lower case and a trailing blank must not prevent the match on the key; the message "x" gives
    // no reason to fall back.
    QTest::newRow("key in lower case with blank") << "chat_session_id_required " << "x" << true;
    // With no key at all, the trimmed message alone is enough.
    QTest::newRow("message") << "" << " 对话标识不能为空 " << true;
    QTest::newRow("other") << "OTHER" << "失败" << false;
  }

  void discoveryFallback() {
    QFETCH(QString, key);
    QFETCH(QString, message);
    QFETCH(bool, fallback);
    api::ApiExceptionDetails details;
    // An empty column leaves errorKey unset, so the message row tests a missing key and not an
    // empty one.
    if (!key.isEmpty()) details.errorKey = key;
    QCOMPARE(ChatApi::shouldFallbackAiChatWorkflowDiscovery(api::ApiException(message, 400, details)), fallback);
  }

  void requestIds() {
    // A valid id is trimmed and put into lower case, otherwise kept.
    QCOMPARE(ChatApi::normalizeAiChatWorkflowRequestId(QStringLiteral(" 6F1C2B3A-4D5E-4F60-8A7B-1C2D3E4F5A6B ")),
             QStringLiteral("6f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b"));
    // Blank input yields a newly made id. Index 14 follows 8 digits, a hyphen, 4 digits and
    // another hyphen, so it is the version digit of the UUID.
    const QString fresh = ChatApi::normalizeAiChatWorkflowRequestId(QStringLiteral("  "));
    QCOMPARE(fresh.size(), 36);
    QCOMPARE(fresh.at(14), QChar(u'4'));
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)ChatApi::normalizeAiChatWorkflowRequestId(QStringLiteral("abc")));
    // Well formed, but its version digit is 6, so it is refused just like the malformed text
    // above.
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)ChatApi::normalizeAiChatWorkflowRequestId(
                                                QStringLiteral("1ec9414c-232a-6b00-b3c8-9e6bdeced846")));
  }

  void transientRetry_data() {
    QTest::addColumn<QList<int>>("failures");  // per attempt: 0 success, 1 time-out, 2 socket, 3 other
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("type");
    QTest::newRow("time-out then success") << QList<int>{1, 0} << 2 << "";
    QTest::newRow("socket twice") << QList<int>{2, 2} << 2 << "SocketException";
    // The second entry would succeed, so a single recorded call proves that no retry took place.
    QTest::newRow("other failure is not retried") << QList<int>{3, 0} << 1 << "ClientException";
  }

  void transientRetry() {
    QFETCH(QList<int>, failures);
    QFETCH(int, attempts);
    QFETCH(QString, type);
    // Shared between the test and the lambda, so the attempts can be counted after the run has
    // ended.
    auto calls = std::make_shared<QList<int>>();
    RecordedDelays delays;
    auto out = run(ChatApi::retryAiChatWorkflowTransient(
        [calls, failures](int attempt) -> QCoro::Task<Json> {
          calls->append(attempt);
          // Attempts count from 1 and the list from 0. value() returns 0 past the end, so an
          // unexpected extra attempt would succeed and show up in the call count.
          switch (failures.value(attempt - 1)) {
            case 1: throw net::HttpError(net::HttpFailure::Timeout, QStringLiteral("t"));
            case 2: throw net::HttpError(net::HttpFailure::Socket, QStringLiteral("s"));
            case 3: throw net::HttpError(net::HttpFailure::Other, QStringLiteral("o"));
            default: break;
          }
          // Returns the attempt number, so the result tells which attempt succeeded: 2 for the row
          // {1, 0}.
          co_return Json(attempt);
        },
        delays.delay()));
    QCOMPARE(calls->size(), attempts);
    if (type.isEmpty()) {
      EXPECT_VALUE(out);
      QCOMPARE(out->value->get<int>(), attempts);
      // Exactly one pause of 300, between the first and the second attempt; none follows the
      // success.
      QCOMPARE(*delays.pauses, QList<qint64>{300});
    } else {
      QCOMPARE(out->failure->type, type);
    }
  }

  void downloadChecksAndReturnsTheBytes() {
    const QByteArray pdf = QByteArray("%PDF-1.7\n") + QByteArray(5000, 'x');
    // Upper case and a parameter in the content type must not stop it from being recognised as a
    // PDF.
    service().on("GET", m_path, FakeReply::bytes(200, pdf, "application/PDF; charset=binary"));
    auto out = run(api().downloadValidatedAiChatWorkflowArtifact(" w1 ", " 结果.pdf ", kSession, kContext));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->bytes, pdf);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(queryText(request), QStringLiteral("action=download&workflow_id=w1&artifact=结果.pdf"
                                                "&context_id=org_member:7&chat_session_id=chat-1"));
    QVERIFY(!request.hasHeader("content-type"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
  }

  void downloadFailures_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    // An empty file is reported as a size problem with 413, not as bad content with 422.
    QTest::newRow("empty with length 0") << 0 << "结果文件大小不符合要求" << qint64(413);
    // This row and the next separate the two checks: first a PDF signature under a wrong content
    // type, then HTML under the right one. Either mismatch alone is enough for 422.
    QTest::newRow("unsafe type") << 1 << "结果文件格式不安全或内容不完整" << qint64(422);
    QTest::newRow("html named pdf") << 2 << "结果文件格式不安全或内容不完整" << qint64(422);
    // The message and code of the service's own error must come through in place of a validation
    // message.
    QTest::newRow("error envelope") << 3 << "结果不存在" << qint64(404);
    QTest::newRow("over 128 MiB without length") << 4 << "结果文件过大" << qint64(413);
  }

  void downloadFailures() {
    QFETCH(int, reply);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    switch (reply) {
      case 0: service().on("GET", m_path, FakeReply::bytes(200, QByteArray(), "application/pdf")); break;
      case 1: service().on("GET", m_path, FakeReply::bytes(200, "%PDF-1.7", "text/html")); break;
      case 2: service().on("GET", m_path, FakeReply::bytes(200, "<html></html>", "application/pdf")); break;
      case 3: service().on("GET", m_path, FakeReply::error(404, QStringLiteral("结果不存在"), 404)); break;
      default:
        // The body is one byte over the limit and sent chunked, so no Content-Length announces its
        // size and the excess can only be noticed while reading.
        service().on("GET", m_path,
                  ServerReply::generated(
                      chat::kAiChatWorkflowArtifactMaxBytes + 1,
                      [](qint64 offset, qint64 maxBytes) {
                        // Pieces of at most 1 MiB are made on demand, so the service need not hold
                        // the whole body in memory.
                        QByteArray fragment(std::min<qint64>(maxBytes, 1 << 20), 'a');
                        // Overwrites the first five bytes without changing the length. With a
                        // valid signature and content type, size is the only reason left to refuse
                        // the file.
                        if (offset == 0) fragment.replace(0, 5, "%PDF-");
                        return fragment;
                      },
                      "application/pdf")
                      .withFraming(ServerReply::Framing::Chunked));
        break;
    }
    auto out = run(api().downloadValidatedAiChatWorkflowArtifact("w1", "a.pdf", kSession, kContext), 60000);
    EXPECT_FAILURE(out, "ApiException", message, code);
  }
};

// The .moc include after this line brings in the meta-object code, which a Q_OBJECT class defined
// in a .cpp file needs.
VELTRO_TEST_MAIN(AiChatWorkflowsTest)
#include "ai_chat_workflows_test.moc"
