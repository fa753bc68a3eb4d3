#include "update/services/app_update_cleanup.h"

#include "foundation/log/logging.h"
#include "update/services/app_update_file_lock.h"
#include "update/services/app_update_files.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

VELTRO_LOG_AREA(lcNativeAppUpdateCleanup, "NativeAppUpdate")

namespace veltro::update {

namespace {

constexpr QLatin1StringView kJobPrefix{"windows-install-"};

// The installer name a file of the folder belongs to, or empty for anything else.
QString installerOf(const QString &name) {
  static const QRegularExpression pattern(QStringLiteral(
      "^([0-9a-f]{64}\\.(?:exe|apk))(?:\\.part|\\.part\\.json|\\.lock|\\.windows-attempt|\\.windows-state\\.json)?\\z"));
  const auto match = pattern.match(name);
  return match.hasMatch() ? match.captured(1) : QString();
}

// The job folder an attempt marker names, when it lies in `directory` itself.
QString markedJobFolder(const QDir &directory, const QString &installerName) {
  const auto content = update_files::readSmall(directory.filePath(installerName + QStringLiteral(".windows-attempt")));
  if (!content) return {};
  const QFileInfo job(QString::fromUtf8(*content).trimmed());
  if (QDir::cleanPath(job.absolutePath()) != QDir::cleanPath(directory.absolutePath())) return {};
  if (!job.fileName().startsWith(kJobPrefix)) return {};
  return job.fileName();
}

}  // namespace

QStringList removeOtherUpdateFiles(const QString &directory, const QString &keepFileName) {
  QStringList removed;
  const QDir dir(directory);
  if (update_files::isLink(directory) || !dir.exists()) return removed;

  const QString keptJob = keepFileName.isEmpty() ? QString() : markedJobFolder(dir, keepFileName);
  QMap<QString, QStringList> filesByInstaller;
  QStringList jobFolders;
  const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name);
  for (const QFileInfo &entry : entries) {
    const QString name = entry.fileName();
    if (name.startsWith(kJobPrefix)) {
      if (name != keptJob) jobFolders.append(name);
      continue;
    }
    const QString installer = installerOf(name);
    if (!installer.isEmpty() && installer != keepFileName) filesByInstaller[installer].append(name);
  }

  for (auto it = filesByInstaller.cbegin(); it != filesByInstaller.cend(); ++it) {
    const QString lockPath = dir.filePath(it.key() + QStringLiteral(".lock"));
    std::unique_ptr<UpdateFileLock> lock;
    if (update_files::exists(lockPath) && !update_files::isLink(lockPath)) {
      auto attempt = UpdateFileLock::tryAcquire(lockPath);
      if (attempt.outcome != UpdateFileLock::Outcome::Acquired) continue;  // in use elsewhere
      lock = std::move(attempt.lock);
    }
    QStringList names = it.value();
    // The lock file goes last, after the lock is released.
    names.removeAll(it.key() + QStringLiteral(".lock"));
    for (const QString &name : names) {
      if (update_files::removeFile(dir.filePath(name))) removed.append(name);
    }
    lock.reset();
    if (it.value().contains(it.key() + QStringLiteral(".lock")) &&
        update_files::removeFile(lockPath)) {
      removed.append(it.key() + QStringLiteral(".lock"));
    }
  }
  for (const QString &name : jobFolders) {
    if (update_files::removeFolder(dir.filePath(name))) removed.append(name);
  }
  if (!removed.isEmpty()) {
    qCDebug(lcNativeAppUpdateCleanup).noquote() << "NativeAppUpdate: removed" << removed.size()
                                                << "files of other builds";
  }
  return removed;
}

}  // namespace veltro::update
