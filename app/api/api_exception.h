#pragma once
// The failure family of the service API. Pages show `message()` and tell an expired sign-in apart by
// the AuthException type.

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

namespace veltro::api {

struct ApiExceptionDetails {
  std::optional<QString> errorKey;
  std::optional<QString> errorPhase;
  std::optional<QString> errorCategory;
  std::optional<QString> diagnosticId;
  std::optional<QString> diagnosticsVersion;
  std::optional<bool> businessWriteReadOnly;
  std::optional<QString> businessReadOnlyReason;
  std::optional<QString> businessWindowEndsAt;
};

class ApiException : public std::exception {
 public:
  ApiException(QString message, qint64 errorCode, ApiExceptionDetails details = {});
  ~ApiException() override;

  [[nodiscard]] const QString &message() const { return m_message; }
  [[nodiscard]] qint64 errorCode() const { return m_errorCode; }
  [[nodiscard]] const std::optional<QString> &errorKey() const { return m_details.errorKey; }
  [[nodiscard]] const std::optional<QString> &errorPhase() const { return m_details.errorPhase; }
  [[nodiscard]] const std::optional<QString> &errorCategory() const { return m_details.errorCategory; }
  [[nodiscard]] const std::optional<QString> &diagnosticId() const { return m_details.diagnosticId; }
  [[nodiscard]] const std::optional<QString> &diagnosticsVersion() const { return m_details.diagnosticsVersion; }
  [[nodiscard]] const std::optional<bool> &businessWriteReadOnly() const { return m_details.businessWriteReadOnly; }
  [[nodiscard]] const std::optional<QString> &businessReadOnlyReason() const { return m_details.businessReadOnlyReason; }
  [[nodiscard]] const std::optional<QString> &businessWindowEndsAt() const { return m_details.businessWindowEndsAt; }
  [[nodiscard]] const ApiExceptionDetails &details() const { return m_details; }

  // The server refused a business write because its window closed.
  [[nodiscard]] bool isBusinessWriteWindowClosed() const;
  // The text to show for a refused business write; `message()` for every other failure.
  [[nodiscard]] QString businessReadOnlyDisplayMessage() const;

  // Type name for diagnostics ("ApiException", "AuthException", ...).
  [[nodiscard]] virtual const char *typeName() const { return "ApiException"; }
  // Throws a copy of this exception as its own type, so a failure built as a base pointer is caught
  // by the handlers of its subtype.
  [[noreturn]] virtual void raise() const { throw *this; }
  [[nodiscard]] const char *what() const noexcept override;
  [[nodiscard]] QString toString() const;

 private:
  QString m_message;
  qint64 m_errorCode;
  ApiExceptionDetails m_details;
  QByteArray m_what;
};

// The sign-in is no longer valid (code 401).
class AuthException : public ApiException {
 public:
  explicit AuthException(QString message, ApiExceptionDetails details = {});
  [[nodiscard]] const char *typeName() const override { return "AuthException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

// The server no longer accepts this version of the application (code 426, key "app_upgrade_required").
class AppUpgradeRequiredException : public ApiException {
 public:
  explicit AppUpgradeRequiredException(QString message, ApiExceptionDetails details = {});
  [[nodiscard]] const char *typeName() const override { return "AppUpgradeRequiredException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

// The file service was asked for data while the identity context is still loading.
class FileIdentityContextNotReadyException : public ApiException {
 public:
  FileIdentityContextNotReadyException(QString message, qint64 errorCode, ApiExceptionDetails details = {});
  [[nodiscard]] const char *typeName() const override { return "FileIdentityContextNotReadyException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

// A failure of the member message client.
class MemberMessageApiException : public ApiException {
 public:
  MemberMessageApiException(QString message, qint64 errorCode, ApiExceptionDetails details = {});
  [[nodiscard]] const char *typeName() const override { return "MemberMessageApiException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

}  // namespace veltro::api
