/*
 * Turns enterprise configuration operations into HTTP calls that share one endpoint and differ by
 * an "action" parameter, and checks each JSON reply before passing it on. The public coroutines go
 * through request(), which builds the call, sends it on the shared client and decodes the answer
 * with readReply(). The record template preview has its own endpoint and reply envelope, and so
 * its own build and read pair. A refusal is thrown as EnterpriseConfigurationApiException with a
 * message and a code; a wrongly shaped reply to request() is thrown as
 * EnterpriseConfigurationFormatError. Both kinds of call hang on one cancel scope, which dispose()
 * cancels for good.
 */
#include "members/services/enterprise_configuration_service.h"

#include "foundation/config/build_config.h"
#include "foundation/log/logging.h"

#include <QUrlQuery>
#include <chrono>
#include <cmath>

VELTRO_LOG_AREA(lcEnterpriseConfiguration, "EnterpriseConfiguration")

namespace veltro::members {

namespace {

// Used by both request builders, so a preview waits no longer than any other call.
constexpr std::chrono::seconds kCallLimit{30};

// JSON null counts as absent, as the endpoint's rules read "missing or null".
const Json *present(const Json &object, std::string_view key) {
  // The pointer leads into `object`, so it must not be used after that object is gone or changed.
  const Json *value = json::find(object, key);
  return (value != nullptr && !value->is_null()) ? value : nullptr;
}

}  // namespace

EnterpriseConfigurationApiException::EnterpriseConfigurationApiException(QString message, qint64 statusCode)
    : m_message(std::move(message)), m_statusCode(statusCode) {
  // Reads the members, since the parameter was moved from above. The message is inserted last, so
  // a "%1" or "%2" inside it stays as text. A message "busy" with code 409 gives
  // "EnterpriseConfigurationApiException(409): busy".
  m_what = QStringLiteral("EnterpriseConfigurationApiException(%1): %2").arg(m_statusCode).arg(m_message).toUtf8();
}

EnterpriseConfigurationService::EnterpriseConfigurationService(QString token, std::optional<QString> contextId)
    : m_token(std::move(token)), m_contextId(std::move(contextId)), m_scope(std::make_unique<net::RequestScope>()) {}

// Cancels calls still running while m_scope exists; after an earlier dispose() this does nothing
// more.
EnterpriseConfigurationService::~EnterpriseConfigurationService() { dispose(); }

QString EnterpriseConfigurationService::baseUrl() {
  QString base = BuildConfig::apiBase();
  // Callers add their own slash, so a base ending in "/api/" becomes "/api" and the joined path
  // has no double slash. Just one slash is cut.
  if (base.endsWith(u'/')) base.chop(1);
  return base;
}

void EnterpriseConfigurationService::dispose() {
  // Makes a second call harmless, which matters because the destructor calls this as well.
  if (m_disposed) return;
  m_disposed = true;
  // The scope stays cancelled, so a call made after this fails at once without being sent.
  m_scope->cancelAll();
}

// Builds the call without sending it: the same parameter map becomes a JSON body for a write and a
// query string for a read.
net::HttpRequest EnterpriseConfigurationService::buildRequest(const QString &action,
                                                              const std::optional<QString> &enterpriseId,
                                                              const Json &values, bool write) const {
  // A "contextId" among the values overrides the service's context for this call.
  QString identityContext = m_contextId.value_or(QString());
  // A null "contextId" counts as absent here, so the service's own context stays in force.
  if (const Json *fromValues = present(values, "contextId")) identityContext = json::textOf(*fromValues);

  // The fixed keys are written after the copy, so an "action" among the values is overwritten. An
  // "enterpriseId" among them survives only when the argument is empty.
  Json parameters = json::objectOrEmpty(values);
  parameters["action"] = json::str(action);
  if (!identityContext.isEmpty()) parameters["contextId"] = json::str(identityContext);
  if (enterpriseId) parameters["enterpriseId"] = json::str(*enterpriseId);

  net::HttpRequest request;
  request.url = QUrl(baseUrl() + u'/' + QLatin1String(kEndpoint));
  request.timeout = kCallLimit;
  request.scope = m_scope.get();
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  // The context goes out twice, as parameter and as header, both from the same string so that they
  // agree.
  if (!identityContext.isEmpty()) request.setHeader("X-VEltro-Identity-Context", identityContext.toUtf8());
  request.setHeader("Content-Type", "application/json");
  request.setHeader("Accept", "application/json");

  if (write) {
    request.method = "POST";
    request.body = net::HttpBody::bytes(json::dumpCompact(parameters), "application/json");
  } else {
    request.method = "GET";
    QUrlQuery query;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
      // Encoded by hand because QUrlQuery expects encoded input and leaves a "+" as it is, which
      // form decoding reads as a space. A value "a+b&c" becomes "a%2Bb%26c" and stays one value.
      query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(json::qstr(it.key()))),
                         QString::fromUtf8(QUrl::toPercentEncoding(json::textOf(it.value()))));
    }
    // The query is already encoded, so strict mode takes it as it stands instead of trying to
    // repair it.
    request.url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  return request;
}

