#pragma once
// The quotas of an account tier and what has been used of them. Keys are read in camel case only.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::account {

struct UserQuotaLimits {
  qint64 storageBytes = 0;
  qint64 aiLimit = 0;
  std::optional<qint64> aiWeeklyLimit;
  std::optional<qint64> aiDailyLimit;
  bool aiUnlimited = false;
  QString aiPeriodType = QStringLiteral("week");
  QString aiPeriodLabel;

  // A non-object value gives the defaults.
  [[nodiscard]] static UserQuotaLimits fromJson(const Json &object);
  [[nodiscard]] Json toJson() const;
  friend bool operator==(const UserQuotaLimits &, const UserQuotaLimits &) = default;
};

struct UserQuotaUsage {
  qint64 storageUsedBytes = 0;
  qint64 aiUsed = 0;
  qint64 aiWeeklyUsed = 0;
  qint64 aiDailyUsed = 0;
  QString aiPeriodType = QStringLiteral("week");

  [[nodiscard]] static UserQuotaUsage fromJson(const Json &object);
  [[nodiscard]] Json toJson() const;
  friend bool operator==(const UserQuotaUsage &, const UserQuotaUsage &) = default;
};

struct UserQuotaWindow {
  QString periodType = QStringLiteral("week");
  QString periodLabel;
  QString startDate;
  QString endDate;

  [[nodiscard]] static UserQuotaWindow fromJson(const Json &object);
  [[nodiscard]] Json toJson() const;
  friend bool operator==(const UserQuotaWindow &, const UserQuotaWindow &) = default;
};

}  // namespace veltro::account
