#include "account/screens/login_dialog.h"

#include "app_context.h"
#include "foundation/async/guard.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "account/models/agreement_consent_payload.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_screens_log.h"
#include "api/api_exception.h"
#include "account/widgets/account_texts.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/fit_scroll_area.h"
#include "kit/form_field.h"
#include "kit/link_button.h"
#include "kit/progress_ring.h"
#include "kit/resend_countdown.h"
#include "kit/status_banner.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/veltro_logo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

namespace {

constexpr int kDialogWidth = 460;
const QString kPasswordMode = QStringLiteral("password");
const QString kCodeMode = QStringLiteral("code");

}  // namespace

LoginDialog::LoginDialog(AppContext &context, LoginDialogOptions options, QWidget *parent)
    : QDialog(parent),
      m_context(context),
      m_options(std::move(options)),
      m_authProvider(m_options.authProvider) {
  setObjectName(QStringLiteral("login-dialog"));
  setProperty(kit::kRoleProperty, QStringLiteral("dialog"));
  setWindowTitle(QStringLiteral("澄溪环保AI 企业版"));
  setAccessibleName(QStringLiteral("登录"));
  buildLayout();
  refreshControls();
  if (m_options.notice) setMessages(m_options.notice, std::nullopt);
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::buildLayout() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  auto *root = new QVBoxLayout(this);
  // Spaced tightly enough that the whole dialog fits an 800x600 window without scrolling.
  root->setContentsMargins(kit::tokens::kDialogPadding, kit::tokens::kSpace16, kit::tokens::kDialogPadding,
                           kit::tokens::kSpace12);
  root->setSpacing(kit::tokens::kSpace10);

  // Title: logo, product title, subtitle.
  auto *title = new QVBoxLayout();
  title->setSpacing(kit::tokens::kSpace4);
  title->addWidget(new kit::VeltroLogo(kit::tokens::kLogoDialog, this), 0, Qt::AlignHCenter);
  auto *product = new QLabel(QStringLiteral("澄溪环保AI 企业版"), this);
  product->setObjectName(QStringLiteral("login-title"));
  product->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(product, kit::TextRole::TitleLarge);
  title->addWidget(product);
  m_subtitle = new QLabel(m_options.subtitle, this);
  m_subtitle->setObjectName(QStringLiteral("login-subtitle"));
  m_subtitle->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(m_subtitle, kit::TextRole::BodyMedium);
  kit::setTextColor(m_subtitle, QStringLiteral("onSurfaceVariant"));
  title->addWidget(m_subtitle);
  root->addLayout(title);

  // The form scrolls when the window is too low.
  auto *form = new QWidget();
  form->setObjectName(QStringLiteral("login-form"));
  auto *column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, kit::tokens::kSpace4, 0);
  column->setSpacing(kit::tokens::kSpace8);

  m_mode = new kit::SegmentedButton(form);
  m_mode->setObjectName(QStringLiteral("login-mode"));
  m_mode->setShowSelectedIcon(false);
  m_mode->setSegments({{kPasswordMode, QStringLiteral("密码登录"), {}, {}, true},
                       {kCodeMode, QStringLiteral("验证码登录"), {}, {}, true}});
  m_mode->setSelected({kCodeMode});
  connect(m_mode, &kit::SegmentedButton::selectionChanged, this, [this] { onModeChanged(); });
  column->addWidget(m_mode);

  m_phone = new kit::FormField(QStringLiteral("login-phone"), QStringLiteral("手机号"), QString(), form);
  m_phone->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  m_phone->setText(m_options.initialPhone.value_or(QString()));
  m_phone->input()->setReadOnly(m_options.lockPhone);
  column->addWidget(m_phone);

  m_code = new kit::CodeField(QStringLiteral("login-code"), QStringLiteral("验证码"), QStringLiteral("login-send-code"),
                              m_options.clock ? *m_options.clock : m_context.clock(), form);
  connect(m_code, &kit::CodeField::sendRequested, this,
          [this] { async::runDetached(lcAccountScreens, _sendVerificationCode()); });
  column->addWidget(m_code);

  m_password = new kit::PasswordField(QStringLiteral("login-password"), QStringLiteral("密码"),
                                      QStringLiteral("请输入登录密码"), form);
  column->addWidget(m_password);

  // Enter anywhere runs "登录", the dialog's default button.
  for (kit::FormField *field : std::initializer_list<kit::FormField *>{m_phone, m_code, m_password}) {
    // A corrected field also drops a banner error that was about it.
    connect(field, &kit::FormField::edited, this, [this] {
      if (m_errorMessage && !m_infoMessage) setMessages(std::nullopt, std::nullopt);
    });
  }

  m_banner = new kit::StatusBanner(form);
  m_banner->setObjectName(QStringLiteral("login_dialog_status_banner"));
  column->addWidget(m_banner);

  column->addWidget(buildAgreementPanel());
  column->addStretch(1);
  root->addWidget(new kit::FitScrollArea(form, this), 1);

  // Actions: "找回账号" at the start, "取消" and "登录" at the end.
  auto *actions = new QHBoxLayout();
  actions->setSpacing(kit::tokens::kSpace8);
  m_findAccount = new kit::Button(QStringLiteral("找回账号"), kit::ButtonVariant::Text, this);
  m_findAccount->setObjectName(QStringLiteral("login-find-account"));
  connect(m_findAccount, &QPushButton::clicked, this, [this] { _navigateToFindAccountDialog(); });
  actions->addWidget(m_findAccount);
  actions->addStretch(1);
  m_cancel = new kit::Button(kit::texts::cancel(), kit::ButtonVariant::Text, this);
  m_cancel->setObjectName(QStringLiteral("login-cancel"));
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    if (!m_submitting) reject();
  });
  actions->addWidget(m_cancel);
  m_submit = new kit::Button(QStringLiteral("登录"), kit::ButtonVariant::Filled, this);
  m_submit->setObjectName(QStringLiteral("login-submit"));
  m_submit->setIcon(kit::lineIcon(kit::Icon::Login, colors.onPrimary, kit::tokens::kButtonIconSize));
  m_submit->setDefault(true);
  connect(m_submit, &QPushButton::clicked, this, [this] { async::runDetached(lcAccountScreens, _submitLogin()); });
  actions->addWidget(m_submit);
  root->addLayout(actions);
  setMinimumWidth(kit::tokens::kAccountDialogMinWidth);
}

