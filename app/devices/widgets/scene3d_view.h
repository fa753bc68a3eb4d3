#pragma once
// The 3D view of a scene layout: a web view on the page of a loopback server of its own
// (Scene3dAssetServer), talking to it over the web channel object "Scene3dEvent".
//
// Page to host: Scene3dEvent.post("Scene3dEvent", JSON text of [message text]) with one message
// {"channel", "type": "ready" | "unavailable" | "anchor" | "select", ...}; messages of another
// channel, badly formed, or while the page's address is not exactly the server's page, are dropped
// without a report. Host to page: window.scene3dReceive(state) after "ready" and on every update,
// and the dispose message when the view goes.
//
// Every 3D view of the process shares one engine profile ("scene3d_webview2" under the application
// data folder): two profiles cannot hold one folder. The view fails once (unavailable()) when its
// server does not start, the web view cannot be made, the page fails to load or reports
// "unavailable", a state cannot be delivered, or no "ready" came 15 s after it was made; it then
// shows only its progress indicator and its owner takes it away (back to 2D).
//
// To move the view between inline and full screen, the owner reparents the same Scene3dView (one
// page, one server); it is never rebuilt for that.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "devices/models/enterprise_layout_document.h"
#include "devices/models/scene3d_messages.h"
#include "devices/models/smart_scene_map.h"
#include "devices/services/scene3d_asset_server.h"

#include <QPointF>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace veltro::platform {
class WebSurface;
}

namespace veltro::devices {

// What the page shows: the layout (linkage included), the selection and the view's switches.
using Scene3dInputs = Scene3dStateInput;

class Scene3dPlatformView : public QWidget {
  Q_OBJECT

 public:
  enum class Stage { preparing, loading, ready, failed };
  static constexpr std::chrono::milliseconds kReadyLimit{15000};
  static constexpr char kEventObject[] = "Scene3dEvent";
  static constexpr char kWebFeature[] = "scene3d_webview2";

  explicit Scene3dPlatformView(Scene3dInputs inputs, async::Clock &clock = async::Clock::system(),
                               QString assetRoot = Scene3dAssetServer::applicationAssetRoot(),
                               QWidget *parent = nullptr);
  ~Scene3dPlatformView() override;

  // The owner's rebuild: keeps the inputs and sends the whole state again (once ready).
  void update(Scene3dInputs inputs);
  [[nodiscard]] const Scene3dInputs &inputs() const { return m_inputs; }

  [[nodiscard]] Stage stage() const { return m_stage; }
  [[nodiscard]] const QString &channel() const { return m_channel; }
  [[nodiscard]] Scene3dAssetServer *server() const { return m_server.get(); }
  [[nodiscard]] platform::WebSurface *surface() const { return m_surface; }

  // The checks of one bridge call before the address is read: the object's name, at most the kit's
  // web event size, a JSON list of exactly one argument that scene3dMessage accepts. Outside text;
  // public for the fuzz target.
  [[nodiscard]] static std::optional<Json> acceptedMessage(const QString &name, const QString &payload,
                                                           const QString &channel);

 Q_SIGNALS:
  void readyReported();
  // The user picked an object (a null text: cleared the pick); only while active and interactive.
  void selected(const QString &id);
  // The selected object's anchor, as fractions of the view's width and height.
  void anchorMoved(QPointF position);
  void anchorCleared();
  // At most once per view.
  void unavailable();

 private:
  QCoro::Task<> runReadyLimit();
  void initialize();
  void onMessage(const QString &name, const QString &payload);
  QCoro::Task<> receive(Json message);
  void send();
  void applyPointerInput();
  void fail();

  Scene3dInputs m_inputs;
  async::Clock &m_clock;
  QString m_assetRoot;
  QString m_channel;
  Stage m_stage = Stage::preparing;
  bool m_readyTimerRunning = false;
  std::unique_ptr<Scene3dAssetServer> m_server;
  platform::WebSurface *m_surface = nullptr;
  QWidget *m_progress = nullptr;
  async::Generation m_life;  // last: guards stop holding before the members go
};

// The view a page embeds: the scene's layout (with the projected linkage) on one platform view for
// the view's whole life, so that a moved view keeps its page.
class Scene3dView : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    SmartSceneMap scene;
    std::optional<QString> selectedId;
    bool active = true;
    bool interactive = true;
    bool interior = true;
    qint64 resetRevision = 0;
    std::optional<Json> linkage;  // SceneRuleProjection.visual
  };

  explicit Scene3dView(Inputs inputs, QWidget *parent = nullptr, async::Clock &clock = async::Clock::system(),
                       QString assetRoot = Scene3dAssetServer::applicationAssetRoot());
  // A layout view's document: its scene, no linkage.
  Scene3dView(const EnterpriseLayoutDocument &document, Inputs switches, QWidget *parent = nullptr,
              async::Clock &clock = async::Clock::system(),
              QString assetRoot = Scene3dAssetServer::applicationAssetRoot());

  void update(Inputs inputs);
  [[nodiscard]] const Inputs &inputs() const { return m_inputs; }
  [[nodiscard]] Scene3dPlatformView *platformView() const { return m_platform; }

  // The layout the page gets: the scene's layout with "linkage" set when one is given.
  [[nodiscard]] static Json layoutOf(const Inputs &inputs);

 Q_SIGNALS:
  void ready();
  // An id of one of the scene's areas or layout points, or a null text when the pick was cleared.
  void selected(const QString &id);
  void anchorMoved(QPointF position);
  void anchorCleared();
  void unavailable();

 private:
  [[nodiscard]] static Scene3dInputs platformInputs(const Inputs &inputs);
  void onSelected(const QString &id);

  Inputs m_inputs;
  Scene3dPlatformView *m_platform = nullptr;
};

}  // namespace veltro::devices
