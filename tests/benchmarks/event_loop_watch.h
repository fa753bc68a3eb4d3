#pragma once
// What the benchmark clients measure around their work: the longest gap between 1 ms ticks of the
// event loop (a stall the window would show), the most CPU time the loop's thread spent between two
// ticks (on a shared machine a wall gap also holds the waits for a processor; this is only the work)
// and the peak resident memory, sampled every 10 ticks.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace veltro::bench {

inline qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

inline qint64 threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class EventLoopWatch {
 public:
  EventLoopWatch() : m_peakResident(residentBytes()), m_baseline(m_peakResident) {
    m_watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
      const qint64 gap = m_tick.nsecsElapsed();
      m_tick.start();
      m_maxGapNs = std::max(m_maxGapNs, gap);
      const qint64 cpu = threadCpuNs();
      m_maxCpuGapNs = std::max(m_maxCpuGapNs, cpu - m_lastCpuNs);
      m_lastCpuNs = cpu;
      if (++m_ticks % 10 == 0) m_peakResident = std::max(m_peakResident, residentBytes());
    });
  }

  void start() {
    m_tick.start();
    m_lastCpuNs = threadCpuNs();
    m_watchdog.start(1);
  }
  void stop() { m_watchdog.stop(); }

  [[nodiscard]] qint64 maxGapNs() const { return m_maxGapNs; }
  [[nodiscard]] qint64 maxCpuGapNs() const { return m_maxCpuGapNs; }
  [[nodiscard]] qint64 peakResident() const { return std::max(m_peakResident, residentBytes()); }
  [[nodiscard]] qint64 baseline() const { return m_baseline; }

 private:
  QTimer m_watchdog;
  QElapsedTimer m_tick;
  qint64 m_maxGapNs = 0;
  qint64 m_maxCpuGapNs = 0;
  qint64 m_lastCpuNs = 0;
  int m_ticks = 0;
  qint64 m_peakResident = 0;
  qint64 m_baseline = 0;
};

// Runs the event loop under `watch` until `done` holds (asked every millisecond) or, with `forMs` set,
// for that long; `limitMs` at most. Whether it ended by `done` or its time.
inline bool runWatched(EventLoopWatch &watch, const std::function<bool()> &done, int forMs = 0, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  QEventLoop loop;
  QTimer check;
  bool ended = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    const qint64 elapsed = timer.elapsed();
    if ((forMs > 0 && elapsed >= forMs) || (forMs == 0 && done && done())) {
      ended = true;
      loop.quit();
    } else if (elapsed > limitMs) {
      loop.quit();
    }
  });
  check.start(1);
  watch.start();
  loop.exec();
  watch.stop();
  return ended;
}

}  // namespace veltro::bench