QSize LoginDialog::sizeHint() const {
  // As wide as the design asks, not as narrow as the content could be: the agreement line and the
  // code row stay whole, with room for a scroll bar.
  const QSize hint = QDialog::sizeHint();
  return {std::max(kDialogWidth, hint.width()), hint.height()};
}

QWidget *LoginDialog::buildAgreementPanel() {
  auto *panel = new QWidget();
  panel->setObjectName(QStringLiteral("login-agreement-panel"));
  auto *flow = new kit::FlowLayout(panel, kit::tokens::kSpace4, kit::tokens::kSpace2);
  flow->setContentsMargins(0, 0, 0, 0);
  m_agreement = new kit::CheckBox(QStringLiteral("我已阅读并同意以下协议"), panel);
  m_agreement->setObjectName(QStringLiteral("login-agreement"));
  flow->addWidget(m_agreement);
  const auto link = [panel](const QString &text, const QString &name) {
    auto *button = new kit::LinkButton(text, panel);
    button->setObjectName(name);
    return button;
  };
  kit::LinkButton *privacy = link(QStringLiteral("隐私协议"), QStringLiteral("login-agreement-privacy"));
  connect(privacy, &kit::LinkButton::clicked, this, [this] { async::runDetached(lcAccountScreens, _showAgreementBody(true)); });
  flow->addWidget(privacy);
  auto *joiner = new QLabel(QStringLiteral("与"), panel);
  joiner->setMinimumHeight(privacy->sizeHint().height());
  flow->addWidget(joiner);
  kit::LinkButton *data = link(QStringLiteral("数据协议"), QStringLiteral("login-agreement-data"));
  connect(data, &kit::LinkButton::clicked, this, [this] { async::runDetached(lcAccountScreens, _showAgreementBody(false)); });
  flow->addWidget(data);
  return panel;
}

