/*
 * Runs whole-file reading, writing and hashing on a worker thread, one fragment at a time. The
 * lambdas hold their own copies of paths, sizes and the stop flag, so they touch no state of the
 * service while it goes on. Failure, a stop and an exception all come back as the same empty
 * result, and the caller has to tell them apart by its own guard. Removing a file is the
 * exception: it runs on the calling thread and answers a text.
 */
#include "files/services/download_transfer_disk.h"

#include <QFile>
#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <filesystem>

#include "foundation/async/worker.h"
#include "foundation/crypto/crypto.h"

namespace veltro::files::transferdisk {

namespace {

// One mebibyte. It is also the distance between two looks at the stop flag.
constexpr qint64 kFragment = qint64(1) << 20;

// Every worker result here is optional: a worker that throws answers none.
template <typename Work>
auto onWorkerThread(Work work) {
  // The explicit return type lets the catch branch answer `{}`, which is an empty optional or a
  // null pointer depending on the work. No exception crosses the thread.
  return async::onWorkerThread([work = std::move(work)]() mutable -> decltype(work()) {
    try {
      return work();
    } catch (...) {
      return {};
    }
  });
}

// A null flag means work that cannot be stopped. Relaxed order is enough because the flag
// publishes no other data.
bool stopped(const StopFlag &stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

StopFlag newStopFlag() { return std::make_shared<std::atomic_bool>(false); }

QCoro::Task<std::optional<QString>> hashFile(QString path, StopFlag stop) {
  co_return co_await onWorkerThread([path, stop]() -> std::optional<QString> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    crypto::Sha256 hash;
    QByteArray fragment(kFragment, Qt::Uninitialized);
    for (;;) {
      if (stopped(stop)) return std::nullopt;
      const qint64 read = file.read(fragment.data(), kFragment);
      if (read < 0) return std::nullopt;
      if (read == 0) break;
      hash.addData(QByteArrayView(fragment.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
  });
}

QCoro::Task<std::optional<QString>> copyFileHashing(QString from, QString to, StopFlag stop) {
  co_return co_await onWorkerThread([from, to, stop]() -> std::optional<QString> {
    QFile source(from);
    QFile target(to);
    // The source is opened first, so an unreadable source does not truncate an existing target.
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return std::nullopt;
    }
    crypto::Sha256 hash;
    QByteArray fragment(kFragment, Qt::Uninitialized);
    for (;;) {
      if (stopped(stop)) return std::nullopt;
      const qint64 read = source.read(fragment.data(), kFragment);
      if (read < 0) return std::nullopt;
      if (read == 0) break;
      if (target.write(fragment.constData(), read) != read) return std::nullopt;
      hash.addData(QByteArrayView(fragment.constData(), read));
    }
    if (!target.flush()) return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
  });
}

QString removeFileInUse(const QString &path) {
  std::error_code error;
  // From UTF-16, so that the name does not depend on the process's locale.
  std::filesystem::remove(std::filesystem::path(path.toStdU16String()), error);
  // An absent file sets no error here, so it counts as removed.
  if (!error || error.value() == 32 || error.value() == 33 || error == std::errc::device_or_resource_busy) return {};
  return QString::fromStdString(error.message());
}

QCoro::Task<bool> writeFile(QString path, QByteArray bytes) {
  const std::optional<bool> written = co_await onWorkerThread([path, bytes]() -> std::optional<bool> {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
  });
  co_return written.value_or(false);
}

QCoro::Task<std::shared_ptr<crypto::Sha256>> hashPrefix(QString path, qint64 length, StopFlag stop) {
  co_return co_await onWorkerThread([path, length, stop]() -> std::shared_ptr<crypto::Sha256> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    auto hash = std::make_shared<crypto::Sha256>();
    QByteArray fragment(kFragment, Qt::Uninitialized);
    // A length of 0 answers a fresh hash, not null. For 2.5 MiB the reads are at most 1, 1 and 0.5
    // MiB; a file that ends before `length` gives a read of 0 and answers null.
    for (qint64 done = 0; done < length;) {
      if (stopped(stop)) return nullptr;
      const qint64 read = file.read(fragment.data(), std::min(kFragment, length - done));
      if (read <= 0) return nullptr;
      hash->addData(QByteArrayView(fragment.constData(), read));
      done += read;
    }
    return hash;
  });
}

QCoro::Task<std::optional<ReadFile>> readFileHashing(QString path, qint64 maximum, StopFlag stop) {
  co_return co_await onWorkerThread([path, maximum, stop]() -> std::optional<ReadFile> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (size < 0 || size > maximum) return std::nullopt;
    ReadFile out;
    out.bytes.resize(size);
    qint64 done = 0;
    crypto::Sha256 hash;
    while (done < size) {
      if (stopped(stop)) return std::nullopt;
      const qint64 read = file.read(out.bytes.data() + done, std::min(kFragment, size - done));
      // A file that shrank since its size was taken ends early and is refused.
      if (read <= 0) return std::nullopt;
      hash.addData(QByteArrayView(out.bytes.constData() + done, read));
      done += read;
    }
    // A file that grew since its size was taken is not the file that was checked.
    char extra = 0;
    if (file.read(&extra, 1) != 0) return std::nullopt;
    out.sha256 = QString::fromLatin1(hash.result().toHex());
    return out;
  });
}

}  // namespace veltro::files::transferdisk
