#pragma once
// The client of the service's JSON API. A client is an immutable value made for one session token
// (absent before sign-in); making a new one is cheap, and many may live at once.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "services/api/api_exception.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AgreementConsentPayload;
}
namespace veltro::files {
struct PickedFile;
}
namespace veltro::chat {
struct AiChatWorkflowArtifactDownload;
}
namespace veltro::monitoring {
struct Hj212ModelType;
}
namespace veltro::eia {
struct ExternalAuthorizationListResponse;
struct ExternalAuthorizationDetailResponse;
}

namespace veltro::api {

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
                                        account::AgreementConsentPayload agreement) const;
  [[nodiscard]] QCoro::Task<Json> loginWithCode(QString phone, QString code, account::AgreementConsentPayload agreement) const;
  // A code request without an agreement sends only "phonenum".
  [[nodiscard]] QCoro::Task<Json> sendVerificationCode(QString phone) const;
  [[nodiscard]] QCoro::Task<Json> sendVerificationCode(QString phone, account::AgreementConsentPayload agreement) const;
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
  // The time-out of an endpoint of this block. Tests shrink them (scale 1.0 in the product) so that
  // a time-out can be checked without waiting for it.
  [[nodiscard]] static std::chrono::milliseconds _accountTimeout(std::chrono::milliseconds timeout);
  static void setAccountTimeoutScaleForTesting(double scale);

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
  // A 401 is an AuthException whatever the body; other answers must be JSON objects.
  static Json parseOrganizationWorkspaceResponse(const net::HttpResponse &response);
  // ---- end of sign-in, user and identity endpoints ----

  // ---- File, upload, workflow, device, archive and knowledge-base endpoints (api_service_files.cpp and kin) ----
  // The model types named here (`struct PickedFile`, ...) live in models/picked_file.h,
  // models/hj212_model_type.h, models/ai_chat_workflow_artifact.h and models/external_authorization.h;
  // include those to call the methods that take or return them. Invalid arguments throw ArgumentError
  // (services/api_argument_error.h), which is not an ApiException.

  // Ordered text fields of a form or multipart upload; a later field of the same key replaces the
  // earlier one in its place.
  using UploadFields = QList<std::pair<QString, QString>>;
  // Waits between retries; empty means the system clock. Tests pass one that does not wait.
  using RetryDelay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

  // File space endpoints and scoped file access (api_service_files.cpp).
  // The client's own base address followed by the path ("/" put in front when missing).
  [[nodiscard]] QUrl _fileEndpointUri(const QString &path) const;
  // The trimmed id; absent or blank throws ApiException "缺少身份上下文，无法访问档案" (400).
  [[nodiscard]] static QString requireFileIdentityContextId(const std::optional<QString> &contextId);

  struct CloudFileListQuery {
    bool includeFileSummary = false;
    int limit = 50;
    qint64 offset = 0;
    std::optional<QString> cursor;
    std::optional<QString> keyword;
    std::optional<qint64> folderId;
    std::optional<QString> systemKey;
    bool rootOnly = false;
    std::optional<QString> sessionId;
    std::optional<QString> fileType;
    std::optional<QString> originType;
    bool conversationOnly = false;
    std::optional<QString> conversationQuery;
    std::optional<QString> question;
    std::optional<QString> resultType;
    std::optional<QString> createdFrom;
    std::optional<QString> createdTo;
    bool trashed = false;
  };
  // The query of listCloudFiles in its order (after the identity check).
  [[nodiscard]] static QueryParameters buildListCloudFilesQuery(const QString &contextId,
                                                                const CloudFileListQuery &options);
  [[nodiscard]] QCoro::Task<Json> listCloudFiles(std::optional<QString> contextId,
                                                 CloudFileListQuery options) const;
  [[nodiscard]] QCoro::Task<Json> listCloudFiles(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> listCloudFolders(std::optional<QString> contextId, bool trashed = false) const;
  [[nodiscard]] QCoro::Task<Json> getFileDetail(qint64 fileId, std::optional<QString> contextId) const;
  // The data list of the last 50 uploads; the context travels in the header alone.
  [[nodiscard]] QCoro::Task<Json> getUploadHistory(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> restoreCloudFile(std::optional<QString> contextId, qint64 fileId) const;
  [[nodiscard]] QCoro::Task<Json> softDeleteCloudFile(std::optional<QString> contextId, qint64 fileId) const;
  [[nodiscard]] QCoro::Task<Json> copyCloudFile(std::optional<QString> contextId, qint64 fileId,
                                                std::optional<qint64> folderId) const;
  [[nodiscard]] QCoro::Task<Json> moveCloudFile(std::optional<QString> contextId, qint64 fileId,
                                                std::optional<qint64> folderId) const;
  [[nodiscard]] QCoro::Task<Json> renameCloudFile(std::optional<QString> contextId, qint64 fileId, QString name) const;
  [[nodiscard]] QCoro::Task<Json> restoreCloudFolder(std::optional<QString> contextId, qint64 folderId) const;
  [[nodiscard]] QCoro::Task<Json> softDeleteCloudFolder(std::optional<QString> contextId, qint64 folderId) const;
  [[nodiscard]] QCoro::Task<Json> moveCloudFolder(std::optional<QString> contextId, qint64 folderId,
                                                  std::optional<qint64> parentId) const;
  [[nodiscard]] QCoro::Task<Json> renameCloudFolder(std::optional<QString> contextId, qint64 folderId,
                                                    QString name) const;
  [[nodiscard]] QCoro::Task<Json> createCloudFolder(std::optional<QString> contextId, QString name,
                                                    std::optional<qint64> parentId = std::nullopt) const;
  // The one sender of the file-space writes: {"action", "contextId", ...fields} as JSON; empties the
  // file metadata cache of this token and context after a success.
  [[nodiscard]] QCoro::Task<Json> _postFileSpaceAction(QString action, std::optional<QString> contextId,
                                                       Json fields) const;
  // Posts the caller's map to "handle_feedback.php" (no identity header).
  [[nodiscard]] QCoro::Task<> sendFeedback(Json payload) const;
  // Headers of a scoped download or preview: "authorization", the identity header, the client
  // identity headers. ArgumentError on sessionToken, then contextId.
  [[nodiscard]] static net::HttpHeaders buildScopedFileAccessHeaders(const QString &contextId,
                                                                     const QString &sessionToken);
  // "<service API base>/public_file_access.php?id=..&contextId=..[&preview=true]"; the token is
  // checked but never put into the address. ArgumentError on fileId, sessionToken, contextId.
  [[nodiscard]] static QUrl buildScopedFileDownloadUri(const QString &contextId, qint64 fileId,
                                                       const QString &sessionToken, bool preview = false);

  // Whole-file uploads (api_service_uploads.cpp).
  struct UploadFilePart {
    QString fieldName;    // "file"
    QString fileName;     // the transport name
    QByteArray contentType;
    QString path;         // streamed from this file when not empty
    QByteArray bytes;     // otherwise these bytes
    qint64 length = 0;
  };
  [[nodiscard]] static UploadFilePart buildUploadMultipartFile(const files::PickedFile &file);
  [[nodiscard]] static QString uploadTransportFileName(const QString &name);
  [[nodiscard]] static QByteArray uploadContentTypeForFileName(const QString &name);
  // Sets a field in place (same key) or appends it.
  static void setUploadField(UploadFields &fields, const QString &key, const QString &value);
  [[nodiscard]] QCoro::Task<Json> uploadFile(QString category, files::PickedFile file, std::optional<QString> contextId,
                                             UploadFields fields = {}) const;
  [[nodiscard]] QCoro::Task<Json> uploadCloudFile(files::PickedFile file, std::optional<QString> contextId,
                                                  std::optional<QString> uploadRequestId = std::nullopt,
                                                  std::optional<qint64> folderId = std::nullopt,
                                                  std::optional<QString> originType = std::nullopt) const;

  // Resumable chunked upload (api_service_uploads.cpp). `fields` must hold "upload_request_id".
  static constexpr qint64 kResumableChunkSize = 1048576;
  static constexpr qint64 kResumableMinChunkSize = 262144;
  static constexpr qint64 kResumableMaxChunkSize = 8388608;
  static constexpr qint64 kResumableSliceSize = 65536;
  [[nodiscard]] QCoro::Task<Json> uploadFileResumable(QString category, files::PickedFile file,
                                                      std::optional<QString> contextId, UploadFields fields,
                                                      std::function<bool()> isCancelled = {},
                                                      std::function<void(qint64 sent, qint64 total)> onProgress = {},
                                                      RetryDelay delay = {}) const;

  // AI chat attachment workflows (api_service_workflows.cpp).
  [[nodiscard]] net::HttpHeaders _aiChatWorkflowHeaders(const QString &contextId, bool isJson = true) const;
  [[nodiscard]] static QueryParameters buildAiChatWorkflowScopeQueryParameters(const QString &chatSessionId,
                                                                               const QString &contextId);
  [[nodiscard]] static QueryParameters buildAiChatWorkflowDiscoveryQueryParameters(
      const std::optional<QString> &chatSessionId, const QString &contextId);
  [[nodiscard]] static Json buildAiChatWorkflowScopedPayload(Json payload, const QString &chatSessionId,
                                                             const QString &contextId);
  [[nodiscard]] QCoro::Task<Json> getAiChatAttachmentWorkflowStatus(QString workflowId, QString chatSessionId,
                                                                    QString contextId, bool refresh) const;
  // Every page of the context's (and session's) workflows, at most about 10000.
  [[nodiscard]] QCoro::Task<QList<Json>> getAiChatAttachmentWorkflows(
      QString contextId, std::optional<QString> chatSessionId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<chat::AiChatWorkflowArtifactDownload> downloadValidatedAiChatWorkflowArtifact(
      QString workflowId, QString artifactName, QString chatSessionId, QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> startAiChatSpreadsheetWorkflow(QString workflowId, QString chatSessionId,
                                                                 QString contextId, QString mode,
                                                                 QString requirement) const;
  [[nodiscard]] QCoro::Task<Json> startAiChatEiaWorkflow(QString workflowId, QString chatSessionId,
                                                         QString classification, QString contextId, QString prompt,
                                                         QString reviewCode, QString validationType) const;
  [[nodiscard]] QCoro::Task<Json> restartAiChatAttachmentWorkflow(QString workflowId, QString chatSessionId,
                                                                  QString classification, QString clientRequestId,
                                                                  QString contextId, QString prompt) const;
  [[nodiscard]] QCoro::Task<Json> recognizeAiChatAttachmentWorkflow(QString chatSessionId, QString classification,
                                                                    QString clientRequestId, QString contextId,
                                                                    qint64 fileId, QString prompt,
                                                                    QString sourceMessageId) const;
  [[nodiscard]] QCoro::Task<Json> cancelAiChatAttachmentWorkflow(QString workflowId, QString chatSessionId,
                                                                 QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> getAiChatEiaEntitlement(QString chatSessionId, QString contextId) const;
  // Posts {action-keys..., context_id, chat_session_id} and returns the envelope's data as a map.
  [[nodiscard]] QCoro::Task<Json> _postAiChatWorkflow(Json payload, QString chatSessionId, QString contextId,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                                      bool outcomeUnknownOnTransportFailure = false) const;
  // Sends the request (its own time-out is `timeout`) and maps transport failures: with the
  // outcome unknown, a time-out or transport failure becomes 503 "START_OUTCOME_UNKNOWN".
  [[nodiscard]] QCoro::Task<net::HttpResponse> awaitAiChatWorkflowPostResponse(
      net::HttpRequest request, bool outcomeUnknownOnTransportFailure, std::chrono::milliseconds timeout) const;
  [[nodiscard]] static bool shouldFallbackAiChatWorkflowDiscovery(const ApiException &exception);
  // Runs the operation with attempt 1; a socket failure or time-out is tried once more after 300 ms.
  [[nodiscard]] static QCoro::Task<Json> retryAiChatWorkflowTransient(std::function<QCoro::Task<Json>(int attempt)> operation,
                                                                     RetryDelay delay = {});
  // Lower-case UUID; empty gives a new v4 UUID; anything else throws ArgumentError "请求标识格式无效".
  [[nodiscard]] static QString normalizeAiChatWorkflowRequestId(const QString &value);

  // Device, HJ 212, map and facility reads (api_service_devices.cpp).
  [[nodiscard]] static QUrl buildAiDevicesUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiDeviceDetailsUrl(const QString &machineId, const QString &sensorId, bool withSeries,
                                                    const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildHj212DeviceDashboardUrl(const std::optional<QString> &contextId, const QString &mn,
                                                         monitoring::Hj212ModelType model,
                                                         const std::optional<QString> &metricCode);
  [[nodiscard]] static QUrl buildAiDeviceMapGeofencesUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiDeviceMapHeatmapUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiDeviceMapPointsUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiFacilityDashboardUrl(bool includeDetails, const std::optional<QString> &contextId,
                                                        const std::optional<QString> &facilityPublicId);
  [[nodiscard]] static QUrl _buildAiDeviceMapUrl(const QString &path, const QueryParameters &query);
  [[nodiscard]] QCoro::Task<Json> getAiDevices(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceDetails(QString machineId, QString sensorId, bool withSeries,
                                                     std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getHj212DeviceDashboard(std::optional<QString> contextId, QString mn,
                                                          monitoring::Hj212ModelType model,
                                                          std::optional<QString> metricCode = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapConfig() const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapGeofences(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapHeatmap(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapPoints(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiFacilityDashboard(bool includeDetails, std::optional<QString> contextId = std::nullopt,
                                                         std::optional<QString> facilityPublicId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiFacilityReports(std::optional<QString> contextId, std::optional<qint64> facilityId,
                                                       int limit, std::optional<QString> objectId, int offset) const;
  [[nodiscard]] QCoro::Task<Json> getAiFacilityReportDetail(qint64 reportId, std::optional<QString> contextId,
                                                            std::optional<QString> objectId = std::nullopt) const;

  // Archive, external authorizations and EIA review (api_service_archive.cpp).
  struct EnvironmentalArchiveSearch {
    std::optional<QString> createdFrom;
    std::optional<QString> createdTo;
    std::optional<QString> cursor;
    std::optional<QString> enterprise;
    std::optional<QString> keyword;
    qint64 offset = 0;
    std::optional<QString> validityStatus;
  };
  [[nodiscard]] QCoro::Task<Json> getEnvironmentalArchiveOverview(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> searchEnvironmentalArchive(std::optional<QString> contextId,
                                                             EnvironmentalArchiveSearch search) const;
  [[nodiscard]] QCoro::Task<Json> searchEnvironmentalArchive(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> searchArchiveWorkspace(std::optional<QString> contextId,
                                                         std::optional<QString> cursor = std::nullopt,
                                                         std::optional<QString> query = std::nullopt,
                                                         std::optional<QString> viewKey = std::nullopt) const;
  [[nodiscard]] QCoro::Task<eia::ExternalAuthorizationListResponse> getExternalAuthorizations(
      std::optional<QString> status = std::nullopt) const;
  [[nodiscard]] QCoro::Task<eia::ExternalAuthorizationDetailResponse> getExternalAuthorizationDetail(
      qint64 authorizationId) const;
  [[nodiscard]] QCoro::Task<Json> submitExternalAuthorizationDraft(QString description, QString supplementNote,
                                                                   QString title) const;
  // {"context_id": trimmed id, or "personal"}.
  [[nodiscard]] static QueryParameters buildEiaReviewScopeQueryParameters(const std::optional<QString> &contextId);
  [[nodiscard]] QCoro::Task<Json> _getScopedEiaReviewAction(QString action, std::optional<QString> contextId,
                                                            QueryParameters queryParameters = {}) const;
  [[nodiscard]] QCoro::Task<Json> getScopedEiaReviewProjects(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> getScopedEiaReviewBootstrap(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> getScopedEiaReviewProjectResultEntry(QString projectId,
                                                                       std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> uploadScopedEiaReviewProject(files::PickedFile file, QString clientRequestId,
                                                               std::optional<QString> contextId,
                                                               QString experienceCode, QString validationType,
                                                               RetryDelay delay = {}) const;

  // AI result archive and knowledge-base submissions (api_service_archive_candidates.cpp).
  static constexpr const char16_t *kRedactionMark = u"[已移除敏感信息]";
  [[nodiscard]] QCoro::Task<Json> submitAiResultArchiveCandidate(QString content, std::optional<QString> contextId,
                                                                 Json payload, Json scope, Json sourceRef,
                                                                 QString summary, QString title) const;
  [[nodiscard]] QCoro::Task<Json> submitSecondaryKbCandidate(QString answer, std::optional<QString> contextId,
                                                             Json evidence, QDateTime observedAt,
                                                             QDateTime producedAt, double confidence,
                                                             double priorityScore, QString question,
                                                             Json sourceRef) const;
  [[nodiscard]] static Json buildAiResultArchiveCandidateSubmitPayload(const QString &content,
                                                                       const std::optional<QString> &contextId,
                                                                       const Json &payload, const Json &scope,
                                                                       const Json &sourceRef, const QString &summary,
                                                                       const QString &title);
  [[nodiscard]] static Json buildSecondaryKbCandidateSubmitPayload(const QString &answer, const Json &evidence,
                                                                   const QDateTime &observedAt,
                                                                   const QDateTime &producedAt, double confidence,
                                                                   double priorityScore, const QString &question,
                                                                   const Json &sourceRef);
  [[nodiscard]] static QString sanitizeSecondaryKbEvidenceText(const QString &text);
  [[nodiscard]] static Json buildSecondaryKbFeedbackSourceRef(const QString &answer, const Json &context,
                                                              const QString &messageId, const QString &question,
                                                              const QString &screen,
                                                              const std::optional<QString> &conversationId = std::nullopt,
                                                              const std::optional<QString> &clientTurnId = std::nullopt,
                                                              const QString &feedbackType = QStringLiteral("accepted_answer"));
  [[nodiscard]] static QString buildSecondaryKbTextHash(const QString &text);
  [[nodiscard]] static QString _sanitizeAiResultArchiveText(const QString &text);
  [[nodiscard]] static Json _sanitizeAiResultArchiveMap(const Json &map);
  [[nodiscard]] static bool _isForbiddenAiResultArchiveClientKey(const QString &key);
  [[nodiscard]] static Json _sanitizeSecondaryKbSourceRef(const Json &map);
  [[nodiscard]] static bool _isSensitiveSecondaryKbSourceRefKey(const QString &key);
  // Credentials, bearer tokens, link queries and fragments, and mobile numbers of free text, in place.
  [[nodiscard]] static QString _sanitizeSensitiveText(const QString &text);
  [[nodiscard]] static Json _handleSecondaryKbResponse(const net::HttpResponse &response, const QString &label);

  // Sends a prepared request under this client's scope; transport failures pass as net::HttpError.
  [[nodiscard]] QCoro::Task<net::HttpResponse> _sendRequest(net::HttpRequest request) const;
  [[nodiscard]] QCoro::Task<std::unique_ptr<net::HttpStream>> _openRequest(net::HttpRequest request) const;
  // ---- end of file and other endpoints ----

 private:
  std::optional<QString> m_token;
  QString m_baseUrl;
  QPointer<net::RequestScope> m_scope;
};

}  // namespace veltro::api
