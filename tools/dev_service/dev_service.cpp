/*
 * Serves demo answers over HTTP and can play faults on them. DevService wraps each handler
 * registered through on(), and the 404 fallback, in serve(), which looks for a matching fault,
 * answers a repeated request id from its stored reply, otherwise runs the handler, and has
 * DevState write its changes before the reply is returned. DevState holds the sessions and JSON
 * documents in memory and mirrors them to a data folder when one is set; that folder has to be set
 * before documents are seeded. The /health and /dev/ routes go straight to the HTTP server, so
 * faults and replay do not touch them.
 */
#include "dev_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace veltro::dev {

namespace {
Q_LOGGING_CATEGORY(lcDevService, "veltro.devservice")
}  // namespace

// ------------------------------------------------------------------------------------------------
// DevState

namespace {

using Json = nlohmann::ordered_json;

// Through a ".part" file and a rename, never readable by others, so that a stop in the middle
// leaves the last whole copy.
bool writeWhole(const QString &path, const QByteArray &bytes) {
  const QString part = path + QStringLiteral(".part");
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Set while the file is still empty, so the content is not readable by others even for a moment.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  // std::rename replaces an existing target on POSIX systems, where QFile::rename would refuse
  // one. Both names lie in the same folder, so the swap is a single step and a reader sees either
  // the old or the new copy.
  if (!written || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(part);
    return false;
  }
  return true;
}

// A missing, unreadable or empty file all give an empty array; callers cannot tell them apart.
QByteArray readWhole(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Compact text. Invalid UTF-8 becomes the replacement character instead of making dump() throw, so
// one bad string from a request cannot stop a save.
QByteArray dumped(const Json &value) {
  return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Percent encoding keeps any document name inside the folder: "a/b" becomes "a%2Fb.json".
// loadDocuments() reverses it, so the two must change together.
QString documentFileName(const QString &name) {
  return QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".json");
}

}  // namespace

DevState::DevState() : m_files(std::make_unique<DevFileStore>()) {}
DevState::~DevState() = default;

// Loading adds to what is already in memory, and a loaded document replaces one of the same name.
// Only the top folder gets its permissions narrowed, which also closes the way to the folders
// below it.
void DevState::setDataFolder(const QString &folder) {
  m_dataFolder = folder;
  QDir().mkpath(folder + QStringLiteral("/documents"));
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  loadSessions();
  loadDocuments();
  m_files->setFolder(folder + QStringLiteral("/files"));
}

void DevState::loadSessions() {
  const QByteArray text = readWhole(m_dataFolder + QStringLiteral("/sessions.json"));
  // No file yet is the normal first start, so it passes without a warning.
  if (text.isEmpty()) return;
  // With exceptions off, broken text yields a discarded value, which fails the is_object() test
  // below instead of throwing.
  const Json kept = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
  if (!kept.is_object()) {
    qCWarning(lcDevService) << "DevService: the kept sessions could not be read; starting without them";
    return;
  }
  for (const auto &[token, session] : kept.items()) {
    if (!session.is_object() || !session.value("phone", Json()).is_string()) continue;
    // A session without a creation time gets 0, the epoch: it holds while no lifetime is set and
    // counts as ended as soon as one is.
    m_sessions.insert(QString::fromStdString(token),
                      Session{QString::fromStdString(session["phone"].get<std::string>()), session.value("createdMs", qint64(0))});
  }
}

void DevState::loadDocuments() {
  const QDir dir(m_dataFolder + QStringLiteral("/documents"));
  // The pattern leaves out "x.json.part" files that an interrupted write may have left behind.
  for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
    // completeBaseName() drops only the last suffix, so a document named "a.b", stored as
    // "a.b.json", gets its full name back.
    const QString name = QUrl::fromPercentEncoding(info.completeBaseName().toLatin1());
    const QByteArray text = readWhole(info.filePath());
    Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded()) {
      qCWarning(lcDevService).noquote() << "DevService: the kept document" << name << "could not be read; it starts anew";
      continue;
    }
    m_documents[name] = std::move(document);
    // Remembering the text as read lets persist() see that the document is unchanged and skip the
    // first write.
    m_savedText.insert(name, text);
  }
}

