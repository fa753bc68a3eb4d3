/*
 * Runs the product update check at start, periodically, on return to the foreground and on manual
 * request, and publishes its outcome to the activity registry. All these triggers meet in
 * startCheck, which lets one check run at a time and makes later callers wait for it. The check
 * itself reads the installed build, restores the coordinator's state, fetches the notice and
 * passes a newer build to the coordinator. Since the controller can be disposed or hidden during
 * any wait, the coroutines test the life token before they touch members again.
 */
#include "services/update/app_update_host.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/log/redaction.h"
#include "foundation/activity/activity_registry.h"
#include "services/update/app_update_cleanup.h"
#include "services/update/app_update_coordinator.h"
#include "services/update/app_update_installer.h"
#include "foundation/async/shared_task.h"

#include <QPointer>

VELTRO_LOG_AREA(lcProductUpdate, "ProductUpdate")

namespace veltro::update {

namespace {

QCoro::Task<> nothing() { co_return; }

}  // namespace

AppUpdateHostController::AppUpdateHostController(AppUpdateCoordinator *coordinator, Hooks hooks, Options options,
                                                 QObject *parent)
    : QObject(parent),
      m_coordinator(coordinator),
      m_hooks(std::move(hooks)),
      m_activity(options.activity ? *options.activity : ActivityRegistry::instance()),
      m_clock(options.clock ? *options.clock : async::Clock::system()),
      m_packageInfo(options.packageInfo ? std::move(options.packageInfo) : AppPackageInfoSource(readAppPackageInfo)),
      m_webHost(options.webHost),
      m_period(options.period),
      m_scope(std::make_unique<net::RequestScope>()) {}

AppUpdateHostController::~AppUpdateHostController() { dispose(); }

// Without an isShown hook the host counts as shown until it is disposed.
bool AppUpdateHostController::shown() const { return !m_disposed && (!m_hooks.isShown || m_hooks.isShown()); }

bool AppUpdateHostController::isCheckRunning() const { return m_running && !m_running->isDone(); }

void AppUpdateHostController::attach() {
  if (m_attached || m_disposed) return;
  m_attached = true;
  // The registry keeps this callback, so it holds a QPointer: a call after the controller's
  // destruction gets a finished task instead of a dangling pointer.
  QPointer<AppUpdateHostController> self(this);
  m_activity.registerUpdateCheck(this, [self]() -> QCoro::Task<> {
    if (!self) return nothing();
    return self->startCheck(true);
  });
}

void AppUpdateHostController::startAutomaticChecks() {
  // A call made while hidden leaves m_timerStarted false, so a later call can still start the
  // checks.
  if (m_disposed || m_timerStarted || !shown()) return;
  m_timerStarted = true;
  async::runDetached(lcProductUpdate, startCheck(false));
  async::runDetached(lcProductUpdate, periodicChecks(m_life.token()));
}

void AppUpdateHostController::setForeground(bool foreground) {
  m_foreground = foreground;
  if (foreground && m_attached && !m_disposed) async::runDetached(lcProductUpdate, startCheck(false));
}

QCoro::Task<> AppUpdateHostController::periodicChecks(async::LifeToken life) {
  for (;;) {
    co_await m_clock.sleep(m_period);
    // The token comes first because the controller may have been destroyed during the sleep;
    // m_disposed is read only when it is still alive.
    if (!life.alive() || m_disposed) co_return;
    // A round in the background is skipped but the loop goes on. The check runs detached, so its
    // duration does not delay the next sleep.
    if (m_foreground) async::runDetached(lcProductUpdate, startCheck(false));
  }
}

QCoro::Task<> AppUpdateHostController::startCheck(bool manual) {
  if (m_disposed) co_return;
  if (manual && m_coordinator->openActiveUpdate()) {
    m_activity.setCheckStatus(AppUpdateCheckStatus::available);
    co_return;
  }
  // Set even when an automatic check is already running: that check then also answers the manual
  // request and may show the download hint.
  if (manual) m_manualRequested = true;
  if (!m_running) {
    // A QCoro task runs at once up to its first suspension, so runTracked can finish before this
    // line returns. Its reset of m_running has then already happened, and storing the finished
    // task would make every later call wait on it without starting a new check.
    auto running = std::make_shared<async::SharedTask<void>>(runTracked(m_life.token()));
    if (!running->isDone()) m_running = running;
    else m_manualRequested = false;
    co_await running->result();
    co_return;
  }
  // The local copy keeps the shared task alive when runTracked resets m_running during the wait.
  const auto running = m_running;
  co_await running->result();
}

QCoro::Task<> AppUpdateHostController::runTracked(async::LifeToken life) {
  co_await performCheck();
  if (!life.alive()) co_return;
  m_running.reset();
  m_manualRequested = false;
}

QCoro::Task<> AppUpdateHostController::performCheck() {
  const auto life = m_life.token();
  m_activity.setCheckStatus(AppUpdateCheckStatus::checking);
  try {
    const AppPackageInfo info = co_await m_packageInfo();
    if (!life.alive()) co_return;
    // This throw lands in the catch below, so an unreadable build number ends as a failed check
    // before the coordinator or the network is used.
    if (!parseAiChatAppBuildNumber(info.buildNumber)) throw AppUpdateCheckError("Invalid installed build");
    co_await m_coordinator->restore(info.buildNumber);
    if (!life.alive() || !shown()) co_return;
    const auto notice =
        co_await fetchAiChatAppUpdateNotice(info.buildNumber, QPointer<net::RequestScope>(m_scope.get()), m_webHost);
    if (!life.alive() || !shown()) co_return;
    m_activity.setCheckStatus(notice ? AppUpdateCheckStatus::available : AppUpdateCheckStatus::latest);
    if (!notice) {
      // Nothing newer than the running build is published: no update file is of any further use.
      if (!WindowsAppUpdateInstaller::anyInProgress() && !m_coordinator->isChecking() && !m_coordinator->status()) {
        removeOtherUpdateFiles(m_coordinator->service().directory(), QString());
      }
      co_return;
    }
    const bool handled = co_await m_coordinator->check(info.buildNumber, info.version, notice->latestBuild,
                                                       m_hooks.openDownloadPage, notice->notes);
    if (!life.alive() || !shown()) co_return;
    // The flag is read after the last wait, so a manual request that joined midway counts;
    // automatic checks stay silent.
    if (!handled && m_manualRequested && m_hooks.showDownloadHint) m_hooks.showDownloadHint();
  } catch (...) {
    qCDebug(lcProductUpdate).noquote() << "Product update check failed:"
                                       << redaction::redactSecrets(async::exceptionMessage(std::current_exception()));
    if (life.alive() && shown()) m_activity.setCheckStatus(AppUpdateCheckStatus::failed);
  }
}

void AppUpdateHostController::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  // The token is invalidated before the requests are cancelled, so a coroutine resumed by the
  // cancellation sees that its life is over and reports no failure.
  m_life.invalidate();
  m_scope->cancelAll();
  if (m_coordinator) m_coordinator->dispose();
  m_activity.unregisterUpdateCheck(this);
}

}  // namespace veltro::update
