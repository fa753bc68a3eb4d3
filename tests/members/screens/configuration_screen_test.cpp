// The enterprise configuration page against a revisioned fake of "enterprise_configuration.php": the
// people tree and its editors, a conflict kept pending and retried (also when the first reload
// fails), 401, the read-only view of a member, the sections of later areas through a test maker,
// the question before leaving with a pending change, and the layout at two window sizes.

#include "await_task.h"
#include "members/controllers/enterprise_configuration_editor.h"
#include "endpoint_test.h"
#include "layout_walker.h"
#include "members/screens/enterprise_configuration_screen.h"
#include "test_main.h"
#include "kit/app_dropdown.h"
#include "members/utils/people_tree.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/configuration_section_makers.h"
#include "members/widgets/enterprise_people_panel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;

namespace {

// init() registers one handler for this path under both GET and POST, so a single ConfigServer
// answers reads and writes alike and its revision covers the two.
const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

// Builds a fresh document on each call, so a test may change its copy freely. The rows are uneven
// on purpose of the checks: d2 lies inside d1, m2 is pending and has no userId, and m3 names a
// department "gone" that no row defines, so it belongs to no listed department. m1 holds the one
// responsibility, r1.
Json baseConfig() {
  return Json{{"departments",
               {{{"id", "d1"}, {"name", "生产部"}, {"parentId", ""}, {"managerMemberId", "m1"}},
                {{"id", "d2"}, {"name", "环保科"}, {"parentId", "d1"}}}},
              {"members",
               {{{"id", "m1"}, {"name", "王敏"}, {"status", "active"}, {"userId", 11}, {"departmentId", "d1"}, {"positions", {"主管"}}},
                {{"id", "m2"}, {"name", "李待"}, {"status", "pending"}, {"departmentId", "d2"}, {"positions", {"采样员"}}},
                {{"id", "m3"}, {"name", "赵无"}, {"status", "active"}, {"departmentId", "gone"}}}},
              {"responsibilities",
               {{{"id", "r1"}, {"business", "waste"}, {"objectType", "warehouse"}, {"objectId", "w1"}, {"objectName", "危废库"},
                 {"primaryMemberId", "m1"}, {"permissions", {"view", "configure"}}}}},
              {"recordRules", {{{"id", "rule1"}, {"name", "废水日报"}}}},
              {"workflowTemplates", Json::array()},
              {"formTemplates", {{{"id", "f1"}, {"name", "巡检表"}}}},
              {"delegations",
               {{{"id", "g1"}, {"principalMemberId", "m1"}, {"delegateMemberId", "m3"}, {"objectName", "危废库"},
                 {"effectiveAt", "2026-03-05T01:07:00Z"}, {"expiresAt", "2026-03-12T01:07:00Z"}}}},
              {"handoverEvents", {{{"id", "h1"}, {"fromMemberId", "m2"}, {"toMemberId", "m1"}, {"reason", "岗位调整"}}}},
              {"draftDeletionMode", "require_approval"}};
}

// Tests steer the fake by writing its fields directly, and a changed field takes effect on the
// next request. saves keeps the bodies of the "save" action, refused ones included; writes keeps
// the bodies of the other writing actions. A save or write that carries expectedRevision must
// match revision, and success raises it by one, which is how a test provokes a conflict: it raises
// revision behind the page's back.
struct ConfigServer {
  Json config = baseConfig();
  qint64 revision = 1;
  bool manager = true;
  QList<Json> saves;
  QList<Json> writes;
  int automaticReads = 0;
  int loadFailuresLeft = 0;
  std::optional<int> refuseWith;
  std::optional<int> refuseSavesWith;

