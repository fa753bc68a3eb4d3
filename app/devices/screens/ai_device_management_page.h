#pragma once
// The AI device page of the smart devices workspace: the line selector ("岚枢A" or "212 监测"), the
// AI sensor line's section and the HJ 212 view, rendered from AiDeviceManagementState. The page
// follows the account through a scope function it asks again whenever the account notifies.

#include "devices/controllers/ai_device_management_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedWidget;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class SegmentedButton;
}

namespace veltro::devices {

class AiDeviceDetailDialog;
class AiDeviceMapContainer;
class AiDeviceMapContent;
class AiDeviceSection;
class Hj212DeviceMonitoringSection;

class AiDeviceManagementPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    AiDeviceManagementState::ClientFactory clients;  // null: the configured service address
    std::function<DeviceAccountScope()> scope;       // required
    // Opens the detail dialog of a device over the page (none: no dialog).
    std::function<void(AiDeviceManagementPage *page, const monitoring::AiDeviceListItem &device)> openDetail;
    // The device map body for the map mode (none: the container fed by the page state's own read).
    std::function<AiDeviceMapContent *()> makeMap;
    // False: the page stands at its full height and the host scrolls it together with what stands
    // above it (one scroll area, not one inside another).
    bool scrolls = true;
  };

  explicit AiDeviceManagementPage(Options options, QWidget *parent = nullptr);
  ~AiDeviceManagementPage() override;

  // The account state notified.
  void accountChanged();

  [[nodiscard]] AiDeviceManagementState &state() { return *m_state; }
  [[nodiscard]] AiDeviceSection *section() const { return m_section; }
  [[nodiscard]] Hj212DeviceMonitoringSection *hj212Section() const { return m_hj212; }
  [[nodiscard]] AiDeviceMapContent *mapContent() const { return m_mapContent; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void render();

  Options m_options;
  AiDeviceManagementState *m_state = nullptr;
  kit::SegmentedButton *m_protocol = nullptr;
  QStackedWidget *m_views = nullptr;
  AiDeviceSection *m_section = nullptr;
  Hj212DeviceMonitoringSection *m_hj212 = nullptr;
  AiDeviceMapContainer *m_map = nullptr;
  AiDeviceMapContent *m_mapContent = nullptr;
  bool m_started = false;
};

// Opens the detail dialog of a device over the page; its show-on-map tile closes it and switches the
// page to the map.
AiDeviceDetailDialog *openAiDeviceDetailDialog(AiDeviceManagementPage *page, const monitoring::AiDeviceListItem &device,
                                               std::function<std::optional<QString>()> currentIdentityContextId);

// The page bound to the context's account state; see Options::scrolls.
[[nodiscard]] AiDeviceManagementPage *makeAiDeviceManagementPage(AppContext &context, QWidget *parent = nullptr,
                                                                 bool scrolls = true);

}  // namespace veltro::devices