// Writes the whole table each time. Without a data folder it does nothing, so callers need not
// check for one.
void DevState::writeSessions() {
  m_sessionsChanged = false;
  if (m_dataFolder.isEmpty()) return;
  Json all = Json::object();
  for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
    // Ended sessions are left out of the file but stay in m_sessions, which is why lookups test
    // isLive() as well.
    if (!isLive(*it)) continue;
    all[it.key().toStdString()] = Json{{"phone", it->phone.toStdString()}, {"createdMs", it->createdMs}};
  }
  if (!writeWhole(m_dataFolder + QStringLiteral("/sessions.json"), dumped(all))) {
    qCWarning(lcDevService) << "DevService: the sessions could not be written";
  }
}

// The age is worked out at each call, so no timer is needed. With a lifetime of 60 s (60000 ms) a
// session is live at an age of 59999 ms and ended at 60000; a lifetime of 0 or less turns the
// limit off.
bool DevState::isLive(const Session &session) const {
  return m_sessionLifetimeMs <= 0 || QDateTime::currentMSecsSinceEpoch() - session.createdMs < m_sessionLifetimeMs;
}

QString DevState::createSession(const QString &phone) {
  // Two random UUIDs of 32 hex digits each, joined to a token of 64 characters.
  QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-') +
                  QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-');
  m_sessions.insert(token, Session{phone, QDateTime::currentMSecsSinceEpoch()});
  // At once: a sign-in must not be lost to a stop right after it.
  writeSessions();
  return token;
}

QString DevState::phoneOfToken(const QString &token) const {
  if (token.isEmpty()) return {};
  const auto it = m_sessions.constFind(token);
  if (it == m_sessions.constEnd() || !isLive(*it)) return {};
  return it->phone;
}

void DevState::endSession(const QString &token) {
  if (m_sessions.remove(token) > 0) writeSessions();
}

void DevState::endSessionsOf(const QString &phone) {
  if (m_sessions.removeIf([&](const QHash<QString, Session>::iterator &it) { return it->phone == phone; }) > 0) {
    writeSessions();
  }
}

// The token wins when both are given, and with both empty the whole table is cleared. The count
// includes sessions already past their lifetime, since those are still in the table.
int DevState::expireSessions(const QString &token, const QString &phone) {
  qsizetype ended = 0;
  if (!token.isEmpty()) {
    ended = m_sessions.remove(token);
  } else if (!phone.isEmpty()) {
    ended = m_sessions.removeIf([&](const QHash<QString, Session>::iterator &it) { return it->phone == phone; });
  } else {
    ended = m_sessions.size();
    m_sessions.clear();
  }
  if (ended > 0) writeSessions();
  return int(ended);
}

QString DevState::bearerToken(const server::ServerRequest &request) {
  const QByteArray value = request.header("authorization").trimmed();
  constexpr QByteArrayView kScheme = "bearer ";
  // The scheme is compared without regard to case. The value was trimmed first, so a bare "Bearer
  // " shrinks to 6 characters, is shorter than the 7 of the scheme and gives no token.
  if (value.size() < kScheme.size() || qstrnicmp(value.constData(), kScheme.data(), kScheme.size()) != 0) return {};
  return QString::fromUtf8(value.mid(kScheme.size()).trimmed());
}

QString DevState::phoneOf(const server::ServerRequest &request) const {
  return phoneOfToken(bearerToken(request));
}

nlohmann::ordered_json &DevState::document(const QString &name) {
  // operator[] creates a null entry for an unknown name, so after this call hasDocument() is true
  // for it. Ask hasDocument() first when the difference matters.
  return m_documents[name];
}

bool DevState::hasDocument(const QString &name) const {
  return m_documents.contains(name);
}

void DevState::keepDocument(const QString &name) { m_kept.insert(name); }

// document() hands out plain references, so nothing records an edit. Each kept document is
// therefore dumped and compared with the text last written; the cost grows with the size of the
// kept documents, not with the change.
void DevState::persist() {
  if (m_sessionsChanged) writeSessions();
  if (m_dataFolder.isEmpty()) return;
  for (const QString &name : std::as_const(m_kept)) {
    const auto it = m_documents.find(name);
    if (it == m_documents.end()) continue;
    const QByteArray text = dumped(it->second);
    if (m_savedText.value(name) == text) continue;
    // The saved text is updated only after a successful write, so a failed one is tried again at
    // the next call.
    if (writeWhole(m_dataFolder + QStringLiteral("/documents/") + documentFileName(name), text)) {
      m_savedText.insert(name, text);
    } else {
      qCWarning(lcDevService).noquote() << "DevService: the document" << name << "could not be written";
    }
  }
}

