/*
 * Recovers an enterprise account from an authorization code, a phone number, a verification code
 * and a new password, then leads on to a fresh sign-in dialog. Two coroutines do the work, one
 * sending the verification code and one submitting the form. Each sets its busy flag before the
 * request, keeps a failure in a local, and returns to the widgets only if the dialog still exists
 * and is open. The flags reach the buttons through refreshControls() and request failures reach
 * the banner through setError(), while validateForm() puts mistakes next to the fields they
 * concern.
 */
#include "account/screens/find_account_dialog.h"

#include "app_context.h"
#include "foundation/async/guard.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "account/screens/account_screens_log.h"
#include "api/api_exception.h"
#include "kit/icons.h"
#include "account/widgets/account_texts.h"
#include "kit/fit_scroll_area.h"
#include "kit/button.h"
#include "kit/form_field.h"
#include "kit/keyboard.h"
#include "kit/progress_ring.h"
#include "kit/resend_countdown.h"
#include "kit/status_banner.h"
#include "kit/app_style.h"
#include "kit/dialog_host.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

namespace {

constexpr int kDialogWidth = 460;
// Both fallbacks serve failures that are not API errors, and are handed to apiFailureText() for
// those that are.
const QString kCodeFallback = QStringLiteral("验证码发送失败，请稍后重试");
const QString kRecoveryFallback = QStringLiteral("账号找回失败，请稍后重试");

}  // namespace

// The parent is also remembered as the opener, which decides after a successful submit where the
// message and the next sign-in dialog appear. The layout is built first because refreshControls()
// uses its widgets.
FindAccountDialog::FindAccountDialog(AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), m_origin(parent) {
  setObjectName(QStringLiteral("find-account-dialog"));
  setProperty(kit::kRoleProperty, QStringLiteral("dialog"));
  setWindowTitle(QStringLiteral("找回企业账号"));
  setAccessibleName(QStringLiteral("找回企业账号"));
  buildLayout();
  refreshControls();
}

FindAccountDialog::~FindAccountDialog() = default;

void FindAccountDialog::buildLayout() {
  auto *root = new QVBoxLayout(this);
  // Spaced as the sign-in dialog it opens over.
  root->setContentsMargins(kit::tokens::kDialogPadding, kit::tokens::kSpace16, kit::tokens::kDialogPadding,
                           kit::tokens::kSpace12);
  root->setSpacing(kit::tokens::kSpace10);

  auto *title = new QVBoxLayout();
  title->setSpacing(kit::tokens::kSpace4);
  auto *product = new QLabel(QStringLiteral("澄溪环保AI"), this);
  product->setObjectName(QStringLiteral("find-account-title"));
  kit::setTextStyle(product, kit::TextRole::TitleLarge);
  title->addWidget(product);
  auto *subtitle = new QLabel(QStringLiteral("找回企业账号"), this);
  subtitle->setObjectName(QStringLiteral("find-account-subtitle"));
  kit::setTextStyle(subtitle, kit::TextRole::BodyMedium);
  kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
  title->addWidget(subtitle);
  root->addLayout(title);

  auto *form = new QWidget();
  form->setObjectName(QStringLiteral("find-account-form"));
  auto *column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, kit::tokens::kSpace4, 0);
  column->setSpacing(kit::tokens::kSpace8);

  m_banner = new kit::StatusBanner(form);
  m_banner->setObjectName(QStringLiteral("find-account-error"));
  column->addWidget(m_banner);

  m_authorizationCode = new kit::FormField(QStringLiteral("find-account-authorization-code"), QStringLiteral("企业授权码"),
                                      QString(), form);
  column->addWidget(m_authorizationCode);

  m_phone = new kit::FormField(QStringLiteral("find-account-phone"), QStringLiteral("登录手机号"), QString(), form);
  m_phone->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  column->addWidget(m_phone);

  m_code = new kit::CodeField(QStringLiteral("find-account-code"), QStringLiteral("验证码"),
                              QStringLiteral("find-account-send-code"), m_context.clock(), form);
  connect(m_code, &kit::CodeField::sendRequested, this,
          [this] { async::runDetached(lcAccountScreens, _sendFindAccountVerificationCode()); });
  column->addWidget(m_code);

  m_password = new kit::PasswordField(QStringLiteral("find-account-password"), QStringLiteral("新密码"),
                                      QStringLiteral("设置您的新登录密码"), form);
  column->addWidget(m_password);

  m_confirm = new kit::PasswordField(QStringLiteral("find-account-confirm"), QStringLiteral("确认新密码"),
                                     QStringLiteral("请再次输入新密码"), form);
  column->addWidget(m_confirm);
  // Enter anywhere runs "确定", the dialog's default button.
  column->addStretch(1);
  // Only the fields scroll; the buttons go into the outer layout below and stay in view. The form
  // was made without a parent and is handed to the scroll area here.
  root->addWidget(new kit::FitScrollArea(form, this), 1);

  auto *actions = new QHBoxLayout();
  actions->setSpacing(kit::tokens::kSpace8);
  actions->addStretch(1);
  m_cancel = new kit::Button(kit::texts::cancel(), kit::ButtonVariant::Text, this);
  m_cancel->setObjectName(QStringLiteral("find-account-cancel"));
  // Cancelling is held back while a submit is running, as the request may already have taken
  // effect.
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    if (!m_submitting) reject();
  });
  actions->addWidget(m_cancel);
  m_submit = new kit::Button(kit::texts::ok(), kit::ButtonVariant::Filled, this);
  m_submit->setObjectName(QStringLiteral("find-account-submit"));
  m_submit->setDefault(true);
  connect(m_submit, &QPushButton::clicked, this,
          [this] { async::runDetached(lcAccountScreens, _submitFindAccount()); });
  actions->addWidget(m_submit);
  root->addLayout(actions);
  setMinimumWidth(kit::tokens::kAccountDialogMinWidth);
}

