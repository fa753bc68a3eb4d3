/*
 * Draws lines over numeric axes with grid, labels and a pointer tooltip, and moves the lines when
 * setChart brings new points of the same shape. Painting works the layout out afresh from m_axes
 * and the widget size: leftTicks decides the left margin in plotRect, and plotRect is the frame
 * for toPixel, bottomTicks and pointerX. This dependency runs one way, so leftTicks must not call
 * plotRect. The mouse handlers just record m_pointer and ask for a repaint. The lines are painted
 * from shownLines, while the pointer is matched against m_lines, the new points.
 */
#include "charts/widgets/device_line_chart.h"

#include "kit/app_style.h"
#include "kit/scaled_font.h"
#include "kit/theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace veltro::charts {

namespace {

constexpr double kMinLeftSpace = 32;
constexpr double kMaxLeftSpace = 120;
constexpr double kBottomSpace = 22;
constexpr double kTopSpace = 8;
constexpr double kRightSpace = 12;
// Caps the tick and grid loops, so a tiny interval over a wide range cannot stall painting: 64
// steps upwards and four times as many, 256, sideways.
constexpr int kMaxTicks = 64;
// The least room between two bottom labels.
constexpr double kLabelGap = 6;

// Four fifths of the chart's font, never below 7 pt (9 px); the theme's fonts are sized in pixels.
QFont labelFont(const QFont &base) {
  QFont small = kit::scaledFont(base, 0.8);
  // A font sized in points reports a pixel size of -1, so the second branch handles it.
  if (small.pixelSize() > 0) {
    small.setPixelSize(std::max(9, small.pixelSize()));
  } else if (const qreal points = small.pointSizeF(); points > 0 && points < 7) {
    small.setPointSizeF(7);
  }
  return small;
}

// Tells whether x lies within 0.01 of a whole multiple of the interval: 119.995 with interval 60
// gives k = 2 and a distance of 0.005, so it counts. The negated test also turns away a NaN
// interval.
bool nearMultiple(double x, double interval) {
  if (!(interval > 0)) return false;
  const double k = std::round(x / interval);
  return std::abs(x - k * interval) <= 0.01;
}

// A monotone cubic through the points: a curve that never leaves the band of its neighbours, so a
// line never overshoots a sample (Fritsch–Carlson tangents).
QPainterPath monotoneCurve(const QList<QPointF> &p) {
  QPainterPath path;
  if (p.isEmpty()) return path;
  path.moveTo(p.first());
  const qsizetype n = p.size();
  // One or two points have no inner tangent to work out, so they are joined straight.
  if (n < 3) {
    for (qsizetype i = 1; i < n; ++i) path.lineTo(p.at(i));
    return path;
  }
  QList<double> slopes(n - 1);
  for (qsizetype i = 0; i + 1 < n; ++i) {
    const double dx = p.at(i + 1).x() - p.at(i).x();
    // Two points at the same x would divide by zero; their slope counts as flat.
    slopes[i] = dx == 0 ? 0 : (p.at(i + 1).y() - p.at(i).y()) / dx;
  }
  QList<double> tangents(n);
  tangents[0] = slopes[0];
  tangents[n - 1] = slopes[n - 2];
  for (qsizetype i = 1; i + 1 < n; ++i) {
    // Where the slope changes sign or is zero the point is a local peak, dip or plateau, and a
    // flat tangent there keeps the curve from passing beyond it. Elsewhere the tangent is the mean
    // of both slopes.
    tangents[i] = slopes[i - 1] * slopes[i] <= 0 ? 0 : (slopes[i - 1] + slopes[i]) / 2;
  }
  for (qsizetype i = 0; i + 1 < n; ++i) {
    // A level segment stays level only with both end tangents at zero. This also avoids the
    // division by the slope below.
    if (slopes[i] == 0) {
      tangents[i] = 0;
      tangents[i + 1] = 0;
      continue;
    }
    const double a = tangents[i] / slopes[i];
    const double b = tangents[i + 1] / slopes[i];
    const double s = a * a + b * b;
    // The two tangents, measured in units of the slope, must stay within a circle of radius 3 for
    // the segment to remain monotone. With a = 3 and b = 4, s is 25 and t is 0.6, so they shrink
    // to 1.8 and 2.4 times the slope.
    if (s > 9) {
      const double t = 3 / std::sqrt(s);
      tangents[i] = t * a * slopes[i];
      tangents[i + 1] = t * b * slopes[i];
    }
  }
  for (qsizetype i = 0; i + 1 < n; ++i) {
    // A cubic Bézier matches given end tangents when its control points sit a third of the way
    // along x, each moved along its own end's tangent.
    const double dx = (p.at(i + 1).x() - p.at(i).x()) / 3;
    path.cubicTo(QPointF(p.at(i).x() + dx, p.at(i).y() + tangents[i] * dx),
                 QPointF(p.at(i + 1).x() - dx, p.at(i + 1).y() - tangents[i + 1] * dx), p.at(i + 1));
  }
  return path;
}

QPainterPath polylinePath(const QList<QPointF> &p) {
  QPainterPath path;
  if (p.isEmpty()) return path;
  path.moveTo(p.first());
  for (qsizetype i = 1; i < p.size(); ++i) path.lineTo(p.at(i));
  return path;
}

// Thins a dense line to at most four points per pixel column: first, lowest, highest and last.
// Columns are runs of neighbouring points, so the points should come ordered by x; the loop ends a
// run as soon as the column number changes.
QList<QPointF> decimated(const QList<QPointF> &p) {
  QList<QPointF> out;
  out.reserve(p.size() / 2);
  qsizetype start = 0;
  while (start < p.size()) {
    const int column = int(std::floor(p.at(start).x()));
    qsizetype end = start;
    qsizetype low = start;
    qsizetype high = start;
    while (end < p.size() && int(std::floor(p.at(end).x())) == column) {
      if (p.at(end).y() < p.at(low).y()) low = end;
      if (p.at(end).y() > p.at(high).y()) high = end;
      ++end;
    }
    // Kept in their original order so the line does not run backwards. For a run of indexes 10 to
    // 19 with its low at 17 and high at 12, this keeps 10, 12, 17 and 19.
    QList<qsizetype> keep{start, std::min(low, high), std::max(low, high), end - 1};
    qsizetype last = -1;
    for (qsizetype k : keep) {
      // The indexes never decrease, so comparing with the previous one is enough to drop repeats,
      // such as when the first point is also the lowest.
      if (k != last) out.append(p.at(k));
      last = k;
    }
    start = end;
  }
  return out;
}

// The outline of a dense line drawn `width` thick, as one filled band: per pixel column the line's
// lowest and highest point there (the joining segment to the next column included), widened by half
// the pen. Filling this costs a fraction of stroking thousands of sub-pixel segments and looks the
// same at that density (for a slope s the band is w + |s| tall where the stroke is w·√(1+s²)).
QPolygonF denseBand(const QList<QPointF> &p, double width) {
  struct Column {
    double x;
    double low;
    double high;
  };
  QList<Column> columns;
  columns.reserve(p.size() / 2 + 1);
  const double half = width / 2;
  for (qsizetype i = 0; i < p.size(); ++i) {
    const double column = std::floor(p.at(i).x());
    if (columns.isEmpty() || columns.last().x != column) {
      if (!columns.isEmpty()) {
        // The segment into this column also crosses the previous one.
        columns.last().low = std::min(columns.last().low, p.at(i).y());
        columns.last().high = std::max(columns.last().high, p.at(i).y());
      }
      columns.append({column, p.at(i).y(), p.at(i).y()});
    } else {
      columns.last().low = std::min(columns.last().low, p.at(i).y());
      columns.last().high = std::max(columns.last().high, p.at(i).y());
    }
  }
  QPolygonF band;
  band.reserve(columns.size() * 2 + 4);
  // The outline runs left to right along the smaller y values, then back along the larger ones, so
  // it closes into one polygon. Column corners sit at pixel centres (x + 0.5), and the ends reach
  // half a pen width past the first and last points.
  band.append(QPointF(p.first().x() - half, p.first().y() - half));
  for (const Column &c : columns) band.append(QPointF(c.x + 0.5, c.low - half));
  band.append(QPointF(p.last().x() + half, p.last().y() - half));
  band.append(QPointF(p.last().x() + half, p.last().y() + half));
  for (qsizetype i = columns.size() - 1; i >= 0; --i) band.append(QPointF(columns.at(i).x + 0.5, columns.at(i).high + half));
  band.append(QPointF(p.first().x() - half, p.first().y() + half));
  return band;
}

}  // namespace