// ------------------------------------------------------------------------------------------------
// DevFault

namespace {

struct KindName {
  DevFault::Kind kind;
  const char *name;
};
// The one table for both directions: kindNamed() reads names from it and nameOf() writes them. A
// new kind needs a row here, and a place in needsValue() if it takes a number.
constexpr KindName kKindNames[] = {
    {DevFault::Kind::Delay, "delay"},   {DevFault::Kind::Drop, "drop"},         {DevFault::Kind::Lose, "lose"},
    {DevFault::Kind::Hang, "hang"},     {DevFault::Kind::Half, "half"},         {DevFault::Kind::Stall, "stall"},
    {DevFault::Kind::Status, "status"},
    {DevFault::Kind::Envelope, "envelope"}, {DevFault::Kind::Malformed, "malformed"},
};

std::optional<DevFault::Kind> kindNamed(const QString &name) {
  for (const KindName &entry : kKindNames) {
    if (name == QLatin1String(entry.name)) return entry.kind;
  }
  return std::nullopt;
}

const char *nameOf(DevFault::Kind kind) {
  for (const KindName &entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "status";
}

// Decides both whether fromJson() demands a "value" and whether toJson() writes one, which keeps
// the two forms in step.
bool needsValue(DevFault::Kind kind) {
  return kind == DevFault::Kind::Delay || kind == DevFault::Kind::Status || kind == DevFault::Kind::Envelope;
}

// The "action" of a request: from the query, else a JSON body, else a form body.
QString actionOf(const server::ServerRequest &request) {
  QString action = request.queryValue(QStringLiteral("action"));
  if (!action.isEmpty() || request.body.isEmpty()) return action;
  const QByteArray type = request.header("content-type").toLower();
  if (type.startsWith("application/x-www-form-urlencoded")) {
    // QUrlQuery leaves "+" alone, while form encoding uses it for a space. It is replaced before
    // decoding, so an encoded "%2B" still comes out as a real plus.
    return QUrlQuery(QString::fromUtf8(QByteArray(request.body).replace('+', ' '))).queryItemValue(
        QStringLiteral("action"), QUrl::FullyDecoded);
  }
  if (type.startsWith("multipart/form-data")) return DevService::readMultipart(request).fields.value(QStringLiteral("action"));
  const Json body = DevService::bodyJson(request);
  if (body.is_object() && body.value("action", Json()).is_string()) return QString::fromStdString(body["action"].get<std::string>());
  return {};
}

}  // namespace

// Every condition given must hold. The action is tested last because finding it may mean parsing
// the whole body.
bool DevFault::matches(const server::ServerRequest &request) const {
  if (!method.isEmpty() && request.method.compare(method, Qt::CaseInsensitive) != 0) return false;
  QString wanted = endpoint.trimmed();
  const bool prefix = wanted.endsWith(u'*');
  if (prefix) wanted.chop(1);
  // A lone "*" is allowed and matches every path; an endpoint that is blank without the star
  // matches none.
  if (wanted.isEmpty() && !prefix) return false;
  const QString &path = request.path;
  bool hit = false;
  if (wanted.startsWith(u'/')) {
    hit = prefix ? path.startsWith(wanted) : path == wanted;
  } else {
    // The added slash makes a relative name start at a path segment: "file_spaces.php" matches
    // "/api/file_spaces.php" but not "/api/my_file_spaces.php". With a star the segment may stand
    // anywhere in the path.
    const QString tail = u'/' + wanted;
    hit = prefix ? path.contains(tail) : path.endsWith(tail);
  }
  if (!hit) return false;
  return action.isEmpty() || actionOf(request) == action;
}

Json DevFault::toJson() const {
  Json out{{"endpoint", endpoint.toStdString()}, {"fault", nameOf(kind)}};
  if (!action.isEmpty()) out["action"] = action.toStdString();
  if (!method.isEmpty()) out["method"] = method.toStdString();
  if (needsValue(kind)) out["value"] = value;
  // Null stands for "until cleared". fromJson() reads null like a missing count, so a listed fault
  // can be posted back unchanged.
  out["count"] = remaining < 0 ? Json(nullptr) : Json(remaining);
  if (!message.isEmpty()) out["message"] = message.toStdString();
  return out;
}

std::optional<DevFault> DevFault::fromJson(const Json &object, QString *error) {
  const auto fail = [error](const QString &why) -> std::optional<DevFault> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!object.is_object()) return fail(QStringLiteral("a fault is a JSON object"));
  // A key that is missing or holds something other than a string reads as empty, so a wrongly
  // typed optional field is ignored rather than refused.
  const auto text = [&object](const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
  };
  DevFault fault;
  fault.endpoint = text("endpoint");
  if (fault.endpoint.isEmpty()) return fail(QStringLiteral("\"endpoint\" is missing"));
  const std::optional<Kind> kind = kindNamed(text("fault"));
  if (!kind) return fail(QStringLiteral("\"fault\" is one of delay, drop, lose, hang, half, stall, status, envelope, malformed"));
  fault.kind = *kind;
  fault.action = text("action");
  const QString method = text("method").toUpper();
  // An HTTP method is a plain word; anything else would never match and not survive its JSON form.
  for (const QChar c : method)
    if (c < u'A' || c > u'Z') return fail(QStringLiteral("\"method\" is a word such as GET or POST"));
  fault.method = method.toLatin1();
  fault.message = text("message");
  if (needsValue(fault.kind)) {
    const auto value = object.find("value");
    // A number written as 500.0 is a float in JSON and is refused here.
    if (value == object.end() || !value->is_number_integer()) return fail(QStringLiteral("\"value\" (a whole number) is missing"));
    fault.value = value->get<int>();
  }
  if (fault.kind == Kind::Status && (fault.value < 100 || fault.value > 599)) return fail(QStringLiteral("a status is 100 to 599"));
  if (fault.kind == Kind::Delay && (fault.value < 0 || fault.value > 600000)) return fail(QStringLiteral("a delay is 0 to 600000 ms"));
  if (const auto count = object.find("count"); count != object.end() && !count->is_null()) {
    if (!count->is_number_integer() || count->get<int>() < 1) return fail(QStringLiteral("\"count\" is a whole number above 0"));
    fault.remaining = count->get<int>();
  }
  return fault;
}