  // A load and an accepted write answer with this same shape, so the page gets the new revision
  // from the write itself. The open tasks lie beside config, not in it, and stay the same whatever
  // is saved.
  ServerReply snapshot() const {
    return FakeReply::json(200, Json{{"success", true},
                                     {"data",
                                      {{"enterpriseId", "e1"}, {"revision", revision}, {"config", config},
                                       {"enterpriseName", "示范企业"},
                                       {"handoverTasksStatus", "available"},
                                       {"handoverTasks", {{{"id", "t1"}, {"title", "三月台账复核"}, {"reviewerMemberId", "m1"}}}},
                                       {"summary", {{"vacancies", Json::array()}, {"missingResponsibilityBusinesses", {"permits"}}}},
                                       {"actor", {{"isManager", manager}, {"memberId", "m1"}, {"name", "王敏"}}}}}});
  }
  // A GET names its action in the query, any other method in its JSON body. The checks run from
  // the broadest to the narrowest: refuseWith first, then the action, then the revision.
  ServerReply handle(const ServerRequest &request) {
    const QString action = request.method == "GET" ? request.queryValue(QStringLiteral("action"))
                                                    : json::qstr(requestJson(request).value("action", ""));
    // Applies to every action and stays in force until the test resets it, unlike
    // loadFailuresLeft, which counts itself down.
    if (refuseWith) return FakeReply::json(*refuseWith, Json{{"success", false}, {"error", "登录已失效"}});
    if (action == u"load") {
      // Set to 1, this fails one load and lets the next one through, so a test can press the same
      // button twice and see both outcomes.
      if (loadFailuresLeft > 0) {
        --loadFailuresLeft;
        return FakeReply::json(500, Json{{"success", false}, {"error", "SQLSTATE[HY000] at /srv/app.php:12"}});
      }
      return snapshot();
    }
    if (action == u"audit") {
      return FakeReply::json(200, Json{{"success", true},
                                       {"data", {{"events", {{{"reason", "调整部门"}, {"actorName", "王敏"}, {"createdAt", "2026-03-05T01:07:00Z"}}}}}}});
    }
    if (action == u"public_templates") {
      return FakeReply::json(200, Json{{"success", true}, {"data", {{"templates", Json::array()}}}});
    }
    if (action == u"automatic_rules") {
      ++automaticReads;
      return FakeReply::json(200, Json{{"success", true}, {"data", {{"rules", Json::array()}, {"facilities", Json::array()}, {"devices", Json::array()}}}});
    }
    // This action neither checks nor raises the revision. A test that counts revisions must leave
    // it out: six recorded writes with one of these among them move the revision by five.
    if (action == u"save_automatic_rule") {
      writes.append(requestJson(request));
      return FakeReply::json(200, Json{{"success", true}, {"data", {{"ok", true}}}});
    }
    if (action == u"publish_template" || action == u"disable_template" || action == u"delegate" || action == u"handover" ||
        action == u"link_automatic_rule") {
      const Json body = requestJson(request);
      writes.append(body);
      // A body without expectedRevision reads as -1, which never matches because revision starts
      // at 1 and grows, so a forgotten revision shows up as a conflict instead of passing.
      if (body.value("expectedRevision", qint64(-1)) != revision)
        return FakeReply::json(409, Json{{"success", false}, {"error", "配置已被他人修改"}, {"code", 409}});
      ++revision;
      // These actions raise the revision but leave config as it was. A test can check what was
      // sent, not a changed document.
      return snapshot();
    }
    if (action == u"save") {
      const Json body = requestJson(request);
      // Recorded before the refusal and the revision check, so saves.size() counts attempts. A
      // save that ends in 409 and its successful retry give 2.
      saves.append(body);
      if (refuseSavesWith) return FakeReply::json(*refuseSavesWith, Json{{"success", false}, {"error", "暂时无法保存"}});
      if (body.value("expectedRevision", qint64(-1)) != revision)
        return FakeReply::json(409, Json{{"success", false}, {"error", "配置已被他人修改"}, {"code", 409}});
      // The sent document replaces the stored one as a whole. Whatever the client left out is
      // gone, so a change by another user survives a retry only if the client put it into the
      // document it sends.
      config = body["config"];
      ++revision;
      return snapshot();
    }
    // An action the fake does not know fails visibly instead of getting an empty success.
    return FakeReply::json(400, Json{{"success", false}, {"error", "未知操作"}});
  }
};

// A record rules panel of a later area: it records its inputs and saves through the page.
class TestRulesPanel : public ConfigurationSectionPanel {
 public:
  // The parameter shares its name with the field and is moved from in the initializer list; later
  // code must read the field. The layout installs itself on the panel when constructed, so
  // layout() is already set on the next line.
  TestRulesPanel(RecordRulesCallbacks callbacks, QWidget *parent) : ConfigurationSectionPanel(parent), callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("test-rules-panel"));
    new QVBoxLayout(this);
    layout()->addWidget(new QLabel(QStringLiteral("规则"), this));
  }
  // last is overwritten with each call, while writings keeps the whole sequence of writing flags.
  // Without it a short true between two false values could not be seen after the save has ended.
  void setInputs(const ConfigurationPanelInputs &inputs) override {
    last = inputs;
    writings << inputs.writing;
  }
  RecordRulesCallbacks callbacks;
  ConfigurationPanelInputs last;
  QList<bool> writings;
};

// Finds an editor by the label the user sees. The result is null if no field has that label or its
// editor is not a line edit; callers use it unchecked, so they wait for the dialog first.
QLineEdit *lineOf(QWidget *root, const QString &label) {
  auto *field = root->findChild<ConfigInputField *>(QStringLiteral("config-field:") + label);
  return field ? qobject_cast<QLineEdit *>(field->editor()) : nullptr;
}

// insert() works at the cursor and replaces a selection, so a caller that wants to overwrite
// existing text selects it all beforehand. The explicit textEdited hands the complete text to code
// that listens for user edits.
void typeInto(QLineEdit *edit, const QString &text) {
  edit->setFocus();
  edit->insert(text);
  Q_EMIT edit->textEdited(edit->text());
}

