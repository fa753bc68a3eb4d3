/*
 * Shows one web page inside a widget and turns what the web surface reports into a small set of
 * states: loading, ready, failed or unavailable. Each load goes through begin(), which remembers
 * the request for retry() and starts the timeout; the end of the load, an event of the page or the
 * timer then leads to becomeReady() or fail(). Page events are checked before the owner hears of
 * them, and alerts and permission questions become dialogs, one of each kind at a time. While the
 * engine is still being prepared there is no surface, so the request waits for attachSurface().
 */
#include "kit/web_view_host.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/kit_log.h"
#include "kit/state_view.h"
#include "kit/web_event.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

constexpr char kReadyEvent[] = "ready";
constexpr char kErrorEvent[] = "error";
// Counted in UTF-16 units, as QString::size() does.
constexpr qsizetype kMaxAlertLength = 500;

// The text for a failure when the owner set none of its own; fail() prefers the owner's
// failureText.
QString failureText(const WebViewFailure &failure) {
  switch (failure.kind) {
    case WebViewFailure::Kind::TimedOut: return QStringLiteral("页面加载超时，请稍后重试");
    case WebViewFailure::Kind::HttpStatus: return QStringLiteral("页面加载失败（HTTP %1）").arg(failure.httpStatus);
    case WebViewFailure::Kind::NavigationFailed: return QStringLiteral("页面无法打开，请检查网络后重试");
    case WebViewFailure::Kind::PageError: return QStringLiteral("页面出错了，请重试");
    case WebViewFailure::Kind::ViewUnavailable: break;
  }
  return QStringLiteral("无法显示此内容");
}

// Passes on only what the surface itself enforces; the load timeout, the failure text and
// readyAfterTimeout stay with the host.
platform::WebSurfaceSettings surfaceSettings(const WebViewSettings &settings) {
  platform::WebSurfaceSettings surface;
  surface.feature = settings.feature;
  surface.allowedHosts = settings.allowedHosts;
  surface.allowedPermissions = settings.allowedPermissions;
  surface.askedPermissions = settings.askedPermissions;
  surface.allowNewWindows = settings.allowNewWindows;
  surface.scriptsEnabled = settings.scriptsEnabled;
  surface.bridge = settings.bridge;
  return surface;
}

// The web engine's render widget takes every key it is given and never lets an unused Escape climb
// to the pages around it, where it steps back (a page's back control, the detail surface the view
// sits in). So an Escape pressed inside a web view climbs from the view instead, before the engine
// sees it; a dialog or pop-up over the page holds the focus itself.
// Installed on the application once: the render widget is made by the engine, and made again later.
class WebEscape : public QObject {
 public:
  // The filter is made on the first call and handed to the application as its child, so it lives
  // as long as the application does.
  static WebEscape &instance() {
    static auto *filter = [] {
      auto *made = new WebEscape;
      made->setParent(qApp);
      qApp->installEventFilter(made);
      return made;
    }();
    return *filter;
  }

  void add(QWidget *view) {
    // Views that were destroyed have become null pointers; dropping them here keeps the list from
    // growing with every view opened and closed.
    m_views.removeAll(nullptr);
    if (!m_views.contains(view)) m_views.append(view);
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    // Only pointers are compared with `watched`: the engine's own objects carry no type information.
    QWidget *focus = QApplication::focusWidget();
    // Only the delivery to the focused widget counts, so one key press is handled once. The copy
    // sent below goes to an ancestor of the focus, not to the focus itself, and therefore passes
    // this filter without starting over.
    if (!focus || watched != focus) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Escape with Shift, Ctrl or another modifier stays with the page; the keypad flag alone makes
    // no difference.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier)) return false;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    for (const QPointer<QWidget> &view : std::as_const(m_views)) {
      if (!view || !view->isVisible() || !view->isAncestorOf(focus)) continue;
      QKeyEvent climbing(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                         key->count());
      // Sent to the view, the key travels up through its parents by Qt's usual rule until one
      // accepts it. The original is consumed either way, even when no parent had a use for it.
      QCoreApplication::sendEvent(view.data(), &climbing);
      return true;
    }
    return false;
  }

 private:
  QList<QPointer<QWidget>> m_views;
};

}  // namespace

void passEscapeOut(QWidget *view) {
  if (view && qApp) WebEscape::instance().add(view);
}

