// The work session client against the development service's scripted agent: a session is created,
// a prompt delivers a file that passes the verified download and becomes the report, and the event
// stream reports the turn; a session the service does not know is refused; a restart keeps the
// sessions.

#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "work/models/work_report_result.h"
#include "work/models/work_session_display.h"
#include "fake_service.h"
#include "outcome.h"
#include "routes.h"
#include "work/services/work_session_service.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

namespace {
std::optional<Json> workCompletedManifestOf(const QList<Json> &messages) { return workCompletedManifest(messages); }
}  // namespace

// Each test runs against its own service: init makes one and cleanup destroys it, so no session
// carries over from one test to the next. No address is handed to the clients; they find the
// service through the origin that BuildConfig is told to use.
class WorkSessionDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    m_service = std::make_unique<dev::DevService>();
    // Port 0 lets the system pick a free port, so test programs running side by side don't
    // collide.
    QVERIFY(m_service->listen(0));
    dev::registerWorkSessionRoutes(*m_service);
    // The origin holds the port just picked, so this has to come after listen() and before a test
    // makes its client.
    BuildConfig::overrideOrigin(m_service->origin());
  }
  void cleanup() {
    m_service.reset();
    BuildConfig::clearOverrides();
  }

  // The steps build on one another: the id from create() is used by the calls after it, and the
  // listed file is the one that is downloaded and then reported.
  void scriptedTurnDeliversAVerifiedReport() {
    // The token is taken straight from the service's state, so no login request has to be made
    // first.
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    WorkSessionService work(QStringLiteral("org_member:1"), token);
    const auto skills = run(work.skills());
    EXPECT_VALUE(skills);
    // skills() can leave out entries by client edition, so this counts what the client returns,
    // which may be fewer than the service sends.
    QCOMPARE(skills->value->size(), 4);

    const auto created = run(work.create(std::nullopt, "crt_1", {}, std::nullopt, QStringLiteral("work-document"),
                                         QStringLiteral("排污许可执行报告"), std::nullopt));
    EXPECT_VALUE(created);
    const QString id = QString::fromStdString(created->value->at("id").get<std::string>());
    EXPECT_VALUE(run(work.send(id, QStringLiteral("写一份年度执行报告"), QStringLiteral("上下文"), "msg_1")));

    // There is no waiting here: the file must be registered by the time send() returns. The longer
    // scripts further down have to poll.
    const auto files = run(work.files(id));
    EXPECT_VALUE(files);
    QCOMPARE(files->value->size(), 1);
    // The whole entry is passed, not just its path, because the bytes are checked against the size
    // and digest it registers.
    const auto bytes = run(work.downloadVerified(id, files->value->at(0)));
    EXPECT_VALUE(bytes);
    QVERIFY(bytes->value->contains("年度执行报告"));

    const auto messages = run(work.messages(id));
    EXPECT_VALUE(messages);
    // The report is worked out from the file list and the messages together. The session's title
    // becomes the file name, and the suffix _v1 goes with the revision 1 expected below.
    const WorkReportResult report(*files->value, *messages->value, std::nullopt, false);
    QCOMPARE(QString::fromStdString(report.current()->at("path").get<std::string>()),
             QStringLiteral("outputs/排污许可执行报告_v1.docx"));
    QCOMPARE(report.fileRevision(), std::optional<qint64>(1));

    auto status = run(work.status(id));
    EXPECT_VALUE(status);
    QCOMPARE(status->value->at("type"), Json("idle"));

    // The stream is first read when the turn is already over, so the test relies on the service
    // handing a late listener the events of that turn.
    auto stream = work.events(id);
    QStringList types;
    for (int i = 0; i < 3; ++i) {
      auto event = run(stream->next());
      EXPECT_VALUE(event);
      // There are two layers: the outcome has a value when next() succeeded, and that value is
      // itself empty when the stream has ended.
      QVERIFY(event->value->has_value());
      types << QString::fromStdString((**event->value).at("type").get<std::string>());
    }
    QCOMPARE(types, QStringList({"session.status", "message.updated", "session.status"}));
    stream->cancel();
  }

  void scriptedInspectionAsksWaitsForPermissionAndDelivers() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000002"));
    WorkSessionService work(QStringLiteral("org_member:1"), token);
    const auto created = run(work.create(std::nullopt, "crt_2", {}, QStringLiteral("full"), QStringLiteral("site-inspection"),
                                         QStringLiteral("东区巡检"), std::nullopt));
    EXPECT_VALUE(created);
    QVERIFY(created->value->at("metadata").contains("workflow"));
    const QString id = QString::fromStdString(created->value->at("id").get<std::string>());
    EXPECT_VALUE(run(work.send(id, QStringLiteral("整理巡检"), std::nullopt, "msg_a")));
    // The first turn of a dialogue session asks.
    auto status = run(work.status(id));
    EXPECT_VALUE(status);
    QCOMPARE(status->value->at("type"), Json("waiting_input"));
    const Json group = status->value->at("questions").at(0);
    // One list of answers is given for each question, in the order of the group: the first
    // question gets the Word report, the second DA001. The row expected below pairs them the same
    // way.
    EXPECT_VALUE(run(work.replyQuestion(id, QString::fromStdString(group["id"].get<std::string>()),
                                        {QStringList{QStringLiteral("Word 报告")}, QStringList{QStringLiteral("DA001")}})));
    // This is read at once after the reply, while the scripted work is still going on; the switch
    // to idle is checked once the files are there.
    QCOMPARE(run(work.status(id))->value->at("type"), Json("busy"));
    // The answered group stays in the conversation with the user's choices.
    const auto asked = run(work.messages(id));
    EXPECT_VALUE(asked);
    QStringList tools;
    for (const Json &entry : workDisplayMessages(*asked->value)) {
      for (const WorkToolRow &row : workMessageView(entry, {}, true).tools) tools << row.title + u':' + row.subtitle;
    }
    QCOMPARE(tools, QStringList{QStringLiteral("question:本次需要哪种成果？ Word 报告；涉及哪些排放口或设施？ DA001")});
    // A work-mode session ("ask") asks for the command first.
    const auto asking = run(work.create(std::nullopt, "crt_4", {}, QStringLiteral("ask"), QStringLiteral("site-inspection"),
                                        QStringLiteral("西区"), std::nullopt));
    const QString workId = QString::fromStdString(asking->value->at("id").get<std::string>());
    EXPECT_VALUE(run(work.send(workId, QStringLiteral("巡检"), std::nullopt, "msg_w")));
    const auto permissions = run(work.permissions(workId));
    EXPECT_VALUE(permissions);
    QCOMPARE(permissions->value->size(), 1);
    QCOMPARE(permissions->value->at(0).at("permission"), Json("bash"));
    EXPECT_VALUE(run(work.replyPermission(workId, QString::fromStdString(permissions->value->at(0).at("id").get<std::string>()),
                                          QStringLiteral("once"))));
    QCOMPARE(run(work.status(workId))->value->at("type"), Json("busy"));
    // After the work spell the outputs are registered with their digests.
    QList<Json> files;
    // A listing that fails leaves `files` as it was and the next round tries again. The session
    // watched is the first one, `id`; the "ask" session isn't looked at again.
    QVERIFY(waitFor(
        [&] {
          const auto listed = run(work.files(id));
          if (listed->value) files = *listed->value;
          return files.size() == 5;
        },
        15000));
    QCOMPARE(run(work.status(id))->value->at("type"), Json("idle"));
    QStringList kinds;
    for (const Json &file : files) {
      // The part after the last dot is the kind, so outputs/监测数据.xlsx gives xlsx. The comparison
      // below also fixes the order in which the files are listed.
      kinds << QString::fromStdString(file.at("path").get<std::string>()).section(u'.', -1);
      EXPECT_VALUE(run(work.downloadVerified(id, file)));
    }
    QCOMPARE(kinds, QStringList({"docx", "pdf", "md", "png", "xlsx"}));
    // The table reads page by page and refuses a changed version.
    const auto page = run(work.table(id, QStringLiteral("table"), QStringLiteral("outputs/监测数据.xlsx"), 20));
    EXPECT_VALUE(page);
    QCOMPARE(page->value->at("rows").size(), size_t(20));
    QCOMPARE(page->value->at("hasMore"), Json(true));
    // This digest has the right length but isn't the file's, so the refusal is the 409 for changed
    // content.
    EXPECT_FAILURE(run(work.table(id, QStringLiteral("table"), QStringLiteral("outputs/监测数据.xlsx"), 0, QString(64, u'0'))),
                   "WorkRequestException", QStringLiteral("成果已经变化，请重新打开表格，未合并不同版本。"), 409);
    // The form keeps its revision and its required name.
    EXPECT_VALUE(run(work.saveForm(id, QStringLiteral("project"), Json{{"name", "东区"}}, 0)));
    EXPECT_FAILURE(run(work.saveForm(id, QStringLiteral("project"), Json{{"name", "东区"}}, 0)), "WorkRequestException",
                   QStringLiteral("表单已在其他设备修改或任务正在运行，请刷新后核对。"), 409);
    EXPECT_FAILURE(run(work.saveForm(id, QStringLiteral("project"), Json::object(), 1)), "WorkRequestException",
                   QStringLiteral("请核对已配置的字段、必填项及数值。"), 422);
  }

  void reviewRunPrintsAManifestThatPassesTheReviewCheck() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000003"));
    WorkSessionService work(QStringLiteral("org_member:1"), token);
    const auto created = run(work.create(std::nullopt, "crt_3", {}, QStringLiteral("full"), QStringLiteral("material-review"),
                                         QStringLiteral("预审"), std::nullopt));
    EXPECT_VALUE(created);
    const QString id = QString::fromStdString(created->value->at("id").get<std::string>());
    // The capability comes from the created session itself. reviewResult() matches the manifest's
    // request, revision and snapshot against it, so a made-up one would be refused.
    const Json capability = created->value->at("metadata").at("capability");
    EXPECT_VALUE(run(work.send(id, QStringLiteral("预审材料"), std::nullopt, "msg_r")));
    QList<Json> messages;
    QVERIFY(waitFor(
        [&] {
          messages = *run(work.messages(id))->value;
          // The first message is the prompt; the manifest can't be looked for until the agent's
          // reply is there as the second.
          return messages.size() == 2;
        },
        15000));
    const auto manifest = workCompletedManifestOf(messages);
    QVERIFY(manifest);
    const auto review = run(work.reviewResult(id, capability, *manifest));
    EXPECT_VALUE(review);
    // The review check accepts this flag only together with a list of what is missing, so a true
    // value here also shows that the scripted result names its gaps.
    QCOMPARE(review->value->at("result").at("needs_materials"), Json(true));
    // The seeded report-first session is there for every account.
    const auto sessions = run(work.allSessions());
    bool seeded = false;
    for (const Json &session : *sessions->value) seeded = seeded || session.at("id") == Json("ses_report_demo");
    QVERIFY(seeded);
  }

  // The agent's sessions are there after the service restarts, with what was said in them.
  void aRestartKeepsTheSessions() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The service made by init has no data folder. It is replaced before the token and the session
    // are made, so that both end up in the folder.
    restartWith(folder.path());
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    QString id;
    {
      // This client lives in a scope of its own, so it is gone before the service it talks to is
      // replaced. Only the id is carried over.
      WorkSessionService work(QStringLiteral("org_member:1"), token);
      const auto created = run(work.create(std::nullopt, "crt_kept", {}, std::nullopt, QStringLiteral("work-document"),
                                           QStringLiteral("整改说明"), std::nullopt));
      EXPECT_VALUE(created);
      id = QString::fromStdString(created->value->at("id").get<std::string>());
      EXPECT_VALUE(run(work.send(id, QStringLiteral("写一份整改说明"), QStringLiteral("上下文"), "msg_kept")));
    }
    restartWith(folder.path());
    // A new client is made once the new origin is set, but with the old token: the login has to
    // survive the restart as well as the session.
    WorkSessionService work(QStringLiteral("org_member:1"), token);
    const auto messages = run(work.messages(id));
    EXPECT_VALUE(messages);
    // first() must not be called on an empty list, so this check has to stay ahead of the next
    // one.
    QVERIFY(!messages->value->isEmpty());
    QCOMPARE(messages->value->first().at("info").at("role"), Json("user"));
  }

  void unknownSessionIsRefused() {
    // The service never issued this token, so the 401 concerns the caller's login and not some
    // session id.
    WorkSessionService work(QStringLiteral("org_member:1"), QStringLiteral("nobody"));
    EXPECT_FAILURE(run(work.allSessions()), "WorkRequestException",
                   QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。"), 401);
  }

 private:
  // A new service on the data of `folder`, as after a restart.
  void restartWith(const QString &folder) {
    // The old service is destroyed before the next one is constructed. Assigning directly would
    // build the second while the first still held the same data folder.
    m_service.reset();
    m_service = std::make_unique<dev::DevService>();
    // The folder is set before the routes are registered and the service listens, so no request
    // can arrive ahead of the stored data.
    m_service->state().setDataFolder(folder);
    dev::registerWorkSessionRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
  }

  std::unique_ptr<dev::DevService> m_service;
};

VELTRO_TEST_MAIN(WorkSessionDevServiceTest)
#include "work_session_dev_service_test.moc"
