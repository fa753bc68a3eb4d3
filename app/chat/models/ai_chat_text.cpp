// Text rules of the AI chat.

#include "chat/models/ai_chat_text.h"

#include "chat/models/ai_chat_workflow_results.h"

#include "foundation/net/http_client.h"
#include "foundation/text/text_patterns.h"
#include "api/api_exception.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <array>
#include <list>
#include <optional>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// Cleans text for display in the chat: file names, Markdown answers, thinking summaries, failure
// messages and list previews. Markdown goes through two passes over line views: the first splits
// glued blocks, the second writes blank lines and list nesting, and hand-written scanners decide
// whether a regular expression has to run at all. Failure texts are matched against lists of words
// in a fixed order, and what passes them is shown as it is. Nothing is kept between calls but
// constant patterns and word sets.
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
  // A stateless decoder reports a sequence cut off at the end as an error, so "%E4%BD" comes back
  // as written and not as a replacement character.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() works lazily: the conversion to QString runs it, so hasError() has a meaning only
  // after this line.
  const QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return value;
  return decoded;
}

// Besides the C0 and C1 ranges and DEL this takes U+2028 and U+2029, the Unicode line and
// paragraph separators, so a name stays on one line.
bool isControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

QString trimmed(const QString &value) { return text::trimEcma(value); }

}  // namespace

QString aiChatDisplayFileName(const QString &value, const QString &fallback) {
  QString name = trimmed(value);
  if (name.isEmpty() || name.startsWith(QLatin1String("blob:"), Qt::CaseInsensitive)) return fallback;
  // Decoding comes first: an encoded "/", "\" or control character must be seen by the steps below.
  name = percentDecoded(name);
  // The cut sees decoded text: "a%3Fb.pdf" has become "a?b.pdf" and ends as "a".
  if (const qsizetype q = name.indexOf(u'?'); q >= 0) name.truncate(q);
  if (const qsizetype h = name.indexOf(u'#'); h >= 0) name.truncate(h);
  name.replace(u'\\', u'/');
  QString clean;
  clean.reserve(name.size());
  for (const QChar c : std::as_const(name)) {
    if (!isControl(c)) clean.append(c);
  }
  QString last;
  // Walking from the end passes over trailing separators: "docs/report.pdf//" gives "report.pdf".
  const QStringList segments = clean.split(u'/');
  for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
    const QString part = trimmed(*it);
    if (!part.isEmpty()) {
      last = part;
      break;
    }
  }
  // Only the whole name counts here: "Blob" and "file" give the fallback, "file.pdf" is kept.
  if (last.isEmpty() || last == u"." || last == u".." || last.compare(u"blob", Qt::CaseInsensitive) == 0 ||
      last.compare(u"file", Qt::CaseInsensitive) == 0) {
    return fallback;
  }
  // Sizes are UTF-16 code units: 200 become 176 and three dots, exactly 180 stay whole. The
  // extension goes with the tail, so type tests need the name before it is shortened.
  if (last.size() > 180) return last.left(176) + QStringLiteral("...");
  return last;
}

bool isAiChatImageFileName(const QString &name) {
  static const QSet<QString> kImages = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("webp")};
  return kImages.contains(extensionOf(name));
}

bool _isAiChatSpreadsheetAttachment(const QString &name) {
  static const QSet<QString> kSheets = {QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("xlsm"),
                                        QStringLiteral("csv"), QStringLiteral("tsv"),  QStringLiteral("ods")};
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 && kSheets.contains(name.mid(dot + 1).toLower());
}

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

// A reply may be 100 KB of lines: lines are views into the text, the simple anchored patterns are
// read by hand, and the others run only on lines that hold what they need (each test on the line as
// the patterns before have left it).

