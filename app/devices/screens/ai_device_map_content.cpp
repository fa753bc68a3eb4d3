/*
 * Loads the device map's configuration, points, heat cells and fences for one account identity and
 * shows them as a map, layer switches, counts and a device list. AiDeviceMapContentState owns the
 * data: each load takes the current account generation and a new serial number, and its results
 * are kept only if both and the identity still match at the end. AiDeviceMapContent starts the
 * state after its first show, redraws from it on every changed signal and opens the dialog that
 * fits a device's source. AiDeviceMapPage frames that body with a title bar and a refresh button.
 * loadEnded marks the end of a load for whoever waits on it, and it follows the changed signal
 * that carries the result.
 */
#include "devices/screens/ai_device_map_content.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/models/organization_workspace.h"
#include "devices/models/ai_device_map_document.h"
#include "account/providers/auth_provider.h"
#include "devices/screens/devices_routes.h"
#include "devices/screens/devices_screens_log.h"
#include "monitoring/monitoring_api.h"
#include "devices/widgets/ai_device_detail_dialog.h"
#include "devices/widgets/ai_device_map_hosts.h"
#include "devices/widgets/ai_device_map_static_preview.h"
#include "devices/widgets/device_view_elements.h"
#include "devices/widgets/hj212_map_device_dialog.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/clear_layout.h"
#include "kit/dialog_host.h"
#include "kit/icons.h"
#include "kit/progress_ring.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

using monitoring::AiDeviceGeofence;
using monitoring::AiDeviceHeatmapPoint;
using monitoring::AiDeviceMapPoint;

namespace {

// For a load that fails as a whole, such as when the configuration cannot be read. A single failed
// layer gets its own line in the message instead.
const QString kMapFailed = QStringLiteral("地图加载失败，请重试");

// Shared by map points and heat cells, which both offer isHj212(). The return after the switch
// covers a value outside the enum, which then filters nothing out.
template <typename T>
bool matchesSource(MapDeviceSourceFilter filter, const T &item) {
  switch (filter) {
    case MapDeviceSourceFilter::all:
      return true;
    case MapDeviceSourceFilter::veltro:
      return !item.isHj212();
    case MapDeviceSourceFilter::hj212:
      return item.isHj212();
  }
  return true;
}

// The reverse of the mapping in the source selector's handler. These keys must stay equal to the
// segment values made in renderSwitches(), or the chosen button would not be marked.
QString filterKey(MapDeviceSourceFilter filter) {
  switch (filter) {
    case MapDeviceSourceFilter::veltro:
      return QStringLiteral("veltro");
    case MapDeviceSourceFilter::hj212:
      return QStringLiteral("hj212");
    case MapDeviceSourceFilter::all:
      break;
  }
  return QStringLiteral("all");
}

// Wraps a ready value as a task, so a layer that needs no request can pass through _loadMapLayer
// like the others. The value is taken by copy because a coroutine keeps its parameters in its own
// frame.
QCoro::Task<Json> completed(Json value) { co_return value; }

}  // namespace

// ---- state ----

AiDeviceMapContentState::AiDeviceMapContentState(ClientFactory clients, QObject *parent)
    : QObject(parent), m_clients(std::move(clients)) {
  // With this fallback in place m_clients can be called everywhere below without a null check.
  if (!m_clients) {
    m_clients = [](const std::optional<QString> &token) {
      return api::ApiService(token, api::ApiService::_normalizeBaseUrl());
    };
  }
}

AiDeviceMapContentState::~AiDeviceMapContentState() = default;

// Before start() has made a client this builds one from the stored token, so a dialog can ask for
// it at any time.
api::ApiService AiDeviceMapContentState::apiService() const {
  return m_apiService ? *m_apiService : m_clients(m_token);
}

bool AiDeviceMapContentState::isPersonal() const {
  return account::isPersonalDeviceMapIdentityContext(m_identityContextId);
}

void AiDeviceMapContentState::start(const DeviceMapScope &scope) {
  m_apiService = m_clients(scope.token);
  m_token = scope.token;
  // Normalized before it is stored, so that _handleAuthChange() compares like with like and two
  // spellings of one identity do not cause a reload.
  m_identityContextId = account::normalizeDeviceMapIdentityContextId(scope.identityContextId);
  if (!scope.signedIn || !scope.token) {
    m_loading = false;
    m_message = QStringLiteral("请先登录以查看地图");
    // The state is complete before changed goes out, and loadEnded comes last, so a waiting
    // refresh is released only after the message has been drawn. No request is sent on this path.
    Q_EMIT changed();
    Q_EMIT loadEnded();
    return;
  }
  loadMapData();
}

