#pragma once
// Plain file transfers that keep no transfer list: an authenticated address fetched into memory,
// bytes saved as a local file, a file opened with another application. While the download transfer
// service is bound to an account they go through it, so that every file lands in its list.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

#include "foundation/net/http_client.h"
#include "files/services/system_file_open_io.h"

namespace veltro::files {

class DownloadTransferService;

struct AuthenticatedFileDownload {
  QByteArray bytes;  // never empty
  QString fileName;
};

// blocked: a program or script (isExecutableFileName), saved but not opened.
enum class ExternalFileOpenStatus { opened, noApplication, unsupported, blocked };

struct ExternalFileOpenResult {
  ExternalFileOpenStatus status = ExternalFileOpenStatus::unsupported;
  QString localPath;  // blocked: where the file lies, for "打开所在位置"
};

// What the plain routines use; each replaceable for tests.
struct PlainFileAccess {
  DownloadTransferService *transfers = nullptr;  // used while bound
  std::function<QString()> savedFilesFolder;      // Downloads (else documents) + "VELTRO"
  SystemFileLauncher launcher;                   // the system's default application
};

// "VELTRO" in the user's downloads folder, or in the documents folder when there is none.
[[nodiscard]] QString defaultSavedFilesFolder();

// GET with the headers (600 s; same-origin redirects only, at most 5, so no credential reaches
// another host); fails with "file_download_http_<status>" or "empty_file_download".
[[nodiscard]] QCoro::Task<AuthenticatedFileDownload> fetchAuthenticatedUri(QUrl uri, QString fallbackFileName,
                                                                           net::HttpHeaders headers);

// "name.ext" in the folder, else "name (1).ext", "name (2).ext", ... for the first one not taken;
// empty when none is left.
[[nodiscard]] QString unusedSavedFilePath(const QDir &folder, const QString &name);

// Saves under a safe name; a file of that name already there is kept and the new one becomes
// "name (1).ext". The path, or none when nothing was saved.
[[nodiscard]] QCoro::Task<std::optional<QString>> savePublicFileBytesToPath(QByteArray bytes, QString fileName,
                                                                           PlainFileAccess access = {});
// Saves and opens the file with its default application, unless its type is executable or
// `openAfterSave` is false. False when nothing was saved.
[[nodiscard]] QCoro::Task<bool> savePublicFileBytes(QByteArray bytes, QString fileName, PlainFileAccess access = {},
                                                    bool openAfterSave = true);

// Through the transfer service when bound, else fetched and saved here; the saved file is opened
// only when the server kept the requested type.
[[nodiscard]] QCoro::Task<bool> downloadAuthenticatedUri(QString fallbackFileName, net::HttpHeaders headers, QUrl uri,
                                                         std::optional<qint64> expectedSize = std::nullopt,
                                                         PlainFileAccess access = {});

[[nodiscard]] QCoro::Task<ExternalFileOpenResult> openAuthenticatedFileWithOtherApp(
    std::optional<qint64> expectedSize, QString fileName, net::HttpHeaders headers, QString mimeType, QUrl uri,
    PlainFileAccess access = {});

// The name with every run of \ / : * ? " < > | CR LF made one "_", trimmed; "download" when empty.
[[nodiscard]] QString plainSavedFileName(const QString &fileName);

}  // namespace veltro::files
