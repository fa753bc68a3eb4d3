#include "account/providers/identity_payload_readers.h"

namespace veltro::account::identity_payload {

QString normalizeContextId(const std::optional<QString> &contextId) {
  return contextId ? contextId->trimmed().toLower() : QString();
}

QString normalizeContextId(const QString &contextId) {
  return contextId.trimmed().toLower();
}

bool matchesIdentityContextId(const std::optional<QString> &a, const std::optional<QString> &b) {
  const QString left = normalizeContextId(a);
  return !left.isEmpty() && left == normalizeContextId(b);
}

const Json *firstValue(const Json &map, std::initializer_list<std::string_view> keys) {
  return json::firstPresent(map, keys);
}

std::optional<Json> firstMapValue(const Json &map, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    const Json *value = json::find(map, key);
    if (value != nullptr && value->is_object()) return *value;
  }
  return std::nullopt;
}

Json normalizePayloadMap(const Json &payload) {
  if (!payload.is_object()) return Json::object();
  Json result = payload;
  if (const auto nested = firstMapValue(payload, {"userInfo", "user_info", "identityContextSummary",
                                                  "identity_context_summary", "data"})) {
    for (auto it = nested->begin(); it != nested->end(); ++it) result[it.key()] = it.value();
  }
  return result;
}

bool userInfoPayloadHasExplicitIdentityContext(const Json &value) {
  if (!value.is_object()) return false;
  const auto context = firstMapValue(value, {"identityContext", "identity_context", "currentIdentityContext",
                                             "current_identity_context", "activeIdentityContext",
                                             "active_identity_context"});
  if (!context) return false;
  for (const auto key : {"contextId", "context_id", "identityContextId", "identity_context_id", "id"}) {
    const Json *id = json::find(*context, key);
    if (id != nullptr && !id->is_null() && !json::toText(id).trimmed().isEmpty()) return true;
  }
  return false;
}

std::optional<UserIdentityContext> readIdentityContext(const Json &map) {
  const auto value = firstMapValue(map, {"identityContext", "identity_context", "currentIdentityContext",
                                         "current_identity_context", "activeIdentityContext",
                                         "active_identity_context", "current"});
  if (!value) return std::nullopt;
  UserIdentityContext context = UserIdentityContext::fromJson(*value);
  if (!context.hasContent()) return std::nullopt;
  return context;
}

std::optional<UserPermissionSummary> readPermissionSummary(const Json &map) {
  const auto value = firstMapValue(
      map, {"permissionSummary", "permission_summary", "permissionsSummary", "permissions_summary", "summary"});
  UserPermissionSummary summary = UserPermissionSummary::fromJson(value ? *value : map);
  if (!summary.hasContent()) return std::nullopt;
  return summary;
}

UserIdentityContext identityContextFromValue(const Json &value) {
  if (value.is_object()) return UserIdentityContext::fromJson(value);
  const QString text = value.is_null() ? QString() : json::toText(&value).trimmed();
  return UserIdentityContext::fromJson(Json{{"displayName", json::str(text)}, {"summary", json::str(text)}});
}

std::optional<QList<UserIdentityContext>> readIdentityContextList(const Json &map) {
  const Json *value =
      firstValue(map, {"availableContexts", "available_contexts", "identityContexts", "identity_contexts", "contexts"});
  if (value == nullptr) return std::nullopt;
  QList<UserIdentityContext> contexts;
  const auto addAll = [&contexts](const Json &items) {
    for (const Json &item : items) {
      UserIdentityContext context = identityContextFromValue(item);
      if (context.hasContent()) contexts.append(std::move(context));
    }
  };
  if (value->is_array()) {
    addAll(*value);
  } else if (value->is_object()) {
    UserIdentityContext single = UserIdentityContext::fromJson(*value);
    if (single.hasContent()) {
      contexts.append(std::move(single));
    } else {
      addAll(*value);
    }
  }
  return contexts;
}

std::optional<UserIdentityContextFallback> readIdentityContextFallback(const Json &map) {
  const auto value =
      firstMapValue(map, {"identityContextFallback", "identity_context_fallback", "contextFallback", "context_fallback"});
  if (!value) return std::nullopt;
  return UserIdentityContextFallback::fromJson(*value);
}

std::optional<QString> identityContextIdFromPayload(const Json &payload) {
  const Json normalized = normalizePayloadMap(payload);
  if (const auto context = readIdentityContext(normalized)) {
    const QString id = context->contextId().trimmed();
    if (!id.isEmpty()) return id;
  }
  const Json *value = firstValue(normalized, {"activeContextId", "active_context_id", "contextId", "context_id"});
  if (value != nullptr && !value->is_null()) {
    const QString id = json::toText(value).trimmed();
    if (!id.isEmpty()) return id;
  }
  return std::nullopt;
}

bool isValidWorkspaceIdentityContext(const UserIdentityContext &context) {
  return context.isPersonalWorkspace() || (context.isWorkContext() && context.isOrganizationBound());
}

}  // namespace veltro::account::identity_payload
