/*
 * Turns the payment endpoints' JSON into plain value types and every failed exchange into an
 * exception. Each public call goes through _sendRequest, which builds the request, awaits the
 * shared HTTP client and hands status and bytes to _handleResponse; the "data" object that comes
 * back is read by the fromJson functions. Those readers don't throw for a missing field but fill
 * in a default, so an incomplete answer reads as an unpaid order or a product that is not for
 * sale. paymentFriendlyMessage sits at the other end and turns a caught exception into text for
 * the user.
 */
#include "eia/services/payment_service.h"

#include "api/api_service.h"

#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>
#include "foundation/text/shared_texts.h"

namespace veltro::eia {

namespace {

// The fallback stands in for a missing key and for JSON null alike; any other value, whatever its
// type, goes through json::toText and the fallback is ignored.
QString text(const Json &map, std::string_view key, const QString &fallback = {}) {
  const Json *value = json::find(map, key);
  if (value == nullptr || value->is_null()) return fallback;
  return json::toText(value);
}

QStringList texts(const Json &map, std::string_view key) {
  QStringList list;
  const Json *value = json::find(map, key);
  if (value == nullptr || !value->is_array()) return list;
  // A null item is kept as an empty string, so the list has as many entries as the array: ["a",
  // null, "b"] gives three.
  for (const Json &item : *value) list << (item.is_null() ? QString() : json::toText(&item));
  return list;
}

// Keeps "not sent" apart from a value that was sent, which text() can't do once it has put in its
// fallback.
std::optional<QString> optionalText(const Json &map, std::string_view key) {
  const Json *value = json::find(map, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return json::toText(value);
}

}  // namespace

PaymentProduct PaymentProduct::fromJson(const Json &map) {
  PaymentProduct p;
  p.code = text(map, "code");
  p.name = text(map, "name");
  p.amount = text(map, "amount", QStringLiteral("0.00"));
  p.currency = text(map, "currency", QStringLiteral("CNY"));
  const Json *enabled = json::find(map, "enabled");
  // Only JSON true enables a product; 1, "true" or a missing key leaves it disabled and so out of
  // purchasableEiaProducts.
  p.enabled = enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
  p.platforms = texts(map, "platforms");
  p.purchaseMode = text(map, "purchase_mode", QStringLiteral("pay"));
  p.series = text(map, "series");
  p.badge = text(map, "badge");
  p.features = texts(map, "features");
  const Json *grant = json::find(map, "grant");
  if (grant != nullptr && grant->is_object()) p.grant = *grant;
  return p;
}

PaymentOrderStatus PaymentOrderStatus::fromJson(const Json &answer) {
  const Json *order = json::find(answer, "order");
  // Both branches refer into `answer`, so nothing is copied and `map` is valid for the whole
  // function.
  const Json &map = order != nullptr && order->is_object() ? *order : answer;
  PaymentOrderStatus s;
  s.orderNo = text(map, "order_no");
  s.productCode = text(map, "product_code");
  s.platform = text(map, "platform");
  s.amount = text(map, "amount", QStringLiteral("0.00"));
  s.currency = text(map, "currency", QStringLiteral("CNY"));
  s.tradeNo = text(map, "trade_no");
  s.tradeStatus = text(map, "trade_status");
  // With both states missing the order reads "pending", which isDelivered() does not take for
  // delivered.
  s.localStatus = text(map, "local_status", QStringLiteral("pending"));
  s.grantStatus = text(map, "grant_status", QStringLiteral("pending"));
  s.paidAt = text(map, "paid_at");
  s.updatedAt = text(map, "updated_at");
  return s;
}

PaymentOrderCreateResult PaymentOrderCreateResult::fromJson(const Json &answer) {
  PaymentOrderCreateResult r;
  r.platform = text(answer, "platform");
  r.launchMode = text(answer, "launch_mode");
  r.paymentUrl = optionalText(answer, "payment_url");
  r.orderString = optionalText(answer, "order_string");
  const Json *order = json::find(answer, "order");
  // The order is wrapped under "order" again so that PaymentOrderStatus::fromJson can't fall back
  // to the outer answer. With no order object it gets an empty one: an answer holding just
  // "platform" leaves order.platform empty instead of copying the outer value.
  r.order = PaymentOrderStatus::fromJson(order != nullptr && order->is_object() ? Json{{"order", *order}} : Json::object());
  return r;
}

QList<PaymentProduct> purchasableEiaProducts(const QList<PaymentProduct> &catalog, const QString &platform) {
  QList<PaymentProduct> kept;
  for (const PaymentProduct &p : catalog) {
    // Matches are exact and case-sensitive. A product sent without "purchase_mode" passes that
    // test, because fromJson defaults it to "pay", while one without "series" is dropped.
    if (p.enabled && p.purchaseMode == u"pay" && p.series == u"eia_review" && p.platforms.contains(platform)) kept << p;
  }
  return kept;
}

PaymentLauncher::~PaymentLauncher() = default;

QCoro::Task<Json> UnsupportedPaymentLauncher::launch(PaymentOrderCreateResult) {
  throw std::logic_error(QString::fromUtf16(kMessage).toStdString());
  // Never reached, but the co_return is what makes this function a coroutine: the exception is
  // kept in the task and comes out where the caller awaits it, not at the call itself.
  co_return Json::object();
}

// Trailing slashes are cut because each path starts with one: a base ending in "/api//" becomes
// "/api", and "/api/payments/catalog.php" follows.
PaymentService::PaymentService(std::optional<QString> token, QString baseUrl, net::RequestScope *scope)
    : m_token(std::move(token)), m_baseUrl(std::move(baseUrl)), m_scope(scope) {
  while (m_baseUrl.endsWith(u'/')) m_baseUrl.chop(1);
}

Json PaymentService::_handleResponse(int status, const QByteArray &body) {
  // Any other status fails before the body is looked at, even 201 or 204. The HTTP status goes
  // where the server's errorCode goes further down, so an HTTP 401 also ends as the sign-in text
  // in paymentFriendlyMessage.
  if (status != 200) throw api::ApiException(QStringLiteral("服务器请求失败，状态码: %1").arg(status), status);
  const std::optional<Json> parsed = json::tryParse(body);
  if (!parsed) throw api::ApiException(QStringLiteral("服务器返回内容解析失败"), 0);
  if (parsed->is_object()) {
    const QString state = text(*parsed, "status");
    if (state == u"ok") {
      // An "ok" without a "data" object, for example with an array there, still counts as success
      // and gives an empty object.
      const Json *data = json::find(*parsed, "data");
      return data != nullptr && data->is_object() ? *data : Json::object();
    }
    if (state == u"error") {
      const QString message = text(*parsed, "message", kit::texts::requestFailed());
      const Json *code = json::find(*parsed, "errorCode");
      // Only an integer counts as a code; the string "401" becomes 0 and therefore a plain
      // ApiException.
      const qint64 errorCode = code != nullptr && code->is_number_integer() ? json::toInt(code) : 0;
      // An expired sign-in is told by its code only, never by the words of a message.
      if (errorCode == 401) throw api::AuthException(message);
      throw api::ApiException(message, errorCode);
    }
  }
  // Reached by valid JSON that is no object and by an object whose status is neither "ok" nor
  // "error".
  throw api::ApiException(kit::texts::unreadableReply(), 0);
}

QCoro::Task<Json> PaymentService::_sendRequest(QString path, QByteArray method, Json body, bool includeAuth,
                                               QList<std::pair<QString, QString>> query) const {
  net::HttpRequest request;
  request.url = query.isEmpty() ? QUrl(m_baseUrl + path) : api::ApiService::withQuery(QUrl(m_baseUrl + path), query);
  request.headers = api::ApiService::buildClientIdentityHeaders();
  request.setHeader("accept", "application/json");
  request.setHeader("content-type", "application/json; charset=utf-8");
  if (includeAuth) {
    // Checked before anything is sent: a missing or blank token throws here and no request leaves.
    const QString token = m_token.value_or(QString()).trimmed();
    if (token.isEmpty()) throw api::AuthException(kit::texts::signedOut());
    request.setHeader("authorization", "Bearer " + token.toUtf8());
  }
  // Any method other than exactly "POST" is sent as GET, and then `body` is dropped.
  request.method = method == "POST" ? QByteArray("POST") : QByteArray("GET");
  if (request.method == "POST") request.body = net::HttpBody::bytes(json::dumpCompact(body), "application/json; charset=utf-8");
  request.timeout = kTimeout;
  request.scope = m_scope;
  net::HttpResponse response;
  try {
    response = co_await net::HttpClient::shared().send(std::move(request));
  } catch (const net::HttpError &e) {
    if (e.kind() == net::HttpFailure::Timeout) throw api::ApiException(QStringLiteral("请求超时，请稍后重试"), 0);
    if (e.kind() == net::HttpFailure::Socket) throw api::ApiException(kit::texts::networkFailed(), 0);
    // A cut-off request keeps its own exception type, so a caller can tell it from a failure worth
    // showing.
    if (e.kind() == net::HttpFailure::Cancelled) throw;
    throw api::ApiException(e.message(), 0);
  }
  co_return _handleResponse(response.status, response.body);
}

QCoro::Task<QList<PaymentProduct>> PaymentService::getCatalog() const {
  // The one call made without authorization, so the catalog loads for a signed-out user too. A
  // missing "products" array gives an empty list, not an error.
  const Json data = co_await _sendRequest(QStringLiteral("/payments/catalog.php"), "GET", Json::object(), false);
  QList<PaymentProduct> products;
  const Json *list = json::find(data, "products");
  if (list != nullptr && list->is_array()) {
    for (const Json &item : *list) {
      if (item.is_object()) products << PaymentProduct::fromJson(item);
    }
  }
  co_return products;
}

QCoro::Task<PaymentOrderCreateResult> PaymentService::createOrder(QString platform, QString productCode) const {
  const Json data = co_await _sendRequest(QStringLiteral("/payments/create_order.php"), "POST",
                                          Json{{"product_code", json::str(productCode)}, {"platform", json::str(platform)}});
  co_return PaymentOrderCreateResult::fromJson(data);
}

QCoro::Task<PaymentOrderStatus> PaymentService::queryOrderStatus(QString orderNo) const {
  const Json data = co_await _sendRequest(QStringLiteral("/payments/order_status.php"), "GET", Json::object(), true,
                                          {{QStringLiteral("order_no"), orderNo}});
  co_return PaymentOrderStatus::fromJson(data);
}

// `error` must hold an exception, since rethrowing a null exception_ptr is undefined. Blank server
// messages and exceptions of other types both end at `fallback`.
QString paymentFriendlyMessage(std::exception_ptr error, const QString &fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return kit::texts::signInAgain();
  } catch (const api::ApiException &e) {
    if (e.errorCode() == 401) return kit::texts::signInAgain();
    if (!e.message().trimmed().isEmpty()) return e.message().trimmed();
  } catch (...) {
  }
  return fallback;
}

}  // namespace veltro::eia
