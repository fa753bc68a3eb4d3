/*
 * Posts JSON actions to one endpoint and turns each reply into a data map or an exception. The
 * public operations only build a body; all of them end in send(), which checks the identity, posts
 * under the lent or owned scope, checks the identity again and hands the reply to readReply().
 * Ordinary bodies pass through request() as a Json tree, while standalone results are written as
 * bytes by standaloneBody() and go to send() directly.
 */
#include "records/services/government_workspace_client.h"

#include "foundation/config/build_config.h"
#include "foundation/json/json_quoted.h"
#include "foundation/net/http_client.h"
#include "work/models/enterprise_rows.h"
#include "api/api_type_error.h"

#include <algorithm>
#include <QUrlQuery>

namespace veltro::records {

namespace {

QUrl endpointOf(const QString &given) {
  if (!given.isEmpty()) return QUrl(given);
  // Trailing slashes are cut so the join has exactly one: a base ending in "/api//" gives
  // "/api/government_workspace.php". A given endpoint skips this and is used as it stands.
  QString base = BuildConfig::apiBase();
  while (base.endsWith(u'/')) base.chop(1);
  return QUrl(base + QStringLiteral("/government_workspace.php"));
}

}  // namespace

GovernmentWorkspaceClient::GovernmentWorkspaceClient(Config config, std::chrono::milliseconds limit)
    : m_contextId(std::move(config.contextId)),
      m_isActive(std::move(config.isActive)),
      m_token(std::move(config.token)),
      m_endpoint(endpointOf(config.endpoint)),
      m_limit(limit),
      m_lentScope(config.client) {
  // From here on exactly one of the two scopes is set, which send() relies on when it picks one.
  if (m_lentScope == nullptr) m_ownedScope = std::make_unique<net::RequestScope>();
}

GovernmentWorkspaceClient::~GovernmentWorkspaceClient() { dispose(); }

// Also run by the destructor, so a client disposed by hand cancels its scope a second time when it
// is destroyed.
void GovernmentWorkspaceClient::dispose() {
  // A lent scope belongs to its owner and stays open.
  if (m_ownedScope) m_ownedScope->cancelAll();
}

QUrl GovernmentWorkspaceClient::uri(const QString &action) const {
  QUrl url = m_endpoint;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("action"), action);
  query.addQueryItem(QStringLiteral("contextId"), m_contextId);
  // Replaces any query the endpoint already had. The work is done on a copy, so m_endpoint stays
  // free of the action and can serve the next request.
  url.setQuery(query);
  return url;
}

void GovernmentWorkspaceClient::check() const {
  // A missing callback counts as an inactive identity: a client configured without one refuses
  // every request.
  if (!m_isActive || !m_isActive()) {
    throw FieldInspectionException(QString::fromUtf16(kIdentityChangedText), std::nullopt, std::nullopt);
  }
}

Json GovernmentWorkspaceClient::readReply(int status, const QByteArray &body, const QUrl &endpoint) {
  const Json reply = json::parse(QByteArrayView(body));
  if (!reply.is_object()) throw FieldInspectionException(QString::fromUtf16(kInvalidReplyText), status, std::nullopt);
  const Json *replyStatus = json::find(reply, "status");
  // Both signs are needed. A reply with HTTP 200 but another "status" value falls through to the
  // failure path below, and so does "success" under HTTP 400 or above.
  if (status < 400 && replyStatus != nullptr && *replyStatus == "success") {
    const Json *data = json::find(reply, "data");
    if (data == nullptr || !data->is_object()) {
      // A success without a data object is a broken reply and not a refusal, so it gets its own
      // exception type. A "data" that is a list ends here too.
      throw api::ApiTypeError(std::string("government workspace data: expected an object, got ") +
                              (data ? data->type_name() : "nothing"));
    }
    Json map = *data;
    // A relative path is resolved against the endpoint: under "/api/government_workspace.php",
    // "/s/1" stays "/s/1" and "s/1" becomes "/api/s/1". The result overwrites a "url" the reply
    // already had; a path that is not a string leaves the map as it came.
    if (const Json *path = json::find(map, "path"); path != nullptr && path->is_string()) {
      map["url"] = json::str(endpoint.resolved(QUrl(json::qstr(path->get_ref<const std::string &>()))).toString());
    }
    return map;
  }
  const Json *message = json::find(reply, "message");
  // An absent or null message gives the fixed text; a message of another type is still turned into
  // text.
  const QString text = message != nullptr && !message->is_null() ? json::textOf(*message) : QString::fromUtf16(kNotDoneText);
  throw FieldInspectionException(text, status, reply);
}

QCoro::Task<Json> GovernmentWorkspaceClient::request(QString action, Json body) {
  co_return co_await send(std::move(action), json::dumpCompact(body));
}

