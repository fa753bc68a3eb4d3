// The record views offscreen, driven by objectName: every field kind of the field form edited and
// validated, the layout of the field grid and the metadata strip, the action bar, value
// suggestions, the daily form source with the camera channel missing, the document card, value
// table and type icon, the record browser (table and tiles, groups, selection, presets, outlets),
// delivery in both modes, the report list and document, the print preview, the operation records
// workspace and the period records screen; the layout check at 1280x720 and 800x600. Web views are
// the fake runtime's. Runs with the machine's zone set to New York.

#include "await_task.h"
#include "records/controllers/period_records_state.h"
#include "fake_service.h"
#include "fake_web_runtime.h"
#include "layout_walker.h"
#include "business/screens/enterprise_period_records_screen.h"
#include "business/screens/operation_records_page.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "test_main.h"
#include "business/widgets/daily_form_source_picker.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_operation_records_workspace.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/enterprise_record_document.h"
#include "business/widgets/enterprise_record_fields.h"
#include "business/widgets/enterprise_record_form_actions.h"
#include "business/widgets/enterprise_record_type_icon.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "business/widgets/enterprise_value_suggestions.h"
#include "business/widgets/operation_delivery420.h"
#include "business/widgets/operation_reports420_view.h"
#include "files/widgets/field_share.h"
#include "files/widgets/html_document_share.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/navigator.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar_host.h"
#include "kit/theme.h"
#include "kit/web_view_host.h"
#include "records/widgets/government_report_html.h"
#include "channels/method_channel.h"

#include <QPainter>

#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// Request path for the stubs, always below the "/api" prefix that repositoryOn adds to the
// service's origin; change one and the other has to follow. Replies are told apart by method:
// tests stub GET with the list of reports and POST with a delivered file or a document page.
const QString kReports = QStringLiteral("/api/enterprise_operation_reports420.php");

