/*
 * Reads chart descriptions from JSON, checks them, writes them back and decides how they can be
 * drawn. read builds an AiChartSpec from the tolerant readers in detail and the fromJson of each
 * part, and throws AiChartFormatError where a part cannot exist without a value.
 * AiChartSpec::fromJson then runs validate, which gathers the remaining problems into one error,
 * while readUnvalidated skips that step. effectiveRenderFamily picks a simpler family when the
 * data cannot carry the template's own, and degradationMessage explains that choice to the user.
 */
#include "charts/models/ai_chart_spec.h"

#include "foundation/text/date_time.h"

#include <QSet>
#include <array>
#include <cmath>
#include <limits>

namespace veltro::charts {

namespace {

struct TemplateInfo {
  const char16_t *id;
  const char16_t *name;
  AiChartRenderFamily family;
};

// Row order is part of the contract: info indexes this table with the enum value, and
// aiChartTemplateFromId turns a row index back into an enum value. A new template must take the
// same position here and in the enum.
constexpr std::array<TemplateInfo, kAiChartTemplateCount> kTemplates{{
    {u"time_trend", u"timeTrend", AiChartRenderFamily::line},
    {u"multi_metric_trend", u"multiMetricTrend", AiChartRenderFamily::line},
    {u"threshold_trend", u"thresholdTrend", AiChartRenderFamily::line},
    {u"grouped_bar", u"groupedBar", AiChartRenderFamily::bar},
    {u"stacked_bar", u"stackedBar", AiChartRenderFamily::bar},
    {u"before_after", u"beforeAfter", AiChartRenderFamily::bar},
    {u"scatter_regression", u"scatterRegression", AiChartRenderFamily::scatter},
    {u"histogram", u"histogram", AiChartRenderFamily::bar},
    {u"box_plot", u"boxPlot", AiChartRenderFamily::box},
    {u"correlation_heatmap", u"correlationHeatmap", AiChartRenderFamily::heatmap},
    {u"cumulative", u"cumulative", AiChartRenderFamily::line},
    {u"anomaly_timeline", u"anomalyTimeline", AiChartRenderFamily::timeline},
    {u"compliance_rate_exceedance", u"complianceRateExceedance", AiChartRenderFamily::compliance},
    {u"emission_period_comparison", u"emissionPeriodComparison", AiChartRenderFamily::bar},
    {u"device_operation_linkage", u"deviceOperationLinkage", AiChartRenderFamily::linkage},
    {u"spatial_monitoring_heatmap", u"spatialMonitoringHeatmap", AiChartRenderFamily::spatial},
    {u"material_water_element_balance", u"materialWaterElementBalance", AiChartRenderFamily::flow},
    {u"process_treatment_flow", u"processTreatmentFlow", AiChartRenderFamily::flow},
}};

const TemplateInfo &info(AiChartTemplate value) { return kTemplates[std::size_t(value)]; }

Json str(const QString &value) { return json::str(value); }

// Callers list every accepted spelling of a field, usually the snake case name that toJson writes
// and then the camel case one.
const Json *key(const Json &map, std::initializer_list<std::string_view> keys) {
  return json::firstNonNull(map, keys);
}

QString readKey(const Json &map, std::initializer_list<std::string_view> keys) {
  return detail::readText(key(map, keys));
}

// A JSON object with text keys, or an empty object.
Json objectOf(const Json *value) {
  // Anything but an object reads as an empty one, so the fromJson of a part runs without a special
  // case and yields its defaults.
  if (value == nullptr || !value->is_object()) return Json::object();
  return *value;
}

// The object elements of an array, each read by `read`; other elements are skipped.
template <typename T, typename Read>
QList<T> listOf(const Json *value, Read read) {
  QList<T> out;
  if (value == nullptr || !value->is_array()) return out;
  out.reserve(qsizetype(value->size()));
  for (const Json &element : *value) {
    // Only elements of the wrong type are skipped. An exception from the reader passes through, so
    // a single point without a usable x rejects the whole chart.
    if (element.is_object()) out.append(read(element));
  }
  return out;
}

// Optional texts are left out when empty. Reading a missing key gives an empty text again, so
// nothing is lost on the way back.
void putIfNotEmpty(Json &out, const char *name, const QString &value) {
  if (!value.isEmpty()) out[name] = str(value);
}

void putIfPresent(Json &out, const char *name, const std::optional<double> &value) {
  if (value) out[name] = *value;
}

bool blank(const QString &value) { return value.trimmed().isEmpty(); }

bool isFlowTemplate(AiChartTemplate t) {
  return t == AiChartTemplate::materialWaterElementBalance || t == AiChartTemplate::processTreatmentFlow;
}

// Dart-style hexadecimal digits only; QString::toUInt would also take a sign or "0x".
std::optional<quint32> parseHex8(const QString &digits) {
  if (digits.size() != 8) return std::nullopt;
  quint32 value = 0;
  for (const QChar c : digits) {
    const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
    if (d < 0) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits, so "ff336699" becomes 0xFF336699. Eight
    // digits fill the 32 bits exactly and cannot overflow.
    value = (value << 4) | quint32(d);
  }
  return quint32(value);
}

// Throws for an unknown template, for a missing or invalid generation time and for a part that
// refuses its data. Other gaps become empty values, which are left for validate to judge.
AiChartSpec read(const Json &map) {
  AiChartSpec spec;
  const std::optional<AiChartTemplate> t = aiChartTemplateFromId(
      key(map, {"template_id", "templateId"}) ? *key(map, {"template_id", "templateId"}) : Json());
  if (!t) throw AiChartFormatError(QStringLiteral("不支持的图表模板"));
  spec.templateId = *t;

  const QString generated = readKey(map, {"generated_at", "generatedAt"});
  std::optional<QDateTime> at = generated.isEmpty() ? std::nullopt : veltro::time::parseIsoLenient(generated);
  if (!at || !at->isValid()) throw AiChartFormatError(QStringLiteral("图表生成时间无效"));
  spec.generatedAt = *at;

  // Normalized on reading, because validate accepts "1.0" only.
  spec.version = detail::normalizeVersion(readKey(map, {"version", "specVersion"}));
  spec.title = readKey(map, {"title"});
  const Json sourceMap = objectOf(key(map, {"source"}));
  spec.source = AiChartSource::fromJson(sourceMap);
  spec.timeRange = detail::readTimeRange(key(map, {"time_range", "timeRange"}));
  spec.series = listOf<AiChartSeries>(key(map, {"series"}), AiChartSeries::fromJson);
  spec.xAxis = AiChartAxis::fromJson(objectOf(key(map, {"x_axis", "xAxis"})));
  spec.yAxis = AiChartAxis::fromJson(objectOf(key(map, {"y_axis", "yAxis"})));
  spec.unit = readKey(map, {"unit"});
  spec.missingDataNote = readKey(map, {"missing_data_note", "missingDataNote"});

  Json binding = objectOf(key(map, {"binding"}));
  if (binding.empty()) {
    // Older results carry the binding as top-level keys (camel case only) and the source's id.
    binding = Json::object();
    // The copied names are the camel case forms that AiChartBinding::fromJson also accepts, so old
    // and new results take the same path from here on. A source with id "s1" becomes sourceId
    // "s1".
    const auto copy = [&](const char *from, const char *to, const Json &in) {
      if (const Json *v = json::find(in, from); v != nullptr) binding[to] = *v;
    };
    copy("workspaceId", "workspaceId", map);
    copy("messageId", "messageId", map);
    copy("taskId", "taskId", map);
    copy("id", "sourceId", sourceMap);
  }
  spec.binding = AiChartBinding::fromJson(binding);
  spec.referenceLines =
      listOf<AiChartReferenceLine>(key(map, {"reference_lines", "referenceLines"}), AiChartReferenceLine::fromJson);
  spec.annotations = listOf<AiChartAnnotation>(key(map, {"annotations"}), AiChartAnnotation::fromJson);
  spec.calculation = readKey(map, {"calculation"});
  spec.dataDownloadUrl = readKey(map, {"data_download_url", "dataDownloadUrl"});
  spec.rawDataDownloadUrl = readKey(map, {"raw_data_download_url", "rawDataDownloadUrl"});
  spec.aggregatedDataDownloadUrl = readKey(map, {"aggregated_data_download_url", "aggregatedDataDownloadUrl"});
  spec.relations = listOf<AiChartRelation>(key(map, {"relations"}), AiChartRelation::fromJson);
  spec.options = AiChartOptions(objectOf(key(map, {"options"})));
  return spec;
}

}  // namespace

// ---- reading rules ----

namespace detail {

// Trims before testing for emptiness, so a text of blanks gives the fallback just like a missing
// value.
QString readText(const Json *value, const QString &fallback) {
  if (value == nullptr || value->is_null()) return fallback;
  const QString out = (value->is_string() ? json::qstr(value->get_ref<const std::string &>()) : json::textOf(*value))
                          .trimmed();
  return out.isEmpty() ? fallback : out;
}

// Accepts numbers as well as numeric text, so 3.5 and "3.5" read the same. Text that is no number
// gives nullopt, not 0, which keeps a gap distinct from a measured zero.
std::optional<double> readFiniteDouble(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  double out = 0;
  if (value->is_number()) {
    out = value->get<double>();
  } else {
    bool ok = false;
    out = readText(value).toDouble(&ok);
    if (!ok) return std::nullopt;
  }
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

// Any number except 0 is true. Of the texts only the four below count, in any letter case, so "2"
// as text is false while the number 2 is true.
bool readBool(const Json *value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  const QString t = readText(value).toLower();
  return t == u"1" || t == u"true" || t == u"yes" || t == u"on";
}

// The result is ARGB with alpha in the top byte. The integer 3368601 (0x336699) and the text
// "#336699" both give 0xFF336699.
std::optional<quint32> readColor(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_number_integer()) {
    // A plain RGB value (up to 0xFFFFFF) would otherwise be fully transparent: treat it as opaque.
    const qint64 v = value->is_number_unsigned() ? qint64(std::min<std::uint64_t>(value->get<std::uint64_t>(),
                                                                                 std::uint64_t(1) << 40))
                                                 : value->get<qint64>();
    if (v < 0 || v > 0xFFFFFFFFLL) return std::nullopt;
    if (v <= 0xFFFFFF) return quint32(0xFF000000u | quint32(v));
    return quint32(quint32(v));
  }
  QString t = readText(value);
  if (const qsizetype hash = t.indexOf(u'#'); hash >= 0) t.remove(hash, 1);
  // Six digits carry no alpha and become opaque. Eight digits keep theirs, and any other length,
  // such as "#369", is refused by parseHex8.
  if (t.size() == 6) t.prepend(QStringLiteral("ff"));
  return parseHex8(t);
}

// An object prefers its label, then joins start and end, then takes whichever of the two exists.
// Anything else is read as plain text.
QString readTimeRange(const Json *value) {
  if (value != nullptr && value->is_object()) {
    const QString label = readText(json::find(*value, "label"));
    if (!label.isEmpty()) return label;
    const QString start = readText(json::find(*value, "start"));
    const QString end = readText(json::find(*value, "end"));
    if (!start.isEmpty() && !end.isEmpty()) return start + QStringLiteral(" 至 ") + end;
    return start.isEmpty() ? end : start;
  }
  return readText(value);
}

QString normalizeVersion(const QString &value) {
  return value == u"veltro.chart.v1" ? QStringLiteral("1.0") : value;
}

}  // namespace detail

// ---- templates ----

QString aiChartTemplateId(AiChartTemplate value) { return QString::fromUtf16(info(value).id); }
QString aiChartTemplateName(AiChartTemplate value) { return QString::fromUtf16(info(value).name); }
AiChartRenderFamily aiChartTemplateBaseFamily(AiChartTemplate value) { return info(value).family; }

// Compares enum positions: complianceRateExceedance and everything after it count as specialized.
// Where a new template is inserted therefore decides whether the stricter checks in validate apply
// to it.
bool aiChartTemplateIsEnvironmentalSpecialized(AiChartTemplate value) {
  return int(value) >= int(AiChartTemplate::complianceRateExceedance);
}

QString aiChartRenderFamilyName(AiChartRenderFamily value) {
  // Indexed by the enum value, so the names must stay in the order of AiChartRenderFamily.
  static const char16_t *const names[] = {u"line",     u"bar",        u"scatter", u"box",     u"heatmap",
                                          u"timeline", u"compliance", u"linkage", u"spatial", u"flow"};
  return QString::fromUtf16(names[int(value)]);
}

// Two alias names are mapped first. The table is then compared in lower case by id and by name, so
// "time_trend", "timeTrend" and "TIMETREND" all give the same template.
std::optional<AiChartTemplate> aiChartTemplateFromId(const Json &value) {
  const QString id = detail::readText(&value).toLower();
  if (id == u"single_metric_trend") return AiChartTemplate::timeTrend;
  if (id == u"event_timeline") return AiChartTemplate::anomalyTimeline;
  for (int i = 0; i < kAiChartTemplateCount; ++i) {
    if (id == QStringView(kTemplates[i].id) || id == QString::fromUtf16(kTemplates[i].name).toLower()) {
      return AiChartTemplate(i);
    }
  }
  return std::nullopt;
}

// ---- parts ----

AiChartSource AiChartSource::fromJson(const Json &map) {
  // The label falls back to the name and then to the type, so a source with only type "device" has
  // both label and type and passes the completeness check in validate.
  return {readKey(map, {"label", "name", "type"}), readKey(map, {"type"}), readKey(map, {"reference", "id"}),
          readKey(map, {"download_url", "downloadUrl"})};
}

Json AiChartSource::toJson() const {
  // Label and type are written even when empty, as validate requires both; reference and address
  // appear only when set.
  Json out = {{"label", str(label)}, {"type", str(type)}};
  putIfNotEmpty(out, "reference", reference);
  putIfNotEmpty(out, "download_url", downloadUrl);
  return out;
}

AiChartBinding AiChartBinding::fromJson(const Json &map) {
  return {readKey(map, {"workspace_id", "workspaceId"}), readKey(map, {"message_id", "messageId"}),
          readKey(map, {"task_id", "taskId"}), readKey(map, {"source_id", "sourceId"})};
}

Json AiChartBinding::toJson() const {
  Json out = {{"workspace_id", str(workspaceId)}, {"message_id", str(messageId)}};
  putIfNotEmpty(out, "task_id", taskId);
  putIfNotEmpty(out, "source_id", sourceId);
  return out;
}

AiChartAxis AiChartAxis::fromJson(const Json &map) {
  // Limits stay unset when absent or unreadable, so an axis without limits is distinct from one
  // starting at 0.
  return {readKey(map, {"label"}), readKey(map, {"unit"}), detail::readFiniteDouble(key(map, {"min"})),
          detail::readFiniteDouble(key(map, {"max"})), detail::readBool(key(map, {"is_time", "isTime"}))};
}

Json AiChartAxis::toJson() const {
  Json out = {{"label", str(label)}};
  putIfNotEmpty(out, "unit", unit);
  putIfPresent(out, "min", min);
  putIfPresent(out, "max", max);
  if (isTime) out["is_time"] = true;
  return out;
}

// Tells a drawable point from a gap. The finite test matters for points built in code, since the
// JSON reader yields no other values.
bool AiChartPoint::hasValue() const { return y.has_value() && std::isfinite(*y); }

AiChartPoint AiChartPoint::fromJson(const Json &map) {
  // One pass over the point's few keys instead of a look-up per key form: a chart holds up to
  // 60,000 points. A key form earlier in a field's list wins over a later one; null counts as absent.
  enum Slot { X, Y, Label, Lower, Upper, Anomaly, Note, Z, State, SlotCount };
  // Holds pointers into the caller's map, which stays unchanged while this function runs; values
  // are converted only after the best key form is known.
  std::array<const Json *, SlotCount> found{};
  std::array<int, SlotCount> rank{};
  rank.fill(std::numeric_limits<int>::max());
  const auto take = [&](Slot slot, int order, const Json &value) {
    // A lower order wins whatever the key sequence: with "value": 5 and "y": 3, y holds 3 whether
    // "value" is met before or after it. Once a form is chosen, an unreadable value in it does not
    // fall back to the other form.
    if (value.is_null() || order >= rank[slot]) return;
    found[slot] = &value;
    rank[slot] = order;
  };
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string &k = it.key();
    const Json &v = it.value();
    if (k == "x") take(X, 0, v);
    else if (k == "y") take(Y, 0, v);
    else if (k == "value") take(Y, 1, v);
    else if (k == "label") take(Label, 0, v);
    else if (k == "time") take(Label, 1, v);
    else if (k == "category") take(Label, 2, v);
    else if (k == "lower") take(Lower, 0, v);
    else if (k == "upper") take(Upper, 0, v);
    else if (k == "is_anomaly") take(Anomaly, 0, v);
    else if (k == "isAnomaly") take(Anomaly, 1, v);
    else if (k == "note") take(Note, 0, v);
    else if (k == "z") take(Z, 0, v);
    else if (k == "intensity") take(Z, 1, v);
    else if (k == "state") take(State, 0, v);
  }
  const std::optional<double> x = detail::readFiniteDouble(found[X]);
  // A point needs a position, so a missing x is an error, while a missing y is a legal gap.
  if (!x) throw AiChartFormatError(QStringLiteral("图表数据缺少有效横坐标"));
  AiChartPoint p;
  p.x = *x;
  p.y = detail::readFiniteDouble(found[Y]);
  p.label = detail::readText(found[Label]);
  p.lower = detail::readFiniteDouble(found[Lower]);
  p.upper = detail::readFiniteDouble(found[Upper]);
  p.isAnomaly = detail::readBool(found[Anomaly]);
  p.note = detail::readText(found[Note]);
  p.z = detail::readFiniteDouble(found[Z]);
  p.state = detail::readText(found[State]);
  return p;
}

