// The client of the AI work agent: requests, status checks and reply validation.

#include "work/services/work_session_service.h"

#include "foundation/config/build_config.h"
#include "api/api_endpoint_support.h"
#include "api/api_service.h"
#include "work/services/work_session_internal.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace veltro::work {

namespace {

using namespace std::chrono_literals;

constexpr char16_t kFormatText[] = u"工作服务响应格式错误";

std::string utf8(const QString &text) { return text.toStdString(); }

// Builds and sends one request without judging the status, so that operations with their own
// meaning for 404, 409 or 422 can look at it first.
QCoro::Task<net::HttpResponse> call(std::shared_ptr<WorkSessionService::Core> core, QByteArray method, QByteArray path,
                                    WorkQuery query, std::optional<Json> body, std::chrono::milliseconds timeout) {
  net::HttpRequest request = worksession::request(*core, std::move(method), path, query, timeout);
  if (body) request.body = api::ApiService::jsonBody(*body);
  // The request was built from *core above; only afterwards may core be moved into send(), which
  // holds it until the answer arrives.
  co_return co_await worksession::send(std::move(core), std::move(request));
}

Json decode(const net::HttpResponse &response) { return json::parse(QByteArrayView(response.body)); }

// GET, checked and decoded.
QCoro::Task<Json> getJson(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, WorkQuery query = {}) {
  const net::HttpResponse response =
      co_await call(std::move(core), "GET", std::move(path), std::move(query), std::nullopt, WorkSessionService::kReadLimit);
  // Checked before decoding, so a refused request reports its status and not a JSON error from
  // whatever body came with it.
  WorkSessionService::_check(response.status);
  co_return decode(response);
}

QCoro::Task<QList<Json>> getObjects(std::shared_ptr<WorkSessionService::Core> core, QByteArray path,
                                    WorkQuery query = {}) {
  // One element that is not an object fails the whole list; no partial list is returned.
  co_return WorkSessionService::_objects(co_await getJson(std::move(core), std::move(path), std::move(query)));
}

// A POST reply after the operation's own status rules: nothing for an empty body.
std::optional<Json> postReply(const net::HttpResponse &response) {
  // The check comes before the empty-body test, so a failure status without a body still throws.
  WorkSessionService::_check(response.status);
  if (response.body.isEmpty()) return std::nullopt;
  return decode(response);
}

// For POSTs that need only the general status rules. Operations that interpret a status themselves
// use call() and then postReply().
QCoro::Task<std::optional<Json>> postJson(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, Json body) {
  const net::HttpResponse response =
      co_await call(std::move(core), "POST", std::move(path), {}, std::move(body), WorkSessionService::kWriteLimit);
  co_return postReply(response);
}

// Only the decoded value is dropped. The status is still checked, and a non-empty body that is not
// JSON still fails the task.
QCoro::Task<> postIgnoringReply(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, Json body) {
  (void)co_await postJson(std::move(core), std::move(path), std::move(body));
}

// The returned pointer points into value, so value must outlive it. An empty reply and a
// non-object reply both look like a missing member.
const Json *member(const std::optional<Json> &value, const char *key) {
  return value && value->is_object() ? json::find(*value, key) : nullptr;
}

bool isText(const Json *value) { return value != nullptr && value->is_string(); }

QString textOf(const Json *value) { return isText(value) ? json::qstr(value->get<std::string>()) : QString(); }

// Accepts exactly 64 lower-case hex digits; upper case, a shorter digest or a trailing newline is
// refused.
bool isLowerSha256(const Json *value) {
  static const QRegularExpression pattern(QStringLiteral("\\A[a-f0-9]{64}\\z"));
  return isText(value) && pattern.match(textOf(value)).hasMatch();
}

// --- Operations with status rules of their own.

QCoro::Task<Json> createSession(std::shared_ptr<WorkSessionService::Core> core, Json body) {
  const std::optional<Json> reply = co_await postJson(std::move(core), "/session", std::move(body));
  const Json *id = member(reply, "id");
  // A session without a usable id could not be addressed by any later call. An empty reply body
  // ends here too, since member() then returns null.
  if (!isText(id) || id->get<std::string>().empty()) throw WorkFormatError(QStringLiteral("工作会话响应缺少标识"));
  co_return *reply;
}

// The change counts only when the service echoes it, so a success status alone is not enough.
QCoro::Task<Json> postPermissionMode(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, QString mode,
                                     bool acknowledgeRisk) {
  const std::optional<Json> reply =
      co_await postJson(std::move(core), std::move(path), Json{{"mode", utf8(mode)}, {"acknowledgeRisk", acknowledgeRisk}});
  const Json *replyMode = member(reply, "mode");
  const Json *scope = member(reply, "scope");
  // After asking for "full", a reply of {"mode":"ask","scope":"current_session"} is refused, as is
  // a reply with the right mode but another scope.
  if (!isText(replyMode) || textOf(replyMode) != mode || !isText(scope) || textOf(scope) != u"current_session") {
    throw WorkFormatError(QStringLiteral("访问权限变更未确认"));
  }
  co_return *reply;
}

QCoro::Task<Json> objectReply(std::shared_ptr<WorkSessionService::Core> core, QByteArray path) {
  const Json reply = co_await getJson(std::move(core), std::move(path));
  // Valid JSON of another kind, such as a list or null, is refused here so that callers can rely
  // on an object.
  if (!reply.is_object()) throw WorkFormatError(QString::fromUtf16(kFormatText));
  co_return reply;
}

QCoro::Task<Json> postForm(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, Json body) {
  const net::HttpResponse response =
      co_await call(std::move(core), "POST", std::move(path), {}, std::move(body), WorkSessionService::kWriteLimit);
  // 409 and 422 must be handled before postReply(), whose _check would replace these messages with
  // the general one.
  if (response.status == 409) {
    throw WorkRequestException(QStringLiteral("表单已在其他设备修改或任务正在运行，请刷新后核对。"), 409);
  }
  if (response.status == 422) throw WorkRequestException(QStringLiteral("请核对已配置的字段、必填项及数值。"), 422);
  const std::optional<Json> reply = postReply(response);
  // An empty success body gives nullopt and is refused too, because the caller expects the form
  // back.
  if (!reply || !reply->is_object()) throw WorkFormatError(QString::fromUtf16(kFormatText));
  co_return *reply;
}

// Returns the paths the service assigned, all or none: a missing, empty or partly invalid "inputs"
// list ends in the same failure.
QCoro::Task<QStringList> postMaterials(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, Json body) {
  const std::optional<Json> reply = co_await postJson(std::move(core), std::move(path), std::move(body));
  const Json *inputs = member(reply, "inputs");
  QStringList paths;
  if (inputs != nullptr && inputs->is_array()) {
    for (const Json &input : *inputs) {
      if (!input.is_string() || input.get<std::string>().empty()) {
        // Dropping the paths collected so far makes one bad entry void the reply: ["inputs/a", ""]
        // becomes an empty list and throws below.
        paths.clear();
        break;
      }
      paths.append(json::qstr(input.get<std::string>()));
    }
  }
  if (paths.isEmpty()) throw WorkFormatError(QStringLiteral("材料关联响应不完整"));
  co_return paths;
}

QCoro::Task<Json> postInput(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, WorkQuery query,
                            QByteArray bytes) {
  net::HttpRequest request =
      worksession::request(*core, "POST", path, query, WorkSessionService::kUploadLimit);
  // request() copied the service's JSON content type, which does not describe these raw bytes.
  request.setHeader("Content-Type", "application/octet-stream");
  request.body = net::HttpBody::bytes(std::move(bytes), "application/octet-stream");
  const net::HttpResponse response = co_await worksession::send(std::move(core), std::move(request));
  // For this operation a 404 is reported as a missing upload interface; _check would describe it
  // as a missing session.
  if (response.status == 404) {
    throw WorkRequestException(QStringLiteral("云端资料上传接口尚不可用，请更新工作服务后重试。"), 404);
  }
  if (response.status == 409) {
    throw WorkRequestException(QStringLiteral("该位置已有不同内容，请移除此项并重新选择资料。"), 409);
  }
  const std::optional<Json> reply = postReply(response);
  const Json *stored = member(reply, "path");
  // The service names the place where it stored the file. A path outside "inputs/" counts as no
  // confirmation, even with a success status.
  if (!isText(stored) || !textOf(stored).startsWith(u"inputs/")) {
    throw WorkFormatError(QStringLiteral("资料上传未获服务确认"));
  }
  co_return *reply;
}

// filePath and sha256 repeat what the query already carries, because the reply is compared with
// them after decoding.
QCoro::Task<Json> getTable(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, WorkQuery query,
                           QString filePath, std::optional<QString> sha256) {
  const net::HttpResponse response =
      co_await call(std::move(core), "GET", std::move(path), std::move(query), std::nullopt, WorkSessionService::kTableLimit);
  if (response.status == 409) {
    throw WorkRequestException(QStringLiteral("成果已经变化，请重新打开表格，未合并不同版本。"), 409);
  }
  if (response.status == 422) {
    throw WorkRequestException(QStringLiteral("表格与配置不匹配或无法在线读取，请核对工作表与列名。"), 422);
  }
  WorkSessionService::_check(response.status);
  // A success status does not show which file was read, so readTable matches the reply's source
  // with the requested path and digest.
  co_return WorkSessionService::readTable(decode(response), filePath, sha256);
}

QCoro::Task<Json> postArchived(std::shared_ptr<WorkSessionService::Core> core, QByteArray path, QString id,
                               bool archived) {
  const net::HttpResponse response =
      co_await call(std::move(core), "POST", std::move(path), {}, Json{{"archived", archived}}, WorkSessionService::kWriteLimit);
  // Both statuses are thrown as 501, so a caller has one code to test for missing archive support.
  if (response.status == 404 || response.status == 501) {
    throw WorkRequestException(QStringLiteral("当前工作设备尚不支持归档，请更新工作服务后重试。"), 501);
  }
  if (response.status == 409) {
    throw WorkRequestException(QStringLiteral("任务正在处理、排队或等待授权，请先完成或停止后再归档。"), 409);
  }
  const std::optional<Json> reply = postReply(response);
  const Json *replyId = member(reply, "id");
  const Json *replyArchived = member(reply, "archived");
  // The reply must name the same id and the requested state. The is_boolean() test has to precede
  // get<bool>(), which throws on another type.
  if (!isText(replyId) || textOf(replyId) != id || replyArchived == nullptr || !replyArchived->is_boolean() ||
      replyArchived->get<bool>() != archived) {
    throw WorkFormatError(QStringLiteral("归档状态未获工作服务确认"));
  }
  co_return *reply;
}

QCoro::Task<QList<Json>> filterSkills(std::shared_ptr<WorkSessionService::Core> core) {
  // Read now because core is moved into the request on the next line and is null afterwards.
  const bool enterprise = core->clientEdition == u"enterprise";
  QList<Json> skills = co_await getObjects(std::move(core), "/skill");
  if (enterprise) {
    skills.removeIf([](const Json &skill) {
      // A skill without a text name yields an empty string here, matches neither name and stays in
      // the list.
      const QString name = textOf(json::find(skill, "name"));
      return name == u"eia-report-form" || name == u"eia-report-book";
    });
  }
  co_return skills;
}

QCoro::Task<QList<Json>> getFiles(std::shared_ptr<WorkSessionService::Core> core, QByteArray path) {
  // The files pass through readFiles so that entries carrying only "size" also get "bytes".
  co_return WorkSessionService::readFiles(co_await getJson(std::move(core), std::move(path)));
}

QCoro::Task<Json> getStatus(std::shared_ptr<WorkSessionService::Core> core, QByteArray path) {
  co_return WorkSessionService::readStatus(co_await getJson(std::move(core), std::move(path)));
}

}  // namespace

