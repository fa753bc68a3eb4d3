#pragma once
// Small file helpers of the self-update: link tests, flushed writes, the update folder.

#include <QByteArray>
#include <QString>
#include <optional>

namespace veltro::update::update_files {

// "native_app_updates" under the application support folder.
[[nodiscard]] QString defaultDirectory();

// A symbolic link (or, on Windows, a junction or shortcut) at the path itself.
[[nodiscard]] bool isLink(const QString &path);
[[nodiscard]] bool exists(const QString &path);

// Writes the whole file (created or truncated) and flushes it to the disk. False on any failure.
[[nodiscard]] bool writeFlushed(const QString &path, const QByteArray &content);
// The whole content, or none when missing or unreadable. Refuses links.
[[nodiscard]] std::optional<QByteArray> readSmall(const QString &path, qint64 maxBytes = 1 << 20);
// Removes a file (or a link itself) when present; true when nothing is left.
bool removeFile(const QString &path);
// Removes a folder with its content, never following links (a link is removed as itself).
bool removeFolder(const QString &path);

}  // namespace veltro::update::update_files
