// Sign-in, user, identity and organization workspace endpoints.
//
// Nothing here logs a phone number, a password, a code or an answer body: these requests and their
// answers carry credentials and session tokens.

#include "account/services/account_api.h"

#include "foundation/crypto/uuid.h"
#include "foundation/log/redaction.h"
#include "api/api_type_error.h"

#include <QLoggingCategory>
#include <atomic>
#include <cmath>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcAccountApi, "AccountApi")

namespace veltro::account {

using api::ApiException;
using api::ApiService;
using api::AuthException;
using api::ApiExceptionDetails;
using api::ApiTypeError;
using api::QueryParameters;

namespace {

using namespace std::chrono_literals;

const QString kUnreachable = QStringLiteral("服务器似乎无法连接，请检查网络");
const QString kNetworkFailure = kit::texts::networkFailed();

std::atomic<double> g_timeoutScale{1.0};

// Endpoints that return an object: anything else in the envelope's data is a type error.
Json requireObject(Json data) {
  if (!data.is_object()) {
    throw ApiTypeError(std::string("expected a JSON object as the answer's data, got ") + data.type_name());
  }
  return data;
}

Json phoneBody(const QString &phone, const char *secretKey = nullptr, const QString &secret = {}) {
  Json body = Json::object();
  body["phonenum"] = json::str(phone);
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

Json withAgreement(Json body, const AgreementConsentPayload &agreement) {
  const Json fields = agreement.toRequestFields();
  for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
  return body;
}

// The sign-in calls turn every failure to reach the server into one text the dialog can show.
QCoro::Task<Json> signIn(ApiService api, QString fileName, Json body) {
  net::HttpResponse response;
  try {
    response = co_await api._send("POST", ApiService::endpointUrl(fileName), api._getHeaders(false),
                                  ApiService::jsonBody(body), AccountApi::_accountTimeout(10s), kUnreachable);
  } catch (const net::HttpError &error) {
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
    throw ApiException(QStringLiteral("网络请求异常: ") + redaction::redactSecrets(error.message()), 0);
  }
  try {
    co_return requireObject(ApiService::_handleResponse(response));
  } catch (const json::ParseError &) {
    throw ApiException(QStringLiteral("服务器返回异常，请稍后重试"), 0);
  }
}

// A bearer call whose data must be an object.
QCoro::Task<Json> fetchObject(ApiService api, QByteArray method, QUrl url, std::shared_ptr<net::HttpBody> body) {
  const net::HttpResponse response = co_await api._send(std::move(method), std::move(url), api._getHeaders(),
                                                        std::move(body), AccountApi::_accountTimeout(10s),
                                                        kNetworkFailure);
  co_return requireObject(ApiService::_handleResponse(response));
}

QCoro::Task<Json> requestCode(ApiService api, Json body) {
  const net::HttpResponse response =
      co_await api._send("POST", ApiService::endpointUrl(u"send_verification_code.php"), api._getHeaders(false),
                         ApiService::jsonBody(body), AccountApi::_accountTimeout(20s), kUnreachable);
  co_return requireObject(ApiService::_handleResponse(response));
}

// ---- organization workspace ----

constexpr std::chrono::milliseconds kTimeout = 15s;

QUrl organizationUrl() { return ApiService::endpointUrl(u"organization_workspace.php"); }

QString trimmedText(const QString &text) { return text.trimmed(); }

QueryParameters queryOf(const Json &parameters) {
  QueryParameters query;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    query.append({json::qstr(it.key()), json::toText(&it.value())});
  }
  return query;
}

Json listPayload() { return Json{{"action", "list"}}; }

QCoro::Task<Json> getOrganizationWorkspace(ApiService api, Json parameters) {
  const net::HttpResponse response =
      co_await api._send("GET", ApiService::withQuery(organizationUrl(), queryOf(parameters)), api._getHeaders(),
                         nullptr, AccountApi::_accountTimeout(kTimeout), kNetworkFailure);
  co_return AccountApi::parseOrganizationWorkspaceResponse(response);
}

// The one sender of the POST operations.
QCoro::Task<Json> postOrganizationWorkspace(ApiService api, Json body) {
  const net::HttpResponse response =
      co_await api._send("POST", organizationUrl(), api._getHeaders(), ApiService::jsonBody(body),
                         AccountApi::_accountTimeout(kTimeout), kNetworkFailure);
  co_return AccountApi::parseOrganizationWorkspaceResponse(response);
}

Json profileBody(const QString &unitId, const QString &introduction, const QString &announcementText,
                 qint64 expectedRevision, const QString &requestId) {
  return Json{{"action", "update_profile"},
              {"unitId", json::str(unitId)},
              {"introduction", json::str(introduction)},
              {"announcementText", json::str(announcementText)},
              {"expectedRevision", expectedRevision},
              {"requestId", json::str(requestId)}};
}

Json leaveBody(const QString &unitId, bool dissolve, const QString &challengeId, const QString &code,
               const QString &requestId) {
  return Json{{"action", dissolve ? "dissolve" : "leave"},
              {"unitId", json::str(unitId)},
              {"challengeId", json::str(challengeId)},
              {"code", json::str(code)},
              {"requestId", json::str(requestId)}};
}

Json actionCodeBody(const QString &unitId, bool dissolve) {
  return Json{{"action", "send_action_code"},
              {"unitId", json::str(unitId)},
              {"operation", dissolve ? "dissolve" : "leave"}};
}

}  // namespace

AccountApi::AccountApi(ApiService core, net::RequestScope &scope) : m_core(core.withScope(&scope)) {}

std::chrono::milliseconds AccountApi::_accountTimeout(std::chrono::milliseconds timeout) {
  const double scale = g_timeoutScale.load();
  if (scale == 1.0) return timeout;
  return std::chrono::milliseconds(std::max<qint64>(1, std::llround(double(timeout.count()) * scale)));
}

void AccountApi::setAccountTimeoutScaleForTesting(double scale) { g_timeoutScale.store(scale > 0.0 ? scale : 1.0); }

// The calls copy the client first: a client is a cheap value, and the copy keeps the call valid
// when the caller's client is gone before the answer arrives.

QCoro::Task<Json> AccountApi::login(QString phone, QString password, AgreementConsentPayload agreement) const {
  const ApiService api = m_core;
  Json body = withAgreement(phoneBody(phone, "password", password), agreement);
  co_return co_await signIn(api, QStringLiteral("login.php"), std::move(body));
}

QCoro::Task<Json> AccountApi::loginWithCode(QString phone, QString code, AgreementConsentPayload agreement) const {
  const ApiService api = m_core;
  Json body = withAgreement(phoneBody(phone, "code", code), agreement);
  co_return co_await signIn(api, QStringLiteral("login_with_code.php"), std::move(body));
}

QCoro::Task<Json> AccountApi::sendVerificationCode(QString phone) const {
  const ApiService api = m_core;
  Json body = phoneBody(phone);
  co_return co_await requestCode(api, std::move(body));
}

QCoro::Task<Json> AccountApi::sendVerificationCode(QString phone, AgreementConsentPayload agreement) const {
  const ApiService api = m_core;
  Json body = withAgreement(phoneBody(phone), agreement);
  co_return co_await requestCode(api, std::move(body));
}

QCoro::Task<> AccountApi::findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code,
                                               QString newPassword) const {
  const ApiService api = m_core;
  const Json body = recoveryBody(authorizationCode, newPhone, code, newPassword);
  const net::HttpResponse response =
      co_await api._send("POST", ApiService::endpointUrl(u"find_account_update.php"), api._getHeaders(false),
                         ApiService::jsonBody(body), _accountTimeout(25s), kUnreachable);
  (void)ApiService::_handleResponse(response);
}

