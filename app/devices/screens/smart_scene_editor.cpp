/*
 * Builds and saves one linkage rule from a form: a trigger sensor with its bounds, a list of
 * output actions, and a restore step for each action. The state object holds the raw texts and
 * nodes, and the widget mirrors them: field edits are written straight into the state, while the
 * state's signals make the widget render again or rebuild its action rows. Loading must finish
 * before the form's starting input is recorded and a kept local copy is offered, because that copy
 * refers to nodes by key. Saving validates first, then sends the definition, and locks the form
 * when the outcome is unknown. Code that resumes after a wait checks that its object still exists
 * before touching it.
 */
#include "devices/screens/smart_scene_editor.h"

#include "foundation/async/guarded.h"
#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_texts.h"
#include "devices/screens/devices_screens_log.h"
#include "api/api_exception.h"
#include "devices/services/smart_device_service.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/form_errors.h"
#include "kit/form_field.h"
#include "kit/tokens.h"
#include "kit/unsaved_input_guard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <vector>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

// Wraps the typed text in a JSON string so that smartNumber, which reads JSON values, also decides
// what counts as a number in the form. An empty result means that the text is not a usable number.
std::optional<double> numberOf(const QString &text) { return smartNumber(Json(text.toStdString())); }

// Decimal digits with an optional sign, blanks around allowed.
std::optional<qint64> wholeNumberOf(const QString &text) {
  // Static, so the pattern is compiled once and not on each check.
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
  const QString trimmed = text.trimmed();
  if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok);
  // The pattern lets through any number of digits, so a value too large for 64 bits is caught here
  // by `ok` and gives no number. Traced: " +15 " is trimmed and gives 15, "1.5" fails the pattern,
  // and a run of thirty nines passes the pattern but fails the conversion.
  return ok ? std::optional(value) : std::nullopt;
}

// Goes through the same formatter that fills the fields from a rule's definition, so a range shown
// in a label and a bound shown in a field are written alike.
QString decimalText(double value) {
  const Json number(value);
  return sceneValueText(&number);
}

// Device id and node id joined, such as "d1/s3", so equal node ids on two devices stay apart. The
// dropdown values, the duplicate check for actions and the kept local copy rely on this same form,
// so changing it would make kept copies miss their nodes.
QString nodeKey(const SmartNode &node) { return node.deviceId + u'/' + node.nodeId; }

// "above" compares with the upper bound and "below" with the lower one, while "inside" and
// "outside" need both. The visible fields in render() and the bounds sent by definition() both
// follow these two functions, and refusal() tests the same conditions itself, so a new condition
// must be handled in all of these places.
bool usesLower(const QString &condition) { return condition != u"above"; }
bool usesUpper(const QString &condition) { return condition != u"below"; }

}  // namespace

// Stores its arguments and nothing more; the form fields are filled by load(). `isCurrent` is a
// callback and not a value, because its answer can change while a request is under way.
SmartSceneEditorState::SmartSceneEditorState(SmartDeviceService &service, IsCurrent isCurrent,
                                             std::optional<SmartRule> rule, bool copy, QObject *parent)
    : QObject(parent), m_service(service), m_isCurrent(std::move(isCurrent)), m_rule(std::move(rule)), m_copy(copy) {}

QString SmartSceneEditorState::title() const {
  return editingExisting() ? QStringLiteral("编辑联动场景") : QStringLiteral("新建联动草稿");
}

// The sensors that may trigger the rule: they need a measurement revision and a unit, since both
// are written into the definition, and a device on which the user may manage rules. The list is
// computed anew on each call and returned by value, so a caller can go through it while a choice
// changes the state.
QList<SmartNode> SmartSceneEditorState::sources() const {
  QList<SmartNode> out;
  for (const SmartNode &node : m_nodes) {
    if (node.kind != u"sensor" || node.measurementRevision.isEmpty() || node.unit.isEmpty()) continue;
    const bool manageable = std::any_of(m_devices.begin(), m_devices.end(), [&node](const SmartDevice &d) {
      return d.deviceId == node.deviceId && d.canManageRules;
    });
    if (!manageable) continue;
    // An existing rule stays with its device: save() addresses the request to the chosen sensor's
    // device, so a sensor of another device would send the edit elsewhere.
    if (editingExisting() && node.deviceId != m_rule->deviceId) continue;
    out.append(node);
  }
  return out;
}

// Unlike sources(), this asks for control of the node itself, not for the right to manage rules on
// its device. An output may therefore belong to a different device than the sensor.
QList<SmartNode> SmartSceneEditorState::outputs() const {
  QList<SmartNode> out;
  for (const SmartNode &node : m_nodes) {
    if (node.isOutput() && node.canControl) out.append(node);
  }
  return out;
}

// Gives for example "Boiler · Temp (°C)", without the brackets when the node has no unit. The
// device id stands in for the name when the device is not in the list.
QString SmartSceneEditorState::label(const SmartNode &node) const {
  QString controller = node.deviceId;
  for (const SmartDevice &device : m_devices) {
    if (device.deviceId == node.deviceId) {
      controller = device.name;
      break;
    }
  }
  return controller + QStringLiteral(" · ") + node.name + (node.unit.isEmpty() ? QString() : QStringLiteral(" (") + node.unit + u')');
}

