#include "chat/widgets/ai_chat_reply_pipeline.h"

#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_text.h"
#include "kit/markdown_blocks.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <md4c.h>

namespace veltro::chat {

namespace {

// The service's rules are ECMAScript patterns: \s there is the Unicode blank set.
QRegularExpression rule(QString pattern, bool caseInsensitive = false) {
  pattern.replace(QStringLiteral("\\s"), text::kEcmaSpace.toString());
  return text::ecmaRegex(pattern, caseInsensitive);
}

// The stages below run on every line of a reply that may be 100 KB long: lines are views into the
// text, and a pattern runs only where a hand check of what it needs has passed (or is replaced by
// the hand check where the pattern is a simple anchored one).

// The lines of a text as QString::split(u'\n') gives them, without copying them.
QList<QStringView> splitLines(QStringView text) {
  // Lines are short: a plain loop beats a search call per line.
  const char16_t *data = text.utf16();
  const qsizetype n = text.size();
  qsizetype count = 1;
  for (qsizetype i = 0; i < n; ++i) count += data[i] == u'\n';
  QList<QStringView> lines;
  lines.reserve(count);
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (data[i] != u'\n') continue;
    lines.append(QStringView(data + start, i - start));
    start = i + 1;
  }
  lines.append(QStringView(data + start, n - start));
  return lines;
}

// Lines joined by line feeds as they are added (QStringList::join without the list), written
// straight into the text's buffer.
class LineWriter {
 public:
  explicit LineWriter(qsizetype reserve) { grow(reserve + 16); }
  void add(QStringView line) {
    if (m_size + line.size() + 1 > m_text.size()) grow(m_size + line.size() + 1);
    if (m_last >= 0) m_data[m_size++] = u'\n';
    m_last = m_size;
    std::copy_n(line.utf16(), line.size(), m_data + m_size);
    m_size += line.size();
  }
  [[nodiscard]] bool isEmpty() const { return m_last < 0; }
  [[nodiscard]] QStringView last() const { return QStringView(m_data + m_last, m_size - m_last); }
  [[nodiscard]] QString take() {
    m_text.resize(m_size);
    m_data = nullptr;
    return std::move(m_text);
  }

 private:
  void grow(qsizetype least) {
    m_text.resize(std::max(least, m_text.size() * 2));
    m_data = reinterpret_cast<char16_t *>(m_text.data());
  }

  QString m_text;
  char16_t *m_data = nullptr;
  qsizetype m_size = 0;
  qsizetype m_last = -1;
};

QStringView leftTrimmed(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text::isTrimSpace(text.at(i).unicode())) ++i;
  return text.sliced(i);
}

QStringView rightTrimmed(QStringView text) {
  qsizetype end = text.size();
  while (end > 0 && text::isTrimSpace(text.at(end - 1).unicode())) --end;
  return text.first(end);
}

QStringView trimmedView(QStringView text) { return rightTrimmed(leftTrimmed(text)); }

// The text after a leading "\s*" (the ECMAScript blank set, without U+0085).
QStringView leftBlankEcma(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text::isEcmaSpace(text.at(i).unicode())) ++i;
  return text.sliced(i);
}

QString trim(const QString &text) { return text::trimEcma(text); }

bool isFenceOpener(QStringView line) { return leftTrimmed(line).startsWith(u"```"); }

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isListMark(char16_t c) { return c == u'-' || c == u'*' || c == u'+'; }
bool isChineseNumeral(char16_t c) {
  switch (c) {
    case u'一': case u'二': case u'三': case u'四': case u'五': case u'六': case u'七': case u'八': case u'九': case u'十':
      return true;
    default:
      return false;
  }
}

// The end of the run of characters from `at` that `member` accepts.
template <class Member>
qsizetype runEnd(QStringView text, qsizetype at, Member member) {
  while (at < text.size() && member(text.at(at).unicode())) ++at;
  return at;
}

// "[ \t]+" from `at`: the end of the run, or -1 when there is none.
qsizetype blanksAfter(QStringView text, qsizetype at) {
  const qsizetype end = runEnd(text, at, isBlank);
  return end > at ? end : -1;
}

// The marker forms of the block breaks and their test, each at the start of `text` and followed by
// "[ \t]+"; the end of the match, or -1:
//   heading  "#{1,6}"
//   numbered "\d{1,3}[.)]" or "[一二三四五六七八九十]+[、.)]"
//   bullet   "[-*+]"
// The end of a run of at most `most` characters that `member` accepts, or -1 when the run is empty
// or longer (only `most` + 1 characters are looked at).
template <class Member>
qsizetype shortRunEnd(QStringView text, qsizetype at, qsizetype most, Member member) {
  qsizetype end = at;
  while (end < text.size() && end - at <= most && member(text.at(end).unicode())) ++end;
  return end == at || end - at > most ? -1 : end;
}

qsizetype headingMarkerEnd(QStringView text, qsizetype at) {
  const qsizetype hashes = shortRunEnd(text, at, 6, [](char16_t c) { return c == u'#'; });
  return hashes < 0 ? -1 : blanksAfter(text, hashes);
}

// The end of "\d{1,3}[.)]" or "[一二三四五六七八九十]+[、.)]" at `at`, or -1.
qsizetype numberEnd(QStringView text, qsizetype at) {
  if (at >= text.size()) return -1;
  const char16_t first = text.at(at).unicode();
  if (isAsciiDigit(first)) {
    const qsizetype digits = shortRunEnd(text, at, 3, isAsciiDigit);
    if (digits < 0 || digits >= text.size()) return -1;
    const char16_t c = text.at(digits).unicode();
    return c == u'.' || c == u')' ? digits + 1 : -1;
  }
  if (isChineseNumeral(first)) {
    const qsizetype numerals = runEnd(text, at, isChineseNumeral);
    if (numerals >= text.size()) return -1;
    const char16_t c = text.at(numerals).unicode();
    return c == u'、' || c == u'.' || c == u')' ? numerals + 1 : -1;
  }
  return -1;
}

