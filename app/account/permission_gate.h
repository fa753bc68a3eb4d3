#pragma once
// Whether the signed-in user may start a write action in the current identity context, and the text
// to show when not. Pure functions over the current user information (nullptr when none is loaded
// yet). A client-side courtesy: the server still checks every write.
//
// The decisions share one structure: an external authorization is read-only; a work or authorized
// context without any permission policy is read-only; administrators may do everything; a context
// with an explicit policy must hold one of the action's aliases; the personal space under the per-user
// access list answers from that list.

#include "foundation/json/json.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::account {

class UserInfo;
class UserPermissionSummary;

namespace permission_gate {

// Alias sets, compared through UserPermissionSummary::hasPermission (trimmed, any case).
[[nodiscard]] const QStringList &administratorAliases();
[[nodiscard]] const QStringList &fileManagementAliases();
[[nodiscard]] const QStringList &fileUploadAliases();
[[nodiscard]] const QStringList &fileDetailsAliases();
[[nodiscard]] const QStringList &reviewManagementAliases();
[[nodiscard]] const QStringList &reviewUploadAliases();
[[nodiscard]] const QStringList &knowledgeCandidateAliases();
[[nodiscard]] const QStringList &resultArchiveAliases();
[[nodiscard]] const QStringList &authorizationDraftAliases();

// Building blocks.
[[nodiscard]] bool _hasAnyPermissionAlias(const UserPermissionSummary &summary, const QStringList &aliases);
[[nodiscard]] bool hasExplicitPermissionActionPolicy(const UserInfo *user);
[[nodiscard]] bool _isPersonalUserAclSummary(const UserInfo *user);
[[nodiscard]] bool _isWritePermissionPolicyMissing(const UserInfo *user);
// Every entry listed (or flagged true, 1 or "1") under any of the keys, trimmed and in lower case.
[[nodiscard]] QSet<QString> _permissionRawStringSet(const Json &raw, const QStringList &keys);
// Yes, no, or none (undecided).
[[nodiscard]] std::optional<bool> _personalUserAclDecision(const UserInfo *user, const QStringList &aliases);

// Decisions.
[[nodiscard]] bool _canUseManagedFileWriteAction(const UserInfo *user, const QStringList &aliases);
[[nodiscard]] bool canUploadManagedFile(const UserInfo *user);
[[nodiscard]] bool canEditManagedFileMetadata(const UserInfo *user);
[[nodiscard]] bool canStartEiaReviewProject(const UserInfo *user);
[[nodiscard]] bool canSubmitSecondaryKbCandidate(const UserInfo *user);
[[nodiscard]] bool canSubmitAiResultArchiveCandidate(const UserInfo *user);
[[nodiscard]] bool canSubmitExternalAuthorizationDraft(const UserInfo *user);
[[nodiscard]] bool isSecondaryKbCandidateRestrictedByPermissionSummary(const UserInfo *user);

// Texts.
[[nodiscard]] QString readOnlyPermissionReasonMessage(const QString &allowedAction, const QString &permissionName);
[[nodiscard]] QString externalAuthorizationReadOnlyActionMessage(const UserInfo *user, const QString &action,
                                                                 const QString &allowedText =
                                                                     QStringLiteral("仅可查看授权范围"));
[[nodiscard]] QString _externalAuthorizationScopeSuffix(const UserInfo *user);
[[nodiscard]] QString eiaReviewUploadRestrictionMessage(const UserInfo *user);
[[nodiscard]] QString aiResultArchiveCandidateRestrictionMessage(const UserInfo *user);
[[nodiscard]] QString secondaryKbCandidateRestrictionMessage(const UserInfo *user);
[[nodiscard]] QString externalAuthorizationDraftRestrictionMessage(const UserInfo *user);

}  // namespace permission_gate
}  // namespace veltro::account
