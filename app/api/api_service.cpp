/*
 * Builds the URLs, headers and bodies of service requests, sends them, and turns answers into data
 * or typed exceptions. An instance is a small value of token, base URL and request scope;
 * withScope() must give it a scope before it can send. _send(), _sendRequest() and _openRequest()
 * check that scope first and then hand over to the HTTP layer. _handleResponse() opens the
 * envelope, using buildApiExceptionFromPayload() for error objects. rejectsSession() answers just
 * whether a reply ends the sign-in, by the same signs, without throwing.
 */
#include "api/api_service.h"

#include "foundation/config/build_config.h"
#include "foundation/log/redaction.h"

#include <QLoggingCategory>
#include <QUrlQuery>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcApiService, "ApiService")

namespace veltro::api {
namespace {

using net::HttpHeaders;

// The type name of a JSON value as the service's "type ... is not a subtype" diagnostics spell it.
const char *valueTypeName(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null: return "Null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "double";
    case Json::value_t::string: return "String";
    case Json::value_t::array: return "List<dynamic>";
    case Json::value_t::object: return "_Map<String, dynamic>";
    default: return "Object";
  }
}

// Lookup where JSON null counts as absent (the `??` chains of the error object rules).
const Json *present(const Json *object, std::string_view key) {
  // Accepting a null object lets the lookup lists below name a part that is not there without
  // testing it first.
  if (object == nullptr) return nullptr;
  const Json *value = json::find(*object, key);
  return (value != nullptr && !value->is_null()) ? value : nullptr;
}

// The order of the lookups is the priority. The search stops at the first value that is not null,
// even if that value turns out to be blank or of an unusable type.
const Json *firstOf(std::initializer_list<std::pair<const Json *, std::string_view>> lookups) {
  for (const auto &[object, key] : lookups) {
    if (const Json *value = present(object, key)) return value;
  }
  return nullptr;
}

// A short, redacted view of an answer for the debug log: never the whole body.
QString answerSummary(const net::HttpResponse &response) {
  return QStringLiteral("status=%1 type=%2 excerpt=%3")
      .arg(response.status)
      .arg(QString::fromLatin1(response.contentType()))
      .arg(redaction::bodyExcerpt(response.body, 120));
}

// Tells an undecodable body apart from other failures. _handleResponse() gives it a message of its
// own for status 200 and falls back to the status text otherwise.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown for an error message that is not a text; the general handler of _handleResponse() turns
// it into an ApiException.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 answers are parsed from their bytes as they are (the parser checks the encoding); other
// character sets are decoded to text first.
Json decodeBody(const net::HttpResponse &response) {
  // Parse errors leave as FormatError, so callers handle one type for both a wrong encoding and
  // wrong JSON.
  try {
    if (net::isUtf8ContentType(response.contentType())) return json::parse(QByteArrayView(response.body));
    const std::optional<QString> text = response.decodedText();
    if (!text) throw FormatError("FormatException: the answer's bytes do not match its character set");
    return json::parse(*text);
  } catch (const json::ParseError &error) {
    throw FormatError(std::string("FormatException: ") + error.what());
  }
}

}  // namespace

// The new object has no scope yet and cannot send. Without a token, requests carry no
// authorization header.
ApiService::ApiService(std::optional<QString> token, QString baseUrl)
    : m_token(std::move(token)), m_baseUrl(std::move(baseUrl)) {}

// Works on a copy, so one core can serve several owners. m_scoped remembers that a scope was
// given, because m_scope alone reads as null both for "never had one" and for "already destroyed".
// Passing nullptr gives an unscoped copy.
ApiService ApiService::withScope(net::RequestScope *scope) const {
  ApiService copy = *this;
  copy.m_scope = scope;
  copy.m_scoped = scope != nullptr;
  return copy;
}

