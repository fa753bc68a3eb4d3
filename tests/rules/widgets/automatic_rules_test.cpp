// The automatic record rule editor, its condition editor and the association dialog: defaults,
// refusals, the rule saved while its editor stays open, and the linked row.

#include "await_task.h"
#include "layout_walker.h"
#include "members/services/enterprise_configuration_service.h"
#include "test_main.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/automatic_rule_editors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::rules;

namespace {

Json j(const char *text) { return json::parse(text); }

// Replaces the whole text as a user would. selectAll() makes insert() overwrite what is there, so
// an empty text clears the field. The QVERIFY leaves this helper alone: the test is marked as
// failed, but its caller goes on with the next statement.
void typeInto(QWidget *editor, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(editor);
  QVERIFY(edit);
  edit->setFocus();
  edit->selectAll();
  edit->insert(text);
  // Sends the text the field really holds, not the argument, since a validator on the field can
  // refuse or alter what was inserted.
  Q_EMIT edit->textEdited(edit->text());
}

// Finds a field by its visible label and gives the first match, or nullptr when no label is equal.
// Most callers here dereference the result at once, so a label must match the form to the
// character, full-width brackets included.
members::ConfigInputField *input(QWidget *dialog, const QString &label) {
  for (auto *field : dialog->findChildren<members::ConfigInputField *>()) {
    if (field->label() == label) return field;
  }
  return nullptr;
}

QString errorText(QWidget *dialog, const QString &name) {
  auto *label = dialog->findChild<QLabel *>(name);
  return label ? label->text() : QStringLiteral("<none>");
}

// The options hold one rule, two facilities and one device. Facility 10 is the rule's production
// facility, which leaves 11 free for governance. The device's limits 0 and 100 with unit A are
// what the condition editor's range line is checked against. The rule has no
// governance_facilities, so a test that saves it has to add some.
Json options() {
  return j(R"({"rules":[{"id":1,"name":"一号线","enabled":true,"version":2,"facility_id":10,"facility_name":"生产线",
      "production":{"name":"电流","unit":"A","compare_op":"gt","threshold_min":5.0,"threshold_max":null,"machine_id":1,"sensor_id":"i"},
      "start_stable_seconds":30,"stop_stable_seconds":60,"max_sample_gap_seconds":120}],
    "facilities":[{"id":10,"code":"F1","name":"生产线"},{"id":11,"code":"F2","name":"除尘器"}],
    "devices":[{"machine_id":1,"sensor_id":"i","sensor_name":"电流","sensor_unit":"A","sensor_min_value":0,"sensor_max_value":100}]})");
}

// Each list pairs an entry the association dialog should offer with one it should leave out: m1
// and the inactive m2, u1 and the waste unit u2, f1 and the maintenance form f2. The stored row
// rule-old already belongs to u1 and carries an unknown key, extra, so a save can be checked for
// reusing the row and keeping what it does not understand.
Json config() {
  return j(R"({"members":[{"id":"m1","name":"张三","status":"active","userId":5},{"id":"m2","name":"离职","status":"inactive","userId":6}],
    "responsibilities":[{"objectType":"unit","objectId":"u1","objectName":"一号单元","business":"operations"},
                        {"objectType":"unit","objectId":"u2","objectName":"固废","business":"waste"}],
    "recordRules":[{"id":"rule-old","name":"旧名","objectType":"unit","objectId":"u1","automaticRuleVersion":1,"extra":true}],
    "formTemplates":[{"id":"f1","name":"运行表","status":"active","business":"operations","objectType":"unit"},
                     {"id":"f2","name":"维护","status":"active","business":"operations","recordKind":"maintenance"}]})");
}

}  // namespace

