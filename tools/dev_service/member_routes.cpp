// Development service routes: member messages ("member_messages.php") and presence
// ("member_presence.php").
//
// Serves the demo organization 1001 of the account routes: a direct conversation between 陈思远 and
// 周明 (with a file and a read-once text) and the group "巡检小组" with 吴楠, with a few messages.
// Conversations, messages, read marks, opening a direct conversation, groups, sending with cloud
// files (the same requestId answers the stored message again), attachments (made-up bytes, or the
// demo document's own), read-once texts (read once by the recipient; the native binding accepts any
// 64-hex proof, as no host key is known here) and the AI assist job (running on its first status
// poll, completed on the second, when its result joins the conversation and the assistant's) are
// answered. Presence: heartbeats and leaves per user, and batches that answer "computer" for a user
// with a heartbeat of the last 60 s, "phone" for 周明 and "offline" for everyone else.
//
// State: document("member_messages"): {nextId, conversations: [{id, unitId, kind, title, userIds,
// updatedAt, readMarks: {userId: id}, messages: [...]}]}. A member without an account of the account
// routes has the user id 20000 + member id.

#include "dev_service.h"
#include "routes.h"

#include "demo_documents.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kPath = QStringLiteral("/service_app_3/api/member_messages.php");
// Applies to history pages in both directions; the conversation list is sent whole.
constexpr int kPageLimit = 30;

// The status is both the HTTP status and the "errorCode" in the body; "errorKey" is filled where a
// client needs to tell refusals with the same status apart.
ServerReply refuse(int status, const char *message, const char *key = "") {
  return DevService::json(status, Json{{"status", "error"}, {"message", message}, {"errorCode", status}, {"errorKey", key}});
}

