#pragma once
// The names under which the composition root registers the account screens with the context
// (AppContext::openScreen), and what they take. The account screens open one another by these
// names, and so do the pages of other areas; none of them includes another's header for it.

#include <QMetaType>
#include <QString>

#include <optional>

namespace veltro::async {
class Clock;
}

namespace veltro::account {

class AuthProvider;

// The sign-in dialog's settings.
struct LoginDialogOptions {
  // The account state the sign-in runs on; null: the application's account state.
  AuthProvider *authProvider = nullptr;
  // Put into the phone field when the dialog opens.
  std::optional<QString> initialPhone;
  // The phone field is read-only.
  bool lockPhone = false;
  // The second line of the title.
  QString subtitle = QStringLiteral("登录");
  // Time of the resend countdown; null: the application's clock.
  async::Clock *clock = nullptr;
  // Why the dialog opened by itself (the service ended the sign-in), shown in its banner until the
  // user acts.
  std::optional<QString> notice;
};

// What routes::kSignInDialog takes (as a QVariant; none: the defaults).
struct SignInDialogRequest {
  LoginDialogOptions options;
  // A tap outside the dialog closes it.
  bool barrierDismissible = false;
};

namespace routes {

// The sign-in entry of the welcome page, the enterprise home and the organization menu: the account
// panel when accounts are saved and no session is usable, the sign-in dialog otherwise.
inline const QString kSignIn = QStringLiteral("account/sign-in");
// The sign-in dialog itself (SignInDialogRequest); completes when it closed.
inline const QString kSignInDialog = QStringLiteral("account/sign-in-dialog");
// The account recovery dialog.
inline const QString kRecovery = QStringLiteral("account/recovery");
// The account panel pop-up; completes when it closed.
inline const QString kAccountPanel = QStringLiteral("account/panel");
// The organization menu, which enters the workspace chosen in it; completes when that is done.
inline const QString kOrganizationMenu = QStringLiteral("account/organization-menu");
// The enterprise workspace shell of one sign-in (a page, AppContext::createPage), given a
// QVariantMap with "token", "contextId", "workspaceId" and "workspaceName".
inline const QString kEnterpriseWorkspacePage = QStringLiteral("account/enterprise-workspace");

}  // namespace routes

}  // namespace veltro::account

Q_DECLARE_METATYPE(veltro::account::SignInDialogRequest)
