// The saved-accounts part: listing, switching to another saved account, activating an account
// signed in on a short-lived account state, and the guarded sign-out. Every change of account asks
// the activity registry first.

#include "account/providers/saved_accounts_state.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/store/preferences.h"
#include "account/providers/account_state_internal.h"
#include "account/providers/identity_payload_readers.h"
#include "account/providers/organization_workspace_state.h"
#include "account/providers/session_state.h"

#include <memory>

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;

namespace {

// Stages of an activation, recorded with a failure.
constexpr char kStagePrepare[] = "prepare_identity_change";
constexpr char kStageVerify[] = "verify_saved_account";
constexpr char kStageValidateContext[] = "validate_identity_context";
constexpr char kStageValidateIdentity[] = "validate_account_identity";
constexpr char kStageLoadPreferences[] = "load_preferences";
constexpr char kStageSavePrevious[] = "save_previous_account";
constexpr char kStageSaveNext[] = "save_next_account";
constexpr char kStageSavePreferences[] = "save_active_preferences";
constexpr char kStageActivate[] = "activate_identity";
constexpr char kStageReload[] = "reload_saved_accounts";

bool sameAccounts(const QList<SavedAccountSession> &a, const QList<SavedAccountSession> &b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a.at(i).user != b.at(i).user || a.at(i).token != b.at(i).token) return false;
  }
  return true;
}

}  // namespace

SavedAccountsState::SavedAccountsState(AccountChanges &changes, SessionState &session,
                                       OrganizationWorkspaceState &organizations, ActivityRegistry &activity,
                                       async::Clock &clock, QObject *parent)
    : AccountFacet(changes, parent),
      m_session(session),
      m_organizations(organizations),
      m_activity(activity),
      m_clock(clock) {}

SavedAccountsState::~SavedAccountsState() = default;

void SavedAccountsState::dispose() { m_life.next(); }

AccountApi SavedAccountsState::accountApi(const std::optional<QString> &token) {
  return AccountApi(SessionState::createApiService(token), m_requestScope);
}

void SavedAccountsState::replaceSavedAccounts(QList<SavedAccountSession> accounts) {
  if (sameAccounts(m_savedAccounts, accounts)) return;
  m_savedAccounts = std::move(accounts);
  markChanged();
}

void SavedAccountsState::_finishAccountOperation(std::optional<QString> error) {
  if (error) m_accountOperationError = std::move(error);
  m_isAccountOperationBusy = false;
  markChanged();
  announce();
}

QCoro::Task<bool> SavedAccountsState::_askIdentityChange() {
  // A registry pass that fails counts as a refusal.
  ActivityRegistry *activity = &m_activity;
  try {
    co_return co_await activity->prepareForIdentityChange();
  } catch (...) {
    qCDebug(lcAuthProvider).noquote() << "identity change refused by a failing owner: "
                                      << classify(std::current_exception()).typeName;
    co_return false;
  }
}

QCoro::Task<> SavedAccountsState::loadSavedAccounts() {
  const async::Guard life = m_life.guard();
  const auto store = m_session.accountStore();
  const AccountSessions sessions = co_await store->load();
  if (!life) co_return;
  replaceSavedAccounts(sessions.accounts);
  announce();
}

QCoro::Task<bool> SavedAccountsState::switchAccount(QString phone) {
  const async::Guard life = m_life.guard();
  const SessionState::Snapshot start = m_session.snapshot();
  bool loaded = true;
  try {
    co_await loadSavedAccounts();
  } catch (...) {
    loaded = false;
    qCDebug(lcAuthProvider).noquote() << "saved accounts unreadable: " + classify(std::current_exception()).typeName;
  }
  if (!life) co_return false;
  if (!loaded) {
    // The panel shows the text; nothing else changed.
    if (!m_isAccountOperationBusy) {
      m_accountOperationError = QStringLiteral("暂时无法切换账号，请检查网络或安全存储后重试");
      markChanged();
      announce();
    }
    co_return false;
  }
  if (!m_session.isCurrent(start)) co_return false;
  for (const SavedAccountSession &account : std::as_const(m_savedAccounts)) {
    if (account.user.phonenum() == phone) co_return co_await _activateAccount(account);
  }
  co_return false;
}