void ApiService::_requireLiveScope() const {
  // Every request belongs to an owner that can abort it: a core is sent through only by a client
  // made with a scope, and a client outliving its owner's scope sends nothing.
  if (!m_scoped) throw std::logic_error("ApiService: a request without a request scope");
  // A vanished scope is reported as a cancellation, like a request that was aborted on its way.
  if (!m_scope) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("request scope is gone"));
}

QUrl ApiService::_fileEndpointUri(const QString &path) const {
  // "files/1" and "/files/1" lead to the same URL.
  const QString normalized = path.startsWith(u'/') ? path : QString(u'/' + path);
  return QUrl(m_baseUrl + normalized);
}

QString ApiService::_normalizeBaseUrl() {
  QString base = BuildConfig::apiBase().trimmed();
  // One trailing slash is cut, since _fileEndpointUri() puts a slash between base and path.
  if (base.endsWith(u'/')) base.chop(1);
  return base;
}

QUrl ApiService::endpointUrl(QStringView fileName) {
  return QUrl(BuildConfig::apiBase() % u'/' % fileName);
}

HttpHeaders ApiService::buildClientIdentityHeaders() {
  return {
      {"X-VEltro-Client", BuildConfig::clientKind().toUtf8()},
      {"X-VEltro-App-Version", BuildConfig::appVersion().toUtf8()},
      {"X-VEltro-App-Build", BuildConfig::appBuild().toUtf8()},
      {"X-VEltro-Platform", kPlatform},
      {"X-VEltro-Capabilities", kCapabilities},
  };
}

HttpHeaders ApiService::_getHeaders(bool includeAuth, bool isJson) const {
  HttpHeaders headers;
  if (isJson) headers.append(std::pair<QByteArray, QByteArray>("content-type", kJsonContentType));
  headers.append(std::pair<QByteArray, QByteArray>("accept", kAcceptType));
  headers.append(buildClientIdentityHeaders());
  // The header needs both the caller's wish and a token; a missing token is no error here.
  if (includeAuth && m_token) headers.append(std::pair<QByteArray, QByteArray>("authorization", "Bearer " + m_token->toUtf8()));
  return headers;
}

// A missing or blank context leaves the header out and is no error, unlike in workflowHeaders(),
// which refuses it.
HttpHeaders ApiService::_headersWithOptionalIdentityContext(const std::optional<QString> &contextId,
                                                            bool isJson) const {
  HttpHeaders headers = _getHeaders(true, isJson);
  const QString id = contextId.value_or(QString()).trimmed();
  if (!id.isEmpty()) headers.append(std::pair<QByteArray, QByteArray>(kIdentityContextHeader, id.toUtf8()));
  return headers;
}

QueryParameters ApiService::buildIdentityContextQueryParameters(const std::optional<QString> &contextId) {
  const QString id = contextId.value_or(QString()).trimmed();
  // The empty list makes withQuery() return its URL unchanged.
  if (id.isEmpty()) return {};
  return {{QStringLiteral("contextId"), id}};
}

QUrl ApiService::withQuery(QUrl url, const QueryParameters &parameters) {
  if (parameters.isEmpty()) return url;
  // Starts from the query the URL already has, so its items are kept and the new ones follow.
  QUrlQuery query(url);
  for (const auto &[key, value] : parameters) {
    // Encode "+" and other reserved characters so the server reads the value as sent.
    query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                       QString::fromUtf8(QUrl::toPercentEncoding(value)));
  }
  // The items are already percent-encoded and must stay so: "a+b" went in as "a%2Bb", while a bare
  // plus could be read as a space.
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

// Lets callers look up keys without a type check: null, arrays and plain values become an empty
// object.
Json ApiService::_mapFromDynamic(const Json &value) {
  return value.is_object() ? value : Json::object();
}