DeviceLineChart::DeviceLineChart(QWidget *parent) : QWidget(parent) {
  // Without tracking, move events arrive only while a button is held, and the tooltip would not
  // follow a plain hover.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DeviceLineChart::setChart(QList<DeviceChartLine> lines, DeviceChartAxes axes, Tooltip tooltip) {
  // The animation pairs points by index, so it needs the same number of lines, each with the same
  // number of points, and none of them empty.
  const auto sameShape = [](const QList<DeviceChartLine> &a, const QList<DeviceChartLine> &b) {
    if (a.size() != b.size() || a.isEmpty()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (a.at(i).points.size() != b.at(i).points.size() || a.at(i).points.isEmpty()) return false;
    }
    return true;
  };
  // A change starts from what is painted now, so a change during a change does not jump.
  QList<DeviceChartLine> from = shownLines();
  const auto moved = [](const QList<DeviceChartLine> &a, const QList<DeviceChartLine> &b) {
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (a.at(i).points != b.at(i).points) return true;
    }
    return false;
  };
  // Otherwise the new chart appears at once: with no duration, with animations switched off, while
  // hidden, after a change of shape or when no point moved. moved indexes b by a's size, so
  // sameShape has to be tested before it.
  const bool animate =
      m_changeMs > 0 && kit::animationsEnabled() && isVisible() && sameShape(from, lines) && moved(from, lines);
  // The running animation goes before the lists are replaced, so none of its steps can index into
  // lists of another size. Deleting it does not emit finished, hence the state is reset here by
  // hand.
  delete m_change;
  m_change = nullptr;
  m_changing = false;
  m_lines = std::move(lines);
  m_axes = std::move(axes);
  m_tooltip = std::move(tooltip);
  if (animate) {
    // Painted from the former points until the first step; colours and widths are the new ones.
    m_shown = m_lines;
    for (qsizetype i = 0; i < m_shown.size(); ++i) m_shown[i].points = from.at(i).points;
    m_from = std::move(from);
    m_changing = true;
    auto *change = new QVariantAnimation(this);
    change->setDuration(m_changeMs);
    change->setStartValue(0.0);
    change->setEndValue(1.0);
    connect(change, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
      const double t = value.toDouble();
      for (qsizetype i = 0; i < m_shown.size(); ++i) {
        QList<QPointF> &points = m_shown[i].points;
        const QList<QPointF> &a = m_from.at(i).points;
        const QList<QPointF> &b = m_lines.at(i).points;
        // Each point moves straight from old to new: from y 10 to y 20 a step at t = 0.25 paints
        // 12.5. The indexes hold because sameShape was checked before the start.
        for (qsizetype k = 0; k < points.size(); ++k) points[k] = a.at(k) + (b.at(k) - a.at(k)) * t;
      }
      update();
    });
    connect(change, &QVariantAnimation::finished, this, [this] {
      m_changing = false;
      m_from.clear();
      m_shown.clear();
      // DeleteWhenStopped disposes of the animation by itself, so the pointer is dropped here and
      // the next setChart does not delete it a second time.
      m_change = nullptr;
      update();
    });
    m_change = change;
    change->start(QAbstractAnimation::DeleteWhenStopped);
  }
  update();
}

