#pragma once
// A CSV text as a table for the file preview: one pass over the UTF-16 code units (comma separator,
// double-quoted fields with doubled quotes, CR, LF or CRLF line ends), rows of any length, no
// trimming. Column widths look at the first 200 rows and 40 code points of a field only.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace veltro::charts {

struct CsvTableData {
  QList<QStringList> rows;
  qsizetype columnCount = 0;  // the longest row

  // Never fails; an unclosed quote takes the rest of the text into its field.
  [[nodiscard]] static CsvTableData parse(QStringView text);
};

inline constexpr int kCsvMinColumnWidth = 112;
inline constexpr int kCsvMaxColumnWidth = 280;

// One width per column in logical pixels: 32 + 8 × weight of the widest of the first 200 rows'
// fields (code points above U+00FF count 2, at most 40 counted), clamped to 112 … 280.
[[nodiscard]] QList<int> csvColumnWidths(const CsvTableData &data);

}  // namespace veltro::charts
