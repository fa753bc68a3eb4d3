#pragma once
// The signed-in session as the one place that every answer passes (HttpClient::send and open) sees
// it, so that a rejected session is reported once, whichever client met it: the service API's, the
// AI API's, a stream, a download or an upload chunk on a transfer lane.
//
// A request is the session's when it carries the watched token as its bearer credential. Every change of the
// watch (another token, another identity context, none) begins a new epoch; an answer is reported
// only while the epoch it was sent in is still the current one, so the late answer of a previous
// sign-in or identity never ends the session that followed it. Requests with another credential (a
// guest token) or none are never reported.
//
// Thread-safe. Reports reach the watcher on its own thread, queued: the client that sent the
// request has had its answer (and shown its own text) before the watcher acts on it.

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>

namespace veltro::net {

struct HttpRequest;

class SessionWatch {
 public:
  // Whether an answer rejects the credential it was sent with (the service's rules live with the
  // API client: a 401, or an envelope that says the sign-in is no longer valid).
  using RejectionTest = std::function<bool(int status, const QByteArray &body, QByteArrayView contentType)>;
  // Called on the watcher's thread with the epoch of the rejected request.
  using Rejected = std::function<void(quint64 epoch)>;

  // The watch of the process (the account state sets it).
  static SessionWatch &instance();

  // Makes `context` the watcher (replacing another): reports run on its thread, and none arrive
  // once it is destroyed. `test` may be called on any thread.
  void setWatcher(QObject *context, RejectionTest test, Rejected rejected);
  // Ends the watch of `context`, when it is still the watcher.
  void clearWatcher(const QObject *context);

  // Whether an answer rejects its credential by the watcher's rule (false without a watcher): a
  // client that retries by itself stops on it, since asking again cannot succeed.
  [[nodiscard]] bool rejects(int status, const QByteArray &body, QByteArrayView contentType) const;

  // The session's bearer token; empty: no request is the session's. Begins a new epoch and answers
  // it. A report also ends its epoch, so requests failing beside the reported one go unreported.
  quint64 watch(QByteArray token);
  [[nodiscard]] quint64 epoch() const;

  // The epoch a request is sent in, when it is the session's; 0 otherwise.
  [[nodiscard]] quint64 epochOf(const HttpRequest &request) const;
  // An answer of a request sent in `epoch` (by `request`, its last redirect step): reported when it
  // rejects the session and the epoch is still current.
  void answered(quint64 epoch, const HttpRequest &request, int status, const QByteArray &body,
                QByteArrayView contentType);

 private:
  SessionWatch() = default;
  [[nodiscard]] bool carriesSession(const HttpRequest &request) const;

  mutable QMutex m_mutex;
  QByteArray m_token;
  quint64 m_epoch = 1;
  QPointer<QObject> m_context;
  RejectionTest m_test;
  Rejected m_rejected;
};

}  // namespace veltro::net
