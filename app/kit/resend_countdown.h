#pragma once
// The text-message code countdown of the sign-in and recovery dialogs: after a code was sent the
// code button waits 60 s (one tick a second, 60 down to 0, usable again at the tick after 0).
// Time comes from an injectable clock.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace veltro::kit {

class ResendCountdown : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSeconds = 60;

  explicit ResendCountdown(async::Clock &clock = async::Clock::system(), QObject *parent = nullptr);
  ~ResendCountdown() override;

  [[nodiscard]] bool canResend() const { return m_canResend; }
  [[nodiscard]] int remaining() const { return m_remaining; }
  [[nodiscard]] bool isRunning() const { return m_running; }
  // "发送验证码", or the remaining seconds followed by "s 后重发".
  [[nodiscard]] QString buttonText() const;

  // Stops a running countdown, then starts at 60 with the button unusable.
  void start();
  // Drops the ticker; the button is usable again and the count back at 60.
  void stop();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> tick();

  async::Clock &m_clock;
  bool m_canResend = true;
  bool m_running = false;
  int m_remaining = kSeconds;
  // The running ticker's; stop() retires it, and it dies with the countdown.
  async::Generation m_ticker;
};

}  // namespace veltro::kit
