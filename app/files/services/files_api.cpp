// File space endpoints and scoped file access.

#include "files/services/files_api.h"

#include "foundation/config/build_config.h"
#include "api/api_argument_error.h"
#include "api/api_endpoint_support.h"
#include "files/services/file_metadata_cache.h"

#include <QUrlQuery>
#include <algorithm>

namespace veltro::files {

using namespace std::chrono_literals;

using api::ApiException;
using api::ApiService;
using api::ApiTypeError;
using api::ArgumentError;
using api::QueryParameters;
namespace fileapi = api::fileapi;

namespace {

using fileapi::addFlag;
using fileapi::addTrimmed;
using fileapi::utf8;

using QueryBuilder = std::function<QueryParameters(const QString &checkedContextId)>;

// The shared GET path of the listing, detail and upload history reads. The id is trimmed once, and
// that same value goes to both the query builder and the identity header, so the two cannot
// disagree. As this is a coroutine, a missing identity does not throw at the call: the exception
// is kept in the task and comes out where the task is awaited. With requireMap false the data is
// returned unchecked, and the caller must test its shape.
QCoro::Task<Json> getFileSpaceData(ApiService api, std::optional<QString> contextId, QString path,
                                   QueryBuilder buildQuery, std::chrono::milliseconds timeout, bool requireMap) {
  // The identity check comes before anything is built or sent.
  const QString context = FilesApi::requireFileIdentityContextId(contextId);
  // The builder gets the checked id, not the caller's raw one, so a context given as " 7 " reaches
  // the query as "7".
  const QUrl url = ApiService::withQuery(api._fileEndpointUri(path), buildQuery(context));
  Json data = co_await fileapi::fetchData(api, "GET", url, api._headersWithOptionalIdentityContext(context), nullptr,
                                          timeout);
  if (requireMap) co_return fileapi::requireObject(std::move(data));
  co_return data;
}

// Passes requireMap as false because this endpoint answers with a list, which the object check
// would refuse; the list check is made here instead. The builder ignores its context argument and
// sends the fixed limit of 50.
QCoro::Task<Json> getUploadHistoryList(ApiService api, std::optional<QString> contextId) {
  Json data = co_await getFileSpaceData(
      api, std::move(contextId), QStringLiteral("/get_upload_history.php"),
      [](const QString &) { return QueryParameters{{QStringLiteral("limit"), QStringLiteral("50")}}; }, 10s, false);
  // An absent list is not read as an empty one: data of null throws with "got null", while an
  // empty array passes.
  if (!data.is_array()) {
    throw ApiTypeError(std::string("expected a JSON list as the answer's data, got ") + data.type_name());
  }
  co_return data;
}

// Builds the body of a write, for example
// {"action":"move_file","contextId":"7","fileId":12,"folderId":null}.
Json fileSpaceBody(const QString &action, const QString &contextId, const Json &fields) {
  Json body = Json::object();
  body["action"] = utf8(action);
  body["contextId"] = utf8(contextId);
  // Fields that are not an object, such as null, add nothing. The copy runs after the two fixed
  // keys are set, so a field named "action" or "contextId" would replace them; callers must keep
  // those names out of their fields.
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
  }
  return body;
}

// Checks the identity before the body is built, then uses the trimmed id in three places: the
// body, the header and the cache key. They must stay the same value, or the write would go to one
// context while the cached entries of another were dropped.
QCoro::Task<Json> postFileSpaceAction(ApiService api, QString action, std::optional<QString> contextId, Json fields) {
  const QString context = FilesApi::requireFileIdentityContextId(contextId);
  const Json body = fileSpaceBody(action, context, fields);
  Json data = co_await fileapi::fetchData(api, "POST", api._fileEndpointUri(QStringLiteral("/file_spaces.php")),
                                          api._headersWithOptionalIdentityContext(context), ApiService::jsonBody(body),
                                          20s);
  // An exception from the request or from this object check skips the invalidation below, so the
  // entries of this token and context stay in the cache in that case.
  Json map = fileapi::requireObject(std::move(data));
  // Only a successful write makes the cached listings stale.
  FileMetadataCache::invalidateSession(api.token(), context);
  co_return map;
}

Json idField(const char *key, qint64 id) {
  Json fields = Json::object();
  fields[key] = id;
  return fields;
}

// Writes an explicit JSON null for an absent id instead of leaving the key out. A move without a
// target therefore sends "folderId":null, and one with target 5 sends "folderId":5.
Json optionalIdField(Json fields, const char *key, const std::optional<qint64> &id) {
  fields[key] = id ? Json(*id) : Json(nullptr);
  return fields;
}

// The name goes out as given: it is neither trimmed nor refused when empty.
Json nameField(Json fields, const QString &name) {
  fields["name"] = utf8(name);
  return fields;
}

// The reply's data is dropped, but an exception from the request still reaches whoever awaits the
// task.
QCoro::Task<> postFeedback(ApiService api, Json payload) {
  (void)co_await fileapi::fetchData(api, "POST", ApiService::endpointUrl(u"handle_feedback.php"), api._getHeaders(),
                                    ApiService::jsonBody(payload), 10s);
}

}  // namespace

