// The workflow result dialog: its title and file label, its size by screen, what the body shows for
// usable and unusable results (images as placeholders, incomplete Markdown never), refused links,
// retry closing it first, the archive button ignoring a second tap, and the layout check with
// screenshots at 1280x720 and 800x600.

#include "layout_walker.h"
#include "chat/models/ai_chat_workflow_card_text.h"
#include "test_main.h"
#include "chat/widgets/ai_chat_workflow_result_dialog.h"
#include "kit/dialog_host.h"
#include "kit/elided_label.h"
#include "kit/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QtTest>
#include <qcoro/qcorotimer.h>

using namespace veltro;
using namespace veltro::chat;

namespace {

// Builds finished workflows by hand, feeds them to the result dialog and its helper functions, and
// checks what comes out. The title, file label, size and Markdown splitting are called directly,
// without a dialog; the body, links and retry are checked by finding child widgets through their
// object names, so renaming one in the dialog breaks these tests. Callbacks given to the dialog
// write into locals captured by reference, which is why those locals have to outlive it. The
// archive button is tested alone, with a save that the test holds open.
Json chart() {
  return {{"version", "veltro.chart.v1"}, {"template_id", "time_trend"}, {"title", "COD 日均浓度"},
          {"source", {{"label", "监测数据表"}, {"type", "file"}, {"id", "sheet-1"}}},
          {"generated_at", "2026-03-01T08:00:00Z"},
          {"binding", {{"workspace_id", "w"}, {"message_id", "m1"}}},
          {"series", Json::array({{{"id", "cod"}, {"name", "COD"}, {"unit", "mg/L"},
                                   {"points", Json::array({{{"x", 1}, {"y", 32.5}}, {{"x", 2}, {"y", 35.1}}})}}})}};
}

// Without the flags the summary is all that can make the result usable, so a test can pass a poor
// summary and get the empty state. The action is analyze, which gives the title 智能分析结果, and the
// three input files give the label its "first name plus count" form.
AiChatWorkflow completed(QString summary, bool withChart = false, bool withFile = false) {
  AiChatWorkflow w;
  w.id = QStringLiteral("wf1");
  w.taskId = QStringLiteral("wf1");
  w.kind = AiChatWorkflowKind::spreadsheet;
  w.status = AiChatWorkflowStatus::completed;
  w.spreadsheetAction = AiChatSpreadsheetAction::analyze;
  w.files = {AiChatWorkflowFile{5, QStringLiteral("监测数据.xlsx"), {}}, AiChatWorkflowFile{6, QStringLiteral("b.xlsx"), {}},
             AiChatWorkflowFile{7, QStringLiteral("c.xlsx"), {}}};
  w.resultSummary = std::move(summary);
  // The chart's message_id and title both end up in the object name that usableResultBody looks
  // for: workflow_result_chart_m1_COD 日均浓度.
  if (withChart) w.charts = Json::array({chart()});
  if (withFile) {
    AiChatWorkflowArtifact a;
    a.name = QStringLiteral("分析结果.xlsx");
    a.artifactId = QStringLiteral("x1");
    a.size = 4096;
    w.artifacts = {a};
  }
  return w;
}

}  // namespace

class AiChatWorkflowResultDialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Kind and action travel as plain ints so that the action column can also hold -1, for which no
  // enum value is made.
  void titlesAndLabels_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("action");  // -1: none
    QTest::addColumn<QString>("title");
    QTest::newRow("document") << int(AiChatWorkflowKind::documentGeneration) << -1 << "文档结果";
    QTest::newRow("presentation") << int(AiChatWorkflowKind::presentationGeneration) << -1 << "演示文稿结果";
    QTest::newRow("no action") << int(AiChatWorkflowKind::spreadsheet) << -1 << "表格处理结果";
    QTest::newRow("analyze") << int(AiChatWorkflowKind::spreadsheet) << int(AiChatSpreadsheetAction::analyze) << "智能分析结果";
    QTest::newRow("fill") << int(AiChatWorkflowKind::spreadsheet) << int(AiChatSpreadsheetAction::fill) << "智能填表结果";
    QTest::newRow("custom") << int(AiChatWorkflowKind::spreadsheet) << int(AiChatSpreadsheetAction::custom) << "自定义处理结果";
  }
  void titlesAndLabels() {
    QFETCH(int, kind);
    QFETCH(int, action);
    QFETCH(QString, title);
    AiChatWorkflow w;
    w.kind = AiChatWorkflowKind(kind);
    // For -1 the field keeps its default; casting -1 would test an action that none of the rows
    // mean.
    if (action >= 0) w.spreadsheetAction = AiChatSpreadsheetAction(action);
    QCOMPARE(_workflowResultDialogTitle(w), title);
    // The three label checks do not depend on the row and simply run again for each one. No files
    // gives the general word 附件.
    QCOMPARE(_workflowFileLabel({}), QStringLiteral("附件"));
    // One file with id 0 and the name 对话内联数据, here padded with blanks, gives an empty label, which
    // differs from the 附件 of an empty list.
    QCOMPARE(_workflowFileLabel({AiChatWorkflowFile{0, QStringLiteral(" 对话内联数据 "), {}}}), QString());
    // Only the first name is shown, followed by the count of all files, the first included: three
    // files read "等 3 个文件".
    QCOMPARE(_workflowFileLabel(completed({}).files), QStringLiteral("监测数据.xlsx 等 3 个文件"));
  }

  void sizeByScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<bool>("compact");
    // 599 is the last compact width and the dialog takes the whole screen. One pixel more, in the
    // "600 wide" row, gives 600 - 48 = 552 and is no longer compact.
    QTest::newRow("599 wide") << QSize(599, 800) << QSize(599, 800) << true;
    // The width stops at 840, since 1000 - 48 = 952 would be wider; the height is 700 - 48 = 652.
    QTest::newRow("1000x700") << QSize(1000, 700) << QSize(840, 652) << false;
    // The height gives up less on low screens: 500 - 24 = 476 here, and nothing at all at 300 in
    // the next row.
    QTest::newRow("1000x500") << QSize(1000, 500) << QSize(840, 476) << false;
    QTest::newRow("1000x300") << QSize(1000, 300) << QSize(840, 300) << false;
    QTest::newRow("600 wide") << QSize(600, 700) << QSize(552, 652) << false;
    // Here the height meets its limit of 720, since 900 - 48 = 852 would be taller, while the
    // width is still 620 - 48 = 572.
    QTest::newRow("narrow floor") << QSize(620, 900) << QSize(572, 720) << false;
  }
  void sizeByScreen() {
    QFETCH(QSize, screen);
    QFETCH(QSize, dialog);
    QFETCH(bool, compact);
    // Starts as the opposite of the expected value, so a function that never writes through the
    // pointer fails the compare below.
    bool isCompact = !compact;
    QCOMPARE(aiChatWorkflowResultDialogSize(screen, &isCompact), dialog);
    QCOMPARE(isCompact, compact);
  }

  void markdownParts() {
    const QList<AiChatResultMarkdownPart> parts = aiChatResultMarkdownParts(
        QStringLiteral("## 结论\n\n见下图 ![水质图](https://x/a.png) 与说明\n\n```\n![不是图片](x)\n```\n<img src=\"y\">"));
    // The four parts are the text up to the first picture, that picture, the text with the whole
    // code block, and the picture from the HTML img tag.
    QCOMPARE(parts.size(), 4);
    QVERIFY(!parts.at(0).isImage);
    QVERIFY(parts.at(1).isImage);
    QCOMPARE(parts.at(1).text, QStringLiteral("水质图"));
    QVERIFY(!parts.at(2).isImage);
    QVERIFY(parts.at(2).text.contains(QStringLiteral("不是图片")));  // inside a code block: text
    QVERIFY(parts.at(3).isImage);
    // The img tag has no alt text, so the part is still an image but its text is empty; the
    // placeholder wording is added later, by the dialog.
    QCOMPARE(parts.at(3).text, QString());
    // A picture's address is dropped when the text is split, so no later step can show or load it.
    for (const AiChatResultMarkdownPart &p : parts) QVERIFY(!p.text.contains(u"https://x/a.png"));
  }

  void usableResultBody() {
    AiChatWorkflowResultCallbacks callbacks;
    AiChatWorkflowResultDialog dialog(
        completed(QStringLiteral("## 分析结论\n\nCOD 未超标 ![水质图](https://x/a.png)\n\n![](x.png)"), true, true), callbacks);
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("workflow_result_markdown")));
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("workflow_result_chart_m1_COD 日均浓度")));
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("workflow_result_artifact_分析结果.xlsx")));
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("workflow_result_empty")));
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("workflow_result_retry")));
    QStringList alts;
    // The placeholder carries the alt text as its accessible name. The second picture has none and
    // gets 图片未显示; the compare also fixes the order.
    for (QWidget *p : dialog.findChildren<QWidget *>(QStringLiteral("workflow_result_image_placeholder"))) alts << p->accessibleName();
    QCOMPARE(alts, QStringList({QStringLiteral("水质图"), QStringLiteral("图片未显示")}));
    QCOMPARE(dialog.title(), QStringLiteral("智能分析结果"));
    QCOMPARE(dialog.findChild<kit::ElidedLabel *>(QStringLiteral("workflow_result_files"))->fullText(),
             QStringLiteral("监测数据.xlsx 等 3 个文件"));
  }

  void incompleteMarkdownIsNeverShown() {
    // The file makes the result usable; the announced-but-missing text stays out.
    AiChatWorkflowResultDialog withFile(completed(QStringLiteral("分析完成，具体分析结果如下："), false, true), {});
    QVERIFY(!withFile.findChild<QWidget *>(QStringLiteral("workflow_result_markdown")));
    QVERIFY(withFile.findChild<QWidget *>(QStringLiteral("workflow_result_artifact_分析结果.xlsx")));
    // Nothing usable: the empty state and "重试任务", which closes the dialog first.
    int retried = 0;
    AiChatWorkflowResultCallbacks callbacks;
    bool closedFirst = false;
    // Declared before the callback that captures it by reference and filled in afterwards. Being a
    // QPointer, it turns null if the dialog is destroyed, so the callback then records false
    // instead of reading a dead object.
    QPointer<AiChatWorkflowResultDialog> open;
    callbacks.onRetry = [&] {
      ++retried;
      closedFirst = open && !open->isVisible();
    };
    // A heading with nothing under it, and no chart or file, does not count as a usable result.
    open = new AiChatWorkflowResultDialog(completed(QStringLiteral("## 明细")), callbacks);
    open->show();
    QVERIFY(open->findChild<QWidget *>(QStringLiteral("workflow_result_empty")));
    QTest::mouseClick(open->findChild<QPushButton *>(QStringLiteral("workflow_result_retry")), Qt::LeftButton);
    QCOMPARE(retried, 1);
    QVERIFY(closedFirst);
    // The dialog has no parent to delete it; if it is already gone the pointer is null and the
    // delete does nothing.
    delete open;
  }

  void linksAreVetted() {
    QWidget host;
    host.resize(900, 700);
    host.show();
    QStringList opened;
    AiChatWorkflowResultCallbacks callbacks;
    callbacks.onOpenLink = [&](const QString &link) { opened << link; };
    auto *dialog = new AiChatWorkflowResultDialog(
        completed(QStringLiteral("[安全](https://example.com/a) [不安全](javascript:alert(1)) [明文](http://example.com)")),
        callbacks, &host);
    dialog->show();
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("workflow_result_markdown_text"));
    QVERIFY(label);
    // The signal is emitted by hand, so the test needs no mouse position inside the text. The
    // blanks around the address must be gone when it reaches onOpenLink.
    Q_EMIT label->linkActivated(QStringLiteral(" https://example.com/a "));
    Q_EMIT label->linkActivated(QStringLiteral("javascript:alert(1)"));
    Q_EMIT label->linkActivated(QStringLiteral("http://example.com"));
    // Only the https link arrives; the javascript and plain http ones must not reach the callback.
    QCOMPARE(opened, QStringList{QStringLiteral("https://example.com/a")});
    // Which widget owns the notice is left open: one found under the host, the dialog or the
    // dialog's window is enough.
    QVERIFY(host.findChild<kit::SnackBar *>() != nullptr || dialog->findChild<kit::SnackBar *>() != nullptr ||
            dialog->window()->findChild<kit::SnackBar *>() != nullptr);
    // Deleted by hand because host was declared first and is destroyed last, by which time the
    // list and callbacks the dialog uses would be gone.
    delete dialog;
  }

  // No picture reaches the text, however it is written (a reference-style one read a local file),
  // and raw HTML stays text.
  void noPictureAndNoMarkup() {
    AiChatWorkflowResultDialog dialog(
        completed(QStringLiteral("## 结论\n\nCOD 未超标 ![图][p] 与 ![p]\n\n<span style=\"color:red\">红</span> <b>粗</b>\n\n"
                                 "[p]: file:///etc/hostname")),
        {});
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>(QStringLiteral("workflow_result_markdown_text"));
    // Without this check an empty list would skip the loop and the test would pass having looked
    // at nothing.
    QVERIFY(!labels.isEmpty());
    for (QLabel *label : labels) {
      QCOMPARE(label->textFormat(), Qt::RichText);
      QVERIFY2(!label->text().contains(QStringLiteral("<img"), Qt::CaseInsensitive), qPrintable(label->text()));
      QVERIFY(!label->text().contains(QStringLiteral("file:///")));
      // The labels show rich text, so the tags must arrive escaped to be read as characters. This
      // and the next check apply to each label found, so spreading the paragraphs over several
      // labels would fail here.
      QVERIFY(label->text().contains(QStringLiteral("&lt;b&gt;粗&lt;/b&gt;")));
      QVERIFY(label->text().contains(QStringLiteral("COD 未超标")));
    }
  }

  void archiveButtonStartsOneSave() {
    int saves = 0;
    std::shared_ptr<bool> release = std::make_shared<bool>(false);
    AiChatWorkflowArtifact a;
    a.name = QStringLiteral("分析结果.xlsx");
    AiChatArtifactArchiveButton button(
        a,
        [&saves, release](AiChatWorkflowArtifact) -> QCoro::Task<> {
          // The save counts itself once and then waits for release, which keeps the button in its
          // saving state while the checks run.
          ++saves;
          while (!*release) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        },
        true, QStringLiteral("分析结果.xlsx"));
    button.show();
    QCOMPARE(button.toolTip(), QStringLiteral("保存 分析结果.xlsx 到云盘"));
    button.click();
    // No event loop has run since the click, so the saving state has to be set within the click
    // itself.
    QVERIFY(button.saving());
    QCOMPARE(button.toolTip(), QStringLiteral("正在保存"));
    QVERIFY(!button.isEnabled());
    button.click();
    // click() does nothing on a disabled button, but a signal emitted directly skips that test, so
    // the handler itself must refuse while a save is running.
    Q_EMIT button.clicked();  // even a click that reaches it while disabled
    QCOMPARE(saves, 1);
    *release = true;
    // QTRY_VERIFY runs the event loop, which the sleeping save needs in order to wake, see release
    // and finish.
    QTRY_VERIFY(!button.saving());
    QVERIFY(button.isEnabled());
    // Still one: the ignored clicks were not kept back and run after the first save ended.
    QCOMPARE(saves, 1);
  }

  void layoutAtBothSizes() {
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      QWidget window;
      window.resize(size);
      window.show();
      AiChatWorkflowResultCallbacks callbacks;
      callbacks.onRetry = [] {};
      callbacks.onOpenArtifact = [](const AiChatWorkflowArtifact &) {};
      callbacks.onDownloadArtifact = [](const AiChatWorkflowArtifact &) {};
      callbacks.onSaveArtifact = [](AiChatWorkflowArtifact) -> QCoro::Task<> { co_return; };
      auto *dialog = new AiChatWorkflowResultDialog(
          completed(QStringLiteral("## 分析结论\n\n第三季度 COD 日均浓度在 32.5–41.8 mg/L 之间，第 3 周最高。\n\n"
                                   "| 周 | COD |\n|---|---|\n| 1 | 32.5 |\n| 3 | 41.8 |"),
                    true, true),
          callbacks, &window);
      dialog->show();
      QTest::qWait(50);
      // The expected size comes from the function sizeByScreen pins down with numbers, so this
      // checks that the dialog applies it to its parent window's size.
      QCOMPARE(dialog->size(), aiChatWorkflowResultDialogSize(size));
      VERIFY_LAYOUT(dialog);
      test::grabPicture(dialog, QStringLiteral("ai_chat_workflow_result_dialog_%1x%2.png").arg(size.width()).arg(size.height()));
      delete dialog;
    }
  }
};

VELTRO_TEST_MAIN(AiChatWorkflowResultDialogTest)
#include "ai_chat_workflow_result_dialog_test.moc"