void AiDeviceMapContentState::_handleAuthChange(const DeviceMapScope &scope) {
  const std::optional<QString> contextId = account::normalizeDeviceMapIdentityContextId(scope.identityContextId);
  // The account notifies for many reasons. If neither the token nor the identity changed, the
  // loaded map, the filter and the user's view stay as they are.
  if (scope.token == m_token && contextId == m_identityContextId) return;
  m_token = scope.token;
  m_identityContextId = contextId;
  // Both counters move on, so a load still in flight for the former account fails
  // _isCurrentMapRequest() when its answers come and cannot write into the new account's map.
  ++m_authGeneration;
  ++m_requestSerial;
  m_apiService = m_clients(m_token);
  // The former account's devices are dropped and changed is emitted before the new load begins, so
  // they leave the screen at once and not only when the new answers arrive.
  m_points.clear();
  m_heatmapPoints.clear();
  m_geofences.clear();
  m_message.reset();
  m_loading = true;
  // The new account may have no device of the chosen source, so the choice does not carry over.
  m_sourceFilter = MapDeviceSourceFilter::all;
  Q_EMIT changed();
  if (!scope.signedIn || !scope.token) {
    m_loading = false;
    m_message = QStringLiteral("请先登录以查看地图");
    Q_EMIT changed();
    Q_EMIT loadEnded();
    return;
  }
  loadMapData();
}

// Tells whether a load is still the one whose result counts. Example: one load runs with serial 4
// and a refresh starts serial 5; when the first one ends, 4 no longer equals 5 and its result is
// thrown away, even if it arrives last.
bool AiDeviceMapContentState::_isCurrentMapRequest(quint64 authGeneration, quint64 requestSerial,
                                                   const std::optional<QString> &identityContextId) const {
  return authGeneration == m_authGeneration && requestSerial == m_requestSerial &&
         identityContextId == m_identityContextId;
}

// Returns at once; the outcome is told through changed and loadEnded. Calling it during a load is
// allowed, as the newer one takes over.
void AiDeviceMapContentState::loadMapData() { async::runDetached(lcDevicesScreens, loadMapDataTask()); }

// Turns any failure into a result with an error text, so awaiting a layer does not throw and one
// failed layer cannot take the other two down. It touches no member, so a late answer can finish
// here even after the state is destroyed.
QCoro::Task<MapLayerResult> AiDeviceMapContentState::_loadMapLayer(QString label, QCoro::Task<Json> request) {
  try {
    Json data = co_await std::move(request);
    co_return MapLayerResult{label, std::move(data), std::nullopt};
  } catch (...) {
    co_return MapLayerResult{label, std::nullopt, QStringLiteral("请重试")};
  }
}