Json AiChartPoint::toJson() const {
  Json out = Json::object();
  out["x"] = x;  // always a double, so it keeps its fraction on the wire
  // A gap is written as an explicit null, so the point keeps its place on the x axis when read
  // again.
  out["y"] = y ? Json(*y) : Json();
  putIfNotEmpty(out, "label", label);
  putIfPresent(out, "lower", lower);
  putIfPresent(out, "upper", upper);
  if (isAnomaly) out["is_anomaly"] = true;
  putIfNotEmpty(out, "note", note);
  putIfPresent(out, "z", z);
  putIfNotEmpty(out, "state", state);
  return out;
}

// Copies the drawable points in their original order; gaps are dropped, so an index here need not
// match one in points.
QList<AiChartPoint> AiChartSeries::validPoints() const {
  QList<AiChartPoint> out;
  for (const AiChartPoint &p : points) {
    if (p.hasValue()) out.append(p);
  }
  return out;
}

AiChartSeries AiChartSeries::fromJson(const Json &map) {
  AiChartSeries s;
  s.id = readKey(map, {"id"});
  s.name = readKey(map, {"name", "label"});
  s.unit = readKey(map, {"unit"});
  s.color = detail::readColor(key(map, {"color"}));
  s.group = readKey(map, {"group"});
  s.stack = readKey(map, {"stack"});
  s.hidden = detail::readBool(key(map, {"hidden"}));
  s.points = listOf<AiChartPoint>(key(map, {"points", "data"}), AiChartPoint::fromJson);
  return s;
}

