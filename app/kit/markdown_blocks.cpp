#include "kit/markdown_blocks.h"

#include <md4c.h>

#include <algorithm>

namespace veltro::kit {

namespace {

constexpr int kTabStop = 4;
constexpr int kCodeIndent = 4;  // columns that make an indented code line
constexpr int kMaxMarkerDigits = 9;

// A position in one line, in characters and in columns (tabs advance to the next multiple of 4; a tab
// may be used only partly, as a container marker followed by a tab is).
class LineCursor {
 public:
  explicit LineCursor(QStringView line) : m_line(line) { findNonSpace(); }

  [[nodiscard]] int indent() const { return m_nonSpaceColumn - m_column; }
  [[nodiscard]] bool restIsBlank() const { return m_nonSpace >= m_line.size(); }
  [[nodiscard]] QChar peek(qsizetype ahead = 0) const {
    const qsizetype at = m_nonSpace + ahead;
    return at < m_line.size() ? m_line[at] : QChar();
  }
  // The rest of the line from the first non-space character.
  [[nodiscard]] QStringView rest() const { return m_line.sliced(m_nonSpace); }
  [[nodiscard]] int column() const { return m_column; }
  [[nodiscard]] int nonSpaceColumn() const { return m_nonSpaceColumn; }

  void advanceColumns(int count) {
    while (count > 0 && m_pos < m_line.size()) {
      if (m_line[m_pos] == u'\t') {
        const int width = kTabStop - m_column % kTabStop;
        if (width > count) {  // only some of the tab's columns
          m_column += count;
          count = 0;
        } else {
          m_column += width;
          count -= width;
          ++m_pos;
        }
      } else {
        ++m_column;
        ++m_pos;
        --count;
      }
    }
    findNonSpace();
  }
  void skipToNonSpace() {
    m_pos = m_nonSpace;
    m_column = m_nonSpaceColumn;
  }
  // Steps over `count` characters that are not tabs, from the first non-space one.
  void skipChars(qsizetype count) {
    skipToNonSpace();
    m_pos += count;
    m_column += int(count);
    findNonSpace();
  }
  // After a block quote marker: one column of the space or tab that follows, if any.
  void skipOptionalSpace() {
    if (m_pos < m_line.size() && (m_line[m_pos] == u' ' || m_line[m_pos] == u'\t')) advanceColumns(1);
  }

 private:
  void findNonSpace() {
    qsizetype at = m_pos;
    int column = m_column;
    while (at < m_line.size()) {
      if (m_line[at] == u' ') {
        ++column;
      } else if (m_line[at] == u'\t') {
        column += kTabStop - column % kTabStop;
      } else {
        break;
      }
      ++at;
    }
    m_nonSpace = at;
    m_nonSpaceColumn = column;
  }

