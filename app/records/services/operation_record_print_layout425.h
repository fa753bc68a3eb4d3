#pragma once
// The A4 print layout of a whole HTML page: the page's body moves into one layout table whose empty
// header and footer rows repeat on every printed sheet, so every sheet keeps a 12 mm band at its top
// and bottom (and 12 mm at its sides), while the screen shows the page unchanged.

#include <QString>

namespace veltro::records {

[[nodiscard]] QString operationRecordPrintLayout425(const QString &html);

}  // namespace veltro::records
