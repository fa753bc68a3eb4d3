#pragma once
// The pure half of the chart engine: series colours, axis bounds and ticks, the two number formats,
// point look-ups, bar stacking, box-plot statistics, colour scales and tooltip texts. The painted
// views (widgets/charts) only place what this computes, so every rule here is tested without a
// window, and later device and runtime charts reuse it.

#include "charts/models/ai_chart_spec.h"

#include <QList>
#include <QSet>
#include <QtGlobal>
#include <QString>
#include <array>
#include <optional>

namespace veltro::charts {

struct ChartBounds {
  double minX = 0;
  double maxX = 1;
  double minY = 0;
  double maxY = 1;
  bool operator==(const ChartBounds &) const = default;
};
inline constexpr ChartBounds kEmptyChartBounds{};

inline constexpr std::array<quint32, 12> kChartSeriesPalette{
    0xFF1A73E8, 0xFF137333, 0xFFF9AB00, 0xFFB3261E, 0xFF7B1FA2, 0xFF007B83,
    0xFF5F6368, 0xFFC26401, 0xFF3F51B5, 0xFF00897B, 0xFF8E24AA, 0xFF3949AB};
inline constexpr quint32 kChartGood = 0xFF137333;
inline constexpr quint32 kChartWarning = 0xFFF9AB00;
inline constexpr quint32 kChartAnomaly = 0xFFB3261E;
inline constexpr quint32 kChartTarget = 0xFF1A73E8;

// A series' own colour, else the palette entry of its position in the description's list.
[[nodiscard]] quint32 chartColorFor(const AiChartSeries &series, qsizetype position);
// One colour per series of the chart description, in order.
[[nodiscard]] QList<quint32> chartSeriesColors(const AiChartSpec &spec);
// The visible series (id not hidden) and, in the same order, their colours.
struct VisibleSeries {
  QList<AiChartSeries> series;
  QList<quint32> colors;
};
[[nodiscard]] VisibleSeries chartVisibleSeries(const AiChartSpec &spec, const QSet<QString> &hiddenIds);

// Bounds over the valid points with a 3 % x margin and a 12 % y margin (1 when a span is 0);
// lower/upper widen the y range.
[[nodiscard]] ChartBounds chartBounds(const QList<AiChartSeries> &series);

// Tooltips, tiles and lists: 1.23e+6, 5.00e-4, 1500, 12.3, 3.14, 0.00.
[[nodiscard]] QString chartFormatNumber(double x);
// Tick titles: 2.5e+4, 3, 2.50, 123.5.
[[nodiscard]] QString chartFormatAxis(double x);
// "label（unit）", or the label alone; empty when blank.
[[nodiscard]] QString chartAxisName(const AiChartAxis &axis);

[[nodiscard]] std::optional<AiChartPoint> chartNearest(const QList<AiChartPoint> &points, double x);
[[nodiscard]] QString chartLabelForX(const QList<AiChartSeries> &series, double x);
[[nodiscard]] std::optional<double> chartValueForX(const AiChartSeries &series, double x);
[[nodiscard]] std::optional<double> chartEvenlySpacedInterval(const QList<double> &sortedXValues);
// The distinct x of the valid points, ascending.
[[nodiscard]] QList<double> chartXValues(const QList<AiChartSeries> &series);
// The distinct x of valid points that carry a non-blank label, ascending.
[[nodiscard]] QList<double> chartLabelledXValues(const QList<AiChartSeries> &series);
[[nodiscard]] double chartBarMaxY(const QList<AiChartSeries> &series, const QList<double> &xValues, bool stacked);

// Ticks from min to max inclusive at `interval` (the last one is max itself). At most 64 ticks.
[[nodiscard]] QList<double> chartTicks(double min, double max, double interval);
// A round interval (1, 2, 2.5 or 5 times a power of ten) giving about five steps over the span.
[[nodiscard]] double chartNiceInterval(double span);
// The bottom interval of line and scatter charts: evenly spaced labels, else a quarter of the span.
[[nodiscard]] double chartXInterval(const QList<AiChartSeries> &series, const ChartBounds &bounds);
// The bottom title at v: the label there; nothing at an unlabelled v when labels exist; else the
// axis format.
[[nodiscard]] QString chartXTitle(const QList<AiChartSeries> &series, const QList<double> &labelledX, double v);

// Bars. Grouped bars are 54 / n pixels wide (5 to 16); with no visible series there is no bar.
[[nodiscard]] double chartGroupedBarWidth(qsizetype visibleSeries);
struct ChartBarSegment {
  double from = 0;
  double to = 0;
  qsizetype series = 0;  // index into the visible series
};
struct ChartBarGroup {
  double x = 0;
  double total = 0;                // stacked: the running sum after the last series
  QList<double> values;            // grouped: one value per visible series (0 where missing)
  QList<ChartBarSegment> segments; // stacked: one segment per series, negatives as running sums
};
[[nodiscard]] QList<ChartBarGroup> chartBarGroups(const QList<AiChartSeries> &series, bool stacked);
struct ChartRange {
  double min = 0;
  double max = 1;
};
// Y range of a bar chart with the axis overrides.
[[nodiscard]] ChartRange chartBarYRange(const AiChartSpec &spec, const QList<AiChartSeries> &series, bool stacked);

// Box plots.
[[nodiscard]] double chartQuantile(const QList<double> &sortedValues, double p);
struct ChartBoxStats {
  double minimum = 0;
  double q1 = 0;
  double median = 0;
  double q3 = 0;
  double maximum = 0;
};
[[nodiscard]] std::optional<ChartBoxStats> chartBoxStats(const AiChartSeries &series);
// Slot width (W − 50) / n; 0 when there is no series, so nothing is placed.
[[nodiscard]] double chartBoxSlotWidth(double width, qsizetype seriesCount);

// Colour scales (channel-wise linear interpolation of ARGB).
[[nodiscard]] quint32 chartLerpColor(quint32 a, quint32 b, double t);
[[nodiscard]] quint32 chartCorrelationColor(double r);
[[nodiscard]] quint32 chartContrastColor(quint32 c);
[[nodiscard]] quint32 chartSpatialHeatColor(double t);

// The n × n correlation matrix of the visible series, limited to −1 … 1.
[[nodiscard]] QList<QList<double>> chartCorrelationMatrix(const QList<AiChartSeries> &series);

struct ChartSpatialCell {
  AiChartPoint point;
  qsizetype series = 0;
};
// At most the first 200 valid points that carry a z.
[[nodiscard]] QList<ChartSpatialCell> chartSpatialCells(const QList<AiChartSeries> &series);

// Tooltip texts.
[[nodiscard]] QString chartLineTooltip(const AiChartSeries &series, const AiChartPoint &point, const QString &chartUnit);
[[nodiscard]] QString chartGroupedBarTooltip(const AiChartSeries &series, double value, const QString &chartUnit);
[[nodiscard]] QString chartStackedBarTooltip(const QString &label, double total, const QString &chartUnit);
[[nodiscard]] QString chartScatterTooltip(const AiChartSpec &spec, const AiChartPoint &point);
[[nodiscard]] QString chartSpatialTooltip(const AiChartSeries &series, const AiChartPoint &point);
// A point label that starts like a date and time is shown as local time "yyyy-MM-dd HH:mm:ss".
[[nodiscard]] QString chartTooltipLabel(const QString &label);

}  // namespace veltro::charts
