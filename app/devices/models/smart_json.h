#pragma once
// Lenient readers of the smart device endpoints' JSON. A missing key or a value of the wrong kind
// falls back to a default; only the few checks the records name fail a read.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace veltro::devices {

// A copy of an object; anything else gives an empty object.
[[nodiscard]] Json smartMap(const Json &value);
// The object elements of a list, in order; anything else gives an empty list.
[[nodiscard]] Json smartRows(const Json &value);
// A number as a double, or the text of any other value read as a decimal number (exponents allowed,
// blanks around it ignored). None for text that is no number and for infinite or NaN results.
[[nodiscard]] std::optional<double> smartNumber(const Json &value);
[[nodiscard]] std::optional<double> smartNumber(const Json *value);
// smartNumber as seconds since 1970 (UTC), rounded to whole milliseconds (halves away from zero).
// Throws std::range_error beyond 8.64e15 ms from 1970, which no date can hold.
[[nodiscard]] std::optional<QDateTime> smartEpoch(const Json &value);
[[nodiscard]] std::optional<QDateTime> smartEpoch(const Json *value);

// The text of a present (non-null) value: strings as they are, numbers in decimal form, flags as
// "true"/"false". None when absent or null.
[[nodiscard]] std::optional<QString> smartText(const Json *value);
[[nodiscard]] QString smartTextOr(const Json &object, std::string_view key, const QString &fallback = {});
// The member of an object, or nullptr (also for a non-object).
[[nodiscard]] const Json *smartFind(const Json &object, std::string_view key);
// Whether the member is the JSON value true.
[[nodiscard]] bool smartIsTrue(const Json &object, std::string_view key);

}  // namespace veltro::devices