bool LoginDialog::isAgreementAccepted() const { return m_agreement->isChecked(); }

const kit::ResendCountdown &LoginDialog::countdown() const { return m_code->countdown(); }

QString LoginDialog::subtitle() const { return m_subtitle->text(); }

AuthProvider *LoginDialog::accountState() const {
  if (m_options.authProvider) return m_authProvider.data();
  return &m_context.auth();
}

bool LoginDialog::isMainlandChinaPhone(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("\\A1[0-9]{10}\\z"));
  return pattern.match(text.trimmed()).hasMatch();
}

QString LoginDialog::buildVerificationCodeSuccessMessage(const std::optional<Json> &response) {
  QString delivery;
  if (response) {
    const Json *value = json::find(*response, "delivery");
    if (value == nullptr || value->is_null()) {
      if (const Json *sms = json::find(*response, "smsDelivery")) value = json::find(*sms, "delivery");
    }
    if (value != nullptr && !value->is_null()) delivery = json::textOf(*value);
  }
  if (delivery.trimmed().toLower() == u"simulated") {
    return QStringLiteral("该手机号暂不发送短信，请联系管理员获取验证码。");
  }
  return QStringLiteral("验证码已发送，请查看短信并输入6位验证码。");
}

void LoginDialog::done(int result) {
  if (!m_closed) {
    m_closed = true;
    m_code->countdown().stop();
  }
  QDialog::done(result);
}

void LoginDialog::onModeChanged() {
  const bool code = m_mode->selectedValue() == kCodeMode;
  if (code == m_codeMode) return;
  m_codeMode = code;
  setMessages(std::nullopt, std::nullopt);
  for (kit::FormField *field : std::initializer_list<kit::FormField *>{m_phone, m_code, m_password}) field->setError(QString());
  if (code) {
    m_password->setText(QString());
  } else {
    m_code->setText(QString());
    m_code->countdown().stop();
  }
  // The focus goes to the first input of the new mode before the old field hides; otherwise Qt
  // hands it to whatever follows the hidden field (the agreement box).
  kit::FormField *shown = code ? static_cast<kit::FormField *>(m_code) : m_password;
  shown->show();
  QLineEdit *first = m_phone->input()->isReadOnly() ? shown->input() : m_phone->input();
  first->setFocus(Qt::OtherFocusReason);
  refreshControls();
}

void LoginDialog::setMessages(std::optional<QString> error, std::optional<QString> info) {
  m_errorMessage = std::move(error);
  m_infoMessage = std::move(info);
  if (m_errorMessage) {
    m_banner->showError(*m_errorMessage);
    kit::reveal(m_banner);
  } else if (m_infoMessage) {
    m_banner->showInfo(QStringLiteral("验证码已发送"), *m_infoMessage);
  } else {
    m_banner->clear();
  }
}

void LoginDialog::showFieldError(kit::FormField *field, const QString &text) {
  if (m_closed) return;
  if (m_errorMessage) setMessages(std::nullopt, m_infoMessage);
  field->setError(text);
  kit::revealAndFocus(field->input());
}

void LoginDialog::_showDialogMessage(const QString &text) {
  if (m_closed) return;
  setMessages(text, std::nullopt);
  // The agreement the banner asks for is what the user must reach next.
  kit::revealAndFocus(m_agreement);
}

void LoginDialog::refreshControls() {
  m_phone->setLabel(m_codeMode ? QStringLiteral("手机号") : QStringLiteral("手机号 / 账号"));
  m_phone->input()->setInputMethodHints(m_codeMode ? Qt::ImhDialableCharactersOnly : Qt::ImhNone);
  m_code->setVisible(m_codeMode);
  m_password->setVisible(!m_codeMode);
  m_code->setSending(m_sendingCode);
  m_submit->setBusy(m_submitting);
  m_cancel->setEnabled(!m_submitting);
  // While a sign-in runs, Escape and the close paths are refused like "取消".
  kit::setPopupBusy(this, m_submitting);
  m_findAccount->setEnabled(!m_submitting);
  m_agreement->setEnabled(!m_submitting && !m_sendingCode);
}

