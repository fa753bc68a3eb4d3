// Development service routes: sign-in, user, identity contexts and organizations.
//
// Demo accounts (development only; these secrets exist in this file and nowhere else):
//   13800000001 / Demo@2026  personal account with one organization membership (manager)
//   13800000002 / Demo@2026  no organization yet
//   13900000009 / Demo@2026  周明, the demo organization's creator (a second member to call),
//                            whose workbench actor is an internal collaborator ("isInternal")
//   13900000011 / Demo@2026  孙婷, a worker of the demo organization without team view (her own
//                            workbench and employee_today, work_routes.cpp); the member 吴楠 has no
//                            account, so that the member calls' scripted peer stays hers
// Code sign-in accepts the code 246810 for every account; the code request answers with the
// "simulated" delivery, so no text message is sent. The demo organization's invitation code is
// VELTRO2026. The member page's actions are answered too: "create_invite" (the unit's code, valid
// 7 days), "update_member", "remove_member", "update_profile" (409 on a stale "expectedRevision"),
// "send_action_code" and "leave" / "dissolve", which take the fixed demo code 246810.
//
// State lives in the shared DevState documents, so other route groups can read it:
//   document("accounts"):      {phone: {userId, name, enterprise, position, currentContextId}}
//   document("organizations"): {unitId: {unitId, name, introduction, revision, inviteCode,
//                                        members: [{memberId, phone, displayName, role, joinedAt,
//                                                   isCreator}]}}
// An organization identity context id is "org_member:" followed by the member id; an owner or
// manager also has the unit's management identity, "enterprise_management:" and the unit id.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QRegularExpression>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// Common URL prefix; path() joins it to a file name, so "login.php" is served at
// "/service_app_3/api/login.php".
const QString kApi = QStringLiteral("/service_app_3/api/");
constexpr char kDemoPassword[] = "Demo@2026";
constexpr char kDemoCode[] = "246810";
constexpr char kPersonal[] = "personal";
constexpr char kMemberPrefix[] = "org_member:";
// An owner's or manager's management identity: "enterprise_management:" and the unit id.
constexpr char kManagementPrefix[] = "enterprise_management:";
// The demo account also works under an outside grant (the external authorizations' record 3).
constexpr char kExternalContext[] = "external_authorization:3";
// The one phone the outside grant belongs to. isExternalContext() and availableContexts() both
// compare against it, so the grant is offered and accepted for the same account.
constexpr char kExternalPhone[] = "13800000001";

QString path(const char *fileName) { return kApi + QLatin1String(fileName); }

