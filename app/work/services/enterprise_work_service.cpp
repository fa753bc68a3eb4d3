/*
 * Sends the business actions of one enterprise workspace to the workflow endpoint and turns a
 * reply into a data map or an exception. The constructor fixes the trimmed identity, the request
 * scope and the snapshot key; _request() then adds the identity to the caller's fields, sends them
 * and hands the answer to readReply(). Writes and refused authorisations lead to
 * invalidateWorkbench(), which clears the cache, the load under way and the snapshot and raises
 * the generation. The life guard is taken before the request is awaited and asked before members
 * are touched afterwards, as the service may be destroyed meanwhile.
 */
#include "work/services/enterprise_work_service.h"

#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "work/models/enterprise_rows.h"
#include "api/api_argument_error.h"
#include "api/api_type_error.h"
#include "work/services/work_log.h"

#include <cmath>

namespace veltro::work {

namespace {

// The endpoint paths start with a slash, so a base that kept its own would yield two; "base//"
// becomes "base".
QString withoutTrailingSlashes(QString text) {
  while (text.endsWith(u'/')) text.chop(1);
  return text;
}

bool isAuthorisationCode(const Json &code) {
  return code.is_number() && (code == Json(401) || code == Json(403));
}

}  // namespace

void EnterpriseRecordReads::set(Json value) {
  if (m_disposed) return;
  // The value is stored before the signal, so that a slot reading value() finds the new state.
  m_value = std::move(value);
  Q_EMIT changed();
}

void EnterpriseRecordReads::dispose() {
  m_disposed = true;
  // It takes no listeners and notifies no more.
  disconnect();
}

EnterpriseWorkService::EnterpriseWorkService(QString contextId, QString enterpriseId, QString token, Options options)
    : m_token(token.trimmed()),
      m_contextId(contextId.trimmed()),
      m_enterpriseId(enterpriseId.trimmed()),
      m_baseUrl(withoutTrailingSlashes(options.baseUrl.value_or(BuildConfig::apiBase()))),
      m_aiBaseUrl(withoutTrailingSlashes(BuildConfig::aiBase())),
      m_lentScope(options.client),
      m_clock(options.clock != nullptr ? options.clock : &async::Clock::system()),
      m_neighbours(std::move(options.neighbours)),
      m_workbenchReuse(options.workbenchReuse),
      m_recordReads(std::make_unique<EnterpriseRecordReads>()) {
  // Checked after trimming, so a text of blanks counts as empty and a constructed service has all
  // three parts of its identity.
  if (m_token.isEmpty() || m_contextId.isEmpty() || m_enterpriseId.isEmpty()) {
    throw api::ArgumentError(QStringLiteral("enterpriseId"), QString::fromUtf16(kMissingIdentityText));
  }
  if (m_lentScope == nullptr) m_ownedScope = std::make_unique<net::RequestScope>();
  // A JSON array keeps the borders between the parts: "ab", "c" and "a", "bc" hash differently,
  // where joined text would be equal. Another token gives another key, so it does not find the
  // earlier snapshot.
  const Json identity = Json::array({json::str(m_token), json::str(m_contextId), json::str(m_enterpriseId),
                                     json::str(m_baseUrl)});
  m_snapshotKey = QStringLiteral("enterprise_workbench_v1_") + crypto::sha256Hex(json::dumpCompact(identity));
}

EnterpriseWorkService::~EnterpriseWorkService() {
  if (!m_disposed) dispose();
}

net::RequestScope *EnterpriseWorkService::scope() const {
  return m_lentScope != nullptr ? m_lentScope : m_ownedScope.get();
}

QDateTime EnterpriseWorkService::nowUtc() const {
  return m_clock->nowUtc();
}

// Unlike invalidateWorkbench(), this leaves the snapshot on disk, where a later service with the
// same key can find it. The generation moves so that a load under way can be told apart as
// overtaken.
void EnterpriseWorkService::dispose() {
  m_disposed = true;
  m_recordReads->dispose();
  ++m_generation;
  m_cachedWorkbench.reset();
  m_inFlightLoad.reset();
  // A lent scope stays open for its owner.
  if (m_ownedScope) m_ownedScope->cancelAll();
}

void EnterpriseWorkService::invalidateWorkbench() {
  m_cachedWorkbench.reset();
  m_inFlightLoad.reset();
  _removeSnapshot();
  ++m_generation;
}

QByteArray EnterpriseWorkService::queryOf(const Json &fields) {
  QList<std::pair<QString, QString>> pairs;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const Json &value = it.value();
    pairs.append({json::qstr(it.key()), value.is_string() ? json::qstr(value.get_ref<const std::string &>())
                                                          : json::textOf(value)});
  }
  return net::formEncode(pairs);
}

