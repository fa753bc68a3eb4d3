/*
 * Maps the model type to and from its wire text; fromValue() compares against wireValue(), so the
 * texts stand in one place and match exactly, case included.
 */
#include "models/monitoring/hj212_model_type.h"

namespace veltro::monitoring {

QString Hj212ModelType::wireValue() const {
  switch (value) {
    case trend: return QStringLiteral("trend");
    case threshold: return QStringLiteral("threshold");
    case anomaly: return QStringLiteral("anomaly");
    case correlation: return QStringLiteral("correlation");
  }
  // Reached only when value is none of the four cases.
  return QStringLiteral("trend");
}

std::optional<Hj212ModelType> Hj212ModelType::fromValue(const QString &value) {
  // A new type must join this list as well as the switch, or its text reads as none.
  for (const Hj212ModelType type : {trend, threshold, anomaly, correlation}) {
    if (type.wireValue() == value) return type;
  }
  return std::nullopt;
}

}  // namespace veltro::monitoring
