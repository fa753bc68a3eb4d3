#pragma once
// A Markdown text laid out as a column of top-level blocks, for answers that arrive a little at a
// time. It is not a widget: a painted list row holds one and paints it (paint), and
// StreamingTextView wraps one as a widget.
//
// Each block is rendered (markdown_renderer.h) into its own document and laid out for the current
// width. A finished block (markdown_blocks.h) keeps its document and layout; a step re-renders and
// re-lays out only the blocks it changed, normally just the open one at the end, and a new width
// lays every block out once. Each step says what its owner has to do:
//
//   switch (m_answer.appendText(fragment)) {        // at most once per frame (FrameBatcher)
//     case StreamingMarkdown::Change::SameHeight: repaint the row; break;
//     case StreamingMarkdown::Change::NewHeight: resize the row (and shift the rows below); break;
//     case StreamingMarkdown::Change::None: break;
//   }

#include "kit/markdown_blocks.h"
#include "kit/markdown_renderer.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;
class QTextDocument;

namespace veltro::kit {

// A place in the text as shown: a block and a character position in its rendering.
struct StreamingTextPosition {
  qsizetype block = 0;
  int offset = 0;
  auto operator<=>(const StreamingTextPosition &) const = default;
};

class StreamingMarkdown {
 public:
  enum class Change { None, SameHeight, NewHeight };

  using Position = StreamingTextPosition;

  // What the block machinery did since construction; tests read it to see that finished blocks are
  // not rendered or laid out again.
  struct Stats {
    int renders = 0;
    int layouts = 0;
  };

  explicit StreamingMarkdown(const Theme &theme = Theme::current());
  ~StreamingMarkdown();
  StreamingMarkdown(StreamingMarkdown &&) noexcept;
  StreamingMarkdown &operator=(StreamingMarkdown &&) noexcept;

  // A new text. The finished blocks of the prefix it shares with the old one are kept.
  Change setText(const QString &text);
  Change appendText(QStringView fragment);
  // Image addresses that stand for objects of the owner's (markdown_renderer.h).
  void setObjectResolver(MarkdownObjectResolver resolver);
  // Renders again the blocks that show objects: the objects the resolver gives have changed.
  Change reloadObjects();
  // Renders again only the blocks that show an object whose address `changed` accepts (a few
  // formula pictures came: the rest of a long text keeps its layout).
  Change reloadObjects(const std::function<bool(const QString &address)> &changed);
  // The width to lay out for; zero or less lays nothing out (height 0) until a width comes.
  Change setWidth(int width);

  [[nodiscard]] const QString &text() const { return m_text; }
  [[nodiscard]] int width() const { return m_width; }
  [[nodiscard]] int height() const { return m_height; }
  // The widest line without wrapping, measured once per block and content.
  [[nodiscard]] int naturalWidth();
  // The top of the first block the last step changed: what lies above it needs no repaint.
  [[nodiscard]] int changedTop() const { return m_changedTop; }
  [[nodiscard]] const QList<MarkdownBlock> &blocks() const { return m_splitter.blocks(); }
  [[nodiscard]] int blockTop(qsizetype block) const;
  [[nodiscard]] Stats stats() const { return m_stats; }

  // Paints the blocks that meet `clip` (painter coordinates) with the text's top left at `topLeft`;
  // `selection` (from <= to, or empty) is painted highlighted.
  void paint(QPainter *painter, QPointF topLeft, const QRectF &clip, Position selectionFrom = {},
             Position selectionTo = {}) const;

  // Points are relative to the text's top left.
  [[nodiscard]] QString anchorAt(QPointF point) const;
  [[nodiscard]] QString toolTipAt(QPointF point) const;
  [[nodiscard]] Position hitTest(QPointF point) const;
  [[nodiscard]] Position endPosition() const;
  // The shown text between two positions, blocks separated by a blank line.
  [[nodiscard]] QString plainText(Position from, Position to) const;
  // The same position, moved into range after blocks were rendered again.
  [[nodiscard]] Position clamped(Position position) const;

 private:
  struct Entry;

  // The resolver as the renderer calls it: it also notes which addresses the block being rendered
  // asked for. Shared with the renderer's copy, so a moved text keeps noting.
  struct ObjectNotes {
    MarkdownObjectResolver resolver;
    QStringList *into = nullptr;
  };

  Change rebuild(qsizetype firstChanged, qsizetype keptPrefix);
  void render(Entry &entry);
  void layoutEntry(Entry &entry);
  void placeFrom(qsizetype index);
  [[nodiscard]] qsizetype blockAtY(qreal y) const;

  MarkdownRenderer m_renderer;
  std::shared_ptr<ObjectNotes> m_objects = std::make_shared<ObjectNotes>();
  MarkdownBlockSplitter m_splitter;
  QString m_text;
  std::vector<std::unique_ptr<Entry>> m_entries;
  int m_width = 0;
  int m_height = 0;
  int m_changedTop = 0;
  int m_gap = 0;
  Stats m_stats;
};

}  // namespace veltro::kit