// Returns the envelope's data or throws; no failure is reported through the return value. HTTP 200
// is not yet a success, as the envelope's own status must be "ok". For the other codes the body
// serves just to describe the failure.
Json ApiService::_handleResponse(const net::HttpResponse &response) {
  if (response.status == 200) {
    try {
      Json decoded = decodeBody(response);
      if (decoded.is_object()) {
        const Json *status = json::find(decoded, "status");
        if (status != nullptr && status->is_string() && *status == "ok") {
          // Moved out, not copied: the rest of the document is dropped right after.
          const auto data = decoded.find("data");
          // An answer without data gives JSON null, which fetchObject() then rejects as a type
          // error.
          return data != decoded.end() ? std::move(*data) : Json();
        }
        if (status != nullptr && status->is_string() && *status == "error") {
          // Built before the sign-in test, because an AuthException takes its diagnostic fields
          // from it.
          std::unique_ptr<ApiException> built = buildApiExceptionFromPayload(decoded);
          const Json *message = json::find(decoded, "message");
          // The builder would turn a number or object into text; here such a message is refused
          // and ends in the general handler below.
          if (message != nullptr && !message->is_null() && !message->is_string()) {
            throw TypeError(std::string("type '") + valueTypeName(*message) +
                            "' is not a subtype of type 'String?' in type cast");
          }
          const Json *code = json::find(decoded, "errorCode");
          // Any JSON number equal to 401 counts, so 401.0 does too, while the text "401" does not.
          // rejectsSession() makes the same test, and the two must change together.
          const bool codeIs401 = code != nullptr && code->is_number() && code->get<double>() == 401.0;
          const QString messageText =
              (message != nullptr && message->is_string()) ? json::qstr(message->get<std::string>()) : QString();
          const bool hasMessage = message != nullptr && message->is_string();
          // The text or the code is enough. This comes before raise(), so an expired sign-in wins
          // over whatever type the builder chose.
          if ((hasMessage && messageText.contains(QStringLiteral("登录状态已失效"))) || codeIs401) {
            // The business write fields are not carried over, as they have no meaning for a lost
            // sign-in.
            ApiExceptionDetails details;
            details.errorKey = built->errorKey();
            details.errorPhase = built->errorPhase();
            details.errorCategory = built->errorCategory();
            details.diagnosticId = built->diagnosticId();
            details.diagnosticsVersion = built->diagnosticsVersion();
            throw AuthException(hasMessage ? messageText : kit::texts::signedOut(), details);
          }
          // raise() throws the built object's own type. Throwing the dereferenced pointer would
          // cut an AppUpgradeRequiredException down to its base.
          built->raise();
        }
      }
      // Reached by valid JSON that is not an object, or whose status is missing or neither "ok"
      // nor "error".
      throw ApiException(kit::texts::unreadableReply(), 0);
    } catch (const ApiException &) {
      qCDebug(lcApiService).noquote() << "Error decoding JSON or handling response:" << answerSummary(response);
      throw;
    } catch (const FormatError &error) {
      qCDebug(lcApiService).noquote() << "Error decoding JSON or handling response:" << error.what() << "|"
                                      << answerSummary(response);
      throw ApiException(QStringLiteral("服务器返回内容解析失败"), 0);
    } catch (const std::exception &error) {
      qCDebug(lcApiService).noquote() << "Error decoding JSON or handling response:" << error.what() << "|"
                                      << answerSummary(response);
      throw ApiException(QStringLiteral("处理服务器响应失败: ") + QString::fromUtf8(error.what()), 0);
    }
  }
  // Decided by the status alone, without reading the body.
  if (response.status == 401) throw AuthException(QStringLiteral("登录状态已失效 (401)"));
  // Tested before the body is decoded, so this text is shown even if the answer has a message.
  if (response.status == 413) {
    throw ApiException(QStringLiteral("上传失败：文件体积超过服务器限制，请压缩后重试"), 413);
  }
  std::optional<Json> decoded;
  try {
    decoded = decodeBody(response);
  } catch (const FormatError &) {
    // Not a JSON error object: reported by status below.
  }
  // The status is the fallback code: an object without a usable errorCode on a 503 reports 503,
  // while an errorCode of 426 in it makes an upgrade failure.
  if (decoded && decoded->is_object()) buildApiExceptionFromPayload(*decoded, response.status)->raise();
  qCDebug(lcApiService).noquote() << "Unexpected HTTP Status Code:" << response.status << "|"
                                  << answerSummary(response);
  throw ApiException(QStringLiteral("服务器请求失败，状态码: ") + QString::number(response.status), response.status);
}

