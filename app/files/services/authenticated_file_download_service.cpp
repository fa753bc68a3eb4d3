/*
 * Fetches, saves and opens files for callers that may or may not have a bound transfer service.
 * Each entry point asks bound() first: with a binding the work goes to the service and its
 * records, otherwise the file is fetched into memory, given a cleaned and unused name and written
 * to the saved files folder. Failed fetches are thrown as DownloadTransferError, while a failed
 * plain save comes back as an empty path, which the callers turn into false or `unsupported`.
 * Opening is the last step and is left out for program files.
 */
#include "files/services/authenticated_file_download_service.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "files/services/authenticated_download_file_name.h"
#include "files/services/download_transfer_records.h"
#include "files/services/download_transfer_service.h"

namespace veltro::files {

namespace {

constexpr std::chrono::seconds kFetchLimit{600};
constexpr int kMaxRedirects = 5;
constexpr int kMaxNumberedNames = 1000;

// Gives the extension without its dot, in lower case: "A.PDF" gives "pdf". A name without a dot,
// or with its one dot in front such as ".env", has none.
QString extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

// A service without a storage scope counts as absent, so callers may dereference `transfers` once
// this is true.
bool bound(const PlainFileAccess &access) {
  return access.transfers && access.transfers->storageScope().has_value();
}

}  // namespace

QString unusedSavedFilePath(const QDir &folder, const QString &name) {
  QString path = folder.filePath(name);
  if (!QFileInfo::exists(path)) return path;
  // The number goes before the last dot: "a.tar.gz" becomes "a.tar (1).gz". A leading dot does not
  // start a suffix, so ".env" becomes ".env (1)". The numbers run from 1 to 999.
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString suffix = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1; n < kMaxNumberedNames; ++n) {
    path = folder.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
    if (!QFileInfo::exists(path)) return path;
  }
  return {};
}

QString defaultSavedFilesFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(base).filePath(QStringLiteral("VELTRO"));
}

QString plainSavedFileName(const QString &fileName) {
  static const QRegularExpression reserved(QStringLiteral("[\\\\/:*?\"<>|\\r\\n]+"));
  // A name of nothing but such characters has nothing of its own left.
  if (QString(fileName).remove(reserved).trimmed().isEmpty()) return QStringLiteral("download");
  // Then the transfer list's rules: no device name, no trailing dot (Windows drops it, so the name
  // checked would not be the name on disk), no control character, a length the system takes.
  return safeTransferFileName(QString(fileName).replace(reserved, QStringLiteral("_")).trimmed());
}

QCoro::Task<AuthenticatedFileDownload> fetchAuthenticatedUri(QUrl uri, QString fallbackFileName,
                                                             net::HttpHeaders headers) {
  net::HttpRequest request;
  request.url = std::move(uri);
  request.headers = std::move(headers);
  request.timeout = kFetchLimit;
  // Same-origin only: the client refuses a redirect to another host, so the bearer stays home.
  request.maxRedirects = kMaxRedirects;
  request.returnRedirects = false;
  // 512 << 20 is 536,870,912 bytes (512 MiB). The answer is held in memory as one byte array.
  request.maxAnswerSize = qint64(512) << 20;
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  // The status goes into the error twice, as text and as a value, so that a handler can read it
  // without parsing the message.
  if (response.status < 200 || response.status > 299) {
    throw DownloadTransferError(QStringLiteral("file_download_http_%1").arg(response.status), response.status);
  }
  if (response.body.isEmpty()) throw DownloadTransferError(QStringLiteral("empty_file_download"));
  const QByteArray disposition = response.header("content-disposition");
  const QString name = authenticatedDownloadFileName(
      disposition.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(disposition)), fallbackFileName);
  co_return AuthenticatedFileDownload{response.body, name};
}

