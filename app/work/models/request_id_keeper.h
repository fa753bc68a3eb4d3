#pragma once
// One request id per intended write: the same request sent again after a time-out or a lost reply
// repeats its id, so the service takes it as the one it may already have carried out; an answer
// (accepted or refused) or a changed request starts a new id.
//
//   fields["requestId"] = json::str(m_keeper.idFor(json::dumpCompact(fields)));
//   ... send; on any answer from the service: m_keeper.answered();

#include <QByteArray>
#include <QString>

namespace veltro::work {

class RequestIdKeeper {
 public:
  // The id for the request described by `fingerprint` (its body without the id).
  [[nodiscard]] QString idFor(const QByteArray &fingerprint);
  // The service answered: the next send is a new request.
  void answered();
  [[nodiscard]] const QString &pendingId() const { return m_id; }

 private:
  QByteArray m_fingerprint;
  QString m_id;
};

// True when the failure is an answer of the service (its message or status), false when the
// request may not have arrived or its reply was lost (time-out, dropped connection).
[[nodiscard]] bool serviceAnswered(const std::exception_ptr &failure);

}  // namespace veltro::work
