/*
 * Keeps one active flag per section, derived from its visibility, its window's minimised state and
 * the application's state. Events of the section and its window and the application's state signal
 * all lead to reevaluate(), which acts only when the derived value differs from the stored one. A
 * change reaches the bound timers first and the signals after them.
 */
#include "kit/section_lifecycle.h"

#include "kit/app_lifecycle.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace veltro::kit {

namespace {
constexpr char kLifecycleName[] = "kit-section-lifecycle";
}

SectionLifecycle *SectionLifecycle::attach(QWidget *section) {
  if (!section) return nullptr;
  // Direct children only, so the lifecycle of a section nested in this one is not taken for its
  // own.
  if (auto *existing = section->findChild<SectionLifecycle *>(QLatin1String(kLifecycleName), Qt::FindDirectChildrenOnly)) {
    return existing;
  }
  return new SectionLifecycle(section);
}

SectionLifecycle::SectionLifecycle(QWidget *section) : QObject(section), m_section(section) {
  setObjectName(QLatin1String(kLifecycleName));
  section->installEventFilter(this);
  connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &SectionLifecycle::reevaluate);
  watchWindow();
  // Set without signals. A section attached while already shown counts as activated, so its next
  // activation emits resumed().
  m_active = derive();
  m_wasActive = m_active;
}

void SectionLifecycle::bindTimer(QTimer *timer) {
  if (!timer) return;
  m_timers.append(timer);
  if (m_active) {
    timer->start();
  } else {
    timer->stop();
  }
}

bool SectionLifecycle::derive() const {
  if (!m_section || !m_section->isVisible()) return false;
  if (m_section->window()->isMinimized()) return false;
  // Detached (no main window known): the section's own window answered above.
  return AppLifecycle::instance().state() != AppLifecycle::State::Hidden;
}

void SectionLifecycle::reevaluate() {
  const bool active = derive();
  if (active == m_active) return;
  m_active = active;
  for (const QPointer<QTimer> &timer : std::as_const(m_timers)) {
    if (!timer) continue;
    if (active) {
      timer->start();
    } else {
      timer->stop();
    }
  }
  Q_EMIT activeChanged(active);
  // Tested before m_wasActive is set below, so the first activation emits activeChanged() alone.
  if (active && m_wasActive) Q_EMIT resumed();
  if (active) m_wasActive = true;
}

void SectionLifecycle::watchWindow() {
  QWidget *window = m_section ? m_section->window() : nullptr;
  if (window == m_window) return;
  // When the section is its own window, the filter on it is the constructor's and has to stay.
  if (m_window && m_window != m_section) m_window->removeEventFilter(this);
  m_window = window;
  if (window && window != m_section) window->installEventFilter(this);
}

bool SectionLifecycle::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      // A new parent can mean another window, whose minimising would otherwise go unnoticed.
      if (watched == m_section) watchWindow();
      reevaluate();
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      reevaluate();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace veltro::kit
