/*
 * Holds a service failure as message, code and optional details, and turns a refused business
 * write into a text for the user. The subclasses add no data: their type is what handlers tell
 * apart, and two of them fix the code. isBusinessWriteWindowClosed() decides whether
 * businessReadOnlyDisplayMessage() composes a text or returns the message as it is.
 */
#include "api/api_exception.h"

namespace veltro::api {
namespace {

const QString kWindowClosedText = QStringLiteral("超过业务可修改时间窗，当前内容已转为只读。");

// Known codes become the fixed sentence; another reason is passed on as the server wrote it.
QString readableBusinessReadOnlyReason(const QString &reason) {
  if (reason == u"business_write_window_expired" || reason == u"business_write_window_closed" ||
      reason == u"write_window_closed") {
    return kWindowClosedText;
  }
  return reason;
}

// "2026-05-01T10:00:00.000Z" -> "2026-05-01 10:00:00Z"; no zone conversion.
QString compactWindowEnd(const QString &value) {
  QString text = value.trimmed();
  const qsizetype t = text.indexOf(u'T');
  if (t >= 0) text[t] = u' ';
  // Only a zero fraction is cut: "10:00:00.250Z" keeps its milliseconds.
  if (text.endsWith(QStringLiteral(".000Z"))) {
    text.chop(5);
    text.append(u'Z');
  }
  return text;
}

}  // namespace

ApiException::ApiException(QString message, qint64 errorCode, ApiExceptionDetails details)
    : m_message(std::move(message)), m_errorCode(errorCode), m_details(std::move(details)) {
  // Converted from the member, since the parameter has been moved from. The bytes are stored
  // because what() returns a pointer into them, valid as long as the exception lives.
  m_what = m_message.toUtf8();
}

ApiException::~ApiException() = default;

const char *ApiException::what() const noexcept { return m_what.constData(); }

QString ApiException::toString() const {
  // The message is put in last, so a "%1" inside a server text is not taken for a placeholder.
  return QStringLiteral("%1(%2): %3").arg(QString::fromLatin1(typeName())).arg(m_errorCode).arg(m_message);
}

bool ApiException::isBusinessWriteWindowClosed() const {
  // Either sign is enough; a missing read-only flag counts as false.
  return m_details.errorKey.value_or(QString()) == u"Q15_BUSINESS_WRITE_WINDOW_CLOSED" ||
         m_details.businessWriteReadOnly.value_or(false);
}

QString ApiException::businessReadOnlyDisplayMessage() const {
  if (!isBusinessWriteWindowClosed()) return m_message;
  const QString trimmed = m_message.trimmed();
  // Empty and "请求失败" say nothing to the user, so the reason or the fixed sentence replaces them. A
  // specific message is kept.
  const bool generic = trimmed.isEmpty() || trimmed == u"请求失败";
  QString base = generic ? kWindowClosedText : trimmed;
  if (generic && m_details.businessReadOnlyReason) {
    base = readableBusinessReadOnlyReason(m_details.businessReadOnlyReason->trimmed());
  }
  // For example, the message "请求失败" with the reason "write_window_closed" and the end
  // "2026-05-01T10:00:00.000Z" gives the fixed sentence followed by " 可修改截止时间：2026-05-01
  // 10:00:00Z".
  if (m_details.businessWindowEndsAt && !m_details.businessWindowEndsAt->trimmed().isEmpty()) {
    base += QStringLiteral(" 可修改截止时间：") + compactWindowEnd(*m_details.businessWindowEndsAt);
  }
  return base;
}

AuthException::AuthException(QString message, ApiExceptionDetails details)
    : ApiException(std::move(message), 401, std::move(details)) {}

// The key is set on the details before they reach the base class, so a key passed by the caller is
// replaced.
AppUpgradeRequiredException::AppUpgradeRequiredException(QString message, ApiExceptionDetails details)
    : ApiException(std::move(message), 426, [&] {
        details.errorKey = QStringLiteral("app_upgrade_required");
        return std::move(details);
      }()) {}

FileIdentityContextNotReadyException::FileIdentityContextNotReadyException(QString message, qint64 errorCode,
                                                                           ApiExceptionDetails details)
    : ApiException(std::move(message), errorCode, std::move(details)) {}

MemberMessageApiException::MemberMessageApiException(QString message, qint64 errorCode, ApiExceptionDetails details)
    : ApiException(std::move(message), errorCode, std::move(details)) {}

}  // namespace veltro::api
