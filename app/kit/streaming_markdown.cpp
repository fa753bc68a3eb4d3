/*
 * Shows a growing Markdown text as a stack of blocks, each rendered into its own QTextDocument, so
 * a change at the end leaves the finished blocks before it alone. setText and appendText tell the
 * splitter how much of the text stayed the same, and rebuild then reuses or renders, lays out and
 * stacks the blocks from the first changed one on. Painting and hit testing work in coordinates
 * that start at the top of the first block. Methods that change something return whether the total
 * height changed and leave in m_changedTop where the change begins. Without a positive width the
 * blocks have no height and nothing is painted.
 */
#include "kit/streaming_markdown.h"

#include "kit/tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtMath>

#include <algorithm>

namespace veltro::kit {

// One block with its rendering and cached measures. The height holds for laidOutWidth only, so
// whoever replaces or re-wraps the document must reset that width.
struct StreamingMarkdown::Entry {
  MarkdownBlock block;
  std::unique_ptr<QTextDocument> document;
  QStringList objects;   // the object addresses its rendering asked the resolver for
  int laidOutWidth = 0;  // 0: not laid out
  int height = 0;
  int top = 0;
  int naturalWidth = -1;  // -1: not measured
};

StreamingMarkdown::StreamingMarkdown(const Theme &theme)
    : m_renderer(MarkdownStyle::fromTheme(theme)), m_gap(tokens::kSpace12) {}

// Defined here, as are the moves, because destroying the entries needs the complete Entry type.
StreamingMarkdown::~StreamingMarkdown() = default;
StreamingMarkdown::StreamingMarkdown(StreamingMarkdown &&) noexcept = default;
StreamingMarkdown &StreamingMarkdown::operator=(StreamingMarkdown &&) noexcept = default;

StreamingMarkdown::Change StreamingMarkdown::setText(const QString &text) {
  if (text == m_text) return Change::None;
  const auto mismatch = std::mismatch(m_text.cbegin(), m_text.cend(), text.cbegin(), text.cend());
  // The length of the common prefix: going from "abcd" to "abXd" keeps 2. If one text begins with
  // the other, it is the length of the shorter.
  const qsizetype kept = mismatch.first - m_text.cbegin();
  // Stored before rebuild, because render cuts the blocks out of m_text.
  m_text = text;
  return rebuild(m_splitter.update(m_text, kept), kept);
}

StreamingMarkdown::Change StreamingMarkdown::appendText(QStringView fragment) {
  if (fragment.isEmpty()) return Change::None;
  const qsizetype kept = m_text.size();
  m_text += fragment;
  return rebuild(m_splitter.update(m_text, kept), kept);
}

void StreamingMarkdown::setObjectResolver(MarkdownObjectResolver resolver) {
  // Blocks already rendered are not rendered again here.
  m_objects->resolver = std::move(resolver);
  if (!m_objects->resolver) {
    m_renderer.setObjectResolver({});
    return;
  }
  // Captures m_objects rather than this, so the callback still works after the view is moved. It
  // notes each address for the block being rendered before it asks the resolver.
  m_renderer.setObjectResolver([notes = m_objects](const QString &address) {
    if (notes->into) notes->into->append(address);
    return notes->resolver(address);
  });
}

StreamingMarkdown::Change StreamingMarkdown::reloadObjects() {
  return reloadObjects([](const QString &) { return true; });
}

StreamingMarkdown::Change StreamingMarkdown::reloadObjects(const std::function<bool(const QString &address)> &changed) {
  // A block without objects renders the same whatever the resolver says.
  qsizetype first = -1;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    Entry &entry = *m_entries[i];
    if (std::none_of(entry.objects.cbegin(), entry.objects.cend(), changed)) continue;
    render(entry);
    // The document is new, but the old width would make layoutEntry return early; zero forces the
    // layout.
    entry.laidOutWidth = 0;
    entry.naturalWidth = -1;
    layoutEntry(entry);
    if (first < 0) first = qsizetype(i);
  }
  if (first < 0) return Change::None;
  // Read first, as placeFrom overwrites m_height.
  const int before = m_height;
  placeFrom(first);
  m_changedTop = m_entries[size_t(first)]->top;
  return m_height != before ? Change::NewHeight : Change::SameHeight;
}

