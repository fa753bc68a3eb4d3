#pragma once
// The one account state of the application: who is signed in (token and user record), in which
// identity context and organization workspace the user works, which accounts are saved on this
// machine, and every operation that changes any of it.
//
// Views read the getters and rebuild on `changed()`. Operations are coroutines; start them from a
// slot with async::runDetached(...) and read the outcome from the state afterwards (the sign-in
// calls report through status() and errorMessage(); a few operations throw, as noted).
//
// Event-loop contract: everything runs on the GUI thread. Every operation remembers the session
// generation (and its own request generation, token and identity context) when it starts and drops
// its result when any of them moved on while it waited; every write to the credential store and the
// preferences goes through one queue and re-tests the same conditions when it runs. An operation
// may resume after the object was disposed or destroyed: it then returns without touching anything.

#include "foundation/async/life_guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/json/json.h"
#include "models/account/agreement_consent_payload.h"
#include "models/account/organization_invite.h"
#include "models/account/organization_member.h"
#include "models/account/organization_member_role.h"
#include "models/account/organization_workspace.h"
#include "models/account/user_identity_context.h"
#include "models/account/user_info.h"
#include "models/account/user_permission_summary.h"
#include "services/account/account_session_store.h"
#include "services/account/account_api.h"
#include "services/api/api_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::api {
class ApiException;
}

namespace veltro::async {
class Clock;
}
namespace veltro {
class ActivityRegistry;
}

namespace veltro::account {

enum class AuthStatus { unknown, authenticating, authenticated, unauthenticated, error };

// "AuthStatus." followed by the value's name, e.g. "AuthStatus.authenticated".
[[nodiscard]] QString authStatusText(AuthStatus status);

// Thrown by switchAccount / activateAdditionalAccount when the chosen saved account has no usable
// token (expired, or rejected by the server). The caller offers a new sign-in for that phone.
class AccountLoginRequired : public std::exception {
 public:
  [[nodiscard]] const char *what() const noexcept override { return "AccountLoginRequired"; }
};

class AuthProvider : public QObject {
  Q_OBJECT

 public:
  // ---- User texts the views compare against or show ----
  static constexpr char16_t kSwitchRefusedText[] = u"请先保存当前内容，完成上传、任务或通话后再切换账号";
  static constexpr char16_t kSwitchRefusedAfterVerifyText[] = u"当前内容尚未保存，请完成后再切换账号";
  static constexpr char16_t kLogoutRefusedText[] = u"请先保存当前内容，完成上传、任务或通话后再退出";
  static constexpr char16_t kAccountLoginRequiredText[] = u"这个账号的登录已过期，请重新登录";
  static constexpr char16_t kSessionExpiredText[] = u"登录已过期，请重新登录";
  static constexpr char16_t kFallbackToPersonalNotice[] = u"上次使用的单位已不可用，已进入个人空间。";
  static constexpr char16_t kOrganizationUnavailableNotice[] = u"当前单位已不可用，请重新选择或加入单位。";

  struct Options {
    // The saved accounts. Null: a new store on the application's credential store entry.
    std::shared_ptr<AccountSessionStore> accountStore;
    // False for the short-lived objects that sign in an additional account: nothing is written to
    // the credential store or the preferences by them.
    bool persistLogin = true;
    // The activity registry asked before an account change. Null: ActivityRegistry::instance().
    ActivityRegistry *activity = nullptr;
    // Time of the local failure records. Null: the system clock.
    async::Clock *clock = nullptr;
  };

  explicit AuthProvider(QObject *parent = nullptr);
  explicit AuthProvider(Options options, QObject *parent = nullptr);
  ~AuthProvider() override;

  // Marks the object disposed, drops every running request and disconnects the listeners. Running
  // operations stop at their next check without touching the state.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_disposed; }

  // A new object sharing this one's saved-account store, with persistLogin false: the account
  // panel signs an additional account in on it, hands it to activateAdditionalAccount and destroys
  // it.
  [[nodiscard]] std::unique_ptr<AuthProvider> createAdditionalAccountAuth() const;

  // ---- Session state (all read-only, computed on each read) ----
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

  // ---- Identity context ----
  // Authenticated with a token, the server named the current context, and its id is not blank.
  [[nodiscard]] bool isIdentityContextReady() const;
  // The raw flag: false while a switch is pending or before the first user-info refresh.
  [[nodiscard]] bool identityContextReady() const { return m_identityContextReady; }
  // An identity context load or switch is running.
  [[nodiscard]] bool isRefreshingIdentityContext() const { return m_isRefreshingIdentityContext; }
  // The failure text of the last identity context load or switch.
  [[nodiscard]] const std::optional<QString> &identityContextError() const { return m_identityContextError; }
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
  // Called by services that met an AuthException: the session expires. Always false.
  QCoro::Task<bool> triggerRefreshSession();
  // Signs out without asking the activity registry (see logoutCurrentAccount) and forgets the saved
  // account of this phone.
  QCoro::Task<> logout();

