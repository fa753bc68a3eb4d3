/*
 * Builds two dialogs, one for a form template and one for a single field in it, each turning
 * stored JSON into widgets and back. Both keep their state in members and text controllers, and
 * hand the dialog one callback that builds the widgets and one that produces the JSON. A change
 * that affects what is shown first updates the state and then calls rebuild, so the widgets are
 * throwaway views of it. The template editor opens the field editor on one row, waits for the
 * result and puts it back in its row list. Measuring points for automatic fields load
 * asynchronously, and a shared alive flag tells a resumed coroutine whether its editor still
 * exists.
 */
#include "rules/widgets/form_template_editor.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_form_values.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_dropdown.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/tokens.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/form_template_preview.h"
#include "rules/widgets/rules_editor_support.h"
#include "rules/widgets/template_object_selection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

const ConfigOptions &kBusinesses = members::configBusinessOptions();
const ConfigOptions kRecordKinds{{QStringLiteral("record"), QStringLiteral("运行记录")},
                                 {QStringLiteral("maintenance"), QStringLiteral("维护保养")}};
const ConfigOptions kObjectTypes{{QStringLiteral("enterprise"), QStringLiteral("企业整体")},
                                 {QStringLiteral("site"), QStringLiteral("厂区")},
                                 {QStringLiteral("project"), QStringLiteral("建设项目")},
                                 {QStringLiteral("outlet"), QStringLiteral("排放口")},
                                 {QStringLiteral("system"), QStringLiteral("治理系统")},
                                 {QStringLiteral("unit"), QStringLiteral("治理单元")},
                                 {QStringLiteral("equipment"), QStringLiteral("设备")},
                                 {QStringLiteral("process"), QStringLiteral("生产工序")},
                                 {QStringLiteral("warehouse"), QStringLiteral("贮存场所")}};
const ConfigOptions kPeriods{{QStringLiteral("once"), QStringLiteral("按次")},
                             {QStringLiteral("daily"), QStringLiteral("按日")},
                             {QStringLiteral("shift"), QStringLiteral("按班次")},
                             {QStringLiteral("run"), QStringLiteral("按运行周期")},
                             {QStringLiteral("task"), QStringLiteral("随办理事项")}};
const ConfigOptions kReviews{{QStringLiteral("periodic"), QStringLiteral("正常记录按周期汇总检查")},
                             {QStringLiteral("item"), QStringLiteral("异常／整改按事项审核")},
                             {QStringLiteral("none"), QStringLiteral("独立日常记录，无需协作审核")}};
const ConfigOptions kStatuses{{QStringLiteral("draft"), QStringLiteral("待完善")},
                              {QStringLiteral("active"), QStringLiteral("已启用")},
                              {QStringLiteral("inactive"), QStringLiteral("已停用")}};
// The keys are compared as literals in fields(), typed() and fieldValue(), so a new kind needs a
// look at those branches as well as an entry here.
const ConfigOptions kKinds{{QStringLiteral("text"), QStringLiteral("文字")},
                           {QStringLiteral("number"), QStringLiteral("数值")},
                           {QStringLiteral("datetime"), QStringLiteral("日期时间")},
                           {QStringLiteral("select"), QStringLiteral("单选")},
                           {QStringLiteral("boolean"), QStringLiteral("是／否")},
                           {QStringLiteral("attachment"), QStringLiteral("图片／文件")},
                           {QStringLiteral("rows"), QStringLiteral("明细项")}};
const ConfigOptions kSources{{QStringLiteral("manual"), QStringLiteral("人工填写")},
                             {QStringLiteral("automatic"), QStringLiteral("设备自动读取")},
                             {QStringLiteral("existing"), QStringLiteral("已有事实带入")},
                             {QStringLiteral("ai_suggestion"), QStringLiteral("AI建议，需确认")}};
// confirm() refuses an automatic field whose statistic is not one of these keys, so removing an
// entry blocks saving of fields that still use it.
const ConfigOptions kStatistics{{QStringLiteral("last"), QStringLiteral("末次有效值")},
                                {QStringLiteral("first"), QStringLiteral("首次有效值")},
                                {QStringLiteral("avg"), QStringLiteral("有效采样均值")},
                                {QStringLiteral("min"), QStringLiteral("最小有效值")},
                                {QStringLiteral("max"), QStringLiteral("最大有效值")}};
// The keys are the exact texts typed() turns into JSON true and false. The empty key matches
// neither and becomes null, meaning no default has been picked.
const ConfigOptions kBooleanDefaults{{QString(), QStringLiteral("请选择")},
                                     {QStringLiteral("true"), QStringLiteral("是")},
                                     {QStringLiteral("false"), QStringLiteral("否")}};
// These keys are the same as the options changeKind() gives the maintenance "result" row, so a
// chosen default is one of that row's own options.
const ConfigOptions kResultDefaults{{QString(), QStringLiteral("请选择")},
                                    {QStringLiteral("completed"), kit::texts::done()},
                                    {QStringLiteral("needs_follow_up"), QStringLiteral("需要跟进")},
                                    {QStringLiteral("not_completed"), QStringLiteral("尚未完成")}};

// A key that holds null counts as absent, so a caller falls through to its next choice instead of
// copying the null. Anything that is not an object has no keys at all.
bool present(const Json &map, const char *key) { return map.is_object() && map.contains(key) && !map[key].is_null(); }

// An unknown key gives an empty text, and the caller supplies the fallback:
// templateFieldKindLabel() shows the raw kind, and the locked business line shows a general word.
QString label(const ConfigOptions &options, const QString &key) {
  for (const auto &[value, text] : options) {
    if (value == key) return text;
  }
  return {};
}

// Starts from an explicit array, so an empty list is written as [] and not as null.
Json textList(const QStringList &texts) {
  Json list = Json::array();
  for (const QString &text : texts) list.push_back(json::str(text));
  return list;
}

