// Development service routes: a small scripted AI work agent under "/ai/work".
//
// Sessions live in memory per signed-in phone number. A prompt makes the agent "write" the
// delivery of the session's skill: after a short busy spell it registers "outputs/<title>_v<n>.docx"
// (or ".pptx" for a presentation) with its size and SHA-256, answers with a completed message that
// names the file, and the session goes back to idle. The event stream reports the status changes
// and the new message, then stays open with keep-alives until the client leaves.

#include "dev_service.h"
#include "routes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>
#include <QUuid>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kBase = QStringLiteral("/ai/work");

std::string str(const QString &text) { return text.toStdString(); }
QString qs(const Json &value, const char *key) {
  const auto it = value.is_object() ? value.find(key) : value.end();
  return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
std::string newId(const char *prefix) {
  return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}

ServerReply failure(int status, const char *message) {
  return DevService::json(status, Json{{"error", message}});
}

Json skills() {
  return Json::array({{{"name", "work-document"}, {"title", "文档交付"}, {"description", "按要求撰写并交付 Word 文档"}},
                      {{"name", "work-presentation"}, {"title", "演示文稿交付"}, {"description", "按要求制作演示文稿"}}});
}

// The agent's whole state of one account: {"sessions": [...], "messages": {id: [...]},
// "files": {id: [...]}, "contents": {id: {path: base64}}}.
Json &agentOf(DevService &service, const QString &phone) {
  Json &agent = service.state().document(QStringLiteral("work_agent:") + phone);
  if (agent.is_null()) {
    agent = Json{{"sessions", Json::array()}, {"messages", Json::object()}, {"files", Json::object()},
                 {"contents", Json::object()}, {"events", Json::object()}};
  }
  return agent;
}

Json *sessionOf(Json &agent, const std::string &id) {
  for (Json &session : agent["sessions"]) {
    if (session.value("id", std::string()) == id) return &session;
  }
  return nullptr;
}

void emitEvent(Json &agent, const std::string &id, Json event) {
  agent["events"][id].push_back(std::move(event));
}

// The scripted turn: the answer and its delivered file.
void runTurn(Json &agent, Json &session, const Json &body) {
  const std::string id = session["id"];
  std::string prompt;
  for (const Json &part : body.value("parts", Json::array())) {
    if (part.value("synthetic", false)) continue;
    prompt += part.value("text", std::string());
  }
  const std::string userId = body.value("messageID", newId("msg_"));
  agent["messages"][id].push_back({{"info", {{"id", userId}, {"role", "user"}, {"time", {{"created", nowMs()}}}}},
                                   {"parts", {{{"type", "text"}, {"text", prompt}}}}});
  const bool presentation = session["metadata"].value("skill", std::string()) == "work-presentation";
  const int version = int(agent["messages"][id].size() + 1) / 2;
  const std::string title = session.value("title", std::string("工作成果"));
  const std::string name = title + "_v" + std::to_string(version) + (presentation ? ".pptx" : ".docx");
  const std::string path = "outputs/" + name;
  const QByteArray content = QByteArray("VELTRO demo delivery\n") + QByteArray::fromStdString(prompt);
  const std::string digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString();
  Json &files = agent["files"][id];
  if (!files.is_array()) files = Json::array();
  files.push_back({{"path", path}, {"name", name}, {"bytes", content.size()}, {"sha256", digest}, {"modified", nowMs()}});
  agent["contents"][id][path] = content.toBase64().toStdString();
  const std::string answerId = newId("msg_");
  const std::string answer = "已按要求完成，成果文件为 " + name + "。";
  agent["messages"][id].push_back(
      {{"info", {{"id", answerId}, {"role", "assistant"}, {"parentID", userId}, {"finish", "stop"},
                 {"time", {{"created", nowMs()}, {"completed", nowMs()}}}}},
       {"parts", {{{"type", "text"}, {"text", answer}},
                  {{"type", "tool"}, {"tool", "write"},
                   {"state", {{"status", "completed"}, {"title", "写入 " + name}, {"metadata", {{"path", path}}}}}}}}});
  session["time"]["updated"] = nowMs();
  emitEvent(agent, id, {{"type", "session.status"}, {"properties", {{"sessionID", id}, {"status", {{"type", "busy"}}}}}});
  emitEvent(agent, id, {{"type", "message.updated"}, {"properties", {{"info", {{"id", answerId}, {"sessionID", id}}}}}});
  emitEvent(agent, id, {{"type", "session.status"}, {"properties", {{"sessionID", id}, {"status", {{"type", "idle"}}}}}});
}

ServerReply sessionRoute(DevService &service, Json &agent, const ServerRequest &request, const QStringList &segments) {
  const std::string id = str(segments.value(1));
  Json *session = sessionOf(agent, id);
  if (session == nullptr) return failure(404, "session not found");
  const QString rest = segments.mid(2).join(u'/');
  const Json body = DevService::bodyJson(request);
  if (request.method == "GET") {
    if (rest == u"status") return DevService::json(200, {{"type", "idle"}});
    if (rest == u"message") return DevService::json(200, agent["messages"].value(id, Json::array()));
    if (rest == u"question" || rest == u"permission") return DevService::json(200, Json::array());
    if (rest == u"files") return DevService::json(200, agent["files"].value(id, Json::array()));
    if (rest == u"materials") return DevService::json(200, {{"inputs", session->value("inputs", Json::array())}});
    if (rest == u"form") return DevService::json(200, {{"values", Json::object()}, {"revision", 0}});
    if (rest == u"file") {
      const std::string path = str(request.queryValue("path"));
      const Json &contents = agent["contents"][id];
      if (!contents.contains(path)) return failure(404, "file not found");
      return ServerReply::bytes(200, QByteArray::fromBase64(QByteArray::fromStdString(contents[path].get<std::string>())),
                                "application/octet-stream");
    }
    if (rest == u"event") {
      QList<QByteArray> fragments;
      for (const Json &event : agent["events"].value(id, Json::array())) {
        fragments.append("data: " + QByteArray::fromStdString(event.dump()) + "\n\n");
      }
      agent["events"][id] = Json::array();
      fragments.append(": keep-alive\n\n");
      return ServerReply::eventStream(fragments, std::chrono::milliseconds(300)).held();
    }
    return failure(404, "no route");
  }
  if (rest == u"prompt_async") {
    runTurn(agent, *session, body);
    return ServerReply::empty(204);
  }
  if (rest == u"abort") return ServerReply::empty(204);
  if (rest == u"archive") {
    (*session)["archived"] = body.value("archived", false);
    return DevService::json(200, {{"id", id}, {"archived", (*session)["archived"]}});
  }
  if (rest == u"permission-mode") {
    (*session)["metadata"]["permissionMode"] = body.value("mode", std::string("ask"));
    return DevService::json(200, {{"mode", body.value("mode", std::string("ask"))}, {"scope", "current_session"}});
  }
  if (rest == u"input") {
    const std::string path = "inputs/" + str(request.queryValue("path"));
    (*session)["inputs"].push_back(path);
    return DevService::json(200, {{"path", path}, {"bytes", request.body.size()}});
  }
  return failure(404, "no route");
}

}  // namespace

