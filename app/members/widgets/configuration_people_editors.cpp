/*
 * Builds the edit dialogs for departments, members and responsibilities. Each constructor copies
 * the given row into text controllers and strings, then creates a ConfigurationEditorDialog with
 * two callbacks: fields() makes the widgets from that state and values() turns it back into a row.
 * Select and chip handlers write into the state and ask the dialog to rebuild, while typed text
 * stays in the controllers until values() reads it. The state must be filled before the dialog is
 * created, as both callbacks depend on it. The static open() functions create an editor and await
 * the answer of its dialog.
 */
#include "members/widgets/configuration_people_editors.h"

#include "members/utils/configuration_readers.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <chrono>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

// Returns the status text, not a yes or no: callers compare it with "active", so "pending" and
// "inactive" both fail that test.
QString isActive(const Json &row) { return configText(row, "status"); }

// The empty key first, then the rows' ids and names in order.
ConfigOptions rowChoices(const QString &emptyLabel, const QList<Json> &rows,
                         const std::function<bool(const Json &)> &keep) {
  ConfigOptions out{{QString(), emptyLabel}};
  for (const Json &row : rows) {
    // An empty `keep` lets every row through, which is how MemberEditor lists all departments by
    // passing {}.
    if (keep && !keep(row)) continue;
    out.emplace_back(configText(row, "id"), configText(row, "name"));
  }
  return out;
}

std::optional<Json> rowOrNone(const std::optional<Json> &row) {
  if (!row) return std::nullopt;
  return json::objectOrEmpty(*row);
}

// A new row gets its id at the moment of this call, so calling values() twice on one new row gives
// two ids. An existing row keeps the id by which the people panel's saveRow finds it.
QString idOr(const Json &row, bool isNew, const QString &prefix) {
  return isNew ? configurationRowId(prefix) : configText(row, "id");
}

// A semi-bold heading over a chip group, the whole row wide.
QWidget *chipHeading(const QString &text) {
  auto *label = new QLabel(text);
  label->setObjectName(QStringLiteral("config-chips-heading:") + text);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

// The flow layout takes the group as its parent and so becomes group->layout(), which
// ResponsibilityEditor::fields() uses to add the chips. Wrapping makes the height depend on the
// width, hence the height-for-width policy.
QWidget *chipGroup(const QString &name) {
  auto *group = new QWidget;
  group->setObjectName(name);
  new kit::FlowLayout(group, 8, 6);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  group->setSizePolicy(policy);
  return group;
}

}  // namespace

// With the prefix "dept", a call at 1,700,000,000 seconds after the epoch gives
// "dept-1700000000000000".
QString configurationRowId(const QString &prefix) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return prefix + QLatin1Char('-') + QString::number(micros);
}

// ---- department

DepartmentEditor::DepartmentEditor(std::optional<Json> department, QList<Json> departments, QList<Json> members,
                                   QWidget *parent)
    : m_row(rowOrNone(department).value_or(Json::object())), m_new(!department),
      m_departments(std::move(departments)), m_members(std::move(members)) {
  // Filled before the dialog exists, because its callbacks read these members. m_new says whether
  // a row was given, not whether that row has an id.
  m_name.setText(configText(m_row, "name"));
  m_parent = configText(m_row, "parentId");
  m_manager = configText(m_row, "managerMemberId");
  // The widget parent goes to the dialog; the editor starts without a parent and joins the dialog
  // below. The callbacks can hold a plain `this` because the editor lives until its parent, the
  // dialog, deletes it.
  m_dialog = new ConfigurationEditorDialog({m_new ? QStringLiteral("添加部门") : QStringLiteral("编辑部门")},
                                           [this] { return fields(); }, [this] { return values(); }, parent);
  m_dialog->setObjectName(QStringLiteral("department-editor"));
  setParent(m_dialog);
}

QList<QWidget *> DepartmentEditor::fields() {
  QPointer<DepartmentEditor> self(this);
  // Kept for the parent filter: a department is not offered as its own parent. A new one has no id
  // to compare, so isNew lets every row stay. The filter may capture both by reference because
  // rowChoices runs it before returning.
  const QString ownId = configText(m_row, "id");
  const bool isNew = m_new;
  return {configInput(&m_name, QStringLiteral("部门名称"), {QString(), 1, true}),
          configSelect(m_parent, QStringLiteral("上级部门"),
                       rowChoices(QStringLiteral("直属企业"), m_departments,
                                  [&](const Json &row) { return isNew || configText(row, "id") != ownId; }),
                       [self](const QString &key) {
                         if (!self) return;
                         self->m_parent = key;
                         self->m_dialog->rebuild();
                       }),
          configSelect(m_manager, QStringLiteral("部门主管"),
                       rowChoices(QStringLiteral("暂不分配"), m_members,
                                  [](const Json &row) { return isActive(row) == QLatin1String("active"); }),
                       [self](const QString &key) {
                         if (!self) return;
                         self->m_manager = key;
                         self->m_dialog->rebuild();
                       })};
}