QCoro::Task<> AccountApi::logout() const {
  const ApiService api = m_core;
  if (!api.token()) co_return;
  try {
    // The answer does not matter: the session ends on this machine whatever the server says.
    (void)co_await api._send("POST", ApiService::endpointUrl(u"logout.php"), api._getHeaders(), nullptr,
                             _accountTimeout(10s), kNetworkFailure);
  } catch (const ApiException &error) {
    qCDebug(lcAccountApi).noquote() << "Error during server logout:" << error.typeName() << error.errorCode();
  } catch (const net::HttpError &error) {
    qCDebug(lcAccountApi).noquote() << "Error during server logout:" << error.typeName()
                                    << redaction::redactSecrets(error.message());
  } catch (const std::exception &error) {
    qCDebug(lcAccountApi).noquote() << "Error during server logout:"
                                    << redaction::redactSecrets(QString::fromUtf8(error.what()));
  }
}

QCoro::Task<Json> AccountApi::getUserInfo() const {
  co_return co_await fetchObject(m_core, "GET", ApiService::endpointUrl(u"get_user_info.php"), nullptr);
}

QCoro::Task<Json> AccountApi::getUserIdentityContexts() const {
  co_return co_await fetchObject(m_core, "GET", ApiService::endpointUrl(u"user_identity_contexts.php"), nullptr);
}

