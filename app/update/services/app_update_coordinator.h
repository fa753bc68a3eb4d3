#pragma once
// The Windows self-update once a newer build is published: fetches the native update manifest,
// downloads and verifies the installer, waits while the user has work that must not be cut off,
// hands the installer over to the host and its helper, and keeps the user informed through one
// status line (published as the update notice of AppUpdateStatus) and three dialogs.
//
// The dialogs and messages belong to the view (the update host's page); the coordinator only
// decides. Everything runs on the event loop; every step checks `disposed` after a wait.

#include "foundation/async/clock.h"
#include "update/services/app_update_installer.h"
#include "update/services/app_update_service.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class ActivityRegistry;
}

namespace veltro::update {

class AppUpdateCoordinator;
class AppUpdateStatus;

namespace update_text {
inline constexpr char16_t kStatusDownloading[] = u"正在下载更新…";
inline constexpr char16_t kStatusDownloadedPrefix[] = u"更新已下载 ";
inline constexpr char16_t kStatusVerifying[] = u"下载完成，正在校验安装包…";
inline constexpr char16_t kStatusRetry[] = u"更新检查或下载未完成，可重试或使用浏览器下载。";
inline constexpr char16_t kStatusPreparing[] = u"正在准备安装更新…";
inline constexpr char16_t kStatusForcing[] = u"正在结束任务并安装更新…";
inline constexpr char16_t kStatusReady[] = u"更新已下载，可安装更新。";
inline constexpr char16_t kStatusFailed[] = u"更新未完成，当前版本仍可使用。";
inline constexpr char16_t kStatusDeferred[] = u"更新已下载。请保存内容、关闭详情或编辑页并结束任务或通话，随后会继续。";
inline constexpr char16_t kBusyRefusal[] = u"当前内容尚未保存或任务仍在进行";
}  // namespace update_text

// What the coordinator shows, implemented by the update host's page.
class AppUpdateCoordinatorView {
 public:
  virtual ~AppUpdateCoordinatorView() = default;
  // The page is still shown.
  [[nodiscard]] virtual bool isUpdatePageMounted() const = 0;
  // No detail or editor page covers the update host's page.
  [[nodiscard]] virtual bool isUpdatePageTopmost() const = 0;
  // The progress dialog "应用更新": follows coordinator.statusText(); runs `closed` when it closes.
  virtual void showUpdateProgressDialog(AppUpdateCoordinator *coordinator, std::function<void()> closed) = 0;
  // The install dialog "安装更新": true when the user chose "安装更新".
  [[nodiscard]] virtual QCoro::Task<bool> showUpdateInstallDialog(AppUpdateCoordinator *coordinator) = 0;
  // The failure dialog "更新未完成": true when the user chose "重试".
  [[nodiscard]] virtual QCoro::Task<bool> showUpdateFailureDialog(AppUpdateCoordinator *coordinator) = 0;
  // A short message at the bottom of the window with the action "查看更新".
  virtual void showUpdateDeferralMessage(const QString &text, std::function<void()> onAction) = 0;
  // Takes the keyboard focus away from whatever holds it.
  virtual void clearUpdateFocus() = 0;
};

struct AppUpdateCoordinatorOptions {
  NativeAppUpdateService::Options service;
  WindowsAppUpdateInstaller::Options installer;
  ActivityRegistry *activity = nullptr;  // by default ActivityRegistry::instance()
  AppUpdateStatus *status = nullptr;      // by default AppUpdateStatus::instance()
  async::Clock *clock = nullptr;          // by default the system clock
  // By default "closeForUpdate" on the native update channel.
  std::function<QCoro::Task<>()> closeForUpdate;
  // By default the web host's "/enterprise/assets/native-update.json".
  QString manifestAddress;
};

class AppUpdateCoordinator : public QObject {
  Q_OBJECT

