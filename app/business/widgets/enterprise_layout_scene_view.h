#pragma once
// One enterprise layout drawing (a site plan kept as a scene) with live facility data on it: the
// toolbar (mode switch in full screen, reset, finder, refresh, full screen, name layers, legend),
// the drawing (2D sheet, or the 3D view when a maker for it is given), the runtime card of the
// selected object and the full-screen copy on the drawing page. Runtime facts load through the
// smart device service, every 30 s while the window is active, the view shown and its page on top,
// 15 s before the earliest freshness window ends, and once more 3 s after a first failure while data
// is on show; timers run on the injected clock.
//
// The 3D drawing is the devices' Scene3dView unless `make3d` makes another (tests); a maker that
// makes none, or a 3D view that reports it cannot run, leaves "此设备暂不能显示3D，可查看2D图纸".
//
// Element keys: "enterprise-layout-scene-view", "enterprise-drawing-preview", "drawing-mode",
// "drawing-reset", "drawing-find-object", "drawing-refresh-runtime", "enterprise-scene-fullscreen",
// "drawing-name-layers", "drawing-legend", "drawing-runtime-error", "drawing-identity-switched",
// "runtime-tooltip-dismiss-outside", "tooltip-<id>", the finder "drawing-finder" with
// "drawing-finder-close", "drawing-finder-search", "drawing-find-<id>", "drawing-finder-empty", the
// name layer dialog "drawing-layer-<area|device|outlet>" and "drawing-layers-done".

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "devices/models/enterprise_layout_document.h"
#include "business/models/enterprise_layout_runtime.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QPushButton;

namespace veltro::async {
class Clock;
}
namespace veltro::account {
class AuthProvider;
}
namespace veltro::devices {
class SmartDeviceService;
}
namespace veltro::shell {
class DesktopWindowChrome;
}
namespace veltro::kit {
class SegmentedButton;
}

namespace veltro::business {

class EnterpriseLayout2dView;
class EnterpriseRuntimeTooltip;
class FacilityRowsFeed;

// What the 3D drawing is given; the same fields as the 2D one plus the 3D-only ones.
struct EnterpriseLayout3dInputs {
  devices::SmartSceneMap scene;
  std::optional<QString> selectedId;
  int resetRevision = 0;
  bool interior = true;
  bool interactive = false;
  bool active = true;
  std::function<void(const QString &id)> onSelect;
  // The selected object's anchor as fractions of the view's width and height, or none.
  std::function<void(std::optional<QPointF> anchor)> onAnchor;
  std::function<void()> onUnavailable;
};

// The 3D drawing as the scene view drives it: the widget, and new inputs on every change.
class EnterpriseLayout3dHandle {
 public:
  virtual ~EnterpriseLayout3dHandle() = default;
  [[nodiscard]] virtual QWidget *widget() = 0;
  virtual void update(const EnterpriseLayout3dInputs &inputs) = 0;
};
using EnterpriseLayout3dFactory = std::function<std::unique_ptr<EnterpriseLayout3dHandle>(const EnterpriseLayout3dInputs &inputs, QWidget *parent)>;

// The finder's candidates, filtered by a query (letter case ignored).
class EnterpriseLayoutFinderModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { IdRole = Qt::UserRole + 1 };
  explicit EnterpriseLayoutFinderModel(QList<Json> candidates, QObject *parent = nullptr);
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  void setQuery(const QString &query);
  // "name", else "label", else "id".
  [[nodiscard]] static QString displayName(const Json &object);

 private:
  QList<Json> m_all;
  QList<int> m_rows;
};

// Where the runtime card goes in an area of `area` size: the card's size limits and its rectangle.
struct EnterpriseRuntimeCardPosition {
  QPointF anchor;
  bool above = false;
  [[nodiscard]] QSizeF maxSize(const QSizeF &area) const;
  [[nodiscard]] QRectF place(const QSizeF &area, const QSizeF &card) const;
  bool operator==(const EnterpriseRuntimeCardPosition &) const = default;
};

// Keeps pointer input over its child from reaching a native view below it; the child gets it as usual.
class RuntimePointerShield : public QWidget {
  Q_OBJECT

