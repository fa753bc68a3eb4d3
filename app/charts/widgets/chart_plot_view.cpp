/*
 * Shows one chart: setChart stores the visible series, builds the rows of the event lists and sets
 * the axis range to reach, and paintContent hands over to the painter of the chart's family.
 * Painting also records the hover targets, and tooltipAt searches them; m_hitSize tells for which
 * size they hold, so code that changes the picture must reset it. Two movements are kept apart:
 * the zoom and pan transform for all families, and the scroll offset of the list families, which
 * follows the scroll bar. A change within the same axis family runs an animation from the old axis
 * range to the new one.
 */
#include "charts/widgets/chart_plot_view.h"

#include "charts/widgets/chart_card_elements.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QKeyEvent>
#include <QRadialGradient>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace veltro::charts {

namespace {

// A least scale of 1 also keeps clampTransform valid: with a smaller scale its lower limit could
// pass the upper one.
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 4.0;
// How far, in view pixels, the content's edge may be dragged away from the view's edge.
constexpr double kFreeMargin = 48.0;
constexpr double kNameBand = 16.0;

const kit::ColorScheme &colors() { return kit::Theme::current().colors(); }

QColor alpha(const QColor &c, double opacity) {
  QColor out = c;
  out.setAlphaF(float(opacity * c.alphaF()));
  return out;
}

// A weight of zero or less keeps the weight the theme gives the role.
QFont themeFont(kit::TextRole role, int weight = -1) {
  QFont f = kit::Theme::current().font(role);
  if (weight > 0) f.setWeight(QFont::Weight(weight));
  return f;
}

// One line cut with "…" to the width.
void drawElided(QPainter &p, const QRectF &rect, int flags, const QString &text) {
  // Callers subtract margins from the width, so in a narrow view it can be negative; it then
  // counts as zero.
  const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, int(std::max(0.0, rect.width())));
  p.drawText(rect, flags | Qt::TextSingleLine, shown);
}

// Up to two lines, the second cut with "…".
void drawTwoLines(QPainter &p, const QRectF &rect, const QString &text) {
  const QFontMetricsF m(p.font());
  if (m.horizontalAdvance(text) <= rect.width()) {
    p.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text);
    return;
  }
  // Cuts between characters, not words, and keeps at least one on the first line. Ten characters
  // of 9 pixels in a width of 72 give eight on the first line and two on the second.
  qsizetype cut = text.size();
  while (cut > 1 && m.horizontalAdvance(text.left(cut)) > rect.width()) --cut;
  const QString second = m.elidedText(text.mid(cut), Qt::ElideRight, rect.width());
  p.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text.left(cut) + u'\n' + second);
}

// The target may run backwards, which is how value axes are turned to pixels growing downwards: 25
// in 0 to 100 mapped to 200 to 0 gives 150. An empty source range maps to the middle of the target
// instead of dividing by zero.
double mapLinear(double v, double from0, double from1, double to0, double to1) {
  const double span = from1 - from0;
  if (span == 0) return (to0 + to1) / 2;
  return to0 + (v - from0) / span * (to1 - to0);
}

// Pixel columns hold at most this many points before a line is drawn as per-column min/max.
constexpr double kPointsPerPixelBeforeDecimation = 2.0;

// Row pitches of the lists: a 48-pixel row and its divider or gap.
constexpr double kLinkagePitch = 49;
// A 48-pixel row and a gap of 4.
constexpr double kTimelinePitch = 52;
constexpr double kFlowRow = 56;
constexpr double kFlowPitch = kFlowRow + 8;
// The tiles of 82 and the gap of 18 below them. paintCompliance writes this start and the row
// pitch as its own numbers, so change both places together or the scroll range will not match the
// rows.
constexpr double kComplianceTop = 82 + 18;
constexpr double kCompliancePitch = 20;
constexpr double kScrollStep = 40;

// The families that draw value axes through drawnRange, and so the ones whose axes can be
// animated.
bool isAxisFamily(AiChartRenderFamily f) {
  return f == AiChartRenderFamily::line || f == AiChartRenderFamily::bar || f == AiChartRenderFamily::scatter;
}

// The rate series (unit "%") and the count series (unit "次" or "次/期") of a compliance summary.
std::pair<const AiChartSeries *, const AiChartSeries *> complianceSeries(const QList<AiChartSeries> &series) {
  // The pointers lead into the list passed in and hold only while it is unchanged. The first
  // series with a matching unit wins, and either result may be null.
  const AiChartSeries *rate = nullptr;
  const AiChartSeries *count = nullptr;
  for (const AiChartSeries &s : series) {
    if (rate == nullptr && s.unit == u"%") rate = &s;
    if (count == nullptr && (s.unit == u"次" || s.unit == u"次/期")) count = &s;
  }
  return {rate, count};
}

qsizetype validCount(const AiChartSeries &series) {
  qsizetype n = 0;
  for (const AiChartPoint &p : series.points) n += p.hasValue() ? 1 : 0;
  return n;
}

// Each segment is a cubic whose control points follow the neighbouring points, so the curve passes
// through every point without a corner. For (0,0), (10,10), (20,0) at 0.16 the first segment has
// the control points (1.6,1.6) and (6.8,10). An end point stands in for its missing neighbour. The
// list must not be empty.
QPainterPath smoothPath(const QList<QPointF> &pts, double smoothness) {
  QPainterPath path(pts.first());
  for (qsizetype i = 1; i < pts.size(); ++i) {
    const QPointF p0 = pts[i - 1];
    const QPointF p1 = pts[i];
    const QPointF before = i >= 2 ? pts[i - 2] : p0;
    const QPointF after = i + 1 < pts.size() ? pts[i + 1] : p1;
    path.cubicTo(p0 + (p1 - before) * smoothness, p1 - (after - p0) * smoothness, p1);
  }
  return path;
}

}  // namespace

// The scroll bar and the animation are children of the view, which deletes them. Both report
// through signals that update the state, drop the recorded hover targets and ask for a repaint.
ChartPlotView::ChartPlotView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai_chart_plot"));
  setAccessibleName(QStringLiteral("图表"));
  // Without tracking, move events would come only while a button is held, and no tooltip would
  // show on plain hover.
  setMouseTracking(true);
  setMinimumHeight(kit::tokens::kChartPlotMinHeight);
  setFocusPolicy(Qt::StrongFocus);
  m_scrollBar = new QScrollBar(Qt::Vertical, this);
  m_scrollBar->setObjectName(QStringLiteral("ai_chart_list_scroll"));
  m_scrollBar->hide();
  connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    m_scroll = value;
    // A default QSizeF is invalid (-1 by -1) and equals no widget size, so the next tooltipAt
    // records the targets again.
    m_hitSize = {};
    update();
  });
  m_animation = new QVariantAnimation(this);
  m_animation->setDuration(kChangeAnimationMs);
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(1.0);
  m_animation->setEasingCurve(QEasingCurve::Linear);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    m_progress = value.toDouble();
    m_hitSize = {};
    update();
  });
  connect(m_animation, &QVariantAnimation::finished, this, [this] {
    // Ends on exactly 1, so drawnRange returns the target itself. Stopping the animation midway
    // does not come here, which is why setChart sets the progress itself.
    m_progress = 1;
    m_hitSize = {};
    update();
  });
}

bool ChartPlotView::scrolls() const {
  return m_family == AiChartRenderFamily::compliance || m_family == AiChartRenderFamily::linkage ||
         m_family == AiChartRenderFamily::timeline || m_family == AiChartRenderFamily::flow;
}

// The full height of a list, with no gap after the last row in the timeline and the flow: three
// timeline events need 3 * 52 - 4 = 152. It is 0 in the same cases in which the painter shows a
// message instead of rows, so a message gets no scroll bar.
double ChartPlotView::contentHeight() const {
  switch (m_family) {
    case AiChartRenderFamily::compliance: {
      const auto [rate, count] = complianceSeries(m_series);
      if (rate == nullptr || count == nullptr || validCount(*count) == 0) return 0;
      // At most 12 rows, the limit paintCompliance uses too: 12 rates need 100 + 12 * 20 = 340.
      const qsizetype rows = std::min<qsizetype>(validCount(*rate), 12);
      return rows == 0 ? 0 : kComplianceTop + double(rows) * kCompliancePitch;
    }
    case AiChartRenderFamily::linkage: return double(m_events.size()) * kLinkagePitch;
    case AiChartRenderFamily::timeline: return m_events.isEmpty() ? 0 : double(m_events.size()) * kTimelinePitch - 4;
    case AiChartRenderFamily::flow:
      return m_spec.relations.isEmpty() ? 0 : double(m_spec.relations.size()) * kFlowPitch - 8;
    default: return 0;
  }
}

