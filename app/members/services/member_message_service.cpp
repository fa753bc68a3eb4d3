/*
 * Sends the member message actions and reads their answers, binds the session to this native
 * client and moves attachments. Each action builds its parameters and passes through the free
 * request() coroutine, which works on a copied Endpoint and so needs nothing of the service after
 * a wait. The State behind that copy is shared: its disposed flag ends the service for good, while
 * its generation number only invalidates the requests begun before a cancel. Attachments take
 * another path, through two replaceable transfer functions that receive a cleaned file name and
 * the request headers or a source of them.
 */
#include "members/services/member_message_service.h"

#include "foundation/async/shared_task.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "foundation/text/date_time.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>
#include <chrono>

VELTRO_LOG_AREA(lcMemberMessages, "MemberMessages")

namespace veltro::members {

using api::ApiException;
using api::ApiExceptionDetails;
using api::MemberMessageApiException;

// Outlives the service for as long as a suspended call holds it. generation counts the cancels,
// scope holds the requests that the next cancel aborts, and binding is the native binding run now
// in progress, or null.
struct MemberMessageService::State {
  bool disposed = false;
  quint64 generation = 0;
  std::unique_ptr<net::RequestScope> scope = std::make_unique<net::RequestScope>();
  std::shared_ptr<async::SharedTask<void>> binding;
};

namespace {

constexpr std::chrono::seconds kRequestLimit{20};
// Ten minutes, because an attachment arrives whole within one request.
constexpr std::chrono::seconds kAttachmentLimit{600};

const QString kInvalidReplyText = QStringLiteral("成员消息响应无效");

// Copied by value into coroutines and lambdas, so that they never reach back to the service for
// the context id, the token or the state.
struct Endpoint {
  std::shared_ptr<MemberMessageService::State> state;
  QString contextId;
  QString token;
};

void requireActive(const Endpoint &endpoint) {
  if (endpoint.state->disposed) throw ApiException(QStringLiteral("身份已切换，请重新打开成员消息"), 403);
  if (!MemberMessageService::isMemberContextId(endpoint.contextId))
    throw ApiException(QStringLiteral("请选择组织身份"), 403);
}

// Drops an answer that was asked for before a cancel: a request begun at generation 3 fails with
// 499 once the number is 4, even if its reply arrived in full. Disposal is tested first and so
// reports 403 instead.
void requireGeneration(const Endpoint &endpoint, quint64 generation) {
  requireActive(endpoint);
  if (endpoint.state->generation != generation) throw ApiException(QStringLiteral("本机消息请求已停止"), 499);
}

net::HttpHeaders headersOf(const QString &token, const QString &contextId) {
  return {{"Authorization", "Bearer " + token.toUtf8()},
          {"Content-Type", "application/json"},
          {"X-VEltro-Identity-Context", contextId.toUtf8()}};
}

// byStatus lets an HTTP error decide the category: an unreadable body with status 502 is "http",
// the same body with status 200 is "response". Without it the category is "response".
[[noreturn]] void invalidReply(const QString &action, int status, bool byStatus) {
  ApiExceptionDetails details;
  details.errorKey = QString();
  details.errorPhase = action;
  details.errorCategory = (byStatus && status >= 400) ? QStringLiteral("http") : QStringLiteral("response");
  throw MemberMessageApiException(kInvalidReplyText, status, details);
}

}  // namespace

// Success needs a 2xx status, "status" equal to "ok" and an object under "data". Everything else
// throws MemberMessageApiException, with the action as errorPhase so that the failing step can be
// told.
Json MemberMessageService::readReply(const QString &action, const net::HttpResponse &response) {
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(response.body));
  if (!parsed || !parsed->is_object()) invalidReply(action, response.status, true);
  const Json &reply = *parsed;
  const Json *status = json::find(reply, "status");
  const bool ok = status != nullptr && status->is_string() && status->get<std::string>() == "ok";
  if (response.status >= 200 && response.status <= 299 && ok) {
    const Json *data = json::find(reply, "data");
    if (data == nullptr || !data->is_object()) invalidReply(action, response.status, false);
    return *data;
  }
  const Json *message = json::find(reply, "message");
  qint64 code = response.status;
  // A refusal can come with a success status, and then an integer "errorCode" gives the real code.
  // HTTP 200 with errorCode 409 throws 409, HTTP 500 with errorCode 409 stays 500, and HTTP 200
  // without an integer code throws 200.
  if (response.status < 400) {
    const Json *errorCode = json::find(reply, "errorCode");
    if (errorCode != nullptr && (errorCode->is_number_integer() || errorCode->is_number_unsigned()))
      code = errorCode->get<qint64>();
  }
  const Json *key = json::find(reply, "errorKey");
  ApiExceptionDetails details;
  details.errorKey = key == nullptr ? QString() : json::textOf(*key);
  details.errorPhase = action;
  details.errorCategory = QStringLiteral("http");
  const QString text = (message == nullptr || message->is_null()) ? QStringLiteral("成员消息暂时不可用") : json::textOf(*message);
  throw MemberMessageApiException(text, code, details);
}

