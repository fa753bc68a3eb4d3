/*
 * Reads the quota limits, the usage and the quota window from JSON and writes them back under the
 * same camel case keys. The small readers at the top settle what an absent, null or unusable value
 * becomes, and the three fromJson methods differ only in the fields they fill. A value that is no
 * object leaves the defaults of the header in place. Nothing here compares usage with limits.
 */
#include "account/models/user_quota.h"

#include "account/models/account_json_readers.h"

namespace veltro::account {

using namespace account_json;

namespace {

// Absent, null and unreadable values all come out as 0, so the caller cannot tell them from a real
// zero.
qint64 readInt(const Json &object, std::string_view key) {
  return integerValue(json::find(object, key)).value_or(0);
}

// Absent only when the key is absent or null; anything else that is no integer reads as 0.
std::optional<qint64> readOptionalInt(const Json &object, std::string_view key) {
  // The pointer is kept so that "no limit given" stays apart from a limit of 0: a null gives no
  // value, while a text that is no integer gives 0.
  const Json *value = json::find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return integerValue(value).value_or(0);
}

// The fallback replaces only an absent or null value. A present text that is empty is kept, so it
// does not turn into "week".
QString readText(const Json &object, std::string_view key, const QString &fallback) {
  const Json *value = json::find(object, key);
  if (value == nullptr || value->is_null()) return fallback;
  return textOf(value);
}

// No value becomes JSON null, which readOptionalInt reads back as no value, so the round trip
// loses nothing.
Json optionalIntJson(const std::optional<qint64> &value) { return value ? Json(*value) : Json(); }

}  // namespace

// Only the weekly and daily limits can be absent; a missing storageBytes or aiLimit reads as 0.
UserQuotaLimits UserQuotaLimits::fromJson(const Json &object) {
  UserQuotaLimits limits;
  if (!object.is_object()) return limits;
  limits.storageBytes = readInt(object, "storageBytes");
  limits.aiLimit = readInt(object, "aiLimit");
  limits.aiWeeklyLimit = readOptionalInt(object, "aiWeeklyLimit");
  limits.aiDailyLimit = readOptionalInt(object, "aiDailyLimit");
  limits.aiUnlimited = _parseBool(json::find(object, "aiUnlimited"));
  limits.aiPeriodType = readText(object, "aiPeriodType", QStringLiteral("week"));
  limits.aiPeriodLabel = readText(object, "aiPeriodLabel", QString());
  return limits;
}

// All seven keys are written, the two optional limits as null when they have no value.
Json UserQuotaLimits::toJson() const {
  return Json{
      {"storageBytes", storageBytes},
      {"aiLimit", aiLimit},
      {"aiWeeklyLimit", optionalIntJson(aiWeeklyLimit)},
      {"aiDailyLimit", optionalIntJson(aiDailyLimit)},
      {"aiUnlimited", aiUnlimited},
      {"aiPeriodType", json::str(aiPeriodType)},
      {"aiPeriodLabel", json::str(aiPeriodLabel)},
  };
}

// Weekly and daily usage are plain numbers, unlike the matching limits: no report counts as
// nothing used.
UserQuotaUsage UserQuotaUsage::fromJson(const Json &object) {
  UserQuotaUsage usage;
  if (!object.is_object()) return usage;
  usage.storageUsedBytes = readInt(object, "storageUsedBytes");
  usage.aiUsed = readInt(object, "aiUsed");
  usage.aiWeeklyUsed = readInt(object, "aiWeeklyUsed");
  usage.aiDailyUsed = readInt(object, "aiDailyUsed");
  usage.aiPeriodType = readText(object, "aiPeriodType", QStringLiteral("week"));
  return usage;
}

Json UserQuotaUsage::toJson() const {
  return Json{
      {"storageUsedBytes", storageUsedBytes},
      {"aiUsed", aiUsed},
      {"aiWeeklyUsed", aiWeeklyUsed},
      {"aiDailyUsed", aiDailyUsed},
      {"aiPeriodType", json::str(aiPeriodType)},
  };
}

// The dates stay text as received; they are neither parsed nor checked for order.
UserQuotaWindow UserQuotaWindow::fromJson(const Json &object) {
  UserQuotaWindow window;
  if (!object.is_object()) return window;
  window.periodType = readText(object, "periodType", QStringLiteral("week"));
  window.periodLabel = readText(object, "periodLabel", QString());
  window.startDate = readText(object, "startDate", QString());
  window.endDate = readText(object, "endDate", QString());
  return window;
}

Json UserQuotaWindow::toJson() const {
  return Json{
      {"periodType", json::str(periodType)},
      {"periodLabel", json::str(periodLabel)},
      {"startDate", json::str(startDate)},
      {"endDate", json::str(endDate)},
  };
}

}  // namespace veltro::account