// Returns the reply's payload or throws. The order matters: the body must parse and be an object
// before its success flag, error text or code can be looked at.
Json EnterpriseConfigurationService::readReply(const net::HttpResponse &response) {
  Json reply;
  try {
    reply = json::parse(QByteArrayView(response.body));
  } catch (const json::ParseError &) {
    // The fixed code replaces the HTTP status, so an HTML error page sent with status 502 is
    // reported as unreadable and not as 502.
    throw EnterpriseConfigurationApiException(QString::fromUtf8(kUnreadableReplyText), kUnreadableReplyCode);
  }
  if (!reply.is_object()) throw EnterpriseConfigurationFormatError("the configuration reply is not a JSON object");

  const Json *success = json::find(reply, "success");
  // Both signs of success are needed. A status of 500 with "success": true is a refusal, and so is
  // status 200 with "success": 1 or "success": "true", since only the boolean counts.
  if (response.status < 400 && success != nullptr && success->is_boolean() && success->get<bool>()) {
    const Json *data = json::find(reply, "data");
    // Without data the whole reply is the result, so callers find their keys at the top level,
    // next to "success".
    if (data == nullptr || data->is_null()) return reply;
    if (!data->is_object()) throw EnterpriseConfigurationFormatError("the configuration reply's data is not a map");
    return *data;
  }

  // "error" wins over "message"; the fallback text remains when both are missing or null.
  QString message = QString::fromUtf8(kRefusedFallbackText);
  if (const Json *error = present(reply, "error")) {
    message = json::textOf(*error);
  } else if (const Json *text = present(reply, "message")) {
    message = json::textOf(*text);
  }
  // The reply's own code is more specific and replaces the HTTP status: status 200 with "success":
  // false and "code": 409 is thrown as 409.
  qint64 code = response.status;
  if (const Json *serviceCode = present(reply, "code")) {
    if (serviceCode->is_number_integer() || serviceCode->is_number_unsigned()) {
      code = serviceCode->get<qint64>();
    } else if (serviceCode->is_number_float() && std::fabs(serviceCode->get<double>()) < 9.0e15) {
      // Below 9.0e15 a double holds every whole number exactly and fits qint64, so the cast is
      // well defined. 409.0 and 409.7 both give 409.
      code = static_cast<qint64>(std::trunc(serviceCode->get<double>()));
    } else {
      // Reached by a code such as the string "409" or a fraction beyond the limit; this error is
      // then thrown in place of the refusal.
      throw EnterpriseConfigurationFormatError("the configuration reply's code is not a number");
    }
  }
  throw EnterpriseConfigurationApiException(message, code);
}

