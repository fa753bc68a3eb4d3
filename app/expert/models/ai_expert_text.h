#pragma once
// Text rules of the expert screen: the reply normaliser, the friendly failure texts, the thinking
// header, the saveable-answer test and the preview of the save and correction dialogs. Lengths
// count UTF-16 code units, trimming removes the ECMAScript blanks, patterns follow ECMAScript.
// None of them fails.

#include <QString>

#include <exception>
#include <optional>

namespace veltro::expert {

// The text of a failure that must not be shown as it is.
inline constexpr const char16_t *kAiExpertGenericErrorText = u"当前无法完成请求，请稍后重试。";

// Placeholder lines of the service ("[空响应]", "[响应已停止]", "[错误：…]") as readable lines; the
// input itself when no line changed.
[[nodiscard]] QString normalizeAiExpertReplyForDisplay(const QString &text);

// A short Chinese message for a raw failure text and an optional HTTP status.
[[nodiscard]] QString _friendlyErrorMessageFromRaw(const QString &raw, std::optional<int> statusCode = std::nullopt);
// The text form of a failure in flight (a transport failure by its kind and message, an API
// failure by its message), through the same mapping.
[[nodiscard]] QString aiExpertRawErrorText(const std::exception_ptr &error);
[[nodiscard]] QString _friendlyErrorMessageFromException(const std::exception_ptr &error,
                                                          std::optional<int> statusCode = std::nullopt);

// "正在思考..." for a blank text, else at most 9 code units and "...".
[[nodiscard]] QString _truncateThinkingHeader(const QString &text);

[[nodiscard]] bool _isSaveableSecondaryKbAnswer(const QString &text);
[[nodiscard]] QString _secondaryKbPreviewText(const QString &text);

// "HH:mm" of the local time.
[[nodiscard]] QString _formatMessageTime(const QDateTime &time);
// The time of a session entry: "-" for none, else without the "T", fractions and "Z".
[[nodiscard]] QString _formatSessionListTime(const QString &text);

// The message of a failed reply's body ("message", "error", "detail", "msg"), else the trimmed body.
[[nodiscard]] QString _extractErrorMessageFromResponseBody(const QString &body);

}  // namespace veltro::expert
