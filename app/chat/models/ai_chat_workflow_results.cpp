#include "chat/models/ai_chat_workflow_results.h"

#include "foundation/text/text_patterns.h"
#include "charts/models/ai_chart_spec.h"

#include <QSet>
#include <algorithm>
#include <QUrl>
#include <limits>

namespace veltro::chat {

namespace {

using text::ecmaRegex;
using text::trimEcma;

QString sp() { return text::kEcmaSpace.toString(); }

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

QString removeLeading(const QString &text, const QRegularExpression &re) {
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? text.mid(m.capturedEnd()) : text;
}

}  // namespace

QString sanitizeTrustedAiChatWorkflowResultMarkdown(const QString &input) {
  const auto removed = [](char16_t c) { return (c <= 0x1F && c != u'\t' && c != u'\n') || c == 0x7F; };
  // Most results need no change but the trim: then the text is shared, not copied.
  const bool clean = std::none_of(input.cbegin(), input.cend(), [&](QChar c) { return removed(c.unicode()); });
  if (clean) {
    qsizetype b = 0;
    qsizetype e = input.size();
    while (b < e && text::isTrimSpace(input.at(b).unicode())) ++b;
    while (e > b && text::isTrimSpace(input.at(e - 1).unicode())) --e;
    return b == 0 && e == input.size() ? input : input.sliced(b, e - b);
  }
  QString out(input.size(), Qt::Uninitialized);
  QChar *to = out.data();
  const QChar *from = input.constData();
  const qsizetype n = input.size();
  qsizetype written = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = from[i].unicode();
    if (c == u'\r') {
      to[written++] = QChar(u'\n');
      if (i + 1 < n && from[i + 1] == u'\n') ++i;
      continue;
    }
    if (removed(c)) continue;
    to[written++] = from[i];
  }
  out.truncate(written);
  return trimEcma(out);
}

bool _workflowResultLineIsFence(const QString &line) {
  static const QRegularExpression re = ecmaRegex(QStringLiteral("^(?:`{3,}|~{3,})"));
  const QString t = trimEcma(line);
  return (t.startsWith(u'`') || t.startsWith(u'~')) && re.match(t).hasMatch();
}

