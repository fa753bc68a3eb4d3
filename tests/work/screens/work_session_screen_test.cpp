// The work session screen by objectName against a scripted work agent on the fake service: dialogue
// mode with a question card, work mode with the workflow panel (project form, data table), the
// report card of a result-first screen, the compact archive mode, the file lists and the layout at
// 1280x720 and 800x600; the views on their own: previews of every kind, the project form's save
// (a failed save stays unsaved), the data table's paging, the Markdown of agent text (raw HTML as
// text, remote images never loaded), and the business dialogue's texts, keys and output refusal.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "fake_work_agent.h"
#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "layout_walker.h"
#include "business/screens/business_dialogue_panel.h"
#include "files/screens/files_routes.h"
#include "work/screens/work_session_screen.h"
#include "work/services/work_session_service.h"
#include "test_main.h"
#include "foundation/activity/activity_registry.h"
#include "kit/focus_ring.h"
#include "archive/widgets/ai_cloud_file_picker_sheet.h"
#include "files/widgets/pdf_preview_view.h"
#include "kit/list_view.h"
#include "kit/bottom_sheet.h"
#include "kit/markdown_renderer.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/form_field.h"
#include "kit/streaming_text_view.h"
#include "kit/view_state_store.h"
#include "work/widgets/dialogue_question_card.h"
#include "work/widgets/work_bound_components.h"
#include "work/widgets/work_output_preview.h"
#include "work/widgets/work_session_lists.h"
#include "work/widgets/work_workflow_panel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(QSize)

namespace {

// Builds one workflow step. The id doubles as the title, so a test can look a step's widget up by
// the same word it was declared with, as `projectForm("project")` does. Left-out parameters become
// an empty object, not null.
Json step(const char *id, const char *component, Json parameters = Json::object()) {
  return {{"id", id}, {"title", id}, {"component", component}, {"parameters", parameters}};
}

// A skill whose workflow has one step of each kind the panel is tested with, plus `radar`, a kind
// it does not support. The order counts: the project form test takes `steps[0]` as its form, so a
// new step belongs after that one. The work mode test lists the whole skill and also copies its
// `workflow` part into the session's metadata.
Json workflowSkill() {
  return {{"name", "inspect"},
          {"title", "巡检"},
          {"workflow",
           {{"steps",
             {step("project", "project_form",
                   {{"fields", {{{"key", "name"}, {"label", "项目名称"}, {"required", true}},
                                {{"key", "count"}, {"label", "数量"}, {"type", "number"}}}}}),
              step("table", "data_table", {{"fileExtension", ".xlsx"}}), step("delivery", "delivery"),
              step("unknown", "radar")}}}}};
}

// One page of the table endpoint's reply: four rows whatever the offset. The row numbers start at
// offset + 2, so offset 0 gives 2, 3, 4, 5 and offset 20 gives 22 to 25. The source's hash of 64
// times `b` is the version the paging test expects to be sent back with the next request.
Json tablePage(qint64 offset, bool more) {
  Json rows = Json::array();
  Json numbers = Json::array();
  for (int i = 0; i < 3; ++i) {
    rows.push_back(Json::array({"2026-06-0" + std::to_string(i + 1), 40 + i}));
    numbers.push_back(offset + i + 2);
  }
  // This row has one cell for two columns. The table must fill the missing one with a dash rather
  // than shift or drop the row; the work mode test reads that cell.
  rows.push_back(Json::array({"短行"}));
  numbers.push_back(offset + 5);
  return {{"columns", {{{"label", "日期"}}, {{"label", "COD"}}}},
          {"rows", rows},
          {"rowNumbers", numbers},
          {"offset", offset},
          {"hasMore", more},
          {"source", {{"path", "outputs/数据.xlsx"}, {"sha256", std::string(64, 'b')}, {"sheet", "监测"}}}};
}

}  // namespace

