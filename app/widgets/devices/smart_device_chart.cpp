/*
 * Draws a time series as a line chart and shows the reading nearest the pointer. setSeries()
 * stores the points sorted by time, and painting and hit testing both rely on that order. Each
 * paint and each mouse move rebuilds a Frame from the stored points and the widget size, so the
 * drawn points and the hover test share one geometry. The free functions choose the value bounds,
 * the tick step and the label text, with each result feeding the next. Points without a finite
 * value stay in the list and act as gaps.
 */
#include "widgets/devices/smart_device_chart.h"

#include "widgets/kit/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace veltro::devices {

namespace {

constexpr double kMinuteMs = 60000.0;

// An empty optional, NaN and infinity all count as missing, so they break the line and never
// affect the bounds.
bool finite(const std::optional<double> &value) { return value && std::isfinite(*value); }

// sizeHint(), frame() and paintEvent() all use this font, so the space reserved matches the text
// drawn.
QFont labelFont() {
  return kit::textStyleOf(kit::Theme::current().textTheme(), kit::TextRole::LabelSmall)
      .font(kit::applicationFontFamilies());
}

// The shortest decimal text that reads back as the same number; whole numbers keep ".0".
QString shortestNumber(double value) {
  // Zero is excluded here because it would pass the first size test and come out in exponent form.
  if (value != 0 && (std::fabs(value) < 1e-6 || std::fabs(value) >= 1e21)) {
    return QString::number(value, 'e', QLocale::FloatingPointShortest);
  }
  QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
  if (!text.contains(u'.')) text += QStringLiteral(".0");
  return text;
}

}  // namespace

// The maximum comes first in the pair. Without a range, readings from 20 to 30 give lo 0, hi 30
// and a pad of 1.5, so the result is {31.5, 0}. With a range of 0 to 50 and a reading of 60, only
// the exceeded end moves: {63, 0}.
std::pair<double, double> smartChartBounds(const QList<SmartPoint> &points, std::optional<double> rangeMin,
                                           std::optional<double> rangeMax) {
  // A range with one end missing, not finite or not ascending is ignored as a whole.
  const bool range = finite(rangeMin) && finite(rangeMax) && *rangeMin < *rangeMax;
  double lo = range ? *rangeMin : 0;
  double hi = range ? *rangeMax : 0;
  for (const SmartPoint &point : points) {
    if (!finite(point.value)) continue;
    lo = std::min(lo, *point.value);
    hi = std::max(hi, *point.value);
  }
  // With no finite points, or only zeros, there is no spread; a unit axis avoids dividing by zero
  // later.
  if (lo == hi) return {1, 0};
  const double pad = (hi - lo) * 0.05;
  double lower = 0;
  double upper = 0;
  if (range) {
    lower = lo < *rangeMin ? lo - pad : *rangeMin;
    upper = hi > *rangeMax ? hi + pad : *rangeMax;
  } else {
    lower = lo < 0 ? lo - pad : 0;
    upper = hi > 0 ? hi + pad : 0;
  }
  return {upper, lower};
}

// For bounds 31.5 and 0, raw is 6.3 and m is 1; 1, 2, 2.5 and 5 fall short, so the step is 10.
double smartChartStep(double max, double min) {
  const double raw = (max - min) / 5;
  // The negated comparison also catches NaN, which a plain raw <= 0 would let through.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double m = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (factor * m >= raw) return factor * m;
  }
  return 10 * m;
}

