/*
 * Hands a downloaded installer to the Windows helper and closes the application once the helper
 * reports ready. An attempt gets its own job folder beside the installer, and small files in it
 * carry the signals: ready, failure and helper-exit-code are awaited here, while cancel tells the
 * helper to stop. A marker next to the installer names the last job folder; it bars automatic
 * repeats in install() and leads previousFailure() to the reason of a failed attempt. isBusy is
 * asked again after the long waits, the last time right before the application closes.
 */
#include "update/services/app_update_installer.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "update/services/app_update_channel.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_files.h"
#include "update/services/app_update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

VELTRO_LOG_AREA(lcWindowsAppUpdate, "WindowsAppUpdate")

namespace veltro::update {

namespace {

using Kind = NativeAppUpdateError::Kind;

// Counts hand-overs of all installer objects in the process, whereas m_inProgress belongs to one.
// The host reads it through anyInProgress() before it removes update files.
int s_handOversInProgress = 0;

[[noreturn]] void fail(Kind kind, const char16_t *text) { throw NativeAppUpdateError(kind, QString::fromUtf16(text)); }

QString errorText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const NativeAppUpdateError &e) {
    return e.text();
  } catch (...) {
    return async::exceptionMessage(error);
  }
}

// Empty when the file is missing, a link or over the limit of readSmall, so a message built from
// it only loses its detail.
QString fileText(const QString &path) {
  const auto content = update_files::readSmall(path);
  return content ? QString::fromUtf8(*content).trimmed() : QString();
}

// Records why an attempt whose job folder exists failed, for the helper (which stops on "cancel")
// and for the next run.
void recordFailure(const QDir &job, const QString &text, const QString &step) {
  // The cancel file is written first, so the helper can stop before the diagnostics are done. A
  // failed write is only logged and the next one is still tried.
  if (!update_files::writeFlushed(job.filePath(QStringLiteral("cancel")), QByteArrayLiteral("cancel"))) {
    qCWarning(lcWindowsAppUpdate) << "WindowsAppUpdate: unable to write the cancel file";
  }
  Json startupError = Json::object();
  startupError["error"] = json::str(text);
  startupError["stack"] = json::str(QStringLiteral("WindowsAppUpdateInstaller.install: ") + step);
  if (!update_files::writeFlushed(job.filePath(QStringLiteral("startup-error.json")), json::dumpCompact(startupError))) {
    qCWarning(lcWindowsAppUpdate) << "WindowsAppUpdate: unable to write startup-error.json";
  }
  // A failure file already present, such as the one that ended the wait in runInstall, holds the
  // first reason and is kept.
  const QString failure = job.filePath(QStringLiteral("failure"));
  if (!update_files::exists(failure) &&
      !update_files::writeFlushed(failure, (QStringLiteral("startup_failed: ") + text).toUtf8())) {
    qCWarning(lcWindowsAppUpdate) << "WindowsAppUpdate: unable to write the failure file";
  }
}

}  // namespace

WindowsAppUpdateInstaller::WindowsAppUpdateInstaller(Options options) : m_options(std::move(options)) {
  if (!m_options.programPath) m_options.programPath = [] { return QCoreApplication::applicationFilePath(); };
  if (!m_options.availableBytes) m_options.availableBytes = [](QString folder) {
    return windowsUpdateAvailableBytes(std::move(folder));
  };
  if (!m_options.startInstaller) {
    m_options.startInstaller = [](QString installer, NativeAppUpdateArtifact artifact, QString job) {
      return startWindowsUpdateInstaller(std::move(installer), std::move(artifact), std::move(job));
    };
  }
  if (!m_options.clock) m_options.clock = &async::Clock::system();
}

bool WindowsAppUpdateInstaller::anyInProgress() { return s_handOversInProgress > 0; }

QString WindowsAppUpdateInstaller::attemptMarkerPath(const QString &installer) {
  return installer + QStringLiteral(".windows-attempt");
}

QCoro::Task<bool> WindowsAppUpdateInstaller::install(NativeAppUpdateArtifact artifact, QString installer,
                                                     CloseApp closeApp, IsBusy isBusy, bool manual) {
  if (artifact.platform != QLatin1String("windows")) fail(Kind::HandOver, update_text::kWindowsOnly);
  // No wait lies between this test and the two updates below, so two calls on the event loop
  // cannot both pass. False leaves the marker untouched.
  if (*m_inProgress || isBusy()) co_return false;
  *m_inProgress = true;
  ++s_handOversInProgress;
  // Not `this`: the installer goes with its coordinator, which may be disposed during the wait.
  struct Clear {
    std::shared_ptr<bool> inProgress;
    ~Clear() {
      *inProgress = false;
      --s_handOversInProgress;
    }
  } clear{m_inProgress};
  // Awaited here instead of returning the task, so that `clear` lives until the hand-over ends and
  // also resets the flag and the count when it throws.
  co_return co_await runInstall(std::move(artifact), std::move(installer), std::move(closeApp), std::move(isBusy),
                                manual);
}

