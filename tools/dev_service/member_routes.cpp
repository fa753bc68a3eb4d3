// Development service routes: member messages ("member_messages.php").
//
// Serves the demo organization 1001 of the account routes: a direct conversation between 陈思远 and
// 周明 and the group "巡检小组" with 吴楠, with a few messages. Conversations, messages, read marks,
// opening a direct conversation, groups and sending (the same requestId answers the stored message
// again) are answered; this development service binds no client for read-once messages, so
// "native_status" answers unbound and a read-once message is refused.
//
// State: document("member_messages"): {nextId, conversations: [{id, unitId, kind, title, userIds,
// updatedAt, readMarks: {userId: id}, messages: [...]}]}. A member without an account of the account
// routes has the user id 20000 + member id.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QRegularExpression>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kPath = QStringLiteral("/service_app_3/api/member_messages.php");
constexpr int kPageLimit = 30;

ServerReply refuse(int status, const char *message, const char *key = "") {
  return DevService::json(status, Json{{"status", "error"}, {"message", message}, {"errorCode", status}, {"errorKey", key}});
}

QString textOf(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

qint64 intOf(const QString &text) { return text.toLongLong(); }

std::string now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

struct Member {
  qint64 userId = 0;
  QString name;
  QString memberId;
};

class MemberRoutes {
 public:
  explicit MemberRoutes(DevState &state) : m_state(state) {}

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
    auto value = [&](const char *key) {
      return request.method == "GET" ? request.queryValue(QString::fromLatin1(key)) : textOf(body, key);
    };
    const QString contextId = value("contextId");
    static const QRegularExpression memberContext(QStringLiteral("^org_member:([1-9][0-9]*)$"));
    const auto match = memberContext.match(contextId);
    if (!match.hasMatch() || request.header("x-veltro-identity-context") != contextId.toUtf8())
      return refuse(403, "请选择组织身份");
    const std::optional<Member> self = memberOf(match.captured(1), phone);
    if (!self) return refuse(403, "当前组织或会话已不可访问");
    seed();

    if (action == u"conversations") return conversations(*self);
    if (action == u"messages") return messages(*self, intOf(value("conversationId")), value("beforeId"), value("afterId"));
    if (action == u"read") return read(*self, intOf(value("conversationId")), intOf(value("lastReadMessageId")));
    if (action == u"open") return open(*self, intOf(value("peerUserId")));
    if (action == u"create_group") return createGroup(*self, body);
    if (action == u"send") return send(*self, body);
    if (action == u"native_status") return DevService::ok(Json{{"bound", false}});
    return refuse(400, "开发服务暂不支持该操作");
  }

 private:
  Json &store() { return m_state.document(QStringLiteral("member_messages")); }

  QList<Member> unitMembers() {
    QList<Member> members;
    const Json &units = m_state.document(QStringLiteral("organizations"));
    const Json &accounts = m_state.document(QStringLiteral("accounts"));
    if (!units.is_object() || !units.contains("1001")) return members;
    for (const Json &row : units["1001"]["members"]) {
      Member member;
      member.memberId = textOf(row, "memberId");
      member.name = textOf(row, "displayName");
      const std::string phone = textOf(row, "phone").toStdString();
      member.userId = accounts.is_object() && accounts.contains(phone) ? accounts[phone].value("userId", qint64(0))
                                                                       : 20000 + intOf(member.memberId);
      members.append(member);
    }
    return members;
  }

  std::optional<Member> memberOf(const QString &memberId, const QString &phone) {
    const Json &units = m_state.document(QStringLiteral("organizations"));
    if (!units.is_object() || !units.contains("1001")) return std::nullopt;
    for (const Json &row : units["1001"]["members"]) {
      if (textOf(row, "memberId") == memberId && textOf(row, "phone") == phone) {
        for (const Member &member : unitMembers()) {
          if (member.memberId == memberId) return member;
        }
      }
    }
    return std::nullopt;
  }

  QString nameOf(qint64 userId) {
    for (const Member &member : unitMembers()) {
      if (member.userId == userId) return member.name;
    }
    return QStringLiteral("成员");
  }

  Json newMessage(qint64 conversationId, qint64 sender, const std::string &text, const std::string &requestId) {
    Json &data = store();
    const qint64 id = data["nextId"].get<qint64>();
    data["nextId"] = id + 1;
    return Json{{"id", id},          {"conversationId", conversationId}, {"senderUserId", sender},
                {"kind", "text"},    {"text", text},                     {"summary", text},
                {"attachments", Json::array()}, {"createdAt", now()},   {"requestId", requestId},
                {"senderName", nameOf(sender).toStdString()}};
  }

  void seed() {
    Json &data = store();
    if (data.is_object()) return;
    data = Json{{"nextId", 1}, {"conversations", Json::array()}};
    const QList<Member> members = unitMembers();
    if (members.size() < 3) return;
    const qint64 owner = members.at(0).userId, manager = members.at(1).userId, member = members.at(2).userId;
    Json direct{{"id", 1}, {"unitId", 1001}, {"kind", "direct"}, {"title", ""}, {"userIds", {owner, manager}},
                {"readMarks", Json::object()}, {"messages", Json::array()}};
    direct["messages"].push_back(newMessage(1, owner, "本周的排污许可执行报告准备好了吗？", "seed-1"));
    direct["messages"].push_back(newMessage(1, manager, "初稿已完成，今天下午提交审核。", "seed-2"));
    Json group{{"id", 2}, {"unitId", 1001}, {"kind", "group"}, {"title", "巡检小组"}, {"userIds", {owner, manager, member}},
               {"readMarks", Json::object()}, {"messages", Json::array()}};
    group["messages"].push_back(newMessage(2, member, "二号排口在线监测数据已恢复。", "seed-3"));
    direct["updatedAt"] = direct["messages"].back()["createdAt"];
    group["updatedAt"] = group["messages"].back()["createdAt"];
    data["conversations"].push_back(direct);
    data["conversations"].push_back(group);
  }

  static bool includes(const Json &conversation, qint64 userId) {
    for (const Json &id : conversation["userIds"]) {
      if (id.get<qint64>() == userId) return true;
    }
    return false;
  }

  Json *conversationOf(qint64 id, qint64 userId) {
    for (Json &conversation : store()["conversations"]) {
      if (conversation["id"].get<qint64>() == id && includes(conversation, userId)) return &conversation;
    }
    return nullptr;
  }

  static qint64 unreadIn(const Json &conversation, qint64 userId) {
    const qint64 mark = conversation["readMarks"].value(std::to_string(userId), qint64(0));
    qint64 count = 0;
    for (const Json &message : conversation["messages"]) {
      if (message["id"].get<qint64>() > mark && message["senderUserId"].get<qint64>() != userId) ++count;
    }
    return count;
  }

  qint64 unreadTotal(qint64 userId) {
    qint64 total = 0;
    for (const Json &conversation : store()["conversations"]) {
      if (includes(conversation, userId)) total += unreadIn(conversation, userId);
    }
    return total;
  }

  Json rowOf(const Json &conversation, qint64 userId) {
    qint64 peer = 0;
    for (const Json &id : conversation["userIds"]) {
      if (id.get<qint64>() != userId) peer = id.get<qint64>();
    }
    const bool group = conversation["kind"] == "group";
    const Json &messages = conversation["messages"];
    return Json{{"id", conversation["id"]},
                {"unitId", conversation["unitId"]},
                {"peerUserId", group ? 0 : peer},
                {"kind", conversation["kind"]},
                {"peerName", group ? conversation["title"].get<std::string>() : nameOf(peer).toStdString()},
                {"peerAvatar", nullptr},
                {"lastMessage", messages.empty() ? Json(nullptr) : messages.back()},
                {"lastReadMessageId", conversation["readMarks"].value(std::to_string(userId), qint64(0))},
                {"unreadCount", unreadIn(conversation, userId)},
                {"updatedAt", conversation["updatedAt"]},
                {"memberCount", conversation["userIds"].size()}};
  }

  ServerReply conversations(const Member &self) {
    Json rows = Json::array();
    for (const Json &conversation : store()["conversations"]) {
      if (includes(conversation, self.userId)) rows.push_back(rowOf(conversation, self.userId));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Json &a, const Json &b) {
      return a["updatedAt"].get<std::string>() > b["updatedAt"].get<std::string>();
    });
    return DevService::ok(Json{{"conversations", rows}, {"unreadCount", unreadTotal(self.userId)}, {"nextBeforeId", nullptr}});
  }

  ServerReply messages(const Member &self, qint64 conversationId, const QString &beforeId, const QString &afterId) {
    const Json *conversation = conversationOf(conversationId, self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    const Json &all = (*conversation)["messages"];
    std::vector<Json> picked;
    for (const Json &message : all) {
      const qint64 id = message["id"].get<qint64>();
      if (!afterId.isEmpty() && id <= intOf(afterId)) continue;
      if (!beforeId.isEmpty() && id >= intOf(beforeId)) continue;
      picked.push_back(message);
    }
    bool more = false;
    if (afterId.isEmpty() && qsizetype(picked.size()) > kPageLimit) {
      picked.erase(picked.begin(), picked.end() - kPageLimit);  // the newest page
      more = true;
    } else if (qsizetype(picked.size()) > kPageLimit) {
      picked.resize(kPageLimit);
    }
    Json list = Json::array();
    for (const Json &message : picked) list.push_back(message);
    const qint64 lastId = list.empty() ? (afterId.isEmpty() ? 0 : intOf(afterId)) : list.back()["id"].get<qint64>();
    const Json nextBefore = (afterId.isEmpty() && more && !list.empty()) ? list.front()["id"] : Json(nullptr);
    return DevService::ok(Json{{"messages", list}, {"nextBeforeId", nextBefore}, {"nextAfterId", lastId}, {"hasMore", false}});
  }

  ServerReply read(const Member &self, qint64 conversationId, qint64 lastRead) {
    Json *conversation = conversationOf(conversationId, self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    const std::string key = std::to_string(self.userId);
    const qint64 mark = std::max(lastRead, (*conversation)["readMarks"].value(key, qint64(0)));
    (*conversation)["readMarks"][key] = mark;
    return DevService::ok(Json{{"lastReadMessageId", mark}, {"unreadCount", unreadTotal(self.userId)}});
  }

  ServerReply open(const Member &self, qint64 peer) {
    bool known = false;
    for (const Member &member : unitMembers()) known = known || (member.userId == peer && peer != self.userId);
    if (!known) return refuse(404, "成员不存在");
    for (const Json &conversation : store()["conversations"]) {
      if (conversation["kind"] == "direct" && includes(conversation, self.userId) && includes(conversation, peer))
        return DevService::ok(Json{{"conversation", rowOf(conversation, self.userId)}});
    }
    Json &list = store()["conversations"];
    const qint64 id = qint64(list.size()) + 1;
    list.push_back(Json{{"id", id}, {"unitId", 1001}, {"kind", "direct"}, {"title", ""}, {"userIds", {self.userId, peer}},
                        {"readMarks", Json::object()}, {"messages", Json::array()}, {"updatedAt", now()}});
    return DevService::ok(Json{{"conversation", rowOf(list.back(), self.userId)}});
  }

  ServerReply createGroup(const Member &self, const Json &body) {
    const std::string title = body.value("title", "");
    if (title.empty()) return refuse(400, "请填写群聊名称");
    Json ids = Json::array({self.userId});
    for (const Json &id : body.value("memberUserIds", Json::array())) {
      if (id.is_number_integer() && id.get<qint64>() != self.userId) ids.push_back(id);
    }
    Json &list = store()["conversations"];
    list.push_back(Json{{"id", qint64(list.size()) + 1}, {"unitId", 1001}, {"kind", "group"}, {"title", title},
                        {"userIds", ids}, {"readMarks", Json::object()}, {"messages", Json::array()}, {"updatedAt", now()}});
    return DevService::ok(Json{{"conversation", rowOf(list.back(), self.userId)}});
  }

  ServerReply send(const Member &self, const Json &body) {
    if (body.value("readOnce", false)) return refuse(403, "开发服务未启用即阅消息", "NATIVE_SESSION_REQUIRED");
    Json *conversation = conversationOf(body.value("conversationId", qint64(0)), self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    const std::string requestId = body.value("requestId", "");
    const std::string text = body.value("text", "");
    if (requestId.empty()) return refuse(400, "缺少请求编号");
    if (text.empty()) return refuse(400, "开发服务暂不支持附件消息");
    for (const Json &message : (*conversation)["messages"]) {
      if (message["requestId"] == requestId && message["senderUserId"] == self.userId)
        return DevService::ok(Json{{"message", message}, {"replayed", true}});
    }
    Json message = newMessage((*conversation)["id"].get<qint64>(), self.userId, text, requestId);
    (*conversation)["messages"].push_back(message);
    (*conversation)["updatedAt"] = message["createdAt"];
    (*conversation)["readMarks"][std::to_string(self.userId)] = message["id"];
    return DevService::ok(Json{{"message", message}, {"replayed", false}});
  }

  DevState &m_state;
};

}  // namespace

void registerMemberRoutes(DevService &service) {
  auto routes = std::make_shared<MemberRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
}

}  // namespace veltro::dev
