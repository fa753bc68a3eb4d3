// The work session screen's state against a scripted work agent on the fake service: restoring the
// session and the dialogue draft (with its migration and a damaged pending turn), sending with
// materials and inputs, the pending turn across a restart and a failed send, identity changes
// mid-send, live events and reconnection, permission and mode, questions, step forms, file saving,
// history batches, the close preparation and the forced stop around an update.

#include "await_task.h"
#include "work/controllers/work_session_screen_state.h"
#include "work_session_support.h"
#include "fake_work_agent.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/crypto/crypto.h"
#include "work/services/work_session_service.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Keeps preferences in a map. Tests lay down earlier state by writing to values directly, which
// goes round the failing list, and then read the same map to see what the state under test stored
// or removed.
class MemoryStore final : public WorkPreferenceStore {
 public:
  QHash<QString, QString> values;
  QStringList failing;  // key suffixes whose writes and removals report failure

  // A missing key and an empty text are told apart, so a test can prove that an entry was removed
  // and not just emptied.
  std::optional<QString> text(const QString &key) const override {
    if (!values.contains(key)) return std::nullopt;
    return values.value(key);
  }
  bool setText(const QString &key, const QString &value) override {
    if (fails(key)) return false;
    values.insert(key, value);
    return true;
  }
  bool remove(const QString &key) override {
    if (fails(key)) return false;
    values.remove(key);
    return true;
  }
  // Matching by suffix picks one kind of record: ":pending" hits "dialogue_draft:...:x1:pending"
  // but not the text entry "dialogue_draft:...:x1", so the text can be saved while the pending
  // turn cannot.
  bool fails(const QString &key) const {
    return std::any_of(failing.cbegin(), failing.cend(), [&](const QString &suffix) { return key.endsWith(suffix); });
  }
};

// restoresSavedSessionAndDraft looks for the number in this scope in the stored keys, so the two
// literals have to change together.
const QString kScope = QStringLiteral("enterprise-dialogue:13800000001|org_member:9");

QString digest() { return crypto::sha256Hex(kScope.toUtf8()); }
// The session part is "new" until there is a session. Side records hang on the same key with
// ":questions", ":context" or ":pending" behind it.
QString draftKey(const QString &session) { return QStringLiteral("dialogue_draft:") + digest() + u':' + session; }
// One entry per scope, holding the id of the session to open when the parameters name none.
QString savedKey() { return QStringLiteral("work_session:") + digest(); }

