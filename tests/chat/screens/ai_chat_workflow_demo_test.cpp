// The newcomer's road through the demo session's workflow cards against the development service
// program: the spreadsheet card is analysed (its first start's answer is lost and the card confirms
// it from the service) until its chart shows in place of the card; the chart goes to the cloud
// drive; the result dialog saves and opens the xlsx, keeps the macro workbook closed and refuses
// the page named .pdf; the presentation outline is confirmed, the job fails once and a retry
// completes it; the EIA card refuses a wrong review code and starts with the right one; the fill
// action's dialog refuses a blank requirement and keeps the dialog. Screenshots of the card states
// and the dialogs, and the layout check at 1280x720 and 800x600.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_screen.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "kit/app_lifecycle.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QProcess>
#include <QPushButton>
#include <QWheelEvent>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

class AiChatWorkflowDemoTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_data;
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
    // A data folder of its own: what the service keeps must not outlive the test.
    m_service.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-folder"), m_data.path()});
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
    QTRY_VERIFY(state->workflowActions().workflowActionsInFlight().isEmpty());

    // Analyse: the lost answer of the start is confirmed, then the poll follows the job to its chart.
    // The card is built again once the dialog's action ended; its buttons are enabled then.
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("spreadsheet_analyze_wf_demo_sheet")) &&
                find<QPushButton>(&pane, QStringLiteral("spreadsheet_analyze_wf_demo_sheet"))->isEnabled());
    // The card pressed stays where it was while it is rebuilt.
    chat::AiChatMessageListView *list = pane.messageList();
    const auto placeOf = [&](const QString &name) -> std::optional<int> {
      QWidget *w = find<QWidget>(&pane, name);
      if (!w || !w->isVisible()) return std::nullopt;
      return w->mapTo(list->viewport(), QPoint(0, 0)).y();
    };
    // Scrolled up to the card, as the user does to press it (the view no longer follows the end).
    for (int i = 0; i < 3; ++i) {
      QWidget *sheet = find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_wf_demo_sheet"));
      QVERIFY(sheet);
      list->setScrollOffset(list->scrollOffset() + (80 - sheet->mapTo(list->viewport(), QPoint(0, 0)).y()));
      settle();
    }
    const std::optional<int> before = placeOf(QStringLiteral("ai_chat_workflow_wf_demo_sheet"));
    QVERIFY(before && *before > -40 && *before < list->viewport()->height());
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("spreadsheet_analyze_wf_demo_sheet")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state->workflowActions().workflowActionsInFlight().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(state->workflows()._findWorkflow(QStringLiteral("wf_demo_sheet"))->status ==
                                 chat::AiChatWorkflowStatus::running,
                             10000);
    QTRY_VERIFY(find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_progress_wf_demo_sheet")));
    settle();
    const std::optional<int> after = placeOf(QStringLiteral("ai_chat_workflow_wf_demo_sheet"));
    QVERIFY(after);
    QCOMPARE(*after, *before);
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_running"));
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>(&pane, QStringLiteral("ai_chat_inline_chart_wf_demo_sheet")), 15000);
    QVERIFY(!find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_wf_demo_sheet")));
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_chart"));

    // The wheel over the chart scrolls the conversation (Ctrl+wheel would zoom the chart).
    QWidget *inlineChart = find<QWidget>(&pane, QStringLiteral("ai_chat_inline_chart_wf_demo_sheet"));
    {
      QWidget *plot = inlineChart->findChild<QWidget *>(QStringLiteral("ai_chart_plot"));
      QVERIFY(plot && plot->isVisible());
      list->setScrollOffset(list->maximumScrollOffset() / 2);
      settle();
      const double offset = list->scrollOffset();
      QVERIFY(offset > 0 && offset < list->maximumScrollOffset());
      // A wheel the pointer's widget leaves goes on to its parents, as the window system's does.
      QWidget *taker = nullptr;
      QPointF at(plot->width() / 2.0, plot->height() / 2.0);
      for (QWidget *w = plot; w && !taker; w = w->parentWidget()) {
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted()) taker = w;
        at = w->mapToParent(at);
      }
      QVERIFY(taker != nullptr && taker != plot);
      QTRY_VERIFY(list->scrollOffset() < offset);
    }

    // The chart goes to the cloud drive.
    QTest::mouseClick(inlineChart->findChild<QPushButton *>(QStringLiteral("ai_chart_save_cloud")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pane.window()->findChild<QLabel *>() != nullptr &&
                                 [&] {
                                   for (QLabel *l : pane.window()->findChildren<QLabel *>()) {
                                     if (l->text() == QStringLiteral("已保存到云盘") && l->isVisible()) return true;
                                   }
                                   return false;
                                 }(),
                             10000);

    // The result dialog: the xlsx is saved where the user chooses and opened; the macro workbook
    // is only shown in its folder; the page named .pdf is refused after its download.
    QTemporaryDir saveDir;
    QStringList handled;
    state->workflowActions().setSaveFileChooser(
        [&saveDir](QString, QString proposed) -> QCoro::Task<std::optional<QString>> {
          co_return saveDir.filePath(proposed);
        });
    state->workflowActions().setLocalFileHandlers(
        [&handled](QString path) -> QCoro::Task<bool> {
          handled << QStringLiteral("open:") + QFileInfo(path).fileName();
          co_return true;
        },
        [&handled](QString path) -> QCoro::Task<bool> {
          handled << QStringLiteral("reveal:") + QFileInfo(path).fileName();
          co_return true;
        });
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("ai_chat_inline_chart_details_wf_demo_sheet")), Qt::LeftButton);
    QTRY_VERIFY(find<QWidget>(&pane, QStringLiteral("workflow_result_dialog")));
    QWidget *dialog = find<QWidget>(&pane, QStringLiteral("workflow_result_dialog"));
    QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("workflow_result_markdown")));
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("workflow_result_artifact_原始监测数据.xlsx")));  // over 128 MiB
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      pane.window()->resize(size);
      QTest::qWait(200);
      VERIFY_LAYOUT(dialog);
      grabPicture(pane.window(), QStringLiteral("ai_chat_workflow_result_dialog_%1x%2.png").arg(size.width()).arg(size.height()));
    }
    const auto fileButton = [&](const QString &file, const char *button) {
      QWidget *row = dialog->findChild<QWidget *>(QStringLiteral("workflow_result_artifact_") + file);
      return row != nullptr ? row->findChild<QPushButton *>(QString::fromLatin1(button)) : nullptr;
    };
    QVERIFY(fileButton(QStringLiteral("监测数据分析结果.xlsx"), "workflow_result_artifact_open"));
    QTest::mouseClick(fileButton(QStringLiteral("监测数据分析结果.xlsx"), "workflow_result_artifact_open"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snacks.contains(QStringLiteral("结果已打开")), 10000);
    QCOMPARE(handled, QStringList{QStringLiteral("open:监测数据分析结果.xlsx")});
    QFile workbook(saveDir.filePath(QStringLiteral("监测数据分析结果.xlsx")));
    QVERIFY(workbook.open(QIODevice::ReadOnly));
    QVERIFY(workbook.readAll().startsWith("PK"));
    QTest::mouseClick(fileButton(QStringLiteral("带宏的汇总表.xlsm"), "workflow_result_artifact_open"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snacks.contains(QStringLiteral("文件已保存，含宏的表格不会自动打开")), 10000);
    QCOMPARE(handled.last(), QStringLiteral("reveal:带宏的汇总表.xlsm"));
    QTest::mouseClick(fileButton(QStringLiteral("分析报告.pdf"), "workflow_result_artifact_download"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snacks.contains(QStringLiteral("结果文件格式不安全或内容不完整")), 10000);
    QVERIFY(!QFile::exists(saveDir.filePath(QStringLiteral("分析报告.pdf"))));
    // The xlsx to the cloud drive from the dialog.
    QTest::mouseClick(fileButton(QStringLiteral("监测数据分析结果.xlsx"), "workflow_result_artifact_save"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count(QStringLiteral("已保存到云盘")) >= 1, 10000);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("workflow_result_close")), Qt::LeftButton);
    QTRY_VERIFY(!find<QWidget>(&pane, QStringLiteral("workflow_result_dialog")));
    pane.window()->resize(1280, 720);

    // The review code dialog closed with Escape gives the focus back to its button, which the card
    // built again twice meanwhile (busy, then free), not to the text beside the cards.
    pane.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&pane, 5000));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia")), Qt::LeftButton);
    QTRY_VERIFY(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input")));
    QTRY_VERIFY(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input"))->hasFocus());
    QTest::keyClick(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input")), Qt::Key_Escape);
    QTRY_VERIFY(!find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input")));
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia"))->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 QStringLiteral("eia_review_code_wf_demo_eia"));

    // The EIA card: a blank code stays in the dialog, a wrong one is refused, the right one starts.
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia")), Qt::LeftButton);
    QTRY_VERIFY(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input")));
    find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input"))->setText(QStringLiteral("  "));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("eia_review_code_submit")), Qt::LeftButton);
    QCOMPARE(find<QLabel>(&pane, QStringLiteral("eia_review_code_error"))->text(), QStringLiteral("请输入审核码"));
    QCOMPARE(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input"))->text(), QStringLiteral("  "));
    grabPicture(pane.window(), QStringLiteral("ai_chat_workflow_review_code_dialog.png"));
    find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input"))->setText(QStringLiteral("WRONG-1"));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("eia_review_code_submit")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state->workflows()._findWorkflow(QStringLiteral("wf_demo_eia"))->status ==
                                 chat::AiChatWorkflowStatus::reviewCodeRequired,
                             10000);
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia")) &&
                find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia"))->isEnabled());
    QCOMPARE(find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia"))->text(), QStringLiteral("重新输入"));
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_code_refused"));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("eia_review_code_wf_demo_eia")), Qt::LeftButton);
    QTRY_VERIFY(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input")));
    find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input"))->setText(QStringLiteral(" VELTRO-2026 "));
    QTest::keyClick(find<QLineEdit>(&pane, QStringLiteral("eia_review_code_input")), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        state->workflows()._findWorkflow(QStringLiteral("wf_demo_eia"))->status == chat::AiChatWorkflowStatus::queued ||
            state->workflows()._findWorkflow(QStringLiteral("wf_demo_eia"))->status ==
                chat::AiChatWorkflowStatus::running,
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>(&pane, QStringLiteral("ai_chat_workflow_progress_wf_demo_eia")), 10000);
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_review_running"));

    // The presentation outline is confirmed and the job runs.
    QTRY_VERIFY(find<QPushButton>(&pane, QStringLiteral("artifact_confirm_ppt-1"))->isEnabled());
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("artifact_confirm_ppt-1")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state->workflowActions().workflowActionsInFlight().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        state->workflows()._findWorkflow(QStringLiteral("ppt-1"))->status == chat::AiChatWorkflowStatus::running,
        10000);
    QTRY_VERIFY(!find<QWidget>(&pane, QStringLiteral("presentation_outline")));
    // Its first run fails; a retry completes it with its slides.
    QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>(&pane, QStringLiteral("artifact_retry_ppt-1")) &&
                                 find<QPushButton>(&pane, QStringLiteral("artifact_retry_ppt-1"))->isEnabled(),
                             15000);
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_job_failed"));
    QTest::mouseClick(find<QPushButton>(&pane, QStringLiteral("artifact_retry_ppt-1")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>(&pane, QStringLiteral("artifact_open_ppt-1")), 30000);
    shoot(&pane, QStringLiteral("ai_chat_workflow_demo_job_done"));
    // The EIA review finished meanwhile; its result entry is not an https link of the service here,
    // so the projects page opens after the message.
    QTRY_VERIFY_WITH_TIMEOUT(state->workflows()._findWorkflow(QStringLiteral("wf_demo_eia"))->status ==
                                 chat::AiChatWorkflowStatus::completed,
                             30000);
  }
};

VELTRO_TEST_MAIN(AiChatWorkflowDemoTest)
#include "ai_chat_workflow_demo_test.moc"
