// The record rule editor on the configuration editor dialog: initial values, the short form of
// linked rules, object choice, the routine's checks and the row it answers; the deletion policy.

#include "await_task.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/record_rule_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::rules;

namespace {

Json j(const char *text) { return json::parse(text); }

// f1 fits operations systems and f2 operations units, so a system is offered one form. There is no
// form for waste. System s9 appears in the responsibilities but not in objects().
Json config() {
  return j(R"({"members":[{"id":"m1","name":"张三","status":"active"},{"id":"m2","name":"李四","status":"inactive"}],
    "responsibilities":[{"objectId":"s9","objectType":"system","objectName":"备用系统","business":"operations"}],
    "formTemplates":[
      {"id":"f1","status":"active","business":"operations","objectType":"system","name":"运行表","version":2},
      {"id":"f2","status":"active","business":"operations","objectType":"unit","name":"单元表"}]})");
}

// One usable system, one inactive and one of the waste business, so that each reason for leaving
// an object out has its own entry.
QList<Json> objects() {
  return {j(R"({"id":"s1","type":"system","name":"脱硫系统"})"), j(R"({"id":"s2","type":"system","name":"停用系统","status":"inactive"})"),
          j(R"({"id":"w1","type":"system","name":"固废","business":"waste"})")};
}

// Overwrites the field's content and reports the text it ends up with. A failed cast returns from
// this helper, not from the test that called it.
void typeInto(QWidget *editor, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(editor);
  QVERIFY(edit);
  edit->setFocus();
  edit->selectAll();
  edit->insert(text);
  Q_EMIT edit->textEdited(edit->text());
}

// Gives nullptr when no field has the label. linkedRuleShortForm relies on that to show that a
// field is absent; elsewhere the label must exist, since the result is used directly.
members::ConfigInputField *input(QWidget *dialog, const QString &label) {
  for (auto *field : dialog->findChildren<members::ConfigInputField *>()) {
    if (field->label() == label) return field;
  }
  return nullptr;
}

}  // namespace

