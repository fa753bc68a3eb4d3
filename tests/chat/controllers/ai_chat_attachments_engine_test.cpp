// The conversation engine's attachments against the fake service and its upload server: which
// uploads a question takes, the refusals before sending, the cards of the spreadsheet and chart
// tools, the uploads of an inline edit, and the attachment history loaded with the chat.

#include "chat/controllers/ai_chat_screen_state.h"
#include "endpoint_test.h"
#include "fake_upload_service.h"
#include "foundation/async/guarded.h"
#include "outcome.h"
#include "files/providers/upload_provider.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The upload provider's session, the chat's account and the task lookups below all use this one
// context. An upload queued under another context would be missed by tasksForContext(kContext).
const QString kContext = QStringLiteral("org_member:7");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

// Wraps one payload as a server-sent events block. The two newlines at the end close the block;
// with a single one, the reader would go on collecting lines for the same event.
QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }

// A complete turn in the order the client expects it: the start with the session and branch ids,
// one piece of text, the end, then the closing marker. The marker is not JSON, so it is written
// out by hand and does not pass through ev.
QList<QByteArray> shortAnswer(const char *text) {
  return {ev({{"type", "turn_started"}, {"seq", 1}, {"session_id", "sess_srv"}, {"branch_id", "b1"}}),
          ev({{"type", "content_delta"}, {"seq", 2}, {"text", text}}), ev({{"type", "done"}, {"seq", 3}}),
          "data: [DONE]\n\n"};
}

// Builds a file that already has a storage id, so its task needs no transfer before a question can
// take it. The id is what the tests look for later as file_id in the request body.
files::FileListItem stored(qint64 id, const QString &name) {
  files::FileListItem item;
  item.id = id;
  item.name = name;
  item.size = 100;
  return item;
}

// Sets all three availability flags, so the tool counts as usable once the list is loaded. A tool
// with one of them false can be refused, and the tests here would then see no card for a reason
// they don't mean to check.
Json capability(const char *id) {
  return {{"id", id}, {"preferenceEnabled", true}, {"operationalAvailable", true}, {"workflowReady", true}};
}

}  // namespace

