// The device map's page events and its data on any input: an event read from the text has a known
// kind, a device id, or a finite coordinate in range; points, heat cells and fences read from a JSON
// object make a data constant that parses back as JSON and holds no "<".

#include "fuzz_support.h"
#include "devices/models/ai_device_map_document.h"
#include "monitoring/models/monitoring_readers.h"

#include <cmath>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::monitoring;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  if (const std::optional<AiDeviceMapEvent> event = readMapEvent(QString::fromUtf8(input))) {
    if (event->type == AiDeviceMapEvent::Type::View) FUZZ_CHECK(event->zoom >= 1 && event->zoom <= 20);
    if (event->type == AiDeviceMapEvent::Type::Coordinate || event->type == AiDeviceMapEvent::Type::View) {
      FUZZ_CHECK(std::isfinite(event->lat) && std::isfinite(event->lng));
      FUZZ_CHECK(std::abs(event->lat) <= 90 && std::abs(event->lng) <= 180);
    }
  }
  const std::optional<Json> document = json::tryParse(input);
  if (!document || !document->is_object()) return 0;
  QList<AiDeviceMapPoint> points;
  try {
    points.append(AiDeviceMapPoint::fromJson(*document));
  } catch (const MonitoringTypeError &) {
  }
  MapDocumentExtras extras;
  extras.heatmapPoints.append(AiDeviceHeatmapPoint::fromJson(*document));
  extras.geofences.append(AiDeviceGeofence::fromJson(*document));
  if (const Json *id = json::find(*document, "bridgeId"); id && id->is_string()) extras.bridgeId = json::qstr(id->get<std::string>());
  const QByteArray mapData = mapDocumentData(points, extras);
  FUZZ_CHECK(!mapData.contains('<'));
  const std::optional<Json> back = json::tryParse(mapData);
  FUZZ_CHECK(back && back->is_object() && back->at("points").size() <= 1);
  const AiDeviceMapConfig config = AiDeviceMapConfig::fromJson(*document);
  if (const std::optional<QString> script = tiandituScriptUrl(config)) FUZZ_CHECK(script->startsWith(u"https://"));
  (void)buildTiandituMapHtml(config, points, extras);
  return 0;
}
