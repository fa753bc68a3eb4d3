#pragma once
// The update checks of the signed-in product page (the update host): when they run (after the
// first frame, every 900 s while in the foreground, on every return to the foreground, and on
// request from the settings page through AppUpdateStatus), one at a time, and what a check does:
// the version feed, then the coordinator.
//
// The page (app/update/screens/product_update_host.h) owns one controller and tells it about its
// first appearance, its first frame and the application's lifecycle.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "update/services/app_update_notice.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::update {

class AppUpdateCoordinator;
class AppUpdateStatus;

struct AppUpdateHostControllerOptions {
  AppUpdateStatus *status = nullptr;  // by default AppUpdateStatus::instance()
  async::Clock *clock = nullptr;       // by default the system clock
  AppPackageInfoSource packageInfo;       // by default readAppPackageInfo
  QString webHost;                        // by default the build setting
  std::chrono::milliseconds period{std::chrono::seconds(900)};
};

class AppUpdateHostController : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kCheckPeriod{900};

  struct Hooks {
    // The host page is still shown.
    std::function<bool()> isShown;
    // Opens the web host's "/enterprise/download/" in the browser.
    std::function<void()> openDownloadPage;
    // The short message "新版本可从本应用下载页获取" with the action "下载页" (4 s).
    std::function<void()> showDownloadHint;
  };

  using Options = AppUpdateHostControllerOptions;

  AppUpdateHostController(AppUpdateCoordinator *coordinator, Hooks hooks, Options options = {},
                          QObject *parent = nullptr);
  ~AppUpdateHostController() override;

  // The host appeared: its manual check is registered with the update status.
  void attach();
  // After the first frame: one automatic check, then one every period while in the foreground.
  void startAutomaticChecks();
  // The lifecycle changed; in the foreground (resumed or inactive) an automatic check runs.
  void setForeground(bool foreground);
  [[nodiscard]] bool isForeground() const { return m_foreground; }

  // A manual check first runs the current update's action when there is one; checks that overlap
  // share one run.
  [[nodiscard]] QCoro::Task<> startCheck(bool manual);
  [[nodiscard]] bool isCheckRunning() const;

  // Stops the timer, cancels the feed requests, disposes the coordinator and unregisters the check.
  void dispose();

 private:
  QCoro::Task<> runTracked();
  QCoro::Task<> performCheck();
  QCoro::Task<> periodicChecks();
  [[nodiscard]] bool shown() const;

  AppUpdateCoordinator *m_coordinator;
  Hooks m_hooks;
  AppUpdateStatus &m_status;
  async::Clock &m_clock;
  AppPackageInfoSource m_packageInfo;
  QString m_webHost;
  std::chrono::milliseconds m_period;
  std::unique_ptr<net::RequestScope> m_scope;
  std::shared_ptr<async::SharedTask<void>> m_running;
  bool m_foreground = true;
  bool m_manualRequested = false;
  bool m_attached = false;
  bool m_timerStarted = false;
  bool m_disposed = false;
  // Advances on dispose: the checks and the timer still suspended report nothing.
  async::Generation m_life;
};

}  // namespace veltro::update
