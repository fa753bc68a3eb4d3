#pragma once
// How the account views find the application's account state ("the account state above the
// view"): a view's ancestors may carry one (setAccountState on the root view or a test host);
// otherwise the one the entry point registered is used.

#include <QPointer>

class QWidget;

namespace veltro::account {
class AuthProvider;
}

namespace veltro::account {

// The entry point registers the one account state of the application (null unregisters).
void setApplicationAuthProvider(AuthProvider *auth);
// Gives `widget` and everything below it this account state.
void setAccountState(QWidget *widget, AuthProvider *auth);
// The account state of the nearest ancestor that carries one, else the registered one; may be null.
[[nodiscard]] AuthProvider *authProviderOf(const QWidget *context);

}  // namespace veltro::account
