// A listing page of automatic records, the legacy form and the texts of a record's collection
// details on any JSON object: a page never keeps more records than it received, refused ones are
// counted, every legacy field has its value entry, and durations and numbers are always text.
// The facility cards' values of a dashboard on the same bytes.

#include "fuzz_support.h"
#include "monitoring/models/ai_facility_dashboard_data.h"
#include "monitoring/models/monitoring_readers.h"
#include "work/services/ai_facility_automatic_records_repository.h"
#include "business/widgets/facility_card.h"
#include "business/widgets/work_business_automatic_records.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> document = json::tryParse(fuzz::bytes(data, size));
  if (!document || !document->is_object()) return 0;
  try {
    const work::AiFacilityAutomaticRecordPage page = work::AiFacilityAutomaticRecordsRepository::readPage(*document);
    FUZZ_CHECK(page.reports.size() + page.refused == page.received);
    for (const monitoring::AiFacilityAutomaticRecord &record : page.reports) {
      const business::AutomaticLegacyForm form = business::automaticLegacyForm(record.automaticRecord);
      FUZZ_CHECK(form.fields.size() == form.values.size());
      FUZZ_CHECK(!business::automaticRecordDuration(record.durationSeconds).isEmpty());
      FUZZ_CHECK(!business::automaticRecordDate(record.startedAt).isEmpty());
    }
  } catch (const monitoring::MonitoringFormatError &) {
  }
  const business::AutomaticLegacyForm form = business::automaticLegacyForm(*document);
  FUZZ_CHECK(form.fields.size() == form.values.size());
  for (const char *key : {"duration_seconds", "unknown_seconds", "avg"}) {
    FUZZ_CHECK(!business::automaticRecordDuration(json::find(*document, key)).isEmpty());
    FUZZ_CHECK(!business::automaticRecordNumber(json::find(*document, key)).isEmpty());
  }
  try {
    const auto dashboard = monitoring::AiFacilityDashboardData::fromJson(*document);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1777629600, Qt::UTC);
    for (const monitoring::AiFacilitySummary &summary : dashboard.facilities) {
      const business::FacilityCardValues values = business::facilityCardValues(summary, false, std::nullopt, now);
      if (values.score) FUZZ_CHECK(*values.score >= 0 && *values.score <= 100);
      FUZZ_CHECK(!values.status.isEmpty() && !values.name.isEmpty());
      FUZZ_CHECK(!business::facilityTimeLabel(summary.observedAt).isEmpty());
    }
  } catch (const monitoring::MonitoringTypeError &) {
  }
  return 0;
}