qsizetype numberedMarkerEnd(QStringView text, qsizetype at) {
  const qsizetype end = numberEnd(text, at);
  return end < 0 ? -1 : blanksAfter(text, end);
}

qsizetype bulletMarkerEnd(QStringView text, qsizetype at) {
  if (at >= text.size() || !isListMark(text.at(at).unicode())) return -1;
  return blanksAfter(text, at + 1);
}

// ---- display normalisation ----

struct CodeRule {
  QStringList codes;
  const char16_t *text;
};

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

const QRegularExpression &fileMarkerPattern();

// ---- file markers ----

// A file marker read by hand, as "\[\[\s*VELTRO_FILE(?:_INVALID)?\s*:\s*id\s*=\s*\d+(?:\s*\|\s*name
// \s*=\s*[^\]]+)?\s*\]\]" (case-blind, \s the ECMAScript blanks) reads it: no letter outside ASCII is
// the same as one of its letters when case is ignored.
struct FileMarker {
  qsizetype end = -1;  // -1: no marker here
  bool invalid = false;
  QStringView id;
  QStringView name;  // the text between "name=" and "]]", or null when there is none
};

FileMarker fileMarkerAt(QStringView text, qsizetype at) {
  const qsizetype n = text.size();
  const auto spaces = [&](qsizetype i) {
    while (i < n && text::isEcmaSpace(text.at(i).unicode())) ++i;
    return i;
  };
  const auto word = [&](qsizetype i, QLatin1StringView w) {
    return i + w.size() <= n && text.sliced(i, w.size()).compare(w, Qt::CaseInsensitive) == 0;
  };
  FileMarker marker;
  if (!text.sliced(at).startsWith(u"[[")) return marker;
  qsizetype i = spaces(at + 2);
  if (!word(i, QLatin1StringView("VELTRO_FILE"))) return marker;
  i += 11;
  if (word(i, QLatin1StringView("_INVALID"))) {
    marker.invalid = true;
    i += 8;
  }
  i = spaces(i);
  if (i >= n || text.at(i) != u':') return marker;
  i = spaces(i + 1);
  if (!word(i, QLatin1StringView("id"))) return marker;
  i = spaces(i + 2);
  if (i >= n || text.at(i) != u'=') return marker;
  i = spaces(i + 1);
  const qsizetype digits = i;
  while (i < n && isAsciiDigit(text.at(i).unicode())) ++i;
  if (i == digits) return marker;
  marker.id = text.sliced(digits, i - digits);
  // The name: up to the first "]", which must be the first of "]]".
  qsizetype j = spaces(i);
  if (j < n && text.at(j) == u'|') {
    j = spaces(j + 1);
    if (word(j, QLatin1StringView("name"))) {
      j = spaces(j + 4);
      if (j < n && text.at(j) == u'=') {
        const qsizetype start = j + 1;
        const qsizetype close = text.indexOf(u']', start);
        if (close > start && close + 1 < n && text.at(close + 1) == u']') {
          marker.name = text.sliced(start, close - start);
          marker.end = close + 2;
          return marker;
        }
      }
    }
  }
  j = spaces(i);
  if (j + 1 < n && text.at(j) == u']' && text.at(j + 1) == u']') marker.end = j + 2;
  return marker;
}

// The first file marker at or after `from`: [start, marker).
std::pair<qsizetype, FileMarker> findMarker(QStringView text, qsizetype from) {
  for (qsizetype at = text.indexOf(u"[[", from); at >= 0; at = text.indexOf(u"[[", at + 1)) {
    if (const FileMarker marker = fileMarkerAt(text, at); marker.end >= 0) return {at, marker};
  }
  return {-1, {}};
}

bool mayHoldProfile(QStringView text, QLatin1StringView word) {
  // Only "p" and "P" fold to "p": the cheap test first.
  return (text.contains(u'p') || text.contains(u'P')) && text.contains(word, Qt::CaseInsensitive);
}

// "[ \t]{2,}" as one space.
QString collapseBlankRuns(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype end = runEnd(text, i, isBlank);
    if (end - i >= 2) {
      out += u' ';
      i = end;
    } else {
      out += text.at(i++);
    }
  }
  return out;
}

