/*
 * Builds and runs two form dialogs, one for a workflow template and one for a single step of it.
 * Both editors copy their row into text controllers and plain strings, give the dialog one
 * callback that builds the fields and one that reads the result, then become that dialog's child.
 * Selections write into the strings, and a choice that changes what other fields show also calls
 * rebuild() so that the form is made again from the same state. The template editor opens the step
 * editor for an added or clicked step and stores the answer in m_steps, which value() writes out
 * with the rest.
 */
#include "rules/widgets/workflow_template_editor.h"

#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/rules_editor_support.h"
#include "rules/widgets/template_object_selection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace veltro::rules {

namespace {

using members::ConfigOptions;
using members::ConfigTextController;
using members::configRows;
using members::configText;

const ConfigOptions &kBusinesses = members::configBusinessOptions();
// Each pair is the stored value and then the text shown for it, the order label() relies on. The
// stored values go into the rows unchanged, so a row saved with a value that is later renamed here
// would match no entry.
const ConfigOptions kObjectTypes{{QStringLiteral("enterprise"), QStringLiteral("企业整体")},
                                 {QStringLiteral("site"), QStringLiteral("厂区")},
                                 {QStringLiteral("project"), QStringLiteral("建设项目")},
                                 {QStringLiteral("outlet"), QStringLiteral("排放口")},
                                 {QStringLiteral("system"), QStringLiteral("治理系统")},
                                 {QStringLiteral("unit"), QStringLiteral("治理单元")},
                                 {QStringLiteral("warehouse"), QStringLiteral("贮存场所")}};
const ConfigOptions kStatuses{{QStringLiteral("draft"), QStringLiteral("待完善")},
                              {QStringLiteral("active"), QStringLiteral("已启用")},
                              {QStringLiteral("inactive"), QStringLiteral("已停用")}};
const ConfigOptions kStepTypes{{QStringLiteral("handle"), QStringLiteral("办理并提交结果")},
                               {QStringLiteral("review"), QStringLiteral("审核或复核")}};
// Two of these need more input: member adds a person field and position adds a post field that
// must be filled. The other three are complete by themselves.
const ConfigOptions kAssigneeSources{{QStringLiteral("primary"), QStringLiteral("对象主要承接者")},
                                     {QStringLiteral("coordinator"), QStringLiteral("事项统筹人")},
                                     {QStringLiteral("reviewer"), QStringLiteral("对象审核人")},
                                     {QStringLiteral("member"), QStringLiteral("指定人员")},
                                     {QStringLiteral("position"), QStringLiteral("按岗位匹配")}};

// Treats a missing key, a null value and a map that is no object alike. The order of the tests
// matters: the lookup runs last, once the key is known to exist.
bool present(const Json &map, const char *key) { return map.is_object() && map.contains(key) && !map[key].is_null(); }

// An unknown key gives an empty text, so the caller supplies its own fallback, as the locked
// business line does.
QString label(const ConfigOptions &options, const QString &key) {
  for (const auto &[value, text] : options) {
    if (value == key) return text;
  }
  return {};
}

// Starts from an explicit array so that an empty list is stored as [] and not as null.
Json textList(const QStringList &texts) {
  Json list = Json::array();
  for (const QString &text : texts) list.push_back(json::str(text));
  return list;
}

// A configuration without members passes a null row to configRows, so callers can loop without
// testing for the key.
QList<Json> memberRows(const Json &config) {
  return configRows(config.is_object() && config.contains("members") ? config["members"] : Json());
}

}  // namespace

// ---- step ----

