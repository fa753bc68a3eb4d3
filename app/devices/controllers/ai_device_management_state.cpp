/*
 * Loads the device list, charts, HJ 212 dashboard and map data for one signed-in account and tells
 * the page through changed() when something shown is different. A request runs as a coroutine:
 * before it waits it records a scope guard, the context and a number from one shared counter, and
 * after the wait it compares them again before writing any member. start() takes the first account
 * and _handleAuthChange() later ones, where a new token or context voids the old guards and
 * empties the state. The timer tick and refresh() then reuse the same tasks.
 */
#include "devices/controllers/ai_device_management_state.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "devices/models/ai_device_map_document.h"
#include "api/api_exception.h"
#include "monitoring/monitoring_api.h"

#include <QTimer>

VELTRO_LOG_AREA(lcDeviceManagement, "Devices")

namespace veltro::devices {

using monitoring::AiDeviceDetailData;
using monitoring::AiDeviceListItem;
using monitoring::Hj212DeviceDashboard;
using monitoring::Hj212ModelType;
using monitoring::MonitoringApi;

namespace {

const QString kNotSignedIn = QStringLiteral("请先登录以查看设备");
const QString kListFailed = QStringLiteral("设备加载失败，请重试");
const QString kHj212NotSignedIn = QStringLiteral("请先登录以查看 212 设备");
const QString kHj212Failed = QStringLiteral("监测数据加载失败，请重试");

// Identity is the pair of ids, so two copies with different names or readings still match. The
// list reload relies on this to swap the selected device for its newer copy.
bool sameDevice(const AiDeviceListItem &a, const AiDeviceListItem &b) {
  return a.machineId == b.machineId && a.sensorId == b.sensorId;
}

// "devices": absent or null is an empty list; anything but a list of objects fails the reading.
QList<AiDeviceListItem> readDevices(const Json &data) {
  QList<AiDeviceListItem> list;
  if (!data.is_object()) throw std::runtime_error("devices");
  const auto it = data.find("devices");
  if (it == data.end() || it->is_null()) return list;
  if (!it->is_array()) throw std::runtime_error("devices");
  for (const Json &element : *it) {
    // One bad element fails the whole reading instead of being skipped. The caller parses into a
    // local list, so the devices already shown stay in place.
    if (!element.is_object()) throw std::runtime_error("devices");
    list.append(AiDeviceListItem::fromJson(element));
  }
  return list;
}

}  // namespace

bool shouldAutoRefreshAiDeviceList(const QString &viewMode) { return viewMode != u"map"; }

bool shouldShowHj212ProtocolSelector(const std::optional<Hj212DeviceDashboard> &dashboard) {
  return dashboard && !dashboard->devices.isEmpty();
}

AiDeviceManagementState::AiDeviceManagementState(ClientFactory clients, QObject *parent)
    : QObject(parent), m_clients(std::move(clients)) {
  // Calling an empty std::function throws std::bad_function_call, so a missing factory is replaced
  // here, before start() can use it.
  if (!m_clients) {
    m_clients = [](const std::optional<QString> &token) {
      return api::ApiService(token, api::ApiService::_normalizeBaseUrl());
    };
  }
  // The timer is a child of this object and is deleted with it. It stays idle until a signed-in
  // account starts it.
  m_refreshTimer = new QTimer(this);
  m_refreshTimer->setInterval(kRefreshIntervalMs);
  connect(m_refreshTimer, &QTimer::timeout, this, &AiDeviceManagementState::_onRefreshTick);
}

AiDeviceManagementState::~AiDeviceManagementState() {
  // Suspended requests resume into a dead guard and touch nothing.
  m_scopeGeneration.next();
  // Cancelling comes after the generation step, so a request that wakes up because of it already
  // finds its guard void.
  m_requests.cancelAll();
}

void AiDeviceManagementState::setRefreshIntervalForTesting(int ms) { m_refreshTimer->setInterval(ms); }

// Goes through the filter like a real answer, so the current search applies and a selection
// missing from the new list is dropped.
void AiDeviceManagementState::setDevicesForTesting(QList<AiDeviceListItem> devices) {
  m_devices = std::move(devices);
  _filterDevices();
  Q_EMIT changed();
}

bool AiDeviceManagementState::isRefreshTimerActive() const { return m_refreshTimer->isActive(); }

api::ApiService AiDeviceManagementState::apiService() {
  // Builds a client for the current token when none is stored yet, but unlike api() does not keep
  // it. The request scope is attached to the returned client.
  return (m_apiService ? *m_apiService : m_clients(m_sessionToken)).withScope(&m_requests);
}

MonitoringApi AiDeviceManagementState::api() {
  if (!m_apiService) m_apiService = m_clients(m_sessionToken);
  return MonitoringApi(*m_apiService, m_requests);
}

async::Guard AiDeviceManagementState::scopeGuard() const { return m_scopeGeneration.guard(); }

bool AiDeviceManagementState::_isCurrentScopeRequest(const async::Guard &guard, const AiDeviceManagementState *state,
                                                     const std::optional<QString> &contextId) {
  // The order matters: a void guard can mean the state is already destroyed, and the short circuit
  // then keeps the pointer from being read. Callers likewise test their serial only after this
  // check.
  return guard.holds() && state->m_contextId == contextId;
}

// The pointer leads into m_devices and is valid only until that list changes; null means no device
// has the key. Copy the device before doing anything that may emit changed() or reload.
const AiDeviceListItem *AiDeviceManagementState::_deviceByKey(const QString &key) const {
  for (const AiDeviceListItem &device : m_devices) {
    if (device.key() == key) return &device;
  }
  return nullptr;
}

// ---- account ----

void AiDeviceManagementState::start(const DeviceAccountScope &scope) {
  // Only the first call counts; later account changes have to come through _handleAuthChange().
  if (m_started) return;
  m_started = true;
  m_signedIn = scope.signedIn;
  m_sessionToken = scope.token;
  m_contextId = scope.contextId;
  m_apiService = m_clients(m_sessionToken);
  if (m_signedIn) {
    _fetchAiDevices();
    _fetchHj212Dashboard();
    _startRefreshTimer();
  }
  Q_EMIT changed();
}

void AiDeviceManagementState::_handleAuthChange(const DeviceAccountScope &scope) {
  if (!m_started) {
    start(scope);
    return;
  }
  // Compared before the members are overwritten below, otherwise the change could no longer be
  // seen.
  const bool scopeChanged = scope.token != m_sessionToken || scope.contextId != m_contextId;
  m_apiService = m_clients(scope.token);
  m_sessionToken = scope.token;
  m_signedIn = scope.signedIn;
  if (scopeChanged) {
    m_contextId = scope.contextId;
    // Voids the guards of requests still under way. The context comparison alone would miss a new
    // token within the same context.
    m_scopeGeneration.next();
    _clearDeviceScopeState();
  }
  if (!m_signedIn) {
    _stopRefreshTimer();
    _clearDeviceScopeState(true);
    return;
  }
  // With an unchanged scope, a notification loads again only what is absent and not already
  // loading, so repeated notifications do not pile up requests.
  if (scopeChanged || (m_devices.isEmpty() && !m_isLoading)) _fetchAiDevices();
  if (scopeChanged || (!m_hj212Dashboard && !m_isHj212Loading)) _fetchHj212Dashboard();
  // setViewMode() loads the map only on a switch to it, so a map that is already open must be
  // loaded again here for the new scope.
  if (scopeChanged && m_viewMode == u"map") loadMapData();
  // Starting a running QTimer restarts it, so the next tick comes a full interval after this
  // notification.
  _startRefreshTimer();
  Q_EMIT changed();
}

// The loading flags are reset here because a request dropped by its guard returns without clearing
// its own. View mode, HJ 212 model, map configuration and the serial counters are kept.
void AiDeviceManagementState::_clearDeviceScopeState(bool clearSearch) {
  m_devices.clear();
  m_filteredDevices.clear();
  m_selectedDevice.reset();
  m_selectedChartData.reset();
  m_chartDataCache.clear();
  m_compareDeviceKeys.clear();
  m_compareLoadingKeys.clear();
  m_compareSerials.clear();
  m_compareMode = false;
  m_errorMessage.reset();
  m_hj212Dashboard.reset();
  m_hj212ErrorMessage.reset();
  m_protocolView = DeviceProtocolView::veltro;
  m_selectedHj212Mn.reset();
  m_mapPoints.clear();
  m_mapMessage.reset();
  m_mapLoading = false;
  m_isLoading = false;
  m_isChartLoading = false;
  m_isHj212Loading = false;
  // Only a sign-out empties the search. After a mere scope change the query stays and filters the
  // new account's devices.
  if (clearSearch && !m_searchQuery.isEmpty()) {
    m_searchQuery.clear();
    Q_EMIT searchTextReset(QString());
  }
  Q_EMIT changed();
}

// ---- device list ----

void AiDeviceManagementState::_fetchAiDevices(bool isRefreshing) {
  async::runDetached(lcDeviceManagement, fetchAiDevicesTask(isRefreshing));
}

QCoro::Task<> AiDeviceManagementState::fetchAiDevicesTask(bool isRefreshing) {
  if (!m_signedIn) {
    m_devices.clear();
    m_filteredDevices.clear();
    m_selectedDevice.reset();
    m_selectedChartData.reset();
    m_isLoading = false;
    m_errorMessage = kNotSignedIn;
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = scopeGuard();
  const std::optional<QString> contextId = m_contextId;
  // If a reload takes number 8 while request 5 is still waiting, m_listSerial is 8 and the answer
  // to 5 is dropped, whichever arrives first.
  const quint64 serial = m_listSerial = ++m_nextSerial;
  // The loading state appears only when there is nothing to show; otherwise the old list stays up
  // until the answer arrives.
  if (!isRefreshing && m_devices.isEmpty()) {
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();
  }
  try {
    const Json data = co_await api().getAiDevices(contextId);
    if (!_isCurrentScopeRequest(guard, this, contextId) || serial != m_listSerial) co_return;
    QList<AiDeviceListItem> devices = readDevices(data);
    m_devices = std::move(devices);
    m_isLoading = false;
    m_errorMessage.reset();
    _filterDevices();
    // _filterDevices() has just dropped a selection that is gone or filtered out. A surviving one
    // is replaced by its new copy; without one, the first filtered device is chosen.
    if (m_selectedDevice) {
      for (const AiDeviceListItem &device : m_devices) {
        if (sameDevice(device, *m_selectedDevice)) m_selectedDevice = device;
      }
    } else if (!m_filteredDevices.isEmpty()) {
      selectFirstAfterFrame();
    }
    Q_EMIT changed();
  } catch (...) {
    if (!_isCurrentScopeRequest(guard, this, contextId) || serial != m_listSerial) co_return;
    bool authFailure = false;
    try {
      // Rethrows the current exception only to learn its type. An authentication failure also
      // stops the timer, since further ticks would repeat the same token; other failures leave it
      // running to try again.
      throw;
    } catch (const api::AuthException &) {
      authFailure = true;
    } catch (...) {
    }
    m_errorMessage = kListFailed;
    m_isLoading = false;
    if (authFailure) _stopRefreshTimer();
    Q_EMIT changed();
  }
}

void AiDeviceManagementState::selectFirstAfterFrame() {
  const async::Guard guard = scopeGuard();
  // Runs once control is back in the event loop. By then the scope, selection or filter may have
  // changed, so all three are checked again.
  QTimer::singleShot(0, this, [this, guard] {
    if (!guard || m_selectedDevice || m_filteredDevices.isEmpty()) return;
    _selectDevice(m_filteredDevices.first());
  });
}

// Matches a part of the name, ignoring case: the query "Pump" finds "pump-02". Call it after every
// change to m_devices or m_searchQuery, as m_filteredDevices is a separate copy.
void AiDeviceManagementState::_filterDevices() {
  if (m_searchQuery.isEmpty()) {
    m_filteredDevices = m_devices;
  } else {
    const QString query = m_searchQuery.toLower();
    m_filteredDevices.clear();
    for (const AiDeviceListItem &device : m_devices) {
      if (device.name.toLower().contains(query)) m_filteredDevices.append(device);
    }
  }
  if (m_selectedDevice) {
    bool kept = false;
    for (const AiDeviceListItem &device : m_filteredDevices) kept = kept || sameDevice(device, *m_selectedDevice);
    if (!kept) {
      m_selectedDevice.reset();
      m_selectedChartData.reset();
      // The dropped request will not clear this flag, so it is cleared here. With chart request 7
      // waiting, the serial becomes 8 and answer 7 no longer matches.
      m_isChartLoading = false;
      ++m_chartSerial;  // its chart answer no longer has a place
    }
  }
}

void AiDeviceManagementState::_onSearchChanged(const QString &text) {
  const QString query = text.trimmed();
  // Compared after trimming, so typing a trailing space neither filters nor redraws.
  if (query == m_searchQuery) return;
  m_searchQuery = query;
  _filterDevices();
  Q_EMIT changed();
}

// ---- charts ----

void AiDeviceManagementState::_selectDevice(const AiDeviceListItem &device) {
  m_selectedDevice = device;
  m_isChartLoading = true;
  // The previous device's chart must not appear under the new selection. The cache is not
  // consulted; a chart loaded before is requested again.
  m_selectedChartData.reset();
  Q_EMIT changed();
  _fetchChartData(device);
}

void AiDeviceManagementState::_fetchChartData(const AiDeviceListItem &device, bool isRefreshing) {
  async::runDetached(lcDeviceManagement, fetchChartDataTask(device, isRefreshing));
}

// The device is taken by value because the coroutine outlives the call, and a reference into a
// device list could dangle after a reload.
QCoro::Task<> AiDeviceManagementState::fetchChartDataTask(AiDeviceListItem device, bool isRefreshing) {
  const async::Guard guard = scopeGuard();
  const std::optional<QString> contextId = m_contextId;
  const quint64 serial = m_chartSerial = ++m_nextSerial;
  if (!isRefreshing) {
    m_isChartLoading = true;
    Q_EMIT changed();
  }
  try {
    const Json data = co_await api().getAiDeviceDetails(device.machineId, device.sensorId, true, contextId);
    if (!_isCurrentScopeRequest(guard, this, contextId) || serial != m_chartSerial) co_return;
    AiDeviceDetailData chart = AiDeviceDetailData::fromJson(data);
    // The cache is filled whatever is selected now, which also spares compare mode a request for
    // this device. The shown chart changes only if the device is still the selected one.
    m_chartDataCache.insert(device.key(), chart);
    if (m_selectedDevice && sameDevice(*m_selectedDevice, device)) {
      m_selectedChartData = std::move(chart);
      m_isChartLoading = false;
    }
    Q_EMIT changed();
  } catch (...) {
    if (!_isCurrentScopeRequest(guard, this, contextId) || serial != m_chartSerial) co_return;
    if (m_selectedDevice && sameDevice(*m_selectedDevice, device)) {
      m_selectedChartData.reset();
      m_isChartLoading = false;
      Q_EMIT changed();
    }
  }
}

void AiDeviceManagementState::_ensureCompareChartData(const AiDeviceListItem &device) {
  const QString key = device.key();
  // A cached or already loading device is not requested again. The key is inserted before the task
  // starts, so a second call sees it.
  if (m_chartDataCache.contains(key) || m_compareLoadingKeys.contains(key)) return;
  m_compareLoadingKeys.insert(key);
  Q_EMIT changed();
  async::runDetached(lcDeviceManagement, ensureCompareTask(device));
}

QCoro::Task<> AiDeviceManagementState::ensureCompareTask(AiDeviceListItem device) {
  const QString key = device.key();
  const async::Guard guard = scopeGuard();
  const std::optional<QString> contextId = m_contextId;
  const quint64 serial = ++m_nextSerial;
  // Serials are kept per device, so several compare loads can run side by side: numbers 11 and 12
  // for two devices are both accepted.
  m_compareSerials.insert(key, serial);
  std::optional<AiDeviceDetailData> chart;
  try {
    const Json data = co_await api().getAiDeviceDetails(device.machineId, device.sensorId, true, contextId);
    if (_isCurrentScopeRequest(guard, this, contextId)) chart = AiDeviceDetailData::fromJson(data);
  } catch (...) {
    // Compare data that fails is simply absent until the device is chosen again.
  }
  // After the state was cleared the key is missing and value() gives 0, which never matches
  // because serials start at 1.
  if (!_isCurrentScopeRequest(guard, this, contextId) || m_compareSerials.value(key) != serial) co_return;
  if (chart) m_chartDataCache.insert(key, *chart);
  // The mark is removed after a failure too; otherwise the device would count as loading and could
  // not be requested again.
  m_compareLoadingKeys.remove(key);
  m_compareSerials.remove(key);
  Q_EMIT changed();
}

void AiDeviceManagementState::_toggleCompareMode() {
  m_compareMode = !m_compareMode;
  if (m_compareMode) {
    std::optional<AiDeviceListItem> base = m_selectedDevice;
    if (!base && !m_filteredDevices.isEmpty()) base = m_filteredDevices.first();
    // Seeds the comparison only when it is empty. Leaving compare mode keeps the chosen keys, so
    // entering it again continues with them.
    if (base && m_compareDeviceKeys.isEmpty()) m_compareDeviceKeys.append(base->key());
  }
  Q_EMIT changed();
  if (!m_compareMode) return;
  // Loops over a copy, and copies each device below, because _ensureCompareChartData() emits
  // changed() and a receiver may alter the lists meanwhile. Keys without a listed device are
  // skipped.
  const QStringList keys = m_compareDeviceKeys;
  for (const QString &key : keys) {
    if (const AiDeviceListItem *device = _deviceByKey(key)) _ensureCompareChartData(AiDeviceListItem(*device));
  }
}

void AiDeviceManagementState::_toggleCompareDevice(const AiDeviceListItem &device) {
  const QString key = device.key();
  // A removal count above zero means the device was chosen, so this call takes it out. Its cached
  // chart stays for the next time.
  if (m_compareDeviceKeys.removeAll(key) > 0) {
    Q_EMIT changed();
    return;
  }
  m_compareDeviceKeys.append(key);
  Q_EMIT changed();
  _ensureCompareChartData(device);
}

// ---- HJ 212 ----

void AiDeviceManagementState::_fetchHj212Dashboard(bool isRefreshing) {
  async::runDetached(lcDeviceManagement, fetchHj212Task(isRefreshing));
}

QCoro::Task<> AiDeviceManagementState::fetchHj212Task(bool isRefreshing) {
  if (!m_signedIn) {
    m_hj212Dashboard.reset();
    m_hj212ErrorMessage = kHj212NotSignedIn;
    m_isHj212Loading = false;
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = scopeGuard();
  const std::optional<QString> contextId = m_contextId;
  const quint64 serial = m_hj212Serial = ++m_nextSerial;
  if (!isRefreshing && !m_hj212Dashboard) {
    m_isHj212Loading = true;
    m_hj212ErrorMessage.reset();
    Q_EMIT changed();
  }
  try {
    const Json data =
        co_await api().getHj212DeviceDashboard(contextId, m_selectedHj212Mn.value_or(QString()), m_selectedHj212Model);
    if (!_isCurrentScopeRequest(guard, this, contextId) || serial != m_hj212Serial) co_return;
    Hj212DeviceDashboard dashboard = Hj212DeviceDashboard::fromJson(data);
    // The station named by the answer is adopted; if it names none, the earlier choice stays.
    // Without stations shouldShowHj212ProtocolSelector() is false, so the view returns to the
    // device list side.
    if (!dashboard.devices.isEmpty()) {
      if (dashboard.selectedMn) m_selectedHj212Mn = dashboard.selectedMn;
    } else {
      m_protocolView = DeviceProtocolView::veltro;
      m_selectedHj212Mn.reset();
    }
    m_hj212Dashboard = std::move(dashboard);
    m_hj212ErrorMessage.reset();
    m_isHj212Loading = false;
    Q_EMIT changed();
  } catch (...) {
    if (!_isCurrentScopeRequest(guard, this, contextId) || serial != m_hj212Serial) co_return;
    m_hj212ErrorMessage = kHj212Failed;
    m_isHj212Loading = false;
    Q_EMIT changed();
  }
}

void AiDeviceManagementState::_selectHj212Device(const QString &mn) {
  // Stored before the fetch, because the task reads station and model from the members when it
  // builds its request.
  m_selectedHj212Mn = mn;
  Q_EMIT changed();
  _fetchHj212Dashboard();
}

void AiDeviceManagementState::_selectHj212Model(Hj212ModelType model) {
  m_selectedHj212Model = model;
  Q_EMIT changed();
  _fetchHj212Dashboard();
}

void AiDeviceManagementState::setProtocolView(DeviceProtocolView view) {
  if (view == m_protocolView) return;
  m_protocolView = view;
  Q_EMIT changed();
  if (view == DeviceProtocolView::hj212 && !m_hj212Dashboard) _fetchHj212Dashboard();
}

void AiDeviceManagementState::setViewMode(const QString &mode) {
  if (mode == m_viewMode) return;
  m_viewMode = mode;
  Q_EMIT changed();
  if (mode == u"map") loadMapData();
}

void AiDeviceManagementState::loadMapData() {
  if (m_mapLoader) {
    m_mapLoader();
    return;
  }
  async::runDetached(lcDeviceManagement, loadMapTask());
}

QCoro::Task<> AiDeviceManagementState::loadMapTask() {
  if (!m_signedIn) {
    m_mapPoints.clear();
    m_mapLoading = false;
    m_mapMessage = QStringLiteral("请先登录以查看地图");
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = scopeGuard();
  const std::optional<QString> contextId = m_contextId;
  const quint64 serial = m_mapSerial = ++m_nextSerial;
  m_mapLoading = true;
  m_mapMessage.reset();
  Q_EMIT changed();
  // Used after each of the two waits, since scope or serial can change during either one.
  const auto current = [&] { return _isCurrentScopeRequest(guard, this, contextId) && serial == m_mapSerial; };
  try {
    const monitoring::AiDeviceMapConfig config = monitoring::AiDeviceMapConfig::fromJson(co_await api().getAiDeviceMapConfig());
    if (!current()) co_return;
    std::optional<QString> message;
    Json data = Json::object();
    // A failure here costs only the points: the configuration is still stored and the message
    // explains the gap. A failed configuration request ends in the outer handler instead.
    try {
      data = co_await api().getAiDeviceMapPoints(contextId);
    } catch (...) {
      message = QStringLiteral("设备点位加载失败：请重试");
    }
    if (!current()) co_return;
    QList<monitoring::AiDeviceMapPoint> points;
    for (const Json &element : extractMapPayloadList(data, {QStringLiteral("points"), QStringLiteral("devices"),
                                                            QStringLiteral("data"), QStringLiteral("items")})) {
      // Elements that are not objects are skipped, unlike in readDevices(), where one fails the
      // whole list.
      if (element.is_object()) points.append(monitoring::AiDeviceMapPoint::fromJson(element));
    }
    // Configuration, points and message are written together after both waits, so the page never
    // sees a half-loaded map.
    m_mapConfig = config;
    m_mapPoints = std::move(points);
    m_mapMessage = message;
    m_mapLoading = false;
    Q_EMIT changed();
  } catch (...) {
    if (!current()) co_return;
    m_mapMessage = QStringLiteral("地图加载失败，请重试");
    m_mapLoading = false;
    Q_EMIT changed();
  }
}

// ---- refresh ----

void AiDeviceManagementState::_startRefreshTimer() { m_refreshTimer->start(); }

void AiDeviceManagementState::_stopRefreshTimer() { m_refreshTimer->stop(); }

void AiDeviceManagementState::_onRefreshTick() {
  if (!m_signedIn) {
    _stopRefreshTimer();
    return;
  }
  // The timer keeps running while the map is open, so refreshing resumes at the next tick after
  // leaving it. In the HJ 212 view the view mode does not matter: list, selected chart and
  // dashboard are all fetched.
  if (m_protocolView == DeviceProtocolView::veltro && !shouldAutoRefreshAiDeviceList(m_viewMode)) return;
  _fetchAiDevices(true);
  if (m_selectedDevice) _fetchChartData(*m_selectedDevice, true);
  if (m_protocolView == DeviceProtocolView::hj212) _fetchHj212Dashboard(true);
}

QCoro::Task<> AiDeviceManagementState::refresh() {
  if (!m_signedIn) co_return;
  // The state may be destroyed during a wait, so this is checked before members are read again. It
  // follows the object rather than the account scope.
  const async::Guard alive(this);
  if (m_protocolView == DeviceProtocolView::hj212) {
    co_await fetchHj212Task(true);
    co_return;
  }
  // Loaded in this view too, because the dashboard decides whether the protocol selector is
  // offered.
  co_await fetchHj212Task(true);
  if (!alive) co_return;
  if (m_viewMode == u"map") {
    co_await loadMapTask();
    co_return;
  }
  co_await fetchAiDevicesTask(false);
  // The selection is read only after the list has loaded, as that reload can drop or replace it.
  if (!alive || !m_selectedDevice) co_return;
  co_await fetchChartDataTask(*m_selectedDevice, true);
}

}  // namespace veltro::devices
