// The account panel against the fake service and the saved-account store: where it opens, what it
// shows for the account state, and switching, re-signing, adding and signing out through it.

#include "account_screens_support.h"
#include "await_task.h"
#include "foundation/async/guarded.h"
#include "account/providers/person_names.h"
#include "account/screens/account_panel.h"
#include "account/screens/login_dialog.h"
#include "layout_walker.h"
#include "account/widgets/account_avatar.h"
#include "test_main.h"
#include "account/widgets/account_identity_card.h"
#include "account/widgets/saved_account_list_model.h"
#include "kit/action_row.h"
#include "kit/anchored_popup.h"
#include "account/widgets/current_identity_context_header.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/focus_ring.h"
#include "account/screens/organization_workspace_gate.h"
#include "kit/model_row_view.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QSignalSpy>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// The numbers stand for fixed roles: kPhone is the account the tests sign in directly, kOther is
// one whose sign-in or switch works, and kExpired starts out saved without a token, so it has to
// sign in again.
const QString kPhone = QStringLiteral("13800000001");
const QString kOther = QStringLiteral("13800000002");
const QString kExpired = QStringLiteral("13800000003");

}  // namespace

// Each test seeds the store or signs in, then makes the host, then opens the panel. The seed and
// the sign-in come first so that the panel finds them on opening. Widgets are looked up by object
// name, so renaming one in the panel breaks the lookups here. Checks that depend on event handling
// use the QTRY macros, and plain checks follow once the state has been reached.
class AccountPanelTest : public QObject {
  Q_OBJECT

 private:
  // The context is built from the harness and the panel is given the context, so the three depend
  // on each other from the bottom up and have to go in reverse order.
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;

  // Starts showAccountPanel detached, so the test can go on while the panel is open, and needs
  // host to be set beforehand. It gives null when no panel turns up within two seconds; callers
  // check that with QVERIFY in their own body, because QVERIFY only leaves the function it stands
  // in. The panel still belongs to the widget tree, so the pointer is not to be used after it
  // closes.
  account::AccountPanel *openPanel() {
    async::runDetached(showAccountPanel(ctx.get(), host.get()));
    account::AccountPanel *panel = nullptr;
    // qWaitFor runs the event loop between tries, which lets the detached task advance. The
    // assignment inside the condition keeps the very panel that ended the wait.
    if (!QTest::qWaitFor([&] { return (panel = findOpen<account::AccountPanel>(host.get())) != nullptr; }, 2000)) return nullptr;
    return panel;
  }

  // Reads the phone numbers back from the row names, in the order findChildren meets the rows, so
  // comparisons with this list check the order as well as the content.
  QStringList accountRows(const QWidget *panel) {
    QStringList names;
    for (kit::ActionRow *row : panel->findChildren<kit::ActionRow *>()) {
      // The prefix is 22 characters long, so "account-panel-account-13800000002" gives
      // "13800000002"; changing the prefix means changing the 22 too. Hidden rows are left out,
      // and a row also counts as hidden while a parent of it is not shown.
      if (row->isVisible() && row->objectName().startsWith("account-panel-account-")) names << row->objectName().mid(22);
    }
    return names;
  }