std::optional<double> finiteNumber(const QString &text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A parsed number as the service expects it: whole numbers stay integers.
Json numberJson(double value) {
  // Below 9e15 a double still holds every whole number exactly and the cast to qint64 cannot
  // overflow. So 3.0 becomes 3, while 2.5 and 1e16 stay doubles.
  if (std::floor(value) == value && std::fabs(value) < 9e15) return static_cast<qint64>(value);
  return value;
}

QLabel *errorLine(const QString &text, const QString &name) { return editorError(text, nullptr, name); }

}  // namespace

// A kind missing from the table is shown by its stored key, so the row's subtitle is never left
// without a type.
QString templateFieldKindLabel(const QString &kind) {
  const QString text = label(kKinds, kind);
  return text.isEmpty() ? kind : text;
}

// ---- the field editor ----

TemplateFieldEditor::TemplateFieldEditor(std::optional<Json> field, QList<Json> fieldList, bool maintenance,
                                         LoadPoints loadPoints, QWidget *parent)
    : QObject(parent),
      m_field(field && field->is_object() ? *field : Json::object()),
      m_isNew(!field.has_value()),
      m_fields(std::move(fieldList)),
      m_maintenance(maintenance),
      m_loadPoints(std::move(loadPoints)) {
  m_type = configText(m_field, "type", QStringLiteral("text"));
  m_source = configText(m_field, "source", QStringLiteral("manual"));
  const Json automatic = m_field.contains("automaticSource") ? m_field["automaticSource"] : Json();
  if (automatic.is_object()) {
    // loadedPoint() compares this text with pointKey() of each loaded row, so both must have the
    // same form: machine "7" with sensor "3" becomes "7|3".
    m_point = configText(automatic, "machineId") + u'|' + configText(automatic, "sensorId");
  }
  m_statistic = automatic.is_object() ? configText(automatic, "statistic", QStringLiteral("last")) : QStringLiteral("last");
  // Two stored keys feed one member, with "defaultKind" taking precedence over "inputMode".
  // fieldValue() splits them again: "tap_time" goes to "inputMode" and the other modes go to
  // "defaultKind".
  m_fillMode = configText(m_field, "defaultKind", configText(m_field, "inputMode"));
  // The presence of the key decides, not its value: a stored null still turns the default switch
  // on, with an empty text beside it.
  m_hasDefault = m_field.contains("defaultValue");
  QString defaultText;
  if (m_field.contains("defaultValue")) {
    const Json &value = m_field["defaultValue"];
    // A list default, as used by "rows" fields, is edited as one line joined with "、"; typed()
    // splits it into a list again.
    defaultText = value.is_array() ? members::configStrings(value).join(QStringLiteral("、"))
                  : value.is_null() ? QString()
                                    : json::textOf(value);
  }
  const Json when = m_field.contains("requiredWhen") ? m_field["requiredWhen"] : Json();
  // A conditional field is stored with "required" false plus a "requiredWhen" object, so either
  // sign has to turn the switch on. Reading "required" alone would drop the condition at the next
  // save.
  m_required = (m_field.contains("required") && m_field["required"] == Json(true)) || when.is_object();
  m_condition = when.is_object() ? configText(when, "fieldId") : QString();
  m_label = new ConfigTextController(configText(m_field, "label"), this);
  m_group = new ConfigTextController(configText(m_field, "group"), this);
  m_unit = new ConfigTextController(configText(m_field, "unit"), this);
  m_options = new ConfigTextController(
      members::configStrings(m_field.contains("options") ? m_field["options"] : Json()).join(QStringLiteral("、")), this);
  m_default = new ConfigTextController(defaultText, this);
  m_conditionValue = new ConfigTextController(when.is_object() ? configText(when, "equals") : QString(), this);
  m_dialog = new members::ConfigurationEditorDialog({QStringLiteral("填写字段"), std::nullopt, false},
                                                    [this] { return this->fields(); }, [this] { return fieldValue(); }, parent);
  m_dialog->setObjectName(QStringLiteral("template-field-editor"));
  if (auto *save = m_dialog->findChild<QPushButton *>(QStringLiteral("configuration-editor-save"))) {
    save->setText(kit::texts::ok());
  }
  addEditorCheck(m_dialog, [this] { return confirm(); });
  // The dialog's callbacks capture this editor, so the editor becomes the dialog's child and lives
  // as long as the dialog does. Nobody else has to delete it.
  setParent(m_dialog);
  // A stored automatic field knows its point only by key; the row behind it, which confirm()
  // insists on, has to be loaded first. Starting last matters because the load calls rebuild() and
  // needs the finished dialog.
  if (m_source == u"automatic") async::runDetached(loadSources());
}

// Suspended coroutines hold their own reference to this flag, so they can still read it after the
// editor's members are gone.
TemplateFieldEditor::~TemplateFieldEditor() { *m_alive = false; }

// The stored mode counts only while the source is manual and the current type offers it; otherwise
// the answer is empty. m_fillMode itself is left alone when the type changes, so going from "text"
// to "number" and back brings the earlier mode into effect again.
QString TemplateFieldEditor::activeFillMode() const {
  if (m_source != u"manual") return {};
  for (const auto &[value, text] : templateFieldFillModes(m_type)) {
    if (!value.isEmpty() && value == m_fillMode) return value;
  }
  return {};
}

// Gives nothing until loadSources() has delivered, and also when the chosen point is not among the
// rows delivered. fieldValue() then leaves out "automaticSource", and confirm() refuses to save.
std::optional<Json> TemplateFieldEditor::loadedPoint() const {
  for (const Json &row : m_sources) {
    if (pointKey(row) == m_point) return row;
  }
  return std::nullopt;
}

