// Workflow cards of the conversation engine against the fake service on a fake clock: the poll
// cadence and its back-off, unreachable jobs, rows of another scope, the resume refresh, shared
// status refreshes, scope refusals and an identity switch during a poll.

#include "chat/controllers/ai_chat_screen_state.h"
#include "endpoint_test.h"
#include "foundation/async/guarded.h"
#include "outcome.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The account scope and the card scope have to agree for a refresh to be sent. row() and the
// expected query below spell the same two values as literals, so a change here has to be made
// there too.
const QString kContext = QStringLiteral("org_member:7");
const QString kSession = QStringLiteral("sess_srv");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

// The blank line ends one server-sent event. With a single newline, the next payload would join
// the same event.
QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }

// Keys in extra replace the defaults as well as adding to them. With {"chat_session_id":
// "sess_other"} the row still names wf1 but belongs to another session, which is how the scope
// test builds its reply.
Json row(const char *status, Json extra = Json::object()) {
  Json r = {{"workflow_id", "wf1"}, {"type", "spreadsheet"}, {"status", status},
            {"context_id", "org_member:7"}, {"chat_session_id", "sess_srv"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

}  // namespace

// A card enters through a streamed chat turn, the fake clock then releases its polls, and the
// tests read the effect from the card and from the requests counted at the service. Two times run
// side by side: poll delays pass only when m_clock is advanced, while reply delays and waits take
// real time.
class AiChatWorkflowTrackingTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  // Declared before m_chat so that the chat, which is handed this clock by reference, is destroyed
  // first.
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<AiChatScreenState> m_chat;
  const QString m_path = apiPath(QStringLiteral("ai_chat_workflows.php"));

  AiChatScreenState &chat() { return *m_chat; }
  // The clock is swapped in before the account is set, so it is in place before a turn can deliver
  // a card and start a poll loop.
  void makeChat(const QString &context = kContext) {
    m_chat = std::make_unique<AiChatScreenState>();
    m_chat->workflows().setWorkflowClock(*m_clock);
    m_chat->setAccount({QStringLiteral("tok"), context, QStringLiteral("u1")});
  }
  // Counts GETs on the workflow endpoint whatever caused them, so direct and resume refreshes add
  // to the same number as timed polls.
  int polls() { return service().requestCount("GET", m_path); }
  // A turn whose answer carries one queued card of the service.
  bool openCardTurn(const Json &card) {
    service().on("POST", kStream,
                 FakeReply::eventStream({ev({{"type", "turn_started"}, {"seq", 1}, {"session_id", "sess_srv"}}),
                                         ev({{"type", "workflow"}, {"seq", 2}, {"workflow", card}}),
                                         ev({{"type", "done"}, {"seq", 3}}), "data: [DONE]\n\n"}));
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("分析这个表格")));
    // The two flags alone could already be false before the turn has begun. Requiring the card as
    // well proves that the stream was read. A card with an id other than wf1 makes this wait fail.
    return waitFor([&] { return !chat().turns().isSending() && !chat().turns().isStreaming() && card_().has_value(); });
  }
  std::optional<AiChatWorkflow> card_() { return m_chat->workflows()._findWorkflow(QStringLiteral("wf1")); }
  // A missing card yields a default one, so a test fails on its comparison instead of reading an
  // empty optional.
  AiChatWorkflow card() { return card_().value_or(AiChatWorkflow{}); }
  // Moves the clock to the next poll and waits until it was answered and the loop sleeps again
  // (or ended).
  bool nextPoll(std::chrono::milliseconds expectedDelay, int expectedPolls) {
    // The due time is relative to the current fake time. It is checked before the clock moves,
    // because advancing too far would also trigger the poll and hide a wrong delay.
    const auto due = m_clock->nextSleeperDue();
    if (!due || *due != expectedDelay) {
      qWarning() << "next sleeper due" << (due ? due->count() : -1) << "expected" << expectedDelay.count();
      return false;
    }
    m_clock->advance(expectedDelay);
    // The request is counted when it reaches the service, before the chat has handled the reply.
    // Without the second wait, the next call could look for a sleeper that is not there yet.
    return waitFor([&] { return polls() == expectedPolls; }) && waitFor([&] {
             return m_clock->sleeperCount() > 0 || chat().workflows().workflowSubscriptionIds().isEmpty();
           });
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // The tests reuse the same session and workflow ids, so a stored snapshot from one could
    // otherwise leak its card into the next.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_clock = std::make_unique<async::FakeClock>();
    makeChat();
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
  }
  void cleanup() {
    // The chat goes before the clock its loops sleep on, and the service stops once no client is
    // left.
    m_chat.reset();
    m_clock.reset();
    stopService();
  }

  void pollCadenceAndBackOff() {
    // Eight replies for eight polls: one progress report, six failures, then the completion.
    service().onSequence("GET", m_path,
                         {FakeReply::ok({{"workflow", row("running", {{"progress", 30}})}}),
                          FakeReply::error(500, "busy", 500), FakeReply::error(500, "busy", 500),
                          FakeReply::error(500, "busy", 500), FakeReply::error(500, "busy", 500),
                          FakeReply::error(500, "busy", 500), FakeReply::error(500, "busy", 500),
                          FakeReply::ok({{"workflow", row("completed", {{"result_summary", "COD 平均 35 mg/L。"}})}})});
    QVERIFY(openCardTurn(row("queued")));
    QCOMPARE(chat().workflows().workflowSubscriptionIds(), QList<QString>{QStringLiteral("wf1")});
    // A new subscription sleeps first, so receiving the card sends no status request by itself.
    QCOMPARE(polls(), 0);

    QVERIFY(nextPoll(4s, 1));
    QCOMPARE(card().status, AiChatWorkflowStatus::running);
    const ServerRequest first = service().requests("GET", m_path).first();
    // Both scope values travel with the request, and the colon of the context id is
    // percent-encoded.
    QCOMPARE(first.query, QStringLiteral("action=status&workflow_id=wf1&refresh=1&context_id=org_member%3A7&chat_session_id=sess_srv"));

    // Four failures in a row say nothing; the fifth tells the user once.
    QVERIFY(nextPoll(4s, 2));
    QVERIFY(nextPoll(4s, 3));
    // The first failure keeps the 4 s delay, and later ones double it: 8 s after the second, 16 s
    // after the third. After the fourth, doubling would give 32 s, but the delay is capped at 30 s
    // and stays there.
    QVERIFY(nextPoll(8s, 4));
    QVERIFY(nextPoll(16s, 5));
    QVERIFY(card().statusText != QStringLiteral("网络不稳定，正在重试"));
    QVERIFY(nextPoll(30s, 6));
    QCOMPARE(card().statusText, QStringLiteral("网络不稳定，正在重试"));
    // Failed polls change only the text of the card. Its status remains the last one the service
    // reported.
    QCOMPARE(card().status, AiChatWorkflowStatus::running);
    QVERIFY(nextPoll(30s, 7));
    QVERIFY(nextPoll(30s, 8));
    QCOMPARE(card().status, AiChatWorkflowStatus::completed);
    QVERIFY(chat().workflows().workflowSubscriptionIds().isEmpty());
    // A finished job must leave neither a subscription nor a sleeping loop behind.
    QCOMPARE(m_clock->sleeperCount(), 0);
  }

  void unreachableJobStopsPolling_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("404") << 404;
  }
  // Unlike a 500, which is retried with growing delays, one of these replies ends the polling at
  // once and leaves the card in a state of its own.
  void unreachableJobStopsPolling() {
    QFETCH(int, status);
    service().on("GET", m_path, FakeReply::error(status, "gone", status));
    QVERIFY(openCardTurn(row("queued")));
    QVERIFY(nextPoll(4s, 1));
    QVERIFY(waitFor([&] { return card().status == AiChatWorkflowStatus::pollingFailed; }));
    QCOMPARE(card().statusText, QStringLiteral("进度更新已停止"));
    QCOMPARE(card().errorMessage, QStringLiteral("任务已不可访问，可重新开始"));
    QVERIFY(chat().workflows().workflowSubscriptionIds().isEmpty());
    // The refusal leaves no retry count behind, so it is not treated as one more failure of the
    // back-off.
    QCOMPARE(chat().workflows().workflowRetryAttempts(QStringLiteral("wf1")), 0);
    QCOMPARE(m_clock->sleeperCount(), 0);
  }

  // A stopped card is not asked again when the focus only moves to another program and back: the
  // window stayed shown, nothing resumed.
  void aFocusChangeDoesNotPollAStoppedCard() {
    service().on("GET", m_path, FakeReply::error(404, "gone", 404));
    QVERIFY(openCardTurn(row("queued")));
    QVERIFY(nextPoll(4s, 1));
    QVERIFY(waitFor([&] { return card().status == AiChatWorkflowStatus::pollingFailed; }));
    // Only inactive is passed through here. The resume test goes through hidden instead, and there
    // the same kind of stopped card is asked again.
    chat().didChangeAppLifecycleState(AiChatLifecycleState::inactive);
    chat().didChangeAppLifecycleState(AiChatLifecycleState::resumed);
    // Gives an unwanted request time to reach the service. Without it the count below would hold
    // trivially.
    settle();
    QCOMPARE(polls(), 1);
    QCOMPARE(card().status, AiChatWorkflowStatus::pollingFailed);
    QCOMPARE(m_clock->sleeperCount(), 0);
  }

  void rowOfAnotherScopeIsRefused() {
    // The reply claims completion but names another session, so neither its status nor its other
    // fields may reach the card.
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("completed", {{"chat_session_id", "sess_other"}})}}));
    QVERIFY(openCardTurn(row("queued")));
    QVERIFY(nextPoll(4s, 1));
    QCOMPARE(card().status, AiChatWorkflowStatus::queued);  // counted as a failure, retried later
    QCOMPARE(m_clock->nextSleeperDue(), std::optional<std::chrono::milliseconds>(4s));
  }

  void resumeRefreshesUnfinishedCards() {
    service().on("GET", m_path, FakeReply::error(404, "gone", 404));
    QVERIFY(openCardTurn(row("queued")));
    QVERIFY(nextPoll(4s, 1));
    QVERIFY(waitFor([&] { return card().status == AiChatWorkflowStatus::pollingFailed; }));

    // In the background nothing polls; back in front every unfinished card is asked once.
    chat().didChangeAppLifecycleState(AiChatLifecycleState::hidden);
    QCOMPARE(m_clock->sleeperCount(), 0);
    // The reply is replaced before the resume, because the refresh goes out without waiting for
    // the fake clock.
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("running", {{"progress", 50}})}}));
    chat().didChangeAppLifecycleState(AiChatLifecycleState::resumed);
    // Checked without a wait: the text has to change during the lifecycle call itself, before the
    // reply arrives.
    QCOMPARE(card().statusText, QStringLiteral("正在恢复进度"));
    QVERIFY(waitFor([&] { return polls() == 2 && card().status == AiChatWorkflowStatus::running; }));
    QVERIFY(waitFor([&] { return !chat().workflows().workflowSubscriptionIds().isEmpty(); }));
    // After the successful refresh the loop is running again at the base delay.
    QCOMPARE(m_clock->nextSleeperDue(), std::optional<std::chrono::milliseconds>(4s));
  }

  // A failed resume refresh shows the network text at once, whereas the timed loop stays quiet
  // until its fifth failure. The card must still end up subscribed, or it would never recover.
  void resumeRefreshFailureKeepsPolling() {
    service().on("GET", m_path, FakeReply::error(500, "busy", 500));
    QVERIFY(openCardTurn(row("running")));
    chat().didChangeAppLifecycleState(AiChatLifecycleState::paused);
    chat().didChangeAppLifecycleState(AiChatLifecycleState::resumed);
    QVERIFY(waitFor([&] { return card().statusText == QStringLiteral("网络不稳定，正在重试"); }));
    QCOMPARE(card().status, AiChatWorkflowStatus::running);
    QVERIFY(waitFor([&] { return !chat().workflows().workflowSubscriptionIds().isEmpty(); }));
  }

  void concurrentRefreshesShareOneRequest() {
    // The delay keeps the first request open while the second refresh starts. The fake clock
    // stands still, so no timed poll can add to the count.
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("running")}}).withDelay(100ms));
    QVERIFY(openCardTurn(row("waiting_user")));
    // A copy taken before the refresh. It still says waiting_user, so a result of running must
    // come from the reply.
    const AiChatWorkflow w = card();
    auto a = start(chat().workflows()._refreshWorkflowStatus(w));
    auto b = start(chat().workflows()._refreshWorkflowStatus(w));
    QVERIFY(finish(a));
    QVERIFY(finish(b));
    QCOMPARE(polls(), 1);
    QVERIFY(a->value && b->value);
    QCOMPARE(a->value->status, AiChatWorkflowStatus::running);
    QCOMPARE(b->value->id, QStringLiteral("wf1"));
    // Once it ended the next refresh asks again.
    auto c = run(chat().workflows()._refreshWorkflowStatus(w));
    QCOMPARE(polls(), 2);
    QVERIFY(c->value);
  }

  // Missing task or session ids give code 0, as a state that may still resolve. A foreign
  // workspace gives 403.
  void scopeRefusals_data() {
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::newRow("no task") << "" << kContext << "sess_srv" << "任务尚未就绪，请稍后重试" << 0;
    QTest::newRow("no session") << "wf1" << kContext << "" << "会话正在建立，请稍后重试" << 0;
    QTest::newRow("other workspace") << "wf1" << "org_member:8" << "sess_srv" << "该任务不属于当前对话，请重新打开会话" << 403;
  }
  void scopeRefusals() {
    QFETCH(QString, taskId);
    QFETCH(QString, context);
    QFETCH(QString, session);
    QFETCH(QString, message);
    QFETCH(int, code);
    AiChatWorkflow w;
    w.id = QStringLiteral("wf1");
    w.taskId = taskId;
    w.contextId = context;
    w.chatSessionId = session;
    auto out = run(chat().workflows()._refreshWorkflowStatus(w));
    EXPECT_FAILURE(out, "ApiException", message, code);
    // The refusal is made locally, so nothing may reach the service.
    QCOMPARE(polls(), 0);
  }

  void noContextAndNoToken() {
    AiChatWorkflow w;
    w.id = w.taskId = QStringLiteral("wf1");
    w.contextId = kContext;
    w.chatSessionId = kSession;
    // Replaces the chat from init() because makeChat() sets a token each time, and the second half
    // needs an account without one.
    m_chat = std::make_unique<AiChatScreenState>();
    m_chat->workflows().setWorkflowClock(*m_clock);
    m_chat->setAccount({QStringLiteral("tok"), QString(), QStringLiteral("u1")});
    EXPECT_FAILURE(run(chat().workflows()._refreshWorkflowStatus(w)), "ApiException", "请先选择工作区", 0);
    m_chat = std::make_unique<AiChatScreenState>();
    m_chat->setAccount({std::nullopt, kContext, QStringLiteral("u1")});
    // The missing token is reported as 401 without asking the service.
    EXPECT_FAILURE(run(chat().workflows()._refreshWorkflowStatus(w)), "AuthException", "登录状态已失效", 401);
    QCOMPARE(polls(), 0);
  }

  void identitySwitchDropsTheAnswer() {
    QVERIFY(openCardTurn(row("queued")));
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("completed")}}).withDelay(200ms));
    // nextPoll() is not used because it waits for the answer, and the identity has to change while
    // the answer is still outstanding.
    m_clock->advance(4s);
    QVERIFY(service().waitForRequests(3));  // send, then the poll
    QVERIFY(waitFor([&] { return polls() == 1; }));
    chat().setAccount({QStringLiteral("tok"), QStringLiteral("org_member:8"), QStringLiteral("u1")});
    QVERIFY(chat().messages().isEmpty());
    // Outlasts the 200 ms reply delay, so the late answer has had its chance to bring the old card
    // back.
    QTest::qWait(300);
    QVERIFY(chat().messages().isEmpty());
    QVERIFY(chat().workflows().workflowSubscriptionIds().isEmpty());
    QCOMPARE(m_clock->sleeperCount(), 0);
  }

  void destroyedWhilePolling() {
    QVERIFY(openCardTurn(row("queued")));
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("running")}}).withDelay(100ms));
    m_clock->advance(4s);
    QVERIFY(waitFor([&] { return polls() == 1; }));
    // Destroys the chat with the poll unanswered. The clock and service stay alive, so the late
    // reply can arrive and the sleeper count can still be read.
    m_chat.reset();
    QTest::qWait(200);
    QCOMPARE(m_clock->sleeperCount(), 0);
  }
};

VELTRO_TEST_MAIN(AiChatWorkflowTrackingTest)
#include "ai_chat_workflow_tracking_test.moc"
