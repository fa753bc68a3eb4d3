#include "monitoring/models/ai_facility_dashboard_data.h"

#include "foundation/text/date_time.h"
#include "monitoring/models/monitoring_readers.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace veltro::monitoring {

using namespace readers;

namespace {

QString textForm(const Json &map, std::string_view key, const QString &fallback) {
  const Json *value = json::find(map, key);
  return value && !value->is_null() ? json::textOf(*value) : fallback;
}

std::optional<qint64> count(const Json &map, std::string_view key) {
  if (const auto value = strictNumber(map, key)) return truncated(*value);
  return std::nullopt;
}

// Rule V: the boolean true, the status "valid" exactly, and a finite score within 0..100 as sent.
bool validScore(const Json &map) {
  const Json *valid = json::find(map, "score_valid");
  if (!valid || !valid->is_boolean() || !valid->get<bool>()) return false;
  const Json *status = json::find(map, "score_status");
  if (!status || !status->is_string() || status->get_ref<const std::string &>() != "valid") return false;
  const Json *score = json::find(map, "total_score");
  if (!score || !score->is_number()) return false;
  const double value = score->get<double>();
  return std::isfinite(value) && value >= 0 && value <= 100;
}

qint64 legacyScore(const Json &map) {
  const Json *score = json::find(map, "total_score");
  if (!score || !score->is_number()) return 0;
  const double value = score->get<double>();
  return std::isfinite(value) ? truncated(value) : 0;
}

void readScoreState(AiFacilityScoreState &state, const Json &map) {
  state.totalScore = legacyScore(map);
  state.scoreStatus = textForm(map, "score_status", QStringLiteral("unknown"));
  state.scoreValid = validScore(map);
  state.observedAt = optionalText(json::find(map, "observed_at"));
  state.computedAt = optionalText(json::find(map, "computed_at"));
  state.observationMaxAgeSec = count(map, "observation_max_age_sec").value_or(120);
}

QString gradeOf(const Json &map, bool valid) {
  return valid ? textForm(map, "grade", QString()) : QStringLiteral("待评估");
}

template <typename T>
QList<T> objects(const Json *value) {
  QList<T> items;
  if (!value || !value->is_array()) return items;
  for (const Json &element : *value) {
    if (element.is_object()) items.append(T::fromJson(element));
  }
  return items;
}

}  // namespace

std::optional<qint64> AiFacilityScoreState::assessedScore() const {
  if (!scoreValid || scoreStatus != u"valid" || totalScore < 0 || totalScore > 100) return std::nullopt;
  return totalScore;
}

std::optional<qint64> isoEpochMicros(const QString &text) {
  const std::optional<QDateTime> parsed = time::parseIsoLenient(text);
  if (!parsed) return std::nullopt;
  // The reader keeps milliseconds; the fraction's fourth to sixth digits are added back here.
  static const QRegularExpression fraction(QStringLiteral("\\d:?\\d\\d[.,](\\d+)"));
  qint64 extra = 0;
  if (const QRegularExpressionMatch match = fraction.match(text); match.hasMatch()) {
    const QString digits = (match.captured(1) + QStringLiteral("000000")).mid(3, 3);
    extra = digits.toLongLong();
  }
  return parsed->toMSecsSinceEpoch() * 1000 + extra;
}

bool aiFacilityScoreIsFreshAt(const AiFacilityScoreState &state, qint64 nowEpochMicros) {
  if (!state.assessedScore()) return false;
  const std::optional<QString> reference = state.observedAt ? state.observedAt : state.computedAt;
  if (!reference) return false;
  const std::optional<qint64> observed = isoEpochMicros(*reference);
  if (!observed) return false;
  const qint64 ageMicros = nowEpochMicros - *observed;
  return ageMicros >= 0 && ageMicros / 1000000 < state.observationMaxAgeSec;
}

