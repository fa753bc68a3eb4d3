#pragma once
// The AI sensor line's body of the device page: the search field, the list/map switch, the compare
// button, one chip per device and under the chips the selected device's pane or the comparison.
// The page owns every value; the section shows the inputs it is given and reports the user's
// actions by device key. Chips are kept by key across renders, so a refresh never rebuilds them.

#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class AppInlineSearch;
class Button;
class SegmentedButton;
class FlowLayout;
}  // namespace veltro::kit

namespace veltro::devices {

class ChartAndDetailPane;
class CombinedDeviceChartPane;
class DeviceChip;

struct AiDeviceSectionInputs {
  bool isAuthenticated = false;
  bool hasOrganizationContext = false;
  QList<monitoring::AiDeviceListItem> devices;
  QList<monitoring::AiDeviceListItem> filteredDevices;
  std::optional<monitoring::AiDeviceListItem> selectedDevice;
  std::optional<monitoring::AiDeviceDetailData> chartData;
  bool isLoading = false;
  bool isChartLoading = false;
  QString searchQuery;
  std::optional<QString> errorMessage;
  QString viewMode = QStringLiteral("list");
  bool isCompareMode = false;
  QStringList compareDeviceKeys;
  QHash<QString, monitoring::AiDeviceDetailData> compareChartData;
  QSet<QString> compareLoadingKeys;
};

class AiDeviceSection : public QWidget {
  Q_OBJECT

 public:
  explicit AiDeviceSection(QWidget *parent = nullptr);

  void setInputs(const AiDeviceSectionInputs &inputs);
  // The embedded map, shown in map mode; the section takes ownership.
  void setMapView(QWidget *mapView);
  void setSearchText(const QString &text);

  [[nodiscard]] kit::AppInlineSearch *search() const { return m_search; }
  [[nodiscard]] ChartAndDetailPane *chartPane() const { return m_chartPane; }
  [[nodiscard]] CombinedDeviceChartPane *comparePane() const { return m_comparePane; }
  [[nodiscard]] QList<DeviceChip *> chips() const;

 Q_SIGNALS:
  void searchChanged(const QString &text);
  void viewModeChanged(const QString &mode);
  void compareModeToggled();
  void deviceChosen(const QString &key);  // a chip tapped (select, or toggle in compare mode)
  void detailRequested(const QString &key);

 private:
  void renderChips();
  void renderPanes();

  AiDeviceSectionInputs m_inputs;
  QStackedWidget *m_states = nullptr;  // signed out / signed in
  QLabel *m_signedOut = nullptr;
  QWidget *m_body = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  kit::SegmentedButton *m_viewMode = nullptr;
  kit::Button *m_compare = nullptr;
  QStackedWidget *m_modeStack = nullptr;  // list body / map
  QWidget *m_mapHolder = nullptr;
  QStackedWidget *m_listStates = nullptr;
  QWidget *m_listLoading = nullptr;
  QLabel *m_listMessage = nullptr;
  QWidget *m_listContent = nullptr;
  QWidget *m_chipArea = nullptr;
  kit::FlowLayout *m_chipFlow = nullptr;
  QLabel *m_noMatch = nullptr;
  QHash<QString, DeviceChip *> m_chips;
  QVBoxLayout *m_paneSlot = nullptr;
  QPointer<ChartAndDetailPane> m_chartPane;
  QString m_chartPaneKey;
  QPointer<CombinedDeviceChartPane> m_comparePane;
  bool m_panesRendered = false;
};

}  // namespace veltro::devices
