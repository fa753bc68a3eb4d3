// Development service routes: member calls ("member_calls.php").
//
// Relays calls between the members of the demo organization 1001: create, the callee's poll, accept
// (the first device wins; another device of the callee sees the call as not its own), reject, end,
// the connected report, keep-alive, the incoming view's acknowledgement, signals kept per call with
// increasing ids (each side reads the other's after its cursor) and an empty ICE configuration.
// A ringing call that nobody answers is missed after 45 s.
//
// Demo peers, for a member no running client answers for (no poll from their device in 10 s):
// 周明 sees the invitation after 1 s, answers after 3 s and sends an "answer" for the caller's
// "offer"; 吴楠 refuses after 2 s and rings back 5 s later with a call of the same kind, which
// she opens with an "offer" once it is accepted.
//
// Every call that ends leaves its record (kind "call") in its conversation of "member_messages".
//
// State: document("member_calls"): {nextId, nextSignalId, calls: [{call fields, callerDevice,
// calleeDevice, signals: [{id, fromUserId, type, payload}], demo: {...}}], seen: {userId: secs}}.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// Both times are compared with the server's own clock in milliseconds, not with times sent by
// clients.
constexpr qint64 kMissedAfterMs = 45'000;
constexpr qint64 kClientSeenMs = 10'000;
// The largest page of signals one "get" returns, and also the size used when the request names no
// limit.
constexpr int kSignalLimit = 50;

// The status goes out twice, as the HTTP status and as "errorCode" in the body. "errorKey" is the
// part that does not depend on the message text; it stays empty where the caller gives none.
ServerReply refuse(int status, const char *message, const char *key = "") {
  return DevService::json(status, Json{{"status", "error"}, {"message", message}, {"errorCode", status}, {"errorKey", key}});
}

