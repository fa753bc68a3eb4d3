#pragma once
// One device's chart data (the detail reply with "get_s" = "1").

#include "foundation/json/json.h"
#include "monitoring/models/data_point.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::monitoring {

struct AiDeviceDetailData {
  std::optional<QString> unitSymbol;
  std::optional<double> typeRangeMin;  // the sensor type's measuring range
  std::optional<double> typeRangeMax;
  QList<ChartDataPoint> averages5min;

  // Reads the inner "data" object when there is one. Throws MonitoringTypeError where the device
  // line's contract names a type.
  [[nodiscard]] static AiDeviceDetailData fromJson(const Json &map);
};

}  // namespace veltro::monitoring