// Each test gets its own service, upload provider and chat. The chat works on a plain pointer to
// the provider, so the provider is declared before it and outlives it even if the members are
// destroyed without cleanup.
class AiChatAttachmentsEngineTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  std::unique_ptr<FakeUploadService> m_server;
  std::unique_ptr<files::UploadProvider> m_uploads;
  std::unique_ptr<AiChatScreenState> m_chat;
  // Texts of the snackBar signal in the order they were emitted. Tests read value(0) where there
  // may be none yet, which gives an empty string and a readable failure instead of an assertion.
  QStringList m_snacks;

  AiChatScreenState &chat() { return *m_chat; }
  // Idle means that nothing is being sent, no stream is open and no message is marked as
  // streaming. It returns false on a timeout, so the result has to go through QVERIFY.
  bool waitIdle() {
    return waitFor([&] {
      return !chat().turns().isSending() && !chat().turns().isStreaming() &&
             chat().turns().streamingMessageId().isEmpty();
    });
  }
  // Parses the newest request to the stream route. It needs at least one such request to have
  // arrived, since last() must not be called on an empty list.
  Json lastTurn() { return requestJson(service().requests("POST", kStream).last()); }
  // Stored files attached for the chat's next question, as its cloud picker queues them.
  QStringList attach(const QList<files::FileListItem> &items, const QString &session = {}) {
    // The new ids are found by difference: the tasks known before the call are remembered, and
    // those that appear afterwards are returned. This works without waiting because
    // attachCloudFiles has queued its tasks by the time it returns.
    QSet<QString> before;
    for (const auto &t : m_uploads->tasksForContext(kContext)) before.insert(t->uploadRequestId);
    m_uploads->attachCloudFiles(items, session, kContext);
    QStringList ids;
    for (const auto &t : m_uploads->tasksForContext(kContext)) {
      if (!before.contains(t->uploadRequestId)) ids << t->uploadRequestId;
    }
    return ids;
  }
  // Queuing a file in the context does not yet make it part of the chat's question. The tracking
  // call does that; the attach without it in questionTakesItsOwnUploads shows the difference.
  void attachForChat(const QList<files::FileListItem> &items) {
    for (const QString &id : attach(items)) chat().attachments()._trackChatUploadTask(id);
  }
  // Searches the queue of kContext, so false means that the provider has dropped the task from
  // this context, not merely that the editor or composer stopped showing it.
  bool hasTask(const QString &id) {
    for (const auto &t : m_uploads->tasksForContext(kContext)) {
      if (t->uploadRequestId == id) return true;
    }
    return false;
  }
  // A sent question with two stored files, then its edit opened.
  QString editedQuestion() {
    // Leaves the chat with one finished turn, the files 21 and 22 on its question, and that
    // question open for editing. One POST to the stream route has been counted by then, which
    // callers must allow for.
    service().on("POST", kStream, FakeReply::eventStream(shortAnswer("答")));
    attachForChat({stored(21, QStringLiteral("a.pdf")), stored(22, QStringLiteral("b.png"))});
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("原问题")));
    // QVERIFY leaves the enclosing function with a plain return, which does not compile in one
    // that returns a QString. The lambda takes that return; after a failure the function still
    // runs on, with the failure recorded.
    [&] { QVERIFY(waitIdle()); }();
    // Messages are kept newest first, so the question is the last one and the answer stands before
    // it.
    const QString id = chat().messages().last().id;
    chat().inlineEdit()._editHistoricalUserMessage(id);
    return id;
  }

 private Q_SLOTS:
  // The order matters: the fake upload service is built on the running service, the chat needs the
  // provider, and the signal is connected before the account is set so that no message from that
  // step is lost.
  void init() {
    QVERIFY(startService());
    // Snapshots outlive a chat object and are restored for the same account. Left in place, the
    // conversation of one test would appear in the next one.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_server = std::make_unique<FakeUploadService>(service());
    m_uploads = std::make_unique<files::UploadProvider>(api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()));
    // The provider gets the same identity context as the chat's account below. Both must agree,
    // because the chat picks its uploads by context.
    m_uploads->updateAuthenticatedSession(api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()),
                                          QStringLiteral("13800000001"), kContext);
    m_chat = std::make_unique<AiChatScreenState>();
    m_snacks.clear();
    connect(m_chat.get(), &AiChatScreenState::snackBar, this, [this](const QString &text) { m_snacks << text; });
    m_chat->attachments().attachUploadProvider(m_uploads.get());
    m_chat->setAccount({QStringLiteral("tok"), kContext, QStringLiteral("u1")});
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
  }
  // Taken down in reverse order of use: the chat first, as it holds the provider's pointer, then
  // the provider, the fake upload service, and last the service they talk to.
  void cleanup() {
    m_chat.reset();
    m_uploads.reset();
    m_server.reset();
    stopService();
  }

  void questionTakesItsOwnUploads() {
    service().on("POST", kStream, FakeReply::eventStream(shortAnswer("好")));
    attachForChat({stored(11, QStringLiteral("监测.pdf"))});
    attach({stored(12, QStringLiteral("别处的上传.pdf"))});  // the context's, not the chat's
    // Two tasks are queued in the context by now, but the composer counts just the tracked one,
    // file 11.
    QCOMPARE(chat().attachments()._composerUploadTasks().size(), 1);

    async::runDetached(chat().turns()._sendMessage(QStringLiteral("总结一下")));
    QVERIFY(waitIdle());
    // The request must name file 11 and leave out file 12, though both lie in the same context and
    // are stored. The message in the conversation then has to keep the same file together with its
    // identity context and storage space.
    const Json body = lastTurn();
    QCOMPARE(body["attachments"].size(), 1u);
    QCOMPARE(body["attachments"][0]["file_id"], 11);
    QCOMPARE(body["attachments"][0]["file_name"], "监测.pdf");
    QCOMPARE(body["attachments"][0]["storage_space"], "cloud");
    QCOMPARE(body["attachments"][0]["attachment_source"], "cloud");
    const ChatMessage &question = chat().messages().last();
    QCOMPARE(question.attachments.size(), 1);
    QCOMPARE(question.attachments.first().fileId, 11);
    QCOMPARE(question.attachments.first().identityContextId, kContext);
    QCOMPARE(question.attachments.first().storageSpace, QStringLiteral("cloud"));

    // Sent once: the next question goes without it; an upload made for this session joins it.
    attach({stored(13, QStringLiteral("续.pdf"))}, chat().activeSessionId());
    // The second question carries file 13 alone: 11 went with the first question, and 12 was
    // neither tracked by the chat nor queued for its session. File 13 needs no tracking because it
    // was attached with the active session id.
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("再看这个")));
    QVERIFY(waitIdle());
    QCOMPARE(lastTurn()["attachments"].size(), 1u);
    QCOMPARE(lastTurn()["attachments"][0]["file_id"], 13);
  }

  void localUploadIsSentOnceStored() {
    // The stream reply is registered before the first attempt, so a question sent too early would
    // be answered and counted, not lost in a missing route.
    service().on("POST", kStream, FakeReply::eventStream(shortAnswer("好")));
    // As the composer's local picker queues it.
    m_uploads->addFiles({files::PickedFile::fromBytes(QStringLiteral("现场.jpg"), QByteArray(600, 'x'))}, kContext,
                        {{QStringLiteral("attachment_source"), QStringLiteral("local_upload")}});
    chat().attachments()._trackChatUploadTask(m_uploads->tasksForContext(kContext).first()->uploadRequestId);
    // Still uploading: the question waits, nothing is lost.
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("看图")));
    // Checked without waiting: the refusal comes before the send first suspends, so the message is
    // there as soon as runDetached returns.
    QCOMPARE(m_snacks.value(0), QStringLiteral("附件处理中，请稍后发送"));
    QVERIFY(chat().messages().isEmpty());
    QCOMPARE(service().requestCount("POST", kStream), 0);

    // A file id on the task is the sign that the upload is stored. After that the same question
    // goes through without attaching the file again.
    QVERIFY(waitFor([&] { return m_uploads->tasksForContext(kContext).first()->fileId.has_value(); }));
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("看图")));
    QVERIFY(waitIdle());
    QCOMPARE(lastTurn()["attachments"][0]["file_name"], "现场.jpg");
    QCOMPARE(lastTurn()["attachments"][0]["attachment_source"], "local_upload");
    QCOMPARE(lastTurn()["attachments"][0]["origin_type"], "chat_upload");
    QVERIFY(chat().messages().last().attachments.first().isImage);
  }

  // The rows choose the tool and the action; cards is the number of cards expected on the
  // question, and custom tells whether the card has to carry an action of its own. The document
  // tool is a usable capability that still makes no card.
  void toolCardsOfAQuestion_data() {
    QTest::addColumn<QString>("capabilityId");
    QTest::addColumn<QString>("actionId");
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("custom");
    QTest::newRow("no tool") << "" << "" << 0 << false;
    QTest::newRow("document tool") << "document_generation" << "" << 0 << false;
    QTest::newRow("spreadsheet") << "spreadsheet" << "" << 1 << false;
    QTest::newRow("chart asked for") << "chart" << "createChart" << 1 << true;
  }
  // The table and the PDF go with one question. The PDF gets no card, so the question is sent as a
  // normal turn, and the card is checked on the message of that turn.
  void toolCardsOfAQuestion() {
    QFETCH(QString, capabilityId);
    QFETCH(QString, actionId);
    QFETCH(int, cards);
    QFETCH(bool, custom);
    service().on("GET", QStringLiteral("/ai/ai-capabilities"),
                 FakeReply::ok({{"capabilities", Json::array({capability("spreadsheet"), capability("chart"),
                                                              capability("document_generation")})}}));
    // The list has to be loaded before sending, since a tool counts as unusable until then.
    EXPECT_VALUE(run(chat().actions()._loadAiCapabilities()));
    service().on("POST", kStream, FakeReply::eventStream(shortAnswer("好")));
    attachForChat({stored(31, QStringLiteral("排放.xlsx")), stored(32, QStringLiteral("说明.pdf"))});
    async::runDetached(chat().turns()._sendMessage(QStringLiteral(" 画趋势图 "), capabilityId, actionId));
    QVERIFY(waitIdle());
    const ChatMessage &question = chat().messages().last();
    QCOMPARE(question.workflows.size(), cards);
    // Without a card there is nothing more to compare, and first() must not be called on an empty
    // list.
    if (cards == 0) return;
    const AiChatWorkflow &card = question.workflows.first();
    // The card's id is built from the question's id, the kind, the file id 31 and an index 0. The
    // kind reads spreadsheet in the chart row too.
    QCOMPARE(card.id, question.id + QStringLiteral("_spreadsheet_31_0"));
    QCOMPARE(card.contextId, kContext);
    // The card holds the session id that the request itself was sent with, which was settled
    // before the reply named a session.
    QCOMPARE(card.chatSessionId, lastTurn()["session_id"].get<std::string>().c_str());
    QVERIFY(card.recognitionPrompt.isEmpty());
    QCOMPARE(card.spreadsheetAction.has_value(), custom);
    // With an action asked for, the prompt becomes the card's requirement, trimmed from " 画趋势图 "
    // to "画趋势图". Without one the requirement stays empty.
    QCOMPARE(card.requirement, custom ? QStringLiteral("画趋势图") : QString());
  }

  // When each attachment gets a card, the cards do the work and no turn is sent. The test follows
  // one table through this, then calls the deciding method directly with a repeated file and with
  // a file that gets no card.
  void attachmentsAllOnCardsStartNoTurn() {
    service().on("GET", QStringLiteral("/ai/ai-capabilities"),
                 FakeReply::ok({{"capabilities", Json::array({capability("spreadsheet")})}}));
    EXPECT_VALUE(run(chat().actions()._loadAiCapabilities()));
    const QString workflows = apiPath(QStringLiteral("ai_chat_workflows.php"));
    // The registration stays unanswered, so the card is examined in the state it has while its
    // request is under way.
    service().on("POST", workflows, FakeReply::never());
    attachForChat({stored(41, QStringLiteral("排放.xlsx"))});
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("分析这张表"), QStringLiteral("spreadsheet")));
    QVERIFY(waitFor([&] { return service().requestCount("POST", workflows) == 1; }));
    QCOMPARE(service().requestCount("POST", kStream), 0);  // no turn
    QCOMPARE(chat().messages().size(), 1);
    const ChatMessage &question = chat().messages().first();
    QVERIFY(question.isUser);
    QCOMPARE(question.workflows.size(), 1);
    // No conversation on screen: the card's own workflow-only session, also in its registration.
    const QString session = question.workflows.first().chatSessionId;
    QCOMPARE(session, buildAiChatWorkflowOnlySessionId(kContext, question.id));
    QVERIFY(chat().activeSessionId().isEmpty());
    QCOMPARE(requestJson(service().requests("POST", workflows).first())["chat_session_id"], session.toStdString());
    // The file has left the composer but is still in the provider's queue. The batch kept for the
    // card below is what still links the two.
    QVERIFY(chat().attachments()._composerUploadTasks().isEmpty());
    QCOMPARE(chat().workflows().cardOnlyAttachmentBatch(question.workflows.first().id).size(), 1);
    // The same file again: it already has its card, so nothing is added.
    QVERIFY(chat().workflows()._sendCardOnlyWorkflows(QStringLiteral("再分析"), QStringLiteral("spreadsheet"), {},
                                                      m_uploads->tasksForContext(kContext)));
    QCOMPARE(m_snacks.last(), QStringLiteral("该附件已有处理卡片，请在卡片中继续"));
    QCOMPARE(chat().messages().size(), 1);
    // A file the tool makes no card of (a PDF beside the table): the question goes as a turn.
    attach({stored(42, QStringLiteral("说明.pdf"))});
    QVERIFY(!chat().workflows()._sendCardOnlyWorkflows(QStringLiteral("再分析"), QStringLiteral("spreadsheet"), {},
                                                       m_uploads->tasksForContext(kContext)));
    // The method called above decides but does not send, so the count is still zero after it
    // returned false.
    QCOMPARE(service().requestCount("POST", kStream), 0);
  }

  // Covers an edit from start to end: two files kept from the question, one added, removed and
  // added again, one kept file dropped, then the submit that has to tell kept files from new ones.
  void inlineEditAddsAndRemovesUploads() {
    const QString id = editedQuestion();
    QCOMPARE(chat().inlineEdit()._inlineEditingRetainedAttachments(id).size(), 2);
    QStringList existingSeen;
    chat().attachments().setAttachmentPicker(
        [&](AiChatAttachmentPickSource, QStringList existing) -> QCoro::Task<QStringList> {
          // The names passed in are those the question already holds, so that a picker can take
          // them into account. Taking the list by value keeps it alive in the coroutine.
          existingSeen = existing;
          co_return attach({stored(23, QStringLiteral("补充.pdf"))});
        });
    EXPECT_VALUE(run(chat().inlineEdit()._addInlineEditingAttachments(id, AiChatAttachmentPickSource::cloudDrive)));
    QCOMPARE(existingSeen, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.png")}));
    QCOMPARE(chat().inlineEdit()._inlineEditingAddedTasks().size(), 1);
    QVERIFY(chat().attachments()._composerUploadTasks().isEmpty());  // the inline editor shows it, not the composer
    const QString added = chat().inlineEdit()._inlineEditingAddedTasks().first()->uploadRequestId;

    // Removing an added file also takes its task out of the provider's queue, not just off the
    // editor's list.
    chat().inlineEdit()._removeInlineEditingTask(added);
    QVERIFY(!hasTask(added));
    QVERIFY(chat().inlineEdit()._inlineEditingAddedTasks().isEmpty());

    EXPECT_VALUE(run(chat().inlineEdit()._addInlineEditingAttachments(id, AiChatAttachmentPickSource::cloudDrive)));
    // Of the kept files 21 and 22 this drops 22, which leaves 21 for retained_file_ids in the
    // request.
    chat().inlineEdit()._removeInlineEditingAttachment(22);
    service().on("POST", kStream, FakeReply::eventStream(shortAnswer("新答")));
    chat().inlineEdit()._setInlineEditingText(QStringLiteral("新问题"));
    async::runDetached(chat().inlineEdit()._submitInlineMessageEdit(id));
    QVERIFY(waitIdle());
    const Json body = lastTurn();
    QCOMPARE(body["retained_file_ids"], Json::array({21}));
    // Kept files travel by id in their own field, and attachments lists just the new upload. With
    // 21 in both places the question would hold it twice.
    QCOMPARE(body["attachments"].size(), 1u);
    QCOMPARE(body["attachments"][0]["file_id"], 23);
    const ChatMessage &question = chat().messages().last();
    QCOMPARE(question.attachments.size(), 2);
    // The new question shows the kept file first, then the added one.
    QCOMPARE(question.attachments.at(0).fileId, 21);
    QCOMPARE(question.attachments.at(1).fileId, 23);
    // The edit ended: its uploads left the queue and the composer stays empty.
    QVERIFY(chat().inlineEdit().inlineEditingTaskIds().isEmpty());
    // The two tasks left are those of the original question, files 21 and 22. Dropping 22 from the
    // edit did not remove its task.
    QVERIFY(m_uploads->tasksForContext(kContext).size() == 2);
  }

  // The question already holds two files, so nine more make 11 and pass the limit of ten. In the
  // other rows the number also selects the way out: one file means cancel, two mean a new
  // conversation.
  void inlineEditRefusals_data() {
    QTest::addColumn<int>("extraFiles");
    QTest::addColumn<bool>("cancelInstead");
    QTest::addColumn<QString>("snack");
    QTest::newRow("over ten items") << 9 << false << "每轮文件和图片共限 10 项";
    QTest::newRow("cancel drops the uploads") << 1 << true << "";
    QTest::newRow("new conversation drops them") << 2 << true << "";
  }
  void inlineEditRefusals() {
    QFETCH(int, extraFiles);
    QFETCH(bool, cancelInstead);
    QFETCH(QString, snack);
    const QString id = editedQuestion();
    QList<files::FileListItem> extra;
    for (int i = 0; i < extraFiles; ++i) extra << stored(100 + i, QStringLiteral("f%1.pdf").arg(i));
    chat().attachments().setAttachmentPicker(
        [&](AiChatAttachmentPickSource, QStringList) -> QCoro::Task<QStringList> { co_return attach(extra); });
    EXPECT_VALUE(run(chat().inlineEdit()._addInlineEditingAttachments(id, AiChatAttachmentPickSource::localFile)));
    const QStringList added = QStringList(chat().inlineEdit().inlineEditingTaskIds().begin(),
                                          chat().inlineEdit().inlineEditingTaskIds().end());
    // All added files are accepted here, even in the row over the limit. The limit is applied on
    // submit, not while files are being added.
    QCOMPARE(added.size(), extraFiles);
    // The turn that created the question is already counted, so the refusal is checked against
    // this number and not against zero.
    const int turns = service().requestCount("POST", kStream);
    if (cancelInstead) {
      if (extraFiles == 2) {
        chat()._startNewConversation();
      } else {
        chat().inlineEdit()._cancelInlineMessageEdit();
      }
      QVERIFY(chat().inlineEdit().inlineEditingMessageId().isEmpty());
      // Leaving the edit has to remove its uploads from the queue. Otherwise they would remain in
      // the context with no editor that shows them.
      for (const QString &task : added) QVERIFY(!hasTask(task));
      QVERIFY(m_snacks.isEmpty());
      return;
    }
    chat().inlineEdit()._setInlineEditingText(QStringLiteral("新问题"));
    async::runDetached(chat().inlineEdit()._submitInlineMessageEdit(id));
    QCOMPARE(m_snacks.value(0), snack);
    QCOMPARE(chat().inlineEdit().inlineEditingMessageId(), id);  // the edit stays open
    QCOMPARE(service().requestCount("POST", kStream), turns);
  }

  void bootstrapLoadsAttachmentHistory() {
    // The file must exist before the chat starts, because the history is expected to be read
    // exactly once.
    m_server->addFile(kContext, QStringLiteral("处理中.pdf"), QStringLiteral("processing"), 40);
    service().on("GET", QStringLiteral("/ai/ai-capabilities"), FakeReply::ok({{"capabilities", Json::array()}}));
    service().on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", Json::array()}}));
    EXPECT_VALUE(run(chat()._bootstrapChatAndResumePendingMessage()));
    QCOMPARE(m_server->historyRequests(), 1);
    QCOMPARE(m_uploads->historyForContext(kContext).size(), 1);
  }

  void archiveSearchDropsItsOwnArchiveFiles_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("another tool chosen") << 0;
    QTest::newRow("new conversation") << 1;
    QTest::newRow("tool no longer offered") << 2;
  }
  // Three files test the rule: 41 comes from the archive but was attached before the tool was
  // chosen, 42 comes from the archive while it is chosen, and 43 is a plain cloud file. When the
  // tool goes away, just 42 has to go with it.
  void archiveSearchDropsItsOwnArchiveFiles() {
    QFETCH(int, how);
    service().on("GET", QStringLiteral("/ai/ai-capabilities"),
                 FakeReply::ok({{"capabilities", Json::array({capability("archive_search"), capability("spreadsheet")})}}));
    EXPECT_VALUE(run(chat().actions()._loadAiCapabilities()));
    m_uploads->attachCloudFiles({stored(41, QStringLiteral("旧档案.pdf"))}, {}, kContext, QStringLiteral("environmental_archive"));
    chat().actions()._selectComposerCapability(QStringLiteral("archive_search"));
    QCOMPARE(chat().attachments().archiveManagerContextId(), kContext);
    m_uploads->attachCloudFiles({stored(42, QStringLiteral("新档案.pdf"))}, {}, kContext, QStringLiteral("environmental_archive"));
    m_uploads->attachCloudFiles({stored(43, QStringLiteral("云盘.pdf"))}, {}, kContext);
    if (how == 0) {
      chat().actions()._selectComposerCapability(QStringLiteral("spreadsheet"));
    } else if (how == 1) {
      chat()._startNewConversation();
    } else {
      // The same route now answers without archive_search. Loading the list again must end the
      // selection as if the user had changed it.
      service().on("GET", QStringLiteral("/ai/ai-capabilities"), FakeReply::ok({{"capabilities", Json::array({capability("spreadsheet")})}}));
      EXPECT_VALUE(run(chat().actions()._loadAiCapabilities()));
    }
    QList<qint64> left;
    // A task without a stored id would appear as 0 and fail the comparison below, instead of
    // reading an empty optional.
    for (const auto &t : m_uploads->tasksForContext(kContext)) left << t->fileId.value_or(0);
    QCOMPARE(left, (QList<qint64>{41, 43}));
    QVERIFY(chat().attachments().archiveManagerContextId().isEmpty());
  }

  void identityChangeLoadsTheNewContextsHistory() {
    m_server->addFile(QStringLiteral("personal"), QStringLiteral("个人.pdf"), QStringLiteral("completed"), 100);
    // The provider moves to the new context before the chat does, so that the chat's history
    // request already meets a provider signed in for "personal".
    m_uploads->updateAuthenticatedSession(api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()),
                                          QStringLiteral("13800000001"), QStringLiteral("personal"));
    chat().setAccount({QStringLiteral("tok"), QStringLiteral("personal"), QStringLiteral("u1")});
    QVERIFY(waitFor([&] { return m_server->historyRequests() == 1; }));
    // The request being counted does not mean that its reply has been taken in, so the list gets a
    // wait of its own.
    QVERIFY(waitFor([&] { return m_uploads->historyForContext(QStringLiteral("personal")).size() == 1; }));
    // Back from the background (minimised), the history is asked again.
    chat().didChangeAppLifecycleState(AiChatLifecycleState::hidden);
    chat().didChangeAppLifecycleState(AiChatLifecycleState::resumed);
    QVERIFY(waitFor([&] { return m_server->historyRequests() == 2; }));
  }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it; without that the meta-object code is missing at link time.
VELTRO_TEST_MAIN(AiChatAttachmentsEngineTest)
#include "ai_chat_attachments_engine_test.moc"
