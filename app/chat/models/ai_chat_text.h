#pragma once
// Text rules of the AI chat: display names of files, small validators, the Markdown boundary and
// thinking-summary normalisers, and the friendly text of a failure. None of them fails.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace veltro::chat {

// The name to show for a file name, path or address. The value is percent-decoded first, then cut
// at "?" and "#", control characters removed and only its last "/" or "\" part kept, so an encoded
// separator or line feed never survives into the name; "." and ".." give the fallback.
[[nodiscard]] QString aiChatDisplayFileName(const QString &value, const QString &fallback = QStringLiteral("附件"));
[[nodiscard]] bool isAiChatImageFileName(const QString &name);
[[nodiscard]] bool _isAiChatSpreadsheetAttachment(const QString &name);
// "请说明具体要求" for a blank requirement, else no error.
[[nodiscard]] std::optional<QString> validateAiChatSpreadsheetRequirement(const QString &text);
// "请输入审核码" for a blank code, else no error.
[[nodiscard]] std::optional<QString> validateAiChatReviewCode(const QString &text);

[[nodiscard]] QString normalizeAiChatMarkdownBlockBoundaries(const QString &text);
// An answer as the one line of a session list: its Markdown marks (headings, quotes, list and
// emphasis marks, code fences, table rules, link targets) left out, white space runs collapsed.
[[nodiscard]] QString aiChatSessionPreviewText(const QString &text);
[[nodiscard]] QString normalizeAiChatThinkingSummaryForDisplay(const QString &text);
[[nodiscard]] QStringList normalizeAiChatThinkingSummariesForDisplay(const Json &summaries);
[[nodiscard]] QStringList normalizeAiChatThinkingSummariesForDisplay(const QStringList &summaries);

// The generic text of a failure that must not be shown as it is.
inline constexpr const char16_t *kAiChatGenericErrorText = u"暂时无法完成，请稍后重试。";
// The Chinese text to show for a raw failure text and an optional HTTP status: a readable message
// unchanged (without a leading "错误：" marker, at most 120 code units), fixed texts for statuses,
// network, time-out, size and rate failures, and the generic text for anything technical.
// The short header of a live answer's thinking: "正在处理..." for nothing, else at most 9
// characters and "...".
[[nodiscard]] QString _truncateThinkingHeader(const QString &text);
[[nodiscard]] QString _friendlyErrorMessageFromRaw(const QString &raw, std::optional<int> statusCode = std::nullopt);
// Same for an exception in flight: transport failures by their kind, service failures by their
// message and code.
[[nodiscard]] QString _friendlyErrorMessageFromException(const std::exception_ptr &error);

}  // namespace veltro::chat