namespace {

// All arguments are taken by value because the coroutine frame must own them across the wait.
QCoro::Task<Json> request(Endpoint endpoint, QString action, Json parameters, bool post) {
  requireActive(endpoint);
  // Noted before the wait; comparing it afterwards shows whether a cancel came in between.
  const quint64 generation = endpoint.state->generation;

  Json envelope = Json::object();
  envelope["action"] = json::str(action);
  envelope["contextId"] = json::str(endpoint.contextId);
  // Merged after the fixed entries, so a parameter named "action" or "contextId" would replace
  // them.
  for (auto it = parameters.begin(); it != parameters.end(); ++it) envelope[it.key()] = it.value();

  net::HttpRequest http;
  http.url = MemberMessageService::endpoint();
  http.timeout = kRequestLimit;
  // The scope current at this moment. A later cancel puts a new one in its place, so requests
  // begun after it are not aborted with this one.
  http.scope = endpoint.state->scope.get();
  http.headers = headersOf(endpoint.token, endpoint.contextId);
  if (post) {
    http.method = "POST";
    http.body = net::HttpBody::bytes(json::dumpCompact(envelope), "application/json");
  } else {
    QUrlQuery query;
    for (auto it = envelope.begin(); it != envelope.end(); ++it) {
      // Keys and values are percent-encoded before QUrlQuery sees them, because it would leave a
      // "+" as it is, which form decoding turns into a blank.
      query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(json::qstr(it.key()))),
                         QString::fromUtf8(QUrl::toPercentEncoding(json::textOf(it.value()))));
    }
    http.url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  qCDebug(lcMemberMessages).noquote() << "MemberMessages:" << http.method << action;
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(http));
  // Comes before the reply is read, so a stale answer reports neither its data nor its own error.
  requireGeneration(endpoint, generation);
  co_return MemberMessageService::readReply(action, response);
}

// 64 digits are the 32 bytes of a SHA-256 value. Capitals fail, and "\z" is used because "$" would
// also accept a line break at the end.
bool isLowerHex64(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}\\z"));
  return pattern.match(text).hasMatch();
}

// Only a JSON true counts as bound; a missing value, 1 or "true" as text does not.
bool boundFlag(const Json &data) {
  const Json *bound = json::find(data, "bound");
  return bound != nullptr && bound->is_boolean() && bound->get<bool>();
}

