#pragma once
// What a business page says when it could not read what it shows.

#include <QString>

#include <exception>

namespace veltro::business {

// The service's own message; else `timeout` for a read that took too long, the network text for a
// connection that failed, or `other`.
[[nodiscard]] QString pageReadFailureText(const std::exception_ptr &error, const QString &timeout,
                                          const QString &other);

}  // namespace veltro::business
