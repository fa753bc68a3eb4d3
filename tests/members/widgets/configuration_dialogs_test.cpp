// The configuration form controls, the editor dialog (layout, reason, leave question) and the member
// account dialog, and the section maker registry.

#include "await_task.h"
#include "layout_walker.h"
#include "test_main.h"
#include "unsaved_leave.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/app_style.h"
#include "kit/unsaved_input_guard.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/configuration_form_controls.h"
#include "members/widgets/configuration_people_editors.h"
#include "kit/chip.h"
#include "members/widgets/configuration_section_makers.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::members;

namespace {

// The keys are what the select reports and the texts are what it shows. The value "other" used
// below is in neither pair, which makes it the unknown value.
ConfigOptions deletionOptions() {
  return {{QStringLiteral("require_approval"), QStringLiteral("申请审批后删除")},
          {QStringLiteral("direct"), QStringLiteral("允许直接删除")}};
}

// Searches all descendants of root for an exact object name and type, and gives nullptr when there
// is none. Tests also use that null to prove that a field or chip is absent. A rebuild makes new
// field widgets, so look a field up again afterwards instead of keeping the old pointer.
template <typename T>
T *named(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

// One member for each case the editors tell apart: m1 and m4 are active, m2 is pending and has no
// userId, m3 is inactive. The expected choice lists and chips below follow from these statuses, so
// changing one here changes what several tests expect.
QList<Json> people() {
  return {Json{{"id", "m1"}, {"name", "王敏"}, {"status", "active"}, {"userId", 11}},
          Json{{"id", "m2"}, {"name", "李待"}, {"status", "pending"}},
          Json{{"id", "m3"}, {"name", "赵停"}, {"status", "inactive"}, {"userId", 13}},
          Json{{"id", "m4"}, {"name", "钱工"}, {"status", "active"}, {"userId", 14}}};
}

// A two-level tree: d1 is a root, written as an empty parentId, and d2 lies under it.
QList<Json> departmentRows() {
  return {Json{{"id", "d1"}, {"name", "生产部"}, {"parentId", ""}}, Json{{"id", "d2"}, {"name", "环保科"}, {"parentId", "d1"}}};
}

// Returns the keys in the order they are offered, so a comparison checks order as well as content.
// A missing field gives an empty list, which makes the caller's comparison fail instead of
// dereferencing null.
QStringList choiceKeys(QWidget *dialog, const QString &label) {
  auto *field = dialog->findChild<kit::AppDropdownButtonFormField *>(QStringLiteral("config-select:") + label);
  QStringList keys;
  if (!field) return keys;
  for (const auto &item : field->dropdown()->items()) keys << item.value.toString();
  return keys;
}

// Typed as an input method commits it (QTest types ASCII only).
void typeInto(QWidget *editor, const QString &text) {
  // The cast is not checked, so this serves single-line editors; a field built with two lines
  // holds a QPlainTextEdit and would give null here.
  auto *edit = qobject_cast<QLineEdit *>(editor);
  edit->setFocus();
  // insert() works at the cursor and replaces a selection, so text already in the field stays: 王敏
  // with ·新 typed at its end becomes 王敏·新. The textEdited signal then reports the whole text, not
  // just the inserted part.
  edit->insert(text);
  Q_EMIT edit->textEdited(edit->text());
}

// Fills the reason so that save() is not refused for a blank one. The dialog must have been built
// with a reason field. The restore tests and the responsibility test compare against this exact
// text.
void typeReason(ConfigurationEditorDialog *dialog) { typeInto(dialog->reasonField()->editor(), QStringLiteral("why")); }

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, and init() and cleanup() run around every row, so each
// row gets a new window. Dialogs are either opened on m_home as a coroutine whose state is polled,
// or built without a parent, saved directly and read through answer().
class ConfigurationDialogsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the first test, so the theme is in place before any widget is built.
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  void init() {
    // Without animations a dialog reaches its final state without a transition, which keeps the
    // visibility and layout checks short.
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    // No margins, so the navigator gets the full 1280 by 720 of the window.
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // The page that opened dialogs are given as their parent. Tests look for the dialogs and
    // questions they did not create themselves by object name below m_window.
    m_home = new QWidget;
    m_home->setLayout(new QVBoxLayout);
    m_navigator->push(m_home);
    m_window->show();
    // isVisible() is true only when the ancestors are shown too, so the window has to be up before
    // a test waits for a dialog in it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    // Deleting the window takes its child widgets along, including a dialog that a test left open
    // on an early return. The raw navigator pointer dangles from here until init() assigns it
    // again.
    m_window.reset();
    // Lets events that are still queued run now instead of during the next test.
    QCoreApplication::processEvents();
  }

  void selectShowsOnlyKnownValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("withEmptyChoice");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unknown value shows the label alone") << QStringLiteral("other") << false << QString();
    QTest::newRow("known value") << QStringLiteral("direct") << false << QStringLiteral("允许直接删除");
    // An empty key differs from having no value: when the options contain it, its label is shown
    // and the field does not count as empty.
    QTest::newRow("the empty key is a choice") << QString() << true << QStringLiteral("请选择");
  }

