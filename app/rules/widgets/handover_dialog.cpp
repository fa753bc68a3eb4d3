/*
 * Collects one decision about a member's work, in one of two forms chosen by m_delegation. The
 * handover form gathers ids of responsibilities and open matters; the delegation form gathers one
 * responsibility, some of its permissions and a period. The choices live in the members, while
 * fields() makes new widgets from them each time the dialog is built. The dialog is given three
 * callbacks: fields() for the widgets, checkControls() for the refusals and value() for the
 * resulting row. The object is a child of its dialog, so both end together.
 */
#include "rules/widgets/handover_dialog.h"

#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "records/models/enterprise_daily_objects.h"
#include "rules/rule_rows.h"
#include "members/utils/configuration_readers.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/date_pickers.h"
#include "kit/tokens.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/responsibility_browser.h"
#include "rules/widgets/rules_editor_support.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::rules {

namespace {

using members::configRows;
using members::configText;

// Shows or hides an error label. The widget is null when this form has no such label or the label
// has been destroyed; the cast then gives null and nothing happens.
QLabel *setError(QWidget *widget, const QString &text) {
  auto *label = qobject_cast<QLabel *>(widget);
  if (label) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
  }
  return label;
}

// A check row with a title and a second line; Space toggles it.
QWidget *checkRow(const QString &title, const QString &second, bool checked, std::function<void(bool)> onToggled,
                  const QString &name) {
  auto *row = new QWidget;
  row->setObjectName(name);
  auto *layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *box = new kit::CheckBox(title, row);
  box->setObjectName(name + QStringLiteral("-check"));
  // The state is set before the signal is connected, so building a row does not report a toggle.
  box->setChecked(checked);
  // With row as the context object, the connection ends when the row is destroyed.
  QObject::connect(box, &QAbstractButton::toggled, row, std::move(onToggled));
  layout->addWidget(box);
  auto *line = editorText(second, row);
  line->setContentsMargins(kit::tokens::kSpace32, 0, 0, 0);
  layout->addWidget(line);
  return row;
}

// Shows the UTC+8 day of an instant: 2024-03-01 20:00 UTC reads 2024/3/2.
QString dayText(const QDateTime &value) { return time::formatUtc8(value, u"yyyy/M/d"); }

}  // namespace

QString permissionLabel(const QString &permission) { return members::responsibilityPermissionLabel(permission); }

// The table is built on the first call and kept. A status it does not list gets the neutral text
// at the end instead of its raw key.
QString matterStatusLabel(const QString &status) {
  static const QHash<QString, QString> labels{
      {QStringLiteral("draft"), QStringLiteral("草稿")},
      {QStringLiteral("reported"), QStringLiteral("已上报，待安排")},
      {QStringLiteral("assigned"), QStringLiteral("待办理")},
      {QStringLiteral("handling"), QStringLiteral("办理中")},
      {QStringLiteral("waiting"), QStringLiteral("等待条件")},
      {QStringLiteral("needs_coordination"), QStringLiteral("待统筹")},
      {QStringLiteral("submitted"), QStringLiteral("待审核")},
      {QStringLiteral("returned"), QStringLiteral("退回补充")},
      {QStringLiteral("closed"), QStringLiteral("已审核闭环")},
      {QStringLiteral("cancelled"), kit::texts::cancelled()},
  };
  return labels.value(status, QStringLiteral("状态待核对"));
}

EnterpriseHandoverDialog::EnterpriseHandoverDialog(Json config, Json member, QList<Json> objects, bool delegation,
                                                   QWidget *parent, async::Clock &clock)
    : QObject(parent),
      m_config(config.is_object() ? std::move(config) : Json::object()),
      m_member(member.is_object() ? std::move(member) : Json::object()),
      m_objects(std::move(objects)),
      m_delegation(delegation),
      m_clock(clock) {
  // The period is set before the dialog exists because fields() reads it. It runs from this
  // instant for 604800 seconds, which is 7 × 86400 or seven days; these defaults keep their time
  // of day until a day is picked.
  m_start = m_clock.nowUtc();
  m_end = m_start.addSecs(604800);
  m_dialog = new members::ConfigurationEditorDialog(
      {delegation ? QStringLiteral("安排临时代办") : QStringLiteral("职责与在办交接"),
       QStringLiteral("原负责人：") + configText(m_member, "name") + QStringLiteral("。历史填写、办理和审核人保持原名。"), true},
      [this] { return fields(); }, [this] { return value(); }, parent);
  m_dialog->setObjectName(delegation ? QStringLiteral("delegation-dialog") : QStringLiteral("handover-dialog"));
  addEditorCheck(m_dialog, [this] { return checkControls(); });
  // The dialog's callbacks capture this, so the object becomes the dialog's child and lives as
  // long as they can be called.
  setParent(m_dialog);
}

