#pragma once
// The kind of a record as its type icon shows it: still recording, daily report, production-period
// record, weekly or monthly report; none for a plain business record.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::records {

enum class EnterpriseRecordKind { recording, daily, production, weekly, monthly };

// A "periodSnapshot", "documentPresentation" or "recordRuleSnapshot" that is present but not a map
// fails with work::EnterpriseFormatError.
[[nodiscard]] std::optional<EnterpriseRecordKind> enterpriseRecordKind(const Json &record);
// The kind's accessibility label ("记录中", "运行日报", ...).
[[nodiscard]] QString enterpriseRecordKindLabel(EnterpriseRecordKind kind);
// The kind's colour (opaque ARGB).
[[nodiscard]] quint32 enterpriseRecordKindColor(EnterpriseRecordKind kind);

}  // namespace veltro::records
