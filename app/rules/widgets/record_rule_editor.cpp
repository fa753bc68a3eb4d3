/*
 * Edits one record rule, or creates one when no rule is given, and answers it as a JSON row. The
 * constructor copies the rule into members and text controllers; the controls change those,
 * fields() builds widgets from them again after changes that affect the layout, and value() writes
 * them over a copy of the original row. The short form shows only the name, the object and the
 * manual task, and leaves the other stored settings as they were. Parameters are edited in a
 * second dialog by editParameter(), which suspends meanwhile. openDeletionPolicy() is a separate
 * small dialog for the draft deletion mode.
 */
#include "rules/widgets/record_rule_editor.h"

#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/form_errors.h"
#include "kit/icons.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/rules_editor_support.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::rules {

namespace {

using members::ConfigTextController;
using members::configRows;
using members::configText;

// "shift" and "run" exist only among the review cycles below. A manual cycle with such a key would
// find no label here, and the count field would fall back to "每周期".
const members::ConfigOptions kManualCycles{{QStringLiteral("daily"), QStringLiteral("每日")},
                                           {QStringLiteral("weekly"), QStringLiteral("每周")},
                                           {QStringLiteral("monthly"), QStringLiteral("每月")}};
const members::ConfigOptions kReviewCycles{{QStringLiteral("daily"), QStringLiteral("按日")},
                                           {QStringLiteral("shift"), QStringLiteral("按班次")},
                                           {QStringLiteral("weekly"), QStringLiteral("按周")},
                                           {QStringLiteral("monthly"), QStringLiteral("按月")},
                                           {QStringLiteral("run"), QStringLiteral("按运行周期")}};
// The constructor compares the answer of recordRuleObjectName() with this text to tell a
// placeholder from a real name. The two wordings have to stay the same, or the placeholder would
// be stored as the object's name.
const QString kUnnamed = QStringLiteral("对象名称待完善");

// Treats a missing key and an explicit null alike. The object test comes first, so the function
// can be called on a value of another type.
bool present(const Json &map, const char *key) { return map.is_object() && map.contains(key) && !map[key].is_null(); }

// An unknown key gives an empty text, which the caller replaces with its own wording.
QString optionLabel(const members::ConfigOptions &options, const QString &key) {
  for (const auto &[value, label] : options) {
    if (value == key) return label;
  }
  return {};
}

// Gives an array even for an empty list, so clearing all watchers is stored as [] and not as null.
Json textList(const QStringList &texts) {
  Json list = Json::array();
  for (const QString &text : texts) list.push_back(json::str(text));
  return list;
}

}  // namespace