// Accepts ids as strings or integers, so 7 and "7" read alike. Empty means missing or of another
// type.
QString textOf(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// Empty or non-numeric text gives 0. Message and conversation ids start at 1, so a lookup with 0
// finds nothing and ends in the usual 404.
qint64 intOf(const QString &text) { return text.toLongLong(); }

// UTC with milliseconds in a fixed-width form, so comparing two of these texts as strings also
// orders them by time. The sorting of conversations depends on that.
std::string now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

// Joins the two ids of a person: `memberId` is the one inside the organization, named by the
// context, while `userId` is the one stored in conversations and messages.
struct Member {
  qint64 userId = 0;
  QString name;
  QString memberId;
};

// Works directly on the "member_messages" document. The methods below handle() expect a member
// that was checked there and a document that seed() has set up.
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
    // The context must be well formed and the header must repeat it exactly; a request where the
    // two differ is refused before any data is read.
    if (!match.hasMatch() || request.header("x-veltro-identity-context") != contextId.toUtf8())
      return refuse(403, "请选择组织身份");
    // Ties the context to the login: the member row must carry the phone number of the session, so
    // naming someone else's member id gives a 403.
    const std::optional<Member> self = memberOf(match.captured(1), phone);
    if (!self) return refuse(403, "当前组织或会话已不可访问");
    // Comes before the dispatch because the handlers index "conversations" and "nextId" without
    // testing for them.
    seed();

    if (action == u"conversations") return conversations(*self);
    // The two cursors stay text, since an empty one means "no bound", which the number 0 could not
    // express for `afterId`.
    if (action == u"messages") return messages(*self, intOf(value("conversationId")), value("beforeId"), value("afterId"));
    if (action == u"read") return read(*self, intOf(value("conversationId")), intOf(value("lastReadMessageId")));
    if (action == u"open") return open(*self, intOf(value("peerUserId")));
    if (action == u"create_group") return createGroup(*self, body);
    if (action == u"send") return send(*self, body);
    if (action == u"native_status") return DevService::ok(Json{{"bound", bound(request)}});
    if (action == u"native_challenge") return challenge(request);
    if (action == u"native_bind") return bind(request, body);
    if (action == u"read_once") return readOnce(*self, request, body);
    if (action == u"attachment") return attachment(*self, request);
    if (action == u"ai_assist") return aiAssist(*self, body);
    if (action == u"ai_status") return aiStatus(*self, value("jobId"));
    return refuse(400, "开发服务暂不支持该操作");
  }

 private:
  // Returns the document as it is and does not set it up; seed() does that once per request,
  // before any action.
  Json &store() { return m_state.document(QStringLiteral("member_messages")); }

  // Built anew on each call from the organization and the accounts, in the stored order of the
  // members. seed() relies on that order for its roles.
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
      // Members who have an account are known by its user id; the others get a derived one, so
      // member 3 without an account becomes user 20003. The call routes use the same offset.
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
      // Both must match in the same row: the member id from the context and the phone number from
      // the session.
      if (textOf(row, "memberId") == memberId && textOf(row, "phone") == phone) {
        // Takes the member from the common list, so that the user id is worked out in one place.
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
    // Also reached for sender 0, which the assistant's messages use; they replace the name
    // afterwards.
    return QStringLiteral("成员");
  }

  // Builds a message and uses up an id, but does not store it: the caller adjusts it and appends
  // it to a conversation. A refusal should therefore come before this call.
  Json newMessage(qint64 conversationId, qint64 sender, const std::string &text, const std::string &requestId) {
    Json &data = store();
    const qint64 id = data["nextId"].get<qint64>();
    // One counter serves all conversations, so a message id is unique across them, and a higher id
    // means a later message.
    data["nextId"] = id + 1;
    return Json{{"id", id},          {"conversationId", conversationId}, {"senderUserId", sender},
                {"kind", "text"},    {"text", text},                     {"summary", text},
                {"attachments", Json::array()}, {"createdAt", now()},   {"requestId", requestId},
                {"senderName", nameOf(sender).toStdString()}};
  }

  void seed() {
    Json &data = store();
    // An existing document is left alone, so demo messages do not replace kept conversations and
    // are not added a second time.
    if (data.is_object()) return;
    // The counter has to exist before the first newMessage() below.
    data = Json{{"nextId", 1}, {"conversations", Json::array()}};
    const QList<Member> members = unitMembers();
    // With fewer than three members there is no demo content, but the empty list and the counter
    // are in place, so the other actions still work.
    if (members.size() < 3) return;
    const qint64 owner = members.at(0).userId, manager = members.at(1).userId, member = members.at(2).userId;
    // A braced list of plain numbers becomes a JSON array here, which is the form includes() loops
    // over.
    Json direct{{"id", 1}, {"unitId", 1001}, {"kind", "direct"}, {"title", ""}, {"userIds", {owner, manager}},
                {"readMarks", Json::object()}, {"messages", Json::array()}};
    // Message ids follow the order of these calls and not the "seed" numbers: the direct
    // conversation gets 1 to 4 and the group message 5.
    direct["messages"].push_back(newMessage(1, owner, "本周的排污许可执行报告准备好了吗？", "seed-1"));
    direct["messages"].push_back(newMessage(1, manager, "初稿已完成，今天下午提交审核。", "seed-2"));
    Json withFile = newMessage(1, manager, "附上监测方案，请查收。", "seed-4");
    const QList<DemoDocument> demos = demoDocuments();
    // The attachment takes its name from the demo document, and attachment() later finds the
    // document's bytes by that same name.
    if (!demos.isEmpty()) {
      withFile["attachments"].push_back(Json{{"fileId", 900001}, {"fileName", demos.first().name.toStdString()},
                                             {"size", demos.first().bytes.size()}, {"available", true}});
    }
    withFile["attachments"].push_back(Json{{"fileId", 900002}, {"fileName", "旧版监测方案.docx"}, {"size", 48213}, {"available", false}});
    direct["messages"].push_back(withFile);
    // The content of a read-once message sits in "secret", while "text" is null and the summary is
    // neutral. A null "consumedAt" means that it is still unread.
    Json secret = newMessage(1, manager, "", "seed-5");
    secret["kind"] = "read_once";
    secret["secret"] = "在线监测平台账号：monitor-01，口令请当面确认。";
    secret["text"] = nullptr;
    secret["summary"] = "即阅消息";
    secret["consumedAt"] = nullptr;
    direct["messages"].push_back(secret);
    Json group{{"id", 2}, {"unitId", 1001}, {"kind", "group"}, {"title", "巡检小组"}, {"userIds", {owner, manager, member}},
               {"readMarks", Json::object()}, {"messages", Json::array()}};
    group["messages"].push_back(newMessage(2, member, "二号排口在线监测数据已恢复。", "seed-3"));
    direct["updatedAt"] = direct["messages"].back()["createdAt"];
    group["updatedAt"] = group["messages"].back()["createdAt"];
    // Added as copies once they are complete; a later change to `direct` or `group` would not
    // reach the document.
    data["conversations"].push_back(direct);
    data["conversations"].push_back(group);
  }

  static bool includes(const Json &conversation, qint64 userId) {
    for (const Json &id : conversation["userIds"]) {
      if (id.get<qint64>() == userId) return true;
    }
    return false;
  }

  // Gives nullptr for an unknown id and for a conversation the user is not in, so callers answer
  // both with the same 404. The pointer leads into the stored list and holds until a conversation
  // is added.
  Json *conversationOf(qint64 id, qint64 userId) {
    for (Json &conversation : store()["conversations"]) {
      if (conversation["id"].get<qint64>() == id && includes(conversation, userId)) return &conversation;
    }
    return nullptr;
  }

  // Counts messages above the read mark that others have sent. In the demo data the first member
  // has no mark, so messages 2, 3 and 4 of the direct conversation count, but not message 1, which
  // is their own: 3 unread.
  static qint64 unreadIn(const Json &conversation, qint64 userId) {
    const qint64 mark = conversation["readMarks"].value(std::to_string(userId), qint64(0));
    qint64 count = 0;
    for (const Json &message : conversation["messages"]) {
      if (message["id"].get<qint64>() > mark && message["senderUserId"].get<qint64>() != userId) ++count;
    }
    return count;
  }

  // The sum over all conversations of the user, for the overall badge. For the first demo member
  // that is 3 plus 1 from the group, so 4.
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
      // In a direct conversation this leaves the other member. An assistant conversation holds
      // just its user, so the peer stays 0 there.
      if (id.get<qint64>() != userId) peer = id.get<qint64>();
    }
    const bool group = conversation["kind"] == "group";
    // Groups and assistants show their stored title. A direct conversation has an empty one and
    // shows the other member's name instead, so the two sides see different names for the same
    // row.
    const bool titled = group || conversation["kind"] == "assistant";
    const Json &messages = conversation["messages"];
    // The row depends on who asks: peer, read mark and unread count are worked out for this user.
    // The last message goes through visibleTo(), so that a read-once text does not show in the
    // list.
    return Json{{"id", conversation["id"]},
                {"unitId", conversation["unitId"]},
                {"peerUserId", group ? 0 : peer},
                {"kind", conversation["kind"]},
                {"peerName", titled ? conversation["title"].get<std::string>() : nameOf(peer).toStdString()},
                {"peerAvatar", nullptr},
                {"lastMessage", messages.empty() ? Json(nullptr) : visibleTo(messages.back(), userId)},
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
    // Newest first, by comparing the ISO texts. The stable sort keeps conversations with equal
    // times in their stored order, so the list does not jump between requests.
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
      // Both bounds are exclusive: `afterId` 10 with `beforeId` 20 selects ids 11 to 19. An empty
      // bound does not limit.
      if (!afterId.isEmpty() && id <= intOf(afterId)) continue;
      if (!beforeId.isEmpty() && id >= intOf(beforeId)) continue;
      picked.push_back(message);
    }
    bool more = false;
    // Without `afterId` the client scrolls back, so the page nearest the end is kept. With ids 1
    // to 45 in one conversation this is 16 to 45, and the cursor 16 then fetches 1 to 15.
    if (afterId.isEmpty() && qsizetype(picked.size()) > kPageLimit) {
      picked.erase(picked.begin(), picked.end() - kPageLimit);  // the newest page
      more = true;
    } else if (qsizetype(picked.size()) > kPageLimit) {
      // When reading forward the oldest ones are kept, as dropping them would leave a gap. After
      // id 10 with ids up to 45, the page is 11 to 40, and the next request goes on from 40.
      picked.resize(kPageLimit);
    }
    Json list = Json::array();
    for (const Json &message : picked) list.push_back(visibleTo(message, self.userId));
    // An empty page returns the cursor it was asked with, so a client that polls for news does not
    // start again from 0.
    const qint64 lastId = list.empty() ? (afterId.isEmpty() ? 0 : intOf(afterId)) : list.back()["id"].get<qint64>();
    // Filled just when older messages were cut off; null tells the client that it has reached the
    // beginning.
    const Json nextBefore = (afterId.isEmpty() && more && !list.empty()) ? list.front()["id"] : Json(nullptr);
    return DevService::ok(Json{{"messages", list}, {"nextBeforeId", nextBefore}, {"nextAfterId", lastId}, {"hasMore", false}});
  }

  ServerReply read(const Member &self, qint64 conversationId, qint64 lastRead) {
    Json *conversation = conversationOf(conversationId, self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    const std::string key = std::to_string(self.userId);
    // The mark moves forward only: with 5 stored, a late request for 3 leaves it at 5, so messages
    // already read do not become unread again.
    const qint64 mark = std::max(lastRead, (*conversation)["readMarks"].value(key, qint64(0)));
    (*conversation)["readMarks"][key] = mark;
    // The count covers all conversations of the user, not just the one marked.
    return DevService::ok(Json{{"lastReadMessageId", mark}, {"unreadCount", unreadTotal(self.userId)}});
  }

  ServerReply open(const Member &self, qint64 peer) {
    bool known = false;
    // The peer must be a member of the organization and someone other than the caller.
    for (const Member &member : unitMembers()) known = known || (member.userId == peer && peer != self.userId);
    if (!known) return refuse(404, "成员不存在");
    for (const Json &conversation : store()["conversations"]) {
      // Opening is repeatable: whichever side asks, an existing direct conversation of the two is
      // returned, and a second one is not created.
      if (conversation["kind"] == "direct" && includes(conversation, self.userId) && includes(conversation, peer))
        return DevService::ok(Json{{"conversation", rowOf(conversation, self.userId)}});
    }
    Json &list = store()["conversations"];
    // The size plus one is a free id because conversations are appended here and not removed. If
    // removal were added, ids would need a counter as messages have.
    const qint64 id = qint64(list.size()) + 1;
    list.push_back(Json{{"id", id}, {"unitId", 1001}, {"kind", "direct"}, {"title", ""}, {"userIds", {self.userId, peer}},
                        {"readMarks", Json::object()}, {"messages", Json::array()}, {"updatedAt", now()}});
    return DevService::ok(Json{{"conversation", rowOf(list.back(), self.userId)}});
  }

  ServerReply createGroup(const Member &self, const Json &body) {
    const std::string title = body.value("title", "");
    if (title.empty()) return refuse(400, "请填写群聊名称");
    // The creator is in the group in any case and comes first; the loop skips the same id so that
    // it is not entered twice. Entries that are not integers are dropped.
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
    Json *conversation = conversationOf(body.value("conversationId", qint64(0)), self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    const bool readOnceMessage = body.value("readOnce", false);
    const std::string requestId = body.value("requestId", "");
    const std::string text = body.value("text", "");
    if (requestId.empty()) return refuse(400, "缺少请求编号");
    // Comes before the checks of the content, so a retry gets the stored message back even if an
    // attached file was deleted in between. The request id counts per sender and conversation.
    for (const Json &message : (*conversation)["messages"]) {
      if (message["requestId"] == requestId && message["senderUserId"] == self.userId)
        return DevService::ok(Json{{"message", visibleTo(message, self.userId)}, {"replayed", true}});
    }
    Json attachments = Json::array();
    const Json inputs = body.value("attachments", Json::array());
    // A read-once message has no place for files, and in a group a single "consumedAt" could not
    // tell which member has read it.
    if (readOnceMessage && !inputs.empty()) return refuse(400, "即阅仅支持纯文字");
    if (readOnceMessage && (*conversation)["kind"] == "group") return refuse(400, "群聊不支持即阅");
    for (const Json &input : inputs) {
      const qint64 fileId = input.value("fileId", qint64(0));
      const std::string contextId = input.value("contextId", "");
      const Json *file = cloudFile(contextId, fileId);
      if (file == nullptr) return refuse(400, "附件不存在或已删除");
      // Name and size are copied into the message, so the history keeps showing them when the
      // cloud file changes later.
      attachments.push_back(Json{{"fileId", fileId},
                                 {"fileName", file->value("name", "附件")},
                                 {"size", file->value("size", qint64(0))},
                                 {"available", true},
                                 {"contextId", contextId}});
    }
    // Tested after the files are resolved, since a message with files and no text is valid.
    if (text.empty() && attachments.empty()) return refuse(400, "消息内容不能为空");
    // From here on nothing is refused, so an id is used up just for messages that are stored.
    Json message = newMessage((*conversation)["id"].get<qint64>(), self.userId, text, requestId);
    message["attachments"] = attachments;
    // The text moves to "secret", which visibleTo() removes; "text" must become null as well, or
    // it would go out with the history.
    if (readOnceMessage) {
      message["kind"] = "read_once";
      message["secret"] = text;
      message["text"] = nullptr;
      message["summary"] = "即阅消息";
      message["consumedAt"] = nullptr;
    } else if (text.empty()) {
      // A message of files alone is summed up by its first file: with "plan.pdf" and two others,
      // the list shows "[文件] plan.pdf".
      message["summary"] = "[文件] " + attachments.front().value("fileName", std::string("附件"));
    }
    (*conversation)["messages"].push_back(message);
    (*conversation)["updatedAt"] = message["createdAt"];
    (*conversation)["readMarks"][std::to_string(self.userId)] = message["id"];
    // The sender's read mark has already moved to the new message, so writing also marks what came
    // before as read.
    return DevService::ok(Json{{"message", visibleTo(message, self.userId)}, {"replayed", false}});
  }

  // A message as a member sees it: a read-once text never travels with the history.
  static Json visibleTo(Json message, qint64) {
    // The message was passed by value, so this takes the text out of the copy for the answer; the
    // stored one keeps it for readOnce().
    message.erase("secret");
    return message;
  }

  // Files are looked up within one context, as ids are matched inside that space alone. A file
  // marked as deleted is treated like one that does not exist.
  const Json *cloudFile(const std::string &contextId, qint64 fileId) {
    const Json &spaces = m_state.document(QStringLiteral("files"));
    if (!spaces.is_object() || !spaces.contains(contextId)) return nullptr;
    // By reference: the answer points into the stored document, not into a copy of its list.
    const Json &space = spaces.at(contextId);
    if (!space.is_object() || !space.contains("files") || !space.at("files").is_array()) return nullptr;
    for (const Json &file : space.at("files")) {
      if (file.value("id", qint64(0)) == fileId && !file.value("deleted", false)) return &file;
    }
    return nullptr;
  }

  // ---- native binding: any 64-hex proof binds the token (no host key is known here) ----

  bool bound(const ServerRequest &request) {
    // On first use the lookup creates a null, which is not an object and so reads as "not bound".
    const Json &bindings = store()["nativeBindings"];
    return bindings.is_object() && bindings.contains(DevState::bearerToken(request).toStdString());
  }

  ServerReply challenge(const ServerRequest &request) {
    const QByteArray token = DevState::bearerToken(request).toUtf8();
    // The time in milliseconds goes into the hash, so two challenges for the same token differ
    // when they are made at different milliseconds. It is stated to expire 300 s from now.
    const QByteArray nonce = QCryptographicHash::hash(token + QByteArray::number(QDateTime::currentMSecsSinceEpoch()),
                                                      QCryptographicHash::Sha256).toHex();
    return DevService::ok(Json{{"platform", "windows"},
                               {"tokenSha256", QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().toStdString()},
                               {"nonce", nonce.toStdString()},
                               {"expiresUnixSeconds", QDateTime::currentSecsSinceEpoch() + 300}});
  }

  ServerReply bind(const ServerRequest &request, const Json &body) {
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    // Upper-case hex digits are refused as well; the pattern takes exactly 64 lower-case ones.
    if (!hex64.match(textOf(body, "proof")).hasMatch()) return refuse(403, "原生发行证明无效", "NATIVE_PROOF_INVALID");
    // The binding belongs to the token, not to the user: another session of the same person has to
    // bind on its own.
    store()["nativeBindings"][DevState::bearerToken(request).toStdString()] = true;
    return DevService::ok(Json{{"bound", true}});
  }

  ServerReply readOnce(const Member &self, const ServerRequest &request, const Json &body) {
    // Checked before anything is looked up, so an unbound client does not learn whether the
    // message exists.
    if (!bound(request)) return refuse(403, "当前客户端尚未启用即阅", "NATIVE_SESSION_REQUIRED");
    Json *conversation = conversationOf(body.value("conversationId", qint64(0)), self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    for (Json &message : (*conversation)["messages"]) {
      if (message["id"].get<qint64>() != body.value("messageId", qint64(0)) || message["kind"] != "read_once") continue;
      // The sender may open their own text again and again, and that does not use it up. For the
      // recipient the first read gives the text and the second a 409.
      const bool mine = message["senderUserId"].get<qint64>() == self.userId;
      if (!mine && !message["consumedAt"].is_null()) return refuse(409, "该即阅消息已阅读");
      // Stored before the answer is built, so the answer carries the time of reading and the next
      // attempt finds the message used up.
      if (!mine) message["consumedAt"] = now();
      return DevService::ok(Json{{"messageId", message["id"]}, {"text", message["secret"]}, {"consumedAt", message["consumedAt"]}});
    }
    return refuse(404, "消息不存在");
  }

  ServerReply attachment(const Member &self, const ServerRequest &request) {
    // Access depends on membership in the conversation: the file is searched in its messages, not
    // in the cloud space it came from.
    const Json *conversation = conversationOf(intOf(request.queryValue(QStringLiteral("conversationId"))), self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    const qint64 messageId = intOf(request.queryValue(QStringLiteral("messageId")));
    const qint64 fileId = intOf(request.queryValue(QStringLiteral("fileId")));
    for (const Json &message : (*conversation)["messages"]) {
      if (message["id"].get<qint64>() != messageId) continue;
      for (const Json &file : message["attachments"]) {
        if (file.value("fileId", qint64(0)) != fileId) continue;
        const QString name = QString::fromStdString(file.value("fileName", std::string("附件")));
        QByteArray bytes;
        for (const DemoDocument &demo : demoDocuments()) {
          if (demo.name == name) bytes = demo.bytes;
        }
        // Files without a demo document get a line of text with their name, so that a download has
        // some content to save.
        if (bytes.isEmpty()) bytes = QStringLiteral("开发服务的示例附件：%1\n").arg(name).toUtf8();
        ServerReply reply;
        reply.status = 200;
        reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
        // The name may hold characters outside ASCII, which a header cannot carry as they are; the
        // "filename*" form takes them as percent-encoded UTF-8.
        reply.headers.append(std::pair<QByteArray, QByteArray>(
            "Content-Disposition", QByteArray("attachment; filename*=UTF-8''") + QUrl::toPercentEncoding(name)));
        reply.body = bytes;
        return reply;
      }
    }
    return refuse(410, "附件原件已失效");
  }

  // ---- the AI assist job ----

  ServerReply aiAssist(const Member &self, const Json &body) {
    Json *conversation = conversationOf(body.value("conversationId", qint64(0)), self.userId);
    if (conversation == nullptr) return refuse(404, "会话不存在");
    Json &jobs = store()["aiJobs"];
    // The list is missing until the first job; the null from the lookup becomes an array here.
    if (!jobs.is_array()) jobs = Json::array();
    // Jobs stay in the list when they are done, so the size plus one is a free id.
    const qint64 jobId = qint64(jobs.size()) + 1;
    jobs.push_back(Json{{"id", jobId}, {"conversationId", (*conversation)["id"]}, {"userId", self.userId},
                        {"mode", body.value("mode", "organize")}, {"polls", 0}, {"state", "running"}});
    return DevService::ok(Json{{"state", "running"}, {"jobId", jobId}});
  }

  ServerReply aiStatus(const Member &self, const QString &jobId) {
    Json &jobs = store()["aiJobs"];
    if (!jobs.is_array()) return refuse(404, "任务不存在");
    for (Json &job : jobs) {
      // A job of another user is skipped and ends in the same 404 as an unknown one.
      if (job["id"].get<qint64>() != intOf(jobId) || job["userId"].get<qint64>() != self.userId) continue;
      job["polls"] = job["polls"].get<qint64>() + 1;
      // The number of polls stands in for working time. The first poll gives 1 and the job keeps
      // running; the second gives 2 and completes it. Later polls find the state changed, so the
      // result is not added again.
      if (job["state"] == "running" && job["polls"].get<qint64>() >= 2) {
        job["state"] = "completed";
        const std::string text = job["mode"] == "questions"
                                     ? "岚汐助手解答：排污许可执行报告按季度提交，截止日期为季度结束后 15 日内。"
                                     : "岚汐助手整理：1. 执行报告初稿已完成；2. 今天下午提交审核；3. 二号排口数据已恢复。";
        Json *conversation = conversationOf(job["conversationId"].get<qint64>(), self.userId);
        if (conversation != nullptr) {
          // Sender 0 is no member, so the result counts as unread for the people in the
          // conversation, including the one who asked for it.
          Json result = newMessage((*conversation)["id"].get<qint64>(), 0, text, "ai-" + std::to_string(job["id"].get<qint64>()));
          result["kind"] = "ai_result";
          result["senderName"] = "岚汐助手";
          (*conversation)["messages"].push_back(result);
          (*conversation)["updatedAt"] = result["createdAt"];
          // May add a conversation, which can move the others in memory. The result is therefore
          // stored first, and `conversation` must not be used after this line.
          Json &assistant = assistantOf(self.userId);
          // A message of its own with its own id, so read marks in the two conversations do not
          // affect each other.
          Json copy = newMessage(assistant["id"].get<qint64>(), 0, text, "ai-copy-" + std::to_string(job["id"].get<qint64>()));
          copy["kind"] = "ai_result";
          copy["senderName"] = "岚汐助手";
          assistant["messages"].push_back(copy);
          assistant["updatedAt"] = copy["createdAt"];
        }
      }
      return DevService::ok(Json{{"state", job["state"]}});
    }
    return refuse(404, "任务不存在");
  }

  // Each user has one assistant conversation, created when the first job completes. The reference
  // holds until another conversation is added.
  Json &assistantOf(qint64 userId) {
    Json &list = store()["conversations"];
    for (Json &conversation : list) {
      if (conversation["kind"] == "assistant" && includes(conversation, userId)) return conversation;
    }
    list.push_back(Json{{"id", qint64(list.size()) + 1}, {"unitId", 1001}, {"kind", "assistant"}, {"title", "岚汐助手"},
                        {"userIds", {userId}}, {"readMarks", Json::object()}, {"messages", Json::array()}, {"updatedAt", now()}});
    return list.back();
  }

  DevState &m_state;
};

// "member_presence.php": heartbeats and leaves per user, batches by the last heartbeat.
class PresenceRoutes {
 public:
  // Keeps its data in "member_presence", a map from user id to the time of the last heartbeat.
  explicit PresenceRoutes(DevState &state) : m_state(state) {}

  ServerReply handle(const ServerRequest &request) {
    const QString phone = m_state.phoneOf(request);
    if (phone.isEmpty()) return refuse(401, "登录状态已失效，请重新登录");
    Json body = request.method == "GET" ? Json::object() : DevService::bodyJson(request);
    const QString action = request.method == "GET" ? request.queryValue(QStringLiteral("action")) : textOf(body, "action");
    const QString contextId = request.method == "GET" ? request.queryValue(QStringLiteral("contextId")) : textOf(body, "contextId");
    static const QRegularExpression memberContext(QStringLiteral("^org_member:([1-9][0-9]*)$"));
    if (!memberContext.match(contextId).hasMatch()) return refuse(403, "请选择组织身份");
    const qint64 userId = userIdOf(phone);
    Json &seen = m_state.document(QStringLiteral("member_presence"));
    if (!seen.is_object()) seen = Json::object();
    if (action == u"heartbeat") {
      // In whole seconds, unlike the "seen" times of the calls, which are in milliseconds. The two
      // records are separate: a heartbeat here does not make a user present for calls.
      seen[std::to_string(userId)] = QDateTime::currentSecsSinceEpoch();
      return DevService::ok(Json::object());
    }
    if (action == u"leave") {
      // Without an entry the user is offline at once instead of after 60 s. Erasing a missing key
      // does nothing, so leaving twice is fine.
      seen.erase(std::to_string(userId));
      return DevService::ok(Json::object());
    }
    if (action == u"batch") {
      Json members = Json::array();
      // Looked up once, ahead of the loop, as it is the same for the whole batch.
      const QString manager = managerUserId();
      // Empty parts are skipped, so "5,,7" asks for two users.
      for (const QString &part : request.queryValue(QStringLiteral("userIds")).split(u',', Qt::SkipEmptyParts)) {
        const qint64 id = part.toLongLong();
        const std::string key = std::to_string(id);
        const bool online = seen.contains(key) && QDateTime::currentSecsSinceEpoch() - seen[key].get<qint64>() < 60;
        // A fresh heartbeat comes first: the demo member shown as "phone" turns to "computer"
        // while a client runs. A heartbeat 59 s old still counts, one of 60 s does not.
        const char *status = online ? "computer" : (QString::number(id) == manager ? "phone" : "offline");
        members.push_back(Json{{"userId", id}, {"status", status}, {"validForSeconds", 60}});
      }
      return DevService::ok(Json{{"serverTime", QDateTime::currentSecsSinceEpoch()}, {"members", members}});
    }
    return refuse(400, "开发服务暂不支持该操作");
  }

 private:
  qint64 userIdOf(const QString &phone) {
    const Json &accounts = m_state.document(QStringLiteral("accounts"));
    const std::string key = phone.toStdString();
    return accounts.is_object() && accounts.contains(key) ? accounts[key].value("userId", qint64(0)) : 0;
  }

  // 周明, the organization's second member, is on the phone in the demo.
  QString managerUserId() {
    const Json &units = m_state.document(QStringLiteral("organizations"));
    // With fewer than two members the result is empty, which equals no id, so nobody is shown as
    // "phone".
    if (!units.is_object() || !units.contains("1001") || units["1001"]["members"].size() < 2) return {};
    const QString phone = textOf(units["1001"]["members"][1], "phone");
    const qint64 id = userIdOf(phone);
    // Uses the same fallback as the message routes, so the id matches the one clients know from
    // their conversations.
    return id > 0 ? QString::number(id) : QString::number(20000 + textOf(units["1001"]["members"][1], "memberId").toLongLong());
  }

  DevState &m_state;
};

}  // namespace

void registerMemberRoutes(DevService &service) {
  // The handlers own their route objects through shared pointers, and both objects work on the
  // state of the same service. "*" takes any method; handle() itself separates GET from the rest.
  auto routes = std::make_shared<MemberRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
  auto presence = std::make_shared<PresenceRoutes>(service.state());
  service.on("*", QStringLiteral("/service_app_3/api/member_presence.php"),
             [presence](const ServerRequest &request) { return presence->handle(request); });
}

}  // namespace veltro::dev