// Only blankness is tested, not the form of the id: " 42 " gives "42", and so would any other
// text.
QString FilesApi::requireFileIdentityContextId(const std::optional<QString> &contextId) {
  const QString id = fileapi::trimmed(contextId);
  if (id.isEmpty()) throw ApiException(QStringLiteral("缺少身份上下文，无法访问档案"), 400);
  return id;
}

// Does not check the context itself; a caller that skips requireFileIdentityContextId can put an
// empty contextId into the query.
QueryParameters FilesApi::buildListCloudFilesQuery(const QString &contextId, const CloudFileListQuery &options) {
  QueryParameters query{{QStringLiteral("action"), QStringLiteral("files")},
                        {QStringLiteral("space"), QStringLiteral("cloud")}};
  addFlag(query, QStringLiteral("includeFileSummary"), options.includeFileSummary);
  query.append({QStringLiteral("contextId"), contextId});
  // Out-of-range values are pulled in, not refused: 0 becomes 1 and 500 becomes 100, so a caller
  // that pages by its own limit must stay within 1 to 100 or its offsets will not match the rows
  // returned.
  query.append({QStringLiteral("limit"), QString::number(std::clamp(options.limit, 1, 100))});
  // The upper bound is 2^31, one more than a 32-bit int holds, so the clamp is done in qint64;
  // naming the type also lets the int 0 and the long long bound be used together. A negative
  // offset becomes 0.
  query.append({QStringLiteral("offset"), QString::number(std::clamp<qint64>(options.offset, 0, 2147483648LL))});
  addTrimmed(query, QStringLiteral("cursor"), options.cursor);
  addTrimmed(query, QStringLiteral("q"), options.keyword);
  // Zero and negative ids are left out just like an absent one, so folderId 0 does not ask for the
  // root; rootOnly is a separate parameter.
  if (options.folderId && *options.folderId > 0) {
    query.append({QStringLiteral("folderId"), QString::number(*options.folderId)});
  }
  addTrimmed(query, QStringLiteral("systemKey"), options.systemKey);
  addFlag(query, QStringLiteral("rootOnly"), options.rootOnly);
  addTrimmed(query, QStringLiteral("sessionId"), options.sessionId);
  addTrimmed(query, QStringLiteral("fileType"), options.fileType);
  addTrimmed(query, QStringLiteral("originType"), options.originType);
  addFlag(query, QStringLiteral("conversationOnly"), options.conversationOnly);
  addTrimmed(query, QStringLiteral("conversationQuery"), options.conversationQuery);
  addTrimmed(query, QStringLiteral("question"), options.question);
  addTrimmed(query, QStringLiteral("resultType"), options.resultType);
  addTrimmed(query, QStringLiteral("createdFrom"), options.createdFrom);
  addTrimmed(query, QStringLiteral("createdTo"), options.createdTo);
  addFlag(query, QStringLiteral("trashed"), options.trashed);
  return query;
}

