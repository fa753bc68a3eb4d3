/*
 * Answers one endpoint path with scripted replies and builds the JSON those replies carry. The
 * constructor registers one handler for GET and POST, which reads the request's action, adds to
 * its count and takes a reply from that action's list. Tests fill the lists before or between
 * requests and read the counts afterwards. Lists and counts sit in one table that the fake and the
 * handler share. An action without a scripted reply gets a 404 error envelope and isn't counted.
 */
#pragma once
// The fake "member_messages.php": replies by action (GET actions from the query, POST actions from the
// body), each action's replies in sequence (the last one repeats), and rows of the endpoint's forms.

#include "fake_service.h"
#include "endpoint_test.h"
#include "foundation/json/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace veltro::test {

class MemberMessageFake {
 public:
  // The handler captures the shared pointer and not this, so the reply table outlives the fake if
  // the service still holds the handler.
  explicit MemberMessageFake(FakeService &service) : m_actions(std::make_shared<Actions>()) {
    auto actions = m_actions;
    const FakeHandler handler = [actions](const ServerRequest &request) -> ServerReply {
      const QString action = actionOf(request);
      auto it = actions->find(action);
      if (it == actions->end() || it->isEmpty()) return FakeReply::json(404, Json{{"status", "error"}, {"message", "no action"}});
      ++actions->counts[action];
      // With A and B queued, the first request takes A, and the second and later ones get copies
      // of B. Reading therefore never empties a list.
      if (it->size() > 1) return it->takeFirst();
      return it->first();
    };
    service.on("GET", apiPath("member_messages.php"), handler);
    service.on("POST", apiPath("member_messages.php"), handler);
  }

  static QString actionOf(const ServerRequest &request) {
    if (request.method == "GET") return request.queryValue(QStringLiteral("action"));
    const Json body = requestJson(request);
    return body.is_object() && body.contains("action") ? json::qstr(body["action"].get<std::string>()) : QString();
  }

  // Replaces whatever the action had before. Its count goes on, because counts are kept in a
  // separate hash.
  void on(const QString &action, ServerReply reply) { (*m_actions)[action] = {std::move(reply)}; }
  void onSequence(const QString &action, QList<ServerReply> replies) { (*m_actions)[action] = std::move(replies); }
  [[nodiscard]] int count(const QString &action) const { return m_actions->counts.value(action); }

  static ServerReply ok(const Json &data) { return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}}); }
  static ServerReply refuse(int status, const char *key, const char *message = "拒绝") {
    return FakeReply::json(status, Json{{"status", "error"}, {"message", message}, {"errorKey", key}});
  }

  static Json message(qint64 id, qint64 conversationId = 1, const char *text = "你好") {
    return Json{{"id", id},          {"conversationId", conversationId}, {"senderUserId", 9},
                {"kind", "text"},    {"text", text},                     {"summary", text},
                {"requestId", "r"},  {"createdAt", "2026-05-01T10:00:00Z"}};
  }
  // The peer's id follows from the row's: conversation 5 gets peer 105.
  static Json conversation(qint64 id, const char *updatedAt, Json lastMessage = nullptr, qint64 unread = 0,
                           const char *kind = "direct") {
    return Json{{"id", id},           {"unitId", 1},          {"peerUserId", 100 + id},   {"kind", kind},
                {"peerName", "成员"}, {"lastMessage", lastMessage}, {"lastReadMessageId", 0}, {"unreadCount", unread},
                {"updatedAt", updatedAt}};
  }
  static Json conversationPage(Json conversations, qint64 unread = 0, Json nextBeforeId = nullptr) {
    return Json{{"conversations", std::move(conversations)}, {"unreadCount", unread}, {"nextBeforeId", nextBeforeId}};
  }
  // A braced list of one row would otherwise copy the row instead of making a list of it.
  static Json conversationPage(std::initializer_list<Json> conversations, qint64 unread = 0, Json nextBeforeId = nullptr) {
    Json list = Json::array();
    for (const Json &row : conversations) list.push_back(row);
    // The moved Json selects the overload above, so this doesn't call itself.
    return conversationPage(std::move(list), unread, std::move(nextBeforeId));
  }
  static Json messagePage(Json messages, qint64 nextAfterId, bool hasMore = false, Json nextBeforeId = nullptr) {
    return Json{{"messages", std::move(messages)}, {"nextBeforeId", nextBeforeId}, {"nextAfterId", nextAfterId}, {"hasMore", hasMore}};
  }
  // Messages with ids first..last.
  static Json messages(qint64 first, qint64 last, qint64 conversationId = 1) {
    // Starting from an array matters when last is below first: the loop adds nothing and the
    // result is [] rather than null.
    Json list = Json::array();
    for (qint64 id = first; id <= last; ++id) list.push_back(message(id, conversationId));
    return list;
  }

 private:
  struct Actions : QHash<QString, QList<ServerReply>> {
    QHash<QString, int> counts;
  };
  std::shared_ptr<Actions> m_actions;
};

}  // namespace veltro::test
