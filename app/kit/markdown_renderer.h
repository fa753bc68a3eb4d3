#pragma once
// Renders one Markdown text into a QTextDocument through md4c (markdownParserFlags: GitHub's dialect,
// raw HTML stays text). Headings, emphasis, inline code, code
// blocks in a monospace font on a tinted box, lists with their markers in the text (so they are
// copied too) and nesting, block quotes with a bar, links as anchors (nothing opens them here), tables
// as a grid and images as their alt text, linked to the address (never loaded). Fonts and colours
// come from the theme.

#include "kit/theme.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringView>

#include <functional>
#include <optional>

class QTextDocument;

namespace veltro::kit {

struct MarkdownStyle {
  QFont body;
  QFont code;
  QFont headings[6];
  int lineHeight = 20;
  int codeLineHeight = 18;
  int headingLineHeights[6] = {};
  QColor text;
  QColor muted;           // block quotes, image alt text
  QColor link;
  QColor codeBackground;  // code blocks
  QColor inlineCodeBackground;
  QColor border;          // table grid, thematic breaks, the bar of block quotes
  QColor tableHeader;
  QColor selection;       // selected text, where a view paints a selection
  QColor selectedText;
  int blockGap = 8;       // between blocks inside one top-level block
  int itemGap = 4;        // between the items of a tight list
  int listIndent = 24;
  int codePadding = 12;
  int cellPadding = 6;
  int quoteBar = 3;
  int quotePadding = 12;

  [[nodiscard]] static MarkdownStyle fromTheme(const Theme &theme);
};

// What an image address of the owner's own stands for (a formula picture): the picture, or a text in
// its place (with its colour and tooltip when set). Other addresses resolve to nothing and stay links.
struct MarkdownInlineObject {
  QImage image;
  QString text;
  QColor color;
  QString toolTip;
};
using MarkdownObjectResolver = std::function<std::optional<MarkdownInlineObject>(const QString &address)>;

class MarkdownRenderer {
 public:
  explicit MarkdownRenderer(MarkdownStyle style);

  // Clears `document` and fills it with the rendering of `markdown`; sets its default font and
  // margin, not its width.
  void render(QStringView markdown, QTextDocument *document) const;

  [[nodiscard]] const MarkdownStyle &style() const { return m_style; }

  void setObjectResolver(MarkdownObjectResolver resolver) { m_objects = std::move(resolver); }
  [[nodiscard]] bool hasObjectResolver() const { return bool(m_objects); }

 private:
  MarkdownStyle m_style;
  MarkdownObjectResolver m_objects;
};

}  // namespace veltro::kit
