/*
 * Turns device samples into plain plot data: points, value ranges, label steps and texts. The
 * single-device and HJ 212 plots filter their own samples. For a comparison, buildCompareSeries
 * filters the samples, effectiveDisplayMode settles the mode, and comparePlot converts each value
 * through displayValueForMode and places it on a shared time axis. The later comparison steps read
 * sample values without checking them, so they depend on series that went through that filter.
 * Nothing is kept between calls except a constant colour table.
 */
#include "devices/widgets/device_chart_rules.h"

#include "foundation/text/date_time.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace veltro::devices {

using monitoring::AiDeviceDetailData;
using monitoring::AiDeviceListItem;
using monitoring::ChartDataPoint;

std::optional<QDateTime> readChartTime(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // A text without a zone is a wall time of the screens' one clock (UTC+8), shown as written.
  std::optional<QDateTime> time = time::parseIsoUtc8(trimmed);
  if (!time) {
    // Second try with the first blank turned into "T": "2024-05-01 08:00:00" becomes
    // "2024-05-01T08:00:00".
    QString again = trimmed;
    const qsizetype blank = again.indexOf(u' ');
    if (blank >= 0) again[blank] = u'T';
    time = time::parseIsoUtc8(again);
  }
  if (!time || !time->isValid()) return std::nullopt;
  return time;
}

// ---- single device chart ----

std::optional<SingleChartPlot> singleChartPlot(const AiDeviceDetailData &data) {
  SingleChartPlot plot;
  for (qsizetype i = 0; i < data.averages5min.size(); ++i) {
    const std::optional<double> &value = data.averages5min.at(i).value;
    // x stays the index in the full sample list, so a dropped sample leaves a gap: 3, none, 5
    // gives (0, 3) and (2, 5).
    if (value && std::isfinite(*value)) plot.points.append(QPointF(double(i), *value));
  }
  // The range below starts from the first point, so an empty list has to leave here.
  if (plot.points.isEmpty()) return std::nullopt;
  double low = plot.points.first().y();
  double high = low;
  for (const QPointF &point : plot.points) {
    low = std::min(low, point.y());
    high = std::max(high, point.y());
  }
  const bool typeRange = data.typeRangeMin && data.typeRangeMax && std::isfinite(*data.typeRangeMin) &&
                         std::isfinite(*data.typeRangeMax) && *data.typeRangeMin < *data.typeRangeMax;
  if (typeRange) {
    // The type's range is widened, never narrowed, by the samples: 0 to 50 with samples from 12 to
    // 60 gives 0 to 60. No margin is added.
    plot.range = {std::min(low, *data.typeRangeMin), std::max(high, *data.typeRangeMax)};
    return plot;
  }
  // A tenth of the spread, at least 0.1 so that a flat line gets some height: 20 to 30 gives 19 to
  // 31, and a constant 5 gives 4.9 to 5.1.
  const double margin = std::max(0.1, (high - low) * 0.1);
  double bottom = low - margin;
  // The margin alone must not take an axis below zero when no sample is negative.
  if (low >= 0 && bottom < 0) bottom = 0;
  double top = high + margin;
  // top is at least one margin above low and bottom is not above low, so only rounding can bring
  // the span under 0.1.
  if (std::abs(top - bottom) < 0.1) top = bottom + 0.1;
  plot.range = {bottom, top};
  return plot;
}

double singleChartLabelInterval(qsizetype plotted) {
  if (plotted <= 5) return 1;
  // Example: 12 points give 12 / 5 = 2.4, rounded up to 3.
  return std::ceil(double(plotted) / 5.0);
}

QString recentActiveText(const std::optional<QString> &latestTime) {
  const QString text = latestTime.value_or(QString()).trimmed();
  if (text.isEmpty()) return QStringLiteral("无活跃记录");
  const std::optional<QDateTime> time = readChartTime(text);
  if (!time) return QStringLiteral("无活跃记录");
  return time::formatUtc8(*time, u"MM-dd HH:mm");
}

// ---- HJ 212 ----

std::optional<Hj212ChartPlot> hj212ChartPlot(const monitoring::Hj212DeviceMetric &metric) {
  Hj212ChartPlot plot;
  for (const monitoring::Hj212MetricPoint &point : metric.points) {
    if (!point.value || !point.valid || !std::isfinite(*point.value)) continue;
    // x counts the kept points, so skipped ones leave no gap, unlike in singleChartPlot. points
    // and times grow together, and x is also the index into times.
    plot.points.append(QPointF(double(plot.points.size()), *point.value));
    plot.times.append(point.time);
  }
  if (plot.points.isEmpty()) return std::nullopt;
  double low = plot.points.first().y();
  double high = low;
  for (const QPointF &point : plot.points) {
    low = std::min(low, point.y());
    high = std::max(high, point.y());
  }
  // 12 percent of the spread, at least 1: 10 to 30 gives 7.6 to 32.4, and a constant 5 gives 4 to
  // 6. The bottom is not held at zero here.
  const double margin = std::max(1.0, 0.12 * (high - low));
  plot.range = {low - margin, high + margin};
  return plot;
}

