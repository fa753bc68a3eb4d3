#pragma once
// One device's detail: hourly and daily averages and its 14-day run-state timeline (the detail
// reply without "get_s").

#include "foundation/json/json.h"
#include "monitoring/models/data_point.h"
#include "monitoring/models/on_off_record.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::monitoring {

struct AiDeviceDetail {
  QString location;
  QString info;
  QString remark;
  QString unitName;
  QString unitSymbol;
  std::optional<double> lat;
  std::optional<double> lng;
  QList<DataPoint> averages1h;
  QList<DataPoint> averages3h;
  QList<DataPoint> averages24h;
  QList<OnOffRecord> onOffRecords;

  // Throws MonitoringTypeError where the device line's contract names a type.
  [[nodiscard]] static AiDeviceDetail fromJson(const Json &map);
};

}  // namespace veltro::monitoring
