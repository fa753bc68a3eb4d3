// The employee workbench page against the fake service: the frame (stale text, progress, error
// row), the selector and the menu, the worker sections (today summary, device cards and pages,
// the to-do list's chips, drop-down and search, the records list), the board view for managers,
// the daily report page; the layout at 1280x720 and 800x600.
#include "await_task.h"
#include "workspace/controllers/employee_workbench_state.h"
#include "business/screens/enterprise_record_screen.h"
#include "fake_service.h"
#include "fake_web_runtime.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "layout_walker.h"
#include "workspace/screens/enterprise_employee_workbench.h"
#include "workspace/screens/enterprise_today_report_screen.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/model_row_view.h"
#include "kit/tap_frame.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/view_state_store.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

// The whole employee page runs against a local fake server, so each step passes through the real
// service object and its requests. serve() installs the answers and makePage() builds the page, in
// that order, since the page loads by itself; the tests then wait for widgets by object name. The
// shell's side is played by callbacks: m_current says whether the identity still holds, and
// m_identity and m_refresh are the notifications the page registered, fired by hand. The last
// tests build the daily report screen alone, with a loader of their own in place of the server.
Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::workspace;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Reads and writes share this path and differ by method and by the "action" query value, so routes
// and request counts in the tests are keyed on it.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// The base document for worker 7. Its sizes matter: seven devices are one more than a page of
// cards, the storage makes eight responsibilities (indexes 0 to 7), and six cases are the items of
// the to-do list. Task p1 belongs to user 8 and can only be filled on behalf, so it is not among
// those six.
Json workerBench() {
  Json duties = Json::array();
  for (int i = 1; i <= 7; ++i) {
    // The devices carry no name here; in the base documents their names come from todayDoc().
    duties.push_back({{"business", "operations"}, {"objectType", "equipment"}, {"objectId", "e" + std::to_string(i)},
                      {"permissions", Json::array({"fill", "initiate"})}});
  }
  // A storage is a responsibility but not a device, so it adds a second business without adding a
  // card.
  duties.push_back({{"business", "waste"}, {"objectType", "storage"}, {"objectId", "s1"}, {"objectName", "危废间"}});
  Json cases = Json::array();
  for (int i = 1; i <= 6; ++i) {
    cases.push_back({{"id", "c" + std::to_string(i)}, {"title", "事项" + std::to_string(i)}, {"state", "assigned"}});
  }
  return Json{{"actor", {{"userId", 7}, {"name", "吴楠"}}},
              {"capabilities", {{"canViewTeamWork", false}, {"canConfigure", true}}},
              {"responsibilities", duties},
              {"routineTasks", Json::array({{{"id", "p1"}, {"title", "代填巡检"}, {"responsibleUserId", 8}, {"state", "pending"},
                                             {"objectType", "unit"}, {"objectId", "u9"}, {"allowedActions", Json::array({"fill_on_behalf"})}}})},
              {"myTasks", cases},
              {"maintenanceReminders", Json::array({{{"title", "更换滤袋"}, {"basis", "每季度"}, {"state", "due"}}})},
              {"recentRecords", Json::array({{{"id", "r1"}, {"title", "巡检记录"}, {"unread", true}, {"domain", "operations"},
                                              {"occurredAt", "2024-06-01T02:00:00Z"}}})}};
}

// Answers the reads that are not for the workbench. The summary has no maintenance figure, so the
// page has to show a dash for it, while the pending count is the 2 given here.
Json todayDoc() {
  Json assets = Json::array();
  for (int i = 1; i <= 7; ++i) {
    assets.push_back({{"objectType", "equipment"}, {"objectId", "e" + std::to_string(i)}, {"id", "e" + std::to_string(i)},
                      {"type", "equipment"}, {"name", "设备" + std::to_string(i)}});
  }
  return Json{{"date", "2024-06-01"},
              {"summary", {{"total", 3}, {"completed", 1}, {"pending", 2}}},
              {"assets", assets},
              {"tasks", Json::array({{{"id", "t1"}, {"title", "巡检"}, {"state", "completed"}},
                                     {{"id", "t2"}, {"title", "记录"}, {"state", "pending"}}})}};
}

// A viewer with team rights whose default view is the board. It has no tasks or records, so tests
// add just what they check.
Json managerBench() {
  return Json{{"actor", {{"userId", 1}, {"isManager", true}}},
              {"capabilities", {{"canViewTeamWork", true}, {"defaultView", "board"}}}};
}

template <typename T = QWidget>
T *find(QWidget *root, const QString &name) {
  // Null when the name or the type does not match. Pages and dialogs are looked up from the
  // workbench page in the same way, so they have to be among its descendants.
  return root->findChild<T *>(name);
}

}  // namespace

