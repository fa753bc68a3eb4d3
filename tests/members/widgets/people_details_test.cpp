// The people panel's details pane and its responsibility browser: grouping, titles, search, paging,
// vacancies and the cards; the overview, department and member forms with their facts, chips and
// handover lines; the shared query of two browsers; and the layout at two window sizes.

#include "layout_walker.h"
#include "test_main.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/theme.h"
#include "members/widgets/configuration_section_makers.h"
#include "members/widgets/enterprise_people_panel.h"
#include "members/widgets/management_views.h"
#include "members/widgets/responsibility_browser.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::members;

namespace {

// The object's display name is derived from its id, so "o1" is called "o1名" and a test can predict
// a group's title. An empty primary makes a row that nobody holds.
Json responsibility(const std::string &id, const std::string &business, const std::string &type, const std::string &object,
                    const std::string &primary) {
  return Json{{"id", id}, {"business", business}, {"objectType", type}, {"objectId", object},
              {"objectName", object + "名"}, {"primaryMemberId", primary}};
}

// Only m1, m2 and m5 count as working members: they are active and have a numeric user id, which
// m2 carries as text. m3 is active without an id. m4 is pending and names a department the
// configuration doesn't hold. Counts, vacancies and labels expected below depend on these
// differences, so a changed row shifts several tests.
QList<Json> peopleRows() {
  return {Json{{"id", "m1"}, {"name", "王敏"}, {"status", "active"}, {"userId", 11}, {"departmentId", "d1"}, {"positions", {"主管"}}},
          Json{{"id", "m2"}, {"name", "李工"}, {"status", "active"}, {"userId", "12"}, {"departmentId", "d2"}},
          Json{{"id", "m3"}, {"name", "赵无号"}, {"status", "active"}, {"departmentId", "d1"}},
          Json{{"id", "m4"}, {"name", "钱待"}, {"status", "pending"}, {"departmentId", "gone"}},
          Json{{"id", "m5"}, {"name", "孙启"}, {"status", "active"}, {"userId", 15}, {"departmentId", "d2"}}};
}

// Starting from an explicit array keeps an empty list an array; a default Json would stay null.
Json arrayOf(const QList<Json> &rows) {
  Json list = Json::array();
  for (const Json &row : rows) list.push_back(row);
  return list;
}

// The shared configuration: d2 lies under d1, and m1 manages d1. m1 is the primary of r1, only a
// collaborator on r3 and absent from r2, which gives the department form and the member form
// different counts from the same rows.
Json panelConfig() {
  Json config{{"departments",
               {{{"id", "d1"}, {"name", "生产部"}, {"parentId", ""}, {"managerMemberId", "m1"}},
                {{"id", "d2"}, {"name", "环保科"}, {"parentId", "d1"}}}},
              {"members", arrayOf(peopleRows())}};
  Json rows = Json::array();
  rows.push_back(responsibility("r1", "waste", "outlet", "o1", "m1"));
  rows.push_back(responsibility("r2", "monitoring", "outlet", "o2", "m2"));
  Json collaborated = responsibility("r3", "facilities", "system", "s1", "m5");
  // This puts r3 among m1's own responsibilities while its primary stays m5, a member of d2.
  collaborated["collaboratorMemberIds"] = {"m1"};
  rows.push_back(collaborated);
  config["responsibilities"] = rows;
  // m1 is the principal of the first delegation and the delegate of the second, so both appear in
  // m1's form. Only the first names an object, which covers the line with an object and the line
  // without one.
  config["delegations"] = {{{"principalMemberId", "m1"}, {"delegateMemberId", "m2"}, {"objectId", "o1"},
                            {"effectiveAt", "2026-03-05T01:07:00Z"}, {"expiresAt", "2026-03-06T01:07:00Z"}},
                           {{"principalMemberId", "m2"}, {"delegateMemberId", "m1"},
                            {"effectiveAt", "2026-03-05T01:07:00Z"}, {"expiresAt", "2026-03-06T01:07:00Z"}}};
  // An empty list makes the member form show its placeholder for events.
  config["handoverEvents"] = Json::array();
  return config;
}

// A missing label yields a readable marker instead of a null dereference, so the comparison fails
// with the name that was looked for. The search goes through all descendants and takes the first
// match.
QString textOf(QWidget *root, const QString &name) {
  auto *label = root->findChild<QLabel *>(name);
  return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Joining key and title lets one comparison check the groups' order, their keys and their titles.
QStringList groupTitles(const QList<ResponsibilityGroup> &groups) {
  QStringList titles;
  for (const ResponsibilityGroup &group : groups) titles << group.key + QLatin1Char('=') + group.title;
  return titles;
}

}  // namespace

// Every test starts with a fresh, shown window and hangs its widgets into that window's layout.
// What a constructor builds is compared at once; what follows a selection, a click or a resize is
// mostly polled with the QTRY macros, because panes and geometry settle only as the event loop
// runs.
class PeopleDetailsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Qt Test calls this before each test function and again before each data row, so no row sees
  // the widgets of the one before.
  void init() {
    // Without animations a check can't catch a widget halfway through a transition.
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    // The window owns this layout. Widgets added through it become the window's children and are
    // deleted with it, so the tests don't delete what they create.
    new QVBoxLayout(m_window.get());
    m_window->show();
    // Visibility and geometry mean little before the window is exposed. A failure here keeps the
    // test function from running.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    m_window.reset();
    // The registered makers outlive a single test. Without this reset the labeller set by
    // titlesComeFromTheObjectList would also title the groups of later tests, which expect plain
    // names such as "o1名".
    setConfigurationSectionMakers({});
    QCoreApplication::processEvents();
  }

