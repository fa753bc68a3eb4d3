#include "account/providers/person_names.h"

#include "account/providers/auth_provider.h"

namespace veltro::account {

namespace {

std::optional<QString> nonBlank(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

QString shownRoleName(OrganizationMemberRole role) {
  switch (role) {
    case OrganizationMemberRole::owner: return QStringLiteral("企业负责人");
    case OrganizationMemberRole::manager: return QStringLiteral("企业管理员");
    case OrganizationMemberRole::viewer: return QStringLiteral("企业只读成员");
    case OrganizationMemberRole::member: break;
  }
  return QStringLiteral("企业成员");
}

QString shownRoleLabel(const QString &label) {
  const QString text = label.trimmed();
  if (text == u"组织负责人") return shownRoleName(OrganizationMemberRole::owner);
  if (text == u"组织管理员") return shownRoleName(OrganizationMemberRole::manager);
  if (text == u"组织成员") return shownRoleName(OrganizationMemberRole::member);
  if (text == u"组织只读成员") return shownRoleName(OrganizationMemberRole::viewer);
  // Only the exact wire names: "member" is a role, "成员" a word someone chose.
  for (OrganizationMemberRole role : {OrganizationMemberRole::owner, OrganizationMemberRole::manager,
                                      OrganizationMemberRole::member, OrganizationMemberRole::viewer}) {
    if (text == organization_member_role::wireValue(role)) return shownRoleName(role);
  }
  return text;
}

ShownPerson shownPerson(const AuthProvider &auth) {
  ShownPerson person;
  const std::optional<UserInfo> &user = auth.hasUsableSession() ? auth.userInfo() : std::nullopt;
  if (!user) {
    person.name = QStringLiteral("尚未登录");
    return person;
  }
  person.signedIn = true;
  person.name = user->nameOrNull().value_or(user->phonenum().isEmpty() ? QStringLiteral("尚未登录") : user->phonenum());
  const std::optional<UserIdentityContext> context = user->identityContextOrNull();
  std::optional<QString> position;
  if (context) position = nonBlank(context->position());
  if (!position) position = user->positionOrNull();
  if (!position) {
    if (const std::optional<UserPermissionSummary> permissions = auth.permissionSummary()) {
      position = nonBlank(permissions->primaryRoleLabel());
    }
  }
  person.role = shownRoleLabel(position.value_or(QStringLiteral("尚未分配岗位")));
  return person;
}

}  // namespace veltro::account