Json AiChartSeries::toJson() const {
  Json out = {{"id", str(id)}, {"name", str(name)}};
  putIfNotEmpty(out, "unit", unit);
  // Written as text with all eight digits. As an integer, a colour with alpha 0 would be read back
  // as opaque; "#00336699" keeps its alpha.
  if (color) out["color"] = str(QStringLiteral("#%1").arg(quint32(*color), 8, 16, QLatin1Char('0')));
  putIfNotEmpty(out, "group", group);
  putIfNotEmpty(out, "stack", stack);
  if (hidden) out["hidden"] = true;
  Json list = Json::array();
  for (const AiChartPoint &p : points) list.push_back(p.toJson());
  // Written even when empty, unlike the optional fields.
  out["points"] = std::move(list);
  return out;
}

// Nothing is refused here, since the value is optional for some flows; validate decides per
// template what a relation must carry.
AiChartRelation AiChartRelation::fromJson(const Json &map) {
  return {readKey(map, {"from"}), readKey(map, {"to"}), detail::readFiniteDouble(key(map, {"value"})), readKey(map, {"unit"}),
          readKey(map, {"label"})};
}

Json AiChartRelation::toJson() const {
  Json out = {{"from", str(from)}, {"to", str(to)}};
  putIfPresent(out, "value", value);
  putIfNotEmpty(out, "unit", unit);
  putIfNotEmpty(out, "label", label);
  return out;
}