QCoro::Task<> AiDeviceMapContentState::loadMapDataTask() {
  // Taken before the first await. After each suspension the state may be gone, so the guard has to
  // be asked before any member is touched.
  const async::Guard alive = m_alive.guard();
  const quint64 g = m_authGeneration;
  // Each load takes a new serial, which makes all earlier ones outdated from here on, even if this
  // one ends early for want of an identity.
  const quint64 r = ++m_requestSerial;
  // A copy, because m_identityContextId can change while the requests are out. All three layers
  // must be asked for the same identity.
  const std::optional<QString> c = m_identityContextId;
  // Ends the load for whoever waits on it (the page's refresh gesture), unless the state is gone.
  const auto ended = [this, alive] {
    if (alive.holds()) Q_EMIT loadEnded();
  };
  // Without an identity there is nothing to ask for. The former points are left in place and the
  // message explains the state.
  if (!c) {
    m_loading = false;
    m_message = QStringLiteral("当前身份暂不可用");
    Q_EMIT changed();
    ended();
    co_return;
  }
  m_loading = true;
  m_message.reset();
  Q_EMIT changed();
  // A load can be asked for before start() has made the client, for example by the refresh button;
  // it then uses the token stored so far.
  if (!m_apiService) m_apiService = m_clients(m_token);
  const monitoring::MonitoringApi api(*m_apiService, m_requests);
  // The guard comes first in the test, since the counters may only be read while the state still
  // exists.
  const auto current = [&] { return alive.holds() && _isCurrentMapRequest(g, r, c); };
  try {
    const Json configData = co_await api.getAiDeviceMapConfig();
    if (!alive.holds()) co_return;
    // Thrown into the catch below: without a configuration there is no map to draw, so this fails
    // the whole load, unlike a layer.
    if (!configData.is_object()) throw std::runtime_error("map configuration is not an object");
    const monitoring::AiDeviceMapConfig config = monitoring::AiDeviceMapConfig::fromJson(configData);
    // The three layers run together; a fence request goes out only in the personal space.
    QCoro::Task<MapLayerResult> pointsTask = _loadMapLayer(QStringLiteral("设备点位"), api.getAiDeviceMapPoints(c));
    QCoro::Task<MapLayerResult> heatTask = _loadMapLayer(QStringLiteral("热力图"), api.getAiDeviceMapHeatmap(c));
    // Outside the personal space an empty fence list stands in for the answer. The layer then
    // counts as loaded and adds no failure line.
    QCoro::Task<MapLayerResult> fenceTask =
        account::isPersonalDeviceMapIdentityContext(c)
            ? _loadMapLayer(QStringLiteral("电子围栏"), api.getAiDeviceMapGeofences(c))
            : _loadMapLayer(QStringLiteral("电子围栏"), completed(Json{{"geofences", Json::array()}}));
    // All three are already running here, since a QCoro task starts when it is called. The awaits
    // only collect the results, so the wait lasts about as long as the slowest request and not the
    // sum of the three.
    const MapLayerResult pointsLayer = co_await std::move(pointsTask);
    const MapLayerResult heatLayer = co_await std::move(heatTask);
    const MapLayerResult fenceLayer = co_await std::move(fenceTask);
    // Asked once, after the last await. From here to the end nothing suspends, so the answer stays
    // true while the members are written. An outdated load still reports its end, so whoever waits
    // on it is not left hanging.
    if (!current()) {
      ended();
      co_return;
    }
    // A failed layer has no data, so an empty object is searched in its place; its error is told
    // separately in the message. The keys are the field names under which each layer's list may
    // stand.
    const auto listOf = [](const MapLayerResult &layer, const QStringList &keys) {
      return extractMapPayloadList(layer.data.value_or(Json::object()), keys);
    };
    // The lists are built in locals first. If an element cannot be converted and throws, the
    // members still hold the former load's data as a whole instead of a mix of old and new.
    // Elements that are not objects are passed over.
    QList<AiDeviceMapPoint> points;
    for (const Json &element : listOf(pointsLayer, {QStringLiteral("points"), QStringLiteral("devices"),
                                                    QStringLiteral("data"), QStringLiteral("items")})) {
      if (element.is_object()) points.append(AiDeviceMapPoint::fromJson(element));
    }
    QList<AiDeviceHeatmapPoint> cells;
    for (const Json &element :
         listOf(heatLayer, {QStringLiteral("heatmap"), QStringLiteral("heatmap_points"), QStringLiteral("points"),
                            QStringLiteral("data"), QStringLiteral("items")})) {
      if (element.is_object()) cells.append(AiDeviceHeatmapPoint::fromJson(element));
    }
    QList<AiDeviceGeofence> fences;
    for (const Json &element : listOf(fenceLayer, {QStringLiteral("geofences"), QStringLiteral("fences"),
                                                   QStringLiteral("items"), QStringLiteral("data")})) {
      if (element.is_object()) fences.append(AiDeviceGeofence::fromJson(element));
    }
    // One line for each failed layer: if only the heat map fails, the message is "热力图加载失败：请重试",
    // and the points and fences are still shown. With no failure it stays empty and is stored as
    // none.
    QStringList lines;
    for (const MapLayerResult *layer : {&pointsLayer, &heatLayer, &fenceLayer}) {
      if (layer->error) lines << layer->label + QStringLiteral("加载失败：") + *layer->error;
    }
    const QString message = lines.join(QLatin1Char('\n'));
    m_config = config;
    m_points = std::move(points);
    m_heatmapPoints = std::move(cells);
    m_geofences = std::move(fences);
    // Checks m_points, as the local list has been moved from by now. If 212 was chosen and the new
    // data holds no 212 device, its button disappears from the selector, so the filter returns to
    // all instead of showing an empty list.
    if (!_hasSource(m_sourceFilter, m_points)) m_sourceFilter = MapDeviceSourceFilter::all;
    m_message = message.isEmpty() ? std::nullopt : std::optional<QString>(message);
    m_loading = false;
    Q_EMIT changed();
    ended();
  } catch (...) {
    // The exception may have come after the state was destroyed, so the guard is asked before
    // anything else.
    if (!alive.holds()) co_return;
    // A failure of an outdated load must not put its message over a newer load. For the current
    // one the former points stay and only the message and the loading flag change.
    if (_isCurrentMapRequest(g, r, c)) {
      m_message = kMapFailed;
      m_loading = false;
      Q_EMIT changed();
    }
    ended();
  }
}

void AiDeviceMapContentState::setSourceFilter(MapDeviceSourceFilter filter) {
  // Choosing the same source again causes no redraw.
  if (m_sourceFilter == filter) return;
  m_sourceFilter = filter;
  Q_EMIT changed();
}

void AiDeviceMapContentState::setShowPoints(bool on) {
  m_showPoints = on;
  Q_EMIT changed();
}

void AiDeviceMapContentState::setShowTracks(bool on) {
  m_showTracks = on;
  Q_EMIT changed();
}

void AiDeviceMapContentState::setShowHeatmap(bool on) {
  m_showHeatmap = on;
  Q_EMIT changed();
}

void AiDeviceMapContentState::setShowFences(bool on) {
  m_showFences = on;
  Q_EMIT changed();
}

// Applies the source choice alone. visibleMapPoints() adds the layer switch on top, so the device
// list stays complete while the points are hidden on the map.
QList<AiDeviceMapPoint> AiDeviceMapContentState::filteredMapPoints() const {
  QList<AiDeviceMapPoint> out;
  for (const AiDeviceMapPoint &point : m_points) {
    if (matchesSource(m_sourceFilter, point)) out.append(point);
  }
  return out;
}

QList<AiDeviceMapPoint> AiDeviceMapContentState::visibleMapPoints() const {
  return m_showPoints ? filteredMapPoints() : QList<AiDeviceMapPoint>{};
}

QList<AiDeviceHeatmapPoint> AiDeviceMapContentState::filteredHeatmapPoints() const {
  QList<AiDeviceHeatmapPoint> out;
  for (const AiDeviceHeatmapPoint &cell : m_heatmapPoints) {
    if (matchesSource(m_sourceFilter, cell)) out.append(cell);
  }
  return out;
}

