/*
 * Answers each request under the work path by its method and path segments in one handler,
 * answer(). A request meets the scripted replies first, then the one-segment collections, then the
 * per-session paths, split into reads and writes. Reads serve the fields as they stand when the
 * request comes, so a test changes the service's state by assigning to a field between requests.
 * Of the built-in writes, creating a session and sending a prompt change the stored data; the
 * others build a reply from the request or answer 204.
 */
#pragma once
// A scripted work agent on the fake service ("/ai/work/..."): sessions, skills, and per session
// its messages, status, permission requests, questions, files, materials and form, answered from
// plain maps the test fills; any "METHOD /path" may be given a sequence of replies of its own
// (first one used first, the last one repeats). Prompts are recorded and make a user message.

#include "fake_service.h"

#include <QHash>
#include <QString>
#include <QUrlQuery>
#include <map>
#include <nlohmann/json.hpp>

namespace veltro::test {

struct FakeWorkAgent {
  using Json = nlohmann::ordered_json;
  Json sessions = Json::array();
  Json skills = Json::array();
  Json workspaces = Json::array();
  QHash<QString, Json> messages;
  QHash<QString, Json> status;
  QHash<QString, Json> permissions;
  QHash<QString, Json> questions;
  QHash<QString, Json> files;
  QHash<QString, Json> inputs;
  QHash<QString, Json> form;
  QHash<QString, QByteArray> contents;  // "<session>|<path>" -> bytes
  QList<QByteArray> eventFragments;     // the event stream's data
  bool eventHeld = true;                // the stream stays open after its fragments
  // The key is the method, a space and the path after "/ai/work", such as "GET
  // /session/s8/status".
  std::map<QString, QList<ServerReply>> overrides;
  int createdCount = 0;
  bool promptAddsMessage = true;

  static std::string s(const QString &text) { return text.toStdString(); }

  void addSession(const QString &id, Json extra = Json::object()) {
    Json session{{"id", s(id)}, {"title", "会话 " + s(id)}, {"archived", false}, {"workspaceArchived", false},
                 {"pendingPermissionCount", 0}, {"time", {{"updated", 1000 + sessions.size()}}}};
    // Top-level keys of extra replace the defaults whole: an extra "time" object drops the default
    // "updated" value, which grows by one per session held (1000, 1001, ...).
    for (auto it = extra.begin(); it != extra.end(); ++it) session[it.key()] = it.value();
    sessions.push_back(session);
  }

  void override(const QString &methodAndPath, QList<ServerReply> replies) { overrides[methodAndPath] = std::move(replies); }

  ServerReply answer(const ServerRequest &request) {
    const QString rest = request.path.mid(QStringLiteral("/ai/work").size());
    const QString key = QString::fromLatin1(request.method) + u' ' + rest;
    // Checked before the body is parsed, so an overridden call has none of the built-in effects: a
    // scripted "POST /session" neither adds a session nor raises createdCount. An empty list
    // counts as no override.
    if (auto it = overrides.find(key); it != overrides.end() && !it->second.isEmpty()) {
      if (it->second.size() == 1) return it->second.first();
      return it->second.takeFirst();
    }
    // With exceptions off, an empty or broken body becomes a discarded value instead of throwing.
    // The write paths that call value() on it still need a JSON object.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    const QStringList segments = rest.mid(1).split(u'/');
    const bool get = request.method == "GET";
    if (segments.size() == 1) {
      if (get && segments[0] == u"session") return json(sessions);
      if (get && segments[0] == u"skill") return json(skills);
      if (get && segments[0] == u"workspace") return json(workspaces);
      if (!get && segments[0] == u"session") {
        ++createdCount;
        const QString id = QStringLiteral("ses_new%1").arg(createdCount);
        Json session{{"id", s(id)},
                     {"title", body.value("title", std::string())},
                     {"archived", false},
                     {"workspaceArchived", false},
                     {"metadata", {{"permissionMode", body.value("permissionMode", std::string("ask"))}}}};
        if (body.contains("skill")) session["metadata"]["skill"] = body["skill"];
        sessions.push_back(session);
        return json(session);
      }
    }
    // The session id itself is not looked up: an id never added gets the defaults below, not a
    // 404.
    if (segments.size() < 3 || segments[0] != u"session") return ServerReply::json(404, "{}");
    const QString id = segments[1];
    // Longer paths stay joined: "/session/p1/permission/perm1/reply" gives
    // "permission/perm1/reply", which as a POST ends in the plain 204.
    const QString what = segments.mid(2).join(u'/');
    if (get) {
      if (what == u"message") return json(messages.value(id, Json::array()));
      if (what == u"status") return json(status.value(id, Json{{"type", "idle"}, {"permissionMode", "ask"}}));
      if (what == u"permission") return json(permissions.value(id, Json::array()));
      if (what == u"question") return json(questions.value(id, Json::array()));
      if (what == u"files") return json(files.value(id, Json::array()));
      if (what == u"materials") return json(Json{{"inputs", inputs.value(id, Json::array())}});
      if (what == u"form") return json(form.value(id, Json{{"values", Json::object()}, {"revision", 0}}));
      if (what == u"file") {
        const QString path = request.queryItems().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        // A path with no entry in contents is answered 200 with no bytes.
        return ServerReply::bytes(200, contents.value(id + u'|' + path), "application/octet-stream");
      }
      if (what == u"event") {
        ServerReply stream = ServerReply::eventStream(eventFragments);
        return eventHeld ? stream.held() : stream;
      }
    } else {
      if (what == u"prompt_async") {
        if (promptAddsMessage) {
          Json &list = messages[id];
          // messages[id] makes a null value for a session that had none.
          if (!list.is_array()) list = Json::array();
          list.push_back({{"info", {{"id", body.value("messageID", std::string())}, {"role", "user"}}},
                          {"parts", body.value("parts", Json::array())}});
        }
        return ServerReply::empty(204);
      }
      if (what == u"permission-mode") {
        return json(Json{{"mode", body.value("mode", std::string())}, {"scope", "current_session"}});
      }
      if (what == u"archive") return json(Json{{"id", s(id)}, {"archived", body.value("archived", false)}});
      if (what == u"materials") {
        Json list = Json::array();
        for (const Json &fileId : body.value("fileIds", Json::array())) list.push_back("inputs/cloud_" + fileId.dump());
        return json(Json{{"inputs", list}});
      }
      if (what == u"input") {
        const QString path = request.queryItems().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        return json(Json{{"path", "inputs/" + s(path)}});
      }
      if (what == u"form") {
        // One above the revision sent, not above a stored one; form is left as it was, so a later
        // GET still gives the old values.
        return json(Json{{"values", body.value("values", Json::object())}, {"revision", body.value("revision", 0) + 1}});
      }
      return ServerReply::empty(204);
    }
    return ServerReply::json(404, "{}");
  }

  static ServerReply json(const Json &value) { return ServerReply::json(200, QByteArray::fromStdString(value.dump())); }

  void install(FakeService &service) {
    // The handler keeps a pointer to this agent, so the agent must stay at its address while the
    // service can be asked; assigning a new value to it keeps that address.
    service.on("*", QStringLiteral("/ai/work/*"), [this](const ServerRequest &request) { return answer(request); });
  }
};

}  // namespace veltro::test