// --- Shared request steps.

namespace worksession {

// Encodes the slash as well, so an id cannot add a path level: "a/b" becomes "a%2Fb".
QByteArray segment(const QString &id) { return QUrl::toPercentEncoding(id); }

QByteArray sessionPath(const QString &sessionId, const char *rest) {
  // Only the id is encoded. rest is appended as it stands, so a further id in it has to go through
  // segment() first.
  return QByteArray("/session/") + segment(sessionId) + rest;
}

// Expects path already encoded and encodes the query itself. Headers, time-out and abort scope are
// added here, so every request of this client gets them the same way.
net::HttpRequest request(const WorkSessionService::Core &core, QByteArray method, const QByteArray &path,
                         const WorkQuery &query, std::chrono::milliseconds timeout) {
  QByteArray address = core.baseUri.toUtf8() + path;
  for (qsizetype i = 0; i < query.size(); ++i) {
    // The first pair opens the query and later ones extend it: path "a b" with limit 5 gives
    // "?path=a%20b&limit=5".
    address += i == 0 ? '?' : '&';
    address += QUrl::toPercentEncoding(query.at(i).first) + '=' + QUrl::toPercentEncoding(query.at(i).second);
  }
  net::HttpRequest request;
  request.method = std::move(method);
  // The address is fully encoded at this point; strict mode takes it as it is instead of trying to
  // repair it.
  request.url = QUrl::fromEncoded(address, QUrl::StrictMode);
  request.headers = core.headers;
  // A time-out of zero is passed on untouched; other values go through the shared limit function.
  request.timeout = timeout.count() == 0 ? timeout : api::fileapi::limit(timeout);
  // A plain pointer that does not keep the scope alive. Whoever sends the request must hold core
  // until it has finished, as send() below does.
  request.scope = core.scope.get();
  return request;
}

// This has to be a coroutine: returning the client's task directly would release core as soon as
// the function returned.
QCoro::Task<net::HttpResponse> send(std::shared_ptr<WorkSessionService::Core> core, net::HttpRequest request) {
  // `core` keeps the scope alive while the request runs.
  co_return co_await net::HttpClient::shared().send(std::move(request));
}

}  // namespace worksession

