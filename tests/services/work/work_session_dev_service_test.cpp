// The work session client against the development service's scripted agent: a session is created,
// a prompt delivers a file that passes the verified download and becomes the report, and the event
// stream reports the turn; a session the service does not know is refused.

#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "models/work/work_report_result.h"
#include "outcome.h"
#include "routes.h"
#include "services/work/work_session_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

// Runs the work session client against a development service started inside the test process.
// Before each test a new service is created and the build configuration's origin is pointed at it,
// which is how the client learns the address. The main test follows one session in order, as each
// step feeds the next: the created id addresses the prompt, the prompt yields the file, and files
// and messages together make the report. The other test presents a token the service never issued
// and expects code 401.
class WorkSessionDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    m_service = std::make_unique<dev::DevService>();
    // Port 0 lets the system pick a free port, so the origin can only be read after this call.
    QVERIFY(m_service->listen(0));
    dev::registerWorkSessionRoutes(*m_service);
    BuildConfig::overrideOrigin(m_service->origin());
  }
  void cleanup() {
    m_service.reset();
    // The override is static state and would otherwise outlive the service it points at.
    BuildConfig::clearOverrides();
  }

  void scriptedTurnDeliversAVerifiedReport() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    WorkSessionService work(QStringLiteral("org_member:1"), token);
    const auto skills = run(work.skills());
    EXPECT_VALUE(skills);
    QCOMPARE(skills->value->size(), 4);

    const auto created = run(work.create(std::nullopt, "crt_1", {}, std::nullopt, QStringLiteral("work-document"),
                                         QStringLiteral("排污许可执行报告"), std::nullopt));
    EXPECT_VALUE(created);
    const QString id = QString::fromStdString(created->value->at("id").get<std::string>());
    EXPECT_VALUE(run(work.send(id, QStringLiteral("写一份年度执行报告"), QStringLiteral("上下文"), "msg_1")));

    const auto files = run(work.files(id));
    EXPECT_VALUE(files);
    QCOMPARE(files->value->size(), 1);
    const auto bytes = run(work.downloadVerified(id, files->value->at(0)));
    EXPECT_VALUE(bytes);
    QVERIFY(bytes->value->contains("年度执行报告"));

    const auto messages = run(work.messages(id));
    EXPECT_VALUE(messages);
    const WorkReportResult report(*files->value, *messages->value, std::nullopt, false);
    QCOMPARE(QString::fromStdString(report.current()->at("path").get<std::string>()),
             QStringLiteral("outputs/排污许可执行报告_v1.docx"));
    QCOMPARE(report.fileRevision(), std::optional<qint64>(1));

    auto status = run(work.status(id));
    EXPECT_VALUE(status);
    QCOMPARE(status->value->at("type"), Json("idle"));

    // The stream is opened after the turn has already gone idle, so these events must also reach a
    // reader that joins late.
    auto stream = work.events(id);
    QStringList types;
    for (int i = 0; i < 3; ++i) {
      auto event = run(stream->next());
      EXPECT_VALUE(event);
      // An empty optional fails here, before it is dereferenced below.
      QVERIFY(event->value->has_value());
      types << QString::fromStdString((**event->value).at("type").get<std::string>());
    }
    QCOMPARE(types, QStringList({"session.status", "message.updated", "session.status"}));
    stream->cancel();
  }

  void unknownSessionIsRefused() {
    WorkSessionService work(QStringLiteral("org_member:1"), QStringLiteral("nobody"));
    EXPECT_FAILURE(run(work.allSessions()), "WorkRequestException",
                   QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。"), 401);
  }

 private:
  std::unique_ptr<dev::DevService> m_service;
};

VELTRO_TEST_MAIN(WorkSessionDevServiceTest)
#include "work_session_dev_service_test.moc"
