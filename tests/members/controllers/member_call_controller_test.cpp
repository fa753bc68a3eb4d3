// The call controller against a fake "member_calls.php", the fake media and a virtual clock: the
// incoming poll, placing and answering, the signalling order, the connected report, the failed poll
// count (a 5xx counts like a lost network), signals a side must not take, the media grace timer,
// ending, claimed calls, controls and disposal.

#include "await_task.h"
#include "endpoint_test.h"
#include "fake_member_call_media.h"
#include "members/controllers/member_call_controller.h"
#include "foundation/async/clock.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::members::test;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The context used unless a test passes its own to make(). With "personal" instead, the service
// sends no request at all.
const QString kContext = QStringLiteral("org_member:12");
constexpr qint64 kCaller = 1;
constexpr qint64 kCallee = 2;

// Wraps the data in the success envelope, {"status": "ok", "data": ...}, with HTTP status 200.
ServerReply okReply(const Json &data) { return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}}); }

// The server's side of one call, answering every action of the endpoint.
struct FakeCallEndpoint {
  // The one call both sides talk about. Handlers and tests change it in place and the standard
  // replies serialize its current value, so setting "state" here is how a test plays the other
  // party. It starts 5 s old: created at 10:00:00 with the server time at 10:00:05.
  Json call{{"callId", "c1"},        {"conversationId", 5}, {"unitId", 1},        {"callerUserId", kCaller},
            {"calleeUserId", kCallee}, {"mediaType", "video"}, {"state", "ringing"}, {"createdAt", "2026-12-19T10:00:00Z"},
            {"ownedByDevice", true}};
  QString serverTime = QStringLiteral("2026-12-19T10:00:05Z");
  // Delivered by one normal "get" and then cleared. A reply taken from getReplies leaves these
  // signals waiting for a later one.
  Json pending = Json::array();  // signals for the next "get"
  QList<ServerReply> getReplies;  // taken first by "get"
  // Removed when used, so the second request for the same action gets the standard reply again.
  QMap<QString, ServerReply> once;  // one reply for an action
  Json polled = Json::array();
  QList<Json> posts;
  QStringList actions;

  ServerReply handle(const ServerRequest &request) {
    const bool post = request.method == "POST";
    const Json body = post ? requestJson(request) : Json::object();
    // A POST names its action in the JSON body and a GET in the query string. Both end up in the
    // same log, so count() covers either kind.
    const QString action = post ? json::qstr(body["action"].get<std::string>()) : request.queryValue(QStringLiteral("action"));
    actions << action;
    if (post) posts << body;
    // Returns before any state change below. A refused "accept", for example, leaves the call
    // ringing, although the request has already been logged.
    if (once.contains(action)) return once.take(action);
    if (action == u"poll") return okReply(Json{{"calls", polled}});
    if (action == u"ice_config") return okReply(Json{{"iceServers", Json::array()}, {"relayConfigured", false}});
    if (action == u"get") {
      if (!getReplies.isEmpty()) return getReplies.takeFirst();
      Json signals = pending;
      pending = Json::array();
      const qint64 after = request.queryValue(QStringLiteral("afterSignalId")).toLongLong();
      // The cursor moves to the id of the last signal, or stays at the value the client sent when
      // there is none. Signals with ids 4 and 6 give 6, so a test must list them in ascending
      // order.
      const qint64 next = signals.empty() ? after : signals.back()["id"].get<qint64>();
      return okReply(Json{{"call", call}, {"signals", signals}, {"nextAfterSignalId", next}, {"hasMore", false},
                          {"serverTime", json::str(serverTime)}});
    }
    if (action == u"signal") return okReply(Json::object());
    if (action == u"end") call["state"] = "ended";
    if (action == u"accept") call["state"] = "connecting";
    // The fixed connectedAt lets a test compute the call's length from serverTime: 10:00:12 gives
    // 2 s.
    if (action == u"connected") {
      call["state"] = "connected";
      call["connectedAt"] = "2026-12-19T10:00:10Z";
    }
    // Shared by the actions that answer with the call itself. Those without a branch above, such
    // as "create" and "heartbeat", return it unchanged.
    return okReply(Json{{"call", call}});
  }
  [[nodiscard]] int count(const QString &action) const { return static_cast<int>(actions.count(action)); }
  [[nodiscard]] QStringList sentSignals() const {
    // Collects the types in the order they were posted, so that tests can compare the whole
    // signalling sequence and not just its members.
    QStringList types;
    for (const Json &post : posts)
      if (post["action"] == "signal") types << json::qstr(post["type"].get<std::string>());
    return types;
  }
  [[nodiscard]] std::optional<Json> lastPost(const QString &action) const {
    // Searches from the newest post backwards. The result is empty if the action was never posted,
    // and the tests' value() call then throws.
    for (auto it = posts.crbegin(); it != posts.crend(); ++it)
      if (json::qstr((*it)["action"].get<std::string>()) == action) return *it;
    return std::nullopt;
  }
};