bool aiFacilityScoreIsFresh(const AiFacilityScoreState &state, std::optional<QDateTime> now) {
  const QDateTime at = now ? *now : QDateTime::currentDateTime();
  return aiFacilityScoreIsFreshAt(state, at.toMSecsSinceEpoch() * 1000);
}

AiFacilitySummary AiFacilitySummary::fromJson(const Json &map) {
  AiFacilitySummary summary;
  readScoreState(summary, map);
  summary.facilityPublicId = textForm(map, "facility_public_id", QString());
  summary.facilityName = textForm(map, "facility_name", QString());
  summary.grade = gradeOf(map, summary.scoreValid);
  summary.criticalCount = count(map, "critical_count").value_or(0);
  summary.warningCount = count(map, "warning_count").value_or(0);
  summary.issueCount = count(map, "issue_count").value_or(0);
  summary.updatedAt = optionalText(json::find(map, "updated_at"));
  summary.operatingStatus = textForm(map, "operating_status", QStringLiteral("unknown"));
  return summary;
}

AiFacilityIssue AiFacilityIssue::fromJson(const Json &map) {
  AiFacilityIssue issue;
  issue.severity = textForm(map, "severity", QStringLiteral("warning"));
  issue.title = textForm(map, "title", QString());
  issue.detail = textForm(map, "detail", QString());
  if (const Json *refs = json::find(map, "sensor_refs"); refs && refs->is_array()) {
    for (const Json &ref : *refs) {
      const QString text = looseText(&ref);
      if (!text.isEmpty()) issue.sensorRefs.append(text);
    }
  }
  issue.occurredAt = optionalText(json::find(map, "occurred_at"));
  return issue;
}

AiFacilityParameter AiFacilityParameter::fromJson(const Json &map) {
  AiFacilityParameter parameter;
  parameter.name = textForm(map, "name", QString());
  parameter.value = strictNumber(map, "value");
  parameter.normalMin = strictNumber(map, "normal_min");
  parameter.normalMax = strictNumber(map, "normal_max");
  parameter.observedAt = optionalText(json::find(map, "observed_at"));
  parameter.status = textForm(map, "status", QStringLiteral("missing_data"));
  return parameter;
}

AiFacilityDetail AiFacilityDetail::fromJson(const Json &map) {
  AiFacilityDetail detail;
  readScoreState(detail, map);
  detail.facilityPublicId = textForm(map, "facility_public_id", QString());
  detail.facilityName = textForm(map, "facility_name", QString());
  detail.grade = gradeOf(map, detail.scoreValid);
  detail.issues = objects<AiFacilityIssue>(json::find(map, "issues"));
  qint64 critical = 0;
  for (const AiFacilityIssue &issue : detail.issues) critical += issue.isCritical() ? 1 : 0;
  detail.criticalCount = count(map, "critical_count").value_or(critical);
  detail.warningCount = count(map, "warning_count").value_or(detail.issues.size() - critical);
  detail.issueCount = count(map, "issue_count").value_or(detail.issues.size());
  detail.parameters = objects<AiFacilityParameter>(json::find(map, "parameters"));
  return detail;
}

AiFacilityDashboardData AiFacilityDashboardData::fromJson(const Json &map) {
  AiFacilityDashboardData data;
  data.facilities = objects<AiFacilitySummary>(json::find(map, "facilities"));
  data.facilityDetails = objects<AiFacilityDetail>(json::find(map, "facility_details"));
  if (const Json *selected = json::find(map, "selected_detail"); selected && selected->is_object()) {
    AiFacilityDetail detail = AiFacilityDetail::fromJson(*selected);
    const QString id = detail.facilityPublicId.trimmed();
    const bool known = std::any_of(data.facilityDetails.cbegin(), data.facilityDetails.cend(),
                                   [&id](const AiFacilityDetail &d) { return d.facilityPublicId.trimmed() == id; });
    if (!known) data.facilityDetails.append(std::move(detail));
  }
  data.refreshIntervalSec = count(map, "refresh_interval_sec").value_or(5);
  return data;
}

}  // namespace veltro::monitoring
