#pragma once
// The failures of the work session client, besides the HTTP client's own (time-outs, sockets) and
// the JSON decoder's (json::ParseError):
// - WorkRequestException: the service answered with a status the client does not accept, or a
//   local limit refused the request; a Chinese message shown unchanged and the HTTP status (none
//   for a refusal before any request).
// - WorkFormatError: a reply (or a registration it relies on) does not have the promised shape.
//   An api::ApiTypeError, so callers that already tell shape errors apart keep doing so.
// - api::ArgumentError: the call was refused before anything was sent.

#include "api/api_argument_error.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"

#include <QString>
#include <optional>

namespace veltro::work {

class WorkRequestException : public api::ApiException {
 public:
  explicit WorkRequestException(QString message, std::optional<int> statusCode = std::nullopt)
      : api::ApiException(std::move(message), statusCode.value_or(0)), m_statusCode(statusCode) {}
  [[nodiscard]] const std::optional<int> &statusCode() const { return m_statusCode; }
  [[nodiscard]] const char *typeName() const override { return "WorkRequestException"; }
  [[noreturn]] void raise() const override { throw *this; }

 private:
  std::optional<int> m_statusCode;
};

class WorkFormatError : public api::ApiTypeError {
 public:
  explicit WorkFormatError(const QString &message) : api::ApiTypeError(message.toStdString()), m_message(message) {}
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_message;
};

// The argument name of every refusal before a request.
[[noreturn]] inline void refuseArgument(const char *name, const QString &message) {
  throw api::ArgumentError(QString::fromLatin1(name), message);
}

}  // namespace veltro::work
