/*
 * Counts seconds down in a detached coroutine and reports each step through changed(). Both start
 * and stop retire the previous ticker through the generation, so at most one still counts.
 */
#include "kit/resend_countdown.h"

#include "foundation/async/guarded.h"

namespace veltro::kit {

ResendCountdown::ResendCountdown(async::Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ResendCountdown::~ResendCountdown() = default;

QString ResendCountdown::buttonText() const {
  if (m_canResend) return QStringLiteral("发送验证码");
  return QString::number(m_remaining) + QStringLiteral("s 后重发");
}

void ResendCountdown::start() {
  stop();
  m_canResend = false;
  m_remaining = kSeconds;
  m_running = true;
  async::runDetached(tick());
  Q_EMIT changed();
}

void ResendCountdown::stop() {
  // A new generation retires the sleeping ticker: it wakes, sees it is stale and ends.
  m_ticker.next();
  const bool wasChanged = !m_canResend || m_remaining != kSeconds || m_running;
  m_running = false;
  m_canResend = true;
  m_remaining = kSeconds;
  if (wasChanged) Q_EMIT changed();
}

QCoro::Task<> ResendCountdown::tick() {
  const async::Guard guard = m_ticker.guard();
  // A slot on changed() may delete the countdown. The loop then sleeps on this local reference and
  // checks the guard before it touches a member again.
  async::Clock &clock = m_clock;
  while (true) {
    co_await clock.sleep(std::chrono::seconds(1));
    if (!guard) co_return;
    // Tick 60 brings the count to 0, and tick 61 lands here and frees the button.
    if (m_remaining <= 0) {
      stop();
      co_return;
    }
    --m_remaining;
    Q_EMIT changed();
  }
}

}  // namespace veltro::kit