// By default a finished answer without error. Keys in extra replace or add to info: a "finish" of
// "tool-calls" replaces "stop", while an "error" is added and leaves finish at "stop".
Json assistant(const std::string &id, const std::string &text, Json extra = Json::object()) {
  Json info{{"id", id}, {"role", "assistant"}, {"finish", "stop"}, {"time", {{"created", 0}, {"completed", 1}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) info[it.key()] = it.value();
  return Json{{"info", info}, {"parts", Json::array({{{"type", "text"}, {"text", text}}})}};
}

}  // namespace

// Each test fills m_agent and m_store first, then calls make(), which starts the state and its
// first load, and waits with settled(). Time moves in two ways: requests and delayed replies run
// in real time, while the state's timers follow m_clock and fire when a test advances it. A
// settle() before a check that nothing happened gives a wrong request time to arrive.
class WorkSessionScreenStateTest : public QObject, public EndpointTest<WorkSessionService> {
  Q_OBJECT

  FakeWorkAgent m_agent;
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<ActivityRegistry> m_activity;
  MemoryStore m_store;
  std::shared_ptr<WorkSessionService> m_service;
  bool m_identity = true;
  // Declared after the clock, the registry and the store it refers to, so it is destroyed before
  // them.
  std::unique_ptr<WorkSessionScreenState> m_state;
  QStringList m_saved;       // "name|kind" of saved files
  QStringList m_dialogSaves;
  QStringList m_snacks;
  QStringList m_changedSessions;
  int m_historyChanged = 0;
  bool m_confirm = false;
  QList<GovernmentImportFile> m_picked;

  // The callbacks read the fixture's members when called, so setting m_identity to false in the
  // middle of a test changes the answer for a state that is already running.
  WorkSessionScreenParams params(bool dialogue = true) {
    WorkSessionScreenParams p;
    p.service = m_service;
    p.scopeKey = kScope;
    p.isCurrentIdentity = [this] { return m_identity; };
    p.dialogueMode = dialogue;
    p.onSessionChanged = [this](QString id) { m_changedSessions << id; };
    p.onHistoryChanged = [this] { ++m_historyChanged; };
    return p;
  }

  WorkSessionScreenHost host() {
    WorkSessionScreenHost h;
    h.chooseInputs = [this](bool) -> QCoro::Task<QList<GovernmentImportFile>> { co_return m_picked; };
    h.confirmFullAccess = [this]() -> QCoro::Task<bool> { co_return m_confirm; };
    h.transfersBound = [this] { return m_bound; };
    h.saveBytes = [this](QByteArray bytes, QString name, Json source) -> QCoro::Task<> {
      // Name, kind, path and contents in one string, for example
      // "报告.docx|work|outputs/报告.docx|报告内容".
      m_saved << name + u'|' + json::qstr(source.value("kind", std::string())) + u'|' +
                     json::qstr(source.value("path", std::string())) + u'|' + QString::fromUtf8(bytes);
      co_return;
    };
    h.saveDialog = [this](QByteArray bytes, QString name) -> QCoro::Task<> {
      m_dialogSaves << name + u'|' + QString::fromUtf8(bytes);
      co_return;
    };
    h.snack = [this](QString text, bool) { m_snacks << text; };
    return h;
  }
  bool m_bound = true;

  WorkSessionScreenState &make(WorkSessionScreenParams p) {
    // The new state is built before the assignment destroys the one before it. A test that wants a
    // second state therefore resets m_state first, or two would live for a moment on one store,
    // clock and registry. The returned reference ends with m_state.
    m_state = std::make_unique<WorkSessionScreenState>(std::move(p), host(), *m_activity, *m_clock, m_store);
    m_state->start();
    return *m_state;
  }
  // The first load and its refresh ended.
  bool settled() {
    // True for the moment: a timer, an event or a send may start the next refresh right after.
    return waitFor([&] { return !m_state->loading() && !m_state->refreshing(); });
  }
  int count(const QByteArray &method, const QString &path) { return service().requestCount(method, workPath(path)); }
  Json lastBody(const QByteArray &method, const QString &path) {
    const auto requests = service().requests(method, workPath(path));
    return requests.isEmpty() ? Json() : Json::parse(requests.last().body.toStdString(), nullptr, false);
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_agent = FakeWorkAgent{};
    m_agent.install(service());
    m_clock = std::make_unique<async::FakeClock>();
    m_activity = std::make_unique<ActivityRegistry>(*m_clock);
    m_store.values.clear();
    m_store.failing.clear();
    m_service = std::make_shared<WorkSessionService>(kWorkSessionContext, kTestToken);
    m_identity = true;
    m_bound = true;
    m_saved.clear();
    m_dialogSaves.clear();
    m_snacks.clear();
    m_changedSessions.clear();
    m_historyChanged = 0;
    m_confirm = false;
    m_picked.clear();
  }
  void cleanup() {
    // The state goes first, while the service it calls and the server behind it still stand.
    m_state.reset();
    m_service.reset();
    stopService();
  }

  // ---- Restore, drafts and their keys.

  void restoresSavedSessionAndDraft() {
    m_agent.addSession(QStringLiteral("s1"));
    // The parameters name no session here; this entry alone leads the state to s1.
    m_store.values.insert(savedKey(), QStringLiteral("s1"));
    m_store.values.insert(draftKey(QStringLiteral("s1")), QStringLiteral("继续写"));
    m_store.values.insert(draftKey(QStringLiteral("s1")) + QStringLiteral(":questions"),
                          QStringLiteral(R"({"q1":{"texts":["a"]}})"));
    auto &state = make(params());
    QVERIFY(settled());
    QCOMPARE(state.sessionId(), std::optional<QString>(QStringLiteral("s1")));
    QCOMPARE(state.composer().input(), QStringLiteral("继续写"));
    QVERIFY(state.composer().draftRestored());
    QCOMPARE(state.composer().questionDrafts().keys(), QStringList{QStringLiteral("q1")});
    QVERIFY(state.sessionLoaded());
    // Every preference key holds the scope's digest, never the phone number of the scope.
    for (const QString &key : m_store.values.keys()) QVERIFY2(!key.contains(u"13800000001"), qPrintable(key));
  }

  void migratesNewDraftToTheSavedSession() {
    m_agent.addSession(QStringLiteral("s2"));
    m_store.values.insert(savedKey(), QStringLiteral("s2"));
    // Text typed before there was a session lies under "new". When the screen opens on s2, the
    // text and its context have to move there.
    m_store.values.insert(draftKey(QStringLiteral("new")), QStringLiteral("草稿"));
    m_store.values.insert(draftKey(QStringLiteral("new")) + QStringLiteral(":context"), QStringLiteral("上下文"));
    auto p = params();
    p.sessionId = QStringLiteral("s2");
    auto &state = make(p);
    QVERIFY(settled());
    QCOMPARE(state.composer().input(), QStringLiteral("草稿"));
    QCOMPARE(m_store.text(draftKey(QStringLiteral("s2"))), std::optional<QString>(QStringLiteral("草稿")));
    QCOMPARE(m_store.text(draftKey(QStringLiteral("s2")) + QStringLiteral(":context")),
             std::optional<QString>(QStringLiteral("上下文")));
    QVERIFY(!m_store.text(draftKey(QStringLiteral("new"))));
    QVERIFY(!m_store.text(draftKey(QStringLiteral("new")) + QStringLiteral(":context")));
  }

  void damagedPendingTurnIsDiscarded() {
    m_agent.addSession(QStringLiteral("s3"));
    m_store.values.insert(savedKey(), QStringLiteral("s3"));
    m_store.values.insert(draftKey(QStringLiteral("s3")), QStringLiteral("保留的草稿"));
    // Valid JSON, but without the messageId that a usable record has, as in
    // pendingTurnAcrossARestartClearsWhenItArrived.
    m_store.values.insert(draftKey(QStringLiteral("s3")) + QStringLiteral(":pending"), QStringLiteral(R"({"text":"x"})"));
    auto &state = make(params());
    QVERIFY(settled());
    // The session opens again, the draft stays, the broken record is gone and said so.
    QVERIFY(state.composer().draftRestored());
    QVERIFY(state.sessionLoaded());
    QCOMPARE(state.composer().input(), QStringLiteral("保留的草稿"));
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("未发送的消息记录已损坏，已丢弃，请核对后重新发送")));
    QVERIFY(!state.composer().pendingMessageId());
    QVERIFY(!m_store.text(draftKey(QStringLiteral("s3")) + QStringLiteral(":pending")));
  }

  void workModeKeepsNoDraftAndEmptyTextIsRemoved() {
    auto &work = make(params(false));
    QVERIFY(settled());
    // Work mode does not write the text to the store, but unsaved text is still announced through
    // busyReasons().
    work.composer().setInput(QStringLiteral("工作模式文字"));
    QVERIFY(!m_store.text(draftKey(QStringLiteral("new"))));
    QCOMPARE(work.busyReasons(), QStringList{QStringLiteral("work.draft")});
    m_state.reset();
    auto &dialogue = make(params());
    QVERIFY(settled());
    dialogue.composer().setInput(QStringLiteral("对话"));
    QCOMPARE(m_store.text(draftKey(QStringLiteral("new"))), std::optional<QString>(QStringLiteral("对话")));
    dialogue.composer().setInput(QString());
    QVERIFY(!m_store.values.contains(draftKey(QStringLiteral("new"))));
  }

  // ---- Sending.

  void sendsWithMaterialsAndInputsInDialogueMode() {
    auto p = params();
    p.context = QStringLiteral("业务上下文");
    // 0 is dropped and the second 5 is a repeat: {5, 0, 5, 7} becomes {5, 7}, in the order given.
    p.fileIds = {5, 0, 5, 7};
    auto &state = make(p);
    QVERIFY(settled());
    QCOMPARE(state.materials().pendingFileIds(), (QList<qint64>{5, 7}));
    GovernmentImportFile file;
    file.name = QStringLiteral("a.docx");
    file.relativePath = QStringLiteral("a.docx");
    file.bytes = "docx";
    file.size = 4;
    // The same file twice in one pick. The pick gets the folder 资料1, and the second copy an added
    // 来源2 below it, so two inputs with equal relative paths keep different names.
    m_picked = {file, file};
    awaitTask(state.materials()._pickDialogueFiles(false));
    QCOMPARE(state.materials().dialogueInputs().size(), 2);
    QCOMPARE(state.materials().dialogueInputs()[0].name, QStringLiteral("资料1/a.docx"));
    QCOMPARE(state.materials().dialogueInputs()[1].name, QStringLiteral("资料1/来源2/a.docx"));
    state.composer().setInput(QStringLiteral("编制报告\n第二行"));
    awaitTask(state.composer()._send());
    QTRY_COMPARE(count("POST", QStringLiteral("/session/ses_new1/prompt_async")), 1);
    const Json create = lastBody("POST", QStringLiteral("/session"));
    // The title is the first line of the input, without 第二行.
    QCOMPARE(create["title"], Json("编制报告"));
    QCOMPARE(create["permissionMode"], Json("full"));
    QCOMPARE(create["fileIds"], Json::array({5, 7}));
    QVERIFY(!create.contains("workspaceId"));
    // The input path holds the new session's id, so the session has to exist before the two files
    // go up; the file ids 5 and 7 travelled in the creation body instead.
    QCOMPARE(count("POST", QStringLiteral("/session/ses_new1/input")), 2);
    const Json prompt = lastBody("POST", QStringLiteral("/session/ses_new1/prompt_async"));
    QVERIFY(QString::fromStdString(prompt["messageID"].get<std::string>()).startsWith(u"msg_"));
    // "msg_" and 32 further characters: 4 + 32 = 36.
    QCOMPARE(prompt["messageID"].get<std::string>().size(), size_t(36));
    QCOMPARE(prompt["parts"].size(), size_t(2));
    QCOMPARE(prompt["parts"][1]["synthetic"], Json(true));
    QCOMPARE(m_changedSessions, QStringList{QStringLiteral("ses_new1")});
    QTRY_VERIFY(state.composer().input().isEmpty());
    QVERIFY(!state.composer().dialogueContext());
    QVERIFY(state.materials().dialogueInputs().isEmpty());
    QCOMPARE(m_store.text(savedKey()), std::optional<QString>(QStringLiteral("ses_new1")));
    QVERIFY(!m_store.text(draftKey(QStringLiteral("ses_new1")) + QStringLiteral(":pending")));
    QVERIFY(m_historyChanged >= 2);
    // The next turn carries no context any more.
    QVERIFY(settled());
    // The fake's default status says "ask", although this session was created with "full". The
    // entry makes the refresh report the mode of the creation before the second turn.
    m_agent.status[QStringLiteral("ses_new1")] = Json{{"type", "idle"}, {"permissionMode", "full"}};
    awaitTask(state._refresh());
    state.composer().setInput(QStringLiteral("再来"));
    awaitTask(state.composer()._send());
    QTRY_COMPARE(count("POST", QStringLiteral("/session/ses_new1/prompt_async")), 2);
    QCOMPARE(lastBody("POST", QStringLiteral("/session/ses_new1/prompt_async"))["parts"].size(), size_t(1));
  }

  // A picked file over 64 MiB comes back unread: it is a row of its own with the reason, never
  // uploaded, and the turn waits until it is removed. The other limits still refuse the whole pick.
  void anOversizedPickIsARowOfItsOwn() {
    auto &state = make(params());
    QVERIFY(settled());
    // Over 96 MiB in all refuses the whole pick, with nothing queued.
    GovernmentImportFile half;
    half.name = half.relativePath = QStringLiteral("b.bin");
    // 60 MiB is under the limit for one file, but two make 120 MiB, over the 96 MiB for all, so it
    // is the total that refuses.
    half.size = 60LL * 1024 * 1024;
    half.bytes = QByteArray(half.size, 'b');
    m_picked = {half, half};
    awaitTask(state.materials()._pickDialogueFiles(false));
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("最多200份资料、合计96MiB，单份64MiB；请减少本次选择。")));
    QVERIFY(state.materials().dialogueInputs().isEmpty());

    GovernmentImportFile small;
    small.name = small.relativePath = QStringLiteral("a.txt");
    small.bytes = "text";
    small.size = 4;
    GovernmentImportFile huge;
    huge.name = huge.relativePath = QStringLiteral("scan.tif");
    // 4 GiB is 2 to the power 32, past a 32-bit int, hence the LL. bytes stays empty, and the
    // refusal below stands in its place.
    huge.size = 4LL * 1024 * 1024 * 1024;
    huge.refusal = QStringLiteral("单份资料不能超过64MiB。");
    m_picked = {small, huge};
    awaitTask(state.materials()._pickDialogueFiles(false));
    QVERIFY(!state.errorText());
    QCOMPARE(state.materials().dialogueInputs().size(), 2);
    const DialogueInput refused = state.materials().dialogueInputs()[1];
    QVERIFY(refused.refused);
    QCOMPARE(refused.statusText(), QStringLiteral("单份资料不能超过64MiB。"));
    QVERIFY(!refused.canRetry() && refused.canRemove());
    state.composer().setInput(QStringLiteral("看看资料"));
    awaitTask(state.composer()._send());
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("请先移除不能上传的资料，再发送。")));
    // The check comes before the session is made: a turn with a refused row leaves no empty
    // session behind.
    QCOMPARE(count("POST", QStringLiteral("/session")), 0);
    state.materials().removeDialogueInput(refused.key);
    awaitTask(state.composer()._send());
    QTRY_COMPARE(count("POST", QStringLiteral("/session/ses_new1/prompt_async")), 1);
    QCOMPARE(count("POST", QStringLiteral("/session/ses_new1/input")), 1);
  }

  void failedSendKeepsTurnAndRetriesWithTheSameId() {
    m_agent.addSession(QStringLiteral("s4"));
    m_store.values.insert(savedKey(), QStringLiteral("s4"));
    // The first prompt gets 503 and later ones 204. Scripted replies skip the fake's own handling,
    // so the message does not show up in the session's list and the turn stays unconfirmed through
    // the refreshes.
    m_agent.override(QStringLiteral("POST /session/s4/prompt_async"),
                     {ServerReply::json(503, "{}"), ServerReply::empty(204)});
    auto &state = make(params());
    QVERIFY(settled());
    state.composer().setInput(QStringLiteral("同一句"));
    awaitTask(state.composer()._send());
    QVERIFY(settled());
    // A 503 to a send is a refusal of that turn, not a lost connection; compare
    // transientFailureRetriesWhileVisibleAndAccessLossStops, where a failed status read does start
    // the reconnection.
    QVERIFY(!state.connection().connectionNotice());
    QCOMPARE(state.composer().input(), QStringLiteral("同一句"));
    QVERIFY(state.composer().pendingMessageId());
    const QString first = *state.composer().pendingMessageId();
    QCOMPARE(m_store.text(draftKey(QStringLiteral("s4")) + QStringLiteral(":pending")).has_value(), true);
    // A refusal shows the service's words in dialogue mode.
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("工作服务暂不可用或会话不存在，请刷新核对实际状态。")));
    awaitTask(state._refresh());
    awaitTask(state.composer()._send());
    QTRY_COMPARE(count("POST", QStringLiteral("/session/s4/prompt_async")), 2);
    // A retry of an unchanged text reuses the stored id, so both attempts name the same message. A
    // new id would make a repeated turn look like a second one.
    QCOMPARE(QString::fromStdString(lastBody("POST", QStringLiteral("/session/s4/prompt_async"))["messageID"].get<std::string>()),
             first);
  }

  void anUnsavedPendingTurnStopsTheSend() {
    m_agent.addSession(QStringLiteral("x1"));
    m_store.values.insert(savedKey(), QStringLiteral("x1"));
    auto &state = make(params());
    QVERIFY(settled());
    m_store.failing << QStringLiteral(":pending");
    state.composer().setInput(QStringLiteral("先保存标识"));
    awaitTask(state.composer()._send());
    QVERIFY(settled());
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("对话草稿或发送标识未保存，请重试后再发送。")));
    // The id has to be on record before the prompt leaves; otherwise a restart in between could
    // not tell whether the turn had arrived.
    QCOMPARE(count("POST", QStringLiteral("/session/x1/prompt_async")), 0);
    QCOMPARE(state.composer().input(), QStringLiteral("先保存标识"));
    // Typing writes the text alone again; the failed entry is tried again on the next write.
    m_store.failing.clear();
    awaitTask(state._refresh());
    awaitTask(state.composer()._send());
    QTRY_COMPARE(count("POST", QStringLiteral("/session/x1/prompt_async")), 1);
  }

  // The reverse of a failed send: the record from before the restart names msg_abc, and the
  // session's messages hold that id. The turn has arrived, so the restored text and the record are
  // both dropped, and the user is not led to send it twice.
  void pendingTurnAcrossARestartClearsWhenItArrived() {
    m_agent.addSession(QStringLiteral("s5"));
    m_store.values.insert(savedKey(), QStringLiteral("s5"));
    m_store.values.insert(draftKey(QStringLiteral("s5")), QStringLiteral("已发出"));
    m_store.values.insert(draftKey(QStringLiteral("s5")) + QStringLiteral(":pending"),
                          QStringLiteral(R"({"messageId":"msg_abc","text":"已发出"})"));
    m_agent.messages[QStringLiteral("s5")] =
        Json::array({{{"info", {{"id", "msg_abc"}, {"role", "user"}}}, {"parts", Json::array()}}});
    auto &state = make(params());
    QVERIFY(settled());
    QVERIFY(!state.composer().pendingMessageId());
    QVERIFY(state.composer().input().isEmpty());
    QVERIFY(!m_store.text(draftKey(QStringLiteral("s5")) + QStringLiteral(":pending")));
  }

  void identityChangeDuringCreationDropsTheTurn() {
    // The 300 ms hold the creation open long enough to change the identity while the reply is on
    // its way.
    m_agent.override(QStringLiteral("POST /session"),
                     {ServerReply::json(200, R"({"id":"late","metadata":{}})").withDelay(300ms)});
    auto &state = make(params());
    QVERIFY(settled());
    state.composer().setInput(QStringLiteral("切换前"));
    auto task = startTask(state.composer()._send());
    // The identity may change only after the request reached the service. Before that, the send
    // could stop without ever making the call and the test would miss its case.
    QTRY_COMPARE(count("POST", QStringLiteral("/session")), 1);
    m_identity = false;
    QTRY_VERIFY(task->done);
    settle();
    // The service did answer with a session, but its id must not reach the state, a prompt or the
    // session callback once the identity has changed.
    QVERIFY(!state.sessionId());
    QCOMPARE(count("POST", QStringLiteral("/session/late/prompt_async")), 0);
    QVERIFY(m_changedSessions.isEmpty());
  }

  // ---- Events and reconnection.

  void eventBurstRefreshesOnceAndStatusRules() {
    m_agent.addSession(QStringLiteral("s6"));
    m_store.values.insert(savedKey(), QStringLiteral("s6"));
    // The service says "busy", but the queue entry turns this into "queued" with position 3.
    m_agent.status[QStringLiteral("s6")] = Json{{"type", "busy"}, {"queue", {{"state", "queued"}, {"position", 3}}}};
    QList<QByteArray> events;
    // A status event has the session id directly under properties; a message event has it one
    // level deeper, in info. The state must read both to tell its own session from "other".
    events << QByteArray(R"(data: {"type":"session.status","properties":{"sessionID":"s6","status":{"type":"busy"}}})"
                         "\n\n");
    for (int i = 0; i < 9; ++i) {
      events << QByteArray(R"(data: {"type":"message.updated","properties":{"info":{"sessionID":"s6"}}})" "\n\n");
    }
    events << QByteArray(R"(data: {"type":"session.status","properties":{"sessionID":"other","status":{"type":"idle"}}})"
                         "\n\n");
    m_agent.eventFragments = events;
    auto &state = make(params());
    QVERIFY(settled());
    QCOMPARE(state.status(), QStringLiteral("queued"));
    QCOMPARE(state.runStatusText(), QStringLiteral("排队 · 3"));
    QTRY_VERIFY(state.connection().eventRefreshPending());
    QTRY_COMPARE(service().requestCount("GET", workPath(QStringLiteral("/session/s6/event"))), 1);
    settle();
    // "busy" does not replace "queued"; the other session's event is ignored.
    QCOMPARE(state.status(), QStringLiteral("queued"));
    // The events for s6 wait behind one timer. 250 ms on the fake clock release it, which must
    // give one read of the messages; the settle() after it leaves room for a second, wrong one.
    const int before = count("GET", QStringLiteral("/session/s6/message"));
    m_clock->advance(250ms);
    QTRY_COMPARE(count("GET", QStringLiteral("/session/s6/message")), before + 1);
    settle();
    QCOMPARE(count("GET", QStringLiteral("/session/s6/message")), before + 1);
  }

  void lastMessageDecidesTheIdleStatus_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("notice");
    // The service's status is the fake's default "idle" in all three rows, so the last message
    // alone makes the difference. The two rows with an error keep finish "stop", which shows that
    // the error outranks it.
    QTest::newRow("aborted") << QByteArray(R"({"error":{"name":"MessageAbortedError"}})") << "cancelled"
                             << "本次工作已停止，已保留实际执行记录。";
    QTest::newRow("failed") << QByteArray(R"({"error":{"name":"ProviderError"}})") << "failed"
                            << "本次工作未完成，已保留实际执行记录。";
    QTest::newRow("tool calls") << QByteArray(R"({"finish":"tool-calls"})") << "incomplete"
                                << "本轮尚无最终答复，已保留执行记录。";
  }
  void lastMessageDecidesTheIdleStatus() {
    QFETCH(QByteArray, info);
    QFETCH(QString, status);
    QFETCH(QString, notice);
    m_agent.addSession(QStringLiteral("s7"));
    m_store.values.insert(savedKey(), QStringLiteral("s7"));
    m_agent.messages[QStringLiteral("s7")] = Json::array({assistant("a1", "部分", Json::parse(info.toStdString()))});
    auto &state = make(params());
    QVERIFY(settled());
    QCOMPARE(state.status(), status);
    QCOMPARE(state._notice(), std::optional<QString>(notice));
    QVERIFY(state.composer()._canContinue());
    awaitTask(state.composer()._continueWork());
    QTRY_COMPARE(count("POST", QStringLiteral("/session/s7/prompt_async")), 1);
    QCOMPARE(lastBody("POST", QStringLiteral("/session/s7/prompt_async"))["parts"][0]["text"],
             Json("请从已保存的进度继续完成任务。"));
  }

  void transientFailureRetriesWhileVisibleAndAccessLossStops() {
    m_agent.addSession(QStringLiteral("s8"));
    m_store.values.insert(savedKey(), QStringLiteral("s8"));
    // The first load takes the first 503, the retry after five seconds the second, and the one
    // after that the idle answer, which then repeats.
    m_agent.override(QStringLiteral("GET /session/s8/status"),
                     {ServerReply::json(503, "{}"), ServerReply::json(503, "{}"), ServerReply::json(200, R"({"type":"idle"})")});
    auto &state = make(params());
    QVERIFY(settled());
    QCOMPARE(state.connection().connectionNotice(),
             std::optional<QString>(QStringLiteral("连接暂时中断，正在自动重连…")));
    QVERIFY(state.connection().reconnecting());
    QVERIFY(state.connection().reconnectTimerRunning());
    // Hidden: no retries; shown again: they resume.
    state.setInterfaceActive(false);
    QVERIFY(!state.connection().reconnectTimerRunning());
    state.setInterfaceActive(true);
    QVERIFY(state.connection().reconnectTimerRunning());
    m_clock->advance(5s);
    // The second failure has to be taken in before the clock moves again, hence the wait for
    // request 2 and for the refresh to end.
    QTRY_COMPARE(count("GET", QStringLiteral("/session/s8/status")), 2);
    QVERIFY(settled());
    m_clock->advance(5s);
    QTRY_VERIFY(!state.connection().reconnecting());
    QVERIFY(!state.connection().connectionNotice());
    QVERIFY(state.sessionLoaded());

    // A 401 empties the session and stops the stream; the work timer then leaves it alone.
    m_agent.messages[QStringLiteral("s8")] = Json::array({assistant("a1", "旧")});
    m_agent.override(QStringLiteral("GET /session/s8/status"), {ServerReply::json(401, "{}")});
    awaitTask(state._refreshSafely());
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。")));
    QVERIFY(state.sessionUnavailable());
    QVERIFY(state.messages().isEmpty());
    QVERIFY(!state.connection().hasEventSubscription());
    QVERIFY(!state.connection().reconnectTimerRunning());
    const int statuses = count("GET", QStringLiteral("/session/s8/status"));
    // Ten seconds cover two of the five-second retry steps used above; neither may send a request.
    m_clock->advance(10s);
    settle();
    QCOMPARE(count("GET", QStringLiteral("/session/s8/status")), statuses);
  }

  void droppedStreamWhileRunningShowsNoticeAndReconnects() {
    m_agent.addSession(QStringLiteral("s9"));
    m_store.values.insert(savedKey(), QStringLiteral("s9"));
    m_agent.status[QStringLiteral("s9")] = Json{{"type", "busy"}};
    // The first stream ends without data after 300 ms, which leaves the load time to finish; the
    // second stays open, so the state does not drop out again after reconnecting.
    m_agent.override(QStringLiteral("GET /session/s9/event"),
                     {ServerReply::eventStream({}).withDelay(300ms), ServerReply::eventStream({}).held()});
    auto &state = make(params());
    QVERIFY(settled());
    // A stream that ends while the session runs counts as a lost connection, although the status
    // read itself succeeded.
    QTRY_VERIFY(state.connection().eventsNeedReconnect());
    QCOMPARE(state.connection().connectionNotice(),
             std::optional<QString>(QStringLiteral("连接暂时中断，正在自动重连…")));
    QVERIFY(state.connection().reconnectTimerRunning());
    m_clock->advance(5s);
    QTRY_VERIFY(!state.connection().eventsNeedReconnect());
    QTRY_COMPARE(count("GET", QStringLiteral("/session/s9/event")), 2);
  }

  // ---- Permission, mode, questions, forms.

  void permissionReplyAndModeChangeWithRisk() {
    m_agent.addSession(QStringLiteral("p1"));
    m_store.values.insert(savedKey(), QStringLiteral("p1"));
    m_agent.permissions[QStringLiteral("p1")] = Json::array({{{"id", "perm1"}, {"permission", "bash"}, {"patterns", {"ls"}}}});
    auto &state = make(params(false));
    QVERIFY(settled());
    QVERIFY(!state.approvals().permissionModeSelectorEnabled());
    QCOMPARE(state.approvals().permissionModeTooltip(),
             QStringLiteral("每次批准：请先完成或停止当前请求；不会自动批准待办"));
    awaitTask(state.approvals()._replyPermission(QStringLiteral("perm1"), QStringLiteral("once")));
    QCOMPARE(lastBody("POST", QStringLiteral("/session/p1/permission/perm1/reply")), Json({{"reply", "once"}}));
    // The fake answers the reply with 204 and leaves its own list alone, so the test takes the
    // request away and refreshes to unlock the selector.
    m_agent.permissions[QStringLiteral("p1")] = Json::array();
    awaitTask(state._refresh());
    QVERIFY(state.approvals().permissionModeSelectorEnabled());
    m_confirm = false;
    awaitTask(state.approvals()._changePermissionMode(QStringLiteral("full")));
    QCOMPARE(count("POST", QStringLiteral("/session/p1/permission-mode")), 0);
    QCOMPARE(state.approvals().permissionMode(), QStringLiteral("ask"));
    m_confirm = true;
    // The fake's permission-mode answer does not change its status either. Without this entry a
    // later status read would give "ask" back and undo the change.
    m_agent.status[QStringLiteral("p1")] = Json{{"type", "idle"}, {"permissionMode", "full"}};
    awaitTask(state.approvals()._changePermissionMode(QStringLiteral("full")));
    QCOMPARE(lastBody("POST", QStringLiteral("/session/p1/permission-mode")), Json({{"mode", "full"}, {"acknowledgeRisk", true}}));
    QCOMPARE(state.approvals().permissionMode(), QStringLiteral("full"));
  }

  void workModeRecordsTheChosenModeBeforeASession() {
    auto &state = make(params(false));
    QVERIFY(settled());
    // There is no session to post to yet, so the choice is kept and sent in the body that creates
    // one.
    awaitTask(state.approvals()._changePermissionMode(QStringLiteral("ask")));
    QVERIFY(state.approvals().permissionModeChosen());
    state.composer().setInput(QStringLiteral("巡检"));
    awaitTask(state.composer()._send());
    QTRY_COMPARE(count("POST", QStringLiteral("/session")), 1);
    QCOMPARE(lastBody("POST", QStringLiteral("/session"))["permissionMode"], Json("ask"));
  }

  void questionReplyAndRefusal() {
    m_agent.addSession(QStringLiteral("q1"));
    m_store.values.insert(savedKey(), QStringLiteral("q1"));
    const Json groups = Json::array({{{"id", "g1"}, {"questions", {{{"question", "哪个?"}, {"options", Json::array()}}}}},
                                     {{"id", "g2"}, {"questions", {{{"question", "何时?"}, {"options", Json::array()}}}}}});
    m_agent.status[QStringLiteral("q1")] = Json{{"type", "waiting_input"}, {"questions", groups}};
    auto &state = make(params());
    QVERIFY(settled());
    QCOMPARE(state.approvals().questions().size(), 2);
    QVERIFY(state.approvals()._answeringQuestion());
    state.composer().setQuestionDraft(QStringLiteral("g1"), Json{{"texts", {"东区"}}});
    QVERIFY(m_store.text(draftKey(QStringLiteral("q1")) + QStringLiteral(":questions")));
    // The 200 ms keep the refresh after the rejection waiting, so the test can see that g2 leaves
    // the list before the service's new state is known.
    m_agent.override(QStringLiteral("GET /session/q1/status"),
                     {ServerReply::json(200, R"({"type":"busy"})").withDelay(200ms)});
    auto reject = startTask(state.approvals().rejectDialogueQuestion(QStringLiteral("g2")));
    // Gone before the refresh answers.
    QTRY_COMPARE(state.approvals().questions().size(), 1);
    QVERIFY(!reject->done);
    QTRY_VERIFY(reject->done);
    // The single scripted "busy" would repeat for good and hide the status set next.
    m_agent.overrides.clear();
    m_agent.status[QStringLiteral("q1")] = Json{{"type", "waiting_input"}, {"questions", Json::array({groups[0]})}};
    awaitTask(state._refresh());
    awaitTask(state.approvals()._replyDialogueQuestion(QStringLiteral("g1"), {QStringList{QStringLiteral("东区")}}));
    // One list of answers per question in the group: g1 has one question, so there is one inner
    // list, holding 东区.
    QCOMPARE(lastBody("POST", QStringLiteral("/session/q1/question/g1/reply")), Json({{"answers", {{"东区"}}}}));
    // The answered group's draft goes with it, or a later restore would bring back text for a
    // question that is closed.
    QVERIFY(!state.composer().questionDrafts().contains(QStringLiteral("g1")));
  }

  void formSaveConflictsKeepValues_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("409") << 409 << "表单已在其他设备修改或任务正在运行，请刷新后核对。";
    QTest::newRow("422") << 422 << "请核对已配置的字段、必填项及数值。";
  }
  void formSaveConflictsKeepValues() {
    QFETCH(int, status);
    QFETCH(QString, message);
    // The skill needs a title and one step: the title goes into the name of the session, and the
    // step's id is what _saveForm is given.
    m_agent.skills = Json::array({{{"name", "inspect"}, {"title", "巡检"},
                                   {"workflow", {{"steps", {{{"id", "form1"}, {"component", "project_form"}}}}}}}});
    auto &state = make(params(false));
    QVERIFY(settled());
    state.workflow().chooseSkill(QStringLiteral("inspect"));
    QCOMPARE(state.workflow().workflowSteps().size(), 1);
    // Saving before there is a session creates one first. Its title joins the skill's title and
    // the trimmed name, while the values themselves keep their spaces, as the check after the
    // failure shows.
    awaitTask(state.workflow()._saveForm(QStringLiteral("form1"), Json{{"name", "  东区污水站 "}}));
    QCOMPARE(lastBody("POST", QStringLiteral("/session"))["title"], Json("巡检 · 东区污水站"));
    // The fake answers the revision sent plus one: 0 + 1 = 1.
    QCOMPARE(state.workflow().formRevision(), 1);
    m_agent.override(QStringLiteral("POST /session/ses_new1/form"), {ServerReply::json(status, "{}")});
    bool failed = false;
    try {
      // The failure goes two ways: as an exception to the caller and as the screen's error text.
      // The refused value 西区 must not replace the saved ones, and the revision stays at 1, so a
      // next save still starts from the saved state.
      awaitTask(state.workflow()._saveForm(QStringLiteral("form1"), Json{{"name", "西区"}}));
    } catch (const WorkRequestException &failure) {
      failed = true;
      QCOMPARE(failure.message(), message);
    }
    QVERIFY(failed);
    QCOMPARE(state.errorText(), std::optional<QString>(message));
    QCOMPARE(state.workflow().formValues(), Json({{"name", "  东区污水站 "}}));
    QCOMPARE(state.workflow().formRevision(), 1);
    QVERIFY(!state.loading());
  }

  // ---- Outputs.

  void savesFilesBoundAndUnbound() {
    m_agent.addSession(QStringLiteral("f1"));
    m_store.values.insert(savedKey(), QStringLiteral("f1"));
    // The first entry's size and digest are made from these bytes, so replacing the contents later
    // breaks the match.
    const QByteArray bytes = "报告内容";
    m_agent.files[QStringLiteral("f1")] =
        Json::array({{{"path", "outputs/报告.docx"}, {"name", "报告.docx"}, {"bytes", bytes.size()},
                      {"sha256", crypto::sha256Hex(bytes).toStdString()}},
                     {{"path", "outputs/plain.txt"}}});
    m_agent.contents.insert(QStringLiteral("f1|outputs/报告.docx"), bytes);
    m_agent.contents.insert(QStringLiteral("f1|outputs/plain.txt"), "plain");
    auto &state = make(params());
    QVERIFY(settled());
    QCOMPARE(state.outputs().files().size(), 2);
    awaitTask(state.outputs().downloadDialogueOutput(state.outputs().files()[0]));
    QCOMPARE(m_saved, QStringList{QStringLiteral("报告.docx|work|outputs/报告.docx|报告内容")});
    QCOMPARE(m_snacks, QStringList{QStringLiteral("已保存到本机")});
    m_bound = false;
    awaitTask(state.outputs().downloadFile(state.outputs().files()[1], true));
    // This entry has no name, so the file name comes from the end of its path. Saving through the
    // dialog adds no snack, which is why the count stays at 1.
    QCOMPARE(m_dialogSaves, QStringList{QStringLiteral("plain.txt|plain")});
    QCOMPARE(m_snacks.size(), 1);
    // A registration whose bytes differ is not delivered.
    m_agent.contents.insert(QStringLiteral("f1|outputs/报告.docx"), "被替换");
    awaitTask(state.outputs().downloadFile(state.outputs().files()[0], true));
    // Still one: the mismatch stops the save and shows up as the reconnection notice.
    QCOMPARE(m_dialogSaves.size(), 1);
    QCOMPARE(state.connection().connectionNotice(),
             std::optional<QString>(QStringLiteral("连接暂时中断，正在自动重连…")));
  }


  // ---- Review result.

  void reviewPanelFollowsTheManifestAndRefusesAMismatch_data() {
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<bool>("shown");
    // The manifest and the result say revision 3 in both rows; the row's value goes into the
    // session's capability, so 4 makes that the odd one out.
    QTest::newRow("matching") << QByteArray("3") << true;
    QTest::newRow("mismatched") << QByteArray("4") << false;
  }
  void reviewPanelFollowsTheManifestAndRefusesAMismatch() {
    QFETCH(QByteArray, revision);
    QFETCH(bool, shown);
    const Json result{{"request_id", "req"}, {"revision", 3}, {"snapshot_sha256", "snap"}, {"needs_materials", true},
                      {"summary", "缺两项"}, {"missing_materials", {"监测方案", "照片"}}, {"findings", Json::array()}};
    // Dumped once and used both for the manifest entry and for the file served, so the two
    // describe the same bytes.
    const QByteArray resultBytes = QByteArray::fromStdString(result.dump());
    const QByteArray docx = "docx";
    Json manifest{{"request_id", "req"}, {"revision", 3}, {"snapshot_sha256", "snap"}, {"needs_materials", true},
                  {"files", {workFileEntry(QStringLiteral("outputs/r.json"), resultBytes),
                             workFileEntry(QStringLiteral("outputs/r.docx"), docx)}}};
    const Json capability{{"workspaceId", "ws"}, {"versionId", "v"}, {"packageSha256", std::string(64, 'c')},
                          {"requestId", "req"}, {"revision", std::stoi(revision.toStdString())}, {"snapshotSha256", "snap"}};
    m_agent.addSession(QStringLiteral("rv"), Json{{"metadata", {{"skill", "review"}, {"capability", capability}}}});
    m_store.values.insert(savedKey(), QStringLiteral("rv"));
    m_agent.contents.insert(QStringLiteral("rv|outputs/r.json"), resultBytes);
    // The manifest is text in the output of a completed write tool, after another line ("x"); the
    // state has to find it there.
    m_agent.messages[QStringLiteral("rv")] = Json::array(
        {{{"info", {{"id", "u"}, {"role", "user"}}}, {"parts", {{{"type", "text"}, {"text", "预审"}}}}},
         {{"info", {{"id", "a"}, {"role", "assistant"}, {"finish", "stop"}}},
          {"parts", {{{"type", "text"}, {"text", "完成"}},
                     {{"type", "tool"}, {"tool", "write"}, {"state", {{"status", "completed"}, {"output", "x\n" + manifest.dump()}}}}}}}});
    auto &state = make(params(false));
    QVERIFY(settled());
    QCOMPARE(state.workflow().reviewResult().has_value(), shown);
    if (shown) {
      QCOMPARE((*state.workflow().reviewResult())["result"]["summary"], Json("缺两项"));
      // The same manifest again is not checked again.
      const int reads = count("GET", QStringLiteral("/session/rv/file"));
      awaitTask(state._refresh());
      QCOMPARE(count("GET", QStringLiteral("/session/rv/file")), reads);
    } else {
      // The refusal fails the refresh: it is a format error, so the page shows the reconnection.
      QCOMPARE(state.connection().connectionNotice(),
               std::optional<QString>(QStringLiteral("连接暂时中断，正在自动重连…")));
    }
  }

  // ---- History.

  void historyBatchKeepsTheFailedRow() {
    for (const char *id : {"h1", "h2", "h3"}) m_agent.addSession(QString::fromLatin1(id));
    m_agent.override(QStringLiteral("POST /session/h2/archive"), {ServerReply::json(409, "{}")});
    auto &state = make(params(false));
    QVERIFY(settled());
    QCOMPARE(state.history().historyRows().size(), 3);
    state.history().historySelection().selectAll(state.history().historyTargetKeys());
    awaitTask(state.history()._archiveSelection());
    QCOMPARE(state.history().historySelection().selected(), QStringList{QStringLiteral("session:h2")});
    QCOMPARE(state.history().historySelection().failureFor(QStringLiteral("session:h2")),
             QStringLiteral("任务正在处理、排队或等待授权，请先完成或停止后再归档。"));
    QCOMPARE(count("POST", QStringLiteral("/session/h1/archive")), 1);
    QCOMPARE(count("POST", QStringLiteral("/session/h3/archive")), 1);
  }

  void restoringASessionOfAnArchivedProjectMakesNoRequest() {
    m_agent.addSession(QStringLiteral("w1"), Json{{"workspaceArchived", true}});
    auto &state = make(params(false));
    QVERIFY(settled());
    // false asks for a restore. The reason comes back as the return value, the same form of
    // failure that a HistoryArchiveSelection batch keeps per entry, and is also shown as the
    // history message.
    const auto result = awaitTask(state.history()._changeArchive(state.history().sessions()[0], false));
    QCOMPARE(result, std::optional<QString>(QStringLiteral("请先恢复所属项目，再恢复会话。")));
    QCOMPARE(state.history().historyMessage(), result);
    QCOMPARE(count("POST", QStringLiteral("/session/w1/archive")), 0);
    QVERIFY(!workVisibleSession(state.history().sessions()[0], false));
    QCOMPARE(workHistoryRowStatus(state.history().sessions()[0], {}),
             std::optional<QString>(QStringLiteral("所属项目已归档，请先恢复项目")));
  }

  // ---- Closing and updates.

  void closePreparationRefusesUnsentInputsAndIsShared() {
    auto &state = make(params());
    QVERIFY(settled());
    DialogueInput waiting;
    waiting.key = QStringLiteral("k");
    waiting.name = QStringLiteral("资料1/a.txt");
    GovernmentImportFile file;
    file.name = file.relativePath = QStringLiteral("a.txt");
    file.bytes = "a";
    file.size = 1;
    m_picked = {file};
    awaitTask(state.materials()._pickDialogueFiles(false));
    // Asked twice without waiting: both callers must get the same refusal while the picked file is
    // not yet uploaded.
    auto first = startTask(state._prepareDialogueClose());
    auto second = startTask(state._prepareDialogueClose());
    QTRY_VERIFY(first->done && second->done);
    QCOMPARE(*first->value, false);
    QCOMPARE(*second->value, false);
    QCOMPARE(state.errorText(), std::optional<QString>(QStringLiteral("还有未上传的资料，请发送上传或移除后再返回。")));
    state.materials().removeDialogueInput(state.materials().dialogueInputs()[0].key);
    // With the file removed nothing is in the way, and the state does not stay in closing after
    // the preparation has succeeded.
    QCOMPARE(awaitTask(state._prepareDialogueClose()), true);
    QVERIFY(!state.closing());
  }

  void forcedStopAbortsAndResumesAfterACancelledUpdate() {
    m_agent.addSession(QStringLiteral("u1"));
    m_store.values.insert(savedKey(), QStringLiteral("u1"));
    m_agent.status[QStringLiteral("u1")] = Json{{"type", "busy"}};
    auto p = params();
    // A prompt to be sent by itself meets a session that is already running. The checks near the
    // end show that it counts as submitted and is not sent, even after the resume.
    p.autoSubmit = true;
    p.prompt = QStringLiteral("自动");
    p.embedded = true;
    p.sessionId = QStringLiteral("u1");
    auto &state = make(p);
    QVERIFY(settled());
    QVERIFY(state.busyReasons().contains(QStringLiteral("work.running")));
    m_activity->setClosingForUpdate(true);
    const auto records = awaitTask(m_activity->prepareForForcedClose());
    QVERIFY(records.isEmpty());
    QVERIFY(state.stoppedForUpdate());
    // The fake takes the abort with its plain 204 and goes on saying "busy", so what follows rests
    // on the state having stopped itself, not on the status.
    QCOMPARE(count("POST", QStringLiteral("/session/u1/abort")), 1);
    QVERIFY(!state.connection().hasEventSubscription());
    // Taken after the stop. Ten seconds on the clock would be enough for the five-second timer
    // checked at the end of this test.
    const int loads = count("GET", QStringLiteral("/session/u1/status"));
    m_clock->advance(10s);
    settle();
    QCOMPARE(count("GET", QStringLiteral("/session/u1/status")), loads);
    m_activity->setClosingForUpdate(false);
    QVERIFY(!state.stoppedForUpdate());
    QTRY_VERIFY(count("GET", QStringLiteral("/session/u1/status")) > loads);
    QVERIFY(settled());
    QVERIFY(state.composer().initialSubmitted());
    QCOMPARE(count("POST", QStringLiteral("/session/u1/prompt_async")), 0);
    // The reload alone does not prove that the timer runs again; a fresh count and five seconds
    // do.
    const int before = count("GET", QStringLiteral("/session/u1/status"));
    m_clock->advance(5s);
    QTRY_VERIFY(count("GET", QStringLiteral("/session/u1/status")) > before);
  }
};

VELTRO_TEST_MAIN(WorkSessionScreenStateTest)
#include "work_session_screen_state_test.moc"