// Asks isHidden and not isVisible: a child that was not hidden counts as present even while its
// parent is not on screen yet, so the width is the same before and after showing.
double ChartPlotView::listWidth(double width) const {
  return m_scrollBar->isHidden() ? width : std::max(0.0, width - m_scrollBar->width());
}

// The scroll bar limits the value to its range and, if the value changes, sets m_scroll through
// valueChanged before this returns. Wheel handling relies on that.
void ChartPlotView::scrollTo(double offset) { m_scrollBar->setValue(int(std::lround(offset))); }

void ChartPlotView::updateScrollBar() {
  const double content = scrolls() ? contentHeight() : 0;
  // Rounded up so the last part of a pixel can be reached. Content of 340 in a view of 300 scrolls
  // by 40; a family without a list gets 0, which hides the bar and brings the offset back to 0.
  const int max = int(std::ceil(std::max(0.0, content - height())));
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  m_scrollBar->setGeometry(width() - extent, 0, extent, height());
  m_scrollBar->setRange(0, max);
  m_scrollBar->setPageStep(std::max(1, height()));
  m_scrollBar->setSingleStep(int(kScrollStep));
  m_scrollBar->setVisible(max > 0);
  // setRange may have moved the value into a smaller range, so the offset is read back last.
  m_scroll = m_scrollBar->value();
}

// Where the axes end up once no animation runs. For lines and scatter each limit of the chart
// description replaces the limit found in the data on its own, so a fixed minimum can go with a
// maximum from the data.
ChartBounds ChartPlotView::targetRange() const {
  switch (m_family) {
    case AiChartRenderFamily::line:
    case AiChartRenderFamily::scatter: {
      const ChartBounds b = chartBounds(m_series);
      return {m_spec.xAxis.min.value_or(b.minX), m_spec.xAxis.max.value_or(b.maxX), m_spec.yAxis.min.value_or(b.minY),
              m_spec.yAxis.max.value_or(b.maxY)};
    }
    case AiChartRenderFamily::bar: {
      const bool stacked = m_spec.templateId == AiChartTemplate::stackedBar;
      const double groups = double(chartXValues(m_series).size());
      const ChartRange y = chartBarYRange(m_spec, m_series, stacked);
      // The x axis of bars counts groups, with half a group of room at both sides: three groups
      // span -0.5 to 2.5. With no group the span is still 1 wide, not empty.
      return {-0.5, std::max(0.5, groups - 0.5), y.min, y.max};
    }
    default: return kEmptyChartBounds;
  }
}

// Each limit moves on its own: a maximum going from 100 to 200 stands at 125 when the progress is
// 0.25. A finished change returns the target untouched, free of rounding.
ChartBounds ChartPlotView::drawnRange() const {
  if (m_progress >= 1) return m_target;
  const auto lerp = [this](double a, double b) { return a + (b - a) * m_progress; };
  return {lerp(m_from.minX, m_target.minX), lerp(m_from.maxX, m_target.maxX), lerp(m_from.minY, m_target.minY),
          lerp(m_from.maxY, m_target.maxY)};
}

bool ChartPlotView::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

void ChartPlotView::setChart(const AiChartSpec &spec, const QSet<QString> &hiddenIds) {
  setChart(spec, hiddenIds, spec.effectiveRenderFamily());
}

void ChartPlotView::setChart(const AiChartSpec &spec, const QSet<QString> &hiddenIds, AiChartRenderFamily family) {
  // A change of the same axis chart on screen moves its axes; a first chart or a new family does not.
  const bool animate = m_hasChart && family == m_family && isAxisFamily(family) && isVisible();
  // Taken before any member changes, because drawnRange reads the old target and progress. A
  // change that comes during an animation so starts from the axes now on screen.
  const ChartBounds from = drawnRange();
  const bool sameFamily = family == m_family;
  m_spec = spec;
  m_family = family;
  m_hasChart = true;
  VisibleSeries visible = chartVisibleSeries(spec, hiddenIds);
  // Series and colours stay parallel: the painters read m_colors with the index of the series in
  // m_series.
  m_series = std::move(visible.series);
  m_colors = std::move(visible.colors);
  m_events.clear();
  if (family == AiChartRenderFamily::linkage || family == AiChartRenderFamily::timeline) {
    const bool linkage = family == AiChartRenderFamily::linkage;
    // Events keep indexes into m_series, so they hold until the next setChart replaces the series.
    // The linkage list takes each point with a value, the timeline just those that are anomalies
    // or carry a note.
    for (qsizetype s = 0; s < m_series.size(); ++s) {
      const QList<AiChartPoint> &points = m_series[s].points;
      for (qsizetype i = 0; i < points.size(); ++i) {
        if (!points[i].hasValue()) continue;
        if (linkage || points[i].isAnomaly || !points[i].note.isEmpty()) m_events.append({s, i});
      }
    }
    // The stable sort keeps events at the same x in the order of their series.
    std::stable_sort(m_events.begin(), m_events.end(), [this](const ListEvent &a, const ListEvent &b) {
      return m_series[a.series].points[a.point].x < m_series[b.series].points[b.point].x;
    });
    // Cut after sorting, so the 100 events with the smallest x stay.
    if (linkage && m_events.size() > 100) m_events.resize(100);
  }
  m_target = isAxisFamily(family) ? targetRange() : kEmptyChartBounds;
  m_animation->stop();
  // Equal ranges skip the animation; the new data then shows at once on the axes that are already
  // there.
  if (animate && !(from == m_target)) {
    m_from = from;
    m_progress = 0;
    m_animation->start();
  } else {
    m_progress = 1;
  }
  // A new family starts at the top. The same family keeps its place in the list, and
  // updateScrollBar below limits it to the new length.
  if (!sameFamily) m_scrollBar->setValue(0);
  m_hitSize = {};
  m_tooltip.clear();
  // Has to follow the new family, series and events, since the content height is worked out from
  // them.
  updateScrollBar();
  update();
}

void ChartPlotView::resetView() {
  m_transform = QTransform();
  m_hitSize = {};
  Q_EMIT viewTransformChanged();
  update();
}

// Sends no viewTransformChanged, unlike resetView, zoomAt and panBy, so a view that is given the
// transform of another does not answer with a signal of its own. Only one scale is kept, for both
// directions.
void ChartPlotView::setViewTransform(const QTransform &transform) {
  const double s = std::clamp(transform.m11(), kMinScale, kMaxScale);
  m_transform = QTransform(s, 0, 0, s, transform.dx(), transform.dy());
  m_hitSize = {};
  update();
}

// Zooms so that the content under the position stays there, as far as clampTransform allows. From
// scale 1 at (100, 50) with factor 2, that content point would move to (200, 100), so the offset
// becomes (-100, -50).
void ChartPlotView::zoomAt(const QPointF &position, double factor) {
  const double scale = m_transform.m11();
  const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
  // At either end of the scale range nothing changes and no signal is sent.
  if (next == scale) return;
  const QPointF content = m_transform.inverted().map(position);
  m_transform = QTransform::fromScale(next, next);
  const QPointF moved = m_transform.map(content);
  m_transform = QTransform(next, 0, 0, next, position.x() - moved.x(), position.y() - moved.y());
  clampTransform();
  Q_EMIT viewTransformChanged();
  update();
}

void ChartPlotView::panBy(const QPointF &delta) {
  m_transform = QTransform(m_transform.m11(), 0, 0, m_transform.m22(), m_transform.dx() + delta.x(),
                           m_transform.dy() + delta.y());
  clampTransform();
  Q_EMIT viewTransformChanged();
  update();
}

void ChartPlotView::clampTransform() {
  // The scaled content, grown by the free margin, must still cover the view.
  const double s = m_transform.m11();
  const double w = width();
  const double h = height();
  // In a view 400 wide, scale 1 allows offsets from -48 to 48 and scale 2 from -448 to 48.
  const double dx = std::clamp(m_transform.dx(), w - s * w - kFreeMargin, kFreeMargin);
  const double dy = std::clamp(m_transform.dy(), h - s * h - kFreeMargin, kFreeMargin);
  m_transform = QTransform(s, 0, 0, s, dx, dy);
}

