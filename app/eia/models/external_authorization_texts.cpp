/*
 * Turns authorization records and request failures into the Chinese texts shown to the user,
 * without touching any widget. The functions share no mutable state and can be called in any
 * order; the two static tables are built on first use and then only read. Each decision is a chain
 * of early returns, so the order of the tests is the priority: sign-in failure before status code,
 * status code before error key, expiry before the scope risks. Whatever matches no test ends in a
 * general text, or in no value.
 */
#include "eia/models/external_authorization_texts.h"

#include "foundation/text/text_patterns.h"
#include "api/api_exception.h"
#include "foundation/text/shared_texts.h"

namespace veltro::eia {
namespace {

// Goes by the exception's type, not its status code. The cast is on a pointer, so another kind of
// error gives null instead of throwing.
bool isAuthFailure(const api::ApiException &error) { return dynamic_cast<const api::AuthException *>(&error) != nullptr; }

// An absent key becomes an empty string, which equals none of the keys compared below, so callers
// need no separate test.
QString errorKey(const api::ApiException &error) { return text::trimEcma(error.errorKey().value_or(QString())); }

}  // namespace

const QList<ExternalAuthorizationStatusFilter> &externalAuthorizationStatusFilters() {
  // Built once, on the first call; callers may keep the returned reference for the life of the
  // program.
  static const QList<ExternalAuthorizationStatusFilter> filters = {
      {QStringLiteral("全部"), QString()},
      {QStringLiteral("生效中"), QStringLiteral("active")},
      {QStringLiteral("草稿"), QStringLiteral("draft")},
      {QStringLiteral("暂停"), QStringLiteral("paused")},
      {QStringLiteral("撤销"), QStringLiteral("revoked")},
      {QStringLiteral("过期"), QStringLiteral("expired")},
      {kit::texts::cancel(), QStringLiteral("cancelled")},
  };
  return filters;
}

std::optional<QString> safeExternalAuthorizationText(const QString &value) {
  const QString trimmed = text::trimEcma(value);
  if (trimmed.isEmpty()) return std::nullopt;
  // One character from U+4E00 to U+9FFF is enough, so mixed text such as "PDF报告" goes on to the
  // next tests while a purely Latin message ends here.
  bool chinese = false;
  for (const QChar c : trimmed) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) {
      chinese = true;
      break;
    }
  }
  if (!chinese) return std::nullopt;
  // A technical word standing alone, not inside a longer run of Latin letters ("keyboard" passes).
  static const QRegularExpression technical = text::ecmaRegex(
      QStringLiteral("(^|[^a-z])(error|key|phase|diagnostic|context|scope|resourceids|categorycodes|authorizationid|"
                     "userid|q15_)([^a-z]|\\z)"),
      true);
  // In "授权scope无效" the word has Chinese characters on both sides, which count as "not a letter",
  // so the whole text is refused and not just the word.
  if (technical.match(trimmed).hasMatch()) return std::nullopt;
  // Links and script names are refused wherever they stand, also in the middle of Chinese text.
  if (trimmed.contains(u"://") || trimmed.contains(u".php") || trimmed.contains(u".sql")) return std::nullopt;
  return trimmed;
}

QString externalAuthorizationShortText(const QString &value) {
  const QString trimmed = text::trimEcma(value);
  if (trimmed.isEmpty()) return QStringLiteral("-");
  // YYYY-MM-DDTHH:MM:SS is 10 + 1 + 8 = 19 characters, so fractions and zone are cut off; left()
  // returns a shorter text whole.
  return trimmed.left(19);
}

std::optional<ExternalAuthorizationRiskNotice> externalAuthorizationRiskNotice(const ExternalAuthorization &a,
                                                                             const QDateTime &nowUtc) {
  if (!a.hasAppRisk(nowUtc)) return std::nullopt;
  using Severity = ExternalAuthorizationRiskSeverity;
  // Tested first because it alone is High: an active grant that has expired and also needs manual
  // review gets this notice and not the milder one.
  if (a.isActiveButExpired(nowUtc)) {
    return ExternalAuthorizationRiskNotice{QStringLiteral("授权状态需要确认"), QStringLiteral("授权已到期，请联系管理员确认。"),
                                           Severity::High};
  }
  if (a.scopeRisk().needsManualReview()) {
    return ExternalAuthorizationRiskNotice{QStringLiteral("分类范围待确认"),
                                           QStringLiteral("部分资料分类待确认，请联系管理员。"), Severity::Medium};
  }
  if (a.scopeRisk().hasBroadScopeRisk()) {
    return ExternalAuthorizationRiskNotice{QStringLiteral("授权范围待确认"), QStringLiteral("授权范围待确认，请联系管理员。"),
                                           Severity::Medium};
  }
  // Reached when hasAppRisk() holds but none of the three risks above does, so the text speaks of
  // a grant that is not in effect.
  return ExternalAuthorizationRiskNotice{QStringLiteral("当前授权未生效"),
                                         QStringLiteral("该授权当前未生效，仅作为历史记录展示。"), Severity::Medium};
}