void TemplateFieldEditor::setSource(const QString &source) {
  m_source = source;
  if (source == u"automatic") {
    // Automatic readings are numeric, and confirm() rejects any other type for them. A default or
    // fill mode makes sense only for manual entry, so both are dropped here and do not return when
    // the source is switched back.
    m_type = QStringLiteral("number");
    m_hasDefault = false;
    m_fillMode.clear();
    m_dialog->rebuild();
    async::runDetached(loadSources());
    return;
  }
  m_dialog->rebuild();
}

void TemplateFieldEditor::setKind(const QString &kind) {
  m_type = kind;
  m_dialog->rebuild();
}

void TemplateFieldEditor::choosePoint(const QString &key) {
  m_point = key;
  // The unit follows the point's own row. If the key matches no loaded row, the unit text stays as
  // it was.
  if (auto row = loadedPoint()) m_unit->setText(configText(*row, "sensor_unit"));
  m_dialog->rebuild();
}

QCoro::Task<> TemplateFieldEditor::loadSources() {
  // Only one load runs at a time. A second request, say from choosing the automatic source again
  // during a load, returns at once, and the running load fills the list for both.
  if (m_loading) co_return;
  // This copy lives in the coroutine frame; m_alive itself disappears with the editor and could
  // not be asked after the wait.
  const std::shared_ptr<bool> alive = m_alive;
  m_loading = true;
  m_loadError.reset();
  m_dialog->rebuild();
  try {
    // Without a loader the list is simply empty, so the user sees the note that no points are
    // available and not a load error.
    QList<Json> rows = m_loadPoints ? co_await m_loadPoints() : QList<Json>{};
    // The check comes before any member is touched, since the dialog may have been closed during
    // the wait. The catch branch needs the same check, because a failure can arrive just as late.
    if (!*alive) co_return;
    m_sources = std::move(rows);
    // The unit is taken again from the fresh row, so a field saved with an older unit shows the
    // point's current one.
    if (auto row = loadedPoint()) m_unit->setText(configText(*row, "sensor_unit"));
  } catch (...) {
    if (!*alive) co_return;
    // m_sources is replaced only on success, so after a failed refresh the earlier points stay
    // selectable below the error.
    m_loadError = QStringLiteral("授权测点暂时无法读取，请重试");
  }
  // Success and failure both come through here. Leaving the flag set would keep the refresh button
  // disabled and turn away every later load.
  m_loading = false;
  m_dialog->rebuild();
}

