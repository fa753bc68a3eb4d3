#pragma once
// How a file is previewed, by its extension, and what its leading bytes are. Pure lookups: no state,
// no I/O, never fail. Extensions are given without their dot and are trimmed and lower-cased here.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace veltro::files {

enum class FilePreviewKind { office, pdf, image, markdown, text, unsupported };

// "FilePreviewKind." followed by the value's name.
[[nodiscard]] QString filePreviewKindText(FilePreviewKind kind);

class FilePreviewService {
 public:
  [[nodiscard]] static FilePreviewKind kindForExtension(QStringView extension);
  // "application/octet-stream" where the table has no entry.
  [[nodiscard]] static QString mimeTypeForExtension(QStringView extension);
  // "empty", "pdf", "zip", "ole", "png", "jpeg", "gif", "bmp", "webp" or "other", by magic bytes.
  [[nodiscard]] static QString byteKind(QByteArrayView bytes);
};

// The lookup form of an extension: trimmed and lower-cased.
[[nodiscard]] QString normalizedExtension(QStringView extension);
// True when `bytes` begins with `prefix` byte for byte (a shorter buffer never does).
[[nodiscard]] bool startsWithBytes(QByteArrayView bytes, QByteArrayView prefix);

}  // namespace veltro::files
