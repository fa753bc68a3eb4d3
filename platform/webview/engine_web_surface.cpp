/*
 * Shows a page in a QtWebEngine view inside a widget and checks its loads, navigations and
 * permission requests against one address, m_pageUrl, and the surface's settings. The load methods
 * set that address before the engine sees it, and an accepted redirect moves it. Page and
 * Interceptor are thin subclasses that bring engine callbacks back to the surface, which decides
 * at once and reports through later(), so the owner's signals go out from the event loop. Teardown
 * has a fixed order: document, view, page, then the notice to the profile.
 */
#include "engine_web_surface.h"

#include "web_channel_bridge.h"
#include "web_document_scheme.h"
#include "web_page_rules.h"
#include "web_profiles.h"
#include "webview_log.h"

#include <QAuthenticator>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace veltro::platform {

namespace {

// The bootstrap script reads channel.objects.veltroBridge, so this name and that property must
// change together.
constexpr char kBridgeObjectName[] = "veltroBridge";
// Chromium's ERR_ABORTED; with a stopped load, onLoadingChanged takes it as no result at all.
constexpr int kNetErrorAborted = -3;

// The page's side of the bridge, after Qt's qwebchannel.js: veltro.post(name, payload) sends a
// named event with a JSON payload, veltro.on(listener) receives the host's. Events posted before
// the channel is up are kept and sent in order.
constexpr char kBridgeBootstrap[] = R"JS(
(function () {
  'use strict';
  if (window.veltro || typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var bridge = null, pending = [], listeners = [];
  function deliver(name, text) {
    var payload;
    try { payload = JSON.parse(text); } catch (e) { return; }
    listeners.forEach(function (listener) {
      try { listener(name, payload); } catch (e) { console.error(e); }
    });
  }
  window.veltro = Object.freeze({
    post: function (name, payload) {
      var text = JSON.stringify(payload === undefined ? null : payload);
      if (bridge) bridge.post(String(name), text); else pending.push([String(name), text]);
    },
    on: function (listener) { if (typeof listener === 'function') listeners.push(listener); }
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.veltroBridge;
    bridge.toPage.connect(deliver);
    pending.forEach(function (message) { bridge.post(message[0], message[1]); });
    pending = [];
  });
})();
)JS";

// Read once per process. A failed read is kept as well, as an empty text, and installBridge then
// sets up no bridge.
QString channelScriptSource() {
  static const QString source = [] {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly)) {
      qCWarning(lcWebView) << "qwebchannel.js is missing from the web channel library";
      return QString();
    }
    return QString::fromUtf8(channel.readAll());
  }();
  return source;
}

// qwebchannel.js comes first because the bootstrap calls QWebChannel as soon as it runs. If the
// library is missing the result is empty, not the bootstrap alone.
QString bridgeScriptSource() {
  static const QString source = [] {
    const QString channel = channelScriptSource();
    return channel.isEmpty() ? channel : channel + QString::fromUtf8(kBridgeBootstrap);
  }();
  return source;
}

// One engine request can stand for several permissions: camera with microphone gives both, and
// onPermissionRequested wants every one of them. A feature not listed here ends in an empty list,
// which is refused there.
QList<WebPermission> permissionsOf(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Notifications: return {WebPermission::Notifications};
    case QWebEnginePage::Geolocation: return {WebPermission::Geolocation};
    case QWebEnginePage::MediaAudioCapture: return {WebPermission::Microphone};
    case QWebEnginePage::MediaVideoCapture: return {WebPermission::Camera};
    case QWebEnginePage::MediaAudioVideoCapture: return {WebPermission::Microphone, WebPermission::Camera};
    case QWebEnginePage::MouseLock: return {WebPermission::PointerLock};
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture: return {WebPermission::ScreenCapture};
  }
  return {};
}

// The schemes loadUrl takes. File addresses are not among them: files go through loadPageFile,
// which, like loadHtml, calls startLoad without this check.
bool isLoadableScheme(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https" || scheme == u"qrc";
}

}  // namespace

// Sub-resources of the page: its own origin and the allowed hosts only. Called on the UI thread.
class EngineWebSurface::Interceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit Interceptor(EngineWebSurface *surface) : m_surface(surface) {}

  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    // The main frame is judged as a navigation of the page; everything else, sub-frames included,
    // as a sub-resource. Returning without touching `info` lets the request pass.
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (m_surface->mayLoad(info.requestUrl(), mainFrame)) return;
    qCDebug(lcWebView) << "blocked" << info.resourceType() << "from" << webLogAddress(info.requestUrl()) << "in"
                       << m_surface->m_settings.feature;
    info.block(true);
  }

 private:
  // Not owned: the surface owns the interceptor and outlives it.
  EngineWebSurface *m_surface;
};