  QStringView m_line;
  qsizetype m_pos = 0;
  int m_column = 0;
  qsizetype m_nonSpace = 0;
  int m_nonSpaceColumn = 0;
};

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

bool onlySpacesFrom(QStringView text, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (!isSpaceOrTab(text[i])) return false;
  }
  return true;
}

// `#` to `######` followed by a space, a tab or the end of the line.
bool isAtxHeading(QStringView rest) {
  qsizetype n = 0;
  while (n < rest.size() && rest[n] == u'#') ++n;
  return n >= 1 && n <= 6 && (n == rest.size() || isSpaceOrTab(rest[n]));
}

// Three or more of one of `*`, `-`, `_`, with only spaces and tabs besides.
bool isThematicBreak(QStringView rest) {
  if (rest.isEmpty()) return false;
  const QChar mark = rest[0];
  if (mark != u'*' && mark != u'-' && mark != u'_') return false;
  int count = 0;
  for (const QChar c : rest) {
    if (c == mark) {
      ++count;
    } else if (!isSpaceOrTab(c)) {
      return false;
    }
  }
  return count >= 3;
}

// A run of `=` or of `-` with only trailing spaces (md4c: not tabs): the underline of a setext heading.
bool isSetextUnderline(QStringView rest) {
  if (rest.isEmpty() || (rest[0] != u'=' && rest[0] != u'-')) return false;
  qsizetype n = 0;
  while (n < rest.size() && rest[n] == rest[0]) ++n;
  while (n < rest.size() && rest[n] == u' ') ++n;
  return n == rest.size();
}

struct Fence {
  QChar mark;
  qsizetype length = 0;
};

// Three or more backticks or tildes; a backtick fence's info string has no backtick.
bool isFenceOpener(QStringView rest, Fence *fence) {
  if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~')) return false;
  qsizetype n = 0;
  while (n < rest.size() && rest[n] == rest[0]) ++n;
  if (n < 3) return false;
  if (rest[0] == u'`' && rest.sliced(n).contains(u'`')) return false;
  *fence = {rest[0], n};
  return true;
}

// The run of the opening fence's character, at least as long, then only spaces (md4c: not tabs).
bool isFenceCloser(QStringView rest, const Fence &fence) {
  qsizetype n = 0;
  while (n < rest.size() && rest[n] == fence.mark) ++n;
  if (n < fence.length) return false;
  while (n < rest.size() && rest[n] == u' ') ++n;
  return n == rest.size();
}

// A table's delimiter row: cells of `-` with optional `:` at either end, split by `|`.
bool isTableUnderline(QStringView rest) {
  bool pipe = false;
  bool dash = false;
  bool cellHasDash = false;
  qsizetype i = 0;
  if (i < rest.size() && rest[i] == u'|') {
    pipe = true;
    ++i;
  }
  while (i < rest.size()) {
    while (i < rest.size() && isSpaceOrTab(rest[i])) ++i;
    if (i >= rest.size()) break;
    if (rest[i] == u':') ++i;
    cellHasDash = false;
    while (i < rest.size() && rest[i] == u'-') {
      cellHasDash = true;
      ++i;
    }
    if (!cellHasDash) return false;
    dash = true;
    if (i < rest.size() && rest[i] == u':') ++i;
    while (i < rest.size() && isSpaceOrTab(rest[i])) ++i;
    if (i >= rest.size()) break;
    if (rest[i] != u'|') return false;
    pipe = true;
    ++i;
  }
  return dash && pipe;
}

// Whether md4c reads these two lines as the start of a table. Its rules (cells counted against the
// delimiter row, pipes in code spans) are asked of md4c itself rather than copied.
bool md4cSeesTable(QStringView header, QStringView underline) {
  const QByteArray text = markdownReadingLead() + header.toUtf8() + '\n' + underline.toUtf8() + '\n';
  bool table = false;
  MD_PARSER parser{};
  parser.flags = markdownParserFlags();
  parser.enter_block = [](MD_BLOCKTYPE type, void *, void *userdata) {
    if (type == MD_BLOCK_TABLE) *static_cast<bool *>(userdata) = true;
    return 0;
  };
  parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; };
  md_parse(text.constData(), MD_SIZE(text.size()), &parser, &table);
  return table;
}

// md4c's reading of a text as a string of its events, details and text included.
class Md4cReading {
 public:
  // The reading of the lead and `utf8` after it, without what the lead adds.
  static QByteArray of(const QByteArray &utf8) {
    static const QByteArray lead = raw(markdownReadingLead());
    QByteArray reading = raw(markdownReadingLead() + utf8);
    if (reading.startsWith(lead)) reading.remove(0, lead.size());
    return reading;
  }

