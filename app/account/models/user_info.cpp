/*
 * Builds the user's account record from a service reply or stored JSON text, writes it back, and
 * answers which identity the user is acting under. fromJson first settles the current identity
 * context, using the personal workspace when none is given, and then fills the flat identity
 * fields from both the reply and that context. copyWith swaps in new contexts or permissions and
 * derives those flat fields again. The getters prefer the context and fall back on the flat
 * fields, so the two have to be kept in step.
 */
#include "account/models/user_info.h"

#include "account/models/account_json_readers.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserInfo, "UserInfo")

namespace veltro::account {

using namespace account_json;

namespace {

// Treats a null value like a missing key, so the callers handle one case instead of two.
const Json *valueOf(const Json &object, std::string_view key) {
  const Json *value = json::find(object, key);
  return (value != nullptr && !value->is_null()) ? value : nullptr;
}

// The fallback applies only to a missing or null key; a value that is present is used as it
// stands, even when its text is empty.
QString textOrDefault(const Json &object, std::string_view key, const QString &fallback = {}) {
  const Json *value = valueOf(object, key);
  return value != nullptr ? textOf(value) : fallback;
}

std::optional<QString> trimmedOrNull(const QString &text) {
  QString clean = trimmed(text);
  if (clean.isEmpty()) return std::nullopt;
  return clean;
}

// A missing or non-object value is passed on as a null Json, so the record's own fromJson decides
// the defaults and has to accept null.
template <typename Record>
Record recordOf(const Json &object, std::string_view key) {
  const Json *value = json::find(object, key);
  return Record::fromJson(value != nullptr && value->is_object() ? *value : Json());
}

QString lowered(const QString &text) { return trimmed(text).toLower(); }

}  // namespace

// Goes through fromJson so that a default record equals one read from an empty object: personal
// workspace, "formal" tier and the nested records' own defaults.
UserInfo::UserInfo() : UserInfo(fromJson(Json::object())) {}

UserInfo UserInfo::fromJson(const Json &object) {
  // Static, so that the reference bound on the next line stays valid without copying the reply.
  static const Json kEmpty = Json::object();
  const Json &P = object.is_object() ? object : kEmpty;
  // The default constructor calls fromJson, so it must not be used here: it would recurse without
  // end.
  UserInfo info{Blank{}};

  info.m_phonenum = textOrDefault(P, "phonenum");
  info.m_name = textOrDefault(P, "name");
  info.m_enterprise = textOrDefault(P, "enterprise");

  // Read ahead of the identity fields, which use it as a source or as a fallback.
  UserIdentityContext C = UserIdentityContext::fromJson(
      _readMap(P, {"identityContext", "identity_context", "currentIdentityContext", "current_identity_context",
                   "activeIdentityContext", "active_identity_context"})
          .value_or(Json()));
  // From here on the context has content, so a record from fromJson has an identity even if the
  // reply names none.
  if (!C.hasContent()) C = UserIdentityContext::personalWorkspaceDefault();
  // A personal context holds the label "个人" as organization and unit name. The flag keeps that
  // label out of the organization and unit fields below, where it would win over a name given by
  // the reply.
  const bool personal = C.isPersonalWorkspace();

  info.m_organizationDisplayName =
      _firstNonEmpty({personal ? QString() : C.organizationName(),
                      _readString(P, {"organizationDisplayName", "organization_display_name", "organizationName",
                                      "organization_name", "orgName", "org_name"})});

  // Falls through display name, name, enterprise and phone number until one is non-empty. A blank
  // display name with name " A " gives "A"; only the phone number is taken untrimmed.
  info.m_displayName = trimmed(textOrDefault(P, "displayName"));
  if (info.m_displayName.isEmpty()) info.m_displayName = trimmed(info.m_name);
  if (info.m_displayName.isEmpty()) info.m_displayName = trimmed(info.m_enterprise);
  if (info.m_displayName.isEmpty()) info.m_displayName = info.m_phonenum;

  // Precedence differs by field. For the summary, the organization status and the last context id
  // the reply's own value wins and the context fills gaps; for the active names, the type and the
  // position the context wins.
  info.m_loginContextSummary =
      _firstNonEmpty({_readString(P, {"loginContextSummary", "login_context_summary", "identityContextSummary",
                                      "identity_context_summary"}),
                      C.summary()});
  info.m_activeCombinationName = _firstNonEmpty(
      {C.combinationName(),
       _readString(P, {"activeCombinationName", "active_combination_name", "combinationName", "combination_name"})});
  info.m_activeOrganizationName = _firstNonEmpty(
      {personal ? QString() : C.organizationName(),
       _readString(P, {"activeOrganizationName", "active_organization_name", "organizationName", "organization_name"})});
  info.m_activeUnitName =
      _firstNonEmpty({personal ? QString() : C.unitName(),
                      _readString(P, {"activeUnitName", "active_unit_name", "unitName", "unit_name"})});
  info.m_activeIdentityType = _firstNonEmpty(
      {C.identityType(),
       _readString(P, {"activeIdentityType", "active_identity_type", "identityType", "identity_type"})});
  // Run after the current context is settled, because a list without a personal entry gets one in
  // front, copied from the current context if that is personal.
  info.m_availableContexts =
      UserIdentityContext::_ensurePersonalWorkspace(UserIdentityContext::_readIdentityContextList(P), C);

  const Json *id = valueOf(P, "userId");
  // A null "userId" also falls through to "id".
  if (id == nullptr) id = valueOf(P, "id");
  // A missing id or one that is not a whole number becomes 0, so 0 stands for no known user id.
  info.m_userId = id != nullptr ? parseWholeNumber(textOf(id)).value_or(0) : 0;

  info.m_position = _firstNonEmpty({C.position(), _readString(P, {"position", "jobTitle", "job_title"})});
  info.m_organizationStatus = _firstNonEmpty(
      {_readString(P, {"organizationStatus", "organization_status", "orgStatus", "org_status"}), C.status()});
  info.m_lastIdentityContext = _firstNonEmpty(
      {_readString(P, {"lastIdentityContext", "last_identity_context", "activeContext", "active_context"}),
       C.contextId()});
  // The move has to stay below the last read of the context; a field filled from it further down
  // would see a moved-from value.
  info.m_identityContext = std::move(C);

  // An absent object is passed as null, and the record supplies its defaults. The next two records
  // are read the same way.
  info.m_permissionSummary = UserPermissionSummary::fromJson(
      _readMap(P, {"permissionSummary", "permission_summary", "permissionsSummary", "permissions_summary"})
          .value_or(Json()));
  info.m_apiCompatibility = UserApiCompatibility::fromJson(
      _readMap(P, {"apiCompatibility", "api_compatibility", "compatibility"}).value_or(Json()));
  info.m_identityContextFallback = UserIdentityContextFallback::fromJson(
      _readMap(P, {"identityContextFallback", "identity_context_fallback", "contextFallback", "context_fallback"})
          .value_or(Json()));
  // Receives the whole reply instead of a sub-object and may yield no prompt, in which case toJson
  // leaves the key out.
  info.m_annualReviewPrompt = AnnualReviewPrompt::fromResponseData(P);

  // Stored and current tier are read independently, each with its own default; neither is taken
  // from the other.
  info.m_storedAccountTier = textOrDefault(P, "storedAccountTier", QStringLiteral("formal"));
  info.m_storedAccountTierLabel = textOrDefault(P, "storedAccountTierLabel", QStringLiteral("正式账户"));
  info.m_accountTier = textOrDefault(P, "accountTier", QStringLiteral("formal"));
  info.m_accountTierLabel = textOrDefault(P, "accountTierLabel", QStringLiteral("正式账户"));

  info.m_needsProfileCompletion = _parseBool(json::find(P, "needsProfileCompletion"));
  info.m_isExpired = _parseBool(json::find(P, "isExpired"));
  info.m_isLongTerm = _parseBool(json::find(P, "isLongTerm"));
  // A blank date counts as no expiry date, so callers have one case to test.
  info.m_expiresAt = trimmedOrNull(textOrDefault(P, "expiresAt"));

  info.m_baseLimits = recordOf<UserQuotaLimits>(P, "baseLimits");
  info.m_extraLimits = recordOf<UserQuotaLimits>(P, "extraLimits");
  info.m_effectiveLimits = recordOf<UserQuotaLimits>(P, "effectiveLimits");
  info.m_usage = recordOf<UserQuotaUsage>(P, "usage");

  const Json *quotaWindow = json::find(P, "quotaWindow");
  const Json *weekWindow = json::find(P, "weekWindow");
  if (quotaWindow != nullptr && quotaWindow->is_object()) {
    info.m_quotaWindow = UserQuotaWindow::fromJson(*quotaWindow);
  } else if (weekWindow != nullptr && weekWindow->is_object()) {
    // A weekly window from older services: the week's own keys win over the defaults given here.
    Json window{{"periodType", "week"}, {"periodLabel", "每周"}};
    // Copied over the two defaults, so a week object with its own "periodLabel" keeps it, while
    // one without gets "每周".
    for (auto it = weekWindow->begin(); it != weekWindow->end(); ++it) window[it.key()] = it.value();
    info.m_quotaWindow = UserQuotaWindow::fromJson(window);
  } else {
    // Neither window is an object, so the record is built from null and takes its own defaults.
    info.m_quotaWindow = UserQuotaWindow::fromJson(Json());
  }

  info.m_remark = textOrDefault(P, "remark");
  return info;
}

std::optional<UserInfo> UserInfo::fromJsonString(const QString &text) {
  // Empty text means nothing is stored and is not logged as a decoding error.
  if (text.isEmpty()) return std::nullopt;
  try {
    const Json decoded = json::parse(text);
    // Checked before fromJson, which would turn an array or a number into a default user instead
    // of reporting that nothing was read.
    if (!decoded.is_object()) return std::nullopt;
    return fromJson(decoded);
  } catch (const std::exception &) {
    // The text holds personal data: name the failure only.
    qCDebug(lcUserInfo) << "Error decoding UserInfo from JSON string: malformed JSON text";
    return std::nullopt;
  }
}

// Writes the keys that fromJson looks up. The result starts from an empty object, so unknown
// top-level keys of the reply are lost, whereas the identity contexts keep theirs through their
// raw objects.
Json UserInfo::toJson() const {
  Json contexts = Json::array();
  for (const UserIdentityContext &context : m_availableContexts) contexts.push_back(context.toJson());
  Json result = Json::object();
  result["userId"] = m_userId;
  result["phonenum"] = json::str(m_phonenum);
  result["name"] = json::str(m_name);
  result["enterprise"] = json::str(m_enterprise);
  result["displayName"] = json::str(m_displayName);
  result["position"] = json::str(m_position);
  result["organizationDisplayName"] = json::str(m_organizationDisplayName);
  result["loginContextSummary"] = json::str(m_loginContextSummary);
  result["organizationStatus"] = json::str(m_organizationStatus);
  result["lastIdentityContext"] = json::str(m_lastIdentityContext);
  result["activeCombinationName"] = json::str(m_activeCombinationName);
  result["activeOrganizationName"] = json::str(m_activeOrganizationName);
  result["activeUnitName"] = json::str(m_activeUnitName);
  result["activeIdentityType"] = json::str(m_activeIdentityType);
  result["identityContext"] = m_identityContext.toJson();
  result["availableContexts"] = std::move(contexts);
  result["permissionSummary"] = m_permissionSummary.toJson();
  result["apiCompatibility"] = m_apiCompatibility.toJson();
  result["identityContextFallback"] = m_identityContextFallback.toJson();
  if (m_annualReviewPrompt) result["annualReviewPrompt"] = m_annualReviewPrompt->toJson();
  result["storedAccountTier"] = json::str(m_storedAccountTier);
  result["storedAccountTierLabel"] = json::str(m_storedAccountTierLabel);
  result["accountTier"] = json::str(m_accountTier);
  result["accountTierLabel"] = json::str(m_accountTierLabel);
  result["needsProfileCompletion"] = m_needsProfileCompletion;
  // Written as null when there is no date; fromJson reads null like a missing key, so the value
  // stays none on a reread.
  result["expiresAt"] = m_expiresAt ? json::str(*m_expiresAt) : Json();
  result["isExpired"] = m_isExpired;
  result["isLongTerm"] = m_isLongTerm;
  result["baseLimits"] = m_baseLimits.toJson();
  result["extraLimits"] = m_extraLimits.toJson();
  result["effectiveLimits"] = m_effectiveLimits.toJson();
  result["usage"] = m_usage.toJson();
  result["quotaWindow"] = m_quotaWindow.toJson();
  result["remark"] = json::str(m_remark);
  return result;
}

QString UserInfo::toJsonString() const { return json::dumpCompactText(toJson()); }

UserInfo UserInfo::copyWith(const Changes &changes) const {
  // Works on a copy, so the original record is untouched. A field left unset in the changes keeps
  // its present value, and the given context list is stored as it is, without the personal entry
  // check of fromJson.
  UserInfo copy = *this;
  if (changes.identityContext) copy.m_identityContext = *changes.identityContext;
  if (changes.availableContexts) copy.m_availableContexts = *changes.availableContexts;
  if (changes.identityContextFallback) copy.m_identityContextFallback = *changes.identityContextFallback;
  if (changes.permissionSummary) copy.m_permissionSummary = *changes.permissionSummary;
  // Has to follow the assignments, since it reads the new context. It runs even if no context was
  // given, so a login summary that the reply had set on its own is then replaced by the context's
  // summary.
  copy.deriveFromContext();
  return copy;
}

// Overwrites seven flat fields with the context's values, including empty ones, so nothing from
// the previous identity remains in them. This differs from fromJson, where the reply can fill
// gaps. The position and the organization display name are not touched here.
void UserInfo::deriveFromContext() {
  m_loginContextSummary = m_identityContext.summary();
  m_organizationStatus = m_identityContext.status();
  m_lastIdentityContext = m_identityContext.contextId();
  m_activeCombinationName = m_identityContext.combinationName();
  m_activeOrganizationName = m_identityContext.organizationName();
  m_activeUnitName = m_identityContext.unitName();
  m_activeIdentityType = m_identityContext.identityType();
}

std::optional<QString> UserInfo::nameOrNull() const { return trimmedOrNull(m_name); }
std::optional<QString> UserInfo::positionOrNull() const { return trimmedOrNull(m_position); }
std::optional<QString> UserInfo::organizationDisplayNameOrNull() const {
  return trimmedOrNull(m_organizationDisplayName);
}
std::optional<QString> UserInfo::activeOrganizationNameOrNull() const {
  return trimmedOrNull(m_activeOrganizationName);
}
std::optional<QString> UserInfo::activeUnitNameOrNull() const { return trimmedOrNull(m_activeUnitName); }

std::optional<UserIdentityContext> UserInfo::identityContextOrNull() const {
  // A record from fromJson has content here; an empty context can come in through copyWith.
  if (!m_identityContext.hasContent()) return std::nullopt;
  return m_identityContext;
}

bool UserInfo::isExternalAuthorizationContext() const {
  // The content test matters because a context can be marked external by the "source" key of its
  // raw object alone, and without any filled field it counts as no context.
  return m_identityContext.hasContent() && m_identityContext.isExternalAuthorization();
}

// The order decides what is shown. An external authorization hides the organization even if the
// flat fields name one. A personal context still shows a name held in the flat fields, but its own
// organization name is skipped, since that is only the label "个人".
std::optional<QString> UserInfo::organizationNameForDisplayOrNull() const {
  const bool hasContext = m_identityContext.hasContent();
  if (hasContext && m_identityContext.isExternalAuthorization()) return std::nullopt;
  if (std::optional<QString> name = organizationDisplayNameOrNull()) return name;
  if (std::optional<QString> name = activeOrganizationNameOrNull()) return name;
  if (hasContext && m_identityContext.isPersonalWorkspace()) return std::nullopt;
  if (hasContext) return trimmedOrNull(m_identityContext.organizationName());
  return std::nullopt;
}

bool UserInfo::hasOrganizationInfo() const { return organizationNameForDisplayOrNull().has_value(); }

QString UserInfo::currentIdentityModeLabel() const {
  // With a context the flat fields are not consulted. Without one, the rest of the method applies
  // similar tests to the flat type and the last context id: " Org_Member:7" is lowered to
  // "org_member:7" and gives "工作态".
  if (m_identityContext.hasContent()) return m_identityContext.modeLabel();
  const QString type = lowered(m_activeIdentityType);
  const QString last = lowered(m_lastIdentityContext);
  // Asked before the work test, as in modeLabel, so an external authorization is not taken for
  // work because of an organization name.
  if (type == u"external_authorization" || type == u"externalauthorization" ||
      last.startsWith(QLatin1String("external_authorization:"))) {
    return QStringLiteral("授权态");
  }
  if (type == u"organization" || type == u"org_member" || type == u"work" || type == u"authorized" ||
      last.startsWith(QLatin1String("org_member:")) || hasOrganizationInfo()) {
    return QStringLiteral("工作态");
  }
  return QStringLiteral("个人态");
}

bool UserInfo::isOrganizationCollaborationMode() const {
  // Compares the displayed text, so a changed wording of the work label has to be made here, in
  // currentIdentityModeLabel and in modeLabel together.
  return currentIdentityModeLabel() == u"工作态" && !isExternalAuthorizationContext();
}

QList<UserIdentityContext> UserInfo::switchableIdentityContexts() const {
  QList<UserIdentityContext> result;
  for (const UserIdentityContext &context : m_availableContexts) {
    // Contexts set through copyWith have not passed the list reader's filter, so empty ones are
    // left out here. The current context is not removed from the result.
    if (context.hasContent()) result.append(context);
  }
  return result;
}

std::optional<QString> UserInfo::currentExternalAuthorizationScopeSummaryOrNull() const {
  if (!isExternalAuthorizationContext()) return std::nullopt;
  // The context's own scope text is more specific and goes first; a blank one falls through to the
  // scope label of the permission summary, and if that is blank too there is none.
  if (std::optional<QString> scope = m_identityContext.externalAuthorizationScopeSummaryOrNull()) {
    if (std::optional<QString> clean = trimmedOrNull(*scope)) return clean;
  }
  return trimmedOrNull(m_permissionSummary.scopeLabel());
}

std::optional<qint64> UserInfo::currentExternalAuthorizationId() const {
  // None outside an external authorization; inside one the context's positive id is returned, or
  // none if it has no such id.
  if (!isExternalAuthorizationContext()) return std::nullopt;
  return m_identityContext.externalAuthorizationId();
}

}  // namespace veltro::account