// Never reports a decoding problem: what cannot be read does not reject the session.
bool ApiService::rejectsSession(int status, const QByteArray &body, QByteArrayView contentType) {
  if (status == 401) return true;
  if (status != 200) return false;
  // Answers are mostly data: only a small error object can reject the session, and it names its
  // status, so most answers are passed over without being parsed a second time.
  constexpr qsizetype kLargestErrorObject = 64 * 1024;
  // A body of exactly 65536 bytes is still examined; one byte more is passed over.
  if (body.isEmpty() || body.size() > kLargestErrorObject) return false;
  // (An escaped key or value spells its status otherwise: those are parsed too.)
  if (!body.contains("error") && !body.contains("fail") && !body.contains('\\')) return false;
  try {
    // Rebuilt as a response so that decodeBody() applies the same character set rules as for a
    // normal answer.
    net::HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append({QByteArray("content-type"), contentType.toByteArray()});
    const Json decoded = decodeBody(response);
    if (!decoded.is_object()) return false;
    const Json *state = json::find(decoded, "status");
    // The organization endpoint's envelope also says "failed" or "fail"; a rejected session reads the
    // same there.
    if (state == nullptr || !state->is_string() || (*state != "error" && *state != "failed" && *state != "fail")) {
      return false;
    }
    const Json *message = json::find(decoded, "message");
    if (message != nullptr && message->is_string() &&
        json::qstr(message->get<std::string>()).contains(QStringLiteral("登录状态已失效"))) {
      return true;
    }
    const Json *code = json::find(decoded, "errorCode");
    return code != nullptr && code->is_number() && code->get<double>() == 401.0;
  } catch (const std::exception &) {
    // A broken body must not sign the user out.
    return false;
  }
}

// The fallback is used when integerValue() yields nothing.
qint64 ApiService::_parseErrorCode(const Json *value, qint64 fallback) {
  // The service's integer rules: fractions cut, huge numbers saturated (never an undefined cast),
  // texts with blanks around, a sign, decimal or "0x" digits.
  return json::integerValue(value).value_or(fallback);
}