// The name is stored without outer blanks. With no parent or manager chosen, the keys are still
// written, as empty strings.
Json DepartmentEditor::values() const {
  Json out = m_row;
  out["id"] = json::str(idOr(m_row, m_new, QStringLiteral("dept")));
  out["name"] = json::str(m_name.text().trimmed());
  out["parentId"] = json::str(m_parent);
  out["managerMemberId"] = json::str(m_manager);
  return out;
}

QCoro::Task<std::optional<Json>> DepartmentEditor::open(std::optional<Json> department, QList<Json> departments,
                                                        QList<Json> members, QWidget *parent) {
  auto *editor = new DepartmentEditor(std::move(department), std::move(departments), std::move(members), parent);
  co_return co_await ConfigurationEditorDialog::open(editor->dialog());
}

// ---- member

MemberEditor::MemberEditor(std::optional<Json> member, QList<Json> departments, QList<Json> members, QWidget *parent)
    : m_row(rowOrNone(member).value_or(Json::object())), m_new(!member), m_departments(std::move(departments)),
      m_members(std::move(members)) {
  m_name.setText(configText(m_row, "name"));
  m_userId.setText(configText(m_row, "userId"));
  // Joined with "、", one of the separators splitPositions cuts at, so untouched positions come
  // back as the same list, provided none holds a separator or outer blanks.
  m_positions.setText(configStrings(m_row.value("positions", Json())).join(QStringLiteral("、")));
  m_department = configText(m_row, "departmentId");
  m_manager = configText(m_row, "managerMemberId");
  m_status = configText(m_row, "status", QStringLiteral("pending"));
  m_dialog = new ConfigurationEditorDialog({m_new ? QStringLiteral("添加人员") : QStringLiteral("编辑人员")},
                                           [this] { return fields(); }, [this] { return values(); }, parent);
  m_dialog->setObjectName(QStringLiteral("member-editor"));
  setParent(m_dialog);
}

// For example "质检, 班长，，" is cut into "质检", " 班长" and two empty parts, and gives "质检" and "班长".
// Order and repeats are kept. The static pattern is built once, at the first call.
QStringList MemberEditor::splitPositions(const QString &text) {
  static const QRegularExpression separators(QStringLiteral("[、,，]"));
  QStringList out;
  for (const QString &position : text.split(separators)) {
    const QString trimmed = position.trimmed();
    if (!trimmed.isEmpty()) out << trimmed;
  }
  return out;
}

QList<QWidget *> MemberEditor::fields() {
  QPointer<MemberEditor> self(this);
  const QString ownId = configText(m_row, "id");
  const bool isNew = m_new;
  // Makes a select's handler from the address of the string it sets, so the three selects share
  // one guard and one rebuild. The guard comes first, as a pointer to member must not be applied
  // once the editor is gone.
  auto pick = [self](QString MemberEditor::*target) {
    return [self, target](const QString &key) {
      if (!self) return;
      (self.data()->*target) = key;
      self->m_dialog->rebuild();
    };
  };
  return {configInput(&m_name, QStringLiteral("姓名"), {QString(), 1, true}),
          configInput(&m_userId, QStringLiteral("已加入账号"), {QStringLiteral("未加入时留空，保持待加入状态")}),
          configSelect(m_department, QStringLiteral("所属部门"),
                       rowChoices(QStringLiteral("未分部门"), m_departments, {}), pick(&MemberEditor::m_department)),
          configSelect(m_manager, QStringLiteral("直属管理者"),
                       rowChoices(QStringLiteral("未设置"), m_members,
                                  [&](const Json &row) {
                                    // Keeps members from being their own manager and offers only
                                    // active ones. isNew is tested first because a new member has
                                    // no id to compare.
                                    return (isNew || configText(row, "id") != ownId) &&
                                           isActive(row) == QLatin1String("active");
                                  }),
                       pick(&MemberEditor::m_manager)),
          configInput(&m_positions, QStringLiteral("岗位与兼岗"), {QStringLiteral("多个岗位用顿号分隔")}),
          configSelect(m_status, QStringLiteral("账号状态"),
                       {{QStringLiteral("pending"), QStringLiteral("待加入")},
                        {QStringLiteral("active"), QStringLiteral("已启用")},
                        {QStringLiteral("inactive"), QStringLiteral("已停用")}},
                       pick(&MemberEditor::m_status))};
}

