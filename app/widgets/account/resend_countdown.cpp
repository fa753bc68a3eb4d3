/*
 * Runs the wait before a code can be sent again, as a coroutine that ticks once a second. Each
 * start() and stop() raises the generation, so at most one ticker stays current.
 */
#include "widgets/account/resend_countdown.h"

#include "foundation/async/guarded.h"

namespace veltro::account {

ResendCountdown::ResendCountdown(async::Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ResendCountdown::~ResendCountdown() { m_life.invalidate(); }

QString ResendCountdown::buttonText() const {
  if (m_canResend) return QStringLiteral("发送验证码");
  return QString::number(m_remaining) + QStringLiteral("s 后重发");
}

void ResendCountdown::start() {
  stop();
  m_canResend = false;
  m_remaining = kSeconds;
  m_running = true;
  async::runDetached(tick(m_generation));
  Q_EMIT changed();
}

void ResendCountdown::stop() {
  // A new generation retires the sleeping ticker: it wakes, sees it is stale and ends.
  ++m_generation;
  const bool wasChanged = !m_canResend || m_remaining != kSeconds || m_running;
  m_running = false;
  m_canResend = true;
  m_remaining = kSeconds;
  if (wasChanged) Q_EMIT changed();
}

QCoro::Task<> ResendCountdown::tick(quint64 generation) {
  // The token is held by the coroutine itself, so it can be asked after the object is gone; it
  // must be tested before any member is read.
  const async::LifeToken life = m_life.token();
  async::Clock &clock = m_clock;
  while (true) {
    co_await clock.sleep(std::chrono::seconds(1));
    if (!life.alive() || generation != m_generation) co_return;
    // Zero stays on the button for one more second; the next wake ends the countdown.
    if (m_remaining <= 0) {
      stop();
      co_return;
    }
    --m_remaining;
    Q_EMIT changed();
  }
}

}  // namespace veltro::account
