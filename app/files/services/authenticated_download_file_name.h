#pragma once
// The name a download answer gives its file through Content-Disposition. No cleaning for the file
// system here: the saving routines do that.

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace veltro::files {

// `filename*=UTF-8''...` first (percent-decoded), then `filename=` (quoted or bare, percent-decoded
// when that works, else as written), else `fallback`.
[[nodiscard]] QString authenticatedDownloadFileName(const std::optional<QString> &contentDisposition,
                                                    const QString &fallback);

// Strict URI-component decoding: every "%" must start two hexadecimal digits and the decoded bytes
// must be well-formed UTF-8; std::nullopt otherwise.
[[nodiscard]] std::optional<QString> decodeUriComponent(const QString &text);

}  // namespace veltro::files
