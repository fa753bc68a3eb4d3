// Text rules of the AI chat.

#include "models/chat/ai_chat_text.h"

#include "foundation/net/http_client.h"
#include "foundation/text/text_patterns.h"
#include "services/api/api_exception.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <array>

namespace veltro::chat {

namespace {

// The text after the last dot, trimmed and in lower case: "a.tar.GZ" gives "gz". A name with no
// dot, or with the dot at its end, gives an empty string.
QString extensionOf(const QString &name) {
  const QString value = name.trimmed().toLower();
  const qsizetype dot = value.lastIndexOf(u'.');
  if (dot < 0) return {};
  return value.mid(dot + 1);
}

// Percent-decoded text, or the text unchanged when the decoded bytes are not UTF-8.
QString percentDecoded(const QString &value) {
  if (!value.contains(u'%')) return value;
  const QByteArray bytes = QByteArray::fromPercentEncoding(value.toUtf8());
  // Stateless makes a multi-byte sequence cut off at the end count as an error instead of being
  // held for a next call, so "%E4%B8" comes back undecoded.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return value;
  return decoded;
}

// Covers the C0 and C1 ranges, DEL, and the Unicode line and paragraph separators, which could
// break a name over several lines.
bool isControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Trims by the rules of text::trimEcma. It is separate from the member QString::trimmed, which
// other functions here call.
QString trimmed(const QString &value) { return text::trimEcma(value); }

}  // namespace

// Reduces a path, URL or upload name to its last readable segment. "docs%5Ca.pdf?x=1" decodes to
// "docs\a.pdf?x=1", loses the query, has its backslash turned into a slash and ends as "a.pdf".
// The fallback is returned whenever no meaningful name remains.
QString aiChatDisplayFileName(const QString &value, const QString &fallback) {
  QString name = trimmed(value);
  if (name.isEmpty() || name.startsWith(QLatin1String("blob:"), Qt::CaseInsensitive)) return fallback;
  // Decoding comes first: an encoded "/", "\" or control character must be seen by the steps below.
  name = percentDecoded(name);
  if (const qsizetype q = name.indexOf(u'?'); q >= 0) name.truncate(q);
  if (const qsizetype h = name.indexOf(u'#'); h >= 0) name.truncate(h);
  name.replace(u'\\', u'/');
  QString clean;
  clean.reserve(name.size());
  for (const QChar c : std::as_const(name)) {
    if (!isControl(c)) clean.append(c);
  }
  QString last;
  const QStringList segments = clean.split(u'/');
  // Searching from the end skips empty segments, so "a/b/" gives "b". Control characters are
  // already gone, so a segment made only of them counts as empty too.
  for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
    const QString part = trimmed(*it);
    if (!part.isEmpty()) {
      last = part;
      break;
    }
  }
  // Directory references and the generic names "blob" and "file" tell the user nothing about the
  // attachment.
  if (last.isEmpty() || last == u"." || last == u".." || last.compare(u"blob", Qt::CaseInsensitive) == 0 ||
      last.compare(u"file", Qt::CaseInsensitive) == 0) {
    return fallback;
  }
  // The result is shorter than the limit: a name of 181 code units becomes 176 plus three dots,
  // 179 in all. The extension goes with the cut tail, so type tests need the full name.
  if (last.size() > 180) return last.left(176) + QStringLiteral("...");
  return last;
}

bool isAiChatImageFileName(const QString &name) {
  static const QSet<QString> kImages = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("webp")};
  return kImages.contains(extensionOf(name));
}

// The name is not trimmed here, unlike in the image test: a space after "csv" makes it no
// spreadsheet.
bool _isAiChatSpreadsheetAttachment(const QString &name) {
  static const QSet<QString> kSheets = {QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("xlsm"),
                                        QStringLiteral("csv"), QStringLiteral("tsv"),  QStringLiteral("ods")};
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 && kSheets.contains(name.mid(dot + 1).toLower());
}

// No value means the input is accepted; input of white space alone counts as missing. The code
// check below follows the same rule.
std::optional<QString> validateAiChatSpreadsheetRequirement(const QString &value) {
  if (trimmed(value).isEmpty()) return QStringLiteral("请说明具体要求");
  return std::nullopt;
}

std::optional<QString> validateAiChatReviewCode(const QString &value) {
  if (trimmed(value).isEmpty()) return QStringLiteral("请输入审核码");
  return std::nullopt;
}

// ---- Markdown block boundaries ----

