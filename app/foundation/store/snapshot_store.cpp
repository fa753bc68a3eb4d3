/*
 * Maps an identity key to one file in the area's folder and reads, replaces or deletes that file
 * whole. The path is computed anew on each call and no file stays open between calls, so the area
 * name is the only state. Writing creates the folder when needed; the other operations treat a
 * missing folder or file as simply nothing stored.
 */
#include "foundation/store/snapshot_store.h"

#include "foundation/crypto/crypto.h"
#include "foundation/log/logging.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace veltro::store {

namespace {

constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit for its owner to reach the files in it.
constexpr QFileDevice::Permissions kDirectoryPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Log lines name a snapshot by the start of its file name only.
QString shortName(const QString &path) {
  // Twelve of the 64 hex digits: enough to tell files apart in a log.
  return path.section(u'/', -1).left(12);
}

}  // namespace

SnapshotStore::SnapshotStore(QString area) : m_area(std::move(area)) {}

QString SnapshotStore::area() const {
  return m_area;
}

QString SnapshotStore::directory() const {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + m_area;
}

// Hashing also makes any key a valid file name of fixed length: a "/" or line break in the key
// cannot affect the path.
QString SnapshotStore::filePath(const QString &identityKey) const {
  return directory() + u'/' + crypto::sha256Hex(identityKey.toUtf8());
}

bool SnapshotStore::contains(const QString &identityKey) const {
  return QFile::exists(filePath(identityKey));
}

std::optional<QByteArray> SnapshotStore::read(const QString &identityKey) const {
  QFile file(filePath(identityKey));
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcStore).noquote() << "cannot read snapshot" << m_area << shortName(file.fileName()) << file.errorString();
    return std::nullopt;
  }
  // An empty file gives an empty array, which callers can tell from std::nullopt.
  return file.readAll();
}

// Permissions are set only on a folder made here; an existing one keeps its own.
bool SnapshotStore::ensureDirectory() const {
  const QString path = directory();
  if (QDir(path).exists()) return true;
  if (!QDir().mkpath(path)) return false;
  QFile::setPermissions(path, kDirectoryPermissions);
  return true;
}

bool SnapshotStore::write(const QString &identityKey, QByteArrayView data) {
  if (!ensureDirectory()) {
    qCWarning(lcStore).noquote() << "cannot create snapshot folder" << m_area;
    return false;
  }
  // The steps below stop at the first failure, so a short write never reaches commit(). Until
  // commit() renames the temporary file, the old snapshot is untouched.
  QSaveFile file(filePath(identityKey));
  // The temporary file gets the permissions before any data reaches it; the rename keeps them.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kFilePermissions) ||
      file.write(data.constData(), data.size()) != data.size() || !file.commit()) {
    qCWarning(lcStore).noquote() << "cannot write snapshot" << m_area << shortName(file.fileName()) << file.errorString();
    file.cancelWriting();
    return false;
  }
  return true;
}

bool SnapshotStore::remove(const QString &identityKey) {
  QFile file(filePath(identityKey));
  return !file.exists() || file.remove();
}

// Deletes the folder itself too; the next write() makes it again.
bool SnapshotStore::removeAll() {
  QDir dir(directory());
  return !dir.exists() || dir.removeRecursively();
}

}  // namespace veltro::store
