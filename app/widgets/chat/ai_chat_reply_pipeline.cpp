/*
 * Turns the raw text of a chat reply into Markdown that is ready to draw, in stages that each take
 * the result of the one before. Server codes and identifiers are first replaced or cut line by
 * line, then broken tables, missing block breaks and open fences are repaired, and at the end
 * formulas and file markers are swapped for numbered tokens kept in a list beside the text.
 * aiChatRenderReply() runs the stages in this order and keeps the intermediate texts; on request
 * it also checks that the Markdown parses. AiChatReplyMemo stores one result for each message, so
 * an unchanged reply is not worked through again. Fenced code is tracked separately in several
 * stages, because its lines must not be read as prose.
 */
#include "widgets/chat/ai_chat_reply_pipeline.h"

#include "foundation/text/text_patterns.h"
#include "models/chat/ai_chat_text.h"
#include "widgets/kit/markdown_blocks.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

#include <md4c.h>

namespace veltro::chat {

namespace {

// The service's rules are ECMAScript patterns: \s there is the Unicode blank set.
QRegularExpression rule(QString pattern, bool caseInsensitive = false) {
  // A plain text replacement before the pattern is compiled, so it also reaches a \s written
  // inside a character class.
  pattern.replace(QStringLiteral("\\s"), text::kEcmaSpace.toString());
  return text::ecmaRegex(pattern, caseInsensitive);
}

QString leftTrimmed(const QString &text) {
  qsizetype i = 0;
  while (i < text.size() && text::isTrimSpace(text.at(i).unicode())) ++i;
  return text.mid(i);
}

QString rightTrimmed(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text::isTrimSpace(text.at(end - 1).unicode())) --end;
  return text.left(end);
}

QString trim(const QString &text) { return text::trimEcma(text); }

bool isFenceOpener(const QString &line) { return leftTrimmed(line).startsWith(QStringLiteral("```")); }

// ---- display normalisation ----

struct CodeRule {
  // Codes that share one message. They must be written in upper case, because the line is
  // upper-cased before the search.
  QStringList codes;
  const char16_t *text;
};

// The first rule with a code found in the line decides, so the order matters if one line holds
// codes of several rules.
const QList<CodeRule> &codeRules() {
  static const QList<CodeRule> rules{
      {{QStringLiteral("OFFICE_EVIDENCE_NOT_READY")}, u"附件内容尚未准备好，请稍后重试。"},
      {{QStringLiteral("OFFICE_SOURCE_CONTENT_NOT_READY")}, u"附件内容暂未读取完整，请确认文件可正常打开后重试。"},
      {{QStringLiteral("OFFICE_SOURCE_CONTENT_UNSUPPORTED_NUMBER"), QStringLiteral("OFFICE_CREATIVE_UNSUPPORTED_NUMBER"),
        QStringLiteral("OFFICE_CREATIVE_REVISION_UNSUPPORTED_NUMBER")},
       u"文件未生成：部分数字无法从您提供的内容中核对，请补充来源后重试。"},
      {{QStringLiteral("OFFICE_CREATIVE_UNSUPPORTED_CLAIM")}, u"文件未生成：部分事实无法从您提供的内容中核对，请补充资料后重试。"},
      {{QStringLiteral("OFFICE_CREATIVE_AUTHORITY_REVIEW_FAILED"), QStringLiteral("OFFICE_CREATIVE_AUTHORITY_REVISION_FAILED")},
       u"文件内容审校暂未完成，请重试。"},
      {{QStringLiteral("OFFICE_DELIVERY_REQUIREMENTS_UNMET"), QStringLiteral("OFFICE_DELIVERY_REQUIREMENTS_REVISION_FAILED"),
        QStringLiteral("ARTIFACT_DELIVERY_REQUIREMENTS_UNMET")},
       u"文件未完整满足您的要求，请重新生成。"},
      {{QStringLiteral("PRESENTATION_SLIDE_COUNT_MISMATCH"), QStringLiteral("PRESENTATION_SLIDE_CONTENT_EMPTY"),
        QStringLiteral("ARTIFACT_CONTENT_EMPTY")},
       u"文件内容尚未完整生成，请重试。"},
      {{QStringLiteral("ARTIFACT_VALIDATION_FAILED")}, u"文件内容未通过生成检查，请重新创建。"},
  };
  return rules;
}

// Declared ahead because stripIdentifiers() builds its list of protected spans from this pattern,
// which is defined further down.
const QRegularExpression &fileMarkerPattern();

// Works in three steps: protected spans are swapped for a one-character placeholder, the patterns
// cut identifiers from what is left, and the spans are put back. For example "失败 (SOME_CODE) 请重试"
// becomes "失败 请重试", while `SOME_CODE` in backticks stays.
QString stripIdentifiers(const QString &line) {
  static const QList<QRegularExpression> patterns{
      rule(QStringLiteral("<[^>\\n]{0,160}(?:profile|[0-9a-f]{16,})[^>\\n]*>"), true),
      rule(QStringLiteral("[\\[【<(（]?\\s*[0-9a-f]{8,64}[0-9a-z._:/-]{0,80}profile;\\s*[\\]】>)）]?"), true),
      rule(QStringLiteral("[\\[【<(（]?\\s*profile;[0-9a-f._:/-]{8,144}\\s*[\\]】>)）]?"), true),
      rule(QStringLiteral("\\s*[（(]?[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+[）)]?")),
  };
  // File markers carry an upper-case kind word ("VELTRO_FILE") that the last pattern would cut out,
  // leaving the card's marker broken, and formulas and code hold names like C_0 or MAX_RATE that are
  // not server codes: they are set aside while identifiers are stripped.
  static const QRegularExpression protectedSpans(
      fileMarkerPattern().pattern() + QStringLiteral("|`[^`\\n]*`|(?<!\\\\)\\$(?!\\$)(?:[^$\\n]|\\\\\\$)+?(?<!\\\\)\\$"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList markers;
  QString rest;
  {
    qsizetype last = 0;
    for (auto it = protectedSpans.globalMatch(line); it.hasNext();) {
      const auto match = it.next();
      rest += line.mid(last, match.capturedStart(0) - last);
      // One character for each span, without a number: the spans are put back by their order in
      // the line.
      rest += QChar(kAiChatTokenOpen);
      markers << match.captured(0);
      last = match.capturedEnd(0);
    }
    rest += line.mid(last);
  }
  bool removed = false;
  for (const QRegularExpression &pattern : patterns) {
    QString next = rest;
    next.remove(pattern);
    if (next != rest) {
      removed = true;
      rest = next;
    }
  }
  // A line without identifiers goes back exactly as it came, with its double and trailing blanks;
  // the tidying below is meant for the gaps left by a cut.
  if (!removed) return line;
  static const QRegularExpression leading = rule(QStringLiteral("^\\s*"));
  // The indentation is set apart before blanks are collapsed, because in Markdown it decides how
  // deep a list item is nested.
  const QString lead = leading.match(rest).captured(0);
  QString body = rest.mid(lead.size());
  static const QRegularExpression blanks(QStringLiteral("[ \\t]{2,}"));
  body.replace(blanks, QStringLiteral(" "));
  QString out = rightTrimmed(lead + body);
  QString restored;
  qsizetype next = 0;
  for (const QChar c : std::as_const(out)) {
    if (c.unicode() == kAiChatTokenOpen && next < markers.size()) {
      restored += markers.at(next++);
    } else {
      restored += c;
    }
  }
  return restored;
}

QString normalizeDisplayLine(const QString &line) {
  const QString trimmed = trim(line);
  // These status lines must match as a whole, so a reply that merely quotes one of them in a
  // sentence is left alone.
  if (trimmed == u"[空响应]" || trimmed == u"[响应为空]") return QStringLiteral("未生成回答，请重试。");
  if (trimmed == u"[响应已停止]") return QStringLiteral("已停止生成。");
  static const QRegularExpression errorLine = rule(QStringLiteral("^\\[错误[:：]\\s*(.+)\\]\\z"));
  if (trimmed.startsWith(u"[错误")) {
    // Unwraps the message: "[错误: 网络超时]" becomes "网络超时". A line that starts like this but lacks the
    // closing bracket goes on to the checks below.
    if (const auto match = errorLine.match(trimmed); match.hasMatch()) return trim(match.captured(1));
  }
  // Every code and every identifier the patterns cut holds "_"; the tags hold "<" or "profile".
  const bool underscore = line.contains(u'_');
  if (underscore) {
    const QString upper = trimmed.toUpper();
    for (const CodeRule &codeRule : codeRules()) {
      for (const QString &code : codeRule.codes) {
        // The message replaces the whole line, including any text around the code.
        if (upper.contains(code)) return QString::fromUtf16(codeRule.text);
      }
    }
  }
  // A cheap way out for ordinary lines, which spares them the regular expressions.
  if (!underscore && !line.contains(u'<') && !line.contains(QLatin1String("profile"), Qt::CaseInsensitive)) return line;
  return stripIdentifiers(line);
}

// ---- block breaks ----

bool isSentenceEnd(const QString &previous) {
  static const QString ends = QStringLiteral("：:；;。！？!?）)]】》」』\"”’");
  return previous.size() == 1 && ends.contains(previous);
}

// Rebuilds the line and puts a break before each marker that shouldSkipMarker() lets through.
// Group 1 is the one character before the marker and group 2 the marker with its leading blanks.
// "结论：- 第一" is split after the colon, whereas "a - b" stays on one line.
QString replaceMarkers(const QString &line, const QRegularExpression &pattern) {
  QString out;
  qsizetype last = 0;
  auto it = pattern.globalMatch(line);
  while (it.hasNext()) {
    const auto match = it.next();
    out += line.mid(last, match.capturedStart(0) - last);
    const QString previous = match.captured(1);
    const QString marker = match.captured(2);
    if (shouldSkipMarker(previous, marker)) {
      out += match.captured(0);
    } else {
      out += previous + u'\n' + marker;
    }
    last = match.capturedEnd(0);
  }
  out += line.mid(last);
  return out;
}

QString processSegment(const QString &segment) {
  // The patterns need a character other than a line break before the marker, so a marker already
  // at the start of a line, or put there by an earlier pass, is not split again.
  static const QRegularExpression heading(QStringLiteral("([^\\n])([ \\t]*#{1,6}[ \\t]+)"));
  static const QRegularExpression numbered(
      QStringLiteral("([^\\n])([ \\t]*(?:\\d{1,3}[.)]|[一二三四五六七八九十]+[、.)])[ \\t]+)"));
  static const QRegularExpression bullet(QStringLiteral("([^\\n])([ \\t]*[-*+][ \\t]+)"));
  QStringList lines = segment.split(u'\n');
  for (QString &line : lines) {
    const QString trimmed = trim(line);
    // Lines that look like table rows are left whole, since a dash or a number in a cell would
    // otherwise tear the row apart.
    if (!trimmed.isEmpty() && (trimmed.startsWith(u'|') || trimmed.endsWith(u'|') || line.count(u'|') >= 2)) continue;
    if (line.contains(u'#')) line = replaceMarkers(line, heading);
    if (line.contains(u'.') || line.contains(u')') || line.contains(u'、')) line = replaceMarkers(line, numbered);
    if (line.contains(u'-') || line.contains(u'*') || line.contains(u'+')) line = replaceMarkers(line, bullet);
  }
  return lines.join(u'\n');
}

// Needs a pipe and something besides pipes and blanks, so "|||" is no row while "|---|---|" is
// one.
bool isTableBlockLine(const QString &input) {
  if (!input.contains(u'|')) return false;
  // The "|" inside a file marker separates its id from its name: a run of marker lines is no table.
  QString line = input;
  if (line.contains(QLatin1String("[["))) line.replace(fileMarkerPattern(), QStringLiteral("marker"));
  if (!line.contains(u'|')) return false;
  QString rest = trim(line);
  rest.remove(u'|');
  return !trim(rest).isEmpty();
}

// ---- pre-pass ----

// Ranges of inline code spans in a line: runs of backticks closed by a run of the same length.
QList<std::pair<qsizetype, qsizetype>> codeSpans(const QString &line) {
  QList<std::pair<qsizetype, qsizetype>> spans;
  qsizetype i = 0;
  while (i < line.size()) {
    if (line.at(i) != u'`') {
      ++i;
      continue;
    }
    qsizetype run = i;
    while (run < line.size() && line.at(run) == u'`') ++run;
    // The length of the opening run decides what closes it. In "``a`b`` c" the single backtick is
    // passed over and the span is 0 to 7, with the end exclusive.
    const qsizetype length = run - i;
    qsizetype search = run;
    qsizetype close = -1;
    while (search < line.size()) {
      const qsizetype at = line.indexOf(u'`', search);
      if (at < 0) break;
      qsizetype end = at;
      while (end < line.size() && line.at(end) == u'`') ++end;
      if (end - at == length) {
        close = end;
        break;
      }
      search = end;
    }
    if (close < 0) {
      // Without a matching closer the run is ordinary text, and the search goes on behind the
      // whole run rather than at its second backtick.
      i = run;
      continue;
    }
    spans.append({i, close});
    i = close;
  }
  return spans;
}

const QRegularExpression &inlineFormulaPattern() {
  // The dollar signs at both ends must not be escaped, and the opening one must not be followed by
  // another, which would start a block formula. An escaped dollar may stand inside, and a line
  // break may not.
  static const QRegularExpression pattern(QStringLiteral("(?<!\\\\)\\$(?!\\$)(?:[^$\\n]|\\\\\\$)+?(?<!\\\\)\\$"));
  return pattern;
}

const QRegularExpression &fileMarkerPattern() {
  static const QRegularExpression pattern = rule(
      QStringLiteral("\\[\\[\\s*VELTRO_FILE(?:_INVALID)?\\s*:\\s*id\\s*=\\s*\\d+(?:\\s*\\|\\s*name\\s*=\\s*[^\\]]+)?\\s*\\]\\]"),
      true);
  return pattern;
}

// Collects the tokens of one prepass. The index written into the text is the position in
// result.tokens, so entries must not be removed or reordered later.
class Prepass {
 public:
  AiChatMarkdownPrepass result;

  QString token(AiChatMarkdownToken value) {
    result.tokens.append(std::move(value));
    // Appended first, so the new token's index is the size minus one: the first token gets 0.
    return aiChatMarkdownTokenText(result.tokens.size() - 1);
  }

  // The inline syntaxes over a span of text outside code: at each place the earlier match wins, the
  // formula first on a tie (the order of the syntax list).
  QString inlineSyntaxes(const QString &span) {
    if (!span.contains(u'$') && !span.contains(QLatin1String("[["))) return span;
    QString out;
    qsizetype position = 0;
    while (position < span.size()) {
      // Searches the full span from an offset instead of a cut-off rest, so that the lookbehind
      // still sees a backslash just before the position.
      const auto formula = inlineFormulaPattern().match(span, position);
      const auto marker = fileMarkerPattern().match(span, position);
      const bool hasFormula = formula.hasMatch();
      const bool hasMarker = marker.hasMatch();
      if (!hasFormula && !hasMarker) break;
      const bool useFormula = hasFormula && (!hasMarker || formula.capturedStart(0) <= marker.capturedStart(0));
      const auto &match = useFormula ? formula : marker;
      out += span.mid(position, match.capturedStart(0) - position);
      out += useFormula ? formulaMatch(match.captured(0)) : markerMatch(match.captured(0));
      position = match.capturedEnd(0);
    }
    out += span.mid(position);
    return out;
  }

  QString formulaMatch(const QString &whole) {
    // Takes the match with its dollar signs. "$a\$b$" becomes a token holding "a$b"; a formula
    // that is blank after trimming stays in the text as it was.
    if (whole.size() <= 1) return whole;
    QString formula = whole.mid(1, whole.size() - 2);
    formula.replace(QStringLiteral("\\$"), QStringLiteral("$"));
    formula = trim(formula);
    if (formula.isEmpty()) return whole;
    return token({AiChatMarkdownTokenKind::inlineFormula, formula, {}});
  }

  // Matches again with capture groups to get the kind, id and name out. A marker without a name
  // gives a token with an empty name, and text the stricter pattern refuses is put back unchanged.
  QString markerMatch(const QString &whole) {
    static const QRegularExpression strict = rule(
        QStringLiteral("^\\[\\[\\s*(VELTRO_FILE(?:_INVALID)?)\\s*:\\s*id\\s*=\\s*(\\d+)(?:\\s*\\|\\s*name\\s*=\\s*(.+?))?\\s*\\]\\]\\z"),
        true);
    const auto match = strict.match(whole);
    if (!match.hasMatch()) return whole;
    const bool invalid = match.captured(1).toUpper() == u"VELTRO_FILE_INVALID";
    return token({invalid ? AiChatMarkdownTokenKind::invalidFile : AiChatMarkdownTokenKind::file, trim(match.captured(2)),
                  trim(match.captured(3))});
  }

  QString inlineLine(const QString &line) {
    if (!line.contains(u'`')) return inlineSyntaxes(line);
    QString out;
    qsizetype position = 0;
    // Code spans are copied as they stand, and the text between them goes through the inline
    // syntaxes, so a "$" in code never becomes a formula.
    for (const auto &[start, end] : codeSpans(line)) {
      out += inlineSyntaxes(line.mid(position, start - position));
      out += line.mid(start, end - start);
      position = end;
    }
    out += inlineSyntaxes(line.mid(position));
    return out;
  }
};

// Looks for the closing "$$" behind the opener on its own line first, then in the later lines.
// Without this check a lone "$$" would swallow the rest of the reply.
bool holdsClosing(const QStringList &lines, qsizetype index, qsizetype afterFirst) {
  if (lines.at(index).indexOf(QStringLiteral("$$"), afterFirst) >= 0) return true;
  for (qsizetype i = index + 1; i < lines.size(); ++i) {
    if (lines.at(i).contains(QStringLiteral("$$"))) return true;
  }
  return false;
}

}  // namespace

// ---- display normalisation ----

QString normalizeAiChatReplyForDisplay(const QString &text) {
  QStringList lines = text.split(u'\n');
  bool changed = false;
  // Lines of fenced code and of block formulas are the reply's content, not server messages: they
  // pass unchanged (stripping "upper-case identifiers" there cut names like C_0 out of formulas).
  static const QRegularExpression blockFormulaLine = rule(QStringLiteral("^\\s*\\$\\$"));
  bool inFence = false;
  bool inFormula = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString &line = lines[i];
    // Fence lines flip the state and pass unchanged themselves.
    if (isFenceOpener(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    if (inFormula) {
      if (line.contains(QStringLiteral("$$"))) inFormula = false;
      continue;
    }
    if (line.contains(QLatin1String("$$")) && blockFormulaLine.match(line).hasMatch()) {
      // "$$ … $$" on one line is a formula of its own; a lone opener starts one only when a later
      // line closes it (as the block formula syntax reads it).
      if (line.count(QStringLiteral("$$")) >= 2) continue;
      // Looks ahead for a closing line. If none follows, inFormula stays false and this line is
      // normalised like any other.
      for (qsizetype j = i + 1; j < lines.size() && !inFormula; ++j) inFormula = lines.at(j).contains(QStringLiteral("$$"));
      if (inFormula) continue;
    }
    QString next = normalizeDisplayLine(line);
    if (next != line) {
      line = std::move(next);
      changed = true;
    }
  }
  // Returns the given text when no line changed, which spares the join.
  return changed ? lines.join(u'\n') : text;
}

// ---- shared Markdown helpers ----

QString _ensureListBlockSpacing(const QString &text) {
  if (text.isEmpty()) return text;
  static const QRegularExpression marker = rule(QStringLiteral("^([-*+]\\s+|\\d{1,3}[.)]\\s+|[一二三四五六七八九十]+[、.)]\\s+)"));
  const QStringList lines = text.split(u'\n');
  QStringList out;
  bool inFence = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString &line = lines.at(i);
    out << line;
    if (isFenceOpener(line)) {
      inFence = !inFence;
      continue;
    }
    // The last line has no follower to compare with.
    if (inFence || i + 1 >= lines.size()) continue;
    const QString &next = lines.at(i + 1);
    const auto isItem = [](const QString &candidate) {
      const QString left = leftTrimmed(candidate);
      if (left.isEmpty()) return false;
      const QChar first = left.at(0);
      // Only a line that starts like a marker is given to the pattern.
      if (!(first == u'-' || first == u'*' || first == u'+' || (first >= u'0' && first <= u'9') ||
            QStringView(u"一二三四五六七八九十").contains(first))) {
        return false;
      }
      return marker.match(left).hasMatch();
    };
    if (isItem(line) && !text::isBlankEcma(next) && !isItem(next) && !isFenceOpener(next)) {
      out << QString();
    }
  }
  return out.join(u'\n');
}

// True means that the marker stays inside its line. A real heading, number or bullet marker is
// split off only after a sentence end, which keeps "a - b" and "3 * 4" whole; directly after an
// emphasis, code or strike character it stays as well.
bool shouldSkipMarker(const QString &previous, const QString &marker) {
  if (previous.isEmpty() || marker.isEmpty()) return true;
  if (previous.size() == 1 && QStringLiteral("*_`~").contains(previous)) return true;
  static const QRegularExpression heading(QStringLiteral("^#{1,6}[ \\t]+"));
  static const QRegularExpression numbered(QStringLiteral("^(?:\\d{1,3}[.)]|[一二三四五六七八九十]+[、.)])[ \\t]+"));
  static const QRegularExpression bullet(QStringLiteral("^[-*+][ \\t]+"));
  const QString left = leftTrimmed(marker);
  if (heading.match(left).hasMatch() || numbered.match(left).hasMatch() || bullet.match(left).hasMatch()) {
    return !isSentenceEnd(previous);
  }
  return false;
}

// Outer pipes do not count: "| a | b |" and "a | b" both give 2, text without a pipe gives 1, and
// a line of blanks or a lone "|" gives 0.
int _markdownTableColumnCount(const QString &line) {
  QString rest = trim(line);
  if (rest.startsWith(u'|')) rest.remove(0, 1);
  if (rest.endsWith(u'|')) rest.chop(1);
  if (rest.isEmpty()) return 0;
  return int(rest.count(u'|')) + 1;
}

bool _isMarkdownSeparatorCells(const QStringList &cells) {
  if (cells.isEmpty()) return false;
  static const QRegularExpression separator(QStringLiteral("^:?-{2,}:?\\z"));
  for (const QString &cell : cells) {
    const QString trimmed = trim(cell);
    // Blank cells are passed over, so a row of nothing but blank cells would count as a separator;
    // _repairMalformedTableBlock() drops such rows before it asks.
    if (trimmed.isEmpty()) continue;
    if (!separator.match(trimmed).hasMatch()) return false;
  }
  return true;
}

QString _buildMarkdownTableSeparator(int columns) {
  QStringList dashes;
  for (int i = 0; i < columns; ++i) dashes << QStringLiteral("---");
  return QStringLiteral("| ") + dashes.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

// A pipe inside a cell would start a new column and a line break would end the row, so the one is
// escaped and the other becomes a blank.
QString _escapeTableCell(const QString &cell) {
  QString out = cell;
  out.replace(QStringLiteral("|"), QStringLiteral("\\|"));
  out.replace(u'\n', u' ');
  return trim(out);
}

// ---- sanitising ----

QString _ensureMarkdownBlockBreaks(const QString &text) {
  if (text.isEmpty()) return text;
  static const QRegularExpression fence(QStringLiteral("```[\\s\\S]*?```"));
  QString out;
  qsizetype last = 0;
  auto it = fence.globalMatch(text);
  // Closed fences are copied as they are, and the text before, between and after them is handled
  // in segments.
  while (it.hasNext()) {
    const auto match = it.next();
    const QString before = text.mid(last, match.capturedStart(0) - last);
    if (!before.isEmpty()) out += processSegment(before);
    out += match.captured(0);
    last = match.capturedEnd(0);
  }
  const QString rest = text.mid(last);
  if (!rest.isEmpty()) out += processSegment(rest);
  return out;
}

// Wants a separator as the second line and a header of at least two columns with the same count.
// Body rows may be off by one: under a header of 3 columns, rows of 2 to 4 pass and a row of 5
// sends the block to the repair.
bool _isLikelyValidMarkdownTable(const QStringList &lines) {
  if (lines.size() < 2) return false;
  static const QRegularExpression separator = rule(QStringLiteral("^\\|?\\s*:?-{2,}:?\\s*(\\|\\s*:?-{2,}:?\\s*)+\\|?\\z"));
  if (!separator.match(trim(lines.at(1))).hasMatch()) return false;
  const int header = _markdownTableColumnCount(lines.at(0));
  const int separatorColumns = _markdownTableColumnCount(lines.at(1));
  if (header <= 1 || header != separatorColumns) return false;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const int columns = _markdownTableColumnCount(lines.at(i));
    if (columns < 2 || std::abs(columns - header) > 1) return false;
  }
  return true;
}

QStringList _splitMarkdownTableRow(const QString &line) {
  QString rest = trim(line);
  if (rest.startsWith(u'|')) rest.remove(0, 1);
  if (rest.endsWith(u'|')) rest.chop(1);
  if (rest.isEmpty()) return {};
  // Splits at unescaped pipes and keeps empty cells, so "|a||b|" gives "a", "" and "b" and the
  // columns stay in place.
  static const QRegularExpression pipe(QStringLiteral("(?<!\\\\)\\|"));
  QStringList cells = rest.split(pipe);
  for (QString &cell : cells) cell = trim(cell);
  return cells;
}

// Brings a row to exactly count cells. Short rows are filled with empty cells; in long ones the
// surplus is joined into the last cell, so a, b, c, d with count 3 gives a, b and "c | d", whose
// pipe the row builder escapes afterwards.
QStringList _normalizeTableCells(const QStringList &input, int count) {
  QStringList cells;
  for (const QString &cell : input) cells << trim(cell);
  if (cells.size() == count) return cells;
  if (cells.size() < count) {
    while (cells.size() < count) cells << QString();
    return cells;
  }
  if (count <= 1) return {cells.join(u' ')};
  QStringList out = cells.mid(0, count - 1);
  QStringList rest;
  for (const QString &cell : cells.mid(count - 1)) {
    if (!cell.isEmpty()) rest << cell;
  }
  out << rest.join(QStringLiteral(" | "));
  return out;
}

QString _buildMarkdownTableRow(const QStringList &cells) {
  QStringList escaped;
  for (const QString &cell : cells) escaped << _escapeTableCell(cell);
  return QStringLiteral("| ") + escaped.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

// Rebuilds a block as a table as wide as its widest row. An empty result means that it cannot be
// one, having fewer than two filled rows or a single column, and the caller then keeps the
// original lines. The rows "a|b|c" and "1|2" become a header of three columns, a separator and a
// body row with an empty third cell.
QStringList _repairMalformedTableBlock(const QStringList &lines, bool partial) {
  if (lines.size() < 2) return {};
  QList<QStringList> rows;
  for (const QString &line : lines) {
    const QStringList cells = _splitMarkdownTableRow(line);
    const bool blank = std::all_of(cells.begin(), cells.end(), [](const QString &cell) { return trim(cell).isEmpty(); });
    if (!blank) rows << cells;
  }
  if (rows.size() < 2) return {};
  int width = 0;
  for (const QStringList &row : rows) width = std::max(width, int(row.size()));
  if (width <= 1) return {};
  QStringList out{_buildMarkdownTableRow(_normalizeTableCells(rows.at(0), width)), _buildMarkdownTableSeparator(width)};
  // An existing separator is skipped because a new one of the right width has already been
  // written; without one, the second row is body text.
  const qsizetype bodyStart = _isMarkdownSeparatorCells(rows.at(1)) ? 2 : 1;
  for (qsizetype i = bodyStart; i < rows.size(); ++i) out << _buildMarkdownTableRow(_normalizeTableCells(rows.at(i), width));
  // Fewer than three lines means that the block held just a header and a separator. A partial text
  // is left like that, while a final one gets an empty body row.
  if (out.size() >= 3 || partial) return out;
  out << _buildMarkdownTableRow(QStringList(width, QString()));
  return out;
}

// The order counts: tables are repaired before block breaks are added, list spacing works on the
// lines those breaks create, and fences are counted on the result. Blank input gives an empty
// string.
QString _sanitizeMarkdownForRender(const QString &input, bool partial) {
  const QString text = normalizeAiChatMarkdownBlockBoundaries(input);
  if (text::isBlankEcma(text)) return {};
  const QStringList lines = text.split(u'\n');
  QStringList out;
  for (qsizetype i = 0; i < lines.size();) {
    if (!isTableBlockLine(lines.at(i))) {
      out << lines.at(i++);
      continue;
    }
    qsizetype end = i;
    while (end < lines.size() && isTableBlockLine(lines.at(end))) ++end;
    const QStringList block = lines.mid(i, end - i);
    // Moved on before the branches below, so that each of them continues behind the block.
    i = end;
    // One line with a pipe is more likely a sentence than a table, so it is kept as written.
    if (block.size() == 1 || _isLikelyValidMarkdownTable(block)) {
      out << block;
      continue;
    }
    const QStringList repaired = _repairMalformedTableBlock(block, partial);
    out << (repaired.isEmpty() ? block : repaired);
  }
  QString result = _ensureListBlockSpacing(_ensureMarkdownBlockBreaks(out.join(u'\n')));
  static const QRegularExpression fenceLine(QStringLiteral("(^|\\n)```"));
  qsizetype fences = 0;
  for (auto it = fenceLine.globalMatch(result); it.hasNext(); it.next()) ++fences;
  // An odd number of fence lines means that the last one is still open: with 3 of them a closing
  // line is added. In a partial text it stays open, as its end may still come.
  if (!partial && fences % 2 == 1) result += QStringLiteral("\n```");
  static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
  // Three or more line breaks in a row shrink to two, which is one empty line.
  result.replace(blankRuns, QStringLiteral("\n\n"));
  return rightTrimmed(result);
}

// ---- the chat's syntaxes ----

QString aiChatMarkdownTokenText(qsizetype index) {
  return QChar(kAiChatTokenOpen) + QString::number(index) + QChar(kAiChatTokenClose);
}

QString aiChatFormulaFallbackText(const QString &formula, bool block) {
  return block ? QStringLiteral("$$") + formula + QStringLiteral("$$") : u'$' + formula + u'$';
}

AiChatMarkdownPrepass aiChatMarkdownPrepass(const QString &markdown) {
  QString clean = markdown;
  for (QChar &c : clean) {
    // Token characters already in the text become U+FFFD, so that each one in the result comes
    // from token() and its number points to a real entry.
    if (c.unicode() == kAiChatTokenOpen || c.unicode() == kAiChatTokenClose) c = QChar(0xFFFD);
  }
  Prepass pass;
  const QStringList lines = clean.split(u'\n');
  QStringList out;
  bool inFence = false;
  QString fenceMark;
  static const QRegularExpression fenceOpen(QStringLiteral("^ {0,3}(`{3,}|~{3,})"));
  static const QRegularExpression blockStart = rule(QStringLiteral("^\\s*\\$\\$"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString &line = lines.at(i);
    const bool mayFence = line.contains(u'`') || line.contains(u'~');
    if (const auto fence = mayFence ? fenceOpen.match(line) : QRegularExpressionMatch(); fence.hasMatch()) {
      const QString mark = fence.captured(1);
      if (!inFence) {
        inFence = true;
        fenceMark = mark;
      } else if (mark.at(0) == fenceMark.at(0) && mark.size() >= fenceMark.size()) {
        inFence = false;
      }
      out << line;
      continue;
    }
    if (inFence) {
      out << line;
      continue;
    }
    const bool mayStartBlock = line.contains(QLatin1String("$$"));
    if (const auto start = mayStartBlock ? blockStart.match(line) : QRegularExpressionMatch();
        start.hasMatch() && holdsClosing(lines, i, start.capturedEnd(0))) {
      const QString rest = line.mid(start.capturedEnd(0));
      QString formula;
      if (const qsizetype close = rest.indexOf(QStringLiteral("$$")); close >= 0) {
        formula = rest.left(close);
      } else {
        if (!text::isBlankEcma(rest)) formula = rest + u'\n';
        // Moves the outer loop's index along, so the lines of the formula are not read twice; it
        // ends on the closing line, which holdsClosing() has already found. "$$", "x=1", "$$"
        // gives the formula "x=1".
        while (++i < lines.size()) {
          const QString &next = lines.at(i);
          if (const qsizetype end = next.indexOf(QStringLiteral("$$")); end >= 0) {
            formula += next.left(end);
            break;
          }
          formula += next + u'\n';
        }
      }
      formula = trim(formula);
      // A block of its own, so that Markdown never merges it into the paragraph around it.
      if (!out.isEmpty() && !text::isBlankEcma(out.last())) out << QString();
      out << pass.token({AiChatMarkdownTokenKind::blockFormula, formula, {}});
      out << QString();
      continue;
    }
    // An opener without a closer also ends up here and is treated as ordinary text.
    out << pass.inlineLine(line);
  }
  pass.result.markdown = out.join(u'\n');
  return pass.result;
}

// Runs the md4c parser for its return value alone, on the text after the prepass, since that is
// what gets drawn. The callbacks do nothing but must be set, because md4c calls them without a
// null check; returning 0 lets it go on.
bool _canParseMarkdownSafely(const QString &text) {
  QString normalized = text;
  // Pairs go first, otherwise each "\r\n" would turn into two line breaks.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(u'\r', u'\n');
  const QByteArray utf8 = aiChatMarkdownPrepass(normalized).markdown.toUtf8();
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_COMMONMARK | MD_FLAG_NOHTML;
  parser.enter_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; };
  return md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr) == 0;
}

AiChatReplyRendering aiChatRenderReply(const QString &text, bool validateSyntax) {
  AiChatReplyRendering rendering;
  rendering.text = text;
  rendering.validated = validateSyntax;
  rendering.display = normalizeAiChatReplyForDisplay(text);
  // Without validation the text is taken as partial, so open fences and tables without a body are
  // left as they are.
  QString sanitized = _sanitizeMarkdownForRender(rendering.display, !validateSyntax);
  if (validateSyntax && !sanitized.isEmpty() && !_canParseMarkdownSafely(sanitized)) {
    // When the parse fails, the sanitised text goes through the same repair once more; the outcome
    // is used without another parse.
    sanitized = _sanitizeMarkdownForRender(sanitized, false);
  }
  rendering.sanitized = sanitized;
  rendering.prepass = aiChatMarkdownPrepass(sanitized);
  return rendering;
}

const AiChatReplyRendering &AiChatReplyMemo::rendering(const QString &messageId, const QString &text,
                                                       bool validateSyntax) {
  auto it = m_entries.find(messageId);
  // Both the text and the validation flag must match, because the same text gives a different
  // result as partial and as final text.
  if (it != m_entries.end() && it->text == text && it->validated == validateSyntax) return *it;
  ++m_computations;
  // Replaces the entry the message had before. The reference points into m_entries, so it must not
  // be kept across a later call of rendering() or retain().
  return *m_entries.insert(messageId, aiChatRenderReply(text, validateSyntax));
}

// Drops the results of messages not in the list, which keeps the memo from growing without end; an
// empty list clears it.
void AiChatReplyMemo::retain(const QStringList &messageIds) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (messageIds.contains(it.key())) {
      ++it;
    } else {
      // erase() returns the next entry; advancing the erased iterator instead would be invalid.
      it = m_entries.erase(it);
    }
  }
}

}  // namespace veltro::chat