 public:
  enum class StatusAction { ProgressDialog, Retry, InstallDialog };
  struct Status {
    QString text;
    StatusAction action = StatusAction::ProgressDialog;
  };

  using Options = AppUpdateCoordinatorOptions;

  AppUpdateCoordinator(AppUpdateCoordinatorView *view, Options options = {}, QObject *parent = nullptr);
  ~AppUpdateCoordinator() override;

  // True: handled (an update is under way or the user has been told). False: this client has no
  // installable update in the manifest. Never fails.
  [[nodiscard]] QCoro::Task<bool> check(QString installedBuild, QString installedVersion, qint64 publishedBuild,
                                        std::function<void()> openDownloadPage, QString notes);
  // Runs the current status line's action (or finds the progress dialog open).
  bool openActiveUpdate();
  // Nothing to restore on Windows.
  [[nodiscard]] QCoro::Task<> restore(QString currentBuild);
  void dispose();

  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  [[nodiscard]] bool isChecking() const { return m_checking; }
  [[nodiscard]] const std::optional<Status> &status() const { return m_status; }
  // The status text, or "更新已准备好。" when there is none (the progress dialog's text).
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] const QString &releaseNotes() const { return m_notes; }
  [[nodiscard]] const QString &releaseVersion() const { return m_releaseVersion; }
  // Opens the download page in the browser (the action the host gave to the last check).
  void openDownloadPage() const;
  [[nodiscard]] NativeAppUpdateService &service() { return *m_service; }
  [[nodiscard]] WindowsAppUpdateInstaller &installer() { return *m_installer; }
  // "<installer>.windows-state.json".
  [[nodiscard]] static QString stateFilePath(const QString &installer);
  // "12.5 MB".
  [[nodiscard]] static QString megabytes(qint64 bytes);

 Q_SIGNALS:
  void statusChanged();

 private:
  struct CheckArguments {
    QString installedBuild;
    QString installedVersion;
    qint64 publishedBuild = 0;
    QString notes;
  };
  struct Pending {
    NativeAppUpdateArtifact artifact;
    QString installer;
  };

  QCoro::Task<bool> runCheck(CheckArguments arguments);
  QCoro::Task<bool> installFlow(bool manual);
  QCoro::Task<> closeApp(bool manual, Pending pending);
  QCoro::Task<> runStatusAction(StatusAction action);
  QCoro::Task<> openInstallDialog();
  QCoro::Task<> openRetryDialog();
  void openProgressDialog();
  QCoro::Task<bool> showFailureDialog(qint64 build);
  void defer(const Pending &pending);
  void writeStateFile(const QString &installer, const Json &state) const;
  void setStatus(const QString &text, StatusAction action);
  void clearStatus();
  [[nodiscard]] bool mounted() const;
  // Disposed, or the update host's page is gone.
  [[nodiscard]] bool stopped() const;
  // An automatic attempt meets busy work: the update waits (defer) and true is answered.
  bool deferIfBusy(bool manual, const Pending &pending);
  [[nodiscard]] bool registryBusy() const;

  AppUpdateCoordinatorView *m_view;
  ActivityRegistry &m_activity;
  AppUpdateStatus &m_updateStatus;
  async::Clock &m_clock;
  std::function<QCoro::Task<>()> m_closeForUpdate;
  QString m_manifestAddress;
  std::unique_ptr<NativeAppUpdateService> m_service;
  std::unique_ptr<WindowsAppUpdateInstaller> m_installer;
  std::function<void()> m_openDownloadPage;
  std::optional<CheckArguments> m_lastCheck;
  std::optional<Pending> m_pending;
  QString m_notes;
  QString m_releaseVersion;
  std::optional<Status> m_status;
  bool m_disposed = false;
  bool m_checking = false;
  bool m_progressDialogOpen = false;
  QSet<qint64> m_failedBuilds;
  QSet<qint64> m_failureDialogShown;
  QSet<qint64> m_deferralAnnounced;
};

}  // namespace veltro::update
