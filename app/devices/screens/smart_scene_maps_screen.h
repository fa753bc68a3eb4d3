#pragma once
// The scene maps of the smart devices screen ("场景图"): the list of the organisation's published
// scenes, and in its place the live page of one scene (`SmartSceneMapRuntime`) with the live values
// of the nodes its points stand for, refreshed every 10 s while the page is on screen and the
// application in the foreground. Each page has a UI-free state; lists are keyed models.

#include "foundation/json/json.h"
#include "devices/models/scene_rule_projection.h"
#include "devices/models/smart_device.h"
#include "devices/models/smart_rule.h"
#include "devices/models/smart_scene_map.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class ModelRowView;
class Route;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartDeviceService;
class SmartSceneCanvas;
class ScenePointPanel;
class SceneRuleBrowser;
class SceneRuleSummary;

// ---- the 3D view as the live page embeds it ----

// What the page hands its 3D view on every rebuild.
struct Scene3dViewInputs {
  SmartSceneMap scene;
  std::optional<QString> selectedId;  // the selected point, else the selected area
  bool active = false;                // the page on screen and the application in the foreground
  bool interactive = true;
  bool interior = true;
  int resetRevision = 0;         // each change asks for the camera's reset
  std::optional<Json> linkage;   // SceneRuleProjection::visual() of the projected rule
};

// The 3D view: made once per page, so inline and full screen are one view with one page.
class Scene3dSurface : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void present(const Scene3dViewInputs &inputs) = 0;
};

struct Scene3dCallbacks {
  // An object picked in 3D (none: the pick cleared); ids of no object are ignored by the page.
  std::function<void(std::optional<QString>)> onSelect;
  // The view cannot run: the page goes back to 2D. The page takes it once.
  std::function<void()> onUnavailable;
};
// No factory, or one that gives null, and "三维" falls back to 2D at once.
using Scene3dFactory = std::function<Scene3dSurface *(QWidget *parent, Scene3dCallbacks callbacks)>;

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
  // The layout's points and the scene's areas, read once per load.
  [[nodiscard]] const Json &scenePoints() const { return m_scenePoints; }
  [[nodiscard]] const Json &sceneAreas() const { return m_areas; }
  [[nodiscard]] const Json &orderedAreas() const { return m_orderedAreas; }
  [[nodiscard]] const Json &sceneConnections() const { return m_connections; }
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

  // The linkage rules touching the scene: the browser (optionally for one point), read anew at
  // every opening; only the newest opening's answer is applied.
  QCoro::Task<> openRules(std::optional<QString> pointId = std::nullopt);
  void closeRules();
  // Projects a listed rule and closes the browser; clearRule() removes the projection.
  void chooseRule(const QString &ruleId);
  void clearRule();
  [[nodiscard]] bool rulesOpen() const { return m_rulesOpen; }
  [[nodiscard]] bool rulesLoading() const { return m_rulesLoading; }
  [[nodiscard]] const std::optional<QString> &rulePointId() const { return m_rulePointId; }
  [[nodiscard]] const std::optional<QString> &ruleError() const { return m_ruleError; }
  [[nodiscard]] const QList<SmartRule> &rules() const { return m_rules; }
  [[nodiscard]] const std::optional<QString> &selectedRuleId() const { return m_selectedRuleId; }
  // The projection of the chosen rule onto the scene; none without a scene or a listed rule.
  [[nodiscard]] std::optional<SceneRuleProjection> projection() const;
  // The rules the browser lists: those touching the point filter, else those with a point here.
  [[nodiscard]] QList<SceneRuleProjection> listedRules() const;

  // Display modes: 2D or 3D, within 3D inline or full screen.
  void setThreeD(bool threeD);
  void setFullScreen(bool fullScreen);
  void toggleInterior();
  void resetCamera();
  // The 3D view cannot run: back to 2D; true when the page was in 3D (it tells the user).
  bool unavailable3d();
  [[nodiscard]] bool threeD() const { return m_threeD; }
  [[nodiscard]] bool fullScreen() const { return m_fullScreen; }
  [[nodiscard]] bool interior() const { return m_interior; }
  [[nodiscard]] int resetRevision() const { return m_resetRevision; }

  // The last step of a load: the scene, its node rows and background as they came.
  void applyLoaded(SmartSceneMap scene, Json nodes, QByteArray background);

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
  void indexNodes();
  void indexObjects();
  QCoro::Task<> refreshLoop(quint64 timer);

  QString m_sceneId;
  SmartDeviceService &m_service;
  IsCurrent m_isCurrent;
  std::optional<SmartSceneMap> m_scene;
  Json m_nodes = Json::array();
  std::unordered_map<std::string, size_t> m_nodeIndex;  // of m_nodes, by device and node id
  Json m_areas = Json::array();  // of m_scene, read once per load
  Json m_scenePoints = Json::array();
  Json m_orderedAreas = Json::array();
  Json m_connections = Json::array();
  QHash<QString, size_t> m_areaById;  // the first of each id, in text form
  QHash<QString, size_t> m_pointById;
  std::unordered_map<std::string, size_t> m_areaByValue;  // by the JSON of its "id"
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
  QList<SmartRule> m_rules;
  std::optional<QString> m_selectedRuleId;
  std::optional<QString> m_rulePointId;
  std::optional<QString> m_ruleError;
  bool m_rulesOpen = false;
  bool m_rulesLoading = false;
  quint64 m_ruleGeneration = 0;
  bool m_threeD = false;
  bool m_fullScreen = false;
  bool m_interior = true;
  int m_resetRevision = 0;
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
  // The title is the display role; the accessible text is the title and the value.
  enum Role : int { PointIdRole = Qt::UserRole + 1, ValueRole, AreaRole, StaleRole };
  explicit ScenePointCardModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

 protected:
  [[nodiscard]] QList<int> rolesChanged(const ScenePointCardEntry &before, const ScenePointCardEntry &after) const override;
};