Json MemberEditor::values() const {
  Json out = m_row;
  out["id"] = json::str(idOr(m_row, m_new, QStringLiteral("member")));
  out["name"] = json::str(m_name.text().trimmed());
  out["userId"] = json::str(m_userId.text().trimmed());
  out["departmentId"] = json::str(m_department);
  out["managerMemberId"] = json::str(m_manager);
  out["status"] = json::str(m_status);
  // Built from the text alone, so an emptied field stores an empty array instead of keeping the
  // old positions from the copied row.
  Json positions = Json::array();
  for (const QString &position : splitPositions(m_positions.text())) positions.push_back(json::str(position));
  out["positions"] = std::move(positions);
  return out;
}

QCoro::Task<std::optional<Json>> MemberEditor::open(std::optional<Json> member, QList<Json> departments,
                                                    QList<Json> members, QWidget *parent) {
  auto *editor = new MemberEditor(std::move(member), std::move(departments), std::move(members), parent);
  co_return co_await ConfigurationEditorDialog::open(editor->dialog());
}

// ---- responsibility

const ConfigOptions &ResponsibilityEditor::businessOptions() { return configBusinessOptions(); }

// The first text of each pair is the key stored as "objectType", the second its label. The list is
// static, so the returned reference stays valid.
const ConfigOptions &ResponsibilityEditor::objectTypeOptions() {
  static const ConfigOptions options{{QStringLiteral("enterprise"), QStringLiteral("企业整体")},
                                     {QStringLiteral("site"), QStringLiteral("厂区")},
                                     {QStringLiteral("project"), QStringLiteral("建设项目")},
                                     {QStringLiteral("outlet"), QStringLiteral("排放口")},
                                     {QStringLiteral("system"), QStringLiteral("治理系统")},
                                     {QStringLiteral("unit"), QStringLiteral("治理单元")},
                                     {QStringLiteral("warehouse"), QStringLiteral("贮存场所")}};
  return options;
}

const ConfigOptions &ResponsibilityEditor::permissionOptions() { return responsibilityPermissionOptions(); }

ResponsibilityEditor::ResponsibilityEditor(std::optional<Json> responsibility, QList<Json> members,
                                           std::optional<QString> defaultPrimary, QWidget *parent)
    : m_row(rowOrNone(responsibility).value_or(Json::object())), m_members(std::move(members)) {
  // The given row may hold just a few keys: the people panel passes only "business" for a business
  // nobody covers yet. The fallbacks then give both selects a valid key.
  m_business = configText(m_row, "business", QStringLiteral("operations"));
  m_objectType = configText(m_row, "objectType", QStringLiteral("unit"));
  m_objectId.setText(configText(m_row, "objectId"));
  m_objectName.setText(configText(m_row, "objectName"));
  // The default applies when the key is absent or null. A stored value wins even when it is empty,
  // so opening a saved vacancy does not fill in the member selected in the panel.
  const Json *primary = json::find(m_row, "primaryMemberId");
  m_primary = primary && !primary->is_null() ? configText(m_row, "primaryMemberId") : defaultPrimary.value_or(QString());
  m_coordinator = configText(m_row, "coordinatorMemberId");
  m_reviewer = configText(m_row, "reviewerMemberId");
  // Loading through toggle() drops repeats: the ids a, b, a give [a], then [a, b], then [b, a],
  // since a repeated id is removed and added again at the end.
  for (const QString &id : configStrings(m_row.value("collaboratorMemberIds", Json()))) toggle(m_collaborators, id, true);
  for (const QString &key : configStrings(m_row.value("permissions", Json()))) toggle(m_permissions, key, true);
  m_dialog = new ConfigurationEditorDialog({QStringLiteral("维护业务责任")}, [this] { return fields(); },
                                           [this] { return values(); }, parent);
  m_dialog->setObjectName(QStringLiteral("responsibility-editor"));
  setParent(m_dialog);
}

void ResponsibilityEditor::toggle(QStringList &set, const QString &id, bool on) {
  set.removeAll(id);
  if (on) set.append(id);
}

