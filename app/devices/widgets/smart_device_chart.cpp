/*
 * Turns a sensor series into the lines, axes and tooltip that the base line chart draws.
 * setSeries() sorts the points, gets the value bounds, takes the tick step from those bounds, then
 * places each reading by its minutes from the start of the window. The label, position and tooltip
 * functions it hands over capture copies, so they don't depend on later changes to the members.
 * The size hints read the points and unit stored by the last setSeries().
 */
#include "devices/widgets/smart_device_chart.h"

#include "foundation/text/date_time.h"
#include "kit/theme.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace veltro::devices {

namespace {

constexpr double kMinuteMs = 60000.0;

// A missing reading, NaN and infinity all count as a gap, for the bounds, the lines and the
// tooltip alike.
bool finite(const std::optional<double> &value) { return value && std::isfinite(*value); }

QFont labelFont() {
  return kit::textStyleOf(kit::Theme::current().textTheme(), kit::TextRole::LabelSmall)
      .font(kit::applicationFontFamilies());
}

// The shortest decimal text that reads back as the same number; whole numbers keep ".0".
QString shortestNumber(double value) {
  // Zero would pass the small-number test, so it is let through to become "0.0"; 25 gives "25.0",
  // while 1e21 takes the exponent form without ".0".
  if (value != 0 && (std::fabs(value) < 1e-6 || std::fabs(value) >= 1e21)) {
    return QString::number(value, 'e', QLocale::FloatingPointShortest);
  }
  QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
  if (!text.contains(u'.')) text += QStringLiteral(".0");
  return text;
}

}  // namespace

std::pair<double, double> smartChartBounds(const QList<SmartPoint> &points, std::optional<double> rangeMin,
                                           std::optional<double> rangeMax) {
  const bool range = finite(rangeMin) && finite(rangeMax) && *rangeMin < *rangeMax;
  // Without a usable range both ends start at zero, which keeps zero on the axis: readings of 20
  // and 30 give 0 to 30.
  double lo = range ? *rangeMin : 0;
  double hi = range ? *rangeMax : 0;
  for (const SmartPoint &point : points) {
    if (!finite(point.value)) continue;
    lo = std::min(lo, *point.value);
    hi = std::max(hi, *point.value);
  }
  // Only reached without a range, when no reading differs from zero; the spread must not be zero.
  if (lo == hi) return {1, 0};
  // Padding goes only to a side the readings push out. Readings up to 30 without a range end at
  // 31.5; a range of 0 to 50 with a reading of 60 ends at 63 and still starts at 0.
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

double smartChartStep(double max, double min) {
  const double raw = (max - min) / 5;
  // The negated test also catches NaN, so callers can divide by the step.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  // A spread of 31.5 gives raw 6.3 and m 1; 5 is too small, so the step is 10.
  const double m = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (factor * m >= raw) return factor * m;
  }
  return 10 * m;
}

QString smartAxisNumber(double value, double step) {
  // Ticks are summed up from the step, so one meant to be zero can come out as about 1e-17.
  if (std::fabs(value) < step * 1e-8) return QStringLiteral("0");
  if (std::fabs(value) >= 1e6 || !(step >= 0.001)) {
    // Two decimals in the mantissa, the exponent without leading zeros: 1.23e+6.
    QString text = QString::number(value, 'e', 2);
    // Qt pads the exponent to two digits: "1.23e+06" is cut after the sign and its "06" becomes
    // "6".
    const qsizetype e = text.indexOf(u'e');
    QString exponent = text.mid(e + 2);
    while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
    return text.left(e + 2) + exponent;
  }
  // One decimal more than the step's leading digit needs: 0.25 gives 2, 2.5 gives 1, 20 gives 0.
  const int digits = std::clamp(1 - static_cast<int>(std::floor(std::log10(step))), 0, 4);
  QString text = QString::number(value, 'f', digits);
  // Without this test the zeros of a whole number such as 100 would go too.
  if (text.contains(u'.')) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
  }
  if (text == u"-0") text = QStringLiteral("0");
  return text;
}

SmartDeviceChart::SmartDeviceChart(QWidget *parent) : charts::DeviceLineChart(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFont(labelFont());
}

