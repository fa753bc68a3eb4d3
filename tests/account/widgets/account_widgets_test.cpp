// The building blocks of the account views: the user-text rules, the API failure text, the resend
// countdown on a fake clock, the identity header's label, the identity card, the drawer and the
// scroll area of the dialogs and sheets.

#include "foundation/async/clock.h"
#include "account/models/user_info.h"
#include "api/api_exception.h"
#include "test_main.h"
#include "account/widgets/account_drawer.h"
#include "account/widgets/account_identity_card.h"
#include "account/widgets/account_texts.h"
#include "account/widgets/organization_list_model.h"
#include "account/widgets/saved_account_list_model.h"
#include "kit/action_row.h"
#include "account/widgets/current_identity_context_header.h"
#include "kit/fit_scroll_area.h"
#include "kit/resend_countdown.h"
#include "kit/flow_layout.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QScrollBar>
#include <QToolButton>

using namespace veltro;
using namespace veltro::account;
using namespace std::chrono_literals;

// Checks the account widgets and their text helpers through what a caller can observe: model roles
// and signals, returned strings, child widgets found by object name, and counters raised by
// callbacks. A slot ending in _data fills a table, and Qt Test runs the slot of the same name
// without that suffix once for each row. Countdown tests advance a fake clock by hand, so no real
// time passes. The slots share no fields; each builds its own objects. Registering the optional
// string type here lets a test table hold it as a column, which the identity card table needs to
// tell a missing unit from an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)

class AccountWidgetsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The sheet's list model moves from one list to the next by rows: removed, inserted, changed,
  // and moved when the rows that stayed changed their order, never reset.
  void organizationListModelChangesByRows() {
    OrganizationListModel model;
    // The tester listens to the model for the whole test and reports through Qt Test when row
    // signals and row counts disagree, so each later setEntries call is also checked for
    // well-formed notifications.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Builds a workspace from the same JSON keys the model class reads, with a context id derived
    // from the unit: unit "1" gives "org_member:1". That id stays the same when the name changes,
    // which is how a renamed unit keeps its row.
    const auto org = [](const char *unit, const char *name) {
      return OrganizationWorkspace::fromJson(Json{{"unitId", unit}, {"contextId", std::string("org_member:") + unit}, {"name", name}});
    };
    using Entry = OrganizationListModel::Entry;
    model.setEntries({Entry{OrganizationWorkspace::personal(), false, true}, Entry{org("1", "甲"), true, false}});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1).data().toString(), QStringLiteral("甲"));
    QVERIFY(model.index(1).data(OrganizationListModel::CheckedRole).toBool());

    // The spies are attached after the first fill, so its insertions are not counted and the sizes
    // below belong to the later calls alone.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // One call mixes two edits: unit 2 is new between the existing rows, and unit 1 has a new
    // name. The expected result is one insertion at row 1 and one data change for unit 1, now at
    // row 2, rather than a removal and a second insertion.
    model.setEntries({Entry{OrganizationWorkspace::personal(), false, true}, Entry{org("2", "乙"), false, true},
                      Entry{org("1", "甲（新）"), true, false}});
    QCOMPARE(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first inserted row; argument 0 is the parent index.
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(2).data().toString(), QStringLiteral("甲（新）"));
    // Dropping only the first entry must come out as one removal, with the two remaining rows left
    // in place.
    model.setEntries({Entry{org("2", "乙"), false, true}, Entry{org("1", "甲（新）"), true, false}});
    QCOMPARE(removed.size(), 1);
    QCOMPARE(reset.size(), 0);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // The same two entries in swapped order must give exactly one move. A view can then keep its
    // selection and scroll position, which a reset would throw away.
    model.setEntries({Entry{org("1", "甲（新）"), true, false}, Entry{org("2", "乙"), false, true}});
    QCOMPARE(moved.size(), 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(model.index(0).data(OrganizationListModel::ContextIdRole).toString(), QStringLiteral("org_member:1"));
    // The lookup by context id has to follow the move: unit 2 was at row 0 before the swap and is
    // at row 1 after it.
    QCOMPARE(model.rowOf(QStringLiteral("org_member:2")), 1);
  }

  // The saved accounts by phone number: an expired account says so on its second line, changed
  // accounts change their rows (one change for a run of them), and of a number listed twice the
  // first is kept.
  void savedAccountListModelChangesByRows() {
    SavedAccountListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString a = QStringLiteral("13800000002");
    const QString b = QStringLiteral("13800000003");
    // An entry holds phone number, name, whether the login has expired, and whether the row can be
    // used. The second account has its number as its name and is expired, so its second line is
    // the number followed by the request to log in again.
    model.setEntries({{a, QStringLiteral("甲"), false, true}, {b, b, true, true}});
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("甲"));
    QCOMPARE(model.index(1).data(SavedAccountListModel::LineRole).toString(), b + QStringLiteral(" · 需要重新登录"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Both rows differ from before: the first loses its interactive flag, the second loses that
    // and its expired mark. Because they are neighbours, a single dataChanged must span them, with
    // row 0 as its top left and row 1 as its bottom right.
    model.setEntries({{a, QStringLiteral("甲"), false, false}, {b, b, false, false}});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
    QCOMPARE(model.index(1).data(SavedAccountListModel::LineRole).toString(), b);
    QVERIFY(!model.index(0).data(SavedAccountListModel::InteractiveRole).toBool());
    QCOMPARE(reset.size(), 0);
    // The number is the row's key, so it may occur only once. Here the second entry repeats it
    // under another name: the list ends with one row, still named by the first entry, and the
    // other account's row is gone, all without a reset.
    model.setEntries({{a, QStringLiteral("甲"), false, true}, {a, QStringLiteral("乙"), false, true}});
    QCOMPARE(reset.size(), 0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("甲"));
    QCOMPARE(model.index(0).data(kit::KeyRole).toString(), a);
    model.setEntries({});
    QCOMPARE(model.rowCount(), 0);
  }

  // Rows expecting the fallback are texts a user should not read: internal terms, addresses,
  // diagnostic numbers, readiness checks. Only the first row passes its text through, trimmed.
  void organizationErrorForUser_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text, trimmed") << QStringLiteral("  邀请码已过期 ") << QStringLiteral("邀请码已过期");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("兜底");
    QTest::newRow("context") << QStringLiteral("Invalid Context id") << QStringLiteral("兜底");
    QTest::newRow("permission") << QStringLiteral("没有权限") << QStringLiteral("兜底");
    QTest::newRow("address") << QStringLiteral("见 https://x.example/y") << QStringLiteral("兜底");
    // The match is on the bare letters, not on whole words: "oracle" contains "acl" and is
    // therefore replaced. An ordinary word containing a listed term is lost in the same way.
    QTest::newRow("acl inside a word") << QStringLiteral("oracle") << QStringLiteral("兜底");
    QTest::newRow("diagnostic number") << QStringLiteral("失败（诊断号 12）") << QStringLiteral("兜底");
    QTest::newRow("readiness check") << QStringLiteral("就绪检查未通过") << QStringLiteral("兜底");
  }
  void organizationErrorForUser() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(account::organizationErrorForUser(text, QStringLiteral("兜底")), expected);
  }

  // Known server notices are reworded for the user, internal English text becomes a general
  // request to choose again, and other text is only trimmed. The two "recovering" rows differ in
  // ending and punctuation, so the rule cannot depend on one exact sentence.
  void organizationNoticeForUser_data() {
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gone, personal") << QStringLiteral("上次的单位已不可用，已切换到个人空间")
                                    << QStringLiteral("上次使用的单位已不可用，已进入个人空间。");
    QTest::newRow("gone") << QStringLiteral("当前单位已不可用，请重新选择或加入单位。")
                          << QStringLiteral("上次使用的单位已不可用，请重新选择或加入。");
    QTest::newRow("created, recovering") << QStringLiteral("单位已创建，正在恢复工作区")
                                         << QStringLiteral("单位已创建，请选择后进入。");
    QTest::newRow("joined, recovering") << QStringLiteral("已加入单位，正在恢复工作区，请稍候。")
                                        << QStringLiteral("已加入单位，请选择后进入。");
    QTest::newRow("internal") << QStringLiteral("identity context refreshed")
                              << QStringLiteral("单位信息已更新，请重新选择。");
    QTest::newRow("other, trimmed") << QStringLiteral(" 欢迎回来 ") << QStringLiteral("欢迎回来");
    QTest::newRow("blank") << QStringLiteral("  ") << QString();
  }
  void organizationNoticeForUser() {
    QFETCH(QString, notice);
    QFETCH(QString, expected);
    // An absent result and an empty one compare alike here, so the blank row only requires that
    // nothing readable comes back. The next check is stricter: no notice in must give no notice
    // out.
    QCOMPARE(account::organizationNoticeForUser(notice).value_or(QString()), expected);
    QVERIFY(!account::organizationNoticeForUser(std::nullopt));
  }

  // A view that never lets the user into the personal space (an organization-only gate) does not
  // say the user is there; every other notice reads the same in it.
  void organizationNoticeWhereThePersonalSpaceIsNotEntered_data() { organizationNoticeForUser_data(); }
  // Runs over the table of the test above, so a row added there is checked in both modes.
  void organizationNoticeWhereThePersonalSpaceIsNotEntered() {
    QFETCH(QString, notice);
    QFETCH(QString, expected);
    // The second argument tells the function that this view does not enter the personal space; the
    // test above leaves it at its default.
    const QString shown = account::organizationNoticeForUser(notice, false).value_or(QString());
    // Only the row that claims the user is now in the personal space changes. It must read like
    // the plain "gone" row, which asks the user to choose or join a unit.
    if (expected == u"上次使用的单位已不可用，已进入个人空间。") {
      QCOMPARE(shown, QStringLiteral("上次使用的单位已不可用，请重新选择或加入。"));
    } else {
      QCOMPARE(shown, expected);
    }
  }

  // A server message is shown only for codes 400 to 499 without 408, and only if it carries no
  // diagnostic id and no technical wording. The rows 399, 400, 499 and 500 pin both edges of the
  // range; the last four rows have a code in range and are refused for their text alone.
  void apiFailureText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("diagnosticId");
    QTest::addColumn<QString>("expected");
    const QString fallback = QStringLiteral("验证码发送失败，请稍后重试");
    QTest::newRow("400 shown") << QStringLiteral(" 请求过于频繁 ") << 400 << QString() << QStringLiteral("请求过于频繁");
    QTest::newRow("499 shown") << QStringLiteral("不行") << 499 << QString() << QStringLiteral("不行");
    QTest::newRow("500") << QStringLiteral("请求过于频繁") << 500 << QString() << fallback;
    QTest::newRow("408") << QStringLiteral("请求过于频繁") << 408 << QString() << fallback;
    QTest::newRow("399") << QStringLiteral("请求过于频繁") << 399 << QString() << fallback;
    QTest::newRow("client side 0") << QStringLiteral("服务器似乎无法连接，请检查网络") << 0 << QString() << fallback;
    QTest::newRow("diagnostic id") << QStringLiteral("请求过于频繁") << 400 << QStringLiteral("d-1") << fallback;
    QTest::newRow("address") << QStringLiteral("见 https://a.b") << 400 << QString() << fallback;
    QTest::newRow("exception word") << QStringLiteral("SocketException: reset") << 400 << QString() << fallback;
    QTest::newRow("parse failure") << QStringLiteral("解析失败") << 422 << QString() << fallback;
    QTest::newRow("empty") << QStringLiteral("  ") << 400 << QString() << fallback;
  }
  void apiFailureText() {
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, diagnosticId);
    QFETCH(QString, expected);
    api::ApiExceptionDetails details;
    // The field is optional, so an empty column leaves it unset. Otherwise the rows without an id
    // would test an id that is present but empty.
    if (!diagnosticId.isEmpty()) details.diagnosticId = diagnosticId;
    QCOMPARE(account::apiFailureText(api::ApiException(message, code, details), QStringLiteral("验证码发送失败，请稍后重试")),
             expected);
  }

  // The read-only flag alone, without an error key, marks the write window as closed. The text
  // must then be the exception's own display message, so the wording for this case is kept in one
  // place.
  void apiFailureTextOfAClosedWriteWindow() {
    api::ApiExceptionDetails details;
    details.businessWriteReadOnly = true;
    const api::ApiException error(QStringLiteral("x"), 409, details);
    QVERIFY(error.isBusinessWriteWindowClosed());
    QCOMPARE(account::apiFailureText(error, QStringLiteral("兜底")), error.businessReadOnlyDisplayMessage());
  }

  // The count goes from 60 down to 0 inclusive, and 0 is still a locked second. Start shows 60,
  // one second later 59, after 60 seconds 0, and only the 61st second unlocks the button.
  void countdownRunsSixtyOneSeconds() {
    async::FakeClock clock;
    kit::ResendCountdown countdown(clock);
    QVERIFY(countdown.canResend());
    QCOMPARE(countdown.buttonText(), QStringLiteral("发送验证码"));
    countdown.start();
    QVERIFY(!countdown.canResend());
    QCOMPARE(countdown.buttonText(), QStringLiteral("60s 后重发"));
    clock.advance(1s);
    QCOMPARE(countdown.buttonText(), QStringLiteral("59s 后重发"));
    // A single advance has to deliver every tick that falls due within it: 59 minus 59 ticks gives
    // 0.
    clock.advance(59s);
    QCOMPARE(countdown.buttonText(), QStringLiteral("0s 后重发"));
    QVERIFY(!countdown.canResend());
    clock.advance(1s);
    QVERIFY(countdown.canResend());
    // On finishing, the counter goes back to its starting value, ready for the next start, and no
    // sleeper may be left waiting on the clock.
    QCOMPARE(countdown.remaining(), 60);
    QCOMPARE(clock.sleeperCount(), 0);
  }

  void countdownRestartAndStopLeaveOneTicker() {
    async::FakeClock clock;
    kit::ResendCountdown countdown(clock);
    countdown.start();
    clock.advance(10s);
    countdown.start();  // a second start replaces the running countdown
    QCOMPARE(countdown.remaining(), 60);
    // If the ticker of the first start were still running, this one second would be counted twice
    // and give 58 instead of 59.
    clock.advance(1s);
    QCOMPARE(countdown.remaining(), 59);
    countdown.stop();
    QVERIFY(countdown.canResend());
    // Time passing after stop must not move the counter, which stop has already put back to 60.
    clock.advance(5s);
    QCOMPARE(countdown.remaining(), 60);
    QCOMPARE(clock.sleeperCount(), 0);
  }

  // The table gives users as raw JSON, so reading the user and choosing the label are tested
  // together. An empty expected text means that the header is not shown at all.
  void headerLabel_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("text");
    QTest::newRow("no context, nothing organizational") << QByteArray(R"({"phonenum":"1"})") << QStringLiteral("个人档案");
    QTest::newRow("personal context")
        << QByteArray(R"({"identityContext":{"contextId":"personal","identityType":"personal"}})")
        << QStringLiteral("个人档案");
    QTest::newRow("organization context with name")
        << QByteArray(R"({"identityContext":{"contextId":"org_member:5","identityType":"organization","organizationName":" 甲公司 "}})")
        << QStringLiteral("甲公司");
    QTest::newRow("work context shows its label")
        << QByteArray(R"({"identityContext":{"contextId":"org_member:5","identityType":"work","displayName":"值班岗"}})")
        << QStringLiteral("值班岗");
    // The shared-data label must win although an organization name is present, so that access
    // granted from outside is not shown as membership of that organization.
    QTest::newRow("external authorization naming an organization")
        << QByteArray(R"({"identityContext":{"contextId":"external_authorization:3","organizationName":"乙公司"}})")
        << QStringLiteral("共享资料");
    QTest::newRow("another type") << QByteArray(R"({"identityContext":{"contextId":"guest:1","identityType":"guest"}})")
                                  << QString();
  }
  void headerLabel() {
    QFETCH(QByteArray, user);
    QFETCH(QString, text);
    const account::UserInfo info = account::UserInfo::fromJson(json::parse(user));
    const auto labels = currentIdentityContextHeaderLabelsForTesting(info);
    QCOMPARE(labels.isEmpty() ? QString() : labels.first().text, text);
    // The check for whether there is a header and the list of labels must agree, or a caller would
    // reserve room for an empty header or leave out a filled one.
    QCOMPARE(hasCurrentIdentityContextHeader(info), !text.isEmpty());
    QVERIFY(currentIdentityContextHeaderLabelsForTesting(std::nullopt).isEmpty());
  }

  void firstNonEmptyTrims() {
    QCOMPARE(firstNonEmpty({std::nullopt, QStringLiteral("  "), QStringLiteral(" a ")}),
             std::optional<QString>(QStringLiteral("a")));
    QVERIFY(!firstNonEmpty({std::nullopt, QStringLiteral("")}));
  }

  void identityCardTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    // The unit has three states: absent gives no unit line, empty gives the "no unit chosen yet"
    // text, and a name is shown as it is.
    QTest::addColumn<std::optional<QString>>("unit");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownPhone");
    QTest::addColumn<QString>("shownUnit");
    QTest::newRow("blank name") << QStringLiteral("  ") << QStringLiteral("13800000001")
                                << std::optional<QString>() << QStringLiteral("当前账户") << QStringLiteral("13800000001")
                                << QString();
    // When the name is the phone number itself, the number appears once, as the name, and the
    // phone label is hidden.
    QTest::newRow("phone as name") << QStringLiteral("13800000001") << QStringLiteral("13800000001")
                                   << std::optional<QString>(QString()) << QStringLiteral("13800000001") << QString()
                                   << QStringLiteral("尚未选择单位");
    QTest::newRow("all") << QStringLiteral("陈思远") << QStringLiteral("13800000001")
                         << std::optional<QString>(QStringLiteral("甲公司")) << QStringLiteral("陈思远")
                         << QStringLiteral("13800000001") << QStringLiteral("甲公司");
  }
  void identityCardTexts() {
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(std::optional<QString>, unit);
    QFETCH(QString, shownName);
    QFETCH(QString, shownPhone);
    QFETCH(QString, shownUnit);
    account::AccountIdentityCard card(account::AccountIdentityCardData{name, phone, unit, std::nullopt, {}, false, true});
    QCOMPARE(card.findChild<QLabel *>("account-identity-name")->text(), shownName);
    // The card is never shown in this test, so isVisible() would be false for each child.
    // isHidden() reports whether the label itself was hidden.
    QCOMPARE(card.findChild<QLabel *>("account-identity-phone")->isHidden(), shownPhone.isEmpty());
    auto *unitLabel = card.findChild<QLabel *>("account-identity-unit");
    // For an absent unit the label may not exist, and the null pointer from findChild is read as
    // empty text instead of being dereferenced.
    QCOMPARE(unitLabel ? unitLabel->text() : QString(), shownUnit);
    // The card was given an empty callback, so there must be no switch row at all, rather than a
    // disabled one.
    QVERIFY(!card.findChild<kit::ActionRow *>("account-identity-switch-context"));
  }

  void identityCardSwitchRowFollowsBusy() {
    int switched = 0;
    account::AccountIdentityCard idle(account::AccountIdentityCardData{QStringLiteral("a"), QString(), QString(), QStringLiteral("企业成员"),
                                                     [&] { ++switched; }, false, true});
    auto *row = idle.findChild<kit::ActionRow *>("account-identity-switch-context");
    QVERIFY(row && row->isEnabled());
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(switched, 1);
    // With the last two flags the other way round, the row still exists, because a callback is
    // given, but it must be disabled.
    account::AccountIdentityCard busy(account::AccountIdentityCardData{QStringLiteral("a"), QString(), QString(), std::nullopt,
                                                     [&] { ++switched; }, true, false});
    QVERIFY(!busy.findChild<kit::ActionRow *>("account-identity-switch-context")->isEnabled());
  }

  // The drawer leaves 32 pixels of the window free and is at most 360 wide: 391 - 32 = 359, while
  // 392 just reaches 360. A window of 20 would give -12, which is held at 0.
  void drawerWidthAndTitle() {
    QCOMPARE(accountDrawerWidth(391), 359);
    QCOMPARE(accountDrawerWidth(392), 360);
    QCOMPARE(accountDrawerWidth(1400), 360);
    QCOMPARE(accountDrawerWidth(20), 0);
    QCOMPARE(drawerDisplayTitle(QStringLiteral("VELTRO 企业版")), QStringLiteral("澄溪环保AI 企业版"));
    // Only the first occurrence of the name is replaced; the second stays as written.
    QCOMPARE(drawerDisplayTitle(QStringLiteral("VELTRO VELTRO")), QStringLiteral("澄溪环保AI VELTRO"));
  }

  void drawerRowsRunTheCallersActions() {
    // One counter for each callback, so that two actions connected the wrong way round would show
    // up as a 2 or a 0. They are declared before the window and therefore outlive the drawer whose
    // callbacks refer to them.
    int closed = 0, account = 0, settings = 0;
    account::AccountDrawerData data;
    data.title = QStringLiteral("VELTRO 企业版");
    data.name = QStringLiteral("陈思远");
    data.phone = QStringLiteral("13800000001");
    data.unitName = QStringLiteral("甲公司");
    data.positionLabel = QStringLiteral("企业管理员");
    data.onClose = [&] { ++closed; };
    data.onAccount = [&] { ++account; };
    data.onSettings = [&] { ++settings; };
    data.canManageAccounts = true;
    QWidget window;
    window.resize(380, 700);
    // The window owns the drawer and deletes it at the end of the test. With the window 380 wide,
    // the drawer comes out at 380 - 32 = 348.
    auto *drawer = new account::AccountDrawer(data, &window);
    window.show();
    QCOMPARE(drawer->width(), 348);
    QCOMPARE(drawer->findChild<QWidget *>("account-drawer-title")->accessibleName(), QStringLiteral("澄溪环保AI 企业版"));
    auto *accountRow = drawer->findChild<kit::ActionRow *>("enterprise-drawer-account");
    QCOMPARE(accountRow->title(), QStringLiteral("管理账户"));
    QTest::mouseClick(accountRow, Qt::LeftButton);
    QTest::mouseClick(drawer->findChild<kit::ActionRow *>("enterprise-drawer-settings"), Qt::LeftButton);
    drawer->findChild<QToolButton *>("account-drawer-close")->click();
    QCOMPARE(closed, 1);
    QCOMPARE(account, 1);
    QCOMPARE(settings, 1);
    QCOMPARE(drawer->findChild<QToolButton *>("account-drawer-close")->toolTip(), QStringLiteral("关闭侧栏"));

    // The right to manage accounts changes only the title of the row; its object name stays the
    // same, so the same lookup finds it in both drawers.
    data.canManageAccounts = false;
    account::AccountDrawer plain(data);
    QCOMPARE(plain.findChild<kit::ActionRow *>("enterprise-drawer-account")->title(), QStringLiteral("账户信息"));
  }

  // A scroll bar shown while the area was too low goes once the area gets the height it asks for,
  // even when the content, narrowed by the bar, wraps into one more run.
  void fitScrollAreaShowsTheContentWholeAtItsHeight() {
    QWidget window;
    auto *content = new QWidget();
    auto *flow = new kit::FlowLayout(content, 0, 0);
    // Four items of 50 fill the width of 200 exactly, giving one run of height 20. Any narrowing
    // by a scroll bar pushes the fourth item into a second run and doubles the height to 40.
    for (int i = 0; i < 4; ++i) {
      auto *item = new QWidget(content);
      item->setFixedSize(50, 20);
      flow->addWidget(item);
    }
    auto *area = new kit::FitScrollArea(content, &window);
    window.resize(200, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A height of 10 is below even the single run, so the bar has to appear. The checks poll,
    // because layout and bar changes may arrive only with later events.
    area->setGeometry(0, 0, 200, 10);
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    // This is the hard step: while the bar is still there, the narrowed content needs 40 and would
    // seem to justify the bar. The area must measure at the full width of 200, where 20 is enough,
    // and drop it.
    area->setGeometry(0, 0, 200, area->heightForWidth(200));
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
    QVERIFY(content->height() <= area->viewport()->height());
  }
};

VELTRO_TEST_MAIN(AccountWidgetsTest)
#include "account_widgets_test.moc"
