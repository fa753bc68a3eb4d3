// The organization family: first-present readers, workspaces and their availability, the snapshot of
// the list reply, join/create results, member directories with their rights, invites.

#include "account/models/organization_invite.h"
#include "account/models/organization_json_readers.h"
#include "account/models/organization_member_directory.h"
#include "account/models/organization_workspace.h"
#include "account/models/organization_workspace_snapshot.h"
#include "account/models/user_identity_context.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;

// Test columns travel through Qt's metatype system, so addColumn and QFETCH need this type
// declared to it. The macro specializes a Qt template and therefore has to stand outside any
// namespace, before the first column that uses the type.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

Json parse(const char *text) { return json::parse(QByteArray(text)); }

// Keeps the order of the input, so comparing the result checks sorting, filtering and duplicates
// in one go. The personal workspace shows up as an empty text, because its id is empty.
QStringList idsOf(const QList<account::OrganizationWorkspace> &workspaces) {
  QStringList ids;
  for (const account::OrganizationWorkspace &workspace : workspaces) ids << workspace.id();
  return ids;
}

// Returns the first member with this id and ends the test program when there is none: a reference
// cannot say "not found", and qFatal does not return. Rows without an id cannot be told apart this
// way and are read by position instead.
const account::OrganizationMember &row(const account::OrganizationMemberDirectory &directory, const QString &id) {
  for (const account::OrganizationMember &member : directory.members()) {
    if (member.id() == id) return member;
  }
  qFatal("no row %s", qPrintable(id));
}

}  // namespace