AiChartAnnotation AiChartAnnotation::fromJson(const Json &map) {
  const std::optional<double> x = detail::readFiniteDouble(key(map, {"x"}));
  // An annotation without a position cannot be placed, so it rejects the chart, whereas an empty
  // text is accepted.
  if (!x) throw AiChartFormatError(QStringLiteral("图表注释位置无效"));
  return {*x, readKey(map, {"text"})};
}

Json AiChartAnnotation::toJson() const { return {{"x", x}, {"text", str(text)}}; }

AiChartReferenceLine AiChartReferenceLine::fromJson(const Json &map) {
  const std::optional<double> value = detail::readFiniteDouble(key(map, {"value"}));
  if (!value) throw AiChartFormatError(QStringLiteral("参考线数值无效"));
  // A line without a stated kind counts as a threshold.
  return {*value, readKey(map, {"label"}), detail::readText(key(map, {"kind"}), QStringLiteral("threshold"))};
}

Json AiChartReferenceLine::toJson() const {
  return {{"value", value}, {"label", str(label)}, {"kind", str(kind)}};
}

// The JSON is held as a shared const object, so copies of the options share it instead of
// duplicating it.
AiChartOptions::AiChartOptions(Json object) : m_map(std::make_shared<const Json>(std::move(object))) {}

