/*
 * Runs the product page's update checks one at a time, whether the timer, a return to the
 * foreground or the user asks for them. startCheck starts a run or waits for the one under way; a
 * run reads the installed build, fetches the published notice, reports through the update status
 * and passes a newer build to the coordinator. The coroutines that go on working after a wait test
 * a guard of m_life first, because dispose(), which the destructor also calls, may have ended the
 * controller meanwhile.
 */
#include "update/services/app_update_host.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/log/redaction.h"
#include "foundation/async/shared_task.h"
#include "update/services/app_update_cleanup.h"
#include "update/services/app_update_coordinator.h"
#include "update/services/app_update_installer.h"
#include "update/services/app_update_status.h"

VELTRO_LOG_AREA(lcProductUpdate, "ProductUpdate")

namespace veltro::update {

namespace {

// Finished as soon as it is called; the registered check returns it once the controller is
// disposed.
QCoro::Task<> nothing() { co_return; }

}  // namespace

AppUpdateHostController::AppUpdateHostController(AppUpdateCoordinator *coordinator, Hooks hooks, Options options,
                                                 QObject *parent)
    : QObject(parent),
      m_coordinator(coordinator),
      m_hooks(std::move(hooks)),
      m_status(options.status ? *options.status : AppUpdateStatus::instance()),
      m_clock(options.clock ? *options.clock : async::Clock::system()),
      m_packageInfo(options.packageInfo ? std::move(options.packageInfo) : AppPackageInfoSource(readAppPackageInfo)),
      m_webHost(options.webHost),
      m_period(options.period),
      m_scope(std::make_unique<net::RequestScope>()) {}

AppUpdateHostController::~AppUpdateHostController() { dispose(); }

// Without an isShown hook the page counts as shown until dispose().
bool AppUpdateHostController::shown() const { return !m_disposed && (!m_hooks.isShown || m_hooks.isShown()); }

bool AppUpdateHostController::isCheckRunning() const { return m_running && !m_running->isDone(); }

void AppUpdateHostController::attach() {
  if (m_attached || m_disposed) return;
  m_attached = true;
  // The lambda is a plain function that returns a task, not a coroutine, so its captures need not
  // outlive the call.
  m_status.registerUpdateCheck(this, [guard = m_life.guard(), this]() -> QCoro::Task<> {
    if (!guard) return nothing();
    return startCheck(true);
  });
}

void AppUpdateHostController::startAutomaticChecks() {
  // A hidden page returns before m_timerStarted is set, so a later call can still start the timer.
  if (m_disposed || m_timerStarted || !shown()) return;
  m_timerStarted = true;
  async::runDetached(lcProductUpdate, startCheck(false));
  async::runDetached(lcProductUpdate, periodicChecks());
}

void AppUpdateHostController::setForeground(bool foreground) {
  m_foreground = foreground;
  if (foreground && m_attached && !m_disposed) async::runDetached(lcProductUpdate, startCheck(false));
}

QCoro::Task<> AppUpdateHostController::periodicChecks() {
  const auto guard = m_life.guard();
  // The sleep also runs in the background, and returning does not restart it: with a period of 900
  // s and a return after 600 s, setForeground checks at once and the timer still fires at 900 s.
  for (;;) {
    co_await m_clock.sleep(m_period);
    if (!guard) co_return;
    // Detached so that a slow check does not delay the next tick; a tick during a run just joins
    // it.
    if (m_foreground) async::runDetached(lcProductUpdate, startCheck(false));
  }
}

QCoro::Task<> AppUpdateHostController::startCheck(bool manual) {
  if (m_disposed) co_return;
  if (manual && m_coordinator->openActiveUpdate()) {
    m_status.setCheckStatus(AppUpdateCheckStatus::available);
    co_return;
  }
  // Also set when the request joins an automatic run, so that this run shows the download hint to
  // the user who asked.
  if (manual) m_manualRequested = true;
  if (!m_running) {
    auto running = std::make_shared<async::SharedTask<void>>(runTracked());
    // The task starts at once and may already be finished, with its m_running.reset() behind it.
    // Storing it then would make later checks join a finished run.
    if (!running->isDone()) m_running = running;
    else m_manualRequested = false;
    co_await running->result();
    co_return;
  }
  // The local copy keeps the run alive for this wait, since runTracked drops m_running before the
  // waiters resume.
  const auto running = m_running;
  co_await running->result();
}

QCoro::Task<> AppUpdateHostController::runTracked() {
  const auto guard = m_life.guard();
  co_await performCheck();
  if (!guard) co_return;
  m_running.reset();
  m_manualRequested = false;
}

QCoro::Task<> AppUpdateHostController::performCheck() {
  const auto guard = m_life.guard();
  m_status.setCheckStatus(AppUpdateCheckStatus::checking);
  try {
    const AppPackageInfo info = co_await m_packageInfo();
    if (!guard) co_return;
    // Caught below, so an invalid build number ends as the failed status before the feed is asked.
    if (!parseAiChatAppBuildNumber(info.buildNumber)) throw AppUpdateCheckError("Invalid installed build");
    co_await m_coordinator->restore(info.buildNumber);
    if (!guard || !shown()) co_return;
    const auto notice =
        co_await fetchAiChatAppUpdateNotice(info.buildNumber, QPointer<net::RequestScope>(m_scope.get()), m_webHost);
    if (!guard || !shown()) co_return;
    m_status.setCheckStatus(notice ? AppUpdateCheckStatus::available : AppUpdateCheckStatus::latest);
    if (!notice) {
      // Nothing newer than the running build is published: no update file is of any further use.
      if (!WindowsAppUpdateInstaller::anyInProgress() && !m_coordinator->isChecking() && !m_coordinator->status()) {
        // Reached only when no hand-over, check or status line may still need a downloaded
        // installer.
        removeOtherUpdateFiles(m_coordinator->service().directory(), QString());
      }
      co_return;
    }
    const bool handled = co_await m_coordinator->check(info.buildNumber, info.version, notice->latestBuild,
                                                       m_hooks.openDownloadPage, notice->notes);
    if (!guard || !shown()) co_return;
    if (!handled && m_manualRequested && m_hooks.showDownloadHint) m_hooks.showDownloadHint();
  } catch (...) {
    qCDebug(lcProductUpdate).noquote() << "Product update check failed:"
                                       << redaction::redactSecrets(async::exceptionMessage(std::current_exception()));
    // The guard comes first because shown() reads members of a controller that may be gone.
    if (guard && shown()) m_status.setCheckStatus(AppUpdateCheckStatus::failed);
  }
}

void AppUpdateHostController::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  // Goes before cancelAll(), so that a coroutine resumed by the cancellation already finds its
  // guard dead.
  m_life.next();
  m_scope->cancelAll();
  if (m_coordinator) m_coordinator->dispose();
  m_status.unregisterUpdateCheck(this);
}

}  // namespace veltro::update
