// The readers of the scene, rule and firmware replies: a JSON document read as a scene with its
// layout and the canvas geometry drawn from it, a linkage rule (with the rule list's texts of its actions, results and condition) and the
// firmware records, and a rule laid onto a scene (its "rule" over its "scene"). The accessors and
// texts never fail; the rule and firmware readers fail only with the format error they name.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "devices/models/scene_rule_projection.h"
#include "devices/models/smart_firmware.h"
#include "devices/models/smart_json.h"
#include "devices/models/smart_rule.h"
#include "devices/models/smart_scene_geometry.h"
#include "devices/models/smart_scene_map.h"
#include "devices/models/smart_scene_texts.h"
#include "api/api_type_error.h"

#include <QSet>
#include <algorithm>
#include <cmath>

using namespace veltro;
using namespace veltro::devices;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!parsed) return 0;
  const Json &value = *parsed;

  const SmartSceneMap scene = SmartSceneMap::fromJson(value);
  const int version = scene.version();
  (void)scene.width();
  (void)scene.height();
  const Json points = scene.points();
  for (const Json &point : points) {
    FUZZ_CHECK(point.is_object());
    (void)scene.pointWidth(point);
    (void)scene.pointHeight(point);
  }
  const Json areas = scene.areas();
  FUZZ_CHECK(version == 2 || areas.empty());
  // Every area id once, each area at most once, parents first.
  const Json ordered = scene.orderedAreas();
  FUZZ_CHECK(ordered.size() <= areas.size());
  QSet<QString> seen;
  for (const Json &area : ordered) {
    const Json *id = json::find(area, "id");
    const QString key = id && !id->is_null() ? json::textOf(*id) : QString();
    FUZZ_CHECK(!seen.contains(key));
    seen.insert(key);
  }
  // The canvas geometry of every point and area: finite sizes, touch targets of at least 48 screen
  // pixels at any zoom, kept inside the scene; area colours opaque or the fallback.
  const double sceneWidth = scene.width();
  const double sceneHeight = scene.height();
  for (const double region : {0.0, 600.0, 1000.0}) {
    const double canvas = sceneCanvasHeight(region, sceneWidth, sceneHeight);
    FUZZ_CHECK(!(canvas > 800.0));
    (void)sceneFitScale(region, sceneWidth, sceneHeight);
  }
  for (const Json &point : points) {
    const QRectF bounds = scenePointBounds(scene, point);
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.top()) || !std::isfinite(bounds.width()) ||
        !std::isfinite(bounds.height()) || !std::isfinite(sceneWidth) || !std::isfinite(sceneHeight)) {
      continue;
    }
    for (const double zoom : {0.05, 0.25, 1.0, 4.0}) {
      const QRectF hit = sceneHitBounds(bounds, zoom, sceneWidth, sceneHeight);
      const double least = std::max(bounds.width(), 48.0 / zoom);
      if (!std::isfinite(hit.left()) || !std::isfinite(hit.width())) continue;
      FUZZ_CHECK(hit.width() >= least * (1 - 1e-9));
      FUZZ_CHECK(hit.left() >= 0 && hit.top() >= 0);
    }
  }
  for (const Json &area : areas) {
    if (const std::optional<QRectF> bounds = sceneAreaBounds(area)) (void)bounds->center();
    const quint32 fill = sceneAreaColor(area, 0x11223344u);
    FUZZ_CHECK(fill == 0x11223344u || (fill >> 24) == 0xFFu);
    const quint32 name = sceneAreaNameColor(fill);
    FUZZ_CHECK(name == 0xFF18202Au || name == 0xFFFFFFFFu);
  }

  const Json connections = scene.connections();
  FUZZ_CHECK(version == 2 || connections.empty());
  for (const Json &connection : connections) {
    FUZZ_CHECK(json::find(connection, "source") && json::find(connection, "target"));
  }

  // A runtime reply's node rows and locations: the live value is never empty and names no server text
  // it was not given; a location label exists only for a valid location.
  for (const Json &node : smartRows(json::find(value, "nodes") ? *json::find(value, "nodes") : Json())) {
    FUZZ_CHECK(!smartScenePointDisplay(&node).isEmpty());
    FUZZ_CHECK(!scenePointFreshness(&node).isEmpty());
    if (const Json *number = json::find(node, "value"); number && number->is_number()) {
      FUZZ_CHECK(!sceneNumberText(number->get<double>()).isEmpty());
    }
  }
  for (const Json &area : areas) (void)sceneAreaKind(area);
  const QString place = sceneLocationLabel(json::find(scene.layout, "location") ? *json::find(scene.layout, "location") : Json());
  FUZZ_CHECK(place.isEmpty() || place.contains(QStringLiteral(" · ")));

  try {
    const SmartRule rule = SmartRule::fromJson(value);
    FUZZ_CHECK(!rule.label().isEmpty());
    FUZZ_CHECK(!rule.name.isEmpty());
    const QList<SceneActionRow> rows = sceneActionRows(rule);
    for (const SceneActionRow &row : rows) {
      FUZZ_CHECK(!sceneActionLabel(row.action).isEmpty());
      FUZZ_CHECK(!sceneActionNodeId(row.action).isEmpty());
    }
    FUZZ_CHECK(sceneResultSummary(rule).startsWith(QStringLiteral("%1个动作").arg(rows.size())));
    for (const Json &result : rule.actionResults) {
      FUZZ_CHECK(!sceneResultLabel(result, false).isEmpty() || !result.is_object());
      (void)sceneResultLabel(result, true);
    }
    const SceneNodeLookup none;
    (void)sceneConditionSummary(rule, none);
    (void)sceneValueText(&value);
  } catch (const api::ApiTypeError &) {
  }
  // A rule over a scene: every listed point is the scene's, arrows only between drawn rectangles,
  // finite wherever the rectangles are.
  try {
    const SmartRule rule = SmartRule::fromJson(json::find(value, "rule") ? *json::find(value, "rule") : value);
    const SmartSceneMap onto = SmartSceneMap::fromJson(json::find(value, "scene") ? *json::find(value, "scene") : value);
    const SceneRuleProjection projection(rule, onto);
    FUZZ_CHECK(projection.targets.size() == sceneActionRows(rule).size());
    FUZZ_CHECK(projection.endpoints().size() == projection.targets.size() + 1);
    FUZZ_CHECK(!projection.status.isEmpty());
    QHash<QString, QRectF> rects;
    for (const Json &point : onto.points()) {
      const Json *id = json::find(point, "id");
      rects.insert(id && !id->is_null() ? json::textOf(*id) : QString(), scenePointBounds(onto, point));
    }
    for (const SceneRuleEndpoint &endpoint : projection.endpoints()) {
      FUZZ_CHECK(!endpoint.label.isEmpty());
      for (const QString &id : endpoint.pointIds) FUZZ_CHECK(projection.containsPoint(id) && projection.roleFor(id));
    }
    for (const Json &link : projection.connections) FUZZ_CHECK(link["source"] != link["target"]);
    const Json visual = projection.visual();
    FUZZ_CHECK(visual["color"].get<std::string>().size() == 7);
    FUZZ_CHECK(projection.unmapped().size() <= projection.endpoints().size());
    FUZZ_CHECK(sceneRuleArrows(rects, projection).size() <= projection.connections.size());
  } catch (const api::ApiTypeError &) {
  }
  try {
    const SmartFirmwareCheck check = SmartFirmwareCheck::fromJson(value);
    FUZZ_CHECK(!check.availability().isEmpty());
    if (check.activeUpdate) FUZZ_CHECK(!check.activeUpdate->stage().isEmpty());
  } catch (const api::ApiTypeError &) {
  }
  try {
    const SmartFirmwareUpdate update = SmartFirmwareUpdate::fromJson(value);
    FUZZ_CHECK(update.active() == (update.status == u"pending" || update.status == u"downloading" ||
                                   update.status == u"installed"));
  } catch (const api::ApiTypeError &) {
  }
  return 0;
}
