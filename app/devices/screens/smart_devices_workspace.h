#pragma once
// The smart devices workspace ("设备运行"): binds the feature to one session token and identity
// context. It owns the SmartDeviceService of that pair, hides everything as soon as the account
// state no longer matches it, shows the devices screen and pushes the firmware page over it.

#include "devices/screens/smart_firmware_page.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QStackedWidget;

namespace veltro {
class AppContext;
}

namespace veltro::devices {

class SmartDeviceService;
class SmartDevicesScreen;
struct SmartDevice;

// The route the workspace is opened under, and the names of the pages it embeds from other areas.
inline constexpr char kSmartDevicesRoute[] = "devices.smart_workspace";
inline constexpr char kAiDevicesPage[] = "devices.ai_devices";
inline constexpr char kFacilityDashboardPage[] = "devices.facility_dashboard";

class SmartDevicesWorkspace : public QWidget {
  Q_OBJECT
 public:
  SmartDevicesWorkspace(AppContext &context, QString token, QString contextId, QWidget *parent = nullptr);
  ~SmartDevicesWorkspace() override;

  // New inputs: a different token or identity context replaces the service; the same keeps it.
  void setInputs(QString token, QString contextId);
  [[nodiscard]] bool current() const;
  [[nodiscard]] SmartDeviceService *service() const { return m_service.get(); }
  [[nodiscard]] SmartDevicesScreen *screen() const { return m_screen; }
  [[nodiscard]] SmartFirmwarePage *firmwarePage() const { return m_firmware; }

 private:
  void render();
  void openFirmware(const SmartDevice &device);

  AppContext &m_context;
  QString m_token;
  QString m_contextId;
  std::unique_ptr<SmartDeviceService> m_service;
  QStackedWidget *m_pages = nullptr;
  QWidget *m_notice = nullptr;
  SmartDevicesScreen *m_screen = nullptr;
  QPointer<SmartFirmwarePage> m_firmware;
};

// Opens the workspace from `from` (arguments "token" and "contextId" as a QVariantMap).
QCoro::Task<> openSmartDevicesWorkspace(AppContext *context, QPointer<QWidget> from, QVariant arguments);

}  // namespace veltro::devices