namespace {

// Both passes of the block-boundary function toggle their fence state on this test, so that code
// lines pass through them without being split or re-indented.
bool isFenceLine(const QString &line) {
  const QString t = line.trimmed();
  return t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"));
}

// At least one space or tab must follow the marks, so "#tag" is no heading. isHeading trims the
// line first, so "## " without text is none either.
const QRegularExpression &headingPattern() {
  static const QRegularExpression re = text::ecmaRegex(QStringLiteral("^#{1,6}[ \\t]+"));
  return re;
}

// Cheap tests that a pattern needs before it can match: most lines of a reply skip most patterns.
bool hasDigit(const QString &line) {
  for (const QChar c : line) {
    if (c.isDigit()) return true;
  }
  return false;
}

// This must accept each mark in the bullet pattern's character class; a mark added only to the
// pattern would be filtered out before the pattern runs.
bool hasListMark(const QString &line) {
  return line.contains(u'-') || line.contains(u'*') || line.contains(u'+');
}

bool isHeading(const QString &line) { return line.contains(u'#') && headingPattern().match(line.trimmed()).hasMatch(); }

// Needs white space and then text after the mark, which keeps "---" and "**bold**" from passing as
// bullets.
bool isBulletLine(const QString &line) {
  static const QRegularExpression re = text::ecmaRegex(QStringLiteral("^[ \\t]*[-*+][ \\t]+\\S"));
  return hasListMark(line) && re.match(line).hasMatch();
}

// At most three digits may precede the dot or bracket, so a line that starts with a year, such as
// "2024. ", is not a list item.
bool isNumberedLine(const QString &line) {
  static const QRegularExpression re = text::ecmaRegex(QStringLiteral("^[ \\t]*\\d{1,3}[.)][ \\t]+\\S"));
  return hasDigit(line) && re.match(line).hasMatch();
}

// The first pass on one line outside fences and tables: fragments glued to the text before them get
// lines of their own. The result may hold line feeds.
QString splitGluedBlocks(QString line) {
  // Marks that may end the text before a glued block. The patterns built on it follow it with \K,
  // which leaves the mark outside the replaced part, so the replacements need not put it back.
  static const QString kEnd = QStringLiteral("[：:；;。！？!?）)\\]】》」』\"”’]");
  // The character before the marks may be neither a hash nor white space: a heading at the line
  // start is left alone and a run such as "###" is not split inside itself.
  static const QRegularExpression gluedHeading = text::ecmaRegex(QStringLiteral("([^#\\s])(#{1,6}[ \\t]+)"));
  // Moves a list item that follows a heading to the next line: "## Steps 1. Open" becomes "##
  // Steps" and "1. Open".
  static const QRegularExpression headingList =
      text::ecmaRegex(QStringLiteral("^(#{1,6}[ \\t]+[^\\n]*?[^\\s：:])([：:]?)[ \\t]+((?:[-*+]|\\d{1,3}[.)])[ \\t]+\\S)"));
  static const QRegularExpression deviceStatus = text::ecmaRegex(QStringLiteral(
      "^([ \\t]*\\d{1,3}[.)][ \\t]+.+?\\(ID:[^)\\n]+\\))[ \\t]+-[ \\t]+(在线|离线|运行中|停止|停用|警告|故障)[ \\t]*$"));
  static const QRegularExpression boldAtEnd = text::ecmaRegex(kEnd + QStringLiteral("\\K[ \\t]*(\\*\\*[^*\\n]+\\*\\*)[ \\t]*$"));
  static const QRegularExpression numbered = text::ecmaRegex(kEnd + QStringLiteral("\\K[ \\t]*(\\d{1,3}[.)][ \\t]+\\S)"));
  static const QRegularExpression boldLabel = text::ecmaRegex(kEnd + QStringLiteral("\\K[ \\t]*(\\*\\*[^*\\n]+?(?:[：:]\\*\\*|\\*\\*[：:]))"));
  static const QRegularExpression bullet = text::ecmaRegex(kEnd + QStringLiteral("\\K[ \\t]*([-*+][ \\t]+\\S)"));
  static const QRegularExpression note =
      text::ecmaRegex(QStringLiteral("[。！？!?]\\K[ \\t]*((?:\\*{1,2}|_{1,2})(?:注|说明|提示)[^\\n]*?[：:])"));

  // Each pattern runs only on a line that holds what it needs (the test is on the line as the
  // patterns before have left it).
  if (line.contains(u'#')) {
    line.replace(gluedHeading, QStringLiteral("\\1\n\n\\2"));
    line.replace(headingList, QStringLiteral("\\1\\2\n\\3"));
  }
  // "1. Pump (ID:7) - 在线" becomes the numbered line and, below it, "   - 状态：在线". The three spaces
  // nest the bullet under the item.
  if (line.contains(QLatin1String("(ID:"))) line.replace(deviceStatus, QStringLiteral("\\1\n   - 状态：\\2"));
  // "完成。**下一步**" becomes two paragraphs. Bold text in mid-sentence stays, because the pattern
  // needs an end mark before it and the line end after it.
  if (line.contains(QLatin1String("**"))) line.replace(boldAtEnd, QStringLiteral("\n\n\\1"));
  if (hasDigit(line)) line.replace(numbered, QStringLiteral("\n\n\\1"));
  if (line.contains(QLatin1String("**"))) line.replace(boldLabel, QStringLiteral("\n\n\\1"));
  if (hasListMark(line)) {
    qsizetype indentEnd = 0;
    while (indentEnd < line.size() && (line.at(indentEnd) == u' ' || line.at(indentEnd) == u'\t')) ++indentEnd;
    // The new bullet takes the indent of the line it came from, so it stays at the same list
    // level: "  - a：- b" gives "  - a：" and "  - b". One line feed, not two, keeps the list
    // together.
    line.replace(bullet, QStringLiteral("\n") + line.left(indentEnd) + QStringLiteral("\\1"));
  }
  if (line.contains(u'注') || line.contains(QStringLiteral("说明")) || line.contains(QStringLiteral("提示"))) {
    line.replace(note, QStringLiteral("\n\n\\1"));
  }
  return line;
}

}  // namespace

