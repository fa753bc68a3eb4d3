// SmartDeviceService against the fake service on a virtual clock: the request frame and its
// failures, the permission epoch, the caches, paging, output commands and receipts, recovery of a
// lost receipt, and the sensor series and forecast.

#include "endpoint_test.h"
#include "foundation/async/clock.h"
#include "devices/services/smart_device_service.h"
#include "test_main.h"

#include <QUrlQuery>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

// The expected query strings below repeat this text literally, so a new value here has to be
// carried into them as well.
const QString kContext = QStringLiteral("org_member:7");
const QString kPath = apiPath("smart_devices.php");
// 2026-05-01T12:00:07Z
const QDateTime kStart(QDate(2026, 5, 1), QTime(12, 0, 7), Qt::UTC);

// Wraps data in the success envelope. The envelope's own status is separate from a status inside
// data, which forecast replies also carry.
ServerReply ok(const ordered_json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }

// Takes the reply by value, so the changed copy can be returned. Used to keep one request in
// flight while another event changes the service's state.
ServerReply delayed(ServerReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

// Builds a well-formed output snapshot. Only the boot, the uptime and the sample time (epoch
// seconds) vary, because the ordering and freshness cases turn on them.
ordered_json snapshotJson(const char *boot, qint64 uptime, qint64 sampledAt) {
  return ordered_json{{"boot_id", boot},           {"uptime_ms", uptime},
                      {"relay_state", {true, false, false, false}},
                      {"nominal_ao_mv", {0, 0, 0, 0}}, {"ao_clamped", false},
                      {"terminal_voltage_measured", false}, {"quality", "ok"}, {"sampled_at", sampledAt}};
}

// Goes through SmartNode::fromJson, so nodes are parsed as in production. The device id is a
// separate argument because the node JSON does not carry it.
SmartNode node(const char *id, const char *kind, const char *device = "d1") {
  return SmartNode::fromJson(ordered_json{{"node_id", id}, {"kind", kind}}, QString::fromLatin1(device));
}

// One entry as a command log or receipt would hold it. The command id is derived from the request
// id, so request R gives command c-R, which lets a case tell which entry was returned.
ordered_json commandObject(const char *requestId, const char *type, const ordered_json &payload,
                           const char *status = "acked", qint64 createdAt = 0) {
  ordered_json c{{"command_id", std::string("c-") + requestId},
                 {"request_id", requestId},
                 {"command_type", type},
                 {"status", status},
                 {"payload", payload}};
  // Zero leaves the field out altogether, so an entry has an age only where a case asks for one.
  if (createdAt) c["created_at"] = createdAt;
  return c;
}

}  // namespace

// Each case scripts the endpoint with route(), then either awaits a call with run() or launches it
// with start() and awaits it inside a later EXPECT macro. The second form is what lets a case
// change permissions, dispose or destroy the service while a reply is still under way.
class SmartDeviceServiceTest : public QObject, public EndpointTest<SmartDeviceService> {
  Q_OBJECT

 private:
  // Declared before m_service, so it is destroyed after it. Cases move this clock once the service
  // exists and expect the service to follow.
  async::FakeClock m_clock{kStart};
  // Built anew by init() for every case and data row, so caches, permission epoch and remembered
  // output requests never leak from one to the next.
  std::unique_ptr<SmartDeviceService> m_service;

  SmartDeviceService &devices() { return *m_service; }
  // Routes every action of the endpoint to `replies[action]` (a sequence per action).
  void route(const QString &action, QList<ServerReply> replies) {
    // Shared, because the handler outlives this call and consumes the queue from inside a const
    // lambda.
    auto queue = std::make_shared<QList<ServerReply>>(std::move(replies));
    auto previous = m_routes;
    // The map is copied but the queues in it are shared. Routing a second action therefore keeps
    // the first one where it stood: a state queue with two of three replies used up still answers
    // with its third after route("nodes", ...).
    m_routes = std::make_shared<QHash<QString, std::shared_ptr<QList<ServerReply>>>>(*previous);
    m_routes->insert(action, queue);
    auto routes = m_routes;
    // All actions share one path and differ only in the query, so each new handler has to answer
    // for every action routed so far, not just the one being added.
    service().on("*", kPath, [routes](const ServerRequest &request) {
      const auto queue = routes->value(request.queryValue(QStringLiteral("action")));
      // An action no case has routed answers 500, so an unexpected request shows up as a failure
      // instead of hanging.
      if (!queue || queue->isEmpty()) return FakeReply::json(500, {{"status", "error"}});
      // The last reply is kept and repeated. One reply serves any number of requests; a list of
      // three gives the first, the second, and then the third from there on.
      return queue->size() > 1 ? queue->takeFirst() : queue->first();
    });
  }
  // Never null, since route() dereferences it to make its copy.
  std::shared_ptr<QHash<QString, std::shared_ptr<QList<ServerReply>>>> m_routes =
      std::make_shared<QHash<QString, std::shared_ptr<QList<ServerReply>>>>();

  // A state reply whose parts agree with each other. The telemetry is 4.2 s old and stale after 30
  // s, which leaves 25.8 s of freshness. The config version is the number 7 on the device and the
  // text "7" in the payload, which count as equal. The calibration maps raw 4 to 20 mA onto values
  // 0 to 10.
  ordered_json stateReply(const char *deviceId, const ordered_json &extraDevice = ordered_json::object()) {
    ordered_json device{{"device_id", deviceId}, {"name", "一号控制器"}, {"config_version", 7},
                        {"telemetry_age_sec", 4.2}, {"telemetry_stale_after_sec", 30}, {"telemetry_stale", false}};
    // Extra keys replace defaults of the same name, so a case can change a single device field,
    // even to null.
    for (auto it = extraDevice.begin(); it != extraDevice.end(); ++it) device[it.key()] = *it;
    return ordered_json{
        {"device", device},
        {"latest_telemetry",
         {{"received_at", kStart.toSecsSinceEpoch() - 4}, {"payload", {{"config_version", "7"}, {"body", ordered_json::object()}}}}},
        {"measurements",
         {{{"sensor_id", "s1"}, {"unit", "mA"}, {"value", 12}, {"quality", "ok"},
           {"calibration", {{"unit", "mA"}, {"raw_min", 4}, {"raw_max", 20}, {"mapping", "linear"}, {"value_min", 0}, {"value_max", 10}}}}}}};
  }