class EngineWebSurface::Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile *profile, EngineWebSurface *surface) : QWebEnginePage(profile, surface), m_surface(surface) {}

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
    return m_surface->acceptNavigation(url, type, isMainFrame);
  }

  // No page is made for a new window. The newWindowRequested handler in the surface's constructor
  // passes the address to the owner instead.
  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

  void javaScriptAlert(const QUrl &, const QString &message) override {
    // The text is captured by value, since the reference ends with this call and the signal goes
    // out later.
    m_surface->later([surface = m_surface, message] { Q_EMIT surface->dialogRequested(WebDialogKind::Alert, message); });
  }

  bool javaScriptConfirm(const QUrl &, const QString &message) override {
    // The engine's own question before leaving a page with an unload handler.
    static const QString leaving = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    // The text is looked up under the engine's own translation context, so a translated question
    // is recognised as well as the English one.
    if (message == leaving) {
      m_surface->later([surface = m_surface] { Q_EMIT surface->dialogRequested(WebDialogKind::BeforeUnload, QString()); });
      return true;
    }
    m_surface->later([surface = m_surface, message] { Q_EMIT surface->dialogRequested(WebDialogKind::Confirm, message); });
    return false;
  }

  bool javaScriptPrompt(const QUrl &, const QString &message, const QString &, QString *) override {
    m_surface->later([surface = m_surface, message] { Q_EMIT surface->dialogRequested(WebDialogKind::Prompt, message); });
    return false;
  }

  QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }

  // Where a page's script failed, not what it said: its messages may carry what the page holds.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &, int line,
                                const QString &source) override {
    if (level == ErrorMessageLevel) {
      qCDebug(lcWebView) << "page error in" << m_surface->m_settings.feature << webLogAddress(QUrl(source)) << "line" << line;
    }
  }

 private:
  EngineWebSurface *m_surface;
};

// The constructor needs a profile for its page and has no way to report a failure, so the lookup
// and the refusal come before it.
EngineWebSurface *EngineWebSurface::create(const WebSurfaceSettings &settings, QWidget *parent) {
  const WebProfiles::Profile profile = WebProfiles::forFeature(settings.feature);
  if (!profile.profile) {
    qCWarning(lcWebView) << "no web view for the feature name" << settings.feature;
    return nullptr;
  }
  return new EngineWebSurface(settings, profile.profile, profile.documents, parent);
}

