/*
 * Turns each site plan action into one HTTP call on a single endpoint, and its answer into a model
 * or an exception. The JSON actions go through `request`, which builds the query, headers, time
 * limit and body and hands the answer to `readReply`. `background` builds its own call, because a
 * good answer there is image bytes and not JSON. Both attach the service's one request scope, so
 * `dispose` can end whatever is outstanding.
 */
#include "inspection/services/environmental_inspection_layout_service.h"

#include "foundation/net/http_client.h"
#include "api/api_exception.h"

#include <QUrl>

namespace veltro::inspection {

namespace {

// A base ending in "/api//" becomes "/api", so that it meets the endpoint's leading slash with
// exactly one. An empty text ends the loop at once.
QString withoutTrailingSlashes(QString text) {
  while (text.endsWith(u'/')) text.chop(1);
  return text;
}

// The context goes out twice, here as a header and in `baseQuery` as a query item. Callers pass
// the same `contextId` to both, and a change must keep the two equal.
void setHeaders(net::HttpRequest &request, const QString &token, const QString &contextId) {
  request.setHeader("Authorization", "Bearer " + token.toUtf8());
  request.setHeader("X-VEltro-Identity-Context", contextId.toUtf8());
  request.setHeader("Content-Type", "application/json");
  request.setHeader("Accept", "application/json");
}

QUrlQuery baseQuery(const QString &action, const QString &contextId) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("action"), action);
  query.addQueryItem(QStringLiteral("contextId"), contextId);
  return query;
}

}  // namespace

// The scope is made here, before any call can take its plain pointer.
EnvironmentalInspectionLayoutService::EnvironmentalInspectionLayoutService(QString apiBase, QString token)
    : m_endpoint(withoutTrailingSlashes(std::move(apiBase)) + QLatin1String(kEndpoint)),
      m_token(std::move(token)),
      m_scope(std::make_unique<net::RequestScope>()) {}

EnvironmentalInspectionLayoutService::~EnvironmentalInspectionLayoutService() { dispose(); }

// The limits are read when a request is built, so a call already sent keeps the one it was given.
void EnvironmentalInspectionLayoutService::setTimeLimits(std::chrono::milliseconds usual, std::chrono::milliseconds recognition) {
  m_usualLimit = usual;
  m_recognitionLimit = recognition;
}

// The scope is cancelled but not destroyed, so a later call still finds a valid pointer to it.
void EnvironmentalInspectionLayoutService::dispose() {
  if (m_scope) m_scope->cancelAll();
}

// The order of the tests decides the failure: 401 comes before the body is parsed, so an expired
// sign-in is told even when the body is no JSON. An HTML page with 502 gives the unreadable text
// with code 502, while 200 with {"status":"error","message":"x"} gives "x" with code 200, as
// success needs both a 2xx status and "ok".
Json EnvironmentalInspectionLayoutService::readReply(int status, const QByteArray &body) {
  if (status == 401) throw api::AuthException(QString::fromUtf16(kExpiredText));
  const std::optional<Json> reply = json::tryParse(QByteArrayView(body));
  if (!reply || !reply->is_object()) throw api::ApiException(QString::fromUtf16(kUnreadableText), status);
  const Json *replyStatus = json::find(*reply, "status");
  const bool ok = replyStatus != nullptr && replyStatus->is_string() && replyStatus->get_ref<const std::string &>() == "ok";
  if (status >= 200 && status <= 299 && ok) {
    const Json *data = json::find(*reply, "data");
    // An "ok" without a "data" object is a failure too, so callers can read the result as an
    // object without testing it.
    if (data == nullptr || !data->is_object()) throw api::ApiException(QString::fromUtf16(kUnreadableText), status);
    return *data;
  }
  const Json *message = json::find(*reply, "message");
  QString text = message != nullptr && !message->is_null() ? json::textOf(*message) : QString();
  // The standard text stands in only for a missing or null message.
  if (message == nullptr || message->is_null()) text = QString::fromUtf16(kRefusedText);
  api::ApiExceptionDetails details;
  if (const Json *key = json::find(*reply, "errorKey"); key != nullptr && !key->is_null()) details.errorKey = json::textOf(*key);
  throw api::ApiException(text, status, details);
}

