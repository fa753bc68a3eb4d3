#pragma once
// The contents of files kept by the development service: one file per content, named by its
// SHA-256, in one folder with a size cap. Past the cap the contents read least recently go first
// (the file times keep that order across restarts).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class QTemporaryDir;

namespace veltro::dev {

class DevFileStore {
 public:
  static constexpr qint64 kDefaultCapacity = 2LL << 30;

  DevFileStore();
  ~DevFileStore();
  DevFileStore(const DevFileStore &) = delete;
  DevFileStore &operator=(const DevFileStore &) = delete;

  // The folder of the contents (made when missing); without one, a temporary folder that goes with
  // the store.
  void setFolder(const QString &folder);
  [[nodiscard]] QString folder();
  void setCapacity(qint64 bytes);
  [[nodiscard]] qint64 capacity() const { return m_capacity; }

  // Keeps the bytes; their key (the SHA-256 in lower-case hex), empty when they could not be written.
  QString put(QByteArrayView bytes);
  // Takes over a finished file whose SHA-256 is `sha256Hex` (the file is moved); the key, empty on failure.
  QString adopt(const QString &path, const QString &sha256Hex);
  // The path of the kept contents, marked as just read; empty when they are not (or no longer) kept.
  QString pathOf(const QString &key);
  [[nodiscard]] bool contains(const QString &key) const { return m_entries.contains(key); }
  [[nodiscard]] qint64 sizeOf(const QString &key) const;
  [[nodiscard]] qint64 totalBytes() const { return m_total; }
  // A folder for work in progress (the chunks of an upload), made when missing.
  QString workFolder(const QString &name);

 private:
  struct Entry {
    qint64 size = 0;
    qint64 usedMs = 0;
  };
  void ensureFolder();
  void scan();
  void remember(const QString &key, qint64 size);
  void trim(const QString &keep);
  [[nodiscard]] QString contentPath(const QString &key) const;

  QString m_folder;
  std::unique_ptr<QTemporaryDir> m_temporary;
  qint64 m_capacity = kDefaultCapacity;
  QHash<QString, Entry> m_entries;
  qint64 m_total = 0;
};

}  // namespace veltro::dev
