// The form template editor, its field editor, the object selection and the fill preview: initial
// values, the row they answer, the maintenance fields, point loads, numbered previews and layout.

#include "await_task.h"
#include "layout_walker.h"
#include "members/services/enterprise_configuration_service.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/form_template_editor.h"
#include "rules/widgets/form_template_preview.h"
#include "rules/widgets/template_object_selection.h"
#include "rules/widgets/workflow_template_editor.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

using namespace veltro;
using namespace veltro::rules;

namespace {

Json j(const char *text) { return json::parse(text); }

void typeInto(QWidget *editor, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(editor);
  QVERIFY(edit);
  edit->setFocus();
  edit->selectAll();
  edit->insert(text);
  Q_EMIT edit->textEdited(edit->text());
}

members::ConfigInputField *input(QWidget *dialog, const QString &label) {
  for (auto *field : dialog->findChildren<members::ConfigInputField *>()) {
    if (field->label() == label) return field;
  }
  return nullptr;
}

kit::AppDropdownButtonFormField *select(QWidget *dialog, const QString &label) {
  for (auto *field : dialog->findChildren<kit::AppDropdownButtonFormField *>()) {
    if (field->objectName() == QStringLiteral("config-select:") + label) return field;
  }
  return nullptr;
}

// A preview answer that the test releases by hand.
struct Gate : QObject {
  Q_OBJECT
 public:
  void release() { Q_EMIT released(); }
 Q_SIGNALS:
  void released();
};

}  // namespace

class TemplateEditorsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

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
    m_window.reset();
    QCoreApplication::processEvents();
  }

  void newTemplate() {
    auto *editor = new FormTemplateEditor(std::nullopt, Json::object(), {}, false, {}, {}, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(editor->title(), QStringLiteral("新建运行记录模板"));
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    typeInto(input(dialog, QStringLiteral("表单名称"))->editor(), QStringLiteral("巡检"));
    typeInto(input(dialog, QStringLiteral("用途"))->editor(), QStringLiteral("日常"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("新建"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    QVERIFY(json::qstr(row["id"].get<std::string>()).startsWith(QStringLiteral("form-")));
    QCOMPARE(row["templateId"], Json(nullptr));
    QCOMPARE(row["version"], Json(1));
    for (const auto &[key, value] : std::initializer_list<std::pair<const char *, const char *>>{
             {"business", "operations"}, {"recordKind", "record"}, {"objectType", "unit"}, {"period", "daily"},
             {"reviewMode", "periodic"}, {"reviewerMemberId", ""}, {"status", "draft"}}) {
      QCOMPARE(row[key], Json(value));
    }
    QCOMPARE(row["fields"], Json::array());
  }

  void existingTemplateKeepsKeys() {
    const Json given = j(R"({"id":"t1","version":4,"name":"旧","purpose":"p","business":"waste","objectTypes":["unit"],
      "reviewerMemberId":"gone","custom":1,"fields":[{"id":"a","label":"A"},{"id":"b","label":"B","required":true}]})");
    const Json config = j(R"({"members":[{"id":"m1","name":"张三","status":"active"}]})");
    auto *editor = new FormTemplateEditor(given, config, {}, false, {}, {}, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(editor->title(), QStringLiteral("调整表单"));
    QVERIFY(!select(dialog, QStringLiteral("记录用途")));  // not operations
    QVERIFY(select(dialog, QStringLiteral("审核／关注人员"))->isEmpty());
    const auto ups = dialog->findChildren<QPushButton *>("form-template-field-up");
    QCOMPARE(ups.size(), 2);
    // The row's buttons sit level with the field name, and its facts start where the name's label does.
    QTest::qWait(0);
    const auto cards = dialog->findChildren<QWidget *>("form-template-field");
    QCOMPARE(cards.size(), 2);
    for (QWidget *card : cards) {
      auto *open = card->findChild<kit::Button *>("form-template-field-open");
      auto *facts = card->findChild<QLabel *>("form-template-field-subtitle");
      QVERIFY(open && facts);
      for (const char *name : {"form-template-field-up", "form-template-field-down", "form-template-field-remove"}) {
        auto *button = card->findChild<QPushButton *>(name);
        QVERIFY(button);
        QVERIFY2(std::abs(button->geometry().center().y() - open->geometry().center().y()) <= 1, name);
      }
      QVERIFY(facts->geometry().top() >= open->geometry().bottom());
      const int nameLeft = open->x() + open->contentLeft();
      const int factsLeft = facts->x() + facts->contentsRect().left();
      QVERIFY2(std::abs(nameLeft - factsLeft) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(nameLeft).arg(factsLeft)));
    }
    editor->changeObjectType(QStringLiteral("unit"));  // the same type sets no flag
    editor->moveField(1, -1);
    QCOMPARE(editor->fieldRows().first()["id"], Json("b"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("改"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    QCOMPARE(row["id"], Json("t1"));
    QCOMPARE(row["templateId"], Json("t1"));
    QCOMPARE(row["version"], Json(4));
    QCOMPARE(row["custom"], Json(1));
    QCOMPARE(row["reviewerMemberId"], Json("gone"));
    QCOMPARE(row["objectTypes"], Json({"unit"}));
    QCOMPARE(row["recordKind"], Json("record"));
  }

  void maintenanceAndTypeChange() {
    const Json given = j(R"({"id":"t","objectTypes":["unit","system"],"objectIds":["u1"],"fields":[{"id":"x"}]})");
    auto *editor = new FormTemplateEditor(given, Json::object(), {}, false, {}, {}, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    editor->changeKind(QStringLiteral("maintenance"));
    QCOMPARE(editor->title(), QStringLiteral("维护保养模板"));
    QCOMPARE(editor->fieldRows().size(), 3);
    QCOMPARE(editor->fieldRows().at(2)["id"], Json("result"));
    QVERIFY(!dialog->findChild<QPushButton *>("form-template-add-field"));
    QVERIFY(!dialog->findChild<QPushButton *>("form-template-field-up"));
    editor->changeKind(QStringLiteral("record"));
    QVERIFY(editor->fieldRows().isEmpty());
    editor->changeObjectType(QStringLiteral("system"));
    const Json row = editor->value();
    QCOMPARE(row["objectTypes"], Json({"system"}));
    QCOMPARE(row["objectIds"], Json::array());
    dialog->reject();
  }

  void focusObjectLocksScope() {
    const Json focus = j(R"({"business":"operations","objectType":"unit","objectIds":["u1"],"objectId":"u1","objectName":"一号"})");
    auto *editor = new FormTemplateEditor(focus, Json::object(), {}, true, {}, {}, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(editor->title(), QStringLiteral("调整运行记录模板"));
    QCOMPARE(dialog->findChild<QLabel *>("form-template-business-text")->text(), QStringLiteral("业务领域：运维管理"));
    QVERIFY(!select(dialog, QStringLiteral("适用对象类型")));
    QVERIFY(!dialog->findChild<QPushButton *>("template-objects-choose"));
    const Json row = editor->value();
    QCOMPARE(row["objectName"], Json("一号"));
    QCOMPARE(row["templateId"], Json(nullptr));
    dialog->reject();
  }

  void fieldEditorAutomatic() {
    int loads = 0;
    auto gate = std::make_shared<Gate>();
    LoadPoints loader = [&loads, gate]() -> QCoro::Task<QList<Json>> {
      ++loads;
      co_await qCoro(gate.get(), &Gate::released);
      co_return QList<Json>{j(R"({"machine_id":7,"sensor_id":"c","sensor_name":"电流","sensor_unit":"A"})")};
    };
    auto *editor = new TemplateFieldEditor(std::nullopt, {}, false, loader, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QPushButton *>("configuration-editor-save")->text(), QStringLiteral("确定"));
    typeInto(input(dialog, QStringLiteral("字段名称"))->editor(), QStringLiteral("电流"));
    editor->setSource(QStringLiteral("automatic"));
    QVERIFY(editor->loading());
    async::runDetached(editor->loadSources());  // one load at a time
    QCOMPARE(loads, 1);
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel *>("template-field-message")->text(),
             QStringLiteral("请选择已授权的数值测点和取值方式"));
    gate->release();
    QTRY_VERIFY(!editor->loading());
    editor->choosePoint(QStringLiteral("7|c"));
    QCOMPARE(input(dialog, QStringLiteral("单位"))->text(), QStringLiteral("A"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json field = **state->value;
    QCOMPARE(field["type"], Json("number"));
    QCOMPARE(field["automaticSource"], j(R"({"machineId":7,"sensorId":"c","statistic":"last"})"));
    QVERIFY(!field.contains("defaultValue"));
    QVERIFY(json::qstr(field["id"].get<std::string>()).startsWith(QStringLiteral("field-")));
  }

  void fieldEditorFailedLoad() {
    LoadPoints loader = []() -> QCoro::Task<QList<Json>> {
      throw members::EnterpriseConfigurationApiException(QStringLiteral("x"), 502);
      co_return QList<Json>{};
    };
    const Json field = j(R"({"id":"f","label":"流量","type":"number","source":"automatic",
                             "automaticSource":{"machineId":1,"sensorId":"s","statistic":"avg"}})");
    auto *editor = new TemplateFieldEditor(field, {}, false, loader, m_home);
    auto state = test::startTask(members::ConfigurationEditorDialog::open(editor->dialog()));
    QTRY_VERIFY(editor->dialog()->findChild<QLabel *>("template-field-load-error"));
    QCOMPARE(editor->dialog()->findChild<QLabel *>("template-field-load-error")->text(),
             QStringLiteral("授权测点暂时无法读取，请重试"));
    QVERIFY(!editor->fieldValue().contains("automaticSource"));  // the stored point is not among the rows
    editor->dialog()->reject();
  }

  void fieldConditions_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Json>("equals");
    QTest::addColumn<QString>("error");
    QTest::newRow("number") << QStringLiteral("number") << QStringLiteral("5") << Json(5) << QString();
    QTest::newRow("bad number") << QStringLiteral("number") << QStringLiteral("x") << Json() << QStringLiteral("请填写有效数值");
    QTest::newRow("boolean yes") << QStringLiteral("boolean") << QStringLiteral("TRUE") << Json(true) << QString();
    QTest::newRow("boolean bad") << QStringLiteral("boolean") << QStringLiteral("也许") << Json() << QStringLiteral("请填写是或否");
    QTest::newRow("text") << QStringLiteral("text") << QStringLiteral(" 异常 ") << Json("异常") << QString();
    QTest::newRow("empty") << QStringLiteral("text") << QString() << Json() << QStringLiteral("请填写条件值");
  }
  void fieldConditions() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(Json, equals);
    QFETCH(QString, error);
    const QList<Json> others{Json{{"id", "c"}, {"label", "条件"}, {"type", json::str(kind)}}};
    const Json field = Json{{"id", "f"}, {"label", "说明"}, {"type", "text"}, {"requiredWhen", {{"fieldId", "c"}, {"equals", ""}}}};
    auto *editor = new TemplateFieldEditor(field, others, false, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    typeInto(input(dialog, QStringLiteral("该字段等于以下值时必填"))->editor(), text);
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    if (!error.isEmpty()) {
      QCOMPARE(dialog->findChild<QLabel *>("template-field-condition-error")->text(), error);
      QVERIFY(!state->done);
      dialog->reject();
      return;
    }
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    QCOMPARE(row["required"], Json(false));
    QCOMPARE(row["requiredWhen"]["equals"], equals);
  }

  void fillModes() {
    const Json field = j(R"({"id":"d","label":"时间","type":"datetime","inputMode":"tap_time","defaultValue":"x"})");
    auto *editor = new TemplateFieldEditor(field, {}, false, {}, m_home);
    const Json value = editor->fieldValue();
    QCOMPARE(value["inputMode"], Json("tap_time"));
    QVERIFY(!value.contains("defaultKind"));
    QVERIFY(!value.contains("defaultValue"));
    const Json text = j(R"({"id":"t","label":"单位","type":"text","unit":"kg"})");
    auto *other = new TemplateFieldEditor(text, {}, false, {}, m_home);
    QCOMPARE(other->fieldValue()["unit"], Json("kg"));
    delete other->dialog();
    delete editor->dialog();
  }

  void objectChoice() {
    const QList<Json> objects{j(R"({"id":"u1","type":"unit","name":"一号 单元","code":"A1"})"),
                              j(R"({"id":"u2","type":"unit","name":"二号 单元","code":"B2"})")};
    TemplateObjectChoiceModel model(templateObjectCandidates(Json::object(), objects, QStringLiteral("unit"),
                                                             QStringLiteral("operations"), {}),
                                    objects, {"gone", "u1", "u1"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.chosen(), (QStringList{"gone", "u1"}));
    model.setQuery(QStringLiteral("单元 二号"));
    QCOMPARE(model.rowCount(), 1);
    model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(model.chosen(), (QStringList{"gone", "u1", "u2"}));
    model.setQuery(QString());
    model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(model.chosen(), (QStringList{"gone", "u2"}));
    QCOMPARE(templateObjectDialogHeight(2, 720), 2 * 64 + 124);
    QCOMPARE(templateObjectDialogHeight(50, 720), 396);
  }

  void objectSelectionDialog() {
    const QList<Json> objects{j(R"({"id":"u1","type":"unit","name":"一号"})")};
    QList<QStringList> changes;
    auto *selection = new TemplateObjectSelection(Json::object(), objects, QStringLiteral("unit"), QStringLiteral("operations"),
                                                  {}, false, {}, [&](QStringList ids) { changes << ids; });
    m_home->layout()->addWidget(selection);
    QCOMPARE(selection->findChild<QPushButton *>("template-objects-choose")->text(), QStringLiteral("选择具体对象"));
    auto run = test::startTask(selection->choose());
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QWidget *>("template-objects-dialog")) && dialog->isVisible());
    QCOMPARE(dialog->width(), 440);
    auto *list = dialog->findChild<QListView *>("template-objects-list");
    list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QTest::mouseClick(dialog->findChild<QPushButton *>("template-objects-confirm"), Qt::LeftButton);
    QTRY_VERIFY(run->done);
    QCOMPARE(changes, QList<QStringList>{{"u1"}});
  }

  // A search down to one match shrinks the dialog, but its parts never pile up.
  void objectSelectionSearchKeepsTheLayout() {
    QList<Json> objects{j(R"({"id":"u1","type":"unit","name":"一号脱硫塔"})")};
    for (int i = 2; i <= 8; ++i) objects << Json{{"id", "u" + std::to_string(i)}, {"type", "unit"}, {"name", std::to_string(i) + "号除尘器"}};
    auto *selection = new TemplateObjectSelection(Json::object(), objects, QStringLiteral("unit"), QStringLiteral("operations"),
                                                  {}, false, {}, {});
    m_home->layout()->addWidget(selection);
    auto run = test::startTask(selection->choose());
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QWidget *>("template-objects-dialog")) && dialog->isVisible());
    auto *search = dialog->findChild<kit::AppInlineSearch *>("template-objects-search");
    auto *share = dialog->findChild<QWidget *>("template-objects-share");
    auto *list = dialog->findChild<QListView *>("template-objects-list");
    const int fullHeight = dialog->height();
    search->lineEdit()->setFocus();
    search->lineEdit()->insert(QStringLiteral("脱硫"));
    QTRY_COMPARE(list->model()->rowCount(), 1);
    QTRY_VERIFY2(dialog->height() < fullHeight, qPrintable(QStringLiteral("%1 / %2").arg(dialog->height()).arg(fullHeight)));
    QTRY_VERIFY(share->isVisible() && list->height() >= TemplateObjectSelection::kRowHeight);
    QVERIFY(search->geometry().bottom() < share->geometry().top());
    QVERIFY(share->geometry().bottom() < list->geometry().top());
    QTRY_VERIFY_WITH_TIMEOUT(test::layoutFaults(dialog).isEmpty(), 10000);
    VERIFY_LAYOUT(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>("template-objects-cancel"), Qt::LeftButton);
    QTRY_VERIFY(run->done);
  }

  void workflowForFocusObject() {
    const Json focus = j(R"({"business":"waste","objectType":"warehouse","objectIds":["w1"],"objectId":"w1","objectName":"库"})");
    auto *editor = new WorkflowTemplateEditor(focus, Json::object(), {}, true, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("调整流程"));
    QCOMPARE(dialog->findChild<QLabel *>("workflow-template-business-text")->text(), QStringLiteral("业务领域：固废管理"));
    QVERIFY(!select(dialog, QStringLiteral("适用对象类型")));
    const Json row = editor->value();
    QVERIFY(json::qstr(row["id"].get<std::string>()).startsWith(QStringLiteral("workflow-")));
    QCOMPARE(row["templateId"], Json(nullptr));
    QCOMPARE(row["objectName"], Json("库"));
    QCOMPARE(row["objectIds"], Json({"w1"}));
    dialog->reject();
  }

  void workflowStepsAndPeople() {
    const Json given = j(R"({"id":"w","name":"整改","purpose":"p","closeCondition":"c","coordinatorMemberId":"m1",
      "reviewerMemberId":"m1","objectType":"unit","objectIds":["u1"],
      "steps":[{"id":"s1","name":"一"},{"id":"s2","name":"二"},{"id":"s3","name":"三"}]})");
    const Json config = j(R"({"members":[{"id":"m1","name":"张三","status":"active","userId":3}]})");
    auto *editor = new WorkflowTemplateEditor(given, config, {}, false, {}, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    const auto ups = dialog->findChildren<QPushButton *>("workflow-template-step-up");
    const auto downs = dialog->findChildren<QPushButton *>("workflow-template-step-down");
    QVERIFY(!ups.first()->isEnabled());
    QVERIFY(!downs.last()->isEnabled());
    QTest::mouseClick(downs.first(), Qt::LeftButton);
    QCOMPARE(editor->steps().at(1)["id"], Json("s1"));
    editor->moveStep(2, -1);
    QCOMPARE(editor->steps().at(1)["id"], Json("s3"));
    editor->changeObjectType(QStringLiteral("site"));
    select(dialog, QStringLiteral("统筹人员"))->didChange(QString());
    select(dialog, QStringLiteral("审核人员"))->didChange(QString());
    typeInto(dialog->reasonField()->editor(), QStringLiteral("调"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    QVERIFY(!row.contains("coordinatorMemberId"));
    QVERIFY(!row.contains("reviewerMemberId"));
    QCOMPARE(row["objectIds"], Json::array());
    QCOMPARE(row["templateId"], Json("w"));
    QCOMPARE(row["steps"][0]["id"], Json("s2"));
  }

  void stepHours_data() {
    QTest::addColumn<QString>("hours");
    QTest::addColumn<Json>("saved");
    QTest::newRow("fraction") << QStringLiteral("1.5") << Json(1.5);
    QTest::newRow("whole") << QStringLiteral("24") << Json(24.0);
    QTest::newRow("empty") << QString() << Json(nullptr);
    QTest::newRow("zero") << QStringLiteral("0") << Json("refused");
    QTest::newRow("negative") << QStringLiteral("-2") << Json("refused");
    QTest::newRow("text") << QStringLiteral("abc") << Json("refused");
    QTest::newRow("infinite") << QStringLiteral("inf") << Json("refused");
  }
  void stepHours() {
    QFETCH(QString, hours);
    QFETCH(Json, saved);
    const Json config = j(R"({"members":[{"id":"m1","name":"张三","status":"active"}]})");
    auto *editor = new WorkflowStepEditor(j(R"({"id":"s","name":"办","requirements":"r","returnTo":"m1"})"), config, m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    typeInto(input(dialog, QStringLiteral("时限（小时）"))->editor(), hours);
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    if (saved == Json("refused")) {
      QCOMPARE(dialog->findChild<QLabel *>("workflow-step-hours-error")->text(), QStringLiteral("请填写大于0的有效小时数"));
      QVERIFY(!state->done);
      dialog->reject();
      return;
    }
    QTRY_VERIFY(state->done);
    const Json step = **state->value;
    QCOMPARE(step["dueHours"], saved);
    QCOMPARE(step["reviewerMemberId"], Json("m1"));
  }

  void stepPositionRequired() {
    auto *editor = new WorkflowStepEditor(j(R"({"name":"办","requirements":"r","assigneeSource":"position","reviewerMemberId":"x"})"),
                                          j(R"({"members":[{"id":"m1","status":"active"}]})"), m_home);
    auto *dialog = editor->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(editor->positions().isEmpty());
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel *>("workflow-step-position-error")->text(), QStringLiteral("请选择承接岗位"));
    QVERIFY(!state->done);
    QVERIFY(!editor->value().contains("reviewerMemberId"));  // returnTo is the coordinator
    dialog->reject();
  }

  void previewLatestAnswerOnly() {
    const Json templateRow = j(R"({"name":"运行表","business":"operations","objectType":"unit",
      "fields":[{"id":"i","label":"电流","type":"number","source":"automatic"}]})");
    const Json config = j(R"({"recordRules":[{"automaticRuleId":1,"objectType":"unit","objectId":"A"},
                                              {"automaticRuleId":1,"objectType":"unit","objectId":"B"}]})");
    Gate gateA;
    Gate gateB;
    QStringList asked;
    PreviewRecord preview = [&](Json, QString objectId, Json) -> QCoro::Task<Json> {
      asked << objectId;
      if (objectId == u"A") {
        co_await qCoro(&gateA, &Gate::released);
        throw members::EnterpriseConfigurationApiException(QStringLiteral("A 失败"), 400);
      }
      co_await qCoro(&gateB, &Gate::released);
      co_return j(R"({"formSnapshot":{},"values":{"i":{"value":5,"source":"automatic"}}})");
    };
    FormTemplatePreview view(templateRow, config, {}, preview, std::nullopt);
    QVERIFY(view.usesSource());
    QCOMPARE(view.previewObjectRows().size(), 2);
    QVERIFY(asked.isEmpty());  // two objects: it waits for a choice
    view.chooseObject(QStringLiteral("A"));
    view.chooseObject(QStringLiteral("B"));
    gateB.release();
    QTRY_VERIFY(!view.loading());
    gateA.release();
    QTest::qWait(10);
    QVERIFY(!view.error());
    QCOMPARE(view.previewValues()["i"]["value"], Json(5));
  }

  void previewWithoutSource() {
    const Json templateRow = j(R"({"name":"表","fields":[{"id":"a","label":"A","type":"text","defaultValue":"好"}]})");
    FormTemplatePreview view(templateRow, Json::object(), {}, {}, std::nullopt);
    QVERIFY(!view.usesSource());
    QVERIFY(view.findChild<QWidget *>("preview-fields"));
    QCOMPARE(view.previewValues()["a"]["value"], Json("好"));
    const Json automatic = j(R"({"name":"表","fields":[{"id":"a","source":"automatic"}]})");
    FormTemplatePreview none(automatic, Json::object(), {}, [](Json, QString, Json) -> QCoro::Task<Json> { co_return Json(); },
                             std::nullopt);
    QVERIFY(none.findChild<QLabel *>("preview-no-objects"));
  }

  void previewIncomplete() {
    const Json templateRow = j(R"({"business":"operations","objectType":"unit","fields":[]})");
    PreviewRecord preview = [](Json, QString, Json) -> QCoro::Task<Json> { co_return j(R"({"values":{}})"); };
    FormTemplatePreview view(templateRow, Json::object(), {}, preview,
                             j(R"({"automaticRuleId":1,"objectType":"unit","objectId":"A"})"));
    QTRY_VERIFY(view.error().has_value());
    QCOMPARE(*view.error(), QStringLiteral("预览内容不完整"));
  }

  void previewDialogLayout() {
    m_window->resize(800, 600);
    const Json templateRow = j(R"({"name":"表","purpose":"用途","attachmentRequirement":"照片",
      "fields":[{"id":"a","label":"A","type":"text"},{"id":"b","label":"B","type":"number","unit":"m"}]})");
    auto run = test::startTask(openFormTemplatePreview(m_home, templateRow, Json::object(), {}, {}, std::nullopt));
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QWidget *>("form-template-preview-dialog")) && dialog->isVisible());
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    QTest::mouseClick(dialog->findChild<QPushButton *>("form-template-preview-close"), Qt::LeftButton);
    QTRY_VERIFY(run->done);
  }

 private:
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(TemplateEditorsTest)
#include "template_editors_test.moc"
