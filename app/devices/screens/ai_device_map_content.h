#pragma once
// The device map: where the devices of the current identity context are. The body
// (AiDeviceMapContent) loads configuration, points, heat cells and (in the personal space) fences
// itself, filters them by source and layer, and lists the points; the page (AiDeviceMapPage) puts
// it under the "电子地图" app bar. The state is UI-free so it can be driven in tests.

#include "monitoring/models/ai_device_map_models.h"
#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "api/api_service.h"

#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class SegmentedButton;
}

namespace veltro::devices {

class AiDeviceMapContainer;

enum class MapDeviceSourceFilter { all, veltro, hj212 };

// What the map needs of the account state.
struct DeviceMapScope {
  bool signedIn = false;  // authenticated and holding a token
  std::optional<QString> token;
  std::optional<QString> identityContextId;  // the account's current identity context, raw
};

struct MapLayerResult {
  QString label;
  std::optional<Json> data;
  std::optional<QString> error;
};

class AiDeviceMapContentState : public QObject {
  Q_OBJECT

 public:
  using ClientFactory = std::function<api::ApiService(const std::optional<QString> &token)>;

  explicit AiDeviceMapContentState(ClientFactory clients = {}, QObject *parent = nullptr);
  ~AiDeviceMapContentState() override;

  // The first frame: client, token, identity context, and the first load.
  void start(const DeviceMapScope &scope);
  // The account state notified.
  void _handleAuthChange(const DeviceMapScope &scope);
  // Loads configuration and layers; a newer load makes older ones drop their results.
  void loadMapData();
  [[nodiscard]] QCoro::Task<> loadMapDataTask();

  void setSourceFilter(MapDeviceSourceFilter filter);
  void setShowPoints(bool on);
  void setShowTracks(bool on);
  void setShowHeatmap(bool on);
  void setShowFences(bool on);

  [[nodiscard]] const monitoring::AiDeviceMapConfig &config() const { return m_config; }
  [[nodiscard]] const QList<monitoring::AiDeviceMapPoint> &points() const { return m_points; }
  [[nodiscard]] const QList<monitoring::AiDeviceHeatmapPoint> &heatmapPoints() const { return m_heatmapPoints; }
  [[nodiscard]] const QList<monitoring::AiDeviceGeofence> &geofences() const { return m_geofences; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] bool showPoints() const { return m_showPoints; }
  [[nodiscard]] bool showTracks() const { return m_showTracks; }
  [[nodiscard]] bool showHeatmap() const { return m_showHeatmap; }
  [[nodiscard]] bool showFences() const { return m_showFences; }
  [[nodiscard]] MapDeviceSourceFilter sourceFilter() const { return m_sourceFilter; }
  [[nodiscard]] const std::optional<QString> &identityContextId() const { return m_identityContextId; }
  [[nodiscard]] bool isPersonal() const;
  [[nodiscard]] api::ApiService apiService() const;

  [[nodiscard]] QList<monitoring::AiDeviceMapPoint> filteredMapPoints() const;
  [[nodiscard]] QList<monitoring::AiDeviceMapPoint> visibleMapPoints() const;
  [[nodiscard]] QList<monitoring::AiDeviceHeatmapPoint> filteredHeatmapPoints() const;
  [[nodiscard]] QList<monitoring::AiDeviceHeatmapPoint> visibleHeatmapPoints() const;
  [[nodiscard]] QList<monitoring::AiDeviceGeofence> visibleGeofences() const;
  [[nodiscard]] int activeFenceCount() const;
  [[nodiscard]] int _sourceCount(MapDeviceSourceFilter filter) const;
  [[nodiscard]] static bool _hasSource(MapDeviceSourceFilter filter, const QList<monitoring::AiDeviceMapPoint> &points);

 Q_SIGNALS:
  void changed();
  void loadEnded();

 private:
  QCoro::Task<MapLayerResult> _loadMapLayer(QString label, QCoro::Task<Json> request);
  [[nodiscard]] bool _isCurrentMapRequest(quint64 authGeneration, quint64 requestSerial,
                                          const std::optional<QString> &identityContextId) const;