// Proves to the service that this client holds the session, in a fixed order: ask the status,
// fetch a challenge, check it, have it signed, send the proof. A session that is already bound
// ends after the first request.
QCoro::Task<> bindNative(Endpoint endpoint, MemberNativeProofSigner signer) {
  const quint64 generation = endpoint.state->generation;
  const Json status = co_await request(endpoint, QStringLiteral("native_status"), Json::object(), false);
  if (boundFlag(status)) co_return;

  const Json challenge =
      co_await request(endpoint, QStringLiteral("native_challenge"), Json{{"platform", "windows"}}, true);
  // The challenge must name the hash of this very token, so one issued for another session is
  // refused before anything is signed.
  const QString tokenHash = crypto::sha256Hex(endpoint.token.toUtf8());
  const Json *platform = json::find(challenge, "platform");
  const Json *challengeHash = json::find(challenge, "tokenSha256");
  const Json *nonce = json::find(challenge, "nonce");
  const Json *expires = json::find(challenge, "expiresUnixSeconds");
  // The order of the tests matters: each pointer and each kind is checked before its value is
  // read, since get() on the wrong kind throws a JSON error instead of the refusal below.
  const bool valid = platform != nullptr && platform->is_string() && platform->get<std::string>() == "windows" &&
                     challengeHash != nullptr && challengeHash->is_string() &&
                     json::qstr(challengeHash->get<std::string>()) == tokenHash && nonce != nullptr &&
                     nonce->is_string() && isLowerHex64(json::qstr(nonce->get<std::string>())) && expires != nullptr &&
                     (expires->is_number_integer() || expires->is_number_unsigned());
  if (!valid) throw ApiException(QStringLiteral("原生发行挑战无效"), 403);
  const QString nonceText = json::qstr(nonce->get<std::string>());
  const qint64 expiresAt = expires->get<qint64>();

  // Tested only here, so a session that is already bound succeeds without a signer.
  if (!signer) throw ApiException(QStringLiteral("当前客户端尚未启用即阅"), 403, {.errorKey = QStringLiteral("NATIVE_SESSION_REQUIRED")});
  const QString proof = co_await signer(QStringLiteral("windows"), tokenHash, nonceText, expiresAt);
  // The signer is not part of the request scope, so a cancel does not abort it. Without this check
  // the bind request would start under the new generation and pass its own test.
  requireGeneration(endpoint, generation);
  if (!isLowerHex64(proof)) throw ApiException(QStringLiteral("原生发行证明无效"), 403);

  const Json bind = co_await request(endpoint, QStringLiteral("native_bind"),
                                     Json{{"platform", "windows"},
                                          {"nonce", json::str(nonceText)},
                                          {"expiresUnixSeconds", expiresAt},
                                          {"proof", json::str(proof)}},
                                     true);
  // An "ok" reply alone is not enough; the service must state that the session is bound.
  if (!boundFlag(bind)) throw ApiException(QStringLiteral("原生登录验证未完成"), 403);
}

// Prefers the extended form, which can carry any Unicode name: with both filename="a.txt" and
// filename*=UTF-8''b%20c.txt the result is "b c.txt". Without either form it is empty and the
// caller uses its fallback. The name is not cleaned here.
QString fileNameFromDisposition(const QByteArray &disposition) {
  static const QRegularExpression extended(QStringLiteral("filename\\*\\s*=\\s*(?:UTF-8|utf-8)''([^;]+)"));
  static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*\"?([^\";]+)\"?"));
  const QString text = QString::fromUtf8(disposition);
  if (const auto match = extended.match(text); match.hasMatch())
    return QUrl::fromPercentEncoding(match.captured(1).trimmed().toUtf8());
  if (const auto match = plain.match(text); match.hasMatch()) return match.captured(1).trimmed();
  return {};
}

}  // namespace

namespace {

// One cleaning pass. The steps build on each other: path first, then characters, length, dots and
// blanks, and device names last, because trimming can uncover one.
QString safeNameOnce(const QString &name) {
  // Only the last path part counts, whichever separator the sender used.
  QString base = name;
  // lastIndexOf gives -1 for a missing separator, so the larger index is the last separator of
  // either kind. In "a/b\c.txt" they are at 1 and 3, which leaves "c.txt"; a name ending in a
  // separator leaves nothing.
  const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
  if (cut >= 0) base = base.mid(cut + 1);
  QString cleaned;
  cleaned.reserve(base.size());
  for (const QChar c : std::as_const(base)) {
    // Control and format characters (direction overrides among them) can disguise a name.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format ||
        c.category() == QChar::Other_Control)
      continue;
    // Characters that Windows forbids in file names become "_", so "a?.txt" turns into "a_.txt".
    cleaned += QStringView(u"<>:\"|?*").contains(c) ? QChar(u'_') : c;
  }
  // Shortens the stem and keeps a short extension. A name of 200 characters ending in ".pdf" has
  // its dot at 196, so the suffix is 4 long and the head 176, together 180. An ending longer than
  // 16 characters, dot included, is cut like the rest.
  if (cleaned.size() > 180) {
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    const QString suffix = (dot > 0 && cleaned.size() - dot <= 16) ? cleaned.mid(dot) : QString();
    QString head = cleaned.left(180 - suffix.size());
    // The cut can fall inside a surrogate pair; the lone first half would not be valid text.
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    cleaned = head + suffix;
  }
  while (cleaned.contains(QStringLiteral(".."))) cleaned.replace(QStringLiteral(".."), QStringLiteral("."));
  // Windows drops trailing dots and blanks ("a.exe." opens as "a.exe"); a leading dot hides the file.
  while (!cleaned.isEmpty() && (cleaned.front() == u'.' || cleaned.front().isSpace())) cleaned.remove(0, 1);
  while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace())) cleaned.chop(1);
  // Windows treats these names as devices even with an extension, so "con.txt" becomes "_con.txt".
  // "console.txt" does not match, because only a dot or the end may follow.
  static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?\\z"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (reserved.match(cleaned).hasMatch()) cleaned.prepend(u'_');
  // A name of nothing but dots, blanks or removed characters still needs something to be saved
  // under.
  return cleaned.isEmpty() ? QStringLiteral("附件") : cleaned;
}

}  // namespace

