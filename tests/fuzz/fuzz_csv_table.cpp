// The CSV preview's parser: any text parses; the column count is the longest row; widths stay in
// 112 … 280; and the rows written back with every field quoted parse to the same rows.

#include "fuzz_support.h"
#include "charts/models/csv_table_data.h"

using namespace veltro::charts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(veltro::fuzz::bytes(data, size));
  const CsvTableData table = CsvTableData::parse(text);
  const QList<QStringList> rows = table.rows();
  FUZZ_CHECK(rows.size() == table.rowCount());
  qsizetype longest = 0;
  for (const QStringList &row : rows) {
    FUZZ_CHECK(!row.isEmpty());
    longest = std::max(longest, row.size());
  }
  FUZZ_CHECK(table.columnCount == longest);
  const QList<int> widths = csvColumnWidths(table);
  FUZZ_CHECK(widths.size() == table.columnCount);
  for (const int w : widths) FUZZ_CHECK(w >= kCsvMinColumnWidth && w <= kCsvMaxColumnWidth);

  QString written;
  for (const QStringList &row : rows) {
    QStringList fields;
    for (QString field : row) fields.append(u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"');
    written += fields.join(u',') + u'\n';
  }
  FUZZ_CHECK(CsvTableData::parse(written).rows() == rows);
  return 0;
}