// The line without the technical identifiers, or nothing when none was there.
std::optional<QString> stripIdentifiers(QStringView line) {
  static const QRegularExpression tags =
      rule(QStringLiteral("<[^>\\n]{0,160}(?:profile|[0-9a-f]{16,})[^>\\n]*>"), true);
  static const QRegularExpression profiles[] = {
      rule(QStringLiteral("[\\[【<(（]?\\s*[0-9a-f]{8,64}[0-9a-z._:/-]{0,80}profile;\\s*[\\]】>)）]?"), true),
      rule(QStringLiteral("[\\[【<(（]?\\s*profile;[0-9a-f._:/-]{8,144}\\s*[\\]】>)）]?"), true),
  };
  static const QRegularExpression codes = rule(QStringLiteral("\\s*[（(]?[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+[）)]?"));
  // File markers carry an upper-case kind word ("VELTRO_FILE") that the last pattern would cut out,
  // leaving the card's marker broken, and formulas and code hold names like C_0 or MAX_RATE that are
  // not server codes: they are set aside while identifiers are stripped.
  static const QRegularExpression protectedSpans(
      fileMarkerPattern().pattern() + QStringLiteral("|`[^`\\n]*`|(?<!\\\\)\\$(?!\\$)(?:[^$\\n]|\\\\\\$)+?(?<!\\\\)\\$"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList markers;
  QString rest;
  if (line.contains(u'[') || line.contains(u'`') || line.contains(u'$')) {
    qsizetype last = 0;
    for (auto it = protectedSpans.globalMatch(line); it.hasNext();) {
      const auto match = it.next();
      rest += line.sliced(last, match.capturedStart(0) - last);
      rest += QChar(kAiChatTokenOpen);
      markers << match.captured(0);
      last = match.capturedEnd(0);
    }
    rest += line.sliced(last);
  } else {
    rest = line.toString();
  }
  // Each pattern only where what it needs is there; a match is never empty, so a removal shortens.
  const qsizetype before = rest.size();
  if (rest.contains(u'<')) rest.remove(tags);
  for (const QRegularExpression &pattern : profiles) {
    if (mayHoldProfile(rest, QLatin1StringView("profile;"))) rest.remove(pattern);
  }
  if (rest.contains(u'_')) rest.remove(codes);
  if (rest.size() == before) return std::nullopt;
  qsizetype lead = 0;
  while (lead < rest.size() && text::isEcmaSpace(rest.at(lead).unicode())) ++lead;
  const QString out = rightTrimmed(QStringView(rest).first(lead).toString() + collapseBlankRuns(QStringView(rest).sliced(lead)))
                          .toString();
  QString restored;
  restored.reserve(out.size());
  qsizetype next = 0;
  for (const QChar c : out) {
    if (c.unicode() == kAiChatTokenOpen && next < markers.size()) {
      restored += markers.at(next++);
    } else {
      restored += c;
    }
  }
  return restored;
}

// Whether the upper-cased line can hold one of the codes: each holds "ICE_", "ION_" or "FACT_".
// Apart from a few letters (ß, ı, ŉ, ſ, ǰ, ẖ-ẚ, the ﬀ-ﬆ ligatures) only ASCII letters upper-case
// to ASCII ones, so without those letters an ASCII-blind search of the words decides.
bool mayHoldCode(QStringView line) {
  for (const QChar c : line) {
    const char16_t u = c.unicode();
    if (u == 0x00DF || u == 0x0131 || u == 0x0149 || u == 0x017F || u == 0x01F0 || (u >= 0x1E96 && u <= 0x1E9A) ||
        (u >= 0xFB00 && u <= 0xFB06)) {
      return true;
    }
  }
  const auto upper = [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z' ? QChar(c.unicode() - 32) : c; };
  const auto endsWith = [&](qsizetype at, QStringView word) {
    if (at < word.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
      if (upper(line.at(at - word.size() + i)) != word.at(i)) return false;
    }
    return true;
  };
  for (qsizetype at = line.indexOf(u'_'); at >= 0; at = line.indexOf(u'_', at + 1)) {
    if (endsWith(at, u"ICE") || endsWith(at, u"ION") || endsWith(at, u"FACT")) return true;
  }
  return false;
}

// The line as it is to be shown, or nothing when it stays as it is.
std::optional<QString> normalizeDisplayLine(QStringView line, const text::AsciiSet &holds) {
  const QStringView trimmed = trimmedView(line);
  if (trimmed.startsWith(u'[')) {
    if (trimmed == u"[空响应]" || trimmed == u"[响应为空]") return QStringLiteral("未生成回答，请重试。");
    if (trimmed == u"[响应已停止]") return QStringLiteral("已停止生成。");
    static const QRegularExpression errorLine = rule(QStringLiteral("^\\[错误[:：]\\s*(.+)\\]\\z"));
    if (trimmed.startsWith(u"[错误")) {
      if (const auto match = errorLine.match(trimmed); match.hasMatch()) return trim(match.captured(1));
    }
  }
  // Every code and every identifier the patterns cut holds "_"; the tags hold "<" or "profile".
  const bool underscore = holds.has('_');
  if (underscore && mayHoldCode(line)) {
    const QString upper = trimmed.toString().toUpper();
    for (const CodeRule &codeRule : codeRules()) {
      for (const QString &code : codeRule.codes) {
        if (upper.contains(code)) return QString::fromUtf16(codeRule.text);
      }
    }
  }
  if (!underscore && !holds.has('<') && !((holds.has('p') || holds.has('P')) && line.contains(u"profile", Qt::CaseInsensitive))) {
    return std::nullopt;
  }
  return stripIdentifiers(line);
}

// ---- block breaks ----

bool isSentenceEnd(QStringView previous) {
  if (previous.size() != 1) return false;
  switch (previous.front().unicode()) {
    case u'：': case u':': case u'；': case u';': case u'。': case u'！': case u'？': case u'!': case u'?': case u'）':
    case u')': case u']': case u'】': case u'》': case u'」': case u'』': case u'"': case u'”': case u'’':
      return true;
    default:
      return false;
  }
}

bool skipMarker(QStringView previous, QStringView marker) {
  if (previous.isEmpty() || marker.isEmpty()) return true;
  if (previous.size() == 1) {
    const char16_t c = previous.front().unicode();
    if (c == u'*' || c == u'_' || c == u'`' || c == u'~') return true;
  }
  const QStringView left = leftTrimmed(marker);
  if (headingMarkerEnd(left, 0) >= 0 || numberedMarkerEnd(left, 0) >= 0 || bulletMarkerEnd(left, 0) >= 0) {
    return !isSentenceEnd(previous);
  }
  return false;
}

enum class MarkerKind { heading, numbered, bullet };

// "([^\n])([ \t]*<marker>[ \t]+)" over a line, each match given to skipMarker: kept, or broken
// before the marker. The first group is one code point, as the pattern reads it. Nothing when no
// break was made.
std::optional<QString> breakBeforeMarkers(QStringView line, MarkerKind kind) {
  const auto markerAt = [&](qsizetype at) {
    switch (kind) {
      case MarkerKind::heading: return headingMarkerEnd(line, at);
      case MarkerKind::numbered: return numberedMarkerEnd(line, at);
      case MarkerKind::bullet: return bulletMarkerEnd(line, at);
    }
    return qsizetype(-1);
  };
  QString out;
  bool broken = false;
  qsizetype last = 0;
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n) {
    const qsizetype group = i + (line.at(i).isHighSurrogate() && i + 1 < n && line.at(i + 1).isLowSurrogate() ? 2 : 1);
    if (line.at(i) == u'\n' || group >= n) {
      i = group;
      continue;
    }
    const qsizetype marker = runEnd(line, group, isBlank);
    const qsizetype end = markerAt(marker);
    if (end < 0) {
      // Every start within the same run of blanks, or of numerals, meets the same marker.
      if (marker > group) {
        i = marker;
      } else if (isChineseNumeral(line.at(group).unicode())) {
        i = runEnd(line, group, isChineseNumeral) - 1;
      } else {
        i = group;
      }
      continue;
    }
    const QStringView previous = line.sliced(i, group - i);
    const QStringView found = line.sliced(group, end - group);
    if (!skipMarker(previous, found)) {
      // A kept match stays in the text as it is: only a break is written.
      if (!broken) out.reserve(n + 8);
      broken = true;
      out += line.sliced(last, group - last);
      out += u'\n';
      last = group;
    }
    i = end;
  }
  if (!broken) return std::nullopt;
  out += line.sliced(last);
  return out;
}

QString processSegment(QStringView segment) {
  LineWriter out(segment.size() + 16);
  for (const QStringView line : splitLines(segment)) {
    // What the markers need, in one pass over the line.
    bool hash = false, number = false, mark = false;
    qsizetype pipes = 0;
    for (const QChar c : line) {
      switch (c.unicode()) {
        case u'#': hash = true; break;
        case u'.': case u')': case u'、': number = true; break;
        case u'-': case u'*': case u'+': mark = true; break;
        case u'|': ++pipes; break;
        default: break;
      }
    }
    if (!hash && !number && !mark) {
      out.add(line);
      continue;
    }
    const QStringView trimmed = trimmedView(line);
    if (!trimmed.isEmpty() && (trimmed.startsWith(u'|') || trimmed.endsWith(u'|') || pipes >= 2)) {
      out.add(line);
      continue;
    }
    // Breaks add line feeds only, so what each pattern needs is the same before and after.
    std::optional<QString> changed;
    const auto pass = [&](MarkerKind kind) {
      if (auto next = breakBeforeMarkers(changed ? QStringView(*changed) : line, kind)) changed = std::move(next);
    };
    if (hash) pass(MarkerKind::heading);
    if (number) pass(MarkerKind::numbered);
    if (mark) pass(MarkerKind::bullet);
    out.add(changed ? QStringView(*changed) : line);
  }
  return out.take();
}

bool holdsCellText(QStringView line) {
  for (const QChar c : line) {
    if (c != u'|' && !text::isTrimSpace(c.unicode())) return true;
  }
  return false;
}

bool isTableBlockLine(QStringView input) {
  if (!input.contains(u'|')) return false;
  // The "|" inside a file marker separates its id from its name: a run of marker lines is no table.
  // The line is read as if each marker were a word.
  if (input.contains(u'[') && input.contains(u"[[")) {
    bool markers = false;
    bool pipe = false;
    qsizetype from = 0;
    while (!pipe) {
      const auto [start, marker] = findMarker(input, from);
      const qsizetype end = start < 0 ? input.size() : start;
      pipe = input.sliced(from, end - from).contains(u'|');
      if (start < 0) break;
      markers = true;
      from = marker.end;
    }
    return pipe && (markers || holdsCellText(input));
  }
  return holdsCellText(input);
}

// ":?-{2,}:?" as the whole text.
bool isSeparatorCell(QStringView cell) {
  if (cell.startsWith(u':')) cell = cell.sliced(1);
  if (cell.endsWith(u':')) cell.chop(1);
  if (cell.size() < 2) return false;
  for (const QChar c : cell) {
    if (c != u'-') return false;
  }
  return true;
}

// "^\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)+\|?\z": two or more separator cells between pipes.
bool isSeparatorRow(QStringView row) {
  if (row.startsWith(u'|')) row = row.sliced(1);
  if (row.endsWith(u'|')) row.chop(1);
  qsizetype cells = 0;
  qsizetype start = 0;
  while (true) {
    const qsizetype pipe = row.indexOf(u'|', start);
    QStringView cell = row.sliced(start, (pipe < 0 ? row.size() : pipe) - start);
    qsizetype from = 0, to = cell.size();
    while (from < to && text::isEcmaSpace(cell.at(from).unicode())) ++from;
    while (to > from && text::isEcmaSpace(cell.at(to - 1).unicode())) --to;
    if (!isSeparatorCell(cell.sliced(from, to - from))) return false;
    ++cells;
    if (pipe < 0) break;
    start = pipe + 1;
  }
  return cells >= 2;
}

int tableColumnCount(QStringView line) {
  QStringView rest = trimmedView(line);
  if (rest.startsWith(u'|')) rest = rest.sliced(1);
  if (rest.endsWith(u'|')) rest.chop(1);
  if (rest.isEmpty()) return 0;
  return int(rest.count(u'|')) + 1;
}

bool likelyValidTable(const QList<QStringView> &lines) {
  if (lines.size() < 2) return false;
  if (!isSeparatorRow(trimmedView(lines.at(1)))) return false;
  const int header = tableColumnCount(lines.at(0));
  const int separatorColumns = tableColumnCount(lines.at(1));
  if (header <= 1 || header != separatorColumns) return false;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const int columns = tableColumnCount(lines.at(i));
    if (columns < 2 || std::abs(columns - header) > 1) return false;
  }
  return true;
}

// The trimmed cells of a row: split at every "|" that no backslash escapes, after the outer pipes.
QList<QStringView> splitTableRow(QStringView line) {
  QStringView rest = trimmedView(line);
  if (rest.startsWith(u'|')) rest = rest.sliced(1);
  if (rest.endsWith(u'|')) rest.chop(1);
  if (rest.isEmpty()) return {};
  QList<QStringView> cells;
  qsizetype start = 0;
  for (qsizetype i = 0; i < rest.size(); ++i) {
    if (rest.at(i) == u'|' && (i == 0 || rest.at(i - 1) != u'\\')) {
      cells << trimmedView(rest.sliced(start, i - start));
      start = i + 1;
    }
  }
  cells << trimmedView(rest.sliced(start));
  return cells;
}

void appendEscapedCell(QString &row, QStringView cell) {
  if (!cell.contains(u'|') && !cell.contains(u'\n') && trimmedView(cell).size() == cell.size()) {
    row += cell;
    return;
  }
  QString out = cell.toString();
  out.replace(QStringLiteral("|"), QStringLiteral("\\|"));
  out.replace(u'\n', u' ');
  row += trimmedView(out);
}

// _buildMarkdownTableRow(_normalizeTableCells(cells, count)) for cells already trimmed.
QString tableRow(const QList<QStringView> &cells, int count) {
  QString row;
  row.reserve(4 + count * 12);
  row += u"| ";
  const auto separate = [&](qsizetype i) {
    if (i > 0) row += u" | ";
  };
  if (cells.size() <= count || count <= 1) {
    if (count <= 1 && cells.size() > count) {
      // All cells in one, joined by spaces.
      QString joined;
      for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0) joined += u' ';
        joined += cells.at(i);
      }
      appendEscapedCell(row, joined);
    } else {
      for (qsizetype i = 0; i < count; ++i) {
        separate(i);
        if (i < cells.size()) appendEscapedCell(row, cells.at(i));
      }
    }
  } else {
    for (qsizetype i = 0; i + 1 < count; ++i) {
      separate(i);
      appendEscapedCell(row, cells.at(i));
    }
    // The cells beyond the last column in it, the blank ones left out.
    QString rest;
    for (qsizetype i = count - 1; i < cells.size(); ++i) {
      if (cells.at(i).isEmpty()) continue;
      if (!rest.isEmpty()) rest += u" | ";
      rest += cells.at(i);
    }
    separate(count - 1);
    appendEscapedCell(row, rest);
  }
  row += u" |";
  return row;
}

