#pragma once
// One device of the AI sensor line (an element of "devices" in the device list reply). A device is
// one sensor on one machine: it is keyed by the pair of ids, never by either alone.

#include "foundation/json/json.h"
#include "monitoring/models/ai_device_status.h"

#include <QString>
#include <optional>

namespace veltro::monitoring {

struct AiDeviceListItem {
  QString machineId;
  QString sensorId;
  QString name;
  QString location;
  QString info;
  QString remark;
  QString status;  // normalised label
  std::optional<QString> latestTime;
  std::optional<double> lat;
  std::optional<double> lng;
  QString coordSystem;

  // Throws MonitoringTypeError where the device line's contract names a type.
  [[nodiscard]] static AiDeviceListItem fromJson(const Json &map);

  [[nodiscard]] QString key() const { return machineId + QStringLiteral("::") + sensorId; }
  [[nodiscard]] quint32 statusColor() const { return aiDeviceStatusColor(status); }
  [[nodiscard]] AiDeviceStatusIcon statusIcon() const { return aiDeviceStatusIcon(status); }
};

}  // namespace veltro::monitoring
