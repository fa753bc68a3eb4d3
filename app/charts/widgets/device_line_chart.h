#pragma once
// The painted line chart of every device view (single device, comparison, detail trend, HJ 212
// metric, smart device sensor series): curved or straight lines that never overshoot their points, optional fill and dots, grid lines,
// axis labels placed by the caller's rules, and a tooltip for the nearest point under the pointer.
// The geometry comes from DeviceChartFrame (device_chart_rules.h); this view only places it, and
// painting never throws.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace veltro::charts {

struct DeviceChartLine {
  QList<QPointF> points;  // in drawing order; x is the axis position
  QColor color;
  double width = 2.4;
  bool fill = false;  // a vertical gradient from 20 % of the colour to transparent
  bool dots = false;
  bool curved = true;  // false joins the points straight
};

struct DeviceChartAxes {
  double minX = 0;
  double maxX = 1;
  double minY = 0;
  double maxY = 1;
  double yInterval = 1;                // horizontal grid lines and left labels
  std::optional<double> xInterval;     // vertical grid lines; none draws none
  bool border = true;
  double horizontalGridOpacity = 0.35;
  double verticalGridOpacity = 0.2;
  // Left label at a value (empty: none). Labels within 0.01 of either end are hidden unless
  // the ends are equal.
  std::function<QString(double)> leftLabel;
  bool hideEndLabels = true;
  // Bottom label at an axis position (empty: none); asked at multiples of bottomInterval and at the
  // right end.
  std::function<QString(double)> bottomLabel;
  double bottomInterval = 1;
  // Positions that replace the interval rules: left labels at these values, bottom labels at the
  // positions returned for the plot width.
  QList<double> leftPositions;
  std::function<QList<double>(double plotWidth)> bottomPositions;
  QString caption;         // a line above the plot, e.g. the unit
  QString emptyText;       // shown alone while no line has a point
  bool axisLines = false;  // left and bottom axis lines
  // The tooltip follows the nearest point within 10 pixels along x instead of the nearest whole x.
  bool snapToPoints = false;
};

class DeviceLineChart : public QWidget {
  Q_OBJECT

 public:
  // Title (bold) and further lines of the tooltip for an axis position, or empty for none.
  using Tooltip = std::function<QStringList(double x)>;

  explicit DeviceLineChart(QWidget *parent = nullptr);

  void setChart(QList<DeviceChartLine> lines, DeviceChartAxes axes, Tooltip tooltip = {});
  // A new chart of the same shape (as many lines, each with as many points) moves its points from
  // where they were to where they are over this time, linearly; 0 (the default) draws it at once.
  void setChangeDuration(int milliseconds) { m_changeMs = milliseconds; }
  [[nodiscard]] bool isChanging() const { return m_changing; }
  // The lines as painted now: during a change, between the former and the new points.
  [[nodiscard]] const QList<DeviceChartLine> &shownLines() const { return m_changing ? m_shown : m_lines; }
  [[nodiscard]] const DeviceChartAxes &axes() const { return m_axes; }
  [[nodiscard]] const QList<DeviceChartLine> &lines() const { return m_lines; }

  // The texts of the left and bottom labels as painted at the current size.
  [[nodiscard]] QStringList leftLabels() const;
  [[nodiscard]] QStringList bottomLabels() const;
  // Where the bottom labels are painted at the current size (a narrow chart shows fewer of them, so
  // that none touches another).
  [[nodiscard]] QList<QRectF> bottomLabelRects() const;
  // The tooltip the pointer at a widget position shows (empty for none).
  [[nodiscard]] QStringList tooltipAt(const QPointF &position) const;

  [[nodiscard]] QSize sizeHint() const override { return {480, 220}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return {160, 120}; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  [[nodiscard]] QRectF plotRect() const;
  [[nodiscard]] QPointF toPixel(const QRectF &plot, const QPointF &value) const;
  [[nodiscard]] QList<std::pair<double, QString>> leftTicks() const;
  [[nodiscard]] QList<std::pair<double, QString>> bottomTicks() const;
  [[nodiscard]] QList<std::pair<double, QString>> fittedBottomTicks(
      const QList<std::pair<double, QString>> &ticks) const;
  [[nodiscard]] QRectF bottomLabelBox(const QRectF &plot, double value, const QString &text) const;
  [[nodiscard]] std::optional<double> pointerX(const QRectF &plot, const QPointF &position) const;
  [[nodiscard]] bool hasPoints() const;

  QList<DeviceChartLine> m_lines;
  DeviceChartAxes m_axes;
  Tooltip m_tooltip;
  std::optional<QPointF> m_pointer;
  int m_changeMs = 0;
  bool m_changing = false;
  QList<DeviceChartLine> m_from;   // the points a change starts from
  QList<DeviceChartLine> m_shown;  // the points painted during a change
  QObject *m_change = nullptr;     // the running change's animation
};

}  // namespace veltro::charts
