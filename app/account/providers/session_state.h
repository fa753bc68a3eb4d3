#pragma once
// The session part of the account state: who is signed in (status, token, user record, phone
// number), the last failure text of the sign-in lifecycle and the last code reply, and the lifecycle
// itself: automatic sign-in, sign-in by password or code, the user-record refresh, expiry and
// sign-out.
//
// The identity context is part of the user record, so what is derived from it (current context id,
// readiness, permission summary, switchable contexts) is read here and changes with this part's
// changed(); the identity part (identity_context_state.h) holds the loads and switches that change it.
//
// This part owns the two things every part shares: the session generation (advanced by every
// sign-in attempt, sign-out, expiry and account switch; every coroutine of the account state guards
// on it) and the one queue through which every write of the account state reaches the credential
// store and the preferences. Each queued write re-tests its conditions when it runs.
//
// Event-loop contract: everything runs on the GUI thread. An operation may resume after the account
// state was disposed or destroyed: its guards then fail and it returns without touching anything.

#include "foundation/async/guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"
#include "account/models/agreement_consent_payload.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_info.h"
#include "account/models/user_permission_summary.h"
#include "account/providers/account_facet.h"
#include "account/services/account_session_store.h"
#include "account/services/account_api.h"
#include "api/api_service.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::api {
class ApiException;
}

namespace veltro::account {

class IdentityContextState;
class OrganizationWorkspaceState;
class SavedAccountsState;

enum class AuthStatus { unknown, authenticating, authenticated, unauthenticated, error };

// A signed-in session that the service rejected: whose it was and where its user was.
struct SessionExpiry {
  QString phone;      // the account's phone number (trimmed; empty when none was known)
  QString contextId;  // its identity context (trimmed; empty when none)
  bool persistLogin = true;
};

// "AuthStatus." followed by the value's name, e.g. "AuthStatus.authenticated".
[[nodiscard]] QString authStatusText(AuthStatus status);

class SessionState : public AccountFacet {
  Q_OBJECT

 public:
  static constexpr char16_t kSessionExpiredText[] = u"登录已过期，请重新登录";

  // The arguments of the one status transition; unset fields keep the current value.
  struct StatusUpdate {
    std::optional<QString> token;
    std::optional<UserInfo> userInfo;
    std::optional<QString> error;
    std::optional<bool> identityContextReady;
    bool clearToken = false;
    bool clearUserInfo = false;
  };
  // The session as an operation found it: the operation's result still applies while the guard
  // holds (same session, account state alive) and the token is the same.
  struct Snapshot {
    async::Guard guard;
    std::optional<QString> token;
    // The guard alone; checked first after a wait, before anything of the account state is touched.
    explicit operator bool() const { return guard.holds(); }
  };
  using PersistTask = std::function<QCoro::Task<>()>;

  SessionState(AccountChanges &changes, std::shared_ptr<AccountSessionStore> accountStore, bool persistLogin,
               IdentityContextState &identity, SavedAccountsState &accounts, OrganizationWorkspaceState &organizations,
               QObject *parent = nullptr);
  ~SessionState() override;

  // Drops every running request of the account state; they stop at their next check.
  void dispose();

  // ---- State (read-only) ----
  [[nodiscard]] const std::shared_ptr<AccountSessionStore> &accountStore() const { return m_accountStore; }
  [[nodiscard]] bool persistLogin() const { return m_persistLogin; }
  [[nodiscard]] AuthStatus status() const { return m_status; }
  // The bearer token of the signed-in account.
  [[nodiscard]] const std::optional<QString> &sessionToken() const { return m_sessionToken; }
  // The signed-in user's record with its identity context, contexts and permission summary.
  [[nodiscard]] const std::optional<UserInfo> &userInfo() const { return m_userInfo; }
  // The user text of the last failure of the sign-in lifecycle (the sign-in dialog shows it when
  // status() is error).
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
  // The data of the last successful code request; none again when a code request failed.
  [[nodiscard]] const std::optional<Json> &lastVerificationCodeResponse() const { return m_lastVerificationCodeResponse; }
  // The phone number of the signed-in account, used when the user record carries none.
  [[nodiscard]] const std::optional<QString> &currentPhone() const { return m_currentPhone; }

  // status() is authenticated and a token is held.
  [[nodiscard]] bool isAuthenticated() const;
  // status() is authenticated and the token is not blank: the test the home page, the sign-in
  // dialog and the account panel use.
  [[nodiscard]] bool hasUsableSession() const;

