// The scene and linkage rule operations of SmartDeviceService.

#include "devices/models/smart_json.h"
#include "api/api_endpoint_support.h"
#include "devices/services/smart_device_service.h"
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

using api::ApiException;

namespace {

const QString kScenes = QStringLiteral("smart_scenes2d.php");

// Returns a copy, and a null value when the key is absent, so lookups can be nested without a
// pointer test at each step.
Json member(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value ? *value : Json();
}

// A null string means the request concerns no single scene. An empty but non-null id is still sent
// as "sceneId", so callers with no scene have to pass QString().
SmartRequestOptions sceneOptions(const QString &sceneId) {
  SmartRequestOptions options;
  options.endpoint = kScenes;
  if (!sceneId.isNull()) options.query = {{QStringLiteral("sceneId"), sceneId}};
  return options;
}

}  // namespace

QCoro::Task<QList<SmartSceneMap>> SmartDeviceService::sceneMaps() {
  const Json data = co_await _request(QStringLiteral("list"), sceneOptions(QString()));
  QList<SmartSceneMap> result;
  for (const Json &item : smartRows(member(data, "items"))) result.append(SmartSceneMap::fromJson(item));
  co_return result;
}

QCoro::Task<Json> SmartDeviceService::sceneRuntime(QString sceneId) {
  co_return co_await _request(QStringLiteral("runtime"), sceneOptions(sceneId));
}

// The answer is raw bytes rather than the JSON envelope that _request() unwraps, so this method
// builds the request itself and repeats the bearer header, timeout, scope and lifetime check.
QCoro::Task<QByteArray> SmartDeviceService::sceneBackground(QString sceneId) {
  const auto guard = m_life.guard();
  net::HttpRequest request;
  request.method = "GET";
  request.url = api::ApiService::withQuery(api::ApiService::endpointUrl(kScenes),
                                           {{QStringLiteral("action"), QStringLiteral("background")},
                                            {QStringLiteral("contextId"), m_contextId},
                                            {QStringLiteral("sceneId"), sceneId}});
  request.timeout = api::fileapi::limit(kRequestTimeout);
  request.headers = {{"Authorization", "Bearer " + m_token.toUtf8()}};
  const api::ApiService core = api::ApiService(m_token, api::ApiService::_normalizeBaseUrl()).withScope(&m_scope);
  const net::HttpResponse response = co_await core._sendRequest(std::move(request));
  // Tested before the status so that a reply arriving after destruction ends as a cancellation,
  // not as a sign-out or a read error.
  if (!guard) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("smart device service is gone"));
  if (response.status == 401) throw api::AuthException(kit::texts::signedOut());
  // Only 200 carries an image here; another 2xx status is an error too, unlike in _request().
  if (response.status != 200) throw ApiException(QStringLiteral("场景底图暂时无法读取"), response.status);
  co_return response.body;
}

QCoro::Task<SmartReceipt> SmartDeviceService::sceneCommand(QString sceneId, Json pointId, Json fields) {
  SmartRequestOptions options = sceneOptions(sceneId);
  options.method = "POST";
  // Marks the request as changing something. If permissions change while it is in flight,
  // _request() then reports an unconfirmed write instead of a plain refusal, since the command may
  // have been carried out.
  options.write = true;
  Json body{{"pointId", pointId}};
  if (fields.is_object()) {
    // The fields are laid over the body after pointId, so an entry of the same name replaces the
    // earlier one. A value that is not an object adds nothing.
    for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
  }
  options.body = body;
  const Json data = co_await _request(QStringLiteral("command"), options);
  co_return smartReceipt(smartMap(member(data, "command")));
}

// Reads the state of a command sent earlier by sceneCommand(); commandId is the one from that
// command's receipt.
QCoro::Task<SmartReceipt> SmartDeviceService::sceneReceipt(QString sceneId, Json pointId, QString commandId) {
  SmartRequestOptions options = sceneOptions(sceneId);
  options.query.append({QStringLiteral("pointId"), json::textOf(pointId)});
  options.query.append({QStringLiteral("commandId"), commandId});
  const Json data = co_await _request(QStringLiteral("receipt"), options);
  const SmartReceipt receipt = smartReceipt(smartMap(member(data, "command")));
  // A receipt of another command would settle the wrong point.
  if (receipt.commandId != commandId) throw ApiException(QStringLiteral("回执对象与本次命令不符"), 409);
  co_return receipt;
}

// No device id is sent, so the rules are those of the whole context. It also means that a 403 or
// 404 here makes _request() clear the caches of all devices.
QCoro::Task<QList<SmartRule>> SmartDeviceService::rules() {
  const Json data = co_await _request(QStringLiteral("rules"));
  QList<SmartRule> result;
  for (const Json &row : smartRows(member(data, "rules"))) result.append(SmartRule::fromJson(row));
  co_return result;
}

QCoro::Task<QList<SmartRule>> SmartDeviceService::sceneRules() {
  co_return co_await rules();
}

QCoro::Task<> SmartDeviceService::setRuleEnabled(QString deviceId, QString ruleId, bool enabled) {
  SmartRequestOptions options;
  options.method = "POST";
  options.deviceId = deviceId;
  options.query = {{QStringLiteral("ruleId"), ruleId}};
  // The whole instruction lies in the action name and the ruleId; the body is an empty JSON object
  // rather than absent, so it is sent as "{}".
  options.body = Json::object();
  options.write = true;
  co_await _request(enabled ? QStringLiteral("enable_rule") : QStringLiteral("pause_rule"), options);
}

QCoro::Task<> SmartDeviceService::saveScene(QString deviceId, Json definition, std::optional<SmartRule> rule) {
  SmartRequestOptions options;
  options.deviceId = deviceId;
  options.write = true;
  Json body = smartMap(definition);
  // With a rule this is an update: PUT, its id in the query, and the revision the caller last read
  // in the body, overriding one in the definition. Without a rule it is a creation by POST and the
  // definition goes out as given.
  if (rule) {
    options.method = "PUT";
    options.query = {{QStringLiteral("ruleId"), rule->ruleId}};
    body.erase("expected_revision");
    body["expected_revision"] = rule->revision;
  } else {
    options.method = "POST";
  }
  options.body = body;
  co_await _request(QStringLiteral("save_rule"), options);
}

}  // namespace veltro::devices