// Keeps a core bound to the given scope. The methods below hand that core by value to the
// coroutines that do the work, so a task started here does not refer back to this object and may
// outlive it.
FilesApi::FilesApi(ApiService core, net::RequestScope &scope) : m_core(core.withScope(&scope)) {}

QCoro::Task<Json> FilesApi::listCloudFiles(std::optional<QString> contextId, CloudFileListQuery options) const {
  return getFileSpaceData(
      m_core, std::move(contextId), QStringLiteral("/file_spaces.php"),
      [options](const QString &context) { return buildListCloudFilesQuery(context, options); }, 20s, true);
}

// A separate overload rather than a default argument: the default member initializers of a nested
// struct cannot be used in a default argument while the enclosing class is still incomplete. It
// lists with limit 50 and offset 0.
QCoro::Task<Json> FilesApi::listCloudFiles(std::optional<QString> contextId) const {
  return listCloudFiles(std::move(contextId), CloudFileListQuery());
}

// Unlike the file listing, this query has no limit or offset.
QCoro::Task<Json> FilesApi::listCloudFolders(std::optional<QString> contextId, bool trashed) const {
  return getFileSpaceData(
      m_core, std::move(contextId), QStringLiteral("/file_spaces.php"),
      [trashed](const QString &context) {
        QueryParameters query{{QStringLiteral("action"), QStringLiteral("folders")},
                              {QStringLiteral("contextId"), context}};
        addFlag(query, QStringLiteral("trashed"), trashed);
        return query;
      },
      20s, true);
}

// The file id is sent without a range check, whereas buildScopedFileDownloadUri refuses ids below
// 1.
QCoro::Task<Json> FilesApi::getFileDetail(qint64 fileId, std::optional<QString> contextId) const {
  return getFileSpaceData(
      m_core, std::move(contextId), QStringLiteral("/get_file_detail.php"),
      [fileId](const QString &context) {
        return QueryParameters{{QStringLiteral("id"), QString::number(fileId)}, {QStringLiteral("contextId"), context}};
      },
      20s, true);
}

QCoro::Task<Json> FilesApi::getUploadHistory(std::optional<QString> contextId) const {
  return getUploadHistoryList(m_core, std::move(contextId));
}

QCoro::Task<Json> FilesApi::restoreCloudFile(std::optional<QString> contextId, qint64 fileId) const {
  return _postFileSpaceAction(QStringLiteral("restore_file"), std::move(contextId), idField("fileId", fileId));
}

QCoro::Task<Json> FilesApi::softDeleteCloudFile(std::optional<QString> contextId, qint64 fileId) const {
  return _postFileSpaceAction(QStringLiteral("delete_file"), std::move(contextId), idField("fileId", fileId));
}

// An absent folderId is sent as null, not omitted.
QCoro::Task<Json> FilesApi::copyCloudFile(std::optional<QString> contextId, qint64 fileId,
                                          std::optional<qint64> folderId) const {
  return _postFileSpaceAction(QStringLiteral("copy_file"), std::move(contextId),
                              optionalIdField(idField("fileId", fileId), "folderId", folderId));
}

QCoro::Task<Json> FilesApi::moveCloudFile(std::optional<QString> contextId, qint64 fileId,
                                          std::optional<qint64> folderId) const {
  return _postFileSpaceAction(QStringLiteral("move_file"), std::move(contextId),
                              optionalIdField(idField("fileId", fileId), "folderId", folderId));
}

QCoro::Task<Json> FilesApi::renameCloudFile(std::optional<QString> contextId, qint64 fileId, QString name) const {
  return _postFileSpaceAction(QStringLiteral("rename_file"), std::move(contextId),
                              nameField(idField("fileId", fileId), name));
}

QCoro::Task<Json> FilesApi::restoreCloudFolder(std::optional<QString> contextId, qint64 folderId) const {
  return _postFileSpaceAction(QStringLiteral("restore_folder"), std::move(contextId), idField("folderId", folderId));
}