// PCRE2's \s without Unicode properties.
bool isPcreSpace(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isListMark(QChar c) { return c == u'-' || c == u'*' || c == u'+'; }

bool isFenceLine(QStringView line) {
  const QStringView t = line.trimmed();
  return t.startsWith(u"```") || t.startsWith(u"~~~");
}

// "^#{1,6}[ \t]+" on the trimmed line.
bool isHeading(QStringView line) {
  if (!line.contains(u'#')) return false;
  const QStringView t = line.trimmed();
  // The loop below counts up to seven marks, so that "####### x" is told from six and refused.
  // "#tag" fails because no blank follows the mark.
  qsizetype hashes = 0;
  while (hashes < t.size() && hashes <= 6 && t.at(hashes) == u'#') ++hashes;
  return hashes >= 1 && hashes <= 6 && hashes < t.size() && isBlank(t.at(hashes));
}

// The end of "[ \t]*<mark>[ \t]+\S" at the start of the line, where <mark> is "[-*+]" (bullet) or
// "\d{1,3}[.)]" (numbered); -1 when the line does not start so.
qsizetype listLineEnd(QStringView line, bool numbered) {
  qsizetype at = 0;
  while (at < line.size() && isBlank(line.at(at))) ++at;
  if (numbered) {
    // Up to four digits are taken, so that a fourth is seen and refused: "12. x" is a list line,
    // "2024. x" is not.
    const qsizetype digits = at;
    while (at < line.size() && at - digits <= 3 && isAsciiDigit(line.at(at))) ++at;
    if (at == digits || at - digits > 3 || at >= line.size() || (line.at(at) != u'.' && line.at(at) != u')')) return -1;
    ++at;
  } else {
    if (at >= line.size() || !isListMark(line.at(at))) return -1;
    ++at;
  }
  const qsizetype blanks = at;
  while (at < line.size() && isBlank(line.at(at))) ++at;
  // A blank and then some text must follow the mark, which refuses "-x", "1.5" and a lone "- ".
  // The result is the index of the first character of the text, 3 for " - x".
  if (at == blanks || at >= line.size() || isPcreSpace(line.at(at))) return -1;
  return at;
}

bool isBulletLine(QStringView line) { return listLineEnd(line, false) >= 0; }
bool isNumberedLine(QStringView line) { return listLineEnd(line, true) >= 0; }

// One of the characters that end a sentence in the patterns below (kEnd).
bool isEnd(QChar c) {
  switch (c.unicode()) {
    case u'：': case u':': case u'；': case u';': case u'。': case u'！': case u'？': case u'!': case u'?': case u'）':
    case u')': case u']': case u'】': case u'》': case u'」': case u'』': case u'"': case u'”': case u'’':
      return true;
    default:
      return false;
  }
}

// Whether an end character is followed by "[ \t]*" and a character `next` accepts, and then by a
// character `after` accepts: what the end-anchored patterns need before they can match.
template <class Next, class After>
bool hasAfterEnd(QStringView line, Next next, After after) {
  // A necessary condition only: it may accept a line the full rule then leaves alone, but must not
  // refuse one that would match. "价格：20元" passes for digits, and breakAfterEnds then finds no "."
  // or ")" after the 20.
  for (qsizetype i = 0; i + 1 < line.size(); ++i) {
    if (!isEnd(line.at(i))) continue;
    qsizetype at = i + 1;
    while (at < line.size() && isBlank(line.at(at))) ++at;
    if (at < line.size() && next(line.at(at)) && after(line, at + 1)) return true;
  }
  return false;
}

// "([^#\s])(#{1,6}[ \t]+)" can match: a heading mark glued to the text before it.
bool hasGluedHeading(QStringView line) {
  // The scan starts at 1 because a mark at the start of the line has nothing before it. In "text##
  // Title" the first "#" is the one tested; the second is passed over since a "#" precedes it.
  for (qsizetype i = 1; i < line.size(); ++i) {
    if (line.at(i) != u'#' || line.at(i - 1) == u'#' || isPcreSpace(line.at(i - 1))) continue;
    qsizetype end = i;
    while (end < line.size() && end - i <= 6 && line.at(end) == u'#') ++end;
    if (end - i <= 6 && end < line.size() && isBlank(line.at(end))) return true;
  }
  return false;
}

// What "^(#{1,6}[ \t]+[^\n]*?[^\s：:])([：:]?)[ \t]+((?:[-*+]|\d{1,3}[.)])[ \t]+\S)" needs: a heading
// start, then after some text a blank and a list mark or digit.
bool mayHoldHeadingList(QStringView line) {
  // This too may accept more than the pattern does: "## Plan 2024" passes, and the pattern then
  // leaves it unchanged.
  if (!line.startsWith(u'#')) return false;
  qsizetype at = 0;
  while (at < line.size() && line.at(at) == u'#') ++at;
  while (at < line.size() && isBlank(line.at(at))) ++at;
  bool text = false;
  for (qsizetype i = at; i + 1 < line.size(); ++i) {
    // The flag is read before this character can set it, so a list mark directly after the
    // heading's own blanks, as in "# - x", does not count.
    if (isBlank(line.at(i)) && text && (isListMark(line.at(i + 1)) || isAsciiDigit(line.at(i + 1)))) return true;
    if (!isPcreSpace(line.at(i))) text = true;
  }
  return false;
}

// "kEnd\K[ \t]*(<mark>[ \t]+\S)" replaced by `lead` and the group, where <mark> is "\d{1,3}[.)]"
// (numbered) or "[-*+]" (bullet): the blanks after an end character become the lead.
QString breakAfterEnds(const QString &line, bool numbered, QStringView lead) {
  const qsizetype n = line.size();
  QString out;
  qsizetype copied = 0;
  qsizetype i = 0;
  while (i < n) {
    if (!isEnd(line.at(i))) {
      ++i;
      continue;
    }
    qsizetype at = i + 1;
    while (at < n && isBlank(line.at(at))) ++at;
    const qsizetype group = at;
    if (numbered) {
      while (at < n && at - group <= 3 && isAsciiDigit(line.at(at))) ++at;
      if (at == group || at - group > 3 || at >= n || (line.at(at) != u'.' && line.at(at) != u')')) {
        // The scan goes on right behind the end character and not behind what was looked at, since
        // end characters can follow each other: in "）：1. x" the break comes after the colon.
        ++i;
        continue;
      }
    } else if (at >= n || !isListMark(line.at(at))) {
      ++i;
      continue;
    }
    ++at;
    const qsizetype blanks = at;
    while (at < n && isBlank(line.at(at))) ++at;
    if (at == blanks || at >= n || isPcreSpace(line.at(at))) {
      ++i;
      continue;
    }
    // \S is one code point.
    const qsizetype end = at + (line.at(at).isHighSurrogate() && at + 1 < n && line.at(at + 1).isLowSurrogate() ? 2 : 1);
    // The end character itself is copied and the blanks after it are dropped: with a lead of two
    // line feeds, "好。 1. 开始" becomes "好。", an empty line and "1. 开始".
    out += QStringView(line).sliced(copied, i + 1 - copied);
    out += lead;
    out += QStringView(line).sliced(group, end - group);
    // As in a global regular expression replace, the text already matched is not scanned again.
    copied = i = end;
  }
  // A match ends past index 0, so 0 means that nothing was replaced.
  if (copied == 0) return line;
  out += QStringView(line).sliced(copied);
  return out;
}

// The first pass on one line outside fences and tables: fragments glued to the text before them get
// lines of their own. The result may hold line feeds.
std::optional<QString> splitGluedBlocks(QStringView view, const text::AsciiSet &holds) {
  // Must name the same characters as isEnd. The bold patterns use this class, the scanners and
  // breakAfterEnds use isEnd, and a character added to one alone would break lines for some marks
  // and not for others.
  static const QString kEnd = QStringLiteral("[：:；;。！？!?）)\\]】》」』\"”’]");
  static const QRegularExpression gluedHeading = text::ecmaRegex(QStringLiteral("([^#\\s])(#{1,6}[ \\t]+)"));
  static const QRegularExpression headingList =
      text::ecmaRegex(QStringLiteral("^(#{1,6}[ \\t]+[^\\n]*?[^\\s：:])([：:]?)[ \\t]+((?:[-*+]|\\d{1,3}[.)])[ \\t]+\\S)"));
  static const QRegularExpression deviceStatus = text::ecmaRegex(QStringLiteral(
      "^([ \\t]*\\d{1,3}[.)][ \\t]+.+?\\(ID:[^)\\n]+\\))[ \\t]+-[ \\t]+(在线|离线|运行中|停止|停用|警告|故障)[ \\t]*$"));
  static const QRegularExpression boldAtEnd = text::ecmaRegex(kEnd + QStringLiteral("\\K[ \\t]*(\\*\\*[^*\\n]+\\*\\*)[ \\t]*$"));
  static const QRegularExpression boldLabel = text::ecmaRegex(kEnd + QStringLiteral("\\K[ \\t]*(\\*\\*[^*\\n]+?(?:[：:]\\*\\*|\\*\\*[：:]))"));
  static const QRegularExpression note =
      text::ecmaRegex(QStringLiteral("[。！？!?]\\K[ \\t]*((?:\\*{1,2}|_{1,2})(?:注|说明|提示)[^\\n]*?[：:])"));

  // A bullet mark counts only with a blank behind it, which keeps the stars of "：**重点**" from
  // being taken for a bullet.
  const auto blankThen = [](QStringView text, qsizetype at) { return at < text.size() && isBlank(text.at(at)); };
  const auto always = [](QStringView, qsizetype) { return true; };
  const bool stars = holds.has('*') && view.contains(u"**");
  const bool notes = (holds.has('*') || holds.has('_')) && holds.beyondAscii() &&
                     (view.contains(u'注') || view.contains(u"说明") || view.contains(u"提示"));
  const bool heading = holds.has('#');
  const bool device = holds.has('(') && view.contains(u"(ID:");
  // The end-anchored patterns need a digit or a list mark after an end character.
  const bool digits = holds.has('0') || holds.has('1') || holds.has('2') || holds.has('3') || holds.has('4') ||
                      holds.has('5') || holds.has('6') || holds.has('7') || holds.has('8') || holds.has('9');
  const bool marks = holds.has('-') || holds.has('*') || holds.has('+');
  if (!heading && !stars && !notes && !device && !(digits && hasAfterEnd(view, isAsciiDigit, always)) &&
      !(marks && hasAfterEnd(view, isListMark, blankThen))) {
    // No rule can apply, so the caller keeps its view of the line and no string is built.
    return std::nullopt;
  }
  QString line = view.toString();
  if (heading) {
    // "简介## 目标" becomes "简介", an empty line and "## 目标".
    if (hasGluedHeading(line)) line.replace(gluedHeading, QStringLiteral("\\1\n\n\\2"));
    // "## 步骤： 1. 打开" becomes the heading "## 步骤：" and the item "1. 打开" on the next line.
    if (mayHoldHeadingList(line)) line.replace(headingList, QStringLiteral("\\1\\2\n\\3"));
  }
  // "1. 水泵 (ID:7) - 在线" becomes the item "1. 水泵 (ID:7)" and below it "- 状态：在线", indented by three
  // blanks so that it nests under the item.
  if (device) line.replace(deviceStatus, QStringLiteral("\\1\n   - 状态：\\2"));
  if (stars) line.replace(boldAtEnd, QStringLiteral("\n\n\\1"));
  // A line feed is not a blank for the scanner, so an item that already stands behind a break is
  // not moved again.
  if (hasAfterEnd(line, isAsciiDigit, always)) line = breakAfterEnds(line, true, u"\n\n");
  // Unlike boldAtEnd, a label may have text behind it: "完成。**原因：**超时" is broken before the stars
  // and "超时" stays with its label.
  if (stars) line.replace(boldLabel, QStringLiteral("\n\n\\1"));
  if (hasAfterEnd(line, isListMark, blankThen)) {
    qsizetype indentEnd = 0;
    while (indentEnd < line.size() && isBlank(line.at(indentEnd))) ++indentEnd;
    // The new line takes the indent of the old one, which keeps the list level: "  步骤：- 甲" becomes
    // "  步骤：" and "  - 甲".
    line = breakAfterEnds(line, false, QStringLiteral("\n") + line.left(indentEnd));
  }
  // Only sentence marks count before a note, not colons or brackets, and a single star or
  // underscore is enough: "已保存。*注：可重试*" puts the note in a paragraph of its own.
  if (notes) line.replace(note, QStringLiteral("\n\n\\1"));
  return line;
}

// "^\*\*[^*\n]{1,80}\*\*$" on a trimmed line (80 code points).
bool isBoldOnly(QStringView t) {
  // Five is the four stars and one character between them.
  if (t.size() < 5 || !t.startsWith(u"**") || !t.endsWith(u"**")) return false;
  const QStringView inner = t.sliced(2, t.size() - 4);
  if (inner.contains(u'*') || inner.contains(u'\n')) return false;
  // Surrogate pairs count once: 50 emoji of two code units each are 100 units but 50 points, and
  // pass.
  qsizetype points = inner.size();
  for (qsizetype i = 0; i + 1 < inner.size(); ++i) {
    if (inner.at(i).isHighSurrogate() && inner.at(i + 1).isLowSurrogate()) --points;
  }
  return points <= 80;
}

QStringView withoutTrailingSpace(QStringView line) {
  while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
  return line;
}

}  // namespace

