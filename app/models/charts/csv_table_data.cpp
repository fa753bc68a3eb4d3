/*
 * Splits CSV text into rows of fields and derives display widths from the result. The parser walks
 * the text by index, moving runStart past each separator, while two lambdas close fields and rows
 * and columnCount grows to the longest row closed. The width function indexes its list by field
 * position, so it depends on columnCount being no smaller than the length of any row.
 */
#include "models/charts/csv_table_data.h"

#include <algorithm>

namespace veltro::charts {

CsvTableData CsvTableData::parse(QStringView text) {
  CsvTableData out;
  const QChar *d = text.data();
  const qsizetype n = text.size();
  QStringList row;
  // A field is the text run since runStart, after whatever `buffer` collected before a dropped
  // quote; most fields have no quote, so they are one slice of the text and never copied twice.
  QString buffer;
  qsizetype runStart = 0;
  bool inQuotes = false;
  const auto finishField = [&](qsizetype end) {
    if (buffer.isEmpty()) {
      row.append(QString(d + runStart, end - runStart));
    } else {
      buffer.append(d + runStart, end - runStart);
      row.append(buffer);
      buffer.clear();
    }
  };
  const auto finishRow = [&] {
    // The size is read before the move, and row gets a fresh list after it, because a moved-from
    // list has no promised content.
    out.columnCount = std::max(out.columnCount, row.size());
    out.rows.append(std::move(row));
    row = QStringList();
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = d[i].unicode();
    if (inQuotes) {
      if (c != u'"') continue;
      // In "a""b" the doubled quote stores a" in the buffer and the closing quote adds b, so the
      // field becomes a"b.
      if (i + 1 < n && d[i + 1] == u'"') {
        buffer.append(d + runStart, i + 1 - runStart);  // keeps one of the two quotes
        ++i;
      } else {
        buffer.append(d + runStart, i - runStart);
        inQuotes = false;
      }
      runStart = i + 1;
      continue;
    }
    switch (c) {
      case u'"':
        // A quote opens a quoted field only where nothing of the field has been read yet; in ab"c
        // it is plain text.
        if (buffer.isEmpty() && runStart == i) {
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
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n') ++i;
        runStart = i + 1;
        break;
      default:
        break;
    }
  }
  // A last line without a line end still counts: "a," gives two fields, the second empty, while a
  // line feed at the very end adds no further row.
  if (!buffer.isEmpty() || runStart < n || !row.isEmpty()) {
    finishField(n);
    finishRow();
  }
  return out;
}

QList<int> csvColumnWidths(const CsvTableData &data) {
  QList<int> widths(data.columnCount, kCsvMinColumnWidth);
  const qsizetype rows = std::min<qsizetype>(data.rows.size(), 200);
  for (qsizetype r = 0; r < rows; ++r) {
    const QStringList &row = data.rows[r];
    for (qsizetype c = 0; c < row.size(); ++c) {
      const QString &field = row[c];
      int weight = 0;
      int counted = 0;
      for (qsizetype i = 0; i < field.size() && counted < 40; ++i, ++counted) {
        char32_t cp = field[i].unicode();
        if (field[i].isHighSurrogate() && i + 1 < field.size() && field[i + 1].isLowSurrogate()) {
          cp = QChar::surrogateToUcs4(field[i], field[i + 1]);
          ++i;
        }
        // Weights up to 10 stay at the minimum of 112 (32 + 80), and from 31 on the width is the
        // maximum of 280 (32 + 248 = 280).
        weight += cp > 255 ? 2 : 1;
      }
      widths[c] = std::max(widths[c], 32 + 8 * weight);
    }
  }
  for (int &w : widths) w = std::clamp(w, kCsvMinColumnWidth, kCsvMaxColumnWidth);
  return widths;
}

}  // namespace veltro::charts
