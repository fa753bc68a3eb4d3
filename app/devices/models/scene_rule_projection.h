#pragma once
// A linkage rule laid onto one scene: which points stand for its sensor (the trigger) and for each
// of its outputs (the execute points), the arrows from trigger to execute points, its status and
// colour, and the map the 3D view takes as the layout's "linkage". Pure and immutable; the scene
// map page, its 2D canvas and the 3D view read it.

#include "foundation/json/json.h"
#include "devices/models/smart_rule.h"
#include "devices/models/smart_scene_map.h"

#include <QHash>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace veltro::devices {

struct SceneRuleEndpoint {
  QString role;  // "source" or "target"
  // The distinct labels of its points joined by " / ", else "<device id> · <node id>".
  QString label;
  QStringList pointIds;  // in layout order; empty when no point of the scene stands for it
  friend bool operator==(const SceneRuleEndpoint &, const SceneRuleEndpoint &) = default;
};

class SceneRuleProjection {
 public:
  SceneRuleProjection(SmartRule rule, const SmartSceneMap &scene);

  SmartRule rule;
  SceneRuleEndpoint source;
  QList<SceneRuleEndpoint> targets;  // one per action, in action order
  // {"source": trigger point, "target": execute point, "directed": true}, a point never to itself.
  Json connections = Json::array();
  QString status;  // "异常", "已启用", "草稿" or "已暂停"
  quint32 color = 0;

  [[nodiscard]] QList<SceneRuleEndpoint> endpoints() const;
  [[nodiscard]] QList<SceneRuleEndpoint> unmapped() const;
  // {"color": "#rrggbb", "points": [{"id", "role"}...], "connections": connections}.
  [[nodiscard]] Json visual() const;
  [[nodiscard]] bool containsPoint(const QString &pointId) const;
  // "source", else "target", else none.
  [[nodiscard]] std::optional<QString> roleFor(const QString &pointId) const;
};

// The output node an action row drives, as scene points name it: "relay<relay_index>",
// "ao<channel>", "vfd", the type itself for other types, "未识别节点" without a type.
[[nodiscard]] QString sceneRuleNodeId(const Json &action);

// One arrow of a projected rule in scene units: the shaft from 4 units outside the trigger's
// rectangle to 4 units outside the execute point's, and the head at its end.
struct SceneRuleArrow {
  QLineF shaft;
  std::array<QPointF, 3> head;  // tip, then the two wings
};
// The arrows of the projection's connections between the given rectangles (a point's rectangle
// replaces an area's of the same id). Connections with an end not drawn, ends sharing a centre,
// or rectangles that overlap along the line give no arrow.
[[nodiscard]] QList<SceneRuleArrow> sceneRuleArrows(const QHash<QString, QRectF> &rects, const SceneRuleProjection &projection);

}  // namespace veltro::devices
