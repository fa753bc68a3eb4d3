/*
 * Decides which server messages a user may read, by looking for marker words and, for API
 * failures, also at the error code and diagnostic id. A text that does not pass is replaced whole
 * by a fallback or a fixed sentence, not trimmed of the offending part. Organization texts and API
 * failures have separate marker lists, so a word added to one has no effect on the other.
 */
#include "account/widgets/account_texts.h"

#include "api/api_exception.h"

#include <QStringList>

namespace veltro::account {

namespace {

// Callers pass the text in lower case, so the markers must be lower case too; one with a capital
// letter would not match.
bool containsAny(const QString &lowered, const QStringList &markers) {
  for (const QString &marker : markers) {
    if (lowered.contains(marker)) return true;
  }
  return false;
}

}  // namespace

bool containsInternalOrganizationDetail(const QString &text) {
  static const QStringList kMarkers{
      QStringLiteral("acl"),         QStringLiteral("context"),     QStringLiteral("identity"),
      QStringLiteral("permission"),  QStringLiteral("readiness"),   QStringLiteral("migration"),
      QStringLiteral("exception"),   QStringLiteral("traceback"),   QStringLiteral("stack trace"),
      QStringLiteral("sqlstate"),    QStringLiteral("diagnostic"),  QStringLiteral("http://"),
      QStringLiteral("https://"),    QStringLiteral("身份"),        QStringLiteral("上下文"),
      QStringLiteral("权限"),        QStringLiteral("内部角色"),    QStringLiteral("就绪检查"),
      QStringLiteral("迁移"),        QStringLiteral("内部错误"),    QStringLiteral("诊断号"),
  };
  // Markers match anywhere, also inside a longer word: "acl" is found in "Oracle".
  return containsAny(text.toLower(), kMarkers);
}

QString organizationErrorForUser(const std::optional<QString> &text, const QString &fallback) {
  // A missing text, an empty one and one of blanks all end up as the fallback.
  const QString trimmed = text.value_or(QString()).trimmed();
  if (!trimmed.isEmpty() && !containsInternalOrganizationDetail(trimmed)) return trimmed;
  return fallback;
}

std::optional<QString> organizationNoticeForUser(const std::optional<QString> &text, bool personalSpaceEntered) {
  const QString trimmed = text.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // The known notices are recognised before the check for internal words. A text with "已创建", "恢复"
  // and "权限" therefore still gets the sentence about the created unit, not the general one at the
  // end.
  const bool unavailable = trimmed.contains(QStringLiteral("已不可用"));
  if (unavailable && trimmed.contains(QStringLiteral("个人空间")) && personalSpaceEntered) {
    return QStringLiteral("上次使用的单位已不可用，已进入个人空间。");
  }
  if (unavailable) return QStringLiteral("上次使用的单位已不可用，请重新选择或加入。");
  if (trimmed.contains(QStringLiteral("已创建")) && trimmed.contains(QStringLiteral("恢复"))) {
    return QStringLiteral("单位已创建，请选择后进入。");
  }
  if (trimmed.contains(QStringLiteral("已加入")) && trimmed.contains(QStringLiteral("恢复"))) {
    return QStringLiteral("已加入单位，请选择后进入。");
  }
  if (containsInternalOrganizationDetail(trimmed)) return QStringLiteral("单位信息已更新，请重新选择。");
  return trimmed;
}

bool isTechnicalFailureMessage(const api::ApiException &error) {
  // The type names of the HTTP client's failures (net::HttpError::typeName) count as well.
  static const QStringList kMarkers{
      QStringLiteral("exception"),        QStringLiteral("sqlstate"),          QStringLiteral("traceback"),
      QStringLiteral("stack trace"),      QStringLiteral("status code"),       QStringLiteral("状态码"),
      QStringLiteral("诊断号"),           QStringLiteral("http://"),           QStringLiteral("https://"),
      QStringLiteral("服务器返回"),       QStringLiteral("解析失败"),          QStringLiteral("httperror"),
      QStringLiteral("socketexception"),  QStringLiteral("handshakeexception"), QStringLiteral("timeoutexception"),
      QStringLiteral("requestcancelled"), QStringLiteral("redirectexception"), QStringLiteral("clientexception"),
  };
  // A diagnostic id alone marks the failure as technical, however harmless the message reads.
  if (!error.diagnosticId().value_or(QString()).trimmed().isEmpty()) return true;
  if (error.errorCode() >= 500) return true;
  return containsAny(error.message().trimmed().toLower(), kMarkers);
}

QString apiFailureText(const api::ApiException &error, const QString &fallback) {
  // This goes first, so the read-only text wins even when the server sent no message.
  if (error.isBusinessWriteWindowClosed()) return error.businessReadOnlyDisplayMessage();
  const QString message = error.message().trimmed();
  if (message.isEmpty()) return fallback;
  const qint64 code = error.errorCode();
  // A 404 with a plain message shows that message; 408, 500 or a code below 400 gives the
  // fallback. Codes from 500 up are already out here, so that test in isTechnicalFailureMessage
  // matters only to its other callers.
  if (code >= 400 && code <= 499 && code != 408 && !isTechnicalFailureMessage(error)) return message;
  return fallback;
}

}  // namespace veltro::account
