/*
 * Reads one device's detail reply in a single pass, where any failed strict read abandons the
 * whole detail. Descriptive texts and coordinates go through the tolerant readers, units and lists
 * through the strict ones. The results cast to void are read for the type check alone and stored
 * nowhere.
 */
#include "monitoring/models/ai_device_detail.h"

#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

using namespace readers;

namespace {

// A list that must be a list of objects when present.
template <typename T>
QList<T> strictList(const Json *value, const char *key) {
  // Absent or null gives an empty list, but one bad element fails the whole read: [{}, 3] throws
  // instead of keeping the first entry.
  QList<T> items;
  if (!value || value->is_null()) return items;
  if (!value->is_array()) throw MonitoringTypeError(key);
  for (const Json &element : *value) {
    if (!element.is_object()) throw MonitoringTypeError(key);
    items.append(T::fromJson(element));
  }
  return items;
}

}  // namespace

AiDeviceDetail AiDeviceDetail::fromJson(const Json &map) {
  AiDeviceDetail detail;
  detail.location = looseText(pick(map, {"device_location", "location"}));
  detail.info = looseText(pick(map, {"device_info", "info"}));
  detail.remark = looseText(pick(map, {"device_remark", "remark"}));
  detail.unitName = strictText(map, "unit_name").value_or(QString());
  detail.unitSymbol = strictText(map, "unit_symbol").value_or(QString());
  detail.lat = number(pick(map, {"lat", "latitude"}));
  detail.lng = number(pick(map, {"lng", "longitude"}));
  detail.averages1h = strictList<DataPoint>(json::find(map, "averages_1h"), "averages_1h");
  detail.averages3h = strictList<DataPoint>(json::find(map, "averages_3h"), "averages_3h");
  detail.averages24h = strictList<DataPoint>(json::find(map, "averages_24h"), "averages_24h");
  // The error is raised with "state_timeline_14d" even when the records came from
  // "on_off_records_14d".
  detail.onOffRecords =
      strictList<OnOffRecord>(pick(map, {"state_timeline_14d", "on_off_records_14d"}), "state_timeline_14d");
  (void)strictText(map, "name");
  (void)strictInteger(map, "type");
  (void)strictNumber(map, "yuzhi_converted");
  (void)strictText(map, "coord_system");
  (void)strictText(map, "location_source");
  (void)strictText(map, "fixed_mode");
  return detail;
}

}  // namespace veltro::monitoring