QCoro::Task<Json> FilesApi::softDeleteCloudFolder(std::optional<QString> contextId, qint64 folderId) const {
  return _postFileSpaceAction(QStringLiteral("delete_folder"), std::move(contextId), idField("folderId", folderId));
}

QCoro::Task<Json> FilesApi::moveCloudFolder(std::optional<QString> contextId, qint64 folderId,
                                            std::optional<qint64> parentId) const {
  return _postFileSpaceAction(QStringLiteral("move_folder"), std::move(contextId),
                              optionalIdField(idField("folderId", folderId), "parentId", parentId));
}

QCoro::Task<Json> FilesApi::renameCloudFolder(std::optional<QString> contextId, qint64 folderId,
                                              QString name) const {
  return _postFileSpaceAction(QStringLiteral("rename_folder"), std::move(contextId),
                              nameField(idField("folderId", folderId), name));
}

QCoro::Task<Json> FilesApi::createCloudFolder(std::optional<QString> contextId, QString name,
                                              std::optional<qint64> parentId) const {
  Json fields = nameField(Json::object(), name);
  // An absent, zero or negative parent leaves the key out, unlike moveCloudFolder, which sends
  // null for an absent parent and passes 0 on as it is.
  if (parentId && *parentId > 0) fields["parentId"] = *parentId;
  return _postFileSpaceAction(QStringLiteral("create_folder"), std::move(contextId), std::move(fields));
}

QCoro::Task<Json> FilesApi::_postFileSpaceAction(QString action, std::optional<QString> contextId,
                                                 Json fields) const {
  return postFileSpaceAction(m_core, std::move(action), std::move(contextId), std::move(fields));
}

QCoro::Task<> FilesApi::sendFeedback(Json payload) const {
  return postFeedback(m_core, std::move(payload));
}

// A plain function, so its ArgumentError is thrown at the call itself and not on an await. The
// token is tested before the context; when both are blank, the error names sessionToken.
net::HttpHeaders FilesApi::buildScopedFileAccessHeaders(const QString &contextId, const QString &sessionToken) {
  const QString token = sessionToken.trimmed();
  if (token.isEmpty()) throw ArgumentError(QStringLiteral("sessionToken"), QStringLiteral("登录令牌不能为空"));
  const QString context = contextId.trimmed();
  if (context.isEmpty()) throw ArgumentError(QStringLiteral("contextId"), QStringLiteral("文件操作必须指定身份上下文"));
  net::HttpHeaders headers;
  headers.append({QByteArray("authorization"), "Bearer " + token.toUtf8()});
  headers.append({QByteArray(ApiService::kIdentityContextHeader), context.toUtf8()});
  headers.append(ApiService::buildClientIdentityHeaders());
  return headers;
}

// Asks for the token although the address does not carry it: a blank token fails here just as it
// would in buildScopedFileAccessHeaders, before an address is handed out that has no usable
// headers. File 12 in context " 7 " with preview gives id=12&contextId=7&preview=true.
QUrl FilesApi::buildScopedFileDownloadUri(const QString &contextId, qint64 fileId, const QString &sessionToken,
                                          bool preview) {
  if (fileId < 1) throw ArgumentError(QStringLiteral("fileId"), QStringLiteral("文件 ID 必须大于 0"));
  if (sessionToken.trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("sessionToken"), QStringLiteral("登录令牌不能为空"));
  }
  const QString context = contextId.trimmed();
  if (context.isEmpty()) throw ArgumentError(QStringLiteral("contextId"), QStringLiteral("文件操作必须指定身份上下文"));
  QueryParameters query{{QStringLiteral("id"), QString::number(fileId)}, {QStringLiteral("contextId"), context}};
  // Without preview the parameter is absent; "false" is never sent.
  if (preview) query.append({QStringLiteral("preview"), QStringLiteral("true")});
  return ApiService::withQuery(ApiService::endpointUrl(u"public_file_access.php"), query);
}

}  // namespace veltro::files
