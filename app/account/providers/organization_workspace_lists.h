#pragma once
// List operations on the organization workspaces the account state keeps (pure; the state itself
// lives in OrganizationWorkspaceState).

#include "account/models/organization_workspace.h"
#include "account/models/user_identity_context.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::account::organization_workspace_lists {

// The personal workspace followed by the list's non-personal entries.
[[nodiscard]] QList<OrganizationWorkspace> withPersonalWorkspace(const QList<OrganizationWorkspace> &list,
                                                                 const OrganizationWorkspace &personal);
// Every entry with isCurrent set exactly when it is the same organization as `workspace`.
[[nodiscard]] QList<OrganizationWorkspace> markCurrent(const QList<OrganizationWorkspace> &list,
                                                       const std::optional<OrganizationWorkspace> &workspace);
// The same organization's entry replaced by `workspace` marked current, every other entry not
// current; `workspace` appended (current) when missing.
[[nodiscard]] QList<OrganizationWorkspace> upsert(const QList<OrganizationWorkspace> &list,
                                                  const OrganizationWorkspace &workspace);
// The same organization's entry takes the workspace's id, context, name and raw map but keeps its
// own isCurrent; appended not current when missing.
[[nodiscard]] QList<OrganizationWorkspace> merge(const QList<OrganizationWorkspace> &list,
                                                 const OrganizationWorkspace &workspace);
// The first entry matching a valid workspace identity context; none for any other context.
[[nodiscard]] std::optional<OrganizationWorkspace> findMatching(const QList<OrganizationWorkspace> &list,
                                                                const UserIdentityContext &context);
// The first entry whose context id equals `contextId` (trimmed, any case); never for a blank id.
[[nodiscard]] std::optional<OrganizationWorkspace> findByContextId(const QList<OrganizationWorkspace> &list,
                                                                   const QString &contextId);
// The workspace is valid, the context is a valid workspace identity context and the two match.
[[nodiscard]] bool workspaceMatchesValidIdentityContext(const OrganizationWorkspace &workspace,
                                                        const UserIdentityContext &context);

}  // namespace veltro::account::organization_workspace_lists
