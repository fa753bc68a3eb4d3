// Sign-in, user and identity endpoints of ApiService.
//
// Nothing here logs a phone number, a password, a code or an answer body: these requests and their
// answers carry credentials and session tokens.

#include "foundation/log/redaction.h"
#include "models/account/agreement_consent_payload.h"
#include "services/api/api_service.h"
#include "services/api/api_type_error.h"

#include <QLoggingCategory>
#include <atomic>
#include <cmath>

// Builds the JSON bodies of the sign-in, code, recovery, user and identity calls, sends them
// through ApiService::_send and unwraps the answers. The public methods pick an endpoint file and
// a body and hand them to a helper: signIn for the two logins, requestCode for verification codes,
// fetchObject for calls that carry the session token. These helpers run the response through
// _handleResponse and requireObject, so the caller gets an object or an exception.
// findAccountAndUpdate and logout send directly and return no data. The one piece of shared state
// is the time-out scale, which _accountTimeout applies to each request.
Q_LOGGING_CATEGORY(lcAccountApi, "AccountApi")

namespace veltro::api {
namespace {

using namespace std::chrono_literals;

const QString kUnreachable = QStringLiteral("服务器似乎无法连接，请检查网络");
const QString kNetworkFailure = QStringLiteral("网络连接失败");

// Atomic, so a test may change the scale while a request on another thread reads it.
std::atomic<double> g_timeoutScale{1.0};

// Endpoints that return an object: anything else in the envelope's data is a type error.
Json requireObject(Json data) {
  // An envelope without data arrives here as null and is refused too. The message names only the
  // JSON type, never the value, so no answer content reaches an error text.
  if (!data.is_object()) {
    throw ApiTypeError(std::string("expected a JSON object as the answer's data, got ") + data.type_name());
  }
  return data;
}

Json phoneBody(const QString &phone, const char *secretKey = nullptr, const QString &secret = {}) {
  Json body = Json::object();
  body["phonenum"] = json::str(phone);
  // The key decides whether a secret is sent, not the secret: loginWithCode with an empty code
  // still sends "code", while sendVerificationCode passes no key and sends "phonenum" alone.
  if (secretKey != nullptr) body[secretKey] = json::str(secret);
  return body;
}

Json recoveryBody(const QString &authorizationCode, const QString &newPhone, const QString &code,
                  const QString &newPassword) {
  Json body = Json::object();
  body["authorizationCode"] = json::str(authorizationCode);
  body["newPhone"] = json::str(newPhone);
  body["code"] = json::str(code);
  body["newPassword"] = json::str(newPassword);
  return body;
}

Json withAgreement(Json body, const account::AgreementConsentPayload &agreement) {
  const Json fields = agreement.toRequestFields();
  // Agreement fields are merged at the top level of the body, beside "phonenum"; a field with the
  // same key would replace the one already there.
  for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
  return body;
}

// The sign-in calls turn every failure to reach the server into one text the dialog can show.
QCoro::Task<Json> signIn(ApiService api, QString fileName, Json body) {
  // Declared outside the try block so that sending and reading the answer have separate handlers:
  // the first deals with transport errors, the second with an answer that is not valid JSON.
  net::HttpResponse response;
  try {
    response = co_await api._send("POST", ApiService::endpointUrl(fileName), api._getHeaders(false),
                                  ApiService::jsonBody(body), ApiService::_accountTimeout(10s), kUnreachable);
  } catch (const net::HttpError &error) {
    // A socket failure may already have left _send as an ApiException with kUnreachable, and that
    // passes by this handler. A time-out does arrive here as an HttpError and gets the same text
    // and code 0, so the dialog sees no difference.
    switch (error.kind()) {
      case net::HttpFailure::Timeout:
      case net::HttpFailure::Socket:
      case net::HttpFailure::Tls:
        throw ApiException(kUnreachable, 0);
      case net::HttpFailure::Cancelled:
        // The owner went away; nobody shows this.
        throw;
      case net::HttpFailure::Redirect:
      case net::HttpFailure::Other:
        break;
    }
    // This text can end up on screen, so the client's message is redacted before it becomes part
    // of the exception.
    throw ApiException(QStringLiteral("网络请求异常: ") + redaction::redactSecrets(error.message()), 0);
  }
  try {
    // Server refusals thrown by _handleResponse keep their own message and code; only a parse
    // failure is replaced below.
    co_return requireObject(ApiService::_handleResponse(response));
  } catch (const json::ParseError &) {
    throw ApiException(QStringLiteral("服务器返回异常，请稍后重试"), 0);
  }
}

// A bearer call whose data must be an object.
QCoro::Task<Json> fetchObject(ApiService api, QByteArray method, QUrl url, std::shared_ptr<net::HttpBody> body) {
  // The default _getHeaders() includes the authorization, unlike the false passed by the sign-in
  // helpers. Transport errors are not translated here, so a time-out reaches the caller as
  // net::HttpError.
  const net::HttpResponse response = co_await api._send(std::move(method), std::move(url), api._getHeaders(),
                                                        std::move(body), ApiService::_accountTimeout(10s),
                                                        kNetworkFailure);
  co_return requireObject(ApiService::_handleResponse(response));
}

QCoro::Task<Json> requestCode(ApiService api, Json body) {
  // Has no handler of its own: unlike signIn, a time-out or a parse error goes to the caller
  // unchanged.
  const net::HttpResponse response =
      co_await api._send("POST", ApiService::endpointUrl(u"send_verification_code.php"), api._getHeaders(false),
                         ApiService::jsonBody(body), ApiService::_accountTimeout(20s), kUnreachable);
  co_return requireObject(ApiService::_handleResponse(response));
}

}  // namespace

std::chrono::milliseconds ApiService::_accountTimeout(std::chrono::milliseconds timeout) {
  const double scale = g_timeoutScale.load();
  // The product's scale of 1.0 returns the value untouched, with no trip through floating point.
  if (scale == 1.0) return timeout;
  // Rounds to the nearest millisecond and never goes below 1: 10 s at scale 0.01 gives 100 ms,
  // while at 0.00001 the result of 0.1 rounds to 0 and is raised to 1 ms.
  return std::chrono::milliseconds(std::max<qint64>(1, std::llround(double(timeout.count()) * scale)));
}

// Zero, a negative number or NaN fails the comparison and restores 1.0, so a bad scale cannot
// produce a zero or negative time-out.
void ApiService::setAccountTimeoutScaleForTesting(double scale) { g_timeoutScale.store(scale > 0.0 ? scale : 1.0); }

// The calls copy the client first: a client is a cheap value, and the copy keeps the call valid
// when the caller's client is gone before the answer arrives.

QCoro::Task<Json> ApiService::login(QString phone, QString password, account::AgreementConsentPayload agreement) const {
  const ApiService api = *this;
  Json body = withAgreement(phoneBody(phone, "password", password), agreement);
  co_return co_await signIn(api, QStringLiteral("login.php"), std::move(body));
}

QCoro::Task<Json> ApiService::loginWithCode(QString phone, QString code, account::AgreementConsentPayload agreement) const {
  const ApiService api = *this;
  Json body = withAgreement(phoneBody(phone, "code", code), agreement);
  co_return co_await signIn(api, QStringLiteral("login_with_code.php"), std::move(body));
}

QCoro::Task<Json> ApiService::sendVerificationCode(QString phone) const {
  const ApiService api = *this;
  Json body = phoneBody(phone);
  co_return co_await requestCode(api, std::move(body));
}

QCoro::Task<Json> ApiService::sendVerificationCode(QString phone, account::AgreementConsentPayload agreement) const {
  const ApiService api = *this;
  Json body = withAgreement(phoneBody(phone), agreement);
  co_return co_await requestCode(api, std::move(body));
}

QCoro::Task<> ApiService::findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code,
                                               QString newPassword) const {
  const ApiService api = *this;
  // The authorization code travels in the body as one of the four fields; the headers carry no
  // session token.
  const Json body = recoveryBody(authorizationCode, newPhone, code, newPassword);
  const net::HttpResponse response =
      co_await api._send("POST", endpointUrl(u"find_account_update.php"), api._getHeaders(false), jsonBody(body),
                         _accountTimeout(25s), kUnreachable);
  (void)_handleResponse(response);
}

