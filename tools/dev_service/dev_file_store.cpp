/*
 * Keeps contents on disk under their hash, with an index in memory (m_entries) and a running total
 * of their sizes (m_total). put() and adopt() bring a file into place and then call remember(),
 * which records it and trims the store to its capacity. pathOf() renews the time of use that
 * trim() goes by. Whatever adds or drops an entry must change m_total by the same size, or the cap
 * stops matching the index.
 */
#include "dev_file_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>

namespace veltro::dev {

namespace {

bool isKey(const QString &name) {
  // \z instead of $, because $ would also match before a trailing line break. Capitals do not
  // match, so adopt() lowers the case first.
  static const QRegularExpression kKey(QStringLiteral("^[0-9a-f]{64}\\z"));
  return kKey.match(name).hasMatch();
}

}  // namespace

DevFileStore::DevFileStore() = default;
// Defined here because the header only declares QTemporaryDir, and unique_ptr needs the full type
// to delete it.
DevFileStore::~DevFileStore() = default;

void DevFileStore::setFolder(const QString &folder) {
  m_folder = folder;
  // Deletes the previous temporary folder, if there was one, with its contents.
  m_temporary.reset();
  m_entries.clear();
  m_total = 0;
  ensureFolder();
  scan();
}

QString DevFileStore::folder() {
  ensureFolder();
  return m_folder;
}

void DevFileStore::setCapacity(qint64 bytes) {
  m_capacity = std::max<qint64>(1, bytes);
  trim({});
}

void DevFileStore::ensureFolder() {
  if (m_folder.isEmpty()) {
    m_temporary = std::make_unique<QTemporaryDir>();
    m_folder = m_temporary->path();
  }
  QDir().mkpath(m_folder);
  QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void DevFileStore::scan() {
  const QFileInfoList found = QDir(m_folder).entryInfoList(QDir::Files);
  for (const QFileInfo &info : found) {
    if (!isKey(info.fileName())) continue;
    // The modification time stands in for the last use, since pathOf() sets it on reading.
    m_entries.insert(info.fileName(), Entry{info.size(), info.lastModified().toMSecsSinceEpoch()});
    m_total += info.size();
  }
}

QString DevFileStore::contentPath(const QString &key) const { return m_folder + u'/' + key; }

void DevFileStore::remember(const QString &key, qint64 size) {
  // Takes the old size off first, so contents kept twice count once.
  if (const auto it = m_entries.find(key); it != m_entries.end()) {
    m_total -= it->size;
    m_entries.erase(it);
  }
  m_entries.insert(key, Entry{size, QDateTime::currentMSecsSinceEpoch()});
  m_total += size;
  trim(key);
}

QString DevFileStore::put(QByteArrayView bytes) {
  ensureFolder();
  const QString key = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  // The size check notices a file that is gone or cut short; it is then written again below.
  if (m_entries.contains(key) && QFileInfo(contentPath(key)).size() == bytes.size()) {
    (void)pathOf(key);
    return key;
  }
  // QSaveFile puts the file under its final name only on commit, so a failed write leaves no
  // partial contents under the key.
  QSaveFile file(contentPath(key));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit()) {
    return {};
  }
  QFile::setPermissions(contentPath(key), QFile::ReadOwner | QFile::WriteOwner);
  remember(key, bytes.size());
  return key;
}

QString DevFileStore::adopt(const QString &path, const QString &sha256Hex) {
  ensureFolder();
  const QString key = sha256Hex.toLower();
  if (!isKey(key)) return {};
  // Read before the move, after which nothing is left at path.
  const qint64 size = QFileInfo(path).size();
  const QString target = contentPath(key);
  if (QFileInfo::exists(target)) {
    QFile::remove(path);
  } else if (!QFile::rename(path, target)) {
    // Another file system: copy, then drop the original.
    if (!QFile::copy(path, target)) return {};
    QFile::remove(path);
  }
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  remember(key, size);
  return key;
}

QString DevFileStore::pathOf(const QString &key) {
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return {};
  const QString path = contentPath(key);
  // The file may have been deleted from outside; the index is corrected here.
  if (!QFileInfo::exists(path)) {
    m_total -= it->size;
    m_entries.erase(it);
    return {};
  }
  it->usedMs = QDateTime::currentMSecsSinceEpoch();
  // The file time carries the order of use into the next run.
  QFile file(path);
  if (file.open(QIODevice::ReadWrite)) file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
  return path;
}

qint64 DevFileStore::sizeOf(const QString &key) const {
  const auto it = m_entries.constFind(key);
  return it == m_entries.constEnd() ? -1 : it->size;
}

QString DevFileStore::workFolder(const QString &name) {
  ensureFolder();
  const QString path = m_folder + QStringLiteral("/work/") + name;
  QDir().mkpath(path);
  return path;
}

// The least recently read contents go first; the one just kept stays even when it alone is past
// the cap (the upload refused it before that).
void DevFileStore::trim(const QString &keep) {
  // With a capacity of 100 and sizes 60 (oldest), 30 and a new 40, the total of 130 drops to 70
  // after one removal.
  while (m_total > m_capacity && m_entries.size() > (keep.isEmpty() ? 0 : 1)) {
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it.key() == keep) continue;
      if (oldest == m_entries.end() || it->usedMs < oldest->usedMs) oldest = it;
    }
    if (oldest == m_entries.end()) break;
    QFile::remove(contentPath(oldest.key()));
    m_total -= oldest->size;
    m_entries.erase(oldest);
  }
}

}  // namespace veltro::dev
