// The configuration page with this area's sections registered: a manual rule saved through the
// page's write ("save" with the reason), a template published and a template disabled with the typed
// reason, against a small fake of "enterprise_configuration.php".

#include "await_task.h"
#include "foundation/async/guarded.h"
#include "members/controllers/enterprise_configuration_editor.h"
#include "endpoint_test.h"
#include "layout_walker.h"
#include "members/screens/enterprise_configuration_screen.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/configuration_section_makers.h"
#include "rules/widgets/record_rule_editor.h"
#include "rules/widgets/record_rules_panel.h"
#include "rules/widgets/rules_sections.h"
#include "rules/widgets/templates_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::test;

namespace {

// Both the GET and the POST handler are registered under this path, and the conflict test counts
// the GETs on it to see that the settings were read again.
const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

struct ConfigServer {
  Json config;
  // Goes up by one for an accepted write and also for a simulated conflict; the fake never
  // compares it with a revision in the request.
  qint64 revision = 1;
  bool manager = true;
  // Bodies of the requests other than "load", in order of arrival. Refused ones are included, so a
  // 409 followed by a successful save counts as 2.
  QList<Json> writes;
  // Applied to accepted writes only: loads, 409 and 400 answers carry no delay from here.
  std::chrono::milliseconds writeDelay{0};

  ServerReply snapshot() const {
    return FakeReply::json(200, Json{{"success", true},
                                     {"data", {{"enterpriseId", "e1"}, {"revision", revision}, {"config", config},
                                               {"actor", {{"isManager", manager}, {"memberId", "m1"}}}}}});
  }
  // Saves refused with 409 before one goes through (another instance changed the settings).
  int conflicts = 0;

  // A GET names its action in the query, other methods in the JSON body, where a missing action
  // reads as an empty string and ends in the 400 branch, or in a 409 while conflicts are left.
  ServerReply handle(const ServerRequest &request) {
    const QString action = request.method == "GET" ? request.queryValue(QStringLiteral("action"))
                                                    : json::qstr(requestJson(request).value("action", ""));
    // Returning before the append keeps reads out of `writes`.
    if (action == u"load") return snapshot();
    const Json body = requestJson(request);
    writes.append(body);
    // Checked before the action is looked at, so a refused write leaves `config` untouched. The
    // revision still moves, as if someone else had saved: with `conflicts` 1 and revision 1, the
    // first save gets 409 and leaves revision 2, the second goes through and answers with 3.
    if (conflicts > 0) {
      --conflicts;
      ++revision;
      return FakeReply::json(409, Json{{"success", false}, {"error", "设置已被修改"}});
    }
    if (action == u"save") {
      // The whole configuration is replaced, so a save has to send the complete object; anything
      // left out is gone from the next snapshot.
      config = body["config"];
    } else if (action == u"publish_template") {
      Json row = body["template"];
      config["formTemplates"].push_back(row);
    } else if (action == u"disable_template") {
      // Only the id is listed; the row in `formTemplates` keeps its own status.
      config["disabledTemplateIds"].push_back(body["templateVersionId"]);
    } else {
      return FakeReply::json(400, Json{{"success", false}, {"error", "未知操作"}});
    }
    // Raised before the snapshot is taken, so the answer to a write already carries the new
    // revision.
    ++revision;
    ServerReply reply = snapshot();
    reply.delay = writeDelay;
    return reply;
  }
};

// Works for single-line editors only: another widget type, or null, makes the cast null. QVERIFY
// then records the failure and leaves this helper, but not the test function that called it.
void typeInto(QWidget *editor, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(editor);
  QVERIFY(edit);
  edit->setFocus();
  // With everything selected, the insert replaces the old text instead of adding to it.
  edit->selectAll();
  edit->insert(text);
  // Gives handlers connected to textEdited, rather than to textChanged, the final text.
  Q_EMIT edit->textEdited(edit->text());
}

// Finds a field by its exact label and returns null while there is none. The tests first poll for
// the rule name field with a null check, then use the other fields of the form directly.
members::ConfigInputField *input(QWidget *dialog, const QString &label) {
  for (auto *field : dialog->findChildren<members::ConfigInputField *>()) {
    if (field->label() == label) return field;
  }
  return nullptr;
}

}  // namespace

