// The archive workspace page by objectName against the fake service: the body through loading,
// directories, a leaf's files and search results, the row models, the assistant beside or below the
// content by width, and the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "foundation/json/json.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "archive/screens/environmental_archive_workspace_screen.h"
#include "shell/screens/shell_routes.h"
#include "archive/services/environmental_archive_repository.h"
#include "test_main.h"
#include "archive/widgets/archive_rows.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/model_row_view.h"
#include "kit/retry_row.h"

#include <QAbstractItemModelTester>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

// Two directories at the top and one below "permits". So "permits" opens onto a subdirectory,
// while "monitoring" is a leaf that opens straight onto its files. The failed task is recoverable
// and the issue and the conclusion give the other sections one row each.
Json overviewJson() {
  Json views = Json::array({Json{{"id", "permits"}, {"title", "许可与手续"}, {"count", 2}, {"depth", 1}},
                            Json{{"id", "monitoring"}, {"title", "监测与台账"}, {"count", 1}, {"depth", 1}},
                            Json{{"id", "permits-main"}, {"title", "排污许可证及副本"}, {"count", 2}, {"depth", 2},
                                 {"parentId", "permits"}}});
  return {{"overview",
           {{"recent", Json::array()},
            {"logicalViews", views},
            {"tasks", Json::array({Json{{"taskId", "t1"}, {"title", "危废台账.xlsx"}, {"status", "failed"},
                                        {"recoverable", true}, {"errorCode", "DocumentParseFailed"}}})},
            {"issues", Json::array({Json{{"id", 1}, {"type", "expired"}, {"title", "资料已过期"}, {"fileId", 1}}})},
            {"conclusions", Json::array({Json{{"title", "排污许可在有效期内"}, {"summary", "有效期至 2027 年"}}})},
            {"summary", {{"openIssues", 1}}}}}};
}

// File ids run from 1 to count, and the row keys used below are built on them: with a count of 3
// the last row is "archive-file-3", which tests wait for as a sign that the whole page is there.
Json pageJson(int count) {
  Json items = Json::array();
  for (int i = 1; i <= count; ++i) {
    items.push_back({{"fileId", i},
                     {"name", QStringLiteral("排污许可证副本第%1册（正本扫描件）.pdf").arg(i).toStdString()},
                     {"size", 1536 * i},
                     {"updatedAt", "2026-03-01 10:00:00"},
                     {"enterprise", "绿源环保"}});
  }
  return {{"items", items}, {"total", count}, {"hasMore", false}};
}

}  // namespace

// Each test opens the page in a host widget over a signed-in harness, whose single archive address
// serves both the overview and the file search. Controls that are widgets are reached by object
// name through find(); directories and files are painted by the list and have no widgets, so
// hasRow() and clickRow() go through their keys. Answers come through the event loop, hence the
// waiting checks after each step that loads something.
class ArchiveWorkspacePageTest : public QObject {
  Q_OBJECT