// Paints the chart with its present zoom, pan and scroll into an image, without the tooltip and
// the scroll bar. The ratio is kept between 1 and 4; a view of 400 by 300 at ratio 3 gives 1200 by
// 900 pixels.
QImage ChartPlotView::renderImage(double pixelRatio) const {
  const double ratio = std::clamp(pixelRatio, 1.0, 4.0);
  QImage image(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))), QImage::Format_ARGB32_Premultiplied);
  // With the device pixel ratio set, the painter below works in the view's own coordinates and the
  // painters of the families need no scaling of their own.
  image.setDevicePixelRatio(ratio);
  // A new QImage holds undefined memory, so it is filled before anything is painted.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, width(), height()), colors().surface);
  p.setTransform(m_transform, true);
  paintContent(p, QSizeF(size()));
  p.end();
  return image;
}

void ChartPlotView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  p.save();
  // Combined with the transform the painter already has, not put in its place, so an offset or
  // scale set by Qt is kept.
  p.setTransform(m_transform, true);
  paintContent(p, QSizeF(size()));
  // Undoes the zoom and the list scroll before the tooltip, which is placed in view coordinates
  // and keeps its size at any zoom.
  p.restore();
  paintTooltip(p);
}

void ChartPlotView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The allowed offsets depend on the size, so a smaller view may have to pull the content back.
  clampTransform();
  updateScrollBar();
  m_hitSize = {};
}

void ChartPlotView::wheelEvent(QWheelEvent *event) {
  // One notch of a common wheel is 120; finer devices send parts of it, which gives broken steps.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  if (scrolls() && !(event->modifiers() & Qt::ControlModifier)) {
    // Lists scroll; at either end the wheel goes on to the page around the card.
    const double before = m_scroll;
    // A step up has a positive sign and lowers the offset. scrollTo has already updated m_scroll
    // when it returns, so an equal value on the next line means the list did not move.
    scrollTo(m_scroll - steps * kScrollStep);
    if (m_scroll == before) event->ignore();
    else event->accept();
    return;
  }
  // The card sits in a scrolling conversation: a plain wheel scrolls the page, Ctrl+wheel zooms.
  if (!(event->modifiers() & Qt::ControlModifier)) {
    event->ignore();
    return;
  }
  // Powers make notches cancel out: two steps in give 1.44, two steps out divide by the same 1.44.
  zoomAt(event->position(), std::pow(1.2, steps));
  event->accept();
}

void ChartPlotView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  m_dragging = true;
  m_dragFrom = event->position();
}

// The start point moves along with each event, so every step handles just the distance since the
// last one. The tooltip is not worked out again during a drag.
void ChartPlotView::mouseMoveEvent(QMouseEvent *event) {
  if (m_dragging) {
    // A list that does not fit scrolls while it is not zoomed; a drag down by 30 lowers the offset
    // by 30, so the rows follow the pointer. Otherwise the drag pans. The exact comparison works
    // because the scale is clamped to exactly 1.0 at its lower end.
    if (scrolls() && m_transform.m11() == 1.0 && !m_scrollBar->isHidden()) scrollTo(m_scroll - (event->position() - m_dragFrom).y());
    else panBy(event->position() - m_dragFrom);
    m_dragFrom = event->position();
    return;
  }
  updateTooltip(event->position());
}

void ChartPlotView::mouseReleaseEvent(QMouseEvent *) { m_dragging = false; }

void ChartPlotView::leaveEvent(QEvent *) {
  if (m_tooltip.isEmpty()) return;
  m_tooltip.clear();
  update();
}

void ChartPlotView::keyPressEvent(QKeyEvent *event) {
  const QPointF centre(width() / 2.0, height() / 2.0);
  if (scrolls()) {
    switch (event->key()) {
      case Qt::Key_Up: scrollTo(m_scroll - kScrollStep); return;
      case Qt::Key_Down: scrollTo(m_scroll + kScrollStep); return;
      // A page leaves 40 pixels of the old view in sight: a view of 300 moves by 260. In a very
      // low view the step is still 40.
      case Qt::Key_PageUp: scrollTo(m_scroll - std::max(kScrollStep, height() - kScrollStep)); return;
      case Qt::Key_PageDown: scrollTo(m_scroll + std::max(kScrollStep, height() - kScrollStep)); return;
      case Qt::Key_Home: scrollTo(0); return;
      case Qt::Key_End: scrollTo(m_scrollBar->maximum()); return;
      default: break;
    }
  } else {
    switch (event->key()) {
      // The key with the equals sign counts as well, because on many keyboards plus is its shifted
      // sign.
      case Qt::Key_Plus:
      case Qt::Key_Equal: zoomAt(centre, 1.2); return;
      case Qt::Key_Minus: zoomAt(centre, 1 / 1.2); return;
      // The arrows move the view, not the content: Left pushes the content right, so what lies to
      // the left comes in.
      case Qt::Key_Left: panBy(QPointF(kScrollStep, 0)); return;
      case Qt::Key_Right: panBy(QPointF(-kScrollStep, 0)); return;
      case Qt::Key_Up: panBy(QPointF(0, kScrollStep)); return;
      case Qt::Key_Down: panBy(QPointF(0, -kScrollStep)); return;
      default: break;
    }
  }
  // Keys not handled here go to QWidget, which ignores the event and so lets it travel on to the
  // parent.
  QWidget::keyPressEvent(event);
}

void ChartPlotView::updateTooltip(const QPointF &position) {
  const QString text = tooltipAt(position);
  // The same text at a new position still repaints, since the box follows the pointer.
  if (text == m_tooltip && position == m_tooltipAt) return;
  m_tooltip = text;
  m_tooltipAt = position;
  update();
}

QString ChartPlotView::tooltipAt(const QPointF &position) {
  if (m_hitSize != QSizeF(size())) {
    // The hit targets are recorded while painting; record them without pixels.
    QPicture picture;
    // The painter ends with this block, before the picture it records into is destroyed. Running
    // the normal painting keeps the targets equal to what a repaint would draw.
    QPainter p(&picture);
    paintContent(p, QSizeF(size()));
  }
  // Targets are recorded before zoom and pan, so the pointer is mapped back to the same
  // coordinates.
  const QPointF at = m_transform.inverted().map(position);
  if (!m_spots.isEmpty()) {
    // Lines: per series, the spot nearest along x counts within 10 pixels.
    QStringList items;
    // The 10 pixels are meant on screen: at scale 2 they are 5 in content coordinates.
    const double tolerance = 10.0 / m_transform.m11();
    for (qsizetype s = 0; s < m_series.size(); ++s) {
      const LineSpot *best = nullptr;
      for (const LineSpot &spot : m_spots) {
        // The spots of all series share one list, so each pass skips those of the others. Of two
        // spots equally far away, the first stays.
        if (spot.series != s) continue;
        if (best == nullptr || std::abs(spot.x - at.x()) < std::abs(best->x - at.x())) best = &spot;
      }
      // Only the distance along x counts, so the pointer may be far above or below the line.
      if (best == nullptr || std::abs(best->x - at.x()) > tolerance) continue;
      const AiChartPoint &point = m_series[s].points[best->point];
      items.append(chartLineTooltip(m_series[s], point, m_spec.unit));
    }
    // Each series within reach gives one entry, so lines that run close together are read at once.
    // With none in reach the text is empty and no box is drawn.
    return items.join(u'\n');
  }
  // Searched from the end, because what was painted later lies on top.
  for (qsizetype i = m_hits.size() - 1; i >= 0; --i) {
    const Hit &hit = m_hits[i];
    if (hit.round) {
      // Round targets are tested by distance from the centre, so the corners of their rectangle do
      // not count.
      const QPointF d = at - hit.rect.center();
      const double r = hit.rect.width() / 2;
      if (d.x() * d.x() + d.y() * d.y() <= r * r) return hit.text;
    } else if (hit.rect.contains(at)) {
      return hit.text;
    }
  }
  return {};
}

// Const, yet it refills the mutable record of hover targets as it paints. The scrolling families
// record none and so show no tooltip. Targets added there would lie in scrolled coordinates, which
// tooltipAt does not map back.
void ChartPlotView::paintContent(QPainter &p, const QSizeF &size) const {
  m_hits.clear();
  m_spots.clear();
  // Set before painting, so a painter that stops early is not run again on each mouse move; what
  // it recorded until then counts.
  m_hitSize = size;
  try {
    if (scrolls()) {
      // Lists paint in content coordinates beside the scroll bar; only the rows in view are drawn.
      p.translate(0, -m_scroll);
    }
    // The list painters get the width without the scroll bar, so values aligned to the right are
    // not covered by it.
    const QSizeF listSize(listWidth(size.width()), size.height());
    switch (m_family) {
      case AiChartRenderFamily::line: paintLine(p, size); break;
      case AiChartRenderFamily::bar: paintBar(p, size); break;
      case AiChartRenderFamily::scatter: paintScatter(p, size); break;
      case AiChartRenderFamily::box: paintBox(p, size); break;
      case AiChartRenderFamily::heatmap: paintCorrelation(p, size); break;
      case AiChartRenderFamily::spatial: paintSpatial(p, size); break;
      case AiChartRenderFamily::compliance: paintCompliance(p, listSize); break;
      case AiChartRenderFamily::linkage: paintEventList(p, listSize, true); break;
      case AiChartRenderFamily::timeline: paintEventList(p, listSize, false); break;
      case AiChartRenderFamily::flow: paintFlow(p, listSize); break;
    }
  } catch (...) {
    // A paint must never end the program; an odd chart paints what it had.
  }
}

