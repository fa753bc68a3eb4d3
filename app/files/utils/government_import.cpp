/*
 * Reads a folder tree or a set of picked files into memory as import entries. A folder is listed
 * in full first, then read file by file while a running count and byte total are held against the
 * limits, and sorted last. A null failure list makes the first problem throw; a given list
 * collects a line for it and the loop goes on. Picked files carry their problem in `refusal`
 * instead. The coroutine forms run the "Now" functions on a worker thread.
 */
#include "files/utils/government_import.h"

#include "foundation/async/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace veltro::files {

namespace {

const QString kUnreadableFolder = QStringLiteral("无法读取此文件夹，请在文件管理器中选择可访问目录或改为导入文件");
const QString kOverLimit = QStringLiteral("一次最多导入100份文件、合计96MiB，单份64MiB；请选择较小目录");
const QString kFileTooLarge = QStringLiteral("单份资料不能超过64MiB。");
const QString kFileUnreadable = QStringLiteral("资料读取失败，请检查文件是否存在及访问权限。");

struct ListedFile {
  QString absolutePath;
  QString relativePath;
};

// Regular files below `dir`, depth first in name order; links and other entries are passed over.
void listFiles(const QString &dir, const QString &prefix, const QString &folderName, QList<ListedFile> &out,
               QStringList *failures) {
  QDir directory(dir);
  if (!directory.isReadable()) {
    if (!failures) throw FieldCaptureException(kUnreadableFolder);
    failures->append(folderName + QLatin1Char('/') + QFileInfo(dir).fileName() + QStringLiteral("：目录读取失败，可单独重试"));
    return;
  }
  // Hidden and system entries are asked for too, so dot files are imported and broken links or
  // devices can show up here; the checks in the loop drop those.
  const QFileInfoList entries = directory.entryInfoList(
      QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &entry : entries) {
    // Tested before isDir(), which follows links: a link to a parent folder would otherwise make
    // the recursion go round in circles.
    if (entry.isSymLink()) continue;
    const QString relative = prefix + QLatin1Char('/') + entry.fileName();
    if (entry.isDir()) {
      listFiles(entry.absoluteFilePath(), relative, folderName, out, failures);
    } else if (entry.isFile()) {
      out.append({entry.absoluteFilePath(), relative});
    }
  }
}

// Returns nothing when the file cannot be opened, fails while reading or has grown. With
// `expected` 10 up to 11 bytes are read: 11 mean growth and are refused, while 8 from a file that
// shrank are returned as they are.
std::optional<QByteArray> readWhole(const QString &path, qint64 expected) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Read no more than the size that passed the limits, even if the file grew meanwhile.
  QByteArray bytes = file.read(expected + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > expected) return std::nullopt;
  return bytes;
}

}  // namespace

QList<GovernmentImportFile> readGovernmentImportFolderNow(const QString &folder, QStringList *failures,
                                                          std::optional<ImportRoom> room) {
  const QFileInfo info(folder);
  // A missing folder throws even when a failure list is given, since there is nothing to go on
  // with.
  if (!info.exists() || !info.isDir()) throw FieldCaptureException(kUnreadableFolder);
  const QString folderName = QDir(info.absoluteFilePath()).dirName();
  QList<ListedFile> listed;
  listFiles(info.absoluteFilePath(), folderName, folderName, listed, failures);

  QList<GovernmentImportFile> taken;
  qint64 total = 0;
  for (const ListedFile &file : listed) {
    const QFileInfo entry(file.absolutePath);
    const qint64 size = entry.size();
    // A file that does not fit is skipped, not the end of the loop: at 90 MiB a 10 MiB file is
    // reported, yet a following 5 MiB file is still taken and brings the total to 95.
    if (taken.size() >= kImportMaxFiles || total + size > kImportMaxTotalBytes || size > kImportMaxFileBytes) {
      if (!failures) throw FieldCaptureException(kOverLimit);
      failures->append(file.relativePath + QStringLiteral("：超过导入容量，请单独选择较小批次"));
      continue;
    }
    // Checked on top of the fixed limits, so `room` can narrow them but never widen them.
    if (room && (taken.size() >= room->files || total + size > room->bytes)) {
      if (!failures) throw FieldCaptureException(kOverLimit);
      failures->append(file.relativePath + QStringLiteral("：超过一次导入容量，请单独选择较小批次"));
      continue;
    }
    std::optional<QByteArray> bytes = readWhole(file.absolutePath, size);
    if (!bytes) {
      if (!failures) throw FieldCaptureException(kUnreadableFolder);
      failures->append(file.relativePath + QStringLiteral("：读取失败，可单独重试"));
      continue;
    }
    // Counts the bytes really read, which may be fewer than the size listed.
    total += bytes->size();
    // Braces evaluate from left to right, so the size is taken before the bytes are moved out.
    taken.append({entry.fileName(), bytes->size(), std::move(*bytes), file.relativePath, file.absolutePath, std::nullopt});
  }
  // The listing order is not yet the order of whole paths: folder "a" is walked before "a.txt",
  // but "a.txt" sorts before "a/x" because "." comes before "/". Limits were applied in listing
  // order, so sorting does not change which files were taken.
  std::sort(taken.begin(), taken.end(), [](const GovernmentImportFile &a, const GovernmentImportFile &b) {
    return QStringView(a.relativePath).compare(QStringView(b.relativePath), Qt::CaseSensitive) < 0;
  });
  return taken;
}

QCoro::Task<QList<GovernmentImportFile>> readGovernmentImportFolder(QString folder, ImportFailureReport onFailure,
                                                                   std::optional<ImportRoom> room) {
  // The worker learns only whether to collect; the callback itself is called after the await, once
  // the whole read is over. If the read throws, no line is reported.
  const bool collect = static_cast<bool>(onFailure);
  struct Result {
    QList<GovernmentImportFile> files;
    QStringList failures;
  };
  Result result = co_await async::onWorkerThread([folder, collect, room] {
    Result r;
    r.files = readGovernmentImportFolderNow(folder, collect ? &r.failures : nullptr, room);
    return r;
  });
  if (onFailure)
    for (const QString &line : result.failures) onFailure(line);
  co_return result.files;
}

QList<GovernmentImportFile> readPickedImportFilesNow(const QStringList &paths) {
  QList<GovernmentImportFile> result;
  for (const QString &path : paths) {
    const QFileInfo info(path);
    GovernmentImportFile file{info.fileName(), info.size(), {}, info.fileName(), info.absoluteFilePath(), std::nullopt};
    // Unlike the folder walk, isFile() follows links, so a picked link to a regular file is read.
    if (!info.isFile()) {
      file.refusal = kFileUnreadable;
    } else if (info.size() > kImportMaxFileBytes) {
      // Refused before a byte is read.
      file.refusal = kFileTooLarge;
    } else if (std::optional<QByteArray> bytes = readWhole(info.absoluteFilePath(), info.size())) {
      file.bytes = std::move(*bytes);
      file.size = file.bytes.size();
    } else {
      file.refusal = kFileUnreadable;
    }
    result.append(std::move(file));
  }
  return result;
}

QCoro::Task<QList<GovernmentImportFile>> readPickedImportFiles(QStringList paths) {
  if (paths.isEmpty()) co_return {};
  co_return co_await async::onWorkerThread([paths] { return readPickedImportFilesNow(paths); });
}

}  // namespace veltro::files