// Rewrites a reply so that a Markdown renderer sees its blocks apart. The first pass only breaks
// lines; the second needs those finished lines to judge headings, list nesting and blank lines.
QString normalizeAiChatMarkdownBlockBoundaries(const QString &input) {
  if (input.isEmpty()) return input;
  QString source = input;
  // CRLF goes first; otherwise the next replacement would turn each pair into two line feeds and
  // so add blank lines.
  source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  source.replace(u'\r', u'\n');

  // First pass: glued blocks onto lines of their own.
  QStringList first;
  bool inFence = false;
  for (const QString &line : source.split(u'\n')) {
    if (isFenceLine(line)) {
      inFence = !inFence;
      first << line;
      continue;
    }
    if (inFence) {
      first << line;
      continue;
    }
    if (isHeading(line) && !first.isEmpty() && !first.last().trimmed().isEmpty()) first << QString();
    // A line with a pipe may be a table row, and a break inside it would destroy the table.
    if (line.contains(u'|')) {
      first << line;
      continue;
    }
    // The result is split again because it may hold several lines, and the second pass judges one
    // line at a time.
    first << splitGluedBlocks(line).split(u'\n');
  }

  // Second pass: blank lines around headings and bold lines, list nesting, trailing blanks.
  static const QRegularExpression boldOnly = text::ecmaRegex(QStringLiteral("^\\*\\*[^*\\n]{1,80}\\*\\*$"));
  static const QRegularExpression shallowBullet = text::ecmaRegex(QStringLiteral("^[ \\t]{1,2}([-*+][ \\t]+\\S.*)$"));
  QStringList out;
  inFence = false;
  bool afterNumbered = false;  // the last list line was a numbered item or a bullet nested under one
  for (const QString &line : std::as_const(first)) {
    if (isFenceLine(line)) {
      inFence = !inFence;
      out << line;
      afterNumbered = false;
      continue;
    }
    if (inFence || line.contains(u'|')) {
      out << line;
      continue;
    }
    if (line.trimmed().isEmpty()) {
      out << QString();
      continue;
    }
    const QString t = line.trimmed();
    // A line that is nothing but bold text of up to 80 characters is treated as a heading.
    if (isHeading(line) || (t.startsWith(QLatin1String("**")) && boldOnly.match(t).hasMatch())) {
      if (!out.isEmpty() && !out.last().isEmpty()) out << QString();
      // The blank line after is added without looking ahead. If the source already had one, the
      // final loop removes the surplus.
      out << t << QString();
      afterNumbered = false;
      continue;
    }
    if (isNumberedLine(line)) {
      // Without the blank line, a numbered item right after a bullet could be read as part of the
      // bullet list.
      if (!out.isEmpty() && isBulletLine(out.last())) out << QString();
      QString kept = line;
      while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
      out << kept;
      afterNumbered = true;
      continue;
    }
    if (afterNumbered && isBulletLine(line)) {
      const auto m = shallowBullet.match(line);
      // The text of "1. " starts at column three, so a bullet indented by one or two spaces would
      // not nest there; it is moved to three. Unindented and deeper bullets keep their indent.
      QString kept = m.hasMatch() ? QStringLiteral("   ") + m.captured(1) : line;
      while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
      out << kept;
      continue;
    }
    // Plain text ends the numbered context. Blank lines and lines with a pipe leave it set, so
    // bullets after them still count as nested.
    afterNumbered = false;
    QString kept = line;
    while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
    out << kept;
  }
  // Runs of three or more line feeds become two.
  const QString joined = out.join(u'\n');
  QString result;
  result.reserve(joined.size());
  int feeds = 0;
  for (const QChar c : joined) {
    // Any other character resets the count. Four feeds in a row yield two, which is one blank
    // line.
    feeds = c == u'\n' ? feeds + 1 : 0;
    if (feeds <= 2) result.append(c);
  }
  return result;
}