QString normalizeAiChatMarkdownBlockBoundaries(const QString &input) {
  if (input.isEmpty()) return input;
  QString source = input;
  if (source.contains(u'\r')) {
    // The pair must go first, or each "\r\n" would turn into two line feeds and so into an empty
    // line.
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    source.replace(u'\r', u'\n');
  }

  // First pass: glued blocks onto lines of their own. Lines are views into the source or into the
  // changed lines kept in `changed`.
  QList<QStringView> first;
  first.reserve(source.size() / 16 + 16);
  // The views in first point into these strings and into source, so neither may be changed or
  // released before the second pass ends. A list adds elements without moving those it has.
  std::list<QString> changed;
  bool inFence = false;
  qsizetype start = 0;
  // With "<=" the empty piece after a final line feed is a line too: "a\n" gives "a" and "", and
  // the line feed is kept.
  while (start <= source.size()) {
    qsizetype end = source.indexOf(u'\n', start);
    if (end < 0) end = source.size();
    const QStringView line = QStringView(source).sliced(start, end - start);
    start = end + 1;
    const text::AsciiSet holds(line);
    if ((holds.has('`') || holds.has('~')) && isFenceLine(line)) {
      inFence = !inFence;
      first << line;
      continue;
    }
    // Code is copied as it stands: "# x" inside a fence is a comment there and no heading.
    if (inFence) {
      first << line;
      continue;
    }
    // This stands before the table test, so a heading that holds a "|" still gets its empty line.
    // The second pass would not add one, as it copies such lines unchanged.
    if (holds.has('#') && isHeading(line) && !first.isEmpty() && !first.last().trimmed().isEmpty()) first << QStringView(u"");
    // One "|" is enough to treat a line as a table row, since a line feed put inside a row would
    // tear the table apart.
    if (holds.has('|')) {
      first << line;
      continue;
    }
    std::optional<QString> split = splitGluedBlocks(line, holds);
    if (!split || (split->size() == line.size() && !split->contains(u'\n'))) {
      first << line;  // unchanged: the patterns only add line feeds and text
      continue;
    }
    const QString &kept = changed.emplace_back(std::move(*split));
    qsizetype from = 0;
    while (true) {
      const qsizetype feed = kept.indexOf(u'\n', from);
      first << QStringView(kept).sliced(from, (feed < 0 ? kept.size() : feed) - from);
      if (feed < 0) break;
      from = feed + 1;
    }
  }

  // Second pass: blank lines around headings and bold lines, list nesting, trailing blanks; runs of
  // three or more line feeds become two as the lines are written.
  QString result;
  result.reserve(source.size() + source.size() / 8);
  qsizetype lastStart = -1;  // where the last line written starts
  int feeds = 0;             // line feeds at the end of what was written
  // Writes the line feed in front of a line and not behind it, so the first line gets none. For
  // "a", two empty lines and "b" the third feed is counted but not written, which gives "a\n\nb".
  const auto add = [&](QStringView line) {
    if (lastStart >= 0) {
      if (++feeds <= 2) result += u'\n';
    }
    lastStart = result.size();
    if (!line.isEmpty()) {
      result += line;
      feeds = 0;
    }
  };
  // The last line as written: with feeds collapsed it is empty exactly when it was.
  const auto lastLine = [&] { return QStringView(result).sliced(lastStart); };
  inFence = false;
  bool afterNumbered = false;  // the last list line was a numbered item or a bullet nested under one
  for (const QStringView line : std::as_const(first)) {
    const text::AsciiSet holds(line);
    if ((holds.has('`') || holds.has('~')) && isFenceLine(line)) {
      inFence = !inFence;
      add(line);
      afterNumbered = false;
      continue;
    }
    if (inFence || holds.has('|')) {
      add(line);
      continue;
    }
    const QStringView t = line.trimmed();
    // Lines of blanks alone are written empty. afterNumbered is left as it is, so a bullet
    // separated from its numbered item by an empty line is still nested.
    if (t.isEmpty()) {
      add(QStringView());
      continue;
    }
    if ((holds.has('#') && isHeading(line)) || (holds.has('*') && isBoldOnly(t))) {
      // The empty line before depends on the last line written, and the one after is added in any
      // case, because add limits a run of feeds to two. The line itself loses its indent.
      if (lastStart >= 0 && !lastLine().isEmpty()) add(QStringView());
      add(t);
      add(QStringView());
      afterNumbered = false;
      continue;
    }
    if (isNumberedLine(line)) {
      // A bullet directly above gets an empty line after it, which sets the numbered item off from
      // the bullet list.
      if (lastStart >= 0 && isBulletLine(lastLine())) add(QStringView());
      add(withoutTrailingSpace(line));
      afterNumbered = true;
      continue;
    }
    if (afterNumbered && isBulletLine(line)) {
      // "^[ \t]{1,2}([-*+][ \t]+\S.*)$": a bullet indented by one or two gets three.
      qsizetype indent = 0;
      while (indent < line.size() && isBlank(line.at(indent))) ++indent;
      const QStringView kept = withoutTrailingSpace(line);
      // The text of an item "1. x" starts at the third column, and CommonMark nests a bullet only
      // from there on. Bullets without indent, or with three blanks or more, keep theirs.
      if (indent >= 1 && indent <= 2) {
        result.reserve(result.size() + kept.size() + 4);
        add(u"   ");
        // Appended directly, because add would begin a new line. lastStart still marks the three
        // blanks, so lastLine returns the whole bullet.
        result += kept.sliced(indent);
      } else {
        add(kept);
      }
      continue;
    }
    afterNumbered = false;
    add(withoutTrailingSpace(line));
  }
  return result;
}

