/*
 * Decides which write actions the interface offers a user and words the message shown when one is
 * withheld. A decision runs through ordered steps: external authorization, missing policy,
 * administrator, in some cases the personal access list, then the default for users without a
 * policy, and last a search of the granted codes for an alias of the action. The order matters,
 * since an early step settles cases that a later one would answer differently. No state is kept
 * beyond the constant alias lists, and everything else comes from the UserInfo passed in.
 */
#include "account/permission_gate.h"

#include "foundation/text/text_patterns.h"
#include "account/models/account_json_readers.h"
#include "account/models/user_info.h"

namespace veltro::account::permission_gate {

namespace {

QString clean(const QString &text) { return text::trimEcma(text); }

// The text under the first key that is present and not null.
QString rawText(const Json &raw, std::string_view key, std::string_view fallbackKey) {
  const Json *value = json::find(raw, key);
  if (value == nullptr || value->is_null()) value = json::find(raw, fallbackKey);
  return account_json::textOf(value);
}

// Duplicates are kept, for example "manage" from two lists. They cost a second lookup but cannot
// change an any-match answer.
QStringList joined(std::initializer_list<const QStringList *> sets) {
  QStringList result;
  for (const QStringList *set : sets) result += *set;
  return result;
}

// The user must not be null. The decisions below rely on isAdmin having returned true for null
// before they get here.
const UserPermissionSummary &summaryOf(const UserInfo *user) { return user->permissionSummary(); }

// A null user counts as administrator, so the decisions that reach this step allow the action when
// no user is given.
bool isAdmin(const UserInfo *user) { return user == nullptr || summaryOf(user).isAdmin(); }

bool inExternalAuthorization(const UserInfo *user) { return user != nullptr && user->isExternalAuthorizationContext(); }

// The common tail of the candidate decisions: the personal access list when it decides, else the
// explicit policy.
bool candidateDecision(const UserInfo *user, const QStringList &aclAliases, const QStringList &policyAliases) {
  // This comes before the administrator check, so even an administrator is refused while working
  // in an external authorization context.
  if (inExternalAuthorization(user)) return false;
  if (_isWritePermissionPolicyMissing(user)) return false;
  if (isAdmin(user)) return true;
  // An undecided list falls through to the next line, where a personal access list summary never
  // counts as an explicit policy. An action the list neither denies nor grants is therefore
  // allowed.
  if (const std::optional<bool> decided = _personalUserAclDecision(user, aclAliases)) return *decided;
  if (!hasExplicitPermissionActionPolicy(user)) return true;
  return _hasAnyPermissionAlias(summaryOf(user), policyAliases);
}

}  // namespace

// These are compared as plain text: "*" matches a granted entry "*" and is not expanded as a
// wildcard. As in the other lists, the static is built on the first call and the returned
// reference stays valid afterwards.
const QStringList &administratorAliases() {
  static const QStringList aliases = {"*", "all", "admin", "administrator"};
  return aliases;
}

// Broad write codes that open both uploading and editing of file details, because
// _canUseManagedFileWriteAction adds them for either action.
const QStringList &fileManagementAliases() {
  static const QStringList aliases = {"manage",      "write",       "edit",       "manageFiles", "files.manage",
                                      "file.manage", "files.write", "file.write", "files.edit",  "file.edit"};
  return aliases;
}

// Letter case needs no extra entries, since hasPermission ignores it: "file.uploadFile" also
// matches "FILE.UPLOADFILE".
const QStringList &fileUploadAliases() {
  static const QStringList aliases = {"upload",       "uploadFile",      "file.upload",
                                      "files.upload", "file.uploadFile", "files.uploadFile"};
  return aliases;
}

// Kept apart from the upload list so that a user granted only "rename" can edit details but not
// upload.
const QStringList &fileDetailsAliases() {
  static const QStringList aliases = {"update",
                                      "modify",
                                      "rename",
                                      "validity.edit",
                                      "documentValidity.edit",
                                      "file.update",
                                      "file.modify",
                                      "file.rename",
                                      "file.validity.edit",
                                      "file.documentValidity.edit",
                                      "files.update",
                                      "files.modify",
                                      "files.rename",
                                      "files.validity.edit",
                                      "files.documentValidity.edit"};
  return aliases;
}

// Bare verbs such as "create" or "submit" count here too, so a general grant opens reviews without
// an "eia." code.
const QStringList &reviewManagementAliases() {
  static const QStringList aliases = {"manage",        "write",         "edit",       "create",
                                      "submit",        "generate",      "eia.manage", "eia.write",
                                      "eia.create",    "eia.submit",    "eia.review.manage",
                                      "eia.review.write", "eia.review.create", "eia.review.submit"};
  return aliases;
}

// Joined with the review management list in canStartEiaReviewProject, so one code from either list
// is enough.
const QStringList &reviewUploadAliases() {
  static const QStringList aliases = {"review",     "upload",     "review.upload",           "eia.review",
                                      "eia.upload", "eia.review.upload", "eia.review.project.create"};
  return aliases;
}

// Dots, underscores and colons are not normalized when matching, which is why "candidate.submit"
// and "candidate_submit" both appear. A new spelling has to be added as its own entry. The list
// also serves result archive candidates, so additions widen both actions.
const QStringList &knowledgeCandidateAliases() {
  static const QStringList aliases = {"manage",
                                      "write",
                                      "edit",
                                      "create",
                                      "submit",
                                      "candidate.submit",
                                      "candidate_submit",
                                      "submitSecondaryKb",
                                      "submitSecondaryKbCandidate",
                                      "manageSecondaryKb",
                                      "secondary_kb.write",
                                      "secondary_kb.create",
                                      "secondary_kb.submit",
                                      "secondary_kb.candidate.submit",
                                      "secondary_kb.candidate_submit",
                                      "secondary_kb.feedback.submit",
                                      "secondary_kb:submit",
                                      "secondary_kb:candidate_submit",
                                      "ai.secondary_kb.write",
                                      "ai.secondary_kb.submit",
                                      "ai.secondary_kb.candidate.submit",
                                      "ai_secondary_kb_submit",
                                      "secondaryKbSubmit",
                                      "secondaryKnowledgeSubmit",
                                      "ai_result_archive.submit",
                                      "ai_result_archive.candidate.submit"};
  return aliases;
}

// Used only together with the knowledge candidate list. A code found only here, such as
// "archive.submit", opens archive candidates but not knowledge candidates.
const QStringList &resultArchiveAliases() {
  static const QStringList aliases = {"manage",
                                      "write",
                                      "edit",
                                      "create",
                                      "submit",
                                      "archive.write",
                                      "archive.submit",
                                      "archive.candidate.submit",
                                      "ai_result_archive.write",
                                      "ai_result_archive.submit",
                                      "ai_result_archive.candidate.submit",
                                      "ai.result_archive.write",
                                      "ai.result_archive.submit",
                                      "device_analysis.archive.submit",
                                      "device.analysis.archive.submit",
                                      "eia.review.archive.submit"};
  return aliases;
}

// The separator variants are needed for the same literal matching. A bare "submit" or "create" is
// enough to grant drafts.
const QStringList &authorizationDraftAliases() {
  static const QStringList aliases = {"manage",
                                      "write",
                                      "edit",
                                      "create",
                                      "submit",
                                      "draft.submit",
                                      "draft_submit",
                                      "submit_draft",
                                      "external_authorization.write",
                                      "external_authorization.create",
                                      "external_authorization.manage",
                                      "external_authorization.submit",
                                      "external_authorization.draft.submit",
                                      "external_authorization.draft_submit",
                                      "external_authorization.submit_draft",
                                      "external_authorization.action.submit_draft",
                                      "external_authorization.action.draft.submit",
                                      "external.authorization.draft.submit",
                                      "external.authorization.submit_draft",
                                      "external_authorization:draft_submit",
                                      "external_authorization:submit_draft"};
  return aliases;
}

// One match is enough, and an empty alias list gives false.
bool _hasAnyPermissionAlias(const UserPermissionSummary &summary, const QStringList &aliases) {
  for (const QString &alias : aliases) {
    if (summary.hasPermission(alias)) return true;
  }
  return false;
}

// One entry in any of the three lists makes the policy explicit, even if it is unrelated to the
// action asked for; roles do not count. A personal access list summary is excluded whatever its
// lists hold, because _personalUserAclDecision interprets it.
bool hasExplicitPermissionActionPolicy(const UserInfo *user) {
  if (user == nullptr || _isPersonalUserAclSummary(user)) return false;
  const UserPermissionSummary &summary = summaryOf(user);
  return !summary.permissionCodes().isEmpty() || !summary.allowedActions().isEmpty() ||
         !summary.grantedFeatures().isEmpty();
}

// Needs both a personal workspace and the stage name, which has no typed field and is therefore
// read from the raw object. The prefix test accepts longer names, so "q15_personal_user_acl_x"
// passes while "Q15_personal_user_acl" does not.
bool _isPersonalUserAclSummary(const UserInfo *user) {
  if (user == nullptr || !user->identityContext().isPersonalWorkspace()) return false;
  // Case counts here: the stage names are the server's constants.
  return clean(rawText(summaryOf(user).raw(), "aclStage", "acl_stage")).startsWith(QLatin1String("q15_personal_user_acl"));
}

// True means that writing must be refused because the context requires a policy and none was
// reported. For example, a non-administrator in organization collaboration with three empty lists
// gets true. A single permission code turns that into false, and the alias search then decides
// whether the code fits the action.
bool _isWritePermissionPolicyMissing(const UserInfo *user) {
  if (user == nullptr) return false;
  const UserIdentityContext &context = user->identityContext();
  if (context.isPersonalWorkspace()) return false;
  // The content check keeps an empty identity context from being treated as an external
  // authorization.
  const bool restrictedContext = user->isOrganizationCollaborationMode() ||
                                 (context.hasContent() && context.isExternalAuthorization());
  if (!restrictedContext) return false;
  if (summaryOf(user).isAdmin()) return false;
  return !hasExplicitPermissionActionPolicy(user);
}

// Collects trimmed, lower-case entries from all the given keys together, not just the first one
// found. An array contributes its items and an object the keys whose flag is set; a value of
// another type adds nothing. For example, {"Upload": true, "rename": 1, "edit": "true"} gives
// "upload" and "rename".
QSet<QString> _permissionRawStringSet(const Json &raw, const QStringList &keys) {
  QSet<QString> result;
  for (const QString &key : keys) {
    const Json *value = json::find(raw, key.toStdString());
    if (value == nullptr) continue;
    if (value->is_array()) {
      for (const Json &item : *value) {
        const QString text = clean(account_json::textOf(&item)).toLower();
        if (!text.isEmpty()) result.insert(text);
      }
    } else if (value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        const Json &flag = it.value();
        // Only true, a number equal to 1 and the exact text "1" count as set. The texts "true" and
        // " 1" do not.
        const bool granted = (flag.is_boolean() && flag.get<bool>()) || (flag.is_number() && flag.get<double>() == 1.0) ||
                             (flag.is_string() && flag.get<std::string>() == "1");
        if (!granted) continue;
        const QString text = clean(json::qstr(it.key())).toLower();
        if (!text.isEmpty()) result.insert(text);
      }
    }
  }
  return result;
}

