// The records of the smart device endpoint: a JSON document read as a device state reply, a
// command object, a measurement, a node and a telemetry fact row. Only the failures the records
// name may leave the builders, and what they accept keeps the records' invariants.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "devices/models/enterprise_drawing_state.h"
#include "devices/models/smart_device.h"
#include "devices/models/smart_json.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"
#include "devices/services/smart_device_service.h"

#include <cmath>
#include <stdexcept>

using namespace veltro;
using namespace veltro::devices;

namespace {

void checkSnapshot(const SmartOutputState &state) {
  FUZZ_CHECK(state.bootId.size() == 16);
  FUZZ_CHECK(state.uptimeMs >= 0 && state.uptimeMs <= 4294967295LL);
  FUZZ_CHECK(state.quality == u"ok" || state.quality == u"clock_unverified");
  FUZZ_CHECK(state.sampledAt.has_value() == (state.quality == u"ok"));
  for (const auto &mv : state.aoMillivolts) FUZZ_CHECK(!mv || (*mv >= 0 && *mv <= 10000));
  // A snapshot is never newer than itself, and newer than nothing exactly when it may be chosen.
  FUZZ_CHECK(!state.isNewerThan(state));
  FUZZ_CHECK(state.isNewerThan(std::nullopt));
}

template <typename F>
void guarded(F call) {
  try {
    call();
  } catch (const api::ApiException &) {
  } catch (const api::ApiTypeError &) {
  } catch (const api::ArgumentError &) {
  } catch (const std::range_error &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!parsed) return 0;
  const Json &value = *parsed;
  static SmartDeviceService service(QStringLiteral("c"), QStringLiteral("t"));

  if (const auto number = smartNumber(value)) FUZZ_CHECK(std::isfinite(*number));
  guarded([&] {
    if (const auto state = smartOutputState(&value)) checkSnapshot(*state);
  });
  guarded([&] {
    const SmartReceipt receipt = smartReceipt(smartMap(value));
    FUZZ_CHECK(!(receipt.pending() && SmartReceipt::isSettledStatus(receipt.status)));
    FUZZ_CHECK(!receipt.label().isEmpty());
    if (receipt.outputState) checkSnapshot(*receipt.outputState);
  });
  guarded([&] {
    const SmartDevice device = service._device(smartMap(smartFind(value, "device") ? *smartFind(value, "device") : Json()), value);
    if (device.outputState) checkSnapshot(*device.outputState);
    for (const SmartMeasurement &m : device.measurements) {
      FUZZ_CHECK(m.rangeMin.has_value() == m.rangeMax.has_value());
      if (m.rangeMin) FUZZ_CHECK(*m.rangeMin < *m.rangeMax);
      (void)m.qualityLabel(m.readAt);
    }
  });
  if (const auto range = smartMeasurementRange(value)) {
    FUZZ_CHECK(std::isfinite(range->first) && std::isfinite(range->second) && range->first < range->second);
  }
  guarded([&] {
    const SmartNode node = SmartNode::fromJson(smartMap(value), QStringLiteral("d"));
    if (node.isOutput()) (void)node.action(true, smartNumber(smartFind(value, "value")));
  });
  const std::optional<QString> state = enterpriseDrawingState(value, QDateTime::fromSecsSinceEpoch(1714521600, Qt::UTC));
  FUZZ_CHECK(state.has_value() == enterpriseDrawingColor(state).has_value());
  FUZZ_CHECK(!enterpriseDeviceSummary(value).isEmpty());
  return 0;
}