// Builds the frame around the page: the state view wraps m_body, which later holds the preparing
// label, the surface or the fallback text. The constructor starts no load by itself.
WebViewHost::WebViewHost(WebViewSettings settings, QWidget *parent) : QWidget(parent), m_settings(std::move(settings)) {
  const QString key = m_settings.feature + QStringLiteral("-web");
  setObjectName(key);
  passEscapeOut(this);
  m_timeout.setSingleShot(true);
  connect(&m_timeout, &QTimer::timeout, this, [this] { fail({WebViewFailure::Kind::TimedOut, 0}); });

  m_body = new QWidget(this);
  auto *body = new QVBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  m_states = new StateView(key, m_body, this);
  connect(m_states, &StateView::retryRequested, this, &WebViewHost::retry);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_states);

  platform::WebSurfaceFactory &factory = platform::webSurfaceFactory();
  if (factory.runtimeAvailable() && !factory.isReady()) {
    // The first web view of the run loads the engine: said here, painted before the load.
    m_preparing = new QLabel(QStringLiteral("准备中"), m_body);
    m_preparing->setObjectName(key + QStringLiteral("-preparing"));
    m_preparing->setAlignment(Qt::AlignCenter);
    m_preparing->setTextFormat(Qt::PlainText);
    setTextColor(m_preparing, QStringLiteral("onSurfaceVariant"));
    body->addWidget(m_preparing);
    // The label sits in the content area, which has to be showing for the label to be seen.
    m_states->showContent();
    factory.prepare(this, [this] { attachSurface(); });
    return;
  }
  attachSurface();
}

// Runs straight from the constructor, or as the callback of prepare() when the engine had to be
// loaded first. Afterwards the host has either a surface or a fallback label, and message() and
// begin() tell the two cases apart by these pointers.
void WebViewHost::attachSurface() {
  if (m_preparing) {
    delete m_preparing;
    // begin() takes a set m_preparing as "still waiting", so it has to be null before the waiting
    // request is started at the end of this method.
    m_preparing = nullptr;
  }
  const QString key = objectName();
  platform::WebSurfaceFactory &factory = platform::webSurfaceFactory();
  QString unavailable;
  if (!factory.runtimeAvailable()) {
    unavailable = QStringLiteral("此电脑缺少网页显示组件，暂时无法显示此内容");
  } else {
    m_surface = factory.create(surfaceSettings(m_settings), m_body);
    if (!m_surface) unavailable = QStringLiteral("网页视图无法创建，暂时无法显示此内容");
  }

  if (m_surface) {
    connect(m_surface, &platform::WebSurface::loadFinished, this, &WebViewHost::onLoadFinished);
    connect(m_surface, &platform::WebSurface::messageReceived, this, &WebViewHost::onMessage);
    connect(m_surface, &platform::WebSurface::dialogRequested, this, &WebViewHost::onDialog);
    // Only refused navigations are announced; an allowed one just goes on in the surface.
    connect(m_surface, &platform::WebSurface::navigationRequested, this, [this](const QUrl &url, bool allowed) {
      if (!allowed) Q_EMIT navigationBlocked(url);
    });
    connect(m_surface, &platform::WebSurface::newWindowRequested, this, [this](const QUrl &url, bool allowed) {
      if (allowed) Q_EMIT newWindowRequested(url);
    });
    connect(m_surface, &platform::WebSurface::permissionRequested, this,
            [this](platform::WebPermission permission, bool granted) {
              if (!granted) Q_EMIT permissionRefused(permission);
            });
    connect(m_surface, &platform::WebSurface::permissionAsked, this,
            [this](int request, const QList<platform::WebPermission> &permissions) {
              // One permission question at a time: a second request is answered with a refusal at
              // once, so that it does not stay open without an answer.
              if (m_permissionOpen) {
                qCInfo(lcKit) << "permission question of the" << m_settings.feature << "page refused: one is open";
                m_surface->answerPermission(request, false);
                return;
              }
              async::runDetached(lcKit, askPermission(request, permissions));
            });
    connect(m_surface, &platform::WebSurface::renderProcessEnded, this, [this] {
      // A host that has already failed keeps its first failure, and its error text is not
      // replaced.
      if (m_state == State::Loading || m_state == State::Ready) fail({WebViewFailure::Kind::PageError, 0});
    });
    // Focus given to the host goes on to the page.
    setFocusProxy(m_surface);
    m_body->layout()->addWidget(m_surface);
  } else {
    // The owner's failure text stands for every failure, this one too; the reason goes to the log.
    m_fallback = new QLabel(m_settings.failureText.isEmpty() ? unavailable : m_settings.failureText, m_body);
    m_fallback->setObjectName(key + QStringLiteral("-fallback"));
    m_fallback->setAlignment(Qt::AlignCenter);
    m_fallback->setWordWrap(true);
    m_fallback->setTextFormat(Qt::PlainText);
    setTextColor(m_fallback, QStringLiteral("onSurfaceVariant"));
    m_body->layout()->addWidget(m_fallback);
    m_state = State::Unavailable;
    // Kept so that begin() can report it again to each later load request.
    m_failure = WebViewFailure{WebViewFailure::Kind::ViewUnavailable, 0};
    qCInfo(lcKit) << "web view of" << m_settings.feature << "unavailable:" << unavailable;
  }

  // A load asked for while the engine was loading goes now.
  if (m_request.kind != Request::Kind::None) begin(m_request);
}