QList<QWidget *> ResponsibilityEditor::fields() {
  QPointer<ResponsibilityEditor> self(this);
  auto pick = [self](QString ResponsibilityEditor::*target) {
    return [self, target](const QString &key) {
      if (!self) return;
      (self.data()->*target) = key;
      self->m_dialog->rebuild();
    };
  };
  const auto active = [](const Json &row) { return isActive(row) == QLatin1String("active"); };
  // The primary needs the status "active", while the coordinator and the reviewer must pass
  // memberCanReceive, the test the people panel also uses for its count of enabled members.
  const auto receives = [](const Json &row) { return memberCanReceive(row); };
  QList<QWidget *> out{
      configSelect(m_business, QStringLiteral("业务领域"), businessOptions(), pick(&ResponsibilityEditor::m_business)),
      configSelect(m_objectType, QStringLiteral("负责范围"), objectTypeOptions(),
                   pick(&ResponsibilityEditor::m_objectType)),
      configInput(&m_objectName, QStringLiteral("对象名称"), {QString(), 1, true}),
      configInput(&m_objectId, QStringLiteral("对象编号"), {QString(), 1, true}),
      configSelect(m_primary, QStringLiteral("主要承接者"), rowChoices(QStringLiteral("待分配"), m_members, active),
                   pick(&ResponsibilityEditor::m_primary)),
      configSelect(m_coordinator, QStringLiteral("事项统筹人"),
                   rowChoices(QStringLiteral("由主要承接者统筹"), m_members, receives),
                   pick(&ResponsibilityEditor::m_coordinator)),
      configSelect(m_reviewer, QStringLiteral("审核／复核人员"),
                   rowChoices(QStringLiteral("由主要承接者审核"), m_members, receives),
                   pick(&ResponsibilityEditor::m_reviewer)),
      chipHeading(QStringLiteral("协作人员"))};

  QWidget *collaborators = chipGroup(QStringLiteral("responsibility-collaborators"));
  for (const Json &member : m_members) {
    const QString id = configText(member, "id");
    // An inactive collaborator gets no chip but stays in m_collaborators, and so in the answer.
    // The primary is hidden here and dropped again in values(), yet the id stays in the list:
    // choosing another primary brings that collaborator back.
    if (!active(member) || id == m_primary) continue;
    auto *chip = new kit::Chip(kit::Chip::Kind::Filter, configText(member, "name"), collaborators);
    chip->setObjectName(QStringLiteral("collaborator-chip:") + id);
    // Set before the signal is connected, so showing a stored choice does not count as a change
    // and start a rebuild while the fields are still being made.
    chip->setSelected(m_collaborators.contains(id));
    QObject::connect(chip, &kit::Chip::selectedChanged, this, [self, id](bool on) {
      if (!self) return;
      self->toggle(self->m_collaborators, id, on);
      self->m_dialog->rebuild();
    });
    collaborators->layout()->addWidget(chip);
  }
  out.append(collaborators);
  out.append(chipHeading(QStringLiteral("可执行动作")));
  QWidget *permissions = chipGroup(QStringLiteral("responsibility-permissions"));
  for (const auto &[key, label] : permissionOptions()) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Filter, label, permissions);
    chip->setObjectName(QStringLiteral("permission-chip:") + key);
    chip->setSelected(m_permissions.contains(key));
    QObject::connect(chip, &kit::Chip::selectedChanged, this, [self, key](bool on) {
      if (!self) return;
      self->toggle(self->m_permissions, key, on);
      self->m_dialog->rebuild();
    });
    permissions->layout()->addWidget(chip);
  }
  out.append(permissions);
  return out;
}

Json ResponsibilityEditor::values() const {
  Json out = m_row;
  // The copied row may hold old ids, so both keys go first and return below only if someone is
  // chosen. "primaryMemberId" differs: it is written even when empty.
  out.erase("coordinatorMemberId");
  out.erase("reviewerMemberId");
  // The id decides here, not whether a row was given, because a row for an uncovered business
  // arrives without one. It then gets a new id, and the panel's saveRow appends it to the list.
  const Json *id = json::find(m_row, "id");
  out["id"] = json::str(id && !configText(m_row, "id").isEmpty() ? configText(m_row, "id")
                                                                 : configurationRowId(QStringLiteral("responsibility")));
  out["business"] = json::str(m_business);
  out["objectType"] = json::str(m_objectType);
  out["objectId"] = json::str(m_objectId.text().trimmed());
  out["objectName"] = json::str(m_objectName.text().trimmed());
  out["primaryMemberId"] = json::str(m_primary);
  if (!m_coordinator.isEmpty()) out["coordinatorMemberId"] = json::str(m_coordinator);
  if (!m_reviewer.isEmpty()) out["reviewerMemberId"] = json::str(m_reviewer);
  Json collaborators = Json::array();
  for (const QString &member : m_collaborators) {
    if (member != m_primary) collaborators.push_back(json::str(member));
  }
  out["collaboratorMemberIds"] = std::move(collaborators);
  Json permissions = Json::array();
  for (const QString &key : m_permissions) permissions.push_back(json::str(key));
  out["permissions"] = std::move(permissions);
  return out;
}

QCoro::Task<std::optional<Json>> ResponsibilityEditor::open(std::optional<Json> responsibility, QList<Json> members,
                                                            std::optional<QString> defaultPrimary, QWidget *parent) {
  auto *editor = new ResponsibilityEditor(std::move(responsibility), std::move(members), std::move(defaultPrimary), parent);
  co_return co_await ConfigurationEditorDialog::open(editor->dialog());
}

}  // namespace veltro::members