// Each setting is taken from the rule first, then from the scope, then from a fixed default. With
// neither rule nor scope the editor starts with type "system", business "operations" and cycle
// "daily". Being new depends on whether a rule was passed at all: a rule that is not an object is
// read as {} but still counts as existing.
RecordRuleEditor::RecordRuleEditor(std::optional<Json> rule, std::optional<Json> scope, Json config, QList<Json> objects,
                                   RowTest canSelect, bool manualOnly, QWidget *parent)
    : QObject(parent),
      m_rule(rule && rule->is_object() ? *rule : Json::object()),
      m_isNew(!rule.has_value()),
      m_scope(std::move(scope)),
      m_config(config.is_object() ? std::move(config) : Json::object()),
      m_objects(std::move(objects)),
      m_canSelect(std::move(canSelect)) {
  // A rule tied to an automatic one always gets the short form, whatever the caller asked for.
  m_shortForm = manualOnly || present(m_rule, "automaticRuleId");
  // A new rule has no object of its own yet, so the name comes from the scope where there is one.
  const Json named = m_isNew && m_scope ? *m_scope : m_rule;
  const QString objectName = recordRuleObjectName(named, m_objects, m_config);
  const QString givenName = configText(m_rule, "name").trimmed();
  QString name = givenName;
  // A rule without a name is given one from its object: "1号水泵" becomes "1号水泵运行规则". If the object
  // is still unknown the name stays empty, and chooseObject() can fill it.
  if (name.isEmpty() && objectName != kUnnamed) name = objectName + QStringLiteral("运行规则");
  m_objectName = objectName == kUnnamed ? QString() : objectName;
  const Json scopeRow = m_scope ? *m_scope : Json::object();
  m_objectId = configText(m_rule, "objectId", configText(scopeRow, "objectId"));
  m_objectType = configText(m_rule, "objectType", configText(scopeRow, "objectType", QStringLiteral("system")));
  m_business = configText(m_rule, "business", configText(scopeRow, "business", QStringLiteral("operations")));
  m_cycle = configText(m_rule, "reviewCycle", QStringLiteral("daily"));
  m_watchers = members::configStrings(m_rule.contains("watcherMemberIds") ? m_rule["watcherMemberIds"] : Json());
  m_parameters = ruleParameters(m_rule);
  const Json task = m_rule.contains("manualTask") && m_rule["manualTask"].is_object() ? m_rule["manualTask"] : Json::object();
  // Only a real boolean true switches the manual task on. The type is tested before the value is
  // read, so a text "true" or a number counts as off.
  m_manualEnabled = task.contains("enabled") && task["enabled"].is_boolean() && task["enabled"].get<bool>();
  m_manualCycle = configText(task, "cycle", QStringLiteral("daily"));
  // A null id leaves m_formId unset, which is how "no form chosen" is kept apart from an id.
  if (present(task, "formTemplateId")) m_formId = configText(task, "formTemplateId");
  m_hasExpectedCount = task.contains("expectedCount");
  // The controllers belong to the editor and not to the input widgets, so typed text survives when
  // the dialog is rebuilt.
  m_name = new ConfigTextController(name, this);
  m_start = new ConfigTextController(configText(m_rule, "startCondition"), this);
  m_end = new ConfigTextController(configText(m_rule, "endCondition"), this);
  m_expectedCount = new ConfigTextController(present(task, "expectedCount") ? configText(task, "expectedCount")
                                                                             : QStringLiteral("1"),
                                             this);

  // All state is filled in before this point because the callbacks read it.
  m_dialog = new members::ConfigurationEditorDialog({QStringLiteral("记录规则"), std::nullopt, true},
                                                    [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("record-rule-editor"));
  addEditorCheck(m_dialog, [this] { return checkControls(); });
  // The callbacks capture this; as a child of the dialog, the editor lives as long as they do.
  setParent(m_dialog);
}

// editParameter() may still be waiting for its dialog. It holds a copy of the flag and stops when
// it finds it false.
RecordRuleEditor::~RecordRuleEditor() { *m_alive = false; }

QList<Json> RecordRuleEditor::candidates() const { return recordRuleCandidates(m_objects, m_config, m_canSelect); }

// Worked out again at each build from the present business, type and object, so the list follows
// chooseObject(). The chosen form's id goes along, or an empty text if there is none.
QList<Json> RecordRuleEditor::forms() const {
  return recordRuleForms(m_config, m_formId.value_or(QString()), m_business, m_objectType, m_objectId.trimmed());
}

// Takes over the whole identity of the candidate with this key: id, name, type and business. A key
// that matches none changes nothing.
void RecordRuleEditor::chooseObject(const QString &key) {
  for (const Json &candidate : candidates()) {
    if (recordRuleCandidateKey(candidate) != key) continue;
    m_objectId = configText(candidate, "objectId");
    m_objectName = configText(candidate, "objectName");
    // Only a blank name is filled in. A name already there, typed or set by an earlier choice, is
    // kept.
    if (m_name->text().trimmed().isEmpty() && !m_objectName.isEmpty()) {
      m_name->setText(m_objectName + QStringLiteral("运行规则"));
    }
    m_objectType = configText(candidate, "objectType");
    m_business = configText(candidate, "business");
    m_formId.reset();  // the forms depend on the object
    m_dialog->rebuild();
    return;
  }
}

// Makes new widgets from the members on every build. Choices that change which controls appear, or
// what they say, ask the dialog to rebuild; the others only update their member.
QList<QWidget *> RecordRuleEditor::fields() {
  QList<QWidget *> list;
  list << members::configInput(m_name, QStringLiteral("规则名称"), {{}, 1, true});
  // The object can be chosen only for a new rule without a scope. In the other cases it is fixed
  // and shown as text.
  if (m_isNew && !m_scope) {
    business::EnterpriseObjectOptions options;
    for (const Json &candidate : candidates()) options.append({recordRuleCandidateKey(candidate), candidate});
    std::optional<QString> selected;
    // The key is put together here as type, colon and id, for example "system:12". It has to match
    // the form made by recordRuleCandidateKey(), or the current object would not be found among
    // the options.
    if (!m_objectId.isEmpty()) selected = m_objectType + u':' + m_objectId;
    auto *select = new business::EnterpriseObjectSelect(
        QStringLiteral("记录对象"), selected, m_objects, options, [this](const QString &key) { chooseObject(key); },
        [](const std::optional<QString> &value) -> std::optional<QString> {
          if (!value || value->isEmpty()) return QStringLiteral("请选择记录对象");
          return std::nullopt;
        });
    select->setObjectName(QStringLiteral("record-rule-object"));
    m_objectSelect = select;
    list << select;
  } else {
    const Json named = m_isNew && m_scope ? *m_scope : m_rule;
    list << editorText(QStringLiteral("记录对象：") + recordRuleObjectName(named, m_objects, m_config), nullptr,
                       QStringLiteral("record-rule-object-text"));
  }
  list << editorSwitch(QStringLiteral("启用人工例行填写"), m_manualEnabled,
                       [this](bool on) {
                         m_manualEnabled = on;
                         m_dialog->rebuild();
                       },
                       nullptr, QStringLiteral("record-rule-manual-switch"));
  // Cleared because the controls below may be left out of this build. checkControls() takes a null
  // pointer as "not shown" and skips the check.
  m_formSelect = nullptr;
  m_countError = nullptr;
  if (m_manualEnabled) {
    auto *cycle = members::configSelect(m_manualCycle, QStringLiteral("人工填写周期"), kManualCycles,
                                        [this](const QString &key) {
                                          // The rebuild refreshes the label of the count field,
                                          // which starts with the cycle: "每日" for daily, "每周" for
                                          // weekly.
                                          m_manualCycle = key;
                                          m_dialog->rebuild();
                                        });
    cycle->setObjectName(QStringLiteral("record-rule-manual-cycle"));
    list << cycle;
    list << editorSwitch(QStringLiteral("设置期望填写次数"), m_hasExpectedCount,
                         [this](bool on) {
                           m_hasExpectedCount = on;
                           m_dialog->rebuild();
                         },
                         nullptr, QStringLiteral("record-rule-count-switch"));
    list << editorText(QStringLiteral("不设置时保留待办，不计逾期；设置后在周期结束时核对次数。"));
    if (m_hasExpectedCount) {
      const QString cycleLabel = optionLabel(kManualCycles, m_manualCycle);
      auto *count = members::configInput(
          m_expectedCount, (cycleLabel.isEmpty() ? QStringLiteral("每周期") : cycleLabel) + QStringLiteral("期望填写次数"),
          {QStringLiteral("这是期望次数，随时可以继续新增记录。"), 1, false});
      count->setObjectName(QStringLiteral("record-rule-count"));
      list << count;
      auto *error = editorError({}, nullptr, QStringLiteral("record-rule-count-error"));
      m_countError = error;
      list << error;
    }
    QList<kit::AppDropdownItem> items;
    // The stored form is preselected only if it is still among those offered. Otherwise the box
    // starts empty and its validator demands a new choice, even though m_formId still holds the
    // old id.
    bool listed = false;
    for (const Json &form : forms()) {
      const QString id = configText(form, "id");
      listed = listed || (m_formId && *m_formId == id);
      items.append({id, configText(form, "name") + QStringLiteral(" · 第") +
                            configText(form, "version", QStringLiteral("1")) + QStringLiteral("版")});
    }
    auto *form = new kit::AppDropdownButtonFormField(
        items, [this](const QVariant &v) { m_formId = v.toString(); }, listed ? QVariant(*m_formId) : QVariant());
    form->setObjectName(QStringLiteral("record-rule-form"));
    // A disabled empty box gives no clue why nothing can be chosen, so say it.
    QString formHelper;
    if (items.isEmpty()) {
      formHelper = m_objectId.trimmed().isEmpty()
                       ? QStringLiteral("请先选择记录对象，再选择它适用的已发布表单")
                       : QStringLiteral("该对象暂无已发布表单，请先在“表单模板”中发布适用于它的表单");
    }
    form->setDecoration({QStringLiteral("使用的已发布表单"), {}, formHelper});
    form->setValidator([](const QVariant &value) {
      return value.toString().isEmpty() ? QStringLiteral("请选择设备适用的已发布表单") : QString();
    });
    m_formSelect = form;
    list << form;
  }
  // The short form ends here, so what follows is neither shown nor written by value().
  if (m_shortForm) return list;
  list << members::configInput(m_start, QStringLiteral("何时开始记录"),
                               {QStringLiteral("实际生产、系统启停条件或人工开始"), 1, true});
  list << members::configInput(m_end, QStringLiteral("何时结束记录"), {{}, 1, true});
  auto *review = members::configSelect(m_cycle, QStringLiteral("正常记录检查周期"), kReviewCycles,
                                       [this](const QString &key) { m_cycle = key; });
  review->setObjectName(QStringLiteral("record-rule-review-cycle"));
  list << review;

  auto *paramHead = new QWidget;
  auto *headRow = new QHBoxLayout(paramHead);
  headRow->setContentsMargins(0, 0, 0, 0);
  headRow->addWidget(editorCaption(QStringLiteral("记录参数")), 1);
  auto *add = new kit::Button(kit::texts::add(), kit::ButtonVariant::Text, paramHead);
  add->setObjectName(QStringLiteral("record-rule-parameter-add"));
  add->setIcon(kit::lineIcon(kit::Icon::Add, add->palette().color(QPalette::ButtonText), 18));
  // The index -1 lies outside the list, which makes editParameter() append a new entry.
  connect(add, &QPushButton::clicked, this, [this] { async::runDetached(editParameter(-1)); });
  headRow->addWidget(add);
  list << paramHead;
  // Each row's buttons capture the position by value, so they are valid only for the list as it is
  // now. After entry 0 of three is removed, the former 1 and 2 become 0 and 1, and the rebuild
  // gives the rows matching numbers.
  for (int i = 0; i < m_parameters.size(); ++i) {
    const Json &entry = m_parameters.at(i);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("record-rule-parameter"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *open = new kit::Button(ruleParameterLabel(entry, m_rule, m_config), kit::ButtonVariant::Text, row);
    open->setObjectName(QStringLiteral("record-rule-parameter-open"));
    connect(open, &QPushButton::clicked, this, [this, i] { async::runDetached(editParameter(i)); });
    auto *texts = new QVBoxLayout;
    texts->addWidget(open, 0, Qt::AlignLeft);
    // An entry is either an object or a plain text key. Only an object has a unit and a source to
    // show on a second line.
    if (entry.is_object()) {
      QStringList second;
      const QString unit = configText(entry, "unit");
      if (!unit.isEmpty()) second << unit;
      const QString source = parameterSourceLabel(configText(entry, "source"));
      if (!source.isEmpty()) second << source;
      if (!second.isEmpty()) texts->addWidget(editorText(second.join(QStringLiteral(" · ")), row));
    }
    rowLayout->addLayout(texts, 1);
    auto *remove = new kit::Button(QString(), kit::ButtonVariant::Icon, row);
    remove->setObjectName(QStringLiteral("record-rule-parameter-remove"));
    remove->setToolTip(QStringLiteral("移除参数"));
    remove->setAccessibleName(QStringLiteral("移除参数"));
    remove->setIcon(kit::lineIcon(kit::Icon::Close, remove->palette().color(QPalette::ButtonText), 18));
    connect(remove, &QPushButton::clicked, this, [this, i] {
      // The range test guards against a position that no longer exists if the list became shorter
      // after this row was built.
      if (i < m_parameters.size()) m_parameters.removeAt(i);
      m_dialog->rebuild();
    });
    rowLayout->addWidget(remove);
    list << row;
  }
  list << editorCaption(QStringLiteral("关注人员"));
  QList<std::pair<QString, QString>> people;
  for (const Json &member : configRows(m_config.contains("members") ? m_config["members"] : Json())) {
    // Chips are offered for active members only. A stored watcher who is not active has no chip,
    // but the id stays in m_watchers and is written back.
    if (configText(member, "status") != u"active") continue;
    people.append({configText(member, "id"), configText(member, "name")});
  }
  list << editorChips(
      people, [this](const QString &id) { return m_watchers.contains(id); },
      [this](const QString &id, bool on) {
        // Adding only when absent keeps an id from being stored twice.
        if (on && !m_watchers.contains(id)) m_watchers << id;
        if (!on) m_watchers.removeAll(id);
      },
      nullptr, QStringLiteral("record-rule-watchers"));
  list << editorText(QStringLiteral("缺失数据明确标记为缺失；异常整改按事项审核。"));
  return list;
}

// validate() is called before "&& valid", so each control shown marks its own error even when an
// earlier one has failed.
bool RecordRuleEditor::checkControls() {
  bool valid = true;
  if (m_objectSelect) valid = m_objectSelect->validate() && valid;
  if (m_formSelect) valid = m_formSelect->validate() && valid;
  if (m_countError) {
    auto *error = static_cast<QLabel *>(m_countError.data());
    // The trimmed text must be a whole number from 1 to 999: "1" and "999" pass, "0" and "1000" do
    // not. A leading "+" or "0x" is refused on the text itself, so "+5" fails whatever number it
    // would give.
    const auto count = json::parseWholeNumber(m_expectedCount->text().trimmed());
    const bool ok = count && *count >= 1 && *count <= 999 && !m_expectedCount->text().trimmed().startsWith(u'+') &&
                    !m_expectedCount->text().trimmed().startsWith(QStringLiteral("0x"));
    // The count field is the refused one the dialog points at; the message stands under it.
    kit::setFieldError(m_dialog->findChild<QWidget *>(QStringLiteral("record-rule-count")), error,
                       ok ? QString() : QStringLiteral("请输入1至999的整数"));
    valid = ok && valid;
  }
  return valid;
}

// Starts from the original row, so keys this editor does not know are kept. Settings that are
// shown are then written over it, with surrounding blanks trimmed from the texts.
Json RecordRuleEditor::value() const {
  Json row = m_rule;
  // An existing id is kept so the answer still means the same rule; a new one is made only when
  // there is none.
  row["id"] = json::str(present(m_rule, "id") ? configText(m_rule, "id") : newRowId(QStringLiteral("rule-")));
  row["name"] = json::str(m_name->text().trimmed());
  // An unknown object name is not written, which leaves the one already in the row as it was.
  if (!m_objectName.trimmed().isEmpty()) row["objectName"] = json::str(m_objectName.trimmed());
  row["objectId"] = json::str(m_objectId.trimmed());
  row["objectType"] = json::str(m_objectType);
  row["business"] = json::str(m_business);
  // The stored task is copied too. When the switch is off, its earlier cycle and form id are
  // therefore left unchanged.
  Json task = m_rule.contains("manualTask") && m_rule["manualTask"].is_object() ? m_rule["manualTask"] : Json::object();
  task["enabled"] = m_manualEnabled;
  if (m_manualEnabled && m_hasExpectedCount) {
    // The fallback to 1 applies to text that is not a number, which checkControls() refuses.
    task["expectedCount"] = json::parseWholeNumber(m_expectedCount->text().trimmed()).value_or(1);
  } else {
    task["expectedCount"] = nullptr;
  }
  if (m_manualEnabled) {
    task["cycle"] = json::str(m_manualCycle);
    task["formTemplateId"] = json::str(m_formId.value_or(QString()));
  }
  row["manualTask"] = std::move(task);
  // In the short form these controls were never shown, so the stored conditions and cycle must not
  // be overwritten.
  if (!m_shortForm) {
    row["startCondition"] = json::str(m_start->text().trimmed());
    row["endCondition"] = json::str(m_end->text().trimmed());
    row["reviewCycle"] = json::str(m_cycle);
  }
  // These three have no control here. A stored value is kept, and a rule without one gets the
  // default given.
  row["sourceMode"] = json::str(configText(m_rule, "sourceMode", QStringLiteral("manual")));
  row["exceptionReview"] = json::str(configText(m_rule, "exceptionReview", QStringLiteral("per_case")));
  row["missingDataLabel"] = json::str(configText(m_rule, "missingDataLabel", QStringLiteral("明确标记缺失，不填零")));
  if (!m_shortForm) {
    Json parameters = Json::array();
    for (const Json &entry : m_parameters) parameters.push_back(entry);
    row["parameters"] = std::move(parameters);
    row["watcherMemberIds"] = textList(m_watchers);
  }
  return row;
}

// Edits the entry at index, or adds one if the index is out of range. The work is done on a copy,
// and m_parameters changes only after the dialog has given an answer.
QCoro::Task<> RecordRuleEditor::editParameter(int index) {
  const std::shared_ptr<bool> alive = m_alive;
  const Json old = index >= 0 && index < m_parameters.size() ? m_parameters.at(index) : Json();
  // A plain text key becomes an object for editing: "temperature" turns into {"name":
  // "temperature"}. Anything that is neither text nor object starts empty.
  Json row = old.is_object() ? old : old.is_string() ? Json{{"name", old}} : Json::object();
  // Both callbacks of the dialog share these with this coroutine: one builds the inputs on them,
  // the other reads the result from them.
  auto name = std::make_shared<ConfigTextController>(configText(row, "name"));
  auto unit = std::make_shared<ConfigTextController>(configText(row, "unit"));
  auto source = std::make_shared<QString>(configText(row, "source", QStringLiteral("manual")));
  const members::ConfigOptions sources{{QStringLiteral("manual"), QStringLiteral("人工填写")},
                                       {QStringLiteral("automatic"), QStringLiteral("设备自动读取")}};
  auto *dialog = new members::ConfigurationEditorDialog(
      {QStringLiteral("记录参数"), std::nullopt, false},
      [name, unit, source, sources] {
        QList<QWidget *> list;
        list << members::configInput(name.get(), QStringLiteral("参数名称"), {{}, 1, true});
        list << members::configInput(unit.get(), QStringLiteral("单位"));
        auto *choice = members::configSelect(*source, QStringLiteral("来源"), sources,
                                             [source](const QString &key) { *source = key; });
        choice->setObjectName(QStringLiteral("record-parameter-source"));
        list << choice;
        return list;
      },
      [row, name, unit, source, old] {
        Json result = row;
        QString id = configText(row, "id");
        // An entry without an id gets one here. A plain key passes its old text on as the id, so
        // "temperature" keeps that id even if it is renamed and given a unit.
        if (id.isEmpty()) id = old.is_string() ? json::qstr(old.get<std::string>()) : newRowId(QStringLiteral("parameter-"));
        result["id"] = json::str(id);
        result["name"] = json::str(name->text().trimmed());
        result["unit"] = json::str(unit->text().trimmed());
        result["source"] = json::str(*source);
        return result;
      },
      m_dialog);
  dialog->setObjectName(QStringLiteral("record-parameter-dialog"));
  std::optional<Json> answer = co_await members::ConfigurationEditorDialog::open(dialog);
  // The flag is tested before any member is touched, because the editor may have been destroyed
  // while the dialog was open.
  if (!*alive || !answer) co_return;
  // The reason belongs to the dialog's answer and must not be stored inside the parameter.
  answer->erase("_reason");
  Json entry = *answer;
  // Only an entry that began as plain text, still has no unit and is filled in by hand goes back
  // to text. With a unit such as "℃" or the source "automatic" it stays an object, since text
  // could not hold either.
  if (old.is_string() && configText(entry, "unit").isEmpty() && configText(entry, "source") == u"manual") {
    entry = json::str(configText(entry, "name"));  // a plain field key stays a plain key
  }
  // The list is tested again after the wait. If the position no longer exists, the edited entry is
  // appended instead of being lost.
  if (index >= 0 && index < m_parameters.size()) {
    m_parameters[index] = entry;
  } else {
    m_parameters.append(entry);
  }
  m_dialog->rebuild();
}

QCoro::Task<std::optional<Json>> RecordRuleEditor::open(std::optional<Json> rule, std::optional<Json> scope, Json config,
                                                        QList<Json> objects, RowTest canSelect, bool manualOnly,
                                                        QWidget *parent,
                                                        std::function<QCoro::Task<std::optional<QString>>(Json row)> submit) {
  auto *editor = new RecordRuleEditor(std::move(rule), std::move(scope), std::move(config), std::move(objects),
                                      std::move(canSelect), manualOnly, parent);
  // The submit step has to be set before the dialog opens; without one the dialog keeps its own
  // behaviour.
  if (submit) editor->dialog()->setSubmit(std::move(submit));
  co_return co_await members::ConfigurationEditorDialog::open(editor->dialog());
}

// An empty mode starts as "require_approval". The choice sits in a shared text that the select
// writes and the value callback reads, so it outlasts any single select widget.
QCoro::Task<std::optional<Json>> openDeletionPolicy(QWidget *parent, QString mode) {
  auto choice = std::make_shared<QString>(mode.isEmpty() ? QStringLiteral("require_approval") : mode);
  const members::ConfigOptions modes{{QStringLiteral("require_approval"), QStringLiteral("申请审批后删除")},
                                     {QStringLiteral("direct"), QStringLiteral("允许直接删除")}};
  auto *dialog = new members::ConfigurationEditorDialog(
      {QStringLiteral("草稿删除权限"), QStringLiteral("直接删除限本人草稿。删除他人草稿需在相应业务责任中单独授权。"), true},
      [choice, modes] {
        auto *select = members::configSelect(*choice, QStringLiteral("删除方式"), modes,
                                             [choice](const QString &key) { *choice = key; });
        select->setObjectName(QStringLiteral("deletion-policy-mode"));
        return QList<QWidget *>{select};
      },
      [choice] { return Json{{"draftDeletionMode", json::str(*choice)}}; }, parent);
  dialog->setObjectName(QStringLiteral("deletion-policy-dialog"));
  co_return co_await members::ConfigurationEditorDialog::open(dialog);
}

}  // namespace veltro::rules
