#pragma once
// The client of the sign-in, user, identity and organization workspace endpoints. Made over a client
// core and the request scope of its owner: every request it sends ends when that scope goes away.
// A cheap value; the account state makes a fresh one whenever it needs one.

#include "foundation/json/json.h"
#include "account/models/agreement_consent_payload.h"
#include "api/api_service.h"

#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {

class AccountApi {
 public:
  AccountApi(api::ApiService core, net::RequestScope &scope);

  [[nodiscard]] const api::ApiService &core() const { return m_core; }

  // ---- Sign-in, user and identity ----
  // Each returns the envelope's data object (ApiTypeError when it is no object). Sign-in, code and
  // recovery calls send no authorization.
  [[nodiscard]] QCoro::Task<Json> login(QString phone, QString password, AgreementConsentPayload agreement) const;
  [[nodiscard]] QCoro::Task<Json> loginWithCode(QString phone, QString code, AgreementConsentPayload agreement) const;
  // A code request without an agreement sends only "phonenum".
  [[nodiscard]] QCoro::Task<Json> sendVerificationCode(QString phone) const;
  [[nodiscard]] QCoro::Task<Json> sendVerificationCode(QString phone, AgreementConsentPayload agreement) const;
  [[nodiscard]] QCoro::Task<> findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code,
                                                   QString newPassword) const;
  // Nothing without a token; otherwise best effort: every failure is logged and swallowed.
  [[nodiscard]] QCoro::Task<> logout() const;
  [[nodiscard]] QCoro::Task<Json> getUserInfo() const;
  [[nodiscard]] QCoro::Task<Json> getUserIdentityContexts() const;
  [[nodiscard]] QCoro::Task<Json> switchIdentityContext(QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> getPermissionSummary(std::optional<QString> contextId = std::nullopt) const;
  // {"contextId": the trimmed id, or "personal" when blank}.
  [[nodiscard]] static Json buildSwitchIdentityContextPayload(const QString &contextId);
  // The time-out of an endpoint of this client. Tests shrink them (scale 1.0 in the product) so that
  // a time-out can be checked without waiting for it.
  [[nodiscard]] static std::chrono::milliseconds _accountTimeout(std::chrono::milliseconds timeout);
  static void setAccountTimeoutScaleForTesting(double scale);

  // ---- Organization workspaces ----
  // One endpoint "organization_workspace.php" with its own reply rules; each returns the reply map.
  // Read the list with OrganizationWorkspaceSnapshot::fromJson, join and create with
  // OrganizationWorkspaceMutation::fromJson, the invite with OrganizationInvite::fromJson.
  [[nodiscard]] QCoro::Task<Json> listOrganizationWorkspaces() const;
  // Read it with OrganizationMemberDirectory::fromJson.
  [[nodiscard]] QCoro::Task<Json> listOrganizationMembers(QString unitId) const;
  [[nodiscard]] QCoro::Task<Json> joinOrganizationWorkspace(QString inviteCode) const;
  [[nodiscard]] QCoro::Task<Json> createOrganizationWorkspace(QString name) const;
  [[nodiscard]] QCoro::Task<Json> createOrganizationInvite(QString unitId) const;
  // Each call sends a new random request id.
  [[nodiscard]] QCoro::Task<Json> removeOrganizationMember(QString memberId, QString unitId) const;
  // `role` is the wire value (organization_member_role::wireValue).
  [[nodiscard]] QCoro::Task<Json> updateOrganizationMember(QString memberId, QString role, QString unitId) const;
  // The values are sent as given; the caller makes the request id.
  [[nodiscard]] QCoro::Task<> updateOrganizationProfile(QString unitId, QString introduction, QString announcementText,
                                                        qint64 expectedRevision, QString requestId) const;
  [[nodiscard]] QCoro::Task<> leaveOrDissolveOrganization(QString unitId, bool dissolve, QString challengeId,
                                                          QString code, QString requestId) const;
  // The reply carries "challengeId", "phoneLabel" and "retryAfterSeconds".
  [[nodiscard]] QCoro::Task<Json> sendOrganizationActionCode(QString unitId, bool dissolve) const;
  // The one sender of the POST operations: the body as JSON, the reply read by the rules below.
  [[nodiscard]] QCoro::Task<Json> _postOrganizationWorkspace(Json body) const;
  [[nodiscard]] static Json buildListOrganizationMembersPayload(const QString &unitId);
  [[nodiscard]] static Json buildJoinOrganizationWorkspacePayload(const QString &inviteCode);
  [[nodiscard]] static Json buildCreateOrganizationWorkspacePayload(const QString &name);
  [[nodiscard]] static Json buildRemoveOrganizationMemberPayload(const QString &memberId, const QString &unitId,
                                                                 const QString &requestId);
  [[nodiscard]] static Json buildUpdateOrganizationMemberPayload(const QString &memberId, const QString &role,
                                                                 const QString &unitId, const QString &requestId);
  [[nodiscard]] static Json buildCreateOrganizationInvitePayload(const QString &unitId);
  // A 401 is an AuthException whatever the body; other answers must be JSON objects.
  static Json parseOrganizationWorkspaceResponse(const net::HttpResponse &response);

 private:
  api::ApiService m_core;
};

}  // namespace veltro::account
