#pragma once
// JSON helpers over nlohmann::ordered_json, the value type of all service data.
//
// ordered_json keeps the key order of documents and tells integers (2) from fractional numbers (2.0),
// which the service's documents and several hashes of this client depend on.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace veltro {

using Json = nlohmann::ordered_json;

namespace json {

// Thrown by parse() for malformed text.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arrays and objects nest at most this deep in a parsed document.
inline constexpr int kMaxDepth = 512;

// Parses UTF-8 JSON text. Throws ParseError on malformed input (including invalid UTF-8) and on
// nesting deeper than kMaxDepth, so every document from outside can be walked recursively.
[[nodiscard]] Json parse(QByteArrayView utf8);
[[nodiscard]] Json parse(const QString &text);
// Without these, a QByteArray or a literal would convert to both of the above.
[[nodiscard]] Json parse(const QByteArray &utf8);
[[nodiscard]] Json parse(const char *utf8);
// Same, but gives std::nullopt instead of throwing.
[[nodiscard]] std::optional<Json> tryParse(QByteArrayView utf8);

// Conversions between QString and the UTF-8 std::string that Json holds. qstr keeps a leading U+FEFF,
// which QString::fromUtf8 would drop; use it rather than fromStdString for Json strings.
[[nodiscard]] Json str(const QString &value);
[[nodiscard]] QString qstr(const std::string &value);
// The text of a JSON string value, or the fallback for any other kind.
[[nodiscard]] QString stringOr(const Json &value, const QString &fallback = {});

// Text of a value as the platform the service was designed for prints it:
// 12 -> "12", 2.0 -> "2.0", 1e21 -> "1e+21", 0.000001 -> "0.000001", 1e-7 -> "1e-7",
// true -> "true", null -> "null", strings unchanged, lists "[1, 2]", maps "{a: 1, b: x}".
[[nodiscard]] QString textOf(const Json &value);
// Same rule for a bare double.
[[nodiscard]] QString doubleText(double value);

// Lookup of one key; nullptr when the value is not an object or the key is missing.
[[nodiscard]] const Json *find(const Json &object, std::string_view key);
// First alias key that is present in the object, even when its value is null or empty.
[[nodiscard]] const Json *firstPresent(const Json &object, std::initializer_list<std::string_view> keys);
// First alias key that is present and not null (JSON null counts as absent).
[[nodiscard]] const Json *firstNonNull(const Json &object, std::initializer_list<std::string_view> keys);
// First alias whose value is not empty: not null, not a string that is blank after trimming,
// not an empty list or map.
[[nodiscard]] const Json *firstNonEmpty(const Json &object, std::initializer_list<std::string_view> keys);

// Tolerant readers: never throw.
// int: integers as they are; other numbers cut to their integer part; text that parses as an integer
// (after trimming) or as a number (cut); booleans and anything else give the fallback.
[[nodiscard]] qint64 toInt(const Json *value, qint64 fallback = 0);
[[nodiscard]] qint64 toInt(const Json &value, qint64 fallback = 0);
// double: numbers; text that parses as a number (after trimming); anything else gives the fallback.
[[nodiscard]] double toDouble(const Json *value, double fallback = 0.0);
[[nodiscard]] double toDouble(const Json &value, double fallback = 0.0);
// bool: booleans; numbers (non-zero is true); text "true"/"1"/"yes" and "false"/"0"/"no" (trimmed,
// any case); anything else gives std::nullopt.
[[nodiscard]] std::optional<bool> toBool(const Json *value);
[[nodiscard]] std::optional<bool> toBool(const Json &value);
// Text: strings as they are, other scalars through textOf(), null/absent give the fallback.
[[nodiscard]] QString toText(const Json *value, const QString &fallback = {});
// A whole number written as text: optional blanks (text::trimEcma) around it, an optional sign, decimal digits or
// "0x" and hexadecimal digits. "2.0", "1e3" and "" do not parse.
[[nodiscard]] std::optional<qint64> parseWholeNumber(const QString &text);
// An integer value: an integer unchanged, another number cut to its integer part, a text that parses
// as a whole number; std::nullopt for anything else.
[[nodiscard]] std::optional<qint64> integerValue(const Json *value);

// Trimmed text, or std::nullopt when absent, null or blank.
[[nodiscard]] std::optional<QString> toTrimmedText(const Json *value);

// Compact writer: no spaces, non-ASCII written as is (UTF-8), only the escapes JSON requires
// ("\"", "\\", control characters as \b \f \n \r \t or \u00xx). "/" is not escaped. Doubles are
// written as doubleText() writes them ("2.0", "0.1", "1e+21"); NaN and infinities, which JSON cannot
// hold, as null. Ill-formed UTF-8 inside strings is written as U+FFFD.
[[nodiscard]] QByteArray dumpCompact(const Json &value);
[[nodiscard]] QString dumpCompactText(const Json &value);
// The compact text of `value` appended to `out`, for writers that stream a document of their own.
void appendCompact(std::string &out, const Json &value);
// Canonical writer: like the compact writer, with the keys of every object sorted by their UTF-16
// code units (as the service's canonical form sorts them).
[[nodiscard]] QByteArray dumpCanonical(const Json &value);
// The value with the keys of every object put in that canonical order, recursively; lists keep
// their order.
[[nodiscard]] Json canonicalSorted(const Json &value);

// A copy of an object with string keys; anything that is not an object gives an empty object.
[[nodiscard]] Json objectOrEmpty(const Json &value);
[[nodiscard]] bool isObject(const Json *value);

}  // namespace json
}  // namespace veltro
