/*
 * Keeps one account's table of transfers in memory and in a state file, and gives out snapshots,
 * paths and bytes of the files behind it. updateSession picks the account; its hashed scope names
 * the state file and the folders, which initialize fills in through load before other work relies
 * on them. A session change clears the table and invalidates guards taken from m_binding. Methods
 * that suspend therefore take a guard first, test it after waiting and look records up again by
 * id. Changes to the table reach the disk as a whole, through a temporary file that replaces the
 * old one.
 */
#include "files/services/download_transfer_service.h"
#include "files/services/download_transfer_disk.h"
#include "files/services/download_transfer_live.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <filesystem>

#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "files/services/local_office_document_validation.h"
#include "files/services/files_api.h"

namespace veltro::files {

Q_LOGGING_CATEGORY(lcTransfers, "veltro.files.transfers")

namespace {

constexpr char kStateFolder[] = "download_transfers";
constexpr char kSavedFolder[] = "VELTRO";
constexpr char kPreviewFolder[] = "veltro_preview";

QString sessionChangedText() { return QString::fromUtf16(DownloadTransferService::kSessionChangedText); }
const QString kNotBoundText = QStringLiteral("请先绑定下载身份");
const QString kUnavailableText = QStringLiteral("本地文件不可用");
const QString kCheckFailedText = QStringLiteral("本地文件校验失败");
QString standardFolder(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

// Replaces the target where the platform allows it (QFile::rename refuses to).
bool replaceFile(const QString &from, const QString &to) {
  // With an error_code a failed rename comes back as false instead of as an exception.
  std::error_code error;
  // From UTF-16, so that the name does not depend on the process's locale.
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                          error);
  return !error;
}

}  // namespace

// The folders are functions, not fixed paths: load() calls them each time it sets up an account.
DownloadTransferService::Folders DownloadTransferService::platformFolders() {
  return Folders{
      [] { return standardFolder(QStandardPaths::AppDataLocation); },
      [] {
        const QString downloads = standardFolder(QStandardPaths::DownloadLocation);
        // An empty text means the platform names no download folder; saved files then go below the
        // documents folder.
        return downloads.isEmpty() ? standardFolder(QStandardPaths::DocumentsLocation) : downloads;
      },
      // Per user: preview copies never sit in a folder that other users of the machine share.
      [] { return standardFolder(QStandardPaths::CacheLocation); },
  };
}

DownloadTransferService::DownloadTransferService(QObject *parent)
    : DownloadTransferService(platformFolders(), nullptr, parent) {}

// The scope separates accounts on disk without showing the phone number in a path. Without either
// part there is no scope, and nothing is loaded or saved.
std::optional<QString> DownloadTransferService::storageScopeFor(const QString &phone, const QString &contextId) {
  if (phone.isEmpty() || contextId.isEmpty()) return std::nullopt;
  // The zero character keeps the two parts apart: without it "12" + "3" and "1" + "23" would hash
  // to the same scope.
  return crypto::sha256Hex((phone + QChar(u'\0') + contextId).toUtf8());
}

// A stable key for a file id, hashed from the address without its query, then the path, then
// "?id=" and the number. Other query values are left out, so they cannot change the key. Ids below
// 1 and an unset context give none.
std::optional<QString> DownloadTransferService::canonicalSourceKey(std::optional<qint64> fileId) const {
  if (!fileId || *fileId < 1 || m_contextId.isEmpty()) return std::nullopt;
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
  // The same account again: only the token is replaced, while the table and running transfers go
  // on. Without a scope the full path below runs even for equal values.
  if (m_scope && nextPhone == m_phone && nextContext == m_contextId) {
    m_token = token;
    ++m_initializeCount;
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    co_await initialize();
    co_return;
  }
  // Comes first, so that coroutines holding a guard of the old binding find it invalid when they
  // resume.
  m_binding.next();
  ++m_switchCount;
  m_sampler.stop();
  // What was running stops and is kept as paused in the old account's state file; callers waiting
  // on a transfer of the old binding are released.
  for (DownloadTransferRecord &record : m_records) {
    if (record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading) {
      record.state = DownloadTransferState::paused;
      record.bytesPerSecond = 0;
    }
  }
  // The map is emptied before anything is cancelled, so code that reacts to a cancellation finds
  // no entry for its id. The local copy keeps the entries alive through the loop.
  const auto live = std::exchange(m_live, {});
  for (auto it = live.cbegin(); it != live.cend(); ++it) {
    if (it.value()->scope) {
      // Set before cancelAll(), so that the reason is already there when the run notices the
      // cancellation.
      it.value()->cancelReason = QStringLiteral("session_changed");
      it.value()->scope->cancelAll();
    }
    if (it.value()->awaited) {
      // Waiters resume later from the event loop, not inside this loop, so they see the new
      // session and not a half-changed one.
      it.value()->completion->fail(std::make_exception_ptr(DownloadTransferError(sessionChangedText())));
    }
  }
  m_copies.clear();
  stopDiskWork();
  // Must run while m_records and m_stateFile still belong to the old account: it stores the states
  // just set to paused. On the first binding the path is empty and nothing is written.
  persist();
  m_records.clear();
  m_phone = nextPhone;
  m_contextId = nextContext;
  m_token = token;
  m_scope = storageScopeFor(nextPhone, nextContext);
  m_stateFile.clear();
  m_savedRoot.clear();
  m_previewRoot.clear();
  // Lets initialize() load again. The three paths cleared above stay empty until load() sets them
  // for the new scope.
  m_loaded = false;
  m_skippedOnLoad = 0;
  ++m_initializeCount;
  Q_EMIT sessionChanged();
  Q_EMIT changed();
  // Without a scope the service stays unbound, with an empty table.
  if (m_scope) co_await initialize();
}

// Loads at most once per binding and never suspends itself, so calling it at the start of each
// method is cheap.
QCoro::Task<> DownloadTransferService::initialize() {
  if (!m_loaded && m_scope) {
    // Set before load(), which emits changed(): a listener that calls back into the service must
    // not start a second load. A failed load counts as done too.
    m_loaded = true;
    load();
  }
  co_return;
}

// Needs m_scope to be set. Every way out emits changed(), also when the table stays empty.
void DownloadTransferService::load() {
  const QString scope = *m_scope;
  // Both roots must be known before the records are repaired, because repair() looks for their
  // files through localPath().
  m_savedRoot = QDir(m_folders.downloads()).filePath(QString::fromLatin1(kSavedFolder) + u'/' + scope);
  m_previewRoot = QDir(m_folders.temporary()).filePath(QString::fromLatin1(kPreviewFolder) + u'/' + scope);
  m_stateFile =
      QDir(m_folders.applicationData()).filePath(QString::fromLatin1(kStateFolder) + u'/' + scope + ".json");
  QFile file(m_stateFile);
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
  // Closed before the file may be moved aside; Windows does not rename a file that is held open
  // this way.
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
  for (DownloadTransferRecord &record : decoded->records) {
    repair(record);
    m_records.append(std::move(record));
  }
  Q_EMIT changed();
}

// Loaded records hold what the disk holds now: nothing is running, missing files are noted.
void DownloadTransferService::repair(DownloadTransferRecord &record) const {
  // Derives a key for records stored without one. It uses the current context, which updateSession
  // sets before loading.
  if (!record.sourceKey) record.sourceKey = canonicalSourceKey(record.fileId);
  if (record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading) {
    record.state = DownloadTransferState::paused;
  }
  const QString path = localPath(record);
  if (record.state == DownloadTransferState::completed) {
    const QFileInfo info(path);
    if (info.exists()) {
      record.receivedBytes = info.size();
      // A stored total of 1000 with 800 bytes on disk makes the record missing. Without a stored
      // total any size is accepted here.
      if (record.totalBytes && *record.totalBytes != info.size()) record.state = DownloadTransferState::missing;
    } else {
      record.state = DownloadTransferState::missing;
    }
  } else if (const QFileInfo partial(path + QStringLiteral(".part")); partial.exists()) {
    // Received bytes are not stored, so the length of the partial file tells how far the transfer
    // got; without that file the count stays 0.
    record.receivedBytes = partial.size();
  }
}

// The path is root, id, file name. The id folder lets records with equal names live side by side.
// Since the path is derived each time, changing isCache, id or fileName also changes where the
// file is looked for.
QString DownloadTransferService::localPath(const DownloadTransferRecord &record) const {
  return QDir(record.isCache ? m_previewRoot : m_savedRoot).filePath(record.id + u'/' + record.fileName);
}

bool DownloadTransferService::canRequest(const DownloadTransferRecord &record) const {
  // A request still held in memory is enough, whatever the other fields say.
  if (const auto entry = m_live.value(record.id); entry && entry->request) return true;
  // Loaded records carry no request of their own: only a file id can be asked for again.
  if (!record.fileId) return false;
  // A cached record also needs its validation extension before it can be asked for again from the
  // file id.
  return !m_token.isEmpty() && (!record.isCache || record.validationExtension.has_value());
}

// Walks the table backwards, so the record appended last comes first.
QList<DownloadTransferTask> DownloadTransferService::tasks() const {
  QList<DownloadTransferTask> out;
  out.reserve(m_records.size());
  for (auto it = m_records.crbegin(); it != m_records.crend(); ++it) out.append(snapshot(*it));
  return out;
}

// A copy that stays valid when the table changes. It does not look at the disk, so localPath
// follows from the completed state alone; localPathFor() checks the file as well.
DownloadTransferTask DownloadTransferService::snapshot(const DownloadTransferRecord &record) const {
    DownloadTransferTask task;
    task.id = record.id;
    task.fileName = record.fileName;
    task.state = record.state;
    task.receivedBytes = record.receivedBytes;
    task.totalBytes = record.totalBytes;
    task.bytesPerSecond = record.bytesPerSecond;
    if (record.state == DownloadTransferState::completed) task.localPath = localPath(record);
    task.isCache = record.isCache;
    task.errorMessage = record.errorMessage;
    task.canResume = record.state == DownloadTransferState::paused && canRequest(record);
    task.canRetry = record.state == DownloadTransferState::failed && canRequest(record);
    task.fileId = record.fileId;
    task.businessSource = record.businessSource;
    return task;
}

// The pointer leads into m_records and must not be kept across a co_await or a change of the list;
// look the id up again instead. An unknown id gives nullptr.
DownloadTransferRecord *DownloadTransferService::find(const QString &id) {
  for (DownloadTransferRecord &record : m_records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// Compares sizes without hashing the content, so it can run in place. An empty file is never
// valid; a limit of 500 allows 500 bytes but not 501.
bool DownloadTransferService::validLocal(const DownloadTransferRecord &record) const {
  const QString path = localPath(record);
  const QFileInfo info(path);
  if (!info.isFile() || record.receivedBytes <= 0 || info.size() != record.receivedBytes) return false;
  if (record.expectedSize && *record.expectedSize != record.receivedBytes) return false;
  if (record.maximumBytes && *record.maximumBytes < record.receivedBytes) return false;
  // The header is looked at only where no content hash was recorded; 16 bytes are read for it.
  if (!record.contentHash && record.validationExtension) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (!hasExpectedLocalOfficeDocumentHeader(file.read(16), *record.validationExtension)) return false;
  }
  return true;
}

void DownloadTransferService::stopDiskWork() {
  if (m_diskStop) m_diskStop->store(true);
  // A new flag is made instead of setting the old one back to false, which could let work that
  // still looks at it carry on.
  m_diskStop = transferdisk::newStopFlag();
}

// Saves bytes as a finished record that never passes through the download states. It throws when
// no account is bound, when the session changes while it waits, and when the content is empty or
// cannot be written.
QCoro::Task<DownloadTransferTask> DownloadTransferService::saveBytes(QByteArray bytes, QString fileName,
                                                                     std::optional<Json> businessSource) {
  if (!m_scope) throw DownloadTransferError(kNotBoundText);
  // Taken before the first co_await, so that any later switch is noticed.
  const auto binding = m_binding.guard();
  co_await initialize();
  if (!binding) throw DownloadTransferError(sessionChangedText());
  // A record of no bytes could never be valid: it would turn missing at the next check.
  if (bytes.isEmpty()) throw DownloadTransferError(QStringLiteral("文件内容为空，无法保存"));
  const QString hash = co_await crypto::sha256HexOffThread(bytes);
  if (!binding) throw DownloadTransferError(sessionChangedText());
  if (businessSource && !businessSource->is_object()) businessSource.reset();
  // Reuse needs a source: the same bytes with the same source return the existing record if its
  // file is still there. Without a source, saving the same bytes twice gives two records.
  if (businessSource) {
    const QByteArray source = json::dumpCompact(*businessSource);
    for (const DownloadTransferRecord &record : m_records) {
      if (record.state == DownloadTransferState::completed && record.contentHash == hash &&
          record.businessSource && json::dumpCompact(*record.businessSource) == source &&
          QFileInfo::exists(localPath(record))) {
        co_return snapshot(record);
      }
    }
  }
  DownloadTransferRecord record;
  // isTransferId accepts lower case only; an upper-case id would be skipped at the next load.
  record.id = uuid::uuidV4().toLower();
  record.fileName = safeTransferFileName(fileName);
  record.createdAt = QDateTime::currentDateTime();
  record.businessSource = businessSource;
  // Worked out once, before the waits: a session switch clears m_savedRoot, and the same call
  // would then give another path.
  const QString path = localPath(record);
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!(co_await transferdisk::writeFile(path, bytes))) throw DownloadTransferError(QStringLiteral("文件保存失败"));
  if (!binding) throw DownloadTransferError(sessionChangedText());
  // The recorded hash is that of the file read back from disk, which is what readBytes() compares
  // against later.
  const std::optional<QString> written = co_await transferdisk::hashFile(path, m_diskStop);
  if (!binding) throw DownloadTransferError(sessionChangedText());
  record.receivedBytes = bytes.size();
  record.totalBytes = bytes.size();
  record.contentHash = written;
  record.state = DownloadTransferState::completed;
  // Appended only once the file is complete, so the table never lists a save that is still being
  // written.
  m_records.append(record);
  co_await persistAsync();
  if (!binding) throw DownloadTransferError(sessionChangedText());
  notify();
  // The table may have changed while it was being stored, so the current entry is preferred over
  // the local copy.
  const DownloadTransferRecord *stored = find(record.id);
  co_return snapshot(stored ? *stored : record);
}

// Checks completed records against the disk, one after the other, and stores the table once at the
// end. A session change ends it silently, without an error.
QCoro::Task<> DownloadTransferService::refreshLocalFiles() {
  const auto binding = m_binding.guard();
  co_await initialize();
  if (!binding) co_return;
  // The ids are copied because the loop suspends: iterators into m_records would not survive a
  // change of the table in between.
  QStringList ids;
  for (const DownloadTransferRecord &record : m_records) ids.append(record.id);
  for (const QString &id : ids) {
    const DownloadTransferRecord *record = find(id);
    if (!record || record->state != DownloadTransferState::completed) continue;
    const bool valid = co_await validLocalAsync(id, true);
    if (!binding) co_return;
    // Looked up again after the wait; a record that was removed or left the completed state
    // meanwhile is passed over.
    DownloadTransferRecord *current = find(id);
    if (!current || current->state != DownloadTransferState::completed) continue;
    if (!valid) {
      current->state = DownloadTransferState::missing;
      continue;
    }
    // A saved record needs no preview copy, so a file under the preview root with its id and name
    // is removed before duplicates are merged.
    if (!current->isCache) {
      // A file held open elsewhere stays for the next refresh.
      const QString failure =
          transferdisk::removeFileInUse(QDir(m_previewRoot).filePath(current->id + u'/' + current->fileName));
      if (!failure.isEmpty()) throw DownloadTransferError(QStringLiteral("文件删除失败：") + failure);
      co_await mergeKnownDuplicates(id);
    } else if (co_await hasLegacySavedCopy(id)) {
      if (!binding) co_return;
      co_await saveCopy(id);
    }
    // Covers the waits of both branches before the next id is looked up.
    if (!binding) co_return;
  }
  co_await persistAsync();
  if (!binding) co_return;
  notify();
}

// Gives none for every obstacle, where readBytes() throws. The path was valid at the moment of the
// check; a later deletion is not noticed.
QCoro::Task<std::optional<QString>> DownloadTransferService::localPathFor(QString id) {
  const auto binding = m_binding.guard();
  co_await initialize();
  const DownloadTransferRecord *record = find(id);
  if (!binding || !record || record->state != DownloadTransferState::completed || !validLocal(*record)) {
    co_return std::nullopt;
  }
  co_return localPath(*record);
}

QCoro::Task<QByteArray> DownloadTransferService::readBytes(QString id) {
  const auto binding = m_binding.guard();
  co_await initialize();
  if (!binding) throw DownloadTransferError(sessionChangedText());
  const DownloadTransferRecord *record = find(id);
  if (!record || record->state != DownloadTransferState::completed) throw DownloadTransferError(kUnavailableText);
  const QString path = localPath(*record);
  const QFileInfo info(path);
  if (!info.isFile()) throw DownloadTransferError(kUnavailableText);
  // A file of another length fails the check below anyway; it is not read for that.
  if (info.size() != record->receivedBytes || info.size() <= 0) throw DownloadTransferError(kCheckFailedText);
  // Content and hash come from the same read, so the hash belongs to exactly the bytes that are
  // returned.
  const std::optional<transferdisk::ReadFile> read =
      co_await transferdisk::readFileHashing(path, record->receivedBytes, m_diskStop);
  if (!binding) throw DownloadTransferError(sessionChangedText());
  // The earlier pointer may no longer be valid after the wait, and the record may have changed
  // state.
  record = find(id);
  if (!record || record->state != DownloadTransferState::completed) throw DownloadTransferError(kUnavailableText);
  if (!read) throw DownloadTransferError(kCheckFailedText);
  const QByteArray &bytes = read->bytes;
  const qint64 size = bytes.size();
  // Limits and hashes that were not recorded count as met. Unlike validLocal(), this tests the
  // header even when a hash is present.
  const bool valid = size > 0 && size == record->receivedBytes &&
                     (!record->expectedSize || *record->expectedSize == size) &&
                     (!record->maximumBytes || *record->maximumBytes >= size) &&
                     (!record->contentHash || *record->contentHash == read->sha256) &&
                     (!record->validationExtension ||
                      hasExpectedLocalOfficeDocumentHeader(bytes.left(16), *record->validationExtension));
  if (!valid) throw DownloadTransferError(kCheckFailedText);
  co_return bytes;
}

// Only notes that a cached file is gone; it deletes nothing. Paths are compared as absolute text,
// without following links, and saved records are left alone.
QCoro::Task<> DownloadTransferService::markCacheDeleted(QString path) {
  const QString target = QFileInfo(path).absoluteFilePath();
  bool marked = false;
  for (DownloadTransferRecord &record : m_records) {
    if (record.isCache && QFileInfo(localPath(record)).absoluteFilePath() == target) {
      record.state = DownloadTransferState::missing;
      marked = true;
    }
  }
  // The file is written only if a record matched, while listeners are told in either case.
  if (marked) persist();
  Q_EMIT changed();
  co_return;
}

// Counts queued and downloading records; paused ones do not count as active.
int DownloadTransferService::activeCount() const {
  return int(std::count_if(m_records.cbegin(), m_records.cend(), [](const DownloadTransferRecord &record) {
    return record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading;
  }));
}

// Writes the whole table at once, before returning, which updateSession relies on when it clears
// the table right after. Without a state file there is nothing to store, and that counts as
// success.
bool DownloadTransferService::persist() {
  if (m_stateFile.isEmpty()) return true;
  // Newer than anything waiting in the write chain for this file.
  m_writes->pending.remove(m_stateFile);
  const bool written = writeTransferStateFile(m_stateFile, encodeTransferStateFile(m_records));
  // Kept by file path, so that results of different accounts do not mix.
  m_writes->lastResult.insert(m_stateFile, written);
  return written;
}

// Writes a temporary file beside the target and then renames it over the target, so a failed write
// leaves the previous table in place.
bool DownloadTransferService::writeTransferStateFile(const QString &stateFile, const QByteArray &bytes) {
  const QString temporary = stateFile + QStringLiteral(".tmp");
  QDir().mkpath(QFileInfo(stateFile).absolutePath());
  QFile file(temporary);
  // A short write counts as failure, and flush() brings errors to light that buffering would hide
  // until the file is closed.
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
                       file.flush();
  // Closed before the rename, which Windows would refuse for an open file.
  file.close();
  if (!written || !replaceFile(temporary, stateFile)) {
    // The table stays in memory; the next write writes it whole again.
    qCWarning(lcTransfers).noquote() << "Transfer state not written:" << file.errorString();
    QFile::remove(temporary);
    return false;
  }
  return true;
}

}  // namespace veltro::files
