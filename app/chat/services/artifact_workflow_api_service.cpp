/*
 * Client for the artifact workflow endpoints: it lists jobs, reads one, retries, cancels or
 * confirms it, and downloads its files. The public calls check the context id first, then build a
 * query or a JSON body; those about a single job go through jobRequest, which unwraps the answer
 * of jsonRequest, while list uses jsonRequest directly. A download streams its bytes instead and
 * returns them only after the size, hash and content checks. Failed statuses and unusable answers
 * become ArtifactWorkflowApiException, with a text for the user. As these calls are coroutines,
 * even an argument error reaches the caller at co_await.
 */
#include "chat/services/artifact_workflow_api_service.h"

#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_artifact.h"
#include "api/api_argument_error.h"
#include "api/api_endpoint_support.h"

#include <QUrl>
#include <algorithm>

namespace veltro::chat {

using api::ArgumentError;
using api::QueryParameters;
using namespace std::chrono_literals;

namespace {

// Gives back the trimmed id, and callers use that one from then on, so header, query and body
// carry the same value: " ws " is sent as "ws" in all of them.
QString requiredContext(const QString &contextId) {
  const QString trimmed = contextId.trimmed();
  if (trimmed.isEmpty()) throw ArgumentError(QStringLiteral("contextId"), QStringLiteral("工作区不能为空"));
  return trimmed;
}

// One path segment: a trimmed id can never reach another path.
QString segment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id.trimmed())); }

// Redirect statuses count as failures here: a 304 ends in _error just like a 404.
bool ok(int status) { return status >= 200 && status <= 299; }

}  // namespace

// An empty code is stored as nullopt, so a caller can tell "no code given" from a real one.
ArtifactWorkflowApiException::ArtifactWorkflowApiException(QString message, int statusCode, QString code)
    : api::ApiException(std::move(message), statusCode, api::ApiExceptionDetails{code.isEmpty() ? std::nullopt : std::optional(code)}) {}

// The token is read once, here; headers() uses this trimmed copy, not the core's current token. A
// blank one stops the construction, so no request goes out with an empty Bearer value.
ArtifactWorkflowApiService::ArtifactWorkflowApiService(api::ApiService core, net::RequestScope &scope)
    : m_core(core.withScope(&scope)), m_token(core.token().value_or(QString()).trimmed()) {
  if (m_token.isEmpty()) throw ArgumentError(QStringLiteral("token"), QStringLiteral("登录凭证不能为空"));
}

// Removes one trailing slash, because the paths appended in this class begin with one: "host/ai/"
// plus "/artifact-workflows" gives a single slash between them.
QString ArtifactWorkflowApiService::baseUrl() {
  QString base = BuildConfig::aiBase().trimmed();
  if (base.endsWith(u'/')) base.chop(1);
  return base;
}