QRectF DeviceLineChart::plotRect() const {
  // Room for the widest left label, within bounds, so units stay readable.
  double left = 8;
  if (m_axes.leftLabel) {
    const QFontMetricsF metrics(labelFont(font()));
    double widest = 0;
    for (const auto &tick : leftTicks()) widest = std::max(widest, metrics.horizontalAdvance(tick.second));
    // The 10 pixels are added before the bounds apply: a label 40 wide gives 50, one 15 wide gives
    // 32 instead of 25, and beyond 110 the margin stays at 120 and the painter shortens the text.
    left = std::clamp(widest + 10, kMinLeftSpace, kMaxLeftSpace);
  }
  const double bottom = m_axes.bottomLabel ? kBottomSpace : 8;
  // A caption adds its line height plus 6 pixels; paintEvent takes the same 6 off again when it
  // places the caption.
  const double top = kTopSpace + (m_axes.caption.isEmpty() ? 0 : QFontMetricsF(font()).height() + 6);
  // At least one pixel each way, so dividing by the plot width in pointerX stays valid in a very
  // small widget.
  return QRectF(left, top, std::max(1.0, width() - left - kRightSpace), std::max(1.0, height() - top - bottom));
}

// Maps a value to widget pixels, with y turned over because pixel rows count downwards. On an axis
// from 0 to 200 in a plot 100 pixels tall, 50 lies 25 pixels above the bottom. An axis without a
// span puts its values in the middle. Nothing is clamped, so values outside the axes land outside
// the plot.
QPointF DeviceLineChart::toPixel(const QRectF &plot, const QPointF &value) const {
  const double spanX = m_axes.maxX - m_axes.minX;
  const double spanY = m_axes.maxY - m_axes.minY;
  const double fx = spanX > 0 ? (value.x() - m_axes.minX) / spanX : 0.5;
  const double fy = spanY > 0 ? (value.y() - m_axes.minY) / spanY : 0.5;
  return {plot.left() + fx * plot.width(), plot.bottom() - fy * plot.height()};
}

