// The expert screen's pure rules: friendly failure texts, the reply normaliser, the organization
// scope and actor key, the turn bodies and history, the stream blocks, the snapshot documents and
// the small texts.

#include "expert/models/ai_expert_models.h"
#include "expert/models/ai_expert_text.h"
#include "foundation/text/date_time.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::expert;

namespace {

// Each message made here has the same local time, 09:05 on 1 December 2026, so a test that
// compares times can take any of them as the expected value. Order has to come from the position
// in a list.
ChatMessage message(const QString &id, bool user, const QString &content) {
  return ChatMessage::make(id, user, QDateTime(QDate(2026, 12, 1), QTime(9, 5)), content);
}

// Runs one server-sent block through the decoder and returns what it appended. An empty result
// means the block was passed over, so front() is for blocks that must give an event; the others
// are checked with empty().
std::vector<AiExpertStreamEvent> decode(const QString &event, const QString &data) {
  std::vector<AiExpertStreamEvent> out;
  decodeAiExpertStreamBlock(net::SseEvent{event, data, {}, {}}, out);
  return out;
}

}  // namespace

// The slots share no state. A slot whose name ends in _data fills the table for the slot named by
// the rest, and Qt Test runs that one once per row.
class AiExpertModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A status of 0 stands for a failure without an HTTP status. Rows with a status check how far it
  // overrules the text; rows with 0 check what the text alone leads to.
  void friendlyErrorMessages_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    const QString generic = QStringLiteral("当前无法完成请求，请稍后重试。");
    // The status decides here: the text is readable Chinese, much like the one 409 lets through
    // below, and still it is not shown.
    QTest::newRow("401 whatever the text") << QStringLiteral("当前会话正在处理") << 401 << QStringLiteral("对话已失效，请重试。");
    QTest::newRow("400") << QString() << 400 << QStringLiteral("提交内容有误，请检查后重试。");
    QTest::newRow("403") << QString() << 403 << QStringLiteral("此操作不可用。");
    QTest::newRow("404") << QStringLiteral("没有") << 404 << generic;
    QTest::newRow("408") << QString() << 408 << QStringLiteral("请求超时，请稍后重试。");
    QTest::newRow("413") << QString() << 413 << QStringLiteral("提交内容过大，请精简后重试。");
    QTest::newRow("503") << QStringLiteral("维护中") << 503 << generic;
    // 409 is the one status in this table whose own text reaches the user, and that holds while it
    // reads as a message for them: the next row speaks of the server and falls back to the generic
    // text.
    QTest::newRow("409 readable") << QStringLiteral("当前会话正在处理，请稍后重试。") << 409 << QStringLiteral("当前会话正在处理，请稍后重试。");
    QTest::newRow("409 names the server") << QStringLiteral("服务器返回内容解析失败") << 409 << generic;
    QTest::newRow("marker with bracket") << QStringLiteral("[错误：余额不足") << 0 << QStringLiteral("余额不足");
    QTest::newRow("marker ascii colon") << QStringLiteral("错误: 余额不足") << 0 << QStringLiteral("余额不足");
    // Taking the marker off would leave nothing, so the text comes back as it was and not as an
    // empty message.
    QTest::newRow("marker alone") << QStringLiteral("错误：") << 0 << QStringLiteral("错误：");
    QTest::newRow("null any case") << QStringLiteral("NuLl") << 0 << generic;
    // U+3000 is the ideographic space; it has to count as blank like the ASCII ones around it.
    QTest::newRow("blank") << QStringLiteral(" \u3000 ") << 0 << generic;
    QTest::newRow("timed out") << QStringLiteral("连接 timed out 了") << 0 << QStringLiteral("请求超时，请稍后重试。");
    QTest::newRow("connection refused") << QStringLiteral("connection refused") << 0 << generic;
    QTest::newRow("closed early") << QStringLiteral("Connection closed before full header was received") << 0 << generic;
    QTest::newRow("pool") << QStringLiteral("HTTPSConnectionPool(host=x)") << 0 << QStringLiteral("网络连接不稳定，请检查网络后重试。");
    QTest::newRow("dns") << QStringLiteral("getaddrinfo failed") << 0 << QStringLiteral("网络连接异常，请检查网络后重试。");
    QTest::newRow("tls") << QStringLiteral("证书 certificate 无效") << 0 << QStringLiteral("网络连接失败，请稍后重试。");
    // Comes back unchanged, while the certificate failure in the row above is replaced by a longer
    // text that starts with the same words.
    QTest::newRow("api client's own") << QStringLiteral("网络连接失败") << 0 << QStringLiteral("网络连接失败");
    QTest::newRow("mentions API") << QStringLiteral("API 调用失败") << 0 << generic;
    QTest::newRow("mentions token") << QStringLiteral("token 无效") << 0 << generic;
    // Without a status, a number inside the text picks the message: 413 here gives the same words
    // as status 413 above.
    QTest::newRow("number 413") << QStringLiteral("错误码 413") << 0 << QStringLiteral("提交内容过大，请精简后重试。");
    QTest::newRow("number 429") << QStringLiteral("错误码 429") << 0 << QStringLiteral("请求过于频繁，请稍后再试。");
    QTest::newRow("chinese internal word") << QStringLiteral("网关超载") << 0 << generic;
    QTest::newRow("traceback") << QStringLiteral("出错了 Traceback (most recent call last)") << 0 << generic;
    // 200 characters come back as the first 120, with no dots added.
    QTest::newRow("long chinese") << QString(200, QChar(u'字')) << 0 << QString(120, QChar(u'字'));
  }
  void friendlyErrorMessages() {
    QFETCH(QString, raw);
    QFETCH(int, status);
    QFETCH(QString, expected);
    // Turns the table's 0 into an absent status before the call.
    QCOMPARE(_friendlyErrorMessageFromRaw(raw, status ? std::optional<int>(status) : std::nullopt), expected);
  }

  void replyNormaliser_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The brackets and the marker go when they make up the line and hold a message. With nothing
    // inside, or with text after the closing bracket, the next two rows come back untouched.
    QTest::newRow("error line") << QStringLiteral("[错误：服务超时]") << QStringLiteral("服务超时");
    QTest::newRow("empty error") << QStringLiteral("[错误：]") << QStringLiteral("[错误：]");
    QTest::newRow("suffix") << QStringLiteral("[错误: x] 后缀") << QStringLiteral("[错误: x] 后缀");
    // The marker line is found despite the spaces around it and replaced together with them; the
    // answer above it stays.
    QTest::newRow("stopped") << QStringLiteral("答案\n  [响应已停止] ") << QStringLiteral("答案\n已停止生成。");
    QTest::newRow("empty") << QStringLiteral("[空响应]") << QStringLiteral("未生成回答，请重试。");
    // With no marker the input must come back character for character. Splitting and joining the
    // lines regardless would lose the \r\n and the trailing spaces.
    QTest::newRow("unchanged keeps its spacing") << QStringLiteral("a  \r\n\n b ") << QStringLiteral("a  \r\n\n b ");
  }
  void replyNormaliser() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeAiExpertReplyForDisplay(input), expected);
  }

  void organizationContextsAndScopes_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("member") << QStringLiteral("org_member:12") << true;
    QTest::newRow("unit") << QStringLiteral("org_unit:7") << true;
    // The number must be above zero and, as the next row shows, written without a leading zero, so
    // one organization can't appear under two ids and get two actor keys.
    QTest::newRow("zero") << QStringLiteral("org_member:0") << false;
    QTest::newRow("leading zero") << QStringLiteral("org_member:012") << false;
    QTest::newRow("upper case") << QStringLiteral("ORG_MEMBER:12") << false;
    QTest::newRow("team") << QStringLiteral("org_team:3") << false;
    QTest::newRow("trailing colon") << QStringLiteral("org_member:") << false;
  }
  void organizationContextsAndScopes() {
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(_isValidAiExpertOrganizationContextId(id), valid);
    const AiExpertRequestScopeSnapshot home = captureAiExpertRequestScopeForTesting(id, AiExpertEntrySource::appHome);
    // An id that fails the check leaves the scope without a context and asks for a choice of
    // organization, so the two fields are opposites here.
    QCOMPARE(home.requiresOrganizationSelection, !valid);
    QCOMPARE(home.contextId.has_value(), valid);
    // The web entry is never scoped, but its actor key still names the organization.
    QCOMPARE(captureAiExpertRequestScopeForTesting(id, AiExpertEntrySource::officialWeb), AiExpertRequestScopeSnapshot{});
    // The colon becomes an underscore: org_member:12 ends up as
    // user_13800000001_organization_org_member_12. An invalid id adds nothing, and the guest id
    // "g" plays no part once there is a phone number.
    QCOMPARE(aiExpertActorCacheKey(QStringLiteral("13800000001"), id, QStringLiteral("g")),
             valid ? QStringLiteral("user_13800000001_organization_") + QString(id).replace(u':', u'_') : QStringLiteral("user_13800000001"));
    // A scope captured for one organization is out of date as soon as another is chosen.
    QVERIFY(!isAiExpertRequestScopeCurrentForTesting(home, QStringLiteral("org_member:99"), AiExpertEntrySource::appHome));
    // A scope still waiting for a choice is not current even against the very id it was captured
    // with.
    QCOMPARE(isAiExpertRequestScopeCurrentForTesting(home, id, AiExpertEntrySource::appHome), valid);
  }

  void historyAndBodies() {
    QList<ChatMessage> newestFirst;
    // Prepending puts message 24 first, the order the builder expects. Even numbers are the
    // user's, and 3 and 8 are blank.
    for (int i = 0; i < 25; ++i) {
      newestFirst.prepend(message(QString::number(i), i % 2 == 0, (i == 3 || i == 8) ? QStringLiteral("  ") : QStringLiteral("m%1").arg(i)));
    }
    // The history comes out oldest first and holds at most 20 entries. Messages 0, 1 and 2 fall to
    // the limit and 3 is blank, which makes m4 the first.
    const Json history = _buildHistoricalMessages(newestFirst);
    QCOMPARE(history.size(), 20u);
    QCOMPARE(history.front()["content"], "m4");  // 23 non-blank, the oldest 3 dropped
    QCOMPARE(history.back()["content"], "m24");
    QCOMPARE(history.back()["role"], "user");
    // Naming message 23 changes neither the newest entry nor the count: even without it 22
    // non-blank messages remain, more than the 20 that are sent.
    QCOMPARE(_buildHistoricalMessages(newestFirst, QStringLiteral("23")).back()["content"], "m24");
    QCOMPARE(_buildHistoricalMessages(newestFirst, QStringLiteral("23")).size(), 20u);

    const AiExpertRequestScopeSnapshot scoped{QStringLiteral("org_member:12"), QStringLiteral("organization"), false};
    const Json body = buildAiExpertResumeRequestBodyForTesting(Json::array(), 7, scoped, QStringLiteral(" s1 "), QStringLiteral("turn_x"),
                                                               QStringLiteral("问"));
    // Comparing the dumped text fixes the order of the keys as well as their values, with the two
    // scope fields last. The session id has lost the spaces it was passed with.
    QCOMPARE(QString::fromUtf8(json::dumpCompact(body)),
             QStringLiteral("{\"turn_id\":\"turn_x\",\"resume_from_seq\":7,\"user_prompt\":\"问\",\"session_id\":\"s1\","
                            "\"messages\":[],\"temperature\":0.2,\"context_id\":\"org_member:12\",\"workspace_mode\":\"organization\"}"));
    // While a choice of organization is pending, building a request must throw, so it can't go out
    // without its context.
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             _applyAiExpertRequestScope(Json::object(), AiExpertRequestScopeSnapshot{std::nullopt, std::nullopt, true}));
  }

  // A block may give no event, one or several. The cases separate those to pass over from those
  // that must surface as an error.
  void streamBlocks() {
    using Kind = AiExpertStreamEvent::Kind;
    QCOMPARE(decode({}, QStringLiteral(" [DONE] ")).front().kind, Kind::done);
    QCOMPARE(decode(QStringLiteral("error"), QStringLiteral("{}")).front().kind, Kind::error);
    QVERIFY(decode({}, QStringLiteral("plain text")).empty());
    // The same broken JSON is passed over under the heartbeat name and is an error in an unnamed
    // block, where content may have been lost.
    QVERIFY(decode(QStringLiteral("heartbeat"), QStringLiteral("{broken")).empty());
    QCOMPARE(decode({}, QStringLiteral("{broken")).front().kind, Kind::error);
    // Valid JSON that is not an object carries nothing to read and is no error.
    QVERIFY(decode({}, QStringLiteral("[1,2]")).empty());
    QCOMPARE(decode({}, QStringLiteral("{\"type\":\"content_delta\",\"text\":\"x\"}")).front().type, QStringLiteral("content_delta"));
    // One block can bring the last text and the end together; the text has to come first, or the
    // finish would overtake it.
    const auto choice = decode({}, QStringLiteral("{\"choices\":[{\"delta\":{\"content\":\"字\"},\"finish_reason\":\"stop\"}]}"));
    QCOMPARE(choice.size(), 2u);
    QCOMPARE(choice.at(0).text, QStringLiteral("字"));
    QCOMPARE(choice.at(1).kind, Kind::finish);
    // The string "null" counts as no finish reason, and the empty delta adds no text, so nothing
    // is left to report.
    QVERIFY(decode({}, QStringLiteral("{\"choices\":[{\"delta\":{},\"finish_reason\":\"null\"}]}")).empty());
    QCOMPARE(decode({}, QStringLiteral("{\"choices\":[{\"delta\":{\"content\":5}}]}")).front().kind, Kind::error);
  }

  void snapshotRoundTrip() {
    // The newline at the end must survive the round trip, so the decoder can't trim what it
    // restores.
    ChatMessage answer = message(QStringLiteral("a1"), false, QStringLiteral("回答\n"));
    answer.thinkingSummaries = {QStringLiteral("检索")};
    const Json metadata = {{"citation_basis", {{"items", Json::array({{{"source_name", "文件"}, {"citation_warning", "已过期"}}})}}},
                           {"secondary_kb", {{"active_items", Json::array({{{"id", "k"}, {"question", "q"}, {"answer", "a"}}})}}}};
    // The metadata arrives as JSON text inside a string field, so it is parsed a second time here.
    const chat::SecondaryKbAdoptedExperienceMetadata read = _answerMetadataFromPayload({{"metadata_json", json::dumpCompactText(metadata).toStdString()}});
    answer.citationBasisItems = read.citationBasisItems;
    answer.secondaryKbActiveItems = read.activeItems;
    answer.citationPriorityRule = QStringLiteral("官方优先");
    AiExpertSnapshotState state;
    state.sessionId = QStringLiteral("s1");
    state.activeTurnId = QStringLiteral("turn_1");
    // Names the third message below, an answer with no text yet.
    state.activeTurnMessageId = QStringLiteral("empty");
    state.lastEventSeq = 4;
    state.streamStatus = QStringLiteral("running");
    state.messagesOldestFirst = {message(QStringLiteral("u1"), true, QStringLiteral("问")), answer,
                                 message(QStringLiteral("empty"), false, QString())};
    const Json snapshot = encodeAiExpertSnapshot(state);
    // The blank answer is kept because its id is passed as the active one: three messages go in
    // and three come back.
    const QList<ChatMessage> back = decodeAiExpertSnapshotMessages(snapshot, QStringLiteral("empty"), QDateTime::currentDateTime(),
                                                                   [] { return QStringLiteral("new"); });
    QCOMPARE(back.size(), 3);
    QCOMPARE(back.at(1).content, QStringLiteral("回答\n"));
    QCOMPARE(back.at(1).thinkingSummaries, answer.thinkingSummaries);
    QCOMPARE(back.at(1).citationBasisItems.size(), 1);
    QVERIFY(back.at(1).citationBasisExpanded);
    QCOMPARE(back.at(1).secondaryKbActiveItems.size(), 1);
    QCOMPARE(back.at(1).citationPriorityRule, QStringLiteral("官方优先"));
    // Both messages got their time from message(), so this shows that the stored time is used and
    // not the current one passed as a fallback.
    QCOMPARE(back.at(0).timestamp, answer.timestamp);
    const AiExpertSnapshotTurn turn = readAiExpertSnapshotTurn(snapshot);
    QCOMPARE(turn.turnId, QStringLiteral("turn_1"));
    QCOMPARE(turn.lastEventSeq, 4);
    // Without its answer id the turn is not restored; a system message and a blank user message drop out.
    Json other = snapshot;
    other["active_turn_message_id"] = "";
    other["messages"].push_back({{"role", "system"}, {"content", "x"}});
    other["messages"].push_back({{"role", "user"}, {"content", " "}});
    other["messages"].push_back({{"role", "user"}, {"content", "无 id"}});
    QVERIFY(readAiExpertSnapshotTurn(other).turnId.isEmpty());
    const QList<ChatMessage> others = decodeAiExpertSnapshotMessages(other, {}, QDateTime::currentDateTime(), [] { return QStringLiteral("new"); });
    // Six messages went in. The system one and the blank question drop out, and so does the blank
    // answer, since no active id is passed now; the two old ones and the new question remain.
    QCOMPARE(others.size(), 3);
    QCOMPARE(others.last().id, QStringLiteral("new"));
  }

  void smallTexts() {
    QCOMPARE(_truncateThinkingHeader(QStringLiteral("  ")), QStringLiteral("正在思考..."));
    QCOMPARE(_truncateThinkingHeader(QStringLiteral("一二三四五六七八九")), QStringLiteral("一二三四五六七八九"));
    // Nine characters fit, as the line before shows; a tenth cuts the header to nine and adds the
    // dots.
    QCOMPARE(_truncateThinkingHeader(QStringLiteral("一二三四五六七八九十")), QStringLiteral("一二三四五六七八九..."));
    // The list and the messages show one clock (UTC+8); a text that is no time is cut down as written.
    QCOMPARE(_formatSessionListTime(QStringLiteral("2026-12-14T10:20:30.123Z")), QStringLiteral("2026-12-14 18:20:30"));
    QCOMPARE(_formatSessionListTime(QStringLiteral("2026-12-14T10:20:30+08:00")), QStringLiteral("2026-12-14 10:20:30"));
    // Hour 25 is no time, so nothing is shifted by eight hours: the T becomes a space, and the
    // fraction and the Z are dropped.
    QCOMPARE(_formatSessionListTime(QStringLiteral("2026-12-14T25:20:30.5Z")), QStringLiteral("2026-12-14 25:20:30"));
    QCOMPARE(_formatSessionListTime(QString()), QStringLiteral("-"));
    QCOMPARE(_formatMessageTime(veltro::time::fromUtc8(QDate(2026, 1, 1), QTime(9, 5))), QStringLiteral("09:05"));
    // 09:05 UTC is 17:05 at UTC+8; the line before starts from UTC+8 and stays at 09:05.
    QCOMPARE(_formatMessageTime(QDateTime(QDate(2026, 1, 1), QTime(9, 5), Qt::UTC)), QStringLiteral("17:05"));
    QVERIFY(!_isSaveableSecondaryKbAnswer(QStringLiteral(" [响应为空] ")));
    // A partial answer is refused as well when an error line follows it.
    QVERIFY(!_isSaveableSecondaryKbAnswer(QStringLiteral("部分\n[错误：超时]")));
    QVERIFY(_isSaveableSecondaryKbAnswer(QStringLiteral("可以保存")));
    QCOMPARE(_secondaryKbPreviewText(QStringLiteral(" a \n\t b ")), QStringLiteral("a b"));
    // 80 characters are cut to 72 before the dots, so the preview is 75 long.
    QCOMPARE(_secondaryKbPreviewText(QString(80, u'x')), QString(72, u'x') + QStringLiteral("..."));
    // A null "error" is skipped in favour of "detail", which is trimmed. A body that isn't JSON,
    // as in the next line, is trimmed and returned with its markup.
    QCOMPARE(_extractErrorMessageFromResponseBody(QStringLiteral(" {\"error\": null, \"detail\": \" 限流 \"} ")), QStringLiteral("限流"));
    QCOMPARE(_extractErrorMessageFromResponseBody(QStringLiteral(" <b>x</b> ")), QStringLiteral("<b>x</b>"));
    QCOMPARE(_isTurnTerminalStatus(QStringLiteral(" Cancelled ")), true);
    QCOMPARE(_isTurnTerminalStatus(QStringLiteral("running")), false);
    // A pattern that ends in $ would accept this id, as $ also matches before a final newline.
    QVERIFY(!_isValidAiExpertOrganizationContextId(QStringLiteral("org_member:12\n")));
  }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included below
// for the test to link.
VELTRO_TEST_MAIN(AiExpertModelsTest)
#include "ai_expert_models_test.moc"