// Members who may take over: those accepted by memberCanReceive(), without the member whose work
// is being passed on.
QList<Json> EnterpriseHandoverDialog::receivers() const {
  const QString principal = configText(m_member, "id");
  QList<Json> rows;
  for (const Json &row : configRows(m_config.contains("members") ? m_config["members"] : Json())) {
    if (members::memberCanReceive(row) && configText(row, "id") != principal) rows << row;
  }
  return rows;
}

// Only responsibilities where the member is the primary one. Both forms use this list: as check
// rows in a handover, as the possible scopes in a delegation.
QList<Json> EnterpriseHandoverDialog::responsibilities() const {
  const QString principal = configText(m_member, "id");
  QList<Json> rows;
  for (const Json &row : configRows(m_config.contains("responsibilities") ? m_config["responsibilities"] : Json())) {
    if (configText(row, "primaryMemberId") == principal) rows << row;
  }
  return rows;
}

// A matter belongs here if the member handles it or reviews it. One test with "or" keeps a matter
// where the member is both from being listed twice.
QList<Json> EnterpriseHandoverDialog::openMatters() const {
  const QString principal = configText(m_member, "id");
  QList<Json> rows;
  for (const Json &row : configRows(m_config.contains("handoverTasks") ? m_config["handoverTasks"] : Json())) {
    if (configText(row, "assigneeMemberId") == principal || configText(row, "reviewerMemberId") == principal) rows << row;
  }
  return rows;
}

// No rebuild is needed, as no other control depends on the receiver.
void EnterpriseHandoverDialog::chooseReceiver(const QString &id) { m_receiver = id; }

// The chips offered come from the chosen responsibility, so the earlier permissions are cleared;
// otherwise value() could send one that the new scope does not offer.
void EnterpriseHandoverDialog::chooseScope(const QString &responsibilityId) {
  m_scope = responsibilityId;
  m_permissions.clear();
  m_dialog->rebuild();
}

// The test before adding keeps the list free of duplicates, since value() sends it as it stands.
// The two toggles below follow the same rule.
void EnterpriseHandoverDialog::togglePermission(const QString &permission, bool on) {
  if (on && !m_permissions.contains(permission)) m_permissions << permission;
  if (!on) m_permissions.removeAll(permission);
}

void EnterpriseHandoverDialog::toggleResponsibility(const QString &id, bool on) {
  if (on && !m_responsibilities.contains(id)) m_responsibilities << id;
  if (!on) m_responsibilities.removeAll(id);
}

void EnterpriseHandoverDialog::toggleMatter(const QString &id, bool on) {
  if (on && !m_matters.contains(id)) m_matters << id;
  if (!on) m_matters.removeAll(id);
}

// The rebuild is what puts the new day on the button, whose text is fixed when fields() creates
// it.
void EnterpriseHandoverDialog::setStartDay(QDate day) {
  m_start = time::fromUtc8(day, QTime(0, 0));
  m_dialog->rebuild();
}

void EnterpriseHandoverDialog::setEndDay(QDate day) {
  m_end = time::fromUtc8(day, QTime(23, 59));
  m_dialog->rebuild();
}

// Opens the calendar on the day now set, read in UTC+8. Days from 365 before today to 3650 after
// it can be picked, and closing the calendar without a day changes nothing.
QCoro::Task<> EnterpriseHandoverDialog::pickDay(bool start) {
  const std::shared_ptr<bool> alive = m_alive;
  const QDate today = time::todayUtc8(m_clock.nowUtc());
  const QDate initial = time::toUtc8(start ? m_start : m_end).date();
  std::optional<QDate> day = co_await kit::showDatePicker(m_dialog, initial, today.addDays(-365), today.addDays(3650));
  if (!*alive || !day) co_return;
  if (start) {
    setStartDay(*day);
  } else {
    setEndDay(*day);
  }
}

