#pragma once
// Helpers shared by the endpoint clients of the areas (files, chat, monitoring, archive, eia). Not
// part of any client's interface.

#include "foundation/json/json.h"
#include "api/api_service.h"
#include "api/api_type_error.h"

#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <optional>
#include "foundation/text/shared_texts.h"

Q_DECLARE_LOGGING_CATEGORY(lcFileApi)

namespace veltro::api::fileapi {

inline const QString kNetworkFailure = kit::texts::networkFailed();

inline QString trimmed(const std::optional<QString> &value) {
  return value.value_or(QString()).trimmed();
}

// Adds the trimmed value when it is not empty.
inline void addTrimmed(QueryParameters &query, const QString &key, const std::optional<QString> &value) {
  const QString text = trimmed(value);
  if (!text.isEmpty()) query.append({key, text});
}

inline void addFlag(QueryParameters &query, const QString &key, bool set) {
  if (set) query.append({key, QStringLiteral("1")});
}

inline std::string utf8(const QString &text) {
  return text.toStdString();
}

// Endpoints that return an object: anything else in the envelope's data is a type error.
inline Json requireObject(Json data) {
  if (!data.is_object()) {
    throw ApiTypeError(std::string("expected a JSON object as the answer's data, got ") + data.type_name());
  }
  return data;
}

// Every endpoint time-out of these families passes through here. Tests shrink them (a factor below
// 1) so that a 20 s limit can be seen to expire without waiting for it; the program never does.
void setTimeoutScaleForTesting(double factor);
[[nodiscard]] std::chrono::milliseconds limit(std::chrono::milliseconds timeout);

// A request of an endpoint with the envelope read; a socket failure becomes ApiException(text, 0),
// everything else passes unchanged.
QCoro::Task<Json> fetchData(ApiService api, QByteArray method, QUrl url, net::HttpHeaders headers,
                            std::shared_ptr<net::HttpBody> body, std::chrono::milliseconds timeout,
                            QString networkFailureText = kNetworkFailure);

// The same, and the data must be an object.
QCoro::Task<Json> fetchObject(ApiService api, QByteArray method, QUrl url, net::HttpHeaders headers,
                              std::shared_ptr<net::HttpBody> body, std::chrono::milliseconds timeout);

// The system clock's sleep unless a delay is given.
QCoro::Task<> waitFor(const ApiService::RetryDelay &delay, std::chrono::milliseconds duration);

// Headers of the AI chat workflow endpoint: the core's headers and the identity header of the
// trimmed context, which is required (ArgumentError "身份上下文不能为空").
[[nodiscard]] net::HttpHeaders workflowHeaders(const ApiService &core, const QString &contextId, bool isJson = true);
// Lower-case UUID; empty gives a new v4 UUID; anything else throws ArgumentError "请求标识格式无效".
[[nodiscard]] QString normalizeWorkflowRequestId(const QString &value);
// Runs the operation with attempt 1; a socket failure or time-out is tried once more after 300 ms.
[[nodiscard]] QCoro::Task<Json> retryTransient(std::function<QCoro::Task<Json>(int attempt)> operation,
                                               ApiService::RetryDelay delay);

}  // namespace veltro::api::fileapi
