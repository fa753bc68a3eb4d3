// The API client core: request headers and query parameters, the answer envelope and the failure
// family, driven through a real HTTP exchange with the fake service.

#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "outcome.h"
#include "api/api_service.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::api;
using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;
using test::Outcome;
using test::run;
using test::start;

namespace {

// Matches names without regard to case and returns a copy of the first hit. A missing header and a
// header with an empty value both come back as an empty array, so checks for absence use hasHeader
// instead.
QByteArray headerValue(const net::HttpHeaders &headers, QByteArrayView name) {
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

// Tells a header that is present but empty from one that is absent, which headerValue cannot do.
bool hasHeader(const net::HttpHeaders &headers, QByteArrayView name) {
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// One request of an endpoint, its answer read through the envelope.
QCoro::Task<Json> sendAndDecode(api::ApiService api, QUrl url, std::chrono::milliseconds timeout) {
  // The core and the URL are taken by value, so they live in the coroutine frame while the request
  // is suspended; callers pass temporaries such as core(). The last argument is the text that
  // socketFailureBecomesNetworkText expects to get back.
  const net::HttpResponse response =
      co_await api._send("POST", std::move(url), api._getHeaders(), api::ApiService::jsonBody(Json::object()), timeout,
                         QStringLiteral("服务器似乎无法连接，请检查网络"));
  // A refused answer leaves _handleResponse as an exception, which the task carries on to run() or
  // start(), where it is read as the outcome's failure.
  co_return api::ApiService::_handleResponse(response);
}

}  // namespace

// Drives the client core against one fake service shared by all slots. A typical check registers a
// reply, sends through sendAndDecode with a core made by core(), and compares the decoded value or
// the failure held in the Outcome. Slots that need no traffic call the header, query and decoding
// helpers directly. The API base set in initTestCase must stay in force between slots, because
// core() and endpointUrl() depend on it.
class ApiServiceTest : public QObject {
  Q_OBJECT

 private:
  FakeService m_service;
  // Declared after m_service, so it is destroyed first: requests still bound to it end before the
  // service goes away.
  net::RequestScope m_scope;

  // A core bound to this test's scope, as the clients make it.
  api::ApiService core(std::optional<QString> token = QStringLiteral("tok")) {
    // The base URL is read from BuildConfig on each call, so a core made before initTestCase has
    // run would not point at the fake service. The default token is the one requestHeaders looks
    // for as "Bearer tok".
    return api::ApiService(std::move(token), api::ApiService::_normalizeBaseUrl()).withScope(&m_scope);
  }

  // One exchange through the fake service: the answer is served for a POST and then decoded.
  std::shared_ptr<Outcome<Json>> exchange(const server::ServerReply &reply) {
    // The path is the override's own path, /service_app_3/api, plus the endpoint name. The reply
    // has to be registered before the request starts, and a later call for the same path must take
    // the place of the earlier one, since each envelope row comes through here.
    m_service.on("POST", QStringLiteral("/service_app_3/api/probe.php"), reply);
    return run(sendAndDecode(core(), api::ApiService::endpointUrl(u"probe.php"), 5s));
  }

 private Q_SLOTS:
  void initTestCase() {
    // The service has to be running before its origin is read for the override. If this check
    // fails, Qt Test does not go on to the test slots.
    QVERIFY(m_service.start());
    BuildConfig::overrideApiBase(m_service.origin() + QStringLiteral("/service_app_3/api"));
  }
  // Qt Test calls this before each test function and each data row, so request counts such as the
  // one in requestsBelongToAScope start from zero.
  void init() { m_service.clearRequests(); }

  // Rows for envelope(), paired with it by the _data suffix. An empty type marks a success, where
  // data is compared and message and code are ignored; otherwise type, message and code are
  // compared and data is ignored.
  void envelope_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QByteArray>("data");  // compact JSON of the result on success

    const QByteArray json = "application/json";
    QTest::newRow("ok with data") << 200 << json << QByteArray(R"({"status":"ok","data":{"a":[1,"二"]}})") << ""
                                  << "" << qint64(0) << QByteArray(R"({"a":[1,"二"]})");
    // A missing data field decodes to JSON null and is still a success.
    QTest::newRow("ok without data") << 200 << json << QByteArray(R"({"status":"ok"})") << "" << "" << qint64(0)
                                     << QByteArray("null");
    QTest::newRow("ok with a list") << 200 << json << QByteArray(R"({"status":"ok","data":[]})") << "" << ""
                                    << qint64(0) << QByteArray("[]");
    // The message alone marks the expiry here: the body's errorCode 7 is dropped and the failure
    // carries 401.
    QTest::newRow("expired by message") << 200 << json
                                        << QByteArray(R"({"status":"error","message":"登录状态已失效，请重新登录","errorCode":7})")
                                        << "AuthException" << "登录状态已失效，请重新登录" << qint64(401) << QByteArray();
    // The numeric code is enough without a message, and a default text is filled in.
    QTest::newRow("expired by code") << 200 << json << QByteArray(R"({"status":"error","errorCode":401})")
                                     << "AuthException" << "登录状态已失效" << qint64(401) << QByteArray();
    // The text "401" does not select the expiry type, yet it is still converted to the number 401
    // for the failure's code.
    QTest::newRow("401 as text is no expiry") << 200 << json << QByteArray(R"({"status":"error","errorCode":"401"})")
                                              << "ApiException" << "请求失败" << qint64(401) << QByteArray();
    QTest::newRow("upgrade by code") << 200 << json << QByteArray(R"({"status":"error","errorCode":426})")
                                     << "AppUpgradeRequiredException" << "请求失败" << qint64(426) << QByteArray();
    // The key selects the upgrade failure by itself: code 9 becomes 426, and the blank message is
    // replaced by the upgrade text. In the row above, where the message is missing, the general
    // request text is used instead.
    QTest::newRow("upgrade by key, blank message")
        << 200 << json << QByteArray(R"({"status":"error","message":"  ","errorKey":"app_upgrade_required","errorCode":9})")
        << "AppUpgradeRequiredException" << "当前版本正在维护或已停用，请升级到新版 APP 后继续使用。" << qint64(426)
        << QByteArray();
    // The message is passed on with its outer blanks; blanks are not trimmed for display here.
    QTest::newRow("plain error") << 200 << json << QByteArray(R"({"status":"error","message":" 名称重复 ","errorCode":4001})")
                                 << "ApiException" << " 名称重复 " << qint64(4001) << QByteArray();
    // A message of the wrong type does not escape as a different kind of error: it is reported as
    // an ApiException with code 0, and the type names are part of the expected text.
    QTest::newRow("message that is not text")
        << 200 << json << QByteArray(R"({"status":"error","message":5})") << "ApiException"
        << "处理服务器响应失败: type 'int' is not a subtype of type 'String?' in type cast" << qint64(0) << QByteArray();
    QTest::newRow("unknown status") << 200 << json << QByteArray(R"({"status":"fail"})") << "ApiException"
                                    << "服务器返回了无法识别的数据格式" << qint64(0) << QByteArray();
    QTest::newRow("not an object") << 200 << json << QByteArray("[1,2]") << "ApiException"
                                   << "服务器返回了无法识别的数据格式" << qint64(0) << QByteArray();
    QTest::newRow("html page") << 200 << QByteArray("text/html") << QByteArray("<html><body>502</body></html>")
                               << "ApiException" << "服务器返回内容解析失败" << qint64(0) << QByteArray();
    // The bytes 0xff 0xfe cannot occur in UTF-8, so a JSON body holding them fails to parse rather
    // than being read with replacement characters.
    QTest::newRow("invalid utf-8") << 200 << json << QByteArray("{\"status\":\"ok\",\"data\":\"\xff\xfe\"}")
                                   << "ApiException" << "服务器返回内容解析失败" << qint64(0) << QByteArray();
    // For text/plain without a charset the body is read as Latin-1: the single byte 0xe9 becomes
    // é, which is 0xc3 0xa9 in the UTF-8 result.
    QTest::newRow("latin-1 without charset")
        << 200 << QByteArray("text/plain") << QByteArray("{\"status\":\"ok\",\"data\":\"caf\xe9\"}") << "" << ""
        << qint64(0) << QByteArray("\"caf\xc3\xa9\"");
    // The HTTP status decides before the envelope does, so the message in the body is not used.
    QTest::newRow("401 ignores the body") << 401 << json << QByteArray(R"({"status":"error","message":"别的"})")
                                          << "AuthException" << "登录状态已失效 (401)" << qint64(401) << QByteArray();
    QTest::newRow("413") << 413 << QByteArray("text/html") << QByteArray("too large") << "ApiException"
                         << "上传失败：文件体积超过服务器限制，请压缩后重试" << qint64(413) << QByteArray();
    QTest::newRow("500 plain text") << 500 << QByteArray("text/plain") << QByteArray("Internal Server Error")
                                    << "ApiException" << "服务器请求失败，状态码: 500" << qint64(500) << QByteArray();
    // The text comes from the body, while the code falls back to the HTTP status because the body
    // has no errorCode.
    QTest::newRow("500 error object") << 500 << json << QByteArray(R"({"status":"error","message":"数据库繁忙"})")
                                      << "ApiException" << "数据库繁忙" << qint64(500) << QByteArray();
    // A code in the body outranks the HTTP status: 5031 is reported, not 503. The body needs no
    // status field for this.
    QTest::newRow("503 with own code") << 503 << json << QByteArray(R"({"message":"维护中","errorCode":5031})")
                                       << "ApiException" << "维护中" << qint64(5031) << QByteArray();
    // With no errorCode in the body, the HTTP status 426 both fills the code and selects the
    // upgrade type.
    QTest::newRow("426 without code") << 426 << json << QByteArray(R"({"status":"error","message":"请升级"})")
                                      << "AppUpgradeRequiredException" << "请升级" << qint64(426) << QByteArray();
    // The same text that means an expiry in a 200 answer leaves a 500 answer an ordinary
    // ApiException.
    QTest::newRow("expiry text on another status is no expiry")
        << 500 << json << QByteArray(R"({"status":"error","message":"登录状态已失效"})") << "ApiException"
        << "登录状态已失效" << qint64(500) << QByteArray();
    // Even an "ok" envelope is a failure under 201, with the HTTP status as its code.
    QTest::newRow("201 takes the other-status path")
        << 201 << json << QByteArray(R"({"status":"ok","data":{}})") << "ApiException" << "请求失败" << qint64(201)
        << QByteArray();
    QTest::newRow("204 without body") << 204 << QByteArray() << QByteArray() << "ApiException"
                                      << "服务器请求失败，状态码: 204" << qint64(204) << QByteArray();
  }

  void envelope() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QByteArray, data);

