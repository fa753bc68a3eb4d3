#pragma once
// The client of the service's JSON API. A client is an immutable value made for one session token
// (absent before sign-in); making a new one is cheap, and many may live at once.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "services/api_exception.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {

using QueryParameters = QList<std::pair<QString, QString>>;

class ApiService {
 public:
  // The window in which a business record may still be written, as an error object reports it.
  struct BusinessWriteWindowError {
    std::optional<bool> readOnly;
    std::optional<QString> reason;
    std::optional<QString> windowEndsAt;
    std::optional<QString> diagnosticId;
  };

  static constexpr const char *kJsonContentType = "application/json; charset=utf-8";
  static constexpr const char *kAcceptType = "application/json";
  static constexpr const char *kPlatform = "windows";
  static constexpr const char *kCapabilities =
      "structured-upgrade-v1,organization-context-v1,pending-todos-v2,release-identity-v1";
  static constexpr const char *kIdentityContextHeader = "X-VEltro-Identity-Context";

  ApiService(std::optional<QString> token, QString baseUrl);

  [[nodiscard]] const std::optional<QString> &token() const { return m_token; }
  [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }

  // A copy whose requests are aborted with the given scope (a page or service that goes away).
  [[nodiscard]] ApiService withScope(net::RequestScope *scope) const;

  // The service base address, trimmed, with one trailing "/" removed.
  [[nodiscard]] static QString _normalizeBaseUrl();
  // The service base address constant (build setting) followed by "/" and the endpoint's file name.
  [[nodiscard]] static QUrl endpointUrl(QStringView fileName);

  [[nodiscard]] net::HttpHeaders _getHeaders(bool includeAuth = true, bool isJson = true) const;
  [[nodiscard]] static net::HttpHeaders buildClientIdentityHeaders();
  [[nodiscard]] net::HttpHeaders _headersWithOptionalIdentityContext(const std::optional<QString> &contextId,
                                                                     bool isJson = true) const;
  [[nodiscard]] static QueryParameters buildIdentityContextQueryParameters(const std::optional<QString> &contextId);
  // Appends query parameters to an address (nothing for an empty list).
  [[nodiscard]] static QUrl withQuery(QUrl url, const QueryParameters &parameters);

  // Decodes a finished answer through the service's envelope: the envelope's "data" (null when
  // absent), or throws a member of the ApiException family.
  static Json _handleResponse(const net::HttpResponse &response);
  // A JSON object as a string-keyed map; anything else gives an empty map.
  [[nodiscard]] static Json _mapFromDynamic(const Json &value);

  // Reads a server error object into an exception (AppUpgradeRequiredException for 426 or
  // "app_upgrade_required"). Never fails. Throw the result with `raise()`.
  [[nodiscard]] static std::unique_ptr<ApiException> buildApiExceptionFromPayload(const Json &payload,
                                                                                 qint64 fallbackErrorCode = 0);
  [[nodiscard]] static BusinessWriteWindowError _extractBusinessWriteWindow(const Json &payload, const Json *detail);
  [[nodiscard]] static qint64 _parseErrorCode(const Json *value, qint64 fallback);
  [[nodiscard]] static std::optional<QString> _trimmedString(const Json *value);
  [[nodiscard]] static std::optional<bool> _parseBool(const Json *value);

  // Sends one request of an endpoint with its own time-out. A socket failure becomes an ApiException
  // with code 0 and `networkFailureText`; a time-out reaches the caller as the HTTP client's error.
  [[nodiscard]] QCoro::Task<net::HttpResponse> _send(QByteArray method, QUrl url, net::HttpHeaders headers,
                                                     std::shared_ptr<net::HttpBody> body,
                                                     std::chrono::milliseconds timeout,
                                                     QString networkFailureText) const;
  // A JSON body for _send.
  [[nodiscard]] static std::shared_ptr<net::HttpBody> jsonBody(const Json &value);

  // ---- Sign-in, user and identity endpoints (api_service_account.cpp) ----
  // Each returns the envelope's data object (ApiTypeError when it is no object). Sign-in, code and
  // recovery calls send no authorization. `class AgreementConsentPayload` is the type of
  // models/agreement_consent_payload.h, named here without including it.
  [[nodiscard]] QCoro::Task<Json> login(QString phone, QString password,
                                        class AgreementConsentPayload agreement) const;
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

  // Organization workspaces, one endpoint "organization_workspace.php" with its own reply rules
  // (api_service_organization.cpp). Each returns the reply map.
  [[nodiscard]] QCoro::Task<Json> listOrganizationWorkspaces() const;
  [[nodiscard]] QCoro::Task<Json> listOrganizationMembers(QString unitId) const;
  [[nodiscard]] QCoro::Task<Json> joinOrganizationWorkspace(QString inviteCode) const;
  [[nodiscard]] QCoro::Task<Json> createOrganizationWorkspace(QString name) const;
  [[nodiscard]] QCoro::Task<Json> createOrganizationInvite(QString unitId) const;
  // Each call sends a new random request id.
  [[nodiscard]] QCoro::Task<Json> removeOrganizationMember(QString memberId, QString unitId) const;
  [[nodiscard]] QCoro::Task<Json> updateOrganizationMember(QString memberId, QString role, QString unitId) const;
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
  static Json parseOrganizationWorkspaceResponse(const net::HttpResponse &response);
  // ---- end of sign-in, user and identity endpoints ----

  // ---- File, upload, workflow, device, archive and knowledge-base endpoints (api_service_files.cpp and kin) ----
  // ---- end of file and other endpoints ----

 private:
  std::optional<QString> m_token;
  QString m_baseUrl;
  QPointer<net::RequestScope> m_scope;
};

}  // namespace veltro
