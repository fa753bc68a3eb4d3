#pragma once
// Texts the file pages share: a byte count as the lists show it and the readable form of a service
// failure.

#include <QString>
#include <exception>

namespace veltro::files {

// "" below 1 byte; bytes and " B" below 1024; then KB, MB and GB (from 1073741824) with one decimal.
[[nodiscard]] QString fileSizeText(qint64 bytes);

// The message of an ApiException, trimmed, less a trailing diagnostic-number note ("。诊断号：…");
// `fallback` when nothing is left and for every other failure.
[[nodiscard]] QString readableServiceFailure(const std::exception_ptr &error, const QString &fallback);
// The same rule on a message.
[[nodiscard]] QString readableServiceMessage(const QString &message, const QString &fallback);

// The name a shared file is saved under: the last part of the given path, every run of
// \ / : * ? " < > | CR LF & ^ % ! ( ) turned into "_", trimmed; "检查成果" when nothing is left.
[[nodiscard]] QString cleanShareFileName(const QString &name);
// `name` in `folder`, or "name (1).ext", "name (2).ext", ... when a file of that name exists there.
[[nodiscard]] QString uniqueFilePath(const QString &folder, const QString &name);

}  // namespace veltro::files
