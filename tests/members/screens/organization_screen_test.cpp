// The member page against a fake "organization_workspace.php": the personal notice, the directory
// with search, an invite, a role change and a removal (each with its own request id), the message
// and call actions, a late answer after an identity change, and the join day in UTC+8.

#include "await_task.h"
#include "account/providers/person_names.h"
#include "endpoint_test.h"
#include "layout_walker.h"
#include "members/screens/organization_dialogs.h"
#include "members/models/member_row_fields.h"
#include "members/screens/work_organization_screen.h"
#include "test_main.h"
#include "kit/elided_label.h"
#include "kit/focus_ring.h"
#include "members/widgets/member_avatar.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include "foundation/async/clock.h"
#include "kit/dialog_host.h"
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;

namespace {

// Reads and writes share this one path, so init() registers the same handler for GET and POST, and
// handle() tells them apart by the request's method.
const QString kPath = QStringLiteral("/service_app_3/api/organization_workspace.php");

// The id decides the varying fields: userId is 100 + id, odd ids get 生产部 and even ones 环保科, and id
// 5 alone is a 采样员, which lets a search for "采样" find exactly one member. The current user's own
// row may be neither edited nor removed. The join time falls late in the UTC evening, so its date
// differs in UTC+8.
Json memberRow(int id, const char *name, const char *role, bool self = false) {
  return Json{{"memberId", std::to_string(id)}, {"displayName", name}, {"role", role}, {"isCurrentUser", self},
              {"userId", 100 + id}, {"departmentName", id % 2 ? "生产部" : "环保科"}, {"positions", id == 5 ? "采样员" : "操作员"},
              {"joinedAt", "2026-03-04T17:30:00Z"}, {"canEditRole", !self}, {"canRemove", !self}, {"isActive", true}};
}

// The service's state for one test. Tests set its fields before or between requests to steer the
// answers, and read back `posts` and `lists` to see what the page sent. Writes to the members
// change the list, so the next GET shows their effect.
struct OrganizationServer {
  // The order matters: tests address rows by position, such as index 1 for 李工 and index 2 for 赵工,
  // and count on seven members with the current user first.
  Json members = Json::array({memberRow(1, "王敏", "owner", true), memberRow(2, "李工", "member"), memberRow(3, "赵工", "member"),
                              memberRow(4, "钱工", "viewer"), memberRow(5, "孙工", "member"), memberRow(6, "周工", "member"),
                              memberRow(7, "吴工", "manager")});
  // Bodies of the POSTs in order of arrival, refused ones included. GETs are counted in `lists`
  // instead.
  QList<Json> posts;
  int lists = 0;
  // How many of the coming "update_profile" posts are answered with 409. Each refusal uses one up,
  // and at zero the posts succeed.
  int profileRefusals = 0;
  // An empty optional leaves "retryAfterSeconds" out of the answer altogether, which is a
  // different case from sending 0.
  std::optional<int> retryAfter = 0;
  std::string introduction = "专业环保服务";

  ServerReply handle(const ServerRequest &request) {
    if (request.method == "GET") {
      ++lists;
      // The announcement has version 3 but an empty text, which the page shows as withdrawn
      // ("公告已撤下"). "isCreator" comes along with the owner role, and the page's own role line then
      // reads 创建者.
      return FakeReply::json(200, Json{{"status", "ok"},
                                       {"data", {{"members", members}, {"canManageMembers", true}, {"canInviteMembers", true},
                                                 {"isCreator", true}, {"currentUserRole", "owner"}, {"creatorKnown", true},
                                                 {"organization", {{"introduction", introduction}, {"revision", 4},
                                                                   {"announcement", {{"version", 3}, {"text", ""}, {"publishedAt", "2026-03-04T17:30:00Z"}}}}},
                                                 {"assignableRoles", {"manager", "member", "viewer"}}}}});
    }
    const Json body = requestJson(request);
    // The body is recorded before any branch can refuse it. Tests that compare the request ids of
    // a failed attempt and its retry depend on this order.
    posts.append(body);
    const std::string action = body.value("action", "");
    if (action == "create_invite") {
      return FakeReply::json(200, Json{{"status", "ok"}, {"data", {{"invite", {{"code", "ABC123"}, {"expiresAt", "2099-01-01T00:00:00Z"}}}}}});
    }
    if (action == "update_profile" && profileRefusals > 0) {
      --profileRefusals;
      return FakeReply::json(409, Json{{"status", "error"}, {"message", "介绍已被他人修改"}, {"code", 409}});
    }
    if (action == "send_action_code") {
      Json data{{"challengeId", "ch-1"}, {"phoneLabel", "138****0001"}};
      if (retryAfter) data["retryAfterSeconds"] = *retryAfter;
      return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}});
    }
    if (action == "leave" || action == "dissolve") {
      // Just one code passes. A wrong one returns here with 400, while the right one falls through
      // to the plain "ok" at the end.
      if (body.value("code", "") != "246810") return FakeReply::json(400, Json{{"status", "error"}, {"message", "验证码错误或已过期"}, {"code", 400}});
    }
    // The list is rebuilt without the row, and the answer itself carries no members. The page must
    // load the list again to show the removal.
    if (action == "remove_member") {
      Json kept = Json::array();
      for (const Json &row : members) {
        if (row["memberId"] != body["memberId"]) kept.push_back(row);
      }
      members = kept;
    }
    if (action == "update_member") {
      for (Json &row : members) {
        if (row["memberId"] == body["memberId"]) row["role"] = body["role"];
      }
    }
    // The common success answer: removals, role changes, an accepted leave or dissolve and a
    // profile update that is not refused all end here. The profile text is not stored, so a test
    // must look for it in `posts` and not in a later GET.
    return FakeReply::json(200, Json{{"status", "ok"}, {"data", Json::object()}});
  }
};

}  // namespace