QCoro::Task<Json> AccountApi::switchIdentityContext(QString contextId) const {
  co_return co_await fetchObject(m_core, "POST", ApiService::endpointUrl(u"switch_identity_context.php"),
                                 ApiService::jsonBody(buildSwitchIdentityContextPayload(contextId)));
}

QCoro::Task<Json> AccountApi::getPermissionSummary(std::optional<QString> contextId) const {
  const QUrl url = ApiService::withQuery(ApiService::endpointUrl(u"permission_summary.php"),
                                         ApiService::buildIdentityContextQueryParameters(contextId));
  co_return co_await fetchObject(m_core, "GET", url, nullptr);
}

Json AccountApi::buildSwitchIdentityContextPayload(const QString &contextId) {
  const QString id = contextId.trimmed();
  Json body = Json::object();
  body["contextId"] = id.isEmpty() ? Json("personal") : json::str(id);
  return body;
}



Json AccountApi::parseOrganizationWorkspaceResponse(const net::HttpResponse &response) {
  // A 401 ends the session whatever its body: a proxy or a server error page must not turn an
  // expired sign-in into a parse failure that keeps the dead session.
  if (response.status == 401) throw AuthException(QStringLiteral("登录状态已失效 (401)"));

  Json body;
  const std::optional<QString> text = response.decodedText();
  try {
    if (!text) throw json::ParseError("undecodable body");
    body = json::parse(*text);
  } catch (const json::ParseError &) {
    throw ApiException(QStringLiteral("服务器返回内容解析失败"), 0);
  }
  if (!body.is_object()) throw ApiException(kit::texts::unreadableReply(), 0);

  if (response.status < 200 || response.status > 299) {
    ApiService::buildApiExceptionFromPayload(body, response.status)->raise();
  }

  const Json *statusValue = json::find(body, "status");
  const QString status =
      (statusValue == nullptr || statusValue->is_null()) ? QString() : json::toText(statusValue).trimmed().toLower();
  if (status == u"error" || status == u"failed" || status == u"fail") {
    const std::unique_ptr<ApiException> built = ApiService::buildApiExceptionFromPayload(body);
    if (built->errorCode() == 401 || built->message().contains(QStringLiteral("登录状态已失效"))) {
      ApiExceptionDetails details;
      details.errorKey = built->errorKey();
      details.errorPhase = built->errorPhase();
      details.errorCategory = built->errorCategory();
      details.diagnosticId = built->diagnosticId();
      details.diagnosticsVersion = built->diagnosticsVersion();
      throw AuthException(built->message(), details);
    }
    built->raise();
  }
  if (status == u"ok" || status == u"success") {
    const Json *data = json::find(body, "data");
    if (data == nullptr || data->is_null()) data = json::find(body, "result");
    if (data == nullptr || data->is_null()) return body;
    if (data->is_object()) return *data;
    if (data->is_array()) return Json{{"organizations", *data}};
    return Json::object();
  }
  throw ApiException(kit::texts::unreadableReply(), 0);
}

QCoro::Task<Json> AccountApi::_postOrganizationWorkspace(Json body) const {
  return postOrganizationWorkspace(m_core, std::move(body));
}