QList<QWidget *> TemplateFieldEditor::fields() {
  QList<QWidget *> list;
  // The maintenance "result" field has fixed option keys. Its options input is therefore hidden
  // and its default is picked from kResultDefaults; fieldValue() still writes the options from
  // m_options.
  const bool result = m_maintenance && configText(m_field, "id") == u"result";
  list << members::configInput(m_label, QStringLiteral("字段名称"), {{}, 1, true});
  if (!m_maintenance) {
    list << members::configInput(m_group, QStringLiteral("分组（选填）"), {QStringLiteral("例如：运行参数、异常处理")});
    list << members::configSelect(m_type, QStringLiteral("内容类型"), kKinds, [this](const QString &k) { setKind(k); });
  }
  if (m_type == u"number") {
    if (m_source == u"automatic") {
      auto *unit = members::configInput(m_unit, QStringLiteral("单位"), {QStringLiteral("使用测点的实际单位")});
      // For an automatic field the unit comes from the chosen point, through choosePoint() or
      // loadSources(), so it can be read but not typed over.
      if (auto *edit = qobject_cast<QLineEdit *>(unit->editor())) edit->setReadOnly(true);
      list << unit;
    } else {
      list << members::configInput(m_unit, QStringLiteral("单位"), {QStringLiteral("无量纲可留空")});
    }
  }
  // Kinds that may carry options, even where they are only suggestions beside free typing.
  // fieldValue() has the same list; a kind found only here would show the input but lose its
  // content on saving. Options are compulsory for "select", and for "rows" in maintenance
  // templates.
  static const QStringList optionKinds{"select", "text", "number", "datetime", "rows"};
  if (optionKinds.contains(m_type) && !result) {
    const bool required = m_type == u"select" || (m_maintenance && m_type == u"rows");
    const bool listed = m_type == u"select" || m_type == u"rows";
    list << members::configInput(m_options, QStringLiteral("可选内容"),
                                 {listed ? QStringLiteral("例如：运行、停机、检修（用顿号分隔）")
                                         : QStringLiteral("例如：正常、异常（用顿号分隔，也可自由填写）"),
                                  1, required});
  }
  if (!m_maintenance) {
    list << members::configSelect(m_source, QStringLiteral("数据来源"), kSources, [this](const QString &k) { setSource(k); });
  }
  if (m_source == u"automatic") {
    if (m_loading) {
      auto *bar = new QProgressBar;
      bar->setObjectName(QStringLiteral("template-field-loading"));
      // Equal minimum and maximum put the bar into Qt's busy state, since the load reports no
      // progress.
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      bar->setFixedHeight(kit::tokens::kLinearProgressHeight);
      list << bar;
    }
    if (m_loadError) list << errorLine(*m_loadError, QStringLiteral("template-field-load-error"));
    ConfigOptions points;
    for (const Json &row : m_sources) {
      QString name = configText(row, "display_name");
      if (name.isEmpty()) name = configText(row, "sensor_name");
      if (name.isEmpty()) name = QStringLiteral("授权测点");
      points.push_back({pointKey(row), name + QStringLiteral(" · ") + configText(row, "sensor_unit")});
    }
    auto *point = members::configSelect(m_point, QStringLiteral("授权测点"), points, [this](const QString &k) { choosePoint(k); });
    point->setObjectName(QStringLiteral("template-field-point"));
    list << point;
    // Shown only once a load has ended without error and brought nothing, so it never competes
    // with the progress bar or the error line.
    if (!m_loading && !m_loadError && m_sources.isEmpty()) {
      list << editorText(QStringLiteral("当前表单对象没有共同的授权测点，请先关联自动记录规则。"), nullptr,
                         QStringLiteral("template-field-no-points"));
    }
    auto *refresh = new kit::Button(QStringLiteral("刷新授权测点"), kit::ButtonVariant::Text);
    refresh->setObjectName(QStringLiteral("template-field-refresh"));
    refresh->setEnabled(!m_loading);
    connect(refresh, &QPushButton::clicked, this, [this] { async::runDetached(loadSources()); });
    list << refresh;
    list << members::configSelect(m_statistic, QStringLiteral("取值方式"), kStatistics,
                                  [this](const QString &k) { m_statistic = k; });
  }
  if (m_source == u"manual" && m_type != u"attachment") {
    if (!m_maintenance && (m_type == u"text" || m_type == u"datetime")) {
      ConfigOptions modes;
      for (const auto &mode : templateFieldFillModes(m_type)) modes.push_back(mode);
      list << members::configSelect(activeFillMode(), QStringLiteral("填写方式"), modes, [this](const QString &k) {
        m_fillMode = k;
        // A fill mode and a fixed default exclude each other: picking a mode switches the default
        // off, and the default switch below is built only while no mode is active.
        if (!k.isEmpty()) m_hasDefault = false;
        m_dialog->rebuild();
      });
    }
    if (activeFillMode().isEmpty()) {
      list << editorSwitch(QStringLiteral("设置默认值"), m_hasDefault,
                           [this](bool on) {
                             m_hasDefault = on;
                             m_dialog->rebuild();
                           },
                           nullptr, QStringLiteral("template-field-default-switch"));
      if (m_hasDefault) {
        // The selects write their key into the same controller the plain input uses, so
        // fieldValue() reads one text whichever widget was shown.
        const auto write = [this](const QString &k) { m_default->setText(k); };
        if (m_type == u"boolean") {
          list << members::configSelect(m_default->text(), QStringLiteral("默认值"), kBooleanDefaults, write);
        } else if (result) {
          list << members::configSelect(m_default->text(), QStringLiteral("默认结果"), kResultDefaults, write);
        } else if (m_type == u"rows") {
          list << members::configInput(m_default, QStringLiteral("默认动作"), {QStringLiteral("用顿号分隔；须属于常用动作")});
        } else {
          list << members::configInput(m_default, QStringLiteral("默认值"));
        }
      }
    }
  }
  // Cleared on each build and set again only when a condition field is chosen. confirm() takes a
  // set pointer as the sign that a condition value must be checked.
  m_conditionError = nullptr;
  if (!m_maintenance) {
    list << editorSwitch(QStringLiteral("必填"), m_required,
                         [this](bool on) {
                           m_required = on;
                           m_dialog->rebuild();
                         },
                         nullptr, QStringLiteral("template-field-required"));
    if (m_required) {
      // The empty key means the field is required without any condition, and fieldValue() then
      // writes "required" true.
      ConfigOptions others{{QString(), QStringLiteral("始终必填")}};
      const QString ownId = configText(m_field, "id");
      for (const Json &other : m_fields) {
        const QString id = configText(other, "id");
        // A field cannot depend on its own value, so an existing one is left out of the choices. A
        // new field is not in the list yet, so there is nothing to skip.
        if (!m_isNew && id == ownId) continue;
        others.push_back({id, configText(other, "label")});
      }
      auto *condition = members::configSelect(m_condition, QStringLiteral("条件字段"), others, [this](const QString &k) {
        m_condition = k;
        m_dialog->rebuild();
      });
      condition->setObjectName(QStringLiteral("template-field-condition"));
      list << condition;
      if (!m_condition.isEmpty()) {
        QString kind;
        for (const Json &other : m_fields) {
          if (configText(other, "id") == m_condition) {
            kind = configText(other, "type", QStringLiteral("text"));
            break;
          }
        }
        list << members::configInput(m_conditionValue, QStringLiteral("该字段等于以下值时必填"),
                                     {kind == u"boolean" ? QStringLiteral("填写是或否") : QString()});
        auto *error = errorLine({}, QStringLiteral("template-field-condition-error"));
        m_conditionError = error;
        list << error;
      }
    }
  }
  list << errorLine(m_message.value_or(QString()), QStringLiteral("template-field-message"));
  return list;
}

// Turns text into JSON of the field's current type. For "number", "12.0" gives 12 and "abc" gives
// null; for "boolean", anything but "true" or "false" gives null; "rows" gives a list of texts;
// the other types keep the text.
Json TemplateFieldEditor::typed(const QString &text) const {
  if (m_type == u"number") {
    if (auto number = finiteNumber(text)) return numberJson(*number);
    return nullptr;
  }
  if (m_type == u"boolean") {
    if (text == u"true") return true;
    if (text == u"false") return false;
    return nullptr;
  }
  if (m_type == u"rows") return textList(splitConfigValues(text));
  return json::str(text);
}

