// The saved-accounts half of the account state: listing, switching to another saved account,
// activating an account signed in on a short-lived object, and the guarded sign-out. Every change
// of account asks the activity registry first.

#include "foundation/store/preferences.h"
#include "providers/account/auth_provider.h"
#include "providers/account/auth_provider_internal.h"
#include "providers/account/identity_payload_readers.h"
#include "foundation/activity/activity_registry.h"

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

}  // namespace

// Callers get a plain yes or no and answer a false with their own refusal text, so an exception
// from the registry never reaches the failure recording in _activateAccount. The registry pointer
// is copied first, so the resumed code does not read m_activity again.
QCoro::Task<bool> AuthProvider::_askIdentityChange() {
  // A registry pass that fails counts as a refusal.
  ActivityRegistry *activity = m_activity;
  try {
    co_return co_await activity->prepareForIdentityChange();
  } catch (...) {
    qCDebug(lcAuthProvider).noquote() << "identity change refused by a failing owner: "
                                      << classify(std::current_exception()).typeName;
    co_return false;
  }
}

// A load that throws leaves m_savedAccounts as it was and passes the exception to the caller. A
// successful load replaces the whole list.
QCoro::Task<> AuthProvider::loadSavedAccounts() {
  const auto life = m_life.token();
  const auto store = m_accountStore;
  const AccountSessions sessions = co_await store->load();
  if (VELTRO_AUTH_GONE(life)) co_return;
  m_savedAccounts = sessions.accounts;
  notifyListeners();
}

// Reads the list afresh, then activates the first entry with this phone. An unknown phone gives
// false without an error text. AccountLoginRequired from _activateAccount passes through to the
// caller.
QCoro::Task<bool> AuthProvider::switchAccount(QString phone) {
  const auto life = m_life.token();
  // Taken before the await and compared after it: if either value differs by then, the session
  // changed while the list was loading, and a choice made under the old session is dropped.
  const quint64 generation = m_sessionGeneration;
  const std::optional<QString> token = m_sessionToken;
  bool loaded = true;
  try {
    co_await loadSavedAccounts();
  } catch (...) {
    // The handler sets a flag instead of writing state, because the life check after it has to
    // come before any member is touched.
    loaded = false;
    qCDebug(lcAuthProvider).noquote() << "saved accounts unreadable: " + classify(std::current_exception()).typeName;
  }
  if (VELTRO_AUTH_GONE(life)) co_return false;
  // While another account operation runs, m_accountOperationError belongs to that operation, so
  // the text is set only when none is busy.
  if (!loaded) {
    // The panel shows the text; nothing else changed.
    if (!m_isAccountOperationBusy) {
      m_accountOperationError = QStringLiteral("暂时无法切换账号，请检查网络或安全存储后重试");
      notifyListeners();
    }
    co_return false;
  }
  if (generation != m_sessionGeneration || token != m_sessionToken) co_return false;
  for (const SavedAccountSession &account : std::as_const(m_savedAccounts)) {
    // The account goes in by value. Activation replaces m_savedAccounts while it runs, so a
    // reference into that list would not survive the call.
    if (account.user.phonenum() == phone) co_return co_await _activateAccount(account);
  }
  co_return false;
}

// Everything needed from the other object is copied before the first suspension, so the activation
// itself never reads it and does not depend on how long it lives.
QCoro::Task<bool> AuthProvider::activateAdditionalAccount(const AuthProvider *other) {
  if (other == nullptr || !other->hasUsableSession() || !other->userInfo()) co_return false;
  SavedAccountSession session{*other->userInfo(), other->sessionToken()};
  // Passing true skips the server check and also the shortcut for the current phone, so a new
  // sign-in to the account already in use still replaces its token.
  co_return co_await _activateAccount(std::move(session), true);
}