// ---- thinking summaries ----

QString normalizeAiChatThinkingSummaryForDisplay(const QString &value) {
  // Strips the list marker before the emphasis, since the emphasis may start only after it: "1.
  // **分析数据**" becomes "分析数据".
  QString s = trimmed(value);
  static const QRegularExpression marker = text::ecmaRegex(QStringLiteral("^(?:[-*•·+][ \\t]+|\\d{1,3}[.)、][ \\t]*)"));
  s = trimmed(s.remove(marker));
  static const QRegularExpression emphasis = text::ecmaRegex(QStringLiteral("^[*_`]+|[*_`]+$"));
  s = trimmed(s.remove(emphasis));
  if (s.isEmpty()) return {};

  const QString lower = s.toLower();
  static const QRegularExpression technical = text::ecmaRegex(
      QStringLiteral("\\b[a-z]+(?:_[a-z0-9]+)+\\b|[{}\\[\\]]\\s*\"|/tmp/|\\\\temp\\\\|context_id|file_id|org_member:|"
                     "\\b(?:tool|function|model|gpt|llm|router|routing|prompt|api)\\b"),
      true);
  // A summary that shows internals is replaced as a whole, not edited. "calling search_docs"
  // matches through its underscore name, and "search" then selects the knowledge-base sentence.
  if (technical.match(s).hasMatch()) {
    static const QStringList kSearch = {QStringLiteral("search"), QStringLiteral("retriev"), QStringLiteral("knowledge"),
                                        QStringLiteral("kb"),     QStringLiteral("检索"),    QStringLiteral("知识库")};
    for (const QString &word : kSearch) {
      if (lower.contains(word)) return QStringLiteral("我正在检索知识库...");
    }
    return QStringLiteral("我正在处理相关信息...");
  }
  return s;
}

QStringList normalizeAiChatThinkingSummariesForDisplay(const QStringList &summaries) {
  QStringList out;
  for (const QString &s : summaries) {
    const QString n = normalizeAiChatThinkingSummaryForDisplay(s);
    // Duplicates are judged after normalising, so several technical summaries that map to the same
    // sentence appear once, at the place of the first.
    if (!n.isEmpty() && !out.contains(n)) out << n;
  }
  return out;
}

QStringList normalizeAiChatThinkingSummariesForDisplay(const Json &summaries) {
  QStringList texts;
  if (!summaries.is_array()) return texts;
  // A null entry becomes an empty string, which the list overload drops. A value that is no array
  // gives an empty list.
  for (const Json &item : summaries) texts << (item.is_null() ? QString() : json::toText(&item));
  return normalizeAiChatThinkingSummariesForDisplay(texts);
}

// ---- friendly errors ----

QString _truncateThinkingHeader(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return QStringLiteral("正在处理...");
  // Nine code units are kept before the dots; a text of exactly nine is left whole.
  return t.size() > 9 ? t.left(9) + QStringLiteral("...") : t;
}

