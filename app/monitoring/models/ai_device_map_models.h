#pragma once
// The device map's models: configuration, device points, heat cells and electronic fences, each read
// tolerantly from one element of its reply. Only a point can fail, through its device part.

#include "foundation/json/json.h"
#include "monitoring/models/ai_device_list_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::monitoring {

struct AiDeviceMapCoordinate {
  double lat = 0;
  double lng = 0;
  QString coordSystem;  // as the source wrote it

  friend bool operator==(const AiDeviceMapCoordinate &, const AiDeviceMapCoordinate &) = default;
};

struct AiDeviceMapConfig {
  bool configured = false;
  QString provider = QStringLiteral("tianditu");
  QString coordSystem = QStringLiteral("CGCS2000");
  std::optional<QString> jsApiUrl;
  std::optional<QString> webJsKey;  // served by the service only, never part of the client
  std::optional<QString> message = QStringLiteral("地图服务未配置");

  // A default-made config is the one the map starts with before any reply.
  [[nodiscard]] static AiDeviceMapConfig fromJson(const Json &map);
};

struct AiDeviceMapPoint {
  AiDeviceListItem item;
  QString serverId;
  QString deviceKind;
  QString source;
  std::optional<QString> mn;  // the HJ 212 station number

  // Throws MonitoringTypeError as AiDeviceListItem::fromJson does.
  [[nodiscard]] static AiDeviceMapPoint fromJson(const Json &map);

  [[nodiscard]] bool isHj212() const;
  [[nodiscard]] QString id() const;
  // "31.230000, 121.470000" (latitude first, as stored), or "暂无坐标".
  [[nodiscard]] QString coordinateText() const;
};

struct AiDeviceHeatmapPoint {
  double value = 1;  // 0..1
  double radiusMeters = 500;
  double lat = 0;
  double lng = 0;
  QString coordSystem = QStringLiteral("GCJ-02");
  QString deviceKind;
  QString source;

  [[nodiscard]] static AiDeviceHeatmapPoint fromJson(const Json &map);
  [[nodiscard]] bool isHj212() const;
};

struct AiDeviceGeofence {
  QString name;
  bool active = true;
  QList<AiDeviceMapCoordinate> points;

  [[nodiscard]] static AiDeviceGeofence fromJson(const Json &map);
};

namespace mapreaders {

// One position: an object with latitude/longitude keys, a [lng, lat] list or a "lng,lat" text.
[[nodiscard]] std::optional<AiDeviceMapCoordinate> _parseCoordinate(const Json &value);
// Positions of a list, a JSON text or a "lng,lat;lng,lat" text; unreadable ones are dropped.
[[nodiscard]] QList<AiDeviceMapCoordinate> _parseCoordinateList(const Json &value);
// The outer ring of a GeoJSON polygon, multipolygon or feature (or a plain list).
[[nodiscard]] QList<AiDeviceMapCoordinate> _parseGeoJsonCoordinates(const Json &value);
[[nodiscard]] QList<AiDeviceMapCoordinate> _parseGeofencePoints(const Json &map);
[[nodiscard]] bool _parseActive(const Json &map);
[[nodiscard]] bool _parseBool(const Json &value);

}  // namespace mapreaders
}  // namespace veltro::monitoring
