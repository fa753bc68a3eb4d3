// Text rules of the expert screen.

#include "expert/models/ai_expert_text.h"

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "api/api_exception.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include "foundation/text/shared_texts.h"

namespace veltro::expert {

namespace {

QString trim(const QString &text) { return text::trimEcma(text); }

// Swaps the `\s` of a pattern for the project's own blank class, so a pattern and trim() agree on
// what a blank is. The pattern comes by value because it is edited here.
QRegularExpression rule(QString pattern) {
  pattern.replace(QStringLiteral("\\s"), text::kEcmaSpace.toString());
  return text::ecmaRegex(pattern);
}

// The search respects case, so callers with mixed-case text pass its lower-case form together with
// lower-case needles.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> needles) {
  for (const char16_t *needle : needles) {
    if (text.contains(QStringView(needle))) return true;
  }
  return false;
}

}  // namespace

QString normalizeAiExpertReplyForDisplay(const QString &text) {
  QStringList lines = text.split(u'\n');
  // The greedy `.+` runs to the last bracket, so "[错误: a[1]]" gives "a[1]". A line without the
  // closing bracket, or with nothing after the colon, does not match and stays as it is.
  static const QRegularExpression errorLine = rule(QStringLiteral("^\\[错误[:：]\\s*(.+)\\]\\z"));
  bool changed = false;
  for (QString &line : lines) {
    const QString trimmed = trim(line);
    if (trimmed == u"[空响应]" || trimmed == u"[响应为空]") {
      line = QStringLiteral("未生成回答，请重试。");
      changed = true;
    } else if (trimmed == u"[响应已停止]") {
      line = QStringLiteral("已停止生成。");
      changed = true;
    } else if (trimmed.startsWith(u"[错误")) {
      const QRegularExpressionMatch match = errorLine.match(trimmed);
      if (match.hasMatch()) {
        line = trim(match.captured(1));
        changed = true;
      }
    }
  }
  return changed ? lines.join(u'\n') : text;
}

QString _friendlyErrorMessageFromRaw(const QString &raw, std::optional<int> statusCode) {
  const QString generic = QString::fromUtf16(kAiExpertGenericErrorText);
  // A status listed here decides by itself and the raw text is not read. Another status, such as
  // 418, falls through to the text rules below.
  if (statusCode) {
    switch (*statusCode) {
      case 400: return QStringLiteral("提交内容有误，请检查后重试。");
      case 401: return QStringLiteral("对话已失效，请重试。");
      case 403: return QStringLiteral("此操作不可用。");
      case 404: return generic;
      case 408: return kit::texts::timedOut();
      case 413: return QStringLiteral("提交内容过大，请精简后重试。");
      case 429: return QStringLiteral("请求过于频繁，请稍后再试。");
      case 500:
      case 502:
      case 503:
      case 504: return generic;
      default: break;
    }
  }
  QString text = trim(raw);
  if (text.isEmpty() || text.toLower() == u"null") return generic;
  static const QRegularExpression marker = rule(QStringLiteral("^\\[?错误[:：]\\s*"));
  // "错误：余额不足" becomes "余额不足". A text that is nothing but the marker keeps it, so `text` is not
  // empty from here on.
  if (const QString stripped = trim(QString(text).remove(marker)); !stripped.isEmpty()) text = stripped;
  const QString lower = text.toLower();
  // The first rule that hits wins, so their order matters. "HTTPSConnectionPool: Read timed out"
  // ends here as an unstable network, and "504 gateway timeout" is taken by the timeout rule
  // before "gateway" is looked for.
  if (containsAny(lower, {u"httpsconnectionpool", u"httpconnectionpool", u"max retries exceeded", u"newconnectionerror",
                          u"failed to establish a new connection"})) {
    return QStringLiteral("网络连接不稳定，请检查网络后重试。");
  }
  if (containsAny(lower, {u"readtimeout", u"connecttimeout", u"timed out", u"timeout"})) {
    return kit::texts::timedOut();
  }
  if (containsAny(lower, {u"name or service not known", u"temporary failure in name resolution", u"getaddrinfo failed",
                          u"nodename nor servname"})) {
    return QStringLiteral("网络连接异常，请检查网络后重试。");
  }
  if (containsAny(lower, {u"ssl", u"certificate", u"tls"})) return QStringLiteral("网络连接失败，请稍后重试。");
  // This rule and the next must stay ahead of the generic list: "payload too large" contains
  // "payload" and "http 429" contains "http ", so either would end as the generic text there.
  if (containsAny(lower, {u"413", u"payload too large"})) return QStringLiteral("提交内容过大，请精简后重试。");
  if (containsAny(lower, {u"429", u"rate limit"})) return QStringLiteral("请求过于频繁，请稍后再试。");
  if (containsAny(lower, {u"api", u"endpoint", u"http ", u"status code", u"response", u"payload", u"session_id",
                          u"context_id", u"identity", u"permission", u"token", u"database", u"migration", u"server",
                          u"backend", u"gateway", u"internal"})) {
    return generic;
  }
  if (containsAny(text, {u"接口", u"身份上下文", u"权限", u"令牌", u"数据库", u"迁移", u"服务器", u"服务端", u"后端", u"网关",
                         u"内部错误", u"错误事件", u"解析响应", u"游客凭证", u"会话凭证", u"诊断", u"服务准备", u"暂未开放",
                         u"未启用"})) {
    return generic;
  }
  // These markers count for mixed texts: "读取失败 SQLSTATE" holds Chinese, so the ASCII test below
  // would let it through.
  if (containsAny(lower, {u"sqlstate", u"errorkey", u"diagnosticid", u"businesswritewindow", u"readonly=", u"windowendsat",
                          u"traceback", u"stack trace", u"fatal error", u"exception:"})) {
    return generic;
  }
  static const QRegularExpression englishOnly =
      text::ecmaRegex(QStringLiteral("^[\\x{0000}-\\x{007F}") + text::kEcmaSpaceClass.toString() +
                      QStringLiteral("\\[\\]\\(\\)\\-_:;,.!?/\\\\]+\\z"));
  // A text made of ASCII and blanks alone gives the generic message. One Chinese character is
  // enough to pass, and then at most 120 code units are shown.
  if (englishOnly.match(text).hasMatch()) return generic;
  return text.size() > 120 ? text.left(120) : text;
}

