#pragma once
// The thin client of the organization endpoint, made for one session token. Keeps no state besides
// its ApiService; the account state makes a fresh one whenever it needs one.

#include "foundation/json/json.h"
#include "models/account/organization_member_directory.h"
#include "models/account/organization_member_role.h"
#include "services/api/api_service.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace veltro::account {

class OrganizationWorkspaceApi {
 public:
  explicit OrganizationWorkspaceApi(api::ApiService api);

  [[nodiscard]] const api::ApiService &api() const { return m_api; }

  // The reply map; read it with OrganizationWorkspaceSnapshot::fromJson.
  [[nodiscard]] QCoro::Task<Json> list() const;
  [[nodiscard]] QCoro::Task<OrganizationMemberDirectory> listMembers(QString unitId) const;
  // The reply maps; read them with OrganizationWorkspaceMutation::fromJson.
  [[nodiscard]] QCoro::Task<Json> join(QString inviteCode) const;
  [[nodiscard]] QCoro::Task<Json> create(QString name) const;
  [[nodiscard]] QCoro::Task<> removeMember(QString memberId, QString unitId) const;
  [[nodiscard]] QCoro::Task<> updateMember(QString memberId, OrganizationMemberRole role, QString unitId) const;
  // The reply map; read it with OrganizationInvite::fromJson.
  [[nodiscard]] QCoro::Task<Json> createInvite(QString unitId) const;
  // The values are sent as given; the caller makes the request id.
  [[nodiscard]] QCoro::Task<> updateProfile(QString unitId, QString introduction, QString announcementText,
                                            qint64 expectedRevision, QString requestId) const;
  [[nodiscard]] QCoro::Task<> leaveOrDissolve(QString unitId, bool dissolve, QString challengeId, QString code,
                                              QString requestId) const;
  // The reply carries "challengeId", "phoneLabel" and "retryAfterSeconds".
  [[nodiscard]] QCoro::Task<Json> sendActionCode(QString unitId, bool dissolve) const;

 private:
  api::ApiService m_api;
};

}  // namespace veltro::account
