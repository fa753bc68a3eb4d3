/*
 * Turns an exception into display text by rethrowing it, so callers must pass a non-null pointer,
 * such as std::current_exception() inside a catch block; unrecognised types get the caller's
 * fallback.
 */
#include "business/screens/page_read_failure.h"

#include "api/api_exception.h"
#include "foundation/net/http_client.h"

namespace veltro::business {

QString pageReadFailureText(const std::exception_ptr &error, const QString &timeout, const QString &other) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return failure.message();
  } catch (const net::HttpError &failure) {
    if (failure.kind() == net::HttpFailure::Timeout) return timeout;
    return QStringLiteral("网络连接失败，请检查网络后重试");
  } catch (...) {
    return other;
  }
}

}  // namespace veltro::business
