#pragma once
// The rules of the device charts, without painting: value ranges, label intervals, time texts and
// the comparison's series, modes and axis. The views turn their results into DeviceLineChart input (widgets/charts).

#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"
#include "monitoring/models/hj212_device_dashboard.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::devices {

struct ValueRange {
  double bottom = 0;
  double top = 1;
  bool operator==(const ValueRange &) const = default;
};

// A chart time read as ISO 8601 (blank or "T" between date and time, no zone = local), in local time.
[[nodiscard]] std::optional<QDateTime> readChartTime(const QString &text);

// ---- single device chart ----
struct SingleChartPlot {
  QList<QPointF> points;  // (sample index, value) of the samples with a finite value
  ValueRange range;
};
// None when no sample has a finite value.
[[nodiscard]] std::optional<SingleChartPlot> singleChartPlot(const monitoring::AiDeviceDetailData &data);
// 1 for at most 5 plotted points, else the smallest whole number not below points / 5.
[[nodiscard]] double singleChartLabelInterval(qsizetype plotted);
// "MM-dd HH:mm" of the device's latest time, or "无活跃记录".
[[nodiscard]] QString recentActiveText(const std::optional<QString> &latestTime);

// ---- HJ 212 metric chart ----
struct Hj212ChartPlot {
  QList<QPointF> points;
  QStringList times;  // of the plotted points
  ValueRange range;
};
// None when no point is valid with a value.
[[nodiscard]] std::optional<Hj212ChartPlot> hj212ChartPlot(const monitoring::Hj212DeviceMetric &metric);
// Local "yyyy-MM-dd HH:mm:ss", or the trimmed text when it does not read.
[[nodiscard]] QString formatMetricTime(const QString &text);

// ---- comparison ----
enum class CompareDisplayMode { automatic, raw, baseline, range };

struct CompareSeries {
  monitoring::AiDeviceListItem device;
  monitoring::AiDeviceDetailData data;
  QList<monitoring::ChartDataPoint> points;  // time not blank, value finite
  QColor color;

  [[nodiscard]] QString unit() const;
  [[nodiscard]] QString legendLabel() const;
  [[nodiscard]] double firstValue() const;
  [[nodiscard]] bool hasValidRange() const;
  [[nodiscard]] double normalize(double value) const;
  [[nodiscard]] double baselineIndex(double value) const;
};

[[nodiscard]] QColor compareLineColor(qsizetype position);
[[nodiscard]] QList<CompareSeries> buildCompareSeries(const QList<monitoring::AiDeviceListItem> &devices,
                                                      const QHash<QString, monitoring::AiDeviceDetailData> &data);
[[nodiscard]] bool hasMixedUnits(const QList<CompareSeries> &series);
[[nodiscard]] CompareDisplayMode effectiveDisplayMode(CompareDisplayMode chosen, const QList<CompareSeries> &series);
[[nodiscard]] double displayValueForMode(const CompareSeries &series, CompareDisplayMode effective, double value);
[[nodiscard]] QString chartModeText(const QList<CompareSeries> &series, CompareDisplayMode effective);
// The time of a comparison sample; an empty or unreadable text is the epoch start.
[[nodiscard]] QDateTime parseChartDateTime(const QString &text);
[[nodiscard]] QString formatChartTime(const QString &text, bool withSeconds = true);
[[nodiscard]] QString formatDisplayValueForTooltip(CompareDisplayMode effective, double value);
[[nodiscard]] QString formatYAxisLabel(CompareDisplayMode effective, double value, double span);

struct ComparePlot {
  QStringList times;                 // axis positions, earliest first
  QList<QList<QPointF>> lines;       // one per series
  QList<QHash<QString, double>> raw; // raw value per time text, one per series
  ValueRange range;
  double yInterval = 25;
  double xInterval = 1;
};
[[nodiscard]] ComparePlot comparePlot(const QList<CompareSeries> &series, CompareDisplayMode effective);

}  // namespace veltro::devices