  // ---- The identity context of the user record ----
  // Authenticated with a token, the server named the current context, and its id is not blank.
  [[nodiscard]] bool isIdentityContextReady() const;
  // The raw flag: false while a switch is pending or before the first user-info refresh.
  [[nodiscard]] bool identityContextReady() const { return m_identityContextReady; }
  // The trimmed id of the user record's context, else its last context id, else none. Requests are
  // scoped with it.
  [[nodiscard]] std::optional<QString> currentIdentityContextId() const;
  // The user record's permission summary when it has content.
  [[nodiscard]] std::optional<UserPermissionSummary> permissionSummary() const;
  // The contexts the user may switch to (empty without a user record).
  [[nodiscard]] QList<UserIdentityContext> availableIdentityContexts() const;

  // ---- API clients ----
  // A new client for the current session token (nothing is cached).
  [[nodiscard]] api::ApiService apiService() const;
  // A new client holding `token` (none for the sign-in calls) and the service base address.
  [[nodiscard]] static api::ApiService createApiService(const std::optional<QString> &token);

  // ---- Sign-in lifecycle ----
  // The automatic sign-in from the saved sessions; started once by the entry point, not awaited.
  QCoro::Task<> tryAutoLogin();
  // Sign-in by password. `phone` may also be an account name; the outcome is status() and
  // errorMessage().
  QCoro::Task<> login(QString phone, QString password, AgreementConsentPayload agreementConsent);
  // Sign-in by text-message code; the outcome is status() and errorMessage().
  QCoro::Task<> loginWithCode(QString phone, QString code, AgreementConsentPayload agreementConsent);
  // Requests a code; keeps the reply in lastVerificationCodeResponse(). Throws ApiException.
  QCoro::Task<> sendVerificationCode(QString phone, std::optional<AgreementConsentPayload> agreementConsent = {});
  // Account recovery by enterprise authorization code. Changes no state; throws ApiException.
  QCoro::Task<> findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code, QString newPassword);
  // Reloads the user record. True when a fresh record was accepted and stored. With an expected id,
  // a record naming another context is refused (unless it is the server's trusted fallback from a
  // vanished organization to the personal space). Never throws.
  QCoro::Task<bool> fetchUserInfo(std::optional<QString> expectedContextId = std::nullopt);
  // Called by services that met an AuthException: the session expires. Always false. Every request
  // the session made also reports a rejection by itself (net::SessionWatch); an expiry already
  // running for this session is joined, and without a session nothing happens.
  QCoro::Task<bool> triggerRefreshSession();
  // Signs out without asking the activity registry (see SavedAccountsState::logoutCurrentAccount)
  // and forgets the saved account of this phone.
  QCoro::Task<> logout();

  // The epoch of the requests that count as this session's (net::SessionWatch); 0 while unwatched.
  [[nodiscard]] quint64 sessionWatchEpoch() const { return m_watchEpoch; }

  // ---- Error texts (pure) ----
  // The trimmed server message unless it is empty or technical, else `fallback`; logs the
  // diagnostic line for the operation "authentication".
  [[nodiscard]] static QString _formatAuthenticationError(const api::ApiException &exception, const QString &fallback);
  // A diagnostic id, a code of 500 or more, an "internal" category or key, a technical word in the
  // message or a standalone status-like number 100..599.
  [[nodiscard]] static bool _isTechnicalApiException(const api::ApiException &exception);

  // ---- For the other parts of the account state ----
  // Holds while this session lasts and the account state is neither disposed nor destroyed.
  [[nodiscard]] async::Guard guard() const;
  [[nodiscard]] Snapshot snapshot() const { return Snapshot{guard(), m_sessionToken}; }
  [[nodiscard]] bool isCurrent(const Snapshot &snapshot) const { return snapshot && snapshot.token == m_sessionToken; }
  [[nodiscard]] QString _normalizedCurrentIdentityContextId() const;
  // The one status transition: replaces status, error text, user record, token and readiness as
  // StatusUpdate says and announces when anything changed. True when something changed.
  bool _updateStatus(AuthStatus status);
  bool _updateStatus(AuthStatus status, StatusUpdate update);
  // Replaces the user record and the readiness flag without a status transition (pending and
  // restored identity contexts). Announced with the caller's next announcement.
  void replaceUserRecord(std::optional<UserInfo> userInfo, bool identityContextReady);
  void setCurrentPhone(std::optional<QString> phone);
  // A new session generation: every request of the account state stops owning its result.
  void _invalidateAuthRequestSession();
  // _invalidateAuthRequestSession and the identity load state cleared, without announcing.
  void _beginNewAuthSessionAttempt();
  // Running user-record refreshes stop owning their result (an identity change began).
  void abandonUserRecordRequests() { m_userInfoRequest.next(); }
  // Runs `task` after every write queued before it. The task checks its own guard when it runs.
  QCoro::Task<> _enqueueAuthPersistence(PersistTask task);
  // Queues a write of the current user record for `contextId` into the saved session and the
  // preferences, while `session` is current and the context still matches.
  QCoro::Task<> _persistCurrentUserInfoSnapshot(QString contextId, Snapshot session);