// Turns each entry into the JSON form and lets fromJson() check it, so both inputs obey the same
// rules. "file_spaces.php?action=files status=500 count=1" becomes endpoint "file_spaces.php",
// action "files", fault "status", value 500 and count 1. One bad entry discards the whole list. An
// empty text gives an empty list without an error.
QList<DevFault> DevFault::parseList(const QString &text, QString *error) {
  QList<DevFault> faults;
  for (const QString &entry : text.split(u';', Qt::SkipEmptyParts)) {
    const QStringList words = entry.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) continue;
    Json object = Json::object();
    QString endpoint = words.first();
    if (const qsizetype query = endpoint.indexOf(u'?'); query >= 0) {
      object["action"] = QUrlQuery(endpoint.mid(query + 1)).queryItemValue(QStringLiteral("action")).toStdString();
      endpoint.truncate(query);
    }
    object["endpoint"] = endpoint.toStdString();
    for (qsizetype i = 1; i < words.size(); ++i) {
      const QString key = words[i].section(u'=', 0, 0);
      const QString value = words[i].section(u'=', 1);
      if (key == u"count" || key == u"method") {
        // toInt() gives 0 for text that is not a number, and fromJson() then refuses the count.
        if (key == u"count") object["count"] = value.toInt();
        else object["method"] = value.toStdString();
      } else {
        // Any other word is taken as the kind, so a misspelt option such as "cuont=1" ends as an
        // unknown fault. A bare "hang" sets no value.
        object["fault"] = key.toStdString();
        if (!value.isEmpty()) object["value"] = value.toInt();
      }
    }
    QString why;
    const std::optional<DevFault> fault = fromJson(object, &why);
    if (!fault) {
      if (error) *error = entry.trimmed() + QStringLiteral(": ") + why;
      return {};
    }
    faults.append(*fault);
  }
  return faults;
}

// ------------------------------------------------------------------------------------------------
// DevService

