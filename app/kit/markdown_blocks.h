#pragma once
// The top-level blocks of a Markdown text (paragraphs, headings, lists, block quotes, code, tables,
// thematic breaks), found line by line with CommonMark's block rules, so that a streamed answer can
// keep the parse and layout of the blocks that can no longer change.
//
// A block runs from the start of its first line to the start of the next block, so blank lines
// belong to the block before them and the blocks cover the text without gaps. A block is finished
// once a later, complete line has started a new block; only complete lines decide, so the block split
// of a text never depends on where it was cut into fragments. Where the rules leave a doubt (a line
// that might continue a list lazily), lines stay in the open block: rendering two blocks as one is
// always right, splitting one in two is not.

#include <QList>
#include <QString>

namespace veltro::kit {

enum class MarkdownBlockKind {
  Blank,  // only blank lines so far
  Paragraph,
  Heading,
  List,
  Quote,
  Code,
  Table,
  Rule,
};

struct MarkdownBlock {
  qsizetype start = 0;
  qsizetype length = 0;
  MarkdownBlockKind kind = MarkdownBlockKind::Blank;
  // For a finished block: the end of the line that started the next block. The block stays as it is
  // while the text up to here does not change.
  qsizetype decidedAt = 0;

  [[nodiscard]] qsizetype end() const { return start + length; }
  bool operator==(const MarkdownBlock &other) const = default;
};

class MarkdownBlockSplitter {
 public:
  // The blocks of a whole text: every block but the last is finished. An empty text has none.
  [[nodiscard]] static QList<MarkdownBlock> split(QStringView text);

  // Follows a changing text: `keptPrefix` characters at its start are the same as at the last call.
  // Finished blocks decided within that prefix are kept; the rest is scanned again from the first
  // block that may change. Returns the index of that block.
  qsizetype update(QStringView text, qsizetype keptPrefix);

  [[nodiscard]] const QList<MarkdownBlock> &blocks() const { return m_blocks; }

 private:
  QList<MarkdownBlock> m_blocks;
};

// The md4c dialect of the split and of every rendering: GitHub's (tables, strikethrough, task lists,
// bare links), raw HTML shown as text.
[[nodiscard]] unsigned markdownParserFlags();

// What md4c reads before every Markdown text it reads (a paragraph and a blank line), and what is then
// left out of its reading: at the very start of its input md4c 0.4.8 ends some lists at blank lines
// that it keeps inside them anywhere else, so a block would read unlike the same block in a text.
[[nodiscard]] QByteArray markdownReadingLead();

[[nodiscard]] QString markdownBlockKindName(MarkdownBlockKind kind);  // "paragraph", for tests and logs

}  // namespace veltro::kit
