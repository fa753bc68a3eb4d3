// The AI sensor device readers (list item, detail, chart data, samples, run-state periods) on any
// JSON object: they either read it or refuse it with a type error; a label normalises to itself and
// a chart never gets a sample without a time.

#include "fuzz_support.h"
#include "monitoring/models/ai_device_detail.h"
#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"
#include "monitoring/models/monitoring_readers.h"

using namespace veltro;
using namespace veltro::monitoring;

namespace {

template <typename F>
void refusedOrRead(F read) {
  try {
    read();
  } catch (const MonitoringTypeError &) {
  }
}

void readAll(const Json &object) {
  refusedOrRead([&] {
    const AiDeviceListItem item = AiDeviceListItem::fromJson(object);
    FUZZ_CHECK(normalizeAiDeviceStatus(item.status) == item.status);
    FUZZ_CHECK(aiDeviceStatusColor(item.status) == item.statusColor());
    FUZZ_CHECK(!item.coordSystem.isEmpty());
  });
  refusedOrRead([&] {
    const AiDeviceDetail detail = AiDeviceDetail::fromJson(object);
    for (const DataPoint &point : timedDataPoints(detail.averages1h)) FUZZ_CHECK(point.time && point.time->isValid());
    for (const OnOffRecord &record : detail.onOffRecords) FUZZ_CHECK(!record.stateLabel.isEmpty());
  });
  refusedOrRead([&] { (void)AiDeviceDetailData::fromJson(object); });
  refusedOrRead([&] { (void)OnOffRecord::fromJson(object); });
  refusedOrRead([&] { (void)DataPoint::fromJson(object); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> document = json::tryParse(fuzz::bytes(data, size));
  if (!document) return 0;
  if (document->is_object()) readAll(*document);
  if (document->is_array()) {
    for (const Json &element : *document) {
      if (element.is_object()) readAll(element);
    }
  }
  return 0;
}
