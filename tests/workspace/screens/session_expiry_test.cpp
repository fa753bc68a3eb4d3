// A session the service rejects, whichever client meets it: for every client family a 401, and a
// 200 envelope with "登录状态已失效", on one of its requests ends in the sign-in with
// "登录已过期，请重新登录" over the first page, the account's phone number filled in. The update
// family sends no session credential, so its 401 says nothing of the session.

#include "account_screens_support.h"
#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "account/screens/login_dialog.h"
#include "account/services/account_api.h"
#include "archive/services/archive_api.h"
#include "chat/services/chat_api.h"
#include "devices/services/smart_device_service.h"
#include "eia/services/eia_api.h"
#include "eia/services/payment_service.h"
#include "expert/services/ai_expert_api.h"
#include "files/services/files_api.h"
#include "inspection/services/environmental_inspection_layout_service.h"
#include "members/services/enterprise_configuration_service.h"
#include "members/services/member_call_service.h"
#include "members/services/member_message_service.h"
#include "members/services/member_presence_service.h"
#include "monitoring/monitoring_api.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "shell/screens/session_return.h"
#include "update/services/release_history.h"
#include "work/services/enterprise_work_service.h"
#include "work/services/work_session_service.h"
#include "kit/navigator.h"
#include "kit/status_banner.h"
#include "test_main.h"

#include <QHash>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// The test signs in with these same values and the calls below carry them, so a rejected request
// belongs to the session whose end is checked. The phone number is compared again in the sign-in
// dialog.
const QString kPhone = QStringLiteral("13800000001");
const QString kToken = QStringLiteral("t1");
const QString kContext = QStringLiteral("org_member:12");
const QString kEnterprise = QStringLiteral("u12");

// One request of a family's client or service, made for the signed-in session. Failures are the
// client's own (each shows its text); what matters here is what the account state makes of them.
using FamilyCall = QCoro::Task<> (*)(net::RequestScope &scope);

