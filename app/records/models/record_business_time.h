#pragma once
// Business times of records, as the record browser and the delivery dialog filter and title them: a
// record's business date is UTC+8 wall time whatever the machine's zone, and date ranges are whole
// UTC+8 calendar days.

#include "foundation/json/json.h"
#include "records/models/enterprise_form_values.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace veltro::records {

// A first and a last calendar day, both included.
struct RecordDateRange {
  QDate first;
  QDate last;
  friend bool operator==(const RecordDateRange &, const RecordDateRange &) = default;
};

// Business times are UTC+8 wall times to the minute, held in QDateTime's UTC fields (so that no
// machine zone ever shifts them).
struct RecordInterval {
  std::optional<QDateTime> start;
  std::optional<QDateTime> end;
};

[[nodiscard]] std::optional<QDateTime> recordBusinessTime(const Json *value);
[[nodiscard]] RecordInterval recordBusinessInterval(const Json &record);
// No range matches every record; with a range, a record without a whole interval matches none.
[[nodiscard]] bool recordMatchesDateRange(const Json &record, const std::optional<RecordDateRange> &range);
// Outlet id to outlet name, in order of first appearance (a later name wins).
[[nodiscard]] TextPairs recordOutlets(const Json &record);
// The record's date or period, "｜" and its title.
[[nodiscard]] QString recordDatedTitle(const Json &record);

// The date presets of the record filters: today, the last 7 days and the last 30 days, counted in
// calendar days back from the current UTC+8 date (never in 24-hour steps from a local midnight).
enum class RecordDatePreset { today, week, month };
[[nodiscard]] RecordDateRange recordDatePresetRange(RecordDatePreset preset, const QDateTime &now);
// "全部日期" without a range, else "yyyy-MM-dd 至 yyyy-MM-dd".
[[nodiscard]] QString recordDateRangeLabel(const std::optional<RecordDateRange> &range);

}  // namespace veltro::records
