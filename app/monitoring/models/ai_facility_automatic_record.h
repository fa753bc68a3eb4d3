#pragma once
// One operating record that the service's automatic recording wrote for a production cycle. The
// reader is strict: a record that is not an automatic production record, has an unknown status or
// an incomplete saved form is refused with a message, so no half-understood record is shown.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace veltro::monitoring {

struct AiFacilityAutomaticRecord {
  qint64 id = 0;
  QString facilityName;
  QString reportTitle;
  QString recordStatus;  // "running", "complete" or "incomplete"
  QString dataCompleteness;
  QString observationStatus;
  qint64 durationSeconds = 0;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> endedAt;  // none while running
  Json automaticRecord = Json::object();
  std::optional<Json> formRecord;

  // Throws MonitoringFormatError with the refusal's message, or MonitoringTypeError for a
  // "missingFieldCount" that is not a number.
  [[nodiscard]] static AiFacilityAutomaticRecord fromJson(const Json &map);
};

}  // namespace veltro::monitoring
