// AI chat conversation endpoints: the turn stream, turns, sessions, branches, pending actions and
// capabilities, on the AI API base (docs/chat_stream.md).

#include "chat/services/chat_api.h"

#include "foundation/config/build_config.h"
#include "api/api_argument_error.h"
#include "api/api_endpoint_support.h"

namespace veltro::chat {

using api::ApiService;
using api::ArgumentError;
using api::QueryParameters;
namespace fileapi = api::fileapi;
using namespace std::chrono_literals;

namespace {

// Returns the trimmed value, and callers go on with that one instead of their argument. The public
// methods that call this are not coroutines, so the ArgumentError leaves the call directly, before
// a task exists or a request is started; a catch around the co_await alone misses it if the call
// was made earlier.
QString required(const QString &value, const char16_t *name) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) throw ArgumentError(QString::fromUtf16(name), QStringLiteral("参数不能为空"));
  return trimmed;
}

// One path segment of an id: encoded, so an id can never reach another path.
QString segment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// The key is sent even when the context is blank, then with an empty value.
QueryParameters contextQuery(const QString &contextId) {
  return {{QStringLiteral("context_id"), contextId.trimmed()}};
}

// Parameters are values because the public methods return this task without awaiting it, and their
// own arguments are gone by the time it resumes. The context goes out in the headers here as well
// as in the query the callers build.
QCoro::Task<Json> getObject(ApiService api, QUrl url, QString contextId, std::chrono::milliseconds timeout) {
  const net::HttpHeaders headers = fileapi::workflowHeaders(api, contextId);
  co_return co_await fileapi::fetchObject(api, "GET", std::move(url), headers, nullptr, fileapi::limit(timeout));
}

QCoro::Task<Json> postObject(ApiService api, QUrl url, Json body, QString contextId,
                             std::chrono::milliseconds timeout) {
  const net::HttpHeaders headers = fileapi::workflowHeaders(api, contextId);
  co_return co_await fileapi::fetchObject(api, "POST", std::move(url), headers, ApiService::jsonBody(body),
                                          fileapi::limit(timeout));
}

// Hands back the open stream and leaves reading it to the caller, who owns it through the
// unique_ptr. The other calls in this namespace read a complete JSON object instead.
QCoro::Task<std::unique_ptr<net::HttpStream>> openStream(ApiService api, Json body, QString contextId) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = ChatApi::aiChatUrl(QStringLiteral("/expert/chat/stream"));
  request.headers = fileapi::workflowHeaders(api, contextId);
  request.setHeader("Accept", "text/event-stream");
  request.body = ApiService::jsonBody(body);
  // The overall timeout is set to zero and the limit of 180 s is put on the first byte, since an
  // event stream can go on for much longer than its start takes.
  request.timeout = 0ms;
  request.firstByteTimeout = fileapi::limit(180s);
  co_return co_await api._openRequest(std::move(request));
}

}  // namespace

// The path must begin with a slash and have its ids already encoded by segment(), because it is
// joined to the base as plain text.
QUrl ChatApi::aiChatUrl(const QString &path, const QueryParameters &query) {
  QString base = BuildConfig::aiBase().trimmed();
  // Without this, a base ending in "/ai/" and the path "/expert/chat/sessions" would join with a
  // double slash. One slash is removed, not several.
  if (base.endsWith(u'/')) base.chop(1);
  return ApiService::withQuery(QUrl(base + path), query);
}

// The body is sent as the caller built it; contextId reaches only the headers and is not added to
// the body.
QCoro::Task<std::unique_ptr<net::HttpStream>> ChatApi::openAiChatTurnStream(Json body, QString contextId) const {
  return openStream(m_core, std::move(body), contextId);
}

QCoro::Task<Json> ChatApi::getAiChatTurn(QString turnId, QString contextId) const {
  const QString turn = required(turnId, u"turnId");
  // segment() turns an id such as "a/b" into "a%2Fb", which stays a single path segment.
  return getObject(m_core, aiChatUrl(QStringLiteral("/expert/chat/turns/") + segment(turn), contextQuery(contextId)),
                   contextId, 20s);
}

// Only the turn id is required. A blank session or context id is still sent, as an empty text.
QCoro::Task<Json> ChatApi::cancelAiChatTurn(QString turnId, QString sessionId, QString contextId) const {
  const QString turn = required(turnId, u"turnId");
  Json body = {{"turn_id", json::str(turn)}, {"session_id", json::str(sessionId.trimmed())},
               {"context_id", json::str(contextId.trimmed())}};
  return postObject(m_core, aiChatUrl(QStringLiteral("/expert/chat/turns/") + segment(turn) + QStringLiteral("/cancel")),
                    std::move(body), contextId, 20s);
}

