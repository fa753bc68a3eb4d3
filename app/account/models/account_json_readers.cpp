/*
 * Turns loosely typed JSON into trimmed text, flags, maps and string lists, giving an empty or
 * false result where nothing usable is found. Text passes through textOf and trimmed, so null,
 * absent and blank input end up alike. _readString and _readMap look past an unusable value to the
 * next key, whereas _readStringList commits to the first key that exists and then flattens its
 * value by kind. The functions share no state and need no call order.
 */
#include "account/models/account_json_readers.h"

#include "foundation/text/text_patterns.h"

#include <cmath>
#include <limits>

namespace veltro::account::account_json {

QString trimmed(const QString &text) { return text::trimEcma(text); }

QString textOf(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return json::qstr(value->get<std::string>());
  return json::textOf(*value);
}

const Json *firstContained(const Json &object, Keys keys) {
  if (!object.is_object()) return nullptr;
  for (std::string_view key : keys) {
    // The test is on the pointer, not the value, so a key that holds null ends the search and
    // hides later aliases.
    if (const Json *value = json::find(object, key)) return value;
  }
  return nullptr;
}

QString _readString(const Json &object, Keys keys) {
  if (!object.is_object()) return {};
  for (std::string_view key : keys) {
    // An absent key arrives as nullptr and becomes empty text, so it needs no check of its own:
    // {"name": " ", "title": "x"} read with name, title gives "x".
    const QString text = trimmed(textOf(json::find(object, key)));
    if (!text.isEmpty()) return text;
  }
  return {};
}

// Recurses together with _normalizeJsonMap, so the call depth follows the nesting of the input;
// scalars and null are copied unchanged.
Json _normalizeJsonValue(const Json &value) {
  if (value.is_object()) return _normalizeJsonMap(value);
  if (value.is_array()) {
    Json list = Json::array();
    for (const Json &item : value) list.push_back(_normalizeJsonValue(item));
    return list;
  }
  return value;
}

Json _normalizeJsonMap(const Json &map) {
  Json result = Json::object();
  if (!map.is_object()) return result;
  for (auto it = map.begin(); it != map.end(); ++it) result[it.key()] = _normalizeJsonValue(it.value());
  return result;
}

std::optional<Json> _readMap(const Json &object, Keys keys) {
  if (!object.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    const Json *value = json::find(object, key);
    // An empty object counts as found and stops the search, even if a later key holds a filled
    // one.
    if (value != nullptr && value->is_object()) return _normalizeJsonMap(*value);
  }
  return std::nullopt;
}

QStringList _readStringList(const Json &object, Keys keys, bool truthyMapKeys) {
  return _stringListFromValue(firstContained(object, keys), truthyMapKeys);
}

std::optional<QString> _stringFromListItem(const Json &item) {
  if (item.is_object()) {
    const QString text = _readString(item, {"label", "name", "title", "code", "id", "value"});
    if (!text.isEmpty()) return text;
    // An object with none of these keys is dropped from the list instead of being printed as JSON.
    return std::nullopt;
  }
  const QString text = trimmed(textOf(&item));
  if (!text.isEmpty()) return text;
  return std::nullopt;
}

QStringList _stringListFromValue(const Json *value, bool truthyMapKeys) {
  QStringList result;
  if (value == nullptr || value->is_null()) return result;
  const auto add = [&result](const QString &text) {
    const QString clean = trimmed(text);
    if (!clean.isEmpty()) result.append(clean);
  };
  if (value->is_array()) {
    for (const Json &item : *value) {
      if (std::optional<QString> text = _stringFromListItem(item)) add(*text);
    }
    return result;
  }
  if (value->is_object()) {
    for (auto it = value->begin(); it != value->end(); ++it) {
      const QString key = json::qstr(it.key());
      if (truthyMapKeys) {
        // Here the map is a set of flags: {"read": true, "write": 0} gives only "read".
        if (_parseBool(&it.value())) add(key);
        continue;
      }
      if (it.value().is_null()) {
        add(key);
        continue;
      }
      const QString text = it.value().is_object()
                               ? _readString(it.value(), {"label", "name", "title", "code", "id", "value"})
                               : trimmed(textOf(&it.value()));
      // Outside flag mode the value names the entry and the key is the fallback: {"a": {"name":
      // "Admin"}, "b": " "} gives "Admin" and "b". A false value is not left out; its printed text
      // is added.
      add(text.isEmpty() ? key : text);
    }
    return result;
  }
  const QString text = trimmed(textOf(value));
  QString normalised = text;
  // Unifying the full-width comma lets one split serve both forms: "a，b,,c" gives a, b, c, since
  // add drops the empty piece. Duplicates stay.
  normalised.replace(u'，', u',');
  for (const QString &fragment : normalised.split(u',')) add(fragment);
  return result;
}

bool _parseBool(const Json *value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  // A number and its text can differ: 2 is true, but the text "2" matches none of the words below
  // and is false.
  if (value->is_number()) return value->get<double>() != 0.0;
  const QString text = trimmed(textOf(value)).toLower();
  return text == u"1" || text == u"true" || text == u"yes";
}

QString _firstNonEmpty(std::initializer_list<QString> texts) {
  for (const QString &text : texts) {
    const QString clean = trimmed(text);
    if (!clean.isEmpty()) return clean;
  }
  return {};
}

}  // namespace veltro::account::account_json
