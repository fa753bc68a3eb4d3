// The organization workspace gate and the organization menu, driven through their widgets against
// the fake service: what they show for the account state, what choosing, joining and creating send,
// and where the account state ends up.

#include "account_screens_support.h"
#include "await_task.h"
#include "foundation/async/guarded.h"
#include "account/screens/login_dialog.h"
#include "account/screens/organization_workspace_gate.h"
#include "account/screens/organization_views.h"
#include "account/screens/organization_workspace_menu.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/action_row.h"
#include "kit/message_band.h"
#include "account/widgets/organization_form.h"
#include "account/widgets/organization_list_model.h"
#include "kit/app_style.h"
#include "kit/focus_ring.h"
#include "kit/model_row_view.h"
#include "kit/snack_bar.h"
#include "kit/tokens.h"
#include "foundation/store/preferences.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// Tests script the service's replies, open the gate or the menu in a host window, click and type
// as a user would, and then wait until the widgets, the recorded requests and h->auth show the
// expected result. Harness, context and host are made afresh around each test, so request counts
// start from nothing. A reply has to be scripted before the action that sends its request, and
// scripting the same path again changes the answer for the next step. Results that arrive with a
// reply are polled with QTRY macros, while checks that nothing more happens come after settle().
const QString kPhone = QStringLiteral("13800000001");
// These are context ids, which switch requests carry as contextId and which end the names of the
// option widgets. They differ from the organization ids "u1" and "u2" used beside them:
// "organization-option-" + kOrg1 finds a tile, "u1" would not.
const QString kOrg1 = QStringLiteral("org_member:11");
const QString kOrg2 = QStringLiteral("org_member:12");

Json org1Context() { return contextJson(kOrg1, "u1", "甲公司"); }
Json org2Context() { return contextJson(kOrg2, "u2", "乙公司"); }
// The personal space comes first, then both organizations. It is the default list for signIn and
// goes into every projection that commitEverySwitch returns, so a switch does not shrink what the
// account may enter.
Json allContexts() { return Json::array({contextJson("personal"), org1Context(), org2Context()}); }
Json org1() { return organizationJson("u1", kOrg1, "甲公司"); }
Json org2() { return organizationJson("u2", kOrg2, "乙公司"); }
// Wraps an array in the shape of the reply to the list request. The replies to create and join
// carry a single object under "organization" instead, so they are not built with this helper.
Json listOf(const Json &organizations) { return Json{{"organizations", organizations}}; }

// Returns a null string when no such band is open, which lets QTRY_COMPARE poll for a text before
// its band exists. An empty result therefore does not tell a missing band from one without text;
// tests that need a band to be absent ask findOpen directly.
QString bandText(const QWidget *root, const QString &name) {
  const kit::MessageBand *band = findOpen<kit::MessageBand>(root, name);
  return band ? band->text() : QString();
}

}  // namespace

// Qt Test calls init() before and cleanup() after every test function, and again for every row of
// a data-driven one. Tests can therefore change replies, the host size or the signed-in account
// without restoring them.
class AccountOrganizationTest : public QObject {
  Q_OBJECT

 private:
  // The declaration order follows the dependencies: the context is built from the harness, and the
  // widgets in the host work with the context. Reverse destruction takes them down in the order
  // cleanup() spells out, so keep the order when adding a member.
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  // One path serves two jobs, told apart by the method: GET lists the organizations, POST creates
  // or joins one. Counting requests by method and path therefore separates loads from submissions.
  // Entering a workspace is a POST to the other path.
  const QString orgPath = apiPath("organization_workspace.php");
  const QString switchPath = apiPath("switch_identity_context.php");

  // Scripts the login reply and runs a real login through the account state. The first argument is
  // the context the account starts in, the second the list it may choose from. It does not load
  // the organization list: a gate fetches that once it is placed, whereas menu tests await
  // loadOrganizationWorkspaces() themselves before they open the sheet.
  void signIn(const Json &context, const Json &contexts = allContexts()) {
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t1"}, {"userInfo", userJson(kPhone, context, contexts)}}));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QVERIFY(h->auth->isIdentityContextReady());
  }

  // Answers each switch with the context it asked for, so one script covers any sequence of
  // choices. A request for "org_member:12" gets org2Context(); an id that is neither organization,
  // or a missing one, gets the personal context. Tests of a refused switch script an error on the
  // same path instead.
  void commitEverySwitch() {
    h->svc.on("POST", switchPath, [](const ServerRequest &request) {
      const QString id = QString::fromStdString(requestJson(request).value("contextId", ""));
      const Json context = id == kOrg1 ? org1Context() : id == kOrg2 ? org2Context() : contextJson("personal");
      return FakeReply::ok(switchProjection(context, allContexts()));
    });
  }

  // The host is the gate's parent and deletes it in cleanup(). The size is copied from the host
  // once, so a test that wants another size must resize the host before calling this. childOut
  // receives the guarded widget, which currentPage() returns once the gate lets the user through.
  account::OrganizationWorkspaceGate *placeGate(bool organizationOnly, QWidget **childOut = nullptr) {
    auto *child = new QLabel(QStringLiteral("工作区"));
    child->setObjectName(QStringLiteral("gated-child"));
    auto *gate = new account::OrganizationWorkspaceGate(*ctx, child, organizationOnly, host.get());
    gate->resize(host->size());
    gate->show();
    if (childOut) *childOut = child;
    return gate;
  }