ServerReply failure(int status, const QString &message = QStringLiteral("通话服务暂时不可用"), const QString &key = {}) {
  Json body{{"status", "error"}, {"message", json::str(message)}};
  // The key is left out altogether when none is given, so the reply then carries only the status
  // and the message.
  if (!key.isEmpty()) body["errorKey"] = json::str(key);
  return FakeReply::json(status, body);
}

}  // namespace

// Drives a real controller and service against a local HTTP endpoint. Polling and grace timers
// follow the fake clock, while requests and replies take real time. A test therefore advances the
// clock, then waits for the effect before it advances again.
class MemberCallControllerTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private:
  // The controller keeps using this clock after construction, so the clock has to be destroyed
  // after it.
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<FakeCallEndpoint> m_server;
  // The object most recently made by the factory in make(), and null until the controller first
  // asks for one. Sharing it lets a test script it and still inspect it once the controller has
  // let go.
  std::shared_ptr<FakeMemberCallMedia> m_media;
  std::unique_ptr<MemberCallController> m_controller;
  int m_mediaMade = 0;

  MemberCallController &make(qint64 userId, const QString &context = kContext) {
    auto service = std::make_shared<MemberCallService>(context, kTestToken);
    // Replaces any earlier controller, so a reference returned by a previous call is no longer
    // valid.
    m_controller = std::make_unique<MemberCallController>(
        userId, service,
        [this] {
          ++m_mediaMade;
          m_media = std::make_shared<FakeMemberCallMedia>();
          return m_media;
        },
        *m_clock);
    return *m_controller;
  }
  static MemberConversation conversation() { return MemberConversation{.id = 5}; }
  // The caller with a placed call that the callee has accepted and whose offer went out.
  bool placeAndConnectPeer() {
    // Returns false as soon as one wait runs out, which is why callers wrap it in QVERIFY before
    // they use m_controller or m_media.
    MemberCallController &calls = make(kCaller);
    startTask(calls.startOutgoing(conversation(), MemberCallKind::video));
    // All four conditions matter: the call is known, a first "get" was made, placing is over and
    // no poll is running. Advancing the clock earlier could fall into a running poll and have no
    // effect.
    if (!waitFor([&] {
          return calls.call().has_value() && m_server->count(QStringLiteral("get")) >= 1 && !calls.starting() &&
                 !calls.callPollRunning();
        }))
      return false;
    // Plays the callee's acceptance; the controller learns of it with its next "get".
    m_server->call["state"] = "connecting";
    // A tick that finds the first poll still running does nothing; the next one prepares the peer.
    for (int i = 0; i < 3 && !m_server->sentSignals().contains(QStringLiteral("offer")); ++i) {
      // Taken before the clock moves, so only a "get" caused by this step can satisfy the wait.
      const int before = m_server->count(QStringLiteral("get"));
      m_clock->advance(2s);
      if (!waitFor([&] { return m_server->count(QStringLiteral("get")) > before && !calls.callPollRunning(); })) return false;
    }
    // The offer is a separate request that may arrive after the poll that led to it has finished,
    // so it gets a wait of its own.
    return waitFor([&] { return m_server->sentSignals().contains(QStringLiteral("offer")); });
  }
  void tick(int polls = 1) {
    for (int i = 0; i < polls; ++i) {
      // One round is 2 s of virtual time and one completed "get"; tick(5) therefore covers 10 s.
      // Waiting for the poll to finish as well keeps the next step from meeting a running one.
      const int before = m_server->count(QStringLiteral("get"));
      m_clock->advance(2s);
      QVERIFY(waitFor([&] {
        return m_server->count(QStringLiteral("get")) > before && !(m_controller && m_controller->callPollRunning());
      }));
    }
  }

 private Q_SLOTS:
  void init() {
    // Qt Test runs this before each test function and each data row, so no call state, log or
    // clock carries over. The service must be running before the handlers below are registered.
    QVERIFY(startService());
    m_clock = std::make_unique<async::FakeClock>();
    m_server = std::make_unique<FakeCallEndpoint>();
    m_mediaMade = 0;
    // The handlers reach the endpoint through the member pointer. Both methods share one object,
    // so a state changed by a POST is what the next GET reports.
    service().on("POST", apiPath("member_calls.php"), [this](const ServerRequest &r) { return m_server->handle(r); });
    service().on("GET", apiPath("member_calls.php"), [this](const ServerRequest &r) { return m_server->handle(r); });
  }
  void cleanup() {
    // The controller goes first because it still refers to the clock and talks to the service,
    // both of which are torn down further down.
    m_controller.reset();
    settle();
    m_media.reset();
    m_clock.reset();
    stopService();
    BuildConfig::clearOverrides();
  }

  // Not an organization member: no poll ever; placing opens the media, fails at create and closes it.
  void personalIdentityStaysSilent() {
    MemberCallController &calls = make(kCaller, QStringLiteral("personal"));
    calls.start();
    // Longer than two of the 4 s poll intervals, so a poll that had been scheduled would show up
    // as a request.
    m_clock->advance(10s);
    settle();
    QCOMPARE(service().requests().size(), 0);
    QSignalSpy results(&calls, &MemberCallController::result);
    awaitTask(calls.startOutgoing(conversation(), MemberCallKind::voice));
    QCOMPARE(m_media->calls.first(), QStringLiteral("open:voice"));
    QVERIFY(m_media->closed);
    QCOMPARE(calls.message(), QStringLiteral("登录或工作组织已切换"));
    QVERIFY(calls.isIdle());
    // Placing still ends with exactly one result, although nothing ever reached the server.
    QCOMPARE(results.size(), 1);
    QCOMPARE(service().requests().size(), 0);
  }

  // Only the first ringing call for this user is offered; when the caller gives up it goes, and
  // so does the last action's error.
  void incomingPollOffersFirstRinging() {
    Json first = m_server->call;
    first["callId"] = "a";
    Json second = m_server->call;
    second["callId"] = "b";
    Json mine = m_server->call;
    mine["callId"] = "x";
    // Addressed to user 99 and placed first in the list, so a controller that simply took the
    // first entry would offer "x" instead of "a".
    mine["calleeUserId"] = 99;
    m_server->polled = Json::array({mine, first, second});
    MemberCallController &calls = make(kCallee);
    calls.start();
    QTRY_VERIFY(calls.incomingCall().has_value());
    QCOMPARE(calls.incomingCall()->callId, QStringLiteral("a"));
    // The refused reject sets an action error, which gives the empty poll below something to clear
    // along with the call.
    m_server->once.insert(QStringLiteral("reject"), failure(409, QStringLiteral("来电已结束")));
    awaitTask(calls.rejectIncoming(*calls.incomingCall()));
    QCOMPARE(calls.actionError(), QStringLiteral("来电已结束"));
    m_server->polled = Json::array();
    // One interval of the incoming poll. It now returns an empty list, which removes the offered
    // call.
    m_clock->advance(4s);
    QTRY_VERIFY(!calls.incomingCall().has_value());
    QVERIFY(!calls.actionError().has_value());
    // Loss of access stops the incoming poll.
    m_server->once.insert(QStringLiteral("poll"), failure(401, QStringLiteral("登录已失效")));
    m_clock->advance(4s);
    QTRY_VERIFY(!calls.incomingPollActive());
    const int polls = m_server->count(QStringLiteral("poll"));
    // Three intervals with no further request show that the poll has stopped and was not merely
    // delayed.
    m_clock->advance(12s);
    settle();
    QCOMPARE(m_server->count(QStringLiteral("poll")), polls);
  }

  // The incoming poll runs while the window is shown, focused or not, and stops while it is
  // minimised or hidden; coming back polls at once.
  void incomingPollFollowsTheWindow_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("polls");
    QTest::newRow("resumed") << int(AppLifecycleState::resumed) << true;
    QTest::newRow("inactive (another application has the focus)") << int(AppLifecycleState::inactive) << true;
    QTest::newRow("hidden (minimised)") << int(AppLifecycleState::hidden) << false;
  }
  void incomingPollFollowsTheWindow() {
    QFETCH(int, state);
    QFETCH(bool, polls);
    MemberCallController &calls = make(kCallee);
    calls.start();
    // The first poll comes from start() itself; the clock has not moved yet.
    QTRY_COMPARE(m_server->count(QStringLiteral("poll")), 1);
    calls.didChangeAppLifecycleState(static_cast<AppLifecycleState>(state));
    for (int i = 1; i <= 3; ++i) {
      // A poll that is still running could swallow the next interval, and the count would then
      // fall short.
      QTRY_VERIFY(!calls.incomingPollRunning());
      m_clock->advance(4s);
      if (polls) QTRY_COMPARE(m_server->count(QStringLiteral("poll")), 1 + i);
    }
    settle();
    // One poll from the start plus three intervals makes 4; while hidden it stays at the first
    // one.
    QCOMPARE(m_server->count(QStringLiteral("poll")), polls ? 4 : 1);
    calls.didChangeAppLifecycleState(AppLifecycleState::resumed);
    // The clock is not advanced here, so the second request can only come from the return to the
    // foreground.
    if (!polls) QTRY_COMPARE(m_server->count(QStringLiteral("poll")), 2);
  }

  // The caller: no peer while ringing; offer after the callee accepted; answer and candidates in
  // order; "connected" once, only after sound arrived; heartbeats at most every 8 s.
  void callerExchange() {
    MemberCallController &calls = make(kCaller);
    startTask(calls.startOutgoing(conversation(), MemberCallKind::video));
    QTRY_VERIFY(calls.call().has_value() && m_server->count(QStringLiteral("get")) >= 1 && !calls.callPollRunning());
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("create")).value()["mediaType"].get<std::string>()),
             QStringLiteral("video"));
    // The server still says "ringing", so this poll must not fetch the ICE configuration, the
    // first step towards a peer.
    tick();
    QCOMPARE(m_server->count(QStringLiteral("ice_config")), 0);
    QCOMPARE(calls.ringingStatus(), QStringLiteral("正在呼叫"));
    // The call is now 12 s old by the server's time instead of 5 s, which switches the ringing
    // text. The virtual clock alone does not decide this.
    m_server->serverTime = QStringLiteral("2026-12-19T10:00:12Z");
    tick();
    QCOMPARE(calls.ringingStatus(), QStringLiteral("对方可能不在线"));

    m_server->call["state"] = "connecting";
    tick();
    QTRY_VERIFY(m_server->sentSignals().contains(QStringLiteral("offer")));
    // Entry 0 is the "open" made while placing. Then comes the connection with the 0 ICE servers
    // the endpoint returned, and only after it the offer.
    QCOMPARE(m_media->calls.mid(1, 2), (QStringList{QStringLiteral("connect:0"), QStringLiteral("offer")}));
    m_media->reportCandidate(QStringLiteral("candidate:1"));
    m_media->reportCandidate(QStringLiteral("candidate:2"));
    QTRY_COMPARE(m_server->sentSignals(), (QStringList{QStringLiteral("offer"), QStringLiteral("ice"), QStringLiteral("ice")}));

    // The ids 4 and 6 leave a gap on purpose: the cursor has to follow the ids, not count the
    // signals, so it ends at 6.
    m_server->pending = Json::array({Json{{"id", 4}, {"type", "answer"}, {"payload", {{"sdp", "v=0 answer"}}}},
                                     Json{{"id", 6}, {"type", "ice"}, {"payload", {{"candidate", "c"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}}});
    tick();
    QTRY_COMPARE(calls.signalCursor(), 6);
    QVERIFY(m_media->remoteAnswer.has_value());
    QCOMPARE(m_media->remoteCandidates.size(), 1);

    // A connection alone is not enough. The report to the server also needs received sound, which
    // is still off for the next poll.
    m_media->reportConnection(true);
    tick();
    QCOMPARE(m_server->count(QStringLiteral("connected")), 0);  // no sound yet
    m_media->receivedSound = true;
    tick();
    QTRY_COMPARE(m_server->count(QStringLiteral("connected")), 1);
    QTRY_VERIFY(calls.call() && calls.call()->state == MemberCallState::connected);
    // A short drop and recovery must not lead to a second "connected" report; the count is checked
    // again after five more polls.
    m_media->reportConnection(false);
    m_media->reportConnection(true);
    tick(5);
    QCOMPARE(m_server->count(QStringLiteral("connected")), 1);
    // 12 polls over about 24 s of virtual time.
    QVERIFY(m_server->count(QStringLiteral("heartbeat")) <= 4);
    // A heartbeat with each poll would give about 12. The two bounds show that it is spaced out
    // but still keeps going.
    QVERIFY(m_server->count(QStringLiteral("heartbeat")) >= 3);
    // Server time 10:00:12, connected at 10:00:10.
    QCOMPARE(calls.elapsedSeconds(), 2);

    QSignalSpy results(&calls, &MemberCallController::result);
    // The second call starts while the first is unfinished. Both must complete, yet they share one
    // "end" request and one result.
    const auto first = startTask(calls.end());
    const auto second = startTask(calls.end());
    QTRY_VERIFY(first->done && second->done);
    QCOMPARE(m_server->count(QStringLiteral("end")), 1);
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()), QStringLiteral("hangup"));
    QVERIFY(m_media->closed);
    QCOMPARE(results.size(), 1);
    QVERIFY(calls.isIdle());
  }

  // A side that gets the signal only the other side may take ends the call; the cursor stays.
  void signalsASideMustNotTake_data() {
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<QString>("type");
    QTest::newRow("caller gets an offer") << kCaller << QStringLiteral("offer");
    QTest::newRow("callee gets an answer") << kCallee << QStringLiteral("answer");
    QTest::newRow("unknown type") << kCaller << QStringLiteral("bye");
  }
  void signalsASideMustNotTake() {
    QFETCH(qint64, userId);
    QFETCH(QString, type);
    MemberCallController &calls = make(userId);
    // Each side is first brought to the point where it handles signals: the caller has sent its
    // offer, the callee has finished accepting. Otherwise the bad signal might go unhandled for
    // another reason.
    if (userId == kCaller) {
      startTask(calls.startOutgoing(conversation(), MemberCallKind::voice));
      QTRY_VERIFY(calls.call().has_value() && !calls.starting() && m_server->count(QStringLiteral("get")) >= 1 &&
                  !calls.callPollRunning());
      m_server->call["state"] = "connecting";
      tick();
      QTRY_VERIFY(m_server->sentSignals().contains(QStringLiteral("offer")));
    } else {
      startTask(calls.acceptIncoming(conversation(), MemberCall::fromJson(m_server->call)));
      QTRY_VERIFY(!calls.accepting() && calls.call().has_value());
      QVERIFY(!m_server->sentSignals().contains(QStringLiteral("offer")));
    }
    const qint64 cursor = calls.signalCursor();
    // Had the signal been taken, the cursor would have moved to 9. The last check compares it with
    // the value saved above.
    m_server->pending = Json::array({Json{{"id", 9}, {"type", json::str(type)}, {"payload", {{"sdp", "v=0"}}}}});
    QSignalSpy results(&calls, &MemberCallController::result);
    m_clock->advance(2s);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(calls.message(), QStringLiteral("通话信令无效"));
    // Ending because of a bad signal is also reported to the server, with a reason that differs
    // from a normal hangup.
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()),
             QStringLiteral("connection_failed"));
    QCOMPARE(calls.signalCursor(), cursor);
  }

  // The callee answers the caller's offer once its peer is ready; an offer fetched while the
  // accept still runs comes again later.
  void calleeAnswersOffer() {
    // The offer is already waiting when the callee accepts, so the first "get" can bring it before
    // the peer exists.
    m_server->pending = Json::array({Json{{"id", 3}, {"type", "offer"}, {"payload", {{"sdp", "v=0 offer"}}}}});
    MemberCallController &calls = make(kCallee);
    awaitTask(calls.acceptIncoming(conversation(), MemberCall::fromJson(m_server->call)));
    QTRY_COMPARE(m_server->sentSignals(), QStringList{QStringLiteral("answer")});
    // The cursor reaches the offer's id, 3, so the offer counts as handled only once the answer
    // has been made.
    QCOMPARE(calls.signalCursor(), 3);
    // The callee only answers; its own media must never be asked for an offer.
    QVERIFY(!m_media->calls.contains(QStringLiteral("offer")));
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("signal")).value()["payload"]["sdp"].get<std::string>()),
             QStringLiteral("v=0 answer"));
  }

  // Two failures in a row are ridden out; the third in a row ends the call.
  // A refusal below 500 ends it at once.
  void failedPollsAreCounted() {
    QVERIFY(placeAndConnectPeer());
    MemberCallController &calls = *m_controller;
    // A gateway's 502 and a page the model cannot read count like a lost network.
    m_server->getReplies = {failure(502, QStringLiteral("Bad Gateway")), okReply(Json{{"call", Json{{"callId", "c1"}}}})};
    // Each poll takes one prepared reply: the 502 brings the count to 1 and the unreadable call to
    // 2. The list is then empty and the next "get" succeeds.
    tick(2);
    QTRY_COMPARE(calls.failedPolls(), 2);
    QCOMPARE(calls.message(), QStringLiteral("网络连接不稳定，正在尝试恢复"));
    QVERIFY(calls.call().has_value());
    tick();
    // One good poll resets the count and clears the warning, so the two earlier failures no longer
    // count.
    QTRY_COMPARE(calls.failedPolls(), 0);
    QVERIFY(!calls.message().has_value());
    // Counting starts from 0 again, so the call ends at the third of these. Without the reset, the
    // first one would already have ended it.
    m_server->getReplies = {failure(503), failure(500, QStringLiteral("<html>")), failure(502)};
    QSignalSpy results(&calls, &MemberCallController::result);
    tick(3);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(calls.message(), QStringLiteral("网络已中断，通话已结束"));
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()), QStringLiteral("network_lost"));
  }
  void refusalEndsTheCall_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("reason");
    // The status chooses the reason sent to the server: 403 gives "context_changed", 404 and 400
    // give "connection_failed". The text is judged separately, and a technical one is replaced by
    // a general message.
    QTest::newRow("gone") << 404 << QStringLiteral("通话不存在") << QStringLiteral("通话不存在") << QStringLiteral("connection_failed");
    QTest::newRow("access") << 403 << QStringLiteral("无权访问") << QStringLiteral("无权访问") << QStringLiteral("context_changed");
    QTest::newRow("technical") << 400 << QStringLiteral("SQLSTATE[42S02] table missing") << QStringLiteral("通话暂时不可用，请检查网络或设备后重试")
                               << QStringLiteral("connection_failed");
  }
  void refusalEndsTheCall() {
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    QVERIFY(placeAndConnectPeer());
    MemberCallController &calls = *m_controller;
    // A single prepared reply is enough, because a refusal is not counted towards the three failed
    // polls.
    m_server->getReplies = {failure(status, message)};
    QSignalSpy results(&calls, &MemberCallController::result);
    m_clock->advance(2s);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(calls.message(), shown);
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()), reason);
  }

  // A drop after connected is given 12 s: back in time keeps the call, otherwise "network_lost".
  void mediaGraceTimer() {
    QVERIFY(placeAndConnectPeer());
    MemberCallController &calls = *m_controller;
    // Sound stays off, so the server is never told "connected". The grace period thus depends on
    // what the media reports and not on the call's state.
    m_media->reportConnection(true);
    m_media->reportConnection(false);
    m_clock->advance(10s);
    m_media->reportConnection(true);
    // 15 s have now passed since the drop, more than the 12 s allowed. The call survives only if
    // coming back at 10 s cancelled the timer.
    m_clock->advance(5s);
    settle();
    QVERIFY(calls.call().has_value());
    QSignalSpy results(&calls, &MemberCallController::result);
    m_media->reportConnection(false);
    // The second drop gets the full 12 s, counted from its own start.
    m_clock->advance(12s);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(calls.message(), QStringLiteral("通话连接已中断"));
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()), QStringLiteral("network_lost"));
  }
  void failedConnectionEnds() {
    QVERIFY(placeAndConnectPeer());
    MemberCallController &calls = *m_controller;
    QSignalSpy results(&calls, &MemberCallController::result);
    // The clock does not move here: a connection reported as failed ends the call at once, without
    // the grace period.
    m_media->reportConnection(false, true);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(calls.message(), QStringLiteral("通话连接失败，请稍后重试"));
  }

  // Hung up before create answered: no "end" for a call the client does not know; the late
  // answer is ended with "context_changed".
  void endWhilePlacing() {
    // The reply is held back for 300 ms of real time, which leaves room to hang up before the
    // client learns the call's id.
    m_server->once.insert(QStringLiteral("create"), okReply(Json{{"call", m_server->call}}).withDelay(300ms));
    MemberCallController &calls = make(kCaller);
    startTask(calls.startOutgoing(conversation(), MemberCallKind::voice));
    // Hanging up before "create" has reached the server would test a different case.
    QVERIFY(service().waitForRequests(1));
    awaitTask(calls.end());
    QVERIFY(calls.isIdle());
    // Checked before the delayed reply arrives. The next line then waits for the "end" that this
    // reply sets off.
    QCOMPARE(m_server->count(QStringLiteral("end")), 0);
    QTRY_COMPARE(m_server->count(QStringLiteral("end")), 1);
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()), QStringLiteral("context_changed"));
  }

  void acceptOutcomes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("claimed") << 0 << QStringLiteral("来电已由其他设备接听");
    QTest::newRow("other device") << 1 << QStringLiteral("来电已由其他设备处理");
  }
  void acceptOutcomes() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    if (kind == 0) {
      // Here the server refuses the accept and the error key tells that the call was claimed.
      m_server->once.insert(QStringLiteral("accept"), failure(409, QStringLiteral("已被接听"), QStringLiteral("CALL_CLAIMED")));
    } else {
      // Here the accept succeeds, but the returned call belongs to another device, so the
      // controller must look at ownedByDevice and not only at the status.
      Json other = m_server->call;
      other["ownedByDevice"] = false;
      other["state"] = "connecting";
      m_server->once.insert(QStringLiteral("accept"), okReply(Json{{"call", other}}));
    }
    MemberCallController &calls = make(kCallee);
    awaitTask(calls.acceptIncoming(conversation(), MemberCall::fromJson(m_server->call)));
    QTRY_VERIFY(calls.isIdle());
    QCOMPARE(calls.message(), message);
    // The call goes on at the other device, and an "end" from here would close it there. No ICE
    // configuration is requested either, since no peer is needed.
    QCOMPARE(m_server->count(QStringLiteral("end")), 0);
    QCOMPARE(m_server->count(QStringLiteral("ice_config")), 0);
  }

  // Controls run one at a time and only in a connected call.
  void controls() {
    QVERIFY(placeAndConnectPeer());
    MemberCallController &calls = *m_controller;
    awaitTask(calls.setMuted(true));
    QVERIFY(!calls.muted());  // not connected yet
    // Both the connection and the sound must be in place before the poll; the state then changes
    // with the server's reply to "connected".
    m_media->reportConnection(true);
    m_media->receivedSound = true;
    tick();
    QTRY_VERIFY(calls.call() && calls.call()->state == MemberCallState::connected);
    awaitTask(calls.setMuted(true));
    QVERIFY(calls.muted());
    awaitTask(calls.setQuality(MemberCallQuality{MemberCallVideoQuality::high, MemberCallAudioQuality::high}));
    QCOMPARE(calls.quality().video, MemberCallVideoQuality::high);
    m_media->controlFailure = MemberCallMediaException(QStringLiteral("设备未能应用通话质量设置"), QStringLiteral("connection_failed"));
    // The fake throws before it stores anything, and the controller must likewise keep the last
    // quality that was applied and show the failure as an action error.
    awaitTask(calls.setQuality(MemberCallQuality{}));
    QCOMPARE(calls.quality().video, MemberCallVideoQuality::high);
    QCOMPARE(calls.actionError(), QStringLiteral("设备未能应用通话质量设置"));
    // The busy mark has to be released after a failure too, or later controls would be blocked.
    QVERIFY(!calls.controlBusy());
  }

  // Disposing a live call: "end" with "context_changed", then the service is disposed; no result.
  void disposeEndsLiveCall() {
    QVERIFY(placeAndConnectPeer());
    MemberCallController &calls = *m_controller;
    QSignalSpy results(&calls, &MemberCallController::result);
    const std::shared_ptr<FakeMemberCallMedia> media = m_media;
    calls.dispose();
    // The controller is destroyed before the "end" is awaited, so finishing that request must not
    // depend on the object still being there.
    m_controller.reset();
    QTRY_COMPARE(m_server->count(QStringLiteral("end")), 1);
    QCOMPARE(json::qstr(m_server->lastPost(QStringLiteral("end")).value()["reason"].get<std::string>()), QStringLiteral("context_changed"));
    QVERIFY(media->closed);
    QCOMPARE(results.size(), 0);
  }

  void failureTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << 409 << QStringLiteral("对方正在通话中") << QStringLiteral("对方正在通话中");
    // The same readable text as in the row above, but with code 500: from a server error the
    // message is never shown, whatever it says.
    QTest::newRow("server error") << 500 << QStringLiteral("对方正在通话中") << QStringLiteral("通话暂时不可用，请检查网络或设备后重试");
    QTest::newRow("trace") << 400 << QStringLiteral("Traceback (most recent call last)") << QStringLiteral("通话暂时不可用，请检查网络或设备后重试");
    QTest::newRow("empty") << 400 << QString() << QStringLiteral("通话暂时不可用，请检查网络或设备后重试");
  }
  void failureTexts() {
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The function is static and takes an exception pointer, so the mapping from code and message
    // to text can be tested without a controller or a server.
    QCOMPARE(MemberCallController::failureText(std::make_exception_ptr(api::ApiException(message, code))), shown);
  }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VELTRO_TEST_MAIN(MemberCallControllerTest)
#include "member_call_controller_test.moc"
