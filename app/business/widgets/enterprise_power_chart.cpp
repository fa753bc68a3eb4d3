/*
 * Turns one row's trend into a painted power line. enterprisePowerSeries reads the JSON into
 * points, gaps and axis ranges; enterprisePowerLineRuns maps these into a plot rectangle as
 * polylines, and paintPowerLine strokes them. The widget builds its series once in the constructor
 * and from then on changes nothing but the hovered point, so painting and mouse handling work on
 * the same fixed data. A series that is not drawable gets a label in place of the line, and both
 * painting and hovering stop early for it.
 */
#include "business/widgets/enterprise_power_chart.h"

#include "foundation/text/date_time.h"
#include "devices/models/enterprise_drawing_state.h"
#include "monitoring/utils/chart_timestamp.h"
#include "kit/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltro::business {

namespace {

// Added to the input height of a full chart that has a line to draw. With the default height of
// 150 the widget is 206 high and the plot gets 206 - 64 - 20 = 122.
constexpr int kFullExtra = 56;
constexpr int kFullTop = 64;
constexpr int kCompactTop = 8;
constexpr int kLeftAxis = 40;
constexpr int kBottomAxis = 20;

const Json *trendOf(const Json &row) {
  const Json *trend = json::find(row, "trend");
  return trend && trend->is_array() ? trend : nullptr;
}

std::optional<double> finiteValue(const Json &point) {
  const Json *value = json::find(point, "value");
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// The raster engine fills one wide antialiased stroke of many short segments in time that grows
// faster than its length. A run ordered by x is drawn instead in vertical slices, each the part of
// the run near it clipped to the slice: a pixel's coverage depends only on segments within the
// pen's reach, and rectangle clips snap to device pixels, so the slices tile into the same image.
constexpr int kSliceWidth = 64;
constexpr int kSlicedFrom = 2 * kSliceWidth;
constexpr double kSliceMargin = 3;  // beyond the pen's radius and its antialiased edge

// Needs the caller's pen and clip to be set already. Runs under 128 points, or with x going
// backwards, are drawn in one stroke, since the binary searches below need sorted x.
void drawRun(QPainter &painter, const QPolygonF &run) {
  const bool ordered =
      std::is_sorted(run.cbegin(), run.cend(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
  if (run.size() < kSlicedFrom || !ordered) {
    painter.drawPolyline(run);
    return;
  }
  const double last = run.last().x() + kSliceMargin;
  // Starting at a whole number keeps the slice edges on whole units. A run from x 40 to 340 starts
  // at 37 and takes five slices, the last from 293 to 357.
  for (double left = std::floor(run.first().x() - kSliceMargin); left <= last; left += kSliceWidth) {
    const double right = left + kSliceWidth;
    // From the last point before the slice's reach to the first after it, so that a segment
    // crossing the slice is kept.
    auto from = std::lower_bound(run.cbegin(), run.cend(), left - kSliceMargin,
                                 [](const QPointF &point, double x) { return point.x() < x; });
    auto to = std::upper_bound(run.cbegin(), run.cend(), right + kSliceMargin,
                               [](double x, const QPointF &point) { return x < point.x(); });
    if (from != run.cbegin()) --from;
    if (to != run.cend()) ++to;
    if (to - from < 2) continue;
    painter.save();
    // Intersecting keeps the plot clip set by paintPowerLine; replacing it would let the line run
    // out of the plot. The huge height leaves y to that outer clip.
    painter.setClipRect(QRectF(left, -1e6, kSliceWidth, 2e6), Qt::IntersectClip);
    painter.drawPolyline(&*from, int(to - from));
    painter.restore();
  }
}

}  // namespace

// Starting at 1 means that negative, small or missing values cannot lower the scale. A largest
// value of 12.34 gives 13.574, then 135.74 rounded up to 136, so 13.6.
double enterprisePowerMaximum(const QList<Json> &rows) {
  double m = 1.0;
  for (const Json &row : rows) {
    const Json *trend = trendOf(row);
    if (!trend) continue;
    for (const Json &point : *trend) {
      if (!point.is_object()) continue;
      if (const std::optional<double> value = finiteValue(point)) m = std::max(m, *value);
    }
  }
  if (m > 1.0) return std::ceil(m * 1.1 * 10.0) / 10.0;
  return 1.0;
}

// Checks types without parsing the time, so it is a lighter test than building a series; whether a
// line can be drawn is settled by the drawable flag of enterprisePowerSeries.
bool enterpriseTrendHasPoint(const Json &row) {
  const Json *trend = trendOf(row);
  if (!trend) return false;
  for (const Json &point : *trend) {
    if (!point.is_object()) continue;
    const Json *value = json::find(point, "value");
    const Json *observed = json::find(point, "observedAt");
    if (value && value->is_number() && observed && !observed->is_null()) return true;
  }
  return false;
}

// Points keep the order of the trend. An entry whose time cannot be read, or lies outside the
// window, is dropped without breaking the line, while a readable time with a bad value becomes a
// gap. Both window ends are inclusive.
PowerChartSeries enterprisePowerSeries(const Json &row, std::optional<QDateTime> windowStart,
                                       std::optional<QDateTime> windowEnd, std::optional<double> maximum) {
  PowerChartSeries series;
  std::optional<double> first;
  std::optional<double> last;
  if (const Json *trend = trendOf(row)) {
    series.points.reserve(static_cast<qsizetype>(trend->size()));
    for (const Json &point : *trend) {
      if (!point.is_object()) continue;
      const std::optional<QDateTime> time = devices::enterpriseTelemetryTime(json::find(point, "observedAt"));
      if (!time) continue;
      if ((windowStart && *time < *windowStart) || (windowEnd && *time > *windowEnd)) continue;
      const double x = double(time->toMSecsSinceEpoch());
      if (const std::optional<double> value = finiteValue(point)) {
        series.points.append(QPointF(x, std::max(*value, 0.0)));
        if (!first) first = x;
        last = x;
      } else {
        series.points.append(std::nullopt);
      }
    }
  }
  series.drawable = first.has_value();
  series.xMin = windowStart ? double(windowStart->toMSecsSinceEpoch()) : first.value_or(0.0);
  const double end = windowEnd ? double(windowEnd->toMSecsSinceEpoch()) : last.value_or(0.0);
  // At least one minute of width: a single point at t gives the range t to t + 60000, and the
  // later division by the span stays defined.
  series.xMax = std::max(series.xMin + 60000.0, end);
  // Without a given maximum the scale comes from the whole trend, points outside the window
  // included. It stays at 1 or more because enterprisePowerLineRuns divides by it.
  series.yMax = std::max(1.0, maximum.value_or(enterprisePowerMaximum({row})));
  return series;
}

// The instant is shown at UTC+8 whatever the machine's zone, so 0 ms reads 08:00. A span of
// exactly one day still gets the short form.
QString enterprisePowerTimeLabel(double ms, double spanMs) {
  const QDateTime time = time::toUtc8(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC));
  if (spanMs > 86400000.0) return time.toString(QStringLiteral("M/d H:00"));
  return time.toString(QStringLiteral("HH:mm"));
}

QString enterprisePowerValueLabel(double value) {
  if (value == std::floor(value)) return QString::number(value, 'f', 0);
  return QString::number(value, 'f', 1);
}

QString enterprisePowerPointText(const QPointF &point) {
  return monitoring::chartTimestamp(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.x()))) + u'\n' +
         QString::number(point.y(), 'f', 3) + QStringLiteral(" kW");
}

