#pragma once
// The one account state of the application, as the pages hold it: a thin front over its parts,
// each a change-notifying object of its own:
//
//   session()        who is signed in: status, token, user record and its identity context, the
//                    sign-in lifecycle (session_state.h)
//   identity()       identity context loads and switches (identity_context_state.h)
//   accounts()       the accounts saved on this machine and the account operations
//                    (saved_accounts_state.h)
//   organizations()  the organization workspaces, joining, creating, recovering, invitations
//                    (organization_workspace_state.h)
//   members()        the member directory of the selected organization (organization_members_state.h)
//
// A page listens to the changed() of the parts it reads, so a page that shows the organization
// list does not rebuild when only the saved accounts or a member list changed. The getters and operations
// below are what pages use today, forwarded to the part that holds them; everything else is read
// from the parts.
//
// changed() here is the aggregate: emitted once per announcement, after the changed() of every part
// that the announcement covers. It is for listeners that really depend on all of the account state
// (and for tests that follow every step); pages connect to the parts.
//
// Operations are coroutines; start them from a slot with async::runDetached(...) and read the
// outcome from the state afterwards (the sign-in calls report through status() and errorMessage();
// a few operations throw, as noted in the parts). Everything runs on the GUI thread; an operation
// may resume after the account state was disposed or destroyed and then returns without touching
// anything.

#include "account/models/agreement_consent_payload.h"
#include "account/models/organization_workspace.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_info.h"
#include "account/models/user_permission_summary.h"
#include "account/providers/account_facet.h"
#include "account/providers/identity_context_state.h"
#include "account/providers/organization_members_state.h"
#include "account/providers/organization_workspace_state.h"
#include "account/providers/saved_accounts_state.h"
#include "account/providers/session_state.h"
#include "account/services/account_session_store.h"
#include "api/api_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::async {
class Clock;
}
namespace veltro {
class ActivityRegistry;
}

namespace veltro::account {

class AuthProvider : public QObject {
  Q_OBJECT

 public:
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

  // Marks the account state disposed, drops every running request and disconnects the listeners of
  // the front and of every part. Running operations stop at their next check without touching the
  // state.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_changes.isDisposed(); }

  // A new account state sharing this one's saved-account store, with persistLogin false: the
  // account panel signs an additional account in on it, hands it to activateAdditionalAccount and
  // destroys it.
  [[nodiscard]] std::unique_ptr<AuthProvider> createAdditionalAccountAuth() const;

  // ---- The parts ----
  [[nodiscard]] SessionState &session() { return m_session; }
  [[nodiscard]] const SessionState &session() const { return m_session; }
  [[nodiscard]] IdentityContextState &identity() { return m_identity; }
  [[nodiscard]] const IdentityContextState &identity() const { return m_identity; }
  [[nodiscard]] SavedAccountsState &accounts() { return m_accounts; }
  [[nodiscard]] const SavedAccountsState &accounts() const { return m_accounts; }
  [[nodiscard]] OrganizationWorkspaceState &organizations() { return m_organizations; }
  [[nodiscard]] const OrganizationWorkspaceState &organizations() const { return m_organizations; }
  [[nodiscard]] OrganizationMembersState &members() { return m_members; }
  [[nodiscard]] const OrganizationMembersState &members() const { return m_members; }

  // ---- Read by pages: the session (session().changed()) ----
  [[nodiscard]] AuthStatus status() const { return m_session.status(); }
  [[nodiscard]] const std::optional<QString> &sessionToken() const { return m_session.sessionToken(); }
  [[nodiscard]] const std::optional<UserInfo> &userInfo() const { return m_session.userInfo(); }
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_session.errorMessage(); }
  [[nodiscard]] const std::optional<Json> &lastVerificationCodeResponse() const {
    return m_session.lastVerificationCodeResponse();
  }
  [[nodiscard]] const std::optional<QString> &currentPhone() const { return m_session.currentPhone(); }
  [[nodiscard]] bool hasUsableSession() const { return m_session.hasUsableSession(); }
  [[nodiscard]] bool isIdentityContextReady() const { return m_session.isIdentityContextReady(); }
  [[nodiscard]] std::optional<QString> currentIdentityContextId() const { return m_session.currentIdentityContextId(); }
  [[nodiscard]] std::optional<UserPermissionSummary> permissionSummary() const { return m_session.permissionSummary(); }
  [[nodiscard]] QList<UserIdentityContext> availableIdentityContexts() const {
    return m_session.availableIdentityContexts();
  }
  [[nodiscard]] api::ApiService apiService() const { return m_session.apiService(); }
  [[nodiscard]] static api::ApiService createApiService(const std::optional<QString> &token) {
    return SessionState::createApiService(token);
  }

