// Development service routes: the environmental expert assistant on the AI host ("/ai/env-expert").
//
// Guests get a token ("/guest/token") whose history is merged into a signed-in user's on
// "/guest/merge". The turn stream ("/chat/stream") plays a scripted answer: thinking summaries, then
// Markdown with a table and inline and display formulas in fragments, a checkpoint and a final event
// whose metadata carries knowledge-base experience and a citation basis (one document expired). A
// question containing "断开" (or "drop") drops the connection halfway through its first stream, so the client
// reads the turn ("/chat/turns/<id>") and resumes it from its last event. Sessions are listed and
// loaded per actor (user and organization, or guest). The knowledge-base and archive candidates of
// the answer actions are accepted on the service API.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUrlQuery>
#include <QUuid>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;
using namespace std::chrono_literals;

// Answers the assistant's chat requests from shared state documents, with no model behind them. A
// chat handler first turns the bearer into an actor key, and that key selects a space holding the
// actor's sessions and turns. The stream handler builds the whole event list up front, stores it
// with the turn, and only then returns the timed stream, so a later read or resume works from
// stored data rather than from what the connection delivered. A turn can therefore be read or
// resumed only after a stream request has created it for the same actor.
const QString kBase = QStringLiteral("/ai/env-expert");

std::string str(const QString &text) { return text.toStdString(); }
// Missing keys and values that are not strings both come back as an empty string, as does text of
// blanks only, so callers need a single isEmpty() check. Expects a JSON object or array element
// that supports find by key.
QString qs(const Json &value, const char *key) {
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
}
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }
// Id128 formatting gives 32 hex digits without braces or dashes; the first 16 are kept, so a
// session id is "sess_" plus 16 hex digits.
QString newId(const char *prefix) { return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16); }

ServerReply reply(int status, const Json &body) { return DevService::json(status, body); }
ServerReply refused() { return reply(401, {{"status", "error"}, {"message", "登录状态已失效"}}); }

// FullyDecoded turns percent escapes back into characters, so a context id from the query compares
// equal to the same id sent in a JSON body.
QString queryValue(const ServerRequest &request, const QString &key) {
  return QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(key, QUrl::FullyDecoded);
}

// Maps guest token to guest id. The reference points into the state document, so assigning through
// it changes the stored map directly. A document that is not yet an object is reset to an empty
// one first.
Json &guests(DevService &service) {
  Json &doc = service.state().document(QStringLiteral("expert_guests"));
  if (!doc.is_object()) doc = Json::object();
  return doc;
}

// The actor of a request: "user:<phone>|<context>" for a session token, "guest:<id>" for a guest
// token; empty when the bearer is unknown.
QString actorOf(DevService &service, const ServerRequest &request, const QString &contextId) {
  const QString bearer = DevState::bearerToken(request);
  if (bearer.isEmpty()) return {};
  const QString phone = service.state().phoneOfToken(bearer);
  // The context is part of the key, so one phone has separate histories per organization. With no
  // context the key ends in a bare bar, "user:<phone>|", which is the key the merge route writes
  // to.
  if (!phone.isEmpty()) return QStringLiteral("user:") + phone + u'|' + contextId;
  const Json &known = guests(service);
  // A guest is keyed by the id behind the token, not by the token itself, and the context id is
  // ignored.
  if (const auto it = known.find(str(bearer)); it != known.end() && it->is_string()) {
    return QStringLiteral("guest:") + QString::fromStdString(it->get<std::string>());
  }
  return {};
}

// Creates the actor's entry on first use, so read routes also work for an actor with no history
// and simply find empty containers. Both "sessions" and "turns" exist afterwards, which later code
// relies on when it indexes them without checking.
Json &space(DevService &service, const QString &actor) {
  Json &all = service.state().document(QStringLiteral("expert"));
  if (!all.is_object()) all = Json::object();
  Json &mine = all[str(actor)];
  if (!mine.is_object()) mine = {{"sessions", Json::array()}, {"turns", Json::object()}};
  return mine;
}

