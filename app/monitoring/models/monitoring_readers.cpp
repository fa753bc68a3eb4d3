#include "monitoring/models/monitoring_readers.h"

#include "foundation/text/text_patterns.h"

#include <cmath>
#include <limits>

namespace veltro::monitoring {

MonitoringTypeError::MonitoringTypeError(const std::string &key)
    : std::runtime_error("unexpected value type for \"" + key + "\"") {}

MonitoringFormatError::MonitoringFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString MonitoringFormatError::message() const { return QString::fromUtf8(what()); }

namespace readers {

const Json *pick(const Json &object, std::initializer_list<std::string_view> keys) {
  return json::firstNonNull(object, keys);
}

QString plainText(const Json *value) {
  if (!value || value->is_null()) return {};
  return json::textOf(*value);
}

QString looseText(const Json *value) { return text::trimEcma(plainText(value)); }

std::optional<QString> optionalText(const Json *value) {
  const QString text = looseText(value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<double> number(const Json *value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return std::nullopt;
  // The tolerant reader takes a fallback; a text that parses gives the same value under both.
  const double a = json::toDouble(*value, 0.0);
  const double b = json::toDouble(*value, 1.0);
  if (a == b || (std::isnan(a) && std::isnan(b))) return a;
  return std::nullopt;
}

QString coordSystem(const Json *value) {
  const QString text = looseText(value).toUpper();
  return text.isEmpty() ? QStringLiteral("GCJ-02") : text;
}

namespace {

const Json *present(const Json &object, std::string_view key) {
  const Json *value = json::find(object, key);
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace

std::optional<QString> strictText(const Json &object, std::string_view key) {
  const Json *value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw MonitoringTypeError(std::string(key));
  return json::qstr(value->get_ref<const std::string &>());
}

std::optional<double> strictNumber(const Json &object, std::string_view key) {
  const Json *value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw MonitoringTypeError(std::string(key));
  return value->get<double>();
}

std::optional<qint64> strictInteger(const Json &object, std::string_view key) {
  const Json *value = present(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return json::toInt(*value);
  throw MonitoringTypeError(std::string(key));
}

std::optional<bool> strictBool(const Json &object, std::string_view key) {
  const Json *value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw MonitoringTypeError(std::string(key));
  return value->get<bool>();
}

qint64 truncated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(value));
}

}  // namespace readers
}  // namespace veltro::monitoring
