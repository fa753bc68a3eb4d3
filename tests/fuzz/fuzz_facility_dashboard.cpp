// The facility dashboard and automatic record readers on any JSON object: an assessed score lies
// within 0..100, an invalid score is graded "待评估", a fresh score is an assessed one, and an
// accepted automatic record has a known status (and no end while running).

#include "fuzz_support.h"
#include "monitoring/models/ai_facility_automatic_record.h"
#include "monitoring/models/ai_facility_dashboard_data.h"
#include "monitoring/models/monitoring_readers.h"

using namespace veltro;
using namespace veltro::monitoring;

namespace {

constexpr qint64 kNow = 1777629600LL * 1000000;

void checkScore(const AiFacilityScoreState &state, const QString &grade) {
  if (const auto score = state.assessedScore()) FUZZ_CHECK(*score >= 0 && *score <= 100);
  if (!state.scoreValid) FUZZ_CHECK(grade == QStringLiteral("待评估"));
  if (aiFacilityScoreIsFreshAt(state, kNow)) FUZZ_CHECK(state.assessedScore().has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> document = json::tryParse(fuzz::bytes(data, size));
  if (!document || !document->is_object()) return 0;
  try {
    const AiFacilityDashboardData dashboard = AiFacilityDashboardData::fromJson(*document);
    for (const AiFacilitySummary &summary : dashboard.facilities) checkScore(summary, summary.grade);
    for (const AiFacilityDetail &detail : dashboard.facilityDetails) {
      checkScore(detail, detail.grade);
      for (const AiFacilityIssue &issue : detail.issues) FUZZ_CHECK(issue.isCritical() != issue.isWarning());
    }
  } catch (const MonitoringTypeError &) {
  }
  try {
    const AiFacilityAutomaticRecord record = AiFacilityAutomaticRecord::fromJson(*document);
    FUZZ_CHECK(record.recordStatus == u"running" || record.recordStatus == u"complete" ||
               record.recordStatus == u"incomplete");
    if (record.recordStatus == u"running") FUZZ_CHECK(!record.endedAt);
    if (record.formRecord) FUZZ_CHECK(record.formRecord->is_object());
  } catch (const MonitoringFormatError &) {
  } catch (const MonitoringTypeError &) {
  }
  return 0;
}