QList<AiDeviceHeatmapPoint> AiDeviceMapContentState::visibleHeatmapPoints() const {
  return m_showHeatmap ? filteredHeatmapPoints() : QList<AiDeviceHeatmapPoint>{};
}

// Fences have no source, so the source filter does not touch them; only the switch and their own
// active flag count.
QList<AiDeviceGeofence> AiDeviceMapContentState::visibleGeofences() const {
  QList<AiDeviceGeofence> out;
  if (!m_showFences) return out;
  for (const AiDeviceGeofence &fence : m_geofences) {
    if (fence.active) out.append(fence);
  }
  return out;
}

// Independent of the fence switch, so the summary keeps telling how many fences are active while
// they are hidden.
int AiDeviceMapContentState::activeFenceCount() const {
  return static_cast<int>(std::count_if(m_geofences.begin(), m_geofences.end(),
                                        [](const AiDeviceGeofence &fence) { return fence.active; }));
}

// Counts over all loaded points and not the filtered ones, so the numbers on the buttons stay the
// same whichever source is chosen.
int AiDeviceMapContentState::_sourceCount(MapDeviceSourceFilter filter) const {
  return static_cast<int>(std::count_if(m_points.begin(), m_points.end(),
                                        [filter](const AiDeviceMapPoint &point) { return matchesSource(filter, point); }));
}

bool AiDeviceMapContentState::_hasSource(MapDeviceSourceFilter filter, const QList<AiDeviceMapPoint> &points) {
  // True even for an empty list, so a load without devices leaves the filter on all.
  if (filter == MapDeviceSourceFilter::all) return true;
  return std::any_of(points.begin(), points.end(),
                     [filter](const AiDeviceMapPoint &point) { return matchesSource(filter, point); });
}

// ---- body ----

namespace {

QLabel *textLabel(const QString &text, QWidget *parent, const QString &objectName = {}) {
  auto *label = new QLabel(text, parent);
  // Device names come from the service. Without this QLabel guesses the format, and a name that
  // looks like markup would be rendered instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

QLabel *boldLabel(const QString &text, QWidget *parent, const QString &objectName = {}) {
  QLabel *label = textLabel(text, parent, objectName);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLabel *iconLabel(const QString &status, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setPixmap(statusIcon(status, 18).pixmap(18, 18));
  label->setFixedSize(kit::tokens::kSmallIconSize, kit::tokens::kSmallIconSize);
  return label;
}

// A small tinted label: the map's source badge and summary chips.
QLabel *badge(const QString &text, const QColor &color, QWidget *parent, const QString &objectName) {
  // Text, fill and border share one colour at different opacity: full, 10 % and 18 %. The HexArgb
  // form carries the opacity into the style sheet; the plain name() would drop it and paint the
  // fill solid.
  QLabel *label = textLabel(text, parent, objectName);
  QColor fill = color;
  fill.setAlphaF(0.10f);
  QColor border = color;
  border.setAlphaF(0.18f);
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                      " padding: 2px 8px; }")
                           .arg(color.name(), fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
  return label;
}

// The point's source: "212监测" in blue for an HJ 212 station, "VELTRO" in the primary colour.
QLabel *sourceBadge(const AiDeviceMapPoint &point, QWidget *parent) {
  if (point.isHj212())
    return badge(QStringLiteral("212监测"), QColor(kit::tokens::kInfoBlue), parent,
                 QStringLiteral("ai-device-map-source-badge"));
  return badge(QStringLiteral("VELTRO"), kit::Theme::current().colors().primary, parent,
               QStringLiteral("ai-device-map-source-badge"));
}

// Joins both ids, because one machine can carry several sensors: machine "M1" with sensor "S2"
// gives "M1-S2". It makes the object names of a tile and its buttons distinct.
QString pointKey(const AiDeviceMapPoint &point) { return point.item.machineId + u'-' + point.item.sensorId; }

QCoro::Task<> showDialog(QDialog *dialog) { co_await kit::DialogHost::exec(dialog); }

}  // namespace

// Builds all the fixed parts once. render() later shows, hides and fills them; only the map
// container and the list tiles are made anew. Width and height are read from the options here, so
// changing them afterwards has no effect.
AiDeviceMapContent::AiDeviceMapContent(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("ai-device-map-content"));
  setMaximumWidth(static_cast<int>(m_options.maxWidth));
  m_state = new AiDeviceMapContentState(m_options.clients, this);
  connect(m_state, &AiDeviceMapContentState::changed, this, &AiDeviceMapContent::render);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // The empty card and m_body are siblings in the root layout, and render() shows exactly one of
  // them.
  m_orgEmpty = new DeviceCard(this);
  m_orgEmpty->setObjectName(QStringLiteral("ai-device-map-org-empty"));
  auto *empty = new QVBoxLayout(m_orgEmpty);
  empty->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace32, kit::tokens::kSpace24, kit::tokens::kSpace32);
  auto *emptyIcon = iconLabel(QStringLiteral("停用"), m_orgEmpty);
  empty->addWidget(emptyIcon, 0, Qt::AlignHCenter);
  empty->addWidget(boldLabel(QStringLiteral("当前组织暂无设备"), m_orgEmpty), 0, Qt::AlignHCenter);
  root->addWidget(m_orgEmpty);