  // ---- Identity contexts ----
  // Reloads the context list and the permission summary of the current (or expected) context.
  // True when they were applied. Never throws.
  QCoro::Task<bool> refreshIdentityContexts(std::optional<QString> expectedContextId = std::nullopt);
  // Switches to another identity context; while it runs the user record shows the target context
  // with an empty permission summary and identityContextReady() is false. Throws AuthException or
  // ApiException (texts of the switch failures) — a superseded switch ends silently.
  QCoro::Task<> switchIdentityContext(QString contextId);

  // ---- Saved accounts ----
  // The saved accounts as last read from the store.
  [[nodiscard]] const QList<SavedAccountSession> &savedAccounts() const { return m_savedAccounts; }
  // An account switch or the guarded sign-out is running.
  [[nodiscard]] bool isAccountOperationBusy() const { return m_isAccountOperationBusy; }
  // The refusal or failure text of the last account operation.
  [[nodiscard]] const std::optional<QString> &accountOperationError() const { return m_accountOperationError; }
  // Rereads the store into savedAccounts() and notifies. Throws the store's failure.
  QCoro::Task<> loadSavedAccounts();
  // Activates the saved account of that phone (true when it is now the current one). Refuses while
  // the activity registry reports busy work. Throws AccountLoginRequired for an expired account.
  QCoro::Task<bool> switchAccount(QString phone);
  // Makes the session just signed in on `other` (from createAdditionalAccountAuth) the active one.
  // `other` is read before the first wait only. Throws AccountLoginRequired like switchAccount.
  QCoro::Task<bool> activateAdditionalAccount(const AuthProvider *other);
  // Signs out of the current account after asking the activity registry. True when no usable
  // session remains.
  QCoro::Task<bool> logoutCurrentAccount();

  // ---- Organization workspaces ----
  // Personal workspace first, then the organizations; exactly the current one has isCurrent().
  [[nodiscard]] const QList<OrganizationWorkspace> &organizationWorkspaces() const { return m_organizationWorkspaces; }
  [[nodiscard]] const std::optional<OrganizationWorkspace> &selectedOrganizationWorkspace() const {
    return m_selectedOrganizationWorkspace;
  }
  [[nodiscard]] const std::optional<OrganizationInvite> &currentOrganizationInvite() const {
    return m_currentOrganizationInvite;
  }
  // A load or an organization operation that blocks the gate is running.
  [[nodiscard]] bool isLoadingOrganizationWorkspaces() const { return m_isLoadingOrganizationWorkspaces; }
  [[nodiscard]] bool isCreatingOrganizationInvite() const { return m_isCreatingOrganizationInvite; }
  // The list was settled for organizationWorkspacesLoadedToken().
  [[nodiscard]] bool hasLoadedOrganizationWorkspaces() const { return m_hasLoadedOrganizationWorkspaces; }
  [[nodiscard]] const std::optional<QString> &organizationWorkspacesLoadedToken() const {
    return m_organizationWorkspacesLoadedToken;
  }
  // Two or more organizations and none settled: the gate asks the user to choose.
  [[nodiscard]] bool requiresOrganizationChoice() const { return m_requiresOrganizationChoice; }
  // The user text of the last failed organization operation.
  [[nodiscard]] const std::optional<QString> &organizationWorkspaceError() const { return m_organizationWorkspaceError; }
  // A notice explaining a fallback (kFallbackToPersonalNotice, kOrganizationUnavailableNotice, or
  // the recovery notices of a join or create).
  [[nodiscard]] const std::optional<QString> &organizationWorkspaceNotice() const {
    return m_organizationWorkspaceNotice;
  }
  [[nodiscard]] quint64 organizationWorkspaceRequestGeneration() const { return m_organizationWorkspaceRequestGeneration; }
  // The workspace the user is in; before the list is loaded, derived from the identity context.
  [[nodiscard]] std::optional<OrganizationWorkspace> currentOrganizationWorkspace() const;
  // The organization context id to scope requests with, or none (personal space, no match).
  [[nodiscard]] std::optional<QString> currentOrganizationContextId() const;