QList<QPolygonF> enterprisePowerLineRuns(const QRectF &plot, const PowerChartSeries &series) {
  QList<QPolygonF> runs;
  if (!series.drawable || plot.width() <= 0 || plot.height() <= 0) return runs;
  const double spanX = series.xMax - series.xMin;
  const double sx = spanX > 0 ? plot.width() / spanX : 0.0;
  const double sy = plot.height() / series.yMax;
  QPolygonF run;
  auto flush = [&] {
    if (!run.isEmpty()) runs.append(std::move(run));
    run = QPolygonF();
  };
  // Many points to a pixel column are drawn as that column's lowest and highest point: the same
  // picture, a fraction of the segments.
  const bool dense = series.points.size() > 4 * plot.width();
  // The minimum int marks that no column is open. For a plot 100 wide, thinning starts at 401
  // points.
  int column = std::numeric_limits<int>::min();
  QPointF low, high;
  auto closeColumn = [&] {
    if (column == std::numeric_limits<int>::min()) return;
    // The two extremes go out in order of x, which keeps the run sorted for drawRun. A column
    // holding (12.1, 50), (12.4, 80) and (12.8, 30) gives (12.4, 80), then (12.8, 30).
    if (low == high) {
      run.append(low);
    } else if (low.x() <= high.x()) {
      run.append(low);
      run.append(high);
    } else {
      run.append(high);
      run.append(low);
    }
    column = std::numeric_limits<int>::min();
  };
  for (const std::optional<QPointF> &point : series.points) {
    if (!point) {
      // The open column belongs to the stretch before the gap, so it is written out before that
      // run is ended.
      closeColumn();
      flush();
      continue;
    }
    const QPointF at(plot.left() + (point->x() - series.xMin) * sx, plot.bottom() - std::min(point->y(), series.yMax) * sy);
    if (!dense) {
      run.append(at);
      continue;
    }
    // floor rather than a plain cast: left of zero a cast would merge -0.5 and 0.5 into one
    // column.
    const int here = int(std::floor(at.x()));
    if (here != column) {
      closeColumn();
      column = here;
      low = high = at;
      continue;
    }
    if (at.y() > low.y()) low = at;
    if (at.y() < high.y()) high = at;
  }
  closeColumn();
  flush();
  return runs;
}

