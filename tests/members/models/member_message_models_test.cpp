// The member message and call readers: required keys fail the record, optional keys fall back, and
// the one-line texts of messages and call records.

#include "members/models/member_message_models.h"
#include "api/api_type_error.h"
#include "test_main.h"

Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::members;

namespace {

// A complete, readable row. The extra keys replace or add single values, so a refusal row differs
// from a good one in just the point it tests. Keys can't be removed this way; the tests erase
// those themselves.
Json message(Json extra = Json::object()) {
  Json row{{"id", 5},           {"conversationId", 2},   {"senderUserId", 7}, {"kind", "text"},
           {"text", "hi"},      {"summary", "hi"},       {"requestId", "r-1"}, {"createdAt", "2026-05-01T10:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

// Leaves out kind, memberCount and lastMessage, so the plain row also serves to test their
// defaults.
Json conversation(Json extra = Json::object()) {
  Json row{{"id", 3},          {"unitId", 1},          {"peerUserId", 9},  {"peerName", "张三"},
           {"lastReadMessageId", 0}, {"unreadCount", 2}, {"updatedAt", "2026-05-01T10:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

// The caller is always user 1 and the callee user 2, so the viewer id alone decides from which
// side a summary is told.
Json callRecord(const char *state, int seconds, Json reason = nullptr, const char *media = "voice") {
  return Json{{"callId", "c1"},          {"mediaType", media}, {"state", state},         {"callerUserId", 1},
              {"calleeUserId", 2},       {"durationSeconds", seconds}, {"endReason", reason}};
}

Json call(Json extra = Json::object()) {
  Json row{{"callId", "c"},   {"conversationId", 2}, {"unitId", 1},     {"callerUserId", 1},
           {"calleeUserId", 2}, {"mediaType", "video"}, {"state", "ringing"}, {"createdAt", "2026-05-01T10:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

// Only a type error counts as a refusal. Any other exception passes through and fails the test, so
// a crash in a reader can't look like a correct refusal.
bool readable(const std::function<void()> &read) {
  try {
    read();
    return true;
  } catch (const api::ApiTypeError &) {
    return false;
  }
}

}  // namespace

class MemberMessageModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void conversationDefaults() {
    const MemberConversation c = MemberConversation::fromJson(conversation());
    // A row without a kind is an ordinary conversation between two members.
    QCOMPARE(c.kind, QStringLiteral("direct"));
    QVERIFY(!c.isGroup());
    QVERIFY(!c.lastMessage);
    // The trailing Z makes it a UTC time, whatever the zone of the machine.
    QCOMPARE(c.updatedAt, QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
    QVERIFY(MemberConversation::fromJson(conversation({{"kind", "group"}})).isGroup());
    QVERIFY(MemberConversation::fromJson(conversation({{"kind", "assistant"}})).isAssistant());
  }

  void conversationRefusals_data() {
    QTest::addColumn<Json>("row");
    Json noLastRead = conversation();
    // The value in the plain row is 0, which is also what a lenient reader would fall back to. The
    // key is required all the same.
    noLastRead.erase("lastReadMessageId");
    QTest::newRow("no lastReadMessageId") << noLastRead;
    // Ids are not cut to whole numbers: 3.5 fails instead of pointing to conversation 3.
    QTest::newRow("id as fraction") << conversation({{"id", 3.5}});
    QTest::newRow("id null") << conversation({{"id", nullptr}});
    QTest::newRow("peerName number") << conversation({{"peerName", 4}});
    QTest::newRow("kind number") << conversation({{"kind", 1}});
    // Optional means missing or null. A value of the wrong type still fails the record, even
    // though an id may be written as text.
    QTest::newRow("memberCount text") << conversation({{"memberCount", "3"}});
    QTest::newRow("updatedAt no date") << conversation({{"updatedAt", "yesterday"}});
    QTest::newRow("lastMessage list") << conversation({{"lastMessage", Json::array()}});
    // A failure inside the nested message fails the conversation too. It is not dropped as if
    // there were no last message.
    QTest::newRow("lastMessage unreadable") << conversation({{"lastMessage", {{"id", 1}}}});
  }
  void conversationRefusals() {
    QFETCH(Json, row);
    QVERIFY(!readable([&] { (void)MemberConversation::fromJson(row); }));
  }

  void integerRuleReadsText() {
    // Whole numbers written as text are accepted for the id, and a null member count reads as
    // missing.
    const MemberConversation c = MemberConversation::fromJson(conversation({{"id", "12"}, {"memberCount", nullptr}}));
    QCOMPARE(c.id, 12);
  }

  void readOnceHidesContent() {
    // The row carries text, a summary and an attachment on purpose: the reader itself must discard
    // them, so that nothing later can show the content. The attachment has no name, which would
    // fail an ordinary message.
    const MemberMessage m = MemberMessage::fromJson(
        message({{"kind", "read_once"}, {"text", "secret"}, {"summary", "x"}, {"attachments", {{{"fileId", 1}}}}}));
    QVERIFY(m.isReadOnce());
    QVERIFY(!m.text);
    QCOMPARE(m.summary, QStringLiteral("即阅消息"));
    QVERIFY(m.attachments.isEmpty());
    // User 7 is the sender, and even the sender sees only the neutral text.
    QCOMPARE(m.summaryFor(7), QStringLiteral("即阅消息"));
  }

  void messageRefusals_data() {
    QTest::addColumn<Json>("row");
    Json noRequest = message();
    noRequest.erase("requestId");
    QTest::newRow("no requestId") << noRequest;
    QTest::newRow("requestId number") << message({{"requestId", 3}});
    // The summary is required text, so null fails like a missing key.
    QTest::newRow("summary null") << message({{"summary", nullptr}});
    QTest::newRow("attachment without name") << message({{"attachments", {{{"fileId", 1}, {"size", 2}}}}});
    QTest::newRow("attachment not a map") << message({{"attachments", {1}}});
    QTest::newRow("consumedAt number") << message({{"consumedAt", 3}});
    // A call record that is present has to be complete. Only null or a missing record is accepted,
    // as the test without a record shows.
    QTest::newRow("call record unreadable") << message({{"kind", "call"}, {"call", {{"state", "ended"}}}});
  }
  void messageRefusals() {
    QFETCH(Json, row);
    QVERIFY(!readable([&] { (void)MemberMessage::fromJson(row); }));
  }

  void attachmentsRead() {
    const MemberMessage m = MemberMessage::fromJson(
        message({{"attachments", {{{"fileId", 4}, {"fileName", "a.pdf"}, {"size", 10}, {"available", "true"}}}}}));
    QCOMPARE(m.attachments.size(), 1);
    QCOMPARE(m.attachments.at(0).fileName, QStringLiteral("a.pdf"));
    QVERIFY(!m.attachments.at(0).available);  // only the boolean true counts
    // The input's fields are written under the names the endpoint expects, with the context as
    // contextId.
    QCOMPARE((MemberMessageAttachmentInput{4, QStringLiteral("org_member:1")}.toJson()),
             (Json{{"fileId", 4}, {"contextId", "org_member:1"}}));
  }

  void callWithoutRecordSummarisesAsSummary() {
    // With no call record there is nothing to build a line from, so the message's own summary is
    // used, without a media label.
    const MemberMessage m = MemberMessage::fromJson(message({{"kind", "call"}, {"call", nullptr}, {"summary", "通话"}}));
    QVERIFY(!m.call);
    QCOMPARE(m.summaryFor(1), QStringLiteral("通话"));
  }

  void callSummaries_data() {
    QTest::addColumn<Json>("record");
    QTest::addColumn<qint64>("viewer");
    QTest::addColumn<QString>("expected");
    // A call that failed before connecting has 0 s, and no duration is added.
    QTest::newRow("failed 0 s") << callRecord("failed", 0, "network_lost") << qint64(1)
                                << QStringLiteral("语音通话 · 通话连接中断");
    // 75 s is 1 minute and 15 s, added after the reason as 01:15.
    QTest::newRow("failed 75 s") << callRecord("failed", 75, "network_lost") << qint64(1)
                                 << QStringLiteral("语音通话 · 通话连接中断 · 通话时长 01:15");
    // A reason the client does not know falls back to the general failure text, and the raw word
    // is not shown.
    QTest::newRow("failed unknown") << callRecord("failed", 0, "weird") << qint64(1) << QStringLiteral("语音通话 · 通话连接失败");
    // A logout is told as a normal end, although the state is failed.
    QTest::newRow("failed logout") << callRecord("failed", 0, "logout") << qint64(2) << QStringLiteral("语音通话 · 通话已结束");
    QTest::newRow("ended hour") << callRecord("ended", 3600, nullptr, "video") << qint64(1)
                                << QStringLiteral("视频通话 · 通话时长 1:00:00");
    // From here the same record is read by both sides. The viewer who acted sees the short form,
    // the other one sees what the peer did.
    QTest::newRow("cancelled caller") << callRecord("cancelled", 0) << qint64(1) << QStringLiteral("语音通话 · 已取消");
    QTest::newRow("cancelled callee") << callRecord("cancelled", 0) << qint64(2) << QStringLiteral("语音通话 · 对方已取消");
    QTest::newRow("rejected callee") << callRecord("rejected", 0) << qint64(2) << QStringLiteral("语音通话 · 已拒绝");
    QTest::newRow("rejected caller") << callRecord("rejected", 0) << qint64(1) << QStringLiteral("语音通话 · 对方已拒绝");
    QTest::newRow("missed callee") << callRecord("missed", 0) << qint64(2) << QStringLiteral("语音通话 · 未接来电");
    QTest::newRow("missed caller") << callRecord("missed", 0) << qint64(1) << QStringLiteral("语音通话 · 对方未接听");
    // A state without a text of its own uses the message's summary, still with the media label in
    // front.
    QTest::newRow("ringing falls back") << callRecord("ringing", 0) << qint64(1) << QStringLiteral("语音通话 · 来电");
  }
  void callSummaries() {
    QFETCH(Json, record);
    QFETCH(qint64, viewer);
    QFETCH(QString, expected);
    const MemberMessage m = MemberMessage::fromJson(message({{"kind", "call"}, {"summary", "来电"}, {"call", record}}));
    QCOMPARE(m.summaryFor(viewer), expected);
  }

  void durations_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // A negative duration is shown as zero, not as a time with a minus sign.
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("00:00");
    QTest::newRow("65") << qint64(65) << QStringLiteral("01:05");
    // The last second without an hour part; from 3600 s on the text has three parts.
    QTest::newRow("3599") << qint64(3599) << QStringLiteral("59:59");
    // 3725 = 1 * 3600 + 2 * 60 + 5. The hour has no leading zero, minutes and seconds do.
    QTest::newRow("3725") << qint64(3725) << QStringLiteral("1:02:05");
    QTest::newRow("36000") << qint64(36000) << QStringLiteral("10:00:00");
  }
  void durations() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(memberCallDuration(seconds), text);
  }

  void pages() {
    const MemberConversationPage page = MemberConversationPage::fromJson(
        Json{{"conversations", {conversation()}}, {"unreadCount", 4}, {"nextBeforeId", nullptr}});
    QCOMPARE(page.conversations.size(), 1);
    QCOMPARE(page.unreadCount, 4);
    // A null cursor means there are no older conversations to ask for.
    QVERIFY(!page.nextBeforeId);
    const MemberMessagePage messages =
        MemberMessagePage::fromJson(Json{{"messages", {message()}}, {"nextBeforeId", "4"}, {"nextAfterId", 5}, {"hasMore", true}});
    // The cursor came as the text "4": the integer rule for ids holds for cursors as well.
    QCOMPARE(messages.nextBeforeId.value_or(0), 4);
    QVERIFY(messages.hasMore);
    // One unreadable element fails the whole page.
    QVERIFY(!readable([] { (void)MemberConversationPage::fromJson(Json{{"conversations", {conversation(), 1}}, {"unreadCount", 0}}); }));
    // An empty list is fine, but the other required keys are missing. A reader that guessed them
    // could end the paging too early.
    QVERIFY(!readable([] { (void)MemberMessagePage::fromJson(Json{{"messages", Json::array()}}); }));
  }

  void calls() {
    // A null connection time is accepted, as a ringing call has not connected yet.
    const MemberCall c = MemberCall::fromJson(call({{"ownedByDevice", true}, {"connectedAt", nullptr}}));
    QCOMPARE(c.mediaType, MemberCallKind::video);
    QCOMPARE(c.state, MemberCallState::ringing);
    QVERIFY(c.ownedByDevice);
    // Returns the party that is not the given user, so it works the same for caller and callee.
    QCOMPARE(c.peerUserId(1), 2);
    QCOMPARE(c.peerUserId(2), 1);
    // An unknown state fails the read, so the rest of the code only has to handle the states of
    // the enum.
    QVERIFY(!readable([] { (void)MemberCall::fromJson(call({{"state", "hold"}})); }));
    // The match is case-sensitive: "Video" is not "video".
    QVERIFY(!readable([] { (void)MemberCall::fromJson(call({{"mediaType", "Video"}})); }));
    QVERIFY(!isTerminal(MemberCallState::connected));
    QVERIFY(isTerminal(MemberCallState::missed));
    QCOMPARE(parseMemberCallKind(QStringLiteral("voice")), MemberCallKind::voice);

    const MemberCallUpdate update = MemberCallUpdate::fromJson(
        Json{{"call", call()}, {"signals", {{{"id", 1}, {"type", "offer"}, {"payload", {{"sdp", "x"}}}}}}, {"nextAfterSignalId", 1}});
    QCOMPARE(update.signals.size(), 1);
    // The payload is handed on unchanged, whatever keys it has. It only has to be a map, as the
    // next check shows.
    QCOMPARE(update.signals.at(0).payload, (Json{{"sdp", "x"}}));
    QVERIFY(!readable([] { (void)MemberCallSignal::fromJson(Json{{"id", 1}, {"type", "offer"}, {"payload", "x"}}); }));
    QCOMPARE(MemberCallIceConfig::fromJson(Json{{"iceServers", {{{"urls", "stun:x"}}}}}).iceServers.size(), 1);
  }

  void presenceLabels() {
    QCOMPARE(memberPresenceLabel(MemberPresence::computer), QStringLiteral("电脑在线"));
    QCOMPARE(memberPresenceLabel(MemberPresence::offline), QStringLiteral("离线"));
    // An unknown presence gives no label at all, so it cannot be mistaken for offline.
    QVERIFY(memberPresenceLabel(MemberPresence::unknown).isEmpty());
  }
};

VELTRO_TEST_MAIN(MemberMessageModelsTest)
#include "member_message_models_test.moc"
