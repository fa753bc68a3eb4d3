// The user-information family: tolerant readers (first non-empty alias), identity contexts, the
// permission summary, the user record, the annual review prompt and the agreement consent hashes.

#include "foundation/crypto/crypto.h"
#include "account/models/account_json_readers.h"
#include "account/models/agreement_consent_payload.h"
#include "account/models/annual_review_prompt.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_info.h"
#include "account/models/user_permission_summary.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <limits>

using namespace veltro;
using namespace veltro::account;

namespace {

// Small JSON texts go through the account readers and model factories, and the getters are
// compared with the values the application relies on. Slots ending in _data fill a table, and the
// slot of the same name runs once per row, fetching its columns by name. Later checks write models
// back to JSON and read them again, which pins key order, unknown keys and defaults. The last
// group covers canonical sorting, the consent hashes and the request fields. Each slot builds its
// own values, so none depends on another having run.
Json parse(const char *text) { return json::parse(QByteArray(text)); }

// Keeps the order of the list and also empty ids, so one comparison checks membership, position
// and count together.
QStringList contextIds(const QList<account::UserIdentityContext> &contexts) {
  QStringList ids;
  for (const account::UserIdentityContext &context : contexts) ids << context.contextId();
  return ids;
}

}  // namespace

// In account_models_checks.cpp: moc cannot read their designated initialisers and escaped raw strings.
void checkCopyWithRederivesContextFields();
// Stays outside the unnamed namespace, since the definition is in another source file and the
// linker has to match the two.
void checkCanonicalSnapshotHash();

class AccountModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // ---- shared readers ----

  void readString_data() {
    // Column names and types have to agree with the QFETCH lines of the test slot. Qt checks them
    // only at run time.
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("expected");
    // The aliases are tried in the order a, b. Blanks alone count as empty, so b is read, and its
    // " x " is trimmed to "x".
    QTest::newRow("blank falls through") << QByteArray(R"({"a": "  ", "b": " x "})") << "x";
    QTest::newRow("null falls through") << QByteArray(R"({"a": null, "b": 5})") << "5";
    // The number is not shortened to "2": text made from a fraction keeps its decimal part.
    QTest::newRow("fraction keeps its text") << QByteArray(R"({"a": 2.0})") << "2.0";
    QTest::newRow("flag as text") << QByteArray(R"({"b": true})") << "true";
    // The order of the alias list decides, not the order in the object: b stands first in the
    // text, yet a wins.
    QTest::newRow("first non-empty wins") << QByteArray(R"({"b": "second", "a": "first"})") << "first";
    // With none of the aliases present the result is an empty string, not an error.
    QTest::newRow("none") << QByteArray(R"({"c": "x"})") << "";
  }
  void readString() {
    QFETCH(QByteArray, object);
    QFETCH(QString, expected);
    QCOMPARE(account_json::_readString(json::parse(object), {"a", "b"}), expected);
  }

  void stringListFromValue_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("truthy");
    QTest::addColumn<QStringList>("expected");
    // The ASCII comma and the full-width one both separate. Parts are trimmed and empty ones
    // dropped, so the two commas in a row add nothing.
    QTest::newRow("comma text") << QByteArray(R"({"v": " a, b，c ,, "})") << false << QStringList{"a", "b", "c"};
    // An object item gives its label or id, and a number becomes text. The blank string and the
    // object without a known key are dropped, which leaves three of five items.
    QTest::newRow("list items") << QByteArray(R"({"v": [{"label": "x"}, {"id": 7}, "  ", 3, {"other": 1}]})")
                                << false << QStringList{"x", "7", "3"};
    // With truthy off, an object gives the text of each value, or the key when the value has none:
    // k2, k3 and k5 stand for themselves, while k4 gives its name "n".
    QTest::newRow("object values or keys")
        << QByteArray(R"({"v": {"k1": "v1", "k2": "", "k3": null, "k4": {"name": "n"}, "k5": {}}})") << false
        << QStringList{"v1", "k2", "k3", "n", "k5"};
    // With truthy on, the values are flags and the result holds the keys whose flag is set. "no"
    // and 0 leave out b and c.
    QTest::newRow("truthy keys") << QByteArray(R"({"v": {"a": "1", "b": "no", "c": 0, "d": true, "e": " YES "}})")
                                 << true << QStringList{"a", "d", "e"};
    QTest::newRow("null") << QByteArray(R"({"v": null})") << false << QStringList{};
    QTest::newRow("absent") << QByteArray(R"({})") << false << QStringList{};
  }
  void stringListFromValue() {
    QFETCH(QByteArray, value);
    QFETCH(bool, truthy);
    QFETCH(QStringList, expected);
    QCOMPARE(account_json::_readStringList(json::parse(value), {"v"}, truthy), expected);
  }

  void parseBool_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    // A number counts as true when it is not zero, so 0.5 is not cut down to 0 first.
    QTest::newRow("fraction") << QByteArray("0.5") << true;
    QTest::newRow("YES with blank") << QByteArray(R"("YES ")") << true;
    // Text is trimmed and its case ignored, as the row with YES shows, but "on" is not one of the
    // accepted words.
    QTest::newRow("on") << QByteArray(R"("on")") << false;
    QTest::newRow("text 1") << QByteArray(R"("1")") << true;
    QTest::newRow("null") << QByteArray("null") << false;
  }
  void parseBool() {
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    const Json parsed = json::parse(value);
    QCOMPARE(account_json::_parseBool(&parsed), expected);
    // A null pointer is allowed and reads as false, the same answer as for a JSON null.
    QCOMPARE(account_json::_parseBool(nullptr), false);
  }

  // ---- identity contexts ----

  void contextFromNumbersAndAliases() {
    // A null contextId is passed over for id, and the number 12 becomes text. The id carries no
    // prefix here, so the type alone makes this a work context.
    const account::UserIdentityContext context =
        account::UserIdentityContext::fromJson(parse(R"({"contextId": null, "id": 12, "type": "org_member", "orgName": "绿源"})"));
    QCOMPARE(context.contextId(), "12");
    QVERIFY(context.isWorkContext());
    QCOMPARE(context.organizationName(), "绿源");
    QCOMPARE(context.modeLabel(), "工作态");
    QCOMPARE(context.workspaceName(), "绿源");
  }

  void personalContextOverridesNames() {
    // The id is trimmed and compared without regard to case, so "PERSONAL " is the personal
    // workspace. The company, unit and summary sent along are then replaced by 个人.
    const account::UserIdentityContext context = account::UserIdentityContext::fromJson(
        parse(R"({"contextId": "PERSONAL ", "organizationName": "某公司", "unitName": "某厂", "summary": "x"})"));
    QVERIFY(context.isPersonalWorkspace());
    QCOMPARE(context.organizationName(), "个人");
    QCOMPARE(context.unitName(), "个人");
    QCOMPARE(context.summary(), "个人");
    QCOMPARE(context.modeLabel(), "个人态");
  }

  void externalAuthorization_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("authorizationId");  // 0: absent
    // The source alone is enough to make the context an external authorization. Without a subject
    // the label is just the mode's name.
    QTest::newRow("source only, no subject")
        << QByteArray(R"({"contextId": "x", "source": "q15_external_authorizations"})") << "授权态" << qint64(0);
    // The number after the colon is the authorization id, and the subject's name is put in front
    // of the mode in the label.
    QTest::newRow("subject from nested map")
        << QByteArray(R"({"contextId": "external_authorization:42", "subject": {"name": "甲公司"}})")
        << "甲公司 授权态" << qint64(42);
    // Zero is no valid id, so the separate authorizationId field is used, and its text "9" is read
    // as a number.
    QTest::newRow("id zero falls back to raw")
        << QByteArray(R"({"contextId": "external_authorization:0", "authorizationId": "9"})") << "授权态"
        << qint64(9);
    // Neither source gives a positive number: abc does not parse and -3 is refused, so the id
    // stays absent.
    QTest::newRow("id text and no raw id")
        << QByteArray(R"({"contextId": "external_authorization:abc", "externalAuthorizationId": -3})") << "授权态"
        << qint64(0);
    // The first key that exists is taken even when it holds null, so the 5 under authorizationId
    // is not used.
    QTest::newRow("first contained raw key decides")
        << QByteArray(R"({"identityType": "ExternalAuthorization", "externalAuthorizationId": null, "authorizationId": 5})")
        << "授权态" << qint64(0);
  }
  void externalAuthorization() {
    QFETCH(QByteArray, object);
    QFETCH(QString, label);
    QFETCH(qint64, authorizationId);
    const account::UserIdentityContext context = account::UserIdentityContext::fromJson(json::parse(object));
    QVERIFY(context.isExternalAuthorization());
    QVERIFY(!context.isWorkContext());
    QCOMPARE(context.modeLabel(), "授权态");
    QCOMPARE(context.label(), label);
    QCOMPARE(context.externalAuthorizationId().value_or(0), authorizationId);
  }

  void contextLabel_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("label");
    // These rows follow the order of preference for a label: summary, display name, the joined
    // organization and unit names, and then a text chosen by type.
    QTest::newRow("summary first") << QByteArray(R"({"summary": " S ", "displayName": "D"})") << "S";
    QTest::newRow("display name") << QByteArray(R"({"displayName": "D", "organizationName": "O"})") << "D";
    QTest::newRow("joined names") << QByteArray(R"({"organizationName": "O", "unitName": "U"})") << "O / U";
    QTest::newRow("type work") << QByteArray(R"({"identityType": "work"})") << "工作身份";
    // The type is compared with its case here, unlike the personal id above, so "Work" ends at the
    // fallback text.
    QTest::newRow("type case counts") << QByteArray(R"({"identityType": "Work"})") << "当前身份待补充";
  }
  void contextLabel() {
    QFETCH(QByteArray, object);
    QFETCH(QString, label);
    QCOMPARE(account::UserIdentityContext::fromJson(json::parse(object)).label(), label);
  }

  void contextListFromObjectGetsPersonalInFront() {
    // The contexts may come as an object, whose values are then read in order. A plain text value
    // becomes a context with that text, trimmed, as display name and summary, and with an empty
    // id.
    const Json payload = parse(R"({"contexts": {"a": {"contextId": "org_member:1", "organizationName": "甲"}, "b": " 乙 "}})");
    const QList<account::UserIdentityContext> read = account::UserIdentityContext::_readIdentityContextList(payload);
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(1).displayName(), "乙");
    QCOMPARE(read.at(1).summary(), "乙");
    // The current context repeats the first entry of the list, so it must not be added a second
    // time. Only the personal workspace is new, and it goes in front: two entries become three.
    const QList<account::UserIdentityContext> ensured =
        account::UserIdentityContext::_ensurePersonalWorkspace(read, account::UserIdentityContext::fromJson(read.at(0).toJson()));
    QCOMPARE(contextIds(ensured), (QStringList{"personal", "org_member:1", ""}));
    QCOMPARE(ensured.at(0).displayName(), "个人");
  }

  void twoPersonalContextsKeepOnlyTheFirst() {
    const Json payload = parse(R"({"availableContexts": [{"contextId": "org_member:1", "unitName": "U"},
        {"contextId": "personal", "displayName": "我的"}, {"identityType": "personal", "displayName": "另一个"}]})");
    // The second personal entry is known by its type alone and is dropped. The first keeps its own
    // name and its place after the organization, so it is not moved to the front. The default
    // current context adds no entry.
    const QList<account::UserIdentityContext> ensured = account::UserIdentityContext::_ensurePersonalWorkspace(
        account::UserIdentityContext::_readIdentityContextList(payload), account::UserIdentityContext());
    QCOMPARE(ensured.size(), 2);
    QCOMPARE(ensured.at(1).displayName(), "我的");
  }

  void contextToJsonKeepsUnknownKeys() {
    const account::UserIdentityContext context =
        account::UserIdentityContext::fromJson(parse(R"({"extra": {"n": 1}, "context_id": "org_member:3", "unit_name": "U"})"));
    // The written form keeps keys the model does not know, and the values first read from
    // snake-case keys can be read back from it.
    const Json written = context.toJson();
    QCOMPARE(written.at("extra").at("n").get<int>(), 1);
    QCOMPARE(account::UserIdentityContext::fromJson(written), account::UserIdentityContext::fromJson(written));
    QCOMPARE(account::UserIdentityContext::fromJson(written).contextId(), "org_member:3");
    QCOMPARE(account::UserIdentityContext::fromJson(written).unitName(), "U");
  }

  // ---- permission summary ----

  void permissionSummary() {
    // One code given as plain text is read as a list of one, and the granted features are read as
    // flags, which leaves only a.
    const account::UserPermissionSummary summary = account::UserPermissionSummary::fromJson(parse(
        R"({"isAdmin": null, "is_admin": true, "permissionCodes": "files.upload", "grantedFeatures": {"a": "1", "b": "no", "c": 0}})"));
    QVERIFY(!summary.isAdmin());  // the first contained key decides, null included
    // The code asked for is trimmed and compared without regard to case.
    QVERIFY(summary.hasPermission(QStringLiteral("  FILES.Upload ")));
    // A blank code must never count as granted.
    QVERIFY(!summary.hasPermission(QStringLiteral("  ")));
    // A granted feature answers a permission question just as a permission code does.
    QVERIFY(summary.hasPermission(QStringLiteral("a")));
    QCOMPARE(summary.grantedFeatures(), QStringList{"a"});
    QCOMPARE(account::UserPermissionSummary().primaryRoleLabel(), "普通用户");
    QCOMPARE(account::UserPermissionSummary::fromJson(parse(R"({"admin": "yes"})")).primaryRoleLabel(), "管理员");
    // An empty roles list does not end the search: the label comes from the role codes, ahead of
    // the general text for a normal user.
    QCOMPARE(account::UserPermissionSummary::fromJson(parse(R"({"roleCodes": ["c1"], "roles": []})")).primaryRoleLabel(), "c1");
  }

  // ---- user info ----

  void emptyUserInfo() {
    const account::UserInfo info = account::UserInfo::fromJson(Json::object());
    QCOMPARE(info.userId(), 0);
    QCOMPARE(info.displayName(), "");
    // An empty record still has a usable context: the personal workspace is both the current one
    // and the only available one.
    QVERIFY(info.identityContext().isPersonalWorkspace());
    QCOMPARE(info.availableContexts().size(), 1);
    QVERIFY(!info.permissionSummary().hasContent());
    // Without compatibility information the client counts as compatible, so an answer lacking that
    // part does not lock the user out.
    QVERIFY(info.apiCompatibility().isCompatible());
    QCOMPARE(info.accountTier(), "formal");
    QCOMPARE(info.storedAccountTierLabel(), "正式账户");
    QVERIFY(!info.isExpired() && !info.isLongTerm() && !info.needsProfileCompletion());
    QCOMPARE(info.effectiveLimits().aiLimit, 0);
    QCOMPARE(info.quotaWindow().periodType, "week");
    QCOMPARE(info.quotaWindow().periodLabel, "");
    QVERIFY(!info.organizationNameForDisplayOrNull());
    QCOMPARE(info.currentIdentityModeLabel(), "个人态");
    // The default constructor and the reading of an empty object have to give equal records. A
    // default changed in one of them must be changed in the other.
    QCOMPARE(account::UserInfo(), info);
  }

  void userIdAndFlags_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<bool>("expired");
    QTest::newRow("text id") << QByteArray(R"({"userId": "42"})") << qint64(42) << false;
    // Text holding a whole number is accepted as an id, but a JSON fraction is not, even when its
    // value is whole: 42.0 gives 0.
    QTest::newRow("fraction id") << QByteArray(R"({"userId": 42.0})") << qint64(0) << false;
    // For the id, null moves on to the next alias, whereas the admin flag of the permission
    // summary stops at null.
    QTest::newRow("null id falls to id") << QByteArray(R"({"userId": null, "id": 7})") << qint64(7) << false;
    QTest::newRow("YES expired") << QByteArray(R"({"isExpired": "YES "})") << qint64(0) << true;
    QTest::newRow("on is no") << QByteArray(R"({"isExpired": "on"})") << qint64(0) << false;
  }
  void userIdAndFlags() {
    QFETCH(QByteArray, object);
    QFETCH(qint64, userId);
    QFETCH(bool, expired);
    const account::UserInfo info = account::UserInfo::fromJson(json::parse(object));
    QCOMPARE(info.userId(), userId);
    QCOMPARE(info.isExpired(), expired);
  }

  void displayNameAndQuotas() {
    // The blank display name and the empty name are skipped in favour of the enterprise, ahead of
    // the phone number. The storage value is 2^63, one more than qint64 can hold.
    const account::UserInfo info = account::UserInfo::fromJson(parse(R"({"displayName": " ", "name": "", "enterprise": " 绿源环保 ",
        "phonenum": "13800000001", "weekWindow": {"startDate": "2026-04-20", "endDate": "2026-04-26"},
        "effectiveLimits": {"aiLimit": "30", "aiDailyLimit": "x", "storageBytes": 9223372036854775808},
        "usage": {"aiUsed": 3.9}})"));
    QCOMPARE(info.displayName(), "绿源环保");
    QCOMPARE(info.quotaWindow().periodType, "week");
    // The period name is not in the JSON. It follows from the window having been given as
    // weekWindow.
    QCOMPARE(info.quotaWindow().periodLabel, "每周");
    QCOMPARE(info.quotaWindow().startDate, "2026-04-20");
    QCOMPARE(info.effectiveLimits().aiLimit, 30);
    QCOMPARE(info.effectiveLimits().aiWeeklyLimit, std::nullopt);  // missing stays absent
    // A limit that is present but unreadable becomes 0, so callers can tell it from one that was
    // not sent.
    QCOMPARE(info.effectiveLimits().aiDailyLimit, std::optional<qint64>(0));
    // A fraction is cut, not rounded: 3.9 becomes 3.
    QCOMPARE(info.usage().aiUsed, 3);
    QCOMPARE(info.effectiveLimits().storageBytes, std::numeric_limits<qint64>::max());  // saturated, not wrapped

    const account::UserInfo both = account::UserInfo::fromJson(
        parse(R"({"quotaWindow": {"periodType": "month"}, "weekWindow": {"startDate": "2026-04-20"}})"));
    // When both windows are sent, quotaWindow is used whole. The start date of weekWindow is not
    // merged into it.
    QCOMPARE(both.quotaWindow().periodType, "month");
    QCOMPARE(both.quotaWindow().startDate, "");
  }

  void workContextUserAndRoundTrip() {
    // The list of contexts leaves out the personal workspace, and several values use loose forms
    // such as "1" for true, so one record passes through many of the tolerant readers together.
    const Json payload = parse(R"({"userId": 5, "phonenum": "13800000001", "name": "王工",
        "identityContext": {"contextId": "org_member:8", "identityType": "org_member", "organizationName": "绿源环保",
                            "unitName": "一厂", "status": "active", "rootUnitId": "u1"},
        "availableContexts": [{"contextId": "org_member:8", "organizationName": "绿源环保"}],
        "permissionSummary": {"roleLabel": "管理员", "permissionCodes": ["files.upload"], "extra": 1},
        "apiCompatibility": {"compatible": null, "warnings": "a，b"},
        "identityContextFallback": {"fallback": "1", "warning": "已切换"},
        "annualReviewPrompt": {"enabled": true, "hasPending": true, "dueState": "due_soon", "message": "请复核", "taskId": 3},
        "expiresAt": " 2027-01-01 ", "isLongTerm": 1, "remark": "r"})");
    const account::UserInfo info = account::UserInfo::fromJson(payload);
    QCOMPARE(info.organizationDisplayName(), "绿源环保");
    QCOMPARE(info.activeUnitName(), "一厂");
    // Unit name and last context id are not sent at the top level here. Both come from the
    // identity context.
    QCOMPARE(info.lastIdentityContext(), "org_member:8");
    QCOMPARE(contextIds(info.availableContexts()), (QStringList{"personal", "org_member:8"}));
    QCOMPARE(info.currentIdentityModeLabel(), "工作态");
    QVERIFY(info.isOrganizationCollaborationMode());
    // A null flag counts as compatible, so only an explicit value can say otherwise.
    QVERIFY(info.apiCompatibility().isCompatible());
    QCOMPARE(info.apiCompatibility().warnings(), (QStringList{"a", "b"}));
    QVERIFY(info.identityContextFallback().didFallback());
    QVERIFY(info.annualReviewPrompt().has_value());
    QCOMPARE(info.expiresAt(), std::optional<QString>(QStringLiteral("2027-01-01")));

    // The record goes through text and back. Equal JSON on both sides means that a stored user
    // loses nothing when read again.
    const std::optional<account::UserInfo> again = account::UserInfo::fromJsonString(info.toJsonString());
    QVERIFY(again.has_value());
    QCOMPARE(again->toJson(), info.toJson());
    // Keys without a getter of their own survive in the raw object of each nested model.
    QCOMPARE(again->identityContext().raw().at("rootUnitId").get<std::string>(), "u1");
    QCOMPARE(again->permissionSummary().raw().at("extra").get<int>(), 1);

    // The JSON type keeps insertion order, so the first and last keys show that the fields are
    // written in a fixed sequence.
    const Json written = info.toJson();
    QCOMPARE(written.begin().key(), "userId");
    QCOMPARE(std::prev(written.end()).key(), "remark");
    // Two ways of writing an absent value: the prompt's key is left out, while the expiry date is
    // written as null.
    QVERIFY(!account::UserInfo::fromJson(Json::object()).toJson().contains("annualReviewPrompt"));
    QVERIFY(account::UserInfo::fromJson(Json::object()).toJson().at("expiresAt").is_null());
  }

  void fromJsonStringRejects() {
    // Empty text, broken JSON and valid JSON that is not an object all give no record, rather than
    // a default user who would look real.
    QVERIFY(!account::UserInfo::fromJsonString(QString()).has_value());
    QVERIFY(!account::UserInfo::fromJsonString(QStringLiteral("not json")).has_value());
    QVERIFY(!account::UserInfo::fromJsonString(QStringLiteral("[1]")).has_value());
  }

  // A failed comparison inside the helper returns from the helper only, so nothing that relies on
  // its success may follow this call.
  void copyWithRederivesContextFields() { checkCopyWithRederivesContextFields(); }

  void externalAuthorizationScope() {
    // The blank scope summary of the context is passed over for the scope label of the permission
    // summary, which is trimmed.
    const account::UserInfo info = account::UserInfo::fromJson(
        parse(R"({"identityContext": {"contextId": "external_authorization:4", "scopeSummary": " "},
                  "permissionSummary": {"scopeLabel": " 仅限一厂 "}})"));
    QVERIFY(info.isExternalAuthorizationContext());
    QVERIFY(!info.isOrganizationCollaborationMode());
    // Under an external authorization there is no organization name to show, so the result is
    // absent rather than empty text.
    QVERIFY(!info.organizationNameForDisplayOrNull());
    QCOMPARE(info.currentExternalAuthorizationScopeSummaryOrNull(), std::optional<QString>(QStringLiteral("仅限一厂")));
    QCOMPARE(info.currentExternalAuthorizationId(), std::optional<qint64>(4));
  }

  // ---- annual review prompt ----

  void annualReviewPromptGates_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<bool>("present");
    // The shared end of the objects. Rows using it leave their text open after a comma, and the
    // added brace closes it, so such rows differ only in the gate they test.
    const char *base = R"("message": "请复核", "taskId": 3)";
    QTest::newRow("upper-case due state") << QByteArray(R"({"enabled": true, "hasPending": true, "dueState": "OVERDUE", )") + base + "}" << true;
    // Case is ignored in the due state but spelling is not: a dash in place of the underscore
    // hides the prompt.
    QTest::newRow("dash due state") << QByteArray(R"({"enabled": true, "hasPending": true, "dueState": "due-soon", )") + base + "}" << false;
    QTest::newRow("yes and 1") << QByteArray(R"({"enabled": "yes", "has_pending": 1, "due_state": "due_soon", )") + base + "}" << true;
    QTest::newRow("enabled on") << QByteArray(R"({"enabled": "on", "hasPending": true, "dueState": "overdue", )") + base + "}" << false;
    // For this flag null means not given, so the snake-case alias is read. In the next row false
    // is an answer and ends the search.
    QTest::newRow("null hasPending moves on") << QByteArray(R"({"enabled": 1, "hasPending": null, "has_pending": true, "dueState": "overdue", )") + base + "}" << true;
    QTest::newRow("false hasPending stops") << QByteArray(R"({"enabled": 1, "hasPending": false, "has_pending": true, "dueState": "overdue", )") + base + "}" << false;
    // A blank due state counts as not given, and the search goes on to due_status.
    QTest::newRow("empty dueState moves on") << QByteArray(R"({"enabled": 1, "hasPending": 1, "dueState": " ", "due_status": "overdue", )") + base + "}" << true;
    // A task id that is present decides even when it is 0, so the usable 9 under id does not
    // rescue the prompt.
    QTest::newRow("task 0 decides") << QByteArray(R"({"enabled": 1, "hasPending": 1, "dueState": "overdue", "message": "m", "taskId": 0, "id": 9})") << false;
    QTest::newRow("blank message") << QByteArray(R"({"enabled": 1, "hasPending": 1, "dueState": "overdue", "message": " ", "taskId": 2})") << false;
  }
  void annualReviewPromptGates() {
    QFETCH(QByteArray, object);
    QFETCH(bool, present);
    QCOMPARE(account::AnnualReviewPrompt::fromJson(json::parse(object)).has_value(), present);
  }

  void annualReviewPromptFields() {
    // A null under the first name does not hide the prompt under the snake-case one. The values
    // inside are loose on purpose: mixed case, padding and a task id as text.
    const std::optional<account::AnnualReviewPrompt> prompt = account::AnnualReviewPrompt::fromResponseData(
        parse(R"({"annualReviewPrompt": null, "annual_review_prompt": {"enabled": true, "hasPending": true,
              "dueState": "Due_Soon", "message": " 请复核 ", "task_id": "5", "title": " ", "counts": {"overdue": 2, "due_soon": 1},
              "accountStatusWriteAllowed": true, "keep": "me"}})"));
    QVERIFY(prompt.has_value());
    QCOMPARE(prompt->dueState(), "due_soon");
    QCOMPARE(prompt->taskId(), 5);
    // The title is optional and gets a standard text when blank, while a blank message removes the
    // whole prompt.
    QCOMPARE(prompt->title(), "年度账号复核提醒");
    QCOMPARE(prompt->message(), "请复核");
    // Without a total the parts are added up, 2 + 1 = 3. A total that was sent is kept, as the 5
    // below shows, even when it differs from the sum.
    QCOMPARE(prompt->counts().total, 3);
    // The JSON says true, yet the model answers false and also writes false back, so no response
    // can switch this permission on.
    QVERIFY(!prompt->accountStatusWriteAllowed());
    QCOMPARE(account::AnnualReviewPromptCounts::fromJson(parse(R"({"total": 5, "overdue": 1})")).total, 5);

    const Json written = prompt->toJson();
    QCOMPARE(written.at("keep").get<std::string>(), "me");
    QCOMPARE(written.at("accountStatusWriteAllowed").get<bool>(), false);
    const std::optional<account::AnnualReviewPrompt> again = account::AnnualReviewPrompt::fromJson(written);
    QVERIFY(again.has_value());
    // Writing must settle after one pass: reading the written form and writing it again changes
    // nothing.
    QCOMPARE(again->toJson(), written);
  }

  // ---- agreement consent ----

  void canonicalSnapshotHash() { checkCanonicalSnapshotHash(); }

  void canonicalOrderIsUtf16() {
    // U+FF21 sorts after a surrogate pair in UTF-16 but before it in UTF-8 bytes.
    const Json value = parse(R"({"\uFF21": 1, "\uD83D\uDE00": 2, "b": [{"z": 1, "Z": 2}], "a": 3})");
    const Json sorted = account::AgreementConsentPayload::_sortForCanonicalJson(value);
    QStringList keys;
    for (auto it = sorted.begin(); it != sorted.end(); ++it) keys << json::qstr(it.key());
    // The emoji's first UTF-16 unit is D83D, which is below FF21, so it comes first. Sorting by
    // UTF-8 bytes would swap the last two keys and change the hash.
    QCOMPARE(keys, (QStringList{"a", "b", QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}));
    // Sorting also reaches objects inside arrays, and capital Z comes before small z by code
    // value.
    QCOMPARE(sorted.at("b").at(0).begin().key(), "Z");
  }

  void payloadFields() {
    // The time has milliseconds, so that the fraction of the written form is tested as well.
    const QDateTime at(QDate(2026, 4, 25), QTime(9, 30, 5, 120), Qt::LocalTime);
    const account::AgreementConsentPayload consent(at, QStringLiteral("device-a"));
    const account::AgreementConsentPayload later(at.addSecs(3600), QStringLiteral("device-b"), 7);
    QCOMPARE(consent.acceptedAtText(), "2026-04-25T09:30:05.120");
    // The third constructor argument gives the microseconds, padded to three digits after the
    // milliseconds: 120 and 7 become .120007. Without it the fraction ends at .120.
    QCOMPARE(later.acceptedAtText(), "2026-04-25T10:30:05.120007");
    // The hash depends on the documents only.
    QCOMPARE(consent.snapshotHash(), later.snapshotHash());
    QCOMPARE(consent.contentHash(), consent.snapshotHash());
    // Rebuilding the hash from the static documents must give the same value, or the consent would
    // name a text other than the one it carries.
    QCOMPARE(consent.snapshotHash(),
             account::AgreementConsentPayload::buildAgreementSnapshotHash(account::AgreementConsentPayload::buildAgreementDocuments()));

    const Json documents = consent.documents();
    QCOMPARE(documents.size(), std::size_t(2));
    QStringList documentKeys;
    for (auto it = documents.at(0).begin(); it != documents.at(0).end(); ++it) documentKeys << json::qstr(it.key());
    // The documents keep the order in which they were built. Canonical sorting belongs to the hash
    // and does not reorder what is sent.
    QCOMPARE(documentKeys, (QStringList{"type", "title", "version", "route", "contentHash"}));
    // The document's own hash covers its text, title and version, so the title and version given
    // here must match those of the built document exactly.
    QCOMPARE(documents.at(1).at("contentHash").get<std::string>(),
             account::AgreementConsentPayload::buildDocumentContentHash(account::AgreementConsentPayload::dataAgreementText(),
                                                               QStringLiteral("VELTRO 数据协议"),
                                                               QStringLiteral("data-2026-04-25"))
                 .toStdString());

    const Json fields = consent.toRequestFields();
    QStringList fieldKeys;
    for (auto it = fields.begin(); it != fields.end(); ++it) fieldKeys << json::qstr(it.key());
    // The full list pins names and order of the request fields, so an added, renamed or moved
    // field fails here.
    QCOMPARE(fieldKeys, (QStringList{"agreementAccepted", "agreementPayloadSchemaVersion", "agreementSnapshotId",
                                     "agreementSnapshotHash", "privacyAgreementVersion", "dataAgreementVersion",
                                     "agreementAcceptedAt", "agreementPlatform", "agreementDeviceId",
                                     "agreementContentHash", "agreementDocuments", "agreement"}));
    QCOMPARE(fields.at("agreementAcceptedAt").get<std::string>(), "2026-04-25T09:30:05.120");
    // The nested object repeats the consent under shorter names, so a changed value has to reach
    // both forms.
    const Json agreement = fields.at("agreement");
    QCOMPARE(agreement.begin().key(), "accepted");
    QCOMPARE(agreement.at("deviceId").get<std::string>(), "device-a");
    QCOMPARE(agreement.at("platform").get<std::string>(), "windows");
    // A consent made for the present moment must find a device id by itself, since the caller
    // passes none.
    QVERIFY(!account::AgreementConsentPayload::current().deviceId().isEmpty());
  }
};

VELTRO_TEST_MAIN(AccountModelsTest)
#include "account_models_test.moc"