DevService::DevService(QObject *parent) : QObject(parent) {
  // Unregistered paths go through serve() too, so a fault can be tried on an endpoint that has no
  // handler yet.
  m_server.setFallback([this](const server::ServerRequest &request) {
    return serve(request, [](const server::ServerRequest &r) {
      return error(QStringLiteral("未找到接口: ") + r.path, 404, 404);
    });
  });
  m_server.route("GET", QStringLiteral("/health"), [](const server::ServerRequest &) {
    return server::ServerReply::text(200, "ok");
  });
  registerSwitches();
  // Only method and path: queries and bodies may carry credentials. Nothing of the request is kept
  // after it (a long run and large uploads would add up).
  connect(&m_server, &server::HttpServer::requestReceived, this, [this](const server::ServerRequest &request) {
    qCInfo(lcDevService).noquote() << "DevService:" << request.method << request.path;
    if (!m_keepsRequests) m_server.clearRequests();
  });
}

bool DevService::isListenAddressAllowed(const QHostAddress &address) {
  if (address.isLoopback()) return true;
  for (const char *subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"})
    if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)))) return true;
  return false;
}

// Loopback by default: the demo data and its sessions are for this machine alone. A private
// address serves the programs of a test's own network namespaces.
bool DevService::listen(quint16 port, const QHostAddress &address) {
  // The server is not asked in this case, so errorString() does not explain the refusal.
  if (!isListenAddressAllowed(address)) return false;
  return m_server.listen(port, address);
}

void DevService::on(const QByteArray &method, const QString &path, Handler handler) {
  m_server.route(method, path, [this, handler = std::move(handler)](const server::ServerRequest &request) {
    return serve(request, handler);
  });
}

void DevService::addFault(const DevFault &fault) { m_faults.append(fault); }

void DevService::clearFaults() { m_faults.clear(); }

// Only a JSON object body can carry a request id; uploads and form bodies get an empty key and run
// their handler each time.
QString DevService::replayKey(const server::ServerRequest &request) const {
  if (request.method == "GET" || request.method == "HEAD" || request.body.isEmpty()) return {};
  const Json body = bodyJson(request);
  if (!body.is_object()) return {};
  QString id;
  // The first name that yields a non-empty id wins. The number 7 and the string "7" give the same
  // id.
  for (const char *key : {"requestId", "request_id", "clientRequestId", "client_request_id"}) {
    const auto it = body.find(key);
    if (it == body.end()) continue;
    if (it->is_string()) id = QString::fromStdString(it->get<std::string>()).trimmed();
    else if (it->is_number_integer()) id = QString::number(it->get<qint64>());
    if (!id.isEmpty()) break;
  }
  if (id.isEmpty()) return {};
  const QString action = body.value("action", Json()).is_string() ? QString::fromStdString(body["action"].get<std::string>()) : QString();
  // The id alone is not enough: the caller's phone, identity context, method, path and action are
  // part of the key, so two users or two endpoints that use the same id do not receive each
  // other's answers.
  return QStringList{m_state.phoneOf(request), QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed(),
                     QString::fromLatin1(request.method), request.path, action, id}
      .join(u'\n');
}

namespace {

// Tells whether an answer may be stored for replay. Errors are not stored, including an error
// envelope under HTTP 200, so a retry after a failure runs the handler again. A 2xx body that is
// not JSON counts as a success.
bool succeeded(const server::ServerReply &reply) {
  if (reply.status < 200 || reply.status > 299 || reply.generator || reply.ending != server::ServerReply::Ending::Complete) {
    return false;
  }
  const Json body = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
  return !(body.is_object() && body.value("status", Json()) == "error");
}

// The first half of an answer, then silence with the connection open: a stream's first events
// (fragments) or half of a body whose full length was announced.
server::ServerReply stalled(server::ServerReply reply) {
  if (!reply.fragments.empty()) {
    // Of 5 fragments 2 are kept; a single one stays, so that the client sees the stream begin.
    reply.fragments.resize(std::max<size_t>(1, reply.fragments.size() / 2));
  } else if (!reply.generator && reply.framing == server::ServerReply::Framing::Length) {
    // The full length has to be taken before the cut: a body of 200 bytes is announced as 200 and
    // sent as 100, which leaves the client waiting for the rest.
    const qint64 length = reply.totalBodyLength();
    reply = reply.withHeader("Content-Length", QByteArray::number(length));
    reply.body.truncate(std::max<qint64>(1, length / 2));
  }
  return reply.held();
}

}  // namespace

