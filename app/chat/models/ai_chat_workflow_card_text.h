#pragma once
// The texts of a workflow card: its title, badge, status line, failure line, timing and subtitle,
// each a pure function of the workflow. Technical messages never reach the user.

#include "chat/models/ai_chat_models.h"

#include <QDateTime>
#include <QString>

namespace veltro::chat {

// The trimmed text, or `fallback` for an empty, technical or plain-ASCII one; cut to 80 characters
// and "…".
[[nodiscard]] QString userFacingAiChatWorkflowCardText(const QString &raw, const QString &fallback);
[[nodiscard]] QString _workflowStatusLabel(const AiChatWorkflow &workflow);
[[nodiscard]] QString _workflowStatusText(const AiChatWorkflow &workflow);
[[nodiscard]] QString _workflowFailureText(const AiChatWorkflow &workflow);
// Elapsed time and last update of an EIA review, in local time.
[[nodiscard]] QString _workflowTimingText(const AiChatWorkflow &workflow, const QDateTime &now);
[[nodiscard]] QString _workflowFileLabel(const QList<AiChatWorkflowFile> &files);
[[nodiscard]] QString _workflowHeaderSubtitle(const AiChatWorkflow &workflow);
[[nodiscard]] QString aiChatWorkflowCardTitle(const AiChatWorkflow &workflow);
[[nodiscard]] QString aiChatSpreadsheetActionLabel(AiChatSpreadsheetAction action);
// A completed spreadsheet job without a usable result: it is offered again.
[[nodiscard]] bool aiChatWorkflowHasIncompleteResult(const AiChatWorkflow &workflow);
// Titles of a presentation outline: at most four, and the number of slides.
struct AiChatPresentationOutline {
  QStringList titles;
  int slideCount = 0;
};
[[nodiscard]] AiChatPresentationOutline aiChatPresentationOutline(const Json &outline);

}  // namespace veltro::chat