void paintPowerLine(QPainter &painter, const QRectF &plot, const PowerChartSeries &series) {
  const QList<QPolygonF> runs = enterprisePowerLineRuns(plot, series);
  if (runs.isEmpty()) return;
  painter.save();
  // One unit wider than the plot, so that half of the 2 px pen is not cut off where the line lies
  // on 0 or on the maximum.
  painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(kit::Theme::current().colors().primary, 2);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  for (const QPolygonF &run : runs) {
    // A lone point between gaps has no segment to stroke; the round cap makes it a visible dot.
    if (run.size() == 1) painter.drawPoint(run.first());
    else drawRun(painter, run);
  }
  painter.restore();
}

// m_series is computed from m_input, so m_input has to stay declared before it in the class.
EnterprisePowerChart::EnterprisePowerChart(Input input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)), m_series(enterprisePowerSeries(m_input.row, m_input.windowStart,
                                                                                 m_input.windowEnd, m_input.maximum)) {
  setObjectName(QStringLiteral("power-chart"));
  const QString name = json::toText(json::find(m_input.row, "objectName"));
  setAccessibleName((name.isEmpty() ? QStringLiteral("设备") : name) + QStringLiteral("功率曲线，单位千瓦"));
  setMouseTracking(true);
  const int total = m_input.height + (m_input.compact ? 0 : kFullExtra);
  setFixedHeight(m_series.drawable ? total : m_input.height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (!m_series.drawable) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *empty = new QLabel(QStringLiteral("此时段暂无功率数据"), this);
    empty->setObjectName(QStringLiteral("power-chart-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
    if (m_input.height < empty->sizeHint().height()) empty->setText(QString());
    layout->addWidget(empty);
    m_empty = empty;
  }
}

QSize EnterprisePowerChart::sizeHint() const { return {m_input.compact ? 112 : 320, height()}; }
QSize EnterprisePowerChart::minimumSizeHint() const { return {m_input.compact ? 48 : 160, height()}; }

QRectF EnterprisePowerChart::plotRect() const {
  if (m_input.compact) return QRectF(1, kCompactTop / 4.0, width() - 2, height() - kCompactTop / 2.0);
  return QRectF(kLeftAxis, kFullTop, width() - kLeftAxis - 8, height() - kFullTop - kBottomAxis);
}

void EnterprisePowerChart::paintEvent(QPaintEvent *) {
  if (!m_series.drawable) return;
  QPainter painter(this);
  const kit::Theme &theme = kit::Theme::current();
  const QRectF plot = plotRect();
  if (!m_input.compact) {
    QFont small = theme.defaultFont();
    small.setPixelSize(10);
    painter.setFont(small);
    painter.setPen(theme.colors().outlineVariant);
    for (int i = 0; i <= 2; ++i) {
      const double y = plot.bottom() - plot.height() * i / 2.0;
      painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(theme.colors().onSurfaceVariant);
    painter.drawText(QRectF(0, plot.top() - 18, kLeftAxis - 4, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("kW"));
    for (int i = 0; i <= 2; ++i) {
      const double y = plot.bottom() - plot.height() * i / 2.0;
      painter.drawText(QRectF(0, y - 7, kLeftAxis - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                       enterprisePowerValueLabel(m_series.yMax * i / 2.0));
    }
    const double span = m_series.xMax - m_series.xMin;
    for (int i = 1; i <= 2; ++i) {
      const double x = plot.left() + plot.width() * i / 3.0;
      painter.drawText(QRectF(x - 40, plot.bottom() + 4, 80, 14), Qt::AlignCenter,
                       enterprisePowerTimeLabel(m_series.xMin + span * i / 3.0, span));
    }
  }
  paintPowerLine(painter, plot, m_series);
  if (m_hover) {
    const QString text = enterprisePowerPointText(*m_hover);
    QFont font = theme.defaultFont();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QRect needed = metrics.boundingRect(QRect(0, 0, 220, 200), Qt::AlignCenter | Qt::TextWordWrap, text);
    const double w = std::min(220.0, needed.width() + 16.0);
    const double h = needed.height() + 8.0;
    const double spanX = m_series.xMax - m_series.xMin;
    const double px = plot.left() + (m_hover->x() - m_series.xMin) * (spanX > 0 ? plot.width() / spanX : 0);
    // Centres the box over the point and keeps it inside the widget. The inner max keeps the upper
    // bound from going below 0, which std::clamp requires: a box 150 wide in a widget of 112
    // starts at 0.
    const double left = std::clamp(px - w / 2, 0.0, std::max(0.0, width() - w));
    const QRectF box(left, 0, w, std::min(h, double(height())));
    QColor back = theme.colors().inverseSurface;
    back.setAlphaF(0.76);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(theme.colors().onInverseSurface);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
  }
}

void EnterprisePowerChart::mouseMoveEvent(QMouseEvent *event) {
  if (!m_series.drawable) return;
  const QRectF plot = plotRect();
  const double spanX = m_series.xMax - m_series.xMin;
  const double x = m_series.xMin + (event->position().x() - plot.left()) / std::max(1.0, plot.width()) * spanX;
  // A linear scan that skips gaps; on equal distance the earlier point in the trend wins. The
  // cursor's x alone decides, not its height.
  std::optional<QPointF> nearest;
  for (const std::optional<QPointF> &point : m_series.points) {
    if (point && (!nearest || std::fabs(point->x() - x) < std::fabs(nearest->x() - x))) nearest = point;
  }
  if (nearest != m_hover) {
    m_hover = nearest;
    update();
  }
}

void EnterprisePowerChart::leaveEvent(QEvent *) {
  if (m_hover) {
    m_hover.reset();
    update();
  }
}

}  // namespace veltro::business
