#pragma once
// The one entry to the file-space, file detail and upload calls for an account state. Adds to the
// plain FilesApi calls:
// - an identity guard: a call runs only signed in with a ready identity context, and its result
//   is refused (409) when the account, the identity context or the identity binding changed while
//   it was under way;
// - one reaction to an authentication failure: the account state's session refresh, then at most
//   one retry;
// - the file metadata cache: the listing and detail reads go through it, every change clears it,
//   and the snapshot-only service answers from it alone.
//
// Pages make a FileService when they need one, with the request scope they own; it holds no state
// of its own, and every instance of one account state shares that account state's cache.
//
// The archive calls (overview, search, archive workspace) belong to the archive area's client: it
// runs them through _readMetadata and _executeApiCall below, which is the whole guard.

#include "foundation/json/json.h"
#include "files/models/file_list_item.h"
#include "files/models/picked_file.h"
#include "api/api_service.h"
#include "files/services/file_metadata_cache.h"
#include "files/services/files_api.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::net {
class RequestScope;
}
namespace veltro::account {
class AuthProvider;
}

namespace veltro::files {

class FileService {
 public:
  // One API call of the guard, made with a client core for the token of the moment.
  using ApiCall = std::function<QCoro::Task<Json>(api::ApiService core, net::RequestScope &scope)>;

  FileService(account::AuthProvider &account, net::RequestScope &scope);

  // The same account state, answering the cached reads from the cache alone.
  [[nodiscard]] FileService snapshots() const;
  [[nodiscard]] bool snapshotsOnly() const { return m_snapshotsOnly; }
  [[nodiscard]] FileMetadataCache &metadata() const;

  // The trimmed given id when it is not empty; else the account state's current id when it reports
  // the context ready and the id is not empty; else FileIdentityContextNotReadyException
  // "当前身份正在加载，请稍候" (409, "FILE_IDENTITY_CONTEXT_NOT_READY").
  [[nodiscard]] QString _requireIdentityContextId(const std::optional<QString> &contextId = std::nullopt) const;

  // ---- Cached reads ----
  [[nodiscard]] QCoro::Task<Json> listCloudFiles(std::optional<QString> contextId,
                                                 FilesApi::CloudFileListQuery options = {}) const;
  [[nodiscard]] QCoro::Task<Json> listCloudFolders(std::optional<QString> contextId = std::nullopt,
                                                   bool trashed = false) const;
  [[nodiscard]] QCoro::Task<FileListItem> getFileDetail(qint64 fileId,
                                                        std::optional<QString> contextId = std::nullopt) const;

  // ---- Changes (the cache is cleared after each, failed or not) ----
  // Category "_archive_originals"; the reply's "newFile" read as a file row.
  [[nodiscard]] QCoro::Task<FileListItem> uploadFile(PickedFile file, std::optional<QString> contextId = std::nullopt,
                                                     FilesApi::UploadFields fields = {}) const;
  // `onProgress` hears the bytes sent so far and their total.
  [[nodiscard]] QCoro::Task<Json> uploadCloudFile(PickedFile file, std::optional<QString> contextId = std::nullopt,
                                                  std::optional<qint64> folderId = std::nullopt,
                                                  std::optional<QString> originType = std::nullopt,
                                                  std::function<void(qint64 sent, qint64 total)> onProgress = {}) const;
  [[nodiscard]] QCoro::Task<Json> restoreCloudFile(qint64 fileId) const;
  [[nodiscard]] QCoro::Task<Json> softDeleteCloudFile(qint64 fileId) const;
  [[nodiscard]] QCoro::Task<Json> copyCloudFile(qint64 fileId, std::optional<qint64> folderId) const;
  [[nodiscard]] QCoro::Task<Json> moveCloudFile(qint64 fileId, std::optional<qint64> folderId) const;
  [[nodiscard]] QCoro::Task<Json> renameCloudFile(qint64 fileId, QString name) const;
  [[nodiscard]] QCoro::Task<Json> restoreCloudFolder(qint64 folderId) const;
  [[nodiscard]] QCoro::Task<Json> softDeleteCloudFolder(qint64 folderId) const;
  [[nodiscard]] QCoro::Task<Json> moveCloudFolder(qint64 folderId, std::optional<qint64> parentId) const;
  [[nodiscard]] QCoro::Task<Json> renameCloudFolder(qint64 folderId, QString name) const;
  [[nodiscard]] QCoro::Task<Json> createCloudFolder(QString name, std::optional<qint64> parentId = std::nullopt) const;

  // ---- The guard ----
  // Runs one call for the account state: signed in, identity unchanged across the wait, one session
  // refresh and retry after an AuthException.
  [[nodiscard]] QCoro::Task<Json> _executeApiCall(ApiCall call) const;
  // _executeApiCall, then the cache cleared whatever the outcome.
  [[nodiscard]] QCoro::Task<Json> _executeMutation(ApiCall call) const;
  // Through the cache (shared reads), or from it alone for the snapshot-only service
  // (FileMetadataCacheMiss when it holds no fresh entry).
  [[nodiscard]] QCoro::Task<Json> _readMetadata(QString kind, Json parameters, ApiCall call) const;

 private:
  FileService(account::AuthProvider &account, net::RequestScope &scope, bool snapshotsOnly);

  account::AuthProvider *m_account;
  net::RequestScope *m_scope;
  bool m_snapshotsOnly = false;
};

}  // namespace veltro::files
