#pragma once
// What the AI device page owns, without widgets: the device list of the AI sensor line with its
// search filter, the chart data of the selected and the compared devices, the HJ 212 dashboard, the
// 20 s refresh and the scope of the account it belongs to. The page renders it and forwards the
// user's actions; tests drive it against the fake service.
//
// Every answer counts only while the scope (token and organization context) is the one its request
// started in, and only when it is the newest request of its kind: a list, chart, compare or HJ 212
// answer that a newer request of the same kind overtook is dropped, so a slow refresh never
// overwrites a newer station or model choice.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"
#include "monitoring/models/ai_device_map_models.h"
#include "monitoring/models/hj212_device_dashboard.h"
#include "monitoring/models/hj212_model_type.h"
#include "api/api_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace veltro::monitoring {
class MonitoringApi;
}

namespace veltro::devices {

// The account as the page reads it.
struct DeviceAccountScope {
  bool signedIn = false;  // authenticated and holding a token
  std::optional<QString> token;
  std::optional<QString> contextId;  // the organization context; none in the personal space
};

enum class DeviceProtocolView { veltro, hj212 };

// True unless the map is shown.
[[nodiscard]] bool shouldAutoRefreshAiDeviceList(const QString &viewMode);
// True when a dashboard exists and lists at least one station.
[[nodiscard]] bool shouldShowHj212ProtocolSelector(const std::optional<monitoring::Hj212DeviceDashboard> &dashboard);

class AiDeviceManagementState : public QObject {
  Q_OBJECT

 public:
  using ClientFactory = std::function<api::ApiService(const std::optional<QString> &token)>;
  static constexpr int kRefreshIntervalMs = 20000;

  // Null factory: clients of the configured service address.
  explicit AiDeviceManagementState(ClientFactory clients = {}, QObject *parent = nullptr);
  ~AiDeviceManagementState() override;

  // The first frame: client, scope, and the first loads and timer when signed in.
  void start(const DeviceAccountScope &scope);
  // The account state notified.
  void _handleAuthChange(const DeviceAccountScope &scope);

  // ---- read by the page ----
  [[nodiscard]] bool isSignedIn() const { return m_signedIn; }
  [[nodiscard]] const std::optional<QString> &contextId() const { return m_contextId; }
  [[nodiscard]] const QList<monitoring::AiDeviceListItem> &devices() const { return m_devices; }
  [[nodiscard]] const QList<monitoring::AiDeviceListItem> &filteredDevices() const { return m_filteredDevices; }
  [[nodiscard]] const std::optional<monitoring::AiDeviceListItem> &selectedDevice() const { return m_selectedDevice; }
  [[nodiscard]] const std::optional<monitoring::AiDeviceDetailData> &selectedChartData() const {
    return m_selectedChartData;
  }
  [[nodiscard]] const QHash<QString, monitoring::AiDeviceDetailData> &chartDataCache() const { return m_chartDataCache; }
  [[nodiscard]] const QStringList &compareDeviceKeys() const { return m_compareDeviceKeys; }
  [[nodiscard]] const QSet<QString> &compareLoadingKeys() const { return m_compareLoadingKeys; }
  [[nodiscard]] bool compareMode() const { return m_compareMode; }
  [[nodiscard]] bool isLoading() const { return m_isLoading; }
  [[nodiscard]] bool isChartLoading() const { return m_isChartLoading; }
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
  [[nodiscard]] const QString &searchQuery() const { return m_searchQuery; }
  [[nodiscard]] const QString &viewMode() const { return m_viewMode; }
  [[nodiscard]] DeviceProtocolView protocolView() const { return m_protocolView; }
  [[nodiscard]] const std::optional<monitoring::Hj212DeviceDashboard> &hj212Dashboard() const { return m_hj212Dashboard; }
  [[nodiscard]] bool isHj212Loading() const { return m_isHj212Loading; }
  [[nodiscard]] const std::optional<QString> &hj212ErrorMessage() const { return m_hj212ErrorMessage; }
  [[nodiscard]] const std::optional<QString> &selectedHj212Mn() const { return m_selectedHj212Mn; }
  [[nodiscard]] monitoring::Hj212ModelType selectedHj212Model() const { return m_selectedHj212Model; }
  [[nodiscard]] bool isRefreshTimerActive() const;
  // The map view's data: configuration and points of the current scope.
  [[nodiscard]] const monitoring::AiDeviceMapConfig &mapConfig() const { return m_mapConfig; }
  [[nodiscard]] const QList<monitoring::AiDeviceMapPoint> &mapPoints() const { return m_mapPoints; }
  [[nodiscard]] const std::optional<QString> &mapMessage() const { return m_mapMessage; }
  [[nodiscard]] bool isMapLoading() const { return m_mapLoading; }
  // The client of the current token, for the detail dialog.
  [[nodiscard]] api::ApiService apiService();
  [[nodiscard]] net::RequestScope &requestScope() { return m_requests; }
  [[nodiscard]] const monitoring::AiDeviceListItem *_deviceByKey(const QString &key) const;