// Reads the devices and their nodes, picks the starting sensor and output, and then fills the form
// from the rule if there is one. The results stay in locals until everything has been read, so a
// failure halfway never leaves a partial node list behind.
QCoro::Task<> SmartSceneEditorState::load() {
  const QPointer<SmartSceneEditorState> self(this);
  // The order matters: `self` is tested first because isCurrent() reads a member, which must not
  // happen once the object is gone. This is asked again after waits, since both answers can change
  // during one.
  const auto live = [&] { return self && isCurrent(); };
  if (!live()) co_return;
  try {
    QList<SmartDevice> devices = co_await m_service.devices();
    QList<SmartNode> nodes;
    // Nodes are read in groups to limit the number of requests under way. If the limit were 4, ten
    // devices would be read in groups of 4, 4 and 2.
    for (qsizetype first = 0; first < devices.size(); first += kNodeReadsAtOnce) {
      if (!live()) co_return;
      std::vector<QCoro::Task<QList<SmartNode>>> group;
      for (qsizetype i = first; i < std::min(devices.size(), first + kNodeReadsAtOnce); ++i) {
        // A QCoro task starts running when it is created, so filling the vector sets the whole
        // group going at once.
        group.push_back(m_service.nodes(devices.at(i).deviceId));
      }
      // Waiting in the order of creation keeps the nodes in device order whichever answer arrives
      // first. That order decides which sensor and output are preselected below.
      for (QCoro::Task<QList<SmartNode>> &task : group) nodes += co_await std::move(task);
    }
    if (!live()) co_return;
    m_devices = std::move(devices);
    m_nodes = std::move(nodes);
    m_loading = false;

    // The trigger sensor: the rule's own among every candidate (the edit restriction aside).
    QList<SmartNode> candidates;
    for (const SmartNode &node : m_nodes) {
      if (node.kind != u"sensor" || node.measurementRevision.isEmpty() || node.unit.isEmpty()) continue;
      if (std::any_of(m_devices.begin(), m_devices.end(),
                      [&node](const SmartDevice &d) { return d.deviceId == node.deviceId && d.canManageRules; })) {
        candidates.append(node);
      }
    }
    if (!m_rule) {
      // A new rule starts with the first candidate; with none, the sensor stays empty and
      // refusal() reports it before any other problem.
      if (!candidates.isEmpty()) m_sensor = candidates.first();
    } else {
      const QString sensorId = sceneValueText(smartFind(m_rule->definition, "sensor_id"));
      for (const SmartNode &node : candidates) {
        // Both ids must match. If the rule's sensor is not among the candidates, m_sensor stays
        // empty, and the revision check further down treats that like a changed conversion.
        if (node.deviceId == m_rule->deviceId && node.nodeId == sensorId) m_sensor = node;
      }
    }
    const QList<SmartNode> outs = outputs();
    if (!outs.isEmpty()) m_output = outs.first();

    if (m_rule) {
      const Json &d = m_rule->definition;
      // A copy gets a suffix so that it can be told from its source in the list.
      name = m_rule->name + (m_copy ? QStringLiteral(" 副本") : QString());
      condition = smartTextOr(d, "condition", QStringLiteral("inside"));
      lower = sceneValueText(smartFind(d, "lower"));
      upper = sceneValueText(smartFind(d, "upper"));
      const QString seconds = sceneValueText(smartFind(d, "duration_sec"));
      // An absent duration or buffer becomes "0", because refusal() would turn down a text that is
      // not a number.
      duration = seconds.isEmpty() ? QStringLiteral("0") : seconds;
      const QString buffer = sceneValueText(smartFind(d, "hysteresis"));
      hysteresis = buffer.isEmpty() ? QStringLiteral("0") : buffer;
      for (const SceneActionRow &row : sceneActionRows(*m_rule)) {
        const QString nodeId = sceneActionNodeId(row.action);
        const auto found = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const SmartNode &n) {
          return n.deviceId == row.deviceId && n.nodeId == nodeId;
        });
        // A target that cannot be found would vanish from the list, and saving would then drop it
        // from the rule without a word. The lock prevents that: save(), addAction(),
        // removeAction() and restoreInput() all refuse while it is set. The loop goes on so that
        // the remaining targets are still shown.
        if (found == m_nodes.end()) {
          m_message = QStringLiteral("部分目标当前不可访问，请核对后重新选择");
          m_locked = true;
          continue;
        }
        SceneActionInput input;
        input.node = *found;
        // A switched output stores its state as `target_state`, a started one as the operation
        // "run"; either form ticks the same checkbox.
        input.on = smartIsTrue(row.action, "target_state") || smartTextOr(row.action, "operation") == u"run";
        const QString value = sceneValueText(smartFind(row.action, "millivolts"));
        const QString restore = sceneValueText(smartFind(row.restoreAction, "millivolts"));
        input.value = value.isEmpty() ? QStringLiteral("0") : value;
        input.restore = restore.isEmpty() ? QStringLiteral("0") : restore;
        actions.append(input);
      }
      // A sensor whose conversion changed since the rule was saved: its bounds may mean other values.
      const QString revision = sceneValueText(smartFind(d, "measurement_revision"));
      const QString unit = sceneValueText(smartFind(d, "unit"));
      // A sensor that was not found takes this path too. Both bounds are dropped instead of being
      // shown under another unit: a saved 20 in °C, for instance, would mean something else in °F.
      if (!m_sensor || revision != m_sensor->measurementRevision || unit != m_sensor->unit) {
        m_message = QStringLiteral("测量转换已变化，请核对当前单位与阈值后保存");
        lower.clear();
        upper.clear();
      }
    }
    // The action rows are rebuilt first, then the rest of the page follows; both signals end in
    // render().
    Q_EMIT actionsChanged();
    Q_EMIT changed();
  } catch (...) {
    if (!live()) co_return;
    m_loading = false;
    m_message = QStringLiteral("设备节点暂时无法读取，请返回重试");
    // With no nodes left there is nothing to choose from, so the sensor and output picked earlier
    // are reset as well.
    m_sensor.reset();
    m_output.reset();
    m_nodes.clear();
    Q_EMIT changed();
  }
}

// The bounds are cleared because they were typed in the previous sensor's unit and range.
// restoreInput() sets the sensor without calling this, since it has just put the kept bounds in
// place.
void SmartSceneEditorState::chooseSensor(const SmartNode &sensor) {
  m_sensor = sensor;
  lower.clear();
  upper.clear();
  Q_EMIT changed();
}

void SmartSceneEditorState::chooseOutput(const SmartNode &output) {
  m_output = output;
  Q_EMIT changed();
}