    // The 204 row is served by the builder without a body, so its body and contentType columns are
    // not used.
    const auto outcome = exchange(status == 204 ? FakeReply::empty(204) : FakeReply::bytes(status, body, contentType));
    if (type.isEmpty()) {
      EXPECT_VALUE(outcome);
      // Compares serialized text, so a row's data must be written in the same compact form that
      // dumpCompact produces, without spaces.
      QCOMPARE(json::dumpCompact(*outcome->value), data);
    } else {
      EXPECT_FAILURE(outcome, type, message, code);
    }
  }

  void authExceptionKeepsDiagnostics() {
    const auto outcome = exchange(FakeReply::bytes(
        200,
        R"({"status":"error","errorCode":401,"errorKey":" session_expired ","errorPhase":"auth","diagnosticId":"d-1",)"
        R"("businessWriteWindow":{"readOnly":true}})",
        "application/json"));
    EXPECT_FAILURE(outcome, "AuthException");
    // The key is sent with blanks on both sides and has to arrive trimmed.
    QCOMPARE(outcome->failure->key, std::optional<QString>(QStringLiteral("session_expired")));

    // The window is not carried over to the expiry.
    try {
      // Calls the decoder directly with a hand-made response, without HTTP, so that the exception
      // can be caught by its own type and asked about the write window.
      net::HttpResponse response;
      response.status = 200;
      response.headers = {{"content-type", "application/json"}};
      response.body = R"({"status":"error","errorCode":401,"businessWriteWindow":{"readOnly":true}})";
      api::ApiService::_handleResponse(response);
      QFAIL("no exception");
    } catch (const api::AuthException &e) {
      // The body says readOnly is true, but the expiry reports no value at all, which differs from
      // reporting false.
      QVERIFY(!e.businessWriteReadOnly().has_value());
      QVERIFY(!e.isBusinessWriteWindowClosed());
    }
  }

  void requestHeaders() {
    // The exchange must succeed first; lastRequest() below then returns the request it sent.
    EXPECT_VALUE(exchange(FakeReply::ok(Json::object())));
    const server::ServerRequest request = m_service.lastRequest();
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("X-VEltro-Client"), BuildConfig::clientKind().toUtf8());
    // Version and build are fixed literals here, while the client kind above is compared with
    // BuildConfig. A change to the reported version or build has to be made in this test too.
    QCOMPARE(request.header("X-VEltro-App-Version"), QByteArray("4.2.5"));
    QCOMPARE(request.header("X-VEltro-App-Build"), QByteArray("8250"));
    QCOMPARE(request.header("X-VEltro-Platform"), QByteArray("windows"));
    // Compared as one string, so the order of the capabilities and the commas without blanks are
    // part of the check.
    QCOMPARE(request.header("X-VEltro-Capabilities"),
             QByteArray("structured-upgrade-v1,organization-context-v1,pending-todos-v2,release-identity-v1"));
  }

  void headerRules() {
    const net::HttpHeaders identity = api::ApiService::buildClientIdentityHeaders();
    // The size is checked before the loop indexes the list: a failed QCOMPARE leaves the function,
    // so identity.at(i) stays in range.
    QCOMPARE(identity.size(), 5);
    const QList<QByteArray> order{"X-VEltro-Client", "X-VEltro-App-Version", "X-VEltro-App-Build", "X-VEltro-Platform",
                                  "X-VEltro-Capabilities"};
    for (int i = 0; i < order.size(); ++i) QCOMPARE(identity.at(i).first, order.at(i));

    // No request is sent in this slot, so the base "x" serves as a mere placeholder. A token of
    // nullopt gives no authorization header, whereas an empty token still gives "Bearer " with its
    // trailing blank.
    const api::ApiService noToken(std::nullopt, QStringLiteral("x"));
    QVERIFY(!hasHeader(noToken._getHeaders(), "authorization"));
    const api::ApiService emptyToken(QString(), QStringLiteral("x"));
    QCOMPARE(headerValue(emptyToken._getHeaders(), "authorization"), QByteArray("Bearer "));
    const api::ApiService signedIn(QStringLiteral("abc"), QStringLiteral("x"));
    // The first flag drops the authorization even though a token is set; the second drops the
    // content type.
    QVERIFY(!hasHeader(signedIn._getHeaders(false), "authorization"));
    QVERIFY(!hasHeader(signedIn._getHeaders(true, false), "content-type"));

    const net::HttpHeaders withContext = signedIn._headersWithOptionalIdentityContext(QStringLiteral("  org_member:8 "));
    QCOMPARE(headerValue(withContext, "X-VEltro-Identity-Context"), QByteArray("org_member:8"));
    QCOMPARE(headerValue(withContext, "authorization"), QByteArray("Bearer abc"));
    // A context that is blank after trimming counts as none: the header is left out, not sent
    // empty.
    QVERIFY(!hasHeader(signedIn._headersWithOptionalIdentityContext(QStringLiteral("   ")), "X-VEltro-Identity-Context"));
    QVERIFY(!hasHeader(signedIn._headersWithOptionalIdentityContext(std::nullopt), "X-VEltro-Identity-Context"));
  }

  void contextQuery() {
    QVERIFY(api::ApiService::buildIdentityContextQueryParameters(std::nullopt).isEmpty());
    QVERIFY(api::ApiService::buildIdentityContextQueryParameters(QStringLiteral("  ")).isEmpty());
    const api::QueryParameters parameters = api::ApiService::buildIdentityContextQueryParameters(QStringLiteral(" personal "));
    QCOMPARE(parameters.size(), 1);
    QCOMPARE(parameters.first().first, QStringLiteral("contextId"));
    QCOMPARE(parameters.first().second, QStringLiteral("personal"));
    const QUrl base(QStringLiteral("https://h/service_app_3/api/x.php"));
    // An empty parameter list leaves the URL equal to its base.
    QCOMPARE(api::ApiService::withQuery(base, {}), base);
    QCOMPARE(api::ApiService::withQuery(base, parameters).toString(),
             QStringLiteral("https://h/service_app_3/api/x.php?contextId=personal"));
  }

  void normalizeBaseUrl_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://h/service_app_3/api" << "https://h/service_app_3/api";
    // The outer blanks have to go before the slash is looked for, since otherwise the slash would
    // not be the last character.
    QTest::newRow("one slash") << " https://h/service_app_3/api/ " << "https://h/service_app_3/api";
    // One trailing slash is removed at most, so "//" at the end leaves "/".
    QTest::newRow("two slashes keep one") << "https://h/api//" << "https://h/api/";
  }
  void normalizeBaseUrl() {
    QFETCH(QString, configured);
    QFETCH(QString, expected);
    const QString saved = BuildConfig::apiBase();
    BuildConfig::overrideApiBase(configured);
    const QString normalized = api::ApiService::_normalizeBaseUrl();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the other slots with this row's base.
    BuildConfig::overrideApiBase(saved);
    QCOMPARE(normalized, expected);
  }

  void mapFromDynamic() {
    QCOMPARE(api::ApiService::_mapFromDynamic(json::parse(QByteArray(R"({"a":1,"b":{"c":2}})"))),
             json::parse(QByteArray(R"({"a":1,"b":{"c":2}})")));
    // Null, a list and plain text all turn into an empty object instead of raising an error.
    QCOMPARE(api::ApiService::_mapFromDynamic(Json()), Json::object());
    QCOMPARE(api::ApiService::_mapFromDynamic(json::parse(QByteArray("[1]"))), Json::object());
    QCOMPARE(api::ApiService::_mapFromDynamic(Json("x")), Json::object());
  }

  void socketFailureBecomesNetworkText() {
    // A port that was just free: the connection is refused.
    FakeService closed;
    QVERIFY(closed.start());
    // The URL is taken while the service still runs, since it has to name the port that stop()
    // then gives up.
    const QUrl url = closed.url(QStringLiteral("/service_app_3/api/x.php"));
    closed.stop();
    // No HTTP answer arrived, so the code is 0 and the message is the text handed to _send.
    EXPECT_FAILURE(run(sendAndDecode(core(QStringLiteral("t")), url, 5s)), "ApiException", "服务器似乎无法连接，请检查网络", 0);
  }

  void timeoutReachesTheCaller() {
    m_service.on("POST", QStringLiteral("/service_app_3/api/slow.php"), FakeReply::never());
    // The timeout arrives as net::HttpFailure::Timeout and is not turned into the network text
    // that a refused connection gets. The 200 ms keeps the wait short, as the reply never comes.
    EXPECT_FAILURE(run(sendAndDecode(core(QStringLiteral("t")), api::ApiService::endpointUrl(u"slow.php"), 200ms)),
                   net::HttpFailure::Timeout);
  }

  // A core sends only when bound to a live scope: the scope's end aborts what is in flight and
  // refuses what comes after, and a core never bound to one refuses at once.
  void requestsBelongToAScope() {
    m_service.on("POST", QStringLiteral("/service_app_3/api/slow.php"), FakeReply::never());
    const QUrl url = api::ApiService::endpointUrl(u"slow.php");
    auto scope = std::make_unique<net::RequestScope>();
    const api::ApiService scoped =
        api::ApiService(QStringLiteral("t"), api::ApiService::_normalizeBaseUrl()).withScope(scope.get());
    QCOMPARE(scoped.scope(), scope.get());
    // start() hands back the outcome while the request is still running, unlike run(). Waiting
    // until the service has seen it makes sure the reset below hits a request in flight, and the
    // 30 s limit keeps a timeout from being the cause of the end.
    const auto inFlight = start(sendAndDecode(scoped, url, 30s));
    QVERIFY(m_service.waitForRequests(1));
    scope.reset();
    EXPECT_FAILURE(inFlight, net::HttpFailure::Cancelled);

    // The same core after its scope has ended: the send is refused as cancelled, without a new
    // request.
    EXPECT_FAILURE(run(sendAndDecode(scoped, url, 30s)), net::HttpFailure::Cancelled);
    const api::ApiService unscoped(QStringLiteral("t"), api::ApiService::_normalizeBaseUrl());
    EXPECT_FAILURE(run(sendAndDecode(unscoped, url, 30s)), "std::exception");
    test::settle();
    // Just the first request reached the service; the two refused ones would have raised the
    // count.
    QCOMPARE(m_service.requests().size(), 1);
  }

  void debugLogHoldsNoBody() {
    // Static because the handler and the filter are plain function pointers, so their lambdas
    // cannot capture locals.
    static QStringList lines;
    lines.clear();
    // ctest sets QT_LOGGING_RULES, which outranks filter rules; a category filter sees the final say.
    static QLoggingCategory::CategoryFilter previousFilter = nullptr;
    // The filter calls the previous one first and then switches on debug output for ApiService
    // alone. The null check is needed because installFilter may run the new filter before its
    // return value has been assigned.
    previousFilter = QLoggingCategory::installFilter([](QLoggingCategory *category) {
      if (previousFilter) previousFilter(category);
      if (qstrcmp(category->categoryName(), "ApiService") == 0) category->setEnabled(QtDebugMsg, true);
    });
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { lines << message; });
    // The token and the phone field stand ahead of the padding, so a log that quoted merely the
    // start of the body would show them as well.
    const QByteArray body = QByteArray(R"({"status":"error","message":"x","token":"sekrit-token-value","phone":"13812345678",)") +
                            "\"padding\":\"" + QByteArray(400, 'p') + "\"}";
    const auto first = exchange(FakeReply::bytes(200, body, "application/json"));
    const auto second = exchange(FakeReply::bytes(502, "<html>" + QByteArray(400, 'q') + "</html>", "text/html"));
    // Both hooks are put back before the first check, because a failing check leaves the function
    // and would keep the capture installed for later slots.
    qInstallMessageHandler(previous);
    QLoggingCategory::installFilter(previousFilter);

    EXPECT_FAILURE(first, "ApiException");
    EXPECT_FAILURE(second, "ApiException", "服务器请求失败，状态码: 502", 502);
    // Without any captured line the negative checks below would pass without proving anything; the
    // status=502 check at the end guards against the same.
    QVERIFY(!lines.isEmpty());
    const QString all = lines.join(u'\n');
    QVERIFY2(!all.contains(QStringLiteral("sekrit-token-value")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("13812345678")), qPrintable(all));
    // The padding is 400 characters long and the search looks for 300 in a row, so a body cut to,
    // say, 350 characters is caught too.
    QVERIFY2(!all.contains(QString(300, u'p')), qPrintable(all));
    QVERIFY2(!all.contains(QString(300, u'q')), qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("status=502")));
  }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VELTRO_TEST_MAIN(ApiServiceTest)
#include "api_service_test.moc"
