#pragma once
// The client of the enterprise configuration endpoint "enterprise_configuration.php", for one
// session token and an optional identity context. The enterprise product gate makes one with the
// token alone to read the readiness of the user's units and to set a unit up for enterprise use.
//
// Event-loop contract: a call that is suspended when the service is disposed (or destroyed)
// resumes with net::HttpError (HttpFailure::Cancelled); the call never touches the service after
// its request was sent, so the service may go away meanwhile.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "members/models/enterprise_configuration.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

// A refusal of the configuration service: a user text, shown unchanged, and the service's "code"
// (or the HTTP status).
class EnterpriseConfigurationApiException : public std::exception {
 public:
  EnterpriseConfigurationApiException(QString message, qint64 statusCode);

  [[nodiscard]] const QString &message() const { return m_message; }
  [[nodiscard]] qint64 statusCode() const { return m_statusCode; }
  [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

 private:
  QString m_message;
  qint64 m_statusCode;
  QByteArray m_what;
};

// A reply that this client cannot read (a JSON value of the wrong kind where an object or a number
// is expected). Not a service refusal: callers show their own fixed text for it.
class EnterpriseConfigurationFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EnterpriseConfigurationService {
 public:
  static constexpr char kEndpoint[] = "enterprise_configuration.php";
  static constexpr char kUnreadableReplyText[] = "服务返回内容不可用，请保留修改后重试";
  static constexpr char kRefusedFallbackText[] = "请求失败，请保留修改后重试";
  static constexpr int kUnreadableReplyCode = 502;

  explicit EnterpriseConfigurationService(QString token, std::optional<QString> contextId = std::nullopt);
  ~EnterpriseConfigurationService();
  EnterpriseConfigurationService(const EnterpriseConfigurationService &) = delete;
  EnterpriseConfigurationService &operator=(const EnterpriseConfigurationService &) = delete;

  [[nodiscard]] const QString &token() const { return m_token; }
  [[nodiscard]] const std::optional<QString> &contextId() const { return m_contextId; }
  // The service API base address with one trailing "/" removed.
  [[nodiscard]] static QString baseUrl();

  // The one path of every action: a GET with the parameters as query (reads) or a POST of them as
  // a JSON body (writes). Answers the reply's "data" object, or the whole reply without one.
  [[nodiscard]] QCoro::Task<Json> request(QString action, std::optional<QString> enterpriseId = std::nullopt,
                                          Json values = Json::object(), bool write = false);

  // The readiness of the user's units ("units"): each row a string-keyed map with "unitId",
  // "kind", "enterpriseEnabled" and "canInitializeEnterprise".
  [[nodiscard]] QCoro::Task<QList<Json>> workspaceReadiness();
  // Asks the service to set the unit up for enterprise use; answers the reply's data map.
  [[nodiscard]] QCoro::Task<Json> initializeEnterpriseWorkspace(QString unitId);

  // Revisioned writes carry "expectedRevision" and "reason" and answer the new snapshot.
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> load(QString enterpriseId);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> save(QString enterpriseId, Json config, qint64 expectedRevision,
                                                          QString reason);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> publishTemplate(QString enterpriseId, QString kind, Json templateRow,
                                                                     qint64 expectedRevision, QString reason);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> disableTemplate(QString enterpriseId, QString templateVersionId,
                                                                     qint64 expectedRevision, QString reason);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> adoptTemplate(QString enterpriseId, QString publicTemplateId,
                                                                   qint64 expectedRevision);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> handover(QString enterpriseId, QString fromMemberId,
                                                              QString toMemberId, QStringList responsibilityIds,
                                                              QStringList taskIds, qint64 expectedRevision,
                                                              QString reason);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> delegate(QString enterpriseId, Json delegation,
                                                              qint64 expectedRevision, QString reason);
  [[nodiscard]] QCoro::Task<EnterpriseConfiguration> linkAutomaticRule(QString enterpriseId, Json recordRule,
                                                                       qint64 expectedRevision, QString reason);
  // The values of the member account dialog ("memberId" or "userId", "roleKey", "status", "position",
  // "reason"); not revisioned.
  [[nodiscard]] QCoro::Task<Json> manageMember(QString enterpriseId, Json values);
  [[nodiscard]] QCoro::Task<Json> automaticRules(QString enterpriseId);
  [[nodiscard]] QCoro::Task<Json> saveAutomaticRule(QString enterpriseId, Json rule, QString reason);
  [[nodiscard]] QCoro::Task<QList<Json>> audit(QString enterpriseId);
  [[nodiscard]] QCoro::Task<QList<Json>> publicTemplates();
  // The record a template would produce for an object, read-only ("enterprise_workflows.php").
  [[nodiscard]] QCoro::Task<Json> previewRecordTemplate(QString enterpriseId, QString objectId, Json templateRow,
                                                        Json recordRule);

  static constexpr char kAdoptReason[] = "采用适用公共模板，保留企业现有版本";
  static constexpr char kPreviewUnavailableText[] = "预览暂时无法读取，请重试";
  static constexpr char kPreviewInvalidText[] = "服务未返回有效的运行表预览";

  // The preview request and the reading of its answer (exposed for their tests).
  [[nodiscard]] net::HttpRequest buildPreviewRequest(const QString &enterpriseId, const QString &objectId,
                                                     const Json &templateRow, const Json &recordRule) const;
  [[nodiscard]] static Json readPreviewReply(const net::HttpResponse &response);

  // Aborts the calls in flight (they fail with HttpFailure::Cancelled); no call may follow.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_disposed; }

  // The request a call sends (exposed for its tests).
  [[nodiscard]] net::HttpRequest buildRequest(const QString &action, const std::optional<QString> &enterpriseId,
                                              const Json &values, bool write) const;
  // Reads a complete answer by the endpoint's rules: the result, or throws
  // EnterpriseConfigurationApiException / EnterpriseConfigurationFormatError.
  [[nodiscard]] static Json readReply(const net::HttpResponse &response);
  // The list under `key` of a result, each item a string-keyed map; none or null is an empty list.
  [[nodiscard]] static QList<Json> readList(const Json &result, std::string_view key);

 private:
  QString m_token;
  std::optional<QString> m_contextId;
  std::unique_ptr<net::RequestScope> m_scope;
  bool m_disposed = false;
};

}  // namespace veltro::members