 public:
  explicit RuntimePointerShield(QWidget *child, QWidget *parent = nullptr);
  [[nodiscard]] QWidget *child() const { return m_child; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  QWidget *m_child = nullptr;
};

struct EnterpriseLayoutSceneInputs {
  devices::EnterpriseLayoutDocument document;
  // Made by the host for this view; it outlives the view and every card the view shows.
  devices::SmartDeviceService *service = nullptr;
  std::function<bool()> isCurrent;
  // The account state; its changes may mean another identity.
  QPointer<account::AuthProvider> identity;
  std::function<void(const Json &object)> onOpenObject;
  bool fullScreen = false;
  QString initialMode = QStringLiteral("2D");
  std::optional<QList<Json>> initialNodes;
  std::optional<EnterpriseLayoutFacts> initialFacts;
  std::optional<QString> initialError;
  async::Clock *clock = nullptr;
  EnterpriseLayout3dFactory make3d;
  // The window chrome the full-screen page registers with; none: the window frame's.
  shell::DesktopWindowChrome *chrome = nullptr;
  // The title of the full-screen page; none: the scene's name.
  std::optional<QString> title;
  // Inside a runtime board: the board's facility rows, shown instead of a read of the view's own (the
  // board reads them on its own timers); the scene's device runtime is still read here.
  std::shared_ptr<FacilityRowsFeed> facilityFeed;
};

class EnterpriseLayoutSceneView : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPollPeriod{30'000};
  static constexpr std::chrono::milliseconds kRetryDelay{3'000};

  explicit EnterpriseLayoutSceneView(EnterpriseLayoutSceneInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseLayoutSceneView() override;

  // State, for the page around and for tests.
  [[nodiscard]] const QString &mode() const { return m_mode; }
  [[nodiscard]] const std::optional<QString> &selectedId() const { return m_selectedId; }
  [[nodiscard]] const EnterpriseLabelLayers &labelLayers() const { return m_layers; }
  [[nodiscard]] int resetRevision() const { return m_resetRevision; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] int failures() const { return m_failures; }
  [[nodiscard]] const QList<Json> &nodes() const { return m_nodes; }
  [[nodiscard]] const EnterpriseLayoutFacts &facts() const { return m_facts; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] const QDateTime &now() const { return m_now; }
  // When the expiry or retry timer fires, in the clock's milliseconds; none without one.
  [[nodiscard]] std::optional<qint64> expiryDueMs() const { return m_expiryDueMs; }
  [[nodiscard]] bool expiryIsRetry() const { return m_expiryIsRetry; }
  [[nodiscard]] devices::SmartSceneMap displayScene() const;
  [[nodiscard]] QList<Json> objects() const;
  [[nodiscard]] bool hasAssets() const;
  [[nodiscard]] bool isSelectable(const Json &object) const;
  [[nodiscard]] QList<Json> factsFor(const Json &object) const;
  [[nodiscard]] EnterpriseLayout2dView *drawing2d() const { return m_view2d; }
  [[nodiscard]] EnterpriseRuntimeTooltip *card() const;
  [[nodiscard]] QWidget *drawingArea() const { return m_area; }
  // The drawing area's height the embedded view asks for (P of the layout) for a width.
  [[nodiscard]] double previewHeight(double width) const;
  [[nodiscard]] QWidget *fullScreenPage() const { return m_page; }

  void select(const std::optional<QString> &id);
  void setMode(const QString &mode);
  void reset();
  void setLabelLayers(const EnterpriseLabelLayers &layers);
  QCoro::Task<> refresh();
  QCoro::Task<> findObject();
  QCoro::Task<> openLayers();
  void openFullScreen();
  // The poll's tick (the 30 s timer), also for tests.
  void pollTick();
  // The app came back (resumed) or went to the background.
  void lifecycleChanged(bool resumed);
  // The listener on the account state: another identity drops the live data.
  void identityChanged();
  // New service or scene from the host: drops the runtime state and loads again.
  void replaceDocument(devices::EnterpriseLayoutDocument document, devices::SmartDeviceService *service);

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  [[nodiscard]] bool current() const;
  [[nodiscard]] bool resumedOrUnknown() const;
  [[nodiscard]] std::optional<Json> selectedObject() const;
  [[nodiscard]] EnterpriseRuntimeCardPosition cardPosition() const;
  void scheduleExpiry();
  // One slot for the freshness timer and the retry: arming either cancels the other.
  void armSlot(qint64 delayMs, bool retry);
  void cancelSlot();
  QCoro::Task<> runSlot(qint64 delayMs, bool retry);
  QCoro::Task<> runPoll();
  void failed(std::exception_ptr error);
  void anchorMoved(std::optional<QPointF> anchor);
  void render();
  void renderDrawing();
  void renderCard();
  void placeOverlays();
  void updateHeight();

  EnterpriseLayoutSceneInputs m_inputs;
  async::Clock *m_clock = nullptr;
  QString m_mode;
  std::optional<QString> m_selectedId;
  EnterpriseLabelLayers m_layers;
  int m_resetRevision = 0;
  QPointF m_pointer{24, 36};
  std::optional<QPointF> m_anchor;
  bool m_threeDUnavailable = false;
  bool m_dependenciesReady = false;
  bool m_loading = false;
  int m_failures = 0;
  QDateTime m_now;
  QList<Json> m_nodes;
  EnterpriseLayoutFacts m_facts;
  std::optional<QString> m_error;
  std::optional<qint64> m_expiryDueMs;
  bool m_expiryIsRetry = false;
  bool m_finderOpen = false;

  QWidget *m_toolbar = nullptr;
  kit::SegmentedButton *m_modeSwitch = nullptr;
  QToolButton *m_refresh = nullptr;
  QWidget *m_legend = nullptr;
  QLabel *m_errorLabel = nullptr;
  QLabel *m_switched = nullptr;
  QWidget *m_area = nullptr;
  EnterpriseLayout2dView *m_view2d = nullptr;
  std::unique_ptr<EnterpriseLayout3dHandle> m_view3d;
  QLabel *m_unavailable = nullptr;
  QWidget *m_cover = nullptr;
  QWidget *m_dismiss = nullptr;
  RuntimePointerShield *m_cardShield = nullptr;
  QString m_cardFor;
  QString m_cardMode;
  QPointer<QWidget> m_page;

  async::Generation m_generation;
  async::Generation m_slot;
  async::Generation m_life;
};

}  // namespace veltro::business