Json EnterpriseWorkService::readReply(int status, const QByteArray &body, bool *authorisationRefused) {
  // A refused authorisation counts whatever the body is: revoked content must go in any case.
  if (authorisationRefused != nullptr) *authorisationRefused = status == 401 || status == 403;
  Json reply;
  try {
    reply = json::parse(QByteArrayView(body));
  } catch (const json::ParseError &) {
    throw EnterpriseWorkException(QString::fromUtf16(kInvalidReplyText), status);
  }
  if (!reply.is_object()) throw api::ApiTypeError(std::string("enterprise reply: expected an object, got ") + reply.type_name());

  const Json *replyStatus = json::find(reply, "status");
  // Success needs both a status below 400 and "status" equal to "ok"; an HTTP 200 whose body says
  // otherwise falls through to the error part.
  if (status < 400 && replyStatus != nullptr && *replyStatus == "ok") {
    const auto data = reply.find("data");
    if (data == reply.end() || data->is_null()) return Json::object();
    if (!data->is_object()) throw api::ApiTypeError(std::string("enterprise reply data: expected an object, got ") + data->type_name());
    // Moved, not copied: a workbench runs to megabytes.
    return std::move(*data);
  }

  const Json *code = presentValue(reply, "errorCode");
  // Done before the checks below can throw, and never lowered: HTTP 200 with errorCode 403 counts
  // as a refusal, and an HTTP 401 is not undone by another errorCode.
  if (authorisationRefused != nullptr) {
    *authorisationRefused = *authorisationRefused || (code != nullptr && isAuthorisationCode(*code));
  }
  const QString message = textForm(json::find(reply, "message")).value_or(QString::fromUtf16(kUnavailableText));
  // The reply's errorCode wins over the HTTP status: 400 with errorCode 409 gives 409, 500 without
  // one gives 500.
  qint64 errorCode = status;
  if (code != nullptr) {
    if (!code->is_number()) throw api::ApiTypeError(std::string("enterprise errorCode: expected a number, got ") + code->type_name());
    errorCode = wholeNumber(code, "errorCode").value_or(status);
  }
  throw EnterpriseWorkException(message, errorCode);
}

QCoro::Task<Json> EnterpriseWorkService::_request(QString action, Json params, bool write) {
  // A disposed service sends nothing more: its owner is gone and its answers would be dropped.
  if (m_disposed) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("enterprise work service disposed"));
  // Dropped before sending, so that no older workbench is served while the write travels. The
  // second drop, after the answer, catches a load begun in between, which may have read the old
  // state.
  if (write) invalidateWorkbench();

  Json fields = json::objectOrEmpty(params);
  // Set after the caller's fields were copied, so these three win over equal names in params.
  fields["action"] = json::str(action);
  fields["contextId"] = json::str(m_contextId);
  fields["enterpriseId"] = json::str(m_enterpriseId);
  if (write && !fields.contains("requestId")) fields["requestId"] = json::str(uuid::uuidV4());

  net::HttpRequest request;
  request.url = QUrl(m_baseUrl + QLatin1String(kEndpoint));
  request.timeout = kRequestLimit;
  request.scope = scope();
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  request.setHeader("X-VEltro-Identity-Context", m_contextId.toUtf8());
  request.setHeader("Accept", "application/json");
  if (write) {
    request.method = "POST";
    request.setHeader("Content-Type", "application/json; charset=utf-8");
    request.body = net::HttpBody::bytes(json::dumpCompact(fields), "application/json; charset=utf-8");
  } else {
    request.method = "GET";
    request.url.setQuery(QString::fromLatin1(queryOf(fields)), QUrl::StrictMode);
  }
  qCDebug(lcWork).noquote() << request.method << action;

  const auto life = m_life.guard();
  // Kept apart from the service: a refusal that arrives after it is gone still drops the snapshot.
  const store::SnapshotStore snapshots = m_snapshots;
  const QString snapshotKey = m_snapshotKey;

  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  bool refused = false;
  Json data;
  try {
    data = readReply(response.status, response.body, &refused);
  } catch (...) {
    if (refused) {
      // Revoked access must not be shown again from the memory or the disk.
      if (life) {
        invalidateWorkbench();
      } else {
        store::SnapshotStore(snapshots).remove(snapshotKey);
      }
    }
    throw;
  }
  if (write && life) {
    ++m_writeCount;
    invalidateWorkbench();
  }
  co_return data;
}

}  // namespace veltro::work