const Json &AiChartOptions::json() const {
  // Options without a map return this static object, so the reference handed out stays valid for
  // the rest of the program.
  static const Json empty = Json::object();
  return m_map ? *m_map : empty;
}

// The lookup runs in the shared JSON, so a pointer found there is valid only while some options
// object still holds it.
const Json *AiChartOptions::value(std::string_view name) const { return json::find(json(), name); }

QString AiChartValidationResult::summary() const {
  QStringList parts;
  parts.reserve(issues.size());
  for (const AiChartValidationIssue &issue : issues) parts.append(issue.text());
  return parts.join(QStringLiteral("; "));
}

// ---- chart description ----

AiChartSpec AiChartSpec::readUnvalidated(const Json &map) { return read(map); }

// The strict entry point: read stops at its first error, but validation collects all its issues,
// so the exception text names every one of them.
AiChartSpec AiChartSpec::fromJson(const Json &map) {
  AiChartSpec spec = read(map);
  const AiChartValidationResult result = spec.validate();
  if (!result.isValid()) throw AiChartFormatError(result.summary());
  return spec;
}

Json AiChartSpec::toJson() const {
  Json out = Json::object();
  out["version"] = str(version);
  out["template_id"] = str(aiChartTemplateId(templateId));
  out["title"] = str(title);
  out["source"] = source.toJson();
  out["time_range"] = str(timeRange);
  Json list = Json::array();
  for (const AiChartSeries &s : series) list.push_back(s.toJson());
  out["series"] = std::move(list);
  out["x_axis"] = xAxis.toJson();
  out["y_axis"] = yAxis.toJson();
  out["unit"] = str(unit);
  out["missing_data_note"] = str(missingDataNote);
  // Written in UTC, so the stored time does not depend on the zone of the machine.
  out["generated_at"] = str(veltro::time::toIsoUtc(generatedAt));
  out["binding"] = binding.toJson();
  const auto putList = [&out](const char *name, const auto &items) {
    // Empty lists are left out, except series above, which is always present.
    if (items.isEmpty()) return;
    Json array = Json::array();
    for (const auto &item : items) array.push_back(item.toJson());
    out[name] = std::move(array);
  };
  putList("reference_lines", referenceLines);
  putList("annotations", annotations);
  putIfNotEmpty(out, "calculation", calculation);
  putIfNotEmpty(out, "data_download_url", dataDownloadUrl);
  putIfNotEmpty(out, "raw_data_download_url", rawDataDownloadUrl);
  putIfNotEmpty(out, "aggregated_data_download_url", aggregatedDataDownloadUrl);
  putList("relations", relations);
  if (!options.isEmpty()) out["options"] = options.json();
  return out;
}