  // The section's action shares the title's line while both fit, and moves below the title otherwise.
  void sectionActionMovesBelowTheTitleOnANarrowLine_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("below");
    // Title and button fit on one line at 600 pixels and don't at 220, so the two rows stand on
    // either side of the switch.
    QTest::newRow("wide") << 600 << false;
    QTest::newRow("narrow") << 220 << true;
  }
  void sectionActionMovesBelowTheTitleOnANarrowLine() {
    QFETCH(int, width);
    QFETCH(bool, below);
    auto *action = new QPushButton(QStringLiteral("调岗与交接"));
    auto *section = new ManagementSection(QStringLiteral("test-section"), QStringLiteral("成员职责与填写规范"),
                                          QStringLiteral("负责对象与记录要求"), action);
    // Fixing the section's own width keeps the 1280 pixel window's layout from stretching it, so
    // the tested width is the one given in the row.
    section->setFixedWidth(width);
    m_window->layout()->addWidget(section);
    QTRY_COMPARE(section->isTrailingBelow(), below);
    QLabel *title = section->titleLabel();
    QTRY_VERIFY(action->isVisible());
    // The layout places the moved action on its next pass: wait for it.
    const auto titleBox = [&] { return QRect(title->mapTo(section, QPoint(0, 0)), title->size()); };
    // Both boxes are mapped into the section's coordinates, since title and action may have
    // different parents. They are lambdas so that each poll measures again.
    const auto actionBox = [&] { return QRect(action->mapTo(section, QPoint(0, 0)), action->size()); };
    if (below) {
      // QRect::bottom() is top plus height minus one. A title at 0 with height 20 has its bottom
      // at 19, so an action starting right beneath it at 20 passes. The equal left edges show that
      // the action really moved to the title's column.
      QTRY_VERIFY_WITH_TIMEOUT(actionBox().top() >= titleBox().bottom() && actionBox().left() == titleBox().left(), 10000);
    } else {
      // QRect::right() is also the last pixel inside the box, so a strict comparison puts the
      // action wholly beside the title.
      QTRY_VERIFY_WITH_TIMEOUT(actionBox().top() == titleBox().top() && actionBox().left() > titleBox().right(), 10000);
    }
    // Geometry may still be settling when the positions first agree, so the walker is polled until
    // it reports no faults.
    QTRY_VERIFY_WITH_TIMEOUT(test::layoutFaults(section).isEmpty(), 10000);
    VERIFY_LAYOUT(section);
  }

  void groupsKeepTheirObjectsTogether() {
    // Rows a and c share outlet o1 although b stands between them. Rows d and e name no object at
    // all and must fall together into the group for the whole enterprise.
    const QList<Json> rows{responsibility("a", "monitoring", "outlet", "o1", "m1"),
                           responsibility("b", "system-less", "system", "s1", "m1"),
                           responsibility("c", "waste", "outlet", "o1", "m2"), Json{{"id", "d"}, {"business", "permits"}},
                           Json{{"id", "e"}, {"business", "waste"}}};
    const auto groups = responsibilityGroups(rows, Json{{"members", arrayOf(peopleRows())}}, {});
    // Groups follow the first appearance of their object: o1 from row a, s1 from row b, then the
    // enterprise from row d. Row c joins the first group and opens none.
    QCOMPARE(groupTitles(groups), (QStringList{"outlet:o1=o1名", "system:s1=s1名", ":enterprise=企业整体"}));
    // One tag per business, in row order: monitoring from row a, then waste from row c.
    QCOMPARE(groups[0].tags, (QStringList{"环境检测", "固废管理"}));
    QCOMPARE(groups[2].rows.size(), 2);
  }

  // The object list's titles come from the registered labeller (the record model's, in the program),
  // and the objects handed in override the fields of the rows.
  void titlesComeFromTheObjectList() {
    ConfigurationSectionMakers makers;
    // The labeller returns one pair of title and subtitle for each object, in the order of the
    // objects it was given.
    makers.objectLabels = [](const QList<Json> &objects) {
      QList<std::pair<QString, QString>> labels;
      for (const Json &object : objects) {
        // The name falls back from objectName to name. For o1 the handed-in 总排口 replaces the row's
        // "o1名" and the asset supplies DW001, which gives 总排口（DW001）.
        labels.append({configText(object, "objectName", configText(object, "name")) + QStringLiteral("（") +
                           configText(object, "code") + QStringLiteral("）"),
                       configText(object, "location")});
      }
      return labels;
    };
    setConfigurationSectionMakers(makers);
    // The asset uses the keys type and id where rows and objects use objectType and objectId. Its
    // code and location must reach the labeller all the same.
    const Json config{{"assets", {{{"type", "outlet"}, {"id", "o1"}, {"code", "DW001"}, {"location", "北厂区"}}}}};
    const QList<Json> objects{Json{{"objectType", "outlet"}, {"objectId", "o1"}, {"objectName", "总排口"}}};
    const auto groups = responsibilityGroups({responsibility("a", "waste", "outlet", "o1", "m1")}, config, objects);
    QCOMPARE(groups[0].title, QStringLiteral("总排口（DW001）"));
    QCOMPARE(groups[0].subtitle, QStringLiteral("北厂区"));
  }

  void searchFindsPrimaryMembersOnly() {
    // m1 is coordinator, reviewer and collaborator of this row, in fact everything except its
    // primary. A search for m1's name that found this group would be matching the wrong roles.
    Json coordinated = responsibility("b", "waste", "system", "s1", "m2");
    coordinated["coordinatorMemberId"] = "m1";
    coordinated["reviewerMemberId"] = "m1";
    coordinated["collaboratorMemberIds"] = {"m1"};
    const auto groups = responsibilityGroups({responsibility("a", "waste", "outlet", "o1", "m1"), coordinated},
                                             Json{{"members", arrayOf(peopleRows())}}, {});
    // The blanks around the name are ignored. Only group 0 has 王敏 as its primary member.
    QCOMPARE(matchingResponsibilityGroups(groups, QStringLiteral(" 王敏 ")), (QList<int>{0}));
    // The capital S shows that case doesn't matter when the object is matched.
    QCOMPARE(matchingResponsibilityGroups(groups, QStringLiteral("S1")), (QList<int>{1}));
    // The query is part of the tag 固废管理, which both groups carry through their waste rows.
    QCOMPARE(matchingResponsibilityGroups(groups, QStringLiteral("固废")), (QList<int>{0, 1}));
    // An empty query keeps every group, and the result still holds indexes into the list that was
    // passed in.
    QCOMPARE(matchingResponsibilityGroups(groups, QString()), (QList<int>{0, 1}));
  }

  // A responsibility is filled only when its primary is a known, active member with a numeric user
  // id. Each vacant row breaks that rule in a different way: no id, not active, no name given, or
  // a name nobody has.
  void vacancyAndLabels_data() {
    QTest::addColumn<QString>("primary");
    QTest::addColumn<bool>("vacant");
    QTest::newRow("working member") << "m1" << false;
    QTest::newRow("active without a numeric user id") << "m3" << true;
    QTest::newRow("pending") << "m4" << true;
    QTest::newRow("nobody") << "" << true;
    QTest::newRow("unknown id") << "m9" << true;
  }

  void vacancyAndLabels() {
    QFETCH(QString, primary);
    QFETCH(bool, vacant);
    QCOMPARE(responsibilityVacant(Json{{"primaryMemberId", primary.toStdString()}}, peopleRows()), vacant);
    QCOMPARE(responsibilityPermissionLabel(QStringLiteral("configure")), QStringLiteral("维护规则"));
    // A permission without a label of its own comes back unchanged, so an unfamiliar one still
    // shows up on a card.
    QCOMPARE(responsibilityPermissionLabel(QStringLiteral("custom")), QStringLiteral("custom"));
  }

  void pagesOfSixAndAStalePage_data() {
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("storedPage");
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("pager");
    QTest::addColumn<bool>("nextEnabled");
    // Pages count from zero and hold six cards. Thirteen groups make 6 + 6 + 1, so index 2 shows
    // one card and has no next page.
    QTest::newRow("third of three") << 13 << 2 << 1 << "3 / 3" << false;
    // Eight groups make two pages, so the last index is 1. The stored 5 is shown as that last
    // page, with its two cards.
    QTest::newRow("stored page beyond the end") << 8 << 5 << 2 << "2 / 2" << false;
    QTest::newRow("first of two") << 8 << 0 << 6 << "1 / 2" << true;
  }

  void pagesOfSixAndAStalePage() {
    QFETCH(int, groups);
    QFETCH(int, storedPage);
    QFETCH(int, cards);
    QFETCH(QString, pager);
    QFETCH(bool, nextEnabled);
    QList<Json> rows;
    // Each row gets an object of its own, so the number of rows is also the number of groups.
    for (int i = 0; i < groups; ++i) rows << responsibility("r" + std::to_string(i), "waste", "outlet", "o" + std::to_string(i), "m1");
    ResponsibilityBrowserState state;
    state.page = storedPage;
    ResponsibilityBrowser::Context context;
    context.config = Json{{"members", arrayOf(peopleRows())}};
    auto *browser = new ResponsibilityBrowser(rows, context, &state, QStringLiteral("browser"), m_window.get());
    m_window->layout()->addWidget(browser);
    // The single argument fills both %1 places, which works because objects and responsibilities
    // are equal in number here.
    QCOMPARE(textOf(browser, QStringLiteral("browser-counts")), QStringLiteral("%1 个对象 · %1 项责任").arg(groups));
    QCOMPARE(textOf(browser, QStringLiteral("browser-page")), pager);
    QCOMPARE(browser->findChild<QPushButton *>(QStringLiteral("browser-next"))->isEnabled(), nextEnabled);
    int shown = 0;
    for (QFrame *frame : browser->findChildren<QFrame *>()) {
      // Widgets inside a card carry names with the same prefix, such as the toggle. The expanded
      // property picks out the card's own frame, so each card is counted once.
      if (frame->objectName().startsWith(QStringLiteral("browser-group:")) && frame->property("expanded").isValid()) ++shown;
    }
    QCOMPARE(shown, cards);
    // The stored page is left as it was.
    QCOMPARE(state.page, storedPage);
  }

  void aCardShowsItsPeopleAndPermissions() {
    // The primary m3 is active but has no user id, so the card must treat the row as unassigned
    // even though a name is known.
    Json row = responsibility("a", "waste", "outlet", "o1", "m3");
    row["coordinatorMemberId"] = "m2";
    row["collaboratorMemberIds"] = {"m1", "m5"};
    row["permissions"] = {"view", "custom"};
    // The same object puts this row into the first row's group, where it becomes row 1. It has no
    // coordinator, collaborators or permissions, to show what a card leaves out.
    Json bare = responsibility("b", "monitoring", "outlet", "o1", "m1");
    ResponsibilityBrowserState state;
    int edits = 0;
    ResponsibilityBrowser::Context context;
    context.config = Json{{"members", arrayOf(peopleRows())}};
    context.canManage = true;
    context.onEdit = [&edits](Json) { ++edits; };
    auto *browser = new ResponsibilityBrowser({row, bare}, context, &state, QStringLiteral("browser"), m_window.get());
    m_window->layout()->addWidget(browser);
    const QString group = QStringLiteral("browser-group:outlet:o1");
    // The rows of a closed card don't exist yet; they are built when the card is opened, hence the
    // polling after the click.
    QVERIFY(!browser->findChild<QWidget *>(group + QStringLiteral("-row:0")));
    browser->findChild<QToolButton *>(group + QStringLiteral("-toggle"))->click();
    QTRY_VERIFY(browser->findChild<QWidget *>(group + QStringLiteral("-row:0")));
    // The open state is kept under the group's key behind a bar, here with nothing before the bar.
    QVERIFY(state.open.contains(QStringLiteral("|outlet:o1")));
    const QString card = group + QStringLiteral("-row:0");
    QCOMPARE(textOf(browser, card + QStringLiteral("-primary")), QStringLiteral("主要承接者待分配"));
    QVERIFY(browser->findChild<QLabel *>(card + QStringLiteral("-primary"))->property("warning").toBool());
    // No reviewer is set, so the line holds the coordinator alone.
    QCOMPARE(textOf(browser, card + QStringLiteral("-roles")), QStringLiteral("统筹 · 李工"));
    QCOMPARE(textOf(browser, card + QStringLiteral("-collaborators")), QStringLiteral("协作：王敏、孙启"));
    QCOMPARE(textOf(browser, card + QStringLiteral("-permissions")), QStringLiteral("可执行：查看、custom"));
    const QString second = group + QStringLiteral("-row:1");
    QCOMPARE(textOf(browser, second + QStringLiteral("-primary")), QStringLiteral("主要承接者 · 王敏"));
    // Without permissions the label keeps its heading and lists nothing, whereas the roles label
    // is not created at all.
    QCOMPARE(textOf(browser, second + QStringLiteral("-permissions")), QStringLiteral("可执行："));
    QVERIFY(!browser->findChild<QLabel *>(second + QStringLiteral("-roles")));
    browser->findChild<QAbstractButton *>(second + QStringLiteral("-edit"))->click();
    QCOMPARE(edits, 1);
  }

  void overviewCountsAndVacancies_data() {
    QTest::addColumn<bool>("withResponsibilities");
    QTest::addColumn<int>("vacancies");
    QTest::addColumn<QString>("counts");
    // With one vacancy the overview's browser counts just that row, not the three configured ones.
    // With no vacancy it falls back to all three.
    QTest::newRow("vacancies only") << true << 1 << "1 个对象 · 1 项责任";
    QTest::newRow("no vacancies: all") << true << 0 << "3 个对象 · 3 项责任";
    // An empty count text stands for the case without a browser: the empty notice takes its place,
    // while the vacancy is still counted above it.
    QTest::newRow("no responsibilities, one vacancy") << false << 1 << QString();
  }

  void overviewCountsAndVacancies() {
    QFETCH(bool, withResponsibilities);
    QFETCH(int, vacancies);
    QFETCH(QString, counts);
    EnterprisePeoplePanelInputs inputs;
    inputs.config = panelConfig();
    if (!withResponsibilities) inputs.config["responsibilities"] = Json::array();
    // The vacancy comes through its own input and isn't added to the configured responsibilities.
    // Its empty object id puts it under the enterprise.
    if (vacancies > 0) inputs.vacancies = {responsibility("v1", "permits", "enterprise", "", "")};
    inputs.canManage = true;
    auto *panel = new EnterprisePeoplePanel(inputs, {}, m_window.get());
    m_window->layout()->addWidget(panel);
    QCOMPARE(textOf(panel, QStringLiteral("people-details-title")), QStringLiteral("按对象查看责任"));
    // The three enabled members are m1, m2 and m5. m3 lacks a user id and m4 is pending, yet both
    // count among the five.
    QCOMPARE(textOf(panel, QStringLiteral("people-details-subtitle")), QStringLiteral("2 个部门 · 5 人 · 3 人已启用"));
    QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("people-assign-responsibility")));
    if (vacancies > 0) {
      QCOMPARE(textOf(panel, QStringLiteral("people-vacancy-count")), QStringLiteral("1 项责任待分配"));
    } else {
      // With nothing vacant the label is left out instead of showing a zero.
      QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("people-vacancy-count")));
    }
    if (counts.isEmpty()) {
      QVERIFY(panel->findChild<QWidget *>(QStringLiteral("people-responsibilities-empty")));
    } else {
      QCOMPARE(textOf(panel, QStringLiteral("responsibility-overview-counts")), counts);
    }
  }

  void departmentForm() {
    EnterprisePeoplePanelInputs inputs;
    inputs.config = panelConfig();
    inputs.canManage = true;
    auto *panel = new EnterprisePeoplePanel(inputs, {}, m_window.get());
    m_window->layout()->addWidget(panel);
    // The second argument tells whether the id belongs to a member; false selects a department.
    panel->select(QStringLiteral("d1"), false);
    // The former pane goes at the next turn of the event loop.
    QTRY_COMPARE(textOf(panel, QStringLiteral("people-details-title")), QStringLiteral("生产部"));
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:部门主管")), QStringLiteral("王敏"));
    // m1 and m3 belong directly to d1. m3 counts although it has no account, and the members of d2
    // are not added.
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:直属成员")), QStringLiteral("2 人"));
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:下级部门")), QStringLiteral("1 个"));
    // Only r1 has a direct member as primary: m1's collaboration on r3 and d2's members do not count.
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:责任覆盖")), QStringLiteral("1 项"));
    QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("people-edit-department")));
    auto *child = panel->findChild<kit::Chip *>(QStringLiteral("people-child-departments:d2"));
    QVERIFY(child);
    child->click();
    // The click changes the selection at once, while the pane's widgets are replaced later. That
    // is why the checks that follow poll. value_or turns a missing selection into an empty text
    // that fails the comparison.
    QCOMPARE(panel->selectedId().value_or(QString()), QStringLiteral("d2"));
    // A department without sub-departments has no department chips, but its member chips.
    QTRY_VERIFY(!panel->findChild<QWidget *>(QStringLiteral("people-child-departments")));
    QTRY_VERIFY(panel->findChild<kit::Chip *>(QStringLiteral("people-direct-members:m5")));
    // d2 names no manager in the configuration.
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:部门主管")), QStringLiteral("未设置"));
    panel->findChild<kit::Chip *>(QStringLiteral("people-direct-members:m5"))->click();
    QCOMPARE(panel->selectedIsMember(), true);
  }

  void memberForm() {
    EnterprisePeoplePanelInputs inputs;
    inputs.config = panelConfig();
    inputs.canManage = true;
    inputs.handoverTasksAvailable = true;
    // m1 is both assignee and reviewer of this task, and the form is expected to describe the part
    // as reviewing. The second task belongs to m2 and must not appear in m1's list.
    inputs.handoverTasks = {Json{{"title", "台账复核"}, {"assigneeMemberId", "m1"}, {"reviewerMemberId", "m1"}},
                            Json{{"title", "别人的事"}, {"assigneeMemberId", "m2"}}};
    EnterprisePeoplePanelCallbacks callbacks;
    QList<bool> handovers;
    // The flag tells the two buttons apart: true comes from the temporary delegation, false from
    // the handover.
    callbacks.onHandover = [&handovers](Json, bool delegate) -> QCoro::Task<> {
      handovers << delegate;
      co_return;
    };
    auto *panel = new EnterprisePeoplePanel(inputs, callbacks, m_window.get());
    m_window->layout()->addWidget(panel);
    panel->select(QStringLiteral("m1"), true);
    QTRY_COMPARE(textOf(panel, QStringLiteral("people-details-subtitle")), QStringLiteral("主管"));
    QCOMPARE(textOf(panel, QStringLiteral("people-status")), QStringLiteral("已启用"));
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:所属部门")), QStringLiteral("生产部"));
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:账号状态")), QStringLiteral("已启用，可接收任务"));
    // A collaboration counts for the member.
    QCOMPARE(textOf(panel, QStringLiteral("responsibility-selection-counts")), QStringLiteral("2 个对象 · 2 项责任"));
    QCOMPARE(textOf(panel, QStringLiteral("people-task:0-subtitle")), QStringLiteral("参与审核"));
    QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("people-task:1-title")));
    // The stored 01:07 in UTC is expected as 09:07, eight hours later, so the test relies on times
    // being shown at UTC+8.
    QCOMPARE(textOf(panel, QStringLiteral("people-delegation:0-subtitle")),
             QStringLiteral("临时代办 · o1\n2026/3/5 09:07 至 2026/3/6 09:07"));
    // This delegation names no object, so nothing follows the dot. Only the first line is
    // compared; the dates were checked with the delegation before it.
    QCOMPARE(textOf(panel, QStringLiteral("people-delegation:1-subtitle")).section(QLatin1Char('\n'), 0, 0), QStringLiteral("临时代办 · "));
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("people-events-empty")));
    panel->findChild<QPushButton *>(QStringLiteral("people-delegate"))->click();
    panel->findChild<QPushButton *>(QStringLiteral("people-handover"))->click();
    // Both clicks happen before the list is read, and the callbacks are coroutines, so the test
    // polls. The order also shows that neither click was lost or swapped.
    QTRY_COMPARE(handovers, (QList<bool>{true, false}));

    panel->select(QStringLiteral("m4"), true);
    QTRY_COMPARE(textOf(panel, QStringLiteral("people-status")), QStringLiteral("待加入"));
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("people-status"))->property("warning").toBool());
    // m4 points to the department "gone", which is not configured. The form reports no department
    // instead of showing the bare id.
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:所属部门")), QStringLiteral("未分部门"));
    QCOMPARE(textOf(panel, QStringLiteral("people-facts-value:兼任岗位")), QStringLiteral("未设置"));
    QCOMPARE(textOf(panel, QStringLiteral("people-responsibilities-none")), QStringLiteral("尚未分配业务责任"));
    // The task list is available but holds nothing for m4, so this is the notice for an empty
    // list, not the one for a list that couldn't be fetched.
    QCOMPARE(textOf(panel, QStringLiteral("people-tasks-empty")), QStringLiteral("当前没有需其承接的在办或待审核事项。"));
  }

  void aNonManagerSeesNoWriteControls() {
    EnterprisePeoplePanelInputs inputs;
    inputs.config = panelConfig();
    // The focus id opens the member's form from the constructor, so the title can be compared
    // without select() and without polling.
    inputs.focusMemberId = QStringLiteral("m1");
    EnterprisePeoplePanelCallbacks callbacks;
    // The handover callback is supplied on purpose: the buttons must be absent because canManage
    // is not set, not because nothing would handle them.
    callbacks.onHandover = [](Json, bool) -> QCoro::Task<> { co_return; };
    auto *panel = new EnterprisePeoplePanel(inputs, callbacks, m_window.get());
    m_window->layout()->addWidget(panel);
    QCOMPARE(textOf(panel, QStringLiteral("people-details-title")), QStringLiteral("王敏"));
    for (const QString &name : {QStringLiteral("people-edit-member"), QStringLiteral("people-handover"), QStringLiteral("people-delegate"),
                                QStringLiteral("people-manage-account"), QStringLiteral("people-add-responsibility")}) {
      // The name is printed on failure, since the loop would otherwise not tell which button was
      // found.
      QVERIFY2(!panel->findChild<QPushButton *>(name), qPrintable(name));
    }
    // handoverTasksAvailable is left unset, so the form says the tasks can't be fetched rather
    // than claiming there are none.
    QCOMPARE(textOf(panel, QStringLiteral("people-tasks-unavailable")), QStringLiteral("在办事项暂时不能取得，请保留现有安排。"));
  }

  // In the wide layout with the vacancy view open both browsers filter and page together, each
  // field keeping its own text.
  void twoBrowsersShareTheirQuery() {
    EnterprisePeoplePanelInputs inputs;
    inputs.config = panelConfig();
    inputs.vacancies = {responsibility("v1", "permits", "enterprise", "", ""), responsibility("v2", "waste", "outlet", "o9", "")};
    // The vacancies also go into the configured responsibilities, so the overview browser and the
    // vacancy browser both have the enterprise and o9 groups to filter.
    inputs.config["responsibilities"].push_back(inputs.vacancies[0]);
    inputs.config["responsibilities"].push_back(inputs.vacancies[1]);
    auto *panel = new EnterprisePeoplePanel(inputs, {}, m_window.get());
    m_window->layout()->addWidget(panel);
    panel->setVacanciesOnly(true);
    // Waits until exactly one vacancy field exists, so the pointer taken next belongs to the pane
    // that stays.
    QTRY_COMPARE(panel->findChildren<kit::AppInlineSearch *>(QStringLiteral("responsibility-vacancy-search")).size(), 1);
    // A QPointer becomes null when its widget is deleted. If filtering rebuilt the field as well
    // as the cards, the check at the end would notice.
    QPointer<kit::AppInlineSearch> vacancySearch =
        panel->findChild<kit::AppInlineSearch *>(QStringLiteral("responsibility-vacancy-search"));
    QVERIFY(vacancySearch);
    QLineEdit *edit = vacancySearch->lineEdit();
    edit->setFocus();
    edit->insert(QStringLiteral("o9"));
    Q_EMIT edit->textEdited(edit->text());
    QTRY_COMPARE(panel->responsibilityQuery(), QStringLiteral("o9"));
    // The query typed in the vacancy browser must also reach the overview: o9 stays there, and the
    // enterprise group leaves both browsers.
    QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("responsibility-overview-group:outlet:o9")));
    QTRY_VERIFY(!panel->findChild<QWidget *>(QStringLiteral("responsibility-overview-group:enterprise:enterprise")));
    QTRY_VERIFY(!panel->findChild<QWidget *>(QStringLiteral("responsibility-vacancy-group:enterprise:enterprise")));
    // The typing field kept its focus: only the cards were rebuilt.
    QVERIFY(vacancySearch);
    // The same object is still the panel's search field, so it was not replaced by a new one of
    // the same name.
    QCOMPARE(panel->findChild<kit::AppInlineSearch *>(QStringLiteral("responsibility-vacancy-search")), vacancySearch.data());
    // The other field stays empty although its browser is filtered by the shared query.
    QCOMPARE(panel->findChild<kit::AppInlineSearch *>(QStringLiteral("responsibility-overview-search"))->text(), QString());
  }

  void layoutAtTwoSizes() {
    EnterprisePeoplePanelInputs inputs;
    inputs.config = panelConfig();
    inputs.canManage = true;
    inputs.handoverTasksAvailable = true;
    EnterprisePeoplePanelCallbacks callbacks;
    callbacks.onHandover = [](Json, bool) -> QCoro::Task<> { co_return; };
    // The page scrolls the panel.
    auto *scroll = new QScrollArea(m_window.get());
    // The panel follows the width of the viewport, so resizing the window really changes the
    // layout under test.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *panel = new EnterprisePeoplePanel(inputs, callbacks);
    // The panel is created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(panel);
    m_window->layout()->addWidget(scroll);
    panel->select(QStringLiteral("m1"), true);
    // select() builds the member's pane at once, so the toggle can be clicked without waiting. An
    // open card adds its row widgets to the layout being checked.
    panel->findChild<QToolButton *>(QStringLiteral("responsibility-selection-group:outlet:o1-toggle"))->click();
    QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("responsibility-selection-group:outlet:o1-row:0")));
    QTRY_VERIFY_WITH_TIMEOUT(test::layoutFaults(m_window.get()).isEmpty(), 10000);
    VERIFY_LAYOUT(m_window.get());
    m_window->resize(800, 600);
    // At 800 pixels the panel must leave its wide arrangement. Waiting for that first keeps the
    // fault check from passing on the old layout.
    QTRY_VERIFY(!panel->isWide());
    QTRY_VERIFY_WITH_TIMEOUT(test::layoutFaults(m_window.get()).isEmpty(), 10000);
    VERIFY_LAYOUT(m_window.get());
  }

 private:
  // Owns the widgets the tests add to it. cleanup() empties it after each test, also after a
  // failed one.
  std::unique_ptr<QWidget> m_window;
};

VELTRO_TEST_MAIN(PeopleDetailsTest)
#include "people_details_test.moc"
