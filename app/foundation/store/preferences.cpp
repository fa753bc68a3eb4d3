/*
 * Every access builds its own QSettings and goes through the key prefix, so the singleton holds no
 * values and there is no cache to keep in step. The typed getters share one lookup that tells a
 * missing key from a stored value, then parse the value's text. The setters share one write that
 * syncs before it returns.
 */
#include "foundation/store/preferences.h"

#include <QSettings>

namespace veltro::store {

namespace {

QString storageKey(const QString &key) {
  return Preferences::kKeyPrefix + key;
}

// Asks contains() first so that a stored empty text comes back as empty text, not as the caller's
// fallback.
std::optional<QVariant> stored(const QString &key) {
  QSettings settings;
  const QString full = storageKey(key);
  if (!settings.contains(full)) return std::nullopt;
  return settings.value(full);
}

void store(const QString &key, const QVariant &value) {
  QSettings settings;
  settings.setValue(storageKey(key), value);
  settings.sync();
}

}  // namespace

Preferences &Preferences::instance() {
  static Preferences preferences;
  return preferences;
}

QString Preferences::text(const QString &key, const QString &fallback) const {
  const auto value = stored(key);
  return value ? value->toString() : fallback;
}

void Preferences::setText(const QString &key, const QString &value) {
  store(key, value);
}

qint64 Preferences::integer(const QString &key, qint64 fallback) const {
  const auto value = stored(key);
  if (!value) return fallback;
  bool ok = false;
  // Goes through text because a settings file may hand numbers back as strings. " 42 " gives 42;
  // "4.5" or a number beyond 64 bits clears ok and gives the fallback.
  const qint64 number = value->toString().trimmed().toLongLong(&ok);
  return ok ? number : fallback;
}

void Preferences::setInteger(const QString &key, qint64 value) {
  store(key, value);
}

bool Preferences::boolean(const QString &key, bool fallback) const {
  const auto value = stored(key);
  if (!value) return fallback;
  const QString flag = value->toString().trimmed().toLower();
  if (flag == u"true" || flag == u"1") return true;
  if (flag == u"false" || flag == u"0") return false;
  return fallback;
}

void Preferences::setBool(const QString &key, bool value) {
  store(key, value);
}

std::optional<Json> Preferences::json(const QString &key) const {
  const auto value = stored(key);
  if (!value) return std::nullopt;
  return json::tryParse(value->toString().toUtf8());
}

void Preferences::setJson(const QString &key, const Json &value) {
  store(key, json::dumpCompactText(value));
}

bool Preferences::contains(const QString &key) const {
  return QSettings().contains(storageKey(key));
}

// QSettings also drops sub-settings below the key ("a" takes "a/b" with it). The prefix means that
// an empty key never reaches it as "", which would clear everything.
void Preferences::remove(const QString &key) {
  QSettings settings;
  settings.remove(storageKey(key));
  settings.sync();
}

QStringList Preferences::keysWithPrefix(const QString &prefix) const {
  const QString full = storageKey(prefix);
  QStringList keys;
  // May list keys outside this store's prefix, so the loop filters them. An empty `prefix` matches
  // all of the store's keys.
  const QStringList all = QSettings().allKeys();
  for (const QString &key : all) {
    if (key.startsWith(full)) keys.append(key.mid(kKeyPrefix.size()));
  }
  keys.sort();
  return keys;
}

}  // namespace veltro::store
