#pragma once
// Shared helpers of the work session tests: the service's paths on the fake service and the work
// event streams it serves (header delay, fragments, early end).

#include "endpoint_test.h"
#include "foundation/crypto/crypto.h"
#include "work/services/work_session_service.h"

#include <chrono>

namespace veltro::test {

inline const QString kWorkSessionContext = QStringLiteral("org_member:9");

// The address path of a work endpoint ("/session" -> "/ai/work/session").
inline QString workPath(const QString &path) { return QStringLiteral("/ai/work") + path; }

inline std::unique_ptr<work::WorkSessionService> makeWorkSessionService(work::WorkSessionService::Options options = {}) {
  return std::make_unique<work::WorkSessionService>(kWorkSessionContext, kTestToken, std::move(options));
}

// A work event stream: the status and headers after `headerDelay`, then each fragment after `interval`;
// `complete` false drops the connection after the last fragment, without the chunked body's end.
inline ServerReply workEventStream(const QList<QByteArray> &fragments,
                                   std::chrono::milliseconds headerDelay = std::chrono::milliseconds(0),
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(0),
                                   bool complete = true) {
  ServerReply reply = FakeReply::eventStream(fragments, interval).withDelay(headerDelay);
  if (!complete) {
    qint64 total = 0;
    for (const QByteArray &fragment : fragments) total += fragment.size();
    reply = reply.closedAfter(total);
  }
  return reply;
}

// A file entry registering `bytes` under `path`.
inline Json workFileEntry(const QString &path, const QByteArray &bytes) {
  return Json{{"path", path.toStdString()},
              {"bytes", bytes.size()},
              {"sha256", crypto::sha256Hex(bytes).toStdString()}};
}

}  // namespace veltro::test
