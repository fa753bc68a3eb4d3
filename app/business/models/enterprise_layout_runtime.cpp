/*
 * Prepares an enterprise layout for display by joining the objects of a scene with telemetry
 * facts. Scene objects and facts are first stripped of members of the wrong kind, and the facts
 * are held in EnterpriseLayoutFacts under a text key. enterpriseLayoutDisplayScene then builds a
 * separate scene in which each object carries its layer, whether it can be selected and its
 * current state, with connections from equipment to outlets derived from the facts. States depend
 * on the time passed in, so enterpriseLayoutExpiryDelayMs tells how long a result can stand before
 * it should be worked out again.
 */
#include "business/models/enterprise_layout_runtime.h"

#include "devices/models/enterprise_drawing_state.h"
#include "devices/models/smart_json.h"

#include <cmath>
#include <limits>

namespace veltro::business {

using devices::smartFind;
using devices::smartMap;
using devices::smartRows;

namespace {

// Booleans, null, lists and objects are refused, since these values serve as names and ids.
bool isScalarText(const Json &value) { return value.is_string() || value.is_number(); }

QString textAt(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// A missing visual, a missing model and a model that is not text all read as the empty string,
// which matches no known model.
QString modelOf(const Json &object) {
  const Json *visual = smartFind(object, "visual3d");
  const Json *model = visual ? smartFind(*visual, "model") : nullptr;
  return model && model->is_string() ? json::qstr(model->get<std::string>()) : QString();
}

bool present(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value && !value->is_null();
}

}  // namespace

// The key list records first-seen order. A repeated key replaces the fact but keeps its place,
// which is why the test must come before the insert.
void EnterpriseLayoutFacts::put(const QString &key, Json fact) {
  if (!m_rows.contains(key)) m_keys.append(key);
  m_rows.insert(key, std::move(fact));
}

// The pointer leads into m_rows, so it must not be kept across a later put, which can replace the
// value or move it.
const Json *EnterpriseLayoutFacts::find(const QString &key) const {
  const auto it = m_rows.constFind(key);
  return it == m_rows.constEnd() ? nullptr : &it.value();
}

QList<Json> EnterpriseLayoutFacts::values() const {
  QList<Json> out;
  out.reserve(m_keys.size());
  for (const QString &key : m_keys) out.append(m_rows.value(key));
  return out;
}

EnterpriseLayoutFacts EnterpriseLayoutFacts::fromRows(const QList<Json> &rows) {
  EnterpriseLayoutFacts facts;
  for (const Json &row : rows) {
    // enterpriseLayoutFact turns a non-object into an empty object, so without this check such a
    // row would still add a fact.
    if (!row.is_object()) continue;
    Json fact = enterpriseLayoutFact(row);
    facts.put(enterpriseLayoutKey(smartFind(fact, "objectId")), std::move(fact));
  }
  return facts;
}

QString enterpriseLayoutKey(const Json *value) { return value ? json::textOf(*value) : QStringLiteral("null"); }

// Members with a known key survive only if their value has the expected kind; unknown keys pass
// unchanged. From an id of true, an x of "12" and a color of 5, only x is left. Later readers can
// thus treat a wrong kind as an absent member.
Json enterpriseLayoutObject(const Json &raw) {
  if (!raw.is_object()) return Json::object();
  Json object = Json::object();
  static const char *const texts[] = {"id", "name", "label", "enterpriseAssetId", "objectId", "device_id", "node_id",
                                      "parent_id", "area_id"};
  static const char *const strings[] = {"color", "widget", "type", "runtimeLayer", "telemetryState"};
  for (auto it = raw.begin(); it != raw.end(); ++it) {
    const std::string &key = it.key();
    const Json &value = it.value();
    bool keep = true;
    for (const char *name : texts)
      if (key == name) keep = isScalarText(value);
    for (const char *name : strings)
      if (key == name) keep = value.is_string();
    if (key == "x" || key == "y" || key == "width" || key == "height") keep = value.is_number() || value.is_string();
    if (key == "runtimeSelectable") keep = value.is_boolean();
    // The visual is cleaned one level deeper: a bad model or rotation is removed on a copy while
    // the rest of it is kept. A visual that is not an object is dropped whole.
    if (key == "visual3d") {
      if (!value.is_object()) continue;
      Json visual = value;
      if (const Json *model = smartFind(visual, "model"); model && !model->is_string()) visual.erase("model");
      if (const Json *rotation = smartFind(visual, "rotation"); rotation && !rotation->is_number()) visual.erase("rotation");
      object["visual3d"] = std::move(visual);
      continue;
    }
    if (keep) object[key] = value;
  }
  return object;
}

// Nested members that later code opens as objects or lists are removed if they have another kind,
// null included. The other members stay as received.
Json enterpriseLayoutFact(const Json &raw) {
  if (!raw.is_object()) return Json::object();
  Json fact = raw;
  for (const char *key : {"freshness", "operatingCalibration"}) {
    if (const Json *value = smartFind(fact, key); value && !value->is_object()) fact.erase(key);
  }
  if (const Json *trend = smartFind(fact, "trend"); trend && !trend->is_array()) fact.erase("trend");
  if (const Json *outlets = smartFind(fact, "outlets")) {
    if (outlets->is_array()) fact["outlets"] = smartRows(*outlets);
    else fact.erase("outlets");
  }
  return fact;
}

// Areas come before points, and searches that stop at the first match, such as the one for an
// outlet's target, therefore prefer an area.
QList<Json> enterpriseLayoutObjects(const devices::SmartSceneMap &scene) {
  QList<Json> objects;
  for (const Json &area : scene.areas()) objects.append(enterpriseLayoutObject(area));
  for (const Json &point : smartRows(smartFind(scene.layout, "points") ? *smartFind(scene.layout, "points") : Json()))
    objects.append(enterpriseLayoutObject(point));
  return objects;
}

// The name is a second way in for objects without an outlet model: "1号排放口" counts as an outlet
// whatever its model.
bool enterpriseLayoutIsOutlet(const Json &object) {
  const QString model = modelOf(object);
  if (model == u"outlet" || model == u"chimney") return true;
  const QString name = textAt(object, "name");
  return name.contains(u"排放口") || name.contains(u"排口");
}

// Any one reason is enough: being an outlet, having a fact, naming a device or using a known
// machine model. The last lets a machine without data be selected too.
bool enterpriseLayoutIsSelectable(const Json &object, const EnterpriseLayoutFacts &facts) {
  if (enterpriseLayoutIsOutlet(object)) return true;
  if (facts.find(enterpriseLayoutKey(smartFind(object, "enterpriseAssetId")))) return true;
  if (!textAt(object, "device_id").isEmpty()) return true;
  static const QStringList machines{QStringLiteral("machine"),   QStringLiteral("ball_mill"), QStringLiteral("drawer_kiln"),
                                    QStringLiteral("reactor"),   QStringLiteral("pump"),      QStringLiteral("filter_press"),
                                    QStringLiteral("fan_axial"), QStringLiteral("fan_centrifugal"),
                                    QStringLiteral("air_compressor")};
  return machines.contains(modelOf(object));
}

// Objects are cleaned before the test, so an asset id that is neither text nor a number does not
// count. A scene without an organization is refused at once.
bool enterpriseLayoutHasAssets(const devices::SmartSceneMap &scene) {
  if (scene.organizationId.isEmpty()) return false;
  for (const Json &object : enterpriseLayoutObjects(scene))
    if (present(object, "enterpriseAssetId")) return true;
  return false;
}

// Equipment has at most one fact, found by its own id. Outlets work the other way round: they
// collect the facts of all equipment that lists them. The asset id takes precedence over objectId
// as the key.
QList<Json> enterpriseLayoutFactsFor(const Json &object, const EnterpriseLayoutFacts &facts) {
  QString key;
  if (present(object, "enterpriseAssetId")) key = enterpriseLayoutKey(smartFind(object, "enterpriseAssetId"));
  else if (present(object, "objectId")) key = enterpriseLayoutKey(smartFind(object, "objectId"));
  if (!enterpriseLayoutIsOutlet(object)) {
    if (const Json *fact = facts.find(key)) return {*fact};
    return {};
  }
  const QString name = textAt(object, "name");
  QList<Json> linked;
  for (const QString &factKey : facts.keys()) {
    const Json &fact = *facts.find(factKey);
    const Json *outlets = smartFind(fact, "outlets");
    for (const Json &outlet : smartRows(outlets ? *outlets : Json())) {
      // An outlet listed by a fact matches by id or by name. The break below keeps a fact from
      // being linked twice if several of its outlets match.
      if (enterpriseLayoutKey(smartFind(outlet, "id")) == key || enterpriseLayoutKey(smartFind(outlet, "name")) == name) {
        linked.append(fact);
        break;
      }
    }
  }
  return linked;
}

// Equipment returns its own fact unchanged; an outlet gets a small combined fact made from the
// states of the equipment linked to it.
std::optional<Json> enterpriseLayoutAreaFact(const Json &object, const EnterpriseLayoutFacts &facts, const QDateTime &now) {
  const QList<Json> linked = enterpriseLayoutFactsFor(object, facts);
  if (linked.isEmpty()) return std::nullopt;
  if (!enterpriseLayoutIsOutlet(object)) return linked.first();
  bool any = false, abnormal = false, running = false;
  for (const Json &fact : linked) {
    const std::optional<QString> state = devices::enterpriseDrawingState(fact, now);
    // Facts without a state at this time have no vote; if none has one, the outlet gets no fact
    // instead of appearing stopped.
    if (!state) continue;
    any = true;
    abnormal |= *state == u"abnormal" || *state == u"offline";
    running |= *state == u"running";
  }
  if (!any) return std::nullopt;
  // The worst state wins: running, offline and stopped combine to abnormal, while running and
  // stopped give running.
  const char *state = abnormal ? "abnormal" : running ? "running" : "stopped";
  return Json{{"state", state}, {"communicationState", "recent_measurement"}};
}

// Connections stored in the scene come first and derived ones follow. Both are keyed as
// source:target, so a derived connection replaces a stored one for the same pair and takes over
// its position.
Json enterpriseLayoutConnections(const devices::SmartSceneMap &scene, const EnterpriseLayoutFacts &facts) {
  QStringList order;
  QHash<QString, Json> byKey;
  const auto put = [&](const QString &key, Json connection) {
    if (!byKey.contains(key)) order.append(key);
    byKey.insert(key, std::move(connection));
  };
  for (const Json &connection : scene.connections())
    put(enterpriseLayoutKey(smartFind(connection, "source")) + u':' + enterpriseLayoutKey(smartFind(connection, "target")),
        connection);
  // Kept in a local list because target below points into it.
  const QList<Json> objects = enterpriseLayoutObjects(scene);
  for (const Json &object : objects) {
    if (enterpriseLayoutIsOutlet(object)) continue;
    const Json *assetId = smartFind(object, "enterpriseAssetId");
    if (!assetId || assetId->is_null()) continue;
    const Json *fact = facts.find(enterpriseLayoutKey(assetId));
    if (!fact) continue;
    const Json *outlets = smartFind(*fact, "outlets");
    const QString ownId = enterpriseLayoutKey(smartFind(object, "id"));
    for (const Json &outlet : smartRows(outlets ? *outlets : Json())) {
      const QString outletId = enterpriseLayoutKey(smartFind(outlet, "id"));
      const Json *target = nullptr;
      for (const Json &candidate : objects) {
        // The id of an outlet in a fact is matched with the asset id of a scene object, not with
        // its scene id. If a pump "a" lists outlet 7 and area "b" is an outlet with asset id 7,
        // the result is a directed edge a:b.
        if (enterpriseLayoutIsOutlet(candidate) && enterpriseLayoutKey(smartFind(candidate, "enterpriseAssetId")) == outletId) {
          target = &candidate;
          break;
        }
      }
      if (!target) continue;
      const QString targetId = enterpriseLayoutKey(smartFind(*target, "id"));
      // An object is never connected to itself.
      if (targetId == ownId) continue;
      // An object without an id still pairs (its key is empty); the edge then names null.
      const auto idOf = [](const Json &row) {
        const Json *id = smartFind(row, "id");
        return id ? *id : Json();
      };
      put(ownId + u':' + targetId, Json{{"source", idOf(object)}, {"target", idOf(*target)}, {"directed", true}});
    }
  }
  Json out = Json::array();
  for (const QString &key : order) out.push_back(byKey.value(key));
  return out;
}

// All changes go to a copy of the layout, so the given scene stays as it was and can be used again
// with newer facts, other layers or a later time.
devices::SmartSceneMap enterpriseLayoutDisplayScene(const devices::SmartSceneMap &scene, const EnterpriseLayoutFacts &facts,
                                                    const EnterpriseLabelLayers &layers, bool fullScreen, bool compact,
                                                    const QDateTime &now) {
  Json layout = scene.layout;
  // With the device layer off, the stored connections disappear along with the derived ones.
  layout["connections"] = layers.device ? enterpriseLayoutConnections(scene, facts) : Json::array();
  layout["labelLayers"] = layers.toJson();
  layout["cameraLocked"] = !fullScreen;
  // Full screen overrides the compact request.
  layout["compactPreview"] = !fullScreen && compact;
  layout["runtimeOnlySelection"] = true;
  const auto annotate = [&](Json object, bool isArea) {
    const bool selectable = enterpriseLayoutIsSelectable(object, facts);
    object["runtimeSelectable"] = selectable;
    // Outlets are also selectable, so the outlet test has to come first or they would land in the
    // device layer. Points are always devices.
    object["runtimeLayer"] = !isArea ? "device" : enterpriseLayoutIsOutlet(object) ? "outlet" : selectable ? "device" : "area";
    // A state saved with the layout must not pass for a current one, so it goes before the facts
    // are asked.
    object.erase("telemetryState");
    if (const std::optional<Json> fact = enterpriseLayoutAreaFact(object, facts, now)) {
      const std::optional<QString> state = devices::enterpriseDrawingState(*fact, now);
      // A fact without a state leaves an explicit null, whereas an object without a fact has no
      // telemetryState at all.
      object["telemetryState"] = state ? json::str(*state) : Json();
    }
    return object;
  };
  Json areas = Json::array();
  for (const Json &area : scene.areas()) areas.push_back(annotate(enterpriseLayoutObject(area), true));
  layout["areas"] = areas;
  Json points = Json::array();
  const Json *raw = smartFind(scene.layout, "points");
  for (const Json &point : smartRows(raw ? *raw : Json())) points.push_back(annotate(enterpriseLayoutObject(point), false));
  layout["points"] = points;
  devices::SmartSceneMap display;
  display.sceneId = scene.sceneId;
  display.name = scene.name;
  display.organizationId = scene.organizationId;
  display.layout = std::move(layout);
  return display;
}

// Finds the next moment at which a fact leaves its freshness window. Facts without a numeric
// window are passed over, and none is returned if nothing expires in the future.
std::optional<qint64> enterpriseLayoutExpiryDelayMs(const EnterpriseLayoutFacts &facts, const QDateTime &now) {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  std::optional<qint64> earliest;
  for (const QString &key : facts.keys()) {
    const Json &fact = *facts.find(key);
    const Json *freshness = smartFind(fact, "freshness");
    const Json *window = freshness ? smartFind(*freshness, "windowSeconds") : nullptr;
    if (!window || !window->is_number()) continue;
    const double seconds = window->get<double>();
    if (!std::isfinite(seconds)) continue;
    const double windowMs = std::round(seconds * 1000.0);
    // Windows beyond what a date can hold never expire here.
    if (std::abs(windowMs) > 8.64e15) continue;
    for (const char *field : {"latestReceivedAt", "latestMeasurementObservedAt"}) {
      const std::optional<QDateTime> at = devices::enterpriseTelemetryTime(smartFind(fact, field));
      if (!at) continue;
      // The extra millisecond puts the expiry just past the window instead of on its last instant.
      const qint64 expiry = at->toMSecsSinceEpoch() + static_cast<qint64>(windowMs) + 1;
      // Expiries already behind now are ignored; otherwise one old fact would hide those still to
      // come.
      if (expiry > nowMs && (!earliest || expiry < *earliest)) earliest = expiry;
    }
  }
  if (!earliest) return std::nullopt;
  // The wait ends 15 seconds ahead of the expiry if that moment is still to come, else at the
  // expiry itself. An expiry 60001 ms away gives 45001 ms; one 10001 ms away gives 10001 ms.
  const qint64 early = *earliest - 15'000;
  const qint64 due = early > nowMs ? early : *earliest;
  // Before the cap the delay is at least 1 ms, because due is later than now in both cases. A
  // capped delay ends early, so reaching it does not prove that anything has expired.
  return std::min(due - nowMs, kEnterpriseLayoutMaxExpiryMs);
}

}  // namespace veltro::business
