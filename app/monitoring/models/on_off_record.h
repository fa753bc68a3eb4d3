#pragma once
// One run-state period of a device in the last 14 days.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace veltro::monitoring {

struct OnOffRecord {
  // None when the service sent no readable start: the period is kept but not placed on the
  // timeline as if it had started now.
  std::optional<QDateTime> startTime;
  std::optional<QDateTime> endTime;  // none while the period is still running
  qint64 durationSec = 0;
  QString stateLabel;
  bool online = false;
  bool running = false;
  QString note;
  bool isCurrent = false;

  // Throws MonitoringTypeError for flags that are not booleans or a duration that is not a number.
  [[nodiscard]] static OnOffRecord fromJson(const Json &map);
};

}  // namespace veltro::monitoring