// "点位列表": one painted card per point, as tall as its rows inside the page's scroll; a click,
// Enter or Space on a card selects its point.
class ScenePointList : public kit::ListView {
  Q_OBJECT

 public:
  explicit ScenePointList(QWidget *parent = nullptr);
  void setModel(QAbstractItemModel *model) override;
  // The viewport rectangle of the card of `key` ("scene-point-list-<id>"), empty when none.
  [[nodiscard]] QRect rowRect(const QString &key) const;

 protected:
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Takes the height of the rows (measured anew only for cards whose size may have changed).
  void fitRows();
};

class SmartSceneMapRuntime : public QWidget {
  Q_OBJECT

 public:
  SmartSceneMapRuntime(QString sceneId, SmartDeviceService &service, SmartSceneMapRuntimeState::IsCurrent isCurrent,
                       QWidget *parent = nullptr, Scene3dFactory make3d = {});
  ~SmartSceneMapRuntime() override;

  [[nodiscard]] SmartSceneMapRuntimeState &state() { return *m_state; }
  [[nodiscard]] ScenePointCardModel *points() const { return m_points; }
  [[nodiscard]] ScenePointList *pointList() const { return m_pointRows; }
  [[nodiscard]] SmartSceneCanvas *canvas() const { return m_canvas; }
  [[nodiscard]] ScenePointPanel *panel() const { return m_panel; }
  [[nodiscard]] SceneRuleBrowser *ruleBrowser() const { return m_ruleBrowser; }
  // The 3D view once made, else null.
  [[nodiscard]] Scene3dSurface *view3d() const { return m_view3d; }
  // The system back action: leaves full screen first, else the page.
  void back();

 Q_SIGNALS:
  void backRequested();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void render();
  void renderStage();
  // Sizes the inline 3D view to the room left in the page's view.
  void fit3dSlot();
  void ensureView3d();
  // The 3D view cannot run: back to 2D with a word to the user.
  void unavailable3d();
  // Keeps the page's route from popping while in full screen.
  void holdRoute(bool hold);

  SmartSceneMapRuntimeState *m_state = nullptr;
  Scene3dFactory m_make3d;
  Scene3dSurface *m_view3d = nullptr;
  QPointer<kit::Route> m_heldRoute;
  QWidget *m_stage = nullptr;  // toolbar, summary, the 2D canvas or the 3D view
  QWidget *m_fullScreenSurface = nullptr;
  QWidget *m_view3dSlot = nullptr;
  QWidget *m_mode = nullptr;
  QWidget *m_fit = nullptr;
  QWidget *m_linkage = nullptr;
  QToolButton *m_reset = nullptr;
  QToolButton *m_interiorToggle = nullptr;
  QToolButton *m_fullScreenToggle = nullptr;
  SceneRuleSummary *m_summary = nullptr;
  SceneRuleBrowser *m_ruleBrowser = nullptr;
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
  ScenePointList *m_pointRows = nullptr;
  QWidget *m_canvasRegion = nullptr;
  SmartSceneCanvas *m_canvas = nullptr;
  ScenePointPanel *m_panel = nullptr;
  bool m_relationsOpen = false;
  // The browser was opened from the keyboard's side: its first row takes the focus once listed.
  bool m_focusBrowser = false;

  void placePanel();
  // Scrolls a newly selected point out from under the panel.
  void revealSelection();
  QVBoxLayout *m_pageColumn = nullptr;
  QString m_revealed;  // the point last scrolled into sight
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
  // How the scene pages make their 3D view; without one "三维" falls back to 2D.
  void setScene3dFactory(Scene3dFactory make3d) { m_make3d = std::move(make3d); }

 Q_SIGNALS:
  // A scene page took the place of the list, or the list came back.
  void sceneOpenChanged(bool open);

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  void closeScene();

  SmartDeviceService &m_service;
  Scene3dFactory m_make3d;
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