// Turns a status code or raw text into a message for the user. A listed status decides alone; for
// other codes, or none, the text is searched from the specific causes to the generic ones.
QString _friendlyErrorMessageFromRaw(const QString &raw, std::optional<int> statusCode) {
  const QString generic = QString::fromUtf16(kAiChatGenericErrorText);
  if (statusCode) {
    switch (*statusCode) {
      case 400: return QStringLiteral("提交内容有误，请检查后重试。");
      case 401: return QStringLiteral("登录状态已失效，请重新登录。");
      case 403: return QStringLiteral("此操作不可用。");
      case 404: return generic;
      case 408: return QStringLiteral("请求超时，请稍后重试。");
      case 413: return QStringLiteral("提交内容过大，请精简后重试。");
      case 429: return QStringLiteral("请求过于频繁，请稍后再试。");
      case 500: case 502: case 503: case 504: return generic;
      default: break;
    }
  }
  QString text = trimmed(raw);
  if (text.isEmpty() || text.toLower() == u"null") return generic;
  static const QRegularExpression marker =
      text::ecmaRegex(QStringLiteral("^\\[?错误[:：]") + text::kEcmaSpace.toString() + QStringLiteral("*"));
  const QString withoutMarker = trimmed(QString(text).remove(marker));
  // If the text is nothing but the marker, it is kept, so the later tests never work on an empty
  // string.
  if (!withoutMarker.isEmpty()) text = withoutMarker;
  const QString lower = text.toLower();
  const auto any = [](const QString &in, std::initializer_list<const char16_t *> words) {
    for (const char16_t *w : words) {
      if (in.contains(QStringView(w))) return true;
    }
    return false;
  };
  // Comes before the timeout test: "HTTPSConnectionPool: Read timed out" fits both and is reported
  // as a network problem.
  if (any(lower, {u"httpsconnectionpool", u"httpconnectionpool", u"max retries exceeded", u"newconnectionerror",
                  u"failed to establish a new connection"}))
    return QStringLiteral("网络连接不稳定，请检查网络后重试。");
  if (any(lower, {u"readtimeout", u"connecttimeout", u"timed out", u"timeout"}))
    return QStringLiteral("请求超时，请稍后重试。");
  if (any(lower, {u"name or service not known", u"temporary failure in name resolution", u"getaddrinfo failed",
                  u"nodename nor servname"}))
    return QStringLiteral("网络连接异常，请检查网络后重试。");
  if (any(lower, {u"ssl", u"certificate", u"tls"})) return QStringLiteral("网络连接失败，请稍后重试。");
  // The number tests must stay above the generic list, whose "http " would otherwise catch "HTTP
  // 429" and lose the advice to wait.
  if (any(lower, {u"413", u"payload too large"})) return QStringLiteral("提交内容过大，请精简后重试。");
  if (any(lower, {u"429", u"rate limit"})) return QStringLiteral("请求过于频繁，请稍后再试。");
  if (any(lower, {u"api", u"endpoint", u"http ", u"status code", u"response", u"payload", u"session_id",
                  u"context_id", u"identity", u"permission", u"token", u"database", u"migration", u"server",
                  u"backend", u"gateway", u"internal"}))
    return generic;
  if (any(text, {u"接口", u"身份上下文", u"权限", u"令牌", u"数据库", u"迁移", u"服务器", u"服务端", u"后端", u"网关",
                 u"内部错误", u"错误事件", u"解析响应", u"游客凭证", u"会话凭证", u"诊断", u"服务准备", u"暂未开放",
                 u"未启用"}))
    return generic;
  if (any(lower, {u"sqlstate", u"errorkey", u"diagnosticid", u"businesswritewindow", u"readonly=", u"windowendsat",
                  u"traceback", u"stack trace", u"fatal error", u"exception:"}))
    return generic;
  static const QRegularExpression asciiOnly(QStringLiteral("^[\\x00-\\x7F]+$"));
  // Text with no character outside ASCII is not shown; only messages with other characters, such
  // as Chinese ones, get past this line.
  if (asciiOnly.match(text).hasMatch()) return generic;
  return text.size() > 120 ? text.left(120) : text;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, since rethrowing a null one is undefined.
QString _friendlyErrorMessageFromException(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const net::HttpError &e) {
    switch (e.kind()) {
      case net::HttpFailure::Timeout: return QStringLiteral("请求超时，请稍后重试。");
      case net::HttpFailure::Socket:
      case net::HttpFailure::Tls: return QStringLiteral("网络连接失败，请稍后重试。");
      default: return QString::fromUtf16(kAiChatGenericErrorText);
    }
  } catch (const api::ApiException &e) {
    const qint64 code = e.errorCode();
    // Only codes from 400 to 599 are passed on as an HTTP status. Others, such as 1001, are left
    // out and the message text decides.
    return _friendlyErrorMessageFromRaw(e.message(), code >= 400 && code < 600 ? std::optional<int>(int(code))
                                                                                : std::nullopt);
  } catch (const std::exception &e) {
    return _friendlyErrorMessageFromRaw(QString::fromUtf8(e.what()));
  } catch (...) {
    return QString::fromUtf16(kAiChatGenericErrorText);
  }
}

}  // namespace veltro::chat
