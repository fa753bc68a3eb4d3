/*
 * Presents a recurring record task over an immutable JSON row that copies of the task share,
 * converting fields on each call. Simple readers look up one key, some with a fallback, and the
 * derived answers build on them: the cycle name comes from the period key and the progress text
 * from two counts. unavailableReason() tests the row in a fixed order and returns the text of the
 * first test that fails, or nullopt when the row passes them all.
 */
#include "work/models/enterprise_routine_task.h"

#include "work/models/enterprise_rows.h"

namespace veltro::work {

namespace {

// Only the JSON value true passes; 1, "true", null and a missing key do not.
bool isTrue(const Json *value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Whether the text form of the value is not empty, without building it where the value tells.
bool hasText(const Json *value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_number() || value->is_boolean()) return true;
  if (value->is_string()) {
    const std::string &text = value->get_ref<const std::string &>();
    // A first byte below 0x80 is a complete ASCII character, so the text cannot be empty and the
    // conversion is spared: "A1" is settled by its "A". With another first byte the text is
    // converted to see whether anything is left.
    return !text.empty() && (static_cast<unsigned char>(text.front()) < 0x80 || !json::qstr(text).isEmpty());
  }
  // Only arrays and objects get this far.
  return !textForm(value).value_or(QString()).isEmpty();
}

}  // namespace

EnterpriseRoutineTask EnterpriseRoutineTask::fromJson(const Json &map) {
  return EnterpriseRoutineTask(std::make_shared<const Json>(enterpriseMap(map)));
}

QList<EnterpriseRoutineTask> EnterpriseRoutineTask::listFromRows(QList<Json> rows) {
  QList<EnterpriseRoutineTask> tasks;
  tasks.reserve(rows.size());
  for (Json &row : rows) {
    // Objects are moved into their task without a copy, and other values go through fromJson().
    tasks.append(row.is_object() ? EnterpriseRoutineTask(std::make_shared<const Json>(std::move(row))) : fromJson(row));
  }
  return tasks;
}

QString EnterpriseRoutineTask::id() const { return textForm(*m_data, "id"); }
// The fallback "pending" is not "completed", so overdue() still looks at the flag of a task
// without a state.
QString EnterpriseRoutineTask::state() const { return textForm(*m_data, "state", QStringLiteral("pending")); }
QString EnterpriseRoutineTask::domain() const { return textForm(*m_data, "domain", QStringLiteral("operations")); }
QString EnterpriseRoutineTask::objectType() const { return textForm(*m_data, "objectType"); }
QString EnterpriseRoutineTask::objectId() const { return textForm(*m_data, "objectId"); }
QString EnterpriseRoutineTask::objectName() const { return textForm(*m_data, "objectName"); }

// The domain goes out under the key "business". All four keys are present as text even when the
// row lacks them, with the domain falling back to "operations".
Json EnterpriseRoutineTask::object() const {
  return Json{{"objectType", json::str(objectType())},
              {"objectId", json::str(objectId())},
              {"objectName", json::str(objectName())},
              {"business", json::str(domain())}};
}

QString EnterpriseRoutineTask::title() const { return textForm(*m_data, "title", QStringLiteral("运行记录")); }
qint64 EnterpriseRoutineTask::responsibleUserId() const { return wholeNumber(*m_data, "responsibleUserId"); }
QString EnterpriseRoutineTask::responsibleName() const { return textForm(*m_data, "responsibleName"); }
QString EnterpriseRoutineTask::positionName() const { return textForm(*m_data, "positionName"); }
qint64 EnterpriseRoutineTask::configurationRevision() const { return wholeNumber(*m_data, "configurationRevision"); }
QString EnterpriseRoutineTask::formTemplateId() const { return textForm(*m_data, "formTemplateId"); }

// An absent list allows nothing, and a value that is not a list throws.
bool EnterpriseRoutineTask::allows(const QString &action) const {
  const Json *actions = presentValue(*m_data, "allowedActions");
  if (actions == nullptr) return false;
  if (!actions->is_array()) {
    throw api::ApiTypeError(std::string("allowedActions: expected a list, got ") + actions->type_name());
  }
  // Converted once, so the loop compares JSON values without building a text per element. Only
  // string elements can match: the number 1 is not "1".
  const Json wanted = json::str(action);
  for (const Json &element : *actions) {
    if (element == wanted) return true;
  }
  return false;
}

// Either action is enough, so someone who may only fill in for another person passes as well.
bool EnterpriseRoutineTask::canFill() const {
  return allows(QStringLiteral("fill")) || allows(QStringLiteral("fill_on_behalf"));
}

std::optional<QDateTime> EnterpriseRoutineTask::periodStart() const { return dateTimeOf(json::find(*m_data, "periodStart")); }
std::optional<QDateTime> EnterpriseRoutineTask::periodEnd() const { return dateTimeOf(json::find(*m_data, "periodEnd")); }
std::optional<QDateTime> EnterpriseRoutineTask::effectiveFrom() const {
  return dateTimeOf(json::find(*m_data, "effectiveFrom"));
}
QString EnterpriseRoutineTask::periodKey() const { return textForm(*m_data, "periodKey"); }

QString EnterpriseRoutineTask::cycleLabel() const {
  // Takes the part before the first colon, or the whole key when there is none: "weekly:12" gives
  // "weekly" and so 每周. An unlisted cycle gives an empty label.
  const QString cycle = periodKey().section(u':', 0, 0);
  if (cycle == u"daily") return QStringLiteral("每日");
  if (cycle == u"weekly") return QStringLiteral("每周");
  if (cycle == u"monthly") return QStringLiteral("每月");
  return {};
}

qint64 EnterpriseRoutineTask::submittedCount() const { return wholeNumber(*m_data, "submittedCount"); }
// Optional, so that a task without an expected count differs from one that expects 0;
// progressLabel() and overdue() both depend on that.
std::optional<qint64> EnterpriseRoutineTask::expectedCount() const {
  return wholeNumber(json::find(*m_data, "expectedCount"), "expectedCount");
}

std::optional<QString> EnterpriseRoutineTask::progressLabel() const {
  const std::optional<qint64> expected = expectedCount();
  if (!expected) return std::nullopt;
  // With 2 submitted and 5 expected this reads 已填 2/5 份.
  return QStringLiteral("已填 %1/%2 份").arg(submittedCount()).arg(*expected);
}

bool EnterpriseRoutineTask::overdue() const {
  // The row's own flag counts only for a task that has an expected count and is not completed.
  if (!expectedCount() || state() == u"completed") return false;
  return isTrue(json::find(*m_data, "overdue"));
}

QString EnterpriseRoutineTask::occurredDate() const { return textForm(*m_data, "occurredDate"); }
bool EnterpriseRoutineTask::recordHidden() const { return isTrue(json::find(*m_data, "recordHidden")); }

std::optional<QString> EnterpriseRoutineTask::unavailableReason() const {
  // Identity comes first: three texts must not be empty, and the user id and revision must be
  // positive, so 0 counts as missing.
  if (!hasText(json::find(*m_data, "id")) || !hasText(json::find(*m_data, "objectId")) ||
      !hasText(json::find(*m_data, "objectType")) || responsibleUserId() <= 0 || configurationRevision() <= 0) {
    return QString::fromUtf16(kIncompleteText);
  }
  const std::optional<QDateTime> start = periodStart();
  const std::optional<QDateTime> end = periodEnd();
  // Both ends are tested before they are dereferenced. The comparison is strict, so a period that
  // ends at its start is refused.
  if (!start || !end || !(*end > *start)) return QString::fromUtf16(kPeriodUnavailableText);
  // The effective time may be absent, but one that is present must be readable and lie in the
  // period, start included and end excluded. For a period from 08:00 to 20:00, 08:00 passes and
  // 20:00 does not. presentValue() is asked first so that a nullopt from effectiveFrom() can only
  // mean an unreadable value.
  if (presentValue(*m_data, "effectiveFrom") != nullptr) {
    const std::optional<QDateTime> effective = effectiveFrom();
    if (!effective || *effective < *start || !(*effective < *end)) return QString::fromUtf16(kEffectiveUnavailableText);
  }
  return std::nullopt;
}

}  // namespace veltro::work
