/*
 * Turns Markdown text into a QTextDocument by feeding it to md4c and translating the parser's
 * events into text blocks, tables and frames at one moving cursor. render() prepares the document,
 * puts the reading lead before the text and runs md_parse; the C callbacks pass through guarded()
 * to a DocumentBuilder that lives for that one call. The builder carries the state between events:
 * open lists and quotes, a list marker waiting for its first line, and whether the cursor stands
 * in an unused block. Events must arrive nested and in document order, since indents and gaps
 * follow from what is open at that moment. finish() runs after parsing, to flatten an empty block
 * left behind a closing table or frame.
 */
#include "kit/markdown_renderer.h"

#include "kit/markdown_blocks.h"
#include "kit/tokens.h"

#include <QFontDatabase>
#include <QHash>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <md4c.h>

#include <utility>

namespace veltro::kit {

namespace {

constexpr int kCodePixelSize = 13;
// Quotes at nesting depth one to three become one-cell tables with a bar; from the fourth on, a
// quote adds one indent step and no table.
constexpr int kMaxQuoteTables = 3;
const QStringList kCodeFamilies = {QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"),
                                   QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                                   QStringLiteral("Liberation Mono")};
constexpr int kCodeTabWidth = 4;
constexpr int kHeadingWeight = 600;
const QChar kBullets[] = {QChar(0x2022), QChar(0x25E6), QChar(0x25AA)};  // •, ◦, ▪ by depth
const QChar kTaskOpen(0x2610);  // ☐
const QChar kTaskDone(0x2611);  // ☑

// md4c hands over a pointer and a length without a terminating zero, so the size has to go along.
QString fromUtf8(const MD_CHAR *text, MD_SIZE size) { return QString::fromUtf8(text, qsizetype(size)); }

// The character entity of `&…;`, or the text as written when it is not one we know.
QString decodeEntity(const QString &entity) {
  // Built on the first call and shared by later ones. The names are case-sensitive; one that is
  // not listed comes out as written, so "&foo;" stays "&foo;".
  static const QHash<QString, QString> kNamed = {
      {QStringLiteral("amp"), QStringLiteral("&")},       {QStringLiteral("lt"), QStringLiteral("<")},
      {QStringLiteral("gt"), QStringLiteral(">")},        {QStringLiteral("quot"), QStringLiteral("\"")},
      {QStringLiteral("apos"), QStringLiteral("'")},      {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
      {QStringLiteral("copy"), QStringLiteral("\u00A9")}, {QStringLiteral("reg"), QStringLiteral("\u00AE")},
      {QStringLiteral("trade"), QStringLiteral("\u2122")}, {QStringLiteral("hellip"), QStringLiteral("\u2026")},
      {QStringLiteral("mdash"), QStringLiteral("\u2014")}, {QStringLiteral("ndash"), QStringLiteral("\u2013")},
      {QStringLiteral("times"), QStringLiteral("\u00D7")}, {QStringLiteral("divide"), QStringLiteral("\u00F7")},
      {QStringLiteral("deg"), QStringLiteral("\u00B0")},   {QStringLiteral("plusmn"), QStringLiteral("\u00B1")},
      {QStringLiteral("middot"), QStringLiteral("\u00B7")}, {QStringLiteral("le"), QStringLiteral("\u2264")},
      {QStringLiteral("ge"), QStringLiteral("\u2265")},    {QStringLiteral("ne"), QStringLiteral("\u2260")},
      {QStringLiteral("laquo"), QStringLiteral("\u00AB")}, {QStringLiteral("raquo"), QStringLiteral("\u00BB")},
      {QStringLiteral("lsquo"), QStringLiteral("\u2018")}, {QStringLiteral("rsquo"), QStringLiteral("\u2019")},
      {QStringLiteral("ldquo"), QStringLiteral("\u201C")}, {QStringLiteral("rdquo"), QStringLiteral("\u201D")},
      {QStringLiteral("bull"), QStringLiteral("\u2022")},  {QStringLiteral("yen"), QStringLiteral("\u00A5")},
      {QStringLiteral("euro"), QStringLiteral("\u20AC")},  {QStringLiteral("pound"), QStringLiteral("\u00A3")},
      {QStringLiteral("sect"), QStringLiteral("\u00A7")},  {QStringLiteral("micro"), QStringLiteral("\u00B5")},
      {QStringLiteral("sup2"), QStringLiteral("\u00B2")},  {QStringLiteral("sup3"), QStringLiteral("\u00B3")},
  };
  // Three characters at least, so that the name between "&" and ";" is not empty and name[0]
  // exists.
  if (entity.size() < 3 || !entity.startsWith(u'&') || !entity.endsWith(u';')) return entity;
  const QStringView name = QStringView(entity).sliced(1, entity.size() - 2);
  if (name.startsWith(u'#')) {
    bool ok = false;
    // "&#x41;" has the name "#x41": two characters are skipped and 41 is read in base 16, giving
    // 65, "A". "&#65;" skips one and reads base 10, with the same result. A bare "#" or a number
    // too large for uint leaves ok false.
    const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
    const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    // CommonMark: zero and values outside Unicode or in the surrogate range become U+FFFD.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
    // A code above 0xFFFF does not fit in one QChar; fromUcs4 makes a surrogate pair of it, so
    // U+1F600 becomes two units.
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
  }
  return kNamed.value(name.toString(), entity);
}

// md4c splits an attribute (a link target, an image source) into runs of plain text, entities and
// null characters; this joins them, decoded, into one string. An attribute without text gives an
// empty one.
QString attributeText(const MD_ATTRIBUTE &attribute) {
  QString out;
  if (!attribute.text) return out;
  // The offsets have one entry more than there are runs, and the last equals size: it ends the
  // loop and makes reading i + 1 valid. For "a&amp;b", size 7, the offsets are 0, 1, 6, 7 and the
  // result is "a&b".
  for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const MD_OFFSET from = attribute.substr_offsets[i];
    const MD_OFFSET to = attribute.substr_offsets[i + 1];
    const QString chunk = fromUtf8(attribute.text + from, to - from);
    switch (attribute.substr_types[i]) {
      case MD_TEXT_ENTITY: out += decodeEntity(chunk); break;
      case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
      default: out += chunk; break;
    }
  }
  return out;
}

// Bare links ("www.…", "name@host") get the scheme a browser would give them.
QString linkTarget(const QString &href) {
  // A colon anywhere counts as a scheme. This test comes first, or "mailto:name@host" would get a
  // second "mailto:" below.
  if (href.contains(u':')) return href;
  if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) return QStringLiteral("http://") + href;
  // With a slash it is taken for a path, so "docs/name@host" stays as it is.
  if (href.contains(u'@') && !href.contains(u'/')) return QStringLiteral("mailto:") + href;
  return href;
}

// Han, kana, Hangul and full-width punctuation: a line break between two of them is no space.
bool isWideScript(QChar c) {
  // Only one UTF-16 unit is seen here, so a character above 0xFFFF arrives as half of a surrogate
  // pair. Such halves count as wide whatever their script: a line break between two U+1F600 adds
  // no space.
  const char16_t u = c.unicode();
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) || c.isSurrogate();
}