QCoro::Task<bool> WindowsAppUpdateInstaller::runInstall(NativeAppUpdateArtifact artifact, QString installer,
                                                        CloseApp closeApp, IsBusy isBusy, bool manual) {
  // A copy, because the object may be destroyed during a wait; no member data is read after this
  // line.
  const Options options = m_options;
  const QString marker = attemptMarkerPath(installer);
  // An attempt that ended in an error leaves its marker, so automatic checks do not repeat it; a
  // manual request goes on and overwrites the marker.
  if (!manual && update_files::exists(marker)) co_return false;
  // The file may have lain on disk since its download, so it is checked against the artifact again
  // before anything starts.
  if (!co_await NativeAppUpdateService::isVerified(installer, artifact)) {
    fail(Kind::HandOver, update_text::kInstallerNotVerified);
  }
  const QFileInfo program(options.programPath());
  // The name is lower-cased before the comparison, so kProgramFileName must be lower case itself.
  if (program.fileName().toLower() != kProgramFileName) fail(Kind::HandOver, update_text::kNotInstalledCopy);
  const qint64 free = co_await options.availableBytes(program.absolutePath());
  // Measured where the program is installed, not where the download lies. An installer of 100 MB
  // needs 300 MB plus kInstallSpaceMargin, and exactly that much is enough.
  if (free < 3 * artifact.size + kInstallSpaceMargin) fail(Kind::FileSystem, update_text::kNoSpaceForInstall);

  // A new folder with a unique random name, created atomically.
  const QDir installerFolder = QFileInfo(installer).absoluteDir();
  // It must lie beside the installer and carry this prefix, since previousFailure() accepts no
  // other job folder.
  QTemporaryDir created(installerFolder.filePath(QString(kJobFolderPrefix) + QStringLiteral("XXXXXXXXXXXX")));
  if (!created.isValid()) fail(Kind::FileSystem, update_text::kJobFolderFailed);
  // The folder has to outlive this coroutine: the helper is given its path, and previousFailure()
  // reads its failure file in a later run.
  created.setAutoRemove(false);
  const QDir job(created.path());

  // Names the stage under way for startup-error.json, so it is set before the call it describes.
  QString step = QStringLiteral("busy");
  try {
    // The verification and the space query may have taken a while. Here no marker exists and no
    // helper runs yet, so there is nothing to call off.
    if (isBusy()) co_return false;
    step = QStringLiteral("marker");
    // Written before the helper starts, so an attempt cut off by a crash still counts and still
    // leads to its job folder.
    if (!update_files::writeFlushed(marker, QDir::toNativeSeparators(job.absolutePath()).toUtf8())) {
      fail(Kind::FileSystem, update_text::kMarkerWriteFailed);
    }
    step = QStringLiteral("startInstaller");
    co_await options.startInstaller(installer, artifact, job.absolutePath());

    step = QStringLiteral("waitForHelper");
    // Monotonic time keeps the limit independent of changes to the system clock.
    const qint64 deadline = options.clock->monotonicMs() + kReadyTimeout.count();
    for (;;) {
      // ready is looked for first and wins over the other files. The deadline is tested after all
      // three, so a file that appears during the last sleep still counts.
      if (update_files::exists(job.filePath(QStringLiteral("ready")))) break;
      if (update_files::exists(job.filePath(QStringLiteral("failure")))) {
        throw NativeAppUpdateError(Kind::HandOver, QString::fromUtf16(update_text::kHelperStartFailedPrefix) +
                                                       fileText(job.filePath(QStringLiteral("failure"))));
      }
      if (update_files::exists(job.filePath(QStringLiteral("helper-exit-code")))) {
        throw NativeAppUpdateError(
            Kind::HandOver, QString::fromUtf16(update_text::kHelperExitedPrefix) +
                                fileText(job.filePath(QStringLiteral("helper-exit-code"))) +
                                QString::fromUtf16(update_text::kHelperDiagnosticsInfix) +
                                QDir::toNativeSeparators(job.absolutePath()));
      }
      if (options.clock->monotonicMs() >= deadline) fail(Kind::Timeout, update_text::kHelperNotReady);
      co_await options.clock->sleep(kReadyPoll);
    }

    if (isBusy()) {
      // Called off: the helper stops without installing; the next automatic check may try again.
      if (!update_files::writeFlushed(job.filePath(QStringLiteral("cancel")), QByteArrayLiteral("busy"))) {
        qCWarning(lcWindowsAppUpdate) << "WindowsAppUpdate: unable to write the cancel file";
      }
      // Left in place, the marker would make the next automatic install() return false at its
      // first test.
      update_files::removeFile(marker);
      co_return false;
    }
    step = QStringLiteral("closeApp");
    // An error from here reaches the handler below, whose cancel file calls off the helper that is
    // already ready.
    co_await closeApp();
    co_return true;
  } catch (...) {
    // Handles only failures after the job folder was made; earlier ones leave without a record.
    const auto error = std::current_exception();
    recordFailure(job, errorText(error), step);
    std::rethrow_exception(error);
  }
}

// Follows the marker to the last job folder and returns the reason stored there. No marker or no
// failure file gives none; a marker that cannot be read or points elsewhere throws a Format error.
QCoro::Task<std::optional<QString>> WindowsAppUpdateInstaller::previousFailure(QString installer) {
  const QString marker = attemptMarkerPath(installer);
  if (!update_files::exists(marker)) co_return std::nullopt;
  const auto content = update_files::readSmall(marker);
  if (!content) fail(Kind::Format, update_text::kMarkerInvalid);
  const QFileInfo job(QDir::fromNativeSeparators(QString::fromUtf8(*content).trimmed()));
  const QString installerFolder = QDir::cleanPath(QFileInfo(installer).absolutePath());
  // The path comes from a file on disk, so only a job folder directly beside the installer is
  // accepted: with the installer in C:/u, a folder in C:/u passes and one in C:/u/jobs is refused.
  if (!job.isAbsolute() || QDir::cleanPath(job.absolutePath()) != installerFolder ||
      !job.fileName().startsWith(kJobFolderPrefix)) {
    fail(Kind::Format, update_text::kMarkerInvalid);
  }
  const QString failure = QDir(job.absoluteFilePath()).filePath(QStringLiteral("failure"));
  // Without the link test, fileText() would refuse the link and the answer would be an empty
  // reason instead of none.
  if (!update_files::exists(failure) || update_files::isLink(failure)) co_return std::nullopt;
  co_return fileText(failure);
}

}  // namespace veltro::update
