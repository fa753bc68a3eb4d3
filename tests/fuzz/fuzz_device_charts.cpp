// The device charts' rules on any detail or chart reply: the overview point comes from a list of the
// reply and has a time, the trend and single ranges are ordered, and the comparison's range mode
// keeps every plotted value within 0 to 100.

#include "fuzz_support.h"
#include "monitoring/models/ai_device_detail.h"
#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/monitoring_readers.h"
#include "devices/widgets/ai_device_detail_dialog.h"
#include "devices/widgets/ai_device_map_static_preview.h"
#include "devices/widgets/device_chart_rules.h"

#include <cmath>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::monitoring;

namespace {

// Reads one object in three independent ways. The detail and the data readers have a try block
// each, so a MonitoringTypeError from the first doesn't keep the second from running. The map
// payload and overview point calls stand outside both, so a throw from them ends the run as a
// failure.
void readAll(const Json &object) {
  FUZZ_CHECK(extractMapPayloadList(object, {QStringLiteral("points"), QStringLiteral("devices")}).is_array());
  if (const std::optional<DataPoint> point = readOverviewPoint(object)) {
    FUZZ_CHECK(point->time && point->time->isValid() && std::isfinite(point->value));
  }
  try {
    const AiDeviceDetail detail = AiDeviceDetail::fromJson(object);
    for (const QList<DataPoint> *series : {&detail.averages1h, &detail.averages3h, &detail.averages24h}) {
      if (const std::optional<TrendChartRange> range = trendChartRange(*series)) {
        // The comparison is strict: a series whose values are all equal must still get a range
        // with height, since a minY and maxY of 5 would fail here.
        FUZZ_CHECK(range->maxY > range->minY && range->interval >= range->step);
      }
      (void)trendChartShowsDate(*series);
    }
  } catch (const MonitoringTypeError &) {
  }
  try {
    const AiDeviceDetailData data = AiDeviceDetailData::fromJson(object);
    if (const std::optional<SingleChartPlot> plot = singleChartPlot(data)) {
      // Unlike the trend range, equal top and bottom pass; only a reversed range fails.
      FUZZ_CHECK(!(plot->range.top < plot->range.bottom));
    }
    AiDeviceListItem device;
    device.machineId = QStringLiteral("m");
    // The data is filed under the key of the one device in the list, so list and map agree.
    const QList<CompareSeries> series = buildCompareSeries({device}, {{device.key(), data}});
    const ComparePlot plot = comparePlot(series, CompareDisplayMode::range);
    for (const QList<QPointF> &line : plot.lines) {
      // A NaN y fails both comparisons, so it is refused just like -1 or 101.
      for (const QPointF &point : line) FUZZ_CHECK(point.y() >= 0 && point.y() <= 100);
    }
    (void)comparePlot(series, CompareDisplayMode::baseline);
  } catch (const MonitoringTypeError &) {
  }
}

}  // namespace

// Input that doesn't parse, or whose top level isn't an object, ends early with 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> document = json::tryParse(fuzz::bytes(data, size));
  if (!document) return 0;
  if (document->is_object()) readAll(*document);
  return 0;
}