  ClientFactory m_clients;
  net::RequestScope m_requests;
  std::optional<api::ApiService> m_apiService;
  async::Generation m_alive;  // dropped with the state
  monitoring::AiDeviceMapConfig m_config;
  QList<monitoring::AiDeviceMapPoint> m_points;
  QList<monitoring::AiDeviceHeatmapPoint> m_heatmapPoints;
  QList<monitoring::AiDeviceGeofence> m_geofences;
  bool m_loading = true;
  std::optional<QString> m_message;
  bool m_showPoints = true;
  bool m_showTracks = true;
  bool m_showHeatmap = false;
  bool m_showFences = false;
  MapDeviceSourceFilter m_sourceFilter = MapDeviceSourceFilter::all;
  std::optional<QString> m_identityContextId;
  std::optional<QString> m_token;
  quint64 m_authGeneration = 0;
  quint64 m_requestSerial = 0;
};

class AiDeviceMapContent : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    AiDeviceMapContentState::ClientFactory clients;  // null: the configured service address
    std::function<DeviceMapScope()> scope;           // required
    double maxWidth = 980;
    double mapHeight = 260;
    // The account's current identity context id, for the dialogs' identity guard.
    std::function<std::optional<QString>()> currentIdentityContextId;
    // The location tile of a device's detail dialog opens a further map page (none: it only shows
    // the coordinates).
    std::function<void(QWidget *from)> openMapPage;
  };

  explicit AiDeviceMapContent(Options options, QWidget *parent = nullptr);
  ~AiDeviceMapContent() override;

  // The account state notified: the state follows it and open dialogs check their identity.
  void accountChanged();
  [[nodiscard]] AiDeviceMapContentState &state() { return *m_state; }
  [[nodiscard]] AiDeviceMapContainer *container() const { return m_container; }
  [[nodiscard]] bool isStarted() const { return m_stateStarted; }

  void _openDeviceDetail(const monitoring::AiDeviceMapPoint &point);
  void _showTrackEntry(const monitoring::AiDeviceMapPoint &point);

 Q_SIGNALS:
  void accountNotified();
  // A dialog of a point opened (tests wait for it).
  void dialogOpened(QWidget *dialog);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void render();
  void renderSwitches();
  void renderList();

  Options m_options;
  AiDeviceMapContentState *m_state = nullptr;
  bool m_started = false;
  bool m_stateStarted = false;
  QWidget *m_orgEmpty = nullptr;
  QWidget *m_body = nullptr;
  QWidget *m_mapBox = nullptr;
  QWidget *m_mapLoading = nullptr;
  AiDeviceMapContainer *m_container = nullptr;
  kit::SegmentedButton *m_sources = nullptr;
  QStringList m_sourceLabels;
  QWidget *m_layers = nullptr;
  QVBoxLayout *m_layerRow = nullptr;
  QLabel *m_pointsChip = nullptr;
  QLabel *m_fencesChip = nullptr;
  QLabel *m_heatChip = nullptr;
  QWidget *m_list = nullptr;
  QVBoxLayout *m_listColumn = nullptr;
};

// The "电子地图" page: the body under the app bar with a refresh action.
class AiDeviceMapPage : public QWidget {
  Q_OBJECT

 public:
  explicit AiDeviceMapPage(AiDeviceMapContent::Options options, QWidget *parent = nullptr);
  [[nodiscard]] AiDeviceMapContent *content() const { return m_content; }

 private:
  AiDeviceMapContent *m_content = nullptr;
};

// Options bound to the context's account state and service address.
[[nodiscard]] AiDeviceMapContent::Options deviceMapOptions(AppContext &context);
// The page bound to the context's account state.
[[nodiscard]] AiDeviceMapPage *makeAiDeviceMapPage(AppContext &context, QWidget *parent = nullptr);

}  // namespace veltro::devices
