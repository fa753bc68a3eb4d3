/*
 * Supplies real time from the system clocks, and test time from two stored readings that change
 * only on request. On the fake side, sleep() suspends a coroutine into a map keyed by due time;
 * advance() takes entries from the front, moves both readings to that due time and resumes the
 * coroutine inside the call. The map holds bare handles that do not own their coroutine frames, so
 * a sleeping frame must stay alive until it is resumed.
 */
#include "foundation/async/clock.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <climits>

namespace veltro::async {

Clock::~Clock() = default;

Clock &Clock::system() {
  static SystemClock clock;
  return clock;
}

QDateTime SystemClock::nowUtc() const {
  return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) co_return;
  // QTimer takes an int; longer sleeps go in steps.
  auto left = duration.count();
  // INT_MAX ms is about 24.8 days, so a 30-day sleep (2,592,000,000 ms) takes two steps:
  // 2,147,483,647 and then 444,516,353.
  while (left > 0) {
    const int step = int(qMin<qint64>(left, INT_MAX));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(step);
    co_await timer;
    left -= step;
  }
}

class FakeClock::SleepAwaiter {
 public:
  SleepAwaiter(FakeClock *clock, qint64 due) : m_clock(clock), m_due(due) {}
  // A due time already reached skips suspension, so a zero or negative sleep never enters the map.
  bool await_ready() const noexcept { return m_due <= m_clock->m_monotonicMs; }
  void await_suspend(std::coroutine_handle<> sleeper) { m_clock->m_sleepers.emplace(m_due, sleeper); }
  void await_resume() const noexcept {}

 private:
  FakeClock *m_clock;
  qint64 m_due;
};

FakeClock::FakeClock() : FakeClock(QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC)) {}

FakeClock::FakeClock(QDateTime startUtc, qint64 startMonotonicMs)
    : m_nowUtc(startUtc.toUTC()), m_monotonicMs(startMonotonicMs) {}

FakeClock::~FakeClock() = default;

QDateTime FakeClock::nowUtc() const {
  return m_nowUtc;
}

qint64 FakeClock::monotonicMs() const {
  return m_monotonicMs;
}

QCoro::Task<> FakeClock::sleep(std::chrono::milliseconds duration) {
  co_await SleepAwaiter(this, m_monotonicMs + qMax<qint64>(0, duration.count()));
}

void FakeClock::moveTo(qint64 monotonicMs) {
  if (monotonicMs <= m_monotonicMs) return;
  // Shifting by the difference keeps any offset that setNowUtc() put between the two readings.
  m_nowUtc = m_nowUtc.addMSecs(monotonicMs - m_monotonicMs);
  m_monotonicMs = monotonicMs;
}

void FakeClock::advance(std::chrono::milliseconds step) {
  // From 1'000'000, a step of 1800 s gives a target of 2'800'000. A sleeper that repeats every 900
  // s wakes at 1'900'000 and again at 2'800'000, as its second sleep counts from its own due time.
  const qint64 target = m_monotonicMs + qMax<qint64>(0, step.count());
  // One at a time from the front: a resumed sleeper may start new sleeps (or even advance).
  while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
    const auto first = m_sleepers.begin();
    const auto sleeper = first->second;
    moveTo(first->first);
    // Erased before resume(), because the resumed code may change the map through sleep() or a
    // nested advance().
    m_sleepers.erase(first);
    sleeper.resume();
  }
  // A nested advance() may already have passed the target; moveTo() then does nothing rather than
  // turn time back.
  moveTo(target);
}

bool FakeClock::advanceToNextSleeper() {
  const auto due = nextSleeperDue();
  if (!due) return false;
  advance(*due);
  return true;
}

void FakeClock::setNowUtc(QDateTime nowUtc) {
  m_nowUtc = nowUtc.toUTC();
}

int FakeClock::sleeperCount() const {
  return int(m_sleepers.size());
}

std::optional<std::chrono::milliseconds> FakeClock::nextSleeperDue() const {
  if (m_sleepers.empty()) return std::nullopt;
  return std::chrono::milliseconds(qMax<qint64>(0, m_sleepers.begin()->first - m_monotonicMs));
}

}  // namespace veltro::async