WebViewHost::~WebViewHost() {
  // The surface dies with the children, after this part of the host: nothing it says reaches here.
  if (m_surface) m_surface->disconnect(this);
  // Waiting evaluations resume (invalid) rather than hang.
  for (const OneShot<QVariant> &script : std::as_const(m_scripts)) script.complete(QVariant());
}

void WebViewHost::loadUrl(const QUrl &url) { begin({Request::Kind::Url, url, {}, {}}); }

void WebViewHost::loadPageFile(const QString &path) { begin({Request::Kind::PageFile, {}, path, {}}); }

void WebViewHost::loadHtml(const QByteArray &utf8) { begin({Request::Kind::Html, {}, {}, utf8}); }

// Repeats the last request, whether it was a URL, a file or HTML; before the first load there is
// nothing to repeat.
void WebViewHost::retry() {
  if (m_request.kind == Request::Kind::None) return;
  begin(m_request);
}

// The request comes by value because retry() and attachSurface() pass m_request itself: the
// parameter is a copy, and moving it back into the member is harmless.
void WebViewHost::begin(Request request) {
  m_request = std::move(request);
  // Only the latest request survives the wait: two loads asked for during the preparation end in
  // the second one. The timeout is not started yet, so the time spent loading the engine does not
  // count against the page.
  if (m_preparing) {
    m_state = State::Loading;
    return;
  }
  // The failure is signalled from the event loop rather than inside the load call, so a caller
  // that connects to failed() right after loadUrl() still hears it.
  if (!m_surface) {
    // Said once more to whoever asked now; the fallback text stays.
    QTimer::singleShot(0, this, [this] {
      if (m_failure) Q_EMIT failed(*m_failure);
    });
    return;
  }
  // The old failure, the state and the timer are settled before the surface is called, because
  // onLoadFinished() ignores a result that arrives in any state but Loading, even one delivered
  // during the call itself.
  m_failure.reset();
  m_state = State::Loading;
  m_states->showLoading();
  m_timeout.start(m_settings.loadTimeout);
  switch (m_request.kind) {
    case Request::Kind::Url: m_surface->loadUrl(m_request.url); break;
    case Request::Kind::PageFile: m_surface->loadPageFile(m_request.path); break;
    case Request::Kind::Html: m_surface->loadHtml(m_request.html); break;
    case Request::Kind::None: break;
  }
}

// Without scripts a page cannot announce itself, so the bridge setting alone is not enough; such a
// page counts as ready once its load succeeds.
bool WebViewHost::usesBridge() const { return m_settings.scriptsEnabled && m_settings.bridge; }

void WebViewHost::becomeReady() {
  m_timeout.stop();
  m_state = State::Ready;
  m_states->showContent();
  // Timed against the click by the first-web-view benchmark (QT_MESSAGE_PATTERN with the time).
  qCDebug(lcKit) << "web view of" << m_settings.feature << "ready";
  Q_EMIT ready();
}