// Sections are registered once for the whole class, while service, fake server and window are
// built anew for each test, so writes and revisions don't carry over.
class RulesSectionsTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    rules::registerRulesSections();
  }
  // The makers are global state, so the empty set takes this area's sections out again after the
  // last test.
  void cleanupTestCase() { members::setConfigurationSectionMakers({}); }

  // The handlers must be in place before the screen is shown, because the test goes on only once
  // the first load has given the editor a snapshot.
  void init() {
    kit::setAnimationsEnabled(false);
    QVERIFY(startService());
    m_server = std::make_shared<ConfigServer>();
    // The single responsibility supplies the one object a rule can be made for, "system:s1". The
    // rules start empty, so one row later means one saved rule, and "f1" starts active so that it
    // can be disabled.
    m_server->config = json::parse(R"({"members":[{"id":"m1","name":"张三","status":"active","userId":1}],
      "responsibilities":[{"id":"res1","objectType":"system","objectId":"s1","objectName":"脱硫系统","business":"operations",
                           "primaryMemberId":"m1","permissions":["configure"]}],
      "recordRules":[],"formTemplates":[{"id":"f1","name":"巡检表","purpose":"日常","status":"active","business":"operations"}],
      "workflowTemplates":[],"disabledTemplateIds":[],"draftDeletionMode":"require_approval"})");
    // The lambda takes a shared_ptr copy of its own, so it doesn't depend on `m_server`, which the
    // next init() points at a new object.
    auto server = m_server;
    const FakeHandler handler = [server](const ServerRequest &request) { return server->handle(request); };
    service().on("GET", kPath, handler);
    service().on("POST", kPath, handler);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator;
    navigator->setRoot(true);
    layout->addWidget(navigator);
    members::EnterpriseConfigurationInputs inputs;
    inputs.enterpriseId = QStringLiteral("e1");
    inputs.token = QStringLiteral("tok");
    inputs.enterpriseName = QStringLiteral("示范企业");
    m_screen = new members::EnterpriseConfigurationScreen(inputs);
    navigator->push(m_screen);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->editor().snapshot().has_value(), 10000);
  }

  void cleanup() {
    // The window goes first, and queued events get a turn, while the service is still running.
    m_window.reset();
    QCoreApplication::processEvents();
    stopService();
    BuildConfig::clearOverrides();
  }

  void manualRuleIsSaved() {
    m_screen->selectSection(members::EnterpriseConfigurationScreen::RecordRules);
    rules::EnterpriseRecordRulesPanel *panel = nullptr;
    QTRY_VERIFY((panel = m_screen->findChild<rules::EnterpriseRecordRulesPanel *>()) != nullptr);
    QTRY_VERIFY(panel->isVisible());
    // One pass of the event loop lets pending layout work finish before the geometry is checked.
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    QTest::mouseClick(panel->findChild<QPushButton *>("record-rules-create"), Qt::LeftButton);
    members::ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<members::ConfigurationEditorDialog *>("record-rule-editor")) &&
                dialog->isVisible());
    auto *select = dialog->findChild<business::EnterpriseObjectSelect *>("record-rule-object");
    QVERIFY(select);
    // The candidate comes from the responsibilities; choosing it names the rule.
    auto *editor = dialog->findChild<rules::RecordRuleEditor *>();
    QVERIFY(editor);
    // One responsibility gives one candidate. Its key joins objectType and objectId: "system" and
    // "s1" become "system:s1".
    QCOMPARE(editor->candidates().size(), 1);
    editor->chooseObject(QStringLiteral("system:s1"));
    // The expected name is the object name 脱硫系统 followed by 运行规则. Waiting for it also makes sure
    // the form is filled before the other fields are typed into.
    QTRY_VERIFY(input(dialog, QStringLiteral("规则名称")) &&
                input(dialog, QStringLiteral("规则名称"))->text() == QStringLiteral("脱硫系统运行规则"));
    typeInto(input(dialog, QStringLiteral("何时开始记录"))->editor(), QStringLiteral("开机"));
    typeInto(input(dialog, QStringLiteral("何时结束记录"))->editor(), QStringLiteral("停机"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("新增规则"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->writes.size(), 1, 10000);
    const Json write = m_server->writes.first();
    QCOMPARE(write["action"], Json("save"));
    QCOMPARE(write["reason"], Json("新增规则"));
    QCOMPARE(write["config"]["recordRules"][0]["objectId"], Json("s1"));
    // The reason travels beside the configuration at the top level of the request and must not end
    // up inside the stored rule.
    QVERIFY(!write["config"]["recordRules"][0].contains("_reason"));
    // The row shows that the saved configuration has come back to the panel, not just that the
    // request was sent.
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 1, 10000);
  }

  // A rule save refused with 409: the editor stays open with the rule and the reason as typed and
  // says why; the settings are read again, and saving once more puts the rule onto them.
  void refusedRuleSaveKeepsTheEditorOpen() {
    m_screen->selectSection(members::EnterpriseConfigurationScreen::RecordRules);
    rules::EnterpriseRecordRulesPanel *panel = nullptr;
    QTRY_VERIFY((panel = m_screen->findChild<rules::EnterpriseRecordRulesPanel *>()) != nullptr);
    QTRY_VERIFY(panel->isVisible());
    QTest::mouseClick(panel->findChild<QPushButton *>("record-rules-create"), Qt::LeftButton);
    members::ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<members::ConfigurationEditorDialog *>("record-rule-editor")) &&
                dialog->isVisible());
    dialog->findChild<rules::RecordRuleEditor *>()->chooseObject(QStringLiteral("system:s1"));
    QTRY_VERIFY(input(dialog, QStringLiteral("规则名称")) &&
                input(dialog, QStringLiteral("规则名称"))->text() == QStringLiteral("脱硫系统运行规则"));
    typeInto(input(dialog, QStringLiteral("何时开始记录"))->editor(), QStringLiteral("开机"));
    typeInto(input(dialog, QStringLiteral("何时结束记录"))->editor(), QStringLiteral("停机"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("新增规则"));
    m_server->conflicts = 1;
    // Counted before the click, so that only a load caused by the refusal can raise the number.
    const int loads = int(service().requests("GET", kPath).size());
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->writes.size(), 1, 10000);
    auto *refusal = dialog->findChild<QLabel *>(QStringLiteral("configuration-editor-refusal"));
    QTRY_VERIFY(refusal && refusal->isVisible());
    QVERIFY(refusal->text().contains(QStringLiteral("已重新读取最新设置")));
    QVERIFY(dialog->isVisible());
    QCOMPARE(input(dialog, QStringLiteral("何时开始记录"))->text(), QStringLiteral("开机"));
    QCOMPARE(dialog->reasonField()->text(), QStringLiteral("新增规则"));
    QTRY_VERIFY_WITH_TIMEOUT(int(service().requests("GET", kPath).size()) > loads, 10000);  // read again
    // The second save must start from the settings just read, so the reload has to be over first.
    QTRY_VERIFY(!m_screen->editor().loading());
    QVERIFY(!m_screen->editor().hasPendingChange());  // no second, invisible copy of the rule
    // Saving again: through, the editor closes, the rule is on the settings now current.
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    // Two writes: the refused one and this one.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->writes.size(), 2, 10000);
    // The closed dialog may be deleted or merely hidden, and either counts.
    QTRY_VERIFY(!m_window->findChild<members::ConfigurationEditorDialog *>("record-rule-editor") ||
                !m_window->findChild<members::ConfigurationEditorDialog *>("record-rule-editor")->isVisible());
    QCOMPARE(m_server->writes.last()["config"]["recordRules"][0]["startCondition"], Json("开机"));
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 1, 10000);
  }

  // While the page writes, the panels' write entries are off; they come back with the answer.
  void writeEntriesWaitForThePage() {
    m_screen->selectSection(members::EnterpriseConfigurationScreen::RecordRules);
    rules::EnterpriseRecordRulesPanel *panel = nullptr;
    QTRY_VERIFY((panel = m_screen->findChild<rules::EnterpriseRecordRulesPanel *>()) != nullptr);
    auto *create = panel->findChild<QPushButton *>("record-rules-create");
    QTRY_VERIFY(create && create->isEnabled());
    // Set after the first load; the delay keeps the save under way long enough for the disabled
    // state to be observed.
    m_server->writeDelay = std::chrono::milliseconds(1500);
    Json edited = m_screen->editor().snapshot()->config;
    edited["draftDeletionMode"] = "direct";
    // Shared with the coroutine, which may still be running if a failed check leaves this function
    // early.
    auto saved = std::make_shared<bool>(false);
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame. Captures would live in the temporary lambda, which is gone
    // by the time the coroutine resumes after co_await.
    async::runDetached([](members::EnterpriseConfigurationEditor *editor, Json config, std::shared_ptr<bool> done) -> QCoro::Task<> {
      co_await editor->save(std::move(config), QStringLiteral("改删除方式"));
      *done = true;
    }(&m_screen->editor(), edited, saved));
    QTRY_VERIFY(m_screen->editor().saving());
    // The panel turns them off itself, not only through the page's locked content.
    create = panel->findChild<QPushButton *>("record-rules-create");
    // Qt sets this attribute on a widget disabled explicitly; one that is disabled only through
    // its parent doesn't have it, so isEnabled() couldn't tell the two apart.
    QTRY_VERIFY(create->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(panel->findChild<QPushButton *>("record-rules-link")->testAttribute(Qt::WA_ForceDisabled));
    QTRY_VERIFY_WITH_TIMEOUT(*saved, 10000);
    QTRY_VERIFY(panel->findChild<QPushButton *>("record-rules-create")->isEnabled());
    QCOMPARE(m_server->writes.size(), 1);
  }

  void templateDisabledWithReason() {
    m_screen->selectSection(members::EnterpriseConfigurationScreen::FormTemplates);
    rules::EnterpriseTemplatesPanel *panel = nullptr;
    QTRY_VERIFY((panel = m_screen->findChild<rules::EnterpriseTemplatesPanel *>("form-templates-panel")) != nullptr);
    QTRY_VERIFY(panel->cardFor("f1") != nullptr);
    QTest::mouseClick(panel->cardFor("f1")->findChild<QPushButton *>("template-disable"), Qt::LeftButton);
    members::ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<members::ConfigurationEditorDialog *>("template-disable-dialog")) &&
                dialog->isVisible());
    QCOMPARE(dialog->findChild<QPushButton *>("configuration-editor-save")->text(), QStringLiteral("停用"));
    // The first click comes with the reason still empty: the error shows at once and nothing is
    // sent, which the count of exactly one write below confirms.
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->reasonField()->errorText(), QStringLiteral("请填写变更原因"));
    typeInto(dialog->reasonField()->editor(), QStringLiteral("换新版"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->writes.size(), 1, 10000);
    QCOMPARE(m_server->writes.first()["action"], Json("disable_template"));
    QCOMPARE(m_server->writes.first()["templateVersionId"], Json("f1"));
    QCOMPARE(m_server->writes.first()["reason"], Json("换新版"));
    // The fake still returns the row of "f1" as active, so "inactive" has to come from its id in
    // `disabledTemplateIds`.
    QTRY_COMPARE_WITH_TIMEOUT(json::qstr(panel->model()->entry(0).status.toStdString()), QStringLiteral("inactive"), 10000);
  }

 private:
  std::shared_ptr<ConfigServer> m_server;
  std::unique_ptr<QWidget> m_window;
  // Raw pointer handed to the navigator in init() and assigned anew for each test.
  members::EnterpriseConfigurationScreen *m_screen = nullptr;
};

VELTRO_TEST_MAIN(RulesSectionsTest)
#include "rules_sections_test.moc"