// A series without its own unit takes the chart's. With chart unit "mg/L" and series units "" and
// "kg" the result is "mg/L" and "kg", in order of first use and without duplicates.
QStringList AiChartSpec::units() const {
  QStringList out;
  const QString chartUnit = unit.trimmed();
  for (const AiChartSeries &s : series) {
    const QString own = s.unit.trimmed();
    const QString u = own.isEmpty() ? chartUnit : own;
    if (!u.isEmpty() && !out.contains(u)) out.append(u);
  }
  return out;
}

bool AiChartSpec::isEnvironmentalSpecialized() const { return aiChartTemplateIsEnvironmentalSpecialized(templateId); }

bool AiChartSpec::hasRenderableData() const {
  // Relations count for any template here, whereas effectiveRenderFamily uses them for the two
  // flow templates only.
  if (!relations.isEmpty()) return true;
  for (const AiChartSeries &s : series) {
    for (const AiChartPoint &p : s.points) {
      if (p.hasValue()) return true;
    }
  }
  return false;
}

// Collects every issue instead of stopping at the first, each with the path of its field, such as
// "series[0].points[3]". Nothing is changed or thrown here; an empty list means the chart is
// valid.
AiChartValidationResult AiChartSpec::validate() const {
  AiChartValidationResult result;
  const auto issue = [&result](QString field, const char16_t *message) {
    result.issues.append({std::move(field), QString::fromUtf16(message)});
  };
  const bool specialized = isEnvironmentalSpecialized();
  if (version != u"1.0") issue(QStringLiteral("version"), u"不支持的图表规范版本");
  if (blank(title)) issue(QStringLiteral("title"), u"标题不能为空");
  if (blank(source.label) || blank(source.type)) issue(QStringLiteral("source"), u"数据来源不完整");
  if (specialized && blank(source.reference)) issue(QStringLiteral("source.reference"), u"专项图表缺少数据来源标识");
  if (specialized && blank(timeRange)) issue(QStringLiteral("time_range"), u"专项图表缺少统计时间范围");
  // One series with a unit is enough. With no series all_of is true, so a specialized chart made
  // only of relations needs the unit of the chart itself.
  if (specialized && blank(unit) && std::all_of(series.begin(), series.end(), [](const AiChartSeries &s) {
        return blank(s.unit);
      })) {
    issue(QStringLiteral("unit"), u"专项图表缺少数据单位");
  }
  if (blank(binding.workspaceId) || blank(binding.messageId)) issue(QStringLiteral("binding"), u"工作区或消息绑定缺失");
  if (series.isEmpty() && relations.isEmpty()) issue(QStringLiteral("series"), u"至少需要一个数据系列");
  // Together with the 5000 points allowed per series, this gives the limit of 60,000 points per
  // chart.
  if (series.size() > 12) issue(QStringLiteral("series"), u"数据系列过多");

  QSet<QString> seen;
  seen.reserve(series.size());
  for (qsizetype i = 0; i < series.size(); ++i) {
    const AiChartSeries &s = series[i];
    const QString path = QStringLiteral("series[%1]").arg(i);
    if (blank(s.id) || blank(s.name)) issue(path, u"系列名称或标识缺失");
    // Identifiers are compared exactly as stored, with letter case. The repeated series is
    // reported, not the first one.
    if (seen.contains(s.id)) issue(path + QStringLiteral(".id"), u"系列标识重复");
    seen.insert(s.id);
    if (s.points.size() > 5000) issue(path + QStringLiteral(".points"), u"数据点过多");
    for (qsizetype j = 0; j < s.points.size(); ++j) {
      const AiChartPoint &p = s.points[j];
      // An absent y is a gap and no error. Points read from JSON are finite already, so this
      // catches points filled in code.
      const bool badValue = !std::isfinite(p.x) || (p.y && !std::isfinite(*p.y));
      // Checked only when both bounds exist; equal bounds are allowed.
      const bool badBand = p.lower && p.upper && *p.lower > *p.upper;
      if (!badValue && !badBand) continue;  // the common case builds no path text
      const QString pointPath = path + QStringLiteral(".points[%1]").arg(j);
      if (badValue) issue(pointPath, u"包含无效数值");
      if (badBand) issue(pointPath, u"置信区间上下界错误");
    }
  }
  // Uses the effective units, so series that inherit the chart's unit count with it. No unit at
  // all passes as well.
  if (templateId == AiChartTemplate::multiMetricTrend && units().size() > 1) {
    issue(QStringLiteral("series.unit"), u"多指标趋势图只允许相同单位");
  }
  if (isFlowTemplate(templateId)) {
    for (qsizetype i = 0; i < relations.size(); ++i) {
      const AiChartRelation &r = relations[i];
      const QString path = QStringLiteral("relations[%1]").arg(i);
      if (blank(r.from) || blank(r.to)) issue(path, u"流程节点名称不完整");
      // A balance needs quantities, so each relation must have a value and its own unit; a process
      // flow may show bare connections.
      if (templateId == AiChartTemplate::materialWaterElementBalance && (!r.value || blank(r.unit))) {
        issue(path, u"平衡关系必须包含数值和单位");
      }
    }
  }
  // Limits must strictly increase, so 5 to 5 is refused. The negated comparison also refuses NaN,
  // for which every comparison is false.
  if (xAxis.min && xAxis.max && !(*xAxis.min < *xAxis.max)) issue(QStringLiteral("x_axis"), u"横轴范围无效");
  if (yAxis.min && yAxis.max && !(*yAxis.min < *yAxis.max)) issue(QStringLiteral("y_axis"), u"纵轴范围无效");
  return result;
}

