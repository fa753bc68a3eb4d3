// The HJ 212 dashboard reader on any JSON object: it never fails, every station has a name, every
// metric with a code has a name, model items are never blank, and a model type's wire value reads
// back as the same type.

#include "foundation/text/text_patterns.h"
#include "fuzz_support.h"
#include "monitoring/models/hj212_device_dashboard.h"

using namespace veltro;
using namespace veltro::monitoring;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> document = json::tryParse(fuzz::bytes(data, size));
  if (!document || !document->is_object()) return 0;
  const Hj212DeviceDashboard dashboard = Hj212DeviceDashboard::fromJson(*document);
  for (const Hj212DeviceSummary &station : dashboard.devices) FUZZ_CHECK(!station.name.isEmpty());
  for (const Hj212DeviceMetric &metric : dashboard.metrics) FUZZ_CHECK(metric.code.isEmpty() || !metric.name.isEmpty());
  for (const Hj212ModelResult &result : dashboard.modelResults) {
    for (const QString &item : result.items) FUZZ_CHECK(!item.isEmpty() && item == text::trimEcma(item));
    const Json wire = json::str(result.type.wireValue());
    FUZZ_CHECK(Hj212ModelType::fromValue(&wire) == result.type);
  }
  if (dashboard.selectedMn) FUZZ_CHECK(!dashboard.selectedMn->isEmpty());
  return 0;
}
