/*
 * Turns the service's permission object into typed flags, labels and lists, and back into JSON.
 * Reading also keeps the normalized source object in m_raw, and writing starts from it, so keys
 * without a field of their own survive a round trip. The permission gate depends on this, because
 * it reads its access list keys from raw(). The queries below work on the typed fields alone.
 */
#include "account/models/user_permission_summary.h"

#include "account/models/account_json_readers.h"

namespace veltro::account {

using namespace account_json;

namespace {

Json listJson(const QStringList &items) {
  Json list = Json::array();
  for (const QString &item : items) list.push_back(json::str(item));
  return list;
}

}  // namespace

// The name toJson writes comes first in each alias list, so keep the two methods in step when a
// field is added.
UserPermissionSummary UserPermissionSummary::fromJson(const Json &object) {
  UserPermissionSummary summary;
  if (!object.is_object()) return summary;
  summary.m_isAdmin = _parseBool(firstContained(object, {"isAdmin", "is_admin", "admin"}));
  summary.m_canSwitchContext = _parseBool(firstContained(
      object, {"canSwitchContext", "can_switch_context", "canSwitchIdentityContext", "can_switch_identity_context"}));
  summary.m_roleLabel = _readString(object, {"roleLabel", "role_label", "roleSummary", "role_summary"});
  summary.m_scopeLabel = _readString(object, {"scopeLabel", "scope_label", "scopeSummary", "scope_summary"});
  summary.m_roles = _readStringList(object, {"roles", "roleNames", "role_names", "roleLabels", "role_labels"});
  summary.m_roleCodes = _readStringList(object, {"roleCodes", "role_codes"});
  summary.m_permissionCodes = _readStringList(object, {"permissionCodes", "permission_codes", "permissions"});
  summary.m_allowedActions = _readStringList(object, {"allowedActions", "allowed_actions", "actions"});
  summary.m_grantedFeatures =
      _readStringList(object, {"grantedFeatures", "granted_features", "features"}, /*truthyMapKeys=*/true);
  summary.m_raw = _normalizeJsonMap(object);
  return summary;
}

// The typed values are written over the copy, so they win over a raw entry of the same name. Alias
// keys such as "is_admin" stay beside them unchanged.
Json UserPermissionSummary::toJson() const {
  Json result = m_raw.is_object() ? m_raw : Json::object();
  result["isAdmin"] = m_isAdmin;
  result["canSwitchContext"] = m_canSwitchContext;
  result["roleLabel"] = json::str(m_roleLabel);
  result["scopeLabel"] = json::str(m_scopeLabel);
  result["roles"] = listJson(m_roles);
  result["roleCodes"] = listJson(m_roleCodes);
  result["permissionCodes"] = listJson(m_permissionCodes);
  result["allowedActions"] = listJson(m_allowedActions);
  result["grantedFeatures"] = listJson(m_grantedFeatures);
  return result;
}

// Blank labels do not count and m_raw is not consulted, so an object holding only unknown keys has
// no content.
bool UserPermissionSummary::hasContent() const {
  return m_isAdmin || m_canSwitchContext || !trimmed(m_roleLabel).isEmpty() || !trimmed(m_scopeLabel).isEmpty() ||
         !m_roles.isEmpty() || !m_roleCodes.isEmpty() || !m_permissionCodes.isEmpty() || !m_allowedActions.isEmpty() ||
         !m_grantedFeatures.isEmpty();
}

// Roles and role codes are not searched. A blank name is refused first, since it would otherwise
// equal a blank entry.
bool UserPermissionSummary::hasPermission(const QString &name) const {
  const QString wanted = trimmed(name).toLower();
  if (wanted.isEmpty()) return false;
  for (const QStringList *list : {&m_permissionCodes, &m_allowedActions, &m_grantedFeatures}) {
    for (const QString &entry : *list) {
      if (trimmed(entry).toLower() == wanted) return true;
    }
  }
  return false;
}

// Goes from the most readable source to the least: label, first role, first role code, then a
// fixed text chosen by the admin flag. Only the label is trimmed; a role is returned as stored.
QString UserPermissionSummary::primaryRoleLabel() const {
  if (const QString label = trimmed(m_roleLabel); !label.isEmpty()) return label;
  if (!m_roles.isEmpty()) return m_roles.first();
  if (!m_roleCodes.isEmpty()) return m_roleCodes.first();
  return m_isAdmin ? QStringLiteral("管理员") : QStringLiteral("普通用户");
}

}  // namespace veltro::account