QStringList repairTableBlock(const QList<QStringView> &lines, bool partial);

// ---- pre-pass ----

// Ranges of inline code spans in a line: runs of backticks closed by a run of the same length.
QList<std::pair<qsizetype, qsizetype>> codeSpans(QStringView line) {
  QList<std::pair<qsizetype, qsizetype>> spans;
  qsizetype i = 0;
  while (i < line.size()) {
    if (line.at(i) != u'`') {
      ++i;
      continue;
    }
    qsizetype run = i;
    while (run < line.size() && line.at(run) == u'`') ++run;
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
      i = run;
      continue;
    }
    spans.append({i, close});
    i = close;
  }
  return spans;
}

struct Found {
  qsizetype start = -1;
  qsizetype end = -1;
  [[nodiscard]] bool found() const { return start >= 0; }
};

// The first inline formula at or after `from`, as "(?<!\\)\$(?!\$)(?:[^$\n]|\\\$)+?(?<!\\)\$" finds
// it: a "$" after no backslash and before no "$", then up to the first "$" after no backslash; every
// "$" between is escaped, and no line feed comes first.
Found findInlineFormula(QStringView text, qsizetype from) {
  qsizetype start = text.indexOf(u'$', from);
  while (start >= 0) {
    const bool opens = (start == 0 || text.at(start - 1) != u'\\') && start + 1 < text.size() && text.at(start + 1) != u'$';
    if (!opens) {
      start = text.indexOf(u'$', start + 1);
      continue;
    }
    qsizetype at = start + 1;
    for (; at < text.size(); ++at) {
      const QChar c = text.at(at);
      if (c == u'\n') break;
      if (c == u'$' && text.at(at - 1) != u'\\') return {start, at + 1};
    }
    // No opener before `at` can close either (the closing "$" does not depend on the opener).
    if (at >= text.size()) return {};
    start = text.indexOf(u'$', at);
  }
  return {};
}