QString safeAttachmentFileName(const QString &name) {
  // One pass can leave work for another (a device-name prefix may pass the length limit, a cut may end
  // in a dot), so repeat until the name is stable.
  QString safe = safeNameOnce(name);
  // At most four further passes. A name that is already stable costs one and comes back unchanged,
  // so callers may clean a name twice.
  for (int pass = 0; pass < 4; ++pass) {
    QString again = safeNameOnce(safe);
    if (again == safe) break;
    safe = std::move(again);
  }
  return safe;
}

// Loads the whole attachment into memory, with an upper bound of 512 MiB (512 << 20 = 536870912
// bytes). It sets no request scope, so cancelPendingRequests and dispose do not abort it.
QCoro::Task<MemberAttachmentFile> MemberAttachmentTransfer::fetchDirect(QUrl uri, QString fallbackFileName,
                                                                       net::HttpHeaders headers) {
  net::HttpRequest http;
  http.url = uri;
  http.headers = std::move(headers);
  http.timeout = kAttachmentLimit;
  http.maxRedirects = 5;
  http.returnRedirects = false;
  http.maxAnswerSize = qint64(512) << 20;
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(http));
  // An empty body counts as a failure too, so a 200 without bytes throws with code 200.
  if (response.status < 200 || response.status > 299 || response.body.isEmpty())
    throw ApiException(QStringLiteral("附件下载失败，请重试"), response.status);
  // The name the server sends wins over the fallback; whichever is used is cleaned.
  QString name = fileNameFromDisposition(response.header("content-disposition"));
  if (name.isEmpty()) name = fallbackFileName;
  co_return MemberAttachmentFile{response.body, safeAttachmentFileName(name)};
}

// Answers false when there are no credentials, no usable folder or the file cannot be written. A
// failed transfer throws instead, so callers have both outcomes to handle.
QCoro::Task<bool> MemberAttachmentTransfer::downloadDirect(QString fileName, QUrl uri, Headers headers) {
  const net::HttpHeaders current = headers ? headers() : net::HttpHeaders{};
  // Empty headers are how a disposed service says that it no longer gives credentials; nothing is
  // sent then.
  if (current.isEmpty()) co_return false;
  const MemberAttachmentFile file = co_await fetchDirect(uri, fileName, current);
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!QDir().mkpath(folder)) co_return false;
  // The file is saved under the caller's name; the name in the server's answer is not used here.
  const QFileInfo info(safeAttachmentFileName(fileName));
  // Only the last extension is split off, so a second copy of "a.tar.gz" is named "a.tar (1).gz".
  const QString stem = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  QString path = QDir(folder).filePath(info.fileName());
  for (int n = 1; QFileInfo::exists(path) && n < 1000; ++n) path = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // no partial attachment under the final name.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size() || !out.commit()) co_return false;
  co_return true;
}

MemberMessageService::MemberMessageService(QString contextId, QString token, MemberAttachmentTransfer transfer)
    : m_contextId(std::move(contextId)),
      m_token(std::move(token)),
      m_transfer(std::move(transfer)),
      m_state(std::make_shared<State>()) {
  // Each function is filled in on its own, so a caller can replace one and keep the standard
  // other.
  if (!m_transfer.fetch) m_transfer.fetch = &MemberAttachmentTransfer::fetchDirect;
  if (!m_transfer.download) m_transfer.download = &MemberAttachmentTransfer::downloadDirect;
}