// For the list families the content height is 0 whenever a message is shown, so the offset is 0
// too and the text stands in the middle of the view.
void ChartPlotView::paintMessage(QPainter &p, const QSizeF &size, const QString &message) const {
  p.setFont(themeFont(kit::TextRole::BodyMedium));
  p.setPen(colors().onSurfaceVariant);
  p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextWordWrap, message);
}

// Draws the value grid and titles, then the x titles, then the names of both axes. leftSpace must
// be the value the plot rectangle was made with, since the value titles are laid out in it. The
// callback turns an x tick into its text.
void ChartPlotView::paintAxes(QPainter &p, const QRectF &plot, double minX, double maxX, double minY, double maxY,
                              const QList<double> &xTicks, const std::function<QString(double)> &xTitle,
                              bool verticalGrid, double leftSpace) const {
  const QColor grid = alpha(colors().outlineVariant, 0.5);
  const QList<double> yTicks = chartTicks(minY, maxY, chartNiceInterval(maxY - minY));
  m_axisTitles.clear();
  p.setFont(themeFont(kit::TextRole::LabelSmall));
  // A title is 16 high: titles closer than that (and a little air) would print over each other.
  constexpr double kYTitleGap = 20;
  // Starts at infinity, so the first title has no neighbour to keep clear of.
  double lastTitleY = std::numeric_limits<double>::infinity();
  for (qsizetype i = 0; i < yTicks.size(); ++i) {
    const double v = yTicks[i];
    const double y = mapLinear(v, minY, maxY, plot.bottom(), plot.top());
    // An interior tick too close to the minimum, the maximum or the title below it is left out.
    const bool interior = i > 0 && i + 1 < yTicks.size();
    // The first and last tick are drawn in any case, so both ends of the axis stay readable. A
    // skipped tick loses its grid line as well as its title.
    if (interior && (std::abs(y - plot.top()) < kYTitleGap || std::abs(y - plot.bottom()) < kYTitleGap ||
                     std::abs(y - lastTitleY) < kYTitleGap)) {
      continue;
    }
    lastTitleY = y;
    p.setPen(QPen(grid, 1));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(colors().onSurfaceVariant);
    // Right-aligned in a box that ends 4 pixels before the plot and is centred on the grid line.
    const QRectF box(plot.left() - leftSpace, y - 8, leftSpace - 4, 16);
    drawElided(p, box, Qt::AlignRight | Qt::AlignVCenter, chartFormatAxis(v));
    m_axisTitles.append(box);
  }
  double lastTitleRight = -std::numeric_limits<double>::infinity();
  for (const double v : xTicks) {
    const double x = mapLinear(v, minX, maxX, plot.left(), plot.right());
    if (verticalGrid) {
      p.setPen(QPen(alpha(colors().outlineVariant, 0.32), 1));
      p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    const QString title = xTitle(v);
    // An empty title gives up the text but not the vertical grid line, which is already drawn.
    if (title.isEmpty()) continue;
    // Kept inside the view, so the titles at both ends are not cut by its edges.
    const double left = std::clamp(x - 36, plot.left() - leftSpace, std::max(plot.left() - leftSpace, plot.right() + 8 - 72));
    // A title that would touch the one before it is left out.
    if (left < lastTitleRight + 4) continue;
    // Each title takes a box of 72. Ticks at 100 and 160 want boxes starting at 64 and 124; the
    // first ends at 136, and 124 is less than 136 + 4, so the second title is dropped.
    lastTitleRight = left + 72;
    p.setPen(colors().onSurfaceVariant);
    // Below the lowest value title (which reaches 8 under the axis), so the two never touch.
    const QRectF box(left, plot.bottom() + 10, 72, 32);
    drawTwoLines(p, box, title);
    m_axisTitles.append(box);
  }
  // Axis names in their 16-pixel bands.
  p.setFont(themeFont(kit::TextRole::LabelSmall, 600));
  p.setPen(colors().onSurfaceVariant);
  if (const QString name = chartAxisName(m_spec.yAxis); !name.isEmpty()) {
    p.save();
    // After the turn by -90 degrees the painter's x runs up the plot and its y runs to the right.
    // The rectangle below is therefore centred along the plot's height and fills the band from 2
    // to 18 pixels at the left edge.
    p.translate(2, plot.center().y());
    p.rotate(-90);
    drawElided(p, QRectF(-plot.height() / 2, 0, plot.height(), kNameBand), Qt::AlignCenter, name);
    p.restore();
  }
  if (const QString name = chartAxisName(m_spec.xAxis); !name.isEmpty()) {
    // Starts 42 under the plot, where the x titles end: they begin at 10 and are 32 high.
    drawElided(p, QRectF(plot.left(), plot.bottom() + 42, plot.width(), kNameBand), Qt::AlignCenter, name);
  }
}

namespace {

// The plot rectangle inside the card's margins (2, 4, 8, 2) and the axis spaces.
QRectF plotRect(const QSizeF &size, const AiChartSpec &spec, double leftSpace) {
  // With axis spaces of 48 and both names, a size of 600 by 300 gives left 2 + 48 + 16 = 66 and
  // width 526, and a height of 300 - 4 - 60 = 236. An axis without a name gives its band to the
  // plot.
  const double left = 2 + leftSpace + (chartAxisName(spec.yAxis).isEmpty() ? 0 : kNameBand);
  const double bottom = 2 + 42 + (chartAxisName(spec.xAxis).isEmpty() ? 0 : kNameBand);
  // At least one pixel each way, so a tiny view does not yield an empty or inverted rectangle.
  return QRectF(left, 4, std::max(1.0, size.width() - left - 8), std::max(1.0, size.height() - 4 - bottom));
}

}  // namespace

void ChartPlotView::paintLine(QPainter &p, const QSizeF &size) const {
  // The bounds of the data serve the choice of the x interval, while the axes use the drawn range,
  // which may still be moving.
  const ChartBounds b = chartBounds(m_series);
  const ChartBounds r = drawnRange();
  const double minX = r.minX, maxX = r.maxX, minY = r.minY, maxY = r.maxY;
  const QRectF plot = plotRect(size, m_spec, 48);
  const QList<double> labelled = chartLabelledXValues(m_series);
  paintAxes(p, plot, minX, maxX, minY, maxY, chartTicks(minX, maxX, chartXInterval(m_series, b)),
            [&](double v) { return chartXTitle(m_series, labelled, v); }, false, 48);
  // One affine map from values to pixels, applied without a call per point.
  const double sx = maxX == minX ? 0 : plot.width() / (maxX - minX);
  // Negative because pixels grow downwards. For values 0 to 10 over a plot of height 236 with its
  // bottom at 240, sy is -23.6 and oy is 240, so 5 lands at 122. An empty range makes the factor 0
  // and the offset the centre, which puts all points in the middle.
  const double sy = maxY == minY ? 0 : -plot.height() / (maxY - minY);
  const double ox = maxX == minX ? plot.center().x() : plot.left() - minX * sx;
  const double oy = maxY == minY ? plot.center().y() : plot.bottom() - minY * sy;
  p.save();
  // Points can lie outside the axes when the description fixes a limit or while the axes move; the
  // clip keeps them off the titles. Intersecting keeps the clip that is already set.
  p.setClipRect(plot, Qt::IntersectClip);
  for (qsizetype s = 0; s < m_series.size(); ++s) {
    const QList<AiChartPoint> &points = m_series[s].points;
    const AiChartPoint *data = points.constData();
    const qsizetype validPoints = validCount(m_series[s]);
    // Both ways of drawing below read a first point, so a series without values must not reach
    // them.
    if (validPoints == 0) continue;
    const QColor color = QColor::fromRgba(m_colors[s]);
    bool anomaly = false;
    m_spots.reserve(m_spots.size() + validPoints);
    QPolygonF pts;
    // In a plot 500 pixels wide this starts above 1000 points with values.
    if (double(validPoints) > plot.width() * kPointsPerPixelBeforeDecimation) {
      // Denser than the pixels: per pixel column the least and greatest y, joined to the last y of
      // the column before, filled as one band as wide as the pen. That is the picture every segment
      // would give, at the cost of one fill instead of thousands of joined strokes.
      QPolygonF top, bottom;
      top.reserve(qsizetype(plot.width()) * 2 + 4);
      bottom.reserve(qsizetype(plot.width()) * 2 + 4);
      constexpr double kHalfPen = 1.25;
      double prevY = 0;
      bool havePrev = false;
      qsizetype i = 0;
      const qsizetype n = points.size();
      while (i < n) {
        if (!data[i].hasValue()) {
          ++i;
          continue;
        }
        const double x0 = ox + data[i].x * sx;
        const double column = std::floor(x0);
        // Starting from the last y of the column before makes the two columns overlap in height,
        // so a steep jump leaves no gap in the band.
        double low = havePrev ? prevY : oy + *data[i].y * sy;
        double high = low;
        double firstX = x0, lastX = x0, lastY = 0;
        // Goes on from the same index. The first turn takes the point that gave the column, so the
        // outer loop moves on each time.
        for (; i < n; ++i) {
          const AiChartPoint &pt = data[i];
          if (!pt.hasValue()) continue;
          const double x = ox + pt.x * sx;
          // Leaves the index on this point, which then opens the next column.
          if (std::floor(x) != column) break;
          const double y = oy + *pt.y * sy;
          low = std::min(low, y);
          high = std::max(high, y);
          lastX = x;
          lastY = y;
          anomaly = anomaly || pt.isAnomaly;
          // Every point is recorded, not one per column, so the tooltip can still name the exact
          // point.
          m_spots.append({x, y, s, qsizetype(&pt - data)});
        }
        if (!havePrev) {
          top.append(QPointF(firstX, low - kHalfPen));
          bottom.append(QPointF(firstX, high + kHalfPen));
        }
        top.append(QPointF(std::max(firstX, column), low - kHalfPen));
        bottom.append(QPointF(std::max(firstX, column), high + kHalfPen));
        // A column's piece reaches to its right edge: points at 100.3 and 100.9 in column 100 give
        // corners at 100.3 and 101.
        top.append(QPointF(std::max(lastX, column + 1), low - kHalfPen));
        bottom.append(QPointF(std::max(lastX, column + 1), high + kHalfPen));
        prevY = lastY;
        havePrev = true;
      }
      // The area under the line is tinted for a single series; with several, the tints would lie
      // over each other.
      if (m_series.size() == 1) {
        QPolygonF area = top;
        area.append(QPointF(top.last().x(), plot.bottom()));
        area.append(QPointF(top.first().x(), plot.bottom()));
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(color, 0.08));
        p.drawPolygon(area);
      }
      QPolygonF band = top;
      band.reserve(top.size() + bottom.size());
      // The lower edge is added from right to left, so the outline runs around the band instead of
      // crossing itself.
      for (qsizetype k = bottom.size() - 1; k >= 0; --k) band.append(bottom[k]);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPolygon(band);
    } else {
      pts.reserve(validPoints);
      for (qsizetype i = 0; i < points.size(); ++i) {
        if (!data[i].hasValue()) continue;
        pts.append(QPointF(ox + data[i].x * sx, oy + *data[i].y * sy));
        anomaly = anomaly || data[i].isAnomaly;
        m_spots.append({pts.last().x(), pts.last().y(), s, i});
      }
      QPainterPath path;
      // Four points or more are smoothed, fewer are joined by straight lines.
      if (pts.size() > 3) {
        path = smoothPath(pts, 0.16);
      } else {
        // With a single point the path has no segment and draws no line; the dot further down is
        // what shows it.
        path.moveTo(pts.first());
        for (qsizetype i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
      }
      if (m_series.size() == 1) {
        QPainterPath area = path;
        area.lineTo(pts.last().x(), plot.bottom());
        area.lineTo(pts.first().x(), plot.bottom());
        area.closeSubpath();
        p.fillPath(area, alpha(color, 0.08));
      }
      p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(path);
    }
    // Up to 24 points each get a dot. A longer series gets dots just when it holds an anomaly, and
    // then for all its points, not the anomaly alone.
    if (validPoints <= 24 || anomaly) {
      for (qsizetype i = 0; i < points.size(); ++i) {
        if (!data[i].hasValue()) continue;
        const QPointF c(ox + data[i].x * sx, oy + *data[i].y * sy);
        if (data[i].isAnomaly) {
          // A ring in the card's surface colour sets the anomaly off from the line beneath it.
          p.setPen(QPen(colors().surface, 2));
          p.setBrush(QColor::fromRgba(kChartAnomaly));
          p.drawEllipse(c, 4.5, 4.5);
        } else {
          p.setPen(Qt::NoPen);
          p.setBrush(color);
          p.drawEllipse(c, 2.5, 2.5);
        }
      }
    }
  }
  // Reference lines above the series.
  p.setFont(themeFont(kit::TextRole::LabelSmall, 700));
  for (const AiChartReferenceLine &line : m_spec.referenceLines) {
    // Mapped with the drawn range like the points, so the line moves with the axes during an
    // animation. Outside the range the clip hides it.
    const double y = mapLinear(line.value, minY, maxY, plot.bottom(), plot.top());
    QPen pen(QColor::fromRgba(line.kind == u"target" ? kChartTarget : kChartAnomaly), 1.4);
    // Qt counts dashes in pen widths, so dividing by the width of 1.4 gives 6 pixels drawn and 4
    // left free.
    pen.setDashPattern({6 / 1.4, 4 / 1.4});
    p.setPen(pen);
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    if (!line.label.isEmpty()) {
      p.setPen(colors().onSurface);
      drawElided(p, QRectF(plot.left() + 6, y - 6 - 16, plot.width() - 12, 16), Qt::AlignLeft | Qt::AlignBottom,
                 line.label);
    }
  }
  p.restore();
}

// Places groups by their index and not by their x value, so uneven x values still give evenly
// spaced groups. Of the drawn range only the value axis is used.
void ChartPlotView::paintBar(QPainter &p, const QSizeF &size) const {
  const bool stacked = m_spec.templateId == AiChartTemplate::stackedBar;
  const QList<ChartBarGroup> groups = chartBarGroups(m_series, stacked);
  const ChartBounds drawn = drawnRange();
  const ChartRange range{drawn.minY, drawn.maxY};
  const QRectF plot = plotRect(size, m_spec, 46);
  const double n = double(groups.size());
  // Groups spread evenly: group k sits at the centre of its share of the width.
  const auto groupX = [&](double k) { return plot.left() + plot.width() * (k + 0.5) / std::max(1.0, n); };
  const auto mapY = [&](double v) { return mapLinear(v, range.min, range.max, plot.bottom(), plot.top()); };
  QList<double> ticks;
  for (qsizetype k = 0; k < groups.size(); ++k) ticks.append(double(k));
  // Going from half a group before the first to half a group after the last puts tick k at the
  // centre of its group: for k = 1 of 4 groups both formulas give 1.5 / 4 of the width.
  paintAxes(p, plot, -0.5, std::max(0.5, n - 0.5), range.min, range.max, ticks,
            [&](double v) {
              const qsizetype k = qsizetype(std::llround(v));
              // The tick value is turned back into an index; one without a group gets no title.
              if (k < 0 || k >= groups.size()) return QString();
              const QString label = chartLabelForX(m_series, groups[k].x);
              return label.isEmpty() ? chartFormatAxis(groups[k].x) : label;
            },
            false, 46);
  p.save();
  p.setClipRect(plot, Qt::IntersectClip);
  p.setPen(Qt::NoPen);
  const auto roundedTop = [&](const QRectF &r, double radius, const QColor &c) {
    QPainterPath path;
    // Limited by half the width and by the height, so a bar 2 pixels high has corners of 2 and its
    // outline does not cross itself.
    const double rr = std::min({radius, r.width() / 2, r.height()});
    path.moveTo(r.bottomLeft());
    path.lineTo(r.left(), r.top() + rr);
    path.quadTo(r.topLeft(), QPointF(r.left() + rr, r.top()));
    path.lineTo(r.right() - rr, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rr));
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    p.fillPath(path, c);
  };
  const double barWidth = chartGroupedBarWidth(m_series.size());
  for (qsizetype k = 0; k < groups.size(); ++k) {
    const ChartBarGroup &g = groups[k];
    const double cx = groupX(double(k));
    if (stacked) {
      // A negative value steps the running sum back over the segment below it, and the next
      // segment starts inside that span: painted in order, the next one would cover the negative
      // one entirely. Negative segments are painted last and narrower, so both stay visible.
      for (const bool negativePass : {false, true}) {
        for (const ChartBarSegment &seg : g.segments) {
          // Values 5, -2 and 4 run from 0 to 5, back to 3 and on to 7. The third segment covers 3
          // to 5 again, so the one that steps back is drawn in the second pass, 12 pixels wide
          // over the others' 22.
          if ((seg.to < seg.from) != negativePass) continue;
          const double half = negativePass ? 6 : 11;
          const QRectF r(QPointF(cx - half, mapY(std::max(seg.from, seg.to))), QPointF(cx + half, mapY(std::min(seg.from, seg.to))));
          p.fillRect(r, QColor::fromRgba(m_colors[seg.series]));
        }
      }
      // One target for the whole stack, from zero to its total, so the tooltip gives the total and
      // not the segment under the pointer.
      const QRectF whole(QPointF(cx - 11, mapY(std::max(0.0, g.total))), QPointF(cx + 11, mapY(std::min(0.0, g.total))));
      m_hits.append({whole, false, chartStackedBarTooltip(chartLabelForX(m_series, g.x), g.total, m_spec.unit)});
    } else if (barWidth > 0) {
      // Bars with gaps of 4, centred as one block: three bars of 10 take 38 and start 19 left of
      // the group's centre.
      const double total = double(g.values.size()) * barWidth + double(g.values.size() - 1) * 4;
      double left = cx - total / 2;
      for (qsizetype s = 0; s < g.values.size(); ++s, left += barWidth + 4) {
        const double v = g.values[s];
        const QRectF r(QPointF(left, mapY(std::max(0.0, v))), QPointF(left + barWidth, mapY(std::min(0.0, v))));
        roundedTop(r, 4, QColor::fromRgba(m_colors[s]));
        // Grown by 2 above and below, so a bar of value 0, which has no height, can still be
        // hovered.
        m_hits.append({r.adjusted(0, -2, 0, 2), false, chartGroupedBarTooltip(m_series[s], v, m_spec.unit)});
      }
    }
  }
  p.restore();
}

