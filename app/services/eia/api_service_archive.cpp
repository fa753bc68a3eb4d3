// Environmental archive, external authorization and EIA review endpoints of ApiService.

#include "models/eia/external_authorization.h"
#include "models/files/picked_file.h"
#include "services/api/api_endpoint_support.h"

#include <QSet>
#include <algorithm>

namespace veltro::api {

using namespace std::chrono_literals;

namespace {

using fileapi::addTrimmed;
using fileapi::utf8;

// The fallback makes a second pass harmless: a blank id becomes "personal", and "personal" stays
// "personal". getEiaAction relies on this, since it resolves the scope and then hands it to a
// builder that resolves it again.
QString eiaScope(const std::optional<QString> &contextId) {
  const QString context = fileapi::trimmed(contextId);
  return context.isEmpty() ? QStringLiteral("personal") : context;
}

// Shared path of the three archive reads: the context id is checked first, and that checked value
// goes to both the query builder and the headers, so the two can't disagree. All parameters are
// taken by value because they must live in the coroutine frame while the request is awaited;
// references to a caller's temporaries could dangle.
QCoro::Task<Json> getArchiveData(ApiService api, std::optional<QString> contextId,
                                 std::function<QueryParameters(const QString &)> buildQuery) {
  const QString context = ApiService::requireFileIdentityContextId(contextId);
  const QUrl url = ApiService::withQuery(api._fileEndpointUri(QStringLiteral("/file_spaces.php")), buildQuery(context));
  co_return co_await fileapi::fetchObject(api, "GET", url, api._headersWithOptionalIdentityContext(context), nullptr,
                                          20s);
}

// "entity:<...>:<id>" sends "entityId"; any other key sends "viewId": the last part of a key with a
// colon, the whole key without one; an empty id sends neither.
void addWorkspaceView(QueryParameters &query, const std::optional<QString> &viewKey) {
  // Traced: "entity:company:42" gives kind "entity" and id "42", so entityId=42 is sent;
  // "folder:7" gives viewId=7; "recent" has no colon and gives viewId=recent. "entity:" ends in an
  // empty part, so nothing is added.
  const QString key = fileapi::trimmed(viewKey);
  const QStringList parts = key.split(u':');
  QString kind;
  QString id = key;
  if (parts.size() >= 2) {
    // Only the kind is lowercased, so "Entity:x:A9" still counts as an entity while its id keeps
    // the case "A9".
    kind = parts.first().toLower();
    id = parts.last();
  }
  if (id.isEmpty()) return;
  query.append({kind == u"entity" ? QStringLiteral("entityId") : QStringLiteral("viewId"), id});
}

// The set is built once, on first use. Lookups are case-sensitive and the entries are lowercase,
// so a caller must lowercase its value first, as getExternalAuthorizations does.
const QSet<QString> &authorizationStatuses() {
  static const QSet<QString> statuses{QStringLiteral("draft"),   QStringLiteral("active"),  QStringLiteral("paused"),
                                      QStringLiteral("revoked"), QStringLiteral("expired"), QStringLiteral("cancelled")};
  return statuses;
}

QCoro::Task<eia::ExternalAuthorizationListResponse> listAuthorizations(ApiService api, QUrl url) {
  const Json data = co_await fileapi::fetchData(api, "GET", std::move(url), api._getHeaders(), nullptr, 10s);
  co_return eia::ExternalAuthorizationListResponse::fromJson(data);
}

// The id check runs before any request is built. As this is a coroutine, the exception reaches the
// caller when it awaits the task, not at the call itself.
QCoro::Task<eia::ExternalAuthorizationDetailResponse> authorizationDetail(ApiService api, qint64 authorizationId) {
  if (authorizationId <= 0) throw ApiException(QStringLiteral("请选择有效的外部授权记录"), 0);
  const QUrl url = ApiService::withQuery(ApiService::endpointUrl(u"external_authorizations.php"),
                                         {{QStringLiteral("action"), QStringLiteral("detail")},
                                          {QStringLiteral("id"), QString::number(authorizationId)}});
  const Json data = co_await fileapi::fetchData(api, "GET", url, api._getHeaders(), nullptr, 10s);
  co_return eia::ExternalAuthorizationDetailResponse::fromJson(data);
}

// Expects values that are already trimmed and checked by submitDraft. The list of related files is
// always sent, and always empty.
Json draftBody(const QString &title, const QString &description, const QString &supplementNote) {
  Json body = Json::object();
  body["title"] = utf8(title);
  body["description"] = utf8(description);
  body["supplementNote"] = utf8(supplementNote);
  body["relatedFileIds"] = Json::array();
  return body;
}

// The parameters run description, note, title, while draftBody takes title, description, note. All
// are plain strings, so a swapped pair compiles without complaint.
QCoro::Task<Json> submitDraft(ApiService api, QString description, QString supplementNote, QString title) {
  const QString cleanTitle = title.trimmed();
  const QString cleanDescription = description.trimmed();
  const QString cleanNote = supplementNote.trimmed();
  if (cleanTitle.isEmpty()) throw ApiException(QStringLiteral("草稿标题不能为空"), 0);
  // One of the two texts is enough: a description of only spaces with the note "see annex" passes,
  // and the description then goes out as an empty string.
  if (cleanDescription.isEmpty() && cleanNote.isEmpty()) {
    throw ApiException(QStringLiteral("草稿内容或补充说明至少填写一项"), 0);
  }
  const Json body = draftBody(cleanTitle, cleanDescription, cleanNote);
  co_return co_await fileapi::fetchObject(api, "POST", ApiService::endpointUrl(u"external_authorization_drafts.php"),
                                          api._getHeaders(), ApiService::jsonBody(body), 12s);
}

// Common path of the EIA reads. For the action "eia_result_entry" with the extra id=12 and a blank
// context, the query holds action, id=12 and context_id=personal, in that order. The headers are
// built from the same resolved scope as the query.
QCoro::Task<Json> getEiaAction(ApiService api, QString action, std::optional<QString> contextId,
                               QueryParameters extra) {
  const QString scope = eiaScope(contextId);
  QueryParameters query{{QStringLiteral("action"), action}};
  query.append(extra);
  query.append(ApiService::buildEiaReviewScopeQueryParameters(scope));
  const QUrl url = ApiService::withQuery(ApiService::endpointUrl(u"ai_chat_workflows.php"), query);
  co_return co_await fileapi::fetchObject(api, "GET", url, api._aiChatWorkflowHeaders(scope), nullptr, 30s);
}

// One attempt of the report upload. Transport failures stay net::HttpError so that the retry can
// tell them apart; the caller maps them after the retries.
QCoro::Task<Json> eiaUploadAttempt(ApiService api, files::PickedFile file, QString clientRequestId, QString scope,
                                   QString experienceCode, QString validationType) {
  // Checked before the body is built, because the file part is added by its path on disk; a picked
  // file without one can't be sent this way.
  const QString path = file.existingPath();
  if (path.isEmpty()) throw ApiException(QStringLiteral("当前平台无法获取上传文件路径"), 0);
  // The body is built afresh in each attempt and then moved into the request, so a retry never
  // reuses one that an earlier attempt has handed over.
  auto body = std::make_shared<net::MultipartBody>();
  body->addField(QStringLiteral("action"), QStringLiteral("eia_upload"));
  body->addField(QStringLiteral("context_id"), scope);
  body->addField(QStringLiteral("validation_type"), validationType.trimmed());
  // An empty experience code is left out altogether, whereas validation_type is sent even when it
  // is empty.
  if (const QString code = experienceCode.trimmed(); !code.isEmpty()) {
    body->addField(QStringLiteral("experience_code"), code);
  }
  body->addField(QStringLiteral("client_request_id"), clientRequestId);
  // The report's own name travels as a field; the part header carries a plain ASCII transport name.
  body->addField(QStringLiteral("original_filename_utf8"), file.name.trimmed());
  body->addFile(QStringLiteral("file"), ApiService::uploadTransportFileName(file.name), path,
                "application/octet-stream");

  // The action and the scope are repeated in the URL although the form already carries them. Both
  // copies come from the same values, so change them together.
  QueryParameters query{{QStringLiteral("action"), QStringLiteral("eia_upload")}};
  query.append(ApiService::buildEiaReviewScopeQueryParameters(scope));
  net::HttpRequest request;
  request.method = "POST";
  request.url = ApiService::withQuery(ApiService::endpointUrl(u"ai_chat_workflows.php"), query);
  request.headers = api._aiChatWorkflowHeaders(scope, false);
  request.body = std::move(body);
  request.timeout = 0ms;
  request.firstByteTimeout = fileapi::limit(300s);
  const net::HttpResponse response = co_await api._sendRequest(std::move(request));
  co_return fileapi::requireObject(ApiService::_handleResponse(response));
}

// Resolves the scope and the request id once, then runs eiaUploadAttempt under the retry helper.
// Transport errors turn into user texts only out here: mapped inside an attempt, they would no
// longer be the net::HttpError that tells the helper a retry may help.
QCoro::Task<Json> uploadEiaProject(ApiService api, files::PickedFile file, QString clientRequestId,
                                   std::optional<QString> contextId, QString experienceCode, QString validationType,
                                   ApiService::RetryDelay delay) {
  const QString scope = eiaScope(contextId);
  // One id for every attempt, so that the server recognises a repeated upload.
  const QString requestId = ApiService::normalizeAiChatWorkflowRequestId(clientRequestId);
  try {
    // The lambda keeps its own copies and passes copies on, so a second attempt starts from the
    // same file, scope and request id as the first. The attempt number isn't used.
    co_return co_await ApiService::retryAiChatWorkflowTransient(
        [api, file, requestId, scope, experienceCode, validationType](int) {
          return eiaUploadAttempt(api, file, requestId, scope, experienceCode, validationType);
        },
        std::move(delay));
  } catch (const net::HttpError &error) {
    // Only these two kinds get a text of their own; any other HttpError is rethrown unchanged.
    if (error.kind() == net::HttpFailure::Socket) throw ApiException(QStringLiteral("上传失败，网络连接异常"), 0);
    // After a timeout the client can't tell whether the server received the report, so the text
    // sends the user to the project list instead of calling the upload failed.
    if (error.kind() == net::HttpFailure::Timeout) throw ApiException(QStringLiteral("上传超时，请稍后查看项目列表"), 0);
    throw;
  }
}

}  // namespace

// Like the other public reads here, this is no coroutine itself: it passes a copy of the service
// to the helper and returns the helper's task, so the pending work doesn't depend on this object
// staying alive.
QCoro::Task<Json> ApiService::getEnvironmentalArchiveOverview(std::optional<QString> contextId) const {
  return getArchiveData(*this, std::move(contextId), [](const QString &context) {
    return QueryParameters{{QStringLiteral("action"), QStringLiteral("archive_overview")},
                           {QStringLiteral("contextId"), context}};
  });
}

QCoro::Task<Json> ApiService::searchEnvironmentalArchive(std::optional<QString> contextId,
                                                         EnvironmentalArchiveSearch search) const {
  // The filter is captured by copy because the builder is moved into the coroutine of
  // getArchiveData and must not point back into this call.
  return getArchiveData(*this, std::move(contextId), [search](const QString &context) {
    QueryParameters query{{QStringLiteral("action"), QStringLiteral("files")},
                          {QStringLiteral("space"), QStringLiteral("environmental_archive")},
                          {QStringLiteral("contextId"), context},
                          {QStringLiteral("limit"), QStringLiteral("50")},
                          {QStringLiteral("offset"), QString::number(std::clamp<qint64>(search.offset, 0, 2147483648LL))}};
    addTrimmed(query, QStringLiteral("cursor"), search.cursor);
    addTrimmed(query, QStringLiteral("q"), search.keyword);
    addTrimmed(query, QStringLiteral("enterprise"), search.enterprise);
    addTrimmed(query, QStringLiteral("validityStatus"), search.validityStatus);
    addTrimmed(query, QStringLiteral("createdFrom"), search.createdFrom);
    addTrimmed(query, QStringLiteral("createdTo"), search.createdTo);
    return query;
  });
}

// Searches from offset and filters as a default-constructed EnvironmentalArchiveSearch sets them.
QCoro::Task<Json> ApiService::searchEnvironmentalArchive(std::optional<QString> contextId) const {
  return searchEnvironmentalArchive(std::move(contextId), EnvironmentalArchiveSearch());
}

// Cursor, query and view key share one type and stand side by side, so check their order at every
// call; the compiler won't notice a swap.
QCoro::Task<Json> ApiService::searchArchiveWorkspace(std::optional<QString> contextId, std::optional<QString> cursor,
                                                     std::optional<QString> query,
                                                     std::optional<QString> viewKey) const {
  return getArchiveData(*this, std::move(contextId), [cursor, query, viewKey](const QString &context) {
    QueryParameters parameters{{QStringLiteral("action"), QStringLiteral("archive_search")},
                               {QStringLiteral("contextId"), context},
                               {QStringLiteral("limit"), QStringLiteral("50")}};
    addTrimmed(parameters, QStringLiteral("q"), query);
    addWorkspaceView(parameters, viewKey);
    addTrimmed(parameters, QStringLiteral("cursor"), cursor);
    return parameters;
  });
}

// An unknown status is dropped, not refused: " Active " becomes status=active, while "closed"
// sends no status at all and so asks for the unfiltered list.
QCoro::Task<eia::ExternalAuthorizationListResponse> ApiService::getExternalAuthorizations(
    std::optional<QString> status) const {
  QueryParameters query{{QStringLiteral("action"), QStringLiteral("list")}, {QStringLiteral("limit"), QStringLiteral("50")}};
  const QString filter = fileapi::trimmed(status).toLower();
  if (authorizationStatuses().contains(filter)) query.append({QStringLiteral("status"), filter});
  return listAuthorizations(*this, withQuery(endpointUrl(u"external_authorizations.php"), query));
}

QCoro::Task<eia::ExternalAuthorizationDetailResponse> ApiService::getExternalAuthorizationDetail(
    qint64 authorizationId) const {
  return authorizationDetail(*this, authorizationId);
}

QCoro::Task<Json> ApiService::submitExternalAuthorizationDraft(QString description, QString supplementNote,
                                                               QString title) const {
  return submitDraft(*this, std::move(description), std::move(supplementNote), std::move(title));
}

// Yields exactly one parameter whatever the input, so callers can append it without a check: a
// blank id gives context_id=personal, " c7 " gives context_id=c7. The reads and the upload both
// use it, which keeps their scope rule the same.
QueryParameters ApiService::buildEiaReviewScopeQueryParameters(const std::optional<QString> &contextId) {
  return {{QStringLiteral("context_id"), eiaScope(contextId)}};
}

// The three public reads below differ only in the action and the extra parameters they pass here;
// scope, headers and timeout are settled once in getEiaAction.
QCoro::Task<Json> ApiService::_getScopedEiaReviewAction(QString action, std::optional<QString> contextId,
                                                        QueryParameters queryParameters) const {
  return getEiaAction(*this, std::move(action), std::move(contextId), std::move(queryParameters));
}

QCoro::Task<Json> ApiService::getScopedEiaReviewProjects(std::optional<QString> contextId) const {
  return _getScopedEiaReviewAction(QStringLiteral("eia_projects"), std::move(contextId));
}

QCoro::Task<Json> ApiService::getScopedEiaReviewBootstrap(std::optional<QString> contextId) const {
  return _getScopedEiaReviewAction(QStringLiteral("eia_bootstrap"), std::move(contextId));
}

QCoro::Task<Json> ApiService::getScopedEiaReviewProjectResultEntry(QString projectId,
                                                                   std::optional<QString> contextId) const {
  // The project id travels as an extra parameter and is trimmed first, so " 12 " is sent as id=12.
  return _getScopedEiaReviewAction(QStringLiteral("eia_result_entry"), std::move(contextId),
                                   {{QStringLiteral("id"), projectId.trimmed()}});
}

// Takes the retry delay as an argument and only passes it on, so a caller can set the waiting
// between attempts without touching the upload.
QCoro::Task<Json> ApiService::uploadScopedEiaReviewProject(files::PickedFile file, QString clientRequestId,
                                                           std::optional<QString> contextId, QString experienceCode,
                                                           QString validationType, RetryDelay delay) const {
  return uploadEiaProject(*this, std::move(file), std::move(clientRequestId), std::move(contextId),
                          std::move(experienceCode), std::move(validationType), std::move(delay));
}

}  // namespace veltro::api