QList<std::pair<double, QString>> DeviceLineChart::leftTicks() const {
  QList<std::pair<double, QString>> ticks;
  if (!m_axes.leftLabel) return ticks;
  // Given positions are used as they stand; the interval, the tick cap and hideEndLabels do not
  // apply to them.
  if (!m_axes.leftPositions.isEmpty()) {
    for (const double v : m_axes.leftPositions) ticks.append({v, m_axes.leftLabel(v)});
    return ticks;
  }
  if (!(m_axes.yInterval > 0)) return ticks;
  const bool equalEnds = m_axes.minY == m_axes.maxY;
  // The first multiple of the interval at or above minY: with minY 3 and interval 5 it is 5. The
  // small subtraction absorbs rounding, so a quotient of 3.0000000001 still starts at 3 and not at
  // 4.
  const double first = std::ceil(m_axes.minY / m_axes.yInterval - 1e-9) * m_axes.yInterval;
  for (int i = 0; i < kMaxTicks; ++i) {
    // Multiplied from the first tick rather than added up, so rounding errors do not build up
    // along the axis.
    const double v = first + i * m_axes.yInterval;
    if (v > m_axes.maxY + 1e-9) break;
    // From 0 to 100 in steps of 25 this leaves 25, 50 and 75. When both ends are equal the single
    // tick is an end itself, and hiding it would leave the axis without a label.
    if (m_axes.hideEndLabels && !equalEnds &&
        (std::abs(v - m_axes.minY) <= 0.01 || std::abs(v - m_axes.maxY) <= 0.01)) {
      continue;
    }
    ticks.append({v, m_axes.leftLabel(v)});
  }
  return ticks;
}

