#pragma once
// File work of the download transfer service that reads whole files: hashing, copying and reading
// a saved copy. It runs on the shared thread pool, so a large file never holds up the window; the
// result comes back to the awaiting coroutine on its own thread, which checks its guard as usual.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "foundation/crypto/crypto.h"

namespace veltro::files::transferdisk {

// Set once the work's owner no longer wants the answer (the binding changed, the service went);
// the worker stops at its next fragment and answers none.
using StopFlag = std::shared_ptr<std::atomic_bool>;
[[nodiscard]] StopFlag newStopFlag();

// Lower-case hexadecimal SHA-256 of a file; none when it cannot be read or the work was stopped.
[[nodiscard]] QCoro::Task<std::optional<QString>> hashFile(QString path, StopFlag stop);

// Copies `from` over `to` and answers the SHA-256 of the bytes it read; none when either file
// failed or the work was stopped (a partly written target is left for the caller to delete).
[[nodiscard]] QCoro::Task<std::optional<QString>> copyFileHashing(QString from, QString to, StopFlag stop);

// Writes the bytes over `path` and flushes them; false when that failed.
[[nodiscard]] QCoro::Task<bool> writeFile(QString path, QByteArray bytes);

// A hash that has taken the first `length` bytes of a file, for a download that goes on appending to
// it; none when they cannot be read or the work was stopped.
[[nodiscard]] QCoro::Task<std::shared_ptr<crypto::Sha256>> hashPrefix(QString path, qint64 length, StopFlag stop);

// Deletes a file another program may hold open: a sharing or lock violation (Windows error 32 or 33)
// leaves it for later. Answers the text of any other failure, empty when removed, absent or in use.
[[nodiscard]] QString removeFileInUse(const QString &path);

struct ReadFile {
  QByteArray bytes;
  QString sha256;
};
// The whole file with its SHA-256; none when it cannot be read, is larger than `maximum` or the work
// was stopped.
[[nodiscard]] QCoro::Task<std::optional<ReadFile>> readFileHashing(QString path, qint64 maximum, StopFlag stop);

}  // namespace veltro::files::transferdisk
