#pragma once
// The account recovery dialog: with an enterprise authorization code the user binds a new login
// phone, proves it with a text-message code and sets a new password. Opened only from the sign-in
// dialog, over it: leaving the recovery returns to the sign-in dialog as the user left it; after a
// successful recovery both close and a fresh sign-in dialog opens (by their route names).
//
// Element keys: "find-account-authorization-code", "find-account-phone", "find-account-code",
// "find-account-password", "find-account-confirm" (inputs; "-error" under each),
// "find-account-send-code", "find-account-password-visibility", "find-account-confirm-visibility",
// "find-account-error" (the banner), "find-account-cancel", "find-account-submit".

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QToolButton;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class Button;
class CodeField;
class FormField;
class PasswordField;
class ResendCountdown;
class StatusBanner;
}  // namespace veltro::kit

namespace veltro::account {

class AuthProvider;


class FindAccountDialog : public QDialog {
  Q_OBJECT

 public:
  // The application's clock times the resend countdown.
  explicit FindAccountDialog(AppContext &context, QWidget *parent = nullptr);
  ~FindAccountDialog() override;

  [[nodiscard]] bool isSubmitting() const { return m_submitting; }
  [[nodiscard]] bool isSendingCode() const { return m_sendingCode; }
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
  [[nodiscard]] const kit::ResendCountdown &countdown() const;

  void done(int result) override;
  [[nodiscard]] QSize sizeHint() const override;

 private:
  void buildLayout();
  void setError(std::optional<QString> message);
  void refreshControls();
  [[nodiscard]] bool validateForm();
  [[nodiscard]] AuthProvider *accountState() const;
  QCoro::Task<> _sendFindAccountVerificationCode();
  QCoro::Task<> _submitFindAccount();

  AppContext &m_context;
  QPointer<QWidget> m_origin;
  bool m_submitting = false;
  bool m_sendingCode = false;
  bool m_closed = false;
  std::optional<QString> m_errorMessage;

  kit::StatusBanner *m_banner = nullptr;
  kit::FormField *m_authorizationCode = nullptr;
  kit::FormField *m_phone = nullptr;
  kit::CodeField *m_code = nullptr;
  kit::PasswordField *m_password = nullptr;
  kit::PasswordField *m_confirm = nullptr;
  kit::Button *m_cancel = nullptr;
  kit::Button *m_submit = nullptr;
};

// Opens the recovery dialog over `from` (a tap outside does not close it) and waits for it
// (routes::kRecovery).
QCoro::Task<> openFindAccountDialog(AppContext *context, QWidget *from);

}  // namespace veltro::account