 private Q_SLOTS:
  // Qt Test runs this before every test function and every data row, so no account, reply or
  // registered owner carries over from one case to the next.
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    kit::setAnimationsEnabled(false);
    ctx = makeContext(*h);
  }
  // The fixture object lives through the whole run, so the members are released by hand: first the
  // widgets, which may still use the context, then the context, then the harness under it. This
  // also runs after a failed check, and reset() on an empty pointer does nothing.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
  }

  // The two widths sit on either side of the switch: at 699 the panel is a bottom sheet, at 700 an
  // anchored popup. Moving the limit by a single pixel makes one of the rows fail.
  void placement_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sheet");
    QTest::newRow("699 wide") << 699 << true;
    QTest::newRow("700 wide") << 700 << false;
  }
  void placement() {
    QFETCH(int, width);
    QFETCH(bool, sheet);
    host = makeHost(QSize(width, 800));
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QCOMPARE(kit::BottomSheet::of(panel) != nullptr, sheet);
    // Checked together with the line above, this demands exactly one container: a panel in both,
    // or in neither, fails at either width.
    QCOMPARE(kit::AnchoredPopup::of(panel) != nullptr, !sheet);
    // Position, width and the close button are checked for the popup only; the sheet case ends
    // with the container checks.
    if (!sheet) {
      QCOMPARE(panel->geometry().topLeft(), QPoint(20, 76));
      QCOMPARE(panel->width(), 360);
      QVERIFY(click(panel, "account-panel-close"));
      QTRY_VERIFY(!findOpen<account::AccountPanel>(host.get()));
    }
  }

  // Two accounts are saved but none is current, so the card shows its placeholder and the actions
  // that need a session are absent, while adding an account stays possible.
  void nobodySignedIn() {
    h->seed({savedSession(kOther, QStringLiteral("a"), contextJson("personal")),
             savedSession(kExpired, std::nullopt, contextJson("personal"))},
            std::nullopt);
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    // Waiting for the rows first gives the absence checks below their meaning: on a panel that had
    // not filled in yet they would pass without proving anything.
    QTRY_COMPARE(accountRows(panel), (QStringList{kOther, kExpired}));
    QCOMPARE(labelText(panel, "account-identity-name"), QStringLiteral("尚未登录"));
    QVERIFY(!findOpen<QLabel>(panel, "account-identity-unit"));
    QVERIFY(!findOpen<kit::ActionRow>(panel, "account-identity-switch-context"));
    QVERIFY(!findOpen<kit::ActionRow>(panel, "account-panel-logout"));
    QVERIFY(findOpen<kit::ActionRow>(panel, "account-panel-add"));
    // An account saved without a token is still listed, with a note after its number that it must
    // sign in again; one with a token shows the number alone.
    QCOMPARE(findOpen<kit::ActionRow>(panel, "account-panel-account-" + kExpired)->subtitle(),
             kExpired + QStringLiteral(" · 需要重新登录"));
    QCOMPARE(findOpen<kit::ActionRow>(panel, "account-panel-account-" + kOther)->subtitle(), kOther);
  }

  // A change of the saved accounts changes their rows: the rows that stayed are the same widgets,
  // an added account gets a row, and the identity card above is not touched by the list.
  void savedAccountChangesUpdateRows() {
    const QString third = QStringLiteral("13800000004");
    h->seed({savedSession(kOther, QStringLiteral("a"), contextJson("personal")),
             savedSession(kExpired, std::nullopt, contextJson("personal"))},
            std::nullopt);
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    // The tester listens to the model from here on and reports broken insert or change signals as
    // failures of this test, so it has to be attached before the accounts change.
    QAbstractItemModelTester tester(panel->accountsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(accountRows(panel), (QStringList{kOther, kExpired}));
    // QPointer turns null when its widget is deleted. A row that was torn down and rebuilt is
    // therefore caught even if the new one happened to get the same address.
    const QPointer<kit::ActionRow> other = findOpen<kit::ActionRow>(panel, "account-panel-account-" + kOther);
    const QPointer<kit::ActionRow> expired = findOpen<kit::ActionRow>(panel, "account-panel-account-" + kExpired);
    // A model reset would let a view rebuild all its rows and still show the right list, so the
    // test also demands that none happened.
    QSignalSpy reset(panel->accountsModel(), &QAbstractItemModel::modelReset);

    // The second seed covers three cases at once: kOther stays as it was, kExpired gains a token,
    // and the third account is new.
    h->seed({savedSession(kOther, QStringLiteral("a"), contextJson("personal")),
             savedSession(kExpired, QStringLiteral("c"), contextJson("personal")),
             savedSession(third, QStringLiteral("d"), contextJson("personal"))},
            std::nullopt);
    // The reload goes through the auth service with no call on the panel, so the open panel has to
    // follow the change by itself.
    awaitTask(h->auth->loadSavedAccounts());
    QTRY_COMPARE(accountRows(panel), (QStringList{kOther, kExpired, third}));
    QCOMPARE(reset.size(), 0);
    QVERIFY(other && expired);
    QCOMPARE(findOpen<kit::ActionRow>(panel, "account-panel-account-" + kOther), other.data());
    QCOMPARE(findOpen<kit::ActionRow>(panel, "account-panel-account-" + kExpired), expired.data());
    // The kept widget has to take on the new data as well: with a token present, the sign-in note
    // is gone from its subtitle.
    QCOMPARE(expired->subtitle(), kExpired);
    // The accounts are one Tab stop, before the actions below them; arrows walk the rows in order.
    auto *list = findOpen<kit::ModelRowView>(panel, "account-panel-accounts");
    QVERIFY(list);
    QStringList chain;
    // The focus chain is a ring, so the walk ends at the first matching Tab stop or on coming back
    // to the list. If the account rows were Tab stops of their own, one of their names would turn
    // up here before the add action.
    for (QWidget *w = list->nextInFocusChain(); w != list && chain.isEmpty(); w = w->nextInFocusChain()) {
      if ((w->focusPolicy() & Qt::TabFocus) && w->objectName().startsWith(QStringLiteral("account-panel-"))) chain << w->objectName();
    }
    QCOMPARE(chain, QStringList{QStringLiteral("account-panel-add")});
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QStringList walked{list->rowWidget(list->currentRow())->objectName()};
    // Three presses on three rows go one step too far on purpose: the current row runs 0, 1, 2, 2,
    // so Down on the last row stays there and does not wrap to the first.
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(list, Qt::Key_Down);
      walked << list->rowWidget(list->currentRow())->objectName();
    }
    QCOMPARE(walked, (QStringList{"account-panel-account-" + kOther, "account-panel-account-" + kExpired,
                                  "account-panel-account-" + third, "account-panel-account-" + third}));
    QVERIFY(!grabPicture(host.get(), QStringLiteral("account_panel_rows.png")).isNull());
    QTest::qWait(50);
    VERIFY_LAYOUT(panel);
  }

  // Signed out, the avatar shows a person glyph rather than the first letter of "尚未登录"; the
  // panel opens with the focus on its first action, holds its layout at both window sizes and closes on Escape.
  void panelLayoutAndKeyboard_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void panelLayoutAndKeyboard() {
    QFETCH(QSize, size);
    h->seed({savedSession(kOther, QStringLiteral("a"), contextJson("personal"))}, std::nullopt);
    host = makeHost(size);
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_COMPARE(accountRows(panel), (QStringList{kOther}));
    auto *avatar = findOpen<account::AccountAvatar>(panel, "account-identity-avatar");
    QVERIFY(avatar);
    // The "?" shows that the placeholder name was not used as a source for the initial.
    QCOMPARE(avatar->initial(), QStringLiteral("?"));
    // Focus may arrive after the panel is found, and focusWidget() is null until then, hence the
    // wait and the null test ahead of the ancestor check.
    QTRY_VERIFY(QApplication::focusWidget() && panel->isAncestorOf(QApplication::focusWidget()));
    // It opens on an action of the panel, not with a ring around its close button.
    QVERIFY(QApplication::focusWidget()->objectName() != QStringLiteral("account-panel-close"));
    QTest::qWait(20);
    VERIFY_LAYOUT(host.get());
    // Escape is sent to the focused child, not to the panel, so the test also covers the key's way
    // up from the control that has the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!findOpen<account::AccountPanel>(host.get()));
  }

  // The seed names no current account and the sign-in after it makes kPhone current. kPhone must
  // then show in the card only, while the list keeps just the other account.
  void signedInAccountIsNotListedAndPositionIsMapped() {
    Json context = contextJson("org_member:11", "u1", "甲公司");
    // The service's wording differs from the wording on screen: "组织管理员" comes in and the card must
    // show "企业管理员".
    context["position"] = "组织管理员";
    h->seed({savedSession(kOther, QStringLiteral("a"), contextJson("personal"))}, std::nullopt);
    h->signIn(kPhone, QStringLiteral("t1"), context);
    QVERIFY(h->auth->hasUsableSession());
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_COMPARE(accountRows(panel), QStringList{kOther});
    QCOMPARE(labelText(panel, "account-identity-name"), QStringLiteral("测试用户"));
    QCOMPARE(labelText(panel, "account-identity-unit"), QStringLiteral("甲公司"));
    QCOMPARE(labelText(panel, "account-identity-position"), QStringLiteral("企业管理员"));
    QVERIFY(findOpen<kit::ActionRow>(panel, "account-identity-switch-context"));
    QVERIFY(findOpen<kit::ActionRow>(panel, "account-panel-logout"));
  }

  // Works on the summary and label functions directly, without opening a panel. A personal context
  // gives the "not assigned" text instead of an empty position.
  void positionFallsBackToUnassigned() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    const account::AccountPanelSummary summary = accountPanelSummary(*h->auth);
    QCOMPARE(summary.positionLabel, std::optional<QString>(QStringLiteral("尚未分配岗位")));
    // A role the service words with "组织" is shown with "企业"; a role without that word, such as
    // "环保专员", passes through unchanged.
    QCOMPARE(shownRoleLabel(QStringLiteral("组织只读成员")), QStringLiteral("企业只读成员"));
    QCOMPARE(shownRoleLabel(QStringLiteral("环保专员")), QStringLiteral("环保专员"));
  }

  // Choosing an account without a token leads to the sign-in dialog instead of a switch. The phone
  // number is filled in and read-only, so this dialog can only renew the account that was chosen.
  void expiredAccountOpensALockedSignIn() {
    h->seed({savedSession(kExpired, std::nullopt, contextJson("personal"))}, std::nullopt);
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-panel-account-" + kExpired));
    QVERIFY(click(panel, "account-panel-account-" + kExpired));
    account::LoginDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr);
    QCOMPARE(dialog->subtitle(), QStringLiteral("重新登录"));
    QCOMPARE(findOpen<QLineEdit>(dialog, "login-phone")->text(), kExpired);
    QVERIFY(findOpen<QLineEdit>(dialog, "login-phone")->isReadOnly());
    // isAdding() covers signing in again as well as adding, and while it holds, the add action is
    // disabled so that a second dialog cannot be started from it.
    QVERIFY(panel->isAdding());
    QTRY_VERIFY(!findOpen<kit::ActionRow>(panel, "account-panel-add")->isEnabled());

    // Cancelling leaves the panel open with everything usable again.
    QVERIFY(click(dialog, "login-cancel"));
    QTRY_VERIFY(!panel->isAdding());
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-panel-add")->isEnabled());
    QVERIFY(findOpen<account::AccountPanel>(host.get()));
    // Nobody was signed in before, and a cancelled dialog must not leave a session behind.
    QVERIFY(!h->auth->hasUsableSession());
  }

  void addingAnAccountSignsItInAndCloses() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-panel-add"));
    QVERIFY(click(panel, "account-panel-add"));
    account::LoginDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr);
    QCOMPARE(dialog->subtitle(), QStringLiteral("添加账号"));
    QVERIFY(!findOpen<QLineEdit>(dialog, "login-phone")->isReadOnly());

    // Both replies have to be registered before the submit below: the login reply supplies the
    // token t2, and the user info reply describes the same account, kOther.
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kOther, "t2", contextJson("personal"))));
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kOther, contextJson("personal"))));
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    // Password mode is chosen before typing, since the test fills in the password field that
    // belongs to it.
    QVERIFY(click(dialog, "login-mode-password"));
    typeInto(dialog, "login-phone", kOther);
    typeInto(dialog, "login-password", "secret-2");
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY(!findOpen<account::AccountPanel>(host.get()));
    // The token moves from t1 to t2, so the added account becomes the current one and is not
    // merely saved beside the old one.
    QTRY_COMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("t2")));
    QCOMPARE(h->auth->userInfo()->phonenum(), kOther);
  }

  void signingOutCloses() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-panel-logout"));
    // Asked first: cancelling keeps the sign-in and the panel.
    QVERIFY(click(panel, "account-panel-logout"));
    QTRY_VERIFY(findOpen<QPushButton>(host.get(), "account-logout-confirm-cancel"));
    QVERIFY(h->auth->hasUsableSession());
    QVERIFY(click(host.get(), "account-logout-confirm-cancel"));
    QTRY_VERIFY(!findOpen<QPushButton>(host.get(), "account-logout-confirm-cancel"));
    // Pending events are worked off before checking that nothing changed; otherwise a sign-out
    // that came late after the cancel would go unnoticed.
    test::settle();
    QVERIFY(h->auth->hasUsableSession());
    QVERIFY(findOpen<account::AccountPanel>(host.get()));
    // The second attempt uses the same panel, which shows that a cancelled confirmation leaves the
    // action working.
    QVERIFY(click(panel, "account-panel-logout"));
    QTRY_VERIFY(findOpen<QPushButton>(host.get(), "account-logout-confirm-confirm"));
    QVERIFY(click(host.get(), "account-logout-confirm-confirm"));
    QTRY_VERIFY(!findOpen<account::AccountPanel>(host.get()));
    // There is no retry here: once the panel has closed, the session must already be gone.
    QVERIFY(!h->auth->hasUsableSession());
  }

  void signingOutRefusedWhileWorkIsBusy() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    QObject owner;
    ActivityRegistry::Callbacks busy;
    busy.busy = [] { return true; };
    busy.identityBusy = [] { return true; };
    // The owner is asked to make its work ready for the change of identity and answers false,
    // which stands for work that cannot be put aside now.
    busy.prepareIdentityChange = []() -> QCoro::Task<bool> { co_return false; };
    h->activity.registerOwner(&owner, busy);
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-panel-logout"));
    QVERIFY(click(panel, "account-panel-logout"));
    QTRY_VERIFY(findOpen<QPushButton>(host.get(), "account-logout-confirm-confirm"));
    // The confirmation is offered even while work is busy; the refusal comes only after the user
    // confirms, and it appears as an error in the panel, which stays open.
    QVERIFY(click(host.get(), "account-logout-confirm-confirm"));
    QTRY_COMPARE(labelText(panel, "account-panel-error"), QStringLiteral("请先保存当前内容，完成上传、任务或通话后再退出"));
    QVERIFY(findOpen<account::AccountPanel>(host.get()));
    QVERIFY(h->auth->hasUsableSession());
  }

  // The saved account has a token, so one click is enough: no sign-in dialog is filled in and no
  // login reply is registered. The token "a" from the seed becomes the session token.
  void switchingToASavedAccountCloses() {
    h->seed({savedSession(kOther, QStringLiteral("a"), contextJson("personal"))}, std::nullopt);
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kOther, contextJson("personal"))));
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-panel-account-" + kOther));
    QVERIFY(click(panel, "account-panel-account-" + kOther));
    QTRY_VERIFY(!findOpen<account::AccountPanel>(host.get()));
    // As there is no retry, the switch has to be complete before the panel closes.
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(h->auth->userInfo()->phonenum(), kOther);
  }

  // The chooser's "切换账号" opened the panel; the other account has an organization, so after the
  // switch the gate gives way to the workspace and that button is gone: the focus lands on the new
  // page's first control instead of nowhere.
  void afterAnAccountSwitchTheNewPageHasTheFocus() {
    kit::FocusRing::install();
    const Json org = contextJson("org_member:11", "u1", "甲公司");
    h->seed({savedSession(kOther, QStringLiteral("a"), org)}, std::nullopt);
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    h->svc.on("GET", apiPath("organization_workspace.php"), [](const ServerRequest &request) {
      // The answer depends on whose token asks: "Bearer a", which is kOther, gets one
      // organization, and every other caller gets an empty list. That is what takes the gate from
      // its empty page to the workspace after the switch.
      const bool other = request.header("authorization") == "Bearer a";
      return organizationOk(Json{{"organizations", other ? Json::array({organizationJson("u1", "org_member:11", "甲公司")})
                                                        : Json::array()}});
    });
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kOther, org, Json::array({org}))));
    host = makeHost(QSize(1280, 720));
    // QApplication::focusWidget() reports only a widget in the active window, so without this the
    // focus checks at the end could not succeed.
    QApplication::setActiveWindow(host.get());
    auto *workspace = new QWidget;
    auto *column = new QVBoxLayout(workspace);
    auto *first = new QPushButton(QStringLiteral("企业首页"), workspace);
    first->setObjectName(QStringLiteral("workspace-first"));
    column->addWidget(first);
    auto *gate = new account::OrganizationWorkspaceGate(*ctx, workspace, true, host.get());
    gate->resize(host->size());
    gate->show();
    QAbstractButton *opener = nullptr;
    QTRY_VERIFY((opener = findOpen<QAbstractButton>(gate, "organization-empty-switch-account")) != nullptr);
    // The button is focused and pressed with Space rather than clicked, so the focus really sits
    // on a control that will be gone once the switch is done.
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Space);
    account::AccountPanel *panel = nullptr;
    QTRY_VERIFY((panel = findOpen<account::AccountPanel>(host.get())) != nullptr);
    kit::ActionRow *row = nullptr;
    QTRY_VERIFY((row = findOpen<kit::ActionRow>(panel, "account-panel-account-" + kOther)) != nullptr);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Space);
    QTRY_VERIFY(!findOpen<account::AccountPanel>(host.get()));
    QTRY_COMPARE(gate->currentPage(), workspace);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    // The focus is checked again after pending events have run, because a late attempt to give it
    // back to the old opener could still take it from the new page.
    settle();
    QCOMPARE(QApplication::focusWidget(), first);
  }

  // No prepareIdentityChange is given here, unlike in the sign-out test; a busy identity is enough
  // to refuse the change. The message also differs, as it speaks of changing unit or position, not
  // of signing out.
  void changeOfUnitRefusedWhileWorkIsBusy() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("org_member:11", "u1", "甲公司"));
    QObject owner;
    ActivityRegistry::Callbacks busy;
    busy.busy = [] { return true; };
    busy.identityBusy = [] { return true; };
    h->activity.registerOwner(&owner, busy);
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_VERIFY(findOpen<kit::ActionRow>(panel, "account-identity-switch-context"));
    QVERIFY(click(panel, "account-identity-switch-context"));
    QTRY_COMPARE(labelText(panel, "account-panel-error"), QStringLiteral("请先保存当前内容并完成任务，再切换单位或岗位"));
    h->activity.unregisterOwner(&owner);
  }

  void unreadableSavedAccountsLeaveThePanelUsable() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("personal"));
    // The failure is switched on after the sign-in, so the session exists and only the later
    // reading of the saved accounts fails.
    h->credentials->setFailure(platform::CredentialStoreError::Kind::Unavailable);
    host = makeHost();
    account::AccountPanel *panel = openPanel();
    QVERIFY(panel);
    QTRY_COMPARE(labelText(panel, "account-panel-error"), QStringLiteral("暂时无法读取已添加的账号，请重试"));
    // Adding and signing out do not depend on the list, so a failed read must leave both enabled.
    QVERIFY(findOpen<kit::ActionRow>(panel, "account-panel-add")->isEnabled());
    QVERIFY(findOpen<kit::ActionRow>(panel, "account-panel-logout")->isEnabled());
  }

  // The identity header of file pages: made before it is placed, it opens no window of its own,
  // and shows once a page takes it.
  void identityHeaderShowsOnlyInItsPage() {
    h->signIn(kPhone, QStringLiteral("t1"), contextJson("org_member:11", "u1", "甲公司"));
    QWidget page;
    page.resize(400, 120);
    auto *column = new QVBoxLayout(&page);
    // Made without a parent, the header would become a window of its own if it showed itself here.
    auto *header = new account::CurrentIdentityContextHeader(h->auth.get());
    QVERIFY(!header->isVisible());
    // The layout hands the header to the page as its child. The page is a local, so it deletes the
    // header on return, before cleanup() releases the auth service the header was given.
    column->addWidget(header);
    column->addStretch(1);
    page.show();
    QTRY_VERIFY(header->isVisible());
    QVERIFY(!header->isWindow());
    QCOMPARE(header->labelText(), QStringLiteral("甲公司"));
  }
};

// The test class is declared in a source file, so the moc output for its Q_OBJECT has to be
// included here as well, after the class.
VELTRO_TEST_MAIN(AccountPanelTest)
#include "account_panel_test.moc"