void StreamingMarkdown::render(Entry &entry) {
  entry.document = std::make_unique<QTextDocument>();
  entry.objects.clear();
  m_objects->into = &entry.objects;
  m_renderer.render(QStringView(m_text).sliced(entry.block.start, entry.block.length), entry.document.get());
  // Set only during a rendering, so a later call of the resolver cannot write into an entry that
  // is gone.
  m_objects->into = nullptr;
  ++m_stats.renders;
}

StreamingMarkdown::Change StreamingMarkdown::rebuild(qsizetype firstChanged, qsizetype keptPrefix) {
  const QList<MarkdownBlock> &blocks = m_splitter.blocks();
  std::vector<std::unique_ptr<Entry>> old;
  // The old entries from firstChanged on are set aside and matched by place: with firstChanged 3,
  // old[0] is compared with new block 3.
  for (size_t i = size_t(firstChanged); i < m_entries.size(); ++i) old.push_back(std::move(m_entries[i]));
  m_entries.resize(size_t(firstChanged));

  for (qsizetype i = firstChanged; i < blocks.size(); ++i) {
    const MarkdownBlock &block = blocks[i];
    const size_t oldIndex = size_t(i - firstChanged);
    // The old open block may be this finished one as it was (its next block began on a new line).
    if (oldIndex < old.size() && old[oldIndex] && old[oldIndex]->block.start == block.start &&
        old[oldIndex]->block.length == block.length && block.end() <= keptPrefix) {
      // The block has the same range and ends within the unchanged prefix, so its document, layout
      // and noted objects stay valid. With a prefix of 20, a block ending at 20 can be reused; one
      // ending at 21 is rendered again.
      old[oldIndex]->block = block;
      m_entries.push_back(std::move(old[oldIndex]));
      continue;
    }
    auto entry = std::make_unique<Entry>();
    entry->block = block;
    render(*entry);
    m_entries.push_back(std::move(entry));
  }
  // Heights must be known before placeFrom adds them up. A reused entry already has the current
  // width and costs nothing.
  for (size_t i = size_t(firstChanged); i < m_entries.size(); ++i) layoutEntry(*m_entries[i]);

  const int before = m_height;
  placeFrom(firstChanged);
  // When blocks were only removed from the end, no entry stands at firstChanged and the change
  // begins at the new bottom.
  m_changedTop = firstChanged < qsizetype(m_entries.size()) ? m_entries[size_t(firstChanged)]->top : m_height;
  if (m_height != before) return Change::NewHeight;
  return Change::SameHeight;
}

void StreamingMarkdown::layoutEntry(Entry &entry) {
  if (m_width <= 0) {
    entry.laidOutWidth = 0;
    entry.height = 0;
    return;
  }
  if (entry.laidOutWidth == m_width) return;
  entry.document->setTextWidth(m_width);
  // Rounded up, so a height of 40.2 takes 41 and the last line is not cut.
  entry.height = qCeil(entry.document->size().height());
  entry.laidOutWidth = m_width;
  ++m_stats.layouts;
}

// Stacks the entries from index on; those before it must already have their right top and height.
// With a gap of 12, heights 20, 0 and 30 give tops 0, 20 and 32 and a total of 62: the empty block
// adds no gap.
void StreamingMarkdown::placeFrom(qsizetype index) {
  int y = 0;
  if (index > 0 && index <= qsizetype(m_entries.size())) {
    const Entry &previous = *m_entries[size_t(index - 1)];
    y = previous.top + previous.height;
  }
  for (size_t i = size_t(std::max<qsizetype>(index, 0)); i < m_entries.size(); ++i) {
    Entry &entry = *m_entries[i];
    // A gap goes between two blocks that show something.
    if (y > 0 && entry.height > 0) y += m_gap;
    entry.top = y;
    y += entry.height;
  }
  m_height = y;
}

