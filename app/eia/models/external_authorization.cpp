/*
 * Reads external authorizations from the service's JSON and derives the labels, dates and risk
 * notes shown for them. A list or detail answer reads its authorizations, and each of these reads
 * its subject, scope, scope risk and status logs in turn. Small readers accept several spellings
 * of a key and turn missing or mistyped values into empty ones, so parsing yields sparse objects
 * and not errors. The hasContent checks then drop empty list records and log entries. Raw JSON is
 * kept beside the parsed fields and is what equality compares.
 */
#include "eia/models/external_authorization.h"

#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"

#include <QRegularExpression>
#include "foundation/text/shared_texts.h"

namespace veltro::eia {
namespace {

using Keys = std::initializer_list<std::string_view>;

// The first key the object holds decides, even when its value is null: a later alias is only a
// spelling for servers that lack the earlier one.
const Json *firstValue(const Json &map, Keys keys) { return json::firstPresent(map, keys); }

QString readString(const Json &map, Keys keys) {
  const Json *value = firstValue(map, keys);
  // With {"subjectName": null, "name": "X"} the result is empty, because the null under the
  // earlier key already decided.
  if (value == nullptr || value->is_null()) return {};
  return text::trimEcma(json::textOf(*value));
}

// Callers choose what a missing number means: ids become 0, while the review count falls back to
// the length of a list.
std::optional<qint64> readInt(const Json &map, Keys keys) { return json::integerValue(firstValue(map, keys)); }

// The readers return references, so the empty fallback has to outlive the call; a local value
// would dangle. The same holds for emptyMap.
const Json &emptyList() {
  static const Json empty = Json::array();
  return empty;
}

const Json &emptyMap() {
  static const Json empty = Json::object();
  return empty;
}

// The result refers into `map` or to the shared empty list, so it must not be kept longer than
// `map`. A value that is not an array reads as an empty list.
const Json &readList(const Json &map, Keys keys) {
  const Json *value = firstValue(map, keys);
  return value != nullptr && value->is_array() ? *value : emptyList();
}

const Json &readMap(const Json &map, Keys keys) {
  const Json *value = firstValue(map, keys);
  return value != nullptr && value->is_object() ? *value : emptyMap();
}

// Unlike the readers above, a value of another kind is passed over for the next key.
const Json &firstMap(const Json &map, Keys keys) {
  for (const std::string_view key : keys) {
    const Json *value = json::find(map, key);
    // An empty object also ends the search, so a later key is not tried after it; callers test the
    // result with isEmptyMap before turning to another source.
    if (value != nullptr && value->is_object()) return *value;
  }
  return emptyMap();
}

// A value that is not an object counts as empty too.
bool isEmptyMap(const Json &map) { return !map.is_object() || map.empty(); }

// Accepts an array or one separated text. "A, B；C" gives A, B and C, while the array item "A,B"
// stays whole. Order and duplicates are kept, blank pieces are dropped.
QStringList readStringList(const Json &map, Keys keys) {
  QStringList result;
  const Json *value = firstValue(map, keys);
  if (value == nullptr || value->is_null()) return result;
  if (value->is_array()) {
    for (const Json &item : *value) {
      if (item.is_null()) continue;
      QString piece = text::trimEcma(json::textOf(item));
      if (!piece.isEmpty()) result.append(std::move(piece));
    }
    return result;
  }
  // The space class is inserted between the brackets, so the constant has to be the inside of a
  // character class. Whitespace separates as well, and a run of separators splits once.
  static const QRegularExpression separators(QStringLiteral("[") + text::kEcmaSpaceClass.toString() + QStringLiteral(",，;；]+"));
  for (const QString &piece : json::textOf(*value).split(separators, Qt::SkipEmptyParts)) {
    QString trimmed = text::trimEcma(piece);
    if (!trimmed.isEmpty()) result.append(std::move(trimmed));
  }
  return result;
}

QString lower(const QString &value) { return text::trimEcma(value).toLower(); }

}  // namespace

// The lower-cased key serves only for the comparison: an unknown status such as "Archived" comes
// back trimmed but in its own case.
QString externalAuthorizationStatusLabel(const QString &status) {
  const QString value = text::trimEcma(status);
  const QString key = value.toLower();
  if (key == u"draft") return QStringLiteral("草稿");
  if (key == u"active") return QStringLiteral("生效中");
  if (key == u"paused") return QStringLiteral("已暂停");
  if (key == u"revoked") return QStringLiteral("已撤销");
  if (key == u"expired") return QStringLiteral("已过期");
  if (key == u"cancelled") return kit::texts::cancelled();
  if (value.isEmpty()) return QStringLiteral("未知状态");
  return value;
}

// Cuts the text without parsing it: "2024-03-05T20:30:00Z" gives "2024-03-05", the day as the
// server wrote it, with no shift to another zone. Texts under ten characters are returned whole.
QString externalAuthorizationShortDate(const QString &text, const QString &emptyLabel) {
  const QString value = text::trimEcma(text);
  if (value.isEmpty()) return emptyLabel;
  if (value.size() < 10) return value;
  return value.left(10);
}

// --- subject

ExternalAuthorizationSubject ExternalAuthorizationSubject::fromJson(const Json &map) {
  ExternalAuthorizationSubject result;
  if (!map.is_object()) return result;
  result.m_raw = map;
  result.m_subjectType = readString(map, {"subjectType", "subject_type"});
  result.m_subjectName = readString(map, {"subjectName", "subject_name", "name"});
  result.m_contactName = readString(map, {"contactName", "contact_name"});
  result.m_contactPhone = readString(map, {"contactPhone", "contact_phone"});
  result.m_contactEmail = readString(map, {"contactEmail", "contact_email"});
  return result;
}

QString ExternalAuthorizationSubject::subjectTypeLabel() const {
  const QString key = lower(m_subjectType);
  if (key == u"enterprise") return QStringLiteral("企业");
  if (key == u"person") return QStringLiteral("个人");
  if (key == u"agency") return QStringLiteral("机构");
  if (key == u"other") return QStringLiteral("其他");
  // A missing type gets a general label, while an unknown one is shown as the server sent it.
  if (key.isEmpty()) return QStringLiteral("外部主体");
  return m_subjectType;
}

QString ExternalAuthorizationSubject::contactSummary() const {
  QStringList parts;
  for (const QString *part : {&m_contactName, &m_contactPhone, &m_contactEmail}) {
    // Empty parts are left out before joining, so no separator stands alone; with only a name and
    // an email the result has one dot.
    if (!part->isEmpty()) parts.append(*part);
  }
  return parts.join(QStringLiteral(" · "));
}

// --- status log

ExternalAuthorizationStatusLog ExternalAuthorizationStatusLog::fromJson(const Json &map) {
  ExternalAuthorizationStatusLog result;
  if (!map.is_object()) return result;
  result.m_raw = map;
  // An id of 0 stands for a missing one, which is why hasContent asks for more than 0.
  result.m_id = readInt(map, {"id"}).value_or(0);
  result.m_fromStatus = readString(map, {"fromStatus", "from_status"});
  result.m_toStatus = readString(map, {"toStatus", "to_status"});
  result.m_fromLabel = readString(map, {"fromLabel", "from_label"});
  result.m_toLabel = readString(map, {"toLabel", "to_label"});
  result.m_reason = readString(map, {"reason", "statusReason"});
  result.m_createdAt = readString(map, {"createdAt", "created_at"});
  return result;
}

// Labels do not count: an entry that carries only fromLabel and toLabel is empty here, and the
// authorization leaves it out.
bool ExternalAuthorizationStatusLog::hasContent() const {
  return m_id > 0 || !m_fromStatus.isEmpty() || !m_toStatus.isEmpty() || !m_reason.isEmpty() ||
         !m_createdAt.isEmpty();
}

// The server's label wins over the local translation of the status. An entry without either is
// shown as starting from the initial state, whereas toDisplay calls the same gap an unknown
// status.
QString ExternalAuthorizationStatusLog::fromDisplay() const {
  if (!m_fromLabel.isEmpty()) return m_fromLabel;
  if (!m_fromStatus.isEmpty()) return externalAuthorizationStatusLabel(m_fromStatus);
  return QStringLiteral("初始");
}

QString ExternalAuthorizationStatusLog::toDisplay() const {
  if (!m_toLabel.isEmpty()) return m_toLabel;
  if (!m_toStatus.isEmpty()) return externalAuthorizationStatusLabel(m_toStatus);
  return QStringLiteral("未知状态");
}

// --- scope risk

ExternalAuthorizationScopeRisk ExternalAuthorizationScopeRisk::fromJson(const Json &authorizationMap,
                                                                        const Json &scopeMap) {
  ExternalAuthorizationScopeRisk result;
  // A pointer, because the source may change: the authorization is searched first, and its scope
  // only when that gave nothing or an empty object.
  const Json *readiness =
      &firstMap(authorizationMap, {"scopeObservability", "scope_observability", "categoryCodeReadiness",
                                   "category_code_readiness", "externalAuthorizationScopeCategoryReadiness",
                                   "external_authorization_scope_category_readiness"});
  if (isEmptyMap(*readiness)) {
    readiness = &firstMap(scopeMap, {"categoryCodeReadiness", "category_code_readiness",
                                     "externalAuthorizationScopeCategoryReadiness",
                                     "external_authorization_scope_category_readiness"});
  }
  // Named once because two objects are searched with the same spellings.
  const Keys contractKeys = {"manualReviewContract", "manual_review_contract", "categoryManualReview",
                          "category_manual_review"};
  // The contract inside the readiness object comes first, then one on the authorization itself.
  const Json *contract = &firstMap(*readiness, contractKeys);
  if (isEmptyMap(*contract)) contract = &firstMap(authorizationMap, contractKeys);
  const bool hasContract = !isEmptyMap(*contract);
  const Json &statusSource = hasContract ? *contract : *readiness;
  // Without a contract the count falls back to the authorization itself, the other contract fields to
  // the readiness object: the server puts the count on the root in that case.
  const Json &countSource = hasContract ? *contract : authorizationMap;

  // Only the readiness object is kept as raw, so a contract found on the authorization is not part
  // of it.
  result.m_raw = *readiness;
  result.m_riskLevel = readString(*readiness, {"riskLevel", "risk_level"});
  result.m_readOnlyScopeSummary = readString(*readiness, {"readOnlyScopeSummary", "read_only_scope_summary"});
  result.m_mappedFields = readStringList(*readiness, {"mappedFields", "mapped_fields"});
  result.m_unmappedCategoryCodes = readStringList(*readiness, {"unmappedCategoryCodes", "unmapped_category_codes"});
  result.m_manualReviewStatus = readString(statusSource, {"manualReviewStatus", "manual_review_status",
                                                          "categoryManualReviewStatus",
                                                          "category_manual_review_status"});
  const std::optional<qint64> count = readInt(
      countSource, {"reviewItemCount", "review_item_count", "categoryManualReviewCount", "category_manual_review_count"});
  // An explicit count wins even when it is 0: a count of 0 beside three review items stays 0, and
  // only a missing count takes the 3. Without a contract the list is empty and the count becomes
  // 0.
  result.m_reviewItemCount =
      count.has_value() ? *count : qint64(readList(*contract, {"reviewItems", "review_items"}).size());
  result.m_nextAction = readString(statusSource, {"nextAction", "next_action", "categoryNextAction"});
  return result;
}

// Any one sign is enough: a single unmapped category code asks for a review whatever the status
// text says.
bool ExternalAuthorizationScopeRisk::needsManualReview() const {
  const QString status = lower(m_manualReviewStatus);
  return !m_unmappedCategoryCodes.isEmpty() || m_reviewItemCount > 0 || status == u"pending_manual_review" ||
         status == u"needs_manual_review";
}

bool ExternalAuthorizationScopeRisk::hasBroadScopeRisk() const { return lower(m_riskLevel) == u"broad"; }

bool ExternalAuthorizationScopeRisk::hasContent() const {
  return !m_riskLevel.isEmpty() || !m_readOnlyScopeSummary.isEmpty() || !m_manualReviewStatus.isEmpty() ||
         !m_nextAction.isEmpty() || !m_mappedFields.isEmpty() || !m_unmappedCategoryCodes.isEmpty() ||
         m_reviewItemCount > 0;
}

// --- authorization

ExternalAuthorization ExternalAuthorization::fromJson(const Json &map, const Json &statusLogsFallback) {
  ExternalAuthorization result;
  // The fallback logs are ignored as well when the record is not an object.
  if (!map.is_object()) return result;
  result.m_raw = map;
  result.m_id = readInt(map, {"id", "authorizationId"}).value_or(0);
  result.m_authorizationNo = readString(map, {"authorizationNo", "authorization_no", "no"});
  result.m_title = readString(map, {"title", "name"});
  result.m_status = readString(map, {"status"});
  result.m_statusLabel = readString(map, {"statusLabel", "status_label"});
  result.m_scopeSummary = readString(map, {"scopeSummary", "scope_summary"});
  result.m_effectiveAt = readString(map, {"effectiveAt", "effective_at"});
  result.m_expiresAt = readString(map, {"expiresAt", "expires_at"});
  result.m_statusChangedAt = readString(map, {"statusChangedAt", "status_changed_at"});
  result.m_statusReason = readString(map, {"statusReason", "status_reason", "reason"});
  result.m_subject = ExternalAuthorizationSubject::fromJson(readMap(map, {"subject"}));
  result.m_scope = readMap(map, {"scope", "scopeJson", "scope_json"});
  // Needs the scope read on the line before, since the readiness object may sit inside it.
  result.m_scopeRisk = ExternalAuthorizationScopeRisk::fromJson(map, result.m_scope);
  const Json *logs = &readList(map, {"statusLogs", "status_logs", "logs"});
  // The fallback serves only when the record's own list is missing or empty. The test comes before
  // the filtering, so a list whose entries all prove empty does not bring the fallback in.
  if (logs->empty() && statusLogsFallback.is_array()) logs = &statusLogsFallback;
  for (const Json &item : *logs) {
    if (!item.is_object()) continue;
    ExternalAuthorizationStatusLog log = ExternalAuthorizationStatusLog::fromJson(item);
    if (log.hasContent()) result.m_statusLogs.append(std::move(log));
  }
  result.m_updatedAt = readString(map, {"updatedAt", "updated_at"});
  return result;
}

// A status, dates or a scope alone do not make a record; the list answer drops an authorization
// without an id, title, number and subject name.
bool ExternalAuthorization::hasContent() const {
  return m_id > 0 || !m_title.isEmpty() || !m_authorizationNo.isEmpty() || !m_subject.subjectName().isEmpty();
}

bool ExternalAuthorization::isActive() const { return lower(m_status) == u"active"; }

// A missing or unreadable expiry counts as not expired, in line with the long-term label of
// expiresDateLabel. The comparison is strict, so at the exact expiry moment the authorization
// still holds.
bool ExternalAuthorization::isExpired(const QDateTime &nowUtc) const {
  if (m_expiresAt.isEmpty()) return false;
  const std::optional<QDateTime> expiry = time::parseIsoUtc8(m_expiresAt);
  return expiry.has_value() && expiry->isValid() && *expiry < nowUtc;
}

bool ExternalAuthorization::isActiveButExpired(const QDateTime &nowUtc) const {
  return isActive() && isExpired(nowUtc);
}

// The first match wins, so the order is the priority. A paused authorization with an unmapped
// category code shows the category text, not the one about its status. An empty title means no
// risk, and hasAppRisk relies on that, so each risk branch has to return some text.
QString ExternalAuthorization::appRiskTitle(const QDateTime &nowUtc) const {
  if (isActiveButExpired(nowUtc)) return QStringLiteral("授权已过期但仍为 active");
  if (m_scopeRisk.needsManualReview()) return QStringLiteral("分类范围待人工复核");
  if (m_scopeRisk.hasBroadScopeRisk()) return QStringLiteral("范围边界待确认");
  if (isActive()) return {};
  return QStringLiteral("当前不是生效态");
}

bool ExternalAuthorization::hasAppRisk(const QDateTime &nowUtc) const { return !appRiskTitle(nowUtc).isEmpty(); }

// Goes from the most telling name to the least, ending in a general one, so the title is never
// empty.
QString ExternalAuthorization::displayTitle() const {
  if (!m_title.isEmpty()) return m_title;
  if (!m_subject.subjectName().isEmpty()) return m_subject.subjectName() + QStringLiteral(" 外部授权");
  if (!m_authorizationNo.isEmpty()) return m_authorizationNo;
  return QStringLiteral("外部授权");
}

QString ExternalAuthorization::displayStatusLabel() const {
  // The server's label is preferred; the local translation of the status fills in when none was
  // sent.
  return m_statusLabel.isEmpty() ? externalAuthorizationStatusLabel(m_status) : m_statusLabel;
}

QString ExternalAuthorization::scopeSummaryLabel() const {
  return m_scopeSummary.isEmpty() ? QStringLiteral("未返回范围摘要") : m_scopeSummary;
}

QString ExternalAuthorization::effectiveDateLabel() const { return externalAuthorizationShortDate(m_effectiveAt); }

QString ExternalAuthorization::expiresDateLabel() const {
  // An empty expiry is shown as valid for the long term, while a text that is no date passes
  // through cut to ten characters.
  return externalAuthorizationShortDate(m_expiresAt, QStringLiteral("长期有效"));
}

QString ExternalAuthorization::updatedDateLabel() const { return externalAuthorizationShortDate(m_updatedAt); }

// Read from the stored scope on every call, so the three scope lists need no fields of their own.
// Each accepts an array or a separated text.
QStringList ExternalAuthorization::scopeResourceIds() const {
  return readStringList(m_scope, {"resourceIds", "resource_ids"});
}

QStringList ExternalAuthorization::scopeCategoryCodes() const {
  return readStringList(m_scope, {"categoryCodes", "category_codes"});
}

QStringList ExternalAuthorization::scopeResourceTypes() const {
  return readStringList(m_scope, {"resourceTypes", "resource_types"});
}

// The other parsed fields come from the raw object, but the logs may come from the fallback beside
// it. They are compared too, or a detail answer whose only change is a new outer log entry would
// look equal.
bool ExternalAuthorization::operator==(const ExternalAuthorization &other) const {
  if (m_raw != other.m_raw || m_statusLogs.size() != other.m_statusLogs.size()) return false;
  for (qsizetype i = 0; i < m_statusLogs.size(); ++i) {
    if (m_statusLogs.at(i).raw() != other.m_statusLogs.at(i).raw()) return false;
  }
  return true;
}

// --- answers

ExternalAuthorizationListResponse ExternalAuthorizationListResponse::fromJson(const Json &data) {
  ExternalAuthorizationListResponse result;
  if (!data.is_object()) return result;
  result.raw = data;
  // "rows" is read only when "items" is absent; an "items" that is null or no array gives an empty
  // list.
  for (const Json &item : readList(data, {"items", "rows"})) {
    if (!item.is_object()) continue;
    ExternalAuthorization authorization = ExternalAuthorization::fromJson(item);
    // Records without content are skipped, so the result can be shorter than the server's list.
    if (authorization.hasContent()) result.items.append(std::move(authorization));
  }
  return result;
}

ExternalAuthorizationDetailResponse ExternalAuthorizationDetailResponse::fromJson(const Json &data) {
  ExternalAuthorizationDetailResponse result;
  if (!data.is_object()) return result;
  result.raw = data;
  // The logs beside the record are passed as its fallback. A missing record still gives an empty
  // authorization, not a failure, so a caller that needs one has to ask hasContent.
  result.authorization = ExternalAuthorization::fromJson(readMap(data, {"authorization", "item", "detail"}),
                                                         readList(data, {"statusLogs", "status_logs", "logs"}));
  result.scopeSummary = readString(data, {"scopeSummary", "scope_summary"});
  // The summary on the answer itself wins, and the record's own fills in when that one is blank;
  // both may be empty.
  if (result.scopeSummary.isEmpty()) result.scopeSummary = result.authorization.scopeSummary();
  return result;
}

}  // namespace veltro::eia
