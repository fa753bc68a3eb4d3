/*
 * Wraps Qt's file calls for the update folder. Reads and writes refuse a path that is itself a
 * link, and removals leave a link's target alone. Failures come back as false or as an empty
 * optional.
 */
#include "update/services/app_update_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace veltro::update::update_files {

QString defaultDirectory() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("native_app_updates"));
}

bool isLink(const QString &path) {
  const QFileInfo info(path);
  return info.isSymLink() || info.isJunction();
}

bool exists(const QString &path) {
  const QFileInfo info(path);
  // QFileInfo::exists() follows links and is false for a dangling one; isSymLink() keeps such a
  // link visible to the callers that test or remove it.
  return info.exists() || info.isSymLink();
}

bool writeFlushed(const QString &path, const QByteArray &content) {
  if (isLink(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // flush() only passes Qt's buffer to the system; the sync below asks for the data to reach the
  // disk.
  if (file.write(content) != content.size() || !file.flush()) return false;
#ifdef Q_OS_WIN
  FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
  ::fsync(file.handle());
#endif
  file.close();
  return file.error() == QFileDevice::NoError;
}

std::optional<QByteArray> readSmall(const QString &path, qint64 maxBytes) {
  if (isLink(path)) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // With the default limit a file of 1048576 bytes is read and one of 1048577 is refused.
  if (file.size() > maxBytes) return std::nullopt;
  return file.readAll();
}

bool removeFile(const QString &path) {
  if (!exists(path)) return true;
  return QFile::remove(path);
}

bool removeFolder(const QString &path) {
  if (isLink(path)) return QFile::remove(path);
  const QFileInfo info(path);
  if (!info.exists()) return true;
  if (!info.isDir()) return QFile::remove(path);
  // removeRecursively deletes links inside as links; it never descends into them.
  return QDir(path).removeRecursively();
}

}  // namespace veltro::update::update_files