// A missing or null list means no rows and gives an empty result, but one row that is not an
// object rejects the whole list. Rows are copied, so they outlive `result`.
QList<Json> EnterpriseConfigurationService::readList(const Json &result, std::string_view key) {
  QList<Json> rows;
  const Json *list = present(result, key);
  if (list == nullptr) return rows;
  if (!list->is_array()) throw EnterpriseConfigurationFormatError("a configuration list is not a list");
  for (const Json &item : *list) {
    if (!item.is_object()) throw EnterpriseConfigurationFormatError("a configuration list item is not a map");
    rows.append(item);
  }
  return rows;
}

// The common path of all calls but the preview. Arguments are taken by value so that they live in
// the coroutine frame across the wait, and exceptions from readReply() surface where the caller
// awaits.
QCoro::Task<Json> EnterpriseConfigurationService::request(QString action, std::optional<QString> enterpriseId,
                                                          Json values, bool write) {
  // Token, context and scope are taken from the service here, before the coroutine can suspend.
  net::HttpRequest request = buildRequest(action, enterpriseId, values, write);
  // Names just the method and the action, which keeps the token and the values out of the log.
  qCDebug(lcEnterpriseConfiguration).noquote() << "EnterpriseConfiguration:" << request.method << action;
  // Nothing of `this` is used after this point: the service may be gone when the answer arrives.
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  // For the same reason readReply() has to work from its argument alone and must not start using
  // members.
  co_return readReply(response);
}

QCoro::Task<QList<Json>> EnterpriseConfigurationService::workspaceReadiness() {
  const Json result = co_await request(QStringLiteral("workspace_readiness"));
  co_return readList(result, "units");
}

// The unit travels among the values and no enterpriseId is sent. "confirmedEnterprise" is fixed to
// true, so calling this already states the confirmation.
QCoro::Task<Json> EnterpriseConfigurationService::initializeEnterpriseWorkspace(QString unitId) {
  Json values = Json::object();
  values["unitId"] = json::str(unitId);
  values["confirmedEnterprise"] = true;
  co_return co_await request(QStringLiteral("initialize_enterprise_workspace"), std::nullopt, std::move(values), true);
}

