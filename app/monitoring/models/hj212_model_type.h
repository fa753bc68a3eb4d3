#pragma once
// The HJ 212 analysis model of a device dashboard: trend, threshold, anomaly or correlation. The
// wire value is the member's name, sent as the query key "model". A small value class (rather than
// a bare enum) so that the API client can name it before this header is included.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::monitoring {

struct Hj212ModelType {
  enum Value { trend, threshold, anomaly, correlation };

  constexpr Hj212ModelType(Value v = trend) : value(v) {}  // NOLINT: implicit on purpose
  Value value;

  // "trend", "threshold", "anomaly" or "correlation".
  [[nodiscard]] QString wireValue() const;
  // "趋势判断", "阈值预警", "异常识别" or "关联分析".
  [[nodiscard]] QString label() const;
  // The type of a wire value (exact, lower case); none for anything else.
  [[nodiscard]] static std::optional<Hj212ModelType> fromValue(const QString &value);
  // The type a reply names: its text trimmed and lower-cased; trend when it names none.
  [[nodiscard]] static Hj212ModelType fromValue(const Json *value);

  friend constexpr bool operator==(Hj212ModelType a, Hj212ModelType b) { return a.value == b.value; }
};

}  // namespace veltro::monitoring
