/*
 * Sends call actions to the endpoint as a POST with a JSON body or a GET with a query, and turns
 * the answers into call models. The actions that answer one call go through _action, which posts
 * and reads the reply's "call"; the others use _request directly and read the data themselves.
 * _request checks that the service is active, sends, checks again after the wait and only then
 * lets readReply judge the answer. A State shared by the service and its suspended requests holds
 * the disposed flag and the request scope, so a request can outlive the service.
 */
#include "members/services/member_call_service.h"

#include "foundation/config/build_config.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"
#include "members/services/member_message_service.h"

#include <QUrlQuery>

#include <chrono>

VELTRO_LOG_AREA(lcMemberCalls, "MemberCalls")

namespace veltro::members {

using api::ApiException;
using api::ApiExceptionDetails;

// Held by shared_ptr: a request that resumes after the service was destroyed still finds the flag
// here.
struct MemberCallService::State {
  bool disposed = false;
  std::unique_ptr<net::RequestScope> scope = std::make_unique<net::RequestScope>();
};

namespace {

const QString kInvalidText = QStringLiteral("通话服务响应无效");

[[noreturn]] void fail(const QString &message, qint64 code, const QString &key) {
  ApiExceptionDetails details;
  details.errorKey = key;
  throw ApiException(message, code, details);
}

[[noreturn]] void forbidden() { fail(QStringLiteral("登录或工作组织已切换"), 403, QStringLiteral("CALL_FORBIDDEN")); }

// Runs before the send and again after the wait, with the same 403 and "CALL_FORBIDDEN" for a
// disposed service and for a context id of another form. "org_member:12" passes; "org_member:012"
// and "org_member:0" do not.
void requireActive(const MemberCallService::State &state, const QString &contextId) {
  if (state.disposed || !MemberMessageService::isMemberContextId(contextId)) forbidden();
}

// A success reply without a readable call is an ApiTypeError, not an ApiException, so callers can
// tell it from a refusal.
MemberCall callOf(const Json &data) {
  const Json *call = json::find(data, "call");
  if (call == nullptr || !call->is_object()) throw api::ApiTypeError("MemberCall: \"call\" is not readable");
  return MemberCall::fromJson(*call);
}

}  // namespace

MemberCallService::MemberCallService(QString contextId, QString token)
    : m_contextId(std::move(contextId)), m_token(std::move(token)), m_state(std::make_shared<State>()) {}

MemberCallService::~MemberCallService() { dispose(); }

const QString &MemberCallService::deviceId() {
  static const QString id = uuid::uuidV4();
  return id;
}

QUrl MemberCallService::endpoint() {
  QString base = BuildConfig::apiBase();
  if (!base.endsWith(u'/')) base += u'/';
  return QUrl(base + QLatin1String(kEndpoint));
}

bool MemberCallService::isDisposed() const { return m_state->disposed; }

// The flag is set before the abort, so whatever resumes because of cancelAll already sees a
// disposed service. A repeated call returns at once, which lets the destructor follow an explicit
// dispose.
void MemberCallService::dispose() {
  if (m_state->disposed) return;
  m_state->disposed = true;
  m_state->scope->cancelAll();
}

// Success needs both a 2xx status and "status" equal to "ok". HTTP 200 with "status": "error" and
// "message": "busy" therefore throws ApiException "busy" with code 200. The code is the HTTP
// status in every branch.
Json MemberCallService::readReply(const net::HttpResponse &response) {
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(response.body));
  if (!parsed || !parsed->is_object()) fail(kInvalidText, response.status, QStringLiteral("CALL_INVALID_RESPONSE"));
  const Json *status = json::find(*parsed, "status");
  const bool ok = status != nullptr && status->is_string() && status->get<std::string>() == "ok";
  if (response.status >= 200 && response.status <= 299 && ok) {
    const Json *data = json::find(*parsed, "data");
    // An "ok" reply must still carry an object under "data", since the readers that follow look up
    // keys in it.
    if (data == nullptr || !data->is_object()) fail(kInvalidText, response.status, QStringLiteral("CALL_INVALID_RESPONSE"));
    return *data;
  }
  const Json *message = json::find(*parsed, "message");
  const Json *key = json::find(*parsed, "errorKey");
  const QString text = (message == nullptr || message->is_null()) ? QStringLiteral("通话服务暂时不可用") : json::textOf(*message);
  fail(text, response.status, (key == nullptr || key->is_null()) ? QString() : json::textOf(*key));
}

