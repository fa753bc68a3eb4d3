/*
 * Turns an answer's raw Markdown into text fit for rendering: broken tables are rebuilt, list and
 * block spacing is settled, an open code fence is closed in final mode and runs of blank lines
 * shrink to one. _sanitizeMarkdownForRender is the one pass behind every path here; the finished
 * answer may run it twice, an answer being typed runs it in streaming mode. The streaming class
 * avoids repeating that work by caching the sanitised text up to a safe break, and depends on each
 * call bringing the earlier text with more appended; anything else drops the cache.
 */
#include "expert/widgets/ai_expert_markdown.h"

#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace veltro::expert {

namespace {

QString trim(const QString &text) { return text::trimEcma(text); }

// Trims the right end alone, since blanks at the start of a text can be Markdown indentation.
QString rightTrimmed(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text::isTrimSpace(text.at(end - 1).unicode())) --end;
  return text.left(end);
}

// A line of a table block: a "|" and something besides pipes and blanks.
bool isTableBlockLine(const QString &line) {
  if (!line.contains(u'|')) return false;
  QString rest = trim(line);
  rest.remove(u'|');
  return !trim(rest).isEmpty();
}

}  // namespace

QString _escapeTableCell(const QString &cell) {
  // The lookbehind skips a pipe that already has a backslash: a|b becomes a\|b, while a\|b stays
  // as it is.
  static const QRegularExpression unescapedPipe(QStringLiteral("(?<!\\\\)\\|"));
  QString out = cell;
  out.replace(unescapedPipe, QStringLiteral("\\|"));
  // A table row is one line of text, so a line break inside a cell would end the row early.
  out.replace(u'\n', u' ');
  return trim(out);
}

// count is a minimum: short rows are padded with empty cells, longer ones are not cut. The table
// repair passes its widest row's size, so there every row comes out equally long.
QStringList _normalizeTableCells(const QStringList &cells, int count) {
  QStringList out;
  out.reserve(std::max<qsizetype>(count, cells.size()));
  for (const QString &cell : cells) out << trim(cell);
  while (out.size() < count) out << QString();
  return out;
}

