// The expert screen's state without widgets, against the fake service on a fake clock: guest start,
// the entry requirements, sign-in with merge, an actor change in the middle of a stream, stop,
// resume after a dropped stream and after an inactive window, 401 and back-off while resuming,
// the snapshot after a restart, the session list, malformed streams and the answer actions.

#include "auth_test_support.h"
#include "expert/controllers/ai_expert_screen_state.h"
#include "fake_service.h"
#include "foundation/async/guarded.h"
#include "expert/services/ai_expert_storage.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

using namespace veltro;
using namespace veltro::expert;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// These routes are used as written, without the apiPath() that wraps the .php endpoints such as
// login.php.
const QString kStream = QStringLiteral("/ai/env-expert/chat/stream");
const QString kToken = QStringLiteral("/ai/env-expert/guest/token");
const QString kMerge = QStringLiteral("/ai/env-expert/guest/merge");
const QString kSessions = QStringLiteral("/ai/env-expert/chat/sessions");
// The star makes one registration answer for any turn id. Requests are recorded with their real
// path, so the tests count them through count() with a prefix or with the id written out.
const QString kTurns = QStringLiteral("/ai/env-expert/chat/turns/*");
// Becomes part of the actor keys, as in user_13800000001, so changing it means changing the keys
// expected in the tests.
const QString kPhone = QStringLiteral("13800000001");

// One server-sent event: a data line and the blank line that ends it. The compact dump has no line
// breaks, so the payload stays within a single data line.
QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }
// The closing marker is not JSON and therefore does not go through ev().
const QByteArray kDone = "data: [DONE]\n\n";