  // Loads the list and settles the current workspace (entering the only organization, falling back
  // to the personal space when the remembered one is gone). Not forced: nothing when the list was
  // already loaded for this token. Never throws; failures end in organizationWorkspaceError().
  QCoro::Task<> loadOrganizationWorkspaces(bool force = false);
  // Enters the workspace the user chose and remembers it. Throws ApiException.
  QCoro::Task<> selectOrganizationWorkspace(OrganizationWorkspace workspace);
  // Joins by invitation code and enters the organization. Throws ApiException.
  QCoro::Task<OrganizationWorkspace> joinOrganizationWorkspace(QString inviteCode);
  // Creates an organization and enters it. Throws ApiException.
  QCoro::Task<OrganizationWorkspace> createOrganizationWorkspace(QString name);
  // After the user left or dissolved the selected organization `unitId`: back to the personal
  // space and a forced reload. Nothing for another id.
  QCoro::Task<> recoverRevokedOrganization(QString unitId);

  // ---- Members of the selected organization ----
  [[nodiscard]] const QList<OrganizationMember> &organizationMembers() const { return m_organizationMembers; }
  [[nodiscard]] std::optional<bool> organizationMembersCanManage() const { return m_organizationMembersCanManage; }
  [[nodiscard]] std::optional<bool> organizationMembersCanInvite() const { return m_organizationMembersCanInvite; }
  [[nodiscard]] bool isLoadingOrganizationMembers() const { return m_isLoadingOrganizationMembers; }
  [[nodiscard]] bool isMutatingOrganizationMember() const { return m_isMutatingOrganizationMember; }
  [[nodiscard]] const std::optional<QString> &organizationMembersUnitId() const { return m_organizationMembersUnitId; }
  [[nodiscard]] const std::optional<QString> &organizationMemberError() const { return m_organizationMemberError; }
  [[nodiscard]] quint64 organizationMemberStateGeneration() const { return m_organizationMemberStateGeneration; }
  [[nodiscard]] quint64 organizationMemberRequestGeneration() const { return m_organizationMemberRequestGeneration; }
  [[nodiscard]] bool canManageCurrentOrganizationMembers() const;
  [[nodiscard]] bool canInviteCurrentOrganizationMembers() const;
  // Never throws; failures end in organizationMemberError().
  QCoro::Task<> loadCurrentOrganizationMembers();
  // Throw ApiException.
  QCoro::Task<> removeOrganizationMember(OrganizationMember member);
  QCoro::Task<> updateOrganizationMemberRole(OrganizationMember member, OrganizationMemberRole role);
  QCoro::Task<OrganizationInvite> createCurrentOrganizationInvite();

  // ---- Error texts (pure) ----
  // The trimmed server message unless it is empty or technical, else `fallback`; logs the
  // diagnostic line for the operation "authentication".
  [[nodiscard]] static QString _formatAuthenticationError(const api::ApiException &exception, const QString &fallback);
  // A diagnostic id, a code of 500 or more, an "internal" category or key, a technical word in the
  // message or a standalone status-like number 100..599.
  [[nodiscard]] static bool _isTechnicalApiException(const api::ApiException &exception);

 Q_SIGNALS:
  // Any of the state above changed. Not emitted after dispose().
  void changed();

 private:
  // A client of the account endpoints for `token` whose requests end with this object.
  [[nodiscard]] AccountApi accountApi(const std::optional<QString> &token);

  struct AuthRequestSnapshot {
    quint64 sessionGeneration = 0;
    quint64 requestGeneration = 0;
    std::optional<QString> token;
    QString contextId;  // normalized
    bool identityContextReady = false;
  };
  struct IdentitySwitchRequestSnapshot {
    quint64 sessionGeneration = 0;
    quint64 switchGeneration = 0;
    std::optional<QString> token;
    QString target;  // normalized
  };
  struct OrganizationWorkspaceRequestSnapshot {
    quint64 sessionGeneration = 0;
    quint64 requestGeneration = 0;
    std::optional<QString> token;
    QString expectedContextId;  // normalized
  };
  // The arguments of the one status transition; unset fields keep the current value.
  struct StatusUpdate {
    std::optional<QString> token;
    std::optional<UserInfo> userInfo;
    std::optional<QString> error;
    std::optional<bool> identityContextReady;
    bool clearToken = false;
    bool clearUserInfo = false;
  };
  using PersistTask = std::function<QCoro::Task<>()>;
  using ContextAcceptance = std::function<bool(const QString &normalizedContextId)>;

  void notifyListeners();

