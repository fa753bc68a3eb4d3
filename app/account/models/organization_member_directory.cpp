/*
 * Builds the whole directory from one reply in a fixed order, because each stage feeds the next.
 * Rows are read and deduplicated first, since the current user's row may have to supply the
 * reported role. That role and the creator flag give the actor role, which in turn gives the
 * default assignable roles. Only then can each row's rights be computed and the rows sorted. The
 * directory-wide manage and invite answers follow the reported role instead of the actor role.
 */
#include "account/models/organization_member_directory.h"

#include "account/models/organization_json_readers.h"

#include <QSet>
#include <algorithm>

namespace veltro::account {

using namespace organization_json;
namespace role = organization_member_role;

OrganizationMemberDirectory OrganizationMemberDirectory::fromJson(const Json &map) {
  const Json A = unwrapData(map);
  // Capabilities may come in their own map; top-level keys win over it.
  const Json B = overlay(readMap(A, {"capabilities", "memberCapabilities", "member_capabilities"}).value_or(Json::object()),
                         A);

  QList<OrganizationMember> rows;
  QSet<QString> seen;
  const Json *items = firstPresent(A, {"members", "organizationMembers", "organization_members", "items"});
  // A missing or non-array list gives an empty directory, while the other fields are still read.
  if (items != nullptr && items->is_array()) {
    for (const Json &item : *items) {
      if (!item.is_object()) continue;
      OrganizationMember member = OrganizationMember::fromJson(item);
      if (member.id().isEmpty() && member.displayName().isEmpty()) continue;
      // The prefixes keep ids and names from colliding. A row without an id is told apart by name
      // and role, so two id-less rows "Ann" with role member share the key "name:Ann:member" and
      // the first one stays.
      const QString key = !member.id().isEmpty()
                              ? QString(QStringLiteral("id:") + member.id())
                              : QString(QStringLiteral("name:") + member.displayName() + u':' +
                                        role::wireValue(member.role()));
      if (seen.contains(key)) continue;
      seen.insert(key);
      rows.append(std::move(member));
    }
  }

  // tryFromWire is used so that an unknown role text stays none and the current user's row gets
  // its turn; fromWire would turn it into member and end the search.
  std::optional<OrganizationMemberRole> reported =
      role::tryFromWire(readText(B, {"currentUserRole", "current_user_role", "actorRole", "actor_role"}));
  if (!reported) {
    for (const OrganizationMember &row : rows) {
      if (row.isCurrentUser()) {
        reported = row.role();
        break;
      }
    }
  }

  const bool isCreator = readBool(A, {"isCreator"});
  // The creator flag outranks a reported role, so a creator reported as viewer still acts as owner
  // on the rows. With neither, the actor is a plain member and gets no rights over any row.
  const OrganizationMemberRole actor =
      isCreator ? OrganizationMemberRole::owner : reported.value_or(OrganizationMemberRole::member);

  QList<OrganizationMemberRole> assignable;
  // The role defaults below apply only when the key is absent. A present value that is null, not
  // an array or without a known role leaves the list empty, which withdraws role editing from
  // every row.
  if (const Json *listed = firstPresent(B, {"assignableRoles", "assignable_roles"})) {
    if (listed->is_array()) {
      for (const Json &element : *listed) {
        // An element may be an object naming the role, a string, or another scalar taken as text;
        // unknown roles and repeats are dropped.
        const QString text = element.is_object() ? readText(element, {"value", "role", "roleKey", "role_key", "key"})
                             : element.is_string() ? json::qstr(element.get<std::string>())
                                                   : json::textOf(element);
        const std::optional<OrganizationMemberRole> parsed = role::tryFromWire(text);
        if (parsed && !assignable.contains(*parsed)) assignable.append(*parsed);
      }
    }
  } else {
    switch (actor) {
      case OrganizationMemberRole::owner:
        assignable = {OrganizationMemberRole::owner, OrganizationMemberRole::manager, OrganizationMemberRole::member,
                      OrganizationMemberRole::viewer};
        break;
      case OrganizationMemberRole::manager:
        assignable = {OrganizationMemberRole::member, OrganizationMemberRole::viewer};
        break;
      case OrganizationMemberRole::member:
      case OrganizationMemberRole::viewer:
        break;
    }
  }

  OrganizationMemberDirectory directory;
  for (const OrganizationMember &row : rows) directory.m_members.append(row.withDirectoryCapabilities(actor, assignable));
  // Rows that compare equal keep the order of the reply.
  std::stable_sort(directory.m_members.begin(), directory.m_members.end(),
                   [](const OrganizationMember &a, const OrganizationMember &b) {
                     return OrganizationMember::compareForDirectory(a, b) < 0;
                   });

  // The reported role decides here, not the actor role: a creator flag alone grants no management.
  directory.m_canManageMembers =
      readOptionalBool(B, {"canManageMembers", "can_manage_members", "manageMembers", "manage_members"});
  // An explicit flag wins. Without one, a reported manager gives true and a reported viewer false;
  // with no reported role the answer stays none, even for a creator.
  if (!directory.m_canManageMembers && reported) {
    directory.m_canManageMembers =
        *reported == OrganizationMemberRole::owner || *reported == OrganizationMemberRole::manager;
  }
  directory.m_canInviteMembers =
      readOptionalBool(B, {"canInviteMembers", "can_invite_members", "inviteMembers", "invite_members"});
  // Must follow the manage decision, which it inherits when true. Otherwise a known role gives
  // false and an unknown one leaves none.
  if (!directory.m_canInviteMembers) {
    if (directory.m_canManageMembers == true) {
      directory.m_canInviteMembers = true;
    } else if (reported) {
      directory.m_canInviteMembers = false;
    }
  }

  directory.m_isCreator = isCreator;
  directory.m_creatorKnown = readBool(A, {"creatorKnown"});
  const Json organization = readMap(A, {"organization"}).value_or(Json::object());
  directory.m_introduction = readText(organization, {"introduction"});
  // A missing or unparsable revision reads as 0, so 0 does not prove that the reply carried one.
  directory.m_revision = parseWholeNumber(readText(organization, {"revision"})).value_or(0);
  directory.m_announcement = OrganizationAnnouncement::fromNullableJson(readMap(organization, {"announcement"}));
  return directory;
}

}  // namespace veltro::account
