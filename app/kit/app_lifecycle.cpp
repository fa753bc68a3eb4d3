/*
 * Keeps one state value for the application in step with its main window and tells listeners when
 * it changes. Window events, the application's own state signal, a new window and a pinned state
 * all lead to reevaluate(), which works the state out afresh and emits on a real difference.
 */
#include "kit/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>

namespace veltro::kit {

namespace {
QPointer<AppLifecycle> s_instance;
}

AppLifecycle &AppLifecycle::instance() {
  // The application object owns it and deletes it; the QPointer then reads null, so a later
  // application object gets a new instance.
  if (!s_instance) s_instance = new AppLifecycle(QCoreApplication::instance());
  return *s_instance;
}

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::reevaluate);
  }
}

void AppLifecycle::setMainWindow(QWidget *window) {
  if (m_window == window) return;
  if (m_window) {
    m_window->removeEventFilter(this);
    disconnect(m_window, nullptr, this, nullptr);
  }
  m_window = window;
  if (window) {
    window->installEventFilter(this);
    // Queued, so the state is derived after the window's destruction, when m_window is null and
    // gives Detached.
    connect(window, &QObject::destroyed, this, &AppLifecycle::reevaluate, Qt::QueuedConnection);
  }
  reevaluate();
}

void AppLifecycle::setStateOverride(std::optional<State> state) {
  m_override = state;
  reevaluate();
}

AppLifecycle::State AppLifecycle::derive() const {
  if (!m_window) return State::Detached;
  if (!m_window->isVisible() || m_window->isMinimized()) return State::Hidden;
  const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive || m_window->isActiveWindow();
  return active ? State::Resumed : State::Inactive;
}

void AppLifecycle::reevaluate() {
  const State next = m_override ? *m_override : derive();
  if (next == m_state) return;
  // Stored before the signal, so a slot that calls state() reads the new value.
  m_state = next;
  Q_EMIT stateChanged(next);
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
      case QEvent::ActivationChange:
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        reevaluate();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace veltro::kit