 private Q_SLOTS:
  void init() {
    // A failed QVERIFY leaves init() at once, so no client is built without a server to talk to.
    QVERIFY(startService());
    m_routes = std::make_shared<QHash<QString, std::shared_ptr<QList<ServerReply>>>>();
    m_clock.setNowUtc(kStart);
    m_service = std::make_unique<SmartDeviceService>(kContext, kTestToken, m_clock);
  }
  void cleanup() {
    // The client goes first: destroying it cancels its open requests while the server they belong
    // to still exists.
    m_service.reset();
    stopService();
  }

  // ---- the request frame ----

  void frameSendsItsQueryHeadersAndBody() {
    route("save_node", {ok(ordered_json::object())});
    SmartNode n = node("relay2", "relay");
    // The revision the node was read with travels as expected_revision in the body.
    n.revision = 4;
    // The plus sign and ampersand would be altered by form encoding; in a JSON body they must
    // arrive as typed.
    EXPECT_VALUE(run(devices().saveNode(n, QStringLiteral("水泵 1"), QStringLiteral("备注+&"))));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(queryText(request), QStringLiteral("action=save_node&contextId=org_member:7&deviceId=d1&nodeId=relay2"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    QVERIFY(!request.hasHeader("X-VEltro-Client"));
    QCOMPARE(requestJson(request), ordered_json::parse(R"({"name": "水泵 1", "note": "备注+&", "expected_revision": 4})"));

    // A read has no body, and its content type comes without the charset that the write carries.
    route("nodes", {ok({{"nodes", {{{"node_id", "s1"}}}}})});
    EXPECT_VALUE(run(devices().nodes("d1")));
    QCOMPARE(service().lastRequest().header("content-type"), QByteArray("application/json"));
    QVERIFY(service().lastRequest().body.isEmpty());
  }

  // Keys in options.query win over the action, context and device the frame would set. They take
  // over the frame's positions, and only the unknown key x is appended.
  void extraQueryReplacesFrameKeys() {
    // Routed as "other" although the call names "state", because the fake service sees the action
    // that was really sent.
    route("other", {ok(ordered_json::object())});
    SmartRequestOptions options;
    options.deviceId = QStringLiteral("d1");
    options.query = {{"action", "other"}, {"contextId", "c2"}, {"deviceId", "d9"}, {"x", "1"}};
    EXPECT_VALUE(run(devices()._request(QStringLiteral("state"), options)));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=other&contextId=c2&deviceId=d9&x=1"));
  }

  // Two messages are told apart: the reply could not be read, or it was read and says the request
  // did not succeed. Only the second comes with a checked error key.
  void frameFailures_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("key");
    // The status decides before the body is looked at, so text that is not JSON still means an
    // expired login.
    QTest::newRow("401") << FakeReply::text(401, "not json") << "AuthException" << "登录状态已失效" << qint64(401) << "";
    QTest::newRow("500 html") << FakeReply::text(500, "<html>", "text/html") << "ApiException" << "智能设备返回内容无法读取"
                              << qint64(500) << "";
    // Here the key comes from error.code; the next row takes it from errorKey instead.
    QTest::newRow("409 error code") << FakeReply::json(409, {{"error", {{"code", "automation_sample_time_missing"}}}})
                                    << "ApiException" << "智能设备请求未完成" << qint64(409) << "automation_sample_time_missing";
    // HTTP 200 is not enough for success: the envelope status decides too. The failure has the
    // client's own message, not the text the server sent.
    QTest::newRow("200 status error") << FakeReply::json(200, {{"status", "error"}, {"errorKey", "x"}, {"message", "服务器文字"}})
                                      << "ApiException" << "智能设备请求未完成" << qint64(200) << "x";
    // Data must be an object. An empty list is valid JSON but counts as unreadable, with the HTTP
    // status kept as the code.
    QTest::newRow("200 data list") << FakeReply::json(200, {{"status", "ok"}, {"data", ordered_json::array()}})
                                   << "ApiException" << "智能设备返回内容无法读取" << qint64(200) << "";
    // A body of the wrong shape on an error status is still a refused request, just with an empty
    // key.
    QTest::newRow("403 without key") << FakeReply::json(403, ordered_json::array()) << "ApiException" << "智能设备请求未完成"
                                     << qint64(403) << "";
    // The \xff byte can never occur in UTF-8, so the body is refused rather than read with a
    // replacement character.
    QTest::newRow("invalid utf-8") << FakeReply::bytes(200, "{\"status\":\"ok\",\"data\":{\"a\":\"\xff\"}}", "application/json")
                                   << "ApiException" << "智能设备返回内容无法读取" << qint64(200) << "";
  }
  void frameFailures() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QString, key);
    route("nodes", {reply});
    const auto out = run(devices().nodes("d1"));
    EXPECT_FAILURE(out, type, message, code);
    // For a refused request the key is an optional that holds a value, even if that value is
    // empty, so comparing with an empty string is not the same as comparing with no key.
    if (message == u"智能设备请求未完成") QCOMPARE(out->failure->key, std::optional<QString>(key));
  }

  void transportFailurePassesUnchanged() {
    // Shrinks the timeouts to a hundredth, so a reply that never comes fails quickly.
    api::fileapi::setTimeoutScaleForTesting(0.01);
    route("nodes", {FakeReply::never()});
    const qint64 epoch = devices().permissionEpoch();
    EXPECT_FAILURE(run(devices().nodes("d1")), net::HttpFailure::Timeout);
    // A timeout says nothing about access rights, so the epoch stays and other replies in flight
    // remain valid.
    QCOMPARE(devices().permissionEpoch(), epoch);
  }

  // ---- permission epoch and caches ----

  void permissionRepliesPruneCachesAndRefuseEarlierReplies_data() {
    QTest::addColumn<QString>("failingAction");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("aKept");
    QTest::addColumn<bool>("bKept");
    QTest::newRow("404 of state of A") << "state" << 404 << false << true;
    QTest::newRow("404 of rules") << "rules" << 404 << false << false;
    QTest::newRow("403 of rules") << "rules" << 403 << false << false;
    QTest::newRow("401 of state of A") << "state" << 401 << false << false;
  }
  void permissionRepliesPruneCachesAndRefuseEarlierReplies() {
    QFETCH(QString, failingAction);
    QFETCH(int, status);
    QFETCH(bool, aKept);
    QFETCH(bool, bKept);
    // The first two replies fill the caches for A and B. The third is the failure, and only the
    // rows that fail on state consume it.
    route("state", {ok(stateReply("A")), ok(stateReply("B")), FakeReply::json(status, ordered_json::object())});
    EXPECT_VALUE(run(devices().device("A")));
    EXPECT_VALUE(run(devices().device("B")));
    QVERIFY(devices().cachedDevice("A") && devices().cachedDevice("B"));

    // Held back for 1.5 s so that the permission failure arrives between this request and its
    // reply.
    route("nodes", {delayed(ok({{"nodes", ordered_json::array()}}), 1500ms)});
    route("rules", {FakeReply::json(status, ordered_json::object())});
    const auto nodes = start(devices().nodes("B"));
    // Two state reads and the nodes read. Waiting for the third makes sure it left under the old
    // epoch; without the wait the order of the two requests would be open.
    QVERIFY(service().waitForRequests(3));
    SmartRequestOptions options;
    // Naming the device is what limits the 404 to A. The rules request names none, so its failure
    // concerns all devices.
    if (failingAction == u"state") options.deviceId = QStringLiteral("A");
    EXPECT_FAILURE(run(devices()._request(failingAction, options)), status == 401 ? "AuthException" : "ApiException");

    QCOMPARE(devices().cachedDevice("A").has_value(), aKept);
    QCOMPARE(devices().cachedDevice("B").has_value(), bKept);
    // Measurements and config versions are separate caches and have to be pruned along with the
    // device.
    QCOMPARE(devices().cachedMeasurement("B", "s1").has_value(), bKept);
    QCOMPARE(devices().cachedConfigVersion("B").has_value(), bKept);
    // The nodes reply itself is a 200 and concerns B, yet it is refused in every row, including
    // the one where B stays cached: any permission failure moves the epoch, whatever it prunes.
    EXPECT_FAILURE(nodes, "ApiException", "设备权限状态已变化，请重新读取", 403);
    // Checked again after the late reply, which must neither restore nor remove anything.
    QCOMPARE(devices().cachedDevice("B").has_value(), bKept);
  }

  // A read overtaken by a permission change can simply be refused. A write may already have
  // switched the relay, so it ends as unconfirmed with code 0 and its request id stays remembered
  // for recovery.
  void writeAcceptedAfterPermissionChangeStaysPending() {
    const SmartNode relay = node("relay1", "relay");
    // The reply says acked, which would normally settle the request. Arriving after the change, it
    // no longer does.
    route("command", {delayed(ok({{"command", commandObject("R1", "relay.command.v1", {{"relay_index", 1}}, "acked")}}), 1500ms)});
    route("rules", {FakeReply::json(403, ordered_json::object())});
    const auto sent = start(devices().outputCommand(relay, true, QStringLiteral("R1")));
    // The command has to be on its way before the 403 comes in, or it would start under the new
    // epoch.
    QVERIFY(service().waitForRequests(1));
    EXPECT_FAILURE(run(devices()._request(QStringLiteral("rules"))), "ApiException", "智能设备请求未完成", 403);
    EXPECT_FAILURE(sent, "SmartWriteUnconfirmedException", "设备权限状态已变化，操作结果待确认，请重新读取", 0);
    QCOMPARE(devices().pendingOutputRequest(relay), std::optional<QString>(QStringLiteral("R1")));
  }

  void disposeRefusesRepliesInFlightAndLaterRequests() {
    route("state", {ok(stateReply("A"))});
    EXPECT_VALUE(run(devices().device("A")));
    route("nodes", {delayed(ok({{"nodes", ordered_json::array()}}), 300ms)});
    const auto nodes = start(devices().nodes("A"));
    QVERIFY(service().waitForRequests(2));
    devices().dispose();
    // The cache is emptied by dispose() itself, without waiting for the open request to end.
    QVERIFY(!devices().cachedDevice("A"));
    EXPECT_FAILURE(nodes, net::HttpFailure::Cancelled);
    // A disposed service stays closed: a new call ends as cancelled, just like the one in flight.
    EXPECT_FAILURE(run(devices().nodes("A")), net::HttpFailure::Cancelled);
  }

  void destroyedServiceTouchesNothing() {
    route("nodes", {delayed(ok({{"nodes", ordered_json::array()}}), 200ms)});
    const auto nodes = start(devices().nodes("A"));
    QVERIFY(service().waitForRequests(1));
    // The result object belongs to the caller, so it can still receive the cancellation after the
    // service is gone.
    m_service.reset();
    EXPECT_FAILURE(nodes, net::HttpFailure::Cancelled);
    // devices() dereferences m_service, so the fixture is put back into its usual state.
    m_service = std::make_unique<SmartDeviceService>(kContext, kTestToken, m_clock);
  }

  // ---- devices ----

  void devicesFollowCursorsAndPruneTheCache() {
    route("state", {ok(stateReply("X")), ok(stateReply("A"))});
    EXPECT_VALUE(run(devices().device("X")));
    EXPECT_VALUE(run(devices().device("A")));
    // The bare 3 in the list is not an object and is skipped, so two pages give two devices. The
    // cursor "A" is sent back as after_device_id, and null ends the listing.
    route("devices", {ok({{"devices", {{{"device_id", "A"}}, 3}}, {"next_after_device_id", "A"}}),
                      ok({{"devices", {{{"device_id", "B"}}}}, {"next_after_device_id", nullptr}})});
    const auto out = run(devices().devices());
    EXPECT_VALUE(out);
    QCOMPARE(out->value->size(), 2);
    QCOMPARE(out->value->at(0).deviceId, QStringLiteral("A"));
    // B was listed without a name and receives the default one.
    QCOMPARE(out->value->at(1).name, QStringLiteral("岚枢PRO"));
    // The listed device keeps the snapshot of its earlier state read; X is gone from the cache only.
    QVERIFY(devices().cachedDevice("A"));
    QVERIFY(!devices().cachedDevice("X"));
    // Listing prunes the device cache only; the measurement read earlier for X stays available.
    QVERIFY(devices().cachedMeasurement("X", "s1"));
    // Requests 0 and 1 are the two state reads, so the listing begins at index 2.
    const QList<ServerRequest> requests = service().requests("GET", kPath);
    QCOMPARE(queryText(requests.at(2)), QStringLiteral("action=devices&contextId=org_member:7&limit=50"));
    QCOMPARE(queryText(requests.at(3)), QStringLiteral("action=devices&contextId=org_member:7&limit=50&after_device_id=A"));
  }

  // The cursors run p1, p2, p1, so the service has to remember all cursors it has seen; comparing
  // with the previous one alone would loop forever.
  void repeatedDeviceCursorFailsWithoutPruning() {
    route("state", {ok(stateReply("X"))});
    EXPECT_VALUE(run(devices().device("X")));
    route("devices", {ok({{"devices", ordered_json::array()}, {"next_after_device_id", "p1"}}),
                      ok({{"devices", ordered_json::array()}, {"next_after_device_id", "p2"}}),
                      ok({{"devices", ordered_json::array()}, {"next_after_device_id", "p1"}})});
    EXPECT_FAILURE(run(devices().devices()), "ApiException", "设备分页未能继续", 0);
    // One state read and three pages: the repeat is noticed before p1 is requested a second time.
    QCOMPARE(service().requests().size(), 4);
    // Pruning waits for a complete listing. After a broken one, X may merely be on a page that was
    // never reached.
    QVERIFY(devices().cachedDevice("X"));
  }

  // Every cursor is new, so the check for repeats never applies and only the page cap ends the
  // loop.
  void endlessDeviceCursorsStopAtThePageCap() {
    auto counter = std::make_shared<int>(0);
    service().on("GET", kPath, [counter](const ServerRequest &) {
      return ok({{"devices", ordered_json::array()}, {"next_after_device_id", QString::number(++*counter).toStdString()}});
    });
    EXPECT_FAILURE(run(devices().devices(), 60000), "ApiException", "设备分页未能继续", 0);
    // Exactly the cap: the page after it is not requested.
    QCOMPARE(*counter, SmartDeviceService::kMaxDevicePages);
  }

  // A device cursor must be text or null. This is stricter than next_before_id in the command log,
  // where a number is accepted and turned into text.
  void cursorOfAnotherKindIsAFormatError() {
    route("devices", {ok({{"devices", ordered_json::array()}, {"next_after_device_id", 5}})});
    EXPECT_FAILURE(run(devices().devices()), "ApiTypeError");
  }

  // ---- one device ----

  void deviceReadFillsTheCaches() {
    route("state", {ok(stateReply("A"))});
    const auto out = run(devices().device("A"));
    EXPECT_VALUE(out);
    const SmartDevice &device = *out->value;
    QCOMPARE(device.name, QStringLiteral("一号控制器"));
    // Comes from received_at of the telemetry, 4 s before the clock's time, not from the time of
    // the request.
    QCOMPARE(device.lastSeenAt, std::optional<QDateTime>(kStart.addSecs(-4)));
    const SmartMeasurement &m = device.measurements.at(0);
    // The reading is fresh for 30 - 4.2 s from the request time.
    QCOMPARE(m.freshUntil, std::optional<QDateTime>(kStart.addMSecs(25800)));
    // The server's "ok" becomes "good" in the model.
    QCOMPARE(m.quality, QStringLiteral("good"));
    // The range is value_min to value_max, 0 to 10, not the raw 4 to 20.
    QCOMPARE(m.rangeMin, std::optional<double>(0));
    QCOMPARE(m.rangeMax, std::optional<double>(10));
    // The end of freshness is exclusive: at 25 s there is no label, and at exactly 25.8 s the
    // reading already counts as expired.
    QCOMPARE(m.qualityLabel(kStart.addSecs(25)), QString());
    QCOMPARE(m.qualityLabel(kStart.addMSecs(25800)), QStringLiteral("数据已过期"));
    QCOMPARE(devices().cachedConfigVersion("A"), std::optional<QString>(QStringLiteral("7")));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=state&contextId=org_member:7&deviceId=A"));
  }

  // A version is cached only if the device record and the telemetry payload name the same one. The
  // comparison ignores whether it is written as a number or as text. The columns hold JSON source
  // so that 7, "7" and null can be told apart.
  void configVersionIsCachedOnlyWhenBothAgree_data() {
    QTest::addColumn<QString>("deviceVersion");   // JSON
    QTest::addColumn<QString>("payloadVersion");  // JSON, empty: absent
    QTest::addColumn<bool>("cached");
    QTest::newRow("number and text") << "7" << R"("7")" << true;
    QTest::newRow("differ") << "7" << R"("8")" << false;
    QTest::newRow("payload absent") << "7" << "" << false;
    QTest::newRow("device absent") << "null" << R"("7")" << false;
  }
  void configVersionIsCachedOnlyWhenBothAgree() {
    QFETCH(QString, deviceVersion);
    QFETCH(QString, payloadVersion);
    QFETCH(bool, cached);
    ordered_json reply = stateReply("A", {{"config_version", ordered_json::parse(deviceVersion.toStdString())}});
    if (payloadVersion.isEmpty()) {
      // Removes the key entirely, which differs from the null used in the row for a missing device
      // version.
      reply["latest_telemetry"]["payload"].erase("config_version");
    } else {
      reply["latest_telemetry"]["payload"]["config_version"] = ordered_json::parse(payloadVersion.toStdString());
    }
    route("state", {ok(reply)});
    EXPECT_VALUE(run(devices().device("A")));
    QCOMPARE(devices().cachedConfigVersion("A").has_value(), cached);
  }

  void outputSnapshotCarriesOverAndWraps() {
    const qint64 sampled = kStart.toSecsSinceEpoch() - 6;
    ordered_json first = stateReply("A");
    // The uptime is 296 ms short of 2^32, where a 32-bit millisecond counter starts again at zero.
    first["latest_telemetry"]["payload"]["body"]["output_state"] = snapshotJson("aaaaaaaaaaaaaaaa", 4294967000LL, sampled);
    ordered_json wrapped = first;
    // Uptime 500 looks smaller but is 796 ms later once the wrap is counted (296 + 500), so this
    // snapshot must replace the first.
    wrapped["latest_telemetry"]["payload"]["body"]["output_state"] = snapshotJson("aaaaaaaaaaaaaaaa", 500, sampled + 1);
    ordered_json older = first;
    // The sample time is later but the uptime is lower, and not by a wrap. Within one boot the
    // uptime decides, so this one has to lose.
    older["latest_telemetry"]["payload"]["body"]["output_state"] = snapshotJson("aaaaaaaaaaaaaaaa", 400, sampled + 2);
    ordered_json invalid = first;
    invalid["latest_telemetry"]["payload"]["body"]["output_state"]["uptime_ms"] = -1;
    route("state", {ok(first), ok(wrapped), ok(older), ok(invalid)});

    const auto a = run(devices().device("A"));
    EXPECT_VALUE(a);
    // The sample was taken 6 s and received 4 s before the clock's time, hence the 2 s taken off
    // the 25.8 s of the telemetry.
    QCOMPARE(a->value->outputState->uptimeMs, 4294967000LL);
    // Fresh until F minus the 2 s between sample and receipt.
    QCOMPARE(a->value->outputsFreshUntil, std::optional<QDateTime>(kStart.addMSecs(25800 - 2000)));
    const auto b = run(devices().device("A"));
    EXPECT_VALUE(b);
    QCOMPARE(b->value->outputState->uptimeMs, 500);
    const auto c = run(devices().device("A"));
    EXPECT_VALUE(c);
    QCOMPARE(c->value->outputState->uptimeMs, 500);  // 400 is older than 500 in the same boot
    // A rejected snapshot must not lend its sample time to the one that is kept.
    QCOMPARE(c->value->outputsFreshUntil, b->value->outputsFreshUntil);
    // A malformed snapshot fails the whole read, and the next check shows that the cached device
    // is left as it was.
    EXPECT_FAILURE(run(devices().device("A")), "ApiException", "设备输出快照格式无效", 0);
    QCOMPARE(devices().cachedDevice("A")->outputState->uptimeMs, 500);
  }

  // A snapshot without a verified clock cannot be placed in time, so it does not replace the known
  // outputs. It does prove a restart, so the device's boot id moves on and the old outputs lose
  // their freshness.
  void unverifiedSnapshotOfAnotherBootChangesOnlyTheBootId() {
    const qint64 sampled = kStart.toSecsSinceEpoch() - 6;
    ordered_json first = stateReply("A");
    first["latest_telemetry"]["payload"]["body"]["output_state"] = snapshotJson("aaaaaaaaaaaaaaaa", 1000, sampled);
    ordered_json rebooted = first;
    ordered_json unverified = snapshotJson("bbbbbbbbbbbbbbbb", 10, 0);
    unverified["quality"] = "clock_unverified";
    // The 0 passed above is only a placeholder for the helper; the field must be missing, not
    // zero.
    unverified.erase("sampled_at");
    rebooted["latest_telemetry"]["payload"]["body"]["output_state"] = unverified;
    route("state", {ok(first), ok(rebooted)});
    EXPECT_VALUE(run(devices().device("A")));
    const auto out = run(devices().device("A"));
    EXPECT_VALUE(out);
    // The kept snapshot still names its own boot, while the device names the new one. The
    // difference shows that the outputs predate the restart.
    QCOMPARE(out->value->outputState->bootId, QStringLiteral("aaaaaaaaaaaaaaaa"));
    QCOMPARE(out->value->bootId, std::optional<QString>(QStringLiteral("bbbbbbbbbbbbbbbb")));
    QVERIFY(!out->value->outputsFreshUntil);
  }

  // ---- output commands ----

  void outputCommandBodies_data() {
    QTest::addColumn<QString>("nodeId");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("body");
    QTest::newRow("relay2 on") << "relay2" << "relay" << "true"
                               << R"({"request_id": "R", "command_type": "relay.command.v1", "ttl_sec": 30, "payload": {"relay_index": 2, "target_state": true}})";
    QTest::newRow("ao1 2499.5 mV") << "ao1" << "ao" << "2499.5"
                                   << R"({"request_id": "R", "command_type": "ao.command.v1", "ttl_sec": 30, "payload": {"channel": 1, "millivolts": 2500}})";
  }
  void outputCommandBodies() {
    QFETCH(QString, nodeId);
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, body);
    route("command", {ok({{"command", {{"command_id", "c1"}, {"status", "pending"}}}})});
    // The Latin-1 temporaries live until the end of this statement, by which time the JSON holds
    // its own copy of the text.
    const SmartNode n = node(nodeId.toLatin1().constData(), kind.toLatin1().constData());
    EXPECT_VALUE(run(devices().outputCommand(n, ordered_json::parse(value.toStdString()), QStringLiteral("R"))));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(queryText(request), QStringLiteral("action=command&contextId=org_member:7&deviceId=d1"));
    QCOMPARE(requestJson(request), ordered_json::parse(body.toStdString()));
  }

  // The request is forgotten once its fate is known: a final status, or a 4xx that refused it. It
  // stays pending while the device may still act or may already have acted, which covers the open
  // statuses, a 500, an unreadable reply and a dropped connection.
  void outputCommandOutcomeDecidesThePendingRequest_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<bool>("pending");
    const auto receipt = [](const char *status) {
      return ok({{"command", {{"command_id", "c1"}, {"status", status}}}});
    };
    QTest::newRow("pending") << receipt("pending") << true;
    QTest::newRow("delivered") << receipt("delivered") << true;
    QTest::newRow("acked") << receipt("acked") << false;
    QTest::newRow("failed") << receipt("failed") << false;
    QTest::newRow("expired") << receipt("expired") << false;
    QTest::newRow("cancelled") << receipt("cancelled") << false;
    QTest::newRow("401") << FakeReply::json(401, ordered_json::object()) << false;
    QTest::newRow("403") << FakeReply::json(403, ordered_json::object()) << false;
    QTest::newRow("404") << FakeReply::json(404, ordered_json::object()) << false;
    QTest::newRow("409") << FakeReply::json(409, ordered_json::object()) << false;
    QTest::newRow("422") << FakeReply::json(422, ordered_json::object()) << false;
    QTest::newRow("500") << FakeReply::json(500, ordered_json::object()) << true;
    QTest::newRow("unreadable") << FakeReply::text(200, "oops") << true;
    QTest::newRow("connection dropped") << FakeReply::closeWithoutAnswer() << true;
  }
  void outputCommandOutcomeDecidesThePendingRequest() {
    QFETCH(ServerReply, reply);
    QFETCH(bool, pending);
    route("command", {reply});
    const SmartNode relay = node("relay1", "relay");
    const auto out = run(devices().outputCommand(relay, true, QStringLiteral("R1")));
    // The rows mix successes and failures, so only completion is checked here; what matters is the
    // remembered request.
    QVERIFY(out->done);
    QCOMPARE(devices().pendingOutputRequest(relay).has_value(), pending);
  }

  void outputCommandTimeOutKeepsTheRequest() {
    api::fileapi::setTimeoutScaleForTesting(0.01);
    route("command", {FakeReply::never()});
    const SmartNode relay = node("relay1", "relay");
    EXPECT_FAILURE(run(devices().outputCommand(relay, true, QStringLiteral("R1"))), net::HttpFailure::Timeout);
    // The id is kept exactly as given, since recovery searches the command log for it.
    QCOMPARE(devices().pendingOutputRequest(relay), std::optional<QString>(QStringLiteral("R1")));
  }

  // The first call has a node kind without a direct output command, the second a valid analog node
  // with a boolean instead of a number. Both are refused before anything is remembered or sent;
  // otherwise a request that never left would stay pending.
  void outputCommandRefusesOtherNodesBeforeSending() {
    EXPECT_FAILURE(run(devices().outputCommand(node("vfd", "vfd"), true, QStringLiteral("R"))), "ArgumentError",
                   "此节点没有可用的直接输出命令");
    EXPECT_FAILURE(run(devices().outputCommand(node("ao1", "ao"), true, QStringLiteral("R"))), "ArgumentError");
    QVERIFY(!devices().pendingOutputRequest(node("ao1", "ao")));
    QCOMPARE(service().requests().size(), 0);
  }

  // Forgetting compares the request id, so a late handler for an older request R0 cannot erase the
  // newer R1.
  void forgetOnlyTheSameRequest() {
    route("command", {ok({{"command", {{"command_id", "c1"}, {"status", "pending"}}}})});
    const SmartNode relay = node("relay1", "relay");
    EXPECT_VALUE(run(devices().outputCommand(relay, true, QStringLiteral("R1"))));
    devices().forgetOutputRequest(relay, QStringLiteral("R0"));
    QCOMPARE(devices().pendingOutputRequest(relay), std::optional<QString>(QStringLiteral("R1")));
    devices().forgetOutputRequest(relay, QStringLiteral("R1"));
    QVERIFY(!devices().pendingOutputRequest(relay));
  }

  // The first reply is a 200 about another command. The client turns it into a 409 of its own, so
  // that the receipt of c2 is never shown as the result of c1.
  void commandReceiptMustBeTheOneAskedFor() {
    route("command", {ok({{"command", {{"command_id", "c2"}, {"status", "acked"}}}}),
                      ok({{"command", {{"command_id", "c1"}, {"status", "acked"}}}})});
    EXPECT_FAILURE(run(devices().command("d1", "c1")), "ApiException", "回执对象与本次命令不符", 409);
    const auto out = run(devices().command("d1", "c1"));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->label(), QStringLiteral("设备已回执"));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=command&contextId=org_member:7&deviceId=d1&commandId=c1"));
  }

  void recordsPage() {
    // The text "x" among the items is no object and is dropped, which leaves one record. The
    // numeric cursor 41 is handed on as text.
    route("commands", {ok({{"items", {commandObject("R1", "relay.command.v1", {{"relay_index", 1}}), "x"}}, {"next_before_id", 41}})});
    // The argument is the before_id. The limit in the query is the page size and merely happens to
    // be 50 too.
    const auto out = run(devices().records("d1", QStringLiteral("50")));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->items.size(), 1);
    QCOMPARE(out->value->nextBeforeId, std::optional<QString>(QStringLiteral("41")));
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("action=commands&contextId=org_member:7&deviceId=d1&limit=50&before_id=50"));
  }

  // ---- recovering a lost receipt ----

  void recoveryFindsTheRequestOnALaterPage() {
    const SmartNode relay = node("relay2", "relay");
    route("commands", {ok({{"items", {commandObject("Q", "relay.command.v1", {{"relay_index", 2}})}}, {"next_before_id", "100"}}),
                       ok({{"items", {commandObject("R", "relay.command.v1", {{"relay_index", 2}}, "acked")}}})});
    const auto out = run(devices().recoverOutputReceipt(relay, QStringLiteral("R")));
    EXPECT_VALUE(out);
    // There are two layers: the outer value says that the call succeeded, the inner one whether a
    // receipt was found.
    QVERIFY(out->value->has_value());
    QCOMPARE((*out->value)->commandId, QStringLiteral("c-R"));
    const QList<ServerRequest> requests = service().requests();
    QCOMPARE(queryText(requests.at(0)), QStringLiteral("action=commands&contextId=org_member:7&deviceId=d1&limit=200"));
    QCOMPARE(queryText(requests.at(1)), QStringLiteral("action=commands&contextId=org_member:7&deviceId=d1&limit=200&before_id=100"));
  }

  // The request id finds the entry, then the command type and the relay index or channel must fit
  // the node. A mismatch is a 409 and not "nothing found", because the id is taken by a different
  // command.
  void recoveryOutcomes_data() {
    QTest::addColumn<QString>("nodeId");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("failure");  // empty: found
    QTest::newRow("analog found") << "ao3" << "ao" << "ao.command.v1" << R"({"channel": 3})" << "";
    // The number 1 fits here; the command type alone gives the mismatch away.
    QTest::newRow("analog type for a relay") << "relay1" << "relay" << "ao.command.v1" << R"({"channel": 1})"
                                             << "回执对象与本次请求不符";
    QTest::newRow("other relay") << "relay1" << "relay" << "relay.command.v1" << R"({"relay_index": 2})"
                                 << "回执对象与本次请求不符";
    // The index must be a JSON number; the text "1" is not converted.
    QTest::newRow("index as text") << "relay1" << "relay" << "relay.command.v1" << R"({"relay_index": "1"})"
                                   << "回执对象与本次请求不符";
  }
  void recoveryOutcomes() {
    QFETCH(QString, nodeId);
    QFETCH(QString, kind);
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QFETCH(QString, failure);
    route("commands", {ok({{"items", {commandObject("R", type.toLatin1().constData(),
                                                    ordered_json::parse(payload.toStdString()))}}})});
    const auto out = run(devices().recoverOutputReceipt(node(nodeId.toLatin1().constData(), kind.toLatin1().constData()),
                                                        QStringLiteral("R")));
    if (failure.isEmpty()) {
      EXPECT_VALUE(out);
      QVERIFY(out->value->has_value());
    } else {
      EXPECT_FAILURE(out, "ApiException", failure, 409);
    }
  }

  // Reaching the end of the log is a successful answer without a receipt, unlike the paging
  // failures below, where the log could not be read to its end.
  void recoveryEndsWithTheLog() {
    route("commands", {ok({{"items", {commandObject("Q", "relay.command.v1", {{"relay_index", 1}})}}, {"next_before_id", nullptr}})});
    const auto out = run(devices().recoverOutputReceipt(node("relay1", "relay"), QStringLiteral("R")));
    EXPECT_VALUE(out);
    QVERIFY(!out->value->has_value());
  }

  // The first request has no cursor and receives 9. The second asks for entries before 9 and
  // receives 9 again, so the search stops after two requests.
  void recoveryCursorRepeatFails() {
    route("commands", {ok({{"items", ordered_json::array()}, {"next_before_id", "9"}}),
                       ok({{"items", ordered_json::array()}, {"next_before_id", "9"}})});
    EXPECT_FAILURE(run(devices().recoverOutputReceipt(node("relay1", "relay"), QStringLiteral("R"))), "ApiException",
                   "操作记录分页未能继续", 0);
    QCOMPARE(service().requests().size(), 2);
  }

  void recoveryStopsAtEntriesOlderThanTheCommand() {
    const SmartNode relay = node("relay1", "relay");
    // The timeout leaves R pending, remembered at the clock's start time, and that time is what
    // later limits the search.
    api::fileapi::setTimeoutScaleForTesting(0.01);
    route("command", {FakeReply::never()});
    EXPECT_FAILURE(run(devices().outputCommand(relay, true, QStringLiteral("R"))), net::HttpFailure::Timeout);
    // Back to normal before recovery, whose own request would otherwise run under the shortened
    // timeout.
    api::fileapi::setTimeoutScaleForTesting(1.0);
    m_clock.advance(5s);

    // Newer entries and one from before the command was remembered (beyond the clock margin).
    const qint64 before = kStart.toSecsSinceEpoch() - 3600;
    // N is as old as the command itself and does not stop the search. O is an hour older, so R
    // cannot come after it, and the cursor 7 must not be followed.
    route("commands", {ok({{"items", {commandObject("N", "relay.command.v1", {{"relay_index", 1}}, "acked", kStart.toSecsSinceEpoch()),
                                      commandObject("O", "relay.command.v1", {{"relay_index", 1}}, "acked", before)}},
                           {"next_before_id", "7"}})});
    const auto out = run(devices().recoverOutputReceipt(relay, QStringLiteral("R")));
    EXPECT_VALUE(out);
    QVERIFY(!out->value->has_value());
    // Counts GET requests only, because the timed-out command was a POST to the same path.
    QCOMPARE(service().requests("GET", kPath).size(), 1);
  }

  // Cursors that never repeat, with empty pages and so no entry old enough to stop at, leave the
  // page cap as the only end.
  void recoveryStopsAtThePageCap() {
    auto counter = std::make_shared<int>(0);
    service().on("GET", kPath, [counter](const ServerRequest &) {
      return ok({{"items", ordered_json::array()}, {"next_before_id", QString::number(++*counter).toStdString()}});
    });
    EXPECT_FAILURE(run(devices().recoverOutputReceipt(node("relay1", "relay"), QStringLiteral("R")), 60000),
                   "ApiException", "操作记录分页未能继续", 0);
    QCOMPARE(*counter, SmartDeviceService::kMaxRecoveryPages);
  }

  // ---- series and forecast ----

  void windowsFollowTheClock_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("step");
    QTest::newRow("1h") << "1h" << QTime(12, 0, 7) << QTime(12, 0) << qint64(3600) << qint64(10);
    QTest::newRow("24h") << "24h" << QTime(12, 0, 7) << QTime(12, 0) << qint64(86400) << qint64(60);
    QTest::newRow("7d") << "7d" << QTime(12, 7) << QTime(12, 0) << qint64(604800) << qint64(600);
  }
  void windowsFollowTheClock() {
    QFETCH(QString, window);
    QFETCH(QTime, at);
    QFETCH(QTime, to);
    QFETCH(qint64, span);
    QFETCH(qint64, step);
    m_clock.setNowUtc(QDateTime(kStart.date(), at, Qt::UTC));
    const ordered_json w = devices()._window("s1", window);
    const qint64 expectedTo = QDateTime(kStart.date(), to, Qt::UTC).toSecsSinceEpoch();
    QCOMPARE(w["to"].get<qint64>(), expectedTo);
    QCOMPARE(w["from"].get<qint64>(), expectedTo - span);
    QCOMPARE(w["step"].get<qint64>(), step);

    route("forecast", {ok({{"status", "ok"}})});
    EXPECT_VALUE(run(devices().forecast("d1", "s1", window, {"s1", "s2"})));
    const ordered_json body = requestJson(service().lastRequest());
    // The forecast reaches six steps ahead: 60 s for 1h, 360 s for 24h and 3600 s for 7d.
    QCOMPARE(body["horizon"].get<qint64>(), step * 6);
    QCOMPARE(body["sensor_ids"], ordered_json({"s1", "s2"}));
    QCOMPARE(body["value_source"], ordered_json("value"));
  }

  void trendPagesWithItsCursor() {
    // Fills the caches from which the series takes its measuring range and the confirmed config
    // version.
    route("state", {ok(stateReply("d1"))});
    EXPECT_VALUE(run(devices().device("d1")));
    // The row of s0 comes first and must be passed over. Of the three buckets for s1, the one
    // without a start time is dropped, while the null value stays as a gap, which gives two
    // points.
    route("series", {ok({{"series", {{{"sensor_id", "s0"}},
                                     {{"sensor_id", "s1"}, {"unit", "mA"}, {"config_versions", {"7"}},
                                      {"buckets", {{{"from", 100}, {"values", {{"selected", 1.5}}}}, {{"values", {{"selected", 2}}}},
                                                   {{"from", 110}, {"values", {{"selected", nullptr}}}}}}}}},
                          {"next_offset", 500}}),
                      ok({{"series", ordered_json::array()}, {"next_offset", 500}})});
    const auto first = run(devices().trend("d1", "s1", "1h"));
    EXPECT_VALUE(first);
    const SmartSeries &series = *first->value;
    QCOMPARE(series.points.size(), 2);
    QCOMPARE(series.points.at(0).value, std::optional<double>(1.5));
    QVERIFY(!series.points.at(1).value);
    QCOMPARE(series.unit, QStringLiteral("mA"));
    QCOMPARE(series.rangeLabel, QStringLiteral("采集量程"));
    QCOMPARE(series.rangeMax, std::optional<double>(10));
    QCOMPARE(series.confidence, QStringLiteral("趋势估计，供人工判断"));
    QCOMPARE(series.to, std::optional<QDateTime>(QDateTime(kStart.date(), QTime(12, 0), Qt::UTC)));
    const QString query = queryText(service().lastRequest());
    QVERIFY2(query.endsWith(QStringLiteral("&value_source=value&offset=0&limit=500")), qPrintable(query));
    QVERIFY(series.nextCursor);

    // The cursor repeats the window with the new offset; a repeated offset ends the series.
    const auto second = run(devices().trend("d1", "s1", "7d", series.nextCursor));
    EXPECT_VALUE(second);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.queryValue("offset"), QStringLiteral("500"));
    QCOMPARE(request.queryValue("step"), QStringLiteral("10"));
    QVERIFY(second->value->points.isEmpty());
    // The reply names offset 500 again, the very one just requested, so there is no further
    // cursor.
    QVERIFY(!second->value->nextCursor);
    // Without a row for the sensor there is no unit to match against the calibration, and so no
    // range either.
    QVERIFY(!second->value->rangeMin);
    QCOMPARE(second->value->unit, QString());
  }

  // The first page is read at offset 0, so a next offset must be a number above 0 and within the
  // cap. Anything else ends the series quietly instead of failing the call.
  void trendCursorOnlyMovesForwardWithinTheCap_data() {
    QTest::addColumn<QString>("nextOffset");
    QTest::addColumn<bool>("cursor");
    QTest::newRow("forward") << "500" << true;
    QTest::newRow("same offset") << "0" << false;
    QTest::newRow("backward") << "-500" << false;
    QTest::newRow("beyond the cap") << QString::number(SmartDeviceService::kMaxSeriesOffset + 1) << false;
    QTest::newRow("text") << R"("500")" << false;
  }
  void trendCursorOnlyMovesForwardWithinTheCap() {
    QFETCH(QString, nextOffset);
    QFETCH(bool, cursor);
    route("series", {ok({{"series", ordered_json::array()}, {"next_offset", ordered_json::parse(nextOffset.toStdString())}})});
    const auto out = run(devices().trend("d1", "s1", "1h"));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->nextCursor.has_value(), cursor);
  }

  // A cursor is a JSON object whose keys become query parameters in place of the window. Its
  // action and deviceId are ignored, so it cannot turn a read into another action or reach another
  // device; only the offset gets through.
  void trendCursorCannotReplaceFrameKeys() {
    route("series", {ok({{"series", ordered_json::array()}})});
    EXPECT_VALUE(run(devices().trend("d1", "s1", "1h", QStringLiteral(R"({"action": "command", "deviceId": "d9", "offset": 5})"))));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("action=series&contextId=org_member:7&deviceId=d1&offset=5"));
    EXPECT_FAILURE(run(devices().trend("d1", "s1", "1h", QStringLiteral("not json"))), "ArgumentError");
  }

  // The range needs a matching unit. The label then says how firm it is: with the cached version 7
  // as the row's only version it is the range of the data, while with 7 and 8 mixed it is just a
  // reference to the latest one.
  void rangeLabelNeedsTheConfirmedVersion_data() {
    QTest::addColumn<QString>("rowUnit");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QString>("label");  // empty: no range
    QTest::newRow("one confirmed version") << "mA" << R"(["7"])" << "采集量程";
    QTest::newRow("two versions") << "mA" << R"(["7", "8"])" << "末次采集量程参考";
    QTest::newRow("other unit") << "V" << R"(["7"])" << "";
  }
  void rangeLabelNeedsTheConfirmedVersion() {
    QFETCH(QString, rowUnit);
    QFETCH(QString, versions);
    QFETCH(QString, label);
    route("state", {ok(stateReply("d1"))});
    EXPECT_VALUE(run(devices().device("d1")));
    const ordered_json row{{"sensor_id", "s1"}, {"unit", rowUnit.toStdString()},
                           {"config_versions", ordered_json::parse(versions.toStdString())}};
    const auto range = devices()._seriesRange("d1", "s1", row);
    QCOMPARE(range.has_value(), !label.isEmpty());
    // The label helper does not check the unit itself, so it is asked only when there is a range
    // to describe.
    if (range) QCOMPARE(devices()._seriesRangeLabel("d1", row), label);
    // Nothing was read for d2, so no version is confirmed and the label falls back to the
    // reference wording.
    QCOMPARE(devices()._seriesRangeLabel("d2", row), QStringLiteral("末次采集量程参考"));
  }

  void forecastExplainsItsValidation() {
    route("state", {ok(stateReply("d1"))});
    EXPECT_VALUE(run(devices().device("d1")));
    // The value "3.5" is accepted as text, and the point without a start time is dropped. The
    // sensors row supplies the unit and versions needed for the range label.
    route("forecast", {ok({{"status", "ok"},
                           {"target_unit", "mA"},
                           {"points", {{{"from", 200}, {"value", "3.5"}}, {{"value", 1}}}},
                           {"validation", {{"per_horizon", {{{"horizon", 60}, {"train_samples", 100}, {"holdout_samples", 20}, {"mae", 0.8}, {"persistence_mae", 1.0}},
                                                            {{"horizon", 120}, {"train_samples", 90}, {"holdout_samples", 10}, {"mae", 1.234}}}}}},
                           {"warnings", {"x"}},
                           {"sensors", {{{"sensor_id", "s1"}, {"unit", "mA"}, {"config_versions", {"7"}}}}}})});
    const auto out = run(devices().forecast("d1", "s1", "1h", {"s1"}));
    EXPECT_VALUE(out);
    const SmartSeries &series = *out->value;
    QCOMPARE(series.status, QStringLiteral("ok"));
    QCOMPARE(series.points.size(), 1);
    QCOMPARE(series.points.at(0).value, std::optional<double>(3.5));
    // The error of 0.8 is below the 1.0 of simply holding the current value, so the usual
    // confidence text applies.
    QCOMPARE(series.confidence, QStringLiteral("趋势估计，供人工判断"));
    // Each horizon adds a line on its samples and one on its error, rounded to two decimals (1.234
    // gives 1.23). The comparison with the held value appears only where persistence_mae was sent.
    // The warning "x" is not quoted; a general sentence stands for it.
    QCOMPARE(series.explanation, QStringLiteral("预测值为未来时段的平均值。\n"
                                                "未来60秒：训练100个样本，留出验证20个样本。\n"
                                                "未来60秒：历史留出误差 0.80 mA，保持当前值的误差 1.00\n"
                                                "未来120秒：训练90个样本，留出验证10个样本。\n"
                                                "未来120秒：历史留出误差 1.23 mA\n"
                                                "样本存在工况或模型限制，请谨慎参考。"));
    QCOMPARE(series.rangeLabel, QStringLiteral("采集量程"));
    QVERIFY(!series.nextCursor && !series.from);
  }

  // Without an ok status no points are shown, even if some were sent. The status becomes the
  // reason if there is one and "unavailable" otherwise, so the server's own "error" or "nope" does
  // not get through.
  void forecastWithoutResult_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("confidence");
    QTest::newRow("unavailable with points") << R"({"status": "unavailable", "reason": "too_few_samples", "points": [{"from": 1, "value": 2}]})"
                                             << "too_few_samples" << "验证结果待补充";
    QTest::newRow("no reason") << R"({"status": "error"})" << "unavailable" << "验证结果待补充";
    // An error of 2 against 1 for holding the current value means the model does worse than no
    // model, which lowers the confidence text.
    QTest::newRow("worse than persistence") << R"({"status": "nope", "validation": {"per_horizon": [{"mae": 2, "persistence_mae": 1}]}})"
                                            << "unavailable" << "当前参考性较低";
  }
  void forecastWithoutResult() {
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QFETCH(QString, confidence);
    route("forecast", {ok(ordered_json::parse(reply.toStdString()))});
    const auto out = run(devices().forecast("d1", "s1", "24h", {}));
    EXPECT_VALUE(out);
    QVERIFY(out->value->points.isEmpty());
    QCOMPARE(out->value->status, status);
    QCOMPARE(out->value->confidence, confidence);
  }
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included after the class.
VELTRO_TEST_MAIN(SmartDeviceServiceTest)
#include "smart_device_service_test.moc"
