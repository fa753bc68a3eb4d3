/*
 * Works out from one reply which workspaces can be entered and which of them is current. The
 * available rows form the list, while the unavailable ones serve only to detect that a saved
 * choice no longer holds. A current candidate is sought in falling order of authority: the reply's
 * current map, a row marked current, the identity context, then the preferred context id. The
 * invalid flag overrides them all and leaves no current workspace. Whatever candidate remains must
 * also be found in the available list.
 */
#include "account/models/organization_workspace_snapshot.h"

#include "foundation/text/text_patterns.h"
#include "account/models/organization_json_readers.h"
#include "account/models/user_identity_context.h"

#include <QSet>

namespace veltro::account {

using namespace organization_json;

QList<OrganizationWorkspace> OrganizationWorkspaceSnapshot::workspaceList(const Json *items, bool includeUnavailable) {
  QList<OrganizationWorkspace> result;
  if (items == nullptr || !items->is_array()) return result;
  QSet<QString> seen;
  for (const Json &item : *items) {
    if (!item.is_object()) continue;
    OrganizationWorkspace workspace = OrganizationWorkspace::fromJson(item);
    if (!workspace.isPersonal() && (workspace.id().isEmpty() || workspace.contextId().isEmpty())) continue;
    // Filtering comes before the duplicate check, so an unavailable row does not use up its id: if
    // "7" appears first disabled and then enabled, the filtered list keeps the enabled one.
    if (!includeUnavailable && !workspace.isAvailable()) continue;
    if (seen.contains(workspace.id())) continue;
    seen.insert(workspace.id());
    result.append(std::move(workspace));
  }
  return result;
}

OrganizationWorkspaceSnapshot OrganizationWorkspaceSnapshot::fromJson(const Json &map,
                                                                      const std::optional<QString> &currentContextId,
                                                                      const UserIdentityContext *identityContext) {
  const Json P = unwrapData(map);
  const Json *items = firstPresent(P, {"organizations", "organizationList", "organization_list", "workspaces",
                                       "items", "units"});
  // The same rows are read twice, since the filtered list does not show what was left out.
  const QList<OrganizationWorkspace> A = workspaceList(items, false);
  QList<OrganizationWorkspace> U;
  for (const OrganizationWorkspace &workspace : workspaceList(items, true)) {
    if (!workspace.isAvailable()) U.append(workspace);
  }

  bool invalid = readBool(P, {"invalidSavedOrganization", "invalid_saved_organization", "savedOrganizationInvalid",
                              "saved_organization_invalid", "preferredOrganizationInvalid",
                              "preferred_organization_invalid"});

  std::optional<OrganizationWorkspace> candidate;
  if (const std::optional<Json> currentMap =
          readMap(P, {"currentOrganization", "current_organization", "currentWorkspace", "current_workspace",
                      "current", "selectedOrganization", "selected_organization"})) {
    const OrganizationWorkspace W = OrganizationWorkspace::fromJson(*currentMap);
    if (W.isValid() && W.isAvailable()) {
      candidate = W.copyWith(true);
    } else if (W.isValid() && !W.isPersonal()) {
      // A named organization that is out of force makes the saved choice invalid. A current map
      // lacking its ids is ignored instead, and the search goes on.
      invalid = true;
    }
  }

  if (!invalid && !candidate) {
    for (const OrganizationWorkspace &workspace : A) {
      if (workspace.isCurrent()) {
        candidate = workspace;
        break;
      }
    }
    // A null identity context matches nothing, so this step is then without effect.
    if (!candidate) {
      for (const OrganizationWorkspace &workspace : A) {
        if (workspace.matchesIdentityContext(identityContext)) {
          candidate = workspace;
          break;
        }
      }
    }
  }

  QString preferred = readText(P, {"currentContextId", "current_context_id", "activeContextId", "active_context_id",
                                   "preferredContextId", "preferred_context_id"});
  // The caller's id is only a fallback for a reply that names none.
  if (preferred.isEmpty()) preferred = text::trimEcma(currentContextId.value_or(QString()));

  // Runs after the candidate search because it can overturn it: when the preferred id or the
  // identity context points at an unavailable row, even a candidate from the reply's current map
  // is dropped.
  bool preferredUnavailable = false;
  for (const OrganizationWorkspace &workspace : U) {
    if (!preferred.isEmpty() && workspace.contextId() == preferred) preferredUnavailable = true;
    if (identityContext != nullptr && !identityContext->isPersonalWorkspace() &&
        workspace.matchesIdentityContext(identityContext)) {
      preferredUnavailable = true;
    }
  }
  if (preferredUnavailable) {
    candidate.reset();
    invalid = true;
  }

  // Last resort, which cannot run once the choice has been found invalid.
  if (!invalid && !candidate && !preferred.isEmpty()) {
    for (const OrganizationWorkspace &workspace : A) {
      if (workspace.contextId() == preferred) {
        candidate = workspace;
        break;
      }
    }
  }

  OrganizationWorkspaceSnapshot snapshot;
  if (candidate && !invalid) {
    // The row of the list is taken, not the candidate, so the current workspace carries the list's
    // data. If the reply names "7" as current but lists only "5", no current workspace is set and
    // the invalid flag stays false.
    for (const OrganizationWorkspace &workspace : A) {
      if (workspace.isSameOrganization(*candidate)) {
        snapshot.m_current = workspace.copyWith(true);
        break;
      }
    }
  }
  snapshot.m_workspaces = A;
  snapshot.m_invalidSavedOrganization = invalid;
  return snapshot;
}

// Returns the snapshot's own row, whose name and context id may differ from those of the argument.
std::optional<OrganizationWorkspace> OrganizationWorkspaceSnapshot::matchingOrganization(
    const OrganizationWorkspace &workspace) const {
  for (const OrganizationWorkspace &candidate : m_workspaces) {
    if (candidate.isSameOrganization(workspace)) return candidate;
  }
  return std::nullopt;
}

OrganizationWorkspaceMutation OrganizationWorkspaceMutation::fromJson(const Json &map) {
  Json unwrapped = unwrapData(map);
  if (const std::optional<Json> organization =
          readMap(unwrapped, {"organization", "workspace", "joinedOrganization", "joined_organization",
                              "createdOrganization", "created_organization"})) {
    // Here the organization's entries go on top, the reverse of mergedView. With "id" "99" in the
    // reply and "id" "7" in its organization, the workspace gets "7"; mergedView alone would let
    // "99" win.
    unwrapped = overlay(std::move(unwrapped), *organization);
  }
  OrganizationWorkspaceMutation mutation;
  mutation.m_workspace = OrganizationWorkspace::fromJson(unwrapped);
  return mutation;
}

}  // namespace veltro::account
