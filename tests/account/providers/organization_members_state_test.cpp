// The member directory of the selected organization: load failures and the rights they withdraw,
// member changes (refused rows, one change at a time, what a change reloads), and the member rights
// the user's own identity gives before a directory is loaded.

#include "auth_test_support.h"
#include "await_task.h"
#include "api/api_exception.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// Signs a user in inside one organization against a scripted server, then calls the member state
// and checks its getters together with the requests the server recorded. The sign-in helper
// installs a single handler for the organization endpoint: queries that carry list_members are
// answered by a replaceable function, the others by the workspace list. Tests therefore change
// what the directory says between two loads by assigning that function. Replies have to be
// scripted before the call that needs them, and request counts are compared with a baseline
// because signing in sends requests too.
const QString kPhone = QStringLiteral("13800000001");
const QString kOrg1 = QStringLiteral("org_member:11");

// The context id and the unit id are separate values for the same organization: identity contexts
// are matched by the first, while member requests carry "u1" as unitId.
Json org1Context() { return contextJson(kOrg1, "u1", "甲公司"); }
Json allContexts() { return Json::array({contextJson("personal"), org1Context()}); }

// The two permission flags are set independently, so a row can forbid one kind of change and still
// allow the other. isCurrentUser is left out; the test that needs it adds it to the returned
// object.
Json memberRow(const QString &id, const QString &role, bool canRemove, bool canEditRole) {
  return Json{{"memberId", json::str(id)},
              {"displayName", "成员"},
              {"role", json::str(role)},
              {"canRemove", canRemove},
              {"canEditRole", canEditRole}};
}

}  // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows of the slot it is
// named after. init and cleanup run around each row, so no row sees the harness of another.
class OrganizationMembersStateTest : public QObject {
  Q_OBJECT

 private:
  // Lives from init to cleanup; the reference members() returns belongs to this harness and must
  // not be kept beyond the test.
  std::unique_ptr<Harness> h;
  const QString orgPath = apiPath("organization_workspace.php");
  // What the member list answers.
  std::function<ServerReply()> directory;

  OrganizationMembersState &members() { return h->auth->members(); }

