/*
 * Turns a configuration snapshot from its JSON map into a typed object and back, and tells whether
 * the acting user is a manager. fromJson reads the optional keys through present, so a missing key
 * and a null are treated alike and the small helpers pick the default. Wrongly typed structural
 * parts throw, while an odd scope list or management identity is dropped. canManage looks into the
 * stored actor map at call time, so it follows later changes to that field.
 */
#include "members/models/enterprise_configuration.h"

#include "api/api_type_error.h"

#include <cmath>

namespace veltro::members {

namespace {

// The result points into the map, so the map must outlive it.
const Json *present(const Json &map, std::string_view key) {
  const Json *value = json::find(map, key);
  return (value != nullptr && !value->is_null()) ? value : nullptr;
}

Json mapOrEmpty(const Json &map, std::string_view key) {
  const Json *value = present(map, key);
  if (value == nullptr) return Json::object();
  if (!value->is_object()) throw api::ApiTypeError("configuration: \"" + std::string(key) + "\" is not a map");
  return *value;
}

// A value of another kind than string is accepted and kept as its text instead of failing the
// snapshot.
std::optional<QString> textOrNone(const Json &map, std::string_view key) {
  const Json *value = present(map, key);
  return value == nullptr ? std::nullopt : std::optional<QString>(json::textOf(*value));
}

Json textOrNull(const std::optional<QString> &value) { return value ? json::str(*value) : Json(nullptr); }

}  // namespace

EnterpriseConfiguration EnterpriseConfiguration::fromJson(const Json &map) {
  if (!map.is_object()) throw api::ApiTypeError("configuration: the snapshot is not a map");
  EnterpriseConfiguration snapshot;
  snapshot.enterpriseId = textOrNone(map, "enterpriseId").value_or(QString());
  if (const Json *revision = present(map, "revision")) {
    if (!revision->is_number()) throw api::ApiTypeError("configuration: \"revision\" is not a number");
    if (revision->is_number_float()) {
      const double value = revision->get<double>();
      // The bound lies below 2^53, so whole doubles inside it are exact and the cast to qint64 is
      // defined. Truncation goes toward zero: 12.9 gives 12 and -12.9 gives -12.
      if (!std::isfinite(value) || std::fabs(value) > 9.0e15) throw api::ApiTypeError("configuration: \"revision\" is out of range");
      snapshot.revision = static_cast<qint64>(std::trunc(value));
    } else {
      snapshot.revision = revision->get<qint64>();
    }
  }
  snapshot.config = mapOrEmpty(map, "config");
  snapshot.actor = mapOrEmpty(map, "actor");
  snapshot.summary = mapOrEmpty(map, "summary");
  // Scopes are read leniently: a value that is not a list leaves the field unset, and elements
  // that are not maps are skipped. An empty list still sets the field, which toJson tells apart
  // from unset.
  if (const Json *scopes = present(map, "configurationScopes"); scopes != nullptr && scopes->is_array()) {
    QList<Json> rows;
    for (const Json &item : *scopes) {
      if (item.is_object()) rows.append(item);
    }
    snapshot.configurationScopes = rows;
  }
  snapshot.enterpriseName = textOrNone(map, "enterpriseName").value_or(QString());
  snapshot.updatedAt = textOrNone(map, "updatedAt");
  if (const Json *tasks = present(map, "handoverTasks")) {
    if (!tasks->is_array()) throw api::ApiTypeError("configuration: \"handoverTasks\" is not a list");
    for (const Json &task : *tasks) {
      if (!task.is_object()) throw api::ApiTypeError("configuration: a handover task is not a map");
      snapshot.handoverTasks.append(task);
    }
  }
  snapshot.handoverTasksStatus = textOrNone(map, "handoverTasksStatus").value_or(QStringLiteral("unavailable"));
  snapshot.managementContextId = textOrNone(map, "managementContextId");
  if (const Json *identity = present(map, "managementIdentity"); identity != nullptr && identity->is_object())
    snapshot.managementIdentity = *identity;
  return snapshot;
}

Json EnterpriseConfiguration::toJson() const {
  Json map = Json::object();
  map["enterpriseId"] = json::str(enterpriseId);
  map["revision"] = revision;
  map["config"] = config;
  map["actor"] = actor;
  map["summary"] = summary;
  // Unset scopes leave the key out altogether, whereas an unset identity, context id or update
  // time is written as null.
  if (configurationScopes) {
    Json scopes = Json::array();
    for (const Json &scope : *configurationScopes) scopes.push_back(scope);
    map["configurationScopes"] = std::move(scopes);
  }
  map["enterpriseName"] = json::str(enterpriseName);
  Json tasks = Json::array();
  for (const Json &task : handoverTasks) tasks.push_back(task);
  map["handoverTasks"] = std::move(tasks);
  map["handoverTasksStatus"] = json::str(handoverTasksStatus);
  map["managementContextId"] = textOrNull(managementContextId);
  map["managementIdentity"] = managementIdentity ? *managementIdentity : Json(nullptr);
  map["updatedAt"] = textOrNull(updatedAt);
  return map;
}

bool EnterpriseConfiguration::canManage() const {
  const Json *manager = json::find(actor, "isManager");
  // Only a JSON true counts; a number 1 or the text "true" gives false.
  return manager != nullptr && manager->is_boolean() && manager->get<bool>();
}

}  // namespace veltro::members