QStringList _workflowResultLinesOutsideFences(const QStringList &lines) {
  QStringList out;
  QString open;
  for (const QString &line : lines) {
    const QRegularExpressionMatch m = fenceMatch(line);
    if (open.isEmpty()) {
      if (m.hasMatch()) {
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
  return !open.isEmpty();
}

std::optional<QStringList> _workflowResultTableCells(const QString &line) {
  QString t = trimEcma(line);
  if (t.isEmpty() || !t.contains(u'|')) return std::nullopt;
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
  if (!t.isEmpty() && (t.at(0) == u'-' || t.at(0) == u'+' || t.at(0) == u'*' || (t.at(0) >= u'0' && t.at(0) <= u'9'))) {
    t = removeLeading(t, list);
  }
  const auto isRunMark = [](QChar c) { return c == u'*' || c == u'_' || c == u'~' || c == u'`'; };
  if (!t.isEmpty() && isRunMark(t.front())) t = removeLeading(t, leadRun);
  if (!t.isEmpty() && isRunMark(t.back())) {
    const QRegularExpressionMatch m = tailRun.match(t);
    if (m.hasMatch()) t.truncate(m.capturedStart());
  }
  return trimEcma(t);
}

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
  return key.isEmpty() || texts.contains(key) || announcement.match(key).hasMatch();
}

namespace {

// The rules above on views of the lines, without a copy per line: a result may be a megabyte.

QStringView trimmedView(QStringView t) {
  qsizetype b = 0;
  qsizetype e = t.size();
  while (b < e && text::isTrimSpace(t.at(b).unicode())) ++b;
  while (e > b && text::isTrimSpace(t.at(e - 1).unicode())) --e;
  return t.sliced(b, e - b);
}

// The marker of a fence line (up to three spaces, then three or more backticks or tildes): its
// character and length, and the rest of the line; none for another line.
struct Fence {
  QChar marker;
  qsizetype length = 0;
  QStringView rest;
};
std::optional<Fence> fenceOf(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && i < 3 && line.at(i) == u' ') ++i;
  if (i >= line.size() || (line.at(i) != u'`' && line.at(i) != u'~')) return std::nullopt;
  const QChar c = line.at(i);
  qsizetype j = i;
  while (j < line.size() && line.at(j) == c) ++j;
  if (j - i < 3) return std::nullopt;
  return Fence{c, j - i, line.sliced(j)};
}

bool closesFence(const Fence &open, const Fence &line) {
  return line.marker == open.marker && line.length >= open.length && trimmedView(line.rest).isEmpty();
}

// The trimmed line is a fence line ("```" or "~~~" at its start).
bool isFenceLine(QStringView trimmed) {
  if (trimmed.size() < 3) return false;
  const QChar c = trimmed.at(0);
  return (c == u'`' || c == u'~') && trimmed.at(1) == c && trimmed.at(2) == c;
}

bool isDelimiterCell(QStringView cell) {
  qsizetype b = 0;
  qsizetype e = cell.size();
  if (b < e && cell.at(b) == u':') ++b;
  if (e > b && cell.at(e - 1) == u':') --e;
  if (e - b < 3) return false;
  for (qsizetype i = b; i < e; ++i) {
    if (cell.at(i) != u'-') return false;
  }
  return true;
}

// Calls `f` with each trimmed cell of a table row until it answers false; false for a line
// without "|" (no cells).
template <typename F>
bool forEachCell(QStringView line, F f) {
  QStringView t = trimmedView(line);
  if (t.isEmpty() || !t.contains(u'|')) return false;
  if (t.startsWith(u'|')) t = t.sliced(1);
  if (t.endsWith(u'|')) t.chop(1);
  qsizetype start = 0;
  for (qsizetype i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t.at(i) == u'|') {
      if (!f(trimmedView(t.sliced(start, i - start)))) return true;
      start = i + 1;
    }
  }
  return true;
}

bool isDelimiterRowView(QStringView line) {
  bool all = true;
  return forEachCell(line, [&](QStringView cell) { return all = isDelimiterCell(cell); }) && all;
}

// Whether `delimiter` is a table's delimiter row under a real header with no row after it (`next`
// absent at the end of the text).
bool isHeaderOnlyAt(QStringView header, QStringView delimiter, const QStringView *next) {
  if (!delimiter.contains(u'-') || !isDelimiterRowView(delimiter)) return false;
  bool real = false;
  if (!forEachCell(header, [&](QStringView cell) { return !(real = !cell.isEmpty()); }) || !real) return false;
  if (next == nullptr || trimmedView(*next).isEmpty()) return true;
  bool allEmpty = true;
  if (!forEachCell(*next, [&](QStringView cell) { return allEmpty = cell.isEmpty(); })) return true;  // no cells
  return allEmpty || isDelimiterRowView(*next);
}

const QString kCodeBlock = QStringLiteral("code block");

bool isHeadingLine(QStringView last) {
  if (last.startsWith(u'>')) {
    qsizetype i = 1;
    while (i < last.size() && text::isEcmaSpace(last.at(i).unicode())) ++i;
    last = last.sliced(i);
  }
  qsizetype hashes = 0;
  while (hashes < last.size() && last.at(hashes) == u'#') ++hashes;
  if (hashes < 1 || hashes > 6) return false;
  return hashes == last.size() || text::isEcmaSpace(last.at(hashes).unicode());
}

// Characters the plain-line reduction may take off a line's ends; a line holding any other keeps
// it, and then the joined text is more than markup.
bool isReducible(QChar c) {
  const char16_t u = c.unicode();
  return u == u'#' || u == u'>' || u == u'-' || u == u'+' || u == u'*' || (u >= u'0' && u <= u'9') || u == u'.' ||
         u == u')' || u == u'_' || u == u'~' || u == u'`' || text::isEcmaSpace(u) || text::isTrimSpace(u);
}

}  // namespace