  void selectShowsOnlyKnownValues() {
    QFETCH(QString, value);
    QFETCH(bool, withEmptyChoice);
    QFETCH(QString, shown);
    ConfigOptions options = deletionOptions();
    // Put first, so the options become empty key, require_approval, direct. The row's value is
    // then a null QString that matches this first key.
    if (withEmptyChoice) options.insert(options.begin(), {QString(), QStringLiteral("请选择")});
    QStringList picked;
    // configSelect is given no parent, so the test owns the field. The callback captures picked by
    // reference, and picked is declared earlier so that it outlives the field.
    std::unique_ptr<kit::AppDropdownButtonFormField> field(
        configSelect(value, QStringLiteral("删除方式"), options, [&](const QString &key) { picked << key; }));
    QCOMPARE(field->objectName(), QStringLiteral("config-select:删除方式"));
    // The field is empty exactly when no label is shown: "other" gives empty, "direct" and the
    // listed empty key do not.
    QCOMPARE(field->isEmpty(), shown.isEmpty());
    QCOMPARE(field->dropdown()->shownText(), shown);
    QVERIFY(field->validate());  // never validated
    // An invalid QVariant means no value at all and must not reach the callback. An empty QString
    // is a different thing: the responsibility test below uses one to clear a choice.
    field->didChange(QVariant());
    QVERIFY(picked.isEmpty());  // no value is never reported
    field->didChange(QStringLiteral("direct"));
    QCOMPARE(picked, QStringList{QStringLiteral("direct")});
  }

  void selectWithoutOptionsOffersNothing() {
    std::unique_ptr<kit::AppDropdownButtonFormField> field(
        configSelect(std::nullopt, QStringLiteral("方式"), {}, [](const QString &) {}));
    // With neither a value nor options the field can still be built; it is empty and its list has
    // no entries.
    QVERIFY(field->isEmpty());
    QVERIFY(field->dropdown()->items().isEmpty());
  }

  void inputValidation_data() {
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // Three spaces are text, but they count as blank for a required field. The message is 请填写
    // followed by the field's label.
    QTest::newRow("required blanks") << true << QStringLiteral("   ") << QStringLiteral("请填写姓名");
    QTest::newRow("required name") << true << QStringLiteral("王敏") << QString();
    QTest::newRow("optional empty") << false << QString() << QString();
  }

  void inputValidation() {
    QFETCH(bool, required);
    QFETCH(QString, text);
    QFETCH(QString, error);
    // Declared before the field, so it is destroyed after it and the field never outlives the
    // controller it writes to.
    ConfigTextController controller(text);
    std::unique_ptr<ConfigInputField> field(configInput(&controller, QStringLiteral("姓名"), {QString(), 1, required}));
    QCOMPARE(field->validate(), error.isEmpty());
    QCOMPARE(field->errorText(), error);
    // The message clears on the next edit.
    if (!error.isEmpty()) {
      // Only the row with an error goes on to edit. The key lands behind the three blanks, so the
      // controller must hold them plus "a": text reaches it untrimmed, and trimming is left to
      // whoever builds the answer.
      auto *edit = qobject_cast<QLineEdit *>(field->editor());
      QTest::keyClicks(edit, QStringLiteral("a"));
      QCOMPARE(field->errorText(), QString());
      QCOMPARE(controller.text(), text + QStringLiteral("a"));
    }
  }

  void inputLines() {
    // Both fields below are bound to this one controller. The line count alone decides the editor:
    // one line, also the default, gives a QLineEdit, and two give a QPlainTextEdit.
    ConfigTextController controller;
    std::unique_ptr<ConfigInputField> one(configInput(&controller, QStringLiteral("说明")));
    QVERIFY(qobject_cast<QLineEdit *>(one->editor()));
    std::unique_ptr<ConfigInputField> two(configInput(&controller, QStringLiteral("说明"), {QString(), 2, false}));
    auto *multi = qobject_cast<QPlainTextEdit *>(two->editor());
    QVERIFY(multi);
    QCOMPARE(multi->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A change in the multi-line editor must reach the controller just as one in the single-line
    // editor does.
    multi->setPlainText(QStringLiteral("两行"));
    QCOMPARE(controller.text(), QStringLiteral("两行"));
  }

  void headingShowsItsTitle() {
    ConfigurationGroupHeading heading(QStringLiteral("基本信息"), kit::Icon::Description);
    QCOMPARE(heading.title(), QStringLiteral("基本信息"));
    QCOMPARE(heading.layout()->contentsMargins().top(), 4);
    QCOMPARE(heading.layout()->contentsMargins().bottom(), 2);
  }

  void fieldsStandTwoToARowFrom620_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sideBySide");
    // The two widths on either side of the limit: 620 still gives two columns, and one pixel less
    // gives one.
    QTest::newRow("620") << 620 << true;
    QTest::newRow("619") << 619 << false;
  }

  void fieldsStandTwoToARowFrom620() {
    QFETCH(int, width);
    QFETCH(bool, sideBySide);
    // The controllers come before the area, so they are still alive when the area deletes the
    // fields bound to them.
    ConfigTextController a, b;
    QWidget area;
    auto *layout = new ConfigurationFieldsLayout(&area);
    auto *first = configInput(&a, QStringLiteral("甲"));
    auto *second = configInput(&b, QStringLiteral("乙"));
    auto *heading = new ConfigurationGroupHeading(QStringLiteral("协作人员"), kit::Icon::Person);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(heading);
    // The area is never shown, so no window hands the layout a size. The test sets the geometry
    // itself and first asks the layout which height it needs at this width.
    layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    if (sideBySide) {
      // The gap between columns is 16, so at 620 each column is (620 - 16) / 2 = 302 wide and the
      // second starts at 302 + 16 = 318.
      QCOMPARE(first->width(), 302);
      QCOMPARE(second->width(), 302);
      QCOMPARE(second->x(), 318);
      QCOMPARE(second->y(), first->y());
    } else {
      QCOMPARE(first->width(), width);
      QVERIFY(second->y() > first->y());
    }
    // A heading takes the full width in both cases and starts below the fields, even when two
    // fields share the row above it.
    QCOMPARE(heading->width(), width);
    QVERIFY(heading->y() > second->y());
  }

