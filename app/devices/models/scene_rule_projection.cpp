/*
 * Projects an automation rule onto a scene: finds the layout points that stand for its source and
 * its targets, links them, and picks a status text and colour. The constructor does all the
 * matching once, and the other methods read its result, so a changed rule or layout needs a new
 * projection. An endpoint without a matching point is kept with an empty id list, which is how
 * unmapped ends are found. Arrow drawing is a later step that takes the finished links together
 * with the rectangles of the drawn points.
 */
#include "devices/models/scene_rule_projection.h"

#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_texts.h"

#include <cmath>
#include <limits>

namespace veltro::devices {

namespace {

const QString kSource = QStringLiteral("source");
const QString kTarget = QStringLiteral("target");

// A layout point as the matching needs it: read once per projection, not once per endpoint.
struct PlacedPoint {
  QString id;
  QString device;
  QString node;
  QString label;
  // These flags keep a missing id apart from an empty one, so a point without a device or node
  // matches no endpoint, not even one whose own ids are empty.
  bool hasDevice = false;
  bool hasNode = false;
};

QList<PlacedPoint> placedPoints(const SmartSceneMap &scene) {
  QList<PlacedPoint> result;
  const Json *rows = smartFind(scene.layout, "points");
  if (!rows || !rows->is_array()) return result;
  result.reserve(qsizetype(rows->size()));
  for (const Json &row : *rows) {
    if (!row.is_object()) continue;
    PlacedPoint p;
    p.id = smartText(smartFind(row, "id")).value_or(QString());
    const std::optional<QString> device = smartText(smartFind(row, "device_id"));
    const std::optional<QString> node = smartText(smartFind(row, "node_id"));
    p.hasDevice = device.has_value();
    p.hasNode = node.has_value();
    p.device = device.value_or(QString());
    p.node = node.value_or(QString());
    p.label = smartTextOr(row, "label").trimmed();
    result.append(std::move(p));
  }
  return result;
}

SceneRuleEndpoint endpoint(const QList<PlacedPoint> &points, const QString &device, const QString &node, const QString &role) {
  SceneRuleEndpoint e;
  e.role = role;
  QStringList labels;
  for (const PlacedPoint &p : points) {
    if (!p.hasDevice || !p.hasNode || p.device != device || p.node != node) continue;
    // Every matching point is kept, while equal labels are joined once: points labelled "Fan",
    // "Fan" and "Pump" give three ids and the label "Fan / Pump".
    e.pointIds.append(p.id);
    if (!p.label.isEmpty() && !labels.contains(p.label)) labels.append(p.label);
  }
  // Also used when points match but have no label, so judge whether an endpoint is mapped by its
  // ids and not by this text.
  e.label = labels.isEmpty() ? device + QStringLiteral(" · ") + node : labels.join(QStringLiteral(" / "));
  return e;
}

}  // namespace

QString sceneRuleNodeId(const Json &action) {
  const std::optional<QString> type = smartText(smartFind(action, "type"));
  if (!type) return QStringLiteral("未识别节点");
  // The result has to equal the "node_id" of a layout point: a relay action with index 2 looks for
  // "relay2", an ao action with channel 1 for "ao1".
  if (*type == u"relay") return QStringLiteral("relay") + smartTextOr(action, "relay_index");
  if (*type == u"ao") return QStringLiteral("ao") + smartTextOr(action, "channel");
  return *type;
}

SceneRuleProjection::SceneRuleProjection(SmartRule projected, const SmartSceneMap &scene) : rule(std::move(projected)) {
  const QList<PlacedPoint> points = placedPoints(scene);
  // Reads `rule`, since `projected` has been moved from by now.
  source = endpoint(points, rule.deviceId, rule.sensorId, kSource);
  for (const SceneActionRow &row : sceneActionRows(rule)) {
    // An action that names no device acts on the rule's own device.
    const QString device = row.deviceId.isEmpty() ? rule.deviceId : row.deviceId;
    targets.append(endpoint(points, device, sceneRuleNodeId(row.action), kTarget));
  }
  for (const QString &from : source.pointIds) {
    for (const SceneRuleEndpoint &target : targets) {
      for (const QString &to : target.pointIds) {
        // Links every source point with every target point, so 2 source points and a target with 3
        // others give 6 links. A point that plays both roles gets no link to itself.
        if (from == to) continue;
        connections.push_back(Json{{"source", from.toStdString()}, {"target", to.toStdString()}, {"directed", true}});
      }
    }
  }
  // The order matters: a fault shows even on an enabled rule, and an enabled rule shows as enabled
  // even if its state is "draft".
  if (rule.state == u"fault") {
    status = QStringLiteral("异常");
    color = 0xFFBA1A1A;
  } else if (rule.enabled) {
    status = QStringLiteral("已启用");
    color = 0xFF00796B;
  } else if (rule.state == u"draft") {
    status = QStringLiteral("草稿");
    color = 0xFF65747B;
  } else {
    status = QStringLiteral("已暂停");
    color = 0xFF65747B;
  }
}

QList<SceneRuleEndpoint> SceneRuleProjection::endpoints() const {
  QList<SceneRuleEndpoint> all{source};
  all.append(targets);
  return all;
}

QList<SceneRuleEndpoint> SceneRuleProjection::unmapped() const {
  QList<SceneRuleEndpoint> result;
  for (const SceneRuleEndpoint &e : endpoints()) {
    if (e.pointIds.isEmpty()) result.append(e);
  }
  return result;
}

Json SceneRuleProjection::visual() const {
  Json points = Json::array();
  for (const SceneRuleEndpoint &e : endpoints()) {
    for (const QString &id : e.pointIds) points.push_back(Json{{"id", id.toStdString()}, {"role", e.role.toStdString()}});
  }
  // The mask drops the alpha byte and the padding keeps leading zeros: 0xFF00796B becomes
  // "#00796b".
  const QString hex = QStringLiteral("#%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toLower();
  return Json{{"color", hex.toStdString()}, {"points", points}, {"connections", connections}};
}

bool SceneRuleProjection::containsPoint(const QString &pointId) const {
  if (source.pointIds.contains(pointId)) return true;
  for (const SceneRuleEndpoint &e : targets) {
    if (e.pointIds.contains(pointId)) return true;
  }
  return false;
}

std::optional<QString> SceneRuleProjection::roleFor(const QString &pointId) const {
  // The source is asked first, so a point that is both source and target reports "source".
  if (source.pointIds.contains(pointId)) return kSource;
  for (const SceneRuleEndpoint &e : targets) {
    if (e.pointIds.contains(pointId)) return kTarget;
  }
  return std::nullopt;
}

QList<SceneRuleArrow> sceneRuleArrows(const QHash<QString, QRectF> &rects, const SceneRuleProjection &projection) {
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  // How far from a rectangle's centre its border lies along u.
  const auto border = [kInfinite](const QRectF &r, QPointF u) {
    // A nearly zero component means the ray does not reach that pair of sides; infinity lets the
    // other pair decide and avoids dividing by almost nothing.
    const double x = std::abs(u.x()) < 1e-4 ? kInfinite : (r.width() / 2) / std::abs(u.x());
    const double y = std::abs(u.y()) < 1e-4 ? kInfinite : (r.height() / 2) / std::abs(u.y());
    return std::min(x, y);
  };
  QList<SceneRuleArrow> arrows;
  for (const Json &link : projection.connections) {
    const auto s = rects.constFind(smartTextOr(link, "source"));
    const auto t = rects.constFind(smartTextOr(link, "target"));
    // A link is drawn only when both of its points have a rectangle.
    if (s == rects.cend() || t == rects.cend()) continue;
    const QPointF a = s->center();
    const QPointF b = t->center();
    const double d = std::hypot(b.x() - a.x(), b.y() - a.y());
    // Centres this close give no usable direction, and the division below could be by zero.
    if (d < 1) continue;
    const QPointF u = (b - a) / d;
    const QPointF n(-u.y(), u.x());
    const QPointF start = a + u * (border(*s, u) + 4);
    const QPointF end = b - u * (border(*t, u) + 4);
    const QPointF span = end - start;
    // Drops links whose ends have met or crossed. Two rectangles 40 wide on one level start at 24
    // from the first centre: with centres 100 apart the line runs from 24 to 76, but at 45 apart
    // it would run backwards from 24 to 21.
    if (span.x() * u.x() + span.y() * u.y() <= 0) continue;
    // The head has its tip at the end of the line and its base 13 back along it, 7 to either side.
    arrows.append({QLineF(start, end), {end, end - 13 * u + 7 * n, end - 13 * u - 7 * n}});
  }
  return arrows;
}

}  // namespace veltro::devices