// A content width of 380 becomes 460 and one of 500 stays 500; the height is left alone.
QSize FindAccountDialog::sizeHint() const {
  // As wide as the design asks, not as narrow as the content could be: the agreement line and the
  // code row stay whole, with room for a scroll bar.
  const QSize hint = QDialog::sizeHint();
  return {std::max(kDialogWidth, hint.width()), hint.height()};
}

AuthProvider *FindAccountDialog::accountState() const { return &m_context.auth(); }

const kit::ResendCountdown &FindAccountDialog::countdown() const { return m_code->countdown(); }

// QDialog brings both accept() and reject() through here, so this one place marks the dialog
// closed. The coroutines test m_closed besides their guard, because a closed dialog can still
// exist for a while and must not be changed by a late answer.
void FindAccountDialog::done(int result) {
  if (!m_closed) {
    m_closed = true;
    m_code->countdown().stop();
  }
  QDialog::done(result);
}

// Without a message the banner is cleared. A new message is also scrolled into view, since the
// banner sits at the top of a form that may be scrolled down.
void FindAccountDialog::setError(std::optional<QString> message) {
  m_errorMessage = std::move(message);
  if (m_errorMessage) {
    m_banner->showError(*m_errorMessage);
    kit::reveal(m_banner);
  } else {
    m_banner->clear();
  }
}

// Has to follow each change of m_sendingCode or m_submitting, as the flags alone change nothing on
// screen.
void FindAccountDialog::refreshControls() {
  m_code->setSending(m_sendingCode);
  m_submit->setBusy(m_submitting);
  m_cancel->setEnabled(!m_submitting);
  kit::setPopupBusy(this, m_submitting);
}

// Checks every field instead of stopping at the first mistake, and clears the message of each one
// that is now right, so a single submit shows all that is left to correct.
bool FindAccountDialog::validateForm() {
  const auto required = [](kit::FormField *field, const QString &message) {
    const QString error = field->text().trimmed().isEmpty() ? message : QString();
    field->setError(error);
    return error.isEmpty();
  };
  bool ok = required(m_authorizationCode, QStringLiteral("企业授权码不能为空"));
  // The call stands before "&& ok" for a reason: the other way round, an empty authorization code
  // would skip this check and the phone field would keep its old message.
  ok = required(m_phone, QStringLiteral("登录手机号不能为空")) && ok;

  QString codeError;
  const QString code = m_code->text().trimmed();
  // The length is taken after trimming, so " 123456 " passes and "12345" does not.
  if (code.isEmpty()) {
    codeError = QStringLiteral("验证码不能为空");
  } else if (code.size() != 6) {
    codeError = QStringLiteral("验证码应为6位数字");
  }
  m_code->setError(codeError);

  QString passwordError;
  const QString password = m_password->text();
  // Measured without trimming: three blanks fail on length, while six pass that test and are
  // caught by the last one.
  if (password.isEmpty()) {
    passwordError = QStringLiteral("新密码不能为空");
  } else if (password.size() < 6) {
    passwordError = QStringLiteral("密码长度至少为6位");
  } else if (password.trimmed().isEmpty()) {
    // Sent as typed and never trimmed on sign-in either, so blanks alone would be a password.
    passwordError = QString::fromUtf16(kBlankPasswordText);
  }
  m_password->setError(passwordError);

  QString confirmError;
  const QString confirmation = m_confirm->text();
  // Compared exactly as typed, so "abc123" and "abc123 " do not match.
  if (confirmation.isEmpty()) {
    confirmError = QStringLiteral("确认密码不能为空");
  } else if (confirmation != password) {
    confirmError = QStringLiteral("两次输入的密码不一致");
  }
  m_confirm->setError(confirmError);
  // The first field in error is where the user goes next.
  for (kit::FormField *field : {m_authorizationCode, m_phone, static_cast<kit::FormField *>(m_code),
                                static_cast<kit::FormField *>(m_password), static_cast<kit::FormField *>(m_confirm)}) {
    if (!field->error().isEmpty()) {
      kit::revealAndFocus(field->input());
      break;
    }
  }
  return ok && codeError.isEmpty() && passwordError.isEmpty() && confirmError.isEmpty();
}