// Awaits the task, drops its result and catches whatever it throws, so a rejected request still
// lets the calling coroutine finish normally. The task is a by-value parameter and so lives in
// this coroutine's frame until the await is over.
template <class T>
QCoro::Task<> swallow(QCoro::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

// Builds a new service on the signed-in token at each call, for the clients that take an
// ApiService.
api::ApiService core() { return account::AuthProvider::createApiService(kToken); }

// The client is a temporary inside the co_await expression. It lives until that whole expression
// ends, so it is still there when the reply arrives.
QCoro::Task<> accountCall(net::RequestScope &scope) {
  co_await swallow(account::AccountApi(core(), scope).listOrganizationMembers(kEnterprise));
}
QCoro::Task<> filesCall(net::RequestScope &scope) {
  co_await swallow(files::FilesApi(core(), scope).listCloudFiles(kContext));
}
QCoro::Task<> archiveCall(net::RequestScope &scope) {
  co_await swallow(archive::ArchiveApi(core(), scope).getEnvironmentalArchiveOverview(kContext));
}
QCoro::Task<> chatCall(net::RequestScope &scope) {
  co_await swallow(chat::ChatApi(core(), scope).listAiChatSessions(kContext, false));
}
// Takes the token as an argument of the request instead of through core().
QCoro::Task<> expertCall(net::RequestScope &scope) {
  co_await swallow(expert::AiExpertApi(scope).listSessions(kToken, kContext));
}
// Has no use for the scope. The service is a local of the coroutine, so it stays alive while the
// request is suspended.
QCoro::Task<> workCall(net::RequestScope &) {
  work::EnterpriseWorkService service(kContext, kEnterprise, kToken);
  co_await swallow(service.loadWorkbench());
}
QCoro::Task<> workSessionsCall(net::RequestScope &) {
  work::WorkSessionService service(kContext, kToken);
  co_await swallow(service.allSessions());
}
// The repository gets the address of the scope, which run() keeps alive until this call is over.
QCoro::Task<> recordsCall(net::RequestScope &scope) {
  records::EnterpriseOperationReports420Repository reports({BuildConfig::apiBase(), kContext, kEnterprise, kToken, &scope});
  co_await swallow(reports.loadReports());
}
// A write through the same service that workCall reads with, so a rejected save is covered as well
// as a rejected load.
QCoro::Task<> businessCall(net::RequestScope &) {
  work::EnterpriseWorkService service(kContext, kEnterprise, kToken);
  co_await swallow(service.saveBusinessEntry(Json{{"section", "permits"}, {"title", "排污许可证"}}));
}
QCoro::Task<> inspectionCall(net::RequestScope &) {
  inspection::EnvironmentalInspectionLayoutService service(BuildConfig::apiBase(), kToken);
  co_await swallow(service.list(std::nullopt, kContext));
}
QCoro::Task<> membersCall(net::RequestScope &) {
  members::MemberMessageService service(kContext, kToken);
  co_await swallow(service.listConversations());
}
QCoro::Task<> callsCall(net::RequestScope &) {
  members::MemberCallService service(kContext, kToken);
  co_await swallow(service.poll());
}
// bind() hands over the context and token before refresh() is called. This await has no swallow()
// around it: an exception from refresh() would pass on to run().
QCoro::Task<> presenceCall(net::RequestScope &) {
  members::MemberPresenceService presence;
  presence.bind(kContext, kToken);
  co_await presence.refresh({7}, kContext);
}
QCoro::Task<> configurationCall(net::RequestScope &) {
  members::EnterpriseConfigurationService service(kToken, kContext);
  co_await swallow(service.load(kEnterprise));
}
// The publishing counterpart of configurationCall, on the same service class.
QCoro::Task<> rulesCall(net::RequestScope &) {
  members::EnterpriseConfigurationService service(kToken, kContext);
  co_await swallow(service.publishTemplate(kEnterprise, QStringLiteral("form"), Json{{"name", "巡检记录"}}, 3,
                                           QStringLiteral("新增模板")));
}
QCoro::Task<> eiaCall(net::RequestScope &scope) {
  co_await swallow(eia::EiaApi(core(), scope).getScopedEiaReviewProjects(kContext));
}
QCoro::Task<> rechargeCall(net::RequestScope &scope) {
  eia::PaymentService payments(kToken, BuildConfig::apiBase(), &scope);
  co_await swallow(payments.queryOrderStatus(QStringLiteral("R20261229001")));
}
QCoro::Task<> projectsCall(net::RequestScope &) {
  work::EnterpriseWorkService service(kContext, kEnterprise, kToken);
  co_await swallow(service.saveProject(Json{{"name", "清洁生产改造"}}));
}
QCoro::Task<> devicesCall(net::RequestScope &scope) {
  co_await swallow(monitoring::MonitoringApi(core(), scope).getAiDevices(kContext));
}
QCoro::Task<> smartDevicesCall(net::RequestScope &) {
  devices::SmartDeviceService service(kContext, kToken);
  co_await swallow(service.devices());
}
QCoro::Task<> monitoringCall(net::RequestScope &scope) {
  co_await swallow(monitoring::MonitoringApi(core(), scope)
                       .getHj212DeviceDashboard(kContext, QStringLiteral("MN0001"), monitoring::Hj212ModelType()));
}
// Neither token nor context is passed here, unlike in the other calls, which is why the test
// expects the opposite outcome for this family.
QCoro::Task<> updateCall(net::RequestScope &) {
  update::ReleaseHistoryService history;
  co_await swallow(history.load(true));
}

// Both the data function and the test read this table: the key labels the row and then finds the
// call again. A new family needs only an entry here, and its key must stay unique. QHash keeps no
// fixed order, so rows may run in any order. The key "update" is also compared literally in the
// test.
const QHash<QString, FamilyCall> &families() {
  static const QHash<QString, FamilyCall> calls{
      {"account", &accountCall},        {"files", &filesCall},
      {"archive", &archiveCall},        {"chat", &chatCall},
      {"expert", &expertCall},          {"work", &workCall},
      {"work sessions", &workSessionsCall}, {"records", &recordsCall},
      {"business", &businessCall},      {"inspection", &inspectionCall},
      {"members", &membersCall},        {"calls", &callsCall},
      {"presence", &presenceCall},      {"configuration", &configurationCall},
      {"rules", &rulesCall},            {"eia", &eiaCall},
      {"eia recharge", &rechargeCall},  {"projects", &projectsCall},
      {"devices", &devicesCall},        {"smart devices", &smartDevicesCall},
      {"monitoring", &monitoringCall},  {"update", &updateCall},
  };
  return calls;
}

// Holds the shared scope in its own frame until the call ends. The calls take only a reference,
// and the test function may return, dropping its own pointer, while the detached request is still
// running.
QCoro::Task<> run(FamilyCall call, std::shared_ptr<net::RequestScope> scope) { co_await call(*scope); }

}  // namespace

class SessionExpiryTest : public QObject {
  Q_OBJECT

 private:
  // The context is made from the harness, and the navigator is a child widget of the host. The
  // QPointer owns nothing and turns null when the host deletes the navigator.
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  QPointer<kit::Navigator> navigator;

