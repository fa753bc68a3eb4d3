// Organization workspaces of the account state: settling the current workspace after a load, the
// remembered choice per phone number, fallbacks to the personal space, late loads, entering,
// joining and creating, and the recoveries.

#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/store/preferences.h"
#include "api/api_exception.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// Signs a user in against a scripted server, runs one workspace operation and compares the places
// where the outcome must agree: the current identity context, the selected workspace, the
// remembered choice in the preferences and the switch requests sent. Most tests follow the same
// order, which is to sign in, script the workspace list, then load. Where an operation has to
// change the identity, switch replies are scripted as well. Tests about overlapping operations
// delay one reply so that the older result arrives last.
store::Preferences &prefs() { return store::Preferences::instance(); }

const QString kPhone = QStringLiteral("13800000001");
// The key ends in the phone number of kPhone, since the choice is remembered per number. Changing
// one constant without the other makes the preference checks look at the wrong entry.
const QString kChoiceKey = QStringLiteral("organization_workspace_selection_v2_13800000001");
const QString kOrg1 = QStringLiteral("org_member:11");
const QString kOrg2 = QStringLiteral("org_member:12");

// The same organization appears in two shapes: as an identity context here and as a workspace list
// entry in org1(). Both carry the same context id and unit id, which is what ties a listed
// workspace to an identity.
Json org1Context() { return contextJson(kOrg1, "u1", "甲公司"); }
Json org2Context() { return contextJson(kOrg2, "u2", "乙公司"); }
Json allContexts() { return Json::array({contextJson("personal"), org1Context(), org2Context()}); }
Json org1() { return organizationJson("u1", kOrg1, "甲公司"); }
Json org2() { return organizationJson("u2", kOrg2, "乙公司"); }
Json listOf(const Json &organizations) { return Json{{"organizations", organizations}}; }

}  // namespace

class OrganizationWorkspaceStateTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  const QString orgPath = apiPath("organization_workspace.php");

  // Makes the given context current but offers all three contexts in every case. It does not load
  // the workspace list, so a test can script the list reply after signing in.
  void signIn(const Json &context) {
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t1"}, {"userInfo", userJson(kPhone, context, allContexts())}}));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QVERIFY(h->auth->isIdentityContextReady());
  }

  // Switch replies that commit whichever context was asked for.
  void commitEverySwitch() { h->commitEverySwitch(allContexts()); }

  // nullopt means no workspace is selected, which differs from having the personal space selected;
  // that reads as "personal".
  [[nodiscard]] std::optional<QString> selectedContext() const {
    const auto selected = h->auth->organizations().selectedOrganizationWorkspace();
    return selected ? std::optional<QString>(selected->contextId()) : std::nullopt;
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
  }
  void cleanup() { h.reset(); }

  void theOnlyOrganizationIsEnteredAndRemembered() {
    signIn(contextJson("personal"));
    // Needed because the load itself switches the identity from personal to the single
    // organization.
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    // Planted before the load so that the check further down can show that the load removes this
    // entry.
    prefs().setText("organization_choice_completed_v1_13800000001", "1");
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(h->svc.requests("GET", orgPath).first().queryValue("action"), QStringLiteral("list"));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));
    QCOMPARE(selectedContext(), std::optional<QString>(kOrg1));
    QVERIFY(h->auth->hasLoadedOrganizationWorkspaces());
    QVERIFY(!h->auth->isLoadingOrganizationWorkspaces());
    QVERIFY(!h->auth->requiresOrganizationChoice());
    // One organization is listed, but the state holds two workspaces: the personal space comes
    // first and the organization follows at index 1. Other tests rely on this order when they pick
    // by index.
    QCOMPARE(h->auth->organizationWorkspaces().size(), 2);
    QVERIFY(h->auth->organizationWorkspaces().first().isPersonal());
    QVERIFY(h->auth->organizationWorkspaces().at(1).isCurrent());
    QCOMPARE(prefs().text(kChoiceKey), kOrg1);
    QVERIFY(!prefs().contains("organization_choice_completed_v1_13800000001"));
    QCOMPARE(h->auth->organizations().currentOrganizationContextId(), std::optional<QString>(kOrg1));
    // Not forced: the settled list is kept for this token.
    const int requests = h->svc.requests().size();
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(h->svc.requests().size(), requests);
  }

  void severalOrganizationsAndTheRememberedPersonalSpace_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("required");
    QTest::newRow("remembered personal") << "personal" << false;
    // An empty string stands for no saved preference; the test then writes nothing.
    QTest::newRow("nothing remembered") << QString() << true;
  }
  void severalOrganizationsAndTheRememberedPersonalSpace() {
    QFETCH(QString, remembered);
    QFETCH(bool, required);
    // The choice has to be saved before the list is loaded, because the load reads it to settle
    // the workspace.
    if (!remembered.isEmpty()) prefs().setText(kChoiceKey, remembered);
    signIn(contextJson("personal"));
    // With two organizations neither is entered automatically, unlike the case with a single one.
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(h->auth->requiresOrganizationChoice(), required);
    // While a choice is required nothing is selected, even though the identity context stays
    // personal. With "personal" remembered, the personal space is selected at once.
    QCOMPARE(selectedContext(), required ? std::nullopt : std::optional<QString>(QStringLiteral("personal")));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
    // The user is in the personal space already, so neither row has a reason to switch.
    QCOMPARE(h->svc.requestCount("POST", apiPath("switch_identity_context.php")), 0);
    QVERIFY(!h->auth->organizationWorkspaceNotice());
    QCOMPARE(h->auth->organizationWorkspaces().size(), 3);
  }

  void vanishedRememberedOrganizationFallsBackToPersonal() {
    // This id matches neither listed organization, so the remembered choice cannot be honoured.
    prefs().setText(kChoiceKey, "org_member:99");
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(selectedContext(), std::optional<QString>(QStringLiteral("personal")));
    QCOMPARE(h->auth->organizationWorkspaceNotice(),
             std::optional<QString>(QStringLiteral("上次使用的单位已不可用，已进入个人空间。")));
    // The stale choice is erased from the preferences, not just ignored.
    QVERIFY(!prefs().contains(kChoiceKey));
    // Two organizations are listed and no valid choice is left, yet the user is not asked to
    // choose: the fallback has already selected the personal space.
    QVERIFY(!h->auth->requiresOrganizationChoice());
  }

  void invalidSavedFlagDoesNotMoveAUserStillInAnOrganization() {
    signIn(org1Context());
    Json list = listOf(Json::array({org1(), org2()}));
    // The server reports the saved organization as invalid, but the user's identity is in org1 and
    // org1 is still listed. That outweighs the flag: no notice appears and no switch is sent.
    list["invalidSavedOrganization"] = true;
    h->svc.on("GET", orgPath, organizationOk(list));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(selectedContext(), std::optional<QString>(kOrg1));
    QVERIFY(!h->auth->organizationWorkspaceNotice());
    QCOMPARE(h->svc.requestCount("POST", apiPath("switch_identity_context.php")), 0);
  }

  void aNewerLoadDropsTheEarlierResult() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    // The first list request gets org1 after 200 ms, the second an empty list without delay, so
    // the older answer arrives after the newer one.
    h->svc.onSequence("GET", orgPath,
                      {organizationOk(listOf(Json::array({org1()}))).withDelay(200ms),
                       organizationOk(listOf(Json::array()))});
    auto first = std::make_shared<TaskState<void>>();
    collectTask(h->auth->loadOrganizationWorkspaces(), first);
    // The login accounts for one request, so the second one shows that the first load has reached
    // the server and taken the delayed reply. Without this wait the forced load could take it
    // instead.
    QVERIFY(h->svc.waitForRequests(2));
    // The argument forces a new load although one is still running.
    awaitTask(h->auth->loadOrganizationWorkspaces(true));
    // The checks must wait for the overtaken load to finish, or they would pass before its late
    // result had a chance to do harm.
    QTRY_VERIFY(first->done);
    QCOMPARE(selectedContext(), std::optional<QString>(QStringLiteral("personal")));
    QCOMPARE(h->auth->organizationWorkspaces().size(), 1);
    // Had the late list been applied, its single organization would have been entered and a switch
    // request would show here.
    QCOMPARE(h->svc.requestCount("POST", apiPath("switch_identity_context.php")), 0);
    QVERIFY(h->auth->hasLoadedOrganizationWorkspaces());
  }

  void failedLoadKeepsThePersonalSpaceAndRecords() {
    signIn(contextJson("personal"));
    // The server's own message, "db down", must not reach the user; a fixed text is expected
    // instead.
    h->svc.on("GET", orgPath, FakeReply::json(500, Json{{"status", "error"}, {"message", "db down"}}));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(h->auth->organizationWorkspaceError(), std::optional<QString>(QStringLiteral("单位服务暂不可用，请稍后重试")));
    // A failed load still counts as loaded and ends the progress, leaving the personal space as
    // the only workspace.
    QVERIFY(h->auth->hasLoadedOrganizationWorkspaces());
    QVERIFY(!h->auth->isLoadingOrganizationWorkspaces());
    QCOMPARE(h->auth->organizationWorkspaces().size(), 1);
    // The failure is also kept in the preferences as a JSON record whose stage names the step that
    // failed.
    const auto record = prefs().json("organization_workspace_last_failure");
    QVERIFY(record);
    QCOMPARE(record->value("stage", ""), std::string("list_workspaces"));
  }

  void signOutClearsTheWorkspaces() {
    signIn(org1Context());
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    // Confirms that there is a selection to lose before signing out.
    QVERIFY(h->auth->organizations().selectedOrganizationWorkspace());
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    awaitTask(h->auth->logout());
    QVERIFY(h->auth->organizationWorkspaces().isEmpty());
    QVERIFY(!h->auth->organizations().selectedOrganizationWorkspace());
    // Signing out resets the loaded flag too, whereas a failed load leaves it set.
    QVERIFY(!h->auth->hasLoadedOrganizationWorkspaces());
  }

  void trustedFallbackToPersonal_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("accepted");
    // The blanks and capitals are deliberate: the reason is expected to match regardless of case
    // and surrounding spaces.
    QTest::newRow("vanished organization") << " LAST_CONTEXT_UNAVAILABLE " << true;
    QTest::newRow("other reason") << "manual" << false;
  }
  void trustedFallbackToPersonal() {
    QFETCH(QString, reason);
    QFETCH(bool, accepted);
    signIn(org1Context());
    Json user = userJson(kPhone, contextJson("personal"), allContexts());
    // The requested id equals the one passed to fetchUserInfo and the active id equals the context
    // in the reply, so the reason is the only thing that differs between the two rows.
    user["identityContextFallback"] = {{"didFallback", true},
                                       {"requestedContextId", kOrg1.toStdString()},
                                       {"activeContextId", "personal"},
                                       {"reason", reason.toStdString()}};
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(Json{{"userInfo", user}}));
    // The reply names the personal space although org1 was asked for. The result tells whether
    // that was accepted: with "manual" it is false and the user stays in org1.
    QCOMPARE(awaitTask(h->auth->fetchUserInfo(kOrg1)), accepted);
    QCOMPARE(h->auth->currentIdentityContextId(),
             std::optional<QString>(accepted ? QStringLiteral("personal") : kOrg1));
  }

  void theIdentityContextNamesTheWorkspaceBeforeTheListArrives() {
    signIn(org1Context());
    // No list has been loaded or scripted, so this workspace is built from the identity context
    // received at login.
    const auto workspace = h->auth->currentOrganizationWorkspace();
    QVERIFY(workspace);
    QCOMPARE(workspace->contextId(), kOrg1);
    QCOMPARE(workspace->id(), QStringLiteral("u1"));
    QCOMPARE(h->auth->organizations().currentOrganizationContextId(), std::optional<QString>(kOrg1));
  }

  void enteringAWorkspaceWhoseIdentityCannotBeEstablished() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    // The context keeps its id but has the status "pending", so the identity that comes back is
    // the right organization in a state that cannot be used.
    Json pending = org1Context();
    pending["status"] = "pending";
    // The switch is accepted without naming a context, which leaves the outcome to the identity
    // replies scripted below, and those report the pending context.
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(Json{{"accepted", true}}));
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, pending, allContexts())));
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", pending}, {"availableContexts", allContexts()}}));
    h->svc.on("GET", apiPath("permission_summary.php"),
              FakeReply::ok(Json{{"permissionSummary", {{"permissionCodes", {"org.read"}}}}}));
    // Index 1 is org1, after the personal space.
    const auto workspace = h->auth->organizationWorkspaces().at(1);
    const auto error = failureOf(h->auth->selectOrganizationWorkspace(workspace));
    QVERIFY(error);
    QCOMPARE(failureText(error), QStringLiteral("工作区身份已失效，请重新选择"));
    QCOMPARE(h->auth->organizationWorkspaceNotice(),
             std::optional<QString>(QStringLiteral("当前单位已不可用，请重新选择或加入单位。")));
    // The loaded flag and the selection are both dropped, so the next unforced load asks the
    // server again instead of keeping the old list.
    QVERIFY(!h->auth->hasLoadedOrganizationWorkspaces());
    QVERIFY(!h->auth->organizations().selectedOrganizationWorkspace());
  }

  void selectingAnInvalidWorkspaceFails() {
    signIn(contextJson("personal"));
    // A default-constructed workspace is refused with an error; the caller gets a failed task, not
    // a silent return.
    const auto error = failureOf(h->auth->selectOrganizationWorkspace(account::OrganizationWorkspace()));
    QCOMPARE(failureText(error), QStringLiteral("暂时无法进入这个工作区，请刷新后重试"));
  }

  void selectingAnOrganizationEntersAndRemembersIt() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QVERIFY(h->auth->requiresOrganizationChoice());
    // Index 2 is org2, behind the personal space and org1. Picking the last entry shows that the
    // choice is followed and not simply the first organization.
    awaitTask(h->auth->selectOrganizationWorkspace(h->auth->organizationWorkspaces().at(2)));
    QCOMPARE(selectedContext(), std::optional<QString>(kOrg2));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg2));
    QVERIFY(!h->auth->requiresOrganizationChoice());
    QCOMPARE(prefs().text(kChoiceKey), kOrg2);
  }

  void joiningWithBlanksChangesNothing() {
    signIn(contextJson("personal"));
    // Taken after signing in, which may notify by itself. The comparison then shows that the
    // refused code did not notify listeners.
    const int before = h->notifications;
    const auto error = failureOf(h->auth->joinOrganizationWorkspace("   "));
    QCOMPARE(failureText(error), QStringLiteral("请输入邀请码"));
    QCOMPARE(h->notifications, before);
    QCOMPARE(failureText(failureOf(h->auth->createOrganizationWorkspace(""))), QStringLiteral("请输入单位名称"));
  }

  void joinEntersTheOrganization() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    // Only the join answer describes the organization; no workspace list is scripted, so the
    // selection below does not depend on one.
    h->svc.on("POST", orgPath, organizationOk(Json{{"organization", org1()}}));
    // The code is passed with blanks around it, and the request must carry "ABC123" without them.
    const account::OrganizationWorkspace joined = awaitTask(h->auth->joinOrganizationWorkspace(" ABC123 "));
    QCOMPARE(joined.contextId(), kOrg1);
    QCOMPARE(requestJson(h->svc.requests("POST", orgPath).first()).value("inviteCode", ""), std::string("ABC123"));
    QCOMPARE(selectedContext(), std::optional<QString>(kOrg1));
    QVERIFY(!h->auth->isLoadingOrganizationWorkspaces());
    QCOMPARE(prefs().text(kChoiceKey), kOrg1);
  }

  void joinedButNotEnteredRecovers() {
    signIn(contextJson("personal"));
    h->svc.on("POST", orgPath, organizationOk(Json{{"organization", org1()}}));
    // The membership exists at this point but entering it is refused. The join still has to return
    // the organization instead of failing, because the server has already carried it out.
    h->svc.on("POST", apiPath("switch_identity_context.php"), FakeReply::error(409, "成员资格尚未生效", 409));
    // The list that the recovery loads, which already contains the joined organization.
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    const account::OrganizationWorkspace joined = awaitTask(h->auth->joinOrganizationWorkspace("ABC123"));
    QCOMPARE(joined.id(), QStringLiteral("u1"));
    // Searches by unit id instead of position, so the check does not depend on where the recovered
    // workspace stands.
    bool listed = false;
    for (const auto &workspace : h->auth->organizationWorkspaces()) listed |= workspace.id() == u"u1";
    QVERIFY(listed);
    QCOMPARE(h->auth->organizationWorkspaceNotice(),
             std::optional<QString>(QStringLiteral("已加入单位，正在恢复工作区，请稍候。")));
    QVERIFY(!h->auth->isLoadingOrganizationWorkspaces());
    QVERIFY(h->auth->hasLoadedOrganizationWorkspaces());
  }

  void createdWithoutAnOrganizationId() {
    signIn(contextJson("personal"));
    // The answer reports success but has no organization, so there is no id to enter.
    h->svc.on("POST", orgPath, organizationOk(Json{{"message", "created"}}));
    const auto error = failureOf(h->auth->createOrganizationWorkspace("新单位"));
    QCOMPARE(failureText(error), QStringLiteral("单位已创建，但暂时无法进入，请稍后重试"));
    // The same text is expected twice: in the error the caller receives and in the state that the
    // interface reads.
    QCOMPARE(h->auth->organizationWorkspaceError(),
             std::optional<QString>(QStringLiteral("单位已创建，但暂时无法进入，请稍后重试")));
    QVERIFY(!h->auth->isLoadingOrganizationWorkspaces());
  }

  // Another switch takes over while a join enters its organization: the join must not leave the
  // gate's blocking progress on.
  void joinWhoseEnteringIsTakenOverEndsItsProgress() {
    signIn(contextJson("personal"));
    h->svc.on("POST", orgPath, organizationOk(Json{{"organization", org1()}}));
    // The reply depends on the requested context: org1 is answered after 200 ms, the personal
    // space at once. The later switch can therefore complete while the join's own switch is still
    // waiting.
    h->svc.on("POST", apiPath("switch_identity_context.php"), [](const ServerRequest &request) {
      const QString id = QString::fromStdString(requestJson(request).value("contextId", ""));
      if (id == kOrg1) return FakeReply::ok(switchProjection(org1Context(), allContexts())).withDelay(200ms);
      return FakeReply::ok(switchProjection(contextJson("personal"), allContexts()));
    });
    auto join = std::make_shared<TaskState<account::OrganizationWorkspace>>();
    collectTask(h->auth->joinOrganizationWorkspace("ABC123"), join);
    // Waits until the join's switch has reached the server; started earlier, the other switch
    // might not overtake anything.
    QTRY_COMPARE(h->svc.requestCount("POST", apiPath("switch_identity_context.php")), 1);
    QVERIFY(h->auth->isLoadingOrganizationWorkspaces());
    auto other = std::make_shared<TaskState<void>>();
    collectTask(h->auth->identity().switchIdentityContext("personal"), other);
    QTRY_VERIFY(join->done);
    // Being overtaken is not an error for the join, which finishes normally while the later switch
    // decides the final context.
    QVERIFY(!join->error);
    QTRY_VERIFY(other->done);
    QVERIFY(!h->auth->isLoadingOrganizationWorkspaces());
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
  }

  void revokedOrganizationRecoveryIgnoresOtherIds() {
    signIn(org1Context());
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    const int requests = h->svc.requests().size();
    const int notifications = h->notifications;
    // The user is in u1, so a revocation of u2 must send nothing, notify nobody and leave the
    // selection alone.
    awaitTask(h->auth->organizations().recoverRevokedOrganization("u2"));
    QCOMPARE(h->svc.requests().size(), requests);
    QCOMPARE(h->notifications, notifications);
    QCOMPARE(selectedContext(), std::optional<QString>(kOrg1));
  }

  void revokedOrganizationRecoveryEndsInThePersonalSpace() {
    signIn(org1Context());
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    // Shows that the choice was remembered beforehand, which gives meaning to the later check that
    // it is gone.
    QCOMPARE(prefs().text(kChoiceKey), kOrg1);
    // From here on the server's replies no longer offer org1, neither among the contexts nor,
    // further down, in the workspace list.
    const Json remaining = Json::array({contextJson("personal")});
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, contextJson("personal"), remaining)));
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", contextJson("personal")}, {"availableContexts", remaining}}));
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"summary", {{"roles", {"self"}}}}}));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())));
    // The recovery takes the unit id, "u1", and not the context id "org_member:11".
    awaitTask(h->auth->organizations().recoverRevokedOrganization("u1"));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
    QVERIFY(h->auth->isIdentityContextReady());
    QCOMPARE(selectedContext(), std::optional<QString>(QStringLiteral("personal")));
    QVERIFY(!prefs().contains(kChoiceKey));
    // The revoked organization must also leave the user's available contexts, or it could still be
    // offered as an identity.
    for (const auto &context : h->auth->userInfo()->availableContexts()) QVERIFY(context.contextId() != kOrg1);
    // The stored account is checked besides the state in memory, so that both name the personal
    // space after the recovery.
    QCOMPARE(h->stored().accounts.first().user.identityContext().contextId(), QStringLiteral("personal"));
  }
};

VELTRO_TEST_MAIN(OrganizationWorkspaceStateTest)
#include "organization_workspace_state_test.moc"
