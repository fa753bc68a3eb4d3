/*
 * Wraps an ApiService for the organization screens' operations. Listing, joining, creating,
 * inviting and member changes go to the ApiService method of the same purpose, which builds the
 * payload and trims its text. Profile updates, leaving or dissolving, and action codes have their
 * bodies built here and go straight to _postOrganizationWorkspace. Both ways use the same reply
 * rules, so failures reach the caller as exceptions, also from methods that return nothing.
 */
#include "services/account/organization_workspace_api.h"

namespace veltro::account {
namespace {

// expectedRevision is sent as a JSON number, the other values as strings. Nothing is trimmed, so
// spaces and line breaks in the introduction and announcement survive.
Json profileBody(const QString &unitId, const QString &introduction, const QString &announcementText,
                 qint64 expectedRevision, const QString &requestId) {
  return Json{{"action", "update_profile"},
              {"unitId", json::str(unitId)},
              {"introduction", json::str(introduction)},
              {"announcementText", json::str(announcementText)},
              {"expectedRevision", expectedRevision},
              {"requestId", json::str(requestId)}};
}

Json leaveBody(const QString &unitId, bool dissolve, const QString &challengeId, const QString &code,
               const QString &requestId) {
  // One flag selects between two operations that share the same fields; "dissolve" and "leave" are
  // the exact words the request carries.
  return Json{{"action", dissolve ? "dissolve" : "leave"},
              {"unitId", json::str(unitId)},
              {"challengeId", json::str(challengeId)},
              {"code", json::str(code)},
              {"requestId", json::str(requestId)}};
}

Json actionCodeBody(const QString &unitId, bool dissolve) {
  return Json{{"action", "send_action_code"},
              {"unitId", json::str(unitId)},
              {"operation", dissolve ? "dissolve" : "leave"}};
}

}  // namespace

// Every call copies the client before its first suspension, so it stays valid when this wrapper is
// gone before the answer arrives.

OrganizationWorkspaceApi::OrganizationWorkspaceApi(api::ApiService api) : m_api(std::move(api)) {}

QCoro::Task<Json> OrganizationWorkspaceApi::list() const {
  const api::ApiService api = m_api;
  co_return co_await api.listOrganizationWorkspaces();
}

QCoro::Task<OrganizationMemberDirectory> OrganizationWorkspaceApi::listMembers(QString unitId) const {
  const api::ApiService api = m_api;
  // The reply is kept in a local until the directory has been built from it, so fromJson never
  // works on a temporary.
  const Json reply = co_await api.listOrganizationMembers(unitId);
  co_return OrganizationMemberDirectory::fromJson(reply);
}

QCoro::Task<Json> OrganizationWorkspaceApi::join(QString inviteCode) const {
  const api::ApiService api = m_api;
  co_return co_await api.joinOrganizationWorkspace(inviteCode);
}

QCoro::Task<Json> OrganizationWorkspaceApi::create(QString name) const {
  const api::ApiService api = m_api;
  co_return co_await api.createOrganizationWorkspace(name);
}

QCoro::Task<> OrganizationWorkspaceApi::removeMember(QString memberId, QString unitId) const {
  // The reply map is dropped, but it has been parsed by then: a refusal by the server still throws
  // out of this call.
  const api::ApiService api = m_api;
  (void)co_await api.removeOrganizationMember(memberId, unitId);
}

QCoro::Task<> OrganizationWorkspaceApi::updateMember(QString memberId, OrganizationMemberRole role,
                                                     QString unitId) const {
  // The enum is turned into its wire text here, since ApiService takes the role as a plain string.
  const api::ApiService api = m_api;
  (void)co_await api.updateOrganizationMember(memberId, organization_member_role::wireValue(role), unitId);
}

QCoro::Task<Json> OrganizationWorkspaceApi::createInvite(QString unitId) const {
  const api::ApiService api = m_api;
  co_return co_await api.createOrganizationInvite(unitId);
}

QCoro::Task<> OrganizationWorkspaceApi::updateProfile(QString unitId, QString introduction, QString announcementText,
                                                      qint64 expectedRevision, QString requestId) const {
  const api::ApiService api = m_api;
  // The caller's request id goes out unchanged, unlike removeMember, where each call gets a new
  // one. A caller can therefore repeat an update under the same id.
  Json body = profileBody(unitId, introduction, announcementText, expectedRevision, requestId);
  (void)co_await api._postOrganizationWorkspace(std::move(body));
}

QCoro::Task<> OrganizationWorkspaceApi::leaveOrDissolve(QString unitId, bool dissolve, QString challengeId,
                                                        QString code, QString requestId) const {
  const api::ApiService api = m_api;
  // challengeId comes from the reply of an earlier sendActionCode, so that call has to be made
  // first; code is what the user enters for that challenge.
  Json body = leaveBody(unitId, dissolve, challengeId, code, requestId);
  (void)co_await api._postOrganizationWorkspace(std::move(body));
}

QCoro::Task<Json> OrganizationWorkspaceApi::sendActionCode(QString unitId, bool dissolve) const {
  const api::ApiService api = m_api;
  Json body = actionCodeBody(unitId, dissolve);
  // The reply is returned to the caller, who needs its "challengeId" for leaveOrDissolve.
  co_return co_await api._postOrganizationWorkspace(std::move(body));
}

}  // namespace veltro::account