bool SmartSceneEditorState::addAction() {
  if (!m_output || m_saving || m_locked) return false;
  const QString key = nodeKey(*m_output);
  // Compared by node key, so the same node id on another device still counts as a different
  // output.
  if (std::any_of(actions.begin(), actions.end(), [&key](const SceneActionInput &a) { return nodeKey(a.node) == key; })) {
    m_message = QStringLiteral("同一输出只能添加一次");
    Q_EMIT changed();
    return false;
  }
  SceneActionInput input;
  input.node = *m_output;
  actions.append(input);
  Q_EMIT actionsChanged();
  Q_EMIT changed();
  return true;
}

// The index comes from a row built for an earlier state of the list, so it is checked against the
// present size. Any change to the length or order of the list must emit actionsChanged(), because
// the rows address their actions by position.
void SmartSceneEditorState::removeAction(int index) {
  if (index < 0 || index >= actions.size() || m_saving || m_locked) return;
  actions.removeAt(index);
  Q_EMIT actionsChanged();
  Q_EMIT changed();
}

std::optional<QString> SmartSceneEditorState::check() const {
  const std::optional<Refusal> refused = refusal();
  return refused ? std::optional(refused->message) : std::nullopt;
}

// Checks in the order of the form and stops at the first problem, naming the field it concerns.
// pointAtRefusal() turns that name into a widget, so the names here and there must stay in step.
// An empty field name puts the message at the top of the page.
std::optional<SmartSceneEditorState::Refusal> SmartSceneEditorState::refusal() const {
  const QString thresholds = QStringLiteral("请输入有效条件阈值");
  const QString timing = QStringLiteral("请核对持续时间和恢复缓冲");
  if (!m_sensor) return Refusal{QStringLiteral("请先配置传感器工程量、单位与量程"), {}};
  if (name.trimmed().isEmpty()) return Refusal{QStringLiteral("请输入场景名称"), QStringLiteral("name")};
  const std::optional<double> low = numberOf(lower);
  const std::optional<double> high = numberOf(upper);
  if (condition != u"above" && !low) return Refusal{thresholds, QStringLiteral("lower")};
  if (condition != u"below" && !high) return Refusal{thresholds, QStringLiteral("upper")};
  // Both values are known to exist here, because the two checks above have already returned for a
  // missing one. Equal bounds pass: 5 to 5 is accepted, 6 to 5 is refused at the lower field.
  if ((condition == u"inside" || condition == u"outside") && *low > *high) return Refusal{thresholds, QStringLiteral("lower")};
  const std::optional<qint64> seconds = wholeNumberOf(duration);
  if (!seconds || *seconds < 0 || *seconds > kMaxDurationSec) return Refusal{timing, QStringLiteral("duration")};
  const std::optional<double> buffer = numberOf(hysteresis);
  if (!buffer || *buffer < 0) return Refusal{timing, QStringLiteral("hysteresis")};
  if (actions.isEmpty() || actions.size() > kMaxActions) return Refusal{QStringLiteral("请选择1～16个目标动作"), QStringLiteral("actions")};
  for (int i = 0; i < actions.size(); ++i) {
    const SceneActionInput &action = actions.at(i);
    // Outputs of other kinds are switched by a checkbox, so they have no typed values to check.
    if (action.node.kind != u"ao") continue;
    const std::optional<double> value = numberOf(action.value);
    const std::optional<double> restore = numberOf(action.restore);
    // The finite test is needed because infinity equals its own floor and would otherwise pass as
    // a whole number.
    const auto whole = [](const std::optional<double> &v) { return v && std::isfinite(*v) && std::floor(*v) == *v; };
    // Reads both limits without testing them, so it may be called only after `range` has held; the
    // `&&` order below guarantees that.
    const auto within = [&action](double v) { return v >= *action.node.min && v <= *action.node.max; };
    const bool range = action.node.min && action.node.max;
    // A node without a configured range accepts no value at all. With a range of 0 to 10000,
    // "2500" fits, "2500.5" is not whole and "12000" lies outside.
    const bool valueFits = whole(value) && range && within(*value);
    const bool restoreFits = whole(restore) && range && within(*restore);
    if (!valueFits || !restoreFits) {
      return Refusal{QStringLiteral("模拟量设值与恢复值须在节点允许的整数毫伏范围内"),
                     (valueFits ? QStringLiteral("restore:") : QStringLiteral("value:")) + QString::number(i)};
    }
  }
  return std::nullopt;
}

// Builds the body that is sent to the service. Values are converted here and the name is trimmed,
// whereas input() keeps the texts exactly as typed.
Json SmartSceneEditorState::definition() const {
  Json d = Json::object();
  d["name"] = name.trimmed().toStdString();
  if (m_sensor) {
    // The revision and unit go along with the bounds, so that load() can later tell whether the
    // sensor's conversion has changed since they were chosen.
    d["sensor_id"] = m_sensor->nodeId.toStdString();
    d["measurement"] = m_sensor->measurement.toStdString();
    d["measurement_revision"] = m_sensor->measurementRevision.toStdString();
    d["unit"] = m_sensor->unit.toStdString();
  }
  d["condition"] = condition.toStdString();
  // Only the bounds the chosen condition uses: a stale bound of a hidden field is not sent.
  if (const std::optional<double> low = numberOf(lower); low && usesLower(condition)) d["lower"] = *low;
  if (const std::optional<double> high = numberOf(upper); high && usesUpper(condition)) d["upper"] = *high;
  // save() has already refused texts that are not numbers; the fallback keeps the function usable
  // on a form that was not checked.
  d["duration_sec"] = wholeNumberOf(duration).value_or(0);
  d["hysteresis"] = numberOf(hysteresis).value_or(0);
  d["max_sample_age_sec"] = 30;
  Json rows = Json::array();
  for (const SceneActionInput &action : actions) {
    const bool analog = action.node.kind == u"ao";
    // The restore action is built with `false`, so a switched output is always restored to off,
    // and an analog one goes to its own restore value.
    rows.push_back({{"device_id", action.node.deviceId.toStdString()},
                    {"action", action.node.action(action.on, analog ? numberOf(action.value) : std::nullopt)},
                    {"restore_action", action.node.action(false, analog ? numberOf(action.restore) : std::nullopt)}});
  }
  d["actions"] = rows;
  return d;
}

