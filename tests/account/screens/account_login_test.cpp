// The sign-in and account recovery dialogs, driven through their widgets against the fake service:
// what the user types, what the dialogs show, what they send and the account state that results.

#include "account_screens_support.h"
#include "await_task.h"
#include "credentials/credential_store.h"
#include "foundation/async/guarded.h"
#include "account/screens/account_panel.h"
#include "account/screens/find_account_dialog.h"
#include "account/screens/login_dialog.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/button.h"
#include "kit/form_field.h"
#include "kit/resend_countdown.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/status_banner.h"
#include "kit/app_style.h"
#include "kit/focus_ring.h"
#include "kit/snack_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

// An 11-digit number starting with 1, which the sign-in dialog accepts. The rejected numbers in
// the rows below are built from it: without its last digit it is 1380000000, ten digits, and with
// a 2 in front it is 23800000001, the right length with the wrong start.
const QString kPhone = QStringLiteral("13800000001");

// The dialogs name a field's message label after the field, so "login-phone" has its message in
// "login-phone-error". The tests read an empty string here as "no message shown", which makes a
// check for an absent message a plain comparison with QString().
QString fieldError(QWidget *root, const QString &field) { return labelText(root, field + QStringLiteral("-error")); }

// QScrollArea::setWidget puts the form inside the area's viewport, so the area is two parents up:
// form, viewport, area. Another widget wrapped around the form would make the cast give null, as
// does a form that isn't open, so callers check the result.
QScrollArea *formArea(QWidget *dialog) {
  QWidget *form = findOpen<QWidget>(dialog, "login-form");
  return form ? qobject_cast<QScrollArea *>(form->parentWidget()->parentWidget()) : nullptr;
}

// Whether `widget` shows whole in the scrolled form's viewport.
bool showsWhole(QScrollArea *area, QWidget *widget) {
  // The widget's corner is mapped into viewport coordinates, which already include the scroll
  // offset. QRect::contains asks for the full rectangle, so a widget cut off by one pixel at an
  // edge fails.
  return area->viewport()->rect().contains(QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
}

// Puts a widget's rectangle into the coordinates of its top-level window, so that widgets with
// different parents can be compared with the focus ring's path, which is measured in the same
// space.
QRectF inWindow(const QWidget *widget) {
  return QRectF(QPointF(widget->mapTo(widget->window(), QPoint(0, 0))), QSizeF(widget->size()));
}

}  // namespace

// Drives the dialogs through object names, as a user would, and checks three outcomes: the text
// shown, the requests the fake service received and the state of h->auth. QtTest runs init() and
// cleanup() around each test function and each of its data rows, so a test starts with a new
// harness, context and host window. A typical test registers a reply on h->svc, opens a dialog,
// fills it in, clicks, then waits with a QTRY macro, because replies arrive through the event
// loop.
class AccountLoginTest : public QObject {
  Q_OBJECT

 private:
  // The context is made from the harness, and the dialogs get raw pointers to the context and the
  // host window. The three are therefore built in this order in init() and released in the reverse
  // order in cleanup().
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  // Drives the resend countdown in place of real time: the countdown stands still until a test
  // calls advance(). It must outlive the dialogs, which hold its address, and as a member it does.
  async::FakeClock countdownClock;
  const QString codePath = apiPath("send_verification_code.php");
  const QString loginPath = apiPath("login.php");
  const QString codeLoginPath = apiPath("login_with_code.php");
  const QString recoveryPath = apiPath("find_account_update.php");

  // Starts the sign-in flow without waiting for its result, then polls for up to two seconds until
  // the dialog is found under the host. It returns null on a timeout instead of using QVERIFY,
  // since that macro needs a function returning void, so callers have to check the pointer before
  // using it.
  account::LoginDialog *open(account::LoginDialogOptions options = {}) {
    // A clock set by the caller is kept. Otherwise the dialog gets the fake one, so no test has to
    // wait a real minute for a code to be resendable.
    if (!options.clock) options.clock = &countdownClock;
    async::runDetached(openLoginDialog(ctx.get(), host.get(), std::move(options), false));
    account::LoginDialog *dialog = nullptr;
    // The assignment inside the condition is intended: the lambda stores the last lookup in
    // dialog, so the pointer is already set when the wait succeeds.
    if (!QTest::qWaitFor([&] { return (dialog = findOpen<account::LoginDialog>(host.get())) != nullptr; }, 2000)) return nullptr;
    return dialog;
  }