QString expandTabs(const QString &line) {
  if (!line.contains(u'\t')) return line;
  QString out;
  for (const QChar c : line) {
    if (c == u'\t') {
      // Fills up to the next multiple of four, measured on the text already expanded: after "ab" a
      // tab gives 4 - 2 % 4 = 2 spaces, after "abcd" it gives 4.
      out += QString(kCodeTabWidth - out.size() % kCodeTabWidth, u' ');
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the document from md4c's events. Paragraphs are opened lazily: tight list items and table
// cells get their text without a paragraph event.
class DocumentBuilder {
 public:
  // The style and the resolver are held by reference and must outlive the builder. The cursor
  // starts at the beginning of the document, which is expected to be empty.
  DocumentBuilder(QTextDocument *document, const MarkdownStyle &style, const MarkdownObjectResolver &objects)
      : m_style(style), m_objects(objects), m_document(document), m_cursor(document) {
    QTextCharFormat base;
    base.setFont(style.body);
    base.setForeground(style.text);
    m_base = base;
  }

  // The handlers return 0 to let md4c go on. `detail` points to the struct that belongs to `type`,
  // so a cast is valid only within the case of its own type.
  int enterBlock(MD_BLOCKTYPE type, void *detail);
  int leaveBlock(MD_BLOCKTYPE type, void *detail);
  int enterSpan(MD_SPANTYPE type, void *detail);
  int leaveSpan(MD_SPANTYPE type);
  int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size);
  void finish() { collapseTrailingBlock(); }

 private:
  // One open list. `next` is the number the coming item of an ordered list gets; bullet lists do
  // not use it. `tight` selects the smaller gap between blocks.
  struct ListLevel {
    bool ordered = false;
    bool tight = true;
    unsigned next = 1;
    QChar delimiter;
  };
  // One open quote. A quote table already sits at the indent of the lists around it, so indents
  // inside count from listBase. `table` is null for a quote that is shown by indent alone.
  struct Container {
    qsizetype listBase = 0;  // lists opened outside this container
    QTextTable *table = nullptr;
  };

  // Indent steps of the current container: its lists, and one for each quote that is not a table.
  [[nodiscard]] qsizetype indentSteps() const {
    // A quote table inside two lists has listBase 2: its paragraphs get 0 steps, and those in one
    // more list within the quote get 3 - 2 = 1.
    const qsizetype base = m_containers.isEmpty() ? 0 : m_containers.back().listBase;
    return m_lists.size() - base;
  }
  [[nodiscard]] int indent() const { return int(indentSteps()) * m_style.listIndent; }
  // The space above the next block. It depends on m_containerStart, so it has to be asked for
  // before placeBlock() clears that flag.
  [[nodiscard]] int gapBefore() const {
    if (m_containerStart) return 0;
    return (!m_lists.isEmpty() && m_lists.back().tight) ? m_style.itemGap : m_style.blockGap;
  }
  [[nodiscard]] QTextCharFormat paragraphFormat() const {
    QTextCharFormat format = m_base;
    if (m_quoteDepth > 0) format.setForeground(m_style.muted);
    return format;
  }

  void beginParagraph(QTextBlockFormat block, const QTextCharFormat &chars);
  void ensureParagraph();
  void flushPendingMarker();
  void placeBlock(const QTextBlockFormat &block, const QTextCharFormat &chars);
  void leaveFrame(QTextFrame *frame);
  void collapseTrailingBlock();
  void collapseCurrentBlock();
  void insert(const QString &text);
  bool insertObject(const MD_SPAN_IMG_DETAIL *detail);

  // Progress through the lead paragraph: Before until it opens, Inside until it closes, then Done.
  // Until Done its text and spans are dropped.
  enum class Lead { Before, Inside, Done };

  const MarkdownStyle &m_style;
  const MarkdownObjectResolver &m_objects;
  QTextDocument *m_document = nullptr;
  int m_objectCount = 0;
  int m_objectDepth = 0;  // inside an image that stands for an object: its alt text is not shown
  Lead m_lead = Lead::Before;
  QTextCursor m_cursor;
  QTextCharFormat m_base;
  QList<QTextCharFormat> m_spans;  // the format of the open spans; back() is in force
  QList<ListLevel> m_lists;
  QList<Container> m_containers;   // block quotes
  QString m_pendingMarker;         // of a list item whose first paragraph has not begun
  // Decides whether the next block reuses the one at the cursor or inserts another. A wrong true
  // overwrites the format of a block with text; a wrong false leaves a blank line.
  bool m_fresh = true;             // the cursor's block is empty and unused
  // Suppresses the gap above the first block. Not the same as m_fresh: right after a table the
  // block is unused, yet the container already has content.
  bool m_containerStart = true;    // nothing placed yet in the current container
  // While false, the next text opens a paragraph of its own through ensureParagraph().
  bool m_paragraphOpen = false;
  // A soft break waits for the next text, since whether it becomes a space depends on the
  // characters on both sides of it.
  bool m_pendingSoftBreak = false;
  QChar m_lastChar;
  // Moves together with m_containers and so counts table quotes and indented ones alike; above
  // zero, text is muted.
  int m_quoteDepth = 0;
  bool m_inCodeBlock = false;
  QString m_code;
  QTextTable *m_table = nullptr;
  // Matters only while m_table is set, so a value left over from an earlier table does no harm.
  bool m_headerRow = false;
  // Row and column start at -1 because the row and cell events add one before the position is
  // used.
  int m_row = -1;
  int m_column = -1;
  bool m_skipCell = false;
  Qt::Alignment m_cellAlignment = Qt::AlignLeft;
};

// Starts a block by taking over the unused one at the cursor or by inserting a new one after it.
// Afterwards the container has content and the block counts as used.
void DocumentBuilder::placeBlock(const QTextBlockFormat &block, const QTextCharFormat &chars) {
  if (m_fresh) {
    // Merged: a table cell keeps its own format (background, borders) on this same character.
    m_cursor.setBlockFormat(block);
    m_cursor.mergeBlockCharFormat(chars);
  } else {
    m_cursor.insertBlock(block, chars);
  }
  m_fresh = false;
  m_containerStart = false;
}

void DocumentBuilder::beginParagraph(QTextBlockFormat block, const QTextCharFormat &chars) {
  block.setTopMargin(gapBefore());
  block.setLeftMargin(indent());
  // A heading arrives with its own line height and keeps it.
  if (!block.hasProperty(QTextFormat::LineHeight)) block.setLineHeight(m_style.lineHeight, QTextBlockFormat::MinimumHeight);
  // Taking the marker also clears it, so later paragraphs of the same item line up with the first
  // but show no marker. With a listIndent of 24 at depth two, the left margin is 48 and the marker
  // starts at 48 - 24 = 24.
  QString marker = std::exchange(m_pendingMarker, {});
  if (!marker.isEmpty()) {
    // Hanging indent: the marker sits in the list's indent, the text lines up after its tab.
    block.setTextIndent(-m_style.listIndent);
    block.setTabPositions({QTextOption::Tab(m_style.listIndent, QTextOption::LeftTab)});
  }
  placeBlock(block, chars);
  m_spans = {chars};
  m_paragraphOpen = true;
  // Forgetting the last character and a waiting break keeps a soft break from reaching across
  // paragraphs.
  m_lastChar = QChar();
  m_pendingSoftBreak = false;
  if (!marker.isEmpty()) {
    // The marker has the plain paragraph format, not `chars`: before a heading inside a list item
    // it stays at body size.
    QTextCharFormat markerFormat = paragraphFormat();
    m_cursor.insertText(marker + u'\t', markerFormat);
  }
}

// Opens a paragraph for text that comes without a paragraph event. This is where a table cell's
// alignment and the bold of a header row are applied.
void DocumentBuilder::ensureParagraph() {
  if (m_paragraphOpen) return;
  QTextBlockFormat block;
  if (m_table) block.setAlignment(m_cellAlignment);
  QTextCharFormat chars = paragraphFormat();
  if (m_table && m_headerRow) chars.setFontWeight(QFont::Bold);
  beginParagraph(block, chars);
}

// Gives a waiting marker a line of its own when the item does not begin with text, as in "- >
// quote". The paragraph is closed again at once so that later text does not run on behind the
// marker. Without a waiting marker nothing happens.
void DocumentBuilder::flushPendingMarker() {
  if (m_pendingMarker.isEmpty()) return;
  ensureParagraph();
  m_paragraphOpen = false;
}

void DocumentBuilder::leaveFrame(QTextFrame *frame) {
  // From the last position inside the frame, one block further is the empty block that Qt keeps
  // behind it. It is marked unused so that what follows fills it instead of leaving a blank line.
  m_cursor = frame->lastCursorPosition();
  m_cursor.movePosition(QTextCursor::NextBlock);
  m_fresh = true;
  m_containerStart = false;
  m_paragraphOpen = false;
}

// The empty block that a document keeps after a table or frame would add a blank line at the end.
void DocumentBuilder::collapseTrailingBlock() {
  // Unused, but not at the container's start, means that the cursor stands right behind a table or
  // frame. An empty document or quote does not meet this and keeps its block as it is.
  if (!m_fresh || m_containerStart) return;
  collapseCurrentBlock();
}

// An empty block before a table or frame (at the start, or between two of them) takes no height.
void DocumentBuilder::collapseCurrentBlock() {
  QTextBlockFormat block;
  block.setLineHeight(0, QTextBlockFormat::FixedHeight);
  m_cursor.setBlockFormat(block);
  QTextCharFormat chars;
  chars.setProperty(QTextFormat::FontPixelSize, 1);
  m_cursor.setBlockCharFormat(chars);
}

void DocumentBuilder::insert(const QString &text) {
  if (text.isEmpty()) return;
  // Must come before the soft break is looked at: opening a paragraph clears a waiting break, so
  // none turns into a space at the paragraph's start.
  ensureParagraph();
  // "one", break, "two" becomes "one two", while two Han characters around a break are joined
  // directly. One wide neighbour is not enough: a Han character before a Latin letter still gets
  // the space.
  if (std::exchange(m_pendingSoftBreak, false) && !(isWideScript(m_lastChar) && isWideScript(text.front()))) {
    m_cursor.insertText(QStringLiteral(" "), m_spans.back());
  }
  m_cursor.insertText(text, m_spans.back());
  m_lastChar = text.back();
}

// Shows an image span as the object its address stands for, either text or a picture. When it
// returns false nothing has been inserted, so enterSpan() can fall back to the alt text.
bool DocumentBuilder::insertObject(const MD_SPAN_IMG_DETAIL *detail) {
  if (!m_objects) return false;
  const QString address = attributeText(detail->src);
  const std::optional<MarkdownInlineObject> object = m_objects(address);
  if (!object) return false;
  if (object->image.isNull()) {
    QTextCharFormat format = m_spans.isEmpty() ? paragraphFormat() : m_spans.back();
    if (object->color.isValid()) format.setForeground(object->color);
    if (!object->toolTip.isEmpty()) format.setToolTip(object->toolTip);
    m_spans.append(format);
    insert(object->text);
    m_spans.removeLast();
    return true;
  }
  ensureParagraph();
  // Before a picture a waiting break becomes a space without a look at the script. The picture
  // itself is remembered as U+FFFC, which lies above the wide ranges, so a break after it becomes
  // a space too.
  if (std::exchange(m_pendingSoftBreak, false)) m_cursor.insertText(QStringLiteral(" "), m_spans.back());
  // The running number gives each picture of the document its own resource name; with a shared
  // name, a second picture would replace the first.
  const QUrl name(QStringLiteral("veltro-object:%1").arg(++m_objectCount));
  m_document->addResource(QTextDocument::ImageResource, name, object->image);
  QTextImageFormat image;
  image.setName(name.toString());
  // The layout size is free of the device pixel ratio: an image 48 pixels wide with ratio 2 takes
  // up 24.
  const QSizeF size = object->image.deviceIndependentSize();
  image.setWidth(size.width());
  image.setHeight(size.height());
  image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
  if (!object->toolTip.isEmpty()) image.setToolTip(object->toolTip);
  m_cursor.insertImage(image);
  m_lastChar = QChar(QChar::ObjectReplacementCharacter);
  return true;
}

int DocumentBuilder::enterBlock(MD_BLOCKTYPE type, void *detail) {
  if (m_lead != Lead::Done) {
    // The lead paragraph (markdownReadingLead) is md4c's and not shown.
    if (type == MD_BLOCK_P && m_lead == Lead::Before) m_lead = Lead::Inside;
    if (type != MD_BLOCK_DOC) return 0;
  }
  // Text after a new block must not run on in the paragraph before it, for instance when a nested
  // list follows the text of a tight item.
  if (type != MD_BLOCK_DOC) m_paragraphOpen = false;
  // Quotes, lists, rules, code and tables flush a waiting marker first, because they cannot carry
  // it themselves. Paragraphs and headings take it into their own first line through
  // beginParagraph().
  switch (type) {
    case MD_BLOCK_DOC:
      break;
    case MD_BLOCK_QUOTE: {
      flushPendingMarker();
      // The listBase stored here works out to the enclosing one minus 1, which is one more indent
      // step. With 3 lists and base 2 there is 1 step; the new base is 3 - 1 - 1 = 1, and 3 - 1
      // makes 2 steps. Outside any list the base becomes negative, which the signed type allows.
      if (m_quoteDepth >= kMaxQuoteTables) {
        // Qt lays out nested tables in time exponential in their depth: deeper quotes only indent.
        m_containers.append({m_lists.size() - indentSteps() - 1, nullptr});
        ++m_quoteDepth;
        break;
      }
      // The table is inserted at an empty block: one that holds text is left alone and a new one
      // opened, which is then flattened so that it adds no blank line.
      if (!m_fresh) m_cursor.insertBlock();
      collapseCurrentBlock();
      m_fresh = true;
      QTextTableFormat format;
      format.setBorder(0);
      format.setBorderCollapse(true);
      format.setCellPadding(0);
      format.setCellSpacing(0);
      format.setMargin(0);
      // Gap and indent belong to the surrounding container, so they are read before the quote is
      // added to m_containers and m_containerStart is set.
      format.setTopMargin(gapBefore());
      format.setLeftMargin(indent());
      QTextTable *table = m_cursor.insertTable(1, 1, format);
      QTextTableCellFormat cell;
      cell.setLeftBorder(m_style.quoteBar);
      cell.setLeftBorderBrush(m_style.border);
      cell.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      cell.setTopBorderStyle(QTextFrameFormat::BorderStyle_None);
      cell.setRightBorderStyle(QTextFrameFormat::BorderStyle_None);
      cell.setBottomBorderStyle(QTextFrameFormat::BorderStyle_None);
      cell.setTopBorder(0);
      cell.setRightBorder(0);
      cell.setBottomBorder(0);
      cell.setLeftPadding(m_style.quotePadding);
      table->cellAt(0, 0).setFormat(cell);
      // From here on, content goes into the cell. Its one existing block is unused and at the
      // container's start, so the first paragraph takes it over without a gap above.
      m_cursor = table->cellAt(0, 0).firstCursorPosition();
      m_containers.append({m_lists.size(), table});
      ++m_quoteDepth;
      m_fresh = true;
      m_containerStart = true;
      break;
    }
    case MD_BLOCK_UL: {
      const auto *d = static_cast<const MD_BLOCK_UL_DETAIL *>(detail);
      flushPendingMarker();
      m_lists.append({false, d->is_tight != 0, 1, {}});
      break;
    }
    case MD_BLOCK_OL: {
      const auto *d = static_cast<const MD_BLOCK_OL_DETAIL *>(detail);
      flushPendingMarker();
      // Only the list's start number counts: a list that begins with "3)" is numbered "3)", "4)",
      // "5)", whatever numbers its later items were written with.
      m_lists.append({true, d->is_tight != 0, d->start, QChar::fromLatin1(d->mark_delimiter)});
      break;
    }
    case MD_BLOCK_LI: {
      const auto *d = static_cast<const MD_BLOCK_LI_DETAIL *>(detail);
      flushPendingMarker();
      if (m_lists.isEmpty()) break;
      ListLevel &list = m_lists.back();
      QString marker;
      if (list.ordered) {
        marker = QString::number(list.next++) + list.delimiter;
      } else {
        // Depth counts the open lists within this container, ordered ones included. The second
        // level gives 2 - 0 - 1 = 1, "◦"; the fourth gives 3, and 3 % 3 = 0 starts again with "•".
        // Inside a quote table the count starts afresh.
        const qsizetype base = m_containers.isEmpty() ? 0 : m_containers.back().listBase;
        const qsizetype depth = std::max<qsizetype>(0, m_lists.size() - base - 1);
        marker = kBullets[depth % std::size(kBullets)];
      }
      // A task item shows its box where a bullet would be.
      m_pendingMarker = d->is_task && !list.ordered ? QString(d->task_mark == ' ' ? kTaskOpen : kTaskDone) : marker;
      break;
    }
    case MD_BLOCK_HR: {
      flushPendingMarker();
      QTextBlockFormat block;
      // The line is a property of an otherwise empty block, drawn over its full width. The fixed
      // line height below makes the block's height independent of the font.
      block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
      block.setLineHeight(m_style.blockGap, QTextBlockFormat::FixedHeight);
      block.setTopMargin(gapBefore());
      block.setLeftMargin(indent());
      QTextCharFormat chars = paragraphFormat();
      placeBlock(block, chars);
      m_paragraphOpen = false;
      break;
    }
    case MD_BLOCK_H: {
      const auto *d = static_cast<const MD_BLOCK_H_DETAIL *>(detail);
      // Levels 1 to 6 become indexes 0 to 5 of the style's heading arrays; clamping keeps the
      // index inside them.
      const int level = int(std::clamp<unsigned>(d->level, 1, 6)) - 1;
      QTextCharFormat chars = paragraphFormat();
      chars.setFont(m_style.headings[level]);
      QTextBlockFormat block;
      block.setHeadingLevel(level + 1);
      block.setLineHeight(m_style.headingLineHeights[level], QTextBlockFormat::MinimumHeight);
      beginParagraph(block, chars);
      break;
    }
    // The code is only gathered in m_code here, as md4c may deliver it in several pieces;
    // leaveBlock() writes the frame in one go.
    case MD_BLOCK_CODE:
      flushPendingMarker();
      m_inCodeBlock = true;
      m_code.clear();
      break;
    case MD_BLOCK_HTML:
      // Raw HTML is off (markdownParserFlags); should it come, it shows as code.
      flushPendingMarker();
      m_inCodeBlock = true;
      m_code.clear();
      break;
    case MD_BLOCK_P:
      beginParagraph({}, paragraphFormat());
      break;
    case MD_BLOCK_TABLE: {
      const auto *d = static_cast<const MD_BLOCK_TABLE_DETAIL *>(detail);
      flushPendingMarker();
      if (!m_fresh) m_cursor.insertBlock();
      collapseCurrentBlock();
      m_fresh = true;
      // Zero counts are raised to one, so the table has at least one cell.
      const int columns = int(std::max(1u, d->col_count));
      const int rows = int(std::max(1u, d->head_row_count + d->body_row_count));
      QTextTableFormat format;
      format.setBorder(1);
      format.setBorderBrush(m_style.border);
      format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      format.setBorderCollapse(true);
      format.setCellPadding(m_style.cellPadding);
      format.setCellSpacing(0);
      format.setMargin(0);
      format.setTopMargin(gapBefore());
      format.setLeftMargin(indent());
      format.setHeaderRowCount(int(d->head_row_count));
      m_table = m_cursor.insertTable(rows, columns, format);
      m_row = -1;
      break;
    }
    case MD_BLOCK_THEAD:
      m_headerRow = true;
      break;
    case MD_BLOCK_TBODY:
      m_headerRow = false;
      break;
    case MD_BLOCK_TR:
      ++m_row;
      m_column = -1;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: {
      const auto *d = static_cast<const MD_BLOCK_TD_DETAIL *>(detail);
      ++m_column;
      // A cell beyond the grid that was inserted is dropped: its flag makes text() ignore the
      // contents, and the cursor stays where it was.
      m_skipCell = !m_table || m_row >= m_table->rows() || m_column >= m_table->columns();
      if (m_skipCell) break;
      QTextTableCell cell = m_table->cellAt(m_row, m_column);
      if (m_headerRow) {
        QTextTableCellFormat format;
        format.setBackground(m_style.tableHeader);
        cell.setFormat(format);
      }
      m_cellAlignment = d->align == MD_ALIGN_CENTER ? Qt::AlignHCenter
                        : d->align == MD_ALIGN_RIGHT ? Qt::AlignRight
                                                     : Qt::AlignLeft;
      // As with a quote, the cell's own block is taken over and gets no gap above.
      m_cursor = cell.firstCursorPosition();
      m_fresh = true;
      m_containerStart = true;
      break;
    }
  }
  return 0;
}

int DocumentBuilder::leaveBlock(MD_BLOCKTYPE type, void *) {
  // The end of the lead paragraph: what follows it is the text to be shown.
  if (m_lead == Lead::Inside) {
    if (type == MD_BLOCK_P) m_lead = Lead::Done;
    return 0;
  }
  m_paragraphOpen = false;
  switch (type) {
    case MD_BLOCK_DOC:
      flushPendingMarker();
      break;
    case MD_BLOCK_QUOTE: {
      flushPendingMarker();
      if (m_containers.isEmpty()) break;
      QTextTable *table = m_containers.takeLast().table;
      --m_quoteDepth;
      // A quote shown by indent has no frame to leave; removing its container has already taken
      // the extra step back.
      if (!table) break;
      // Has to run before leaveFrame(), while the cursor is still in the cell: if the quote ends
      // with a table or code, the empty block behind that is flattened here.
      collapseTrailingBlock();
      leaveFrame(table);
      break;
    }
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      if (!m_lists.isEmpty()) m_lists.removeLast();
      break;
    case MD_BLOCK_LI:
      flushPendingMarker();  // an empty item still shows its marker
      m_paragraphOpen = false;
      break;
    case MD_BLOCK_CODE:
    case MD_BLOCK_HTML: {
      m_inCodeBlock = false;
      QString code = std::exchange(m_code, {});
      // The last code line comes with its line end, and splitting would make an extra empty line
      // of it: "a\nb\n" becomes "a\nb", two lines. An empty code block still gives one empty line,
      // so its frame shows.
      if (code.endsWith(u'\n')) code.chop(1);
      if (!m_fresh) m_cursor.insertBlock();
      collapseCurrentBlock();
      QTextFrameFormat frame;
      frame.setBackground(m_style.codeBackground);
      frame.setPadding(m_style.codePadding);
      frame.setBorder(0);
      frame.setMargin(0);
      frame.setTopMargin(gapBefore());
      frame.setLeftMargin(indent());
      QTextFrame *inserted = m_cursor.insertFrame(frame);
      QTextCharFormat chars;
      chars.setFont(m_style.code);
      chars.setForeground(m_style.text);
      QTextBlockFormat block;
      block.setLineHeight(m_style.codeLineHeight, QTextBlockFormat::MinimumHeight);
      // Long code lines wrap inside the frame.
      block.setNonBreakableLines(false);
      const QStringList lines = code.split(u'\n');
      for (qsizetype i = 0; i < lines.size(); ++i) {
        // A new frame already contains one empty block, which takes the first line; further lines
        // insert their own.
        if (i == 0) {
          m_cursor.setBlockFormat(block);
          m_cursor.setBlockCharFormat(chars);
        } else {
          m_cursor.insertBlock(block, chars);
        }
        // Expanded line by line, so that tab stops count from the start of the line.
        m_cursor.insertText(expandTabs(lines[i]), chars);
      }
      leaveFrame(inserted);
      break;
    }
    case MD_BLOCK_TABLE:
      if (m_table) leaveFrame(m_table);
      // With the table forgotten, later paragraphs no longer take a cell's alignment or the
      // header's bold.
      m_table = nullptr;
      m_skipCell = false;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      m_skipCell = false;
      break;
    default:
      break;
  }
  return 0;
}

int DocumentBuilder::enterSpan(MD_SPANTYPE type, void *detail) {
  if (m_lead != Lead::Done) return 0;
  if (m_spans.isEmpty()) m_spans = {paragraphFormat()};
  QTextCharFormat format = m_spans.back();
  switch (type) {
    case MD_SPAN_EM:
      format.setFontItalic(true);
      break;
    case MD_SPAN_STRONG:
      format.setFontWeight(QFont::Bold);
      break;
    case MD_SPAN_CODE:
      // Only family and size come from the code font, so the weight and slant of the surrounding
      // format stay.
      format.setFontFamilies(m_style.code.families());
      format.setProperty(QTextFormat::FontPixelSize, m_style.code.pixelSize());
      format.setBackground(m_style.inlineCodeBackground);
      break;
    case MD_SPAN_DEL:
      format.setFontStrikeOut(true);
      break;
    case MD_SPAN_A: {
      const auto *d = static_cast<const MD_SPAN_A_DETAIL *>(detail);
      format.setAnchor(true);
      format.setAnchorHref(linkTarget(attributeText(d->href)));
      format.setForeground(m_style.link);
      format.setFontUnderline(true);
      break;
    }
    case MD_SPAN_IMG: {
      // Inside an object's alt text a further image is not looked up; it only raises the count,
      // which leaveSpan() lowers again. The alt text thus stays hidden until the outermost object
      // closes.
      if (m_objectDepth > 0 || insertObject(static_cast<const MD_SPAN_IMG_DETAIL *>(detail))) {
        ++m_objectDepth;
        break;
      }
      // Pictures are never loaded (a reply must not make the program fetch remote addresses); their
      // alt text stands in as a link, which the view's owner vets before opening anything.
      const auto *d = static_cast<const MD_SPAN_IMG_DETAIL *>(detail);
      format.setForeground(m_style.muted);
      format.setFontItalic(true);
      // Without a source there is nothing to link to, and the alt text stays plain muted italics.
      if (const QString target = linkTarget(attributeText(d->src)); !target.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(target);
        format.setFontUnderline(true);
      }
      break;
    }
    default:
      break;
  }
  m_spans.append(format);
  return 0;
}

int DocumentBuilder::leaveSpan(MD_SPANTYPE type) {
  if (m_lead != Lead::Done) return 0;
  // An image shown by its alt text did not raise the count, which is zero when that image closes,
  // so the test leaves it alone.
  if (type == MD_SPAN_IMG && m_objectDepth > 0) --m_objectDepth;
  if (m_spans.size() > 1) m_spans.removeLast();
  return 0;
}

int DocumentBuilder::text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size) {
  if (m_lead != Lead::Done) return 0;
  // Code is collected as written, line ends included, and does not pass through insert(), which
  // would turn to paragraphs and soft breaks.
  if (m_inCodeBlock) {
    m_code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : fromUtf8(text, size);
    return 0;
  }
  if (m_skipCell || m_objectDepth > 0) return 0;
  switch (type) {
    case MD_TEXT_SOFTBR:
      m_pendingSoftBreak = true;
      break;
    case MD_TEXT_BR:
      // A line separator breaks the line within the same block, so no gap or list marker comes in
      // between.
      insert(QString(QChar::LineSeparator));
      break;
    case MD_TEXT_NULLCHAR:
      insert(QString(QChar(0xFFFD)));
      break;
    case MD_TEXT_ENTITY:
      insert(decodeEntity(fromUtf8(text, size)));
      break;
    default:
      insert(fromUtf8(text, size));
      break;
  }
  return 0;
}

// md4c calls C functions; nothing may unwind through it.
template <typename F>
int guarded(void *userdata, F &&call) {
  // A non-zero result makes md4c stop parsing. md_parse then returns to render(), which finishes
  // the document with the blocks placed so far.
  try {
    return call(*static_cast<DocumentBuilder *>(userdata));
  } catch (...) {
    return -1;
  }
}

}  // namespace