// A snapshot of the form as typed, including texts that are not valid numbers. It serves both as
// the measure of unsaved changes and as the content of the local copy, so a key renamed here must
// be renamed in restoreInput() too.
Json SmartSceneEditorState::input() const {
  Json rows = Json::array();
  for (const SceneActionInput &action : actions) {
    rows.push_back({{"node", nodeKey(action.node).toStdString()},
                    {"on", action.on},
                    {"value", action.value.toStdString()},
                    {"restore", action.restore.toStdString()}});
  }
  return Json{{"name", name.toStdString()},
              {"sensor", m_sensor ? nodeKey(*m_sensor).toStdString() : std::string()},
              {"condition", condition.toStdString()},
              {"lower", lower.toStdString()},
              {"upper", upper.toStdString()},
              {"duration", duration.toStdString()},
              {"hysteresis", hysteresis.toStdString()},
              {"actions", rows}};
}

// Puts a kept snapshot back into the form. It comes from storage and may be older than the present
// nodes, so a missing or wrongly typed text falls back to what the form already holds, and nodes
// are looked up again by key.
void SmartSceneEditorState::restoreInput(const Json &kept) {
  if (m_loading || m_saving || m_locked || !kept.is_object()) return;
  const auto textOf = [](const Json &object, const char *key, const QString &fallback) {
    const Json *value = smartFind(object, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : fallback;
  };
  const auto text = [&](const char *key, const QString &fallback) { return textOf(kept, key, fallback); };
  name = text("name", name);
  const QString wanted = text("condition", condition);
  // Another word would leave the condition dropdown without a matching choice, so the present
  // condition is kept instead.
  if (wanted == u"inside" || wanted == u"outside" || wanted == u"above" || wanted == u"below") condition = wanted;
  lower = text("lower", lower);
  upper = text("upper", upper);
  duration = text("duration", duration);
  hysteresis = text("hysteresis", hysteresis);
  const QString sensorKey = text("sensor", QString());
  // Looks through sources() and not the whole node list, so a sensor that may no longer be used
  // for this rule is not brought back.
  for (const SmartNode &node : sources()) {
    if (nodeKey(node) == sensorKey) m_sensor = node;
  }
  if (const Json *rows = smartFind(kept, "actions"); rows && rows->is_array()) {
    const QList<SmartNode> outs = outputs();
    QList<SceneActionInput> restored;
    for (const Json &row : *rows) {
      // The limit is applied to accepted rows, so rows skipped below do not use up places.
      if (!row.is_object() || restored.size() >= kMaxActions) continue;
      const QString key = textOf(row, "node", QString());
      const auto found =
          std::find_if(outs.begin(), outs.end(), [&key](const SmartNode &n) { return nodeKey(n) == key; });
      // An output that has gone or can no longer be controlled is left out, and of two rows for
      // one node the first is kept, which is the rule addAction() follows as well.
      if (key.isEmpty() || found == outs.end()) continue;
      if (std::any_of(restored.begin(), restored.end(),
                      [&key](const SceneActionInput &a) { return nodeKey(a.node) == key; }))
        continue;
      SceneActionInput action;
      action.node = *found;
      const Json *on = smartFind(row, "on");
      // Off takes an explicit `false`; a missing or wrongly typed value counts as on.
      action.on = !on || !on->is_boolean() || on->get<bool>();
      action.value = textOf(row, "value", action.value);
      action.restore = textOf(row, "restore", action.restore);
      restored.append(action);
    }
    // Replaced only when the snapshot has an action list; without one, the actions from load()
    // stay.
    actions = restored;
  }
  Q_EMIT actionsChanged();
  Q_EMIT changed();
}

// Keeps the drafts apart: for rule r7 an edit uses "linkage-rule:r7" and a copy
// "linkage-rule:copy:r7", so one is never offered for the other. New rules share a single key, as
// they have no id yet.
QString SmartSceneEditorState::copyKey() const {
  if (!m_rule) return QStringLiteral("linkage-rule:new");
  return (m_copy ? QStringLiteral("linkage-rule:copy:") : QStringLiteral("linkage-rule:")) + m_rule->ruleId;
}

// Returns true only when the service accepted the rule. In the other cases the reason, if there is
// one to show, is left in the message.
QCoro::Task<bool> SmartSceneEditorState::save() {
  if (m_saving || m_locked || !isCurrent()) co_return false;
  if (const std::optional<Refusal> refused = refusal()) {
    m_message = refused->message;
    m_messageField = refused->field;
    Q_EMIT changed();
    co_return false;
  }
  m_messageField.clear();
  const QPointer<SmartSceneEditorState> self(this);
  Json body;
  try {
    // Building the body can throw, so it is done before m_saving is set; a failure here leaves the
    // form open for editing.
    body = definition();
  } catch (...) {
    m_message = QStringLiteral("模拟量设值与恢复值须在节点允许的整数毫伏范围内");
    Q_EMIT changed();
    co_return false;
  }
  // Set before the wait, so a second call meanwhile returns at the top. Emitting `changed` then
  // disables the inputs, and they cannot drift from the body already built.
  m_saving = true;
  m_message.reset();
  Q_EMIT changed();
  std::optional<qint64> code;
  bool failed = false;
  try {
    // The sensor can be read without a test because refusal() turns down a form that has none. The
    // rule is passed along only for an edit; a new draft or a copy is sent without one.
    co_await m_service.saveScene(m_sensor->deviceId, body, editingExisting() ? m_rule : std::nullopt);
  } catch (const api::ApiException &e) {
    failed = true;
    code = e.errorCode();
  } catch (...) {
    failed = true;
  }
  // The page may have been closed during the request, so this has to come before any member is
  // touched.
  if (!self) co_return false;
  // Cleared before the identity check: requestClose() ignores calls while saving, and the page
  // would otherwise have no way out.
  m_saving = false;
  if (!isCurrent()) {
    Q_EMIT changed();
    co_return false;
  }
  if (!failed) {
    Q_EMIT changed();
    co_return true;
  }
  // An empty code equals none of these numbers, so a failure without an answer from the service
  // falls through to the last branch, as does any other code. The codes named here are definite
  // refusals, after which another try is possible.
  if (code == 409) {
    m_message = QStringLiteral("场景或节点已变化，请返回刷新核对");
  } else if (code == 401 || code == 403 || code == 404 || code == 422) {
    m_message = QStringLiteral("保存未完成，请核对权限、节点与阈值");
  } else {
    // The rule may exist now or not: only the way back is left, so a second save cannot make it twice.
    m_message = QStringLiteral("未确认保存结果，请返回列表核对，避免重复创建");
    m_locked = true;
  }
  Q_EMIT changed();
  co_return false;
}

// ---- the page ----

namespace {

QLabel *heading(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  kit::setTextStyle(label, kit::TextRole::TitleSmall);
  return label;
}

}  // namespace

// Builds the whole widget tree once; later changes go through render() and rebuildActions(). The
// object names are more than labels, since both render() and pointAtRefusal() find action inputs
// by them.
SmartSceneEditor::SmartSceneEditor(SmartDeviceService &service, SmartSceneEditorState::IsCurrent isCurrent,
                                   std::optional<SmartRule> rule, bool copy, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("smart-scene-editor"));
  m_state = new SmartSceneEditorState(service, std::move(isCurrent), std::move(rule), copy, this);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  m_notCurrent = new QLabel(QStringLiteral("工作身份已切换"), this);
  m_notCurrent->setObjectName(QStringLiteral("smart-scene-editor-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  // This notice and the scroll area below share the page, and render() shows exactly one of the
  // two.
  outer->addWidget(m_notCurrent, 1);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("smart-scene-editor-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(scroll);
  auto *centre = new QHBoxLayout(content);
  centre->setContentsMargins(0, 0, 0, 0);
  m_column = new QWidget(content);
  m_column->setMaximumWidth(kit::tokens::kReadingColumnMaxWidth);
  centre->addWidget(m_column);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  m_scroll = scroll;
  m_column->setObjectName(QStringLiteral("smart-scene-editor-column"));
  auto *column = new QVBoxLayout(m_column);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace10);

  auto *head = new QHBoxLayout;
  m_back = new kit::Button(kit::texts::back(), kit::ButtonVariant::Text, m_column);
  m_back->setObjectName(QStringLiteral("smart-scene-editor-back"));
  m_back->setToolTip(QStringLiteral("返回场景列表"));
  connect(m_back, &QPushButton::clicked, this, &SmartSceneEditor::requestClose);
  head->addWidget(m_back);
  m_title = new QLabel(m_state->title(), m_column);
  m_title->setObjectName(QStringLiteral("smart-scene-editor-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleLarge);
  head->addWidget(m_title, 1);
  column->addLayout(head);
  m_progress = new QProgressBar(m_column);
  // An empty range makes Qt show a busy bar without a percentage, as the length of the load is not
  // known.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  column->addWidget(m_progress);
  m_message = new QLabel(m_column);
  m_message->setObjectName(QStringLiteral("smart-scene-editor-message"));
  // The text is shown literally, so characters that look like markup are not interpreted.
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  kit::setTextColor(m_message, QStringLiteral("error"));
  column->addWidget(m_message);

  m_form = new QWidget(m_column);
  auto *form = new QVBoxLayout(m_form);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(kit::tokens::kSpace10);
  m_name = new kit::FormField(QStringLiteral("smart-scene-editor-name"), QStringLiteral("场景名称"), {}, m_form);
  connect(m_name, &kit::FormField::edited, this, [this] {
    m_state->name = m_name->text();
    noteInput();
  });
  form->addWidget(m_name);

  form->addWidget(heading(QStringLiteral("1  触发条件"), m_form));
  m_noSensor = new QLabel(QStringLiteral("请先配置传感器工程量、单位与量程"), m_form);
  m_noSensor->setObjectName(QStringLiteral("smart-scene-editor-no-sensor"));
  form->addWidget(m_noSensor);
  // The dropdown hands back a node key, which is looked up among the present sources. A key that
  // is no longer there changes nothing.
  m_sensor = new kit::AppDropdownButtonFormField({}, [this](const QVariant &value) {
    for (const SmartNode &node : m_state->sources()) {
      if (nodeKey(node) == value.toString()) m_state->chooseSensor(node);
    }
  }, QVariant(), m_form);
  m_sensor->setObjectName(QStringLiteral("smart-scene-editor-sensor"));
  m_sensor->setDecoration({QStringLiteral("传感器"), {}, {}});
  m_sensor->setExpanded(true);
  form->addWidget(m_sensor);
  m_sensorLine = new QLabel(m_form);
  m_sensorLine->setObjectName(QStringLiteral("smart-scene-editor-sensor-line"));
  kit::setTextColor(m_sensorLine, QStringLiteral("onSurfaceVariant"));
  form->addWidget(m_sensorLine);
  m_condition = new kit::AppDropdownButtonFormField({{QStringLiteral("inside"), QStringLiteral("区间内")},
                                                     {QStringLiteral("outside"), QStringLiteral("区间外")},
                                                     {QStringLiteral("above"), QStringLiteral("高于")},
                                                     {QStringLiteral("below"), QStringLiteral("低于")}},
                                                    [this](const QVariant &value) {
                                                      m_state->condition = value.toString();
                                                      // The condition decides which bound fields are
                                                      // visible, so the page is rendered at once.
                                                      render();
                                                    },
                                                    QStringLiteral("inside"), m_form);
  m_condition->setObjectName(QStringLiteral("smart-scene-editor-condition"));
  m_condition->setDecoration({QStringLiteral("满足条件"), {}, {}});
  m_condition->setExpanded(true);
  form->addWidget(m_condition);
  m_lower = new kit::FormField(QStringLiteral("smart-scene-editor-lower"), QString(), {}, m_form);
  connect(m_lower, &kit::FormField::edited, this, [this] {
    m_state->lower = m_lower->text();
    noteInput();
  });
  form->addWidget(m_lower);
  m_upper = new kit::FormField(QStringLiteral("smart-scene-editor-upper"), QString(), {}, m_form);
  connect(m_upper, &kit::FormField::edited, this, [this] {
    m_state->upper = m_upper->text();
    noteInput();
  });
  form->addWidget(m_upper);
  m_timingToggle = new kit::Button(QStringLiteral("持续时间与恢复缓冲"), kit::ButtonVariant::Text, m_form);
  m_timingToggle->setObjectName(QStringLiteral("smart-scene-editor-timing-toggle"));
  form->addWidget(m_timingToggle, 0, Qt::AlignLeft);
  m_timing = new QWidget(m_form);
  auto *timing = new QVBoxLayout(m_timing);
  timing->setContentsMargins(0, 0, 0, 0);
  m_duration = new kit::FormField(QStringLiteral("smart-scene-editor-duration"), QStringLiteral("持续时间（秒）"), {}, m_timing);
  connect(m_duration, &kit::FormField::edited, this, [this] {
    m_state->duration = m_duration->text();
    noteInput();
  });
  timing->addWidget(m_duration);
  m_hysteresis = new kit::FormField(QStringLiteral("smart-scene-editor-hysteresis"), QString(), {}, m_timing);
  connect(m_hysteresis, &kit::FormField::edited, this, [this] {
    m_state->hysteresis = m_hysteresis->text();
    noteInput();
  });
  timing->addWidget(m_hysteresis);
  // Starts folded; pointAtRefusal() opens it when the refused field is inside.
  m_timing->hide();
  connect(m_timingToggle, &QPushButton::clicked, this, [this] { m_timing->setVisible(!m_timing->isVisible()); });
  form->addWidget(m_timing);

  form->addWidget(heading(QStringLiteral("2  执行动作"), m_form));
  m_output = new kit::AppDropdownButtonFormField({}, [this](const QVariant &value) {
    for (const SmartNode &node : m_state->outputs()) {
      if (nodeKey(node) == value.toString()) m_state->chooseOutput(node);
    }
  }, QVariant(), m_form);
  m_output->setObjectName(QStringLiteral("smart-scene-editor-output"));
  m_output->setDecoration({QStringLiteral("目标设备与输出"), {}, {}});
  m_output->setExpanded(true);
  form->addWidget(m_output);
  m_add = new kit::Button(QStringLiteral("添加动作"), kit::ButtonVariant::Tonal, m_form);
  m_add->setObjectName(QStringLiteral("smart-scene-editor-add"));
  connect(m_add, &QPushButton::clicked, this, [this] { m_state->addAction(); });
  form->addWidget(m_add, 0, Qt::AlignLeft);
  // What the action list lacks stands right under the button that adds to it.
  m_addError = kit::makeErrorLine(QStringLiteral("smart-scene-editor-add-error"), m_form);
  form->addWidget(m_addError);
  auto *cards = new QWidget(m_form);
  m_actionCards = new QVBoxLayout(cards);
  m_actionCards->setContentsMargins(0, 0, 0, 0);
  form->addWidget(cards);

  form->addWidget(heading(QStringLiteral("3  恢复策略"), m_form));
  auto *restores = new QWidget(m_form);
  m_restoreRows = new QVBoxLayout(restores);
  m_restoreRows->setContentsMargins(0, 0, 0, 0);
  form->addWidget(restores);

  m_save = new kit::Button(kit::texts::saveDraft(), kit::ButtonVariant::Filled, m_form);
  m_save->setObjectName(QStringLiteral("smart-scene-editor-save"));
  connect(m_save, &QPushButton::clicked, this, [this] {
    const QPointer<SmartSceneEditor> self(this);
    // The lambda captures nothing and takes the pointer as a parameter on purpose. A coroutine's
    // parameters are copied into its frame, while captures stay in the lambda object, which is
    // gone by the time the coroutine resumes.
    async::runDetached(lcDevicesScreens, [](QPointer<SmartSceneEditor> editor) -> QCoro::Task<> {
      if (!editor) co_return;
      const bool saved = co_await editor->m_state->save();
      // The service has the rule: nothing is left to keep.
      if (saved && editor) editor->m_guard->confirmed();
      if (saved && editor) Q_EMIT editor->closeRequested();
      // With an empty field name the message already stands at the top of the page, so there is no
      // field to point at.
      if (!saved && editor && !editor->m_state->messageField().isEmpty()) editor->pointAtRefusal();
    }(self));
  });
  form->addWidget(m_save, 0, Qt::AlignRight);
  column->addWidget(m_form);
  column->addStretch(1);

  // These connections come before the load is started, so its signals reach the page. noteInput()
  // does nothing until the starting input has been recorded.
  connect(m_state, &SmartSceneEditorState::changed, this, &SmartSceneEditor::render);
  connect(m_state, &SmartSceneEditorState::changed, this, &SmartSceneEditor::noteInput);
  connect(m_state, &SmartSceneEditorState::actionsChanged, this, &SmartSceneEditor::rebuildActions);
  // Every way out of the window asks about a changed form, and a form the service never confirmed
  // is kept locally and offered when the same rule is edited again.
  m_guard = new kit::UnsavedInputGuard(this);
  m_guard->setDiscard([self = QPointer<SmartSceneEditor>(this)] {
    if (self) Q_EMIT self->closeRequested();
  });
  // The editor stands in the devices page: that page's back and the title bar's back ask too.
  m_guard->holdPageWhileUnsaved(QStringLiteral("smart-scene-editor-leave"));
  // Gives the page its loading look before the first answer arrives.
  render();
  async::runDetached(lcDevicesScreens, loadAndOffer());
}

QCoro::Task<> SmartSceneEditor::loadAndOffer() {
  const QPointer<SmartSceneEditor> self(this);
  co_await m_state->load();
  // Still loading means that load() gave up early without filling the form, so there is no
  // starting input to record.
  if (!self || m_state->loading() || !m_state->isCurrent()) co_return;
  // Taken after load() has filled the fields, so values that came from the rule do not count as
  // the user's changes.
  m_loaded = m_state->input();
  // The kept copy names nodes: it can be offered only now that they are known.
  m_guard->setLocalCopy({m_state->copyKey(), [this] { return m_state->input(); },
                         [this](const Json &kept) { m_state->restoreInput(kept); }});
}

// Compares the whole input with the starting one instead of setting a flag on the first edit.
// Typing "AB" over "A" and then going back to "A" therefore leaves the form unchanged again.
void SmartSceneEditor::noteInput() {
  if (!m_loaded || !m_guard) return;
  m_guard->setUnsaved(m_state->input() != *m_loaded);
}

void SmartSceneEditor::requestClose() {
  // Leaving now would hide the outcome of the save, so the request is dropped; the back button is
  // disabled for the same time.
  if (m_state->saving()) return;
  async::runDetached(lcDevicesScreens, [](QPointer<SmartSceneEditor> editor) -> QCoro::Task<> {
    if (!editor) co_return;
    // A user who is no longer in the rule's identity has nothing here to keep.
    const bool leave = !editor->m_state->isCurrent() ||
                       co_await editor->m_guard->confirmLeave(QStringLiteral("smart-scene-editor-leave"));
    if (leave && editor) Q_EMIT editor->closeRequested();
  }(QPointer<SmartSceneEditor>(this)));
}

// Copies the state into the widgets and can be called at any time and as often as needed. Texts
// and choices are set only where they differ, which leaves the cursor of a field being typed in
// alone and avoids needless change signals.
void SmartSceneEditor::render() {
  const SmartSceneEditorState &s = *m_state;
  const bool current = s.isCurrent();
  m_notCurrent->setVisible(!current);
  m_scroll->setVisible(current);
  if (!current) return;
  const bool editable = !s.saving() && !s.locked();
  m_back->setEnabled(!s.saving());
  m_progress->setVisible(s.loading());
  // A refusal about one field stands at that field instead.
  m_message->setVisible(s.message().has_value() && s.messageField().isEmpty());
  m_message->setText(s.message().value_or(QString()));
  // Said beside "添加动作" until the list has what it lacked.
  const bool actionsRefused = s.message() && s.messageField() == u"actions" &&
                              (s.actions.isEmpty() || s.actions.size() > SmartSceneEditorState::kMaxActions);
  kit::setFieldError(m_add, m_addError, actionsRefused ? *s.message() : QString());
  m_form->setVisible(!s.loading());
  if (m_name->text() != s.name) m_name->setText(s.name);
  m_name->setEnabled(editable);
  m_noSensor->setVisible(!s.sensor());
  QList<QPair<QString, QString>> sensors;
  for (const SmartNode &node : s.sources()) sensors.append({nodeKey(node), s.label(node)});
  showChoices(m_sensor, sensors, s.sensor() ? nodeKey(*s.sensor()) : QString());
  m_sensor->setEnabled(editable);
  const QString unit = s.sensor() ? s.sensor()->unit : QString();
  if (s.sensor()) {
    const SmartNode &n = *s.sensor();
    // The range is shown only when both limits are known; a single limit counts as not configured.
    m_sensorLine->setText(n.name + QStringLiteral(" · ") + n.unit +
                          (n.min && n.max ? QStringLiteral(" · 量程 ") + decimalText(*n.min) + QStringLiteral("～") + decimalText(*n.max)
                                          : QStringLiteral(" · 量程未配置")));
  }
  m_sensorLine->setVisible(s.sensor().has_value());
  if (m_condition->value().toString() != s.condition) m_condition->setInitialValue(s.condition);
  m_condition->setEnabled(editable);
  m_lower->setLabel(QStringLiteral("下限（") + unit + QStringLiteral("）"));
  m_upper->setLabel(QStringLiteral("上限（") + unit + QStringLiteral("）"));
  m_lower->setVisible(usesLower(s.condition));
  m_upper->setVisible(usesUpper(s.condition));
  if (m_lower->text() != s.lower) m_lower->setText(s.lower);
  if (m_upper->text() != s.upper) m_upper->setText(s.upper);
  m_lower->setEnabled(editable);
  m_upper->setEnabled(editable);
  m_hysteresis->setLabel(QStringLiteral("恢复缓冲（") + unit + QStringLiteral("）"));
  if (m_duration->text() != s.duration) m_duration->setText(s.duration);
  if (m_hysteresis->text() != s.hysteresis) m_hysteresis->setText(s.hysteresis);
  m_duration->setEnabled(editable);
  m_hysteresis->setEnabled(editable);
  QList<QPair<QString, QString>> outs;
  for (const SmartNode &node : s.outputs()) outs.append({nodeKey(node), s.label(node)});
  showChoices(m_output, outs, s.output() ? nodeKey(*s.output()) : QString());
  m_output->setEnabled(editable);
  m_add->setEnabled(editable && s.output().has_value());
  m_save->setText(s.saving() ? kit::texts::savingShort() : kit::texts::saveDraft());
  m_save->setEnabled(editable && s.sensor().has_value());
  // Action rows come and go, so their inputs are found by name prefix and not through members. The
  // casts pick out the inputs themselves and leave cards and containers, which share the prefix,
  // untouched.
  for (QWidget *input : m_form->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^smart-scene-action-")))) {
    if (qobject_cast<QLineEdit *>(input) || qobject_cast<QCheckBox *>(input) || qobject_cast<QAbstractButton *>(input))
      input->setEnabled(editable);
  }
}

// Shows the refusal from save() at the field it names. A refusal about the action list has no
// field here; render() puts it beside the add button.
void SmartSceneEditor::pointAtRefusal() {
  const QString &field = m_state->messageField();
  const QString message = m_state->message().value_or(QString());
  // Earlier errors are removed first, so that just the present refusal is marked.
  for (kit::FormField *input : m_form->findChildren<kit::FormField *>()) input->setError(QString());
  kit::FormField *target = field == u"name"         ? m_name
                           : field == u"lower"      ? m_lower
                           : field == u"upper"      ? m_upper
                           : field == u"duration"   ? m_duration
                           : field == u"hysteresis" ? m_hysteresis
                                                    : nullptr;
  if (field.startsWith(u"value:") || field.startsWith(u"restore:")) {
    // Splits the field at the colon: "value:2" gives position 2 and part "value", hence the name
    // "smart-scene-action-2-value-container". rebuildActions() names its fields from the same
    // pieces.
    target = m_form->findChild<kit::FormField *>(QStringLiteral("smart-scene-action-%1-%2-container")
                                                     .arg(field.section(u':', 1), field.section(u':', 0, 0)));
  }
  // The timing fields live in a section that starts folded.
  if (target == m_duration || target == m_hysteresis) m_timing->show();
  if (target) target->setError(message);
  render();
  kit::revealFirstFieldError(m_form);
}

void SmartSceneEditor::showChoices(kit::AppDropdownButtonFormField *field, const QList<QPair<QString, QString>> &items,
                                   const QString &value) {
  QList<kit::AppDropdownItem> entries;
  for (const auto &[key, text] : items) entries.append({key, text});
  // The last list is remembered on the widget itself, so render() can run often without replacing
  // the items of a dropdown that may be open.
  const QVariant previous = field->property("veltro.choices");
  QStringList shape;
  // The separator keeps key and label apart: without it, "a" with "bc" and "ab" with "c" would
  // look the same.
  for (const auto &[key, text] : items) shape << key + u'\x1f' + text;
  if (previous.toStringList() != shape) {
    field->setProperty("veltro.choices", shape);
    field->setItems(entries);
  }
  // Done after the items are in place, so the value is set against the new list.
  if (field->value().toString() != value) field->setInitialValue(value);
}

// Makes the card and restore row of each action from the state. Names and handlers are tied to the
// position in the list, so the rows are rebuilt completely whenever the list changes instead of
// being patched.
void SmartSceneEditor::rebuildActions() {
  for (QVBoxLayout *rows : {m_actionCards, m_restoreRows}) {
    while (QLayoutItem *item = rows->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  }
  SmartSceneEditorState &s = *m_state;
  for (int i = 0; i < s.actions.size(); ++i) {
    const SceneActionInput &action = s.actions.at(i);
    const QString key = QStringLiteral("smart-scene-action-%1").arg(i);
    auto *card = new QFrame(m_actionCards->parentWidget());
    kit::setStyleRole(card, QStringLiteral("card"));
    card->setObjectName(key);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
    auto *top = new QHBoxLayout;
    auto *title = new QLabel(s.label(action.node), card);
    title->setWordWrap(true);
    top->addWidget(title, 1);
    auto *remove = new kit::Button(QStringLiteral("移除"), kit::ButtonVariant::Text, card);
    remove->setObjectName(key + QStringLiteral("-remove"));
    remove->setToolTip(QStringLiteral("移除动作"));
    connect(remove, &QPushButton::clicked, this, [this, i] { m_state->removeAction(i); });
    top->addWidget(remove);
    rows->addLayout(top);
    if (!action.node.note.isEmpty()) rows->addWidget(new QLabel(action.node.note, card));
    if (action.node.kind == u"ao") {
      const QString range = action.node.min && action.node.max
                                ? decimalText(*action.node.min) + QStringLiteral("～") + decimalText(*action.node.max)
                                : QStringLiteral("未配置");
      auto *value = new kit::FormField(key + QStringLiteral("-value"), QStringLiteral("设值（") + range + QStringLiteral(" mV）"), {}, card);
      // Filled before the handler is connected, so the first text is not mistaken for an edit. The
      // same order is used for the checkbox and the restore field below.
      value->setText(action.value);
      connect(value, &kit::FormField::edited, this, [this, i, value] {
        // The handler holds a position and not a reference, because a reference into the list
        // would dangle once the list changes; the size is checked before use.
        if (i < m_state->actions.size()) m_state->actions[i].value = value->text();
        noteInput();
      });
      rows->addWidget(value);
    } else {
      auto *on = new QCheckBox(action.node.kind == u"relay" ? QStringLiteral("接通") : QStringLiteral("启动"), card);
      on->setObjectName(key + QStringLiteral("-on"));
      on->setChecked(action.on);
      connect(on, &QCheckBox::toggled, this, [this, i](bool checked) {
        if (i < m_state->actions.size()) m_state->actions[i].on = checked;
        noteInput();
      });
      rows->addWidget(on);
    }
    m_actionCards->addWidget(card);

    auto *restore = new QWidget(m_restoreRows->parentWidget());
    restore->setObjectName(key + QStringLiteral("-restore-row"));
    auto *line = new QVBoxLayout(restore);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(s.label(action.node), restore));
    // An analog output needs a value to return to. The other kinds get a plain text, since
    // definition() always restores them to off.
    if (action.node.kind == u"ao") {
      auto *field = new kit::FormField(key + QStringLiteral("-restore"), QStringLiteral("恢复设值（mV）"), {}, restore);
      field->setText(action.restore);
      connect(field, &kit::FormField::edited, this, [this, i, field] {
        if (i < m_state->actions.size()) m_state->actions[i].restore = field->text();
        noteInput();
      });
      line->addWidget(field);
    } else {
      line->addWidget(new QLabel(action.node.kind == u"relay" ? QStringLiteral("断开") : kit::texts::stop(), restore));
    }
    m_restoreRows->addWidget(restore);
  }
  // New inputs start enabled, so the page is rendered to apply the saving and locked states to
  // them.
  render();
}

void SmartSceneEditor::keyPressEvent(QKeyEvent *event) {
  // Escape takes the same way out as the back button, including the question about unsaved input.
  // During a save the key goes to the base class instead.
  if (event->key() == Qt::Key_Escape && !m_state->saving()) {
    requestClose();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::devices