// Flattens the model into "indent:title" strings, so one list comparison checks order, nesting and
// text together. A member one level down reads "16:王敏".
QStringList treeTitles(const PeopleTreeModel *model) {
  QStringList titles;
  for (const PeopleTreeEntry &entry : model->entries()) titles << QString::number(entry.indent) + QLatin1Char(':') + entry.title;
  return titles;
}

}  // namespace

// Each test gets its own service, fake server and window from init(), pushes a page with open() or
// by hand, acts on widgets found by object name, and then compares what the page shows with what
// ConfigServer recorded. Requests are answered asynchronously, hence the QTRY checks after each
// step that reaches the server. cleanup() takes everything down again, so no state passes from one
// test to the next.
class ConfigurationScreenTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Runs before each test function and each data row. Changes to m_server made after it and before
  // the page is built are what the first load sees.
  void init() {
    kit::setAnimationsEnabled(false);
    QVERIFY(startService());
    m_server = std::make_shared<ConfigServer>();
    // The handler captures this shared pointer by value, so the fake lives as long as the
    // registered handler does, even after m_server is given a new object.
    auto server = m_server;
    const FakeHandler handler = [server](const ServerRequest &request) { return server->handle(request); };
    service().on("GET", kPath, handler);
    service().on("POST", kPath, handler);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding it to the layout makes the window its parent. m_navigator and m_home are therefore
    // plain pointers that are valid only while m_window exists.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // The bottom page of the stack, which is why a depth of 1 means that the configuration page is
    // gone. Its layout is there for lostAccessShowsTheEmptyBlock(), which places the page inside
    // it instead of pushing it.
    m_home = new QWidget;
    m_home->setLayout(new QVBoxLayout);
    m_navigator->push(m_home);
    m_window->show();
    // isVisible() is true only if all the ancestors are shown as well, so the visibility checks in
    // the tests depend on the window being up.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The order matters. The window goes first and takes the pages with it while the service still
  // runs. The makers are global and may capture locals of the finished test by reference, so they
  // are cleared before events are processed and before another page can be built.
  void cleanup() {
    m_window.reset();
    setConfigurationSectionMakers({});
    QCoreApplication::processEvents();
    stopService();
    BuildConfig::clearOverrides();
  }

  // Each level adds 16, and a member sits one level below its department: 环保科 at 16, its member 李待
  // at 32. 赵无 lands under 未分部门 because its department does not exist. The query 采样 matches the
  // position of 李待, so both departments above it stay while 王敏 drops out. The 未分部门 heading remains
  // even when nothing matches.
  void treeEntries_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("all") << QString()
                         << QStringList{"0:生产部", "16:环保科", "32:李待", "16:王敏", "0:未分部门", "0:赵无"};
    QTest::newRow("a position of a nested member") << QStringLiteral("采样")
                                                   << QStringList{"0:生产部", "16:环保科", "32:李待", "0:未分部门"};
    QTest::newRow("nothing") << QStringLiteral("不存在") << QStringList{"0:未分部门"};
  }

  void treeEntries() {
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    const Json config = baseConfig();
    QList<Json> departments, members;
    for (const Json &row : config["departments"]) departments << row;
    for (const Json &row : config["members"]) members << row;
    PeopleTreeModel model;
    // Watches the model's signals and indexes during each change and reports a breach as a failure
    // of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The full tree goes in first, so the next call has to turn a filled model into the filtered
    // one while the tester watches. In the "all" row both lists are equal.
    model.setEntries(buildPeopleTree(departments, members, {}, {QStringLiteral("d1"), QStringLiteral("d2")}));
    model.setEntries(buildPeopleTree(departments, members, query, {QStringLiteral("d1"), QStringLiteral("d2")}));
    QCOMPARE(treeTitles(&model), titles);
  }

  // A and B name each other as parent, so neither is a root and the result is empty rather than an
  // endless walk. X does not appear under the unassigned heading either, since its department
  // exists.
  void cyclesDeepNestingAndStatusLabels() {
    QList<Json> departments{Json{{"id", "a"}, {"name", "A"}, {"parentId", "b"}}, Json{{"id", "b"}, {"name", "B"}, {"parentId", "a"}}};
    QList<Json> members{Json{{"id", "x"}, {"name", "X"}, {"departmentId", "a"}}};
    QVERIFY(buildPeopleTree(departments, members, {}, {QStringLiteral("a"), QStringLiteral("b")}).empty());
    QList<Json> deep;
    QSet<QString> open;
    // Builds a chain n0 to n6 in which each department is the child of the one before. All seven
    // ids go into the open set so that every level is listed.
    for (int i = 0; i < 7; ++i) {
      deep << Json{{"id", "n" + std::to_string(i)}, {"name", "N"}, {"parentId", i == 0 ? "" : "n" + std::to_string(i - 1)}};
      open.insert(QStringLiteral("n%1").arg(i));
    }
    const auto entries = buildPeopleTree(deep, {}, {}, open);
    // Level 4 gives 4 × 16 = 64. Level 6 would give 96 but stays at 64, so the indent stops
    // growing there.
    QCOMPARE(entries[4].indent, 64);
    QCOMPARE(entries[6].indent, 64);
    // An active member without a userId does not count as enabled. The last case passes the userId
    // as a string, where baseConfig() uses a number; both forms have to be accepted.
    QCOMPARE(memberStatusLabel(Json{{"status", "active"}}), QStringLiteral("账号不可用"));
    QCOMPARE(memberStatusLabel(Json{{"status", "pending"}}), QStringLiteral("待加入"));
    QCOMPARE(memberStatusLabel(Json{{"status", "active"}, {"userId", "12"}}), QStringLiteral("已启用"));
  }

  void managerAddsADepartment() {
    auto *screen = open();
    EnterprisePeoplePanel *panel = screen->peoplePanel();
    QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("people-add"))->isVisible());
    auto *action = panel->findChild<QAction *>(QStringLiteral("people-add-department"));
    action->trigger();
    ConfigurationEditorDialog *dialog = nullptr;
    // The lookup is repeated inside the macro because the dialog need not exist yet when trigger()
    // returns. The pointer keeps the result of the last attempt.
    QTRY_VERIFY((dialog = m_window->findChild<ConfigurationEditorDialog *>(QStringLiteral("department-editor"))));
    QTRY_VERIFY(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(test::layoutFaults(m_window.get()).isEmpty(), 10000);
    VERIFY_LAYOUT(m_window.get());
    auto *scroll = screen->findChild<QScrollArea *>(QStringLiteral("configuration-scroll"));
    // Taken before the save, so that the comparison below shows whether the notice pushed the
    // scroll area.
    const QRect pageBefore = scroll->geometry();
    typeInto(lineOf(dialog, QStringLiteral("部门名称")), QStringLiteral("质检部"));
    typeInto(qobject_cast<QLineEdit *>(dialog->reasonField()->editor()), QStringLiteral("新设部门"));
    dialog->save();
    QTRY_COMPARE(m_server->saves.size(), 1);
    QCOMPARE(m_server->saves[0]["reason"], Json("新设部门"));
    // Two departments from baseConfig() and the new one: the page sends the complete document, not
    // just the added row.
    QCOMPARE(m_server->saves[0]["config"]["departments"].size(), 3u);
    // The fake records the request before the client has its answer, so the page's own revision
    // has to be waited for separately. It goes from 1 to 2.
    QTRY_COMPARE(screen->editor().snapshot()->revision, 2);
    // "设置已保存" lies over the page, which stays where it was.
    auto *notice = screen->findChild<QLabel *>(QStringLiteral("configuration-notice"));
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("设置已保存"));
    QCOMPARE(scroll->geometry(), pageBefore);
    QVERIFY(scroll->geometry().contains(notice->geometry()));
    QTRY_VERIFY(treeTitles(panel->treeModel()).contains(QStringLiteral("0:质检部")));
    // The new department is selected.
    QCOMPARE(panel->selectedIsMember(), false);
    QVERIFY(panel->selectedId().value_or(QString()).startsWith(QStringLiteral("dept-")));
  }

  void aConflictStaysPendingUntilAReloadSucceeds() {
    auto *screen = open();
    // Another user saved meanwhile.
    ++m_server->revision;
    // The page has already loaded revision 1, so its save will carry 1 against the fake's 2 and
    // get a 409. The changed name of m3 serves as a marker: it must still be there after the
    // retry.
    m_server->config["members"][2]["name"] = "赵无（他人改）";
    screen->peoplePanel()->select(QStringLiteral("m1"), true);
    QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("people-edit-member")));
    screen->findChild<QPushButton *>(QStringLiteral("people-edit-member"))->click();
    ConfigurationEditorDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<ConfigurationEditorDialog *>(QStringLiteral("member-editor"))));
    QTRY_VERIFY(dialog->isVisible());
    // Without the selection the new text would be inserted into the loaded name instead of
    // replacing it.
    lineOf(dialog, QStringLiteral("姓名"))->selectAll();
    typeInto(lineOf(dialog, QStringLiteral("姓名")), QStringLiteral("王敏敏"));
    typeInto(qobject_cast<QLineEdit *>(dialog->reasonField()->editor()), QStringLiteral("改名"));
    dialog->save();

    auto *banner = screen->findChild<QLabel *>(QStringLiteral("configuration-banner-text"));
    auto *action = screen->findChild<QPushButton *>(QStringLiteral("configuration-banner-action"));
    QTRY_VERIFY(screen->editor().conflict());
    QTRY_VERIFY(action->isVisible());
    QCOMPARE(banner->text(), QStringLiteral("配置已被他人修改。本次修改保留，可重试保存。"));
    QCOMPARE(action->text(), QStringLiteral("刷新并核对"));
    // The page counts as busy as long as a change is pending, not just while a request runs.
    QVERIFY(screen->isBusy());

    // The reload fails with a technical text: the fixed text shows and the conflict stays.
    m_server->loadFailuresLeft = 1;
    action->click();
    QTRY_VERIFY(!screen->editor().loading());
    QTRY_COMPARE(banner->text(), QStringLiteral("暂时无法连接服务，请重试。本次修改保留，可重试保存。"));
    QCOMPARE(action->text(), QStringLiteral("刷新并核对"));
    // The failed reload must not send the pending change; the count still holds just the first,
    // refused save.
    QCOMPARE(m_server->saves.size(), 1);

    // The same button now loads successfully, and that alone does not save either. Its label turns
    // to 重试保存, and it takes a further click to send the change, which gives the user a chance to
    // look at the new settings.
    action->click();
    QTRY_COMPARE(banner->text(), QStringLiteral("已取得最新设置，请核对后重试保存原修改。本次修改保留，可重试保存。"));
    QCOMPARE(action->text(), QStringLiteral("重试保存"));
    QCOMPARE(m_server->saves.size(), 1);
    action->click();
    QTRY_COMPARE(m_server->saves.size(), 2);
    QTRY_VERIFY(!screen->isBusy());
    // Together these two lines show that the retry put the rename on top of the fresh document.
    // Resending the document as first edited would have brought back the old name of m3, because
    // the fake stores whatever it receives.
    QCOMPARE(m_server->config["members"][0]["name"], Json("王敏敏"));
    QCOMPARE(m_server->config["members"][2]["name"], Json("赵无（他人改）"));
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("configuration-banner"))->isVisibleTo(screen));
    // The member stays selected, with the open task, the delegation and the handover beside it.
    QCOMPARE(screen->peoplePanel()->selectedId().value_or(QString()), QStringLiteral("m1"));
    // Returns an empty string for a label that does not exist yet, so the QTRY comparison can keep
    // polling instead of using a null pointer.
    auto textOf = [&](const QString &name) {
      auto *label = screen->findChild<QLabel *>(name);
      return label ? label->text() : QString();
    };
    QTRY_COMPARE(textOf(QStringLiteral("people-task:0-subtitle")), QStringLiteral("参与审核"));
    QCOMPARE(textOf(QStringLiteral("people-delegation:0-title")), QStringLiteral("王敏敏 → 赵无（他人改）"));
    // The fixture's 01:07 UTC appears as 09:07, eight hours ahead, so this text depends on the
    // time zone the page formats in.
    QCOMPARE(textOf(QStringLiteral("people-delegation:0-subtitle")),
             QStringLiteral("临时代办 · 危废库\n2026/3/5 09:07 至 2026/3/12 09:07"));
    QCOMPARE(textOf(QStringLiteral("people-event:0-status")), QStringLiteral("已记录"));
  }

  void aPendingChangeIsDiscardedOrAskedAboutOnLeaving_data() {
    QTest::addColumn<bool>("leave");
    QTest::newRow("discard from the banner") << false;
    QTest::newRow("back asks first") << true;
  }

  void aPendingChangeIsDiscardedOrAskedAboutOnLeaving() {
    QFETCH(bool, leave);
    auto *screen = new EnterpriseConfigurationScreen(inputs());
    m_navigator->push(screen);
    QTRY_VERIFY(screen->editor().snapshot());
    // Stays set for the whole test, so the change cannot get through and remains pending. Loads
    // are not affected.
    m_server->refuseSavesWith = 500;
    Json edited = screen->editor().snapshot()->config;
    edited["draftDeletionMode"] = "direct";
    // Saves through the editor directly, without a dialog; awaitTask() returns once the attempt
    // has ended, so the failed state is there for the next check.
    awaitTask(screen->editor().save(edited, QStringLiteral("改删除方式")));
    QVERIFY(screen->isBusy());
    auto *discard = screen->findChild<QPushButton *>(QStringLiteral("configuration-banner-discard"));
    QTRY_VERIFY(discard->isVisible());
    if (!leave) {
      discard->click();
      QVERIFY(!screen->isBusy());
      return;
    }
    // The pop is refused at once and the question appears afterwards, hence the wait for the
    // dialog. Choosing discard there drops the change and completes the leaving.
    QVERIFY(!m_navigator->maybePop());
    QDialog *question = nullptr;
    QTRY_VERIFY((question = m_window->findChild<QDialog *>(QStringLiteral("configuration-leave-dialog"))));
    QTRY_VERIFY(question->isVisible());
    question->findChild<QPushButton *>(QStringLiteral("configuration-leave-discard"))->click();
    QTRY_COMPARE(m_navigator->depth(), 1);
  }

  void aMemberSeesTheReadOnlySections() {
    // Must be set before the page is opened, since the actor's role comes with the loaded
    // snapshot.
    m_server->manager = false;
    auto in = inputs();
    in.initialSection = EnterpriseConfigurationScreen::RecordRules;
    auto *screen = open(in);
    auto *list = screen->findChild<kit::AppDropdownButtonFormField *>(QStringLiteral("configuration-section-list"));
    QVERIFY(list);
    QCOMPARE(list->dropdown()->items().size(), 5);
    QCOMPARE(list->dropdown()->items().at(0).label, QStringLiteral("我的职责"));
    QCOMPARE(list->dropdown()->shownText(), QStringLiteral("记录规则"));
    // A wheel over the chooser scrolls the page; it never switches the section.
    QWheelEvent wheel(QPointF(list->dropdown()->menuButton()->rect().center()),
                      QPointF(list->dropdown()->menuButton()->mapToGlobal(list->dropdown()->menuButton()->rect().center())),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers the wheel before it returns, so the text can be compared straight away;
    // with a posted event the check could pass too early.
    QApplication::sendEvent(list->dropdown()->menuButton(), &wheel);
    QCOMPARE(list->dropdown()->shownText(), QStringLiteral("记录规则"));

    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("configuration-badge"))->text(), QStringLiteral("查看范围内配置"));
    // The read-only rows stand in for the later panel.
    QVERIFY(screen->findChild<QLabel *>(QStringLiteral("configuration-rows:recordRules-row:rule1")));
    EnterprisePeoplePanel *panel = screen->peoplePanel();
    // The page stands on the record rules section here, so isVisible() could be false merely
    // because the panel is not shown. isVisibleTo() asks about the button within its panel.
    QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("people-add"))->isVisibleTo(panel));
    // A member starts on their own details, without write controls.
    QCOMPARE(panel->selectedId().value_or(QString()), QStringLiteral("m1"));
    QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("people-edit-member")));
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("people-missing:permits-assign")));
    // The keyboard opens the chooser and picks a section.
    list->dropdown()->menuButton()->setFocus();
    QTest::keyClick(list->dropdown()->menuButton(), Qt::Key_Space);
    QTRY_VERIFY(list->dropdown()->menuButton()->isOpen());
    QTest::mouseClick(list->dropdown()->menuButton()->menu()->entryWidgets().at(0), Qt::LeftButton);
    QTRY_COMPARE(screen->selectedSection(), int(EnterpriseConfigurationScreen::People));
    // The chooser is looked up by name on each attempt, so the check also holds if changing the
    // section replaces the widget that list points to.
    QTRY_COMPARE(screen->findChild<kit::AppDropdownButtonFormField *>(QStringLiteral("configuration-section-list"))
                     ->dropdown()->shownText(),
                 QStringLiteral("我的职责"));
    // Keyboard focus has to end on the chooser's button, so that a keyboard user can go on from
    // where the section was picked.
    QTRY_COMPARE(m_window->focusWidget(),
                 static_cast<QWidget *>(screen->findChild<kit::AppDropdownButtonFormField *>(
                                                  QStringLiteral("configuration-section-list"))
                                            ->dropdown()
                                            ->menuButton()));
  }

  void lostAccessShowsTheEmptyBlock() {
    m_server->refuseWith = 401;
    auto *screen = new EnterpriseConfigurationScreen(inputs(), m_home);
    m_home->layout()->addWidget(screen);
    QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("configuration-empty"))->isVisible());
    QCOMPARE(screen->findChild<QPushButton *>(QStringLiteral("configuration-banner-action"))->text(), QStringLiteral("重试"));
    // The fake's own text for the 401 is shown as it is, whereas the 500 in the conflict test is
    // replaced by a fixed sentence.
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("configuration-banner-text"))->text(), QStringLiteral("登录已失效"));
    // The refusal has to be lifted before the click, or the retry would be answered with 401
    // again.
    m_server->refuseWith.reset();
    screen->findChild<QPushButton *>(QStringLiteral("configuration-banner-action"))->click();
    QTRY_VERIFY(screen->editor().snapshot());
    QTRY_VERIFY(!screen->findChild<QWidget *>(QStringLiteral("configuration-empty"))->isVisible());
  }

  void laterPanelsWriteThroughThePage() {
    // A QPointer turns null when the panel is deleted, so the check after open() also shows that
    // the panel is still alive.
    QPointer<TestRulesPanel> made;
    ConfigurationSectionMakers makers;
    makers.recordRulesPanel = [&made](const ConfigurationPanelInputs &, RecordRulesCallbacks callbacks, QWidget *parent) {
      auto *panel = new TestRulesPanel(std::move(callbacks), parent);
      made = panel;
      return panel;
    };
    // The makers have to be in place before open(), because the page takes its panels from them
    // while it is being built.
    setConfigurationSectionMakers(makers);
    auto *screen = open();
    QVERIFY(made);
    QTRY_VERIFY(made->last.isManager);
    QVERIFY(made->last.canEdit);
    QCOMPARE(made->last.config["recordRules"][0]["id"], Json("rule1"));
    // No responsibility names the object x; the answer is true because the actor is a manager.
    QVERIFY(made->callbacks.canConfigure(Json{{"objectId", "x"}}));
    Json edited = made->last.config;
    edited["recordRules"].push_back(Json{{"id", "rule2"}, {"name", "废气日报"}});
    // Drops the flags from loading, so a true found below can come only from this save.
    made->writings.clear();
    awaitTask(made->callbacks.onSave(edited, QStringLiteral("新增规则")));
    QCOMPARE(m_server->saves.size(), 1);
    // The panel heard of the write while it ran and of its end.
    QVERIFY(made->writings.contains(true));
    QTRY_VERIFY(!made->last.writing);
    QCOMPARE(m_server->saves[0]["config"]["recordRules"].size(), 2u);
    // The panel follows the new snapshot.
    QTRY_COMPARE(made->last.config["recordRules"].size(), 2u);
    screen->selectSection(EnterpriseConfigurationScreen::Audit);
    QTRY_VERIFY(screen->findChild<QLabel *>(QStringLiteral("configuration-audit-item:0-reason")));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("configuration-audit-item:0-meta"))->text(), QStringLiteral("王敏 · 2026/3/5 09:07"));
  }

  // The actions that only the later panels and dialogs call, through the page's callbacks.
  void laterDialogsWriteThroughThePage() {
    TemplatesCallbacks formCallbacks;
    RecordRulesCallbacks ruleCallbacks;
    ConfigurationSectionMakers makers;
    // The page calls this maker for the workflow templates and for the form templates. Only the
    // callbacks of the form panel are kept, which is why the publish request must later carry the
    // kind "form".
    makers.templatesPanel = [&formCallbacks](const ConfigurationPanelInputs &, bool workflow, TemplatesCallbacks callbacks,
                                             QWidget *parent) -> ConfigurationSectionPanel * {
      if (!workflow) formCallbacks = callbacks;
      auto *panel = new TestRulesPanel({}, parent);
      panel->setObjectName(workflow ? QStringLiteral("test-workflow-panel") : QStringLiteral("test-form-panel"));
      return panel;
    };
    makers.recordRulesPanel = [&ruleCallbacks](const ConfigurationPanelInputs &, RecordRulesCallbacks callbacks, QWidget *parent) {
      ruleCallbacks = callbacks;
      return new TestRulesPanel(callbacks, parent);
    };
    // Stands in for the dialog by answering at once; nullopt means cancelled. If the open tasks
    // were missing from the document, nothing would be sent and the later wait for the writes
    // would fail.
    makers.handoverDialog = [](QWidget *, Json config, Json, bool delegate, QList<Json>) -> QCoro::Task<std::optional<Json>> {
      // The open tasks ride along in the document copy.
      if (!config.contains("handoverTasks")) co_return std::nullopt;
      if (delegate) co_return Json{{"id", "delegation-1"}, {"principalMemberId", "m1"}, {"delegateMemberId", "m3"}, {"_reason", "出差"}};
      co_return Json{{"toMemberId", "m3"}, {"responsibilityIds", {"r1"}}, {"taskIds", Json::array()}, {"_reason", "调岗"}};
    };
    makers.automaticRuleAssociationDialog =
        [](QWidget *, Json, Json options, QList<Json>, std::optional<Json> rule, auto, auto saveRule) -> QCoro::Task<std::optional<Json>> {
      if (!options.contains("rules")) co_return std::nullopt;
      (void)co_await saveRule(Json{{"id", "auto-1"}}, QStringLiteral("新增自动规则"));
      // The rule is saved before the link is returned, so save_automatic_rule reaches the server
      // ahead of link_automatic_rule. Keys with a leading underscore travel to the page beside the
      // data: _reason becomes the request's reason and is not stored in the rule.
      Json linked = rule.value_or(Json::object());
      linked["automaticRuleId"] = "auto-1";
      linked["_reason"] = "关联自动规则";
      co_return linked;
    };
    setConfigurationSectionMakers(makers);
    auto *screen = open();
    QVERIFY(formCallbacks.onPublish && formCallbacks.onDisable && formCallbacks.automaticOptions && formCallbacks.preview);
    // Each call is awaited before the next starts. That fixes the order of the recorded writes and
    // lets every request carry the revision left by the one before.
    awaitTask(formCallbacks.onPublish(Json{{"id", "f2"}, {"name", "新表"}}, QStringLiteral("发布")));
    awaitTask(formCallbacks.onDisable(QStringLiteral("f1-v1"), QStringLiteral("停用模板，不再用于新事项")));
    const Json options = awaitTask(formCallbacks.automaticOptions());
    QVERIFY(options.contains("rules"));
    awaitTask(ruleCallbacks.onAutomaticRules(Json{{"id", "rule1"}}));
    screen->peoplePanel()->select(QStringLiteral("m1"), true);
    QPushButton *delegate = nullptr;
    QTRY_VERIFY((delegate = screen->findChild<QPushButton *>(QStringLiteral("people-delegate"))));
    delegate->click();
    // Publish, disable, save the rule, link it, delegate: five writes, the last of them from the
    // click above.
    QTRY_COMPARE(m_server->writes.size(), 5);
    // The page locks its write buttons until the delegation's answer is in: the server has it
    // before the client does.
    const auto handoverButton = [screen]() -> QPushButton * {
      // Several buttons may carry this name, and one that is hidden or locked would swallow the
      // click, so the loop returns the first that is both visible and enabled, or null.
      for (QPushButton *button : screen->findChildren<QPushButton *>(QStringLiteral("people-handover"))) {
        if (button->isVisible() && button->isEnabled()) return button;
      }
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(handoverButton(), 20000);
    handoverButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->writes.size(), 6, 20000);
    QStringList actions;
    for (const Json &write : m_server->writes) actions << json::qstr(write.value("action", ""));
    QCOMPARE(actions, (QStringList{"publish_template", "disable_template", "save_automatic_rule", "link_automatic_rule", "delegate", "handover"}));
    QCOMPARE(m_server->writes[0]["kind"], Json("form"));
    QCOMPARE(m_server->writes[3]["recordRule"]["automaticRuleId"], Json("auto-1"));
    // The reason must be taken out before the rule is sent, or it would end up in the
    // configuration.
    QVERIFY(!m_server->writes[3]["recordRule"].contains("_reason"));
    QCOMPARE(m_server->writes[4]["reason"], Json("出差"));
    // The dialog's answer names just the receiving member; the page adds the selected member m1 as
    // the one who hands over.
    QCOMPARE(m_server->writes[5]["fromMemberId"], Json("m1"));
    QCOMPARE(m_server->writes[5]["toMemberId"], Json("m3"));
    // One read comes from the direct automaticOptions() call, at least one more from opening the
    // association dialog.
    QVERIFY(m_server->automaticReads >= 2);
    // Starting at 1, the five writes that check the revision bring it to 6; saving the automatic
    // rule does not count.
    QCOMPARE(screen->editor().snapshot()->revision, 6);
  }

  void templateScopes() {
    const QList<Json> both{Json{{"business", "waste"}, {"objectType", "outlet"}, {"objectId", "a"}},
                           Json{{"business", "waste"}, {"objectType", "enterprise"}, {"objectId", "*"}}};
    const QList<Json> one{both[0]};
    const Json row{{"business", "waste"}, {"objectType", "outlet"}, {"objectIds", {"a", "b"}}};
    // The row covers outlets a and b. The first scope reaches a alone, so one is not enough; the
    // enterprise scope with "*" also covers b. A manager needs no scope at all.
    QVERIFY(EnterpriseConfigurationScreen::canConfigureTemplate(false, both, row));
    QVERIFY(!EnterpriseConfigurationScreen::canConfigureTemplate(false, one, row));
    QVERIFY(EnterpriseConfigurationScreen::canConfigureTemplate(true, {}, row));
    // Scopes given as an empty list win over the actor's responsibilities.
    const Json config = baseConfig();
    QVERIFY(EnterpriseConfigurationScreen::configurationScopes(Json{{"memberId", "m1"}}, QList<Json>{}, config).isEmpty());
    // With no scopes given they are derived from the configuration, where m1 holds r1, so one
    // results. An empty list and nullopt therefore mean different things and must not be merged.
    QCOMPARE(EnterpriseConfigurationScreen::configurationScopes(Json{{"memberId", "m1"}}, std::nullopt, config).size(), 1);
  }

  void layoutAtTwoSizes() {
    auto *screen = open();
    // Selecting a member first puts the details on screen, so both sizes are checked with them. At
    // 1280 wide the panel has room for list and details; at 800 it leaves the wide form and needs
    // the back button.
    screen->peoplePanel()->select(QStringLiteral("m1"), true);
    // Waits for the layout to settle; the macro that follows then makes the actual check.
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    m_window->resize(800, 600);
    QTRY_VERIFY(!screen->peoplePanel()->isWide());
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("people-back"))->isVisible());
  }

 private:
  // The enterprise name differs from the one in the fake's snapshot, so text on the page reveals
  // which of the two it came from.
  EnterpriseConfigurationInputs inputs() const {
    EnterpriseConfigurationInputs in;
    in.enterpriseId = QStringLiteral("e1");
    in.token = QStringLiteral("tok");
    in.enterpriseName = QStringLiteral("单位");
    in.contextId = QStringLiteral("org_member:3");
    return in;
  }

  // Pushes the page and returns when the first snapshot and the people panel are there. It needs a
  // fake that accepts the load, so tests that start with a refusal build the page themselves.
  EnterpriseConfigurationScreen *open(std::optional<EnterpriseConfigurationInputs> in = std::nullopt) {
    auto *screen = new EnterpriseConfigurationScreen(in.value_or(inputs()));
    m_navigator->push(screen);
    // On failure QTRY_VERIFY returns without a value, which a function returning a pointer does
    // not allow, hence the lambda. A timeout is recorded as a failure, but it leaves just the
    // lambda, and the page is still returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(screen->editor().snapshot() && screen->peoplePanel(), 10000); }();
    return screen;
  }

  std::shared_ptr<ConfigServer> m_server;
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(ConfigurationScreenTest)
#include "configuration_screen_test.moc"
