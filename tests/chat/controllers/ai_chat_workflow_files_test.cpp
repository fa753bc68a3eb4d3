// Result files, cloud saves, opening results and EIA reviews of the conversation engine against the
// fake service: file checks before any request, the save dialog (cancelled, saved, saved and
// opened, a macro type only shown in its folder), the same request id on a repeated cloud save, a
// second tap ignored, busy file operations, an identity switch mid-download, the result dialog's
// wiring, the EIA result entry, and the EIA start, code, recharge stand-in and cancel.

#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_workflow_files.h"
#include "endpoint_test.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_session.h"
#include "outcome.h"
#include "files/providers/upload_provider.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Workspace shared by the cards, the server rows and the snapshot key. These must agree, or the
// cards written by openWith would not belong to the account it then signs in.
const QString kContext = QStringLiteral("org_member:7");
const QString kSession = QStringLiteral("sess_srv");
// Starts with the ZIP signature and carries the names of workbook package entries. It is not a
// real archive, yet it passes the content check, because downloads of it reach the save dialog.
// The hex escape ends at the bracket, which is no hex digit, so the literal is 39 bytes long.
const QByteArray kXlsx = QByteArrayLiteral("PK\x03\x04[Content_Types].xml xl/workbook.xml");
// Header and end marker of a PDF, 15 bytes in all. The job file test declares exactly this size on
// its artifact.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4\n%%EOF\n");
const QByteArray kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Builds the workflow object as the fake server answers it. Extra fields are merged last, so they
// add keys such as eia_project_id and would replace a default that has the same key.
Json row(const char *id, const char *type, const char *status, Json extra = Json::object()) {
  Json r = {{"workflow_id", id}, {"type", type}, {"status", status}, {"context_id", "org_member:7"},
            {"chat_session_id", "sess_srv"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// The default size of 40 is small enough for the limit check and needs no match with the body
// served. The spreadsheet bytes are 39 long and are still saved under this declared size.
AiChatWorkflowArtifact artifact(const QString &name, std::optional<qint64> size = 40, QString id = QStringLiteral("a1"),
                                QString type = {}) {
  AiChatWorkflowArtifact a;
  a.name = name;
  a.size = size;
  a.artifactId = std::move(id);
  a.contentType = std::move(type);
  return a;
}

// Builds a local card whose task id falls back to the workflow id when none is given. It holds two
// files on purpose of contrast: 801 has a name and a classification, while 802 has neither, which
// decides what a cancelled review returns to the composer.
AiChatWorkflow card(const QString &id, AiChatWorkflowKind kind, AiChatWorkflowStatus status, QString task = {}) {
  AiChatWorkflow w;
  w.id = id;
  w.kind = kind;
  w.status = status;
  w.taskId = task.isEmpty() ? id : task;
  w.contextId = kContext;
  w.chatSessionId = kSession;
  w.files = {AiChatWorkflowFile{801, QStringLiteral("环评报告.pdf"), QStringLiteral("环评报告")},
             AiChatWorkflowFile{802, QString(), {}}};
  return w;
}

}  // namespace

// QObject has to stay the first base class, because moc requires it when a class inherits from
// several. The private slots run as tests, with init and cleanup around each one and the _data
// slots feeding rows to the test of the same name.
class AiChatWorkflowFilesTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  // The screen state receives raw pointers to the registry and the upload provider, so both must
  // outlive it. Declaring it after them makes it go first on destruction, in the same order that
  // cleanup uses.
  std::unique_ptr<ActivityRegistry> m_registry;
  std::unique_ptr<files::UploadProvider> m_uploads;
  std::unique_ptr<AiChatScreenState> m_chat;
  QTemporaryDir m_dir;
  QStringList m_snacks;
  QStringList m_events;  // what the screen-side hooks were asked
  // Answer of the save dialog hook. No value means the user cancelled, which is the state init
  // sets, so a test that expects a written file must assign a path first.
  std::optional<QString> m_savePath;
  bool m_openAnswer = true;
  // Answer of the review code dialog, where no value means it was cancelled.
  std::optional<QString> m_code;
  bool m_purchase = false;
  // Number of busy file operations sampled inside the save dialog hook. It stays at -1 until the
  // hook runs, so "never asked" differs from "asked while nothing was busy".
  int m_busyWhileSaving = -1;
  const QString m_path = apiPath(QStringLiteral("ai_chat_workflows.php"));
  const QString m_upload = apiPath(QStringLiteral("upload_file.php"));

  AiChatScreenState &chat() { return *m_chat; }
  // Brings cards into the chat without the server: they are stored in one user message of a local
  // snapshot, which the chat then restores when the account is set. A failed QVERIFY in here
  // leaves just this helper, and the calling test goes on.
  void openWith(const QList<AiChatWorkflow> &cards) {
    ChatMessage m;
    m.id = QStringLiteral("m1");
    m.isUser = true;
    m.timestamp = QDateTime::currentDateTimeUtc();
    m.visibleText = QStringLiteral("处理附件");
    m.workflows = cards;
    AiChatLocalSnapshot snapshot;
    snapshot.sessionId = kSession;
    snapshot.messages = {m};
    // The snapshot key is the user id, a bar and the context, here "u1|org_member:7". It must be
    // written before setAccount and match the user and context passed there, or the chat finds no
    // cards.
    QVERIFY(store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).write(QStringLiteral("u1|") + kContext, snapshot.encode()));
    m_chat->setAccount({QStringLiteral("tok"), kContext, QStringLiteral("u1")});
  }
  // Returns a copy of the card as it is at the time of the call, so tests look it up again after
  // each action. An unknown id gives a default card, whose empty fields then fail the comparisons.
  AiChatWorkflow find(const char *id) {
    return chat().workflows()._findWorkflow(QString::fromLatin1(id)).value_or(AiChatWorkflow{});
  }
  int downloads() { return service().requestCount("GET", m_path); }
  // The workflow actions share one POST address and differ by the "action" field in the body, so
  // counting requests by path alone would mix them.
  QList<Json> posts(const char *action) {
    QList<Json> out;
    for (const ServerRequest &r : service().requests("POST", m_path)) {
      const Json body = requestJson(r);
      if (body["action"] == action) out << body;
    }
    return out;
  }
  // A form field of a multipart upload body.
  static QString formField(const QByteArray &body, const QByteArray &name) {
    // Finds the part by its quoted name, so a name that is just the beginning of another field
    // name does not match.
    const qsizetype at = body.indexOf("name=\"" + name + "\"");
    if (at < 0) return {};
    // The part's headers end with an empty line. Adding 4 skips its two line breaks and lands on
    // the first byte of the value.
    const qsizetype start = body.indexOf("\r\n\r\n", at) + 4;
    // The value is read up to the next line break, so this suits one-line form fields and not file
    // contents.
    return QString::fromUtf8(body.mid(start, body.indexOf("\r\n", start) - start));
  }
  // The "upload_request_id" field of each upload sent.
  QStringList uploadIds() {
    QStringList ids;
    for (const ServerRequest &r : service().requests("POST", m_upload)) ids << formField(r.body, "upload_request_id");
    return ids;
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    QVERIFY(m_dir.isValid());
    // Snapshots live in storage outside the fixture's members. Without clearing them, cards from
    // an earlier test could be restored into this one.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_snacks.clear();
    m_events.clear();
    m_savePath.reset();
    m_openAnswer = true;
    m_code.reset();
    m_purchase = false;
    m_busyWhileSaving = -1;
    m_registry = std::make_unique<ActivityRegistry>();
    m_uploads = std::make_unique<files::UploadProvider>(api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()));
    // The provider is bound to the same token and context as the chat, since the tests look up its
    // tasks by kContext.
    m_uploads->updateAuthenticatedSession(api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()),
                                          QStringLiteral("13800000001"), kContext);
    m_chat = std::make_unique<AiChatScreenState>();
    m_chat->attachments().attachUploadProvider(m_uploads.get());
    m_chat->workflowActions().setActivityRegistry(m_registry.get());
    connect(m_chat.get(), &AiChatScreenState::snackBar, this, [this](const QString &t) { m_snacks << t; });
    m_chat->workflowActions().setSaveFileChooser(
        [this](QString title, QString proposed) -> QCoro::Task<std::optional<QString>> {
          m_events << QStringLiteral("save:") + title + u'|' + proposed;
          // Sampled here because the operation is over once the action returns. A test can then
          // compare the count during the dialog with the count afterwards.
          m_busyWhileSaving = m_registry->fileOperationCount();
          const std::optional<QString> answer = m_savePath;  // a copy: the member stays for the checks
          co_return answer;
        });
    // The first handler opens a file and the second shows it in its folder. Both record just the
    // file name, so expected events do not depend on the temporary directory's path.
    m_chat->workflowActions().setLocalFileHandlers(
        [this](QString path) -> QCoro::Task<bool> {
          m_events << QStringLiteral("open:") + QFileInfo(path).fileName();
          co_return m_openAnswer;
        },
        [this](QString path) -> QCoro::Task<bool> {
          m_events << QStringLiteral("reveal:") + QFileInfo(path).fileName();
          co_return true;
        });
    m_chat->workflowActions().setResultDialogOpener(
        [this](AiChatWorkflow w, AiChatWorkflowActions::WorkflowResultActions a) -> QCoro::Task<> {
          // The "|wired" suffix appears when all four callbacks are set. One missing callback
          // changes the recorded event and fails the dialog test.
          m_events << QStringLiteral("dialog:") + w.id +
                          (a.onRetry && a.onOpenArtifact && a.onSaveArtifact && a.onSaveChart ? QStringLiteral("|wired")
                                                                                              : QString());
          co_return;
        });
    m_chat->workflowActions().setEiaReviewPageOpener([this](QString link, QString title) -> QCoro::Task<> {
      m_events << QStringLiteral("eia:") + link + u'|' + title;
      co_return;
    });
    m_chat->workflowActions().setReviewCodeAsker([this]() -> QCoro::Task<std::optional<QString>> {
      m_events << QStringLiteral("code-dialog");
      const std::optional<QString> answer = m_code;
      co_return answer;
    });
    m_chat->workflowActions().setRechargeOpener([this]() -> QCoro::Task<bool> {
      m_events << QStringLiteral("recharge");
      co_return m_purchase;
    });
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
  }
  void cleanup() {
    // The chat goes first because it was handed pointers to the other two objects. The service
    // stops last, after its clients are gone.
    m_chat.reset();
    m_uploads.reset();
    m_registry.reset();
    stopService();
  }

  // ---- workflow artifacts ----

  void refusedFilesAreNeverFetched_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("type");
    QTest::newRow("program") << "结果.exe" << qint64(40) << "";
    // 128 MiB is 128 * 1024 * 1024 = 134217728 bytes, so this row is one byte over the limit.
    QTest::newRow("over 128 MiB") << "结果.xlsx" << qint64(134217729) << "";
    // The name and size would pass here. The declared content type contradicts the extension, and
    // that alone is enough for a refusal.
    QTest::newRow("page named pdf") << "结果.pdf" << qint64(40) << "text/html";
  }
  void refusedFilesAreNeverFetched() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, type);
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed),
              card(QStringLiteral("doc-1"), AiChatWorkflowKind::documentGeneration, AiChatWorkflowStatus::completed)});
    const AiChatWorkflowArtifact bad = artifact(name, size, QStringLiteral("a1"), type);
    // The five calls cover opening, downloading and cloud saving of a workflow result, then
    // downloading and cloud saving of a job file. Each entry point must run the metadata check
    // itself, which gives the five equal messages compared below.
    QVERIFY(finish(start(chat().workflowActions()._openWorkflowArtifact(find("wf1"), bad))));
    QVERIFY(finish(start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), bad))));
    QVERIFY(finish(start(chat().workflowActions()._saveWorkflowArtifactToCloud(find("wf1"), bad))));
    QVERIFY(finish(start(chat().workflowActions()._downloadArtifactWorkflowFile(find("doc-1"), bad))));
    QVERIFY(finish(start(chat().workflowActions()._saveArtifactWorkflowFile(find("doc-1"), bad))));
    QCOMPARE(m_snacks, QStringList(5, QStringLiteral("该结果文件类型不受支持")));
    // No reply is registered for the download address, and none is needed: the refusal comes from
    // the metadata before a request is made.
    QCOMPARE(service().requests().size(), 0);
    QVERIFY(m_events.isEmpty());
    // The exact limit passes the check.
    QVERIFY(isSafeAiChatWorkflowArtifactMetadata(artifact(QStringLiteral("a.xlsx"), 134217728)));
  }

  void unusableNames() {
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    // One name is a browser blob address and the other is empty. Neither can serve as a file name,
    // and both take the same path through the two actions.
    for (const QString &name : {QStringLiteral("blob:https://x/1"), QString()}) {
      m_snacks.clear();
      QVERIFY(finish(start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), artifact(name)))));
      QVERIFY(finish(start(chat().workflowActions()._saveWorkflowArtifactToCloud(find("wf1"), artifact(name)))));
      // The messages are in call order: the download reports the first one and the cloud save the
      // second, so the two actions word the same problem differently.
      QCOMPARE(m_snacks, QStringList({QStringLiteral("暂时无法使用，请稍后再试"), QStringLiteral("结果文件尚未就绪")}));
    }
    QCOMPARE(service().requests().size(), 0);
  }

  void cancelledSaveDialogWritesNothing() {
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    service().on("GET", m_path, FakeReply::bytes(200, kXlsx, kXlsxType));
    QVERIFY(finish(
        start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), artifact(QStringLiteral("结果.xlsx"))))));
    QCOMPARE(downloads(), 1);  // the bytes were fetched
    QCOMPARE(m_events, QStringList{QStringLiteral("save:保存处理结果|结果.xlsx")});
    // The count is 1 inside the dialog hook and back to 0 after it, so a cancelled dialog must
    // also release the busy operation.
    QCOMPARE(m_busyWhileSaving, 1);  // a busy file operation while it runs
    QCOMPARE(m_registry->fileOperationCount(), 0);
    QVERIFY(m_snacks.isEmpty());
    QVERIFY(QDir(m_dir.path()).isEmpty());
    QCOMPARE(QUrlQuery(QString::fromLatin1(service().requests("GET", m_path).first().query)).queryItemValue(QStringLiteral("action")),
             QStringLiteral("download"));
  }

  void saveAndOpen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("snack");
    QTest::newRow("opened") << "结果.xlsx" << true << QStringList{"open:结果.xlsx"} << "结果已打开";
    QTest::newRow("no application") << "结果.xlsx" << false << QStringList{"open:结果.xlsx"} << "文件已保存，但无法打开";
    // The open handler would answer true in this row, but it is never called. The macro-enabled
    // extension sends the file to the reveal handler instead.
    QTest::newRow("macros are never started") << "结果.xlsm" << true << QStringList{"reveal:结果.xlsm"}
                                              << "文件已保存，含宏的表格不会自动打开";
  }
  void saveAndOpen() {
    QFETCH(QString, name);
    QFETCH(bool, opens);
    QFETCH(QStringList, events);
    QFETCH(QString, snack);
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    service().on("GET", m_path, FakeReply::bytes(200, kXlsx, "application/zip"));
    m_savePath = m_dir.filePath(name);
    m_openAnswer = opens;
    QVERIFY(finish(start(chat().workflowActions()._openWorkflowArtifact(find("wf1"), artifact(name)))));
    // The first event is the save dialog, which is the same step in all rows. Dropping it leaves
    // what happened to the file after it was written.
    QCOMPARE(m_events.mid(1), events);
    QCOMPARE(m_snacks, QStringList{snack});
    QFile saved(*m_savePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), kXlsx);  // the file stays saved in every case
  }

  // Saved and not opened: the snack bar offers the file's folder.
  void aSavedResultOffersItsFolder() {
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    service().on("GET", m_path, FakeReply::bytes(200, kXlsx, "application/zip"));
    m_savePath = m_dir.filePath(QStringLiteral("结果.xlsx"));
    QList<QStringList> saved;
    connect(m_chat.get(), &AiChatScreenState::savedFile, this,
            [&saved](const QString &text, const QString &path) { saved << QStringList{text, path}; });
    // The false argument asks for a save without opening. Success is then reported through
    // savedFile with the absolute path, not through the plain snack bar signal, so the screen can
    // offer the folder.
    QVERIFY(finish(start(chat().workflowActions()._downloadWorkflowArtifact(
        find("wf1"), artifact(QStringLiteral("结果.xlsx")), false))));
    QCOMPARE(saved, (QList<QStringList>{{QStringLiteral("结果已保存"), QFileInfo(*m_savePath).absoluteFilePath()}}));
    QVERIFY(m_snacks.isEmpty());
  }

  void unsafeBytesAreNotSaved() {
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    service().on("GET", m_path, FakeReply::bytes(200, "<html><script>x</script></html>", "application/pdf"));
    m_savePath = m_dir.filePath(QStringLiteral("报告.pdf"));
    QVERIFY(finish(
        start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), artifact(QStringLiteral("报告.pdf"))))));
    // The name and the served content type both say PDF while the body is a web page. The bytes
    // are checked before the dialog, so the user is not asked for a place to store a file that
    // will be refused.
    QVERIFY(m_events.isEmpty());
    QCOMPARE(m_snacks, QStringList{QStringLiteral("结果文件格式不安全或内容不完整")});
    QVERIFY(!QFile::exists(*m_savePath));
  }

  void redirectsStayOnTheOrigin() {
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    // A second service has its own address and stands for a foreign origin. It would serve a valid
    // workbook, so a followed redirect would show up as a request there and as a save dialog.
    FakeService other;
    QVERIFY(other.start());
    other.on("GET", QStringLiteral("/steal"), FakeReply::bytes(200, kXlsx, kXlsxType));
    // Another host: refused, and the credentials never reach it.
    service().on("GET", m_path, FakeReply::redirect(302, other.url(QStringLiteral("/steal")).toEncoded()));
    QVERIFY(finish(
        start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), artifact(QStringLiteral("结果.xlsx"))))));
    QCOMPARE(other.requests().size(), 0);
    QCOMPARE(m_snacks.size(), 1);
    QVERIFY(m_events.isEmpty());
    // The same origin: followed.
    m_snacks.clear();
    // A relative target resolves against the service itself, so the origin stays the same and the
    // download continues there.
    service().on("GET", m_path, FakeReply::redirect(302, "/files/result.xlsx"));
    service().on("GET", QStringLiteral("/files/result.xlsx"), FakeReply::bytes(200, kXlsx, kXlsxType));
    QVERIFY(finish(
        start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), artifact(QStringLiteral("结果.xlsx"))))));
    QCOMPARE(m_events, QStringList{QStringLiteral("save:保存处理结果|结果.xlsx")});
    // The last request is the redirected one, and it still carries the bearer token. The header
    // has to survive a redirect within the origin for protected files to load.
    QCOMPARE(service().lastRequest().header("authorization"), QByteArray("Bearer tok"));
  }

  void repeatedCloudSaveKeepsItsRequestId() {
    AiChatWorkflow w = card(QStringLiteral("wf9"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed);
    openWith({w});
    service().on("GET", m_path, FakeReply::bytes(200, kXlsx, kXlsxType));
    service().on("POST", m_upload, FakeReply::ok({{"file_id", 9001}}));
    QVERIFY(finish(start(
        chat().workflowActions()._saveWorkflowArtifactToCloud(find("wf9"), artifact(QStringLiteral("结果.xlsx"))))));
    QVERIFY(finish(start(
        chat().workflowActions()._saveWorkflowArtifactToCloud(find("wf9"), artifact(QStringLiteral("结果.xlsx"))))));
    // Both uploads must carry the same id, and it is pinned to a literal value. Changing how the
    // id is built, or what goes into it, fails here even if the two uploads still agree with each
    // other.
    QCOMPARE(uploadIds(), QStringList(2, QStringLiteral("a814bbd2-df62-57e8-ae3f-0c4790e1e79b")));
    QCOMPARE(m_snacks, QStringList(2, QStringLiteral("已保存到云盘")));
    const QByteArray body = service().requests("POST", m_upload).first().body;
    QCOMPARE(formField(body, "origin_type"), QStringLiteral("ai_result"));
    QCOMPARE(formField(body, "storage_space"), QStringLiteral("cloud"));
    QCOMPARE(formField(body, "result_title"), QStringLiteral("结果.xlsx"));
    // A chart of the card under its own key; a failure reaches the chart card.
    QVERIFY(finish(start(
        chat().workflowActions()._saveWorkflowChart(find("wf9"), QByteArray("png"), QStringLiteral("图表.png")))));
    // The chart belongs to the same card but gets a different id from the workbook, so the two
    // uploads are not mistaken for repeats of one another.
    QCOMPARE(uploadIds().last(), QStringLiteral("1df6593d-03fd-59f1-a06c-f540436a353d"));
    // Called directly, the upload step throws instead of showing a message. Empty content gives
    // 422, and below a context of just a blank gives 403.
    EXPECT_FAILURE(run(chat().workflowActions()._uploadGeneratedFileToCloud(
                       QByteArray(), kContext, QStringLiteral("x.png"), QStringLiteral("k"))),
                   "ApiException", "结果文件为空", 422);
    EXPECT_FAILURE(run(chat().workflowActions()._uploadGeneratedFileToCloud(
                       QByteArray("x"), QStringLiteral(" "), QStringLiteral("x.png"), QStringLiteral("k"))),
                   "ApiException", "工作区无效", 403);
  }

  void jobFileSaveIgnoresASecondTap() {
    openWith({card(QStringLiteral("doc-1"), AiChatWorkflowKind::documentGeneration, AiChatWorkflowStatus::completed)});
    const QString file = QStringLiteral("/ai/artifact-workflows/doc-1/artifacts/art-1");
    // The delay keeps the first save running while the second one starts. With an instant reply
    // the two could run one after the other and nothing would be ignored.
    service().on("GET", file, FakeReply::bytes(200, kPdf, "application/pdf").withDelay(100ms));
    service().on("POST", m_upload, FakeReply::ok({{"file_id", 9002}}));
    const AiChatWorkflowArtifact pdf = artifact(QStringLiteral("报告.pdf"), kPdf.size(), QStringLiteral("art-1"));
    auto first = start(chat().workflowActions()._saveArtifactWorkflowFile(find("doc-1"), pdf));
    // The key is made of the action, the workflow id and the artifact id. It is already present
    // when start returns, before the reply arrives, and that is what lets the second tap be
    // recognised.
    QVERIFY(chat().workflowActions().workflowActionsInFlight().contains(QStringLiteral("artifact-save:doc-1:art-1")));
    QVERIFY(finish(start(chat().workflowActions()._saveArtifactWorkflowFile(find("doc-1"), pdf))));  // ignored
    QVERIFY(finish(first));
    QCOMPARE(service().requestCount("GET", file), 1);
    QCOMPARE(uploadIds(), QStringList{QStringLiteral("cecdfbb0-cbdb-54e8-a75c-f27b100f6b80")});
    QCOMPARE(m_snacks, QStringList{QStringLiteral("已保存到云盘")});
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
    // Downloading the job file: its own dialog title; opened afterwards when asked.
    m_savePath = m_dir.filePath(QStringLiteral("报告.pdf"));
    // The cloud saves above left no dialog event, so the two events compared next come from this
    // call alone.
    QVERIFY(finish(start(chat().workflowActions()._openArtifactWorkflowFile(find("doc-1"), pdf))));
    QCOMPARE(m_events, QStringList({QStringLiteral("save:保存生成结果|报告.pdf"), QStringLiteral("open:报告.pdf")}));
    QCOMPARE(m_snacks.last(), QStringLiteral("文件已打开"));
  }

  void identitySwitchMidDownloadDropsTheResult() {
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed)});
    service().on("GET", m_path, FakeReply::bytes(200, kXlsx, kXlsxType).withDelay(150ms));
    auto out =
        start(chat().workflowActions()._downloadWorkflowArtifact(find("wf1"), artifact(QStringLiteral("结果.xlsx"))));
    // Waits until the request has reached the server. Switching earlier could stop the download
    // before it began and would not exercise the late reply.
    QVERIFY(waitFor([&] { return downloads() == 1; }));
    // The user and token stay the same and just the context changes from 7 to 8. That is enough to
    // make the running download's result unwanted: no dialog and no message, though the action
    // still finishes.
    chat().setAccount({QStringLiteral("tok"), QStringLiteral("org_member:8"), QStringLiteral("u1")});
    QVERIFY(finish(out));
    QVERIFY(m_events.isEmpty());
    QVERIFY(m_snacks.isEmpty());
  }

  // ---- opening results ----

  void resultDialogAndEiaResultEntry() {
    AiChatWorkflow eia = card(QStringLiteral("wf_eia"), AiChatWorkflowKind::eiaReview, AiChatWorkflowStatus::completed);
    openWith({card(QStringLiteral("wf1"), AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed),
              card(QStringLiteral("doc-1"), AiChatWorkflowKind::documentGeneration, AiChatWorkflowStatus::completed), eia});
    // Spreadsheet and document cards open the dialog from local state, which is why no request is
    // expected after both calls.
    QVERIFY(finish(start(chat().workflowActions()._openWorkflowResult(find("wf1")))));
    QVERIFY(finish(start(chat().workflowActions()._openWorkflowResult(find("doc-1")))));
    QCOMPARE(m_events, QStringList({QStringLiteral("dialog:wf1|wired"), QStringLiteral("dialog:doc-1|wired")}));
    QCOMPARE(service().requests().size(), 0);

    // No project yet: the message, then the projects page without a link.
    m_events.clear();
    // This answer has no eia_project_id, so there is nothing to ask a result link for. The page is
    // still opened, with an empty link and title, recorded as "eia:|".
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "completed")}}));
    QVERIFY(finish(start(chat().workflowActions()._openWorkflowResult(find("wf_eia")))));
    QCOMPARE(m_snacks.last(), QStringLiteral("结果入口尚未就绪"));
    QCOMPARE(m_events, QStringList{QStringLiteral("eia:|")});

    // The status read and the result entry share the endpoint.
    auto entry = std::make_shared<Json>();
    // One handler serves both reads and tells them apart by the action parameter. It shares the
    // entry object with the loop below, so each round can change the answer without registering a
    // new handler.
    service().on("GET", m_path, [entry](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"eia_result_entry") {
        // The id comes from the status read, not from the restored card, which has none. Any other
        // value gets a 404 and would fail the accepted case.
        if (request.queryValue(QStringLiteral("id")) != u"77") return FakeReply::error(404, "no project", 404);
        return FakeReply::ok(*entry);
      }
      return FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "completed", {{"eia_project_id", "77"}})}});
    });
    const QString official = QStringLiteral("https://127.0.0.1/eia_review/result/77");
    // The first three links fail on the host, the path and the scheme in turn. The last one is on
    // the expected host under /eia_review/ and is accepted, with the name of the card's first file
    // as page title. It also uses the key resultUrl, so both spellings are read.
    for (const auto &[answer, expected] :
         {std::pair{Json{{"result_url", "https://evil.example/eia_review/77"}}, QStringLiteral("eia:|")},
          std::pair{Json{{"result_url", "https://127.0.0.1/elsewhere/77"}}, QStringLiteral("eia:|")},
          std::pair{Json{{"result_url", "javascript:alert(1)"}}, QStringLiteral("eia:|")},
          std::pair{Json{{"resultUrl", official.toStdString()}}, QStringLiteral("eia:") + official + QStringLiteral("|环评报告.pdf")}}) {
      m_events.clear();
      m_snacks.clear();
      *entry = answer;
      QVERIFY(finish(start(chat().workflowActions()._openWorkflowResult(find("wf_eia")))));
      QCOMPARE(m_events, QStringList{expected});
      // "eia:|" is 5 characters long, so a longer expected event means the link was accepted. Then
      // no message may appear, while a refused link gives exactly one.
      QCOMPARE(m_snacks, expected.size() > 5 ? QStringList() : QStringList{QStringLiteral("结果入口无效")});
    }
    QCOMPARE(find("wf_eia").eiaProjectId, QStringLiteral("77"));  // the fresh state was kept
  }

  // ---- EIA reviews ----

  void eiaStartOnceAndItsFailures() {
    openWith({card(QStringLiteral("wf_eia"), AiChatWorkflowKind::eiaReview, AiChatWorkflowStatus::ready)});
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "queued")}}).withDelay(100ms));
    auto first = start(chat().workflowActions()._startEiaReview(find("wf_eia")));
    // The reply is still delayed at this point, so the text must have been set before the request
    // was answered.
    QCOMPARE(find("wf_eia").statusText, QStringLiteral("正在提交"));
    QVERIFY(finish(start(chat().workflowActions()._startEiaReview(find("wf_eia")))));  // a second tap
    QVERIFY(finish(first));
    const QList<Json> startsSent = posts("start_eia");
    // Two calls were made and one request was sent. A second request could submit the review
    // twice.
    QCOMPARE(startsSent.size(), 1);
    QCOMPARE(startsSent.first()["validation_type"], "credits");
    // This is the classification of file 801 on the card. A start paid by credits carries no
    // review code field at all.
    QCOMPARE(startsSent.first()["classification"], "环评报告");
    QVERIFY(!startsSent.first().contains("review_code"));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::queued);
    // A queued review is not finished, so the card is subscribed to follow its further progress.
    QCOMPARE(chat().workflows().workflowSubscriptionIds(), QList<QString>{QStringLiteral("wf_eia")});

    // This conflict is recognised by its error_key and puts the card back to ready, so the user
    // can confirm and start again. The 500 below has no such key and ends in failed.
    service().on("POST", m_path, FakeReply::json(409, {{"status", "error"}, {"message", "请确认材料类型"}, {"error_key", "EIA_ARCHIVE_CONFIRMATION_REQUIRED"}}));
    QVERIFY(finish(start(chat().workflowActions()._startEiaReview(find("wf_eia")))));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::ready);
    QCOMPARE(find("wf_eia").statusText, QStringLiteral("需要确认材料类型"));
    service().on("POST", m_path, FakeReply::error(500, "busy", 500));
    QVERIFY(finish(start(chat().workflowActions()._startEiaReview(find("wf_eia")))));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::failed);
    QCOMPARE(find("wf_eia").statusText, QStringLiteral("提交失败"));
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
  }

  void eiaReviewCode() {
    openWith({card(QStringLiteral("wf_eia"), AiChatWorkflowKind::eiaReview, AiChatWorkflowStatus::quotaRequired)});
    // Cancelled: nothing sent, the card as it was.
    QVERIFY(finish(start(chat().workflowActions()._showEiaReviewCodeDialog(find("wf_eia")))));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::quotaRequired);
    // With m_code unset the dialog counts as cancelled, so the action must stop before it touches
    // the card or the server.
    QCOMPARE(posts("start_eia").size(), 0);
    // Refused: "审核码无效" with the server's message.
    service().on("POST", m_path, FakeReply::error(400, "审核码已被使用", 0));
    m_code = QStringLiteral("BAD-1");
    QVERIFY(finish(start(chat().workflowActions()._showEiaReviewCodeDialog(find("wf_eia")))));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::reviewCodeRequired);
    QCOMPARE(find("wf_eia").statusText, QStringLiteral("审核码无效"));
    QCOMPARE(find("wf_eia").errorMessage, QStringLiteral("审核码已被使用"));
    // Accepted.
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "running")}}));
    m_code = QStringLiteral("GOOD-2");
    QVERIFY(finish(start(chat().workflowActions()._showEiaReviewCodeDialog(find("wf_eia")))));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::running);
    // The refused code was sent as a start too, so the accepted one is the last request in the
    // list.
    const Json body = posts("start_eia").last();
    QCOMPARE(body["validation_type"], "code");
    QCOMPARE(body["review_code"], "GOOD-2");
    QCOMPARE(m_events.count(QStringLiteral("code-dialog")), 3);
  }

  void eiaRechargeStandIn() {
    openWith({card(QStringLiteral("wf_eia"), AiChatWorkflowKind::eiaReview, AiChatWorkflowStatus::quotaRequired)});
    // Closed without a purchase: no request at all.
    QVERIFY(finish(start(chat().workflowActions()._openEiaRecharge(find("wf_eia")))));
    // m_purchase is false here, and without a purchase the entitlement is not asked for.
    QCOMPARE(m_events, QStringList{QStringLiteral("recharge")});
    QCOMPARE(service().requests().size(), 0);
    m_purchase = true;
    // The replies are used up in order by the three calls below. The first gives credits as the
    // text "0", which counts as none, the second gives the number 3, and the third is a server
    // error.
    service().onSequence("POST", m_path, {FakeReply::ok({{"entitlement", {{"credits", "0"}}}}),
                                          FakeReply::ok({{"entitlement", {{"credits", 3}}}}), FakeReply::error(500, "x", 500)});
    QVERIFY(finish(start(chat().workflowActions()._openEiaRecharge(find("wf_eia")))));
    QCOMPARE(m_snacks.last(), QStringLiteral("充值完成后即可开始审核"));
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::quotaRequired);
    QCOMPARE(posts("eia_entitlement").size(), 1);
    QVERIFY(finish(start(chat().workflowActions()._openEiaRecharge(find("wf_eia")))));
    // 3 credits are enough to release the card from quotaRequired to ready. The purchase itself
    // does not do this; the status follows the entitlement answer.
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::ready);
    QCOMPARE(find("wf_eia").statusText, QStringLiteral("额度已到账，可以开始"));
    QVERIFY(finish(start(chat().workflowActions()._openEiaRecharge(find("wf_eia")))));
    QCOMPARE(m_snacks.last(), QStringLiteral("暂时无法刷新额度，请稍后重试"));
  }

  void eiaCancel() {
    openWith({card(QStringLiteral("wf_eia"), AiChatWorkflowKind::eiaReview, AiChatWorkflowStatus::ready)});
    // Taken already: the message and the server's current state.
    service().on("POST", m_path, FakeReply::json(409, {{"status", "error"}, {"message", "已提交"}, {"errorCode", 409}}));
    // After the 409 the card is refreshed through this read, which moves it from ready to running.
    // Without it the card would keep offering a cancel that the server refuses.
    service().on("GET", m_path, FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "running")}}));
    QVERIFY(finish(start(chat().workflowActions()._cancelEiaReview(find("wf_eia")))));
    QCOMPARE(m_snacks, QStringList{QStringLiteral("任务已经提交，当前无法撤回")});
    QCOMPARE(find("wf_eia").status, AiChatWorkflowStatus::running);
    // Not cancelled by the answer: shown as it is, nothing put back.
    m_snacks.clear();
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "running")}}));
    QVERIFY(finish(start(chat().workflowActions()._cancelEiaReview(find("wf_eia")))));
    QVERIFY(m_snacks.isEmpty());
    // The files go back to the composer on a confirmed cancellation, not on a mere successful
    // reply. Here the server says the review is running, so it keeps them.
    QCOMPARE(m_uploads->tasksForContext(kContext).size(), 0);
    // Cancelled: the named file goes back to the composer, the unnamed one does not.
    service().on("POST", m_path, FakeReply::ok({{"workflow", row("wf_eia", "eia_review", "cancelled")}}));
    QVERIFY(finish(start(chat().workflowActions()._cancelEiaReview(find("wf_eia")))));
    QCOMPARE(m_snacks, QStringList{QStringLiteral("已取消审核，可继续用该附件提问")});
    const auto tasks = m_uploads->tasksForContext(kContext);
    // The card has two files, and 802 has no name, so a single task remains.
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first()->fileId, std::optional<qint64>(801));
    // The restored attachment carries the chat session id, which ties it to this conversation. Its
    // file id 801 is already known from the card.
    QCOMPARE(tasks.first()->uploadFields.value(QStringLiteral("chat_session_id")), kSession);
    QVERIFY(chat().workflowActions().workflowActionsInFlight().isEmpty());
  }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it for the slots and signals to link.
VELTRO_TEST_MAIN(AiChatWorkflowFilesTest)
#include "ai_chat_workflow_files_test.moc"
