#include "secure_read_once_guard.h"

#include "foundation/async/guarded.h"
#include "host_log.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace veltro::host {

using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodResult;
namespace ph = platform::host;

namespace {

ChannelValue answer(bool isProtected, qint64 sessionId) {
  return ChannelValue::map({{"protected", isProtected}, {"sessionId", sessionId}});
}

QCoro::Task<> callApplication(platform::MethodChannel channel, QString method, ChannelValue arguments) {
  co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

}  // namespace

SecureReadOnceGuard::SecureReadOnceGuard(QWidget *window, std::shared_ptr<platform::BinaryMessenger> messenger,
                                         std::shared_ptr<platform::BinaryMessenger> toApplication,
                                         std::unique_ptr<ph::WindowServices> services)
    : QObject(window),
      m_window(window),
      m_services(std::move(services)),
      m_channel(kChannel.toString(), std::move(messenger)),
      m_toApplication(kChannel.toString(), std::move(toApplication)) {
  // A black child covering the client area, hidden until needed, never taking the activation.
  m_overlay = new QWidget(window);
  m_overlay->setObjectName(QStringLiteral("secure-read-once-overlay"));
  m_overlay->setAttribute(Qt::WA_ShowWithoutActivating);
  m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  m_overlay->setFocusPolicy(Qt::NoFocus);
  QPalette palette = m_overlay->palette();
  palette.setColor(QPalette::Window, Qt::black);
  m_overlay->setPalette(palette);
  m_overlay->setAutoFillBackground(true);
  m_overlay->hide();

  m_checkTimer.setInterval(kCheckIntervalMs);
  connect(&m_checkTimer, &QTimer::timeout, this, [this] {
    if (m_activeSession != 0 && !sessionHolds()) interrupt();
  });

  window->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
  for (QScreen *screen : QGuiApplication::screens()) watchScreen(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
    watchScreen(screen);
    interrupt();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this] { interrupt(); });
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { interrupt(); });

  m_channel.setMethodCallHandler([this](MethodCall call) { return handle(call); });
}

SecureReadOnceGuard::~SecureReadOnceGuard() {
  m_channel.setMethodCallHandler(nullptr);
  m_checkTimer.stop();
  if (m_activeSession != 0 && !restoreAffinity()) qCWarning(lcHost) << "read-once: display affinity not restored";
  if (m_window) m_window->removeEventFilter(this);
  delete m_overlay.data();
}

void SecureReadOnceGuard::watchScreen(QScreen *screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] { interrupt(); });
  connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { interrupt(); });
}

MethodResult SecureReadOnceGuard::handle(const MethodCall &call) {
  if (call.method == u"acquire") return MethodResult::success(acquire());
  if (call.method == u"verify") return MethodResult::success(verify(call.arguments));
  if (call.method == u"release") return MethodResult::success(release(call.arguments));
  return MethodResult::notImplemented();
}

ChannelValue SecureReadOnceGuard::acquire() {
  if (m_activeSession != 0 || !m_window || m_services->isMinimized() || !m_services->isForeground())
    return answer(false, 0);

  const qint64 session = ++m_sessionCounter;
  m_activeSession = session;
  m_interrupted = false;
  showOverlay();

  int error = 0;
  const auto remembered = m_services->displayAffinity(&error);
  bool protectedNow = false;
  if (remembered) {
    m_savedAffinity = *remembered;
    // Exclusion is only asked of a system that can give it, for a top-level window.
    protectedNow = m_services->captureExclusionAvailable() && m_services->compositionEnabled() &&
                   m_services->isTopLevel() &&
                   m_services->setDisplayAffinity(ph::kAffinityExcludeFromCapture, &error) &&
                   m_services->displayAffinity(&error) == ph::kAffinityExcludeFromCapture;
    if (protectedNow) {
      m_checkTimer.start();
      protectedNow = m_checkTimer.isActive();
    }
  } else {
    m_savedAffinity = ph::kAffinityNone;
  }

  if (!protectedNow) {
    // Give the protection back at once; a session that cannot even do that stays, interrupted.
    m_checkTimer.stop();
    if (restoreAffinity()) {
      endSession();
      return answer(false, 0);
    }
    interrupt();
    return answer(false, session);
  }

  m_services->flushCompositor();
  if (!sessionHolds()) {
    interrupt();
    return answer(false, session);
  }
  hideOverlay();
  return answer(true, session);
}

ChannelValue SecureReadOnceGuard::verify(const ChannelValue &arguments) {
  const ChannelValue id = arguments.value(u"sessionId");
  if (m_activeSession == 0 || !id.isInt() || id.toInt64() != m_activeSession) return answer(false, m_activeSession);
  const bool holds = sessionHolds();
  if (!holds) interrupt();
  return answer(holds, m_activeSession);
}

bool SecureReadOnceGuard::release(const ChannelValue &arguments) {
  const ChannelValue id = arguments.value(u"sessionId");
  if (m_activeSession == 0 || !id.isInt() || id.toInt64() != m_activeSession) return false;
  showOverlay();
  if (!restoreAffinity()) return false;  // the session and the overlay stay
  m_checkTimer.stop();
  endSession();
  return true;
}

bool SecureReadOnceGuard::sessionHolds() const {
  return !m_interrupted && m_window && !m_services->isMinimized() && m_services->isForeground() &&
         m_services->displayAffinity() == ph::kAffinityExcludeFromCapture;
}

bool SecureReadOnceGuard::restoreAffinity() {
  int error = 0;
  return m_services->setDisplayAffinity(m_savedAffinity, &error) && m_services->displayAffinity(&error) == m_savedAffinity;
}

void SecureReadOnceGuard::endSession() {
  m_activeSession = 0;
  m_interrupted = false;
  hideOverlay();
}

void SecureReadOnceGuard::interrupt() {
  if (m_activeSession == 0 || m_interrupted) return;
  showOverlay();
  m_interrupted = true;
  async::runDetached(lcHost, callApplication(m_toApplication, QStringLiteral("interrupted"),
                                            ChannelValue::map({{"sessionId", m_activeSession}})));
}

void SecureReadOnceGuard::showOverlay() {
  if (!m_overlay || !m_window) return;
  m_overlay->setGeometry(m_window->rect());
  m_overlay->show();
  m_overlay->raise();
  m_overlay->repaint();
  m_services->flushCompositor();
}

void SecureReadOnceGuard::hideOverlay() {
  if (m_overlay) m_overlay->hide();
}

void SecureReadOnceGuard::onFocusChanged(QWidget *now) {
  if (now && m_window && now->window() != m_window) interrupt();
}

bool SecureReadOnceGuard::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window) {
    switch (event->type()) {
      case QEvent::WindowStateChange:
        if (m_window->isMinimized()) interrupt();
        break;
      case QEvent::WindowDeactivate:
        interrupt();
        break;
      case QEvent::Resize:
        // While interrupted the overlay keeps covering the whole client area.
        if (m_overlay && m_overlay->isVisible()) m_overlay->setGeometry(m_window->rect());
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace veltro::host
