#pragma once
// The chart description that the AI service puts into workflow results: its parts, how each is
// read from JSON (camel-case and snake-case keys) and written back (snake case), the validation
// rules, and the render family a chart is drawn in. All values are immutable once read.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

namespace veltro::charts {

// A chart description (or one of its parts) that cannot be read; message() is the Chinese text.
class AiChartFormatError : public std::runtime_error {
 public:
  explicit AiChartFormatError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_message;
};

enum class AiChartTemplate {
  timeTrend,
  multiMetricTrend,
  thresholdTrend,
  groupedBar,
  stackedBar,
  beforeAfter,
  scatterRegression,
  histogram,
  boxPlot,
  correlationHeatmap,
  cumulative,
  anomalyTimeline,
  complianceRateExceedance,
  emissionPeriodComparison,
  deviceOperationLinkage,
  spatialMonitoringHeatmap,
  materialWaterElementBalance,
  processTreatmentFlow,
};
inline constexpr int kAiChartTemplateCount = 18;

enum class AiChartRenderFamily { line, bar, scatter, box, heatmap, timeline, compliance, linkage, spatial, flow };

// The wire id ("time_trend", ...).
[[nodiscard]] QString aiChartTemplateId(AiChartTemplate value);
// The value name ("timeTrend", ...).
[[nodiscard]] QString aiChartTemplateName(AiChartTemplate value);
[[nodiscard]] AiChartRenderFamily aiChartTemplateBaseFamily(AiChartTemplate value);
[[nodiscard]] bool aiChartTemplateIsEnvironmentalSpecialized(AiChartTemplate value);
[[nodiscard]] QString aiChartRenderFamilyName(AiChartRenderFamily value);
// The template of an id, its value name (any case) or one of the aliases "single_metric_trend" and
// "event_timeline"; std::nullopt otherwise.
[[nodiscard]] std::optional<AiChartTemplate> aiChartTemplateFromId(const Json &value);

struct AiChartSource {
  QString label;
  QString type;
  QString reference;
  QString downloadUrl;

  [[nodiscard]] static AiChartSource fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartSource &) const = default;
};

struct AiChartBinding {
  QString workspaceId;
  QString messageId;
  QString taskId;
  QString sourceId;

  [[nodiscard]] static AiChartBinding fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartBinding &) const = default;
};

struct AiChartAxis {
  QString label;
  QString unit;
  std::optional<double> min;
  std::optional<double> max;
  bool isTime = false;

  [[nodiscard]] static AiChartAxis fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartAxis &) const = default;
};

struct AiChartPoint {
  double x = 0;
  std::optional<double> y;
  QString label;
  std::optional<double> lower;
  std::optional<double> upper;
  bool isAnomaly = false;
  QString note;
  std::optional<double> z;
  QString state;

  [[nodiscard]] bool hasValue() const;
  // Throws AiChartFormatError "图表数据缺少有效横坐标" without a finite x.
  [[nodiscard]] static AiChartPoint fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartPoint &) const = default;
};

struct AiChartSeries {
  QString id;
  QString name;
  QString unit;  // empty: the chart's unit
  std::optional<quint32> color;
  QString group;
  QString stack;
  bool hidden = false;
  QList<AiChartPoint> points;

  [[nodiscard]] QList<AiChartPoint> validPoints() const;
  [[nodiscard]] static AiChartSeries fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartSeries &) const = default;
};

struct AiChartRelation {
  QString from;
  QString to;
  std::optional<double> value;
  QString unit;
  QString label;

  [[nodiscard]] static AiChartRelation fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartRelation &) const = default;
};

struct AiChartAnnotation {
  double x = 0;
  QString text;

  // Throws AiChartFormatError "图表注释位置无效" without a finite x.
  [[nodiscard]] static AiChartAnnotation fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartAnnotation &) const = default;
};

struct AiChartReferenceLine {
  double value = 0;
  QString label;
  QString kind = QStringLiteral("threshold");  // "target" marks a target line

  // Throws AiChartFormatError "参考线数值无效" without a finite value.
  [[nodiscard]] static AiChartReferenceLine fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AiChartReferenceLine &) const = default;
};

// The free options map: a copy that nobody can change after reading.
class AiChartOptions {
 public:
  AiChartOptions() = default;
  explicit AiChartOptions(Json object);
  [[nodiscard]] const Json &json() const;
  [[nodiscard]] bool isEmpty() const { return !m_map || m_map->empty(); }
  // The value of a key, or nullptr.
  [[nodiscard]] const Json *value(std::string_view key) const;
  bool operator==(const AiChartOptions &other) const { return json() == other.json(); }

 private:
  std::shared_ptr<const Json> m_map;
};

struct AiChartValidationIssue {
  QString field;
  QString message;
  [[nodiscard]] QString text() const { return field + QStringLiteral(": ") + message; }
  bool operator==(const AiChartValidationIssue &) const = default;
};

struct AiChartValidationResult {
  QList<AiChartValidationIssue> issues;
  [[nodiscard]] bool isValid() const { return issues.isEmpty(); }
  [[nodiscard]] QString summary() const;
};

struct AiChartSpec {
  QString version;
  AiChartTemplate templateId = AiChartTemplate::timeTrend;
  QString title;
  AiChartSource source;
  QString timeRange;
  QList<AiChartSeries> series;
  AiChartAxis xAxis;
  AiChartAxis yAxis;
  QString unit;
  QString missingDataNote;
  QDateTime generatedAt;
  AiChartBinding binding;
  QList<AiChartReferenceLine> referenceLines;
  QList<AiChartAnnotation> annotations;
  QString calculation;
  QString dataDownloadUrl;
  QString rawDataDownloadUrl;
  QString aggregatedDataDownloadUrl;
  QList<AiChartRelation> relations;
  AiChartOptions options;

  // Reads and validates; throws AiChartFormatError with the first failure (or the validation summary).
  [[nodiscard]] static AiChartSpec fromJson(const Json &map);
  // The same without the final validation: for the card, which validates on every build itself.
  [[nodiscard]] static AiChartSpec readUnvalidated(const Json &map);
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] AiChartValidationResult validate() const;
  // The distinct units of the series (a series' own unit, else the chart's), in first-seen order.
  [[nodiscard]] QStringList units() const;
  [[nodiscard]] bool isEnvironmentalSpecialized() const;
  [[nodiscard]] bool hasRenderableData() const;
  [[nodiscard]] AiChartRenderFamily effectiveRenderFamily() const;
  // The notice shown when the chart is drawn plainer than its template asks; empty when it is not.
  [[nodiscard]] QString degradationMessage() const;

  bool operator==(const AiChartSpec &) const = default;
};

// The private reading rules, exposed for their tests.
namespace detail {
[[nodiscard]] QString readText(const Json *value, const QString &fallback = {});
[[nodiscard]] std::optional<double> readFiniteDouble(const Json *value);
[[nodiscard]] bool readBool(const Json *value);
[[nodiscard]] std::optional<quint32> readColor(const Json *value);
[[nodiscard]] QString readTimeRange(const Json *value);
[[nodiscard]] QString normalizeVersion(const QString &value);
}  // namespace detail

}  // namespace veltro::charts