// The arguments are taken by value because the coroutine suspends: a reference to a caller's
// temporary could dangle by then.
QCoro::Task<Json> EnvironmentalInspectionLayoutService::request(QString action, QString contextId, QUrlQuery extra,
                                                                std::optional<Json> body) {
  QUrlQuery query = baseQuery(action, contextId);
  for (const auto &[key, value] : extra.queryItems(QUrl::FullyDecoded)) query.addQueryItem(key, value);
  net::HttpRequest request;
  request.url = QUrl(m_endpoint);
  request.url.setQuery(query);
  // The presence of a body alone picks the method, so an action that writes must pass one.
  request.method = body ? "POST" : "GET";
  if (body) request.body = net::HttpBody::bytes(json::dumpCompact(*body), "application/json");
  request.timeout = action == u"recognize" ? m_recognitionLimit : m_usualLimit;
  request.scope = m_scope.get();
  setHeaders(request, m_token, contextId);
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  // Past the wait only the local response and a static function are used, so resuming here needs
  // no member of the service.
  co_return readReply(response.status, response.body);
}

// Without `beforeTaskId` no such item is sent, which asks for the first page. A later page is
// asked for with the `nextTaskId` of the one before it.
QCoro::Task<InspectionLayoutPage> EnvironmentalInspectionLayoutService::list(std::optional<qint64> beforeTaskId, QString contextId) {
  QUrlQuery extra;
  if (beforeTaskId) extra.addQueryItem(QStringLiteral("beforeTaskId"), QString::number(*beforeTaskId));
  const Json data = co_await request(QStringLiteral("list"), std::move(contextId), std::move(extra), std::nullopt);
  co_return InspectionLayoutPage::fromJson(data);
}

QCoro::Task<InspectionLayoutStatus> EnvironmentalInspectionLayoutService::status(QString contextId, QString requestId) {
  QUrlQuery extra;
  extra.addQueryItem(QStringLiteral("requestId"), requestId);
  const Json data = co_await request(QStringLiteral("status"), std::move(contextId), std::move(extra), std::nullopt);
  co_return InspectionLayoutStatus::fromJson(data);
}

QCoro::Task<QByteArray> EnvironmentalInspectionLayoutService::background(QString contextId, QString sceneId) {
  QUrlQuery query = baseQuery(QStringLiteral("background"), contextId);
  query.addQueryItem(QStringLiteral("sceneId"), sceneId);
  net::HttpRequest request;
  request.url = QUrl(m_endpoint);
  request.url.setQuery(query);
  request.timeout = m_usualLimit;
  request.scope = m_scope.get();
  setHeaders(request, m_token, contextId);
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  if (response.status == 401) throw api::AuthException(QString::fromUtf16(kExpiredText));
  // Only 200 counts here, unlike the 2xx range of `readReply`: a 204 or 206 would not bring a
  // whole picture.
  if (response.status != 200) throw api::ApiException(QString::fromUtf16(kBackgroundText), response.status);
  co_return response.body;
}

QCoro::Task<InspectionLayoutStatus> EnvironmentalInspectionLayoutService::recognize(QString contextId, qint64 fileId, QString name,
                                                                                    int page, QString requestId) {
  Json body{{"fileId", fileId}, {"requestId", json::str(requestId)}, {"page", page}, {"name", json::str(name)}};
  const Json data = co_await request(QStringLiteral("recognize"), std::move(contextId), {}, std::move(body));
  co_return InspectionLayoutStatus::fromJson(data);
}

QCoro::Task<InspectionLayoutDocument> EnvironmentalInspectionLayoutService::save(QString contextId, QList<Json> labels, Json layout,
                                                                                 QString name, qint64 revision, QString sceneId) {
  // Begun as an explicit array, so that an empty label list goes out as [] and not as null.
  Json labelList = Json::array();
  for (Json &label : labels) labelList.push_back(std::move(label));
  Json body{{"sceneId", json::str(sceneId)},
            {"revision", revision},
            {"name", json::str(name)},
            {"layout", std::move(layout)},
            {"labels", std::move(labelList)}};
  const Json data = co_await request(QStringLiteral("save"), std::move(contextId), {}, std::move(body));
  co_return InspectionLayoutDocument::fromJson(data);
}

}  // namespace veltro::inspection