  // Status and generations.
  bool _updateStatus(AuthStatus status);
  bool _updateStatus(AuthStatus status, StatusUpdate update);
  void _invalidateAuthRequestSession();
  void _beginNewAuthSessionAttempt();
  [[nodiscard]] QString _normalizedCurrentIdentityContextId() const;
  [[nodiscard]] AuthRequestSnapshot _beginFetchUserInfoRequest(const std::optional<QString> &token);
  [[nodiscard]] bool _acceptsFetchUserInfoRequest(const AuthRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _acceptsCommittedFetchUserInfoRequest(const AuthRequestSnapshot &snapshot,
                                                           const QString &contextId) const;

  // Persistence.
  QCoro::Task<> _enqueueAuthPersistence(PersistTask task);
  QCoro::Task<> _persistCurrentAuthState(std::optional<quint64> expectedSessionGeneration = std::nullopt,
                                         std::optional<QString> expectedToken = std::nullopt,
                                         std::optional<QString> expectedContextId = std::nullopt);
  QCoro::Task<> _saveSessionInfo(QString token, UserInfo userInfo, QString phone);
  QCoro::Task<quint64> _clearSession();
  QCoro::Task<quint64> _clearAuthData();
  QCoro::Task<> _attemptSessionRefresh();
  QCoro::Task<> _signIn(bool withCode, QString phone, QString secret, AgreementConsentPayload agreementConsent);

  // Identity contexts.
  [[nodiscard]] AuthRequestSnapshot _beginIdentityContextRequest(const std::optional<QString> &token);
  [[nodiscard]] bool _acceptsIdentityContextRequest(const AuthRequestSnapshot &snapshot, const QString &contextId) const;
  void _invalidateIdentityContextRequests();
  [[nodiscard]] IdentitySwitchRequestSnapshot _beginIdentitySwitchRequest(const std::optional<QString> &token,
                                                                          const QString &contextId);
  [[nodiscard]] bool _ownsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _acceptsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _currentIdentityMatches(const QString &contextId) const;
  void _setIdentityContextRefreshState(bool refreshing, std::optional<QString> error = std::nullopt);
  [[nodiscard]] bool _hasPendingIdentitySwitch() const;
  QCoro::Task<bool> _applyIdentityContextPayloads(ContextAcceptance accept, Json payload,
                                                  std::optional<Json> permissionPayload = std::nullopt);
  QCoro::Task<bool> _applyCommittedIdentitySwitchProjection(IdentitySwitchRequestSnapshot snapshot, Json payload);
  QCoro::Task<> _persistCurrentUserInfoSnapshot(QString contextId, quint64 sessionGeneration,
                                                std::optional<QString> token);
  QCoro::Task<> _runIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                   IdentitySwitchRequestSnapshot snapshot);
  void _setPendingIdentityContext(const QString &contextId);
  QCoro::Task<> _restorePendingIdentityContext(IdentitySwitchRequestSnapshot snapshot);
  QCoro::Task<> _restoreFailedIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                             IdentitySwitchRequestSnapshot snapshot, bool committed);
  void _restoreIdentityContextBeforeFailedSwitch(const std::optional<UserInfo> &previousUserInfo);
  [[nodiscard]] bool _isCurrentPermissionPolicyReady() const;
  [[nodiscard]] static QString _formatIdentityContextError(const api::ApiException &exception);

  // Saved accounts.
  QCoro::Task<bool> _activateAccount(SavedAccountSession session, bool alreadyVerified = false);
  QCoro::Task<bool> _askIdentityChange();

