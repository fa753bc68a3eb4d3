// The conversation engine, headless, against the fake service: sending and streaming, failures,
// stop, resume after a dropped stream, the turn poll, identity change in the middle of a turn,
// sessions and branches, the entry policy, pending actions, capabilities, the inline edit, the
// sign-in prompt, workspace labels and the local snapshot.

#include "chat/controllers/ai_chat_screen_state.h"
#include "endpoint_test.h"
#include "foundation/async/guarded.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The default identity of the tests. Tests of an identity change use "personal" as the other one.
const QString kContext = QStringLiteral("org_member:7");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

// The blank line made by the two newlines ends the event. The tests also rely on this when they
// join several events into one fragment.
QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }
// The closing marker is plain text, not JSON, so it can't be built with ev.
const QByteArray kDone = "data: [DONE]\n\n";

// Builds an event from its type and number plus further fields. The extra fields are copied last,
// so one called type or seq would replace the argument. It has to be an object, since it is walked
// by key.
Json sse(const char *type, int seq, Json extra = Json::object()) {
  Json e = {{"type", type}, {"seq", seq}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

// Token and user stay the same for every context, so a test that passes another context changes
// the identity and nothing else.
AiChatAccount chatAccount(const QString &context = kContext) { return {QStringLiteral("tok"), context, QStringLiteral("u1")}; }

// Answers of a turn as the scripted assistant streams them: Markdown with a table and a formula.
QList<QByteArray> answerStream() {
  // The table is cut between events 4 and 5, so the answer is right only if both texts are joined
  // with nothing in between. The queue position, the thinking summary, the part and the workflow
  // must not end up in the visible text. The numbers rise by one without gaps.
  return {ev(sse("turn_started", 1, {{"session_id", "sess_srv"}, {"branch_id", "b1"}})),
          ev(sse("model_queue", 2, {{"position", 2}})),
          ev(sse("thinking_summary", 3, {{"text", "- **查阅排放标准**"}})),
          ev(sse("content_delta", 4, {{"text", "| 指标 | 限值 |\n|---|---|\n"}})),
          ev(sse("content_delta", 5, {{"text", "| COD | $\\le 50$ |"}})),
          ev(sse("part", 6, {{"part", {{"id", "p1"}, {"type", "citation"}, {"title", "GB 18918"}}}})),
          ev(sse("workflow", 7, {{"workflow", {{"id", "wf1"}, {"type", "spreadsheet"}, {"status", "queued"}}}})),
          ev(sse("done", 8, {{"session_id", "sess_srv"}})),
          kDone};
}

}  // namespace

class AiChatEngineTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  std::unique_ptr<AiChatScreenState> m_chat;
  // Collects the messages of each chat a test creates. makeChat does not clear it, so a test with
  // several chats sees them all in one list.
  QStringList m_snacks;

  AiChatScreenState &chat() { return *m_chat; }
  // Replaces the chat. The old one is destroyed by the assignment, before setAccount restores a
  // snapshot, so the new chat starts from what the old one left behind.
  void makeChat(const AiChatAccount &who = chatAccount()) {
    m_chat = std::make_unique<AiChatScreenState>();
    // Set before the account, because setting the account can restore an unfinished turn and start
    // its resume. The short delays keep the resume tests within their waiting time.
    m_chat->turns().setResumeDelaysForTesting(20ms, 40ms);
    connect(m_chat.get(), &AiChatScreenState::snackBar, this, [this](const QString &text) { m_snacks << text; });
    m_chat->setAccount(who);
  }
  // The send runs up to its first suspension before this returns, which is why tests can check
  // isSending in the next line.
  void send(const QString &prompt) { async::runDetached(chat().turns()._sendMessage(prompt)); }
  // Says nothing about a turn kept for a resume: after a pause or a lost connection the chat is
  // neither sending nor streaming and still holds one. Tests of a resume therefore also wait for
  // its request or check _hasResumableTurn.
  bool waitIdle() {
    return waitFor([&] {
      return !chat().turns().isSending() && !chat().turns().isStreaming() &&
             chat().turns().streamingMessageId().isEmpty();
    });
  }
  // Status reads of turns, whatever their id.
  int turnReads() {
    // Counting just GET requests keeps the cancel request out, as that is a POST below the same
    // path.
    int count = 0;
    for (const ServerRequest &r : service().requests()) {
      if (r.method == "GET" && r.path.startsWith(u"/ai/expert/chat/turns/")) ++count;
    }
    return count;
  }
  // Messages are newest first, so the first is the answer once a turn has begun. It needs a
  // conversation that is not empty.
  [[nodiscard]] const ChatMessage &answer() const { return m_chat->messages().first(); }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // Has to come before makeChat, which would otherwise restore the conversation of an earlier
    // test run under the same account.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_snacks.clear();
    makeChat();
    // A default for tests that don't care about the session list. A test that registers the same
    // route again gets its own reply instead.
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
  }
  void cleanup() {
    m_chat.reset();
    stopService();
  }

  // Follows one full turn through request, events and final state, then a second one, to check
  // that what the service named in the first turn is used in the next request.
  void sendStreamsAnswer() {
    service().on("POST", kStream, FakeReply::eventStream(answerStream()));
    QSignalSpy changes(m_chat.get(), &AiChatScreenState::changed);
    // The spaces around the prompt are there to be trimmed; the request below must hold the text
    // without them.
    send(QStringLiteral("  污水排放标准？ "));
    send(QStringLiteral("second while sending"));  // ignored
    QVERIFY(chat().turns().isSending());
    QVERIFY(waitIdle());

    QCOMPARE(service().requestCount("POST", kStream), 1);
    const ServerRequest request = service().requests("POST", kStream).first();
    QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
    verifyAuthorization(request);
    const Json body = requestJson(request);
    QCOMPARE(body["user_prompt"], "污水排放标准？");
    // Turn and session ids are made by the client at first, since the service has not named any
    // yet. The session id is replaced by sess_srv when the events arrive.
    QVERIFY(QString::fromStdString(body["turn_id"]).startsWith(u"turn_"));
    QCOMPARE(body["resume_from_seq"], 0);
    QVERIFY(QString::fromStdString(body["session_id"]).startsWith(u"sess_"));
    // The history is empty for a first question: the question itself travels in user_prompt and
    // must not be listed a second time.
    QCOMPARE(body["messages"], Json::array());
    QCOMPARE(body["context_id"], "org_member:7");
    QCOMPARE(body["input_modality"], "keyboard");

    QCOMPARE(chat().messages().size(), 2);
    QVERIFY(chat().messages().last().isUser);
    QCOMPARE(answer().visibleText, QStringLiteral("| 指标 | 限值 |\n|---|---|\n| COD | $\\le 50$ |"));
    // The summary came as "- **查阅排放标准**"; the list mark and the bold marks are removed before it
    // is shown.
    QCOMPARE(answer().thinkingSummaries, QStringList{QStringLiteral("查阅排放标准")});
    QVERIFY(!answer().thinkingVisible);
    QCOMPARE(answer().parts.size(), 1);
    QCOMPARE(answer().workflows.size(), 1);
    // The workflow event names no session, so the card gets the one the service gave to the turn.
    QCOMPARE(answer().workflows.first().chatSessionId, QStringLiteral("sess_srv"));
    QVERIFY(answer().serverPersisted);
    QCOMPARE(chat().activeSessionId(), QStringLiteral("sess_srv"));
    QCOMPARE(chat().branches().activeBranchId(), QStringLiteral("b1"));
    QCOMPARE(chat().turns().streamStatus(), QStringLiteral("idle"));
    // The position 2 of the queue event must be gone after the turn, or the chat would still seem
    // to wait in line.
    QVERIFY(!chat().turns().modelQueuePosition());
    QVERIFY(!chat().turns().interruptedAnswerIds().contains(answer().id));
    // A lower bound and not an exact count, so that changes may be grouped without breaking the
    // test.
    QVERIFY(changes.size() > 3);

    // The next question carries the conversation as history.
    service().on("POST", kStream, FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "好"}})),
                                                          ev(sse("done", 2)), kDone}));
    send(QStringLiteral("再问"));
    QVERIFY(waitIdle());
    const Json second = requestJson(service().requests("POST", kStream).last());
    // Both messages of the first turn are sent, and oldest first: the question stands at index 0,
    // the reverse of the order in messages().
    QCOMPARE(second["messages"].size(), 2u);
    QCOMPARE(second["messages"][0]["role"], "user");
    // The second stream has no start event, so session and branch in this request can only come
    // from the first turn.
    QCOMPARE(second["session_id"], "sess_srv");
    QCOMPARE(second["branch_id"], "b1");
  }

  void blankPromptNotSent() {
    send(QStringLiteral("  \n "));
    // A request that must not happen can't be waited for, so the test leaves time for a stray one
    // before it counts.
    settle();
    QCOMPARE(service().requestCount("POST", kStream), 0);
    QVERIFY(chat().messages().isEmpty());
  }

  // Status 200 stands for a stream made of the given fragments, any other status for a plain error
  // reply. The rows differ in where the turn breaks: before the stream, in an error event, in
  // unreadable data, or at an end without text.
  void failuresEndTheTurn_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("fragments");
    QTest::addColumn<QString>("text");
    QTest::newRow("401") << 401 << QList<QByteArray>{} << "登录状态已失效，请重新登录。";
    QTest::newRow("500") << 500 << QList<QByteArray>{} << "暂时无法完成，请稍后重试。";
    // The event carries no message, so the general text is shown. The typed error below has one,
    // and it is placed in a paragraph after the text that had already come.
    QTest::newRow("error event block") << 200 << QList<QByteArray>{"event: error\ndata: {}\n\n"} << "暂时无法获取回答，请重试。";
    QTest::newRow("typed error") << 200
                                 << QList<QByteArray>{ev(sse("content_delta", 1, {{"text", "部分"}})),
                                                      ev(sse("error", 2, {{"message", "今日额度已用完"}}))}
                                 << "部分\n\n今日额度已用完";
    QTest::newRow("malformed block") << 200 << QList<QByteArray>{"data: {\"type\":\n\n"} << "暂时无法获取回答，请重试。";
    QTest::newRow("empty answer") << 200 << QList<QByteArray>{ev(sse("done", 1)), kDone} << "未生成回答，请重试。";
  }
  void failuresEndTheTurn() {
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, fragments);
    QFETCH(QString, text);
    if (status == 200) {
      service().on("POST", kStream, FakeReply::eventStream(fragments));
    } else {
      // The body's own message must not reach the user: both status rows expect a text of the chat
      // instead of "internal server error".
      service().on("POST", kStream, FakeReply::error(status, QStringLiteral("internal server error"), status));
    }
    send(QStringLiteral("问"));
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, text);
    QVERIFY(chat().turns().interruptedAnswerIds().contains(answer().id));
    // These failures are final. The answer is marked as interrupted, but no turn is kept, so that
    // the chat does not ask again by itself.
    QVERIFY(!chat().turns()._hasResumableTurn());
    settle();
    QCOMPARE(service().requestCount("POST", kStream), 1);  // nothing resumed
  }

  void stopKeepsTextAndCancelsTheTurn_data() {
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("cancelFails");
    QTest::newRow("after text") << true << false;
    QTest::newRow("before text") << false << false;
    QTest::newRow("cancel request fails") << true << true;
  }
  // The stop takes effect on screen at once, and the cancel request follows. The rows check the
  // text with and without a partial answer, and what happens if the service does not accept the
  // cancel.
  void stopKeepsTextAndCancelsTheTurn() {
    QFETCH(bool, withText);
    QFETCH(bool, cancelFails);
    QList<QByteArray> fragments{ev(sse("turn_started", 1))};
    if (withText) fragments << ev(sse("content_delta", 2, {{"text", "已有内容"}}));
    // The stream is held open after its fragments, so the turn is still running when the stop
    // comes. Otherwise the stream's own end could get there first.
    service().on("POST", kStream, FakeReply::eventStream(fragments).held());
    service().on("POST", QStringLiteral("/ai/expert/chat/turns/*"),
                 cancelFails ? FakeReply::error(500, QStringLiteral("x"), 500) : FakeReply::ok({{"status", "cancelled"}}));
    send(QStringLiteral("问"));
    // Waits until the start event has been handled and, where the row has text, until it is in the
    // answer. Stopping earlier would test another case.
    QVERIFY(waitFor(
        [&] { return chat().turns().streamStatus() == u"running" && (!withText || chat().turns().hasAnswerText()); }));
    // Read before the stop, because the stop ends the turn that this id belongs to.
    const QString turnId = chat().turns().activeTurnId();
    async::runDetached(chat().turns()._cancelActiveTurnAndStream());
    // Checked without waiting for the cancel reply: the user sees the end of the answer even if
    // the service is slow or refuses.
    QVERIFY(!chat().turns().isStreaming());
    // The mark stands where the reply stopped, after what had come.
    QCOMPARE(answer().visibleText, withText ? QStringLiteral("已有内容\n\n已停止生成。") : QStringLiteral("已停止生成。"));
    QVERIFY(chat().turns().interruptedAnswerIds().contains(answer().id));
    // The two requests are the stream and the cancel, so the newest one has to be the cancel.
    QVERIFY(service().waitForRequests(2));
    const ServerRequest cancel = service().lastRequest();
    QCOMPARE(cancel.path, QStringLiteral("/ai/expert/chat/turns/") + turnId + QStringLiteral("/cancel"));
    // A failed cancel adds a message, but the stopped text and its mark, checked above, stay as
    // they are.
    if (cancelFails) {
      QVERIFY(waitFor([&] { return !m_snacks.isEmpty(); }));
      QCOMPARE(m_snacks, QStringList{QStringLiteral("回答已停止显示，系统仍在确认停止状态")});
    }
    settle();
    QCOMPARE(service().requestCount("POST", kStream), 1);  // a stopped turn is not resumed
  }

  void resumeAfterDroppedStream_data() {
    QTest::addColumn<bool>("connectionDropped");
    QTest::newRow("stream ended before done") << false;
    QTest::newRow("connection dropped") << true;
  }
  // Both ways of losing the stream must lead to the same resume: one status read, then a second
  // POST for the same turn that continues after the last event received.
  void resumeAfterDroppedStream() {
    QFETCH(bool, connectionDropped);
    const QByteArray first = ev(sse("turn_started", 1)) + ev(sse("content_delta", 2, {{"text", "部分"}}));
    // In the dropped case an unfinished event follows the good ones. It must be thrown away:
    // neither its bytes nor a number from it may count, so the resume still starts from 2.
    ServerReply broken = connectionDropped
                             ? FakeReply::eventStream({first, "data: {\"type\":\"content"}, 60ms).closedAfter(first.size() + 30)
                             : FakeReply::eventStream({first});
    // The second stream repeats event 2 before it goes on with 3. The repeated number has to be
    // skipped, or the answer would read "部分部分，完整".
    service().onSequence("POST", kStream,
                         {broken, FakeReply::eventStream({ev(sse("content_delta", 2, {{"text", "部分"}})),  // replayed
                                                          ev(sse("content_delta", 3, {{"text", "，完整"}})),
                                                          ev(sse("done", 4)), kDone})});
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
                 FakeReply::ok({{"turn", {{"status", "running"}, {"partial_answer", "部分"}, {"last_event_seq", 2}}}}));
    send(QStringLiteral("问题"));
    // Waits for the second request first, so that the idle check below looks at the state after
    // the resume and not at a pause between the two streams.
    QVERIFY(waitFor([&] { return service().requestCount("POST", kStream) == 2; }));
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, QStringLiteral("部分，完整"));
    QCOMPARE(turnReads(), 1);
    const Json firstBody = requestJson(service().requests("POST", kStream).first());
    const Json resume = requestJson(service().requests("POST", kStream).last());
    // The same turn id with number 2 asks the service to continue the turn. A new id would start
    // the question over.
    QCOMPARE(resume["turn_id"], firstBody["turn_id"]);
    QCOMPARE(resume["resume_from_seq"], 2);
    QCOMPARE(resume["user_prompt"], "问题");
    // The history holds the question but not the turn's own partial answer.
    QCOMPARE(resume["messages"].size(), 1u);
    QCOMPARE(resume["messages"][0]["role"], "user");
    QVERIFY(!chat().turns().interruptedAnswerIds().contains(answer().id));
  }

  // The note of an ended turn stands in its own paragraph, after a part cut anywhere: inside a
  // table it would be a row of it, inside a code block code.
  void resumeOfEndedTurn_data() {
    // Partial is the text that came before the stream ended, status and turn form the reply to the
    // status read, and text is what must be shown in the end. The final answer of a completed turn
    // replaces the partial one; the other rows keep it and add a note.
    QTest::addColumn<QString>("partial");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("turn");
    QTest::addColumn<QString>("text");
    const QString table = QStringLiteral("主要指标\n\n| 指标 | 单位 |\n|---|---|\n| COD | mg/L |\n");
    QTest::newRow("completed meanwhile") << "部分" << 200 << Json{{"status", "completed"}, {"final_answer", "完整回答"}}
                                         << "完整回答";
    QTest::newRow("failed with message") << "半" << 200
                                         << Json{{"status", "failed"},
                                                 {"partial_answer", "半"},
                                                 {"error_message", "模型繁忙"}}
                                         << "半\n\n模型繁忙";
    QTest::newRow("turn unknown") << "部分" << 404 << Json() << "部分\n\n对话已结束，请重新发送。";
    // The partial table ends in a newline. One character is taken off before the two newlines of
    // the note, so exactly one blank line separates them and the note is no row of the table.
    QTest::newRow("turn unknown, cut in a table")
        << table << 404 << Json() << table.chopped(1) + QStringLiteral("\n\n对话已结束，请重新发送。");
    // The code block was never closed, so a closing fence is added before the note. The text
    // becomes "COD=50", the fence on its own line, a blank line and the note.
    QTest::newRow("turn unknown, cut in code")
        << "示例：\n```\nCOD=50" << 404 << Json() << "示例：\n```\nCOD=50\n```\n\n对话已结束，请重新发送。";
  }
  void resumeOfEndedTurn() {
    QFETCH(QString, partial);
    QFETCH(int, status);
    QFETCH(Json, turn);
    QFETCH(QString, text);
    // The stream ends after one piece of text without a done event, which makes the chat ask for
    // the state of the turn.
    service().on("POST", kStream,
                 FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", partial.toStdString()}}))}));
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
                 status == 200 ? FakeReply::ok({{"turn", turn}}) : FakeReply::error(404, QStringLiteral("not found"), 404));
    send(QStringLiteral("问题"));
    QVERIFY(waitFor([&] { return turnReads() == 1; }));
    QVERIFY(
        waitFor([&] { return !chat().turns()._hasResumableTurn() && chat().turns().streamingMessageId().isEmpty(); }));
    QCOMPARE(answer().visibleText, text);
    settle();
    // The status read has settled the turn, so the question must not be posted again.
    QCOMPARE(service().requestCount("POST", kStream), 1);
  }

  void identitySwitchMidTurn() {
    // The fragments are sent 150 ms apart, so the identity changes after the first text has been
    // shown and before the second is sent.
    service().on("POST", kStream,
                 FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "旧身份的回答"}})),
                                         ev(sse("content_delta", 2, {{"text", "（不应出现）"}})), ev(sse("done", 3)), kDone},
                                        150ms));
    send(QStringLiteral("问"));
    QVERIFY(waitFor([&] { return chat().turns().hasAnswerText(); }));
    chat().setAccount(chatAccount(QStringLiteral("personal")));
    // The change is complete when setAccount returns: new context, empty conversation, no stream
    // and no turn to resume.
    QCOMPARE(chat().activeContextId(), QStringLiteral("personal"));
    QVERIFY(chat().messages().isEmpty());
    QVERIFY(!chat().turns().isStreaming());
    QVERIFY(!chat().turns()._hasResumableTurn());
    QTest::qWait(400);  // the rest of the old stream would have arrived by now
    QVERIFY(chat().messages().isEmpty());

    // Back in the first context: its snapshot holds the answer cut short with the reason, and no turn.
    chat().setAccount(chatAccount());
    QCOMPARE(chat().messages().size(), 2);
    QCOMPARE(answer().visibleText, QStringLiteral("旧身份的回答\n\n身份已变化，请重新发送。"));
    QVERIFY(!chat().turns()._hasResumableTurn());
    settle();
    // The interrupted turn belongs to an identity that was left, so coming back must not even ask
    // for its state.
    QCOMPARE(turnReads(), 0);
  }

  // Loads a session, changes its branch and then tries to delete the branch, with a service that
  // answers according to the branch asked for.
  void sessionsAndBranches() {
    const Json branches = Json::array({{{"branch_id", "b1"}, {"label", "版本 1"}, {"is_main", true}},
                                       {{"branch_id", "b2"}, {"label", "版本 2"}, {"parent_branch_id", "b1"}}});
    // The reply repeats the branch in its text, so "答 b2" on screen proves that the messages were
    // loaded for b2. Without a branch_id in the query the service answers for b1.
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions/s1"), [branches](const ServerRequest &request) {
      const QString branch = request.queryValue(QStringLiteral("branch_id"));
      const QString active = branch.isEmpty() ? QStringLiteral("b1") : branch;
      Json messages = Json::array({{{"id", "q"}, {"role", "user"}, {"content", "问"}},
                                   {{"id", "a"}, {"role", "assistant"}, {"content", json::str(QStringLiteral("答 ") + active)}}});
      return FakeReply::ok({{"session_id", "s1"}, {"active_branch_id", json::str(active)}, {"branches", branches},
                            {"messages", messages}});
    });
    service().on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", Json::array()}}));
    // The reply names the new branch but holds no messages, so the chat has to load the session
    // again to show them.
    service().on("POST", QStringLiteral("/ai/expert/chat/sessions/s1/branches/b2/select"), FakeReply::ok({{"active_branch_id", "b2"}}));
    // The reply confirms the deletion but does not say which branch is active now. The chat can't
    // tell what to show then, and the test expects it to stay on b2.
    service().on("POST", QStringLiteral("/ai/expert/chat/sessions/s1/branches/b2/delete"), FakeReply::ok({{"deleted", true}}));

    async::runDetached(chat().branches()._openCloudSession(QStringLiteral("s1")));
    // Both conditions are needed: the messages alone could be seen while the load is still marked
    // as running.
    QVERIFY(waitFor([&] { return chat().messages().size() == 2 && !chat().isLoadingCloudSession(); }));
    QCOMPARE(chat().activeSessionId(), QStringLiteral("s1"));
    QCOMPARE(answer().visibleText, QStringLiteral("答 b1"));
    QVERIFY(chat().messages().last().isUser);  // the service's oldest-first list, newest first here
    QCOMPARE(chat().branches()._activeConversationBranchLabel(), QStringLiteral("版本 1"));

    async::runDetached(chat().branches()._selectConversationBranch(QStringLiteral("b2")));
    QVERIFY(waitFor([&] { return answer().visibleText == u"答 b2"; }));
    QCOMPARE(chat().branches().activeBranchId(), QStringLiteral("b2"));
    QCOMPARE(chat().branches()._activeConversationBranchLabel(), QStringLiteral("版本 2"));

    // A delete reply that names no active branch is refused.
    async::runDetached(chat().branches()._deleteConversationBranch(QStringLiteral("b2")));
    QVERIFY(waitFor([&] { return !m_snacks.isEmpty(); }));
    QCOMPARE(m_snacks.last(), QStringLiteral("无法删除此版本"));
    QCOMPARE(chat().branches().activeBranchId(), QStringLiteral("b2"));
  }

  // A 200 is not enough for success: the reply must also confirm the archived state, as the second
  // row shows. The 409 row expects a text of the chat, not the word "conflict" from the reply.
  void archiveSession_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("confirmed") << 200 << Json{{"archived", true}} << "";
    QTest::newRow("unconfirmed") << 200 << Json{{"archived", false}} << "对话归档状态未获服务确认";
    QTest::newRow("busy") << 409 << Json() << "任务正在处理、排队或等待授权，请先完成或停止后再归档。";
  }
  void archiveSession() {
    QFETCH(int, status);
    QFETCH(Json, reply);
    QFETCH(QString, error);
    service().on("POST", QStringLiteral("/ai/expert/chat/sessions/s9/archive"),
                 status == 200 ? FakeReply::ok(reply) : FakeReply::error(status, QStringLiteral("conflict"), status));
    auto out = run(chat().branches()._setSessionArchived(QStringLiteral("s9"), true));
    EXPECT_VALUE(out);
    // The method returns no text on success, which value_or turns into the empty string of the
    // first row. On failure the same text is both returned and shown as a message.
    QCOMPARE(out->value->value_or(QString()), error);
    QCOMPARE(requestJson(service().lastRequest())["archived"], true);
    QCOMPARE(m_snacks, error.isEmpty() ? QStringList() : QStringList{error});
  }

  // One turn asks for two confirmations. The first is confirmed and the second fails to cancel, to
  // show that an action leaves the list when the service accepts the decision and not before.
  void pendingActionConfirmAndCancel() {
    service().on("POST", kStream,
                 FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "需要确认"}})),
                                         ev(sse("action_required", 2, {{"action", {{"action_id", "act1"}, {"action_key", "make_ppt"}, {"version", 3}}}})),
                                         ev(sse("action_required", 3, {{"action", {{"action_id", "act2"}, {"action_key", "chart"}}}})),
                                         ev(sse("done", 4)), kDone}));
    service().on("POST", QStringLiteral("/ai/expert/chat/actions/act1/confirm"),
                 FakeReply::ok({{"status", "confirmed"},
                                {"workflows", Json::array({{{"id", "job1"}, {"type", "presentation"}, {"status", "queued"}}})}}));
    service().on("POST", QStringLiteral("/ai/expert/chat/actions/act2/cancel"),
                 FakeReply::error(400, QStringLiteral("操作已过期"), 400));
    send(QStringLiteral("做一份汇报"));
    QVERIFY(waitIdle());
    QCOMPARE(chat().actions().pendingChatActions().size(), 2);
    // A copy, because confirming removes the action from the list.
    const AiChatPendingAction first = chat().actions().pendingChatActions().first();
    QCOMPARE(first.summary, QStringLiteral("确认生成演示文稿"));
    QCOMPARE(first.contextId, kContext);

    async::runDetached(chat().actions()._resolvePendingChatAction(first, true));
    // The action is marked as being resolved before the request is answered, and the mark is gone
    // once the reply has been handled.
    QVERIFY(chat().actions().resolvingChatActionIds().contains(QStringLiteral("act1")));
    QVERIFY(waitFor([&] { return chat().actions().resolvingChatActionIds().isEmpty(); }));
    // The version 3 from the event goes back with the decision, so the service can tell which
    // state of the action was confirmed.
    QCOMPARE(requestJson(service().lastRequest())["version"], 3);
    QCOMPARE(chat().actions().pendingChatActions().size(), 1);
    QCOMPARE(m_snacks.last(), QStringLiteral("已确认"));
    // The job from the confirm reply is added to the answer that asked for it, with its type
    // presentation mapped to the chat's own kind.
    QCOMPARE(answer().workflows.size(), 1);
    QCOMPARE(answer().workflows.first().kind, AiChatWorkflowKind::presentationGeneration);

    async::runDetached(
        chat().actions()._resolvePendingChatAction(chat().actions().pendingChatActions().first(), false));
    // Waiting for the second message as well makes sure that the failure has been reported before
    // its text is compared.
    QVERIFY(waitFor([&] { return chat().actions().resolvingChatActionIds().isEmpty() && m_snacks.size() == 2; }));
    QCOMPARE(m_snacks.last(), QStringLiteral("操作已过期"));
    QCOMPARE(chat().actions().pendingChatActions().size(), 1);  // kept after a failure

    // An action of another identity context is not sent.
    AiChatPendingAction foreign = chat().actions().pendingChatActions().first();
    foreign.contextId = QStringLiteral("personal");
    // Compared with the count before the call, as the test has already sent several requests.
    const int before = service().requests().size();
    async::runDetached(chat().actions()._resolvePendingChatAction(foreign, true));
    settle();
    QCOMPARE(service().requests().size(), before);
  }

  // The two tools differ in operationalAvailable: with false, chart can be neither used nor
  // selected although its other flags are true.
  void capabilities() {
    service().on("GET", QStringLiteral("/ai/ai-capabilities"),
                 FakeReply::ok({{"capabilities", Json::array({{{"id", "spreadsheet"}, {"name", "表格"}, {"preferenceEnabled", true},
                                                               {"operationalAvailable", true}, {"workflowReady", true}},
                                                              {{"id", "chart"}, {"preferenceEnabled", true},
                                                               {"operationalAvailable", false}, {"workflowReady", true}}})}}));
    // Nothing is usable before the list has been loaded, even a tool that the service will offer.
    QVERIFY(!chat().actions()._canUseAiCapability(QStringLiteral("spreadsheet")));
    EXPECT_VALUE(run(chat().actions()._loadAiCapabilities()));
    QCOMPARE(service().lastRequest().queryValue(QStringLiteral("context_id")), kContext);
    QVERIFY(chat().actions()._canUseAiCapability(QStringLiteral("spreadsheet")));
    QVERIFY(!chat().actions()._canUseAiCapability(QStringLiteral("chart")));
    // Selecting a tool that can't be used is ignored, so the selection stays empty.
    chat().actions()._selectComposerCapability(QStringLiteral("chart"));
    QVERIFY(chat().actions().selectedCapabilityId().isEmpty());
    chat().actions()._selectComposerCapability(QStringLiteral("spreadsheet"));
    QCOMPARE(chat().actions()._selectedComposerCapability()->name, QStringLiteral("表格"));

    service().on("POST", kStream, FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "x"}})), ev(sse("done", 2)), kDone}));
    send(QStringLiteral("分析"));
    QVERIFY(waitIdle());
    QCOMPARE(requestJson(service().requests("POST", kStream).last())["capability_id"], "spreadsheet");
    // Selecting the chosen tool again clears the selection. This also shows that sending a
    // question did not clear it, since the call would then have switched it on.
    chat().actions()._selectComposerCapability(QStringLiteral("spreadsheet"));  // toggles off
    QVERIFY(!chat().actions()._selectedComposerCapability());
  }

  // Takes one question through three submits: a blank text, a turn that the service refuses, and
  // one that succeeds. Only the last may change the conversation.
  void inlineEditMakesABranch() {
    service().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1, {{"branch_id", "b1"}})),
                                                          ev(sse("content_delta", 2, {{"text", "第一版"}})), ev(sse("done", 3)), kDone}));
    send(QStringLiteral("原问题"));
    QVERIFY(waitIdle());
    const QString questionId = chat().messages().last().id;
    chat().inlineEdit()._editHistoricalUserMessage(questionId);
    QCOMPARE(chat().inlineEdit().inlineEditingText(), QStringLiteral("原问题"));

    // A blank edit is refused and stays open.
    chat().inlineEdit()._setInlineEditingText(QStringLiteral("  "));
    async::runDetached(chat().inlineEdit()._submitInlineMessageEdit(questionId));
    QCOMPARE(m_snacks.last(), QStringLiteral("请输入新的提问"));

    // A refused turn leaves the conversation and the edit as they were.
    service().on("POST", kStream, FakeReply::error(500, QStringLiteral("x"), 500));
    chat().inlineEdit()._setInlineEditingText(QStringLiteral("新问题"));
    async::runDetached(chat().inlineEdit()._submitInlineMessageEdit(questionId));
    // Waits for the submit to end, since the next lines check that the refusal restored
    // everything.
    QVERIFY(waitFor([&] { return !chat().inlineEdit().isSubmittingInlineEdit(); }));
    QCOMPARE(chat().inlineEdit().inlineEditingMessageId(), questionId);
    QCOMPARE(chat().messages().size(), 2);
    QCOMPARE(answer().visibleText, QStringLiteral("第一版"));

    service().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1, {{"branch_id", "b2"}})),
                                                          ev(sse("content_delta", 2, {{"text", "第二版"}})), ev(sse("done", 3)), kDone}));
    async::runDetached(chat().inlineEdit()._submitInlineMessageEdit(questionId));
    QVERIFY(waitIdle());
    QVERIFY(chat().inlineEdit().inlineEditingMessageId().isEmpty());
    const Json body = requestJson(service().requests("POST", kStream).last());
    // The request names the question it replaces. The history is empty because nothing came before
    // that question; the old question and answer must not be sent as context.
    QCOMPARE(body["edit_of_message_id"], json::str(questionId));
    QCOMPARE(body["messages"], Json::array());
    // Still two messages: the new pair stands in place of the old one and is not added to it.
    QCOMPARE(chat().messages().size(), 2);
    QCOMPARE(answer().visibleText, QStringLiteral("第二版"));
    QCOMPARE(chat().branches().activeBranchId(), QStringLiteral("b2"));
  }

  void snapshotRestore() {
    service().on("POST", kStream, FakeReply::eventStream(answerStream()));
    send(QStringLiteral("问"));
    QVERIFY(waitIdle());
    // A copy of the messages, because makeChat destroys the chat they belong to.
    const QList<ChatMessage> before = chat().messages();
    makeChat();
    // Compared at once: the snapshot is restored while the account is being set, without a
    // request.
    QCOMPARE(chat().messages().size(), before.size());
    QCOMPARE(answer().id, before.first().id);
    QCOMPARE(answer().visibleText, before.first().visibleText);
    QCOMPARE(answer().workflows.size(), 1);
    QCOMPARE(chat().activeSessionId(), QStringLiteral("sess_srv"));
    // Another account's chat sees nothing of it.
    makeChat({QStringLiteral("tok"), kContext, QStringLiteral("u2")});
    QVERIFY(chat().messages().isEmpty());
  }

  void snapshotResumesUnfinishedTurn() {
    // The stream is held open, so the chat is closed while its turn is still unfinished and the
    // snapshot has to keep that turn.
    service().on("POST", kStream, FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "一半"}}))}).held());
    send(QStringLiteral("问"));
    QVERIFY(waitFor([&] { return chat().turns().hasAnswerText(); }));
    m_chat.reset();  // closed in the middle of the turn

    // Registered before the new chat is made, because the restored turn asks for its state after a
    // very short delay.
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
                 FakeReply::ok({{"turn", {{"status", "completed"}, {"final_answer", "完整的回答"}}}}));
    makeChat();
    QVERIFY(chat().turns()._hasResumableTurn());
    QVERIFY(waitFor([&] { return !chat().turns()._hasResumableTurn(); }));
    // The completed answer replaces the half that was saved. The two are not joined.
    QCOMPARE(answer().visibleText, QStringLiteral("完整的回答"));
  }

  // Checks the sidebar against a live chat, in both lists, and then after the chat is gone.
  void sidebarMirrorsSessions() {
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), [](const ServerRequest &request) {
      // One route serves both lists. The session id tells them apart, so the id "old" proves that
      // the archived list was asked for.
      const bool archived = request.queryValue(QStringLiteral("archived")) == u"1";
      return FakeReply::ok({{"sessions", Json::array({{{"session_id", archived ? "old" : "s1"}, {"title", ""},
                                                       {"updated_at", "2026-05-01T08:00:00Z"}}})}});
    });
    AiChatSidebarHistoryController sidebar;
    chat().attachSidebarHistory(&sidebar);
    sidebar.prepare();
    QVERIFY(waitFor([&] { return sidebar.phase() == AiChatSidebarHistoryPhase::ready; }));
    QCOMPARE(sidebar.sessions().size(), 1);
    // The service sent an empty title, for which a default is shown. The time 08:00 UTC is shown
    // as 16:00, eight hours later.
    QCOMPARE(sidebar.sessions().first().title, QStringLiteral("新对话"));
    QCOMPARE(sidebar.sessions().first().timeLabel, QStringLiteral("05-01 16:00"));
    sidebar.toggleArchived();
    QVERIFY(sidebar.archived());
    // The list may be empty while the other one loads, so that is checked before first() is
    // called.
    QVERIFY(waitFor([&] { return !sidebar.sessions().isEmpty() && sidebar.sessions().first().id == u"old"; }));
    // The sidebar outlives the chat here. It must notice that the chat is gone and answer with a
    // text, without reaching for the destroyed object.
    m_chat.reset();
    QVERIFY(!sidebar.isAttached());
    auto out = run(sidebar.setArchived(QStringLiteral("old"), false));
    EXPECT_VALUE(out);
    QCOMPARE(*out->value, std::optional<QString>(QStringLiteral("历史对话尚未就绪，请稍后重试。")));
  }

  // A stream that stays open but silent while the service already ended the turn is closed by the
  // turn poll with the service's answer; a running turn keeps its stream.
  void turnPollEndsAQuietStream_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ended");
    QTest::newRow("completed") << "completed" << "完整的回答" << true;
    QTest::newRow("failed") << "failed" << "部分\n\n模型繁忙" << true;
    QTest::newRow("still running") << "running" << "部分" << false;
  }
  void turnPollEndsAQuietStream() {
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(bool, ended);
    // Set before sending, so the turn is polled at the short interval from its start.
    chat().turns().setTurnPollIntervalForTesting(60ms);
    // The stream gives its text and then stays open without a word, so only the poll can bring
    // news of the turn.
    service().on("POST", kStream,
                 FakeReply::eventStream({ev(sse("turn_started", 1)), ev(sse("content_delta", 2, {{"text", "部分"}}))}).held());
    // The number 2 equals that of the last event received, so the service has nothing newer that
    // the stream failed to deliver.
    Json turn = {{"status", json::str(status)}, {"last_event_seq", 2}};
    if (status == u"completed") turn["final_answer"] = "完整的回答";
    if (status == u"failed") turn["error_message"] = "模型繁忙";
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"), FakeReply::ok({{"turn", turn}}));
    send(QStringLiteral("问"));
    QVERIFY(waitFor([&] { return chat().turns().hasAnswerText(); }));
    QVERIFY(waitFor([&] { return turnReads() >= 1; }));
    if (ended) {
      QVERIFY(waitIdle());
      QVERIFY(!chat().turns()._hasResumableTurn());
    } else {
      // 200 ms leave room for about three intervals of 60 ms, so two reads are a modest demand.
      // The stream must stay open through all of them.
      QTest::qWait(200);
      QVERIFY(chat().turns().isStreaming());
      QVERIFY(turnReads() >= 2);  // asked again at every quiet interval
    }
    QCOMPARE(answer().visibleText, text);
    // An end found by the poll needs no resume, and a running turn keeps its first stream, so
    // there is one POST in each row.
    QCOMPARE(service().requestCount("POST", kStream), 1);
  }

  // A turn whose service is gone (a broken stream whose resume finds nobody, or an open stream that
  // went quiet while its status reads get no answer) stops waiting once the limit passed without a
  // word from the service: the answer is marked interrupted, nothing more is sent, and the turn is
  // kept, so that the retry resumes it.
  void aTurnWhoseServiceIsGoneStopsWaitingAndRetries_data() {
    QTest::addColumn<bool>("streamStaysOpen");
    QTest::newRow("stream broke, service gone") << false;
    QTest::newRow("stream open but silent") << true;
  }
  void aTurnWhoseServiceIsGoneStopsWaitingAndRetries() {
    QFETCH(bool, streamStaysOpen);
    // The limit of 300 ms is five times the poll interval, so several tries fall into it before
    // the chat gives up.
    chat().turns().setConnectionLostAfterForTesting(300ms);
    chat().turns().setTurnPollIntervalForTesting(60ms);
    // The turn has begun and waits in the queue but has no text yet, so the chat gives up on an
    // empty answer. The last number received is 2, which the retry must use.
    const QList<QByteArray> first{ev(sse("turn_started", 1)), ev(sse("model_queue", 2, {{"position", 2}}))};
    service().onSequence("POST", kStream,
                         {streamStaysOpen ? FakeReply::eventStream(first).held() : FakeReply::eventStream(first),
                          FakeReply::closeWithoutAnswer()});
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
                 streamStaysOpen ? FakeReply::never() : FakeReply::closeWithoutAnswer());
    QElapsedTimer clock;
    clock.start();
    send(QStringLiteral("问"));
    QVERIFY(waitFor([&] { return chat().turns().modelQueuePosition().has_value(); }));
    // The wait is longer than the 3000 ms allowed below, so a chat that gives up late is reported
    // as late and not as a wait that failed.
    QVERIFY(waitFor([&] { return !chat().turns().connectionLostMessageId().isEmpty(); }, 5000));
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(chat().turns().connectionLostMessageId(), answer().id);
    QVERIFY(!chat().turns().isSending() && !chat().turns().isStreaming());
    QVERIFY(chat().turns()._hasResumableTurn());  // kept for the retry and the next start
    settle(100ms);  // a status read sent just before the limit reaches the service
    const int asked = int(service().requests().size());
    settle(400ms);
    QCOMPARE(int(service().requests().size()), asked);  // no more attempts until the user asks

    // The service is back; the retry resumes the same turn from where it was.
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
                 FakeReply::ok({{"turn", {{"status", "running"}, {"last_event_seq", 2}}}}));
    // The new reply starts at event 3, right after the two that arrived before the service went
    // away.
    service().on("POST", kStream,
                 FakeReply::eventStream({ev(sse("content_delta", 3, {{"text", "回答"}})), ev(sse("done", 4)), kDone}));
    chat().turns().retryLostConnection();
    // The mark is cleared as soon as the retry is called, so the answer no longer shows as lost
    // while the resume is under way.
    QVERIFY(chat().turns().connectionLostMessageId().isEmpty());
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, QStringLiteral("回答"));
    QCOMPARE(requestJson(service().requests("POST", kStream).last())["resume_from_seq"], 2);
  }

  // The context decides which name is used: the workspace name for the account's own workspace, a
  // fixed label for personal contexts, and the organization's name for any other. A blank
  // workspace name falls back to "单位", and spaces around a context or name are ignored.
  void workspaceMetadataForContext_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("workspaceName");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("current workspace") << "org_member:7" << " 甲公司 " << "ws_7" << "甲公司";
    QTest::newRow("current workspace without name") << " org_member:7 " << " " << "ws_7" << "单位";
    QTest::newRow("personal") << "personal" << "甲公司" << "personal" << "个人";
    QTest::newRow("personal with owner") << "personal:u1" << "甲公司" << "personal:u1" << "个人";
    QTest::newRow("another organization") << "org_member:9" << "甲公司" << "org_member:9" << "乙集团";
  }
  void workspaceMetadataForContext() {
    QFETCH(QString, context);
    QFETCH(QString, workspaceName);
    AiChatAccount who = chatAccount();
    who.workspaceContextId = kContext;
    // The spaces are deliberate: the rows expect "ws_7" and "乙集团" without them.
    who.workspaceId = QStringLiteral(" ws_7 ");
    who.workspaceName = workspaceName;
    who.organizationDisplayName = QStringLiteral(" 乙集团 ");
    chat().setAccount(who);
    QCOMPARE(chat().activeContextId(), kContext);  // labels are no identity change
    const AiChatWorkspaceMetadata meta = chat()._workspaceMetadataForContext(context);
    QTEST(meta.id, "id");
    QTEST(meta.name, "name");
  }

  // A question asked while signed out waits for the sign-in: the chat opens its dialog once, the
  // prompt takes the composer's edits, and it is sent when the account is ready.
  void signInPromptQueuesTheQuestion_data() {
    QTest::addColumn<bool>("signsInInDialog");
    QTest::newRow("signed in through the dialog") << true;
    QTest::newRow("dialog closed, signed in later") << false;
  }
  void signInPromptQueuesTheQuestion() {
    QFETCH(bool, signsInInDialog);
    // An account without token, context or user is the signed-out state. It replaces the signed-in
    // chat that init made.
    makeChat({std::nullopt, QString(), QString()});
    AiChatPendingSendController pending;
    chat().attachPendingSend(&pending);
    int dialogs = 0;
    chat().setLoginOpener([&]() -> QCoro::Task<> {
      ++dialogs;
      // In the first row the account arrives while the dialog is still open, so the queued
      // question has to go out with no further step by the user.
      if (signsInInDialog) chat().setAccount(chatAccount());
      co_return;
    });
    service().on("POST", kStream, FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "答"}})), ev(sse("done", 2)), kDone}));
    QVERIFY(chat()._pendingLoginNeedsAuthentication());
    // The tool goes with the question into the queue. The request checked at the end must still
    // carry it, even though it is sent after the sign-in.
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("问"), QStringLiteral("chart")));
    if (signsInInDialog) {
      QVERIFY(waitFor([&] { return service().requestCount("POST", kStream) == 1; }));
      QVERIFY(waitIdle());
    } else {
      settle();
      QVERIFY(chat()._hasPendingLoginMessage());
      QVERIFY(chat()._pendingLoginNeedsAuthentication());
      QVERIFY(!chat().isOpeningLogin());
      // The edited text replaces the waiting question, so the request is expected to hold the new
      // wording and not "问".
      chat()._handleComposerChanged(QStringLiteral("改过的问题"));
      // Still no token, but a sign-in under way. The chat must then neither ask for a sign-in nor
      // send the question yet.
      AiChatAccount signingIn{std::nullopt, QString(), QString(), account::AuthStatus::authenticating};
      chat().setAccount(signingIn);
      QVERIFY(chat()._pendingLoginAuthenticationInProgress());
      QVERIFY(!chat()._pendingLoginNeedsAuthentication());
      async::runDetached(chat()._openLogin());  // nothing while signing in
      QCOMPARE(dialogs, 1);
      chat().setAccount(chatAccount());
      QVERIFY(waitFor([&] { return service().requestCount("POST", kStream) == 1; }));
      QVERIFY(waitIdle());
    }
    QCOMPARE(dialogs, 1);
    QVERIFY(!chat()._hasPendingLoginMessage());
    const Json body = requestJson(service().requests("POST", kStream).first());
    QCOMPARE(body["user_prompt"], signsInInDialog ? "问" : "改过的问题");
    QCOMPARE(body["capability_id"], "chart");
    QCOMPARE(answer().visibleText, QStringLiteral("答"));
  }

  // Under resumeLatest an empty chat opens the latest session of the list; the conversations page's
  // open request opens the session it names.
  void entryPolicyAndOpenRequests() {
    // The answer's text is the session id, so the text on screen tells which session was loaded.
    const auto sessionReply = [](const char *id) {
      return FakeReply::ok({{"session_id", id},
                            {"messages", Json::array({{{"id", std::string("q_") + id}, {"role", "user"}, {"content", "问"}},
                                                      {{"id", std::string("a_") + id}, {"role", "assistant"}, {"content", id}}})}});
    };
    // The wanted session stands in the middle: "older" comes first in the list, and "gone" has the
    // latest date but is archived. Choosing by position or by date alone would open the wrong one.
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"),
                 FakeReply::ok({{"sessions", Json::array({{{"session_id", "older"}, {"updated_at", "2026-05-01T08:00:00Z"}},
                                                          {{"session_id", "newest"}, {"updated_at", "2026-05-03T08:00:00Z"}},
                                                          {{"session_id", "gone"}, {"archived", true},
                                                           {"updated_at", "2026-05-09T08:00:00Z"}}})}}));
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions/newest"), sessionReply("newest"));
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions/older"), sessionReply("older"));
    service().on("GET", QStringLiteral("/ai/ai-capabilities"), FakeReply::ok({{"capabilities", Json::array()}}));
    service().on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", Json::array()}}));

    run(chat()._bootstrapChatAndResumePendingMessage());  // the default keeps the empty chat
    QVERIFY(chat().messages().isEmpty());
    chat().setEntrySessionPolicy(AiChatEntrySessionPolicy::resumeLatest);
    run(chat()._bootstrapChatAndResumePendingMessage());
    QVERIFY(waitFor([&] { return chat().activeSessionId() == u"newest" && !chat().isLoadingCloudSession(); }));
    QCOMPARE(answer().visibleText, QStringLiteral("newest"));

    AiChatPendingSendController pending;
    // The request is made while no chat listens. The controller has to keep it until the chat is
    // attached below.
    pending.openSession(QStringLiteral("older"));  // asked before the chat attached
    chat().attachPendingSend(&pending);
    QVERIFY(waitFor([&] { return chat().activeSessionId() == u"older" && !chat().isLoadingCloudSession(); }));
    QCOMPARE(answer().visibleText, QStringLiteral("older"));
    pending.openSession(QStringLiteral("newest"));
    QVERIFY(waitFor([&] { return chat().activeSessionId() == u"newest" && !chat().isLoadingCloudSession(); }));
    // Loaded once on entry and once for the last request: a session opened again is read from the
    // service anew.
    QCOMPARE(service().requestCount("GET", QStringLiteral("/ai/expert/chat/sessions/newest")), 2);
  }

  // A session picked in the sidebar while the entry session still loads opens once that one is in
  // (before, the request was dropped and the click did nothing).
  void anOpenRequestDuringTheEntryLoadIsServedAfterIt() {
    const auto sessionReply = [](const char *id) {
      return FakeReply::ok({{"session_id", id},
                            {"messages", Json::array({{{"id", std::string("q_") + id}, {"role", "user"}, {"content", "问"}},
                                                      {{"id", std::string("a_") + id}, {"role", "assistant"}, {"content", id}}})}});
    };
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"),
                 FakeReply::ok({{"sessions", Json::array({{{"session_id", "older"}, {"updated_at", "2026-05-01T08:00:00Z"}},
                                                          {{"session_id", "newest"}, {"updated_at", "2026-05-03T08:00:00Z"}}})}}));
    // The delay of two seconds keeps the entry load running long enough for the other request to
    // arrive during it.
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions/newest"), sessionReply("newest").withDelay(std::chrono::seconds(2)));
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions/older"), sessionReply("older"));
    service().on("GET", QStringLiteral("/ai/ai-capabilities"), FakeReply::ok({{"capabilities", Json::array()}}));
    service().on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", Json::array()}}));
    AiChatPendingSendController pending;
    chat().attachPendingSend(&pending);
    chat().setEntrySessionPolicy(AiChatEntrySessionPolicy::resumeLatest);
    async::runDetached(chat()._bootstrapChatAndResumePendingMessage());
    // Without this wait the request could come before the load had begun, which is the case of
    // another test.
    QVERIFY(waitFor([&] { return chat().isLoadingCloudSession(); }));
    pending.openSession(QStringLiteral("older"));
    // The longer limit covers the delayed entry load, which has to finish before the older session
    // is opened.
    QVERIFY(waitFor([&] { return chat().activeSessionId() == u"older" && !chat().isLoadingCloudSession(); }, 15000));
    QCOMPARE(answer().visibleText, QStringLiteral("older"));
    // One load shows that the waiting request was served once and not repeated when the entry load
    // ended.
    QCOMPARE(service().requestCount("GET", QStringLiteral("/ai/expert/chat/sessions/older")), 1);
  }

  void lifecycleDetachesAndResumes() {
    // The first stream stays open, so it is the pause that ends it. The second goes on with event
    // 2, after the number 1 that the status read reports.
    service().onSequence("POST", kStream,
                         {FakeReply::eventStream({ev(sse("content_delta", 1, {{"text", "前"}}))}).held(),
                          FakeReply::eventStream({ev(sse("content_delta", 2, {{"text", "后"}})), ev(sse("done", 3)), kDone})});
    service().on("GET", QStringLiteral("/ai/expert/chat/turns/*"), FakeReply::ok({{"turn", {{"status", "running"}, {"last_event_seq", 1}}}}));
    send(QStringLiteral("问"));
    QVERIFY(waitFor([&] { return chat().turns().hasAnswerText(); }));
    chat().didChangeAppLifecycleState(AiChatLifecycleState::paused);
    // The pause drops the stream at once but keeps the turn, so that it can be resumed later.
    QVERIFY(!chat().turns().isStreaming());
    QVERIFY(chat().turns()._hasResumableTurn());
    settle();
    QCOMPARE(service().requestCount("POST", kStream), 1);  // no resume while paused
    chat().didChangeAppLifecycleState(AiChatLifecycleState::resumed);
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, QStringLiteral("前后"));
    // Two changes, paused and resumed, have each raised the number by one.
    QCOMPARE(chat().lifecycleGeneration(), quint64(2));
  }
};

VELTRO_TEST_MAIN(AiChatEngineTest)
#include "ai_chat_engine_test.moc"
