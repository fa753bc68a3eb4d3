#pragma once
// The field media store: every captured or imported item of a capture scope lives on the local disk
// under the application data folder, "field_capture", the SHA-256 of the scope key, as two files:
// the media file (<id><.ext>) and its sidecar record (<id>.json). Both are written under ".part" and
// renamed, so a listed item is always complete. Copies and whole-file reads run on the thread pool.

#include "foundation/json/json.h"
#include "files/models/picked_file.h"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace veltro::projects {

// One captured or imported item. Never changed in place: a new metadata map is saved as a new item
// with the same id and file.
struct FieldCapturedMedia {
  QString id;
  files::PickedFile file;
  Json metadata = Json::object();
};

// A programming error of the caller (blank scope, bad id or extension); names the argument.
class FieldMediaArgumentError : public std::invalid_argument {
 public:
  explicit FieldMediaArgumentError(const char *argument) : std::invalid_argument(argument) {}
};

// What a listing hands back: the items, and how many sidecars had to be passed over.
struct FieldMediaListing {
  QList<FieldCapturedMedia> items;
  int skipped = 0;
};

// Saved items and stale ".part" files are removed from a folder this long after their last write.
inline constexpr qint64 kFieldMediaRetentionDays = 30;

class FieldNativeMediaStore {
 public:
  // `root` replaces the application data folder (tests, benchmarks); `now` the clock of the 30-day
  // clean-up.
  explicit FieldNativeMediaStore(QString root = {}, std::function<QDateTime()> now = {});

  // Copies (or writes) the item's file into the scope's folder and writes its sidecar; an item that
  // is already stored there rewrites only its sidecar.
  [[nodiscard]] QCoro::Task<FieldCapturedMedia> save(QString scopeKey, FieldCapturedMedia item) const;
  // The scope's items in the order the file system lists them; bad sidecars are skipped and counted.
  [[nodiscard]] QCoro::Task<FieldMediaListing> list(QString scopeKey) const;
  [[nodiscard]] QString recordingPath(const QString &scopeKey, const QString &id, const QString &extension) const;
  [[nodiscard]] static files::PickedFile recordedFile(const QString &path, const QString &name);
  // The in-memory bytes, else at most `limit` bytes of the file.
  [[nodiscard]] static QCoro::Task<QByteArray> readBytes(files::PickedFile file, qint64 limit = -1);

  [[nodiscard]] QString directory(const QString &scopeKey) const;
  [[nodiscard]] QString root() const { return m_root; }

  // The blocking halves, for the worker and for tests and benchmarks.
  [[nodiscard]] FieldCapturedMedia saveNow(const QString &folder, FieldCapturedMedia item) const;
  [[nodiscard]] FieldMediaListing listNow(const QString &folder) const;

 private:
  QString m_root;
  std::function<QDateTime()> m_now;
};

[[nodiscard]] std::shared_ptr<FieldNativeMediaStore> createFieldMediaStore();

// The rules of stored names.
[[nodiscard]] bool isFieldMediaId(const QString &id);
// The lower-cased extension of a picked name ("." included), or none when it breaks the rule.
[[nodiscard]] std::optional<QString> fieldMediaExtension(const QString &name);
// Reads one sidecar record; none when it is not one (bad JSON, wrong types, a name that is not the
// record's own id with an allowed extension).
struct FieldSidecar {
  QString id;
  QString name;
  QString localName;
  Json metadata;
};
[[nodiscard]] std::optional<FieldSidecar> parseFieldSidecar(QByteArrayView bytes, const QString &fileStem);

}  // namespace veltro::projects
