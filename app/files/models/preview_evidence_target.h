#pragma once
// Where quoted evidence sits in a previewed file, as far as the preview shows it. The archive's
// evidence locator lives in a later area and is turned into this by its callers.

#include <QRectF>
#include <QString>
#include <optional>

namespace veltro::files {

struct PreviewEvidenceTarget {
  std::optional<qint64> pageNumber;        // from 1
  std::optional<QRectF> normalizedRegion;  // fractions of the page, only when the locator flags it so
  QString displayPosition;                 // the bold line of the banner
  QString excerpt;
  bool unverifiedOcr = false;              // location status "unverified_ocr"
};

}  // namespace veltro::files
