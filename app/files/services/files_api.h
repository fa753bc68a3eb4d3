#pragma once
// The client of the file space endpoints, scoped file access, feedback, and whole-file and resumable
// uploads. Made over a client core and the request scope of its owner: every request it sends ends
// when that scope goes away. Invalid arguments throw ArgumentError (api/api_argument_error.h),
// which is not an ApiException.

#include "foundation/json/json.h"
#include "files/models/picked_file.h"
#include "api/api_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {

class FilesApi {
 public:
  FilesApi(api::ApiService core, net::RequestScope &scope);

  [[nodiscard]] const api::ApiService &core() const { return m_core; }

  // Ordered text fields of a form or multipart upload; a later field of the same key replaces the
  // earlier one in its place.
  using UploadFields = QList<std::pair<QString, QString>>;

  // ---- File spaces and scoped file access ----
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
  [[nodiscard]] static api::QueryParameters buildListCloudFilesQuery(const QString &contextId,
                                                                     const CloudFileListQuery &options);
  [[nodiscard]] QCoro::Task<Json> listCloudFiles(std::optional<QString> contextId, CloudFileListQuery options) const;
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

  // ---- Whole-file uploads ----
  struct UploadFilePart {
    QString fieldName;    // "file"
    QString fileName;     // the transport name
    QByteArray contentType;
    QString path;         // streamed from this file when not empty
    QByteArray bytes;     // otherwise these bytes
    qint64 length = 0;
  };
  [[nodiscard]] static UploadFilePart buildUploadMultipartFile(const PickedFile &file);
  [[nodiscard]] static QString uploadTransportFileName(const QString &name);
  [[nodiscard]] static QByteArray uploadContentTypeForFileName(const QString &name);
  // Sets a field in place (same key) or appends it.
  static void setUploadField(UploadFields &fields, const QString &key, const QString &value);
  // `onProgress` hears the bytes of the body sent so far and its total.
  [[nodiscard]] QCoro::Task<Json> uploadFile(QString category, PickedFile file, std::optional<QString> contextId,
                                             UploadFields fields = {},
                                             std::function<void(qint64 sent, qint64 total)> onProgress = {}) const;
  [[nodiscard]] QCoro::Task<Json> uploadCloudFile(PickedFile file, std::optional<QString> contextId,
                                                  std::optional<QString> uploadRequestId = std::nullopt,
                                                  std::optional<qint64> folderId = std::nullopt,
                                                  std::optional<QString> originType = std::nullopt,
                                                  std::function<void(qint64 sent, qint64 total)> onProgress = {}) const;

  // ---- Resumable chunked upload ----
  // `fields` must hold "upload_request_id".
  static constexpr qint64 kResumableChunkSize = 1048576;
  static constexpr qint64 kResumableMinChunkSize = 262144;
  static constexpr qint64 kResumableMaxChunkSize = 8388608;
  static constexpr qint64 kResumableSliceSize = 65536;
  [[nodiscard]] QCoro::Task<Json> uploadFileResumable(QString category, PickedFile file,
                                                      std::optional<QString> contextId, UploadFields fields,
                                                      std::function<bool()> isCancelled = {},
                                                      std::function<void(qint64 sent, qint64 total)> onProgress = {},
                                                      api::ApiService::RetryDelay delay = {}) const;

 private:
  api::ApiService m_core;
};

}  // namespace veltro::files