  // Both asking for a code and submitting stop at the agreement banner while this box is unticked,
  // so tests of later steps call this first. setChecked() leaves the keyboard focus where it is,
  // which a mouse click might not.
  void accept(account::LoginDialog *dialog) { findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true); }

  // The password input can be found only after this switch, so call it before typing a password.
  // QVERIFY returns from this helper alone: a failed click marks the test as failed, but the
  // caller goes on to its next line.
  void toPasswordMode(account::LoginDialog *dialog) { QVERIFY(click(dialog, "login-mode-password")); }

  // Gives an empty string both when the banner doesn't exist and when it is hidden, so text left
  // over in a hidden banner doesn't count as shown. The default name is the sign-in dialog's;
  // recovery tests pass "find-account-error".
  QString bannerText(QWidget *dialog, const char *name = "login_dialog_status_banner") {
    auto *banner = dialog->findChild<kit::StatusBanner *>(name);
    return banner && !banner->isHidden() ? banner->text() : QString();
  }

 private Q_SLOTS:
  // Measured in the application's look (its fonts and stylesheet), as the window shows the dialogs.
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Because the harness is new for each data row, tests can compare the number of requests with 0
  // or take the first one without subtracting earlier traffic. Animations are turned off before a
  // dialog exists, since many tests measure positions shortly after opening one.
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    kit::setAnimationsEnabled(false);
    ctx = makeContext(*h);
    host = makeHost();
  }
  // The host goes first because it owns the dialogs, whose code may still use the context while
  // they are destroyed. The context goes before the harness it was made from. Any other order
  // would leave something holding a dangling pointer.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
  }

  void opensOnTheCodeTab() {
    // The options give a number and lock it, so the phone field must show that number and be
    // read-only. The last option is the subtitle, "重新登录" here.
    account::LoginDialog *dialog = open({nullptr, kPhone, true, QStringLiteral("重新登录")});
    QVERIFY(dialog);
    QVERIFY(dialog->isCodeMode());
    QCOMPARE(labelText(dialog, "login-phone-label"), QStringLiteral("手机号"));
    QCOMPARE(labelText(dialog, "login-subtitle"), QStringLiteral("重新登录"));
    QCOMPARE(findOpen<QLineEdit>(dialog, "login-phone")->text(), kPhone);
    QVERIFY(findOpen<QLineEdit>(dialog, "login-phone")->isReadOnly());
    QVERIFY(!findOpen<QLineEdit>(dialog, "login-password"));

    // A code is typed before switching to password mode and back. The field must come back empty,
    // so a code typed earlier isn't carried over a mode change. The phone's label changes as well,
    // because password mode also takes account names.
    typeInto(dialog, "login-code", "123456");
    toPasswordMode(dialog);
    QVERIFY(!dialog->isCodeMode());
    QCOMPARE(labelText(dialog, "login-phone-label"), QStringLiteral("手机号 / 账号"));
    QVERIFY(findOpen<QLineEdit>(dialog, "login-password"));
    QVERIFY(click(dialog, "login-mode-code"));
    QCOMPARE(findOpen<QLineEdit>(dialog, "login-code")->text(), QString());
  }

  // Title, tabs, phone, code with its button, banner, agreement, then the actions, one under the other.
  void dialogLayoutTopToBottom() {
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    typeInto(dialog, "login-phone", kPhone);
    accept(dialog);
    const QStringList order{"login-title", "login-subtitle", "login-mode", "login-phone", "login-code",
                            "login-agreement-panel", "login-submit"};
    // Starting at -1 lets the first widget sit at 0 and still pass. After that each top must be
    // strictly greater than the one before, so two widgets on the same row fail, and the failure
    // names the widget.
    int lastTop = -1;
    for (const QString &name : order) {
      QWidget *widget = findOpen<QWidget>(dialog, name);
      QVERIFY2(widget, qPrintable(name));
      // The widgets have different parents, so their own y() values can't be compared. Mapping
      // each top-left corner into the dialog gives them one common scale.
      const int top = widget->mapTo(dialog, QPoint(0, 0)).y();
      QVERIFY2(top > lastTop, qPrintable(name));
      lastTop = top;
    }
    QWidget *code = findOpen<QWidget>(dialog, "login-code");
    QWidget *button = findOpen<QWidget>(dialog, "login-send-code");
    QVERIFY(button);
    // The send button is left out of the vertical list because it shares the code field's row;
    // here it has to start further right than the field.
    QVERIFY(button->mapTo(dialog, QPoint(0, 0)).x() > code->mapTo(dialog, QPoint(0, 0)).x());
    QVERIFY(dialog->geometry().width() <= host->width());
    // The window is tall enough: the form shows whole, with no scroll bar and nothing cut off.
    auto *area = qobject_cast<QScrollArea *>(findOpen<QWidget>(dialog, "login-form")->parentWidget()->parentWidget());
    QVERIFY(area);
    // The scroll bar's visibility depends on a layout pass that may not have run yet, so the check
    // is retried before the last link is measured against the viewport.
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
    QWidget *lastLink = findOpen<QWidget>(dialog, "login-agreement-data");
    QVERIFY(lastLink);
    const QRect linkInViewport(lastLink->mapTo(area->viewport(), QPoint(0, 0)), lastLink->size());
    QVERIFY(area->viewport()->rect().contains(linkInViewport));
    QVERIFY(!grabPicture(host.get(), QStringLiteral("sign_in.png")).isNull());
  }

  // ---- Keyboard ----

  void opensWithTheFocusInTheFirstInput_data() {
    QTest::addColumn<bool>("lockPhone");
    QTest::addColumn<QString>("focused");
    // A locked number is read-only and can't be the place to type, so the focus must skip it and
    // start at the code.
    QTest::newRow("phone editable") << false << QStringLiteral("login-phone");
    QTest::newRow("phone locked") << true << QStringLiteral("login-code");
  }
  void opensWithTheFocusInTheFirstInput() {
    QFETCH(bool, lockPhone);
    QFETCH(QString, focused);
    account::LoginDialog *dialog = open({nullptr, kPhone, lockPhone, QStringLiteral("登录")});
    QVERIFY(dialog);
    // The focus arrives through the event loop after the dialog appears. Waiting for any focused
    // widget first also keeps the next line from dereferencing null.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
  }

  void enterInTheCodeOrPasswordSignsIn_data() {
    QTest::addColumn<bool>("password");
    QTest::newRow("code") << false;
    QTest::newRow("password") << true;
  }
  void enterInTheCodeOrPasswordSignsIn() {
    QFETCH(bool, password);
    // Only the route of the mode under test gets this reply. The token "t-enter" in h->auth at the
    // end therefore proves that Enter sent the request to the right address and that the reply was
    // stored.
    h->svc.on("POST", password ? loginPath : codeLoginPath,
              FakeReply::ok(loginReply(kPhone, "t-enter", contextJson("personal"))));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    // A dialog may be deleted once it has closed. The QPointer turns null in that case, so the
    // wait below accepts either "gone" or "closed" without touching a dead object.
    const QPointer<account::LoginDialog> guard(dialog);
    accept(dialog);
    // The mode is switched before anything is typed, because the password field can't be found in
    // code mode.
    if (password) toPasswordMode(dialog);
    typeInto(dialog, "login-phone", kPhone);
    const char *field = password ? "login-password" : "login-code";
    typeInto(dialog, field, password ? "secret-1" : "246810");
    QTest::keyClick(findOpen<QLineEdit>(dialog, field), Qt::Key_Return);
    QTRY_VERIFY(!guard || guard->isClosed());
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("t-enter")));
  }

  void escapeClosesUnlessSigningIn() {
    // The 300 ms delay keeps the sign-in running while Escape is pressed. With an immediate reply
    // the dialog could close by itself, and the refusal of Escape would not be seen.
    h->svc.on("POST", codeLoginPath,
              FakeReply::ok(loginReply(kPhone, "t-esc", contextJson("personal"))).withDelay(std::chrono::milliseconds(300)));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    const QPointer<account::LoginDialog> guard(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", kPhone);
    typeInto(dialog, "login-code", "246810");
    QVERIFY(click(dialog, "login-submit"));
    // Read straight after the click, without waiting: the dialog must count as busy before control
    // returns to the event loop, or a quick second action could slip in.
    QVERIFY(dialog->isSubmitting());
    // Busy: Escape is refused as "取消" is.
    QTest::keyClick(findOpen<QLineEdit>(dialog, "login-code"), Qt::Key_Escape);
    // Lets a close that Escape had queued take effect, so that the next check would notice it. The
    // wait after that is for the normal close when the delayed reply comes in.
    QCoreApplication::processEvents();
    QVERIFY(guard && !guard->isClosed());
    QTRY_VERIFY(!guard || guard->isClosed());

    // Not busy: Escape closes a dialog that a click outside does not close.
    test::awaitTask(h->auth->logout());
    // The first half left a signed-in session, so it is ended before this dialog opens. That gives
    // the last check its meaning: no usable session means that Escape closed the dialog without
    // signing in.
    account::LoginDialog *again = open();
    QVERIFY(again);
    const QPointer<account::LoginDialog> second(again);
    QTest::keyClick(findOpen<QLineEdit>(again, "login-phone"), Qt::Key_Escape);
    QTRY_VERIFY(!second || second->isClosed());
    QVERIFY(!h->auth->hasUsableSession());
  }

  // A field's message goes as soon as its input changes, and a message is shown once.
  void errorsClearOnEditAndShowOnce() {
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    // Ten digits, one short. The '1' typed further down completes the number and its message goes,
    // while the code's message has to stay, since an edit clears the message of its own field
    // only.
    typeInto(dialog, "login-phone", "1380000000");
    QVERIFY(click(dialog, "login-submit"));
    QCOMPARE(fieldError(dialog, "login-phone"), QStringLiteral("请输入正确的11位手机号"));
    QCOMPARE(fieldError(dialog, "login-code"), QStringLiteral("验证码不能为空"));
    QCOMPARE(bannerText(dialog), QString());
    QTest::keyClick(findOpen<QLineEdit>(dialog, "login-phone"), '1');
    QCOMPARE(fieldError(dialog, "login-phone"), QString());
    QCOMPARE(fieldError(dialog, "login-code"), QStringLiteral("验证码不能为空"));
    // A single digit is still not a valid code, yet the message goes: it is cleared because the
    // input changed, not because the input became right.
    QTest::keyClick(findOpen<QLineEdit>(dialog, "login-code"), '2');
    QCOMPARE(fieldError(dialog, "login-code"), QString());
  }

  // With a banner and the code requested the dialog keeps its place, grows before it scrolls,
  // and its button row keeps its height, at both window sizes.
  void dialogHoldsItsShape_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void dialogHoldsItsShape() {
    QFETCH(QSize, size);
    host->resize(size);
    h->svc.on("POST", codePath, FakeReply::ok(Json{{"delivery", "sms"}}));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    // Gives the layout time to settle before the top edge is recorded, since the later comparison
    // is only as good as this starting position.
    QTest::qWait(30);
    const int top = dialog->geometry().top();
    typeInto(dialog, "login-phone", kPhone);
    // Clicked before the agreement is accepted, on purpose: the agreement banner appears first,
    // and the "code sent" banner then takes its place, so the dialog goes through both in one run.
    QVERIFY(click(dialog, "login-send-code"));  // the agreement banner
    QVERIFY(!bannerText(dialog).isEmpty());
    accept(dialog);
    QVERIFY(click(dialog, "login-send-code"));
    QTRY_VERIFY(!dialog->countdown().canResend());
    QTRY_COMPARE(bannerText(dialog), QStringLiteral("验证码已发送，请查看短信并输入6位验证码。"));
    QTest::qWait(30);
    // The dialog may rise as it grows to make room for the banner, but its top edge must not move
    // down.
    QCOMPARE(dialog->geometry().top() <= top, true);
    for (const char *name : {"login-find-account", "login-cancel", "login-submit"}) {
      auto *button = findOpen<QPushButton>(dialog, name);
      QVERIFY2(button, name);
      // A button smaller than its minimum size hint has been squeezed by the layout and would cut
      // off its text. Both directions are checked, at both window sizes.
      QVERIFY2(button->height() >= button->minimumSizeHint().height(), name);
      QVERIFY2(button->width() >= button->minimumSizeHint().width(), name);
    }
    VERIFY_LAYOUT(host.get());
    QVERIFY(!grabPicture(host.get(), QStringLiteral("sign_in_%1x%2.png").arg(size.width()).arg(size.height())).isNull());
  }

  void codeModeChecksTheFields_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("phoneError");
    QTest::addColumn<QString>("codeError");
    // An empty expected string means that the field shows no message. The rows with one wrong
    // field thus also check that the other field isn't blamed.
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("手机号不能为空") << QStringLiteral("验证码不能为空");
    QTest::newRow("ten digits") << QStringLiteral("1380000000") << QStringLiteral("123456")
                                << QStringLiteral("请输入正确的11位手机号") << QString();
    QTest::newRow("starts with 2") << QStringLiteral("23800000001") << QStringLiteral("123456")
                                   << QStringLiteral("请输入正确的11位手机号") << QString();
    QTest::newRow("five digit code") << kPhone << QStringLiteral("12345") << QString() << QStringLiteral("验证码应为6位数字");
    QTest::newRow("seven digit code") << kPhone << QStringLiteral("1234567") << QString()
                                      << QStringLiteral("验证码应为6位数字");
  }
  void codeModeChecksTheFields() {
    QFETCH(QString, phone);
    QFETCH(QString, code);
    QFETCH(QString, phoneError);
    QFETCH(QString, codeError);
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", phone);
    typeInto(dialog, "login-code", code);
    QVERIFY(click(dialog, "login-submit"));
    QCOMPARE(fieldError(dialog, "login-phone"), phoneError);
    QCOMPARE(fieldError(dialog, "login-code"), codeError);
    // The request count is read only after settle(), so that a request sent late would still be
    // counted. A form with a field in error must not reach the service.
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void codeSignInSendsTrimmedInput() {
    h->svc.on("POST", codeLoginPath, FakeReply::ok(loginReply(kPhone, "t-code", contextJson("personal"))));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    const QPointer<account::LoginDialog> guard(dialog);
    accept(dialog);
    // Blanks around the number and the code are typed on purpose. " 12345a " is eight characters,
    // but the check sees the trimmed six and lets them through; the request must carry the trimmed
    // text, with the letter unchanged.
    typeInto(dialog, "login-phone", "  " + kPhone + "  ");
    typeInto(dialog, "login-code", " 12345a ");
    QVERIFY(click(dialog, "login-submit"));
    QVERIFY(h->svc.waitForRequests(1));
    // body.value() with a default gives an empty string for a missing key, so a field left out of
    // the request shows up as a failed comparison rather than an exception.
    const Json body = requestJson(h->svc.requests("POST", codeLoginPath).first());
    QCOMPARE(body.value("phonenum", ""), kPhone.toStdString());
    QCOMPARE(body.value("code", ""), std::string("12345a"));
    // Accepts the agreement data under the snapshot key or under any key or text containing
    // "agreement". It checks that the consent is sent along, not the exact form it takes.
    QVERIFY(body.contains("agreementSnapshotHash") || body.dump().find("agreement") != std::string::npos);
    QTRY_VERIFY(!guard || guard->isClosed());
    QVERIFY(h->auth->hasUsableSession());
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("t-code")));
  }

  void agreementMustBeAccepted() {
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    typeInto(dialog, "login-phone", kPhone);
    // The number is valid, so only the unticked box can stop this click. The same is then tried
    // with submit and a six-digit code, and neither may send a request.
    QVERIFY(click(dialog, "login-send-code"));
    QCOMPARE(bannerText(dialog), QStringLiteral("请先阅读并同意隐私协议和数据协议"));
    typeInto(dialog, "login-code", "123456");
    QVERIFY(click(dialog, "login-submit"));
    QCOMPARE(bannerText(dialog), QStringLiteral("请先阅读并同意隐私协议和数据协议"));
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
    // Reading a document does not tick the box.
    QVERIFY(click(dialog, "login-agreement-privacy"));
    QTRY_VERIFY(findOpen<QWidget>(host.get(), "agreement-dialog-privacy"));
    QVERIFY(findOpen<QLabel>(host.get(), "dialog-message")->text().contains("privacy-2026-04-25"));
    // The click is limited to the document's own dialog, which lies over the sign-in dialog.
    // Closing it must leave the sign-in dialog open and the box unticked.
    QVERIFY(click(findOpen<QWidget>(host.get(), "agreement-dialog-privacy"), "agreement-close"));
    QTRY_VERIFY(!findOpen<QWidget>(host.get(), "agreement-dialog-privacy"));
    QVERIFY(!dialog->isAgreementAccepted());
    QVERIFY(findOpen<account::LoginDialog>(host.get()));
  }

  void codeButtonChecksThePhone_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("message");
    // The number is two blanks, not nothing: it is trimmed first and then treated as empty. The
    // send button has its own wording for this, different from the one submit shows for an empty
    // phone.
    QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("请输入手机号");
    QTest::newRow("not mainland") << QStringLiteral("1380000000") << QStringLiteral("请输入正确的11位手机号");
  }
  void codeButtonChecksThePhone() {
    QFETCH(QString, phone);
    QFETCH(QString, message);
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", phone);
    QVERIFY(click(dialog, "login-send-code"));
    // The number's fault is shown once, under its field, and not in the banner as well.
    QCOMPARE(fieldError(dialog, "login-phone"), message);
    QCOMPARE(bannerText(dialog), QString());
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void deliveryText_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    const QString simulated = QStringLiteral("该手机号暂不发送短信，请联系管理员获取验证码。");
    const QString sent = QStringLiteral("验证码已发送，请查看短信并输入6位验证码。");
    // The delivery value is compared without regard to case or outer blanks, so " SIMULATED"
    // counts as "simulated". The next row has the value one level down, under smsDelivery, and a
    // reply with no delivery value is taken as a real message.
    QTest::newRow("capitals with a blank") << QByteArray(R"({"delivery":" SIMULATED"})") << simulated;
    QTest::newRow("under smsDelivery") << QByteArray(R"({"smsDelivery":{"delivery":"simulated"}})") << simulated;
    QTest::newRow("none") << QByteArray(R"({"sent":true})") << sent;
    QTest::newRow("real sms") << QByteArray(R"({"delivery":"sms"})") << sent;
  }
  void deliveryText() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    h->svc.on("POST", codePath, FakeReply::ok(json::parse(reply)));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", kPhone);
    QVERIFY(click(dialog, "login-send-code"));
    QTRY_COMPARE(bannerText(dialog), text);
    // The heading is the same for a simulated delivery and a real one; only the text below it
    // tells the user where to get the code.
    QCOMPARE(dialog->findChild<kit::StatusBanner *>("login_dialog_status_banner")->heading(), QStringLiteral("验证码已发送"));
    QCOMPARE(requestJson(h->svc.lastRequest()).value("phonenum", ""), kPhone.toStdString());
  }

  void codeCountdownAndModeSwitch() {
    h->svc.on("POST", codePath, FakeReply::ok(Json{{"delivery", "sms"}}));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", kPhone);
    QVERIFY(click(dialog, "login-send-code"));
    // The button is looked up once and the pointer used throughout, including after the mode has
    // been left and entered again.
    auto *button = findOpen<QPushButton>(dialog, "login-send-code");
    QTRY_COMPARE(button->text(), QStringLiteral("60s 后重发"));
    QVERIFY(!button->isEnabled());
    // The countdown runs one step past zero: one second takes 60 to 59, another 59 seconds take it
    // to 0 with the countdown text still showing, and one more brings back the normal label and
    // enables the button, 61 seconds in total.
    countdownClock.advance(1s);
    QCOMPARE(button->text(), QStringLiteral("59s 后重发"));
    countdownClock.advance(59s);
    QCOMPARE(button->text(), QStringLiteral("0s 后重发"));
    countdownClock.advance(1s);
    QCOMPARE(button->text(), QStringLiteral("发送验证码"));
    QVERIFY(button->isEnabled());

    // Again, then leave code mode: the button is usable at once when coming back.
    QVERIFY(click(dialog, "login-send-code"));
    // Waits until the request has finished and the button is still disabled, so that the countdown
    // is what holds it. Switching modes during the request would test something else.
    QTRY_VERIFY(!button->isEnabled() && !dialog->isSendingCode());
    toPasswordMode(dialog);
    QVERIFY(click(dialog, "login-mode-code"));
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("发送验证码"));
    // Leaving code mode also removes the "code sent" banner, which would be out of place beside a
    // button that offers to send a code.
    QCOMPARE(bannerText(dialog), QString());
  }

  void refusedCodeRequest_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // Shown whenever the service's own message isn't fit for the user. The rows give the same
    // readable message with one thing changed at a time: status 500, status 408 or a diagnostic id
    // in the body; the last row puts a web address in the text. Only the plain 400 is shown as it
    // came.
    const QString fallback = QStringLiteral("验证码发送失败，请稍后重试");
    QTest::newRow("400 shown") << 400 << QByteArray(R"({"status":"error","message":"请求过于频繁","errorCode":400})")
                               << QStringLiteral("请求过于频繁");
    QTest::newRow("500") << 500 << QByteArray(R"({"status":"error","message":"请求过于频繁","errorCode":500})")
                         << fallback;
    QTest::newRow("408") << 408 << QByteArray(R"({"status":"error","message":"请求过于频繁","errorCode":408})")
                         << fallback;
    QTest::newRow("diagnostic id")
        << 400 << QByteArray(R"({"status":"error","message":"请求过于频繁","errorCode":400,"diagnosticId":"x1"})")
        << fallback;
    QTest::newRow("address") << 400
                             << QByteArray("{\"status\":\"error\",\"message\":\"见 https:\x2f/a.example\",\"errorCode\":400}")
                             << fallback;
  }
  void refusedCodeRequest() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // The raw body is served as it stands, because the rows need control over fields beside the
    // message, such as the diagnostic id.
    h->svc.on("POST", codePath, FakeReply::bytes(status, body, "application/json"));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", kPhone);
    QVERIFY(click(dialog, "login-send-code"));
    QTRY_COMPARE(bannerText(dialog), text);
    // The banner text can be set before the request has fully ended, so this waits for the busy
    // state to go before checking that the button is enabled.
    QTRY_VERIFY(!dialog->isSendingCode());
    // The countdown stopped: a code can be asked for again at once; the input and the agreement stay.
    QVERIFY(findOpen<QPushButton>(dialog, "login-send-code")->isEnabled());
    QCOMPARE(findOpen<QLineEdit>(dialog, "login-phone")->text(), kPhone);
    QVERIFY(dialog->isAgreementAccepted());
  }

  void passwordIsSentAsTyped() {
    h->svc.on("POST", loginPath, FakeReply::ok(loginReply(kPhone, "t-pw", contextJson("personal"))));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    const QPointer<account::LoginDialog> guard(dialog);
    accept(dialog);
    toPasswordMode(dialog);
    // Password mode takes an account name, so "admin" passes without a phone check. The name loses
    // its outer blanks, but the password is sent exactly as typed, since a blank can be part of a
    // password.
    typeInto(dialog, "login-phone", " admin ");
    typeInto(dialog, "login-password", " pass word ");
    QVERIFY(click(dialog, "login-submit"));
    QVERIFY(h->svc.waitForRequests(1));
    const Json body = requestJson(h->svc.requests("POST", loginPath).first());
    QCOMPARE(body.value("phonenum", ""), std::string("admin"));
    QCOMPARE(body.value("password", ""), std::string(" pass word "));
    QTRY_VERIFY(!guard || guard->isClosed());
    QCOMPARE(h->auth->status(), account::AuthStatus::authenticated);
  }

  void passwordFieldChecks_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("accountError");
    QTest::addColumn<QString>("passwordError");
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("请输入手机号或账号") << QStringLiteral("密码不能为空");
    // Blanks within or around a password are kept, but three blanks alone are refused, with a
    // message different from the one for an empty field.
    QTest::newRow("blanks only") << QStringLiteral("admin") << QStringLiteral("   ") << QString()
                                 << QStringLiteral("密码不能全为空格");
  }
  void passwordFieldChecks() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, accountError);
    QFETCH(QString, passwordError);
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    toPasswordMode(dialog);
    typeInto(dialog, "login-phone", account);
    typeInto(dialog, "login-password", password);
    QVERIFY(click(dialog, "login-submit"));
    QCOMPARE(fieldError(dialog, "login-phone"), accountError);
    QCOMPARE(fieldError(dialog, "login-password"), passwordError);
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void refusedSignInShowsTheAccountStateText() {
    h->svc.on("POST", loginPath, FakeReply::error(400, QStringLiteral("账号或密码错误"), 400));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    toPasswordMode(dialog);
    typeInto(dialog, "login-phone", kPhone);
    typeInto(dialog, "login-password", "wrong-pw");
    QVERIFY(click(dialog, "login-submit"));
    // The service's text is shown as it came. Afterwards the state is error, the typed password is
    // still in its field and submit is enabled, so the user can correct the input and try again.
    QTRY_COMPARE(bannerText(dialog), QStringLiteral("账号或密码错误"));
    QTRY_VERIFY(!dialog->isSubmitting());
    QCOMPARE(h->auth->status(), account::AuthStatus::error);
    QCOMPARE(findOpen<QLineEdit>(dialog, "login-password")->text(), QStringLiteral("wrong-pw"));
    QVERIFY(findOpen<QPushButton>(dialog, "login-submit")->isEnabled());
  }

  void eyeButtonTogglesThePassword() {
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    toPasswordMode(dialog);
    auto *field = findOpen<QLineEdit>(dialog, "login-password");
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(click(dialog, "login-password-visibility"));
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
  }

  void entryOpensThePanelWhenAccountsAreSaved() {
    // Two saved accounts and no third argument value besides nullopt are put in the store after
    // init() has built the context. showLoginDialog() must find them and open the account panel
    // instead of the sign-in dialog.
    h->seed({savedSession("13800000002", QStringLiteral("a"), contextJson("personal")),
             savedSession("13800000003", std::nullopt, contextJson("personal"))},
            std::nullopt);
    async::runDetached(showLoginDialog(ctx.get(), host.get()));
    QTRY_VERIFY(findOpen<account::AccountPanel>(host.get()));
    QVERIFY(!findOpen<account::LoginDialog>(host.get()));
  }

  void entryOpensTheDialogWithoutSavedAccounts() {
    async::runDetached(showLoginDialog(ctx.get(), host.get()));
    QTRY_VERIFY(findOpen<account::LoginDialog>(host.get()));
    QVERIFY(!findOpen<account::AccountPanel>(host.get()));
    QCOMPARE(findOpen<account::LoginDialog>(host.get())->subtitle(), QStringLiteral("登录"));
  }

  void entryReportsAnUnreadableStore() {
    // A store that can't be read is not the same as an empty one. Treating it as empty would open
    // the sign-in dialog and hide the failure, so the test wants a message and no dialog.
    h->credentials->setFailure(platform::CredentialStoreError::Kind::Unavailable);
    async::runDetached(showLoginDialog(ctx.get(), host.get()));
    QTRY_COMPARE(kit::currentSnackBarText(host.get()), QStringLiteral("无法读取已保存的账号，请重试"));
    QVERIFY(!findOpen<account::LoginDialog>(host.get()));
  }

  // ---- The dialog's room, messages and focus

  // The dialog fits the window without scrolling, with the agreement on one line, before any
  // message and with each banner, at both window sizes; the agreement banner leaves the box it
  // asks for in view and focused.
  void signInFitsWithEachBanner_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("banner");
    // Two sizes with four banner states give eight rows, named for example "800x600 code sent".
    // The banner word in the name is also the value the test branches on, so a new word needs a
    // branch there; "none" has none because nothing is clicked.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      const QString at = QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height());
      for (const char *banner : {"none", "agreement", "code sent", "refused"}) {
        QTest::newRow(qPrintable(at + QLatin1String(banner))) << size << QString::fromLatin1(banner);
      }
    }
  }

  void signInFitsWithEachBanner() {
    QFETCH(QSize, size);
    QFETCH(QString, banner);
    // Dialogs open over the window's page, under the window's own title bar.
    host->resize(size - QSize(0, kit::tokens::kTitleBarHeight));
    // Both replies are registered for each row, although a row uses at most one of them. The
    // refusal answers only the sign-in route, so it can't affect the row that asks for a code.
    h->svc.on("POST", codePath, FakeReply::ok(Json{{"delivery", "sms"}}));
    h->svc.on("POST", codeLoginPath, FakeReply::error(400, QStringLiteral("验证码错误或已过期"), 400));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    QScrollArea *area = formArea(dialog);
    QVERIFY(area);
    typeInto(dialog, "login-phone", kPhone);
    if (banner == u"agreement") {
      QVERIFY(click(dialog, "login-send-code"));
      QCOMPARE(bannerText(dialog), QString::fromUtf16(account::LoginDialog::kAgreementRequiredText));
      QWidget *agreement = findOpen<QWidget>(dialog, "login-agreement");
      // Focus and scrolling follow the click with a delay, so both are retried. Together they show
      // that the user is taken to the box the banner speaks of, even in the small window.
      QTRY_VERIFY(agreement->hasFocus());
      QTRY_VERIFY(showsWhole(area, agreement));
    } else if (banner == u"code sent") {
      accept(dialog);
      QVERIFY(click(dialog, "login-send-code"));
      QTRY_COMPARE(bannerText(dialog), QStringLiteral("验证码已发送，请查看短信并输入6位验证码。"));
    } else if (banner == u"refused") {
      accept(dialog);
      typeInto(dialog, "login-code", "135790");
      QVERIFY(click(dialog, "login-submit"));
      QTRY_COMPARE(bannerText(dialog), QStringLiteral("验证码错误或已过期"));
    }
    settle();
    QVERIFY(!area->verticalScrollBar()->isVisible());
    // The agreement line stays whole: its four items on one row.
    QWidget *box = findOpen<QWidget>(dialog, "login-agreement");
    // Centres are compared instead of top edges, because the box and the links can differ in
    // height on the same row. Two pixels are allowed for rounding; a link wrapped to the next line
    // would be much further off.
    const int row = box->mapTo(dialog, box->rect().center()).y();
    for (const char *name : {"login-agreement-privacy", "login-agreement-data"}) {
      QWidget *link = findOpen<QWidget>(dialog, name);
      QVERIFY2(qAbs(link->mapTo(dialog, link->rect().center()).y() - row) <= 2, name);
    }
    VERIFY_LAYOUT(host.get());
    // The blank in a banner's name becomes an underscore for the file, as in
    // sign_in_800x600_code_sent.png. replace() changes the string it is called on, so it works on
    // a copy.
    QVERIFY(!grabPicture(host.get(), QStringLiteral("sign_in_%1x%2_%3.png")
                                         .arg(size.width()).arg(size.height()).arg(QString(banner).replace(u' ', u'_')))
                 .isNull());
  }

  // Submit with a short number and no code, correct the number, ask for a code: the messages the
  // request made out of date go, and only the banner's "验证码已发送" stays.
  void aCodeRequestClearsTheMessagesItMadeStale() {
    h->svc.on("POST", codePath, FakeReply::ok(Json{{"delivery", "sms"}}));
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    typeInto(dialog, "login-phone", "1380000");
    QVERIFY(click(dialog, "login-submit"));
    QCOMPARE(fieldError(dialog, "login-phone"), QStringLiteral("请输入正确的11位手机号"));
    QCOMPARE(fieldError(dialog, "login-code"), QStringLiteral("验证码不能为空"));
    // Correcting the number clears the phone's message through the edit itself. The code's message
    // is still there at this point, since its field wasn't touched, so only the request can clear
    // it.
    typeInto(dialog, "login-phone", kPhone);
    QVERIFY(click(dialog, "login-send-code"));
    // Checked twice: here, straight after the click, to show that the message goes without waiting
    // for the reply, and again after the banner has appeared, to show that the reply doesn't bring
    // it back.
    QCOMPARE(fieldError(dialog, "login-code"), QString());
    QTRY_COMPARE(bannerText(dialog), QStringLiteral("验证码已发送，请查看短信并输入6位验证码。"));
    QCOMPARE(fieldError(dialog, "login-code"), QString());
    QCOMPARE(fieldError(dialog, "login-phone"), QString());
  }

  // A field that fails on submit is scrolled into view and takes the focus.
  void submitFocusesTheFirstFieldInError() {
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    accept(dialog);
    // With the number valid and the code left empty, the code is the first and only field in
    // error, so the focus must go past the phone.
    typeInto(dialog, "login-phone", kPhone);
    QVERIFY(click(dialog, "login-submit"));
    QCOMPARE(fieldError(dialog, "login-code"), QStringLiteral("验证码不能为空"));
    QTRY_COMPARE(QApplication::focusWidget(), findOpen<QWidget>(dialog, "login-code"));
  }

  // Switching the mode with the mouse puts the focus into the new mode's first input, not on the
  // agreement box after the field that went away, and shows no ring; a locked number starts at
  // the code or password.
  void switchingTheModeFocusesItsFirstInput_data() {
    QTest::addColumn<bool>("lockPhone");
    QTest::addColumn<bool>("toCode");
    QTest::addColumn<QString>("focused");
    QTest::newRow("to code") << false << true << QStringLiteral("login-phone");
    QTest::newRow("to password") << false << false << QStringLiteral("login-phone");
    QTest::newRow("to code, number locked") << true << true << QStringLiteral("login-code");
    QTest::newRow("to password, number locked") << true << false << QStringLiteral("login-password");
  }

  void switchingTheModeFocusesItsFirstInput() {
    QFETCH(bool, lockPhone);
    QFETCH(bool, toCode);
    QFETCH(QString, focused);
    // The ring belongs to the application and not to a dialog, so it is installed before the
    // dialog opens. The host is also made the active window, because QApplication::focusWidget()
    // is empty while no window of the application is active.
    kit::FocusRing::install();
    QApplication::setActiveWindow(host.get());
    account::LoginDialog *dialog = open({nullptr, kPhone, lockPhone, QStringLiteral("登录")});
    QVERIFY(dialog);
    // The dialog opens in code mode, so a row that tests the switch to code has to leave that mode
    // first. Otherwise the click below would be on the mode already chosen.
    if (toCode) toPasswordMode(dialog);
    // Typed into the field of the mode being left, then a click on the other mode.
    const char *field = toCode ? "login-password" : "login-code";
    QLineEdit *input = findOpen<QLineEdit>(dialog, field);
    // A real mouse click and some typing put the focus in the field that is about to go away. That
    // is the case where Qt would by itself pass the focus on to the next widget.
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, "12");
    QVERIFY(click(dialog, toCode ? "login-mode-code" : "login-mode-password"));
    QCOMPARE(dialog->isCodeMode(), toCode);
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    settle();
    // The last action was a mouse click, so moving the focus in code must not make the ring
    // appear. It is read after settle(), so that a ring drawn late would be noticed.
    QCOMPARE(kit::FocusRing::currentTarget(), nullptr);
  }

  // The rings of the dialog from the keyboard: the agreement's around its box only, the link's
  // clear of "与" beside it, the mode's as round as the switch.
  void ringsOfTheSignInDialog() {
    kit::FocusRing::install();
    QApplication::setActiveWindow(host.get());
    account::LoginDialog *dialog = open();
    QVERIFY(dialog);
    // The ring depends on how the focus was reached. Shift is pressed first so that the latest
    // input comes from the keyboard; it neither types nor moves the focus. The control is then
    // focused with the reason Tab would give.
    const auto byKeyboard = [](QWidget *control) {
      QTest::keyClick(control->window(), Qt::Key_Shift);
      control->setFocus(Qt::TabFocusReason);
    };
    // The ring's path is the middle of its line, so half of the line's width lies outside the
    // path. Growing the bounds by that half on each side gives the area that is really painted,
    // which is what may not touch a neighbour.
    const qreal half = kit::tokens::kFocusRingWidth / 2.0;
    const auto stroke = [half] {
      return kit::FocusRing::currentPath().boundingRect().adjusted(-half, -half, half, half);
    };
    QWidget *box = findOpen<QWidget>(dialog, "login-agreement");
    byKeyboard(box);
    QTRY_COMPARE(kit::FocusRing::currentTarget(), box);
    QVERIFY(inWindow(box).contains(stroke()));
    // The widget may be wider than the box it draws, so staying inside it doesn't prove enough.
    // The limit of 40 pixels makes sure that the ring surrounds the box and not the widget's full
    // width.
    QVERIFY(stroke().width() < 40);

    QWidget *privacy = findOpen<QWidget>(dialog, "login-agreement-privacy");
    byKeyboard(privacy);
    QTRY_COMPARE(kit::FocusRing::currentTarget(), privacy);
    for (QLabel *label : findOpen<QWidget>(dialog, "login-agreement-panel")->findChildren<QLabel *>()) {
      QVERIFY(!stroke().intersects(inWindow(label)));
    }

    QWidget *segment = findOpen<QWidget>(dialog, "login-mode-password");
    byKeyboard(segment);
    QTRY_COMPARE(kit::FocusRing::currentTarget(), segment);
    const QPainterPath path = kit::FocusRing::currentPath();
    // Round at the switch's outer end: the corner of the bounds lies well outside the ring.
    const QRectF bounds = path.boundingRect();
    // For a circular corner, the point 5 pixels in from both edges lies outside only if the radius
    // is above about 17, which proves the outer end round. On the right, the point 2 pixels in
    // lies inside only with a radius of at most about 6.8, so that end is nearly square.
    QVERIFY(!path.contains(bounds.topLeft() + QPointF(5, 5)));
    QVERIFY(path.contains(bounds.topRight() + QPointF(-2, 2)));
    // Around the whole segment, though it begins flush with the scrolled form: the form hides
    // nothing there, so the ring runs into the dialog's padding instead of over the segment.
    const QRectF segmentRect = inWindow(segment);
    QVERIFY(bounds.left() < segmentRect.left() && bounds.top() < segmentRect.top());
  }

  // ---- account recovery

  account::FindAccountDialog *openRecovery() {
    // Opens the sign-in dialog and clicks its link, since that is how a user gets to the recovery.
    // It gives null if either dialog fails to appear. Although it stands among the private slots,
    // QtTest doesn't run it as a test, because it returns a value.
    account::LoginDialog *login = open();
    if (!login || !click(login, "login-find-account")) return nullptr;
    account::FindAccountDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = findOpen<account::FindAccountDialog>(host.get())) != nullptr; }, 2000)) return nullptr;
    return dialog;
  }

  // The recovery opens over the sign-in dialog, which waits beneath it.
  void recoveryOpensFromTheSignInDialog() {
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    QCOMPARE(labelText(dialog, "find-account-subtitle"), QStringLiteral("找回企业账号"));
    // Searched with findChild and not findOpen, because the sign-in dialog now lies under the
    // recovery and the question is whether it still exists unclosed, not whether it is the one on
    // top.
    account::LoginDialog *login = host->findChild<account::LoginDialog *>();
    QVERIFY(login && !login->isClosed());
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
  }

  // Leaving the recovery (Escape or "取消") returns to the sign-in dialog as the user left it, with
  // the focus on "找回账号" that opened it.
  void leavingTheRecoveryReturnsToTheSignIn_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("escape") << true;
    QTest::newRow("cancel") << false;
  }

  void leavingTheRecoveryReturnsToTheSignIn() {
    QFETCH(bool, byEscape);
    QApplication::setActiveWindow(host.get());
    account::LoginDialog *login = open();
    QVERIFY(login);
    const QPointer<account::LoginDialog> guard(login);
    typeInto(login, "login-phone", kPhone);
    accept(login);
    QWidget *findAccount = findOpen<QWidget>(login, "login-find-account");
    // The link is focused and triggered from the keyboard, so it surely holds the focus when the
    // recovery opens. That is the widget the focus has to return to at the end.
    findAccount->setFocus(Qt::TabFocusReason);
    QTest::keyClick(findAccount, Qt::Key_Return);
    account::FindAccountDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<account::FindAccountDialog>(host.get())) != nullptr);
    const QPointer<account::FindAccountDialog> recovery(dialog);
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
    if (byEscape) {
      // Escape goes to whichever field has the focus inside the recovery, so the key must travel
      // from there to the dialog. The wait above makes sure that the focus has arrived.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
      QVERIFY(click(dialog, "find-account-cancel"));
    }
    QTRY_VERIFY(!recovery || !recovery->isVisible());
    QVERIFY(guard && !guard->isClosed() && guard->isVisible());
    // Compares pointers: the dialog must be the same object and not a new one filled with the same
    // values. The number and the ticked box below confirm that its input survived.
    QCOMPARE(findOpen<account::LoginDialog>(host.get()), login);
    QCOMPARE(findOpen<QLineEdit>(login, "login-phone")->text(), kPhone);
    QVERIFY(login->isAgreementAccepted());
    QTRY_COMPARE(QApplication::focusWidget(), findAccount);
  }

  // The recovery's inputs and buttons are the kit's, as the sign-in dialog's are.
  void recoveryUsesTheKitParts() {
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    for (const char *name : {"find-account-authorization-code", "find-account-phone", "find-account-code",
                             "find-account-password", "find-account-confirm"}) {
      // The kit's form field holds its line edit as a direct child, so one step to the parent
      // tells a kit input from a bare QLineEdit. The code input must in addition be the special
      // CodeField, checked below.
      QVERIFY2(qobject_cast<kit::FormField *>(findOpen<QLineEdit>(dialog, name)->parentWidget()), name);
    }
    QVERIFY(qobject_cast<kit::CodeField *>(findOpen<QLineEdit>(dialog, "find-account-code")->parentWidget()));
    for (const char *name : {"find-account-send-code", "find-account-cancel", "find-account-submit"}) {
      QVERIFY2(qobject_cast<kit::Button *>(findOpen<QPushButton>(dialog, name)), name);
    }
    VERIFY_LAYOUT(host.get());
  }

  void recoveryChecksEveryField_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("errors");
    // Input and expected messages are lists of five in the order of the fields list in the test:
    // authorization code, phone, code, password, confirmation. An empty string means no message,
    // and a change in one list's order must be made in the others.
    QTest::newRow("all empty") << QStringList{"", "", "", "", ""}
                               << QStringList{"企业授权码不能为空", "登录手机号不能为空", "验证码不能为空", "新密码不能为空",
                                              "确认密码不能为空"};
    // The recovery takes the ten-digit number without complaint, unlike the sign-in dialog. The
    // password "12345" has five characters, one under the minimum of six. The confirmation matches
    // it, so it gets no message of its own.
    QTest::newRow("short password") << QStringList{"AUTH", "1380000000", "123456", "12345", "12345"}
                                    << QStringList{"", "", "", "密码长度至少为6位", ""};
    // Six blanks are long enough to pass the length check, so the row reaches the check for blanks
    // alone.
    QTest::newRow("blank password") << QStringList{"AUTH", "1380000000", "123456", "      ", "      "}
                                    << QStringList{"", "", "", "密码不能全为空格", ""};
    // The two passwords are compared as typed: "abc123" and "abc123 " differ by the last blank.
    // Trimming either one would hide the difference, and the password is sent untrimmed.
    QTest::newRow("trailing blank in confirmation") << QStringList{"AUTH", "1380000000", "123456", "abc123", "abc123 "}
                                                    << QStringList{"", "", "", "", "两次输入的密码不一致"};
    QTest::newRow("short code") << QStringList{"AUTH", "1380000000", "12345", "abc123", "abc123"}
                                << QStringList{"", "", "验证码应为6位数字", "", ""};
  }
  void recoveryChecksEveryField() {
    QFETCH(QStringList, input);
    QFETCH(QStringList, errors);
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    const QStringList fields{"find-account-authorization-code", "find-account-phone", "find-account-code",
                             "find-account-password", "find-account-confirm"};
    for (int i = 0; i < fields.size(); ++i) typeInto(dialog, fields[i], input[i]);
    QVERIFY(click(dialog, "find-account-submit"));
    for (int i = 0; i < fields.size(); ++i) QCOMPARE(fieldError(dialog, fields[i]), errors[i]);
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void recoveryCodeButtonWithoutPhone() {
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    QVERIFY(click(dialog, "find-account-send-code"));
    // A missing number is reported in a snack bar on the host, while the dialog's own error banner
    // stays empty. No request is sent.
    QTRY_COMPARE(kit::currentSnackBarText(host.get()), QStringLiteral("请输入新手机号"));
    QCOMPARE(bannerText(dialog, "find-account-error"), QString());
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void recoveryCodeRequestForAnyPhone() {
    h->svc.on("POST", codePath, FakeReply::ok(Json{{"delivery", "sms"}}));
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    // The ten-digit number goes out with its blanks trimmed, since the recovery leaves the
    // judgement of its format to the service. The dialog has no agreement box, and the request
    // must not contain any agreement data either.
    typeInto(dialog, "find-account-phone", " 1380000000 ");
    QVERIFY(click(dialog, "find-account-send-code"));
    QVERIFY(h->svc.waitForRequests(1));
    const Json body = requestJson(h->svc.lastRequest());
    QCOMPARE(body.value("phonenum", ""), std::string("1380000000"));
    QVERIFY(body.dump().find("agreement") == std::string::npos);
    QTRY_COMPARE(kit::currentSnackBarText(host.get()), QStringLiteral("验证码已发送至新手机号"));
    QTRY_VERIFY(!findOpen<QPushButton>(dialog, "find-account-send-code")->isEnabled());
  }

  void recoveryRefusalKeepsTheInput() {
    h->svc.on("POST", recoveryPath, FakeReply::error(400, QStringLiteral("企业授权码无效"), 400));
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    typeInto(dialog, "find-account-authorization-code", "AUTH-1");
    typeInto(dialog, "find-account-phone", "13800000009");
    typeInto(dialog, "find-account-code", "123456");
    typeInto(dialog, "find-account-password", "abc123");
    typeInto(dialog, "find-account-confirm", "abc123");
    QVERIFY(click(dialog, "find-account-submit"));
    // The service's message appears in the recovery's banner, and the dialog stays open with its
    // input, so that the user need not fill in five fields again to correct one.
    QTRY_COMPARE(bannerText(dialog, "find-account-error"), QStringLiteral("企业授权码无效"));
    QTRY_VERIFY(!dialog->isSubmitting());
    QCOMPARE(findOpen<QLineEdit>(dialog, "find-account-authorization-code")->text(), QStringLiteral("AUTH-1"));
  }

  void successfulRecoveryOpensASignInDialog() {
    h->svc.on("POST", recoveryPath, FakeReply::ok(Json::object()));
    account::FindAccountDialog *dialog = openRecovery();
    QVERIFY(dialog);
    const QPointer<account::FindAccountDialog> guard(dialog);
    // The inputs carry outer blanks to show which of them are trimmed: the authorization code,
    // number and code are, but the password keeps its blanks, so "  new pw 7 " arrives unchanged.
    typeInto(dialog, "find-account-authorization-code", " AUTH-1 ");
    typeInto(dialog, "find-account-phone", " 13800000009 ");
    typeInto(dialog, "find-account-code", " 123456 ");
    typeInto(dialog, "find-account-password", "  new pw 7 ");
    typeInto(dialog, "find-account-confirm", "  new pw 7 ");
    QVERIFY(click(dialog, "find-account-submit"));
    QVERIFY(h->svc.waitForRequests(1));
    const Json body = requestJson(h->svc.lastRequest());
    QCOMPARE(body.value("authorizationCode", ""), std::string("AUTH-1"));
    QCOMPARE(body.value("newPhone", ""), std::string("13800000009"));
    QCOMPARE(body.value("code", ""), std::string("123456"));
    QCOMPARE(body.value("newPassword", ""), std::string("  new pw 7 "));
    QTRY_COMPARE(kit::currentSnackBarText(host.get()), QStringLiteral("账号信息更新成功！欢迎登录"));
    QTRY_VERIFY(!guard || !guard->isVisible());
    // The sign-in dialog the recovery was opened over has closed; a fresh one opened.
    for (account::LoginDialog *below : host->findChildren<account::LoginDialog *>()) {
      // A dialog that has closed may still be a child of the host until it is deleted, so
      // findChildren can return the old one beside the new one. Any sign-in dialog other than the
      // open one has to be closed.
      if (below != findOpen<account::LoginDialog>(host.get())) QVERIFY(below->isClosed());
    }
    account::LoginDialog *login = nullptr;
    QTRY_VERIFY((login = findOpen<account::LoginDialog>(host.get())) != nullptr && !login->isClosed());
    // Waits for the old dialog's deletion. When a single sign-in dialog is left under the host,
    // the checks below are surely about the new one: it is in code mode, with an empty number that
    // can be edited.
    QTRY_COMPARE(host->findChildren<account::LoginDialog *>().size(), 1);
    QVERIFY(login->isCodeMode());
    QCOMPARE(findOpen<QLineEdit>(login, "login-phone")->text(), QString());
    QVERIFY(!findOpen<QLineEdit>(login, "login-phone")->isReadOnly());
  }
};

// The test class has Q_OBJECT but is defined in a source file and not in a header, so its moc
// output is included below. Without that include the class's meta-object would be undefined at
// link time.
VELTRO_TEST_MAIN(AccountLoginTest)
#include "account_login_test.moc"
