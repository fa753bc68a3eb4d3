#pragma once
// Tolerant readers of the organization models (workspaces, members, invites). Unlike the
// user-information family they take the first alias key that is present, even when its value is null
// or empty: a later alias is then not consulted. They never fail.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace veltro::account::organization_json {

using Keys = std::initializer_list<std::string_view>;

// The value of the first key that exists in the map (null included); nullptr when none does.
[[nodiscard]] const Json *firstPresent(const Json &map, Keys keys);
// A deep copy of an object; anything else gives an empty object.
[[nodiscard]] Json normalizeMap(const Json &map);
// The first present key's value when it is an object, normalised; otherwise none.
[[nodiscard]] std::optional<Json> readMap(const Json &map, Keys keys);
// The first present key's value as text, trimmed; empty when no key is present or the value is null.
[[nodiscard]] QString readText(const Json &map, Keys keys);
// true, a non-zero number, or the text "1", "true", "yes" (trimmed, any case); missing is false.
[[nodiscard]] bool readBool(const Json &map, Keys keys);
// As readBool, but "0", "false", "no" give false and any other text or a missing key gives none.
[[nodiscard]] std::optional<bool> readOptionalBool(const Json &map, Keys keys);
// When the first present of "data", "result" is an object: a copy of the map with that object's
// entries laid over it (inner keys win); otherwise the map itself.
[[nodiscard]] Json unwrapData(const Json &map);
// Whether a status text (trimmed, lower case, "-" as "_") names a workspace or membership that is not
// in force. The empty text is not unavailable.
[[nodiscard]] bool isUnavailableStatus(const QString &status);
// A copy of `base` with the entries of `overlay` laid over it (later entries replace earlier ones).
[[nodiscard]] Json overlay(Json base, const Json &overlay);
// Text parsed as a whole number (blanks, sign, decimal or "0x" digits); none otherwise.
[[nodiscard]] std::optional<qint64> parseWholeNumber(const QString &text);
// An ISO-8601 date-time; none when the text is empty or does not parse.
[[nodiscard]] std::optional<QDateTime> parseDateTime(const QString &text);

}  // namespace veltro::account::organization_json