  // Organization workspaces.
  [[nodiscard]] OrganizationWorkspaceRequestSnapshot _beginOrganizationWorkspaceRequest(
      const std::optional<QString> &token);
  [[nodiscard]] bool _ownsOrganizationWorkspaceRequest(const OrganizationWorkspaceRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _acceptsOrganizationWorkspaceRequest(const OrganizationWorkspaceRequestSnapshot &snapshot,
                                                          const QString &expectedContextId) const;
  bool _syncCurrentOrganizationWorkspace(const UserIdentityContext &context, bool invalidateLoadedStateOnMismatch = false);
  [[nodiscard]] bool _acceptsTrustedOrganizationFallback(const UserInfo &userInfo, const QString &expectedContextId) const;
  [[nodiscard]] bool _hasInvalidOrganizationFallback() const;
  void _clearOrganizationWorkspaceState(bool notify = true);
  quint64 _beginOrganizationWorkspaceOperation(bool showBlockingProgress = true);
  void _finishOrganizationWorkspaceError(const api::ApiException &error, bool markWorkspaceLoaded = true);
  [[nodiscard]] static QString _formatOrganizationWorkspaceError(const api::ApiException &error);
  QCoro::Task<bool> _activateOrganizationWorkspace(OrganizationWorkspace workspace, bool operationAlreadyStarted = false);
  void _commitOrganizationWorkspace(const OrganizationWorkspace &workspace);
  void _invalidateOrganizationWorkspaceSelection();
  QCoro::Task<> _rememberOrganizationChoice(OrganizationWorkspace workspace);
  [[nodiscard]] std::optional<QString> _rememberedOrganizationContextId() const;
  void _clearRememberedOrganizationChoice();
  [[nodiscard]] std::optional<QString> _organizationChoicePreferenceKey() const;
  [[nodiscard]] std::optional<QString> _legacyOrganizationChoicePreferenceKey() const;
  void _recordLocalFailure(const QString &key, const QString &stage, const std::exception_ptr &error);
  QCoro::Task<OrganizationWorkspace> _joinOrCreate(bool create, QString input);
  QCoro::Task<> _recoverCommittedOrganizationWorkspace(OrganizationWorkspace committed, QString notice);
  [[nodiscard]] bool _hasSelectedOrganization() const;

  // Members.
  void _resetOrganizationMemberState(bool notify);
  QCoro::Task<> _runOrganizationMemberMutation(std::function<QCoro::Task<>(AccountApi, QString)> action);
  [[nodiscard]] bool _canManageOrganizationMembersFromCurrentIdentity() const;
  [[nodiscard]] static QString _formatOrganizationMemberError(const api::ApiException &error);
  void _recordOrganizationMemberFailure(const std::exception_ptr &failure, const QString &fallback);

  // Construction arguments.
  std::shared_ptr<AccountSessionStore> m_accountStore;
  bool m_persistLogin = true;
  ActivityRegistry *m_activity = nullptr;
  async::Clock *m_clock = nullptr;

  // Session.
  bool m_disposed = false;
  bool m_isAccountOperationBusy = false;
  std::optional<QString> m_accountOperationError;
  QList<SavedAccountSession> m_savedAccounts;
  std::optional<QString> m_sessionToken;
  std::optional<UserInfo> m_userInfo;
  AuthStatus m_status = AuthStatus::unknown;
  std::optional<QString> m_errorMessage;
  std::optional<Json> m_lastVerificationCodeResponse;
  bool m_isRefreshingIdentityContext = false;
  std::optional<QString> m_identityContextError;
  bool m_identityContextReady = false;

  // Organization workspaces.
  QList<OrganizationWorkspace> m_organizationWorkspaces;
  std::optional<OrganizationWorkspace> m_selectedOrganizationWorkspace;
  std::optional<OrganizationInvite> m_currentOrganizationInvite;
  bool m_isLoadingOrganizationWorkspaces = false;
  bool m_isCreatingOrganizationInvite = false;
  bool m_hasLoadedOrganizationWorkspaces = false;
  std::optional<QString> m_organizationWorkspacesLoadedToken;
  bool m_requiresOrganizationChoice = false;
  std::optional<QString> m_organizationWorkspaceError;
  std::optional<QString> m_organizationWorkspaceNotice;
  quint64 m_organizationWorkspaceRequestGeneration = 0;

  // Members of the selected organization.
  QList<OrganizationMember> m_organizationMembers;
  std::optional<bool> m_organizationMembersCanManage;
  std::optional<bool> m_organizationMembersCanInvite;
  bool m_isLoadingOrganizationMembers = false;
  bool m_isMutatingOrganizationMember = false;
  std::optional<QString> m_organizationMembersUnitId;
  std::optional<QString> m_organizationMemberError;
  quint64 m_organizationMemberStateGeneration = 0;
  quint64 m_organizationMemberRequestGeneration = 0;

  // Request generations.
  quint64 m_sessionGeneration = 0;
  quint64 m_userInfoRequestGeneration = 0;
  quint64 m_identityContextRequestGeneration = 0;
  quint64 m_identitySwitchRequestGeneration = 0;
  std::optional<quint64> m_pendingSwitchGeneration;
  std::optional<QString> m_pendingSwitchTarget;
  // Replaced by a fresh (idle) queue whenever the session is invalidated: switches of an earlier
  // session finish on their own queue and find themselves superseded.
  std::unique_ptr<async::SerialQueue> m_identitySwitchQueue;
  // Every write to the credential store and the preferences, one after another.
  async::SerialQueue m_persistenceQueue;
  std::optional<QString> m_currentPhone;

  // Every request of this object's clients: aborted when it goes away.
  net::RequestScope m_requestScope;

  // Last member: dies first, so no suspended operation sees a half-destroyed object as alive.
  async::LifeGuard m_life;
};

}  // namespace veltro::account
