#pragma once
// The application's small settings, in QSettings under the key prefix "veltro.enterprise.".
// Callers name keys without the prefix: Preferences::instance().setText("last_phone", phone) is
// stored as "veltro.enterprise.last_phone".
//
// Writes are synchronous: each one goes through a fresh QSettings that writes the change out when
// it is done (a file on POSIX, the registry on Windows). Fine for small values; megabytes go to a
// SnapshotStore instead. Use from the GUI thread only.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::store {

class Preferences {
 public:
  static constexpr QLatin1StringView kKeyPrefix{"veltro.enterprise."};

  [[nodiscard]] static Preferences &instance();

  // Text; a stored number or flag is read as its text.
  [[nodiscard]] QString text(const QString &key, const QString &fallback = {}) const;
  void setText(const QString &key, const QString &value);

  // Whole numbers; a stored text that is not a whole number gives the fallback.
  [[nodiscard]] qint64 integer(const QString &key, qint64 fallback = 0) const;
  void setInteger(const QString &key, qint64 value);

  // Flags; a stored "true"/"1" or "false"/"0" counts, anything else gives the fallback.
  [[nodiscard]] bool boolean(const QString &key, bool fallback = false) const;
  void setBool(const QString &key, bool value);

  // A JSON value kept as compact JSON text; std::nullopt when missing or not valid JSON.
  [[nodiscard]] std::optional<Json> json(const QString &key) const;
  void setJson(const QString &key, const Json &value);

  [[nodiscard]] bool contains(const QString &key) const;
  void remove(const QString &key);
  // The keys (without the store's prefix) that begin with `prefix`, sorted.
  [[nodiscard]] QStringList keysWithPrefix(const QString &prefix) const;

 private:
  Preferences() = default;
};

}  // namespace veltro::store