const QRegularExpression &fileMarkerPattern() {
  static const QRegularExpression pattern = rule(
      QStringLiteral("\\[\\[\\s*VELTRO_FILE(?:_INVALID)?\\s*:\\s*id\\s*=\\s*\\d+(?:\\s*\\|\\s*name\\s*=\\s*[^\\]]+)?\\s*\\]\\]"),
      true);
  return pattern;
}

Found findFileMarker(QStringView text, qsizetype from) {
  const auto [start, marker] = findMarker(text, from);
  return start < 0 ? Found{} : Found{start, marker.end};
}

class Prepass {
 public:
  AiChatMarkdownPrepass result;

  QString token(AiChatMarkdownToken value) {
    result.tokens.append(std::move(value));
    return aiChatMarkdownTokenText(result.tokens.size() - 1);
  }

  // The inline syntaxes over a span of text outside code: at each place the earlier match wins, the
  // formula first on a tie (the order of the syntax list).
  void inlineSyntaxes(QStringView span, QString &out) {
    const bool dollars = span.contains(u'$');
    const bool brackets = span.contains(u'[') && span.contains(u"[[");
    if (!dollars && !brackets) {
      out += span;
      return;
    }
    qsizetype position = 0;
    // A match found from an earlier position is still the first one while it starts at or after
    // the new position.
    Found formula = dollars ? findInlineFormula(span, 0) : Found{};
    Found marker = brackets ? findFileMarker(span, 0) : Found{};
    while (position < span.size()) {
      if (formula.found() && formula.start < position) formula = findInlineFormula(span, position);
      if (marker.found() && marker.start < position) marker = findFileMarker(span, position);
      if (!formula.found() && !marker.found()) break;
      const bool useFormula = formula.found() && (!marker.found() || formula.start <= marker.start);
      const Found &match = useFormula ? formula : marker;
      out += span.sliced(position, match.start - position);
      const QStringView whole = span.sliced(match.start, match.end - match.start);
      out += useFormula ? formulaMatch(whole) : markerMatch(whole);
      position = match.end;
    }
    out += span.sliced(std::min(position, span.size()));
  }

