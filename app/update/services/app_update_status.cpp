#include "update/services/app_update_status.h"

#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "foundation/log/logging.h"

VELTRO_LOG_AREA(lcAppUpdateStatus, "AppUpdateStatus")

namespace veltro::update {

AppUpdateStatus &AppUpdateStatus::instance() {
  // Lives until the process ends.
  static auto *status = new AppUpdateStatus();
  return *status;
}

AppUpdateStatus::AppUpdateStatus(QObject *parent) : QObject(parent) {}

AppUpdateStatus::~AppUpdateStatus() = default;

void AppUpdateStatus::registerUpdateCheck(const void *owner, std::function<QCoro::Task<>()> check) {
  if (owner != m_checkOwner) {
    // A new owner's callers do not join the previous owner's run.
    m_registration.next();
    m_running.reset();
  }
  m_checkOwner = owner;
  m_check = std::move(check);
}

void AppUpdateStatus::unregisterUpdateCheck(const void *owner) {
  if (!owner || owner != m_checkOwner) return;
  m_registration.next();
  m_checkOwner = nullptr;
  m_check = nullptr;
  m_running.reset();
  setCheckStatus(AppUpdateCheckStatus::idle);
}

bool AppUpdateStatus::isCheckRunning() const { return m_running && !m_running->isDone(); }

QCoro::Task<> AppUpdateStatus::checkForUpdates() {
  if (!m_running) {
    if (!m_check) {
      setCheckStatus(AppUpdateCheckStatus::failed);
      co_return;
    }
    setCheckStatus(AppUpdateCheckStatus::checking);
    auto running = std::make_shared<async::SharedTask<void>>(runCheck(m_check));
    if (running->isDone()) co_return;
    m_running = running;
  }
  // Callers that ask while a check runs share it; the run itself never fails.
  const auto running = m_running;
  co_await running->result();
}

QCoro::Task<> AppUpdateStatus::runCheck(std::function<QCoro::Task<>()> check) {
  const auto guard = m_registration.guard();
  bool failed = false;
  try {
    co_await check();
  } catch (...) {
    failed = true;
    qCDebug(lcAppUpdateStatus).noquote() << "update check failed:"
                                         << async::exceptionMessage(std::current_exception());
  }
  // The check changed hands or this status is gone: the run is no longer the one callers see.
  if (!guard) co_return;
  if (failed && m_check) setCheckStatus(AppUpdateCheckStatus::failed);
  m_running.reset();
}

void AppUpdateStatus::setUpdateNotice(std::optional<AppUpdateNotice> notice) {
  m_updateNotice = std::move(notice);
  Q_EMIT updateNoticeChanged();
}

void AppUpdateStatus::setCheckStatus(AppUpdateCheckStatus status) {
  if (m_checkStatus == status) return;
  m_checkStatus = status;
  Q_EMIT checkStatusChanged(status);
}

}  // namespace veltro::update