  m_body = new QWidget(this);
  auto *column = new QVBoxLayout(m_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  root->addWidget(m_body);

  auto *mapBox = new DeviceCard(m_body);
  m_mapBox = mapBox;
  mapBox->setObjectName(QStringLiteral("ai-device-map-box"));
  mapBox->setFixedHeight(static_cast<int>(m_options.mapHeight));
  auto *boxLayout = new QVBoxLayout(mapBox);
  boxLayout->setContentsMargins(kit::tokens::kSpace1, kit::tokens::kSpace1, kit::tokens::kSpace1, kit::tokens::kSpace1);
  // The ring shares the box with the map container, which does not exist while the ring is shown,
  // so the fixed height keeps the page from jumping between the two.
  m_mapLoading = new QWidget(mapBox);
  m_mapLoading->setObjectName(QStringLiteral("ai-device-map-loading"));
  auto *ring = new QVBoxLayout(m_mapLoading);
  ring->addWidget(new kit::ProgressRing(32, m_mapLoading), 0, Qt::AlignCenter);
  boxLayout->addWidget(m_mapLoading);
  column->addWidget(mapBox);

  m_sources = new kit::SegmentedButton(m_body);
  m_sources->setObjectName(QStringLiteral("ai-device-map-sources"));
  m_sources->setShowSelectedIcon(false);
  connect(m_sources, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    // An empty selection gives an empty key, which ends in the last branch and shows all sources.
    const QString key = selected.value(0);
    m_state->setSourceFilter(key == u"veltro"  ? MapDeviceSourceFilter::veltro
                             : key == u"hj212" ? MapDeviceSourceFilter::hj212
                                               : MapDeviceSourceFilter::all);
  });
  column->addWidget(m_sources, 0, Qt::AlignLeft);

  m_layers = new QWidget(m_body);
  m_layers->setObjectName(QStringLiteral("ai-device-map-layers"));
  auto *layerRow = new QHBoxLayout(m_layers);
  layerRow->setContentsMargins(0, 0, 0, 0);
  layerRow->setSpacing(kit::tokens::kSpace8);
  // One row for each layer: the key for the object name, the label, and the state's getter and
  // setter. A further layer needs a row here plus its pair of methods in the state.
  struct Toggle {
    const char *key;
    QString label;
    bool (AiDeviceMapContentState::*get)() const;
    void (AiDeviceMapContentState::*set)(bool);
  };
  const Toggle toggles[] = {
      {"points", QStringLiteral("设备点位"), &AiDeviceMapContentState::showPoints, &AiDeviceMapContentState::setShowPoints},
      {"tracks", QStringLiteral("轨迹线"), &AiDeviceMapContentState::showTracks, &AiDeviceMapContentState::setShowTracks},
      {"heatmap", QStringLiteral("热力图"), &AiDeviceMapContentState::showHeatmap, &AiDeviceMapContentState::setShowHeatmap},
      {"fences", QStringLiteral("围栏"), &AiDeviceMapContentState::showFences, &AiDeviceMapContentState::setShowFences},
  };
  for (const Toggle &toggle : toggles) {
    // A filter chip: its check mark shows the layer on.
    auto *button = new kit::Chip(kit::Chip::Kind::Filter, toggle.label, m_layers);
    // renderSwitches() finds the fence chip by this name, so the prefix and the key "fences" must
    // match the text it searches for.
    button->setObjectName(QStringLiteral("ai-device-map-layer-") + QLatin1String(toggle.key));
    // Set before the signal is connected, so taking over the initial value does not call the
    // setter and cause a redraw in the middle of the constructor.
    button->setChecked((m_state->*toggle.get)());
    // The setter is copied out because the table is a local array; a reference to its row would
    // dangle once the constructor returns.
    const auto set = toggle.set;
    connect(button, &QAbstractButton::toggled, this, [this, set](bool on) { (m_state->*set)(on); });
    layerRow->addWidget(button);
  }
  layerRow->addStretch(1);
  column->addWidget(m_layers);

  auto *summary = new QWidget(m_body);
  summary->setObjectName(QStringLiteral("ai-device-map-summary"));
  auto *summaryRow = new QHBoxLayout(summary);
  summaryRow->setContentsMargins(0, 0, 0, 0);
  const QColor neutral = kit::Theme::current().colors().primary;
  m_pointsChip = badge(QString(), neutral, summary, QStringLiteral("ai-device-map-summary-points"));
  m_fencesChip = badge(QString(), neutral, summary, QStringLiteral("ai-device-map-summary-fences"));
  m_heatChip = badge(QString(), neutral, summary, QStringLiteral("ai-device-map-summary-heat"));
  summaryRow->addWidget(m_pointsChip);
  summaryRow->addWidget(m_fencesChip);
  summaryRow->addWidget(m_heatChip);
  summaryRow->addStretch(1);
  column->addWidget(summary);

  auto *legend = new QWidget(m_body);
  legend->setObjectName(QStringLiteral("ai-device-map-legend"));
  auto *legendRow = new QHBoxLayout(legend);
  legendRow->setContentsMargins(0, 0, 0, 0);
  for (const QString &status : {QStringLiteral("正常"), QStringLiteral("警告"), QStringLiteral("故障"), QStringLiteral("停用")}) {
    legendRow->addWidget(iconLabel(status, legend));
    legendRow->addWidget(textLabel(status, legend));
    legendRow->addSpacing(8);
  }
  legendRow->addStretch(1);
  column->addWidget(legend);