QList<std::pair<double, QString>> DeviceLineChart::bottomTicks() const {
  QList<std::pair<double, QString>> ticks;
  if (!m_axes.bottomLabel) return ticks;
  if (m_axes.bottomPositions) {
    // The positions may depend on the room available, so the callback receives the plot width.
    for (const double v : m_axes.bottomPositions(plotRect().width())) {
      const QString text = m_axes.bottomLabel(v);
      if (!text.isEmpty()) ticks.append({v, text});
    }
    return fittedBottomTicks(ticks);
  }
  const double interval = m_axes.bottomInterval > 0 ? m_axes.bottomInterval : 1;
  QList<double> positions;
  for (int i = 0; i < kMaxTicks * 4; ++i) {
    const double v = m_axes.minX + i * interval;
    if (v > m_axes.maxX + 1e-9) break;
    positions.append(v);
  }
  // The right end gets a position even when the steps miss it: 0 to 130 by 60 gives 0, 60, 120 and
  // then 130. The tolerance keeps an end already reached from appearing twice.
  if (positions.isEmpty() || std::abs(positions.last() - m_axes.maxX) > 0.01) positions.append(m_axes.maxX);
  for (double v : positions) {
    // Steps count from minX, so they need not be multiples of the interval; those that are not get
    // no label, except the one at maxX.
    if (!nearMultiple(v, interval) && std::abs(v - m_axes.maxX) > 0.01) continue;
    const QString text = m_axes.bottomLabel(v);
    if (!text.isEmpty()) ticks.append({v, text});
  }
  return fittedBottomTicks(ticks);
}

QRectF DeviceLineChart::bottomLabelBox(const QRectF &plot, double value, const QString &text) const {
  const QFontMetricsF metrics(labelFont(font()));
  const double x = toPixel(plot, {value, m_axes.minY}).x();
  const double w = metrics.horizontalAdvance(text) + 2;
  // Centred under its value, then pushed inward so the text stays within the widget at both ends.
  // Text wider than the widget starts at 0.
  const double left = std::clamp(x - w / 2, 0.0, std::max(0.0, width() - w));
  return {left, plot.bottom() + 3, w, metrics.height()};
}

QList<std::pair<double, QString>> DeviceLineChart::fittedBottomTicks(
    const QList<std::pair<double, QString>> &ticks) const {
  // Every k-th label from the first, and the last one (the latest time) in place of a neighbour it
  // would touch: the smallest k whose labels stand apart on a narrow chart.
  const qsizetype n = ticks.size();
  // A lone label has no neighbour to touch, so nothing is measured.
  if (n < 2) return ticks;
  const QRectF plot = plotRect();
  QList<QRectF> boxes;
  boxes.reserve(n);
  for (const auto &[value, text] : ticks) boxes.append(bottomLabelBox(plot, value, text));
  const auto apart = [&boxes](qsizetype a, qsizetype b) {
    return boxes.at(a).right() + kLabelGap <= boxes.at(b).left();
  };
  for (qsizetype step = 1; step < n; ++step) {
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < n; i += step) kept.append(i);
    // With six labels and a step of 2 the kept ones are 0, 2 and 4. The last, 5, is added, and if
    // 4 would touch it 4 gives way, leaving 0, 2 and 5.
    if (kept.last() != n - 1) {
      if (!apart(kept.last(), n - 1)) kept.removeLast();
      kept.append(n - 1);
    }
    bool fits = true;
    for (qsizetype i = 1; i < kept.size() && fits; ++i) fits = apart(kept.at(i - 1), kept.at(i));
    if (!fits) continue;
    QList<std::pair<double, QString>> result;
    for (const qsizetype i : kept) result.append(ticks.at(i));
    return result;
  }
  // Not even the first and last labels fit side by side, so the last one stands alone.
  return {ticks.last()};
}