// Faults first (a refused or dropped request is not served), then the first answer of a repeated
// request id, else the handler; what changed is written before the answer leaves.
server::ServerReply DevService::serve(const server::ServerRequest &request, const Handler &handler) {
  std::optional<DevFault> fault;
  for (qsizetype i = 0; i < m_faults.size(); ++i) {
    if (!m_faults[i].matches(request)) continue;
    // A copy, because the entry may be removed on the next line. Only the first match is played,
    // so faults on the same endpoint take effect in the order they were added.
    fault = m_faults[i];
    // A count of 1 is used up by this request and the entry goes. The value -1 is not above 0, so
    // it is never counted down.
    if (m_faults[i].remaining > 0 && --m_faults[i].remaining == 0) m_faults.removeAt(i);
    break;
  }
  using Kind = DevFault::Kind;
  if (fault) {
    const QString message = fault->message;
    switch (fault->kind) {
      case Kind::Drop:
        // The head of an answer, then the end: a client resends a request whose reused connection
        // closed before any byte came, which would hide the fault.
        return ok(Json::object()).closedAfter(0);
      case Kind::Status:
        return error(!message.isEmpty()         ? message
                     : fault->value == 401      ? QStringLiteral("登录状态已失效，请重新登录")
                                                : QStringLiteral("开发服务模拟的故障（%1）").arg(fault->value),
                     fault->value, fault->value);
      case Kind::Envelope:
        return error(!message.isEmpty()         ? message
                     : fault->value == 401      ? QStringLiteral("登录状态已失效，请重新登录")
                                                : QStringLiteral("开发服务模拟的故障（%1）").arg(fault->value),
                     fault->value, 200);
      case Kind::Malformed:
        // The text stops inside an opened string, so a JSON parser must fail on it although the
        // status says 200.
        return server::ServerReply::json(200, R"({"status":"ok","data":{"files":[{"id":1,"name":")");
      default:
        break;
    }
  }

  server::ServerReply reply;
  const QString key = replayKey(request);
  // On a hit the handler does not run, so a repeated write has no second effect.
  if (!key.isEmpty() && m_replies.contains(key)) {
    reply = m_replies.value(key);
  } else {
    reply = handler(request);
    if (!key.isEmpty() && succeeded(reply)) {
      // The reply is stored before any fault alters it. After a "lose" with count=1, a retry with
      // the same request id gets the whole answer the first attempt missed.
      m_replies.insert(key, reply);
      m_replyOrder.append(key);
      // A key is appended only when it was not stored yet, so the list has no duplicates and its
      // front is the oldest. The 4097th answer pushes out the first; a repeat of that one would
      // run the handler again.
      if (m_replyOrder.size() > 4096) m_replies.remove(m_replyOrder.takeFirst());
    }
  }
  // This comes before the faults below, so with a lost, hung, cut or stalled answer the work is
  // done and written although the client sees a failure.
  m_state.persist();

  if (fault) {
    switch (fault->kind) {
      case Kind::Delay:
        return reply.withDelay(std::chrono::milliseconds(fault->value));
      case Kind::Lose:
        return reply.closedAfter(0);
      case Kind::Hang:
        return server::ServerReply::never();
      case Kind::Half:
        // At least one byte of the body is asked for, which sets this case apart from "lose"; a
        // body of 101 bytes is cut after 50.
        return reply.closedAfter(std::max<qint64>(1, reply.totalBodyLength() / 2));
      case Kind::Stall:
        return stalled(reply);
      default:
        break;
    }
  }
  return reply;
}

