#pragma once
// One web surface: the embedded web runtime behind a narrow interface, so that the kit's host and
// the tests of screens (with a fake, tests/support/fake_web_surface.h) never touch the engine.
//
// A surface shows one page of one feature. It decides the page's requests itself, by its settings:
// the main frame goes nowhere but the page it was given, sub-resources come from the page's own
// origin and the hosts the settings name, new windows and permissions are refused unless allowed,
// downloads are ignored. Its signals report what the page did and what was decided.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace veltro::platform {

// What a page may ask the user's machine for.
enum class WebPermission { Notifications, Geolocation, Microphone, Camera, ScreenCapture, PointerLock };

struct WebSurfaceSettings {
  // The feature's name, which picks its engine profile (one per feature and identity, in memory,
  // web_profiles.h): lower-case letters, digits, "-" and "_", starting with a letter or digit, at
  // most 64.
  QString feature;
  // Hosts that sub-resources may come from besides the page's own origin (http, https, ws, wss).
  QStringList allowedHosts;
  QList<WebPermission> allowedPermissions;
  // Put to the user instead of refused (permissionAsked; the owner answers with answerPermission).
  // A request is asked only when every permission it names is listed here.
  QList<WebPermission> askedPermissions;
  // On: a window the page opens is reported (newWindowRequested with allowed true) for the owner to
  // handle. The surface itself never opens one.
  bool allowNewWindows = false;
  bool scriptsEnabled = true;
  // The message bridge ("veltro.post(name, payload)" in the page); needs scripts.
  bool bridge = true;
  // With a name: instead of the page bridge above, only Qt's qwebchannel.js is injected and the
  // bridge object is registered under this name; the page opens the channel itself and calls
  // <name>.post(name, payload) (a page whose protocol is fixed elsewhere, the office viewer's).
  QString channelObject;
};

// The end of a load of the main page.
struct WebLoadResult {
  enum class Outcome { Succeeded, HttpStatus, Failed };
  Outcome outcome = Outcome::Failed;
  QUrl url;
  int httpStatus = 0;  // HttpStatus: the main page's status (>= 400)
  QString detail;      // the engine's error name, for the log
};

enum class WebDialogKind { Alert, Confirm, Prompt, BeforeUnload };

// Printing the page: on A4 sheets without page margins (the page lays out its own bands), through
// the system's print dialog, or straight into a PDF file when a path is given.
struct WebPrintRequest {
  QString pdfPath;
  QString documentName;
};
enum class WebPrintOutcome { Printed, Cancelled, Failed };

class WebSurface : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // http, https and qrc addresses; anything else fails at once (loadFinished, Failed).
  virtual void loadUrl(const QUrl &url) = 0;
  // A page file of the local disk; its sub-resources come from its own folder.
  virtual void loadPageFile(const QString &path) = 0;
  // An HTML document of any size (UTF-8), served through the document scheme (see web_engine.h).
  virtual void loadHtml(const QByteArray &utf8) = 0;
  virtual void stop() = 0;
  // Runs `script` in the page; `done` gets its value (invalid when it failed or the page went away).
  virtual void evaluateScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
  // Delivers a bridge message to the page's listeners (veltro.on(function (name, payload) {...})).
  virtual void postMessage(const QString &name, const QString &payloadJson) = 0;
  [[nodiscard]] virtual QUrl pageUrl() const = 0;
  // The user's answer to permissionAsked(request, ...); an unknown or answered request is ignored.
  virtual void answerPermission(int request, bool granted) = 0;
  // Prints the shown page; `done` gets the outcome (the dialog is not modal to the event loop).
  virtual void print(const WebPrintRequest &request, std::function<void(WebPrintOutcome)> done) {
    (void)request;
    done(WebPrintOutcome::Failed);
  }

 Q_SIGNALS:
  // Only for the page this surface was told to load, never for refused navigations.
  void loadFinished(const veltro::platform::WebLoadResult &result);
  // A bridge message as the page sent it: outside text, unchecked.
  void messageReceived(const QString &name, const QString &payload);
  void navigationRequested(const QUrl &url, bool allowed);
  void newWindowRequested(const QUrl &url, bool allowed);
  void permissionRequested(veltro::platform::WebPermission permission, bool granted);
  // The page asks for permissions of askedPermissions: waits for answerPermission(request, ...),
  // after which permissionRequested reports the answer.
  void permissionAsked(int request, const QList<veltro::platform::WebPermission> &permissions);
  // A script dialog, answered already (see EngineWebSurface: the engine asks synchronously and
  // nothing may block the event loop): an alert returned, a confirm or prompt was refused, the
  // question before leaving a page was answered "leave".
  void dialogRequested(veltro::platform::WebDialogKind kind, const QString &message);
  // The page's process died; the page shows nothing until it is loaded again.
  void renderProcessEnded();
};

// Makes the surfaces of a process: the engine's (web_engine.h), or a fake in tests.
class WebSurfaceFactory {
 public:
  virtual ~WebSurfaceFactory() = default;
  // Whether the runtime can run on this machine at all.
  [[nodiscard]] virtual bool runtimeAvailable() const = 0;
  // Whether create() makes a surface at once; false while the runtime still has to be loaded.
  [[nodiscard]] virtual bool isReady() const { return true; }
  // Gets the runtime ready (a moment later, so that a "准备中" state is painted first), then calls
  // `done` unless `context` went; at once when ready. create() then makes the surface or says it
  // cannot.
  virtual void prepare(QObject *context, std::function<void()> done) {
    (void)context;
    done();
  }
  // A new surface, or nullptr when it cannot be made (bad settings, the engine refused).
  virtual WebSurface *create(const WebSurfaceSettings &settings, QWidget *parent) = 0;
};

// The factory in use: the engine's unless one was installed.
[[nodiscard]] WebSurfaceFactory &webSurfaceFactory();
// Installs a factory for the whole process (tests); nullptr restores the engine's.
void setWebSurfaceFactory(std::shared_ptr<WebSurfaceFactory> factory);

}  // namespace veltro::platform
