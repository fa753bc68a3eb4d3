/*
 * Judges whether a finished workflow has something worth showing: a download, a drawable chart or
 * a complete Markdown text. The text is first reduced to plain line feeds, then split into lines
 * and searched for signs of a broken-off answer, such as an open code fence, a table without rows,
 * a closing heading or phrases that only announce a result. Fenced code is hidden from the table
 * and heading tests but counts as content later. A separate function filters links by scheme and
 * authority.
 */
#include "models/chat/ai_chat_workflow_results.h"

#include "foundation/text/text_patterns.h"
#include "models/charts/ai_chart_spec.h"

#include <QSet>
#include <algorithm>
#include <QUrl>

namespace veltro::chat {

namespace {

using text::ecmaRegex;
using text::trimEcma;

QString sp() { return text::kEcmaSpace.toString(); }

// Group 1 is the run of marks and group 2 the rest of the line, both of which fenceCloses needs.
// More than three leading spaces make it no fence.
const QRegularExpression &fencePattern() {
  static const QRegularExpression re = ecmaRegex(QStringLiteral("^[ ]{0,3}(`{3,}|~{3,})(.*)\\z"));
  return re;
}

// Most lines cannot be fences: only run the pattern on those that start like one.
bool mayBeFence(const QString &line) {
  qsizetype i = 0;
  while (i < line.size() && i < 3 && line.at(i) == u' ') ++i;
  return i < line.size() && (line.at(i) == u'`' || line.at(i) == u'~');
}

// A line that fails the cheap test gives a default match, whose hasMatch is false, so callers
// treat both cases alike.
QRegularExpressionMatch fenceMatch(const QString &line) {
  return mayBeFence(line) ? fencePattern().match(line) : QRegularExpressionMatch();
}

bool isMarkupChar(QChar c) {
  return c == u'#' || c == u'*' || c == u'_' || c == u'`' || c == u'>' || c == u'-' || text::isEcmaSpace(c.unicode());
}

bool isBlank(const QString &line) { return text::isBlankEcma(line); }

// A line matched by the fence pattern closes the open fence only with the same character, at least
// as long, and nothing after it.
bool fenceCloses(const QString &openMarker, const QRegularExpressionMatch &m) {
  // The marker must not be empty and the match must have succeeded, since both first characters
  // are read. A fence opened with four backticks is not closed by three, and "```json" never
  // closes one.
  const QString marker = m.captured(1);
  return marker.at(0) == openMarker.at(0) && marker.size() >= openMarker.size() &&
         trimEcma(m.captured(2)).isEmpty();
}

bool isDelimiterRow(const std::optional<QStringList> &cells) {
  if (!cells || cells->isEmpty()) return false;
  for (const QString &cell : *cells) {
    if (!_workflowResultLineIsTableDelimiter(cell)) return false;
  }
  return true;
}

// Works only with patterns anchored at the start; with others, the text before the match would be
// lost as well.
QString removeLeading(const QString &text, const QRegularExpression &re) {
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? text.mid(m.capturedEnd()) : text;
}

}  // namespace

// Changes only line ends and control characters; the Markdown itself stays. "a", CRLF, "b", CR,
// "c" becomes three lines joined by line feeds, the only separator the checks below split on.
QString sanitizeTrustedAiChatWorkflowResultMarkdown(const QString &input) {
  QString out;
  out.reserve(input.size());
  for (qsizetype i = 0; i < input.size(); ++i) {
    const char16_t c = input.at(i).unicode();
    if (c == u'\r') {
      out.append(QChar(u'\n'));
      if (i + 1 < input.size() && input.at(i + 1) == u'\n') ++i;
      continue;
    }
    if ((c <= 0x1F && c != u'\t' && c != u'\n') || c == 0x7F) continue;
    out.append(QChar(c));
  }
  return trimEcma(out);
}

bool _workflowResultLineIsFence(const QString &line) {
  static const QRegularExpression re = ecmaRegex(QStringLiteral("^(?:`{3,}|~{3,})"));
  const QString t = trimEcma(line);
  return (t.startsWith(u'`') || t.startsWith(u'~')) && re.match(t).hasMatch();
}

// Replaces each fenced block by one ordinary line. Hash marks and pipes inside code then cannot
// pass for headings or tables, while a heading followed by code still has something after it.
QStringList _workflowResultLinesOutsideFences(const QStringList &lines) {
  QStringList out;
  QString open;
  for (const QString &line : lines) {
    const QRegularExpressionMatch m = fenceMatch(line);
    if (open.isEmpty()) {
      if (m.hasMatch()) {
        // The opening marker is kept because only a matching one ends the block; other fence lines
        // inside are content.
        open = m.captured(1);
        out.append(QStringLiteral("code block"));
      } else {
        out.append(line);
      }
    } else if (m.hasMatch() && fenceCloses(open, m)) {
      open.clear();
    }
  }
  return out;
}

bool _workflowResultMarkdownHasUnclosedFence(const QStringList &lines) {
  QString open;
  for (const QString &line : lines) {
    const QRegularExpressionMatch m = fenceMatch(line);
    if (!m.hasMatch()) continue;
    if (open.isEmpty()) {
      open = m.captured(1);
    } else if (fenceCloses(open, m)) {
      open.clear();
    }
  }
  // A marker left over at the end means that the text stopped inside a code block.
  return !open.isEmpty();
}

std::optional<QStringList> _workflowResultTableCells(const QString &line) {
  QString t = trimEcma(line);
  if (t.isEmpty() || !t.contains(u'|')) return std::nullopt;
  // The outer pipes go before the split, or "| a | b |" would gain an empty cell at each end. A
  // lone "|" gives one empty cell.
  if (t.startsWith(u'|')) t.remove(0, 1);
  if (t.endsWith(u'|')) t.chop(1);
  QStringList cells = t.split(u'|');
  for (QString &cell : cells) cell = trimEcma(cell);
  return cells;
}

bool _workflowResultLineIsTableDelimiter(const QString &cell) {
  static const QRegularExpression re = ecmaRegex(QStringLiteral("^:?-{3,}:?\\z"));
  return re.match(cell).hasMatch();
}

bool _workflowResultMarkdownHasHeaderOnlyTable(const QStringList &lines) {
  // Line i is the candidate delimiter row and line i - 1 its header, so the search starts at 1.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    // Cheap pre-check: a delimiter row holds a hyphen.
    if (!lines.at(i).contains(u'-')) continue;
    const std::optional<QStringList> row = _workflowResultTableCells(lines.at(i));
    if (!isDelimiterRow(row)) continue;
    const std::optional<QStringList> header = _workflowResultTableCells(lines.at(i - 1));
    if (!header) continue;
    bool realHeader = false;
    for (const QString &cell : *header) realHeader = realHeader || !cell.isEmpty();
    if (!realHeader) continue;
    // From here the header is real, and the table is empty if the text ends, or if a blank line, a
    // line without pipes, another delimiter row or a row of empty cells follows.
    if (i == lines.size() - 1) return true;
    const QString &next = lines.at(i + 1);
    if (isBlank(next)) return true;
    const std::optional<QStringList> nextCells = _workflowResultTableCells(next);
    if (!nextCells || isDelimiterRow(nextCells)) return true;
    bool allEmpty = true;
    for (const QString &cell : *nextCells) allEmpty = allEmpty && cell.isEmpty();
    if (allEmpty) return true;
  }
  return false;
}

