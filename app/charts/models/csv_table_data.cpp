/*
 * Splits comma-separated text into fields in one scan and answers look-ups from two lists of end
 * offsets. The parser appends field text to one buffer, records where each field ends in it, and
 * where each row ends in the field list. The accessors only do arithmetic on those offsets: a
 * start is the previous end, so a field must be closed before its row is. Column widths are then
 * measured through the same accessors.
 */
#include "charts/models/csv_table_data.h"

#include <algorithm>

namespace veltro::charts {

// For the lines a,"b""c" and d, m_chars becomes ab"cd, m_fieldEnds 1, 4, 5 and m_rowEnds 2, 3,
// with a columnCount of 2.
CsvTableData CsvTableData::parse(QStringView text) {
  CsvTableData out;
  const QChar *d = text.data();
  const qsizetype n = text.size();
  // The fields' text is never longer than the input; one allocation holds it all.
  out.m_chars.reserve(n);
  // The text of the current field starts at fieldStart in m_chars; what is still in the input
  // starts at runStart and is copied when the field ends or a quote interrupts it.
  qsizetype fieldStart = 0;
  qsizetype runStart = 0;
  qsizetype rowFirstField = 0;
  bool inQuotes = false;
  const auto copyRun = [&](qsizetype end) {
    if (end > runStart) out.m_chars.append(d + runStart, end - runStart);
  };
  const auto finishField = [&](qsizetype end) {
    copyRun(end);
    fieldStart = out.m_chars.size();
    out.m_fieldEnds.append(fieldStart);
  };
  const auto finishRow = [&] {
    const qsizetype fields = out.m_fieldEnds.size();
    out.columnCount = std::max(out.columnCount, fields - rowFirstField);
    out.m_rowEnds.append(fields);
    rowFirstField = fields;
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = d[i].unicode();
    if (inQuotes) {
      if (c != u'"') continue;
      if (i + 1 < n && d[i + 1] == u'"') {
        copyRun(i + 1);  // keeps one of the two quotes
        ++i;
      } else {
        copyRun(i);
        inQuotes = false;
      }
      runStart = i + 1;
      continue;
    }
    switch (c) {
      case u'"':
        // Only a quote that opens an empty field quotes it; elsewhere it is text.
        if (out.m_chars.size() == fieldStart && runStart == i) {
          inQuotes = true;
          runStart = i + 1;
        }
        break;
      case u',':
        finishField(i);
        runStart = i + 1;
        break;
      case u'\r':
      case u'\n':
        finishField(i);
        finishRow();
        // CRLF is one row end; without the skip the LF would add a row with one empty field.
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n') ++i;
        runStart = i + 1;
        break;
      default:
        break;
    }
  }
  // Closes a last row that has no line end. "a," still gets its empty second field because a field
  // of that row is already recorded, while a final line break adds no extra row.
  if (out.m_chars.size() > fieldStart || runStart < n || out.m_fieldEnds.size() > rowFirstField) {
    finishField(n);
    finishRow();
  }
  out.m_chars.squeeze();
  return out;
}

qsizetype CsvTableData::fieldCount(qsizetype row) const {
  if (row < 0 || row >= m_rowEnds.size()) return 0;
  return m_rowEnds[row] - firstField(row);
}

QStringView CsvTableData::field(qsizetype row, qsizetype column) const {
  // A bad row has a field count of 0, so this one test also covers it and keeps the offsets below
  // in range.
  if (column < 0 || column >= fieldCount(row)) return {};
  const qsizetype index = firstField(row) + column;
  const qsizetype start = index == 0 ? 0 : m_fieldEnds[index - 1];
  return QStringView(m_chars).sliced(start, m_fieldEnds[index] - start);
}

QStringList CsvTableData::row(qsizetype row) const {
  QStringList out;
  const qsizetype count = fieldCount(row);
  out.reserve(count);
  for (qsizetype c = 0; c < count; ++c) out.append(field(row, c).toString());
  return out;
}

QList<QStringList> CsvTableData::rows() const {
  QList<QStringList> out;
  out.reserve(rowCount());
  for (qsizetype r = 0; r < rowCount(); ++r) out.append(row(r));
  return out;
}

QList<int> csvColumnWidths(const CsvTableData &data) {
  QList<int> widths(data.columnCount, kCsvMinColumnWidth);
  const qsizetype rows = std::min<qsizetype>(data.rowCount(), 200);
  for (qsizetype r = 0; r < rows; ++r) {
    for (qsizetype c = 0; c < data.fieldCount(r); ++c) {
      const QStringView field = data.field(r, c);
      int weight = 0;
      int counted = 0;
      for (qsizetype i = 0; i < field.size() && counted < 40; ++i, ++counted) {
        char32_t cp = field[i].unicode();
        if (field[i].isHighSurrogate() && i + 1 < field.size() && field[i + 1].isLowSurrogate()) {
          cp = QChar::surrogateToUcs4(field[i], field[i + 1]);
          ++i;
        }
        weight += cp > 255 ? 2 : 1;
      }
      // Ten Latin letters give 32 + 80 = 112, the minimum; a weight of 31 already reaches the
      // maximum of 280.
      widths[c] = std::max(widths[c], 32 + 8 * weight);
    }
  }
  for (int &w : widths) w = std::clamp(w, kCsvMinColumnWidth, kCsvMaxColumnWidth);
  return widths;
}

}  // namespace veltro::charts