void ChartPlotView::paintScatter(QPainter &p, const QSizeF &size) const {
  const ChartBounds b = chartBounds(m_series);
  const ChartBounds r = drawnRange();
  const double minX = r.minX, maxX = r.maxX, minY = r.minY, maxY = r.maxY;
  const QRectF plot = plotRect(size, m_spec, 48);
  const QList<double> labelled = chartLabelledXValues(m_series);
  paintAxes(p, plot, minX, maxX, minY, maxY, chartTicks(minX, maxX, chartXInterval(m_series, b)),
            [&](double v) { return chartXTitle(m_series, labelled, v); }, true, 48);
  p.save();
  p.setClipRect(plot, Qt::IntersectClip);
  p.setPen(QPen(colors().surface, 1.5));
  for (qsizetype s = 0; s < m_series.size(); ++s) {
    for (const AiChartPoint &point : m_series[s].points) {
      if (!point.hasValue()) continue;
      const QPointF c(mapLinear(point.x, minX, maxX, plot.left(), plot.right()),
                      mapLinear(*point.y, minY, maxY, plot.bottom(), plot.top()));
      const double r = point.isAnomaly ? 6 : 4;
      p.setBrush(QColor::fromRgba(point.isAnomaly ? kChartAnomaly : m_colors[s]));
      p.drawEllipse(c, r, r);
      // The target is a circle 3 pixels larger than the dot: radius 7 for a normal point and 9 for
      // an anomaly.
      m_hits.append({QRectF(c.x() - r - 3, c.y() - r - 3, 2 * r + 6, 2 * r + 6), true, chartScatterTooltip(m_spec, point)});
    }
  }
  p.restore();
}

