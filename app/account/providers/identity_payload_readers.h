#pragma once
// Tolerant readers of the identity payloads the account state receives: user-info, identity-context
// list, permission summary and switch replies. The service nests the interesting part under several
// names and in camel or snake case; none of these readers ever fails.

#include "foundation/json/json.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_permission_summary.h"

#include <QList>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace veltro::account::identity_payload {

// Trimmed and lower-cased; "" for none.
[[nodiscard]] QString normalizeContextId(const std::optional<QString> &contextId);
[[nodiscard]] QString normalizeContextId(const QString &contextId);
// True only when the normalized `a` is not empty and equals the normalized `b`.
[[nodiscard]] bool matchesIdentityContextId(const std::optional<QString> &a, const std::optional<QString> &b);

// The value of the first key the map contains (a null value counts); null when none.
[[nodiscard]] const Json *firstValue(const Json &map, std::initializer_list<std::string_view> keys);
// The first value, in key order, that is a map; none when no key holds one.
[[nodiscard]] std::optional<Json> firstMapValue(const Json &map, std::initializer_list<std::string_view> keys);
// The payload with its nested "userInfo"/"user_info"/"identityContextSummary"/
// "identity_context_summary"/"data" map (the first one) laid over it. A non-map gives {}.
[[nodiscard]] Json normalizePayloadMap(const Json &payload);

// A map whose identity context key holds a map that names a non-blank context id: the only kind
// of user record the account state accepts from the server.
[[nodiscard]] bool userInfoPayloadHasExplicitIdentityContext(const Json &value);

[[nodiscard]] std::optional<UserIdentityContext> readIdentityContext(const Json &map);
[[nodiscard]] std::optional<UserPermissionSummary> readPermissionSummary(const Json &map);
// None when no list key is present; a map of contexts keyed by id reads as its values.
[[nodiscard]] std::optional<QList<UserIdentityContext>> readIdentityContextList(const Json &map);
[[nodiscard]] UserIdentityContext identityContextFromValue(const Json &value);
[[nodiscard]] std::optional<UserIdentityContextFallback> readIdentityContextFallback(const Json &map);
// The context id a payload names (its context, else its active/context id keys); none when blank.
[[nodiscard]] std::optional<QString> identityContextIdFromPayload(const Json &payload);

// The personal workspace context, or an organization-bound work context.
[[nodiscard]] bool isValidWorkspaceIdentityContext(const UserIdentityContext &context);

}  // namespace veltro::account::identity_payload
