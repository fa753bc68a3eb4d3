// The EIA review page's readers of service answers: the project list (rows, labels, progress,
// texts), the payment answers (envelope rule, catalog, orders) and the report share answer.
// Invariants: progress stays within 0..1, labels and texts are never empty, a progress text is at
// most 48 characters plus "...", only a JSON object with "status" "ok" gives payment data, and an
// accepted share link is https without user information or query on one of the two share hosts.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "eia/models/eia_review_projects.h"
#include "api/api_exception.h"
#include "eia/services/eia_report_actions_service.h"
#include "eia/services/payment_service.h"

#include <QUrl>
#include <cmath>

using namespace veltro;
using namespace veltro::eia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  if (const std::optional<Json> parsed = json::tryParse(input)) {
    for (const EiaReviewProject &p : readEiaReviewProjects(*parsed)) {
      const double progress = p.progress();
      FUZZ_CHECK(std::isfinite(progress) && progress >= 0.0 && progress <= 1.0);
      FUZZ_CHECK(!p.statusLabel.isEmpty());
      const QString text = p.progressText();
      FUZZ_CHECK(!text.isEmpty() && text.size() <= 51);
      FUZZ_CHECK(!formatEiaReviewTime(p.uploadTimestamp).isEmpty());
    }
    const PaymentOrderStatus order = PaymentOrderStatus::fromJson(*parsed);
    FUZZ_CHECK(order.isDelivered() == (order.localStatus == u"delivered" || order.grantStatus == u"delivered"));
    (void)PaymentOrderCreateResult::fromJson(*parsed);
    if (const Json *products = json::find(*parsed, "products"); products && products->is_array()) {
      QList<PaymentProduct> catalog;
      for (const Json &item : *products) {
        if (item.is_object()) catalog << PaymentProduct::fromJson(item);
      }
      for (const PaymentProduct &p : purchasableEiaProducts(catalog, QStringLiteral("unsupported"))) {
        FUZZ_CHECK(p.enabled && p.series == u"eia_review" && p.platforms.contains(QStringLiteral("unsupported")));
      }
    }
  }
  try {
    const Json data = PaymentService::_handleResponse(200, input);
    FUZZ_CHECK(data.is_object());
    const std::optional<Json> parsed = json::tryParse(input);
    FUZZ_CHECK(parsed && parsed->is_object());
  } catch (const api::ApiException &) {
  }
  const EiaShareHosts hosts{QStringLiteral("ai.example"), QStringLiteral("viewer.example")};
  for (const bool confirmed : {false, true}) {
    try {
      if (const std::optional<QString> link = readEiaShareAnswer(input, confirmed, hosts)) {
        const QUrl url(*link);
        FUZZ_CHECK(url.scheme() == u"https" && url.userInfo().isEmpty() && !url.hasQuery());
        FUZZ_CHECK(url.host() == hosts.aiApiHost || url.host() == hosts.viewerHost);
      } else {
        FUZZ_CHECK(!confirmed);
      }
    } catch (const api::ApiException &) {
    } catch (const EiaReportActionError &e) {
      FUZZ_CHECK(e.code() == u"invalid_share_link");
    }
  }
  return 0;
}