bool _workflowResultMarkdownEndsWithHeading(const QStringList &lines) {
  static const QRegularExpression quote = ecmaRegex(QStringLiteral("^>") + sp() + QStringLiteral("*"));
  // Trimming has removed any space after the marks, so the end of the text is accepted as well and
  // a bare "##" counts as a heading.
  static const QRegularExpression heading = ecmaRegex(QStringLiteral("^#{1,6}(?:") + sp() + QStringLiteral("+|\\z)"));
  QString last;
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QString t = trimEcma(lines.at(i));
    if (!t.isEmpty()) {
      last = t;
      break;
    }
  }
  return heading.match(removeLeading(last, quote)).hasMatch();
}

// Takes off one heading, quote and list mark, in that order, then the emphasis at both ends: "> -
// **结果**" becomes "结果". Each step runs once, so "> # x" keeps its hash.
QString _workflowResultPlainLine(const QString &line) {
  static const QRegularExpression heading = ecmaRegex(QStringLiteral("^#{1,6}") + sp() + QStringLiteral("*"));
  static const QRegularExpression quote = ecmaRegex(QStringLiteral("^>") + sp() + QStringLiteral("*"));
  static const QRegularExpression list = ecmaRegex(QStringLiteral("^(?:[-+*]|\\d+[.)])") + sp() + QStringLiteral("+"));
  static const QRegularExpression leadRun = ecmaRegex(QStringLiteral("^(?:\\*\\*|__|~~|`)+"));
  static const QRegularExpression tailRun = ecmaRegex(QStringLiteral("(?:\\*\\*|__|~~|`)+\\z"));
  // Each pattern runs only where the text can start (or end) with its mark.
  QString t = trimEcma(line);
  if (t.startsWith(u'#')) t = removeLeading(t, heading);
  if (t.startsWith(u'>')) t = removeLeading(t, quote);
  // The list pattern needs white space after the mark, so "**bold**" and "3.5" pass this step
  // unchanged.
  if (!t.isEmpty() && (t.at(0) == u'-' || t.at(0) == u'+' || t.at(0) == u'*' || (t.at(0) >= u'0' && t.at(0) <= u'9'))) {
    t = removeLeading(t, list);
  }
  const auto isRunMark = [](QChar c) { return c == u'*' || c == u'_' || c == u'~' || c == u'`'; };
  if (!t.isEmpty() && isRunMark(t.front())) t = removeLeading(t, leadRun);
  if (!t.isEmpty() && isRunMark(t.back())) {
    const QRegularExpressionMatch m = tailRun.match(t);
    // The last character is only a hint: a single underscore at the end passes the check but
    // matches no run.
    if (m.hasMatch()) t.truncate(m.capturedStart());
  }
  return trimEcma(t);
}