  m_list = new QWidget(m_body);
  m_list->setObjectName(QStringLiteral("ai-device-map-list"));
  // Kept as a member because renderList() empties and refills this layout on each redraw.
  m_listColumn = new QVBoxLayout(m_list);
  m_listColumn->setContentsMargins(0, 0, 0, 0);
  m_listColumn->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_list);
  column->addStretch(1);
  // Must come last, since render() uses every widget made above.
  render();
}

AiDeviceMapContent::~AiDeviceMapContent() = default;

void AiDeviceMapContent::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only the first show starts the state; coming back to the page later keeps the loaded data.
  // Tying the timer to this object cancels it if the body is destroyed before it fires.
  if (m_started) return;
  m_started = true;
  // After the first frame, and only while the body is still there.
  QTimer::singleShot(0, this, [this] {
    if (!m_options.scope) return;
    // Set only when the state is really started, whereas m_started already turns true at the first
    // show, even without a scope function.
    m_stateStarted = true;
    m_state->start(m_options.scope());
  });
}

void AiDeviceMapContent::accountChanged() {
  // Sent before the start check and without conditions: open dialogs listen to it and have to hear
  // of every account notice, including those the state then ignores as unchanged.
  Q_EMIT accountNotified();
  if (!m_started || !m_options.scope) return;
  m_state->_handleAuthChange(m_options.scope());
}

void AiDeviceMapContent::render() {
  const AiDeviceMapContentState &state = *m_state;
  // The empty card replaces the whole body, so it must not hide anything worth seeing: not a
  // running load, not a failure message, and not heat cells that came without points. In the
  // personal space the map stays and the list tells that it is empty.
  const bool orgEmpty = !state.isLoading() && !state.message() && !state.isPersonal() && state.points().isEmpty() &&
                        state.heatmapPoints().isEmpty();
  m_orgEmpty->setVisible(orgEmpty);
  m_body->setVisible(!orgEmpty);

  // Every load ends with a new map host.
  m_mapLoading->setVisible(state.isLoading());
  if (state.isLoading()) {
    // The container goes with its view, so after a reload the map opens afresh. Clearing the
    // pointer makes the next render without loading create a new one.
    delete m_container;
    m_container = nullptr;
  } else {
    if (!m_container) {
      m_container = new AiDeviceMapContainer(m_mapBox);
      m_container->setObjectName(QStringLiteral("ai-device-map-container"));
      m_mapBox->layout()->addWidget(m_container);
    }
    // The map gets the points left by both filter and switch, while renderList() uses the filtered
    // ones only.
    const QList<AiDeviceMapPoint> visible = state.visibleMapPoints();
    MapDocumentExtras extras;
    extras.heatmapPoints = state.visibleHeatmapPoints();
    extras.geofences = state.visibleGeofences();
    // A layer switched on or off keeps the user's pan and zoom.
    extras.view = m_container->view();
    // The document is built from scratch on each redraw with just the visible layers, so a hidden
    // layer is not in the page at all. That is why the view has to be read from the container
    // beforehand.
    const QString html = buildTiandituMapHtml(state.config(), visible, extras);
    m_container->setInputs(state.config(), visible, html, state.message(), false);
  }
  renderSwitches();
  renderList();
}

void AiDeviceMapContent::renderSwitches() {
  const AiDeviceMapContentState &state = *m_state;
  // Without points there is nothing to choose between, so the selector is hidden.
  const bool showSources = !state.isLoading() && !state.points().isEmpty();
  m_sources->setVisible(showSources);
  if (showSources) {
    // The first segment is there whenever the selector is, the others only for sources that have
    // devices. With five points, two of them from 212, the labels read "全部 5", "VELTRO 3" and
    // "212监测 2".
    QList<kit::Segment> segments{{QStringLiteral("all"),
                                  QStringLiteral("全部 ") + QString::number(state._sourceCount(MapDeviceSourceFilter::all))}};
    if (const int count = state._sourceCount(MapDeviceSourceFilter::veltro); count > 0)
      segments.append({QStringLiteral("veltro"), QStringLiteral("VELTRO ") + QString::number(count)});
    if (const int count = state._sourceCount(MapDeviceSourceFilter::hj212); count > 0)
      segments.append({QStringLiteral("hj212"), QStringLiteral("212监测 ") + QString::number(count)});
    // Setting segments and selection from code must not come back as a user's choice; without the
    // blocker selectionChanged could reach setSourceFilter() and start another render inside this
    // one.
    const QSignalBlocker block(m_sources);
    // The buttons are made anew only when the counts change (a choice re-renders from its own click).
    QStringList labels;
    // Value and label are joined, so a changed count as well as a source that appears or
    // disappears makes the lists differ.
    for (const kit::Segment &segment : segments) labels << segment.value + u'=' + segment.label;
    if (labels != m_sourceLabels) {
      m_sourceLabels = labels;
      m_sources->setSegments(segments);
    }
    m_sources->setSelected({filterKey(state.sourceFilter())});
  }
  // Fences are requested only in the personal space, so their switch would have no effect
  // elsewhere.
  if (auto *fences = m_layers->findChild<QAbstractButton *>(QStringLiteral("ai-device-map-layer-fences")))
    fences->setVisible(state.isPersonal());
  // The three counts follow different rules: points obey the source filter and the layer switch,
  // fences count only the active ones, and heat cells obey the filter but not their switch. With
  // all layers off the first reads 0 while the other two keep their numbers.
  m_pointsChip->setText(QStringLiteral("点位 %1 个").arg(state.visibleMapPoints().size()));
  m_fencesChip->setText(QStringLiteral("围栏 %1 个").arg(state.activeFenceCount()));
  m_heatChip->setText(QStringLiteral("热力单元 %1 个").arg(state.filteredHeatmapPoints().size()));
}