MemberMessageService::~MemberMessageService() { dispose(); }

bool MemberMessageService::isDisposed() const { return m_state->disposed; }

// Accepts "org_member:" and a positive number without leading zeros: "org_member:7" passes,
// "org_member:0", "org_member:07" and a bare "7" do not.
bool MemberMessageService::isMemberContextId(const QString &contextId) {
  static const QRegularExpression pattern(QStringLiteral("^org_member:[1-9][0-9]*\\z"));
  return pattern.match(contextId).hasMatch();
}

QUrl MemberMessageService::endpoint() {
  QString base = BuildConfig::apiBase();
  if (!base.endsWith(u'/')) base += u'/';
  return QUrl(base + QLatin1String(kEndpoint));
}

net::HttpHeaders MemberMessageService::headers() const { return headersOf(m_token, m_contextId); }

// Stops what is running but keeps the service usable, unlike dispose.
void MemberMessageService::cancelPendingRequests() {
  if (m_state->disposed) return;
  // Raised before the abort, so a call that resumes with a finished reply already fails its
  // generation check.
  ++m_state->generation;
  // The next ensureNativeBinding must start a new run instead of joining the one being stopped.
  // Callers waiting on the old run hold their own pointer to it.
  m_state->binding.reset();
  // The old scope aborts its requests; they resume from the event loop with a cancellation.
  const std::unique_ptr<net::RequestScope> old = std::exchange(m_state->scope, std::make_unique<net::RequestScope>());
  old->cancelAll();
}

// Final: every later request is refused by requireActive. The generation needs no change, since
// the disposed flag is tested before it.
void MemberMessageService::dispose() {
  if (m_state->disposed) return;
  m_state->disposed = true;
  m_state->binding.reset();
  m_state->scope->cancelAll();
}

// Copies the state, context id and token into the coroutine, which makes a pending request
// independent of this object.
QCoro::Task<Json> MemberMessageService::_request(QString action, Json parameters, bool post) {
  return request(Endpoint{m_state, m_contextId, m_token}, std::move(action), std::move(parameters), post);
}

QCoro::Task<MemberConversationPage> MemberMessageService::listConversations(std::optional<qint64> beforeId) {
  Json parameters = Json::object();
  // Without beforeId the key is left out altogether; it is not sent as null.
  if (beforeId) parameters["beforeId"] = *beforeId;
  parameters["limit"] = kPageLimit;
  const Json data = co_await _request(QStringLiteral("conversations"), std::move(parameters));
  co_return MemberConversationPage::fromJson(data);
}

// beforeId and afterId are independent and each is sent only when given; this method does not stop
// a caller from passing both.
QCoro::Task<MemberMessagePage> MemberMessageService::listMessages(qint64 conversationId, std::optional<qint64> beforeId,
                                                                  std::optional<qint64> afterId) {
  Json parameters = Json{{"conversationId", conversationId}};
  if (beforeId) parameters["beforeId"] = *beforeId;
  if (afterId) parameters["afterId"] = *afterId;
  parameters["limit"] = kPageLimit;
  const Json data = co_await _request(QStringLiteral("messages"), std::move(parameters));
  co_return MemberMessagePage::fromJson(data);
}

// Returns the counters of the reply, not the id that was passed in, so the caller takes over the
// service's view. A value such as 7.0 is not an integer here and throws.
QCoro::Task<MemberMessageReadResult> MemberMessageService::markRead(qint64 conversationId, qint64 lastReadMessageId) {
  const Json data = co_await _request(QStringLiteral("read"),
                                      Json{{"conversationId", conversationId}, {"lastReadMessageId", lastReadMessageId}},
                                      true);
  const Json *last = json::find(data, "lastReadMessageId");
  const Json *unread = json::find(data, "unreadCount");
  if (last == nullptr || !last->is_number_integer() || unread == nullptr || !unread->is_number_integer())
    throw api::ApiTypeError("read: the answer's counters are not integers");
  co_return MemberMessageReadResult{last->get<qint64>(), unread->get<qint64>()};
}