StreamingMarkdown::Change StreamingMarkdown::setWidth(int width) {
  width = std::max(width, 0);
  if (width == m_width) return Change::None;
  m_width = width;
  // Natural widths are kept, as they do not depend on the width given.
  for (const auto &entry : m_entries) layoutEntry(*entry);
  const int before = m_height;
  placeFrom(0);
  m_changedTop = 0;
  return m_height != before ? Change::NewHeight : Change::SameHeight;
}

int StreamingMarkdown::naturalWidth() {
  int widest = 0;
  for (const auto &entry : m_entries) {
    if (entry->naturalWidth < 0) {
      QTextDocument &document = *entry->document;
      // Measured without wrapping, once for each rendering. The same document is also the one
      // painted, so it is then laid out again at m_width; its height comes out as before and no
      // block moves.
      document.setTextWidth(-1);
      entry->naturalWidth = qCeil(document.idealWidth());
      ++m_stats.layouts;
      entry->laidOutWidth = 0;
      layoutEntry(*entry);
    }
    widest = std::max(widest, entry->naturalWidth);
  }
  return widest;
}

int StreamingMarkdown::blockTop(qsizetype block) const {
  // An index outside the list, negative ones too, gives the bottom of the text.
  if (block < 0 || block >= qsizetype(m_entries.size())) return m_height;
  return m_entries[size_t(block)]->top;
}

qsizetype StreamingMarkdown::blockAtY(qreal y) const {
  // The last block whose top is at or above y.
  const auto it = std::partition_point(m_entries.begin(), m_entries.end(),
                                       [y](const std::unique_ptr<Entry> &entry) { return entry->top <= y; });
  // The search relies on tops never decreasing, as placeFrom leaves them. With tops 0, 32 and 80,
  // y 50 gives block 1, and a y above the first block gives 0. An empty list gives 0 too, so
  // callers check for that first.
  return std::max<qsizetype>(0, (it - m_entries.begin()) - 1);
}

void StreamingMarkdown::paint(QPainter *painter, QPointF topLeft, const QRectF &clip, Position selectionFrom,
                              Position selectionTo) const {
  if (m_entries.empty() || m_width <= 0) return;
  const MarkdownStyle &style = m_renderer.style();
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, style.text);
  context.palette.setColor(QPalette::Dark, style.border);  // thematic breaks

  for (qsizetype i = blockAtY(clip.top() - topLeft.y()); i < qsizetype(m_entries.size()); ++i) {
    const Entry &entry = *m_entries[size_t(i)];
    const QRectF area(topLeft.x(), topLeft.y() + entry.top, m_width, entry.height);
    if (area.top() > clip.bottom()) break;
    // The first block found may end above the clip when the clip begins in the gap below it.
    if (entry.height <= 0 || !area.intersects(clip)) continue;
    context.selections.clear();
    if (selectionFrom < selectionTo && i >= selectionFrom.block && i <= selectionTo.block) {
      QTextCursor cursor(entry.document.get());
      // The count includes the closing paragraph separator, so the last cursor position is one
      // less. Offsets are clamped to it because a block may have become shorter since the
      // selection was made.
      const int last = entry.document->characterCount() - 1;
      // A selection from offset 5 of block 1 to offset 2 of block 3 takes block 1 from 5 to its
      // end, all of block 2, and block 3 up to 2.
      cursor.setPosition(i == selectionFrom.block ? std::clamp(selectionFrom.offset, 0, last) : 0);
      cursor.setPosition(i == selectionTo.block ? std::clamp(selectionTo.offset, 0, last) : last,
                         QTextCursor::KeepAnchor);
      QAbstractTextDocumentLayout::Selection selection;
      selection.cursor = cursor;
      selection.format.setBackground(style.selection);
      selection.format.setForeground(style.selectedText);
      context.selections.append(selection);
    }
    painter->save();
    painter->translate(area.topLeft());
    // The painter is already moved to the block, so the clip must be in the document's own
    // coordinates.
    context.clip = clip.translated(-area.topLeft()).intersected(QRectF(0, 0, m_width, entry.height));
    entry.document->documentLayout()->draw(painter, context);
    painter->restore();
  }
}