// Derives fonts, colours and distances from the theme. The values are copied into the style, so a
// changed theme needs a new style.
MarkdownStyle MarkdownStyle::fromTheme(const Theme &theme) {
  MarkdownStyle style;
  const ColorScheme &colors = theme.colors();
  const TextTheme &text = theme.textTheme();
  style.body = theme.font(TextRole::BodyMedium);
  style.lineHeight = text.bodyMedium.lineHeight;
  QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Named monospace families first: the system's fixed font may be a generic name that the font
  // matching resolves to a proportional face. The theme's families cover Chinese in comments.
  // Only installed ones: a missing first family is matched to the default sans face.
  const QStringList installed = QFontDatabase::families();
  QStringList codeFamilies;
  for (const QString &family : kCodeFamilies) {
    if (installed.contains(family)) codeFamilies.append(family);
  }
  // The system's fixed font follows the named families, unless it is one of them, and the theme's
  // families come last: Qt tries them in order for characters the earlier ones lack.
  if (!codeFamilies.contains(code.family())) codeFamilies.append(code.family());
  codeFamilies.append(theme.fontFamilies());
  code.setFamilies(codeFamilies);
  code.setPixelSize(kCodePixelSize);
  code.setStyleHint(QFont::Monospace);
  style.code = code;
  style.codeLineHeight = text.bodySmall.lineHeight + 2;
  // Six heading levels share four text roles; levels 4 to 6 look the same.
  const TextRole roles[6] = {TextRole::HeadlineSmall, TextRole::TitleLarge, TextRole::TitleMedium,
                             TextRole::TitleSmall,    TextRole::TitleSmall, TextRole::TitleSmall};
  for (int i = 0; i < 6; ++i) {
    style.headings[i] = theme.font(roles[i]);
    style.headings[i].setWeight(QFont::Weight(kHeadingWeight));
    style.headingLineHeights[i] = textStyleOf(text, roles[i]).lineHeight;
  }
  style.text = colors.onSurface;
  style.muted = colors.onSurfaceVariant;
  style.link = colors.primary;
  style.codeBackground = colors.surfaceContainerHigh;
  style.inlineCodeBackground = colors.surfaceContainerHighest;
  style.border = colors.outlineVariant;
  style.tableHeader = colors.surfaceContainer;
  style.selection = colors.secondaryContainer;
  style.selectedText = colors.onSecondaryContainer;
  style.blockGap = tokens::kSpace8;
  style.itemGap = tokens::kSpace4;
  style.listIndent = tokens::kSpace24;
  style.codePadding = tokens::kSpace12;
  style.cellPadding = tokens::kSpace6;
  style.quotePadding = tokens::kSpace12;
  return style;
}

