#pragma once
// The power trend of one runtime row as a line in kW over time: a full chart with a kW axis and two
// time labels, or a compact sparkline (the outlet tree's mini chart). The chart keeps no state; the
// points, ranges and axis texts are pure functions so that the tree's delegate paints the same line.
// Gaps (a value that is not a finite number) break the line; negative values are drawn at 0.
//
// Element keys: "power-chart", its empty text "power-chart-empty".

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QWidget>
#include <optional>

class QPainter;

namespace veltro::business {

// The common y maximum of rows' trends: at least 1; above 1, the largest value × 1.1 rounded up to
// one decimal.
[[nodiscard]] double enterprisePowerMaximum(const QList<Json> &rows);

struct PowerChartSeries {
  // x in ms since the epoch, y in kW; none is a gap.
  QList<std::optional<QPointF>> points;
  bool drawable = false;  // at least one real point
  double xMin = 0;
  double xMax = 0;
  double yMax = 1;
};
[[nodiscard]] PowerChartSeries enterprisePowerSeries(const Json &row, std::optional<QDateTime> windowStart = std::nullopt,
                                                     std::optional<QDateTime> windowEnd = std::nullopt,
                                                     std::optional<double> maximum = std::nullopt);
// Whether the trend holds a map entry with a numeric "value" and an "observedAt" (the tree shows a
// mini chart only then).
[[nodiscard]] bool enterpriseTrendHasPoint(const Json &row);
// A bottom-axis label: over more than a day "M/d H:00", else "HH:mm" (local time).
[[nodiscard]] QString enterprisePowerTimeLabel(double ms, double spanMs);
// A left-axis label: a whole number without decimals, else one decimal.
[[nodiscard]] QString enterprisePowerValueLabel(double value);
// The hover text of a point: "yyyy-MM-dd HH:mm:ss", a line break, the value with 3 decimals and " kW".
[[nodiscard]] QString enterprisePowerPointText(const QPointF &point);

// The line of `series` in `plot`'s coordinates, one polyline per stretch between gaps. Where a
// pixel column holds more than a few points, only its lowest and highest point are kept, in time
// order.
[[nodiscard]] QList<QPolygonF> enterprisePowerLineRuns(const QRectF &plot, const PowerChartSeries &series);
// Draws the line of `series` into `plot` (2 px, the theme's primary colour), clipped.
void paintPowerLine(QPainter &painter, const QRectF &plot, const PowerChartSeries &series);

class EnterprisePowerChart : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    Json row;
    std::optional<QDateTime> windowStart;
    std::optional<QDateTime> windowEnd;
    std::optional<double> maximum;
    int height = 150;
    bool compact = false;
  };
  explicit EnterprisePowerChart(Input input, QWidget *parent = nullptr);

  [[nodiscard]] const PowerChartSeries &series() const { return m_series; }
  // The plot rectangle inside the widget.
  [[nodiscard]] QRectF plotRect() const;
  // The point under the hover, for tests.
  [[nodiscard]] std::optional<QPointF> hoveredPoint() const { return m_hover; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  Input m_input;
  PowerChartSeries m_series;
  std::optional<QPointF> m_hover;
  QWidget *m_empty = nullptr;
};

}  // namespace veltro::business