QString aiExpertRawErrorText(const std::exception_ptr &error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first.
  // _friendlyErrorMessageFromRaw turns the word "null" into the generic message unless a status
  // decides.
  if (!error) return QStringLiteral("null");
  try {
    std::rethrow_exception(error);
  } catch (const net::HttpError &e) {
    return e.typeName() + QStringLiteral(": ") + e.message();
  } catch (const api::ApiException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("null");
  }
}

QString _friendlyErrorMessageFromException(const std::exception_ptr &error, std::optional<int> statusCode) {
  return _friendlyErrorMessageFromRaw(aiExpertRawErrorText(error), statusCode);
}

QString _truncateThinkingHeader(const QString &text) {
  const QString trimmed = trim(text);
  if (trimmed.isEmpty()) return QStringLiteral("正在思考...");
  if (trimmed.size() > 9) return trimmed.left(9) + QStringLiteral("...");
  return trimmed;
}

bool _isSaveableSecondaryKbAnswer(const QString &text) {
  const QString trimmed = trim(text);
  if (trimmed.isEmpty()) return false;
  if (trimmed == u"[空响应]" || trimmed == u"[响应为空]" || trimmed == u"[响应已停止]") return false;
  // The error marker disqualifies an answer wherever it stands, even after good text, while the
  // placeholders above must be the whole trimmed answer.
  static const QRegularExpression errorMarker(QStringLiteral("\\[错误[:：]"));
  return !errorMarker.match(trimmed).hasMatch();
}

QString _secondaryKbPreviewText(const QString &text) {
  static const QRegularExpression blanks = text::ecmaRegex(text::kEcmaSpace.toString() + u'+');
  QString out = trim(text);
  // Runs of blanks and line breaks shrink to one space before the length is measured, so the 72
  // code units are spent on visible text.
  out.replace(blanks, QStringLiteral(" "));
  return out.size() > 72 ? out.left(72) + QStringLiteral("...") : out;
}

QString _formatMessageTime(const QDateTime &time) { return time::formatUtc8(time, u"HH:mm"); }

QString _formatSessionListTime(const QString &text) {
  QString out = trim(text);
  if (out.isEmpty()) return QStringLiteral("-");
  // In the screens' one clock, as the conversation's messages show their times; only a text that is
  // no time is cut down as written.
  if (const std::optional<QDateTime> at = time::parseIsoUtc8(out)) return time::formatUtc8(*at, u"yyyy-MM-dd HH:mm:ss");
  // A text that does not parse, say "2024-13-01T08:30:00.5Z", comes out as "2024-13-01 08:30:00".
  if (const qsizetype t = out.indexOf(u'T'); t >= 0) out[t] = u' ';
  static const QRegularExpression fraction(QStringLiteral("\\.[0-9]+"));
  out.remove(fraction);
  out.remove(u'Z');
  return out;
}

QString _extractErrorMessageFromResponseBody(const QString &body) {
  const QString trimmed = trim(body);
  if (trimmed.isEmpty()) return {};
  if (const std::optional<Json> parsed = json::tryParse(trimmed.toUtf8()); parsed && parsed->is_object()) {
    // A body that is no JSON object, has none of these keys or yields a blank message is returned
    // whole, trimmed.
    if (const Json *value = json::firstNonNull(*parsed, {"message", "error", "detail", "msg"})) {
      const QString message = trim(json::toText(value));
      if (!message.isEmpty()) return message;
    }
  }
  return trimmed;
}

}  // namespace veltro::expert