QList<QRectF> DeviceLineChart::bottomLabelRects() const {
  QList<QRectF> boxes;
  // paintEvent shows just the message under this same condition, so there are no label boxes to
  // report.
  if (!m_axes.emptyText.isEmpty() && !hasPoints()) return boxes;
  const QRectF plot = plotRect();
  for (const auto &[value, text] : bottomTicks()) boxes.append(bottomLabelBox(plot, value, text));
  return boxes;
}

QStringList DeviceLineChart::leftLabels() const {
  QStringList texts;
  for (const auto &tick : leftTicks()) texts << tick.second;
  return texts;
}

QStringList DeviceLineChart::bottomLabels() const {
  QStringList texts;
  for (const auto &tick : bottomTicks()) texts << tick.second;
  return texts;
}

// Points with a NaN or infinite coordinate do not count, as the painter leaves them out too.
bool DeviceLineChart::hasPoints() const {
  for (const DeviceChartLine &line : m_lines) {
    for (const QPointF &point : line.points) {
      if (std::isfinite(point.x()) && std::isfinite(point.y())) return true;
    }
  }
  return false;
}

// Turns a widget position into the x value the tooltip speaks about, or nothing when the pointer
// is more than 6 pixels outside the plot or, with snapping, has no point near.
std::optional<double> DeviceLineChart::pointerX(const QRectF &plot, const QPointF &position) const {
  if (!plot.adjusted(-6, -6, 6, 6).contains(position)) return std::nullopt;
  if (m_axes.snapToPoints) {
    std::optional<double> best;
    // Slightly above 10, so a point 10 pixels away still counts under the strict comparison below.
    // Of two equally near points the earlier one wins.
    double bestDistance = 10.01;
    for (const DeviceChartLine &line : m_lines) {
      for (const QPointF &point : line.points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) continue;
        const double distance = std::abs(toPixel(plot, point).x() - position.x());
        if (distance < bestDistance) {
          bestDistance = distance;
          best = point.x();
        }
      }
    }
    return best;
  }
  const double spanX = m_axes.maxX - m_axes.minX;
  const double x = spanX > 0 ? m_axes.minX + (position.x() - plot.left()) / plot.width() * spanX : m_axes.minX;
  // Without snapping, x goes to the nearest whole number: on an axis from 0 to 10 over 200 pixels,
  // a pointer 47 pixels in reads 2.35 and gives 2. The clamp is needed because the margin around
  // the plot, or the rounding, can lead past the axis ends.
  return std::clamp(std::round(x), m_axes.minX, m_axes.maxX);
}

QStringList DeviceLineChart::tooltipAt(const QPointF &position) const {
  if (!m_tooltip) return {};
  const std::optional<double> x = pointerX(plotRect(), position);
  if (!x) return {};
  return m_tooltip(*x);
}