  // Reads the contextId of a recorded switch request, the last one for a negative index. Without
  // any request the result is a null string, so a comparison fails rather than reading past the
  // list. An explicit index must lie within the recorded requests.
  [[nodiscard]] QString switchedTo(int index = -1) const {
    const auto requests = h->svc.requests("POST", switchPath);
    if (requests.isEmpty()) return QString();
    const auto &request = index < 0 ? requests.last() : requests.at(index);
    return QString::fromStdString(requestJson(request).value("contextId", ""));
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    // Switched off before any widget exists, so pages, sheets and bands change without transitions
    // that the polling and the geometry checks would otherwise meet halfway.
    kit::setAnimationsEnabled(false);
    ctx = makeContext(*h);
    host = makeHost();
  }
  // Widgets go first because they use the context, then the context because it works with the
  // harness, and the harness last. Resetting the harness earlier would leave the others pointing
  // at a destroyed object.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
  }

  // Even an organization-only gate does not hold back a signed-out user. settle() lets queued work
  // run before the count, so zero means that the gate sent no request at all and not merely that
  // none had been sent yet.
  void signedOutShowsTheChild() {
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    QCOMPARE(gate->currentPage(), child);
    settle();
    QCOMPARE(h->svc.requests().size(), 0);
  }

  // With two organizations the gate cannot decide for the user, so it goes from the resolving page
  // to the chooser and waits for a tile. Tapping one posts its context id, and only after the
  // switch is committed does the child replace the chooser.
  void choosingAmongSeveralOrganizations() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    // Read without waiting, before the event loop has handled the list reply. Polling here could
    // miss the resolving page, which gives way as soon as the list arrives.
    QCOMPARE(gate->currentPage()->objectName(), QStringLiteral("organization-resolving"));
    QTRY_COMPARE(gate->currentPage()->objectName(), QStringLiteral("organization-gate"));
    QCOMPARE(h->svc.requestCount("GET", orgPath), 1);
    QVERIFY(h->auth->requiresOrganizationChoice());
    QCOMPARE(labelText(gate, "organization-gate-title"), QStringLiteral("选择单位"));
    QCOMPARE(labelText(gate, "organization-gate-hint"), QStringLiteral("选择一个单位。"));
    // An organization-only gate does not offer the personal space, although the account has it and
    // is in it now.
    QVERIFY(!findOpen<kit::ActionRow>(gate, "organization-option-personal"));
    kit::ActionRow *tile = findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1);
    QVERIFY(tile);
    // Qt applies style fonts when a widget is polished, which may not have happened yet. Without
    // this call font() could return the default weight and the comparison would say nothing about
    // the style.
    tile->titleLabel()->ensurePolished();
    QCOMPARE(tile->titleLabel()->font().weight(), QFont::DemiBold);
    QVERIFY(click(gate, "organization-option-" + kOrg2));
    QTRY_COMPARE(gate->currentPage(), child);
    QCOMPARE(switchedTo(), kOrg2);
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg2));
    QVERIFY(gate->isEntered());
  }

  // The chooser: badge, title, hint, then the tiles and the two actions, centred and at most 560 wide.
  void chooserLayout() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_COMPARE(gate->currentPage()->objectName(), QStringLiteral("organization-gate"));
    const QStringList order{"organization-gate-title", "organization-gate-hint", "organization-option-" + kOrg1,
                            "organization-option-" + kOrg2, "organization-create-action"};
    // Starts below zero so that a first widget at y = 0 passes. The comparison is strict, so two
    // widgets that share a top edge fail: the items have to form a single column.
    int lastTop = -1;
    for (const QString &name : order) {
      QWidget *widget = findOpen<QWidget>(gate, name);
      QVERIFY2(widget, qPrintable(name));
      // The listed widgets may have different parents, so their own y() values are not comparable.
      // Mapping the origin of each to the gate puts all of them in one coordinate system.
      const int top = widget->mapTo(gate, QPoint(0, 0)).y();
      QVERIFY2(top > lastTop, qPrintable(name));
      lastTop = top;
    }
    QWidget *tile = findOpen<QWidget>(gate, "organization-option-" + kOrg1);
    QVERIFY(tile->width() <= 560);
    const int left = tile->mapTo(gate, QPoint(0, 0)).x();
    // Compares the free space left and right of the tile. In a gate 1280 wide with a tile of 560,
    // left = 370 leaves 350 on the right, a difference of 20 that still passes; so the tile may be
    // off centre by up to 10 pixels.
    QVERIFY(qAbs(left - (gate->width() - left - tile->width())) <= 20);
    QVERIFY(!grabPicture(host.get(), QStringLiteral("organization_gate.png")).isNull());
  }

  // Nothing is clicked, yet the switch reply has to be scripted: when the list holds a single
  // organization, the load itself goes on to enter it and posts a switch. Tests that want to stay
  // on the chooser therefore list two organizations or none.
  void theOnlyOrganizationIsEnteredWithoutAsking() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    QTRY_COMPARE(gate->currentPage(), child);
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));
  }

  // Places two gates over one account state to show that they differ only in what they accept. The
  // gate that allows the personal space shows its child while the list is still loading; the
  // organization-only gate has to wait for the result.
  void personalSpaceWhileTheFirstLoadRuns() {
    signIn(contextJson("personal"), Json::array({contextJson("personal")}));
    // The delay keeps the load open long enough to observe both gates during it. Without it the
    // reply could arrive before isLoadingOrganizationWorkspaces() is first polled.
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())).withDelay(std::chrono::milliseconds(400)));
    QWidget *personalChild = nullptr;
    account::OrganizationWorkspaceGate *personal = placeGate(false, &personalChild);
    account::OrganizationWorkspaceGate *organizationOnly = placeGate(true);
    QTRY_VERIFY(h->auth->isLoadingOrganizationWorkspaces());
    QTRY_COMPARE(personal->currentPage(), personalChild);
    QCOMPARE(organizationOnly->currentPage()->objectName(), QStringLiteral("organization-resolving"));
    // The load ends with no organization: the organization-only gate offers to create or join.
    QTRY_COMPARE(organizationOnly->currentPage()->objectName(), QStringLiteral("organization-gate"));
    QTRY_COMPARE(bandText(organizationOnly, "organization-empty"), QStringLiteral("还没有单位，可新建或使用邀请码加入。"));
    QVERIFY(findOpen<QAbstractButton>(organizationOnly, "organization-create-action"));
    QCOMPARE(personal->currentPage(), personalChild);
    // Two gates were placed, but they share the account state and so a single request.
    QCOMPARE(h->svc.requestCount("GET", orgPath), 1);
  }

  // After a failed load the account's organizations are unknown, so the gate offers to retry or to
  // switch the account and leaves out creating and joining. The service then recovers, and the
  // retry has to bring the tiles with exactly one further request.
  void failedLoadOffersRetryAndAccountSwitch() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, FakeReply::error(503, QStringLiteral("服务维护中"), 503));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<kit::MessageBand>(gate, "organization-error"));
    QVERIFY(!bandText(gate, "organization-error").isEmpty());
    QVERIFY(findOpen<QAbstractButton>(gate, "organization-error-switch-account"));
    QVERIFY(!findOpen<QAbstractButton>(gate, "organization-create-action"));
    QVERIFY(!findOpen<QAbstractButton>(gate, "organization-join-action"));
    settle();
    QCOMPARE(h->svc.requestCount("GET", orgPath), 1);  // no automatic second load
    // Replaces the failing reply before the click, since the retry sends its request from there.
    // Two organizations keep the gate on the chooser; a single one would be entered at once and
    // show no tiles.
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    QVERIFY(click(gate, "organization-retry"));
    QTRY_COMPARE(h->svc.requestCount("GET", orgPath), 2);
    QTRY_VERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1));
  }

  // Submits the form three times: empty, refused and accepted. The first is stopped in the form,
  // the second keeps the typed code for another try, and the third joins and enters the
  // organization without any choice from the list.
  void joiningByInviteCode() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())));
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    QTRY_VERIFY(findOpen<QAbstractButton>(gate, "organization-join-action"));
    QVERIFY(click(gate, "organization-join-action"));
    QTRY_VERIFY(findOpen<account::OrganizationForm>(gate, "organization-join"));
    auto *form = findOpen<account::OrganizationForm>(gate, "organization-join");
    QCOMPARE(labelText(gate, "organization-gate-title"), QStringLiteral("加入单位"));

    // The empty field is checked in the form itself: the message appears while the number of POST
    // requests stays at zero.
    QVERIFY(click(form, "organization-form-submit"));
    QTRY_COMPARE(bandText(form, "organization-form-error"), QStringLiteral("请输入单位邀请码"));
    QCOMPARE(h->svc.requestCount("POST", orgPath), 0);

    // The service's text for this 403 is technical English, and the form shows its own sentence
    // instead. A 400 with a readable reason, as in aRefusedJoinLeavesTheListWhole, is shown as it
    // came.
    h->svc.on("POST", orgPath,
              FakeReply::error(403, QStringLiteral("permission denied for identity context"), 403));
    typeInto(form, "organization-form-input", "ABC123");
    QVERIFY(click(form, "organization-form-submit"));
    QTRY_COMPARE(bandText(form, "organization-form-error"), QStringLiteral("暂时无法加入单位，请检查邀请码后重试"));
    QCOMPARE(findOpen<QLineEdit>(form, "organization-form-input")->text(), QStringLiteral("ABC123"));

    h->svc.on("POST", orgPath, organizationOk(Json{{"organization", org1()}}));
    // Return in the input submits as the button does. The code is not typed again, so this also
    // proves that the refused try left a usable form behind.
    QTest::keyClick(findOpen<QLineEdit>(form, "organization-form-input"), Qt::Key_Return);
    QTRY_COMPARE(gate->currentPage(), child);
    // The refused try was recorded too, so the accepted request is the last one and not the only
    // one.
    QCOMPARE(requestJson(h->svc.requests("POST", orgPath).last()).value("inviteCode", ""), std::string("ABC123"));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));
    // The child covers the gate's own pages by now, but the form has been left as well: if the
    // gate has to show itself again, it starts on the list and not on a finished form.
    QCOMPARE(gate->view(), account::OrganizationWorkspaceGate::View::list);
  }

  // A refused join is the form's failure, not the list's: back on the list (by "返回单位列表" or
  // Escape) the create and join actions are offered again, without the reason as a load error.
  void aRefusedJoinLeavesTheListWhole_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("back control") << false;
    QTest::newRow("escape") << true;
  }

  // Runs once per row, with a fresh account each time. Both ways out must lead to the same state,
  // so everything after the branch is shared.
  void aRefusedJoinLeavesTheListWhole() {
    QFETCH(bool, byEscape);
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<QAbstractButton>(gate, "organization-join-action"));
    QVERIFY(click(gate, "organization-join-action"));
    account::OrganizationForm *form = nullptr;
    // The assignment sits inside the macro so that each poll searches again. A pointer fetched
    // once beforehand would stay null however long the macro waited.
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(gate, "organization-join")) != nullptr);
    h->svc.on("POST", orgPath, FakeReply::error(400, QStringLiteral("邀请码无效或已过期"), 400));
    typeInto(form, "organization-form-input", "WRONG1");
    QVERIFY(click(form, "organization-form-submit"));
    QTRY_COMPARE(bandText(form, "organization-form-error"), QStringLiteral("邀请码无效或已过期"));
    if (byEscape) {
      kit::FocusRing::install();
      // A widget has the keyboard focus only while its window is the active one. Without this,
      // hasFocus() below would stay false and the key would not be sent from the state a user is
      // in.
      QApplication::setActiveWindow(host.get());
      QLineEdit *input = findOpen<QLineEdit>(form, "organization-form-input");
      input->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(input->hasFocus());
      QTest::keyClick(input, Qt::Key_Escape);
    } else {
      QVERIFY(click(form, "organization-form-back"));
    }
    QTRY_COMPARE(gate->view(), account::OrganizationWorkspaceGate::View::list);
    QVERIFY(!findOpen<kit::MessageBand>(gate, "organization-error"));
    QVERIFY(findOpen<QAbstractButton>(gate, "organization-join-action"));
    QVERIFY(findOpen<QAbstractButton>(gate, "organization-create-action"));
    // The typed code is still there when the form opens again.
    QVERIFY(click(gate, "organization-join-action"));
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(gate, "organization-join")) != nullptr);
    QCOMPARE(findOpen<QLineEdit>(form, "organization-form-input")->text(), QStringLiteral("WRONG1"));
  }

  // Goes back and forth between list and form to pin down two rules: text that was typed but not
  // sent survives leaving the form, and going back is never treated as a failure of the gate.
  void creatingFromTheGateAndGoingBack() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<QAbstractButton>(gate, "organization-create-action"));
    QVERIFY(click(gate, "organization-create-action"));
    auto *form = findOpen<account::OrganizationForm>(gate, "organization-create");
    QTRY_VERIFY(form = findOpen<account::OrganizationForm>(gate, "organization-create"));
    // Two spaces count as no name: the form reports the same message as for an empty field, with
    // no reply scripted for a POST.
    typeInto(form, "organization-form-input", "  ");
    QVERIFY(click(form, "organization-form-submit"));
    QTRY_COMPARE(bandText(form, "organization-form-error"), QStringLiteral("请输入单位名称"));
    typeInto(form, "organization-form-input", "华东环保中心");
    QVERIFY(click(form, "organization-form-back"));
    QTRY_COMPARE(gate->view(), account::OrganizationWorkspaceGate::View::list);
    QVERIFY(!gate->gateError());
    // The list is up to date the moment the view is back: no stale error band in place of the actions.
    QVERIFY(!findOpen<kit::MessageBand>(gate, "organization-error"));
    QVERIFY(click(gate, "organization-create-action"));
    QTRY_VERIFY(form = findOpen<account::OrganizationForm>(gate, "organization-create"));
    QCOMPARE(findOpen<QLineEdit>(form, "organization-form-input")->text(), QStringLiteral("华东环保中心"));

    // Escape goes back as "返回单位列表" does, from the input, with the input kept.
    kit::FocusRing::install();
    QApplication::setActiveWindow(host.get());
    auto *input = findOpen<QLineEdit>(form, "organization-form-input");
    // No setFocus() call comes before this, so it also proves that the form focuses its input by
    // itself when it opens again.
    QTRY_VERIFY(input->hasFocus());
    QTest::keyClick(input, Qt::Key_Escape);
    QTRY_COMPARE(gate->view(), account::OrganizationWorkspaceGate::View::list);
    QVERIFY(click(gate, "organization-create-action"));
    QTRY_VERIFY(form = findOpen<account::OrganizationForm>(gate, "organization-create"));
    QCOMPARE(findOpen<QLineEdit>(form, "organization-form-input")->text(), QStringLiteral("华东环保中心"));
    // On the list there is nothing to go back to: Escape leaves the gate as it is.
    QTest::keyClick(findOpen<QAbstractButton>(form, "organization-form-back"), Qt::Key_Space);
    QTRY_COMPARE(gate->view(), account::OrganizationWorkspaceGate::View::list);
    // Sent to the host and not to a control of the gate, as no form is open any more. settle()
    // gives a wrong reaction time to show before the view and the visibility are compared.
    QTest::keyClick(host.get(), Qt::Key_Escape);
    settle();
    QCOMPARE(gate->view(), account::OrganizationWorkspaceGate::View::list);
    QVERIFY(gate->isVisible());
  }

  // After a failed selection the band stays (also through "重试"), the two actions are not offered,
  // and tapping a tile clears it before the next try.
  void failedSelectionKeepsItsBandUntilATileIsTapped() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    // The list loads well and only the switch is refused. The error therefore belongs to the
    // gate's choice and not to the load, which is why it is read from gateError() and why a later
    // successful load does not remove it.
    h->svc.on("POST", switchPath, FakeReply::error(409, QStringLiteral("单位已停用"), 409));
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    QTRY_VERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg2));
    QVERIFY(click(gate, "organization-option-" + kOrg2));
    QTRY_VERIFY(gate->gateError());
    QTRY_COMPARE(bandText(gate, "organization-error"), *gate->gateError());
    const QString shown = *gate->gateError();
    QVERIFY(!shown.isEmpty());
    QVERIFY(!findOpen<QAbstractButton>(gate, "organization-create-action"));
    QVERIFY(!findOpen<QAbstractButton>(gate, "organization-join-action"));

    // Taken as a baseline so that the check counts just the request that the retry adds, whatever
    // was sent before it.
    const int loads = h->svc.requestCount("GET", orgPath);
    QVERIFY(click(gate, "organization-retry"));
    QTRY_COMPARE(h->svc.requestCount("GET", orgPath), loads + 1);
    // The band is compared only after the reload has finished and its updates have run. Compared
    // earlier, it could still be there simply because the new list had not arrived.
    QTRY_VERIFY(!h->auth->isLoadingOrganizationWorkspaces());
    settle();
    QCOMPARE(bandText(gate, "organization-error"), shown);

    commitEverySwitch();
    QTRY_VERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1));
    QVERIFY(click(gate, "organization-option-" + kOrg1));
    // Checked directly after the click, without polling: the old error has to go when the new try
    // starts, not when its reply comes.
    QVERIFY(!gate->gateError());
    QTRY_COMPARE(gate->currentPage(), child);
    QCOMPARE(switchedTo(), kOrg1);
  }

  // Two Enter presses delivered together (key repeat, a busy loop) create one organization only.
  void aSecondEnterWhileCreatingSendsNothing() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())));
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    QTRY_VERIFY(findOpen<QAbstractButton>(gate, "organization-create-action"));
    QVERIFY(click(gate, "organization-create-action"));
    account::OrganizationForm *form = nullptr;
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(gate, "organization-create")) != nullptr);
    // The delay holds the first request open while the second Enter arrives. With an immediate
    // reply the form might already be gone, and the test would no longer exercise the moment in
    // which a duplicate could be sent.
    h->svc.on("POST", orgPath,
              organizationOk(Json{{"organization", org1()}}).withDelay(std::chrono::milliseconds(100)));
    typeInto(form, "organization-form-input", "甲公司");
    QLineEdit *input = findOpen<QLineEdit>(form, "organization-form-input");
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(gate->currentPage(), child);
    // The child is shown after the first reply. A second request could still be on its way then,
    // so pending work gets time to run before the count.
    settle();
    QCOMPARE(h->svc.requestCount("POST", orgPath), 1);
  }

  // ---- the organization menu

  void menuJoinsOnceOnTwoEnterPresses() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    // The menu's task is started detached, so the test keeps control and can drive the sheet while
    // it is open.
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<QAbstractButton>(menu, "organization-menu-join-action"));
    QVERIFY(click(menu, "organization-menu-join-action"));
    account::OrganizationForm *form = nullptr;
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(menu, "organization-join")) != nullptr);
    h->svc.on("POST", orgPath,
              organizationOk(Json{{"organization", org1()}}).withDelay(std::chrono::milliseconds(100)));
    typeInto(form, "organization-form-input", "ABC123");
    QLineEdit *input = findOpen<QLineEdit>(form, "organization-form-input");
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY(!findOpen<account::OrganizationWorkspaceMenu>(host.get()));
    settle();
    QCOMPARE(h->svc.requestCount("POST", orgPath), 1);
  }

  // A wrong invite code: the service's reason stays in the sheet under the field, with the code
  // the user typed, until the user edits it; Escape then closes the sheet.
  void menuKeepsAWrongInviteCodeInTheSheet() {
    signIn(org1Context());
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QVERIFY(!findOpen<QWidget>(host.get(), "bottom-sheet-drag-handle"));
    QTRY_VERIFY(findOpen<QAbstractButton>(menu, "organization-menu-join-action"));
    QVERIFY(click(menu, "organization-menu-join-action"));
    account::OrganizationForm *form = nullptr;
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(menu, "organization-join")) != nullptr);
    QLineEdit *input = findOpen<QLineEdit>(form, "organization-form-input");
    QTRY_COMPARE(QApplication::focusWidget(), input);  // the form focuses its input when it opens
    h->svc.on("POST", orgPath, FakeReply::error(400, QStringLiteral("邀请码无效或已过期"), 400));
    typeInto(form, "organization-form-input", "BADCODE");
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(bandText(form, "organization-form-error"), QStringLiteral("邀请码无效或已过期"));
    settle();
    // Compares with the pointer from before the submission: the same sheet must have stayed open,
    // not one that closed and was replaced by another.
    QVERIFY(findOpen<account::OrganizationWorkspaceMenu>(host.get()) == menu);
    QCOMPARE(input->text(), QStringLiteral("BADCODE"));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));
    // The message goes as soon as the code is edited.
    QTest::keyClick(input, Qt::Key_Backspace);
    // Checked twice on purpose: at once, because the edit itself removes the message, and again
    // after settle(), because work that is still queued must not bring it back.
    QVERIFY(!findOpen<kit::MessageBand>(form, "organization-form-error"));
    settle();
    QVERIFY(!findOpen<kit::MessageBand>(form, "organization-form-error"));
    QTest::keyClick(input, Qt::Key_Escape);
    QTRY_VERIFY(!findOpen<account::OrganizationWorkspaceMenu>(host.get()));
  }

  // The sheet's workspaces are a list model: a change of the list changes rows, and the rows that
  // stayed are the same widgets.
  void menuRowsFollowTheModel() {
    signIn(org1Context());
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<kit::ActionRow>(menu, "organization-menu-option-" + kOrg2));
    // Attached before the list changes. It follows the model's signals and turns inconsistent
    // ones, such as a row count that changes without an announced insertion, into test failures.
    QAbstractItemModelTester tester(menu->listModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A QPointer becomes null when its row is deleted, so checking it after the reload tells
    // whether the row survived. A plain pointer would dangle, and a new row could even be given
    // the same address.
    const QPointer<kit::ActionRow> first = findOpen<kit::ActionRow>(menu, "organization-menu-option-" + kOrg1);
    QVERIFY(first);
    // Remembered rather than written as a number, since the sheet also lists the personal space.
    // The reload only renames an organization, so the count must not change.
    const int rows = menu->listModel()->rowCount();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), organizationJson("u2", kOrg2, "乙公司（新）")}))));
    awaitTask(h->auth->loadOrganizationWorkspaces(true));
    QTRY_COMPARE(findOpen<kit::ActionRow>(menu, "organization-menu-option-" + kOrg2)->title(), QStringLiteral("乙公司（新）"));
    QCOMPARE(menu->listModel()->rowCount(), rows);
    QVERIFY(first);
    QCOMPARE(findOpen<kit::ActionRow>(menu, "organization-menu-option-" + kOrg1), first.data());
    // The sheet opens on its list of workspaces (one Tab stop, above the buttons that were made
    // before the rows), on its first row.
    QTRY_VERIFY(QApplication::focusWidget());
    // The focus is expected on the row view and not on a single row. The cast gives null for any
    // other widget, and the failure message then names the widget that had the focus.
    auto *list = qobject_cast<kit::ModelRowView *>(QApplication::focusWidget());
    QVERIFY2(list, qPrintable(QApplication::focusWidget()->objectName()));
    QCOMPARE(list->objectName(), QStringLiteral("organization-menu-rows"));
    QVERIFY(list->currentRow() >= 0);
    QVERIFY(list->rowWidget(list->currentRow())->objectName().startsWith(u"organization-menu-option-"));
  }

  // The gate's tiles are a list model too: a reloaded list changes the tiles, the tiles that stayed
  // are the same widgets and an added organization gets its tile.
  // An organization's name is chosen by whoever made it: its tile shows it as text, brackets and all.
  void aTileShowsTheNameAsText() {
    // Needs neither account nor service: the tile is built directly from JSON, and the local
    // parent deletes it at the end of the test.
    QWidget parent;
    const OrganizationWorkspace workspace =
        OrganizationWorkspace::fromJson(Json{{"id", "7"}, {"contextId", "org_member:7"}, {"name", "<b>青禾</b>"}});
    kit::ActionRow *tile = createOrganizationTile(workspace, &parent);
    QCOMPARE(tile->titleLabel()->text(), QStringLiteral("<b>青禾</b>"));
    // This check carries the rule. text() returns the same string whatever the format, but a label
    // left on automatic detection would take the brackets as rich text and draw the name in bold
    // without them.
    QCOMPARE(tile->titleLabel()->textFormat(), Qt::PlainText);
  }

  void gateTilesFollowTheModel() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg2));
    QAbstractItemModelTester tester(gate->tileModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QPointer<kit::ActionRow> first = findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1);
    QVERIFY(first);
    // Counts resets from here on, after the first list has been filled in. A reset would make the
    // view discard its tiles, so the reload, one renamed and one added organization, has to arrive
    // as changes to single rows and leave the count at zero.
    QSignalSpy reset(gate->tileModel(), &QAbstractItemModel::modelReset);
    const QString org3 = QStringLiteral("org_member:13");
    h->svc.on("GET", orgPath,
              organizationOk(listOf(Json::array({org1(), organizationJson("u2", kOrg2, "乙公司（新）"),
                                                 organizationJson("u3", org3, "丙公司")}))));
    awaitTask(h->auth->loadOrganizationWorkspaces(true));
    QTRY_COMPARE(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg2)->title(), QStringLiteral("乙公司（新）"));
    QTRY_VERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + org3));
    QCOMPARE(reset.size(), 0);
    QVERIFY(first);
    QCOMPARE(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1), first.data());
    VERIFY_LAYOUT(gate);
  }

  // An account without any organization is not stuck on the chooser: it offers "切换账号".
  void noOrganizationChooserOffersSwitchAccount() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array())));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<kit::MessageBand>(gate, "organization-empty"));
    // Each kind of chooser gives its account switch its own object name: "organization-empty-…"
    // here, "organization-error-…" after a failed load and "organization-personal-…" when there
    // are organizations to choose from.
    auto *switchAccount = findOpen<QAbstractButton>(gate, "organization-empty-switch-account");
    QVERIFY(switchAccount);
    QCOMPARE(switchAccount->text(), QStringLiteral("切换账号"));
    QVERIFY(switchAccount->isEnabled());
  }

  // ---- Room, focus and texts of the chooser

  // A form gives back the room of its error band: after the band went (the input edited), the
  // label sits right above the input as before and the form and its surface are as tall as before,
  // on the gate ("新建单位", Enter with no name) and in the sheet ("邀请码加入").
  void aFormGivesBackTheRoomOfItsError_data() {
    QTest::addColumn<bool>("sheet");
    QTest::newRow("gate, create") << false;
    QTest::newRow("sheet, join") << true;
  }

  // Measures the form at rest, makes the error appear and go, and then compares every measurement
  // with the first. The form and the surface around it are measured apart, because one can shrink
  // back while the other keeps the extra height.
  void aFormGivesBackTheRoomOfItsError() {
    QFETCH(bool, sheet);
    signIn(contextJson("personal"));
    // The gate of an account without organizations, as a newcomer meets it; the sheet of a member.
    h->svc.on("GET", orgPath, organizationOk(listOf(sheet ? Json::array({org1(), org2()}) : Json::array())));
    QWidget *surface = nullptr;
    QString action;
    QString formName;
    if (sheet) {
      awaitTask(h->auth->loadOrganizationWorkspaces());
      async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
      account::OrganizationWorkspaceMenu *menu = nullptr;
      QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
      surface = menu;
      action = QStringLiteral("organization-menu-join-action");
      formName = QStringLiteral("organization-join");
    } else {
      // Taken directly after the gate is placed, while the list may still be loading. The column
      // is the part that grows with its content; the gate has the fixed size of the host and would
      // show no difference.
      surface = placeGate(true)->findChild<QWidget *>(QStringLiteral("organization-gate-column"));
      action = QStringLiteral("organization-create-action");
      formName = QStringLiteral("organization-create");
    }
    QTRY_VERIFY(findOpen<QAbstractButton>(surface, action));
    QVERIFY(click(surface, action));
    account::OrganizationForm *form = nullptr;
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(surface, formName)) != nullptr);
    settle();
    QLabel *label = findOpen<QLabel>(form, "organization-form-label");
    QLineEdit *input = findOpen<QLineEdit>(form, "organization-form-input");
    // QRect::bottom() is top + height - 1, so the result is one more than the free pixels. A label
    // at 0 with height 20 has its bottom at 19; an input at 32 leaves 12 free pixels and gives 13.
    // That is why the limit below adds 1.
    const auto labelGap = [&] { return input->geometry().top() - label->geometry().bottom(); };
    const int gap = labelGap();
    const int formHeight = form->height();
    const int surfaceHeight = surface->height();
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY(findOpen<kit::MessageBand>(form, "organization-form-error"));
    // The form must really have grown. Otherwise the comparison after the edit would pass without
    // anything having been given back.
    QTRY_VERIFY(form->height() > formHeight);
    settle();
    QTest::keyClick(input, Qt::Key_A);
    QVERIFY(!findOpen<kit::MessageBand>(form, "organization-form-error"));
    settle();
    // The band goes with the key press, but layouts are recomputed later through the event loop,
    // so the heights are polled. The gap is compared afterwards, when the geometry has come to
    // rest.
    QTRY_COMPARE(form->height(), formHeight);
    QTRY_COMPARE(surface->height(), surfaceHeight);
    QCOMPARE(labelGap(), gap);
    QVERIFY(labelGap() <= kit::tokens::kSpace12 + 1);
    VERIFY_LAYOUT(host.get());
  }

  // Leaving a form (Escape or "返回单位列表") gives the focus to the action that opened it, on the
  // gate, whose list makes its actions anew, and in the sheet (where Escape closes the sheet);
  // Shift+Tab then goes on from there.
  void leavingAFormReturnsTheFocusToItsAction_data() {
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("gate, escape") << false << true;
    QTest::newRow("gate, back control") << false << false;
    QTest::newRow("sheet, back control") << true << false;
  }

  // Follows the focus through a full round: the action opens the form, the form's input takes the
  // focus, and leaving hands it back. The gate and the sheet name their actions differently, so
  // the names are chosen once and the rest is shared.
  void leavingAFormReturnsTheFocusToItsAction() {
    QFETCH(bool, sheet);
    QFETCH(bool, byEscape);
    kit::FocusRing::install();
    QApplication::setActiveWindow(host.get());
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    QWidget *scope = nullptr;
    if (sheet) {
      awaitTask(h->auth->loadOrganizationWorkspaces());
      async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
      QTRY_VERIFY((scope = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    } else {
      scope = placeGate(true);
    }
    const QString joinAction = sheet ? QStringLiteral("organization-menu-join-action") : QStringLiteral("organization-join-action");
    const QString createAction =
        sheet ? QStringLiteral("organization-menu-create-action") : QStringLiteral("organization-create-action");
    QTRY_VERIFY(findOpen<QAbstractButton>(scope, joinAction));
    QVERIFY(click(scope, joinAction));
    account::OrganizationForm *form = nullptr;
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(scope, "organization-join")) != nullptr);
    QLineEdit *input = findOpen<QLineEdit>(form, "organization-form-input");
    QTRY_VERIFY(input->hasFocus());
    if (byEscape) {
      QTest::keyClick(input, Qt::Key_Escape);
    } else {
      QVERIFY(click(form, "organization-form-back"));
    }
    // Waits until the form has gone before looking at the focus. While the form is still open, the
    // focus may rightly be in its input.
    QTRY_VERIFY(!findOpen<account::OrganizationForm>(scope, "organization-join"));
    QTRY_VERIFY(QApplication::focusWidget());
    // Compared by object name, because on the gate the button is a new one after the list has been
    // rebuilt and a pointer from before the form would not match.
    QCOMPARE(QApplication::focusWidget()->objectName(), joinAction);
    // The ring only after the keyboard: Escape shows it, a click does not.
    QTRY_COMPARE(kit::FocusRing::currentTarget() != nullptr, byEscape);
    settle();
    // Looks again once everything has settled, as a late rebuild of the list could take the focus
    // away after it was first set correctly.
    QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == joinAction);
    // Backtab is what Shift+Tab delivers. Creating comes directly before joining in the Tab order,
    // so landing there proves that the focus is at the action's place in the chain and has not
    // restarted at the top.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), createAction);
  }

  // A load that ends in the personal space because the last organization went away says so where
  // the user is in the personal space, and asks to choose or join on an organization-only gate,
  // which never enters it.
  void aLostUnitNoticeFitsThePage_data() {
    QTest::addColumn<bool>("organizationOnly");
    QTest::addColumn<QString>("notice");
    QTest::newRow("organization-only gate") << true << QStringLiteral("上次使用的单位已不可用，请重新选择或加入。");
    QTest::newRow("sheet") << false << QStringLiteral("上次使用的单位已不可用，已进入个人空间。");
  }

  void aLostUnitNoticeFitsThePage() {
    QFETCH(bool, organizationOnly);
    QFETCH(QString, notice);
    // Stores a last used organization for this phone number, as an earlier session would. The list
    // below holds only 11 and 12, so 99 counts as lost. It has to be stored before the load that
    // compares it with the list.
    store::Preferences::instance().setText(QStringLiteral("organization_workspace_selection_v2_") + kPhone,
                                           QStringLiteral("org_member:99"));
    signIn(contextJson("personal"));
    // Two organizations, so that nothing is entered automatically. With a single one the load
    // would enter it, and the account would not end in the personal space.
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    if (organizationOnly) {
      account::OrganizationWorkspaceGate *gate = placeGate(true);
      QTRY_VERIFY(findOpen<kit::MessageBand>(gate, "organization-notice"));
      QCOMPARE(bandText(gate, "organization-notice"), notice);
      QCOMPARE(labelText(gate, "organization-gate-title"), QStringLiteral("选择单位"));
    } else {
      awaitTask(h->auth->loadOrganizationWorkspaces());
      async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
      account::OrganizationWorkspaceMenu *menu = nullptr;
      QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
      QTRY_COMPARE(bandText(menu, "organization-menu-notice"), notice);
    }
    // Both rows end in the same account state. Only the wording differs, according to whether the
    // place that shows it accepts the personal space.
    QVERIFY(h->auth->currentOrganizationWorkspace() && h->auth->currentOrganizationWorkspace()->isPersonal());
  }

  // "选择一个单位。" only where there is one to choose; without any, the band says what to do.
  void theHintAsksToChooseOnlyWithSomethingToChoose_data() {
    QTest::addColumn<int>("organizations");
    QTest::addColumn<bool>("hint");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("two") << 2 << true;
  }

  void theHintAsksToChooseOnlyWithSomethingToChoose() {
    QFETCH(int, organizations);
    QFETCH(bool, hint);
    signIn(contextJson("personal"));
    // The number only decides between no organizations and both; zero gives an empty list and
    // anything else the same two.
    h->svc.on("GET", orgPath, organizationOk(listOf(organizations ? Json::array({org1(), org2()}) : Json::array())));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<QAbstractButton>(gate, "organization-create-action"));
    QCOMPARE(labelText(gate, "organization-gate-hint"), hint ? QStringLiteral("选择一个单位。") : QString());
    // The hint and the band for an empty list exclude each other, so one flag gives the expected
    // value of both.
    QCOMPARE(findOpen<kit::MessageBand>(gate, "organization-empty") != nullptr, !hint);
    // A form's own hint shows there either way.
    QVERIFY(click(gate, "organization-create-action"));
    QTRY_COMPARE(labelText(gate, "organization-gate-hint"), QStringLiteral("输入单位名称。"));
  }

  // "个人" chosen in "切换工作区" leads the organization-only gate to its list: like the gate of an
  // account without organizations it offers "切换账号", which opens the account panel.
  void thePersonalSpaceGateOffersSwitchAccount() {
    signIn(org1Context());
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QWidget *child = nullptr;
    account::OrganizationWorkspaceGate *gate = placeGate(true, &child);
    QTRY_COMPARE(gate->currentPage(), child);
    // While the child is shown the chooser's switch must not be open. This keeps the later search
    // from succeeding with a button that was there all along.
    QVERIFY(!findOpen<QAbstractButton>(gate, "organization-personal-switch-account"));
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<kit::ActionRow>(menu, "organization-menu-option-personal"));
    QVERIFY(click(menu, "organization-menu-option-personal"));
    QTRY_COMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
    QTRY_COMPARE(gate->currentPage()->objectName(), QStringLiteral("organization-gate"));
    QAbstractButton *switchAccount = nullptr;
    QTRY_VERIFY((switchAccount = findOpen<QAbstractButton>(gate, "organization-personal-switch-account")) != nullptr);
    QCOMPARE(switchAccount->text(), QStringLiteral("切换账号"));
    QVERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1));
    QVERIFY(click(gate, "organization-personal-switch-account"));
    // Searched from the host and not from the gate, since the panel opens in the window and not
    // inside the chooser.
    QTRY_VERIFY(findOpen<QWidget>(host.get(), "account-panel"));
    VERIFY_LAYOUT(host.get());
  }

  void gateLayoutHoldsAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  // Checks the tiles first and then the join form with its error band, the tallest state reached
  // here, at a roomy and at a small window size.
  void gateLayoutHoldsAtBothSizes() {
    QFETCH(QSize, size);
    // Must come before placeGate(), which copies the host's size to the gate once.
    host->resize(size);
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    account::OrganizationWorkspaceGate *gate = placeGate(true);
    QTRY_VERIFY(findOpen<kit::ActionRow>(gate, "organization-option-" + kOrg1));
    VERIFY_LAYOUT(host.get());
    QVERIFY(click(gate, "organization-join-action"));
    auto *form = findOpen<account::OrganizationForm>(gate, "organization-join");
    QTRY_VERIFY(form);
    QVERIFY(click(form, "organization-form-submit"));
    QTRY_VERIFY(findOpen<kit::MessageBand>(form, "organization-form-error"));
    VERIFY_LAYOUT(host.get());
    // The column does not move when the band appears.
  }

  // Unlike the gate, the sheet offers creating and joining beside an error.
  void menuOffersCreateAndJoinBesideAnError() {
    signIn(contextJson("personal"));
    h->svc.on("GET", orgPath, FakeReply::error(503, QStringLiteral("服务维护中"), 503));
    // Awaited although it fails: the failure does not come back through the task but stays in the
    // account state, where the sheet finds it when it opens.
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QVERIFY(h->auth->organizationWorkspaceError());
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<kit::MessageBand>(menu, "organization-menu-error"));
    QVERIFY(findOpen<QAbstractButton>(menu, "organization-menu-retry"));
    QVERIFY(findOpen<QAbstractButton>(menu, "organization-menu-create-action"));
    QVERIFY(findOpen<QAbstractButton>(menu, "organization-menu-join-action"));
  }

  // The sheet has closed when the entry fails: the page that opened it reports the failure.
  void menuReportsAFailedEntryOnThePage() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    // Confirms the starting point: the load has already entered the only organization, using the
    // working switch reply. Only then is that reply replaced with a failing one, so the failure
    // hits the user's choice and not this first entry.
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));
    h->svc.on("POST", switchPath, FakeReply::error(500, QStringLiteral("SQLSTATE[42S02] internal"), 500));
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<kit::ActionRow>(menu, "organization-menu-option-personal"));
    QVERIFY(click(menu, "organization-menu-option-personal"));
    // The message must exist but must not carry the service's internal text, so both are checked.
    // A search for the forbidden part alone would also pass with no message at all.
    QTRY_VERIFY(!kit::currentSnackBarText(host.get()).isEmpty());
    QVERIFY(!kit::currentSnackBarText(host.get()).contains(QStringLiteral("SQLSTATE")));
    // A refused switch leaves the account where it was and does not drop it into the personal
    // space.
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));
  }

  // Covers both kinds of row. The row of the current workspace is shown but takes no click, so the
  // sheet stays open; another row closes the sheet and sends exactly one switch.
  void menuListsEveryWorkspaceAndSwitches() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg1));

    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<kit::ActionRow>(menu, "organization-menu-option-personal"));
    QCOMPARE(labelText(menu, "organization-menu-title"), QStringLiteral("切换工作区"));
    auto *current = findOpen<kit::ActionRow>(menu, "organization-menu-option-" + kOrg1);
    QVERIFY(current && !current->isInteractive());
    // The current row does not react.
    QTest::mouseClick(current, Qt::LeftButton);
    settle();
    QVERIFY(findOpen<account::OrganizationWorkspaceMenu>(host.get()));

    // Loading a single organization has already posted one switch to enter it, so the click is
    // counted from this baseline: one before, two after.
    const int switches = h->svc.requestCount("POST", switchPath);
    QVERIFY(click(menu, "organization-menu-option-personal"));
    QTRY_VERIFY(!findOpen<account::OrganizationWorkspaceMenu>(host.get()));
    QTRY_COMPARE(h->svc.requestCount("POST", switchPath), switches + 1);
    QCOMPARE(switchedTo(), QStringLiteral("personal"));
    QTRY_COMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
  }

  void menuCreatesAnOrganizationAndCloses() {
    signIn(contextJson("personal"));
    commitEverySwitch();
    // With two organizations the load enters none of them and sends no switch. That is why the
    // count at the end can be the plain number 1, with no baseline as in the test before.
    h->svc.on("GET", orgPath, organizationOk(listOf(Json::array({org1(), org2()}))));
    awaitTask(h->auth->loadOrganizationWorkspaces());
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    account::OrganizationWorkspaceMenu *menu = nullptr;
    QTRY_VERIFY((menu = findOpen<account::OrganizationWorkspaceMenu>(host.get())) != nullptr);
    QTRY_VERIFY(findOpen<QAbstractButton>(menu, "organization-menu-create-action"));
    QVERIFY(click(menu, "organization-menu-create-action"));
    account::OrganizationForm *form = nullptr;
    QTRY_VERIFY((form = findOpen<account::OrganizationForm>(menu, "organization-create")) != nullptr);
    QCOMPARE(labelText(menu, "organization-menu-title"), QStringLiteral("新建单位"));
    h->svc.on("POST", orgPath, organizationOk(Json{{"organization", org2()}}));
    typeInto(form, "organization-form-input", "乙公司");
    QVERIFY(click(form, "organization-form-submit"));
    QTRY_VERIFY(!findOpen<account::OrganizationWorkspaceMenu>(host.get()));
    // The typed name travels as "name", where a join sends "inviteCode". The request is the same
    // otherwise, so the field is what tells creating from joining.
    QCOMPARE(requestJson(h->svc.requests("POST", orgPath).last()).value("name", ""), std::string("乙公司"));
    QTRY_COMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(kOrg2));
    // Entered by the account state itself: no second selection afterwards.
    QCOMPARE(h->svc.requestCount("POST", switchPath), 1);
  }

  // Nothing has tried to sign in yet, so it is not known whether the user is signed in. The menu
  // then opens neither the sheet nor the sign-in but only says that the check is running.
  void menuWhileTheSignInIsVerified() {
    QCOMPARE(h->auth->status(), account::AuthStatus::unknown);
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    QTRY_COMPARE(kit::currentSnackBarText(host.get()), QStringLiteral("正在验证登录"));
    QVERIFY(!findOpen<account::OrganizationWorkspaceMenu>(host.get()));
  }

  void menuSignedOutOpensTheSignIn() {
    // Without a stored session the automatic sign-in ends as unauthenticated. It has to run first:
    // in the unknown state the menu would only show its waiting message and not the login dialog.
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    async::runDetached(showOrganizationWorkspaceMenu(ctx.get(), host.get()));
    QTRY_VERIFY(findOpen<account::LoginDialog>(host.get()));
    QVERIFY(!findOpen<account::OrganizationWorkspaceMenu>(host.get()));
  }
};

// The test class is declared in a source file and uses Q_OBJECT, so its generated meta-object code
// has to be included here, after the class is complete.
VELTRO_TEST_MAIN(AccountOrganizationTest)
#include "account_organization_test.moc"
