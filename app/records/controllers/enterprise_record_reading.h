/*
 * Null-tolerant readers for JSON maps, each turning an absent or null entry into a fixed fallback
 * so that callers need no checks of their own.
 */
#pragma once
// Small readers of record, object and form maps that the record state's files share.

#include "foundation/json/json.h"

#include <QString>

namespace veltro::records::record_reading {

inline QString textAt(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// Only a JSON boolean true counts; texts and numbers give false.
inline bool isTrue(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Points into the given map, so it lasts only as long as that map is unchanged.
inline const Json *mapAt(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && value->is_object() ? value : nullptr;
}

// Prefers objectType to type; empty text also falls back to "project".
inline QString typeOf(const Json &row) {
  const Json *type = json::firstNonNull(row, {"objectType", "type"});
  const QString text = type ? json::textOf(*type) : QString();
  return text.isEmpty() ? QStringLiteral("project") : text;
}

inline QString idOf(const Json &row) {
  const Json *id = json::firstNonNull(row, {"objectId", "id"});
  return id ? json::textOf(*id) : QString();
}

// A version that is not a number reads as 1.
inline qint64 versionOf(const Json &form) {
  const Json *version = json::find(form, "version");
  return version && version->is_number() ? json::toInt(*version, 1) : 1;
}

inline QString fieldKeyOf(const Json &field) {
  const Json *key = json::firstNonNull(field, {"key", "id"});
  return key ? json::textOf(*key) : QString();
}

}  // namespace veltro::records::record_reading