namespace {
MemberConversation conversationOf(const Json &data) {
  const Json *conversation = json::find(data, "conversation");
  if (conversation == nullptr || !conversation->is_object()) throw api::ApiTypeError("the answer holds no conversation");
  return MemberConversation::fromJson(*conversation);
}
}  // namespace

QCoro::Task<MemberConversation> MemberMessageService::openConversation(qint64 peerUserId) {
  const Json data = co_await _request(QStringLiteral("open"), Json{{"peerUserId", peerUserId}}, true);
  co_return conversationOf(data);
}

// Makes a new requestId on every call, so a repeated call is a new request to the service. send()
// differs: there the caller holds the id and can repeat it.
QCoro::Task<MemberConversation> MemberMessageService::createGroup(QList<qint64> memberUserIds, QString title) {
  Json ids = Json::array();
  for (const qint64 id : memberUserIds) ids.push_back(id);
  const Json data = co_await _request(
      QStringLiteral("create_group"),
      Json{{"title", json::str(title)}, {"memberUserIds", std::move(ids)}, {"requestId", json::str(uuid::uuidV4())}},
      true);
  co_return conversationOf(data);
}

// The caller chooses requestId and can reuse it when it repeats a send whose outcome it does not
// know.
QCoro::Task<MemberMessageSendResult> MemberMessageService::send(QList<MemberMessageAttachmentInput> attachments,
                                                                qint64 conversationId, bool readOnce, QString requestId,
                                                                QString text) {
  Json list = Json::array();
  for (const MemberMessageAttachmentInput &attachment : attachments) list.push_back(attachment.toJson());
  const Json data = co_await _request(QStringLiteral("send"),
                                      Json{{"conversationId", conversationId},
                                           {"requestId", json::str(requestId)},
                                           {"text", json::str(text)},
                                           {"readOnce", readOnce},
                                           {"attachments", std::move(list)}},
                                      true);
  const Json *message = json::find(data, "message");
  if (message == nullptr || !message->is_object()) throw api::ApiTypeError("send: the answer holds no message");
  co_return MemberMessageSendResult{MemberMessage::fromJson(*message)};
}

// Asks for the text of a read-once message. The reply must hold an integer "messageId" and a
// "text", but the id is not compared with the one asked for.
QCoro::Task<MemberReadOnceResult> MemberMessageService::readOnce(qint64 conversationId, qint64 messageId) {
  const Json data = co_await _request(QStringLiteral("read_once"),
                                      Json{{"conversationId", conversationId}, {"messageId", messageId}}, true);
  const Json *id = json::find(data, "messageId");
  const Json *text = json::find(data, "text");
  if (id == nullptr || !id->is_number_integer() || text == nullptr || !text->is_string())
    throw api::ApiTypeError("read_once: the answer is incomplete");
  const Json *consumedAt = json::find(data, "consumedAt");
  // consumedAt may be missing or null. When present it must be a readable time, although it is
  // only checked and not returned.
  if (consumedAt != nullptr && !consumedAt->is_null() &&
      (!consumedAt->is_string() || !time::parseIsoLenient(json::qstr(consumedAt->get<std::string>()))))
    throw api::ApiTypeError("read_once: consumedAt is not a time");
  co_return MemberReadOnceResult{json::qstr(text->get<std::string>())};
}

QCoro::Task<bool> MemberMessageService::getNativeBound() {
  const Json data = co_await _request(QStringLiteral("native_status"), Json::object());
  co_return boundFlag(data);
}

// Callers that arrive while a binding is running wait for that same run, and their own signer is
// not used. The entry is cleared on success and on failure, so a later call asks the service
// again.
QCoro::Task<> MemberMessageService::ensureNativeBinding(MemberNativeProofSigner signer) {
  const Endpoint endpoint{m_state, m_contextId, m_token};
  requireActive(endpoint);
  std::shared_ptr<async::SharedTask<void>> binding = m_state->binding;
  if (!binding) {
    binding = std::make_shared<async::SharedTask<void>>(bindNative(endpoint, std::move(signer)));
    m_state->binding = binding;
  }
  // Taken before the wait, since m_state cannot be reached if the service is destroyed meanwhile.
  const std::shared_ptr<State> state = m_state;
  try {
    co_await binding->result();
  } catch (...) {
    // Clears only its own run. If a cancel dropped this one and another caller has since stored a
    // second, the second must stay so that others can still join it.
    if (state->binding == binding) state->binding.reset();
    throw;
  }
  if (state->binding == binding) state->binding.reset();
}

