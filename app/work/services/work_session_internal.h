#pragma once
// Shared fragments of the work session client's sources (not for other files).

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "work/services/work_session_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>

namespace veltro::work {

using WorkQuery = QList<std::pair<QString, QString>>;

// The fixed configuration; calls hold it while they run, so a call resumed after the service is
// gone still finds it (its request was aborted by dispose()).
struct WorkSessionService::Core {
  QString baseUri;
  net::HttpHeaders headers;
  QString clientEdition;
  QString reasoningEffort;
  std::unique_ptr<net::RequestScope> scope;
};

namespace worksession {

// A path segment (session, question, permission or workspace id) percent-encoded as one component.
[[nodiscard]] QByteArray segment(const QString &id);
// "/session/<id>" with the id encoded, followed by `rest` ("/status", ...).
[[nodiscard]] QByteArray sessionPath(const QString &sessionId, const char *rest = "");
[[nodiscard]] net::HttpRequest request(const WorkSessionService::Core &core, QByteArray method, const QByteArray &path,
                                       const WorkQuery &query, std::chrono::milliseconds timeout);
[[nodiscard]] QCoro::Task<net::HttpResponse> send(std::shared_ptr<WorkSessionService::Core> core,
                                                  net::HttpRequest request);

}  // namespace worksession
}  // namespace veltro::work
