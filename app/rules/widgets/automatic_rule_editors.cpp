/*
 * Builds three nested editing dialogs: one for a single sensor condition, one for an automatic
 * record rule made of such conditions, and one that links a rule to a responsible object, a form
 * and watchers. Each editor holds its state in members and hands its dialog two callbacks,
 * fields() to build the widgets and value() to produce the JSON answer. Setters change a member
 * and then rebuild the dialog, and checkControls() tests the result before an answer is accepted.
 * Editing steps that wait for another dialog are coroutines, which check a shared alive flag
 * before they touch the editor again.
 */
#include "rules/widgets/automatic_rule_editors.h"

#include "foundation/async/guarded.h"
#include "members/services/enterprise_configuration_service.h"
#include "members/utils/configuration_readers.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/form_errors.h"
#include "kit/icons.h"
#include "kit/tokens.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/form_template_preview.h"
#include "rules/widgets/rules_editor_support.h"
#include "shell/widgets/organization_page_elements.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::rules {

namespace {

using members::ConfigOptions;
using members::ConfigTextController;
using members::configRows;
using members::configText;

// The keys are what a condition stores as compare_op, the second texts are shown to the user. Only
// the last two need an upper bound; another operator of that sort must be added to interval() as
// well.
const ConfigOptions kOperators{{QStringLiteral("gt"), QStringLiteral("大于")},
                               {QStringLiteral("gte"), QStringLiteral("大于或等于")},
                               {QStringLiteral("lt"), QStringLiteral("小于")},
                               {QStringLiteral("lte"), QStringLiteral("小于或等于")},
                               {QStringLiteral("eq"), QStringLiteral("等于")},
                               {QStringLiteral("between"), QStringLiteral("介于区间内")},
                               {QStringLiteral("outside"), QStringLiteral("不在区间内")}};
// Shown for failures that carry no service message, and handed to serviceFailureText together with
// those that do.
const QString kSaveFailed = QStringLiteral("暂时无法连接服务，请重试");

// Decides together whether the upper bound is shown, checked and written, so the three cannot
// drift apart.
bool interval(const QString &op) { return op == u"between" || op == u"outside"; }

// Reads a threshold as typed, with a dot as the decimal sign whatever the system locale: " 1.5 "
// gives 1.5, while "1,5" and an empty text give nothing.
std::optional<double> decimal(const QString &text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The device row offered to a picker: its code is "machine/sensor".
Json deviceOption(const Json &device) {
  // The row is copied, so the added code stays in the picker. Machine 3 with sensor 7 is offered
  // under the code "3/7".
  Json row = device;
  row["code"] = json::str(configText(device, "machine_id") + u'/' + configText(device, "sensor_id"));
  return row;
}

// Picker row for a facility. One without a code of its own is offered under its id.
Json facilityOption(const Json &facility) {
  Json row = facility;
  row["code"] = json::str(configText(facility, "code", configText(facility, "id")));
  return row;
}

// The line is the refused field here: the dialog's save brings the first one into view.
void setError(QWidget *widget, const QString &text) {
  // Callers pass an empty text when a check passes, so the same call sets and clears a message. A
  // null pointer or a widget that is not a label is ignored.
  if (auto *label = qobject_cast<QLabel *>(widget)) kit::setFieldError(label, label, text);
}

// Runs the dialog's own input checks ahead of the save callback, which sends the values before the
// dialog itself is asked to save.
bool validateFrameInputs(members::ConfigurationEditorDialog *dialog) {
  bool valid = true;
  for (const QPointer<QWidget> &field : dialog->fields()) {
    // validate() stands before the && so that it runs even after an earlier field has failed; the
    // other way round, only the first bad field would show its message.
    if (auto *input = qobject_cast<members::ConfigInputField *>(field.data())) valid = input->validate() && valid;
  }
  if (dialog->reasonField()) valid = dialog->reasonField()->validate() && valid;
  return valid;
}

// Turns a caught exception into a text for the user. Rethrowing is the way to tell the types apart
// from an exception_ptr, which must not be null here; the caller passes current_exception() from
// inside its catch block.
QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const members::EnterpriseConfigurationApiException &failure) {
    return members::serviceFailureText(failure.message(), failure.statusCode(), kSaveFailed);
  } catch (...) {
    return kSaveFailed;
  }
}

// One object choice in a small dialog: the key, or none when cancelled.
QCoro::Task<std::optional<QString>> pickOne(QWidget *parent, QString title, QString label, QString confirm,
                                            business::EnterpriseObjectOptions options, QString name) {
  // The arguments are taken by value because the coroutine is suspended while the dialog is open,
  // and references to a caller's temporaries would be dangling by the time it resumes.
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(name);
  dialog->setTitle(title);
  // Shared between the select's callback and this coroutine, so the pick can still be read after
  // the dialog has closed, whatever has become of the widgets by then.
  auto chosen = std::make_shared<std::optional<QString>>();
  QList<Json> rows;
  for (const auto &option : options) rows << option.row;
  auto *select = new business::EnterpriseObjectSelect(label, std::nullopt, rows, options,
                                                      [chosen](const QString &key) { *chosen = key; });
  select->setObjectName(name + QStringLiteral("-select"));
  dialog->setContent(select);
  dialog->addAction(kit::texts::cancel(), name + QStringLiteral("-cancel"), QDialog::Rejected);
  QPushButton *ok = dialog->addAction(confirm, name + QStringLiteral("-confirm"), QDialog::Accepted, QStringLiteral("filled"));
  // Confirming stays disabled until something has been picked, since an accepted dialog without a
  // key would look like a cancelled one to the caller.
  ok->setEnabled(false);
  // The key itself is stored by the constructor callback above; this handler only updates what is
  // shown and enables the confirm button.
  QObject::connect(select, &business::EnterpriseObjectSelect::changed, dialog, [dialog, name, select](const QString &key) {
    // Nothing rebuilds this small dialog, so the field takes the pick itself.
    select->setSelectedId(key);
    if (auto *button = dialog->findChild<QPushButton *>(name + QStringLiteral("-confirm"))) button->setEnabled(true);
  });
  const int code = co_await kit::DialogHost::exec(dialog);
  // A pick that was made before cancelling is dropped here.
  if (code != QDialog::Accepted) co_return std::nullopt;
  co_return *chosen;
}

}  // namespace

// ---- condition ----