EngineWebSurface::EngineWebSurface(WebSurfaceSettings settings, QWebEngineProfile *profile,
                                   WebDocumentSchemeHandler *documents, QWidget *parent)
    : WebSurface(parent), m_settings(std::move(settings)), m_documents(documents),
      m_interceptor(std::make_unique<Interceptor>(this)) {
  m_page = new Page(profile, this);
  m_profile = profile;
  WebProfiles::pageAdded(profile);
  // Set on the page and not on the profile, so these rules apply to this surface's requests alone,
  // even if the profile has other pages.
  m_page->setUrlRequestInterceptor(m_interceptor.get());

  QWebEngineSettings *page = m_page->settings();
  page->setAttribute(QWebEngineSettings::JavascriptEnabled, m_settings.scriptsEnabled);
  page->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  // A page file may reach the network only for the hosts the settings name (the interceptor
  // refuses every other address); without any, local pages stay local.
  page->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, !m_settings.allowedHosts.isEmpty());
  page->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);  // the host shows its own
  page->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  page->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  page->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  page->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  page->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);

  connect(m_page, &QWebEnginePage::loadingChanged, this, &EngineWebSurface::onLoadingChanged);
  connect(m_page, &QWebEnginePage::featurePermissionRequested, this, &EngineWebSurface::onPermissionRequested);
  // The request is not opened here, whatever the setting says: `allowed` only tells the owner
  // whether it may act on the address. The address is copied out because the request is gone once
  // the handler returns.
  connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
    const QUrl url = request.requestedUrl();
    const bool allowed = m_settings.allowNewWindows;
    qCDebug(lcWebView) << "new window to" << webLogAddress(url) << (allowed ? "handed over" : "refused");
    later([this, url, allowed] { Q_EMIT newWindowRequested(url, allowed); });
  });
  connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            // An ordinary exit of the page process is no failure and is not reported.
            if (status == QWebEnginePage::NormalTerminationStatus) return;
            qCWarning(lcWebView) << "page process of" << m_settings.feature << "ended:" << status << code;
            later([this] { Q_EMIT renderProcessEnded(); });
          });
  // Everything else a page may ask for is refused.
  connect(m_page, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(m_page, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(m_page, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(m_page, &QWebEnginePage::authenticationRequired, this, [](const QUrl &, QAuthenticator *authenticator) {
    *authenticator = QAuthenticator();  // a null authenticator cancels
  });
  connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
          [](const QUrl &, QAuthenticator *authenticator, const QString &) { *authenticator = QAuthenticator(); });

  // Done before any load, because the script has to be in the page's collection when a document is
  // created.
  if (m_settings.scriptsEnabled && m_settings.bridge) installBridge();

  m_view = new QWebEngineView(this);
  m_view->setObjectName(m_settings.feature + QStringLiteral("-web-view"));
  m_view->setAccessibleName(QStringLiteral("网页内容"));
  m_view->setContextMenuPolicy(Qt::NoContextMenu);  // its entries open sources, windows and downloads
  m_view->setPage(m_page);
  setFocusProxy(m_view);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
}

EngineWebSurface::~EngineWebSurface() {
  releaseDocument();
  // The view before the page, the page before the interceptor it calls.
  delete m_view;
  m_view = nullptr;
  delete m_page;
  m_page = nullptr;
  // Only after the page is deleted, since a page uses its profile to the end. It pairs with
  // pageAdded in the constructor.
  WebProfiles::pageRemoved(m_profile);
}

// With a channelObject set, the page gets only qwebchannel.js and the bridge under that name, and
// connects by its own script. Without one it also gets the bootstrap, which defines window.veltro.
// Either way, what the page posts arrives as messageReceived through the event loop.
void EngineWebSurface::installBridge() {
  const bool named = !m_settings.channelObject.isEmpty();
  const QString source = named ? channelScriptSource() : bridgeScriptSource();
  if (source.isEmpty()) return;
  m_bridge = new WebChannelBridge(
      [this](const QString &name, const QString &payload) {
        later([this, name, payload] { Q_EMIT messageReceived(name, payload); });
      },
      this);
  m_channel = new QWebChannel(this);
  m_channel->registerObject(named ? m_settings.channelObject : QString::fromLatin1(kBridgeObjectName), m_bridge);
  // The channel and the script below must share one world: the transport object exists only in the
  // world named here, and the bootstrap gives up without it.
  m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("veltro-bridge"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  // Frames inside the page get no bridge script.
  script.setRunsOnSubFrames(false);
  m_page->scripts().insert(script);
}

// A refused address still becomes m_pageUrl, so that pageUrl() and the failure reported by
// failSoon name the address that was asked for.
void EngineWebSurface::loadUrl(const QUrl &url) {
  if (!url.isValid() || !isLoadableScheme(url)) {
    releaseDocument();
    m_pageUrl = url;
    qCWarning(lcWebView) << "refused to load" << webLogAddress(url) << "in" << m_settings.feature;
    failSoon(QStringLiteral("refused address"));
    return;
  }
  startLoad(url);
}

// The path is made absolute first, because fromLocalFile on a relative path gives an address that
// does not name the file.
void EngineWebSurface::loadPageFile(const QString &path) {
  startLoad(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void EngineWebSurface::loadHtml(const QByteArray &utf8) {
  if (!m_documents) {
    failSoon(QStringLiteral("no document handler"));
    return;
  }
  releaseDocument();
  const QUrl address = m_documents->add(utf8);
  startLoad(address);
  // Stored only after startLoad, which releases whatever m_documentAddress names: set any earlier,
  // the new document would be removed before the engine asked for it.
  m_documentAddress = address;
}

void EngineWebSurface::startLoad(const QUrl &url) {
  releaseDocument();
  // Set before load(), because acceptNavigation and the interceptor compare the coming requests
  // with it.
  m_pageUrl = url;
  m_page->load(url);
}

void EngineWebSurface::releaseDocument() {
  // Makes a second call harmless: loadHtml releases the old document itself, and startLoad then
  // finds nothing to do.
  if (m_documentAddress.isEmpty()) return;
  // The pointer is a QPointer, so it reads as null once the handler is destroyed.
  if (m_documents) m_documents->remove(m_documentAddress);
  m_documentAddress.clear();
}

// Reports a failure the engine will not report itself. The address is kept by value and compared
// again on delivery: if A is refused and B is loaded before the event loop runs, m_pageUrl is B
// and A's failure is dropped.
void EngineWebSurface::failSoon(const QString &detail) {
  const QUrl url = m_pageUrl;
  later([this, url, detail] {
    if (m_pageUrl != url) return;  // another load began meanwhile
    Q_EMIT loadFinished(WebLoadResult{WebLoadResult::Outcome::Failed, url, 0, detail});
  });
}

void EngineWebSurface::stop() { m_page->triggerAction(QWebEnginePage::Stop); }

// Runs in the page's own world, so the script sees the page's variables. Unlike the signals, the
// answer does not pass through later(): `done` runs inside the engine's callback, which Qt may
// also make while the page is being destroyed, with an invalid value. An empty `done` is allowed.
void EngineWebSurface::evaluateScript(const QString &script, std::function<void(const QVariant &)> done) {
  m_page->runJavaScript(script, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant &value) {
    if (done) done(value);
  });
}

// Does nothing without a bridge. The bootstrap queues only what the page sends, so a message
// posted before its channel is connected does not reach the page. It also drops a payload that
// does not parse as JSON.
void EngineWebSurface::postMessage(const QString &name, const QString &payloadJson) {
  if (m_bridge) Q_EMIT m_bridge->toPage(name, payloadJson);
}

// The surface is the receiver of the queued call, and Qt discards such calls when their receiver
// is destroyed; that is why the lambdas may capture a plain `this`. Calls arrive in the order they
// were queued.
void EngineWebSurface::later(std::function<void()> emitter) {
  QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

bool EngineWebSurface::mayLoad(const QUrl &url, bool mainFrame) const {
  // No navigation type is passed in, so what either rule accepts gets through. acceptNavigation
  // knows the type and applies just the rule for it.
  if (mainFrame) return mayNavigateWebPage(m_pageUrl, url) || mayRedirectWebPage(m_pageUrl, url);
  return mayLoadWebSubresource(m_pageUrl, url, m_settings.allowedHosts);
}

bool EngineWebSurface::acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
  // Frames follow the sub-resource rule and are not announced through navigationRequested.
  if (!isMainFrame) {
    const bool allowed = mayLoadWebSubresource(m_pageUrl, url, m_settings.allowedHosts);
    if (!allowed) qCDebug(lcWebView) << "frame to" << webLogAddress(url) << "refused in" << m_settings.feature;
    return allowed;
  }
  bool allowed = false;
  if (type == QWebEnginePage::NavigationTypeRedirect) {
    allowed = mayRedirectWebPage(m_pageUrl, url);
    if (allowed) {
      // From here on sub-resources, permissions and load results are judged by the new address.
      // Left at the old one, onLoadingChanged would compare the result with an address the page
      // has left.
      m_pageUrl = url;
    } else {
      qCInfo(lcWebView) << "redirect of the page to" << webLogAddress(url) << "refused in" << m_settings.feature;
      // The load ends here because of our refusal, and onLoadingChanged drops aborted loads, so
      // the owner is told this way. It is queued before navigationRequested below and so arrives
      // first.
      failSoon(QStringLiteral("redirect refused"));
    }
  } else {
    allowed = mayNavigateWebPage(m_pageUrl, url);
  }
  if (!allowed) qCInfo(lcWebView) << "navigation to" << webLogAddress(url) << "refused in" << m_settings.feature;
  later([this, url, allowed] { Q_EMIT navigationRequested(url, allowed); });
  return allowed;
}

void EngineWebSurface::onLoadingChanged(const QWebEngineLoadingInfo &info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
  // Refused navigations end here too, aborted: only the page itself counts.
  if (!mayNavigateWebPage(m_pageUrl, info.url())) return;
  WebLoadResult result;
  result.url = info.url();
  // Tested before the load status, so a 404 is reported as HttpStatus with 404 even where the
  // engine calls the load a success. Codes below 400 fall through to the status.
  if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400) {
    result.outcome = WebLoadResult::Outcome::HttpStatus;
    result.httpStatus = info.errorCode();
  } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
    result.outcome = WebLoadResult::Outcome::Succeeded;
  } else {
    // A load that was stopped, by stop() or by a newer load, is not a failure, so no loadFinished
    // follows.
    if (info.errorCode() == kNetErrorAborted && info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) return;
    result.outcome = WebLoadResult::Outcome::Failed;
    // Domain and code as plain numbers: domain 2 with code -105 gives "2 -105".
    result.detail = QStringLiteral("%1 %2").arg(int(info.errorDomain())).arg(info.errorCode());
  }
  later([this, result] {
    // Checked again on delivery, as another load may have changed m_pageUrl since the result was
    // queued.
    if (!mayNavigateWebPage(m_pageUrl, result.url)) return;
    Q_EMIT loadFinished(result);
  });
}

void EngineWebSurface::onPermissionRequested(const QUrl &origin, QWebEnginePage::Feature feature) {
  const QList<WebPermission> wanted = permissionsOf(feature);
  // An unknown feature or another origin, such as that of an embedded frame, starts with both
  // flags false and is refused without a question.
  const bool ownPage = !wanted.isEmpty() && isPermissionOrigin(m_pageUrl, origin);
  bool granted = ownPage;
  bool asked = ownPage;
  // Each list must hold all the permissions wanted. With only the microphone allowed and only the
  // camera asked, a request for both ends with both flags false and is refused. Where both lists
  // hold everything, granting wins and nobody is asked.
  for (const WebPermission permission : wanted) {
    granted = granted && m_settings.allowedPermissions.contains(permission);
    asked = asked && m_settings.askedPermissions.contains(permission);
  }
  if (!granted && asked) {
    // The engine gets no answer yet; its request waits for answerPermission with this number.
    // Numbers count up from 1, so a late answer cannot hit a newer question.
    const int request = ++m_lastAsked;
    m_asked.insert(request, AskedPermission{origin, feature, wanted});
    qCDebug(lcWebView) << "permission" << feature << "put to the user in" << m_settings.feature;
    later([this, request, wanted] { Q_EMIT permissionAsked(request, wanted); });
    return;
  }
  m_page->setFeaturePermission(origin, feature,
                               granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
  qCDebug(lcWebView) << "permission" << feature << (granted ? "granted" : "refused") << "in" << m_settings.feature;
  later([this, wanted, granted] {
    for (const WebPermission permission : wanted) Q_EMIT permissionRequested(permission, granted);
  });
}

void EngineWebSurface::answerPermission(int request, bool granted) {
  const auto found = m_asked.constFind(request);
  // An unknown number, or one already answered, has no effect.
  if (found == m_asked.constEnd()) return;
  // Copied before the erase, which invalidates the iterator.
  const AskedPermission asked = *found;
  m_asked.erase(found);
  // A page that moved on meanwhile gets nothing.
  if (!isPermissionOrigin(m_pageUrl, asked.origin)) granted = false;
  m_page->setFeaturePermission(asked.origin, asked.feature,
                               granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
  qCDebug(lcWebView) << "permission" << asked.feature << (granted ? "granted" : "refused") << "by the user in"
                     << m_settings.feature;
  later([this, permissions = asked.permissions, granted] {
    for (const WebPermission permission : permissions) Q_EMIT permissionRequested(permission, granted);
  });
}

}  // namespace veltro::platform

namespace veltro::platform {

// Calls `done` at once with Failed while a job is running. Otherwise a PDF path starts the job
// directly, and without one the print dialog decides.
void EngineWebSurface::print(const WebPrintRequest &request, std::function<void(WebPrintOutcome)> done) {
  if (!m_view || m_printing) {
    done(WebPrintOutcome::Failed);
    return;
  }
  // The printer lives until the engine reports the end of the job.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  // Zero margins and full page put the origin at the corner of the sheet, not of the printable
  // area. The dialog may still change this layout.
  printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  printer->setFullPage(true);
  printer->setDocName(request.documentName);
  // `run` may be called long after this method returned, once the dialog is accepted, so it holds
  // a guarded pointer and its own share of the printer.
  const QPointer<EngineWebSurface> self(this);
  const auto run = [self, printer, done] {
    if (!self || !self->m_view) {
      done(WebPrintOutcome::Failed);
      return;
    }
    self->m_printing = true;
    // The handler has to disconnect itself but is copied before connect() returns its handle. Both
    // sides share this object, which is filled in by the time the signal comes.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(self->m_view, &QWebEngineView::printFinished, self,
                                   [self, printer, done, connection](bool success) {
                                     // The handler serves one job: left connected, it would call
                                     // this `done` again at the end of the next one.
                                     QObject::disconnect(*connection);
                                     if (self) self->m_printing = false;
                                     done(success ? WebPrintOutcome::Printed : WebPrintOutcome::Failed);
                                   });
    self->m_view->print(printer.get());
  };
  if (!request.pdfPath.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(request.pdfPath);
    run();
    return;
  }
  // Shown with open(), which returns at once, so no nested event loop runs. Accepting starts the
  // job on the printer the dialog has just set up; rejecting reports Cancelled and leaves
  // m_printing alone.
  auto *dialog = new QPrintDialog(printer.get(), window());
  dialog->setObjectName(QStringLiteral("web-print-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::accepted, this, run);
  QObject::connect(dialog, &QDialog::rejected, this, [done] { done(WebPrintOutcome::Cancelled); });
  dialog->open();
}

}  // namespace veltro::platform
