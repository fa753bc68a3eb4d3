// AI result archive and secondary knowledge-base submissions: the cleaning of texts and maps, the
// bodies sent and the reading of the replies.

#include "archive_candidates_cases.h"
#include "endpoint_test.h"
#include "chat/services/chat_api.h"
#include "foundation/crypto/crypto.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kMark = QStringLiteral("[已移除敏感信息]");

QString dumped(const Json &value) {
  return QString::fromUtf8(json::dumpCompact(value));
}

}  // namespace

// Two kinds of test share this class. The cleaning rules, the hash and the reply reader are static
// functions of ChatApi and are called directly; the submissions go through a client against the
// fake service, whose last request is then inspected. QObject has to stay the first base class,
// because moc requires it.
class ArchiveCandidatesTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:

  [[nodiscard]] ChatApi api() { return client(); }

 private Q_SLOTS:
  // Qt Test runs this before each test function and before each data row, so no route or recorded
  // request carries over from an earlier row. When the check fails, the test function itself is
  // not run.
  void init() {
    QVERIFY(startService());
  }

  void cleanup() { stopService(); }

  // Qt Test finds this table by its name, the test function's name plus _data. Columns have to be
  // declared before the first row, and values are streamed in column order.
  void archiveText_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    for (const auto &[name, input, expected] : archiveTextCases()) QTest::newRow(name) << input << expected;
  }

  void archiveText() {
    // QFETCH looks a column up by the variable's name and needs the very type given to addColumn;
    // a mismatch stops the run instead of converting.
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ChatApi::_sanitizeAiResultArchiveText(input), expected);
  }

  void forbiddenArchiveKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("forbidden");
    // The key doubles as the row name, so a failure names the key at fault. newRow copies the
    // name, which is why the temporary bytes behind qPrintable may go at the end of the statement.
    for (const auto &[key, forbidden] : forbiddenKeyCases()) QTest::newRow(qPrintable(key)) << key << forbidden;
  }

  void forbiddenArchiveKeys() {
    QFETCH(QString, key);
    QFETCH(bool, forbidden);
    QCOMPARE(ChatApi::_isForbiddenAiResultArchiveClientKey(key), forbidden);
  }

  void sensitiveSourceRefKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("sensitive");
    for (const auto &[key, sensitive] : sensitiveKeyCases()) QTest::newRow(qPrintable(key)) << key << sensitive;
  }

  void sensitiveSourceRefKeys() {
    QFETCH(QString, key);
    QFETCH(bool, sensitive);
    QCOMPARE(ChatApi::_isSensitiveSecondaryKbSourceRefKey(key), sensitive);
  }

  // Key rule, text rule and the treatment of nested values meet here on whole objects; the rows
  // above check keys and texts one at a time. The dumps also show that surviving entries keep the
  // order of the input.
  void maps() {
    QCOMPARE(dumped(ChatApi::_sanitizeAiResultArchiveMap(archiveMapInput())), archiveMapExpected());
    QCOMPARE(dumped(ChatApi::_sanitizeSecondaryKbSourceRef(sourceRefInput())), sourceRefExpected());
  }

  void evidenceText() {
    // Line by line: CRLF becomes a plain newline, each line is trimmed and the blank one is
    // dropped. "password = hunter2" becomes "password: " and the mark, "session abcdefgh12" keeps
    // its word without a colon, and "Bearer xyz.1" is replaced whole, the word included.
    QCOMPARE(ChatApi::sanitizeSecondaryKbEvidenceText(
                 QStringLiteral("  第一行\r\n  password = hunter2  \n\nsession abcdefgh12 与 Bearer xyz.1\n末行  ")),
             QStringLiteral("第一行\npassword: ") + kMark + u'\n' + QStringLiteral("session ") + kMark +
                 QStringLiteral(" 与 ") + kMark + QStringLiteral("\n末行"));
    // Lines that are all blank leave an empty string, not a lone newline.
    QCOMPARE(ChatApi::sanitizeSecondaryKbEvidenceText(QStringLiteral("  \n ")), QString());
  }

  void textHashAndSourceRef() {
    // The text is trimmed before hashing, so the same question with stray spaces gives the same
    // hash.
    QCOMPARE(ChatApi::buildSecondaryKbTextHash(QStringLiteral(" 问题 ")),
             QStringLiteral("sha256:") + crypto::sha256Hex(QStringLiteral("问题").toUtf8()));
    // One entry for each outcome: page is trimmed and kept, token is dropped for its key, and
    // empty is dropped because nothing is left after trimming.
    Json context = Json::object();
    context["page"] = " ai_chat ";
    context["token"] = "secret";
    context["empty"] = " ";
    // The turn id is nullopt here, so client_turn_id falls back to the message id m1. The blank
    // argument before it leaves no key behind at all.
    const Json ref = ChatApi::buildSecondaryKbFeedbackSourceRef(QStringLiteral("答"), context, QStringLiteral("m1"),
                                                                   QStringLiteral("问"), QStringLiteral(" ai_chat "),
                                                                   QStringLiteral(" "), std::nullopt,
                                                                   QStringLiteral(" corrected_answer "));
    QCOMPARE(dumped(ref), QStringLiteral("{\"feedback_type\":\"corrected_answer\",\"screen\":\"ai_chat\","
                                         "\"client_turn_id\":\"m1\",\"question_hash\":\"%1\",\"answer_hash\":\"%2\","
                                         "\"context\":{\"page\":\"ai_chat\"}}")
                              .arg(ChatApi::buildSecondaryKbTextHash(QStringLiteral("问")),
                                   ChatApi::buildSecondaryKbTextHash(QStringLiteral("答"))));
    // A given turn id wins over the message id and is trimmed: " t1 " is sent as t1, not m1. With
    // the last argument left out, the feedback type is accepted_answer.
    const Json withTurn = ChatApi::buildSecondaryKbFeedbackSourceRef(
        QStringLiteral("a"), Json::object(), QStringLiteral("m1"), QStringLiteral("q"), QString(),
        QStringLiteral("c1"), QStringLiteral(" t1 "));
    QCOMPARE(QString::fromStdString(withTurn["client_turn_id"].get<std::string>()), QStringLiteral("t1"));
    QCOMPARE(QString::fromStdString(withTurn["feedback_type"].get<std::string>()), QStringLiteral("accepted_answer"));
    // An empty context is left out rather than sent as {}.
    QVERIFY(!withTurn.contains("context"));
  }

  void archiveSubmission() {
    service().on("POST", apiPath("ai_result_archive_candidates.php"), FakeReply::ok({{"candidateId", 3}}));
    // Title, content and identity context carry outer spaces and the content a mobile number, so
    // the header and body checks below also prove that trimming and masking happen before sending.
    auto out = run(api().submitAiResultArchiveCandidate(QStringLiteral(" 内容 13812345678 "), QStringLiteral(" org_member:7 "),
                                                        archiveMapInput(), Json::object(), sourceRefInput(),
                                                        QStringLiteral("摘要"), QStringLiteral(" 标题 ")));
    EXPECT_VALUE(out);
    QCOMPARE(dumped(*out->value), QStringLiteral("{\"candidateId\":3}"));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.header("X-VEltro-Identity-Context"), QByteArray("org_member:7"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    const QString body = QString::fromUtf8(request.body);
    // The body is pinned at both ends, key order included; what stands between payload and scope
    // is not compared. startsWith yields just a bool, hence QVERIFY2 with the whole body as its
    // message.
    QVERIFY2(body.startsWith(QStringLiteral("{\"action\":\"submit\",\"title\":\"标题\",\"summary\":\"摘要\","
                                            "\"content\":\"内容 ") + kMark + QStringLiteral("\",\"payload\":") +
                             archiveMapExpected()),
             qPrintable(body));
    // The empty scope is still sent as {}, sourceModule is filled in by the client, and contextId
    // repeats the trimmed value of the header.
    QVERIFY(body.endsWith(QStringLiteral(",\"scope\":{},\"sourceModule\":\"expert_chat\",\"contextId\":\"org_member:7\"}")));
  }

  void archiveChecks() {
    // No route is registered yet: the failures here come from the client's own checks and carry
    // code 0. The first call has content but a blank title.
    EXPECT_FAILURE(run(api().submitAiResultArchiveCandidate("c", std::nullopt, Json::object(), Json::object(),
                                                            Json::object(), "s", " ")),
                   "ApiException", "缺少归档候选标题", 0);
    // Content counts as missing when the text, the summary and the payload are all empty; the call
    // below differs by a payload with one entry and passes.
    EXPECT_FAILURE(run(api().submitAiResultArchiveCandidate(" ", std::nullopt, Json::object(), Json::object(),
                                                            Json::object(), " ", "t")),
                   "ApiException", "缺少归档候选内容", 0);
    Json payload = Json::object();
    payload["x"] = 1;
    service().on("POST", apiPath("ai_result_archive_candidates.php"), FakeReply::ok({}));
    EXPECT_VALUE(run(api().submitAiResultArchiveCandidate(" ", std::nullopt, payload, Json::object(), Json::object(), " ", "t")));
    // Without an identity context both the header and the body key are absent, instead of being
    // sent empty.
    QVERIFY(!service().lastRequest().hasHeader("X-VEltro-Identity-Context"));
    QVERIFY(!QString::fromUtf8(service().lastRequest().body).contains(u"contextId"));
  }

  void knowledgeBaseSubmission() {
    service().on("POST", apiPath("secondary_kb_candidate_submit.php"), FakeReply::json(200, {{"ok", true}, {"id", 4}}));
    Json evidence = Json::object();
    // The evidence shows each treatment: the link loses its query and fragment, the mobile number
    // is masked, count stays the number 2 (a source reference would turn it into text), api-key is
    // dropped, and the hash passes unchanged.
    evidence["note"] = "见 https://x.cn/a?token=1#f 或致电 13912345678";
    evidence["count"] = 2;
    evidence["api-key"] = "k";
    evidence["corrected_answer_hash"] = "sha256:abc";
    Json sourceRef = Json::object();
    sourceRef["screen"] = "ai_chat";
    sourceRef["cookie"] = "c";
    // A UTC time is written with milliseconds and a Z, 56 ms as .056Z. The local time below is
    // written without any offset, so the expected body does not depend on the machine's time zone.
    const QDateTime observed(QDate(2026, 5, 1), QTime(2, 3, 4, 56), Qt::UTC);
    const QDateTime produced(QDate(2026, 5, 1), QTime(10, 0), Qt::LocalTime);
    // Confidence 1.5 and priority -3 lie outside their ranges and are sent as 1.0 and 0.0.
    auto out = run(api().submitSecondaryKbCandidate(QStringLiteral(" 答案 Bearer abc.def "), QStringLiteral("personal"),
                                                    evidence, observed, produced, 1.5, -3,
                                                    QStringLiteral(" 我的密码 password=abc 对吗 "), sourceRef));
    EXPECT_VALUE(out);
    QCOMPARE(dumped(*out->value), QStringLiteral("{\"ok\":true,\"id\":4}"));
    const QString body = QString::fromUtf8(service().lastRequest().body);
    // The whole body is compared, so an added or moved key fails the test. One arg() call is
    // enough because it replaces every %1.
    QCOMPARE(body, QStringLiteral("{\"source_type\":\"app_ai_answer_feedback\",\"source_ref_json\":{\"screen\":\"ai_chat\"},"
                                  "\"question\":\"我的密码 password: %1 对吗\",\"answer\":\"答案 %1\","
                                  "\"evidence_json\":{\"note\":\"见 https://x.cn/a 或致电 %1\",\"count\":2,"
                                  "\"corrected_answer_hash\":\"sha256:abc\"},\"status\":\"pending\","
                                  "\"authority_level\":\"user_observed\",\"confidence\":1.0,\"priority_score\":0.0,"
                                  "\"observed_at\":\"2026-05-01T02:03:04.056Z\",\"produced_at\":\"2026-05-01T10:00:00.000\"}")
                       .arg(kMark));
    QCOMPARE(service().lastRequest().header("X-VEltro-Identity-Context"), QByteArray("personal"));
  }

  void knowledgeBaseChecks() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Question and answer are both blank here, and the question is reported: it is checked first.
    EXPECT_FAILURE(run(api().submitSecondaryKbCandidate(" ", std::nullopt, Json::object(), now, now, 0, 0, " ", Json::object())),
                   "ApiException", "缺少候选问题", 0);
    EXPECT_FAILURE(run(api().submitSecondaryKbCandidate(" ", std::nullopt, Json::object(), now, now, 0, 0, "q", Json::object())),
                   "ApiException", "缺少候选答案", 0);
    // A connection closed without an answer has to reach the caller as an ApiException with code
    // 0, the same type as a refused input.
    service().on("POST", apiPath("secondary_kb_candidate_submit.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(api().submitSecondaryKbCandidate("a", std::nullopt, Json::object(), now, now, 0, 0, "q", Json::object())),
                   "ApiException", "网络连接失败", 0);
  }

  // An empty type marks a row that must succeed, with result as the expected dump. In the other
  // rows type, message and code describe the exception and result stays unused.
  void replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("result");
    QTest::newRow("ok with data") << 200 << QByteArray("{\"status\":\"ok\",\"data\":{\"a\":1}}") << "" << "" << qint64(0) << "{\"a\":1}";
    // A data member that is not an object is read as {} and is no failure.
    QTest::newRow("ok without object") << 201 << QByteArray("{\"status\":\"ok\",\"data\":[1]}") << "" << "" << qint64(0) << "{}";
    // With ok set to true and no status, the whole body is the result, not a data member.
    QTest::newRow("ok true") << 200 << QByteArray("{\"ok\":true}") << "" << "" << qint64(0) << "{\"ok\":true}";
    QTest::newRow("disabled") << 200 << QByteArray("{\"enabled\":false,\"reason\":\"x\"}") << "" << "" << qint64(0)
                              << "{\"enabled\":false,\"reason\":\"x\"}";
    QTest::newRow("pending") << 200 << QByteArray("{\"status\":\"pending\"}") << "ApiException"
                             << "服务器返回了无法识别的数据格式" << qint64(0) << "";
    // A status of error fails the call even under a 2xx; the code is then the HTTP status, 202,
    // and the text is the server's.
    QTest::newRow("error in 2xx") << 202 << QByteArray("{\"status\":\"error\",\"message\":\"重复提交\"}") << "ApiException"
                                  << "重复提交" << qint64(202) << "";
    QTest::newRow("not an object") << 200 << QByteArray("[1]") << "ApiException" << "服务器返回了无法识别的数据格式"
                                   << qint64(0) << "";
    // A 404 gets its own text before its body matters. The same HTML under a 500 is reported as
    // unreadable, with code 0.
    QTest::newRow("404 html") << 404 << QByteArray("<html>no</html>") << "ApiException" << "AI 经验确认暂未开放"
                              << qint64(404) << "";
    QTest::newRow("500 html") << 500 << QByteArray("<html>no</html>") << "ApiException" << "服务器返回内容解析失败"
                              << qint64(0) << "";
    // The server's text is passed on for the 403 below, but a 401 has a fixed one: the x of this
    // body does not show.
    QTest::newRow("401") << 401 << QByteArray("{\"message\":\"x\"}") << "AuthException" << "登录状态已失效 (401)"
                         << qint64(401) << "";
    QTest::newRow("403 object") << 403 << QByteArray("{\"message\":\"无权限\"}") << "ApiException" << "无权限"
                                << qint64(403) << "";
  }

  void replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QString, result);
    net::HttpResponse response;
    response.status = status;
    // The content type follows the first byte of the body, so the HTML rows are also labelled as
    // HTML.
    response.headers = {{"content-type", body.startsWith('<') ? "text/html; charset=utf-8" : "application/json"}};
    response.body = body;
    try {
      const Json value = ChatApi::_handleSecondaryKbResponse(response, QStringLiteral("SubmitSecondaryKbCandidate"));
      // Reached when nothing was thrown, which is wrong for a row that names a type. The reverse
      // case, a throw in a success row, fails below when the type name is compared with the empty
      // text.
      QVERIFY2(type.isEmpty(), "expected a failure");
      QCOMPARE(dumped(value), result);
    } catch (const api::ApiException &error) {
      QCOMPARE(QString::fromLatin1(error.typeName()), type);
      QCOMPARE(error.message(), message);
      QCOMPARE(error.errorCode(), code);
    }
  }
};

VELTRO_TEST_MAIN(ArchiveCandidatesTest)
#include "archive_candidates_test.moc"
