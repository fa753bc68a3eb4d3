#pragma once
// Where a quotation of the archive's AI sits in its file: page, recognised region, paragraph,
// section, table, sheet or cell range. Read from the service's JSON, never written back.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::archive {

// The rectangle of a recognised quotation on a page; normalised corners are fractions of the page.
struct EvidenceOcrRegion {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool normalized = false;

  // None unless the value is an object with four readable corners and x0 < x1, y0 < y1.
  [[nodiscard]] static std::optional<EvidenceOcrRegion> tryParse(const Json *value);

  friend bool operator==(const EvidenceOcrRegion &, const EvidenceOcrRegion &) = default;
};

struct EvidenceLocator {
  qint64 fileId = 0;
  std::optional<qint64> pageNumber;
  std::optional<EvidenceOcrRegion> ocrRegion;
  std::optional<qint64> paragraphIndex;
  std::optional<QString> sectionPath;
  std::optional<QString> tableName;
  std::optional<QString> sheetName;
  std::optional<QString> cellRange;
  QString excerpt;
  std::optional<QString> locationStatus;

  [[nodiscard]] static EvidenceLocator fromJson(const Json &map, qint64 fallbackFileId = 0);

  // "第3页 · 二、排放口"; "原文依据" when no position part is known.
  [[nodiscard]] QString displayPosition() const;

  friend bool operator==(const EvidenceLocator &, const EvidenceLocator &) = default;
};

}  // namespace veltro::archive
