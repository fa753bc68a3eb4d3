#include "window_chrome_host.h"

#include "channels/method_channel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace veltro::host {

namespace {

Q_LOGGING_CATEGORY(lcWindowChrome, "WindowChrome")

using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;

const QString kChannel = QStringLiteral("veltro/window_chrome");

// Fire and forget: the application answers nothing, and a failure changes nothing here.
QCoro::Task<> sendMaximized(std::shared_ptr<platform::BinaryMessenger> messenger, bool maximized) {
  try {
    co_await MethodChannel(kChannel, messenger).invokeMethod(QStringLiteral("maximized"), ChannelValue(maximized));
  } catch (...) {
    qCDebug(lcWindowChrome) << "maximized was not delivered";
  }
}

// Follows the window once the application has taken over the title bar: tells it about every size
// change, and keeps a maximized frameless window inside the work area of its screen.
class WindowChromeHost : public QObject {
 public:
  explicit WindowChromeHost(QWidget *window) : QObject(window), m_window(window) {}

  MethodResult handle(const MethodCall &call) {
    if (!m_window) return MethodResult::error(QStringLiteral("NO_WINDOW"), QStringLiteral("window is gone"));
    const QString &method = call.method;
    if (method == QStringLiteral("initialize")) {
      initialize();
      return MethodResult::success(m_window->isMaximized());
    }
    if (method == QStringLiteral("minimize")) {
      m_window->showMinimized();
      return MethodResult::success();
    }
    if (method == QStringLiteral("toggleMaximize")) {
      if (m_window->isMaximized()) {
        m_window->showNormal();
      } else {
        m_window->showMaximized();
      }
      return MethodResult::success(m_window->isMaximized());
    }
    if (method == QStringLiteral("drag")) {
      // Moving with the pointer is the window manager's: nothing to do where it refuses.
      if (QWindow *handle = m_window->windowHandle()) {
        if (!handle->startSystemMove()) qCDebug(lcWindowChrome) << "system move not available";
      }
      return MethodResult::success();
    }
    if (method == QStringLiteral("close")) {
      // Answered first; the window closes from the event loop, which ends the application.
      QTimer::singleShot(0, m_window, [window = m_window] {
        if (window) window->close();
      });
      return MethodResult::success();
    }
    return MethodResult::notImplemented();
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == m_window && m_initialized) {
      if (event->type() == QEvent::Resize) reportMaximized();
      if (event->type() == QEvent::WindowStateChange) keepInWorkArea();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void initialize() {
    if (!m_initialized) {
      m_initialized = true;
      const bool visible = m_window->isVisible();
      const Qt::WindowStates states = m_window->windowState();
      // The system caption goes; changing the flags hides the window, so it is shown again as it was.
      const bool framed = !m_window->windowFlags().testFlag(Qt::FramelessWindowHint);
      if (framed) m_window->setWindowFlag(Qt::FramelessWindowHint, true);
      if (visible && framed) {
        m_window->setWindowState(states);
        m_window->show();
      }
      m_window->installEventFilter(this);
    }
    keepInWorkArea();
  }

  void keepInWorkArea() {
    if (!m_window || !m_window->isMaximized()) return;
    QScreen *screen = m_window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (m_window->geometry() != area && !area.contains(m_window->geometry())) m_window->setGeometry(area);
  }

  void reportMaximized() {
    if (!m_window) return;
    const bool maximized = m_window->isMaximized();
    sendMaximized(platform::hostToApplicationMessenger(), maximized);
  }

  QPointer<QWidget> m_window;
  bool m_initialized = false;
};

}  // namespace

void installWindowChromeHost(QWidget *rootWindow) {
  if (!rootWindow) return;
  // The application takes over the title bar first thing, but its "initialize" comes from the event
  // loop, after the window is shown. Dropping the caption then hides and maps the window again: the
  // system caption flashes, and some X window managers leave the window unmapped. A window not yet
  // shown loses it now.
  if (!rootWindow->isVisible()) rootWindow->setWindowFlag(Qt::FramelessWindowHint, true);
  auto *host = new WindowChromeHost(rootWindow);
  QPointer<WindowChromeHost> guard(host);
  MethodChannel(kChannel).setMethodCallHandler([guard](const MethodCall &call) -> MethodResult {
    if (!guard) return MethodResult::error(QStringLiteral("NO_WINDOW"), QStringLiteral("window is gone"));
    return guard->handle(call);
  });
}

}  // namespace veltro::host
