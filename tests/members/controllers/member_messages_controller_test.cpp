// The member messages controller against the fake member endpoint: paging and merging, the 8 s poll
// in the foreground, read marks and unread counts, confirmed sending with a kept request id, loss of
// access, the directory cache and the dialogue list title.

#include "await_task.h"
#include "members/controllers/member_messages_controller.h"
#include "member_message_fake.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;
using Fake = veltro::test::MemberMessageFake;

namespace {

const QString kContext = QStringLiteral("org_member:12");

MemberConversation conversationOf(const Json &row) { return MemberConversation::fromJson(row); }

// Keeps the order of the requests, so a test can check a whole paging sequence in one comparison.
// The first page, asked for without a cursor, shows up as an empty entry.
QStringList queryValues(const QList<ServerRequest> &requests, const QString &action, const QString &key) {
  QStringList values;
  for (const ServerRequest &request : requests) {
    if (Fake::actionOf(request) == action) values << request.queryValue(key);
  }
  return values;
}

QList<Json> bodies(const QList<ServerRequest> &requests, const QString &action) {
  QList<Json> list;
  for (const ServerRequest &request : requests) {
    if (Fake::actionOf(request) == action) list << requestJson(request);
  }
  return list;
}

}  // namespace

// Each test scripts the replies of the fake endpoint, drives the controller and then checks both
// its state and the requests the server received. The controller is made on first use, so replies
// can be set up before it sends anything.
class MemberMessagesControllerTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_fake = std::make_unique<Fake>(service());
    m_directoryLoads = 0;
    // One enabled and one disabled member, so that the directory test can tell filtering from
    // plain copying.
    m_directoryReply = Json{{"members", {{{"memberId", "1"}, {"userId", 5}, {"name", "甲"}},
                                         {{"memberId", "2"}, {"userId", 6}, {"name", "乙"}, {"enabled", false}}}}};
  }
  void cleanup() {
    // The controller goes first: it can still have polls or replies under way, and these need the
    // fake and the service to exist.
    m_controller.reset();
    m_fake.reset();
    stopService();
    BuildConfig::clearOverrides();
  }

  void foregroundPollMergesConversations() {
    // The second page holds only conversation 1, with a newer time, and another cursor (77). This
    // separates merging from replacing and shows whether a refresh moves the cursor.
    m_fake->onSequence(QStringLiteral("conversations"),
                       {Fake::ok(Fake::conversationPage({Fake::conversation(1, "2026-05-01T08:00:00Z"),
                                                         Fake::conversation(2, "2026-05-01T09:00:00Z")},
                                                        4, 2)),
                        Fake::ok(Fake::conversationPage({Fake::conversation(1, "2026-05-01T10:00:00Z", nullptr, 1)}, 5, 77))});
    auto &c = controller();
    QVERIFY(c.hasOrganization());
    awaitTask(c.refresh());
    QCOMPARE(c.conversations().size(), 2);
    // Conversation 2 was updated at 09:00 and conversation 1 at 08:00, so the list order comes
    // from the times and not from the order in the reply.
    QCOMPARE(c.conversations().at(0).id, 2);
    QCOMPARE(c.nextConversationBeforeId().value_or(0), 2);
    QCOMPARE(c.unreadTotal(), 4);
    awaitTask(c.refresh());
    QCOMPARE(c.conversations().at(0).id, 1);  // newer updatedAt comes first
    QCOMPARE(c.conversations().at(0).unreadCount, 1);
    // Conversation 2 was absent from the second reply and is still listed: a refresh adds and
    // updates rows but does not drop the ones it was not sent.
    QCOMPARE(c.conversations().size(), 2);
    QCOMPARE(c.nextConversationBeforeId().value_or(0), 2);  // later refreshes never move the cursor
    QCOMPARE(c.unreadTotal(), 5);

    // While the app is hidden even an explicit refresh returns without a request, so the count
    // taken here must not change.
    c.didChangeAppLifecycleState(AppLifecycleState::hidden);
    const int before = m_fake->count(QStringLiteral("conversations"));
    awaitTask(c.refresh());
    QCOMPARE(m_fake->count(QStringLiteral("conversations")), before);
    // Coming back to the foreground refreshes by itself. The test has no task to await for it, so
    // it waits for the request count instead.
    c.didChangeAppLifecycleState(AppLifecycleState::resumed);
    QTRY_COMPARE(m_fake->count(QStringLiteral("conversations")), before + 1);
  }

  void olderConversationsFollowCursor() {
    m_fake->onSequence(QStringLiteral("conversations"),
                       {Fake::ok(Fake::conversationPage({Fake::conversation(5, "2026-05-02T08:00:00Z")}, 0, 5)),
                        Fake::ok(Fake::conversationPage({Fake::conversation(3, "2026-04-01T08:00:00Z")}, 2))});
    auto &c = controller();
    awaitTask(c.refresh());
    awaitTask(c.loadMoreConversations());
    QCOMPARE(queryValues(service().requests(), QStringLiteral("conversations"), QStringLiteral("beforeId")),
             (QStringList{QString(), QStringLiteral("5")}));
    QCOMPARE(c.conversations().size(), 2);
    // The older page came without a cursor, which ends the paging. Unlike a refresh, loading more
    // does move the cursor.
    QVERIFY(!c.nextConversationBeforeId());
    // The unread total is taken from the older page too: it goes from 0 to the 2 sent with that
    // page.
    QCOMPARE(c.unreadTotal(), 2);
    awaitTask(c.loadMoreConversations());  // no cursor: nothing asked
    QCOMPARE(m_fake->count(QStringLiteral("conversations")), 2);
  }

  void newMessagesPagedBeforeReadMark() {
    m_fake->on(QStringLiteral("conversations"), Fake::ok(Fake::conversationPage({Fake::conversation(1, "2026-05-01T08:00:00Z")})));
    // The first reply serves the opening of the conversation, the other three serve a single
    // refresh. That refresh goes on as long as a page says there are more.
    m_fake->onSequence(QStringLiteral("messages"),
                       {Fake::ok(Fake::messagePage(Fake::messages(1, 30), 30, false, 1)),
                        Fake::ok(Fake::messagePage(Fake::messages(31, 60), 60, true)),
                        Fake::ok(Fake::messagePage(Fake::messages(61, 90), 90, true)),
                        Fake::ok(Fake::messagePage(Fake::messages(91, 100), 100, false))});
    m_fake->onSequence(QStringLiteral("read"), {Fake::ok(Json{{"lastReadMessageId", 30}, {"unreadCount", 70}}),
                                                Fake::ok(Json{{"lastReadMessageId", 100}, {"unreadCount", 0}})});
    auto &c = controller();
    c.setViewVisible(true);
    // Showing the view starts a refresh and a directory load of its own. Both must be over first,
    // or their requests would mix with the calls below and use up scripted replies.
    QTRY_VERIFY(!c.refreshing() && !c.directoryLoading());
    awaitTask(c.openConversation(conversationOf(Fake::conversation(1, "2026-05-01T08:00:00Z"))));
    QCOMPARE(c.messages().size(), 30);
    QCOMPARE(c.nextMessageBeforeId().value_or(0), 1);
    awaitTask(c.refresh());
    QCOMPARE(c.messages().size(), 100);
    QCOMPARE(c.messages().constLast().id, 100);
    // Each request continues from the last id of the page before it: none, 30, 60, 90. The page
    // ending at 100 says there are no more, so no fifth request follows.
    QCOMPARE(queryValues(service().requests(), QStringLiteral("messages"), QStringLiteral("afterId")),
             (QStringList{QString(), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("90")}));
    const QList<Json> reads = bodies(service().requests(), QStringLiteral("read"));
    QCOMPARE(reads.size(), 2);
    // The three new pages give one read mark at the highest id, not one for each page. Marking
    // before the last page arrived would cover less than what is shown.
    QCOMPARE(reads.at(1)["lastReadMessageId"], Json(100));
    QCOMPARE(service().lastRequest().method, QByteArray("POST"));  // the mark came after the pages
    QCOMPARE(c.lastMarkedReadId(), 100);
    QCOMPARE(c.unreadTotal(), 0);
  }

  void unreadCountFollowsReadCursor() {
    const Json row = Fake::conversation(1, "2026-05-01T08:00:00Z", Fake::message(50), 3);
    m_fake->on(QStringLiteral("conversations"), Fake::ok(Fake::conversationPage({row}, 3)));
    m_fake->on(QStringLiteral("messages"), Fake::ok(Fake::messagePage(Fake::messages(49, 50), 50)));
    m_fake->on(QStringLiteral("read"), Fake::ok(Json{{"lastReadMessageId", 50}, {"unreadCount", 0}}));
    auto &c = controller();
    const MemberConversation conversation = conversationOf(row);
    // Nothing has been marked as read yet, so the server's count of 3 is used as it is.
    QCOMPARE(c.unreadFor(conversation), 3);
    c.setViewVisible(true);
    QTRY_VERIFY(!c.refreshing());
    awaitTask(c.openConversation(conversation));
    // The cursor comes from the reply to the read mark, which opening a conversation in a visible
    // view sends.
    QCOMPARE(c.readCursors().value(1), 50);
    QCOMPARE(c.unreadFor(conversation), 0);  // whatever unreadCount says
    const MemberConversation newer = conversationOf(Fake::conversation(1, "2026-05-01T09:00:00Z", Fake::message(51), 1));
    // The last message, 51, lies beyond the read cursor at 50, so the server's count applies
    // again. The row above ended at 50 and therefore counted as read.
    QCOMPARE(c.unreadFor(newer), 1);
  }

  void unconfirmedSendKeepsRequestId() {
    openedConversation();
    // A 502 does not tell whether the message was stored. The controller must treat it as
    // unconfirmed and keep it for a retry, not report it as refused.
    m_fake->onSequence(QStringLiteral("send"),
                       {Fake::refuse(502, "", "网关"), Fake::ok(Json{{"message", Fake::message(9, 1, "hello")}})});
    auto &c = controller();
    QCOMPARE(awaitTask(c.send({}, false, QStringLiteral("  hello "))), false);
    QCOMPARE(c.sendError().value_or(QString()), QStringLiteral("发送结果未确认，请重试确认"));
    QVERIFY(c.pendingSend());
    // Switching would leave the unconfirmed message behind, so it is refused with a text and
    // conversation 1 stays selected.
    awaitTask(c.openConversation(conversationOf(Fake::conversation(2, "2026-05-01T08:00:00Z"))));
    QCOMPARE(c.error().value_or(QString()), QStringLiteral("请先确认当前消息的发送结果，再切换对话"));
    QCOMPARE(c.selectedConversation()->id, 1);
    QCOMPARE(awaitTask(c.send({}, false, QStringLiteral("other"))), false);  // one pending message at a time

    QCOMPARE(awaitTask(c.retrySend()), true);
    const QList<Json> sends = bodies(service().requests(), QStringLiteral("send"));
    QCOMPARE(sends.size(), 2);
    // The retry repeats the first request id, which lets the server recognise a message it may
    // already have stored. A new id could make the recipient get it twice.
    QCOMPARE(sends.at(0)["requestId"], sends.at(1)["requestId"]);
    // The surrounding spaces are trimmed before the first send, and the retry works from the same
    // pending message.
    QCOMPARE(sends.at(0)["text"], Json("hello"));
    QVERIFY(!c.pendingSend());
    QVERIFY(!c.sendError());
    // The confirmed message joins the open list straight from the send reply, without waiting for
    // the next poll.
    QVERIFY(std::any_of(c.messages().begin(), c.messages().end(), [](const MemberMessage &m) { return m.id == 9; }));
  }

  // These replies are definite answers: the message was not stored. Each row expects its own text
  // and nothing left to confirm.
  void refusedSends_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("rate limited") << 429 << QStringLiteral("SEND_RATE_LIMITED") << QStringLiteral("发送过于频繁，请稍后重试");
    // No error key here, so the text has to be chosen from the status alone.
    QTest::newRow("bad content") << 422 << QString() << QStringLiteral("消息未发送，请检查内容或附件后重试");
    QTest::newRow("recipient unbound") << 403 << QStringLiteral("RECIPIENT_NATIVE_SESSION_REQUIRED")
                                       << QStringLiteral("对方暂未启用即阅，消息尚未发送");
    QTest::newRow("own session") << 403 << QStringLiteral("NATIVE_SESSION_REQUIRED") << QStringLiteral("即阅验证未完成，消息尚未发送，请重试");
  }
  void refusedSends() {
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(QString, text);
    openedConversation();
    // A read-once send asks for the binding first. Answering that it exists lets the send go on to
    // the refusal being tested.
    m_fake->on(QStringLiteral("native_status"), Fake::ok(Json{{"bound", true}}));
    m_fake->on(QStringLiteral("send"), Fake::refuse(status, key.toUtf8().constData()));
    auto &c = controller();
    // The rows with a native key concern read-once messages, so only those are sent that way.
    const bool readOnce = key.contains(QStringLiteral("NATIVE"));
    QCOMPARE(awaitTask(c.send({}, readOnce, QStringLiteral("x"))), false);
    QCOMPARE(c.sendError().value_or(QString()), text);
    // A refusal clears the pending message, unlike the 502 above, so the user can correct the text
    // and send it as a new one.
    QVERIFY(!c.pendingSend());
    // A refusal of one message keeps the conversations (the recipient's missing binding included).
    QCOMPARE(c.conversations().size(), 1);
    QVERIFY(c.selectedConversation());
    QVERIFY(!c.error());
  }

  void sendGuards() {
    auto &c = controller();
    QCOMPARE(awaitTask(c.send({}, false, QStringLiteral("x"))), false);  // nothing open
    openedConversation();
    // Only spaces: after trimming there is neither text nor an attachment to send.
    QCOMPARE(awaitTask(c.send({}, false, QStringLiteral("   "))), false);
    // Read-once messages cannot carry attachments. Asking for it is a mistake of the caller, so it
    // throws where the other guards return false.
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, awaitTask(c.send({{1, kContext}}, true, QStringLiteral("x"))));
    m_fake->on(QStringLiteral("messages"), Fake::ok(Fake::messagePage(Json::array(), 0)));
    // Members cannot write into an assistant conversation, even when it is open and the text is
    // valid.
    awaitTask(c.openConversation(conversationOf(Fake::conversation(3, "2026-05-01T08:00:00Z", nullptr, 0, "assistant"))));
    QCOMPARE(awaitTask(c.send({}, false, QStringLiteral("x"))), false);
    // Covers all the guards above at once: each one stopped before a request was sent.
    QCOMPARE(m_fake->count(QStringLiteral("send")), 0);
  }

  // The controller has no proof signer here, so a read-once message depends on what the server
  // says about the binding.
  void readOnceWithoutSignerNeedsBinding() {
    openedConversation();
    m_fake->on(QStringLiteral("native_status"), Fake::ok(Json{{"bound", false}}));
    auto &c = controller();
    QCOMPARE(awaitTask(c.send({}, true, QStringLiteral("秘密"))), false);
    QCOMPARE(c.sendError().value_or(QString()), QStringLiteral("即阅验证未完成，消息尚未发送，请重试"));
    // The send stops at the binding check, so the secret text never leaves the client.
    QCOMPARE(m_fake->count(QStringLiteral("send")), 0);
    QCOMPARE(c.conversations().size(), 1);  // its 403 carries a native key: no wipe
  }

  void accessLossWipesState_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("401") << 401 << QStringLiteral("登录已过期，请重新登录");
    QTest::newRow("403") << 403 << QStringLiteral("当前组织或会话已不可访问");
    QTest::newRow("410") << 410 << QStringLiteral("当前组织或会话已不可访问");
  }
  void accessLossWipesState() {
    QFETCH(int, status);
    QFETCH(QString, text);
    openedConversation();
    auto &c = controller();
    // The directory loads on its own after the view is shown. Without this wait the check for an
    // empty directory below could pass before it was ever filled.
    QTRY_VERIFY(!c.directory().isEmpty());
    // The empty error key matters: a 403 with a native key keeps the state, as the next test
    // shows.
    m_fake->on(QStringLiteral("conversations"), Fake::refuse(status, ""));
    awaitTask(c.refresh());
    QCOMPARE(c.error().value_or(QString()), text);
    QVERIFY(c.conversations().isEmpty());
    QVERIFY(c.messages().isEmpty());
    QVERIFY(c.directory().isEmpty());
    QVERIFY(!c.selectedConversation());
    // The load time goes together with the members. If it stayed, the empty directory would count
    // as fresh and the cache would hold back the next load.
    QVERIFY(!c.directoryLoadedAt());
    QCOMPARE(c.unreadTotal(), 0);
    QVERIFY(!c.conversationsLoaded());
  }

  void nativeKeyOnlyShowsText() {
    openedConversation();
    auto &c = controller();
    // The same status that wipes everything above. The key says that only the native proof was
    // refused, so access to the organization still stands.
    m_fake->on(QStringLiteral("conversations"), Fake::refuse(403, "NATIVE_PROOF_INVALID"));
    awaitTask(c.refresh());
    QCOMPARE(c.error().value_or(QString()), QStringLiteral("消息更新失败，请重试"));
    QCOMPARE(c.conversations().size(), 1);
  }

  void repeatedRefreshFailures() {
    m_fake->onSequence(QStringLiteral("conversations"),
                       {Fake::ok(Fake::conversationPage(Json::array())), Fake::refuse(500, ""), Fake::refuse(500, ""),
                        Fake::refuse(500, ""), Fake::refuse(500, "")});
    auto &c = controller();
    awaitTask(c.refresh());
    awaitTask(c.refresh());
    awaitTask(c.refresh());
    // Two failures in a row are passed over silently, so that a short network gap does not show an
    // error during background polling.
    QVERIFY(!c.refreshError());
    awaitTask(c.refresh());
    QCOMPARE(c.refreshError().value_or(QString()), QStringLiteral("消息暂时无法更新，请检查网络后重试"));
    // The error appears with the third failure in a row.
    QCOMPARE(c.refreshFailures(), 3);
  }

  void userRetryShowsAtOnce() {
    m_fake->on(QStringLiteral("conversations"), Fake::refuse(500, ""));
    auto &c = controller();
    // The user asked for this refresh and is waiting for an answer, so the first failure is shown
    // at once and with a text of its own.
    awaitTask(c.retryRefresh());
    QCOMPARE(c.refreshError().value_or(QString()), QStringLiteral("会话加载失败，请检查网络后重试"));
    QCOMPARE(c.refreshFailureStage().value_or(QString()), QStringLiteral("conversations"));
  }

  void directoryCachedForAMinute() {
    m_fake->on(QStringLiteral("conversations"), Fake::ok(Fake::conversationPage(Json::array())));
    auto &c = controller();
    awaitTask(c.refreshDirectory());
    awaitTask(c.refreshDirectory());
    QCOMPARE(m_directoryLoads, 1);
    QCOMPARE(c.directory().size(), 1);  // only active members
    // 59 s after the load the cached directory still counts as fresh, so the next call loads
    // nothing.
    m_clock.advance(59s);
    awaitTask(c.refreshDirectory());
    QCOMPARE(m_directoryLoads, 1);
    // Passing true skips the cache. The forced load also starts a new minute, from which the 61 s
    // below are counted.
    awaitTask(c.refreshDirectory(true));
    QCOMPARE(m_directoryLoads, 2);
    m_clock.advance(61s);
    awaitTask(c.refreshDirectory());
    QCOMPARE(m_directoryLoads, 3);
  }

  void openMemberValidatesUserId() {
    m_fake->on(QStringLiteral("open"), Fake::ok(Json{{"conversation", Fake::conversation(4, "2026-05-01T08:00:00Z")}}));
    m_fake->on(QStringLiteral("messages"), Fake::ok(Fake::messagePage(Json::array(), 0)));
    auto &c = controller();
    // A user id that is not a number ends in an error text before any request is made.
    awaitTask(c.openMember(account::OrganizationMember::fromJson(Json{{"memberId", "3"}, {"userId", "abc"}})));
    QCOMPARE(c.error().value_or(QString()), QStringLiteral("此成员暂时无法发起对话"));
    awaitTask(c.openMember(account::OrganizationMember::fromJson(Json{{"memberId", "3"}, {"userId", 8}})));
    QCOMPARE(c.selectedConversation()->id, 4);
    // The first recorded request is already the one for user 8, which proves that the invalid
    // member sent nothing. The index check avoids reading from an empty list.
    QCOMPARE(requestJson(service().lastRequest().index >= 0 ? service().requests().at(0) : ServerRequest())["peerUserId"], Json(8));
    // Only the successful opening is counted, not the one refused for its user id.
    QCOMPARE(c.memberOpenCount(), 1);
    QVERIFY(!c.loading());
  }

  void cancelBeforeUpdate() {
    openedConversation();
    // The delay keeps the reply away long enough for the cancel to hit a send that is under way.
    m_fake->on(QStringLiteral("send"), Fake::ok(Json{{"message", Fake::message(9)}}).withDelay(300ms));
    auto &c = controller();
    const auto sending = startTask(c.send({}, false, QStringLiteral("x")));
    // Waits until the server has received the send. Cancelling earlier would test a message that
    // was never sent.
    QVERIFY(service().waitForRequests(service().requests().size() + 1));
    c.cancelPendingForUpdate();
    // Both flags must drop inside the cancel call itself, before the task has ended, so that an
    // update need not wait for the reply.
    QVERIFY(!c.pendingSend());
    QVERIFY(!c.sending());
    QTRY_VERIFY(sending->done);
    // A missing value reads as true and fails the check, so this also proves that the task
    // returned a result.
    QCOMPARE(sending->value.value_or(true), false);
    QVERIFY(!c.sendError());
  }

  void listTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("listed");
    // With the report prefix and a company the list shows only the third part, with the trailing
    // space trimmed.
    QTest::newRow("report") << QStringLiteral("报告编制 · 某公司 · 年度执行报告 ") << QStringLiteral("年度执行报告");
    // The name has 25 characters: the first 24 are kept and an ellipsis is added.
    QTest::newRow("long report") << QStringLiteral("报告编制 · 甲 · 一二三四五六七八九十一二三四五六七八九十一二三四五")
                                 << QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四…");
    // An emoji takes two UTF-16 units. Counting units would cut this title and could split a
    // character, while counting code points leaves it whole.
    QTest::newRow("emoji counted once") << QStringLiteral("报告编制 · 甲 · 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                                        << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    // Without a third part there is no report name to show, so the title stays as it is.
    QTest::newRow("prefix and one part") << QStringLiteral("报告编制 · 甲") << QStringLiteral("报告编制 · 甲");
    QTest::newRow("other") << QStringLiteral("日常对话 · a · b") << QStringLiteral("日常对话 · a · b");
  }
  void listTitles() {
    QFETCH(QString, title);
    QFETCH(QString, listed);
    QCOMPARE(enterpriseConversationListTitle(title), listed);
  }

  void mergeKeepsLatestOfEachId() {
    const MemberMessage a = MemberMessage::fromJson(Fake::message(2, 1, "旧"));
    const MemberMessage b = MemberMessage::fromJson(Fake::message(1));
    const MemberMessage c = MemberMessage::fromJson(Fake::message(2, 1, "新"));
    // Id 2 appears in both lists. The second list wins, and the result is in ascending id order
    // although the first list came as 2, 1.
    const QList<MemberMessage> merged = MemberMessagesController::mergeMessages({a, b}, {c});
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged.at(0).id, 1);
    QCOMPARE(merged.at(1).text.value_or(QString()), QStringLiteral("新"));
  }

 private:
  // Builds the controller on the first call of a test and returns the same one afterwards. The
  // signer therefore counts only on that first call.
  MemberMessagesController &controller(std::optional<MemberNativeProofSigner> signer = std::nullopt) {
    if (!m_controller) {
      auto loader = [this]() -> QCoro::Task<account::OrganizationMemberDirectory> {
        // Counted per load and not per request for the directory, which is how the cache test
        // tells a cached answer from a new load.
        ++m_directoryLoads;
        co_return account::OrganizationMemberDirectory::fromJson(m_directoryReply);
      };
      m_controller = std::make_unique<MemberMessagesController>(
          5, loader, signer, std::make_unique<MemberMessageService>(kContext, kTestToken), m_clock);
    }
    return *m_controller;
  }

  // A loaded list with conversation 1 open and visible.
  void openedConversation() {
    // All three replies are set before the view is shown, because showing it starts requests at
    // once.
    m_fake->on(QStringLiteral("conversations"), Fake::ok(Fake::conversationPage({Fake::conversation(1, "2026-05-01T08:00:00Z")})));
    m_fake->on(QStringLiteral("messages"), Fake::ok(Fake::messagePage(Fake::messages(1, 2), 2)));
    m_fake->on(QStringLiteral("read"), Fake::ok(Json{{"lastReadMessageId", 2}, {"unreadCount", 0}}));
    auto &c = controller();
    c.setViewVisible(true);
    // Waiting for the loaded flag as well guarantees that the list has its row before at(0) reads
    // it.
    QTRY_VERIFY(!c.refreshing() && c.conversationsLoaded());
    awaitTask(c.openConversation(c.conversations().at(0)));
  }

  std::unique_ptr<Fake> m_fake;
  async::FakeClock m_clock;
  int m_directoryLoads = 0;
  Json m_directoryReply;
  std::unique_ptr<MemberMessagesController> m_controller;
};

VELTRO_TEST_MAIN(MemberMessagesControllerTest)
#include "member_messages_controller_test.moc"