bool LoginDialog::validateForm() {
  const QString phone = m_phone->text().trimmed();
  QString phoneError;
  if (m_codeMode) {
    if (phone.isEmpty()) {
      phoneError = QStringLiteral("手机号不能为空");
    } else if (!isMainlandChinaPhone(phone)) {
      phoneError = QStringLiteral("请输入正确的11位手机号");
    }
  } else if (phone.isEmpty()) {
    phoneError = QStringLiteral("请输入手机号或账号");
  }
  m_phone->setError(phoneError);

  QString codeError;
  QString passwordError;
  if (m_codeMode) {
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
      codeError = QStringLiteral("验证码不能为空");
    } else if (code.size() != 6) {
      codeError = QStringLiteral("验证码应为6位数字");
    }
  } else {
    const QString password = m_password->text();
    if (password.isEmpty()) {
      passwordError = QStringLiteral("密码不能为空");
    } else if (password.trimmed().isEmpty()) {
      // The password is sent as typed, so a password of blanks only is refused here.
      passwordError = QString::fromUtf16(kBlankPasswordText);
    }
  }
  m_code->setError(codeError);
  m_password->setError(passwordError);
  // The first field in error is where the user goes next.
  for (kit::FormField *field : std::initializer_list<kit::FormField *>{m_phone, m_code, m_password}) {
    if (field->isVisible() && !field->error().isEmpty()) {
      kit::revealAndFocus(field->input());
      break;
    }
  }
  return phoneError.isEmpty() && codeError.isEmpty() && passwordError.isEmpty();
}

QCoro::Task<> LoginDialog::_sendVerificationCode() {
  if (!isAgreementAccepted()) {
    _showDialogMessage(QString::fromUtf16(kAgreementRequiredText));
    co_return;
  }
  // A wrong number belongs to the phone field: shown there once, not in the banner as well.
  const QString phone = m_phone->text().trimmed();
  if (phone.isEmpty()) {
    showFieldError(m_phone, QStringLiteral("请输入手机号"));
    co_return;
  }
  if (!isMainlandChinaPhone(phone)) {
    showFieldError(m_phone, QStringLiteral("请输入正确的11位手机号"));
    co_return;
  }
  if (m_sendingCode) co_return;
  m_sendingCode = true;
  setMessages(std::nullopt, std::nullopt);
  // The number passed its check: a message under it from an earlier submit is out of date (the
  // code field drops its own as the request starts).
  m_phone->setError(QString());
  refreshControls();

  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  std::optional<QString> failure;
  try {
    if (!auth) throw std::runtime_error("no account state");
    co_await auth->sendVerificationCode(phone, AgreementConsentPayload::current());
  } catch (const api::ApiException &error) {
    failure = apiFailureText(error, QStringLiteral("验证码发送失败，请稍后重试"));
  } catch (const std::exception &) {
    failure = QStringLiteral("验证码发送失败，请稍后重试");
  }
  if (!self || m_closed) co_return;
  if (failure) {
    setMessages(failure, std::nullopt);
    m_code->countdown().stop();
  } else {
    setMessages(std::nullopt, buildVerificationCodeSuccessMessage(auth ? auth->lastVerificationCodeResponse()
                                                                       : std::optional<Json>()));
    m_code->countdown().start();
  }
  m_sendingCode = false;
  refreshControls();
}

