#pragma once
// The failure of the enterprise work service: a Chinese message the pages show unchanged, and the
// server's numeric error code, else the HTTP status, else the code of a local check (409, 502).

#include "api/api_exception.h"

namespace veltro::work {

class EnterpriseWorkException : public api::ApiException {
 public:
  EnterpriseWorkException(QString message, qint64 errorCode) : api::ApiException(std::move(message), errorCode) {}
  [[nodiscard]] const char *typeName() const override { return "EnterpriseWorkException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

}  // namespace veltro::work