QCoro::Task<bool> SavedAccountsState::activateAdditionalAccount(const SessionState *other) {
  if (other == nullptr || !other->hasUsableSession() || !other->userInfo()) co_return false;
  SavedAccountSession session{*other->userInfo(), other->sessionToken()};
  co_return co_await _activateAccount(std::move(session), true);
}

QCoro::Task<bool> SavedAccountsState::_activateAccount(SavedAccountSession session, bool alreadyVerified) {
  if (m_isAccountOperationBusy || isDisposed()) co_return false;
  const std::optional<UserInfo> &currentUser = m_session.userInfo();
  if (m_session.hasUsableSession() && currentUser && currentUser->phonenum() == session.user.phonenum() &&
      !alreadyVerified) {
    co_return true;
  }

  const async::Guard life = m_life.guard();
  // The state is still current while neither the session nor its token changed.
  const SessionState::Snapshot start = m_session.snapshot();
  m_isAccountOperationBusy = true;
  m_accountOperationError.reset();
  auto stage = std::make_shared<QString>(QString::fromLatin1(kStagePrepare));
  markChanged();
  announce();

  const auto store = m_session.accountStore();
  const QString chosenPhone = session.user.phonenum();
  std::exception_ptr failure;
  bool loginRequired = false;
  try {
    const bool allowed = co_await _askIdentityChange();
    if (!life) co_return false;
    if (!allowed) {
      _finishAccountOperation(QString::fromUtf16(kSwitchRefusedText));
      co_return false;
    }
    if (!session.token || session.token->isEmpty()) {
      loginRequired = true;
    } else {
      UserInfo verified = session.user;
      if (!alreadyVerified) {
        *stage = QString::fromLatin1(kStageVerify);
        Json reply;
        bool rejected = false;
        try {
          reply = co_await accountApi(session.token).getUserInfo();
        } catch (const api::AuthException &) {
          rejected = true;
        }
        if (!life) co_return false;
        if (!m_session.isCurrent(start)) {
          _finishAccountOperation();
          co_return false;
        }
        if (rejected) {
          // The saved token is dead: the account stays listed for a new sign-in.
          co_await store->expire(chosenPhone);
          if (!life) co_return false;
          const AccountSessions sessions = co_await store->load();
          if (!life) co_return false;
          replaceSavedAccounts(sessions.accounts);
          loginRequired = true;
        } else {
          *stage = QString::fromLatin1(kStageValidateContext);
          const Json *userMap = json::find(reply, "userInfo");
          if (userMap == nullptr || !ip::userInfoPayloadHasExplicitIdentityContext(*userMap)) {
            throw FormatFailure("Account identity context missing");
          }
          verified = UserInfo::fromJson(*userMap);
        }
      }
      if (!loginRequired) {
        *stage = QString::fromLatin1(kStageValidateIdentity);
        if (verified.phonenum() != chosenPhone) throw FormatFailure("Account identity mismatch");
        if (!m_session.isCurrent(start)) {
          _finishAccountOperation();
          co_return false;
        }
        const bool stillAllowed = co_await _askIdentityChange();
        if (!life) co_return false;
        if (!stillAllowed) {
          _finishAccountOperation(QString::fromUtf16(kSwitchRefusedAfterVerifyText));
          co_return false;
        }
        if (!m_session.isCurrent(start)) {
          _finishAccountOperation();
          co_return false;
        }

        *stage = QString::fromLatin1(kStageLoadPreferences);
        const QString chosenToken = *session.token;
        const bool persist = m_session.persistLogin();
        co_await m_session._enqueueAuthPersistence([this, life, start, persist, stage, store, verified,
                                                    chosenToken]() -> QCoro::Task<> {
          if (!life || !m_session.isCurrent(start)) co_return;
          if (m_session.hasUsableSession() && m_session.userInfo()) {
            *stage = QString::fromLatin1(kStageSavePrevious);
            const SavedAccountSession previous{*m_session.userInfo(), *m_session.sessionToken()};
            if (persist) co_await store->save(previous, false);
            // A sign-out or expiry meanwhile: the chosen account must not become the active one.
            if (!life || !m_session.isCurrent(start)) co_return;
          }
          *stage = QString::fromLatin1(kStageSaveNext);
          if (persist) co_await store->save(SavedAccountSession{verified, chosenToken}, true);
          if (!life || !m_session.isCurrent(start)) co_return;
          *stage = QString::fromLatin1(kStageSavePreferences);
          if (persist) {
            prefs().remove(key(kSessionTokenKey));
            prefs().remove(key(kUserPasswordKey));
            prefs().setText(key(kUserPhoneKey), verified.phonenum());
            prefs().setText(key(kUserInfoKey), verified.toJsonString());
          }
          if (!m_session.isCurrent(start)) co_return;
          *stage = QString::fromLatin1(kStageActivate);
          m_session._beginNewAuthSessionAttempt();
          m_organizations._clearOrganizationWorkspaceState(false);
          m_session.setCurrentPhone(verified.phonenum());
          // Pages bound to the previous session let go of it before the chosen one appears.
          m_session._updateStatus(AuthStatus::unauthenticated, {.clearToken = true, .clearUserInfo = true});
          m_session._updateStatus(AuthStatus::authenticated,
                                  {.token = chosenToken, .userInfo = verified, .identityContextReady = true});
        });
        if (!life) co_return false;

        *stage = QString::fromLatin1(kStageReload);
        const AccountSessions sessions = co_await store->load();
        if (!life) co_return false;
        replaceSavedAccounts(sessions.accounts);
        const std::optional<UserInfo> &user = m_session.userInfo();
        const bool switched = m_session.hasUsableSession() && user && user->phonenum() == verified.phonenum();
        _finishAccountOperation();
        co_return switched;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) co_return false;

  if (loginRequired && !failure) {
    _finishAccountOperation(QString::fromUtf16(kAccountLoginRequiredText));
    throw AccountLoginRequired();
  }
  const Failure f = classify(failure);
  recordLocalFailure(m_clock, key(kAccountSwitchFailureKey), *stage, failure);
  qCDebug(lcAuthProvider).noquote() << "account switch failed at " + *stage + ": " + f.typeName;
  _finishAccountOperation(QStringLiteral("暂时无法切换账号，请检查网络或安全存储后重试"));
  co_return false;
}

QCoro::Task<bool> SavedAccountsState::logoutCurrentAccount() {
  if (m_isAccountOperationBusy) co_return false;
  const async::Guard life = m_life.guard();
  m_isAccountOperationBusy = true;
  m_accountOperationError.reset();
  markChanged();
  announce();

  const bool allowed = co_await _askIdentityChange();
  if (!life) co_return false;
  if (!allowed) {
    _finishAccountOperation(QString::fromUtf16(kLogoutRefusedText));
    co_return false;
  }

  bool failed = false;
  try {
    co_await m_session.logout();
  } catch (...) {
    failed = true;
    qCDebug(lcAuthProvider).noquote() << "sign-out failed: " + classify(std::current_exception()).typeName;
  }
  if (!life) co_return false;
  if (failed) {
    _finishAccountOperation(QStringLiteral("退出未完成，请重试"));
    co_return false;
  }
  const bool signedOut = !m_session.hasUsableSession();
  _finishAccountOperation();
  co_return signedOut;
}

}  // namespace veltro::account
