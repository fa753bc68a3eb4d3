// The business entry editor page and the monitoring views offscreen, driven by objectName: a waste
// plan typed, chip-picked, linked and saved through the detail surface; the guard on Escape and
// Ctrl+S; the maintenance form on both sides of 560 px with its chips and menu; the report fields
// with file names and retries; the requirements editor keeping typed text with its requirement;
// the plan and report details; the monitoring workspace and summary; refused and stale pages; the
// layout check at 1280x720 and 800x600. Runs with the machine's zone set to New York.

#include "await_task.h"
#include "fake_service.h"
#include "layout_walker.h"
#include "business/models/enterprise_monitoring_requirements_model.h"
#include "records/models/enterprise_daily_objects.h"
#include "business/screens/enterprise_business_entry_screen.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_entry_controls.h"
#include "business/widgets/enterprise_monitoring_detail.h"
#include "business/widgets/enterprise_monitoring_requirements.h"
#include "business/widgets/enterprise_monitoring_workspace.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_inline_search.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/form_field.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QInputMethodEvent>
#include <QListView>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// This path repeats the /service_app_3/api prefix that init() puts into baseUrl. Change the two
// together, or the POST stubs registered under it no longer match what the service sends.
const QString kPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");

// The workspace that params() hands to each page. Tests depend on its ids and order: e1 and e2
// fill the maintenance picker, m1 is the report's checked target, plan-1 is the plan the report
// links to, and the storageIds of w2 are offered as chips, so storage-suggestion-1 is the second
// one, 危废B.
Json workbenchJson() {
  // The template is bound to e1 and carries seven actions with 清洁 as the default. The maintenance
  // test counts on both: with seven options the first three show as chips and the fourth does not,
  // and the default gives the title its second half. Adding a second template for e1 could bring
  // up the template choice that the test expects to be absent.
  return Json{
      {"enterpriseId", "ent-1"},
      {"enterpriseName", "示例化工有限公司"},
      {"actor", {{"userId", 7}, {"isManager", true}, {"name", "李工"}}},
      {"assets", Json::array({{{"id", "e1"}, {"type", "equipment"}, {"name", "1号引风机"}, {"code", "FJ-01"}, {"canFillFacilities", true}},
                              {{"id", "e2"}, {"type", "equipment"}, {"name", "活性炭吸附装置"}, {"code", "HX-02"}, {"canFillFacilities", true}}})},
      {"businessObjects", {{"monitoring", Json::array({{{"id", "m1"}, {"type", "outlet"}, {"name", "废水总排口"}},
                                                       {{"id", "m2"}, {"type", "outlet"}, {"name", "废气排口"}}})}}},
      {"businessEntries",
       Json::array({{{"id", "plan-1"}, {"kind", "monitoring_plan"}, {"domain", "monitoring"}, {"title", "年度方案"}},
                    {{"id", "w2"}, {"domain", "waste"}, {"fields", {{"wasteClass", "hazardous"}, {"storageIds", {"危废A", "危废B"}}}}}})},
      {"formTemplates",
       Json::array({{{"id", "t1"}, {"templateId", "fan"}, {"version", 3}, {"name", "风机保养"}, {"recordKind", "maintenance"},
                     {"business", "operations"}, {"objectIds", {"e1"}},
                     {"fields", Json::array({{{"id", "actions"}, {"type", "rows"},
                                              {"options", {"清洁", "检查", "润滑", "更换滤芯", "紧固", "校准", "试运行"}},
                                              {"defaultValue", {"清洁"}}},
                                             {{"id", "content"}, {"type", "text"}, {"options", {"运行正常", "有异响", "已更换皮带", "已紧固"}}}})}}})},
  };
}

// Looks a control up by object name and type through the whole subtree. The result is null when
// either does not match, which is how the tests assert absence; a control of another type
// therefore looks the same as a missing one.
template <typename T>
T *child(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

}  // namespace

