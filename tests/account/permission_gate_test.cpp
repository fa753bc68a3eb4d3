// The permission gate: the write decisions over the user record's permission summary, and the
// restriction texts, as tables over user records read from JSON.

#include "json_checks.h"
#include "account/models/user_info.h"
#include "test_main.h"
#include "account/permission_gate.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
namespace gate = veltro::account::permission_gate;

namespace {

// Fixture users: the identity context and the permission summary are all that matter here.
const QByteArray kOrgMember = R"({"identityContext":{"contextId":"org_member:12","identityType":"org_member",
  "organizationName":"青禾"},"permissionSummary":%1})";
const QByteArray kPersonal = R"({"identityContext":{"contextId":"personal"},"permissionSummary":%1})";
// The scope is inserted as a complete JSON value, so the text passed for it must bring its own
// quotes.
const QByteArray kExternal = R"({"identityContext":{"contextId":"external_authorization:7",
  "identityType":"external_authorization","scopeSummary":%2},"permissionSummary":%1})";

// Plain text replacement, with the summary going in first: a "%2" inside a summary would be
// replaced as well. Shapes without "%2" ignore the scope.
QByteArray userJson(const QByteArray &shape, const QByteArray &summary, const QByteArray &scope = "\"\"") {
  QByteArray text = shape;
  text.replace("%1", summary);
  text.replace("%2", scope);
  return text;
}

}  // namespace

class PermissionGateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each digit is one answer, in the order given beside the column. Adjacent literals are joined
  // by the compiler, so "111111" "0" is the seven-digit text "1111110"; the gap only sets off the
  // restriction, which in these rows is the opposite of the fourth digit.
  void decisions_data() {
    QTest::addColumn<QByteArray>("user");  // empty: no user information loaded
    // upload, edit details, start review, knowledge candidate, archive candidate, draft, knowledge restricted
    QTest::addColumn<QString>("expected");

    // With no user loaded nothing is blocked, in contrast to a loaded member without any policy,
    // who may do nothing.
    QTest::newRow("no user information") << QByteArray() << "111111" "0";
    QTest::newRow("member without any policy") << userJson(kOrgMember, "{}") << "000000" "1";
    QTest::newRow("member with an empty policy and a role label")
        << userJson(kOrgMember, R"({"roleLabel":"成员","permissionCodes":[]})") << "000000" "1";
    QTest::newRow("member with upload only") << userJson(kOrgMember, R"({"permissionCodes":["files.upload"]})")
                                             << "100000" "1";
    // Codes are trimmed and compared without regard to capitals, and they may arrive under
    // "allowedActions" as well as "permissionCodes".
    QTest::newRow("member with details alias in capitals")
        << userJson(kOrgMember, R"({"allowedActions":[" FILES.documentValidity.EDIT "]})") << "010000" "1";
    QTest::newRow("member with review upload") << userJson(kOrgMember, R"({"grantedFeatures":{"eia.review.upload":1}})")
                                               << "001000" "1";
    // A single text is accepted in place of a list. The general submit right opens review, both
    // candidates and the draft, but not upload or editing details.
    QTest::newRow("member with submit") << userJson(kOrgMember, R"({"permissionCodes":"submit"})") << "001111" "0";
    QTest::newRow("member with archive submit only")
        << userJson(kOrgMember, R"({"permissionCodes":["archive.submit"]})") << "000010" "1";
    QTest::newRow("member with file management") << userJson(kOrgMember, R"({"permissionCodes":["files.manage"]})")
                                                 << "110000" "1";
    QTest::newRow("member with the wildcard") << userJson(kOrgMember, R"({"permissionCodes":["*"]})") << "111111" "0";
    QTest::newRow("administrator with an empty policy") << userJson(kOrgMember, R"({"isAdmin":true})") << "111111" "0";
    QTest::newRow("personal without a policy") << userJson(kPersonal, "{}") << "111111" "0";
    // A personal user may do everything until a policy is stated; from then on only what it grants
    // remains, here the upload.
    QTest::newRow("personal with an explicit policy") << userJson(kPersonal, R"({"permissionCodes":["files.upload"]})")
                                                      << "100000" "1";
    // When the personal list could not be read, only the two candidate submissions close. Upload,
    // details, review and draft stay open, hence 111001.
    QTest::newRow("personal list that failed to read")
        << userJson(kPersonal, R"({"aclStage":"q15_personal_user_acl_v2","personalAclReadStatus":" FAILED "})")
        << "111001" "1";
    // A denial beats a grant of the same code. It costs the two candidate submissions and leaves
    // the other rights alone.
    QTest::newRow("personal list with submit granted and denied")
        << userJson(kPersonal, R"({"aclStage":"q15_personal_user_acl","allowedActions":["submit"],)"
                               R"("deniedActions":["submit"]})")
        << "111001" "1";
    QTest::newRow("personal list with a denied flag map")
        << userJson(kPersonal, R"({"aclStage":"q15_personal_user_acl","permissionCodes":["secondary_kb.submit"],)"
                               R"("denied_features":{"SECONDARY_KB.SUBMIT":"1"}})")
        << "111001" "1";
    QTest::newRow("personal list with nothing granted or denied")
        << userJson(kPersonal, R"({"aclStage":"q15_personal_user_acl"})") << "111111" "0";
    // Under this stage a granted code does not narrow the rest: one code still gives every right,
    // whereas the explicit policy above with one code left only the upload.
    QTest::newRow("personal list grants knowledge only")
        << userJson(kPersonal, R"({"aclStage":"q15_personal_user_acl","permissionCodes":["secondary_kb.submit"]})")
        << "111111" "0";
    // Unlike the codes, the stage is compared with its exact capitals. The failed status therefore
    // has no effect, and the user counts as personal without a policy.
    QTest::newRow("personal list stage in capitals is no list")
        << userJson(kPersonal, R"({"aclStage":"Q15_PERSONAL_USER_ACL","personalAclReadStatus":"failed"})")
        << "111111" "0";
    // Even the wildcard opens nothing but the draft for an external authorization, and the
    // administrator flag below does no more. Without any policy the draft is closed too.
    QTest::newRow("external authorization reads only") << userJson(kExternal, R"({"permissionCodes":["*"]})")
                                                       << "000001" "1";
    QTest::newRow("external authorization with draft right")
        << userJson(kExternal, R"({"permissionCodes":["external_authorization:draft_submit"]})") << "000001" "1";
    QTest::newRow("external authorization without policy") << userJson(kExternal, "{}") << "000000" "1";
    QTest::newRow("external administrator") << userJson(kExternal, R"({"isAdmin":true})") << "000001" "1";
  }
  void decisions() {
    QFETCH(QByteArray, user);
    QFETCH(QString, expected);
    std::optional<account::UserInfo> info;
    if (!user.isEmpty()) info = account::UserInfo::fromJson(json::parse(user));
    // The gate takes a pointer, with null meaning that no user is loaded. It points into the
    // optional, which must stay alive and unchanged until the last call.
    const account::UserInfo *u = info ? &*info : nullptr;
    // The order has to follow the digits of the expected column, since the answers are joined by
    // position.
    const bool results[] = {gate::canUploadManagedFile(u),
                            gate::canEditManagedFileMetadata(u),
                            gate::canStartEiaReviewProject(u),
                            gate::canSubmitSecondaryKbCandidate(u),
                            gate::canSubmitAiResultArchiveCandidate(u),
                            gate::canSubmitExternalAuthorizationDraft(u),
                            gate::isSecondaryKbCandidateRestrictedByPermissionSummary(u)};
    QString actual;
    for (const bool result : results) actual += result ? u'1' : u'0';
    QCOMPARE(actual, expected);
  }

  // Roles alone are no policy about actions. Codes delivered with the personal list stage do not
  // count as an explicit policy either, which is why they do not narrow a personal user's rights.
  void explicitPolicy_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("expected");
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("codes") << userJson(kOrgMember, R"({"permissionCodes":["x"]})") << true;
    QTest::newRow("only roles") << userJson(kOrgMember, R"({"roleCodes":["owner"],"roles":["负责人"]})") << false;
    QTest::newRow("personal list") << userJson(kPersonal, R"({"acl_stage":"q15_personal_user_acl","permissionCodes":["x"]})")
                                   << false;
  }
  void explicitPolicy() {
    QFETCH(QByteArray, user);
    QFETCH(bool, expected);
    std::optional<account::UserInfo> info;
    if (!user.isEmpty()) info = account::UserInfo::fromJson(json::parse(user));
    QCOMPARE(gate::hasExplicitPermissionActionPolicy(info ? &*info : nullptr), expected);
  }

  // Lists give their trimmed, lower-cased entries, dropping empty and null ones and turning 3 into
  // "3". Maps give the keys whose value is true, 1 or "1"; "true" as text, 2 and false do not
  // count. The plain text under "c" adds nothing, and a missing key is skipped.
  void rawStringSet() {
    const Json raw = json::parse(QByteArray(
        R"({"a":[" X ","",3,null],"b":{" Y ":true,"z":1,"w":"1","v":"true","u":2,"t":false},"c":"s"})"));
    const QSet<QString> set = gate::_permissionRawStringSet(raw, {"a", "b", "c", "missing"});
    QCOMPARE(set, (QSet<QString>{"x", "3", "y", "z", "w"}));
  }

  // Members and missing users get the fixed texts. External users get texts naming their scope,
  // taken from the identity context first and then from the summary's label.
  void texts_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("review");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("knowledge");
    QTest::addColumn<QString>("draft");

    const QString review = QStringLiteral("当前工作区没有新建环评智审权限，可继续查看已有项目。");
    const QString archive = QStringLiteral("当前工作区没有 AI 关键成果候选提交权限，可继续查看已有内容。");
    const QString knowledge = QStringLiteral("当前工作区没有 AI 经验候选提交权限，可继续查看和复制回答。");
    const QString draft = QStringLiteral("当前工作区没有外部授权草稿提交权限。");
    QTest::newRow("no user") << QByteArray() << review << archive << knowledge << draft;
    QTest::newRow("member") << userJson(kOrgMember, "{}") << review << archive << knowledge << draft;
    QTest::newRow("external with scope")
        << userJson(kExternal, "{}", "\" A厂排污数据 \"")
        << "当前授权工作区仅允许查看授权范围内项目（A厂排污数据），不能新建环评智审。"
        << "当前授权工作区仅可查看授权范围（A厂排污数据），不能提交 AI 关键成果候选。"
        << "当前授权工作区仅可查看授权范围（A厂排污数据），不能提交 AI 经验或关键成果候选。"
        << "当前授权工作区仅可查看授权范围（A厂排污数据），不能录入草稿。";
    // The scope in the identity context consists of blanks only, so it counts as missing and the
    // label from the summary is used.
    QTest::newRow("external with the summary's scope label")
        << userJson(kExternal, R"({"scopeLabel":"二号线"})", "\"  \"")
        << "当前授权工作区仅允许查看授权范围内项目（二号线），不能新建环评智审。"
        << "当前授权工作区仅可查看授权范围（二号线），不能提交 AI 关键成果候选。"
        << "当前授权工作区仅可查看授权范围（二号线），不能提交 AI 经验或关键成果候选。"
        << "当前授权工作区仅可查看授权范围（二号线），不能录入草稿。";
    // With no scope from either source the brackets are left out as well, instead of being shown
    // empty.
    QTest::newRow("external without any scope")
        << userJson(kExternal, "{}") << "当前授权工作区仅允许查看授权范围内项目，不能新建环评智审。"
        << "当前授权工作区仅可查看授权范围，不能提交 AI 关键成果候选。"
        << "当前授权工作区仅可查看授权范围，不能提交 AI 经验或关键成果候选。"
        << "当前授权工作区仅可查看授权范围，不能录入草稿。";
  }
  void texts() {
    QFETCH(QByteArray, user);
    QFETCH(QString, review);
    QFETCH(QString, archive);
    QFETCH(QString, knowledge);
    QFETCH(QString, draft);
    std::optional<account::UserInfo> info;
    if (!user.isEmpty()) info = account::UserInfo::fromJson(json::parse(user));
    const account::UserInfo *u = info ? &*info : nullptr;
    QCOMPARE(gate::eiaReviewUploadRestrictionMessage(u), review);
    QCOMPARE(gate::aiResultArchiveCandidateRestrictionMessage(u), archive);
    QCOMPARE(gate::secondaryKbCandidateRestrictionMessage(u), knowledge);
    QCOMPARE(gate::externalAuthorizationDraftRestrictionMessage(u), draft);
  }

  // A space goes before the name when its first character, after trimming, is an ASCII letter or
  // digit. Chinese and full-width characters follow directly, and an empty name must not cause a
  // read of a first character.
  void readOnlyReason_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chinese") << "上传权限" << "当前工作区没有上传权限，可继续查看。";
    QTest::newRow("ascii letter, trimmed") << "  AI 权限 " << "当前工作区没有 AI 权限，可继续查看。";
    QTest::newRow("digit") << "3D 权限" << "当前工作区没有 3D 权限，可继续查看。";
    QTest::newRow("full-width letter") << "ＡＩ权限" << "当前工作区没有ＡＩ权限，可继续查看。";
    QTest::newRow("empty") << "" << "当前工作区没有，可继续查看。";
  }
  void readOnlyReason() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The first argument supplies the closing words on what remains possible, the second the
    // missing right.
    QCOMPARE(gate::readOnlyPermissionReasonMessage(QStringLiteral("查看"), name), expected);
  }
};

VELTRO_TEST_MAIN(PermissionGateTest)
#include "permission_gate_test.moc"
