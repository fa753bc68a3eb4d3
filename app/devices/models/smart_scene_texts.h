#pragma once
// The texts of the linkage rule list: what an action does, what its receipts say, how a rule's
// runs went and what its condition is, read from a rule's definition and results as the service
// sent them. Pure functions: the rule list and the scene map's rule projection both use them.

#include "foundation/json/json.h"
#include "devices/models/smart_rule.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace veltro::devices {

// A value as received: a number sent without a decimal point as an integer ("10"), one sent with a
// point as a decimal with at least one digit after it ("10.0", "2.5"); text as it is; empty for
// none.
[[nodiscard]] QString sceneValueText(const Json *value);

// "继电器 1 · 接通", "模拟量 2 · 设为 5000 mV", "变频器 · 启动", else "动作待确认".
[[nodiscard]] QString sceneActionLabel(const Json &action);
// The output node an action drives: "relay<n>", "ao<n>", or "vfd" for any other type.
[[nodiscard]] QString sceneActionNodeId(const Json &action);

// The receipt text of a command map: SmartReceipt::label of its status ("unknown" when absent), as
// a demonstration when the controller is simulated or the command's ack says its source was.
[[nodiscard]] QString sceneReceiptText(const Json &command, bool simulated);
// The text of one result row of a rule ("动作：…；恢复：…", "执行失败，恢复未确认", ...).
[[nodiscard]] QString sceneResultLabel(const Json &result, bool simulated);

// One output a rule drives: the definition's "actions" rows, or the single-action form's one row
// on the rule's own controller.
struct SceneActionRow {
  QString deviceId;
  Json action = Json::object();
  Json restoreAction = Json::object();
};
[[nodiscard]] QList<SceneActionRow> sceneActionRows(const SmartRule &rule);

// "3个动作 · 1项失败 · 2项恢复或执行未确认", with "场景异常，请查看详情" for a rule in fault whose
// rows show no failure.
[[nodiscard]] QString sceneResultSummary(const SmartRule &rule);

// A node's name and unit, when the page knows the node.
struct SceneNodeName {
  QString name;
  QString unit;
};
using SceneNodeLookup = std::function<std::optional<SceneNodeName>(const QString &deviceId, const QString &nodeId)>;
// "电流 高于 20 mA · 持续 60 秒"; the record's own summary when the rule has no definition.
[[nodiscard]] QString sceneConditionSummary(const SmartRule &rule, const SceneNodeLookup &node);

// ---- scene maps ----

// A node's live value on a scene map: "点位当前不可访问" without a node, "暂无数据" without a value
// (or a value that is not finite), "接通"/"断开" for a flag, a number in its short form (two decimals,
// two significant digits below 0.005, exponential below 1e-4 and from 1e7, trailing zeros dropped),
// text as it is; then a blank and the node's unit.
[[nodiscard]] QString smartScenePointDisplay(const Json *node);
// The number part of the above.
[[nodiscard]] QString sceneNumberText(double value);
// How fresh a node's value is: "数据已过期", "数据有效", "缺测" or "时效未确认".
[[nodiscard]] QString scenePointFreshness(const Json *node);
// "120.123456, 30.000000 · WGS84" for a valid location object; empty otherwise.
[[nodiscard]] QString sceneLocationLabel(const Json &value);
// An area's kind: "生产设施", "治理设施", "办公室" or "自定义区域".
[[nodiscard]] QString sceneAreaKind(const Json &area);

}  // namespace veltro::devices