  QString formulaMatch(QStringView whole) {
    if (whole.size() <= 1) return whole.toString();
    QString formula = whole.sliced(1, whole.size() - 2).toString();
    formula.replace(QStringLiteral("\\$"), QStringLiteral("$"));
    formula = trim(formula);
    if (formula.isEmpty()) return whole.toString();
    return token({AiChatMarkdownTokenKind::inlineFormula, formula, {}});
  }

  QString markerMatch(QStringView whole) {
    const FileMarker marker = fileMarkerAt(whole, 0);
    // A name reads up to the line's end at most.
    if (marker.end != whole.size() || marker.name.contains(u'\n')) return whole.toString();
    return token({marker.invalid ? AiChatMarkdownTokenKind::invalidFile : AiChatMarkdownTokenKind::file,
                  marker.id.toString(), marker.name.isNull() ? QString() : text::trimEcma(marker.name)});
  }

  void inlineLine(QStringView line, QString &out) {
    if (!line.contains(u'`')) {
      inlineSyntaxes(line, out);
      return;
    }
    qsizetype position = 0;
    for (const auto &[start, end] : codeSpans(line)) {
      inlineSyntaxes(line.sliced(position, start - position), out);
      out += line.sliced(start, end - start);
      position = end;
    }
    inlineSyntaxes(line.sliced(position), out);
  }
};

// "^ {0,3}(`{3,}|~{3,})": the fence's run of marks, or an empty view.
QStringView fenceMarks(QStringView line) {
  qsizetype at = 0;
  while (at < line.size() && at < 4 && line.at(at) == u' ') ++at;
  if (at > 3 || at >= line.size()) return {};
  const QChar mark = line.at(at);
  if (mark != u'`' && mark != u'~') return {};
  const qsizetype end = runEnd(line, at, [mark](char16_t c) { return c == mark.unicode(); });
  return end - at >= 3 ? line.sliced(at, end - at) : QStringView();
}

qsizetype lastLineWith(const QList<QStringView> &lines, QStringView what) {
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (lines.at(i).contains(what.front()) && lines.at(i).contains(what)) return i;
  }
  return -1;
}

}  // namespace

// ---- display normalisation ----

QString normalizeAiChatReplyForDisplay(const QString &text) {
  const QList<QStringView> lines = splitLines(text);
  LineWriter out(text.size());
  bool changed = false;
  // Lines of fenced code and of block formulas are the reply's content, not server messages: they
  // pass unchanged (stripping "upper-case identifiers" there cut names like C_0 out of formulas).
  // A lone "$$" opens a formula only when a later line closes it.
  const qsizetype lastWithDollars = lastLineWith(lines, u"$$");
  bool inFence = false;
  bool inFormula = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines.at(i);
    const text::AsciiSet holds(line);
    const auto keep = [&] { out.add(line); };
    if (holds.has('`') && isFenceOpener(line)) {
      inFence = !inFence;
      keep();
      continue;
    }
    if (inFence) {
      keep();
      continue;
    }
    if (inFormula) {
      if (holds.has('$') && line.contains(u"$$")) inFormula = false;
      keep();
      continue;
    }
    if (holds.has('$') && leftBlankEcma(line).startsWith(u"$$")) {
      // "$$ … $$" on one line is a formula of its own; a lone opener starts one only when a later
      // line closes it (as the block formula syntax reads it).
      if (line.count(u"$$") >= 2) {
        keep();
        continue;
      }
      inFormula = i < lastWithDollars;
      if (inFormula) {
        keep();
        continue;
      }
    }
    if (const std::optional<QString> next = normalizeDisplayLine(line, holds); next && *next != line) {
      out.add(*next);
      changed = true;
    } else {
      keep();
    }
  }
  return changed ? out.take() : text;
}

// ---- shared Markdown helpers ----