 private:
  static QByteArray raw(const QByteArray &utf8) {
    Md4cReading reading;
    MD_PARSER parser{};
    parser.flags = markdownParserFlags();
    // The document itself is left out, so that two readings can be joined.
    parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *userdata) {
      if (type != MD_BLOCK_DOC) static_cast<Md4cReading *>(userdata)->block('B', type, detail);
      return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void *, void *userdata) {
      if (type != MD_BLOCK_DOC) static_cast<Md4cReading *>(userdata)->mark('b', int(type));
      return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void *, void *userdata) {
      static_cast<Md4cReading *>(userdata)->mark('S', int(type));
      return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void *, void *userdata) {
      static_cast<Md4cReading *>(userdata)->mark('s', int(type));
      return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata) {
      auto *self = static_cast<Md4cReading *>(userdata);
      self->mark('T', int(type));
      self->m_out += QByteArray::number(qulonglong(size)) + ':';
      self->m_out.append(text, qsizetype(size));
      return 0;
    };
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &reading);
    return reading.m_out;
  }

  void mark(char kind, int type) {
    m_out += kind;
    m_out += QByteArray::number(type);
    m_out += ';';
  }
  void block(char kind, MD_BLOCKTYPE type, void *detail) {
    mark(kind, int(type));
    if (type == MD_BLOCK_UL) {
      m_out += QByteArray::number(static_cast<const MD_BLOCK_UL_DETAIL *>(detail)->is_tight);
    } else if (type == MD_BLOCK_OL) {
      const auto *d = static_cast<const MD_BLOCK_OL_DETAIL *>(detail);
      m_out += QByteArray::number(d->is_tight) + ',' + QByteArray::number(d->start);
    } else if (type == MD_BLOCK_H) {
      m_out += QByteArray::number(static_cast<const MD_BLOCK_H_DETAIL *>(detail)->level);
    } else if (type == MD_BLOCK_CODE) {
      m_out += static_cast<const MD_BLOCK_CODE_DETAIL *>(detail)->fence_char;
    } else if (type == MD_BLOCK_TABLE) {
      const auto *d = static_cast<const MD_BLOCK_TABLE_DETAIL *>(detail);
      m_out += QByteArray::number(d->col_count) + ',' + QByteArray::number(d->body_row_count);
    }
  }

  QByteArray m_out;
};

// Whether md4c reads `line` after `before` as it reads the two apart. The scanner's guess that the
// line starts a new block is taken only then: md4c has readings of its own (code indents counted
// from a list that just ended, fences that interrupt anything) that depend on what came before.
bool md4cReadsApart(QStringView before, QStringView line) {
  const QByteArray first = before.toUtf8();
  const QByteArray second = line.toUtf8() + '\n';
  return Md4cReading::of(first + second) == Md4cReading::of(first) + Md4cReading::of(second);
}

struct ListMarker {
  QChar type;         // '-', '+', '*' for bullets, '.' or ')' for ordered items
  int width = 0;      // of the marker, in characters
  bool startsAtOne = true;
  bool emptyItem = false;
  bool bare = false;  // nothing after the marker, not even a space
};

bool readListMarker(QStringView rest, ListMarker *marker) {
  if (rest.isEmpty()) return false;
  qsizetype n = 0;
  if (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*') {
    marker->type = rest[0];
    n = 1;
  } else {
    while (n < rest.size() && n < kMaxMarkerDigits + 1 && rest[n].isDigit() && rest[n].unicode() < 128) ++n;
    if (n == 0 || n > kMaxMarkerDigits || n >= rest.size() || (rest[n] != u'.' && rest[n] != u')')) return false;
    marker->type = rest[n];
    const QStringView digits = rest.first(n);
    marker->startsAtOne = digits.trimmed().toString().toInt() == 1;
    ++n;
  }
  if (n < rest.size() && !isSpaceOrTab(rest[n])) return false;
  marker->width = int(n);
  marker->emptyItem = onlySpacesFrom(rest, n);
  marker->bare = n == rest.size();
  return true;
}

// The block structure of the lines seen so far: the open containers (block quotes, lists and their
// items, outermost first) and the open leaf block inside the innermost one. This follows the
// reference parsing strategy of CommonMark (containers matched first, then new blocks opened, then
// lazy continuation), reduced to what decides where top-level blocks begin.
class BlockScanner {
 public:
  // Takes one complete line (without its line end). True when it starts a new top-level block while
  // an earlier one exists.
  bool feed(QStringView line);
  [[nodiscard]] MarkdownBlockKind kind() const { return m_kind; }
  [[nodiscard]] bool startedBlock() const { return m_newChild; }
  // Nothing is open: the last block has ended (a blank line after a paragraph, a heading, a closed
  // fence), so the next line that is not blank starts a block whatever else it holds.
  [[nodiscard]] bool isClosed() const { return m_hasChild && m_stack.isEmpty() && m_leaf == LeafType::None; }