QString formatMetricTime(const QString &text) {
  const QString trimmed = text.trimmed();
  const std::optional<QDateTime> time = readChartTime(trimmed);
  if (!time) return trimmed;
  return time::formatUtc8(*time, u"yyyy-MM-dd HH:mm:ss");
}

// ---- comparison ----

QString CompareSeries::unit() const { return data.unitSymbol.value_or(QString()).trimmed(); }

QString CompareSeries::legendLabel() const {
  const QString u = unit();
  return u.isEmpty() ? device.name : device.name + u' ' + u;
}

double CompareSeries::firstValue() const { return points.isEmpty() ? 0 : points.first().value.value_or(0); }

bool CompareSeries::hasValidRange() const {
  // The strict comparison keeps the divisor in normalize from being zero.
  return data.typeRangeMin && data.typeRangeMax && *data.typeRangeMin < *data.typeRangeMax;
}

// Position within a span, in percent. With a type range of 0 to 200 the value 50 gives 25, and 250
// is clamped to 100. Without such a range the span is that of the series' own points. A flat
// series has no span to divide by and stays at 50.
double CompareSeries::normalize(double value) const {
  double p = 50;
  if (hasValidRange()) {
    p = (value - *data.typeRangeMin) / (*data.typeRangeMax - *data.typeRangeMin) * 100;
  } else {
    double low = firstValue();
    double high = low;
    for (const ChartDataPoint &point : points) {
      low = std::min(low, *point.value);
      high = std::max(high, *point.value);
    }
    if (high - low >= 1e-6) p = (value - low) / (high - low) * 100;
  }
  return std::clamp(p, 0.0, 100.0);
}

// Percent of the series' first value, without a clamp: first 20 and value 25 give 125. A first
// value near zero cannot be a divisor, so normalize stands in and the result lies between 0 and
// 100.
double CompareSeries::baselineIndex(double value) const {
  const double first = firstValue();
  if (std::abs(first) >= 1e-6) return value / first * 100;
  return normalize(value);
}

QColor compareLineColor(qsizetype position) {
  static const QRgb kColors[] = {0xFF1A73E8, 0xFF12A150, 0xFFF9AB00, 0xFFD93025, 0xFF9334E6, 0xFF00ACC1};
  // Colours repeat after six lines, so position 7 has the colour of position 1. The position must
  // not be negative.
  return QColor::fromRgba(kColors[position % 6]);
}

QList<CompareSeries> buildCompareSeries(const QList<AiDeviceListItem> &devices,
                                        const QHash<QString, AiDeviceDetailData> &data) {
  QList<CompareSeries> series;
  for (qsizetype i = 0; i < devices.size(); ++i) {
    const auto it = data.constFind(devices.at(i).key());
    if (it == data.constEnd()) continue;
    // The colour follows the place in devices, not in the result, so a device still without data
    // does not shift the others: with A, B, C and no data for B, C keeps colour 2.
    CompareSeries line{devices.at(i), *it, {}, compareLineColor(i)};
    for (const ChartDataPoint &point : it->averages5min) {
      // Sets the rule that normalize and comparePlot build on: each kept point has a time text and
      // a finite value.
      if (!point.time.trimmed().isEmpty() && point.value && std::isfinite(*point.value)) line.points.append(point);
    }
    // A device whose samples were all dropped gets no line, so the result can be shorter than
    // devices.
    if (!line.points.isEmpty()) series.append(std::move(line));
  }
  return series;
}

bool hasMixedUnits(const QList<CompareSeries> &series) {
  QSet<QString> units;
  for (const CompareSeries &line : series) {
    // A series without a unit does not make a mix: one with "℃" and one with none count as a
    // single unit.
    if (!line.unit().isEmpty()) units.insert(line.unit());
  }
  return units.size() >= 2;
}

CompareDisplayMode effectiveDisplayMode(CompareDisplayMode chosen, const QList<CompareSeries> &series) {
  if (chosen != CompareDisplayMode::automatic) return chosen;
  return hasMixedUnits(series) ? CompareDisplayMode::baseline : CompareDisplayMode::raw;
}

double displayValueForMode(const CompareSeries &series, CompareDisplayMode effective, double value) {
  switch (effective) {
    case CompareDisplayMode::range:
      return series.normalize(value);
    case CompareDisplayMode::baseline:
      return series.baselineIndex(value);
    // automatic plots raw values here; resolve it with effectiveDisplayMode first to get the
    // baseline for mixed units.
    case CompareDisplayMode::automatic:
    case CompareDisplayMode::raw:
      break;
  }
  return value;
}