Json TemplateFieldEditor::fieldValue() const {
  Json field = m_field;
  // These keys depend on switches in the dialog, so they are removed first and written back only
  // where they apply now; otherwise a default that was turned off would survive from the stored
  // field. Keys the editor does not handle stay as they were.
  for (const char *key : {"requiredWhen", "group", "defaultKind", "inputMode", "automaticSource", "defaultValue"}) {
    field.erase(key);
  }
  // An existing id must be kept, because other fields name it as "fieldId" in their
  // "requiredWhen".
  field["id"] = json::str(present(m_field, "id") ? configText(m_field, "id") : newRowId(QStringLiteral("field-")));
  field["label"] = json::str(m_label->text().trimmed());
  if (!m_group->text().trimmed().isEmpty()) field["group"] = json::str(m_group->text().trimmed());
  field["type"] = json::str(m_type);
  field["unit"] = json::str(m_unit->text().trimmed());
  Json options = Json::array();
  static const QStringList optionKinds{"select", "text", "number", "datetime", "rows"};
  if (optionKinds.contains(m_type)) {
    for (const QString &piece : splitConfigValues(m_options->text())) {
      // Pieces of a "rows" field stay plain texts, as typed() would wrap each one in a list of its
      // own. For "number", "1、2.5" becomes [1, 2.5].
      options.push_back(m_type == u"rows" ? json::str(piece) : typed(piece));
    }
  }
  field["options"] = std::move(options);
  field["source"] = json::str(m_source);
  if (m_source == u"automatic") {
    if (auto row = loadedPoint()) {
      field["automaticSource"] = Json{{"machineId", (*row)["machine_id"]},
                                      {"sensorId", (*row)["sensor_id"]},
                                      {"statistic", json::str(m_statistic)}};
    }
  }
  // A conditional field is written as not required in general; "requiredWhen" below carries the
  // condition, and the constructor reads the pair back as a switched-on requirement.
  field["required"] = m_required && m_condition.isEmpty();
  const QString mode = activeFillMode();
  // The source and type are tested again because m_hasDefault can outlast a change of either:
  // setSource() clears it only for "automatic", and setKind() does not clear it.
  const bool defaultOn = m_hasDefault && m_source == u"manual" && m_type != u"attachment";
  if (defaultOn && mode.isEmpty()) field["defaultValue"] = typed(m_default->text().trimmed());
  if (mode == u"tap_time") field["inputMode"] = "tap_time";
  if (!mode.isEmpty() && mode != u"tap_time") field["defaultKind"] = json::str(mode);
  if (m_required && !m_condition.isEmpty()) {
    QString kind;
    bool found = false;
    for (const Json &other : m_fields) {
      if (configText(other, "id") == m_condition) {
        kind = configText(other, "type", QStringLiteral("text"));
        found = true;
        break;
      }
    }
    const QString text = m_conditionValue->text().trimmed();
    // The comparison value takes the type of the field it is compared with: "5" becomes the number
    // 5 for a number field, and "是" becomes true for a boolean one. If the condition field is not
    // in the list, the text is kept.
    Json equals = json::str(text);
    if (found && kind == u"number") {
      equals = finiteNumber(text) ? numberJson(*finiteNumber(text)) : Json(nullptr);
    } else if (found && kind == u"boolean") {
      // Any other text counts as false here. That relies on confirm() having limited a boolean
      // condition to 是, 否, true or false.
      equals = text.toLower() == u"是" || text.toLower() == u"true";
    }
    field["requiredWhen"] = Json{{"fieldId", json::str(m_condition)}, {"equals", std::move(equals)}};
  }
  return field;
}

// Runs the checks from cheap to complete: first each input's own validation, then the condition
// value, then the automatic source, and last the rules for the whole field. A false result means a
// message is on display.
bool TemplateFieldEditor::confirm() {
  bool valid = true;
  for (const QPointer<QWidget> &widget : m_dialog->fields()) {
    // validate() stands before "&& valid" so that it runs for every input even after one has
    // failed, and all faulty inputs are marked at once.
    if (auto *input = qobject_cast<members::ConfigInputField *>(widget.data())) valid = input->validate() && valid;
  }
  if (m_conditionError) {
    QString kind;
    for (const Json &other : m_fields) {
      if (configText(other, "id") == m_condition) kind = configText(other, "type", QStringLiteral("text"));
    }
    const QString text = m_conditionValue->text().trimmed();
    QString error;
    if (text.isEmpty()) {
      error = QStringLiteral("请填写条件值");
    } else if (kind == u"number" && !finiteNumber(text)) {
      error = QStringLiteral("请填写有效数值");
    } else if (kind == u"boolean" && !QStringList{"是", "否", "true", "false"}.contains(text.toLower())) {
      error = QStringLiteral("请填写是或否");
    }
    // The cast relies on fields() storing only an errorLine() label in this pointer.
    auto *label = static_cast<QLabel *>(m_conditionError.data());
    label->setText(error);
    label->setVisible(!error.isEmpty());
    valid = valid && error.isEmpty();
  }
  if (!valid) return false;
  // Writes into the existing label instead of rebuilding, so the inputs stay in place. m_message
  // keeps the text for the next build of the widgets.
  const auto refuse = [this](const QString &message) {
    m_message = message;
    if (auto *label = m_dialog->findChild<QLabel *>(QStringLiteral("template-field-message"))) {
      label->setText(message);
      label->setVisible(true);
    }
    return false;
  };
  if (m_source == u"automatic") {
    bool knownStatistic = false;
    for (const auto &[key, text] : kStatistics) knownStatistic = knownStatistic || key == m_statistic;
    // The type is tested too, because the type select stays usable after the automatic source has
    // set it to "number". A point that was saved earlier but is absent from the loaded list is
    // refused as well.
    if (m_type != u"number" || !loadedPoint() || !knownStatistic) {
      return refuse(QStringLiteral("请选择已授权的数值测点和取值方式"));
    }
  }
  if (m_source != u"manual" || m_type == u"attachment") m_hasDefault = false;
  // The check looks at the same JSON the dialog would return, so it judges the converted values
  // and not the raw texts.
  if (auto problem = records::validateEnterpriseFieldConfiguration(fieldValue())) return refuse(*problem);
  return true;
}

QCoro::Task<std::optional<Json>> TemplateFieldEditor::open(std::optional<Json> field, QList<Json> fields,
                                                           bool maintenance, LoadPoints loadPoints, QWidget *parent) {
  // The plain pointer is not leaked: the constructor made the editor a child of its dialog.
  auto *editor = new TemplateFieldEditor(std::move(field), std::move(fields), maintenance, std::move(loadPoints), parent);
  co_return co_await members::ConfigurationEditorDialog::open(editor->dialog());
}

// ---- the template editor ----