// Built fresh on each call and used twice per turn: in the final event and in the stored assistant
// message, so a reloaded session shows the same sources as the live stream. Only the expired
// citation has a warning and an expiry date.
Json metadata() {
  const Json basis = Json::array(
      {{{"source_name", "排污许可证（2019 版）"}, {"basis", "环保档案 · 许可证 · 第 3 页"},
        {"citation_warning", "该文件已过期，请以新证为准"},
        {"validity", {{"validity_status", "expired"}, {"effective_at", "2019-06-01"}, {"expires_at", "2024-05-31"}}}},
       {{"source_name", "城镇污水处理厂污染物排放标准（GB 18918-2002）"}, {"basis", "规章库 · 表 1"}, {"issuer", "生态环境部"},
        {"validity", {{"validity_status", "effective"}, {"effective_at", "2003-07-01"}}}},
       {{"source_name", "排污许可管理条例"}, {"basis", "规章库 · 第二十条"},
        {"validity", {{"validity_status", "effective"}, {"effective_at", "2021-03-01"}}}}});
  // The two entries differ in shape: the first carries its text in "answer_summary", the second in
  // "answer", so a client has to handle both keys.
  const Json experience = Json::array(
      {{{"id", "kb_1"}, {"source_type", "app_ai_answer_feedback"}, {"authority_level", "expert_reviewed"},
        {"question", "在线监测数据缺失怎么补报？"}, {"answer_summary", "在 24 小时内说明原因并补录手工监测数据。"},
        {"status", "active"}, {"updated_at", "2026-11-02T08:00:00Z"}, {"priority_score", 2}},
       {{"id", "kb_2"}, {"source_type", "policy"}, {"authority_level", "official"}, {"question", "超标后多久内上报？"},
        {"answer", "发现超标后应立即上报，并在 2 小时内提交初步原因分析。"}, {"status", "active"},
        {"updated_at", "2026-10-15T08:00:00Z"}, {"priority_score", 1}}});
  return {{"citation_basis", {{"items", basis}}}, {"secondary_kb", {{"active_items", experience}}}};
}

// The scripted answer in fragments: a table and formulas that type out line by line.
QStringList answerFragments(const QString &prompt) {
  // Only this fragment depends on the prompt, cut to 30 UTF-16 units. The table's header row and
  // its separator row lie in different fragments, so between two events the client holds an
  // incomplete table. Joined in order, the fragments are exactly the stored answer, so line breaks
  // at their edges matter.
  return {QStringLiteral("关于“%1”，要点如下：\n\n").arg(prompt.left(30)),
          QStringLiteral("## 主要排放限值\n\n| 指标 | 限值 | 单位 |\n"),
          QStringLiteral("|---|---|---|\n| COD | 50 | mg/L |\n"),
          QStringLiteral("| 氨氮 | 5 (8) | mg/L |\n| 总磷 | 0.5 | mg/L |\n\n"),
          QStringLiteral("日排放量按 $Q = \\sum_{i=1}^{n} q_i t_i$ 计算，"),
          QStringLiteral("超标倍数为：\n\n$$\nk = \\frac{C - C_0}{C_0}\n$$\n\n"),
          QStringLiteral("1. 每日记录在线监测数据；\n2. 超标时 **立即** 上报并排查原因；\n"),
          QStringLiteral("3. 详见 [生态环境部](https://www.mee.gov.cn/) 发布的标准文本。")};
}

