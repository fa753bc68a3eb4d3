/*
 * Reads where a quotation sits in its file and turns that place into a short text for display. The
 * locator looks up each part under several spellings and leaves unreadable parts unset, so one bad
 * value does not discard the others. The region is stricter: it is accepted whole or not at all,
 * because a rectangle with a missing or reversed corner cannot be drawn.
 */
#include "archive/models/evidence_locator.h"

#include <QStringList>
#include <cmath>

namespace veltro::archive {

namespace {

std::optional<qint64> _int(const Json *value) { return json::integerValue(value); }

// Unlike the archive models' text reader, the word "null" stays a value here.
std::optional<QString> _optionalText(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  const QString text = json::textOf(*value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Infinities and NaN are refused: a corner must be a place on the page.
std::optional<double> _double(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  double number = 0;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    bool ok = false;
    // Corners may arrive as text: " 12.5 " is read as 12.5, while "12px" fails the conversion and
    // makes the corner unreadable.
    number = json::qstr(value->get<std::string>()).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> corner(const Json &map, std::string_view key, std::string_view alternative) {
  return _double(json::firstNonNull(map, {key, alternative}));
}

}  // namespace

std::optional<EvidenceOcrRegion> EvidenceOcrRegion::tryParse(const Json *value) {
  if (!value || !value->is_object()) return std::nullopt;
  const auto x0 = corner(*value, "x0", "left");
  const auto y0 = corner(*value, "y0", "top");
  const auto x1 = corner(*value, "x1", "right");
  const auto y1 = corner(*value, "y1", "bottom");
  if (!x0 || !y0 || !x1 || !y1) return std::nullopt;
  // Strict comparison also refuses rectangles without width or height, such as x0 = x1 = 5.
  if (!(*x0 < *x1) || !(*y0 < *y1)) return std::nullopt;
  EvidenceOcrRegion region{*x0, *y0, *x1, *y1, false};
  const Json *unit = json::find(*value, "unit");
  // A declared "normalized" unit is accepted without a range check. With any other unit, or none,
  // the corners decide: 0.1, 0.2, 0.5, 0.4 are taken as fractions of the page, and 10, 20, 200, 60
  // as absolute positions.
  if (json::toText(unit).trimmed().toLower() == u"normalized") {
    region.normalized = true;
  } else {
    region.normalized = *x0 >= 0 && *y0 >= 0 && *x1 <= 1 && *y1 <= 1;
  }
  return region;
}

EvidenceLocator EvidenceLocator::fromJson(const Json &map, qint64 fallbackFileId) {
  EvidenceLocator locator;
  // The fallback applies when the id is absent or unreadable, which lets a caller that already
  // knows the file supply it.
  locator.fileId = _int(json::firstNonNull(map, {"fileId", "file_id"})).value_or(fallbackFileId);
  locator.pageNumber = _int(json::firstNonNull(map, {"pageNumber", "page_number", "page"}));
  locator.ocrRegion = EvidenceOcrRegion::tryParse(json::firstNonNull(map, {"ocrRegion", "ocr_region", "box", "bbox"}));
  locator.paragraphIndex = _int(json::firstNonNull(map, {"paragraphIndex", "paragraph_index", "paragraph", "paragraphId"}));
  locator.sectionPath = _optionalText(json::firstNonNull(map, {"sectionPath", "section_path", "section"}));
  locator.tableName = _optionalText(json::firstNonNull(map, {"tableName", "table_name", "table"}));
  locator.sheetName = _optionalText(json::firstNonNull(map, {"sheetName", "sheet_name", "sheet"}));
  locator.cellRange = _optionalText(json::firstNonNull(map, {"cellRange", "cell_range", "cell"}));
  locator.excerpt = _optionalText(json::firstNonNull(map, {"excerpt", "quote", "quoteText", "text"})).value_or(QString());
  locator.locationStatus = _optionalText(json::firstNonNull(map, {"locationStatus", "location_status"}));
  return locator;
}

// Parts run from the widest place to the narrowest, and absent ones leave no gap: page 3 with
// paragraph 2 gives "第3页 · 第2段". The region and the excerpt do not contribute, so a locator
// holding just those shows the general text.
QString EvidenceLocator::displayPosition() const {
  QStringList parts;
  if (pageNumber) parts << QStringLiteral("第%1页").arg(*pageNumber);
  if (sectionPath) parts << *sectionPath;
  if (paragraphIndex) parts << QStringLiteral("第%1段").arg(*paragraphIndex);
  if (tableName) parts << *tableName;
  if (sheetName) parts << *sheetName;
  if (cellRange) parts << *cellRange;
  if (parts.isEmpty()) return QStringLiteral("原文依据");
  return parts.join(QStringLiteral(" · "));
}

}  // namespace veltro::archive