namespace {

// "^([-*+]\s+|\d{1,3}[.)]\s+|[一二三四五六七八九十]+[、.)]\s+)" after the leading blanks.
bool isListItemLine(QStringView line) {
  const QStringView left = leftTrimmed(line);
  if (left.isEmpty()) return false;
  if (isListMark(left.front().unicode())) return left.size() > 1 && text::isEcmaSpace(left.at(1).unicode());
  const qsizetype end = numberEnd(left, 0);
  return end >= 0 && end < left.size() && text::isEcmaSpace(left.at(end).unicode());
}

QString ensureListBlockSpacing(QStringView text) {
  const QList<QStringView> lines = splitLines(text);
  LineWriter out(text.size() + 64);
  bool inFence = false;
  bool item = !lines.isEmpty() && isListItemLine(lines.front());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines.at(i);
    out.add(line);
    const bool lineIsItem = item;
    if (i + 1 < lines.size()) item = isListItemLine(lines.at(i + 1));
    if (isFenceOpener(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || i + 1 >= lines.size()) continue;
    const QStringView next = lines.at(i + 1);
    if (lineIsItem && !text::isBlankEcma(next) && !item && !isFenceOpener(next)) out.add(QStringView());
  }
  return out.take();
}

// Fenced blocks ("```" to the next "```", as "```[\s\S]*?```" finds them) pass unchanged; the text
// between them gets its block breaks.
QString ensureMarkdownBlockBreaks(QStringView text) {
  QString out;
  out.reserve(text.size() + 64);
  qsizetype last = 0;
  while (true) {
    const qsizetype open = text.indexOf(u"```", last);
    if (open < 0) break;
    const qsizetype close = text.indexOf(u"```", open + 3);
    if (close < 0) break;
    if (open > last) out += processSegment(text.sliced(last, open - last));
    out += text.sliced(open, close + 3 - open);
    last = close + 3;
  }
  if (last < text.size()) out += processSegment(text.sliced(last));
  return out;
}

QString sanitize(const QString &input, bool partial) {
  const QString text = normalizeAiChatMarkdownBlockBoundaries(input);
  if (text::isBlankEcma(text)) return {};
  const QList<QStringView> lines = splitLines(text);
  LineWriter out(text.size() + 256);
  for (qsizetype i = 0; i < lines.size();) {
    if (!isTableBlockLine(lines.at(i))) {
      out.add(lines.at(i++));
      continue;
    }
    qsizetype end = i;
    while (end < lines.size() && isTableBlockLine(lines.at(end))) ++end;
    const QList<QStringView> block = lines.mid(i, end - i);
    i = end;
    if (block.size() == 1 || likelyValidTable(block)) {
      for (const QStringView line : block) out.add(line);
      continue;
    }
    const QStringList repaired = repairTableBlock(block, partial);
    if (repaired.isEmpty()) {
      for (const QStringView line : block) out.add(line);
    } else {
      for (const QString &line : repaired) out.add(line);
    }
  }
  const QString result = ensureListBlockSpacing(ensureMarkdownBlockBreaks(out.take()));
  // Lines that open with "```" (as "(^|\n)```" counts them): an odd count gets a closing fence.
  // Runs of three or more line feeds become two.
  const QStringView all(result);
  qsizetype fences = all.startsWith(u"```") ? 1 : 0;
  QString collapsed;
  collapsed.reserve(result.size() + 8);
  qsizetype copied = 0;
  for (qsizetype at = all.indexOf(u'\n'); at >= 0;) {
    qsizetype run = at + 1;
    while (run < all.size() && all.at(run) == u'\n') ++run;
    if (all.sliced(run - 1).startsWith(u"\n```")) ++fences;
    if (run - at > 2) {
      collapsed += all.sliced(copied, at + 2 - copied);
      copied = run;
    }
    at = run < all.size() ? all.indexOf(u'\n', run) : -1;
  }
  collapsed += all.sliced(copied);
  qsizetype feeds = 0;  // the line feeds the text ends with
  while (feeds < collapsed.size() && collapsed.at(collapsed.size() - 1 - feeds) == u'\n') ++feeds;
  if (!partial && fences % 2 == 1) {
    // The closing fence goes through the same collapsing.
    if (feeds < 2) collapsed += u'\n';
    collapsed += QStringLiteral("```");
  }
  collapsed.truncate(rightTrimmed(collapsed).size());
  return collapsed;
}

}  // namespace

QString _ensureListBlockSpacing(const QString &text) {
  if (text.isEmpty()) return text;
  return ensureListBlockSpacing(text);
}

bool shouldSkipMarker(const QString &previous, const QString &marker) { return skipMarker(previous, marker); }

int _markdownTableColumnCount(const QString &line) { return tableColumnCount(line); }

bool _isMarkdownSeparatorCells(const QStringList &cells) {
  if (cells.isEmpty()) return false;
  for (const QString &cell : cells) {
    const QStringView trimmed = trimmedView(cell);
    if (trimmed.isEmpty()) continue;
    if (!isSeparatorCell(trimmed)) return false;
  }
  return true;
}

QString _buildMarkdownTableSeparator(int columns) {
  QString row;
  row.reserve(4 + columns * 6);
  row += u"| ";
  for (int i = 0; i < columns; ++i) row += i > 0 ? QStringView(u" | ---") : QStringView(u"---");
  row += u" |";
  return row;
}

QString _escapeTableCell(const QString &cell) {
  if (!cell.contains(u'|') && !cell.contains(u'\n') && trimmedView(cell).size() == cell.size()) return cell;
  QString out = cell;
  out.replace(QStringLiteral("|"), QStringLiteral("\\|"));
  out.replace(u'\n', u' ');
  return trim(out);
}

// ---- sanitising ----

QString _ensureMarkdownBlockBreaks(const QString &text) {
  if (text.isEmpty()) return text;
  return ensureMarkdownBlockBreaks(text);
}

bool _isLikelyValidMarkdownTable(const QStringList &lines) {
  QList<QStringView> views;
  views.reserve(lines.size());
  for (const QString &line : lines) views.append(line);
  return likelyValidTable(views);
}

QStringList _splitMarkdownTableRow(const QString &line) {
  QStringList cells;
  for (const QStringView cell : splitTableRow(line)) cells << cell.toString();
  return cells;
}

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
  QString row;
  row.reserve(4 + cells.size() * 12);
  row += u"| ";
  for (qsizetype i = 0; i < cells.size(); ++i) {
    if (i > 0) row += u" | ";
    row += _escapeTableCell(cells.at(i));
  }
  row += u" |";
  return row;
}

namespace {

QStringList repairTableBlock(const QList<QStringView> &lines, bool partial) {
  if (lines.size() < 2) return {};
  QList<QList<QStringView>> rows;
  for (const QStringView line : lines) {
    QList<QStringView> cells = splitTableRow(line);
    const bool blank = std::all_of(cells.begin(), cells.end(), [](QStringView cell) { return text::isBlankEcma(cell); });
    if (!blank) rows << std::move(cells);
  }
  if (rows.size() < 2) return {};
  int width = 0;
  for (const QList<QStringView> &row : rows) width = std::max(width, int(row.size()));
  if (width <= 1) return {};
  QStringList out{tableRow(rows.at(0), width), _buildMarkdownTableSeparator(width)};
  const QList<QStringView> &second = rows.at(1);
  const bool separator = std::all_of(second.begin(), second.end(), [](QStringView cell) {
    return cell.isEmpty() || isSeparatorCell(cell);
  });
  const qsizetype bodyStart = separator ? 2 : 1;
  for (qsizetype i = bodyStart; i < rows.size(); ++i) out << tableRow(rows.at(i), width);
  if (out.size() >= 3 || partial) return out;
  out << tableRow({}, width);
  return out;
}

bool parsesSafely(const QByteArray &utf8) {
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_COMMONMARK | MD_FLAG_NOHTML;
  parser.enter_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; };
  return md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr) == 0;
}

}  // namespace

