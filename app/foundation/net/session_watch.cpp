/*
 * Decides whether an answer means that the current session was rejected. epochOf() stamps a
 * request before it is sent; answered() takes the stamp back with the answer, applies the
 * watcher's test and queues the report. One mutex guards the token, epoch and callbacks, and the
 * callbacks are copied out and called without it, so they may call back into this class. The epoch
 * starts at 1 and grows, which leaves 0 to mean that a request is not the session's.
 */
#include "foundation/net/session_watch.h"

#include "foundation/net/http_client.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace veltro::net {

SessionWatch &SessionWatch::instance() {
  static SessionWatch watch;
  return watch;
}

// The token is dropped with the old watcher, so watch() has to follow this call before a request
// counts as the session's.
void SessionWatch::setWatcher(QObject *context, RejectionTest test, Rejected rejected) {
  const QMutexLocker lock(&m_mutex);
  m_context = context;
  m_test = std::move(test);
  m_rejected = std::move(rejected);
  m_token.clear();
  ++m_epoch;
}

void SessionWatch::clearWatcher(const QObject *context) {
  const QMutexLocker lock(&m_mutex);
  // A destroyed context reads as null here, and then any caller may clear what it left behind.
  if (m_context.data() != context && m_context) return;
  m_context.clear();
  m_test = nullptr;
  m_rejected = nullptr;
  m_token.clear();
  ++m_epoch;
}

quint64 SessionWatch::watch(QByteArray token) {
  const QMutexLocker lock(&m_mutex);
  m_token = token.trimmed();
  return ++m_epoch;
}

quint64 SessionWatch::epoch() const {
  const QMutexLocker lock(&m_mutex);
  return m_epoch;
}

// Call with m_mutex held: m_token is read without locking, and QMutex is not recursive. The first
// Authorization header decides. "Bearer abc" matches on its first 7 characters in any letter case;
// then "abc" must equal the token exactly.
bool SessionWatch::carriesSession(const HttpRequest &request) const {
  if (m_token.isEmpty()) return false;
  static constexpr QByteArrayView kScheme("bearer ");
  for (const auto &[name, value] : request.headers) {
    if (name.compare("authorization", Qt::CaseInsensitive) != 0) continue;
    const QByteArrayView header(value);
    if (header.size() <= kScheme.size() || header.first(kScheme.size()).compare(kScheme, Qt::CaseInsensitive) != 0) {
      return false;
    }
    return header.sliced(kScheme.size()).trimmed() == m_token;
  }
  return false;
}

quint64 SessionWatch::epochOf(const HttpRequest &request) const {
  const QMutexLocker lock(&m_mutex);
  if (!m_context || !m_test) return 0;
  return carriesSession(request) ? m_epoch : 0;
}

bool SessionWatch::rejects(int status, const QByteArray &body, QByteArrayView contentType) const {
  RejectionTest test;
  {
    const QMutexLocker lock(&m_mutex);
    test = m_test;
  }
  return test && test(status, body, contentType);
}

void SessionWatch::answered(quint64 epoch, const HttpRequest &request, int status, const QByteArray &body,
                            QByteArrayView contentType) {
  if (epoch == 0) return;
  RejectionTest test;
  QPointer<QObject> context;
  {
    const QMutexLocker lock(&m_mutex);
    // A redirect to another origin drops the credential: that answer says nothing of the session.
    if (epoch != m_epoch || !m_context || !carriesSession(request)) return;
    test = m_test;
    context = m_context;
  }
  if (!test || !test(status, body, contentType)) return;
  QMetaObject::invokeMethod(
      context.data(),
      [this, epoch] {
        Rejected rejected;
        {
          const QMutexLocker lock(&m_mutex);
          // Another sign-in, identity or an earlier report of the same epoch came first.
          if (epoch != m_epoch) return;
          // One report per epoch: the requests failing beside this one end with it.
          m_token.clear();
          // With two rejected requests of epoch 7, the first report makes it 8 and the second
          // returns at the check above.
          ++m_epoch;
          rejected = m_rejected;
        }
        if (rejected) rejected(epoch);
      },
      Qt::QueuedConnection);
}

}  // namespace veltro::net
