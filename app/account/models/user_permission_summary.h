#pragma once
// The roles and permissions of one identity context, as the service reports them. The permission gate
// (utils/permission_gate.h) decides on top of it; the server still checks every write.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>

namespace veltro::account {

class UserPermissionSummary {
 public:
  // The empty summary: both flags no, empty labels and lists.
  UserPermissionSummary() = default;

  // Reads a summary object; an absent or non-object value gives the empty summary. Never fails.
  [[nodiscard]] static UserPermissionSummary fromJson(const Json &object);
  // A copy of `raw` with the nine fields set.
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] bool isAdmin() const { return m_isAdmin; }
  [[nodiscard]] bool canSwitchContext() const { return m_canSwitchContext; }
  [[nodiscard]] const QString &roleLabel() const { return m_roleLabel; }
  [[nodiscard]] const QString &scopeLabel() const { return m_scopeLabel; }
  [[nodiscard]] const QStringList &roles() const { return m_roles; }
  [[nodiscard]] const QStringList &roleCodes() const { return m_roleCodes; }
  [[nodiscard]] const QStringList &permissionCodes() const { return m_permissionCodes; }
  [[nodiscard]] const QStringList &allowedActions() const { return m_allowedActions; }
  [[nodiscard]] const QStringList &grantedFeatures() const { return m_grantedFeatures; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  [[nodiscard]] bool hasContent() const;
  // Whether a permission code, allowed action or granted feature equals the name (trimmed, any case).
  // Administrators and "*" get no special answer here.
  [[nodiscard]] bool hasPermission(const QString &name) const;
  [[nodiscard]] QString primaryRoleLabel() const;

  friend bool operator==(const UserPermissionSummary &, const UserPermissionSummary &) = default;

 private:
  bool m_isAdmin = false;
  bool m_canSwitchContext = false;
  QString m_roleLabel;
  QString m_scopeLabel;
  QStringList m_roles;
  QStringList m_roleCodes;
  QStringList m_permissionCodes;
  QStringList m_allowedActions;
  QStringList m_grantedFeatures;
  Json m_raw = Json::object();
};

}  // namespace veltro::account