WorkSessionService::WorkSessionService(QString contextId, QString token, Options options)
    : d(std::make_shared<Core>()) {
  d->baseUri = BuildConfig::aiBase() + QStringLiteral("/work");
  // The options are moved from here on, so later lines read the edition from d.
  d->clientEdition = std::move(options.clientEdition);
  d->reasoningEffort = std::move(options.reasoningEffort);
  d->headers = {{"Authorization", "Bearer " + token.toUtf8()},
                {"X-VEltro-Identity-Context", contextId.toUtf8()},
                {"X-Veltro-Client-Edition", d->clientEdition.toUtf8()},
                {"Content-Type", "application/json; charset=utf-8"},
                {"Accept", "application/json"}};
  // Must exist before the first request, since request() takes its address.
  d->scope = std::make_unique<net::RequestScope>();
}

// Running calls are aborted, not waited for. They hold their own reference to Core and can still
// finish unwinding after the service is gone.
WorkSessionService::~WorkSessionService() { dispose(); }

QString WorkSessionService::baseUri() const { return d->baseUri; }
// The reference points into Core, so a caller must not keep it beyond the service's lifetime.
const net::HttpHeaders &WorkSessionService::headers() const { return d->headers; }
QString WorkSessionService::clientEdition() const { return d->clientEdition; }
QString WorkSessionService::reasoningEffort() const { return d->reasoningEffort; }

