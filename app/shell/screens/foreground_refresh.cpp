#include "shell/screens/foreground_refresh.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "shell/widgets/shell_log.h"

namespace veltro::shell {

ForegroundRefresh::ForegroundRefresh(std::function<bool()> signedIn, std::function<QCoro::Task<bool>()> fetch,
                                     async::Clock &clock, QObject *parent)
    : QObject(parent), m_signedIn(std::move(signedIn)), m_fetch(std::move(fetch)), m_clock(clock) {}

bool ForegroundRefresh::onResumed() {
  if (m_inProgress) return false;
  const qint64 now = m_clock.monotonicMs();
  if (m_lastStartMs && now - *m_lastStartMs < kMinimumInterval.count()) return false;
  // Not signed in: nothing starts, and the last start stays where it was.
  if (!m_signedIn || !m_signedIn()) return false;
  m_inProgress = true;
  m_lastStartMs = now;
  ++m_starts;
  async::runDetached(lcShell, run());
  return true;
}

QCoro::Task<> ForegroundRefresh::run() {
  // Clears the mark when the refresh ends, whichever way, unless the owner went meanwhile.
  struct ClearMark {
    async::Guard guard;
    ForegroundRefresh *owner;
    ~ClearMark() {
      if (guard) owner->m_inProgress = false;
    }
  } clear{async::Guard(this), this};
  if (m_fetch) co_await m_fetch();
}

}  // namespace veltro::shell
