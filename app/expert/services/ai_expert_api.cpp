/*
 * Turns each call into a request on the AI API base and hands it to the shared HTTP client, giving
 * back the raw answer without checking its status. The three reads share one GET builder, while
 * each POST fills in its own headers, body and time limits. Addresses all come from the same
 * static function, which does the query encoding; IDs placed in a path are encoded by the caller
 * first. Tokens are used as passed, so callers must supply a non-empty one.
 */
#include "expert/services/ai_expert_api.h"

#include "foundation/config/build_config.h"

#include <QUrlQuery>

namespace veltro::expert {

namespace {

constexpr char kJsonType[] = "application/json; charset=utf-8";

QByteArray bearer(const QString &token) { return "Bearer " + token.toUtf8(); }

// Works on its own copy of the query. A missing or blank ID adds nothing, so the parameter is left
// out rather than sent empty; " 42 " is sent as context_id=42.
QList<std::pair<QString, QString>> scoped(QList<std::pair<QString, QString>> query, const std::optional<QString> &contextId) {
  if (contextId && !contextId->trimmed().isEmpty()) query.append({QStringLiteral("context_id"), contextId->trimmed()});
  return query;
}

}  // namespace

QUrl AiExpertApi::url(const QString &path, const QList<std::pair<QString, QString>> &query) {
  QString base = BuildConfig::aiBase().trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  QUrl address(base + path);
  if (!query.isEmpty()) {
    QUrlQuery q;
    for (const auto &[key, value] : query) {
      // QUrlQuery expects percent-encoded input. Encoding first keeps a value's own separators
      // from splitting the query: "a+b&c" goes out as "a%2Bb%26c", with the plus not mistaken for
      // a space.
      q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    // Strict mode takes the encoded text as it stands, without a second round of correction.
    address.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  return address;
}

net::HttpRequest AiExpertApi::get(const QUrl &address, const QString &token, std::chrono::milliseconds timeout) const {
  net::HttpRequest request;
  request.method = "GET";
  request.url = address;
  request.headers = {{"Accept", "application/json"}, {"Authorization", bearer(token)}};
  request.timeout = timeout;
  request.scope = m_scope;
  return request;
}

QCoro::Task<net::HttpResponse> AiExpertApi::requestGuestToken() const {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url(QStringLiteral("/env-expert/guest/token"));
  request.headers = {{"Accept", "application/json"}, {"Content-Type", kJsonType}};
  request.body = net::HttpBody::bytes("{}", kJsonType);
  // The wait is for the headers; the small body follows at once.
  request.firstByteTimeout = kGuestTokenTimeout;
  // With 15 s for the headers, the whole exchange gets 30 s.
  request.timeout = kGuestTokenTimeout * 2;
  request.scope = m_scope;
  co_return co_await net::HttpClient::shared().send(std::move(request));
}

QCoro::Task<net::HttpResponse> AiExpertApi::mergeGuestHistory(QString sessionToken, QString guestToken) const {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url(QStringLiteral("/env-expert/guest/merge"));
  request.headers = {{"Accept", "application/json"}, {"Content-Type", kJsonType}, {"Authorization", bearer(sessionToken)}};
  // The two credentials travel apart: the session token authorizes the call in the header, the
  // guest token names the history in the body.
  request.body = net::HttpBody::bytes(json::dumpCompact(Json{{"guest_token", json::str(guestToken)}}), kJsonType);
  request.timeout = kMergeTimeout;
  request.scope = m_scope;
  co_return co_await net::HttpClient::shared().send(std::move(request));
}

QCoro::Task<std::unique_ptr<net::HttpStream>> AiExpertApi::openTurnStream(QString token, Json body,
                                                                         QPointer<net::RequestScope> scope) const {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url(QStringLiteral("/env-expert/chat/stream"));
  request.headers = {{"Content-Type", kJsonType}, {"Accept", "text/event-stream"}, {"Authorization", bearer(token)}};
  request.body = net::HttpBody::bytes(json::dumpCompact(body), kJsonType);
  // Zero switches off the overall limit, since an answer may stream for long; only the wait for
  // headers stays bounded.
  request.timeout = std::chrono::milliseconds(0);
  request.firstByteTimeout = kStreamHeadersTimeout;
  request.scope = scope;
  co_return co_await net::HttpClient::shared().open(std::move(request));
}

QCoro::Task<net::HttpResponse> AiExpertApi::listSessions(QString token, std::optional<QString> contextId) const {
  const QUrl address = url(QStringLiteral("/env-expert/chat/sessions"), scoped({{QStringLiteral("limit"), QStringLiteral("50")}}, contextId));
  co_return co_await net::HttpClient::shared().send(get(address, token, kSessionListTimeout));
}

QCoro::Task<net::HttpResponse> AiExpertApi::getSession(QString token, QString sessionId,
                                                       std::optional<QString> contextId) const {
  const QUrl address =
      url(QStringLiteral("/env-expert/chat/sessions/") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId)),
          scoped({{QStringLiteral("limit"), QStringLiteral("1000")}}, contextId));
  co_return co_await net::HttpClient::shared().send(get(address, token, kSessionTimeout));
}

QCoro::Task<net::HttpResponse> AiExpertApi::getTurn(QString token, QString turnId, std::optional<QString> contextId) const {
  const QUrl address =
      url(QStringLiteral("/env-expert/chat/turns/") + QString::fromLatin1(QUrl::toPercentEncoding(turnId)), scoped({}, contextId));
  co_return co_await net::HttpClient::shared().send(get(address, token, kTurnTimeout));
}

}  // namespace veltro::expert