QCoro::Task<> ApiService::logout() const {
  const ApiService api = *this;
  // Without a token there is no session to end on the server, so no request is made.
  if (!api.m_token) co_return;
  try {
    // The answer does not matter: the session ends on this machine whatever the server says.
    (void)co_await api._send("POST", endpointUrl(u"logout.php"), api._getHeaders(), nullptr, _accountTimeout(10s),
                             kNetworkFailure);
  } catch (const ApiException &error) {
    // Logs the type and code but not the message, which may quote the server's answer. The
    // handlers go from specific to general, and none rethrows, so the caller's own sign-out steps
    // can go on.
    qCDebug(lcAccountApi).noquote() << "Error during server logout:" << error.typeName() << error.errorCode();
  } catch (const net::HttpError &error) {
    qCDebug(lcAccountApi).noquote() << "Error during server logout:" << error.typeName()
                                    << redaction::redactSecrets(error.message());
  } catch (const std::exception &error) {
    qCDebug(lcAccountApi).noquote() << "Error during server logout:"
                                    << redaction::redactSecrets(QString::fromUtf8(error.what()));
  }
}

QCoro::Task<Json> ApiService::getUserInfo() const {
  // Passing *this by value copies the client into the helper's coroutine frame, so this method
  // needs no copy of its own.
  co_return co_await fetchObject(*this, "GET", endpointUrl(u"get_user_info.php"), nullptr);
}

QCoro::Task<Json> ApiService::getUserIdentityContexts() const {
  co_return co_await fetchObject(*this, "GET", endpointUrl(u"user_identity_contexts.php"), nullptr);
}

QCoro::Task<Json> ApiService::switchIdentityContext(QString contextId) const {
  co_return co_await fetchObject(*this, "POST", endpointUrl(u"switch_identity_context.php"),
                                 jsonBody(buildSwitchIdentityContextPayload(contextId)));
}

QCoro::Task<Json> ApiService::getPermissionSummary(std::optional<QString> contextId) const {
  // The context goes into the query here, whereas switchIdentityContext sends it in the body.
  co_return co_await fetchObject(
      *this, "GET", withQuery(endpointUrl(u"permission_summary.php"), buildIdentityContextQueryParameters(contextId)),
      nullptr);
}

Json ApiService::buildSwitchIdentityContextPayload(const QString &contextId) {
  const QString id = contextId.trimmed();
  Json body = Json::object();
  // A blank id means the personal context: "  " gives {"contextId":"personal"}, and " u7 " gives
  // {"contextId":"u7"}.
  body["contextId"] = id.isEmpty() ? Json("personal") : json::str(id);
  return body;
}

}  // namespace veltro::api
