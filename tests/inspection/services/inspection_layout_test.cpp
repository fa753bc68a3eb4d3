// The site plan endpoint client against the fake service: the queries, headers and bodies of the
// five actions, the reply rules, the background image, the time limits, dispose, and the readers'
// defaults and refusals.

#include "fake_service.h"
#include "outcome.h"
#include "inspection/services/environmental_inspection_layout_service.h"
#include "test_main.h"

#include <QUrlQuery>

using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The client is built with the server's origin plus "/api/", so its requests arrive under this
// path.
const QString kPath = QStringLiteral("/api/environmental_inspection_layout.php");

// A valid document that the tests vary through extra. The revision 4.9 is deliberate: readers cut
// it to 4, which several tests check.
Json plan(Json extra = Json::object()) {
  Json document{{"scene", {{"scene_id", "s1"}, {"name", "厂区平面"}, {"organization_id", "o1"}, {"revision", 4.9},
                           {"layout", {{"version", 2}, {"width", 900}}}}},
                {"labels", Json::array({{{"areaId", nullptr}, {"kind", "note"}, {"text", "北门"}}})},
                {"unresolved", Json::array({"围墙"})}};
  // Adds or replaces whole top-level keys. An extra "scene" would replace the entire scene instead
  // of being merged into it.
  for (auto &[key, value] : extra.items()) document[key] = value;
  return document;
}

// Keeps the parameters as an ordered list of decoded pairs, so a comparison also checks their
// order. The handlers below read the action with value(0).second and rely on it being sent first.
QList<std::pair<QString, QString>> queryOf(const ServerRequest &request) {
  QList<std::pair<QString, QString>> items;
  for (const auto &[key, value] : QUrlQuery(QString::fromUtf8(request.query)).queryItems(QUrl::FullyDecoded)) items.append({key, value});
  return items;
}

}  // namespace

