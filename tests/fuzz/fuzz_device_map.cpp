// The device map readers and the map position conversion on any JSON object: heat cells stay within
// 0..1 with a positive radius, only a tianditu configuration counts as configured, and every
// position the conversion accepts is a real one; a converted GCJ-02 position maps forward onto the
// given one.

#include "fuzz_support.h"
#include "monitoring/models/ai_device_map_models.h"
#include "monitoring/models/monitoring_readers.h"
#include "monitoring/utils/map_coordinates.h"

#include <cmath>

using namespace veltro;
using namespace veltro::monitoring;

namespace {

void checkPosition(const QString &system, double lat, double lng) {
  const std::optional<AiDeviceMapCoordinate> converted = geographicMapCoordinate(system, lat, lng);
  if (!converted) return;
  FUZZ_CHECK(std::isfinite(converted->lat) && std::isfinite(converted->lng));
  FUZZ_CHECK(std::abs(converted->lat) <= 91 && std::abs(converted->lng) <= 181);
  const QString key = system.toUpper().remove(u'-');
  if (key == u"GCJ02" && (lat != converted->lat || lng != converted->lng)) {
    const auto [dLat, dLng] = detail::_gcjOffset(converted->lat, converted->lng);
    FUZZ_CHECK(std::abs(converted->lat + dLat - lat) < 1e-6 && std::abs(converted->lng + dLng - lng) < 1e-6);
  }
}

void readAll(const Json &object) {
  const AiDeviceMapConfig config = AiDeviceMapConfig::fromJson(object);
  if (config.configured) FUZZ_CHECK(config.provider.toLower() == u"tianditu");
  FUZZ_CHECK(!config.coordSystem.isEmpty());
  const AiDeviceHeatmapPoint cell = AiDeviceHeatmapPoint::fromJson(object);
  FUZZ_CHECK(cell.value >= 0 && cell.value <= 1);
  FUZZ_CHECK(std::isfinite(cell.radiusMeters) && cell.radiusMeters > 0);
  checkPosition(cell.coordSystem, cell.lat, cell.lng);
  const AiDeviceGeofence fence = AiDeviceGeofence::fromJson(object);
  for (const AiDeviceMapCoordinate &point : fence.points) checkPosition(point.coordSystem, point.lat, point.lng);
  try {
    const AiDeviceMapPoint point = AiDeviceMapPoint::fromJson(object);
    FUZZ_CHECK(!point.id().isEmpty());
    if (point.item.lat && point.item.lng) checkPosition(point.item.coordSystem, *point.item.lat, *point.item.lng);
  } catch (const MonitoringTypeError &) {
  }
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
