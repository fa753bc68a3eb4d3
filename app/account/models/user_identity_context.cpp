/*
 * Reads identity contexts from replies that spell their keys in several ways, classifies them as
 * personal, work or external authorization, and derives the texts shown for them. fromJson fills
 * the fields and keeps the normalized object; the classification tests then work on the trimmed,
 * lowercased id and type, and for external authorizations also on that kept object. External
 * authorization is tested before work, and work excludes personal, so the mode label follows from
 * that order. The list helpers build on fromJson and hasContent, and _ensurePersonalWorkspace then
 * settles the personal entry. The fallback notice is a separate record with the same read and
 * write pattern.
 */
#include "account/models/user_identity_context.h"

#include "account/models/account_json_readers.h"

#include <QStringList>

namespace veltro::account {

using namespace account_json;

namespace {

// UTF-16 text, turned into a QString through fromUtf16 wherever a personal context needs its
// label.
constexpr char16_t kPersonalLabel[] = u"个人";
// Must stay lowercase, since it is matched against lowercased ids; its length also marks where the
// number in the id begins.
constexpr std::string_view kExternalPrefix = "external_authorization:";

// For comparisons only: the stored fields keep the case they arrived in.
QString lowered(const QString &text) { return trimmed(text).toLower(); }

}  // namespace

UserIdentityContext UserIdentityContext::fromJson(const Json &object) {
  UserIdentityContext context;
  // An absent context reaches this point as a null Json and comes back empty, which callers detect
  // with hasContent.
  if (!object.is_object()) return context;
  context.m_contextId =
      _readString(object, {"contextId", "context_id", "identityContextId", "identity_context_id", "id"});
  context.m_identityType =
      _readString(object, {"identityType", "identity_type", "contextType", "context_type", "type"});
  // Needs the id and type read above, and either one is enough. The result decides three fields
  // below, so this has to stay between the two groups.
  const bool personal = lowered(context.m_contextId) == u"personal" || lowered(context.m_identityType) == u"personal";
  context.m_displayName = _readString(object, {"displayName", "display_name", "label", "name"});
  // For a personal context the summary, organization name and unit name are the fixed label,
  // whatever the reply says. With {"contextId": "Personal", "organizationName": "A"} the
  // organization name becomes "个人" and "A" remains only in the raw object. Code that wants a real
  // organization must therefore test for a personal context first.
  context.m_summary = personal ? QString::fromUtf16(kPersonalLabel)
                               : _readString(object, {"summary", "contextSummary", "context_summary",
                                                      "loginContextSummary", "login_context_summary",
                                                      "identityContextSummary", "identity_context_summary"});
  context.m_combinationName = _readString(
      object, {"combinationName", "combination_name", "activeCombinationName", "active_combination_name"});
  context.m_organizationId = _readString(object, {"organizationId", "organization_id", "orgId", "org_id"});
  context.m_organizationName =
      personal ? QString::fromUtf16(kPersonalLabel)
               : _readString(object, {"organizationName", "organization_name", "organizationDisplayName",
                                      "organization_display_name", "orgName", "org_name", "workspaceName",
                                      "workspace_name"});
  context.m_unitId = _readString(object, {"unitId", "unit_id", "enterpriseId", "enterprise_id"});
  context.m_unitName =
      personal ? QString::fromUtf16(kPersonalLabel)
               : _readString(object, {"unitName", "unit_name", "enterprise", "enterpriseName", "enterprise_name"});
  context.m_position = _readString(object, {"position", "jobTitle", "job_title", "roleName", "role_name"});
  context.m_status = _readString(
      object, {"status", "contextStatus", "context_status", "organizationStatus", "organization_status"});
  // Kept because the external authorization getters read keys that have no field of their own,
  // such as "source" or "subjectName".
  context.m_raw = _normalizeJsonMap(object);
  return context;
}

UserIdentityContext UserIdentityContext::personalWorkspaceDefault() {
  // Built once on first use and handed out by copy, so a caller can change its copy freely. The
  // display name comes from "label", and the unit name is also "个人" because fromJson sets it for
  // personal contexts.
  static const UserIdentityContext personal = fromJson(Json{
      {"contextId", "personal"},
      {"contextType", "personal"},
      {"identityType", "personal"},
      {"label", "个人"},
      {"summary", "个人"},
      {"organizationName", "个人"},
      {"workspaceName", "个人"},
      {"status", "active"},
  });
  return personal;
}

Json UserIdentityContext::toJson() const {
  // Starting from the raw object keeps the authorization keys that the getters need after a
  // reread. The keys set below are the first names in the alias lists of fromJson.
  Json result = m_raw.is_object() ? m_raw : Json::object();
  result["contextId"] = json::str(m_contextId);
  result["identityType"] = json::str(m_identityType);
  result["displayName"] = json::str(m_displayName);
  result["summary"] = json::str(m_summary);
  result["combinationName"] = json::str(m_combinationName);
  result["organizationId"] = json::str(m_organizationId);
  result["organizationName"] = json::str(m_organizationName);
  result["unitId"] = json::str(m_unitId);
  result["unitName"] = json::str(m_unitName);
  result["position"] = json::str(m_position);
  result["status"] = json::str(m_status);
  return result;
}

// Looks at the text fields only: whitespace does not count, and an object holding nothing but
// unknown keys is without content even though its raw object is filled.
bool UserIdentityContext::hasContent() const {
  for (const QString *field : {&m_contextId, &m_identityType, &m_displayName, &m_summary, &m_combinationName,
                               &m_organizationId, &m_organizationName, &m_unitId, &m_unitName, &m_position,
                               &m_status}) {
    if (!trimmed(*field).isEmpty()) return true;
  }
  return false;
}

// Repeats the test of fromJson on the stored fields, so the two must change together, or contexts
// would be classified one way and labelled another.
bool UserIdentityContext::isPersonalContext() const {
  return lowered(m_contextId) == u"personal" || lowered(m_identityType) == u"personal";
}

bool UserIdentityContext::isExternalAuthorization() const {
  // The view is passed with its length, because a string_view does not promise a terminating zero.
  if (lowered(m_contextId).startsWith(QLatin1String(kExternalPrefix.data(), kExternalPrefix.size()))) return true;
  const QString type = lowered(m_identityType);
  if (type == u"external_authorization" || type == u"externalauthorization") return true;
  // Last resort for entries whose id and type do not tell: the origin is looked up in the raw
  // object.
  const QString source = _readString(m_raw, {"source"}).toLower();
  return source == u"external_authorization" || source == u"q15_external_authorizations";
}

bool UserIdentityContext::isWorkContext() const {
  // These exclusions must come first. A personal context carries "个人" as organization and unit
  // name, so the name test at the end would otherwise report it as work; an external authorization
  // can name an organization too.
  if (isExternalAuthorization() || isPersonalContext()) return false;
  const QString type = lowered(m_identityType);
  if (type == u"organization" || type == u"org_member" || type == u"work" || type == u"authorized") return true;
  if (lowered(m_contextId).startsWith(QLatin1String("org_member:"))) return true;
  // With an unknown type and id, a non-blank organization or unit name is enough to count as work.
  return organizationNameOrNull().has_value() || unitNameOrNull().has_value();
}

bool UserIdentityContext::isOrganizationBound() const {
  // Three status words count as bound; an empty or unknown status does not.
  const QString status = lowered(m_status);
  return status == u"bound" || status == u"verified" || status == u"active";
}

std::optional<QString> UserIdentityContext::organizationNameOrNull() const {
  const QString name = trimmed(m_organizationName);
  if (name.isEmpty()) return std::nullopt;
  return name;
}

std::optional<QString> UserIdentityContext::unitNameOrNull() const {
  const QString name = trimmed(m_unitName);
  if (name.isEmpty()) return std::nullopt;
  return name;
}

QString UserIdentityContext::modeLabel() const {
  // External authorization is asked first, so it wins even if the id or type is personal. An empty
  // context fails both tests and ends as "个人态".
  if (isExternalAuthorization()) return QStringLiteral("授权态");
  if (isWorkContext()) return QStringLiteral("工作态");
  return QStringLiteral("个人态");
}

QString UserIdentityContext::workspaceName() const {
  if (isPersonalContext()) return QString::fromUtf16(kPersonalLabel);
  // The organization is preferred, then the unit, and the display name and summary serve only when
  // both names are empty.
  return _firstNonEmpty({m_organizationName, m_unitName, m_displayName, m_summary});
}

QString UserIdentityContext::label() const {
  // An external authorization is labelled by its subject and never by its summary or display name:
  // subject "A" gives "A 授权态", no subject gives the bare mode.
  if (isExternalAuthorization()) {
    if (const std::optional<QString> subject = externalAuthorizationSubjectOrNull()) {
      return *subject + QStringLiteral(" 授权态");
    }
    return QStringLiteral("授权态");
  }
  if (const QString summary = trimmed(m_summary); !summary.isEmpty()) return summary;
  if (const QString name = trimmed(m_displayName); !name.isEmpty()) return name;
  QStringList parts;
  // Reached without a summary or display name. Blank parts are skipped so that no stray separator
  // appears: no combination, organization "A" and unit "B" give "A / B".
  for (const QString *part : {&m_combinationName, &m_organizationName, &m_unitName}) {
    if (!trimmed(*part).isEmpty()) parts.append(*part);
  }
  if (!parts.isEmpty()) return parts.join(QStringLiteral(" / "));
  const QString type = trimmed(m_identityType);
  if (type == u"personal") return QStringLiteral("个人身份");
  if (type == u"authorized") return QStringLiteral("授权身份");
  if (type == u"work") return QStringLiteral("工作身份");
  // Placeholder when neither a text nor a known type is available, so the label is not empty.
  return QStringLiteral("当前身份待补充");
}

std::optional<QString> UserIdentityContext::externalAuthorizationSubjectOrNull() const {
  // The keys below are meaningful only for an external authorization; for other contexts they are
  // ignored even if present.
  if (!isExternalAuthorization()) return std::nullopt;
  const QString direct = _readString(
      m_raw, {"subjectName", "subject_name", "authorizationSubjectName", "authorization_subject_name"});
  if (!direct.isEmpty()) return direct;
  // Without a direct name, the nested subject object is tried, where the plain key "name" is
  // accepted as well.
  if (const std::optional<Json> subject = _readMap(m_raw, {"subject", "authorizationSubject"})) {
    const QString name = _readString(*subject, {"subjectName", "subject_name", "name"});
    if (!name.isEmpty()) return name;
  }
  return std::nullopt;
}

std::optional<QString> UserIdentityContext::externalAuthorizationScopeSummaryOrNull() const {
  if (!isExternalAuthorization()) return std::nullopt;
  // Three places are tried in turn, and the first non-empty text wins: the context itself, its
  // permission summary, then the nested authorization object.
  QString text = _readString(m_raw, {"scopeSummary", "scope_summary", "authorizationScopeSummary",
                                     "authorization_scope_summary", "scopeLabel", "scope_label"});
  if (!text.isEmpty()) return text;
  if (const std::optional<Json> summary = _readMap(m_raw, {"permissionSummary", "permission_summary"})) {
    text = _readString(*summary, {"scopeLabel", "scope_label", "scopeSummary", "scope_summary"});
    if (!text.isEmpty()) return text;
  }
  if (const std::optional<Json> authorization = _readMap(m_raw, {"authorization", "externalAuthorization"})) {
    text = _readString(*authorization, {"scopeSummary", "scope_summary", "summary"});
    if (!text.isEmpty()) return text;
  }
  return std::nullopt;
}

std::optional<qint64> UserIdentityContext::externalAuthorizationId() const {
  if (!isExternalAuthorization()) return std::nullopt;
  const QString id = trimmed(m_contextId);
  if (id.toLower().startsWith(QLatin1String(kExternalPrefix.data(), kExternalPrefix.size()))) {
    // The prefix is 23 characters long, so "external_authorization:42" leaves "42" and gives 42.
    // Matching was done on a lowercased copy, but the ASCII prefix has the same length in the
    // original id.
    const std::optional<qint64> number = parseWholeNumber(id.mid(qsizetype(kExternalPrefix.size())));
    if (number && *number > 0) return number;
  }
  // Used when the type or source marks the authorization but the id carries no positive number;
  // "external_authorization:0" also ends up here. Zero and negative ids count as none.
  const std::optional<qint64> fromRaw = integerValue(firstContained(
      m_raw, {"externalAuthorizationId", "external_authorization_id", "authorizationId", "authorization_id"}));
  if (fromRaw && *fromRaw > 0) return fromRaw;
  return std::nullopt;
}

UserIdentityContext UserIdentityContext::_identityContextFromValue(const Json *value) {
  if (value != nullptr && value->is_object()) return fromJson(_normalizeJsonMap(*value));
  // The text goes into both display name and summary, so a bare string in a list still yields a
  // context with a label. Blank text gives a context without content, which the list reader drops.
  const std::string text = trimmed(textOf(value)).toStdString();
  return fromJson(Json{{"displayName", text}, {"summary", text}});
}

QList<UserIdentityContext> UserIdentityContext::_readIdentityContextList(const Json &object) {
  QList<UserIdentityContext> contexts;
  // The first key present decides, even if its value is null or an empty list; later aliases are
  // then not consulted.
  const Json *value = firstContained(
      object, {"availableContexts", "available_contexts", "identityContexts", "identity_contexts", "contexts"});
  if (value == nullptr || value->is_null()) return contexts;
  if (value->is_array()) {
    // Entries without content are dropped, but duplicates stay.
    for (const Json &item : *value) {
      UserIdentityContext context = _identityContextFromValue(&item);
      if (context.hasContent()) contexts.append(std::move(context));
    }
    return contexts;
  }
  if (value->is_object()) {
    // In an object each value is read as a context and its key is not kept.
    for (auto it = value->begin(); it != value->end(); ++it) {
      UserIdentityContext context = _identityContextFromValue(&it.value());
      if (context.hasContent()) contexts.append(std::move(context));
    }
    if (contexts.isEmpty()) {
      UserIdentityContext whole = fromJson(_normalizeJsonMap(*value));
      if (whole.hasContent()) contexts.append(std::move(whole));
    }
    return contexts;
  }
  // A single plain value becomes a list of one context, unless its text is blank.
  const QString text = trimmed(textOf(value));
  if (!text.isEmpty()) contexts.append(_identityContextFromValue(value));
  return contexts;
}

QList<UserIdentityContext> UserIdentityContext::_ensurePersonalWorkspace(const QList<UserIdentityContext> &contexts,
                                                                        const UserIdentityContext &current) {
  QList<UserIdentityContext> result;
  bool hasPersonal = false;
  for (const UserIdentityContext &context : contexts) {
    // Only personal entries are deduplicated; other contexts keep their order and any repeats.
    if (context.isPersonalWorkspace()) {
      if (hasPersonal) continue;
      hasPersonal = true;
      // Writing and rereading puts the eleven fields into the raw object and applies the fixed
      // personal label again.
      result.append(fromJson(context.toJson()));
      continue;
    }
    result.append(context);
  }
  if (!hasPersonal) {
    // Put in front so the user has a personal workspace to switch to: a list with only
    // "org_member:7", and that one current, becomes the default personal workspace followed by
    // "org_member:7".
    result.prepend(current.isPersonalWorkspace() ? fromJson(current.toJson()) : personalWorkspaceDefault());
  }
  return result;
}

UserIdentityContextFallback UserIdentityContextFallback::fromJson(const Json &object) {
  UserIdentityContextFallback fallback;
  // A missing notice gives the defaults, so didFallback is false and the texts are empty.
  if (!object.is_object()) return fallback;
  fallback.m_didFallback =
      _parseBool(firstContained(object, {"didFallback", "did_fallback", "fallback", "hasFallback", "has_fallback"}));
  fallback.m_requestedContextId =
      _readString(object, {"requestedContextId", "requested_context_id", "lastContextId", "last_context_id",
                           "previousContextId", "previous_context_id"});
  fallback.m_activeContextId =
      _readString(object, {"activeContextId", "active_context_id", "fallbackContextId", "fallback_context_id",
                           "currentContextId", "current_context_id"});
  fallback.m_reason = _readString(object, {"reason", "reasonCode", "reason_code"});
  fallback.m_warning = _readString(object, {"warning", "message", "displayMessage", "display_message"});
  fallback.m_raw = _normalizeJsonMap(object);
  return fallback;
}

Json UserIdentityContextFallback::toJson() const {
  // Same scheme as the context's toJson: unknown keys are kept and the five fields overwrite their
  // own names.
  Json result = m_raw.is_object() ? m_raw : Json::object();
  result["didFallback"] = m_didFallback;
  result["requestedContextId"] = json::str(m_requestedContextId);
  result["activeContextId"] = json::str(m_activeContextId);
  result["reason"] = json::str(m_reason);
  result["warning"] = json::str(m_warning);
  return result;
}

}  // namespace veltro::account
