#pragma once
// The devices screen of the smart devices workspace: the segments "设备", "场景图" and "联动"; under
// "设备" the chips of the three device families, with the controller grid for "岚枢PRO" and the
// embedded pages of the AI device and facility areas for the other two. Choosing a controller shows
// its detail page in place of the segments.
//
// Event-loop contract: a list load resumes from the event loop; its result is dropped when a newer
// load began, the service changed, the screen is gone or the identity is no longer current.

#include "foundation/async/guard.h"
#include "devices/models/smart_device.h"
#include "devices/screens/smart_device_detail.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace veltro::kit {
class ChipRow;
class SegmentedButton;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartDeviceService;
class SmartScenesScreen;
class SmartSceneMapsScreen;
class SmartDeviceGridModel;
class SmartDeviceGridView;

class SmartDevicesScreen : public QWidget {
  Q_OBJECT
 public:
  using IsCurrent = std::function<bool()>;
  // Makes an embedded page of another area, or null when that area is not in this program.
  using PageFactory = std::function<QWidget *(QWidget *parent)>;

  SmartDevicesScreen(SmartDeviceService *service, IsCurrent isCurrent, PageFactory aiDevices,
                     PageFactory facilityDashboard, QWidget *parent = nullptr);
  ~SmartDevicesScreen() override;

  // A new service (new token or identity context): everything starts afresh.
  void setService(SmartDeviceService *service);
  // Shows the notice when the identity is no longer current.
  void refreshCurrent();

  QCoro::Task<> _load();

  [[nodiscard]] const QList<SmartDevice> &devices() const { return m_devices; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] SmartDeviceGridModel *gridModel() const { return m_model; }
  [[nodiscard]] SmartDeviceDetail *detail() const { return m_detail; }
  // Opens the device's detail; one asked for before the list arrived opens when it does (a device
  // no longer in the list opens nothing).
  void openDevice(const QString &deviceId);

 Q_SIGNALS:
  void firmwareRequested(const veltro::devices::SmartDevice &device);

 private:
  void buildList();
  void setSegment(const QString &segment);
  void setFamily(const QString &family);
  void select(const QString &deviceId);
  void closeDetail();
  void render();
  void loadIfIdle();
  void showRules();
  void showMaps();

  SmartDeviceService *m_service;
  IsCurrent m_isCurrent;
  PageFactory m_aiDevices;
  PageFactory m_facilityDashboard;
  QWidget *m_rulesSlot = nullptr;
  QWidget *m_rulesScroll = nullptr;
  SmartScenesScreen *m_rules = nullptr;
  QWidget *m_mapsSlot = nullptr;
  SmartSceneMapsScreen *m_maps = nullptr;

  QList<SmartDevice> m_devices;
  QString m_segment = QStringLiteral("设备");
  QString m_family = QStringLiteral("岚枢PRO");
  bool m_loading = true;
  bool m_loaded = false;
  std::optional<QString> m_error;
  quint64 m_generation = 0;

  QStackedWidget *m_pages = nullptr;
  QWidget *m_notice = nullptr;
  QWidget *m_list = nullptr;
  QStackedWidget *m_segments = nullptr;
  QStackedWidget *m_families = nullptr;
  QWidget *m_aiSlot = nullptr;
  QWidget *m_facilitySlot = nullptr;
  kit::SegmentedButton *m_segmentButton = nullptr;
  kit::ChipRow *m_chips = nullptr;
  QToolButton *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_errorLabel = nullptr;
  QLabel *m_empty = nullptr;
  SmartDeviceGridModel *m_model = nullptr;
  SmartDeviceGridView *m_grid = nullptr;
  QPointer<SmartDeviceDetail> m_detail;
  QString m_wantedDevice;
  async::Generation m_life;
};

}  // namespace veltro::devices