QCoro::Task<Json> MemberCallService::_request(QString action, Json parameters, bool post,
                                              std::chrono::milliseconds limit) {
  // Copied before the wait, because m_state cannot be reached through a destroyed service. The
  // copy also keeps the scope alive that the request points to.
  const std::shared_ptr<State> state = m_state;
  requireActive(*state, m_contextId);
  Json envelope = Json::object();
  envelope["action"] = json::str(action);
  envelope["contextId"] = json::str(m_contextId);
  envelope["deviceId"] = json::str(deviceId());
  // Parameters are merged last, so one named "action", "contextId" or "deviceId" would replace the
  // value set above. No caller here passes such a key.
  for (auto it = parameters.begin(); it != parameters.end(); ++it) envelope[it.key()] = it.value();

  net::HttpRequest http;
  http.url = endpoint();
  http.timeout = limit;
  http.scope = state->scope.get();
  http.headers = {{"Authorization", "Bearer " + m_token.toUtf8()},
                  {"X-VEltro-Identity-Context", m_contextId.toUtf8()},
                  {"Content-Type", "application/json"}};
  if (post) {
    http.method = "POST";
    http.body = net::HttpBody::bytes(json::dumpCompact(envelope), "application/json");
  } else {
    QUrlQuery query;
    for (auto it = envelope.begin(); it != envelope.end(); ++it) {
      // Encoded by hand first, because QUrlQuery leaves characters such as "+" as they are and a
      // form decoder reads that as a blank. "org_member:7" goes out as "org_member%3A7".
      query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(json::qstr(it.key()))),
                         QString::fromUtf8(QUrl::toPercentEncoding(json::textOf(it.value()))));
    }
    http.url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  qCDebug(lcMemberCalls).noquote() << "MemberCalls:" << http.method << action;
  // A copy for the check after the wait, when the member may no longer exist.
  const QString contextId = m_contextId;
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(http));
  // `this` may be gone by now; only the shared state is read.
  requireActive(*state, contextId);
  co_return readReply(response);
}

// Uses no member after the wait, so the service may be destroyed while it is suspended.
QCoro::Task<MemberCall> MemberCallService::_action(QString action, Json parameters, std::chrono::milliseconds limit) {
  const Json data = co_await _request(std::move(action), std::move(parameters), true, limit);
  co_return callOf(data);
}

// The caller supplies requestId, so it can send the same id again when it repeats an attempt.
QCoro::Task<MemberCall> MemberCallService::create(qint64 conversationId, MemberCallKind kind, QString requestId) {
  return _action(QStringLiteral("create"), Json{{"conversationId", conversationId},
                                                {"mediaType", json::str(memberCallKindWireValue(kind))},
                                                {"requestId", json::str(requestId)}});
}

QCoro::Task<MemberCall> MemberCallService::accept(QString callId) {
  return _action(QStringLiteral("accept"), Json{{"callId", json::str(callId)}});
}

QCoro::Task<MemberCall> MemberCallService::reject(QString callId) {
  return _action(QStringLiteral("reject"), Json{{"callId", json::str(callId)}});
}

// The one public action whose caller can choose the time limit; the others keep the default of
// 8000 ms.
QCoro::Task<MemberCall> MemberCallService::end(QString callId, QString reason, std::chrono::milliseconds limit) {
  return _action(QStringLiteral("end"), Json{{"callId", json::str(callId)}, {"reason", json::str(reason)}}, limit);
}

QCoro::Task<MemberCall> MemberCallService::connected(QString callId) {
  return _action(QStringLiteral("connected"), Json{{"callId", json::str(callId)}});
}

QCoro::Task<MemberCall> MemberCallService::heartbeat(QString callId) {
  return _action(QStringLiteral("heartbeat"), Json{{"callId", json::str(callId)}});
}

QCoro::Task<MemberCall> MemberCallService::acknowledgeIncomingUi(QString callId) {
  return _action(QStringLiteral("ack_ui"), Json{{"callId", json::str(callId)}});
}

// A payload that is not an object, null included, is sent as an empty object. The reply's data is
// dropped, but a refusal or an unreadable reply still throws.
QCoro::Task<> MemberCallService::signal(QString callId, QString type, Json payload, QString requestId) {
  if (!payload.is_object()) payload = Json::object();
  (void)co_await _request(QStringLiteral("signal"),
                          Json{{"callId", json::str(callId)},
                               {"type", json::str(type)},
                               {"payload", std::move(payload)},
                               {"requestId", json::str(requestId)}},
                          true);
}

QCoro::Task<MemberCallIceConfig> MemberCallService::iceConfig(QString callId) {
  const Json data = co_await _request(QStringLiteral("ice_config"), Json{{"callId", json::str(callId)}}, false);
  co_return MemberCallIceConfig::fromJson(data);
}

QCoro::Task<QList<MemberCall>> MemberCallService::poll() {
  const Json data = co_await _request(QStringLiteral("poll"), Json::object(), false);
  co_return readCalls(data);
}

// afterSignalId travels with a page limit of 50, so a caller that expects more signals has to ask
// again with a later id.
QCoro::Task<MemberCallUpdate> MemberCallService::get(QString callId, qint64 afterSignalId) {
  const Json data = co_await _request(
      QStringLiteral("get"), Json{{"callId", json::str(callId)}, {"afterSignalId", afterSignalId}, {"limit", kSignalPageLimit}},
      false);
  co_return MemberCallUpdate::fromJson(data);
}

// An empty array is a normal answer and gives an empty list; a missing or non-array "calls"
// throws. Nothing is caught per entry, so an exception from the model for one call ends the whole
// reading.
QList<MemberCall> MemberCallService::readCalls(const Json &data) {
  const Json *calls = json::find(data, "calls");
  if (calls == nullptr || !calls->is_array()) throw api::ApiTypeError("MemberCall: \"calls\" is not readable");
  QList<MemberCall> list;
  list.reserve(static_cast<qsizetype>(calls->size()));
  for (const Json &call : *calls) list.append(MemberCall::fromJson(call));
  return list;
}

}  // namespace veltro::members
