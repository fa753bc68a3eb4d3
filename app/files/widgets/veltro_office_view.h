#pragma once
// The office viewer (doc, docx, xls, xlsx, ppt, pptx): a web view on the page of a loopback asset
// server of its own (VeltroOfficeAssetServer), talking to it over the web channel object
// "VeltroOfficeEvent".
//
// Page to host: VeltroOfficeEvent.post("VeltroOfficeEvent", JSON text of [event]) with exactly one
// event object {"channel", "type": "ready" | "error" | "result", "message", "id", "value"}; events
// of another channel, or while the page's address is not exactly the page address (fragment
// included), are ignored. Host to page: window.veltroOfficeReceive({"type", "id", payload...,
// "channel"}) for "go-to" {"index"} and "interaction" {"enabled"}; "dispose" when the view goes.
//
// The showing page owns a VeltroOfficeController and keeps it across rebuilds of the view; the view
// attaches the controller while it runs. A command answers yes only when the page carried it out;
// it answers no before "ready", after the end, and when the page stays silent for 10 s.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "files/services/veltro_office_asset_server.h"
#include "kit/one_shot.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace veltro::platform {
class WebSurface;
}

namespace veltro::files {

// Numbered commands to the page and their yes/no answers.
class VeltroOfficeCommands : public QObject {
  Q_OBJECT

 public:
  // A page that never answers would hold its caller until the view goes: each command waits this long.
  static constexpr std::chrono::milliseconds kAnswerLimit{10000};
  using Sender = std::function<void(const Json &message)>;

  VeltroOfficeCommands(Sender send, async::Clock &clock, QObject *parent = nullptr);
  ~VeltroOfficeCommands() override;

  // No at once (nothing sent) before ready or after dispose. A failure of the sender reaches the caller.
  QCoro::Task<bool> request(QString type, Json payload);
  // A "result" message of the page; anything else, or an id not waiting, is ignored.
  void receive(const Json &message);
  // Every waiting command answers no; later ones answer no at once.
  void dispose();

  void markReady() { m_ready = true; }
  [[nodiscard]] bool isReady() const { return m_ready; }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  [[nodiscard]] qint64 lastId() const { return m_lastId; }
  [[nodiscard]] int pendingCount() const { return int(m_pending.size()); }

 private:
  Sender m_send;
  async::Clock &m_clock;
  qint64 m_lastId = 0;
  std::map<qint64, kit::OneShot<bool>> m_pending;
  bool m_ready = false;
  bool m_disposed = false;
};

// Kept by the showing page; turns the running viewer to a page and switches its input.
class VeltroOfficeController : public QObject {
  Q_OBJECT

 public:
  using GoToHandler = std::function<QCoro::Task<bool>(int index)>;
  using InteractionHandler = std::function<QCoro::Task<>(bool enabled)>;

  using QObject::QObject;

  void attach(const QObject *state, GoToHandler goTo, InteractionHandler interaction);
  // Only when `state` is the one attached: a newer viewer that attached already is left alone.
  void detach(const QObject *state);
  [[nodiscard]] bool isAttached() const { return m_state != nullptr; }

  // Pages from 0; a negative index throws std::invalid_argument. Nothing happens when detached.
  QCoro::Task<> goTo(int index);
  // Nothing happens (and nothing is remembered) when detached.
  QCoro::Task<> setInteractionEnabled(bool enabled);

 private:
  QPointer<const QObject> m_state;
  GoToHandler m_goTo;
  InteractionHandler m_interaction;
};

// One running viewer: server, web view, commands and the 120 s limit for the first "ready".
class VeltroOfficePlatformView : public QWidget {
  Q_OBJECT

 public:
  enum class Stage { starting, loading, ready, failed };
  static constexpr std::chrono::milliseconds kReadyLimit{120000};
  static constexpr char kEventObject[] = "VeltroOfficeEvent";
  static constexpr char kWebFeature[] = "veltro_office_webview2";

  VeltroOfficePlatformView(QString name, QByteArray bytes, VeltroOfficeController *controller, async::Clock &clock,
                           VeltroOfficeAssetServer::AssetSource assets, QWidget *parent = nullptr);
  ~VeltroOfficePlatformView() override;

  [[nodiscard]] Stage stage() const { return m_stage; }
  [[nodiscard]] const QString &failureMessage() const { return m_failureMessage; }
  [[nodiscard]] bool interactionEnabled() const { return m_interactionEnabled; }
  [[nodiscard]] VeltroOfficeCommands *commands() const { return m_commands; }
  [[nodiscard]] platform::WebSurface *surface() const { return m_surface; }
  [[nodiscard]] VeltroOfficeAssetServer *server() const { return m_server.get(); }
  [[nodiscard]] const QString &documentName() const { return m_name; }
  [[nodiscard]] const QByteArray &documentBytes() const { return m_bytes; }
  [[nodiscard]] const VeltroOfficeController *controller() const { return m_controller; }

  // The checks of one bridge call before the address is read: exactly one object argument of this
  // channel, in at most the kit's web event size. Outside text; public for the fuzz target.
  [[nodiscard]] static std::optional<Json> acceptedEvent(const QString &name, const QString &payload,
                                                         const QString &channel);

 Q_SIGNALS:
  void readyReported();
  void errorReported(const QString &message);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void watchKeys(QWidget *widget);
  QCoro::Task<> initialize();
  QCoro::Task<> runReadyLimit();
  QCoro::Task<> receive(Json event);
  QCoro::Task<> interaction(bool enabled);
  void onMessage(const QString &name, const QString &payload);
  void send(const Json &message);
  void fail(const QString &message);

  QString m_name;
  QByteArray m_bytes;
  QPointer<VeltroOfficeController> m_controller;
  async::Clock &m_clock;
  VeltroOfficeAssetServer::AssetSource m_assets;
  Stage m_stage = Stage::starting;
  QString m_failureMessage;
  bool m_interactionEnabled = true;
  bool m_readyTimerRunning = false;
  VeltroOfficeCommands *m_commands = nullptr;
  std::unique_ptr<VeltroOfficeAssetServer> m_server;
  platform::WebSurface *m_surface = nullptr;
  QStackedLayout *m_stack = nullptr;
  QWidget *m_progress = nullptr;
  QLabel *m_failure = nullptr;
  async::Generation m_life;  // last: guards stop holding before the members go
};

// The view a page shows: one running viewer per (document name, bytes, controller); showing the
// same three again keeps it, any other starts a new one.
class VeltroOfficeView : public QWidget {
  Q_OBJECT

 public:
  explicit VeltroOfficeView(QWidget *parent = nullptr, async::Clock &clock = async::Clock::system(),
                            VeltroOfficeAssetServer::AssetSource assets = VeltroOfficeAssetServer::applicationAssets());

  void showDocument(const QString &name, const QByteArray &bytes, VeltroOfficeController *controller);
  [[nodiscard]] VeltroOfficePlatformView *platformView() const { return m_platform; }

 Q_SIGNALS:
  // Each time the page reports "ready".
  void ready();
  void error(const QString &message);

 private:
  async::Clock &m_clock;
  VeltroOfficeAssetServer::AssetSource m_assets;
  VeltroOfficePlatformView *m_platform = nullptr;
};

}  // namespace veltro::files
