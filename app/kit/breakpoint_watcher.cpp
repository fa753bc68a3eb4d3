/*
 * Sorts widths into classes and follows one widget through an event filter, signalling only when
 * the stored class or threshold answer changes.
 */
#include "kit/breakpoint_watcher.h"

#include "kit/tokens.h"

#include <QEvent>

namespace veltro::kit {

WidthClass widthClassFor(int width) {
  if (width < tokens::kCompactMaxWidth) return WidthClass::Compact;
  if (width < tokens::kMediumMaxWidth) return WidthClass::Medium;
  if (width < tokens::kExpandedMaxWidth) return WidthClass::Expanded;
  return WidthClass::Large;
}

BreakpointWatcher::BreakpointWatcher(QWidget *watched)
    : QObject(watched), m_watched(watched), m_class(widthClassFor(watched ? watched->width() : 0)) {
  if (watched) watched->installEventFilter(this);
}

void BreakpointWatcher::setThreshold(int width) {
  m_threshold = width;
  // Updates the answer without a signal, so callers read reachesThreshold() after setting it; a
  // negative threshold is never reached.
  m_reaches = m_watched && m_threshold >= 0 && m_watched->width() >= m_threshold;
}

bool BreakpointWatcher::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_watched && event->type() == QEvent::Resize) {
    // The resize event arrives after the geometry has changed, so width() is already the new one.
    const WidthClass next = widthClassFor(m_watched->width());
    if (next != m_class) {
      m_class = next;
      Q_EMIT widthClassChanged(next);
    }
    const bool reaches = m_threshold >= 0 && m_watched->width() >= m_threshold;
    if (reaches != m_reaches) {
      m_reaches = reaches;
      Q_EMIT thresholdCrossed(reaches);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace veltro::kit
