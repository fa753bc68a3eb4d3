#pragma once
// The painted plot of a chart card: line, bar (grouped, or stacked with negative values as running
// sums), scatter, box plot, correlation heat map and spatial heat map, in one widget. Geometry and
// texts come from the pure chart model (charts/models/chart_model.h); this view only places them.
// Ctrl+wheel zooms (1 to 4 times, around the pointer; a plain wheel goes on to the page), a drag pans (48 pixels of free margin), and
// pointing at a mark shows its tooltip. The summary, event and flow lists scroll instead (wheel,
// drag, scroll bar, arrow and page keys) and paint only the rows in view. When hiding or showing a
// series moves the axes, line, bar and scatter charts move them over 260 ms. Painting never throws.

#include "charts/models/ai_chart_spec.h"
#include "charts/models/chart_model.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QSet>
#include <QTransform>
#include <QWidget>

class QScrollBar;
class QVariantAnimation;

namespace veltro::charts {

class ChartPlotView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartPlotView(QWidget *parent = nullptr);

  // The chart description, the ids the user has hidden, and the family to draw (normally the
  // description's effective family).
  void setChart(const AiChartSpec &spec, const QSet<QString> &hiddenIds);
  void setChart(const AiChartSpec &spec, const QSet<QString> &hiddenIds, AiChartRenderFamily family);
  [[nodiscard]] AiChartRenderFamily family() const { return m_family; }

  // Zoom and pan: a scale of 1 to 4 and a translation; reset returns to the identity.
  void resetView();
  void setViewTransform(const QTransform &transform);
  void zoomAt(const QPointF &position, double factor);
  void panBy(const QPointF &delta);
  [[nodiscard]] const QTransform &viewTransform() const { return m_transform; }

  // The tooltip text of the mark at a widget position (empty for none); the view shows it on hover.
  [[nodiscard]] QString tooltipAt(const QPointF &position);
  [[nodiscard]] QString currentTooltip() const { return m_tooltip; }

  // The view rendered at a pixel ratio (clamped to 1 … 4).
  [[nodiscard]] QImage renderImage(double pixelRatio) const;

  [[nodiscard]] QSize sizeHint() const override { return {640, 240}; }

  // The list families (compliance summary, device events, anomaly events, flow) scroll vertically.
  [[nodiscard]] bool scrolls() const;
  [[nodiscard]] double contentHeight() const;
  [[nodiscard]] double scrollOffset() const { return m_scroll; }
  void scrollTo(double offset);
  [[nodiscard]] QScrollBar *scrollBar() const { return m_scrollBar; }

  // Where the last paint put the axis titles (tick values), for tests.
  [[nodiscard]] const QList<QRectF> &axisTitleRects() const { return m_axisTitles; }

  // The axis ranges drawn now (x as group numbers for bars): after a change they move linearly
  // from the old ranges to the new ones.
  [[nodiscard]] ChartBounds drawnRange() const;
  [[nodiscard]] bool isAnimating() const;
  static constexpr int kChangeAnimationMs = 260;

 Q_SIGNALS:
  void viewTransformChanged();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  // A hit target in content coordinates (before the zoom transform).
  struct Hit {
    QRectF rect;
    bool round = false;
    QString text;
  };
  // One spot of a line, for the touch rule "within 10 pixels along x".
  struct LineSpot {
    double x = 0;
    double y = 0;
    qsizetype series = 0;
    qsizetype point = 0;  // index into the series' points
  };

  void paintContent(QPainter &p, const QSizeF &size) const;
  void paintAxes(QPainter &p, const QRectF &plot, double minX, double maxX, double minY, double maxY,
                 const QList<double> &xTicks, const std::function<QString(double)> &xTitle, bool verticalGrid,
                 double leftSpace) const;
  void paintLine(QPainter &p, const QSizeF &size) const;
  void paintBar(QPainter &p, const QSizeF &size) const;
  void paintScatter(QPainter &p, const QSizeF &size) const;
  void paintBox(QPainter &p, const QSizeF &size) const;
  void paintCorrelation(QPainter &p, const QSizeF &size) const;
  void paintSpatial(QPainter &p, const QSizeF &size) const;
  void paintMessage(QPainter &p, const QSizeF &size, const QString &message) const;
  void paintCompliance(QPainter &p, const QSizeF &size) const;
  void paintEventList(QPainter &p, const QSizeF &size, bool linkage) const;
  void paintFlow(QPainter &p, const QSizeF &size) const;
  void paintTooltip(QPainter &p) const;
  void clampTransform();
  void updateScrollBar();
  [[nodiscard]] ChartBounds targetRange() const;
  [[nodiscard]] double listWidth(double width) const;
  void updateTooltip(const QPointF &position);

  // A row of the device event or anomaly lists: a point of a visible series.
  struct ListEvent {
    qsizetype series = 0;
    qsizetype point = 0;
  };

  AiChartSpec m_spec;
  AiChartRenderFamily m_family = AiChartRenderFamily::line;
  bool m_hasChart = false;
  QList<ListEvent> m_events;  // sorted by x, for the two event lists
  double m_scroll = 0;
  QScrollBar *m_scrollBar = nullptr;
  ChartBounds m_target;
  ChartBounds m_from;
  double m_progress = 1;
  QVariantAnimation *m_animation = nullptr;
  QList<AiChartSeries> m_series;  // visible
  QList<QRgb> m_colors;           // of the visible series
  QTransform m_transform;
  QString m_tooltip;
  QPointF m_tooltipAt;
  QPointF m_dragFrom;
  bool m_dragging = false;
  // Filled while painting the content, read by the hit test.
  mutable QList<Hit> m_hits;
  mutable QList<LineSpot> m_spots;
  mutable QSizeF m_hitSize;
  mutable QList<QRectF> m_axisTitles;
};

}  // namespace veltro::charts