// Called again on each rebuild, so every control is given its current value from the members. Both
// forms start with the receiver; the delegation form then returns early, and the rest belongs to
// the handover.
QList<QWidget *> EnterpriseHandoverDialog::fields() {
  QList<QWidget *> list;
  const QList<Json> people = receivers();
  if (people.isEmpty()) {
    list << editorText(QStringLiteral("尚无其他已启用成员可承接，请先完善人员。"), nullptr, QStringLiteral("handover-no-receivers"));
  }
  QList<kit::AppDropdownItem> items;
  for (const Json &row : people) items.append({configText(row, "id"), configText(row, "name")});
  // An empty m_receiver is passed as an invalid QVariant, which stands for no selection.
  auto *receiver = new kit::AppDropdownButtonFormField(items, [this](const QVariant &v) { chooseReceiver(v.toString()); },
                                                       m_receiver.isEmpty() ? QVariant() : QVariant(m_receiver));
  receiver->setObjectName(QStringLiteral("handover-receiver"));
  receiver->setDecoration({QStringLiteral("承接人员"), {}, {}});
  receiver->setValidator([this](const QVariant &) { return m_receiver.isEmpty() ? QStringLiteral("请选择承接人员") : QString(); });
  m_receiverSelect = receiver;
  list << receiver;
  // Only the controls of the form being built are assigned below. Clearing the pointers first
  // keeps checkControls() from reaching widgets of the previous build.
  m_scopeSelect = nullptr;
  m_permissionsError = nullptr;
  m_endError = nullptr;
  m_choiceError = nullptr;
  if (m_delegation) {
    business::EnterpriseObjectOptions options;
    std::optional<Json> scope;
    for (const Json &row : responsibilities()) {
      options.append({configText(row, "id"), row});
      // The full row of the chosen scope is kept because its "permissions" supply the chips
      // further down. Without a scope the chip list is empty.
      if (configText(row, "id") == m_scope) scope = row;
    }
    auto *select = new business::EnterpriseObjectSelect(
        QStringLiteral("代办范围"), scope ? std::optional<QString>(m_scope) : std::nullopt, m_objects, options,
        [this](const QString &id) { chooseScope(id); },
        [this](const std::optional<QString> &) -> std::optional<QString> {
          if (m_scope.isEmpty()) return QStringLiteral("请选择代办范围");
          return std::nullopt;
        });
    select->setObjectName(QStringLiteral("delegation-scope"));
    m_scopeSelect = select;
    list << select;
    auto *dates = new QWidget;
    auto *row = new QHBoxLayout(dates);
    row->setContentsMargins(0, 0, 0, 0);
    auto *start = new kit::Button(QStringLiteral("开始 ") + dayText(m_start), kit::ButtonVariant::Outlined, dates);
    start->setObjectName(QStringLiteral("delegation-start"));
    connect(start, &QPushButton::clicked, this, [this] { async::runDetached(pickDay(true)); });
    auto *end = new kit::Button(QStringLiteral("结束 ") + dayText(m_end), kit::ButtonVariant::Outlined, dates);
    end->setObjectName(QStringLiteral("delegation-end"));
    connect(end, &QPushButton::clicked, this, [this] { async::runDetached(pickDay(false)); });
    row->addWidget(start);
    row->addWidget(end);
    row->addStretch(1);
    list << dates;
    m_endError = editorError({}, nullptr, QStringLiteral("delegation-end-error"));
    list << m_endError;
    list << editorCaption(QStringLiteral("代办动作"));
    QList<std::pair<QString, QString>> chips;
    if (scope) {
      for (const QString &permission : members::configStrings(scope->contains("permissions") ? (*scope)["permissions"] : Json())) {
        chips.append({permission, permissionLabel(permission)});
      }
    }
    list << editorChips(
        chips, [this](const QString &p) { return m_permissions.contains(p); },
        [this](const QString &p, bool on) { togglePermission(p, on); }, nullptr, QStringLiteral("delegation-permissions"));
    m_permissionsError = editorError({}, nullptr, QStringLiteral("delegation-permissions-error"));
    list << m_permissionsError;
    return list;
  }
  list << editorCaption(QStringLiteral("交接业务责任"));
  for (const Json &row : responsibilities()) {
    QStringList title;
    try {
      // Both texts are computed before the loop appends anything, so a throw from either leaves
      // title empty and the fallback to objectName stands alone. Otherwise the parts that are not
      // empty are joined with " · ".
      for (const QString &part : {records::enterprisePickerTitle(row, m_objects), records::enterprisePickerSubtitle(row, m_objects)}) {
        if (!part.isEmpty()) title << part;
      }
    } catch (const std::exception &) {
      title << configText(row, "objectName");
    }
    const QString id = configText(row, "id");
    list << checkRow(title.join(QStringLiteral(" · ")),
                     members::businessLabel(row.contains("business") ? row["business"] : Json()),
                     m_responsibilities.contains(id), [this, id](bool on) { toggleResponsibility(id, on); },
                     QStringLiteral("handover-responsibility"));
  }
  list << editorCaption(QStringLiteral("在办与待审核事项"));
  const QList<Json> matters = openMatters();
  // An absent "handoverTasks" key and a list without matching rows are different cases: the first
  // says the matters have not been obtained, the second that there are none to pass on.
  if (matters.isEmpty()) {
    list << editorText(m_config.contains("handoverTasks") ? QStringLiteral("当前没有可移交的在办事项")
                                                          : QStringLiteral("在办事项列表尚未取得，本次只交接选定职责。"),
                       nullptr, QStringLiteral("handover-no-matters"));
  }
  for (const Json &row : matters) {
    const QString id = configText(row, "id");
    list << checkRow(configText(row, "title"), matterStatusLabel(configText(row, "status")), m_matters.contains(id),
                     [this, id](bool on) { toggleMatter(id, on); }, QStringLiteral("handover-matter"));
  }
  m_choiceError = editorError({}, nullptr, QStringLiteral("handover-choice-error"));
  list << m_choiceError;
  return list;
}

