/*
 * Reads the map's configuration, device points, heat cells and fences from their replies. The
 * mapreaders functions build on each other: a fence asks for its points, which come from a plain
 * list or from GeoJSON, and both routes end in _parseCoordinate for one position. A position that
 * cannot be read is dropped, so a fence may end up with fewer points than its source, or none.
 * Device points instead rely on AiDeviceListItem::fromJson and pass on its errors.
 */
#include "monitoring/models/ai_device_map_models.h"

#include "monitoring/models/monitoring_readers.h"

#include <algorithm>
#include <cmath>

namespace veltro::monitoring {

using namespace readers;

namespace mapreaders {

// Lists and texts put longitude first, as GeoJSON does: [121.47, 31.23] gives lat 31.23 and lng
// 121.47. Values after the second, such as a height, are ignored. Only the object form can name
// its coordinate system; the others are taken as GCJ-02.
std::optional<AiDeviceMapCoordinate> _parseCoordinate(const Json &value) {
  if (value.is_object()) {
    const auto lat = number(pick(value, {"lat", "latitude", "y"}));
    const auto lng = number(pick(value, {"lng", "longitude", "lon", "x"}));
    if (!lat || !lng) return std::nullopt;
    const Json *system = json::find(value, "coord_system");
    return AiDeviceMapCoordinate{*lat, *lng, system && !system->is_null() ? plainText(system) : QStringLiteral("GCJ-02")};
  }
  if (value.is_array()) {
    if (value.size() < 2) return std::nullopt;
    const auto lng = number(&value[0]);
    const auto lat = number(&value[1]);
    if (!lat || !lng) return std::nullopt;
    return AiDeviceMapCoordinate{*lat, *lng, QStringLiteral("GCJ-02")};
  }
  if (value.is_string()) {
    // Empty pieces are dropped before counting, so "121.47, ,31.23" still reads as a pair.
    QStringList fragments;
    for (const QString &fragment : json::qstr(value.get_ref<const std::string &>()).split(u',')) {
      const QString trimmed = fragment.trimmed();
      if (!trimmed.isEmpty()) fragments.append(trimmed);
    }
    if (fragments.size() < 2) return std::nullopt;
    // The pieces are wrapped as JSON text so that number() reads them by the same rules as the
    // values of the other two forms.
    const Json first = json::str(fragments[0]);
    const Json second = json::str(fragments[1]);
    const auto lng = number(&first);
    const auto lat = number(&second);
    if (!lat || !lng) return std::nullopt;
    return AiDeviceMapCoordinate{*lat, *lng, QStringLiteral("GCJ-02")};
  }
  return std::nullopt;
}

QList<AiDeviceMapCoordinate> _parseCoordinateList(const Json &value) {
  QList<AiDeviceMapCoordinate> points;
  if (value.is_string()) {
    const QString text = json::qstr(value.get_ref<const std::string &>()).trimmed();
    if (text.isEmpty()) return points;
    // JSON is tried first. "121.47,31.23;121.48,31.24" is not JSON, so it goes on to the split at
    // semicolons. JSON text that holds another text is decoded again, and the recursion ends
    // because each round strips one layer of quoting.
    if (const std::optional<Json> decoded = json::tryParse(text.toUtf8())) return _parseCoordinateList(*decoded);
    for (const QString &fragment : text.split(u';')) {
      if (auto point = _parseCoordinate(json::str(fragment))) points.append(*point);
    }
    return points;
  }
  if (value.is_array()) {
    // Each element must be a position by itself: [[121.47, 31.23]] gives one point, but a bare
    // [121.47, 31.23] gives none, as a lone number is no position.
    for (const Json &element : value) {
      if (auto point = _parseCoordinate(element)) points.append(*point);
    }
  }
  return points;
}

QList<AiDeviceMapCoordinate> _parseGeoJsonCoordinates(const Json &value) {
  // Works on a copy, since text input is replaced by its decoded form; the geometry pointer below
  // points into this copy.
  Json decoded = value;
  if (value.is_string()) {
    const QString text = json::qstr(value.get_ref<const std::string &>()).trimmed();
    if (text.isEmpty()) return {};
    const std::optional<Json> parsed = json::tryParse(text.toUtf8());
    // Text that is not JSON may still be the semicolon form, which the list reader handles.
    if (!parsed) return _parseCoordinateList(json::str(text));
    decoded = *parsed;
  }
  if (!decoded.is_object()) return _parseCoordinateList(decoded);
  const Json *geometry = &decoded;
  // A Feature wraps the shape in "geometry", so the type and coordinates are looked up one level
  // down. Without a geometry object there are no points.
  if (const Json *type = json::find(decoded, "type"); type && type->is_string() && type->get_ref<const std::string &>() == "Feature") {
    geometry = json::find(decoded, "geometry");
    if (!json::isObject(geometry)) return {};
  }
  const QString type = plainText(json::find(*geometry, "type")).toLower();
  const Json *coordinates = json::find(*geometry, "coordinates");
  if (!coordinates) return {};
  // The first ring of a GeoJSON polygon is its outline and later rings are holes, which are not
  // kept.
  if (type == u"polygon" && coordinates->is_array() && !coordinates->empty()) {
    return _parseCoordinateList((*coordinates)[0]);
  }
  // One level deeper than a polygon: [0] is the first polygon and [0][0] its outline. Further
  // polygons are left out, as a fence holds a single list of points.
  if (type == u"multipolygon" && coordinates->is_array() && !coordinates->empty() && (*coordinates)[0].is_array() &&
      !(*coordinates)[0].empty()) {
    return _parseCoordinateList((*coordinates)[0][0]);
  }
  // Other types are read as a flat list of positions, which suits a LineString.
  return _parseCoordinateList(*coordinates);
}

QList<AiDeviceMapCoordinate> _parseGeofencePoints(const Json &map) {
  if (const Json *list = pick(map, {"points", "coordinates", "path", "polygon_points"})) {
    QList<AiDeviceMapCoordinate> points = _parseCoordinateList(*list);
    // A list that yields no readable point does not end the search; the GeoJSON keys get their
    // turn.
    if (!points.isEmpty()) return points;
  }
  if (const Json *geoJson = pick(map, {"polygon_geojson", "geojson", "polygon"})) return _parseGeoJsonCoordinates(*geoJson);
  return {};
}

// Any number but 0 is true. Text counts only if it is one of the listed words after lower-casing;
// everything else, empty text included, is false.
bool _parseBool(const Json &value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  const QString text = looseText(&value).toLower();
  return text == u"1" || text == u"true" || text == u"yes" || text == u"active" || text == u"enabled" ||
         text == u"正常" || text == u"启用";
}

// The first flag found decides alone: {"active": false, "status": "active"} is inactive. The
// status is consulted only without a flag, and there an empty text means active, the reverse of
// _parseBool.
bool _parseActive(const Json &map) {
  if (const Json *flag = pick(map, {"active", "is_active"})) return _parseBool(*flag);
  if (const Json *flag = pick(map, {"enabled", "is_enabled"})) return _parseBool(*flag);
  const QString status = looseText(pick(map, {"status", "state"})).toLower();
  return status.isEmpty() || status == u"active" || status == u"enabled" || status == u"1" || status == u"true" ||
         status == u"正常" || status == u"启用";
}

}  // namespace mapreaders

using namespace mapreaders;

AiDeviceMapConfig AiDeviceMapConfig::fromJson(const Json &map) {
  AiDeviceMapConfig config;
  const Json *provider = pick(map, {"provider"});
  config.provider = provider ? plainText(provider).trimmed() : QStringLiteral("tianditu");
  const bool tianditu = config.provider.toLower() == u"tianditu";
  // Accepts only a JSON true; 1 or "true" does not count.
  const auto isTrue = [&map](const char *key) {
    const Json *value = json::find(map, key);
    return value && value->is_boolean() && value->get<bool>();
  };
  // Another provider is never configured, whatever flags or script address the reply carries.
  config.configured = tianditu && (isTrue("configured") || isTrue("map_configured") ||
                                   !looseText(json::find(map, "js_api_url")).isEmpty());
  config.coordSystem = plainText(pick(map, {"coord_system", "coordSystem"})).trimmed().toUpper();
  if (config.coordSystem.isEmpty()) config.coordSystem = QStringLiteral("CGCS2000");
  config.jsApiUrl = optionalText(pick(map, {"js_api_url", "jsApiUrl"}));
  config.webJsKey = optionalText(pick(map, {"web_js_key", "webJsKey"}));
  // For another provider the reply's own message is replaced by the fixed one.
  config.message = tianditu ? optionalText(json::find(map, "message")) : QStringLiteral("地图服务未配置");
  return config;
}

AiDeviceMapPoint AiDeviceMapPoint::fromJson(const Json &map) {
  AiDeviceMapPoint point;
  point.item = AiDeviceListItem::fromJson(map);
  point.serverId = optionalText(json::find(map, "id")).value_or(QString());
  point.deviceKind = optionalText(pick(map, {"device_kind", "deviceType"})).value_or(QString());
  point.source = optionalText(json::find(map, "source")).value_or(QString());
  point.mn = optionalText(pick(map, {"mn", "MN"}));
  return point;
}

bool AiDeviceMapPoint::isHj212() const {
  // A station number that is not blank is enough, even when kind and source say nothing.
  return deviceKind.toLower() == u"hj212" || source.toLower().contains(u"hj212") || (mn && !mn->trimmed().isEmpty());
}

// Prefers the service's id. Otherwise machine "A" with sensor "7" gives "A:7", or "hj212:A:7" for
// an HJ 212 station, so equal pairs of the two kinds stay apart. The single colon makes this
// differ from AiDeviceListItem::key(), which gives "A::7".
QString AiDeviceMapPoint::id() const {
  const QString own = serverId.trimmed();
  if (!own.isEmpty()) return own;
  const QString pair = item.machineId + u':' + item.sensorId;
  return isHj212() ? QStringLiteral("hj212:") + pair : pair;
}

QString AiDeviceMapPoint::coordinateText() const {
  if (!item.lat || !item.lng) return QStringLiteral("暂无坐标");
  return QString::number(*item.lat, 'f', 6) + QStringLiteral(", ") + QString::number(*item.lng, 'f', 6);
}

AiDeviceHeatmapPoint AiDeviceHeatmapPoint::fromJson(const Json &map) {
  AiDeviceHeatmapPoint cell;
  // The result is held to 0..1 without scaling: 0.4 stays 0.4, and a count of 12 becomes 1. NaN
  // needs its own test because std::clamp would hand it back unchanged.
  const double weight = number(pick(map, {"normalized_value", "normalizedValue", "value", "weight", "intensity",
                                          "density", "count", "total"}))
                            .value_or(1.0);
  // A weight that is not a number at all (NaN) counts as none.
  cell.value = std::isnan(weight) ? 1.0 : std::clamp(weight, 0.0, 1.0);
  const double radius = number(pick(map, {"radius_m", "radiusMeters", "radius"})).value_or(500.0);
  // A radius that is missing, zero, negative or not finite becomes 500 metres.
  cell.radiusMeters = std::isfinite(radius) && radius > 0 ? radius : 500.0;
  cell.lat = number(pick(map, {"lat", "latitude", "y"})).value_or(0.0);
  cell.lng = number(pick(map, {"lng", "longitude", "lon", "x"})).value_or(0.0);
  const Json *system = json::find(map, "coord_system");
  cell.coordSystem = system && !system->is_null() ? plainText(system) : QStringLiteral("GCJ-02");
  cell.deviceKind = optionalText(pick(map, {"device_kind", "deviceType"})).value_or(QString());
  cell.source = optionalText(json::find(map, "source")).value_or(QString());
  return cell;
}

// Narrower than the test for a map point: a heat cell carries no station number, so only kind and
// source decide.
bool AiDeviceHeatmapPoint::isHj212() const {
  return deviceKind.toLower() == u"hj212" || source.toLower().contains(u"hj212");
}

AiDeviceGeofence AiDeviceGeofence::fromJson(const Json &map) {
  AiDeviceGeofence fence;
  const Json *name = pick(map, {"name", "fence_name", "title"});
  fence.name = name ? plainText(name) : QStringLiteral("未命名围栏");
  fence.active = _parseActive(map);
  fence.points = _parseGeofencePoints(map);
  // Must follow the reading of the points, since it overwrites the system on each of them,
  // including one that a point named itself. When the fence names none, the points keep theirs.
  if (const Json *system = json::find(map, "coord_system"); system && !system->is_null()) {
    const QString text = plainText(system);
    for (AiDeviceMapCoordinate &point : fence.points) point.coordSystem = text;
  }
  return fence;
}

}  // namespace veltro::monitoring
