#include "monitoring/models/data_point.h"

#include "foundation/text/date_time.h"
#include "monitoring/models/monitoring_log.h"
#include "monitoring/models/monitoring_readers.h"

VELTRO_LOG_AREA(lcMonitoring, "Monitoring")

namespace veltro::monitoring {

using namespace readers;

DataPoint DataPoint::fromJson(const Json &map) {
  DataPoint point;
  const Json *time = json::find(map, "time");
  // Without a zone a sample's time is a wall time of the screens' one clock (UTC+8).
  if (time && time->is_string()) point.time = time::parseIsoUtc8(json::qstr(time->get_ref<const std::string &>()));
  if (!point.time) {
    qCDebug(lcMonitoring).noquote() << "Error parsing date for DataPoint:" << plainText(time).left(64)
                                    << "- not an ISO 8601 date and time";
  }
  point.value = strictNumber(map, "value").value_or(0.0);
  return point;
}

QList<DataPoint> timedDataPoints(const QList<DataPoint> &points) {
  QList<DataPoint> timed;
  for (const DataPoint &point : points) {
    if (point.time) timed.append(point);
  }
  return timed;
}

ChartDataPoint ChartDataPoint::fromJson(const Json &map) {
  ChartDataPoint point;
  point.time = strictText(map, "time").value_or(QString());
  point.value = strictNumber(map, "value");
  return point;
}

}  // namespace veltro::monitoring