  // ---- Read by pages: the saved accounts (accounts().changed()) ----
  [[nodiscard]] const QList<SavedAccountSession> &savedAccounts() const { return m_accounts.savedAccounts(); }
  [[nodiscard]] bool isAccountOperationBusy() const { return m_accounts.isAccountOperationBusy(); }
  [[nodiscard]] const std::optional<QString> &accountOperationError() const { return m_accounts.accountOperationError(); }

  // ---- Read by pages: the organization workspaces (organizations().changed(); the current
  // workspace also follows the session's identity context) ----
  [[nodiscard]] const QList<OrganizationWorkspace> &organizationWorkspaces() const {
    return m_organizations.organizationWorkspaces();
  }
  [[nodiscard]] bool isLoadingOrganizationWorkspaces() const { return m_organizations.isLoadingOrganizationWorkspaces(); }
  [[nodiscard]] bool hasLoadedOrganizationWorkspaces() const { return m_organizations.hasLoadedOrganizationWorkspaces(); }
  [[nodiscard]] bool requiresOrganizationChoice() const { return m_organizations.requiresOrganizationChoice(); }
  [[nodiscard]] const std::optional<QString> &organizationWorkspaceError() const {
    return m_organizations.organizationWorkspaceError();
  }
  [[nodiscard]] const std::optional<QString> &organizationWorkspaceNotice() const {
    return m_organizations.organizationWorkspaceNotice();
  }
  [[nodiscard]] std::optional<OrganizationWorkspace> currentOrganizationWorkspace() const {
    return m_organizations.currentOrganizationWorkspace();
  }

  // ---- Operations pages start (see the parts for what each does and throws) ----
  QCoro::Task<> tryAutoLogin();
  QCoro::Task<> login(QString phone, QString password, AgreementConsentPayload agreementConsent);
  QCoro::Task<> loginWithCode(QString phone, QString code, AgreementConsentPayload agreementConsent);
  QCoro::Task<> sendVerificationCode(QString phone, std::optional<AgreementConsentPayload> agreementConsent = {});
  QCoro::Task<> findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code, QString newPassword);
  QCoro::Task<bool> fetchUserInfo(std::optional<QString> expectedContextId = std::nullopt);
  QCoro::Task<> logout();
  QCoro::Task<> loadSavedAccounts();
  QCoro::Task<bool> switchAccount(QString phone);
  // `other` comes from createAdditionalAccountAuth(); it is read before the first wait only.
  QCoro::Task<bool> activateAdditionalAccount(const AuthProvider *other);
  QCoro::Task<bool> logoutCurrentAccount();
  QCoro::Task<> loadOrganizationWorkspaces(bool force = false);
  QCoro::Task<> selectOrganizationWorkspace(OrganizationWorkspace workspace);
  QCoro::Task<OrganizationWorkspace> joinOrganizationWorkspace(QString inviteCode);
  QCoro::Task<OrganizationWorkspace> createOrganizationWorkspace(QString name);

 Q_SIGNALS:
  // Some part of the account state changed (see above). Not emitted after dispose().
  void changed();

 private:
  // The resolved construction arguments, for createAdditionalAccountAuth.
  Options m_options;
  AccountChanges m_changes;
  // In dependency order: a part lives while every part declared before it does.
  SessionState m_session;
  IdentityContextState m_identity;
  SavedAccountsState m_accounts;
  OrganizationWorkspaceState m_organizations;
  OrganizationMembersState m_members;
};

}  // namespace veltro::account
