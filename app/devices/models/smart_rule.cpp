/*
 * Builds a SmartRule from one JSON object and words its condition and state for display. Most
 * members are read leniently through the smart_json helpers, but the fault text and the two
 * integers are checked strictly and throw. fromJson first reduces the rule and its definition to
 * objects, then hands the cleaned definition to smartRuleSummary and keeps it in the result. label
 * works later from the stored fields alone.
 */
#include "devices/models/smart_rule.h"

#include "devices/models/smart_json.h"
#include "api/api_type_error.h"

#include <cmath>

namespace veltro::devices {

namespace {

// Returns a copy, with JSON null standing for an absent key, so the result can go straight into
// smartMap or smartRows.
Json member(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value ? *value : Json();
}

// A present number as an integer (fraction dropped); absent or null gives none; anything else fails.
std::optional<qint64> integerMember(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  if (!value || value->is_null()) return std::nullopt;
  // Stricter than smartNumber: the text "5" is refused here although it would read as a number
  // there.
  if (!value->is_number()) throw api::ApiTypeError(std::string(key) + " is not a number");
  const double number = value->get<double>();
  // The bound lies below 2^53, where a double still holds each whole number exactly, and well
  // inside qint64, so the cast is defined. 2.9 becomes 2 and -2.9 becomes -2.
  if (!std::isfinite(number) || std::fabs(number) > 9.0e15) throw api::ApiTypeError(std::string(key) + " is out of range");
  return static_cast<qint64>(std::trunc(number));
}

QString valueText(const Json &definition, std::string_view key, const QString &fallback = {}) {
  return smartText(smartFind(definition, key)).value_or(fallback);
}

}  // namespace

// An unknown or missing condition is worded as a plain range from lower to upper. Missing duration
// and hysteresis read as 0: condition "below", lower 4 and unit "mA" give "低于4 mA，持续0秒；恢复缓冲0 mA".
QString smartRuleSummary(const Json &definition) {
  const Json d = smartMap(definition);
  const QString condition = valueText(d, "condition");
  const QString lower = valueText(d, "lower");
  const QString upper = valueText(d, "upper");
  QString text;
  if (condition == u"above") {
    text = QStringLiteral("高于") + upper;
  } else if (condition == u"below") {
    text = QStringLiteral("低于") + lower;
  } else if (condition == u"outside") {
    text = QStringLiteral("区间") + lower + QStringLiteral("～") + upper + QStringLiteral("之外");
  } else {
    text = QStringLiteral("区间") + lower + QStringLiteral("～") + upper;
  }
  const QString unit = valueText(d, "unit");
  return text + u' ' + unit + QStringLiteral("，持续") + valueText(d, "duration_sec", QStringLiteral("0")) +
         QStringLiteral("秒；恢复缓冲") + valueText(d, "hysteresis", QStringLiteral("0")) + u' ' + unit;
}

SmartRule SmartRule::fromJson(const Json &rule) {
  const Json r = smartMap(rule);
  const Json d = smartMap(member(r, "definition"));
  SmartRule result;
  result.ruleId = smartTextOr(r, "rule_id");
  result.name = smartTextOr(d, "name", QStringLiteral("参数区间联动"));
  result.summary = smartRuleSummary(d);
  result.sensorId = smartTextOr(d, "sensor_id");
  result.measurement = smartTextOr(d, "measurement");
  result.enabled = smartIsTrue(r, "enabled");
  result.state = smartTextOr(r, "state");
  if (const Json *fault = smartFind(r, "last_fault"); fault && !fault->is_null()) {
    if (!fault->is_string()) throw api::ApiTypeError("last_fault is not text");
    result.lastFault = json::qstr(fault->get<std::string>());
  }
  const Json *pending = smartFind(r, "pending");
  // Any non-null "pending" counts, whatever its kind, and an "unsafe" rule is folded into the same
  // flag, so label() shows both alike.
  result.pending = (pending && !pending->is_null()) || smartIsTrue(r, "unsafe");
  result.maxSampleAgeSec = integerMember(d, "max_sample_age_sec");
  result.deviceId = smartTextOr(r, "device_id");
  result.revision = integerMember(r, "revision").value_or(0);
  // Since d went through smartMap, the stored definition is an object even when the reply had
  // none.
  result.definition = d;
  result.actionResults = smartRows(member(r, "action_results"));
  return result;
}

QString SmartRule::label() const {
  // The order matters: pending outranks the state, so a rule in state "active" that is also unsafe
  // still reads "等待设备回执". A state not listed falls through to the enabled flag.
  if (pending) return QStringLiteral("等待设备回执");
  if (state == u"draft") return QStringLiteral("草稿，未启用");
  if (state == u"fault") return QStringLiteral("异常，请查看操作记录");
  if (state == u"timing") return QStringLiteral("条件满足，持续计时中");
  if (state == u"active") return QStringLiteral("联动中");
  if (state == u"restoring") return QStringLiteral("恢复中，等待回执");
  if (state == u"activating") return QStringLiteral("执行中，等待回执");
  return enabled ? QStringLiteral("已启用") : QStringLiteral("已暂停");
}

}  // namespace veltro::devices
