// SmartFirmwareService against the fake service: the request frame, its failures, the records and
// the start echo check.

#include "endpoint_test.h"
#include "devices/services/smart_firmware_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

// check and start share this path; they differ in the HTTP method and in the action query
// parameter.
const QString kPath = apiPath("smart_firmware.php");

// Wraps data in the envelope a success needs. The rows of frameFailures build their replies
// directly, because the envelope itself is what they break.
ServerReply ok(const ordered_json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }

// A complete release record. The empty notes still has to be present: the "release without notes"
// row shows that a missing one fails the reading.
const ordered_json kRelease{{"release_id", "rel-2"}, {"version", "2.1.0"}, {"hardware_model", "LS-PRO"}, {"notes", ""}};

}  // namespace

class SmartFirmwareServiceTest : public QObject, public EndpointTest<SmartFirmwareService> {
  Q_OBJECT

 private:
  std::unique_ptr<SmartFirmwareService> m_firmware;

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // The space, colon and plus in the context id each need escaping, which the raw query
    // comparisons below make visible.
    m_firmware = std::make_unique<SmartFirmwareService>(kTestToken, QStringLiteral("org member:7+x"));
  }
  void cleanup() {
    // The client goes first, so it does not outlive the fake service it talks to.
    m_firmware.reset();
    stopService();
  }

  void checkSendsTheFrameAndReadsTheRecords() {
    // A null detail is accepted here, whereas the number in the "detail number" row fails the
    // reading.
    service().on("GET", kPath, ok({{"current_version", "2.0.0"}, {"latest", kRelease}, {"can_upgrade", true},
                                   {"active_update", {{"update_id", "u1"}, {"release_id", "rel-2"}, {"version", "2.1.0"},
                                                      {"status", "downloading"}, {"detail", nullptr}}}}));
    const auto out = run(m_firmware->check("设备 1"));
    EXPECT_VALUE(out);
    const ServerRequest request = service().lastRequest();
    // Compared as raw bytes, so parameter order counts as well as escaping. A space becomes + and
    // a real plus becomes %2B, which keeps the two apart; the Chinese text goes out as
    // percent-encoded UTF-8.
    QCOMPARE(request.query, QByteArray("action=check&contextId=org+member%3A7%2Bx&deviceId=%E8%AE%BE%E5%A4%87+1"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QVERIFY(!request.hasHeader("X-VEltro-Client"));
    const SmartFirmwareCheck &check = *out->value;
    QCOMPARE(check.currentVersion, std::optional<QString>(QStringLiteral("2.0.0")));
    QVERIFY(check.canUpgrade);
    QCOMPARE(check.latest->notes, QString());
    QVERIFY(check.activeUpdate->active());
    QCOMPARE(check.activeUpdate->stage(), QStringLiteral("设备正在下载固件"));
    // The running update does not change this text: can_upgrade is true and there is no
    // blocked_reason.
    QCOMPARE(check.availability(), QStringLiteral("发现新版本"));
  }

  void frameFailures_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("key");
    // HTTP 200 alone is not success. The message comes from the body, while the code stays the
    // HTTP status.
    QTest::newRow("2xx not ok") << FakeReply::json(200, {{"status", "error"}, {"message", "设备忙"}}) << "ApiException"
                                << "设备忙" << qint64(200) << "";
    QTest::newRow("500 not json") << FakeReply::text(500, "oops") << "ApiException" << "固件服务返回内容无法读取"
                                  << qint64(500) << "";
    // With both keys present the nested error.code wins, so E1 is expected and not E2. The body
    // has no message, hence the general text.
    QTest::newRow("500 error code") << FakeReply::json(500, {{"error", {{"code", "E1"}}}, {"errorKey", "E2"}})
                                    << "ApiException" << "固件请求未完成" << qint64(500) << "E1";
    // A numeric errorKey does not fail the reading; 12 is reported as the text "12".
    QTest::newRow("409 error key") << FakeReply::json(409, {{"errorKey", 12}, {"message", "已有任务"}}) << "ApiException"
                                   << "已有任务" << qint64(409) << "12";
    // On 401 the server's own message is replaced by the fixed login text.
    QTest::newRow("401") << FakeReply::json(401, {{"message", "别的"}}) << "AuthException" << "登录已失效，请重新登录"
                         << qint64(401) << "";
    // The status is ok, but data has to be an object, so a list counts as unreadable.
    QTest::newRow("data list") << FakeReply::json(200, {{"status", "ok"}, {"data", ordered_json::array()}})
                               << "ApiException" << "固件服务返回内容无法读取" << qint64(200) << "";
    // The last three columns only fill the row; the test returns before comparing them.
    QTest::newRow("message not text") << FakeReply::json(400, {{"message", 3}}) << "ApiTypeError" << "" << qint64(0) << "";
  }
  void frameFailures() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QString, key);
    service().on("GET", kPath, reply);
    const auto out = run(m_firmware->check("d1"));
    if (type == u"ApiTypeError") {
      EXPECT_FAILURE(out, type);
      return;
    }
    EXPECT_FAILURE(out, type, message, code);
    // Compares against a filled optional, so a failure without a server key carries an empty
    // string and not nullopt. The unreadable replies are told apart by their message text, so the
    // key of a new row with that message would not be compared.
    if (type == u"ApiException" && message != u"固件服务返回内容无法读取") QCOMPARE(out->failure->key, std::optional<QString>(key));
  }

  // Each row holds one fault. Other top-level fields may be absent, as availabilityTexts reads
  // records without them.
  void malformedRecordsFailTheReading_data() {
    QTest::addColumn<QString>("data");
    QTest::newRow("release without notes") << R"({"latest": {"release_id": "r", "version": "1", "hardware_model": "m"}})";
    QTest::newRow("release without model") << R"({"latest": {"release_id": "r", "version": "1", "notes": ""}})";
    QTest::newRow("latest not object") << R"({"latest": "r"})";
    QTest::newRow("version number") << R"({"current_version": 2})";
    QTest::newRow("detail number") << R"({"latest_update": {"update_id": "u", "release_id": "r", "version": "1",
        "status": "failed", "detail": 4}})";
  }
  void malformedRecordsFailTheReading() {
    QFETCH(QString, data);
    // A syntax error in a row would throw here, before any request is made, instead of showing up
    // as ApiTypeError.
    service().on("GET", kPath, ok(ordered_json::parse(data.toStdString())));
    EXPECT_FAILURE(run(m_firmware->check("d1")), "ApiTypeError");
  }

  void availabilityTexts_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("text");
    // blocked_reason is weighed before can_upgrade, so a true flag does not hide the unsigned
    // firmware.
    QTest::newRow("unsigned wins") << R"({"can_upgrade": true, "blocked_reason": "firmware_unsigned"})" << "更新服务准备中";
    // Only a JSON boolean enables the upgrade. The text "true" neither counts as true nor fails
    // the reading.
    QTest::newRow("text true") << R"({"can_upgrade": "true"})" << "暂不可升级";
    QTest::newRow("offline") << R"({"blocked_reason": "device_offline"})" << "设备离线，连接后可升级";
    // An unknown reason falls back to the general verification text.
    QTest::newRow("other") << R"({"blocked_reason": "x"})" << "固件校验未通过，请联系设备管理员";
    QTest::newRow("simulated") << R"({"blocked_reason": "simulated_device"})" << "演示设备无需固件升级";
  }
  void availabilityTexts() {
    QFETCH(QString, data);
    QFETCH(QString, text);
    QCOMPARE(SmartFirmwareCheck::fromJson(ordered_json::parse(data.toStdString())).availability(), text);
  }

  void updatesKeepOrderAndUnknownStatusIsNotActive() {
    service().on("GET", kPath, ok({{"items", {{{"update_id", "a"}, {"release_id", "r"}, {"version", "1"}, {"status", "odd"}},
                                              {{"update_id", "b"}, {"release_id", "r"}, {"version", "1"}, {"status", "installed"}}}}}));
    const auto out = run(m_firmware->updates("d1"));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->size(), 2);
    // An unknown status keeps its record in the list, with a neutral text, and does not count as
    // active.
    QCOMPARE(out->value->at(0).stage(), QStringLiteral("升级状态待确认"));
    QVERIFY(!out->value->at(0).active());
    // installed still counts as active, as downloading does in the check test.
    QVERIFY(out->value->at(1).active());
    // One item that is not a record fails the whole list; it is not skipped.
    service().on("GET", kPath, ok({{"items", {1}}}));
    EXPECT_FAILURE(run(m_firmware->updates("d1")), "ApiTypeError");
    // A missing items key is a failure too, not an empty list.
    service().on("GET", kPath, ok(ordered_json::object()));
    EXPECT_FAILURE(run(m_firmware->updates("d1")), "ApiTypeError");
  }

  void startChecksTheEcho() {
    // The reply has to repeat the request id as update_id, and the release id. Here both match the
    // arguments of start.
    service().on("POST", kPath, ok({{"update_id", "abc"}, {"release_id", "rel-2"}}));
    const auto out = run(m_firmware->start("d1", "rel-2", "abc", "2.0.0"));
    EXPECT_VALUE(out);
    QCOMPARE(*out->value, QStringLiteral("abc"));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.query, QByteArray("action=start&contextId=org+member%3A7%2Bx&deviceId=d1"));
    // ordered_json keeps insertion order, so comparing the dump fixes the order of the keys as
    // well as their values.
    QCOMPARE(requestJson(request).dump(),
             std::string(R"({"release_id":"rel-2","request_id":"abc","expected_current_version":"2.0.0"})"));
    // The update id still matches, so the different release alone causes the failure. The code is
    // 502 although the service answered 200.
    service().on("POST", kPath, ok({{"update_id", "abc"}, {"release_id", "rel-3"}}));
    EXPECT_FAILURE(run(m_firmware->start("d1", "rel-2", "abc", "2.0.0")), "ApiException", "升级提交结果待确认，请重查任务", 502);
  }

  void disposeCancelsLaterCalls() {
    m_firmware->dispose();
    // No reply is registered: after dispose the call ends as cancelled before anything reaches the
    // service.
    EXPECT_FAILURE(run(m_firmware->check("d1")), net::HttpFailure::Cancelled);
    QCOMPARE(service().requests().size(), 0);
  }
};

// The moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file, and
// it has to come after the class.
VELTRO_TEST_MAIN(SmartFirmwareServiceTest)
#include "smart_firmware_service_test.moc"