  // ---- actions ----
  void _fetchAiDevices(bool isRefreshing = false);
  void _fetchChartData(const monitoring::AiDeviceListItem &device, bool isRefreshing = false);
  void _ensureCompareChartData(const monitoring::AiDeviceListItem &device);
  void _fetchHj212Dashboard(bool isRefreshing = false);
  void _selectDevice(const monitoring::AiDeviceListItem &device);
  // The search field changed (the text is trimmed here).
  void _onSearchChanged(const QString &text);
  void _toggleCompareMode();
  void _toggleCompareDevice(const monitoring::AiDeviceListItem &device);
  void _selectHj212Device(const QString &mn);
  void _selectHj212Model(monitoring::Hj212ModelType model);
  void setProtocolView(DeviceProtocolView view);
  void setViewMode(const QString &mode);
  void loadMapData();
  // The embedded device map loads itself: loadMapData then asks it instead of reading here.
  void setMapLoader(std::function<void()> loader) { m_mapLoader = std::move(loader); }
  void _startRefreshTimer();
  void _stopRefreshTimer();
  // One tick of the refresh (public so that tests need not wait 20 s).
  void _onRefreshTick();
  // The page's refresh gesture; completes when its loads did.
  QCoro::Task<> refresh();
  void setRefreshIntervalForTesting(int ms);
  // A device list as if the service had answered it (benchmarks).
  void setDevicesForTesting(QList<monitoring::AiDeviceListItem> devices);

 Q_SIGNALS:
  // Something the page shows changed; the page renders itself again.
  void changed();
  // The search field should show this text (a sign-out empties it).
  void searchTextReset(const QString &text);

 private:
  [[nodiscard]] monitoring::MonitoringApi api();
  [[nodiscard]] async::Guard scopeGuard() const;
  // Static: a request that outlived the state asks its guard without touching the state.
  [[nodiscard]] static bool _isCurrentScopeRequest(const async::Guard &guard, const AiDeviceManagementState *state,
                                                   const std::optional<QString> &contextId);
  void _filterDevices();
  void _clearDeviceScopeState(bool clearSearch = false);
  void selectFirstAfterFrame();
  QCoro::Task<> fetchAiDevicesTask(bool isRefreshing);
  QCoro::Task<> fetchChartDataTask(monitoring::AiDeviceListItem device, bool isRefreshing);
  QCoro::Task<> ensureCompareTask(monitoring::AiDeviceListItem device);
  QCoro::Task<> fetchHj212Task(bool isRefreshing);
  QCoro::Task<> loadMapTask();

  ClientFactory m_clients;
  net::RequestScope m_requests;
  std::optional<api::ApiService> m_apiService;
  bool m_started = false;
  bool m_signedIn = false;
  std::optional<QString> m_sessionToken;
  std::optional<QString> m_contextId;
  QString m_searchQuery;
  QList<monitoring::AiDeviceListItem> m_devices;
  QList<monitoring::AiDeviceListItem> m_filteredDevices;
  std::optional<monitoring::AiDeviceListItem> m_selectedDevice;
  std::optional<monitoring::AiDeviceDetailData> m_selectedChartData;
  QHash<QString, monitoring::AiDeviceDetailData> m_chartDataCache;
  QStringList m_compareDeviceKeys;
  QSet<QString> m_compareLoadingKeys;
  bool m_compareMode = false;
  bool m_isLoading = false;
  bool m_isChartLoading = false;
  std::optional<QString> m_errorMessage;
  QString m_viewMode = QStringLiteral("list");
  DeviceProtocolView m_protocolView = DeviceProtocolView::veltro;
  std::optional<monitoring::Hj212DeviceDashboard> m_hj212Dashboard;
  bool m_isHj212Loading = false;
  std::optional<QString> m_hj212ErrorMessage;
  std::optional<QString> m_selectedHj212Mn;
  monitoring::Hj212ModelType m_selectedHj212Model = monitoring::Hj212ModelType::trend;
  monitoring::AiDeviceMapConfig m_mapConfig;
  QList<monitoring::AiDeviceMapPoint> m_mapPoints;
  std::optional<QString> m_mapMessage;
  bool m_mapLoading = false;
  quint64 m_mapSerial = 0;
  std::function<void()> m_mapLoader;
  QTimer *m_refreshTimer = nullptr;
  // Newest request of each kind; an answer with an older number is dropped.
  quint64 m_listSerial = 0;
  quint64 m_chartSerial = 0;
  quint64 m_hj212Serial = 0;
  QHash<QString, quint64> m_compareSerials;
  quint64 m_nextSerial = 0;
  // Last members: the scope's guards die before the rest of the state.
  async::Generation m_scopeGeneration;
};

}  // namespace veltro::devices
