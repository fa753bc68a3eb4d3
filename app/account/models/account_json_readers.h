#pragma once
// Tolerant readers of the user-information family (user info, identity contexts, permission summary,
// annual review prompt). They take the first alias whose value is not empty and never fail, so that an
// old, new or partial answer still gives a usable record. The organization models read differently
// (first present key): see organization_json_readers.h.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace veltro::account::account_json {

using Keys = std::initializer_list<std::string_view>;

// Blanks trimmed the way the service trims them (Unicode white space and U+FEFF).
[[nodiscard]] QString trimmed(const QString &text);

// The text of a value: strings as they are, numbers and flags with their printed text, null and
// absent as the empty text.
[[nodiscard]] QString textOf(const Json *value);

// For each key in order, the value's text trimmed; the first that is not empty. Null, absent and
// blank values fall through to the next key.
[[nodiscard]] QString _readString(const Json &object, Keys keys);
// The first key whose value is a JSON object gives that object normalised; other kinds are skipped.
[[nodiscard]] std::optional<Json> _readMap(const Json &object, Keys keys);
// A copy with the keys as text and nested values normalised (keys are text already in Json, so
// this is a deep copy that turns anything that is not an object into an empty object).
[[nodiscard]] Json _normalizeJsonMap(const Json &map);
[[nodiscard]] Json _normalizeJsonValue(const Json &value);
// The value of the first key the object contains (a null value included), as a list of texts.
[[nodiscard]] QStringList _readStringList(const Json &object, Keys keys, bool truthyMapKeys = false);
[[nodiscard]] QStringList _stringListFromValue(const Json *value, bool truthyMapKeys = false);
[[nodiscard]] std::optional<QString> _stringFromListItem(const Json &item);
// Yes for true, a non-zero number or the texts "1", "true", "yes" (trimmed, any case); absent is no.
[[nodiscard]] bool _parseBool(const Json *value);
// The first text that is not empty after trimming, trimmed; empty when none is.
[[nodiscard]] QString _firstNonEmpty(std::initializer_list<QString> texts);

// The value of the first key the object contains, null included; nullptr when none is.
[[nodiscard]] const Json *firstContained(const Json &object, Keys keys);

// Whole numbers of text and values: see foundation/json/json.h.
using json::integerValue;
using json::parseWholeNumber;

}  // namespace veltro::account::account_json