QList<ExternalAuthorization> visibleExternalAuthorizationsForContext(const QList<ExternalAuthorization> &items,
                                                                     std::optional<qint64> currentAuthorizationId,
                                                                     bool inExternalAuthorizationContext) {
  if (!inExternalAuthorizationContext) return items;
  QList<ExternalAuthorization> visible;
  // An unknown id, or one of 0 or below, yields an empty list instead of the full one, so other
  // grants are not shown inside the context.
  if (!currentAuthorizationId.has_value() || *currentAuthorizationId <= 0) return visible;
  for (const ExternalAuthorization &item : items) {
    if (item.id() == *currentAuthorizationId) visible.append(item);
  }
  return visible;
}

QString externalAuthorizationLoadErrorTitle(const api::ApiException *error) {
  // Comes before the 403 test, so an AuthException asks for a new sign-in whatever code it
  // carries.
  if (error != nullptr && isAuthFailure(*error)) return QStringLiteral("请重新登录");
  if (error != nullptr && error->errorCode() == 403) return QStringLiteral("无法查看外部授权");
  return QStringLiteral("暂时无法加载");
}

QString externalAuthorizationLoadErrorMessage(const api::ApiException *error) {
  if (error == nullptr) return QStringLiteral("稍后下拉刷新即可重试。");
  if (isAuthFailure(*error)) return QStringLiteral("登录状态已过期。");
  const qint64 code = error->errorCode();
  if (code == 403) return QStringLiteral("请切换可用身份或联系管理员。");
  if (code == 404) return QStringLiteral("请稍后下拉刷新。");
  // The key counts only for codes other than 403 and 404, which have returned by now. The
  // comparison is exact apart from the trimmed ends.
  const QString key = errorKey(*error);
  if (key == u"Q15_EXTERNAL_AUTH_SCHEMA_NOT_READY" || key == u"Q15_EXTERNAL_AUTH_SCHEMA_INCOMPATIBLE") {
    return QStringLiteral("请稍后下拉刷新。");
  }
  if (key == u"Q15_EXTERNAL_AUTH_DB_PERMISSION_DENIED") return QStringLiteral("请联系管理员后重试。");
  // Code 400 without a known key lands here; 500 falls through to the last line.
  if (code < 500) return QStringLiteral("请求未完成，请稍后下拉刷新。");
  return QStringLiteral("请稍后下拉刷新。");
}

QString externalAuthorizationActionErrorText(const api::ApiException *error, bool draft) {
  // `draft` matters only without an ApiException; the answers below are the same for both actions.
  if (error == nullptr) return draft ? QStringLiteral("草稿暂时无法提交") : QStringLiteral("授权详情暂时无法加载");
  if (isAuthFailure(*error)) return QStringLiteral("登录状态已过期，请重新登录");
  if (error->errorCode() == 403) return QStringLiteral("当前操作未获授权，请联系管理员。");
  if (error->errorCode() == 404) return QStringLiteral("该记录无法查看，请刷新列表。");
  return QStringLiteral("操作未完成，请稍后重试。");
}

QString externalAuthorizationApiErrorLogLine(const QString &action, const api::ApiException &error) {
  // The arg() overload with several strings replaces all places in one pass, so a "%2" inside a
  // server message stays as it is. Key and message go in raw, unlike the texts for users.
  return QStringLiteral("[ExternalAuthorization] %1 failed: status=%2, key=%3, phase=%4, diagnostic=%5, message=%6")
      .arg(action, QString::number(error.errorCode()), error.errorKey().value_or(QString()),
           error.errorPhase().value_or(QString()), error.diagnosticId().value_or(QString()), error.message());
}

}  // namespace veltro::eia
