#pragma once
// The client of the result-delivery script ("government_workspace.php") for one identity context:
// it stores a finished piece of work as a new result version ("save_result") and publishes a stored
// version as a share link ("publish_result"). The enterprise work service and the operation report
// repository use it for HTML sharing; the inspection workbench reuses it for its reports.
//
// The identity check runs before a request is sent and again when its reply arrives: a reply that
// comes back after the identity changed is dropped with FieldInspectionException.

#include "api/api_exception.h"
#include "work/services/enterprise_work_neighbours.h"

#include <QUrl>
#include <chrono>

namespace veltro::records {

// The failure of the result-delivery script: the text to show, the HTTP status when a reply was read,
// and the reply object when it was one.
class FieldInspectionException : public api::ApiException {
 public:
  FieldInspectionException(QString message, std::optional<int> statusCode, std::optional<Json> details)
      : api::ApiException(std::move(message), statusCode.value_or(0)),
        m_statusCode(statusCode),
        m_details(std::move(details)) {}
  [[nodiscard]] const std::optional<int> &statusCode() const { return m_statusCode; }
  [[nodiscard]] const std::optional<Json> &details() const { return m_details; }
  [[nodiscard]] const char *typeName() const override { return "FieldInspectionException"; }
  [[noreturn]] void raise() const override { throw *this; }

 private:
  std::optional<int> m_statusCode;
  std::optional<Json> m_details;
};

class GovernmentWorkspaceClient final : public work::GovernmentWorkspaceService {
 public:
  static constexpr char16_t kIdentityChangedText[] = u"工作身份已切换，请返回原身份继续。";
  static constexpr char16_t kInvalidReplyText[] = u"服务响应无效";
  static constexpr char16_t kNotDoneText[] = u"操作未完成";
  static constexpr qsizetype kSectionLength = 38000;
  static constexpr std::chrono::seconds kDefaultLimit{60};

  // Without an endpoint: the service API base followed by "/government_workspace.php". Without a
  // client the requests run under a scope of the client's own, cancelled on dispose().
  explicit GovernmentWorkspaceClient(Config config, std::chrono::milliseconds limit = kDefaultLimit);
  ~GovernmentWorkspaceClient() override;

  [[nodiscard]] QUrl uri(const QString &action) const;
  [[nodiscard]] const QUrl &endpoint() const { return m_endpoint; }
  [[nodiscard]] bool ownsClient() const { return m_ownedScope != nullptr; }

  // One action: the reply's data object (with "url" resolved from a "path").
  [[nodiscard]] QCoro::Task<Json> request(QString action, Json body);
  [[nodiscard]] QCoro::Task<Json> saveResult(Json body);
  [[nodiscard]] QCoro::Task<Json> saveStandaloneResult(QString text, QString sourceLabel, Json sourceMetadata,
                                                       QString title) override;
  [[nodiscard]] QCoro::Task<Json> saveStandaloneResult(QString text, QString sourceLabel, Json sourceMetadata,
                                                       QString title, std::optional<QString> fileSourceContextId,
                                                       QString summary) override;
  [[nodiscard]] QCoro::Task<Json> shareHtml(QString versionId, std::optional<QString> password,
                                            int validDays) override;
  void dispose();

  // The save body of a standalone result, as sent (exposed for tests): the text cut into sections
  // of 38,000 UTF-16 code units, one unit shorter where a cut would split a surrogate pair.
  [[nodiscard]] static QByteArray standaloneBody(const QString &text, const QString &sourceLabel, const Json &sourceMetadata,
                                                 const QString &title, const QString &fileSourceContextId,
                                                 const QString &summary);
  // Reads a complete reply (exposed for the fuzz target): the data map, or throws
  // FieldInspectionException, json::ParseError or api::ApiTypeError.
  [[nodiscard]] static Json readReply(int status, const QByteArray &body, const QUrl &endpoint);

 private:
  void check() const;
  // One action with its body already written.
  [[nodiscard]] QCoro::Task<Json> send(QString action, QByteArray body);

  QString m_contextId;
  std::function<bool()> m_isActive;
  QString m_token;
  QUrl m_endpoint;
  std::chrono::milliseconds m_limit;
  net::RequestScope *m_lentScope = nullptr;
  std::unique_ptr<net::RequestScope> m_ownedScope;
};

// The factory the enterprise work service is given.
[[nodiscard]] work::GovernmentWorkspaceFactory governmentWorkspaceFactory();

}  // namespace veltro::records
