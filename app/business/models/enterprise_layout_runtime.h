#pragma once
// The runtime half of the layout drawings: the drawing's objects read through a whitelist, facility
// facts matched to them (outlets through the outlets each fact lists), their selectability, the
// connections from facilities to their outlets, the display scene the drawings paint and when the
// freshness of the facts runs out. Pure functions; the scene view holds the state.

#include "foundation/json/json.h"
#include "devices/models/smart_scene_map.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::business {

// Facility facts keyed by the text of their "objectId", in the order first seen; a later fact with
// the same key replaces the earlier one in its place.
class EnterpriseLayoutFacts {
 public:
  void put(const QString &key, Json fact);
  [[nodiscard]] const Json *find(const QString &key) const;
  [[nodiscard]] bool isEmpty() const { return m_keys.isEmpty(); }
  [[nodiscard]] qsizetype size() const { return m_keys.size(); }
  [[nodiscard]] QList<Json> values() const;
  [[nodiscard]] const QStringList &keys() const { return m_keys; }
  // The facts of a reply, each through the fact whitelist.
  [[nodiscard]] static EnterpriseLayoutFacts fromRows(const QList<Json> &rows);

 private:
  QStringList m_keys;
  QHash<QString, Json> m_rows;
};

// The text a value is compared by ("null" for an absent value).
[[nodiscard]] QString enterpriseLayoutKey(const Json *value);

// A drawing object with every known key of another kind dropped ("visual3d" not a map, ids and
// names that are no text or number, sizes that are no number); an object that is no map is empty.
[[nodiscard]] Json enterpriseLayoutObject(const Json &raw);
// A fact with "freshness" and "operatingCalibration" kept only as maps, "outlets" only as a list of
// maps and "trend" only as a list.
[[nodiscard]] Json enterpriseLayoutFact(const Json &raw);
// The scene's areas (version 2) followed by its points, through the object whitelist.
[[nodiscard]] QList<Json> enterpriseLayoutObjects(const devices::SmartSceneMap &scene);

[[nodiscard]] bool enterpriseLayoutIsOutlet(const Json &object);
[[nodiscard]] bool enterpriseLayoutIsSelectable(const Json &object, const EnterpriseLayoutFacts &facts);
[[nodiscard]] bool enterpriseLayoutHasAssets(const devices::SmartSceneMap &scene);
[[nodiscard]] QList<Json> enterpriseLayoutFactsFor(const Json &object, const EnterpriseLayoutFacts &facts);
[[nodiscard]] std::optional<Json> enterpriseLayoutAreaFact(const Json &object, const EnterpriseLayoutFacts &facts,
                                                           const QDateTime &now);
[[nodiscard]] Json enterpriseLayoutConnections(const devices::SmartSceneMap &scene, const EnterpriseLayoutFacts &facts);

struct EnterpriseLabelLayers {
  bool area = true;
  bool device = false;
  bool outlet = true;
  [[nodiscard]] Json toJson() const { return Json{{"area", area}, {"device", device}, {"outlet", outlet}}; }
  bool operator==(const EnterpriseLabelLayers &) const = default;
};

[[nodiscard]] devices::SmartSceneMap enterpriseLayoutDisplayScene(const devices::SmartSceneMap &scene,
                                                                  const EnterpriseLayoutFacts &facts,
                                                                  const EnterpriseLabelLayers &layers, bool fullScreen,
                                                                  bool compact, const QDateTime &now);

// The facts' freshness expires at these times; the timer waits this long from `now`: 15 s before
// the earliest expiry still ahead, or until it when less remains; none without one. Held to at most
// one day, since a window of years would overflow a timer (each load schedules again).
inline constexpr qint64 kEnterpriseLayoutMaxExpiryMs = 24LL * 3600 * 1000;
[[nodiscard]] std::optional<qint64> enterpriseLayoutExpiryDelayMs(const EnterpriseLayoutFacts &facts, const QDateTime &now);

}  // namespace veltro::business