QCoro::Task<Json> MemberMessageService::requestAssistant(qint64 conversationId, QString mode) {
  co_return co_await _request(QStringLiteral("ai_assist"),
                              Json{{"conversationId", conversationId}, {"mode", json::str(mode)}}, true);
}

// Passes the state on as the service wrote it; only its being a string is checked, so callers must
// expect words they do not know.
QCoro::Task<QString> MemberMessageService::assistantJobState(QString jobId) {
  const Json data = co_await _request(QStringLiteral("ai_status"), Json{{"jobId", json::str(jobId)}});
  const Json *state = json::find(data, "state");
  if (state == nullptr || !state->is_string()) throw api::ApiTypeError("ai_status: the answer holds no state");
  co_return json::qstr(state->get<std::string>());
}

// Throws once the service is disposed or when the context is not a member identity. The address
// carries only ids; the session token travels in the headers.
QUrl MemberMessageService::attachmentUri(qint64 conversationId, qint64 fileId, qint64 messageId) const {
  requireActive(Endpoint{m_state, m_contextId, m_token});
  QUrl url = endpoint();
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("action"), QStringLiteral("attachment"));
  query.addQueryItem(QStringLiteral("contextId"), QString::fromUtf8(QUrl::toPercentEncoding(m_contextId)));
  query.addQueryItem(QStringLiteral("conversationId"), QString::number(conversationId));
  query.addQueryItem(QStringLiteral("messageId"), QString::number(messageId));
  query.addQueryItem(QStringLiteral("fileId"), QString::number(fileId));
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

// The attachment is taken by value, since the coroutine may outlast the caller's copy.
QCoro::Task<MemberAttachmentFile> MemberMessageService::fetchAttachment(MemberMessageAttachment attachment,
                                                                        qint64 conversationId, qint64 messageId) {
  const Endpoint endpoint{m_state, m_contextId, m_token};
  requireActive(endpoint);
  // Refused with 410 before any network use, because the original no longer exists.
  if (!attachment.available) throw ApiException(QStringLiteral("附件原件已失效"), 410);
  const QUrl uri = attachmentUri(conversationId, attachment.fileId, messageId);
  // A local copy, so the function object stays alive during the wait even if the service and its
  // m_transfer are destroyed.
  auto fetch = m_transfer.fetch;
  MemberAttachmentFile file = co_await fetch(uri, safeAttachmentFileName(attachment.fileName), headers());
  // Checks disposal only, not the generation, so cancelPendingRequests does not discard an
  // attachment that has been fetched.
  requireActive(endpoint);
  // Cleaned here as well, because a replaced fetch function may return any name.
  file.fileName = safeAttachmentFileName(file.fileName);
  co_return file;
}

QCoro::Task<bool> MemberMessageService::downloadAttachment(MemberMessageAttachment attachment, qint64 conversationId,
                                                           qint64 messageId) {
  const Endpoint endpoint{m_state, m_contextId, m_token};
  requireActive(endpoint);
  if (!attachment.available) throw ApiException(QStringLiteral("附件原件已失效"), 410);
  const QUrl uri = attachmentUri(conversationId, attachment.fileId, messageId);
  // Asked again on every (re)start of the transfer: a disposed service (signed out, identity switched)
  // gives no credentials, and nothing secret is kept with the transfer.
  MemberAttachmentTransfer::Headers headerSource = [endpoint]() -> net::HttpHeaders {
    // The captured endpoint shares the State, so the flag can be read even after the service
    // object is gone.
    if (endpoint.state->disposed) return {};
    return headersOf(endpoint.token, endpoint.contextId);
  };
  // Copied for the same reason as in fetchAttachment. Nothing is checked after the wait, so the
  // result of the transfer is passed on even if the service was disposed meanwhile.
  auto download = m_transfer.download;
  co_return co_await download(safeAttachmentFileName(attachment.fileName), uri, std::move(headerSource));
}

}  // namespace veltro::members