// validate() stands before "&& valid" so that it runs even after an earlier refusal, and the user
// sees all the messages in one go.
bool EnterpriseHandoverDialog::checkControls() {
  bool valid = true;
  if (auto *select = qobject_cast<kit::AppDropdownButtonFormField *>(m_receiverSelect.data())) valid = select->validate() && valid;
  if (m_delegation) {
    if (auto *select = qobject_cast<business::EnterpriseObjectSelect *>(m_scopeSelect.data())) valid = select->validate() && valid;
    const bool permissions = !m_permissions.isEmpty();
    setError(m_permissionsError, permissions ? QString() : QStringLiteral("请选择代办动作"));
    // One day for both ends is accepted: 00:00 comes before 23:59. An end picked one day before a
    // picked start is refused, since 23:59 of that day is earlier than the next 00:00.
    const bool order = m_end >= m_start;
    setError(m_endError, order ? QString() : QStringLiteral("结束日期不能早于开始日期"));
    return valid && permissions && order;
  }
  // Either list is enough: a handover may carry responsibilities alone or matters alone.
  const bool chosen = !m_responsibilities.isEmpty() || !m_matters.isEmpty();
  setError(m_choiceError, chosen ? QString() : QStringLiteral("请选择要交接的职责或在办事项"));
  return valid && chosen;
}

// A handover answers the receiver and two lists of ids, which are arrays even when empty. A
// delegation answers a complete row that copies business, objectType and objectId from the chosen
// responsibility.
Json EnterpriseHandoverDialog::value() const {
  const auto texts = [](const QStringList &list) {
    Json array = Json::array();
    for (const QString &text : list) array.push_back(json::str(text));
    return array;
  };
  if (!m_delegation) {
    return Json{{"toMemberId", json::str(m_receiver)},
                {"responsibilityIds", texts(m_responsibilities)},
                {"taskIds", texts(m_matters)}};
  }
  // If no responsibility matches m_scope, this stays an empty object and the three fields copied
  // from it become null.
  Json scope = Json::object();
  for (const Json &row : responsibilities()) {
    if (configText(row, "id") == m_scope) scope = row;
  }
  Json row = Json::object();
  row["id"] = json::str(newRowId(QStringLiteral("delegation-")));
  row["principalMemberId"] = m_member.value("id", Json());
  row["delegateMemberId"] = json::str(m_receiver);
  row["business"] = scope.value("business", Json());
  row["objectType"] = scope.value("objectType", Json());
  row["objectId"] = scope.value("objectId", Json());
  // The instants are written in UTC, so a start picked as 2 March, 00:00 in UTC+8, is sent as 1
  // March, 16:00.
  row["effectiveAt"] = json::str(time::toIsoUtc(m_start));
  row["expiresAt"] = json::str(time::toIsoUtc(m_end));
  row["permissions"] = texts(m_permissions);
  row["status"] = "active";
  return row;
}

// The helper object is not deleted here because its dialog owns it. This path uses the system
// clock, the constructor's default.
QCoro::Task<std::optional<Json>> EnterpriseHandoverDialog::open(Json config, Json member, QList<Json> objects,
                                                                bool delegation, QWidget *parent) {
  auto *dialog = new EnterpriseHandoverDialog(std::move(config), std::move(member), std::move(objects), delegation, parent);
  co_return co_await members::ConfigurationEditorDialog::open(dialog->dialog());
}

}  // namespace veltro::rules
