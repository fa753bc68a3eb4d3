/*
 * Runs file requests for the signed-in account and hands out a result only if the identity they
 * started under still holds. Reads build a parameter object that names the cache entry and pass
 * through readMetadata, which asks the metadata cache and lets it call the server, or answers from
 * the cache alone for a service made by snapshots(). Changes pass through executeMutation, which
 * clears that cache whatever the outcome. Both reach the server by executeApiCall, which refreshes
 * the session and tries once more after an authorisation failure. Account and request scope are
 * held weakly during waits, as either may go away meanwhile.
 */
#include "files/services/file_service.h"

#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"

#include <QPointer>

VELTRO_LOG_AREA(lcFileService, "FileService")

namespace veltro::files {

using api::ApiException;
using api::AuthException;

namespace {

// The profile's number wins unless it is empty; then the account's current phone, and an empty
// string if there is none. Identity compares this value, so both sides of a check must come from
// here.
QString phoneOf(const account::AuthProvider &account) {
  const auto &user = account.userInfo();
  return user && !user->phonenum().isEmpty() ? user->phonenum() : account.currentPhone().value_or(QString());
}

// The status alone is not enough: a token has to be present too, as requests are built from it.
bool signedIn(const account::AuthProvider &account) {
  return account.status() == account::AuthStatus::authenticated && account.sessionToken().has_value();
}

// What a call started under; its result is handed out only while all of it still holds.
struct Identity {
  // Turns null when the account state is destroyed during a wait.
  QPointer<account::AuthProvider> account;
  QString phone;
  std::optional<QString> contextId;

