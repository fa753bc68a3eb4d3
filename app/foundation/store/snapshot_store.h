#pragma once
// Large snapshots (megabytes: cached documents, transfer lists, chat histories) kept as files in
// one folder per area under the application data folder:
//   <AppDataLocation>/<area>/<64 hex digits of SHA-256(identity key as UTF-8)>
// The identity key (e.g. phone + context id) is never written anywhere in clear. Files are owner
// read/write only (0600) in an owner-only folder (0700), and every write replaces the file
// atomically (QSaveFile): a reader sees the old snapshot or the new one, never a torn one.
//
// Calls are synchronous file I/O of the caller's thread; each snapshot is one read or one write,
// without copies beyond the data itself.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace veltro::store {

class SnapshotStore {
 public:
  // `area` is a plain folder name such as "chat_snapshots".
  explicit SnapshotStore(QString area);

  [[nodiscard]] QString area() const;
  [[nodiscard]] QString directory() const;
  [[nodiscard]] QString filePath(const QString &identityKey) const;

  [[nodiscard]] bool contains(const QString &identityKey) const;
  // The snapshot, or std::nullopt when there is none or it cannot be read.
  [[nodiscard]] std::optional<QByteArray> read(const QString &identityKey) const;
  // Writes the snapshot atomically; false (and a warning in the "Store" area) on failure, in
  // which case the previous snapshot is left as it was.
  bool write(const QString &identityKey, QByteArrayView data);
  // Removes the snapshot; true when none is left.
  bool remove(const QString &identityKey);
  // Removes every snapshot of the area (e.g. on sign-out); true when none is left.
  bool removeAll();

 private:
  bool ensureDirectory() const;

  QString m_area;
};

}  // namespace veltro::store
