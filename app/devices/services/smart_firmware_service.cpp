#include "devices/services/smart_firmware_service.h"

#include "api/api_endpoint_support.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "api/api_type_error.h"

#include <QUrl>

namespace veltro::devices {

using api::ApiException;

namespace {

const QString kUnreadable = QStringLiteral("固件服务返回内容无法读取");

// HTML form encoding: unreserved characters kept, a space as "+", everything else as UTF-8 escapes.
QByteArray formEncode(const QString &text) {
  return QUrl::toPercentEncoding(text).replace("%20", "+");
}

}  // namespace

SmartFirmwareService::SmartFirmwareService(QString token, QString contextId)
    : m_token(std::move(token)), m_contextId(std::move(contextId)) {}

SmartFirmwareService::~SmartFirmwareService() {
  m_life.next();
  m_scope.cancelAll();
}

void SmartFirmwareService::dispose() {
  m_disposed = true;
  m_scope.cancelAll();
}

QCoro::Task<Json> SmartFirmwareService::_request(QString action, QString deviceId, std::optional<Json> body) {
  if (m_disposed) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("firmware service is disposed"));
  const auto guard = m_life.guard();
  const QByteArray query = "action=" + formEncode(action) + "&contextId=" + formEncode(m_contextId) +
                           "&deviceId=" + formEncode(deviceId);
  // Built from bytes: a query set as text would have its "+" turned into an encoded blank.
  const QUrl url = QUrl::fromEncoded(api::ApiService::endpointUrl(u"smart_firmware.php").toEncoded() + '?' + query,
                                     QUrl::StrictMode);

  net::HttpRequest request;
  request.method = body ? "POST" : "GET";
  request.url = url;
  request.timeout = api::fileapi::limit(kRequestTimeout);
  request.headers = {{"Authorization", "Bearer " + m_token.toUtf8()},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"}};
  if (body) request.body = net::HttpBody::bytes(json::dumpCompact(*body), "application/json");

  const api::ApiService core = api::ApiService(m_token, api::ApiService::_normalizeBaseUrl()).withScope(&m_scope);
  const net::HttpResponse response = co_await core._sendRequest(std::move(request));
  if (!guard) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("firmware service is gone"));

  const int status = response.status;
  if (status == 401) throw api::AuthException(QStringLiteral("登录已失效，请重新登录"));
  const std::optional<Json> parsed = json::tryParse(response.body);
  if (!parsed || !parsed->is_object()) throw ApiException(kUnreadable, status);
  const Json &reply = *parsed;
  const Json *replyStatus = json::find(reply, "status");
  if (status >= 200 && status <= 299 && replyStatus && replyStatus->is_string() &&
      replyStatus->get<std::string>() == "ok") {
    const Json *data = json::find(reply, "data");
    if (!data || !data->is_object()) throw ApiException(kUnreadable, status);
    co_return *data;
  }
  QString message = QStringLiteral("固件请求未完成");
  if (const Json *text = json::find(reply, "message"); text && !text->is_null()) {
    if (!text->is_string()) throw api::ApiTypeError("message is not text");
    message = json::qstr(text->get<std::string>());
  }
  api::ApiExceptionDetails details;
  const Json *error = json::find(reply, "error");
  const Json *key = error && error->is_object() ? json::find(*error, "code") : json::find(reply, "errorKey");
  details.errorKey = key && !key->is_null() ? json::textOf(*key) : QString();
  throw ApiException(message, status, details);
}

QCoro::Task<SmartFirmwareCheck> SmartFirmwareService::check(QString deviceId) {
  const Json data = co_await _request(QStringLiteral("check"), deviceId);
  co_return SmartFirmwareCheck::fromJson(data);
}

QCoro::Task<QList<SmartFirmwareUpdate>> SmartFirmwareService::updates(QString deviceId) {
  const Json data = co_await _request(QStringLiteral("updates"), deviceId);
  const Json *items = json::find(data, "items");
  if (!items || !items->is_array()) throw api::ApiTypeError("items is not a list");
  QList<SmartFirmwareUpdate> result;
  for (const Json &item : *items) result.append(SmartFirmwareUpdate::fromJson(item));
  co_return result;
}

QCoro::Task<QString> SmartFirmwareService::start(QString deviceId, QString releaseId, QString requestId,
                                                 QString expectedCurrentVersion) {
  const Json body{{"release_id", json::str(releaseId)},
                  {"request_id", json::str(requestId)},
                  {"expected_current_version", json::str(expectedCurrentVersion)}};
  const Json data = co_await _request(QStringLiteral("start"), deviceId, body);
  const Json *updateId = json::find(data, "update_id");
  const Json *release = json::find(data, "release_id");
  const bool echoed = updateId && updateId->is_string() && json::qstr(updateId->get<std::string>()) == requestId &&
                      release && release->is_string() && json::qstr(release->get<std::string>()) == releaseId;
  if (!echoed) throw ApiException(QStringLiteral("升级提交结果待确认，请重查任务"), 502);
  co_return requestId;
}

}  // namespace veltro::devices