// Works with its own scale from the least to the greatest value of all series and does not use the
// axis limits or the animation.
void ChartPlotView::paintBox(QPainter &p, const QSizeF &size) const {
  QList<double> all;
  for (const AiChartSeries &s : m_series) {
    for (const AiChartPoint &point : s.points) {
      if (point.hasValue()) all.append(*point.y);
    }
  }
  if (all.isEmpty()) return;
  const double low = *std::min_element(all.begin(), all.end());
  // The least span keeps the division below defined when all values are equal; they then sit on
  // the bottom line.
  const double range = std::max(*std::max_element(all.begin(), all.end()) - low, 1e-6);
  const double w = size.width();
  const double bottom = size.height() - 34;
  // The least value lies at the bottom and the greatest 8 pixels below the top. With a height of
  // 234 the bottom is 200, and a value halfway lands at 104.
  const auto y = [&](double v) { return bottom - (v - low) / range * (bottom - 8); };
  QFont f = themeFont(kit::TextRole::LabelSmall);
  f.setPixelSize(10);
  p.setFont(f);
  for (int i = 0; i <= 4; ++i) {
    const double gy = bottom - (bottom - 8) * i / 4.0;
    p.setPen(QPen(alpha(colors().outlineVariant, 0.55), 1));
    p.drawLine(QPointF(42, gy), QPointF(w - 8, gy));
    p.setPen(colors().onSurface);
    drawElided(p, QRectF(2, gy - 7, 40, 14), Qt::AlignLeft | Qt::AlignVCenter, chartFormatAxis(low + range * i / 4.0));
  }
  const double slot = chartBoxSlotWidth(w, m_series.size());
  if (slot <= 0) return;
  for (qsizetype i = 0; i < m_series.size(); ++i) {
    const std::optional<ChartBoxStats> stats = chartBoxStats(m_series[i]);
    // The slots begin right of the 42 pixels kept for the value titles: with slots of 60 the first
    // two centres are 72 and 132.
    const double c = 42 + slot * (double(i) + 0.5);
    // A series without statistics draws no box and has no tooltip, but keeps its slot and its
    // name.
    if (stats) {
      const QColor color = QColor::fromRgba(m_colors[i]);
      p.setPen(QPen(color, 2));
      p.drawLine(QPointF(c, y(stats->minimum)), QPointF(c, y(stats->maximum)));
      p.drawLine(QPointF(c - 9, y(stats->minimum)), QPointF(c + 9, y(stats->minimum)));
      p.drawLine(QPointF(c - 9, y(stats->maximum)), QPointF(c + 9, y(stats->maximum)));
      const QRectF box(QPointF(c - 0.27 * slot, y(stats->q3)), QPointF(c + 0.27 * slot, y(stats->q1)));
      QColor fill = color;
      fill.setAlpha(46);
      p.fillRect(box, fill);
      p.setBrush(Qt::NoBrush);
      p.drawRect(box);
      p.drawLine(QPointF(box.left(), y(stats->median)), QPointF(box.right(), y(stats->median)));
      // The whole slot answers to the pointer, so a thin or very flat box is as easy to reach as a
      // tall one.
      m_hits.append({QRectF(c - slot / 2, 8, slot, bottom - 8), false,
                     m_series[i].name + QStringLiteral("\n中位数 ") + chartFormatNumber(stats->median) +
                         QStringLiteral("\nQ1 ") + chartFormatNumber(stats->q1) + QStringLiteral(" · Q3 ") +
                         chartFormatNumber(stats->q3)});
    }
    p.setPen(colors().onSurface);
    drawElided(p, QRectF(c - 0.42 * slot, bottom + 8, 0.84 * slot, 14), Qt::AlignLeft | Qt::AlignTop, m_series[i].name);
  }
}

void ChartPlotView::paintCorrelation(QPainter &p, const QSizeF &size) const {
  const qsizetype n = m_series.size();
  if (n == 0) return;  // nothing visible: an empty area
  const QList<QList<double>> matrix = chartCorrelationMatrix(m_series);
  const double side = std::max(0.0, std::min(size.width(), size.height() - 30));
  // A size of 400 by 330 gives a side of 300 at (50, 15). With three series each cell is 100 and
  // is painted 98 wide, as one pixel is taken off on every side.
  const QRectF square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
  const double cell = side / double(n);
  p.setFont(themeFont(kit::TextRole::LabelSmall, 700));
  for (qsizetype i = 0; i < n; ++i) {
    for (qsizetype j = 0; j < n; ++j) {
      const double value = matrix[i][j];
      const QRectF r = QRectF(square.left() + cell * double(j), square.top() + cell * double(i), cell, cell).adjusted(1, 1, -1, -1);
      const QRgb fill = chartCorrelationColor(value);
      p.fillRect(r, QColor::fromRgba(fill));
      // The text colour follows the cell's own fill, not the theme, so the number is readable on
      // light and dark cells.
      p.setPen(QColor::fromRgba(chartContrastColor(fill)));
      p.drawText(r, Qt::AlignCenter, QString::number(value, 'f', 2));
      m_hits.append({r, false,
                     m_series[i].name + QStringLiteral(" × ") + m_series[j].name + u'\n' + QString::number(value, 'f', 2)});
    }
  }
}

