/*
 * Wraps a scene's layout document and answers questions about it by reading the JSON again on each
 * call, without a cache. fromJson stores the layout as an object, and version() then decides how
 * much of it counts: areas, connections and custom point sizes need version 2. The list accessors
 * return copies, so a caller that keeps pointers into a list must hold the list itself.
 */
#include "devices/models/smart_scene_map.h"

#include "devices/models/smart_json.h"

#include <QHash>
#include <QSet>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_set>

namespace veltro::devices {

namespace {

Json member(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value ? *value : Json();
}

double numberOr(const Json &object, std::string_view key, double fallback) {
  return smartNumber(smartFind(object, key)).value_or(fallback);
}

}  // namespace

SmartSceneMap SmartSceneMap::fromJson(const Json &scene) {
  const Json s = smartMap(scene);
  SmartSceneMap map;
  map.sceneId = smartTextOr(s, "scene_id");
  map.name = smartTextOr(s, "name", QStringLiteral("场景图"));
  map.organizationId = smartTextOr(s, "organization_id");
  map.layout = smartMap(member(s, "layout"));
  return map;
}

int SmartSceneMap::version() const {
  const std::optional<double> value = smartNumber(smartFind(layout, "version"));
  // Versions far outside an int are no version this client knows.
  if (!value || std::fabs(*value) > 1e9) return 1;
  // The fraction is dropped, so 2.7 and the text "2" both count as version 2.
  return static_cast<int>(std::trunc(*value));
}

double SmartSceneMap::width() const { return numberOr(layout, "width", 1200); }

double SmartSceneMap::height() const { return numberOr(layout, "height", 800); }

Json SmartSceneMap::points() const { return smartRows(member(layout, "points")); }

Json SmartSceneMap::areas() const {
  return version() == 2 ? smartRows(member(layout, "areas")) : Json::array();
}

Json SmartSceneMap::connections() const {
  Json result = Json::array();
  if (version() != 2) return result;
  // Ids compare as JSON values: the number 5 and the text "5" are different ids, 5 and 5.0 the same.
  // Kept in a set, so that a large scene is not walked once per connection.
  const auto keyOf = [](const Json &id) {
    // The dump of a text keeps its quotes, so "5" cannot meet the key "#5" made for a number.
    // to_chars writes the shortest form, which gives 5 and 5.0 the same key.
    if (!id.is_number()) return id.dump();
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, id.get<double>());
    return std::string("#") + std::string(buffer, written.ptr);
  };
  std::unordered_set<std::string> known;
  for (const Json &row : areas()) {
    if (const Json *id = smartFind(row, "id")) known.insert(keyOf(*id));
  }
  // Points join the same set as areas, so a connection may link an area to a point.
  for (const Json &row : points()) {
    if (const Json *id = smartFind(row, "id")) known.insert(keyOf(*id));
  }
  // A connection lacking either end's key is dropped, as a null pointer is not known.
  const auto isKnown = [&known, &keyOf](const Json *id) { return id && known.contains(keyOf(*id)); };
  for (const Json &row : smartRows(member(layout, "connections"))) {
    if (isKnown(smartFind(row, "source")) && isKnown(smartFind(row, "target"))) result.push_back(row);
  }
  return result;
}

// Below or above version 2, a width in the point is ignored and 180 applies.
double SmartSceneMap::pointWidth(const Json &point) const {
  return version() == 2 ? numberOr(point, "width", 180) : 180;
}

double SmartSceneMap::pointHeight(const Json &point) const {
  return version() == 2 ? numberOr(point, "height", 100) : 100;
}

Json SmartSceneMap::orderedAreas() const {
  // byId holds pointers into this copy, so it has to stay alive and unchanged until the function
  // returns.
  const Json all = areas();
  QHash<QString, const Json *> byId;
  // A repeated id overwrites the earlier entry, so parent lookups reach the last row with that id.
  for (const Json &row : all) byId.insert(smartText(smartFind(row, "id")).value_or(QString()), &row);
  Json result = Json::array();
  QSet<QString> placed;
  // An explicit stack instead of recursion: a long parent chain cannot overflow the call stack.
  for (const Json &row : all) {
    // Climbs from a row to its topmost unplaced ancestor, to be written out in reverse. With C
    // (parent B), B (parent A), A in the document, the first row collects C, B, A and yields A, B,
    // C; the later rows then add nothing.
    std::vector<const Json *> chain;
    const Json *current = &row;
    while (current) {
      const QString id = smartText(smartFind(*current, "id")).value_or(QString());
      if (placed.contains(id)) break;
      // Marking the id before moving to the parent ends a cycle: if A and B name each other, the
      // walk from A takes B, meets A again and stops.
      placed.insert(id);
      chain.push_back(current);
      const std::optional<QString> parent = smartText(smartFind(*current, "parent_id"));
      // A parent id that no area has ends the climb, which makes the row a root.
      current = parent ? byId.value(*parent, nullptr) : nullptr;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) result.push_back(**it);
  }
  return result;
}

}  // namespace veltro::devices