void AiDeviceMapContent::renderList() {
  const AiDeviceMapContentState &state = *m_state;
  // The list is rebuilt on every render, so no tile may be held on to across a change of the
  // state.
  kit::clearLayout(m_listColumn);
  if (state.isLoading()) return;
  if (state.points().isEmpty()) {
    m_listColumn->addWidget(textLabel(state.isPersonal() ? QStringLiteral("暂无设备") : QStringLiteral("当前组织暂无设备"),
                                      m_list, QStringLiteral("ai-device-map-list-empty")));
    return;
  }
  // Empty here means that devices exist but none matches the chosen source, hence a text of its
  // own.
  const QList<AiDeviceMapPoint> points = state.filteredMapPoints();
  if (points.isEmpty()) {
    m_listColumn->addWidget(textLabel(QStringLiteral("此类型暂无设备"), m_list, QStringLiteral("ai-device-map-list-empty")));
    return;
  }
  m_listColumn->addWidget(boldLabel(QStringLiteral("设备点位列表"), m_list, QStringLiteral("ai-device-map-list-title")));
  for (const AiDeviceMapPoint &point : points) {
    auto *tile = new DeviceCard(m_list);
    tile->setObjectName(QStringLiteral("ai-device-map-tile-") + pointKey(point));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
    row->addWidget(iconLabel(point.item.status, tile));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(kit::tokens::kSpace4);
    QLabel *name = boldLabel(point.item.name, tile, QStringLiteral("ai-device-map-tile-name"));
    name->setMinimumWidth(kit::tokens::kAiDeviceMapContentNameMinWidth);
    // The Ignored policy lets the layout make the name narrower than its text, down to the minimum
    // width, so a long name does not push the buttons out of the tile.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Measured with the label's own font, which is already bold here; the regular font would
    // measure too narrow. Names over 360 pixels end in an ellipsis, and the tooltip keeps the full
    // text.
    name->setText(name->fontMetrics().elidedText(point.item.name, Qt::ElideRight, 360));
    name->setToolTip(point.item.name);
    texts->addWidget(name);
    auto *line = new QHBoxLayout();
    line->addWidget(sourceBadge(point, tile));
    line->addWidget(textLabel(point.coordinateText(), tile, QStringLiteral("ai-device-map-tile-coordinate")));
    line->addStretch(1);
    texts->addLayout(line);
    row->addLayout(texts, 1);
    auto *track = new kit::Button(QStringLiteral("轨迹"), kit::ButtonVariant::Text, tile);
    track->setObjectName(QStringLiteral("ai-device-map-track-") + pointKey(point));
    // The point is captured by value, since the list it comes from is a local that is gone before
    // anyone can click.
    connect(track, &QAbstractButton::clicked, this, [this, point] { _showTrackEntry(point); });
    row->addWidget(track);
    auto *detail = new kit::Button(QStringLiteral("详情"), kit::ButtonVariant::Text, tile);
    detail->setObjectName(QStringLiteral("ai-device-map-detail-") + pointKey(point));
    connect(detail, &QAbstractButton::clicked, this, [this, point] { _openDeviceDetail(point); });
    row->addWidget(detail);
    m_listColumn->addWidget(tile);
  }
}

void AiDeviceMapContent::_showTrackEntry(const AiDeviceMapPoint &point) {
  kit::showSnackBar(this, point.item.name + QStringLiteral(" 暂无轨迹数据"));
}

