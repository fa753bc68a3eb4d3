#pragma once
// The device map as one self-contained HTML page for a web view: points, heat cells and fences on a
// Tianditu map, with place search, locating, coordinate picking, distance measuring and a satellite
// view. The page reports events (JSON objects) to its host; the host never sends anything back.
// Positions pass through monitoring::geographicMapCoordinate first, so a position that cannot be placed is
// simply left out.

#include "monitoring/models/ai_device_map_models.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::devices {

// The Tianditu JS API endpoint is a build setting (BuildConfig::mapScriptEndpoint()): only its host
// with the path "/api" is accepted as script address.
// The centre (lat, lng) of a map without points, at zoom 11.
inline constexpr double kMapDefaultCenterLat = 31.2304;
inline constexpr double kMapDefaultCenterLng = 121.4737;

// The script address with exactly "v=4.0" and "tk", or none without a usable address and key.
[[nodiscard]] std::optional<QString> tiandituScriptUrl(const monitoring::AiDeviceMapConfig &config);

// The first of `keys` whose value is a list; else the same search inside "result" (at every level);
// else an empty list.
[[nodiscard]] Json extractMapPayloadList(const Json &map, const QStringList &keys);

// "&", '"', "<", ">" as entities, in that order; the apostrophe stays.
[[nodiscard]] QString escapeMapHtml(const QString &text);

// Where the map stands: its centre and zoom level.
struct MapView {
  double lng = 0;
  double lat = 0;
  int zoom = 0;
};

struct MapDocumentExtras {
  std::optional<QString> bridgeId;  // the device map never sets one
  // Where the user left the map: a page made anew (a layer switched) opens there, not fitted anew.
  std::optional<MapView> view;
  QList<monitoring::AiDeviceGeofence> geofences;
  QList<monitoring::AiDeviceHeatmapPoint> heatmapPoints;
};

// The page, or the message document when the map is not configured or has no usable script
// address. Never fails.
[[nodiscard]] QString buildTiandituMapHtml(const monitoring::AiDeviceMapConfig &config,
                                           const QList<monitoring::AiDeviceMapPoint> &points,
                                           const MapDocumentExtras &extras = {});

// Only the map data constant of the page (JSON, every "<" written as \u003c), for tests and the
// benchmark.
[[nodiscard]] QByteArray mapDocumentData(const QList<monitoring::AiDeviceMapPoint> &points,
                                         const MapDocumentExtras &extras);

// One event of the page, as its host reads it. Outside text: anything else is ignored.
struct AiDeviceMapEvent {
  enum class Type { Ready, Error, Device, Coordinate, LocationError, View, Other };
  Type type = Type::Other;
  QString id;               // Device
  double lng = 0;           // Coordinate, View
  double lat = 0;           // Coordinate, View
  int zoom = 0;             // View
  QString coordSystem;      // Coordinate
};

// The event of a JSON text, or none for a text that is not a JSON object with a text "type", a
// "device" without a text id, or a "coordinate" or "view" without finite numbers in range.
[[nodiscard]] std::optional<AiDeviceMapEvent> readMapEvent(const QString &text);

}  // namespace veltro::devices