  // Signs in inside organization u1 (role `role` there, the permission summary `summary` when not
  // null) and settles the workspace list on it.
  void enterOrganization(const QString &role, const Json &summary) {
    // The login already places the user in the organization, so settling the workspace list needs
    // no identity switch, and none is scripted.
    Json user = userJson(kPhone, org1Context(), allContexts());
    // A null summary leaves the field out of the reply altogether instead of sending a JSON null.
    if (!summary.is_null()) user["permissionSummary"] = summary;
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(Json{{"sessionToken", "t1"}, {"userInfo", user}}));
    awaitTask(h->auth->login(kPhone, "pw", AgreementConsentPayload::current()));
    Json organization = organizationJson("u1", kOrg1, "甲公司");
    // The role travels in the workspace list entry, not in the login reply, so it is in effect
    // only once the list has been loaded below.
    organization["role"] = json::str(role);
    // The handler captures this and reads directory at request time, so a later assignment takes
    // effect without registering the route again. The organization is a local and is captured by
    // copy.
    h->svc.on("GET", orgPath, [this, organization](const ServerRequest &request) {
      if (request.query.contains("list_members")) return directory();
      return organizationOk(Json{{"organizations", Json::array({organization})}});
    });
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QVERIFY(h->auth->organizations()._hasSelectedOrganization());
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    // The default answer has one row, m2, that allows both changes, and grants both rights to the
    // user.
    directory = [] {
      return organizationOk(Json{{"members", Json::array({memberRow("m2", "member", true, true)})},
                                 {"currentUserRole", "owner"},
                                 {"canManageMembers", true},
                                 {"canInviteMembers", true}});
    };
  }
  void cleanup() { h.reset(); }

  // A refused member list withdraws the member rights; other failures leave them as they were.
  void memberLoadFailures_data() {
    // Status 0 is this table's own marker for a connection closed without an answer; it is never
    // sent as an HTTP status.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("rightsWithdrawn");
    QTest::newRow("refused") << 403 << QStringLiteral("你暂时无法查看或管理单位成员") << true;
    QTest::newRow("not found") << 404 << QStringLiteral("单位成员服务暂不可用，请稍后重试") << false;
    // The three answered rows all receive this same message from the server, yet only the 400 row
    // expects it to be shown. 403 and 404 expect fixed texts.
    QTest::newRow("server message") << 400 << QStringLiteral("单位已停用") << false;
    QTest::newRow("connection dropped") << 0 << QStringLiteral("网络连接失败") << false;
  }
  void memberLoadFailures() {
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(bool, rightsWithdrawn);
    // A plain member without a summary is used so that the rights checked after the first load
    // come from the directory's flags and not from the identity.
    enterOrganization(QStringLiteral("member"), Json());
    awaitTask(members().loadCurrentOrganizationMembers());
    QVERIFY(!members().organizationMemberError());
    QVERIFY(members().canManageCurrentOrganizationMembers());
    QCOMPARE(members().organizationMembers().size(), 1);

    // Replaced only after a successful load, so there are rights and a list in place for the
    // failure to withdraw or keep.
    directory = [status] {
      if (status == 0) return FakeReply::closeWithoutAnswer();
      return FakeReply::json(status, Json{{"status", "error"}, {"message", "单位已停用"}});
    };
    awaitTask(members().loadCurrentOrganizationMembers());
    QCOMPARE(members().organizationMemberError(), std::optional<QString>(error));
    // For 403 rightsWithdrawn is true and both rights must read false; for 404, 400 and the
    // dropped connection they must still read true from the first load.
    QCOMPARE(members().canManageCurrentOrganizationMembers(), !rightsWithdrawn);
    QCOMPARE(members().canInviteCurrentOrganizationMembers(), !rightsWithdrawn);
    QVERIFY(!members().isLoadingOrganizationMembers());
  }

  // Rows that may not be changed are refused before any request.
  void refusedRowsSendNothing_data() {
    QTest::addColumn<bool>("remove");
    // Rows pass through the data table as compact JSON bytes and are parsed back in the test.
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("error");
    QTest::newRow("may not be removed")
        << true << json::dumpCompact(memberRow("m2", "member", false, true)) << QStringLiteral("无法移除这位成员");
    QTest::newRow("role may not change")
        << false << json::dumpCompact(memberRow("m2", "member", true, false)) << QStringLiteral("无法调整这位成员的角色");
    // Both flags are true here, so isCurrentUser alone has to cause the refusal.
    Json self = memberRow("m1", "member", true, true);
    self["isCurrentUser"] = true;
    QTest::newRow("the user") << true << json::dumpCompact(self) << QStringLiteral("无法移除这位成员");
  }
  void refusedRowsSendNothing() {
    QFETCH(bool, remove);
    QFETCH(QByteArray, row);
    QFETCH(QString, error);
    enterOrganization(QStringLiteral("owner"), Json());
    const OrganizationMember member = OrganizationMember::fromJson(json::parse(row));
    // Counted after signing in, so that any difference at the end comes from the member calls
    // alone.
    const int requests = h->svc.requests().size();
    // Only the chosen branch is evaluated, so one call is made per row. The requested role differs
    // from the row's own role, which keeps it from counting as no change.
    const std::exception_ptr failure =
        remove ? failureOf(members().removeOrganizationMember(member))
               : failureOf(members().updateOrganizationMemberRole(member, OrganizationMemberRole::manager));
    QCOMPARE(failureText(failure), error);
    // The same role again is no change at all.
    awaitTask(members().updateOrganizationMemberRole(member, member.role()));
    QCOMPARE(h->svc.requests().size(), requests);
  }

  // One change at a time; a change reloads the directory and the user's own rights.
  void oneMemberChangeAtATime() {
    enterOrganization(QStringLiteral("owner"), Json());
    awaitTask(members().loadCurrentOrganizationMembers());
    const OrganizationMember row = members().organizationMembers().first();
    QVERIFY(row.canRemove() && row.canEditRole());
    // The delay keeps the removal in flight while the second change is attempted.
    h->svc.on("POST", orgPath, organizationOk(Json::object()).withDelay(150ms));
    // These three identity replies serve the reload of the user's own rights that follows a
    // successful change.
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, org1Context(), allContexts())));
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", org1Context()}, {"availableContexts", allContexts()}}));
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"summary", {{"roles", {"owner"}}}}}));
    // The workspace list and the member list already used this route, so the reload is measured as
    // one more than this count.
    const int listed = h->svc.requests("GET", orgPath).size();

    auto first = std::make_shared<TaskState<void>>();
    collectTask(members().removeOrganizationMember(row), first);
    // The flag has to be up as soon as the task has been started, before its reply can arrive.
    QVERIFY(members().isMutatingOrganizationMember());
    // The second change is of another kind, a role update against a removal, which shows that both
    // share one guard.
    QCOMPARE(failureText(failureOf(members().updateOrganizationMemberRole(row, OrganizationMemberRole::manager))),
             QStringLiteral("成员信息正在更新，请稍候"));
    QTRY_VERIFY(first->done);
    QVERIFY(!first->error);
    QVERIFY(!members().isMutatingOrganizationMember());
    QVERIFY(!members().organizationMemberError());

    const QList<ServerRequest> changes = h->svc.requests("POST", orgPath);
    // One POST in total: the rejected role update was stopped before it reached the server.
    QCOMPARE(changes.size(), 1);
    const Json body = requestJson(changes.first());
    QCOMPARE(body.value("action", ""), std::string("remove_member"));
    QCOMPARE(body.value("memberId", ""), std::string("m2"));
    QCOMPARE(body.value("unitId", ""), std::string("u1"));
    QCOMPARE(h->svc.requests("GET", orgPath).size(), listed + 1);
    QCOMPARE(h->svc.requestCount("GET", apiPath("get_user_info.php")), 1);
    QCOMPARE(h->svc.requestCount("GET", apiPath("permission_summary.php")), 1);
  }

  // Before the directory arrives, the role in the organization and the permission summary decide.
  void rightsFromTheIdentity_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<bool>("canManage");
    // The summary names no management permission, so owner and manager get true from their role
    // alone.
    const QByteArray plain = R"({"permissionCodes": ["org.read"]})";
    QTest::newRow("owner") << "owner" << plain << true;
    QTest::newRow("manager") << "manager" << plain << true;
    QTest::newRow("member") << "member" << plain << false;
    // Empty bytes become a null summary in the test. Without a summary even the owner role gives
    // no right.
    QTest::newRow("owner without a summary") << "owner" << QByteArray() << false;
    // A denial outweighs the role, whether it names an action, as here, or a permission code, as
    // in the next row.
    QTest::newRow("manager denied the action")
        << "manager" << QByteArray(R"({"permissionCodes": ["org.read"], "deniedActions": ["manageMembers"]})") << false;
    QTest::newRow("owner denied the permission")
        << "owner" << QByteArray(R"({"permissionCodes": ["org.read"], "denied_permission_codes": ["org.member.manage"]})")
        << false;
    // The flag grants what the member role does not, and it is given as the string "yes", not as a
    // boolean.
    QTest::newRow("member with the manage flag")
        << "member" << QByteArray(R"({"permissionCodes": ["org.read"], "manage_members": "yes"})") << true;
  }
  void rightsFromTheIdentity() {
    QFETCH(QString, role);
    QFETCH(QByteArray, summary);
    QFETCH(bool, canManage);
    enterOrganization(role, summary.isEmpty() ? Json() : json::parse(summary));
    // No unit id means no directory has been loaded, so the rights below can only come from the
    // identity.
    QVERIFY(!members().organizationMembersUnitId());
    QCOMPARE(members().canManageCurrentOrganizationMembers(), canManage);
    QCOMPARE(members().canInviteCurrentOrganizationMembers(), canManage);
  }
};

VELTRO_TEST_MAIN(OrganizationMembersStateTest)
#include "organization_members_state_test.moc"
