#pragma once
// Whole-file reads and writes for tests that prepare or inspect files on disk.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace veltro::test {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file's content; false when it cannot be written.
inline bool writeFile(const QString &path, const QByteArray &data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace veltro::test
