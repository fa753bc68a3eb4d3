// Helpers shared by the endpoint families of the service API.

#include "services/api/api_endpoint_support.h"

#include "foundation/async/clock.h"

#include <algorithm>

// Gives the endpoint families one way to send a request, unwrap its envelope and wait between
// retries. fetchObject builds on fetchData, which sends through ApiService::_send with a time-out
// passed through limit; the test scale behind limit is the only shared state.
Q_LOGGING_CATEGORY(lcFileApi, "FileApi")

namespace veltro::api {

namespace fileapi {

namespace {
// A plain double without locking: set the scale before requests start on other threads.
double &timeoutScale() {
  static double scale = 1.0;
  return scale;
}
}  // namespace

void setTimeoutScaleForTesting(double factor) {
  timeoutScale() = factor > 0 ? factor : 1.0;
}

std::chrono::milliseconds limit(std::chrono::milliseconds timeout) {
  // A zero or negative time-out is passed on unchanged, so the 1 ms minimum below cannot turn it
  // into a real limit.
  if (timeout.count() <= 0 || timeoutScale() == 1.0) return timeout;
  // The cast cuts off fractions: 5 ms at scale 0.1 gives 0.5, then 0, and is raised to 1 ms.
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::milliseconds(qint64(double(timeout.count()) * timeoutScale())));
}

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
  // The time-out is handed over unscaled because fetchData applies limit; scaling here too would
  // turn a factor of 0.5 into 0.25.
  Json data = co_await fetchData(std::move(api), std::move(method), std::move(url), std::move(headers),
                                 std::move(body), timeout);
  co_return requireObject(std::move(data));
}

QCoro::Task<> waitFor(const ApiService::RetryDelay &delay, std::chrono::milliseconds duration) {
  // This is no coroutine: it returns the task, and the caller must co_await it. A delay lambda
  // with captures must outlive that task.
  if (delay) return delay(duration);
  return async::Clock::system().sleep(duration);
}

}  // namespace fileapi

}  // namespace veltro::api