// Asks the registry, verifies the saved token, asks again, then saves and activates in one queued
// job and reloads the list. The busy flag is held throughout, and each exit with the object still
// alive clears it. A missing, empty or rejected token ends in AccountLoginRequired; other failures
// give false with an error text.
QCoro::Task<bool> AuthProvider::_activateAccount(SavedAccountSession session, bool alreadyVerified) {
  const auto life = m_life.token();
  if (m_isAccountOperationBusy || m_disposed) co_return false;
  if (hasUsableSession() && m_userInfo && m_userInfo->phonenum() == session.user.phonenum() && !alreadyVerified) {
    co_return true;
  }

  m_isAccountOperationBusy = true;
  m_accountOperationError.reset();
  const quint64 generation = m_sessionGeneration;
  const std::optional<QString> startToken = m_sessionToken;
  // Shared by pointer because the queued job captures by value, yet the stage it reached must be
  // readable here when a failure is recorded.
  auto stage = std::make_shared<QString>(QString::fromLatin1(kStagePrepare));
  notifyListeners();
  // The life token is tested first so that no member is read once the object is gone. The lambda
  // captures by value because a copy travels into the queued job.
  const auto current = [this, life, generation, startToken] {
    return !VELTRO_AUTH_GONE(life) && generation == m_sessionGeneration && startToken == m_sessionToken;
  };
  // Ends the operation without a result text (the state moved on meanwhile).
  const auto abandon = [this] {
    m_isAccountOperationBusy = false;
    notifyListeners();
  };
  const auto refuse = [this](const char16_t *text) {
    m_accountOperationError = QString::fromUtf16(text);
    m_isAccountOperationBusy = false;
    notifyListeners();
  };

  const auto store = m_accountStore;
  const QString chosenPhone = session.user.phonenum();
  std::exception_ptr failure;
  bool loginRequired = false;
  try {
    const bool allowed = co_await _askIdentityChange();
    if (VELTRO_AUTH_GONE(life)) co_return false;
    if (!allowed) {
      refuse(kSwitchRefusedText);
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
          // An AuthException alone marks the token as dead. Other failures, such as a lost
          // connection, go to the outer handler and leave the saved entry unexpired. The flag is
          // needed because co_await is not allowed inside a catch block, and expiring the entry
          // has to wait for the store.
          reply = co_await accountApi(session.token).getUserInfo();
        } catch (const api::AuthException &) {
          rejected = true;
        }
        if (VELTRO_AUTH_GONE(life)) co_return false;
        if (!current()) {
          abandon();
          co_return false;
        }
        if (rejected) {
          // The saved token is dead: the account stays listed for a new sign-in.
          co_await store->expire(chosenPhone);
          if (VELTRO_AUTH_GONE(life)) co_return false;
          const AccountSessions sessions = co_await store->load();
          if (VELTRO_AUTH_GONE(life)) co_return false;
          m_savedAccounts = sessions.accounts;
          loginRequired = true;
        } else {
          *stage = QString::fromLatin1(kStageValidateContext);
          const Json *userMap = json::find(reply, "userInfo");
          // The record is later activated with identityContextReady set to true, so a reply
          // without an explicit context cannot be accepted here.
          if (userMap == nullptr || !ip::userInfoPayloadHasExplicitIdentityContext(*userMap)) {
            throw FormatFailure("Account identity context missing");
          }
          verified = UserInfo::fromJson(*userMap);
        }
      }
      if (!loginRequired) {
        *stage = QString::fromLatin1(kStageValidateIdentity);
        // A token that answers for another phone must not be saved or activated under the chosen
        // entry. For an already verified session both values come from the same record and match.
        if (verified.phonenum() != chosenPhone) throw FormatFailure("Account identity mismatch");
        if (!current()) {
          abandon();
          co_return false;
        }
        // Verification may have suspended for a while, and an owner that agreed earlier may have
        // started work since. The answer is therefore asked for again just before the change.
        const bool stillAllowed = co_await _askIdentityChange();
        if (VELTRO_AUTH_GONE(life)) co_return false;
        if (!stillAllowed) {
          refuse(kSwitchRefusedAfterVerifyText);
          co_return false;
        }
        if (!current()) {
          abandon();
          co_return false;
        }

        *stage = QString::fromLatin1(kStageLoadPreferences);
        const QString chosenToken = *session.token;
        const bool persist = m_persistLogin;
        // The order matters: previous account, chosen account, preferences, and the live session
        // last. If a write throws, the session in memory is still the old one. current() is
        // repeated after each await because the session may change while the store works. Without
        // persistence the same steps switch the account in memory only.
        auto job3 = [this, life, persist, current, stage, store, verified,
                                          chosenToken]() -> QCoro::Task<> {
          if (!current()) co_return;
          if (hasUsableSession() && m_userInfo) {
            *stage = QString::fromLatin1(kStageSavePrevious);
            const SavedAccountSession previous{*m_userInfo, *m_sessionToken};
            if (persist) co_await store->save(previous, false);
            // A sign-out or expiry meanwhile: the chosen account must not become the active one.
            if (!current()) co_return;
          }
          *stage = QString::fromLatin1(kStageSaveNext);
          const SavedAccountSession next{verified, chosenToken};
          if (persist) co_await store->save(next, true);
          if (!current()) co_return;
          *stage = QString::fromLatin1(kStageSavePreferences);
          if (persist) {
            auto &preferences = store::Preferences::instance();
            preferences.remove(QString::fromLatin1(kSessionTokenKey));
            preferences.remove(QString::fromLatin1(kUserPasswordKey));
            preferences.setText(QString::fromLatin1(kUserPhoneKey), verified.phonenum());
            preferences.setText(QString::fromLatin1(kUserInfoKey), verified.toJsonString());
          }
          if (!current()) co_return;
          *stage = QString::fromLatin1(kStageActivate);
          // There is no co_await from here to the end of the job, so no other coroutine can resume
          // between clearing the old session and setting the new one.
          _beginNewAuthSessionAttempt();
          _clearOrganizationWorkspaceState(false);
          m_currentPhone = verified.phonenum();
          // Pages bound to the previous session let go of it before the chosen one appears.
          _updateStatus(AuthStatus::unauthenticated, {.clearToken = true, .clearUserInfo = true});
          _updateStatus(AuthStatus::authenticated,
                        {.token = chosenToken, .userInfo = verified, .identityContextReady = true});
        };
        co_await _enqueueAuthPersistence(std::move(job3));
        if (VELTRO_AUTH_GONE(life)) co_return false;

        *stage = QString::fromLatin1(kStageReload);
        const AccountSessions sessions = co_await store->load();
        if (VELTRO_AUTH_GONE(life)) co_return false;
        m_savedAccounts = sessions.accounts;
        // The job can return early without an error when the session changed, so success is read
        // from the live session. If phone A is still signed in after asking for B, the result is
        // false.
        const bool switched = hasUsableSession() && m_userInfo && m_userInfo->phonenum() == verified.phonenum();
        m_isAccountOperationBusy = false;
        notifyListeners();
        co_return switched;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (VELTRO_AUTH_GONE(life)) co_return false;

  // The busy flag is cleared and the text set before the throw. The exception lets the caller tell
  // an account that needs a new sign-in from an ordinary false.
  if (loginRequired && !failure) {
    refuse(kAccountLoginRequiredText);
    throw AccountLoginRequired();
  }
  // Without a login request, this point is reached only through the catch block, so failure is set
  // here.
  const Failure f = classify(failure);
  _recordLocalFailure(QString::fromLatin1(kAccountSwitchFailureKey), *stage, failure);
  qCDebug(lcAuthProvider).noquote() << "account switch failed at " + *stage + ": " + f.typeName;
  refuse(u"暂时无法切换账号，请检查网络或安全存储后重试");
  co_return false;
}

// Shares the busy flag with _activateAccount, so a sign-out and a switch cannot overlap. The flag
// is tested and set with no suspension in between.
QCoro::Task<bool> AuthProvider::logoutCurrentAccount() {
  const auto life = m_life.token();
  if (m_isAccountOperationBusy) co_return false;
  m_isAccountOperationBusy = true;
  m_accountOperationError.reset();
  notifyListeners();

  const bool allowed = co_await _askIdentityChange();
  if (VELTRO_AUTH_GONE(life)) co_return false;
  if (!allowed) {
    m_accountOperationError = QString::fromUtf16(kLogoutRefusedText);
    m_isAccountOperationBusy = false;
    notifyListeners();
    co_return false;
  }

  bool failed = false;
  try {
    co_await logout();
  } catch (...) {
    failed = true;
    qCDebug(lcAuthProvider).noquote() << "sign-out failed: " + classify(std::current_exception()).typeName;
  }
  if (VELTRO_AUTH_GONE(life)) co_return false;
  if (failed) {
    m_accountOperationError = QStringLiteral("退出未完成，请重试");
    m_isAccountOperationBusy = false;
    notifyListeners();
    co_return false;
  }
  // A logout() that returns without throwing is not taken as proof; the result depends on whether
  // a usable session is left.
  const bool signedOut = !hasUsableSession();
  m_isAccountOperationBusy = false;
  notifyListeners();
  co_return signedOut;
}

}  // namespace veltro::account
