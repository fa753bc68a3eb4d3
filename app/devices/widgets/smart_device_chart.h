#pragma once
// The line chart of one sensor series on the device detail page: a value axis that always holds
// zero (or the whole calibrated range), a time axis, a line broken at gaps, dots for lone points
// and the reading under the pointer, drawn by the device line chart of widgets/charts.

#include "devices/models/smart_device.h"
#include "charts/widgets/device_line_chart.h"

#include <optional>
#include <utility>

namespace veltro::devices {

// The value axis bounds (max, min) of the points and an optional range.
[[nodiscard]] std::pair<double, double> smartChartBounds(const QList<SmartPoint> &points, std::optional<double> rangeMin,
                                                         std::optional<double> rangeMax);
// The tick step of the bounds: the first of 1, 2, 2.5, 5 and 10 times a power of ten that is at
// least a fifth of the spread.
[[nodiscard]] double smartChartStep(double max, double min);
// A value axis number for a tick step.
[[nodiscard]] QString smartAxisNumber(double value, double step);

class SmartDeviceChart : public charts::DeviceLineChart {
  Q_OBJECT
 public:
  explicit SmartDeviceChart(QWidget *parent = nullptr);
  void setSeries(QList<SmartPoint> points, QString unit, std::optional<double> rangeMin,
                 std::optional<double> rangeMax, std::optional<QDateTime> from, std::optional<QDateTime> to);
  [[nodiscard]] bool hasValues() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 private:
  QList<SmartPoint> m_points;  // sorted by time
  QString m_unit;
};

}  // namespace veltro::devices
