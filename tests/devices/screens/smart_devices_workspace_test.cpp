// The smart devices workspace over the account state: its current check, one service per token and
// identity context, the notice when the account no longer matches, and its entry in the enterprise
// workspace placeholder.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "devices/screens/smart_devices_screen.h"
#include "devices/screens/smart_devices_workspace.h"
#include "devices/services/smart_device_service.h"
#include "test_main.h"

#include <QLabel>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;

// Runs each slot against a fresh fake service signed in as org_member:7 with token tok-a, whose
// device list is empty. The main slot drives one workspace through setInputs() and watches the
// service pointer, current() and the number of list requests the fake service received.
class SmartDevicesWorkspaceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<AppContext> m_context;

 private Q_SLOTS:
  void init() {
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-a"),
                      contextJson(QStringLiteral("org_member:7"), QStringLiteral("u1"), QStringLiteral("甲公司")));
    QVERIFY(m_harness->auth->hasUsableSession());
    // Answered before any workspace exists, because showing one sends this request.
    m_harness->svc.on("GET", apiPath("smart_devices.php"),
                      FakeReply::json(200, {{"status", "ok"}, {"data", {{"devices", Json::array()}}}}));
    m_context = account_views::makeContext(*m_harness);
  }
  void cleanup() {
    // The context was built from the harness, so it goes first.
    m_context.reset();
    m_harness.reset();
  }

  void oneServicePerTokenAndIdentity() {
    // With no identity the id becomes an empty string, and the next check stops the test there.
    const QString contextId = m_harness->auth->currentIdentityContextId().value_or(QString());
    QCOMPARE(contextId, QStringLiteral("org_member:7"));
    auto host = account_views::makeHost(QSize(1280, 720));
    auto *workspace = new devices::SmartDevicesWorkspace(*m_context, QStringLiteral("tok-a"), contextId, host.get());
    workspace->resize(host->size());
    workspace->show();
    QVERIFY(workspace->current());
    // The request leaves asynchronously, hence the wait; this 1 is the baseline for the counts
    // below.
    QTRY_COMPARE(m_harness->svc.requestCount("GET", apiPath("smart_devices.php")), 1);
    QTRY_VERIFY(account_views::labelText(workspace, "smart-devices-empty") == QStringLiteral("当前身份暂无岚枢PRO设备"));
    VERIFY_LAYOUT(host.get());

    devices::SmartDeviceService *first = workspace->service();
    // Unchanged inputs must keep the same service object.
    workspace->setInputs(QStringLiteral("tok-a"), contextId);
    QCOMPARE(workspace->service(), first);

    // Another token: a new service, and the account no longer matches the workspace.
    workspace->setInputs(QStringLiteral("tok-b"), contextId);
    QVERIFY(workspace->service() != first);
    QVERIFY(!workspace->current());
    QCOMPARE(account_views::labelText(workspace, "smart-devices-workspace-identity"),
             QStringLiteral("请使用当前工作身份重新打开智能设备"));
    // Still only the first load: the switch to tok-b has added no request.
    QCOMPARE(m_harness->svc.requestCount("GET", apiPath("smart_devices.php")), 1);

    // The token matches again but the identity does not; both must match the account.
    workspace->setInputs(QStringLiteral("tok-a"), QStringLiteral("personal"));
    QVERIFY(!workspace->current());
    workspace->setInputs(QStringLiteral("tok-a"), contextId);
    QVERIFY(workspace->current());
    // Of the three later input changes only the return to the matching pair loads the list: 1 + 1
    // = 2.
    QTRY_COMPARE(m_harness->svc.requestCount("GET", apiPath("smart_devices.php")), 2);
  }

  void theWorkspaceIsOfferedAsAnEntry() {
    // Checks the route's registration only; no workspace is built.
    QVERIFY(m_context->hasScreen(QString::fromLatin1(devices::kSmartDevicesRoute)));
  }
};

VELTRO_TEST_MAIN(SmartDevicesWorkspaceTest)
#include "smart_devices_workspace_test.moc"