QStringList _repairMalformedTableBlock(const QStringList &lines, bool partial) {
  QList<QStringView> views;
  views.reserve(lines.size());
  for (const QString &line : lines) views.append(line);
  return repairTableBlock(views, partial);
}

QString _sanitizeMarkdownForRender(const QString &input, bool partial) { return sanitize(input, partial); }

// ---- the chat's syntaxes ----

QString aiChatMarkdownTokenText(qsizetype index) {
  QString text;
  text.reserve(24);
  text += QChar(kAiChatTokenOpen);
  text += QString::number(index);
  text += QChar(kAiChatTokenClose);
  return text;
}

QString aiChatFormulaFallbackText(const QString &formula, bool block) {
  return block ? QStringLiteral("$$") + formula + QStringLiteral("$$") : u'$' + formula + u'$';
}

AiChatMarkdownPrepass aiChatMarkdownPrepass(const QString &markdown) {
  QString clean = markdown;
  if (clean.contains(QChar(kAiChatTokenOpen)) || clean.contains(QChar(kAiChatTokenClose))) {
    for (QChar &c : clean) {
      if (c.unicode() == kAiChatTokenOpen || c.unicode() == kAiChatTokenClose) c = QChar(0xFFFD);
    }
  }
  Prepass pass;
  const QList<QStringView> lines = splitLines(clean);
  const qsizetype lastWithDollars = lastLineWith(lines, u"$$");
  LineWriter out(clean.size() + 64);
  QString inlined;
  bool inFence = false;
  QChar fenceMark;
  qsizetype fenceLength = 0;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines.at(i);
    const text::AsciiSet holds(line);
    const QStringView fence = holds.has('`') || holds.has('~') ? fenceMarks(line) : QStringView();
    if (!fence.isEmpty()) {
      if (!inFence) {
        inFence = true;
        fenceMark = fence.front();
        fenceLength = fence.size();
      } else if (fence.front() == fenceMark && fence.size() >= fenceLength) {
        inFence = false;
      }
      out.add(line);
      continue;
    }
    if (inFence) {
      out.add(line);
      continue;
    }
    const QStringView afterBlanks = holds.has('$') ? leftBlankEcma(line) : QStringView();
    if (afterBlanks.startsWith(u"$$")) {
      const qsizetype opened = line.size() - afterBlanks.size() + 2;
      if (line.indexOf(u"$$", opened) >= 0 || i < lastWithDollars) {
        const QStringView rest = line.sliced(opened);
        QString formula;
        if (const qsizetype close = rest.indexOf(u"$$"); close >= 0) {
          formula = rest.first(close).toString();
        } else {
          if (!text::isBlankEcma(rest)) formula = rest.toString() + u'\n';
          while (++i < lines.size()) {
            const QStringView next = lines.at(i);
            if (const qsizetype end = next.indexOf(u"$$"); end >= 0) {
              formula += next.first(end);
              break;
            }
            formula += next;
            formula += u'\n';
          }
        }
        formula = trim(formula);
        // A block of its own, so that Markdown never merges it into the paragraph around it.
        if (!out.isEmpty() && !text::isBlankEcma(out.last())) out.add(QStringView());
        out.add(pass.token({AiChatMarkdownTokenKind::blockFormula, formula, {}}));
        out.add(QStringView());
        continue;
      }
    }
    if (!holds.has('$') && !holds.has('[')) {
      out.add(line);
      continue;
    }
    inlined.clear();
    pass.inlineLine(line, inlined);
    out.add(inlined);
  }
  pass.result.markdown = out.take();
  return pass.result;
}

bool _canParseMarkdownSafely(const QString &text) {
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(u'\r', u'\n');
  return parsesSafely(aiChatMarkdownPrepass(normalized).markdown.toUtf8());
}

AiChatReplyRendering aiChatRenderReply(const QString &text, bool validateSyntax) {
  AiChatReplyRendering rendering;
  rendering.text = text;
  rendering.validated = validateSyntax;
  rendering.display = normalizeAiChatReplyForDisplay(text);
  rendering.sanitized = _sanitizeMarkdownForRender(rendering.display, !validateSyntax);
  rendering.prepass = aiChatMarkdownPrepass(rendering.sanitized);
  // The parse test reads the same pre-passed text (the sanitiser leaves no carriage return), so the
  // pre-pass runs once.
  if (validateSyntax && !rendering.sanitized.isEmpty()) {
    const bool parses = rendering.sanitized.contains(u'\r') ? _canParseMarkdownSafely(rendering.sanitized)
                                                             : parsesSafely(rendering.prepass.markdown.toUtf8());
    if (!parses) {
      rendering.sanitized = _sanitizeMarkdownForRender(rendering.sanitized, false);
      rendering.prepass = aiChatMarkdownPrepass(rendering.sanitized);
    }
  }
  return rendering;
}

const AiChatReplyRendering &AiChatReplyMemo::rendering(const QString &messageId, const QString &text,
                                                       bool validateSyntax) {
  auto it = m_entries.find(messageId);
  if (it != m_entries.end() && it->text == text && it->validated == validateSyntax) return *it;
  ++m_computations;
  return *m_entries.insert(messageId, aiChatRenderReply(text, validateSyntax));
}

void AiChatReplyMemo::retain(const QStringList &messageIds) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (messageIds.contains(it.key())) {
      ++it;
    } else {
      it = m_entries.erase(it);
    }
  }
}

}  // namespace veltro::chat
