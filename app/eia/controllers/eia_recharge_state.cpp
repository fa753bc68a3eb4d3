/*
 * Loads the products the current account can buy, creates an order for one, hands it to the
 * payment launcher and asks the server how it stands. attach() comes first, as it records the
 * token that service() uses for requests. Each coroutine holds a guard of m_binding, which moves
 * on when the account or context changes, and gives up after a wait if that guard has ended.
 * m_busy lets one purchase or status refresh run at a time.
 */
#include "eia/controllers/eia_recharge_state.h"

#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"

namespace veltro::eia {

PaymentProductModel::PaymentProductModel(QObject *parent)
    : kit::KeyedListModel<PaymentProduct>([](const PaymentProduct &p) { return p.code; }, parent) {}

QVariant PaymentProductModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const PaymentProduct &p = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return p.name;
    case BadgeRole:
      return p.badge.trimmed();
    case FeatureRole:
      // value(0) gives an empty text for a product without features, where at(0) would be out of
      // range.
      return p.features.value(0);
    case PriceRole:
      return QStringLiteral("¥") + p.amount;
    default:
      return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> PaymentProductModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(NameRole, "name");
  names.insert(BadgeRole, "badge");
  names.insert(FeatureRole, "feature");
  names.insert(PriceRole, "price");
  return names;
}

EiaRechargeState::EiaRechargeState(account::AuthProvider &auth, std::shared_ptr<PaymentLauncher> launcher, QObject *parent)
    : QObject(parent),
      m_auth(auth),
      m_launcher(launcher ? std::move(launcher) : std::make_shared<UnsupportedPaymentLauncher>()) {}

EiaRechargeState::~EiaRechargeState() {
  // Ends the guards of coroutines still waiting, so they return before touching members.
  m_load.next();
  m_binding.next();
}

void EiaRechargeState::attach() {
  // A second call would connect the signal twice and load twice.
  if (m_attached) return;
  m_attached = true;
  m_token = m_auth.sessionToken();
  m_contextId = m_auth.currentIdentityContextId().value_or(QString());
  connect(&m_auth, &account::AuthProvider::changed, this, &EiaRechargeState::syncAuthState);
  loadProducts();
}

void EiaRechargeState::syncAuthState() {
  const std::optional<QString> token = m_auth.sessionToken();
  const QString contextId = m_auth.currentIdentityContextId().value_or(QString());
  // changed() may come for other reasons; only a different token or context drops the page's
  // state. A missing context counts as an empty one.
  if (token == m_token && contextId == m_contextId) return;
  // Another account or context: its orders are not this page's, and nothing of the old one may
  // be created or read under the new one.
  m_token = token;
  m_contextId = contextId;
  // The guards end before the requests are cancelled, so a coroutine woken by the cancelling
  // reports no error.
  m_binding.next();
  m_scope.cancelAll();
  m_scope.reset();
  m_pending.reset();
  // The interrupted coroutine returns at its guard without clearing this, so the flag would stay
  // set.
  m_busy = false;
  Q_EMIT changed();
  loadProducts();
}

PaymentService EiaRechargeState::service() const {
  return PaymentService(m_token, BuildConfig::apiBase(), const_cast<net::RequestScope *>(&m_scope));
}

QCoro::Task<> EiaRechargeState::loadProducts() {
  // Must come before the guard is taken: it ends an earlier load, whose late answer would
  // otherwise replace this one.
  m_load.next();
  const async::Guard guard = m_load.guard() & m_binding.guard();
  m_loading = true;
  m_errorText.reset();
  Q_EMIT changed();
  try {
    const QList<PaymentProduct> catalog = co_await service().getCatalog();
    if (!guard) co_return;
    m_products.setEntries(purchasableEiaProducts(catalog, QString::fromUtf16(kPlatform)));
    m_loading = false;
  } catch (...) {
    if (!guard) co_return;
    // The products already listed stay when a reload fails.
    m_loading = false;
    m_errorText = paymentFriendlyMessage(std::current_exception(), QStringLiteral("套餐加载失败，请重试"));
  }
  Q_EMIT changed();
}

QCoro::Task<> EiaRechargeState::purchase(QString productCode) {
  if (m_busy) co_return;
  if (!m_launcher->isSupported()) {
    // No way to pay here: an order now would be one nobody can pay.
    Q_EMIT snackBar(QString::fromUtf16(UnsupportedPaymentLauncher::kMessage));
    co_return;
  }
  const async::Guard guard = m_binding.guard();
  m_busy = true;
  m_errorText.reset();
  Q_EMIT changed();
  bool launched = false;
  try {
    const PaymentOrderCreateResult created = co_await service().createOrder(QString::fromUtf16(kPlatform), productCode);
    if (!guard) co_return;
    // Kept before launching, so refreshOrder() can still ask about the order if the launch throws.
    m_pending = created.order;
    Q_EMIT changed();
    (void)co_await m_launcher->launch(created);
    launched = guard.holds();
  } catch (...) {
    if (guard) Q_EMIT snackBar(paymentFriendlyMessage(std::current_exception(), QStringLiteral("暂时无法发起支付，请重试")));
  }
  // After a change of account m_busy belongs to the new binding and must not be cleared here.
  if (!guard) co_return;
  // refreshOrder() returns at once while busy, so the flag has to fall first.
  m_busy = false;
  Q_EMIT changed();
  // After a launch the server is asked once; whether it was paid is the server's word alone.
  if (launched) co_await refreshOrder();
}

QCoro::Task<> EiaRechargeState::refreshOrder() {
  if (m_busy) co_return;
  const async::Guard guard = m_binding.guard();
  m_busy = true;
  Q_EMIT changed();
  const QString orderNo = m_pending ? m_pending->orderNo.trimmed() : QString();
  // With no order, or a blank number, nothing is asked and only the busy flag is cleared again.
  if (!orderNo.isEmpty()) {
    try {
      const PaymentOrderStatus status = co_await service().queryOrderStatus(orderNo);
      if (!guard) co_return;
      m_pending = status;
      if (status.isDelivered()) {
        // Cleared before delivered(), so its receivers find the state idle.
        m_busy = false;
        Q_EMIT changed();
        Q_EMIT delivered();
        co_return;
      }
      Q_EMIT snackBar(QStringLiteral("订单尚未完成，支付后请刷新状态"));
    } catch (...) {
      if (!guard) co_return;
      m_errorText = paymentFriendlyMessage(std::current_exception(), QStringLiteral("订单状态刷新失败，请重试"));
    }
  }
  m_busy = false;
  Q_EMIT changed();
}

}  // namespace veltro::eia
