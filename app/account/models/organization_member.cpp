/*
 * Turns one member row of a reply into typed fields, then derives what an acting user may do with
 * that row. These are two steps: fromJson records the flags the row carries, and
 * withDirectoryCapabilities later combines them with a role rule. Until that second step has run,
 * canBeManaged reflects the row's flags alone. Creator mark, join time and user id are not cached
 * but read again from the stored row on each call.
 */
#include "account/models/organization_member.h"

#include "account/models/organization_json_readers.h"

namespace veltro::account {

using namespace organization_json;

namespace {

const Keys kEditKeys = {"canEditRole", "can_edit_role", "canUpdateRole", "can_update_role", "canEdit", "can_edit"};
const Keys kRemoveKeys = {"canRemove", "can_remove", "removable"};

}  // namespace

OrganizationMember OrganizationMember::fromJson(const Json &map) {
  const Json normalized = normalizeMap(map);
  Json view = Json::object();
  if (std::optional<Json> nested = readMap(normalized, {"user", "profile", "member"})) {
    view = overlay(std::move(view), *nested);
  }
  // The row goes on last so that its own entries beat the nested ones: with id "m1" in the row and
  // id "u9" under "user", the view's id is "m1".
  view = overlay(std::move(view), normalized);

  OrganizationMember member;
  member.m_id = readText(view, {"memberId", "member_id", "membershipId", "membership_id", "id"});
  member.m_displayName = readText(view, {"displayName", "display_name", "memberName", "member_name", "userName",
                                         "user_name", "name", "nickname"});
  member.m_accountLabel = readText(
      view, {"accountLabel", "account_label", "maskedPhone", "masked_phone", "phoneMasked", "phone_masked"});
  member.m_role = organization_member_role::fromWire(readText(view, {"role", "roleKey", "role_key"}));
  member.m_isCurrentUser = readBool(view, {"isCurrentUser", "is_current_user", "isSelf", "is_self", "current"});
  // Comparing the optional with false keeps a row enabled when no key is present or the text is
  // not understood; only an explicit no disables it.
  const bool disabled =
      readOptionalBool(view, {"isEnabled", "is_enabled", "enabled", "isActive", "is_active", "active", "memberEnabled",
                              "member_enabled", "membershipActive", "membership_active"}) == false;
  const bool removed =
      readOptionalBool(view, {"removed", "isRemoved", "is_removed", "revoked", "isRevoked", "is_revoked"}) == true;
  const bool unavailable = isUnavailableStatus(
      readText(view, {"membershipStatus", "membership_status", "memberStatus", "member_status", "status"}));
  member.m_isActive = !disabled && !removed && !unavailable;
  member.m_canEditRole = readOptionalBool(view, kEditKeys).value_or(false);
  // Presence is kept apart from the value: a null flag counts as present and reads as false, so it
  // later withholds the right, whereas a missing flag leaves the decision to the role rule.
  member.m_hasEditRoleFlag = firstPresent(view, kEditKeys) != nullptr;
  member.m_canRemove = readOptionalBool(view, kRemoveKeys).value_or(false);
  member.m_hasRemoveFlag = firstPresent(view, kRemoveKeys) != nullptr;
  // The row is stored rather than the view, so userId, joinedAt and isCreator do not see entries
  // of the nested maps.
  member.m_raw = normalized;
  return member;
}

OrganizationMember OrganizationMember::withDirectoryCapabilities(
    OrganizationMemberRole actorRole, const QList<OrganizationMemberRole> &assignableRoles) const {
  // An owner may act on rows of any role, a manager only on members and viewers.
  const bool roleAllows =
      actorRole == OrganizationMemberRole::owner ||
      (actorRole == OrganizationMemberRole::manager &&
       (m_role == OrganizationMemberRole::member || m_role == OrganizationMemberRole::viewer));
  const bool mayManage = !m_isCurrentUser && m_isActive && roleAllows;

  OrganizationMember copy = *this;
  // Editing also needs at least one role to hand out; removal does not.
  copy.m_canEditRole = mayManage && !assignableRoles.isEmpty() && (m_hasEditRoleFlag ? m_canEditRole : true);
  copy.m_canRemove = mayManage && (m_hasRemoveFlag ? m_canRemove : true);
  copy.m_assignableRoles = assignableRoles;
  return copy;
}

int OrganizationMember::compareForDirectory(const OrganizationMember &a, const OrganizationMember &b) {
  const bool aCreator = a.isCreator();
  const bool bCreator = b.isCreator();
  if (aCreator != bCreator) return aCreator ? -1 : 1;
  const std::optional<QDateTime> aJoined = a.joinedAt();
  const std::optional<QDateTime> bJoined = b.joinedAt();
  if (aJoined.has_value() != bJoined.has_value()) return aJoined ? -1 : 1;
  if (aJoined && bJoined && *aJoined != *bJoined) return *aJoined < *bJoined ? -1 : 1;
  // The id settles equal join times and rows that both lack one.
  return a.m_id.compare(b.m_id);
}

QString OrganizationMember::userId() const { return readText(m_raw, {"userId", "appUserId"}); }

std::optional<QDateTime> OrganizationMember::joinedAt() const {
  return parseDateTime(readText(m_raw, {"joinedAt", "joined_at"}));
}

bool OrganizationMember::isCreator() const { return readBool(m_raw, {"isCreator"}); }

bool OrganizationMember::canBeManaged() const {
  if (!m_isActive || m_id.isEmpty() || m_isCurrentUser) return false;
  return m_canEditRole || m_canRemove;
}

}  // namespace veltro::account