// ---- thinking summaries ----

QString normalizeAiChatThinkingSummaryForDisplay(const QString &value) {
  QString s = trimmed(value);
  static const QRegularExpression marker = text::ecmaRegex(QStringLiteral("^(?:[-*•·+][ \\t]+|\\d{1,3}[.)、][ \\t]*)"));
  // The list mark goes before the emphasis: "- **分析**" becomes "**分析**" and then "分析". In the
  // other order the leading dash would shield the first stars.
  s = trimmed(s.remove(marker));
  static const QRegularExpression emphasis = text::ecmaRegex(QStringLiteral("^[*_`]+|[*_`]+$"));
  s = trimmed(s.remove(emphasis));
  if (s.isEmpty()) return {};

  const QString lower = s.toLower();
  static const QRegularExpression technical = text::ecmaRegex(
      QStringLiteral("\\b[a-z]+(?:_[a-z0-9]+)+\\b|[{}\\[\\]]\\s*\"|/tmp/|\\\\temp\\\\|context_id|file_id|org_member:|"
                     "\\b(?:tool|function|model|gpt|llm|router|routing|prompt|api)\\b"),
      true);
  // One technical trace replaces the whole summary: "调用 search_docs" holds a name with an
  // underscore and the word "search" and shows the knowledge base text, "加载 file_id" the general
  // one.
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
    // Compared after the replacement, so several technical summaries with the same fixed text
    // leave one line, at the place of the first.
    if (!n.isEmpty() && !out.contains(n)) out << n;
  }
  return out;
}