QString smartAxisNumber(double value, double step) {
  // Ticks built by repeated addition can miss zero by a rounding error; anything tiny relative to
  // the step is shown as zero.
  if (std::fabs(value) < step * 1e-8) return QStringLiteral("0");
  if (std::fabs(value) >= 1e6 || !(step >= 0.001)) {
    // Two decimals in the mantissa, the exponent without leading zeros: 1.23e+6.
    QString text = QString::number(value, 'e', 2);
    const qsizetype e = text.indexOf(u'e');
    // Skips the letter and the sign, which the return below puts back: "1.23e+06" becomes
    // "1.23e+6".
    QString exponent = text.mid(e + 2);
    while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
    return text.left(e + 2) + exponent;
  }
  // One decimal more than the step's leading digit, so 2.5 gets one, 0.25 gets two and 10 gets
  // none.
  const int digits = std::clamp(1 - static_cast<int>(std::floor(std::log10(step))), 0, 4);
  QString text = QString::number(value, 'f', digits);
  // Without a decimal point the trailing zeros are significant: 100 must not shrink to 1.
  if (text.contains(u'.')) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
  }
  if (text == u"-0") text = QStringLiteral("0");
  return text;
}

SmartDeviceChart::SmartDeviceChart(QWidget *parent) : QWidget(parent) {
  // Without tracking, move events arrive only while a button is held, and hovering would show
  // nothing.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmartDeviceChart::setSeries(QList<SmartPoint> points, QString unit, std::optional<double> rangeMin,
                                 std::optional<double> rangeMax, std::optional<QDateTime> from,
                                 std::optional<QDateTime> to) {
  // A stable sort keeps points with equal times in the order the caller gave them.
  std::stable_sort(points.begin(), points.end(), [](const SmartPoint &a, const SmartPoint &b) { return a.time < b.time; });
  m_points = std::move(points);
  m_unit = std::move(unit);
  m_rangeMin = rangeMin;
  m_rangeMax = rangeMax;
  m_from = std::move(from);
  m_to = std::move(to);
  // The index refers to the old list and means nothing in the new one.
  m_hover = -1;
  setAccessibleDescription(QStringLiteral("测量曲线，单位") + m_unit + QStringLiteral("，共") +
                           QString::number(m_points.size()) + QStringLiteral("个时间点"));
  // The preferred height depends on the unit and on whether there are values, so the layout has to
  // ask again.
  updateGeometry();
  update();
}

bool SmartDeviceChart::hasValues() const {
  return std::any_of(m_points.begin(), m_points.end(), [](const SmartPoint &p) { return finite(p.value); });
}

QSize SmartDeviceChart::sizeHint() const {
  if (!hasValues()) return {320, 120};
  const int scaleExtra = 0;
  // Must equal the top margin in frame(), otherwise the caption eats into the plot height.
  const int caption = m_unit.isEmpty() ? 0 : QFontMetrics(labelFont()).height() + 12;
  return {320, caption + 230 + scaleExtra};
}

QSize SmartDeviceChart::minimumSizeHint() const { return {200, sizeHint().height()}; }

SmartDeviceChart::Frame SmartDeviceChart::frame() const {
  Frame f;
  const qint64 first = m_points.isEmpty() ? 0 : m_points.first().time.toMSecsSinceEpoch();
  const qint64 last = m_points.isEmpty() ? 0 : m_points.last().time.toMSecsSinceEpoch();
  // An explicit window wins over the first and last points, so a sparse series still spans the
  // whole requested period.
  f.start = m_from ? m_from->toMSecsSinceEpoch() : first;
  const qint64 end = m_to ? m_to->toMSecsSinceEpoch() : last;
  f.span = double(end - f.start) / kMinuteMs;
  const auto [max, min] = smartChartBounds(m_points, m_rangeMin, m_rangeMax);
  f.max = max;
  f.min = min;
  f.step = smartChartStep(max, min);
  const QDateTime startTime = QDateTime::fromMSecsSinceEpoch(f.start).toLocalTime();
  const QDateTime endTime = QDateTime::fromMSecsSinceEpoch(end).toLocalTime();
  if (startTime.date() != endTime.date()) {
    f.timeFormat = QStringLiteral("MM-dd HH:mm");
  } else {
    f.timeFormat = f.span > 0 && f.span < 2 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
  }
  // With no positive span, a one-minute axis around zero centres a lone point and keeps the
  // divisor in toX non-zero.
  f.xMin = f.span > 0 ? 0 : -0.5;
  f.xMax = f.span > 0 ? f.span : 0.5;

  const QFontMetricsF metrics(labelFont());
  double labelWidth = 0;
  QList<double> values{f.min, f.max};
  // The left margin must be known before the plot exists, so both bounds and five ticks from the
  // lowest multiple of the step are measured.
  const double k0 = std::ceil(f.min / f.step);
  for (int j = 0; j < 5; ++j) values << (k0 + j) * f.step;
  for (const double v : values) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(smartAxisNumber(v, f.step)));
  const double top = m_unit.isEmpty() ? 0 : metrics.height() + 12;
  const double axisHeight = metrics.height() + 16;
  f.plot = QRectF(labelWidth + 12, top + 6, std::max(1.0, width() - labelWidth - 12 - 8),
                  std::max(1.0, height() - top - 6 - axisHeight));
  return f;
}

