#pragma once
// The service's payment endpoints for review credits: the catalog of packages, order creation and
// an order's status. Its own answer rules (status 200 only, "ok" or "error", 20 s) on the HTTP
// client, not the API envelope handler. An order counts as paid only when the server says it was
// delivered.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "api/api_exception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::eia {

struct PaymentProduct {
  QString code;
  QString name;
  QString amount = QStringLiteral("0.00");
  QString currency = QStringLiteral("CNY");
  bool enabled = false;
  QStringList platforms;
  QString purchaseMode = QStringLiteral("pay");
  QString series;
  QString badge;
  QStringList features;
  Json grant = Json::object();

  [[nodiscard]] static PaymentProduct fromJson(const Json &map);
  friend bool operator==(const PaymentProduct &, const PaymentProduct &) = default;
};

struct PaymentOrderStatus {
  QString orderNo;
  QString productCode;
  QString platform;
  QString amount = QStringLiteral("0.00");
  QString currency = QStringLiteral("CNY");
  QString tradeNo;
  QString tradeStatus;
  QString localStatus = QStringLiteral("pending");
  QString grantStatus = QStringLiteral("pending");
  QString paidAt;
  QString updatedAt;

  // From "order" when the answer has one as an object, else from the answer itself.
  [[nodiscard]] static PaymentOrderStatus fromJson(const Json &answer);
  [[nodiscard]] bool isDelivered() const { return localStatus == u"delivered" || grantStatus == u"delivered"; }
};

struct PaymentOrderCreateResult {
  QString platform;
  QString launchMode;
  std::optional<QString> paymentUrl;
  std::optional<QString> orderString;
  PaymentOrderStatus order;

  [[nodiscard]] static PaymentOrderCreateResult fromJson(const Json &answer);
};

// The packages a page of `platform` may sell: enabled (JSON true), "pay", of the series
// "eia_review", offered on the platform; catalog order.
[[nodiscard]] QList<PaymentProduct> purchasableEiaProducts(const QList<PaymentProduct> &catalog, const QString &platform);

// Starts the payment of a created order on the platform's payment app.
class PaymentLauncher {
 public:
  virtual ~PaymentLauncher();
  [[nodiscard]] virtual bool isSupported() const = 0;
  // The launcher's answer; throws when the payment could not be started.
  [[nodiscard]] virtual QCoro::Task<Json> launch(PaymentOrderCreateResult order) = 0;
};

// This platform has no payment app.
class UnsupportedPaymentLauncher final : public PaymentLauncher {
 public:
  static constexpr char16_t kMessage[] = u"当前平台暂不支持支付宝支付";
  [[nodiscard]] bool isSupported() const override { return false; }
  [[nodiscard]] QCoro::Task<Json> launch(PaymentOrderCreateResult order) override;
};

class PaymentService {
 public:
  static constexpr std::chrono::seconds kTimeout{20};

  PaymentService(std::optional<QString> token, QString baseUrl, net::RequestScope *scope = nullptr);

  [[nodiscard]] QCoro::Task<QList<PaymentProduct>> getCatalog() const;
  [[nodiscard]] QCoro::Task<PaymentOrderCreateResult> createOrder(QString platform, QString productCode) const;
  [[nodiscard]] QCoro::Task<PaymentOrderStatus> queryOrderStatus(QString orderNo) const;

  // The data of an answer: status 200, a JSON object with "status" "ok" (its "data" object, or an
  // empty one); "error" throws the server's failure (an AuthException only for the code 401).
  [[nodiscard]] static Json _handleResponse(int status, const QByteArray &body);
  [[nodiscard]] QCoro::Task<Json> _sendRequest(QString path, QByteArray method, Json body = Json::object(),
                                               bool includeAuth = true, QList<std::pair<QString, QString>> query = {}) const;

 private:
  std::optional<QString> m_token;
  QString m_baseUrl;
  QPointer<net::RequestScope> m_scope;
};

// What the recharge page says for a failure: the sign-in text for an expired sign-in (an
// AuthException or the code 401), the server's trimmed message, else `fallback`.
[[nodiscard]] QString paymentFriendlyMessage(std::exception_ptr error, const QString &fallback);

}  // namespace veltro::eia