QCoro::Task<> LoginDialog::_submitLogin() {
  if (m_submitting) co_return;
  if (!isAgreementAccepted()) {
    _showDialogMessage(QString::fromUtf16(kAgreementRequiredText));
    co_return;
  }
  if (!validateForm()) {
    // The fields say what is wrong; a banner error from before would say it twice.
    if (m_errorMessage) setMessages(std::nullopt, m_infoMessage);
    co_return;
  }
  m_submitting = true;
  setMessages(std::nullopt, std::nullopt);
  refreshControls();

  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  const QString account = m_phone->text().trimmed();
  const bool codeMode = m_codeMode;
  const QString code = m_code->text().trimmed();
  // Sent as typed: the recovery sets passwords as typed too, so trimming here could lock a user out.
  const QString password = m_password->text();
  std::optional<QString> failure;
  bool signedIn = false;
  try {
    if (!auth) throw std::runtime_error("no account state");
    if (codeMode) {
      co_await auth->loginWithCode(account, code, AgreementConsentPayload::current());
    } else {
      co_await auth->login(account, password, AgreementConsentPayload::current());
    }
    if (auth) {
      switch (auth->status()) {
        case AuthStatus::authenticated:
          signedIn = true;
          break;
        case AuthStatus::error:
          failure = auth->errorMessage().value_or(QStringLiteral("登录失败，请重试"));
          break;
        default:
          failure = QStringLiteral("登录状态未知，请稍后重试");
          break;
      }
    } else {
      failure = QStringLiteral("登录状态未知，请稍后重试");
    }
  } catch (const api::ApiException &error) {
    failure = apiFailureText(error, QStringLiteral("登录失败，请稍后重试"));
  } catch (const std::exception &) {
    failure = QStringLiteral("登录失败，请稍后重试");
  }
  if (!self || m_closed) co_return;
  m_submitting = false;
  if (signedIn) {
    accept();
    co_return;
  }
  setMessages(failure, std::nullopt);
  refreshControls();
}

void LoginDialog::_navigateToFindAccountDialog() {
  if (m_submitting) return;
  // Opened over this dialog, which stays: leaving the recovery (Escape, "取消") comes back here with
  // what was typed. A recovery that succeeds ends both and opens a fresh sign-in dialog.
  async::runDetached(lcAccountScreens, m_context.openScreen(routes::kRecovery, this));
}

QCoro::Task<> LoginDialog::_showAgreementBody(bool privacy) {
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(privacy ? QStringLiteral("agreement-dialog-privacy") : QStringLiteral("agreement-dialog-data"));
  dialog->setTitle(privacy ? QStringLiteral("隐私协议") : QStringLiteral("数据协议"));
  dialog->setMessage(QStringLiteral("版本：") + QLatin1String(privacy ? AgreementConsentPayload::kPrivacyAgreementVersion
                                                                   : AgreementConsentPayload::kDataAgreementVersion));
  auto *body = new QPlainTextEdit(dialog);
  body->setObjectName(QStringLiteral("agreement-body"));
  body->setReadOnly(true);
  body->setPlainText(privacy ? AgreementConsentPayload::privacyAgreementText()
                             : AgreementConsentPayload::dataAgreementText());
  body->setMinimumHeight(kit::tokens::kLoginDialogBodyMinHeight);
  dialog->setContent(body);
  dialog->addAction(kit::texts::close(), QStringLiteral("agreement-close"), QDialog::Accepted);
  dialog->resize(520, 480);
  co_await kit::DialogHost::exec(dialog);
}

QCoro::Task<> openLoginDialog(AppContext *context, QWidget *from, LoginDialogOptions options, bool barrierDismissible) {
  auto *dialog = new LoginDialog(*context, std::move(options), from);
  kit::DialogOptions dialogOptions;
  dialogOptions.barrierDismissible = barrierDismissible;
  dialogOptions.routeName = QStringLiteral("login-dialog");
  co_await kit::DialogHost::exec(dialog, dialogOptions);
}

QCoro::Task<> showLoginDialog(AppContext *context, QWidget *from) {
  const QPointer<QWidget> guard(from);
  const QPointer<AuthProvider> auth(&context->auth());
  if (auth && !auth->hasUsableSession()) {
    try {
      co_await auth->loadSavedAccounts();
    } catch (const std::exception &) {
      if (guard) kit::showSnackBar(guard, QStringLiteral("无法读取已保存的账号，请重试"), {.kind = kit::SnackBarKind::Error});
      co_return;
    }
    if (!guard || !auth) co_return;
    if (!auth->savedAccounts().isEmpty()) {
      co_await context->openScreen(routes::kAccountPanel, guard);
      co_return;
    }
  }
  if (!guard) co_return;
  co_await openLoginDialog(context, guard, LoginDialogOptions{}, false);
}

}  // namespace veltro::account
