// The team board over one workbench document: the overview's tiles and cards per viewer, the items
// list's pages, chips and search, the state kept across documents and reset by a new identity, the
// periods with their review button, the records section, and the pages a tile opens (which follow
// the owner's document and say when its identity changed); the rows' other controls by keyboard;
// the layout at 1280x720 and 800x600.
#include "layout_walker.h"
#include "workspace/screens/enterprise_board_workspace.h"
#include "test_main.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/model_row_view.h"
#include "kit/tap_frame.h"
#include "kit/theme.h"
#include "kit/view_state_store.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// A board is mounted in a real window over JSON fixtures, and its widgets are read and pressed by
// object name. show() parses the document into fresh live data, starts a fresh memory and calls
// rebuild(), which makes the board; a test that needs a later document sets it on m_live and calls
// rebuild() itself, so whatever survives is held by the live data or the memory. Opening callbacks
// only append "kind:id" to m_opened, which the tests compare as a list. Widget geometry is checked
// after settle(). Json is registered as a metatype because one data table carries it in a column.
Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::workspace;
using namespace veltro::test;

namespace {

// Builds one routine task row with usable defaults. A key in extra replaces the default value
// whole and does not merge with it: passing allowedActions with "fill_on_behalf" leaves that
// single action, without "fill".
Json task(const std::string &id, const std::string &state, qint64 user, Json extra = Json::object()) {
  Json row{{"id", id}, {"title", "巡检" + id}, {"state", state}, {"responsibleUserId", user},
           {"allowedActions", Json::array({"fill"})}};
  // Runs after the defaults are set, so extra wins for a key that is in both.
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

// The fixtures stay plain JSON until here, so a test can change or erase a key before the parser
// sees it. Once parsed, a change to the Json no longer reaches the board; a new document has to be
// set on m_live.
work::EnterpriseWorkbench bench(Json data) { return work::EnterpriseWorkbench::fromJson(data); }

// The base document, with counts the tests rely on. For viewer 1, task a is the one open item of
// their own; a, b and case k1 make three open team items; c is the one completed item. Tests that
// need other counts replace routineTasks or erase cases.
Json teamBench() {
  return Json{{"actor", {{"userId", 1}}},
              {"capabilities", {{"canViewTeamWork", true}}},
              {"routineTasks", Json::array({task("a", "pending", 1), task("b", "pending", 2), task("c", "completed", 2)})},
              {"cases", Json::array({{{"id", "k1"}, {"title", "事项一"}, {"state", "submitted"}}})},
              {"unreadRecordCount", 3},
              {"recentRecords", Json::array({{{"id", "r1"}, {"title", "运行日报"}, {"unread", true}, {"actorUserId", 2},
                                              {"occurredAt", "2024-06-01T02:00:00Z"}, {"status", "submitted"}}})}};
}

template <typename T = QWidget>
T *find(QWidget *root, const QString &name) {
  // Searches all descendants and gives null when nothing has both the name and the type, so it
  // serves for absence checks too. In a nested call the inner widget must exist, since the outer
  // search runs on it.
  return root->findChild<T *>(name);
}

// Lists the tiles that exist under root, without asking whether they are shown. The result has the
// order of the names in the loop, not the order on screen, so the expected lists must be written
// in that order.
QStringList visibleTiles(QWidget *root) {
  QStringList names;
  for (const QString name : {"own", "proxy", "team", "done"}) {
    if (root->findChild<QWidget *>(QStringLiteral("board-tile-") + name)) names << name;
  }
  return names;
}

}  // namespace

// The window is the Qt parent of the board, so resetting the window deletes the board as well.
// Live data and memory are held here separately, which lets a test replace the board and keep its
// state.
class EnterpriseBoardWorkspaceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The theme belongs to the application object, so one call before the first widget is made
  // covers all the tests.
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }
  // Qt Test calls this before every data row, not just once per function.
  void init() { kit::setAnimationsEnabled(false); }
  // The window goes first, and the board with it, while m_live still holds the live data. This
  // also runs after a failed check, so the next row starts without an old window.
  void cleanup() {
    // The keyboard test turns the builders on and leaves them on; without this line the tests
    // after it would get request tiles as well.
    m_requestTiles = false;
    m_window.reset();
    m_live.reset();
  }

  // Team viewers: 本人待办, 团队待办, 团队已完成; others: 本人待办, 可代填 (any proxy task at all,
  // even when none is open), 我的已完成.
  void tilesPerViewer_data() {
    QTest::addColumn<bool>("team");
    QTest::addColumn<bool>("proxyTask");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<QStringList>("counts");
    // Own is task a; team is a, b and case k1, so 3; done is c.
    QTest::newRow("team") << true << false << QStringList{"own", "team", "done"} << QStringList{"1", "3", "1"};
    // Task p is completed and belongs to user 2. It brings the proxy tile up with 0 open items,
    // and it is not counted in the viewer's own completed tile, which also stays at 0.
    QTest::newRow("worker with a done proxy task") << false << true << QStringList{"own", "proxy", "done"} << QStringList{"1", "0", "0"};
    QTest::newRow("worker") << false << false << QStringList{"own", "done"} << QStringList{"1", "0"};
  }
  // Turns the team document into a worker's by switching the capability off and cutting the rows a
  // worker's counts should not rest on. The tile list is compared before the counts, so a missing
  // tile fails there and not on a null label.
  void tilesPerViewer() {
    QFETCH(bool, team);
    QFETCH(bool, proxyTask);
    QFETCH(QStringList, tiles);
    QFETCH(QStringList, counts);
    Json data = teamBench();
    data["capabilities"]["canViewTeamWork"] = team;
    // Only the viewer's own task is left, so the row proves that no proxy tile appears without a
    // proxy task.
    if (!team && !proxyTask) data["routineTasks"] = Json::array({task("a", "pending", 1)});
    // The extra object replaces "fill" with "fill_on_behalf", which together with the other
    // responsible user makes p a proxy task.
    if (proxyTask) data["routineTasks"] = Json::array({task("a", "pending", 1), task("p", "completed", 2, {{"allowedActions", Json::array({"fill_on_behalf"})}})});
    // Without the case the worker's expected counts come from routine tasks alone.
    if (!team) data.erase("cases");
    show(data, 0, QStringLiteral("team"), QSize(1280, 720));
    QCOMPARE(visibleTiles(m_board), tiles);
    QStringList shown;
    // The count label has the same object name in each tile, so it is looked up inside its tile; a
    // search from the board would give the first one each time.
    for (const QString &tile : tiles) shown << find<QLabel>(find(m_board, QStringLiteral("board-tile-") + tile), QStringLiteral("board-tile-count"))->text();
    QCOMPARE(shown, counts);
    QCOMPARE(find<QLabel>(find(m_board, QStringLiteral("board-card-todo")), QStringLiteral("board-card-title"))->text(),
             team ? QStringLiteral("团队待办") : QStringLiteral("我的待办"));
    // The layout is measured after pending deletes and layout requests are done, otherwise the
    // walker could meet widgets on their way out or old geometry.
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  // Empty texts, the unread count in the records title and the periods entry row.
  void overviewCards() {
    // This viewer has no tasks, cases or records, and the unread number comes from
    // personalUnreadRecordCount. Both cards must therefore show their empty text while the title
    // still says 2.
    show(Json{{"actor", {{"userId", 1}}}, {"capabilities", {{"canViewTeamWork", false}}}, {"personalUnreadRecordCount", 2}}, 0,
         QStringLiteral("own"), QSize(800, 600));
    QVERIFY(find(m_board, QStringLiteral("board-card-todo-empty")));
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-card-todo-empty"))->text(), QStringLiteral("当前没有待办"));
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-card-records-empty"))->text(), QStringLiteral("暂无记录"));
    QCOMPARE(find<QLabel>(find(m_board, QStringLiteral("board-card-records")), QStringLiteral("board-card-title"))->text(),
             QStringLiteral("我的记录 · 未读 2"));
    QVERIFY(find(m_board, QStringLiteral("board-period-entry")));
    // Without period summaries the overview offers the entry row in place of the card, so exactly
    // one of the two may exist.
    QVERIFY(!find(m_board, QStringLiteral("board-card-periods")));
    // Previews: 2 rows below 600 px, 3 from there; only those rows are made.
    Json data = teamBench();
    Json tasks = Json::array();
    // Five tasks and the case from the base document give six open items, twice what the card
    // previews at this size.
    for (int i = 0; i < 5; ++i) tasks.push_back(task("t" + std::to_string(i), "pending", 1));
    data["routineTasks"] = tasks;
    show(data, 0, QStringLiteral("team"), QSize(800, 600));
    auto *model = find<QAbstractItemModel>(m_board, QStringLiteral("board-card-todo-model"));
    // The tester checks the model's structure now and on each change it signals, for as long as
    // the tester is in scope.
    QAbstractItemModelTester tester(model);
    // Six items qualify but the model holds three: the limit applies to the model itself, not just
    // to what the view paints. The case must still have a preview of its own.
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(find(m_board, QStringLiteral("preview-case-k1")));
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  // Pages of 10 below 900 px: 10 rows one page, 11 two; a stored page past the end shows the last;
  // chips and search go back to the first page.
  void listPages_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("paged");
    QTest::newRow("10") << 10 << false;
    QTest::newRow("11") << 11 << true;
  }
  // Both rows fill the first page; only the one with 11 tasks goes on to paging, a shorter
  // document, and the search.
  void listPages() {
    QFETCH(int, rows);
    QFETCH(bool, paged);
    Json data = teamBench();
    Json tasks = Json::array();
    for (int i = 0; i < rows; ++i) tasks.push_back(task("t" + std::to_string(i), "pending", 1));
    data["routineTasks"] = tasks;
    // The case would add an item to the document, and the count label is compared with the number
    // of tasks.
    data.erase("cases");
    show(data, 1, QStringLiteral("own"), QSize(800, 600));
    auto *model = find<QAbstractItemModel>(m_board, QStringLiteral("board-model"));
    QAbstractItemModelTester tester(model);
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-count"))->text(), QStringLiteral("共 %1 项").arg(rows));
    // The model holds the current page and not the whole list, so 10 and 11 tasks both give 10
    // rows here. The count label above carries the total.
    QCOMPARE(model->rowCount(), 10);
    auto *next = find<QPushButton>(m_board, QStringLiteral("board-page-next"));
    auto *previous = find<QPushButton>(m_board, QStringLiteral("board-page-previous"));
    QCOMPARE(next->isVisible(), paged);
    // With one page there is nothing to page through, so the rest is for the 11 tasks.
    if (!paged) return;
    QVERIFY(!previous->isEnabled() && next->isEnabled());
    next->click();
    // 11 tasks less the 10 of the first page leave one.
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-page"))->text(), QStringLiteral("2 / 2"));
    QVERIFY(previous->isEnabled() && !next->isEnabled());
    // A new document with fewer rows: the last page, and the pager moves from there.
    Json fewer = data;
    // One task needs one page, while the memory still says page index 1. The identity key stays
    // the same, so the memory is kept.
    fewer["routineTasks"] = Json::array({task("x", "pending", 1)});
    m_live->set(bench(fewer), QStringLiteral("ctx:1"));
    rebuild(1, QStringLiteral("own"));
    // rebuild() deleted the old board together with its model, so the earlier pointer must not be
    // used again.
    model = find<QAbstractItemModel>(m_board, QStringLiteral("board-model"));
    QCOMPARE(model->rowCount(), 1);
    // The view falls back to the last existing page but the memory keeps index 1. That is why the
    // longer document set next opens at "2 / 2" without a click.
    QCOMPARE(m_board->memory().page, 1);
    m_live->set(bench(data), QStringLiteral("ctx:1"));
    rebuild(1, QStringLiteral("own"));
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-page"))->text(), QStringLiteral("2 / 2"));
    auto *search = find<kit::AppInlineSearch>(m_board, QStringLiteral("board-search"));
    // Blanks around the text and letter case must not matter: " 巡检T1 " finds 巡检t1 and 巡检t10 among
    // t0 to t10, which gives the 2 below.
    search->lineEdit()->setText(QStringLiteral(" 巡检T1 "));
    // QLineEdit::setText() emits textChanged but not textEdited, so the signal that typing would
    // send is emitted by hand.
    Q_EMIT search->lineEdit()->textEdited(search->lineEdit()->text());
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-count"))->text(), QStringLiteral("共 2 项"));
    // The stored page counts from 0, while the label counts from 1.
    QCOMPARE(m_board->memory().page, 0);
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  // Status chips: open and done leave cancelled items out, all shows them; the title follows.
  void statusChips_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::newRow("open") << "open" << 1 << "团队待办";
    QTest::newRow("done") << "done" << 1 << "团队已完成";
    QTest::newRow("all") << "all" << 3 << "团队事项";
  }
  // One pending, one completed and one cancelled task tell the chips apart: open finds a, done
  // finds b, and only all reaches 3 with c.
  void statusChips() {
    QFETCH(QString, status);
    QFETCH(int, count);
    QFETCH(QString, title);
    Json data = teamBench();
    data["routineTasks"] = Json::array({task("a", "pending", 1), task("b", "completed", 2), task("c", "cancelled", 2)});
    data.erase("cases");
    show(data, 1, QStringLiteral("team"), QSize(1280, 720));
    find<kit::Chip>(m_board, QStringLiteral("board-status-") + status)->click();
    QTRY_COMPARE(find<QLabel>(m_board, QStringLiteral("board-count"))->text(), QStringLiteral("共 %1 项").arg(count));
    QCOMPARE(m_board->sectionTitle(), title);
    // The chip is looked up again on each try, so it does not matter if the chips are made anew
    // after the click.
    QTRY_VERIFY(find<kit::Chip>(m_board, QStringLiteral("board-status-") + status)->isSelected());
  }

  // Section, scope, status, page and search survive a new document; a new identity key resets them.
  void stateSurvivesDocumentsNotIdentities() {
    show(teamBench(), 1, QStringLiteral("team"), QSize(1280, 720));
    find<kit::Chip>(m_board, QStringLiteral("board-status-all"))->click();
    // The choice has to be in the memory before the board is replaced, since the new board reads
    // it from there.
    QTRY_COMPARE(m_board->memory().status, QStringLiteral("all"));
    m_live->set(bench(teamBench()), QStringLiteral("ctx:1"));
    // Same key and same memory object, new board: the status can only have come through the
    // memory.
    rebuild(1, QStringLiteral("team"));
    QCOMPARE(m_board->memory().status, QStringLiteral("all"));
    m_live->set(bench(teamBench()), QStringLiteral("ctx:2"));
    // The key changes in the live data and in the inputs alike. m_memory is still the same object,
    // so it is the board that has to put the status back to "open".
    rebuild(1, QStringLiteral("team"), QStringLiteral("ctx:2"));
    QCOMPARE(m_board->memory().status, QStringLiteral("open"));
  }

  // Rows: a task that cannot be filled has no chevron and does not open; a completed one opens;
  // a proxy task says 代填; case rows open the case.
  void rowsOpenThroughCallbacks() {
    Json data = teamBench();
    // Three cases side by side: a has no allowed action at all, b is completed but keeps "fill",
    // and p belongs to user 2 and may be filled on behalf.
    data["routineTasks"] = Json::array({task("a", "pending", 1, {{"allowedActions", Json::array()}}), task("b", "completed", 1),
                                        task("p", "pending", 2, {{"allowedActions", Json::array({"fill_on_behalf"})}})});
    show(data, 1, QStringLiteral("team"), QSize(1280, 720));
    // The default status leaves completed tasks out, so routine-b appears only under all.
    find<kit::Chip>(m_board, QStringLiteral("board-status-all"))->click();
    QTRY_VERIFY(find(m_board, QStringLiteral("routine-b")));
    QVERIFY(!find(find(m_board, QStringLiteral("routine-a")), QStringLiteral("board-row-chevron")));
    find<QPushButton>(find(m_board, QStringLiteral("routine-a")), QString())->click();
    QVERIFY(m_opened.isEmpty());
    // Every button in the row is pressed, yet the list compared next has one entry: a row must
    // report its opening once, whichever controls it holds.
    for (auto *button : find(m_board, QStringLiteral("routine-b"))->findChildren<QPushButton *>()) button->click();
    QCOMPARE(m_opened, QStringList{QStringLiteral("routine:b")});
    QCOMPARE(find<QLabel>(find(m_board, QStringLiteral("routine-p")), QStringLiteral("board-row-action"))->text(), QStringLiteral("代填"));
    for (auto *button : find(m_board, QStringLiteral("case-k1"))->findChildren<QPushButton *>()) button->click();
    // m_opened still holds "routine:b" from above, so only the last entry is compared.
    QCOMPARE(m_opened.last(), QStringLiteral("case:k1"));
  }

  // A period with every record listed and no review right has no button; fewer listed records
  // give "查看完整记录"; "canReview" gives "查看与核实记录".
  void periodButtons_data() {
    QTest::addColumn<Json>("ids");
    QTest::addColumn<bool>("canReview");
    QTest::addColumn<QString>("button");
    QTest::newRow("all listed") << Json::array({"r1"}) << false << QString();
    // r9 is not among the recent records, so the document lists two ids but can show just one of
    // them.
    QTest::newRow("one missing") << Json::array({"r1", "r9"}) << false << QStringLiteral("查看完整记录");
    // The number 1 and the string "1" are the same record id, so these three entries stand for two
    // records.
    QTest::newRow("may review") << Json::array({"r1", 1, "1"}) << true << QStringLiteral("查看与核实记录");
  }
  void periodButtons() {
    QFETCH(Json, ids);
    QFETCH(bool, canReview);
    QFETCH(QString, button);
    Json data = teamBench();
    // The second summary has an id and a domain but no records; the count expected below is 1, so
    // it must not be listed.
    data["periodSummaries"] = Json::array({{{"id", "ps"}, {"domain", "operations"}, {"period", "6月"}, {"objectName", "污水站"},
                                            {"recordIds", ids}, {"canReview", canReview}, {"reviewState", "pending"}},
                                           {{"id", "other"}, {"domain", "waste"}}});
    // The expanded state is read from a store shared by the whole process. Setting it before
    // show() lets the period appear already open, with its record rows and button.
    kit::ViewStateStore::shared().setValue(QStringLiteral("period-expand-ps"), true);
    show(data, 3, QStringLiteral("team"), QSize(800, 600));
    QCOMPARE(find<QLabel>(m_board, QStringLiteral("board-count"))->text(), QStringLiteral("共 1 项"));
    QVERIFY(find(m_board, QStringLiteral("period-record-r1")));
    auto *review = find<QPushButton>(m_board, QStringLiteral("period-review-ps"));
    // A missing button becomes an empty text, so one comparison covers both the absence and the
    // wording.
    QCOMPARE(review ? review->text() : QString(), button);
    if (review) {
      review->click();
      QCOMPARE(m_opened, QStringList{QStringLiteral("period:ps")});
    }
    // Traces the distinct ids: one for "all listed", two for "one missing", and two for the three
    // entries of "may review", where 1 and "1" count once.
    const QString count = QString::number(ids.size() == 3 ? 2 : ids.size());
    QVERIFY(find<QLabel>(find(m_board, QStringLiteral("period-header-ps")), QStringLiteral("board-row-body"))->text().contains(count + QStringLiteral("份记录")));
    settle();
    VERIFY_LAYOUT(m_window.get());
    // The shared store outlives the window, so the period is put back to collapsed for whatever
    // runs next.
    kit::ViewStateStore::shared().setValue(QStringLiteral("period-expand-ps"), false);
  }

  // 全部记录: the records in the browser, then the maintenance entries, which open as entries.
  void recordsSection() {
    Json data = teamBench();
    // Only the maintenance entry m1 may reach the list; the permit x shares the array and must be
    // left out, hence one row in the maintenance model.
    data["businessEntries"] = Json::array({{{"id", "m1"}, {"kind", "maintenance"}, {"domain", "operations"}, {"title", "更换滤袋"}},
                                           {{"id", "x"}, {"kind", "permit"}}});
    show(data, 2, QStringLiteral("team"), QSize(1280, 720));
    auto *browser = find<business::EnterpriseRecordBrowser>(m_board, QStringLiteral("board-records-browser"));
    QVERIFY(browser);
    QCOMPARE(browser->model()->rowCount(), 1);
    auto *model = find<QAbstractItemModel>(m_board, QStringLiteral("board-maintenance-model"));
    QAbstractItemModelTester tester(model);
    QCOMPARE(model->rowCount(), 1);
    find<QPushButton>(m_board, QStringLiteral("record-true-m1"))->click();
    QCOMPARE(m_opened, QStringList{QStringLiteral("entry:m1")});
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  // By keyboard: Enter on a hide request reaches its first action without pressing it, Right goes
  // on to 驳回申请 and Enter presses that one; a record row opens on Enter and Right reaches its
  // visibility icon.
  void rowControlsByKeyboard() {
    Json data = teamBench();
    data.erase("cases");
    // This action gives the record row the visibility control that the second half of the test
    // reaches with Right.
    data["recentRecords"][0]["visibilityActions"] = Json::array({"restore_resource"});
    data["resourceRequests"] = Json::array({{{"id", "q1"}, {"title", "隐藏运行日报"}, {"resourceKind", "records"},
                                             {"resourceId", "r1"}, {"state", "pending"}, {"reporterName", "周明"},
                                             {"allowedActions", Json::array({"confirm_resource_hide", "reject_resource_hide"})}}});
    // rebuild() reads the flag while it fills the inputs, so it has to be set before show().
    m_requestTiles = true;
    show(data, 1, QStringLiteral("team"), QSize(1280, 720));
    auto *rows = find<kit::ModelRowView>(m_board, QStringLiteral("board-rows"));
    QWidget *request = find(m_board, QStringLiteral("request-q1"));
    QVERIFY(rows && request);
    auto *confirm = find<QPushButton>(request, QStringLiteral("visibility-confirm_resource_hide"));
    auto *reject = find<QPushButton>(request, QStringLiteral("visibility-reject_resource_hide"));
    QVERIFY(confirm && reject);
    // The spies tell reaching a control apart from pressing it: Enter on the row may select
    // confirm, but its count has to be 0 at the end.
    QSignalSpy confirmed(confirm, &QPushButton::clicked);
    QSignalSpy rejected(reject, &QPushButton::clicked);
    rows->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(rows->hasFocus());
    int at = -1;
    for (int row = 0; row < rows->rowCount(); ++row) {
      // The list also holds the routine tasks, so the request's row is found by name and not
      // assumed.
      if (rows->rowWidget(row)->objectName() == u"request-q1") at = row;
    }
    rows->setCurrentRow(at);
    QCOMPARE(rows->currentRow(), at);
    // The first Enter moves from the row to its first control; the Enter after Right presses the
    // control that is then current.
    QTest::keyClick(rows, Qt::Key_Return);
    QCOMPARE(rows->currentControl(), confirm);
    QTest::keyClick(rows, Qt::Key_Right);
    QCOMPARE(rows->currentControl(), reject);
    QTest::keyClick(rows, Qt::Key_Right);  // stays on the last
    QCOMPARE(rows->currentControl(), reject);
    QTest::keyClick(rows, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(rejected.size(), 1, 10000);
    QCOMPARE(confirmed.size(), 0);
    QTest::keyClick(rows, Qt::Key_Left);
    // The first Left goes from reject to confirm, the second from confirm back to the row, where
    // the current control is null.
    QTest::keyClick(rows, Qt::Key_Left);
    QCOMPARE(rows->currentControl(), nullptr);
    // Up and Down start the next row at the row itself.
    QTest::keyClick(rows, Qt::Key_Right);
    QVERIFY(rows->currentControl());
    QTest::keyClick(rows, Qt::Key_Up);
    QCOMPARE(rows->currentControl(), nullptr);

    // A second window in the same test: the builders are still on, so the record row gets its
    // icon, and m_opened starts empty again.
    show(data, 0, QStringLiteral("team"), QSize(1280, 720));
    auto *records = find<kit::ModelRowView>(m_board, QStringLiteral("board-card-records-rows"));
    QVERIFY(records && records->rowCount() == 1);
    auto *icon = find<QPushButton>(records->rowWidget(0), QStringLiteral("visibility-icon"));
    QVERIFY(icon);
    QSignalSpy hide(icon, &QPushButton::clicked);
    records->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(records->hasFocus());
    QCOMPARE(records->currentRow(), 0);
    // A record row can be opened, so Enter on the row itself opens it, unlike the request row
    // above, where Enter went to the first control.
    QTest::keyClick(records, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList{QStringLiteral("record:r1")}, 10000);
    QTest::keyClick(records, Qt::Key_Right);
    QCOMPARE(records->currentControl(), icon);
    QTest::keyClick(records, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(hide.size(), 1, 10000);
    // Pressing the icon must not open the row too, so the one entry from Enter is still the only
    // one.
    QCOMPARE(m_opened.size(), 1);
  }

  // A tile opens its section as a page of its own; the page follows the owner's documents and,
  // after an identity change, says only that the identity changed.
  void pagesFollowTheOwner() {
    show(teamBench(), 0, QStringLiteral("team"), QSize(1280, 720));
    find<kit::TapFrame>(m_board, QStringLiteral("board-tile-team"))->onTap();
    QWidget *page = nullptr;
    // The page is looked up from the window, and the assignment inside the condition keeps the
    // widget for the checks that follow once it is visible.
    QTRY_VERIFY_WITH_TIMEOUT((page = find(m_window.get(), QStringLiteral("board-page-1"))) && page->isVisible(), 10000);
    QVERIFY(find(page, QStringLiteral("board-back")));
    QVERIFY(find(page, QStringLiteral("board-list-1")));
    QTRY_COMPARE(find<QLabel>(page, QStringLiteral("board-count"))->text(), QStringLiteral("共 3 项"));
    settle();
    VERIFY_LAYOUT(m_window.get());
    Json more = teamBench();
    // A fourth open team item next to a, b and k1.
    more["routineTasks"].push_back(task("d", "pending", 3));
    // There is no rebuild() here: the page that is already open has to hear of the new document
    // from the live data and go from 3 to 4.
    m_live->set(bench(more), QStringLiteral("ctx:1"));
    QTRY_COMPARE(find<QLabel>(page, QStringLiteral("board-count"))->text(), QStringLiteral("共 4 项"));
    // The document is unchanged and only its key differs from the "ctx:1" the page was opened
    // under, so the key alone has to trigger the notice.
    m_live->set(bench(more), QStringLiteral("ctx:9"));
    QTRY_VERIFY(find(page, QStringLiteral("board-identity-changed")));
    QVERIFY(!find(page, QStringLiteral("board-list-1")));
    // Escape must still close the page after its content was replaced by the notice.
    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!find(m_window.get(), QStringLiteral("board-page-1")), 10000);
  }

 private:
  // Starts from nothing: new window, live data, memory and call list. The memory has to be new for
  // the given section and scope to apply instead of choices left by an earlier board.
  void show(const Json &data, int section, const QString &scope, QSize size) {
    m_board = nullptr;
    m_window.reset();
    m_window = std::make_unique<QWidget>();
    m_window->resize(size);
    // rebuild() adds the board through the window's layout, which therefore has to exist first.
    new QVBoxLayout(m_window.get());
    m_live = std::make_shared<BoardLiveData>();
    m_live->set(bench(data), QStringLiteral("ctx:1"));
    m_memory = std::make_shared<BoardMemory>();
    m_opened.clear();
    m_window->show();
    rebuild(section, scope);
  }

  // Replaces only the board. The live data and the memory are passed on as they are, so a test can
  // change the document or the key in between and see what the new board makes of them.
  void rebuild(int section, const QString &scope, const QString &key = QStringLiteral("ctx:1")) {
    EnterpriseBoardInputs inputs;
    inputs.identityKey = key;
    inputs.initialSection = section;
    inputs.initialScope = scope;
    inputs.onOpenRoutine = [this](const work::EnterpriseRoutineTask &task) { m_opened << QStringLiteral("routine:") + task.id(); };
    inputs.onOpenCase = [this](const Json &row) { m_opened << QStringLiteral("case:") + json::textOf(row["id"]); };
    inputs.onOpenRecord = [this](const Json &row) { m_opened << QStringLiteral("record:") + json::textOf(row["id"]); };
    inputs.onOpenEntry = [this](const Json &row) { m_opened << QStringLiteral("entry:") + json::textOf(row["id"]); };
    inputs.onReviewPeriod = [this](const Json &row) { m_opened << QStringLiteral("period:") + json::textOf(row["id"]); };
    // The builders are set only on request; otherwise they stay empty and the board shows its rows
    // without these controls.
    if (m_requestTiles) {
      // The workbench's views of requests and records, without a service (nothing is sent).
      inputs.requestTileBuilder = [](const Json &request, QWidget *parent) -> QWidget * {
        business::ResourceRequestInput input;
        input.canConfirm = true;
        // The tile is handed its parent, so Qt's ownership deletes it with the row that holds it.
        return new business::EnterpriseResourceRequestTile(request, input, parent);
      };
      inputs.recordActionsBuilder = [](const Json &record, QWidget *parent) -> QWidget * {
        business::EnterpriseResourceVisibility::Input input;
        input.resource = record;
        input.resourceKind = QStringLiteral("records");
        input.canConfirm = true;
        input.compact = true;
        return new business::EnterpriseResourceVisibility(std::move(input), parent);
      };
    }
    // The old board goes at once and not through deleteLater(), since two boards in the window
    // would make every lookup by name ambiguous. Deleting null on the first call does nothing.
    delete m_board;
    m_board = new EnterpriseBoardWorkspace(inputs, m_live, m_memory, m_window.get());
    m_window->layout()->addWidget(m_board);
    // A child added to a window that is already visible stays hidden until it is shown, and
    // several tests check isVisible().
    m_board->show();
    QCoreApplication::processEvents();
  }

  void settle() {
    // Several passes, because handling one kind of event can post the other: a deleted widget asks
    // for a new layout, and a layout pass can lead to further deletes.
    for (int i = 0; i < 3; ++i) {
      // processEvents() alone does not deliver deferred deletes posted at this loop level, so they
      // are sent explicitly.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
    QTest::qWait(20);
  }

  std::unique_ptr<QWidget> m_window;
  // Owned by m_window through Qt's parent; the guarded pointer turns null when the window takes
  // the board with it.
  QPointer<EnterpriseBoardWorkspace> m_board;
  // Pages opened from the board follow this object too, so setting a document here reaches them
  // without a rebuild().
  std::shared_ptr<BoardLiveData> m_live;
  std::shared_ptr<BoardMemory> m_memory;
  // What the callbacks reported since the last show(), oldest first.
  QStringList m_opened;
  bool m_requestTiles = false;
};

VELTRO_TEST_MAIN(EnterpriseBoardWorkspaceTest)
#include "enterprise_board_workspace_test.moc"
