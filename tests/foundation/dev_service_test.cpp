// The core of the development service over real HTTP: health, the error envelope of unknown paths,
// the envelope helpers, the shared session state and what of it survives a restart, the fault
// switches, the request id replay and the store of file contents.

#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "map_script_stub.h"
#include "fake_service.h"
#include "foundation/net/http_client.h"
#include "test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

using namespace veltro::net;
using veltro::dev::DevFault;
using veltro::dev::DevFileStore;
using veltro::dev::DevService;
using veltro::dev::DevState;
using veltro::server::ServerRequest;

namespace {

// Runs the development service inside the test process and talks to it over HTTP on the loopback
// interface, or drives its state, fault parser and file store directly. fetch() builds a request,
// starts the coroutine fetchInto() and turns the event loop until the shared Answer is done, so
// client and server take turns on that loop. A test calls listen() before it uses origin(),
// installs its routes and then compares both the answers and what the routes counted. Restarts are
// played by giving a second state or store object the folder of the first.
struct Answer {
  bool done = false;
  bool failed = false;  // no whole answer: the connection failed, was cut or timed out
  int status = -1;
  QByteArray contentType;
  QByteArray body;
};

// The parameters are taken by value because the coroutine outlives the call that starts it. The
// shared Answer stays valid even if fetch() has given up waiting and returned.
QCoro::Task<> fetchInto(HttpRequest request, std::shared_ptr<Answer> answer) {
  try {
    const HttpResponse response = co_await HttpClient::shared().send(std::move(request));
    answer->status = response.status;
    answer->contentType = response.contentType();
    answer->body = response.body;
  } catch (const HttpError &) {
    // status stays -1 and the body stays empty, so a failure cannot be mistaken for an HTTP
    // answer.
    answer->failed = true;
  }
  // Set last and on both paths: fetch() copies the Answer as soon as it sees this.
  answer->done = true;
}

Answer fetch(const QByteArray &method, const QUrl &url, QByteArray body = {}, QByteArray token = {},
             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.timeout = timeout;
  // Without a body no content type is set either, as for the plain GET requests.
  if (!body.isEmpty()) request.body = HttpBody::bytes(std::move(body), "application/json");
  if (!token.isEmpty()) request.setHeader("Authorization", "Bearer " + token);
  auto answer = std::make_shared<Answer>();
  // The coroutine runs at once up to its first suspension. Dropping the returned task does not
  // stop it; its outcome comes through answer.
  fetchInto(std::move(request), answer);
  // 15 s is longer than the default limit of 10 s, so a request that times out is reported as
  // failed before this wait ends.
  veltro::test::waitFor([&] { return answer->done; }, 15000);
  return *answer;
}

// Parses without exceptions: malformed text gives a discarded value, which callers test with
// is_discarded().
nlohmann::ordered_json parsed(const QByteArray &body) {
  return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

// A route that counts the requests it served and answers with the count, as a write would.
struct CountingRoute {
  int served = 0;
  // The handler keeps a pointer to this object, which must therefore stay in place while the
  // service answers requests.
  void install(DevService &service) {
    service.on("*", QStringLiteral("/service_app_3/api/thing.php"), [this](const ServerRequest &) {
      ++served;
      // The filler makes the body more than 2000 bytes long, so there is something to cut when an
      // answer is broken off half-way.
      return DevService::ok({{"served", served}, {"padding", std::string(2000, 'x')}});
    });
  }
};

}  // namespace

// The class has no fields: a test makes its own service, state or store, so the slots do not
// depend on their order.
class DevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void healthAndUnknownPaths() {
    DevService service;
    // Port 0 lets the system choose a free port, so runs side by side do not collide; origin()
    // then carries the real one.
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
    // The message names the path that was asked for, which helps to find a mistyped endpoint.
    QVERIFY(envelope.value("message", "").find("/service_app_3/api/nothing.php") != std::string::npos);
  }

