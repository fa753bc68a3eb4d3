// Organization workspace endpoints of ApiService: one endpoint file, the operation named by "action".

#include "foundation/crypto/uuid.h"
#include "services/api/api_service.h"

namespace veltro::api {
namespace {

using namespace std::chrono_literals;

// Sends the organization operations to one endpoint and reads their replies. Static builders make
// a payload whose "action" names the operation; the two list calls turn it into a query string for
// a GET, and the others post it as JSON through _postOrganizationWorkspace. Both routes end in
// parseOrganizationWorkspaceResponse, which applies this endpoint's own rules instead of
// _handleResponse and returns a JSON object or throws. The requests share this time-out, which
// _accountTimeout scales.
constexpr std::chrono::milliseconds kTimeout = 15s;
const QString kNetworkFailure = QStringLiteral("网络连接失败");

QUrl organizationUrl() { return ApiService::endpointUrl(u"organization_workspace.php"); }

QString trimmedText(const QString &text) { return text.trimmed(); }

// Flattens a payload object into query parameters, so the GET calls can use the same kind of
// builder as the POST calls: {"action":"list_members","unitId":"u1"} becomes action=list_members
// and unitId=u1.
QueryParameters queryOf(const Json &parameters) {
  QueryParameters query;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    query.append({json::qstr(it.key()), json::toText(&it.value())});
  }
  return query;
}

Json listPayload() { return Json{{"action", "list"}}; }

// Takes the client by value, so the coroutine frame owns it and the calling method may pass *this.
QCoro::Task<Json> getOrganizationWorkspace(ApiService api, Json parameters) {
  const net::HttpResponse response =
      co_await api._send("GET", ApiService::withQuery(organizationUrl(), queryOf(parameters)), api._getHeaders(),
                         nullptr, ApiService::_accountTimeout(kTimeout), kNetworkFailure);
  co_return ApiService::parseOrganizationWorkspaceResponse(response);
}

}  // namespace

Json ApiService::parseOrganizationWorkspaceResponse(const net::HttpResponse &response) {
  // A 401 ends the session whatever its body: a proxy or a server error page must not turn an
  // expired sign-in into a parse failure that keeps the dead session.
  if (response.status == 401) throw AuthException(QStringLiteral("登录状态已失效 (401)"));

  Json body;
  // No value means the bytes could not be decoded as text. Throwing a ParseError for it below
  // gives undecodable and malformed bodies the same error.
  const std::optional<QString> text = response.decodedText();
  try {
    if (!text) throw json::ParseError("undecodable body");
    body = json::parse(*text);
  } catch (const json::ParseError &) {
    throw ApiException(QStringLiteral("服务器返回内容解析失败"), 0);
  }
  // Must come before the lookups below, which expect an object; a bare array or string is valid
  // JSON but no reply of this endpoint.
  if (!body.is_object()) throw ApiException(QStringLiteral("服务器返回了无法识别的数据格式"), 0);

  // The HTTP status is checked before the body's "status", so a 500 whose body says "ok" still
  // fails. The HTTP status serves as the error code when the payload gives none.
  if (response.status < 200 || response.status > 299) {
    buildApiExceptionFromPayload(body, response.status)->raise();
  }

  // A missing or null status becomes an empty string, matches neither group below and ends in the
  // final throw. Otherwise case and outer spaces do not count: " OK " is read as "ok".
  const Json *statusValue = json::find(body, "status");
  const QString status =
      (statusValue == nullptr || statusValue->is_null()) ? QString() : json::toText(statusValue).trimmed().toLower();
  if (status == u"error" || status == u"failed" || status == u"fail") {
    const std::unique_ptr<ApiException> built = buildApiExceptionFromPayload(body);
    // The server can report an expired session inside a 2xx answer, by code or only by its text.
    // Both become an AuthException, so callers handle them like a real HTTP 401; the diagnostic
    // fields are copied over because a new exception object is thrown.
    if (built->errorCode() == 401 || built->message().contains(QStringLiteral("登录状态已失效"))) {
      ApiExceptionDetails details;
      details.errorKey = built->errorKey();
      details.errorPhase = built->errorPhase();
      details.errorCategory = built->errorCategory();
      details.diagnosticId = built->diagnosticId();
      details.diagnosticsVersion = built->diagnosticsVersion();
      throw AuthException(built->message(), details);
    }
    // raise() throws the exception as its real type, such as AppUpgradeRequiredException; throwing
    // *built would slice it down to ApiException.
    built->raise();
  }
  if (status == u"ok" || status == u"success") {
    const Json *data = json::find(body, "data");
    // "result" is consulted only when "data" is missing or null; an empty object or array in
    // "data" counts as present.
    if (data == nullptr || data->is_null()) data = json::find(body, "result");
    // With neither field, the whole reply is returned, including its "status", so callers can read
    // fields placed at the top level.
    if (data == nullptr || data->is_null()) return body;
    if (data->is_object()) return *data;
    // A bare list is wrapped so that the result is still an object: [a, b] becomes
    // {"organizations":[a, b]}. Any other value, such as true or a number, yields an empty object.
    if (data->is_array()) return Json{{"organizations", *data}};
    return Json::object();
  }
  throw ApiException(QStringLiteral("服务器返回了无法识别的数据格式"), 0);
}

