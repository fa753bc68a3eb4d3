/*
 * Declares two cards that take their data whole through setInputs and keep only view state of
 * their own. AiDeviceSection creates them, holds at most one as its current pane and calls
 * setInputs on that pane at each pane render. Going to another device or another kind of pane
 * replaces the card, so whatever view state it held goes with it.
 */
#pragma once
// The two panes under the device chips: the selected device's chart with its status strip and
// information panel, and the comparison chart of the chosen devices with its display modes.

#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"
#include "devices/widgets/device_chart_rules.h"
#include "devices/widgets/device_view_elements.h"

#include <QHash>
#include <QSet>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class SegmentedButton;
class ProgressRing;
}

namespace veltro::charts {
class DeviceLineChart;
}

namespace veltro::devices {


class ChartAndDetailPane : public DeviceCard {
  Q_OBJECT

 public:
  explicit ChartAndDetailPane(const monitoring::AiDeviceListItem &device, QWidget *parent = nullptr);

  // Runs for a newly made pane as well as for a kept one. hasError says only that the section has
  // an error message; the text itself is not passed.
  void setInputs(const monitoring::AiDeviceListItem &device, const std::optional<monitoring::AiDeviceDetailData> &chartData,
                 bool isChartLoading, bool hasError);
  [[nodiscard]] bool metaExpanded() const { return m_metaExpanded; }
  [[nodiscard]] charts::DeviceLineChart *chart() const { return m_chart; }

 Q_SIGNALS:
  // Carries no device key. AiDeviceSection adds the key in the lambda it connects when it creates
  // the pane.
  void openDetail();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void renderStatus();
  void renderMeta();
  void toggleMeta();

  monitoring::AiDeviceListItem m_device;
  // Lives in the pane, so a pane made for another device starts again from false.
  bool m_metaExpanded = false;
  QLabel *m_name = nullptr;
  QStackedWidget *m_area = nullptr;
  QWidget *m_loading = nullptr;
  QLabel *m_message = nullptr;
  charts::DeviceLineChart *m_chart = nullptr;
  DeviceCard *m_status = nullptr;
  QLabel *m_statusIcon = nullptr;
  QLabel *m_statusText = nullptr;
  QLabel *m_expandText = nullptr;
  DeviceCard *m_meta = nullptr;
  QVBoxLayout *m_metaRows = nullptr;
};

class CombinedDeviceChartPane : public DeviceCard {
  Q_OBJECT

 public:
  explicit CombinedDeviceChartPane(QWidget *parent = nullptr);

  // The section passes devices in the order of its full device list, not in the order they were
  // picked. Both chartDataByKey and loadingKeys use device keys.
  void setInputs(const QList<monitoring::AiDeviceListItem> &devices,
                 const QHash<QString, monitoring::AiDeviceDetailData> &chartDataByKey, const QSet<QString> &loadingKeys);
  [[nodiscard]] CompareDisplayMode displayMode() const { return m_displayMode; }
  void setDisplayMode(CompareDisplayMode mode);
  [[nodiscard]] charts::DeviceLineChart *chart() const { return m_chart; }

 private:
  void render();

  QList<monitoring::AiDeviceListItem> m_devices;
  QHash<QString, monitoring::AiDeviceDetailData> m_data;
  QSet<QString> m_loadingKeys;
  // The section neither sets nor stores this choice, so leaving compare mode drops it.
  // effectiveDisplayMode turns automatic into baseline for mixed units and into raw otherwise.
  CompareDisplayMode m_displayMode = CompareDisplayMode::automatic;
  kit::ProgressRing *m_ring = nullptr;
  QLabel *m_description = nullptr;
  kit::SegmentedButton *m_modes = nullptr;
  QStackedWidget *m_area = nullptr;
  EmptyBox *m_empty = nullptr;
  charts::DeviceLineChart *m_chart = nullptr;
  QWidget *m_legend = nullptr;
};

}  // namespace veltro::devices
