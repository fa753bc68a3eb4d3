#pragma once
// The printable daily work report (工作日报) of one employee_today document: a self-contained
// HTML5 page for the report view and the shared snapshot. Pure; never fails on missing or
// mistyped keys.

#include "foundation/json/json.h"

#include <QString>

namespace veltro::workspace {

[[nodiscard]] QString enterpriseTodayReportHtml(const Json &document);

// The report's value text: "—" for a missing value, else the text form escaped as the report
// escapes it (& < > " ' and /).
[[nodiscard]] QString enterpriseTodayReportText(const Json *value);

}  // namespace veltro::workspace