// Reads y and z of each cell without a check, so chartSpatialCells has to return just points that
// have both. Positions are relative to the outermost points and colours to the least and greatest
// z.
void ChartPlotView::paintSpatial(QPainter &p, const QSizeF &size) const {
  const QList<ChartSpatialCell> cells = chartSpatialCells(m_series);
  if (cells.isEmpty()) {
    paintMessage(p, size, QStringLiteral("缺少点位坐标或监测值"));
    return;
  }
  double minX = cells.first().point.x, maxX = minX;
  double minY = *cells.first().point.y, maxY = minY;
  double minZ = *cells.first().point.z, maxZ = minZ;
  for (const ChartSpatialCell &c : cells) {
    minX = std::min(minX, c.point.x), maxX = std::max(maxX, c.point.x);
    minY = std::min(minY, *c.point.y), maxY = std::max(maxY, *c.point.y);
    minZ = std::min(minZ, *c.point.z), maxZ = std::max(maxZ, *c.point.z);
  }
  // With a single point, or points in one line, a span would be 0; the small floor avoids dividing
  // by it. A single point then lands at (28, 28) with the colour for the lowest value.
  const double spanX = std::max(maxX - minX, 1e-6), spanY = std::max(maxY - minY, 1e-6), spanZ = std::max(maxZ - minZ, 1e-6);
  constexpr double kScaleRow = 16;
  const QRectF map(0, 0, size.width(), std::max(0.0, size.height() - 8 - kScaleRow));
  QPainterPath background;
  background.addRoundedRect(map, 8, 8);
  p.fillPath(background, alpha(colors().surfaceContainerHighest, 0.35));
  for (const ChartSpatialCell &c : cells) {
    // The inset of 28 keeps the discs of radius 18 inside the map. The y axis is turned, so the
    // greatest y is at the top.
    const QPointF centre(28 + (c.point.x - minX) / spanX * std::max(map.width() - 56, 1.0),
                         28 + (maxY - *c.point.y) / spanY * std::max(map.height() - 56, 1.0));
    const QColor color = QColor::fromRgba(chartSpatialHeatColor((*c.point.z - minZ) / spanZ));
    QRadialGradient glow(centre, 18 + 5 + 12);
    // Half of the glow's radius of 35 lies under the disc, so the fade begins about at its edge.
    glow.setColorAt(0.5, alpha(color, 0.22));
    glow.setColorAt(1.0, alpha(color, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 35, 35);
    p.setPen(QPen(color, 2));
    p.setBrush(alpha(color, 0.64));
    p.drawEllipse(centre, 18, 18);
    m_hits.append({QRectF(centre.x() - 18, centre.y() - 18, 36, 36), true, chartSpatialTooltip(m_series[c.series], c.point)});
  }
  // The scale row: least z, the gradient, greatest z.
  p.setFont(themeFont(kit::TextRole::LabelSmall));
  p.setPen(colors().onSurfaceVariant);
  const QString lowText = chartFormatNumber(minZ) + u' ' + m_spec.unit;
  const QString highText = chartFormatNumber(maxZ) + u' ' + m_spec.unit;
  const QFontMetricsF m(p.font());
  const double rowTop = map.bottom() + 8;
  const double lowWidth = m.horizontalAdvance(lowText), highWidth = m.horizontalAdvance(highText);
  p.drawText(QRectF(0, rowTop, lowWidth + 1, kScaleRow), Qt::AlignLeft | Qt::AlignVCenter, lowText);
  p.drawText(QRectF(size.width() - highWidth - 1, rowTop, highWidth + 1, kScaleRow), Qt::AlignRight | Qt::AlignVCenter, highText);
  // Fills the room between the two numbers with 8 pixels free at each end: for 300 in width and
  // texts of 40 and 50 it runs from 48 to 242.
  const QRectF bar(lowWidth + 8, rowTop + (kScaleRow - 8) / 2, std::max(0.0, size.width() - lowWidth - highWidth - 16), 8);
  QLinearGradient gradient(bar.topLeft(), bar.topRight());
  gradient.setColorAt(0, QColor(kit::tokens::kInfoBlue));
  gradient.setColorAt(1.0 / 3, QColor(kit::tokens::kChartPlotViewScaleGreen));
  gradient.setColorAt(2.0 / 3, QColor(kit::tokens::kChartPlotViewScaleYellow));
  gradient.setColorAt(1, QColor(kit::tokens::kErrorRed));
  QPainterPath barPath;
  barPath.addRoundedRect(bar, 4, 4);
  p.fillPath(barPath, gradient);
}

// Draws two tiles with the latest figures and below them a bar for each rate. Both series are
// needed; if one is absent or has no values, a message takes the place of all of it.
void ChartPlotView::paintCompliance(QPainter &p, const QSizeF &size) const {
  const auto [rate, count] = complianceSeries(m_series);
  if (rate == nullptr || count == nullptr) return paintMessage(p, size, QStringLiteral("缺少达标率或超标次数数据"));
  const QList<AiChartPoint> rates = rate->validPoints();
  const QList<AiChartPoint> counts = count->validPoints();
  if (rates.isEmpty() || counts.isEmpty()) return paintMessage(p, size, QStringLiteral("所选时间范围内没有统计数据"));
  const double tileWidth = (size.width() - 10) / 2;
  const auto tile = [&](const QRectF &r, const QString &title, const QString &value, QRgb rgb) {
    const QColor c = QColor::fromRgba(rgb);
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, alpha(c, 0.08));
    p.setPen(QPen(alpha(c, 0.25), 1));
    p.drawPath(path);
    p.setFont(themeFont(kit::TextRole::LabelMedium));
    p.setPen(colors().onSurface);
    drawElided(p, QRectF(r.left() + 14, r.top() + 14, r.width() - 28, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(themeFont(kit::TextRole::HeadlineSmall, 700));
    p.setPen(c);
    drawElided(p, QRectF(r.left() + 14, r.top() + 36, r.width() - 28, 32), Qt::AlignLeft | Qt::AlignVCenter, value);
  };
  // The tiles show the last valid point of each series, while the rows below start from the first
  // rate.
  const AiChartPoint &lastRate = rates.last();
  const AiChartPoint &lastCount = counts.last();
  tile(QRectF(0, 0, tileWidth, 82), lastRate.label.isEmpty() ? QStringLiteral("达标率") : lastRate.label,
       chartFormatNumber(*lastRate.y) + u'%', kChartGood);
  tile(QRectF(tileWidth + 10, 0, tileWidth, 82), lastCount.label.isEmpty() ? QStringLiteral("超标次数") : lastCount.label,
       chartFormatNumber(*lastCount.y) + QStringLiteral(" 次"), *lastCount.y > 0 ? kChartAnomaly : kChartGood);
  double y = 82 + 18;
  p.setFont(themeFont(kit::TextRole::BodySmall));
  // The limit of 12 and the step of 20 must agree with contentHeight, or the last rows could not
  // be scrolled into view.
  for (qsizetype i = 0; i < std::min<qsizetype>(rates.size(), 12); ++i, y += 20) {
    const AiChartPoint &pt = rates[i];
    // Limited for the bar's length and colour alone; the text keeps the real number, so 104 shows
    // a full bar beside its own value.
    const double r = std::clamp(*pt.y, 0.0, 100.0);
    p.setPen(colors().onSurface);
    drawElided(p, QRectF(0, y, 88, 16), Qt::AlignLeft | Qt::AlignVCenter, pt.label.isEmpty() ? chartFormatNumber(pt.x) : pt.label);
    // The label takes the left 96 pixels and the number the right 54 after a gap of 10. At a width
    // of 400 the track is 240, and a rate of 75 fills 180 of it.
    const QRectF track(96, y + 3, std::max(0.0, size.width() - 96 - 10 - 54), 10);
    QPainterPath back;
    back.addRoundedRect(track, 5, 5);
    p.fillPath(back, colors().surfaceContainerHighest);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * r / 100, track.height())), 5, 5);
    // From 90 up the bar is good, from 60 to below 90 a warning, and lower it has the anomaly
    // colour.
    p.fillPath(fill, QColor::fromRgba(r >= 90 ? kChartGood : r >= 60 ? kChartWarning : kChartAnomaly));
    drawElided(p, QRectF(size.width() - 54, y, 54, 16), Qt::AlignRight | Qt::AlignVCenter, chartFormatNumber(*pt.y) + u'%');
  }
}

