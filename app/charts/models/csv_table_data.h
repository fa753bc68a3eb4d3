#pragma once
// A CSV text as a table for the file preview: one pass over the UTF-16 code units (comma separator,
// double-quoted fields with doubled quotes, CR, LF or CRLF line ends), rows of any length, no
// trimming. Column widths look at the first 200 rows and 40 code points of a field only.
// The fields are kept back to back in one text with their end offsets, so a large file costs a
// few allocations instead of one string per field; the table view asks for fields as it shows them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace veltro::charts {

class CsvTableData {
 public:
  // Never fails; an unclosed quote takes the rest of the text into its field.
  [[nodiscard]] static CsvTableData parse(QStringView text);

  [[nodiscard]] qsizetype rowCount() const { return m_rowEnds.size(); }
  [[nodiscard]] bool isEmpty() const { return m_rowEnds.isEmpty(); }
  // Every row has at least one field.
  [[nodiscard]] qsizetype fieldCount(qsizetype row) const;
  // The field's text; empty past the row's end. Valid while the table lives.
  [[nodiscard]] QStringView field(qsizetype row, qsizetype column) const;
  [[nodiscard]] QStringList row(qsizetype row) const;
  [[nodiscard]] QList<QStringList> rows() const;

  qsizetype columnCount = 0;  // the longest row

 private:
  [[nodiscard]] qsizetype firstField(qsizetype row) const { return row == 0 ? 0 : m_rowEnds[row - 1]; }

  QString m_chars;                 // every field's text, back to back
  QList<qsizetype> m_fieldEnds;    // end of each field in m_chars
  QList<qsizetype> m_rowEnds;      // end of each row in m_fieldEnds
};

inline constexpr int kCsvMinColumnWidth = 112;
inline constexpr int kCsvMaxColumnWidth = 280;

// One width per column in logical pixels: 32 + 8 × weight of the widest of the first 200 rows'
// fields (code points above U+00FF count 2, at most 40 counted), clamped to 112 … 280.
[[nodiscard]] QList<int> csvColumnWidths(const CsvTableData &data);

}  // namespace veltro::charts