// One server serves all the tests; the service and the page are made anew for each. The page works
// with a bare pointer to the service, which fixes the order in which the two are released.
class EnterpriseEmployeeWorkbenchTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    // A failed start here makes Qt Test skip the test functions, so none of them runs without a
    // server.
    QVERIFY(m_server.start());
  }

  void init() {
    kit::setAnimationsEnabled(false);
    // The server outlives the single test, so routes and recorded requests are dropped: an old
    // answer would feed the next page, and old requests would upset the counts.
    m_server.clearRoutes();
    m_server.clearRequests();
    work::EnterpriseWorkService::Options options;
    options.baseUrl = m_server.origin() + QStringLiteral("/api");
    // Each test gets another enterprise id, "ent-1", "ent-2" and so on, so nothing kept under that
    // id is met again by a later test.
    m_service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent-%1").arg(++m_serial),
                                                              QStringLiteral("tok"), options);
    // Tests that switch the identity leave this false.
    m_current = true;
  }

  void cleanup() {
    // The page goes first because it was given m_service as a bare pointer.
    m_page.reset();
    m_service.reset();
  }

  void workerSectionsAndMenu() {
    serve(workerBench(), todayDoc());
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("employee-today-summary")), 10000);
    for (int i = 0; i < 3; ++i) QVERIFY(find(m_page.get(), QStringLiteral("worker-section-%1").arg(i)));
    QVERIFY(find<QPushButton>(m_page.get(), QStringLiteral("worker-section-0"))->isChecked());
    QVERIFY(find(m_page.get(), QStringLiteral("work-unread-mark")));
    // The number is summary.pending from todayDoc(); the button puts it on a line of its own above
    // the label.
    QCOMPARE(find<QPushButton>(m_page.get(), QStringLiteral("employee-today-count-pending"))->text(), QStringLiteral("2\n未完成"));
    // A count the document does not give is shown as a dash and not as 0, so a missing figure
    // cannot be read as nothing due.
    QVERIFY(find<QPushButton>(m_page.get(), QStringLiteral("employee-today-count-maintenance"))->text().startsWith(u"—"));
    // Seven devices: search from four, two pages of six and one.
    QVERIFY(find(m_page.get(), QStringLiteral("worker-device-search")));
    // Seven devices fill a first page of six and leave one for the second, as the steps below
    // show: 6, "1 / 2", then 1.
    QTRY_COMPARE_WITH_TIMEOUT(deviceCards(), 6, 5000);
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("worker-devices-page"))->text(), QStringLiteral("1 / 2"));
    find<QPushButton>(m_page.get(), QStringLiteral("worker-devices-next"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(deviceCards(), 1, 5000);
    // Typing returns to the first page.
    type(find<kit::AppInlineSearch>(m_page.get(), QStringLiteral("worker-device-search")), QStringLiteral("设备"));
    // The page index counts from 0. All seven names contain 设备, so the filter keeps every card and
    // only the return to page 0 brings the number of cards from 1 back to 6.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->state().devicePage(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(deviceCards(), 6, 5000);
    QVERIFY(find(m_page.get(), QStringLiteral("worker-device-search"))->isVisible());
    QVERIFY(find(m_page.get(), QStringLiteral("worker-duties-title")));
    settle();
    VERIFY_LAYOUT(m_page.get());
    // The menu: 代填待办 (a proxy task is open), 发起事项, 管理设置 (given), 刷新工作.
    auto *more = find<kit::AppPopupMenuButton>(m_page.get(), QStringLiteral("work-more"));
    QVERIFY(more);
    QSignalSpy opened(more, &kit::AppPopupMenuButton::opened);
    // The menu's signal is emitted directly, which gives the page the choice without opening a
    // popup.
    Q_EMIT more->selected(QStringLiteral("proxy"));
    QVERIFY(m_page->state().proxyView());
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("routine-p1")), 5000);
    // The proxy list is none of the three sections, so no section button may stay checked while it
    // is shown.
    QVERIFY(!find<QPushButton>(m_page.get(), QStringLiteral("worker-section-0"))->isChecked());
    find<QPushButton>(m_page.get(), QStringLiteral("worker-section-1"))->click();
    // Choosing a section is the way out of the proxy list, and it takes effect without waiting.
    QVERIFY(!m_page->state().proxyView());
  }

  // A daily object with one operating form: "填写运行记录" without a task, "继续填写" for one draft,
  // the list "继续草稿（n）" for several.
  void deviceCardFillAndDrafts() {
    // Three devices show the three states: e1 has one draft, e2 has two, and e3 has none.
    Json bench = workerBench();
    // Only e1 and e2 are among the workbench's assets. e3 still has a card from its
    // responsibility, but no fill button is expected on it further down.
    bench["assets"] = Json::array({{{"id", "e1"}, {"type", "equipment"}, {"name", "设备1"}},
                                   {{"id", "e2"}, {"type", "equipment"}, {"name", "设备2"}}});
    bench["formTemplates"] = Json::array({{{"id", "tpl"}, {"templateId", "tpl"}, {"version", 1}, {"status", "active"},
                                           {"business", "operations"}, {"recordKind", "record"}, {"objectType", "equipment"},
                                           {"fields", Json::array({{{"key", "state"}, {"label", "运行状态"}, {"type", "text"}}})}}});
    Json records = Json::array();
    // d1 goes to e1, d2 and d3 to e2. One draft gives a plain button that continues it; two give a
    // menu button, because there is a choice to make.
    for (const char *id : {"d1", "d2", "d3"}) {
      records.push_back({{"id", id}, {"status", "draft"}, {"domain", "operations"}, {"actorUserId", 7}, {"objectType", "equipment"},
                         {"objectId", std::string(id) == "d1" ? "e1" : "e2"}, {"title", "运行记录"}});
    }
    // A generated record stands on its device's card, not among the drafts.
    records.push_back({{"id", "g1"}, {"status", "draft"}, {"generationKey", "rule-1"}, {"actorUserId", 7}, {"domain", "operations"},
                       {"objectType", "equipment"}, {"objectId", "e1"}, {"title", "自动运行记录"}, {"updatedAt", "2024-06-01T01:00:00Z"}});
    bench["recentRecords"] = records;
    serve(bench, todayDoc());
    makePage(1280, 720);
    // The cards can appear before the facts behind their buttons are known, so the buttons are
    // checked only once those are resolved.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->state().deviceFactsResolved(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("worker-device-equipment:e1")), 10000);
    QVERIFY(find<QPushButton>(m_page.get(), QStringLiteral("worker-device-fill-equipment:e1")));
    // g1 is a draft on e1 as well. If it were counted with d1, this would be the menu for several
    // drafts.
    QCOMPARE(find<QPushButton>(m_page.get(), QStringLiteral("worker-device-draft-equipment:e1"))->text(), QStringLiteral("继续填写"));
    QVERIFY(find<kit::AppPopupMenuButton>(m_page.get(), QStringLiteral("worker-device-draft-equipment:e2")));
    QVERIFY(!find(m_page.get(), QStringLiteral("worker-device-fill-equipment:e3")));
    QVERIFY(find(m_page.get(), QStringLiteral("worker-device-generated-equipment:e1")));
    QVERIFY(!find(m_page.get(), QStringLiteral("worker-device-generated-equipment:e2")));
    settle();
    VERIFY_LAYOUT(m_page.get());
    // "查看设备档案": the device's runtime detail in the detail surface.
    Q_EMIT find<kit::AppPopupMenuButton>(m_page.get(), QStringLiteral("worker-device-more-equipment:e1"))->selected(QStringLiteral("archive"));
    QWidget *detail = nullptr;
    // The detail opens inside the page and may exist before it is shown, so both are waited for.
    QTRY_VERIFY_WITH_TIMEOUT((detail = find(m_page.get(), QStringLiteral("device-runtime-detail"))) && detail->isVisible(), 10000);
    QCOMPARE(find<QLabel>(detail, QStringLiteral("device-detail-name"))->text(), QStringLiteral("设备1"));
  }

  // 我的职责 with a revisable entry, 参考资料 with tiles and their action bar, and a device's
  // "历史与任务详情" with its last record and a maintenance reminder.
  void dutiesReferencesAndDeviceDetails() {
    Json bench = workerBench();
    // workerBench() ends at index 7, so the two files get 8 and 9; the object names of the tiles
    // below are built from these indexes.
    bench["responsibilities"].push_back({{"business", "operations"}, {"objectType", "file"}, {"objectId", "12"}});
    bench["responsibilities"].push_back({{"business", "operations"}, {"objectType", "file"}, {"objectId", "14"}, {"fileName", "规程.pdf"}});
    // b1 is a revisable draft on the worker's storage and changes what the duty's button says. m1
    // is the maintenance entry that the reminder below points to by its id.
    bench["businessEntries"] = Json::array(
        {{{"id", "b1"}, {"domain", "waste"}, {"kind", "waste_plan"}, {"state", "draft"}, {"canRevise", true},
          {"objectType", "storage"}, {"objectId", "s1"}},
         {{"id", "m1"}, {"domain", "operations"}, {"kind", "maintenance"}, {"objectType", "equipment"}, {"objectId", "e1"}}});
    // Due at 16:30 UTC on 1 March, which is 00:30 on 2 March at UTC+8; the reminder is expected to
    // show the second date.
    bench["maintenanceReminders"] = Json::array({{{"title", "更换滤袋"}, {"entryId", "m1"}, {"objectId", "e1"}, {"dueAt", "2024-03-01T16:30:00Z"}}});
    // A submitted record with an abnormality but no source. 02:00 UTC becomes 10:00 on the card,
    // and the missing source is named as not recorded.
    bench["recentRecords"].push_back({{"id", "r2"}, {"domain", "operations"}, {"status", "submitted"}, {"objectType", "equipment"},
                                      {"objectId", "e1"}, {"occurredAt", "2024-05-01T02:00:00Z"}, {"hasAbnormality", true}});
    serve(bench, todayDoc());
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("worker-business-waste")), 10000);
    auto *entry = find<QPushButton>(m_page.get(), QStringLiteral("duty-entry-waste-0"));
    QVERIFY(entry);
    // The text for an entry that was begun and may be revised, not the one for starting a new
    // entry.
    QCOMPARE(entry->text(), QStringLiteral("继续完善"));
    // The reference list: one tile per file, the tapped one with its action bar.
    auto *references = find<QPushButton>(m_page.get(), QStringLiteral("worker-references"));
    QVERIFY(references->text().startsWith(QStringLiteral("参考资料（2份）")));
    references->click();
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("responsibility-8")), 5000);
    QVERIFY(find(m_page.get(), QStringLiteral("responsibility-9")));
    // The action bar belongs to a chosen file, so it must be absent until one of the tiles is
    // pressed.
    QVERIFY(!find(m_page.get(), QStringLiteral("responsibility-actions")));
    find<QPushButton>(m_page.get(), QStringLiteral("responsibility-9"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("responsibility-actions")), 5000);
    QVERIFY(find(m_page.get(), QStringLiteral("responsibility-action-file")));
    QVERIFY(find(m_page.get(), QStringLiteral("responsibility-action-business")));
    // The device's details, collapsed until asked.
    QVERIFY(!find(m_page.get(), QStringLiteral("worker-device-facts-equipment:e1")));
    find<QPushButton>(m_page.get(), QStringLiteral("worker-device-details-toggle-equipment:e1"))->click();
    // The facts are made when the details are opened, which is why the check before the click asks
    // for absence and not for a hidden widget.
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("worker-device-facts-equipment:e1")), 5000);
    QCOMPARE(find<QPushButton>(m_page.get(), QStringLiteral("worker-device-record-equipment:e1"))->text(),
             QStringLiteral("上次填报 · 含异常记录"));
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("worker-device-record-source-equipment:e1"))->text(),
             QStringLiteral("2024-05-01 10:00 · 来源未记录"));
    // The button is named after the entry id m1, and its date is the local day worked out from the
    // due time.
    QVERIFY(find<QPushButton>(m_page.get(), QStringLiteral("worker-device-reminder-m1"))->text().startsWith(QStringLiteral("维护 · 2024-03-02 · ")));
    // Stays in scope through settle(), so changes the model signals during the remaining events
    // are checked too.
    QAbstractItemModelTester tester(find<QAbstractItemModel>(m_page.get(), QStringLiteral("worker-device-rows-model-equipment:e1")));
    settle();
    VERIFY_LAYOUT(m_page.get());
  }

  // Without a current task, a submitted record of the device's task marks the period done.
  void devicePeriodDone() {
    // Task rt is completed and its period lies in 2020, so device e3 has no current task. What is
    // left is record r9, which names rt as its task.
    Json bench = workerBench();
    bench["routineTasks"].push_back({{"id", "rt"}, {"domain", "operations"}, {"objectType", "equipment"}, {"objectId", "e3"},
                                     {"responsibleUserId", 7}, {"state", "completed"}, {"periodStart", "2020-01-01T00:00:00Z"},
                                     {"periodEnd", "2020-01-02T00:00:00Z"}});
    bench["recentRecords"].push_back({{"id", "r9"}, {"status", "submitted"}, {"routineTaskId", "rt"}, {"domain", "operations"},
                                      {"objectType", "equipment"}, {"objectId", "e3"}});
    serve(bench, todayDoc());
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("worker-device-equipment:e3")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>(m_page.get(), QStringLiteral("worker-device-task-equipment:e3")), 5000);
    // The button leads to the record of the period instead of offering to fill the form once more.
    QCOMPARE(find<QPushButton>(m_page.get(), QStringLiteral("worker-device-task-equipment:e3"))->text(), QStringLiteral("查看本周期记录"));
    // The task line has the same object name on each card, so it is read inside e3's own card.
    auto *card = find(m_page.get(), QStringLiteral("worker-device-equipment:e3"));
    QCOMPARE(find<QLabel>(card, QStringLiteral("worker-device-task-line"))->text(), QStringLiteral("本周期已完成"));
    // A period that is done leaves nothing to start, so the card has no primary button.
    QVERIFY(!find(card, QStringLiteral("worker-device-primary-equipment:e3")));
  }

  void todoChipsFiltersAndSearch() {
    serve(workerBench(), todayDoc());
    makePage(1280, 720);
    // Today's document comes from a request of its own; the section is changed after it has
    // arrived, so the late answer does not fall into the checks.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->state().today().has_value(), 10000);
    m_page->state().chooseSection(1);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("work-filter-todo-0")), 5000);
    // This pointer, like the search box below, is used across several filter changes, so the
    // section must keep both widgets and change only the model's rows.
    auto *rows = find<kit::ModelRowView>(m_page.get(), QStringLiteral("work-todo-rows"));
    QVERIFY(rows);
    QAbstractItemModelTester tester(find<QAbstractItemModel>(m_page.get(), QStringLiteral("work-todo-model")));
    // The six assigned cases. The proxy task p1 is not counted; it has its own view in the menu.
    QCOMPARE(rows->rowCount(), 6);
    // Six items show the search box; a text that matches nothing keeps it.
    auto *search = find<kit::AppInlineSearch>(m_page.get(), QStringLiteral("work-todo-search"));
    QVERIFY(search->isVisible());
    type(search, QStringLiteral("无此事项"));
    QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 0, 5000);
    // The box must not depend on the filtered count: if it vanished at 0 rows, the text that
    // emptied the list could no longer be cleared.
    QVERIFY(search->isVisible());
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("work-todo-empty"))->text(), QStringLiteral("没有匹配的事项"));
    type(search, QString());
    QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 6, 5000);
    // The reminder shortcut goes to 提醒.
    find<QPushButton>(m_page.get(), QStringLiteral("work-maintenance-reminders"))->click();
    // The shortcut and the chips set the same filter value, so the chip for 2 has to show as
    // selected after a click elsewhere.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->state().todoFilter(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 1, 5000);
    QVERIFY(find<kit::Chip>(m_page.get(), QStringLiteral("work-filter-todo-2"))->isSelected());
    // No item of the worker falls under this filter, so it shows the empty text that belongs to
    // the filter and not the one for a search without matches.
    find<kit::Chip>(m_page.get(), QStringLiteral("work-filter-todo-5"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_page->state().todoFilter(), 5, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(m_page.get(), QStringLiteral("work-todo-empty"))->text(),
                              QStringLiteral("还没有上报事项"), 5000);
    settle();
    VERIFY_LAYOUT(m_page.get());
  }

  void narrowWindowUsesTheDropDown() {
    serve(workerBench(), todayDoc());
    makePage(800, 600);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->state().today().has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("employee-today-summary")), 5000);
    settle();
    VERIFY_LAYOUT(m_page.get());
    // At this width the chips give way to one drop-down. The two have different object names, so
    // its presence and the absence of the first chip are checked separately.
    m_page->resize(560, 600);
    m_page->state().chooseSection(1);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("work-filter-todo")), 5000);
    QVERIFY(!find(m_page.get(), QStringLiteral("work-filter-todo-0")));
    // The window is wide again before the layout check, which is made for 800x600.
    m_page->resize(800, 600);
    m_page->state().chooseSection(2);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("work-records-section")), 5000);
    // The worker's list has the way to the daily reports; the manager's records view, tested next,
    // must not have it.
    QVERIFY(find(m_page.get(), QStringLiteral("worker-history-reports")));
    settle();
    VERIFY_LAYOUT(m_page.get());
  }

  void managerSeesTheBoardView() {
    serve(managerBench(), Json::object());
    makePage(1280, 720);
    // "test-board" is the label makePage() hands in as the shell's board view. Finding it shows
    // that the default view was taken from the document.
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("test-board")), 10000);
    QVERIFY(find(m_page.get(), QStringLiteral("team-work-view")));
    QVERIFY(find<QPushButton>(m_page.get(), QStringLiteral("team-work-view"))->isChecked());
    find<QPushButton>(m_page.get(), QStringLiteral("records-work-view"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("work-records-section")), 5000);
    QVERIFY(!find(m_page.get(), QStringLiteral("worker-history-reports")));
    find<QPushButton>(m_page.get(), QStringLiteral("team-work-view"))->click();
    // The board is looked up again after the round trip through the records view, as it may have
    // been removed in the meantime.
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("test-board")), 5000);
    settle();
    VERIFY_LAYOUT(m_page.get());
  }

  // 待办 for a team viewer: the board's own items, 10 a page below 900 px, chips and search back
  // to the first page.
  void managerTodoIsTheBoardList() {
    // Eleven tasks belong to the viewer, t0 to t10, with t10 completed; x belongs to user 2 and
    // must not be counted in any status. Open therefore gives 10 items on one page, and all gives
    // 11 on two.
    Json bench = managerBench();
    Json tasks = Json::array();
    for (int i = 0; i < 11; ++i) {
      tasks.push_back({{"id", "t" + std::to_string(i)}, {"title", "巡检" + std::to_string(i)}, {"responsibleUserId", 1},
                       {"state", i == 10 ? "completed" : "pending"}});
    }
    tasks.push_back({{"id", "x"}, {"title", "他人的"}, {"responsibleUserId", 2}, {"state", "pending"}});
    bench["routineTasks"] = tasks;
    serve(bench, Json::object());
    makePage(800, 600);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("personal-work-view")), 10000);
    find<QPushButton>(m_page.get(), QStringLiteral("personal-work-view"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("board-list-1")), 5000);
    QAbstractItemModelTester tester(find<QAbstractItemModel>(m_page.get(), QStringLiteral("board-model")));
    auto *rows = find<kit::ModelRowView>(m_page.get(), QStringLiteral("board-rows"));
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("board-count"))->text(), QStringLiteral("共 10 项"));
    QCOMPARE(rows->rowCount(), 10);
    // The pager exists but stays hidden while everything fits on one page; the click on all adds
    // t10 and brings it up.
    QVERIFY(!find(m_page.get(), QStringLiteral("board-page-next"))->isVisible());
    find<kit::Chip>(m_page.get(), QStringLiteral("board-status-all"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(m_page.get(), QStringLiteral("board-count"))->text(), QStringLiteral("共 11 项"), 5000);
    auto *next = find<QPushButton>(m_page.get(), QStringLiteral("board-page-next"));
    QVERIFY(next->isVisible() && next->isEnabled());
    QVERIFY(!find<QPushButton>(m_page.get(), QStringLiteral("board-page-previous"))->isEnabled());
    next->click();
    // The list is fetched anew on each try, since the view may be made again when the page
    // changes. 11 items less the first 10 leave one row.
    QTRY_COMPARE_WITH_TIMEOUT(find<kit::ModelRowView>(m_page.get(), QStringLiteral("board-rows"))->rowCount(), 1, 5000);
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("board-page"))->text(), QStringLiteral("2 / 2"));
    // The blanks are cut off, and 巡检1 matches t1 and t10. t10 is completed, so 2 also shows that
    // the status stayed on all while the text changed.
    type(find<kit::AppInlineSearch>(m_page.get(), QStringLiteral("board-search")), QStringLiteral(" 巡检1 "));
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(m_page.get(), QStringLiteral("board-count"))->text(), QStringLiteral("共 2 项"), 5000);
    // Two items fit on one page, so the pager has to go again although the second page was open
    // before.
    QVERIFY(!find(m_page.get(), QStringLiteral("board-page-next"))->isVisible());
    settle();
    VERIFY_LAYOUT(m_page.get());
  }

  // A routine task's record stays open on its document after the submit: the task's count behind
  // it is read again at once, not only when the record closes or the page is entered again.
  void aSubmittedRoutineRecordReadsTheTaskAgainWhileOpen() {
    // The same form is used for the template list, the task's snapshot and the submitted record,
    // so the record screen meets one consistent definition.
    const Json form{{"id", "t-fan"},
                    {"version", 1},
                    {"name", "风机运行表"},
                    {"business", "operations"},
                    {"recordKind", "record"},
                    {"status", "active"},
                    {"objectType", "equipment"},
                    {"fields", Json::array({{{"key", "state"}, {"label", "运行状态"}, {"type", "text"}}})}};
    // The period runs from an hour ago to 23 hours ahead, so the task is current whenever the test
    // runs. One record is expected and none is in, so a single submit completes it.
    const Json task{
        {"id", "rt1"},
        {"title", "风机日检"},
        {"state", "open"},
        {"objectType", "equipment"},
        {"objectId", "e1"},
        {"objectName", "设备1"},
        {"domain", "operations"},
        {"allowedActions", Json::array({"fill"})},
        {"responsibleUserId", 7},
        {"configurationRevision", 3},
        {"expectedCount", 1},
        {"submittedCount", 0},
        {"formTemplateId", "t-fan"},
        {"formSnapshot", form},
        {"periodStart", QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate).toStdString()},
        {"periodEnd", QDateTime::currentDateTimeUtc().addSecs(qint64(23) * 3600).toString(Qt::ISODate).toStdString()}};
    Json bench = workerBench();
    bench["formTemplates"] = Json::array({form});
    bench["assets"] = Json::array({{{"id", "e1"}, {"name", "设备1"}, {"type", "equipment"}}});
    bench["routineTasks"].push_back(task);
    const Json today = todayDoc();
    // Three kinds of read are told apart: the single task, the workbench, and anything else, which
    // gets today's document. The documents are captured by value, because the handler stays on the
    // server after this function's variables are gone.
    m_server.on("GET", kPath, [bench, today, task](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      if (action == u"routine_task") return FakeReply::ok(Json{{"task", task}});
      return FakeReply::ok(action == u"workbench" ? bench : today);
    });
    // The answer to the submit already says that rt1 is completed. The workbench behind the record
    // still has the old count, and the test waits for it to be read again.
    m_server.on("POST", kPath,
                FakeReply::ok(Json{{"id", "rec1"},
                                   {"revision", 1},
                                   {"status", "submitted"},
                                   {"routineTaskId", "rt1"},
                                   {"objectType", "equipment"},
                                   {"objectId", "e1"},
                                   {"formSnapshot", form},
                                   {"values", Json::object()},
                                   {"taskCompletion", {{"id", "rt1"}, {"state", "completed"}}}}));
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->state().workbench().has_value(), 10000);
    // Started without waiting for its end: the record stays open for the rest of the test, and the
    // steps below have to run meanwhile.
    async::runDetached(m_page->openRoutine(QStringLiteral("rt1")));
    business::EnterpriseRecordScreen *screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = m_page->findChild<business::EnterpriseRecordScreen *>()) && screen->isVisible(),
                             10000);
    QPushButton *submit = nullptr;
    // Joins the texts of the visible labels for the failure message, so a submit button that never
    // gets ready is reported with what the screen showed instead.
    const auto shown = [screen] {
      QStringList texts;
      for (QLabel *label : screen->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
      }
      return texts.join(u'|');
    };
    QTRY_VERIFY2_WITH_TIMEOUT((submit = find<QPushButton>(screen, QStringLiteral("record-submit"))) &&
                                  submit->isVisible() && submit->isEnabled(),
                              qPrintable(shown()), 10000);
    // Counts only reads of the workbench. The record screen may send other requests to the same
    // path, and those must not pass for the reload.
    const auto workbenchReads = [this] {
      int count = 0;
      for (const ServerRequest &request : m_server.requests("GET", kPath)) {
        if (request.queryValue(QStringLiteral("action")) == u"workbench") ++count;
      }
      return count;
    };
    // Taken right before the click, so the first load is not mistaken for the reload.
    const int before = workbenchReads();
    submit->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("POST", kPath), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(workbenchReads() > before, 10000);
    // Checked after the extra read: the reload must have come while the record was still open, not
    // because it closed.
    QVERIFY(screen->isVisible());
  }

  // 看板 for a team viewer: the team's board above the shell's view. Its periods card opens the
  // periods as a page; a period's records page reviews it with "周期记录核实", which needs a text;
  // the review is sent and the workbench reloads.
  void managerBoardReviewsAPeriod() {
    Json bench = managerBench();
    bench["recentRecords"] = Json::array({{{"id", "r1"}, {"title", "运行日报"}, {"status", "submitted"}}});
    // The summary lists r1 and r2, but only r1 is among the recent records, so the period is
    // incomplete in the workbench while canReview gives the right to review it.
    bench["periodSummaries"] = Json::array({{{"id", "ps1"}, {"fingerprint", "fp1"}, {"domain", "operations"}, {"objectName", "污水站"},
                                             {"period", "6月1日 至 6月7日"}, {"recordIds", Json::array({"r1", "r2"})},
                                             {"reviewState", "pending"}, {"canReview", true}}});
    // What the server returns for the period itself: one record, marked complete. It has the same
    // id and fingerprint as the summary in the workbench, so both describe the same period.
    const Json summary{{"id", "ps1"}, {"fingerprint", "fp1"}, {"period", "6月1日 至 6月7日"}, {"recordIds", Json::array({"r1"})},
                       {"recordCount", 1}, {"integrity", "complete"}, {"canReview", true}};
    m_server.on("GET", kPath, [bench, summary](const ServerRequest &request) {
      // Only this action gets the period's records; every other read gets the workbench again,
      // including the reload after the review.
      if (request.queryValue(QStringLiteral("action")) == u"period_records") {
        return FakeReply::ok(Json{{"summary", summary}, {"items", Json::array({{{"recordId", "r1"}, {"state", "available"},
                                                                                {"record", {{"id", "r1"}, {"title", "运行日报"}}}}})}});
      }
      return FakeReply::ok(bench);
    });
    m_server.on("POST", kPath, FakeReply::ok(Json{{"reviewed", true}}));
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("board-workspace-ctx-board")), 10000);
    QVERIFY(find(m_page.get(), QStringLiteral("test-board")));
    QVERIFY(find(m_page.get(), QStringLiteral("board-tile-team")));
    settle();
    VERIFY_LAYOUT(m_page.get());
    // The way to the review has three stations, each waited for: the page with the periods, the
    // opened period with its button, and the period's own records page.
    find<QPushButton>(m_page.get(), QStringLiteral("board-card-periods-all"))->click();
    QWidget *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = find(m_page.get(), QStringLiteral("board-page-3"))) && page->isVisible(), 10000);
    // A period starts collapsed, so its review button exists only after the header was pressed.
    find<QPushButton>(page, QStringLiteral("period-header-ps1"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(find(page, QStringLiteral("period-review-ps1")), 5000);
    find<QPushButton>(page, QStringLiteral("period-review-ps1"))->click();
    QPushButton *review = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((review = find<QPushButton>(m_page.get(), QStringLiteral("period-records-review"))) && review->isVisible(), 10000);
    review->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = find<QDialog>(m_page.get(), QStringLiteral("period-review-dialog"))) && dialog->isVisible(), 10000);
    auto *basis = find<QPlainTextEdit>(dialog, QStringLiteral("period-review-basis"));
    // Off while there is no basis, and with blanks only.
    QVERIFY(!find<QPushButton>(dialog, QStringLiteral("period-review-confirm"))->isEnabled());
    basis->setPlainText(QStringLiteral("   "));
    QVERIFY(!find<QPushButton>(dialog, QStringLiteral("period-review-confirm"))->isEnabled());
    // A click on a disabled button does nothing in Qt, so the dialog has to be still open and
    // nothing may have been sent; the later count of exactly one write covers that.
    find<QPushButton>(dialog, QStringLiteral("period-review-confirm"))->click();
    QCoreApplication::processEvents();
    QVERIFY(dialog->isVisible());
    // Taken before the review is sent, so any further read afterwards is the reload it causes.
    const int reads = m_server.requestCount("GET", kPath);
    // The text has blanks on both sides; the request must carry it without them, as the check of
    // "reason" shows.
    basis->setPlainText(QStringLiteral(" 记录齐全 "));
    QVERIFY(find<QPushButton>(dialog, QStringLiteral("period-review-confirm"))->isEnabled());
    find<QPushButton>(dialog, QStringLiteral("period-review-confirm"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("POST", kPath), 1, 10000);
    const Json body = Json::parse(m_server.requests("POST", kPath).at(0).body.toStdString());
    // The search in the text relies on dump() writing no blanks between a key and its value, and
    // the Chinese characters as they are.
    QCOMPARE(QString::fromStdString(body.dump()).contains(QStringLiteral("\"reason\":\"记录齐全\"")), true);
    QCOMPARE(QString::fromStdString(body.dump()).contains(QStringLiteral("\"summaryId\":\"ps1\"")), true);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("GET", kPath) > reads, 10000);
  }

  // A page opened by keyboard from the team's board overview (a tile, a card's all-button) gives
  // the focus back to the control that opened it when Escape closes it, not to the view selector,
  // also when the overview was made anew for another width while the page was open.
  void boardPageGivesTheFocusBack_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("resized");
    QTest::newRow("tile") << "board-tile-team" << "board-page-1" << false;
    QTest::newRow("card") << "board-card-records-all" << "board-page-2" << false;
    QTest::newRow("tile, overview made anew") << "board-tile-team" << "board-page-1" << true;
    QTest::newRow("card, overview made anew") << "board-card-records-all" << "board-page-2" << true;
  }
  void boardPageGivesTheFocusBack() {
    QFETCH(QString, opener);
    QFETCH(QString, page);
    QFETCH(bool, resized);
    Json bench = managerBench();
    bench["recentRecords"] = Json::array({{{"id", "r1"}, {"title", "运行日报"}, {"status", "submitted"}}});
    serve(bench, Json::object());
    makePage(1280, 720);
    // Qt reports a focus widget only while one of the application's windows is active, so every
    // focus check below depends on this.
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), opener), 10000);
    settle();
    const auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    find(m_page.get(), opener)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(focusedName(), opener, 10000);
    // Return goes to the focused widget, so the page is opened the way a keyboard user does it and
    // the opener has the focus at that moment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QWidget *shown = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((shown = find(m_page.get(), page)) && shown->isVisible(), 10000);
    // The page has to take the focus for itself; otherwise Escape would be sent to the control
    // behind it.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && shown->isAncestorOf(QApplication::focusWidget()), 10000);
    if (resized) {
      // The guarded pointer turning null proves that the old opener was deleted. A second widget
      // with the same name then takes its place, so the focus cannot be given back through a kept
      // pointer to the first.
      const QPointer<QWidget> before = find(m_page.get(), opener);
      m_page->resize(800, 600);
      QTRY_VERIFY_WITH_TIMEOUT(!before, 10000);
      QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), opener), 10000);
      // Rebuilding the overview behind the page must not pull the focus out of it.
      QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && shown->isAncestorOf(QApplication::focusWidget()), 10000);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!find(m_page.get(), page), 10000);
    // Compared by name, which holds for the original control and for its replacement alike.
    QTRY_COMPARE_WITH_TIMEOUT(focusedName(), opener, 10000);
    // It stays there once the workbench settled.
    settle();
    QCOMPARE(focusedName(), opener);
  }

  // Above the team's board the scope: nothing for none or the whole enterprise, plain text without
  // "、", else a button that shows the first part and "等" and opens the whole label.
  void teamScopeLine_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << "" << "";
    // The label for the whole enterprise says nothing a manager needs to be told, also when it
    // comes with blanks around it.
    QTest::newRow("whole enterprise") << " 本企业授权范围 " << "";
    QTest::newRow("one") << "污水站" << "污水站";
    // The part before the first "、" is 污水站, so the button reads "管理范围：污水站等" and the rest waits
    // behind the click.
    QTest::newRow("several") << "污水站、排口" << "管理范围：污水站等";
  }
  void teamScopeLine() {
    QFETCH(QString, scope);
    QFETCH(QString, shown);
    Json bench = managerBench();
    bench["capabilities"]["scopeLabel"] = scope.toStdString();
    serve(bench, Json::object());
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("board-workspace-ctx-board")), 10000);
    auto *toggle = find<QPushButton>(m_page.get(), QStringLiteral("work-scope-toggle"));
    auto *text = find<QLabel>(m_page.get(), QStringLiteral("work-scope-label"));
    // The button is asked first, then the label, and an empty text stands for neither. One
    // comparison thus covers the three forms of the line.
    QCOMPARE(toggle ? toggle->text() : text ? text->text() : QString(), shown);
    // Only a scope with several parts has something to open.
    if (!toggle) return;
    toggle->click();
    // The button is fetched again on each try, since opening the scope may make the line anew.
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(m_page.get(), QStringLiteral("work-scope-toggle"))->text(), QStringLiteral("收起管理范围"), 5000);
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("work-scope-label"))->text(), scope);
  }

  // Tab runs through a team viewer's 看板 in reading order: the scope line, the team's board,
  // then the gaps, also after the board made its overview anew for another width.
  void teamBoardTabOrder() {
    // The scope with two parts and the one gap are there to put a focusable control above the
    // board and another below it.
    Json bench = managerBench();
    bench["capabilities"]["scopeLabel"] = "污水站、排口";
    bench["configurationGaps"] = Json::array({{{"objectType", "equipment"}, {"objectId", "e1"}, {"allowedActions", Json::array({"configure"})}}});
    serve(bench, Json::object());
    makePage(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("board-workspace-ctx-board")), 10000);
    settle();
    // The page starts at 1280, so both steps change the width, first down and then back up, and
    // the overview has to find its place in the Tab order each time.
    for (const QSize size : {QSize(800, 600), QSize(1280, 720)}) {
      m_page->resize(size);
      settle();
      QWidget *board = find(m_page.get(), QStringLiteral("board-workspace-ctx-board"));
      QStringList order;
      QWidget *at = find(m_page.get(), QStringLiteral("work-scope-toggle"));
      QVERIFY(at);
      // Qt's focus chain is a ring, so without a limit the walk would never end if fewer than
      // three entries turned up.
      for (int step = 0; step < 200 && order.size() < 3; ++step) {
        at = at->nextInFocusChain();
        // The chain also holds widgets that Tab passes over; only visible ones that accept Tab
        // belong to the order a user meets.
        if (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible()) continue;
        if (board->isAncestorOf(at)) {
          // However many controls the board has, they are noted as one entry. The expected start
          // of the list is therefore the board, then the toggle of the gaps.
          if (!order.contains(QStringLiteral("board"))) order << QStringLiteral("board");
        } else {
          order << at->objectName();
        }
      }
      // value() gives an empty string past the end of the list, so a walk that found too little
      // fails the comparison instead of stopping the program.
      QCOMPARE(order.value(0), QStringLiteral("board"));
      QCOMPARE(order.value(1), QStringLiteral("work-configuration-gaps-toggle"));
    }
  }

  // Below the team's board the gaps, collapsed at first: "去设置" only where "configure" is
  // allowed; the others name who can configure them.
  void teamConfigurationGaps() {
    Json bench = managerBench();
    // The first gap may be configured and has no message, so its text is made from the object
    // type. The second brings its own message and an owner but no allowed action.
    bench["configurationGaps"] = Json::array({{{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "风机"},
                                               {"allowedActions", Json::array({"configure"})}},
                                              {{"objectType", "outlet"}, {"objectId", "o1"}, {"message", "周期待确认"},
                                               {"configurationOwnerMemberIds", Json::array({"9"})}}});
    // The participant's id is the number 9 and the gap names "9" as a string; they have to be
    // matched as the same member for the name to appear.
    bench["participants"] = Json::array({{{"memberId", 9}, {"name", "陈工"}}});
    serve(bench, Json::object());
    QStringList configured;
    // Stands in for the configuration page: it notes which gap it was given and finishes at once.
    makePage(1280, 720, [&configured](Json gap) -> QCoro::Task<> {
      configured << QString::fromStdString(gap.value("objectId", std::string()));
      co_return;
    });
    QPushButton *toggle = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((toggle = find<QPushButton>(m_page.get(), QStringLiteral("work-configuration-gaps-toggle"))), 10000);
    QCOMPARE(toggle->text(), QStringLiteral("设置待完善（2项）"));
    QVERIFY(!find(m_page.get(), QStringLiteral("work-configuration-gap-0")));
    toggle->click();
    // The rows are made when the toggle opens, so the second row is waited for and the first is
    // then there too.
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("work-configuration-gap-1")), 5000);
    QWidget *first = find(m_page.get(), QStringLiteral("work-configuration-gap-0"));
    QWidget *second = find(m_page.get(), QStringLiteral("work-configuration-gap-1"));
    QCOMPARE(find<QLabel>(first, QStringLiteral("work-configuration-gap-message"))->text(), QStringLiteral("该设备的任务设置待完善"));
    QCOMPARE(find<QLabel>(second, QStringLiteral("work-configuration-gap-message"))->text(), QStringLiteral("周期待确认\n联系设置负责人：陈工"));
    QVERIFY(!find(second, QStringLiteral("work-configuration-gap-configure")));
    find<QPushButton>(first, QStringLiteral("work-configuration-gap-configure"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(configured, QStringList{QStringLiteral("e1")}, 5000);
    settle();
    VERIFY_LAYOUT(m_page.get());
    // The opened state is kept in a store for the whole process and under a key that holds the
    // context, which is "ctx" in each test. It is set back so that the next one starts collapsed.
    kit::ViewStateStore::shared().setValue(QStringLiteral("work-configuration-gaps-ctx-false"), false);
  }

  // "去设置": the configuration, then a reload; the one fillable task left on the gap's object
  // (own or on behalf, not completed, listed twice or once) opens, two open none; a service error
  // shows its message, any other failure "设置暂未更新，请重试。".
  void configuringAGap_data() {
    QTest::addColumn<Json>("tasks");
    QTest::addColumn<int>("failure");  // 0 none, 1 the service's, 2 another
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("error");
    // Builds tasks that differ only in what decides whether they count: the object, the state and
    // the allowed action.
    const auto routine = [](const char *id, const char *object, const char *state, const char *action) {
      return Json{{"id", id}, {"title", "巡检"}, {"objectType", "equipment"}, {"objectId", object}, {"state", state},
                  {"responsibleUserId", 1}, {"allowedActions", Json::array({action})}};
    };
    // Of the four only t1 qualifies: t2 is completed, t3 is on another object, and t4 may be
    // viewed but not filled.
    Json one = Json::array({routine("t1", "e1", "pending", "fill"), routine("t2", "e1", "completed", "fill"),
                            routine("t3", "e2", "pending", "fill"), routine("t4", "e1", "pending", "view")});
    one[0].erase("state");  // pending by default
    QTest::newRow("one fillable") << one << 0 << true << QString();
    // A draft and a task to be filled on behalf both count as fillable. With two candidates the
    // page must not choose, so no record opens.
    QTest::newRow("two fillable") << Json::array({routine("t1", "e1", "pending", "fill"), routine("t5", "e1", "draft", "fill_on_behalf")})
                                  << 0 << false << QString();
    QTest::newRow("service error") << one << 1 << false << QStringLiteral("配置已被他人修改");
    QTest::newRow("other failure") << one << 2 << false << QStringLiteral("设置暂未更新，请重试。");
  }
  void configuringAGap() {
    QFETCH(Json, tasks);
    QFETCH(int, failure);
    QFETCH(bool, opens);
    QFETCH(QString, error);
    Json bench = managerBench();
    bench["configurationGaps"] = Json::array({{{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "风机"},
                                               {"allowedActions", Json::array({"configure"})}}});
    serve(bench, Json::object());
    // Opens the list beforehand through the store, so the configure button is there as soon as the
    // page has loaded.
    kit::ViewStateStore::shared().setValue(QStringLiteral("work-configuration-gaps-ctx-false"), true);
    // The configuration page "saves" tasks on the gap's object: the reload shows them (the overview
    // lists the first one again).
    Json reloaded = bench;
    // The tasks exist only in this second document. The page cannot know them before the reload,
    // so a record that opens must come from the new data.
    reloaded["routineTasks"] = tasks;
    // The first task appears in both lists. It has to be merged into one, both for the comparison
    // of sizes below and because a task counted twice would look like two candidates.
    reloaded["routineOverview"] = Json::array({tasks.at(0)});
    int configured = 0;
    // The new document is served from inside the callback, at the point where a real configuration
    // would have been saved. In the failing cases the exception leaves before that, and the server
    // keeps the old document.
    makePage(1280, 720, [this, reloaded, failure, &configured](Json) -> QCoro::Task<> {
      ++configured;
      if (failure == 1) throw work::EnterpriseWorkException(QStringLiteral("配置已被他人修改"), 409);
      // The text of this exception is for programmers; the page has to replace it with its own
      // general message.
      if (failure == 2) throw std::runtime_error("not a map");
      serve(reloaded, Json::object());
      co_return;
    });
    QPushButton *configure = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((configure = find<QPushButton>(m_page.get(), QStringLiteral("work-configuration-gap-configure"))), 10000);
    // Lets the first load finish, so that the number of reads taken next stands still until the
    // click.
    settle();
    const int reads = m_server.requestCount("GET", kPath);
    configure->click();
    QTRY_COMPARE_WITH_TIMEOUT(configured, 1, 10000);
    if (failure) {
      QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(m_page.get(), QStringLiteral("employee-workbench-error"))->isVisible(), 10000);
      QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("employee-workbench-error"))->text(), error);
      // A failed configuration changed nothing, so it must not cause another read.
      QCOMPARE(m_server.requestCount("GET", kPath), reads);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("GET", kPath) > reads, 10000);
      settle();
      // Waits until the new document is in use. The size is that of the task list alone, which the
      // repeated task in the overview must not raise.
      QTRY_COMPARE_WITH_TIMEOUT(m_page->state().workbench()->routineTasks().size(), tasks.size(), 10000);
      if (opens) {
        QWidget *record = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((record = find(m_page.get(), QStringLiteral("operating-record-screen"))) && record->isVisible(), 10000);
      } else {
        // Gives a record the time to open before its absence is checked; without it the check
        // could pass just because it came too early.
        settle();
        QVERIFY(!find(m_page.get(), QStringLiteral("operating-record-screen")));
      }
    }
    // Collapses the list again in the shared store for the tests that expect it closed.
    kit::ViewStateStore::shared().setValue(QStringLiteral("work-configuration-gaps-ctx-false"), false);
  }

  // A sub-page after a switch of identity says so and offers nothing else.
  void boardPageAfterASwitch() {
    serve(managerBench(), Json::object());
    makePage(800, 600);
    QTRY_VERIFY_WITH_TIMEOUT(find(m_page.get(), QStringLiteral("board-tile-own")), 10000);
    // Calls the tile's handler directly; the cast is needed because the plain lookup gives a
    // QWidget.
    static_cast<kit::TapFrame *>(find(m_page.get(), QStringLiteral("board-tile-own")))->onTap();
    QWidget *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = find(m_page.get(), QStringLiteral("board-page-1"))) && page->isVisible(), 10000);
    QVERIFY(find(page, QStringLiteral("board-list-1")));
    settle();
    VERIFY_LAYOUT(m_page.get());
    // The flag has to change before the notification, since the page asks isCurrent() again when
    // it is told that the identity may differ.
    m_current = false;
    m_identity();
    QTRY_VERIFY_WITH_TIMEOUT(find(page, QStringLiteral("board-identity-changed")), 5000);
    // The list of the former identity has to be gone, not just covered by the notice.
    QVERIFY(!find(page, QStringLiteral("board-list-1")));
  }

  void frameShowsErrorAndStaleText() {
    // Every read fails, so the page never gets a workbench and the frame is all there is to show.
    m_server.on("GET", kPath, FakeReply::error(500, QStringLiteral("服务繁忙"), 500));
    makePage(800, 600);
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(m_page.get(), QStringLiteral("employee-workbench-error"))->isVisible(), 10000);
    // The message of the service is shown as it came, not a general text of the page.
    QCOMPARE(find<QLabel>(m_page.get(), QStringLiteral("employee-workbench-error"))->text(), QStringLiteral("服务繁忙"));
    // No workbench: no selector.
    QVERIFY(!find(m_page.get(), QStringLiteral("employee-workbench-selector"))->isVisible());
    m_current = false;
    m_identity();
    // Checked without waiting: the notice has to appear within the notification itself. It takes
    // the place of the error, because an error of the former identity no longer concerns the
    // viewer.
    QVERIFY(find(m_page.get(), QStringLiteral("employee-workbench-stale"))->isVisible());
    QVERIFY(!find(m_page.get(), QStringLiteral("employee-workbench-error"))->isVisible());
  }

  void shellRefreshReloads() {
    serve(workerBench(), todayDoc());
    makePage(800, 600);
    // The first load has to be over before the requests are counted, or its own reads could pass
    // for the refresh.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->state().workbench() && !m_page->state().loading(), 10000);
    const int before = m_server.requestCount("GET", kPath);
    // This is the function the page registered through refreshRequests; calling it plays the
    // shell's refresh.
    m_refresh();
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("GET", kPath) > before, 5000);
  }

  // --- The daily report page.

  void reportDateAndLoad_data() {
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("date");
    // 01:00 UTC is 09:00 at UTC+8, still the same day.
    QTest::newRow("morning UTC") << "2026-03-07T01:00:00Z" << "2026-03-07";
    // 20:00 UTC on the 6th is 04:00 on the 7th at UTC+8, so the report's day is one ahead of the
    // UTC date.
    QTest::newRow("20:00 UTC is the next day") << "2026-03-06T20:00:00Z" << "2026-03-07";
  }

  void reportDateAndLoad() {
    QFETCH(QString, now);
    QFETCH(QString, date);
    FakeWebRuntime runtime;
    // A fixed time makes the expected day independent of the clock and the time zone of the
    // machine. The clock is declared before the screen and so outlives it, which the bare pointer
    // in the inputs requires.
    async::FakeClock clock(QDateTime::fromString(now, Qt::ISODate));
    QStringList asked;
    EnterpriseTodayReportInputs inputs;
    // Notes each day it is asked for and returns a page that is not blank, which the screen takes
    // as a success.
    inputs.load = [&asked](QString day) -> QCoro::Task<QString> {
      asked << day;
      co_return QStringLiteral("<html>%1</html>").arg(day);
    };
    inputs.clock = &clock;
    EnterpriseTodayReportScreen screen(inputs);
    QCOMPARE(screen.dateText(), date);
    QCOMPARE(screen.lastDate().toString(Qt::ISODate), date);
    QTRY_VERIFY_WITH_TIMEOUT(screen.html().has_value(), 5000);
    // One entry: opening the screen loads the current day once and no other.
    QCOMPARE(asked, QStringList{date});
    // 1 January 1999 lies before the earliest day the screen accepts, so it is moved to 2000-01-01
    // instead of being refused.
    awaitTask(screen.showDate(QDate(1999, 1, 1)));
    QCOMPARE(screen.dateText(), QStringLiteral("2000-01-01"));
  }

  void reportFailures_data() {
    QTest::addColumn<bool>("throws");
    // An answer of nothing but white space counts as a failure, the same as an exception.
    QTest::newRow("blank answer") << false;
    QTest::newRow("failure") << true;
  }

  void reportFailures() {
    QFETCH(bool, throws);
    FakeWebRuntime runtime;
    EnterpriseTodayReportInputs inputs;
    // One loader for both rows: it either throws or returns blanks and a line break, and the
    // checks below are the same for the two.
    inputs.load = [throws](QString) -> QCoro::Task<QString> {
      if (throws) throw std::runtime_error("x");
      co_return QStringLiteral("  \n");
    };
    EnterpriseTodayReportScreen screen(inputs);
    screen.resize(800, 600);
    screen.show();
    QTRY_VERIFY_WITH_TIMEOUT(screen.errorText().has_value(), 5000);
    // The screen shows its own fixed text; neither the "x" of the exception nor the blank answer
    // may come through.
    QCOMPARE(*screen.errorText(), QString::fromUtf16(EnterpriseTodayReportScreen::kLoadFailedText));
    QVERIFY(!screen.html());
    // Without a report there is nothing to share, so that button is off, while the retry button is
    // offered.
    QVERIFY(!find<QPushButton>(&screen, QStringLiteral("today-report-share"))->isEnabled());
    QVERIFY(find(&screen, QStringLiteral("today-report-retry"))->isVisible());
  }

 private:
  // Installs one handler that picks the document by the action: "workbench" gets bench, anything
  // else gets today. Both are captured by value, so the caller's documents may go out of scope. A
  // call while a page is open changes what its next read gets, which the test of the gaps uses.
  void serve(Json bench, Json today) {
    m_server.on("GET", kPath, [bench, today](const ServerRequest &request) {
      return FakeReply::ok(request.queryValue(QStringLiteral("action")) == u"workbench" ? bench : today);
    });
  }

  // Builds and shows the page, which begins to load on its own; the route has to be installed
  // before. configureGap stays empty unless a test needs it.
  void makePage(int width, int height, std::function<QCoro::Task<>(Json gap)> configureGap = {}) {
    EnterpriseEmployeeWorkbenchInputs inputs;
    inputs.configureGap = std::move(configureGap);
    // The service remains owned by the test object and has to outlive the page.
    inputs.service = m_service.get();
    inputs.contextId = QStringLiteral("ctx");
    // Reads the member on each call, so a test can end the identity just by changing m_current.
    inputs.isCurrent = [this] { return m_current; };
    // Keeps the page's own notification instead of connecting it to anything, so the switch
    // happens exactly when the test calls it.
    inputs.identity = [this](QObject *, std::function<void()> notify) { m_identity = std::move(notify); };
    inputs.refreshRequests = [this](QObject *, std::function<void()> notify) { m_refresh = std::move(notify); };
    // Does nothing, but its being set is what lets the menu offer the settings.
    inputs.openSettings = [] {};
    inputs.openResponsibility = [](const Json &) {};
    inputs.boardView = [](QWidget *parent) {
      // A plain label takes the place of the shell's board, and its object name lets the tests see
      // whether that view is mounted.
      auto *board = new QLabel(QStringLiteral("看板"), parent);
      board->setObjectName(QStringLiteral("test-board"));
      return board;
    };
    m_page = std::make_unique<EnterpriseEmployeeWorkbench>(std::move(inputs));
    m_page->resize(width, height);
    m_page->show();
  }

  // What typing does: the field's text and its edit signal.
  static void type(kit::AppInlineSearch *search, const QString &text) {
    search->lineEdit()->setText(text);
    // setText() does not emit textEdited, so it is sent here; the search would otherwise not
    // notice the text.
    Q_EMIT search->lineEdit()->textEdited(text);
  }

  // Counts the device cards a user can see. Cards of a page that was just left may still exist for
  // a moment, so hidden ones are not counted.
  int deviceCards() const {
    int n = 0;
    for (QWidget *card : m_page->findChildren<QWidget *>()) {
      // The colon is part of the prefix, and other parts of a card have a word in between, such as
      // "worker-device-fill-equipment:e1", so just the cards themselves match.
      const QString name = card->objectName();
      n += name.startsWith(u"worker-device-equipment:") && card->isVisible();
    }
    return n;
  }

  // Waits until nothing is loading, then lets the removed widgets go and the layout pass run.
  void settle() {
    // The workbench, today's document and the facts of the devices load separately, and each can
    // change the layout when it arrives, so all three have to be finished.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->state().loading() && !m_page->state().todayLoading() &&
                                 !m_page->state().deviceFactsLoading(),
                             10000);
    // Repeated because a delete can post a layout request and a layout pass can lead to more
    // deletes.
    for (int i = 0; i < 3; ++i) {
      // Deferred deletes posted at this loop level are not delivered by processEvents(), so they
      // are sent by hand before the layout is looked at.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
    QTest::qWait(20);
  }

  FakeService m_server;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  // Declared after the service, so it is destroyed before it even without cleanup().
  std::unique_ptr<EnterpriseEmployeeWorkbench> m_page;
  // Set while makePage() builds the page; it is empty before that and must not be called then. The
  // same holds for m_refresh.
  std::function<void()> m_identity;
  std::function<void()> m_refresh;
  // The answer to the page's question whether its identity is still the current one.
  bool m_current = true;
  int m_serial = 0;
};

VELTRO_TEST_MAIN(EnterpriseEmployeeWorkbenchTest)
#include "enterprise_employee_workbench_test.moc"
