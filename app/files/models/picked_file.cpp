/*
 * Builds picked files from a local path or from bytes in memory, and looks at the disk again
 * whenever existingPath is asked for.
 */
#include "files/models/picked_file.h"

#include <QFileInfo>

namespace veltro::files {

PickedFile PickedFile::fromPath(const QString &path, const QString &name) {
  const QFileInfo info(path);
  PickedFile file;
  file.name = name.isEmpty() ? info.fileName() : name;
  // A folder or a path with nothing there gets size 0.
  file.size = info.isFile() ? info.size() : 0;
  file.path = path;
  return file;
}

PickedFile PickedFile::fromBytes(const QString &name, QByteArray bytes) {
  PickedFile file;
  file.name = name;
  file.size = bytes.size();
  file.bytes = std::move(bytes);
  return file;
}

QString PickedFile::existingPath() const {
  const QString trimmed = path.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return {};
  return QFileInfo(trimmed).isFile() ? trimmed : QString();
}

}  // namespace veltro::files