// Cancels the requests but keeps Core and its scope in place, as resuming calls may still use
// them. The destructor calls this again after an explicit dispose().
void WorkSessionService::dispose() { d->scope->cancelAll(); }

// The general status rule: 200 to 299 passes and everything else throws with the status attached.
// Operations with a special meaning for a code must test it before calling this.
void WorkSessionService::_check(int status) {
  if (status >= 200 && status <= 299) return;
  if (status == 401 || status == 403) {
    throw WorkRequestException(QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。"), status);
  }
  if (status == 404 || status == 503) {
    throw WorkRequestException(QStringLiteral("工作服务暂不可用或会话不存在，请刷新核对实际状态。"), status);
  }
  // Takes the rest, for example 304 or 500, and also 409 and 422 from operations that do not treat
  // them separately.
  throw WorkRequestException(QStringLiteral("工作请求未完成（%1），请刷新查看实际状态。").arg(status), status);
}

// Copies the elements of a JSON array after checking each one. Null, as passed for a missing
// member, is not an array and is refused.
QList<Json> WorkSessionService::_objects(const Json &value) {
  if (!value.is_array()) throw WorkFormatError(QString::fromUtf16(kFormatText));
  QList<Json> objects;
  objects.reserve(qsizetype(value.size()));
  for (const Json &element : value) {
    if (!element.is_object()) throw WorkFormatError(QString::fromUtf16(kFormatText));
    objects.append(element);
  }
  return objects;
}

// Accepts only the listed types, so an unfamiliar state is reported as unconfirmed instead of
// reaching the caller as if it were understood. The value is returned unchanged.
Json WorkSessionService::readStatus(const Json &value) {
  static const QStringList kTypes{QStringLiteral("idle"),    QStringLiteral("busy"),    QStringLiteral("queued"),
                                  QStringLiteral("retry"),   QStringLiteral("offline"), QStringLiteral("failed"),
                                  QStringLiteral("cancelled"), QStringLiteral("waiting_input")};
  const Json *type = value.is_object() ? json::find(value, "type") : nullptr;
  if (!isText(type) || !kTypes.contains(textOf(type))) throw WorkFormatError(QStringLiteral("工作状态未获服务确认"));
  // The queue is optional and may be null. When present it must be an object with a known state:
  // {"state":"running"} passes, the bare text "running" does not.
  if (const Json *queue = json::find(value, "queue"); queue != nullptr && !queue->is_null()) {
    const Json *state = queue->is_object() ? json::find(*queue, "state") : nullptr;
    const QString name = textOf(state);
    if (!isText(state) || (name != u"idle" && name != u"queued" && name != u"running")) {
      throw WorkFormatError(QStringLiteral("工作排队状态未获服务确认"));
    }
  }
  return value;
}

// Gives file entries a common "bytes" member, the name under which fetchVerified looks for the
// size.
QList<Json> WorkSessionService::readFiles(const Json &value) {
  QList<Json> files = _objects(value);
  for (Json &file : files) {
    const Json *size = json::find(file, "size");
    // An existing "bytes" is never overwritten, and a "size" that is not an integer is not copied:
    // {"size":12} gains "bytes":12, {"size":"12"} stays as it is.
    if (json::find(file, "bytes") == nullptr && size != nullptr && size->is_number_integer()) file["bytes"] = *size;
  }
  return files;
}

// Checks the shape of a table page and that it was read from the requested file; cell contents are
// not examined.
Json WorkSessionService::readTable(const Json &value, const QString &path, const std::optional<QString> &sha256) {
  // Always throws, which is why pointers tested just before a refuse() call can be dereferenced on
  // the lines after it.
  const auto refuse = [] { throw WorkFormatError(QStringLiteral("表格响应或成果版本不一致")); };
  if (!value.is_object()) refuse();
  for (const char *list : {"columns", "rows", "rowNumbers"}) {
    const Json *item = json::find(value, list);
    if (item == nullptr || !item->is_array()) refuse();
  }
  const Json *hasMore = json::find(value, "hasMore");
  const Json *source = json::find(value, "source");
  if (hasMore == nullptr || !hasMore->is_boolean() || source == nullptr || !source->is_object()) refuse();
  const Json *sourcePath = json::find(*source, "path");
  const Json *sourceSha = json::find(*source, "sha256");
  // The source must carry a well-formed digest even when the caller asked for no particular
  // version.
  if (!isText(sourcePath) || textOf(sourcePath) != path || !isLowerSha256(sourceSha)) refuse();
  // With a digest given, a page from another version of the same file is refused, so rows of two
  // versions are not mixed.
  if (sha256 && textOf(sourceSha) != *sha256) refuse();
  return value;
}

bool WorkSessionService::isSafeFilePath(const QString &path) {
  // Refuses ".." anywhere in the text, not only as a whole segment, so a name such as "a..b.txt"
  // is rejected as well.
  if (path.isEmpty() || path.startsWith(u'/') || path.contains(u"..") || path.contains(u'\\') || path.contains(u':')) {
    return false;
  }
  // split() keeps empty parts, so a doubled or trailing slash shows up as an empty string: "a//b"
  // gives "a", "", "b".
  return !path.split(u'/').contains(QString());
}

// --- Operations.

QCoro::Task<QList<Json>> WorkSessionService::allSessions() {
  // Without this query the service decides whether archived entries are listed; here they are
  // asked for explicitly.
  return getObjects(d, "/session", {{QStringLiteral("include_archived"), QStringLiteral("true")}});
}

QCoro::Task<QList<Json>> WorkSessionService::allWorkspaces() {
  return getObjects(d, "/workspace", {{QStringLiteral("include_archived"), QStringLiteral("true")}});
}

QCoro::Task<QList<Json>> WorkSessionService::skills() { return filterSkills(d); }

// Optional arguments that are not set are left out of the body and not sent as null.
QCoro::Task<Json> WorkSessionService::create(std::optional<Json> capability, QString creationId,
                                             QList<qint64> fileIds, std::optional<QString> permissionMode,
                                             std::optional<QString> skill, QString title,
                                             std::optional<QString> workspaceId) {
  Json body{{"title", utf8(title)}};
  if (permissionMode) body["permissionMode"] = utf8(*permissionMode);
  body["creationId"] = utf8(creationId);
  // Always sent, as an empty array when no files are attached.
  body["fileIds"] = Json::array();
  for (const qint64 id : fileIds) body["fileIds"].push_back(id);
  if (skill) body["skill"] = utf8(*skill);
  if (capability) {
    Json pinned = Json::object();
    // Only these three members are copied, and a missing one is sent as null.
    // {"workspaceId":"w","requestId":"r"} becomes workspaceId "w" with versionId and packageSha256
    // null; requestId is dropped.
    for (const char *key : {"workspaceId", "versionId", "packageSha256"}) {
      const Json *value = capability->is_object() ? json::find(*capability, key) : nullptr;
      pinned[key] = value != nullptr ? *value : Json();
    }
    body["capability"] = std::move(pinned);
  }
  if (workspaceId) body["workspaceId"] = utf8(*workspaceId);
  return createSession(d, std::move(body));
}

QCoro::Task<> WorkSessionService::send(QString sessionId, QString text, std::optional<QString> context,
                                       QString messageId) {
  Json parts = Json::array({{{"type", "text"}, {"text", utf8(text)}}});
  // The context travels as a second part marked synthetic, which keeps it apart from the user's
  // own text. An empty context adds no part.
  if (context && !context->isEmpty()) parts.push_back({{"type", "text"}, {"text", utf8(*context)}, {"synthetic", true}});
  // The task ends once the service has accepted the prompt; the reply body is ignored, so no
  // answer text comes back through it.
  return postIgnoringReply(d, worksession::sessionPath(sessionId, "/prompt_async"),
                           Json{{"messageID", utf8(messageId)}, {"parts", std::move(parts)}, {"variant", utf8(d->reasoningEffort)}});
}

QCoro::Task<> WorkSessionService::abort(QString sessionId) {
  return postIgnoringReply(d, worksession::sessionPath(sessionId, "/abort"), Json::object());
}

QCoro::Task<Json> WorkSessionService::status(QString sessionId) {
  return getStatus(d, worksession::sessionPath(sessionId, "/status"));
}

QCoro::Task<QList<Json>> WorkSessionService::messages(QString sessionId) {
  return getObjects(d, worksession::sessionPath(sessionId, "/message"));
}

QCoro::Task<QList<Json>> WorkSessionService::questions(QString sessionId) {
  return getObjects(d, worksession::sessionPath(sessionId, "/question"));
}

QCoro::Task<> WorkSessionService::replyQuestion(QString sessionId, QString questionId, QList<QStringList> answers) {
  // Keeps the nesting and order of the answers, so a choice of several texts stays together:
  // [["A"],["B","C"]] is sent in just that form.
  Json list = Json::array();
  for (const QStringList &answer : answers) {
    Json texts = Json::array();
    for (const QString &text : answer) texts.push_back(utf8(text));
    list.push_back(std::move(texts));
  }
  // sessionPath() does not encode its suffix, so the question id goes through segment()
  // separately: session "s" and question "q/2" give "/session/s/question/q%2F2/reply".
  return postIgnoringReply(d, worksession::sessionPath(sessionId, "/question/") + worksession::segment(questionId) + "/reply",
                           Json{{"answers", std::move(list)}});
}

QCoro::Task<> WorkSessionService::rejectQuestion(QString sessionId, QString questionId) {
  return postIgnoringReply(d, worksession::sessionPath(sessionId, "/question/") + worksession::segment(questionId) + "/reject",
                           Json::object());
}

QCoro::Task<QList<Json>> WorkSessionService::permissions(QString sessionId) {
  return getObjects(d, worksession::sessionPath(sessionId, "/permission"));
}

QCoro::Task<> WorkSessionService::replyPermission(QString sessionId, QString permissionId, QString reply) {
  // Only these three words are accepted, and the test runs before the request is built, so a
  // mistyped reply sends nothing.
  if (reply != u"once" && reply != u"always" && reply != u"reject") {
    refuseArgument("reply", QStringLiteral("不支持的授权答复：%1").arg(reply));
  }
  auto core = d;  // refusals above fail the task, not the call
  co_await postIgnoringReply(std::move(core),
                           worksession::sessionPath(sessionId, "/permission/") + worksession::segment(permissionId) + "/reply",
                           Json{{"reply", utf8(reply)}});
}

QCoro::Task<Json> WorkSessionService::setPermissionMode(QString sessionId, QString mode, bool acknowledgeRisk) {
  // "full" needs the explicit acknowledgement while "ask" does not: ("full", false) is refused,
  // ("ask", false) is sent.
  if ((mode != u"ask" && mode != u"full") || (mode == u"full" && !acknowledgeRisk)) {
    refuseArgument("mode", QStringLiteral("请在当前工作设备确认访问权限与安全风险"));
  }
  // Copied before the suspension, because the service object may be gone by the time the request
  // completes.
  auto core = d;
  co_return co_await postPermissionMode(std::move(core), worksession::sessionPath(sessionId, "/permission-mode"), std::move(mode), acknowledgeRisk);
}

QCoro::Task<Json> WorkSessionService::form(QString sessionId) {
  return objectReply(d, worksession::sessionPath(sessionId, "/form"));
}

QCoro::Task<Json> WorkSessionService::saveForm(QString sessionId, QString stepId, Json values, qint64 revision) {
  // Values that are not an object are replaced by an empty one. The revision tells the service
  // which state was edited; its 409 is what postForm reports as a change made elsewhere.
  return postForm(d, worksession::sessionPath(sessionId, "/form"),
                  Json{{"stepId", utf8(stepId)}, {"values", values.is_object() ? std::move(values) : Json::object()},
                       {"revision", revision}});
}

QCoro::Task<Json> WorkSessionService::materials(QString sessionId) {
  return objectReply(d, worksession::sessionPath(sessionId, "/materials"));
}

QCoro::Task<QStringList> WorkSessionService::addMaterials(QString sessionId, QList<qint64> fileIds) {
  // Refused before any request, since there would be nothing to link.
  if (fileIds.isEmpty()) refuseArgument("fileIds", QStringLiteral("仅云工作会话可关联已有材料"));
  Json ids = Json::array();
  for (const qint64 id : fileIds) ids.push_back(id);
  auto core = d;
  co_return co_await postMaterials(std::move(core), worksession::sessionPath(sessionId, "/materials"), Json{{"fileIds", std::move(ids)}});
}

// The path and size are checked locally before anything is sent. The bytes form the body, while
// path and source travel in the query.
QCoro::Task<Json> WorkSessionService::uploadDialogueInput(QString sessionId, QString relativePath, QByteArray bytes,
                                                          QString source) {
  const QStringList segments = relativePath.split(u'/');
  // Compares whole segments, so "a..b.txt" is allowed here while "a/../b" is not. An empty path
  // and a leading slash both produce an empty segment and are refused by the same test.
  const bool refused = relativePath.contains(u'\\') || relativePath.contains(u':') ||
                       std::any_of(segments.begin(), segments.end(), [](const QString &segment) {
                         return segment.isEmpty() || segment == u"." || segment == u"..";
                       });
  if (refused) refuseArgument("relativePath", QStringLiteral("资料必须使用相对目录"));
  // Thrown without a status, so statusCode() is empty and shows that no request was made. A size
  // of exactly kMaxInputBytes passes.
  if (bytes.size() > kMaxInputBytes) throw WorkRequestException(QStringLiteral("单份资料不能超过64MiB。"));
  auto core = d;
  co_return co_await postInput(std::move(core), worksession::sessionPath(sessionId, "/input"),
                   {{QStringLiteral("path"), relativePath}, {QStringLiteral("source"), source}}, std::move(bytes));
}

QCoro::Task<QList<Json>> WorkSessionService::files(QString sessionId) {
  return getFiles(d, worksession::sessionPath(sessionId, "/files"));
}

QCoro::Task<Json> WorkSessionService::table(QString sessionId, QString stepId, QString path, qint64 offset,
                                            std::optional<QString> sha256) {
  // The query takes its own copies of the values, which allows path and sha256 to be moved into
  // getTable below for the comparison with the reply.
  WorkQuery query{{QStringLiteral("stepId"), stepId},
                  {QStringLiteral("path"), path},
                  {QStringLiteral("offset"), QString::number(offset)},
                  {QStringLiteral("limit"), QString::number(kTablePageRows)}};
  // Sent only when the caller holds a digest. Passing the one from the first page along with later
  // offsets ties those pages to the same version.
  if (sha256) query.append({QStringLiteral("sha256"), *sha256});
  return getTable(d, worksession::sessionPath(sessionId, "/table"), std::move(query), std::move(path), std::move(sha256));
}

QCoro::Task<Json> WorkSessionService::setArchived(QString id, bool archived, bool workspace) {
  // The id is encoded into the path before it is moved on the next line; postArchived needs the
  // unencoded form to compare with the id in the reply.
  const QByteArray path = QByteArray(workspace ? "/workspace/" : "/session/") + worksession::segment(id) + "/archive";
  return postArchived(d, path, std::move(id), archived);
}

}  // namespace veltro::work
