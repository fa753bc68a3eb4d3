#pragma once
// How the program names a person and their role, the same on every surface that shows the signed-in
// user (the header, the account panel and drawer, the organization page). The role names are those of
// the account panel: an organization's four roles in the enterprise's words.

#include "account/models/organization_member_role.h"

#include <QString>

namespace veltro::account {

class AuthProvider;

// "企业负责人", "企业管理员", "企业成员" or "企业只读成员".
[[nodiscard]] QString shownRoleName(OrganizationMemberRole role);

// A position or role text as shown: the service's organization words ("组织管理员") and the roles'
// wire names ("manager") become the enterprise's ("企业管理员"); any other text is kept.
[[nodiscard]] QString shownRoleLabel(const QString &label);

struct ShownPerson {
  QString name;
  QString role;
  bool signedIn = false;
};

// The signed-in user: the name, else the phone number, else "尚未登录"; the role: the identity
// context's position, else the user's, else the permission summary's role, else "尚未分配岗位",
// shown through shownRoleLabel. Not signed in: "尚未登录" and no role.
[[nodiscard]] ShownPerson shownPerson(const AuthProvider &auth);

}  // namespace veltro::account