// The common end of a load or a running page that went wrong. The request stays in m_request, so
// the retry button can start it again.
void WebViewHost::fail(WebViewFailure failure) {
  m_timeout.stop();
  // With readyAfterTimeout the load goes on behind the error text, and a page that is merely slow
  // can still replace it with its "ready" event. Other failures do not stop the surface.
  if (failure.kind == WebViewFailure::Kind::TimedOut && m_surface && !m_settings.readyAfterTimeout) m_surface->stop();
  m_state = State::Failed;
  // onMessage() reads the kind later to tell a timeout, which a late "ready" may lift, from other
  // failures, which it may not.
  m_failure = failure;
  qCInfo(lcKit) << "web view of" << m_settings.feature << "failed:" << int(failure.kind) << failure.httpStatus;
  m_states->showError(m_settings.failureText.isEmpty() ? failureText(failure) : m_settings.failureText);
  Q_EMIT failed(failure);
}

void WebViewHost::onLoadFinished(const platform::WebLoadResult &result) {
  if (m_state != State::Loading) return;  // a late answer of a load that already ended
  switch (result.outcome) {
    case platform::WebLoadResult::Outcome::Succeeded:
      // With the bridge, a finished load does not yet make the page usable: the host stays in
      // Loading with the timer running until the page sends "ready". A page that never sends it
      // ends as TimedOut.
      if (!usesBridge()) becomeReady();
      break;
    case platform::WebLoadResult::Outcome::HttpStatus: fail({WebViewFailure::Kind::HttpStatus, result.httpStatus}); break;
    case platform::WebLoadResult::Outcome::Failed:
      qCDebug(lcKit) << "load of" << m_settings.feature << "failed:" << result.detail;
      fail({WebViewFailure::Kind::NavigationFailed, 0});
      break;
  }
}

// Sorts a checked event by state. "ready" and "error" steer the host while it loads; what is left
// reaches the owner.
void WebViewHost::onMessage(const QString &name, const QString &payload) {
  QString why;
  std::optional<WebEvent> event = readWebEvent(name, payload, &why);
  if (!event) {
    qCWarning(lcKit) << "event of the" << m_settings.feature << "page refused:" << why;
    return;
  }
  // True only after a timeout with readyAfterTimeout set. Say the limit is 20 s and the page says
  // "ready" after 25 s: the error shown at 20 s gives way to the page. After an HTTP failure the
  // same event changes nothing.
  const bool late = m_state == State::Failed && m_settings.readyAfterTimeout && m_failure &&
                    m_failure->kind == WebViewFailure::Kind::TimedOut;
  if ((m_state == State::Loading || late) && event->name == QLatin1String(kReadyEvent)) {
    becomeReady();
    return;
  }
  // "error" ends the page only during loading. Once the page is ready, an event of that name goes
  // to the owner like any other.
  if (m_state == State::Loading && event->name == QLatin1String(kErrorEvent)) {
    fail({WebViewFailure::Kind::PageError, 0});
    return;
  }
  // Events sent ahead of "ready" are passed on too, so an owner must be prepared for them before
  // ready(). In the failed or unavailable state they are dropped.
  if (m_state != State::Ready && m_state != State::Loading) return;
  if (event->name == QLatin1String(kReadyEvent)) return;  // the page said it again
  Q_EMIT eventReceived(event->name, event->payload);
}

// False means the event was dropped; nothing is queued for later, so an owner waits for ready()
// before sending.
bool WebViewHost::sendEvent(const QString &name, const Json &payload) {
  if (m_state != State::Ready || !usesBridge()) {
    qCWarning(lcKit) << "event for the" << m_settings.feature << "page dropped: the page is not ready";
    return false;
  }
  if (!isValidWebEventName(name)) return false;
  const std::optional<QString> text = writeWebEventPayload(payload);
  if (!text) {
    qCWarning(lcKit) << "event" << name << "for the" << m_settings.feature << "page is too large";
    return false;
  }
  m_surface->postMessage(name, *text);
  return true;
}

// Runs a script in the page and resumes with its value, or with an invalid QVariant when there is
// no surface or the host goes away first. It does not ask for the ready state.
QCoro::Task<QVariant> WebViewHost::evaluateScript(QString script) {
  if (!m_surface) co_return QVariant();
  // Finished entries are cleared at the next call, so the list holds little more than the scripts
  // still running.
  m_scripts.removeIf([](const OneShot<QVariant> &pending) { return pending.isDone(); });
  const OneShot<QVariant> result;
  // The list, the callback and this coroutine hold the same pending result; through the list the
  // destructor can complete it when the surface no longer will.
  m_scripts.append(result);
  m_surface->evaluateScript(script, [result](const QVariant &value) { result.complete(value); });
  co_return co_await result;  // may resume after the host is gone: touches nothing of it
}