// Tests hand the editor a stored rule or none, open its dialog as a pending task and then act on
// it by label, by object name or through the editor's own methods. A refused save leaves
// state->done false and the dialog open; an accepted one completes the task with the finished row.
class RecordRuleEditorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Called by Qt Test before every function and data row. Tests that need a smaller window resize
  // it themselves, and the change is gone with the next init().
  void init() {
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QWidget;
    m_home->setLayout(new QVBoxLayout);
    m_navigator->push(m_home);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    // The dialogs and the home page go with the window that holds them.
    m_window.reset();
    QCoreApplication::processEvents();
  }

  // Starts from no rule at all: first the objects offered, then a save that is refused, then the
  // row with its defaults.
  void candidatesAndNewRow() {
    auto *editor = new RecordRuleEditor(std::nullopt, std::nullopt, config(), objects(), {}, false, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QStringList keys;
    for (const Json &c : editor->candidates()) keys << recordRuleCandidateKey(c);
    // s1 comes from objects() and s9 from the responsibilities, in that order. s2 is inactive and
    // w1 belongs to waste, so both are left out. Keys here have the form "type:id".
    QCOMPARE(keys, (QStringList{"system:s1", "system:s9"}));
    QVERIFY(dialog->findChild<business::EnterpriseObjectSelect *>("record-rule-object"));
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());

    // Nothing chosen: the object, the name, the conditions and the reason refuse.
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QVERIFY(!state->done);
    QCOMPARE(dialog->findChild<business::EnterpriseObjectSelect *>("record-rule-object")->error(),
             QStringLiteral("请选择记录对象"));
    QCOMPARE(input(dialog, QStringLiteral("规则名称"))->errorText(), QStringLiteral("请填写规则名称"));

    editor->chooseObject(QStringLiteral("system:s1"));
    // Choosing an object fills the empty name with the object's name followed by "运行规则", so the
    // test does not type one.
    QCOMPARE(input(dialog, QStringLiteral("规则名称"))->text(), QStringLiteral("脱硫系统运行规则"));
    typeInto(input(dialog, QStringLiteral("何时开始记录"))->editor(), QStringLiteral("开机"));
    typeInto(input(dialog, QStringLiteral("何时结束记录"))->editor(), QStringLiteral("停机"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("新建"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    QVERIFY(json::qstr(row["id"].get<std::string>()).startsWith(QStringLiteral("rule-")));
    QCOMPARE(row["objectId"], Json("s1"));
    QCOMPARE(row["objectName"], Json("脱硫系统"));
    QCOMPARE(row["sourceMode"], Json("manual"));
    QCOMPARE(row["exceptionReview"], Json("per_case"));
    QCOMPARE(row["missingDataLabel"], Json("明确标记缺失，不填零"));
    // The routine is off by default, and its count is then written as null rather than left out.
    QCOMPARE(row["manualTask"], j(R"({"enabled":false,"expectedCount":null})"));
    QCOMPARE(row["_reason"], Json("新建"));
  }

  // The count must be a whole number from 1 to 999. 0 and 1000 lie just outside, 2.5 is not whole,
  // and " 12 " is accepted because the blanks around it are ignored.
  void routineChecks_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("zero") << QStringLiteral("0") << false;
    QTest::newRow("1000") << QStringLiteral("1000") << false;
    QTest::newRow("fraction") << QStringLiteral("2.5") << false;
    QTest::newRow("blanks") << QStringLiteral(" 12 ") << true;
  }
  void routineChecks() {
    QFETCH(QString, count);
    QFETCH(bool, accepted);
    // The stored rule carries things the editor cannot offer: a form that is not in config(), an
    // inactive watcher and an unknown key. The form has to be chosen again, while the other two
    // must come through the save unchanged.
    const Json rule = j(R"({"id":"r1","name":"规则","objectId":"s1","objectType":"system","business":"operations",
      "startCondition":"a","endCondition":"b","watcherMemberIds":["m2"],"extra":{"kept":true},
      "manualTask":{"enabled":true,"cycle":"weekly","expectedCount":2,"formTemplateId":"gone"}})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // The stored form is no longer eligible: nothing chosen, and the routine asks for one.
    auto *form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
    QVERIFY(form);
    QVERIFY(form->isEmpty());
    // The label follows the weekly cycle, and the test finds the field by that wording.
    QCOMPARE(input(dialog, QStringLiteral("每周期望填写次数"))->text(), QStringLiteral("2"));
    typeInto(input(dialog, QStringLiteral("每周期望填写次数"))->editor(), count);
    typeInto(dialog->reasonField()->editor(), QStringLiteral("改"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QVERIFY(!state->done);
    QCOMPARE(form->errorText(), QStringLiteral("请选择设备适用的已发布表单"));
    // With the form chosen, the count is the one thing left that can refuse the second save.
    form->didChange(QStringLiteral("f1"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    auto *countError = dialog->findChild<QLabel *>("record-rule-count-error");
    if (!accepted) {
      QVERIFY(!state->done);
      QCOMPARE(countError->text(), QStringLiteral("请输入1至999的整数"));
      QVERIFY(dialog->isVisible());
      // The rejected counts end here, since there is no row to compare.
      dialog->reject();
      return;
    }
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    // The text " 12 " is stored as the number 12.
    QCOMPARE(row["manualTask"]["expectedCount"], Json(12));
    QCOMPARE(row["manualTask"]["formTemplateId"], Json("f1"));
    QCOMPARE(row["watcherMemberIds"], Json({"m2"}));  // a watcher who left stays
    QCOMPARE(row["extra"], j(R"({"kept":true})"));
  }

  // A refusal of the editor's own controls is pointed at as the text fields' are: the first refused
  // field in reading order is brought into view and takes the focus, also in a low window.
  void theFirstRefusalIsInViewAndFocused() {
    // A low window makes it likely that the refused field starts outside the visible part of the
    // form, so that it has to be scrolled to.
    m_window->resize(800, 600);
    const Json rule = j(R"({"id":"r1","name":"规则","objectId":"s1","objectType":"system","business":"operations",
      "startCondition":"a","endCondition":"b","manualTask":{"enabled":true,"cycle":"weekly","expectedCount":2,"formTemplateId":"gone"}})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // The reason is filled in beforehand, so that its own refusal cannot compete for the focus.
    typeInto(dialog->reasonField()->editor(), QStringLiteral("改"));
    auto *save = dialog->findChild<QPushButton *>("configuration-editor-save");
    // Puts the focus on a known widget, so finding it in the form field afterwards shows that the
    // refusal moved it.
    save->setFocus();
    QTest::mouseClick(save, Qt::LeftButton);
    auto *form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
    QCOMPARE(form->errorText(), QStringLiteral("请选择设备适用的已发布表单"));
    // The focus may rest on a widget inside the form field, so any descendant counts.
    // focusWidget() can be null for a moment, hence the first condition.
    QTRY_VERIFY(QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget()));
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("configuration-editor-scroll"));
    // Maps the field's rectangle into the viewport's coordinates and asks for all of it to be
    // inside; a field cut off at the edge would fail. It is polled because scrolling may follow
    // the click with a delay.
    QTRY_VERIFY(scroll->viewport()->rect().contains(QRect(form->mapTo(scroll->viewport(), QPoint(0, 0)), form->size())));
    // A wrong count before it comes first.
    form->didChange(QStringLiteral("f1"));
    typeInto(input(dialog, QStringLiteral("每周期望填写次数"))->editor(), QStringLiteral("0"));
    save->setFocus();
    QTest::mouseClick(save, Qt::LeftButton);
    // For a text field the focus must be on the editor itself, not merely somewhere inside the
    // field.
    QTRY_COMPARE(QApplication::focusWidget(), input(dialog, QStringLiteral("每周期望填写次数"))->editor());
    QVERIFY(!state->done);
    dialog->reject();
  }

  // No template in config() serves waste, so w1 has no form to offer. The dropdown is disabled and
  // explains why, instead of opening an empty menu.
  void objectWithoutPublishedFormSaysSo() {
    const Json rule = j(R"({"id":"r1","name":"规则","objectId":"w1","objectType":"system","business":"waste",
      "manualTask":{"enabled":true,"cycle":"weekly"}})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // Looks the form field up anew at each call, because choosing another object may rebuild it. A
    // missing field, a missing label and a hidden label all count as no message; isVisibleTo()
    // asks whether the label would show within its field.
    auto message = [dialog] {
      auto *form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
      auto *label = form ? form->findChild<QLabel *>("app-dropdown-field-message") : nullptr;
      return label && label->isVisibleTo(form) ? label->text() : QString();
    };
    auto *form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
    QVERIFY(form && !form->isFieldEnabled());
    QCOMPARE(message(), QStringLiteral("该对象暂无已发布表单，请先在“表单模板”中发布适用于它的表单"));
    // An object with a published form offers it, and the hint goes.
    editor->chooseObject(QStringLiteral("system:s1"));
    // Fetched again for the same reason: the pointer from before the change may no longer be the
    // field on display.
    form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
    QVERIFY(form && form->isFieldEnabled());
    QCOMPARE(message(), QString());
    dialog->reject();
  }

  // The form's menu opened in the dialog takes the keys: Down and Enter pick, the dialog stays open.
  void formMenuTakesTheKeyboard() {
    const Json rule = j(R"({"id":"r1","name":"规则","objectId":"s1","objectType":"system","business":"operations",
      "manualTask":{"enabled":true,"cycle":"weekly"}})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    auto *form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
    QVERIFY(form && form->isFieldEnabled());
    auto *button = form->dropdown()->menuButton();
    // A real click is used here instead of didChange(), since the menu's way of taking the focus
    // is what is being tested.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen() && button->menu());
    kit::AppPopupMenu *menu = button->menu();
    // The cast gives both sides of the comparison the same pointer type, which the macro needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu));
    // The keys go to whatever has the focus, not to the menu by name, so a menu that failed to
    // take the focus would make the test fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!button->isOpen());
    form = dialog->findChild<kit::AppDropdownButtonFormField *>("record-rule-form");
    // f1 is the one form fit for a system, so a single Down reaches it.
    QCOMPARE(form->value(), QVariant(QStringLiteral("f1")));
    // Return picked the entry and was not taken by the dialog as a save.
    QVERIFY(!state->done);
    dialog->reject();
  }

  // A rule with an automaticRuleId gets the short form: the object is plain text and the start
  // condition has no field. What the short form does not show must still be in the saved row as it
  // was.
  void linkedRuleShortForm() {
    const Json rule = j(R"({"id":"r2","name":"自动","objectId":"s1","objectType":"system","automaticRuleId":5,
      "automaticRuleVersion":3,"sourceMode":"manual","startCondition":"x","reviewCycle":"run","parameters":["p"],
      "watcherMemberIds":["m1"],"manualTask":{"enabled":true,"cycle":"monthly","formTemplateId":"f1"}})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(editor->isShortForm());
    // A null result means that the field is not part of the form.
    QVERIFY(!input(dialog, QStringLiteral("何时开始记录")));
    QVERIFY(dialog->findChild<QLabel *>("record-rule-object-text"));
    // Turning the routine off keeps the earlier cycle and form.
    dialog->findChild<QAbstractButton *>("record-rule-manual-switch")->click();
    typeInto(dialog->reasonField()->editor(), QStringLiteral("停"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    // The cycle and the form remain, so turning the routine on again can start from them.
    // expectedCount is added as null, although the stored rule had none.
    QCOMPARE(row["manualTask"], j(R"({"enabled":false,"cycle":"monthly","formTemplateId":"f1","expectedCount":null})"));
    // These keys are compared with the stored rule itself, so the check holds for whatever values
    // the rule above is given.
    for (const char *key : {"startCondition", "reviewCycle", "parameters", "watcherMemberIds", "automaticRuleId",
                            "automaticRuleVersion"}) {
      QCOMPARE(row[key], rule[key]);
    }
  }

  // A parameter may be stored as a bare name or as an object. Changing the name of a bare one
  // keeps it a string, so "flow" becomes "flow2". Once it is given a unit a string can no longer
  // hold it, and it turns into an object.
  void plainParameterStaysPlain() {
    const Json rule = j(R"({"id":"r1","name":"规则","objectId":"s1","objectType":"system","parameters":["flow"]})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto state = test::startTask(members::ConfigurationEditorDialog::open(editor->dialog()));
    QTRY_VERIFY(editor->dialog()->isVisible());
    // The argument is the position in the parameter list, and the list holds one entry.
    auto edit = test::startTask(editor->editParameter(0));
    members::ConfigurationEditorDialog *param = nullptr;
    QTRY_VERIFY((param = m_window->findChild<members::ConfigurationEditorDialog *>("record-parameter-dialog")));
    QTRY_VERIFY(param->isVisible());
    typeInto(input(param, QStringLiteral("参数名称"))->editor(), QStringLiteral("flow2"));
    QTest::mouseClick(param->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(edit->done);
    QCOMPARE(editor->parameters().first(), Json("flow2"));

    auto again = test::startTask(editor->editParameter(0));
    // The first parameter dialog may still exist for a moment after closing. Looking up and
    // testing visibility in one polled condition keeps the test from typing into the closed one.
    QTRY_VERIFY((param = m_window->findChild<members::ConfigurationEditorDialog *>("record-parameter-dialog")) &&
                param->isVisible());
    typeInto(input(param, QStringLiteral("单位"))->editor(), QStringLiteral("m3/h"));
    QTest::mouseClick(param->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(again->done);
    // The id is taken from the name, and the source is set to "manual".
    QCOMPARE(editor->parameters().first(), j(R"({"name":"flow2","id":"flow2","unit":"m3/h","source":"manual"})"));
    editor->dialog()->reject();
  }

  // The dialog is created inside the call, so the test finds it by object name once it is visible.
  // The answer holds the chosen mode and the reason and nothing else.
  void deletionPolicy() {
    auto state = test::startTask(openDeletionPolicy(m_home, QString()));
    members::ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<members::ConfigurationEditorDialog *>("deletion-policy-dialog")) &&
                dialog->isVisible());
    dialog->findChild<kit::AppDropdownButtonFormField *>("deletion-policy-mode")->didChange(QStringLiteral("direct"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("放开"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    QCOMPARE(**state->value, j(R"({"draftDeletionMode":"direct","_reason":"放开"})"));
  }

  // Checks the layout at the smaller size with a full form: both kinds of parameter, a bare name
  // and an object with a unit, together with the open routine section.
  void layoutAt800() {
    m_window->resize(800, 600);
    const Json rule = j(R"({"id":"r1","name":"规则","objectId":"s1","objectType":"system","parameters":["flow",{"id":"p","name":"压力","unit":"kPa","source":"automatic"}],
      "manualTask":{"enabled":true,"cycle":"weekly","expectedCount":2}})");
    auto *editor = new RecordRuleEditor(rule, std::nullopt, config(), objects(), {}, false, m_home);
    auto state = test::startTask(members::ConfigurationEditorDialog::open(editor->dialog()));
    QTRY_VERIFY(editor->dialog()->isVisible());
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    editor->dialog()->reject();
  }

 private:
  // The one owning pointer; resetting it in cleanup() ends the life of the navigator and the home
  // page as well.
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(RecordRuleEditorTest)
#include "record_rule_editor_test.moc"
