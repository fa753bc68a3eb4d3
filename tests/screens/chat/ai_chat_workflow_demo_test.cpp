// The newcomer's road through the demo session's workflow cards against the development service
// program: the spreadsheet card is analysed (its first start's answer is lost and the card confirms
// it from the service) until its chart shows in place of the card; the presentation outline is
// confirmed; the fill action's dialog refuses a blank requirement and keeps the dialog. Screenshots
// of the card states and the layout check at 1280x720 and 800x600.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "controllers/chat/ai_chat_screen_state.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "providers/files/upload_provider.h"
#include "screens/chat/ai_chat_screen.h"
#include "widgets/kit/app_lifecycle.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

class AiChatWorkflowDemoTest : public QObject {
  Q_OBJECT

 private:
  QProcess m_service;
  QString m_origin;

  template <typename T>
  T *find(QWidget *root, const QString &name) {
    T *found = root->findChild<T *>(name);
    if (found == nullptr && root->window() != nullptr) found = root->window()->findChild<T *>(name);
    return found;
  }
  void shoot(QWidget *pane, const QString &name) {
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      pane->resize(size);
      QTest::qWait(200);
      QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(pane).isEmpty(), 10000);
      VERIFY_LAYOUT(pane);
      grabPicture(pane, QStringLiteral("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    m_service.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/veltro_dev_service"));
    m_service.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    m_service.start();
    QVERIFY2(m_service.waitForStarted(10000), qPrintable(m_service.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_service.canReadLine(), 15000);
    const QString line = QString::fromUtf8(m_service.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("listening on ")), qPrintable(line));
    m_origin = line.mid(13);
  }
  void cleanupTestCase() {
    m_service.kill();
    m_service.waitForFinished(5000);
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
  }

  void theDemoCardsWork() {
    Harness h;
    QVERIFY(h.start());
    BuildConfig::overrideOrigin(m_origin);
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    files::UploadProvider uploads(h.auth->apiService(), &h.activity);
    AppContext::Dependencies dependencies;
    dependencies.uploads = &uploads;
    auto ctx = makeContext(h, std::move(dependencies));
    awaitTask(h.auth->login(QStringLiteral("13800000001"), QStringLiteral("Demo@2026"),
                            account::AgreementConsentPayload::current()));
    QVERIFY(waitFor([&] { return h.auth->isIdentityContextReady(); }, 15000));

    auto engine = makeAiChatScreenState(*ctx);
    chat::AiChatScreenState *state = engine.get();
    state->setEntrySessionPolicy(chat::AiChatEntrySessionPolicy::resumeLatest);
    chat::AiChatScreen pane(*state, *h.auth, async::Clock::system(), {});
    QStringList snacks;
    connect(state, &chat::AiChatScreenState::snackBar, this, [&snacks](const QString &t) { snacks << t; });
    pane.adoptState(std::move(engine));
    pane.resize(1280, 720);
    pane.show();
    async::runDetached(state->_bootstrapChatAndResumePendingMessage());
    QVERIFY(waitFor([&] { return state->messageById(QStringLiteral("m_demo_wa")) != nullptr; }, 15000));

    QTRY_VERIFY(find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_wf_demo_sheet")));
    QVERIFY(find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_doc-1")));
    QVERIFY(find<QWidget>(&pane, QStringLiteral("presentation_outline")));
    QVERIFY(find<QPushButton>(&pane, QStringLiteral("eia_recharge_wf_demo_eia")));
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_cards"));

    // The fill action asks for a requirement; a blank one is refused and the dialog stays.
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("spreadsheet_fill_wf_demo_sheet")), Qt::LeftButton);
    QTRY_VERIFY(find<QPlainTextEdit>(&pane, QStringLiteral("spreadsheet_requirement_input")));
    auto *input = find<QPlainTextEdit>(&pane, QStringLiteral("spreadsheet_requirement_input"));
    QCOMPARE(input->toPlainText(), QStringLiteral("分析这份监测数据表"));
    input->setPlainText(QStringLiteral("   "));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("spreadsheet_requirement_submit")), Qt::LeftButton);
    auto *error = find<QLabel>(&pane, QStringLiteral("spreadsheet_requirement_error"));
    QVERIFY(error && error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("请说明具体要求"));
    QCOMPARE(input->toPlainText(), QStringLiteral("   "));
    grabPicture(pane.window(), QStringLiteral("ai_chat_workflow_requirement_dialog.png"));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("spreadsheet_requirement_cancel")), Qt::LeftButton);
    QTRY_VERIFY(state->workflowActionsInFlight().isEmpty());

    // Analyse: the lost answer of the start is confirmed, then the poll follows the job to its chart.
    // The card is built again once the dialog's action ended; its buttons are enabled then.
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("spreadsheet_analyze_wf_demo_sheet")) &&
                find<QPushButton>(&pane, QStringLiteral("spreadsheet_analyze_wf_demo_sheet"))->isEnabled());
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("spreadsheet_analyze_wf_demo_sheet")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state->workflowActionsInFlight().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(state->_findWorkflow(QStringLiteral("wf_demo_sheet"))->status ==
                                 chat::AiChatWorkflowStatus::running,
                             10000);
    QTRY_VERIFY(find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_progress_wf_demo_sheet")));
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_running"));
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>(&pane, QStringLiteral("ai_chat_inline_chart_wf_demo_sheet")), 15000);
    QVERIFY(!find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_wf_demo_sheet")));
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_chart"));

    // The presentation outline is confirmed and the job runs.
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("artifact_confirm_ppt-1"))->isEnabled());
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("artifact_confirm_ppt-1")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state->workflowActionsInFlight().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(state->_findWorkflow(QStringLiteral("ppt-1"))->status == chat::AiChatWorkflowStatus::running,
                             10000);
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("artifact_cancel_ppt-1")));
    QTRY_VERIFY(!find<QWidget>(&pane, QStringLiteral("presentation_outline")));
  }
};

VELTRO_TEST_MAIN(AiChatWorkflowDemoTest)
#include "ai_chat_workflow_demo_test.moc"
