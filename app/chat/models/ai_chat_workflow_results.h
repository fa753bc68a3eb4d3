#pragma once
// Whether a chat workflow's result is usable and its Markdown complete, the cleaning of trusted
// result Markdown and the link rule of the result view. Pure functions; they never fail: absent
// texts count as empty and malformed Markdown only makes a result incomplete.

#include "chat/models/ai_chat_models.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::chat {

[[nodiscard]] bool aiChatWorkflowHasUsableResult(const AiChatWorkflow &workflow);
// True when the text must not be shown as a result (empty, unclosed fence, header-only table,
// trailing heading, placeholders only, markup only, or an announcement that nothing follows).
[[nodiscard]] bool aiChatWorkflowResultMarkdownIsIncomplete(const QString &markdown);
[[nodiscard]] QString sanitizeTrustedAiChatWorkflowResultMarkdown(const QString &text);
[[nodiscard]] bool aiChatWorkflowHasInlineChartResult(const AiChatWorkflow &workflow);
// The trimmed link when it may be opened: https only, with a host and without user information.
// Plain http is refused too, as results are never served over it.
[[nodiscard]] std::optional<QString> safeAiChatWorkflowMarkdownLink(const std::optional<QString> &link);
// Whether one chart of the workflow (its description as the server sent it) can be drawn.
[[nodiscard]] bool aiChatWorkflowChartIsUsable(const Json &chart);

inline constexpr const char16_t *kAiChatWorkflowLinkRefused = u"此链接无法打开";

// The rules behind the checks, exposed for their tests.
[[nodiscard]] QString _workflowResultPlainLine(const QString &line);
[[nodiscard]] QString _workflowResultPhraseKey(const QString &text);
[[nodiscard]] bool _workflowResultLineIsPlaceholder(const QString &line);
[[nodiscard]] bool _workflowResultLineIsFence(const QString &line);
[[nodiscard]] QStringList _workflowResultLinesOutsideFences(const QStringList &lines);
[[nodiscard]] bool _workflowResultMarkdownHasUnclosedFence(const QStringList &lines);
[[nodiscard]] bool _workflowResultMarkdownHasHeaderOnlyTable(const QStringList &lines);
[[nodiscard]] bool _workflowResultMarkdownEndsWithHeading(const QStringList &lines);
[[nodiscard]] std::optional<QStringList> _workflowResultTableCells(const QString &line);
[[nodiscard]] bool _workflowResultLineIsTableDelimiter(const QString &cell);

}  // namespace veltro::chat
