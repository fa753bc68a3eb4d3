#pragma once
// The update values that several views watch, one per application: the check status (the settings
// page's check tile), the update notice (the status line of the update host and the settings page's
// task tile), and the one registered update check, which the settings page runs on request.
//
// Everything runs on the GUI thread.

#include "foundation/async/guard.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::update {

enum class AppUpdateCheckStatus { idle, checking, latest, available, failed };

// The update status line: its text and what its button does.
struct AppUpdateNotice {
  QString text;
  std::function<void()> onOpen;
};

class AppUpdateStatus : public QObject {
  Q_OBJECT

 public:
  // The application's status, made on first use and never destroyed.
  [[nodiscard]] static AppUpdateStatus &instance();

  // Separate instances are for tests; the program uses instance().
  explicit AppUpdateStatus(QObject *parent = nullptr);
  ~AppUpdateStatus() override;

  // The one update check. The last registration wins; only the registered owner can unregister.
  void registerUpdateCheck(const void *owner, std::function<QCoro::Task<>()> check);
  void unregisterUpdateCheck(const void *owner);
  // Runs the registered check, or joins the one already running. Never fails: a failure ends in
  // checkStatus failed. Without a registered check the status becomes failed at once.
  [[nodiscard]] QCoro::Task<> checkForUpdates();
  [[nodiscard]] bool isCheckRunning() const;

  [[nodiscard]] const std::optional<AppUpdateNotice> &updateNotice() const { return m_updateNotice; }
  void setUpdateNotice(std::optional<AppUpdateNotice> notice);
  [[nodiscard]] AppUpdateCheckStatus checkStatus() const { return m_checkStatus; }
  void setCheckStatus(AppUpdateCheckStatus status);

 Q_SIGNALS:
  void updateNoticeChanged();
  void checkStatusChanged(veltro::update::AppUpdateCheckStatus status);

 private:
  QCoro::Task<> runCheck(std::function<QCoro::Task<>()> check);

  const void *m_checkOwner = nullptr;
  std::function<QCoro::Task<>()> m_check;
  std::shared_ptr<async::SharedTask<void>> m_running;
  std::optional<AppUpdateNotice> m_updateNotice;
  AppUpdateCheckStatus m_checkStatus = AppUpdateCheckStatus::idle;
  // Advances when the registered check changes hands: a run of the previous owner reports nothing.
  async::Generation m_registration;
};

}  // namespace veltro::update
