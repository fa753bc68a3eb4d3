// The workflow card: its texts (technical messages hidden, timing, outline, subtitle), its badge and
// progress, and the actions it offers by kind and state, found by their objectNames; the inline
// chart result. Layout check at 1280x720 and 800x600.

#include "layout_walker.h"
#include "chat/models/ai_chat_workflow_card_text.h"
#include "foundation/text/date_time.h"
#include "test_main.h"
#include "chat/widgets/ai_chat_workflow_card.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace veltro;
using namespace veltro::chat;

namespace {

// The id w1 is part of the object names the tests look up, so a test that changes it must change
// those names too. Progress, texts and artifacts stay at their defaults.
AiChatWorkflow workflow(AiChatWorkflowKind kind, AiChatWorkflowStatus status) {
  AiChatWorkflow w;
  w.id = QStringLiteral("w1");
  w.taskId = QStringLiteral("w1");
  w.kind = kind;
  w.status = status;
  w.files = {{7, QStringLiteral("报表.xlsx"), {}}};
  w.workspaceName = QStringLiteral("一号工厂");
  return w;
}

// The artifact id repeats the name, so files in one list differ as long as their names do.
AiChatWorkflowArtifact artifact(const QString &name) {
  AiChatWorkflowArtifact a;
  a.name = name;
  a.artifactId = name;
  a.contentType = QStringLiteral("application/pdf");
  a.size = 1000;
  return a;
}

// Every callback set, so that each offered control is enabled.
AiChatWorkflowCardActions allActions(QStringList *log) {
  AiChatWorkflowCardActions a;
  // Makes a callback that writes a fixed word to the log. It keeps only pointers: the words are
  // string literals and live for the whole run, but the log must outlive the card that holds the
  // callbacks.
  const auto note = [log](const char *what) { return [log, what] { *log << QString::fromLatin1(what); }; };
  a.onStartEiaReview = note("start");
  a.onEnterReviewCode = note("code");
  a.onCancelEiaReview = note("cancel-eia");
  a.onRecharge = note("recharge");
  // Logs which action was chosen, so that a test can tell the spreadsheet buttons apart.
  a.onSelectSpreadsheetAction = [log](AiChatSpreadsheetAction action) { *log << aiChatSpreadsheetActionName(action); };
  a.onCreateChart = note("chart");
  a.onRetrySpreadsheet = note("retry-sheet");
  a.onOpenResult = note("open-result");
  a.onConfirmOutline = note("confirm");
  a.onRetryArtifact = note("retry-job");
  a.onCancelArtifact = note("cancel-job");
  a.onOpenArtifact = [log](const AiChatWorkflowArtifact &f) { *log << QStringLiteral("open:") + f.name; };
  a.onDownloadArtifact = [log](const AiChatWorkflowArtifact &f) { *log << QStringLiteral("download:") + f.name; };
  // The file is taken by value so that the coroutine owns its copy. The co_return is what makes
  // this lambda a coroutine, as nothing in it is awaited.
  a.onSaveArtifact = [log](AiChatWorkflowArtifact f) -> QCoro::Task<> {
    *log << QStringLiteral("save:") + f.name;
    co_return;
  };
  return a;
}

// Lists the object names of the buttons in the actions area, in child order, so the tests check
// order as well as presence. It finds the area only for a card with id w1, and a missing area
// gives the same empty list as an area without buttons.
QStringList buttonsOf(const AiChatWorkflowCard &card) {
  QStringList names;
  auto *area = card.findChild<QWidget *>(QStringLiteral("ai_chat_workflow_actions_w1"));
  if (area == nullptr) return names;
  for (QPushButton *b : area->findChildren<QPushButton *>()) names << b->objectName();
  return names;
}

}  // namespace

