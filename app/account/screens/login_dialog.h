#pragma once
// The sign-in dialog: a mobile number and a text-message code, or a number or account name and a
// password, after the privacy and data agreements were accepted. The sign-in, the code request and
// the consent record are the account state's; the dialog checks the input, runs the resend
// countdown and shows the messages.
//
// Element keys (objectNames): "login-mode" with "login-mode-password" / "login-mode-code",
// "login-phone", "login-code", "login-password" (inputs; "-error" under each), "login-send-code",
// "login-password-visibility", "login_dialog_status_banner", "login-agreement",
// "login-agreement-privacy", "login-agreement-data", "login-find-account", "login-cancel",
// "login-submit".

#include "foundation/json/json.h"
#include "account/screens/account_routes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class Button;
class CheckBox;
class CodeField;
class FormField;
class PasswordField;
class ResendCountdown;
class SegmentedButton;
class StatusBanner;
}

namespace veltro::account {

class AuthProvider;


class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr char16_t kAgreementRequiredText[] = u"请先阅读并同意隐私协议和数据协议";

  explicit LoginDialog(AppContext &context, LoginDialogOptions options = {}, QWidget *parent = nullptr);
  ~LoginDialog() override;

  [[nodiscard]] bool isCodeMode() const { return m_codeMode; }
  [[nodiscard]] bool isSubmitting() const { return m_submitting; }
  [[nodiscard]] bool isSendingCode() const { return m_sendingCode; }
  [[nodiscard]] bool isAgreementAccepted() const;
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
  [[nodiscard]] const std::optional<QString> &infoMessage() const { return m_infoMessage; }
  [[nodiscard]] const kit::ResendCountdown &countdown() const;
  [[nodiscard]] QString subtitle() const;
  [[nodiscard]] bool isClosed() const { return m_closed; }

  // "^1\d{10}$" on the trimmed text.
  [[nodiscard]] static bool isMainlandChinaPhone(const QString &text);
  // The banner text after a code was sent, by the delivery the service reported.
  [[nodiscard]] static QString buildVerificationCodeSuccessMessage(const std::optional<Json> &response);

  void done(int result) override;
  [[nodiscard]] QSize sizeHint() const override;

 private:
  void buildLayout();
  QWidget *buildAgreementPanel();
  void onModeChanged();
  void setMessages(std::optional<QString> error, std::optional<QString> info);
  void _showDialogMessage(const QString &text);
  void showFieldError(kit::FormField *field, const QString &text);
  void refreshControls();
  [[nodiscard]] bool validateForm();
  [[nodiscard]] AuthProvider *accountState() const;

  QCoro::Task<> _sendVerificationCode();
  QCoro::Task<> _submitLogin();
  void _navigateToFindAccountDialog();
  QCoro::Task<> _showAgreementBody(bool privacy);

  AppContext &m_context;
  LoginDialogOptions m_options;
  QPointer<AuthProvider> m_authProvider;
  bool m_codeMode = true;
  bool m_submitting = false;
  bool m_sendingCode = false;
  bool m_closed = false;
  std::optional<QString> m_errorMessage;
  std::optional<QString> m_infoMessage;

  QLabel *m_subtitle = nullptr;
  kit::SegmentedButton *m_mode = nullptr;
  kit::FormField *m_phone = nullptr;
  kit::CodeField *m_code = nullptr;
  kit::PasswordField *m_password = nullptr;
  kit::StatusBanner *m_banner = nullptr;
  kit::CheckBox *m_agreement = nullptr;
  kit::Button *m_findAccount = nullptr;
  kit::Button *m_cancel = nullptr;
  kit::Button *m_submit = nullptr;
};

// Opens the sign-in dialog over `from` as a modal dialog and waits until it closed
// (routes::kSignInDialog).
QCoro::Task<> openLoginDialog(AppContext *context, QWidget *from, LoginDialogOptions options = {},
                              bool barrierDismissible = false);

// The entry point of the welcome page and the organization menu (routes::kSignIn): with saved
// accounts and no usable session the account panel opens instead of the dialog. Completes when what
// it opened closed.
QCoro::Task<> showLoginDialog(AppContext *context, QWidget *from);

}  // namespace veltro::account
