#pragma once
// An invalid argument given to the API client (an empty identity context, a file id below 1, ...),
// found before anything is sent. Not an ApiException: it is a programming or state error of the
// caller, not a failure of the service.

#include <QString>
#include <stdexcept>

namespace veltro::api {

class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(QString name, QString message)
      : std::invalid_argument(QString(name + QStringLiteral(": ") + message).toStdString()),
        m_name(std::move(name)),
        m_message(std::move(message)) {}

  // The argument's name ("contextId", "fileId", ...).
  [[nodiscard]] const QString &name() const { return m_name; }
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_name;
  QString m_message;
};

}  // namespace veltro::api
