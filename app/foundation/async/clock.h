#pragma once
// Injectable time. State objects with timers take a `Clock &` (Clock::system() in the program, a
// FakeClock in tests), so that an 8 s cap or a 900 s period can be tested without waiting.

#include <QDateTime>
#include <qcoro/qcorotask.h>
#include <chrono>
#include <coroutine>
#include <map>
#include <optional>

namespace veltro::async {

class Clock {
 public:
  virtual ~Clock();

  [[nodiscard]] virtual QDateTime nowUtc() const = 0;
  // Milliseconds of a clock that never jumps, from an arbitrary origin: use differences only.
  [[nodiscard]] virtual qint64 monotonicMs() const = 0;
  // Resumes after `duration` (at once for zero or less). There is no cancelling: the sleeper may
  // resume after its owner is gone, so check the owner's guard (guard.h) afterwards.
  [[nodiscard]] virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

  // The program's clock (a SystemClock).
  [[nodiscard]] static Clock &system();
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] QDateTime nowUtc() const override;
  [[nodiscard]] qint64 monotonicMs() const override;
  // A precise single-shot QTimer: it never fires early, so a sleep of 8 s lasts at least 8 s.
  [[nodiscard]] QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

// A clock for tests: time stands still until advance() moves it.
//
//   FakeClock clock;
//   Poller poller(clock);            // sleeps 900 s between polls
//   poller.start();
//   clock.advance(std::chrono::seconds(1800));   // two polls, each at its own due time
//
// Sleepers resume synchronously inside advance(); whatever they do next that needs the event
// loop (network, queued signals) still needs the test to wait for it.
class FakeClock final : public Clock {
 public:
  // Starts at 2024-06-01T08:00:00Z with a monotonic reading of 1'000'000 ms (not zero, so that
  // code which takes 0 for "never" is caught).
  FakeClock();
  explicit FakeClock(QDateTime startUtc, qint64 startMonotonicMs = 1'000'000);
  // Sleepers still waiting are abandoned: they never resume.
  ~FakeClock() override;
  FakeClock(const FakeClock &) = delete;
  FakeClock &operator=(const FakeClock &) = delete;

  [[nodiscard]] QDateTime nowUtc() const override;
  [[nodiscard]] qint64 monotonicMs() const override;
  [[nodiscard]] QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

  // Moves both readings forward by `step`. Every sleeper that falls due within the step resumes,
  // in order of due time (equal times in the order they began to sleep), and sees the clock at its
  // own due time. Sleeps that begin while advancing and fall due within the step resume as well.
  void advance(std::chrono::milliseconds step);
  // Advances to the earliest sleeper's due time; false when nobody sleeps.
  bool advanceToNextSleeper();
  // Sets the wall time only (the user changed the computer's clock); sleepers are not affected.
  void setNowUtc(QDateTime nowUtc);

  [[nodiscard]] int sleeperCount() const;
  // Time until the earliest sleeper is due; nullopt when nobody sleeps.
  [[nodiscard]] std::optional<std::chrono::milliseconds> nextSleeperDue() const;

 private:
  class SleepAwaiter;

  void moveTo(qint64 monotonicMs);

  QDateTime m_nowUtc;
  qint64 m_monotonicMs;
  // Due time -> the suspended sleep; a multimap keeps equal due times in insertion order.
  std::multimap<qint64, std::coroutine_handle<>> m_sleepers;
};

}  // namespace veltro::async