QCoro::Task<Json> ApiService::_postOrganizationWorkspace(Json body) const {
  // The copy is made before the first suspension, and nothing after co_await may touch this, since
  // the caller's client may be gone by then.
  const ApiService api = *this;
  const net::HttpResponse response =
      co_await api._send("POST", organizationUrl(), api._getHeaders(), jsonBody(body), _accountTimeout(kTimeout),
                         kNetworkFailure);
  co_return parseOrganizationWorkspaceResponse(response);
}

QCoro::Task<Json> ApiService::listOrganizationWorkspaces() const {
  co_return co_await getOrganizationWorkspace(*this, listPayload());
}

QCoro::Task<Json> ApiService::listOrganizationMembers(QString unitId) const {
  co_return co_await getOrganizationWorkspace(*this, buildListOrganizationMembersPayload(unitId));
}

QCoro::Task<Json> ApiService::joinOrganizationWorkspace(QString inviteCode) const {
  co_return co_await _postOrganizationWorkspace(buildJoinOrganizationWorkspacePayload(inviteCode));
}

QCoro::Task<Json> ApiService::createOrganizationWorkspace(QString name) const {
  co_return co_await _postOrganizationWorkspace(buildCreateOrganizationWorkspacePayload(name));
}

QCoro::Task<Json> ApiService::createOrganizationInvite(QString unitId) const {
  co_return co_await _postOrganizationWorkspace(buildCreateOrganizationInvitePayload(unitId));
}

QCoro::Task<Json> ApiService::removeOrganizationMember(QString memberId, QString unitId) const {
  // The id is made here, outside the builder, which stays a pure function of its arguments.
  // Calling this method again sends a different id, so the server sees a new request and not a
  // repeat.
  co_return co_await _postOrganizationWorkspace(buildRemoveOrganizationMemberPayload(memberId, unitId, uuid::uuidV4()));
}

QCoro::Task<Json> ApiService::updateOrganizationMember(QString memberId, QString role, QString unitId) const {
  co_return co_await _postOrganizationWorkspace(
      buildUpdateOrganizationMemberPayload(memberId, role, unitId, uuid::uuidV4()));
}

Json ApiService::buildListOrganizationMembersPayload(const QString &unitId) {
  return Json{{"action", "list_members"}, {"unitId", json::str(trimmedText(unitId))}};
}

Json ApiService::buildJoinOrganizationWorkspacePayload(const QString &inviteCode) {
  return Json{{"action", "join"}, {"inviteCode", json::str(trimmedText(inviteCode))}};
}

Json ApiService::buildCreateOrganizationWorkspacePayload(const QString &name) {
  return Json{{"action", "create"}, {"name", json::str(trimmedText(name))}};
}

Json ApiService::buildRemoveOrganizationMemberPayload(const QString &memberId, const QString &unitId,
                                                      const QString &requestId) {
  return Json{{"action", "remove_member"},
              {"unitId", json::str(trimmedText(unitId))},
              {"memberId", json::str(trimmedText(memberId))},
              {"requestId", json::str(requestId)}};
}

Json ApiService::buildUpdateOrganizationMemberPayload(const QString &memberId, const QString &role,
                                                      const QString &unitId, const QString &requestId) {
  // The role is also lower-cased, so " Admin " is sent as "admin". The request id is passed on
  // exactly as given.
  return Json{{"action", "update_member"},
              {"unitId", json::str(trimmedText(unitId))},
              {"memberId", json::str(trimmedText(memberId))},
              {"role", json::str(trimmedText(role).toLower())},
              {"requestId", json::str(requestId)}};
}

Json ApiService::buildCreateOrganizationInvitePayload(const QString &unitId) {
  return Json{{"action", "create_invite"}, {"unitId", json::str(trimmedText(unitId))}};
}

}  // namespace veltro::api
