#pragma once
// Helpers that keep secrets and personal data out of debug lines. Use them for every value that
// comes from a user or the service: a token, a password, a phone number or a response body must
// never reach a log in full.

#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace veltro::redaction {

// What a removed value becomes.
inline constexpr char16_t kMark[] = u"***";

// "13812345678" -> "138****5678". Any other length keeps about a quarter at each end and masks the
// middle ("12345678" -> "12****78", "abc" -> "a*c"); one or two characters are masked whole.
// Surrounding blanks are dropped.
[[nodiscard]] QString maskPhone(const QString &phone);

// Free text with the secrets removed:
// - "Bearer xyz" / "Basic xyz" -> "Bearer ***";
// - credential assignments: token=, access_token=, password:, secret=, apiKey=, key=, sign=,
//   cookie:, sessionId=, smsCode= ... and JSON pairs "token":"...", "password":123 -> value "***";
// - JWT-looking values;
// - the query and fragment of links ("https://h/p?a=1#x" -> "https://h/p?***") and their user info;
// - 11-digit mainland mobile numbers standing alone (1[3-9] and 9 more digits, not inside a
//   longer digit run; "+86" before it is allowed) -> masked as maskPhone() does.
[[nodiscard]] QString redactSecrets(const QString &text);

// A short one-line excerpt of a body for a debug line: decoded as UTF-8, blanks collapsed,
// redacted, cut to at most `max` characters (then "…"), followed by the size:
// "{"code":0,"token":"***"} [27 bytes]". A body with NUL bytes gives "<binary> [N bytes]".
[[nodiscard]] QString bodyExcerpt(QByteArrayView body, int max = 200);

// A link without its query, fragment and user info: "https://host/path".
[[nodiscard]] QString redactUrl(const QUrl &url);

}  // namespace veltro::redaction
