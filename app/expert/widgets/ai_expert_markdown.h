#pragma once
// The expert's answer text on its way to the screen: the Markdown sanitiser with its table repair
// (streaming and final modes), the committed text of an answer still being typed, and the pre-pass
// that hands formulas to the chat's renderer. The table and list helpers that behave the same are
// the chat's (chat/widgets/ai_chat_reply_pipeline.h); the cell escaping is the expert's own: it
// leaves a pipe that is already escaped alone, so a repaired table never shows "\\|".

#include "chat/widgets/ai_chat_reply_pipeline.h"

#include <QString>
#include <QStringList>

namespace veltro::expert {

[[nodiscard]] QString _escapeTableCell(const QString &cell);
[[nodiscard]] QStringList _normalizeTableCells(const QStringList &cells, int count);
[[nodiscard]] QString _buildMarkdownTableRow(const QStringList &cells);
[[nodiscard]] QStringList _repairMalformedTableBlock(const QStringList &lines, bool streaming);
// Empty for a blank text. Streaming mode leaves an open fence open and pads no table body.
[[nodiscard]] QString _sanitizeMarkdownForRender(const QString &text, bool streaming);

// What the finished answer renders: sanitised (final mode when `validateSyntax`, sanitised once
// more when md4c refuses it).
[[nodiscard]] QString aiExpertMarkdownForDisplay(const QString &text, bool validateSyntax);
// The complete lines of an answer: while typing, up to its last line break (the line still being
// typed never shows); otherwise all of it. Trailing blanks removed.
[[nodiscard]] QString aiExpertCommittedText(bool typing, const QString &text);

// The streaming-mode sanitiser of one answer being typed, which keeps the sanitised text up to the
// last safe break it has seen: a blank line outside code, after an even number of fences and of
// triple backticks, before a plain unindented line (a paragraph, heading or bold label; no list,
// table, fence or formula), with no
// trailing blank on the line above. Every pass of the sanitiser stays on its side of such a break,
// so the answer is the kept part, a blank line and the rest sanitised alone: a tick sanitises the
// paragraph or table still being typed, not the whole answer. The result always equals
// _sanitizeMarkdownForRender(text, true) (fuzz_expert_markdown checks it).
class AiExpertStreamingSanitizer {
 public:
  [[nodiscard]] QString sanitize(const QString &text);
  // The committed text as aiExpertCommittedText(typing, text) gives it, through this sanitiser.
  [[nodiscard]] QString committedText(bool typing, const QString &text);
  void reset();
  [[nodiscard]] qsizetype keptLength() const { return m_prefix.size(); }

 private:
  QString m_prefix;           // raw text up to the break (its first character after the break excluded)
  QString m_prefixSanitized;  // its sanitised form (right-trimmed)
  qsizetype m_ticks = 0;      // "```" in the prefix
  qsizetype m_fences = 0;     // fence lines in the prefix
};

}  // namespace veltro::expert