bool aiChatWorkflowResultMarkdownIsIncomplete(const QString &markdown) {
  static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression announcementEnd = ecmaRegex(
      QStringLiteral("(?:^|[，,。；;:：") + text::kEcmaSpaceClass.toString() +
      QStringLiteral("])(?:具体|主要)?(?:分析|处理)?(?:结果|发现|结论|明细|内容)(?:如下|为)\\z"));

  QString withoutComments;
  QStringView textValue = markdown;
  // A character search first: a search for the whole marker is slower over a megabyte.
  const auto hasComment = [&markdown] {
    for (qsizetype at = markdown.indexOf(u'<'); at >= 0; at = markdown.indexOf(u'<', at + 1)) {
      if (QStringView(markdown).sliced(at).startsWith(u"<!--")) return true;
    }
    return false;
  };
  if (hasComment()) {
    withoutComments = QString(markdown).remove(comment);
    textValue = withoutComments;
  }
  textValue = trimmedView(textValue);
  if (textValue.isEmpty()) return true;

  // One pass over the lines. Outside fences (a fenced block counts as one line "code block"):
  // a header-only table (three lines in view) and the last non-blank line. The content lines
  // (trimmed, neither blank nor a fence line): whether one is no placeholder, and whether one holds
  // a character the plain-line reduction never takes off.
  std::optional<Fence> open;
  QStringView before;   // the outside line before `previous`
  QStringView previous;  // the last outside line
  qsizetype outsideCount = 0;
  QStringView lastOutside;  // trimmed, non-blank
  qsizetype contentCount = 0;
  bool someNotPlaceholder = false;
  bool surelyMoreThanMarkup = false;
  const auto addOutside = [&](QStringView line) {
    if (outsideCount >= 2 && isHeaderOnlyAt(before, previous, &line)) return true;
    before = previous;
    previous = line;
    ++outsideCount;
    if (const QStringView t = trimmedView(line); !t.isEmpty()) lastOutside = t;
    return false;
  };
  for (qsizetype start = 0;;) {
    const qsizetype end = textValue.indexOf(u'\n', start);
    const QStringView line = textValue.sliced(start, (end < 0 ? textValue.size() : end) - start);
    const std::optional<Fence> fence = fenceOf(line);
    if (!open) {
      if (fence) open = fence;
      if (addOutside(fence ? QStringView(kCodeBlock) : line)) return true;
    } else if (fence && closesFence(*open, *fence)) {
      open.reset();
    }
    const QStringView t = trimmedView(line);
    if (!t.isEmpty() && !isFenceLine(t)) {
      ++contentCount;
      if (!someNotPlaceholder) someNotPlaceholder = !_workflowResultLineIsPlaceholder(t.toString());
      if (!surelyMoreThanMarkup) {
        surelyMoreThanMarkup = std::any_of(t.cbegin(), t.cend(), [](QChar c) { return !isReducible(c); });
      }
    }
    if (end < 0) break;
    start = end + 1;
  }
  if (open) return true;
  if (outsideCount >= 2 && isHeaderOnlyAt(before, previous, nullptr)) return true;
  if (isHeadingLine(lastOutside)) return true;
  if (contentCount == 0 || !someNotPlaceholder) return true;

  // The content lines again, from the end; all of them when the whole text is needed.
  const auto contentFromEnd = [&](qsizetype enough) {
    QList<QStringView> lines;
    qsizetype size = 0;
    for (qsizetype end = textValue.size(); end >= 0 && size < enough;) {
      const qsizetype nl = end == 0 ? -1 : textValue.lastIndexOf(u'\n', end - 1);
      const QStringView t = trimmedView(textValue.sliced(nl + 1, end - nl - 1));
      if (!t.isEmpty() && !isFenceLine(t)) {
        lines.prepend(t);
        size += t.size() + 1;
      }
      if (nl < 0) break;
      end = nl;
    }
    return lines;
  };
  const auto plainJoined = [](const QList<QStringView> &lines) {
    QStringList plain;
    plain.reserve(lines.size());
    for (const QStringView line : lines) plain.append(_workflowResultPlainLine(line.toString()));
    return plain.join(u' ');
  };
  if (!surelyMoreThanMarkup) {
    const QString joined = trimEcma(plainJoined(contentFromEnd(std::numeric_limits<qsizetype>::max())));
    if (std::all_of(joined.cbegin(), joined.cend(), isMarkupChar)) return true;
  }

  // Only the tail can announce a result that never came (at most 9 characters with the separator
  // before them): the phrase key of the last kilobyte of the joined plain lines decides when it is
  // long enough that its own start cannot reach the end.
  constexpr qsizetype kTail = 1024;
  const QList<QStringView> last = contentFromEnd(kTail);
  const QString tail = plainJoined(last);
  if (last.size() < contentCount || tail.size() > 4 * kTail) {
    const QString key = _workflowResultPhraseKey(tail.right(kTail));
    if (key.size() >= 32) return announcementEnd.match(key).hasMatch();
    const QString all = plainJoined(contentFromEnd(std::numeric_limits<qsizetype>::max()));
    return announcementEnd.match(_workflowResultPhraseKey(trimEcma(all))).hasMatch();
  }
  return announcementEnd.match(_workflowResultPhraseKey(trimEcma(tail))).hasMatch();
}

bool aiChatWorkflowChartIsUsable(const Json &chart) {
  if (!chart.is_object()) return false;
  try {
    const charts::AiChartSpec spec = charts::AiChartSpec::readUnvalidated(chart);
    return spec.validate().isValid() && spec.hasRenderableData();
  } catch (const std::exception &) {
    return false;
  }
}

bool aiChatWorkflowHasInlineChartResult(const AiChatWorkflow &workflow) {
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
  return !aiChatWorkflowResultMarkdownIsIncomplete(sanitizeTrustedAiChatWorkflowResultMarkdown(workflow.resultSummary));
}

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
  if (!url.userName().isEmpty() || !url.password().isEmpty() || trimmed.section(u'/', 2, 2).contains(u'@')) {
    return std::nullopt;
  }
  return trimmed;
}

}  // namespace veltro::chat