// Runs the screen against a local fake service with a scripted agent. Widgets are reached by
// object name, so renaming one breaks tests here without a compile error. Each test function, and
// each of its data rows, gets a new harness, agent, context and service through `init()` and drops
// them in `cleanup()`; only process-wide objects such as the shared view state store live on
// between them.
class WorkSessionScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<Harness> m_harness;
  // Made from the harness, so it has to go before the harness does.
  std::unique_ptr<AppContext> m_context;
  // The top-level parent of what a test shows. Sheets and pushed pages are looked up under it, not
  // under the screen.
  std::unique_ptr<QWidget> m_host;
  // The agent's script. It can be changed while a screen is open: the next fetch sees the new
  // messages or status, which the question card and list tests rely on.
  FakeWorkAgent m_agent;
  std::shared_ptr<WorkSessionService> m_service;
  // Not owned: the host is its parent and deletes it. It has to be cleared whenever the host or
  // the screen goes, or `find()` and `shown()` would follow a dangling pointer.
  WorkSessionScreen *m_screen = nullptr;

  // The smallest parameters a screen opens with: no session, and an identity that counts as
  // current throughout. Tests that look for a question card hash this same scope key to build the
  // card's name, so the text here and there must agree.
  WorkSessionScreenParams params(bool dialogue) {
    WorkSessionScreenParams p;
    p.service = m_service;
    p.scopeKey = QStringLiteral("enterprise-dialogue:test");
    p.isCurrentIdentity = [] { return true; };
    p.dialogueMode = dialogue;
    return p;
  }
  // Puts a new screen of the given size on a new host. Assigning the host destroys the previous
  // one with everything on it, so pointers from an earlier `open()` end here. The parameters are
  // taken by value, which lets a test open a second screen from the same set.
  WorkSessionScreen &open(WorkSessionScreenParams p, QSize size) {
    m_host = account_views::makeHost(size);
    m_screen = new WorkSessionScreen(*m_context, std::move(p), {}, m_host.get());
    m_screen->resize(size);
    m_screen->show();
    return *m_screen;
  }
  // Looks below the screen only and gives null when nothing has that name and type. Where a test
  // uses the result unchecked, a missing widget ends in a crash rather than a failed check.
  template <class T = QWidget>
  T *find(const QString &name) const {
    return m_screen->findChild<T *>(name);
  }
  // Several widgets may share a name; one visible is enough. `isVisibleTo` asks whether the widget
  // would show once the screen does, so the host's own state does not matter. A name that matches
  // nothing counts as not shown, so a misspelt name passes a negative check unnoticed.
  bool shown(const QString &name) const {
    for (QWidget *widget : m_screen->findChildren<QWidget *>(name)) {
      if (widget->isVisibleTo(m_screen)) return true;
    }
    return false;
  }
  // Waits for a session's content in two stages: first until at least one refresh is counted and
  // loading is over, then until no refresh is running. The count keeps the wait from ending before
  // the first fetch has happened. Returns false when either wait runs out. Tests that open no
  // session wait for `loading()` alone instead.
  bool loaded() {
    return waitFor([&] { return m_screen->state().refreshCount() > 0 && !m_screen->state().loading(); }) &&
           waitFor([&] {
             // Rendered on each poll, so when the wait ends the widgets have been brought up to
             // the state and can be checked straight away.
             m_screen->renderNow();
             return !m_screen->state().refreshing();
           });
  }

 private Q_SLOTS:
  // QtTest calls this before each test function and each data row. The order matters: the harness
  // must run before the agent is installed on its service, and the context is made from the
  // harness. Assigning a blank agent drops the sessions, files and overrides of the test before.
  void init() {
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_agent = FakeWorkAgent{};
    m_agent.install(m_harness->svc);
    m_context = account_views::makeContext(*m_harness);
    m_service = std::make_shared<WorkSessionService>(QStringLiteral("org_member:9"), QStringLiteral("tok"));
  }
  // Takes things down against the order of `init()`: the widgets go first, while the service,
  // context and harness they work with still exist. QtTest also calls it after a failed check, so
  // a test need not tidy up on its early exits.
  void cleanup() {
    m_host.reset();
    m_screen = nullptr;
    m_service.reset();
    m_context.reset();
    m_harness.reset();
  }

  void theScreenIsAnEntryOfTheWorkspace() {
    QVERIFY(m_context->hasScreen(QString::fromUtf16(business::kWorkSessionEntryRoute)));
    QVERIFY(m_context->hasScreen(QString::fromUtf16(business::kBusinessDialogueRoute)));
    // The request arrives as a loose map. Its context is JSON inside a string and must come out
    // parsed, and the file ids come as plain numbers that are still to be filtered.
    const business::BusinessDialogueRequest request = business::businessDialogueRequestOf(
        QVariantMap{{QStringLiteral("businessKey"), QStringLiteral("archive:all")},
                    {QStringLiteral("title"), QStringLiteral("环保档案")},
                    {QStringLiteral("context"), QStringLiteral(R"({"来源页面":"环保档案"})")},
                    {QStringLiteral("fileIds"), QVariantList{3, 0, 4}}});
    QCOMPARE(request.businessKey, QStringLiteral("archive:all"));
    QCOMPARE(request.context, Json({{"来源页面", "环保档案"}}));
    // The id 0 is dropped and the rest keep their order: 3, 0, 4 becomes 3, 4.
    QCOMPARE(request.fileIds, (QList<qint64>{3, 4}));
  }

  void emptyAndFailedStates_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("failing");
    QTest::newRow("empty 1280x720") << QSize(1280, 720) << false;
    QTest::newRow("empty 800x600") << QSize(800, 600) << false;
    QTest::newRow("failed 1280x720") << QSize(1280, 720) << true;
    QTest::newRow("failed 800x600") << QSize(800, 600) << true;
  }
  // With no session the greeting stands whether or not the session list could be fetched; a
  // failure adds the notice above it and does not replace the empty state. The notice says that
  // the screen is reconnecting, so the connection state has to agree.
  void emptyAndFailedStates() {
    QFETCH(QSize, size);
    QFETCH(bool, failing);
    // Set before the screen opens, since opening it starts the fetch that has to fail.
    if (failing) m_agent.override(QStringLiteral("GET /session"), {ServerReply::json(500, "{}")});
    open(params(true), size);
    QVERIFY(waitFor([&] { return !m_screen->state().loading(); }));
    m_screen->renderNow();
    QCOMPARE(find<QLabel>(QStringLiteral("work-empty"))->text(), QStringLiteral("有什么可以帮你？"));
    QCOMPARE(shown(QStringLiteral("work-notice")), failing);
    if (failing) {
      QCOMPARE(find<QLabel>(QStringLiteral("work-notice-text"))->text(), QStringLiteral("连接暂时中断，正在自动重连…"));
      QVERIFY(m_screen->state().connection().reconnecting());
    }
    settle();
    VERIFY_LAYOUT(m_screen);
  }

  // The composer keeps plain text with its lines 1.45 apart, also for text set from the draft and
  // pasted; Shift+Enter breaks the line, Enter sends.
  void composerLinesAndKeys() {
    open(params(true), QSize(1280, 720));
    QVERIFY(waitFor([&] { return !m_screen->state().loading(); }));
    m_screen->renderNow();
    auto *edit = find<QTextEdit>(QStringLiteral("work-text-input"));
    QVERIFY(edit);
    QVERIFY(!edit->acceptRichText());
    // Line spacing is a format of the text block, and typing, `setPlainText` and pasting each make
    // blocks anew. One block without the spacing would make the lines uneven, so the walk covers
    // all of them. 145 is in per cent of the font's own line height.
    const auto spaced = [edit] {
      for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().lineHeightType() != QTextBlockFormat::ProportionalHeight ||
            block.blockFormat().lineHeight() != 145) {
          return false;
        }
      }
      return true;
    };
    edit->setFocus();
    QTest::keyClicks(edit, "first");
    // A plain `QTextEdit` answers Shift+Enter with a line separator inside the same block. Here
    // two blocks are expected, so the composer must start a new one; each line then carries its
    // own spacing and the input reads with an ordinary `\n`.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(edit, "second");
    QCOMPARE(m_screen->state().composer().input(), QStringLiteral("first\nsecond"));
    // A task typed and not sent is asked about by every way out of the window.
    QVERIFY(m_context->activity().hasUnsavedInput());
    QCOMPARE(edit->document()->blockCount(), 2);
    QVERIFY(spaced());
    // Kept to show that the editor grows with its text: three lines must stand taller than these
    // two.
    const int twoLines = edit->height();
    // This replaces the whole document, as restoring a draft does, so the spacing has to be put on
    // the new blocks again.
    edit->setPlainText(QStringLiteral("a\nb\nc"));
    QVERIFY(spaced());
    QVERIFY(edit->height() > twoLines);
    // Rich text pasted comes in as its plain words.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>粗体</b>"));
    // Both forms are offered, as a browser or word processor does. An editor that took rich text
    // would pick the HTML and come out bold.
    mime->setText(QStringLiteral("粗体"));
    edit->clear();
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    edit->paste();
    QCOMPARE(m_screen->state().composer().input(), QStringLiteral("粗体"));
    QVERIFY(!edit->document()->begin().begin().fragment().charFormat().font().bold());
    QVERIFY(spaced());
    // Enter must not add a block of its own. The text goes away only when the sending has got
    // under way, hence the retrying check, and the mark for unsaved input has to go with it.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->document()->blockCount(), 1);
    QTRY_VERIFY(m_screen->state().composer().input().isEmpty());
    QVERIFY(!m_context->activity().hasUnsavedInput());
  }

  void dialogueModeWithAQuestionCard_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  // While the session waits for an answer, the card takes over from the composer: text field and
  // send button are hidden and a label says that an answer is due. Dialogue mode shows no header
  // either.
  void dialogueModeWithAQuestionCard() {
    QFETCH(QSize, size);
    m_agent.addSession(QStringLiteral("d1"));
    m_agent.messages[QStringLiteral("d1")] = Json::array(
        {{{"info", {{"id", "u1"}, {"role", "user"}, {"time", {{"created", 0}}}}}, {"parts", {{{"type", "text"}, {"text", "整理报告"}}}}},
         {{"info", {{"id", "a1"}, {"role", "assistant"}, {"finish", "stop"}}}, {"parts", {{{"type", "text"}, {"text", "请先确认"}}}}}});
    // One group, `g1`, can hold several questions. The group's id, not a question's, ends up in
    // the card's name and in the reply's path.
    m_agent.status[QStringLiteral("d1")] =
        Json{{"type", "waiting_input"},
             {"permissionMode", "full"},
             {"questions", {{{"id", "g1"}, {"questions", {{{"question", "需要哪种成果？"}, {"options", {{{"label", "Word"}}, {{"label", "PDF"}}}}}}}}}}};
    auto p = params(true);
    p.sessionId = QStringLiteral("d1");
    open(p, size);
    QVERIFY(loaded());
    // Widget names carry the SHA-256 of the scope key, never the key itself. For session `d1` and
    // group `g1` the card is `dialogue-question:<digest>:d1:g1`, and its history follows the same
    // pattern.
    const QString digest = crypto::sha256Hex(QByteArrayLiteral("enterprise-dialogue:test"));
    QTRY_VERIFY(shown(QStringLiteral("dialogue-question:") + digest + QStringLiteral(":d1:g1")));
    QVERIFY(!shown(QStringLiteral("work-text-input")));
    QVERIFY(!shown(QStringLiteral("work-send")));
    QVERIFY(shown(QStringLiteral("work-answering-label")));
    QVERIFY(!shown(QStringLiteral("work-header")));
    QVERIFY(shown(QStringLiteral("question-history:") + digest + QStringLiteral(":d1:g1")));
    settle();
    VERIFY_LAYOUT(m_screen);
    grabPicture(m_screen, QStringLiteral("work-dialogue-question-%1x%2.png").arg(size.width()).arg(size.height()));
  }

  // In the screen too the card goes on from the keyboard: a click on an option's row, then Enter.
  void theQuestionCardGoesOnWithTheKeyboard() {
    // As in the program: Enter presses focused buttons, but not the card's check boxes.
    kit::FocusRing::install();
    m_agent.addSession(QStringLiteral("k1"));
    // Two questions in one group. The first allows several answers, so a tick alone cannot mean
    // that the user is done and Enter has to lead on; the second has a single option and closes
    // the group.
    m_agent.status[QStringLiteral("k1")] =
        Json{{"type", "waiting_input"},
             {"permissionMode", "full"},
             {"questions", {{{"id", "g2"},
                             {"questions", {{{"question", "需要哪种成果？"}, {"multiple", true},
                                             {"options", {{{"label", "Word"}}, {{"label", "PDF"}}}}},
                                            {{"question", "排放口？"}, {"options", {{{"label", "DA001"}}}}}}}}}}};
    auto p = params(true);
    p.sessionId = QStringLiteral("k1");
    open(p, QSize(1280, 720));
    QVERIFY(loaded());
    const QString digest = crypto::sha256Hex(QByteArrayLiteral("enterprise-dialogue:test"));
    const QString card = QStringLiteral("dialogue-question:") + digest + QStringLiteral(":k1:g2");
    QTRY_VERIFY(shown(card));
    // Keyboard focus exists only in an active window, and the checks below compare the
    // application's focus widget.
    m_screen->window()->activateWindow();
    auto *word = find<QAbstractButton>(QStringLiteral("dialogue-question-option:g2:0:0"));
    QVERIFY(word);
    QWidget *row = word->parentWidget();
    // Aims 20 px from the right edge at half height, well away from the box itself: in a row 600
    // px wide that is x = 580. The whole row has to act as the click target and hand the focus to
    // its box.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
    QVERIFY(word->isChecked());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(word));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(find<QLabel>(QStringLiteral("dialogue-question-position:g2"))->text(), QStringLiteral("2 / 2"));
    // The draft keeps one list of labels for each question, so `selected[0]` is the first
    // question's answer. It must survive the step to the second.
    QVERIFY(m_screen->state().composer().questionDrafts().value(QStringLiteral("g2"))["selected"][0] ==
            Json::array({"Word"}));
    // The last answer by Space, "继续" by Enter; the keyboard goes back to the composer.
    auto *da = find<QAbstractButton>(QStringLiteral("dialogue-question-option:g2:1:0"));
    // Going on moves the focus to the first option of the next question, so no mouse is needed in
    // between.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(da));
    QTest::keyClick(da, Qt::Key_Space);
    QVERIFY(da->isChecked());
    // Changed before Enter sends the answer. A fetch that follows the reply then finds a busy
    // session without questions; with the old status it would bring the card back.
    m_agent.status[QStringLiteral("k1")] = Json{{"type", "busy"}, {"permissionMode", "full"}};
    QTest::keyClick(da, Qt::Key_Return);
    // Both answers go out together: one request for the group, however many questions it has.
    QTRY_COMPARE(m_harness->svc.requestCount("POST", QStringLiteral("/ai/work/session/k1/question/g2/reply")), 1);
    QTRY_VERIFY(!shown(card));
    QTRY_VERIFY(!m_screen->state().loading());
    // The composer can take the focus only after it is shown again, so this check comes after the
    // card has gone and loading has ended.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(find<QTextEdit>(QStringLiteral("work-text-input"))));
  }

  // `wide` tells whether the history has room to stand beside the content. At 800 px it gives way
  // to a button that opens it as a sheet.
  void workModeWithTheWorkflowPanel_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("wide");
    QTest::newRow("1280x720") << QSize(1280, 720) << true;
    QTest::newRow("800x600") << QSize(800, 600) << false;
  }
  // Opens a session that carries its own workflow and checks the panel step by step: the form
  // exists, the table has fetched its page, the deliverables are filtered and the unsupported kind
  // is explained instead of left blank.
  void workModeWithTheWorkflowPanel() {
    QFETCH(QSize, size);
    QFETCH(bool, wide);
    m_agent.skills = Json::array({workflowSkill()});
    m_agent.addSession(QStringLiteral("w1"), Json{{"metadata", {{"skill", "inspect"}, {"workflow", workflowSkill()["workflow"]}}}});
    m_agent.files[QStringLiteral("w1")] = Json::array({{{"path", "outputs/数据.xlsx"}, {"name", "数据.xlsx"}},
                                                       {{"path", "outputs/报告.docx"}, {"name", "报告.docx"}},
                                                       {{"path", "outputs/manifest.json"}}});
    // The table step fetches its rows by itself once it is on screen, so the reply has to be in
    // place before the screen opens.
    m_agent.override(QStringLiteral("GET /session/w1/table"), {ServerReply::json(200, QByteArray::fromStdString(tablePage(0, true).dump()))});
    auto p = params(false);
    p.sessionId = QStringLiteral("w1");
    open(p, size);
    QVERIFY(loaded());
    QVERIFY(shown(QStringLiteral("work-workflow-panel")));
    QVERIFY(shown(QStringLiteral("work-header")));
    // Exactly one of the two ways to the history is on screen at either size.
    QCOMPARE(shown(QStringLiteral("work-history-panel")), wide);
    QCOMPARE(shown(QStringLiteral("work-history")), !wide);
    WorkWorkflowPanel *panel = m_screen->workflowPanel();
    QVERIFY(panel->projectForm(QStringLiteral("project")));
    // The table comes first, its page later. The `&&` order keeps the retry from asking a table
    // that is not there yet.
    QTRY_VERIFY(panel->dataTable(QStringLiteral("table")) && panel->dataTable(QStringLiteral("table"))->page().has_value());
    WorkDataTable *table = panel->dataTable(QStringLiteral("table"));
    // Checks the model's structure and reports a breach as a test failure. It is made only after
    // the first page is in.
    QAbstractItemModelTester tester(table->pageModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Two columns from the reply plus one for the row numbers. That puts `COD` at index 2, which
    // is the cell the short fourth row lacks.
    QCOMPARE(table->pageModel()->columnCount(), 3);
    QCOMPARE(table->pageModel()->index(3, 2).data().toString(), QStringLiteral("—"));
    // The deliverables leave out JSON files; an unknown kind says so.
    auto *deliverables = panel->findChild<WorkFileList *>(QStringLiteral("work-step-deliverables"));
    QVERIFY(deliverables);
    // Three files are scripted and two are listed: `manifest.json` is the one left out.
    QCOMPARE(deliverables->files()->rowCount(), 2);
    bool unknown = false;
    // Texts of different steps share this object name, so all of them are searched for the one
    // about the unsupported component.
    for (auto *label : panel->findChildren<QLabel *>(QStringLiteral("work-step-text"))) {
      unknown = unknown || label->text() == u"当前APP尚不支持此组件，请使用已支持的版本。";
    }
    QVERIFY(unknown);
    settle();
    VERIFY_LAYOUT(m_screen);
    grabPicture(m_screen, QStringLiteral("work-workflow-%1x%2.png").arg(size.width()).arg(size.height()));
  }

  // Work mode: "选择云端材料" opens the cloud file picker sheet with the material extensions; what it
  // adds stands as the materials of the next turn, and the next pick shows those as added already.
  void cloudMaterialsComeFromThePickerSheet() {
    m_agent.addSession(QStringLiteral("w1"));
    auto p = params(false);
    p.sessionId = QStringLiteral("w1");
    open(p, QSize(1280, 720));
    QVERIFY(loaded());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok"), contextJson(QStringLiteral("org_member:9")));
    // One endpoint serves two questions, told apart by the `action` query: no folders, and the
    // same three files for whatever else is asked. The list is not narrowed by type here, so
    // leaving out the `.exe` is up to the sheet.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      if (action == u"folders") return FakeReply::ok({{"folders", Json::array()}});
      const Json files = Json::array({Json{{"id", 61}, {"name", "监测报告.pdf"}, {"size", 2048}},
                                      Json{{"id", 62}, {"name", "安装包.exe"}, {"size", 2048}},
                                      Json{{"id", 63}, {"name", "台账.xlsx"}, {"size", 2048}}});
      return FakeReply::ok({{"files", files}, {"total", 3}, {"hasMore", false}});
    });
    QToolButton *attach = nullptr;
    // More than one button has this name; the one to press is the one on screen.
    for (auto *button : m_screen->findChildren<QToolButton *>(QStringLiteral("work-pick-materials"))) {
      if (button->isVisibleTo(m_screen)) attach = button;
    }
    QVERIFY(attach);
    // Waits until the sheet exists, has finished loading and holds the row of file 61, then
    // returns it, or null when the wait runs out. The pointer is assigned inside the condition,
    // and the `&&` order keeps the later parts from using a null one.
    const auto pickSheet = [&]() -> archive::AiCloudFilePickerSheet * {
      archive::AiCloudFilePickerSheet *sheet = nullptr;
      if (!waitFor([&] { return (sheet = m_host->findChild<archive::AiCloudFilePickerSheet *>()) && !sheet->state().loading() &&
                                sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-61")) >= 0; })) {
        return nullptr;
      }
      return sheet;
    };
    attach->click();
    archive::AiCloudFilePickerSheet *sheet = pickSheet();
    QVERIFY(sheet);
    // Only the material extensions are listed.
    QCOMPARE(sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-62")), -1);
    QVERIFY(sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-63")) >= 0);
    // In the signed-in identity's file space.
    QCOMPARE(m_harness->svc.requests("GET", apiPath("file_spaces.php")).last().header("X-VEltro-Identity-Context"),
             QByteArray("org_member:9"));
    // Rows are keyed `ai-cloud-file-` plus the file's id. Enter on the current row ticks it;
    // nothing is added to the screen until the add button is pressed.
    sheet->listView()->setCurrentKey(QStringLiteral("ai-cloud-file-61"));
    QTest::keyClick(sheet->listView(), Qt::Key_Return);
    sheet->findChild<QPushButton *>(QStringLiteral("ai-cloud-picker-add"))->click();
    QTRY_COMPARE(m_screen->state().materials().cloudMaterials().size(), 1);
    QCOMPARE(m_screen->state().materials().cloudMaterials().first().item.name, QStringLiteral("监测报告.pdf"));
    m_screen->renderNow();
    QVERIFY(shown(QStringLiteral("work-picked-files")));
    // The old sheet has to be gone before the button is pressed again, or the next search under
    // the host could return the closing one.
    QTRY_VERIFY(!m_host->findChild<archive::AiCloudFilePickerSheet *>());

    // Picked once: shown as added, not offered again.
    attach->click();
    sheet = pickSheet();
    QVERIFY(sheet);
    const auto &held = sheet->rowModel()->entry(sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-61")));
    QVERIFY(held.checked);
    QVERIFY(!held.enabled);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!m_host->findChild<archive::AiCloudFilePickerSheet *>());
    // Leaving with Escape changes nothing: still the one material, neither doubled nor lost.
    QCOMPARE(m_screen->state().materials().cloudMaterials().size(), 1);
  }

  void aReportCard_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  // A result-first screen puts the report in front of the conversation. Three files make two
  // revisions here: the second as Word and PDF, the first as Word alone. The card therefore offers
  // the PDF as another format of the current report, and the first revision as the previous one.
  void aReportCard() {
    QFETCH(QSize, size);
    m_agent.addSession(QStringLiteral("r1"), Json{{"metadata", {{"skill", "work-document"}}}});
    const QByteArray docx = "docx";
    const QByteArray pdf = "%PDF";
    // Sizes and hashes of the current files are worked out from the same bytes the agent would
    // serve, so description and content agree. The older file's hash is made up and matches no
    // content in this test.
    m_agent.files[QStringLiteral("r1")] =
        Json::array({{{"path", "outputs/方案_v2.docx"}, {"bytes", docx.size()}, {"sha256", crypto::sha256Hex(docx).toStdString()}},
                     {{"path", "outputs/方案_v2.pdf"}, {"bytes", pdf.size()}, {"sha256", crypto::sha256Hex(pdf).toStdString()}},
                     {{"path", "outputs/方案_v1.docx"}, {"bytes", docx.size()}, {"sha256", std::string(64, 'e')}}});
    m_agent.contents.insert(QStringLiteral("r1|outputs/方案_v2.docx"), docx);
    m_agent.messages[QStringLiteral("r1")] = Json::array(
        {{{"info", {{"id", "u1"}, {"role", "user"}}}, {"parts", {{{"type", "text"}, {"text", "编制方案"}}}}},
         {{"info", {{"id", "a1"}, {"role", "assistant"}, {"finish", "stop"}, {"time", {{"completed", 5}}}}},
          {"parts", {{{"type", "text"}, {"text", "成果为 outputs/方案_v2.docx 与 outputs/方案_v2.pdf"}}}}}});
    auto p = params(true);
    p.sessionId = QStringLiteral("r1");
    p.resultFirst = true;
    p.embedded = true;
    open(p, size);
    QVERIFY(loaded());
    QTRY_COMPARE(find<QLabel>(QStringLiteral("report-result-status"))->text(), QStringLiteral("当前报告"));
    QCOMPARE(find<QLabel>(QStringLiteral("work-report-revision"))->text(), QStringLiteral("第2版"));
    auto *format = find<QPushButton>(QStringLiteral("work-report-format"));
    QVERIFY(format);
    QCOMPARE(format->text(), QStringLiteral("打开 PDF 版本"));
    QVERIFY(shown(QStringLiteral("work-report-previous")));
    settle();
    VERIFY_LAYOUT(m_screen);
    grabPicture(m_screen, QStringLiteral("work-report-%1x%2.png").arg(size.width()).arg(size.height()));
  }

  // At 800 px files and history have no panel of their own and open as sheets. Each has an open
  // mark in the state that must go with its sheet, since a mark left behind would say that
  // something is open which the user has closed.
  void sheetsOfTheNarrowLayout() {
    m_agent.addSession(QStringLiteral("n1"), Json{{"title", "第一项"}});
    m_agent.addSession(QStringLiteral("n2"), Json{{"title", "第二项"}});
    m_agent.files[QStringLiteral("n1")] = Json::array({{{"path", "outputs/a.txt"}, {"name", "a.txt"}}});
    auto p = params(false);
    p.sessionId = QStringLiteral("n1");
    open(p, QSize(800, 600));
    QVERIFY(loaded());
    QVERIFY(!shown(QStringLiteral("work-file-panel")));
    // "工作文件" refreshes first, then shows the files in a sheet; closing it clears the mark.
    find<QToolButton>(QStringLiteral("work-files-toggle"))->click();
    QTRY_VERIFY(m_host->findChild<QWidget *>(QStringLiteral("work-file-sheet")));
    QVERIFY(m_screen->state().outputs().filesOpen());
    auto *sheetList = m_host->findChild<WorkFileList *>(QStringLiteral("work-file-sheet-list"));
    QVERIFY(sheetList);
    QCOMPARE(sheetList->files()->rowCount(), 1);
    // Any widget inside the sheet is enough to close it by; the list itself is passed here.
    QVERIFY(kit::BottomSheet::close(sheetList));
    QTRY_VERIFY(!m_screen->state().outputs().filesOpen());
    // The history opens once; choosing a row closes the sheet and opens that session.
    find<QToolButton>(QStringLiteral("work-history"))->click();
    QTRY_VERIFY(m_host->findChild<QWidget *>(QStringLiteral("work-history-sheet")));
    // Called directly, because the sheet covers the button by now. A second call while the history
    // is open must not stack another sheet.
    m_screen->state().history()._openHistory();
    QCOMPARE(m_host->findChildren<QWidget *>(QStringLiteral("work-history-sheet")).size(), 1);
    auto *sheet = m_host->findChild<QWidget *>(QStringLiteral("work-history-sheet"));
    auto *rows = sheet->findChild<WorkHistoryList *>(QStringLiteral("work-history-list"));
    QVERIFY(rows);
    QAbstractItemModelTester tester(rows->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows are keyed `session:` plus the session's id, and a missing key gives -1.
    const int row = rows->rows()->rowOf(QStringLiteral("session:n2"));
    QVERIFY(row >= 0);
    // Stands in for choosing the row: the signal is what the list sends out, so the test does not
    // depend on where the row is painted.
    Q_EMIT rows->action(QStringLiteral("session:n2"), QStringLiteral("open"), {});
    // First the sheet goes, then the session changes. Both happen after the signal returns, so
    // both checks retry.
    QTRY_VERIFY(!m_screen->state().history().historyOpen());
    QTRY_COMPARE(m_screen->state().sessionId(), std::optional<QString>(QStringLiteral("n2")));
  }

  // The narrow assistant without a session: it has its own title and prompt text, and neither
  // details nor results to unfold. Sending is enabled although nothing has been typed.
  void compactArchiveMode() {
    auto p = params(false);
    p.embedded = true;
    p.compactArchive = true;
    open(p, QSize(340, 600));
    QVERIFY(waitFor([&] { return !m_screen->state().loading(); }));
    m_screen->renderNow();
    QCOMPARE(find<QLabel>(QStringLiteral("archive-work-title"))->text(), QStringLiteral("档案助手"));
    QVERIFY(!shown(QStringLiteral("archive-work-details")));
    QCOMPARE(find<QTextEdit>(QStringLiteral("work-text-input"))->placeholderText(), QStringLiteral("填写档案处理需求"));
    QVERIFY(find<QPushButton>(QStringLiteral("work-send"))->isEnabled());
    QVERIFY(!shown(QStringLiteral("archive-result-toggle")));
    settle();
    VERIFY_LAYOUT(m_screen);
  }

  // The agent still reports the session as busy, but an open permission request takes precedence
  // in the status line, since the run cannot go on without the user.
  void compactArchiveModeWithAPermission() {
    m_agent.addSession(QStringLiteral("c1"));
    m_agent.status[QStringLiteral("c1")] = Json{{"type", "busy"}};
    // The command holds a stretch of 64 characters without a break, too long for a screen 340 px
    // wide. If it were not wrapped or cut, it would push the buttons out of view.
    m_agent.permissions[QStringLiteral("c1")] = Json::array(
        {{{"id", "p1"}, {"permission", "bash"},
          {"patterns", {"python3 /opt/runtime/skill_versions/" + std::string(64, 'a') + "/build_report.py --outputs outputs/ --long-option"}}}});
    auto p = params(false);
    p.embedded = true;
    p.compactArchive = true;
    p.sessionId = QStringLiteral("c1");
    open(p, QSize(340, 600));
    QVERIFY(loaded());
    QTRY_VERIFY(shown(QStringLiteral("permission:p1")));
    QCOMPARE(find<QLabel>(QStringLiteral("work-run-status"))->text(), QStringLiteral("等待授权"));
    QWidget *once = find(QStringLiteral("permission-once:p1"));
    QVERIFY(once && once->isVisibleTo(m_screen));
    settle();
    // The button's rectangle is mapped to the screen's coordinates and must lie wholly inside.
    // Being visible is not enough: a button beyond the edge still counts as visible.
    QVERIFY(m_screen->rect().contains(QRect(once->mapTo(m_screen, QPoint(0, 0)), once->size())));
    VERIFY_LAYOUT(m_screen);
  }

  // Below the archive at 800x600 the assistant gets at most 44 % of the height: its answer scrolls
  // in what is left above the composer and never runs under it.
  void compactArchiveAnswerStaysClearOfTheComposer_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("answerSeen");  // at least this much of the answer box is in view
    QTest::newRow("800x600, below the archive") << QSize(760, 232) << 60;
    QTest::newRow("short") << QSize(760, 190) << 36;
    QTest::newRow("beside the archive") << QSize(340, 600) << 160;
  }
  // Opens a long answer in small and tall screens and compares what can be seen of it with the
  // composer's place. Answer and composer must never overlap, the composer must stay whole, and a
  // minimum of the answer has to remain in view.
  void compactArchiveAnswerStaysClearOfTheComposer() {
    QFETCH(QSize, size);
    QFETCH(int, answerSeen);
    m_agent.addSession(QStringLiteral("q1"));
    // Forty lines are more than the tallest of the sizes can show, so the box has to scroll in
    // each of them.
    std::string answer;
    for (int i = 0; i < 40; ++i)
      answer += "第" + std::to_string(i + 1) + "条：排污许可证副本已归档，执行报告按季度提交。\n";
    m_agent.messages[QStringLiteral("q1")] =
        Json::array({{{"info", {{"id", "a1"}, {"role", "assistant"}, {"finish", "stop"}}},
                      {"parts", {{{"type", "text"}, {"text", answer}}}}}});
    auto p = params(false);
    p.embedded = true;
    p.compactArchive = true;
    p.sessionId = QStringLiteral("q1");
    open(p, size);
    QVERIFY(loaded());
    m_screen->renderNow();
    auto *toggle = find<WorkExpander>(QStringLiteral("archive-result-toggle"));
    QVERIFY(toggle && toggle->isVisibleTo(m_screen));
    toggle->setOpen(true);
    settle();
    auto *box = find<QScrollArea>(QStringLiteral("archive-result-list"));
    auto *input = find<QTextEdit>(QStringLiteral("work-text-input"));
    QVERIFY(box && box->isVisibleTo(m_screen) && input->isVisibleTo(m_screen));
    // Brings widgets from different parents to the screen's coordinates; without that their
    // rectangles could not be compared.
    const auto inScreen = [&](QWidget *widget) { return QRect(widget->mapTo(m_screen, QPoint(0, 0)), widget->size()); };
    // What of the answer box can be seen: inside the assistant's scrolling body when there is one.
    QRect clip = m_screen->rect();
    if (auto *body = find<QScrollArea>(QStringLiteral("archive-work-body"))) clip = inScreen(body->viewport());
    // The common part of box and visible area. If the box has been scrolled out entirely this is
    // empty, its height is 0 and the minimum below fails.
    const QRect seen = inScreen(box) & clip;
    QVERIFY2(!seen.intersects(inScreen(input)), qPrintable(QStringLiteral("answer %1,%2 %3x%4 under the composer at %5")
                                                               .arg(seen.x())
                                                               .arg(seen.y())
                                                               .arg(seen.width())
                                                               .arg(seen.height())
                                                               .arg(inScreen(input).y())));
    // Stricter than the check before it: the whole area the answer may use ends above the
    // composer, not just the part it fills now.
    QVERIFY(!clip.intersects(inScreen(input)));
    QVERIFY(m_screen->rect().contains(inScreen(input)));
    QVERIFY(m_screen->rect().contains(inScreen(find(QStringLiteral("work-send")))));
    QVERIFY2(seen.height() >= answerSeen, qPrintable(QString::number(seen.height())));
    // The rest of the answer is reached by scrolling the box.
    QTRY_VERIFY(box->verticalScrollBar()->maximum() > 0);
    VERIFY_LAYOUT(m_screen);
  }

  // The scroll place of the result list belongs to the scope and session, not to the widget: a
  // screen built anew for the same session starts where the last one was left.
  void archiveResultListKeepsItsPlacePerSession() {
    m_agent.addSession(QStringLiteral("r1"));
    Json files = Json::array();
    // Thirty files make the list longer than its box, so that it can be scrolled at all.
    for (int i = 0; i < 30; ++i) files.push_back({{"path", "outputs/成果" + std::to_string(i) + ".docx"}});
    m_agent.files[QStringLiteral("r1")] = files;
    m_agent.messages[QStringLiteral("r1")] = Json::array(
        {{{"info", {{"id", "a1"}, {"role", "assistant"}}}, {"parts", {{{"type", "text"}, {"text", "已交付"}}}}}});
    auto p = params(false);
    p.embedded = true;
    p.compactArchive = true;
    p.scopeKey = QStringLiteral("13800000000|case-7|archive");
    p.sessionId = QStringLiteral("r1");
    open(p, QSize(340, 600));
    QVERIFY(loaded());
    m_screen->renderNow();
    auto *toggle = find<WorkExpander>(QStringLiteral("archive-result-toggle"));
    QVERIFY(toggle);
    toggle->setOpen(true);
    settle();
    auto *list = find<QScrollArea>(QStringLiteral("archive-result-list"));
    QVERIFY(list);
    // The range grows with the layout. Setting 40 before the maximum has passed it would be cut
    // down to that maximum.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 40);
    list->verticalScrollBar()->setValue(40);
    // The key is the list's name, the digest of the scope key and the session id, joined by
    // colons.
    const QString key = QStringLiteral("archive-result-list:") +
                        crypto::sha256Hex(QByteArrayLiteral("13800000000|case-7|archive")) + QStringLiteral(":r1");
    QVERIFY(kit::ViewStateStore::shared().contains(key));
    // The scope key begins with a number that belongs to a person. It may go into a digest, but no
    // object name may show it.
    for (QWidget *widget : m_screen->findChildren<QWidget *>()) QVERIFY(!widget->objectName().contains(u"13800000000"));

    // The first screen is really deleted, so the place can only come back from the shared store.
    // The pointer is cleared because `open()` sets it again only after the new host is made.
    delete m_screen;
    m_screen = nullptr;
    open(p, QSize(340, 600));
    QVERIFY(loaded());
    m_screen->renderNow();
    find<WorkExpander>(QStringLiteral("archive-result-toggle"))->setOpen(true);
    settle();
    list = find<QScrollArea>(QStringLiteral("archive-result-list"));
    // The place can be restored only when the new list has its full range, so the check retries.
    QTRY_COMPARE(list->verticalScrollBar()->value(), 40);
  }

  // The screen's three lists are models that are updated by key. A refresh must change the rows
  // concerned and not rebuild the list, or scroll place, selection and open sections would be
  // lost.
  void listsAreKeyedModels() {
    m_agent.addSession(QStringLiteral("m1"));
    // One path uses forward slashes, the other backslashes. Both have to give the bare file name
    // as the title: `inputs\a\b.pdf` is shown as `b.pdf`.
    m_agent.files[QStringLiteral("m1")] = Json::array({{{"path", "outputs/报告/结果.docx"}}, {{"path", "inputs\\a\\b.pdf"}}});
    // Three messages become one row. The user's turn holds only synthetic text and is left out.
    // `a1` and `a2` follow each other and are joined: the text comes from the first, the error and
    // the running tool from the second, and the card goes by the id `a1`.
    m_agent.messages[QStringLiteral("m1")] = Json::array(
        {{{"info", {{"role", "user"}}}, {"parts", {{{"type", "text"}, {"text", "ctx"}, {"synthetic", true}}}}},
         {{"info", {{"id", "a1"}, {"role", "assistant"}}}, {"parts", {{{"type", "text"}, {"text", "见 outputs/报告/结果.docx"}}}}},
         {{"info", {{"id", "a2"}, {"role", "assistant"}, {"error", {{"name", "X"}}}}},
          {"parts", {{{"type", "tool"}, {"tool", "bash"}, {"state", {{"status", "running"}}}}}}}});
    auto p = params(true);
    p.sessionId = QStringLiteral("m1");
    open(p, QSize(1280, 720));
    QVERIFY(loaded());
    WorkMessageListModel *messages = m_screen->messageList()->messages();
    // The testers stay attached until the test ends, so the refresh further down is checked for
    // valid model signals too.
    QAbstractItemModelTester messageTester(messages, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester outputTester(m_screen->outputList()->files(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester historyTester(m_screen->historyList()->rows(),
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The synthetic-only user turn shows nothing; the two agent messages are one card.
    QTRY_COMPARE(messages->rowCount(), 1);
    const WorkMessageView card = messages->entry(0);
    // The text on screen names a file by its last part, while `rawBody` keeps the path as the
    // agent wrote it.
    QCOMPARE(card.body, QStringLiteral("见 结果.docx"));
    QCOMPARE(card.rawBody, std::optional<QString>(QStringLiteral("见 outputs/报告/结果.docx")));
    QVERIFY(card.error);
    QCOMPARE(card.tools.size(), 1);
    QCOMPARE(m_screen->outputList()->files()->rowCount(), 2);
    QCOMPARE(m_screen->outputList()->files()->entry(1).title, QStringLiteral("b.pdf"));
    // The screen's cached cards are the cards of the display entries.
    QCOMPARE(messages->entries(), workMessageViews(workDisplayMessages(m_screen->state().messages()),
                                                   m_screen->state().outputs().files(), true));
    // A change of one message changes its row in place.
    QSignalSpy inserted(messages, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(messages, &QAbstractItemModel::dataChanged);
    // Index 1 is the agent's first message; index 0 is the synthetic turn that has no row.
    m_agent.messages[QStringLiteral("m1")][1]["parts"][0]["text"] = "更新后的答复";
    awaitTask(m_screen->state()._refresh());
    m_screen->renderNow();
    // Only the first six characters are compared, which is the length of the new text.
    QCOMPARE(messages->entry(0).body.left(6), QStringLiteral("更新后的答复"));
    // No row inserted and at least one changed: the card was updated in place.
    QCOMPARE(inserted.count(), 0);
    QVERIFY(changed.count() >= 1);
    // The body opens for selecting its text, and closes again with Escape.
    WorkMessageList *list = m_screen->messageList();
    list->setCurrentIndex(messages->index(0));
    // The selectable text is the item's editor, made on demand; an ordinary row is painted and has
    // no browser widget of its own.
    list->edit(messages->index(0));
    auto *selection = list->findChild<QTextBrowser *>(QStringLiteral("work-message-selection"));
    QVERIFY(selection);
    QVERIFY(selection->toPlainText().startsWith(QStringLiteral("更新后的答复")));
    QVERIFY(selection->textInteractionFlags() & Qt::TextSelectableByMouse);
    selection->setFocus();
    QTest::keyClick(selection, Qt::Key_Escape);
    // A closed editor may be deleted a little later, so both being gone and being hidden count as
    // closed.
    QTRY_VERIFY(!list->findChild<QTextBrowser *>(QStringLiteral("work-message-selection")) ||
                !list->findChild<QTextBrowser *>(QStringLiteral("work-message-selection"))->isVisible());
    // Opening a section keeps its state under the session's key.
    messages->toggle(QStringLiteral("a1"), WorkMessageSection::tools);
    // The key is session, section and card, joined by colons. This is how an opened section is
    // found again after the list has been rebuilt.
    QVERIFY(kit::ViewStateStore::shared().isExpanded(QStringLiteral("m1:tools:a1")));
  }

  // A long "处理思路" shows 300 px of itself and scrolls inside its section under the wheel; the
  // place is kept under the card's key, and at the section's ends the wheel goes to the column.
  void longReasoningScrollsInsideItsSection() {
    QWidget window;
    window.resize(640, 900);
    auto *list = new WorkMessageList(&window);
    list->setGeometry(0, 0, 640, 900);
    WorkMessageListModel *messages = list->messages();
    // The prefix for what the list stores. With `r1` and card `a1` the place is kept as
    // `r1:reasoning-scroll:a1`.
    messages->setStateKey(QStringLiteral("r1"));
    WorkMessageView card;
    card.displayId = QStringLiteral("a1");
    card.speaker = QStringLiteral("澄溪环保AI");
    card.body = QStringLiteral("答复");
    QStringList lines;
    // Eighty paragraphs are far more than 300 px can show, so the section has something to scroll.
    for (int i = 0; i < 80; ++i) lines << QStringLiteral("第%1步：核对资料与记录。").arg(i + 1);
    card.reasoning = lines.join(QStringLiteral("\n\n"));
    card.empty = false;
    messages->setEntries({card});
    messages->toggle(QStringLiteral("a1"), WorkMessageSection::reasoning);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect row = list->visualRect(messages->index(0));
    // 300 px for the open section and at most 200 for speaker, body and headings. Unclipped, the
    // text would make the row much taller.
    QVERIFY(row.height() < 300 + 200);
    // 60 px above the row's lower edge is inside the reasoning section, which comes below the
    // body; 40 px under the upper edge, used later, is over the body.
    const QPoint over(row.center().x(), row.bottom() - 60);
    // Sends a wheel turn and tells whether the list used it. 120 is one notch in Qt's units; a
    // positive count turns up, a negative one down.
    const auto wheel = [&](int notches, QPoint at) {
      QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // Cleared before sending, so that the flag read afterwards is the list's own answer. An
      // unaccepted event is what lets the column around it scroll.
      event.setAccepted(false);
      QCoreApplication::sendEvent(list->viewport(), &event);
      return event.isAccepted();
    };
    QCOMPARE(messages->reasoningScroll(QStringLiteral("a1")), 0);
    // Up at the top: the column's.
    QVERIFY(!wheel(1, over));
    QVERIFY(wheel(-2, over));
    const int moved = messages->reasoningScroll(QStringLiteral("a1"));
    QVERIFY(moved > 0);
    QCOMPARE(kit::ViewStateStore::shared().scrollOffset(QStringLiteral("r1:reasoning-scroll:a1")).y(), moved);
    // Over the body the wheel is the column's.
    QVERIFY(!wheel(-1, QPoint(row.center().x(), row.top() + 40)));
    QCOMPARE(messages->reasoningScroll(QStringLiteral("a1")), moved);
    // To the end and no further.
    for (int i = 0; i < 200 && wheel(-5, over); ++i) {}
    const int end = messages->reasoningScroll(QStringLiteral("a1"));
    QVERIFY(end > moved);
    QVERIFY(!wheel(-1, over));
    QCOMPARE(messages->reasoningScroll(QStringLiteral("a1")), end);
    // One notch back up from the end is the section's again: it refuses only in the direction
    // where nothing is left.
    QVERIFY(wheel(1, over));
    QVERIFY(messages->reasoningScroll(QStringLiteral("a1")) < end);
    grabPicture(&window, QStringLiteral("work-reasoning-scrolled.png"));
  }

  // Agent text is foreign input. Raw HTML has to appear letter by letter, and Markdown's own image
  // syntax must not become a picture either, as showing one would fetch it from a server the agent
  // chose.
  void agentMarkdownShowsHtmlAsTextAndLoadsNoImage() {
    const kit::MarkdownRenderer renderer(kit::MarkdownStyle::fromTheme(kit::Theme::current()));
    QTextDocument document;
    renderer.render(u"前言 <img src=\"http://evil.example/x.png\"> <b>粗</b>\n\n![图](http://evil.example/y.png)", &document);
    const QString text = document.toPlainText();
    QVERIFY2(text.contains(u"<img src="), qPrintable(text));
    QVERIFY(text.contains(u"<b>"));
    // A `QTextDocument` holds a picture as a fragment with an image format. With no such fragment
    // in any block there is nothing it would load.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) QVERIFY(!it.fragment().charFormat().isImageFormat());
    }
  }

  void previewsOfEveryKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("view");
    // The picture case needs real image data, because the bytes are decoded. The other kinds are
    // chosen by the file's ending, and a few bytes will do; `a.PDF` shows that upper case makes no
    // difference.
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QImage(4, 3, QImage::Format_RGB32).save(&png, "PNG");
    QTest::newRow("docx") << "a.docx" << QByteArray("PK") << "work-preview-office";
    QTest::newRow("pdf") << "a.PDF" << QByteArray("%PDF-1.4") << "work-preview-pdf";
    QTest::newRow("png") << "a.png" << png.data() << "work-preview-image";
    QTest::newRow("md") << "a.md" << QByteArray("# 标题") << "work-preview-markdown";
    QTest::newRow("text") << "a.csv" << QByteArray("a,b") << "work-preview-text";
  }
  // Each kind must be accepted by the check that decides whether a preview is offered and must
  // also get its view. The two have to be extended together, or a file would be offered and then
  // refused, or never offered.
  void previewsOfEveryKind() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, view);
    // Keeps the test from needing a web engine. It has to be set before the view is made, and it
    // stays set for the rest of the process.
    qputenv("VELTRO_WEBVIEW", "off");
    std::unique_ptr<QWidget> content(workOutputContentView(name, bytes, true));
    // The name may sit on the returned widget itself, and `findChild` looks only at what is below
    // it.
    QVERIFY(content->objectName() == view || content->findChild<QWidget *>(view));
    QVERIFY(canPreviewWorkOutput(QStringLiteral("outputs/") + name));
  }

  // The full-window preview of a PDF goes back with Escape, as every page does.
  void escapeClosesThePreviewPage() {
    kit::FocusRing::install();
    m_host = account_views::makeHost(QSize(1280, 720));
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(m_host.get());
    layout->addWidget(navigator);
    auto *home = new QLabel(QStringLiteral("home"));
    navigator->push(home);
    QTRY_VERIFY(home->isVisible());
    // Started and not awaited: the task ends only when the preview closes, so awaiting it here
    // would wait for the Escape that comes further down.
    auto closed = startTask(previewWorkOutput(home, Json{{"path", "outputs/报告.pdf"}, {"name", "报告.pdf"}},
                                              QByteArray("%PDF-1.4"), {}, nullptr));
    QWidget *page = nullptr;
    QTRY_VERIFY((page = m_host->findChild<QWidget *>(QStringLiteral("work-output-preview"))) && page->isVisible());
    m_host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    // The focus is put into the PDF view, the hard case: the key arrives at the innermost widget
    // and still has to reach the page.
    auto *pdf = page->findChild<QWidget *>(QStringLiteral("work-preview-pdf"));
    QVERIFY(pdf);
    pdf->setFocus(Qt::MouseFocusReason);
    // The view may pass the focus on to a widget inside it, so any focus within the page will do.
    QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Closing has two effects to wait for: the caller's task ends, and the navigator is back on
    // the page it came from.
    QTRY_VERIFY(closed->done);
    QTRY_COMPARE(navigator->currentPage(), static_cast<QWidget *>(home));
  }

  void previewRefusals() {
    // Neither an ending outside the supported kinds nor a name without any ending is offered for
    // preview.
    QVERIFY(!canPreviewWorkOutput(QStringLiteral("outputs/data.xml")));
    QVERIFY(!canPreviewWorkOutput(QStringLiteral("outputs/README")));
    // The bytes FF and FE never occur in UTF-8, so the text view has to refuse them rather than
    // show replacement signs. The `delete` frees the view should no exception come.
    QVERIFY_THROWS_EXCEPTION(WorkPreviewError, delete workOutputContentView(QStringLiteral("a.txt"), QByteArray("\xff\xfe"), false));
    // A picture whose header claims more pixels than the cap is not decoded.
    QByteArray huge("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The first piece is given its length of 16 because it contains zero bytes, at which a plain C
    // string would end. No picture data follows the header, so the refusal has to rest on the
    // header alone.
    huge += QByteArray::fromHex("0000fa000000fa00080200000000000000");
    QVERIFY_THROWS_EXCEPTION(WorkPreviewError, delete workOutputContentView(QStringLiteral("a.png"), huge, false));
  }

  // Takes the form through a refused, a failed and a successful save. What the user typed and the
  // unsaved mark must outlast the first two; only a save that went through clears them.
  void projectFormKeepsEditsWhenASaveFails() {
    const Json s = workflowSkill()["workflow"]["steps"][0];
    bool fail = true;
    Json saved;
    QList<bool> dirtyReports;
    WorkProjectForm form(
        s, Json::object(), 0, true,
        [&](QString, Json values) -> QCoro::Task<> {
          // Noted before the failure is thrown, so a failed attempt can be checked for what it
          // would have saved.
          saved = values;
          if (fail) throw WorkRequestException(QStringLiteral("表单已在其他设备修改或任务正在运行，请刷新后核对。"), 409);
          co_return;
        },
        [&](bool dirty) { dirtyReports << dirty; });
    auto *name = form.findChild<kit::FormField *>(QStringLiteral("work-form-field:name"));
    auto *count = form.findChild<kit::FormField *>(QStringLiteral("work-form-field:count"));
    QVERIFY(name && count);
    // Required and number rules.
    awaitTask(form._save());
    // The empty required field stops the save before the callback is reached, which is why nothing
    // has been recorded.
    QCOMPARE(name->error(), QStringLiteral("请填写项目名称"));
    QVERIFY(saved.is_null());
    // The blanks around the name are typed on purpose: the saved value is trimmed to `East`.
    QTest::keyClicks(name->input(), QStringLiteral("  East "));
    QTest::keyClicks(count->input(), QStringLiteral("12"));
    QVERIFY(form.isDirty());
    awaitTask(form._save());
    // The count is saved as a number, not as text. `ordered_json` compares objects in key order,
    // so this also holds the form to the order of its fields.
    QCOMPARE(saved, Json({{"name", "East"}, {"count", 12}}));
    QCOMPARE(form.message(), QStringLiteral("表单已在其他设备修改或任务正在运行，请刷新后核对。"));
    QVERIFY(form.isDirty());
    // So far the form may have reported unsaved edits only; a `false` in between would have let
    // the user leave and lose them.
    QVERIFY(!dirtyReports.isEmpty() && !dirtyReports.contains(false));
    fail = false;
    // `setText` replaces the earlier 12, where typing would have added to it. Decimal values have
    // to pass the number rule as well.
    count->input()->setText(QStringLiteral("12.5"));
    awaitTask(form._save());
    QCOMPARE(saved["count"], Json(12.5));
    QCOMPARE(form.message(), QStringLiteral("已保存"));
    QVERIFY(!form.isDirty());
    QCOMPARE(dirtyReports.last(), false);
  }

  // Pages must all come from one version of the file. The table sends the hash of the page on
  // screen with each step, and when the file has changed it shows the error and no rows instead of
  // mixing two versions.
  void dataTablePagesWithTheVersionOnScreen() {
    QList<std::optional<QString>> versions;
    QList<qint64> offsets;
    bool changed = false;
    WorkDataTable table(
        step("t", "data_table", {{"fileExtension", ".xlsx"}}), {Json{{"path", "outputs/数据.xlsx"}}},
        [&](QString, QString, qint64 offset, std::optional<QString> sha) -> QCoro::Task<Json> {
          // The log of requests that the checks below read: the n-th entry of both lists belongs
          // to the n-th fetch.
          versions << sha;
          offsets << offset;
          // Only a request that names a version can clash with the changed file. One without a
          // version takes the file as it is, which is what makes reloading work.
          if (changed && sha) throw WorkRequestException(QStringLiteral("成果已经变化，请重新打开表格，未合并不同版本。"), 409);
          // More pages follow offsets 0 and 20 but not 40, so the table has three pages.
          co_return tablePage(offset, offset < 40);
        },
        true);
    QTRY_VERIFY(table.page().has_value());
    QCOMPARE(table.findChild<QLabel *>(QStringLiteral("work-table-page"))->text(), QStringLiteral("第 1 页"));
    QVERIFY(!table.findChild<QPushButton *>(QStringLiteral("work-table-previous"))->isEnabled());
    table.findChild<QPushButton *>(QStringLiteral("work-table-next"))->click();
    // Waits for the second request first. `isLoading()` alone could be read as false before the
    // click has led to a fetch.
    QTRY_COMPARE(offsets.size(), 2);
    QTRY_VERIFY(!table.isLoading());
    // The step is the table's page size of 20, not the number of rows received, which is four
    // here.
    QCOMPARE(offsets.last(), 20);
    QCOMPARE(versions.last(), std::optional<QString>(QString(64, u'b')));
    table.findChild<QPushButton *>(QStringLiteral("work-table-next"))->click();
    QTRY_VERIFY(!table.isLoading() && offsets.size() == 3);
    // Offset 40 at 20 rows a page is 40 / 20 + 1 = 3.
    QCOMPARE(table.findChild<QLabel *>(QStringLiteral("work-table-page"))->text(), QStringLiteral("第 3 页"));
    changed = true;
    table.findChild<QPushButton *>(QStringLiteral("work-table-previous"))->click();
    QTRY_VERIFY(!table.isLoading() && offsets.size() == 4);
    QCOMPARE(table.error(), std::optional<QString>(QStringLiteral("成果已经变化，请重新打开表格，未合并不同版本。")));
    // The rows on screen go too, since they belong to a version that is no longer there.
    QVERIFY(!table.page());
    table.findChild<QPushButton *>(QStringLiteral("work-table-reload"))->click();
    QTRY_VERIFY(!table.isLoading() && offsets.size() == 5);
    // Reloading forgets the version, so it succeeds although `changed` is still set.
    QCOMPARE(versions.last(), std::nullopt);
    QVERIFY(table.page());
  }

  void businessDialogueTextsAndKeys() {
    business::BusinessDialogueRequest request;
    request.businessKey = QStringLiteral("case:7");
    request.title = QStringLiteral("废水超标处置");
    request.context = Json{{"对象", "DA001"}, {"目标", "形成处置说明"}};
    // The user's own text is written from the context: the object and the aim each get their line,
    // and the unit comes from the argument.
    QCOMPARE(request.userRequest(QStringLiteral("绿源")),
             QStringLiteral("请协助处理“废水超标处置”。\n当前单位：绿源。\n对象：DA001。\n本次希望：形成处置说明"));
    // Without a unit the sentence stays and the name is left blank. The context names no source
    // page, so the title takes that place.
    const QString prompt = request.prompt(QString());
    QVERIFY(prompt.contains(u"当前单位：。业务：废水超标处置。"));
    QVERIFY(prompt.contains(u"来源页面：废水超标处置。"));
    // The context goes into the prompt as compact JSON in the order its keys were set; sorted keys
    // would give a different text.
    QVERIFY(prompt.contains(QStringLiteral(R"({"对象":"DA001","目标":"形成处置说明"})")));
    const QString scope = business::businessDialogueScope(QStringLiteral("12"), QStringLiteral("org_member:3"));
    // The scope is the account and the identity as a JSON array, so neither part can run into the
    // other.
    QCOMPARE(scope, QStringLiteral(R"(["12","org_member:3"])"));
    // The key hashes the scope, a colon and the business key together, so stored names show
    // neither account nor case.
    QCOMPARE(business::businessDialogueKey(scope, request.businessKey),
             QStringLiteral("business:") + crypto::sha256Hex(QStringLiteral(R"(["12","org_member:3"]:case:7)").toUtf8()));
    // The same account on the same case under another identity gets another key, which keeps
    // personal and organisation dialogues apart.
    QVERIFY(business::businessDialogueKey(business::businessDialogueScope(QStringLiteral("12"), QStringLiteral("personal")),
                                          request.businessKey) != business::businessDialogueKey(scope, request.businessKey));
  }


  // Follows the stored binding between a business case and its session: written before the session
  // exists, completed once it does, and found again when the panel is reopened, so that the case
  // goes on in the same session.
  void businessDialogueBindsItsSession() {
    business::BusinessDialogueRequest request;
    request.businessKey = QStringLiteral("case:9");
    request.title = QStringLiteral("整改");
    request.context = Json{{"目标", "说明"}};
    request.fileIds = {3, 4};
    const QString scope = business::businessDialogueScope(QStringLiteral("12"), QStringLiteral("org_member:9"));
    const QString key = business::businessDialogueKey(scope, request.businessKey) + QStringLiteral(":binding");
    m_host = account_views::makeHost(QSize(900, 700));
    // No binding yet: the screen creates the session and sends the request once.
    auto *panel = new business::BusinessDialoguePanel(*m_context, m_service, scope, QStringLiteral("绿源"), request,
                                                      [] { return true; }, nullptr, m_host.get());
    panel->resize(900, 700);
    panel->show();
    QTRY_VERIFY(panel->isReady() && panel->screen());
    // Narrower than 1000 and no notifier given: no expand control; wider: it toggles the local one.
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("business-dialogue-expand"))->isVisibleTo(panel));
    panel->resize(1100, 700);
    QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("business-dialogue-expand"))->isVisibleTo(panel));
    panel->findChild<QPushButton *>(QStringLiteral("business-dialogue-expand"))->click();
    QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("business-dialogue-expand"))->text(), QStringLiteral("收起"));
    // A reference into the panel's screen, valid only until the panel is deleted below.
    const WorkSessionScreenParams &p = panel->screen()->state().params();
    QVERIFY(p.autoSubmit && p.startNew && p.embedded && p.dialogueMode);
    QCOMPARE(p.prompt, std::optional<QString>(request.userRequest(QStringLiteral("绿源"))));
    QCOMPARE(p.fileIds, (QList<qint64>{3, 4}));
    // The binding is already stored at this point with an empty session id but with a creation id,
    // so the attempt is on record before the service has answered.
    const auto stored = json::tryParse(work::WorkPreferenceStore::application().text(key).value_or(QString()).toUtf8());
    QVERIFY(stored);
    QCOMPARE((*stored)["version"], Json(2));
    QVERIFY((*stored)["sessionId"].is_null());
    QCOMPARE((*stored)["fileIds"], Json::array({3, 4}));
    QVERIFY(QString::fromStdString((*stored)["creationId"].get<std::string>()).startsWith(u"crt_"));
    // One prompt for one opening. The session id becomes known after that, and the stored binding
    // has to take it over.
    QTRY_VERIFY(m_harness->svc.requestCount("POST", QStringLiteral("/ai/work/session/ses_new1/prompt_async")) == 1);
    QTRY_VERIFY(panel->boundSessionId() == QStringLiteral("ses_new1"));
    const auto bound = json::tryParse(work::WorkPreferenceStore::application().text(key).value_or(QString()).toUtf8());
    QCOMPARE((*bound)["sessionId"], Json("ses_new1"));
    delete panel;
    // Opened again with a new file: the file goes to the session as a material, the binding keeps it.
    m_agent.messages[QStringLiteral("ses_new1")] = Json::array();
    request.fileIds = {3, 4, 5};
    auto *again = new business::BusinessDialoguePanel(*m_context, m_service, scope, QStringLiteral("绿源"), request,
                                                      [] { return true; }, nullptr, m_host.get());
    again->show();
    QTRY_VERIFY(again->isReady() && again->screen());
    // Only file 5 is sent. Files 3 and 4 are in the stored binding and count as handed over.
    QCOMPARE(Json::parse(m_harness->svc.requests("POST", QStringLiteral("/ai/work/session/ses_new1/materials")).last().body.toStdString()),
             Json({{"fileIds", {5}}}));
    const WorkSessionScreenParams &q = again->screen()->state().params();
    QCOMPARE(q.sessionId, std::optional<QString>(QStringLiteral("ses_new1")));
    // A known session is never sent the request by itself; the text waits in the composer for the
    // user.
    QVERIFY(!q.autoSubmit);
    // No user message in the session yet: the stored request becomes the screen's draft.
    QCOMPARE(q.prompt, std::optional<QString>(request.userRequest(QStringLiteral("绿源"))));
    const auto rebound = json::tryParse(work::WorkPreferenceStore::application().text(key).value_or(QString()).toUtf8());
    QCOMPARE((*rebound)["fileIds"], Json::array({3, 4, 5}));
    delete again;
  }

  // The transfer center's "返回来源工作": the route opens the source's session in the business detail
  // surface, titled by the source; an identity change replaces the screen by its text. A source that
  // is not a work session opens nothing.
  void aWorkSourceReopensItsSession() {
    QVERIFY(m_context->hasScreen(QString::fromUtf16(files::routes::kWorkSource)));
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok"), contextJson(QStringLiteral("org_member:9")));
    m_agent.addSession(QStringLiteral("w7"));
    m_host = account_views::makeHost(QSize(1280, 720));
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator;
    layout->addWidget(navigator);
    auto *home = new QLabel(QStringLiteral("home"));
    navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    const QString route = QString::fromUtf16(files::routes::kWorkSource);
    // Can be awaited directly, because a source of another kind opens no page and the task ends at
    // once.
    awaitTask(m_context->openScreen(route, home, QStringLiteral(R"({"kind":"upload","sessionId":"w7","scopeKey":"k"})")));
    QVERIFY(!m_host->findChild<QWidget *>(QStringLiteral("work-source-page")));
    // This one stays open as long as its page does, so it is only started. The test ends it at the
    // bottom by taking the host away.
    auto opened = startTask(m_context->openScreen(
        route, home, QStringLiteral(R"({"kind":"work","sessionId":"w7","scopeKey":"enterprise:k","title":"季度巡检","resultFirst":true})")));
    QWidget *page = nullptr;
    QTRY_VERIFY((page = m_host->findChild<QWidget *>(QStringLiteral("work-source-page"))) && page->isVisible());
    auto *screen = page->findChild<WorkSessionScreen *>();
    QVERIFY(screen);
    const WorkSessionScreenParams &p = screen->state().params();
    QCOMPARE(p.sessionId, std::optional<QString>(QStringLiteral("w7")));
    QCOMPARE(p.scopeKey, QStringLiteral("enterprise:k"));
    QCOMPARE(p.title, std::optional<QString>(QStringLiteral("季度巡检")));
    // `resultFirst` comes from the source; embedded work mode is what the route sets by itself.
    QVERIFY(p.resultFirst && p.embedded && !p.dialogueMode);
    bool titled = false;
    for (auto *label : page->findChildren<QLabel *>()) titled = titled || label->text() == u"季度巡检";
    QVERIFY(titled);
    settle();
    VERIFY_LAYOUT(m_host.get());
    // Another sign-in: the screen goes, the text stays.
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"), contextJson(QStringLiteral("org_member:9")));
    QTRY_VERIFY(!page->findChild<WorkSessionScreen *>());
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("work-source-identity-changed"))->isVisible());
    // Destroying the host must finish the waiting task as well, or its caller would hang for good.
    // The page and home pointers are invalid from here on.
    m_host.reset();
    QTRY_VERIFY(opened->done);
  }

  // Closing first runs a preparation that saves the draft. When that throws, the guard reports it
  // and stays open and ready for another try, so the draft is not lost with the window.
  void closeGuardStaysWhenThePreparationFails() {
    m_host = account_views::makeHost(QSize(600, 400));
    int runs = 0;
    auto *page = new QWidget;
    auto *guard = new business::BusinessDialogueCloseGuard(
        [&]() -> QCoro::Task<bool> {
          ++runs;
          throw std::runtime_error("draft");
          // Never reached, but needed: a `co_return` makes the lambda a coroutine, so the
          // exception is carried by the task and surfaces where the guard awaits it.
          co_return true;
        },
        page, m_host.get());
    guard->show();
    guard->requestClose();
    QTRY_COMPARE(kit::currentSnackBarText(guard), QStringLiteral("草稿尚未保存，请重试后再关闭。"));
    QCOMPARE(runs, 1);
    QVERIFY(!guard->isClosing());
    QVERIFY(guard->isVisible());
  }

  // Copies an output of a session into the archive. Doing it twice sends two uploads with the same
  // request id, which is what lets a receiver recognise the repeat. The second half changes the
  // identity midway and expects no upload at all.
  void retainingAnOutputUploadsItOnceByItsRequestId() {
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    const QByteArray bytes = "报告正文";
    const Json output{{"path", "outputs/报告.docx"}, {"name", "报告.docx"}, {"bytes", bytes.size()},
                      {"sha256", crypto::sha256Hex(bytes).toStdString()}};
    m_agent.contents.insert(QStringLiteral("s|outputs/报告.docx"), bytes);
    m_harness->svc.on("POST", apiPath("upload_file.php"),
                      FakeReply::ok({{"newFile", {{"id", 77}, {"name", "报告.docx"}, {"originalName", "报告.docx"}, {"size", 12}}}}));
    auto host = account_views::makeHost(QSize(400, 300));
    const QString context = m_harness->auth->currentIdentityContextId().value_or(QString());
    // The id is a name-based UUID over the identity, the session, the path and the content's hash.
    // Same input gives the same id, while a changed file or another identity gives a new one.
    const QString expected = uuid::uuidV5Url(QStringLiteral("business-output:") + context + QStringLiteral(":s:outputs/报告.docx:") +
                                             crypto::sha256Hex(bytes));
    for (int i = 0; i < 2; ++i) {
      const archive::ArchiveMaterial material = awaitTask(business::retainBusinessOutput(
          host.get(), m_harness->auth.get(), m_service, QStringLiteral("s"), output, [] { return true; }));
      QCOMPARE(material.fileId, 77);
    }
    const auto uploads = m_harness->svc.requests("POST", apiPath("upload_file.php"));
    QCOMPARE(uploads.size(), 2);
    for (const ServerRequest &upload : uploads) {
      QVERIFY(upload.body.contains(expected.toUtf8()));
      QVERIFY(upload.body.contains("environmental_archive"));
    }
    // A changed identity after the download keeps the original where it was.
    bool current = true;
    // The identity is still current when the download starts and no longer when it ends. A check
    // made only at the start would let the file go into the wrong archive.
    m_harness->svc.on("GET", QStringLiteral("/ai/work/session/s/file"), [&, bytes](const ServerRequest &) {
      current = false;
      return ServerReply::bytes(200, bytes, "application/octet-stream");
    });
    bool refused = false;
    try {
      (void)awaitTask(business::retainBusinessOutput(host.get(), m_harness->auth.get(), m_service, QStringLiteral("s"), output,
                                                     [&] { return current; }));
    } catch (const WorkRequestException &failure) {
      refused = failure.message() == u"工作身份已变化";
    }
    QVERIFY(refused);
    // Still the two uploads from before: the refusal came ahead of the third.
    QCOMPARE(m_harness->svc.requests("POST", apiPath("upload_file.php")).size(), 2);
  }

  void retainingAnOutputRefusesPathsOutsideOutputs_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "outputs/../secrets.txt";
    QTest::newRow("inputs") << "inputs/a.docx";
    QTest::newRow("backslash") << "outputs\\a.docx";
    QTest::newRow("absolute") << "/outputs/a.docx";
  }
  // Only a path inside `outputs/` may be copied to the archive. Each row breaks that in its own
  // way: climbing out, another folder, the wrong separator, a leading slash.
  void retainingAnOutputRefusesPathsOutsideOutputs() {
    QFETCH(QString, path);
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    auto host = account_views::makeHost(QSize(400, 300));
    // Signing in may have made requests of its own; the count below should cover only what the
    // refused call does.
    m_harness->svc.clearRequests();
    bool refused = false;
    try {
      (void)awaitTask(business::retainBusinessOutput(host.get(), m_harness->auth.get(), m_service, QStringLiteral("s"),
                                                     Json{{"path", path.toStdString()}}, [] { return true; }));
    } catch (const WorkRequestException &failure) {
      refused = failure.message() == u"成果引用不完整";
    }
    QVERIFY(refused);
    settle();
    // Nothing was even downloaded: the path is judged before any request goes out. `settle()`
    // comes first so that a late request would still be counted.
    QCOMPARE(m_harness->svc.requestCount("GET", QStringLiteral("/ai/work/session/s/file")), 0);
  }
};

// Supplies the program's entry point for this class. As the class with `Q_OBJECT` stands in a
// source file and not in a header, the generated `.moc` has to be included after it.
VELTRO_TEST_MAIN(WorkSessionScreenTest)
#include "work_session_screen_test.moc"
