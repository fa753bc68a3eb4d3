#include "account/providers/organization_workspace_lists.h"

#include "foundation/json/json.h"
#include "account/providers/identity_payload_readers.h"

namespace veltro::account::organization_workspace_lists {

QList<OrganizationWorkspace> withPersonalWorkspace(const QList<OrganizationWorkspace> &list,
                                                   const OrganizationWorkspace &personal) {
  QList<OrganizationWorkspace> result{personal};
  for (const OrganizationWorkspace &entry : list) {
    if (!entry.isPersonal()) result.append(entry);
  }
  return result;
}

QList<OrganizationWorkspace> markCurrent(const QList<OrganizationWorkspace> &list,
                                         const std::optional<OrganizationWorkspace> &workspace) {
  QList<OrganizationWorkspace> result;
  result.reserve(list.size());
  for (const OrganizationWorkspace &entry : list) {
    result.append(entry.copyWith(workspace.has_value() && entry.isSameOrganization(*workspace)));
  }
  return result;
}

QList<OrganizationWorkspace> upsert(const QList<OrganizationWorkspace> &list, const OrganizationWorkspace &workspace) {
  QList<OrganizationWorkspace> result;
  bool found = false;
  for (const OrganizationWorkspace &entry : list) {
    if (entry.isSameOrganization(workspace)) {
      result.append(workspace.copyWith(true));
      found = true;
    } else {
      result.append(entry.copyWith(false));
    }
  }
  if (!found) result.append(workspace.copyWith(true));
  return result;
}

QList<OrganizationWorkspace> merge(const QList<OrganizationWorkspace> &list, const OrganizationWorkspace &workspace) {
  QList<OrganizationWorkspace> result;
  bool found = false;
  for (const OrganizationWorkspace &entry : list) {
    if (entry.isSameOrganization(workspace)) {
      // The workspace's own fields (read from its raw map) with the entry's current flag.
      result.append(workspace.copyWith(entry.isCurrent()));
      found = true;
    } else {
      result.append(entry);
    }
  }
  if (!found) result.append(workspace.copyWith(false));
  return result;
}

std::optional<OrganizationWorkspace> findMatching(const QList<OrganizationWorkspace> &list,
                                                  const UserIdentityContext &context) {
  if (!identity_payload::isValidWorkspaceIdentityContext(context)) return std::nullopt;
  for (const OrganizationWorkspace &entry : list) {
    if (entry.matchesIdentityContext(&context)) return entry;
  }
  return std::nullopt;
}

std::optional<OrganizationWorkspace> findByContextId(const QList<OrganizationWorkspace> &list,
                                                     const QString &contextId) {
  const QString wanted = contextId.trimmed().toLower();
  if (wanted.isEmpty()) return std::nullopt;
  for (const OrganizationWorkspace &entry : list) {
    if (entry.contextId().trimmed().toLower() == wanted) return entry;
  }
  return std::nullopt;
}

bool workspaceMatchesValidIdentityContext(const OrganizationWorkspace &workspace, const UserIdentityContext &context) {
  return workspace.isValid() && identity_payload::isValidWorkspaceIdentityContext(context) &&
         workspace.matchesIdentityContext(&context);
}

}  // namespace veltro::account::organization_workspace_lists