void registerWorkSessionRoutes(DevService &service) {
  DevService *svc = &service;
  service.on("*", kBase + QStringLiteral("/*"), [svc](const ServerRequest &request) -> ServerReply {
    const QString phone = svc->state().phoneOf(request);
    if (phone.isEmpty()) return failure(401, "unauthorized");
    Json &agent = agentOf(*svc, phone);
    const QStringList segments = request.path.mid(kBase.size() + 1).split(u'/');
    const QString head = segments.value(0);
    if (segments.size() == 1 && request.method == "GET") {
      if (head == u"session") return DevService::json(200, agent["sessions"]);
      if (head == u"workspace") return DevService::json(200, Json::array());
      if (head == u"skill") return DevService::json(200, skills());
    }
    if (segments.size() == 1 && head == u"session" && request.method == "POST") {
      const Json body = DevService::bodyJson(request);
      Json session{{"id", newId("ses_")},
                   {"title", body.value("title", std::string("工作会话"))},
                   {"archived", false},
                   {"workspaceArchived", false},
                   {"pendingPermissionCount", 0},
                   {"time", {{"updated", nowMs()}}},
                   {"inputs", Json::array()},
                   {"metadata", {{"skill", body.value("skill", std::string("work-document"))},
                                 {"permissionMode", body.value("permissionMode", std::string("ask"))}}}};
      agent["sessions"].push_back(session);
      return DevService::json(200, session);
    }
    if (head == u"session" && segments.size() >= 2) return sessionRoute(*svc, agent, request, segments);
    return failure(404, "no route");
  });
}

}  // namespace veltro::dev