AutomaticConditionEditor::AutomaticConditionEditor(std::optional<Json> condition, QList<Json> devices, QWidget *parent)
    : QObject(parent), m_devices(std::move(devices)) {
  // A missing condition and one that is not an object are both treated as a new one, which starts
  // with the operator "gt" and no device.
  const Json given = condition && condition->is_object() ? *condition : Json::object();
  if (!given.empty()) m_device = pointKey(given);
  m_op = configText(given, "compare_op", QStringLiteral("gt"));
  // The text controllers belong to the editor and not to the input widgets, so typed numbers
  // survive each rebuild of the fields.
  m_minimum = new ConfigTextController(configText(given, "threshold_min"), this);
  m_maximum = new ConfigTextController(configText(given, "threshold_max"), this);
  // Both callbacks use this editor, so it must live as long as the dialog does; the setParent call
  // at the end of the constructor ties the two together.
  m_dialog = new members::ConfigurationEditorDialog({QStringLiteral("测点运行判断"), std::nullopt, false},
                                                    [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("automatic-condition-editor"));
  // The condition goes back to the rule editor; nothing is saved until that one is.
  if (auto *confirm = m_dialog->findChild<QPushButton *>(QStringLiteral("configuration-editor-save"))) {
    confirm->setText(kit::texts::ok());
  }
  addEditorCheck(m_dialog, [this] { return checkControls(); });
  // From here on the dialog owns the editor and deletes it along with itself. Code that waits for
  // the dialog must not count on the editor still being there afterwards.
  setParent(m_dialog);
}

// Resolves the stored key against the offered devices. A condition whose sensor is no longer among
// them resolves to nothing, so the select shows no choice and checkControls() asks for a new one.
std::optional<Json> AutomaticConditionEditor::device() const {
  for (const Json &row : m_devices) {
    if (pointKey(row) == m_device) return row;
  }
  return std::nullopt;
}

// The engineering range shown under the select depends on the device, hence the rebuild.
void AutomaticConditionEditor::chooseDevice(const QString &key) {
  m_device = key;
  m_dialog->rebuild();
}

// The rebuild adds or takes away the upper bound field when the operator moves between a single
// threshold and an interval.
void AutomaticConditionEditor::setOperator(const QString &op) {
  m_op = op;
  m_dialog->rebuild();
}

// Makes new widgets on each call. The error pointers are set again here, so checkControls() writes
// to the labels of the latest build.
QList<QWidget *> AutomaticConditionEditor::fields() {
  QList<QWidget *> list;
  business::EnterpriseObjectOptions options;
  QList<Json> rows;
  for (const Json &row : m_devices) {
    options.append({pointKey(row), deviceOption(row)});
    rows << deviceOption(row);
  }
  const auto chosen = device();
  // The key is passed only if it resolves to an offered device, which keeps a stale key from being
  // shown as a valid choice.
  auto *select = new business::EnterpriseObjectSelect(
      QStringLiteral("判断测点"), chosen ? std::optional<QString>(m_device) : std::nullopt, rows, options,
      [this](const QString &key) { chooseDevice(key); });
  select->setObjectName(QStringLiteral("automatic-condition-device"));
  list << select;
  m_deviceError = editorError({}, nullptr, QStringLiteral("automatic-condition-device-error"));
  list << m_deviceError;
  // The range line is a help for choosing a threshold and is not enforced: checkControls() does
  // not compare the numbers with it.
  if (chosen) {
    const QString unit = configText(*chosen, "sensor_unit");
    list << editorText(QStringLiteral("工程量程：") + configText(*chosen, "sensor_min_value") + QStringLiteral(" 至 ") +
                           configText(*chosen, "sensor_max_value") + (unit.isEmpty() ? QString() : u' ' + unit),
                       nullptr, QStringLiteral("automatic-condition-range"));
  }
  list << members::configSelect(m_op, QStringLiteral("运行条件"), kOperators, [this](const QString &k) { setOperator(k); });
  list << members::configInput(m_minimum, QStringLiteral("判断值／区间下限"));
  m_minimumError = editorError({}, nullptr, QStringLiteral("automatic-condition-minimum-error"));
  list << m_minimumError;
  // checkControls() takes a set pointer as the sign that an upper bound is required, so it has to
  // be cleared before the operator is looked at. After a change from "between" to "gt" the bound
  // must no longer be asked for.
  m_maximumError = nullptr;
  if (interval(m_op)) {
    list << members::configInput(m_maximum, QStringLiteral("区间上限"));
    m_maximumError = editorError({}, nullptr, QStringLiteral("automatic-condition-maximum-error"));
    list << m_maximumError;
  }
  return list;
}

// Goes through all controls before it answers, so every problem is marked at once instead of one
// for each attempt to save.
bool AutomaticConditionEditor::checkControls() {
  const bool hasDevice = device().has_value();
  setError(m_deviceError, hasDevice ? QString() : QStringLiteral("请选择测点"));
  const auto minimum = decimal(m_minimum->text());
  setError(m_minimumError, minimum ? QString() : QStringLiteral("请填写实际判断值"));
  bool valid = hasDevice && minimum;
  // With an interval, 10 and 20 pass and so do 10 and 10, while 20 and 10 are refused.
  if (m_maximumError) {
    const auto maximum = decimal(m_maximum->text());
    QString error;
    if (!maximum) {
      // If the lower bound is unreadable, only that field reports it; the two are compared once
      // both are numbers.
      error = QStringLiteral("请填写区间上限");
    } else if (minimum && *minimum > *maximum) {
      error = QStringLiteral("区间下限不能大于上限");
    }
    setError(m_maximumError, error);
    valid = valid && error.isEmpty();
  }
  return valid;
}

// Builds the condition from the device row and the typed numbers. Name and unit are copied in, so
// the condition can be labelled without looking the device up again.
Json AutomaticConditionEditor::value() const {
  const Json point = device().value_or(Json::object());
  Json condition = Json::object();
  // The ids are taken from the row and not from the text key, which keeps their JSON type. The
  // contains() test is needed because reading a missing key of a const object is not allowed.
  condition["machine_id"] = point.contains("machine_id") ? point["machine_id"] : Json();
  condition["sensor_id"] = point.contains("sensor_id") ? point["sensor_id"] : Json();
  condition["name"] = json::str(configText(point, "sensor_name"));
  condition["unit"] = json::str(configText(point, "sensor_unit"));
  condition["compare_op"] = json::str(m_op);
  // The fallback 0 only keeps the result well formed; checkControls() refuses text that is not a
  // number.
  condition["threshold_min"] = decimal(m_minimum->text()).value_or(0.0);
  // A bound left over from an earlier interval is not passed on: "between" with 10 and 20 writes
  // both numbers, while "gt" with the same texts writes 10 and null.
  condition["threshold_max"] = interval(m_op) ? Json(decimal(m_maximum->text()).value_or(0.0)) : Json(nullptr);
  return condition;
}

QCoro::Task<std::optional<Json>> AutomaticConditionEditor::open(std::optional<Json> condition, QList<Json> devices,
                                                                QWidget *parent) {
  // The dialog takes over the editor, so there is no delete here and the pointer is not used after
  // the wait.
  auto *editor = new AutomaticConditionEditor(std::move(condition), std::move(devices), parent);
  std::optional<Json> answer = co_await members::ConfigurationEditorDialog::open(editor->dialog());
  // value() does not write this key; it is removed so that it cannot end up inside the condition
  // stored in the rule.
  if (answer) answer->erase("_reason");
  co_return answer;
}

// ---- rule ----

AutomaticRecordRuleEditor::AutomaticRecordRuleEditor(std::optional<Json> rule, Json options, SaveAutomaticRule saveRule,
                                                     QWidget *parent)
    : QObject(parent),
      m_rule(rule && rule->is_object() ? *rule : Json::object()),
      m_isNew(!rule.has_value()),
      m_options(options.is_object() ? std::move(options) : Json::object()),
      m_saveRule(std::move(saveRule)) {
  // The defaults for a new rule are 30 seconds of stability for start and stop and a largest
  // sample gap of 120 seconds. They are kept as text, since the user may type anything before the
  // check.
  m_name = new ConfigTextController(configText(m_rule, "name"), this);
  m_start = new ConfigTextController(configText(m_rule, "start_stable_seconds", QStringLiteral("30")), this);
  m_stop = new ConfigTextController(configText(m_rule, "stop_stable_seconds", QStringLiteral("30")), this);
  m_gap = new ConfigTextController(configText(m_rule, "max_sample_gap_seconds", QStringLiteral("120")), this);
  // Kept as text to match the picker's keys; value() turns it back into a number.
  m_facility = configText(m_rule, "facility_id");
  // An empty m_production means that no condition has been set, and fields(), checkControls() and
  // editProduction() all test for that. Anything that is not an object is therefore left out.
  if (m_rule.contains("production") && m_rule["production"].is_object()) m_production = m_rule["production"];
  m_governance = configRows(m_rule.contains("governance_facilities") ? m_rule["governance_facilities"] : Json());
  m_parameters = configRows(m_rule.contains("parameters") ? m_rule["parameters"] : Json());
  // Only a literal true switches the rule on; a missing value or one of another type leaves it
  // off.
  m_enabled = m_rule.contains("enabled") && m_rule["enabled"] == Json(true);
  m_dialog = new members::ConfigurationEditorDialog(
      {m_isNew ? QStringLiteral("新建自动记录规则") : QStringLiteral("维护自动记录规则"),
       QStringLiteral("判断值使用已配置的测点类型与工程量程；规则不会远程控制设备。"), true},
      [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("automatic-rule-editor"));
  addEditorCheck(m_dialog, [this] {
    // Refuses a second confirmation while a save is still waiting for its reply.
    if (m_busy) return false;
    const bool controls = checkControls();
    if (!m_saveRule) return controls;
    // With a save callback the rule is saved first; the editor closes only once that succeeded.
    const bool inputs = validateFrameInputs(m_dialog);
    if (controls && inputs) async::runDetached(saveThenClose());
    return false;
  });
  setParent(m_dialog);
}

// Waiting coroutines hold their own copy of the shared flag, so they can still read it after the
// editor is gone. Each one must test it after a wait and before it uses a member.
AutomaticRecordRuleEditor::~AutomaticRecordRuleEditor() { *m_alive = false; }

// A missing list is passed on as null, because a const object must not be indexed by a key it does
// not have.
QList<Json> AutomaticRecordRuleEditor::facilities() const {
  return configRows(m_options.contains("facilities") ? m_options["facilities"] : Json());
}

QList<Json> AutomaticRecordRuleEditor::devices() const {
  return configRows(m_options.contains("devices") ? m_options["devices"] : Json());
}

// Reached only for a new rule; fields() gives the select no change callback otherwise.
void AutomaticRecordRuleEditor::setFacility(const QString &key) {
  m_facility = key;
  m_dialog->rebuild();
}

void AutomaticRecordRuleEditor::setProduction(Json condition) {
  m_production = std::move(condition);
  m_dialog->rebuild();
}

// Records a sensor once. A key that is not among the devices changes nothing, and picking sensor
// 3/7 a second time leaves the one entry in place.
void AutomaticRecordRuleEditor::addParameter(const QString &key) {
  for (const Json &device : devices()) {
    if (pointKey(device) != key) continue;
    for (const Json &entry : m_parameters) {
      // The entries have no key of their own, so machine and sensor are both compared; either one
      // alone may occur in several entries.
      if (configText(entry, "machine_id") == configText(device, "machine_id") &&
          configText(entry, "sensor_id") == configText(device, "sensor_id")) {
        return;  // already recorded
      }
    }
    // The ids keep the JSON type of the device row, while name and unit are stored as text for
    // display.
    m_parameters.append(Json{{"machine_id", device.value("machine_id", Json())},
                             {"sensor_id", device.value("sensor_id", Json())},
                             {"name", json::str(configText(device, "sensor_name"))},
                             {"unit", json::str(configText(device, "sensor_unit"))}});
    m_dialog->rebuild();
    return;
  }
}

// Adds a facility together with its first condition. Nothing here looks for duplicates;
// pickGovernance() leaves out the facilities that are already linked.
void AutomaticRecordRuleEditor::addGovernance(const QString &facilityKey, Json condition) {
  QString name;
  for (const Json &facility : facilities()) {
    if (configText(facility, "id") == facilityKey) {
      name = configText(facility, "name");
      break;
    }
  }
  // The picker's key is text and the rule stores a number, so "12" becomes 12. If the name was not
  // found it stays empty, and fields() shows a general caption instead.
  m_governance.append(Json{{"facility_id", json::parseWholeNumber(facilityKey).value_or(0)},
                           {"name", json::str(name)},
                           {"conditions", Json::array({std::move(condition)})}});
  m_dialog->rebuild();
}

// Replaces a condition or adds one. With two conditions, index 1 replaces the second, while no
// index, or index 2, appends a third.
void AutomaticRecordRuleEditor::setGovernanceCondition(int index, std::optional<int> conditionIndex, Json condition) {
  if (index < 0 || index >= m_governance.size()) return;
  // The entry is edited as a copy and written back whole, which keeps its other keys, such as the
  // name and the facility id.
  Json entry = m_governance.at(index);
  QList<Json> conditions = configRows(entry.contains("conditions") ? entry["conditions"] : Json());
  if (conditionIndex && *conditionIndex >= 0 && *conditionIndex < conditions.size()) {
    conditions[*conditionIndex] = std::move(condition);
  } else {
    conditions.append(std::move(condition));
  }
  Json list = Json::array();
  for (Json &c : conditions) list.push_back(std::move(c));
  entry["conditions"] = std::move(list);
  m_governance[index] = std::move(entry);
  m_dialog->rebuild();
}

void AutomaticRecordRuleEditor::removeGovernance(int index) {
  if (index < 0 || index >= m_governance.size()) return;
  m_governance.removeAt(index);
  m_dialog->rebuild();
}

// Removes one condition and keeps the facility's entry even if its list is then empty;
// removeGovernance() is what unlinks the facility. Indexes out of range are ignored.
void AutomaticRecordRuleEditor::removeGovernanceCondition(int index, int conditionIndex) {
  if (index < 0 || index >= m_governance.size()) return;
  Json entry = m_governance.at(index);
  QList<Json> conditions = configRows(entry.contains("conditions") ? entry["conditions"] : Json());
  if (conditionIndex < 0 || conditionIndex >= conditions.size()) return;
  conditions.removeAt(conditionIndex);
  Json list = Json::array();
  for (Json &c : conditions) list.push_back(std::move(c));
  entry["conditions"] = std::move(list);
  m_governance[index] = std::move(entry);
  m_dialog->rebuild();
}

// The index is the row's position in the latest build. The rebuild gives the remaining rows new
// buttons with matching indexes.
void AutomaticRecordRuleEditor::removeParameter(int index) {
  if (index < 0 || index >= m_parameters.size()) return;
  m_parameters.removeAt(index);
  m_dialog->rebuild();
}

QCoro::Task<> AutomaticRecordRuleEditor::editProduction() {
  // The flag is copied before the wait. Reading m_alive afterwards would already touch an editor
  // that may have been deleted.
  const std::shared_ptr<bool> alive = m_alive;
  std::optional<Json> condition = co_await AutomaticConditionEditor::open(
      m_production.empty() ? std::nullopt : std::optional<Json>(m_production), devices(), m_dialog);
  // The flag is tested first: if the editor is gone, its members must not be used even when there
  // is an answer.
  if (!*alive || !condition) co_return;
  setProduction(*condition);
}

QCoro::Task<> AutomaticRecordRuleEditor::pickParameter() {
  const std::shared_ptr<bool> alive = m_alive;
  business::EnterpriseObjectOptions options;
  // Sensors that are already recorded are offered as well; addParameter() ignores a repeated pick.
  for (const Json &device : devices()) options.append({pointKey(device), deviceOption(device)});
  std::optional<QString> key =
      co_await pickOne(m_dialog, QStringLiteral("选择记录参数"), QStringLiteral("测点"), kit::texts::add(), options,
                       QStringLiteral("automatic-parameter-dialog"));
  if (!*alive || !key) co_return;
  addParameter(*key);
}

// Asks for the facility and then for its first condition. Nothing is stored until both dialogs are
// confirmed, so cancelling the second one also drops the facility.
QCoro::Task<> AutomaticRecordRuleEditor::pickGovernance() {
  const std::shared_ptr<bool> alive = m_alive;
  QStringList linked;
  for (const Json &entry : m_governance) linked << configText(entry, "facility_id");
  business::EnterpriseObjectOptions options;
  for (const Json &facility : facilities()) {
    const QString key = configText(facility, "id");
    if (!linked.contains(key)) options.append({key, facilityOption(facility)});
  }
  std::optional<QString> key =
      co_await pickOne(m_dialog, QStringLiteral("关联治理设施"), QStringLiteral("治理设施"), QStringLiteral("设置运行判断"),
                       options, QStringLiteral("automatic-governance-dialog"));
  if (!*alive || !key) co_return;
  std::optional<Json> condition = co_await AutomaticConditionEditor::open(std::nullopt, devices(), m_dialog);
  // The editor may have gone away during this second wait too, so the flag has to be tested again.
  if (!*alive || !condition) co_return;
  addGovernance(*key, *condition);
}

// Opens an existing condition, or an empty editor when no condition index is given. In that case
// the answer is appended by setGovernanceCondition(), which also checks the index again after the
// wait.
QCoro::Task<> AutomaticRecordRuleEditor::editGovernanceCondition(int index, std::optional<int> conditionIndex) {
  if (index < 0 || index >= m_governance.size()) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  const QList<Json> conditions =
      configRows(m_governance.at(index).contains("conditions") ? m_governance.at(index)["conditions"] : Json());
  std::optional<Json> current;
  if (conditionIndex && *conditionIndex >= 0 && *conditionIndex < conditions.size()) current = conditions.at(*conditionIndex);
  std::optional<Json> condition = co_await AutomaticConditionEditor::open(current, devices(), m_dialog);
  if (!*alive || !condition) co_return;
  setGovernanceCondition(index, conditionIndex, *condition);
}

// Builds the form from the members on each rebuild. The order of the list matters to the reader:
// each error label directly follows the control or group it speaks about.
QList<QWidget *> AutomaticRecordRuleEditor::fields() {
  QList<QWidget *> list;
  if (m_busy) {
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("automatic-rule-saving"));
    // Equal limits make Qt show a moving bar without a percentage, as the duration of the save is
    // unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(kit::tokens::kLinearProgressHeight);
    list << bar;
  }
  // Holds the failure of the latest save and is reset when the next one starts.
  if (m_saveError) list << editorError(*m_saveError, nullptr, QStringLiteral("automatic-rule-save-error"));
  list << members::configInput(m_name, QStringLiteral("规则名称"), {{}, 1, true});
  business::EnterpriseObjectOptions options;
  QList<Json> rows;
  for (const Json &facility : facilities()) {
    options.append({configText(facility, "id"), facilityOption(facility)});
    rows << facilityOption(facility);
  }
  business::EnterpriseObjectSelect::ChangeCallback onChanged;
  if (m_isNew) onChanged = [this](const QString &key) { setFacility(key); };
  auto *facility = new business::EnterpriseObjectSelect(
      QStringLiteral("生产设施"), m_facility.isEmpty() ? std::nullopt : std::optional<QString>(m_facility), rows, options,
      onChanged, [this](const std::optional<QString> &) -> std::optional<QString> {
        if (m_facility.isEmpty()) return QStringLiteral("请选择生产设施");
        return std::nullopt;
      });
  facility->setObjectName(QStringLiteral("automatic-rule-facility"));
  facility->setEnabled(m_isNew);  // the production facility of a saved rule stays
  m_facilitySelect = facility;
  list << facility;
  auto *production = new kit::Button(m_production.empty() ? QStringLiteral("设置生产运行判断")
                                                          : automaticConditionLabel(m_production),
                                     kit::ButtonVariant::Outlined);
  production->setObjectName(QStringLiteral("automatic-rule-production"));
  connect(production, &QPushButton::clicked, this, [this] { async::runDetached(editProduction()); });
  list << production;
  m_productionError = editorError({}, nullptr, QStringLiteral("automatic-rule-production-error"));
  list << m_productionError;
  // The old entries refer to labels of the previous build and must go before the three new ones
  // are added.
  m_secondsErrors.clear();
  // Adds an input with its error label and notes the smallest value allowed. checkControls() later
  // goes through these notes, so a further seconds field needs only another call here.
  const auto seconds = [&](ConfigTextController *controller, const QString &label, int minimum, const QString &name) {
    auto *input = members::configInput(controller, label);
    input->setObjectName(name);
    list << input;
    auto *error = editorError({}, nullptr, name + QStringLiteral("-error"));
    m_secondsErrors.append({error, minimum});
    // The label carries its controller along, which lets the check find the text that belongs to
    // the error without a second list.
    error->setProperty("controller", QVariant::fromValue(static_cast<QObject *>(controller)));
    list << error;
  };
  seconds(m_start, QStringLiteral("确认开始前稳定时间（秒）"), 0, QStringLiteral("automatic-rule-start"));
  seconds(m_stop, QStringLiteral("确认结束前稳定时间（秒）"), 0, QStringLiteral("automatic-rule-stop"));
  // The gap starts at 1 while the two stability times may be 0, which means no waiting before a
  // start or stop is confirmed.
  seconds(m_gap, QStringLiteral("最大采样间隔（秒）"), 1, QStringLiteral("automatic-rule-gap"));
  const auto caption = [&](const QString &text, const QString &name, std::function<void()> onAdd) {
    auto *head = new QWidget;
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(editorCaption(text, head), 1);
    auto *add = new kit::Button(kit::texts::add(), kit::ButtonVariant::Text, head);
    add->setObjectName(name);
    add->setIcon(kit::lineIcon(kit::Icon::Add, add->palette().color(QPalette::ButtonText), 18));
    connect(add, &QPushButton::clicked, this, std::move(onAdd));
    row->addWidget(add);
    list << head;
  };
  const auto removeButton = [](QWidget *parent, const QString &tip, const QString &name) {
    auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(kit::lineIcon(kit::Icon::Close, parent->palette().color(QPalette::ButtonText), 18));
    return button;
  };
  caption(QStringLiteral("关联治理设施"), QStringLiteral("automatic-rule-governance-add"),
          [this] { async::runDetached(pickGovernance()); });
  // The buttons capture the positions by value. These hold for this build only, so each change to
  // m_governance or its conditions must end in a rebuild.
  for (int i = 0; i < m_governance.size(); ++i) {
    const Json &entry = m_governance.at(i);
    const QList<Json> conditions = configRows(entry.contains("conditions") ? entry["conditions"] : Json());
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("automatic-rule-governance"));
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    const QString name = configText(entry, "name");
    texts->addWidget(editorCaption(name.isEmpty() ? QStringLiteral("治理设施") : name, group));
    // The heading sums up all conditions in one line; the rows below make each of them editable on
    // its own.
    QStringList labels;
    for (const Json &condition : conditions) labels << automaticConditionLabel(condition);
    texts->addWidget(editorText(labels.join(QStringLiteral("；")), group));
    head->addLayout(texts, 1);
    auto *remove = removeButton(group, QStringLiteral("移除治理设施"), QStringLiteral("automatic-rule-governance-remove"));
    connect(remove, &QPushButton::clicked, this, [this, i] { removeGovernance(i); });
    head->addWidget(remove);
    column->addLayout(head);
    for (int c = 0; c < conditions.size(); ++c) {
      auto *row = new QHBoxLayout;
      row->setContentsMargins(kit::tokens::kSpace24, 0, 0, 0);
      auto *open = new kit::Button(automaticConditionLabel(conditions.at(c)), kit::ButtonVariant::Text, group);
      open->setObjectName(QStringLiteral("automatic-rule-condition"));
      connect(open, &QPushButton::clicked, this, [this, i, c] { async::runDetached(editGovernanceCondition(i, c)); });
      row->addWidget(open, 1, Qt::AlignLeft);
      auto *drop = removeButton(group, QStringLiteral("移除运行条件"), QStringLiteral("automatic-rule-condition-remove"));
      connect(drop, &QPushButton::clicked, this, [this, i, c] { removeGovernanceCondition(i, c); });
      row->addWidget(drop);
      column->addLayout(row);
    }
    auto *more = new kit::Button(QStringLiteral("增加运行条件"), kit::ButtonVariant::Text, group);
    more->setObjectName(QStringLiteral("automatic-rule-condition-add"));
    connect(more, &QPushButton::clicked, this, [this, i] { async::runDetached(editGovernanceCondition(i, std::nullopt)); });
    column->addWidget(more, 0, Qt::AlignLeft);
    list << group;
  }
  m_governanceError = editorError({}, nullptr, QStringLiteral("automatic-rule-governance-error"));
  list << m_governanceError;
  caption(QStringLiteral("记录参数"), QStringLiteral("automatic-rule-parameter-add"),
          [this] { async::runDetached(pickParameter()); });
  for (int i = 0; i < m_parameters.size(); ++i) {
    const Json &entry = m_parameters.at(i);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("automatic-rule-parameter"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const QString unit = configText(entry, "unit");
    line->addWidget(editorText(configText(entry, "name") + (unit.isEmpty() ? QString() : u' ' + unit), row), 1);
    auto *remove = removeButton(row, QStringLiteral("移除记录参数"), QStringLiteral("automatic-rule-parameter-remove"));
    connect(remove, &QPushButton::clicked, this, [this, i] { removeParameter(i); });
    line->addWidget(remove);
    list << row;
  }
  // No rebuild is needed, because no other control depends on this switch.
  list << editorSwitch(QStringLiteral("启用自动记录"), m_enabled, [this](bool on) { m_enabled = on; }, nullptr,
                       QStringLiteral("automatic-rule-enabled"));
  // Locks everything but the progress bar during a save, so the form cannot change while the
  // values already sent are being stored.
  if (m_busy) {
    for (QWidget *widget : list) widget->setEnabled(qobject_cast<QProgressBar *>(widget) != nullptr);
  }
  return list;
}

// Tests what the rule cannot do without: a facility, a production condition, three valid times and
// at least one linked governance facility. The list of recorded parameters may stay empty.
bool AutomaticRecordRuleEditor::checkControls() {
  bool valid = true;
  if (auto *select = qobject_cast<business::EnterpriseObjectSelect *>(m_facilitySelect.data())) {
    valid = select->validate() && valid;
  }
  setError(m_productionError, m_production.empty() ? QStringLiteral("请设置运行判断") : QString());
  valid = valid && !m_production.empty();
  for (const auto &[error, minimum] : m_secondsErrors) {
    // Skips a label that no longer exists, as the widgets may have been replaced since the note
    // was made.
    if (!error) continue;
    auto *controller = qobject_cast<ConfigTextController *>(error->property("controller").value<QObject *>());
    const QString text = controller ? controller->text().trimmed() : QString();
    const auto number = json::parseWholeNumber(text);
    // Accepts whole seconds up to one hour: "30" passes in all three fields, "0" passes for start
    // and stop but not for the gap, and "3601" fails everywhere. Text beginning with 0x is refused
    // even if it can be read as a number.
    const bool ok = number && !text.startsWith(QStringLiteral("0x")) && *number >= minimum && *number <= 3600;
    setError(error, ok ? QString() : QStringLiteral("请填写") + QString::number(minimum) + QStringLiteral("至3600秒"));
    valid = valid && ok;
  }
  setError(m_governanceError, m_governance.isEmpty() ? QStringLiteral("至少关联一处治理设施") : QString());
  valid = valid && !m_governance.isEmpty();
  return valid;
}

// Sends the rule through the callback while the editor stays open. On failure the user's input
// remains and the message appears above it; on success the dialog closes.
QCoro::Task<> AutomaticRecordRuleEditor::saveThenClose() {
  if (m_busy) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // Read before the rebuild and the wait, so the reason sent is the one that was confirmed.
  const QString reason = m_dialog->reasonField() ? m_dialog->reasonField()->text().trimmed() : QString();
  m_busy = true;
  m_saveError.reset();
  m_dialog->rebuild();
  std::optional<QString> failure;
  Json reply;
  try {
    reply = co_await m_saveRule(value(), reason);
  } catch (...) {
    // Only a local is written here, since the editor may have been deleted during the wait.
    // Members are touched after the flag has been tested.
    failure = failureText(std::current_exception());
  }
  if (!*alive) co_return;
  m_busy = false;
  if (failure) {
    m_saveError = failure;
    // Brings back the enabled fields, now with the error message, so the save can be tried again.
    m_dialog->rebuild();
    co_return;
  }
  // Must be stored before the dialog closes, because open() reads it once the dialog has answered.
  m_savedOptions = std::move(reply);
  m_dialog->save();
}

// Starts from the rule as it was given, so keys this editor knows nothing about are carried over
// unchanged.
Json AutomaticRecordRuleEditor::value() const {
  Json rule = m_rule;
  // A rule that has not been saved yet goes out with id 0 and version 0; savedAutomaticRuleId()
  // relies on that 0 to recognise a new one.
  rule["id"] = m_rule.contains("id") && !m_rule["id"].is_null() ? m_rule["id"] : Json(0);
  rule["version"] = m_rule.contains("version") && !m_rule["version"].is_null() ? m_rule["version"] : Json(0);
  rule["name"] = json::str(m_name->text().trimmed());
  // The numeric fallbacks of 0 keep the JSON types steady if text cannot be read; checkControls()
  // refuses such text in the seconds fields.
  rule["facility_id"] = json::parseWholeNumber(m_facility).value_or(0);
  rule["enabled"] = m_enabled;
  rule["production"] = m_production;
  rule["start_stable_seconds"] = json::parseWholeNumber(m_start->text().trimmed()).value_or(0);
  rule["stop_stable_seconds"] = json::parseWholeNumber(m_stop->text().trimmed()).value_or(0);
  rule["max_sample_gap_seconds"] = json::parseWholeNumber(m_gap->text().trimmed()).value_or(0);
  Json governance = Json::array();
  // Both lists replace the ones in the copied rule completely, so entries removed in the editor do
  // not come back.
  for (const Json &entry : m_governance) governance.push_back(entry);
  rule["governance_facilities"] = std::move(governance);
  Json parameters = Json::array();
  for (const Json &entry : m_parameters) parameters.push_back(entry);
  rule["parameters"] = std::move(parameters);
  return rule;
}

QCoro::Task<std::optional<Json>> AutomaticRecordRuleEditor::open(std::optional<Json> rule, Json options,
                                                                 SaveAutomaticRule saveRule, QWidget *parent,
                                                                 std::shared_ptr<Json> savedOptions) {
  auto *editor = new AutomaticRecordRuleEditor(std::move(rule), std::move(options), std::move(saveRule), parent);
  // The dialog owns the editor, which may therefore be gone after the wait. The guarded pointer
  // turns null in that case, and *savedOptions then stays as the caller passed it.
  QPointer<AutomaticRecordRuleEditor> held(editor);
  std::optional<Json> answer = co_await members::ConfigurationEditorDialog::open(editor->dialog());
  if (answer && savedOptions && held && held->savedOptions()) *savedOptions = *held->savedOptions();
  co_return answer;
}

// ---- association ----

QString savedAutomaticRuleId(const QStringList &knownIds, const Json &sent, const Json &reloaded) {
  const QString sentId = configText(sent, "id");
  if (!sentId.isEmpty() && sentId != u"0") return sentId;
  const QList<Json> rows = configRows(reloaded.is_object() && reloaded.contains("rules") ? reloaded["rules"] : Json());
  QStringList added;
  QString named;
  for (const Json &row : rows) {
    const QString id = configText(row, "id");
    if (id.isEmpty()) continue;
    if (!knownIds.contains(id)) added << id;
    // There is no break, so the last row with the same trimmed name wins.
    if (configText(row, "name").trimmed() == configText(sent, "name").trimmed()) named = id;
  }
  // With exactly one new id the name does not matter. With none or several, the match by name
  // decides, and an empty text means that nothing was found.
  if (added.size() == 1) return added.first();
  return named;
}

AutomaticRuleAssociationDialog::AutomaticRuleAssociationDialog(Json config, Json options, QList<Json> objects,
                                                               std::optional<Json> recordRule, PreviewRecord onPreviewRecord,
                                                               SaveAutomaticRule onSaveRule, QWidget *parent)
    : QObject(parent),
      m_config(config.is_object() ? std::move(config) : Json::object()),
      m_options(options.is_object() ? std::move(options) : Json::object()),
      m_objects(std::move(objects)),
      m_recordRule(std::move(recordRule)),
      m_onPreviewRecord(std::move(onPreviewRecord)),
      m_onSaveRule(std::move(onSaveRule)) {
  const Json rule = m_recordRule && m_recordRule->is_object() ? *m_recordRule : Json::object();
  // Object type and id are joined into one key, such as "type|12", because an id alone need not be
  // unique across types. object() and fields() build the key the same way, and all of them must
  // stay alike.
  if (m_recordRule) m_objectKey = configText(rule, "objectType") + u'|' + configText(rule, "objectId");
  m_selectedRule = configText(rule, "automaticRuleId");
  m_formId = configText(rule, "formTemplateId");
  // Anything other than "mixed" counts as automatic, so an unknown or missing value cannot reach
  // the select.
  m_sourceMode = configText(rule, "sourceMode") == u"mixed" ? QStringLiteral("mixed") : QStringLiteral("automatic");
  m_cycle = configText(rule, "reviewCycle", QStringLiteral("daily"));
  m_recordPeriod = configText(rule, "recordPeriod", QStringLiteral("production_cycle"));
  m_timezone = configText(rule, "timezone", QStringLiteral("Asia/Shanghai"));
  // Repeated ids are dropped and the order is kept, so a watcher is written once.
  for (const QString &id : members::configStrings(rule.contains("watcherMemberIds") ? rule["watcherMemberIds"] : Json())) {
    if (!m_watchers.contains(id)) m_watchers << id;
  }
  m_dialog = new members::ConfigurationEditorDialog(
      {QStringLiteral("关联自动记录规则"), QStringLiteral("自动启停与参数直接使用已有规则；岗位关注人和汇总周期在此设置。"), true},
      [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("automatic-rule-association"));
  addEditorCheck(m_dialog, [this] { return checkControls(); });
  setParent(m_dialog);
}

AutomaticRuleAssociationDialog::~AutomaticRuleAssociationDialog() { *m_alive = false; }

// Only rows of the business "operations" can be linked here, the same value that value() writes
// into the record rule.
QList<Json> AutomaticRuleAssociationDialog::responsibleObjects() const {
  QList<Json> rows;
  for (const Json &row : configRows(m_config.contains("responsibilities") ? m_config["responsibilities"] : Json())) {
    if (configText(row, "business") == u"operations") rows << row;
  }
  return rows;
}

// Looks the chosen object up on each call instead of keeping a copy. A key without a matching
// responsibility gives nothing, and the validator then asks for a choice.
std::optional<Json> AutomaticRuleAssociationDialog::object() const {
  for (const Json &row : responsibleObjects()) {
    if (configText(row, "objectType") + u'|' + configText(row, "objectId") == m_objectKey) return row;
  }
  return std::nullopt;
}

// Reads from m_options, so after a save it returns the reloaded version of the rule.
std::optional<Json> AutomaticRuleAssociationDialog::rule() const {
  for (const Json &row : configRows(m_options.contains("rules") ? m_options["rules"] : Json())) {
    if (configText(row, "id") == m_selectedRule) return row;
  }
  return std::nullopt;
}

// Without a chosen object the helper gets a null value, and it alone decides which forms are
// eligible.
QList<Json> AutomaticRuleAssociationDialog::forms() const {
  const auto chosen = object();
  return automaticRuleForms(m_config, chosen ? *chosen : Json());
}

void AutomaticRuleAssociationDialog::chooseObject(const QString &key) {
  m_objectKey = key;
  m_formId.clear();  // the eligible forms depend on the object
  m_dialog->rebuild();
}

void AutomaticRuleAssociationDialog::chooseRule(const QString &key) {
  m_selectedRule = key;
  m_dialog->rebuild();
}

// The rebuild matters here: both the preview button and the form validator depend on whether the
// chosen form was listed when the fields were built.
void AutomaticRuleAssociationDialog::chooseForm(const QString &key) {
  m_formId = key;
  m_dialog->rebuild();
}

// Options that are not an object, such as the null left when no save took place, do not replace
// the current list.
void AutomaticRuleAssociationDialog::ruleSaved(Json options) {
  if (options.is_object()) m_options = std::move(options);
  m_dialog->rebuild();
}

// Edits a rule, or creates one when nothing is passed, and then selects it in this dialog.
QCoro::Task<> AutomaticRuleAssociationDialog::editRule(std::optional<Json> edited) {
  const std::shared_ptr<bool> alive = m_alive;
  auto saved = std::make_shared<Json>();
  const SaveAutomaticRule save = m_onSaveRule;
  QStringList known;
  // The ids are noted before the editor opens; after the reload, the new rule could no longer be
  // told apart from the others.
  for (const Json &row : configRows(m_options.contains("rules") ? m_options["rules"] : Json())) known << configText(row, "id");
  std::optional<Json> answer = co_await AutomaticRecordRuleEditor::open(std::move(edited), m_options, save, m_dialog, saved);
  if (!*alive || !answer) co_return;
  // The rule just saved is the one to link: a new one is the id the reload brought.
  const QString id = savedAutomaticRuleId(known, *answer, *saved);
  // The selection has to change before ruleSaved() rebuilds the fields, or the rebuilt select
  // would still show the earlier rule. An empty id keeps the current selection.
  if (!id.isEmpty()) m_selectedRule = id;
  ruleSaved(*saved);
}

// Shows the form with the choices as they stand in the dialog, without saving them. It does
// nothing if the chosen form is not among the eligible ones.
QCoro::Task<> AutomaticRuleAssociationDialog::preview() {
  std::optional<Json> form;
  for (const Json &row : forms()) {
    if (configText(row, "id") == m_formId) form = row;
  }
  if (!form) co_return;
  Json recordRule = m_recordRule && m_recordRule->is_object() ? *m_recordRule : Json::object();
  const auto chosen = object();
  const auto selected = rule();
  // The record callback is passed on only while the selected rule is the one already stored in the
  // record rule. For a different rule the preview gets an empty callback.
  const bool linked = m_recordRule && configText(*m_recordRule, "automaticRuleId") == m_selectedRule;
  // The current choices are laid over a copy of the stored record rule, which itself stays
  // untouched.
  if (chosen) {
    recordRule["objectType"] = (*chosen)["objectType"];
    recordRule["objectId"] = (*chosen)["objectId"];
  }
  if (selected) recordRule["automaticRuleId"] = (*selected)["id"];
  recordRule["recordPeriod"] = json::str(m_recordPeriod);
  recordRule["timezone"] = json::str(m_timezone);
  co_await openFormTemplatePreview(m_dialog, *form, m_config, {}, linked ? m_onPreviewRecord : PreviewRecord{}, recordRule);
}

// Builds the form from the members and looks up object and rule anew, so a rebuild after any
// change shows matching facts, forms and buttons.
QList<QWidget *> AutomaticRuleAssociationDialog::fields() {
  QList<QWidget *> list;
  business::EnterpriseObjectOptions objectOptions;
  for (const Json &row : responsibleObjects()) {
    objectOptions.append({configText(row, "objectType") + u'|' + configText(row, "objectId"), row});
  }
  const auto chosenObject = object();
  auto *objectSelect = new business::EnterpriseObjectSelect(
      QStringLiteral("负责对象"), chosenObject ? std::optional<QString>(m_objectKey) : std::nullopt, m_objects,
      objectOptions, [this](const QString &key) { chooseObject(key); },
      [this](const std::optional<QString> &) -> std::optional<QString> {
        // Asks object() and not the passed key, so a key without a responsibility row is refused
        // too.
        if (!object()) return QStringLiteral("请选择负责对象");
        return std::nullopt;
      });
  objectSelect->setObjectName(QStringLiteral("association-object"));
  m_objectSelect = objectSelect;
  list << objectSelect;
  QList<kit::AppDropdownItem> ruleItems;
  for (const Json &row : configRows(m_options.contains("rules") ? m_options["rules"] : Json())) {
    ruleItems.append({configText(row, "id"), configText(row, "name") + QStringLiteral(" · ") +
                                                 (row.value("enabled", Json()) == Json(true) ? QStringLiteral("已启用")
                                                                                             : QStringLiteral("已停用"))});
  }
  const auto chosenRule = rule();
  // An empty QVariant stands for no selection, which keeps the field blank if the selected id is
  // missing from the list.
  auto *ruleSelect = new kit::AppDropdownButtonFormField(
      ruleItems, [this](const QVariant &v) { chooseRule(v.toString()); },
      chosenRule ? QVariant(m_selectedRule) : QVariant());
  ruleSelect->setObjectName(QStringLiteral("association-rule"));
  ruleSelect->setDecoration({QStringLiteral("自动规则"), {}, {}});
  ruleSelect->setValidator([this](const QVariant &) { return rule() ? QString() : QStringLiteral("请选择自动规则"); });
  m_ruleSelect = ruleSelect;
  list << ruleSelect;
  auto *buttons = new QWidget;
  auto *row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  auto *create = new kit::Button(QStringLiteral("新建自动规则"), kit::ButtonVariant::Text, buttons);
  create->setObjectName(QStringLiteral("association-new-rule"));
  create->setIcon(kit::lineIcon(kit::Icon::Add, create->palette().color(QPalette::ButtonText), 18));
  connect(create, &QPushButton::clicked, this, [this] { async::runDetached(editRule(std::nullopt)); });
  row->addWidget(create);
  if (chosenRule) {
    auto *maintain = new kit::Button(QStringLiteral("维护所选规则"), kit::ButtonVariant::Text, buttons);
    maintain->setObjectName(QStringLiteral("association-edit-rule"));
    maintain->setIcon(kit::lineIcon(kit::Icon::Edit, maintain->palette().color(QPalette::ButtonText), 18));
    connect(maintain, &QPushButton::clicked, this, [this] {
      // The rule is looked up again at the click, so the editor opens with what the options hold
      // at that moment.
      if (auto current = rule()) async::runDetached(editRule(*current));
    });
    row->addWidget(maintain);
  }
  row->addStretch(1);
  list << buttons;
  if (chosenRule) {
    // A rule without a usable condition is labelled from an empty object, so the facts can still
    // be shown.
    const Json production = chosenRule->contains("production") && (*chosenRule)["production"].is_object()
                                ? (*chosenRule)["production"]
                                : Json::object();
    auto *facts = new shell::OrganizationFacts(
        {{QStringLiteral("生产设施"), configText(*chosenRule, "facility_name")},
         {QStringLiteral("运行判断"), automaticConditionLabel(production)},
         {QStringLiteral("确认开始"), QStringLiteral("连续满足 ") + configText(*chosenRule, "start_stable_seconds") + QStringLiteral(" 秒")},
         {QStringLiteral("确认结束"), QStringLiteral("连续不满足 ") + configText(*chosenRule, "stop_stable_seconds") + QStringLiteral(" 秒")},
         {QStringLiteral("采样缺失"),
          QStringLiteral("超过 ") + configText(*chosenRule, "max_sample_gap_seconds") + QStringLiteral(" 秒标记缺失")}});
    facts->setObjectName(QStringLiteral("association-rule-facts"));
    list << facts;
  }
  // This select and those for the cycle and the record period only store their key; nothing else
  // in the form depends on them, so they need no rebuild.
  list << members::configSelect(m_sourceMode, QStringLiteral("采集方式"),
                                {{QStringLiteral("automatic"), QStringLiteral("自动采集")},
                                 {QStringLiteral("mixed"), QStringLiteral("自动采集并允许人工补充")}},
                                [this](const QString &k) { m_sourceMode = k; });
  list << members::configSelect(m_cycle, QStringLiteral("正常记录检查周期"),
                                {{QStringLiteral("daily"), QStringLiteral("按日")},
                                 {QStringLiteral("shift"), QStringLiteral("按班次")},
                                 {QStringLiteral("weekly"), QStringLiteral("按周")},
                                 {QStringLiteral("monthly"), QStringLiteral("按月")},
                                 {QStringLiteral("run"), QStringLiteral("按运行周期")}},
                                [this](const QString &k) { m_cycle = k; });
  QList<kit::AppDropdownItem> formItems;
  // Becomes true if the stored form is still eligible for the chosen object. It decides the shown
  // selection, the validator and the preview button.
  bool listed = false;
  for (const Json &form : forms()) {
    listed = listed || configText(form, "id") == m_formId;
    formItems.append({configText(form, "id"), configText(form, "name") + QStringLiteral(" · 第") +
                                                  configText(form, "version", QStringLiteral("1")) + QStringLiteral("版")});
  }
  auto *formSelect = new kit::AppDropdownButtonFormField(
      formItems, [this](const QVariant &v) { chooseForm(v.toString()); }, listed ? QVariant(m_formId) : QVariant());
  formSelect->setObjectName(QStringLiteral("association-form"));
  formSelect->setDecoration({QStringLiteral("运行记录表"), {}, {}});
  // Keeps the value of listed from this build, which is valid because chooseForm() and
  // chooseObject() rebuild the fields and thereby the validator.
  formSelect->setValidator([listed](const QVariant &v) {
    return listed || !v.toString().isEmpty() ? QString() : QStringLiteral("请选择此对象的运行记录表");
  });
  m_formSelect = formSelect;
  list << formSelect;
  list << members::configSelect(m_recordPeriod, QStringLiteral("生成一张表的周期"),
                                {{QStringLiteral("production_cycle"), QStringLiteral("每个启停周期一表")},
                                 {QStringLiteral("daily"), QStringLiteral("每日一表")}},
                                [this](const QString &k) { m_recordPeriod = k; });
  list << editorText(QStringLiteral("记录时区：") + m_timezone, nullptr, QStringLiteral("association-timezone"));
  if (listed) {
    auto *preview = new kit::Button(QStringLiteral("预览运行记录表"), kit::ButtonVariant::Outlined);
    preview->setObjectName(QStringLiteral("association-preview"));
    preview->setIcon(kit::lineIcon(kit::Icon::Visibility, preview->palette().color(QPalette::ButtonText), 18));
    connect(preview, &QPushButton::clicked, this, [this] { async::runDetached(this->preview()); });
    list << preview;
  }
  list << editorCaption(QStringLiteral("关注人员"));
  QList<std::pair<QString, QString>> people;
  // Only members who can receive messages are offered as watchers.
  for (const Json &member : configRows(m_config.contains("members") ? m_config["members"] : Json())) {
    if (members::memberCanReceive(member)) people.append({configText(member, "id"), configText(member, "name")});
  }
  list << editorChips(
      people, [this](const QString &id) { return m_watchers.contains(id); },
      [this](const QString &id, bool on) {
        // The test before adding keeps the list free of duplicates even if the same state is
        // reported twice.
        if (on && !m_watchers.contains(id)) m_watchers << id;
        if (!on) m_watchers.removeAll(id);
      },
      nullptr, QStringLiteral("association-watchers"));
  m_watchersError = editorError({}, nullptr, QStringLiteral("association-watchers-error"));
  list << m_watchersError;
  list << editorText(QStringLiteral("同一对象沿用一套记录口径；历史记录保留当时的规则版本。"));
  return list;
}

// Runs all validators before answering, with validate() ahead of the && for that reason. At least
// one watcher is required.
bool AutomaticRuleAssociationDialog::checkControls() {
  bool valid = true;
  if (auto *select = qobject_cast<business::EnterpriseObjectSelect *>(m_objectSelect.data())) valid = select->validate() && valid;
  if (auto *select = qobject_cast<kit::AppDropdownButtonFormField *>(m_ruleSelect.data())) valid = select->validate() && valid;
  if (auto *select = qobject_cast<kit::AppDropdownButtonFormField *>(m_formSelect.data())) valid = select->validate() && valid;
  setError(m_watchersError, m_watchers.isEmpty() ? QStringLiteral("请选择关注人员") : QString());
  return valid && !m_watchers.isEmpty();
}

// Builds the record rule for the chosen object. If the configuration already has one for the same
// type and id, that row is the base, so its other keys are kept and one object does not get two
// rows.
Json AutomaticRuleAssociationDialog::value() const {
  const auto chosen = object().value_or(Json::object());
  const auto selected = rule().value_or(Json::object());
  Json existing;
  for (const Json &row : configRows(m_config.contains("recordRules") ? m_config["recordRules"] : Json())) {
    if (configText(row, "objectType") == configText(chosen, "objectType") &&
        configText(row, "objectId") == configText(chosen, "objectId")) {
      existing = row;
      break;
    }
  }
  Json row = existing.is_object() ? existing : Json::object();
  // The id of the record rule being edited comes first, then that of the row found for the object,
  // and only then a new one. Keeping the id makes the result an update instead of another entry.
  QString id = m_recordRule ? configText(*m_recordRule, "id") : QString();
  if (id.isEmpty()) id = configText(existing, "id");
  if (id.isEmpty()) id = newRowId(QStringLiteral("rule-"));
  row["id"] = json::str(id);
  // The stored name is kept while the automatic rule stays the same, so a name of its own is not
  // lost on each edit. Linking another rule takes over that rule's name.
  const bool sameRule = existing.is_object() && configText(existing, "automaticRuleId") == configText(selected, "id");
  row["name"] = sameRule ? existing.value("name", Json("")) : selected.value("name", Json(""));
  row["business"] = "operations";
  row["objectType"] = chosen.value("objectType", Json());
  row["objectId"] = chosen.value("objectId", Json());
  row["objectName"] = chosen.value("objectName", Json());
  // Ids are copied from the source rows in their own JSON type, while the keys held by this dialog
  // are text.
  row["automaticRuleId"] = selected.value("id", Json());
  row["formTemplateId"] = json::str(m_formId);
  row["recordPeriod"] = json::str(m_recordPeriod);
  row["timezone"] = json::str(m_timezone);
  row["sourceMode"] = json::str(m_sourceMode);
  Json watchers = Json::array();
  for (const QString &watcher : m_watchers) watchers.push_back(json::str(watcher));
  row["watcherMemberIds"] = std::move(watchers);
  row["reviewCycle"] = json::str(m_cycle);
  row["exceptionReview"] = "per_case";
  return row;
}

QCoro::Task<std::optional<Json>> AutomaticRuleAssociationDialog::open(Json config, Json options, QList<Json> objects,
                                                                      std::optional<Json> recordRule,
                                                                      PreviewRecord onPreviewRecord,
                                                                      SaveAutomaticRule onSaveRule, QWidget *parent) {
  // The inner dialog owns this object after construction, as with the other editors, so only the
  // dialog pointer is passed on and nothing is deleted here.
  auto *dialog = new AutomaticRuleAssociationDialog(std::move(config), std::move(options), std::move(objects),
                                                    std::move(recordRule), std::move(onPreviewRecord),
                                                    std::move(onSaveRule), parent);
  co_return co_await members::ConfigurationEditorDialog::open(dialog->dialog());
}

}  // namespace veltro::rules