void DeviceLineChart::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  if (!m_axes.emptyText.isEmpty() && !hasPoints()) {
    p.setPen(colors.onSurfaceVariant);
    p.drawText(rect(), Qt::AlignCenter, m_axes.emptyText);
    return;
  }
  const QRectF plot = plotRect();
  QColor outline = colors.outline;
  if (!m_axes.caption.isEmpty()) {
    p.setPen(colors.onSurfaceVariant);
    p.drawText(QRectF(0, 0, width(), plot.top() - 6), Qt::AlignLeft | Qt::AlignVCenter, m_axes.caption);
  }

  // Grid.
  if (m_axes.yInterval > 0) {
    outline.setAlphaF(float(m_axes.horizontalGridOpacity));
    p.setPen(QPen(outline, 0.6));
    // Starts like leftTicks, so lines and interval labels meet at the same values. hideEndLabels
    // affects the labels alone; the end lines are still drawn.
    const double first = std::ceil(m_axes.minY / m_axes.yInterval - 1e-9) * m_axes.yInterval;
    for (int i = 0; i < kMaxTicks; ++i) {
      const double v = first + i * m_axes.yInterval;
      if (v > m_axes.maxY + 1e-9) break;
      const double y = toPixel(plot, {m_axes.minX, v}).y();
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
  }
  if (m_axes.xInterval && *m_axes.xInterval > 0) {
    outline.setAlphaF(float(m_axes.verticalGridOpacity));
    p.setPen(QPen(outline, 0.6));
    for (int i = 0; i < kMaxTicks * 4; ++i) {
      // Vertical lines count from minX, whether or not that is a multiple of the interval.
      const double v = m_axes.minX + i * *m_axes.xInterval;
      if (v > m_axes.maxX + 1e-9) break;
      const double x = toPixel(plot, {v, m_axes.minY}).x();
      p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
  }
  if (m_axes.border) {
    outline.setAlphaF(0.4f);
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
  }
  if (m_axes.axisLines) {
    p.setPen(QPen(colors.outlineVariant, 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
  }

  // Labels.
  const QFont small = labelFont(font());
  p.setFont(small);
  p.setPen(colors.onSurfaceVariant);
  const QFontMetricsF metrics(small);
  for (const auto &[value, text] : leftTicks()) {
    const double y = toPixel(plot, {m_axes.minX, value}).y();
    p.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - 4, metrics.height()),
               Qt::AlignRight | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, plot.left() - 4));
  }
  for (const auto &[value, text] : bottomTicks()) p.drawText(bottomLabelBox(plot, value, text), Qt::AlignCenter, text);

  // Lines.
  p.save();
  // Keeps points beyond the axes from painting over the labels, while 3 extra pixels leave room
  // for strokes and dots on the edge. The restore after the loop lifts the clip, which the tooltip
  // box needs because it may reach outside the plot.
  p.setClipRect(plot.adjusted(-3, -3, 3, 3));
  for (const DeviceChartLine &line : shownLines()) {
    QList<QPointF> pixels;
    pixels.reserve(line.points.size());
    for (const QPointF &point : line.points) {
      // A point that is not finite is skipped, and its neighbours are joined directly across the
      // gap.
      if (std::isfinite(point.x()) && std::isfinite(point.y())) pixels.append(toPixel(plot, point));
    }
    if (pixels.isEmpty()) continue;
    // More points than pixels: keep the first, lowest, highest and last point of each pixel column
    // and join them straight; a curve through points closer than a pixel shows nothing more.
    const bool dense = pixels.size() > 2 * std::max(1.0, pixels.last().x() - pixels.first().x());
    if (dense) pixels = decimated(pixels);
    const QPainterPath curve = dense || !line.curved ? polylinePath(pixels) : monotoneCurve(pixels);
    if (line.fill && pixels.size() > 1) {
      QPainterPath area = curve;
      // Closes the line down to the bottom of the plot to make an area; the gradient fades from a
      // fifth of the line's opacity at the plot's top to nothing at its bottom.
      area.lineTo(pixels.last().x(), plot.bottom());
      area.lineTo(pixels.first().x(), plot.bottom());
      area.closeSubpath();
      QLinearGradient gradient(0, plot.top(), 0, plot.bottom());
      QColor top = line.color;
      top.setAlphaF(0.2f);
      QColor bottom = line.color;
      bottom.setAlphaF(0);
      gradient.setColorAt(0, top);
      gradient.setColorAt(1, bottom);
      // The stroke covers the fill's top edge: a dense fill needs no antialiasing of its own.
      p.setRenderHint(QPainter::Antialiasing, !dense);
      p.fillPath(area, gradient);
      p.setRenderHint(QPainter::Antialiasing);
    }
    p.setPen(QPen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A single point has no segment to stroke, so it becomes a dot with a radius of at least 2.5
    // pixels.
    if (pixels.size() == 1) {
      p.setBrush(line.color);
      p.drawEllipse(pixels.first(), std::max(line.width, 2.5), std::max(line.width, 2.5));
    } else if (dense) {
      // The band already has the line's thickness; a pen would widen it again.
      p.setPen(Qt::NoPen);
      p.setBrush(line.color);
      p.drawPolygon(denseBand(pixels, line.width));
      p.setBrush(Qt::NoBrush);
    } else {
      p.drawPath(curve);
    }
    if (line.dots) {
      p.setPen(QPen(colors.surface, 1));
      p.setBrush(line.color);
      for (const QPointF &pixel : pixels) p.drawEllipse(pixel, 2.4, 2.4);
    }
  }
  p.restore();

  // Tooltip.
  if (!m_pointer) return;
  // The same pointerX as in tooltipAt, so the painted tooltip and the one reported there agree for
  // the same position.
  const std::optional<double> snapped = pointerX(plot, *m_pointer);
  const QStringList texts = snapped && m_tooltip ? m_tooltip(*snapped) : QStringList();
  if (texts.isEmpty()) return;
  const double x = *snapped;
  const double px = toPixel(plot, {x, m_axes.minY}).x();
  QColor indicator = colors.outline;
  p.setPen(QPen(indicator, 1, Qt::DashLine));
  p.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
  for (const DeviceChartLine &line : m_lines) {
    for (const QPointF &point : line.points) {
      // Marks every point at the snapped x, in each line that has one. Without snapping, a
      // whole-number x may match no point, and then just the dashed line shows.
      if (std::abs(point.x() - x) < 1e-9) {
        p.setPen(QPen(colors.surface, 1.5));
        p.setBrush(line.color);
        p.drawEllipse(toPixel(plot, point), 4, 4);
      }
    }
  }
  QFont bold = font();
  bold.setBold(true);
  const QFontMetricsF boldMetrics(bold);
  double boxWidth = 0;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    boxWidth = std::max(boxWidth, (i == 0 ? boldMetrics : metrics).horizontalAdvance(texts.at(i)));
  }
  // The 16 is 8 pixels of padding on both sides. Longer texts are cut with an ellipsis when drawn,
  // so the box never grows past 220.
  boxWidth = std::min(220.0, boxWidth + 16);
  // One bold line, the remaining small ones and 6 pixels above and below: three texts with heights
  // of 18 and 14 give 18 + 28 + 12 = 58.
  const double boxHeight = boldMetrics.height() + (texts.size() - 1) * metrics.height() + 12;
  double left = px + 10;
  // The box moves to the left of the pointer line when it would run out of the widget: at px 350
  // with a box 100 wide in a widget of 400, left goes from 360 to 240. The clamp then handles
  // widgets too narrow for either side.
  if (left + boxWidth > width()) left = px - 10 - boxWidth;
  left = std::clamp(left, 0.0, std::max(0.0, width() - boxWidth));
  const double top = std::clamp(m_pointer->y() - boxHeight / 2, 0.0, std::max(0.0, height() - boxHeight));
  const QRectF box(left, top, boxWidth, boxHeight);
  p.setPen(QPen(colors.outlineVariant, 1));
  p.setBrush(colors.surface);
  p.drawRoundedRect(box, 6, 6);
  double y = box.top() + 6;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    // Measures and font switch together, matching the sizes the box was built from; the first text
    // is the bold heading.
    const QFontMetricsF &m = i == 0 ? boldMetrics : metrics;
    p.setFont(i == 0 ? bold : small);
    p.setPen(i == 0 ? colors.onSurface : colors.onSurfaceVariant);
    p.drawText(QRectF(box.left() + 8, y, box.width() - 16, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m.elidedText(texts.at(i), Qt::ElideRight, box.width() - 16));
    y += m.height();
  }
}

void DeviceLineChart::mouseMoveEvent(QMouseEvent *event) {
  // Just the position is stored; the next paint works out the tooltip from it, so it also follows
  // a chart that changes under a resting pointer.
  m_pointer = event->position();
  update();
}

void DeviceLineChart::leaveEvent(QEvent *) {
  // An empty m_pointer makes paintEvent stop before the tooltip, which removes it on the next
  // repaint.
  m_pointer.reset();
  update();
}

}  // namespace veltro::charts