 private:
  // The context is made from the harness and the page uses the context, so they are freed in the
  // opposite order in cleanup().
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  // Owned by m_host as its child; valid from open() until the host is reset.
  EnvironmentalArchiveWorkspaceScreen *m_page = nullptr;

  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  // Directories and files are painted rows of the file list, found by their keys.
  bool hasRow(const QString &key) { return m_page->fileList()->rowOfKey(key) >= 0; }
  // Looks for the control by asking the list what lies at each fourth pixel along the middle of
  // the row. For a row from x = 0 it tries 1, 5, 9 and so on, and takes the first hit. If nothing
  // answers to the name, the click goes to the centre. The row must be there already, so wait with
  // hasRow() first.
  void clickRow(const QString &key, const QString &control = QStringLiteral("open")) {
    ArchiveFileList *list = m_page->fileList();
    const QRect rect = list->rowRect(key);
    QPoint at = rect.center();
    for (int x = rect.left() + 1; x < rect.right(); x += 4) {
      if (list->hitAt(QPoint(x, rect.center().y())) == control) {
        at = QPoint(x, rect.center().y());
        break;
      }
    }
    // The click goes to the viewport, because that is the widget a scroll area gets its mouse
    // events from and the rows are painted in.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Visibility within the page, whether or not the window is on screen; a widget that was never
  // made counts as hidden.
  bool shown(const QString &name) {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(m_page);
  }
  // Returns before the overview has arrived. Tests wait for a directory row or for the error card
  // next.
  void open(QSize size) {
    m_host = account_views::makeHost(size);
    m_page = new EnvironmentalArchiveWorkspaceScreen(
        *m_context, std::make_shared<ApiEnvironmentalArchiveRepository>(*m_harness->auth),
        [] { return QCoro::Task<>(); }, m_host.get());
    m_page->resize(size);
    m_host->show();
    m_page->show();
  }
  // A fixed pause before the layout is measured or a picture taken, for pending layout and paint
  // events that no single condition tells about.
  static void settle() {
    QTest::qWait(100);
  }
  // No layout ties the page to the host's size here, so both are resized. Handling the events at
  // once lets the page rearrange itself before the caller looks.
  void resizeTo(QSize size) {
    m_host->resize(size);
    m_page->resize(size);
    QCoreApplication::processEvents();
  }

 private Q_SLOTS:
  void init() {
    // Snapshots are kept outside the harness, so they are emptied first; otherwise file metadata
    // from an earlier test could be shown here.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      contextJson(QStringLiteral("personal")));
    // The action parameter alone tells the two reads apart: "archive_search" gets three files
    // whatever the directory or query, anything else gets the overview.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"archive_search") return FakeReply::ok(pageJson(3));
      return FakeReply::ok(overviewJson());
    });
    // Made after the sign-in, so the context starts with an identity in place.
    m_context = account_views::makeContext(*m_harness);
  }
  void cleanup() {
    // The host deletes the page while the context and the repository's auth are still there.
    m_host.reset();
    m_page = nullptr;
    m_context.reset();
    m_harness.reset();
  }

  void thePageIsAnEntryOfTheWorkspace() {
    QVERIFY(m_context->hasScreen(QString::fromUtf16(kArchiveWorkspaceRoute)));
  }

  // A first load that fails names what failed above the service's text, and "重新加载" reads the
  // overview again.
  void aFailedFirstLoadIsReloadedFromItsCard() {
    // The handler stays in the service and keeps its own copy of the pointer, so both sides see
    // the same flag, and the test can end the failure without a new handler.
    auto failing = std::make_shared<bool>(true);
    // Takes the place of the handler from init() for the same address.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [failing](const ServerRequest &request) {
      if (*failing) return FakeReply::error(503, QStringLiteral("档案服务维护中"), 503);
      if (request.queryValue(QStringLiteral("action")) == u"archive_search") return FakeReply::ok(pageJson(3));
      return FakeReply::ok(overviewJson());
    });
    open(QSize(1280, 720));
    QTRY_VERIFY(shown(QStringLiteral("archive-load-error")));
    QCOMPARE(find<QLabel>(QStringLiteral("archive-load-error-title"))->text(), QStringLiteral("档案暂时无法加载"));
    // Only that there is a text: the wording belongs to the service, while title and button belong
    // to the page.
    QVERIFY(!find<QLabel>(QStringLiteral("archive-load-error-message"))->text().isEmpty());
    auto *reload = find<QPushButton>(QStringLiteral("archive-load-error-action"));
    QCOMPARE(reload->text(), QStringLiteral("重新加载"));
    // The error card replaces the waiting state instead of standing next to it.
    QVERIFY(!shown(QStringLiteral("archive-pending")));
    *failing = false;
    // The flag was cleared first, so the request sent by this click already succeeds.
    reload->click();
    QTRY_VERIFY(!shown(QStringLiteral("archive-load-error")));
    QTRY_VERIFY(hasRow(QStringLiteral("archive-directory-permits")));
  }

  // The directory task above the directories: its stage while it runs, its failure with "重试"
  // once it failed, which asks to organize again.
  void theDirectoryTaskShowsItsStageOrItsFailure_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("retry");
    // Both rows carry the stage "planning". While the task runs the stage is put into words; once
    // it has failed the text tells of the failure and the stage is left out.
    QTest::newRow("running") << "running" << "正在规划目录" << false;
    QTest::newRow("failed") << "failed" << "目录整理未完成，原因尚未查明。 点击“重试”重新整理目录。" << true;
  }
  void theDirectoryTaskShowsItsStageOrItsFailure() {
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(bool, retry);
    Json overview = overviewJson();
    // Added to a copy of the common overview, so the other tests run without a directory task.
    overview["overview"]["directoryTask"] = Json{{"status", status.toStdString()}, {"stage", "planning"}};
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [overview](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"archive_search") return FakeReply::ok(pageJson(3));
      return FakeReply::ok(overview);
    });
    open(QSize(1280, 720));
    QTRY_VERIFY(shown(QStringLiteral("archive-directory-task")));
    auto *row = find<kit::RetryRow>(QStringLiteral("archive-directory-task"));
    QCOMPARE(row->text(), text);
    // Error look and retry button go together: a running task has neither.
    QCOMPARE(row->isError(), retry);
    QCOMPARE(shown(QStringLiteral("archive-directory-task-retry")), retry);
  }

  void browseDirectoriesSearchAndSections() {
    open(QSize(1280, 720));
    // The testers are attached while the models are still empty, so they watch the first filling
    // and each later change of directory, query and section.
    QAbstractItemModelTester materials(m_page->materialModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester tasks(m_page->taskModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester issues(m_page->issueModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester history(m_page->historyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester conclusions(m_page->conclusionModel(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(hasRow("archive-directory-permits"));
    QVERIFY(!shown("archive-loading"));
    // Counts the directories at the top only. The third view lies below "permits" and isn't
    // included.
    QCOMPARE(find<QLabel>("archive-directory-count")->text(), QStringLiteral("2个目录"));
    QVERIFY(shown("archive-columns"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("archive-1280.png"));

    // A directory with subdirectories lists them; its leaf lists files.
    m_page->state()._openDirectory(m_page->state().topLevelViews().first());
    QTRY_VERIFY(hasRow("archive-directory-permits-main"));
    QVERIFY(shown("archive-directory-back"));
    QTRY_VERIFY(shown("archive-breadcrumb-1"));
    clickRow(QStringLiteral("archive-directory-permits-main"));
    QTRY_VERIFY(hasRow("archive-file-3"));
    // The path holds "permits" and "permits-main"; files are listed at the leaf.
    QCOMPARE(m_page->state().directoryPath().size(), 2);
    QVERIFY(shown("environmental-archive-manager-primary"));
    settle();
    VERIFY_LAYOUT(m_host.get());

    // Alt+Left goes up a level from the list under the focus, as Escape does from the page; the
    // crumb "业务目录" the rest.
    m_page->fileList()->setFocus();
    QTest::keyClick(m_page->fileList(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(m_page->state().directoryPath().size(), 1);
    // Going up left "permits" open, so its subdirectory is listed again and can be entered a
    // second time for the Escape check.
    clickRow(QStringLiteral("archive-directory-permits-main"));
    QTRY_COMPARE(m_page->state().directoryPath().size(), 2);
    QTest::keyClick(m_page, Qt::Key_Escape);
    QCOMPARE(m_page->state().directoryPath().size(), 1);
    // Jumps from depth 1 to the empty path, however deep the directory was.
    find<QPushButton>("archive-breadcrumb-0")->click();
    QVERIFY(m_page->state().directoryPath().isEmpty());

    // A submitted query shows the results card.
    auto *search = find<kit::AppInlineSearch>("environmental_archive_search");
    // Chinese text reaches a field as an input method's commit and not as key presses, so the test
    // sends it that way. The state must have the text before Return submits it.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("许可"));
    QCoreApplication::sendEvent(search->lineEdit(), &typed);
    QCOMPARE(m_page->state().searchText(), QStringLiteral("许可"));
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(shown("archive-results-title"));
    QTRY_VERIFY(find<QLabel>("archive-results-title")->text().startsWith(QStringLiteral("搜索结果")));
    // The query goes out with the search, and the rows are the answer's.
    const QList<ServerRequest> sent = m_harness->svc.requests("GET", apiPath("file_spaces.php"));
    // Guards last() below, which must not be called on an empty list.
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last().queryValue(QStringLiteral("action")), QStringLiteral("archive_search"));
    QCOMPARE(sent.last().queryValue(QStringLiteral("q")), QStringLiteral("许可"));
    // The directories were on screen before the search, so this file row can only come from its
    // answer.
    QTRY_VERIFY(hasRow("archive-file-3"));

    // Processing: the retryable task and the issue; results: the conclusion.
    m_page->state().setSection(1);
    QVERIFY(shown("archive-tasks"));
    QVERIFY(!shown("environmental_archive_search"));
    QTRY_VERIFY(find("archive-task-current-t1"));
    // The task is recoverable, so its button offers to continue.
    QCOMPARE(find<QPushButton>("archive-task-current-t1-retry")->text(), QStringLiteral("继续"));
    QVERIFY(find("archive-issue-1"));
    m_page->state().setSection(2);
    QVERIFY(shown("archive-conclusion-0"));
    settle();
    VERIFY_LAYOUT(m_host.get());
  }

  // The file list paints its rows: a click on the tick box ticks the file, on "⋮" opens its menu,
  // elsewhere opens the row; Space ticks the current row; the list is as tall as its rows.
  // A further page of files goes in behind the shown rows in one insert, a shown row that changed
  // is changed in place; anything else (another order, a repeated key) ends as setEntries() would.
  void rowsOfAFurtherPageGoInAtTheEnd_data() {
    // "inserts" is the number of insert signals, not of rows: two new files behind three must come
    // as one signal. A letter stands for a file, and "b*" is file b with changed content.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("inserts");
    QTest::newRow("a page behind") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c", "d", "e"} << 1;
    QTest::newRow("a page behind, b changed") << QStringList{"a", "b", "c"} << QStringList{"a", "b*", "c", "d"} << 1;
    QTest::newRow("into an empty list") << QStringList{} << QStringList{"a", "b"} << 1;
    // The order of a and b changes and d is new. Only d may be inserted; the others have to get to
    // their places without a reset.
    QTest::newRow("another order") << QStringList{"a", "b", "c"} << QStringList{"b", "a", "c", "d"} << 1;
    // Keys must stay unique, so c goes in once and the second a gives no further row.
    QTest::newRow("a repeated key behind") << QStringList{"a", "b"} << QStringList{"a", "b", "c", "a", "c"} << 1;
    // A shorter list must work too, by removing what is left over, with no insert and no reset.
    QTest::newRow("fewer rows") << QStringList{"a", "b", "c"} << QStringList{"a", "b"} << 0;
  }
  void rowsOfAFurtherPageGoInAtTheEnd() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, inserts);
    // The key comes from the first letter only and the title from the whole name, so "b" and "b*"
    // are the same row with different titles.
    const auto rowsOf = [](const QStringList &names) {
      QList<ArchiveRowEntry> rows;
      for (const QString &name : names) {
        ArchiveRowEntry row;
        row.key = QStringLiteral("archive-file-") + name.left(1);
        row.kind = ArchiveRowEntry::Kind::material;
        row.title = name;
        rows.append(row);
      }
      return rows;
    };
    // The two models get the same rows by different ways. The plain setEntries() gives the
    // expected end; setRows() has to reach it in small steps.
    ArchiveRowModel model, expected;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRows(rowsOf(before));
    expected.setEntries(rowsOf(before));
    // Made after the first filling, so the counts cover the second update only.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setRows(rowsOf(after));
    expected.setEntries(rowsOf(after));
    QCOMPARE(model.entries(), expected.entries());
    QCOMPARE(inserted.size(), inserts);
    // A reset would make an attached view forget its current row and scroll position, which is
    // what the stepwise update avoids.
    QCOMPARE(reset.size(), 0);
    // The lookup by key has to follow moves and inserts. Each key must lead back to its own row,
    // which also fails if one key is held twice.
    for (int row = 0; row < model.rowCount(); ++row)
      QCOMPARE(model.rowOf(model.entry(row).key), row);
  }

  void fileRowsArePaintedWithTheirParts() {
    open(QSize(1280, 720));
    QTRY_VERIFY(hasRow("archive-directory-permits"));
    ArchiveFileList *list = m_page->fileList();
    QCOMPARE(list->height(), list->sizeHint().height());
    m_page->state()._openDirectory(m_page->state().topLevelViews().first());
    QTRY_VERIFY(hasRow("archive-directory-permits-main"));
    clickRow(QStringLiteral("archive-directory-permits-main"));
    QTRY_VERIFY(hasRow("archive-file-3"));
    settle();
    // The centre of a file row opens it. That is why clickRow() can fall back to the centre for
    // "open".
    QCOMPARE(list->hitAt(list->rowRect(QStringLiteral("archive-file-3")).center()), QStringLiteral("open"));
    clickRow(QStringLiteral("archive-file-3"), QStringLiteral("tick"));
    QTRY_VERIFY(m_page->state().filesTickedForCheck().contains(3));
    QTRY_VERIFY(shown("archive-check-ticked"));
    // The file's menu is the application's own, as every other menu.
    clickRow(QStringLiteral("archive-file-2"), QStringLiteral("menu"));
    // The list has one menu button for all its rows, so it is the entries that show which file was
    // hit.
    kit::AppPopupMenuButton *button = list->menuButton();
    QTRY_VERIFY(button->isOpen() && button->menu());
    QStringList actions;
    for (const kit::AppPopupMenuEntry &entry : button->menu()->entries()) actions << entry.objectName;
    // The names carry the id of file 2, in the order of the menu.
    QCOMPARE(actions, (QStringList{"archive-file-2-open", "archive-file-2-download", "archive-file-2-ask", "archive-file-2-check"}));
    // No plain Qt menu may exist anywhere below the page.
    QVERIFY(m_page->findChildren<QMenu *>().isEmpty());
    // The menu has to be closed before the keyboard part, or it would still take the keys meant
    // for the list.
    QTest::keyClick(button->menu(), Qt::Key_Escape);
    QTRY_VERIFY(!button->isOpen());
    // The keyboard: the list is one stop; Space ticks the current file.
    list->setFocus();
    // File 1 and not 3, which is ticked already: Space toggles, and on 3 it would take the tick
    // away.
    list->setCurrentKey(QStringLiteral("archive-file-1"));
    QTest::keyClick(list, Qt::Key_Space);
    QTRY_VERIFY(m_page->state().filesTickedForCheck().contains(1));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("archive-files-1280.png"));
  }

  void aViewerGetsNoWriteControls() {
    // Signs in again as a member of an organization. The context id has to match the one of the
    // organization below for its role to apply.
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"),
                      contextJson(QStringLiteral("org_member:3"), QStringLiteral("u3"), QStringLiteral("绿源")));
    Json viewer = organizationJson(QStringLiteral("u3"), QStringLiteral("org_member:3"), QStringLiteral("绿源"));
    viewer["role"] = "viewer";
    m_harness->svc.on("GET", apiPath("organization_workspace.php"),
                      organizationOk(Json{{"organizations", Json::array({viewer})}}));
    open(QSize(1280, 720));
    // The role comes with the organization's own answer and not with the sign-in, so the write
    // checks below make sense only after it has arrived.
    QTRY_VERIFY(m_harness->auth->currentOrganizationWorkspace());
    QTRY_VERIFY(hasRow("archive-directory-permits"));
    QVERIFY(!m_page->state()._canWriteArchive());
    QVERIFY(!m_page->state()._canReorganizeDirectory());
    // The buttons stay visible but disabled for a viewer.
    QVERIFY(!find<QPushButton>("archive-upload")->isEnabled());
    QVERIFY(!find<QPushButton>("archive-open-dialogue")->isEnabled());
    QVERIFY(!find<QPushButton>("reorganize-archive-directory")->isEnabled());
    m_page->state().setSection(1);
    // Either group will do for the task itself. What counts is that neither offers a retry, though
    // the same task has one for a writer.
    QTRY_VERIFY(find("archive-task-current-t1") || find("archive-task-history-t1"));
    QVERIFY(!find("archive-task-current-t1-retry"));
    QVERIFY(!find("archive-task-history-t1-retry"));
    settle();
    VERIFY_LAYOUT(m_host.get());
  }

  void theAssistantSitsBesideOrBelow() {
    open(QSize(1280, 720));
    QTRY_VERIFY(hasRow("archive-directory-permits"));
    QVERIFY(!shown("archive-inline-work"));
    // One button opens and closes the assistant, and its text changes to what the next click does.
    find<QPushButton>("archive-work-collapse")->click();
    QVERIFY(shown("archive-inline-work"));
    QCOMPARE(find<QPushButton>("archive-work-collapse")->text(), QStringLiteral("收起助手"));
    // The panel has been shown but gets its width only when the layout runs.
    QCoreApplication::processEvents();
    QWidget *panel = find("archive-inline-work");
    QCOMPARE(panel->width(), EnvironmentalArchiveWorkspaceScreen::kPanelWidth);
    settle();
    VERIFY_LAYOUT(m_host.get());

    // Below a certain width there is no room beside the content, so the panel moves under it; its
    // top must then be lower than the top of the content.
    resizeTo(QSize(800, 600));
    QTRY_VERIFY(panel->y() > find("archive-content-scroll")->y());
    // At most 44 percent of the height: 264 of 600 pixels, so the content keeps the larger part.
    QVERIFY(panel->height() <= int(600 * 0.44));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("archive-800.png"));

    // Asking about a file prepares the assistant's goal and its file.
    m_page->state()._openDirectory(m_page->state().topLevelViews().at(1));
    QTRY_VERIFY(hasRow("archive-file-1"));
    // Started without waiting for its end; the next line waits for the goal it sets.
    async::runDetached(m_page->state()._openArchiveManager(m_page->state().listedFiles().first(), std::nullopt));
    QTRY_VERIFY(m_page->state().dialogueGoal());
    // Exactly the file asked about, which is the first of the listed ones with id 1.
    QCOMPARE(m_page->state().dialogueFileIds(), QList<qint64>{1});
    QVERIFY(find<QLabel>("archive-inline-work-goal")->text().contains(QStringLiteral("资料：")));
    // The assistant is the work session screen in archive mode, given the goal and the file.
    QWidget *work = find("work-session-screen");
    QVERIFY(work);
    QVERIFY(work->findChild<QWidget *>(QStringLiteral("archive-work-title")));
    // The embedded screen gets goal and file through a property. Reading it back shows that they
    // reached the screen and not just the page's state.
    const QVariantMap request = work->property("workRequest").toMap();
    QVERIFY(request.value(QStringLiteral("prompt")).toString().contains(QStringLiteral("资料：")));
    QCOMPARE(request.value(QStringLiteral("fileIds")).toList(), QVariantList{1});
  }

  // "展开业务交流" opens the business dialogue about the open directory, or the whole archive.
  void theDialogueButtonOpensTheBusinessDialogue() {
    // The composition registers the business dialogue under the name the page opens.
    QVERIFY(m_context->hasScreen(shell::routes::kBusinessDialogue));
    QList<QVariantMap> opened;
    // Registering the same name again puts this recorder in the place of the real screen. It keeps
    // the arguments of each opening and finishes without ever suspending, so its results can be
    // checked right after the click.
    m_context->registerScreen(shell::routes::kBusinessDialogue,
                              [&opened](QPointer<QWidget> from, QVariant arguments) -> QCoro::Task<> {
                                // An opening counts only if the page passed a widget that is still
                                // alive.
                                if (from) opened.append(arguments.toMap());
                                co_return;
                              });
    open(QSize(1280, 720));
    QTRY_VERIFY(hasRow("archive-directory-permits"));
    QTRY_VERIFY(find<QPushButton>("archive-open-dialogue")->isEnabled());
    find<QPushButton>("archive-open-dialogue")->click();
    QCOMPARE(opened.size(), 1);
    // With no directory open the key names the whole archive, and the file list stays empty.
    QCOMPARE(opened[0].value("businessKey").toString(), QStringLiteral("archive:all"));
    QCOMPARE(opened[0].value("title").toString(), QStringLiteral("档案整理交流"));
    QCOMPARE(opened[0].value("contextId").toString(), QStringLiteral("personal"));
    QVERIFY(opened[0].value("fileIds").toList().isEmpty());
    // The context travels as JSON text inside the arguments, so it is parsed before its members
    // are compared.
    const Json all = json::parse(opened[0].value("context").toString());
    QCOMPARE(QString::fromStdString(all["目标"].get<std::string>()), QStringLiteral("整理当前档案，核对资料归属与缺项"));
    // Without an open directory the range is null and not left out or an empty text, while the
    // directory path is an empty array.
    QVERIFY(all["资料范围"].is_null());
    QVERIFY(all["当前目录"].empty());

    // Copied, because its id and title are still needed after the page has gone on to other
    // content.
    const ArchiveLogicalView view = m_page->state().topLevelViews().at(1);
    m_page->state()._openDirectory(view);
    QTRY_VERIFY(hasRow("archive-file-1"));
    async::runDetached(m_page->state()._openArchiveManager(m_page->state().listedFiles().first(), std::nullopt));
    QTRY_VERIFY(m_page->state().dialogueGoal());
    find<QPushButton>("archive-open-dialogue")->click();
    QCOMPARE(opened.size(), 2);
    // For this view the key is "archive:monitoring", so the talk about one directory is kept apart
    // from the one about the whole archive.
    QCOMPARE(opened[1].value("businessKey").toString(), QStringLiteral("archive:") + view.viewId);
    QCOMPARE(opened[1].value("fileIds").toList(), QVariantList{1});
    const Json one = json::parse(opened[1].value("context").toString());
    // Collected in the order of the object, so the check covers the order of the members as well
    // as their names.
    QStringList keys;
    for (auto it = one.begin(); it != one.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, QStringList({"目标", "来源页面", "页面用途", "资料范围", "当前目录"}));
    // The goal set by asking about the file replaces the general one used for the whole archive.
    QCOMPARE(QString::fromStdString(one["目标"].get<std::string>()), *m_page->state().dialogueGoal());
    QCOMPARE(QString::fromStdString(one["资料范围"].get<std::string>()), view.title);
    // The path as ids from the top down; at a leaf directly below the top it has one element,
    // "monitoring".
    QVERIFY(one["当前目录"] == Json::array({view.viewId.toStdString()}));
  }
};

VELTRO_TEST_MAIN(ArchiveWorkspacePageTest)
#include "archive_workspace_page_test.moc"