QString StreamingMarkdown::anchorAt(QPointF point) const {
  if (m_entries.empty() || m_width <= 0) return {};
  const Entry &entry = *m_entries[size_t(blockAtY(point.y()))];
  const QPointF local(point.x(), point.y() - entry.top);
  // blockAtY also returns a block for a point in the gap below it or above the first one; no link
  // is there.
  if (local.y() < 0 || local.y() > entry.height) return {};
  return entry.document->documentLayout()->anchorAt(local);
}

QString StreamingMarkdown::toolTipAt(QPointF point) const {
  if (m_entries.empty() || m_width <= 0) return {};
  const Entry &entry = *m_entries[size_t(blockAtY(point.y()))];
  const QPointF local(point.x(), point.y() - entry.top);
  if (local.y() < 0 || local.y() > entry.height) return {};
  // An exact hit gives -1 beside the text, where a fuzzy one would give the nearest character and
  // its tooltip.
  const int position = entry.document->documentLayout()->hitTest(local, Qt::ExactHit);
  if (position < 0) return {};
  QTextCursor cursor(entry.document.get());
  cursor.setPosition(position);
  // The character at the point: the cursor's format is that of the one before it.
  if (position + 1 < entry.document->characterCount()) cursor.movePosition(QTextCursor::NextCharacter);
  return cursor.charFormat().toolTip();
}

StreamingMarkdown::Position StreamingMarkdown::hitTest(QPointF point) const {
  if (m_entries.empty()) return {};
  // Points above or below the text give its start or end, so a drag that leaves it selects up to
  // that edge.
  if (point.y() < 0) return {0, 0};
  if (point.y() >= m_height) return endPosition();
  const qsizetype index = blockAtY(point.y());
  const Entry &entry = *m_entries[size_t(index)];
  // In the gap below a block: its end.
  if (point.y() >= entry.top + entry.height) return {index, entry.document->characterCount() - 1};
  const int offset =
      entry.document->documentLayout()->hitTest(QPointF(point.x(), point.y() - entry.top), Qt::FuzzyHit);
  return {index, std::max(offset, 0)};
}

StreamingMarkdown::Position StreamingMarkdown::endPosition() const {
  if (m_entries.empty()) return {};
  return {qsizetype(m_entries.size()) - 1, m_entries.back()->document->characterCount() - 1};
}

StreamingMarkdown::Position StreamingMarkdown::clamped(Position position) const {
  if (m_entries.empty()) return {};
  // A block past the last gives the end of the whole text, whatever its offset: with three blocks,
  // {7, 0} becomes the end of block 2, not its start.
  if (position.block >= qsizetype(m_entries.size())) return endPosition();
  position.block = std::max<qsizetype>(position.block, 0);
  const int last = m_entries[size_t(position.block)]->document->characterCount() - 1;
  position.offset = std::clamp(position.offset, 0, last);
  return position;
}

QString StreamingMarkdown::plainText(Position from, Position to) const {
  from = clamped(from);
  to = clamped(to);
  // A reversed range gives nothing; the ends are not swapped.
  if (!(from < to)) return {};
  QStringList texts;
  for (qsizetype i = from.block; i <= to.block; ++i) {
    QTextDocument *document = m_entries[size_t(i)]->document.get();
    QTextCursor cursor(document);
    cursor.setPosition(i == from.block ? from.offset : 0);
    cursor.setPosition(i == to.block ? to.offset : document->characterCount() - 1, QTextCursor::KeepAnchor);
    const QString selected = cursor.selection().toPlainText();
    // Blocks without selected text are left out, so they add no extra blank lines between the
    // others.
    if (!selected.isEmpty()) texts.append(selected);
  }
  return texts.join(QStringLiteral("\n\n"));
}

}  // namespace veltro::kit