// Ids may arrive as JSON strings or as integers, so both 42 and "42" come out as the text 42. A
// missing key and a value of another type, such as true or 1.5, both come out empty, so callers
// test for emptiness alone.
QString textOf(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
std::string isoOf(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Defined by the three live states, so "missed", "rejected", "cancelled" and "ended" count as over
// without being listed. A new live state has to be added here, or calls in it would be treated as
// finished.
bool terminal(const Json &call) {
  const std::string state = call["state"].get<std::string>();
  return state != "ringing" && state != "connecting" && state != "connected";
}

// Keeps no call data of its own: calls are JSON objects inside the state document and are changed
// in place, which is why the methods pass references and pointers into that document.
class CallRoutes {
 public:
  explicit CallRoutes(DevState &state) : m_state(state) {}

  ServerReply handle(const ServerRequest &request) {
    const QString phone = m_state.phoneOf(request);
    if (phone.isEmpty()) return refuse(401, "登录状态已失效，请重新登录");
    Json body = Json::object();
    QString action;
    if (request.method == "GET") {
      action = request.queryValue(QStringLiteral("action"));
    } else {
      body = DevService::bodyJson(request);
      if (!body.is_object()) return refuse(400, "请求内容无效");
      action = textOf(body, "action");
    }
    // GET requests carry their parameters in the query and other methods in the JSON body; this
    // hides the difference for parameters that both kinds may send.
    auto value = [&](const char *key) {
      return request.method == "GET" ? request.queryValue(QString::fromLatin1(key)) : textOf(body, key);
    };
    const QString contextId = value("contextId");
    static const QRegularExpression memberContext(QStringLiteral("^org_member:([1-9][0-9]*)$"));
    // The context is sent twice, as a parameter and as a header, and the two must be equal as well
    // as well formed. The pattern refuses a member id of 0 or one with a leading zero.
    if (!memberContext.match(contextId).hasMatch() || request.header("x-veltro-identity-context") != contextId.toUtf8())
      return refuse(403, "请选择组织身份", "CALL_FORBIDDEN");
    // An account that is not in the "accounts" document gives 0, which is no usable user id.
    const qint64 self = userIdOf(phone);
    if (self <= 0) return refuse(403, "当前组织或会话已不可访问", "CALL_FORBIDDEN");
    const std::string device = value("deviceId").toStdString();
    if (device.empty()) return refuse(400, "缺少设备标识");
    Json &doc = store();
    // Any request that gets this far counts as a sign of life, not just a poll. clientSeen() reads
    // this time, in milliseconds, to decide whether a demo peer should step in.
    doc["seen"][std::to_string(self)] = nowMs();
    // There is no timer: time-outs and demo peers move on when a request comes in. It runs before
    // the dispatch, so the action below sees the states as of now, for example a call that has
    // just become missed.
    advanceDemo();

    if (action == u"create") return create(self, device, body);
    if (action == u"poll") return poll(self, device);
    if (action == u"ice_config") return DevService::ok(Json{{"iceServers", Json::array()}, {"relayConfigured", false}});
    // The actions above need no existing call; those below do. A call between two other users
    // gives the same 404 as an unknown id.
    Json *call = callOf(value("callId"), self);
    if (call == nullptr) return refuse(404, "通话不存在或已结束", "CALL_NOT_FOUND");
    // An absent cursor or limit converts to 0, which get() reads as "from the start" and "default
    // page size".
    if (action == u"get") return get(*call, self, device, value("afterSignalId").toLongLong(), value("limit").toInt());
    if (action == u"accept") return accept(*call, self, device);
    if (action == u"reject") return reject(*call, self);
    if (action == u"end") return end(*call, self, device, textOf(body, "reason"));
    if (action == u"connected") return connected(*call, self, device);
    // The heartbeat changes nothing on the call; the sign of life was already noted above, so the
    // current view is enough.
    if (action == u"heartbeat") return answer(*call, self, device);
    if (action == u"ack_ui") return acknowledge(*call, self, device);
    if (action == u"signal") return signal(*call, self, device, body);
    return refuse(400, "开发服务暂不支持该操作");
  }

 private:
  Json &store() {
    Json &doc = m_state.document(QStringLiteral("member_calls"));
    // The counters and lists must exist before any method indexes them, so all access goes through
    // here. The "pending" list of ring-backs is added later by advanceDemo().
    if (!doc.is_object()) doc = Json{{"nextId", 1}, {"nextSignalId", 1}, {"calls", Json::array()}, {"seen", Json::object()}};
    return doc;
  }

  qint64 userIdOf(const QString &phone) {
    const Json &accounts = m_state.document(QStringLiteral("accounts"));
    const std::string key = phone.toStdString();
    // 0 stands for "no account" and also for an account without a user id.
    return accounts.is_object() && accounts.contains(key) ? accounts[key].value("userId", qint64(0)) : 0;
  }

  // The members of 1001 as {userId, name}; a member without an account has 20000 + member id.
  QList<std::pair<qint64, QString>> members() {
    QList<std::pair<qint64, QString>> list;
    const Json &units = m_state.document(QStringLiteral("organizations"));
    if (!units.is_object() || !units.contains("1001")) return list;
    for (const Json &row : units["1001"]["members"]) {
      const qint64 account = userIdOf(textOf(row, "phone"));
      // The fallback gives members without an account a stable id: member 3 becomes user 20003.
      // MemberRoutes builds its ids with the same offset, so the ids in conversations and calls
      // agree.
      list.append({account > 0 ? account : 20000 + textOf(row, "memberId").toLongLong(), textOf(row, "displayName")});
    }
    return list;
  }
  // Rebuilds the member list on each call, so changes to the organization show at once. An unknown
  // id gives an empty name.
  QString nameOf(qint64 userId) {
    for (const auto &[id, name] : members())
      if (id == userId) return name;
    return {};
  }
  // A demo peer answers only while no client of theirs is polling.
  bool clientSeen(qint64 userId) {
    const Json &seen = store()["seen"];
    const std::string key = std::to_string(userId);
    // A client last heard 9,999 ms ago still counts as present; at 10,000 ms it no longer does. A
    // user with no entry has not been seen at all.
    return seen.contains(key) && nowMs() - seen[key].get<qint64>() < kClientSeenMs;
  }

  // Returns a pointer into the stored list, so that callers can change the call. It stays valid
  // until a call is added, because growing the array can move its elements; the actions that use
  // it add none.
  Json *callOf(const QString &callId, qint64 self) {
    for (Json &call : store()["calls"]) {
      if (QString::fromStdString(call["callId"].get<std::string>()) == callId &&
          (call["callerUserId"].get<qint64>() == self || call["calleeUserId"].get<qint64>() == self))
        return &call;
    }
    return nullptr;
  }

  // Copies a fixed list of fields, so internal ones stay on the server: the device ids, the
  // signals, "createdMs" and "demo". A new field reaches clients once it is named here. Fields not
  // set yet, such as "acceptedAt" while ringing, are left out rather than sent as null.
  static Json view(const Json &call, qint64 self, const std::string &device) {
    Json shown = Json::object();
    for (const char *key : {"callId", "conversationId", "unitId", "callerUserId", "calleeUserId", "mediaType", "state",
                            "createdAt", "calleeUiAckAt", "acceptedAt", "connectedAt", "endedAt", "endReason",
                            "durationSeconds", "endedByUserId", "messageId"})
      if (call.contains(key)) shown[key] = call[key];
    const bool caller = call["callerUserId"].get<qint64>() == self;
    // Tells the client whether this very device holds its side of the call. While a call rings
    // there is no "calleeDevice", so a callee's device sees false until it has accepted.
    shown["ownedByDevice"] = caller ? call.value("callerDevice", std::string()) == device
                                    : call.value("calleeDevice", std::string()) == device;
    return shown;
  }
  ServerReply answer(const Json &call, qint64 self, const std::string &device) {
    return DevService::ok(Json{{"call", view(call, self, device)}});
  }

  // The peer of a direct conversation of 1001 that holds `self`.
  std::optional<qint64> peerOf(qint64 conversationId, qint64 self) {
    const Json &messages = m_state.document(QStringLiteral("member_messages"));
    if (!messages.is_object() || !messages.contains("conversations")) return std::nullopt;
    for (const Json &conversation : messages["conversations"]) {
      // Group and assistant conversations are passed over, so a call can be placed in a direct
      // conversation alone.
      if (conversation["id"].get<qint64>() != conversationId || conversation["kind"] != "direct") continue;
      std::optional<qint64> peer;
      bool member = false;
      for (const Json &id : conversation["userIds"]) {
        if (id.get<qint64>() == self) member = true;
        else peer = id.get<qint64>();
      }
      // The peer is returned once `self` was found among the users; for someone outside the
      // conversation the search ends with no value, which create() refuses.
      if (member) return peer;
    }
    return std::nullopt;
  }

  // Adds a ringing call without a device or a demo role; the caller sets those on the returned
  // reference. That reference holds until the next call is added.
  Json &newCall(qint64 conversationId, qint64 caller, qint64 callee, const std::string &mediaType) {
    Json &doc = store();
    const qint64 id = doc["nextId"].get<qint64>();
    // The counter holds the next free number: with 7 stored, this call becomes "call-7" and 8 is
    // kept. As the counter is part of the document, ids go on from there with kept data.
    doc["nextId"] = id + 1;
    // The creation time is stored in two forms: "createdAt" as text for clients, "createdMs" as a
    // number from which advanceDemo() works out the age.
    doc["calls"].push_back(Json{{"callId", "call-" + std::to_string(id)},
                                {"conversationId", conversationId},
                                {"unitId", 1001},
                                {"callerUserId", caller},
                                {"calleeUserId", callee},
                                {"mediaType", mediaType},
                                {"state", "ringing"},
                                {"createdAt", isoOf(nowMs())},
                                {"createdMs", nowMs()},
                                {"signals", Json::array()}});
    return doc["calls"].back();
  }

  ServerReply create(qint64 self, const std::string &device, const Json &body) {
    // Text that is not a number converts to 0. Conversation ids start at 1, so peerOf() then finds
    // nothing and the request is refused.
    const qint64 conversationId = textOf(body, "conversationId").toLongLong();
    const std::string mediaType = textOf(body, "mediaType").toStdString();
    if (mediaType != "voice" && mediaType != "video") return refuse(400, "通话类型无效");
    const std::optional<qint64> peer = peerOf(conversationId, self);
    if (!peer) return refuse(403, "只能与单聊中的成员通话", "CALL_FORBIDDEN");
    for (const Json &call : store()["calls"]) {
      // Being called counts as busy too, so a user with an incoming call that still rings cannot
      // start another. Finished calls stay in the list and are skipped by their state.
      const bool involves = call["callerUserId"].get<qint64>() == self || call["calleeUserId"].get<qint64>() == self;
      if (involves && !terminal(call)) return refuse(409, "已有通话正在进行", "CALL_BUSY");
    }
    Json &call = newCall(conversationId, self, *peer, mediaType);
    // The creating device owns the caller's side from the start; signal() accepts the caller's
    // signals from this device alone.
    call["callerDevice"] = device;
    const QString name = nameOf(*peer);
    // The role is fixed when the call is made, from the peer's presence at that moment.
    // advanceDemo() works from this object, and a call without it is left to real clients.
    if (!clientSeen(*peer) && name == u"周明") call["demo"] = Json{{"role", "answer"}};
    if (!clientSeen(*peer) && name == u"吴楠") call["demo"] = Json{{"role", "ringBack"}};
    return answer(call, self, device);
  }

  // Lists incoming calls while they ring. Once one device has accepted, the call drops out of the
  // list for the callee's other devices as well; callers follow their call with "get".
  ServerReply poll(qint64 self, const std::string &device) {
    Json calls = Json::array();
    for (const Json &call : store()["calls"])
      if (call["calleeUserId"].get<qint64>() == self && call["state"] == "ringing") calls.push_back(view(call, self, device));
    return DevService::ok(Json{{"calls", calls}});
  }

  ServerReply get(const Json &call, qint64 self, const std::string &device, qint64 after, int limit) {
    // A limit from 1 to 49 is used as given; 0, a negative number, or 50 and above gives 50.
    const int cap = limit > 0 && limit < kSignalLimit ? limit : kSignalLimit;
    Json signals = Json::array();
    // Starts from the client's own cursor, so an empty page hands the same cursor back and nothing
    // is read twice.
    qint64 next = std::max<qint64>(after, 0);
    bool more = false;
    for (const Json &signal : call["signals"]) {
      // A side does not get its own signals back. Ids come from one counter for all calls, so gaps
      // between them are normal and mean no loss.
      if (signal["fromUserId"].get<qint64>() == self || signal["id"].get<qint64>() <= after) continue;
      // Tested before adding, so "hasMore" is set just when a further signal for this side exists.
      // With limit 2, cursor 3 and peer signals 4, 6 and 9, the page holds 4 and 6, the next
      // cursor is 6 and "hasMore" is true.
      if (static_cast<int>(signals.size()) == cap) {
        more = true;
        break;
      }
      signals.push_back(Json{{"id", signal["id"]}, {"type", signal["type"]}, {"payload", signal["payload"]}});
      next = signal["id"].get<qint64>();
    }
    return DevService::ok(Json{{"call", view(call, self, device)},
                               {"signals", signals},
                               {"nextAfterSignalId", next},
                               {"hasMore", more},
                               {"serverTime", isoOf(nowMs())}});
  }

  ServerReply accept(Json &call, qint64 self, const std::string &device) {
    if (call["calleeUserId"].get<qint64>() != self) return refuse(403, "只有被叫方可以接听", "CALL_FORBIDDEN");
    // Accepting again is harmless: the device that holds the call gets its current view, so a lost
    // answer can be retried. Another device is refused while the call is live; once it is over,
    // any device of the callee gets the final state.
    if (call["state"] != "ringing") {
      if (call.value("calleeDevice", std::string()) != device && !terminal(call))
        return refuse(409, "来电已由其他设备接听", "CALL_CLAIMED");
      return answer(call, self, device);
    }
    call["state"] = "connecting";
    // Claims the call for this device. From here on the callee's signals are taken from it alone.
    call["calleeDevice"] = device;
    call["acceptedAt"] = isoOf(nowMs());
    if (call.contains("demo")) call["demo"]["acceptedMs"] = nowMs();
    return answer(call, self, device);
  }

  ServerReply reject(Json &call, qint64 self) {
    if (call["calleeUserId"].get<qint64>() != self) return refuse(403, "只有被叫方可以拒绝", "CALL_FORBIDDEN");
    // A late reject, after an accept or after the caller gave up, changes nothing and returns the
    // call as it stands.
    if (call["state"] == "ringing") finish(call, "rejected", "rejected", self);
    return answer(call, self, std::string());
  }

  ServerReply end(Json &call, qint64 self, const std::string &device, const QString &reason) {
    if (!terminal(call)) {
      // Read before finish() overwrites the state. Ending a call that still rings makes it
      // "cancelled"; after an accept it is "ended".
      const bool ringing = call["state"] == "ringing";
      finish(call, ringing ? "cancelled" : "ended", reason.isEmpty() ? "hangup" : reason.toStdString(), self);
    }
    return answer(call, self, device);
  }

  ServerReply connected(Json &call, qint64 self, const std::string &device) {
    // The first report from either side makes the call connected, and the second leaves it alone,
    // so "connectedAt" keeps the earlier time. The duration is counted from it. A report for a
    // call still ringing has no effect.
    if (call["state"] == "connecting") {
      call["state"] = "connected";
      call["connectedAt"] = isoOf(nowMs());
    }
    return answer(call, self, device);
  }

  ServerReply acknowledge(Json &call, qint64 self, const std::string &device) {
    // Keeps the time of the first acknowledgement, even when several devices of the callee show
    // the call.
    if (call["calleeUserId"].get<qint64>() == self && call["state"] == "ringing" && !call.contains("calleeUiAckAt"))
      call["calleeUiAckAt"] = isoOf(nowMs());
    return answer(call, self, device);
  }

  ServerReply signal(Json &call, qint64 self, const std::string &device, const Json &body) {
    if (terminal(call)) return refuse(409, "通话已结束", "CALL_ENDED");
    const bool caller = call["callerUserId"].get<qint64>() == self;
    const std::string owner = call.value(caller ? "callerDevice" : "calleeDevice", std::string());
    // Before the accept there is no "calleeDevice", so the owner is empty and the callee cannot
    // send signals yet. The caller may send an offer while the call still rings.
    if (owner != device) return refuse(403, "通话不属于此设备", "CALL_FORBIDDEN");
    const std::string type = textOf(body, "type").toStdString();
    if (type != "offer" && type != "answer" && type != "ice") return refuse(400, "信令类型无效");
    // Anything but an object is stored as an empty object, so readers can rely on the type.
    Json payload = body.contains("payload") && body["payload"].is_object() ? body["payload"] : Json::object();
    // Stored before the demo reply, so the offer has the lower id. The reply is entered under the
    // callee's user id, which makes the caller's next "get" deliver it.
    pushSignal(call, self, type, std::move(payload));
    // The demo peer answers an offer at once.
    if (type == "offer" && call.contains("demo") && call["demo"].value("role", std::string()) == "answer")
      pushSignal(call, call["calleeUserId"].get<qint64>(), "answer", Json{{"type", "answer"}, {"sdp", "v=0 demo answer"}});
    return DevService::ok(Json::object());
  }

  // Appends with a rising id, so the signals of a call are in id order; get() relies on this when
  // it stops at a full page and uses the last id as the cursor.
  void pushSignal(Json &call, qint64 from, const std::string &type, Json payload) {
    Json &doc = store();
    const qint64 id = doc["nextSignalId"].get<qint64>();
    doc["nextSignalId"] = id + 1;
    call["signals"].push_back(Json{{"id", id}, {"fromUserId", from}, {"type", type}, {"payload", std::move(payload)}});
  }

  // The one place where a call becomes final. Callers check first that it is still live, since a
  // second run would add a second record to the conversation. `by` is 0 when nobody ended the
  // call.
  void finish(Json &call, const char *state, const std::string &reason, qint64 by) {
    call["state"] = state;
    call["endReason"] = reason;
    call["endedByUserId"] = by;
    call["endedAt"] = isoOf(nowMs());
    // A call that was not connected gets no duration at all; its chat record then shows 0.
    if (call.contains("connectedAt")) {
      const QDateTime connected = QDateTime::fromString(QString::fromStdString(call["connectedAt"].get<std::string>()), Qt::ISODateWithMs);
      // The clock may have been set back since the call connected, so a negative span counts as 0.
      call["durationSeconds"] = std::max<qint64>(0, connected.secsTo(QDateTime::currentDateTimeUtc()));
    }
    // Comes last, because the record copies the state, the reason, the end time and the duration
    // set above.
    recordInChat(call);
  }

  // The call's record joins its conversation, sent by the caller, as the real service keeps it.
  void recordInChat(Json &call) {
    Json &messages = m_state.document(QStringLiteral("member_messages"));
    // Without stored conversations the call still ends, just with no record and no "messageId".
    if (!messages.is_object() || !messages.contains("conversations")) return;
    for (Json &conversation : messages["conversations"]) {
      if (conversation["id"] != call["conversationId"]) continue;
      // Uses the message counter of the conversations, so the record has its place among ordinary
      // messages and counts as unread for the callee like one.
      const qint64 id = messages["nextId"].get<qint64>();
      messages["nextId"] = id + 1;
      const bool video = call["mediaType"] == "video";
      const std::string summary = video ? "视频通话" : "语音通话";
      const qint64 caller = call["callerUserId"].get<qint64>();
      Json record{{"callId", call["callId"]},
                  {"mediaType", call["mediaType"]},
                  {"state", call["state"]},
                  {"callerUserId", caller},
                  {"calleeUserId", call["calleeUserId"]},
                  {"durationSeconds", call.value("durationSeconds", qint64(0))},
                  {"endReason", call.value("endReason", std::string())},
                  {"endedByUserId", call.value("endedByUserId", qint64(0))}};
      conversation["messages"].push_back(Json{{"id", id},
                                              {"conversationId", call["conversationId"]},
                                              {"senderUserId", caller},
                                              {"kind", "call"},
                                              {"text", nullptr},
                                              {"summary", summary},
                                              {"attachments", Json::array()},
                                              {"createdAt", call["endedAt"]},
                                              {"requestId", "call-record-" + call["callId"].get<std::string>()},
                                              {"senderName", nameOf(caller).toStdString()},
                                              {"call", record}});
      // Moves the conversation up in the list, which is sorted by this time.
      conversation["updatedAt"] = call["endedAt"];
      // Lets the call's view point to its chat record.
      call["messageId"] = id;
      return;
    }
  }

  // Moves the demo peers and the unanswered calls on, as of now.
  void advanceDemo() {
    Json &calls = store()["calls"];
    // One reading of the clock serves the whole pass, so all calls are judged against the same
    // moment.
    const qint64 now = nowMs();
    // Held back until the loop is over: adding the "pending" key to the ordered document can move
    // its other members, and `calls` with them.
    std::optional<Json> ringBack;
    for (Json &call : calls) {
      const qint64 age = now - call.value("createdMs", now);
      // Comes before the demo roles, so a demo call about which no request came for 45 s is missed
      // too, although its peer would have answered after 3 s. The check below then skips it.
      if (call["state"] == "ringing" && age >= kMissedAfterMs) finish(call, "missed", "timeout", 0);
      if (!call.contains("demo") || terminal(call)) continue;
      Json &demo = call["demo"];
      // A copy on purpose: the branches below may add keys to the call, which can move `demo`, so
      // the reference is not used after such a change.
      const std::string role = demo.value("role", std::string());
      if (role == "answer" && call["state"] == "ringing") {
        // Both steps can fall into one pass: if the first request comes at 3.5 s, the call is
        // acknowledged and accepted at once.
        if (age >= 1000 && !call.contains("calleeUiAckAt")) call["calleeUiAckAt"] = isoOf(now);
        if (age >= 3000) {
          call["state"] = "connecting";
          call["calleeDevice"] = "demo-peer";
          call["acceptedAt"] = isoOf(now);
        }
      } else if (role == "ringBack" && call["state"] == "ringing" && age >= 2000) {
        finish(call, "rejected", "rejected", call["calleeUserId"].get<qint64>());
        // Caller and callee change places for the ring-back. The 5 s run from this pass and not
        // from the call's start: a refusal made at 2.4 s is due at 7.4 s.
        ringBack = Json{{"conversationId", call["conversationId"]}, {"caller", call["calleeUserId"]},
                        {"callee", call["callerUserId"]}, {"mediaType", call["mediaType"]}, {"dueMs", now + 5000}};
      } else if (role == "caller" && call["state"] == "connecting" && !demo.value("offered", false)) {
        // The ringing-back peer opens the media once her call is accepted.
        pushSignal(call, call["callerUserId"].get<qint64>(), "offer", Json{{"type", "offer"}, {"sdp", "v=0 demo offer"}});
        // Without this mark, further requests would add another offer for as long as the call
        // stays "connecting".
        demo["offered"] = true;
      }
    }
    if (ringBack) store()["pending"].push_back(*ringBack);
    Json &pending = store()["pending"];
    // Looking up a missing key creates a null, which is turned into an empty array here before the
    // loop.
    if (!pending.is_array()) pending = Json::array();
    // Entries not yet due are collected in a new list that replaces the old one at the end, so
    // nothing is erased while the loop runs.
    Json still = Json::array();
    for (const Json &due : pending) {
      if (due["dueMs"].get<qint64>() > now) {
        still.push_back(due);
        continue;
      }
      // The new call's 45 s start now, not when the ring-back was planned. As this runs before the
      // dispatch, a poll that triggers it already lists the call.
      Json &call = newCall(due["conversationId"].get<qint64>(), due["caller"].get<qint64>(), due["callee"].get<qint64>(),
                           due["mediaType"].get<std::string>());
      call["callerDevice"] = "demo-peer";
      call["demo"] = Json{{"role", "caller"}};
    }
    pending = still;
  }

  // A reference, so the state has to outlive the handler registered below.
  DevState &m_state;
};

}  // namespace

void registerMemberCallRoutes(DevService &service) {
  // The handler holds a shared pointer, which keeps the object alive after this function returns.
  // State and message documents are the ones the other routes use, so call records show up in the
  // conversations.
  auto routes = std::make_shared<CallRoutes>(service.state());
  service.on("*", QStringLiteral("/service_app_3/api/member_calls.php"),
             [routes](const ServerRequest &request) { return routes->handle(request); });
}

}  // namespace veltro::dev
