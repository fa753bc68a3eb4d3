#pragma once
// What the benchmark clients measure around their work: the longest gap between 1 ms ticks of the
// event loop (a stall the window would show) and the peak resident memory, sampled every 10 ticks.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace veltro::bench {

inline qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

class EventLoopWatch {
 public:
  EventLoopWatch() : m_peakResident(residentBytes()), m_baseline(m_peakResident) {
    m_watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
      const qint64 gap = m_tick.nsecsElapsed();
      m_tick.start();
      m_maxGapNs = std::max(m_maxGapNs, gap);
      if (++m_ticks % 10 == 0) m_peakResident = std::max(m_peakResident, residentBytes());
    });
  }

  void start() {
    m_tick.start();
    m_watchdog.start(1);
  }
  void stop() { m_watchdog.stop(); }

  [[nodiscard]] qint64 maxGapNs() const { return m_maxGapNs; }
  [[nodiscard]] qint64 peakResident() const { return std::max(m_peakResident, residentBytes()); }
  [[nodiscard]] qint64 baseline() const { return m_baseline; }

 private:
  QTimer m_watchdog;
  QElapsedTimer m_tick;
  qint64 m_maxGapNs = 0;
  int m_ticks = 0;
  qint64 m_peakResident = 0;
  qint64 m_baseline = 0;
};

}  // namespace veltro::bench
