#pragma once
// One averaged sample of a device's detail (DataPoint) and one sample of its chart data
// (ChartDataPoint).

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::monitoring {

struct DataPoint {
  // None when the service sent no readable time: such a sample is kept but never placed on a time
  // axis, so a bad record cannot pass for the newest one.
  std::optional<QDateTime> time;
  double value = 0;

  // Throws MonitoringTypeError for a value that is present and not a number.
  [[nodiscard]] static DataPoint fromJson(const Json &map);
};

// The samples that have a time, in their order: what a chart may draw.
[[nodiscard]] QList<DataPoint> timedDataPoints(const QList<DataPoint> &points);

struct ChartDataPoint {
  QString time;                 // as the service wrote it
  std::optional<double> value;  // none is a gap in the curve

  // Throws MonitoringTypeError for a time that is not a text or a value that is not a number.
  [[nodiscard]] static ChartDataPoint fromJson(const Json &map);
};

}  // namespace veltro::monitoring
