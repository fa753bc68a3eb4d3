#pragma once
// The firmware page of one controller: the check, an upgrade asked for first and then started, and
// the job followed every 2 s for at most 180 s after the last resume. The page owns its firmware
// service and disposes it when it closes.
//
// Event-loop contract: every step resumes from the event loop and checks the identity and the page's
// life first; the poll sleeps on the injected clock.

#include "foundation/async/guard.h"
#include "devices/models/smart_firmware.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace veltro::async {
class Clock;
}

namespace veltro::devices {

class SmartFirmwareService;

class SmartFirmwarePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kPollDelay{2'000};
  static constexpr std::chrono::seconds kFollowLimit{180};

  SmartFirmwarePage(QString deviceId, QString deviceName, std::unique_ptr<SmartFirmwareService> service,
                    std::function<bool()> isCurrent, async::Clock &clock, QWidget *parent = nullptr);
  ~SmartFirmwarePage() override;

  QCoro::Task<> _load();
  QCoro::Task<> _start();
  QCoro::Task<> _poll();
  void setResumed(bool resumed);
  void close();

  [[nodiscard]] const std::optional<SmartFirmwareCheck> &check() const { return m_check; }
  [[nodiscard]] const std::optional<SmartFirmwareUpdate> &update() const { return m_update; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] const std::optional<QString> &notice() const { return m_notice; }
  [[nodiscard]] const std::optional<QString> &updateId() const { return m_updateId; }
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool blocked() const { return m_blocked; }
  [[nodiscard]] bool tracking() const { return m_tracking; }
  [[nodiscard]] bool timerArmed() const { return m_timerArmed; }
  [[nodiscard]] bool upgradeOffered() const;

 Q_SIGNALS:
  void closeRequested();

 private:
  [[nodiscard]] bool isCurrent() const;
  void _resume();
  void _fail(const std::exception_ptr &error);
  void cancelTimer();
  void armTimer();
  QCoro::Task<> timer(quint64 generation);
  QCoro::Task<> askAndStart();
  void render();

  QString m_deviceId;
  QString m_deviceName;
  std::unique_ptr<SmartFirmwareService> m_service;
  std::function<bool()> m_isCurrent;
  async::Clock &m_clock;
  bool m_closed = false;

  std::optional<SmartFirmwareCheck> m_check;
  std::optional<SmartFirmwareUpdate> m_update;
  std::optional<QString> m_error;
  std::optional<QString> m_notice;
  std::optional<QString> m_updateId;
  std::optional<QString> m_targetReleaseId;
  std::optional<QString> m_targetVersion;
  bool m_busy = false;
  bool m_blocked = false;
  bool m_tracking = false;
  bool m_resumed = true;
  std::optional<QDateTime> m_deadline;
  bool m_timerArmed = false;
  quint64 m_timerGeneration = 0;

  QToolButton *m_refresh = nullptr;
  QLabel *m_blockedText = nullptr;
  QWidget *m_body = nullptr;
  QLabel *m_model = nullptr;
  QLabel *m_version = nullptr;
  QWidget *m_releaseCard = nullptr;
  QLabel *m_latest = nullptr;
  QLabel *m_availability = nullptr;
  QLabel *m_notes = nullptr;
  QPushButton *m_upgrade = nullptr;
  QLabel *m_warning = nullptr;
  QWidget *m_jobCard = nullptr;
  QLabel *m_stage = nullptr;
  QLabel *m_target = nullptr;
  QProgressBar *m_jobProgress = nullptr;
  QLabel *m_failedHint = nullptr;
  QLabel *m_noticeLabel = nullptr;
  QLabel *m_errorLabel = nullptr;
  QProgressBar *m_busyProgress = nullptr;
  async::Generation m_life;
};

// Any failure's page text: technical texts never reach the user.
[[nodiscard]] QString smartFirmwareErrorText(const std::exception_ptr &error);

}  // namespace veltro::devices
