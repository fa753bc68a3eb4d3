#pragma once
// The CSV preview of the file preview page: the first row as a fixed header above a virtual table
// of the other rows (QTableView over CsvTableModel, so only the rows on screen are drawn), column
// widths from the first 200 rows, sideways scrolling for wide tables, read-only selectable cells.

#include "charts/models/csv_table_data.h"

#include <QAbstractTableModel>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTableView;

namespace veltro::charts {

// The body rows of a parsed table; the header row becomes the horizontal header.
class CsvTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit CsvTableModel(QObject *parent = nullptr);
  void setTable(CsvTableData data);
  [[nodiscard]] const CsvTableData &table() const { return m_data; }

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

 private:
  CsvTableData m_data;
};

class CsvTablePreview : public QWidget {
  Q_OBJECT

 public:
  explicit CsvTablePreview(const QString &content = {}, QWidget *parent = nullptr);
  // Parses again only when the text differs, so equal text keeps the table and its scroll positions.
  void setContent(const QString &content);
  [[nodiscard]] const QString &content() const { return m_content; }
  [[nodiscard]] const QList<int> &columnWidths() const { return m_widths; }
  [[nodiscard]] CsvTableModel *model() const { return m_model; }
  [[nodiscard]] QTableView *view() const { return m_view; }

 private:
  QString m_content;
  bool m_parsed = false;
  QList<int> m_widths;
  CsvTableModel *m_model = nullptr;
  QTableView *m_view = nullptr;
  QLabel *m_empty = nullptr;
  QStackedWidget *m_stack = nullptr;
};

}  // namespace veltro::charts
