// Card actions of the conversation engine against the fake service: spreadsheet starts (a second
// tap, the requirement dialog, an uncertain start, a failed start, a retry of an empty result) and
// the document and presentation job changes (version check, repeated request ids, outline token).

#include "chat/controllers/ai_chat_screen_state.h"
#include "endpoint_test.h"
#include "foundation/async/guarded.h"
#include "outcome.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }

// A card as the service sends it, in the context of the test account and the session that openTurn
// starts. The extra fields are copied last, so they can add to the basic ones or replace them.
Json row(const char *id, const char *type, const char *status, Json extra = Json::object()) {
  Json r = {{"workflow_id", id}, {"type", type}, {"status", status}, {"context_id", "org_member:7"},
            {"chat_session_id", "sess_srv"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// A job answer names its fields differently from a card (jobId for workflow_id, version for
// artifact_version), and its status is a word in the user's language. The engine has to map it
// onto the card that is already shown.
Json job(const char *status, int version) {
  return {{"jobId", "job1"}, {"workflowType", "presentation"}, {"status", status}, {"title", "汇报"},
          {"contextId", "org_member:7"}, {"chatSessionId", "sess_srv"}, {"version", version}};
}

}  // namespace

// The tests follow one pattern: openTurn brings a card into the conversation through a streamed
// turn, an action is called with a copy of that card, and the result is read from the card, the
// requests received and the cards being polled. An action marks its card as in flight until it
// ends, which is what stops a second tap.
class AiChatWorkflowActionsTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  // Declared before the screen state, which gets it by reference, so it is destroyed after it.
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<AiChatScreenState> m_chat;
  QStringList m_snacks;
  const QString m_path = apiPath(QStringLiteral("ai_chat_workflows.php"));
  // The requirement dialog's answers, and what it was opened with.
  std::optional<QString> m_answer;
  QStringList m_asked;

  AiChatScreenState &chat() { return *m_chat; }
  // Sends a message whose answer stream carries the card. It returns true once the turn has ended
  // and the card can be found by its id, and false if that does not happen in time.
  bool openTurn(const Json &card) {
    service().on("POST", kStream,
                 FakeReply::eventStream({ev({{"type", "turn_started"}, {"seq", 1}, {"session_id", "sess_srv"}}),
                                         ev({{"type", "workflow"}, {"seq", 2}, {"workflow", card}}),
                                         ev({{"type", "done"}, {"seq", 3}}), "data: [DONE]\n\n"}));
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("处理附件")));
    const QString id = QString::fromStdString(card["workflow_id"].get<std::string>());
    return waitFor([&] {
      return !chat().turns().isSending() && !chat().turns().isStreaming() &&
             chat().workflows()._findWorkflow(id).has_value();
    });
  }
  // Gives a copy of the card as it is now, or a default one if there is none. A copy does not
  // follow later changes, so the tests call this again after an action.
  AiChatWorkflow card(const char *id = "wf1") {
    return chat().workflows()._findWorkflow(QString::fromUtf8(id)).value_or(AiChatWorkflow{});
  }
  // Spreadsheet starts and retries are both posted to this path, so one count covers them.
  int starts() { return service().requestCount("POST", m_path); }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_snacks.clear();
    m_asked.clear();
    // No answer means that the dialog was cancelled; a test sets a text when it wants the action
    // to go on.
    m_answer.reset();
    m_clock = std::make_unique<async::FakeClock>();
    m_chat = std::make_unique<AiChatScreenState>();
    // No test here advances this clock, so a timed poll does not come due and the requests counted
    // are those of the action itself.
    m_chat->workflows().setWorkflowClock(*m_clock);
    connect(m_chat.get(), &AiChatScreenState::snackBar, this, [this](const QString &t) { m_snacks << t; });
    // Takes the place of the dialog: it notes the action, the text offered and the hint, and
    // answers at once with m_answer.
    m_chat->workflowActions().setSpreadsheetRequirementAsker(
        [this](AiChatSpreadsheetAction action, QString initial, QString hint) -> QCoro::Task<std::optional<QString>> {
          m_asked << aiChatSpreadsheetActionName(action) + u'|' + initial + u'|' + hint;
          co_return m_answer;
        });
    m_chat->setAccount({QStringLiteral("tok"), kContext, QStringLiteral("u1")});
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
  }
  void cleanup() {
    m_chat.reset();
    m_clock.reset();
    stopService();
  }

  void analyseTwiceStartsOnce() {
    QVERIFY(openTurn(row("wf1", "spreadsheet", "ready", {{"prompt", "看看趋势"}})));
    // The delay keeps the start open long enough to look at the card in between.
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf1", "spreadsheet", "running", {{"mode", "analyze"}})}}).withDelay(100ms));
    async::runDetached(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::analyze));
    // The first call has run up to its request by now, so this one meets a card that is already in
    // flight and returns without sending anything.
    async::runDetached(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::analyze));
    // Already queued before the service has answered: the card changes at once, and the reply
    // replaces it later.
    QCOMPARE(card().status, AiChatWorkflowStatus::queued);
    QCOMPARE(card().statusText, QStringLiteral("任务已提交"));
    QVERIFY(chat().workflowActions().workflowActionsInFlight().contains(QStringLiteral("wf1")));
    QVERIFY(chat().workflows().workflowSubscriptionIds().isEmpty());  // not polled while the start runs
    QVERIFY(waitFor([&] { return card().status == AiChatWorkflowStatus::running; }));
    QCOMPARE(starts(), 1);
    const Json body = requestJson(service().requests("POST", m_path).first());
    QCOMPARE(body["action"], "start_spreadsheet");
    QCOMPARE(body["mode"], "analyze");
    // Analysis has a fixed requirement of its own. The card's prompt is not sent and no dialog is
    // opened for it.
    QCOMPARE(body["requirement"], "分析表格的数据质量、变化趋势和异常，并给出清晰结论。");
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
    // Polling begins after the start has been answered, so a poll cannot bring back the old state
    // while the request is on its way.
    QCOMPARE(chat().workflows().workflowSubscriptionIds(), QList<QString>{QStringLiteral("wf1")});
  }

  void requirementDialog() {
    QVERIFY(openTurn(row("wf1", "spreadsheet", "ready", {{"prompt", "把原始数据汇总"}})));
    // Cancelled: the card stays as it was and the next action goes through.
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::fill))));
    // On a card without an earlier requirement the dialog is filled with the card's prompt.
    QCOMPARE(m_asked, QStringList{QStringLiteral("fill|把原始数据汇总|例如：根据原始数据填写汇总表")});
    QCOMPARE(card().status, AiChatWorkflowStatus::ready);
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
    QCOMPARE(starts(), 0);

    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf1", "spreadsheet", "queued", {{"mode", "custom"}})}}));
    // The blanks around the answer must be gone both in the request and on the card.
    m_answer = QStringLiteral("  按季度汇总 ");
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::custom))));
    QCOMPARE(requestJson(service().requests("POST", m_path).first())["requirement"], "按季度汇总");
    QCOMPARE(card().requirement, QStringLiteral("按季度汇总"));
    QCOMPARE(card().spreadsheetAction, std::optional(AiChatSpreadsheetAction::custom));
    // Again for the same action: the earlier requirement; for another one: empty.
    m_answer.reset();
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::custom))));
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::fill))));
    // This is the third opening: entry 0 was the cancelled fill and entry 1 the custom action that
    // was sent.
    QCOMPARE(m_asked.at(2), QStringLiteral("custom|按季度汇总|说明需要完成的工作和期望结果"));
    // Nothing stands between the two bars. The card now has a requirement from the custom action,
    // and neither that text nor the prompt is offered for a different action.
    QCOMPARE(m_asked.at(3), QStringLiteral("fill||例如：根据原始数据填写汇总表"));
  }

  void uncertainStartIsConfirmed() {
    QVERIFY(openTurn(row("wf1", "spreadsheet", "ready")));
    // This message says that the task may or may not have started. Treating it as a failure could
    // lead to a second task, so the card is looked up instead.
    service().on("POST", m_path, FakeReply::json(503, {{"status", "error"}, {"message", "START_OUTCOME_UNKNOWN"}, {"errorCode", 503}}));
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("wf1", "spreadsheet", "running", {{"mode", "analyze"}})}}));
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::analyze))));
    // One lookup settles it, and the running state it returns replaces the uncertain one.
    QCOMPARE(service().requestCount("GET", m_path), 1);
    QCOMPARE(card().status, AiChatWorkflowStatus::running);
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
  }

  void uncertainStartWithoutAnswerStaysConfirming() {
    QVERIFY(openTurn(row("wf1", "spreadsheet", "ready")));
    service().on("POST", m_path, FakeReply::json(503, {{"status", "error"}, {"message", "START_OUTCOME_UNKNOWN"}, {"errorCode", 503}}));
    // The lookup fails as well, so it is still unknown whether the task exists.
    service().on("GET", m_path, FakeReply::error(500, "busy", 500));
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::analyze))));
    // The card must not turn to failed here, because the task may be running. It stays queued with
    // its own text.
    QCOMPARE(card().status, AiChatWorkflowStatus::queued);
    QCOMPARE(card().statusText, QStringLiteral("正在确认任务"));
    QCOMPARE(chat().workflows().workflowSubscriptionIds(),
             QList<QString>{QStringLiteral("wf1")});  // the poll follows it
  }

  void failedStartLeavesTheCardFailed() {
    QVERIFY(openTurn(row("wf1", "spreadsheet", "ready")));
    // An ordinary server error, unlike the uncertain one, counts as a definite failure, and the
    // card is not polled afterwards.
    service().on("POST", m_path, FakeReply::error(500, "Internal error", 500));
    QVERIFY(finish(start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::analyze))));
    QCOMPARE(card().status, AiChatWorkflowStatus::failed);
    QCOMPARE(card().statusText, QStringLiteral("任务未完成"));
    QVERIFY(!card().errorMessage.isEmpty());
    // The failed card still knows which action was chosen.
    QCOMPARE(card().spreadsheetAction, std::optional(AiChatSpreadsheetAction::analyze));
    QVERIFY(chat().workflows().workflowSubscriptionIds().isEmpty());
  }

  void retryOfAnEmptyResultNeedsANewTask() {
    // The summary is a heading with nothing below it. The task says completed, but this counts as
    // an empty result.
    QVERIFY(openTurn(row("wf1", "spreadsheet", "completed",
                         {{"mode", "analyze"}, {"requirement", "分析"}, {"result_summary", "## 结果"}})));
    // The service answers with the same task: no new attempt was made.
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf1", "spreadsheet", "queued")}}));
    QVERIFY(finish(start(chat().workflowActions()._retrySpreadsheetWorkflow(card()))));
    QCOMPARE(starts(), 1);
    // The reply says queued, but it has the id of the old task. Accepting it would leave the user
    // waiting for a run that was never created.
    QCOMPARE(card().status, AiChatWorkflowStatus::failed);
    QCOMPARE(card().errorMessage, QStringLiteral("未能创建新的处理任务，请重试"));
  }

  void identitySwitchMidActionDropsTheResult() {
    QVERIFY(openTurn(row("wf1", "spreadsheet", "ready")));
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf1", "spreadsheet", "running")}}).withDelay(200ms));
    auto out = start(chat().workflowActions()._selectSpreadsheetAction(card(), AiChatSpreadsheetAction::analyze));
    // Waits until the service has the request, so that the identity changes between request and
    // answer.
    QVERIFY(waitFor([&] { return starts() == 1; }));
    chat().setAccount({QStringLiteral("tok"), QStringLiteral("org_member:8"), QStringLiteral("u1")});
    QVERIFY(finish(out));
    // Longer than the 200 ms delay, so the late answer has had time to arrive and would show if it
    // were applied to the new identity.
    QTest::qWait(250);
    QVERIFY(chat().messages().isEmpty());
    QVERIFY(chat().workflows().workflowSubscriptionIds().isEmpty());
  }

  void artifactRetryNeedsAVersion() {
    // The card has no artifact_version. Without one there is nothing to check against, so the
    // action ends with a message and sends nothing.
    QVERIFY(openTurn(row("job1", "presentation", "failed")));
    QVERIFY(finish(start(chat().workflowActions()._retryArtifactWorkflow(card("job1")))));
    QCOMPARE(service().requestCount("POST", QStringLiteral("/ai/artifact-workflows/job1/retry")), 0);
    QCOMPARE(m_snacks.size(), 1);
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
  }

  void artifactRetryOnceAndSameRequestId() {
    QVERIFY(openTurn(row("job1", "presentation", "failed", {{"artifact_version", 3}})));
    const QString path = QStringLiteral("/ai/artifact-workflows/job1/retry");
    // The first attempt loses its connection, which leaves open whether the service acted on it.
    // The second gets an answer with the next version.
    service().onSequence("POST", path, {FakeReply::closeWithoutAnswer(), FakeReply::json(200, {{"job", job("排队", 4)}})});
    auto first = start(chat().workflowActions()._retryArtifactWorkflow(card("job1")));
    async::runDetached(chat().workflowActions()._retryArtifactWorkflow(card("job1")));  // a second tap
    QVERIFY(finish(first));
    QCOMPARE(service().requestCount("POST", path), 1);
    QCOMPARE(m_snacks.size(), 1);  // the broken connection
    QVERIFY(finish(start(chat().workflowActions()._retryArtifactWorkflow(card("job1")))));
    const QList<ServerRequest> sent = service().requests("POST", path);
    QCOMPARE(sent.size(), 2);
    // The id is made from the action, the job and the version. The card is still at version 3
    // after the broken attempt, so the retry repeats the id and the service can recognise it as
    // the same request.
    QCOMPARE(requestJson(sent.at(0))["clientRequestId"], "artifact:retry:job1:v3");
    QCOMPARE(requestJson(sent.at(1))["clientRequestId"], "artifact:retry:job1:v3");
    QCOMPARE(requestJson(sent.at(1))["expectedVersion"], 3);
    QCOMPARE(card("job1").status, AiChatWorkflowStatus::queued);
    // The version from the answer replaces the old one on the same card, ready for the version
    // check of a later action.
    QCOMPARE(card("job1").artifactVersion, 4);
    QCOMPARE(card("job1").id, QStringLiteral("job1"));
    QCOMPARE(chat().workflows().workflowSubscriptionIds(), QList<QString>{QStringLiteral("job1")});
  }

  void outlineConfirmation() {
    // This card has a version but no confirmation token, and both are needed to confirm an
    // outline.
    QVERIFY(openTurn(row("job1", "presentation", "ready", {{"artifact_version", 1}})));
    const QString path = QStringLiteral("/ai/artifact-workflows/job1/confirm");
    service().on("POST", path, FakeReply::json(200, {{"job", job("排队", 2)}}));
    QVERIFY(finish(start(chat().workflowActions()._confirmArtifactOutline(card("job1")))));
    QCOMPARE(service().requestCount("POST", path), 0);  // no token: nothing sent
    QCOMPARE(m_snacks.size(), 1);

    QVERIFY(openTurn(row("job2", "presentation", "ready", {{"artifact_version", 1}, {"confirmation_token", "tk"}})));
    const QString path2 = QStringLiteral("/ai/artifact-workflows/job2/confirm");
    Json confirmed = job("排队", 2);
    // The job helper always names job1, so the id is changed to match the card being confirmed.
    confirmed["jobId"] = "job2";
    service().on("POST", path2, FakeReply::json(200, {{"job", confirmed}}));
    QVERIFY(finish(start(chat().workflowActions()._confirmArtifactOutline(card("job2")))));
    // The token goes back exactly as the card delivered it.
    QCOMPARE(requestJson(service().lastRequest())["confirmationToken"], "tk");
    QCOMPARE(card("job2").status, AiChatWorkflowStatus::queued);
  }
};

VELTRO_TEST_MAIN(AiChatWorkflowActionsTest)
#include "ai_chat_workflow_actions_test.moc"
