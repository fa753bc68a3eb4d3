#pragma once
// The client core of the service's JSON API: the session token, the base address, the client
// headers, the envelope and the failure family. The endpoints live in one client per area
// (account::AccountApi, files::FilesApi, ...), each made over a core and the request scope of its
// owner. A core is an immutable value made for one session token (absent before sign-in); making a
// new one is cheap, and many may live at once.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "foundation/net/transfer_lane.h"
#include "api/api_exception.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::api {

using QueryParameters = QList<std::pair<QString, QString>>;

class ApiService {
 public:
  // The window in which a business record may still be written, as an error object reports it.
  struct BusinessWriteWindowError {
    std::optional<bool> readOnly;
    std::optional<QString> reason;
    std::optional<QString> windowEndsAt;
    std::optional<QString> diagnosticId;
  };

  static constexpr const char *kJsonContentType = "application/json; charset=utf-8";
  static constexpr const char *kAcceptType = "application/json";
  static constexpr const char *kPlatform = "windows";
  static constexpr const char *kCapabilities =
      "structured-upgrade-v1,organization-context-v1,pending-todos-v2,release-identity-v1";
  static constexpr const char *kIdentityContextHeader = "X-VEltro-Identity-Context";

  ApiService(std::optional<QString> token, QString baseUrl);

  [[nodiscard]] const std::optional<QString> &token() const { return m_token; }
  [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }

  // A copy whose requests are aborted with the given scope (a page or service that goes away). Once
  // the scope is destroyed, the copy refuses to send (net::HttpError, cancelled); a core that was
  // never given a scope refuses to send at all (std::logic_error).
  [[nodiscard]] ApiService withScope(net::RequestScope *scope) const;
  [[nodiscard]] net::RequestScope *scope() const { return m_scope.data(); }

  // The service base address, trimmed, with one trailing "/" removed.
  [[nodiscard]] static QString _normalizeBaseUrl();
  // The service base address constant (build setting) followed by "/" and the endpoint's file name.
  [[nodiscard]] static QUrl endpointUrl(QStringView fileName);

  [[nodiscard]] net::HttpHeaders _getHeaders(bool includeAuth = true, bool isJson = true) const;
  [[nodiscard]] static net::HttpHeaders buildClientIdentityHeaders();
  [[nodiscard]] net::HttpHeaders _headersWithOptionalIdentityContext(const std::optional<QString> &contextId,
                                                                     bool isJson = true) const;
  [[nodiscard]] static QueryParameters buildIdentityContextQueryParameters(const std::optional<QString> &contextId);
  // Appends query parameters to an address (nothing for an empty list).
  [[nodiscard]] static QUrl withQuery(QUrl url, const QueryParameters &parameters);

  // Decodes a finished answer through the service's envelope: the envelope's "data" (null when
  // absent), or throws a member of the ApiException family.
  static Json _handleResponse(const net::HttpResponse &response);
  // Whether an answer says that the session it was sent with is no longer valid: HTTP 401, or a 200
  // error object whose message contains "登录状态已失效" or whose "errorCode" is the number 401 (the
  // answers _handleResponse turns into an AuthException). Every client's answers pass this test in
  // the HTTP client (net::SessionWatch), so the account state hears of a rejected session once,
  // whichever client met it. Pure; safe on any thread.
  [[nodiscard]] static bool rejectsSession(int status, const QByteArray &body, QByteArrayView contentType);
  // A JSON object as a string-keyed map; anything else gives an empty map.
  [[nodiscard]] static Json _mapFromDynamic(const Json &value);

  // Reads a server error object into an exception (AppUpgradeRequiredException for 426 or
  // "app_upgrade_required"). Never fails. Throw the result with `raise()`.
  [[nodiscard]] static std::unique_ptr<ApiException> buildApiExceptionFromPayload(const Json &payload,
                                                                                 qint64 fallbackErrorCode = 0);
  [[nodiscard]] static BusinessWriteWindowError _extractBusinessWriteWindow(const Json &payload, const Json *detail);
  [[nodiscard]] static qint64 _parseErrorCode(const Json *value, qint64 fallback);
  [[nodiscard]] static std::optional<QString> _trimmedString(const Json *value);
  [[nodiscard]] static std::optional<bool> _parseBool(const Json *value);

  // Sends one request of an endpoint with its own time-out. A socket failure becomes an ApiException
  // with code 0 and `networkFailureText`; a time-out reaches the caller as the HTTP client's error.
  [[nodiscard]] QCoro::Task<net::HttpResponse> _send(QByteArray method, QUrl url, net::HttpHeaders headers,
                                                     std::shared_ptr<net::HttpBody> body,
                                                     std::chrono::milliseconds timeout,
                                                     QString networkFailureText) const;
  // A JSON body for _send.
  [[nodiscard]] static std::shared_ptr<net::HttpBody> jsonBody(const Json &value);

  // Waits between retries; empty means the system clock. Tests pass one that does not wait.
  using RetryDelay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

  // The client's own base address followed by the path ("/" put in front when missing).
  [[nodiscard]] QUrl _fileEndpointUri(const QString &path) const;

  // Sends a prepared request under this client's scope; transport failures pass as net::HttpError.
  // With a lane the request goes out on the lane's thread (bulk uploads).
  [[nodiscard]] QCoro::Task<net::HttpResponse> _sendRequest(net::HttpRequest request,
                                                            net::TransferLane *lane = nullptr) const;
  [[nodiscard]] QCoro::Task<std::unique_ptr<net::HttpStream>> _openRequest(net::HttpRequest request) const;

 private:
  // Throws unless this core is bound to a scope that is still alive.
  void _requireLiveScope() const;

  std::optional<QString> m_token;
  QString m_baseUrl;
  QPointer<net::RequestScope> m_scope;
  bool m_scoped = false;
};

}  // namespace veltro::api