 private:
  enum class ContainerType { Quote, List, Item };
  enum class LeafType { None, Paragraph, Table, Fence, IndentedCode };
  struct Container {
    ContainerType type;
    QChar listType;      // lists: the marker type
    int width = 0;       // items: columns of their content
    bool hasContent = false;
    bool dead = false;   // an empty item after a blank line: the next line closes it
  };

  // Closes the containers from `depth` on and the open leaf; then a new block goes in at `depth`. A list
  // holds only items, so adding anything else there closes it too.
  void closeFrom(qsizetype depth, bool addingItem);
  void addedAt(qsizetype depth, MarkdownBlockKind kind);

  QList<Container> m_stack;
  LeafType m_leaf = LeafType::None;
  int m_leafLines = 0;
  QString m_firstLine;  // of the open paragraph: a table's header if the next line is its delimiter row
  Fence m_fence;
  bool m_hasChild = false;
  bool m_newChild = false;  // this line added a child to the document
  MarkdownBlockKind m_kind = MarkdownBlockKind::Blank;
};

void BlockScanner::closeFrom(qsizetype depth, bool addingItem) {
  if (m_stack.size() > depth) m_stack.resize(depth);
  if (!addingItem && !m_stack.isEmpty() && m_stack.back().type == ContainerType::List) m_stack.removeLast();
  m_leaf = LeafType::None;
  m_leafLines = 0;
}

void BlockScanner::addedAt(qsizetype depth, MarkdownBlockKind kind) {
  if (depth > 0) return;
  m_newChild = m_hasChild;
  m_hasChild = true;
  m_kind = kind;
}

