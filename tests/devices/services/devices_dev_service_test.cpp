// The development service's smart device routes driven by the real service client: the demo
// controller lists, reads with a valid output snapshot, takes a relay command through pending to an
// acknowledged receipt, renames a node, and pages its trend.

#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "outcome.h"
#include "routes.h"
#include "devices/services/smart_device_service.h"
#include "devices/services/smart_firmware_service.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;
using test::run;

namespace {
// The digits are those of the account init() opens the session for, so the context and the token
// handed to the services stand for the same account.
const QString kContext = QStringLiteral("personal:13800000001");
}  // namespace

// Each test talks to a new DevService through a new client, so a paused rule, a saved draft or a
// renamed node from one test does not reach the next. The exact counts and list positions checked
// below rely on that. A call through run() ends with either a value or a failure, and the
// failure's code is the HTTP status.
class DevicesDevServiceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<SmartDeviceService> m_devices;
  QString m_token;

 private Q_SLOTS:
  // Qt Test runs this before each test function. The order matters: routes go in before the
  // service listens, and port 0 lets the system pick a free port, so the origin can be handed to
  // BuildConfig only after listen(). The session comes before the client because the client is
  // built with its token.
  void init() {
    m_service = std::make_unique<dev::DevService>();
    dev::registerDeviceRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    m_token = m_service->state().createSession(QStringLiteral("13800000001"));
    m_devices = std::make_unique<SmartDeviceService>(kContext, m_token);
  }
  // The client goes first, so it does not outlive the service it sends its requests to.
  void cleanup() {
    m_devices.reset();
    m_service.reset();
  }

  // The demo rules: four of the kinds the rule page shows; pausing one works, and enabling the one
  // whose controller has not reported is refused with the service's readiness key.
  void demoRulesPauseAndRefuse() {
    const auto rules = run(m_devices->sceneRules());
    EXPECT_VALUE(rules);
    // The checks below address the rules by their position in this list: 0 is running, 2 is in
    // fault, 3 may not be enabled, 4 is a draft and 5 may not be switched at all by this account.
    QCOMPARE(rules->value->size(), 6);
    QCOMPARE(rules->value->at(4).state, QStringLiteral("draft"));
    QCOMPARE(rules->value->at(0).name, QStringLiteral("出口流量过高联动排水"));
    QVERIFY(rules->value->at(0).enabled);
    QCOMPARE(rules->value->at(2).state, QStringLiteral("fault"));
    EXPECT_VALUE(run(m_devices->setRuleEnabled(rules->value->at(0).deviceId, rules->value->at(0).ruleId, false)));
    const auto refused = run(m_devices->setRuleEnabled(rules->value->at(3).deviceId, rules->value->at(3).ruleId, true));
    QVERIFY(refused->failure);
    QCOMPARE(refused->failure->code, qint64(409));
    QCOMPARE(refused->failure->key, std::optional<QString>(QStringLiteral("automation_telemetry_missing")));
    // Even switching off is refused here, and with 403 instead of the 409 above: the account lacks
    // the right, while rule 3 was only in the wrong condition.
    const auto forbidden = run(m_devices->setRuleEnabled(rules->value->at(5).deviceId, rules->value->at(5).ruleId, false));
    QVERIFY(forbidden->failure);
    QCOMPARE(forbidden->failure->code, qint64(403));
    // The first list is a snapshot from before the calls, so the effect has to be read anew: rule
    // 0 is now off, and the refused call left rule 3 off.
    const auto after = run(m_devices->sceneRules());
    EXPECT_VALUE(after);
    QVERIFY(!after->value->at(0).enabled);
    QVERIFY(!after->value->at(3).enabled);
  }

  // A new rule is stored as a paused draft; an edit goes through only at the revision it was read at.
  void demoRulesAreSavedAtTheirRevision() {
    const Json definition{{"name", "新草稿"}, {"sensor_id", "s1"}, {"condition", "above"}, {"upper", 9}, {"actions", Json::array()}};
    // Without a rule as the third argument the definition is stored as a new one; with a rule, as
    // further down, it replaces that rule.
    EXPECT_VALUE(run(m_devices->saveScene(QStringLiteral("demo-pro-01"), definition, std::nullopt)));
    const auto rules = run(m_devices->sceneRules());
    EXPECT_VALUE(rules);
    QCOMPARE(rules->value->size(), 7);
    // This is a copy and it keeps the revision it was read at, which both the good edit and the
    // stale one below send.
    SmartRule draft = rules->value->last();
    QCOMPARE(draft.state, QStringLiteral("draft"));
    QCOMPARE(draft.name, QStringLiteral("新草稿"));
    QVERIFY(!draft.enabled);
    Json renamed = definition;
    renamed["name"] = "改名草稿";
    EXPECT_VALUE(run(m_devices->saveScene(draft.deviceId, renamed, draft)));
    // The same edit again carries the old revision: refused, nothing changed.
    const auto stale = run(m_devices->saveScene(draft.deviceId, Json(definition), draft));
    QVERIFY(stale->failure);
    QCOMPARE(stale->failure->code, qint64(409));
    const auto after = run(m_devices->sceneRules());
    EXPECT_VALUE(after);
    QCOMPARE(after->value->last().name, QStringLiteral("改名草稿"));
    // Only the first edit counted. If the draft was read at revision 1, the rename made it 2, and
    // the second edit, still carrying 1, was refused, so 2 and the new name remain.
    QCOMPARE(after->value->last().revision, draft.revision + 1);
  }

  // Two published scenes; the version-2 one with nested areas and live rows of its points' nodes.
  void demoScenesAndTheirRuntime() {
    const auto scenes = run(m_devices->sceneMaps());
    EXPECT_VALUE(scenes);
    QCOMPARE(scenes->value->size(), 2);
    QCOMPARE(scenes->value->at(0).version(), 1);
    const SmartSceneMap plant = scenes->value->at(1);
    QCOMPARE(plant.version(), 2);
    QCOMPARE(plant.orderedAreas().size(), std::size_t(5));
    QCOMPARE(plant.connections().size(), std::size_t(3));
    const auto runtime = run(m_devices->sceneRuntime(plant.sceneId));
    EXPECT_VALUE(runtime);
    const Json nodes = (*runtime->value)["nodes"];
    QCOMPARE(nodes.size(), std::size_t(6));
    QCOMPARE(nodes[0]["value"], Json(false));
    QCOMPARE(nodes[3]["telemetry_stale"], Json(true));
    // An unknown scene is a failure with 404, not a runtime without nodes.
    const auto unknown = run(m_devices->sceneRuntime(QStringLiteral("scene-none")));
    QVERIFY(unknown->failure);
    QCOMPARE(unknown->failure->code, qint64(404));
  }

  void demoSceneCommandsAndReceipts() {
    const QString scene = QStringLiteral("scene-plant");
    // The simulated controller's relay point queues a command that its receipt follows.
    const auto sent = run(m_devices->sceneCommand(scene, Json("p-pump"), Json{{"request_id", "scene-1-1"}, {"value", true}}));
    EXPECT_VALUE(sent);
    QCOMPARE(sent->value->status, QStringLiteral("pending"));
    // The receipt is looked up by the command id the send returned. Only that id is compared, not
    // the status.
    const auto checked = run(m_devices->sceneReceipt(scene, Json("p-pump"), sent->value->commandId));
    EXPECT_VALUE(checked);
    QCOMPARE(checked->value->commandId, sent->value->commandId);
    // The analog point takes whole millivolts in range only; another controller's relay is refused.
    EXPECT_VALUE(run(m_devices->sceneCommand(scene, Json("p-valve"), Json{{"request_id", "scene-1-2"}, {"value", 2500}})));
    // 10001 lies just past the range and gives 422, a bad value, where the 2500 above was taken.
    // The relay further down gives 403, since there the value is fine but the controller is not
    // this account's to switch.
    const auto outOfRange = run(m_devices->sceneCommand(scene, Json("p-valve"), Json{{"request_id", "scene-1-3"}, {"value", 10001}}));
    QVERIFY(outOfRange->failure);
    QCOMPARE(outOfRange->failure->code, qint64(422));
    const auto foreign = run(m_devices->sceneCommand(scene, Json("p-blower"), Json{{"request_id", "scene-1-4"}, {"value", false}}));
    QVERIFY(foreign->failure);
    QCOMPARE(foreign->failure->code, qint64(403));
  }

  void demoControllerReadsAndSwitches() {
    const auto list = run(m_devices->devices());
    EXPECT_VALUE(list);
    QCOMPARE(list->value->size(), 3);
    const QString id = list->value->first().deviceId;
    QVERIFY(!list->value->at(1).simulated);
    QVERIFY(list->value->first().simulated);

    const auto state = run(m_devices->device(id));
    EXPECT_VALUE(state);
    QVERIFY(state->value->outputState.has_value());
    QCOMPARE(state->value->measurements.size(), 2);
    // Whether a measurement is usable depends on the moment it is asked for, so the current time
    // in UTC goes in.
    QVERIFY(state->value->measurements.first().usable(QDateTime::currentDateTimeUtc()));
    // No run() here: the client answers from what it holds after the device() call above, without
    // a new request.
    QCOMPARE(m_devices->cachedConfigVersion(id), std::optional<QString>(QStringLiteral("3")));

    const auto nodes = run(m_devices->nodes(id));
    EXPECT_VALUE(nodes);
    const SmartNode relay = nodes->value->first();
    QCOMPARE(relay.nodeId, QStringLiteral("relay1"));
    // The caller picks the request id. The client keeps it as the relay's pending request, and it
    // is the key for finding the receipt later if the answer is lost.
    const auto sent = run(m_devices->outputCommand(relay, true, QStringLiteral("app-1-1")));
    EXPECT_VALUE(sent);
    QVERIFY(sent->value->pending());
    QCOMPARE(m_devices->pendingOutputRequest(relay), std::optional<QString>(QStringLiteral("app-1-1")));

    // Kept outside the lambda so that the receipt which ended the polling is still there for the
    // checks after it.
    std::optional<SmartReceipt> receipt;
    // The macro evaluates the lambda again and again for up to 8 seconds, and each round sends a
    // request. A round that fails leaves the last receipt in place, so one failed poll does not
    // end the test.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                               const auto out = run(m_devices->command(id, sent->value->commandId));
                               if (out->value) receipt = *out->value;
                               return receipt && !receipt->pending();
                             }()),
                             8000);
    QCOMPARE(receipt->label(), QStringLiteral("演示已回执"));
    // The relay was commanded to true, and the output snapshot reports it as the number 1.0.
    QCOMPARE(receipt->outputState->value("relay1"), std::optional<double>(1.0));
    // Recovery by request id must lead to the same command as the one already followed by its
    // command id, not to a second one.
    const auto recovered = run(m_devices->recoverOutputReceipt(relay, QStringLiteral("app-1-1")));
    EXPECT_VALUE(recovered);
    QCOMPARE((*recovered->value)->commandId, sent->value->commandId);
  }

  // The second controller never answers a command post; the command is found in its log.
  void lostCommandIsRecoveredFromTheLog() {
    const QString id = QStringLiteral("demo-pro-02");
    const auto nodes = run(m_devices->nodes(id));
    EXPECT_VALUE(nodes);
    const SmartNode relay = nodes->value->first();
    const auto sent = run(m_devices->outputCommand(relay, true, QStringLiteral("app-2-7")));
    QVERIFY(finish(sent));
    // A failed send does not prove that the command was not taken. That is why the request id must
    // still be pending afterwards: recovery needs it.
    QVERIFY(sent->failure.has_value());
    QCOMPARE(m_devices->pendingOutputRequest(relay), std::optional<QString>(QStringLiteral("app-2-7")));
    const auto recovered = run(m_devices->recoverOutputReceipt(relay, QStringLiteral("app-2-7")));
    EXPECT_VALUE(recovered);
    // Two levels: the check above says the call succeeded, this one that it found a receipt. A
    // successful call can also come back without one.
    QVERIFY(recovered->value->has_value());
  }

  void firmwareReadsAndStarts() {
    SmartFirmwareService firmware(m_token, kContext);
    const auto simulated = run(firmware.check(QStringLiteral("demo-pro-01")));
    EXPECT_VALUE(simulated);
    QCOMPARE(simulated->value->availability(), QStringLiteral("演示设备无需固件升级"));
    const auto check = run(firmware.check(QStringLiteral("demo-pro-02")));
    EXPECT_VALUE(check);
    QVERIFY(check->value->canUpgrade);
    // The release id and the current version both come from the check just made, so check() has to
    // succeed before start() can be called.
    const auto started = run(firmware.start(QStringLiteral("demo-pro-02"), check->value->latest->releaseId,
                                            QStringLiteral("0123456789abcdef0123456789abcdef"), *check->value->currentVersion));
    EXPECT_VALUE(started);
    const auto jobs = run(firmware.updates(QStringLiteral("demo-pro-02")));
    EXPECT_VALUE(jobs);
    QCOMPARE(jobs->value->first().status, QStringLiteral("pending"));
    // This start carries another request id, so it is a new request and not a repeat of the first.
    // It is refused because the device already has a pending job.
    EXPECT_FAILURE(run(firmware.start(QStringLiteral("demo-pro-02"), check->value->latest->releaseId,
                                      QStringLiteral("fedcba9876543210fedcba9876543210"), *check->value->currentVersion)),
                   "ApiException", "设备当前不可升级", 409);
  }

  void nodeRenameAndTrend() {
    const auto nodes = run(m_devices->nodes(QStringLiteral("demo-pro-01")));
    EXPECT_VALUE(nodes);
    // The node as it was read before the rename. The second save sends this outdated copy again
    // and gets 409, so the list read afterwards still shows the name from the first save.
    const SmartNode first = nodes->value->first();
    EXPECT_VALUE(run(m_devices->saveNode(first, QStringLiteral("进水泵"), QStringLiteral("一号池"))));
    EXPECT_FAILURE(run(m_devices->saveNode(first, QStringLiteral("again"), QString())), "ApiException",
                   "智能设备请求未完成", 409);
    const auto renamed = run(m_devices->nodes(QStringLiteral("demo-pro-01")));
    EXPECT_VALUE(renamed);
    QCOMPARE(renamed->value->first().name, QStringLiteral("进水泵"));

    EXPECT_VALUE(run(m_devices->device(QStringLiteral("demo-pro-01"))));
    const auto day = run(m_devices->trend(QStringLiteral("demo-pro-01"), QStringLiteral("s1"), QStringLiteral("24h")));
    EXPECT_VALUE(day);
    // One page holds 500 points, and the cursor is set because the day has more.
    QCOMPARE(day->value->points.size(), 500);
    QCOMPARE(day->value->rangeLabel, QStringLiteral("采集量程"));
    QVERIFY(day->value->nextCursor);
    const auto next = run(m_devices->trend(QStringLiteral("demo-pro-01"), QStringLiteral("s1"), QString(), day->value->nextCursor));
    EXPECT_VALUE(next);
    // The points are a minute apart, so the second page starts 500 * 60 = 30000 seconds after the
    // first. If the first page runs from 00:00 to 08:19, the next begins at 08:20, with no gap and
    // no repeated point.
    QCOMPARE(next->value->points.first().time, day->value->points.first().time.addSecs(500 * 60));
  }
};

VELTRO_TEST_MAIN(DevicesDevServiceTest)
#include "devices_dev_service_test.moc"