void ChartPlotView::paintEventList(QPainter &p, const QSizeF &size, bool linkage) const {
  if (m_events.isEmpty()) {
    return paintMessage(p, size, linkage ? QStringLiteral("所选时间范围内没有设备事件") : QStringLiteral("所选范围内没有异常事件"));
  }
  constexpr double kRow = 48;
  const double pitch = linkage ? kLinkagePitch : kTimelinePitch;
  // Only the rows in view (content coordinates m_scroll … m_scroll + height) are painted.
  const qsizetype first = std::clamp<qsizetype>(qsizetype(std::floor(m_scroll / pitch)), 0, m_events.size());
  // One row more than needed, so a row that is partly in view is not missed. At offset 100, height
  // 200 and pitch 49, first is 2 and last is 8, so rows 2 to 7 are painted.
  const qsizetype last = std::clamp<qsizetype>(qsizetype(std::ceil((m_scroll + size.height()) / pitch)) + 1, 0, m_events.size());
  for (qsizetype index = first; index < last; ++index) {
    const ListEvent &e = m_events[index];
    double y = double(index) * pitch;
    const AiChartSeries &series = m_series[e.series];
    const AiChartPoint &point = series.points[e.point];
    const QString unitText = series.unit.isEmpty() ? QString() : u' ' + series.unit;
    QString title, trailing;
    QColor mark;
    bool running = false;
    if (linkage) {
      // A point without a state uses its note instead, for the text and for the running test.
      const QString state = point.state.isEmpty() ? point.note : point.state;
      static const QStringList runningStates{QStringLiteral("启动"), QStringLiteral("运行"), QStringLiteral("开启"),
                                       QStringLiteral("on"), QStringLiteral("running")};
      // The state is lowered before the lookup, so entries with Latin letters in the list must be
      // in lower case.
      running = runningStates.contains(state.toLower());
      mark = running ? QColor::fromRgba(kChartGood) : colors().onSurfaceVariant;
      title = series.name;
      trailing = (state.isEmpty() ? QString() : state + QStringLiteral(" · ")) + chartFormatNumber(*point.y) + unitText;
    } else {
      mark = point.isAnomaly ? QColor::fromRgba(kChartAnomaly) : QColor::fromRgba(m_colors[e.series]);
      title = point.note.isEmpty() ? series.name : point.note;
      trailing = chartFormatNumber(*point.y) + unitText;
    }
    const QString subtitle = point.label.isEmpty() ? chartFormatNumber(point.x) : point.label;
    if (linkage) {
      // A play mark in a circle for a running device, a stop mark otherwise.
      paintChartGlyph(p, QRectF(0, y + kRow / 2 - 12, 24, 24), running ? ChartGlyph::Play : ChartGlyph::Stop, mark);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(mark);
      p.drawEllipse(QPointF(12, y + kRow / 2), 6, 6);
    }
    p.setFont(themeFont(kit::TextRole::LabelLarge));
    // The value takes the width it needs, up to half of the row. At 400 wide with a value of 80,
    // the title runs from 32 to 312, 8 pixels before the value.
    const double trailingWidth = std::min(QFontMetricsF(p.font()).horizontalAdvance(trailing) + 2, size.width() / 2);
    p.setPen(colors().onSurface);
    drawElided(p, QRectF(size.width() - trailingWidth, y, trailingWidth, kRow), Qt::AlignRight | Qt::AlignVCenter, trailing);
    p.setFont(themeFont(kit::TextRole::BodyMedium));
    drawElided(p, QRectF(32, y + 4, size.width() - 40 - trailingWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(themeFont(kit::TextRole::BodySmall));
    p.setPen(colors().onSurfaceVariant);
    drawElided(p, QRectF(32, y + 24, size.width() - 40 - trailingWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    if (linkage) {
      p.setPen(QPen(colors().outlineVariant, 1));
      // The half pixel places the 1-pixel divider exactly on the row of pixels between two
      // entries.
      p.drawLine(QPointF(0, y + kRow + 0.5), QPointF(size.width(), y + kRow + 0.5));
    }
  }
}

// Each relation is one row: the source at the left, the arrow with its amount in the middle, the
// target at the right. The rows come from the chart description and not from the series, so hiding
// a series does not change them.
void ChartPlotView::paintFlow(QPainter &p, const QSizeF &size) const {
  if (m_spec.relations.isEmpty()) return paintMessage(p, size, QStringLiteral("缺少可核对的流程关系"));
  constexpr double kRow = kFlowRow;
  const qsizetype n = m_spec.relations.size();
  const qsizetype first = std::clamp<qsizetype>(qsizetype(std::floor(m_scroll / kFlowPitch)), 0, n);
  const qsizetype last = std::clamp<qsizetype>(qsizetype(std::ceil((m_scroll + size.height()) / kFlowPitch)) + 1, 0, n);
  for (qsizetype index = first; index < last; ++index) {
    const AiChartRelation &r = m_spec.relations[index];
    const double y = double(index) * kFlowPitch;
    const QRectF box(0, y, size.width(), kRow);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, alpha(colors().surfaceContainerHighest, 0.38));
    // A value with its unit goes before the label, which is shown when the relation has no value.
    const QString middle = r.value ? chartFormatNumber(*r.value) + u' ' + r.unit : r.label;
    p.setFont(themeFont(kit::TextRole::LabelSmall));
    // At least 24, so the 18-pixel arrow has room when there is no text or a very short one.
    const double middleWidth = std::max(24.0, QFontMetricsF(p.font()).horizontalAdvance(middle) + 2);
    // Both ends get equal shares. At 400 wide with a middle of 60 each has 150: the source spans
    // 12 to 162, the middle 170 to 230 and the target 238 to 388.
    const double half = std::max(0.0, (box.width() - 24 - middleWidth - 16) / 2);
    p.setPen(colors().onSurfaceVariant);
    const QRectF mid(12 + half + 8, y + 10, middleWidth, kRow - 20);
    if (!middle.isEmpty()) p.drawText(QRectF(mid.left(), mid.top(), mid.width(), 16), Qt::AlignCenter, middle);
    p.setPen(QPen(colors().primary, 2));
    const double ay = mid.bottom() - 6;
    p.drawLine(QPointF(mid.center().x() - 9, ay), QPointF(mid.center().x() + 9, ay));
    p.drawLine(QPointF(mid.center().x() + 9, ay), QPointF(mid.center().x() + 4, ay - 5));
    p.drawLine(QPointF(mid.center().x() + 9, ay), QPointF(mid.center().x() + 4, ay + 5));
    p.setFont(themeFont(kit::TextRole::BodyMedium));
    p.setPen(colors().onSurface);
    p.drawText(QRectF(12, y + 10, half, kRow - 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, r.from);
    p.drawText(QRectF(box.right() - 12 - half, y + 10, half, kRow - 20), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap, r.to);
  }
}

void ChartPlotView::paintTooltip(QPainter &p) const {
  if (m_tooltip.isEmpty()) return;
  p.setFont(themeFont(kit::TextRole::LabelMedium, 700));
  const QFontMetricsF m(p.font());
  // The text wraps at 200 pixels, and the padding brings the box to 220 at most for text that can
  // be wrapped.
  const QRectF textRect = m.boundingRect(QRectF(0, 0, 220 - 20, 1000), Qt::AlignHCenter | Qt::TextWordWrap, m_tooltip);
  QRectF box(0, 0, textRect.width() + 20, textRect.height() + 16);
  box.moveBottomLeft(QPointF(m_tooltipAt.x() - box.width() / 2, m_tooltipAt.y() - 16));
  // The box normally ends 16 pixels above the pointer; with no room there it goes below it.
  if (box.top() < 0) box.moveTop(m_tooltipAt.y() + 16);
  // Kept inside the view. If the box is larger than the view, the upper limit becomes 0, so its
  // left and top edges stay visible and the clamp limits stay in order.
  box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, width() - box.width())));
  box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, height() - box.height())));
  QPainterPath path;
  path.addRoundedRect(box, 8, 8);
  p.fillPath(path, colors().surface);
  p.setPen(QPen(colors().outlineVariant, 1));
  p.drawPath(path);
  p.setPen(colors().onSurface);
  p.drawText(box.adjusted(10, 8, -10, -8), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, m_tooltip);
}

}  // namespace veltro::charts