// Chooses the dialog by the point's source. Both kinds get the client and the identity as they are
// at opening, a way to ask for the current identity, and the account notices, so an account change
// while the dialog stands open reaches it.
void AiDeviceMapContent::_openDeviceDetail(const AiDeviceMapPoint &point) {
  kit::Dialog *dialog = nullptr;
  if (point.isHj212()) {
    Hj212MapDeviceDialog::Inputs inputs;
    inputs.client = m_state->apiService();
    inputs.machineId = point.item.machineId;
    inputs.sensorId = point.item.sensorId;
    inputs.deviceName = point.item.name;
    inputs.identityContextId = m_state->identityContextId();
    inputs.currentIdentityContextId = m_options.currentIdentityContextId;
    auto *hj212 = new Hj212MapDeviceDialog(std::move(inputs), this);
    connect(this, &AiDeviceMapContent::accountNotified, hj212, &Hj212MapDeviceDialog::identityChanged);
    dialog = hj212;
  } else {
    AiDeviceDetailDialog::Inputs inputs;
    inputs.machineId = point.item.machineId;
    inputs.sensorId = point.item.sensorId;
    inputs.deviceName = point.item.name;
    inputs.client = m_state->apiService();
    inputs.identityContextId = m_state->identityContextId();
    // A function that returns no identity stands in when the options carry none, so the dialog
    // gets something it can call.
    inputs.currentIdentityContextId =
        m_options.currentIdentityContextId ? m_options.currentIdentityContextId
                                           : std::function<std::optional<QString>()>([] { return std::optional<QString>(); });
    auto *detail = new AiDeviceDetailDialog(std::move(inputs), this);
    if (m_options.openMapPage) {
      // The callback lives inside the dialog and may run after this body is destroyed, so both
      // sides are held as guarded pointers and checked separately.
      const QPointer<AiDeviceMapContent> self(this);
      const QPointer<AiDeviceDetailDialog> open(detail);
      // The further map page opens in the window; left open, the modal dialog would sit over it.
      detail->setShowOnMap([self, open] {
        if (open) open->reject();
        if (self && self->m_options.openMapPage) self->m_options.openMapPage(self.data());
      });
    }
    connect(this, &AiDeviceMapContent::accountNotified, detail, &AiDeviceDetailDialog::identityChanged);
    dialog = detail;
  }
  // Emitted before the dialog is run, so a listener receives it while it still exists and can
  // connect to it in time.
  Q_EMIT dialogOpened(dialog);
  async::runDetached(lcDevicesScreens, showDialog(dialog));
}

// ---- page ----

AiDeviceMapPage::AiDeviceMapPage(AiDeviceMapContent::Options options, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai-device-map-page"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("电子地图"));
  column->addWidget(bar);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("ai-device-map-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget(scroll);
  auto *content = new QVBoxLayout(body);
  content->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace12, kit::tokens::kSpace20,
                              kit::tokens::kSpace20);
  // These sizes replace whatever the caller put in the options. They are set before the content is
  // built, as its constructor reads them.
  options.maxWidth = 980;
  options.mapHeight = 260;
  m_content = new AiDeviceMapContent(std::move(options), body);
  // Centred and at most maxWidth wide: the side stretches take what the body leaves.
  auto *centred = new QHBoxLayout();
  centred->addStretch(1);
  // The 1000 to 1 stretch gives the content nearly the whole width until its maximum is reached.
  // On a row 1100 wide it stops at 980, and the two side stretches share the remaining 120, 60
  // each; on a narrow row they shrink to about a pixel.
  centred->addWidget(m_content, 1000);
  centred->addStretch(1);
  content->addLayout(centred);
  content->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  auto *refresh = new QToolButton();
  refresh->setObjectName(QStringLiteral("ai-device-map-refresh"));
  refresh->setAutoRaise(true);
  refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSurface, 24));
  kit::setStyleVariant(refresh, QStringLiteral("icon"));
  refresh->setIconSize(QSize(24, 24));
  refresh->setToolTip(kit::texts::refresh());
  refresh->setAccessibleName(kit::texts::refresh());
  // A click during a running load is fine: the new load takes a higher serial and the older result
  // is dropped.
  connect(refresh, &QAbstractButton::clicked, this, [this] {
    if (m_content) m_content->state().loadMapData();
  });
  bar->setActions({refresh});
}

// Binds the body to the app's account. The provider is held as a guarded pointer, but the context
// as a plain one, so the context must outlive each widget made with these options.
AiDeviceMapContent::Options deviceMapOptions(AppContext &context) {
  const QPointer<account::AuthProvider> alive(&context.auth());
  AppContext *app = &context;
  AiDeviceMapContent::Options options;
  options.clients = [app](const std::optional<QString> &token) { return app->apiClient(token); };
  options.scope = [alive]() {
    DeviceMapScope scope;
    // With the provider gone the default scope is returned, without token or identity.
    if (!alive) return scope;
    scope.token = alive->sessionToken();
    // Needs both the authenticated status and a token, as a status alone would lead to requests
    // without credentials.
    scope.signedIn = alive->status() == account::AuthStatus::authenticated && scope.token.has_value();
    scope.identityContextId = alive->currentIdentityContextId();
    return scope;
  };
  options.currentIdentityContextId = [alive] { return alive ? alive->currentIdentityContextId() : std::nullopt; };
  options.openMapPage = [app](QWidget *from) {
    // Opening the screen is asynchronous and nothing here waits for it, so it runs detached and
    // the dialog's callback returns at once.
    async::runDetached(lcDevicesScreens, app->openScreen(QString::fromLatin1(routes::kDeviceMap), from));
  };
  return options;
}

AiDeviceMapPage *makeAiDeviceMapPage(AppContext &context, QWidget *parent) {
  auto *page = new AiDeviceMapPage(deviceMapOptions(context), parent);
  // Connected to the content and not to the page, because the content holds the state and passes
  // the notice on to its dialogs. The connection ends with the content.
  QObject::connect(&context.auth(), &account::AuthProvider::changed, page->content(), &AiDeviceMapContent::accountChanged);
  return page;
}

}  // namespace veltro::devices
