#pragma once
// Value readers shared by the device, HJ 212, facility and map models. The tolerant ones never
// throw; the strict ones throw MonitoringTypeError for a present value of the wrong kind, so a reply
// that breaks the device line's contract fails whole instead of giving a half-read model.

#include "foundation/json/json.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace veltro::monitoring {

// A value of the wrong kind in a strictly read reply.
class MonitoringTypeError : public std::runtime_error {
 public:
  explicit MonitoringTypeError(const std::string &key);
};

// A record the reader refuses, with the Chinese text shown to the user.
class MonitoringFormatError : public std::runtime_error {
 public:
  explicit MonitoringFormatError(const QString &message);
  [[nodiscard]] QString message() const;
};

namespace readers {

// The first of the keys whose value is present and not null.
[[nodiscard]] const Json *pick(const Json &object, std::initializer_list<std::string_view> keys);

// Text of a value, untrimmed (numbers keep their integer/fraction form: 1 -> "1", 1.0 -> "1.0");
// "" for absent and null.
[[nodiscard]] QString plainText(const Json *value);
// plainText trimmed.
[[nodiscard]] QString looseText(const Json *value);
// looseText; none when empty.
[[nodiscard]] std::optional<QString> optionalText(const Json *value);
// A number, or a text holding one; none for anything else. Never throws.
[[nodiscard]] std::optional<double> number(const Json *value);
// Trimmed and upper-cased; "GCJ-02" when empty.
[[nodiscard]] QString coordSystem(const Json *value);

// Strict readers: absent and null give none; another kind than named throws.
[[nodiscard]] std::optional<QString> strictText(const Json &object, std::string_view key);
[[nodiscard]] std::optional<double> strictNumber(const Json &object, std::string_view key);
[[nodiscard]] std::optional<qint64> strictInteger(const Json &object, std::string_view key);
[[nodiscard]] std::optional<bool> strictBool(const Json &object, std::string_view key);
// A JSON number cut toward zero, saturating at the ends of the range.
[[nodiscard]] qint64 truncated(double value);

}  // namespace readers
}  // namespace veltro::monitoring