// Only a ready page is printed; in any other state the answer is Failed at once, without asking
// the surface.
QCoro::Task<platform::WebPrintOutcome> WebViewHost::print(platform::WebPrintRequest request) {
  if (!m_surface || m_state != State::Ready) co_return platform::WebPrintOutcome::Failed;
  const OneShot<platform::WebPrintOutcome> outcome;
  m_surface->print(request, [outcome](platform::WebPrintOutcome result) { outcome.complete(result); });
  co_return co_await outcome;
}

QString WebViewHost::message() const {
  if (m_fallback) return m_fallback->text();
  return m_states->message();
}

void WebViewHost::onDialog(platform::WebDialogKind kind, const QString &message) {
  if (kind == platform::WebDialogKind::BeforeUnload) return;  // the owner loads another page: leave
  // Only alerts get a dialog. Other script questions are logged and go no further in the host.
  if (kind != platform::WebDialogKind::Alert) {
    qCInfo(lcKit) << "script question of the" << m_settings.feature << "page refused (it would block the window)";
    return;
  }
  // Further alerts are dropped while one is open, so a page that calls alert() in a loop cannot
  // pile up dialogs.
  if (m_alertOpen) {
    qCInfo(lcKit) << "alert of the" << m_settings.feature << "page dropped: one is open";
    return;
  }
  async::runDetached(lcKit, showAlert(message));
}

QCoro::Task<> WebViewHost::showAlert(QString message) {
  m_alertOpen = true;
  const QString name = m_settings.feature + QStringLiteral("-web-alert");
  auto *dialog = new Dialog(this);
  dialog->setObjectName(name);
  dialog->setTitle(QStringLiteral("网页提示"));
  dialog->messageLabel()->setTextFormat(Qt::PlainText);  // the page's text, never markup
  // A text of 500 units is shown whole; one of 501 is cut to 500 and gets the ellipsis.
  dialog->setMessage(message.size() > kMaxAlertLength ? message.left(kMaxAlertLength) + QStringLiteral("…") : message);
  dialog->addAction(kit::texts::ok(), name + QStringLiteral("-ok"), QDialog::Accepted, QStringLiteral("filled"));
  // The host may be destroyed while the dialog is open. The guard is taken before the wait and
  // tested after it, since resetting m_alertOpen on a destroyed host would write to freed memory.
  const async::Guard guard(this);
  co_await DialogHost::exec(dialog);
  if (!guard) co_return;
  m_alertOpen = false;
}

QCoro::Task<> WebViewHost::askPermission(int request, QList<platform::WebPermission> permissions) {
  m_permissionOpen = true;
  const QString name = m_settings.feature + QStringLiteral("-web-permission");
  // The location wording needs Geolocation to be the only permission in the list; location
  // together with another permission gets the general question.
  const bool location = permissions == QList<platform::WebPermission>{platform::WebPermission::Geolocation};
  auto *dialog = new Dialog(this);
  dialog->setObjectName(name);
  dialog->setTitle(location ? QStringLiteral("允许获取位置？") : QStringLiteral("允许使用设备权限？"));
  dialog->setMessage(location ? QStringLiteral("此页面请求获取您当前的位置，用于在地图上定位。")
                              : QStringLiteral("此页面请求使用您电脑上的设备或信息。"));
  dialog->addAction(QStringLiteral("不允许"), name + QStringLiteral("-deny"), QDialog::Rejected);
  dialog->addAction(QStringLiteral("允许"), name + QStringLiteral("-allow"), QDialog::Accepted, QStringLiteral("filled"));
  const async::Guard guard(this);
  const int code = co_await DialogHost::exec(dialog);
  if (!guard) co_return;
  // Cleared before the answer goes out, so a new request that the answer sets off gets its own
  // question instead of a refusal.
  m_permissionOpen = false;
  // Anything but the allow button's result counts as a refusal.
  const bool granted = code == QDialog::Accepted;
  if (m_surface) m_surface->answerPermission(request, granted);
  // One answer covers the whole request: each permission in it is reported with the same result.
  for (const platform::WebPermission permission : std::as_const(permissions)) Q_EMIT permissionAnswered(permission, granted);
}

}  // namespace veltro::kit
