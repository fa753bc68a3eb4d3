#pragma once
// The text stages of an assistant reply, all pure functions of the text: display normalisation
// (placeholder lines and server codes as Chinese texts, technical identifiers cut out), Markdown
// sanitising (block boundaries, table repair, glued markers, list spacing, fences, blank runs), the
// parse test, and the pre-pass that takes formulas and file markers out of the Markdown (never out of
// code) and leaves tokens that the document builder turns into formula pictures and file cards.
//
// The Markdown table and list helpers are shared with the expert screen: one implementation here.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltro::chat {

// ---- display normalisation ----
[[nodiscard]] QString normalizeAiChatReplyForDisplay(const QString &text);

// ---- shared Markdown helpers ----
[[nodiscard]] QString _ensureListBlockSpacing(const QString &text);
[[nodiscard]] bool shouldSkipMarker(const QString &previous, const QString &marker);
[[nodiscard]] int _markdownTableColumnCount(const QString &line);
[[nodiscard]] bool _isMarkdownSeparatorCells(const QStringList &cells);
[[nodiscard]] QString _buildMarkdownTableSeparator(int columns);
[[nodiscard]] QString _escapeTableCell(const QString &cell);

// ---- sanitising ----
[[nodiscard]] QString _sanitizeMarkdownForRender(const QString &text, bool partial);
[[nodiscard]] QString _ensureMarkdownBlockBreaks(const QString &text);
[[nodiscard]] bool _isLikelyValidMarkdownTable(const QStringList &lines);
[[nodiscard]] QStringList _repairMalformedTableBlock(const QStringList &lines, bool partial);
[[nodiscard]] QStringList _splitMarkdownTableRow(const QString &line);
[[nodiscard]] QStringList _normalizeTableCells(const QStringList &cells, int count);
[[nodiscard]] QString _buildMarkdownTableRow(const QStringList &cells);

// ---- the chat's syntaxes ----
enum class AiChatMarkdownTokenKind { inlineFormula, blockFormula, file, invalidFile };

struct AiChatMarkdownToken {
  AiChatMarkdownTokenKind kind = AiChatMarkdownTokenKind::inlineFormula;
  QString text;      // the formula, or the file id digits
  QString fileName;  // file markers: the trimmed name, empty when none was given
  bool operator==(const AiChatMarkdownToken &) const = default;
};

// Markdown with every formula and file marker replaced by a token: U+E000, the token's index in
// decimal, U+E001. Private-use characters of the input become U+FFFD first, so every token in the
// text is one of ours and appears exactly once.
struct AiChatMarkdownPrepass {
  QString markdown;
  QList<AiChatMarkdownToken> tokens;
};

inline constexpr char16_t kAiChatTokenOpen = 0xE000;
inline constexpr char16_t kAiChatTokenClose = 0xE001;

[[nodiscard]] AiChatMarkdownPrepass aiChatMarkdownPrepass(const QString &markdown);
[[nodiscard]] QString aiChatMarkdownTokenText(qsizetype index);
// The delimited source that stands in for a formula: "$…$" inline, "$$…$$" for a block.
[[nodiscard]] QString aiChatFormulaFallbackText(const QString &formula, bool block);

// True when md4c, after the chat's pre-pass, reads the text to its end. md4c has no exceptions: a
// reading it gives up on (out of memory, a callback's refusal) counts as the failure.
[[nodiscard]] bool _canParseMarkdownSafely(const QString &text);

// What the view needs of one reply text, computed once per (message id, text) and dropped with the
// message: the pipeline used to run on every build and every stream update.
struct AiChatReplyRendering {
  QString text;
  bool validated = false;
  QString display;
  QString sanitized;
  AiChatMarkdownPrepass prepass;
};

class AiChatReplyMemo {
 public:
  // The rendering of `text` for the message; computed again only when the text or the mode changed.
  const AiChatReplyRendering &rendering(const QString &messageId, const QString &text, bool validateSyntax);
  void drop(const QString &messageId) { m_entries.remove(messageId); }
  // Keeps only the entries of these messages.
  void retain(const QStringList &messageIds);
  [[nodiscard]] qsizetype size() const { return m_entries.size(); }
  [[nodiscard]] int computations() const { return m_computations; }

 private:
  QHash<QString, AiChatReplyRendering> m_entries;
  int m_computations = 0;
};

// The whole pipeline for a text: display text, then sanitised Markdown for the view (with the parse
// test and a second, closing sanitise when validateSyntax is set), then the pre-pass.
[[nodiscard]] AiChatReplyRendering aiChatRenderReply(const QString &text, bool validateSyntax);

}  // namespace veltro::chat
