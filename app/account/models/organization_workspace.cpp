/*
 * Reads a workspace from loosely shaped maps and answers whether it can be entered, which identity
 * context it belongs to and what role the user has there. Reading goes through mergedView, which
 * flattens the nested organization and context maps under the outer entries. Only the identifying
 * fields are stored; availability and role are worked out again from the raw map on each call. The
 * personal space is recognised by its context id alone and takes a short path through most checks.
 * The free functions at the end classify bare context ids by the same trimmed, case-blind
 * comparison.
 */
#include "account/models/organization_workspace.h"

#include "foundation/text/text_patterns.h"
#include "account/models/organization_json_readers.h"
#include "account/models/user_identity_context.h"

namespace veltro::account {

using namespace organization_json;

namespace {

QString lowered(const QString &text) { return text::trimEcma(text).toLower(); }

}  // namespace

// The overlay order sets the precedence: a name in the outer map beats one in the context, which
// beats one in the organization. Each sub-map is the first alias present, so a null "organization"
// hides a filled "workspace".
Json OrganizationWorkspace::mergedView(const Json &map) {
  Json merged = Json::object();
  if (std::optional<Json> organization = readMap(map, {"organization", "workspace", "unit"})) {
    merged = overlay(std::move(merged), *organization);
  }
  if (std::optional<Json> context = readMap(map, {"identityContext", "identity_context", "context"})) {
    merged = overlay(std::move(merged), *context);
  }
  return overlay(std::move(merged), map);
}

OrganizationWorkspace OrganizationWorkspace::fromJson(const Json &map) {
  const Json normalized = normalizeMap(map);
  const Json merged = mergedView(normalized);
  OrganizationWorkspace workspace;
  // The order of the aliases counts before the nesting level. With "id" "7" outside and
  // "rootUnitId" "3" in the organization map, the merged view holds both and the id becomes "3".
  workspace.m_id = readText(merged, {"rootUnitId", "root_unit_id", "rootOrganizationId", "root_organization_id",
                                     "unitId", "unit_id", "organizationUnitId", "organization_unit_id",
                                     "organizationId", "organization_id", "id"});
  workspace.m_contextId = readText(merged, {"contextId", "context_id", "identityContextId", "identity_context_id",
                                            "activeContextId", "active_context_id"});
  workspace.m_name = readText(merged, {"name", "rootUnitName", "root_unit_name", "rootOrganizationName",
                                       "root_organization_name", "unitName", "unit_name", "organizationName",
                                       "organization_name", "displayName", "display_name", "label"});
  workspace.m_isCurrent = readBool(merged, {"isCurrent", "is_current", "current", "selected", "active"});
  // Keeps the unmerged map, because isAvailable needs the sub-maps on their own.
  workspace.m_raw = normalized;
  return workspace;
}

OrganizationWorkspace OrganizationWorkspace::personal(bool isCurrent) {
  OrganizationWorkspace workspace;
  workspace.m_id = QStringLiteral("personal");
  workspace.m_contextId = QStringLiteral("personal");
  workspace.m_name = QStringLiteral("个人");
  workspace.m_isCurrent = isCurrent;
  // Gives the built-in personal workspace a raw map that also reads back as personal, since
  // fromJson finds the same "contextId" in it.
  workspace.m_raw = Json{{"contextId", "personal"},
                         {"identityType", "personal"},
                         {"ownerScope", "personal"},
                         {"workspaceType", "personal"},
                         {"isPersonalWorkspace", true}};
  return workspace;
}

// Only the field changes: a current marker inside the raw map stays as it was, so isCurrent is the
// value to ask.
OrganizationWorkspace OrganizationWorkspace::copyWith(bool isCurrent) const {
  OrganizationWorkspace copy = *this;
  copy.m_isCurrent = isCurrent;
  return copy;
}

bool OrganizationWorkspace::isPersonal() const { return lowered(m_contextId) == u"personal"; }

// The personal space needs no id, as its context id identifies it; an organization needs both.
bool OrganizationWorkspace::isValid() const { return isPersonal() || (!m_id.isEmpty() && !m_contextId.isEmpty()); }

// Any single sign of being out of force is enough to return false; missing or unreadable flags
// count as available. An organization without flags or statuses is therefore available.
bool OrganizationWorkspace::isAvailable() const {
  if (isPersonal()) return true;
  const Json M = mergedView(m_raw);
  const std::optional<Json> O = readMap(m_raw, {"organization", "workspace", "unit"});
  const std::optional<Json> C = readMap(m_raw, {"identityContext", "identity_context", "context"});

  if (readOptionalBool(M, {"isEnabled", "is_enabled", "organizationEnabled", "organization_enabled", "unitEnabled",
                           "unit_enabled", "workspaceEnabled", "workspace_enabled", "isActive", "is_active"}) ==
      false) {
    return false;
  }
  // Membership is tested apart from the organization's own flags, because an alias list stops at
  // its first present key and an enabled organization would hide a disabled membership.
  if (readOptionalBool(M, {"memberEnabled", "member_enabled", "membershipEnabled", "membership_enabled",
                           "memberActive", "member_active", "membershipActive", "membership_active",
                           "isMemberActive", "is_member_active"}) == false) {
    return false;
  }
  // The sub-maps are read directly, since an outer entry of the same name would mask theirs in the
  // merged view. The bare "enabled" and "active" are consulted only here; fromJson takes "active"
  // as a mark of the current workspace.
  for (const std::optional<Json> *sub : {&O, &C}) {
    if (*sub && readOptionalBool(**sub, {"enabled", "isEnabled", "is_enabled", "active", "isActive", "is_active"}) ==
                    false) {
      return false;
    }
  }
  if (readOptionalBool(M, {"disabled", "isDisabled", "is_disabled", "removed", "isRemoved", "is_removed", "revoked",
                           "isRevoked", "is_revoked"}) == true) {
    return false;
  }
  // Statuses are gathered from each level and tested one by one, so a good outer status does not
  // cover a bad one in the organization or context map.
  const QString statuses[] = {
      readText(M, {"organizationStatus", "organization_status", "unitStatus", "unit_status", "workspaceStatus",
                   "workspace_status"}),
      readText(M, {"membershipStatus", "membership_status", "memberStatus", "member_status", "relationStatus",
                   "relation_status"}),
      O ? readText(*O, {"status"}) : QString(),
      C ? readText(*C, {"status"}) : QString(),
      readText(M, {"status"}),
  };
  for (const QString &status : statuses) {
    if (isUnavailableStatus(status)) return false;
  }
  return true;
}

// Goes from the most to the least specific evidence: equal context ids settle it, then the root
// unit, then the unit or organization id. A differing context id is not a refusal by itself.
bool OrganizationWorkspace::matchesIdentityContext(const UserIdentityContext *context) const {
  if (context == nullptr) return false;
  if (isPersonal()) return context->isPersonalWorkspace();
  if (!context->isWorkContext()) return false;
  const QString contextId = text::trimEcma(context->contextId());
  if (!contextId.isEmpty() && contextId == m_contextId) return true;
  const QString rootUnitId = readText(context->raw(), {"rootUnitId", "root_unit_id", "rootOrganizationId",
                                                       "root_organization_id", "permissionRootUnitId",
                                                       "permission_root_unit_id"});
  // A root id decides alone, match or not. For workspace "10", a context with root "10" and unit
  // "12" matches; without the root, unit "12" would be compared and fail.
  if (!rootUnitId.isEmpty()) return rootUnitId == m_id;
  QString unitId = text::trimEcma(context->unitId());
  if (unitId.isEmpty()) unitId = text::trimEcma(context->organizationId());
  return unitId == m_id;
}

// Two personal workspaces are the same whatever their ids. For organizations the ids decide and
// the context ids are ignored, so different contexts of one organization count as equal.
bool OrganizationWorkspace::isSameOrganization(const OrganizationWorkspace &other) const {
  if (isPersonal() && other.isPersonal()) return true;
  if (isPersonal() != other.isPersonal()) return false;
  return m_id == other.m_id;
}

OrganizationMemberRole OrganizationWorkspace::memberRole() const {
  return organization_member_role::fromWire(
      readText(mergedView(m_raw), {"role", "roleKey", "role_key", "memberRole", "member_role", "currentUserRole",
                                   "current_user_role", "organizationRole", "organization_role"}));
}

bool isOrganizationIdentityContextId(const QString &contextId) {
  const QString id = lowered(contextId);
  // The colon is part of each prefix: "ORG:5" qualifies, "org5" does not.
  return id.startsWith(QLatin1String("org_unit:")) || id.startsWith(QLatin1String("org_member:")) ||
         id.startsWith(QLatin1String("organization:")) || id.startsWith(QLatin1String("org:"));
}

bool isPersonalIdentityContextId(const QString &contextId) { return lowered(contextId) == u"personal"; }

std::optional<QString> normalizeDeviceMapIdentityContextId(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  // Only the ends are trimmed; letter case is kept, so a caller comparing ids must fold it, as the
  // check below does.
  QString clean = text::trimEcma(*text);
  if (clean.isEmpty()) return std::nullopt;
  return clean;
}

bool isPersonalDeviceMapIdentityContext(const std::optional<QString> &text) {
  const std::optional<QString> id = normalizeDeviceMapIdentityContextId(text);
  return id && id->toLower() == u"personal";
}

}  // namespace veltro::account