QCoro::Task<std::optional<QString>> savePublicFileBytesToPath(QByteArray bytes, QString fileName,
                                                              PlainFileAccess access) {
  if (bound(access)) {
    const DownloadTransferTask task = co_await access.transfers->saveBytes(bytes, fileName);
    co_return task.localPath;
  }
  const QDir folder(access.savedFilesFolder ? access.savedFilesFolder() : defaultSavedFilesFolder());
  if (!folder.mkpath(QStringLiteral("."))) co_return std::nullopt;
  // A file the user already has under this name is never replaced.
  const QString path = unusedSavedFilePath(folder, plainSavedFileName(fileName));
  if (path.isEmpty()) co_return std::nullopt;
  // QSaveFile writes to a temporary file and commit() moves it into place, so a failed open or a
  // short write leaves no partial file under the final name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) co_return std::nullopt;
  co_return QFileInfo(path).absoluteFilePath();
}

// The answer tells whether the file was saved; the result of opening it is not part of it.
QCoro::Task<bool> savePublicFileBytes(QByteArray bytes, QString fileName, PlainFileAccess access, bool openAfterSave) {
  const std::optional<QString> path = co_await savePublicFileBytesToPath(std::move(bytes), fileName, access);
  if (!path || path->trimmed().isEmpty()) co_return false;
  // A program is saved and never opened (openLocalFileWithSystemApp refuses it too).
  if (openAfterSave && !isExecutableFileName(*path)) co_await openLocalFileWithSystemApp(*path, access.launcher);
  co_return true;
}

QCoro::Task<bool> downloadAuthenticatedUri(QString fallbackFileName, net::HttpHeaders headers, QUrl uri,
                                           std::optional<qint64> expectedSize, PlainFileAccess access) {
  if (bound(access)) {
    const std::optional<bool> saved =
        co_await access.transfers->downloadViaTransferService(uri, headers, fallbackFileName, expectedSize);
    // No value means that the service had no binding when it was called, and the plain fetch below
    // takes over. A false is final and does not start a second fetch.
    if (saved) co_return *saved;
  }
  const AuthenticatedFileDownload download = co_await fetchAuthenticatedUri(uri, fallbackFileName, headers);
  // A file of another type than the one asked for is saved, not opened.
  const bool sameType = extensionOf(download.fileName) == extensionOf(fallbackFileName);
  co_return co_await savePublicFileBytes(download.bytes, download.fileName, access, sameType);
}

QCoro::Task<ExternalFileOpenResult> openAuthenticatedFileWithOtherApp(std::optional<qint64> expectedSize,
                                                                      QString fileName, net::HttpHeaders headers,
                                                                      QString mimeType, QUrl uri,
                                                                      PlainFileAccess access) {
  Q_UNUSED(mimeType);
  bool opened = false;
  if (bound(access)) {
    DownloadTransferService::DownloadRequest request;
    request.uri = uri;
    request.headers = headers;
    request.fileName = fileName;
    request.expectedSize = expectedSize;
    const DownloadTransferTask task = co_await access.transfers->download(std::move(request));
    // Either name is enough to block, the one in the record or the one on disk. The file stays
    // saved and its path goes back to the caller.
    if (isExecutableFileName(task.fileName) || (task.localPath && isExecutableFileName(*task.localPath)))
      co_return ExternalFileOpenResult{ExternalFileOpenStatus::blocked, task.localPath.value_or(QString())};
    opened = co_await access.transfers->open(task.id, access.launcher);
  } else {
    const AuthenticatedFileDownload download = co_await fetchAuthenticatedUri(uri, fileName, headers);
    const QString requested = extensionOf(fileName);
    static const QStringList office{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
                                    QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx")};
    // Checked before anything is saved: a request for "plan.docx" answered with "plan.html" throws
    // here and leaves no file behind. Other types may come back under another extension.
    if (office.contains(requested) && extensionOf(download.fileName) != requested) {
      throw DownloadTransferError(QStringLiteral("download_file_type_mismatch"));
    }
    const std::optional<QString> path = co_await savePublicFileBytesToPath(download.bytes, download.fileName, access);
    if (!path || path->trimmed().isEmpty()) co_return ExternalFileOpenResult{ExternalFileOpenStatus::unsupported};
    if (isExecutableFileName(download.fileName) || isExecutableFileName(*path))
      co_return ExternalFileOpenResult{ExternalFileOpenStatus::blocked, *path};
    opened = co_await openLocalFileWithSystemApp(*path, access.launcher);
  }
  co_return ExternalFileOpenResult{opened ? ExternalFileOpenStatus::opened : ExternalFileOpenStatus::noApplication};
}

}  // namespace veltro::files
