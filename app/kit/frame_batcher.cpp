/*
 * Turns bursts of requests into single timer shots, each delayed by what is left of the interval
 * since the last shot.
 */
#include "kit/frame_batcher.h"

#include <algorithm>

namespace veltro::kit {

FrameBatcher::FrameBatcher(QObject *parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &FrameBatcher::fire);
}

void FrameBatcher::request() {
  if (m_timer.isActive()) return;
  const qint64 interval = kFrameInterval.count();
  const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : interval;
  // With the last frame 5 ms ago this waits 11 ms; after 40 ms it waits 0.
  m_timer.start(int(std::clamp<qint64>(interval - since, 0, interval)));
}

void FrameBatcher::fire() {
  m_sinceFrame.start();
  Q_EMIT frame();
}

}  // namespace veltro::kit