QString chartModeText(const QList<CompareSeries> &series, CompareDisplayMode effective) {
  if (series.isEmpty()) return QStringLiteral("选择两个或更多设备");
  if (hasMixedUnits(series)) {
    switch (effective) {
      case CompareDisplayMode::baseline:
        return QStringLiteral("趋势对比");
      case CompareDisplayMode::range:
        return QStringLiteral("量程对比");
      default:
        return QStringLiteral("原始值");
    }
  }
  // Units are not mixed at this point, so the first one found holds for every series that has a
  // unit.
  for (const CompareSeries &line : series) {
    if (!line.unit().isEmpty()) return QStringLiteral("原始值 （") + line.unit() + QStringLiteral("）");
  }
  return QStringLiteral("原始值");
}

QDateTime parseChartDateTime(const QString &text) {
  if (std::optional<QDateTime> time = readChartTime(text)) return *time;
  // In comparePlot this puts a sample with an unreadable time ahead of all samples dated after
  // 1970.
  return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QString formatChartTime(const QString &text, bool withSeconds) {
  return time::formatUtc8(parseChartDateTime(text), withSeconds ? u"yyyy-MM-dd HH:mm:ss" : u"HH:mm");
}

QString formatDisplayValueForTooltip(CompareDisplayMode effective, double value) {
  switch (effective) {
    case CompareDisplayMode::baseline:
      return QStringLiteral(" · 趋势") + QString::number(value, 'f', 0);
    case CompareDisplayMode::range:
      return QStringLiteral(" · 量程") + QString::number(value, 'f', 0);
    default:
      return {};
  }
}

QString formatYAxisLabel(CompareDisplayMode effective, double value, double span) {
  if (effective == CompareDisplayMode::baseline || effective == CompareDisplayMode::range) {
    return QString::number(value, 'f', 0);
  }
  // One decimal keeps ticks of a short axis apart: over a span of 1.6, ticks at 10.0 and 10.4
  // would both read 10 without it.
  return QString::number(value, 'f', span < 2 ? 1 : 0);
}

ComparePlot comparePlot(const QList<CompareSeries> &series, CompareDisplayMode effective) {
  ComparePlot plot;
  // Holds each distinct time text once with its instant, so a text is parsed once and series that
  // share it share an axis position.
  QHash<QString, qint64> instants;
  for (const CompareSeries &line : series) {
    for (const ChartDataPoint &point : line.points) {
      const QString time = point.time.trimmed();
      if (!instants.contains(time)) instants.insert(time, parseChartDateTime(time).toMSecsSinceEpoch());
    }
  }
  plot.times = instants.keys();
  std::sort(plot.times.begin(), plot.times.end(), [&](const QString &a, const QString &b) {
    const qint64 x = instants.value(a);
    const qint64 y = instants.value(b);
    // Two spellings of one instant remain separate positions next to each other. Comparing the
    // texts fixes their order, which the hash's keys do not provide.
    return x != y ? x < y : a < b;
  });
  // x is the rank of the time, not the time elapsed: 08:00, 08:05 and 09:00 sit at 0, 1 and 2,
  // evenly spaced.
  QHash<QString, qsizetype> position;
  for (qsizetype i = 0; i < plot.times.size(); ++i) position.insert(plot.times.at(i), i);
  std::optional<double> low;
  std::optional<double> high;
  for (const CompareSeries &line : series) {
    QList<QPointF> points;
    QHash<QString, double> raw;
    for (const ChartDataPoint &point : line.points) {
      const QString time = point.time.trimmed();
      const double plotted = displayValueForMode(line, effective, *point.value);
      points.append(QPointF(double(position.value(time)), plotted));
      // Keeps the unconverted value under its time text. If a series repeats a time, the later
      // value stays here while both points are plotted.
      raw.insert(time, *point.value);
      low = std::min(low.value_or(plotted), plotted);
      high = std::max(high.value_or(plotted), plotted);
    }
    plot.lines.append(points);
    plot.raw.append(raw);
  }
  if (effective == CompareDisplayMode::range) {
    // normalize clamps to 0 to 100, so the axis can be fixed, with ticks at 0, 25, 50, 75 and 100.
    plot.range = {0, 100};
    plot.yInterval = 25;
  } else if (low && high) {
    // 12 percent of the spread, at least 0.1. Plotted values from 10 to 20 give a margin of 1.2, a
    // range of 8.8 to 21.2 and a tick step of 12.4 / 4 = 3.1.
    const double margin = std::max(0.1, std::abs(*high - *low) * 0.12);
    double bottom = *low - margin;
    if (*low >= 0 && bottom < 0) bottom = 0;
    double top = *high + margin;
    if (std::abs(top - bottom) < 0.1) top = bottom + 0.1;
    plot.range = {bottom, top};
    plot.yInterval = std::max(0.1, (top - bottom) / 4);
  }
  const qsizetype n = plot.times.size();
  // Same rule as singleChartLabelInterval, counted over the merged times of all series and not
  // over the points of one.
  plot.xInterval = n <= 5 ? 1 : std::ceil(double(n) / 5.0);
  return plot;
}

}  // namespace veltro::devices
