/*
 * Keeps the account, its context and a count of ended accounts in one unlocked process-wide record
 * and builds the keys from it at each call, so the listener, run inside the setter after the
 * fields change, already reads the new ones.
 */
#include "web_identity.h"

namespace veltro::platform {

namespace {

struct Identity {
  QString account;
  QString context;
  quint64 accountsEnded = 0;
  std::function<void()> listener;
};

Identity &identity() {
  static Identity current;
  return current;
}

}  // namespace

void setWebProfileIdentity(const QString &account, const QString &context) {
  Identity &current = identity();
  const QString nextContext = account.isEmpty() ? QString() : context;
  if (current.account == account && current.context == nextContext) return;
  // Only leaving a non-empty account counts: signing in as "a", out, and in again gives the scopes
  // "0\na", empty, "1\na".
  if (current.account != account && !current.account.isEmpty()) ++current.accountsEnded;
  current.account = account;
  current.context = nextContext;
  if (current.listener) current.listener();
}

QString webProfileScope() {
  const Identity &current = identity();
  if (current.account.isEmpty()) return {};
  return QString::number(current.accountsEnded) + u'\n' + current.account;
}

QString webProfileKey() {
  const QString scope = webProfileScope();
  return scope.isEmpty() ? scope : scope + u'\n' + identity().context;
}

void setWebProfileIdentityListener(std::function<void()> listener) { identity().listener = std::move(listener); }

}  // namespace veltro::platform