 private Q_SLOTS:
  // The order matters: the context needs a started harness, and the session return is given the
  // context, navigator and host, so it comes last.
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    ctx = makeContext(*h);
    host = makeHost(QSize(1000, 700));
    auto *column = new QVBoxLayout(host.get());
    navigator = new kit::Navigator(host.get());
    column->addWidget(navigator);
    // A plain first page: the home would make requests of its own and end the session by itself.
    auto *first = new QWidget;
    first->setObjectName(QStringLiteral("first-page"));
    navigator->push(first);
    ctx->setNavigator(navigator);
    ctx->setSessionReturn(new shell::SessionReturn(*ctx, navigator, host.get()));
  }

  // Tears down in reverse of init(): the widgets go while the context still exists, and the
  // context goes before the harness it was made from. Clearing the overrides keeps them out of the
  // next row.
  void cleanup() {
    host.reset();
    ctx.reset();
    h.reset();
    BuildConfig::clearOverrides();
  }

  // Two rows per family, for example "eia, 401" with envelope false and "eia, 200 envelope" with
  // envelope true. The 22 families give 44 rows.
  void everyFamilyLeadsToTheSignIn_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("envelope");
    for (auto family = families().constBegin(); family != families().constEnd(); ++family) {
      QTest::addRow("%s, 401", qPrintable(family.key())) << family.key() << false;
      QTest::addRow("%s, 200 envelope", qPrintable(family.key())) << family.key() << true;
    }
  }

  void everyFamilyLeadsToTheSignIn() {
    QFETCH(QString, family);
    QFETCH(bool, envelope);
    h->signIn(kPhone, kToken, contextJson(kContext, kEnterprise, QStringLiteral("甲公司")));
    // Without a usable session at the start, the later check for an unauthenticated state could
    // pass with nothing having expired.
    QVERIFY(h->auth->hasUsableSession());
    // Set after the sign-in. The two replies isolate the two signals: the envelope has a
    // successful HTTP status, so only its body tells of the expiry, while the 401 body says just
    // "unauthorized", so only the status code does.
    h->svc.onAnyOther([envelope](const ServerRequest &) {
      return envelope ? FakeReply::json(200, {{"status", "error"}, {"message", "登录状态已失效，请重新登录"}})
                      : FakeReply::json(401, {{"status", "error"}, {"message", "unauthorized"}});
    });
    // The page that was open goes with the ended session.
    auto *page = new QWidget;
    // Brings the depth to 2, so that the final depth check can tell whether this page was removed.
    navigator->push(page, kit::RouteSettings{QStringLiteral("some-page"), {}, {}, {}});

    auto scope = std::make_shared<net::RequestScope>();
    // Detached, so the test goes on to the waits below, which run the event loop the request
    // needs.
    async::runDetached(run(families().value(family), scope));

    if (family == u"update") {
      // No session credential went out: a refusal of that host is not the session's.
      QVERIFY(h->svc.waitForRequests(2));
      // That nothing happens cannot be polled for: the checks below would pass at once. The
      // requests are awaited first, then a late reaction gets 150 ms to show itself.
      settle(std::chrono::milliseconds(150));
      QVERIFY(h->auth->hasUsableSession());
      QVERIFY(!findOpen<account::LoginDialog>(host.get()));
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(h->auth->status(), account::AuthStatus::unauthenticated, 10000);
    // The same text is expected for both replies, so neither the envelope's own message nor
    // "unauthorized" may reach the user. An empty optional fails here too.
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
    account::LoginDialog *dialog = nullptr;
    // The dialog may open later than the status changes, so this polls too, and the assignment
    // inside the condition keeps the pointer once it is found.
    QTRY_VERIFY((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr);
    auto *banner = dialog->findChild<kit::StatusBanner *>(QStringLiteral("login_dialog_status_banner"));
    QVERIFY(banner && banner->isVisible());
    QCOMPARE(banner->text(), QStringLiteral("登录已过期，请重新登录"));
    auto *phone = findOpen<QLineEdit>(dialog, QStringLiteral("login-phone"));
    QVERIFY(phone);
    QCOMPARE(phone->text(), kPhone);
    // The count was 2 before the expiry as well, with the first page and "some-page". Had that
    // page stayed under the dialog, it would be 3.
    QCOMPARE(navigator->depth(), 2);  // the first page and the dialog over it
    // Tells the dialog from a page: depth 2 alone would also fit "some-page" still being open.
    QVERIFY(navigator->history().last()->isPopup());
    // Ends the dialog while the host and context still exist, before cleanup() destroys them.
    dialog->reject();
  }
};

// The .moc include has to follow because the Q_OBJECT class is defined in this source file, not in
// a header.
VELTRO_TEST_MAIN(SessionExpiryTest)
#include "session_expiry_test.moc"
