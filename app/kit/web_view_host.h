#pragma once
// One web view of one feature (a dashboard, map, report, office preview, 3D scene). The page is an
// island: it draws and reports named events, the business state stays native.
//
//   kit::WebViewSettings settings;
//   settings.feature = QStringLiteral("device-map");       // its profile and its objectNames
//   settings.allowedHosts = {QStringLiteral("tiles.example.cn")};
//   m_map = new kit::WebViewHost(settings, this);
//   connect(m_map, &kit::WebViewHost::eventReceived, this, [this](const QString &name, const Json &payload) {...});
//   m_map->loadUrl(QUrl(QStringLiteral("qrc:/device-map/index.html")));
//   ... after ready(): m_map->sendEvent(QStringLiteral("select"), Json{{"id", id}});
//
// In the page: veltro.post("ready"), veltro.post("pick", {id: 7}), veltro.on(function (name, payload) {...}).
// (A page must not open a QWebChannel of its own: it would take the transport from the bridge.)
//
// States (a StateView keyed "<feature>-web"): loading until the page posts "ready" (without a
// bridge: until the page finished loading); then the page; an error with "重试" after the time limit,
// an HTTP status >= 400 of the page, a failed navigation, a page that posted "error" while loading or
// whose process died; a plain text ("<feature>-web-fallback") when the runtime is missing or the view
// cannot be made. The surface comes from platform::webSurfaceFactory(), which tests replace with a
// fake (tests/support/fake_web_runtime.h).
//
// Script dialogs without a nested event loop: the engine needs a confirm's or prompt's answer
// before it returns, which only a blocking dialog could give, so those are refused (as "Cancel")
// and logged; an alert needs no answer, so it has returned already and is shown afterwards in the
// kit's dialog ("<feature>-web-alert"), one at a time: alerts while one is open are dropped, so a
// page cannot bury the window under them. The engine's question before leaving a page is answered
// "leave": the host leaves its page only when its owner loads another one.
//
// Escape pressed in the page is never the page's: it climbs from the host to the pages around it,
// so it steps back one level as anywhere else.
//
// Permissions: refused, unless the settings allow them or ask the user (askedPermissions): then the
// kit's dialog asks, one question at a time; a request while one is open is refused.

#include "foundation/json/json.h"
#include "webview/web_surface.h"
#include "kit/one_shot.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QLabel;

namespace veltro::kit {

class StateView;

// Time limits of a load: pages of our own or of the local service, and previews made remotely.
inline constexpr std::chrono::milliseconds kWebLocalPageTimeout{15000};
inline constexpr std::chrono::milliseconds kWebRemotePageTimeout{45000};

struct WebViewSettings {
  QString feature;  // [a-z0-9][a-z0-9_-]*: its profile (one per identity, platform web_profiles.h) and the objectNames
  QStringList allowedHosts;  // sub-resources besides the page's own origin
  QList<platform::WebPermission> allowedPermissions;
  // Put to the user in the kit's dialog ("<feature>-web-permission", "允许" / "不允许"), one
  // question at a time; every other permission is refused.
  QList<platform::WebPermission> askedPermissions;
  bool allowNewWindows = false;  // on: newWindowRequested(url) for the owner (the page's address: check it)
  bool scriptsEnabled = true;    // off for documents (reports): no script, no bridge
  bool bridge = true;            // off: ready when the page finished loading
  std::chrono::milliseconds loadTimeout = kWebLocalPageTimeout;
  QString failureText;  // when set, shown for every failure (a missing runtime too) instead of the text of its kind
  // On: the time limit shows the error but leaves the page loading, and a "ready" it posts later
  // still shows it (a page whose outside script is merely slow).
  bool readyAfterTimeout = false;
};

struct WebViewFailure {
  enum class Kind { TimedOut, HttpStatus, NavigationFailed, PageError, ViewUnavailable };
  Kind kind = Kind::NavigationFailed;
  int httpStatus = 0;  // HttpStatus
};

// Escape pressed anywhere inside `view` (what holds a web surface) climbs from `view` to the pages
// around it instead of staying in the engine's widget. Every WebViewHost does it for itself; a view
// that makes its surface itself calls it once.
void passEscapeOut(QWidget *view);

class WebViewHost : public QWidget {
  Q_OBJECT

 public:
  enum class State { Idle, Loading, Ready, Failed, Unavailable };

  explicit WebViewHost(WebViewSettings settings, QWidget *parent = nullptr);
  ~WebViewHost() override;

  // http, https or qrc.
  void loadUrl(const QUrl &url);
  void loadPageFile(const QString &path);
  // A document of any size (UTF-8); with scripts off for reports.
  void loadHtml(const QByteArray &utf8);
  // The last load again ("重试" does this).
  void retry();

  // To the page's listeners; false when the page is not ready, has no bridge, or the name or the
  // payload size is refused.
  bool sendEvent(const QString &name, const Json &payload = nullptr);
  // Runs `script` in the page (the page's functions are there); invalid when it failed, the page
  // is not there or the host went away. Resumes from the event loop.
  QCoro::Task<QVariant> evaluateScript(QString script);
  // Prints the shown page (the system's print dialog, or into the PDF file a request names). Failed
  // while nothing is shown. May resume after the host is gone.
  QCoro::Task<platform::WebPrintOutcome> print(platform::WebPrintRequest request = {});

  [[nodiscard]] State state() const { return m_state; }
  [[nodiscard]] std::optional<WebViewFailure> failure() const { return m_failure; }
  [[nodiscard]] const WebViewSettings &settings() const { return m_settings; }
  [[nodiscard]] platform::WebSurface *surface() const { return m_surface; }
  // The error or fallback text shown, empty otherwise.
  [[nodiscard]] QString message() const;

 Q_SIGNALS:
  void ready();
  void failed(const veltro::kit::WebViewFailure &failure);
  // A checked event of the page (not "ready", nor "error" while loading).
  void eventReceived(const QString &name, const veltro::Json &payload);
  void navigationBlocked(const QUrl &url);
  void newWindowRequested(const QUrl &url);
  void permissionRefused(veltro::platform::WebPermission permission);
  // A permission question of askedPermissions was answered (granted or not).
  void permissionAnswered(veltro::platform::WebPermission permission, bool granted);

 private:
  struct Request {
    enum class Kind { None, Url, PageFile, Html } kind = Kind::None;
    QUrl url;
    QString path;
    QByteArray html;
  };

  void attachSurface();
  void begin(Request request);
  void becomeReady();
  void fail(WebViewFailure failure);
  void showFallback(const QString &text);
  [[nodiscard]] bool usesBridge() const;
  void onLoadFinished(const platform::WebLoadResult &result);
  void onMessage(const QString &name, const QString &payload);
  void onDialog(platform::WebDialogKind kind, const QString &message);
  QCoro::Task<> showAlert(QString message);
  QCoro::Task<> askPermission(int request, QList<platform::WebPermission> permissions);

  WebViewSettings m_settings;
  State m_state = State::Idle;
  std::optional<WebViewFailure> m_failure;
  Request m_request;
  platform::WebSurface *m_surface = nullptr;
  QLabel *m_fallback = nullptr;
  // "准备中" while the web engine loads (the first web view of a run); the surface comes after it.
  QLabel *m_preparing = nullptr;
  QWidget *m_body = nullptr;
  StateView *m_states = nullptr;
  QTimer m_timeout;
  QList<OneShot<QVariant>> m_scripts;  // unanswered evaluations, answered invalid at the end
  bool m_alertOpen = false;
  bool m_permissionOpen = false;
};

}  // namespace veltro::kit