// Builds an event with the three fields shared by typed events. The extra fields are assigned
// afterwards and would replace a base field of the same name. turn_srv is the service's id for the
// turn, which resuming uses, while the client opens a turn under an id of its own making.
Json sse(const char *type, int seq, Json extra = Json::object()) {
  Json e = {{"type", type}, {"turn_id", "turn_srv"}, {"seq", seq}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

// Two citations and one knowledge item. The tests check these sizes, 2 and 1, on the finished
// answer.
Json metadata() {
  return {{"citation_basis",
           {{"items", Json::array({{{"source_name", "排污许可证（2019 版）"}, {"citation_warning", "该文件已过期"}},
                                   {{"source_name", "排放标准"}, {"basis", "表 1"}}})}}},
          {"secondary_kb", {{"active_items", Json::array({{{"id", "kb1"}, {"question", "怎么补报？"}, {"answer", "24 小时内补报。"}}})}}}};
}

// A complete turn: thinking, then a table split over two deltas so that the text is whole only
// when both are joined, then a checkpoint that adds nothing visible. done delivers the session and
// the metadata.
QList<QByteArray> answerStream() {
  return {ev(sse("turn_started", 1, {{"session_id", "sess_1"}})),
          ev(sse("thinking_summary", 2, {{"text", "查阅排放标准"}})),
          ev(sse("thinking_done", 3)),
          ev(sse("content_delta", 4, {{"text", "| 指标 | 限值 |\n|---|---|\n"}})),
          ev(sse("content_delta", 5, {{"text", "| COD | $\\le 50$ |"}})),
          ev(sse("checkpoint", 6, {{"session_id", "sess_1"}, {"status", "running"}})),
          ev(sse("done", 7, {{"session_id", "sess_1"}, {"metadata", metadata()}})),
          kDone};
}

// An expiry in 2099 keeps the token valid for the run. Other tests use one from 2020 or leave the
// field out to get the opposite.
Json guestTokenReply(const QString &token = QStringLiteral("gt1"), const QString &id = QStringLiteral("g1")) {
  return {{"status", "ok"}, {"guest_token", json::str(token)}, {"guest_id", json::str(id)}, {"expires_at", "2099-01-01T00:00:00Z"}};
}

ServerReply jsonReply(int status, const Json &body) { return FakeReply::json(status, body); }

}  // namespace

class AiExpertStateTest : public QObject {
  Q_OBJECT

 private:
  // Declared before m_state, which is built on the harness's auth and clock, so that it is
  // destroyed after it. cleanup() keeps the same order.
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<AiExpertScreenState> m_state;
  // Filled by the signal connected in make(), so a test can check which texts were shown and in
  // what order.
  QStringList m_snacks;
  int m_logins = 0;

  FakeService &svc() { return m_h->svc; }
  AiExpertScreenState &state() { return *m_state; }

  // Creates the state without starting it, as some tests send before start() or look at what
  // start() does. The new object is built before the assignment destroys an old one, so a test
  // that plays a restart resets m_state first.
  void make(AiExpertEntrySource source) {
    m_state = std::make_unique<AiExpertScreenState>(*m_h->auth, source, m_h->clock);
    connect(m_state.get(), &AiExpertScreenState::snackBar, this, [this](const QString &text, int) { m_snacks << text; });
    connect(m_state.get(), &AiExpertScreenState::loginRequested, this, [this] { ++m_logins; });
  }
  // Runs the event loop, moving the fake clock 16 ms a turn, until `predicate` holds.
  bool pump(const std::function<bool()> &predicate, int timeoutMs = 8000) {
    // Real time, independent of the fake clock, so a condition that never comes true still ends
    // the wait.
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock moves. One that already holds costs no fake time,
    // which the tests on exact delays depend on.
    while (!predicate()) {
      if (elapsed.hasExpired(timeoutMs)) return false;
      // A turn moves the fake clock by 16 ms but takes about 2 ms of real time. A wait of 3 s in
      // the code under test thus passes in 188 turns, well under a second if nothing else delays
      // them.
      m_h->clock.advance(16ms);
      // A short precise wake-up, so that the fake clock moves while the network answers.
      QTimer wake;
      wake.setTimerType(Qt::PreciseTimer);
      wake.setSingleShot(true);
      wake.start(2);
      // WaitForMoreEvents would block as long as nothing happens; the timer above puts an end to
      // that after about 2 ms.
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      // Objects given to deleteLater() are not reliably destroyed by processEvents() alone, so
      // their deletion is delivered by hand.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
  }

  // A turn is over only when all three hold. The network part can be finished while the text is
  // still being revealed, and the streaming message id is cleared only after that playback.
  bool idle() {
    return pump([&] { return !state().isSending() && !state().isStreaming() && state().streamingMessageId().isEmpty(); });
  }
  // The request count is part of the condition because nothing is loading yet right after start();
  // the flag alone would be satisfied too early. A failed QVERIFY leaves this helper only, and the
  // calling test goes on.
  void startAndSettle() {
    state().start();
    QVERIFY(pump([&] { return !state().isLoadingSessions() && svc().requestCount("GET", kSessions) >= 1; }));
  }
  // The list has the newest message first, so after a send this is the answer and at(1) the
  // question. There must be at least one message, and the reference should be fetched again after
  // the list changes.
  const ChatMessage &answer() { return state().messages().first(); }
  // Matches the beginning of the path, so one call covers all turn ids or, with a slash after the
  // sessions path, the loading of single sessions without the list itself.
  int count(const QByteArray &method, const QString &prefix) {
    int n = 0;
    for (const ServerRequest &r : svc().requests()) {
      if (r.method == method && r.path.startsWith(prefix)) ++n;
    }
    return n;
  }
  // Signs in with an organization as the current context and then loads the list of organizations.
  // Both replies describe the same organization, and both steps are awaited, so a state made
  // afterwards finds a complete member.
  void signInOrganization(const QString &context = QStringLiteral("org_member:12")) {
    const Json org = contextJson(context, QStringLiteral("12"), QStringLiteral("甲公司"));
    svc().on("POST", apiPath("login.php"),
             FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", userJson(kPhone, org, Json::array({org}))}}));
    svc().on("GET", apiPath("organization_workspace.php"),
             organizationOk(Json{{"organizations", Json::array({organizationJson(QStringLiteral("12"), context, QStringLiteral("甲公司"))})}}));
    awaitTask(m_h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
    awaitTask(m_h->auth->loadOrganizationWorkspaces(true));
  }

 private Q_SLOTS:
  // Snapshots are stored outside the harness and would carry over, since the tests reuse the guest
  // id g1. The replies set here form the normal service; a test replaces one by registering the
  // route again.
  void init() {
    AiExpertSnapshots::removeEverything();
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    m_snacks.clear();
    m_logins = 0;
    svc().on("POST", kToken, jsonReply(200, guestTokenReply()));
    svc().on("GET", kSessions, jsonReply(200, {{"status", "ok"}, {"sessions", Json::array()}}));
    svc().on("POST", kStream, FakeReply::eventStream(answerStream()));
  }
  void cleanup() {
    m_state.reset();
    m_h.reset();
  }

  // ---- guest and member access ----

  void guestStartsAndStreamsAnAnswer() {
    // This entry allows guests. With appHome the same first question would lead to a request to
    // sign in.
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    // The id comes from the token reply and names the actor, guest_g1, under which the
    // conversation is saved later. The token itself is also written to the credential store.
    QCOMPARE(state().guestId(), std::optional<QString>(QStringLiteral("g1")));
    QCOMPARE(state().activeActorKey(), QStringLiteral("guest_g1"));
    QCOMPARE(awaitTask(m_h->credentials->read(QString::fromLatin1(kGuestTokenKey))), std::optional<QString>(QStringLiteral("gt1")));
    const ServerRequest tokenRequest = svc().requests("POST", kToken).first();
    // A guest who asks for a token has nothing to present yet, so there must be no authorization
    // header and the body is an empty object.
    QCOMPARE(tokenRequest.header("authorization"), QByteArray());
    QCOMPARE(tokenRequest.body, QByteArray("{}"));

    // Three sends in a row: blanks are ignored, the second is trimmed and sent, and the third
    // finds a turn already under way. One request must result.
    state()._sendMessage(QStringLiteral("   "));
    state()._sendMessage(QStringLiteral("  污水排放标准？ "));
    state()._sendMessage(QStringLiteral("second while sending"));  // ignored
    // Checked before the event loop runs: the sending state has to be set inside _sendMessage, as
    // it is what keeps a second send out.
    QVERIFY(state().isSending());
    QCOMPARE(state().streamStatus(), QStringLiteral("pending"));
    QVERIFY(idle());

    QCOMPARE(svc().requestCount("POST", kStream), 1);
    const ServerRequest request = svc().requests("POST", kStream).first();
    QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer gt1"));
    QCOMPARE(request.header("X-VEltro-Client"), QByteArray());
    QCOMPARE(request.header("X-VEltro-Identity-Context"), QByteArray());
    const Json body = requestJson(request);
    // The keys are collected in their order in the body and compared as a list. This also proves
    // what is absent: no session_id in a first question and no context_id for a guest.
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"user_prompt", "turn_id", "resume_from_seq", "messages", "temperature"}));
    QCOMPARE(body["user_prompt"], "污水排放标准？");
    QVERIFY(QString::fromStdString(body["turn_id"]).contains(QRegularExpression(QStringLiteral("^turn_[0-9a-f]{32}$"))));
    QCOMPARE(body["temperature"].get<double>(), 0.2);

    QCOMPARE(state().messages().size(), 2);
    QCOMPARE(answer().content, QStringLiteral("| 指标 | 限值 |\n|---|---|\n| COD | $\\le 50$ |"));
    QCOMPARE(answer().thinkingSummaries, QStringList{QStringLiteral("查阅排放标准")});
    // Folded by itself when the answer text began, while the knowledge items and the citations
    // open once the metadata has arrived.
    QVERIFY(!answer().thinkingExpanded);
    QCOMPARE(answer().secondaryKbActiveItems.size(), 1);
    QVERIFY(answer().secondaryKbExpanded);
    QCOMPARE(answer().citationBasisItems.size(), 2);
    QVERIFY(answer().citationBasisExpanded);
    QCOMPARE(state().sessionId(), std::optional<QString>(QStringLiteral("sess_1")));
    // An empty turn id means that there is nothing to resume. If it stayed set, the next start
    // would ask the service for a finished turn.
    QCOMPARE(state().activeTurnId(), QString());
    QCOMPARE(state().streamStatus(), QStringLiteral("idle"));
    // The conversation is kept for the guest; the done event refreshed the list.
    const std::optional<Json> snapshot = AiExpertSnapshots::read(QStringLiteral("guest_g1"));
    QVERIFY(snapshot);
    QCOMPARE((*snapshot)["messages"].size(), 2u);
    QCOMPARE((*snapshot)["session_id"], "sess_1");
    // The refresh is sent on its own and may still be on its way when idle() is satisfied, hence
    // the polling.
    QTRY_VERIFY(svc().requestCount("GET", kSessions) >= 2);
  }

  // Two obstacles one after the other: without a sign-in the screen asks for one, and a member in
  // the personal context is told to choose an organization. Neither attempt may leave a message in
  // the list.
  void appHomeNeedsASessionAndAnOrganization() {
    make(AiExpertEntrySource::appHome);
    state()._sendMessage(QStringLiteral("问题"));
    QCOMPARE(m_logins, 1);
    QCOMPARE(m_snacks, QStringList{QStringLiteral("登录后即可使用 澄溪环保AI")});
    QVERIFY(state().messages().isEmpty());

    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_snacks.clear();
    state()._sendMessage(QStringLiteral("问题"));
    QCOMPARE(m_snacks, QStringList{QStringLiteral("请先选择或加入组织。")});
    QVERIFY(state().messages().isEmpty());
    // Gives a request sent by mistake time to arrive; without it a count of 0 would prove little.
    settle();
    QCOMPARE(svc().requestCount("POST", kStream), 0);
  }

  void memberRequestsAreScopedToTheOrganization() {
    signInOrganization();
    QCOMPARE(m_h->auth->organizations().currentOrganizationContextId(), std::optional<QString>(QStringLiteral("org_member:12")));
    make(AiExpertEntrySource::appHome);
    startAndSettle();
    // The key combines the user with the context, and the colon of org_member:12 becomes an
    // underscore. Each organization thus has a conversation of its own.
    QCOMPARE(state().activeActorKey(), QStringLiteral("user_13800000001_organization_org_member_12"));
    QCOMPARE(svc().requests("GET", kSessions).first().queryValue(QStringLiteral("context_id")), QStringLiteral("org_member:12"));
    // A member uses the session token from the login, so no guest token is fetched even though
    // there is none stored.
    QCOMPARE(svc().requestCount("POST", kToken), 0);
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(idle());
    const Json body = requestJson(svc().requests("POST", kStream).first());
    QCOMPARE(body["context_id"], "org_member:12");
    QCOMPARE(body["workspace_mode"], "organization");
    QCOMPARE(svc().requests("POST", kStream).first().header("authorization"), QByteArray("Bearer tok-1"));
  }

  void signingInOnTheOpenScreenMergesTheGuestHistory() {
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("游客的问题"));
    QVERIFY(idle());
    QVERIFY(AiExpertSnapshots::read(QStringLiteral("guest_g1")));

    // A merge that fails keeps the guest credentials; the next change of the account sends it again.
    svc().onSequence("POST", kMerge, {jsonReply(500, {{"status", "error"}}), jsonReply(200, {{"status", "ok"}})});
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // Counted after the sign-in but before the event loop runs again, so the wait below needs a
    // list request that belongs to the new actor.
    const int lists = svc().requestCount("GET", kSessions);
    // The merge is awaited before the new actor's list is asked for.
    QVERIFY(pump([&] { return svc().requestCount("GET", kSessions) > lists && !state().isLoadingSessions(); }));
    QCOMPARE(state().activeActorKey(), QStringLiteral("user_13800000001"));
    QVERIFY(state().messages().isEmpty());  // the user's own (empty) conversation
    // The user is already the active actor, but the guest token has to stay until a merge
    // succeeds. Dropping it now would leave the guest's history with no way to be claimed.
    QCOMPARE(state().guestToken(), std::optional<QString>(QStringLiteral("gt1")));
    const ServerRequest merge = svc().requests("POST", kMerge).first();
    QCOMPARE(merge.header("authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(requestJson(merge), (Json{{"guest_token", "gt1"}}));

    // The signal is raised by hand with the account unchanged: any notification is enough to try
    // the merge again, and a second sign-in is not needed.
    Q_EMIT m_h->auth->changed();
    QVERIFY(pump([&] { return !state().guestToken(); }));
    QCOMPARE(svc().requestCount("POST", kMerge), 2);
    // After the merge the guest has to disappear from three places: the state, the credential
    // store and the snapshots. The stored token would otherwise be picked up at the next start.
    QCOMPARE(awaitTask(m_h->credentials->read(QString::fromLatin1(kGuestTokenKey))), std::nullopt);
    QCOMPARE(awaitTask(m_h->credentials->read(QString::fromLatin1(kGuestIdKey))), std::nullopt);
    QVERIFY(!AiExpertSnapshots::read(QStringLiteral("guest_g1")));
  }

  void expiredStoredGuestCredentialsAreDropped() {
    // Written before the state exists, as it reads the stored credentials when it starts. g0 and
    // g1 tell the stored guest from the newly fetched one.
    awaitTask(m_h->credentials->write(QString::fromLatin1(kGuestTokenKey), QStringLiteral("old")));
    awaitTask(m_h->credentials->write(QString::fromLatin1(kGuestIdKey), QStringLiteral("g0")));
    awaitTask(m_h->credentials->write(QString::fromLatin1(kGuestExpiresAtKey), QStringLiteral("2020-01-01T00:00:00Z")));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    QCOMPARE(state().guestToken(), std::optional<QString>(QStringLiteral("gt1")));  // a new one was fetched
    QCOMPARE(awaitTask(m_h->credentials->read(QString::fromLatin1(kGuestIdKey))), std::optional<QString>(QStringLiteral("g1")));
  }

  // Without expires_at the reply is not usable as a token. start() is not called, so the send
  // itself has to obtain the token, and its failure appears as the answer's text.
  void aGuestTokenReplyWithoutExpiryFails() {
    svc().on("POST", kToken, jsonReply(200, {{"status", "ok"}, {"guest_token", "x"}, {"guest_id", "y"}}));
    make(AiExpertEntrySource::officialWeb);
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(idle());
    QCOMPARE(answer().content, QStringLiteral("暂时无法开始对话，请稍后重试。"));
    QVERIFY(state().isUnusable(answer().id));
    QCOMPARE(svc().requestCount("POST", kStream), 0);
  }

  // ---- the stream ----

  void anActorChangeMidStreamDropsTheOldStream() {
    // Eight blocks 150 ms apart take about 1.2 s, which leaves time to sign in while the answer is
    // still arriving.
    QList<QByteArray> slow = answerStream();
    svc().on("POST", kStream, FakeReply::eventStream(slow, 150ms));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("游客的问题"));
    QVERIFY(pump([&] { return state().isStreaming(); }));
    // The merge is made to fail, so its outcome cannot be what clears the screen; the change of
    // actor alone must do it.
    svc().on("POST", kMerge, jsonReply(500, {{"status", "error"}}));
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    QVERIFY(pump([&] { return state().activeActorKey() == u"user_13800000001"; }));
    QVERIFY(state().messages().isEmpty());
    // The rest of the old stream would have arrived by now: nothing of it reached the new actor.
    QTest::qWait(1400);
    // The condition is never met on purpose. The call runs for 200 ms and moves the fake clock, so
    // text of the old answer still waiting to be revealed would have appeared. The result is
    // ignored.
    pump([] { return false; }, 200);
    QVERIFY(state().messages().isEmpty());
    QCOMPARE(state().sessionId(), std::nullopt);
    QCOMPARE(state().activeTurnId(), QString());
    QVERIFY(!state().isStreaming());
  }

  // A held stream stays open after its last block, so the turn is really running when it is
  // stopped. The first answer has shown only thinking, the second has begun its text.
  void stopKeepsBegunTextAndMarksAnUnstartedAnswer() {
    svc().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1)), ev(sse("thinking_summary", 2, {{"text", "检索"}}))}, 0ms).held());
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(pump([&] { return !answer().thinkingSummaries.isEmpty(); }));
    state()._cancelStream();
    QCOMPARE(answer().content, QStringLiteral("已停止生成。"));
    // With nothing but thinking to show, the answer gets a fixed text and is marked unusable, so
    // that text is not treated as an answer.
    QVERIFY(state().isUnusable(answer().id));
    QVERIFY(!state().isStreaming());

    svc().on("POST", kStream,
             FakeReply::eventStream({ev(sse("turn_started", 1)), ev(sse("content_delta", 2, {{"text", "部分回答"}}))}, 0ms).held());
    state()._sendMessage(QStringLiteral("再问"));
    QVERIFY(pump([&] { return answer().content == u"部分回答"; }));
    state()._cancelStream();
    // Text already shown is left exactly as it is, with no note added.
    QCOMPARE(answer().content, QStringLiteral("部分回答"));
    // A stopped answer offers no actions: what is there is incomplete and must not be saved as
    // experience.
    QCOMPARE(state().actionSpecs(answer(), answer().content).size(), 0);
  }

  // Most rows start with begun, so the closing text has to follow on a new line and must not
  // replace what was shown. The last three are well-formed turns that must end without any such
  // text.
  void badStreamInputEndsTheTurnWithTheFixedText_data() {
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QString>("content");
    const QByteArray begun = ev(sse("content_delta", 1, {{"text", "已有内容"}}));
    QTest::newRow("malformed JSON") << QList<QByteArray>{begun, "data: {\"type\": \n\n"} << QStringLiteral("已有内容\n暂时无法获取回答，请重试。");
    QTest::newRow("error event name") << QList<QByteArray>{begun, "event: error\ndata: whatever\n\n"}
                                      << QStringLiteral("已有内容\n暂时无法获取回答，请重试。");
    QTest::newRow("type not text") << QList<QByteArray>{begun, ev({{"type", Json::array({1})}})}
                                   << QStringLiteral("已有内容\n暂时无法获取回答，请重试。");
    QTest::newRow("choices not a list") << QList<QByteArray>{begun, "data: {\"choices\": 3}\n\n"}
                                        << QStringLiteral("已有内容\n暂时无法获取回答，请重试。");
    // A message written for users is passed on as it is.
    QTest::newRow("typed error") << QList<QByteArray>{begun, ev(sse("error", 2, {{"message", "当前会话正在处理，请稍后重试。"}}))}
                                 << QStringLiteral("已有内容\n当前会话正在处理，请稍后重试。");
    // A message that looks like a program error is replaced by a general text. Nothing was shown
    // before, so that text stands alone with no line break in front.
    QTest::newRow("technical error") << QList<QByteArray>{ev(sse("error", 2, {{"message", "Traceback: KeyError"}}))}
                                     << QStringLiteral("当前无法完成请求，请稍后重试。");
    // Plain text after data: and the unreadable body of a ping are passed over, whereas the broken
    // JSON of the first row ends the turn. The answer must come out as if they had not been sent.
    QTest::newRow("plain text and ping are skipped")
        << QList<QByteArray>{"data: hello\n\n", "event: ping\ndata: {x\n\n", begun, ev(sse("done", 2)), kDone}
        << QStringLiteral("已有内容");
    // The other accepted shape has its text in choices and no type. A finish_reason of "stop"
    // closes the turn here, with neither a done event nor the closing marker.
    QTest::newRow("choices shape") << QList<QByteArray>{"data: {\"choices\":[{\"delta\":{\"content\":\"逐字\"},\"finish_reason\":null}]}\n\n",
                                                        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"}
                                   << QStringLiteral("逐字");
    // The first chunk ends between CR and LF. Together the chunks give CR LF CR LF, one line end
    // and one blank line; a parser that took the lone CR for a full line end would see an extra
    // empty line when the LF arrives.
    QTest::newRow("CR LF split across chunks") << QList<QByteArray>{"data: {\"type\":\"content_delta\",\"text\":\"a\"}\r", "\n\r\n",
                                                                    ev(sse("done", 2)), kDone}
                                               << QStringLiteral("a");
  }
  void badStreamInputEndsTheTurnWithTheFixedText() {
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QString, content);
    // One block at a time, so that the text before a bad block is revealed when it comes.
    svc().on("POST", kStream, FakeReply::eventStream(blocks, 150ms));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(idle());
    QCOMPARE(answer().content, content);
    // The failure changes the answer only; the user's question stays in the list.
    QCOMPARE(state().messages().at(1).content, QStringLiteral("问题"));
  }

  // A JSON message fit for users is shown, an HTML page is not, and 429 and a guest's 401 have
  // texts of their own that do not depend on the body.
  void aRefusedStreamShowsAFriendlyText_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content");
    QTest::newRow("non-JSON 502") << 502 << QByteArray("<html>Bad gateway</html>") << QStringLiteral("当前无法完成请求，请稍后重试。");
    QTest::newRow("409 message") << 409 << QByteArray("{\"message\":\"当前会话正在处理，请稍后重试。\"}")
                                 << QStringLiteral("当前会话正在处理，请稍后重试。");
    QTest::newRow("429") << 429 << QByteArray("{}") << QStringLiteral("请求过于频繁，请稍后再试。");
    QTest::newRow("guest 401") << 401 << QByteArray("{}") << QStringLiteral("对话已更新，请重试。");
  }
  void aRefusedStreamShowsAFriendlyText() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, content);
    // Every row is sent as text/html, also those with JSON, so the 409 message has to be found
    // without relying on the content type.
    svc().on("POST", kStream, FakeReply::text(status, body, "text/html"));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(idle());
    QCOMPARE(answer().content, content);
    // The first token was fetched at the start. A guest's 401 means that it is no longer accepted,
    // so the count goes from 1 to 2 and the user's next attempt can succeed.
    if (status == 401) QTRY_COMPARE(svc().requestCount("POST", kToken), 2);  // a new guest token
  }

  // ---- playback ----

  void summariesPlay370msApartAndHoldTheAnswer() {
    // The whole turn is delivered at once, so any delay seen below comes from the playback. The
    // clock is advanced by hand and not by pump(), which would run past the moments to be checked.
    svc().on("POST", kStream,
             FakeReply::eventStream({ev(sse("turn_started", 1)), ev(sse("thinking_summary", 2, {{"text", "查阅标准"}})),
                                     ev(sse("thinking_summary", 3, {{"text", "整理限值"}})), ev(sse("thinking_done", 4)),
                                     ev(sse("content_delta", 5, {{"text", "abcdefghij"}})), ev(sse("done", 6)), kDone}));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QCOMPARE(state()._indicatorLabel(answer()), QStringLiteral("正在思考..."));
    // The fake clock stands still while the stream arrives: the first summary shows at once.
    QTRY_COMPARE(answer().thinkingSummaries, QStringList{QStringLiteral("查阅标准")});
    // The network part is complete while one summary and the whole answer still wait to be shown,
    // so a completed status does not mean that the text is visible.
    QTRY_VERIFY(state().streamStatus() == u"completed");
    QVERIFY(answer().thinkingExpanded);
    QCOMPARE(state()._indicatorLabel(answer()), QStringLiteral("正在整理回答..."));
    // 352 ms falls short of the 370 ms between two summaries. The 48 ms that follow bring the
    // total to 400, and the second one has appeared.
    m_h->clock.advance(352ms);
    QCOMPARE(answer().thinkingSummaries.size(), 1);
    m_h->clock.advance(48ms);
    QCOMPARE(answer().thinkingSummaries, (QStringList{QStringLiteral("查阅标准"), QStringLiteral("整理限值")}));
    QCOMPARE(state()._thinkingHeaderLabel(answer()), QStringLiteral("整理限值"));
    // The answer waits for the last summary's 370 ms.
    m_h->clock.advance(340ms);
    QCOMPARE(answer().content, QString());
    QVERIFY(state().showTyping(answer()));
    // The second summary came between 370 and 400 ms, so its own 370 ms end between 740 and 770.
    // At 740 nothing shows yet, and at 788 the text has begun.
    m_h->clock.advance(48ms);
    QVERIFY(!answer().content.isEmpty());
    // Fewer than ten characters shows that the text is revealed bit by bit and not put in whole.
    QVERIFY(answer().content.size() < 10);
    QVERIFY(!answer().thinkingExpanded);
    QCOMPARE(state()._thinkingHeaderLabel(answer()), QStringLiteral("思考细节"));
    // 100 characters a second: the rest within about 100 ms, then the turn completes.
    m_h->clock.advance(112ms);
    QCOMPARE(answer().content, QStringLiteral("abcdefghij"));
    // The last character and the end of the turn are two moments: the text was complete above, and
    // the message id is cleared a little later.
    m_h->clock.advance(32ms);
    QVERIFY(state().streamingMessageId().isEmpty());
    QVERIFY(!state().isStreaming());
  }

  // ---- resume ----

  void aDroppedStreamResumesFromItsLastEvent() {
    // The part that arrives complete. The connection is then cut inside a third event, which must
    // not be used.
    const QList<QByteArray> first{ev(sse("turn_started", 1, {{"session_id", "sess_1"}})),
                                  ev(sse("content_delta", 2, {{"text", "第一段"}}))};
    // Adding 6 to this sum lets exactly "data: " of the third event through. The client gets the
    // beginning of an event without its payload, and 不会到 must not appear in the answer.
    qint64 bytes = 0;
    for (const QByteArray &b : first) bytes += b.size();
    QList<QByteArray> all = first;
    all << ev(sse("content_delta", 3, {{"text", "不会到"}}));
    // The second stream continues at seq 4, since the turn read in between reports 3 as the last
    // event it covers.
    svc().onSequence("POST", kStream,
                     {FakeReply::eventStream(all, 60ms).closedAfter(bytes + 6),
                      FakeReply::eventStream({ev(sse("content_delta", 4, {{"text", "，续上"}})),
                                              ev(sse("done", 5, {{"session_id", "sess_1"}})), kDone})});
    // The partial answer includes 第二段, which no stream delivered. Resuming therefore has to take
    // over the service's text and cannot simply append to its own.
    svc().on("GET", kTurns,
             jsonReply(200, {{"status", "ok"},
                             {"turn", {{"status", "running"}, {"partial_answer", "第一段，第二段"}, {"last_event_seq", 3},
                                       {"thinking_summaries", Json::array({"检索"})}}}}));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    // A stream that ends without done is not a failure to show: the turn stays resumable and an
    // attempt is scheduled.
    QVERIFY(pump([&] { return state().retryPending(); }));
    QVERIFY(state()._hasResumableTurn());
    QVERIFY(!state().isStreaming());
    QCOMPARE(svc().requestCount("GET", QStringLiteral("/ai/env-expert/chat/turns/turn_srv")), 0);
    // Just short of the first delay of 3 s. The settle() after it gives a read sent too early time
    // to be counted.
    m_h->clock.advance(2900ms);
    settle();
    QCOMPARE(count("GET", QStringLiteral("/ai/env-expert/chat/turns/")), 0);  // not before 3 s
    QVERIFY(idle());
    QCOMPARE(count("GET", QStringLiteral("/ai/env-expert/chat/turns/turn_srv")), 1);
    // The turn status replaced the shown text at once, and no queued chunk of the old text followed it.
    QCOMPARE(answer().content, QStringLiteral("第一段，第二段，续上"));
    const Json resume = requestJson(svc().requests("POST", kStream).at(1));
    QCOMPARE(resume["turn_id"], "turn_srv");
    // Taken from the turn that was read, not from the last event received, which was 2. Asking
    // from 2 would bring 第二段 a second time.
    QCOMPARE(resume["resume_from_seq"], 3);
    QCOMPARE(resume["user_prompt"], "问题");
    // Only the question goes along; the half-finished answer is not sent back as part of the
    // conversation.
    QCOMPARE(resume["messages"], (Json::array({{{"role", "user"}, {"content", "问题"}}})));
  }

  // However the service refuses the member's credential while resuming (the turn read's 401, its
  // 200 envelope of an ended sign-in, or the resumed stream's 401), the resume ends: asking again
  // cannot succeed.
  void aRefusedCredentialEndsTheResume_data() {
    // A streamStatus of 0 means that the turn read already ends the resume and no second stream is
    // answered. streams is the total of stream requests, the first one included.
    QTest::addColumn<int>("turnStatus");
    QTest::addColumn<QByteArray>("turnBody");
    QTest::addColumn<int>("streamStatus");
    QTest::addColumn<int>("streams");
    QTest::newRow("turn read 401") << 401 << QByteArray(R"({"status":"error"})") << 0 << 1;
    // The HTTP status is 200, so only the message in the envelope says that the sign-in has ended.
    // It has to count as much as a 401.
    QTest::newRow("turn read envelope") << 200
                                        << QByteArray(R"({"status":"error","message":"登录状态已失效，请重新登录"})")
                                        << 0 << 1;
    QTest::newRow("resumed stream 401")
        << 200 << QByteArray(R"({"status":"ok","turn":{"status":"running","partial_answer":"半","last_event_seq":2}})")
        << 401 << 2;
  }
  // Signed in as a member on purpose: a guest whose credential is refused can fetch a new token,
  // whereas a member has to sign in again.
  void aRefusedCredentialEndsTheResume() {
    QFETCH(int, turnStatus);
    QFETCH(QByteArray, turnBody);
    QFETCH(int, streamStatus);
    QFETCH(int, streams);
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // The first stream stops after two events with no done, which is what sends the turn into the
    // resume.
    QList<ServerReply> replies{
        FakeReply::eventStream({ev(sse("turn_started", 1)), ev(sse("content_delta", 2, {{"text", "半"}}))})};
    if (streamStatus != 0) replies << jsonReply(streamStatus, {{"status", "error"}});
    svc().onSequence("POST", kStream, replies);
    svc().on("GET", kTurns, FakeReply::bytes(turnStatus, turnBody, "application/json; charset=utf-8"));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(pump([&] { return state().retryPending(); }));
    m_h->clock.advance(3s);
    QVERIFY(pump([&] { return !state()._hasResumableTurn(); }));
    QVERIFY(idle());
    // The text already shown is kept and the reason follows on a new line.
    QCOMPARE(answer().content, QStringLiteral("半\n登录状态已失效，请重新登录。"));
    QVERIFY(!state().retryPending());
    const int reads = count("GET", QStringLiteral("/ai/env-expert/chat/turns/"));
    QCOMPARE(reads, 1);
    // Far longer than the delays used between attempts, so a retry that was still scheduled would
    // have fired by now.
    m_h->clock.advance(120s);
    settle();
    QCOMPARE(count("GET", QStringLiteral("/ai/env-expert/chat/turns/")), reads);
    QCOMPARE(count("POST", kStream), streams);
  }

  void failingResumesBackOffAndEndWithTheScreen() {
    // The stream ends right after the turn has become known, and each read of the turn fails with
    // a 500. Unlike a refused credential this may pass, so the attempts continue at growing
    // intervals.
    svc().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1))}));
    svc().on("GET", kTurns, jsonReply(500, {{"status", "error"}}));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(pump([&] { return state().retryPending(); }));
    // 3 s, then 6, 12, 24: four reads in 45 s, not fifteen.
    for (int i = 0; i < 46 * 4; ++i) {
      m_h->clock.advance(250ms);
      QCoreApplication::processEvents();
      // Every eighth step, 2 s of fake time, the network gets real time to answer. The next delay
      // starts only when a failure has come in, so a clock running ahead would hold the attempts
      // back.
      if (i % 8 == 0) settle(5ms, 200ms);
    }
    // The fourth read may still be on its way after the loop. pump() also moves the clock, which
    // is why the next line allows for a fifth.
    QVERIFY(pump([&] { return count("GET", QStringLiteral("/ai/env-expert/chat/turns/")) >= 4; }, 3000));
    QVERIFY(count("GET", QStringLiteral("/ai/env-expert/chat/turns/")) <= 5);
    QVERIFY(state().nextRetryDelay() >= 24s);
    // Disposed but not destroyed, as when a screen has closed and its object is still alive. A
    // pending attempt has to be cancelled by dispose() itself.
    m_state->dispose();
    const int reads = count("GET", QStringLiteral("/ai/env-expert/chat/turns/"));
    m_h->clock.advance(200s);
    settle();
    QCOMPARE(count("GET", QStringLiteral("/ai/env-expert/chat/turns/")), reads);
  }

  void anInactiveWindowDetachesAndResumedContinues() {
    // Held open, so what ends the stream is the window becoming inactive and not the service.
    svc().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1)), ev(sse("content_delta", 2, {{"text", "开头"}}))}, 0ms).held());
    svc().on("GET", kTurns,
             jsonReply(200, {{"status", "ok"}, {"turn", {{"status", "completed"}, {"final_answer", "完整回答"}, {"session_id", "s9"}}}}));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(pump([&] { return answer().content == u"开头"; }));
    // The client lets go of the stream while the service may go on with the turn. The turn
    // therefore has to stay resumable and must not be closed with a text.
    state().didChangeAppLifecycleState(AiExpertLifecycle::inactive);
    QVERIFY(!state().isStreaming());
    QVERIFY(state()._hasResumableTurn());
    // idle() tests its condition before anything else, so the resume has to mark the state as busy
    // within this call; otherwise the wait would end at once.
    state().didChangeAppLifecycleState(AiExpertLifecycle::resumed);
    QVERIFY(idle());
    // The turn had been completed in the meantime. Its final answer replaces the beginning already
    // shown, and no second stream is needed.
    QCOMPARE(answer().content, QStringLiteral("完整回答"));
    QCOMPARE(state().sessionId(), std::optional<QString>(QStringLiteral("s9")));
    QVERIFY(!state()._hasResumableTurn());
  }

  void aSnapshotRestoresTheTurnAfterARestart() {
    // Held, so the turn is still open when the state is destroyed, and its snapshot has to contain
    // a running turn.
    svc().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1, {{"session_id", "s1"}}))}, 0ms).held());
    svc().on("GET", kTurns,
             jsonReply(200, {{"status", "ok"}, {"turn", {{"status", "completed"}, {"final_answer", "重启后的回答"}}}}));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("重启前的问题"));
    QVERIFY(pump([&] { return state().streamStatus() == u"running"; }));
    m_state.reset();  // the screen closes during the turn
    make(AiExpertEntrySource::officialWeb);
    state().start();
    QVERIFY(pump([&] { return state().messages().size() == 2 && answer().content == u"重启后的回答"; }));
    QCOMPARE(state().messages().at(1).content, QStringLiteral("重启前的问题"));
    // The id comes from the snapshot, and a single read is enough because the turn is complete.
    QCOMPARE(count("GET", QStringLiteral("/ai/env-expert/chat/turns/turn_srv")), 1);
    // The restored turn was resumed, so the latest session was not loaded over it.
    QCOMPARE(count("GET", kSessions + u'/'), 0);
  }

  void anOrganizationSwitchEndsTheTurn() {
    // Three contexts in all. The user starts in the first organization and changes to the second,
    // both under the same session token, so only the context can tell the two conversations apart.
    const Json personal = contextJson(QStringLiteral("personal"));
    const Json first = contextJson(QStringLiteral("org_member:12"), QStringLiteral("12"), QStringLiteral("甲公司"));
    const Json second = contextJson(QStringLiteral("org_member:13"), QStringLiteral("13"), QStringLiteral("乙公司"));
    const Json contexts = Json::array({personal, first, second});
    svc().on("POST", apiPath("login.php"),
             FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", userJson(kPhone, first, contexts)}}));
    svc().on("GET", apiPath("organization_workspace.php"),
             organizationOk(Json{{"organizations",
                                  Json::array({organizationJson(QStringLiteral("12"), QStringLiteral("org_member:12"), QStringLiteral("甲公司")),
                                               organizationJson(QStringLiteral("13"), QStringLiteral("org_member:13"), QStringLiteral("乙公司"))})}}));
    svc().on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(switchProjection(second, contexts)));
    awaitTask(m_h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
    awaitTask(m_h->auth->loadOrganizationWorkspaces(true));
    svc().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1))}, 0ms).held());
    make(AiExpertEntrySource::appHome);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(pump([&] { return state().streamStatus() == u"running"; }));
    // Kept before the switch, as the old conversation can be read afterwards only through this
    // key.
    const QString oldKey = state().activeActorKey();
    QCOMPARE(oldKey, QStringLiteral("user_13800000001_organization_org_member_12"));
    account::OrganizationWorkspace target;
    for (const account::OrganizationWorkspace &workspace : m_h->auth->organizationWorkspaces()) {
      if (workspace.contextId() == u"org_member:13") target = workspace;
    }
    // Goes through the account's own switch, so the state learns of it as it would on the real
    // screen, through the notification.
    awaitTask(m_h->auth->selectOrganizationWorkspace(target));
    QVERIFY(pump([&] { return state().activeActorKey() == u"user_13800000001_organization_org_member_13"; }));
    // The turn ended in the old organization's conversation, with the reason.
    const std::optional<Json> old = AiExpertSnapshots::read(oldKey);
    QVERIFY(old);
    // Without an active turn a later return to this organization has nothing to resume.
    QCOMPARE((*old)["active_turn_id"], "");
    // A snapshot stores the oldest message first, the reverse of messages(), so the ended answer
    // is at the back.
    QCOMPARE((*old)["messages"].back()["content"], "组织已切换，请重新发送。");
    QVERIFY(state().messages().isEmpty());
    QVERIFY(!state().isStreaming());
  }

  // ---- history ----

  void theLatestSessionLoadsAtStartAndTheSheetListIsKept() {
    // The entry 3 is not an object and is dropped, which leaves two. The first of them, s2, is the
    // latest and is the one loaded at the start.
    svc().on("GET", kSessions,
             jsonReply(200, {{"status", "ok"},
                             {"sessions", Json::array({{{"session_id", "s2"}, {"title", "最新"}}, {{"session_id", "s1"}}, 3})}}));
    // Of the four messages two remain: the system message and the assistant's blank one are left
    // out. The reply runs from old to new and is turned round for messages().
    svc().on("GET", kSessions + QStringLiteral("/s2"),
             jsonReply(200, {{"status", "ok"},
                             {"messages", Json::array({{{"role", "user"}, {"content", "旧问题"}, {"created_at", "2026-12-14T10:20:30Z"}},
                                                       {{"role", "system"}, {"content", "x"}},
                                                       {{"role", "assistant"}, {"content", "旧回答"}, {"metadata", metadata()}},
                                                       {{"role", "assistant"}, {"content", "  "}}})}}));
    make(AiExpertEntrySource::officialWeb);
    state().start();
    QVERIFY(pump([&] { return state().messages().size() == 2; }));
    QCOMPARE(state().cloudSessions().size(), 2);
    QCOMPARE(state().sessionId(), std::optional<QString>(QStringLiteral("s2")));
    QCOMPARE(svc().requests("GET", kSessions + QStringLiteral("/s2")).first().queryValue(QStringLiteral("limit")), QStringLiteral("1000"));
    QCOMPARE(answer().content, QStringLiteral("旧回答"));
    QVERIFY(answer().citationBasisExpanded);
    // The service sends UTC and the message holds local time. The expected value is converted the
    // same way, so the test does not depend on the zone of the machine.
    QCOMPARE(state().messages().at(1).timestamp, QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30), Qt::UTC).toLocalTime());

    // A new conversation keeps the list, drops the snapshot and sends without a session.
    QVERIFY(AiExpertSnapshots::read(QStringLiteral("guest_g1")));
    // The saved conversation has to go at once, or a restart would bring back the one the user has
    // just left.
    state()._startNewSession();
    QVERIFY(state().messages().isEmpty());
    QCOMPARE(state().cloudSessions().size(), 2);
    QVERIFY(!AiExpertSnapshots::read(QStringLiteral("guest_g1")));
    state()._sendMessage(QStringLiteral("新问题"));
    QVERIFY(idle());
    // The earlier session was loaded and not sent, so the first stream request belongs to the new
    // question. A session_id in it would append that question to the old session.
    QVERIFY(!requestJson(svc().requests("POST", kStream).first()).contains("session_id"));

    // Loading a session while an answer streams does nothing.
    svc().on("POST", kStream, FakeReply::eventStream({ev(sse("turn_started", 1))}, 0ms).held());
    state()._sendMessage(QStringLiteral("又一个"));
    QVERIFY(pump([&] { return state().isStreaming(); }));
    // Counts the loading of single sessions; s2 is already among them, hence the comparison with
    // this number and not with 0.
    const int loads = count("GET", kSessions + u'/');
    state().loadSession(QStringLiteral("s1"));
    settle();
    QCOMPARE(count("GET", kSessions + u'/'), loads);
  }

  void aFailedSessionLoadSaysSoAndKeepsTheConversation() {
    // The exact path of one session, so the list from init() still answers normally and only this
    // load fails.
    svc().on("GET", kSessions + QStringLiteral("/s5"), jsonReply(500, {{"status", "error"}}));
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state().loadSession(QStringLiteral("s5"));
    QVERIFY(pump([&] { return !m_snacks.isEmpty() && !state().isLoadingSession(); }));
    QCOMPARE(m_snacks.last(), QStringLiteral("加载对话失败：当前无法完成请求，请稍后重试。"));
  }

  // ---- answer actions ----

  void savingAnAnswerFilesBothCandidates() {
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    svc().on("POST", apiPath("secondary_kb_candidate_submit.php"), FakeReply::ok({{"id", 1}}));
    svc().on("POST", apiPath("ai_result_archive_candidates.php"), FakeReply::ok({{"id", 2}}));
    make(AiExpertEntrySource::officialWeb);
    // The callback below holds this and asked by reference, so one callback first declines and
    // then agrees. It must not be called after the test function has returned.
    bool confirm = false;
    int asked = 0;
    state().setConfirmSave([&](QString, QString question) -> QCoro::Task<bool> {
      ++asked;
      // QCOMPARE contains a plain return, which a coroutine does not allow. Inside a small lambda
      // called on the spot the return is legal, and a failure is still recorded.
      [&] { QCOMPARE(question, QStringLiteral("污水排放标准？")); }();
      co_return confirm;
    });
    startAndSettle();
    state()._sendMessage(QStringLiteral("污水排放标准？"));
    QVERIFY(idle());
    // A copy, since the actions work on the text as it was shown and answer() refers into a list
    // that may change.
    const QString text = answer().content;
    QList<chat::AiMessageActionSpec> specs = state().actionSpecs(answer(), text);
    QCOMPARE(specs.size(), 2);
    QVERIFY(specs.at(0).enabled && specs.at(1).enabled);

    // Cancelled: back to "保存回答", nothing sent.
    state()._handleSecondaryKbMessageAction(chat::AiSecondaryKbActionKind::saveCandidate, answer().id, text);
    QVERIFY(pump([&] { return asked == 1 && !state().isCandidateSubmitting(answer().id); }));
    QCOMPARE(svc().requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 0);

    // Read through the reference at the next question. The first round also shows that declining
    // leaves the answer open for another attempt.
    confirm = true;
    state()._handleSecondaryKbMessageAction(chat::AiSecondaryKbActionKind::saveCandidate, answer().id, text);
    QVERIFY(pump([&] { return state().isCandidateSaved(answer().id); }));
    QCOMPARE(m_snacks.last(), QStringLiteral("已保存，等待确认"));
    const Json kb = requestJson(svc().requests("POST", apiPath("secondary_kb_candidate_submit.php")).first());
    QCOMPARE(kb["evidence_json"], (Json{{"feedback", "useful"}, {"ui_action", "save_as_secondary_kb_candidate"}}));
    QCOMPARE(kb["source_ref_json"]["screen"], "ai_expert");
    QCOMPARE(kb["question"], "污水排放标准？");
    // The second candidate is sent on its own after the first has been saved, so it may arrive
    // later than the message to the user.
    QTRY_COMPARE(svc().requestCount("POST", apiPath("ai_result_archive_candidates.php")), 1);
    specs = state().actionSpecs(answer(), text);
    QCOMPARE(specs.size(), 1);  // the correction action is gone, "已保存" stays disabled
    QCOMPARE(specs.first().icon, QStringLiteral("bookmark_added"));
    QVERIFY(!specs.first().enabled);
  }

  void anExternalAuthorizationOffersOnlyCopying() {
    // A read-only authorised workspace may read answers but not submit candidates.
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("external_authorization:5"), QStringLiteral("5"),
                                                             QStringLiteral("授权单位")));
    // Makes sure of the premise: if the context were not recognised as an authorization, the empty
    // list of actions below would have some other cause.
    QVERIFY(m_h->auth->userInfo()->isExternalAuthorizationContext());
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(idle());
    QVERIFY(state().actionSpecs(answer(), answer().content).isEmpty());
    // Called directly although no action is offered. The handler has to refuse by itself, as the
    // missing button is only the visible half of the rule.
    state()._handleSecondaryKbMessageAction(chat::AiSecondaryKbActionKind::saveCandidate, answer().id, answer().content);
    // The answer itself could be saved: the restriction is said, naming what is refused.
    QTRY_COMPARE(m_snacks.last(), QStringLiteral("当前授权工作区仅可查看授权范围，不能提交 AI 经验或关键成果候选。"));
    QCOMPARE(svc().requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 0);
  }

  void aGuestIsAskedToSignInBeforeSaving() {
    make(AiExpertEntrySource::officialWeb);
    startAndSettle();
    state()._sendMessage(QStringLiteral("问题"));
    QVERIFY(idle());
    // A guest is offered both actions, unlike the authorised workspace in the test before; the
    // sign-in is asked for only when one is used.
    QCOMPARE(state().actionSpecs(answer(), answer().content).size(), 2);
    // Uses the correction, where the saving tests use saveCandidate, so the check for a sign-in
    // has to cover this kind as well.
    state()._handleSecondaryKbMessageAction(chat::AiSecondaryKbActionKind::submitCorrection, answer().id, answer().content);
    QTRY_COMPARE(m_snacks.last(), QStringLiteral("请先登录"));
    QCOMPARE(svc().requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 0);
  }
};

VELTRO_TEST_MAIN(AiExpertStateTest)
#include "ai_expert_state_test.moc"
