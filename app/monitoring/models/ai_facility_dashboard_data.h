#pragma once
// The facility dashboard reply (score contract "2"): each treatment facility with its operating
// score, grade, open issues and monitored parameters. AiFacilityScoreState and
// aiFacilityScoreIsFresh are the one place where the score rules live; views take a score only
// through them.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::monitoring {

struct AiFacilityScoreState {
  qint64 totalScore = 0;  // the legacy score; shown only through assessedScore()
  QString scoreStatus = QStringLiteral("unknown");
  bool scoreValid = false;
  std::optional<QString> observedAt;  // when the measurements behind the score were taken
  std::optional<QString> computedAt;  // when the score was computed
  qint64 observationMaxAgeSec = 120;

  // The score when the service marks it valid and it lies within 0..100; none otherwise.
  [[nodiscard]] std::optional<qint64> assessedScore() const;
};

// Whether an assessed score is recent enough to show: its reference time (observedAt, else
// computedAt) must be readable and 0 <= age < observationMaxAgeSec, exact to the microsecond. A score
// with neither time is not fresh. `now` defaults to the current time.
[[nodiscard]] bool aiFacilityScoreIsFresh(const AiFacilityScoreState &state,
                                          std::optional<QDateTime> now = std::nullopt);
// The same against a time in microseconds since the epoch.
[[nodiscard]] bool aiFacilityScoreIsFreshAt(const AiFacilityScoreState &state, qint64 nowEpochMicros);
// The instant of an ISO 8601 text in microseconds since the epoch (a text without a zone is local
// time); none when it cannot be read.
[[nodiscard]] std::optional<qint64> isoEpochMicros(const QString &text);

struct AiFacilitySummary : AiFacilityScoreState {
  QString facilityPublicId;
  QString facilityName;
  QString grade;
  qint64 criticalCount = 0;
  qint64 warningCount = 0;
  qint64 issueCount = 0;
  std::optional<QString> updatedAt;
  QString operatingStatus = QStringLiteral("unknown");  // "stopped" marks a facility at rest

  // Throws MonitoringTypeError for a count or age that is present and not a number.
  [[nodiscard]] static AiFacilitySummary fromJson(const Json &map);
};

struct AiFacilityIssue {
  QString severity = QStringLiteral("warning");
  QString title;
  QString detail;
  QStringList sensorRefs;
  std::optional<QString> occurredAt;

  [[nodiscard]] bool isCritical() const { return severity.toLower() == u"critical"; }
  [[nodiscard]] bool isWarning() const { return !isCritical(); }

  [[nodiscard]] static AiFacilityIssue fromJson(const Json &map);
};

struct AiFacilityParameter {
  QString name;
  std::optional<double> value;
  std::optional<double> normalMin;
  std::optional<double> normalMax;
  std::optional<QString> observedAt;
  QString status = QStringLiteral("missing_data");

  // Throws MonitoringTypeError for a value or bound that is present and not a number.
  [[nodiscard]] static AiFacilityParameter fromJson(const Json &map);
};

struct AiFacilityDetail : AiFacilityScoreState {
  QString facilityPublicId;
  QString facilityName;
  QString grade;
  QList<AiFacilityIssue> issues;
  qint64 criticalCount = 0;
  qint64 warningCount = 0;
  qint64 issueCount = 0;
  QList<AiFacilityParameter> parameters;

  // Throws MonitoringTypeError for a count, age or parameter value that is present and not a number.
  [[nodiscard]] static AiFacilityDetail fromJson(const Json &map);
};

struct AiFacilityDashboardData {
  QList<AiFacilitySummary> facilities;
  QList<AiFacilityDetail> facilityDetails;
  qint64 refreshIntervalSec = 5;

  // Throws MonitoringTypeError as the readers of its parts do.
  [[nodiscard]] static AiFacilityDashboardData fromJson(const Json &map);
};

}  // namespace veltro::monitoring