// Has three answers: yes, no, or no value when the summary is not a personal access list or says
// nothing about the action. Callers must treat no value as "go on with the next rule", not as a
// refusal.
std::optional<bool> _personalUserAclDecision(const UserInfo *user, const QStringList &aliases) {
  if (!_isPersonalUserAclSummary(user)) return std::nullopt;
  const UserPermissionSummary &summary = summaryOf(user);
  // A failed read refuses at once, so grants still present in the summary are not used.
  if (clean(rawText(summary.raw(), "personalAclReadStatus", "personal_acl_read_status")).toLower() == u"failed") {
    return false;
  }
  // Lower case is needed here because the denied sets hold lower-case text and are compared by
  // exact equality.
  QSet<QString> wanted;
  for (const QString &alias : aliases) {
    const QString key = clean(alias).toLower();
    if (!key.isEmpty()) wanted.insert(key);
  }
  const QSet<QString> denied =
      _permissionRawStringSet(summary.raw(), {"deniedPermissionCodes", "denied_permission_codes"}) +
      _permissionRawStringSet(summary.raw(),
                              {"deniedActions", "denied_actions", "deniedAllowedActions", "denied_allowed_actions"}) +
      _permissionRawStringSet(summary.raw(), {"deniedFeatures", "denied_features", "deniedGrantedFeatures",
                                              "denied_granted_features"});
  // Denial is tested before grants and one shared alias is enough. With "submit" denied and "edit"
  // granted, an action that accepts both is refused. Since the callers include the administrator
  // aliases, a denied "*" refuses the action as well.
  if (denied.intersects(wanted)) return false;
  for (const QString &alias : wanted) {
    if (summary.hasPermission(alias)) return true;
  }
  // The list has no opinion, so the caller's own default applies.
  return std::nullopt;
}