QCoro::Task<Json> AccountApi::listOrganizationWorkspaces() const {
  co_return co_await getOrganizationWorkspace(m_core, listPayload());
}

QCoro::Task<Json> AccountApi::listOrganizationMembers(QString unitId) const {
  co_return co_await getOrganizationWorkspace(m_core, buildListOrganizationMembersPayload(unitId));
}

QCoro::Task<Json> AccountApi::joinOrganizationWorkspace(QString inviteCode) const {
  co_return co_await postOrganizationWorkspace(m_core, buildJoinOrganizationWorkspacePayload(inviteCode));
}

QCoro::Task<Json> AccountApi::createOrganizationWorkspace(QString name) const {
  co_return co_await postOrganizationWorkspace(m_core, buildCreateOrganizationWorkspacePayload(name));
}

QCoro::Task<Json> AccountApi::createOrganizationInvite(QString unitId) const {
  co_return co_await postOrganizationWorkspace(m_core, buildCreateOrganizationInvitePayload(unitId));
}

QCoro::Task<Json> AccountApi::removeOrganizationMember(QString memberId, QString unitId) const {
  co_return co_await postOrganizationWorkspace(m_core,
                                               buildRemoveOrganizationMemberPayload(memberId, unitId, uuid::uuidV4()));
}

QCoro::Task<Json> AccountApi::updateOrganizationMember(QString memberId, QString role, QString unitId) const {
  co_return co_await postOrganizationWorkspace(
      m_core, buildUpdateOrganizationMemberPayload(memberId, role, unitId, uuid::uuidV4()));
}

Json AccountApi::buildListOrganizationMembersPayload(const QString &unitId) {
  return Json{{"action", "list_members"}, {"unitId", json::str(trimmedText(unitId))}};
}

Json AccountApi::buildJoinOrganizationWorkspacePayload(const QString &inviteCode) {
  return Json{{"action", "join"}, {"inviteCode", json::str(trimmedText(inviteCode))}};
}

Json AccountApi::buildCreateOrganizationWorkspacePayload(const QString &name) {
  return Json{{"action", "create"}, {"name", json::str(trimmedText(name))}};
}

Json AccountApi::buildRemoveOrganizationMemberPayload(const QString &memberId, const QString &unitId,
                                                      const QString &requestId) {
  return Json{{"action", "remove_member"},
              {"unitId", json::str(trimmedText(unitId))},
              {"memberId", json::str(trimmedText(memberId))},
              {"requestId", json::str(requestId)}};
}

Json AccountApi::buildUpdateOrganizationMemberPayload(const QString &memberId, const QString &role,
                                                      const QString &unitId, const QString &requestId) {
  return Json{{"action", "update_member"},
              {"unitId", json::str(trimmedText(unitId))},
              {"memberId", json::str(trimmedText(memberId))},
              {"role", json::str(trimmedText(role).toLower())},
              {"requestId", json::str(requestId)}};
}

Json AccountApi::buildCreateOrganizationInvitePayload(const QString &unitId) {
  return Json{{"action", "create_invite"}, {"unitId", json::str(trimmedText(unitId))}};
}

QCoro::Task<> AccountApi::updateOrganizationProfile(QString unitId, QString introduction, QString announcementText,
                                                    qint64 expectedRevision, QString requestId) const {
  const ApiService api = m_core;
  Json body = profileBody(unitId, introduction, announcementText, expectedRevision, requestId);
  (void)co_await postOrganizationWorkspace(api, std::move(body));
}

QCoro::Task<> AccountApi::leaveOrDissolveOrganization(QString unitId, bool dissolve, QString challengeId, QString code,
                                                      QString requestId) const {
  const ApiService api = m_core;
  Json body = leaveBody(unitId, dissolve, challengeId, code, requestId);
  (void)co_await postOrganizationWorkspace(api, std::move(body));
}

QCoro::Task<Json> AccountApi::sendOrganizationActionCode(QString unitId, bool dissolve) const {
  const ApiService api = m_core;
  Json body = actionCodeBody(unitId, dissolve);
  co_return co_await postOrganizationWorkspace(api, std::move(body));
}

}  // namespace veltro::account