QStringList normalizeAiChatThinkingSummariesForDisplay(const Json &summaries) {
  QStringList texts;
  if (!summaries.is_array()) return texts;
  // A null item becomes an empty text, which the list version drops.
  for (const Json &item : summaries) texts << (item.is_null() ? QString() : json::toText(&item));
  return normalizeAiChatThinkingSummariesForDisplay(texts);
}

// ---- friendly errors ----

QString _truncateThinkingHeader(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return QStringLiteral("正在处理...");
  return t.size() > 9 ? t.left(9) + QStringLiteral("...") : t;
}

QString _friendlyErrorMessageFromRaw(const QString &raw, std::optional<int> statusCode) {
  const QString generic = QString::fromUtf16(kAiChatGenericErrorText);
  // A listed status decides alone and raw is not read. Others, such as 418, are judged by the text
  // below.
  if (statusCode) {
    switch (*statusCode) {
      case 400: return QStringLiteral("提交内容有误，请检查后重试。");
      case 401: return kit::texts::signInAgainSentence();
      case 403: return QStringLiteral("此操作不可用。");
      case 404: return generic;
      case 408: return kit::texts::timedOut();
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
  // A text that is nothing but the marker is kept, so the checks below do not run on an empty
  // string.
  if (!withoutMarker.isEmpty()) text = withoutMarker;
  const QString lower = text.toLower();
  const auto any = [](const QString &in, std::initializer_list<const char16_t *> words) {
    for (const char16_t *w : words) {
      if (in.contains(QStringView(w))) return true;
    }
    return false;
  };
  // The order of these checks decides between texts that fit several: a connection pool message
  // that ends in "timed out" counts as a network failure, and "gateway timeout" as a time-out
  // before "gateway" can make it generic.
  if (any(lower, {u"httpsconnectionpool", u"httpconnectionpool", u"max retries exceeded", u"newconnectionerror",
                  u"failed to establish a new connection"}))
    return QStringLiteral("网络连接不稳定，请检查网络后重试。");
  if (any(lower, {u"readtimeout", u"connecttimeout", u"timed out", u"timeout"})) return kit::texts::timedOut();
  if (any(lower, {u"name or service not known", u"temporary failure in name resolution", u"getaddrinfo failed",
                  u"nodename nor servname"}))
    return QStringLiteral("网络连接异常，请检查网络后重试。");
  if (any(lower, {u"ssl", u"certificate", u"tls"})) return QStringLiteral("网络连接失败，请稍后重试。");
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
  // One character beyond ASCII is enough to pass: "File is empty" becomes the generic text, "文件 A
  // 为空" is shown.
  if (asciiOnly.match(text).hasMatch()) return generic;
  return text.size() > 120 ? text.left(120) : text;
}

QString _friendlyErrorMessageFromException(const std::exception_ptr &error) {
  try {
    // The pointer must not be null, as std::rethrow_exception requires an exception to throw.
    std::rethrow_exception(error);
  } catch (const net::HttpError &e) {
    switch (e.kind()) {
      case net::HttpFailure::Timeout: return kit::texts::timedOut();
      case net::HttpFailure::Socket:
      case net::HttpFailure::Tls: return QStringLiteral("网络连接失败，请稍后重试。");
      default: return QString::fromUtf16(kAiChatGenericErrorText);
    }
  } catch (const api::ApiException &e) {
    const qint64 code = e.errorCode();
    // Only codes from 400 to 599 are passed on as an HTTP status. With any other, such as 1001,
    // the message alone decides.
    return _friendlyErrorMessageFromRaw(e.message(), code >= 400 && code < 600 ? std::optional<int>(int(code))
                                                                                : std::nullopt);
  } catch (const std::exception &e) {
    return _friendlyErrorMessageFromRaw(QString::fromUtf8(e.what()));
  } catch (...) {
    return QString::fromUtf16(kAiChatGenericErrorText);
  }
}

QString aiChatSessionPreviewText(const QString &text) {
  static const QRegularExpression tableRule(QStringLiteral("^\\|?[\\s:|-]*-[\\s:|-]*$"));
  static const QRegularExpression link(QStringLiteral("!?\\[([^\\]\\n]*)\\]\\([^)\\n]*\\)"));
  static const QRegularExpression emphasis(QStringLiteral("\\*\\*|__|~~|`"));
  QStringList lines;
  // Only the first lines matter for one line of a list; a long answer is not walked to its end.
  const QStringList all = text.left(2000).split(u'\n');
  for (const QString &raw : all) {
    const QString trimmed = raw.trimmed();
    // Only the fence lines are left out; the code between them stays in the preview.
    if (trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"))) continue;
    // Drops a rule such as "|---|:--:|". The pattern asks for at least one dash, and other table
    // rows go on to the cell step below.
    if (trimmed.contains(u'|') && tableRule.match(trimmed).hasMatch()) continue;
    QString line = _workflowResultPlainLine(trimmed);
    // Keeps the label and drops the target: "[手册](a.pdf)" becomes "手册", and an image leaves its
    // alternative text.
    line.replace(link, QStringLiteral("\\1"));
    // Until none is left: taking out one mark can join two halves of another ("*__*").
    while (line.contains(emphasis)) line.remove(emphasis);
    if (line.contains(u'|')) {
      QStringList cells = line.split(u'|', Qt::SkipEmptyParts);
      for (QString &cell : cells) cell = cell.trimmed();
      // SkipEmptyParts drops only cells without any character; those made of blanks become empty
      // by the trimming and are removed here, so "| a |  | b |" gives "a b".
      cells.removeAll(QString());
      line = cells.join(u' ');
    }
    if (!line.trimmed().isEmpty()) lines << line;
  }
  return lines.join(u' ').simplified();
}

}  // namespace veltro::chat
