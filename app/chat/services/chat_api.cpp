// AI chat attachment workflow endpoints.

#include "chat/services/chat_api.h"

#include "api/api_argument_error.h"
#include "api/api_endpoint_support.h"

#include <QRegularExpression>

namespace veltro::chat {

using api::ApiException;
using api::ApiExceptionDetails;
using api::ApiService;
using api::ArgumentError;
using api::QueryParameters;
namespace fileapi = api::fileapi;

using namespace std::chrono_literals;

namespace {

using fileapi::utf8;

// Checked between pages, so it is a soft cap: with 9,950 entries held one more page is fetched and
// kept whole, and the list can end slightly above 10000. It also ends the walk if the server keeps
// handing out cursors with non-empty pages.
constexpr qsizetype kDiscoveryLimit = 10000;

// Gives back the trimmed id, so callers must use the result and not their own argument. An id of
// blanks counts as empty and throws before any request is built.
QString requireContext(const QString &contextId) {
  const QString context = contextId.trimmed();
  if (context.isEmpty()) throw ArgumentError(QStringLiteral("contextId"), QStringLiteral("身份上下文不能为空"));
  return context;
}

QUrl workflowUrl(const QueryParameters &query) {
  return ApiService::withQuery(ApiService::endpointUrl(u"ai_chat_workflows.php"), query);
}

// Takes the "workflow" member out of an answer's data. A missing member is passed on as a null
// Json, so the caller gets whatever _mapFromDynamic makes of null and no separate "not found"
// error from here.
Json workflowOf(const Json &data) {
  const Json *workflow = json::find(data, "workflow");
  return ApiService::_mapFromDynamic(workflow != nullptr ? *workflow : Json());
}

// The arguments are taken by value because this is a coroutine: it goes on after its caller's
// expression has ended, and a reference to a temporary would then dangle. The same holds for the
// other coroutines below, which also work on their own copy of the client.
QCoro::Task<Json> readStatus(ApiService api, QString workflowId, QString chatSessionId, QString contextId,
                             bool refresh) {
  QueryParameters query{{QStringLiteral("action"), QStringLiteral("status")},
                        {QStringLiteral("workflow_id"), workflowId.trimmed()},
                        {QStringLiteral("refresh"), refresh ? QStringLiteral("1") : QStringLiteral("0")}};
  // Building the scope checks both ids, so a blank one throws before the request is sent. As this
  // runs inside a coroutine, the ArgumentError reaches the caller when the task is awaited.
  query.append(ChatApi::buildAiChatWorkflowScopeQueryParameters(chatSessionId, contextId));
  const net::HttpHeaders headers = fileapi::workflowHeaders(api, contextId);
  const Json data = co_await fileapi::fetchData(api, "GET", workflowUrl(query), headers, nullptr, 30s);
  co_return workflowOf(data);
}

// Follows the server's cursor page by page and gathers the entries in the order they arrive. A
// page that fails ends the whole call with its exception; the pages gathered so far are not
// returned.
QCoro::Task<QList<Json>> discoverWorkflows(ApiService api, QString contextId, std::optional<QString> chatSessionId) {
  // The scope and the headers are made once and reused, so every page asks for the same context
  // and session. Only the cursor changes between requests.
  const QueryParameters scope = ChatApi::buildAiChatWorkflowDiscoveryQueryParameters(chatSessionId, contextId);
  const net::HttpHeaders headers = fileapi::workflowHeaders(api, contextId);
  QList<Json> workflows;
  QString cursor;
  do {
    QueryParameters query{{QStringLiteral("action"), QStringLiteral("list")},
                          {QStringLiteral("limit"), QStringLiteral("100")}};
    // The first request carries no cursor at all, which is what asks for the first page.
    if (!cursor.isEmpty()) query.append({QStringLiteral("cursor"), cursor});
    query.append(scope);
    const Json data = co_await fileapi::fetchData(api, "GET", workflowUrl(query), headers, nullptr, 20s);
    const qsizetype before = workflows.size();
    if (const Json *items = json::find(data, "workflows"); items != nullptr && items->is_array()) {
      for (const Json &item : *items) {
        // Entries that are not objects are dropped without an error. A page made up only of such
        // entries counts as empty in the check below.
        if (item.is_object()) workflows.append(item);
      }
    }
    // Either spelling of the key is accepted. A missing, null or blank cursor leaves `cursor`
    // empty, which ends the loop.
    const Json *next = json::firstNonNull(data, {"nextCursor", "next_cursor"});
    // Kept because `cursor` is overwritten on the next line, and the check after it needs the
    // value this page was asked with.
    const QString asked = cursor;
    cursor = next != nullptr ? json::toText(next).trimmed() : QString();
    // An empty page that points back at itself would be asked for again and again.
    if (workflows.size() == before && cursor == asked) break;
  } while (!cursor.isEmpty() && workflows.size() < kDiscoveryLimit);
  co_return workflows;
}

// Works in stages: open the stream, turn any status but 200 into an exception, check the declared
// length, read piece by piece under the size limit, then check the complete content. Bytes are
// handed out only after the last stage, so a caller never sees a partial file.
QCoro::Task<AiChatWorkflowArtifactDownload> downloadArtifact(ApiService api, QString workflowId, QString artifactName,
                                                             QString chatSessionId, QString contextId) {
  QueryParameters query{{QStringLiteral("action"), QStringLiteral("download")},
                        {QStringLiteral("workflow_id"), workflowId.trimmed()},
                        {QStringLiteral("artifact"), artifactName.trimmed()}};
  query.append(ChatApi::buildAiChatWorkflowScopeQueryParameters(chatSessionId, contextId));
  net::HttpRequest request;
  request.url = workflowUrl(query);
  request.headers = fileapi::workflowHeaders(api, contextId, false);
  request.timeout = 0ms;
  // The wait for the answer to begin has its own limit, separate from the one for the request as a
  // whole, so a slow server and a long transfer are treated differently.
  request.firstByteTimeout = fileapi::limit(120s);
  // Same-origin redirects only: the client never carries the credentials to another host.
  request.maxRedirects = 5;
  // The stream is this download's own connection; it is closed whenever the call ends.
  std::unique_ptr<net::HttpStream> stream = co_await api._openRequest(std::move(request));
  // Anything but 200 counts as a failure here, other 2xx codes included. The stream is read to its
  // end and repacked as a plain response, because _handleResponse works on a buffered body and
  // takes the error from it.
  if (stream->status() != 200) {
    net::HttpResponse response;
    response.status = stream->status();
    response.reasonPhrase = stream->reasonPhrase();
    response.headers = stream->headers();
    response.url = stream->url();
    response.body = co_await stream->readAll();
    (void)ApiService::_handleResponse(response);  // always throws for a status other than 200
    // Keeps an error body from running on into the download code below should _handleResponse ever
    // return.
    throw ApiException(QStringLiteral("服务器请求失败，状态码: ") + QString::number(response.status), response.status);
  }
  // Parameters are cut off and case is folded before the type is compared: "Application/PDF;
  // name=a" becomes "application/pdf".
  const QString contentType = QString::fromLatin1(stream->header("content-type")).section(u';', 0, 0).trimmed().toLower();
  // Stays empty when the header is missing or is not a number. The download then goes on without
  // the completeness check and relies on the running limit and the content check.
  std::optional<qint64> declared;
  if (const QByteArray lengthHeader = stream->header("content-length").trimmed(); !lengthHeader.isEmpty()) {
    bool ok = false;
    const qint64 length = lengthHeader.toLongLong(&ok);
    if (ok) {
      // A declared length of 0 or less is refused as well as one above the limit. Checking here
      // saves the transfer and also bounds the reserve() below, which takes its size from the
      // server's header.
      if (length < 1 || length > kAiChatWorkflowArtifactMaxBytes) {
        throw ApiException(QStringLiteral("结果文件大小不符合要求"), 413);
      }
      declared = length;
    }
  }
  QByteArray bytes;
  if (declared) bytes.reserve(*declared);
  while (std::optional<QByteArray> fragment = co_await stream->read()) {
    // Stop as soon as the total passes the limit: never hold more than that.
    if (bytes.size() + fragment->size() > kAiChatWorkflowArtifactMaxBytes) {
      throw ApiException(QStringLiteral("结果文件过大"), 413);
    }
    bytes.append(*fragment);
  }
  // Catches a connection that ended early: with 1000 declared and 990 received the call fails with
  // 502. A body longer than declared fails in the same way.
  if (declared && bytes.size() != *declared) throw ApiException(QStringLiteral("结果文件传输不完整"), 502);
  // Needs the complete bytes, so it comes after the loop. It is also what judges an empty body
  // that came without a length header.
  if (!isSafeAiChatWorkflowArtifactPayload(bytes, contentType, artifactName.trimmed())) {
    throw ApiException(QStringLiteral("结果文件格式不安全或内容不完整"), 422);
  }
  co_return AiChatWorkflowArtifactDownload{std::move(bytes)};
}

// Declared ahead because postWorkflow calls it and the definition stands further down.
QCoro::Task<net::HttpResponse> awaitPost(ApiService api, net::HttpRequest request, bool outcomeUnknown,
                                         std::chrono::milliseconds timeout);

// `outcomeUnknown` matters only when no answer arrives. Once the server has answered, even with an
// error, _handleResponse decides and its exception reaches the caller unchanged.
QCoro::Task<Json> postWorkflow(ApiService api, Json payload, QString chatSessionId, QString contextId,
                               std::chrono::milliseconds timeout, bool outcomeUnknown) {
  const net::HttpHeaders headers = fileapi::workflowHeaders(api, contextId);
  // Done before the request is put together, so blank ids throw while nothing has been sent.
  const Json body = ChatApi::buildAiChatWorkflowScopedPayload(std::move(payload), chatSessionId, contextId);
  net::HttpRequest request;
  request.method = "POST";
  request.url = ApiService::endpointUrl(u"ai_chat_workflows.php");
  request.headers = headers;
  request.body = ApiService::jsonBody(body);
  const net::HttpResponse response = co_await awaitPost(api, std::move(request), outcomeUnknown, timeout);
  co_return ApiService::_mapFromDynamic(ApiService::_handleResponse(response));
}

QCoro::Task<Json> postForWorkflow(ApiService api, Json payload, QString chatSessionId, QString contextId,
                                  std::chrono::milliseconds timeout, bool outcomeUnknown) {
  const Json data = co_await postWorkflow(std::move(api), std::move(payload), std::move(chatSessionId),
                                          std::move(contextId), timeout, outcomeUnknown);
  co_return workflowOf(data);
}

QCoro::Task<Json> postForEntitlement(ApiService api, Json payload, QString chatSessionId, QString contextId) {
  const Json data = co_await postWorkflow(std::move(api), std::move(payload), std::move(chatSessionId),
                                          std::move(contextId), 30s, false);
  // As in workflowOf, a missing member becomes a null Json for _mapFromDynamic and not an error.
  const Json *entitlement = json::find(data, "entitlement");
  co_return ApiService::_mapFromDynamic(entitlement != nullptr ? *entitlement : Json());
}

QCoro::Task<net::HttpResponse> awaitPost(ApiService api, net::HttpRequest request, bool outcomeUnknown,
                                         std::chrono::milliseconds timeout) {
  // Replaces any timeout the caller had already set on the request.
  request.timeout = fileapi::limit(timeout);
  // Filled only by the catch below. Success returns from inside the try, so past the catch it is
  // sure to hold a value and can be dereferenced unchecked.
  std::optional<net::HttpError> failure;
  try {
    co_return co_await api._sendRequest(std::move(request));
  } catch (const net::HttpError &error) {
    failure = error;
  }
  if (outcomeUnknown) {
    // The start may have reached the server: never report it as failed.
    ApiExceptionDetails details;
    // The key is what tells this case from an ordinary 503 of the server. Callers should look at
    // it before offering to start again, since a second start could run the work twice.
    details.errorKey = QStringLiteral("START_OUTCOME_UNKNOWN");
    throw ApiException(QStringLiteral("提交结果正在确认，请稍后查看"), 503, details);
  }
  // Only socket failures become an ApiException, with code 0. Other kinds, such as a time-out,
  // leave as net::HttpError, so callers have to be ready for both types.
  if (failure->kind() == net::HttpFailure::Socket) throw ApiException(fileapi::kNetworkFailure, 0);
  throw *failure;
}

// Writes every key it is given, even with an empty value, so the server sees the field as "".
// Fields that should be left out when blank go through putIfNotEmpty.
Json keyed(std::initializer_list<std::pair<const char *, QString>> always) {
  Json body = Json::object();
  for (const auto &[key, value] : always) body[key] = utf8(value);
  return body;
}

void putIfNotEmpty(Json &body, const char *key, const QString &value) {
  const QString text = value.trimmed();
  if (!text.isEmpty()) body[key] = utf8(text);
}

}  // namespace

ChatApi::ChatApi(ApiService core, net::RequestScope &scope) : m_core(core.withScope(&scope)) {}

net::HttpHeaders ChatApi::_aiChatWorkflowHeaders(const QString &contextId, bool isJson) const {
  return fileapi::workflowHeaders(m_core, contextId, isJson);
}

// The context is checked first, so with both ids blank the error names contextId. Status, download
// and the POST payloads all take their scope from here, which keeps the two key names the same
// everywhere.
QueryParameters ChatApi::buildAiChatWorkflowScopeQueryParameters(const QString &chatSessionId,
                                                                 const QString &contextId) {
  const QString context = requireContext(contextId);
  const QString session = chatSessionId.trimmed();
  if (session.isEmpty()) throw ArgumentError(QStringLiteral("chatSessionId"), QStringLiteral("对话会话不能为空"));
  return {{QStringLiteral("context_id"), context}, {QStringLiteral("chat_session_id"), session}};
}

// Unlike the scope above, the session is optional: a blank one is left out, and the list then
// covers the whole context.
QueryParameters ChatApi::buildAiChatWorkflowDiscoveryQueryParameters(const std::optional<QString> &chatSessionId,
                                                                     const QString &contextId) {
  QueryParameters query{{QStringLiteral("context_id"), requireContext(contextId)}};
  const QString session = fileapi::trimmed(chatSessionId);
  if (!session.isEmpty()) query.append({QStringLiteral("chat_session_id"), session});
  return query;
}

Json ChatApi::buildAiChatWorkflowScopedPayload(Json payload, const QString &chatSessionId,
                                               const QString &contextId) {
  // Scope keys are written last and replace any context_id or chat_session_id already in the
  // payload, so the checked arguments win.
  for (const auto &[key, value] : buildAiChatWorkflowScopeQueryParameters(chatSessionId, contextId)) {
    payload[key.toStdString()] = value.toStdString();
  }
  return payload;
}

QCoro::Task<Json> ChatApi::getAiChatAttachmentWorkflowStatus(QString workflowId, QString chatSessionId,
                                                             QString contextId, bool refresh) const {
  // Not a coroutine itself: it starts one with a copy of m_core, so the running task does not read
  // this object again. The other wrappers below work the same way.
  return readStatus(m_core, std::move(workflowId), std::move(chatSessionId), std::move(contextId), refresh);
}

QCoro::Task<QList<Json>> ChatApi::getAiChatAttachmentWorkflows(QString contextId,
                                                               std::optional<QString> chatSessionId) const {
  return discoverWorkflows(m_core, std::move(contextId), std::move(chatSessionId));
}

QCoro::Task<AiChatWorkflowArtifactDownload> ChatApi::downloadValidatedAiChatWorkflowArtifact(
    QString workflowId, QString artifactName, QString chatSessionId, QString contextId) const {
  return downloadArtifact(m_core, std::move(workflowId), std::move(artifactName), std::move(chatSessionId),
                          std::move(contextId));
}

QCoro::Task<Json> ChatApi::startAiChatSpreadsheetWorkflow(QString workflowId, QString chatSessionId,
                                                          QString contextId, QString mode,
                                                          QString requirement) const {
  Json payload = keyed({{"action", QStringLiteral("start_spreadsheet")},
                        {"workflow_id", workflowId.trimmed()},
                        {"mode", mode.trimmed()},
                        {"requirement", requirement.trimmed()}});
  // The transport outcome is marked unknown: a lost connection or a time-out after 240 s gives
  // START_OUTCOME_UNKNOWN, and the caller should look up the status before starting again.
  return postForWorkflow(m_core, std::move(payload), std::move(chatSessionId), std::move(contextId), 240s, true);
}

QCoro::Task<Json> ChatApi::startAiChatEiaWorkflow(QString workflowId, QString chatSessionId,
                                                  QString classification, QString contextId, QString prompt,
                                                  QString reviewCode, QString validationType) const {
  Json payload = keyed({{"action", QStringLiteral("start_eia")},
                        {"workflow_id", workflowId.trimmed()},
                        {"validation_type", validationType.trimmed()}});
  putIfNotEmpty(payload, "review_code", reviewCode);
  putIfNotEmpty(payload, "prompt", prompt);
  putIfNotEmpty(payload, "classification", classification);
  // Here the outcome is not marked unknown, so a socket failure is reported as a plain network
  // failure with code 0.
  return postForWorkflow(m_core, std::move(payload), std::move(chatSessionId), std::move(contextId), 300s, false);
}

QCoro::Task<Json> ChatApi::restartAiChatAttachmentWorkflow(QString workflowId, QString chatSessionId,
                                                           QString classification, QString clientRequestId,
                                                           QString contextId, QString prompt) const {
  // client_request_id is sent even when blank, whereas recognizeAiChatAttachmentWorkflow leaves a
  // blank one out. It is only trimmed here; normalizeAiChatWorkflowRequestId is a separate step
  // for the caller.
  Json payload = keyed({{"action", QStringLiteral("restart")},
                        {"workflow_id", workflowId.trimmed()},
                        {"client_request_id", clientRequestId.trimmed()}});
  putIfNotEmpty(payload, "prompt", prompt);
  putIfNotEmpty(payload, "classification", classification);
  return postForWorkflow(m_core, std::move(payload), std::move(chatSessionId), std::move(contextId), 30s, false);
}

QCoro::Task<Json> ChatApi::recognizeAiChatAttachmentWorkflow(QString chatSessionId, QString classification,
                                                             QString clientRequestId, QString contextId,
                                                             qint64 fileId, QString prompt,
                                                             QString sourceMessageId) const {
  // There is no workflow_id to send: the file and its source message identify the work, and the id
  // is to be read from the returned workflow.
  Json payload = keyed({{"action", QStringLiteral("recognize_attachment")},
                        {"selection_source", QStringLiteral("user_selected")}});
  // Set outside keyed(), which takes only strings, so that the id goes out as a JSON number.
  payload["file_id"] = fileId;
  payload["source_message_id"] = utf8(sourceMessageId.trimmed());
  putIfNotEmpty(payload, "prompt", prompt);
  putIfNotEmpty(payload, "classification", classification);
  putIfNotEmpty(payload, "client_request_id", clientRequestId);
  return postForWorkflow(m_core, std::move(payload), std::move(chatSessionId), std::move(contextId), 30s, false);
}

QCoro::Task<Json> ChatApi::cancelAiChatAttachmentWorkflow(QString workflowId, QString chatSessionId,
                                                          QString contextId) const {
  Json payload = keyed({{"action", QStringLiteral("cancel")}, {"workflow_id", workflowId.trimmed()}});
  return postForWorkflow(m_core, std::move(payload), std::move(chatSessionId), std::move(contextId), 30s, false);
}

QCoro::Task<Json> ChatApi::getAiChatEiaEntitlement(QString chatSessionId, QString contextId) const {
  return postForEntitlement(m_core, keyed({{"action", QStringLiteral("eia_entitlement")}}), std::move(chatSessionId),
                            std::move(contextId));
}

QCoro::Task<Json> ChatApi::_postAiChatWorkflow(Json payload, QString chatSessionId, QString contextId,
                                               std::chrono::milliseconds timeout,
                                               bool outcomeUnknownOnTransportFailure) const {
  return postWorkflow(m_core, std::move(payload), std::move(chatSessionId), std::move(contextId), timeout,
                      outcomeUnknownOnTransportFailure);
}

QCoro::Task<net::HttpResponse> ChatApi::awaitAiChatWorkflowPostResponse(net::HttpRequest request,
                                                                        bool outcomeUnknownOnTransportFailure,
                                                                        std::chrono::milliseconds timeout) const {
  return awaitPost(m_core, std::move(request), outcomeUnknownOnTransportFailure, timeout);
}

// Says whether a failed discovery was refused for lack of a chat session. The error key is
// compared without regard to case or outer blanks; failing that, the message text is searched, so
// this depends on the server's exact wording.
bool ChatApi::shouldFallbackAiChatWorkflowDiscovery(const ApiException &exception) {
  if (exception.errorKey().value_or(QString()).trimmed().toUpper() == u"CHAT_SESSION_ID_REQUIRED") return true;
  return exception.message().trimmed().contains(QStringLiteral("对话标识不能为空"));
}

QCoro::Task<Json> ChatApi::retryAiChatWorkflowTransient(std::function<QCoro::Task<Json>(int attempt)> operation,
                                                        ApiService::RetryDelay delay) {
  return fileapi::retryTransient(std::move(operation), std::move(delay));
}

QString ChatApi::normalizeAiChatWorkflowRequestId(const QString &value) {
  return fileapi::normalizeWorkflowRequestId(value);
}

}  // namespace veltro::chat
