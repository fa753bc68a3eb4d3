// Discovery and registration of workflow cards against the fake service on a fake clock: placing
// discovered rows and jobs, the merge of local cards into a loaded session, the snapshot scope,
// the session fallback, failure counts and the resume retry, registration retries after 4, 8 and
// 16 s, shared registrations, request ids (name-based UUID vectors), restarts and the chart run at
// send time.

#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_workflow_watch.h"
#include "endpoint_test.h"
#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_session.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "outcome.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// row() and job() spell this context and session out again as literals, so a change here has to be
// made there too; otherwise their default rows fall out of scope in the tests.
const QString kContext = QStringLiteral("org_member:7");
const QString kSession = QStringLiteral("sess_srv");
// The part before "_spreadsheet_" is the id of the message that holds the card, here m1, and 501
// is the id of the file in localCard().
const QString kCardId = QStringLiteral("m1_spreadsheet_501_0");

// Builds a service row with snake_case keys. Entries of extra overwrite defaults of the same name,
// so {"chat_session_id", "other"} moves a row to another conversation while the rest stays valid.
Json row(const char *id, const char *status, Json extra = Json::object()) {
  Json r = {{"workflow_id", id}, {"type", "spreadsheet"}, {"status", status}, {"context_id", "org_member:7"},
            {"chat_session_id", "sess_srv"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// The same idea for an artifact job, whose own keys are camelCase. An override replaces a default
// only when spelled the same: "contextId" changes the context, while "source_turn_id" is simply
// added as a new key.
Json job(const QString &id, const QString &session = QStringLiteral("sess_srv"), Json extra = Json::object()) {
  Json j = {{"jobId", id.toStdString()}, {"workflowType", "document"}, {"status", "处理中"}, {"title", "报告"},
            {"contextId", "org_member:7"}, {"chatSessionId", session.toStdString()}, {"version", 1},
            {"createdAt", "2026-03-01T08:00:00Z"}, {"updatedAt", "2026-03-01T08:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

// Leaves turnId empty; a test that places something by turn sets it afterwards.
ChatMessage message(const QString &id, bool user, const QDateTime &at, const QString &text = {},
                    QList<AiChatWorkflow> cards = {}) {
  ChatMessage m;
  m.id = id;
  m.isUser = user;
  m.timestamp = at;
  m.visibleText = text;
  m.workflows = std::move(cards);
  return m;
}

// A card made at send time and not registered yet.
AiChatWorkflow localCard(const QString &id = kCardId, const QString &session = kSession) {
  AiChatWorkflow w;
  w.id = id;
  w.kind = AiChatWorkflowKind::spreadsheet;
  // The classification is sent with the registration and must survive a merge with a service row
  // that carries none, so tests compare this exact text.
  w.files = {AiChatWorkflowFile{501, QStringLiteral("数据.xlsx"), QStringLiteral("监测数据")}};
  w.contextId = kContext;
  w.chatSessionId = session;
  // taskId stays empty. That is what makes the card one to register: a chat restored with it sends
  // recognize_attachment without being asked.
  w.status = AiChatWorkflowStatus::ready;
  return w;
}

// Equals the createdAt default of job() and the created_at of the loaded session's message, so the
// offsets added to it in the tests are real distances from those times.
const QDateTime kT0 = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00Z"), Qt::ISODate);

}  // namespace

// Each test gets a new service, a new fake clock and an empty snapshot store, but no chat until it
// calls openWith(). Opening may send requests at once, for instance to register a restored card,
// so a test that cares about those replies sets its routes before opening.
class AiChatWorkflowHydrationTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  // The chat is given a reference to this clock, so the clock must outlive it. Members are
  // destroyed in reverse order, hence the clock is declared first.
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<AiChatScreenState> m_chat;
  // Discovery is a GET on this path; registering, restarting and starting are all POSTs on it,
  // told apart only by "action" in the body.
  const QString m_path = apiPath(QStringLiteral("ai_chat_workflows.php"));

  // Valid only after openWith(), which creates the object.
  AiChatScreenState &chat() { return *m_chat; }
  // The chat of a user whose snapshot holds these messages (newest first) in session kSession.
  void openWith(const QList<ChatMessage> &messages, const QString &session = kSession) {
    AiChatLocalSnapshot snapshot;
    snapshot.sessionId = session;
    snapshot.messages = messages;
    // The key is user id, "|" and context. It must agree with the account set below, u1 and
    // kContext, or the chat finds no snapshot to restore.
    QVERIFY(store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).write(QStringLiteral("u1|") + kContext, snapshot.encode()));
    m_chat = std::make_unique<AiChatScreenState>();
    // Has to come before setAccount(): that call restores the snapshot and can start a
    // registration, whose retry would then wait on a clock the test does not control.
    m_chat->workflows().setWorkflowClock(*m_clock);
    m_chat->setAccount({QStringLiteral("tok"), kContext, QStringLiteral("u1")});
  }
  // Returns a copy of the card as it is now, so call it again after each step. An unknown id gives
  // a default card, which lets waitFor() poll without a null check.
  AiChatWorkflow card(const QString &id = kCardId) {
    return chat().workflows()._findWorkflow(id).value_or(AiChatWorkflow{});
  }
  // Counts by action, since a plain count of POSTs would include restarts and starts. The
  // comparison adds 1 for a match and 0 otherwise.
  int registrations() {
    int n = 0;
    for (const ServerRequest &r : service().requests("POST", m_path)) n += requestJson(r)["action"] == "recognize_attachment";
    return n;
  }
  QList<Json> posts(const char *action) {
    QList<Json> out;
    for (const ServerRequest &r : service().requests("POST", m_path)) {
      const Json body = requestJson(r);
      if (body["action"] == action) out << body;
    }
    return out;
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // Snapshots are kept outside the chat object, so one left by an earlier test would be restored
    // under the same key.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_clock = std::make_unique<async::FakeClock>();
  }
  void cleanup() {
    // The chat goes first because it still refers to the clock and may have requests open at the
    // service.
    m_chat.reset();
    m_clock.reset();
    stopService();
  }

  // ---- the pure rules ----

  void snapshotScope_data() {
    // The first three columns describe the card, the next three what is on screen, in the argument
    // order of the function under test.
    QTest::addColumn<QString>("cardContext");
    QTest::addColumn<QString>("cardWorkspace");
    QTest::addColumn<QString>("cardSession");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("shown");
    // A session id derived from the context and a message id, for cards made while no real session
    // exists. The rule must recognise this form, as the next rows show.
    const QString only = buildAiChatWorkflowOnlySessionId(kContext, QStringLiteral("m1"));
    QTest::newRow("same context and session") << kContext << "" << "s1" << kContext << "s1" << "" << true;
    QTest::newRow("other session") << kContext << "" << "s2" << kContext << "s1" << "" << false;
    // An equal context is not enough: with no session on screen, a card of a real session stays
    // hidden, and only the workflow-only form in the next row is shown.
    QTest::newRow("blank session, normal card") << kContext << "" << "s1" << kContext << "" << "" << false;
    QTest::newRow("blank session, workflow-only card") << kContext << "" << only << kContext << "" << "" << true;
    QTest::newRow("workflow-only card in its session") << kContext << "" << only << kContext << only << "" << true;
    QTest::newRow("workflow-only card elsewhere") << kContext << "" << only << kContext << "s1" << "" << false;
    // Here the contexts differ, org_unit:7 against org_member:3. The card is shown because its
    // workspace id is the unit's full name and the workspace on screen is that unit's bare number,
    // 7.
    QTest::newRow("unit card for a member") << "org_unit:7" << "org_unit:7" << "s1" << "org_member:3" << "s1" << "7" << true;
    QTest::newRow("unit card, other workspace") << "org_unit:7" << "org_unit:7" << "s1" << "org_member:3" << "s1" << "8" << false;
    // The card's workspace id must carry the "org_unit:" prefix; the bare "7" does not count even
    // though it equals the workspace on screen.
    QTest::newRow("unit card, workspace id not the unit") << "org_unit:7" << "7" << "s1" << "org_member:3" << "s1" << "7" << false;
    // Unit and workspace agree here, but the exception is for members: a personal context does not
    // see the unit's card.
    QTest::newRow("unit card for a personal context") << "org_unit:7" << "org_unit:7" << "s1" << "personal" << "s1" << "7" << false;
    QTest::newRow("blank context") << kContext << "" << "s1" << "" << "s1" << "" << false;
  }
  void snapshotScope() {
    QFETCH(QString, cardContext);
    QFETCH(QString, cardWorkspace);
    QFETCH(QString, cardSession);
    QFETCH(QString, context);
    QFETCH(QString, session);
    QFETCH(QString, workspace);
    QFETCH(bool, shown);
    AiChatWorkflow w;
    w.contextId = cardContext;
    w.workspaceId = cardWorkspace;
    w.chatSessionId = cardSession;
    QCOMPARE(aiChatWorkflowMatchesSnapshotScope(w, context, session, workspace), shown);
  }

  void mergeOfLocalCards() {
    // A local question with a card of this session and the same text as the server's, 10 minutes
    // apart, is one message; 10 minutes and 1 second apart it stays a message of its own.
    QList<ChatMessage> cloud = {message(QStringLiteral("srv1"), true, kT0, QStringLiteral("分析附件")),
                                message(QStringLiteral("srv2"), true, kT0.addSecs(3600), QStringLiteral("再分析")),
                                message(QStringLiteral("srv3"), false, kT0.addSecs(3700), QStringLiteral("好的"))};
    // loc1 is 600 s after srv1 and its text differs only in outer spaces, so card c1 moves to
    // srv1. loc2 is at 4201 s and srv2 at 3600 s, a gap of 601 s, so loc2 is added with its card.
    const QList<ChatMessage> local = {
        message(QStringLiteral("loc2"), true, kT0.addSecs(3600 + 601), QStringLiteral("再分析"),
                {localCard(QStringLiteral("c2"))}),
        message(QStringLiteral("loc1"), true, kT0.addSecs(600), QStringLiteral(" 分析附件 "), {localCard(QStringLiteral("c1"))}),
        // Another conversation's card: left out.
        message(QStringLiteral("loc3"), true, kT0, QStringLiteral("别的"), {localCard(QStringLiteral("c3"), QStringLiteral("other"))}),
        // A card without a session survives only by id.
        message(QStringLiteral("srv3"), false, kT0, QString(), {localCard(QStringLiteral("c4"), QString())})};
    mergeLocalAiChatWorkflowsIntoCloudMessages(local, cloud, kSession);
    // Writing each message as "id:cards" lets one comparison check the order, the place of every
    // card and the absence of what was left out, such as loc3.
    QStringList shape;
    for (const ChatMessage &m : cloud) {
      QStringList ids;
      for (const AiChatWorkflow &w : m.workflows) ids << w.id;
      shape << m.id + u':' + ids.join(u',');
    }
    QCOMPARE(shape, QStringList({"srv1:c1", "srv2:", "srv3:c4", "loc2:c2"}));
  }

  void serverRowsArePlaced() {
    const QString only = buildAiChatWorkflowOnlySessionId(kContext, QStringLiteral("m9"));
    // Newest first, the order the chat keeps: a1 is 60 s later than m1.
    QList<ChatMessage> messages = {
        message(QStringLiteral("a1"), false, kT0.addSecs(60)),
        message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {localCard()})};
    // Seven rows, of which two may land with kSession on screen: wf1 and wf2. The same list is
    // used again below without a session, where wf4 is the only one to land.
    const QList<Json> rows = {
        // Its card on the source message: the same first file, a newer attempt replaces it.
        row("wf1", "running", {{"source_message_id", "m1"}, {"created_at", "2026-03-01T08:05:00Z"},
                               {"files", Json::array({{{"file_id", 501}, {"name", "数据.xlsx"}}})}}),
        // No source, no card: a user message "workflow:<task id>" at the row's time.
        row("wf2", "queued", {{"created_at", "2026-03-01T07:00:00Z"}}),
        // Another conversation, a workflow-only session while one is on screen, a malformed row.
        row("wf3", "queued", {{"chat_session_id", "other"}}),
        row("wf4", "queued", {{"chat_session_id", only.toStdString()}}),
        {{"workflow_id", "wf5"}, {"type", "unknown"}, {"context_id", "org_member:7"}, {"chat_session_id", "sess_srv"}},
        // Another context answers in this session: refused; a row without the service's id too.
        row("wf6", "queued", {{"context_id", "org_member:8"}}),
        {{"type", "spreadsheet"}, {"status", "queued"}, {"context_id", "org_member:7"}, {"chat_session_id", "sess_srv"}}};
    QVERIFY(applyAiChatServerWorkflowRows(messages, rows, kContext, kSession, kT0.addSecs(7200)));
    QStringList shape;
    for (const ChatMessage &m : messages) {
      QStringList ids;
      for (const AiChatWorkflow &w : m.workflows) ids << w.id + u'=' + w.taskId;
      shape << m.id + u':' + ids.join(u',');
    }
    // The card on m1 keeps its local id and takes over the task id wf1. For wf2 there was no card,
    // so the task id serves as card id as well. Its time, 07:00, is an hour before m1, which puts
    // its message last.
    QCOMPARE(shape, QStringList({"a1:", "m1:" + kCardId + "=wf1", "workflow:wf2:wf2=wf2"}));
    // The row's file has an id and a name but no classification, so replacing the attempt must not
    // wipe the local value.
    QCOMPARE(messages.at(1).workflows.first().files.first().classification, QStringLiteral("监测数据"));  // kept
    QCOMPARE(messages.last().timestamp, QDateTime::fromString(QStringLiteral("2026-03-01T07:00:00Z"), Qt::ISODate));
    // Without a session on screen only workflow-only rows count.
    QList<ChatMessage> none;
    // An empty session changes the choice completely: wf1 and wf2, placed above, belong to a real
    // session and are now skipped, while wf4 is accepted.
    QVERIFY(applyAiChatServerWorkflowRows(none, rows, kContext, QString(), kT0));
    QCOMPARE(none.size(), 1);
    QCOMPARE(none.first().id, QStringLiteral("workflow:wf4"));
    QCOMPARE(none.first().timestamp, kT0);  // no creation time: now
  }

  void artifactJobsArePlaced() {
    QList<ChatMessage> messages = {message(QStringLiteral("a2"), false, kT0.addSecs(60)),
                                   message(QStringLiteral("a1"), false, kT0)};
    // Only the turn id ties j1 to a1. Without it the job would have no message to match.
    messages[1].turnId = QStringLiteral("t1");
    // Three of the six jobs land. j3 names a message that is not in the list, so one is created
    // under that id; j4 fails on the session, j5 on the context, and the id of the last is blank
    // once trimmed.
    const QList<ArtifactWorkflow> jobs = {
        ArtifactWorkflow::fromJson(job(QStringLiteral("j1"), kSession, {{"source_turn_id", "t1"}})),
        ArtifactWorkflow::fromJson(job(QStringLiteral("j2"))),  // names nothing: the first message
        ArtifactWorkflow::fromJson(job(QStringLiteral("j3"), kSession, {{"source_message_id", "gone"}})),
        ArtifactWorkflow::fromJson(job(QStringLiteral("j4"), QStringLiteral("other"))),
        ArtifactWorkflow::fromJson(job(QStringLiteral("j5"), kSession, {{"contextId", "personal"}})),
        ArtifactWorkflow::fromJson(job(QStringLiteral(" "), kSession))};  // no job id: nothing to follow
    QVERIFY(applyAiChatArtifactWorkflows(messages, jobs, kContext, kSession, QStringLiteral("一号工厂")));
    QStringList shape;
    for (const ChatMessage &m : messages) {
      QStringList ids;
      for (const AiChatWorkflow &w : m.workflows) ids << w.taskId;
      shape << m.id + u':' + ids.join(u',');
    }
    QCOMPARE(shape, QStringList({"a2:j2", "a1:j1", "gone:j3"}));
    // The job itself carries no workspace name; the card takes the one passed by the caller.
    QCOMPARE(messages.first().workflows.first().workspaceName, QStringLiteral("一号工厂"));
    // Known again later: the card keeps its id and place.
    const QString id = messages.first().workflows.first().id;
    // This update names no source either, so the existing card has to be found by its job id. The
    // status text "完成" must turn into completed on that same card.
    QVERIFY(applyAiChatArtifactWorkflows(
        messages, {ArtifactWorkflow::fromJson(job(QStringLiteral("j2"), kSession, {{"status", "完成"}}))}, kContext,
        kSession, {}));
    QCOMPARE(messages.first().workflows.first().id, id);
    QCOMPARE(messages.first().workflows.first().status, AiChatWorkflowStatus::completed);
    // No messages at all: an assistant message "artifact:<job id>".
    QList<ChatMessage> empty;
    QVERIFY(applyAiChatArtifactWorkflows(empty, {ArtifactWorkflow::fromJson(job(QStringLiteral("j9")))}, kContext, kSession, {}));
    QCOMPARE(empty.first().id, QStringLiteral("artifact:j9"));
    QVERIFY(!empty.first().isUser);
  }

  void artifactPagesOf250Jobs() {
    const QString path = QStringLiteral("/ai/artifact-workflows");
    // Serves at most 100 jobs per request, starting at the offset asked for, and reports the full
    // total each time.
    service().on("GET", path, [](const ServerRequest &request) {
      const QUrlQuery query(QString::fromLatin1(request.query));
      const int offset = query.queryItemValue(QStringLiteral("offset")).toInt();
      Json jobs = Json::array();
      for (int i = offset; i < std::min(offset + 100, 250); ++i) jobs.push_back(job(QStringLiteral("j%1").arg(i)));
      return FakeReply::json(200, {{"jobs", jobs}, {"total", 250}});
    });
    // Calls the loader directly with its own API service, so no chat is opened in this test.
    auto out = run(loadAllArtifactWorkflowsForSession(
        ArtifactWorkflowApiService(api::ApiService(kTestToken, api::ApiService::_normalizeBaseUrl()), scope()), kSession,
        kContext));
    QVERIFY(out->value);
    QCOMPARE(out->value->size(), 250);
    QStringList offsets;
    for (const ServerRequest &r : service().requests("GET", path)) {
      offsets << QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(QStringLiteral("offset"));
    }
    // The pages hold 100, 100 and 50 jobs. After the third the total of 250 is reached, and no
    // request for offset 250 follows.
    QCOMPARE(offsets, QStringList({"0", "100", "200"}));
  }

  // ---- the engine ----

  void discoveryFallsBackToTheSession() {
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"))});
    // Refuses a query by context alone and answers one that names a session, so the row can only
    // arrive through the second request.
    service().on("GET", m_path, [](const ServerRequest &request) {
      if (!QString::fromLatin1(request.query).contains(u"chat_session_id")) {
        return FakeReply::json(400, {{"status", "error"}, {"message", "请选择对话"}, {"error_key", "CHAT_SESSION_ID_REQUIRED"}});
      }
      return FakeReply::ok({{"workflows", Json::array({row("wf2", "queued", {{"source_message_id", "m1"}})})}});
    });
    auto out = run(chat().workflows()._hydrateServerWorkflows(chat().identityContextGuard().currentRequest()));
    // The first check is that the task finished with a value, the second that the value is true,
    // meaning the discovery succeeded.
    QVERIFY(out->value && *out->value);
    QCOMPARE(service().requestCount("GET", m_path), 2);
    QCOMPARE(chat().messageById(QStringLiteral("m1"))->workflows.size(), 1);
    QCOMPARE(chat().workflows().workflowSubscriptionIds(), QList<QString>{QStringLiteral("wf2")});  // queued: followed
    QCOMPARE(chat().workflows().discoveryFailures(kContext), 0);
    // The key of a running discovery must be released at the end; while it is held, another
    // discovery for the same context and session returns false.
    QVERIFY(chat().workflows().hydrationKeys().isEmpty());
  }

  void failuresCountAndTheResumeRetries() {
    // Without a session on screen the fallback is not tried: the discovery fails.
    openWith({}, QString());
    service().on("GET", m_path, FakeReply::json(400, {{"status", "error"}, {"message", "对话标识不能为空"}, {"errorCode", 400}}));
    // An empty but valid list, so the artifact half of the resume succeeds and the failures
    // counted here come from the workflow path alone.
    service().on("GET", QStringLiteral("/ai/artifact-workflows"), FakeReply::json(200, {{"jobs", Json::array()}, {"total", 0}}));
    const auto discover = [&] {
      return run(chat().workflows()._hydrateServerWorkflows(chat().identityContextGuard().currentRequest()));
    };
    QVERIFY(!*discover()->value);
    QCOMPARE(service().requestCount("GET", m_path), 1);
    QCOMPARE(chat().workflows().discoveryFailures(kContext), 1);
    // The resume retries after one and two failures, not after three.
    chat().didChangeAppLifecycleState(AiChatLifecycleState::hidden);
    chat().didChangeAppLifecycleState(AiChatLifecycleState::resumed);
    QVERIFY(waitFor([&] { return chat().workflows().discoveryFailures(kContext) == 2; }));
    QVERIFY(waitFor([&] { return service().requestCount("GET", QStringLiteral("/ai/artifact-workflows")) == 1; }));
    QVERIFY(!*discover()->value);
    QCOMPARE(chat().workflows().discoveryFailures(kContext), 3);
    // Remembered instead of written as a number: what matters is that the retry below ends without
    // adding a request once three failures are counted.
    const int asked = service().requestCount("GET", m_path);
    QVERIFY(finish(start(chat().workflows()._retryServerWorkflowDiscoveryAfterResume())));
    QCOMPARE(service().requestCount("GET", m_path), asked);
    // A success clears the count.
    service().on("GET", m_path, FakeReply::ok({{"workflows", Json::array()}}));
    QVERIFY(*discover()->value);
    QCOMPARE(chat().workflows().discoveryFailures(kContext), 0);
  }

  void oneDiscoveryAtATimeAndLateResultsDropped() {
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"))});
    // The delay keeps the first request open long enough for the second call and the change of
    // conversation to happen before the answer.
    service().on("GET", m_path,
                 FakeReply::ok({{"workflows", Json::array({row("wf2", "queued", {{"source_message_id", "m1"}})})}}).withDelay(150ms));
    const AiChatIdentityContextRequest request = chat().identityContextGuard().currentRequest();
    // start() returns with the task still running, while run() below waits for its result. The
    // second call therefore meets the first one in flight.
    auto first = start(chat().workflows()._hydrateServerWorkflows(request));
    auto second = run(chat().workflows()._hydrateServerWorkflows(request));
    QVERIFY(second->value && !*second->value);  // the same key is running
    // The key joins "workflow", the context and the session, so discoveries for another session or
    // context would not block each other.
    QVERIFY(chat().workflows().hydrationKeys().contains(QStringLiteral("workflow:org_member:7:sess_srv")));
    chat()._startNewConversation();  // the session on screen changed meanwhile
    QVERIFY(finish(first));
    // The service did answer with a valid row for m1, but it belongs to the session left behind.
    // The result is false and no message is added to the new conversation.
    QVERIFY(!*first->value);
    QVERIFY(chat().messages().isEmpty());
  }

  void sessionLoadMergesAndDiscovers() {
    // The message has the text of the local loc1 and a time 30 s earlier, well within the 10
    // minutes of the merge rule, so the two become one.
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions/sess_srv"),
                 FakeReply::ok({{"session_id", "sess_srv"},
                                {"messages", Json::array({{{"id", "srv1"}, {"role", "user"}, {"content", "分析附件"},
                                                           {"created_at", "2026-03-01T08:00:00Z"}}})}}));
    service().on("GET", m_path, FakeReply::ok({{"workflows", Json::array()}}));
    service().on("GET", QStringLiteral("/ai/artifact-workflows"),
                 FakeReply::json(200, {{"jobs", Json::array({job(QStringLiteral("j1"), kSession, {{"source_message_id", "srv1"}})})},
                                       {"total", 1}}));
    // With no answer the card stays in registration through the whole session load, so a second
    // attempt would show up as a second request.
    service().on("POST", m_path, FakeReply::never());  // the card's registration waits
    service().on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", Json::array()}}));
    openWith({message(QStringLiteral("loc1"), true, kT0.addSecs(30), QStringLiteral("分析附件"), {localCard()})});
    QVERIFY(waitFor([&] { return registrations() == 1; }));  // the restored card registers
    QVERIFY(finish(start(chat().branches()._openCloudSession(kSession))));
    // Two cards are expected on srv1: the local one carried over from loc1 and the one made for
    // job j1, which names srv1 as its source.
    QVERIFY(waitFor([&] { return chat().messageById(QStringLiteral("srv1")) != nullptr &&
                                 chat().messageById(QStringLiteral("srv1"))->workflows.size() == 2; }));
    QCOMPARE(chat().messages().size(), 1);
    QCOMPARE(chat().messageById(QStringLiteral("srv1"))->workflows.first().id, kCardId);
    // Binding the session asks again, but the registration under way is not doubled.
    QTest::qWait(50);
    QCOMPARE(registrations(), 1);
    QVERIFY(chat().workflows().registeringWorkflowIds().contains(kCardId));
  }

  void restoredSnapshotKeepsOnlyItsScope() {
    AiChatWorkflow other = localCard(QStringLiteral("c_other"), QStringLiteral("other"));
    AiChatWorkflow mine = localCard(QStringLiteral("c_mine"));
    // With a task id and a final status this card needs no registration, so the test depends on
    // the scope filter alone.
    mine.taskId = QStringLiteral("wf7");
    mine.status = AiChatWorkflowStatus::completed;
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {other, mine})});
    // The filter works on cards, not messages: m1 stays and loses only the card of the other
    // session.
    QCOMPARE(chat().messageById(QStringLiteral("m1"))->workflows.size(), 1);
    QCOMPARE(chat().messageById(QStringLiteral("m1"))->workflows.first().id, QStringLiteral("c_mine"));
  }

  void registrationRetriesAfter4And8And16Seconds() {
    // Set before openWith(), because restoring the card sends the first registration at once.
    service().on("POST", m_path, FakeReply::error(500, "busy", 500));
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {localCard()})});
    // The attempt is counted when the failure is handled, so waiting for the count also ensures
    // that status, text and timer are set.
    QVERIFY(waitFor([&] { return card().registrationAttempts == 1; }));
    QCOMPARE(registrations(), 1);
    const Json first = posts("recognize_attachment").first();
    // A fixed vector for the name-based UUID: a change in how the id is derived shows up here,
    // even if all retries still agree with each other.
    QCOMPARE(first["client_request_id"], "7cdab8f0-fed2-566b-b6da-65f55010551a");
    QCOMPARE(first["file_id"], 501);
    QCOMPARE(first["source_message_id"], "m1");
    QCOMPARE(first["classification"], "监测数据");
    QCOMPARE(first["chat_session_id"], "sess_srv");
    QCOMPARE(card().status, AiChatWorkflowStatus::registrationFailed);
    QCOMPARE(card().statusText, QStringLiteral("连接中断，将自动重试"));
    QCOMPARE(chat().workflows().registrationRetryTimerIds(), QList<QString>{kCardId});
    // Each pair is the wait and the number of attempts after it. Attempt 1 was made on restore, so
    // the waits of 4, 8 and 16 s lead to attempts 2, 3 and 4.
    for (const auto &[delay, attempts] : {std::pair{4s, 2}, std::pair{8s, 3}, std::pair{16s, 4}}) {
      // The due time counts from the clock's present, not from the start of the test: the second
      // round expects 8 s, not 12.
      QCOMPARE(m_clock->nextSleeperDue(), std::optional<std::chrono::milliseconds>(delay));
      // Stops 1 ms short to show that nothing is sent early; the last millisecond then releases
      // the retry.
      m_clock->advance(delay - 1ms);
      QCOMPARE(registrations(), attempts - 1);
      m_clock->advance(1ms);
      // The init capture makes an ordinary variable of the structured binding, which a C++17
      // lambda cannot capture directly.
      QVERIFY(waitFor([&, attempts = attempts] { return card().registrationAttempts == attempts; }));
      QCOMPARE(registrations(), attempts);
    }
    // The same card always sends the same request id.
    for (const Json &body : posts("recognize_attachment")) QCOMPARE(body["client_request_id"], first["client_request_id"]);
    // After the fourth failure the text no longer promises a retry, and the due time, the timer
    // entry and the sleeper on the clock are all gone.
    QCOMPARE(card().statusText, QStringLiteral("任务尚未登记"));
    QVERIFY(!card().nextRegistrationAttemptAt);
    QVERIFY(chat().workflows().registrationRetryTimerIds().isEmpty());
    QCOMPARE(m_clock->sleeperCount(), 0);
    // A restore does not try a card after four failures.
    QVERIFY(finish(start(chat().workflows()._registerPendingAttachmentWorkflows())));
    QCOMPARE(registrations(), 4);
  }

  void concurrentRegistrationsShareOneRequest() {
    // The message has no card, so opening starts no registration and every request counted below
    // comes from the explicit calls.
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {})});
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf1", "ready")}}).withDelay(100ms));
    // Each call passes its own copy of the card, so the two can only be joined through the card
    // id. The 100 ms delay keeps the first request open when the second call arrives.
    auto a = start(chat().workflows()._ensureRemoteWorkflow(localCard(), kSession, QStringLiteral("m1")));
    auto b = start(chat().workflows()._ensureRemoteWorkflow(localCard(), kSession, QStringLiteral("m1")));
    QVERIFY(finish(a));
    QVERIFY(finish(b));
    QCOMPARE(registrations(), 1);
    QCOMPARE(a->value->taskId, QStringLiteral("wf1"));
    QCOMPARE(b->value->taskId, QStringLiteral("wf1"));
    // The service knows the task as wf1, but the card keeps its local id; only taskId is filled
    // in.
    QCOMPARE(a->value->id, kCardId);
    // Done once: a later call gets the same card without a request.
    auto c = run(chat().workflows()._ensureRemoteWorkflow(localCard(), kSession, QStringLiteral("m1")));
    // The card passed in still has no task id, so wf1 must come from what the engine kept of the
    // first registration.
    QCOMPARE(c->value->taskId, QStringLiteral("wf1"));
    QCOMPARE(registrations(), 1);
    // No valid file: refused before any request.
    AiChatWorkflow bad = localCard(QStringLiteral("m1_spreadsheet_0_1"));
    // File id 0 is not valid. The card also has an id of its own, so the result kept for the
    // earlier card cannot answer for it. The code 0 goes with an error raised without a request.
    bad.files = {AiChatWorkflowFile{0, QStringLiteral("x.xlsx"), {}}};
    EXPECT_FAILURE(run(chat().workflows()._ensureRemoteWorkflow(bad, kSession)), "ApiException",
                   "附件状态异常，请重新上传", 0);
    QCOMPARE(registrations(), 1);
  }

  void sourceMessageOfACard_data() {
    QTest::addColumn<QString>("cardId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("prefix of its id") << "msg-9_spreadsheet_501_0" << "msg-9";
    QTest::newRow("eia review") << "msg-9_eiaReview_7_1" << "msg-9";
    // With no kind marker to cut at, the whole id is returned.
    QTest::newRow("no marker") << "free_card" << "free_card";
    // Cutting here would leave an empty message id, so a marker at position 0 counts as none and
    // the full id comes back.
    QTest::newRow("marker at the start") << "_spreadsheet_5_0" << "_spreadsheet_5_0";
  }
  void sourceMessageOfACard() {
    QFETCH(QString, cardId);
    QFETCH(QString, expected);
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {localCard()})});
    AiChatWorkflow w = localCard(cardId);
    // The marker looked for depends on the card's kind, so the kind must fit the id in the row.
    if (cardId.contains(u"eiaReview")) w.kind = AiChatWorkflowKind::eiaReview;
    QCOMPARE(chat().workflows()._sourceMessageIdForWorkflow(w), expected);
    QCOMPARE(chat().workflows()._sourceMessageIdForWorkflow(localCard()), QStringLiteral("m1"));  // held by a message
  }

  void restartNeedsANewTask() {
    AiChatWorkflow failed = localCard();
    failed.taskId = QStringLiteral("wf1");
    failed.status = AiChatWorkflowStatus::failed;
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {failed})});
    // The first restart answers with the old task id, wf1, the second with a new one.
    service().onSequence("POST", m_path, {FakeReply::ok({{"workflow", row("wf1", "ready")}}),
                                          FakeReply::ok({{"workflow", row("wf2", "ready")}})});
    // The service replied with success; the 409 is raised on the client because the returned task
    // is the one that had already failed.
    EXPECT_FAILURE(run(chat().workflows()._prepareWorkflowForStart(card())), "ApiException",
                   "未能创建新的处理任务，请重试", 409);
    QCOMPARE(card().taskId, QStringLiteral("wf1"));  // as it was
    auto out = run(chat().workflows()._prepareWorkflowForStart(card()));
    QVERIFY(out->value);
    QCOMPARE(card().taskId, QStringLiteral("wf2"));
    // Two restarts were sent but the generation is 1: the refused one did not count.
    QCOMPARE(card().retryGeneration, 1);
    const QList<Json> restarts = posts("restart");
    QCOMPARE(restarts.size(), 2);
    // Another fixed vector, this time for a restart; it differs from the registration id of the
    // same card.
    QCOMPARE(restarts.at(0)["client_request_id"], "f23eb528-b3ce-58c5-84ad-9e39d5c9dfc3");
    QCOMPARE(restarts.at(0)["workflow_id"], "wf1");
    // A card that is neither failed nor cancelled starts as it is.
    QCOMPARE(run(chat().workflows()._prepareWorkflowForStart(card()))->value->taskId, QStringLiteral("wf2"));
    QCOMPARE(posts("restart").size(), 2);
  }

  void chartAskedAtSendTimeRunsAfterRegistration() {
    // A custom action with a requirement is already set on the unregistered card, so the start has
    // to follow by itself once registration gives it a task id.
    AiChatWorkflow chart = localCard();
    chart.spreadsheetAction = AiChatSpreadsheetAction::custom;
    chart.requirement = QStringLiteral("画出 COD 趋势");
    // Answers by action: the registration returns a ready task, and whatever is posted after it a
    // running one.
    service().on("POST", m_path, [](const ServerRequest &request) {
      const Json body = requestJson(request);
      if (body["action"] == "recognize_attachment") return FakeReply::ok({{"workflow", row("wf1", "ready")}});
      return FakeReply::ok({{"workflow", row("wf1", "running", {{"mode", "custom"}})}});
    });
    // Unanswered, so no discovery or status reply can change the card; the running status comes
    // from the start's own reply.
    service().on("GET", m_path, FakeReply::never());
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("画图"), {chart})});
    QVERIFY(waitFor([&] { return card().status == AiChatWorkflowStatus::running; }));
    const QList<Json> startsSent = posts("start_spreadsheet");
    QCOMPARE(startsSent.size(), 1);
    QCOMPARE(startsSent.first()["mode"], "custom");
    QCOMPARE(startsSent.first()["requirement"], "画出 COD 趋势");
    // The start must release its in-flight mark when done.
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
  }

  void identityChangeStopsRegistrationRetries() {
    service().on("POST", m_path, FakeReply::error(500, "busy", 500));
    openWith({message(QStringLiteral("m1"), true, kT0, QStringLiteral("分析"), {localCard()})});
    QVERIFY(waitFor([&] { return card().registrationAttempts == 1; }));
    // Only the context changes; user and token stay the same, so the context alone must be enough
    // to drop the timers.
    chat().setAccount({QStringLiteral("tok"), QStringLiteral("org_member:8"), QStringLiteral("u1")});
    QVERIFY(chat().workflows().registrationRetryTimerIds().isEmpty());
    // Goes past the 4 s of the pending retry and even past all three waits together, 4 + 8 + 16 =
    // 28 s, so a surviving timer would have fired.
    m_clock->advance(30s);
    QTest::qWait(50);
    QCOMPARE(registrations(), 1);
  }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a source file;
// without it the meta-object code would be missing at link time.
VELTRO_TEST_MAIN(AiChatWorkflowHydrationTest)
#include "ai_chat_workflow_hydration_test.moc"