// The tests run from special to general, and the first match wins. Only series with at least one
// drawable point take part, so a series of gaps does not count towards the minimum a template
// needs.
AiChartRenderFamily AiChartSpec::effectiveRenderFamily() const {
  QList<const AiChartSeries *> renderable;
  for (const AiChartSeries &s : series) {
    if (std::any_of(s.points.begin(), s.points.end(), [](const AiChartPoint &p) { return p.hasValue(); })) {
      renderable.append(&s);
    }
  }
  // Must come before the test for empty series, because a flow chart may consist of relations
  // alone.
  if (isFlowTemplate(templateId) && !relations.isEmpty()) return AiChartRenderFamily::flow;
  if (renderable.isEmpty()) return AiChartRenderFamily::line;
  // A correlation needs two series to compare; a single one is drawn as bars.
  if (templateId == AiChartTemplate::correlationHeatmap && renderable.size() < 2) return AiChartRenderFamily::bar;
  // Box plots need at least one series with five values. Series of 4 and 4 values fall back to
  // scatter, while 4 and 5 keep the boxes.
  if (templateId == AiChartTemplate::boxPlot && std::all_of(renderable.begin(), renderable.end(), [](const auto *s) {
        return std::count_if(s->points.begin(), s->points.end(), [](const AiChartPoint &p) { return p.hasValue(); }) < 5;
      })) {
    return AiChartRenderFamily::scatter;
  }
  // A single drawable point with a z value is enough to keep the spatial view.
  if (templateId == AiChartTemplate::spatialMonitoringHeatmap &&
      std::none_of(renderable.begin(), renderable.end(), [](const auto *s) {
        return std::any_of(s->points.begin(), s->points.end(),
                           [](const AiChartPoint &p) { return p.hasValue() && p.z.has_value(); });
      })) {
    return AiChartRenderFamily::scatter;
  }
  // Reached only without relations, since the earlier test returns for flows that have them; the
  // remaining values are shown as bars.
  if (isFlowTemplate(templateId)) return AiChartRenderFamily::bar;
  return aiChartTemplateBaseFamily(templateId);
}

QString AiChartSpec::degradationMessage() const {
  // Empty means the chart is drawn in its own family. A line template without data also ends here,
  // because the fallback for no data is a line as well.
  if (effectiveRenderFamily() == aiChartTemplateBaseFamily(templateId)) return {};
  if (isFlowTemplate(templateId)) return QStringLiteral("数据未包含节点关系，已按现有数值展示");
  if (templateId == AiChartTemplate::spatialMonitoringHeatmap) return QStringLiteral("数据未包含空间强度，已按点位散点展示");
  return QStringLiteral("数据不足以生成专项视图，已切换为可核对的基础图表");
}

}  // namespace veltro::charts
