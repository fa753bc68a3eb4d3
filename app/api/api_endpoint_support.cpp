// Helpers shared by the endpoint families of the service API.

#include "api/api_endpoint_support.h"

#include "foundation/async/clock.h"
#include "foundation/crypto/uuid.h"
#include "api/api_argument_error.h"

#include <QRegularExpression>
#include <algorithm>

Q_LOGGING_CATEGORY(lcFileApi, "FileApi")

namespace veltro::api {

namespace fileapi {

namespace {
// One factor for the whole process: a test that changes it must set it back to 1.0 for the tests
// after it.
double &timeoutScale() {
  static double scale = 1.0;
  return scale;
}
}  // namespace

void setTimeoutScaleForTesting(double factor) {
  // Zero and negative factors reset the scale to 1.0.
  timeoutScale() = factor > 0 ? factor : 1.0;
}

std::chrono::milliseconds limit(std::chrono::milliseconds timeout) {
  // Time-outs of zero or less pass unscaled.
  if (timeout.count() <= 0 || timeoutScale() == 1.0) return timeout;
  // With a factor of 0.01, 20 s become 200 ms. Fractions are cut, and the lower bound of 1 ms
  // keeps a tiny factor from turning a real limit into 0.
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::milliseconds(qint64(double(timeout.count()) * timeoutScale())));
}

// The parameters are taken by value, so they live in the coroutine's frame while the request is
// awaited and the caller's temporaries may go.
QCoro::Task<Json> fetchData(ApiService api, QByteArray method, QUrl url, net::HttpHeaders headers,
                            std::shared_ptr<net::HttpBody> body, std::chrono::milliseconds timeout,
                            QString networkFailureText) {
  const net::HttpResponse response =
      co_await api._send(std::move(method), std::move(url), std::move(headers), std::move(body), limit(timeout),
                         std::move(networkFailureText));
  co_return ApiService::_handleResponse(response);
}

QCoro::Task<Json> fetchObject(ApiService api, QByteArray method, QUrl url, net::HttpHeaders headers,
                              std::shared_ptr<net::HttpBody> body, std::chrono::milliseconds timeout) {
  Json data = co_await fetchData(std::move(api), std::move(method), std::move(url), std::move(headers),
                                 std::move(body), timeout);
  co_return requireObject(std::move(data));
}

// Not a coroutine itself: delay is used before the return, so the reference need not outlive the
// call.
QCoro::Task<> waitFor(const ApiService::RetryDelay &delay, std::chrono::milliseconds duration) {
  if (delay) return delay(duration);
  return async::Clock::system().sleep(duration);
}

net::HttpHeaders workflowHeaders(const ApiService &core, const QString &contextId, bool isJson) {
  const QString context = contextId.trimmed();
  // A blank context throws here, before headers are built.
  if (context.isEmpty()) throw ArgumentError(QStringLiteral("contextId"), QStringLiteral("身份上下文不能为空"));
  net::HttpHeaders headers = core._getHeaders(true, isJson);
  headers.append({QByteArray(ApiService::kIdentityContextHeader), context.toUtf8()});
  return headers;
}

QString normalizeWorkflowRequestId(const QString &value) {
  // Lower-cased before the check, so an upper-case UUID is accepted and returned in lower case.
  // The pattern wants a version digit from 1 to 5 and a variant of 8, 9, a or b; the all-zero UUID
  // is refused.
  const QString id = value.trimmed().toLower();
  if (id.isEmpty()) return uuid::uuidV4();
  static const QRegularExpression kUuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"));
  if (!kUuid.match(id).hasMatch()) {
    throw ArgumentError(QStringLiteral("clientRequestId"), QStringLiteral("请求标识格式无效"));
  }
  return id;
}

// The operation is kept in the frame by value, so its captures survive both attempts.
QCoro::Task<Json> retryTransient(std::function<QCoro::Task<Json>(int)> operation, ApiService::RetryDelay delay) {
  try {
    co_return co_await operation(1);
  } catch (const net::HttpError &error) {
    if (error.kind() != net::HttpFailure::Socket && error.kind() != net::HttpFailure::Timeout) throw;
  }
  // The wait stands after the try block because co_await is not allowed inside a catch handler. A
  // failure of the second attempt goes to the caller.
  co_await waitFor(delay, std::chrono::milliseconds(300));
  co_return co_await operation(2);
}

}  // namespace fileapi

}  // namespace veltro::api
