/*
 * Downloads an office document through the transfer service into a cache copy, hands it out by
 * range or as a random-access device, and removes copies singly or by age and total size. The
 * entry joins these stages: caching returns one, reading and opening resolve its transferId to a
 * path again, and deletion works from its folder and localPath. Nothing is kept here between
 * calls; eviction rebuilds its entries from the service's task list. A null service is an error
 * for caching, reading and opening, but a no-op for deleting and evicting.
 */
#include "files/services/local_office_document_cache_io.h"

#include "foundation/config/build_config.h"
#include "foundation/net/loopback_server.h"
#include "files/services/download_transfer_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace veltro::files {

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The execute bit on a folder is what lets its owner enter it and reach the files inside.
constexpr QFileDevice::Permissions kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

[[noreturn]] void refuse(const char *code) { throw LocalOfficeDocumentCacheException(QString::fromLatin1(code)); }

// Both separators break the path, so a dot in a folder name is not taken for an extension:
// "v1.2\Readme" gives an empty string and "a/Report.PDF" gives "pdf".
QString lastPartExtension(const QString &fileName) {
  QString last = fileName;
  last.replace(u'\\', u'/');
  last = last.section(u'/', -1);
  const qsizetype dot = last.lastIndexOf(u'.');
  return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

// Owner-only from the cache root down to the copy, so that no other user of the machine can list
// or read what the account previewed.
void makePrivate(const QString &root, const QString &filePath) {
  QFile::setPermissions(filePath, kPrivateFile);
  QString folder = QFileInfo(filePath).absolutePath();
  const QString top = QDir(root).absolutePath();
  // Climbs from the file's folder and stops after the root: for root /c and file /c/a/b/x.pdf it
  // changes /c/a/b, /c/a and /c, and nothing above.
  while (folder.startsWith(top) && folder.size() >= top.size()) {
    QFile::setPermissions(folder, kPrivateFolder);
    if (folder == top) break;
    folder = QFileInfo(folder).absolutePath();
  }
}

// The real path of `folder` when it lies strictly inside the real path of `root`.
std::optional<QString> insideRoot(const QString &root, const QString &folder) {
  if (root.isEmpty() || folder.isEmpty()) return std::nullopt;
  const QString realRoot = QFileInfo(root).canonicalFilePath();
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so a folder that is already gone
  // counts as not inside.
  if (realRoot.isEmpty() || realFolder.isEmpty()) return std::nullopt;
  // The added slash keeps a sibling such as /c/prev2 from passing for /c/prev. It also refuses the
  // root itself, so a deletion cannot take the whole cache.
  if (!realFolder.startsWith(realRoot + u'/')) return std::nullopt;
  return realFolder;
}

// QIODevice tracks the position and this class supplies the bytes, holding no file handle between
// reads. The size is fixed at construction and bounds every later read.
class CachedFileDevice : public QIODevice {
 public:
  CachedFileDevice(QString path, qint64 size) : m_path(std::move(path)), m_size(size) {}
  [[nodiscard]] bool isSequential() const override { return false; }
  [[nodiscard]] qint64 size() const override { return m_size; }

 protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 position = pos();
    if (position >= m_size || maxSize <= 0) return 0;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(position)) return -1;
    return file.read(data, std::min(maxSize, m_size - position));
  }
  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  QString m_path;
  qint64 m_size;
};

}  // namespace

// The match is exact: callers pass the extension in lower case and without its dot.
bool isLocalOfficeDocumentExtension(const QString &extension) {
  static const QStringList allowed = {QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
                                      QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
                                      QStringLiteral("rtf"),  QStringLiteral("xlsm"), QStringLiteral("csv"),
                                      QStringLiteral("pdf"),  QStringLiteral("txt"),  QStringLiteral("epub"),
                                      QStringLiteral("chm"),  QStringLiteral("ofd")};
  return allowed.contains(extension);
}

QString localOfficeDocumentCacheRoot(const DownloadTransferService &transfers) {
  // An empty root makes insideRoot refuse, so a deletion then does nothing.
  if (transfers.previewRoot().isEmpty()) return {};
  return QFileInfo(transfers.previewRoot()).absolutePath();
}

