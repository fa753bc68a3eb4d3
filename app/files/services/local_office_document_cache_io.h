#pragma once
// The local copy of a large document that the preview reads by range (today PDF files): a cache
// transfer of the download transfer service asked for with strict checks, read by range, deleted
// again and evicted by age and size. An entry only remembers where the copy lies; the transfer
// service stays the owner of the file.
//
// The copies sit in the service's preview folder of the signed-in account, which is private to the
// user: folders are made owner-only (0700) and files owner read/write (0600) once a copy completed,
// and nothing is deleted unless its real (canonical) path lies strictly inside the cache root.

#include "foundation/net/http_client.h"
#include "files/services/local_office_document_validation.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {

class DownloadTransferService;

struct LocalOfficeDocumentCacheEntry {
  QString localPath;
  QString folder;  // the folder that holds the file
  qint64 size = 0;
  QString transferId;
  friend bool operator==(const LocalOfficeDocumentCacheEntry &, const LocalOfficeDocumentCacheEntry &) = default;
};

struct LocalOfficeDocumentCacheRequest {
  QString expectedExtension;  // "pdf" for the preview page
  QString expectedMimeType;
  std::optional<qint64> expectedSize;
  qint64 fileId = 0;
  QString fileName;
  net::HttpHeaders headers;
  QUrl uri;
};

inline constexpr qint64 kLocalOfficeDocumentMaxBytes = 262144000;  // 250 MiB
inline constexpr char16_t kLocalOfficeDocumentUnboundText[] = u"下载身份未就绪，请稍后重试";
inline constexpr char16_t kLocalOfficeDocumentUnavailableText[] = u"本地文件不可用或下载身份已变更";

// Extensions a cached copy may have.
[[nodiscard]] bool isLocalOfficeDocumentExtension(const QString &extension);

// Fails before anything is requested with LocalOfficeDocumentCacheException "extension_unsupported",
// "extension_mismatch", "request_invalid" (file id below 1, not https) or "size_invalid"; with
// DownloadTransferError "下载身份未就绪，请稍后重试" while `transfers` is unbound; otherwise with the
// transfer service's own failures.
[[nodiscard]] QCoro::Task<LocalOfficeDocumentCacheEntry> cacheAuthenticatedOfficeDocument(
    DownloadTransferService *transfers, LocalOfficeDocumentCacheRequest request);

// At most `length` bytes from `position` (fewer at the end, none at or past it). Fails with
// DownloadTransferError "本地文件不可用或下载身份已变更" when the service no longer vouches for the file.
[[nodiscard]] QCoro::Task<QByteArray> readLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                                                   LocalOfficeDocumentCacheEntry entry, qint64 position,
                                                                   qint64 length);

// A random-access reader over the entry for a renderer that reads synchronously (QPdfDocument):
// the service vouches for the file once, then every read opens, seeks, reads and closes by itself,
// so that no two reads share a position. Same failure as readLocalOfficeDocumentCache.
[[nodiscard]] QCoro::Task<std::unique_ptr<QIODevice>> openLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                                                                  LocalOfficeDocumentCacheEntry entry);

// Deletes the entry's folder when its real path lies strictly inside the cache root and tells the
// transfer service; anything else is left alone. No entry: nothing happens.
[[nodiscard]] QCoro::Task<> deleteLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                                           std::optional<LocalOfficeDocumentCacheEntry> entry);

// The folder that holds every account's preview copies ("veltro_preview" in the service's
// temporary folder).
[[nodiscard]] QString localOfficeDocumentCacheRoot(const DownloadTransferService &transfers);

struct LocalOfficeDocumentCacheLimits {
  std::chrono::seconds maximumAge{7 * 24 * 3600};
  qint64 maximumBytes = 2LL * 1024 * 1024 * 1024;
};

// Deletes completed preview copies older than the age limit and then the oldest ones while all of
// them together exceed the size limit, sparing `keepPath` (the copy on screen). The number deleted.
[[nodiscard]] QCoro::Task<int> evictLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                                             LocalOfficeDocumentCacheLimits limits = {},
                                                             QString keepPath = {});

}  // namespace veltro::files