FormTemplateEditor::FormTemplateEditor(std::optional<Json> templateRow, Json config, QList<Json> objects,
                                       bool scopeLocked, RowTest canConfigure, AutomaticOptions automaticOptions,
                                       PreviewRecord previewRecord, QWidget *parent)
    : QObject(parent),
      m_template(templateRow && templateRow->is_object() ? *templateRow : Json::object()),
      m_given(templateRow.has_value()),
      m_config(config.is_object() ? std::move(config) : Json::object()),
      m_objects(std::move(objects)),
      m_scopeLocked(scopeLocked),
      m_canConfigure(std::move(canConfigure)),
      m_automaticOptions(std::move(automaticOptions)),
      m_previewRecord(std::move(previewRecord)) {
  m_name = new ConfigTextController(configText(m_template, "name"), this);
  m_purpose = new ConfigTextController(configText(m_template, "purpose"), this);
  m_positions = new ConfigTextController(
      members::configStrings(m_template.contains("positions") ? m_template["positions"] : Json()).join(QStringLiteral("、")),
      this);
  m_attachment = new ConfigTextController(configText(m_template, "attachmentRequirement"), this);
  m_business = configText(m_template, "business", QStringLiteral("operations"));
  m_recordKind = configText(m_template, "recordKind", QStringLiteral("record"));
  const QStringList types = members::configStrings(m_template.contains("objectTypes") ? m_template["objectTypes"] : Json());
  // A template may store a list of object types, a single one or neither. The editor shows one:
  // the list's first entry, else "objectType", else "unit".
  m_objectType = !types.isEmpty() ? types.first() : configText(m_template, "objectType", QStringLiteral("unit"));
  // The ids are held as one joined text, such as "a、b", and split wherever a list is needed.
  m_objectIds =
      members::configStrings(m_template.contains("objectIds") ? m_template["objectIds"] : Json()).join(QStringLiteral("、"));
  m_period = configText(m_template, "period", QStringLiteral("daily"));
  m_fieldRows = configRows(m_template.contains("fields") ? m_template["fields"] : Json());
  m_review = configText(m_template, "reviewMode", QStringLiteral("periodic"));
  m_reviewer = configText(m_template, "reviewerMemberId");
  m_status = configText(m_template, "status", QStringLiteral("draft"));
  // title() reads m_recordKind and m_business, so the dialog can be created only after both are
  // set.
  m_dialog = new members::ConfigurationEditorDialog({title(), std::nullopt, true}, [this] { return fields(); },
                                                    [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("form-template-editor"));
  setParent(m_dialog);
}

FormTemplateEditor::~FormTemplateEditor() { *m_alive = false; }

QString FormTemplateEditor::title() const {
  if (m_recordKind == u"maintenance") return QStringLiteral("维护保养模板");
  if (m_business == u"operations") return m_given ? QStringLiteral("调整运行记录模板") : QStringLiteral("新建运行记录模板");
  return m_given ? QStringLiteral("调整表单") : QStringLiteral("新建表单");
}

void FormTemplateEditor::changeKind(const QString &kind) {
  m_recordKind = kind;
  // Each kind has its own set of fields, so the current rows are discarded. "maintenance" starts
  // with three fixed rows, whose "result" id the field editor treats specially; any other kind
  // starts empty.
  m_fieldRows.clear();
  if (kind == u"maintenance") {
    m_fieldRows << Json{{"id", "actions"}, {"label", "常用动作"}, {"type", "rows"}, {"source", "manual"},
                        {"options", {"清洁", "检查", "润滑", "更换", "检修", "其他"}}};
    m_fieldRows << Json{{"id", "content"}, {"label", "问题或处理情况"}, {"type", "text"}, {"source", "manual"}};
    m_fieldRows << Json{{"id", "result"}, {"label", "实际结果"}, {"type", "select"}, {"source", "manual"},
                        {"options", {"completed", "needs_follow_up", "not_completed"}}};
  }
  if (m_dialog->titleLabel()) m_dialog->setTitle(title());
  m_dialog->rebuild();
}

void FormTemplateEditor::changeObjectType(const QString &type) {
  // The flag is never reset, and value() uses it to decide about the stored type list. With
  // ["unit", "site"], switching to "equipment" and back to "unit" still saves ["unit"].
  if (type != m_objectType) m_typeChanged = true;
  m_objectType = type;
  // The chosen ids belong to objects of the former type, so they cannot be carried over.
  m_objectIds.clear();
  m_dialog->rebuild();
}

// Both the row and its destination must exist, so moving the first row up or the last one down
// does nothing.
void FormTemplateEditor::moveField(int index, int delta) {
  const int target = index + delta;
  if (index < 0 || index >= m_fieldRows.size() || target < 0 || target >= m_fieldRows.size()) return;
  m_fieldRows.move(index, target);
  m_dialog->rebuild();
}

void FormTemplateEditor::removeField(int index) {
  if (index < 0 || index >= m_fieldRows.size()) return;
  m_fieldRows.removeAt(index);
  m_dialog->rebuild();
}

LoadPoints FormTemplateEditor::pointLoader() const {
  // An empty loader is allowed: the field editor then shows an empty list of points.
  if (!m_automaticOptions) return {};
  const std::shared_ptr<bool> alive = m_alive;
  return [this, alive, load = m_automaticOptions]() -> QCoro::Task<QList<Json>> {
    Json options = co_await load();
    if (!*alive) co_return QList<Json>{};
    // The object ids are read after the options have arrived, so the selection at that moment
    // decides which points are offered.
    const QStringList ids = splitConfigValues(m_objectIds);
    co_return templateAutomaticSources406(m_config, options, QSet<QString>(ids.cbegin(), ids.cend()), m_objectType);
  };
}

// An index within the list edits that row; any other, such as the -1 of the add button, starts a
// new field. The field editor receives the current rows too, so that it can offer them as
// condition fields.
QCoro::Task<> FormTemplateEditor::editField(int index) {
  const std::shared_ptr<bool> alive = m_alive;
  std::optional<Json> field;
  if (index >= 0 && index < m_fieldRows.size()) field = m_fieldRows.at(index);
  std::optional<Json> result = co_await TemplateFieldEditor::open(field, m_fieldRows, m_recordKind == u"maintenance",
                                                                  pointLoader(), m_dialog);
  if (!*alive || !result) co_return;
  // The editor's reply may carry a reason for the change, which is not part of the field and must
  // not end up in the template's "fields".
  result->erase("_reason");
  // The index is tested again because the wait lies in between. If it no longer points at a row,
  // the result is appended instead of being lost.
  if (index >= 0 && index < m_fieldRows.size()) {
    m_fieldRows[index] = *result;
  } else {
    m_fieldRows.append(*result);
  }
  m_dialog->rebuild();
}

QList<QWidget *> FormTemplateEditor::fields() {
  QList<QWidget *> list;
  const bool maintenance = m_recordKind == u"maintenance";
  list << new members::ConfigurationGroupHeading(QStringLiteral("基本信息"), kit::Icon::Description);
  list << members::configInput(m_name, QStringLiteral("表单名称"), {{}, 1, true});
  list << members::configInput(m_purpose, QStringLiteral("用途"), {{}, 1, true});
  list << new members::ConfigurationGroupHeading(QStringLiteral("适用与填写"), kit::Icon::Settings);
  // With a locked scope the business is plain text and the object type select is left out, so
  // neither can be changed here.
  if (m_scopeLocked) {
    const QString business = label(kBusinesses, m_business);
    list << editorText(QStringLiteral("业务领域：") + (business.isEmpty() ? QStringLiteral("业务栏目") : business), nullptr,
                       QStringLiteral("form-template-business-text"));
  } else {
    list << members::configSelect(m_business, QStringLiteral("业务领域"), kBusinesses, [this](const QString &k) {
      m_business = k;
      // The heading depends on the business: with "operations" it speaks of a record template,
      // otherwise of a form. It therefore has to follow the choice.
      m_dialog->setTitle(title());
      m_dialog->rebuild();
    });
  }
  if (m_business == u"operations") {
    list << members::configSelect(m_recordKind, QStringLiteral("记录用途"), kRecordKinds,
                                  [this](const QString &k) { changeKind(k); });
  }
  if (!m_scopeLocked) {
    list << members::configSelect(m_objectType, QStringLiteral("适用对象类型"), kObjectTypes,
                                  [this](const QString &k) { changeObjectType(k); });
  }
  // The test below gets copies, so it judges rows by the business and type these widgets were
  // built for. Changing either one rebuilds the widgets with a new test.
  const QString business = m_business;
  const QString type = m_objectType;
  const RowTest canConfigure = m_canConfigure;
  list << new TemplateObjectSelection(
      m_config, m_objects, m_objectType, m_business, splitConfigValues(m_objectIds), m_scopeLocked,
      [canConfigure, business, type](const Json &row) {
        // Without a permission test every object may be chosen. Otherwise each row is asked about
        // as if it were the template's only object, so one refused object does not affect the
        // others.
        if (!canConfigure) return true;
        return canConfigure(Json{{"business", json::str(business)},
                                 {"objectType", json::str(type)},
                                 {"objectIds", {json::str(templateObjectId(row))}}});
      },
      [this](QStringList ids) {
        m_objectIds = ids.join(QStringLiteral("、"));
        m_dialog->rebuild();
      });
  list << members::configInput(m_positions, QStringLiteral("填写岗位"), {QStringLiteral("多个岗位用顿号分隔")});
  list << members::configSelect(m_period, QStringLiteral("记录期间"), kPeriods, [this](const QString &k) { m_period = k; });
  auto *head = new QWidget;
  auto *headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  headRow->addWidget(editorCaption(QStringLiteral("填写字段"), head), 1);
  // Maintenance templates keep their fixed rows: they get no add, move or remove buttons, but a
  // click on the name still opens the row for editing.
  if (!maintenance) {
    auto *add = new kit::Button(QStringLiteral("添加字段"), kit::ButtonVariant::Text, head);
    add->setObjectName(QStringLiteral("form-template-add-field"));
    connect(add, &QPushButton::clicked, this, [this] { async::runDetached(editField(-1)); });
    headRow->addWidget(add);
  }
  list << head;
  for (int i = 0; i < m_fieldRows.size(); ++i) {
    const Json &field = m_fieldRows.at(i);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("form-template-field"));
    auto *texts = new QVBoxLayout(card);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // The name and its buttons share one line; the facts go under the name's label.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    texts->addLayout(row);
    QString titleText = configText(field, "label");
    // The star marks fields that are always required. A conditional one is stored with "required"
    // false and gets none.
    if (field.contains("required") && field["required"] == Json(true)) titleText += QStringLiteral(" *");
    auto *open = new kit::Button(titleText, kit::ButtonVariant::Text, card);
    open->setObjectName(QStringLiteral("form-template-field-open"));
    open->setToolTip(configText(field, "label"));
    // The index is captured by value, which holds because every method that changes the row list
    // also rebuilds these cards.
    connect(open, &QPushButton::clicked, this, [this, i] { async::runDetached(editField(i)); });
    row->addWidget(open, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
    QString subtitle = templateFieldKindLabel(configText(field, "type", QStringLiteral("text"))) + QStringLiteral(" · ") +
                       templateFieldSourceSummary(field);
    if (!configText(field, "unit").isEmpty()) subtitle += QStringLiteral(" · ") + configText(field, "unit");
    if (!configText(field, "group").isEmpty()) subtitle += QStringLiteral(" · ") + configText(field, "group");
    auto *facts = editorText(subtitle, card, QStringLiteral("form-template-field-subtitle"));
    // No layout has sized the button yet, so it gets its preferred size before contentLeft() is
    // read; the facts line is then indented to match the name above it.
    open->resize(open->sizeHint());
    facts->setContentsMargins(open->contentLeft(), 0, 0, 0);
    texts->addWidget(facts);
    if (!maintenance) {
      const auto icon = [card](const QString &tip, const QString &name, kit::Icon glyph, bool enabled) {
        auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, card);
        button->setObjectName(name);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setIcon(kit::lineIcon(glyph, card->palette().color(QPalette::ButtonText), 18));
        button->setEnabled(enabled);
        return button;
      };
      // The buttons are enabled by the same limits moveField() checks: with three rows, the first
      // cannot go up and the third cannot go down.
      auto *up = icon(QStringLiteral("上移字段"), QStringLiteral("form-template-field-up"), kit::Icon::ExpandLess, i > 0);
      auto *down = icon(QStringLiteral("下移字段"), QStringLiteral("form-template-field-down"), kit::Icon::ExpandMore,
                        i + 1 < m_fieldRows.size());
      auto *remove = icon(QStringLiteral("移除字段"), QStringLiteral("form-template-field-remove"), kit::Icon::Close, true);
      connect(up, &QPushButton::clicked, this, [this, i] { moveField(i, -1); });
      connect(down, &QPushButton::clicked, this, [this, i] { moveField(i, 1); });
      connect(remove, &QPushButton::clicked, this, [this, i] { removeField(i); });
      row->addWidget(up);
      row->addWidget(down);
      row->addWidget(remove);
    }
    list << card;
  }
  list << new members::ConfigurationGroupHeading(QStringLiteral("审核与附件"), kit::Icon::CheckCircle);
  list << members::configInput(m_attachment, QStringLiteral("必要附件"), {QStringLiteral("填写实际需要的照片或文件")});
  list << members::configSelect(m_review, QStringLiteral("审核要求"), kReviews, [this](const QString &k) { m_review = k; });
  // Only active members are offered. The empty key leaves the reviewer to be settled by who is
  // responsible for the object, and is saved as an empty text.
  ConfigOptions reviewers{{QString(), QStringLiteral("按对象责任确定")}};
  for (const Json &member : configRows(m_config.contains("members") ? m_config["members"] : Json())) {
    if (configText(member, "status") == u"active") reviewers.push_back({configText(member, "id"), configText(member, "name")});
  }
  list << members::configSelect(m_reviewer, QStringLiteral("审核／关注人员"), reviewers,
                                [this](const QString &k) { m_reviewer = k; });
  list << members::configSelect(m_status, QStringLiteral("使用状态"), kStatuses, [this](const QString &k) { m_status = k; });
  auto *preview = new kit::Button(QStringLiteral("查看填写效果"), kit::ButtonVariant::Outlined);
  preview->setObjectName(QStringLiteral("form-template-preview"));
  connect(preview, &QPushButton::clicked, this, [this] {
    // value() is taken at the click, so the preview shows the edits made so far without saving
    // them.
    async::runDetached(openFormTemplatePreview(m_dialog, value(), m_config, m_objects, m_previewRecord, std::nullopt));
  });
  list << preview;
  return list;
}