WorkflowStepEditor::WorkflowStepEditor(std::optional<Json> step, Json config, QWidget *parent)
    : QObject(parent),
      m_step(step && step->is_object() ? *step : Json::object()),
      m_config(config.is_object() ? std::move(config) : Json::object()) {
  // The state is filled before the dialog is created, because the dialog's callbacks read it. A
  // new step starts from an empty object and so takes the fallbacks below: type handle, source
  // primary, return to coordinator.
  m_name = new ConfigTextController(configText(m_step, "name"), this);
  m_requirement = new ConfigTextController(configText(m_step, "requirements"), this);
  // A missing or null time limit opens as an empty field, and value() turns an empty field back
  // into null.
  m_hours = new ConfigTextController(present(m_step, "dueHours") ? configText(m_step, "dueHours") : QString(), this);
  m_type = configText(m_step, "type", QStringLiteral("handle"));
  m_assigneeSource = configText(m_step, "assigneeSource", QStringLiteral("primary"));
  m_assignee = configText(m_step, "memberId");
  m_position = configText(m_step, "position");
  m_responsibility = configText(m_step, "responsibilityId");
  m_form = configText(m_step, "formTemplateId");
  m_returnTo = configText(m_step, "returnTo", QStringLiteral("coordinator"));
  m_dialog = new members::ConfigurationEditorDialog({QStringLiteral("办理步骤"), std::nullopt, false},
                                                    [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("workflow-step-editor"));
  // The hours and the position are tested here because they depend on number parsing and on the
  // configuration, which a required mark on a field cannot express.
  addEditorCheck(m_dialog, [this] { return checkControls(); });
  // From here on the dialog owns the editor. The callbacks above capture this, so the editor has
  // to live as long as the dialog that calls them.
  setParent(m_dialog);
}

// Collects the posts of all members, whatever their status, keeping the first occurrence of each.
// Members with [A, B] and [B, C] give A, B, C.
QStringList WorkflowStepEditor::positions() const {
  QStringList positions;
  for (const Json &member : memberRows(m_config)) {
    for (const QString &position : members::configStrings(member.contains("positions") ? member["positions"] : Json())) {
      if (!positions.contains(position)) positions << position;
    }
  }
  return positions;
}

// Needs a rebuild because the person and position fields exist only for their own source. The
// values of a hidden field stay in their strings and return when the source is chosen again.
void WorkflowStepEditor::setAssigneeSource(const QString &source) {
  m_assigneeSource = source;
  m_dialog->rebuild();
}

// No other field depends on the target, so storing it is enough.
void WorkflowStepEditor::setReturnTo(const QString &target) { m_returnTo = target; }

// Makes new widgets on each call from the strings and text controllers. Typed text survives a
// rebuild because it lives in the controllers, not in the widgets made here.
QList<QWidget *> WorkflowStepEditor::fields() {
  QList<QWidget *> list;
  ConfigOptions returnTo{{QStringLiteral("coordinator"), QStringLiteral("由统筹人员承接")},
                         {QStringLiteral("reviewer"), QStringLiteral("由流程审核人员承接")}};
  // The two fixed roles come first, then the active members by id. The target is therefore either
  // a role word or a member id, and value() tells them apart by comparing with the two words.
  for (const Json &member : memberRows(m_config)) {
    if (configText(member, "status") == u"active") returnTo.push_back({configText(member, "id"), configText(member, "name")});
  }
  list << members::configInput(m_name, QStringLiteral("步骤名称"), {{}, 1, true});
  list << members::configSelect(m_type, QStringLiteral("动作"), kStepTypes, [this](const QString &k) { m_type = k; });
  list << members::configSelect(m_assigneeSource, QStringLiteral("承接方式"), kAssigneeSources,
                                [this](const QString &k) { setAssigneeSource(k); });
  // Cleared on each build because the label is made only for the position source. While it is
  // null, checkControls() skips the position test, so a leftover position cannot block another
  // source.
  m_positionError = nullptr;
  if (m_assigneeSource == u"member") {
    ConfigOptions designated{{QString(), QStringLiteral("按业务责任确定")}};
    for (const auto &entry : returnTo) designated.push_back(entry);
    list << members::configSelect(m_assignee, QStringLiteral("指定人员"), designated,
                                  [this](const QString &k) { m_assignee = k; });
  }
  if (m_assigneeSource == u"position") {
    ConfigOptions options;
    for (const QString &position : positions()) options.push_back({position, position});
    list << members::configSelect(m_position, QStringLiteral("承接岗位"), options,
                                  [this](const QString &k) { m_position = k; });
    m_positionError = editorError({}, nullptr, QStringLiteral("workflow-step-position-error"));
    list << m_positionError;
  }
  // The empty key stands for the main person of the matter and is stored as an empty string. A
  // responsibility without an object name is listed by its object id instead.
  ConfigOptions responsibilities{{QString(), QStringLiteral("本事项主要承接者")}};
  for (const Json &row : configRows(m_config.contains("responsibilities") ? m_config["responsibilities"] : Json())) {
    QString name = configText(row, "objectName");
    if (name.isEmpty()) name = configText(row, "objectId");
    responsibilities.push_back({configText(row, "id"),
                                members::businessLabel(row.contains("business") ? row["business"] : Json()) +
                                    QStringLiteral(" · ") + name});
  }
  list << members::configSelect(m_responsibility, QStringLiteral("承接责任"), responsibilities,
                                [this](const QString &k) { m_responsibility = k; });
  ConfigOptions forms{{QString(), QStringLiteral("无需附加表单")}};
  for (const Json &row : configRows(m_config.contains("formTemplates") ? m_config["formTemplates"] : Json())) {
    forms.push_back({configText(row, "id"), configText(row, "name")});
  }
  list << members::configSelect(m_form, QStringLiteral("所需表单"), forms, [this](const QString &k) { m_form = k; });
  list << members::configInput(m_requirement, QStringLiteral("办理要求"), {{}, 2, true});
  list << members::configInput(m_hours, QStringLiteral("时限（小时）"), {QStringLiteral("没有明确时限可留空")});
  // Made on every build, so checkControls() writes to the label that belongs to the current
  // fields.
  m_hoursError = editorError({}, nullptr, QStringLiteral("workflow-step-hours-error"));
  list << m_hoursError;
  list << members::configSelect(m_returnTo, QStringLiteral("结果／不能办理时交回"), returnTo,
                                [this](const QString &k) { setReturnTo(k); });
  return list;
}

// Tests both controls before returning, so that both messages can show at once. It also clears the
// message of a control that has become valid.
bool WorkflowStepEditor::checkControls() {
  bool valid = true;
  const QString hours = m_hours->text().trimmed();
  bool ok = true;
  if (!hours.isEmpty()) {
    const double value = hours.toDouble(&ok);
    ok = ok && std::isfinite(value) && value > 0;
  }
  if (auto *label = qobject_cast<QLabel *>(m_hoursError)) {
    label->setText(ok ? QString() : QStringLiteral("请填写大于0的有效小时数"));
    label->setVisible(!ok);
  }
  valid = ok;
  if (auto *label = qobject_cast<QLabel *>(m_positionError)) {
    // Being non-empty is not enough: a position stored earlier fails when no member in this
    // configuration holds it any more, and the user has to choose again.
    const bool chosen = !m_position.isEmpty() && positions().contains(m_position);
    label->setText(chosen ? QString() : QStringLiteral("请选择承接岗位"));
    label->setVisible(!chosen);
    valid = valid && chosen;
  }
  return valid;
}

// Starts from a copy of the opened row, so keys that have no field here are carried through
// unchanged.
Json WorkflowStepEditor::value() const {
  Json step = m_step;
  // Derived from the return target at the end, so the old value goes first. Without this, a step
  // switched from a person back to coordinator would keep that person as reviewer.
  step.erase("reviewerMemberId");
  // An existing step keeps its id; only a row without one is given a new id with the step- prefix.
  step["id"] = json::str(present(m_step, "id") ? configText(m_step, "id") : newRowId(QStringLiteral("step-")));
  step["name"] = json::str(m_name->text().trimmed());
  step["type"] = json::str(m_type);
  step["assigneeSource"] = json::str(m_assigneeSource);
  step["memberId"] = json::str(m_assignee);
  step["position"] = json::str(m_position);
  step["responsibilityId"] = json::str(m_responsibility);
  step["formTemplateId"] = json::str(m_form);
  step["requirements"] = json::str(m_requirement->text().trimmed());
  const QString hours = m_hours->text().trimmed();
  if (hours.isEmpty()) {
    step["dueHours"] = nullptr;
  } else {
    // The text is not tested again here. Text that does not parse would become 0.0, which is why
    // checkControls() rejects it.
    step["dueHours"] = hours.toDouble();  // sent as a floating-point number: 24 is 24.0
  }
  step["returnTo"] = json::str(m_returnTo);
  // A member target is written under both keys: choosing member m7 gives returnTo m7 and
  // reviewerMemberId m7, while reviewer gives just returnTo.
  if (m_returnTo != u"coordinator" && m_returnTo != u"reviewer") step["reviewerMemberId"] = json::str(m_returnTo);
  return step;
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments.
// Nothing is deleted here, since the editor is a child of the dialog.
QCoro::Task<std::optional<Json>> WorkflowStepEditor::open(std::optional<Json> step, Json config, QWidget *parent) {
  auto *editor = new WorkflowStepEditor(std::move(step), std::move(config), parent);
  co_return co_await members::ConfigurationEditorDialog::open(editor->dialog());
}

// ---- template ----

WorkflowTemplateEditor::WorkflowTemplateEditor(std::optional<Json> templateRow, Json config, QList<Json> objects,
                                               bool scopeLocked, RowTest canConfigure, QWidget *parent)
    : QObject(parent),
      m_template(templateRow && templateRow->is_object() ? *templateRow : Json::object()),
      m_config(config.is_object() ? std::move(config) : Json::object()),
      m_objects(std::move(objects)),
      m_scopeLocked(scopeLocked),
      m_canConfigure(std::move(canConfigure)) {
  m_name = new ConfigTextController(configText(m_template, "name"), this);
  m_purpose = new ConfigTextController(configText(m_template, "purpose"), this);
  // The list is edited as one line of text joined with the enumeration comma; value() splits it
  // again.
  m_initiators = new ConfigTextController(
      members::configStrings(m_template.contains("initiatorPositions") ? m_template["initiatorPositions"] : Json())
          .join(QStringLiteral("、")),
      this);
  m_close = new ConfigTextController(configText(m_template, "closeCondition"), this);
  m_business = configText(m_template, "business", QStringLiteral("operations"));
  m_objectType = configText(m_template, "objectType", QStringLiteral("unit"));
  // Chosen ids are held in the same joined form, so u1 and u2 are kept as one string and split
  // wherever a list is needed.
  m_objectIds =
      members::configStrings(m_template.contains("objectIds") ? m_template["objectIds"] : Json()).join(QStringLiteral("、"));
  m_coordinator = configText(m_template, "coordinatorMemberId");
  m_reviewer = configText(m_template, "reviewerMemberId");
  m_status = configText(m_template, "status", QStringLiteral("draft"));
  m_steps = configRows(m_template.contains("steps") ? m_template["steps"] : Json());
  // The title follows whether a row was passed in, so a copy offered as a starting point would
  // also be titled as an adjustment.
  m_dialog = new members::ConfigurationEditorDialog(
      {templateRow ? QStringLiteral("调整流程") : QStringLiteral("新建流程"), std::nullopt, true},
      [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(QStringLiteral("workflow-template-editor"));
  setParent(m_dialog);
}

// Tells an editStep() still waiting for its dialog that the members are gone.
WorkflowTemplateEditor::~WorkflowTemplateEditor() { *m_alive = false; }

// Moves that would leave the list are ignored. With steps A, B, C, moveStep(0, 1) gives B, A, C,
// while moveStep(2, 1) has target 3 and does nothing.
void WorkflowTemplateEditor::moveStep(int index, int delta) {
  const int target = index + delta;
  if (index < 0 || index >= m_steps.size() || target < 0 || target >= m_steps.size()) return;
  m_steps.move(index, target);
  m_dialog->rebuild();
}

// The rebuild is required, not just cosmetic: the buttons hold the index of their step, and the
// steps after the removed one have all moved up by one.
void WorkflowTemplateEditor::removeStep(int index) {
  if (index < 0 || index >= m_steps.size()) return;
  m_steps.removeAt(index);
  m_dialog->rebuild();
}

// The chosen ids belong to the former type, so they are dropped before the form is built again for
// the new one.
void WorkflowTemplateEditor::changeObjectType(const QString &type) {
  m_objectType = type;
  m_objectIds.clear();
  m_dialog->rebuild();
}

// An index outside the list, such as -1 from the add button, opens a blank step and appends the
// answer.
QCoro::Task<> WorkflowTemplateEditor::editStep(int index) {
  // Copied into the coroutine before the wait, because m_alive itself cannot be read once the
  // editor has been destroyed.
  const std::shared_ptr<bool> alive = m_alive;
  std::optional<Json> step;
  if (index >= 0 && index < m_steps.size()) step = m_steps.at(index);
  std::optional<Json> result = co_await WorkflowStepEditor::open(step, m_config, m_dialog);
  // The flag is tested first; no member may be touched before it. An empty result leaves the steps
  // as they were.
  if (!*alive || !result) co_return;
  // The reason belongs to the dialog's answer and not to the step, so it is kept out of the stored
  // row.
  result->erase("_reason");
  // Tested again because the list can change during the wait. If step 2 of three was opened and
  // only two remain, the answer is appended instead of being written past the end.
  if (index >= 0 && index < m_steps.size()) {
    m_steps[index] = *result;
  } else {
    m_steps.append(*result);
  }
  m_dialog->rebuild();
}

// Reads m_steps and the strings afresh on each call, so methods that change them in a way the form
// must show end with rebuild().
QList<QWidget *> WorkflowTemplateEditor::fields() {
  QList<QWidget *> list;
  list << new members::ConfigurationGroupHeading(QStringLiteral("基本信息"), kit::Icon::Description);
  list << members::configInput(m_name, QStringLiteral("流程名称"), {{}, 1, true});
  list << members::configInput(m_purpose, QStringLiteral("何时使用"), {{}, 1, true});
  list << new members::ConfigurationGroupHeading(QStringLiteral("适用与分工"), kit::Icon::ManageAccounts);
  // A locked scope shows the business as plain text and leaves out the object type, so both keep
  // the values they were opened with. An unknown business gets a general word.
  if (m_scopeLocked) {
    const QString business = label(kBusinesses, m_business);
    list << editorText(QStringLiteral("业务领域：") + (business.isEmpty() ? QStringLiteral("业务栏目") : business), nullptr,
                       QStringLiteral("workflow-template-business-text"));
  } else {
    // The object selection below is built from the business, so it has to be made again. Unlike a
    // change of object type, this keeps the chosen ids.
    list << members::configSelect(m_business, QStringLiteral("业务领域"), kBusinesses, [this](const QString &k) {
      m_business = k;
      m_dialog->rebuild();
    });
    list << members::configSelect(m_objectType, QStringLiteral("适用对象类型"), kObjectTypes,
                                  [this](const QString &k) { changeObjectType(k); });
  }
  // The test below works on copies, so it keeps the scope of this build. It stays current because
  // changing the business or the type rebuilds the form.
  const QString business = m_business;
  const QString type = m_objectType;
  const RowTest canConfigure = m_canConfigure;
  list << new TemplateObjectSelection(
      m_config, m_objects, m_objectType, m_business, splitConfigValues(m_objectIds), m_scopeLocked,
      [canConfigure, business, type](const Json &row) {
        // Without a test, every object can be chosen. Otherwise each candidate is tried as a small
        // template row that covers that one object under the current business and type.
        if (!canConfigure) return true;
        return canConfigure(Json{{"business", json::str(business)},
                                 {"objectType", json::str(type)},
                                 {"objectIds", {json::str(templateObjectId(row))}}});
      },
      [this](QStringList ids) {
        // Stored in the joined form that splitConfigValues takes, and the rebuild hands the new
        // choice to a fresh selection widget.
        m_objectIds = ids.join(QStringLiteral("、"));
        m_dialog->rebuild();
      });
  list << members::configInput(m_initiators, QStringLiteral("允许发起的岗位"), {QStringLiteral("岗位人员可在负责范围内主动发起")});
  ConfigOptions coordinators{{QString(), QStringLiteral("按对象主要承接者确定")}};
  ConfigOptions reviewers{{QString(), QStringLiteral("按对象审核责任确定")}};
  // The two lists use different tests: a coordinator has to be active, while a reviewer has to
  // pass memberCanReceive. A member can thus appear in one list and not in the other.
  for (const Json &member : memberRows(m_config)) {
    if (configText(member, "status") == u"active") coordinators.push_back({configText(member, "id"), configText(member, "name")});
    if (members::memberCanReceive(member)) reviewers.push_back({configText(member, "id"), configText(member, "name")});
  }
  list << members::configSelect(m_coordinator, QStringLiteral("统筹人员"), coordinators,
                                [this](const QString &k) { m_coordinator = k; });
  list << members::configSelect(m_reviewer, QStringLiteral("审核人员"), reviewers,
                                [this](const QString &k) { m_reviewer = k; });
  auto *head = new QWidget;
  auto *headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  headRow->addWidget(editorCaption(QStringLiteral("办理步骤"), head), 1);
  auto *add = new kit::Button(QStringLiteral("添加步骤"), kit::ButtonVariant::Text, head);
  add->setObjectName(QStringLiteral("workflow-template-add-step"));
  add->setIcon(kit::lineIcon(kit::Icon::Add, add->palette().color(QPalette::ButtonText), 18));
  // A click handler cannot await, so the coroutine is started detached.
  connect(add, &QPushButton::clicked, this, [this] { async::runDetached(editStep(-1)); });
  headRow->addWidget(add);
  list << head;
  // Read once for all cards, since each card looks up its person in it.
  const QList<Json> people = memberRows(m_config);
  // Cards show positions from 1, while the handlers capture the index from 0. A captured index is
  // good for this build only, which is why each change to the list rebuilds the cards.
  for (int i = 0; i < m_steps.size(); ++i) {
    const Json &step = m_steps.at(i);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("workflow-template-step"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    auto *badge = new QLabel(QString::number(i + 1), card);
    badge->setObjectName(QStringLiteral("workflow-template-step-number"));
    kit::setStyleRole(badge, QStringLiteral("badge"));
    row->addWidget(badge);
    auto *texts = new QVBoxLayout;
    auto *open = new kit::Button(configText(step, "name"), kit::ButtonVariant::Text, card);
    open->setObjectName(QStringLiteral("workflow-template-step-open"));
    connect(open, &QPushButton::clicked, this, [this, i] { async::runDetached(editStep(i)); });
    texts->addWidget(open, 0, Qt::AlignLeft);
    // A step without a known person is described as decided by post. Every type other than review
    // reads as handling, in line with the fallback type of the step editor.
    texts->addWidget(editorText(members::memberLabel(people, step.contains("memberId") ? step["memberId"] : Json(),
                                                     QStringLiteral("按责任岗位确定")) +
                                    QStringLiteral(" · ") +
                                    (configText(step, "type") == u"review" ? QStringLiteral("审核") : QStringLiteral("办理")),
                                card));
    row->addLayout(texts, 1);
    // Icon buttons carry no text, so the tip also serves as their accessible name.
    const auto icon = [card](const QString &tip, const QString &name, kit::Icon glyph, bool enabled) {
      auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, card);
      button->setObjectName(name);
      button->setToolTip(tip);
      button->setAccessibleName(tip);
      button->setIcon(kit::lineIcon(glyph, card->palette().color(QPalette::ButtonText), 18));
      button->setEnabled(enabled);
      return button;
    };
    // The first step cannot go up and the last cannot go down; a single step has both buttons
    // disabled. moveStep() checks the range as well.
    auto *up = icon(QStringLiteral("上移步骤"), QStringLiteral("workflow-template-step-up"), kit::Icon::ExpandLess, i > 0);
    auto *down = icon(QStringLiteral("下移步骤"), QStringLiteral("workflow-template-step-down"), kit::Icon::ExpandMore,
                      i + 1 < m_steps.size());
    auto *remove = new kit::Button(QStringLiteral("移除"), kit::ButtonVariant::Text, card);
    remove->setObjectName(QStringLiteral("workflow-template-step-remove"));
    connect(up, &QPushButton::clicked, this, [this, i] { moveStep(i, -1); });
    connect(down, &QPushButton::clicked, this, [this, i] { moveStep(i, 1); });
    connect(remove, &QPushButton::clicked, this, [this, i] { removeStep(i); });
    row->addWidget(up);
    row->addWidget(down);
    row->addWidget(remove);
    list << card;
  }
  list << new members::ConfigurationGroupHeading(QStringLiteral("完成与审核"), kit::Icon::CheckCircle);
  list << members::configInput(m_close, QStringLiteral("闭环条件"), {QStringLiteral("说明必须完成的动作、证据和最终确认"), 2, true});
  list << members::configSelect(m_status, QStringLiteral("使用状态"), kStatuses, [this](const QString &k) { m_status = k; });
  list << editorText(QStringLiteral("同一人可以办理并审核；办理结果与审核确认分别留下记录。"));
  return list;
}

// Copies the opened row first, so keys without a field here are kept.
Json WorkflowTemplateEditor::value() const {
  Json row = m_template;
  // Both keys are removed and written again only when someone is chosen. A missing key, not an
  // empty string, means that the person follows from the object's responsibilities.
  row.erase("coordinatorMemberId");
  row.erase("reviewerMemberId");
  row["id"] = json::str(present(m_template, "id") ? configText(m_template, "id") : newRowId(QStringLiteral("workflow-")));
  // Links the row to its template. A stored templateId is kept; a row with only id w3 gets
  // templateId w3; a new template gets null beside its new id.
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
  row["objectType"] = json::str(m_objectType);
  row["objectIds"] = textList(splitConfigValues(m_objectIds));
  row["initiatorPositions"] = textList(splitConfigValues(m_initiators->text()));
  if (!m_coordinator.isEmpty()) row["coordinatorMemberId"] = json::str(m_coordinator);
  if (!m_reviewer.isEmpty()) row["reviewerMemberId"] = json::str(m_reviewer);
  Json steps = Json::array();
  for (const Json &step : m_steps) steps.push_back(step);
  row["steps"] = std::move(steps);
  row["closeCondition"] = json::str(m_close->text().trimmed());
  row["status"] = json::str(m_status);
  // The version is passed through without being raised; a new template starts at 1.
  row["version"] = present(m_template, "version") ? m_template["version"] : Json(1);
  return row;
}

// Waits for the dialog's answer and returns it unchanged; the dialog owns the editor made here.
QCoro::Task<std::optional<Json>> WorkflowTemplateEditor::open(std::optional<Json> templateRow, Json config,
                                                              QList<Json> objects, bool scopeLocked, RowTest canConfigure,
                                                              QWidget *parent) {
  auto *editor = new WorkflowTemplateEditor(std::move(templateRow), std::move(config), std::move(objects), scopeLocked,
                                            std::move(canConfigure), parent);
  co_return co_await members::ConfigurationEditorDialog::open(editor->dialog());
}

}  // namespace veltro::rules