// Makes phrases comparable: "**分析结果：**" loses its emphasis, then its closing colon, and becomes
// "分析结果". Lower case lets "NULL" meet the "null" entry of the placeholder set, whose entries must
// therefore be lower case.
QString _workflowResultPhraseKey(const QString &input) {
  static const QRegularExpression punct =
      ecmaRegex(QStringLiteral("[") + text::kEcmaSpaceClass.toString() + QStringLiteral(":：。.!！?？…]+\\z"));
  QString t = _workflowResultPlainLine(input);
  const QRegularExpressionMatch m = punct.match(t);
  if (m.hasMatch()) t.truncate(m.capturedStart());
  // Runs of white space become one space (a loop: a long text has very many runs).
  QString collapsed;
  collapsed.reserve(t.size());
  bool inSpace = false;
  for (const QChar c : std::as_const(t)) {
    if (text::isEcmaSpace(c.unicode())) {
      if (!inSpace) collapsed.append(u' ');
      inSpace = true;
    } else {
      collapsed.append(c);
      inSpace = false;
    }
  }
  return trimEcma(collapsed).toLower();
}

bool _workflowResultLineIsPlaceholder(const QString &line) {
  static const QSet<QString> texts = {
      QStringLiteral("-"),        QStringLiteral("无结果"),       QStringLiteral("暂无结果"),     QStringLiteral("暂无数据"),
      QStringLiteral("未生成结果"), QStringLiteral("未生成可用结果"), QStringLiteral("暂无可用结果"), QStringLiteral("暂无详细结果"),
      QStringLiteral("无详细结果"), QStringLiteral("结果生成中"),   QStringLiteral("结果待生成"),   QStringLiteral("null"),
      QStringLiteral("[]"),       QStringLiteral("{}")};
  static const QRegularExpression announcement = ecmaRegex(QStringLiteral(
      "^(?:(?:具体|主要)?(?:分析|处理)?(?:结果|发现|结论|明细|内容)(?:如下|为)?"
      "|以下(?:是|为)?(?:具体|主要)?(?:分析|处理)?(?:结果|发现|结论|明细|内容))\\z"));
  const QString key = _workflowResultPhraseKey(line);
  // An empty key means that the line held only marks or punctuation, which is no result either.
  return key.isEmpty() || texts.contains(key) || announcement.match(key).hasMatch();
}

