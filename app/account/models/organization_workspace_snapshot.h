#pragma once
// The organization workspaces the service lists for the user, with the one it considers current, and
// the result of joining or creating an organization.

#include "foundation/json/json.h"
#include "account/models/organization_workspace.h"

#include <QList>
#include <optional>

namespace veltro::account {

class UserIdentityContext;

class OrganizationWorkspaceSnapshot {
 public:
  OrganizationWorkspaceSnapshot() = default;

  // Reads the list reply. `currentContextId` is the caller's current identity context id and
  // `identityContext` its current context; both may be none.
  [[nodiscard]] static OrganizationWorkspaceSnapshot fromJson(const Json &map,
                                                              const std::optional<QString> &currentContextId,
                                                              const UserIdentityContext *identityContext);

  // Available workspaces in reply order, one per id.
  [[nodiscard]] const QList<OrganizationWorkspace> &workspaces() const { return m_workspaces; }
  [[nodiscard]] const std::optional<OrganizationWorkspace> &current() const { return m_current; }
  // The organization the user was last in can no longer be entered.
  [[nodiscard]] bool invalidSavedOrganization() const { return m_invalidSavedOrganization; }

  // The first listed workspace of the same organization.
  [[nodiscard]] std::optional<OrganizationWorkspace> matchingOrganization(const OrganizationWorkspace &workspace) const;

  // The workspaces of a list value: valid entries (a personal entry needs no id), the first of each
  // id, unavailable ones only when asked for.
  [[nodiscard]] static QList<OrganizationWorkspace> workspaceList(const Json *items, bool includeUnavailable);

 private:
  QList<OrganizationWorkspace> m_workspaces;
  std::optional<OrganizationWorkspace> m_current;
  bool m_invalidSavedOrganization = false;
};

class OrganizationWorkspaceMutation {
 public:
  // The organization that was joined or created; may be invalid when the reply carries none.
  [[nodiscard]] static OrganizationWorkspaceMutation fromJson(const Json &map);
  [[nodiscard]] const OrganizationWorkspace &workspace() const { return m_workspace; }

 private:
  OrganizationWorkspace m_workspace;
};

}  // namespace veltro::account
