// The presence service against a fake "member_presence.php" and a virtual clock: binding rules, the
// heartbeat and its queue, leaves, batches and their expiry, the foreground, loss of access.

#include "foundation/async/clock.h"
#include "await_task.h"
#include "endpoint_test.h"
#include "members/services/member_presence_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:12");

// A body that is no object or has no action gives an empty string, so such a request adds to none
// of the counts that the tests check.
QString actionOf(const ServerRequest &request) {
  if (request.method == "GET") return request.queryValue(QStringLiteral("action"));
  const Json body = requestJson(request);
  return body.is_object() && body.contains("action") ? json::qstr(body["action"].get<std::string>()) : QString();
}

ServerReply okReply(const Json &data) { return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}}); }

// The server time is the same in every batch, however far a test has moved the virtual clock.
Json batch(Json members) { return Json{{"serverTime", 1700000000}, {"members", std::move(members)}}; }

}  // namespace

// Two kinds of time meet here. Heartbeats and expiry follow the virtual clock and move only with
// advance(), while requests travel on their own and have to be waited for before they are counted.
class MemberPresenceServiceTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private:
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<MemberPresenceService> m_presence;
  // Answers for GET in order, with the last one repeating; an empty list answers with an empty
  // batch. The handler shares the list, so replies appended after init() still reach it.
  std::shared_ptr<QList<ServerReply>> m_batchReplies;
  // The one answer to every POST, heartbeat and leave alike. The handler reads it when a request
  // arrives, so a test can change it after init().
  ServerReply m_writeReply = okReply(Json::object());

  QStringList actions() {
    QStringList list;
    for (const ServerRequest &request : service().requests()) list << actionOf(request);
    return list;
  }
  // Counts from the full request log on each call, which is what lets QTRY_COMPARE poll it until a
  // request has arrived.
  int count(const QString &action) { return static_cast<int>(actions().count(action)); }
  MemberPresenceService &presence() { return *m_presence; }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_clock = std::make_unique<async::FakeClock>();
    m_batchReplies = std::make_shared<QList<ServerReply>>();
    // The handler captures this copy of the pointer, so it keeps the list of its own test even
    // when init() gives the member a new one.
    auto batches = m_batchReplies;
    service().on("GET", apiPath("member_presence.php"), [batches](const ServerRequest &) {
      if (batches->isEmpty()) return okReply(batch(Json::array()));
      return batches->size() > 1 ? batches->takeFirst() : batches->first();
    });
    service().on("POST", apiPath("member_presence.php"), [this](const ServerRequest &) { return m_writeReply; });
    // QTest runs all functions on one object, so an error reply left by accessLossUnbinds() would
    // otherwise still be in force in the next test.
    m_writeReply = okReply(Json::object());
    m_presence = std::make_unique<MemberPresenceService>(*m_clock);
  }
  void cleanup() {
    // The presence service was built on *m_clock, so it has to be destroyed before the clock is.
    m_presence.reset();
    m_clock.reset();
    stopService();
    BuildConfig::clearOverrides();
  }

  // A binding needs a lower-case member context with a positive number, no leading zero, and a
  // token that isn't empty.
  void onlyMemberContextsBind_data() {
    QTest::addColumn<QString>("contextId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("binds");
    QTest::newRow("member") << kContext << "t" << true;
    QTest::newRow("personal") << "personal" << "t" << false;
    QTest::newRow("zero") << "org_member:0" << "t" << false;
    QTest::newRow("leading zero") << "org_member:01" << "t" << false;
    QTest::newRow("upper case") << "ORG_MEMBER:3" << "t" << false;
    QTest::newRow("empty token") << kContext << "" << false;
  }
  void onlyMemberContextsBind() {
    QFETCH(QString, contextId);
    QFETCH(QString, token);
    QFETCH(bool, binds);
    presence().bind(contextId, token);
    QCOMPARE(presence().canRead(contextId), binds);
    // The timer must follow the binding: a refused pair may not leave a heartbeat running.
    QCOMPARE(presence().heartbeatTimerActive(), binds);
    if (binds) {
      QVERIFY(service().waitForRequests(1));
      const ServerRequest request = service().lastRequest();
      QCOMPARE(request.method, QByteArray("POST"));
      const Json body = requestJson(request);
      QCOMPARE(json::qstr(body["action"].get<std::string>()), QStringLiteral("heartbeat"));
      QCOMPARE(json::qstr(body["contextId"].get<std::string>()), contextId);
      QCOMPARE(json::qstr(body["instanceId"].get<std::string>()), presence().instanceId());
      QCOMPARE(json::qstr(body["deviceKind"].get<std::string>()), QStringLiteral("computer"));
      QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + token.toUtf8());
      QCOMPARE(request.header("x-veltro-identity-context"), contextId.toUtf8());
      QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    } else {
      // Nothing is expected here that could be waited for. Settling first gives a stray request
      // the chance to show up before the count is compared with zero.
      settle();
      QCOMPARE(service().requests().size(), 0);
    }
  }

  // The same pair twice sends one heartbeat; every 30 s brings the next; a rebind sends the leave
  // of the old pair before the new pair's heartbeat.
  void heartbeatsAndLeavesRunInOrder() {
    presence().bind(kContext, QStringLiteral("a"));
    presence().bind(kContext, QStringLiteral("a"));
    QVERIFY(service().waitForRequests(1));
    // A second heartbeat from the repeated bind() would arrive late, so the count is checked only
    // after settling.
    settle();
    QCOMPARE(count(QStringLiteral("heartbeat")), 1);
    m_clock->advance(30s);
    QVERIFY(service().waitForRequests(2));
    QCOMPARE(count(QStringLiteral("heartbeat")), 2);

    presence().bind(QStringLiteral("org_member:13"), QStringLiteral("b"));
    // Two heartbeats are already recorded, so four means the leave at index 2 and the new pair's
    // heartbeat at index 3.
    QVERIFY(service().waitForRequests(4));
    const QList<ServerRequest> requests = service().requests();
    QCOMPARE(actionOf(requests.at(2)), QStringLiteral("leave"));
    // The leave must carry the token of the pair it ends, although the service is bound to the new
    // pair by the time it is sent.
    QCOMPARE(requests.at(2).header("authorization"), QByteArray("Bearer a"));
    QCOMPARE(actionOf(requests.at(3)), QStringLiteral("heartbeat"));
    QCOMPARE(requests.at(3).header("x-veltro-identity-context"), QByteArray("org_member:13"));
  }

  // Both 401 and 403 end the binding. A 500 says nothing about access, so the binding stays.
  void accessLossUnbinds_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("unbinds");
    QTest::newRow("403") << 403 << true;
    QTest::newRow("401") << 401 << true;
    QTest::newRow("500") << 500 << false;
  }
  void accessLossUnbinds() {
    QFETCH(int, status);
    QFETCH(bool, unbinds);
    // Set before bind(), because binding sends the first heartbeat at once and its answer is the
    // one under test.
    m_writeReply = FakeReply::json(status, Json{{"status", "error"}, {"message", "x"}});
    presence().bind(kContext, QStringLiteral("a"));
    QVERIFY(service().waitForRequests(1));
    if (unbinds) {
      QTRY_VERIFY(!presence().boundContextId());
      QVERIFY(!presence().canRead(kContext));
    } else {
      settle();
      QCOMPARE(presence().boundContextId(), std::optional<QString>(kContext));
    }
  }

  // Statuses with their validity (0 is unknown at once, 600 lasts 90 s), a missing user turns
  // unknown, an id never asked for is skipped, the later of two entries wins.
  void batchSetsStatusesUntilTheyExpire() {
    presence().bind(kContext, QStringLiteral("a"));
    m_batchReplies->append(okReply(batch(Json::array({
        Json{{"userId", 5}, {"status", "computer"}, {"validForSeconds", 600}},
        Json{{"userId", 6}, {"status", "phone"}, {"validForSeconds", 0}},
        Json{{"userId", 7}, {"status", "offline"}, {"validForSeconds", 30}},
        Json{{"userId", 7}, {"status", "browser"}, {"validForSeconds", 30}},
        Json{{"userId", 99}, {"status", "computer"}, {"validForSeconds", 30}},
    }))));
    QSignalSpy changed(&presence(), &MemberPresenceService::changed);
    // The ids 5, 6, 7, 7, 0, 8 go out as 5,6,7,8: the repeat and the zero are dropped and the
    // order is kept.
    awaitTask(presence().refresh({5, 6, 7, 7, 0, 8}, kContext));
    QVERIFY(changed.count() >= 1);
    // The log also holds the heartbeat from bind(), so only the GET requests are looked at.
    const ServerRequest request = service().requests("GET", apiPath("member_presence.php")).last();
    QCOMPARE(queryText(request), QStringLiteral("action=batch&contextId=org_member:12&userIds=5,6,7,8"));
    QCOMPARE(presence().statusFor(5, kContext), MemberPresence::computer);
    QCOMPARE(presence().statusFor(6, kContext), MemberPresence::unknown);
    QCOMPARE(presence().statusFor(7, kContext), MemberPresence::browser);
    QCOMPARE(presence().statusFor(8, kContext), MemberPresence::unknown);
    QCOMPARE(presence().statusFor(99, kContext), MemberPresence::unknown);
    // Statuses belong to the context they were read for; the same user under another one is
    // unknown.
    QCOMPARE(presence().statusFor(5, QStringLiteral("org_member:13")), MemberPresence::unknown);

    // User 7 was valid for 30 seconds and is unknown at exactly 30, so the end itself no longer
    // counts as valid. At 30 + 60 = 90 seconds the same happens to user 5, whose 600 was cut to
    // 90.
    m_clock->advance(30s);
    QCOMPARE(presence().statusFor(7, kContext), MemberPresence::unknown);
    QCOMPARE(presence().statusFor(5, kContext), MemberPresence::computer);
    m_clock->advance(60s);
    QCOMPARE(presence().statusFor(5, kContext), MemberPresence::unknown);
    // Expired entries have to leave the cache and not just read as unknown.
    QCOMPARE(presence().cachedCount(), 0);
  }

  // A malformed member fails the whole batch and keeps the earlier statuses.
  void badBatchKeepsEarlierStatuses() {
    presence().bind(kContext, QStringLiteral("a"));
    m_batchReplies->append(okReply(batch(Json::array({Json{{"userId", 5}, {"status", "phone"}, {"validForSeconds", 60}}}))));
    // The user id is text here, and that alone makes the member malformed. Its status differs from
    // the first batch, so using it by mistake would show.
    m_batchReplies->append(okReply(batch(Json::array({Json{{"userId", "5"}, {"status", "offline"}, {"validForSeconds", 60}}}))));
    for (int round = 0; round < 2; ++round) {
      // The second round meets the malformed batch, and refresh() has to complete without
      // throwing.
      awaitTask(presence().refresh({5}, kContext));
    }
    // Two requests prove that the second batch was really fetched, so the phone status below
    // survived it.
    QCOMPARE(service().requests("GET", apiPath("member_presence.php")).size(), 2);
    QCOMPARE(presence().statusFor(5, kContext), MemberPresence::phone);
  }

  // The background clears statuses, stops heartbeats and sends a leave; inactive keeps running.
  void backgroundClearsAndLeaves() {
    presence().bind(kContext, QStringLiteral("a"));
    m_batchReplies->append(okReply(batch(Json::array({Json{{"userId", 5}, {"status", "phone"}, {"validForSeconds", 60}}}))));
    awaitTask(presence().refresh({5}, kContext));
    presence().didChangeAppLifecycleState(AppLifecycleState::inactive);
    QCOMPARE(presence().statusFor(5, kContext), MemberPresence::phone);
    presence().didChangeAppLifecycleState(AppLifecycleState::hidden);
    QCOMPARE(presence().statusFor(5, kContext), MemberPresence::unknown);
    QVERIFY(!presence().canRead(kContext));
    QVERIFY(!presence().heartbeatTimerActive());
    QTRY_COMPARE(count(QStringLiteral("leave")), 1);
    // Sixty seconds would bring two more heartbeats if the timer were still running.
    m_clock->advance(60s);
    settle();
    QCOMPARE(count(QStringLiteral("heartbeat")), 1);
    // No new bind() is needed: the pair is remembered through the background, and coming back
    // sends a heartbeat for it.
    presence().didChangeAppLifecycleState(AppLifecycleState::resumed);
    QTRY_COMPARE(count(QStringLiteral("heartbeat")), 2);
  }

  void disposeLeavesOnce() {
    presence().bind(kContext, QStringLiteral("a"));
    presence().dispose();
    // Binding after dispose() must do nothing. If it took effect, a second heartbeat would be
    // counted below.
    presence().bind(QStringLiteral("org_member:13"), QStringLiteral("b"));
    QTRY_COMPARE(count(QStringLiteral("leave")), 1);
    settle();
    QCOMPARE(count(QStringLiteral("heartbeat")), 1);
    QVERIFY(!presence().canRead(kContext));
  }
};

VELTRO_TEST_MAIN(MemberPresenceServiceTest)
#include "member_presence_service_test.moc"
