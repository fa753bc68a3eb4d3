/*
 * Keeps one account's table of downloads in memory and mirrors it to a JSON state file.
 * updateSession drives it: on a change of phone or context it pauses what was running, saves the
 * old table, clears everything tied to the old account and loads the new one. Loading works out
 * the folders from the account's scope hash, then brings each record in line with the files on
 * disk. Until a load has set the state file path, persist has nothing to write to and simply
 * succeeds.
 */
#include "services/files/download_transfer_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <filesystem>

#include "foundation/crypto/crypto.h"
#include "services/files/files_api.h"

namespace veltro::files {

// The string is the name that Qt's logging rules filter on.
Q_LOGGING_CATEGORY(lcTransfers, "veltro.files.transfers")

namespace {

// These names are part of the paths on disk; after a rename, state files and downloads already
// stored would no longer be found.
constexpr char kStateFolder[] = "download_transfers";
constexpr char kSavedFolder[] = "VELTRO";
constexpr char kPreviewFolder[] = "veltro_preview";

QString standardFolder(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

// Replaces the target where the platform allows it (QFile::rename refuses to).
bool replaceFile(const QString &from, const QString &to) {
  // With an error code passed in, the rename reports failure through it instead of throwing. Wide
  // strings keep non-ASCII names intact on Windows.
  std::error_code error;
  std::filesystem::rename(from.toStdWString(), to.toStdWString(), error);
  return !error;
}

}  // namespace

DownloadTransferService::Folders DownloadTransferService::platformFolders() {
  // The folders are functions, so they are looked up when an account is loaded, not when the
  // service is built.
  return Folders{
      [] { return standardFolder(QStandardPaths::AppDataLocation); },
      [] {
        const QString downloads = standardFolder(QStandardPaths::DownloadLocation);
        return downloads.isEmpty() ? standardFolder(QStandardPaths::DocumentsLocation) : downloads;
      },
      [] { return standardFolder(QStandardPaths::TempLocation); },
  };
}

DownloadTransferService::DownloadTransferService(QObject *parent)
    : DownloadTransferService(platformFolders(), parent) {}

DownloadTransferService::DownloadTransferService(Folders folders, QObject *parent)
    : QObject(parent), m_folders(std::move(folders)) {}

std::optional<QString> DownloadTransferService::storageScopeFor(const QString &phone, const QString &contextId) {
  if (phone.isEmpty() || contextId.isEmpty()) return std::nullopt;
  // The NUL keeps the two parts apart: without it, "12" with "3" and "1" with "23" would both hash
  // "123" and share one folder. Hashing also keeps the phone number out of file names.
  return crypto::sha256Hex((phone + QChar(u'\0') + contextId).toUtf8());
}

std::optional<QString> DownloadTransferService::canonicalSourceKey(std::optional<qint64> fileId) const {
  if (!fileId || *fileId < 1 || m_contextId.isEmpty()) return std::nullopt;
  // The address's own query is dropped and only "?id=" with the file id is put back, so file 7
  // ends in "?id=7" and other query values can't change the key.
  const QUrl address =
      FilesApi::buildScopedFileDownloadUri(m_contextId, *fileId, QStringLiteral("local-source-key"));
  const QString text = address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                        QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                           .toString() +
                       address.path() + QStringLiteral("?id=") + QString::number(*fileId);
  return crypto::sha256Hex(text.toUtf8());
}

QCoro::Task<> DownloadTransferService::updateSession(QString phone, QString contextId, QString token) {
  const QString nextPhone = phone.trimmed();
  const QString nextContext = contextId.trimmed();
  // The same account keeps its table and its running records. Without a scope this branch is never
  // taken, even when both values are unchanged.
  if (m_scope && nextPhone == m_phone && nextContext == m_contextId) {
    m_token = token;
    ++m_initializeCount;
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    co_await initialize();
    co_return;
  }
  ++m_generation;
  ++m_switchCount;
  // What was running stops and is kept as paused in the old account's state file.
  for (DownloadTransferRecord &record : m_records) {
    if (record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading) {
      record.state = DownloadTransferState::paused;
      record.bytesPerSecond = 0;
    }
  }
  // Must come before the clearing below: persist writes m_records to m_stateFile, and both still
  // belong to the old account here.
  persist();
  m_records.clear();
  m_phone = nextPhone;
  m_contextId = nextContext;
  m_token = token;
  m_scope = storageScopeFor(nextPhone, nextContext);
  // An empty path turns persist into a no-op until load sets the new one, so the new account can't
  // write into the old file.
  m_stateFile.clear();
  m_savedRoot.clear();
  m_previewRoot.clear();
  m_loaded = false;
  m_skippedOnLoad = 0;
  ++m_initializeCount;
  // Listeners see an empty table at this point; load signals again once the records are in.
  Q_EMIT sessionChanged();
  Q_EMIT changed();
  if (m_scope) co_await initialize();
}

QCoro::Task<> DownloadTransferService::initialize() {
  if (!m_loaded && m_scope) {
    // Set before loading, because load emits changed and a listener that calls initialize from
    // there must not load twice.
    m_loaded = true;
    load();
  }
  co_return;
}

void DownloadTransferService::load() {
  const QString scope = *m_scope;
  // Both roots must be set before any record is repaired, as localPath builds on them.
  m_savedRoot = QDir(m_folders.downloads()).filePath(QString::fromLatin1(kSavedFolder) + u'/' + scope);
  m_previewRoot = QDir(m_folders.temporary()).filePath(QString::fromLatin1(kPreviewFolder) + u'/' + scope);
  m_stateFile =
      QDir(m_folders.applicationData()).filePath(QString::fromLatin1(kStateFolder) + u'/' + scope + ".json");
  QFile file(m_stateFile);
  // No file yet is the normal first use of an account and leaves an empty table.
  if (!file.exists()) {
    Q_EMIT changed();
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcTransfers).noquote() << "Transfer state unreadable:" << file.errorString();
    Q_EMIT changed();
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  std::optional<DecodedTransferStateFile> decoded = decodeTransferStateFile(bytes);
  if (!decoded) {
    // Kept aside for a look, so that downloads of this account work again from an empty table.
    qCWarning(lcTransfers) << "Transfer state unreadable, moved aside";
    replaceFile(m_stateFile, m_stateFile + QStringLiteral(".corrupt"));
    Q_EMIT changed();
    return;
  }
  m_skippedOnLoad = decoded->skipped;
  // Appending keeps the order of the file, which tasks relies on when it reads the list backwards.
  for (DownloadTransferRecord &record : decoded->records) {
    repair(record);
    m_records.append(std::move(record));
  }
  Q_EMIT changed();
}

// Loaded records hold what the disk holds now: nothing is running, missing files are noted.
void DownloadTransferService::repair(DownloadTransferRecord &record) const {
  if (!record.sourceKey) record.sourceKey = canonicalSourceKey(record.fileId);
  if (record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading) {
    record.state = DownloadTransferState::paused;
  }
  const QString path = localPath(record);
  if (record.state == DownloadTransferState::completed) {
    const QFileInfo info(path);
    if (info.exists()) {
      record.receivedBytes = info.size();
      // With an expected total of 1000 and 800 bytes on disk, the record becomes missing and shows
      // 800 received. Without a known total, the file's existence is enough.
      if (record.totalBytes && *record.totalBytes != info.size()) record.state = DownloadTransferState::missing;
    } else {
      record.state = DownloadTransferState::missing;
    }
  } else if (const QFileInfo partial(path + QStringLiteral(".part")); partial.exists()) {
    // The partial file decides, not the saved count: if the state says 300 and the ".part" file
    // holds 450 bytes, the record continues with 450.
    record.receivedBytes = partial.size();
  }
}

QString DownloadTransferService::localPath(const DownloadTransferRecord &record) const {
  // The record id is a folder of its own, so two downloads with the same file name don't collide.
  return QDir(record.isCache ? m_previewRoot : m_savedRoot).filePath(record.id + u'/' + record.fileName);
}

bool DownloadTransferService::canRequest(const DownloadTransferRecord &record) const {
  // Loaded records carry no request of their own: only a file id can be asked for again.
  if (!record.fileId) return false;
  // A preview also needs its validation extension; a saved copy doesn't.
  return !m_token.isEmpty() && (!record.isCache || record.validationExtension.has_value());
}

QList<DownloadTransferTask> DownloadTransferService::tasks() const {
  QList<DownloadTransferTask> out;
  out.reserve(m_records.size());
  for (auto it = m_records.crbegin(); it != m_records.crend(); ++it) {
    const DownloadTransferRecord &record = *it;
    DownloadTransferTask task;
    task.id = record.id;
    task.fileName = record.fileName;
    task.state = record.state;
    task.receivedBytes = record.receivedBytes;
    task.totalBytes = record.totalBytes;
    task.bytesPerSecond = record.bytesPerSecond;
    // Only a completed record exposes a path; for the others the final file may not exist.
    if (record.state == DownloadTransferState::completed) task.localPath = localPath(record);
    task.isCache = record.isCache;
    task.errorMessage = record.errorMessage;
    task.canResume = record.state == DownloadTransferState::paused && canRequest(record);
    task.canRetry = record.state == DownloadTransferState::failed && canRequest(record);
    task.fileId = record.fileId;
    task.businessSource = record.businessSource;
    out.append(std::move(task));
  }
  return out;
}

int DownloadTransferService::activeCount() const {
  return int(std::count_if(m_records.cbegin(), m_records.cend(), [](const DownloadTransferRecord &record) {
    return record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading;
  }));
}

bool DownloadTransferService::persist() {
  // No account is loaded, so there is nothing to save and this counts as success.
  if (m_stateFile.isEmpty()) return true;
  const QByteArray bytes = encodeTransferStateFile(m_records);
  const QString temporary = m_stateFile + QStringLiteral(".tmp");
  QDir().mkpath(QFileInfo(m_stateFile).absolutePath());
  QFile file(temporary);
  // A short write counts as failure too, so a cut-off file never replaces the good one.
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
                       file.flush();
  // Closed before the rename, since Windows may refuse to move an open file.
  file.close();
  if (!written || !replaceFile(temporary, m_stateFile)) {
    // The table stays in memory; the next write writes it whole again.
    qCWarning(lcTransfers).noquote() << "Transfer state not written:" << file.errorString();
    QFile::remove(temporary);
    return false;
  }
  return true;
}

}  // namespace veltro::files
