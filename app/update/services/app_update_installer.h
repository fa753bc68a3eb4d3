#pragma once
// Hands a verified installer to the host and its update helper: checks that the hand-over can
// work, creates a job folder beside the installer, asks the host to start the helper, waits (at
// most 30 s, every 100 ms) until the helper reports "ready", and then lets the caller close the
// application. An attempt marker beside the installer keeps an automatic update from repeating a
// failed attempt.
//
// Job folder files: "ready", "failure", "helper-exit-code" (the helper's); "cancel",
// "startup-error.json" and, when the helper wrote none, "failure" (ours).

#include "foundation/async/clock.h"
#include "update/services/app_update_manifest.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::update {

namespace update_text {
inline constexpr char16_t kWindowsOnly[] = u"仅支持 Windows 安装器";
inline constexpr char16_t kInstallerNotVerified[] = u"安装前更新包校验失败";
inline constexpr char16_t kNotInstalledCopy[] = u"请在正式安装的 APP 中更新";
inline constexpr char16_t kNoSpaceForInstall[] = u"空间不足，无法安装更新";
inline constexpr char16_t kJobFolderFailed[] = u"无法创建更新任务目录";
inline constexpr char16_t kMarkerWriteFailed[] = u"无法记录更新尝试";
inline constexpr char16_t kHelperStartFailedPrefix[] = u"更新进程启动失败：";
inline constexpr char16_t kHelperExitedPrefix[] = u"更新进程未就绪即退出：";
inline constexpr char16_t kHelperDiagnosticsInfix[] = u"；诊断记录：";
inline constexpr char16_t kHelperNotReady[] = u"更新进程未就绪，当前 APP 保持运行";
inline constexpr char16_t kMarkerInvalid[] = u"更新记录目录无效";
}  // namespace update_text

struct WindowsAppUpdateInstallerOptions {
  // The running program's file; by default QCoreApplication::applicationFilePath().
  std::function<QString()> programPath;
  // By default "availableBytes" and "startInstaller" on the native update channel.
  std::function<QCoro::Task<qint64>(QString folder)> availableBytes;
  std::function<QCoro::Task<>(QString installer, NativeAppUpdateArtifact artifact, QString jobFolder)> startInstaller;
  async::Clock *clock = nullptr;  // by default the system clock; the ready wait runs on it
};

class WindowsAppUpdateInstaller {
 public:
  using CloseApp = std::function<QCoro::Task<>()>;
  using IsBusy = std::function<bool()>;
  using StartInstaller =
      std::function<QCoro::Task<>(QString installer, NativeAppUpdateArtifact artifact, QString jobFolder)>;

  using Options = WindowsAppUpdateInstallerOptions;

  // The installed program's file name, in lower case (the POSIX build's host has no extension).
#ifdef Q_OS_WIN
  static constexpr QLatin1StringView kProgramFileName{"corvalane.exe"};
#else
  static constexpr QLatin1StringView kProgramFileName{"corvalane"};
#endif
  static constexpr qint64 kInstallSpaceMargin = 134217728;  // 128 MiB
  static constexpr QLatin1StringView kJobFolderPrefix{"windows-install-"};
  // Fixed, not options: tests move the injected clock instead of shortening the wait.
  static constexpr std::chrono::milliseconds kReadyTimeout{30000};
  static constexpr std::chrono::milliseconds kReadyPoll{100};

  explicit WindowsAppUpdateInstaller(Options options = {});

  // True: handed over, the application is closing. False: not now (busy, a repeated automatic
  // attempt, or called off after "ready"). Throws when the attempt failed; after the job folder
  // exists its "cancel", "startup-error.json" and "failure" record why.
  [[nodiscard]] QCoro::Task<bool> install(NativeAppUpdateArtifact artifact, QString installer, CloseApp closeApp,
                                          IsBusy isBusy, bool manual);
  // The failure the last attempt recorded, or none. Throws a format error "更新记录目录无效" for
  // a marker that points outside the installer's folder.
  [[nodiscard]] static QCoro::Task<std::optional<QString>> previousFailure(QString installer);

  [[nodiscard]] bool isInProgress() const { return *m_inProgress; }
  // Whether any hand-over of this process is in progress (clean-ups wait for it).
  [[nodiscard]] static bool anyInProgress();

  [[nodiscard]] static QString attemptMarkerPath(const QString &installer);

 private:
  QCoro::Task<bool> runInstall(NativeAppUpdateArtifact artifact, QString installer, CloseApp closeApp,
                               IsBusy isBusy, bool manual);

  Options m_options;
  // Shared with a running hand-over, which may outlive this object (its coordinator went away).
  std::shared_ptr<bool> m_inProgress = std::make_shared<bool>(false);
};

}  // namespace veltro::update