// QtTest runs the private slots as test functions; a slot ending in _data supplies the rows for
// the slot of the same name. The class has no fields, so no test depends on what another left
// behind.
class OrganizationModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rule under test is that the first key present in the map decides, whatever its value. A
  // null or empty "a" ends the search with an empty text, and "b" is read only when "a" is missing
  // altogether.
  void readText_data() {
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QString>("expected");
    QTest::newRow("present null hides later alias") << QByteArray(R"({"a": null, "b": "x"})") << "";
    QTest::newRow("present empty hides later alias") << QByteArray(R"({"a": "", "b": "x"})") << "";
    // The number 5 comes back as the text "5", so callers need not care whether the service sends
    // ids as numbers or as texts.
    QTest::newRow("later alias when absent") << QByteArray(R"({"b": 5})") << "5";
    QTest::newRow("trimmed") << QByteArray(R"({"a": " v "})") << "v";
  }
  void readText() {
    QFETCH(QByteArray, map);
    QFETCH(QString, expected);
    // The order of the names is their precedence; swapping them would make the first two rows
    // yield "x".
    QCOMPARE(organization_json::readText(json::parse(map), {"a", "b"}), expected);
  }

  // Both readers run on the same map. They differ only where the value decides nothing: the plain
  // one falls back to false, the optional one returns nullopt, so that its caller can tell "no"
  // from "not said".
  void readBooleans_data() {
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<std::optional<bool>>("optionalFlag");
    QTest::newRow("no") << QByteArray(R"({"a": "no"})") << false << std::optional<bool>(false);
    // An unknown word is neither yes nor no: false for the plain reader, no value for the optional
    // one.
    QTest::newRow("other text") << QByteArray(R"({"a": "maybe"})") << false << std::optional<bool>();
    QTest::newRow("YES") << QByteArray(R"({"a": " YES "})") << true << std::optional<bool>(true);
    // Any equality check against 1 would fail here: 2 counts as true as well.
    QTest::newRow("number") << QByteArray(R"({"a": 2})") << true << std::optional<bool>(true);
    QTest::newRow("zero") << QByteArray(R"({"a": 0})") << false << std::optional<bool>(false);
    // Presence decides here as it does for texts: the null under "a" keeps the true under "b" from
    // being seen.
    QTest::newRow("null hides alias") << QByteArray(R"({"a": null, "b": true})") << false << std::optional<bool>();
    QTest::newRow("missing") << QByteArray(R"({})") << false << std::optional<bool>();
  }
  void readBooleans() {
    QFETCH(QByteArray, map);
    QFETCH(bool, flag);
    QFETCH(std::optional<bool>, optionalFlag);
    QCOMPARE(organization_json::readBool(json::parse(map), {"a", "b"}), flag);
    QCOMPARE(organization_json::readOptionalBool(json::parse(map), {"a", "b"}), optionalFlag);
  }

  // The inner map is laid over the outer one. "a" exists only outside and stays 1, while "b"
  // exists in both places and takes the inner 2.
  void unwrapData() {
    const Json unwrapped = organization_json::unwrapData(parse(R"({"a": 1, "b": 1, "data": {"b": 2}})"));
    QCOMPARE(unwrapped.at("a").get<int>(), 1);
    QCOMPARE(unwrapped.at("b").get<int>(), 2);
    // "data" present but not a map: "result" is not consulted.
    QVERIFY(!organization_json::unwrapData(parse(R"({"data": [1], "result": {"x": 1}})")).contains("x"));
  }

  // Fields are looked up across the reply's own level and its nested maps. The id comes from
  // "organization" and the context id from "identityContext", but the outer name wins over the
  // inner one.
  void workspaceMergedView() {
    const account::OrganizationWorkspace workspace = account::OrganizationWorkspace::fromJson(parse(
        R"({"organization": {"id": "o1", "name": "内层"}, "identityContext": {"contextId": "org_member:1"}, "name": "外层",
            "currentUserRole": "Admin"})"));
    QCOMPARE(workspace.id(), "o1");
    QCOMPARE(workspace.contextId(), "org_member:1");
    QCOMPARE(workspace.name(), "外层");
    QVERIFY(workspace.isValid());
    // The service's "Admin" is read as the manager role, without regard to capitals.
    QCOMPARE(workspace.memberRole(), account::OrganizationMemberRole::manager);
    QVERIFY(!workspace.raw().contains("id"));  // raw is the map, not the merged view

    // A text under "organization" is no sub-map, and "workspace" is not consulted after it.
    const account::OrganizationWorkspace textOrganization = account::OrganizationWorkspace::fromJson(
        parse(R"({"organization": "绿源", "workspace": {"id": "w1"}, "contextId": "org_member:2"})"));
    // The id stays empty although "w1" is in the reply: the text under "organization" was present,
    // and that already ended the search for a nested map.
    QCOMPARE(textOrganization.id(), "");

    // "rootUnitId" is an earlier alias of the id, so its null hides the "7" under "id". A context
    // id alone does not make a workspace valid.
    const account::OrganizationWorkspace hidden =
        account::OrganizationWorkspace::fromJson(parse(R"({"rootUnitId": null, "id": "7", "contextId": "org_member:3"})"));
    QCOMPARE(hidden.id(), "");
    QVERIFY(!hidden.isValid());
  }

  // Each map holds only what may make a workspace unavailable. The test body adds the id and the
  // context id.
  void availability_data() {
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<bool>("available");
    QTest::newRow("plain") << QByteArray(R"({})") << true;
    // Blanks, capitals and the hyphen do not keep the status from being recognized, so the
    // service's spelling variants need no entries of their own here.
    QTest::newRow("member status variant") << QByteArray(R"({"memberStatus": " Pending-Review "})") << false;
    QTest::newRow("memberEnabled no") << QByteArray(R"({"memberEnabled": "no"})") << false;
    // Only a clear no blocks the workspace. "maybe" leaves the flag undecided, which counts as
    // available, just like a missing flag.
    QTest::newRow("memberEnabled other text") << QByteArray(R"({"memberEnabled": "maybe"})") << true;
    QTest::newRow("organization inactive") << QByteArray(R"({"organization": {"active": 0}})") << false;
    QTest::newRow("context disabled") << QByteArray(R"({"context": {"isEnabled": "false"}})") << false;
    QTest::newRow("removed flag") << QByteArray(R"({"isRemoved": "true"})") << false;
    QTest::newRow("chinese status") << QByteArray(R"({"organization": {"status": "已停用"}})") << false;
    // An empty status says nothing and must not be taken for an unknown, blocking one.
    QTest::newRow("empty status") << QByteArray(R"({"status": ""})") << true;
    QTest::newRow("active status") << QByteArray(R"({"status": "active", "isEnabled": 1})") << true;
  }
  void availability() {
    QFETCH(QByteArray, map);
    QFETCH(bool, available);
    Json workspace = json::parse(map);
    // Without these two fields the workspace would be incomplete, and a false could then have
    // another cause than the status or flag of the row.
    workspace["id"] = "u1";
    workspace["contextId"] = "org_member:1";
    QCOMPARE(account::OrganizationWorkspace::fromJson(workspace).isAvailable(), available);
  }

  void sameOrganizationAndContexts() {
    // The id is deliberately the word "personal". The context id marks this as an organization, so
    // it must not be taken for the personal workspace.
    const account::OrganizationWorkspace organization =
        account::OrganizationWorkspace::fromJson(parse(R"({"id": "personal", "contextId": "org_member:1"})"));
    QVERIFY(!organization.isSameOrganization(account::OrganizationWorkspace::personal()));
    QVERIFY(account::OrganizationWorkspace::personal().isSameOrganization(account::OrganizationWorkspace::personal(true)));
    // The prefix decides, after trimming and without regard to capitals. An external authorization
    // has the same shape but does not count as an organization context.
    QVERIFY(isOrganizationIdentityContextId(QStringLiteral(" ORG_UNIT:5")));
    QVERIFY(!isOrganizationIdentityContextId(QStringLiteral("external_authorization:5")));
    QVERIFY(isPersonalDeviceMapIdentityContext(QStringLiteral(" Personal ")));
    // A blank context id becomes "none" instead of an empty text, so callers have only one absent
    // state to check.
    QCOMPARE(normalizeDeviceMapIdentityContextId(QStringLiteral("  ")), std::nullopt);

    // This workspace has the context org_member:1, while the work contexts below carry
    // org_member:9. A match can therefore only come from the unit ids.
    const account::OrganizationWorkspace unit = account::OrganizationWorkspace::fromJson(parse(R"({"id": "u1", "contextId": "org_member:1"})"));
    const account::UserIdentityContext byRoot =
        account::UserIdentityContext::fromJson(parse(R"({"contextId": "org_member:9", "identityType": "work", "rootUnitId": "u1", "unitId": "other"})"));
    const account::UserIdentityContext byUnit =
        account::UserIdentityContext::fromJson(parse(R"({"contextId": "org_member:9", "identityType": "work", "unitId": "u1"})"));
    // The root unit takes precedence over the unit. Here u2 differs from u1, and the equal
    // "unitId" is not consulted; in byUnit there is no root, so the unit id decides.
    const account::UserIdentityContext rootMismatch = account::UserIdentityContext::fromJson(
        parse(R"({"contextId": "org_member:9", "identityType": "work", "rootUnitId": "u2", "unitId": "u1"})"));
    QVERIFY(unit.matchesIdentityContext(&byRoot));
    QVERIFY(unit.matchesIdentityContext(&byUnit));
    QVERIFY(!unit.matchesIdentityContext(&rootMismatch));
    QVERIFY(!unit.matchesIdentityContext(nullptr));
    const account::UserIdentityContext personal = account::UserIdentityContext::personalWorkspaceDefault();
    QVERIFY(account::OrganizationWorkspace::personal().matchesIdentityContext(&personal));
    QVERIFY(!unit.matchesIdentityContext(&personal));
  }

  // Six entries shrink to three. The second u1 is a duplicate, u3 has no context id and u4 has
  // been left. The personal workspace stays, with an empty id. The list sits under "data", so the
  // reply must be unwrapped first.
  void snapshotList() {
    const account::OrganizationWorkspaceSnapshot snapshot = account::OrganizationWorkspaceSnapshot::fromJson(
        parse(R"({"status": "ok", "data": {"organizations": [
            {"contextId": "personal", "name": "个人"},
            {"id": "u1", "contextId": "org_member:1", "name": "甲"},
            {"id": "u1", "contextId": "org_member:2", "name": "甲重复"},
            {"id": "u2", "contextId": "org_member:3", "name": "乙", "isCurrent": true},
            {"id": "u3", "name": "无上下文"},
            {"id": "u4", "contextId": "org_member:4", "memberStatus": "left"}]}})"),
        std::nullopt, nullptr);
    QCOMPARE(idsOf(snapshot.workspaces()), (QStringList{"", "u1", "u2"}));
    QVERIFY(snapshot.current().has_value());
    // Neither a context id nor an identity context is passed in, so the entry's own isCurrent flag
    // makes the choice.
    QCOMPARE(snapshot.current()->id(), "u2");
    QVERIFY(snapshot.current()->isCurrent());
    QVERIFY(!snapshot.invalidSavedOrganization());
    // Of two entries with the same id the first one stays, so the name is not the one of the
    // repeated entry. Index 0 is the personal workspace.
    QCOMPARE(snapshot.workspaces().at(1).name(), "甲");
  }

  // The rows settle which source picks the current workspace when several disagree, and when the
  // saved choice is reported as invalid instead of being replaced.
  void snapshotCurrent_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("currentContextId");
    QTest::addColumn<QString>("expectedCurrent");  // "" for none
    QTest::addColumn<bool>("invalid");
    // Left without its outer braces so that rows can append further keys. u1 carries the current
    // flag, u2 is a plain alternative and u3 is disabled.
    const QByteArray list = R"("organizations": [{"id": "u1", "contextId": "org_member:1", "isCurrent": true},
        {"id": "u2", "contextId": "org_member:2"}, {"id": "u3", "contextId": "org_member:3", "status": "disabled"}])";
    QTest::newRow("flagged current") << "{" + list + "}" << "" << "u1" << false;
    QTest::newRow("service's current wins")
        << "{" + list + R"(, "currentOrganization": {"unitId": "u2", "contextId": "org_member:2"}})" << "" << "u2" << false;
    // A current workspace that is unavailable is not replaced by the flagged u1. The result is no
    // current workspace plus the invalid mark, so the user is not moved elsewhere silently.
    QTest::newRow("service's current unavailable")
        << "{" + list + R"(, "currentOrganization": {"unitId": "u3", "contextId": "org_member:3", "status": "disabled"}})"
        << "" << "" << true;
    QTest::newRow("caller's context unavailable") << "{" + list + "}" << "org_member:3" << "" << true;
    // The context named in the reply outranks the caller's: org_member:1 is passed in, yet u2 is
    // chosen.
    QTest::newRow("reply's preferred context")
        << QByteArray(R"({"organizations": [{"id": "u1", "contextId": "org_member:1"}, {"id": "u2", "contextId": "org_member:2"}],
                         "activeContextId": "org_member:2"})")
        << "org_member:1" << "u2" << false;
    // The service can declare the saved choice invalid by itself. That also clears the current
    // workspace, although u1 is flagged and available.
    QTest::newRow("invalid flag")
        << "{" + list + R"(, "invalid_saved_organization": "yes"})" << "" << "" << true;
    // A current workspace missing from the list is not selected, but it is not reported as invalid
    // either, unlike one that is known and unavailable.
    QTest::newRow("current not listed")
        << QByteArray(R"({"organizations": [{"id": "u1", "contextId": "org_member:1"}],
                         "current": {"id": "u9", "contextId": "org_member:9"}})")
        << "" << "" << false;
  }
  void snapshotCurrent() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, currentContextId);
    QFETCH(QString, expectedCurrent);
    QFETCH(bool, invalid);
    const account::OrganizationWorkspaceSnapshot snapshot = account::OrganizationWorkspaceSnapshot::fromJson(
        json::parse(reply), currentContextId.isEmpty() ? std::nullopt : std::optional(currentContextId), nullptr);
    // A missing current workspace is compared as an empty id. The personal workspace also has an
    // empty id, which is why no row of this table uses it.
    QCOMPARE(snapshot.current() ? snapshot.current()->id() : QString(), expectedCurrent);
    QCOMPARE(snapshot.invalidSavedOrganization(), invalid);
  }

  // Here the caller passes an identity context instead of a context id. Its org_member:7 is not in
  // the list, so u2 is found through the unit id.
  void snapshotFromIdentityContext() {
    const Json reply = parse(R"({"organizations": [{"id": "u1", "contextId": "org_member:1"},
        {"id": "u2", "contextId": "org_member:2"}, {"id": "u3", "contextId": "org_member:3", "removed": 1}]})");
    const account::UserIdentityContext second =
        account::UserIdentityContext::fromJson(parse(R"({"contextId": "org_member:7", "identityType": "work", "unitId": "u2"})"));
    const account::OrganizationWorkspaceSnapshot matched = account::OrganizationWorkspaceSnapshot::fromJson(reply, std::nullopt, &second);
    QCOMPARE(matched.current()->id(), "u2");
    // The lookup goes by organization and not by context: the probe has the context "x", and the
    // listed u1 comes back with its own context id.
    QCOMPARE(matched.matchingOrganization(account::OrganizationWorkspace::fromJson(parse(R"({"id": "u1", "contextId": "x"})")))
                 ->contextId(),
             "org_member:1");

    // org_member:3 belongs to u3, which is in the reply but removed. The saved choice is thus
    // recognized and unavailable, which gives the invalid mark and no current workspace.
    const account::UserIdentityContext removed =
        account::UserIdentityContext::fromJson(parse(R"({"contextId": "org_member:3", "identityType": "work"})"));
    const account::OrganizationWorkspaceSnapshot invalid = account::OrganizationWorkspaceSnapshot::fromJson(reply, std::nullopt, &removed);
    QVERIFY(invalid.invalidSavedOrganization());
    QVERIFY(!invalid.current());
  }

  // The workspace of a join reply is found below "data", with "unitId" serving as its id. A reply
  // without one yields an invalid workspace, so callers have to check isValid before using it.
  void mutation() {
    const account::OrganizationWorkspaceMutation joined = account::OrganizationWorkspaceMutation::fromJson(
        parse(R"({"data": {"joinedOrganization": {"unitId": "u9", "contextId": "org_member:9", "name": "新单位"}}})"));
    QCOMPARE(joined.workspace().id(), "u9");
    QCOMPARE(joined.workspace().name(), "新单位");
    QVERIFY(!account::OrganizationWorkspaceMutation::fromJson(parse(R"({"ok": true})")).workspace().isValid());
  }

  // Only a positive whole number makes an announcement. 0 is refused, and so is 2.0 because it is
  // written as a fraction, whereas the text " 3 " is trimmed and read as 3.
  void announcement_data() {
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<bool>("present");
    QTest::newRow("zero") << QByteArray(R"({"version": 0, "text": "x"})") << false;
    QTest::newRow("fraction") << QByteArray(R"({"version": 2.0, "text": "x"})") << false;
    QTest::newRow("text number") << QByteArray(R"({"version": " 3 ", "text": " 通知 ", "publishedAt": "2026-05-01T08:00:00Z"})") << true;
  }
  void announcement() {
    QFETCH(QByteArray, map);
    QFETCH(bool, present);
    const std::optional<account::OrganizationAnnouncement> read = account::OrganizationAnnouncement::fromNullableJson(json::parse(map));
    QCOMPARE(read.has_value(), present);
    // The expected values are fixed to the one row that is present. Another row with an
    // announcement would need the same values or columns of its own.
    if (read) {
      QCOMPARE(read->version, 3);
      QCOMPARE(read->text, "通知");
      QCOMPARE(read->publishedAt, std::optional(QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC)));
    }
    QVERIFY(!account::OrganizationAnnouncement::fromNullableJson(std::nullopt));
  }

  void directoryFromNestedCapabilities() {
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(parse(R"({"status": "ok",
        "data": {"items": [{"id": "m1", "name": "甲", "role": "member"}, {"id": "m2", "name": "乙", "role": "owner"},
                           {"id": "me", "name": "我", "role": "manager", "isSelf": true}],
                 "memberCapabilities": {"canManageMembers": true, "currentUserRole": "manager"},
                 "canManageMembers": false}})"));
    QCOMPARE(directory.members().size(), 3);
    QCOMPARE(directory.canManageMembers(), std::optional<bool>(false));  // top level wins
    // The reply has no key for inviting, yet the answer is a definite false. In
    // creatorWithoutRole, where the managing right is not given either, it stays undecided.
    QCOMPARE(directory.canInviteMembers(), std::optional<bool>(false));
    // The rights on a row follow from the acting user's role, here manager, and hold although
    // canManageMembers is false for the directory. A manager may neither remove an owner nor
    // remove themselves.
    QVERIFY(row(directory, "m1").canEditRole());
    QVERIFY(!row(directory, "m2").canRemove());
    QVERIFY(!row(directory, "me").canRemove());
    // A manager can hand out only the roles below their own. The order of the list is part of the
    // check.
    QCOMPARE(row(directory, "m1").assignableRoles(),
             (QList<account::OrganizationMemberRole>{account::OrganizationMemberRole::member, account::OrganizationMemberRole::viewer}));
    // Profile fields missing from the reply read as zero, empty and none.
    QVERIFY(directory.revision() == 0 && directory.introduction().isEmpty() && !directory.announcement());
  }

  // Being the creator is enough for full rights, even when the reply names no role for the acting
  // user. Such a user may remove an owner and assign four roles, where a manager may assign two.
  void creatorWithoutRole() {
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(parse(R"({"isCreator": true,
        "members": [{"id": "a", "role": "manager"}, {"id": "b", "role": "owner"}, {"id": "c", "role": "viewer", "status": "left"}]})"));
    QVERIFY(row(directory, "a").canEditRole() && row(directory, "a").canRemove());
    QVERIFY(row(directory, "b").canRemove());
    QVERIFY(!row(directory, "c").canRemove());  // inactive
    QCOMPARE(row(directory, "a").assignableRoles().size(), 4);
    // Creator rights act on the rows only. The two directory-wide answers stay undecided because
    // the reply states nothing about them.
    QCOMPARE(directory.canManageMembers(), std::nullopt);
    QCOMPARE(directory.canInviteMembers(), std::nullopt);
  }

  // Row flags are combined with what the acting user's role permits. They can narrow that right
  // but cannot extend it, as the viewer row shows.
  void rowFlagsOnlyTakeRightsAway_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("canEdit");
    QTest::addColumn<bool>("canRemove");
    QTest::newRow("owner, row refuses removal")
        << QByteArray(R"({"currentUserRole": "owner", "members": [{"id": "x", "canRemove": false}]})") << true << false;
    QTest::newRow("viewer, row allows removal")
        << QByteArray(R"({"currentUserRole": "viewer", "members": [{"id": "x", "canRemove": true, "canEdit": true}]})")
        << false << false;
    // An empty list differs from a missing one: with no role to assign, editing is off, while
    // removal does not depend on the list. The owner row above has no list and keeps editing.
    QTest::newRow("owner, empty assignable roles")
        << QByteArray(R"({"currentUserRole": "owner", "assignableRoles": [], "members": [{"id": "x"}]})") << false << true;
    QTest::newRow("manager on a manager")
        << QByteArray(R"({"current_user_role": "admin", "members": [{"id": "x", "role": "ADMIN"}]})") << false << false;
    // Entries may be maps or plain texts. The unknown "bogus" and the repeated viewer do no harm,
    // and one assignable role is enough to permit editing.
    QTest::newRow("manager, listed roles")
        << QByteArray(R"({"actorRole": "manager", "assignable_roles": [{"value": "viewer"}, "bogus", "viewer"], "members": [{"id": "x"}]})")
        << true << true;
  }
  void rowFlagsOnlyTakeRightsAway() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, canEdit);
    QFETCH(bool, canRemove);
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(json::parse(reply));
    QCOMPARE(row(directory, "x").canEditRole(), canEdit);
    QCOMPARE(row(directory, "x").canRemove(), canRemove);
    QCOMPARE(row(directory, "x").canBeManaged(), canEdit || canRemove);
  }

  // Rows without an id are told apart by name and role, so "Member" repeats "member" while the
  // viewer of the same name stays. Rows with an id are compared by id and the first wins. The row
  // with neither id nor name is dropped, leaving five of eight.
  void rowsDedupAndOrder() {
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(parse(R"({"members": [
        {"name": "张三", "role": "member"}, {"name": "张三", "role": "viewer"}, {"name": "张三", "role": "Member"},
        {"id": "late", "joinedAt": "2026-03-01T00:00:00Z"}, {"id": "early", "joinedAt": "2026-01-01T00:00:00Z"},
        {"id": "creator", "isCreator": true}, {"id": "", "name": ""}, {"id": "early", "name": "重复"}],
        "currentUserRole": "boss"})"));
    QStringList order;
    for (const account::OrganizationMember &member : directory.members()) order << member.id() + u'/' + member.displayName();
    // The creator leads even without a join date. January comes before March although it was
    // listed later, and the rows with no date come last.
    QCOMPARE(order, (QStringList{"creator/", "early/", "late/", "/张三", "/张三"}));
    QCOMPARE(directory.members().at(3).role(), account::OrganizationMemberRole::member);
    QCOMPARE(directory.members().at(4).role(), account::OrganizationMemberRole::viewer);
    QCOMPARE(directory.canManageMembers(), std::nullopt);  // "boss" is no role
  }

  // The profile may sit under "organization" instead of the top level. The revision arrives as the
  // text "4" and is read as a number.
  void directoryProfile() {
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(parse(
        R"({"organization": {"introduction": " 简介 ", "revision": "4", "announcement": {"version": 2, "text": "公告"}}})"));
    QCOMPARE(directory.introduction(), "简介");
    QCOMPARE(directory.revision(), 4);
    QCOMPARE(directory.announcement()->text, "公告");
  }

  void invite() {
    const account::OrganizationInvite nested =
        account::OrganizationInvite::fromJson(parse(R"({"data": {"invite": {"code": " AB12 ", "expiresAt": "2026-05-01T10:00:00Z"}}})"));
    QCOMPARE(nested.code, "AB12");
    QVERIFY(nested.isValid());
    const QDateTime expiry(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    // The expiry moment itself already counts as expired: at 10:00:00 the invite is gone, at
    // 09:59:59 it still works.
    QVERIFY(nested.isExpiredAt(expiry));
    QVERIFY(!nested.isExpiredAt(expiry.addSecs(-1)));
    // An expiry that cannot be read is treated as absent, and an invite without one does not
    // expire. "inviteCode" and "expiry" are read as aliases of the names used above.
    const account::OrganizationInvite unparsable = account::OrganizationInvite::fromJson(parse(R"({"inviteCode": "X", "expiry": "soon"})"));
    QVERIFY(!unparsable.expiresAt && !unparsable.isExpired());
  }
};

// The moc output is included below because the Q_OBJECT class is declared in a .cpp; without it
// the meta-object code would be missing at link time.
VELTRO_TEST_MAIN(OrganizationModelsTest)
#include "organization_models_test.moc"