bool BlockScanner::feed(QStringView line) {
  m_newChild = false;
  LineCursor cursor(line);

  // 1. Which open containers does the line continue?
  qsizetype matched = 0;
  for (; matched < m_stack.size(); ++matched) {
    Container &container = m_stack[matched];
    if (container.type == ContainerType::Quote) {
      if (cursor.indent() >= kCodeIndent || cursor.peek() != u'>') break;
      cursor.skipChars(1);
      cursor.skipOptionalSpace();
    } else if (container.type == ContainerType::Item) {
      if (container.dead) {
        // md4c takes the indent of the line after an empty item's blank line as that item's before it
        // closes the item, so whatever the line opens is measured from there.
        if (!cursor.restIsBlank() && cursor.indent() >= container.width) cursor.advanceColumns(container.width);
        if (cursor.restIsBlank()) continue;
        break;
      }
      if (cursor.restIsBlank()) {
        if (!container.hasContent) container.dead = true;  // an item starts with at most one blank line
      } else if (cursor.indent() >= container.width) {
        cursor.advanceColumns(container.width);
      } else {
        break;
      }
    }
    // A list goes on as long as something goes on in it; its items decide.
  }
  const bool allMatched = matched == m_stack.size();
  // A fence that its container leaves unclosed is where md4c's reading is least like CommonMark's;
  // the line that ends it never starts a block of ours.
  bool keepBlock = !allMatched && m_leaf == LeafType::Fence;
  // md4c measures the indent of code after a list or quote from that container's text, so indented
  // code right after one is read in its context: it stays in that block.
  const bool afterContainer = !m_stack.isEmpty();
  const MarkdownBlockKind kindBefore = m_kind;

  // 2. Leaves that take the line as it is.
  if (allMatched && m_leaf == LeafType::Fence) {
    if (cursor.indent() < kCodeIndent && isFenceCloser(cursor.rest(), m_fence)) m_leaf = LeafType::None;
    for (Container &container : m_stack) container.hasContent = true;
    return false;
  }
  if (m_leaf == LeafType::Fence && cursor.indent() < kCodeIndent && isFenceCloser(cursor.rest(), m_fence)) {
    // md4c lets a closing fence close a fence in a list item even when it is indented less than the
    // item's text; keep the containers then, rather than start a fence of our own.
    m_leaf = LeafType::None;
    return false;
  }
  if (!allMatched && m_leaf == LeafType::Fence && cursor.indent() < kCodeIndent) {
    // A line that looks like that fence but has more after it ("```e") ends the containers and is
    // paragraph text to md4c, not a new fence: it stays with the block, as text.
    const QStringView rest = cursor.rest();
    qsizetype run = 0;
    while (run < rest.size() && rest[run] == m_fence.mark) ++run;
    if (run >= m_fence.length) {
      closeFrom(matched, false);
      m_leaf = LeafType::Paragraph;
      m_leafLines = 1;
      m_firstLine = rest.toString();
      return false;
    }
  }
  // From here on, blank means nothing after the container markers ("> " is a blank line in a quote).
  const bool blank = cursor.restIsBlank();
  if (allMatched && m_leaf == LeafType::IndentedCode && (blank || cursor.indent() >= kCodeIndent)) return false;

  // md4c takes every further line as a table row, unless it is blank or opens a block quote or list.
  ListMarker probe;
  const bool opensContainer =
      cursor.indent() < kCodeIndent && (cursor.peek() == u'>' || readListMarker(cursor.rest(), &probe));
  if (allMatched && m_leaf == LeafType::Table && !blank && !opensContainer) return false;
  if (allMatched && m_leaf == LeafType::Paragraph && m_leafLines == 1 && cursor.indent() < kCodeIndent &&
      isTableUnderline(cursor.rest()) && md4cSeesTable(m_firstLine, cursor.rest())) {
    m_leaf = LeafType::Table;
    if (m_stack.isEmpty()) m_kind = MarkdownBlockKind::Table;
    for (Container &container : m_stack) container.hasContent = true;
    return false;
  }

  // 3. New blocks, nested ones too ("> - # title").
  const bool tipIsParagraph = m_leaf == LeafType::Paragraph;
  const bool lazyCandidate = tipIsParagraph && !blank;
  bool opened = false;
  bool openedLeaf = false;
  qsizetype depth = matched;
  while (true) {
    const bool indented = cursor.indent() >= kCodeIndent;
    const bool containerIsParagraph = !opened && allMatched && m_leaf == LeafType::Paragraph;
    const bool containerIsList = !opened && depth > 0 && m_stack[depth - 1].type == ContainerType::List;
    const QStringView rest = cursor.rest();
    Fence fence;
    ListMarker marker;
    if (!indented && cursor.peek() == u'>') {
      closeFrom(depth, false);
      depth = m_stack.size();
      addedAt(depth, MarkdownBlockKind::Quote);
      m_stack.append({ContainerType::Quote, {}, 0, true});
      ++depth;
      cursor.skipChars(1);
      cursor.skipOptionalSpace();
      opened = true;
      continue;
    }
    if (!indented && isAtxHeading(rest)) {
      closeFrom(depth, false);
      addedAt(m_stack.size(), MarkdownBlockKind::Heading);
      opened = openedLeaf = true;
      break;
    }
    // md4c lets a fence interrupt a paragraph however far it is indented; on its own that line would
    // be indented code, so it stays in the paragraph's block.
    if ((!indented || (tipIsParagraph && !opened)) && isFenceOpener(rest, &fence)) {
      keepBlock = keepBlock || indented;
      closeFrom(depth, false);
      addedAt(m_stack.size(), MarkdownBlockKind::Code);
      m_leaf = LeafType::Fence;
      m_fence = fence;
      opened = openedLeaf = true;
      break;
    }
    if (!indented && containerIsParagraph && isSetextUnderline(rest)) {
      if (m_stack.isEmpty()) m_kind = MarkdownBlockKind::Heading;
      m_leaf = LeafType::None;
      m_leafLines = 0;
      return false;
    }
    if (!indented && isThematicBreak(rest)) {
      closeFrom(depth, false);
      addedAt(m_stack.size(), MarkdownBlockKind::Rule);
      opened = openedLeaf = true;
      break;
    }
    if ((!indented || containerIsList) && readListMarker(rest, &marker) &&
        !(containerIsParagraph && (marker.bare || (marker.type != u'-' && marker.type != u'+' &&
                                                   marker.type != u'*' && !marker.startsAtOne)))) {
      // An item that cannot interrupt the paragraph it follows continues it (below). For md4c that is
      // one that starts at another number than 1, or a marker that ends the line.
      const int markerOffset = cursor.indent();
      const bool sameList = depth > 0 && m_stack[depth - 1].type == ContainerType::List &&
                            m_stack[depth - 1].listType == marker.type;
      if (sameList) {
        closeFrom(depth, true);
      } else {
        closeFrom(depth, false);
        addedAt(m_stack.size(), MarkdownBlockKind::List);
        m_stack.append({ContainerType::List, marker.type, 0, true});
      }
      // The content starts after the marker and 1 to 4 spaces; more spaces, or none, count as one.
      cursor.skipChars(marker.width);
      const int spaces = cursor.indent();
      const int padding = (marker.emptyItem || spaces > kCodeIndent) ? marker.width + 1 : marker.width + spaces;
      cursor.advanceColumns(marker.emptyItem ? 0 : (spaces > kCodeIndent ? 1 : spaces));
      m_stack.append({ContainerType::Item, {}, markerOffset + padding, !marker.emptyItem});
      depth = m_stack.size();
      opened = true;
      continue;
    }
    if (indented && !cursor.restIsBlank() && (opened || !tipIsParagraph)) {
      closeFrom(depth, false);
      addedAt(m_stack.size(), MarkdownBlockKind::Code);
      m_leaf = LeafType::IndentedCode;
      opened = openedLeaf = true;
    }
    break;
  }

  // 4. Text: paragraph continuation (lazy when containers did not match), a new paragraph, or a blank.
  if (!opened && lazyCandidate) {
    ++m_leafLines;
    for (Container &container : m_stack) container.hasContent = true;
    return false;
  }
  if (!opened) {
    if (blank) {
      // A blank line ends the leaf and the containers it did not continue, but not an open list.
      if (m_stack.size() > matched) m_stack.resize(matched);
      m_leaf = LeafType::None;
      m_leafLines = 0;
      return false;
    }
    closeFrom(depth, false);
    addedAt(m_stack.size(), MarkdownBlockKind::Paragraph);
    m_leaf = LeafType::Paragraph;
    m_leafLines = 1;
    m_firstLine = cursor.rest().toString();
  } else if (!openedLeaf && !cursor.restIsBlank()) {
    // Text after the markers that opened containers ("> text", "- text").
    m_leaf = LeafType::Paragraph;
    m_leafLines = 1;
    m_firstLine = cursor.rest().toString();
  }
  if (!cursor.restIsBlank()) {
    for (Container &container : m_stack) container.hasContent = true;
  }
  if (afterContainer && m_leaf == LeafType::IndentedCode && m_stack.isEmpty()) keepBlock = true;
  if (keepBlock && m_newChild) {
    m_newChild = false;
    m_kind = kindBefore;
  }
  return m_newChild;
}

}  // namespace