// A form test goes through the same steps: params() describes the entry, open() shows it on the
// detail surface and returns the running task, waitPage() waits until the draft is ready, and the
// controls are then found by object name. The finished task means the surface has closed, so
// opened->done tells a completed save from a page that stayed. The requirements editor and the
// monitoring views skip the surface and are laid out straight into m_home.
class EntryViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Builds a fresh window, navigator, fake server and work service for each test row. The server
  // has to be started before the service is made, since its origin goes into the service's base
  // URL.
  void init() {
    // Without animations a control has its final geometry as soon as the events are handled, which
    // the layout checks and pictures rely on.
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // The home label doubles as the host: open() starts the surface from it, and the tests without
    // a page give it a layout and add their widgets there.
    m_home = new QLabel(QStringLiteral("home"));
    m_navigator->push(m_home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    // Focus and visibility checks need a window that is really exposed, so nothing is driven
    // before this.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_service = std::make_unique<FakeService>();
    QVERIFY(m_service->start());
    work::EnterpriseWorkService::Options options;
    options.baseUrl = m_service->origin() + QStringLiteral("/service_app_3/api");
    m_work = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent-1"), QStringLiteral("tok"), options);
    // Reset here because refusedAndStalePages leaves it false and QtTest runs all test functions
    // on the same object.
    m_current = true;
  }

  // The order matters. The pages in the window hold a raw pointer to m_work, so the window goes
  // first, then pending events are handled, then the service, and last the server it talks to.
  // Left to the destructor, the members would go in reverse order of declaration, with m_work
  // before the window.
  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
    m_work.reset();
    m_service.reset();
  }

  void wastePlanIsTypedLinkedAndSaved_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  // Follows one waste plan from the first keystroke to the request body, at both window sizes. The
  // checks after the save compare what was sent with what was typed, so they cover the conversion
  // of the fields as well as the form.
  void wastePlanIsTypedLinkedAndSaved() {
    QFETCH(QSize, size);
    m_window->resize(size);
    // The reply's id be-1 comes back at the end as the surface's result, which ties the closed
    // page to this very answer.
    m_service->on("POST", kPath, FakeReply::ok({{"id", "be-1"}, {"kind", "waste_plan"}}));
    EnterpriseBusinessEntryParameters p = params("waste", "waste_plan");
    // Takes the place of the material picker and answers at once with one file. The two names
    // differ on purpose of the check below: the file button has to show originalName, not the
    // short displayName.
    p.onPickMaterials = []() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      archive::ArchiveMaterial file;
      file.fileId = 41;
      file.displayName = QStringLiteral("计划");
      file.originalName = QStringLiteral("2025年危废管理计划.pdf");
      co_return QList<archive::ArchiveMaterial>{file};
    };
    auto opened = open(p);
    EnterpriseBusinessEntryScreen *page = waitPage();
    QVERIFY(page);
    auto *owner = child<EnterpriseObjectSelect>(page, QStringLiteral("entry-owner"));
    QVERIFY(owner);
    // A new plan starts with the enterprise itself as its owner, so nothing has to be picked
    // before saving; the request later carries objectType enterprise.
    QCOMPARE(owner->value().value_or(QString()), QStringLiteral("ent-1"));
    type(page, QStringLiteral("title"), QStringLiteral("2025年度危险废物管理计划"));
    // The change is handed to the field directly instead of through its menu. rebuildNow() then
    // redraws the form without waiting, so the focus check that follows looks at the new widgets.
    child<kit::AppDropdownButtonFormField>(page, QStringLiteral("entry-choice-wasteClass"))->didChange(QStringLiteral("hazardous"));
    page->rebuildNow();
    // The focus stays with the redrawn choice, not back at the top of the form.
    QTRY_VERIFY(QApplication::focusWidget() &&
                [&] {
                  // The focus may sit on an inner part of the choice, so the search climbs from
                  // the focused widget through its parents until it meets the named field.
                  for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
                    if (w->objectName() == u"entry-choice-wasteClass") return w->isVisible();
                  }
                  return false;
                }());
    type(page, QStringLiteral("year"), QStringLiteral("2025"));
    // Index 1 is the second storage name of entry w2. Clicking the chip writes it into the text
    // field, and the request later carries it as a one-element array.
    child<kit::Chip>(page, QStringLiteral("storage-suggestion-1"))->click();
    QCOMPARE(child<kit::FormField>(page, QStringLiteral("storageIds-container"))->text(), QStringLiteral("危废B"));
    child<QPushButton>(page, QStringLiteral("entry-files-pick-main"))->click();
    // Picking runs as a task, so the button appears some event-loop turns after the click. Its
    // name ends in the file id, 41.
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("entry-file-main-41")));
    QCOMPARE(child<QPushButton>(page, QStringLiteral("entry-file-main-41"))->text(), QStringLiteral("2025年危废管理计划.pdf"));
    // A waste plan lets a linked file be removed; the monitoring report test checks the opposite
    // for its own files.
    QVERIFY(child<QToolButton>(page, QStringLiteral("entry-file-remove-41")));
    QVERIFY(page->guard()->isDirty());
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("waste_plan_%1x%2.png").arg(size.width()).arg(size.height()));

    // The key goes to a line edit inside the form, not to the page, so this also shows that the
    // shortcut works while a field has the focus.
    QTest::keyClick(child<QLineEdit>(page, QStringLiteral("title")), Qt::Key_S, Qt::ControlModifier);  // Ctrl+S
    // The surface's task ends after the save has been answered, so from here on the last recorded
    // request is the save.
    QTRY_VERIFY(opened->done);
    const Json sent = requestJson(m_service->lastRequest());
    QCOMPARE(sent["kind"], Json("waste_plan"));
    QCOMPARE(sent["objectType"], Json("enterprise"));
    // The year was typed as text, and the request must carry the number 2025, not the string
    // "2025".
    QCOMPARE(sent["fields"]["year"], Json(2025));
    QCOMPARE(sent["fields"]["storageIds"], Json::array({"危废B"}));
    QCOMPARE(sent["fileIds"], Json::array({41}));
    // The id is made anew for the save, so only its presence can be checked.
    QVERIFY(!sent.value("requestId", "").empty());
    // The surface returns the saved entry as JSON text inside the QVariant; it has to be parsed
    // before the id can be compared.
    QCOMPARE(json::parse(opened->value->toString().toUtf8())["id"], Json("be-1"));
  }

  void leavingAskAndSavingHolds() {
    // No answer ever comes for a POST here, so the page cannot close because of a finished save.
    // Any closing would have to come from the Escape path.
    m_service->on("POST", kPath, FakeReply::never());
    auto opened = open(params("monitoring", "monitoring_report"));
    EnterpriseBusinessEntryScreen *page = waitPage();
    QVERIFY(!page->guard()->isDirty());
    type(page, QStringLiteral("reportNumber"), QStringLiteral("J"));
    QVERIFY(page->guard()->isDirty());
    // Puts the cursor behind the J so that Backspace removes it. The field is then empty again,
    // the guard turns clean, and the next commit yields exactly JC-9.
    child<QLineEdit>(page, QStringLiteral("reportNumber"))->end(false);
    QTest::keyClick(child<QLineEdit>(page, QStringLiteral("reportNumber")), Qt::Key_Backspace);
    QVERIFY(!page->guard()->isDirty());  // content, not edits
    type(page, QStringLiteral("reportNumber"), QStringLiteral("JC-9"));
    // The form is dirty again, so Escape must bring up the question instead of closing the page.
    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_VERIFY(visibleDialog());
    QVERIFY(child<QPushButton>(visibleDialog(), QStringLiteral("business-draft-guard-stay")) ||
            visibleDialog()->findChildren<QPushButton *>().size() >= 2);
    // Rejecting the dialog counts as staying: the dialog goes away and the surface's task is still
    // running.
    visibleDialog()->reject();
    QTRY_VERIFY(!visibleDialog());
    QVERIFY(!opened->done);
    // Saving: refused checks show their text and keep the input.
    page->saveButton()->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("business-entry-error"))->text(), QStringLiteral("请选择业务对象并填写名称"));
    // The report has neither a title nor a chosen object, so the save is refused on the form, and
    // the refusal must not clear what was typed.
    QCOMPARE(child<QLineEdit>(page, QStringLiteral("reportNumber"))->text(), QStringLiteral("JC-9"));
  }

  void maintenanceFormSplitsAt560_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("1280x720") << QSize(1280, 720) << true;
    QTest::newRow("800x600") << QSize(800, 600) << true;
    QTest::newRow("560 less") << QSize(540, 600) << false;
  }
  // Compares where the object picker and the date button sit. At 1280 and 800 px the date lies to
  // the right of the picker, at 540 px it does not.
  void maintenanceFormSplitsAt560() {
    QFETCH(QSize, size);
    QFETCH(bool, sideBySide);
    m_window->resize(size);
    EnterpriseBusinessEntryParameters p = params("operations", "maintenance");
    // Presetting e1 selects the object at opening, and with it the one template bound to that
    // object.
    p.initialObject = Json{{"objectType", "equipment"}, {"objectId", "e1"}};
    auto opened = open(p);
    EnterpriseBusinessEntryScreen *page = waitPage();
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("maintenance-date")));
    settle();
    // The redraw is forced before the widgets are looked up; pointers taken earlier could belong
    // to a form that has since been replaced.
    page->rebuildNow();
    auto *picker = child<QWidget>(page, QStringLiteral("maintenance-object-equipment:e1"));
    auto *date = child<QPushButton>(page, QStringLiteral("maintenance-date"));
    QVERIFY(picker && date);
    QCOMPARE(date->text(), QStringLiteral("今天"));
    // The object picker searches with the form's own hint; closed without a choice.
    {
      // pick() is started as a task because it runs until the dialog closes. Waiting for it in
      // place would leave nobody to drive the dialog.
      auto picking = test::startTask(static_cast<EnterpriseObjectSelect *>(picker)->pick());
      QDialog *dialog = nullptr;
      // The extra parentheses keep the assignment a single macro argument and mark it as intended.
      // The lookup is repeated until the dialog exists.
      QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("enterprise-object-picker"))));
      QCOMPARE(static_cast<EnterpriseObjectPickerDialog *>(dialog)->searchField()->lineEdit()->placeholderText(),
               QStringLiteral("搜索名称、编号或排口"));
      dialog->findChild<QToolButton *>(QStringLiteral("enterprise-object-picker-close"))->click();
      QTRY_VERIFY(picking->done);
      // The task can be done while the dialog object still waits for its deletion, so its
      // disappearance is awaited separately.
      QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("enterprise-object-picker")));
    }
    settle();
    page->rebuildNow();  // the redraw after the picker made the object field anew
    picker = child<QWidget>(page, QStringLiteral("maintenance-object-equipment:e1"));
    date = child<QPushButton>(page, QStringLiteral("maintenance-date"));
    QVERIFY(picker && date);
    // Both positions are mapped to the page, since the two widgets may have different parents and
    // their own x values could not be compared.
    const QPoint pickerAt = picker->mapTo(page, QPoint(0, 0));
    const QPoint dateAt = date->mapTo(page, QPoint(0, 0));
    QCOMPARE(dateAt.x() > pickerAt.x(), sideBySide);
    // Seven template actions: three chips and the menu for the rest.
    QVERIFY(child<kit::Chip>(page, QStringLiteral("maintenance-action-清洁"))->isChecked());
    QVERIFY(child<kit::Chip>(page, QStringLiteral("maintenance-action-润滑")));
    QVERIFY(!child<kit::Chip>(page, QStringLiteral("maintenance-action-更换滤芯")));
    QVERIFY(child<QWidget>(page, QStringLiteral("maintenance-more-actions")));
    QVERIFY(child<QWidget>(page, QStringLiteral("maintenance-content-suggestions")));
    QVERIFY(!child<QWidget>(page, QStringLiteral("maintenance-template")));  // one template: chosen without asking
    // The title was never typed: it is put together from the object's name and the selected
    // action, 1号引风机 and 清洁.
    QCOMPARE(page->state()->text(QStringLiteral("title")), QStringLiteral("1号引风机 · 清洁"));
    child<kit::Chip>(page, QStringLiteral("maintenance-result-completed"))->click();
    // The chip is looked up anew in each half of the condition, because the click may redraw the
    // form and leave an earlier pointer dangling.
    QTRY_VERIFY(child<kit::Chip>(page, QStringLiteral("maintenance-result-completed")) &&
                child<kit::Chip>(page, QStringLiteral("maintenance-result-completed"))->isChecked());
    // The next due date belongs to a part of the form that is folded away at first; this button
    // opens it.
    child<QToolButton>(page, QStringLiteral("maintenance-attachments"))->click();
    QTRY_VERIFY(child<QWidget>(page, QStringLiteral("entry-date-nextDueAt")));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("maintenance_%1x%2.png").arg(size.width()).arg(size.height()));
    QCOMPARE(page->saveButton()->text(), QStringLiteral("保存"));
  }

  // The object search cuts the typed text at runs of blanks; every piece must occur in the
  // lower-cased picker label (title · subtitle), in any order.
  void maintenancePickerSplitsWords_data() {
    // An expected list gives both the matches and their order. The row "0" finds both objects
    // through their codes, FJ-01 and HX-02, while "引风机 hx" finds none, because each piece occurs
    // in a different object.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    const QString fan = QStringLiteral("equipment:e1");
    const QString carbon = QStringLiteral("equipment:e2");
    QTest::newRow("empty keeps all, sorted by label") << QString() << QStringList{fan, carbon};
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringList{fan, carbon};
    QTest::newRow("code in upper case") << QStringLiteral("FJ-01") << QStringList{fan};
    // Cut at the blanks and the tab, this leaves "fj" and "1号". Both occur in the label of e1
    // although they stand there the other way round.
    QTest::newRow("two pieces, any order, runs of blanks") << QStringLiteral("  fj \t 1号 ") << QStringList{fan};
    QTest::newRow("pieces from two objects") << QStringLiteral("引风机 hx") << QStringList{};
    QTest::newRow("one piece in both") << QStringLiteral("0") << QStringList{fan, carbon};
    QTest::newRow("name and code") << QStringLiteral("吸附 Hx-02") << QStringList{carbon};
    QTest::newRow("not split inside a piece") << QStringLiteral("引风机FJ") << QStringList{};
  }
  void maintenancePickerSplitsWords() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    auto opened = open(params("operations", "maintenance"));
    EnterpriseBusinessEntryScreen *page = waitPage();
    QVERIFY(page);
    // The field's name ends in the key of the chosen object, so with no object chosen it ends
    // right after the dash. This also proves that the form started without one.
    auto *picker = child<EnterpriseObjectSelect>(page, QStringLiteral("maintenance-object-"));  // none chosen yet
    QVERIFY(picker);
    auto picking = test::startTask(picker->pick());
    EnterpriseObjectPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<EnterpriseObjectPickerDialog *>(QStringLiteral("enterprise-object-picker"))));
    // The empty row sends no input at all and so checks the list as the dialog first shows it.
    if (!typed.isEmpty()) typeInto(dialog->searchField()->lineEdit(), typed);
    QTRY_COMPARE(dialog->shownIds(), shown);
    QCOMPARE(dialog->showsNoMatch(), shown.isEmpty());
    // With no match there is nothing for Enter to take. The dialog is closed instead, and the form
    // must still have no object.
    if (shown.isEmpty()) {
      dialog->findChild<QToolButton *>(QStringLiteral("enterprise-object-picker-close"))->click();
      QTRY_VERIFY(picking->done);
      QVERIFY(!page->state()->maintenanceSelectedObject());
      return;
    }
    // Enter takes the first match: the form now shows that object.
    QTest::keyClick(dialog->searchField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(picking->done);
    QTRY_VERIFY(child<QWidget>(page, QStringLiteral("maintenance-object-") + shown.first()));
    // The key compared here, such as equipment:e1, has the same form as the ids the dialog lists,
    // so the first shown row can be checked against the selected object directly.
    QCOMPARE(records::dailyObjectKey(*page->state()->maintenanceSelectedObject()), shown.first());
  }

  // Opens a stored report for revision. One file name can be fetched and the other fails, so both
  // outcomes show side by side on one page.
  void reportFieldsAndFileNames() {
    // Counts every name lookup, so that the retry can be shown to ask for one file and not for
    // both.
    int lookups = 0;
    EnterpriseBusinessEntryParameters p = params("monitoring", "monitoring_report",
                                                 Json{{"id", "r1"}, {"revision", 2}, {"objectId", "e1"}, {"objectType", "equipment"},
                                                      {"title", "一季度报告"}, {"canRevise", true}, {"fileIds", {9001, 9102}},
                                                      {"fields", {{"planId", "plan-1"}, {"metrics", {"COD", "氨氮"}}, {"objectIds", {"m1"}}}}});
    p.onMaterialMetadata = [&lookups](qint64 id) -> QCoro::Task<archive::ArchiveMaterial> {
      ++lookups;
      // File 9102 fails on each lookup. Its button keeps the fallback text and gets a retry, and
      // the failure does not stop 9001 from showing its name.
      if (id == 9102) throw std::runtime_error("down");
      archive::ArchiveMaterial m;
      m.fileId = id;
      m.originalName = QStringLiteral("检测报告.pdf");
      co_return m;
    };
    auto opened = open(p);
    EnterpriseBusinessEntryScreen *page = waitPage();
    QTRY_COMPARE(child<QPushButton>(page, QStringLiteral("entry-file-main-9001"))->text(), QStringLiteral("检测报告.pdf"));
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("entry-file-retry-9102")));
    QCOMPARE(child<QPushButton>(page, QStringLiteral("entry-file-main-9102"))->text(), QStringLiteral("原件名称未取得"));
    QVERIFY(!child<QToolButton>(page, QStringLiteral("entry-file-remove-9001")));  // only annual waste kinds remove
    QCOMPARE(child<kit::AppDropdownButtonFormField>(page, QStringLiteral("entry-choice-planId"))->value().toString(), QStringLiteral("plan-1"));
    // The stored array is shown as one text joined with 、.
    QCOMPARE(child<kit::FormField>(page, QStringLiteral("metrics-container"))->text(), QStringLiteral("COD、氨氮"));
    QVERIFY(child<kit::Chip>(page, QStringLiteral("entry-target-m1"))->isChecked());
    QVERIFY(child<QWidget>(page, QStringLiteral("reason-container")));
    QCOMPARE(page->saveButton()->text(), QStringLiteral("保存修订并保留历史"));
    // The count is taken just before the click, so the check does not depend on how many lookups
    // the opening made. Exactly one more means that 9001 was not asked for again.
    const int before = lookups;
    child<QPushButton>(page, QStringLiteral("entry-file-retry-9102"))->click();
    QTRY_COMPARE(lookups, before + 1);
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("report_fields_1280x720.png"));
  }

  // Drives the requirements editor on its own model, without a page. The typed text must follow
  // the requirement's id and not its row, which shows once the row above it is removed.
  void requirementsEditorKeepsTypedText() {
    EnterpriseMonitoringRequirementsModel model;
    QAbstractItemModelTester tester(&model);
    // Requirement a has a count and a start date, while b has nothing but its id and so shows how
    // missing fields appear: count 1 and no clear button for the date.
    model.setRequirements({Json{{"id", "a"}, {"objectId", "m1"}, {"metrics", {"COD"}}, {"requiredCount", 2},
                                {"periodStart", "2025-01-01T00:00:00+08:00"}},
                           Json{{"id", "b"}}});
    EnterpriseMonitoringRequirements::Options options;
    options.objects = {Json{{"id", "m1"}, {"name", "废水总排口"}}};
    auto *editor = new EnterpriseMonitoringRequirements(&model, options);
    m_home->setLayout(new QVBoxLayout);
    m_home->layout()->addWidget(editor);
    QTRY_VERIFY(editor->isVisible());
    // The stored value is a full timestamp with an offset, and the label shows its calendar date.
    // In New York that instant still falls on 2024-12-31, so converting to local time would give
    // another day.
    QCOMPARE(child<QLabel>(editor, QStringLiteral("a:periodStart-value"))->text(), QStringLiteral("2025-01-01"));
    QVERIFY(child<QPushButton>(editor, QStringLiteral("a:periodStart-clear"))->isVisible());
    QVERIFY(!child<QPushButton>(editor, QStringLiteral("b:dueAt-clear"))->isVisible());
    QCOMPARE(child<QLineEdit>(editor, QStringLiteral("b:count"))->text(), QStringLiteral("1"));
    typeInto(child<QLineEdit>(editor, QStringLiteral("b:metrics")), QStringLiteral("颗粒物，SO2、颗粒物"));
    // The text is cut at both ， and 、, and the repeated 颗粒物 is dropped, which leaves two metrics
    // out of three pieces.
    QCOMPARE(model.requirement(1)["metrics"], Json::array({"颗粒物", "SO2"}));
    editor->addButton()->click();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.requirement(2)["objectId"], Json("m1"));  // the one object
    child<QToolButton>(editor, QStringLiteral("monitoring-requirement-remove-a"))->click();
    QCOMPARE(model.rowCount(), 2);
    // Row a is gone and b has moved from row 1 to row 0. The field still shows the text exactly as
    // typed, with its separators and its duplicate, rather than a text rebuilt from the two stored
    // metrics.
    QCOMPARE(child<QLineEdit>(editor, QStringLiteral("b:metrics"))->text(), QStringLiteral("颗粒物，SO2、颗粒物"));
    QCOMPARE(child<QLabel>(child<QWidget>(editor, QStringLiteral("monitoring-requirement-b")),
                           QStringLiteral("monitoring-requirement-heading"))->text(),
             QStringLiteral("第 1 项"));
    child<QPushButton>(editor, QStringLiteral("b:dueAt-today"))->click();
    // Row 0 is b since the removal, so the button must reach its requirement by id or by the
    // updated row.
    QCOMPARE(model.requirement(0)["dueAt"], Json(EnterpriseBusinessEntryState::dateText(QDate::currentDate()).toStdString()));
    VERIFY_LAYOUT(m_window.get());
  }

  void planEditorPage() {
    m_window->resize(800, 600);
    Json entry{{"id", "plan-1"}, {"revision", 1}, {"objectId", "ent-1"}, {"objectType", "enterprise"}, {"title", "年度方案"}};
    // No object in the workbench has the id "gone". The form must still show such a requirement's
    // object, which is what entry-legacy-gone checks.
    entry["fields"]["requirements"] = Json::array({Json{{"id", "q1"}, {"objectId", "gone"}, {"requiredCount", 1}}});
    EnterpriseBusinessEntryParameters p = params("monitoring", "monitoring_plan", entry);
    auto opened = open(p);
    EnterpriseBusinessEntryScreen *page = waitPage();
    QTRY_VERIFY(child<QWidget>(page, QStringLiteral("monitoring-requirements")));
    QVERIFY(child<QWidget>(page, QStringLiteral("entry-legacy-gone")));
    child<QPushButton>(page, QStringLiteral("monitoring-requirements-add"))->click();
    QTRY_VERIFY(page->state()->requirementsModel()->rowCount() == 2);
    // The id of an added requirement is generated, so it is read back from the model to build the
    // name of its count field.
    const QString added = QString::fromStdString(page->state()->requirementsModel()->requirement(1)["id"].get<std::string>());
    auto *count = child<QLineEdit>(page, added + QStringLiteral(":count"));
    QVERIFY(count);
    // Selecting first makes the typed 0 replace the default instead of being appended to it.
    count->selectAll();
    QTest::keyClicks(count, QStringLiteral("0"));
    page->saveButton()->click();
    // The message counts from 1, so model row 1 is item 2. The first requirement, with a count of
    // 1, passes.
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("business-entry-error"))->text(),
                 QStringLiteral("第 2 项：本期应测次数至少为 1 次，应完成期限不得早于本期开始日期"));
    QCOMPARE(count->text(), QStringLiteral("0"));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("requirements_editor_800x600.png"));
  }

  // Two ways a page cannot be edited: an entry whose fields are a string instead of an object is
  // refused at opening, and an open page loses its identity while text is typed.
  void refusedAndStalePages() {
    auto bad = open(params("disclosure", "disclosure_item", Json{{"id", "d"}, {"fields", "text"}}));
    QTRY_VERIFY(m_window->findChild<QLabel *>(QStringLiteral("business-entry-format")));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("business-entry-format"))->text(), QStringLiteral("业务对象格式不正确"));
    m_window->findChild<QPushButton *>(QStringLiteral("business-entry-back"))->click();
    QTRY_VERIFY(bad->done);

    auto opened = open(params("disclosure", "disclosure_item"));
    EnterpriseBusinessEntryScreen *page = waitPage();
    type(page, QStringLiteral("title"), QStringLiteral("年报"));
    // Changing the flag alone tells the page nothing; identityChanged() makes it ask isCurrent
    // again.
    m_current = false;
    page->state()->identityChanged();
    QTRY_VERIFY(child<QLabel>(page, QStringLiteral("business-entry-not-current")));
    QVERIFY(!page->saveButton()->isEnabled());
    // The typed title no longer counts as a draft, so leaving the page does not ask about it.
    QVERIFY(!page->guard()->isDirty());
  }

  void detailsAndWorkspace_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  // Shows the report and plan details first, removes them, then shows the workspace and the
  // summary in the same host. Both halves get their own layout check and, at the end, their own
  // picture.
  void detailsAndWorkspace() {
    QFETCH(QSize, size);
    m_window->resize(size);
    const Json report{{"id", "r1"}, {"kind", "monitoring_report"}, {"title", "一季度报告"}, {"objectName", "废水总排口"},
                      {"fields", {{"reportNumber", "JC-2025-0312"}, {"medium", "废水"}, {"issuedAt", "2025-03-20"},
                                  {"results", Json::array({{{"metric", "COD"}, {"value", "32"}, {"unit", "mg/L"}, {"conclusion", "达标"}, {"limit", "≤100"}}})},
                                  {"sourceEvidence", {{"quote", "COD 32 mg/L"}}}}}};
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    auto *detail = new EnterpriseMonitoringReportDetail(report, {}, nullptr, QStringLiteral("COD 32 mg/L"));
    layout->addWidget(detail);
    const Json plan{{"id", "p1"}, {"kind", "monitoring_plan"}, {"title", "年度方案"},
                    {"fields", {{"requirements", Json::array({{{"id", "q1"}, {"location", "废水总排口"}}, {{"id", "q2"}}})}}}};
    auto *planDetail = new EnterpriseMonitoringPlanDetail(plan, {});
    layout->addWidget(planDetail);
    m_home->setLayout(new QVBoxLayout);
    m_home->layout()->addWidget(scroll);
    QTRY_VERIFY(detail->isVisible());
    settle();
    QCOMPARE(child<QLabel>(detail, QStringLiteral("monitoring-report-number"))->text(), QStringLiteral("JC-2025-0312"));
    // The report has no testing body among its fields, and the fact still keeps its row with the
    // text 未录入.
    QCOMPARE(child<QLabel>(detail, QStringLiteral("monitoring-field-r1-检测机构"))->text(), QStringLiteral("未录入"));
    QTableView *table = detail->resultsTable();
    QVERIFY(table);
    QAbstractItemModelTester tableTester(table->model());
    // Column 1 joins the value and its unit: 32 and mg/L become one cell.
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("32 mg/L"));
    // The expected count is worked out from the grid's actual width, so the same line holds at
    // both window sizes: two columns from 600 px, otherwise one. The plan's grid changes at 720
    // px.
    QCOMPARE(detail->factGrid()->columns(), detail->factGrid()->width() >= 600 ? 2 : 1);
    QCOMPARE(planDetail->requirementGrid()->columns(), planDetail->requirementGrid()->width() >= 720 ? 2 : 1);
    QVERIFY(child<QWidget>(planDetail, QStringLiteral("monitoring-plan-requirement-p1-q1")));
    auto *excerpt = child<EnterpriseExcerptPanel>(detail, QStringLiteral("monitoring-source-r1"));
    // The excerpt starts folded, and its text is read only after the toggle has been clicked.
    QVERIFY(excerpt && !excerpt->isExpanded());
    excerpt->toggle()->click();
    QCOMPARE(child<QLabel>(detail, QStringLiteral("monitoring-source-text-r1"))->text(), QStringLiteral("COD 32 mg/L"));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("report_detail_%1x%2.png").arg(size.width()).arg(size.height()));
    // Deleting the scroll area also deletes both details inside it and takes it out of the host's
    // layout, so detail, planDetail and table must not be used below this line.
    delete scroll;

    QList<Json> opened;
    QList<Json> entries{plan, report,
                        Json{{"id", "r0"}, {"kind", "monitoring_report"}, {"title", "旧报告"}, {"fields", {{"sampledAt", "2024-11-02"}, {"medium", "废气/噪声"}}}}};
    auto *workspace = new EnterpriseMonitoringWorkspace(entries, nullptr, [&opened](const Json &entry) { opened.append(entry); });
    QAbstractItemModelTester planTester(workspace->planModel());
    QAbstractItemModelTester reportTester(workspace->reportModel());
    m_home->layout()->addWidget(workspace);
    QTRY_VERIFY(workspace->isVisible());
    // Report r1 is issued in 2025 and r0 was sampled in 2024, so there are two year rows and two
    // report rows. Without r0 its year row goes too, which gives the 2 expected further down.
    QCOMPARE(workspace->reportModel()->rowCount(), 4);  // two years, two reports
    workspace->reportList()->setCurrentKey(QStringLiteral("monitoring-timeline-r0"));
    // Enter opens the current row, here the older report; the plan row below opens by a click.
    // Both go through the same callback, so the list collects them in order.
    QTest::keyClick(workspace->reportList(), Qt::Key_Return);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first()["id"], Json("r0"));
    static_cast<QAbstractButton *>(workspace->planRows()->rowWidget(0))->click();
    QCOMPARE(opened.last()["id"], Json("p1"));
    entries.removeAt(2);
    workspace->setEntries(entries);  // by rows
    QCOMPARE(workspace->reportModel()->rowCount(), 2);
    auto *summary = new EnterpriseMonitoringSummary(work::EnterpriseWorkbench::fromJson(
        Json{{"monitoringStatus", Json::array({{{"objectName", "废水总排口"}, {"metrics", {"COD"}}, {"state", "missing"}}})}}));
    QAbstractItemModelTester summaryTester(summary->model());
    m_home->layout()->addWidget(summary);
    QTRY_VERIFY(summary->isVisible());
    QVERIFY(child<QWidget>(summary, QStringLiteral("monitoring-status-0")));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("monitoring_workspace_%1x%2.png").arg(size.width()).arg(size.height()));
  }

 private:
  // Describes a page for one domain and kind. Without an entry the form starts a new record, with
  // one it edits that record. The service pointer stays owned by the test, so a page made from
  // this must be gone before m_work is reset.
  EnterpriseBusinessEntryParameters params(const QString &domain, const QString &kind, std::optional<Json> entry = std::nullopt) {
    EnterpriseBusinessEntryParameters p;
    p.service = m_work.get();
    p.workbench = work::EnterpriseWorkbench::fromJson(workbenchJson());
    p.domain = domain;
    p.kind = kind;
    p.entry = std::move(entry);
    // Reads the member at the time of the call, so a test can end the identity under an open page
    // by changing m_current.
    p.isCurrent = [this] { return m_current; };
    return p;
  }

  // The parameters are copied into the builder, because the surface may build the screen after
  // this function has returned.
  std::shared_ptr<TaskState<QVariant>> open(EnterpriseBusinessEntryParameters p) {
    return startTask(openBusinessDetailSurface(m_home, [p] { return new EnterpriseBusinessEntryScreen(p); }));
  }

  // Waits until the page is visible and its initial draft exists. Typing earlier could make the
  // input part of the starting content, and the guard would then not see it as a change. Returns
  // null after the default wait of five seconds.
  EnterpriseBusinessEntryScreen *waitPage() {
    if (!QTest::qWaitFor([this] {
          auto *page = m_window->findChild<EnterpriseBusinessEntryScreen *>();
          return page && page->isVisible() && page->state() && page->state()->hasInitialDraft();
        })) {
      return nullptr;
    }
    return m_window->findChild<EnterpriseBusinessEntryScreen *>();
  }

  void type(QWidget *page, const QString &key, const QString &text) {
    auto *input = page->findChild<QLineEdit *>(key);
    // A failed check leaves this helper, not the calling test; the test is marked as failed but
    // carries on with its next line.
    QVERIFY2(input, qPrintable(key));
    typeInto(input, text);
  }

  // Typed text as an input method commits it (QTest's key clicks know no Chinese keys).
  static void typeInto(QWidget *input, const QString &text) {
    // The commit goes in at the cursor and does not clear the field first. sendEvent() delivers it
    // directly, so the text is in place when this returns.
    input->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(input, &event);
  }

  // A dialog that was closed can stay in the object tree until it is deleted, so a hidden one is
  // passed over.
  QDialog *visibleDialog() const {
    for (QDialog *dialog : m_window->findChildren<QDialog *>()) {
      if (dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  std::unique_ptr<QWidget> m_window;
  // A plain pointer: the window's layout takes the navigator over, and it is destroyed together
  // with the window.
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
  std::unique_ptr<FakeService> m_service;
  std::unique_ptr<work::EnterpriseWorkService> m_work;
  bool m_current = true;
};

VELTRO_TEST_MAIN(EntryViewsTest)
#include "entry_views_test.moc"
