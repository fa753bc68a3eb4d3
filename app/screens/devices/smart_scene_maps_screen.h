#pragma once
// The scene maps of the smart devices screen ("场景图"): the list of the organisation's published
// scenes, and in its place the live page of one scene (`SmartSceneMapRuntime`) with the live values
// of the nodes its points stand for, refreshed every 10 s while the page is on screen and the
// application in the foreground. Each page has a UI-free state; lists are keyed models.

#include "foundation/json/json.h"
#include "models/devices/smart_device.h"
#include "models/devices/smart_scene_map.h"
#include "widgets/kit/keyed_list_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace veltro::kit {
class Button;
class ModelRowView;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartDeviceService;
class SmartSceneCanvas;
class ScenePointPanel;

// ---- the list ----

class SmartSceneMapsState : public QObject {
  Q_OBJECT

 public:
  using IsCurrent = std::function<bool()>;
  SmartSceneMapsState(SmartDeviceService &service, IsCurrent isCurrent, QObject *parent = nullptr);
  ~SmartSceneMapsState() override;

  // Every call is a new request; only the newest one's answer or failure is applied.
  QCoro::Task<> load();

  [[nodiscard]] const QList<SmartSceneMap> &maps() const { return m_maps; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool isCurrent() const { return m_isCurrent && m_isCurrent(); }

 Q_SIGNALS:
  void changed();

 private:
  SmartDeviceService &m_service;
  IsCurrent m_isCurrent;
  QList<SmartSceneMap> m_maps;
  std::optional<QString> m_error;
  bool m_loading = true;
  quint64 m_generation = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

struct SmartSceneCardEntry {
  QString key;  // "scene-map-<sceneId>"
  QString sceneId;
  QString title;
  friend bool operator==(const SmartSceneCardEntry &, const SmartSceneCardEntry &) = default;
};

class SmartSceneCardModel : public kit::KeyedListModel<SmartSceneCardEntry> {
 public:
  explicit SmartSceneCardModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// ---- the live page ----

class SmartSceneMapRuntimeState : public QObject {
  Q_OBJECT

 public:
  using IsCurrent = std::function<bool()>;
  static constexpr std::chrono::milliseconds kRefreshPeriod{10'000};

  SmartSceneMapRuntimeState(QString sceneId, SmartDeviceService &service, IsCurrent isCurrent, QObject *parent = nullptr);
  ~SmartSceneMapRuntimeState() override;

  // One load; the initial one runs whatever the visibility and also fetches the background.
  QCoro::Task<> load(bool initial = false);
  // The page on screen (its route current); the application resumed or inactive.
  void setVisible(bool visible);
  void setForeground(bool foreground);

  [[nodiscard]] const QString &sceneId() const { return m_sceneId; }
  [[nodiscard]] const std::optional<SmartSceneMap> &scene() const { return m_scene; }
  [[nodiscard]] const Json &nodes() const { return m_nodes; }
  [[nodiscard]] const QByteArray &background() const { return m_background; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool denied() const { return m_denied; }
  [[nodiscard]] bool visible() const { return m_visible; }
  [[nodiscard]] bool foreground() const { return m_foreground; }
  [[nodiscard]] bool timerRunning() const { return m_timerRunning; }
  [[nodiscard]] const std::optional<QString> &notice() const { return m_notice; }
  [[nodiscard]] const std::optional<QDateTime> &checkedAt() const { return m_checkedAt; }
  [[nodiscard]] bool isCurrent() const { return m_isCurrent && m_isCurrent(); }

  // The node row of a point (same "device_id" and "node_id"), or null.
  [[nodiscard]] const Json *node(const Json &point) const;
  // The scene area a point belongs to, or null.
  [[nodiscard]] const Json *pointArea(const Json &point) const;
  // The point's "label", else its node's "name", else its "node_id".
  [[nodiscard]] QString pointLabel(const Json &point) const;
  // An area's or point's label by id.
  [[nodiscard]] QString objectLabel(const QString &id) const;
  // "生产车间 · 生产设施 · 所属 厂区" and, on a second line, its location.
  [[nodiscard]] QString areaLine(const Json &area) const;
  // "蒸汽 一号锅炉 → 生产车间".
  [[nodiscard]] QString connectionLine(const Json &connection) const;

  // Selection: an id naming neither a point nor an area is ignored; an id both have selects both.
  void selectObject(const QString &id);
  void clearSelection();
  [[nodiscard]] const std::optional<QString> &selectedPointId() const { return m_selectedPointId; }
  [[nodiscard]] const std::optional<QString> &selectedAreaId() const { return m_selectedAreaId; }
  [[nodiscard]] const Json *selectedPoint() const;
  [[nodiscard]] const Json *selectedArea() const;

  // Commands: one in flight per point; an unclear outcome locks the point for the page's life.
  QCoro::Task<> command(Json point, Json value);
  QCoro::Task<> checkReceipt(QString pointId);
  // The node can be switched: controllable and fresh, no load, no notice, nothing in flight or unclear.
  [[nodiscard]] bool controllable(const Json &point) const;
  [[nodiscard]] bool sending(const QString &pointId) const { return m_sending.contains(pointId); }
  [[nodiscard]] bool unconfirmed(const QString &pointId) const { return m_unconfirmed.contains(pointId); }
  [[nodiscard]] std::optional<SmartReceipt> receipt(const QString &pointId) const;
  // "scene-<µs since the epoch>-<0..999998>".
  [[nodiscard]] QString newRequestId() const;

 Q_SIGNALS:
  void changed();

 private:
  void sync();
  QCoro::Task<> refreshLoop(quint64 timer);

  QString m_sceneId;
  SmartDeviceService &m_service;
  IsCurrent m_isCurrent;
  std::optional<SmartSceneMap> m_scene;
  Json m_nodes = Json::array();
  Json m_areas = Json::array();  // of m_scene, read once per load
  Json m_scenePoints = Json::array();
  QByteArray m_background;
  bool m_loading = true;
  bool m_busy = false;
  bool m_denied = false;
  bool m_visible = false;
  bool m_foreground = true;
  bool m_timerRunning = false;
  bool m_timerEverStarted = false;
  std::optional<QString> m_notice;
  std::optional<QDateTime> m_checkedAt;
  std::optional<QString> m_selectedPointId;
  std::optional<QString> m_selectedAreaId;
  QHash<QString, SmartReceipt> m_receipts;
  QSet<QString> m_sending;
  QSet<QString> m_unconfirmed;
  quint64 m_generation = 0;
  quint64 m_timer = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

struct ScenePointCardEntry {
  QString key;  // "scene-point-list-<pointId>"
  QString pointId;
  QString title;
  QString value;
  QString area;  // empty: no area
  bool stale = false;
  friend bool operator==(const ScenePointCardEntry &, const ScenePointCardEntry &) = default;
};

class ScenePointCardModel : public kit::KeyedListModel<ScenePointCardEntry> {
 public:
  explicit ScenePointCardModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class SmartSceneMapRuntime : public QWidget {
  Q_OBJECT

 public:
  SmartSceneMapRuntime(QString sceneId, SmartDeviceService &service, SmartSceneMapRuntimeState::IsCurrent isCurrent,
                       QWidget *parent = nullptr);

  [[nodiscard]] SmartSceneMapRuntimeState &state() { return *m_state; }
  [[nodiscard]] ScenePointCardModel *points() const { return m_points; }
  [[nodiscard]] SmartSceneCanvas *canvas() const { return m_canvas; }
  [[nodiscard]] ScenePointPanel *panel() const { return m_panel; }

 Q_SIGNALS:
  void backRequested();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();

  SmartSceneMapRuntimeState *m_state = nullptr;
  ScenePointCardModel *m_points = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QLabel *m_title = nullptr;
  QToolButton *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_notice = nullptr;
  QLabel *m_checked = nullptr;
  QLabel *m_location = nullptr;
  kit::Button *m_relationsToggle = nullptr;
  QLabel *m_relations = nullptr;
  QLabel *m_pointsHeading = nullptr;
  kit::ModelRowView *m_pointRows = nullptr;
  QWidget *m_canvasRegion = nullptr;
  SmartSceneCanvas *m_canvas = nullptr;
  ScenePointPanel *m_panel = nullptr;
  bool m_relationsOpen = false;

  void placePanel();
};

class SmartSceneMapsScreen : public QWidget {
  Q_OBJECT

 public:
  SmartSceneMapsScreen(SmartDeviceService &service, SmartSceneMapsState::IsCurrent isCurrent, QWidget *parent = nullptr);

  [[nodiscard]] SmartSceneMapsState &state() { return *m_state; }
  [[nodiscard]] SmartSceneCardModel *cards() const { return m_cards; }
  // The live page of the picked scene, or null while the list is shown.
  [[nodiscard]] SmartSceneMapRuntime *runtime() const { return m_runtime; }
  void openScene(const QString &sceneId);

 Q_SIGNALS:
  void backRequested();

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  void closeScene();

  SmartDeviceService &m_service;
  SmartSceneMapsState::IsCurrent m_isCurrent;
  SmartSceneMapsState *m_state = nullptr;
  SmartSceneCardModel *m_cards = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QToolButton *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_error = nullptr;
  QLabel *m_empty = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  SmartSceneMapRuntime *m_runtime = nullptr;
};

}  // namespace veltro::devices
