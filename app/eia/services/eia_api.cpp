// External authorization and scoped EIA review endpoints.

#include "eia/services/eia_api.h"

#include "api/api_endpoint_support.h"
#include "files/services/files_api.h"

#include <QSet>

namespace veltro::eia {

using namespace std::chrono_literals;

using api::ApiException;
using api::ApiService;
using api::QueryParameters;
namespace fileapi = api::fileapi;

namespace {

using fileapi::utf8;

QString eiaScope(const std::optional<QString> &contextId) {
  const QString context = fileapi::trimmed(contextId);
  return context.isEmpty() ? QStringLiteral("personal") : context;
}

const QSet<QString> &authorizationStatuses() {
  static const QSet<QString> statuses{QStringLiteral("draft"),   QStringLiteral("active"),  QStringLiteral("paused"),
                                      QStringLiteral("revoked"), QStringLiteral("expired"), QStringLiteral("cancelled")};
  return statuses;
}

QCoro::Task<ExternalAuthorizationListResponse> listAuthorizations(ApiService api, QUrl url) {
  const Json data = co_await fileapi::fetchData(api, "GET", std::move(url), api._getHeaders(), nullptr, 10s);
  co_return ExternalAuthorizationListResponse::fromJson(data);
}

QCoro::Task<ExternalAuthorizationDetailResponse> authorizationDetail(ApiService api, qint64 authorizationId) {
  if (authorizationId <= 0) throw ApiException(QStringLiteral("请选择有效的外部授权记录"), 0);
  const QUrl url = ApiService::withQuery(ApiService::endpointUrl(u"external_authorizations.php"),
                                         {{QStringLiteral("action"), QStringLiteral("detail")},
                                          {QStringLiteral("id"), QString::number(authorizationId)}});
  const Json data = co_await fileapi::fetchData(api, "GET", url, api._getHeaders(), nullptr, 10s);
  co_return ExternalAuthorizationDetailResponse::fromJson(data);
}

Json draftBody(const QString &title, const QString &description, const QString &supplementNote) {
  Json body = Json::object();
  body["title"] = utf8(title);
  body["description"] = utf8(description);
  body["supplementNote"] = utf8(supplementNote);
  body["relatedFileIds"] = Json::array();
  return body;
}

QCoro::Task<Json> submitDraft(ApiService api, QString description, QString supplementNote, QString title) {
  const QString cleanTitle = title.trimmed();
  const QString cleanDescription = description.trimmed();
  const QString cleanNote = supplementNote.trimmed();
  if (cleanTitle.isEmpty()) throw ApiException(QStringLiteral("草稿标题不能为空"), 0);
  if (cleanDescription.isEmpty() && cleanNote.isEmpty()) {
    throw ApiException(QStringLiteral("草稿内容或补充说明至少填写一项"), 0);
  }
  const Json body = draftBody(cleanTitle, cleanDescription, cleanNote);
  co_return co_await fileapi::fetchObject(api, "POST", ApiService::endpointUrl(u"external_authorization_drafts.php"),
                                          api._getHeaders(), ApiService::jsonBody(body), 12s);
}

QCoro::Task<Json> getEiaAction(ApiService api, QString action, std::optional<QString> contextId,
                               QueryParameters extra) {
  const QString scope = eiaScope(contextId);
  QueryParameters query{{QStringLiteral("action"), action}};
  query.append(extra);
  query.append(EiaApi::buildEiaReviewScopeQueryParameters(scope));
  const QUrl url = ApiService::withQuery(ApiService::endpointUrl(u"ai_chat_workflows.php"), query);
  co_return co_await fileapi::fetchObject(api, "GET", url, fileapi::workflowHeaders(api, scope), nullptr, 30s);
}

// One attempt of the report upload. Transport failures stay net::HttpError so that the retry can
// tell them apart; the caller maps them after the retries.
QCoro::Task<Json> eiaUploadAttempt(ApiService api, files::PickedFile file, QString clientRequestId, QString scope,
                                   QString experienceCode, QString validationType) {
  const QString path = file.existingPath();
  if (path.isEmpty()) throw ApiException(QStringLiteral("当前平台无法获取上传文件路径"), 0);
  auto body = std::make_shared<net::MultipartBody>();
  body->addField(QStringLiteral("action"), QStringLiteral("eia_upload"));
  body->addField(QStringLiteral("context_id"), scope);
  body->addField(QStringLiteral("validation_type"), validationType.trimmed());
  if (const QString code = experienceCode.trimmed(); !code.isEmpty()) {
    body->addField(QStringLiteral("experience_code"), code);
  }
  body->addField(QStringLiteral("client_request_id"), clientRequestId);
  // The report's own name travels as a field; the part header carries a plain ASCII transport name.
  body->addField(QStringLiteral("original_filename_utf8"), file.name.trimmed());
  body->addFile(QStringLiteral("file"), files::FilesApi::uploadTransportFileName(file.name), path,
                "application/octet-stream");

  QueryParameters query{{QStringLiteral("action"), QStringLiteral("eia_upload")}};
  query.append(EiaApi::buildEiaReviewScopeQueryParameters(scope));
  net::HttpRequest request;
  request.method = "POST";
  request.url = ApiService::withQuery(ApiService::endpointUrl(u"ai_chat_workflows.php"), query);
  request.headers = fileapi::workflowHeaders(api, scope, false);
  request.body = std::move(body);
  request.timeout = 0ms;
  request.firstByteTimeout = fileapi::limit(300s);
  const net::HttpResponse response = co_await api._sendRequest(std::move(request));
  co_return fileapi::requireObject(ApiService::_handleResponse(response));
}

QCoro::Task<Json> uploadEiaProject(ApiService api, files::PickedFile file, QString clientRequestId,
                                   std::optional<QString> contextId, QString experienceCode, QString validationType,
                                   ApiService::RetryDelay delay) {
  const QString scope = eiaScope(contextId);
  // One id for every attempt, so that the server recognises a repeated upload.
  const QString requestId = fileapi::normalizeWorkflowRequestId(clientRequestId);
  try {
    co_return co_await fileapi::retryTransient(
        [api, file, requestId, scope, experienceCode, validationType](int) {
          return eiaUploadAttempt(api, file, requestId, scope, experienceCode, validationType);
        },
        std::move(delay));
  } catch (const net::HttpError &error) {
    if (error.kind() == net::HttpFailure::Socket) throw ApiException(QStringLiteral("上传失败，网络连接异常"), 0);
    if (error.kind() == net::HttpFailure::Timeout) throw ApiException(QStringLiteral("上传超时，请稍后查看项目列表"), 0);
    throw;
  }
}

}  // namespace

EiaApi::EiaApi(ApiService core, net::RequestScope &scope) : m_core(core.withScope(&scope)) {}

QCoro::Task<ExternalAuthorizationListResponse> EiaApi::getExternalAuthorizations(
    std::optional<QString> status) const {
  QueryParameters query{{QStringLiteral("action"), QStringLiteral("list")}, {QStringLiteral("limit"), QStringLiteral("50")}};
  const QString filter = fileapi::trimmed(status).toLower();
  if (authorizationStatuses().contains(filter)) query.append({QStringLiteral("status"), filter});
  return listAuthorizations(m_core,
                            ApiService::withQuery(ApiService::endpointUrl(u"external_authorizations.php"), query));
}

QCoro::Task<ExternalAuthorizationDetailResponse> EiaApi::getExternalAuthorizationDetail(
    qint64 authorizationId) const {
  return authorizationDetail(m_core, authorizationId);
}

QCoro::Task<Json> EiaApi::submitExternalAuthorizationDraft(QString description, QString supplementNote,
                                                           QString title) const {
  return submitDraft(m_core, std::move(description), std::move(supplementNote), std::move(title));
}

QueryParameters EiaApi::buildEiaReviewScopeQueryParameters(const std::optional<QString> &contextId) {
  return {{QStringLiteral("context_id"), eiaScope(contextId)}};
}

QCoro::Task<Json> EiaApi::_getScopedEiaReviewAction(QString action, std::optional<QString> contextId,
                                                    QueryParameters queryParameters) const {
  return getEiaAction(m_core, std::move(action), std::move(contextId), std::move(queryParameters));
}

QCoro::Task<Json> EiaApi::getScopedEiaReviewProjects(std::optional<QString> contextId) const {
  return _getScopedEiaReviewAction(QStringLiteral("eia_projects"), std::move(contextId));
}

QCoro::Task<Json> EiaApi::getScopedEiaReviewBootstrap(std::optional<QString> contextId) const {
  return _getScopedEiaReviewAction(QStringLiteral("eia_bootstrap"), std::move(contextId));
}

QCoro::Task<Json> EiaApi::getScopedEiaReviewProjectResultEntry(QString projectId,
                                                               std::optional<QString> contextId) const {
  return _getScopedEiaReviewAction(QStringLiteral("eia_result_entry"), std::move(contextId),
                                   {{QStringLiteral("id"), projectId.trimmed()}});
}

QCoro::Task<Json> EiaApi::uploadScopedEiaReviewProject(files::PickedFile file, QString clientRequestId,
                                                       std::optional<QString> contextId, QString experienceCode,
                                                       QString validationType, ApiService::RetryDelay delay) const {
  return uploadEiaProject(m_core, std::move(file), std::move(clientRequestId), std::move(contextId),
                          std::move(experienceCode), std::move(validationType), std::move(delay));
}

}  // namespace veltro::eia
