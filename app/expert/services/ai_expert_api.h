#pragma once
// The expert screen's endpoints on the AI API base. Its requests carry their content headers and a
// bearer credential only: no client identity headers and no identity-context header; the
// organization scope travels in the body or the query. Every answer is returned whatever its status
// (the screen decides); transport failures are thrown as net::HttpError.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::expert {

class AiExpertApi {
 public:
  static constexpr std::chrono::seconds kGuestTokenTimeout{15};
  static constexpr std::chrono::seconds kMergeTimeout{20};
  static constexpr std::chrono::seconds kStreamHeadersTimeout{180};
  static constexpr std::chrono::seconds kSessionListTimeout{15};
  static constexpr std::chrono::seconds kSessionTimeout{20};
  static constexpr std::chrono::seconds kTurnTimeout{20};

  // Requests run under `scope` (the screen state's): they end when it is cancelled or destroyed.
  explicit AiExpertApi(net::RequestScope &scope) : m_scope(&scope) {}

  // The AI API base followed by the path and the query.
  [[nodiscard]] static QUrl url(const QString &path, const QList<std::pair<QString, QString>> &query = {});

  // POST "/env-expert/guest/token" with "{}" and no credential.
  [[nodiscard]] QCoro::Task<net::HttpResponse> requestGuestToken() const;
  // POST "/env-expert/guest/merge" {"guest_token"} with the session token.
  [[nodiscard]] QCoro::Task<net::HttpResponse> mergeGuestHistory(QString sessionToken, QString guestToken) const;
  // POST "/env-expert/chat/stream"; resumes once the headers arrived (at most 180 s, the body has no
  // time limit). `scope` is the stream's own, so a stream can be left without touching the rest.
  [[nodiscard]] QCoro::Task<std::unique_ptr<net::HttpStream>> openTurnStream(QString token, Json body,
                                                                           QPointer<net::RequestScope> scope) const;
  // GET "/env-expert/chat/sessions" ("limit" 50, "context_id" when scoped).
  [[nodiscard]] QCoro::Task<net::HttpResponse> listSessions(QString token, std::optional<QString> contextId) const;
  // GET "/env-expert/chat/sessions/<id>" ("limit" 1000, "context_id" when scoped).
  [[nodiscard]] QCoro::Task<net::HttpResponse> getSession(QString token, QString sessionId,
                                                          std::optional<QString> contextId) const;
  // GET "/env-expert/chat/turns/<id>" ("context_id" when scoped).
  [[nodiscard]] QCoro::Task<net::HttpResponse> getTurn(QString token, QString turnId, std::optional<QString> contextId) const;

 private:
  [[nodiscard]] net::HttpRequest get(const QUrl &url, const QString &token, std::chrono::milliseconds timeout) const;

  QPointer<net::RequestScope> m_scope;
};

}  // namespace veltro::expert