// Each test builds its editor against m_home, starts the dialog's open() as a task, and then works
// the widgets while that task is pending. state->done tells whether the dialog has answered: it
// must stay false after a refusal and turn true after an accepted save, and only then is
// state->value read. Dialogs opened by other dialogs are looked up by object name from m_window.
class AutomaticRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Qt Test runs this before every test function and before every data row, so no row inherits
  // widgets from the one before.
  void init() {
    // Without animations a dialog's geometry and visibility do not depend on how far a transition
    // has run.
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    // The layout hands the navigator to the window as its child, so the raw pointer m_navigator is
    // valid as long as m_window lives.
    layout->addWidget(m_navigator);
    m_home = new QWidget;
    m_home->setLayout(new QVBoxLayout);
    m_navigator->push(m_home);
    m_window->show();
    // Clicks and focus need a window that is really on screen, so no test starts before it is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    // Deleting the window deletes the widgets below it. m_navigator and m_home dangle from here
    // until the next init() sets them again.
    m_window.reset();
    // Events still queued after the teardown run now rather than in the middle of the next test.
    QCoreApplication::processEvents();
  }

  // An empty error column means that the row must be accepted. The refusals are 10 above 5 for
  // "between" and a missing upper bound for "outside"; 5 to 10 passes.
  void conditionBounds_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("error");
    QTest::newRow("lower above upper") << QStringLiteral("between") << QStringLiteral("10") << QStringLiteral("5")
                                       << QStringLiteral("区间下限不能大于上限");
    QTest::newRow("no upper") << QStringLiteral("outside") << QStringLiteral("1") << QString() << QStringLiteral("请填写区间上限");
    QTest::newRow("fine") << QStringLiteral("between") << QStringLiteral("5") << QStringLiteral("10") << QString();
  }
  void conditionBounds() {
    QFETCH(QString, op);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, error);
    // The starting condition names just the machine and the sensor. The name checked at the end
    // therefore has to come from the device row.
    auto *editor = new AutomaticConditionEditor(j(R"({"machine_id":1,"sensor_id":"i"})"),
                                                members::configRows(options()["devices"]), m_home);
    auto *dialog = editor->dialog();
    // open() finishes when the dialog closes, so it is started as a task and left pending; waiting
    // for it here would block the test.
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(errorText(dialog, "automatic-condition-range"), QStringLiteral("工程量程：0 至 100 A"));
    // The operator is set before the bounds are typed, because the fields are looked up
    // afterwards, in the form as this operator shows it.
    editor->setOperator(op);
    typeInto(input(dialog, QStringLiteral("判断值／区间下限"))->editor(), minimum);
    typeInto(input(dialog, QStringLiteral("区间上限"))->editor(), maximum);
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    if (!error.isEmpty()) {
      // Both refusals are reported under the upper bound, including the one where the lower bound
      // is the larger.
      QCOMPARE(errorText(dialog, "automatic-condition-maximum-error"), error);
      QVERIFY(!state->done);
      // The refused dialog is still open and has no value to check, so the row closes it and ends
      // here.
      dialog->reject();
      return;
    }
    QTRY_VERIFY(state->done);
    const Json condition = **state->value;
    QCOMPARE(condition.size(), size_t(8));  // the seven keys and the frame's reason
    // The typed text "10" comes back as a number, not as a string.
    QCOMPARE(condition["threshold_max"], Json(10.0));
    QCOMPARE(condition["name"], Json("电流"));
  }

  // A stored condition may point at a device that is no longer listed, here 9 and "gone". The
  // editor then shows no range line. After a listed device is chosen by its "machine|sensor" key,
  // "lt" needs one bound, and threshold_max has to be present as null although the condition began
  // as "between".
  void conditionOtherOperatorWritesNull() {
    auto *editor = new AutomaticConditionEditor(j(R"({"machine_id":9,"sensor_id":"gone","compare_op":"between"})"),
                                                members::configRows(options()["devices"]), m_home);
    QVERIFY(!editor->dialog()->findChild<QLabel *>("automatic-condition-range"));
    editor->chooseDevice(QStringLiteral("1|i"));
    editor->setOperator(QStringLiteral("lt"));
    QCOMPARE(editor->value()["threshold_max"], Json(nullptr));
    // This dialog was not opened, so the test deletes it directly instead of rejecting it.
    delete editor->dialog();
  }

  // One click on an incomplete form must show every refusal at once, and the same dialog must then
  // accept the completed form. The values typed lie on both sides of the limits: a gap of 0 is
  // refused and 3600 accepted, a start time of 3601 is refused and 0 accepted.
  void newRuleRefusesUntilComplete() {
    auto *editor = new AutomaticRecordRuleEditor(std::nullopt, options(), {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("新建自动记录规则"));
    QCOMPARE(input(dialog, QStringLiteral("最大采样间隔（秒）"))->text(), QStringLiteral("120"));
    // One turn of the event loop lets pending layout requests run before the geometry is checked.
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    // The two fields have different lower limits: the gap starts at 1, so 0 fails, while the start
    // time may be 0 and fails here for exceeding 3600.
    typeInto(input(dialog, QStringLiteral("最大采样间隔（秒）"))->editor(), QStringLiteral("0"));
    typeInto(input(dialog, QStringLiteral("确认开始前稳定时间（秒）"))->editor(), QStringLiteral("3601"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QVERIFY(!state->done);
    QCOMPARE(errorText(dialog, "automatic-rule-production-error"), QStringLiteral("请设置运行判断"));
    QCOMPARE(errorText(dialog, "automatic-rule-governance-error"), QStringLiteral("至少关联一处治理设施"));
    QCOMPARE(errorText(dialog, "automatic-rule-gap-error"), QStringLiteral("请填写1至3600秒"));
    QCOMPARE(errorText(dialog, "automatic-rule-start-error"), QStringLiteral("请填写0至3600秒"));
    QCOMPARE(dialog->findChild<business::EnterpriseObjectSelect *>("automatic-rule-facility")->error(),
             QStringLiteral("请选择生产设施"));

    editor->setFacility(QStringLiteral("10"));
    // Setters stand in for the nested dialogs here; the way through those dialogs is tested in
    // governancePickShowsTheFacility.
    editor->setProduction(j(R"({"machine_id":1,"sensor_id":"i","name":"电流","unit":"A","compare_op":"gt","threshold_min":5.0,"threshold_max":null})"));
    editor->addGovernance(QStringLiteral("11"), j(R"({"machine_id":1,"sensor_id":"i","compare_op":"gt","threshold_min":1})"));
    editor->addParameter(QStringLiteral("1|i"));
    editor->addParameter(QStringLiteral("1|i"));  // already recorded
    QCOMPARE(editor->parameters().size(), 1);
    // Removing the last condition leaves the facility in place with an empty array. The save below
    // still passes, so a governance facility needs no condition of its own.
    editor->removeGovernanceCondition(0, 0);
    QCOMPARE(editor->governance().first()["conditions"], Json::array());
    typeInto(input(dialog, QStringLiteral("规则名称"))->editor(), QStringLiteral("新规则"));
    typeInto(input(dialog, QStringLiteral("最大采样间隔（秒）"))->editor(), QStringLiteral("3600"));
    typeInto(input(dialog, QStringLiteral("确认开始前稳定时间（秒）"))->editor(), QStringLiteral("0"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("新建"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json rule = **state->value;
    // Id 0 and version 0 mark a rule that has not been stored yet, and it starts disabled.
    QCOMPARE(rule["id"], Json(0));
    QCOMPARE(rule["version"], Json(0));
    QCOMPARE(rule["facility_id"], Json(10));
    QCOMPARE(rule["enabled"], Json(false));
    QCOMPARE(rule["max_sample_gap_seconds"], Json(3600));
    QCOMPARE(rule["governance_facilities"][0]["facility_id"], Json(11));
    // addGovernance() was given the id 11 alone, so the name has been looked up in the facilities.
    QCOMPARE(rule["governance_facilities"][0]["name"], Json("除尘器"));
  }

  // The facility picked in "关联治理设施" shows in its field; the condition after it confirms with "确定".
  void governancePickShowsTheFacility() {
    auto *editor = new AutomaticRecordRuleEditor(std::nullopt, options(), {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // The click opens a second dialog from inside the editor. It may take some turns of the event
    // loop to appear, so the lookup is repeated until it gives a widget.
    dialog->findChild<QPushButton *>("automatic-rule-governance-add")->click();
    business::EnterpriseObjectSelect *select = nullptr;
    QTRY_VERIFY((select = m_window->findChild<business::EnterpriseObjectSelect *>("automatic-governance-dialog-select")));
    QCOMPARE(select->shownTitle(), QStringLiteral("请选择"));
    // The picker is started through pick() instead of a click, which gives the test a task to wait
    // on; the field's title is read after that task is done.
    auto picking = test::startTask(select->pick());
    business::EnterpriseObjectPickerDialog *picker = nullptr;
    QTRY_VERIFY((picker = m_window->findChild<business::EnterpriseObjectPickerDialog *>("enterprise-object-picker")));
    picker->choose(QStringLiteral("11"));
    QTRY_VERIFY(picking->done);
    QVERIFY2(select->shownTitle().contains(QStringLiteral("除尘器")), qPrintable(select->shownTitle()));
    auto *confirm = m_window->findChild<QPushButton *>("automatic-governance-dialog-confirm");
    QVERIFY(confirm && confirm->isEnabled());
    confirm->click();
    members::ConfigurationEditorDialog *condition = nullptr;
    // The dialog can be found before it is shown, so both conditions are polled together. The
    // second lookup, after the reject, accepts either a deleted dialog or a hidden one.
    QTRY_VERIFY((condition = m_window->findChild<members::ConfigurationEditorDialog *>("automatic-condition-editor")) &&
                condition->isVisible());
    QCOMPARE(condition->findChild<QPushButton *>("configuration-editor-save")->text(), QStringLiteral("确定"));
    condition->reject();
    QTRY_VERIFY(!m_window->findChild<members::ConfigurationEditorDialog *>("automatic-condition-editor") ||
                !condition->isVisible());
    dialog->reject();
  }

  // A refused save keeps the editor open with everything typed; a good one closes it.
  void refusedSaveStaysInEditor() {
    int calls = 0;
    // Stands in for the server: the first call fails and the second succeeds. The captures live in
    // the lambda and not in the coroutine's frame, so save and calls must outlive any call still
    // running; both are locals of the test, which waits for the task to finish.
    SaveAutomaticRule save = [&](Json rule, QString reason) -> QCoro::Task<Json> {
      ++calls;
      // Thrown inside a coroutine, the exception reaches the editor when it awaits the task, not
      // at the call.
      if (calls == 1) throw members::EnterpriseConfigurationApiException(QStringLiteral("规则名称重复"), 400);
      // A successful save answers with the complete options, not with the one rule: the rule that
      // was there plus the saved one under id 2, two in all.
      Json reply = options();
      rule["id"] = 2;
      reply["rules"].push_back(rule);
      Q_UNUSED(reason);
      co_return reply;
    };
    Json rule = members::configRows(options()["rules"]).first();
    // The editor refuses a rule without a governance facility before it calls save, so one is
    // added to let the click get as far as the callback.
    rule["governance_facilities"] = j(R"([{"facility_id":11,"name":"除尘器","conditions":[]}])");
    auto saved = std::make_shared<Json>();
    auto state = test::startTask(AutomaticRecordRuleEditor::open(rule, options(), save, m_home, saved));
    members::ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<members::ConfigurationEditorDialog *>("automatic-rule-editor")) &&
                dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("维护自动记录规则"));
    // The production facility of an existing rule cannot be changed.
    QVERIFY(!dialog->findChild<business::EnterpriseObjectSelect *>("automatic-rule-facility")->isEnabled());
    typeInto(input(dialog, QStringLiteral("规则名称"))->editor(), QStringLiteral("改名"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("调整"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    // The answer arrives asynchronously, so the message is polled for. It is the exception's own
    // text.
    QTRY_COMPARE(errorText(dialog, "automatic-rule-save-error"), QStringLiteral("规则名称重复"));
    QVERIFY(!state->done);
    QCOMPARE(input(dialog, QStringLiteral("规则名称"))->text(), QStringLiteral("改名"));
    // Nothing is typed between the two clicks, so this save passes only if the name and the reason
    // survived the refusal.
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    QCOMPARE(calls, 2);
    // The task answers the rule itself, while the shared pointer receives the whole reply with
    // both rules.
    QCOMPARE((**state->value)["facility_name"], Json("生产线"));
    QCOMPARE((*saved)["rules"].size(), size_t(2));
  }

  // Opens the dialog without a linked row, checks its refusals, then fills it in and checks the
  // row. The object comes before the form, because the forms offered depend on it.
  void associationDefaultsAndRow() {
    auto *association = new AutomaticRuleAssociationDialog(config(), options(), {}, std::nullopt, {}, {}, m_home);
    auto *dialog = association->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(errorText(dialog, "association-timezone"), QStringLiteral("记录时区：Asia/Shanghai"));
    // Of the two units in config() the waste one is left out.
    QCOMPARE(association->responsibleObjects().size(), 1);
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    typeInto(dialog->reasonField()->editor(), QStringLiteral("关联"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QVERIFY(!state->done);
    QCOMPARE(errorText(dialog, "association-watchers-error"), QStringLiteral("请选择关注人员"));
    QCOMPARE(dialog->findChild<kit::AppDropdownButtonFormField *>("association-rule")->errorText(),
             QStringLiteral("请选择自动规则"));
    // Objects are keyed here as "type|id".
    association->chooseObject(QStringLiteral("unit|u1"));
    QCOMPARE(association->forms().size(), 1);  // the maintenance form is never offered
    association->chooseRule(QStringLiteral("1"));
    QVERIFY(dialog->findChild<QWidget *>("association-rule-facts"));
    association->chooseForm(QStringLiteral("f1"));
    QVERIFY(dialog->findChild<QPushButton *>("association-preview"));
    const auto watchers = dialog->findChildren<QAbstractButton *>("association-watchers-chip");
    QCOMPARE(watchers.size(), 1);  // an inactive member is not offered
    watchers.first()->click();
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    QCOMPARE(row["id"], Json("rule-old"));  // the object keeps its one row
    QCOMPARE(row["extra"], Json(true));
    // The stored name "旧名" gives way to the name of the chosen rule.
    QCOMPARE(row["name"], Json("一号线"));
    // The rule was chosen by the text "1", but the row stores its id as a number.
    QCOMPARE(row["automaticRuleId"], Json(1));
    QCOMPARE(row["sourceMode"], Json("automatic"));
    QCOMPARE(row["recordPeriod"], Json("production_cycle"));
    QCOMPARE(row["watcherMemberIds"], Json({"m1"}));
  }

  // Rule 1 is known before each save. A sent id of 1 is answered as it is. For id 0 the one
  // unknown id wins, here 7; with 8 and 9 both unknown the name decides, and " 新 " matches "新"
  // once its blanks are trimmed, giving 9. No unknown id, or a reload that is an array, gives an
  // empty id.
  void savedRuleId_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("reloaded");
    QTest::addColumn<QString>("id");
    QTest::newRow("kept rule") << R"({"id":1,"name":"一号线"})" << R"({"rules":[{"id":1,"name":"一号线"}]})" << "1";
    QTest::newRow("new rule") << R"({"id":0,"name":"新"})" << R"({"rules":[{"id":1,"name":"一号线"},{"id":7,"name":"新"}]})"
                              << "7";
    QTest::newRow("several added, by name")
        << R"({"id":0,"name":"新"})" << R"({"rules":[{"id":1},{"id":8,"name":"别人"},{"id":9,"name":" 新 "}]})" << "9";
    QTest::newRow("not in reload") << R"({"id":0,"name":"新"})" << R"({"rules":[{"id":1,"name":"一号线"}]})" << "";
    QTest::newRow("reload not a map") << R"({"id":0,"name":"新"})" << R"([1])" << "";
  }
  void savedRuleId() {
    QFETCH(QString, sent);
    QFETCH(QString, reloaded);
    QFETCH(QString, id);
    QCOMPARE(savedAutomaticRuleId({QStringLiteral("1")}, json::parse(sent.toStdString()), json::parse(reloaded.toStdString())),
             id);
  }

  // A rule made from the association dialog is the one chosen when its editor closes.
  void newRuleIsChosenAfterSave() {
    SaveAutomaticRule save = [](Json rule, QString) -> QCoro::Task<Json> {
      Json reply = options();
      rule["id"] = 2;
      reply["rules"].push_back(rule);
      co_return reply;
    };
    // The callback is passed to the association dialog, which hands it on to the rule editor it
    // opens.
    auto *association = new AutomaticRuleAssociationDialog(config(), options(), {}, std::nullopt, {}, save, m_home);
    auto *dialog = association->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!association->rule());
    dialog->findChild<QPushButton *>("association-new-rule")->click();
    members::ConfigurationEditorDialog *editorDialog = nullptr;
    QTRY_VERIFY((editorDialog = m_window->findChild<members::ConfigurationEditorDialog *>("automatic-rule-editor")) &&
                editorDialog->isVisible());
    // The editor is made inside the association dialog, so the test reaches it as a child object
    // of the dialog it belongs to.
    auto *editor = editorDialog->findChild<AutomaticRecordRuleEditor *>();
    QVERIFY(editor);
    editor->setFacility(QStringLiteral("10"));
    editor->setProduction(j(R"({"machine_id":1,"sensor_id":"i","name":"电流","unit":"A","compare_op":"gt","threshold_min":5.0,"threshold_max":null})"));
    editor->addGovernance(QStringLiteral("11"), j(R"({"machine_id":1,"sensor_id":"i","compare_op":"gt","threshold_min":1})"));
    typeInto(input(editorDialog, QStringLiteral("规则名称"))->editor(), QStringLiteral("新规则"));
    typeInto(editorDialog->reasonField()->editor(), QStringLiteral("新建"));
    QTest::mouseClick(editorDialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    // The association dialog stays open, so its chosen rule is polled instead of its task.
    QTRY_VERIFY(association->rule().has_value());
    // The rule was sent with id 0; the 2 can only come from the reply, which shows that the dialog
    // took over the reloaded options.
    QCOMPARE(members::configText(*association->rule(), "id"), QStringLiteral("2"));
    QCOMPARE(dialog->findChild<kit::AppDropdownButtonFormField *>("association-rule")->value(), QVariant(QStringLiteral("2")));
    dialog->reject();
  }

  // Opens a stored link whose choices have gone stale. A form that no longer exists is shown as
  // empty and must be chosen again, while an inactive watcher and an unknown review cycle are
  // written back untouched.
  void associationKeepsStoredChoices() {
    const Json linked = j(R"({"id":"r9","objectType":"unit","objectId":"u1","automaticRuleId":1,"formTemplateId":"gone",
                              "sourceMode":"manual","watcherMemberIds":["m2"],"reviewCycle":"odd"})");
    auto *association = new AutomaticRuleAssociationDialog(config(), options(), {}, linked, {}, {}, m_home);
    auto *dialog = association->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(dialog->findChild<kit::AppDropdownButtonFormField *>("association-form")->isEmpty());
    const Json row = association->value();
    // The linked row's own id is kept, although config() holds another row, rule-old, for the same
    // object.
    QCOMPARE(row["id"], Json("r9"));
    // The source mode is not carried over: the stored "manual" becomes "automatic".
    QCOMPARE(row["sourceMode"], Json("automatic"));
    QCOMPARE(row["watcherMemberIds"], Json({"m2"}));  // a watcher who cannot receive is written back
    QCOMPARE(row["reviewCycle"], Json("odd"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("x"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->findChild<kit::AppDropdownButtonFormField *>("association-form")->errorText(),
             QStringLiteral("请选择此对象的运行记录表"));
    QVERIFY(!state->done);
    dialog->reject();
  }

 private:
  // Owns the whole widget tree of a test; the two raw pointers below point into it.
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(AutomaticRulesTest)
#include "automatic_rules_test.moc"
