#include "monitoring/models/hj212_model_type.h"

#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

QString Hj212ModelType::wireValue() const {
  switch (value) {
    case trend: return QStringLiteral("trend");
    case threshold: return QStringLiteral("threshold");
    case anomaly: return QStringLiteral("anomaly");
    case correlation: return QStringLiteral("correlation");
  }
  return QStringLiteral("trend");
}

QString Hj212ModelType::label() const {
  switch (value) {
    case trend: return QStringLiteral("趋势判断");
    case threshold: return QStringLiteral("阈值预警");
    case anomaly: return QStringLiteral("异常识别");
    case correlation: return QStringLiteral("关联分析");
  }
  return QStringLiteral("趋势判断");
}

Hj212ModelType Hj212ModelType::fromValue(const Json *value) {
  return fromValue(readers::looseText(value).toLower()).value_or(trend);
}

std::optional<Hj212ModelType> Hj212ModelType::fromValue(const QString &value) {
  for (const Hj212ModelType type : {trend, threshold, anomaly, correlation}) {
    if (type.wireValue() == value) return type;
  }
  return std::nullopt;
}

}  // namespace veltro::monitoring