Json FormTemplateEditor::value() const {
  // Starting from the stored template keeps keys this editor does not know; the lines below
  // overwrite only those it edits.
  Json row = m_template;
  row["id"] = json::str(present(m_template, "id") ? configText(m_template, "id") : newRowId(QStringLiteral("form-")));
  // An existing "templateId" is kept, otherwise the row's own id takes that place, and a brand-new
  // template gets null. So a row with id "b" and templateId "a" keeps "a", and a row with only id
  // "a" also gets "a".
  if (present(m_template, "templateId")) {
    row["templateId"] = m_template["templateId"];
  } else if (present(m_template, "id")) {
    row["templateId"] = m_template["id"];
  } else {
    row["templateId"] = nullptr;
  }
  row["name"] = json::str(m_name->text().trimmed());
  row["purpose"] = json::str(m_purpose->text().trimmed());
  row["business"] = json::str(m_business);
  row["recordKind"] = json::str(m_recordKind);
  row["objectType"] = json::str(m_objectType);
  // The list form is written only if the template already had it. An untouched type keeps the
  // whole list, although the editor shows just its first entry; a changed one replaces the list
  // with the single new type.
  if (m_template.contains("objectTypes") && m_template["objectTypes"].is_array()) {
    row["objectTypes"] = m_typeChanged ? Json::array({json::str(m_objectType)})
                                       : textList(members::configStrings(m_template["objectTypes"]));
  }
  row["period"] = json::str(m_period);
  row["objectIds"] = textList(splitConfigValues(m_objectIds));
  row["positions"] = textList(splitConfigValues(m_positions->text()));
  row["attachmentRequirement"] = json::str(m_attachment->text().trimmed());
  row["reviewMode"] = json::str(m_review);
  row["reviewerMemberId"] = json::str(m_reviewer);
  row["status"] = json::str(m_status);
  // The version is passed through without being raised; a template that has none, or null, gets 1.
  row["version"] = m_template.contains("version") && !m_template["version"].is_null() ? m_template["version"] : Json(1);
  Json list = Json::array();
  // The rows are written in their displayed order, which is how the result of moveField() is
  // saved.
  for (const Json &field : m_fieldRows) list.push_back(field);
  row["fields"] = std::move(list);
  return row;
}

QCoro::Task<std::optional<Json>> FormTemplateEditor::open(std::optional<Json> templateRow, Json config,
                                                          QList<Json> objects, bool scopeLocked, RowTest canConfigure,
                                                          AutomaticOptions automaticOptions, PreviewRecord previewRecord,
                                                          QWidget *parent) {
  auto *editor = new FormTemplateEditor(std::move(templateRow), std::move(config), std::move(objects), scopeLocked,
                                        std::move(canConfigure), std::move(automaticOptions), std::move(previewRecord),
                                        parent);
  co_return co_await members::ConfigurationEditorDialog::open(editor->dialog());
}

}  // namespace veltro::rules
