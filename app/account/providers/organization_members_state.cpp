// The member part: the member directory of the selected organization, member changes and the
// member rights of the current identity.

#include "account/providers/organization_members_state.h"

#include "account/models/organization_member_directory.h"
#include "account/providers/account_state_internal.h"
#include "account/providers/identity_context_state.h"
#include "account/providers/organization_workspace_state.h"
#include "account/providers/session_state.h"

namespace veltro::account {

using namespace auth_internal;

OrganizationMembersState::OrganizationMembersState(AccountChanges &changes, SessionState &session,
                                                   IdentityContextState &identity,
                                                   OrganizationWorkspaceState &organizations, QObject *parent)
    : AccountFacet(changes, parent), m_session(session), m_identity(identity), m_organizations(organizations) {}

OrganizationMembersState::~OrganizationMembersState() = default;

void OrganizationMembersState::dispose() {
  m_state.next();
  m_request.next();
  m_life.next();
}

AccountApi OrganizationMembersState::organizationApi(const std::optional<QString> &token) {
  return AccountApi(SessionState::createApiService(token), m_requestScope);
}

OrganizationMembersState::Shown OrganizationMembersState::_shown() const {
  return Shown{m_organizationMembers,          m_organizationMembersCanManage, m_organizationMembersCanInvite,
               m_isLoadingOrganizationMembers, m_isMutatingOrganizationMember, m_organizationMembersUnitId,
               m_organizationMemberError};
}

void OrganizationMembersState::_markIfChanged(const Shown &before) {
  if (_shown() != before) markChanged();
}

void OrganizationMembersState::_resetOrganizationMemberState(bool notify) {
  m_state.next();
  m_request.next();
  const Shown before = _shown();
  m_organizationMembers.clear();
  m_organizationMembersCanManage.reset();
  m_organizationMembersCanInvite.reset();
  m_organizationMembersUnitId.reset();
  m_organizationMemberError.reset();
  m_isLoadingOrganizationMembers = false;
  m_isMutatingOrganizationMember = false;
  _markIfChanged(before);
  if (notify) announce();
}

bool OrganizationMembersState::_isCurrentOrganizationMemberState(const MemberRequest &request) const {
  const auto &selected = m_organizations.selectedOrganizationWorkspace();
  return request && request.token == m_session.sessionToken() && selected && selected->id() == request.unitId &&
         m_organizationMembersUnitId == request.unitId;
}

bool OrganizationMembersState::_isCurrentOrganizationMemberMutation(const MemberRequest &request) const {
  const auto &selected = m_organizations.selectedOrganizationWorkspace();
  return request && request.token == m_session.sessionToken() && selected && selected->id() == request.unitId;
}

// A refusal (403) also withdraws the member rights shown until the next load.
void OrganizationMembersState::_recordOrganizationMemberFailure(const std::exception_ptr &failure,
                                                                const QString &fallback) {
  const Failure f = classify(failure);
  if (!f.isApi()) {
    m_organizationMemberError = fallback;
    return;
  }
  m_organizationMemberError = _formatOrganizationMemberError(*f.api);
  if (f.kind == Failure::Kind::api && f.api->errorCode() == 403) {
    m_organizationMembersCanManage = false;
    m_organizationMembersCanInvite = false;
  }
}

QString OrganizationMembersState::_formatOrganizationMemberError(const api::ApiException &error) {
  logApiException(QStringLiteral("organization members"), error);
  if (error.errorCode() == 403) return QStringLiteral("你暂时无法查看或管理单位成员");
  const QString unavailable = QStringLiteral("单位成员服务暂不可用，请稍后重试");
  if (error.errorCode() == 404) return unavailable;
  const QString message = error.message().trimmed();
  if (message.isEmpty() || message.contains(QStringLiteral("不支持的操作")) ||
      SessionState::_isTechnicalApiException(error)) {
    return unavailable;
  }
  return message;
}

bool OrganizationMembersState::_canManageOrganizationMembersFromCurrentIdentity() const {
  if (!m_organizations._hasSelectedOrganization()) return false;
  const auto summary = m_session.permissionSummary();
  if (!summary) return false;
  const Json &raw = summary->raw();
  const auto readList = [&raw](std::initializer_list<std::string_view> keys) {
    QStringList items;
    for (const auto listKey : keys) {
      const Json *value = json::find(raw, listKey);
      if (value == nullptr || !value->is_array()) continue;
      for (const Json &item : *value) {
        const QString text = item.is_null() ? QString() : json::toText(&item).trimmed().toLower();
        if (!text.isEmpty()) items.append(text);
      }
      break;
    }
    return items;
  };
  if (readList({"deniedActions", "denied_actions", "deniedAllowedActions", "denied_allowed_actions"})
          .contains(QStringLiteral("managemembers"))) {
    return false;
  }
  if (readList({"deniedPermissionCodes", "denied_permission_codes"}).contains(QStringLiteral("org.member.manage"))) {
    return false;
  }
  const OrganizationMemberRole role = m_organizations.selectedOrganizationWorkspace()->memberRole();
  if (role == OrganizationMemberRole::owner || role == OrganizationMemberRole::manager) return true;
  for (const auto flagKey : {"manageMembers", "manage_members"}) {
    const Json *value = json::find(raw, flagKey);
    if (value == nullptr) continue;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return json::toDouble(value) != 0;
    if (value->is_string()) {
      const QString text = json::toText(value).trimmed().toLower();
      if (text == u"true" || text == u"1" || text == u"yes") return true;
      if (text == u"false" || text == u"0" || text == u"no") return false;
    }
  }
  return summary->hasPermission(QStringLiteral("manageMembers"));
}

bool OrganizationMembersState::canManageCurrentOrganizationMembers() const {
  if (!m_organizations._hasSelectedOrganization()) return false;
  if (m_organizationMembersUnitId == m_organizations.selectedOrganizationWorkspace()->id() &&
      m_organizationMembersCanManage) {
    return *m_organizationMembersCanManage;
  }
  return _canManageOrganizationMembersFromCurrentIdentity();
}

bool OrganizationMembersState::canInviteCurrentOrganizationMembers() const {
  if (!m_organizations._hasSelectedOrganization()) return false;
  if (m_organizationMembersUnitId == m_organizations.selectedOrganizationWorkspace()->id() &&
      m_organizationMembersCanInvite) {
    return *m_organizationMembersCanInvite;
  }
  return canManageCurrentOrganizationMembers();
}

QCoro::Task<> OrganizationMembersState::loadCurrentOrganizationMembers() {
  if (m_session.status() != AuthStatus::authenticated || !m_session.sessionToken() ||
      !m_organizations._hasSelectedOrganization()) {
    _resetOrganizationMemberState(true);
    co_return;
  }
  m_request.next();
  const MemberRequest request{m_state.guard() & m_request.guard(), m_session.sessionToken(),
                              m_organizations.selectedOrganizationWorkspace()->id()};
  const Shown before = _shown();
  if (m_organizationMembersUnitId != request.unitId) {
    m_organizationMembers.clear();
    m_organizationMembersCanManage.reset();
    m_organizationMembersCanInvite.reset();
  }
  m_organizationMembersUnitId = request.unitId;
  m_isLoadingOrganizationMembers = true;
  m_organizationMemberError.reset();
  _markIfChanged(before);
  announce();

  std::exception_ptr failure;
  const Shown loading = _shown();
  try {
    const OrganizationMemberDirectory directory =
        OrganizationMemberDirectory::fromJson(co_await organizationApi(request.token).listOrganizationMembers(request.unitId));
    if (request && _isCurrentOrganizationMemberState(request)) {
      m_organizationMembers = directory.members();
      m_organizationMembersCanManage = directory.canManageMembers();
      m_organizationMembersCanInvite = directory.canInviteMembers();
      m_organizationMemberError.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!request || !_isCurrentOrganizationMemberState(request)) co_return;
  if (failure) _recordOrganizationMemberFailure(failure, QStringLiteral("单位成员加载失败，请稍后重试"));
  m_isLoadingOrganizationMembers = false;
  _markIfChanged(loading);
  announce();
}

QCoro::Task<> OrganizationMembersState::_runOrganizationMemberMutation(MemberAction action) {
  if (m_session.status() != AuthStatus::authenticated || !m_session.sessionToken() ||
      !m_organizations._hasSelectedOrganization()) {
    throw api::ApiException(QStringLiteral("请先选择一个单位"), 0);
  }
  if (!canManageCurrentOrganizationMembers()) throw api::ApiException(QStringLiteral("你暂时无法管理单位成员"), 403);
  if (m_isMutatingOrganizationMember) throw api::ApiException(QStringLiteral("成员信息正在更新，请稍候"), 0);
  const async::Guard life = m_life.guard();
  const MemberRequest request{m_state.guard(), m_session.sessionToken(),
                              m_organizations.selectedOrganizationWorkspace()->id()};
  const Shown before = _shown();
  m_isMutatingOrganizationMember = true;
  m_organizationMemberError.reset();
  _markIfChanged(before);
  announce();

  std::exception_ptr failure;
  try {
    co_await action(organizationApi(request.token), request.unitId);
    if (request && _isCurrentOrganizationMemberMutation(request)) {
      co_await loadCurrentOrganizationMembers();
      if (request && _isCurrentOrganizationMemberMutation(request)) {
        // The user's own rights may have changed with the member change.
        co_await m_session.fetchUserInfo();
        if (request && _isCurrentOrganizationMemberMutation(request)) co_await m_identity.refreshIdentityContexts();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (_isCurrentOrganizationMemberMutation(request)) {
    const Shown ending = _shown();
    m_isMutatingOrganizationMember = false;
    if (failure) _recordOrganizationMemberFailure(failure, QStringLiteral("成员信息更新失败，请稍后重试"));
    _markIfChanged(ending);
    announce();
  }
  if (!failure) co_return;
  if (classify(failure).isApi()) std::rethrow_exception(failure);
  throw api::ApiException(QStringLiteral("成员信息更新失败，请稍后重试"), 0);
}

QCoro::Task<> OrganizationMembersState::removeOrganizationMember(OrganizationMember member) {
  if (!member.canRemove() || !member.canBeManaged()) throw api::ApiException(QStringLiteral("无法移除这位成员"), 403);
  const QString memberId = member.id();
  co_await _runOrganizationMemberMutation([memberId](AccountApi api, QString unitId) -> QCoro::Task<> {
    (void)co_await api.removeOrganizationMember(memberId, unitId);
  });
}

QCoro::Task<> OrganizationMembersState::updateOrganizationMemberRole(OrganizationMember member,
                                                                    OrganizationMemberRole role) {
  if (member.role() == role) co_return;
  if (!member.canEditRole() || !member.canBeManaged()) {
    throw api::ApiException(QStringLiteral("无法调整这位成员的角色"), 403);
  }
  const QString memberId = member.id();
  co_await _runOrganizationMemberMutation([memberId, role](AccountApi api, QString unitId) -> QCoro::Task<> {
    (void)co_await api.updateOrganizationMember(memberId, organization_member_role::wireValue(role), unitId);
  });
}

}  // namespace veltro::account
