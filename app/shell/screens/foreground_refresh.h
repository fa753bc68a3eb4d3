#pragma once
// Refreshes the signed-in user's information when the application returns to the foreground: one
// refresh at a time, at most one start every 3 s, and only while signed in with a token.

#include "foundation/async/clock.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace veltro::shell {

class ForegroundRefresh : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kMinimumInterval{3000};

  // `signedIn`: authenticated with a token. `fetch`: the refresh (its failure is passed on, to the
  // detached task's log, and clears the in-progress mark all the same).
  ForegroundRefresh(std::function<bool()> signedIn, std::function<QCoro::Task<bool>()> fetch,
                    async::Clock &clock = async::Clock::system(), QObject *parent = nullptr);

  // The application's lifecycle became resumed. True when a refresh was started.
  bool onResumed();

  [[nodiscard]] bool isRefreshing() const { return m_inProgress; }
  [[nodiscard]] std::optional<qint64> lastStartMs() const { return m_lastStartMs; }
  [[nodiscard]] int startCount() const { return m_starts; }

 private:
  QCoro::Task<> run();

  std::function<bool()> m_signedIn;
  std::function<QCoro::Task<bool>()> m_fetch;
  async::Clock &m_clock;
  bool m_inProgress = false;
  std::optional<qint64> m_lastStartMs;
  int m_starts = 0;
};

}  // namespace veltro::shell
