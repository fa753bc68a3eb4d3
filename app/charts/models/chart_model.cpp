/*
 * These free functions turn a chart description into what is needed to draw it: colours, ranges,
 * tick positions, bar segments, box statistics, heatmap cells and display text. Visibility
 * filtering usually comes first, because the series list it returns fits the list parameter that
 * the range, bar and label functions take. The distinct x values then drive the bar groups and
 * maxima, and the ranges feed the tick spacing. Functions that read y from a point list test
 * hasValue() first, while those handed a single point fall back to 0. Nothing is kept between
 * calls except one compiled pattern.
 */
#include "charts/models/chart_model.h"

#include "foundation/text/date_time.h"
#include "monitoring/utils/chart_timestamp.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace veltro::charts {

namespace {

// Exponential notation as "1.23e+6": the exponent with its sign and without leading zeros.
QString exponential(double x, int digits) {
  QString t = QString::number(x, 'e', digits);
  const qsizetype e = t.indexOf(u'e');
  // Infinity and NaN print without an "e", so they are returned as they are.
  if (e < 0) return t;
  const QChar sign = t.at(e + 1);
  // The last digit stays even when it is zero, so "1.00e+00" becomes "1.00e+0" and "1.23e+06"
  // becomes "1.23e+6".
  QString exponent = t.mid(e + 2);
  while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
  return t.left(e) + u'e' + sign + exponent;
}

QString fixed(double x, int digits) { return QString::number(x, 'f', digits); }

// The visitor also gets the series index and may dereference y without its own check.
template <typename Visit>
void forEachValid(const QList<AiChartSeries> &series, Visit visit) {
  for (qsizetype i = 0; i < series.size(); ++i) {
    for (const AiChartPoint &p : series[i].points) {
      if (p.hasValue()) visit(i, p);
    }
  }
}

QList<double> distinctSorted(QList<double> values) {
  std::sort(values.begin(), values.end());
  // unique() drops only neighbours that are exactly equal, so the sort has to come first.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

double channel(quint32 c, int shift) { return double((c >> shift) & 0xFF); }

}  // namespace

// The position must be the index in the full series list and not negative. A series' own colour
// wins; otherwise the palette repeats once it is used up.
quint32 chartColorFor(const AiChartSeries &series, qsizetype position) {
  if (series.color) return *series.color;
  return kChartSeriesPalette[std::size_t(position % qsizetype(kChartSeriesPalette.size()))];
}

QList<quint32> chartSeriesColors(const AiChartSpec &spec) {
  QList<quint32> out;
  out.reserve(spec.series.size());
  for (qsizetype i = 0; i < spec.series.size(); ++i) out.append(chartColorFor(spec.series[i], i));
  return out;
}

// Both lists run in parallel. The colour is taken from the index in the full list, so hiding the
// first series does not recolour the second. Only the given ids hide a series here; its own hidden
// flag is not consulted.
VisibleSeries chartVisibleSeries(const AiChartSpec &spec, const QSet<QString> &hiddenIds) {
  VisibleSeries out;
  for (qsizetype i = 0; i < spec.series.size(); ++i) {
    if (hiddenIds.contains(spec.series[i].id)) continue;
    out.series.append(spec.series[i]);
    out.colors.append(chartColorFor(spec.series[i], i));
  }
  return out;
}

ChartBounds chartBounds(const QList<AiChartSeries> &series) {
  bool any = false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  forEachValid(series, [&](qsizetype, const AiChartPoint &p) {
    // A lone lower bound above the value (or upper below it) still passes validation, so the
    // band never narrows the span the value itself needs.
    const double low = std::min({*p.y, p.lower.value_or(*p.y), p.upper.value_or(*p.y)});
    const double high = std::max({*p.y, p.lower.value_or(*p.y), p.upper.value_or(*p.y)});
    // The first valid point seeds all four limits. Starting from the zeros above would pull the
    // origin into every range.
    if (!any) {
      minX = maxX = p.x;
      minY = low;
      maxY = high;
      any = true;
      return;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, low);
    maxY = std::max(maxY, high);
  });
  if (!any) return kEmptyChartBounds;
  // A range of zero width gets a margin of 1, so a single point at (5, 20) yields 4..6 and 19..21.
  // Otherwise x from 0 to 10 becomes -0.3..10.3, and y from 0 to 100 becomes -12..112.
  const double xMargin = minX == maxX ? 1.0 : (maxX - minX) * 0.03;
  const double yMargin = minY == maxY ? 1.0 : (maxY - minY) * 0.12;
  return {minX - xMargin, maxX + xMargin, minY - yMargin, maxY + yMargin};
}

QString chartFormatNumber(double x) {
  const double a = std::abs(x);
  // Zero is kept out of the small-number case and prints as "0.00". Below, precision falls as size
  // grows: 0.5 gives "0.50", 12.34 gives "12.3" and 1234.6 gives "1235".
  if (a >= 1000000 || (a > 0 && a < 0.001)) return exponential(x, 2);
  if (a >= 1000) return fixed(x, 0);
  if (a >= 10) return fixed(x, 1);
  return fixed(x, 2);
}

QString chartFormatAxis(double x) {
  const double a = std::abs(x);
  if (a >= 10000) return exponential(x, 1);
  // Whole numbers lose their decimals. Negative zero also equals 0, so a tick computed as -0.0
  // still reads "0".
  if (x == std::round(x)) return x == 0 ? QStringLiteral("0") : fixed(x, 0);
  if (a < 10) return fixed(x, 2);
  return fixed(x, 1);
}

QString chartAxisName(const AiChartAxis &axis) {
  QString name = axis.label;
  if (!axis.unit.isEmpty()) name += QStringLiteral("（") + axis.unit + QStringLiteral("）");
  return name.trimmed().isEmpty() ? QString() : name;
}

// Points are not filtered by hasValue(), so the result may lack a y. On equal distance the earlier
// point wins, and an empty list gives std::nullopt.
std::optional<AiChartPoint> chartNearest(const QList<AiChartPoint> &points, double x) {
  const AiChartPoint *best = nullptr;
  double bestDistance = 0;
  for (const AiChartPoint &p : points) {
    const double d = std::abs(p.x - x);
    if (best == nullptr || d < bestDistance) {
      best = &p;
      bestDistance = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

QString chartLabelForX(const QList<AiChartSeries> &series, double x) {
  for (const AiChartSeries &s : series) {
    // The nearest valid point, found in place: axis titles ask this once per tick.
    const AiChartPoint *best = nullptr;
    for (const AiChartPoint &p : s.points) {
      if (p.hasValue() && (best == nullptr || std::abs(p.x - x) < std::abs(best->x - x))) best = &p;
    }
    // A series whose nearest point is too far away or unlabelled is passed over, so the first
    // series with a label at x decides the text.
    if (best != nullptr && std::abs(best->x - x) < 0.001 && !best->label.isEmpty()) return best->label;
  }
  return {};
}

// The tolerance absorbs rounding in x. When several points share an x, the first valid one in list
// order is used.
std::optional<double> chartValueForX(const AiChartSeries &series, double x) {
  for (const AiChartPoint &p : series.points) {
    if (p.hasValue() && std::abs(p.x - x) < 1e-6) return *p.y;
  }
  return std::nullopt;
}

// Returns the common step of ascending values: 0, 2, 4, 6 gives 2, while 0, 1, 3 gives
// std::nullopt. More than eight values also give std::nullopt, which makes chartXInterval fall
// back to a quarter of the span.
std::optional<double> chartEvenlySpacedInterval(const QList<double> &sortedXValues) {
  if (sortedXValues.size() < 2 || sortedXValues.size() > 8) return std::nullopt;
  const double d = sortedXValues[1] - sortedXValues[0];
  // Written as a negation so that NaN is rejected together with duplicates and descending values.
  if (!(d > 0)) return std::nullopt;
  const double tolerance = std::max(std::abs(d) * 0.001, 1e-6);
  for (qsizetype i = 2; i < sortedXValues.size(); ++i) {
    if (std::abs((sortedXValues[i] - sortedXValues[i - 1]) - d) > tolerance) return std::nullopt;
  }
  return d;
}

QList<double> chartXValues(const QList<AiChartSeries> &series) {
  QList<double> xs;
  forEachValid(series, [&](qsizetype, const AiChartPoint &p) { xs.append(p.x); });
  return distinctSorted(std::move(xs));
}

QList<double> chartLabelledXValues(const QList<AiChartSeries> &series) {
  QList<double> xs;
  forEachValid(series, [&](qsizetype, const AiChartPoint &p) {
    if (!p.label.trimmed().isEmpty()) xs.append(p.x);
  });
  return distinctSorted(std::move(xs));
}

// For 3, -2 and 4 at one x, the stacked maximum is 7, since negatives count as zero, and the
// grouped one is 4. The result never drops below 0.
double chartBarMaxY(const QList<AiChartSeries> &series, const QList<double> &xValues, bool stacked) {
  double m = 0;
  for (const double x : xValues) {
    if (stacked) {
      double sum = 0;
      for (const AiChartSeries &s : series) sum += std::max(0.0, chartValueForX(s, x).value_or(0));
      m = std::max(m, sum);
    } else {
      for (const AiChartSeries &s : series) m = std::max(m, chartValueForX(s, x).value_or(0));
    }
  }
  return m;
}

// Both ends are included and the ticks between them are multiples of the interval. From -0.3 to
// 10.3 in steps of 2 this gives -0.3, 0, 2, 4, 6, 8, 10, 10.3.
QList<double> chartTicks(double min, double max, double interval) {
  QList<double> out{min};
  if (!(max > min)) return out;
  if (!(interval > 0) || !std::isfinite(interval)) {
    out.append(max);
    return out;
  }
  const double epsilon = interval * 1e-6;
  double v = std::ceil(min / interval) * interval;
  // A multiple that practically coincides with min is skipped, or that tick would appear twice.
  if (v - min < epsilon) v += interval;
  // The guard caps the inner ticks at 62, so a tiny interval over a wide range cannot flood the
  // axis.
  for (int guard = 0; v < max - epsilon && guard < 62; ++guard, v += interval) out.append(v);
  out.append(max);
  return out;
}

double chartNiceInterval(double span) {
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= step * power) return step * power;
  }
  return 10 * power;
}

double chartXInterval(const QList<AiChartSeries> &series, const ChartBounds &bounds) {
  const double span = std::max(bounds.maxX - bounds.minX, 1e-6);
  return chartEvenlySpacedInterval(chartLabelledXValues(series)).value_or(span / 4);
}

// Once any point is labelled, ticks without a label nearby stay blank instead of showing a number.
QString chartXTitle(const QList<AiChartSeries> &series, const QList<double> &labelledX, double v) {
  if (labelledX.isEmpty()) return chartFormatAxis(v);
  return chartLabelForX(series, v);
}

// The series share 54 units within limits: 3 series get 16 each, 6 get 9 and 12 get 5.
double chartGroupedBarWidth(qsizetype visibleSeries) {
  if (visibleSeries <= 0) return 0;
  return std::clamp(54.0 / double(visibleSeries), 5.0, 16.0);
}

// Every group has one entry per series, with 0 for a missing value, so positions match the series
// list. Stacked values 3 and 4 become segments 0..3 and 3..7 with total 7; in grouped mode the
// total stays 0.
QList<ChartBarGroup> chartBarGroups(const QList<AiChartSeries> &series, bool stacked) {
  QList<ChartBarGroup> groups;
  for (const double x : chartXValues(series)) {
    ChartBarGroup g;
    g.x = x;
    double running = 0;
    for (qsizetype i = 0; i < series.size(); ++i) {
      const double value = chartValueForX(series[i], x).value_or(0);
      if (stacked) {
        g.segments.append({running, running + value, i});
        running += value;
      } else {
        g.values.append(value);
      }
    }
    g.total = running;
    groups.append(std::move(g));
  }
  return groups;
}

ChartRange chartBarYRange(const AiChartSpec &spec, const QList<AiChartSeries> &series, bool stacked) {
  ChartRange r;
  if (spec.yAxis.max) {
    r.max = *spec.yAxis.max;
  } else {
    const double m = chartBarMaxY(series, chartXValues(series), stacked);
    r.max = m > 0 ? m * 1.12 : 1;
  }
  // An explicit axis limit wins. Otherwise the axis starts at zero unless the padded data minimum
  // is lower: values from 50 to 100 start at 0.
  r.min = spec.yAxis.min ? *spec.yAxis.min : std::min(0.0, chartBounds(series).minY);
  return r;
}

// Interpolates linearly between neighbours. The input must be sorted ascending and p must lie in
// 0..1, or the indexes leave the list. For 1, 2, 3, 4 and p = 0.25, h is 0.75 and the result 1.75.
double chartQuantile(const QList<double> &sortedValues, double p) {
  if (sortedValues.isEmpty()) return 0;
  if (sortedValues.size() == 1) return sortedValues.first();
  const double h = double(sortedValues.size() - 1) * p;
  const auto lo = qsizetype(std::floor(h));
  const auto hi = qsizetype(std::ceil(h));
  if (lo == hi) return sortedValues[lo];
  return sortedValues[lo] + (sortedValues[hi] - sortedValues[lo]) * (h - double(lo));
}

std::optional<ChartBoxStats> chartBoxStats(const AiChartSeries &series) {
  QList<double> values;
  for (const AiChartPoint &p : series.points) {
    if (p.hasValue()) values.append(*p.y);
  }
  if (values.isEmpty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // The outer two values are the plain minimum and maximum; no outliers are cut off.
  return ChartBoxStats{values.first(), chartQuantile(values, 0.25), chartQuantile(values, 0.5),
                       chartQuantile(values, 0.75), values.last()};
}

double chartBoxSlotWidth(double width, qsizetype seriesCount) {
  if (seriesCount <= 0) return 0;
  return (width - 50) / double(seriesCount);
}

quint32 chartLerpColor(quint32 a, quint32 b, double t) {
  const auto mix = [&](int shift) {
    const double v = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * t;
    // The clamp keeps a t outside 0..1 from spilling one channel's bits into the next.
    return quint32(std::clamp(int(std::lround(v)), 0, 255)) << shift;
  };
  return mix(24) | mix(16) | mix(8) | mix(0);
}

// A diverging scale: -1 is blue, 0 nearly white and 1 red. For r = 0.5, t is 0.75, halfway from
// white to red.
quint32 chartCorrelationColor(double r) {
  const double t = std::clamp((r + 1) / 2, 0.0, 1.0);
  if (t >= 0.5) return chartLerpColor(0xFFF8F9FA, 0xFFB3261E, (t - 0.5) * 2);
  return chartLerpColor(0xFF1A73E8, 0xFFF8F9FA, t * 2);
}

// Picks dark or white text by the sRGB relative luminance of the background; alpha is ignored.
quint32 chartContrastColor(quint32 c) {
  const auto linear = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double luminance =
      0.2126 * linear(channel(c, 16)) + 0.7152 * linear(channel(c, 8)) + 0.0722 * linear(channel(c, 0));
  return luminance > 0.46 ? 0xFF202124 : 0xFFFFFFFF;
}

quint32 chartSpatialHeatColor(double t) {
  // Each branch below subtracts its start and divides by its width, so neighbouring gradients meet
  // in the same colour at 0.34 and 0.67.
  t = std::clamp(t, 0.0, 1.0);
  if (t < 0.34) return chartLerpColor(0xFF1A73E8, 0xFF34A853, t / 0.34);
  if (t >= 0.67) return chartLerpColor(0xFFF9AB00, 0xFFB3261E, (t - 0.67) / 0.33);
  return chartLerpColor(0xFF34A853, 0xFFF9AB00, (t - 0.34) / 0.33);
}

QList<QList<double>> chartCorrelationMatrix(const QList<AiChartSeries> &series) {
  const qsizetype n = series.size();
  QList<QList<double>> rows;
  rows.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    QList<double> row;
    row.reserve(n);
    for (qsizetype j = 0; j < n; ++j) {
      std::optional<double> value;
      for (const AiChartPoint &p : series[i].points) {
        // Within row i, a point's x is the column index and its y the coefficient, so x = 1.02
        // fills column 1. The first match wins; a missing cell becomes 1 on the diagonal and 0
        // elsewhere.
        if (p.hasValue() && std::round(p.x) == double(j)) {
          value = *p.y;
          break;
        }
      }
      row.append(std::clamp(value.value_or(i == j ? 1.0 : 0.0), -1.0, 1.0));
    }
    rows.append(std::move(row));
  }
  return rows;
}

QList<ChartSpatialCell> chartSpatialCells(const QList<AiChartSeries> &series) {
  QList<ChartSpatialCell> cells;
  // The limit is tested here too, because the break below leaves only the inner loop.
  for (qsizetype i = 0; i < series.size() && cells.size() < 200; ++i) {
    for (const AiChartPoint &p : series[i].points) {
      if (!p.hasValue() || !p.z) continue;
      cells.append({p, i});
      if (cells.size() == 200) break;
    }
  }
  return cells;
}

QString chartTooltipLabel(const QString &label) {
  // Anchored only at the start, so seconds or a zone may follow. A bare date does not match and is
  // shown as written.
  static const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}"));
  const QString trimmed = label.trimmed();
  if (!dateTime.match(trimmed).hasMatch()) return trimmed;
  // A label without a zone is a wall time of the screens' clock, as the axis writes it.
  const std::optional<QDateTime> at = veltro::time::parseIsoUtc8(trimmed);
  if (!at || !at->isValid()) return trimmed;
  return monitoring::chartTimestamp(*at);
}

QString chartLineTooltip(const AiChartSeries &series, const AiChartPoint &point, const QString &chartUnit) {
  QString out = series.name + u'\n' + chartFormatNumber(point.y.value_or(0));
  const QString unit = series.unit.isEmpty() ? chartUnit : series.unit;
  if (!unit.isEmpty()) out += u' ' + unit;
  const QString label = chartTooltipLabel(point.label);
  if (!label.isEmpty()) out += u'\n' + label;
  return out;
}

QString chartGroupedBarTooltip(const AiChartSeries &series, double value, const QString &chartUnit) {
  QString out = series.name + u'\n' + chartFormatNumber(value);
  const QString unit = series.unit.isEmpty() ? chartUnit : series.unit;
  if (!unit.isEmpty()) out += u' ' + unit;
  return out;
}

// The total spans several series, so only the chart's unit can apply.
QString chartStackedBarTooltip(const QString &label, double total, const QString &chartUnit) {
  QString out = label + u'\n' + chartFormatNumber(total);
  if (!chartUnit.isEmpty()) out += u' ' + chartUnit;
  return out;
}

QString chartScatterTooltip(const AiChartSpec &spec, const AiChartPoint &point) {
  QString out = spec.xAxis.label + QStringLiteral(": ") + chartFormatNumber(point.x) + u'\n' + spec.yAxis.label +
                QStringLiteral(": ") + chartFormatNumber(point.y.value_or(0));
  if (!spec.unit.isEmpty()) out += u' ' + spec.unit;
  return out;
}

// The number shown is z, not y, which is why chartSpatialCells skips points without z.
QString chartSpatialTooltip(const AiChartSeries &series, const AiChartPoint &point) {
  const QString title = point.label.isEmpty() ? series.name : point.label;
  return title + u'\n' + chartFormatNumber(point.z.value_or(0)) + u' ' + series.unit;
}

}  // namespace veltro::charts