  void envelopesAndBodies() {
    DevService service;
    QVERIFY(service.listen(0));
    service.on("POST", QStringLiteral("/echo"), [](const ServerRequest &request) {
      const auto body = DevService::bodyJson(request);
      // The second argument becomes errorCode in the envelope, the third the HTTP status.
      // Malformed JSON reaches the route as a discarded value, so the route itself has to refuse
      // it.
      if (body.is_discarded()) return DevService::error(QStringLiteral("请求格式错误"), 400, 400);
      return DevService::ok({{"echo", body}, {"名称", "中文"}});
    });
    service.on("GET", QStringLiteral("/refused"), [](const ServerRequest &) {
      return DevService::error(QStringLiteral("没有权限"), 403);
    });

    const Answer echoed = fetch("POST", QUrl(service.origin() + QStringLiteral("/echo")), R"({"a":[1,2]})");
    QCOMPARE(echoed.status, 200);
    // Compared byte for byte: the keys keep their order of insertion and the Chinese text is sent
    // as UTF-8, not as escapes.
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
    // The lone byte FF becomes U+FFFD, which is EF BF BD in UTF-8. The literals are split before
    // the b because a hex escape would take it as another digit.
    QCOMPARE(reply.body, QByteArray("{\"bad\":\"a\xEF\xBF\xBD" "b\"}"));
  }

  void sessionsAreSharedState() {
    DevService service;
    QVERIFY(service.listen(0));
    DevState &state = service.state();
    service.on("GET", QStringLiteral("/whoami"), [&state](const ServerRequest &request) {
      // An empty phone number means that the request has no valid session.
      const QString phone = state.phoneOf(request);
      if (phone.isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401);
      return DevService::ok({{"phone", phone.toStdString()}});
    });

    const QString first = state.createSession(QStringLiteral("13800000001"));
    // A second sign-in with the same number does not replace the first; both tokens are valid side
    // by side.
    const QString second = state.createSession(QStringLiteral("13800000001"));
    const QString other = state.createSession(QStringLiteral("13900000002"));
    QVERIFY(first.size() >= 32);
    QVERIFY(first != second);
    const QUrl whoami(service.origin() + QStringLiteral("/whoami"));

    QCOMPARE(parsed(fetch("GET", whoami, {}, first.toUtf8()).body)["data"].value("phone", ""), std::string("13800000001"));
    // A request without a token and one with an unknown token get the same answer.
    QCOMPARE(parsed(fetch("GET", whoami).body).value("errorCode", 0), 401);
    QCOMPARE(parsed(fetch("GET", whoami, {}, "unknown").body).value("errorCode", 0), 401);

    // Ends this token alone; the other session of the same number goes on until endSessionsOf()
    // below.
    state.endSession(first);
    QVERIFY(state.phoneOfToken(first).isEmpty());
    QCOMPARE(state.phoneOfToken(second), QStringLiteral("13800000001"));
    state.endSessionsOf(QStringLiteral("13800000001"));
    QVERIFY(state.phoneOfToken(second).isEmpty());
    QCOMPARE(state.phoneOfToken(other), QStringLiteral("13900000002"));
    QVERIFY(state.phoneOfToken(QString()).isEmpty());

    // Asking whether a document exists does not create it; document() does so on first use.
    QVERIFY(!state.hasDocument(QStringLiteral("users")));
    state.document(QStringLiteral("users"))["13900000002"] = {{"name", "李工"}};
    nlohmann::ordered_json &users = state.document(QStringLiteral("users"));
    // Adding a second document must not invalidate the reference to the first. users is read after
    // this line, so the documents need storage whose references stay valid as it grows.
    state.document(QStringLiteral("files")) = nlohmann::ordered_json::array();
    QCOMPARE(users["13900000002"].value("name", ""), std::string("李工"));
    QVERIFY(state.hasDocument(QStringLiteral("files")));
  }