QString _buildMarkdownTableRow(const QStringList &cells) {
  QStringList escaped;
  escaped.reserve(cells.size());
  for (const QString &cell : cells) escaped << _escapeTableCell(cell);
  return QStringLiteral("| ") + escaped.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

// An empty result means the block cannot be made into a table, and the caller then keeps the
// original lines. Rows of cells a, b and 1, 2, 3 give a count of 3: the header gains an empty
// third cell, a three-column separator follows, then the second row.
QStringList _repairMalformedTableBlock(const QStringList &lines, bool streaming) {
  if (lines.size() < 2) return {};
  QList<QStringList> rows;
  for (const QString &line : lines) {
    const QStringList cells = chat::_splitMarkdownTableRow(line);
    if (std::any_of(cells.begin(), cells.end(), [](const QString &cell) { return !text::isBlankEcma(cell); })) rows << cells;
  }
  if (rows.size() < 2) return {};
  int count = 0;
  for (const QStringList &row : rows) count = std::max(count, int(row.size()));
  if (count < 2) return {};
  QStringList out{_buildMarkdownTableRow(_normalizeTableCells(rows.first(), count)), chat::_buildMarkdownTableSeparator(count)};
  // A separator in second place is skipped because a fresh one of the right width has just been
  // written; without one, the second row is already data.
  const qsizetype bodyStart = chat::_isMarkdownSeparatorCells(rows.at(1)) ? 2 : 1;
  for (qsizetype i = bodyStart; i < rows.size(); ++i) out << _buildMarkdownTableRow(_normalizeTableCells(rows.at(i), count));
  // Fewer than three lines means a header and separator with no body, so a finished table gets one
  // empty row.
  if (out.size() < 3 && !streaming) out << _buildMarkdownTableRow(QStringList(count, QString()));
  return out;
}

QString _sanitizeMarkdownForRender(const QString &input, bool streaming) {
  const QString text = chat::normalizeAiChatMarkdownBlockBoundaries(input);
  if (text::isBlankEcma(text)) return {};
  const QStringList lines = text.split(u'\n');
  QStringList out;
  out.reserve(lines.size());
  // The loop header has no increment: a plain line moves i by one, a table block moves it to the
  // block's end.
  for (qsizetype i = 0; i < lines.size();) {
    if (!isTableBlockLine(lines.at(i))) {
      out << lines.at(i++);
      continue;
    }
    qsizetype end = i + 1;
    while (end < lines.size() && isTableBlockLine(lines.at(end))) ++end;
    const QStringList block = lines.mid(i, end - i);
    i = end;
    // A lone line with a pipe is taken as prose, and a table that is already valid passes through
    // untouched.
    if (block.size() == 1 || chat::_isLikelyValidMarkdownTable(block)) {
      out << block;
      continue;
    }
    const QStringList repaired = _repairMalformedTableBlock(block, streaming);
    out << (repaired.isEmpty() ? block : repaired);
  }
  QString result = chat::_ensureListBlockSpacing(chat::_ensureMarkdownBlockBreaks(out.join(u'\n')));
  if (!streaming) {
    // The search below looks for a line break before the backticks, so a fence on the very first
    // line has to be counted here. An odd total means the last fence was never closed.
    qsizetype fences = result.startsWith(QStringLiteral("```")) ? 1 : 0;
    for (qsizetype at = result.indexOf(QStringLiteral("\n```")); at >= 0; at = result.indexOf(QStringLiteral("\n```"), at + 1)) {
      ++fences;
    }
    if (fences % 2 == 1) result += QStringLiteral("\n```");
  }
  static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
  result.replace(blankRuns, QStringLiteral("\n\n"));
  return rightTrimmed(result);
}

QString aiExpertMarkdownForDisplay(const QString &text, bool validateSyntax) {
  QString sanitized = _sanitizeMarkdownForRender(text, !validateSyntax);
  // The second pass works on the already sanitised text, and its result is returned without
  // another parse check.
  if (validateSyntax && !sanitized.isEmpty() && !chat::_canParseMarkdownSafely(sanitized)) {
    sanitized = _sanitizeMarkdownForRender(sanitized, false);
  }
  return sanitized;
}

QString aiExpertCommittedText(bool typing, const QString &text) {
  const QString sanitized = _sanitizeMarkdownForRender(text, true);
  if (!typing) return rightTrimmed(sanitized);
  // The search runs on sanitised text, which has lost its trailing line breaks: a line just ended
  // by a break stays back until more text follows it.
  const qsizetype lastBreak = sanitized.lastIndexOf(u'\n');
  if (lastBreak < 0) return {};
  return rightTrimmed(sanitized.left(lastBreak + 1));
}

// ---- the streaming sanitiser ----

namespace {

bool isFenceLine(QStringView line) {
  const QString t = text::trimEcma(line);
  return t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"));
}

// A line that may begin the rest after a break: plain text, a heading or a bold label; not a list,
// table, fence, formula, quote or indented line.
bool isPlainStart(QStringView line) {
  // Order matters here: a bold label must be accepted before the character list below, which
  // refuses a leading asterisk.
  if (line.isEmpty() || line.contains(u'|')) return false;
  // Headings and bold labels open a block of their own whichever side they are read from.
  if (line.front() == u'#' || line.startsWith(u"**")) return true;
  const QChar c = line.front();
  if (c.isSpace() || text::isTrimSpace(c.unicode())) return false;
  if (QStringView(u"-*+|`~$>#0123456789一二三四五六七八九十").contains(c)) return false;
  return !line.contains(u'|');
}

// Runs of three backticks from the left, as the sanitiser's code-region pattern takes them.
qsizetype countTicks(QStringView line) {
  // Groups do not overlap: four backticks count once, six count twice.
  qsizetype count = 0;
  for (qsizetype i = 0; i + 2 < line.size();) {
    if (line.at(i) == u'`' && line.at(i + 1) == u'`' && line.at(i + 2) == u'`') {
      ++count;
      i += 3;
    } else {
      ++i;
    }
  }
  return count;
}

// An empty side adds no separator, so the result never starts or ends with a stray blank line of
// its own.
QString joinParts(const QString &a, const QString &b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return a + QStringLiteral("\n\n") + b;
}

}  // namespace

void AiExpertStreamingSanitizer::reset() {
  m_prefix.clear();
  m_prefixSanitized.clear();
  m_ticks = 0;
  m_fences = 0;
}

// Scans the lines after the kept prefix for the latest safe break, moves the prefix up to it, then
// sanitises just the remainder and joins the two. With "Intro\n\nNext\n" the break is at 7:
// "Intro\n\n" is kept raw, "Intro" sanitised, and "Next\n" is the remainder.
QString AiExpertStreamingSanitizer::sanitize(const QString &text) {
  // Carriage returns change what a line is: such a text is sanitised whole.
  if (text.contains(u'\r')) {
    reset();
    return _sanitizeMarkdownForRender(text, true);
  }
  // The cache holds only for text that grows at its end; an edited or replaced answer starts over.
  if (!m_prefix.isEmpty() && !text.startsWith(m_prefix)) reset();
  // Look for later breaks in what came after the kept part, line by line.
  qsizetype start = m_prefix.size();
  // Counting resumes from the prefix's totals, so the parity tests below still speak for the whole
  // text.
  qsizetype ticks = m_ticks;
  qsizetype fences = m_fences;
  qsizetype lastBreak = -1;
  qsizetype breakTicks = 0;
  qsizetype breakFences = 0;
  qsizetype lineStart = start;
  bool previousBlank = false;
  bool beforeBlankClean = false;  // the last non-blank line has no trailing blank
  bool sawBlank = false;
  while (lineStart < text.size()) {
    const qsizetype end = text.indexOf(u'\n', lineStart);
    if (end < 0) break;  // the line still being typed never starts a break
    const QStringView line = QStringView(text).sliced(lineStart, end - lineStart);
    const bool blank = text::isBlankEcma(line);
    if (!blank && sawBlank && previousBlank && beforeBlankClean && ticks % 2 == 0 && fences % 2 == 0 &&
        isPlainStart(line) && lineStart > 0) {
      // Later breaks overwrite earlier ones. The counts are stored before this line is added to
      // them, because the line belongs to the remainder and will be scanned again next time.
      lastBreak = lineStart;
      breakTicks = ticks;
      breakFences = fences;
    }
    if (!blank) {
      beforeBlankClean = !text::isTrimSpace(line.back().unicode());
      sawBlank = false;
    } else {
      sawBlank = true;
    }
    previousBlank = blank;
    ticks += countTicks(line);
    if (isFenceLine(line)) ++fences;
    lineStart = end + 1;
  }
  if (lastBreak > start && start == 0 && m_prefix.isEmpty()) {
    m_prefixSanitized = _sanitizeMarkdownForRender(text.left(lastBreak), true);
  } else if (lastBreak > start) {
    // Just the stretch between the old break and the new one is sanitised; the part kept before is
    // reused as it is.
    m_prefixSanitized = joinParts(m_prefixSanitized, _sanitizeMarkdownForRender(text.mid(start, lastBreak - start), true));
  }
  if (lastBreak > start) {
    m_prefix = text.left(lastBreak);
    m_ticks = breakTicks;
    m_fences = breakFences;
  }
  if (m_prefix.isEmpty()) return _sanitizeMarkdownForRender(text, true);
  return joinParts(m_prefixSanitized, _sanitizeMarkdownForRender(text.mid(m_prefix.size()), true));
}

QString AiExpertStreamingSanitizer::committedText(bool typing, const QString &text) {
  const QString sanitized = sanitize(text);
  if (!typing) return rightTrimmed(sanitized);
  const qsizetype lastBreak = sanitized.lastIndexOf(u'\n');
  if (lastBreak < 0) return {};
  return rightTrimmed(sanitized.left(lastBreak + 1));
}

}  // namespace veltro::expert