// One server runs for all tests, while each test gets a new client. That matters for
// setTimeLimits() and dispose(), whose effects must not reach the next test.
class InspectionLayoutTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  // Clearing the routes also drops handlers that captured locals of the previous test by
  // reference. Clearing the requests lets a test count from zero.
  void init() {
    m_server.clearRoutes();
    m_server.clearRequests();
    m_service = std::make_unique<EnvironmentalInspectionLayoutService>(m_server.origin() + QStringLiteral("/api/"), QStringLiteral("tok"));
  }

  void cleanup() { m_service.reset(); }

  // Every action sends its query in order, the headers, and its body keys in order.
  void requestsCarryTheirQueryHeadersAndBody() {
    m_server.on("GET", kPath, [](const ServerRequest &request) {
      const QString action = queryOf(request).value(0).second;
      // The fractional cursor 41.7 is read as 41, and the second list call must send exactly "41".
      if (action == u"list") return FakeReply::ok(Json{{"items", Json::array({plan()})}, {"hasMore", true}, {"nextTaskId", 41.7}});
      if (action == u"status") return FakeReply::ok(Json{{"taskId", 3}, {"requestId", "r-1"}, {"state", "running"}});
      // Only the four opening bytes, not a decodable picture: the client has to hand over the raw
      // bytes without decoding them. The explicit length fixes the size at four.
      return ServerReply::bytes(200, QByteArray("\x89PNG", 4), "image/png");
    });
    m_server.on("POST", kPath, [](const ServerRequest &request) {
      if (queryOf(request).value(0).second == u"save") return FakeReply::ok(plan(Json{{"editable", true}}));
      return FakeReply::ok(Json{{"taskId", 3}, {"requestId", "r-1"}, {"state", "queued"}});
    });

    // Without a cursor the query must leave beforeTaskId out instead of sending it empty.
    auto page = run(m_service->list(std::nullopt, QStringLiteral("ctx-1")));
    EXPECT_VALUE(page);
    QCOMPARE(page->value->items.size(), 1);
    QVERIFY(page->value->hasMore);
    QCOMPARE(page->value->nextTaskId, std::optional<qint64>(41));
    EXPECT_VALUE(run(m_service->list(page->value->nextTaskId, QStringLiteral("ctx-1"))));
    EXPECT_VALUE(run(m_service->status(QStringLiteral("ctx-1"), QStringLiteral("r-1"))));
    auto image = run(m_service->background(QStringLiteral("ctx-1"), QStringLiteral("s1")));
    EXPECT_VALUE(image);
    QCOMPARE(*image->value, QByteArray("\x89PNG", 4));
    EXPECT_VALUE(run(m_service->recognize(QStringLiteral("ctx-1"), 88, QStringLiteral("厂区.pdf"), 2, QStringLiteral("r-1"))));
    auto saved = run(m_service->save(QStringLiteral("ctx-1"), {Json{{"areaId", "a1"}, {"kind", "area"}, {"text", "暂存间"}}},
                                     Json{{"version", 2}}, QStringLiteral("新平面"), 4, QStringLiteral("s1")));
    EXPECT_VALUE(saved);
    // The reply carries 4.9, so this 4 is the truncated value.
    QCOMPARE(saved->value->revision, 4);

    const QList<ServerRequest> sent = m_server.requests();
    // Each call was finished before the next began, so the index in this list is the order of the
    // calls above.
    QCOMPARE(sent.size(), 6);
    using Query = QList<std::pair<QString, QString>>;
    const auto pair = [](const char *key, const QString &value) { return std::pair<QString, QString>(QString::fromLatin1(key), value); };
    const QString ctx = QStringLiteral("ctx-1");
    QCOMPARE(queryOf(sent[0]), (Query{pair("action", "list"), pair("contextId", ctx)}));
    QCOMPARE(queryOf(sent[1]), (Query{pair("action", "list"), pair("contextId", ctx), pair("beforeTaskId", "41")}));
    QCOMPARE(queryOf(sent[2]), (Query{pair("action", "status"), pair("contextId", ctx), pair("requestId", "r-1")}));
    QCOMPARE(queryOf(sent[3]), (Query{pair("action", "background"), pair("contextId", ctx), pair("sceneId", "s1")}));
    // The two POST actions keep only action and contextId in the query; everything else travels in
    // the body.
    QCOMPARE(queryOf(sent[4]), (Query{pair("action", "recognize"), pair("contextId", ctx)}));
    QCOMPARE(queryOf(sent[5]), (Query{pair("action", "save"), pair("contextId", ctx)}));
    // The context id is sent twice, in the query and in a header. Accept stays application/json
    // even for the background, whose answer is an image.
    for (const ServerRequest &request : sent) {
      QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
      QCOMPARE(request.header("X-VEltro-Identity-Context"), QByteArray("ctx-1"));
      QCOMPARE(request.header("Accept"), QByteArray("application/json"));
      // Indexes 4 and 5 are recognize and save.
      QCOMPARE(request.method, QByteArray(request.index >= 4 ? "POST" : "GET"));
    }
    // Compared byte by byte, so the key order and the unescaped UTF-8 text are part of the check.
    // The order differs from the argument order of recognize(), where the name comes before the
    // page.
    QCOMPARE(sent[4].body, QByteArray(R"({"fileId":88,"requestId":"r-1","page":2,"name":"厂区.pdf"})"));
    QCOMPARE(sent[5].body, QByteArray(R"({"sceneId":"s1","revision":4,"name":"新平面","layout":{"version":2},"labels":[{"areaId":"a1","kind":"area","text":"暂存间"}]})"));
  }

  // What the replies turn into.
  void replyRules_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("key");
    // The body claims success, yet the 401 decides before the body counts.
    QTest::newRow("expired, whatever the body") << 401 << QByteArray(R"({"status":"ok","data":{}})") << QStringLiteral("AuthException")
                                                << QStringLiteral("登录已失效，请重新登录") << QString();
    QTest::newRow("not json") << 200 << QByteArray("<html>") << QStringLiteral("ApiException") << QStringLiteral("区域图返回内容无法读取") << QString();
    // The byte 0xFF never occurs in UTF-8. Apart from it the body would be a valid success, so the
    // encoding alone causes the refusal.
    QTest::newRow("not utf-8") << 200 << QByteArray("{\"status\":\"ok\",\"data\":{\"a\":\"\xff\"}}") << QStringLiteral("ApiException")
                               << QStringLiteral("区域图返回内容无法读取") << QString();
    QTest::newRow("a list") << 200 << QByteArray("[1]") << QStringLiteral("ApiException") << QStringLiteral("区域图返回内容无法读取") << QString();
    // Status "ok" is not enough; data must be an object.
    QTest::newRow("ok with a list as data") << 200 << QByteArray(R"({"status":"ok","data":[]})") << QStringLiteral("ApiException")
                                            << QStringLiteral("区域图返回内容无法读取") << QString();
    QTest::newRow("refusal with message and key") << 409 << QByteArray(R"({"status":"error","message":"区域图已被修改","errorKey":"revision_conflict"})")
                                                  << QStringLiteral("ApiException") << QStringLiteral("区域图已被修改") << QStringLiteral("revision_conflict");
    // With no message in the body the client falls back to its own text.
    QTest::newRow("500 with nothing") << 500 << QByteArray(R"({"status":"error"})") << QStringLiteral("ApiException")
                                      << QStringLiteral("区域图操作未完成，请重试") << QString();
    // HTTP 200 does not make a success when the body's status is not "ok". The numeric message 7
    // becomes the text "7", and the failure keeps 200 as its code.
    QTest::newRow("200 but not ok") << 200 << QByteArray(R"({"status":"failed","message":7})") << QStringLiteral("ApiException")
                                    << QStringLiteral("7") << QString();
  }
  void replyRules() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(QString, key);
    // Captured by value, so the handler owns its copy of the row's status and body.
    m_server.on("GET", kPath, [=](const ServerRequest &) { return ServerReply::json(status, body); });
    auto out = run(m_service->status(QStringLiteral("ctx"), QStringLiteral("r")));
    EXPECT_FAILURE(out, type, message, qint64(status));
    // A missing key is compared as an empty string, which is what the rows without an errorKey
    // contain.
    QCOMPARE(out->failure->key.value_or(QString()), key);
  }

  // The background image: only 200 delivers it.
  void backgroundRules() {
    // Captured by reference, so the assignment further down changes the next answer without
    // registering the route again. 204 is a success code in HTTP but still counts as a failure
    // here.
    int status = 204;
    m_server.on("GET", kPath, [&status](const ServerRequest &) { return ServerReply::bytes(status, QByteArray(), "image/png"); });
    EXPECT_FAILURE(run(m_service->background(QStringLiteral("ctx"), QStringLiteral("s1"))), QStringLiteral("ApiException"),
                   QStringLiteral("区域图底图暂时无法读取"), 204);
    status = 401;
    EXPECT_FAILURE(run(m_service->background(QStringLiteral("ctx"), QStringLiteral("s1"))), QStringLiteral("AuthException"),
                   QStringLiteral("登录已失效，请重新登录"), 401);
  }

  // A recognition has its own longer limit; every other action times out at the usual one. The
  // time-out reaches the caller as the transport's own failure.
  void timeLimits() {
    // The reply delay of 800 ms lies between the two limits: save with 300 ms must time out,
    // recognize with 3000 ms must get its answer. Both bodies are valid, so only the delay
    // decides.
    m_service->setTimeLimits(300ms, 3000ms);
    m_server.on("POST", kPath, [](const ServerRequest &request) {
      return FakeReply::ok(queryOf(request).value(0).second == u"save" ? plan()
                                                                      : Json{{"taskId", 1}, {"requestId", "r"}, {"state", "completed"}, {"result", plan()}})
          .withDelay(800ms);
    });
    auto recognized = run(m_service->recognize(QStringLiteral("ctx"), 1, QStringLiteral("a"), 1, QStringLiteral("r")));
    EXPECT_VALUE(recognized);
    // Here the document is nested under "result"; pageAndStatusDefaults covers the status that is
    // itself the document.
    QVERIFY(recognized->value->completed() && recognized->value->result.has_value());
    EXPECT_FAILURE(run(m_service->save(QStringLiteral("ctx"), {}, Json::object(), QStringLiteral("a"), 1, QStringLiteral("s1"))),
                   net::HttpFailure::Timeout);
  }

  // Dispose ends the call under way and refuses later ones.
  void disposeEndsOutstandingCalls() {
    m_server.on("GET", kPath, [](const ServerRequest &) { return ServerReply::never(); });
    auto pending = start(m_service->list(std::nullopt, QStringLiteral("ctx")));
    // Waits until the request has reached the server. Otherwise dispose() might meet a call that
    // was not yet sent, which is another case.
    QVERIFY(waitFor([&] { return m_server.requests().size() == 1; }, 5000));
    m_service->dispose();
    EXPECT_FAILURE(pending, net::HttpFailure::Cancelled);
    // A call made after dispose() ends with the same Cancelled failure as the one that was
    // interrupted.
    EXPECT_FAILURE(run(m_service->list(std::nullopt, QStringLiteral("ctx"))), net::HttpFailure::Cancelled);
  }

  // The readers' defaults.
  void documentDefaults_data() {
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("background");
    QTest::newRow("plain") << QByteArray("{}") << true << false;
    QTest::newRow("existing scene") << QByteArray(R"({"origin":"existing_scene"})") << false << false;
    QTest::newRow("existing scene, editable") << QByteArray(R"({"origin":"existing_scene","editable":true})") << true << false;
    QTest::newRow("source gives a background") << QByteArray(R"({"source":{"fileId":9}})") << true << true;
    QTest::newRow("null source") << QByteArray(R"({"source":null})") << true << false;
    QTest::newRow("told no background") << QByteArray(R"({"source":{"fileId":9},"hasBackground":false})") << true << false;
  }
  void documentDefaults() {
    QFETCH(QByteArray, extra);
    QFETCH(bool, editable);
    QFETCH(bool, background);
    // The row's keys are laid over plan(), so the checks below the two flags must hold for every
    // row.
    const InspectionLayoutDocument document = InspectionLayoutDocument::fromJson(plan(Json::parse(extra.toStdString())));
    QCOMPARE(document.editable, editable);
    QCOMPARE(document.hasBackground, background);
    QCOMPARE(document.revision, 4);
    QCOMPARE(document.scene.sceneId, QStringLiteral("s1"));
    QCOMPARE(document.scene.width(), 900.0);
    QCOMPARE(document.labels.size(), 1);
    // A null areaId stays in the label as a key with a null value instead of being dropped.
    QVERIFY(json::find(document.labels[0], "areaId")->is_null());
    QCOMPARE(document.unresolved, QStringList{QStringLiteral("围墙")});
  }

  void pageAndStatusDefaults() {
    // Only the boolean true has more; a page without a cursor has none; a huge cursor saturates.
    const InspectionLayoutPage page = InspectionLayoutPage::fromJson(Json{{"items", Json::array()}, {"hasMore", "true"}});
    QVERIFY(!page.hasMore);
    QVERIFY(!page.nextTaskId);
    // The cursor is read even though hasMore is absent. 1e300 does not fit into 64 bits, and a
    // plain C++ conversion would be undefined, so the reader has to clamp it.
    QCOMPARE(InspectionLayoutPage::fromJson(Json{{"items", Json::array()}, {"nextTaskId", 1e300}}).nextTaskId,
             std::optional<qint64>(std::numeric_limits<qint64>::max()));
    // A status carrying the document itself, and its error texts.
    Json carrying = plan();
    carrying["taskId"] = 2;
    carrying["requestId"] = "r";
    carrying["state"] = "completed";
    carrying["error"] = Json{{"message", "部分内容未识别"}};
    const InspectionLayoutStatus status = InspectionLayoutStatus::fromJson(carrying);
    QVERIFY(status.completed() && status.result.has_value());
    QCOMPARE(status.message, QStringLiteral("部分内容未识别"));
    QCOMPARE(status.errorKey, QString());
    // A state such as "ocr" also counts as running. Without document fields in the object the
    // result stays empty.
    const InspectionLayoutStatus running = InspectionLayoutStatus::fromJson(Json{{"taskId", 2}, {"requestId", "r"}, {"state", "ocr"}});
    QVERIFY(running.running() && !running.result && running.message.isEmpty());
  }

  void wrongTypesRefuse_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("scene not an object") << QByteArray(R"({"scene":[],"labels":[],"unresolved":[]})");
    QTest::newRow("revision not a number") << QByteArray(R"({"scene":{"revision":"4"},"labels":[],"unresolved":[]})");
    QTest::newRow("labels not a list") << QByteArray(R"({"scene":{"revision":4},"labels":{},"unresolved":[]})");
    QTest::newRow("unresolved missing") << QByteArray(R"({"scene":{"revision":4},"labels":[]})");
  }
  // A wrong or missing type throws ApiTypeError instead of falling back to a default, unlike the
  // optional fields above.
  void wrongTypesRefuse() {
    QFETCH(QByteArray, document);
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, InspectionLayoutDocument::fromJson(Json::parse(document.toStdString())));
    // The status has no "state", which is required. This check does not depend on the row.
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, InspectionLayoutStatus::fromJson(Json{{"taskId", 1}, {"requestId", "r"}}));
  }

 private:
  // Declared before the client, so it is destroyed after it.
  FakeService m_server;
  std::unique_ptr<EnvironmentalInspectionLayoutService> m_service;
};

VELTRO_TEST_MAIN(InspectionLayoutTest)
#include "inspection_layout_test.moc"