QCoro::Task<LocalOfficeDocumentCacheEntry> cacheAuthenticatedOfficeDocument(DownloadTransferService *transfers,
                                                                             LocalOfficeDocumentCacheRequest request) {
  const QString expected = request.expectedExtension.trimmed().toLower();
  if (!isLocalOfficeDocumentExtension(expected)) refuse("extension_unsupported");
  if (lastPartExtension(request.fileName) != expected) refuse("extension_mismatch");
  // Plain http only to the development service on this machine.
  const bool developmentService = BuildConfig::isDevelopmentBuild() && request.uri.scheme() == QStringLiteral("http") &&
                                  net::isLoopbackHost(request.uri.host().toLower());
  if (request.fileId < 1 || (request.uri.scheme() != QStringLiteral("https") && !developmentService)) {
    refuse("request_invalid");
  }
  // A missing size is accepted; the download is then bounded by maximumBytes alone.
  if (request.expectedSize && (*request.expectedSize < 1 || *request.expectedSize > kLocalOfficeDocumentMaxBytes)) {
    refuse("size_invalid");
  }
  // Checked after the request itself, so a malformed request reports its own code even while no
  // account is bound.
  if (transfers == nullptr || !transfers->storageScope()) {
    throw DownloadTransferError(QString::fromUtf16(kLocalOfficeDocumentUnboundText));
  }
  DownloadTransferService::DownloadRequest download;
  download.uri = request.uri;
  download.headers = request.headers;
  download.fileName = request.fileName;
  download.expectedSize = request.expectedSize;
  download.isCache = true;
  download.maximumBytes = kLocalOfficeDocumentMaxBytes;
  download.validationExtension = expected;
  download.validationMimeType = request.expectedMimeType;
  // Taken before the wait; after it, `transfers` is not touched again.
  const QString root = localOfficeDocumentCacheRoot(*transfers);
  const DownloadTransferTask task = co_await transfers->download(std::move(download));
  if (!task.localPath) throw DownloadTransferError(QString::fromUtf16(kLocalOfficeDocumentUnavailableText));
  makePrivate(root, *task.localPath);
  co_return LocalOfficeDocumentCacheEntry{*task.localPath, QFileInfo(*task.localPath).absolutePath(),
                                          task.receivedBytes, task.id};
}

QCoro::Task<QByteArray> readLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                                     LocalOfficeDocumentCacheEntry entry, qint64 position,
                                                     qint64 length) {
  std::optional<QString> path;
  if (transfers != nullptr) path = co_await transfers->localPathFor(entry.transferId);
  if (!path) throw DownloadTransferError(QString::fromUtf16(kLocalOfficeDocumentUnavailableText));
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) throw DownloadTransferError(QString::fromUtf16(kLocalOfficeDocumentUnavailableText));
  // An out-of-range request is an empty result, not an error: the caller sees the same as at the
  // end of the file.
  if (position < 0 || length <= 0 || position >= file.size()) co_return QByteArray();
  if (!file.seek(position)) co_return QByteArray();
  // Comparing with the bytes left avoids adding position and length, which could overflow. In a
  // 100-byte file, 50 bytes from position 90 become 10.
  co_return file.read(std::min(length, file.size() - position));
}

QCoro::Task<std::unique_ptr<QIODevice>> openLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                                                    LocalOfficeDocumentCacheEntry entry) {
  std::optional<QString> path;
  if (transfers != nullptr) path = co_await transfers->localPathFor(entry.transferId);
  if (!path) throw DownloadTransferError(QString::fromUtf16(kLocalOfficeDocumentUnavailableText));
  auto device = std::make_unique<CachedFileDevice>(*path, QFileInfo(*path).size());
  // This only sets the open mode and position of the device; the file is first opened by a read.
  device->open(QIODevice::ReadOnly);
  co_return device;
}

QCoro::Task<> deleteLocalOfficeDocumentCache(DownloadTransferService *transfers,
                                             std::optional<LocalOfficeDocumentCacheEntry> entry) {
  if (!entry || transfers == nullptr) co_return;
  // The folder comes from the entry, so it is checked against the root here, and the resolved path
  // is the one removed.
  const std::optional<QString> folder = insideRoot(localOfficeDocumentCacheRoot(*transfers), entry->folder);
  if (!folder) co_return;
  QDir(*folder).removeRecursively();
  co_await transfers->markCacheDeleted(entry->localPath);
}

// Walks the copies from oldest to newest with a running total. With a limit of 100 bytes and fresh
// copies of 50, 40 and 30, the total 120 costs the first its place; at 70 the others stay and the
// result is 1.
QCoro::Task<int> evictLocalOfficeDocumentCache(DownloadTransferService *transfers, LocalOfficeDocumentCacheLimits limits,
                                               QString keepPath) {
  if (transfers == nullptr) co_return 0;
  struct Copy {
    LocalOfficeDocumentCacheEntry entry;
    QDateTime modified;
  };
  QList<Copy> copies;
  for (const DownloadTransferTask &task : transfers->tasks()) {
    if (!task.isCache || task.state != DownloadTransferState::completed || !task.localPath) continue;
    const QFileInfo info(*task.localPath);
    // A completed task whose file has vanished must not add to the total.
    if (!info.exists()) continue;
    copies.append({{*task.localPath, info.absolutePath(), info.size(), task.id}, info.lastModified()});
  }
  // The size rule depends on this order: it frees space from the front until the total fits.
  std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.modified < b.modified; });
  qint64 total = 0;
  for (const Copy &copy : copies) total += copy.entry.size;
  const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(-limits.maximumAge.count());
  int deleted = 0;
  for (const Copy &copy : copies) {
    // The kept copy still counts in the total, so newer copies may be deleted to make up for it.
    if (copy.entry.localPath == keepPath) continue;
    // Age and size are separate grounds: a copy stays only if it is young enough and the total
    // fits at that moment.
    if (copy.modified >= oldest && total <= limits.maximumBytes) continue;
    co_await deleteLocalOfficeDocumentCache(transfers, copy.entry);
    total -= copy.entry.size;
    ++deleted;
  }
  co_return deleted;
}

}  // namespace veltro::files