// The flag is always sent, as "1" or "0", so the active list is asked for explicitly.
QCoro::Task<Json> ChatApi::listAiChatSessions(QString contextId, bool archived) const {
  QueryParameters query = contextQuery(contextId);
  query.append({QStringLiteral("archived"), archived ? QStringLiteral("1") : QStringLiteral("0")});
  return getObject(m_core, aiChatUrl(QStringLiteral("/expert/chat/sessions"), query), contextId, 20s);
}

QCoro::Task<Json> ChatApi::getAiChatSession(QString sessionId, QString branchId, QString contextId) const {
  const QString session = required(sessionId, u"sessionId");
  QueryParameters query = contextQuery(contextId);
  // A blank branch id leaves the parameter out altogether, so the request names no branch, which
  // differs from sending an empty one.
  if (!branchId.trimmed().isEmpty()) query.append({QStringLiteral("branch_id"), branchId.trimmed()});
  return getObject(m_core, aiChatUrl(QStringLiteral("/expert/chat/sessions/") + segment(session), query), contextId,
                   20s);
}

// Archiving and restoring share this endpoint; the boolean in the body decides which of them
// happens.
QCoro::Task<Json> ChatApi::setAiChatSessionArchived(QString sessionId, bool archived, QString contextId) const {
  const QString session = required(sessionId, u"sessionId");
  Json body = {{"archived", archived}, {"context_id", json::str(contextId.trimmed())}};
  return postObject(m_core,
                    aiChatUrl(QStringLiteral("/expert/chat/sessions/") + segment(session) + QStringLiteral("/archive")),
                    std::move(body), contextId, 20s);
}

// The session id is checked first, so when both are blank the error names sessionId.
QCoro::Task<Json> ChatApi::selectAiChatBranch(QString sessionId, QString branchId, QString contextId) const {
  const QString session = required(sessionId, u"sessionId");
  const QString branch = required(branchId, u"branchId");
  return postObject(m_core,
                    aiChatUrl(QStringLiteral("/expert/chat/sessions/") + segment(session) + QStringLiteral("/branches/") +
                              segment(branch) + QStringLiteral("/select")),
                    Json{{"context_id", json::str(contextId.trimmed())}}, contextId, 20s);
}

// Deletion is a POST to a path ending in "/delete", not an HTTP DELETE, and differs from
// selectAiChatBranch only in that ending.
QCoro::Task<Json> ChatApi::deleteAiChatBranch(QString sessionId, QString branchId, QString contextId) const {
  const QString session = required(sessionId, u"sessionId");
  const QString branch = required(branchId, u"branchId");
  return postObject(m_core,
                    aiChatUrl(QStringLiteral("/expert/chat/sessions/") + segment(session) + QStringLiteral("/branches/") +
                              segment(branch) + QStringLiteral("/delete")),
                    Json{{"context_id", json::str(contextId.trimmed())}}, contextId, 20s);
}

QCoro::Task<Json> ChatApi::listAiChatPendingActions(QString sessionId, QString contextId) const {
  QueryParameters query = contextQuery(contextId);
  // Here the session id is a query value and not part of the path, so it does not go through
  // segment().
  query.append({QStringLiteral("session_id"), required(sessionId, u"sessionId")});
  return getObject(m_core, aiChatUrl(QStringLiteral("/expert/chat/actions"), query), contextId, 20s);
}

// The confirm flag only chooses the end of the path; the body is the same either way and carries
// the caller's version unchanged. The limit is 30 s, against 20 s for the other JSON calls here.
QCoro::Task<Json> ChatApi::resolveAiChatPendingAction(QString actionId, bool confirm, QString contextId,
                                                      qint64 version) const {
  const QString action = required(actionId, u"actionId");
  Json body = {{"context_id", json::str(contextId.trimmed())}, {"version", version}};
  return postObject(m_core,
                    aiChatUrl(QStringLiteral("/expert/chat/actions/") + segment(action) +
                              (confirm ? QStringLiteral("/confirm") : QStringLiteral("/cancel"))),
                    std::move(body), contextId, 30s);
}

QCoro::Task<Json> ChatApi::getAiCapabilities(QString contextId) const {
  return getObject(m_core, aiChatUrl(QStringLiteral("/ai-capabilities"), contextQuery(contextId)), contextId, 20s);
}

}  // namespace veltro::chat
