// The composition root's wiring, as the entry point builds it: screens of one area open another's
// by the names registered with the context (the account drawer's rows, the account dialogs), and
// the session-scoped services follow the account state through the session binding.
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/async/guarded.h"
#include "files/providers/upload_provider.h"
#include "account/screens/account_panel.h"
#include "account/screens/account_routes.h"
#include "account/screens/connected_enterprise_home_screen.h"
#include "account/screens/login_dialog.h"
#include "business/screens/operation_records_page.h"
#include "shell/screens/account_views_bridge.h"
#include "shell/screens/shell_routes.h"
#include "files/services/download_transfer_service.h"
#include "members/services/member_presence_service.h"
#include "work/services/enterprise_work_service.h"
#include "account/widgets/account_drawer.h"
#include "kit/app_style.h"
#include "kit/navigator.h"

#include <QAbstractButton>
#include <QFile>

#include <memory>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// Which screens were opened by name, and from where.
struct Opened {
  QStringList names;
  QList<QPointer<QWidget>> from;
};

QCoro::Task<> record(std::shared_ptr<Opened> opened, QString name, QPointer<QWidget> from) {
  opened->names << name;
  opened->from << from;
  co_return;
}

// Registers a probe under `name` in place of the screen the composition root put there.
void probe(AppContext &context, const QString &name, const std::shared_ptr<Opened> &opened) {
  context.registerScreen(name, [name, opened](QPointer<QWidget> from, QVariant) { return record(opened, name, from); });
}

}  // namespace

class CompositionTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<kit::Navigator> navigator;
  QWidget *page = nullptr;

  // A root navigator showing a plain page at "/", handed to the context as its root navigator.
  void showNavigator() {
    navigator = std::make_unique<kit::Navigator>();
    navigator->setRoot(true);
    page = new QWidget;
    navigator->push(page, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    navigator->resize(1000, 700);
    navigator->show();
    QVERIFY(QTest::qWaitForWindowExposed(navigator.get()));
    ctx->setNavigator(navigator.get());
  }

 private Q_SLOTS:
  void initTestCase() { kit::setAnimationsEnabled(false); }

  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    ctx = makeContext(*h);
  }
  void cleanup() {
    navigator.reset();
    ctx.reset();
    h.reset();
    QCoreApplication::processEvents();
  }

  // The operation records are registered for the workspace, and every enterprise work service the
  // program makes gets the neighbours that share HTML and deliver reports.
  void operationRecordsAreReachableWithTheirNeighbours() {
    QVERIFY(ctx->hasScreen(QString::fromUtf16(business::kOperationRecordsRoute)));
    const work::EnterpriseWorkNeighbours neighbours = enterpriseWorkNeighbours();
    QVERIFY(neighbours.governmentWorkspace && neighbours.operationReports && neighbours.smartDevices);
  }

  // Every name the areas open is registered by the composition root.
  void everyNamedScreenIsRegistered() {
    for (const QString &name : {account::routes::kSignIn, account::routes::kSignInDialog, account::routes::kRecovery,
                                account::routes::kAccountPanel, account::routes::kOrganizationMenu,
                                shell::routes::kSettings}) {
      QVERIFY2(ctx->hasScreen(name), qPrintable(name));
    }
    QWidget page;
    QVERIFY(!ctx->hasScreen(QStringLiteral("nowhere")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No screen is registered under nowhere")));
    awaitTask(ctx->openScreen(QStringLiteral("nowhere"), &page));  // opens nothing, completes
  }

  // The account dialogs and the enterprise home reach each other by name only.
  void accountScreensOpenEachOtherByName() {
    auto opened = std::make_shared<Opened>();
    probe(*ctx, account::routes::kRecovery, opened);
    probe(*ctx, account::routes::kSignIn, opened);
    const std::unique_ptr<QWidget> host = makeHost();

    async::runDetached(account::openLoginDialog(ctx.get(), host.get()));
    account::LoginDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr);
    QVERIFY(click(dialog, "login-find-account"));
    // The recovery opens over the sign-in dialog, which stays open beneath it.
    QTRY_COMPARE(opened->names, QStringList{account::routes::kRecovery});
    QCOMPARE(opened->from.at(0).data(), static_cast<QWidget *>(dialog));
    QCOMPARE(findOpen<account::LoginDialog>(host.get()), dialog);
    dialog->reject();
    QTRY_VERIFY(!findOpen<account::LoginDialog>(host.get()));

    awaitTask(h->auth->tryAutoLogin());
    account::ConnectedEnterpriseHomeScreen home(*ctx, host.get());
    home.resize(host->size());
    home.show();
    QVERIFY(click(&home, "enterprise-home-login"));

    QTRY_COMPARE(opened->names, (QStringList{account::routes::kRecovery, account::routes::kSignIn}));
    QCOMPARE(opened->from.at(1).data(), static_cast<QWidget *>(&home));
  }

  // Presence and the download transfers follow the usable session with a ready identity context:
  // bound on sign-in, unbound and cleared on sign-out and when the binding goes away, bound again
  // with the new context and token on the next sign-in. The upload queue follows every change.
  void theSessionServicesFollowTheReadyAccount() {
    members::MemberPresenceService presence;
    files::DownloadTransferService transfers;
    files::UploadProvider uploads(ctx->apiClient(h->auth->sessionToken()), &h->activity);
    AppContext::Dependencies dependencies;
    dependencies.presence = &presence;
    dependencies.transfers = &transfers;
    dependencies.uploads = &uploads;
    ctx = makeContext(*h, std::move(dependencies));
    QCOMPARE(ctx->uploads(), &uploads);

    auto binding = std::make_unique<SessionBinding>(*ctx);
    QVERIFY(!presence.boundContextId());
    QVERIFY(!transfers.storageScope());
    // The upload queue is handed the account state at once.
    QCOMPARE(uploads.resetCount(), 1);
    QVERIFY(!uploads.apiClient().token());
    QVERIFY(uploads.accountId().isEmpty());

    const QString first = QStringLiteral("org_member:5");
    h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
              contextJson(first, QStringLiteral("7"), QStringLiteral("一号单位")));
    QVERIFY(h->auth->isIdentityContextReady());
    QTRY_COMPARE(presence.boundContextId(), std::optional<QString>(first));
    QCOMPARE(presence.boundToken(), std::optional<QString>(QStringLiteral("tok-1")));
    QTRY_COMPARE(transfers.token(), QStringLiteral("tok-1"));
    QCOMPARE(transfers.phone(), QStringLiteral("13800000001"));
    QCOMPARE(transfers.contextId(), first);
    QCOMPARE(uploads.apiClient().token(), std::optional<QString>(QStringLiteral("tok-1")));
    QCOMPARE(uploads.accountId(), QStringLiteral("13800000001"));
    QCOMPARE(uploads.activeContextId(), first);

    awaitTask(h->auth->logout());
    QTRY_VERIFY(!presence.boundContextId());
    QVERIFY(!presence.boundToken());
    QTRY_VERIFY(transfers.token().isEmpty());
    QVERIFY(transfers.phone().isEmpty() && transfers.contextId().isEmpty());
    QVERIFY(!transfers.storageScope());
    QVERIFY(!uploads.apiClient().token());
    QVERIFY(uploads.accountId().isEmpty());
    QVERIFY(uploads.activeContextId().isEmpty());

    const QString second = QStringLiteral("org_member:6");
    h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"),
              contextJson(second, QStringLiteral("8"), QStringLiteral("二号单位")));
    QTRY_COMPARE(presence.boundContextId(), std::optional<QString>(second));
    QCOMPARE(presence.boundToken(), std::optional<QString>(QStringLiteral("tok-2")));
    QTRY_COMPARE(transfers.token(), QStringLiteral("tok-2"));
    QCOMPARE(transfers.contextId(), second);

    // The binding goes away (the application closes) while signed in: presence unbound, the
    // transfer session cleared.
    binding.reset();
    QVERIFY(!presence.boundContextId());
    QTRY_VERIFY(transfers.token().isEmpty());
    QVERIFY(!transfers.storageScope());
    ctx.reset();
  }

  // The local copies belong to the signed-in account and identity; when the session ends (signed out
  // or expired) every editor with unsaved input keeps its copy, asked nothing.
  void sessionEndKeepsTheLocalCopies() {
    ctx = makeContext(*h);
    auto binding = std::make_unique<SessionBinding>(*ctx);
    QVERIFY(store::UnsentInputStore::instance().scope().isEmpty());
    h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
              contextJson(QStringLiteral("org_member:5"), QStringLiteral("7"), QStringLiteral("一号单位")));
    QTRY_COMPARE(store::UnsentInputStore::instance().scope(),
                 store::UnsentInputStore::scopeOf(QStringLiteral("13800000001"), QStringLiteral("org_member:5")));
    int kept = 0;
    int asked = 0;
    int editor = 0;
    ActivityRegistry::UnsavedInput input;
    input.unsaved = [] { return true; };
    input.keepLocalCopy = [&kept] { ++kept; };
    h->activity.registerUnsaved(&editor, std::move(input));
    h->activity.setUnsavedQuestion([&asked](bool) -> QCoro::Task<ActivityRegistry::UnsavedChoice> {
      ++asked;
      co_return ActivityRegistry::UnsavedChoice::Discard;
    });
    // Signing out asks first; the input still held as the session ends is kept as its copy.
    awaitTask(h->auth->logoutCurrentAccount());
    QTRY_VERIFY(h->auth->status() == account::AuthStatus::unauthenticated);
    QCOMPARE(asked, 1);
    QVERIFY(kept >= 1);
    QVERIFY(store::UnsentInputStore::instance().scope().isEmpty());
    h->activity.setUnsavedQuestion({});
    h->activity.unregisterUnsaved(&editor);
    binding.reset();
    ctx.reset();
  }

  // Workbench snapshots: the expired ones go when the binding is made, all of them on sign-out.
  void workbenchSnapshotsArePrunedAndClearedOnSignOut() {
    store::SnapshotStore snapshots(QString::fromLatin1(work::EnterpriseWorkService::kSnapshotFolder));
    QVERIFY(snapshots.write(QStringLiteral("fresh"), "{}"));
    QVERIFY(snapshots.write(QStringLiteral("expired"), "{}"));
    QFile expired(snapshots.filePath(QStringLiteral("expired")));
    QVERIFY(expired.open(QIODevice::ReadWrite));
    QVERIFY(expired.setFileTime(QDateTime::currentDateTimeUtc().addDays(-8), QFileDevice::FileModificationTime));
    expired.close();

    ctx = makeContext(*h);
    auto binding = std::make_unique<SessionBinding>(*ctx);
    QVERIFY(!snapshots.contains(QStringLiteral("expired")));
    QVERIFY(snapshots.contains(QStringLiteral("fresh")));

    h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    QVERIFY(snapshots.contains(QStringLiteral("fresh")));
    awaitTask(h->auth->logout());
    QTRY_VERIFY(!snapshots.contains(QStringLiteral("fresh")));
    binding.reset();
    ctx.reset();
  }
};

VELTRO_TEST_MAIN(CompositionTest)
#include "composition_test.moc"
