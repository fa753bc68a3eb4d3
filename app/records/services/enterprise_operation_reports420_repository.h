#pragma once
// The client of the operation report script ("enterprise_operation_reports420.php") for one
// enterprise: the generated weekly and monthly reports, the delivery of records and reports as
// files (PDF, PNG, a ZIP of several, or print HTML), and the sharing of an HTML document through
// the result-delivery script.
//
// Every call has its own time limit (reads 25 s, sharing 30 s per request, deliveries 60 s) and a
// Chinese text when it runs out. A delivered file's name is reduced to its base name and given the
// extension of what was delivered, so the server cannot place or disguise a file on the disk.

#include "foundation/json/json.h"
#include "api/api_exception.h"
#include "work/services/enterprise_work_neighbours.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltro::records {

// One delivered file.
struct OperationRecordDelivery {
  QByteArray bytes;
  QString name;
};

// A failure of the repository with its text to show (the server's message or one of the texts
// below).
class OperationReportsException : public api::ApiException {
 public:
  using api::ApiException::ApiException;
  [[nodiscard]] const char *typeName() const override { return "OperationReportsException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

struct OperationDeliveryOptions {
  std::optional<QDate> dateFrom;
  std::optional<QDate> dateTo;
  QStringList formats{QStringLiteral("pdf")};
  QStringList outletIds;
  bool print = false;
};

class EnterpriseOperationReports420Repository final : public work::EnterpriseOperationReports420Repository {
 public:
  static constexpr char kEndpoint[] = "/enterprise_operation_reports420.php";
  static constexpr char16_t kUnavailableText[] = u"运行报表暂不可用";
  static constexpr char16_t kNotGeneratedText[] = u"文档内容未生成";
  static constexpr char16_t kShareLinkText[] = u"分享服务未返回可访问的HTTPS链接";
  static constexpr char16_t kReadTimeoutText[] = u"运行报表读取超时，请稍后重试";
  static constexpr char16_t kDeliveryTimeoutText[] = u"文档生成超时，请稍后重试";
  static constexpr char16_t kShareTimeoutText[] = u"分享链接生成超时，请稍后重试";
  static constexpr std::chrono::seconds kReadLimit{25};
  static constexpr std::chrono::seconds kShareLimit{30};
  static constexpr std::chrono::seconds kDeliveryLimit{60};

  using Config = work::EnterpriseOperationReports420Repository::Config;

  // Without a client the repository runs its requests under a scope of its own (cancelled on dispose).
  explicit EnterpriseOperationReports420Repository(Config config);
  ~EnterpriseOperationReports420Repository() override;

  [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] const QString &enterpriseId() const { return m_enterpriseId; }
  [[nodiscard]] bool ownsClient() const { return m_ownedScope != nullptr; }
  // Other time limits than the defaults (a slow network setting, tests).
  void setTimeLimits(std::chrono::milliseconds read, std::chrono::milliseconds share, std::chrono::milliseconds delivery);

  [[nodiscard]] QCoro::Task<QList<Json>> loadReports();
  [[nodiscard]] QCoro::Task<OperationRecordDelivery> deliver(QStringList ids, QString kind,
                                                             OperationDeliveryOptions options = {});
  // The https link of the published document. `isCurrent` is the caller's identity check; it is
  // asked before and after each request.
  [[nodiscard]] QCoro::Task<QString> shareHtmlDocument(QString html, QString title, int validDays,
                                                       std::optional<QString> password, std::function<bool()> isCurrent);
  void dispose() override;

  // The delivery request body (exposed for tests).
  [[nodiscard]] Json deliveryBody(const QStringList &ids, const QString &kind, const OperationDeliveryOptions &options) const;
  // Reads an answer envelope: the "data" map, or throws OperationReportsException.
  [[nodiscard]] static Json readEnvelope(int status, const QByteArray &body);
  // Reads a delivery answer: the file, or throws OperationReportsException.
  [[nodiscard]] static OperationRecordDelivery readDelivery(int status, const QByteArray &contentType,
                                                            const QByteArray &disposition, const QByteArray &body,
                                                            bool print);
  // The name a delivered file is saved under: the content disposition's UTF-8 name (base name only)
  // or the default, always with the extension of the delivered kind.
  [[nodiscard]] static QString deliveryFileName(const QByteArray &contentType, const QByteArray &disposition, bool print);

 private:
  [[nodiscard]] net::RequestScope *scope() const;

  QString m_baseUrl;
  QString m_contextId;
  QString m_enterpriseId;
  QString m_token;
  net::RequestScope *m_lentScope = nullptr;
  std::unique_ptr<net::RequestScope> m_ownedScope;
  std::chrono::milliseconds m_readLimit = kReadLimit;
  std::chrono::milliseconds m_shareLimit = kShareLimit;
  std::chrono::milliseconds m_deliveryLimit = kDeliveryLimit;
};

// The factory the enterprise work service is given.
[[nodiscard]] work::OperationReportsFactory operationReportsFactory();

}  // namespace veltro::records
