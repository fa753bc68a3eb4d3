// The label logic of the current identity header (no widgets here, so it is easy to test).

#include "account/widgets/current_identity_context_header.h"

namespace veltro::account {

// Walks the values in the order given, so the order of the list is the priority. A blank text
// counts as absent and the result comes back trimmed: nullopt, "  " and " A " together give "A".
std::optional<QString> firstNonEmpty(std::initializer_list<std::optional<QString>> values) {
  for (const std::optional<QString> &value : values) {
    if (!value) continue;
    const QString trimmed = value->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

QList<CurrentIdentityContextHeaderLabel> currentIdentityContextHeaderLabelsForTesting(
    const std::optional<UserInfo> &userInfo) {
  // No user means no label, which hasCurrentIdentityContextHeader turns into no header.
  if (!userInfo) return {};
  // An identity context without content is treated as absent; type and id are then read from
  // activeIdentityType() and lastIdentityContext() instead.
  const std::optional<UserIdentityContext> context =
      userInfo->identityContext().hasContent() ? std::optional<UserIdentityContext>(userInfo->identityContext())
                                               : std::nullopt;
  const QString type =
      (context ? context->identityType() : userInfo->activeIdentityType()).trimmed().toLower();
  const QString contextId =
      (context ? context->contextId() : userInfo->lastIdentityContext()).trimmed().toLower();
  const bool external = userInfo->isExternalAuthorizationContext();
  const std::optional<QString> organizationForDisplay = userInfo->organizationNameForDisplayOrNull();

  // One sign is enough. An id such as "Org_Member:7" counts too, because contextId was put in
  // lower case above.
  const bool organization = type == u"organization" || type == u"org_member" || type == u"work" ||
                            contextId.startsWith(u"org_member:") || organizationForDisplay.has_value();
  // An external authorization context is kept out here even when it has an organization name, so
  // it reaches the shared label below.
  if (!external && organization) {
    std::optional<QString> contextOrganization;
    std::optional<QString> contextLabel;
    if (context) {
      contextOrganization = context->organizationName();
      contextLabel = context->label();
    }
    const QString text = firstNonEmpty({contextOrganization, organizationForDisplay, contextLabel})
                             .value_or(QStringLiteral("当前组织"));
    return {{text, kit::Icon::Building}};
  }
  if (external) return {{QStringLiteral("共享资料"), kit::Icon::FolderShared}};
  // Without a context, what is not an organization is shown as personal. A context of an unknown
  // type gets an empty list and so no header.
  if (type == u"personal" || contextId == u"personal" || !context) {
    return {{QStringLiteral("个人档案"), kit::Icon::Person}};
  }
  return {};
}

bool hasCurrentIdentityContextHeader(const std::optional<UserInfo> &userInfo) {
  return !currentIdentityContextHeaderLabelsForTesting(userInfo).isEmpty();
}

}  // namespace veltro::account