// Searches the whole subtree of root, not only direct children, and gives null when no object has
// both this type and this name. Callers that use the result at once rely on the widget existing
// already; for widgets that come later they wait with QTRY_VERIFY first.
template <typename T>
T *child(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

// Reads the origin at the moment of the call, so callers start the service before coming here.
// Each call makes a separate repository with the same context, enterprise and token; tests that
// need two views on one repository keep the returned pointer and pass it twice.
std::shared_ptr<records::EnterpriseOperationReports420Repository> repositoryOn(FakeService &service) {
  records::EnterpriseOperationReports420Repository::Config config;
  config.baseUrl = service.origin() + QStringLiteral("/api");
  config.contextId = QStringLiteral("ctx");
  config.enterpriseId = QStringLiteral("ent");
  config.token = QStringLiteral("tok");
  return std::make_shared<records::EnterpriseOperationReports420Repository>(config);
}

// The option counts sit on both sides of the limit between chips and a menu: "mode" has four
// options and gets chips, "shift" has five and gets a menu. The last shift option is an object, so
// what is shown (加班) and what is stored (extra) differ. No field is marked required, which lets
// the untouched ones pass validation.
Json kindsForm() {
  return Json::array({
      {{"key", "note"}, {"label", "说明"}, {"type", "text"}},
      {{"key", "flow"}, {"label", "流量"}, {"type", "number"}, {"unit", "m³/h"}, {"options", {12, 15}}, {"referenceMin", 1}},
      {{"key", "ok"}, {"label", "达标"}, {"type", "boolean"}},
      {{"key", "mode"}, {"label", "工况"}, {"type", "select"}, {"options", {"正常", "检修", "停运", "试运行"}}},
      {{"key", "shift"}, {"label", "班次"}, {"type", "select"}, {"options", {"早", "中", "晚", "夜", {{"label", "加班"}, {"value", "extra"}}}}},
      {{"key", "items"}, {"label", "检查项"}, {"type", "multiselect"}},
      {{"key", "steps"}, {"label", "处理步骤"}, {"type", "rows"}},
      {{"key", "files"}, {"label", "附件"}, {"type", "attachment"}},
      {{"key", "day"}, {"label", "日期"}, {"type", "date"}},
      {{"key", "when"}, {"label", "时间"}, {"type", "datetime"}},
      {{"key", "tap"}, {"label", "到岗"}, {"type", "datetime"}, {"inputMode", "tap_time"}},
      {{"key", "cod"}, {"label", "COD"}, {"type", "number"}, {"source", "automatic"}},
  });
}

// Builds a closed daily record whose date appears in the presentation and in the snapshot, with
// the period starting at midnight in UTC+8. For example daily("d1", "2024-05-01", "o1") gets the
// key "daily:d1", the name "排口o1" and the start "2024-05-01T00:00:00+08:00". The outlet is used as
// id and as the end of the name, so a search for "o2" can find it.
Json daily(const char *id, const char *date, const char *outlet) {
  return Json{{"id", id},
              {"objectType", "outlet"},
              {"objectId", outlet},
              {"objectName", std::string("排口") + outlet},
              {"generationKey", std::string("daily:") + id},
              {"documentPresentation", {{"recordPeriod", "daily"}, {"recordDate", date}, {"periodStart", std::string(date) + "T00:00:00+08:00"}}},
              {"periodSnapshot", {{"recordPeriod", "daily"}, {"recordDate", date}, {"recordLifecycle", "closed"}}}};
}

// Four records of which a browser lists three at first: "live" is running and waits for the
// recording checkbox. The two daily ones are given oldest first, so the expected order m1, d2, d1
// can only come from the browser's own sorting. m1 is the single unread record and the single one
// that belongs to equipment and not to an outlet.
QList<Json> browserRecords() {
  return {daily("d1", "2024-05-01", "o1"), daily("d2", "2024-05-02", "o2"),
          Json{{"id", "m1"}, {"title", "巡检"}, {"occurredAt", "2024-05-02T09:00:00+08:00"}, {"unread", true},
               {"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "风机"}},
          Json{{"id", "live"}, {"generationKey", "x"}, {"recordLifecycle", "running"}, {"objectType", "outlet"}, {"objectId", "o1"}}};
}

// Reads the keys of the top-level rows in the order shown. Group rows carry keys too, so one
// comparison covers which records are listed, their order and which groups are open.
QStringList rowKeys(QAbstractItemModel *model) {
  QStringList keys;
  for (int row = 0; row < model->rowCount(); ++row) keys.append(model->index(row, 0).data(kit::KeyRole).toString());
  return keys;
}

}  // namespace

// Tests share no widgets: init builds a fresh window with a navigator and a home page, a test adds
// its view to the home page's layout, and cleanup tears the window down. Dialogs, sheets and
// pushed pages are searched for from m_window, since they need not lie below the view that opened
// them. Requests, file choices and deferred deletes finish in the event loop, so results of those
// are awaited with the QTRY macros, while plain checks follow steps that take effect within the
// call.
class RecordViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The theme goes on the application object, so one call serves the whole run. It comes before
  // init builds the first window, which makes the fonts and sizes measured by the layout checks
  // those of the theme.
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Runs before each test. If a check in here fails, Qt Test skips the test function, so the tests
  // can count on a shown window and a home page with a layout.
  void init() {
    // Switched off before a widget exists, so a check straight after a click sees the final state
    // and not a step of a transition.
    kit::setAnimationsEnabled(false);
    // Has to be in place before a test creates a web view, because tests fetch the view's surface
    // from this runtime right after building the view.
    m_runtime = std::make_unique<FakeWebRuntime>();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout below hands it to the window, which
    // deletes it. The member is only a way to reach it.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // The home page needs a layout of its own, because the tests call
    // m_home->layout()->addWidget() without checking for null.
    m_home = new QWidget;
    new QVBoxLayout(m_home);
    m_navigator->push(m_home);
    m_window->show();
    // isVisible() is false for every child of a window that is not shown, so the visibility checks
    // in the tests depend on this wait.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The order matters: the window goes first and takes the web views in it along, then pending
  // events run, and only then does the runtime those views were made on go away. m_navigator and
  // m_home point to deleted widgets from here until the next init.
  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
    m_runtime.reset();
  }

  // ---- the field form ----

  void everyFieldKindIsEditedThroughItsControl() {
    // One form goes through all its edits before values() is read, so the steps build on each
    // other: a later edit of the same field replaces the earlier one. The spy on immediateChanged
    // separates typing, which stays silent, from clicks and choices, which announce themselves.
    records::EnterpriseRecordFieldsParameters p;
    p.fields = kindsForm();
    // The automatic field starts with a null value, the case of a device that delivered nothing.
    // It must neither fail the validation at the end nor offer the missing toggle.
    p.initialValues = Json{{"cod", {{"value", nullptr}, {"source", "automatic"}}}};
    int picks = 0;
    EnterpriseRecordFieldsOptions options;
    // Takes the place of a file dialog and answers at once. The counter lets the end of the test
    // tell that one click on the attach button led to exactly one call.
    options.onPickAttachments = [&picks]() -> QCoro::Task<std::optional<Json>> {
      ++picks;
      co_return Json::array({{{"fileId", "7"}, {"name", "现场照片.jpg"}}, {{"fileId", "8"}}});
    };
    auto *form = new EnterpriseRecordFields(p, options);
    m_home->layout()->addWidget(form);
    QTRY_VERIFY(form->isVisible());
    // Connected after the form was built and shown, so signals from setting up the initial values
    // cannot disturb the zero count checked after typing.
    QSignalSpy immediate(&form->state(), &records::EnterpriseRecordFieldsState::immediateChanged);

    QTest::keyClicks(child<QPlainTextEdit>(form, "record-field-input-note"), "ok");
    QTest::keyClicks(child<QLineEdit>(form, "record-field-input-flow"), "12.5");
    QCOMPARE(immediate.count(), 0);  // typing only
    // The number in a chip's name is the position of the option. For a boolean, 0 stores true and
    // 1 stores false; for "mode", 2 is the third of the four options.
    child<kit::Chip>(form, "record-field-chip-ok-1")->click();  // 否
    child<kit::Chip>(form, "record-field-chip-mode-2")->click();  // 停运
    // More than four options: a menu; choosing, then clearing.
    auto *menu = child<kit::AppPopupMenuButton>(form, "record-field-menu-shift");
    QVERIFY(menu);
    QVERIFY(!child<kit::Chip>(form, "record-field-chip-shift-0"));
    // Emits the menu's signal without opening the popup. Index 4 is the fifth option, the object:
    // the state must hold its value "extra", while the button shows its label "加班".
    Q_EMIT menu->selected(4);
    QCOMPARE(form->state().chosenValue(QStringLiteral("shift")), Json("extra"));
    QCOMPARE(menu->findChild<QLabel *>()->text(), QStringLiteral("加班"));
    child<QToolButton>(form, "record-field-clear-shift")->click();
    // Clearing leaves a null value and the source "manual", so a field emptied by hand still
    // counts as filled in by a person and not by a device.
    QVERIFY(form->state().chosenValue(QStringLiteral("shift")).is_null());
    QCOMPARE(form->state().source(QStringLiteral("shift")), QStringLiteral("manual"));
    // Rows: add two, type into one, remove the other.
    child<QPushButton>(form, "record-field-row-add-steps")->click();
    child<QPushButton>(form, "record-field-row-add-steps")->click();
    // Waits for the editor of the second row; once it exists the first can be typed into. Removing
    // the empty second row afterwards must leave the text of the first alone, which gives
    // ["clean"] below.
    QTRY_VERIFY(child<QPlainTextEdit>(form, "record-field-row-steps-1"));
    QTest::keyClicks(child<QPlainTextEdit>(form, "record-field-row-steps-0"), "clean");
    child<QToolButton>(form, "record-field-row-remove-steps-1")->click();
    // Attachments: the picked files join the list; an entry without a name reads "证据原件".
    child<QPushButton>(form, "record-field-attach-files")->click();
    QTRY_VERIFY(child<QLabel>(form, "record-field-attachment-files-1"));
    QCOMPARE(child<QLabel>(form, "record-field-attachment-files-1")->text(), QStringLiteral("证据原件"));
    // A suggestion sets the value text.
    child<kit::Chip>(child<QWidget>(form, "record-field-suggestions-flow"), "value-suggestion-1")->click();
    // Tap time: "记录" + caption, then the recorded time with "修改".
    QCOMPARE(child<QPushButton>(form, "record-field-tap-tap")->text(), QStringLiteral("记录到岗"));
    child<QPushButton>(form, "record-field-tap-tap")->click();
    QTRY_VERIFY(child<QPushButton>(form, "record-field-tap-modify-tap"));
    // The shown time is formatted for reading, without the T of the ISO form, whereas the value in
    // the state remains a string and is checked as one further down.
    QVERIFY(!child<QLabel>(form, "record-field-tap-value-tap")->text().contains(u'T'));

    const Json values = form->state().values();
    QCOMPARE(values["note"]["value"], Json("ok"));
    // Suggestion 1 of {12, 15} replaced the typed 12.5. The edited text comes back as the number
    // 15 and not as "15", because the field's type is number.
    QCOMPARE(values["flow"]["value"], Json(15));
    QCOMPARE(values["ok"]["value"], Json(false));
    QCOMPARE(values["mode"]["value"], Json("停运"));
    QCOMPARE(values["steps"]["value"], Json::array({"clean"}));
    QCOMPARE(values["files"]["value"].size(), size_t(2));
    QCOMPARE(values["flow"]["unit"], Json("m³/h"));
    QVERIFY(values["tap"]["value"].is_string());
    QCOMPARE(picks, 1);
    // Ten clicks or choices came after the typing: two chips, the menu choice and its clearing,
    // two rows added and one removed, the attachment, the suggestion and the tap. The check asks
    // for at least nine, so it is a floor and not an exact count; extra signals do not fail it.
    QVERIFY(immediate.count() >= 9);
    // The locked automatic field: "设备采集" and no missing toggle.
    QCOMPARE(child<EnterpriseStatus>(form, "record-field-source-cod")->label(), QStringLiteral("设备采集"));
    QVERIFY(!child<QPushButton>(form, "record-field-missing-cod")->isVisible());
    // Passes although "items", "day" and "when" were never touched and "cod" is null, as none of
    // the fields is required.
    QCOMPARE(form->state().validate(), std::optional<QString>());
    VERIFY_LAYOUT(m_window.get());
  }

  // Follows a required number through the states value, missing without a reason, missing with a
  // reason, and value again. The point to keep is that marking a field missing sets its value
  // aside without losing it.
  void markingMissingSwapsTheControl() {
    records::EnterpriseRecordFieldsParameters p;
    p.fields = Json::array({{{"key", "flow"}, {"label", "流量"}, {"type", "number"}, {"required", true}}});
    auto *form = new EnterpriseRecordFields(p);
    m_home->layout()->addWidget(form);
    QTest::keyClicks(child<QLineEdit>(form, "record-field-input-flow"), "3");
    auto *toggle = child<QPushButton>(form, "record-field-missing-flow");
    QTRY_VERIFY(toggle->isVisible());
    QCOMPARE(toggle->text(), QStringLiteral("标记缺测"));
    toggle->click();
    QCOMPARE(toggle->text(), QStringLiteral("恢复填写"));
    QVERIFY(child<QPlainTextEdit>(form, "record-field-reason-flow")->isVisible());
    // The line edit is hidden and not deleted: it can still be found here, and it has its text
    // when the toggle brings it back.
    QVERIFY(!child<QLineEdit>(form, "record-field-input-flow")->isVisible());
    // The 3 typed before does not satisfy the requirement while the field is marked missing; only
    // a reason does. The message quotes the field's label, not its key.
    QCOMPARE(form->state().validate(), std::optional<QString>(QStringLiteral("请说明“流量”的缺测原因")));
    QTest::keyClicks(child<QPlainTextEdit>(form, "record-field-reason-flow"), "probe");
    QCOMPARE(form->state().validate(), std::optional<QString>());
    toggle->click();  // back with the value it had
    QCOMPARE(child<QLineEdit>(form, "record-field-input-flow")->text(), QStringLiteral("3"));
    QCOMPARE(form->state().values()["flow"]["value"], Json(3));
  }

  // An owner that hands new fields from inside an edit (as the record screen does for another
  // template) gets a fresh form, and the block that was clicked goes away safely afterwards.
  void newFieldsFromInsideAnEdit() {
    records::EnterpriseRecordFieldsParameters p;
    p.fields = Json::array({{{"key", "ok"}, {"type", "boolean"}}});
    auto *form = new EnterpriseRecordFields(p);
    m_home->layout()->addWidget(form);
    // The slot runs while the clicked chip is still handling its click, so setParameters has to
    // leave that chip alive until the call stack has unwound. Deleting it on the spot would return
    // into a destroyed object.
    connect(&form->state(), &records::EnterpriseRecordFieldsState::immediateChanged, form, [form] {
      records::EnterpriseRecordFieldsParameters next;
      next.fields = Json::array({{{"key", "ok"}, {"type", "boolean"}}, {{"key", "why"}, {"type", "text"}}});
      // The edited values become the initial values of the next form. Without this line the fresh
      // form would start empty and the click that triggered the change would be lost.
      next.initialValues = form->state().editedValues();
      form->setParameters(next);
    });
    child<kit::Chip>(form, "record-field-chip-ok-0")->click();
    QTRY_VERIFY(form->block(QStringLiteral("why")));
    QCOMPARE(form->state().values()["ok"]["value"], Json(true));  // the edit came along
    // The old and the new block use the same object name, so for a while two chips may match.
    // Waiting for exactly one shows that the old block was really deleted and not merely hidden.
    QTRY_COMPARE(form->findChildren<kit::Chip *>(QStringLiteral("record-field-chip-ok-0")).size(), 1);
  }

  // Checks that picking a date replaces only the date part of a value, and that an empty field can
  // be filled starting from its time button.
  void datePickingKeepsTimeAndZone() {
    records::EnterpriseRecordFieldsParameters p;
    p.fields = Json::array({{{"key", "at"}, {"label", "时间"}, {"type", "datetime"}}, {{"key", "empty"}, {"label", "空"}, {"type", "datetime"}}});
    // The offset makes this a test of the zone as well: 08:15 in UTC+8 on 1 March is 19:15 on 28
    // February in New York. A calendar opened on the machine's local date would therefore select
    // the wrong day.
    p.initialValues = Json{{"at", {{"value", "2025-03-01T08:15:00+08:00"}}}};
    auto *form = new EnterpriseRecordFields(p);
    m_home->layout()->addWidget(form);
    child<QToolButton>(form, "record-field-pick-date-at")->click();
    QDialog *dialog = nullptr;
    // The macro evaluates the assignment again until the dialog exists, so the pointer is set when
    // the wait ends. The extra parentheses mark the assignment as intended.
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("date-picker"))));
    QCOMPARE(dialog->findChild<QCalendarWidget *>()->selectedDate(), QDate(2025, 3, 1));
    dialog->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2025, 3, 2));
    child<QPushButton>(dialog, "date-picker-ok")->click();
    // Only the day moved from 1 to 2; 08:15 and the offset +08:00 are those of the initial value.
    QTRY_COMPARE(form->state().valueText(QStringLiteral("at")), QStringLiteral("2025-03-02T08:15:00+08:00"));
    // The shown text is the UTC+8 wall time.
    QCOMPARE(child<QLabel>(form, "record-field-date-text-at")->text(), QStringLiteral("2025-03-02 08:15:00"));
    // The time button on an empty field asks for the date first, then the time.
    QCOMPARE(child<QLabel>(form, "record-field-date-text-empty")->text(), QStringLiteral("请选择时间"));
    child<QToolButton>(form, "record-field-pick-time-empty")->click();
    // The visibility check is needed because the first date picker, already closed, may still be
    // in the tree under the same name. Without it the test could set a date on the old dialog.
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("date-picker"))) && dialog->isVisible());
    dialog->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2025, 4, 5));
    child<QPushButton>(dialog, "date-picker-ok")->click();
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("time-picker"))) && dialog->isVisible());
    child<QSpinBox>(dialog, "time-picker-hour")->setValue(9);
    child<QSpinBox>(dialog, "time-picker-minute")->setValue(5);
    child<QPushButton>(dialog, "time-picker-ok")->click();
    // There was no earlier value to take an offset from, so the result has none, unlike the first
    // field. The picker asks for hour and minute only, and the seconds are filled with 00.
    QTRY_COMPARE(form->state().valueText(QStringLiteral("empty")), QStringLiteral("2025-04-05T09:05:00"));
  }

  // The static rules are checked first with plain numbers, then a real form is made wide and
  // narrow to show that it follows them. At a factor of 1.0 a width of 700 gives two columns and
  // 679 does not; at a factor of 1.6 even 700 is too narrow.
  void gridColumnsGroupsAndMetadata() {
    QVERIFY(EnterpriseRecordFields::twoColumnsFor(700, 1.0));
    QVERIFY(!EnterpriseRecordFields::twoColumnsFor(700, 1.6));
    QVERIFY(!EnterpriseRecordFields::twoColumnsFor(679, 1.0));
    // A text field takes the full row unless it has options, in which case it is a choice and fits
    // a column. Being multiline widens a number too, and a field without a type stays narrow.
    QVERIFY(EnterpriseRecordFields::takesFullRow(Json{{"type", "text"}}));
    QVERIFY(!EnterpriseRecordFields::takesFullRow(Json{{"type", "text"}, {"options", {"a"}}}));
    QVERIFY(!EnterpriseRecordFields::takesFullRow(Json::object()));
    QVERIFY(EnterpriseRecordFields::takesFullRow(Json{{"type", "number"}, {"multiline", true}}));
    records::EnterpriseRecordFieldsParameters p;
    // Groups are runs of neighbours, not sets: "d" belongs to A again but comes after B, so A gets
    // a second heading. Only "a" and "b" are neighbours within one run, which leaves a single
    // pair; "c" and "d" each stand alone.
    p.fields = Json::array({{{"key", "a"}, {"type", "number"}, {"group", "A"}},
                            {{"key", "b"}, {"type", "number"}, {"group", "A"}},
                            {{"key", "c"}, {"type", "number"}, {"group", "B"}},
                            {{"key", "d"}, {"type", "number"}, {"group", "A"}},
                            {{"key", "at"}, {"label", "记录时间"}, {"type", "datetime"}, {"defaultKind", "current_time"}}});
    // Midnight in UTC, so the strip must show 08:00:00 on the same day. Shown in the machine's
    // zone it would fall on the last day of 2024.
    p.generatedValues = Json{{"at", {{"value", "2025-01-01T00:00:00Z"}}}};
    auto *form = new EnterpriseRecordFields(p);
    // A fixed width takes the window out of the question: 900 is above the limit for two columns,
    // and the 600 set later is below it.
    form->setFixedWidth(900);
    m_home->layout()->addWidget(form);
    QTRY_VERIFY(form->isTwoColumn());
    QStringList headings;
    for (QLabel *label : form->findChildren<QLabel *>(QStringLiteral("record-group-heading"))) headings.append(label->text());
    QCOMPARE(headings, (QStringList{"A", "B", "A"}));
    QCOMPARE(form->findChildren<QWidget *>(QStringLiteral("record-field-pair")).size(), 1);  // a and b share a row
    auto *strip = child<QWidget>(form, "record-metadata-at");
    QVERIFY(strip);
    QCOMPARE(child<QLabel>(strip, "record-metadata-value")->text(), QStringLiteral("2025-01-01 08:00:00"));
    QVERIFY(!form->block(QStringLiteral("at")));  // a dynamic default is no input
    // The limits of the strip: 300 is the first width with two columns, since 299 gives one, and
    // 760 gives four.
    QCOMPARE(EnterpriseRecordMetadata::columnsFor(760), 4);
    QCOMPARE(EnterpriseRecordMetadata::columnsFor(300), 2);
    QCOMPARE(EnterpriseRecordMetadata::columnsFor(299), 1);
    form->setFixedWidth(600);
    QTRY_VERIFY(!form->isTwoColumn());
    // The pair widgets have to go when the form falls back to one column. The count is awaited, as
    // the change of width reaches the form through the event loop.
    QTRY_COMPARE(form->findChildren<QWidget *>(QStringLiteral("record-field-pair")).size(), 0);
    // Read-only: the value table with its source line.
    p.readOnly = true;
    auto *table = new EnterpriseRecordFields(p);
    m_home->layout()->addWidget(table);
    QVERIFY(child<EnterpriseRecordValueTable>(table, "record-value-table"));
  }

  // ---- action bar, suggestions, source ----

  void actionBarStates() {
    // One counter for two callbacks: a saved draft adds 1 and a tap on the status adds 10. The 11
    // checked below is reached only if each ran exactly once.
    int saved = 0;
    EnterpriseRecordFormActions::Parameters p;
    p.onSaveDraft = [&saved] { ++saved; };
    p.onSubmit = [] {};
    // While saving, both buttons are disabled although both have a callback, and the submit
    // button's text is replaced. This is what keeps a second click from starting a second save.
    p.saving = true;
    auto *bar = new EnterpriseRecordFormActions(p);
    m_home->layout()->addWidget(bar);
    QCOMPARE(bar->submitButton()->text(), QStringLiteral("正在保存"));
    QVERIFY(!bar->submitButton()->isEnabled());
    QVERIFY(!bar->saveDraftButton()->isEnabled());
    p.saving = false;
    p.statusText = QStringLiteral("草稿已保存");
    p.onStatusTap = [&saved] { saved += 10; };
    bar->setParameters(p);
    // isVisibleTo(bar) asks whether the widget would show if the bar did, so the result does not
    // depend on whether the page has been laid out yet.
    QVERIFY(bar->statusButton()->isVisibleTo(bar));
    bar->statusButton()->click();
    bar->saveDraftButton()->click();
    QCOMPARE(saved, 11);
    // Parameters are replaced as a whole: starting from an empty set drops the callbacks and the
    // status text given before. The submit button keeps its new label but is disabled because
    // nothing would happen on a click.
    p = {};
    p.showSaveDraft = false;
    p.submitLabel = QStringLiteral("提交修订");
    bar->setParameters(p);
    QVERIFY(!bar->saveDraftButton()->isVisibleTo(bar));
    QVERIFY(!bar->statusLabel()->isVisibleTo(bar));
    QVERIFY(!bar->submitButton()->isEnabled());  // no action
    QCOMPARE(bar->submitButton()->text(), QStringLiteral("提交修订"));
  }

  // The limit differs from the one in the field form: here three values are still chips and four
  // already make a menu, whereas a select field shows four options as chips.
  void suggestionsChipsOrMenu() {
    Json picked;
    const auto onSelected = [&picked](const Json &value) { picked = value; };
    EnterpriseValueSuggestions three(Json::array({"a", 2, "c"}), onSelected, QStringLiteral("选择常用内容"));
    QVERIFY(!three.showsMenu());
    QCOMPARE(three.chips().size(), 3);
    three.chips()[1]->click();
    QCOMPARE(picked, Json(2));  // a number stays a number
    EnterpriseValueSuggestions four(Json::array({"a", "b", "c", "d"}), onSelected, QStringLiteral("选择常用内容"));
    QVERIFY(four.showsMenu());
    Q_EMIT four.menuButton()->selected(3);
    QCOMPARE(picked, Json("d"));
    // The last argument asks for the menu whatever the count, so even a single value gets one.
    EnterpriseValueSuggestions one(Json::array({1.5}), onSelected, QStringLiteral("常用"), true);
    QVERIFY(one.showsMenu());
    // Both ends of the width rule: with 1000 available an item may take 320, and with only 100 it
    // may still take 160, more than the width passed in.
    QCOMPARE(EnterpriseValueSuggestions::maxItemWidth(1000), 320);
    QCOMPARE(EnterpriseValueSuggestions::maxItemWidth(100), 160);
  }

  // Goes through the ways a source can be chosen: the camera fails and a file is offered in its
  // place, the file choice ends without a result, and finally the camera answers. The second
  // argument of pickDailyFormSource decides whether the camera is asked at all; with false the
  // choice goes straight to the file function.
  void dailySourceOffersFilesWithoutTheCamera() {
    QTemporaryDir dir;
    // The file has to exist on disk, since the size in the result is that of its content: the
    // three bytes written below.
    const QString photo = dir.filePath(QStringLiteral("现场.png"));
    QFile file(photo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    DailyFormSourceOptions options;
    options.messenger = platform::BinaryMessenger::create();  // nothing answers the camera channel
    QString offered;
    // Keeps the filter it was given, so the test can check further down which kinds of file were
    // offered to the user.
    options.chooseFile = [&offered, photo](QWidget *, QString filter) -> QCoro::Task<std::optional<QString>> {
      offered = filter;
      co_return photo;
    };
    // Started and not awaited, because the task cannot finish until the dialog it opens has been
    // answered by the clicks below.
    auto state = startTask(pickDailyFormSource(m_home, true, options));
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("daily-form-camera-missing"))));
    QVERIFY(dialog->findChild<QLabel *>()->parentWidget());
    child<QPushButton>(dialog, "daily-form-choose-file")->click();
    QTRY_VERIFY(state->done);
    QVERIFY(!state->error);
    QCOMPARE(state->value->value().name, QStringLiteral("现场.png"));
    QCOMPARE(state->value->value().size, 3);
    QVERIFY(offered.contains(QStringLiteral("*.webp")));
    QVERIFY(!offered.contains(QStringLiteral("heic")) && !offered.contains(QStringLiteral("docx")));
    // Cancelling the file choice gives none, as does a file of another kind.
    options.chooseFile = [](QWidget *, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // With false as the second argument no dialog about the camera comes up, so awaiting the task
    // directly does not block.
    QVERIFY(!awaitTask(pickDailyFormSource(m_home, false, options)).has_value());
    options.chooseFile = [](QWidget *, QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/tmp/a.docx"); };
    QVERIFY(!awaitTask(pickDailyFormSource(m_home, false, options)).has_value());
    // A camera that answers: its name, path and size; a reply of the wrong kinds is a type error.
    const auto [app, host] = platform::BinaryMessenger::createPair();
    // The handler sits on the host end of the pair and the picker gets the app end. The channel
    // object has to stay alive until the task below has its answer.
    platform::MethodChannel camera(QString::fromUtf16(kDailyFormCameraChannel), host);
    camera.setMethodCallHandler([](platform::MethodCall) -> platform::MethodResult {
      return platform::MethodResult::success(platform::ChannelValue::map(
          {{QStringLiteral("name"), QStringLiteral("p.jpg")}, {QStringLiteral("path"), QStringLiteral("/tmp/p.jpg")}, {QStringLiteral("size"), qint64(10)}}));
    });
    options.messenger = app;
    // No dialog needs answering this time: a camera that replies is enough to finish the task.
    const std::optional<files::PickedFile> taken = awaitTask(pickDailyFormSource(m_home, true, options));
    QCOMPARE(taken->path, std::optional<QString>(QStringLiteral("/tmp/p.jpg")));
  }

  // ---- document views ----

  void documentCardAndValueTable() {
    // Two fields for two kinds of row: "ph" has a value and is shown as a value cell, while "cod"
    // has none, only a reason, and is shown as a text line.
    const Json fields = Json::array({{{"key", "ph"}, {"label", "pH"}, {"group", "水质"}}, {{"key", "cod"}, {"label", "COD"}, {"unit", "mg/L"}}});
    const Json values{{"ph", {{"value", 7}}}, {"cod", {{"value", nullptr}, {"missingReason", "检修"}}}};
    auto *card = new EnterpriseRecordDocument(QStringLiteral("运行记录"), {{"记录对象", "   "}, {"填报人", "李工"}},
                                              {{"备注", "   "}}, fields, values);
    m_home->layout()->addWidget(card);
    QTRY_VERIFY(card->isVisible());
    // Blank metadata is replaced by "未记录", whereas the blank footer line on the next check keeps
    // its three spaces as given. The two lists follow different rules on purpose of the check, so
    // do not merge their formatting.
    QCOMPARE(card->metadataLines()[0]->text(), QStringLiteral("记录对象：未记录"));
    QCOMPARE(card->footerLines()[0]->text(), QStringLiteral("备注：   "));
    QVERIFY(child<QWidget>(card, "record-value-ph"));
    QVERIFY(child<QLabel>(card, "record-text-cod"));
    QVERIFY(!child<QLabel>(card, "record-value-source"));  // the card shows the sources itself
    // The inner margin depends on the card's width: 28 at the width the window gives it, 12 once
    // it is narrowed to 500.
    QCOMPARE(card->padding(), 28);
    card->setFixedWidth(500);
    QTRY_COMPARE(card->padding(), 12);
    // Without fields there is no source line, even though the third argument asks for one; the
    // table after it, with fields and the same argument, has it.
    EnterpriseRecordValueTable empty(Json::array(), Json::object(), true);
    QVERIFY(!empty.sourceLabel());
    QVERIFY(empty.rows().isEmpty());
    EnterpriseRecordValueTable table(fields, values, true);
    QVERIFY(table.sourceLabel()->text().startsWith(QStringLiteral("数据来源：")));
  }

  // The theme's fonts are sized in pixels: the title grows from its pixel size, with no warning.
  void documentTitleIsLargerThanItsLines() {
    // Set before the card is built, as the warning would come while its fonts are made. A font
    // sized in pixels reports a point size of -1, so scaling that number and setting it makes Qt
    // complain about the point size.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size")));
    EnterpriseRecordDocument card(QStringLiteral("运行记录"), {{"填报人", "李工"}}, {}, Json::array(), Json::object());
    auto *title = child<QLabel>(&card, QStringLiteral("record-document-title"));
    QVERIFY(title);
    const int titlePixels = QFontInfo(title->font()).pixelSize();
    const int linePixels = QFontInfo(card.metadataLines()[0]->font()).pixelSize();
    // The ratio 1.3 written in whole numbers. With lines of 16 px a title of 21 px passes (210
    // against 208) and one of 20 px fails (200 against 208).
    QVERIFY2(titlePixels * 10 >= linePixels * 13,
             qPrintable(QStringLiteral("%1 px against %2 px").arg(titlePixels).arg(linePixels)));
  }

  void typeIcons() {
    // An explicit kind settles which icon is drawn. The size follows the ratio 36 to 40, so a
    // width of 36 gives a height of 40 and a width of 24 gives about 26.7.
    EnterpriseRecordTypeIcon weekly(Json{{"kind", "weekly"}, {"generationKey", "x"}}, 36);
    QCOMPARE(weekly.kind(), std::optional<records::EnterpriseRecordKind>(records::EnterpriseRecordKind::weekly));
    QCOMPARE(weekly.sizeHint(), QSize(36, 40));
    QCOMPARE(weekly.accessibleName(), QStringLiteral("运行周报"));
    QCOMPARE(EnterpriseRecordTypeIcon::heightFor(24), 24 * 40.0 / 36.0);
    // A record with nothing that tells its kind gets the badge. The record below it has a period
    // snapshot that is no object, and is neither a badge nor of a known kind; the two cases must
    // stay apart.
    EnterpriseRecordTypeIcon plain(Json{{"id", "r"}}, 24);
    QVERIFY(plain.isBadge());
    EnterpriseRecordTypeIcon broken(Json{{"periodSnapshot", "x"}}, 24);
    QVERIFY(!broken.isBadge() && !broken.kind());
    // Each kind draws in its colour.
    for (const auto kind : {records::EnterpriseRecordKind::recording, records::EnterpriseRecordKind::daily,
                            records::EnterpriseRecordKind::production, records::EnterpriseRecordKind::monthly}) {
      // Starts out fully transparent, so the pixels that have a colour afterwards are those the
      // icon painted.
      QImage image(36, 40, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      paintRecordTypeIcon(painter, QRectF(0, 0, 36, 40), kind);
      // The painter has to let go of the image before its pixels are examined.
      painter.end();
      QCOMPARE(pictureFault(image, {QColor::fromRgba(records::enterpriseRecordKindColor(kind)), Qt::white}, 24), QString());
    }
  }

  // ---- the browser ----

  void browserTableTilesGroupsAndSelection() {
    // One browser is taken through its states in sequence: table, search, selection, groups,
    // tiles, empty list. Each part undoes its change before the next begins, so a new step has to
    // restore the query, the selection and the grouping it alters.
    QList<Json> opened;
    QList<QList<Json>> actioned;
    EnterpriseRecordBrowserOptions options;
    options.onOpen = [&opened](const Json &record) { opened.append(record); };
    // Called with the records selected at that time and returns the widget for the selection bar.
    // Keeping each call's list lets the test see that the actions were rebuilt for two records
    // after the second one was ticked.
    options.selectionActions = [&actioned](const QList<Json> &records) -> QWidget * {
      actioned.append(records);
      auto *label = new QLabel(QStringLiteral("操作"));
      label->setObjectName(QStringLiteral("test-selection-actions"));
      return label;
    };
    options.searchable = true;
    options.outletFilters = true;
    auto *browser = new EnterpriseRecordBrowser(options);
    m_home->layout()->addWidget(browser);
    browser->setRecords(browserRecords());
    // Attached after the first fill and active until the end of the test, so each later filter,
    // group and checkbox change is also checked for correct row signals from the model.
    QAbstractItemModelTester tester(browser->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(browser->showsTable());
    QVERIFY(child<QWidget>(browser, "record-browser-table-header")->isVisible());
    // m1 and d2 both fall on 2 May and come before d1 of 1 May. The running record is left out,
    // which is why the count below says three although four were given.
    QCOMPARE(rowKeys(browser->model()), (QStringList{"record-browser-m1", "record-browser-d2", "record-browser-d1"}));
    QCOMPARE(child<QLabel>(browser, "record-browser-count")->text(), QStringLiteral("共 3 份记录"));
    QCOMPARE(child<kit::Chip>(browser, "record-browser-unread")->text(), QStringLiteral("未读 1"));
    QCOMPARE(child<kit::Chip>(browser, "record-browser-group")->text(), QStringLiteral("按排口/设备分组"));
    // The header shows with the first table: the page lays out once the events ran.
    QTRY_VERIFY(layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("record-browser-table-1280.png"));

    // Search by rows: the model loses rows, it is not reset.
    QSignalSpy resets(browser->model(), &QAbstractItemModel::modelReset);
    child<QToolButton>(browser, "record-browser-search-toggle")->click();
    QVERIFY(child<QWidget>(browser, "record-browser-search")->isVisible());
    // Sets the query in the state and not through the search box, so the filter applies at once,
    // without depending on how the box passes on its text.
    browser->state().setQuery(QStringLiteral("巡检"));
    QCOMPARE(rowKeys(browser->model()), QStringList{"record-browser-m1"});
    browser->state().setQuery(QString());
    QCOMPARE(resets.count(), 0);

    browser->tapRow(1);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0]["id"], Json("d2"));
    // A long press starts selecting; taps then toggle.
    browser->longPressRow(0);
    QVERIFY(child<QWidget>(browser, "record-browser-selection")->isVisible());
    QCOMPARE(child<QLabel>(browser, "record-browser-selected-count")->text(), QStringLiteral("已选 1 份"));
    QVERIFY(child<QLabel>(browser, "test-selection-actions"));
    // Row 2 is d1. The selection lists ids in the order ticked, and the number of opened records
    // stays at one: while selecting, a tap no longer opens.
    browser->tapRow(2);
    QCOMPARE(browser->state().selected(), (QStringList{"m1", "d1"}));
    QCOMPARE(actioned.last().size(), 2);
    QCOMPARE(opened.size(), 1);
    child<QPushButton>(browser, "record-browser-cancel-selection")->click();
    QVERIFY(!browser->state().isSelecting());

    // Grouped: group rows, collapsed at first, tiles inside.
    child<kit::Chip>(browser, "record-browser-group")->click();
    QVERIFY(!browser->showsTable());
    // Groups follow the order of their records, so the equipment of m1 comes first and outlet o1,
    // with the oldest record, last. With all groups closed no record row is in the model.
    QCOMPARE(rowKeys(browser->model()), (QStringList{"record-group-equipment:e1", "record-group-outlet:o2", "record-group-outlet:o1"}));
    browser->tapRow(1);
    // Opening a group inserts its records directly below its row, which moves the rows after it:
    // o1 goes from index 2 to index 3.
    QCOMPARE(rowKeys(browser->model()),
             (QStringList{"record-group-equipment:e1", "record-group-outlet:o2", "record-browser-d2", "record-group-outlet:o1"}));
    QCOMPARE(browser->model()->index(1, 0).data(RecordBrowserModel::SubtitleRole).toString(), QStringLiteral("1份记录"));
    child<kit::Chip>(browser, "record-browser-group")->click();

    // Narrow: tiles.
    m_window->resize(800, 600);
    // The switch to tiles depends on the width and happens in the resize, so it is awaited and the
    // header is checked only afterwards.
    QTRY_VERIFY(!browser->showsTable());
    QVERIFY(!child<QWidget>(browser, "record-browser-table-header")->isVisible());
    // Waits until the layout has settled; the check after it then reports what is wrong, if
    // anything still is, and the picture shows the finished page.
    QTRY_VERIFY(layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("record-browser-tiles-800.png"));

    // Nothing matches: the text, and the recording checkbox brings the recording record.
    browser->state().setQuery(QStringLiteral("没有这个"));
    QVERIFY(child<QLabel>(browser, "record-browser-empty")->isVisible());
    browser->state().setQuery(QString());
    child<QCheckBox>(browser, "record-show-recording")->click();
    // The query is empty again, so the fourth row can only be the running record that the checkbox
    // let in.
    QCOMPARE(browser->model()->rowCount(), 4);
  }

  // The rows take the list's width as it changes: a narrower window (or a scroll bar that comes)
  // leaves no row wider than the list.
  void browserRowsFollowTheListWidth() {
    auto *browser = new EnterpriseRecordBrowser(EnterpriseRecordBrowserOptions{});
    m_home->layout()->addWidget(browser);
    browser->setRecords(browserRecords());
    auto *list = child<QListView>(browser, "record-browser-list");
    // Shrinks in two steps and then grows back, so rows have to follow the list in both directions
    // and not only keep the width they were first given.
    for (const int width : {1280, 1040, 900, 1280}) {
      m_window->resize(width, 720);
      // Delivers the resize first. Without it the check below could pass on the geometry of the
      // previous width.
      QCoreApplication::processEvents();
      QTRY_VERIFY(layoutFaults(m_window.get()).isEmpty());
      // The rectangle is in the viewport's coordinates, so its right edge can be compared with the
      // viewport's width directly. A scroll bar narrows the viewport, and the row has to follow
      // that as well.
      const QRect row = list->visualRect(list->model()->index(0, 0));
      QVERIFY2(row.right() <= list->viewport()->width(), qPrintable(QString::number(row.right())));
    }
  }

  void browserPresetsAndOutlets() {
    // 20:00 UTC on 1 May is 04:00 on 2 May in UTC+8 but 16:00 on 1 May in New York. "Today" taken
    // from the machine's zone would select d1 and fail the checks below.
    async::FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC));  // 2 May in UTC+8
    EnterpriseRecordBrowserOptions options;
    options.outletFilters = true;
    options.clock = &clock;
    auto *browser = new EnterpriseRecordBrowser(options);
    m_home->layout()->addWidget(browser);
    browser->setRecords(browserRecords());
    auto pick = startTask(browser->pickDates());
    QPushButton *today = nullptr;
    QTRY_VERIFY((today = m_window->findChild<QPushButton *>(QStringLiteral("record-date-preset-today"))));
    today->click();
    QTRY_VERIFY(pick->done);
    QCOMPARE(child<kit::Chip>(browser, "record-filter-dates")->text(), QStringLiteral("2024-05-02 至 2024-05-02"));
    // Both records of 2 May remain, the equipment record included, since a range of dates alone
    // does not look at outlets.
    QCOMPARE(rowKeys(browser->model()), (QStringList{"record-browser-m1", "record-browser-d2"}));
    QVERIFY(child<QPushButton>(browser, "record-filter-clear")->isVisible());

    auto outlets = startTask(browser->pickOutlets());
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("record-outlet-dialog"))));
    child<QLineEdit>(dialog, "record-outlet-find")->setText(QStringLiteral("o2"));
    // The find box hides the outlets that do not match and keeps their checkboxes in the dialog,
    // so the box for o1 can still be looked up.
    QVERIFY(!child<QCheckBox>(dialog, "record-outlet-o1")->isVisibleTo(dialog));
    child<QCheckBox>(dialog, "record-outlet-o2")->click();
    child<QPushButton>(dialog, "record-outlet-apply")->click();
    QTRY_VERIFY(outlets->done);
    QCOMPARE(child<kit::Chip>(browser, "record-filter-outlets")->text(), QStringLiteral("1个排口"));
    // The outlet choice works on top of the dates: m1 passes the dates but belongs to equipment,
    // so it drops out and d2 alone is left.
    QCOMPARE(rowKeys(browser->model()), QStringList{"record-browser-d2"});
    // "全部排口" clears it.
    outlets = startTask(browser->pickOutlets());
    // The dialog from the first choice may still exist, closed, under the same name; the
    // visibility check makes sure the buttons pressed are those of the new one.
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("record-outlet-dialog"))) && dialog->isVisible());
    child<QPushButton>(dialog, "record-outlet-all")->click();
    QTRY_VERIFY(outlets->done);
    QCOMPARE(child<kit::Chip>(browser, "record-filter-outlets")->text(), QStringLiteral("全部排口"));
    child<QPushButton>(browser, "record-filter-clear")->click();
    QCOMPARE(child<kit::Chip>(browser, "record-filter-dates")->text(), QStringLiteral("全部日期"));

    // A custom range: two days picked in either order; "确定" only once both are.
    pick = startTask(browser->pickDates());
    QPushButton *custom = nullptr;
    QTRY_VERIFY((custom = m_window->findChild<QPushButton *>(QStringLiteral("record-date-preset-custom"))) && custom->isVisible());
    custom->click();
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("date-range-picker"))) && dialog->isVisible());
    auto *ok = child<QPushButton>(dialog, "date-range-picker-ok");
    QVERIFY(!ok->isEnabled());
    auto *calendar = child<QCalendarWidget>(dialog, "date-range-picker-calendar");
    // Emits the calendar's clicked signal, which the range picker collects its two days from. The
    // later day goes first, and the label must still read from the earlier to the later.
    Q_EMIT calendar->clicked(QDate(2024, 5, 2));
    QVERIFY(!ok->isEnabled());
    Q_EMIT calendar->clicked(QDate(2024, 5, 1));
    QCOMPARE(child<QLabel>(dialog, "date-range-picker-label")->text(), QStringLiteral("2024-05-01 至 2024-05-02"));
    QVERIFY(ok->isEnabled());
    ok->click();
    QTRY_VERIFY(pick->done);
    QCOMPARE(child<kit::Chip>(browser, "record-filter-dates")->text(), QStringLiteral("2024-05-01 至 2024-05-02"));
  }

  // ---- delivery ----

  void exportSavesAndOffersOpen() {
    // Covers the whole way of an export: button, dialog, request, saved file, message. The save
    // and open functions are replaced, so nothing is written to disk and no viewer starts.
    FakeService service;
    QVERIFY(service.start());
    ServerReply file = FakeReply::bytes(200, "%PDF-1.4", "application/pdf");
    // The name is percent-encoded UTF-8, the form a header uses for text outside ASCII. The
    // expected "运行.pdf" shows that it is decoded and is used in place of a name made up locally.
    file.headers.append(std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename*=UTF-8''%E8%BF%90%E8%A1%8C.pdf"));
    service.on("POST", kReports, file);
    QString savedName;
    QByteArray savedBytes;
    OperationDeliveryServices services;
    services.save = [&](QByteArray bytes, QString name) -> QCoro::Task<std::optional<QString>> {
      savedBytes = bytes;
      savedName = name;
      co_return QStringLiteral("/tmp/") + name;
    };
    QStringList openedPaths;
    // Records each path it is asked to open. The list must still be empty at the end of the test.
    services.open = [&openedPaths](const QString &path) {
      openedPaths.append(path);
      return true;
    };
    auto *actions = new OperationRecordDeliveryActions420(repositoryOn(service), browserRecords(), QStringLiteral("records"), {}, services);
    m_home->layout()->addWidget(actions);
    child<QPushButton>(actions, "operation-export420")->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("operation-delivery420"))) && dialog->isVisible());
    QCOMPARE(child<QLabel>(dialog, "operation-delivery-title")->text(), QStringLiteral("导出运行记录"));
    // Four and not three: the delivery counts the records it was given, the running one included.
    // Leaving that one out is up to the caller, as the workspace does.
    QCOMPARE(child<QLabel>(dialog, "operation-delivery-count")->text(), QStringLiteral("共 4 份"));
    QVERIFY(child<kit::Chip>(dialog, "operation-delivery-outlet-o2"));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("operation-delivery-1280.png"));
    m_window->resize(800, 600);
    QTRY_VERIFY(layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("operation-delivery-800.png"));
    child<kit::Chip>(dialog, "operation-delivery-format-pdf")->click();  // the only format stays
    QVERIFY(child<kit::Chip>(dialog, "operation-delivery-format-pdf")->isSelected());
    child<QPushButton>(dialog, "operation-delivery-run")->click();
    QTRY_COMPARE(savedName, QStringLiteral("运行.pdf"));
    QCOMPARE(savedBytes, QByteArray("%PDF-1.4"));
    // Looked up again on each try, because the closed dialog may be deleted at some point and the
    // old pointer would then be invalid. Gone and hidden both count as closed.
    QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("operation-delivery420")) ||
                !m_window->findChild<QDialog *>(QStringLiteral("operation-delivery420"))->isVisible());
    // Never opened by itself: the snack bar offers "打开".
    kit::SnackBarHost *snacks = kit::SnackBarHost::of(m_window.get());
    QTRY_COMPARE(snacks->currentText(), QStringLiteral("已保存：运行.pdf"));
    QVERIFY(openedPaths.isEmpty());
  }

  // A failed delivery must cost the user nothing: the dialog stays open with its choice, the run
  // button works again, and the task ends only when the dialog is cancelled.
  void failedDeliveryKeepsTheChoice() {
    FakeService service;
    QVERIFY(service.start());
    // The reply is an HTML error page from a gateway, not the service's JSON. The dialog has to
    // show its own text for that and none of the page.
    service.on("POST", kReports, FakeReply::text(502, "<html>bad gateway", "text/html"));
    const QList<Json> reports{Json{{"id", "w1"}, {"kind", "weekly"}, {"title", "第1周"}, {"dateFrom", "2025-01-01"}, {"dateTo", "2025-01-07"}}};
    auto task = startTask(openOperationDelivery420(m_home, repositoryOn(service), {{}, QStringLiteral("weekly"), reports, false, false}));
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("operation-delivery420"))) && dialog->isVisible());
    QVERIFY(!child<QPushButton>(dialog, "operation-delivery-run")->isEnabled());  // nothing ticked
    child<QCheckBox>(dialog, "operation-delivery-report-w1")->click();
    child<QPushButton>(dialog, "operation-delivery-run")->click();
    QTRY_COMPARE(child<QLabel>(dialog, "operation-delivery-error")->text(), QStringLiteral("运行报表暂不可用"));
    QVERIFY(child<QCheckBox>(dialog, "operation-delivery-report-w1")->isChecked());
    QVERIFY(child<QPushButton>(dialog, "operation-delivery-run")->isEnabled());
    child<QPushButton>(dialog, "operation-delivery-cancel")->click();
    QTRY_VERIFY(task->done);
  }

  // "分享本份" of a loaded document opens the file screens' share sheet: a link, or the document as a
  // PDF or picture file made by the record delivery and saved under its delivered name.
  void sharingOpensTheFileShareSheet() {
    // Checks the way from the share button to a file on disk, and that the file's name is the one
    // the delivery sent.
    FakeService service;
    QVERIFY(service.start());
    ServerReply file = FakeReply::bytes(200, "%PDF-1.4", "application/pdf");
    file.headers.append(std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename*=UTF-8''%E7%AC%AC1%E5%91%A8.pdf"));
    service.on("POST", kReports, file);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The save location is set for the whole process, and the function refers to the local folder.
    // It has to be taken back before this test returns, or a later save would use a folder that no
    // longer exists.
    files::setShareSaveLocation([&folder](QWidget *, const QString &suggested) { return folder.filePath(QFileInfo(suggested).fileName()); });
    auto *actions = new OperationDocumentActions420(repositoryOn(service), Json{{"id", "w1"}, {"title", "第1周"}},
                                                    QStringLiteral("<html><body><p>周报</p></body></html>"), QStringLiteral("weekly"),
                                                    [] { return true; });
    m_home->layout()->addWidget(actions);
    auto *share = child<QToolButton>(actions, "operation-document-share420");
    QTRY_VERIFY(share->isVisible());
    share->click();
    files::HtmlShareSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = m_window->findChild<files::HtmlShareSheet *>()) && sheet->isVisible());
    // The sheet opens on the link. No request has gone out for that, which is why the first
    // recorded request below is already the one for the PDF.
    QCOMPARE(sheet->mode(), QStringLiteral("link"));
    QVERIFY(child<QPushButton>(sheet, "html-share-mode-png"));
    child<QPushButton>(sheet, "html-share-mode-pdf")->click();
    child<QPushButton>(sheet, "html-share-file")->click();
    QTRY_VERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("第1周.pdf"))));
    QVERIFY(json::parse(service.requests().at(0).body)["formats"] == Json::array({"pdf"}));
    QVERIFY(!sheet->errorText().has_value());
    files::setShareSaveLocation({});
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!m_window->findChild<files::HtmlShareSheet *>() || !m_window->findChild<files::HtmlShareSheet *>()->isVisible());
  }

  void printOpensThePreviewAndPrintsThroughTheView() {
    FakeService service;
    QVERIFY(service.start());
    service.on("POST", kReports, FakeReply::bytes(200, "<html><body><p>周报</p></body></html>", "text/html; charset=utf-8"));
    // The print action is available without loaded HTML, since the preview fetches the document
    // itself.
    auto *actions = new OperationDocumentActions420(repositoryOn(service), Json{{"id", "w1"}, {"title", "第1周"}}, QString(),
                                                    QStringLiteral("weekly"), {});
    m_home->layout()->addWidget(actions);
    // Without an identity check, and without a loaded document, there is no sharing.
    QVERIFY(!child<QToolButton>(actions, "operation-document-share420")->isVisibleTo(actions));
    child<QToolButton>(actions, "operation-document-print420")->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("operation-delivery420"))) && dialog->isVisible());
    // With a single document there is nothing to choose: its title is shown as fixed text, and in
    // print mode the format chips are absent.
    QCOMPARE(child<QLabel>(dialog, "operation-delivery-fixed")->text(), QStringLiteral("第1周"));
    QVERIFY(!child<QWidget>(dialog, "operation-delivery-format-pdf"));
    child<QPushButton>(dialog, "operation-delivery-run")->click();
    OperationRecordPrintPage *page = nullptr;
    QTRY_VERIFY((page = m_window->findChild<OperationRecordPrintPage *>()));
    QVERIFY(json::parse(service.requests().at(0).body)["mode"] == "print");
    // The marker is not in the page the service sent, so the preview must have added its own print
    // layout around it.
    QVERIFY(page->layoutHtml().contains(QStringLiteral("veltro-print-layout")));
    auto *print = child<QPushButton>(page, "operation-print-button");
    QVERIFY(!print->isEnabled());  // until the page finished loading
    // Taken only after the preview page exists, so that the surface belongs to it.
    FakeWebSurface *surface = m_runtime->last();
    QVERIFY(surface);
    QVERIFY(!surface->settings().scriptsEnabled);
    surface->finishLoad();
    QTRY_VERIFY(print->isEnabled());
    print->click();
    // Printing goes through the surface's own print call and not through a script in the page,
    // which could not run as scripts are switched off for this view.
    QTRY_COMPARE(surface->prints().size(), 1);
    QVERIFY(surface->scripts().isEmpty());  // no "window.print();"
    // A failed print says so for 4 s and leaves the page ready.
    surface->printOutcome = platform::WebPrintOutcome::Failed;
    print->click();
    QTRY_COMPARE(kit::SnackBarHost::of(m_window.get())->currentText(), QString::fromUtf16(OperationRecordPrintPage::kPrintFailedText));
    // The button is usable again after the failure, so the user can try once more without
    // reopening the preview.
    QTRY_VERIFY(print->isEnabled());
  }

  // ---- reports ----

  void reportListAndDocument() {
    FakeService service;
    QVERIFY(service.start());
    // Both reports are weekly, while the view starts as monthly. It therefore begins empty and
    // fills when the kind changes, from the answer it already has.
    service.on("GET", kReports,
               FakeReply::ok({{"items", Json::array({{{"id", "w1"}, {"kind", "weekly"}, {"title", "第1周"}, {"dateFrom", "2025-01-01"},
                                                      {"dateTo", "2025-01-07"}, {"outlets", Json::array()}, {"recordCount", 5}},
                                                     {{"id", "w2"}, {"kind", "weekly"}, {"title", "第2周"}, {"documentHtml", ""}}})}}));
    service.on("POST", kReports, FakeReply::bytes(200, "<html><body>周报二</body></html>", "text/html"));
    auto repository = repositoryOn(service);
    auto *view = new OperationReports420View(repository, QStringLiteral("monthly"), {}, [] { return true; });
    m_home->layout()->addWidget(view);
    QTRY_VERIFY(child<QLabel>(view, "operation-reports-empty")->isVisible());
    view->setKind(QStringLiteral("weekly"));
    // The only request so far is the first one. Asking again on each change of kind would make
    // this two.
    QCOMPARE(service.requests().size(), 1);  // filtered, not asked again
    QTRY_VERIFY(child<QAbstractButton>(view, "operation-report-w1"));
    QCOMPARE(child<QLabel>(child<QWidget>(view, "operation-report-w1"), "operation-report-subtitle")->text(),
             QStringLiteral("0个排口 · 5份运行记录"));
    QVERIFY(child<QPushButton>(view, "operation-export420"));
    VERIFY_LAYOUT(m_window.get());

    // A report whose "documentHtml" is empty is fetched in print mode before it shows.
    auto *document = new OperationReportDocument420(repository, Json{{"id", "w2"}, {"kind", "weekly"}, {"title", "第2周"}, {"documentHtml", ""}},
                                                    {}, [] { return true; });
    m_home->layout()->addWidget(document);
    QTRY_VERIFY(document->viewer());
    // Reads the latest request, as the list was fetched earlier from the same service. The body
    // must name only the one report.
    const Json body = json::parse(service.requests().last().body);
    QCOMPARE(body["ids"], Json::array({"w2"}));
    QCOMPARE(body["mode"], Json("print"));
    QCOMPARE(document->document(), QStringLiteral("<html><body>周报二</body></html>"));
    // Sharing is offered once the document shows, for that document.
    QVERIFY(!document->actions()->offersSharing());
    FakeWebSurface *surface = m_runtime->last();
    QVERIFY(surface->settings().feature == u"report_webview2");
    QVERIFY(!surface->settings().scriptsEnabled);
    surface->finishLoad();
    QTRY_VERIFY(document->actions()->offersSharing());
    grabPicture(m_window.get(), QStringLiteral("report-document-1280.png"));
    m_window->resize(800, 600);
    QTRY_VERIFY(layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("report-document-800.png"));
  }

  void reportDocumentRetriesAfterAFailure() {
    FakeService service;
    QVERIFY(service.start());
    // The first request fails and the second succeeds. Together with the load count of two this
    // shows that nothing is retried without a click.
    service.onSequence("POST", kReports, {FakeReply::error(500, QStringLiteral("x"), 500), FakeReply::bytes(200, "<p>ok</p>", "text/html")});
    auto *document = new OperationReportDocument420(repositoryOn(service), Json{{"id", "m1"}, {"kind", "monthly"}});
    m_home->layout()->addWidget(document);
    QPushButton *retry = nullptr;
    // The retry button itself carries the error text, so finding it visible is also the check that
    // the failure was reported.
    QTRY_VERIFY((retry = child<QPushButton>(document, "operation-report-document-retry")) && retry->isVisible());
    QCOMPARE(retry->text(), QStringLiteral("报表读取失败，重试"));
    retry->click();
    QTRY_VERIFY(document->viewer());
    QCOMPARE(document->loadCount(), 2);
  }

  void reportHtmlTimesOutAndRetries() {
    // The time limit is cut to 50 ms so that the timeout comes quickly; the wait of 3 s below
    // leaves room for a slow machine.
    records::GovernmentReportHtml view(QStringLiteral("<p>a</p>"), false, nullptr, std::chrono::milliseconds(50));
    QSignalSpy failed(&view, &records::GovernmentReportHtml::failed);
    FakeWebSurface *surface = m_runtime->last();
    QCOMPARE(surface->loads().size(), 1);
    QVERIFY(failed.wait(3000));
    QCOMPARE(view.failure(), std::optional<QString>(QStringLiteral("报表打开超时，请重试。")));
    surface->finishLoad();  // a late finish leaves the message
    QCOMPARE(view.failure(), std::optional<QString>(QStringLiteral("报表打开超时，请重试。")));
    // A change while the failure shows waits for the retry.
    view.setHtml(QStringLiteral("<p>b</p>"));
    // New HTML given while the failure shows is stored but not loaded. The retry then loads this
    // latest text and not the one that timed out.
    QCOMPARE(surface->loads().size(), 1);
    view.findChild<QPushButton *>(QStringLiteral("report-html-retry"))->click();
    QCOMPARE(surface->loads().size(), 2);
    QCOMPARE(surface->loads().last().html, QByteArray("<p>b</p>"));
    surface->finishLoad();
    QVERIFY(view.isLoaded());
    QVERIFY(view.host()->testAttribute(Qt::WA_TransparentForMouseEvents));  // not interactive
    // Leaving the document is refused; the page stays.
    surface->requestNavigation(QUrl(QStringLiteral("https://example.com/")));
    // Neither a refused navigation nor an error after the load changes the state: once loaded, the
    // view stays loaded.
    QVERIFY(view.isLoaded());
    surface->failNavigation();  // an error after the load is not a new failure
    // Has to be switched off before the second view is built. That view gets no surface and must
    // report a message of its own, different from the timeout.
    m_runtime->setAvailable(false);
    records::GovernmentReportHtml missing(QStringLiteral("<p/>"), true);
    QTRY_COMPARE(missing.failure(), std::optional<QString>(QStringLiteral("报表查看器无法启动，请重试。")));
  }

  // ---- workspace and period ----

  void workspaceSegments() {
    // Builds the workspace in three forms: with a report repository, with devices as well, and
    // with neither. The segments offered depend on which of these parts it was given.
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kReports, FakeReply::ok({{"items", Json::array()}}));
    EnterpriseOperationRecordsWorkspaceOptions options;
    options.reportRepository = repositoryOn(service);
    options.searchable = true;
    auto *workspace = new EnterpriseOperationRecordsWorkspace(browserRecords(), options);
    m_home->layout()->addWidget(workspace);
    QTRY_VERIFY(workspace->isVisible());
    QCOMPARE(workspace->segmentValues(), (QStringList{"records", "weekly", "monthly"}));
    QCOMPARE(workspace->kind(), QStringLiteral("records"));
    QCOMPARE(workspace->listedRecords().size(), 3);  // the recording one is not exported from the bar
    // A guarded pointer, because switching to the reports deletes the browser. It turns null then,
    // which is what the wait after the click looks for; a plain pointer would dangle.
    QPointer<EnterpriseRecordBrowser> browser = workspace->browser();
    browser->state().setQuery(QStringLiteral("巡检"));
    workspace->segments()->button(QStringLiteral("weekly"))->click();
    QCOMPARE(workspace->kind(), QStringLiteral("weekly"));
    QTRY_VERIFY(!browser);
    QTRY_VERIFY(workspace->reports()->isVisible());
    workspace->setKind(QStringLiteral("records"));
    // The query typed before the switch is gone. Filters belong to the browser, which is built
    // anew on each return and does not carry them over.
    QVERIFY(workspace->browser()->state().query().isEmpty());  // a fresh browser
    QVERIFY(child<QPushButton>(workspace, "operation-export420"));

    EnterpriseOperationRecordsWorkspaceOptions withDevices = options;
    auto *devices = new QLabel(QStringLiteral("设备"));
    devices->setObjectName(QStringLiteral("test-devices"));
    // Giving a device view puts "devices" in front of the other segments and makes it the one
    // shown first.
    withDevices.deviceView = devices;
    auto *both = new EnterpriseOperationRecordsWorkspace({}, withDevices);
    m_home->layout()->addWidget(both);
    QCOMPARE(both->segmentValues(), (QStringList{"devices", "records", "weekly", "monthly"}));
    QCOMPARE(both->kind(), QStringLiteral("devices"));
    QTRY_VERIFY(devices->isVisible());

    EnterpriseOperationRecordsWorkspaceOptions plain;
    // Without a repository and a device view there is nothing to switch between, so segments() is
    // null and the browser stands alone.
    EnterpriseOperationRecordsWorkspace bare(browserRecords(), plain);
    QVERIFY(!bare.segments());
    QVERIFY(bare.browser());
  }

  void periodRecordsScreen() {
    // Shared with the state's identity check, so the test can change the answer after the state
    // has been handed over to the screen.
    auto current = std::make_shared<bool>(true);
    std::function<void()> notifyIdentity;
    // The summary names r1 and r2, but only r1 comes with a record. The screen must list both and
    // disable r2, so a record that is not available is seen and not silently dropped.
    const Json answer{{"summary", {{"id", "ps"}, {"recordIds", Json::array({"r1", "r2"})}, {"canReview", true}, {"integrity", "complete"}}},
                      {"items", Json::array({{{"recordId", "r1"}, {"state", "available"}, {"record", {{"id", "r1"}, {"title", "巡检"}}}}})}};
    auto state = std::make_unique<records::PeriodRecordsState>(
        [answer](QString, QString) -> QCoro::Task<Json> { co_return answer; }, Json{{"id", "ps"}, {"period", "本周"}},
        [current] { return *current; }, [](Json) -> QCoro::Task<> { co_return; }, [](Json) -> QCoro::Task<> { co_return; });
    // The screen takes ownership of the state. The callback hands the screen's notify function to
    // the test, which calls it later to announce a change of identity.
    auto *screen = new EnterprisePeriodRecordsScreen(std::move(state), QStringLiteral("1号污水站"),
                                                     [&notifyIdentity](QObject *, std::function<void()> notify) { notifyIdentity = notify; });
    m_home->layout()->addWidget(screen);
    QTRY_VERIFY(screen->isVisible());
    QTRY_VERIFY(child<QAbstractButton>(screen, "period-record-r1"));
    QVERIFY(child<QAbstractButton>(screen, "period-record-r1")->isEnabled());
    QVERIFY(!child<QAbstractButton>(screen, "period-record-r2")->isEnabled());
    QVERIFY(!child<QWidget>(screen, "period-records-incomplete")->isVisible());
    QCOMPARE(child<QPushButton>(screen, "period-records-review")->text(), QStringLiteral("核实本周期记录"));
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    VERIFY_LAYOUT(m_window.get());
    *current = false;
    // Changing the flag alone does nothing yet; the screen asks again when it is notified. The
    // text about the change must be visible as soon as this call returns.
    notifyIdentity();
    QVERIFY(child<QLabel>(screen, "period-records-changed")->isVisible());
  }

  void operationRecordsPageShowsTheWorkbench() {
    FakeService service;
    QVERIFY(service.start());
    Json records = Json::array();
    for (const Json &record : browserRecords()) records.push_back(record);
    // The page needs two endpoints: this one for the records and the period summaries, and the
    // reports path for the workspace's repository. All four records are sent, and three rows are
    // expected because the running one is hidden.
    service.on("GET", QStringLiteral("/api/enterprise_workflows.php"),
               FakeReply::ok({{"actor", {{"name", "演示"}}}, {"recentRecords", records},
                              {"periodSummaries", Json::array({{{"id", "ps"}, {"fingerprint", "f"}, {"title", "日报"}}})}}));
    service.on("GET", kReports, FakeReply::ok({{"items", Json::array()}}));
    OperationRecordsPageSetup setup;
    setup.contextId = QStringLiteral("ctx");
    setup.enterpriseId = QStringLiteral("ent");
    setup.token = QStringLiteral("tok");
    setup.baseUrl = service.origin() + QStringLiteral("/api");
    setup.isCurrent = [] { return true; };
    auto *page = new OperationRecordsPage(setup);
    m_home->layout()->addWidget(page);
    QTRY_VERIFY(page->workspace());
    // The && chain guards the lookups: the browser may not be there on the first tries, and its
    // model is filled only after the reply.
    QTRY_VERIFY(page->workspace()->browser() && page->workspace()->browser()->model()->rowCount() == 3);
    QVERIFY(page->repository());
    // The page makes its own repository from the setup, so its enterprise must be the one given
    // above.
    QCOMPARE(page->repository()->enterpriseId(), QStringLiteral("ent"));
    QTRY_VERIFY(child<QPushButton>(page, "operation-records-periods")->isVisible());
    QTRY_VERIFY(layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    // Opening a record shows its formal document in the detail surface.
    page->workspace()->browser()->tapRow(0);
    // Searched for from the window, as the detail surface need not be inside the page that opened
    // it.
    QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("operation-record-document-page")));
    QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("formal-record-document")));
  }

  void layoutOfTheWorkspaceAt800() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kReports, FakeReply::ok({{"items", Json::array()}}));
    // Made small before the workspace is built, unlike the tests that shrink a finished view. This
    // checks the first layout at the narrow size, not the change to it.
    m_window->resize(800, 600);
    EnterpriseOperationRecordsWorkspaceOptions options;
    options.reportRepository = repositoryOn(service);
    options.searchable = true;
    auto *workspace = new EnterpriseOperationRecordsWorkspace(browserRecords(), options);
    m_home->layout()->addWidget(workspace);
    QTRY_VERIFY(workspace->isVisible());
    VERIFY_LAYOUT(m_window.get());
  }

 private:
  // Declared before the window, so if cleanup did not run, members would still be destroyed in the
  // right order: the window first, the runtime after it.
  std::unique_ptr<FakeWebRuntime> m_runtime;
  std::unique_ptr<QWidget> m_window;
  // Not owned here: the navigator and the home page belong to the window and are deleted with it.
  // Both are set again in each init.
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

// The class uses Q_OBJECT inside a .cpp, so the generated moc code is included below, after the
// class is complete. Without that include the meta-object would be missing and the program would
// not link.
VELTRO_TEST_MAIN(RecordViewsTest)
#include "record_views_test.moc"