// The extra fields are laid over the common ones, so an extra key named "type", "turn_id" or "seq"
// would replace the value set here.
Json event(const char *type, int seq, const QString &turnId, Json extra = Json::object()) {
  Json e = {{"type", type}, {"turn_id", str(turnId)}, {"seq", seq}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

// dump() without indentation yields a single line, with line breaks inside the text escaped, so
// one "data:" line is enough and the blank line ends the event.
QByteArray block(const Json &payload) { return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n"; }

// The pointer refers to an element of the sessions array and does not survive an insertion into
// that array.
Json *sessionOf(Json &mine, const QString &id) {
  for (Json &session : mine["sessions"]) {
    if (qs(session, "session_id") == id) return &session;
  }
  return nullptr;
}

// Rebuilds the answer text from the content events numbered up to and including seq; other event
// types are skipped. For seq 7 that is the first two fragments, since the content events start at
// 6.
QString answerUpTo(const Json &events, qint64 seq) {
  QString text;
  for (const Json &e : events) {
    if (e.value("seq", 0) <= seq && e.value("type", std::string()) == "content_delta") {
      text += QString::fromStdString(e.value("text", std::string()));
    }
  }
  return text;
}

ServerReply streamTurn(DevService &service, const ServerRequest &request) {
  const Json body = DevService::bodyJson(request);
  if (!body.is_object()) return reply(400, {{"status", "error"}, {"message", "请求格式错误"}});
  const QString actor = actorOf(service, request, qs(body, "context_id"));
  if (actor.isEmpty()) return refused();
  Json &mine = space(service, actor);
  const QString turnId = qs(body, "turn_id");
  // Sequence numbers start at 1, so the default of 0 replays the whole turn.
  const qint64 resumeFrom = body.value("resume_from_seq", qint64(0));
  if (turnId.isEmpty()) return reply(400, {{"status", "error"}, {"message", "缺少回合标识"}});

  Json &turns = mine["turns"];
  // A known turn id always means a resume, whatever the prompt says. No session is touched, so
  // repeating a request does not add its messages twice. The lookup is per actor, so the resume
  // must send the same context id as the first request.
  if (turns.contains(str(turnId))) {
    // A resume: the events after the number the client has seen, then the end.
    Json &turn = turns[str(turnId)];
    turn["status"] = "completed";
    // 1 << 30 lies far above any sequence number produced here, so the full answer is taken.
    turn["final_answer"] = str(answerUpTo(turn["events"], 1 << 30));
    QList<QByteArray> fragments;
    for (const Json &e : turn["events"]) {
      if (e.value("seq", 0) > resumeFrom) fragments << block(e);
    }
    // The end marker is sent even when no event is newer than the client's number, so the stream
    // still finishes normally.
    fragments << "data: [DONE]\n\n";
    return ServerReply::eventStream(fragments, 90ms);
  }

  const QString prompt = qs(body, "user_prompt");
  if (prompt.isEmpty()) return reply(400, {{"status", "error"}, {"message", "请输入问题"}});
  QString sessionId = qs(body, "session_id");
  Json *session = sessionId.isEmpty() ? nullptr : sessionOf(mine, sessionId);
  // An id the actor has no session for is kept and becomes the id of a new session; only an empty
  // id gets a generated one.
  if (session == nullptr) {
    if (sessionId.isEmpty()) sessionId = newId("sess_");
    // New sessions go to the front, so the list shows the latest created first. A later turn in an
    // existing session does not move it.
    mine["sessions"].insert(mine["sessions"].begin(),
                            Json{{"session_id", str(sessionId)}, {"title", str(prompt.left(20))}, {"created_at", str(now())},
                                 {"messages", Json::array()}});
    // Taken after the insertion, because inserting shifts the array's elements.
    session = &mine["sessions"].front();
  }

  Json events = Json::array();
  int seq = 0;
  events.push_back(event("turn_started", ++seq, turnId, {{"session_id", str(sessionId)}}));
  events.push_back(event("thinking_summary", ++seq, turnId, {{"text", "查阅相关排放标准"}}));
  events.push_back(event("thinking_summary", ++seq, turnId, {{"text", "核对许可证与监测要求"}}));
  events.push_back(event("thinking_summary", ++seq, turnId, {{"text", "整理限值与计算方法"}}));
  events.push_back(event("thinking_done", ++seq, turnId));
  const QStringList fragments = answerFragments(prompt);
  for (const QString &fragment : fragments) events.push_back(event("content_delta", ++seq, turnId, {{"text", str(fragment)}}));
  events.push_back(event("checkpoint", ++seq, turnId, {{"session_id", str(sessionId)}, {"status", "running"}}));
  Json done = event("done", ++seq, turnId, {{"session_id", str(sessionId)}});
  done["metadata"] = metadata();
  events.push_back(done);

  // The history gets the complete answer even if the connection is about to drop; only the turn
  // record shows the interruption.
  const QString answer = fragments.join(QString());
  (*session)["messages"].push_back({{"role", "user"}, {"content", str(prompt)}, {"created_at", str(now())}});
  (*session)["messages"].push_back({{"role", "assistant"}, {"content", str(answer)}, {"created_at", str(now())},
                                    {"thinking_summaries", Json::array({"查阅相关排放标准", "核对许可证与监测要求", "整理限值与计算方法"})},
                                    {"metadata", metadata()}});
  (*session)["last_message_at"] = str(now());

  QList<QByteArray> out;
  for (const Json &e : events) out << block(e);
  out << "data: [DONE]\n\n";
  const bool drop = prompt.contains(QStringLiteral("断开")) || prompt.contains(QLatin1String("drop"), Qt::CaseInsensitive);
  // The script has 15 events: 5 for start and thinking, 8 content fragments, a checkpoint and the
  // final event. Half is 7, so a dropped turn reports 7 as its last event and holds the first two
  // fragments as partial answer.
  const qint64 half = seq / 2;
  // The full event list is stored even for a dropped turn, because the resume branch replays from
  // it.
  turns[str(turnId)] = {{"turn_id", str(turnId)}, {"status", drop ? "running" : "completed"},
                        {"session_id", str(sessionId)}, {"final_answer", drop ? "" : str(answer)},
                        {"partial_answer", str(answerUpTo(events, half))}, {"last_event_seq", drop ? half : seq},
                        {"thinking_summaries", Json::array({"查阅相关排放标准", "核对许可证与监测要求", "整理限值与计算方法"})},
                        {"events", events}};
  ServerReply stream = ServerReply::eventStream(out, 90ms);
  if (drop) {
    // The connection goes down in the middle of an event, after half of them.
    qint64 bytes = 0;
    for (qsizetype i = 0; i < half; ++i) bytes += out.at(i).size();
    // Twelve bytes reach just into event 8, ending inside its "type" key. The client thus has
    // events 1 to 7 whole plus a broken piece, and resuming from 7 delivers event 8 again in full.
    stream = stream.closedAfter(bytes + 12);
  }
  return stream;
}

// The prefix is cut by length, not compared, so the path must begin with it. Empty parts are
// dropped, so a trailing slash counts as no segment and "/chat/sessions/sess_1" gives just
// "sess_1".
QStringList segmentsAfter(const ServerRequest &request, const QString &prefix) {
  return request.path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

void registerExpertRoutes(DevService &service) {
  // The handlers run after this function has returned, so they copy a pointer; the service has to
  // outlive them.
  DevService *svc = &service;

  service.on("POST", kBase + QStringLiteral("/guest/token"), [svc](const ServerRequest &) {
    const QString token = newId("gt_");
    const QString guestId = newId("g_");
    guests(*svc)[str(token)] = str(guestId);
    return reply(200, {{"status", "ok"}, {"guest_token", str(token)}, {"guest_id", str(guestId)},
                       {"expires_at", str(QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate))}});
  });

  service.on("POST", kBase + QStringLiteral("/guest/merge"), [svc](const ServerRequest &r) {
    const QString phone = svc->state().phoneOf(r);
    if (phone.isEmpty()) return refused();
    // The bearer header already carries the user's own session, so the guest token comes in the
    // body.
    const QString guestToken = qs(DevService::bodyJson(r), "guest_token");
    const Json &known = guests(*svc);
    const auto it = known.find(str(guestToken));
    if (it == known.end()) return reply(404, {{"status", "error"}, {"message", "游客记录不存在"}});
    Json &from = space(*svc, QStringLiteral("guest:") + QString::fromStdString(it->get<std::string>()));
    // The guest's sessions join the user's personal history.
    Json &to = space(*svc, QStringLiteral("user:") + phone + u'|');
    for (const Json &session : from["sessions"]) to["sessions"].push_back(session);
    from["sessions"] = Json::array();
    return reply(200, {{"status", "ok"}, {"merged", true}});
  });

  service.on("POST", kBase + QStringLiteral("/chat/stream"), [svc](const ServerRequest &r) { return streamTurn(*svc, r); });

  // The pattern covers both the bare path, answered with summaries and message counts, and a path
  // with an id, answered with the full messages.
  service.on("GET", kBase + QStringLiteral("/chat/sessions*"), [svc](const ServerRequest &r) {
    const QString actor = actorOf(*svc, r, queryValue(r, QStringLiteral("context_id")));
    if (actor.isEmpty()) return refused();
    Json &mine = space(*svc, actor);
    const QStringList segments = segmentsAfter(r, kBase + QStringLiteral("/chat/sessions"));
    if (segments.isEmpty()) {
      Json list = Json::array();
      for (const Json &session : mine["sessions"]) {
        list.push_back({{"session_id", session["session_id"]}, {"title", session["title"]},
                        {"message_count", session["messages"].size()},
                        {"last_message_at", session.value("last_message_at", Json())}, {"created_at", session["created_at"]}});
      }
      return reply(200, {{"status", "ok"}, {"sessions", list}});
    }
    const Json *session = sessionOf(mine, segments.first());
    if (session == nullptr) return reply(404, {{"status", "error"}, {"message", "会话不存在"}});
    return reply(200, {{"status", "ok"}, {"session_id", (*session)["session_id"]}, {"messages", (*session)["messages"]}});
  });

  service.on("GET", kBase + QStringLiteral("/chat/turns/*"), [svc](const ServerRequest &r) {
    const QString actor = actorOf(*svc, r, queryValue(r, QStringLiteral("context_id")));
    if (actor.isEmpty()) return refused();
    Json &mine = space(*svc, actor);
    const QStringList segments = segmentsAfter(r, kBase + QStringLiteral("/chat/turns"));
    if (segments.isEmpty() || !mine["turns"].contains(str(segments.first()))) {
      return reply(404, {{"status", "error"}, {"message", "对话已结束"}});
    }
    // A copy, so that removing the events trims only the reply. Erasing them from the stored turn
    // would leave a later resume nothing to replay.
    Json turn = mine["turns"][str(segments.first())];
    turn.erase("events");
    return reply(200, {{"status", "ok"}, {"turn", turn}});
  });

  // The answer actions' candidates are the chat's (chat_candidate_routes.cpp).
}

}  // namespace veltro::dev