// Gives an empty string for a non-object, a missing key or a value that is not a JSON string, so
// callers need no checks of their own. A numeric id such as 1001 sent without quotes therefore
// reads as empty, not as "1001".
QString textOf(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// UTF-8 std::string, the form in which nlohmann::json holds keys and text; textOf() converts the
// other way.
std::string str(const QString &text) { return text.toStdString(); }

// The last return also catches "member" and unknown roles, so a role added elsewhere shows the
// plain member label until it gets a line here.
QString roleLabel(const QString &role) {
  if (role == u"owner") return QStringLiteral("单位创建者");
  if (role == u"manager") return QStringLiteral("单位管理员");
  if (role == u"viewer") return QStringLiteral("只读成员");
  return QStringLiteral("单位成员");
}

// Keeps the first three and last four digits: 13800000001 becomes 138****0001. With another length
// those two parts could overlap or reveal too much of a short number, so nothing of it is shown.
QString maskedPhone(const QString &phone) {
  if (phone.size() != 11) return QStringLiteral("***");
  return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

// Answers the account and organization routes from the shared DevState documents. Handlers look
// the documents up by name on each request, so a change made by one is seen by the next; only the
// two id counters are held in the object itself. The signed-in handlers take the phone that
// signedIn() resolved, and use it as the key into the accounts document.
class AccountRoutes {
 public:
  // Seeds before registerOn() can be called, so handlers find the demo accounts and the demo unit
  // in place from the first request.
  explicit AccountRoutes(DevState &state) : m_state(state) { seed(); }

  void registerOn(DevService &service);

  // Public and static because signedIn(), outside the class, sends it without having a routes
  // object.
  static ServerReply expiredReply() {
    return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
  }

 private:
  // Both accessors hand out references into the shared state, so assigning through them changes
  // the document. Indexing with an unknown key adds a null entry, which is why callers check the
  // phone or the membership first.
  Json &accounts() { return m_state.document(QStringLiteral("accounts")); }
  Json &organizations() { return m_state.document(QStringLiteral("organizations")); }

  // Adds only what is absent, so entries that are already in the documents keep their values. The
  // accounts must come before the saved identities, which are applied to existing accounts only.
  void seed() {
    // Anything but an object is replaced, since string keys on, say, an array would make
    // nlohmann::json throw.
    if (!accounts().is_object()) accounts() = Json::object();
    if (!organizations().is_object()) organizations() = Json::object();
    Json &users = accounts();
    if (!users.contains("13800000001")) {
      users["13800000001"] = Json{{"userId", 10001},
                                  {"name", "陈思远"},
                                  {"enterprise", "青禾环境科技有限公司"},
                                  {"position", "环保专员"},
                                  {"currentContextId", kPersonal}};
    }
    if (!users.contains("13800000002")) {
      users["13800000002"] = Json{{"userId", 10002},
                                  {"name", "林晓"},
                                  {"enterprise", ""},
                                  {"position", ""},
                                  {"currentContextId", kPersonal}};
    }
    if (!users.contains("13900000009")) {
      users["13900000009"] = Json{{"userId", 10003},
                                  {"name", "周明"},
                                  {"enterprise", "青禾环境科技有限公司"},
                                  {"position", "负责人"},
                                  {"currentContextId", kPersonal}};
    }
    if (!users.contains("13900000011")) {
      users["13900000011"] = Json{{"userId", 10004},
                                  {"name", "孙婷"},
                                  {"enterprise", "青禾环境科技有限公司"},
                                  {"position", "运行班组"},
                                  {"currentContextId", kPersonal}};
    }
    // The identity each account last switched to, kept across a restart as its sessions are.
    m_state.keepDocument(QStringLiteral("identitySelections"));
    Json &selections = m_state.document(QStringLiteral("identitySelections"));
    if (!selections.is_object()) selections = Json::object();
    // Skips phones without an account: indexing would create an entry holding nothing but a
    // context id, and login's contains() check would take it for an account. The id itself is not
    // checked against the memberships here; currentContextId() does that on first use and falls
    // back to the personal space.
    for (const auto &[phone, contextId] : selections.items()) {
      if (users.contains(phone) && contextId.is_string()) users[phone]["currentContextId"] = contextId;
    }
    Json &units = organizations();
    // Member ids must be unique across all units, because an "org_member:" context id carries no
    // unit id. The seeded 2000 to 2003 stay below the 2100 at which m_nextMemberId starts, as unit
    // 1001 stays below 1100.
    if (!units.contains("1001")) {
      units["1001"] = Json{
          {"unitId", "1001"},
          {"name", "青禾环境科技有限公司"},
          {"introduction", "专注工业园区环境监测与排污许可管理。"},
          {"revision", 1},
          {"inviteCode", "VELTRO2026"},
          {"members",
           Json::array({Json{{"memberId", "2000"}, {"phone", "13900000009"}, {"displayName", "周明"},
                             {"role", "owner"}, {"joinedAt", "2025-03-01T09:00:00+08:00"}, {"isCreator", true}},
                        Json{{"memberId", "2001"}, {"phone", "13800000001"}, {"displayName", "陈思远"},
                             {"role", "manager"}, {"joinedAt", "2025-03-02T10:30:00+08:00"}, {"isCreator", false}},
                        Json{{"memberId", "2002"}, {"phone", "13900000010"}, {"displayName", "吴楠"},
                             {"role", "member"}, {"joinedAt", "2025-04-18T14:00:00+08:00"}, {"isCreator", false}},
                        Json{{"memberId", "2003"}, {"phone", "13900000011"}, {"displayName", "孙婷"},
                             {"role", "member"}, {"joinedAt", "2025-05-06T09:00:00+08:00"}, {"isCreator", false}}})}};
    }
  }

  // Passes the same number for both numeric arguments of error(), so a refusal with 403 or 409
  // carries that value in both places.
  static ServerReply refused(const QString &message, int code = 400) { return DevService::error(message, code, code); }

  // ---- memberships and contexts

  struct Membership {
    // Key of the unit in the organizations document. A Membership holds copies of three texts and
    // no reference into the document, so it stays usable after the unit changes but does not
    // follow a later change of role.
    QString unitId;
    QString memberId;
    QString role;
  };

  // Goes through the members of all units and compares phones exactly; there is no index to keep
  // in step when members come or go. The result follows the order in which the units were added,
  // as ordered_json keeps it, and is empty for a phone that belongs to no unit.
  QList<Membership> membershipsOf(const QString &phone) {
    QList<Membership> result;
    for (auto &[unitId, unit] : organizations().items()) {
      for (const Json &member : unit["members"]) {
        if (textOf(member, "phone") == phone) {
          result.append({QString::fromStdString(unitId), textOf(member, "memberId"), textOf(member, "role")});
        }
      }
    }
    return result;
  }

  // Checks that a context id belongs to this phone and finds the membership behind it. For
  // 13800000001, a manager with member id 2001 in unit 1001, both "org_member:2001" and
  // "enterprise_management:1001" give the same membership; for the worker 13900000011 only
  // "org_member:2003" matches. The personal and the external context give nullopt, so callers test
  // for those separately.
  std::optional<Membership> membershipOfContext(const QString &phone, const QString &contextId) {
    for (const Membership &membership : membershipsOf(phone)) {
      if (QLatin1String(kMemberPrefix) + membership.memberId == contextId) return membership;
      // The role is read afresh on each call, so someone who loses the manager role also loses the
      // management identity, even if it was the current one.
      if (managesUnit(membership) && QLatin1String(kManagementPrefix) + membership.unitId == contextId) return membership;
    }
    return std::nullopt;
  }

  // Decides who gets a management identity. The organization actions and listMembers() spell out
  // the same two roles for themselves, so a new managing role has to be added there too.
  static bool managesUnit(const Membership &membership) { return membership.role == u"owner" || membership.role == u"manager"; }

  // The management identity of an owner or manager: the same organization, seen as its management.
  Json managementContext(const QString &phone, const Membership &membership) {
    // Starts from the member identity and overwrites only the id, type and the two labels. The
    // unit ids, names, position and status thus stay the same in both views.
    Json context = organizationContext(phone, membership);
    const QString name = textOf(organizations()[str(membership.unitId)], "name");
    context["contextId"] = str(QLatin1String(kManagementPrefix) + membership.unitId);
    context["identityType"] = "organization";
    context["displayName"] = str(name + QStringLiteral(" · 企业管理"));
    context["summary"] = str(name + QStringLiteral(" / 企业管理"));
    return context;
  }

  // Has no unit or organization id, unlike the contexts built from a membership.
  static Json personalContext() {
    return Json{{"contextId", kPersonal},  {"identityType", kPersonal}, {"displayName", "个人"},
                {"summary", "个人"},       {"organizationName", "个人"}, {"unitName", "个人"},
                {"status", "active"}};
  }

  // Builds the member identity. The membership must come from membershipsOf(), so that the unit
  // exists: indexing the mutable document with an unknown id would add an empty unit to it.
  Json organizationContext(const QString &phone, const Membership &membership) {
    const Json &unit = organizations()[str(membership.unitId)];
    const QString name = textOf(unit, "name");
    // The position comes from the account, so it is the same in each of the person's units; the
    // role comes from the membership and can differ between them.
    const QString position = textOf(accounts()[str(phone)], "position");
    return Json{{"contextId", str(QLatin1String(kMemberPrefix) + membership.memberId)},
                {"identityType", "org_member"},
                {"displayName", str(name + QStringLiteral(" · ") + roleLabel(membership.role))},
                {"summary", str(name + QStringLiteral(" / ") + roleLabel(membership.role))},
                {"organizationId", str(membership.unitId)},
                {"organizationName", str(name)},
                {"unitId", str(membership.unitId)},
                {"unitName", str(name)},
                {"rootUnitId", str(membership.unitId)},
                {"position", str(position)},
                {"status", "active"}};
  }

  // Needs both the right phone and the right id, so another account that sends this context id is
  // refused like any unknown one.
  static bool isExternalContext(const QString &phone, const QString &contextId) {
    return phone == QLatin1String(kExternalPhone) && contextId == QLatin1String(kExternalContext);
  }

  // Fixed data with no unit behind it. The number in "externalAuthorizationId" must agree with the
  // end of kExternalContext.
  static Json externalContext() {
    return Json{{"contextId", kExternalContext},
                {"identityType", "external_authorization"},
                {"displayName", "华清环境检测有限公司 授权态"},
                {"summary", "华清环境检测有限公司 授权态"},
                {"subjectName", "华清环境检测有限公司"},
                {"externalAuthorizationId", 3},
                {"scopeSummary", "环评报告、监测报告（只读）"},
                {"status", "active"}};
  }

  // Turns an id into the full context object. An id that fits nothing gives the personal context
  // without an error, so callers validate the id first, or the reply could name one context and
  // describe another.
  Json contextOf(const QString &phone, const QString &contextId) {
    if (isExternalContext(phone, contextId)) return externalContext();
    if (const std::optional<Membership> membership = membershipOfContext(phone, contextId)) {
      // Both identities of a manager lead to the same membership, so only the prefix of the id
      // tells which view was asked for.
      if (contextId.startsWith(QLatin1String(kManagementPrefix))) return managementContext(phone, *membership);
      return organizationContext(phone, *membership);
    }
    return personalContext();
  }

  // Personal comes first and is there for every account. For 13800000001 the seeded list is
  // personal, "org_member:2001", "enterprise_management:1001" and "external_authorization:3". The
  // ids offered here must be the ones membershipOfContext() and isExternalContext() accept, or a
  // client could not switch to them.
  Json availableContexts(const QString &phone) {
    Json contexts = Json::array({personalContext()});
    for (const Membership &membership : membershipsOf(phone)) {
      contexts.push_back(organizationContext(phone, membership));
      if (managesUnit(membership)) contexts.push_back(managementContext(phone, membership));
    }
    if (phone == QLatin1String(kExternalPhone)) contexts.push_back(externalContext());
    return contexts;
  }

  // A context that is gone (left organization) falls back to the personal space.
  QString currentContextId(const QString &phone) {
    // A reference, so the fallback below is written to the account and later requests see it as
    // well.
    Json &account = accounts()[str(phone)];
    const QString id = textOf(account, "currentContextId");
    // Leaving or dissolving a unit, or a lost manager role, does not touch the stored ids; they
    // are put right here when next read. A missing id reads as empty and falls back too. The
    // identitySelections document is left as it is, and a stale id restored from it at a start
    // ends in this branch again.
    if (id != QLatin1String(kPersonal) && !membershipOfContext(phone, id) && !isExternalContext(phone, id)) {
      account["currentContextId"] = kPersonal;
      return QString::fromLatin1(kPersonal);
    }
    return id;
  }

  // Describes what the phone may do in one context. The codes depend on the membership's role and
  // not on the prefix of the id, so a manager gets the same summary for the member and the
  // management identity.
  Json permissionSummary(const QString &phone, const QString &contextId) {
    if (isExternalContext(phone, contextId)) {
      return Json{{"isAdmin", false},
                  {"canSwitchContext", true},
                  {"roleLabel", "外部授权"},
                  {"scopeLabel", "环评报告、监测报告（只读）"},
                  {"permissionCodes", Json::array({"files.view", "external_authorization.draft.submit"})}};
    }
    const std::optional<Membership> membership = membershipOfContext(phone, contextId);
    // Covers the personal space and any id that is not the caller's. This summary has no
    // "permissionCodes" key at all, so a reader must cope with its absence.
    if (!membership) {
      return Json{{"isAdmin", false}, {"canSwitchContext", true}, {"roleLabel", "个人用户"}, {"scopeLabel", "个人空间"}};
    }
    const QString role = membership->role;
    Json codes = Json::array({"files.view"});
    // The codes build up by role: a viewer has only "files.view", a member has six codes, and a
    // manager or owner has seven with "files.manage".
    if (role != u"viewer") {
      for (const char *code : {"files.upload", "files.update", "eia.review.create", "secondary_kb.submit",
                               "ai_result_archive.submit"}) {
        codes.push_back(code);
      }
    }
    if (role == u"owner" || role == u"manager") codes.push_back("files.manage");
    // Only the owner counts as admin here. A manager has "files.manage" but gets "isAdmin" false,
    // so the two are not interchangeable.
    return Json{{"isAdmin", role == u"owner"},
                {"canSwitchContext", true},
                {"roleLabel", str(roleLabel(role))},
                {"scopeLabel", organizations()[str(membership->unitId)]["name"]},
                {"roles", Json::array({str(roleLabel(role))})},
                {"roleCodes", Json::array({str(role)})},
                {"permissionCodes", codes}};
  }

  // Builds the user object shared by both sign-ins and get_user_info. The phone must have an
  // account, because the fields below are read without a check for missing keys.
  Json userInfo(const QString &phone) {
    const Json &account = accounts()[str(phone)];
    // Resolved once and before the reply is built, so a stale id is already replaced and the
    // context, the last identity and the permissions all speak of the same one.
    const QString contextId = currentContextId(phone);
    const QDate today = QDate::currentDate();
    // Qt counts Monday as 1 and Sunday as 7. On a Wednesday this adds 1 - 3 = -2 days and on a
    // Sunday 1 - 7 = -6, so both land on the Monday of that week; six days later is the Sunday
    // used as "endDate".
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    // Name, enterprise, position, identity and quota week are looked up; tier, limits and usage
    // are constants, so uploads or AI calls do not move them. 10737418240 bytes are 10 GiB, more
    // than a 32-bit int holds, and the 268435456 used are 256 MiB.
    return Json{{"userId", account["userId"]},
                {"phonenum", str(phone)},
                {"name", account["name"]},
                {"enterprise", account["enterprise"]},
                {"position", account["position"]},
                {"identityContext", contextOf(phone, contextId)},
                {"availableContexts", availableContexts(phone)},
                {"lastIdentityContext", str(contextId)},
                {"permissionSummary", permissionSummary(phone, contextId)},
                {"identityContextFallback", Json{{"didFallback", false}}},
                {"apiCompatibility", Json{{"isCompatible", true}, {"requiresUpgrade", false}, {"apiVersion", "dev"}}},
                {"accountTier", "formal"},
                {"accountTierLabel", "正式账户"},
                {"storedAccountTier", "formal"},
                {"storedAccountTierLabel", "正式账户"},
                {"needsProfileCompletion", false},
                {"expiresAt", nullptr},
                {"isExpired", false},
                {"isLongTerm", true},
                {"baseLimits", Json{{"storageBytes", 10737418240LL}, {"aiLimit", 200}, {"aiWeeklyLimit", 200},
                                    {"aiUnlimited", false}, {"aiPeriodType", "week"}, {"aiPeriodLabel", "每周"}}},
                {"effectiveLimits", Json{{"storageBytes", 10737418240LL}, {"aiLimit", 200}, {"aiWeeklyLimit", 200},
                                         {"aiUnlimited", false}, {"aiPeriodType", "week"}, {"aiPeriodLabel", "每周"}}},
                {"usage", Json{{"storageUsedBytes", 268435456}, {"aiUsed", 12}, {"aiWeeklyUsed", 12},
                               {"aiPeriodType", "week"}}},
                {"quotaWindow", Json{{"periodType", "week"},
                                     {"periodLabel", "本周"},
                                     {"startDate", str(weekStart.toString(Qt::ISODate))},
                                     {"endDate", str(weekStart.addDays(6).toString(Qt::ISODate))}}},
                {"remark", ""}};
  }

  // One entry of the organization list. "isCurrent" compares with the member identity only, so it
  // is false while the caller works under the unit's management identity.
  Json workspaceEntry(const Membership &membership, const QString &currentId) {
    const Json &unit = organizations()[str(membership.unitId)];
    const QString contextId = QLatin1String(kMemberPrefix) + membership.memberId;
    return Json{{"rootUnitId", str(membership.unitId)},
                {"contextId", str(contextId)},
                {"name", unit["name"]},
                {"role", str(membership.role)},
                {"isCurrent", contextId == currentId},
                {"status", "active"},
                {"memberCount", unit["members"].size()}};
  }

  // ---- sign-in

  ServerReply signIn(const QString &phone) {
    // Shared end of both sign-ins. The callers have already checked that the phone has an account,
    // which userInfo() relies on.
    const QString token = m_state.createSession(phone);
    return DevService::ok(Json{{"sessionToken", str(token)}, {"userInfo", userInfo(phone)}});
  }

  // Accepts only the JSON boolean true; a missing key, the number 1 and the text "true" all count
  // as not accepted.
  static bool agreementAccepted(const Json &body) {
    const auto it = body.find("agreementAccepted");
    return it != body.end() && it->is_boolean() && it->get<bool>();
  }

  // The agreement is checked before the credentials, so without consent the reply is the same
  // whether or not the password is right.
  ServerReply login(const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return refused(QStringLiteral("请求格式错误"));
    if (!agreementAccepted(body)) return refused(QStringLiteral("请先阅读并同意隐私协议和数据协议"));
    const QString phone = textOf(body, "phonenum");
    // An unknown phone and a wrong password share one message. The contains() test also keeps
    // unknown phones away from signIn(), where indexing would add an account entry.
    if (!accounts().contains(str(phone)) || textOf(body, "password") != QLatin1String(kDemoPassword)) {
      return refused(QStringLiteral("手机号或密码错误"));
    }
    return signIn(phone);
  }

  // Compares with the fixed code and looks for no earlier code request, so it works without
  // calling sendCode() first. Unlike login(), it reports a phone without an account separately.
  ServerReply loginWithCode(const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return refused(QStringLiteral("请求格式错误"));
    if (!agreementAccepted(body)) return refused(QStringLiteral("请先阅读并同意隐私协议和数据协议"));
    const QString phone = textOf(body, "phonenum");
    if (!accounts().contains(str(phone))) return refused(QStringLiteral("该手机号尚未开通账号"));
    if (textOf(body, "code") != QLatin1String(kDemoCode)) return refused(QStringLiteral("验证码错误或已过期"));
    return signIn(phone);
  }

  // Checks only the form of the number and not whether it has an account; loginWithCode() reports
  // that. Nothing is stored. A body that is not an object needs no check of its own, since
  // textOf() gives an empty text that fails the pattern.
  ServerReply sendCode(const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    // Eleven digits, starting with 1 and then 3 to 9: 13800000001 passes and 12800000001 does not.
    // Static, so the pattern is built once.
    static const QRegularExpression mobile(QStringLiteral("^1[3-9]\\d{9}$"));
    if (!mobile.match(textOf(body, "phonenum")).hasMatch()) return refused(QStringLiteral("请输入正确的11位手机号"));
    return DevService::ok(Json{{"sent", true}, {"delivery", "simulated"}, {"retryAfterSeconds", 60}, {"expiresIn", 300}});
  }

  // Registered without signedIn(), so a caller whose session has already ended still gets a normal
  // reply.
  ServerReply logout(const ServerRequest &request) {
    m_state.endSession(DevState::bearerToken(request));
    return DevService::ok(Json::object());
  }

  // ---- user and identity

  ServerReply identityContexts(const QString &phone) {
    // Read before the reply is built, so all three fields already reflect a possible fallback to
    // the personal space.
    const QString current = currentContextId(phone);
    return DevService::ok(Json{{"activeContextId", str(current)},
                               {"identityContext", contextOf(phone, current)},
                               {"availableContexts", availableContexts(phone)}});
  }

  // The id is trimmed and lowercased before it is compared, which works because context ids
  // consist of lowercase prefixes and digits. A new kind of id has to keep to that.
  ServerReply switchContext(const QString &phone, const ServerRequest &request) {
    const QString target = textOf(DevService::bodyJson(request), "contextId").trimmed().toLower();
    // Refuses instead of falling back: contextOf() would describe an unknown id as the personal
    // space, and the reply would then claim a switch that did not happen.
    if (target != QLatin1String(kPersonal) && !membershipOfContext(phone, target) && !isExternalContext(phone, target)) {
      return refused(QStringLiteral("无权进入该工作区"), 403);
    }
    // The account entry is what running requests read; the selection below is what seed() reads at
    // the next start. Both are written, or the choice would either have no effect now or be lost
    // on a restart.
    accounts()[str(phone)]["currentContextId"] = str(target);
    m_state.document(QStringLiteral("identitySelections"))[str(phone)] = str(target);
    return DevService::ok(Json{{"switched", true},
                               {"requestedContextId", str(target)},
                               {"activeContextId", str(target)},
                               {"identityContext", contextOf(phone, target)},
                               {"availableContexts", availableContexts(phone)},
                               {"permissionSummary", permissionSummary(phone, target)},
                               {"identityContextFallback", Json{{"didFallback", false}}}});
  }

  // Lets the caller look at any of their own contexts without switching to it. With no "contextId"
  // in the query the current one is used; an id that is not theirs gets 403.
  ServerReply permissions(const QString &phone, const ServerRequest &request) {
    QString contextId = request.queryValue(QStringLiteral("contextId")).trimmed().toLower();
    if (contextId.isEmpty()) contextId = currentContextId(phone);
    if (contextId != QLatin1String(kPersonal) && !membershipOfContext(phone, contextId) &&
        !isExternalContext(phone, contextId)) {
      return refused(QStringLiteral("无权查看该工作区权限"), 403);
    }
    return DevService::ok(Json{{"contextId", str(contextId)}, {"permissionSummary", permissionSummary(phone, contextId)}});
  }

  // ---- organizations

  ServerReply organizationWorkspace(const QString &phone, const ServerRequest &request) {
    Json parameters = Json::object();
    // Brings both methods to one object, so the actions below read their parameters the same way.
    // Query values all become texts, and when a key is repeated the last one wins; a body keeps
    // its JSON types.
    if (request.method == "GET") {
      for (const auto &[key, value] : request.queryItems().queryItems(QUrl::FullyDecoded)) parameters[str(key)] = str(value);
    } else {
      parameters = DevService::bodyJson(request);
      if (!parameters.is_object()) return refused(QStringLiteral("请求格式错误"));
    }
    // Each action is tied to its method. Joining and creating are handled before the membership
    // check because the caller may not belong to any unit yet.
    const QString action = textOf(parameters, "action");
    if (action == u"list" && request.method == "GET") return listOrganizations(phone);
    if (action == u"list_members" && request.method == "GET") return listMembers(phone, textOf(parameters, "unitId"));
    if (action == u"join" && request.method == "POST") return join(phone, textOf(parameters, "inviteCode"));
    if (action == u"create" && request.method == "POST") return create(phone, textOf(parameters, "name"));
    if (request.method == "POST") {
      // The remaining actions work on one unit and first look for the caller's own membership in
      // it. A missing or unknown "unitId" finds none and is refused with 403, the same as someone
      // else's unit.
      const QString unitId = textOf(parameters, "unitId").trimmed();
      std::optional<Membership> own;
      for (const Membership &membership : membershipsOf(phone)) {
        if (membership.unitId == unitId) own = membership;
      }
      if (!own) return refused(QStringLiteral("你不是该单位成员"), 403);
      const bool manages = own->role == u"owner" || own->role == u"manager";
      // A reference into the document, so the changes below take effect at once. The membership
      // found above proves the unit exists, so indexing adds nothing.
      Json &unit = organizations()[str(unitId)];
      if (action == u"create_invite") {
        if (!manages) return refused(QStringLiteral("仅负责人和管理员可以邀请成员"), 403);
        const QString expires = QDateTime::currentDateTimeUtc().addDays(7).toString(Qt::ISODate);
        // Answers with the unit's one stored code, so repeated calls do not replace it; the seven
        // days are counted from the moment of the call.
        return DevService::ok(Json{{"invite", {{"code", unit["inviteCode"]}, {"expiresAt", str(expires)}}}});
      }
      if (action == u"update_member" || action == u"remove_member") {
        if (!manages) return refused(QStringLiteral("仅负责人和管理员可以管理成员"), 403);
        const QString memberId = textOf(parameters, "memberId").trimmed();
        // The new list is built aside and stored only after the loop, so a refusal in the middle
        // leaves the unit unchanged. A "memberId" that matches nobody stores the same list again
        // and still answers ok.
        Json kept = Json::array();
        // Taken by value on purpose: the role is changed on the copy, not on the stored member.
        for (Json member : unit["members"]) {
          if (textOf(member, "memberId") == memberId) {
            // Holds for the owner too: nobody can remove the creator or change their role through
            // these two actions. A member without the flag counts as not the creator.
            if (member.value("isCreator", false)) return refused(QStringLiteral("不能调整单位创建者"), 403);
            if (action == u"remove_member") continue;
            // A request without "role" sets the plain member role.
            member["role"] = parameters.value("role", "member");
          }
          kept.push_back(member);
        }
        unit["members"] = kept;
        return DevService::ok(Json{{"ok", true}});
      }
      if (action == u"update_profile") {
        // Guards against overwriting someone else's edit. With revision 1 stored, a save that
        // expects 1 succeeds and leaves 2; a second save still expecting 1 gets 409. A missing
        // "expectedRevision" counts as -1, which does not match a revision that starts at 1 and
        // only grows.
        if (parameters.value("expectedRevision", qint64(-1)) != unit.value("revision", qint64(0))) {
          return refused(QStringLiteral("介绍或公告已被他人修改，请刷新后重试"), 409);
        }
        // Both texts are replaced on each save, so a field left out of the request is cleared
        // rather than kept.
        unit["introduction"] = parameters.value("introduction", "");
        // The announcement has its own count: 1 for the first, then one more with each accepted
        // save, even if only the introduction changed. It is read before the announcement object
        // is replaced below, which would lose the old number.
        const qint64 version = unit.contains("announcement") && unit["announcement"].is_object()
                                   ? unit["announcement"].value("version", qint64(0)) + 1
                                   : 1;
        unit["announcement"] = Json{{"version", version}, {"text", parameters.value("announcementText", "")},
                                    {"publishedAt", str(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))}};
        unit["revision"] = unit.value("revision", qint64(0)) + 1;
        return DevService::ok(Json{{"ok", true}});
      }
      if (action == u"send_action_code") {
        // Nothing is sent or stored. For unit 1001 the id is "dev-challenge-1001", and the label
        // shows the caller's own masked number.
        return DevService::ok(Json{{"challengeId", "dev-challenge-" + unitId.toStdString()},
                                   {"phoneLabel", str(maskedPhone(phone))},
                                   {"retryAfterSeconds", 60}});
      }
      if (action == u"leave" || action == u"dissolve") {
        if (textOf(parameters, "code").trimmed() != u"246810") return refused(QStringLiteral("验证码错误或已过期"));
        if (action == u"dissolve") {
          // Ends the life of the object "unit" refers to, so it must not be used after this line.
          // Members who had the unit as their current identity fall back to personal when
          // currentContextId() next runs for them.
          organizations().erase(str(unitId));
        } else {
          Json kept = Json::array();
          for (const Json &member : unit["members"]) {
            // Removes the caller by phone, so no member id is needed in the request. The unit
            // stays, even if its list becomes empty.
            if (textOf(member, "phone") != phone) kept.push_back(member);
          }
          unit["members"] = kept;
        }
        return DevService::ok(Json{{"ok", true}});
      }
    }
    // Reached by unknown actions and by known ones sent with the wrong method, such as a GET with
    // "join". A POST gets here only after passing the membership check above.
    return refused(QStringLiteral("开发服务暂不支持该单位操作"));
  }

  // "currentOrganization" stays null while the current identity is not a member identity, for
  // example in the personal space.
  ServerReply listOrganizations(const QString &phone) {
    const QString current = currentContextId(phone);
    Json list = Json::array();
    Json currentEntry = nullptr;
    for (const Membership &membership : membershipsOf(phone)) {
      Json entry = workspaceEntry(membership, current);
      // Copied before the entry is moved into the list on the next line; after the move it would
      // no longer hold the data.
      if (entry["isCurrent"].get<bool>()) currentEntry = entry;
      list.push_back(std::move(entry));
    }
    return DevService::ok(
        Json{{"organizations", list}, {"currentOrganization", currentEntry}, {"currentContextId", str(current)}});
  }

  ServerReply listMembers(const QString &phone, const QString &unitId) {
    // Trimmed once and used for both the comparison and the lookup, so the unit found is the one
    // whose membership was checked.
    const QString id = unitId.trimmed();
    std::optional<Membership> own;
    for (const Membership &membership : membershipsOf(phone)) {
      if (membership.unitId == id) own = membership;
    }
    if (!own) return refused(QStringLiteral("无权查看该单位成员"), 403);
    const Json &unit = organizations()[str(id)];
    Json members = Json::array();
    bool isCreator = false;
    for (const Json &member : unit["members"]) {
      const bool self = textOf(member, "phone") == phone;
      // Describes the caller, not the member being listed. This and the fields below are read
      // without defaults, so code that adds a member must fill in every key, as seed() and
      // addMember() do.
      if (self) isCreator = member["isCreator"].get<bool>();
      // The user id the member routes use: the account's, else 20000 + the member id.
      const Json &accounts = m_state.document(QStringLiteral("accounts"));
      const std::string memberPhone = textOf(member, "phone").toStdString();
      // For 13800000001 this is the account's 10001; member 2002 has no account and gets 20000 +
      // 2002 = 22002. The contains() test is required because the document is const here, and
      // indexing a const object with a missing key is undefined in nlohmann::json.
      const qint64 userId = accounts.is_object() && accounts.contains(memberPhone)
                                ? accounts[memberPhone].value("userId", qint64(0))
                                : 20000 + textOf(member, "memberId").toLongLong();
      members.push_back(Json{{"memberId", member["memberId"]},
                             {"userId", userId},
                             {"displayName", member["displayName"]},
                             {"maskedPhone", str(maskedPhone(textOf(member, "phone")))},
                             {"role", member["role"]},
                             {"isCurrentUser", self},
                             {"status", "active"},
                             {"joinedAt", member["joinedAt"]},
                             {"isCreator", member["isCreator"]}});
    }
    const bool manages = own->role == u"owner" || own->role == u"manager";
    // "announcement" is null until the first update_profile, as new and seeded units have none.
    // The two "can" flags follow the same role test that the member actions apply.
    return DevService::ok(Json{{"organization", Json{{"unitId", str(id)},
                                                     {"name", unit["name"]},
                                                     {"introduction", unit["introduction"]},
                                                     {"announcement", unit.value("announcement", Json())},
                                                     {"revision", unit["revision"]}}},
                               {"currentUserRole", str(own->role)},
                               {"isCreator", isCreator},
                               {"creatorKnown", true},
                               {"canManageMembers", manages},
                               {"canInviteMembers", manages},
                               {"members", members}});
  }

  // Appends without looking for an existing membership; join() checks that first, and create()
  // passes a unit that is still empty. The current identity is not switched to the new unit.
  Json addMember(const QString &phone, const QString &unitId, const QString &role, bool creator) {
    Json &unit = organizations()[str(unitId)];
    const QString memberId = QString::number(m_nextMemberId++);
    const Json &account = accounts()[str(phone)];
    // The time is written with a fixed offset of 8 * 3600 seconds, giving the "+08:00" ending that
    // the seeded dates have, whatever zone the machine is in.
    unit["members"].push_back(Json{{"memberId", str(memberId)},
                                   {"phone", str(phone)},
                                   {"displayName", account["name"]},
                                   {"role", str(role)},
                                   {"joinedAt", str(QDateTime::currentDateTime().toOffsetFromUtc(8 * 3600).toString(Qt::ISODate))},
                                   {"isCreator", creator}});
    // Built after the member was appended, so "memberCount" already includes them.
    return workspaceEntry(Membership{unitId, memberId, role}, currentContextId(phone));
  }

  // Joining again is harmless: a caller who is already a member gets the existing entry back, with
  // their role and member id unchanged. Newcomers join as plain members.
  ServerReply join(const QString &phone, const QString &inviteCode) {
    const QString code = inviteCode.trimmed();
    // Stops an empty code here, since it would match a unit that has no "inviteCode" text.
    if (code.isEmpty()) return refused(QStringLiteral("请输入邀请码"));
    for (auto &[unitId, unit] : organizations().items()) {
      // Upper and lower case are treated alike, so "dev1100" finds the unit with the code DEV1100.
      if (textOf(unit, "inviteCode").compare(code, Qt::CaseInsensitive) != 0) continue;
      const QString id = QString::fromStdString(unitId);
      for (const Membership &membership : membershipsOf(phone)) {
        if (membership.unitId == id) {
          return DevService::ok(Json{{"organization", workspaceEntry(membership, currentContextId(phone))}});
        }
      }
      // Changes the member list inside this unit while the loop runs over the units. The set of
      // units stays the same, and the return ends the loop.
      return DevService::ok(Json{{"organization", addMember(phone, id, QStringLiteral("member"), false)}});
    }
    return refused(QStringLiteral("邀请码无效或已过期"));
  }

  // Names are trimmed before they are checked, so a name of spaces counts as empty. The limit of
  // 60 is in UTF-16 units, where a common Chinese character counts as one.
  ServerReply create(const QString &phone, const QString &name) {
    const QString clean = name.trimmed();
    if (clean.isEmpty()) return refused(QStringLiteral("请输入单位名称"));
    if (clean.size() > 60) return refused(QStringLiteral("单位名称不能超过60个字"));
    for (const auto &[unitId, unit] : organizations().items()) {
      // Names must be unique among all units, not only the caller's; the comparison is exact and
      // minds upper and lower case.
      if (textOf(unit, "name") == clean) return refused(QStringLiteral("单位名称已存在"));
    }
    // The first unit created gets the id 1100 and the invitation code DEV1100; building the code
    // from the id keeps it distinct from those of other created units.
    const QString unitId = QString::number(m_nextUnitId++);
    // Stored with an empty member list first, because addMember() looks the unit up and appends to
    // that list.
    organizations()[str(unitId)] = Json{{"unitId", str(unitId)},
                                        {"name", str(clean)},
                                        {"introduction", ""},
                                        {"revision", 1},
                                        {"inviteCode", str(QStringLiteral("DEV%1").arg(unitId))},
                                        {"members", Json::array()}};
    return DevService::ok(Json{{"organization", addMember(phone, unitId, QStringLiteral("owner"), true)}});
  }

  // Not owned. Handlers use it on each request, so the state has to outlive them.
  DevState &m_state;
  // Both counters live only in this object and start again at these values with a new one. They
  // begin above the seeded ids, and the member counter is shared by all units to keep
  // "org_member:" ids unique.
  int m_nextUnitId = 1100;
  int m_nextMemberId = 2100;
};

// Wraps a handler that needs a signed-in caller.
template <typename Handler>
DevService::Handler signedIn(DevState &state, Handler handler) {
  // Keeps a reference to the state, which must outlive the handler, and a copy of the wrapped
  // handler. The session is looked up on every request, so one that has ended gets the 401 reply
  // and the wrapped handler does not run.
  return [&state, handler](const ServerRequest &request) {
    const QString phone = state.phoneOf(request);
    if (phone.isEmpty()) return AccountRoutes::expiredReply();
    return handler(phone, request);
  };
}

// The first four routes take requests without a session, as sign-in has none yet. The others go
// through signedIn(). The lambdas hold a plain pointer to this object, so it must live as long as
// the service can call them.
void AccountRoutes::registerOn(DevService &service) {
  service.on("POST", path("login.php"), [this](const ServerRequest &request) { return login(request); });
  service.on("POST", path("login_with_code.php"), [this](const ServerRequest &request) { return loginWithCode(request); });
  service.on("POST", path("send_verification_code.php"), [this](const ServerRequest &request) { return sendCode(request); });
  service.on("POST", path("logout.php"), [this](const ServerRequest &request) { return logout(request); });
  // An alias for the lines below; what signedIn() captures is the DevState itself, so the handlers
  // stay valid after this function returns.
  DevState &state = m_state;
  service.on("GET", path("get_user_info.php"), signedIn(state, [this](const QString &phone, const ServerRequest &) {
               return DevService::ok(Json{{"userInfo", userInfo(phone)}});
             }));
  service.on("GET", path("user_identity_contexts.php"),
             signedIn(state, [this](const QString &phone, const ServerRequest &) { return identityContexts(phone); }));
  service.on("POST", path("switch_identity_context.php"),
             signedIn(state, [this](const QString &phone, const ServerRequest &request) {
               return switchContext(phone, request);
             }));
  service.on("GET", path("permission_summary.php"),
             signedIn(state, [this](const QString &phone, const ServerRequest &request) {
               return permissions(phone, request);
             }));
  // Registered for any method, because organizationWorkspace() checks the method together with the
  // action.
  service.on("*", path("organization_workspace.php"),
             signedIn(state, [this](const QString &phone, const ServerRequest &request) {
               return organizationWorkspace(phone, request);
             }));
}

}  // namespace

// Meant to be called once per service: each call creates its own routes object, with id counters
// that start from the beginning.
void registerAccountRoutes(DevService &service) {
  // The handlers point into the routes object; it goes with the service (after its server).
  auto *routes = new AccountRoutes(service.state());
  // destroyed is emitted from the QObject base destructor, when the service's own members are
  // already gone. Deleting the routes then works because their destructor does not touch m_state.
  QObject::connect(&service, &QObject::destroyed, [routes]() { delete routes; });
  routes->registerOn(service);
}

}  // namespace veltro::dev