QCoro::Task<Json> GovernmentWorkspaceClient::send(QString action, QByteArray body) {
  // Throws before anything is sent; the caller sees the exception when it awaits the task.
  check();
  net::HttpRequest request;
  request.method = "POST";
  request.url = uri(action);
  request.timeout = m_limit;
  request.scope = m_lentScope != nullptr ? m_lentScope : m_ownedScope.get();
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  request.setHeader("X-Veltro-Identity-Context", m_contextId.toUtf8());
  request.setHeader("Content-Type", "application/json; charset=utf-8");
  request.body = net::HttpBody::bytes(std::move(body), "application/json; charset=utf-8");
  // Copies: the client may be gone when the reply arrives.
  const std::function<bool()> isActive = m_isActive;
  const QUrl endpoint = m_endpoint;
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  // Uses the local copy instead of check(), which would read members of a client that may no
  // longer exist.
  if (!isActive || !isActive()) {
    throw FieldInspectionException(QString::fromUtf16(kIdentityChangedText), std::nullopt, std::nullopt);
  }
  co_return readReply(response.status, response.body, endpoint);
}

QCoro::Task<Json> GovernmentWorkspaceClient::saveResult(Json body) {
  co_return co_await request(QStringLiteral("save_result"), std::move(body));
}

QByteArray GovernmentWorkspaceClient::standaloneBody(const QString &text, const QString &sourceLabel,
                                                     const Json &sourceMetadata, const QString &title,
                                                     const QString &fileSourceContextId, const QString &summary) {
  // Written straight from the text: a report of megabytes is never held as a Json tree as well.
  // The members and their order are those of the document the service reads.
  QByteArray out;
  // A UTF-16 unit takes at most three bytes in UTF-8, and the rest is room for the fixed members.
  // Escapes and many sections can exceed this; the array then grows.
  out.reserve(text.size() * 3 + 1024);
  // Quoted once and reused, because the title is repeated in every section.
  QByteArray quotedTitle;
  json::appendQuoted(quotedTitle, title);
  out += "{\"title\":";
  out += quotedTitle;
  out += ",\"summary\":";
  json::appendQuoted(out, summary);
  out += ",\"purpose\":\"analysis\",\"materials\":{\"source_label\":";
  json::appendQuoted(out, sourceLabel);
  out += ",\"file_ids\":[],\"file_source_context_id\":";
  json::appendQuoted(out, fileSourceContextId);
  out += ",\"source_metadata\":";
  std::string metadata;
  json::appendCompact(metadata, sourceMetadata);
  out.append(metadata.data(), static_cast<qsizetype>(metadata.size()));
  out += "},\"sections\":[";
  int number = 0;
  // A text of 80,000 units gives report1 and report2 with 38,000 units each and report3 with
  // 4,000. An empty text never enters the loop and leaves "sections" an empty list.
  for (qsizetype at = 0; at < text.size();) {
    qsizetype length = std::min(kSectionLength, text.size() - at);
    // A piece ending on a high surrogate would leave half a character in each section.
    if (at + length < text.size() && length > 1 && text.at(at + length - 1).isHighSurrogate()) --length;
    if (number > 0) out += ',';
    out += "{\"id\":\"report";
    out += QByteArray::number(++number);
    out += "\",\"title\":";
    out += quotedTitle;
    out += ",\"body\":";
    json::appendQuoted(out, QStringView(text).mid(at, length));
    out += ",\"kind\":\"inference\",\"source_entry_ids\":[],\"photo_file_ids\":[],\"approved\":false}";
    // Moves on by the shortened length, so a pair split at the limit goes whole into the next
    // section: with a high surrogate at index 37,999 this piece has 37,999 units and the next
    // begins at that index.
    at += length;
  }
  out += "],\"allow_web\":false,\"network_sources\":[],\"document_file_ids\":[]}";
  return out;
}

QCoro::Task<Json> GovernmentWorkspaceClient::saveStandaloneResult(QString text, QString sourceLabel,
                                                                  Json sourceMetadata, QString title) {
  co_return co_await saveStandaloneResult(std::move(text), std::move(sourceLabel), std::move(sourceMetadata),
                                          std::move(title), std::nullopt, QString());
}

QCoro::Task<Json> GovernmentWorkspaceClient::saveStandaloneResult(QString text, QString sourceLabel,
                                                                  Json sourceMetadata, QString title,
                                                                  std::optional<QString> fileSourceContextId,
                                                                  QString summary) {
  // Without a source context the client's own context id is written; a given but empty one is
  // written as empty.
  QByteArray body =
      standaloneBody(text, sourceLabel, sourceMetadata, title, fileSourceContextId.value_or(m_contextId), summary);
  co_return co_await send(QStringLiteral("save_result"), std::move(body));
}

QCoro::Task<Json> GovernmentWorkspaceClient::shareHtml(QString versionId, std::optional<QString> password,
                                                       int validDays) {
  // The presence of the password decides the mode, not its content: an empty password still asks
  // for "password".
  Json body{{"version_id", json::str(versionId)}, {"mode", password ? "password" : "public"}};
  if (password) body["password"] = json::str(*password);
  body["valid_days"] = validDays;
  co_return co_await request(QStringLiteral("publish_result"), std::move(body));
}

work::GovernmentWorkspaceFactory governmentWorkspaceFactory() {
  return [](work::GovernmentWorkspaceService::Config config) -> std::unique_ptr<work::GovernmentWorkspaceService> {
    // Clients made here keep the default time limit of 60 seconds.
    return std::make_unique<GovernmentWorkspaceClient>(std::move(config));
  };
}

}  // namespace veltro::records