  // Signed-in sessions, the identity chosen and the kept documents are read again by a new state on
  // the same folder; documents not marked as kept start anew; an expired or ended session stays ended.
  void sessionsAndKeptDocumentsSurviveARestart() {
    // Declared before the states, so the folder still exists while they are destroyed.
    QTemporaryDir folder;
    QString kept;
    QString ended;
    {
      // The inner block ends the first state before the next one reads the folder, as a restart
      // would.
      DevState state;
      state.setDataFolder(folder.path());
      kept = state.createSession(QStringLiteral("13800000001"));
      ended = state.createSession(QStringLiteral("13900000011"));
      // Marks the document as one to be written to the folder; scratch below is not marked and is
      // lost.
      state.keepDocument(QStringLiteral("files"));
      state.document(QStringLiteral("files"))["personal"] = {{"nextId", 3}};
      state.document(QStringLiteral("scratch")) = {{"gone", true}};
      state.endSession(ended);
      state.persist();
    }
    // Exact equality also rules out access by group and others. Qt reports the owner's rights a
    // second time as those of the current user, hence four flags for two permissions.
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("sessions.json"))).permissions() ==
            (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    DevState again;
    again.setDataFolder(folder.path());
    QCOMPARE(again.phoneOfToken(kept), QStringLiteral("13800000001"));
    QVERIFY(again.phoneOfToken(ended).isEmpty());
    QCOMPARE(again.document(QStringLiteral("files"))["personal"].value("nextId", 0), 3);
    QVERIFY(!again.hasDocument(QStringLiteral("scratch")));

    // The switch: one token, every session of a phone number, or all.
    const QString second = again.createSession(QStringLiteral("13800000001"));
    const QString other = again.createSession(QStringLiteral("13900000011"));
    // The result is the number of sessions ended. Three are open here: the token ends second, the
    // phone number then ends kept, and the call without either ends other, so each call returns 1.
    QCOMPARE(again.expireSessions(second, {}), 1);
    QCOMPARE(again.phoneOfToken(kept), QStringLiteral("13800000001"));
    QCOMPARE(again.expireSessions({}, QStringLiteral("13800000001")), 1);
    QVERIFY(again.phoneOfToken(kept).isEmpty());
    QCOMPARE(again.expireSessions({}, {}), 1);
    QVERIFY(again.phoneOfToken(other).isEmpty());
    DevState third;
    // persist() was not called after the expiry, so ending a session has to reach the disk by
    // itself.
    third.setDataFolder(folder.path());
    QVERIFY(third.phoneOfToken(kept).isEmpty());

    // A lifetime ends sessions by themselves.
    third.setSessionLifetime(1);
    // The lifetime is in seconds: the token is valid at once and gone after the wait of 1100 ms.
    const QString brief = third.createSession(QStringLiteral("13800000001"));
    QCOMPARE(third.phoneOfToken(brief), QStringLiteral("13800000001"));
    QTest::qWait(1100);
    QVERIFY(third.phoneOfToken(brief).isEmpty());
  }

  // A damaged file of the data folder costs only what it held.
  void damagedKeptFilesStartAnew() {
    QTemporaryDir folder;
    // The damaged files are written before a state has used the folder, so the subfolder has to be
    // made here.
    QDir().mkpath(folder.filePath(QStringLiteral("documents")));
    for (const char *name : {"sessions.json", "documents/files.json"}) {
      QFile file(folder.filePath(QLatin1String(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      // JSON that breaks off inside a string, as after an interrupted write.
      file.write("{\"cut");
    }
    DevState state;
    state.setDataFolder(folder.path());
    QVERIFY(!state.hasDocument(QStringLiteral("files")));
    // Creating a session must replace the damaged file with a readable one, which the second state
    // then loads without a call to persist().
    const QString token = state.createSession(QStringLiteral("13800000001"));
    DevState again;
    again.setDataFolder(folder.path());
    QCOMPARE(again.phoneOfToken(token), QStringLiteral("13800000001"));
  }

  // Each fault does what it says: whether the route ran, and what the client gets.
  void faultSwitches_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("served");     // times the route ran
    QTest::addColumn<bool>("failed");    // the client got no whole answer
    QTest::addColumn<int>("status");     // else the HTTP status
    QTest::addColumn<int>("errorCode");  // and the envelope's error code (0: an ok envelope; -1: not JSON)
    QTest::newRow("delay") << "delay" << 600 << 1 << false << 200 << 0;
    // The request is cut off before the route runs, so nothing was written.
    QTest::newRow("drop") << "drop" << 0 << 0 << true << -1 << 0;
    // For this and the next three rows the route has run although the client got no whole answer:
    // the write is done, but the client cannot know it.
    QTest::newRow("lose") << "lose" << 0 << 1 << true << -1 << 0;
    QTest::newRow("half") << "half" << 0 << 1 << true << -1 << 0;
    QTest::newRow("hang") << "hang" << 0 << 1 << true << -1 << 0;
    QTest::newRow("stall") << "stall" << 0 << 1 << true << -1 << 0;
    // The service answers in place of the route; the envelope repeats the HTTP status as its error
    // code.
    QTest::newRow("status 503") << "status" << 503 << 0 << false << 503 << 503;
    QTest::newRow("status 401") << "status" << 401 << 0 << false << 401 << 401;
    // The error is in the envelope alone, under HTTP 200, so a client that looks only at the
    // status would miss it.
    QTest::newRow("envelope 401") << "envelope" << 401 << 0 << false << 200 << 401;
    QTest::newRow("malformed") << "malformed" << 0 << 0 << false << 200 << -1;
  }
  void faultSwitches() {
    QFETCH(QString, fault);
    QFETCH(int, value);
    QFETCH(int, served);
    QFETCH(bool, failed);
    QFETCH(int, status);
    QFETCH(int, errorCode);
    DevService service;
    QVERIFY(service.listen(0));
    CountingRoute route;
    route.install(service);
    // A value of 0 leaves out the equals sign. The delay row gives "thing.php?action=create
    // delay=600 count=1", the drop row "thing.php?action=create drop count=1".
    const QString text = QStringLiteral("thing.php?action=create %1%2 count=1").arg(fault, value ? u'=' + QString::number(value) : QString());
    QString why;
    const QList<DevFault> faults = DevFault::parseList(text, &why);
    QVERIFY2(faults.size() == 1, qPrintable(why));
    service.addFault(faults.first());
    const QUrl url(service.origin() + QStringLiteral("/service_app_3/api/thing.php"));

    // Another action of the endpoint is not touched.
    const Answer other = fetch("POST", url, R"({"action":"read"})");
    QCOMPARE(other.status, 200);
    // This request has passed through the route, so the counts below start from 1.
    QCOMPARE(route.served, 1);

    // Used by the delay row: of its 600 ms at least 540 must have passed, as whole numbers 600 * 9
    // / 10.
    QElapsedTimer clock;
    clock.start();
    // The limit of 1500 ms leaves room for the delay of 600 ms, yet ends a hanging or stalled
    // answer as failed.
    const Answer faulted = fetch("POST", url, R"({"action":"create"})", {}, std::chrono::milliseconds(1500));
    QCOMPARE(route.served, 1 + served);
    QCOMPARE(faulted.failed, failed);
    if (!failed) {
      QCOMPARE(faulted.status, status);
      const auto body = parsed(faulted.body);
      if (errorCode < 0) {
        QVERIFY(body.is_discarded());
      } else if (errorCode == 0) {
        QCOMPARE(body.value("status", ""), std::string("ok"));
      } else {
        QCOMPARE(body.value("errorCode", 0), errorCode);
        // The two 401 rows must carry the same message, whether the code came as HTTP status or in
        // the envelope.
        if (errorCode == 401) QCOMPARE(body.value("message", ""), std::string("登录状态已失效，请重新登录"));
      }
    }
    // The server's timer is a coarse one: it may fire up to 5 % early.
    if (fault == u"delay") QVERIFY2(clock.elapsed() >= value * 9 / 10, qPrintable(QString::number(clock.elapsed())));

    // Counted: the next one is answered as usual.
    QVERIFY(service.faults().isEmpty());
    const Answer after = fetch("POST", url, R"({"action":"create"})");
    QCOMPARE(after.status, 200);
    // The number in the answer comes from this very run of the route. After a delay it is 3, after
    // a drop 2, because the dropped request was not counted.
    QCOMPARE(parsed(after.body)["data"].value("served", 0), route.served);
  }

  void faultTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");  // faults read; -1: refused
    // An empty text is valid and gives no faults; it is not a refusal.
    QTest::newRow("empty") << "" << 0;
    // A semicolon separates the faults. The first is tied to an action and used up after two hits,
    // the second covers a whole path prefix for one method.
    QTest::newRow("two") << "file_spaces.php?action=files status=500 count=2; /ai/work/* delay=3000 method=get" << 2;
    QTest::newRow("unknown kind") << "file_spaces.php explode" << -1;
    QTest::newRow("status without value") << "file_spaces.php status" << -1;
    QTest::newRow("status out of range") << "file_spaces.php status=1000" << -1;
    QTest::newRow("count of zero") << "file_spaces.php drop count=0" << -1;
    // The part before the semicolon is blank and the other names a fault without an endpoint, so
    // the text as a whole is refused.
    QTest::newRow("no endpoint") << " ; delay=5" << -1;
    QTest::newRow("method not a word") << "/ai/work/* delay=5 method=ge\u0001\u008b" << -1;
  }
  void faultTexts() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QString why;
    const QList<DevFault> faults = DevFault::parseList(text, &why);
    // An empty list alone does not tell a refusal from an empty text, so a refusal must also give
    // a reason.
    if (count < 0) {
      QVERIFY(faults.isEmpty());
      QVERIFY(!why.isEmpty());
      return;
    }
    QCOMPARE(faults.size(), count);
    if (count == 2) {
      QCOMPARE(faults[0].action, QStringLiteral("files"));
      QCOMPARE(faults[0].remaining, 2);
      // Written as "get" in the text: the parser turns the method into upper case, the form that
      // requests use.
      QCOMPARE(faults[1].method, QByteArray("GET"));
      ServerRequest request;
      request.method = "GET";
      // The star covers several path segments, not just one.
      request.path = QStringLiteral("/ai/work/sessions/7/events");
      QVERIFY(faults[1].matches(request));
      request.method = "POST";
      QVERIFY(!faults[1].matches(request));
      request.path = QStringLiteral("/service_app_3/api/file_spaces.php");
      request.query = "action=files";
      // This fault names no method, so it matches the POST left over from above; path and action
      // decide.
      QVERIFY(faults[0].matches(request));
      request.query = "action=folders";
      QVERIFY(!faults[0].matches(request));
      // The endpoint has to match a whole file name: one that merely ends in the same text is
      // another endpoint.
      request.path = QStringLiteral("/service_app_3/api/other_file_spaces.php");
      request.query = "action=files";
      QVERIFY(!faults[0].matches(request));
    }
  }

  // The switches as requests of their own: faults set, listed and cleared, sessions expired.
  void switchesOverHttp() {
    DevService service;
    QVERIFY(service.listen(0));
    CountingRoute route;
    route.install(service);
    const QString token = service.state().createSession(QStringLiteral("13800000001"));
    const QString origin = service.origin();

    // "soon" is not a kind of fault; the request is refused and adds nothing.
    const Answer refused = fetch("POST", QUrl(origin + QStringLiteral("/dev/faults")), R"({"endpoint":"thing.php","fault":"soon"})");
    QCOMPARE(refused.status, 400);
    QVERIFY(service.faults().isEmpty());
    // An array sets several faults at once. Neither has a count, so both stay until they are
    // cleared.
    const Answer set = fetch("POST", QUrl(origin + QStringLiteral("/dev/faults")),
                             R"([{"endpoint":"thing.php","fault":"status","value":502},{"endpoint":"x.php","fault":"drop"}])");
    QCOMPARE(set.status, 200);
    // The suffix u keeps both sides of the comparison unsigned.
    QCOMPARE(parsed(set.body)["data"]["faults"].size(), 2u);
    QCOMPARE(fetch("GET", QUrl(origin + QStringLiteral("/service_app_3/api/thing.php"))).status, 502);
    QCOMPARE(fetch("GET", QUrl(origin + QStringLiteral("/service_app_3/api/thing.php"))).status, 502);  // until cleared
    QCOMPARE(parsed(fetch("GET", QUrl(origin + QStringLiteral("/dev/faults"))).body)["data"]["faults"].size(), 2u);
    QCOMPARE(fetch("DELETE", QUrl(origin + QStringLiteral("/dev/faults"))).status, 200);
    QCOMPARE(fetch("GET", QUrl(origin + QStringLiteral("/service_app_3/api/thing.php"))).status, 200);
    // The body may also carry the one-line text form, with a count of its own.
    const Answer text = fetch("POST", QUrl(origin + QStringLiteral("/dev/faults")), R"({"text":"thing.php envelope=401 count=1"})");
    QCOMPARE(text.status, 200);
    QCOMPARE(parsed(fetch("GET", QUrl(origin + QStringLiteral("/service_app_3/api/thing.php"))).body).value("errorCode", 0), 401);

    const Answer expired = fetch("POST", QUrl(origin + QStringLiteral("/dev/expire")), R"({"phone":"13800000001"})");
    // The answer tells how many sessions were ended.
    QCOMPARE(parsed(expired.body)["data"].value("expired", 0), 1);
    QVERIFY(service.state().phoneOfToken(token).isEmpty());
  }

  // A write repeated with its request id answers the first result and is not done again; a failed
  // first try, another id, another account or a read are not replayed.
  void repeatedRequestIdsAnswerTheFirstResult() {
    DevService service;
    QVERIFY(service.listen(0));
    // Counts what the route really did; a replayed answer leaves it unchanged. The handler refers
    // to it and to refuseNext by reference.
    int made = 0;
    bool refuseNext = false;
    service.on("POST", QStringLiteral("/service_app_3/api/make.php"), [&](const ServerRequest &) {
      if (refuseNext) {
        refuseNext = false;
        return DevService::error(QStringLiteral("暂时无法创建"), 500);
      }
      return DevService::ok({{"id", ++made}});
    });
    const QUrl url(service.origin() + QStringLiteral("/service_app_3/api/make.php"));
    // Two accounts, because a request id counts only within the account that sent it.
    const QByteArray mine = service.state().createSession(QStringLiteral("13800000001")).toUtf8();
    const QByteArray theirs = service.state().createSession(QStringLiteral("13900000011")).toUtf8();
    // Gives 0 when the answer holds no id; real ids start at 1.
    const auto idOf = [](const Answer &answer) { return parsed(answer.body)["data"].value("id", 0); };

    const Answer first = fetch("POST", url, R"({"action":"create_case","requestId":"r-1"})", mine);
    const Answer again = fetch("POST", url, R"({"action":"create_case","requestId":"r-1"})", mine);
    QCOMPARE(idOf(first), 1);
    // The whole body is the same, not just the id: the stored answer is sent again.
    QCOMPARE(again.body, first.body);
    QCOMPARE(made, 1);
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case","requestId":"r-2"})", mine)), 2);
    // The same id from another account is a new write, hence 3.
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case","requestId":"r-1"})", theirs)), 3);
    // Both spellings, requestId and request_id, are recognised.
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case","request_id":"r-9"})", mine)), 4);
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case","request_id":"r-9"})", mine)), 4);
    // Without an id nothing can be recognised as a repeat, so two equal requests make records 5
    // and 6.
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case"})", mine)), 5);
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case"})", mine)), 6);

    refuseNext = true;
    QCOMPARE(parsed(fetch("POST", url, R"({"action":"create_case","requestId":"r-3"})", mine).body).value("errorCode", 0), 500);
    // The failure was not stored under r-3, so the repeat reaches the route and makes record 7.
    QCOMPARE(idOf(fetch("POST", url, R"({"action":"create_case","requestId":"r-3"})", mine)), 7);
    QCOMPARE(made, 7);
  }

  // The time limit of a client ends a hung answer, and the retry with the same id gets what the
  // first one did: a create retried after a time-out makes one record.
  void aRetryAfterAHungAnswerMakesOneRecord() {
    DevService service;
    QVERIFY(service.listen(0));
    int made = 0;
    service.on("POST", QStringLiteral("/service_app_3/api/make.php"), [&](const ServerRequest &) {
      return DevService::ok({{"id", ++made}});
    });
    // Built directly instead of from text. No action is set, so it applies to the request below,
    // which names none.
    DevFault hang;
    hang.endpoint = QStringLiteral("make.php");
    hang.kind = DevFault::Kind::Hang;
    hang.remaining = 1;
    service.addFault(hang);
    const QUrl url(service.origin() + QStringLiteral("/service_app_3/api/make.php"));
    const QByteArray token = service.state().createSession(QStringLiteral("13800000001")).toUtf8();
    // The route has already run when the client gives up after 500 ms; only its answer is missing.
    const Answer timedOut = fetch("POST", url, R"({"requestId":"r-1"})", token, std::chrono::milliseconds(500));
    QVERIFY(timedOut.failed);
    const Answer retried = fetch("POST", url, R"({"requestId":"r-1"})", token);
    // The fault is used up by now, and the request id brings back the stored answer with id 1
    // instead of making record 2.
    QCOMPARE(parsed(retried.body)["data"].value("id", 0), 1);
    QCOMPARE(made, 1);
  }

  // Contents by digest, the same bytes once; past the cap the least recently read go first, and the
  // order of use survives a restart.
  void fileStoreKeepsContentsWithinItsCap() {
    QTemporaryDir folder;
    // Two contents of 400 bytes fit into the cap of 1000, three make 1200 and do not.
    const QByteArray a(400, 'a'), b(400, 'b'), c(400, 'c');
    QString keyA, keyB, keyC;
    {
      DevFileStore store;
      store.setFolder(folder.path());
      store.setCapacity(1000);
      keyA = store.put(a);
      // The key is the SHA-256 of the contents as lower-case hex; the store also uses it as the
      // file name.
      QCOMPARE(keyA, QStringLiteral("%1").arg(QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Sha256).toHex())));
      QCOMPARE(store.put(a), keyA);
      // Putting the same bytes again is not counted twice.
      QCOMPARE(store.totalBytes(), 400);
      // The pauses keep the times of use apart; with equal times the order of removal would be
      // open.
      QTest::qWait(20);
      keyB = store.put(b);
      QTest::qWait(20);
      QVERIFY(!store.pathOf(keyA).isEmpty());  // a is read: b is now the oldest
      QTest::qWait(20);
      // The total would be 1200 bytes, so b is dropped as the least recently used and 800 remain.
      keyC = store.put(c);
      QVERIFY(store.contains(keyA));
      QVERIFY(!store.contains(keyB));
      QVERIFY(store.contains(keyC));
      // The file itself is gone too, not just its entry.
      QVERIFY(!QFileInfo::exists(folder.filePath(keyB)));
      QFile kept(store.pathOf(keyC));
      QVERIFY(kept.open(QIODevice::ReadOnly));
      QCOMPARE(kept.readAll(), c);
    }
    DevFileStore again;
    again.setFolder(folder.path());
    // The new store finds the two remaining contents in the folder: 2 * 400 bytes.
    QCOMPARE(again.totalBytes(), 800);
    // Lowering the cap removes contents at once, without waiting for the next put().
    again.setCapacity(500);
    // a was read before c was written: a goes.
    QVERIFY(!again.contains(keyA));
    QVERIFY(again.contains(keyC));
  }

  // The map script's certificate and the pin a development build trusts stay in step when the
  // program is started by hand: the service publishes both, the program adds the pin to the web
  // engine's list (keeping one given already) and takes the address; an address off this machine,
  // or a pin that is not one, is not taken.
  void thePublishedMapScriptIsTrusted_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QByteArray>("flagsBefore");
    QTest::addColumn<QByteArray>("flagsAfter");
    QTest::addColumn<QString>("address");
    // A pin has the form of a SHA-256 digest in Base64, which is 44 characters; what was hashed
    // does not matter here.
    const QByteArray pin = QCryptographicHash::hash("key", QCryptographicHash::Sha256).toBase64();
    const QString local = QStringLiteral("https://127.0.0.1:18251/api?v=4.0");
    QTest::newRow("no flags") << local << pin << QByteArray() << "--ignore-certificate-errors-spki-list=" + pin << local;
    QTest::newRow("other flags kept") << local << pin << QByteArray("--no-sandbox")
                                      << "--no-sandbox --ignore-certificate-errors-spki-list=" + pin << local;
    // The new pin joins the existing switch after a comma; a second switch of the same name is not
    // added.
    QTest::newRow("joins a list") << local << pin << QByteArray("--ignore-certificate-errors-spki-list=old")
                                  << "--ignore-certificate-errors-spki-list=old," + pin << local;
    // A pin that is already listed is not added again, so the flags come out unchanged.
    QTest::newRow("already listed") << local << pin << "--ignore-certificate-errors-spki-list=" + pin
                                    << "--ignore-certificate-errors-spki-list=" + pin << local;
    // In this and the next two rows the empty address stands for a refusal.
    QTest::newRow("not on this machine") << QStringLiteral("https://192.0.2.7/api") << pin << QByteArray() << QByteArray()
                                         << QString();
    QTest::newRow("plain http") << QStringLiteral("http://127.0.0.1:18251/api") << pin << QByteArray() << QByteArray() << QString();
    // A comma separates entries in the flag, so this text would read as two of them.
    QTest::newRow("not a pin") << local << QByteArray("abc,def") << QByteArray() << QByteArray() << QString();
  }
  void thePublishedMapScriptIsTrusted() {
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, pin);
    QFETCH(QByteArray, flagsBefore);
    QFETCH(QByteArray, flagsAfter);
    QFETCH(QString, address);
    if (!veltro::BuildConfig::isDevelopmentBuild()) QSKIP("release builds read nothing of the development service");
    // applyDevelopmentEnvironment() gets no path, so the file has to be where the program looks
    // for it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/veltro_dev_service");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(veltro::dev::publishMapScript(folder, endpoint, pin));
    // Neither group nor others may read the published file.
    QCOMPARE(QFileInfo(folder + QStringLiteral("/map-script.json")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
    const QByteArray savedFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray savedEndpoint = qgetenv("VELTRO_DEV_MAP_SCRIPT_ENDPOINT");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flagsBefore);
    // With the variable unset, the address can come only from the published file or from the
    // built-in value.
    qunsetenv("VELTRO_DEV_MAP_SCRIPT_ENDPOINT");
    veltro::BuildConfig::clearOverrides();
    // Read after clearing the overrides and before applying the environment, to have the value
    // that a refusal must leave in place.
    const QString builtIn = veltro::BuildConfig::mapScriptEndpoint();
    veltro::BuildConfig::applyDevelopmentEnvironment();
    // The results are copied and the process-wide settings put back before the comparisons,
    // because a failing QCOMPARE returns at once and would leave the changes to later tests.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QString taken = veltro::BuildConfig::mapScriptEndpoint();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", savedFlags);
    if (!savedEndpoint.isNull()) qputenv("VELTRO_DEV_MAP_SCRIPT_ENDPOINT", savedEndpoint);
    veltro::BuildConfig::clearOverrides();
    QFile::remove(folder + QStringLiteral("/map-script.json"));
    // A refused file must change neither setting: the flags stay as they were and the endpoint
    // stays the built-in one.
    QCOMPARE(flags, address.isEmpty() ? flagsBefore : flagsAfter);
    QCOMPARE(taken, address.isEmpty() ? builtIn : address);
  }

  void bearerTokenParsing_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("token");
    QTest::newRow("plain") << QByteArray("Bearer abc") << "abc";
    QTest::newRow("scheme case") << QByteArray("bearer abc") << "abc";
    // Blanks are dropped around the header as well as between scheme and token.
    QTest::newRow("extra blanks") << QByteArray("  Bearer   abc  ") << "abc";
    QTest::newRow("empty token") << QByteArray("Bearer ") << "";
    // Another scheme gives an empty token, the same result as no header at all.
    QTest::newRow("other scheme") << QByteArray("Basic abc") << "";
    QTest::newRow("no header") << QByteArray() << "";
  }

  void bearerTokenParsing() {
    QFETCH(QByteArray, header);
    QFETCH(QString, token);
    ServerRequest request;
    // A null value stands for a request without the header, which differs from a header with an
    // empty value.
    if (!header.isNull()) request.headers.emplaceBack("Authorization", header);
    QCOMPARE(DevState::bearerToken(request), token);
  }
};

VELTRO_TEST_MAIN(DevServiceTest)
#include "dev_service_test.moc"
