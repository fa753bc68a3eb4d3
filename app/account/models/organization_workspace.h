#pragma once
// One workspace a signed-in user can enter: the personal space or one organization ("unit" on the
// wire, "单位" in the interface), with the identity context through which the user works in it.

#include "foundation/json/json.h"
#include "account/models/organization_member_role.h"

#include <QString>
#include <optional>

namespace veltro::account {

class UserIdentityContext;

class OrganizationWorkspace {
 public:
  // An invalid workspace (no id, no context).
  OrganizationWorkspace() = default;

  // Reads a workspace through the merged view of its map (organization and identity-context sub-maps
  // under the map's own entries). Never fails.
  [[nodiscard]] static OrganizationWorkspace fromJson(const Json &map);
  [[nodiscard]] static OrganizationWorkspace personal(bool isCurrent = false);
  [[nodiscard]] OrganizationWorkspace copyWith(bool isCurrent) const;

  // The organization's root unit id ("personal" for the personal workspace).
  [[nodiscard]] const QString &id() const { return m_id; }
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] const QString &name() const { return m_name; }
  [[nodiscard]] bool isCurrent() const { return m_isCurrent; }
  // The map the workspace was read from (not its merged view).
  [[nodiscard]] const Json &raw() const { return m_raw; }

  [[nodiscard]] bool isPersonal() const;
  [[nodiscard]] bool isValid() const;
  [[nodiscard]] bool isAvailable() const;
  [[nodiscard]] bool matchesIdentityContext(const UserIdentityContext *context) const;
  [[nodiscard]] bool isSameOrganization(const OrganizationWorkspace &other) const;
  // The current user's role here; `member` when the map names none that parses.
  [[nodiscard]] OrganizationMemberRole memberRole() const;

  // The map with the entries of its "organization"/"workspace"/"unit" sub-map, then those of its
  // "identityContext"/"identity_context"/"context" sub-map, then its own (later entries win).
  [[nodiscard]] static Json mergedView(const Json &map);

  friend bool operator==(const OrganizationWorkspace &, const OrganizationWorkspace &) = default;

 private:
  QString m_id;
  QString m_contextId;
  QString m_name;
  bool m_isCurrent = false;
  Json m_raw = Json::object();
};

// Whether an identity context id names an organization: trimmed and lower-cased, it begins with
// "org_unit:", "org_member:", "organization:" or "org:".
[[nodiscard]] bool isOrganizationIdentityContextId(const QString &contextId);
// Whether an identity context id is the personal space ("personal", trimmed, any case).
[[nodiscard]] bool isPersonalIdentityContextId(const QString &contextId);

// The device map's identity context id: trimmed, or none when none or blank.
[[nodiscard]] std::optional<QString> normalizeDeviceMapIdentityContextId(const std::optional<QString> &text);
// Whether a device map request runs in the personal space.
[[nodiscard]] bool isPersonalDeviceMapIdentityContext(const std::optional<QString> &text);

}  // namespace veltro::account