// QObject has to stay the first base class, since moc requires that when a class inherits from
// several.
class OrganizationScreenTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  // The theme belongs to the application object, so once before the first test is enough. The
  // widgets are built anew in init().
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Runs before each test and each data row, so that request counts and recorded posts start from
  // zero. The service must be started before the handlers are registered on it, and the window
  // must be exposed before a test sends keys or checks visibility.
  void init() {
    kit::setAnimationsEnabled(false);
    QVERIFY(startService());
    m_server = std::make_shared<OrganizationServer>();
    // The handler holds its own shared pointer and not `this`, so the state it uses stays alive
    // for as long as the handler does, whatever m_server points to by then.
    auto server = m_server;
    const FakeHandler handler = [server](const ServerRequest &request) { return server->handle(request); };
    service().on("GET", kPath, handler);
    service().on("POST", kPath, handler);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the window's layout below makes the window its owner,
    // so cleanup() frees it by resetting m_window.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    // The window goes first, with its pages, and pending events are processed while the service is
    // still there. Stopping the service first would leave live pages without their endpoint.
    m_window.reset();
    QCoreApplication::processEvents();
    stopService();
    BuildConfig::clearOverrides();
  }

  void personalSpaceShowsTheNotice() {
    bool menu = false;
    // No unit id, token or context id is set, which is the personal space. The page then shows its
    // notice and sends no list request, as the count of 0 at the end confirms.
    WorkOrganizationInputs in;
    in.onOpenWorkspaceMenu = [&] { menu = true; };
    auto *page = new WorkOrganizationScreen(in);
    m_navigator->push(page);
    QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("organization-personal-title"))->isVisible());
    page->findChild<QPushButton *>(QStringLiteral("organization-personal-menu"))->click();
    QVERIFY(menu);
    QCOMPARE(m_server->lists, 0);
  }

  void directorySearchAndJoinDay() {
    auto *page = open();
    // Watches the model from here on, so the row changes made by the searches below are also
    // checked for consistent signals and indexes.
    QAbstractItemModelTester tester(page->memberModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(page->memberModel()->rowCount(), 7);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-members-heading"))->text(), QStringLiteral("单位成员 · 7"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-my-role"))->text(), QStringLiteral("我的身份 · 创建者"));
    // 17:30 UTC on the 4th is the 5th in UTC+8.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-joined"))->text(), QStringLiteral("我于2026年3月5日加入"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-introduction-body"))->text(), QStringLiteral("专业环保服务"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-announcement-meta"))->text(), QStringLiteral("第3版 · 2026年3月5日"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-announcement-body"))->text(), QStringLiteral("公告已撤下"));
    auto *search = page->findChild<kit::AppInlineSearch *>(QStringLiteral("organization-search"));
    QVERIFY(search->isVisible());
    // No name contains 采样; it stands in the position of member 5. The one hit therefore shows that
    // the search looks beyond names.
    search->lineEdit()->insert(QStringLiteral("采样"));
    QTRY_COMPARE(page->memberModel()->rowCount(), 1);
    QCOMPARE(page->memberModel()->index(0).data().toString(), QStringLiteral("孙工"));
    // Selecting everything first makes the insert replace the old words. Without it the field
    // would hold both words one after the other.
    search->lineEdit()->selectAll();
    search->lineEdit()->insert(QStringLiteral("不存在"));
    QTRY_COMPARE(page->memberModel()->rowCount(), 0);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-members-empty"))->text(), QStringLiteral("未找到匹配的成员"));
    search->lineEdit()->selectAll();
    // Backspace on the selected text empties the field, and an empty search brings back all seven
    // members.
    QTest::keyClick(search->lineEdit(), Qt::Key_Backspace);
    QTRY_COMPARE(page->memberModel()->rowCount(), 7);
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
    // The same page is checked again at a smaller size without being reopened, which covers the
    // relayout of a page already on screen.
    m_window->resize(800, 600);
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
  }

  // Introduction and announcement: side by side with room for both, stacked with less, folded into
  // one "介绍与公告" row on a narrow window, which Space opens.
  void profileArrangements_data() {
    // 599 is the widest folded case, one below the 600 at which the identity card also changes.
    // 640 lies above that limit but has too little room for two columns.
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("arrangement");
    QTest::newRow("wide") << 1280 << "side by side";
    QTest::newRow("wide, little room") << 640 << "stacked";
    QTest::newRow("narrow") << 599 << "folded";
  }
  void profileArrangements() {
    QFETCH(int, width);
    QFETCH(QString, arrangement);
    // Resized before the page opens, so its first layout already happens at the width under test.
    m_window->resize(width, 720);
    auto *page = open();
    // Gives null both for a widget that does not exist and for one that is hidden, so the checks
    // below need not know which of the two the page uses.
    const auto shown = [page](const char *name) {
      auto *widget = page->findChild<QWidget *>(QLatin1String(name));
      return widget && widget->isVisible() ? widget : nullptr;
    };
    if (arrangement == u"folded") {
      QWidget *row = nullptr;
      QTRY_VERIFY((row = shown("organization-profile-row")));
      QVERIFY(!shown("organization-introduction") && !shown("organization-announcement"));
      QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-profile-row-title"))->text(), QStringLiteral("介绍与公告"));
      // The full text is compared because an elided label may draw a shortened one at this width.
      QCOMPARE(page->findChild<kit::ElidedLabel *>(QStringLiteral("organization-profile-row-subtitle"))->fullText(),
               QStringLiteral("公告已撤下"));
      // Tab from "管理" reaches the row, which wears the focus ring and keeps it while Space and
      // Enter open and close it.
      kit::FocusRing::install();
      auto *manage = page->findChild<QPushButton *>(QStringLiteral("organization-manage"));
      manage->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(manage, Qt::Key_Tab);
      QTRY_COMPARE(m_window->focusWidget(), row);
      QTRY_COMPARE(kit::FocusRing::currentTarget(), row);
      QTest::keyClick(row, Qt::Key_Space);
      QTRY_VERIFY(shown("organization-introduction") && shown("organization-announcement"));
      // The same pointer is expected, not just a row of that name: opening must keep the widget,
      // or the keyboard focus and the ring on it would be lost.
      QCOMPARE(shown("organization-profile-row"), row);
      QCOMPARE(m_window->focusWidget(), row);
      QCOMPARE(kit::FocusRing::currentTarget(), row);
      QTest::keyClick(row, Qt::Key_Return);
      QTRY_VERIFY(!shown("organization-introduction") && !shown("organization-announcement"));
      QCOMPARE(kit::FocusRing::currentTarget(), row);
      // The ring's path is in window coordinates, so the row's rectangle is mapped to the window
      // before the two are compared. The ring has to enclose the whole row.
      QVERIFY(kit::FocusRing::currentPath().boundingRect().contains(QRectF(row->mapTo(m_window.get(), QPoint(0, 0)), row->size())));
      // Opened once more because the checks after the branch need both sections on screen; with
      // the row closed, shown() would return null and the position calls would have no widget.
      QTest::keyClick(row, Qt::Key_Space);
      QTRY_VERIFY(shown("organization-introduction") && shown("organization-announcement"));
    } else {
      QTRY_VERIFY(shown("organization-introduction") && shown("organization-announcement"));
      QVERIFY(!shown("organization-profile-row"));
    }
    QWidget *introduction = shown("organization-introduction");
    QWidget *announcement = shown("organization-announcement");
    const QPoint a = introduction->mapTo(m_window.get(), QPoint(0, 0));
    const QPoint b = announcement->mapTo(m_window.get(), QPoint(0, 0));
    if (arrangement == u"side by side") {
      // Both positions are read inside the retried check, so that each try measures the current
      // layout. The points `a` and `b` above were taken once and serve the stacked case.
      QTRY_COMPARE(introduction->mapTo(m_window.get(), QPoint(0, 0)).y(), announcement->mapTo(m_window.get(), QPoint(0, 0)).y());
      // One pixel of difference is allowed for an odd width: 977 pixels split into 488 and 489.
      QVERIFY(qAbs(introduction->width() - announcement->width()) <= 1);
      // The gap is the right section's x less the left one's x and width. With the left at 100 and
      // 488 wide, the right must start at 612.
      QCOMPARE(announcement->mapTo(m_window.get(), QPoint(0, 0)).x() - introduction->mapTo(m_window.get(), QPoint(0, 0)).x() -
                   introduction->width(),
               24);
    } else {
      QCOMPARE(a.x(), b.x());
      // Strictly below, with room between the two sections, where the divider stands.
      QVERIFY(b.y() > a.y() + introduction->height());
      QVERIFY(shown("organization-profile-divider"));
    }
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
  }

  // The identity card: wide from 600, the badge beside the title, role and join day; narrower, the
  // title above the role and "管理", with neither badge nor join day.
  void identityCardByWidth_data() {
    // 600 and 599 are the two sides of the limit, so a comparison that is off by one fails one of
    // these rows.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::newRow("1280") << 1280 << true;
    QTest::newRow("600") << 600 << true;
    QTest::newRow("599") << 599 << false;
  }
  void identityCardByWidth() {
    QFETCH(int, width);
    QFETCH(bool, wide);
    m_window->resize(width, 720);
    auto *page = open();
    auto *badge = page->findChild<MemberAvatar *>(QStringLiteral("organization-badge"));
    auto *title = page->findChild<QLabel *>(QStringLiteral("organization-name"));
    auto *role = page->findChild<QLabel *>(QStringLiteral("organization-my-role"));
    auto *joined = page->findChild<QLabel *>(QStringLiteral("organization-joined"));
    auto *manage = page->findChild<QPushButton *>(QStringLiteral("organization-manage"));
    QTRY_VERIFY(title->isVisible() && role->isVisible() && manage->isVisible());
    // The widgets may have different parents, so their own geometry cannot be compared. This puts
    // them all into window coordinates.
    const auto at = [this](QWidget *w) { return QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()); };
    QTRY_VERIFY(at(title).bottom() < at(role).top());
    if (wide) {
      QVERIFY(badge->isVisible() && joined->isVisible());
      // The letter is the first character of the unit name from inputs(), 示范企业.
      QCOMPARE(badge->letter(), QStringLiteral("示"));
      QCOMPARE(badge->width(), badge->height());
      QVERIFY(at(badge).right() < at(title).left());
      QVERIFY(at(badge).top() <= at(title).top() && at(badge).bottom() >= at(title).top());
      QCOMPARE(at(role).left(), at(title).left());
      QVERIFY(at(joined).top() > at(role).bottom());
    } else {
      QVERIFY(!badge->isVisible() && !joined->isVisible());
      // The title stands above the card's first row: the role and the menu side by side.
      QVERIFY(at(title).bottom() < at(manage).top());
      QVERIFY(at(manage).left() > at(role).left());
      // The role and the button can differ in height, so being on one row is tested by the
      // button's span covering the role's middle, not by equal tops.
      QVERIFY(at(manage).top() <= at(role).center().y() && at(manage).bottom() >= at(role).center().y());
    }
    // A resize across 600 turns the card over.
    m_window->resize(wide ? 599 : 600, 720);
    QTRY_COMPARE(badge->isVisible(), !wide);
    QCOMPARE(joined->isVisible(), !wide);
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    VERIFY_LAYOUT(m_window.get());
  }

  // A text over three lines folds with "展开全文"; a reload with another text folds it again.
  void longTextsFold() {
    std::string text;
    // 60 copies of a 16-character sentence make 960 characters, far more than three lines hold
    // even in the wide window.
    for (int i = 0; i < 60; ++i) text += "园区环境监测与排污许可管理服务。";
    m_server->introduction = text;
    auto *page = open();
    auto *fold = page->findChild<QPushButton *>(QStringLiteral("organization-introduction-fold"));
    QTRY_VERIFY(fold && fold->isVisible());
    QCOMPARE(fold->text(), QStringLiteral("展开全文"));
    auto *body = page->findChild<QLabel *>(QStringLiteral("organization-introduction-body"));
    QVERIFY(body->text().endsWith(QChar(0x2026)));
    // Two line breaks mean three lines: the folded text is put into the label already broken into
    // lines, with the ellipsis ending the last.
    QCOMPARE(body->text().count(QLatin1Char('\n')), 2);
    // The short announcement has no button.
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("organization-announcement-fold"))->isVisible());
    fold->click();
    QTRY_COMPARE(fold->text(), QStringLiteral("收起"));
    QVERIFY(!body->text().contains(QChar(0x2026)));
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
    // The same text after a reload stays open; another one starts folded.
    test::awaitTask(page->load());
    // The button is looked up again by name, because a reload may replace the widget behind
    // `fold`. Waiting for exactly one match makes sure that no earlier button is read by mistake.
    QTRY_COMPARE(page->findChildren<QPushButton *>(QStringLiteral("organization-introduction-fold")).size(), 1);
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("organization-introduction-fold"))->text(), QStringLiteral("收起"));
    // A single added character makes it another text, which is enough to fold it again.
    m_server->introduction = text + "新";
    test::awaitTask(page->load());
    QTRY_COMPARE(page->findChildren<QPushButton *>(QStringLiteral("organization-introduction-fold")).size(), 1);
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("organization-introduction-fold"))->text(), QStringLiteral("展开全文"));
  }

  // The members stand in a grid of floor(width / 86) columns, 2 to 12, with 8 between the cells.
  void theMemberGrid_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1280;
    QTest::newRow("narrow") << 800;
  }

  void theMemberGrid() {
    QFETCH(int, width);
    m_server->members[1]["avatarUrl"] = "https://example.invalid/a.png";
    // This member has no "userId", just "appUserId", and that as a string. The model must fall
    // back to it and turn "42" into a number.
    m_server->members[2].erase("userId");
    m_server->members[2]["appUserId"] = "42";
    m_window->resize(width, 720);
    auto *page = open();
    auto *grid = page->findChild<QListView *>(QStringLiteral("organization-member-list"));
    QCOMPARE(grid->viewMode(), QListView::IconMode);
    // Worked for a viewport of 1000: 1000 / 86 gives 11 columns, the cells are (1000 - 80) / 11 =
    // 83 wide, and the grid step is 91 with the gap. At 1280 the division gives 14, which is held
    // to 12.
    const int columns = std::clamp(grid->viewport()->width() / 86, 2, 12);
    QTRY_COMPARE(grid->gridSize().width(), (grid->viewport()->width() - (columns - 1) * 8) / columns + 8);
    // An invalid index is passed on purpose here: the cell height must not depend on the member
    // shown.
    QCOMPARE(grid->gridSize().height(), grid->itemDelegate()->sizeHint({}, {}).height() + 8);
    // The first row holds `columns` cells side by side.
    const QRect first = grid->visualRect(page->memberModel()->index(0));
    const QRect next = grid->visualRect(page->memberModel()->index(1));
    QCOMPARE(next.top(), first.top());
    QVERIFY(next.left() > first.left());
    const QModelIndex second = page->memberModel()->index(1);
    QCOMPARE(second.data(OrganizationMemberListModel::AvatarRole).toString(), QStringLiteral("https://example.invalid/a.png"));
    QCOMPARE(page->memberModel()->index(2).data(OrganizationMemberListModel::UserIdRole).toLongLong(), 42);
    QCOMPARE(page->memberModel()->index(0).data(OrganizationMemberListModel::TagsRole).toString(), QStringLiteral("企业负责人 · 我"));
    QTRY_VERIFY(test::layoutFaults(m_window.get()).isEmpty());
  }

  // The organization page names a role as the account panel and the header do: one set of names,
  // whether the service wrote the role as a wire name or in its organization words.
  void roleNamesAreTheProgramsOwn_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("serviceWords");
    QTest::addColumn<QString>("shown");
    // The role goes into the table as an int and is cast back to the enum in the test. Each row
    // pairs the service's 组织 wording with the 企业 wording that is shown.
    QTest::newRow("owner") << int(account::OrganizationMemberRole::owner) << QStringLiteral("组织负责人") << QStringLiteral("企业负责人");
    QTest::newRow("manager") << int(account::OrganizationMemberRole::manager) << QStringLiteral("组织管理员") << QStringLiteral("企业管理员");
    QTest::newRow("member") << int(account::OrganizationMemberRole::member) << QStringLiteral("组织成员") << QStringLiteral("企业成员");
    QTest::newRow("viewer") << int(account::OrganizationMemberRole::viewer) << QStringLiteral("组织只读成员") << QStringLiteral("企业只读成员");
  }
  void roleNamesAreTheProgramsOwn() {
    QFETCH(int, role);
    QFETCH(QString, serviceWords);
    QFETCH(QString, shown);
    const auto r = account::OrganizationMemberRole(role);
    // Four ways lead to the label: from the enum, from the service's words, from the wire name,
    // and from a member parsed out of JSON. They must all give the same text, or two pages would
    // name one role differently.
    QCOMPARE(organizationRoleLabel(r), shown);
    QCOMPARE(account::shownRoleLabel(serviceWords), shown);
    QCOMPARE(account::shownRoleLabel(account::organization_member_role::wireValue(r)), shown);
    QCOMPARE(memberRoleLabel(account::OrganizationMember::fromJson(
                 Json{{"id", "m1"}, {"role", account::organization_member_role::wireValue(r).toStdString()}})),
             shown);
  }

  void memberTagLines_data() {
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("room");  // the widest text that must fit
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fits") << QStringLiteral("管理员 · 我") << QStringLiteral("管理员 · 我")
                          << QStringList{QStringLiteral("管理员 · 我")};
    QTest::newRow("two lines") << QStringLiteral("管理员 · 我") << QStringLiteral("管理员")
                               << QStringList{QStringLiteral("管理员"), QStringLiteral("我")};
    // The first line takes as many parts as fit, here two, and the rest moves down. The separator
    // at the break is dropped, so neither line begins or ends with a dot.
    QTest::newRow("as much as fits first")
        << QStringLiteral("成员 · 我 · 待加入") << QStringLiteral("成员 · 我")
        << QStringList{QStringLiteral("成员 · 我"), QStringLiteral("待加入")};
  }

  void memberTagLines() {
    QFETCH(QString, tags);
    QFETCH(QString, room);
    QFETCH(QStringList, lines);
    // The room is given as a text and measured in the application's font, so the expected lines do
    // not depend on a pixel width of one particular font.
    const QFontMetrics metrics(QApplication::font());
    // The qualifier is needed: this slot has the same name as the function under test and would
    // hide it in an unqualified call.
    QCOMPARE(members::memberTagLines(tags, metrics, metrics.horizontalAdvance(room)), lines);
    // Too narrow even for the parts: elided, never cut.
    const QStringList narrow = members::memberTagLines(tags, metrics, metrics.horizontalAdvance(QStringLiteral("管")));
    for (const QString &line : narrow) QVERIFY(metrics.horizontalAdvance(line) <= metrics.horizontalAdvance(QStringLiteral("管")));
  }

  // The steps make exactly three posts in a fixed order: the invite at 0, the role change at 1 and
  // the removal at 2. Another write placed between them shifts the indexes checked at the end.
  void inviteRoleAndRemoval() {
    auto *page = open();
    awaitInvite(page);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-invite-code"))->text(), QStringLiteral("ABC123"));
    // Midnight UTC is 08:00 in UTC+8, so the date stays the same here, unlike the join day.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("organization-invite-expiry"))->text(),
             QStringLiteral("有效期至 2099-01-01 08:00:00.000"));

    // A copy of the row, so the reload that follows the role change cannot alter it under the
    // test.
    const account::OrganizationMember li = page->memberModel()->members().at(1);
    QVERIFY(li.canEditRole());
    QVERIFY(runTask(page->changeRole(li, account::OrganizationMemberRole::manager)));
    // One list request came from open() and one more since then, so the page has fetched the
    // members again after the write.
    QCOMPARE(m_server->lists, 2);
    const account::OrganizationMember zhao = page->memberModel()->members().at(2);
    // Started but not awaited: the removal waits for the confirmation dialog, so waiting here
    // would block before the click that lets it go on.
    auto removal = test::startTask(page->remove(zhao));
    QDialog *confirm = nullptr;
    QTRY_VERIFY((confirm = m_window->findChild<QDialog *>(QStringLiteral("organization-remove-dialog"))));
    QTRY_VERIFY(confirm->isVisible());
    confirm->findChild<QPushButton *>(QStringLiteral("organization-remove-dialog-confirm"))->click();
    QTRY_VERIFY(removal->done);
    QTRY_COMPARE(page->memberModel()->rowCount(), 6);
    QCOMPARE(m_server->posts.size(), 3);
    QCOMPARE(m_server->posts[1]["action"], Json("update_member"));
    QCOMPARE(m_server->posts[1]["role"], Json("manager"));
    QCOMPARE(m_server->posts[2]["action"], Json("remove_member"));
    QVERIFY(m_server->posts[1]["requestId"] != m_server->posts[2]["requestId"]);
  }

  void messageAndCallsReachTheShell() {
    // Every callback writes its own prefix, so the list tells which of them was called as well as
    // for whom.
    QStringList reached;
    WorkOrganizationInputs in = inputs();
    in.onMessage = [&](account::OrganizationMember member) { reached << QStringLiteral("发消息:") + member.displayName(); };
    in.onVoiceCall = [&](account::OrganizationMember member) { reached << QStringLiteral("语音通话:") + member.displayName(); };
    in.onVideoCall = [&](account::OrganizationMember member) { reached << QStringLiteral("视频通话:") + member.displayName(); };
    auto *page = open(in);
    auto *message = page->findChild<QPushButton *>(QStringLiteral("organization-message"));
    QVERIFY(message->isVisible());
    // The current user is not offered.
    QCOMPARE(message->menu()->actions().size(), 6);
    message->menu()->actions().first()->trigger();
    QCOMPARE(reached, QStringList{QStringLiteral("发消息:李工")});

    // Without member messaging there is no message entry.
    WorkOrganizationInputs silent = inputs();
    silent.unitId = QStringLiteral("u2");
    auto *other = open(silent);
    QVERIFY(!other->findChild<QPushButton *>(QStringLiteral("organization-message"))->isVisible());
  }

  // A request id stands for one content. Saving the same text again after a refusal must repeat
  // the id, so the service can recognise the repeat, while an edited text must get a new one. Two
  // refusals and one success give the three posts compared at the end.
  void profileRetryKeepsItsRequestId() {
    auto *page = open();
    m_server->profileRefusals = 2;
    auto *dialog = new OrganizationProfileDialog({QStringLiteral("tok"), QStringLiteral("u1"), QString(), [] { return true; }},
                                                 *page->directory(), page);
    // The dialog's run is kept as a task of its own, so the test can go on typing and saving while
    // it is open and read the result once it closes.
    auto state = test::startTask(kit::DialogHost::exec(dialog));
    QTRY_VERIFY(dialog->isVisible());
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("organization-profile-announcement"))->setPlainText(QStringLiteral("周五停水"));
    // runTask() tells that the save has finished, not that it succeeded. The refusal shows in the
    // error label, which carries the service's message, and the dialog stays open for the next
    // try.
    QVERIFY(runTask(dialog->save()));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("organization-profile-error"))->text(), QStringLiteral("介绍已被他人修改"));
    QVERIFY(runTask(dialog->save()));
    // Just the full stop is new, yet that is a different content and so a different request id.
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("organization-profile-announcement"))->setPlainText(QStringLiteral("周五停水。"));
    QVERIFY(runTask(dialog->save()));
    QTRY_VERIFY(state->done);
    QCOMPARE(*state->value, int(QDialog::Accepted));
    QCOMPARE(m_server->posts.size(), 3);
    QCOMPARE(m_server->posts[0]["requestId"], m_server->posts[1]["requestId"]);
    QVERIFY(m_server->posts[1]["requestId"] != m_server->posts[2]["requestId"]);
    QCOMPARE(m_server->posts[2]["announcementText"], Json("周五停水。"));
  }

  void leavingWithACodeAndItsCountdown() {
    auto *page = open();
    async::FakeClock clock;
    QStringList left;
    m_server->retryAfter.reset();
    // With false as the second argument the dialog is titled 退出单位 and posts "leave". The callback
    // notes that it ran, and the list compared at the end shows that it did so once, although two
    // codes were submitted.
    auto *dialog = new OrganizationActionDialog(
        {QStringLiteral("tok"), QStringLiteral("u1"), QStringLiteral("示范企业"), [] { return true; }}, false,
        [&left]() -> QCoro::Task<> {
          left << QStringLiteral("u1");
          co_return;
        },
        clock, page);
    auto state = test::startTask(kit::DialogHost::exec(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("退出单位"));
    auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("organization-action-confirm"));
    auto *sendButton = dialog->findChild<QPushButton *>(QStringLiteral("organization-action-send"));
    QVERIFY(runTask(dialog->send()));
    // No "retryAfterSeconds": 60 s.
    QCOMPARE(sendButton->text(), QStringLiteral("60秒后重发"));
    QVERIFY(!sendButton->isEnabled());
    // The fake clock moves the countdown on without any real waiting, so the label can be compared
    // right after the call.
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(sendButton->text(), QStringLiteral("59秒后重发"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("organization-action-phone"))->text(), QStringLiteral("验证码已发送至 138****0001"));
    // The letter is dropped and five digits remain, one too few for the confirm button.
    QTest::keyClicks(dialog->codeField(), QStringLiteral("1a2345"));
    QCOMPARE(dialog->codeField()->text(), QStringLiteral("12345"));
    QVERIFY(!confirm->isEnabled());
    // The 6 completes the code and enables the button; the 7 goes beyond six digits and is
    // dropped.
    QTest::keyClicks(dialog->codeField(), QStringLiteral("67"));
    QCOMPARE(dialog->codeField()->text(), QStringLiteral("123456"));
    QVERIFY(confirm->isEnabled());
    QVERIFY(runTask(dialog->submit()));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("organization-action-error"))->text(), QStringLiteral("验证码错误或已过期"));
    // A refused code must leave the dialog open, so that another one can be entered.
    QVERIFY(!state->done);
    dialog->codeField()->setText(QStringLiteral("246810"));
    QVERIFY(runTask(dialog->submit()));
    QTRY_VERIFY(state->done);
    QCOMPARE(*state->value, int(QDialog::Accepted));
    QCOMPARE(left, QStringList{QStringLiteral("u1")});
    // Counted from the end: the posts are the code request and two submits, so `first` is 3 - 2 =
    // 1. The two submits share a request id although their codes differ, since they are the same
    // leave tried twice.
    const int first = static_cast<int>(m_server->posts.size()) - 2;
    QCOMPARE(m_server->posts[first]["requestId"], m_server->posts[first + 1]["requestId"]);
    QCOMPARE(m_server->posts[first + 1]["action"], Json("leave"));
    // The countdown's sleeper ends before the clock goes.
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(clock.sleeperCount(), 0);
  }

  void aLateAnswerAfterAnIdentityChangeIsDropped() {
    auto *page = open();
    QVERIFY(page->directory());
    // The delay leaves time to change the identity while the load is still under way.
    service().on("GET", kPath, FakeReply::json(200, Json{{"status", "ok"}, {"data", {{"members", Json::array()}}}}).withDelay(std::chrono::milliseconds(300)));
    WorkOrganizationInputs next = inputs();
    next.contextId = QStringLiteral("org_member:9");
    auto load = test::startTask(page->load());
    // Unit and token stay the same and just the context id differs, which must already count as
    // another identity.
    page->setInputs(next);
    // The old directory has to be gone at once, not when new data arrives, or one identity would
    // see the other's members for a moment. The test starts no second load itself, so the
    // directory awaited at the end comes from the page's own reload.
    QVERIFY(!page->directory());
    QTRY_VERIFY(load->done);
    QTRY_VERIFY(page->directory());
  }

 private:
  // The inputs of a unit member without any callbacks. Tests copy them and add just what they are
  // about.
  WorkOrganizationInputs inputs() const {
    WorkOrganizationInputs in;
    in.unitId = QStringLiteral("u1");
    in.unitName = QStringLiteral("示范企业");
    in.token = QStringLiteral("tok");
    in.contextId = QStringLiteral("org_member:3");
    return in;
  }

  // Pushes a page and waits until it has a directory and has stopped loading, so callers may
  // dereference directory() and index the members straight away. Without an argument the standard
  // inputs are used.
  WorkOrganizationScreen *open(std::optional<WorkOrganizationInputs> in = std::nullopt) {
    auto *page = new WorkOrganizationScreen(in.value_or(inputs()));
    m_navigator->push(page);
    // The QTest macro leaves its function with a plain `return;`, which does not compile in one
    // that returns a pointer. The lambda gives it a void function to leave; after a failure the
    // page is still returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(page->directory() && !page->isLoading(), 10000); }();
    return page;
  }

  void awaitInvite(WorkOrganizationScreen *page) {
    auto invite = test::startTask(page->generateInvite());
    QTRY_VERIFY(invite->done);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("organization-invite"))->isVisible());
  }

  // True once the task has finished, false after 10 seconds without an end. Callers wrap it in
  // QVERIFY, so a hanging task fails the test instead of stopping the run.
  bool runTask(QCoro::Task<> task) {
    auto state = test::startTask(std::move(task));
    return QTest::qWaitFor([&] { return state->done; }, 10000);
  }

  std::shared_ptr<OrganizationServer> m_server;
  std::unique_ptr<QWidget> m_window;
  // Owned by the window, so it is valid from init() until cleanup() resets m_window.
  kit::Navigator *m_navigator = nullptr;
};

VELTRO_TEST_MAIN(OrganizationScreenTest)
#include "organization_screen_test.moc"
