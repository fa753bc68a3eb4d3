#pragma once
// The review credit page without its widgets: the catalog of packages this platform may sell, the
// purchase through the platform's payment launcher and the pending order's status. It follows the
// account state: another session token or identity context drops the pending order and reloads
// the catalog. An order counts as paid only when the server reports it delivered.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "eia/services/payment_service.h"
#include "foundation/lists/keyed_list_model.h"

#include <QObject>
#include <memory>
#include <optional>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::eia {

class PaymentProductModel : public kit::KeyedListModel<PaymentProduct> {
  Q_OBJECT

 public:
  enum Role : int { NameRole = Qt::UserRole + 1, BadgeRole, FeatureRole, PriceRole };
  explicit PaymentProductModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

class EiaRechargeState : public QObject {
  Q_OBJECT

 public:
  // The platform value the catalog is filtered by.
  static constexpr char16_t kPlatform[] = u"unsupported";

  EiaRechargeState(account::AuthProvider &auth, std::shared_ptr<PaymentLauncher> launcher, QObject *parent = nullptr);
  ~EiaRechargeState() override;

  // Loads the catalog and follows the account state from now on.
  void attach();

  [[nodiscard]] PaymentProductModel &products() { return m_products; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] const std::optional<PaymentOrderStatus> &pendingOrder() const { return m_pending; }
  // A pending order that is not delivered: the page offers "刷新订单状态".
  [[nodiscard]] bool canRefreshOrder() const { return m_pending && !m_pending->isDelivered(); }

  QCoro::Task<> loadProducts();
  QCoro::Task<> purchase(QString productCode);
  QCoro::Task<> refreshOrder();

 Q_SIGNALS:
  void changed();
  void snackBar(const QString &text);
  // The server reported the pending order delivered: the page closes with true.
  void delivered();

 private:
  void syncAuthState();
  [[nodiscard]] PaymentService service() const;

  account::AuthProvider &m_auth;
  std::shared_ptr<PaymentLauncher> m_launcher;
  PaymentProductModel m_products;
  std::optional<QString> m_token;
  QString m_contextId;
  bool m_attached = false;
  bool m_loading = true;
  bool m_busy = false;
  std::optional<QString> m_errorText;
  std::optional<PaymentOrderStatus> m_pending;
  net::RequestScope m_scope;
  async::Generation m_binding;
  async::Generation m_load;
};

}  // namespace veltro::eia