  // Tests the pointer first, so the later conditions only dereference a live account. The token's
  // value is not compared, which lets a check pass after a session refresh.
  void check() const {
    if (!account || !signedIn(*account) || phoneOf(*account) != phone ||
        account->currentIdentityContextId() != contextId) {
      throw ApiException(QStringLiteral("身份已切换，请重新加载"), 409);
    }
  }
};

// An absent id becomes null rather than 0, so "no folder" and folder 0 stay different cache
// parameters.
Json optionalId(const std::optional<qint64> &id) {
  return id ? Json(*id) : Json(nullptr);
}

Json optionalText(const std::optional<QString> &text) {
  return text ? json::str(*text) : Json(nullptr);
}

// Makes one attempt and, after an AuthException, at most one more with a refreshed token. The call
// may therefore run twice and must not use up what it captured. Other errors go straight to the
// caller.
QCoro::Task<Json> executeApiCall(QPointer<account::AuthProvider> account, QPointer<net::RequestScope> scope,
                                 FileService::ApiCall call) {
  if (!account || !signedIn(*account)) throw AuthException(QStringLiteral("用户未登录"));
  // Binding and identity are taken before the first wait; read later, they could already describe
  // the account switched to.
  const std::optional<QString> binding = FileMetadataCache::identityBinding(*account);
  const Identity identity{account, phoneOf(*account), account->currentIdentityContextId()};

  // Kept outside the handler because co_await is not allowed inside a catch block, and the refresh
  // has to be awaited.
  std::exception_ptr authError;
  try {
    if (!scope) throw ApiException(QStringLiteral("身份已切换，请重新加载"), 409);
    Json result = co_await call(account::AuthProvider::createApiService(account->sessionToken()), *scope);
    identity.check();
    // Stricter than the check above: the binding also covers token and permissions, so a reply is
    // refused with 409 if permissions changed while phone and context stayed the same. The
    // preceding check also guarantees that the account is still alive here.
    if (FileMetadataCache::identityBinding(*account) != binding) {
      throw ApiException(QStringLiteral("身份已变化，请重新加载"), 409);
    }
    co_return result;
  } catch (const AuthException &) {
    authError = std::current_exception();
  } catch (const std::exception &error) {
    qCDebug(lcFileService).noquote() << "Non-Auth Exception during API call:" << error.what();
    throw;
  }

  // If the identity changed while the call was failing, this stops with 409 before the refresh
  // touches the session of somebody else.
  identity.check();
  try {
    // Rethrown only to read its message for the log; the handler ends it and the stored pointer
    // remains usable.
    std::rethrow_exception(authError);
  } catch (const std::exception &error) {
    qCDebug(lcFileService).noquote() << "AuthException caught (" << error.what() << "), attempting refresh...";
  }
  const bool refreshed = co_await account->session().triggerRefreshSession();
  // The account is tested again before its token, since it may have gone during the refresh. The
  // caller then gets the original AuthException, not a refresh error.
  if (!refreshed || !account || !account->sessionToken() || !scope) {
    qCDebug(lcFileService) << "Session refresh failed or no new token. Rethrowing original AuthException.";
    std::rethrow_exception(authError);
  }
  qCDebug(lcFileService) << "Session refreshed, retrying API call...";
  try {
    // Reads the token anew, as the first attempt's token is the one that was refused. A second
    // AuthException is passed on without another refresh.
    Json result = co_await call(account::AuthProvider::createApiService(account->sessionToken()), *scope);
    // The token changed with the refresh, and the binding with it: only the identity is compared.
    identity.check();
    co_return result;
  } catch (const std::exception &error) {
    qCDebug(lcFileService).noquote() << "API call failed even after refresh:" << error.what();
    throw;
  }
}

// Holds back the result or error until the cache is cleared, so a caller that reloads on
// completion cannot be served a listing from before the change.
QCoro::Task<Json> executeMutation(QPointer<account::AuthProvider> account, QPointer<net::RequestScope> scope,
                                  FileService::ApiCall call) {
  std::exception_ptr error;
  Json result;
  try {
    result = co_await executeApiCall(account, scope, std::move(call));
  } catch (...) {
    error = std::current_exception();
  }
  // Failed or not, the listings may no longer match the server.
  if (account) FileMetadataCache::of(*account).clear();
  if (error) std::rethrow_exception(error);
  co_return result;
}

// In snapshot mode the call is never run: the answer is a stored projection or a
// FileMetadataCacheMiss.
QCoro::Task<Json> readMetadata(QPointer<account::AuthProvider> account, QPointer<net::RequestScope> scope,
                               bool snapshotsOnly, QString kind, Json parameters, FileService::ApiCall call) {
  if (!account) throw ApiException(QStringLiteral("身份已切换，请重新加载"), 409);
  FileMetadataCache &cache = FileMetadataCache::of(*account);
  if (!snapshotsOnly) {
    // The loader captures weak pointers and a copy of the call, not the service, so it can outlive
    // the service that started the read.
    co_return co_await cache.read(kind, parameters,
                                  [account, scope, call]() { return executeApiCall(account, scope, call); });
  }
  // Peeking before the restore has ended would report a miss for data still waiting in the
  // snapshot file.
  co_await cache.ready();
  if (!account) throw FileMetadataCacheMiss();
  // Fetches the cache again through the checked account instead of using the reference obtained
  // before the wait.
  std::optional<Json> cached = FileMetadataCache::of(*account).peek(kind, parameters);
  if (!cached) throw FileMetadataCacheMiss();
  co_return *cached;
}

// Takes the task by value, so this coroutine's frame keeps it alive until the reply is there.
QCoro::Task<FileListItem> detailOf(QCoro::Task<Json> read) {
  const Json data = co_await read;
  co_return FileListItem::fromJson(data);
}

QCoro::Task<FileListItem> uploadedFileOf(QCoro::Task<Json> upload) {
  const Json data = co_await upload;
  const Json *newFile = json::find(data, "newFile");
  if (!newFile || !newFile->is_object()) {
    // Raised after the request itself succeeded and the cache was cleared: code 0 marks an
    // unusable reply, not a refused upload.
    throw ApiException(QStringLiteral("上传成功，但服务器未返回有效的文件信息"), 0);
  }
  co_return FileListItem::fromJson(json::objectOrEmpty(*newFile));
}

}  // namespace

FileService::FileService(account::AuthProvider &account, net::RequestScope &scope)
    : FileService(account, scope, false) {}

FileService::FileService(account::AuthProvider &account, net::RequestScope &scope, bool snapshotsOnly)
    : m_account(&account), m_scope(&scope), m_snapshotsOnly(snapshotsOnly) {}

// Shares account and scope with this service. Only reads heed the flag; changes made through the
// returned service still go to the server.
FileService FileService::snapshots() const {
  return FileService(*m_account, *m_scope, true);
}

FileMetadataCache &FileService::metadata() const {
  return FileMetadataCache::of(*m_account);
}

// A context given by the caller wins after trimming, even while the account's own is still
// loading: " 12 " gives "12". An absent or blank one falls back to the current context, which
// counts only once it is ready; otherwise the error key tells this case from other 409 failures.
QString FileService::_requireIdentityContextId(const std::optional<QString> &contextId) const {
  const QString given = contextId.value_or(QString()).trimmed();
  if (!given.isEmpty()) return given;
  const QString current = m_account->currentIdentityContextId().value_or(QString()).trimmed();
  if (m_account->isIdentityContextReady() && !current.isEmpty()) return current;
  api::ApiExceptionDetails details;
  details.errorKey = QStringLiteral("FILE_IDENTITY_CONTEXT_NOT_READY");
  throw api::FileIdentityContextNotReadyException(QStringLiteral("当前身份正在加载，请稍候"), 409, details);
}

// Not a coroutine: account and scope are copied into the free function's frame during this call,
// so the task does not need this object afterwards.
QCoro::Task<Json> FileService::_executeApiCall(ApiCall call) const {
  return executeApiCall(m_account, m_scope, std::move(call));
}

QCoro::Task<Json> FileService::_executeMutation(ApiCall call) const {
  return executeMutation(m_account, m_scope, std::move(call));
}

QCoro::Task<Json> FileService::_readMetadata(QString kind, Json parameters, ApiCall call) const {
  return readMetadata(m_account, m_scope, m_snapshotsOnly, std::move(kind), std::move(parameters), std::move(call));
}

// ---- Cached reads ----
// Coroutines that use the service only before their first wait, so a service made for one call
// may go away while the call runs; the identity check runs inside, so its failure is the task's.

QCoro::Task<Json> FileService::listCloudFiles(std::optional<QString> contextId,
                                              FilesApi::CloudFileListQuery options) const {
  const QString context = _requireIdentityContextId(contextId);
  // Together with the kind, these parameters identify the cache entry and the request shared in
  // flight. A query option that changes the reply must be listed here too, or two different
  // queries would get the same answer.
  Json parameters = Json::object();
  parameters["contextId"] = json::str(context);
  // An absent keyword and an empty one share an entry, whereas the optional texts below keep null
  // and "" apart.
  parameters["keyword"] = json::str(options.keyword.value_or(QString()));
  parameters["folderId"] = optionalId(options.folderId);
  parameters["systemKey"] = optionalText(options.systemKey);
  parameters["rootOnly"] = options.rootOnly;
  parameters["sessionId"] = optionalText(options.sessionId);
  parameters["fileType"] = optionalText(options.fileType);
  parameters["originType"] = optionalText(options.originType);
  parameters["conversationOnly"] = options.conversationOnly;
  parameters["conversationQuery"] = optionalText(options.conversationQuery);
  parameters["question"] = optionalText(options.question);
  parameters["resultType"] = optionalText(options.resultType);
  parameters["createdFrom"] = optionalText(options.createdFrom);
  parameters["createdTo"] = optionalText(options.createdTo);
  parameters["trashed"] = options.trashed;
  parameters["summary"] = options.includeFileSummary;
  // Paging is part of the identity: limit 50 with offset 0 and with offset 50 are two entries.
  parameters["limit"] = options.limit;
  parameters["offset"] = options.offset;
  parameters["cursor"] = optionalText(options.cursor);
  // Context and options are captured by value, as the call may run again after a session refresh.
  co_return co_await _readMetadata(QStringLiteral("cloud"), std::move(parameters),
                       [context, options](api::ApiService core, net::RequestScope &scope) {
                         return FilesApi(std::move(core), scope).listCloudFiles(context, options);
                       });
}

QCoro::Task<Json> FileService::listCloudFolders(std::optional<QString> contextId, bool trashed) const {
  const QString context = _requireIdentityContextId(contextId);
  Json parameters = Json::object();
  parameters["contextId"] = json::str(context);
  parameters["trashed"] = trashed;
  co_return co_await _readMetadata(QStringLiteral("folders"), std::move(parameters),
                       [context, trashed](api::ApiService core, net::RequestScope &scope) {
                         return FilesApi(std::move(core), scope).listCloudFolders(context, trashed);
                       });
}

// The cache holds the JSON and the item is built from it on each call. From a snapshots() service
// that JSON is the cut projection, not the full reply.
QCoro::Task<FileListItem> FileService::getFileDetail(qint64 fileId, std::optional<QString> contextId) const {
  const QString context = _requireIdentityContextId(contextId);
  Json parameters = Json::object();
  parameters["fileId"] = fileId;
  parameters["contextId"] = json::str(context);
  co_return co_await detailOf(_readMetadata(QStringLiteral("file_detail"), std::move(parameters),
                                [context, fileId](api::ApiService core, net::RequestScope &scope) {
                                  return FilesApi(std::move(core), scope).getFileDetail(fileId, context);
                                }));
}

// ---- Changes ----

QCoro::Task<FileListItem> FileService::uploadFile(PickedFile file, std::optional<QString> contextId,
                                                  FilesApi::UploadFields fields) const {
  // Resolved before the upload starts, so a missing context fails without sending anything or
  // clearing the cache.
  const QString context = _requireIdentityContextId(contextId);
  ApiCall call = [file, context, fields](api::ApiService core, net::RequestScope &scope) {
    return FilesApi(std::move(core), scope).uploadFile(QStringLiteral("_archive_originals"), file, context, fields);
  };
  co_return co_await uploadedFileOf(_executeMutation(std::move(call)));
}

QCoro::Task<Json> FileService::uploadCloudFile(PickedFile file, std::optional<QString> contextId,
                                               std::optional<qint64> folderId,
                                               std::optional<QString> originType,
                                               std::function<void(qint64, qint64)> onProgress) const {
  const QString context = _requireIdentityContextId(contextId);
  // A retry after a session refresh passes the same onProgress again, so its counts may start
  // over.
  ApiCall call = [file, context, folderId, originType, onProgress](api::ApiService core, net::RequestScope &scope) {
    return FilesApi(std::move(core), scope).uploadCloudFile(file, context, std::nullopt, folderId, originType, onProgress);
  };
  co_return co_await _executeMutation(std::move(call));
}

// Body of a change in the account's current context. The argument is a FilesApi call that uses the
// name `context` declared here: renameCloudFile(context, fileId, name) becomes a call on a new
// FilesApi. Its commas sit inside parentheses, so it counts as one macro argument. [=] copies the
// context and the method's parameters, which a retry needs again. The use supplies the final
// semicolon.
#define VELTRO_FILE_CHANGE(call)                                                           \
  const QString context = _requireIdentityContextId();                                     \
  co_return co_await _executeMutation([=](api::ApiService core, net::RequestScope &scope) { \
    return FilesApi(std::move(core), scope).call;                                          \
  })

QCoro::Task<Json> FileService::restoreCloudFile(qint64 fileId) const {
  VELTRO_FILE_CHANGE(restoreCloudFile(context, fileId));
}
// Trashed and untrashed listings are separate cache entries; the clear after the change drops
// both.
QCoro::Task<Json> FileService::softDeleteCloudFile(qint64 fileId) const {
  VELTRO_FILE_CHANGE(softDeleteCloudFile(context, fileId));
}
QCoro::Task<Json> FileService::copyCloudFile(qint64 fileId, std::optional<qint64> folderId) const {
  VELTRO_FILE_CHANGE(copyCloudFile(context, fileId, folderId));
}
// An absent folderId is handed on as absent, with no default folder put in its place.
QCoro::Task<Json> FileService::moveCloudFile(qint64 fileId, std::optional<qint64> folderId) const {
  VELTRO_FILE_CHANGE(moveCloudFile(context, fileId, folderId));
}
QCoro::Task<Json> FileService::renameCloudFile(qint64 fileId, QString name) const {
  VELTRO_FILE_CHANGE(renameCloudFile(context, fileId, name));
}
QCoro::Task<Json> FileService::restoreCloudFolder(qint64 folderId) const {
  VELTRO_FILE_CHANGE(restoreCloudFolder(context, folderId));
}
QCoro::Task<Json> FileService::softDeleteCloudFolder(qint64 folderId) const {
  VELTRO_FILE_CHANGE(softDeleteCloudFolder(context, folderId));
}
QCoro::Task<Json> FileService::moveCloudFolder(qint64 folderId, std::optional<qint64> parentId) const {
  VELTRO_FILE_CHANGE(moveCloudFolder(context, folderId, parentId));
}
QCoro::Task<Json> FileService::renameCloudFolder(qint64 folderId, QString name) const {
  VELTRO_FILE_CHANGE(renameCloudFolder(context, folderId, name));
}
// Takes the name before the parent, unlike the move and rename methods, which start with the id of
// an existing folder.
QCoro::Task<Json> FileService::createCloudFolder(QString name, std::optional<qint64> parentId) const {
  VELTRO_FILE_CHANGE(createCloudFolder(context, name, parentId));
}

#undef VELTRO_FILE_CHANGE

}  // namespace veltro::files
