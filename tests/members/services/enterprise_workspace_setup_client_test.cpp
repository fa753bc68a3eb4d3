// The enterprise product gate's set-up as the members area implements it over the configuration
// client, against the fake service: the readiness rows as the gate reads them, refusals with their
// user text, and calls aborted with the client.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "members/services/enterprise_workspace_setup_client.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::test;

namespace {

const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

// How a call ended, in one comparable line.
template <typename T>
QString outcomeOf(QCoro::Task<T> task) {
  // The value is dropped, so the one template serves both calls whatever their result type. The
  // tests that need the value await the task themselves.
  try {
    awaitTask(std::move(task));
    return QStringLiteral("ok");
  } catch (const account::EnterpriseSetupRefused &refusal) {
    // The refusal arrives as the account area's own type, and its user text is what the test
    // compares. No status code appears in the line.
    return QStringLiteral("refused ") + refusal.userText();
  } catch (const members::EnterpriseConfigurationFormatError &) {
    return QStringLiteral("format");
  } catch (const net::HttpError &error) {
    return QStringLiteral("http ") + error.typeName();
  }
}

}  // namespace

// The client offers the account area's set-up interface on top of the configuration client. The
// tests therefore expect account types for units and refusals, while format errors and transport
// failures come through under their members and net types.
class EnterpriseWorkspaceSetupClientTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // A failed start returns here, before the origin override is set.
    QVERIFY(m_service.start());
    BuildConfig::overrideOrigin(m_service.origin());
  }
  void cleanup() {
    m_service.stop();
    // The service member lives on across the tests, so routes and recorded requests must not carry
    // over to the next one.
    m_service.clearRoutes();
    m_service.clearRequests();
    BuildConfig::clearOverrides();
  }

  // Each row is one unit as the service sends it, followed by the four fields the gate should see.
  // The rows also fix the defaults: a flag that is missing or not a JSON boolean reads as false, a
  // missing kind as an empty text.
  void readinessRows_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("unitId");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("settable");
    QTest::newRow("enabled") << QByteArray(R"({"unitId":"12","kind":"enterprise","enterpriseEnabled":true})") << "12"
                             << "enterprise" << true << false;
    // The id may come as a number; 12 must give the same text "12" as in the row above.
    QTest::newRow("numeric id") << QByteArray(R"({"unitId":12,"kind":"enterprise","enterpriseEnabled":true})") << "12"
                                << "enterprise" << true << false;
    // "enterpriseEnabled" is absent and reads as false, while the unit can still be set up.
    QTest::newRow("settable") << QByteArray(R"({"unitId":"7","kind":"unclassified","canInitializeEnterprise":true})")
                              << "7" << "unclassified" << false << true;
    // Neither "true" nor "yes" as text switches a flag on, so a badly typed reply cannot open the
    // workspace.
    QTest::newRow("flags as text")
        << QByteArray(R"({"unitId":"7","enterpriseEnabled":"true","canInitializeEnterprise":"yes"})") << "7" << ""
        << false << false;
    // The number 1 is not taken for true either.
    QTest::newRow("flag as number") << QByteArray(R"({"unitId":"7","enterpriseEnabled":1})") << "7" << "" << false
                                    << false;
  }
  void readinessRows() {
    QFETCH(QByteArray, row);
    m_service.on("GET", kPath,
                 FakeReply::json(200, Json{{"success", true}, {"data", {{"units", Json::array({json::parse(row)})}}}}));
    members::EnterpriseWorkspaceSetupClient client(QStringLiteral("tok"));
    const QList<account::EnterpriseUnitReadiness> units = awaitTask(client.unitReadiness());
    QCOMPARE(units.size(), 1);
    // QTEST compares with the data column of that name, which is why only the row itself is
    // fetched above.
    QTEST(units.at(0).unitId, "unitId");
    QTEST(units.at(0).kind, "kind");
    QTEST(units.at(0).enterpriseEnabled, "enabled");
    QTEST(units.at(0).canInitializeEnterprise, "settable");
    const auto request = m_service.lastRequest();
    QCOMPARE(request.queryValue(QStringLiteral("action")), QStringLiteral("workspace_readiness"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    // The client is built from the token alone, so no identity context may be sent.
    QVERIFY(!request.hasHeader("x-veltro-identity-context"));
  }

  // Refusals of the service reach the gate as user texts; a reply of the wrong kind is no refusal.
  void failures_data() {
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The same three failures run for both calls, giving six rows that must end alike for reading
    // and for setting up.
    for (const bool setUp : {false, true}) {
      const char *call = setUp ? "set-up" : "readiness";
      QTest::addRow("%s refused", call)
          << setUp << 403 << QByteArray(R"({"success":false,"error":"请由单位负责人开通企业工作台"})")
          << QStringLiteral("refused 请由单位负责人开通企业工作台");
      // Status 200 with an unreadable body is a refusal too; its text comes from the client, as
      // the body has none to offer.
      QTest::addRow("%s unreadable", call) << setUp << 200 << QByteArray("<html>")
                                            << QStringLiteral("refused 服务返回内容不可用，请保留修改后重试");
      QTest::addRow("%s wrong kind", call) << setUp << 200 << QByteArray("[1]") << QStringLiteral("format");
    }
    // Success is listed for the set-up only; the readiness rows above already cover an accepted
    // read.
    QTest::newRow("set-up accepted") << true << 200 << QByteArray(R"({"success":true,"data":{"unitId":"12"}})")
                                     << QStringLiteral("ok");
  }
  void failures() {
    QFETCH(bool, setUp);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // The set-up writes with POST and the readiness read uses GET, so the route follows the flag.
    m_service.on(setUp ? "POST" : "GET", kPath, FakeReply::bytes(status, body, "application/json"));
    members::EnterpriseWorkspaceSetupClient client(QStringLiteral("tok"));
    const QString outcome =
        setUp ? outcomeOf(client.initializeUnit(QStringLiteral("12"))) : outcomeOf(client.unitReadiness());
    QTEST(outcome, "expected");
  }

  void destroyingTheClientAbortsItsCall() {
    m_service.on("GET", kPath, FakeReply::never());
    // Declared outside the block so that the outcome can be read after the client has been
    // destroyed.
    std::shared_ptr<TaskState<QList<account::EnterpriseUnitReadiness>>> state;
    {
      // The client is made through the factory and held by the account interface, so its
      // destruction runs through that base type.
      const account::EnterpriseWorkspaceSetupFactory factory = members::EnterpriseWorkspaceSetupClient::factory();
      std::unique_ptr<account::EnterpriseWorkspaceSetup> setup = factory(QStringLiteral("tok"));
      state = startTask(setup->unitReadiness());
      // The request must have arrived before the block ends; otherwise there would be no call in
      // flight to abort.
      QVERIFY(m_service.waitForRequests(1));
    }
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QVERIFY(state->error);
    try {
      std::rethrow_exception(state->error);
    } catch (const net::HttpError &error) {
      // Nothing calls a dispose method here. Destroying the client is enough, and the call must
      // end as cancelled, since the route never answers.
      QCOMPARE(error.kind(), net::HttpFailure::Cancelled);
    }
  }

 private:
  FakeService m_service;
};

VELTRO_TEST_MAIN(EnterpriseWorkspaceSetupClientTest)
#include "enterprise_workspace_setup_client_test.moc"
