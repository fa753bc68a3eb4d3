/*
 * Finds the account state for a view by walking up its parents, with one registered provider as
 * the fallback. Both places hold QPointers, so a deleted provider reads as null.
 */
#include "widgets/account/account_scope.h"

#include "providers/account/auth_provider.h"

#include <QWidget>

namespace veltro::account {

namespace {

constexpr char kAccountStateProperty[] = "_veltroAccountState";

QPointer<AuthProvider> &registered() {
  static QPointer<AuthProvider> auth;
  return auth;
}

}  // namespace

void setApplicationAuthProvider(AuthProvider *auth) { registered() = auth; }

void setAccountState(QWidget *widget, AuthProvider *auth) {
  if (!widget) return;
  widget->setProperty(kAccountStateProperty, QVariant::fromValue(QPointer<QObject>(auth)));
}

// The walk starts at `context` itself. An ancestor whose provider is gone is passed over, and the
// search goes on above it.
AuthProvider *authProviderOf(const QWidget *context) {
  for (const QWidget *w = context; w != nullptr; w = w->parentWidget()) {
    const QVariant value = w->property(kAccountStateProperty);
    if (!value.isValid()) continue;
    if (auto *auth = qobject_cast<AuthProvider *>(value.value<QPointer<QObject>>().data())) return auth;
  }
  return registered().data();
}

}  // namespace veltro::account