// A download accepts any type and has no body to describe, so it leaves out Content-Type. The
// context id travels in a header in addition to the query or body.
net::HttpHeaders ArtifactWorkflowApiService::headers(const QString &contextId, bool download) const {
  net::HttpHeaders out{{QByteArray("Authorization"), "Bearer " + m_token.toUtf8()},
                       {QByteArray("Accept"), QByteArray(download ? "*/*" : "application/json")}};
  if (!download) out.append({QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")});
  out.append({QByteArray(api::ApiService::kIdentityContextHeader), contextId.toUtf8()});
  return out;
}

// Looks for a text in order: detail.message, then a plain top-level message or detail of at most
// 160 characters, then a fixed text by status. {"detail":"abc"} gives "abc"; a 200-character
// detail with status 404 gives the fixed 404 text. The length limit does not apply to
// detail.message.
QString ArtifactWorkflowApiService::_errorMessage(int status, const QByteArray &body) {
  if (const std::optional<Json> doc = json::tryParse(body); doc && doc->is_object()) {
    const Json *detail = json::find(*doc, "detail");
    if (detail != nullptr && detail->is_object()) {
      const QString message = json::toText(json::find(*detail, "message")).trimmed();
      if (!message.isEmpty()) return message;
    }
    // A structured value here is no text for the user.
    const Json *message = json::firstNonNull(*doc, {"message", "detail"});
    const QString text = message != nullptr && message->is_primitive() ? json::toText(message).trimmed() : QString();
    if (!text.isEmpty() && text.size() <= 160) return text;
  }
  if (status == 401 || status == 403) return QStringLiteral("当前账号无权访问该任务");
  if (status == 404) return QStringLiteral("任务或结果文件不存在");
  if (status == 409) return QStringLiteral("任务状态已变化，请刷新后重试");
  return QStringLiteral("操作未完成，请稍后重试");
}

// The code comes from detail.error and stays empty when detail is a plain string or the body is
// not JSON; the status and the text are set in either case.
ArtifactWorkflowApiException ArtifactWorkflowApiService::_error(int status, const QByteArray &body) {
  QString code;
  if (const std::optional<Json> doc = json::tryParse(body); doc && doc->is_object()) {
    if (const Json *detail = json::find(*doc, "detail"); detail != nullptr && detail->is_object()) {
      code = json::toText(json::find(*detail, "error")).trimmed();
    }
  }
  return ArtifactWorkflowApiException(_errorMessage(status, body), status, code);
}

// Arguments are taken by value because they must survive the suspension. A null Json means no body
// at all, whereas an empty object would be sent as one.
QCoro::Task<Json> ArtifactWorkflowApiService::jsonRequest(QByteArray method, QString path, QueryParameters query,
                                                          Json body, QString contextId,
                                                          std::chrono::milliseconds timeout) const {
  net::HttpRequest request;
  request.method = method;
  request.url = api::ApiService::withQuery(QUrl(baseUrl() + path), query);
  request.headers = headers(contextId);
  if (!body.is_null()) request.body = net::HttpBody::bytes(json::dumpCompact(body), "application/json; charset=utf-8");
  request.timeout = api::fileapi::limit(timeout);
  const net::HttpResponse response = co_await m_core._sendRequest(std::move(request));
  // The status is checked before the body is parsed, so an error page that is not JSON still gets
  // a text by its status.
  if (!ok(response.status)) throw _error(response.status, response.body);
  std::optional<Json> doc = json::tryParse(response.body);
  // A successful status is not enough: an answer such as [] is rejected, which lets callers look
  // up keys without checking the type again.
  if (!doc || !doc->is_object()) throw ArtifactWorkflowApiException(QStringLiteral("服务器响应格式不正确"), response.status, {});
  co_return std::move(*doc);
}

QCoro::Task<ArtifactWorkflow> ArtifactWorkflowApiService::jobRequest(QByteArray method, QString path,
                                                                     QueryParameters query, Json body, QString contextId,
                                                                     std::chrono::milliseconds timeout) const {
  const Json answer = co_await jsonRequest(std::move(method), std::move(path), std::move(query), std::move(body),
                                           std::move(contextId), timeout);
  const Json *job = json::find(answer, "job");
  // jsonRequest has dropped the real status by now; 200 stands for "the request succeeded, but its
  // answer is unusable".
  if (job == nullptr || !job->is_object()) throw ArtifactWorkflowApiException(QStringLiteral("服务器未返回任务信息"), 200, {});
  co_return ArtifactWorkflow::fromJson(*job);
}

// Paging values are brought into range instead of refused: limit 0 becomes 1 and 500 becomes 100,
// offset -5 becomes 0. A blank session id is left out, so the list is then not narrowed to one
// session.
QCoro::Task<ArtifactWorkflowPage> ArtifactWorkflowApiService::list(QString chatSessionId, QString contextId, int limit,
                                                                   qint64 offset) const {
  const QString context = requiredContext(contextId);
  QueryParameters query{{QStringLiteral("contextId"), context},
                        {QStringLiteral("limit"), QString::number(std::clamp(limit, 1, 100))},
                        {QStringLiteral("offset"), QString::number(std::clamp<qint64>(offset, 0, qint64(1) << 31))}};
  if (const QString session = chatSessionId.trimmed(); !session.isEmpty()) query.append({QStringLiteral("chatSessionId"), session});
  const Json answer = co_await jsonRequest("GET", QStringLiteral("/artifact-workflows"), query, Json(), context, 25s);
  co_return ArtifactWorkflowPage::fromJson(answer);
}

QCoro::Task<ArtifactWorkflow> ArtifactWorkflowApiService::getJob(QString contextId, QString jobId) const {
  const QString context = requiredContext(contextId);
  co_return co_await jobRequest("GET", QStringLiteral("/artifact-workflows/") + segment(jobId), {{QStringLiteral("contextId"), context}},
                    Json(), context, 25s);
}

// The request id comes from the caller, so repeating a call with the same id sends the same body
// again; none is generated here. The version is sent as a JSON number beside it.
QCoro::Task<ArtifactWorkflow> ArtifactWorkflowApiService::retry(QString clientRequestId, QString contextId,
                                                                qint64 expectedVersion, QString jobId) const {
  const QString context = requiredContext(contextId);
  Json body = {{"contextId", json::str(context)},
               {"clientRequestId", json::str(clientRequestId.trimmed())},
               {"expectedVersion", expectedVersion}};
  co_return co_await jobRequest("POST", QStringLiteral("/artifact-workflows/") + segment(jobId) + QStringLiteral("/retry"), {},
                    std::move(body), context, 40s);
}

QCoro::Task<ArtifactWorkflow> ArtifactWorkflowApiService::cancel(QString clientRequestId, QString contextId,
                                                                 qint64 expectedVersion, QString jobId) const {
  const QString context = requiredContext(contextId);
  Json body = {{"contextId", json::str(context)},
               {"clientRequestId", json::str(clientRequestId.trimmed())},
               {"expectedVersion", expectedVersion}};
  co_return co_await jobRequest("POST", QStringLiteral("/artifact-workflows/") + segment(jobId) + QStringLiteral("/cancel"), {},
                    std::move(body), context, 40s);
}

// Unlike retry and cancel, this sends no version or request id; the confirmation token takes their
// place in the body.
QCoro::Task<ArtifactWorkflow> ArtifactWorkflowApiService::confirmPresentation(QString confirmationToken,
                                                                              QString contextId, QString jobId) const {
  const QString context = requiredContext(contextId);
  Json body = {{"contextId", json::str(context)}, {"confirmationToken", json::str(confirmationToken.trimmed())}};
  co_return co_await jobRequest("POST", QStringLiteral("/artifact-workflows/") + segment(jobId) + QStringLiteral("/confirm"), {},
                    std::move(body), context, 40s);
}

// Collects the file in memory and writes nothing to disk. A failed check throws, so the caller
// gets a complete result or none.
QCoro::Task<ArtifactWorkflowDownload> ArtifactWorkflowApiService::downloadArtifact(
    QString artifactId, QString contextId, QString fileName, QString jobId, QString mimeType, qint64 expectedSize,
    QString expectedSha256) const {
  const QString context = requiredContext(contextId);
  net::HttpRequest request;
  request.url = api::ApiService::withQuery(
      QUrl(baseUrl() + QStringLiteral("/artifact-workflows/") + segment(jobId) + QStringLiteral("/artifacts/") +
           segment(artifactId)),
      {{QStringLiteral("contextId"), context}});
  request.headers = headers(context, true);
  request.timeout = api::fileapi::limit(120s);
  // Same-origin redirects only: the client never carries the credentials to another host.
  request.maxRedirects = 5;
  // The stream is this download's own connection; it is closed whenever the call ends.
  std::unique_ptr<net::HttpStream> stream = co_await m_core._openRequest(std::move(request));
  if (!ok(stream->status())) {
    // The failed answer is read to its end, because its JSON may hold the text and code for the
    // exception.
    const QByteArray body = co_await stream->readAll();
    throw _error(stream->status(), body);
  }
  // The statuses in these exceptions are chosen here, not received: the server's own status was a
  // success by this point.
  const auto tooLarge = [] { return ArtifactWorkflowApiException(QStringLiteral("结果文件过大"), 413, {}); };
  const auto incomplete = [] { return ArtifactWorkflowApiException(QStringLiteral("结果文件传输不完整"), 502, {}); };
  // Optional, so that a missing length differs from a declared 0. A header that is no number is
  // treated as missing.
  std::optional<qint64> declared;
  if (const QByteArray length = stream->header("content-length").trimmed(); !length.isEmpty()) {
    bool parsed = false;
    const qint64 value = length.toLongLong(&parsed);
    if (parsed) {
      if (value > kMaxDownloadBytes) throw tooLarge();
      declared = value;
    }
  }
  // The size announced by the caller is held to the same cap, before any of the body is read.
  if (expectedSize > kMaxDownloadBytes) throw tooLarge();
  QByteArray bytes;
  // Comes after the cap check, so a huge declared length cannot cause a huge allocation.
  if (declared) bytes.reserve(*declared);
  crypto::Sha256 digest;
  // The loop ends when read() gives no value; an empty fragment is still a value and does not end
  // it.
  while (std::optional<QByteArray> fragment = co_await stream->read()) {
    // Never hold more than the cap, whatever the server declared.
    if (bytes.size() + fragment->size() > kMaxDownloadBytes) throw tooLarge();
    // Hashing each fragment as it arrives saves a second pass over the whole file.
    digest.addData(*fragment);
    bytes.append(*fragment);
  }
  // Catches a connection that ended early: 100 bytes declared and 80 received gives the 502.
  // Without a declared length only the next check can notice this.
  if (declared && bytes.size() != *declared) throw incomplete();
  // Zero or a negative size means the caller does not know it, so nothing is compared.
  if (expectedSize > 0 && bytes.size() != expectedSize) throw incomplete();
  // toHex writes lower-case digits, so the expected hash is lowered to match. A blank one skips
  // the comparison.
  const QString sha = expectedSha256.trimmed().toLower();
  if (!sha.isEmpty() && QString::fromLatin1(digest.result().toHex()) != sha) {
    throw ArtifactWorkflowApiException(QStringLiteral("结果文件校验失败"), 422, {});
  }
  QString contentType = QString::fromLatin1(stream->header("content-type"));
  // The caller's type steps in only when the header is null; one that is present but empty stays
  // empty.
  if (stream->header("content-type").isNull()) contentType = mimeType;
  // Drops parameters: "text/csv; charset=utf-8" becomes "text/csv", the form passed to the check
  // below and returned.
  contentType = contentType.section(u';', 0, 0).trimmed();
  if (!isSafeAiChatWorkflowArtifactPayload(bytes, contentType, fileName)) {
    throw ArtifactWorkflowApiException(QStringLiteral("结果文件未通过安全校验"), 422, {});
  }
  // The check above saw the file name as given; the caller receives the display form, with a fixed
  // name as fallback.
  co_return ArtifactWorkflowDownload{std::move(bytes), aiChatDisplayFileName(fileName, QStringLiteral("结果文件")),
                                     contentType};
}

}  // namespace veltro::chat