unsigned markdownParserFlags() { return MD_DIALECT_GITHUB | MD_FLAG_NOHTML; }

QByteArray markdownReadingLead() { return QByteArrayLiteral("p\n\n"); }

QList<MarkdownBlock> MarkdownBlockSplitter::split(QStringView text) {
  MarkdownBlockSplitter splitter;
  splitter.update(text, 0);
  return splitter.m_blocks;
}

qsizetype MarkdownBlockSplitter::update(QStringView text, qsizetype keptPrefix) {
  // Keep the finished blocks whose deciding line is unchanged; the last block is never finished.
  qsizetype keep = 0;
  while (keep + 1 < m_blocks.size() && m_blocks[keep].decidedAt <= keptPrefix) ++keep;
  m_blocks.resize(keep);
  const qsizetype from = keep == 0 ? 0 : m_blocks.back().end();

  BlockScanner scanner;
  MarkdownBlock current{from, 0, MarkdownBlockKind::Blank, 0};
  bool kindFollowsScanner = true;
  qsizetype pos = from;
  const qsizetype size = text.size();
  qsizetype eol = pos;
  while (pos < size) {
    eol = pos;
    while (eol < size && text[eol] != u'\n' && text[eol] != u'\r') ++eol;
    if (eol >= size) break;  // the last line is not complete yet
    qsizetype next = eol + 1;
    qsizetype decided = next;
    if (text[eol] == u'\r') {
      if (next >= size) break;  // "\r" may yet become "\r\n"
      if (text[next] == u'\n') {
        ++next;
        decided = next;
      } else {
        decided = next + 1;
      }
    }
    const QStringView line = text.sliced(pos, eol - pos);
    const bool closed = scanner.isClosed();
    qsizetype first = pos;
    while (first < eol && (text[first] == u' ' || text[first] == u'\t')) ++first;
    // After a closed block the line's first character decides, as when the line was still unfinished
    // (below); md4c is asked about the line up to that character then.
    const QStringView asked = closed ? text.sliced(pos, first + 1 - pos) : line;
    if (scanner.feed(line) && md4cReadsApart(text.sliced(current.start, pos - current.start), asked)) {
      if (closed) decided = first + 1;
      current.length = pos - current.start;
      current.decidedAt = std::min(decided, size);
      m_blocks.append(current);
      // A block's reading starts afresh, as it does when only the open block is scanned again.
      scanner = BlockScanner();
      scanner.feed(line);
      current = MarkdownBlock{pos, 0, scanner.kind(), 0};
      kindFollowsScanner = true;
    } else if (scanner.startedBlock()) {
      kindFollowsScanner = false;  // md4c reads on: the block keeps its kind
    } else if (kindFollowsScanner) {
      current.kind = scanner.kind();
    }
    pos = next;
  }
  if (pos < size && scanner.isClosed()) {
    // An unfinished line after a closed block starts the next block as soon as it shows a character:
    // the paragraph before need not wait for the end of this one's first line.
    qsizetype first = pos;
    while (first < eol && (text[first] == u' ' || text[first] == u'\t')) ++first;
    if (first < eol && md4cReadsApart(text.sliced(current.start, pos - current.start), text.sliced(pos, first + 1 - pos))) {
      current.length = pos - current.start;
      current.decidedAt = first + 1;
      m_blocks.append(current);
      current = MarkdownBlock{pos, 0, MarkdownBlockKind::Blank, 0};
      scanner = BlockScanner();
    }
  }
  if (pos < size && current.kind == MarkdownBlockKind::Blank) {
    // What the unfinished line would make of a block that has nothing else yet.
    BlockScanner probe = scanner;
    probe.feed(text.sliced(pos, eol - pos));
    current.kind = probe.kind();
  }
  current.length = size - current.start;
  if (current.length > 0) m_blocks.append(current);
  return keep;
}

QString markdownBlockKindName(MarkdownBlockKind kind) {
  switch (kind) {
    case MarkdownBlockKind::Blank: return QStringLiteral("blank");
    case MarkdownBlockKind::Paragraph: return QStringLiteral("paragraph");
    case MarkdownBlockKind::Heading: return QStringLiteral("heading");
    case MarkdownBlockKind::List: return QStringLiteral("list");
    case MarkdownBlockKind::Quote: return QStringLiteral("quote");
    case MarkdownBlockKind::Code: return QStringLiteral("code");
    case MarkdownBlockKind::Table: return QStringLiteral("table");
    case MarkdownBlockKind::Rule: return QStringLiteral("rule");
  }
  return {};
}

}  // namespace veltro::kit