// Here x is in minutes after f.start, the unit of the whole time axis.
QString SmartDeviceChart::timeLabel(const Frame &f, double x) const {
  const qint64 ms = f.start + qint64(std::round(x * kMinuteMs));
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(f.timeFormat);
}

void SmartDeviceChart::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QFont font = labelFont();
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  if (!hasValues()) {
    painter.setPen(colors.onSurfaceVariant);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("此时间范围暂无有效数据"));
    return;
  }
  const Frame f = frame();
  if (!m_unit.isEmpty()) {
    painter.setPen(colors.onSurfaceVariant);
    painter.drawText(QRectF(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, m_unit);
  }
  const auto toX = [&f](double x) { return f.plot.left() + (x - f.xMin) / (f.xMax - f.xMin) * f.plot.width(); };
  // Widget y grows downwards, so values are measured up from the bottom edge.
  const auto toY = [&f](double y) { return f.plot.bottom() - (y - f.min) / (f.max - f.min) * f.plot.height(); };

  // Grid and value labels.
  painter.setPen(QPen(colors.outlineVariant, 1));
  const double firstTick = std::ceil(f.min / f.step) * f.step;
  QList<double> labels{f.min};
  // The small tolerance keeps a line that belongs exactly on the maximum but drifted past it
  // through repeated addition.
  for (double v = firstTick; v <= f.max + f.step * 1e-9; v += f.step) {
    painter.drawLine(QPointF(f.plot.left(), toY(v)), QPointF(f.plot.right(), toY(v)));
    // Both bounds get labels of their own, so a tick closer than 0.45 steps keeps its line but
    // loses its number. With a maximum of 31.5 and a step of 10, 30 is dropped.
    if (v > f.min && v < f.max && v - f.min >= 0.45 * f.step && f.max - v >= 0.45 * f.step) labels << v;
  }
  labels << f.max;
  painter.setPen(colors.onSurfaceVariant);
  for (const double v : labels) {
    const QString text = smartAxisNumber(v, f.step);
    painter.drawText(QRectF(0, toY(v) - metrics.height() / 2, f.plot.left() - 8, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, text);
  }
  // Time labels.
  const double labelWidth = std::max(metrics.horizontalAdvance(timeLabel(f, 0)), metrics.horizontalAdvance(timeLabel(f, f.span)));
  // n intervals need n + 1 labels, hence one width is subtracted first. With 250 pixels left and
  // labels 30 wide, 250 / 54 gives 4 intervals and five labels.
  const int fit = int(std::floor((width() - f.plot.left() - labelWidth) / (labelWidth + 24)));
  // From two minutes up, ticks stay at least a minute apart, the finest unit those labels show.
  const int cap = f.span >= 2 ? std::clamp(int(std::floor(f.span)), 1, 6) : 6;
  const int n = std::clamp(fit, 1, cap);
  QList<double> times;
  if (f.span > 0) {
    for (int i = 0; i <= n; ++i) times << f.span * i / n;
  } else {
    times << 0;
  }
  for (const double x : times) {
    const QString text = timeLabel(f, x);
    const double w = metrics.horizontalAdvance(text);
    const double left = std::clamp(toX(x) - w / 2, f.plot.left(), double(width()) - w);
    painter.drawText(QRectF(left, f.plot.bottom() + 8, w + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
  }
  painter.setPen(QPen(colors.outlineVariant, 1));
  painter.drawLine(f.plot.bottomLeft(), f.plot.bottomRight());
  painter.drawLine(f.plot.bottomLeft(), f.plot.topLeft());

  // The line, broken at gaps; a point with gaps (or the ends) on both sides is a dot.
  painter.setClipRect(f.plot.adjusted(-3, -3, 3, 3));
  QPainterPath path;
  bool open = false;
  // Indexes outside the list count as gaps, so the dot pass can ask for i - 1 and i + 1 at either
  // end.
  const auto plotted = [this](qsizetype i) { return i >= 0 && i < m_points.size() && finite(m_points[i].value); };
  for (qsizetype i = 0; i < m_points.size(); ++i) {
    if (!plotted(i)) {
      open = false;
      continue;
    }
    const QPointF at(toX(double(m_points[i].time.toMSecsSinceEpoch() - f.start) / kMinuteMs), toY(*m_points[i].value));
    if (open) {
      path.lineTo(at);
    } else {
      path.moveTo(at);
      open = true;
    }
  }
  painter.setPen(QPen(colors.primary, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.primary);
  for (qsizetype i = 0; i < m_points.size(); ++i) {
    // A lone point adds only a moveTo to the path, which paints nothing, so it needs this dot to
    // be visible.
    if (!plotted(i) || plotted(i - 1) || plotted(i + 1)) continue;
    const QPointF at(toX(double(m_points[i].time.toMSecsSinceEpoch() - f.start) / kMinuteMs), toY(*m_points[i].value));
    painter.drawEllipse(at, 2.5, 2.5);
  }
  if (m_hover >= 0 && m_hover < m_points.size() && plotted(m_hover)) {
    const QPointF at(toX(double(m_points[m_hover].time.toMSecsSinceEpoch() - f.start) / kMinuteMs),
                     toY(*m_points[m_hover].value));
    painter.setBrush(colors.inverseSurface);
    painter.drawEllipse(at, 4, 4);
  }
}

// Picks the point by horizontal distance alone, within about 10 pixels; on a tie the earlier point
// wins.
void SmartDeviceChart::mouseMoveEvent(QMouseEvent *event) {
  if (!hasValues()) return;
  const Frame f = frame();
  int best = -1;
  double bestDistance = 10.01;
  for (qsizetype i = 0; i < m_points.size(); ++i) {
    if (!finite(m_points[i].value)) continue;
    // Must stay the same mapping as toX in paintEvent(), or the highlighted point drifts away from
    // the pointer.
    const double x = f.plot.left() + ((double(m_points[i].time.toMSecsSinceEpoch() - f.start) / kMinuteMs) - f.xMin) /
                                         (f.xMax - f.xMin) * f.plot.width();
    const double distance = std::fabs(x - event->position().x());
    if (distance < bestDistance) {
      bestDistance = distance;
      best = int(i);
    }
  }
  // Moving within reach of the same point causes no repaint and no new tooltip.
  if (best == m_hover) return;
  m_hover = best;
  update();
  if (best < 0) {
    QToolTip::hideText();
    return;
  }
  const SmartPoint &point = m_points[best];
  // The tooltip gives milliseconds and the unrounded value, unlike the axis labels; trimming drops
  // the space left by an empty unit.
  const QString text = point.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u'\n' +
                       (shortestNumber(*point.value) + u' ' + m_unit).trimmed();
  QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void SmartDeviceChart::leaveEvent(QEvent *) {
  // Clearing the index also makes re-entry at the same point count as a change, so its tooltip
  // shows again.
  m_hover = -1;
  update();
}

}  // namespace veltro::devices