// The development switches: faults on named endpoints and the end of sessions.
void DevService::registerSwitches() {
  const QString faults = QStringLiteral("/dev/faults");
  // Routed on the server itself rather than through on(): a fault on "*" would otherwise also hit
  // the requests that list and clear faults.
  m_server.route("GET", faults, [this](const server::ServerRequest &) {
    Json list = Json::array();
    for (const DevFault &fault : std::as_const(m_faults)) list.push_back(fault.toJson());
    return ok(Json{{"faults", list}});
  });
  m_server.route("POST", faults, [this](const server::ServerRequest &request) {
    const Json body = bodyJson(request);
    QList<DevFault> added;
    QString why;
    if (body.is_object() && body.value("text", Json()).is_string()) {
      added = DevFault::parseList(QString::fromStdString(body["text"].get<std::string>()), &why);
    } else {
      // A single object is wrapped in an array so that one loop handles both forms. A body that is
      // not JSON fails in fromJson() and is answered with its reason.
      for (const Json &entry : body.is_array() ? body : Json::array({body})) {
        const std::optional<DevFault> fault = DevFault::fromJson(entry, &why);
        if (!fault) {
          added.clear();
          break;
        }
        added.append(*fault);
      }
    }
    // Faults are added only once all entries have been read, so a refused request leaves the list
    // as it was. An empty array gives no reason of its own, hence the default text.
    if (added.isEmpty()) return error(why.isEmpty() ? QStringLiteral("no fault given") : why, 400, 400);
    for (const DevFault &fault : added) addFault(fault);
    Json list = Json::array();
    for (const DevFault &fault : std::as_const(m_faults)) list.push_back(fault.toJson());
    return ok(Json{{"faults", list}});
  });
  m_server.route("DELETE", faults, [this](const server::ServerRequest &) {
    const qsizetype cleared = m_faults.size();
    clearFaults();
    return ok(Json{{"cleared", cleared}});
  });
  m_server.route("POST", QStringLiteral("/dev/expire"), [this](const server::ServerRequest &request) {
    const Json body = bodyJson(request);
    const auto text = [&body](const char *key) {
      return body.is_object() && body.value(key, Json()).is_string() ? QString::fromStdString(body[key].get<std::string>()).trimmed()
                                                                     : QString();
    };
    // Missing or non-string fields, and a body that is not a JSON object, come out empty here;
    // with both empty, every session ends.
    const int expired = m_state.expireSessions(text("token"), text("phone"));
    return ok(Json{{"expired", expired}});
  });
}

server::ServerReply DevService::ok(const nlohmann::ordered_json &data) {
  nlohmann::ordered_json envelope;
  envelope["status"] = "ok";
  envelope["data"] = data;
  return json(200, envelope);
}

server::ServerReply DevService::error(const QString &message, int errorCode, int httpStatus) {
  nlohmann::ordered_json envelope;
  envelope["status"] = "error";
  envelope["message"] = message.toStdString();
  envelope["errorCode"] = errorCode;
  return json(httpStatus, envelope);
}

server::ServerReply DevService::json(int httpStatus, const nlohmann::ordered_json &body) {
  // Replace invalid UTF-8 rather than fail the whole answer.
  return server::ServerReply::json(
      httpStatus, QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

nlohmann::ordered_json DevService::bodyJson(const server::ServerRequest &request) {
  // Does not throw on bad input. Callers test is_object() before reading keys, which also covers
  // the discarded value.
  return nlohmann::ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

// The text fields of a multipart body and the length of its file.
DevService::MultipartUpload DevService::readMultipart(const server::ServerRequest &request) {
  MultipartUpload upload;
  const QByteArray type = request.header("content-type");
  const qsizetype at = type.indexOf("boundary=");
  if (at < 0) return upload;
  QByteArray boundary = type.mid(at + 9).trimmed();
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = QByteArray("--") + boundary;
  // Later delimiters are searched with their leading line break, which belongs to the delimiter
  // and not to the content before it. The first one may open the body and has no such break.
  const QByteArray separator = QByteArray("\r\n") + delimiter;
  const QByteArray &body = request.body;
  qsizetype pos = body.indexOf(delimiter);
  // With boundary X, a part holding "12" followed by "--X--" gives the content "12"; the next
  // round then finds "--" after the delimiter and stops. A part without a header end or a
  // following delimiter ends the loop, and the parts read before it are kept.
  while (pos >= 0) {
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") break;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) break;
    const QByteArray head = body.mid(pos, headEnd - pos);
    const qsizetype next = body.indexOf(separator, headEnd + 4);
    if (next < 0) break;
    const QByteArray content = body.sliced(headEnd + 4, next - headEnd - 4);
    const qsizetype nameAt = head.indexOf("name=\"");
    const QByteArray name = nameAt < 0 ? QByteArray() : head.mid(nameAt + 6, head.indexOf('"', nameAt + 6) - nameAt - 6);
    if (head.contains("filename=")) {
      // The starting value -1 marks "no file yet", so an empty file is recorded with length 0 and
      // later files are passed over.
      if (upload.fileSize < 0) {
        upload.fileSize = content.size();
        upload.fileBytes = content;
      }
    } else {
      upload.fields.insert(QString::fromUtf8(name), QString::fromUtf8(content));
    }
    // Skips only the line break, so that pos stands on the delimiter as the top of the loop
    // expects.
    pos = next + 2;
  }
  return upload;
}

}  // namespace veltro::dev
