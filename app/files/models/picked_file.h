#pragma once
// A file as a picker or a capture hands it over: its display name, its size, and where its bytes
// are: a local path (may be absent) and/or the bytes in memory (may be absent). A path that names
// an existing file wins over the bytes.

#include <QByteArray>
#include <QString>
#include <optional>

namespace veltro::files {

struct PickedFile {
  QString name;
  qint64 size = 0;
  std::optional<QString> path;
  std::optional<QByteArray> bytes;

  [[nodiscard]] static PickedFile fromPath(const QString &path, const QString &name = {});
  [[nodiscard]] static PickedFile fromBytes(const QString &name, QByteArray bytes);

  // The trimmed path when a regular file exists there; empty otherwise.
  [[nodiscard]] QString existingPath() const;
};

}  // namespace veltro::files
