#pragma once
// The organization part of the account state: in which workspace the user works (the personal
// space or one organization), the workspace list, how it is loaded and settled (entering the only
// organization, keeping a remembered choice, falling back to the personal space when an
// organization is gone), entering, joining and creating organizations with their recoveries, the
// invitation of the selected organization, and how the selection follows identity context changes
// made elsewhere. The member directory of the selected organization is its own part
// (organization_members_state.h).
//
// Pages of other areas read currentOrganizationWorkspace() and currentOrganizationContextId() to
// scope their data; both also depend on the session's identity context, so such pages listen to
// the session part as well.

#include "foundation/async/guard.h"
#include "account/models/organization_invite.h"
#include "account/models/organization_workspace.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_info.h"
#include "account/providers/account_facet.h"
#include "account/providers/session_state.h"

#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <tuple>

namespace veltro::async {
class Clock;
}

namespace veltro::account {

class IdentityContextState;
class OrganizationMembersState;

class OrganizationWorkspaceState : public AccountFacet {
  Q_OBJECT

 public:
  static constexpr char16_t kFallbackToPersonalNotice[] = u"上次使用的单位已不可用，已进入个人空间。";
  static constexpr char16_t kOrganizationUnavailableNotice[] = u"当前单位已不可用，请重新选择或加入单位。";

  OrganizationWorkspaceState(AccountChanges &changes, SessionState &session, IdentityContextState &identity,
                             OrganizationMembersState &members, async::Clock &clock, QObject *parent = nullptr);
  ~OrganizationWorkspaceState() override;

  void dispose();

  // ---- State (read-only) ----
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
  // Advanced by every load, every organization operation and every clearing.
  [[nodiscard]] quint64 organizationWorkspaceRequestGeneration() const { return m_request.current(); }
  // The workspace the user is in; before the list is loaded, derived from the identity context.
  [[nodiscard]] std::optional<OrganizationWorkspace> currentOrganizationWorkspace() const;
  // The organization context id to scope requests with, or none (personal space, no match).
  [[nodiscard]] std::optional<QString> currentOrganizationContextId() const;

  // ---- Operations ----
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
  // An invitation code for the selected organization. Throws ApiException.
  QCoro::Task<OrganizationInvite> createCurrentOrganizationInvite();

  // ---- For the other parts of the account state ----
  // Follows an identity context that changed elsewhere: selects the listed workspace matching it
  // (or none). With `invalidateLoadedStateOnMismatch` (a refreshed user record), losing the
  // selection marks the list unavailable. Announced with the caller's next announcement.
  void _syncCurrentOrganizationWorkspace(const UserIdentityContext &context, bool invalidateLoadedStateOnMismatch = false);
  // Empties the organization state (and the member state); announces when asked and something was set.
  void _clearOrganizationWorkspaceState(bool notify = true);
  // A valid, non-personal workspace is selected.
  [[nodiscard]] bool _hasSelectedOrganization() const;
  // Whether a refreshed record that landed in another context than the expected one is still
  // accepted: the server's fallback from a vanished organization to the personal space.
  [[nodiscard]] static bool _acceptsTrustedOrganizationFallback(const UserInfo &userInfo,
                                                                const QString &expectedContextId);

 private:
  // One load of the list.
  struct OrganizationWorkspaceRequestSnapshot {
    SessionState::Snapshot session;
    async::Guard request;
    QString expectedContextId;  // normalized
    explicit operator bool() const { return request && session; }
  };
  // Everything this part shows, to tell whether a step changed it.
  using Shown = std::tuple<QList<OrganizationWorkspace>, std::optional<OrganizationWorkspace>, std::optional<QString>,
                           std::optional<QDateTime>, bool, bool, bool, std::optional<QString>, bool,
                           std::optional<QString>, std::optional<QString>>;

  // Every endpoint of this part goes through here.
  [[nodiscard]] AccountApi organizationApi(const std::optional<QString> &token) {
    return AccountApi(SessionState::createApiService(token), m_requestScope);
  }

  [[nodiscard]] Shown _shown() const;
  // Marks this part changed when it no longer shows `before`.
  void _markIfChanged(const Shown &before);

  [[nodiscard]] OrganizationWorkspaceRequestSnapshot _beginOrganizationWorkspaceRequest(
      const std::optional<QString> &token);
  [[nodiscard]] bool _ownsOrganizationWorkspaceRequest(const OrganizationWorkspaceRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _acceptsOrganizationWorkspaceRequest(const OrganizationWorkspaceRequestSnapshot &snapshot,
                                                          const QString &expectedContextId) const;
  [[nodiscard]] bool _hasInvalidOrganizationFallback() const;
  // Starts an operation that supersedes running loads; the answer holds until the next one starts.
  async::Guard _beginOrganizationWorkspaceOperation(bool showBlockingProgress = true);
  void _finishOrganizationWorkspaceError(const api::ApiException &error, bool markWorkspaceLoaded = true);
  [[nodiscard]] static QString _formatOrganizationWorkspaceError(const api::ApiException &error);
  QCoro::Task<bool> _activateOrganizationWorkspace(OrganizationWorkspace workspace, bool operationAlreadyStarted = false);
  void _commitOrganizationWorkspace(const OrganizationWorkspace &workspace);
  void _invalidateOrganizationWorkspaceSelection();
  // The member state belongs to the selected organization only.
  void _followSelectionWithMembers(const std::optional<OrganizationWorkspace> &selected);
  QCoro::Task<> _rememberOrganizationChoice(OrganizationWorkspace workspace);
  [[nodiscard]] std::optional<QString> _rememberedOrganizationContextId() const;
  void _clearRememberedOrganizationChoice();
  [[nodiscard]] std::optional<QString> _organizationChoicePreferenceKey() const;
  [[nodiscard]] std::optional<QString> _legacyOrganizationChoicePreferenceKey() const;
  QCoro::Task<OrganizationWorkspace> _joinOrCreate(bool create, QString input);
  QCoro::Task<> _recoverCommittedOrganizationWorkspace(OrganizationWorkspace committed, QString notice);

  SessionState &m_session;
  IdentityContextState &m_identity;
  OrganizationMembersState &m_members;
  async::Clock &m_clock;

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

  // Last members: they die first, so no suspended operation sees a half-destroyed part as current.
  // Every request of this part's clients: aborted when it goes away (before its generations die).
  net::RequestScope m_requestScope;
  async::Generation m_request;
  // Advanced once, by dispose().
  async::Generation m_life;
};

}  // namespace veltro::account
