#pragma once
// The saved-accounts part of the account state: the accounts saved on this machine, switching to
// another saved account, activating an account signed in on a short-lived account state, and the
// guarded sign-out. Every change of account asks the activity registry first; account operations
// exclude each other.

#include "foundation/async/guard.h"
#include "account/providers/account_facet.h"
#include "account/services/account_session_store.h"
#include "account/services/account_api.h"
#include "api/api_service.h"

#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class ActivityRegistry;
}
namespace veltro::async {
class Clock;
}

namespace veltro::account {

class OrganizationWorkspaceState;
class SessionState;

// Thrown by switchAccount / activateAdditionalAccount when the chosen saved account has no usable
// token (expired, or rejected by the server). The caller offers a new sign-in for that phone.
class AccountLoginRequired : public std::exception {
 public:
  [[nodiscard]] const char *what() const noexcept override { return "AccountLoginRequired"; }
};

class SavedAccountsState : public AccountFacet {
  Q_OBJECT

 public:
  static constexpr char16_t kSwitchRefusedText[] = u"请先保存当前内容，完成上传、任务或通话后再切换账号";
  static constexpr char16_t kSwitchRefusedAfterVerifyText[] = u"当前内容尚未保存，请完成后再切换账号";
  static constexpr char16_t kLogoutRefusedText[] = u"请先保存当前内容，完成上传、任务或通话后再退出";
  static constexpr char16_t kAccountLoginRequiredText[] = u"这个账号的登录已过期，请重新登录";

  SavedAccountsState(AccountChanges &changes, SessionState &session, OrganizationWorkspaceState &organizations,
                     ActivityRegistry &activity, async::Clock &clock, QObject *parent = nullptr);
  ~SavedAccountsState() override;

  void dispose();

  // The saved accounts as last read from the store.
  [[nodiscard]] const QList<SavedAccountSession> &savedAccounts() const { return m_savedAccounts; }
  // An account switch or the guarded sign-out is running.
  [[nodiscard]] bool isAccountOperationBusy() const { return m_isAccountOperationBusy; }
  // The refusal or failure text of the last account operation.
  [[nodiscard]] const std::optional<QString> &accountOperationError() const { return m_accountOperationError; }

  // Rereads the store into savedAccounts(). Throws the store's failure.
  QCoro::Task<> loadSavedAccounts();
  // Activates the saved account of that phone (true when it is now the current one). Refuses while
  // the activity registry reports busy work. Throws AccountLoginRequired for an expired account.
  QCoro::Task<bool> switchAccount(QString phone);
  // Makes the session just signed in on `other` (the session of an account state made by
  // AuthProvider::createAdditionalAccountAuth) the active one. `other` is read before the first
  // wait only. Throws AccountLoginRequired like switchAccount.
  QCoro::Task<bool> activateAdditionalAccount(const SessionState *other);
  // Signs out of the current account after asking the activity registry. True when no usable
  // session remains.
  QCoro::Task<bool> logoutCurrentAccount();

  // ---- For the other parts of the account state ----
  // The list the session read from the store; announced with the caller's next announcement.
  void replaceSavedAccounts(QList<SavedAccountSession> accounts);

 private:
  // Every endpoint of this part goes through here.
  [[nodiscard]] AccountApi accountApi(const std::optional<QString> &token);

  QCoro::Task<bool> _activateAccount(SavedAccountSession session, bool alreadyVerified = false);
  QCoro::Task<bool> _askIdentityChange();
  // Ends the running account operation, with `error` as its text when given; announces.
  void _finishAccountOperation(std::optional<QString> error = std::nullopt);

  SessionState &m_session;
  OrganizationWorkspaceState &m_organizations;
  ActivityRegistry &m_activity;
  async::Clock &m_clock;

  QList<SavedAccountSession> m_savedAccounts;
  bool m_isAccountOperationBusy = false;
  std::optional<QString> m_accountOperationError;

  // Last member: advanced once, by dispose(); dies first.
  // Every request of this part's clients: aborted when it goes away (before its generations die).
  net::RequestScope m_requestScope;
  async::Generation m_life;
};

}  // namespace veltro::account