MarkdownRenderer::MarkdownRenderer(MarkdownStyle style) : m_style(std::move(style)) {}

void MarkdownRenderer::render(QStringView markdown, QTextDocument *document) const {
  // The document is built anew on each call, so earlier content goes first. Undo is switched off
  // because the edits of the build would otherwise be recorded.
  document->clear();
  document->setUndoRedoEnabled(false);
  document->setDocumentMargin(0);
  document->setDefaultFont(m_style.body);
  QTextOption option = document->defaultTextOption();
  // Breaks inside a word where no boundary fits, so that a long address does not widen the text.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document->setDefaultTextOption(option);

  // Refers to this renderer's style and resolver and is used up by one parse, as its state is not
  // reset.
  DocumentBuilder builder(document, m_style, m_objects);
  // Value-initialised, so the fields not set below are zero or null.
  MD_PARSER parser{};
  parser.flags = markdownParserFlags();
  // The lambdas capture nothing and therefore convert to the C function pointers md4c takes; the
  // builder travels in `userdata`.
  parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *userdata) {
    return guarded(userdata, [&](DocumentBuilder &b) { return b.enterBlock(type, detail); });
  };
  parser.leave_block = [](MD_BLOCKTYPE type, void *detail, void *userdata) {
    return guarded(userdata, [&](DocumentBuilder &b) { return b.leaveBlock(type, detail); });
  };
  parser.enter_span = [](MD_SPANTYPE type, void *detail, void *userdata) {
    return guarded(userdata, [&](DocumentBuilder &b) { return b.enterSpan(type, detail); });
  };
  parser.leave_span = [](MD_SPANTYPE type, void *, void *userdata) {
    return guarded(userdata, [&](DocumentBuilder &b) { return b.leaveSpan(type); });
  };
  parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata) {
    return guarded(userdata, [&](DocumentBuilder &b) { return b.text(type, text, size); });
  };
  // The lead has to match what the builder skips, exactly one paragraph. The bytes need a name of
  // their own because md4c reads from them throughout the parse.
  const QByteArray utf8 = markdownReadingLead() + markdown.toUtf8();
  md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
  builder.finish();
}

}  // namespace veltro::kit
