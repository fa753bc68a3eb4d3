/*
 * Reads the fields of a workflow case from an immutable JSON row that copies of the case share.
 * Nothing is cached: each accessor looks its key up again, and list accessors build a new list per
 * call, so keep the result when it is used repeatedly. State codes become display texts through
 * two fixed tables. An absent optional value gives nullopt or an empty list, while a due date or
 * action list of the wrong type throws.
 */
#include "work/models/enterprise_case.h"

#include "work/models/enterprise_rows.h"

#include <QHash>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

namespace {

const QHash<QString, QString> &stateLabels() {
  // Built on the first call and shared afterwards; the language makes this initialisation
  // thread-safe.
  static const QHash<QString, QString> labels{
      {QStringLiteral("draft"), QStringLiteral("草稿")},
      {QStringLiteral("reported"), QStringLiteral("已上报 · 待安排")},
      {QStringLiteral("assigned"), QStringLiteral("待办理")},
      {QStringLiteral("handling"), QStringLiteral("办理中")},
      {QStringLiteral("waiting"), QStringLiteral("等待条件")},
      {QStringLiteral("needs_coordination"), QStringLiteral("待统筹")},
      {QStringLiteral("submitted"), QStringLiteral("待审核")},
      {QStringLiteral("awaiting_review"), QStringLiteral("办理已提交·待后续审核")},
      {QStringLiteral("queued"), QStringLiteral("等待前序办理")},
      {QStringLiteral("returned"), QStringLiteral("退回补充")},
      {QStringLiteral("closed"), QStringLiteral("已审核闭环")},
      {QStringLiteral("cancelled"), kit::texts::cancelled()},
  };
  return labels;
}

// Separate from the case states because the code "returned" is in both tables with different
// texts: 退回补充 for a case, 交回统筹 for a delivery.
const QHash<QString, QString> &deliveryLabels() {
  static const QHash<QString, QString> labels{
      {QStringLiteral("unassigned"), QStringLiteral("待安排")},
      {QStringLiteral("delivered"), QStringLiteral("已送达")},
      {QStringLiteral("accepted"), QStringLiteral("已承接")},
      {QStringLiteral("returned"), QStringLiteral("交回统筹")},
      {QStringLiteral("unavailable"), QStringLiteral("承接人已失效")},
  };
  return labels;
}

}  // namespace

// The case owns a JSON value of its own, so later changes to the argument do not reach it.
EnterpriseCase EnterpriseCase::fromJson(const Json &map) {
  return EnterpriseCase(std::make_shared<const Json>(enterpriseMap(map)));
}

// The list is taken by value, so a caller that moves it in hands over its rows without a copy.
// Order and count are kept.
QList<EnterpriseCase> EnterpriseCase::listFromRows(QList<Json> rows) {
  QList<EnterpriseCase> cases;
  cases.reserve(rows.size());
  for (Json &row : rows) {
    // An object is moved straight into the case; for another type enterpriseMap() decides, through
    // fromJson().
    cases.append(row.is_object() ? EnterpriseCase(std::make_shared<const Json>(std::move(row))) : fromJson(row));
  }
  return cases;
}

QString EnterpriseCase::labelOfState(const QString &state) {
  // The second argument is the fallback, so a code missing from the table is shown as it is and
  // not as a blank: "handling" gives 办理中, "paused" gives "paused".
  return stateLabels().value(state, state);
}

QString EnterpriseCase::labelOfDeliveryState(const QString &state) {
  return deliveryLabels().value(state, state);
}

QString EnterpriseCase::id() const { return textForm(*m_data, "id"); }
// The fallback "reported" makes such a case read 已上报 · 待安排 and count as not terminal.
QString EnterpriseCase::state() const { return textForm(*m_data, "state", QStringLiteral("reported")); }
QString EnterpriseCase::statusLabel() const { return labelOfState(state()); }
bool EnterpriseCase::closed() const { return state() == u"closed"; }
// Wider than closed(), as a cancelled case is finished too. The state is read once because each
// call looks it up again.
bool EnterpriseCase::terminal() const {
  const QString current = state();
  return current == u"closed" || current == u"cancelled";
}
QString EnterpriseCase::deliveryState() const {
  return textForm(*m_data, "deliveryState", QStringLiteral("unassigned"));
}
QString EnterpriseCase::deliveryLabel() const { return labelOfDeliveryState(deliveryState()); }
QString EnterpriseCase::title() const { return textForm(*m_data, "title"); }
QString EnterpriseCase::domain() const { return textForm(*m_data, "domain"); }
QString EnterpriseCase::objectName() const {
  // The id stands in only when textForm() gives no value for the name.
  if (auto name = textForm(json::find(*m_data, "objectName"))) return *name;
  return textForm(*m_data, "objectId");
}
QString EnterpriseCase::sourceId() const { return textForm(*m_data, "sourceId"); }
qint64 EnterpriseCase::revision() const { return wholeNumber(*m_data, "revision"); }

std::optional<QString> EnterpriseCase::dueAt() const {
  const Json *value = presentValue(*m_data, "dueAt");
  if (value == nullptr) return std::nullopt;
  // Stricter than the accessors built on textForm(): a value that is present but not a string
  // throws, and the message names its type.
  if (!value->is_string()) throw api::ApiTypeError(std::string("dueAt: expected a text, got ") + value->type_name());
  return json::qstr(value->get_ref<const std::string &>());
}

QString EnterpriseCase::requirements() const { return textForm(*m_data, "requirements"); }
QList<Json> EnterpriseCase::steps() const { return enterpriseMapList(json::find(*m_data, "steps")); }

// Gives nullopt both without a current step id and when no step carries that id. If several steps
// share the id, the first wins. The step is returned as a copy, since the list from steps() lives
// only as long as the loop.
std::optional<Json> EnterpriseCase::currentStep() const {
  const Json *current = presentValue(*m_data, "currentStepId");
  if (current == nullptr) return std::nullopt;
  for (const Json &step : steps()) {
    const Json *id = json::find(step, "id");
    // Compared as they are: the number 3 is not the text "3".
    if (id != nullptr && *id == *current) return step;
  }
  return std::nullopt;
}

QList<Json> EnterpriseCase::history() const { return enterpriseMapList(json::find(*m_data, "history")); }
QList<Json> EnterpriseCase::attachments() const { return enterpriseMapList(json::find(*m_data, "attachments")); }

QStringList EnterpriseCase::allowedActions() const {
  QStringList actions;
  const Json *value = presentValue(*m_data, "allowedActions");
  if (value == nullptr) return actions;
  if (!value->is_array()) {
    throw api::ApiTypeError(std::string("allowedActions: expected a list, got ") + value->type_name());
  }
  // An element without a text form becomes the text "null", so the result has as many entries as
  // the array.
  for (const Json &element : *value) actions << textForm(&element).value_or(QStringLiteral("null"));
  return actions;
}

// The match is exact, including case. Without a list nothing is allowed, and a value that is not a
// list throws here too.
bool EnterpriseCase::allows(const QString &action) const { return allowedActions().contains(action); }
qint64 EnterpriseCase::reporterUserId() const { return wholeNumber(*m_data, "reporterUserId"); }
qint64 EnterpriseCase::assigneeUserId() const { return wholeNumber(*m_data, "assigneeUserId"); }
qint64 EnterpriseCase::coordinatorUserId() const { return wholeNumber(*m_data, "coordinatorUserId"); }
qint64 EnterpriseCase::reviewerUserId() const { return wholeNumber(*m_data, "reviewerUserId"); }

}  // namespace veltro::work
