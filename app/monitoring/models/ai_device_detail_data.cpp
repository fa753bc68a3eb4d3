/*
 * Reads the chart reply of one device, keeping the unit, the measuring range and the five-minute
 * samples. The other fields are read for their type and dropped, so a reply can be refused over a
 * value that is not kept. Chart lists are read tolerantly, unlike the lists of AiDeviceDetail,
 * which throw on a wrong shape.
 */
#include "monitoring/models/ai_device_detail_data.h"

#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

using namespace readers;

namespace {

// Chart samples of a list; a value that is not a list gives none, elements that are not objects
// are skipped.
QList<ChartDataPoint> chartPoints(const Json *value) {
  QList<ChartDataPoint> points;
  if (!value || !value->is_array()) return points;
  for (const Json &element : *value) {
    if (element.is_object()) points.append(ChartDataPoint::fromJson(element));
  }
  return points;
}

// Returns nothing: its only effect is the error a strict read raises. A value that is not a list,
// and entries that are not objects, pass unchecked.
void checkTimeline(const Json *value) {
  if (!value || !value->is_array()) return;
  for (const Json &element : *value) {
    if (!element.is_object()) continue;
    (void)strictBool(element, "online");
    (void)strictBool(element, "running");
    (void)strictBool(element, "is_current");
    (void)strictNumber(element, "duration_sec");
  }
}

}  // namespace

AiDeviceDetailData AiDeviceDetailData::fromJson(const Json &map) {
  const Json *inner = json::find(map, "data");
  // Both branches are existing objects, so source refers into map without a copy. When "data" is
  // an object, fields beside it are ignored.
  const Json &source = inner && inner->is_object() ? *inner : map;
  AiDeviceDetailData data;
  data.unitSymbol = strictText(source, "unit_symbol");
  data.typeRangeMin = strictNumber(source, "type_range_min");
  data.typeRangeMax = strictNumber(source, "type_range_max");
  data.averages5min = chartPoints(json::find(source, "averages_5min"));
  (void)strictText(source, "name");
  (void)strictInteger(source, "type");
  (void)strictText(source, "unit_name");
  (void)strictText(source, "coord_system");
  (void)strictText(source, "location_source");
  (void)strictText(source, "fixed_mode");
  (void)strictNumber(source, "yuzhi_converted");
  // The longer averages are parsed and discarded, so whatever ChartDataPoint::fromJson raises for
  // an element still fails the read.
  for (const char *key : {"averages_1h", "averages_3h", "averages_24h"}) (void)chartPoints(json::find(source, key));
  checkTimeline(pick(source, {"state_timeline_14d", "on_off_records_14d"}));
  return data;
}

}  // namespace veltro::monitoring
