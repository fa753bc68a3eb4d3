// The core of the development service over real HTTP: health, the error envelope of unknown paths,
// the envelope helpers and the shared session state.

#include "dev_service.h"
#include "fake_service.h"
#include "foundation/net/http_client.h"
#include "test_main.h"

#include <nlohmann/json.hpp>

using namespace veltro::net;
using veltro::dev::DevService;
using veltro::dev::DevState;
using veltro::server::ServerRequest;

namespace {

struct Answer {
  bool done = false;
  int status = -1;
  QByteArray contentType;
  QByteArray body;
};

QCoro::Task<> fetchInto(HttpRequest request, std::shared_ptr<Answer> answer) {
  try {
    const HttpResponse response = co_await HttpClient::shared().send(std::move(request));
    answer->status = response.status;
    answer->contentType = response.contentType();
    answer->body = response.body;
  } catch (const HttpError &) {
  }
  answer->done = true;
}

Answer fetch(const QByteArray &method, const QUrl &url, QByteArray body = {}, QByteArray token = {}) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  if (!body.isEmpty()) request.body = HttpBody::bytes(std::move(body), "application/json");
  if (!token.isEmpty()) request.setHeader("Authorization", "Bearer " + token);
  auto answer = std::make_shared<Answer>();
  fetchInto(std::move(request), answer);
  veltro::test::waitFor([&] { return answer->done; }, 10000);
  return *answer;
}

nlohmann::ordered_json parsed(const QByteArray &body) {
  return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

}  // namespace

class DevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void healthAndUnknownPaths() {
    DevService service;
    QVERIFY(service.listen(0));
    QVERIFY(service.origin().startsWith(QLatin1String("http://127.0.0.1:")));

    const Answer health = fetch("GET", QUrl(service.origin() + QStringLiteral("/health")));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok"));

    const Answer unknown = fetch("POST", QUrl(service.origin() + QStringLiteral("/service_app_3/api/nothing.php?x=1")));
    QCOMPARE(unknown.status, 404);
    QVERIFY(unknown.contentType.startsWith("application/json"));
    const auto envelope = parsed(unknown.body);
    QCOMPARE(envelope.value("status", ""), std::string("error"));
    QVERIFY(envelope.value("message", "").find("/service_app_3/api/nothing.php") != std::string::npos);
  }

  void envelopesAndBodies() {
    DevService service;
    QVERIFY(service.listen(0));
    service.on("POST", QStringLiteral("/echo"), [](const ServerRequest &request) {
      const auto body = DevService::bodyJson(request);
      if (body.is_discarded()) return DevService::error(QStringLiteral("请求格式错误"), 400, 400);
      return DevService::ok({{"echo", body}, {"名称", "中文"}});
    });
    service.on("GET", QStringLiteral("/refused"), [](const ServerRequest &) {
      return DevService::error(QStringLiteral("没有权限"), 403);
    });

    const Answer echoed = fetch("POST", QUrl(service.origin() + QStringLiteral("/echo")), R"({"a":[1,2]})");
    QCOMPARE(echoed.status, 200);
    QCOMPARE(echoed.body, QByteArray(R"({"status":"ok","data":{"echo":{"a":[1,2]},"名称":"中文"}})"));

    const Answer malformed = fetch("POST", QUrl(service.origin() + QStringLiteral("/echo")), "{oops");
    QCOMPARE(malformed.status, 400);
    QCOMPARE(malformed.body, QByteArray(R"({"status":"error","message":"请求格式错误","errorCode":400})"));

    // A business error travels with HTTP 200 unless a status is given.
    const Answer refused = fetch("GET", QUrl(service.origin() + QStringLiteral("/refused")));
    QCOMPARE(refused.status, 200);
    QCOMPARE(parsed(refused.body).value("errorCode", 0), 403);

    // Text that is not UTF-8 is replaced, never a failed answer.
    const auto reply = DevService::json(200, {{"bad", std::string("a\xFF" "b")}});
    QCOMPARE(reply.body, QByteArray("{\"bad\":\"a\xEF\xBF\xBD" "b\"}"));
  }

  void sessionsAreSharedState() {
    DevService service;
    QVERIFY(service.listen(0));
    DevState &state = service.state();
    service.on("GET", QStringLiteral("/whoami"), [&state](const ServerRequest &request) {
      const QString phone = state.phoneOf(request);
      if (phone.isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401);
      return DevService::ok({{"phone", phone.toStdString()}});
    });

    const QString first = state.createSession(QStringLiteral("13800000001"));
    const QString second = state.createSession(QStringLiteral("13800000001"));
    const QString other = state.createSession(QStringLiteral("13900000002"));
    QVERIFY(first.size() >= 32);
    QVERIFY(first != second);
    const QUrl whoami(service.origin() + QStringLiteral("/whoami"));

    QCOMPARE(parsed(fetch("GET", whoami, {}, first.toUtf8()).body)["data"].value("phone", ""), std::string("13800000001"));
    QCOMPARE(parsed(fetch("GET", whoami).body).value("errorCode", 0), 401);
    QCOMPARE(parsed(fetch("GET", whoami, {}, "unknown").body).value("errorCode", 0), 401);

    state.endSession(first);
    QVERIFY(state.phoneOfToken(first).isEmpty());
    QCOMPARE(state.phoneOfToken(second), QStringLiteral("13800000001"));
    state.endSessionsOf(QStringLiteral("13800000001"));
    QVERIFY(state.phoneOfToken(second).isEmpty());
    QCOMPARE(state.phoneOfToken(other), QStringLiteral("13900000002"));
    QVERIFY(state.phoneOfToken(QString()).isEmpty());

    QVERIFY(!state.hasDocument(QStringLiteral("users")));
    state.document(QStringLiteral("users"))["13900000002"] = {{"name", "李工"}};
    nlohmann::ordered_json &users = state.document(QStringLiteral("users"));
    state.document(QStringLiteral("files")) = nlohmann::ordered_json::array();
    QCOMPARE(users["13900000002"].value("name", ""), std::string("李工"));
    QVERIFY(state.hasDocument(QStringLiteral("files")));
  }

  void bearerTokenParsing_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("token");
    QTest::newRow("plain") << QByteArray("Bearer abc") << "abc";
    QTest::newRow("scheme case") << QByteArray("bearer abc") << "abc";
    QTest::newRow("extra blanks") << QByteArray("  Bearer   abc  ") << "abc";
    QTest::newRow("empty token") << QByteArray("Bearer ") << "";
    QTest::newRow("other scheme") << QByteArray("Basic abc") << "";
    QTest::newRow("no header") << QByteArray() << "";
  }

  void bearerTokenParsing() {
    QFETCH(QByteArray, header);
    QFETCH(QString, token);
    ServerRequest request;
    if (!header.isNull()) request.headers.emplaceBack("Authorization", header);
    QCOMPARE(DevState::bearerToken(request), token);
  }
};

VELTRO_TEST_MAIN(DevServiceTest)
#include "dev_service_test.moc"