 Q_SIGNALS:
  // The service rejected the signed-in session: announced once per session, before anything of it
  // is cleared, while every page is still open (they keep what was typed here). The status then
  // becomes unauthenticated with kSessionExpiredText, and sessionExpired follows.
  void sessionExpiring(const veltro::account::SessionExpiry &expiry);
  // The expiry announced by sessionExpiring has ended the session (status unauthenticated). Not
  // announced when a newer sign-in took over meanwhile.
  void sessionExpired(const veltro::account::SessionExpiry &expiry);

 private:
  // One user-record refresh.
  struct AuthRequestSnapshot {
    Snapshot session;
    async::Guard request;
    QString contextId;  // normalized
    bool identityContextReady = false;
    explicit operator bool() const { return request && session; }
  };

  // Every endpoint of this part goes through here.
  // A client of the account endpoints for `token` whose requests end with this part.
  [[nodiscard]] AccountApi accountApi(const std::optional<QString> &token) {
    return AccountApi(createApiService(token), m_requestScope);
  }

  [[nodiscard]] AuthRequestSnapshot _beginFetchUserInfoRequest(const std::optional<QString> &token);
  [[nodiscard]] bool _acceptsFetchUserInfoRequest(const AuthRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _acceptsCommittedFetchUserInfoRequest(const AuthRequestSnapshot &snapshot,
                                                           const QString &contextId) const;

  // Queues a write of the current session (or, signed out, the removal of the stored one) that
  // runs only while `session` holds, the token is `expectedToken` (when given) and the current
  // context matches `expectedContextId` (default: the record's context).
  QCoro::Task<> _persistCurrentAuthState(async::Guard session, std::optional<QString> expectedToken = std::nullopt,
                                         std::optional<QString> expectedContextId = std::nullopt);
  QCoro::Task<> _saveSessionInfo(QString token, UserInfo userInfo, QString phone);
  // Drops the token and the organization state and queues the removal of the stored session. The
  // answer holds while the session it started stays current.
  QCoro::Task<async::Guard> _clearSession();
  // Same, also forgetting the user record and the phone number.
  QCoro::Task<async::Guard> _clearAuthData();
  QCoro::Task<> _attemptSessionRefresh();
  QCoro::Task<> _runSessionExpiry();
  // Points the session watch at the current token and identity context (a new epoch when either
  // changed, or when `renew`).
  void syncSessionWatch(bool renew = false);
  void onSessionRejected(quint64 epoch);
  QCoro::Task<> _signIn(bool withCode, QString phone, QString secret, AgreementConsentPayload agreementConsent);

  std::shared_ptr<AccountSessionStore> m_accountStore;
  bool m_persistLogin = true;
  IdentityContextState &m_identity;
  SavedAccountsState &m_accounts;
  OrganizationWorkspaceState &m_organizations;

  AuthStatus m_status = AuthStatus::unknown;
  std::optional<QString> m_sessionToken;
  std::optional<UserInfo> m_userInfo;
  std::optional<QString> m_errorMessage;
  std::optional<Json> m_lastVerificationCodeResponse;
  bool m_identityContextReady = false;
  std::optional<QString> m_currentPhone;
  // Every write to the credential store and the preferences, one after another.
  async::SerialQueue m_persistenceQueue;
  // The one expiry of a session: later reports of the same session join it.
  std::optional<async::SharedTask<void>> m_expiry;
  async::Guard m_expirySession;
  bool m_expiryStarting = false;
  // This part watches the session's requests (the application's account state, not the short-lived
  // ones that add an account).
  bool m_watching = false;
  QString m_watchedToken;
  QString m_watchedContext;
  quint64 m_watchEpoch = 0;

  // Last members: they die first, so no suspended operation sees a half-destroyed part as current.
  // Every request of this part's clients: aborted when it goes away (before its generations die).
  net::RequestScope m_requestScope;
  async::Generation m_userInfoRequest;
  async::Generation m_session;
  // Advanced once, by dispose().
  async::Generation m_life;
};

}  // namespace veltro::account

Q_DECLARE_METATYPE(veltro::account::SessionExpiry)