// The tests fill a card through setWorkflow and read the result back from child widgets by object
// name. The text helpers are called directly, without a card.
class AiChatWorkflowCardTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Text in Chinese that names nothing technical passes; everything else gives way to the
  // fallback, written F here.
  void userFacingText_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chinese") << "正在读取表格" << "正在读取表格";
    // Holds Chinese too, but the marks of a stack trace decide, so Chinese characters alone do not
    // let a text through.
    QTest::newRow("stack trace") << "Traceback (most recent call last): 错误" << "F";
    QTest::newRow("http line") << "HTTP 502 网关错误" << "F";
    QTest::newRow("english only") << "Processing rows..." << "F";
    // Wholly Chinese, yet it speaks of the database, which is internal, so it is replaced as well.
    QTest::newRow("internal") << "数据库连接失败" << "F";
    QTest::newRow("blank") << "  " << "F";
    // 100 characters are cut to 80 and an ellipsis is added, 81 in all.
    QTest::newRow("long") << QString(100, u'表') << QString(80, u'表') + QStringLiteral("…");
  }
  void userFacingText() {
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(userFacingAiChatWorkflowCardText(raw, QStringLiteral("F")), expected);
  }

  // The present moment is passed in, so the texts do not depend on when the test runs.
  void timingText() {
    AiChatWorkflow w = workflow(AiChatWorkflowKind::eiaReview, AiChatWorkflowStatus::running);
    const QDateTime now = veltro::time::fromUtc8(QDate(2026, 3, 1), QTime(10, 20));
    // 75 minutes are shown as one hour and 15 minutes. Counted back from 10:20 this is 9:05, the
    // same moment as the update below, whose hour is shown without a leading zero.
    w.createdAt = now.addSecs(-75 * 60);
    w.updatedAt = veltro::time::fromUtc8(QDate(2026, 3, 1), QTime(9, 5));
    QCOMPARE(_workflowTimingText(w, now), QStringLiteral("已用时 1小时15分钟 · 更新 9:05"));
    // Half a minute rounds down to 0 minutes, and the elapsed time is still shown. Without an
    // update time the second half of the text drops out.
    w.createdAt = now.addSecs(-30);
    w.updatedAt = {};
    QCOMPARE(_workflowTimingText(w, now), QStringLiteral("已用时 0分钟"));
    // A start that lies after the present gives no elapsed time, rather than a negative one. With
    // no update time either, the general text is all that remains.
    w.createdAt = now.addSecs(60);
    QCOMPARE(_workflowTimingText(w, now), QStringLiteral("进度自动更新"));
  }

  void subtitleAndOutline() {
    AiChatWorkflow w = workflow(AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::ready);
    w.files.clear();
    w.workspaceName.clear();
    // With neither files nor a workspace the subtitle falls back to a fixed word, so it is never
    // empty.
    QCOMPARE(_workflowHeaderSubtitle(w), QStringLiteral("附件"));
    // Data typed into the chat is not a file the user would know by name, so the entry is left out
    // of the subtitle and only the workspace remains.
    w.files = {{0, QStringLiteral(" 对话内联数据 "), {}}};
    w.workspaceName = QStringLiteral("一号工厂");
    QCOMPARE(_workflowHeaderSubtitle(w), QStringLiteral("一号工厂"));
    // Several files are shown as the first name and the total, then the workspace.
    w.files = {{1, QStringLiteral("a.xlsx"), {}}, {2, QStringLiteral("b.xlsx"), {}}, {3, QStringLiteral("c.xlsx"), {}}};
    QCOMPARE(_workflowHeaderSubtitle(w), QStringLiteral("a.xlsx 等 3 个文件  ·  一号工厂"));

    Json slides = Json::array();
    // Six slides give four titles but a count of 6: the list is cut short, while the count still
    // covers the whole deck.
    for (int i = 1; i <= 6; ++i) slides.push_back({{"title", "第" + std::to_string(i) + "页"}});
    const AiChatPresentationOutline six = aiChatPresentationOutline({{"slides", slides}});
    QCOMPARE(six.titles.size(), 4);
    QCOMPARE(six.slideCount, 6);
    // A blank title is skipped and the others keep their order, so the list can be shorter than
    // the deck for this reason too.
    const AiChatPresentationOutline three =
        aiChatPresentationOutline({{"slides", Json::array({{{"title", "A"}}, {{"title", " "}}, {{"title", "C"}}})}});
    QCOMPARE(three.titles, QStringList({QStringLiteral("A"), QStringLiteral("C")}));
  }

  // Kind and state travel through the table as ints and are cast back in the test. Each row lists
  // its buttons in the order they must appear.
  void actionsByKindAndState_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("buttons");
    const auto K = [](AiChatWorkflowKind k) { return int(k); };
    const auto S = [](AiChatWorkflowStatus s) { return int(s); };
    using Kd = AiChatWorkflowKind;
    using St = AiChatWorkflowStatus;
    QTest::newRow("sheet ready") << K(Kd::spreadsheet) << S(St::ready)
                                 << QStringList{"spreadsheet_analyze_w1", "spreadsheet_chart_w1", "spreadsheet_fill_w1", "spreadsheet_custom_w1"};
    // A running spreadsheet offers nothing, while a running document further down can still be
    // cancelled.
    QTest::newRow("sheet running") << K(Kd::spreadsheet) << S(St::running) << QStringList{};
    QTest::newRow("sheet registration failed") << K(Kd::spreadsheet) << S(St::registrationFailed) << QStringList{"spreadsheet_retry_w1"};
    QTest::newRow("sheet polling failed") << K(Kd::spreadsheet) << S(St::pollingFailed) << QStringList{"spreadsheet_retry_w1"};
    QTest::newRow("eia ready") << K(Kd::eiaReview) << S(St::ready) << QStringList{"eia_start_w1", "eia_cancel_w1"};
    // Running out of quota offers a recharge ahead of the review code; the next state offers the
    // same buttons without the recharge.
    QTest::newRow("eia quota") << K(Kd::eiaReview) << S(St::quotaRequired)
                               << QStringList{"eia_recharge_w1", "eia_review_code_w1", "eia_cancel_w1"};
    QTest::newRow("eia code") << K(Kd::eiaReview) << S(St::reviewCodeRequired) << QStringList{"eia_review_code_w1", "eia_cancel_w1"};
    QTest::newRow("eia completed") << K(Kd::eiaReview) << S(St::completed) << QStringList{"workflow_result_w1"};
    // A failed review is started again with the ordinary start button; it has no retry button of
    // its own and nothing to cancel.
    QTest::newRow("eia failed") << K(Kd::eiaReview) << S(St::failed) << QStringList{"eia_start_w1"};
    QTest::newRow("document ready") << K(Kd::documentGeneration) << S(St::ready) << QStringList{"artifact_cancel_w1"};
    // Only the presentation asks for a confirmation in this state; the document row above has just
    // the cancel button.
    QTest::newRow("presentation ready") << K(Kd::presentationGeneration) << S(St::ready)
                                        << QStringList{"artifact_confirm_w1", "artifact_cancel_w1"};
    QTest::newRow("document running") << K(Kd::documentGeneration) << S(St::running) << QStringList{"artifact_cancel_w1"};
    QTest::newRow("document failed") << K(Kd::documentGeneration) << S(St::failed) << QStringList{"artifact_retry_w1"};
    // Completed alone is not enough for the file buttons; they need at least one artifact.
    QTest::newRow("document completed, no files") << K(Kd::documentGeneration) << S(St::completed) << QStringList{};
  }
  void actionsByKindAndState() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QStringList, buttons);
    QStringList log;
    AiChatWorkflowCard card;
    card.setWorkflow(workflow(AiChatWorkflowKind(kind), AiChatWorkflowStatus(status)), QDateTime::currentDateTime(),
                     allActions(&log));
    QCOMPARE(card.objectName(), QStringLiteral("ai_chat_workflow_w1"));
    QCOMPARE(buttonsOf(card), buttons);
    // Looks at every button of the card, not just those in the actions area. With all callbacks
    // set, a disabled one would point to a control without its callback.
    for (QPushButton *b : card.findChildren<QPushButton *>()) QVERIFY(b->isEnabled());
  }

  // A completed spreadsheet whose summary is only a heading has no usable result, so the card
  // treats it like a failure in its badge, its message and its buttons, although the status says
  // completed.
  void incompleteSpreadsheetResult() {
    QStringList log;
    AiChatWorkflowCard card;
    AiChatWorkflow w = workflow(AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::completed);
    w.resultSummary = QStringLiteral("## 结果");
    w.spreadsheetAction = AiChatSpreadsheetAction::fill;
    w.requirement = QStringLiteral("汇总");
    card.setWorkflow(w, QDateTime::currentDateTime(), allActions(&log));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("ai_chat_workflow_badge_w1"))->text(), QStringLiteral("需重试"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("ai_chat_workflow_failure_w1"))->text(), QStringLiteral("未生成可用结果，请重试。"));
    QCOMPARE(buttonsOf(card), QStringList({"spreadsheet_retry_w1", "spreadsheet_adjust_w1"}));
    // The adjust button goes through the callback for choosing an action and passes on the one
    // stored in the workflow, hence "fill" in the log.
    QTest::mouseClick(card.findChild<QPushButton *>(QStringLiteral("spreadsheet_adjust_w1")), Qt::LeftButton);
    QCOMPARE(log, QStringList{QStringLiteral("fill")});

    // The same card now gets a summary with content. Buttons left over from the earlier state
    // would still be found in the area, so this also checks that a refill removes them.
    w.resultSummary = QStringLiteral("COD 平均 35 mg/L。");
    card.setWorkflow(w, QDateTime::currentDateTime(), allActions(&log));
    QCOMPARE(buttonsOf(card), QStringList{"workflow_result_w1"});
    QCOMPARE(card.findChild<QPushButton *>(QStringLiteral("workflow_result_w1"))->text(), QStringLiteral("查看结果"));
  }

  void progressAndTechnicalStatus() {
    AiChatWorkflowCard card;
    AiChatWorkflow w = workflow(AiChatWorkflowKind::spreadsheet, AiChatWorkflowStatus::running);
    // A status text with an exception in it must not reach the user; the general text for a
    // running task takes its place.
    w.statusText = QStringLiteral("Exception: KeyError in payload");
    card.setWorkflow(w, QDateTime::currentDateTime(), {});
    auto *bar = card.findChild<QProgressBar *>(QStringLiteral("ai_chat_workflow_progress_w1"));
    // In Qt a maximum of 0 turns the bar into a busy indicator. Without a progress value there is
    // no percent label at all, not even an empty one.
    QVERIFY(bar && bar->maximum() == 0);  // indeterminate
    QVERIFY(!card.findChild<QLabel *>(QStringLiteral("ai_chat_workflow_percent_w1")));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("ai_chat_workflow_status_w1"))->text(), QStringLiteral("正在处理"));
    // 0.456 is 45.6 percent, rounded to 46 in the label. The bar counts in thousandths and keeps
    // the finer value, 456.
    w.progress = 0.456;
    card.setWorkflow(w, QDateTime::currentDateTime(), {});
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("ai_chat_workflow_percent_w1"))->text(), QStringLiteral("46%"));
    QCOMPARE(card.findChild<QProgressBar *>(QStringLiteral("ai_chat_workflow_progress_w1"))->value(), 456);
  }

  void completedDocumentWithFiles() {
    QStringList log;
    AiChatWorkflowCard card;
    AiChatWorkflow w = workflow(AiChatWorkflowKind::documentGeneration, AiChatWorkflowStatus::completed);
    w.artifacts = {artifact(QStringLiteral("报告.pdf")), artifact(QStringLiteral("附录.pdf"))};
    card.resize(640, 300);
    card.setWorkflow(w, QDateTime::currentDateTime(), allActions(&log));
    // Open, download and save appear once each, not once per file; with two files there is also a
    // button for all of them.
    QCOMPARE(buttonsOf(card), QStringList({"artifact_open_w1", "artifact_download_w1", "artifact_save_w1", "artifact_all_w1"}));
    // The files are numbered from 0, so this label belongs to the second one.
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("ai_chat_workflow_file_w1_1")));
    QTest::mouseClick(card.findChild<QPushButton *>(QStringLiteral("artifact_download_w1")), Qt::LeftButton);
    // The single download button acts on the first file of the list.
    QCOMPARE(log, QStringList{QStringLiteral("download:报告.pdf")});
    // A busy card offers nothing until its action ends.
    card.setWorkflow(w, QDateTime::currentDateTime(), allActions(&log), true);
    // The button is still there but disabled, although its callback is set.
    QVERIFY(!card.findChild<QPushButton *>(QStringLiteral("artifact_open_w1"))->isEnabled());
  }

  // The outline's page count stays in its row, however narrow the card.
  void theOutlineRowKeepsItsCount_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("321") << 321;
    QTest::newRow("640") << 640;
  }
  void theOutlineRowKeepsItsCount() {
    QFETCH(int, width);
    QStringList log;
    QWidget page;
    // Without margins the card gets the full width of the page, so the widths in the table are the
    // widths of the card.
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *card = new AiChatWorkflowCard(&page);
    AiChatWorkflow w = workflow(AiChatWorkflowKind::presentationGeneration, AiChatWorkflowStatus::ready);
    w.outline = Json{{"slides", Json::array({{{"title", "项目概况"}}, {{"title", "排放现状"}}, {{"title", "整改建议"}}})}};
    card->setWorkflow(w, QDateTime::currentDateTime(), allActions(&log));
    column->addWidget(card);
    column->addStretch(1);
    page.resize(width, 600);
    page.show();
    // Label positions are final only after the window is exposed and the layout has settled;
    // measured earlier, the check would compare stale geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    test::settle();
    auto *box = card->findChild<QWidget *>(QStringLiteral("presentation_outline"));
    auto *count = card->findChild<QLabel *>(QStringLiteral("presentation_outline_count"));
    QVERIFY(box && count);
    // The geometry of a widget is given in its parent's coordinates, so this comparison holds as
    // long as the count label is a direct child of the box.
    QVERIFY2(box->rect().contains(count->geometry()),
             qPrintable(QStringLiteral("count at %1,%2 %3x%4 in %5x%6").arg(count->x()).arg(count->y()).arg(count->width())
                            .arg(count->height()).arg(box->width()).arg(box->height())));
    VERIFY_LAYOUT(&page);
  }

  // Stacks three cards in different states on one page and checks the layout at both window sizes.
  void layoutAtBothSizes() {
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    QStringList log;
    const QList<AiChatWorkflowStatus> states = {AiChatWorkflowStatus::ready, AiChatWorkflowStatus::running,
                                                AiChatWorkflowStatus::failed};
    int i = 0;
    for (const AiChatWorkflowStatus status : states) {
      auto *card = new AiChatWorkflowCard(&page);
      AiChatWorkflow w = workflow(AiChatWorkflowKind::spreadsheet, status);
      // Gives the cards the ids w1, w2 and w3, so that their object names do not clash on the
      // shared page.
      w.id = QStringLiteral("w%1").arg(++i);
      w.progress = 0.3;
      w.errorMessage = QStringLiteral("表格第 3 行缺少日期，请补充后重试");
      card->setWorkflow(w, QDateTime::currentDateTime(), allActions(&log));
      column->addWidget(card);
    }
    // The stretch takes up the spare height, so the cards are not pulled taller on the larger
    // page.
    column->addStretch(1);
    // The same page is used for both sizes, so the second pass also checks that cards laid out for
    // 1280 pixels shrink properly to 800.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      page.resize(size);
      page.show();
      // Lets the event loop deliver the resize and the layout before the geometry is checked and
      // the picture is taken.
      QTest::qWait(50);
      VERIFY_LAYOUT(&page);
      test::grabPicture(&page, QStringLiteral("ai_chat_workflow_cards_%1x%2.png").arg(size.width()).arg(size.height()));
    }
  }
};

VELTRO_TEST_MAIN(AiChatWorkflowCardTest)
#include "ai_chat_workflow_card_test.moc"
