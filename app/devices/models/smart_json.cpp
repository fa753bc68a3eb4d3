/*
 * Turns loosely typed JSON into maps, rows, numbers, dates and text, reporting a missing or
 * unusable value as an empty result instead of an error. Key lookups go through smartFind, whose
 * pointer result feeds the pointer overloads, so an absent key becomes none without a separate
 * test. smartEpoch builds on smartNumber and is the one reader here that throws by itself.
 */
#include "devices/models/smart_json.h"

#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace veltro::devices {

namespace {

// The largest distance from 1970 a date can hold, in milliseconds.
constexpr double kMaxEpochMs = 8.64e15;

}  // namespace

Json smartMap(const Json &value) {
  return value.is_object() ? value : Json::object();
}

Json smartRows(const Json &value) {
  Json rows = Json::array();
  if (!value.is_array()) return rows;
  for (const Json &element : value) {
    if (element.is_object()) rows.push_back(element);
  }
  return rows;
}

std::optional<double> smartNumber(const Json &value) {
  double number = 0;
  if (value.is_number()) {
    number = value.get<double>();
  } else {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    const QString text = json::textOf(value).trimmed();
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    number = text.toDouble(&ok);
    // toDouble reports an overflow as not ok; the finite check below catches the rest.
    if (!ok) return std::nullopt;
  }
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> smartNumber(const Json *value) {
  return value ? smartNumber(*value) : std::nullopt;
}

std::optional<QDateTime> smartEpoch(const Json &value) {
  const std::optional<double> seconds = smartNumber(value);
  if (!seconds) return std::nullopt;
  // Finite seconds can still overflow to infinity when multiplied. The negated comparison below
  // rejects that too: 1e13 seconds make 1e16 ms and throw, while 1.5 seconds make 1500 ms.
  const double ms = std::round(*seconds * 1000.0);
  if (!(std::fabs(ms) <= kMaxEpochMs)) throw std::range_error("time value out of range");
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

std::optional<QDateTime> smartEpoch(const Json *value) {
  return value ? smartEpoch(*value) : std::nullopt;
}

std::optional<QString> smartText(const Json *value) {
  if (!value || value->is_null() || value->is_discarded()) return std::nullopt;
  return json::textOf(*value);
}

QString smartTextOr(const Json &object, std::string_view key, const QString &fallback) {
  return smartText(smartFind(object, key)).value_or(fallback);
}

// The pointer refers into the object passed in, so that object must outlive its use.
const Json *smartFind(const Json &object, std::string_view key) {
  return json::find(object, key);
}

bool smartIsTrue(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace veltro::devices