// The shared rule for managed files; the caller supplies the aliases specific to its action.
bool _canUseManagedFileWriteAction(const UserInfo *user, const QStringList &aliases) {
  if (inExternalAuthorization(user)) return false;
  if (_isWritePermissionPolicyMissing(user)) return false;
  if (isAdmin(user)) return true;
  // Without a policy the answer depends on the mode: allowed outside organization collaboration,
  // refused within it. The user cannot be null here, because isAdmin has already returned for
  // null.
  if (!hasExplicitPermissionActionPolicy(user)) return !user->isOrganizationCollaborationMode();
  return _hasAnyPermissionAlias(summaryOf(user), joined({&administratorAliases(), &fileManagementAliases(), &aliases}));
}

bool canUploadManagedFile(const UserInfo *user) { return _canUseManagedFileWriteAction(user, fileUploadAliases()); }

bool canEditManagedFileMetadata(const UserInfo *user) {
  return _canUseManagedFileWriteAction(user, fileDetailsAliases());
}

// Follows the same opening steps as the file actions, but a user without a policy who gets past
// them is allowed whatever the mode.
bool canStartEiaReviewProject(const UserInfo *user) {
  if (inExternalAuthorization(user)) return false;
  if (_isWritePermissionPolicyMissing(user)) return false;
  if (isAdmin(user)) return true;
  // Collaboration and external contexts lacking a policy were refused two steps earlier unless
  // they are personal workspaces, so this default does not open them.
  if (!hasExplicitPermissionActionPolicy(user)) return true;
  return _hasAnyPermissionAlias(summaryOf(user),
                                joined({&administratorAliases(), &reviewManagementAliases(), &reviewUploadAliases()}));
}

