/*
 * Reads one element of the device list, mixing strict readers for ids, name and time with tolerant
 * ones for descriptions and coordinates. A strict failure leaves no partial item. The status is
 * normalised here once, and statusColor() and statusIcon() work from that label.
 */
#include "monitoring/models/ai_device_list_item.h"

#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

using namespace readers;

AiDeviceListItem AiDeviceListItem::fromJson(const Json &map) {
  AiDeviceListItem item;
  item.machineId = strictText(map, "machine_id").value_or(QString());
  item.sensorId = strictText(map, "sensor_id").value_or(QString());
  item.name = strictText(map, "name").value_or(QStringLiteral("未知设备"));
  item.location = looseText(pick(map, {"device_location", "location"}));
  item.info = looseText(pick(map, {"device_info", "info"}));
  item.remark = looseText(pick(map, {"device_remark", "remark"}));
  item.status = normalizeAiDeviceStatus(json::find(map, "status"));
  item.latestTime = strictText(map, "latest_time");
  item.lat = number(pick(map, {"lat", "latitude"}));
  item.lng = number(pick(map, {"lng", "longitude"}));
  // strictText runs first for its type check, then the raw value or a null goes on to the reader.
  // The readers:: prefix is needed because the member coordSystem hides the function's name here.
  item.coordSystem = readers::coordSystem(strictText(map, "coord_system") ? json::find(map, "coord_system") : nullptr);
  // Read for their type only: a wrong kind here means the reply is not what the views expect.
  (void)strictNumber(map, "latest_value_raw");
  (void)strictNumber(map, "yuzhi");
  (void)strictInteger(map, "type");
  (void)strictText(map, "location_source");
  (void)strictText(map, "fixed_mode");
  return item;
}

}  // namespace veltro::monitoring
