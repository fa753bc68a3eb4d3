#pragma once
// The facility dashboard's board: ordering of facilities and issues, the current score rule, and the
// small views the section composes (divider, facility card, count tag, issue header, compact issue
// card, issue group, expand handle). The views hold no state of their own.

#include "monitoring/models/ai_facility_dashboard_data.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace veltro::devices {

struct ScopedIssue {
  QString facilityPublicId;
  QString facilityName;
  monitoring::AiFacilityIssue issue;
};

// The score to show now: none while an error is held, or when the score is not assessed or not
// fresh (observed_at, else computed_at, must be readable and younger than its maximum age).
[[nodiscard]] std::optional<qint64> currentFacilityScore(const monitoring::AiFacilityDetail &detail, bool hasError,
                                                         qint64 nowEpochMicros);
[[nodiscard]] monitoring::AiFacilityDetail fallbackDetailFromSummary(const monitoring::AiFacilitySummary &summary);
// The summaries as details (their own detail, else one made from the summary), in board order.
[[nodiscard]] QList<monitoring::AiFacilityDetail> sortedFacilityItems(const monitoring::AiFacilityDashboardData &data,
                                                                      bool hasError, qint64 nowEpochMicros);
[[nodiscard]] QList<ScopedIssue> collectIssues(const QList<monitoring::AiFacilityDetail> &items);
[[nodiscard]] QColor gradeColor(const QString &grade);

struct FacilityCardInputs {
  QString facilityName;
  std::optional<qint64> score;
  QString gradeText;
  QColor gradeColor;
  qint64 criticalCount = 0;
  qint64 warningCount = 0;
  std::optional<QString> observedAt;
  std::optional<QString> computedAt;
  QString scoreStatus;
};

// "采样: …" / "评估: …" with the first "T" as a blank, or "采样: --".
[[nodiscard]] QString facilityTimeLine(const std::optional<QString> &observedAt, const std::optional<QString> &computedAt);
// The neutral tag of a card without counts and without a current score.
[[nodiscard]] QString neutralScoreTag(const QString &scoreStatus);

[[nodiscard]] QWidget *makeSectionDivider(const QString &label, QWidget *parent);
[[nodiscard]] QWidget *makeFacilityCard(const FacilityCardInputs &inputs, QWidget *parent);
[[nodiscard]] QWidget *makeIssueHeader(qint64 critical, qint64 warning, bool expanded, bool canExpand,
                                       std::function<void()> toggle, QWidget *parent);
[[nodiscard]] QWidget *makeCompactIssueCard(const ScopedIssue &issue, QWidget *parent);
[[nodiscard]] QWidget *makeIssueGroup(const QString &label, const QColor &color, const QList<ScopedIssue> &issues,
                                      QWidget *parent);
[[nodiscard]] QWidget *makeExpandHandle(bool expanded, qsizetype count, std::function<void()> onTap, QWidget *parent);

}  // namespace veltro::devices