QCoro::Task<> FindAccountDialog::_sendFindAccountVerificationCode() {
  const QString phone = m_phone->text().trimmed();
  // An empty number gets a short message only; the banner, the fields and the countdown stay as
  // they are.
  if (phone.isEmpty()) {
    kit::SnackBarOptions options;
    options.duration = std::chrono::seconds(2);
    kit::showSnackBar(this, QStringLiteral("请输入新手机号"), options);
    co_return;
  }
  if (m_sendingCode) co_return;
  // Set before the await, so that a second request made meanwhile returns at the test above.
  m_sendingCode = true;
  setError(std::nullopt);
  // The number is there now: its message from an earlier submit is out of date.
  m_phone->setError(QString());
  refreshControls();

  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  std::optional<QString> failure;
  try {
    // Thrown so that a missing account state takes the same path as a failed request.
    if (!auth) throw std::runtime_error("no account state");
    co_await auth->sendVerificationCode(phone);
  } catch (const api::ApiException &error) {
    failure = apiFailureText(error, kCodeFallback);
  } catch (const std::exception &) {
    failure = kCodeFallback;
  }
  // The handlers above only wrote to a local, because the dialog may have gone during the await.
  // Past this test its members can be used again.
  if (!self || m_closed) co_return;
  if (failure) {
    setError(failure);
    m_code->countdown().stop();
  } else {
    kit::SnackBarOptions options;
    options.duration = std::chrono::seconds(2);
    options.kind = kit::SnackBarKind::Success;
    kit::showSnackBar(this, QStringLiteral("验证码已发送至新手机号"), options);
    // The countdown starts only after a successful send; on failure it is stopped instead.
    m_code->countdown().start();
  }
  m_sendingCode = false;
  refreshControls();
}

QCoro::Task<> FindAccountDialog::_submitFindAccount() {
  if (m_submitting) co_return;
  if (!validateForm()) co_return;
  m_submitting = true;
  setError(std::nullopt);
  refreshControls();

  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  std::optional<QString> failure;
  try {
    if (!auth) throw std::runtime_error("no account state");
    // The first three values are trimmed as validateForm() did when checking them; the password
    // goes out exactly as typed.
    co_await auth->findAccountAndUpdate(m_authorizationCode->text().trimmed(), m_phone->text().trimmed(),
                                        m_code->text().trimmed(), m_password->text());
  } catch (const api::ApiException &error) {
    failure = apiFailureText(error, kRecoveryFallback);
  } catch (const std::exception &) {
    failure = kRecoveryFallback;
  }
  if (!self || m_closed) co_return;
  m_submitting = false;
  if (failure) {
    setError(failure);
    refreshControls();
    co_return;
  }
  // Taken into locals before accept(), so that the steps after it need no members of a dialog that
  // is closing.
  QWidget *origin = m_origin.data();
  AppContext &context = m_context;
  // Opened over the sign-in dialog, which waited beneath: that one ends as well, and the fresh
  // sign-in dialog opens where it was opened from.
  QPointer<QDialog> below = qobject_cast<QDialog *>(origin);
  // If page P opened sign-in dialog S and S opened this one, below is S and origin becomes P.
  // Opened straight from a page, below is null and origin stays that page.
  if (below) origin = kit::DialogHost::openerOf(below);
  kit::SnackBarOptions options;
  options.kind = kit::SnackBarKind::Success;
  // Shown on the opener where there is one, since this dialog closes right afterwards.
  kit::showSnackBar(origin ? origin : this, QStringLiteral("账号信息更新成功！欢迎登录"), options);
  accept();
  if (below) below->reject();
  // The new sign-in dialog is not awaited: this dialog's part ends here.
  if (origin) {
    // The empty braces stand for the default sign-in options, and true lets a tap outside close
    // the new dialog.
    async::runDetached(lcAccountScreens, context.openScreen(routes::kSignInDialog, origin,
                                                            QVariant::fromValue(SignInDialogRequest{{}, true})));
  }
}

QCoro::Task<> openFindAccountDialog(AppContext *context, QWidget *from) {
  auto *dialog = new FindAccountDialog(*context, from);
  kit::DialogOptions options;
  // A stray click outside must not throw away a partly filled form.
  options.barrierDismissible = false;
  options.routeName = QStringLiteral("find-account-dialog");
  co_await kit::DialogHost::exec(dialog, options);
}

}  // namespace veltro::account
