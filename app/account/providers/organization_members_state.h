#pragma once
// The member part of the account state: the member directory of the selected organization, its
// loading and changes, and whether the current identity may manage or invite members. The member
// state belongs to one organization at a time and is dropped whenever another workspace (or none)
// is selected, so a late result of an earlier organization never lands in the new one.

#include "foundation/async/guard.h"
#include "account/models/organization_member.h"
#include "account/models/organization_member_role.h"
#include "account/providers/account_facet.h"
#include "account/services/account_api.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <tuple>

namespace veltro::api {
class ApiException;
}

namespace veltro::account {

class IdentityContextState;
class OrganizationWorkspaceState;
class SessionState;

class OrganizationMembersState : public AccountFacet {
  Q_OBJECT

 public:
  OrganizationMembersState(AccountChanges &changes, SessionState &session, IdentityContextState &identity,
                           OrganizationWorkspaceState &organizations, QObject *parent = nullptr);
  ~OrganizationMembersState() override;

  void dispose();

  [[nodiscard]] const QList<OrganizationMember> &organizationMembers() const { return m_organizationMembers; }
  [[nodiscard]] std::optional<bool> organizationMembersCanManage() const { return m_organizationMembersCanManage; }
  [[nodiscard]] std::optional<bool> organizationMembersCanInvite() const { return m_organizationMembersCanInvite; }
  [[nodiscard]] bool isLoadingOrganizationMembers() const { return m_isLoadingOrganizationMembers; }
  [[nodiscard]] bool isMutatingOrganizationMember() const { return m_isMutatingOrganizationMember; }
  [[nodiscard]] const std::optional<QString> &organizationMembersUnitId() const { return m_organizationMembersUnitId; }
  [[nodiscard]] const std::optional<QString> &organizationMemberError() const { return m_organizationMemberError; }
  // Advanced by every reset of the member state.
  [[nodiscard]] quint64 organizationMemberStateGeneration() const { return m_state.current(); }
  // Advanced by every reset and every member load.
  [[nodiscard]] quint64 organizationMemberRequestGeneration() const { return m_request.current(); }
  [[nodiscard]] bool canManageCurrentOrganizationMembers() const;
  [[nodiscard]] bool canInviteCurrentOrganizationMembers() const;

  // Never throws; failures end in organizationMemberError().
  QCoro::Task<> loadCurrentOrganizationMembers();
  // Throw ApiException.
  QCoro::Task<> removeOrganizationMember(OrganizationMember member);
  QCoro::Task<> updateOrganizationMemberRole(OrganizationMember member, OrganizationMemberRole role);

  // ---- For the other parts of the account state ----
  // Drops the member state (running loads and changes stop owning their result); announces when
  // asked and something was set, else with the caller's next announcement.
  void _resetOrganizationMemberState(bool notify);

 private:
  // What a member load or change found when it started.
  struct MemberRequest {
    async::Guard guard;
    std::optional<QString> token;
    QString unitId;
    // The guard alone; checked first after a wait, before anything of the account state is touched.
    explicit operator bool() const { return guard.holds(); }
  };
  using Shown = std::tuple<QList<OrganizationMember>, std::optional<bool>, std::optional<bool>, bool, bool,
                           std::optional<QString>, std::optional<QString>>;
  using MemberAction = std::function<QCoro::Task<>(AccountApi, QString)>;

  // Every endpoint of this part goes through here.
  [[nodiscard]] AccountApi organizationApi(const std::optional<QString> &token);

  [[nodiscard]] Shown _shown() const;
  void _markIfChanged(const Shown &before);
  // A load's result counts: same member state, latest load, same token, same organization selected
  // and the member state still belongs to it.
  [[nodiscard]] bool _isCurrentOrganizationMemberState(const MemberRequest &request) const;
  // A change's result counts: same member state, same token, same organization selected.
  [[nodiscard]] bool _isCurrentOrganizationMemberMutation(const MemberRequest &request) const;
  QCoro::Task<> _runOrganizationMemberMutation(MemberAction action);
  [[nodiscard]] bool _canManageOrganizationMembersFromCurrentIdentity() const;
  [[nodiscard]] static QString _formatOrganizationMemberError(const api::ApiException &error);
  void _recordOrganizationMemberFailure(const std::exception_ptr &failure, const QString &fallback);

  SessionState &m_session;
  IdentityContextState &m_identity;
  OrganizationWorkspaceState &m_organizations;

  QList<OrganizationMember> m_organizationMembers;
  std::optional<bool> m_organizationMembersCanManage;
  std::optional<bool> m_organizationMembersCanInvite;
  bool m_isLoadingOrganizationMembers = false;
  bool m_isMutatingOrganizationMember = false;
  std::optional<QString> m_organizationMembersUnitId;
  std::optional<QString> m_organizationMemberError;

  // Last members: they die first, so no suspended operation sees a half-destroyed part as current.
  // Every request of this part's clients: aborted when it goes away (before its generations die).
  net::RequestScope m_requestScope;
  async::Generation m_request;
  async::Generation m_state;
  // Advanced once, by dispose().
  async::Generation m_life;
};

}  // namespace veltro::account