// The same aliases serve the personal access list and the explicit policy, so a code means the
// same under both.
bool canSubmitSecondaryKbCandidate(const UserInfo *user) {
  const QStringList aliases = joined({&administratorAliases(), &knowledgeCandidateAliases()});
  return candidateDecision(user, aliases, aliases);
}

// Accepts all that canSubmitSecondaryKbCandidate accepts and the archive codes on top. For a
// personal access list the wider set also widens what can deny: a denied "archive.submit" blocks
// this action but not the knowledge candidate.
bool canSubmitAiResultArchiveCandidate(const UserInfo *user) {
  const QStringList aliases =
      joined({&administratorAliases(), &knowledgeCandidateAliases(), &resultArchiveAliases()});
  return candidateDecision(user, aliases, aliases);
}

bool canSubmitExternalAuthorizationDraft(const UserInfo *user) {
  // An external authorization context may submit drafts when its policy grants it.
  if (_isWritePermissionPolicyMissing(user)) return false;
  // Checked after the missing policy test, which itself lets administrators through, so an
  // administrator needs no listed codes.
  if (isAdmin(user)) return true;
  if (!hasExplicitPermissionActionPolicy(user)) return true;
  return _hasAnyPermissionAlias(summaryOf(user), joined({&administratorAliases(), &authorizationDraftAliases()}));
}

// Gives the exact opposite of canSubmitSecondaryKbCandidate by walking the same steps in the same
// order. A rule changed in candidateDecision must be changed here too, or the two answers drift
// apart. A null user is not restricted.
bool isSecondaryKbCandidateRestrictedByPermissionSummary(const UserInfo *user) {
  if (inExternalAuthorization(user)) return true;
  if (_isWritePermissionPolicyMissing(user)) return true;
  if (isAdmin(user)) return false;
  if (const std::optional<bool> decided =
          _personalUserAclDecision(user, joined({&administratorAliases(), &knowledgeCandidateAliases()}))) {
    return !*decided;
  }
  if (!hasExplicitPermissionActionPolicy(user)) return false;
  // Reached only with an explicit policy, so the call comes down to the alias search.
  return !canSubmitSecondaryKbCandidate(user);
}