// Blank becomes "no value", so a detail that is set has visible text. " E12 " gives "E12".
std::optional<QString> ApiService::_trimmedString(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  const QString text = json::textOf(*value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Three outcomes: true, false and unknown. The number 2 and " YES " are true, 0 and "no" are
// false; null and words outside the lists give no value.
std::optional<bool> ApiService::_parseBool(const Json *value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  if (value->is_string()) {
    const QString text = json::qstr(value->get<std::string>()).trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes") return true;
    if (text == u"false" || text == u"0" || text == u"no") return false;
  }
  return std::nullopt;
}

// Looks in the window object first, then in the payload, then in its detail, and at each level
// tries the camel-case spelling before the snake-case one.
ApiService::BusinessWriteWindowError ApiService::_extractBusinessWriteWindow(const Json &payload,
                                                                             const Json *detail) {
  const Json *P = &payload;
  const Json *D = (detail != nullptr && detail->is_object()) ? detail : nullptr;
  const Json *window = firstOf({{P, "businessWriteWindow"},
                                {P, "business_write_window"},
                                {D, "businessWriteWindow"},
                                {D, "business_write_window"}});
  // A window that is not an object is ignored, and the lookups go on with payload and detail.
  const Json *W = (window != nullptr && window->is_object()) ? window : nullptr;

  BusinessWriteWindowError result;
  // With a window that says readOnly 1 and a payload that says readOnly false, the window wins and
  // the result is true.
  result.readOnly = _parseBool(firstOf({{W, "readOnly"}, {W, "read_only"}, {P, "readOnly"}, {P, "read_only"},
                                        {D, "readOnly"}, {D, "read_only"}}));
  // The plain key "reason" comes last within a level, since it is the least specific of the
  // spellings.
  result.reason = _trimmedString(firstOf({{W, "readonlyReason"}, {W, "readOnlyReason"}, {W, "readonly_reason"},
                                          {W, "reason"}, {P, "readonlyReason"}, {P, "readOnlyReason"},
                                          {P, "readonly_reason"}, {P, "reason"}, {D, "readonlyReason"},
                                          {D, "readOnlyReason"}, {D, "readonly_reason"}, {D, "reason"}}));
  result.windowEndsAt = _trimmedString(firstOf({{W, "windowEndsAt"}, {W, "window_ends_at"}, {P, "windowEndsAt"},
                                                {P, "window_ends_at"}, {D, "windowEndsAt"}, {D, "window_ends_at"}}));
  result.diagnosticId = _trimmedString(firstOf({{W, "diagnosticId"}, {W, "diagnostic_id"}, {P, "diagnosticId"},
                                                {P, "diagnostic_id"}, {D, "diagnosticId"}, {D, "diagnostic_id"}}));
  return result;
}

// The result's real type may be a subclass, so callers throw it with raise(). Nothing in the
// payload has to be present: a missing message, code or detail has a fallback or stays unset.
std::unique_ptr<ApiException> ApiService::buildApiExceptionFromPayload(const Json &payload,
                                                                      qint64 fallbackErrorCode) {
  const Json *P = &payload;
  const Json *detailValue = present(P, "detail");
  // A detail that is not an object takes part in the message alone; the lookups through D then
  // find nothing.
  const Json *D = (detailValue != nullptr && detailValue->is_object()) ? detailValue : nullptr;

  // Message: P.message ?? (D is an object ? D.message : detail) ?? P.error ?? "请求失败".
  const Json *messageValue = present(P, "message");
  // For a detail "x" and an error "y" the message is "x". A detail object without a message lets
  // "y" through.
  if (messageValue == nullptr) messageValue = D != nullptr ? present(D, "message") : detailValue;
  if (messageValue == nullptr) messageValue = present(P, "error");
  const QString message = messageValue != nullptr ? json::textOf(*messageValue) : kit::texts::requestFailed();

  const qint64 code = _parseErrorCode(json::find(payload, "errorCode"), fallbackErrorCode);

  const Json *compatibility = firstOf({{P, "apiCompatibility"}, {P, "api_compatibility"}});
  const Json *C = (compatibility != nullptr && compatibility->is_object()) ? compatibility : nullptr;
  std::optional<QString> diagnosticsVersion;
  if (const Json *version = firstOf({{C, "diagnosticsVersion"}, {C, "diagnostics_version"}})) {
    diagnosticsVersion = json::textOf(*version);
  }

  const BusinessWriteWindowError window = _extractBusinessWriteWindow(payload, D);

  ApiExceptionDetails details;
  details.errorKey = _trimmedString(firstOf({{P, "errorKey"}, {P, "error_key"}, {D, "errorKey"}, {D, "error_key"}}));
  details.errorPhase =
      _trimmedString(firstOf({{P, "errorPhase"}, {P, "error_phase"}, {D, "errorPhase"}, {D, "error_phase"}}));
  details.errorCategory = _trimmedString(
      firstOf({{P, "errorCategory"}, {P, "error_category"}, {D, "errorCategory"}, {D, "error_category"}}));
  details.diagnosticId = _trimmedString(
      firstOf({{P, "diagnosticId"}, {P, "diagnostic_id"}, {D, "diagnosticId"}, {D, "diagnostic_id"}}));
  // Adds the id from inside the window object, which the lookup above does not search.
  if (!details.diagnosticId) details.diagnosticId = window.diagnosticId;
  details.diagnosticsVersion = diagnosticsVersion;

  // The code or the key is enough, so an upgrade demand is recognised under a different code as
  // well; the exception then carries 426.
  if (code == 426 || details.errorKey.value_or(QString()) == u"app_upgrade_required") {
    QString upgradeMessage = message.trimmed();
    if (upgradeMessage.isEmpty()) upgradeMessage = QStringLiteral("当前版本正在维护或已停用，请升级到新版 APP 后继续使用。");
    // The key is not copied because the exception's constructor sets it, and the business write
    // fields are left out.
    ApiExceptionDetails upgrade;
    upgrade.errorPhase = details.errorPhase;
    upgrade.errorCategory = details.errorCategory;
    upgrade.diagnosticId = details.diagnosticId;
    upgrade.diagnosticsVersion = details.diagnosticsVersion;
    return std::make_unique<AppUpgradeRequiredException>(upgradeMessage, upgrade);
  }
  // Set after the upgrade branch, so they reach ordinary failures alone.
  // isBusinessWriteWindowClosed() and the display text work from them.
  details.businessWriteReadOnly = window.readOnly;
  details.businessReadOnlyReason = window.reason;
  details.businessWindowEndsAt = window.windowEndsAt;
  return std::make_unique<ApiException>(message, code, details);
}

std::shared_ptr<net::HttpBody> ApiService::jsonBody(const Json &value) {
  // Uses the same content type constant as _getHeaders(), so body and header agree.
  return net::HttpBody::bytes(json::dumpCompact(value), kJsonContentType);
}

QCoro::Task<net::HttpResponse> ApiService::_send(QByteArray method, QUrl url, net::HttpHeaders headers,
                                                 std::shared_ptr<net::HttpBody> body,
                                                 std::chrono::milliseconds timeout,
                                                 QString networkFailureText) const {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.timeout = timeout;
  request.scope = m_scope;
  // This runs inside the coroutine, so its exception reaches the caller when the task is awaited.
  _requireLiveScope();
  try {
    co_return co_await net::HttpClient::shared().send(std::move(request));
  } catch (const net::HttpError &error) {
    // A socket failure becomes an ApiException with code 0 and the given text, ready to show.
    // Time-outs and cancellations stay HttpError, so callers can still tell them apart, as
    // retryTransient() does for time-outs.
    if (error.kind() == net::HttpFailure::Socket) throw ApiException(networkFailureText, 0);
    throw;
  }
}

// For requests the caller has put together itself. An HttpError passes through unchanged, without
// the translation done by _send().
QCoro::Task<net::HttpResponse> ApiService::_sendRequest(net::HttpRequest request, net::TransferLane *lane) const {
  _requireLiveScope();
  if (m_scope) {
    if (!request.scope) {
      request.scope = m_scope;
    } else if (request.scope != m_scope) {
      // The request has a scope of its own (one chunk, one download): the client's scope still ends it.
      if (m_scope->isCancelled()) request.scope->cancelAll();
      // A scope that was cancelled earlier sends no further signal, which is why its state is
      // tested before this connection is made. The connection covers a cancellation that comes
      // later and ends with either object.
      QObject::connect(m_scope.data(), &net::RequestScope::cancelled, request.scope.data(),
                       &net::RequestScope::cancelAll);
    }
  }
  // With a lane the request goes out through it; otherwise the shared client sends it directly.
  if (lane != nullptr) co_return co_await lane->send(std::move(request));
  co_return co_await net::HttpClient::shared().send(std::move(request));
}

// Gives the caller a stream instead of a finished response. A scope already set on the request is
// kept, and HttpError passes through unchanged.
QCoro::Task<std::unique_ptr<net::HttpStream>> ApiService::_openRequest(net::HttpRequest request) const {
  _requireLiveScope();
  if (m_scope && !request.scope) request.scope = m_scope;
  co_return co_await net::HttpClient::shared().open(std::move(request));
}

}  // namespace veltro::api