void SmartDeviceChart::setSeries(QList<SmartPoint> points, QString unit, std::optional<double> rangeMin,
                                 std::optional<double> rangeMax, std::optional<QDateTime> from,
                                 std::optional<QDateTime> to) {
  // First and last below rely on this order; points of equal time keep the order they came in.
  std::stable_sort(points.begin(), points.end(), [](const SmartPoint &a, const SmartPoint &b) { return a.time < b.time; });
  m_points = std::move(points);
  m_unit = std::move(unit);

  const qint64 first = m_points.isEmpty() ? 0 : m_points.first().time.toMSecsSinceEpoch();
  const qint64 last = m_points.isEmpty() ? 0 : m_points.last().time.toMSecsSinceEpoch();
  const qint64 start = from ? from->toMSecsSinceEpoch() : first;
  const qint64 end = to ? to->toMSecsSinceEpoch() : last;
  const double span = double(end - start) / kMinuteMs;  // minutes
  const auto [max, min] = smartChartBounds(m_points, rangeMin, rangeMax);
  const double step = smartChartStep(max, min);
  QString timeFormat = QStringLiteral("HH:mm");
  // Compares days, not length: a ten-minute window across a day change needs the date too.
  if (time::dayKeyUtc8(QDateTime::fromMSecsSinceEpoch(start, Qt::UTC)) != time::dayKeyUtc8(QDateTime::fromMSecsSinceEpoch(end, Qt::UTC))) {
    timeFormat = QStringLiteral("MM-dd HH:mm");
  } else if (span > 0 && span < 2) {
    timeFormat = QStringLiteral("HH:mm:ss");
  }
  const auto timeLabel = [start, timeFormat](double x) {
    return time::formatUtc8(QDateTime::fromMSecsSinceEpoch(start + qint64(std::round(x * kMinuteMs)), Qt::UTC), timeFormat);
  };
  const auto minutes = [start](const SmartPoint &point) { return double(point.time.toMSecsSinceEpoch() - start) / kMinuteMs; };

  // The line breaks at gaps; a point alone between gaps (or the ends) becomes a dot.
  QList<charts::DeviceChartLine> lines;
  const QColor color = kit::Theme::current().colors().primary;
  bool open = false;
  for (const SmartPoint &point : m_points) {
    if (!finite(point.value)) {
      open = false;
      continue;
    }
    // The values 1, gap, 3, 4 give two lines, {1} and {3, 4}.
    if (!open) lines.append(charts::DeviceChartLine{{}, color, 1.5, false, false, false});
    lines.last().points.append(QPointF(minutes(point), *point.value));
    open = true;
  }

  charts::DeviceChartAxes axes;
  // A single instant has no width, so it gets half a minute on each side.
  axes.minX = span > 0 ? 0 : -0.5;
  axes.maxX = span > 0 ? span : 0.5;
  axes.minY = min;
  axes.maxY = max;
  axes.yInterval = step;
  axes.border = false;
  axes.axisLines = true;
  axes.horizontalGridOpacity = 0.5;
  axes.hideEndLabels = false;
  axes.leftPositions = {min};
  // Both bounds are labelled, and a tick closer than 0.45 of a step to either is left out: 0 to
  // 31.5 with step 10 shows 0, 10, 20 and 31.5.
  for (double v = std::ceil(min / step) * step; v <= max + step * 1e-9; v += step) {
    if (v > min && v < max && v - min >= 0.45 * step && max - v >= 0.45 * step) axes.leftPositions << v;
  }
  axes.leftPositions << max;
  axes.leftLabel = [step](double v) { return smartAxisNumber(v, step); };
  axes.bottomLabel = timeLabel;
  const QFontMetricsF metrics(labelFont());
  const double labelWidth = std::max(metrics.horizontalAdvance(timeLabel(0)), metrics.horizontalAdvance(timeLabel(span)));
  axes.bottomPositions = [span, labelWidth](double plotWidth) {
    if (!(span > 0)) return QList<double>{0};
    const int fit = int(std::floor((plotWidth + 12 - labelWidth) / (labelWidth + 24)));
    // From two minutes on the labels carry no seconds, so intervals stay at least a minute long. A
    // 400 px plot with 40 px labels fits 5, but a 3-minute span caps it at 3.
    const int cap = span >= 2 ? std::clamp(int(std::floor(span)), 1, 6) : 6;
    const int n = std::clamp(fit, 1, cap);
    QList<double> times;
    for (int i = 0; i <= n; ++i) times << span * i / n;
    return times;
  };
  axes.caption = m_unit;
  axes.emptyText = QStringLiteral("此时间范围暂无有效数据");
  axes.snapToPoints = true;

  const QString unitText = m_unit;
  const QList<SmartPoint> plotted = m_points;
  auto tooltip = [plotted, unitText, minutes](double x) -> QStringList {
    for (const SmartPoint &point : plotted) {
      // Uses the same conversion as the plotted x, so a snapped position matches; of several
      // readings at one time the first finite one is shown.
      if (!finite(point.value) || std::fabs(minutes(point) - x) > 1e-9) continue;
      return {time::formatUtc8(point.time, u"yyyy-MM-dd HH:mm:ss.zzz"),
              (shortestNumber(*point.value) + u' ' + unitText).trimmed()};
    }
    return {};
  };
  setChart(std::move(lines), std::move(axes), std::move(tooltip));
  setAccessibleDescription(QStringLiteral("测量曲线，单位") + m_unit + QStringLiteral("，共") +
                           QString::number(m_points.size()) + QStringLiteral("个时间点"));
  // The size hint depends on the new points and unit, so the layout has to ask again.
  updateGeometry();
}

bool SmartDeviceChart::hasValues() const {
  return std::any_of(m_points.begin(), m_points.end(), [](const SmartPoint &p) { return finite(p.value); });
}

QSize SmartDeviceChart::sizeHint() const {
  if (!hasValues()) return {320, 120};
  const int caption = m_unit.isEmpty() ? 0 : QFontMetrics(labelFont()).height() + 12;
  return {320, caption + 230};
}

QSize SmartDeviceChart::minimumSizeHint() const { return {200, sizeHint().height()}; }

}  // namespace veltro::devices