// Builds "no such permission here, but you can still do this". Both parts are inserted as given,
// apart from trimming the permission name.
QString readOnlyPermissionReasonMessage(const QString &allowedAction, const QString &permissionName) {
  const QString name = clean(permissionName);
  // A space is added only before a Latin letter or digit: "AI 经验候选提交权限" gets one, "新建环评智审权限" does
  // not. The 0x80 bound is needed because Chinese characters also count as letters. The empty test
  // must come first, since front() needs a character.
  const bool spaced = !name.isEmpty() && name.front().unicode() < 0x80 && name.front().isLetterOrNumber();
  return QStringLiteral("当前工作区没有") + (spaced ? QStringLiteral(" ") : QString()) + name +
         QStringLiteral("，可继续") + allowedAction + QStringLiteral("。");
}

// Gives the scope in full-width brackets, or an empty text when there is no user or no usable
// scope, so the caller can append it unconditionally. Trimming serves only the blank test; the
// scope itself is inserted unchanged.
QString _externalAuthorizationScopeSuffix(const UserInfo *user) {
  if (user == nullptr) return {};
  const std::optional<QString> scope = user->currentExternalAuthorizationScopeSummaryOrNull();
  if (!scope || clean(*scope).isEmpty()) return {};
  return QStringLiteral("（") + *scope + QStringLiteral("）");
}

// The scope follows the allowed part and precedes the refused one. With the allowed text
// "仅允许查看授权范围内项目", the scope "A" and the action "新建环评智审", the result is
// "当前授权工作区仅允许查看授权范围内项目（A），不能新建环评智审。".
QString externalAuthorizationReadOnlyActionMessage(const UserInfo *user, const QString &action,
                                                   const QString &allowedText) {
  return QStringLiteral("当前授权工作区") + allowedText + _externalAuthorizationScopeSuffix(user) +
         QStringLiteral("，不能") + action + QStringLiteral("。");
}

// Chooses wording only and does not test whether the user is restricted; a permitted user would
// get a refusal text too. The same holds for the three messages below. A null user gets the
// general workspace text.
QString eiaReviewUploadRestrictionMessage(const UserInfo *user) {
  if (inExternalAuthorization(user)) {
    return externalAuthorizationReadOnlyActionMessage(user, QStringLiteral("新建环评智审"),
                                                      QStringLiteral("仅允许查看授权范围内项目"));
  }
  return readOnlyPermissionReasonMessage(QStringLiteral("查看已有项目"), QStringLiteral("新建环评智审权限"));
}

// Leaves out the allowed text in the external case, so the default from the declaration is used.
QString aiResultArchiveCandidateRestrictionMessage(const UserInfo *user) {
  if (inExternalAuthorization(user)) {
    return externalAuthorizationReadOnlyActionMessage(user, QStringLiteral("提交 AI 关键成果候选"));
  }
  return readOnlyPermissionReasonMessage(QStringLiteral("查看已有内容"), QStringLiteral("AI 关键成果候选提交权限"));
}

// Names experience and key results together in the external case, but only the experience
// permission in the general one.
QString secondaryKbCandidateRestrictionMessage(const UserInfo *user) {
  if (inExternalAuthorization(user)) {
    return externalAuthorizationReadOnlyActionMessage(user, QStringLiteral("提交 AI 经验或关键成果候选"));
  }
  return readOnlyPermissionReasonMessage(QStringLiteral("查看和复制回答"), QStringLiteral("AI 经验候选提交权限"));
}

QString externalAuthorizationDraftRestrictionMessage(const UserInfo *user) {
  if (inExternalAuthorization(user)) {
    return externalAuthorizationReadOnlyActionMessage(user, QStringLiteral("录入草稿"));
  }
  // A fixed sentence that, unlike the other general messages, suggests no action the user can
  // still take.
  return QStringLiteral("当前工作区没有外部授权草稿提交权限。");
}

}  // namespace veltro::account::permission_gate
