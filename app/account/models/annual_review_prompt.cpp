/*
 * Reads the annual review notice out of the user information and writes it back. fromResponseData
 * locates the value, fromJson runs its acceptance checks before filling a prompt, and toJson lays
 * the members over the kept copy of the input. Texts skip blank aliases, whereas numbers and flags
 * settle on the first alias that is not null, even when it cannot be converted.
 */
#include "account/models/annual_review_prompt.h"

#include "account/models/account_json_readers.h"

namespace veltro::account {

using namespace account_json;

namespace {

// The value under the first key that is present and not null ("x, else y").
const Json *firstNonNull(const Json &object, Keys keys) {
  // There is no object check here; the callers below make sure of an object first.
  for (std::string_view key : keys) {
    const Json *value = json::find(object, key);
    if (value != nullptr && !value->is_null()) return value;
  }
  return nullptr;
}

// Unreadable and missing numbers both become 0, and a bad early alias is not passed over:
// {"taskId": "abc", "id": 7} read with taskId, id gives 0.
qint64 readInteger(const Json &object, Keys keys) { return integerValue(firstNonNull(object, keys)).value_or(0); }

bool readBool(const Json &object, Keys keys) { return _parseBool(firstNonNull(object, keys)); }

}  // namespace

AnnualReviewPromptCounts AnnualReviewPromptCounts::fromJson(const Json &value) {
  const Json object = value.is_object() ? value : Json::object();
  AnnualReviewPromptCounts counts;
  counts.overdue = readInteger(object, {"overdue", "overdue_count"});
  counts.dueSoon = readInteger(object, {"dueSoon", "due_soon", "due_soon_count"});
  counts.total = readInteger(object, {"total", "total_count"});
  // A missing, zero or negative total is replaced by the sum: overdue 2 and dueSoon 3 give 5. A
  // positive total is kept even if it disagrees with the parts.
  if (counts.total < 1) counts.total = counts.overdue + counts.dueSoon;
  return counts;
}

Json AnnualReviewPromptCounts::toJson() const {
  return Json{{"overdue", overdue}, {"dueSoon", dueSoon}, {"total", total}};
}

std::optional<AnnualReviewPrompt> AnnualReviewPrompt::fromResponseData(const Json &userInfoMap) {
  if (!userInfoMap.is_object()) return std::nullopt;
  const Json *value = firstNonNull(userInfoMap, {"annualReviewPrompt", "annual_review_prompt"});
  // A first alias that is present but not an object yields no prompt; the second spelling is tried
  // only when the first is absent or null.
  return value != nullptr ? fromJson(*value) : std::nullopt;
}

std::optional<AnnualReviewPrompt> AnnualReviewPrompt::fromJson(const Json &value) {
  if (!value.is_object()) return std::nullopt;
  if (!readBool(value, {"enabled"})) return std::nullopt;
  if (!readBool(value, {"hasPending", "has_pending"})) return std::nullopt;
  // Lower-casing before the check means "OVERDUE" is accepted and stored as "overdue", so users of
  // dueState meet only the two lower-case forms.
  const QString dueState = _readString(value, {"dueState", "due_state", "dueStatus", "due_status"}).toLower();
  if (dueState != u"overdue" && dueState != u"due_soon") return std::nullopt;
  const QString message = _readString(value, {"message"});
  if (message.isEmpty()) return std::nullopt;
  const qint64 taskId = readInteger(value, {"taskId", "task_id", "id"});
  // Since readInteger falls back to 0, this rejects a missing or unreadable id along with zero and
  // negative ones.
  if (taskId <= 0) return std::nullopt;

  AnnualReviewPrompt prompt;
  prompt.m_taskId = taskId;
  prompt.m_dueState = dueState;
  prompt.m_message = message;
  const Json *counts = json::find(value, "counts");
  // Absent counts are passed on as a null value, which fromJson reads as an empty object, leaving
  // the three numbers at 0.
  prompt.m_counts = AnnualReviewPromptCounts::fromJson(counts != nullptr ? *counts : Json());
  prompt.m_reviewYear = readInteger(value, {"reviewYear", "review_year", "year"});
  prompt.m_dueAt = _readString(value, {"dueAt", "due_at", "dueDate"});
  prompt.m_title = _readString(value, {"title"});
  // The default goes into the member only; m_raw keeps what was received, and toJson later writes
  // the default over it.
  if (prompt.m_title.isEmpty()) prompt.m_title = QString::fromUtf16(kDefaultTitle);
  prompt.m_status = _readString(value, {"status"});
  prompt.m_accountSoftStatus = _readString(value, {"accountSoftStatus", "account_soft_status"});
  prompt.m_statusLabel = _readString(value, {"statusLabel", "status_label"});
  prompt.m_accountSoftStatusLabel = _readString(value, {"accountSoftStatusLabel", "account_soft_status_label"});
  prompt.m_restrictionLevel = _readString(value, {"restrictionLevel", "restriction_level"});
  prompt.m_readOnlyReason = _readString(value, {"readOnlyReason", "read_only_reason"});
  if (prompt.m_readOnlyReason.isEmpty()) prompt.m_readOnlyReason = QString::fromUtf16(kDefaultReadOnlyReason);
  prompt.m_severity = _readString(value, {"severity"});
  prompt.m_policyNotice = _readString(value, {"policyNotice", "policy_notice"});
  prompt.m_actionLabel = _readString(value, {"actionLabel", "action_label"});
  prompt.m_restoreHint = _readString(value, {"restoreHint", "restore_hint"});
  prompt.m_blocking = readBool(value, {"blocking"});
  // The whole input is kept, including fields that have no member, so that toJson can pass them
  // on.
  prompt.m_raw = _normalizeJsonMap(value);
  return prompt;
}

Json AnnualReviewPrompt::toJson() const {
  // Starting from the raw copy keeps unknown fields and alias spellings. An input with "task_id":
  // 7 comes out with both "task_id" and "taskId"; on reading back "taskId" wins because it is
  // first in the alias list.
  Json result = m_raw.is_object() ? m_raw : Json::object();
  // Both flags can be constant because fromJson, the one place that fills a prompt, demands them;
  // without them the output would be refused when read back.
  result["enabled"] = true;
  result["hasPending"] = true;
  result["taskId"] = m_taskId;
  result["reviewYear"] = m_reviewYear;
  result["dueAt"] = json::str(m_dueAt);
  result["dueState"] = json::str(m_dueState);
  result["status"] = json::str(m_status);
  result["statusLabel"] = json::str(m_statusLabel);
  result["accountSoftStatus"] = json::str(m_accountSoftStatus);
  result["accountSoftStatusLabel"] = json::str(m_accountSoftStatusLabel);
  result["restrictionLevel"] = json::str(m_restrictionLevel);
  // These fixed flags overwrite whatever the raw copy held, so a received
  // "accountStatusWriteAllowed": true is written as false, in line with the accessor.
  result["accountStatusWriteAllowed"] = false;
  result["appPromptWriteSideEffect"] = false;
  result["readOnlyPrompt"] = true;
  result["canTriggerAccountAction"] = false;
  result["readOnlyReason"] = json::str(m_readOnlyReason);
  result["title"] = json::str(m_title);
  result["message"] = json::str(m_message);
  result["severity"] = json::str(m_severity);
  result["policyNotice"] = json::str(m_policyNotice);
  result["actionLabel"] = json::str(m_actionLabel);
  result["restoreHint"] = json::str(m_restoreHint);
  result["counts"] = m_counts.toJson();
  result["blocking"] = m_blocking;
  return result;
}

}  // namespace veltro::account