  void reasonIsRequiredAndTrimmed_data() {
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("answered");
    // The first row must leave the dialog open. In the last one there is no reason field at all,
    // and the answer still carries an empty _reason.
    QTest::newRow("blanks refused") << true << QStringLiteral("   ") << false << QString();
    QTest::newRow("trimmed") << true << QStringLiteral("  调整  ") << true << QStringLiteral("调整");
    QTest::newRow("no reason field") << false << QString() << true << QString();
  }

  void reasonIsRequiredAndTrimmed() {
    QFETCH(bool, required);
    QFETCH(QString, reason);
    QFETCH(bool, accepted);
    QFETCH(QString, answered);
    // The dialog takes its options, a function that builds the fields, a function that builds the
    // answer and a parent. This test has no fields of its own, so only the reason can refuse the
    // save.
    auto *dialog = new ConfigurationEditorDialog(
        {QStringLiteral("编辑"), QStringLiteral("说明"), required}, [] { return QList<QWidget *>{}; },
        [] { return Json{{"name", "甲"}}; }, m_home);
    // open() is a coroutine that finishes when the dialog is answered or goes away. The state's
    // done flag tells whether it has finished; its value holds an optional answer, which is empty
    // after a cancel.
    auto state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->reasonField() != nullptr, required);
    if (required) {
      auto *edit = qobject_cast<QLineEdit *>(dialog->reasonField()->editor());
      edit->setFocus();
      edit->insert(reason);
      Q_EMIT edit->textEdited(edit->text());
    }
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("configuration-editor-save")), Qt::LeftButton);
    // A refused save marks the reason field and leaves the coroutine waiting. The row ends here
    // with the dialog still open, and cleanup() removes it with the window.
    if (!accepted) {
      QCOMPARE(dialog->reasonField()->errorText(), QStringLiteral("请填写变更原因"));
      QVERIFY(!state->done);
      QVERIFY(dialog->isVisible());
      return;
    }
    QTRY_VERIFY(state->done);
    const Json answer = state->value->value();
    // The dialog adds _reason to what the answer function returned, so 甲 from that function and
    // the trimmed reason arrive in one object: "  调整  " is answered as 调整.
    QCOMPARE(json::qstr(answer["_reason"].get<std::string>()), answered);
    QCOMPARE(answer["name"], Json("甲"));
  }

  void aRequiredFieldKeepsTheDialogOpen() {
    ConfigTextController name;
    // Only the title is given, and the reason is then required by default. The save below must
    // therefore fail on the name field alone, since the reason is filled in first.
    auto *dialog = new ConfigurationEditorDialog(
        {QStringLiteral("添加人员")}, [&] { return QList<QWidget *>{configInput(&name, QStringLiteral("姓名"), {QString(), 1, true})}; },
        [&] { return Json{{"name", json::str(name.text().trimmed())}}; }, m_home);
    auto state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    auto *reason = qobject_cast<QLineEdit *>(dialog->reasonField()->editor());
    QTest::keyClicks(reason, QStringLiteral("new"));
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("configuration-editor-save")), Qt::LeftButton);
    auto *field = named<ConfigInputField>(dialog, QStringLiteral("config-field:姓名"));
    QCOMPARE(field->errorText(), QStringLiteral("请填写姓名"));
    QCOMPARE(reason->text(), QStringLiteral("new"));  // kept
    QVERIFY(!state->done);
    // Typing clears the message, and the second save runs the checks again and now goes through
    // with both texts.
    QTest::keyClicks(qobject_cast<QLineEdit *>(field->editor()), QStringLiteral("Li"));
    QCOMPARE(field->errorText(), QString());
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("configuration-editor-save")), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    QCOMPARE(state->value->value()["name"], Json("Li"));
  }

  // A changed editor is asked about by every way out of the window; its texts are kept on this
  // computer while the service refused them or the dialog went unconfirmed, offered by the same
  // editor of the same row, and gone once the change is handed over.
  void typedTextsAreKeptUntilHandedOver_data() {
    QTest::addColumn<bool>("restore");
    QTest::newRow("restored and saved") << true;
    QTest::newRow("dropped") << false;
  }
  void typedTextsAreKeptUntilHandedOver() {
    QFETCH(bool, restore);
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    // Copies are kept per scope, here an account together with an organisation membership. The
    // store is one shared instance, so the scope has to be set before the dialog looks for a copy,
    // and each path through the test clears it again.
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("org_member:5"));
    const QString scope = copies.scope();
    // The key joins the dialog's title and the id in its answer, 编辑人员 and m1. A second dialog for
    // the same row therefore finds the copy of the first.
    const QString key = QStringLiteral("configuration:编辑人员:m1");
    // The store keeps copies on this computer, so one left by an earlier run would bring up the
    // offer at the first opening.
    copies.remove(scope, key);
    ConfigTextController name(QStringLiteral("王敏"));
    const auto makeDialog = [&] {
      auto *dialog = new ConfigurationEditorDialog(
          {QStringLiteral("编辑人员")},
          [&] { return QList<QWidget *>{configInput(&name, QStringLiteral("姓名"), {QString(), 1, true})}; },
          [&] { return Json{{"id", "m1"}, {"name", json::str(name.text().trimmed())}}; }, m_home);
      // A text returned from the submit function is a refusal: the dialog stays open and the
      // coroutine goes on waiting. An empty optional would mean success.
      dialog->setSubmit(
          [](Json) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("人员已被他人修改"); });
      return dialog;
    };
    auto *dialog = makeDialog();
    QCOMPARE(dialog->copyKey(), key);
    auto state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    auto *field = named<ConfigInputField>(dialog, QStringLiteral("config-field:姓名"));
    typeInto(field->editor(), QStringLiteral("·新"));
    typeReason(dialog);
    ActivityRegistry &activity = ActivityRegistry::instance();
    // Checked before the save, while the change exists only in the dialog.
    QVERIFY(test::leavingAsksOnceAndStays(activity));
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("configuration-editor-save")), Qt::LeftButton);
    // The submit runs as a coroutine, so its end is awaited before the outcome is judged. Checking
    // done too early would pass without proving the refusal.
    QTRY_VERIFY(!dialog->isSubmitting());
    QVERIFY(!state->done);
    QTRY_VERIFY(copies.find(scope, key));
    // The dialog goes without an answer, as with an ended session: the copy stays.
    delete dialog;
    // Deleting the dialog must finish the waiting coroutine, otherwise its caller would hang. It
    // is not a hand-over, so the copy has to survive it.
    QTRY_VERIFY(state->done);
    QVERIFY(copies.find(scope, key));
    // Both dialogs write to the same controller, which still holds 王敏·新. Setting it back makes the
    // second dialog open with the original name, so the new text can come only from the copy.
    name.setText(QStringLiteral("王敏"));
    dialog = makeDialog();
    // Without a submit function a valid save hands the answer straight to the caller of open() and
    // closes.
    dialog->setSubmit({});
    state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QDialog *offer = nullptr;
    QTRY_VERIFY((offer = m_window->findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    QTest::mouseClick(named<QPushButton>(offer, restore ? QStringLiteral("unsent-input-offer-restore")
                                                        : QStringLiteral("unsent-input-offer-discard")),
                      Qt::LeftButton);
    // Dropping removes the copy and leaves the editor as it was opened, so it does not count as
    // changed and can be left without a question.
    if (!restore) {
      QTRY_VERIFY(!copies.find(scope, key));
      QCOMPARE(named<ConfigInputField>(dialog, QStringLiteral("config-field:姓名"))->text(), QStringLiteral("王敏"));
      QVERIFY(!dialog->isChanged());
      copies.setScope(QString(), QString());
      return;
    }
    QTRY_COMPARE(named<ConfigInputField>(dialog, QStringLiteral("config-field:姓名"))->text(),
                 QStringLiteral("王敏·新"));
    QCOMPARE(dialog->reasonField()->text(), QStringLiteral("why"));
    // Restored input counts as a change like typed input, so leaving would ask about it again
    // until it is saved.
    QVERIFY(dialog->isChanged());
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("configuration-editor-save")), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    QCOMPARE(state->value->value()["name"], Json("王敏·新"));
    // Once the answer is handed over, both traces must be gone: the stored copy, and the editor's
    // entry in the registry that makes leaving ask.
    QVERIFY(!copies.find(scope, key));
    QVERIFY(!activity.hasUnsavedInput());
    copies.setScope(QString(), QString());
  }

  // A dropdown's choice is kept with the texts: the dialog gone unconfirmed, the same editor of
  // the same row offers it again, 恢复 picks it (and rebuilds as a pick does), the save answers it.
  void dropdownChoicesAreKeptUntilHandedOver_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("answerKey");
    // Each row names the editor to build, the label of the dropdown, a key that differs from the
    // one it opens with, and the JSON member where the pick must arrive. The person picked as head
    // or primary is m4 because only active members are offered.
    QTest::newRow("account role") << "account" << QStringLiteral("单位权限") << "viewer" << "roleKey";
    QTest::newRow("account status") << "account" << QStringLiteral("账号状态") << "removed" << "status";
    QTest::newRow("department head") << "department" << QStringLiteral("部门主管") << "m4" << "managerMemberId";
    QTest::newRow("member department") << "member" << QStringLiteral("所属部门") << "d2" << "departmentId";
    QTest::newRow("responsibility primary") << "responsibility" << QStringLiteral("主要承接者") << "m4"
                                            << "primaryMemberId";
  }
  void dropdownChoicesAreKeptUntilHandedOver() {
    QFETCH(QString, editor);
    QFETCH(QString, select);
    QFETCH(QString, picked);
    QFETCH(QString, answerKey);
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("org_member:5"));
    const QString scope = copies.scope();
    // Builds the editor from the same row every time, so the second dialog has the same copy key
    // and opens with the original choice, not the picked one.
    const auto makeDialog = [&]() -> ConfigurationEditorDialog * {
      if (editor == u"account")
        return (new EnterpriseMemberAccountDialog(
                    Json{{"id", 42}, {"name", "王敏"}, {"roleKey", "manager"}, {"accountStatus", "active"}}, m_home))
            ->dialog();
      if (editor == u"department")
        return (new DepartmentEditor(Json{{"id", "d2"}, {"name", "环保科"}, {"parentId", "d1"}}, departmentRows(),
                                     people(), m_home))
            ->dialog();
      if (editor == u"member")
        return (new MemberEditor(Json{{"id", "m1"}, {"name", "王敏"}, {"status", "active"}, {"userId", 11}},
                                 departmentRows(), people(), m_home))
            ->dialog();
      return (new ResponsibilityEditor(Json{{"id", "r1"},
                                            {"business", "operations"},
                                            {"objectType", "unit"},
                                            {"objectId", "u1"},
                                            {"objectName", "一号"},
                                            {"primaryMemberId", "m1"}},
                                       people(), std::nullopt, m_home))
          ->dialog();
    };
    // Looks the field up on every call because a pick or a restore rebuilds the fields. The
    // placeholder for a missing field equals none of the picked keys, so waiting for a pick fails
    // readably instead of dereferencing null.
    const auto choice = [&](QWidget *dialog) {
      auto *field = named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:") + select);
      return field ? field->value().toString() : QStringLiteral("(none)");
    };
    auto *dialog = makeDialog();
    const QString key = dialog->copyKey();
    copies.remove(scope, key);
    auto state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // Guards the row itself: if the dialog already opened with the picked key, the restore below
    // would prove nothing.
    QVERIFY(choice(dialog) != picked);
    named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:") + select)->didChange(picked);
    typeReason(dialog);
    QVERIFY(test::leavingAsksOnceAndStays());
    // The copy is awaited because it need not be written in the same moment as the pick.
    QTRY_VERIFY(copies.find(scope, key));
    // Gone without an answer, as with an ended session.
    delete dialog;
    QTRY_VERIFY(state->done);

    dialog = makeDialog();
    QCOMPARE(dialog->copyKey(), key);
    state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QDialog *offer = nullptr;
    QTRY_VERIFY((offer = m_window->findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    // While the offer is open the dialog still shows the row's own value; nothing is filled in
    // before the user agrees.
    QVERIFY(choice(dialog) != picked);
    QTest::mouseClick(named<QPushButton>(offer, QStringLiteral("unsent-input-offer-restore")), Qt::LeftButton);
    QTRY_COMPARE(choice(dialog), picked);
    QCOMPARE(dialog->reasonField()->text(), QStringLiteral("why"));
    QVERIFY(dialog->isChanged());
    dialog->save();
    QTRY_VERIFY(state->done);
    QVERIFY(state->value->has_value());
    // Checks the pick in the answer, not just on screen, so a restore that set the dropdown
    // without telling the editor behind it would fail here.
    QCOMPARE(json::textOf(state->value->value()[answerKey.toStdString()]), picked);
    QVERIFY(!copies.find(scope, key));
    copies.setScope(QString(), QString());
  }

  // A rebuild (a pick that changes the fields) keeps the focus on the field the user was in and
  // the scroll where it was, instead of handing both to the reason field at the bottom.
  void rebuildKeepsFocusAndScroll() {
    // The texts live in these controllers, outside the widgets, because the builder below makes
    // twelve new fields on every rebuild and binds them to the same controllers.
    std::vector<std::unique_ptr<ConfigTextController>> controllers;
    for (int i = 0; i < 12; ++i) controllers.push_back(std::make_unique<ConfigTextController>());
    auto *dialog = new ConfigurationEditorDialog(
        {QStringLiteral("编辑规则"), QString(), true},
        [&] {
          QList<QWidget *> fields;
          for (int i = 0; i < 12; ++i) fields << configInput(controllers[i].get(), QStringLiteral("字段%1").arg(i), {});
          return fields;
        },
        [] { return Json::object(); }, m_home);
    auto state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    auto *first = named<ConfigInputField>(dialog, QStringLiteral("config-field:字段1"));
    // 字段1 is the second of the twelve fields, far from the reason field at the bottom, so a focus
    // that falls back there is noticed.
    first->editor()->setFocus();
    QTRY_VERIFY(first->editor()->hasFocus());
    auto *scroll = named<QScrollArea>(dialog, QStringLiteral("configuration-editor-scroll"));
    const int before = scroll->verticalScrollBar()->value();
    dialog->rebuild();
    auto *again = named<ConfigInputField>(dialog, QStringLiteral("config-field:字段1"));
    QVERIFY(again != first);
    // The focus is on the editor inside the field, so the test asks whether the new field contains
    // the focused widget. Both this and the scroll value are polled because they may settle after
    // rebuild() returns.
    QTRY_VERIFY(again->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(!dialog->reasonField()->isAncestorOf(QApplication::focusWidget()));
    QTRY_COMPARE(scroll->verticalScrollBar()->value(), before);
    dialog->reject();
  }

  void cancelAsksOnlyAfterAChange_data() {
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<bool>("discard");
    // A rebuild alone counts as a change, since it is what a pick triggers. That lets the other
    // two rows reach the question without typing anything.
    QTest::newRow("only opened") << false << false;
    QTest::newRow("rebuilt, keep editing") << true << false;
    QTest::newRow("rebuilt, discard") << true << true;
  }

  void cancelAsksOnlyAfterAChange() {
    QFETCH(bool, rebuilt);
    QFETCH(bool, discard);
    auto *dialog = new ConfigurationEditorDialog(
        {QStringLiteral("编辑")}, [] { return QList<QWidget *>{}; }, [] { return Json::object(); }, m_home);
    auto state = test::startTask(ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    if (rebuilt) dialog->rebuild();
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("configuration-editor-cancel")), Qt::LeftButton);
    // An untouched dialog closes at once. The coroutine finishes with an empty optional, which is
    // how a caller tells a cancel from an answer.
    if (!rebuilt) {
      QTRY_VERIFY(state->done);
      QVERIFY(!state->value->has_value());
      return;
    }
    QDialog *question = nullptr;
    QTRY_VERIFY((question = m_window->findChild<QDialog *>(QStringLiteral("configuration-editor-leave-dialog"))));
    QTRY_VERIFY(question->isVisible());
    QTest::mouseClick(named<QPushButton>(question, discard ? QStringLiteral("configuration-editor-discard")
                                                           : QStringLiteral("configuration-editor-continue")),
                      Qt::LeftButton);
    if (discard) {
      QTRY_VERIFY(state->done);
      QVERIFY(!state->value->has_value());
    } else {
      // Keep editing closes the question and nothing else. The save afterwards shows that the
      // dialog still works and that its coroutine was not finished by the question.
      QTRY_VERIFY(!dialog->isAsking());
      QVERIFY(!state->done);
      QVERIFY(dialog->isVisible());
      typeReason(dialog);
      dialog->save();
      QTRY_VERIFY(state->done);
      QVERIFY(state->value->has_value());
    }
  }

  void accountDialog_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accountField");
    QTest::addColumn<QString>("expected");
    // The numeric id stays a number and goes out as memberId, accountStatus comes back as status,
    // and the two positions are joined into the single text 主管、安全员.
    QTest::newRow("existing member") << R"({"id":42,"name":"王敏","roleKey":"manager","accountStatus":"inactive","positions":["主管","安全员"]})"
                                     << QStringLiteral("王敏 · 账号权限") << false
                                     << R"({"memberId":42,"roleKey":"manager","status":"inactive","position":"主管、安全员","_reason":"调整"})";
    // An id such as member-1700000000000000 stands for a row without a membership, so the dialog
    // asks for an account and answers userId instead of memberId. The number 88 passes through a
    // text field and comes back as "88". A missing role and status become member and active.
    QTest::newRow("configuration row") << R"({"id":"member-1700000000000000","name":"李","userId":88})"
                                       << QStringLiteral("开通已有账号") << true
                                       << R"({"userId":"88","roleKey":"member","status":"active","position":"","_reason":"调整"})";
    // The role admin is not among the choices, so the dropdown is empty, yet the answer keeps it.
    // The status is treated differently: pending is answered as active.
    QTest::newRow("unknown role and status kept") << R"({"id":"7","name":"赵","roleKey":"admin","accountStatus":"pending"})"
                                                  << QStringLiteral("赵 · 账号权限") << false
                                                  << R"({"memberId":"7","roleKey":"admin","status":"active","position":"","_reason":"调整"})";
  }

  void accountDialog() {
    QFETCH(QString, row);
    QFETCH(QString, title);
    QFETCH(bool, accountField);
    QFETCH(QString, expected);
    // The static open() does not hand out its dialog, so the test finds it by object name once the
    // coroutine has created it.
    auto state = test::startTask(EnterpriseMemberAccountDialog::open(Json::parse(row.toStdString()), m_home));
    ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<ConfigurationEditorDialog *>(QStringLiteral("member-account-dialog"))));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), title);
    auto *account = named<ConfigInputField>(dialog, QStringLiteral("config-field:已注册账号编号"));
    QCOMPARE(account != nullptr, accountField);
    auto *role = named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:单位权限"));
    QVERIFY(role);
    if (row.contains(QStringLiteral("admin"))) QVERIFY(role->isEmpty());
    typeInto(dialog->reasonField()->editor(), QStringLiteral("调整"));
    dialog->save();
    QTRY_VERIFY(state->done);
    // Compares the whole object, so a surplus or missing member fails as well as a wrong value.
    QCOMPARE(state->value->value(), Json::parse(expected.toStdString()));
  }

  void accountDialogWithoutRowNeedsTheAccount() {
    auto state = test::startTask(EnterpriseMemberAccountDialog::open(std::nullopt, m_home));
    ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<ConfigurationEditorDialog *>(QStringLiteral("member-account-dialog"))));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("开通已有账号"));
    QTest::keyClicks(qobject_cast<QLineEdit *>(dialog->reasonField()->editor()), QStringLiteral("ok"));
    // The reason is filled in, so the empty account number is what refuses this first save.
    dialog->save();
    auto *account = named<ConfigInputField>(dialog, QStringLiteral("config-field:已注册账号编号"));
    QCOMPARE(account->errorText(), QStringLiteral("请填写已注册账号编号"));
    // A pick rebuilds: the typed reason and the role stay.
    auto *role = named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:单位权限"));
    // A pick through didChange rebuilds the fields, which is why the account field is looked up
    // again below before typing into it.
    role->didChange(QStringLiteral("viewer"));
    QVERIFY(dialog->isChanged());
    QTest::keyClicks(qobject_cast<QLineEdit *>(
                         named<ConfigInputField>(dialog, QStringLiteral("config-field:已注册账号编号"))->editor()),
                     QStringLiteral("5"));
    QTRY_VERIFY(dialog->isVisible());
    VERIFY_LAYOUT(m_window.get());
    // Shrinks the window with the dialog open, so the layout is checked both at 1280 by 720 and at
    // this tighter size.
    m_window->resize(800, 600);
    // The overlay, the dialog and its scroll area settle over a few layout passes.
    QTRY_VERIFY_WITH_TIMEOUT(test::layoutFaults(m_window.get()).isEmpty(), 10000);
    VERIFY_LAYOUT(m_window.get());
    dialog->save();
    QTRY_VERIFY(state->done);
    const Json answer = state->value->value();
    QCOMPARE(answer["userId"], Json("5"));
    QCOMPARE(answer["roleKey"], Json("viewer"));
    QCOMPARE(answer["_reason"], Json("ok"));
  }


  void newDepartmentGetsItsIdOnSave() {
    auto &editor = *new DepartmentEditor(std::nullopt, departmentRows(), people());
    // Without a parent the dialog belongs to nobody, so the test owns it through this pointer. It
    // is never opened: save() runs the same checks, and its result is read from answer().
    std::unique_ptr<QDialog> owner(editor.dialog());
    ConfigurationEditorDialog *dialog = editor.dialog();
    QCOMPARE(dialog->title(), QStringLiteral("添加部门"));
    QCOMPARE(choiceKeys(dialog, QStringLiteral("上级部门")), (QStringList{QString(), QStringLiteral("d1"), QStringLiteral("d2")}));
    // Only active members head a department.
    QCOMPARE(choiceKeys(dialog, QStringLiteral("部门主管")), (QStringList{QString(), QStringLiteral("m1"), QStringLiteral("m4")}));
    auto *name = named<ConfigInputField>(dialog, QStringLiteral("config-field:部门名称"));
    typeInto(name->editor(), QStringLiteral(" QA "));
    typeReason(dialog);
    dialog->save();
    const Json answer = dialog->answer().value();
    const QString id = json::qstr(answer["id"].get<std::string>());
    // A new row has no id, so the editor makes one: dept- followed by exactly 16 digits. The name
    // typed as " QA " is trimmed in the same answer, and untouched dropdowns are answered as empty
    // texts, not left out.
    QVERIFY2(QRegularExpression(QStringLiteral("^dept-[0-9]{16}$")).match(id).hasMatch(), qPrintable(id));
    QCOMPARE(answer["name"], Json("QA"));
    QCOMPARE(answer["parentId"], Json(""));
    QCOMPARE(answer["managerMemberId"], Json(""));
  }

  void aDepartmentIsNotItsOwnParent() {
    // The parent "gone" is in no department row, and extra is a member the editor has no field
    // for. Both must come back unchanged, or saving one edit would silently lose data of the row.
    auto &editor = *new DepartmentEditor(Json{{"id", "d2"}, {"name", "环保科"}, {"parentId", "gone"}, {"extra", 1}}, departmentRows(), people());
    std::unique_ptr<QDialog> owner(editor.dialog());
    QCOMPARE(editor.dialog()->title(), QStringLiteral("编辑部门"));
    QCOMPARE(choiceKeys(editor.dialog(), QStringLiteral("上级部门")), (QStringList{QString(), QStringLiteral("d1")}));
    // A parent that no longer exists shows no choice and is answered unchanged.
    QVERIFY(named<kit::AppDropdownButtonFormField>(editor.dialog(), QStringLiteral("config-select:上级部门"))->isEmpty());
    typeReason(editor.dialog());
    editor.dialog()->save();
    const Json answer = editor.dialog()->answer().value();
    QCOMPARE(answer["id"], Json("d2"));
    QCOMPARE(answer["parentId"], Json("gone"));
    QCOMPARE(answer["extra"], Json(1));
  }

  void positionsAreSplit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("positions");
    // The separators are the full-width comma, the enumeration comma and the plain comma. The
    // blank piece between 、 and , is dropped and the others are trimmed, which leaves three
    // positions.
    QTest::newRow("three separators") << QStringLiteral(" 主管，安全员、 , 采样员 ")
                                      << QStringList{QStringLiteral("主管"), QStringLiteral("安全员"), QStringLiteral("采样员")};
    QTest::newRow("empty") << QString() << QStringList{};
  }

  void positionsAreSplit() {
    QFETCH(QString, text);
    QFETCH(QStringList, positions);
    QCOMPARE(MemberEditor::splitPositions(text), positions);
  }

  void memberEditorAnswersItsRow() {
    auto &editor = *new MemberEditor(Json{{"id", "m1"}, {"name", "王敏"}, {"status", "active"}, {"userId", 11}, {"roleKey", "manager"}},
                        departmentRows(), people());
    std::unique_ptr<QDialog> owner(editor.dialog());
    ConfigurationEditorDialog *dialog = editor.dialog();
    QCOMPARE(dialog->title(), QStringLiteral("编辑人员"));
    // Neither the edited member nor inactive or pending ones manage it.
    QCOMPARE(choiceKeys(dialog, QStringLiteral("直属管理者")), (QStringList{QString(), QStringLiteral("m4")}));
    auto *userId = qobject_cast<QLineEdit *>(named<ConfigInputField>(dialog, QStringLiteral("config-field:已加入账号"))->editor());
    // Empties the account number as a user would. The answer must then hold an empty text for
    // userId, not the 11 the row came with.
    userId->selectAll();
    QTest::keyClick(userId, Qt::Key_Delete);
    Q_EMIT userId->textEdited(userId->text());
    named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:所属部门"))->didChange(QStringLiteral("d2"));
    typeReason(dialog);
    dialog->save();
    const Json answer = dialog->answer().value();
    QCOMPARE(answer["userId"], Json(""));
    QCOMPARE(answer["departmentId"], Json("d2"));
    QCOMPARE(answer["roleKey"], Json("manager"));
    // The row has no positions member, and the answer gives an empty array for it instead of
    // leaving it out.
    QCOMPARE(answer["positions"], Json::array());
  }

  void responsibilityFromAPartialRow() {
    // The row brings just the business; m4 is passed separately as the member to start with as
    // primary. The scope dropdown falls back to unit because the row has no objectType.
    auto &editor = *new ResponsibilityEditor(Json{{"business", "waste"}}, people(), QStringLiteral("m4"));
    std::unique_ptr<QDialog> owner(editor.dialog());
    ConfigurationEditorDialog *dialog = editor.dialog();
    QCOMPARE(dialog->title(), QStringLiteral("维护业务责任"));
    QCOMPARE(named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:业务领域"))->value().toString(), QStringLiteral("waste"));
    QCOMPARE(named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:负责范围"))->value().toString(), QStringLiteral("unit"));
    QCOMPARE(choiceKeys(dialog, QStringLiteral("主要承接者")), (QStringList{QString(), QStringLiteral("m1"), QStringLiteral("m4")}));
    // The primary member is no collaborator chip; pending and inactive members are none either.
    QVERIFY(!named<kit::Chip>(dialog, QStringLiteral("collaborator-chip:m4")));
    QVERIFY(!named<kit::Chip>(dialog, QStringLiteral("collaborator-chip:m2")));
    QVERIFY(named<kit::Chip>(dialog, QStringLiteral("collaborator-chip:m1")));
    // Required object fields refuse at the field.
    typeReason(dialog);
    dialog->save();
    QCOMPARE(named<ConfigInputField>(dialog, QStringLiteral("config-field:对象名称"))->errorText(), QStringLiteral("请填写对象名称"));
    QCOMPARE(named<ConfigInputField>(dialog, QStringLiteral("config-field:对象编号"))->errorText(), QStringLiteral("请填写对象编号"));
    // A refused save leaves no answer behind, so a caller cannot take one from a dialog that
    // failed its checks.
    QVERIFY(!dialog->answer());
  }

  void responsibilityChoicesAndChips() {
    // m4 is coordinator and collaborator at once, so making it primary below has to take it out of
    // the second list. Inside the braces a list of plain texts such as view and fill becomes a
    // JSON array, while key and value pairs become an object.
    Json row{{"id", "r1"}, {"business", "operations"}, {"objectType", "unit"}, {"objectId", "u1"}, {"objectName", "一号"},
             {"primaryMemberId", "m1"}, {"coordinatorMemberId", "m4"}, {"collaboratorMemberIds", {"m4"}},
             {"permissions", {"view", "fill"}}};
    auto &editor = *new ResponsibilityEditor(row, people(), std::nullopt);
    std::unique_ptr<QDialog> owner(editor.dialog());
    ConfigurationEditorDialog *dialog = editor.dialog();
    // Clearing the coordinator drops the key.
    named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:事项统筹人"))->didChange(QString());
    // Unselecting and selecting a permission moves it to the end.
    named<kit::Chip>(dialog, QStringLiteral("permission-chip:view"))->setSelected(false);
    named<kit::Chip>(dialog, QStringLiteral("permission-chip:view"))->setSelected(true);
    // m4 as primary hides its chip and drops it from the collaborators; m1 comes back as a chip.
    named<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("config-select:主要承接者"))->didChange(QStringLiteral("m4"));
    QVERIFY(!named<kit::Chip>(dialog, QStringLiteral("collaborator-chip:m4")));
    QVERIFY(named<kit::Chip>(dialog, QStringLiteral("collaborator-chip:m1")));
    QVERIFY(dialog->isChanged());
    typeReason(dialog);
    dialog->save();
    const Json answer = dialog->answer().value();
    QVERIFY(!answer.contains("coordinatorMemberId"));
    QVERIFY(!answer.contains("reviewerMemberId"));
    QCOMPARE(answer["primaryMemberId"], Json("m4"));
    // The list started as m4 alone, which became primary, so nothing is left. m1 is offered as a
    // chip again but not selected, and so is not in the answer.
    QCOMPARE(answer["collaboratorMemberIds"], Json::array());
    // Permissions keep the order of selection: view, fill becomes fill when view is unselected,
    // then fill, view when it is selected again.
    QCOMPARE(answer["permissions"], (Json{"fill", "view"}));
    QCOMPARE(answer["id"], Json("r1"));
    QCOMPARE(answer["_reason"], Json("why"));
  }

  void makersAreRegisteredAndReset() {
    // The makers are one setting for the whole program, and an unset one tests as false. This
    // holds as long as no earlier test has registered any.
    QVERIFY(!configurationSectionMakers().recordRulesPanel);
    ConfigurationSectionMakers makers;
    makers.formPreview = [](QWidget *, Json, Json, QList<Json>) -> QCoro::Task<> { co_return; };
    setConfigurationSectionMakers(makers);
    QVERIFY(configurationSectionMakers().formPreview);
    // Setting an empty struct clears every maker at once, so none stays registered after the test.
    setConfigurationSectionMakers({});
    QVERIFY(!configurationSectionMakers().formPreview);
  }

 private:
  // Owns the widget tree of the current test. The two raw pointers below are for access and are
  // good only between init() and cleanup().
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
VELTRO_TEST_MAIN(ConfigurationDialogsTest)
#include "configuration_dialogs_test.moc"