bool aiChatWorkflowResultMarkdownIsIncomplete(const QString &markdown) {
  // The dot also matches line feeds here, so a comment over several lines is removed as one.
  static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression announcementEnd = ecmaRegex(
      QStringLiteral("(?:^|[，,。；;:：") + text::kEcmaSpaceClass.toString() +
      QStringLiteral("])(?:具体|主要)?(?:分析|处理)?(?:结果|发现|结论|明细|内容)(?:如下|为)\\z"));

  QString textValue = markdown;
  if (textValue.contains(QStringLiteral("<!--"))) textValue.remove(comment);
  textValue = trimEcma(textValue);
  if (textValue.isEmpty()) return true;
  const QStringList lines = textValue.split(u'\n');
  // This needs all lines; the filtered list below no longer contains the fences.
  if (_workflowResultMarkdownHasUnclosedFence(lines)) return true;
  const QStringList outside = _workflowResultLinesOutsideFences(lines);
  if (_workflowResultMarkdownHasHeaderOnlyTable(outside)) return true;
  if (_workflowResultMarkdownEndsWithHeading(outside)) return true;

  QStringList content;
  // Runs over the full lines again, so code inside a fence counts as content while the fence lines
  // do not.
  for (const QString &line : lines) {
    const QString t = trimEcma(line);
    if (!t.isEmpty() && !_workflowResultLineIsFence(t)) content.append(t);
  }
  if (content.isEmpty()) return true;
  bool allPlaceholders = true;
  for (const QString &line : content) {
    // One line that is no placeholder is enough to go on; "暂无数据" beside real text does no harm.
    if (!_workflowResultLineIsPlaceholder(line)) {
      allPlaceholders = false;
      break;
    }
  }
  if (allPlaceholders) return true;

  QStringList plain;
  plain.reserve(content.size());
  for (const QString &line : content) plain.append(_workflowResultPlainLine(line));
  const QString joined = trimEcma(plain.join(u' '));
  // Catches marks that the plain-line step leaves over: "***" loses one pair and keeps "*", which
  // is no listed placeholder. An empty text also gives true.
  if (std::all_of(joined.cbegin(), joined.cend(), isMarkupChar)) return true;
  // Only the tail can announce a result that never came: the phrase key of the last part suffices,
  // but the rule speaks of the whole joined text, so take its key.
  return announcementEnd.match(_workflowResultPhraseKey(joined)).hasMatch();
}

bool aiChatWorkflowChartIsUsable(const Json &chart) {
  if (!chart.is_object()) return false;
  try {
    // Reading may throw on malformed data; such a chart counts as unusable and does not stop the
    // caller's loop over the others.
    const charts::AiChartSpec spec = charts::AiChartSpec::readUnvalidated(chart);
    return spec.validate().isValid() && spec.hasRenderableData();
  } catch (const std::exception &) {
    return false;
  }
}

bool aiChatWorkflowHasInlineChartResult(const AiChatWorkflow &workflow) {
  // The inline form requires a completed workflow, whereas the usable-result test below does not
  // look at the status.
  if (workflow.status != AiChatWorkflowStatus::completed || !workflow.charts.is_array()) return false;
  for (const Json &chart : workflow.charts) {
    if (aiChatWorkflowChartIsUsable(chart)) return true;
  }
  return false;
}

bool aiChatWorkflowHasUsableResult(const AiChatWorkflow &workflow) {
  if (!workflow.downloadableArtifacts().isEmpty()) return true;
  if (workflow.charts.is_array()) {
    for (const Json &chart : workflow.charts) {
      if (aiChatWorkflowChartIsUsable(chart)) return true;
    }
  }
  // The text is judged last, and sanitised first, because the check splits on line feeds only.
  return !aiChatWorkflowResultMarkdownIsIncomplete(sanitizeTrustedAiChatWorkflowResultMarkdown(workflow.resultSummary));
}

// Accepts only an absolute https link with a host and no user data, and returns the trimmed text
// itself rather than a form rebuilt by QUrl. No value means that the link is refused.
std::optional<QString> safeAiChatWorkflowMarkdownLink(const std::optional<QString> &link) {
  const QString trimmed = trimEcma(link.value_or(QString()));
  if (trimmed.isEmpty()) return std::nullopt;
  for (const QChar c : trimmed) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return std::nullopt;
  }
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  if (url.scheme().toLower() != u"https") return std::nullopt;
  if (url.authority().isEmpty() || url.host().isEmpty()) return std::nullopt;
  // Split at slashes, field 2 is the raw authority. Looking there for "@" also catches an empty
  // user name, which the QUrl getters report as absent.
  if (!url.userName().isEmpty() || !url.password().isEmpty() || trimmed.section(u'/', 2, 2).contains(u'@')) {
    return std::nullopt;
  }
  return trimmed;
}

}  // namespace veltro::chat
