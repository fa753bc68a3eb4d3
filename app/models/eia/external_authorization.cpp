/*
 * Reads authorization replies into value types, with empty text, 0 or empty lists where a field is
 * missing. The list and detail readers pick the objects out of a reply and hand each to
 * ExternalAuthorization::fromJson, which does the field work. Two lookup rules apply: for ids and
 * text the first key present decides, while for lists and objects the search goes on until the
 * shape fits.
 */
#include "models/eia/external_authorization.h"

namespace veltro::eia {
namespace {

// The first key of the list that the object contains, even when its value is null.
const Json *firstKey(const Json &object, std::initializer_list<std::string_view> keys) {
  return json::firstPresent(object, keys);
}

QString readText(const Json &object, std::initializer_list<std::string_view> keys) {
  // The first present key settles the result: {"title": null, "name": "A"} gives an empty title,
  // not "A".
  const Json *value = firstKey(object, keys);
  if (value == nullptr || value->is_null()) return {};
  return json::toText(value).trimmed();
}

// The first value under the keys that has the given shape: a null or a value of another kind under
// an earlier key does not hide a usable one under a later key.
const Json *firstList(const Json &object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const Json *value = json::find(object, key);
    if (value != nullptr && value->is_array()) return value;
  }
  return nullptr;
}

const Json *firstObject(const Json &object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const Json *value = json::find(object, key);
    if (value != nullptr && value->is_object()) return value;
  }
  return nullptr;
}

// Accepts a null pointer, so the result of firstList() can be passed straight in. The items are
// copied and do not depend on the reply's lifetime.
QList<Json> objectItems(const Json *list) {
  QList<Json> items;
  if (list == nullptr || !list->is_array()) return items;
  for (const Json &item : *list) {
    if (item.is_object()) items.append(item);
  }
  return items;
}

}  // namespace

ExternalAuthorization ExternalAuthorization::fromJson(const Json &map, const Json &statusLogsFallback) {
  ExternalAuthorization result;
  if (!map.is_object()) return result;
  result.m_raw = map;
  result.m_id = json::toInt(firstKey(map, {"id", "authorizationId"}), 0);
  result.m_authorizationNo = readText(map, {"authorizationNo", "authorization_no", "no"});
  result.m_title = readText(map, {"title", "name"});
  result.m_status = readText(map, {"status"});
  result.m_scopeSummary = readText(map, {"scopeSummary", "scope_summary"});
  if (const Json *subject = json::find(map, "subject"); subject != nullptr && subject->is_object()) {
    result.m_subjectName = readText(*subject, {"subjectName", "subject_name", "name"});
  }
  result.m_statusLogs = objectItems(firstList(map, {"statusLogs", "status_logs", "logs"}));
  // Tests the filtered list, so the fallback also applies when the record's own logs hold no
  // object, as in [1, "x"].
  if (result.m_statusLogs.isEmpty()) result.m_statusLogs = objectItems(&statusLogsFallback);
  return result;
}

bool ExternalAuthorization::hasContent() const {
  // Status, scope summary and logs do not count: a record with nothing but {"status": "active"} is
  // dropped from the list reply.
  return m_id > 0 || !m_title.isEmpty() || !m_authorizationNo.isEmpty() || !m_subjectName.isEmpty();
}

ExternalAuthorizationListResponse ExternalAuthorizationListResponse::fromJson(const Json &data) {
  ExternalAuthorizationListResponse result;
  if (!data.is_object()) return result;
  result.raw = data;
  for (const Json &item : objectItems(firstList(data, {"items", "rows"}))) {
    ExternalAuthorization authorization = ExternalAuthorization::fromJson(item);
    if (authorization.hasContent()) result.items.append(std::move(authorization));
  }
  return result;
}

ExternalAuthorizationDetailResponse ExternalAuthorizationDetailResponse::fromJson(const Json &data) {
  ExternalAuthorizationDetailResponse result;
  if (!data.is_object()) return result;
  result.raw = data;
  const Json *object = firstObject(data, {"authorization", "item", "detail"});
  const Json *logs = firstList(data, {"statusLogs", "status_logs", "logs"});
  // With no object found, an empty one is passed rather than a null: it gets past the is_object()
  // check, so the reply's logs still reach the result, with id 0 and empty texts.
  result.authorization = ExternalAuthorization::fromJson(object != nullptr ? *object : Json::object(),
                                                         logs != nullptr ? *logs : Json::array());
  result.scopeSummary = readText(data, {"scopeSummary", "scope_summary"});
  // Runs after the authorization is read, because its summary is the substitute for a blank one in
  // the reply.
  if (result.scopeSummary.isEmpty()) result.scopeSummary = result.authorization.scopeSummary();
  return result;
}

}  // namespace veltro::eia