namespace {

// Adds the two fields shared by the configuration edits. `values` must be a JSON object, as a
// string key cannot be set on an array or text. {"kind": "a"} with revision 7 and reason "b"
// becomes {"kind": "a", "expectedRevision": 7, "reason": "b"}.
Json revisioned(Json values, qint64 expectedRevision, const QString &reason) {
  values["expectedRevision"] = expectedRevision;
  values["reason"] = json::str(reason);
  return values;
}

Json textList(const QStringList &texts) {
  // Starting from an array makes an empty input go out as [] and not as null.
  Json list = Json::array();
  for (const QString &text : texts) list.push_back(json::str(text));
  return list;
}

}  // namespace

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::load(QString enterpriseId) {
  const Json result = co_await request(QStringLiteral("load"), enterpriseId);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::save(QString enterpriseId, Json config,
                                                                          qint64 expectedRevision, QString reason) {
  // A braced list of pairs that start with a string becomes a JSON object. The reply is parsed
  // just as in load(), so the caller receives a configuration without a second call.
  const Json result = co_await request(QStringLiteral("save"), enterpriseId,
                                       revisioned(Json{{"config", std::move(config)}}, expectedRevision, reason), true);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::publishTemplate(QString enterpriseId, QString kind,
                                                                                     Json templateRow,
                                                                                     qint64 expectedRevision,
                                                                                     QString reason) {
  const Json result = co_await request(
      QStringLiteral("publish_template"), enterpriseId,
      revisioned(Json{{"kind", json::str(kind)}, {"template", std::move(templateRow)}}, expectedRevision, reason), true);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::disableTemplate(QString enterpriseId,
                                                                                     QString templateVersionId,
                                                                                     qint64 expectedRevision,
                                                                                     QString reason) {
  const Json result =
      co_await request(QStringLiteral("disable_template"), enterpriseId,
                       revisioned(Json{{"templateVersionId", json::str(templateVersionId)}}, expectedRevision, reason), true);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::adoptTemplate(QString enterpriseId,
                                                                                   QString publicTemplateId,
                                                                                   qint64 expectedRevision) {
  // The caller gives no reason here, so a fixed one fills the field that revisioned() always
  // writes.
  const Json result = co_await request(
      QStringLiteral("adopt_template"), enterpriseId,
      revisioned(Json{{"publicTemplateId", json::str(publicTemplateId)}, {"targetTemplateId", ""}}, expectedRevision,
                 QString::fromUtf8(kAdoptReason)),
      true);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::handover(QString enterpriseId, QString fromMemberId,
                                                                              QString toMemberId,
                                                                              QStringList responsibilityIds,
                                                                              QStringList taskIds,
                                                                              qint64 expectedRevision, QString reason) {
  // Both id lists are sent even when empty: a handover without tasks carries "taskIds": [].
  const Json result = co_await request(QStringLiteral("handover"), enterpriseId,
                                       revisioned(Json{{"fromMemberId", json::str(fromMemberId)},
                                                       {"toMemberId", json::str(toMemberId)},
                                                       {"responsibilityIds", textList(responsibilityIds)},
                                                       {"taskIds", textList(taskIds)}},
                                                  expectedRevision, reason),
                                       true);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::delegate(QString enterpriseId, Json delegation,
                                                                              qint64 expectedRevision, QString reason) {
  const Json result = co_await request(QStringLiteral("delegate"), enterpriseId,
                                       revisioned(Json{{"delegation", std::move(delegation)}}, expectedRevision, reason),
                                       true);
  co_return EnterpriseConfiguration::fromJson(result);
}

QCoro::Task<EnterpriseConfiguration> EnterpriseConfigurationService::linkAutomaticRule(QString enterpriseId,
                                                                                       Json recordRule,
                                                                                       qint64 expectedRevision,
                                                                                       QString reason) {
  const Json result = co_await request(QStringLiteral("link_automatic_rule"), enterpriseId,
                                       revisioned(Json{{"recordRule", std::move(recordRule)}}, expectedRevision, reason),
                                       true);
  co_return EnterpriseConfiguration::fromJson(result);
}

// The values are not wrapped, so their keys sit beside "action" and "enterpriseId". A "contextId"
// among them switches the identity context for this one call.
QCoro::Task<Json> EnterpriseConfigurationService::manageMember(QString enterpriseId, Json values) {
  co_return co_await request(QStringLiteral("manage_member"), enterpriseId, std::move(values), true);
}

QCoro::Task<Json> EnterpriseConfigurationService::automaticRules(QString enterpriseId) {
  co_return co_await request(QStringLiteral("automatic_rules"), enterpriseId);
}

QCoro::Task<Json> EnterpriseConfigurationService::saveAutomaticRule(QString enterpriseId, Json rule, QString reason) {
  // Sends a reason but no expected revision, hence no revisioned(), and returns the reply's map
  // unparsed.
  co_return co_await request(QStringLiteral("save_automatic_rule"), enterpriseId,
                             Json{{"rule", std::move(rule)}, {"reason", json::str(reason)}}, true);
}

QCoro::Task<QList<Json>> EnterpriseConfigurationService::audit(QString enterpriseId) {
  const Json result = co_await request(QStringLiteral("audit"), enterpriseId);
  co_return readList(result, "events");
}

QCoro::Task<QList<Json>> EnterpriseConfigurationService::publicTemplates() {
  const Json result = co_await request(QStringLiteral("public_templates"));
  co_return readList(result, "templates");
}

// Kept apart from buildRequest() because the endpoint differs. It is sent as POST although it is a
// preview, since the template and the rule are nested JSON. The context comes from the service
// alone; there is no override per call.
net::HttpRequest EnterpriseConfigurationService::buildPreviewRequest(const QString &enterpriseId, const QString &objectId,
                                                                     const Json &templateRow,
                                                                     const Json &recordRule) const {
  Json body{{"action", "preview_record_template"},
            {"enterpriseId", json::str(enterpriseId)},
            {"objectId", json::str(objectId)},
            {"template", templateRow},
            {"recordRule", recordRule}};
  const QString context = m_contextId.value_or(QString());
  if (!context.isEmpty()) body["contextId"] = json::str(context);
  net::HttpRequest request;
  request.method = "POST";
  request.url = QUrl(baseUrl() + QStringLiteral("/enterprise_workflows.php"));
  request.timeout = kCallLimit;
  request.scope = m_scope.get();
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  request.setHeader("Content-Type", "application/json");
  request.setHeader("Accept", "application/json");
  if (!context.isEmpty()) request.setHeader("X-VEltro-Identity-Context", context.toUtf8());
  request.body = net::HttpBody::bytes(json::dumpCompact(body), "application/json");
  return request;
}

// Success here is "status": "ok" with an HTTP status below 400. Parsing does not throw, so an
// unreadable body falls through to the end and is reported with the HTTP status, unlike in
// readReply().
Json EnterpriseConfigurationService::readPreviewReply(const net::HttpResponse &response) {
  const std::optional<Json> reply = json::tryParse(QByteArrayView(response.body));
  const bool isObject = reply && reply->is_object();
  const Json *status = isObject ? json::find(*reply, "status") : nullptr;
  if (isObject && response.status < 400 && status != nullptr && status->is_string() && status->get<std::string>() == "ok") {
    const Json *data = json::find(*reply, "data");
    const Json *preview = data != nullptr ? json::find(*data, "preview") : nullptr;
    const Json *writes = data != nullptr ? json::find(*data, "writesPerformed") : nullptr;
    const Json *record = data != nullptr ? json::find(*data, "formRecord") : nullptr;
    // The reply has to state outright that it was a preview and wrote nothing; a missing
    // "writesPerformed" fails just as true does.
    bool valid = data != nullptr && data->is_object() && preview != nullptr && preview->is_boolean() &&
                 preview->get<bool>() && writes != nullptr && writes->is_boolean() && !writes->get<bool>() &&
                 record != nullptr && record->is_object();
    if (valid) {
      // "generationKey" is optional, but when it is there it must hold "manualSupplements" as an
      // object.
      if (const Json *key = json::find(*record, "generationKey"); key != nullptr) {
        const Json *supplements = json::find(*key, "manualSupplements");
        valid = supplements != nullptr && supplements->is_object();
      }
    }
    // An "ok" reply that fails the checks gets the unreadable code, because its HTTP status would
    // look like success.
    if (!valid) throw EnterpriseConfigurationApiException(QString::fromUtf8(kPreviewInvalidText), kUnreadableReplyCode);
    return *record;
  }
  QString message = QString::fromUtf8(kPreviewUnavailableText);
  qint64 code = response.status;
  if (isObject) {
    if (const Json *text = present(*reply, "message")) message = json::textOf(*text);
    const Json *errorCode = json::find(*reply, "errorCode");
    // A code of another type is ignored here and does not throw: status 422 with "errorCode": "E1"
    // is reported as 422, with the reply's message kept.
    if (errorCode != nullptr && (errorCode->is_number_integer() || errorCode->is_number_unsigned())) {
      code = errorCode->get<qint64>();
    } else if (errorCode != nullptr && errorCode->is_number_float() && std::fabs(errorCode->get<double>()) < 9.0e15) {
      code = static_cast<qint64>(std::trunc(errorCode->get<double>()));
    }
  }
  throw EnterpriseConfigurationApiException(message, code);
}

QCoro::Task<Json> EnterpriseConfigurationService::previewRecordTemplate(QString enterpriseId, QString objectId,
                                                                        Json templateRow, Json recordRule) {
  // As in request(), all that is needed from the service is gathered before the wait.
  net::HttpRequest request = buildPreviewRequest(enterpriseId, objectId, templateRow, recordRule);
  // Nothing of `this` is used after this point.
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  co_return readPreviewReply(response);
}

}  // namespace veltro::members
