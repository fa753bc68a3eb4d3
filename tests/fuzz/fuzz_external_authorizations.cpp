// The external authorization list and detail readers, fed the data object of a service answer.
// Invariants: every listed record has content, every kept status log has content, texts are trimmed,
// the display texts and labels are never empty, short dates are at most 10 characters, code lists hold
// no blank entry, and the risk title is empty exactly when a record has no risk.

#include "foundation/json/json.h"
#include "foundation/text/text_patterns.h"
#include "fuzz_support.h"
#include "eia/models/external_authorization.h"

using namespace veltro;
using namespace veltro::eia;

namespace {

bool trimmed(const QString &value) { return text::trimEcma(value) == value; }

void checkList(const QStringList &values) {
  for (const QString &value : values) FUZZ_CHECK(!value.isEmpty() && trimmed(value));
}

void check(const ExternalAuthorization &a, const QDateTime &now) {
  FUZZ_CHECK(trimmed(a.title()) && trimmed(a.status()) && trimmed(a.expiresAt()) && trimmed(a.scopeSummary()));
  FUZZ_CHECK(!a.displayTitle().isEmpty());
  FUZZ_CHECK(!a.displayStatusLabel().isEmpty());
  FUZZ_CHECK(!a.scopeSummaryLabel().isEmpty());
  FUZZ_CHECK(a.effectiveDateLabel().size() <= 10 && !a.effectiveDateLabel().isEmpty());
  FUZZ_CHECK(a.expiresDateLabel().size() <= 10 && !a.expiresDateLabel().isEmpty());
  FUZZ_CHECK(a.hasAppRisk(now) == !a.appRiskTitle(now).isEmpty());
  FUZZ_CHECK(!a.isActiveButExpired(now) || (a.isActive() && a.isExpired(now)));
  FUZZ_CHECK(!a.subject().subjectTypeLabel().isEmpty());
  checkList(a.scopeResourceIds());
  checkList(a.scopeCategoryCodes());
  checkList(a.scopeResourceTypes());
  checkList(a.scopeRisk().mappedFields());
  checkList(a.scopeRisk().unmappedCategoryCodes());
  (void)a.scopeRisk().needsManualReview();
  (void)a.scopeRisk().hasContent();
  for (const ExternalAuthorizationStatusLog &log : a.statusLogs()) {
    FUZZ_CHECK(log.hasContent());
    FUZZ_CHECK(!log.fromDisplay().isEmpty() && !log.toDisplay().isEmpty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  const QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC);
  const ExternalAuthorizationListResponse list = ExternalAuthorizationListResponse::fromJson(*parsed);
  for (const ExternalAuthorization &a : list.items) {
    FUZZ_CHECK(a.hasContent());
    check(a, now);
  }
  const ExternalAuthorizationDetailResponse detail = ExternalAuthorizationDetailResponse::fromJson(*parsed);
  check(detail.authorization, now);
  FUZZ_CHECK(trimmed(detail.scopeSummary));
  return 0;
}
