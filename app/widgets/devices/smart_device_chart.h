#pragma once
// The line chart of one sensor series on the device detail page: a value axis that always holds
// zero (or the whole calibrated range), a time axis, a line broken at gaps, dots for lone points
// and the reading under the pointer. Stateless: everything is computed on each paint.

#include "models/devices/smart_device.h"

#include <QWidget>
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

class SmartDeviceChart : public QWidget {
  Q_OBJECT
 public:
  explicit SmartDeviceChart(QWidget *parent = nullptr);
  void setSeries(QList<SmartPoint> points, QString unit, std::optional<double> rangeMin,
                 std::optional<double> rangeMax, std::optional<QDateTime> from, std::optional<QDateTime> to);
  [[nodiscard]] bool hasValues() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  struct Frame {
    QRectF plot;
    qint64 start = 0;
    double span = 0;  // minutes
    double xMin = 0;
    double xMax = 0;
    double max = 1;
    double min = 0;
    double step = 0.2;
    QString timeFormat;
  };
  [[nodiscard]] Frame frame() const;
  [[nodiscard]] QString timeLabel(const Frame &f, double x) const;

  QList<SmartPoint> m_points;  // sorted by time
  QString m_unit;
  std::optional<double> m_rangeMin;
  std::optional<double> m_rangeMax;
  std::optional<QDateTime> m_from;
  std::optional<QDateTime> m_to;
  int m_hover = -1;
};

}  // namespace veltro::devices
