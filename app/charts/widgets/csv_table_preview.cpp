/*
 * Shows CSV text as a read-only table, or a centred message when there is nothing to show.
 * CsvTablePreview::setContent parses the text, measures the column widths and hands the parsed
 * table to CsvTableModel, which the QTableView then asks for cells. Row 0 of the data serves as
 * the horizontal header, so each body row of the model lies one row further down in the data. A
 * stacked widget switches between the message and the table.
 */
#include "charts/widgets/csv_table_preview.h"

#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace veltro::charts {

CsvTableModel::CsvTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// The whole table is swapped between the two reset calls, so the view drops its old indexes and
// selection before it asks for cells again.
void CsvTableModel::setTable(CsvTableData data) {
  beginResetModel();
  m_data = std::move(data);
  endResetModel();
}

int CsvTableModel::rowCount(const QModelIndex &parent) const {
  // The table is flat, so a valid parent has no children. The empty check keeps the count from
  // becoming -1; five parsed rows give four body rows.
  if (parent.isValid() || m_data.isEmpty()) return 0;
  return int(m_data.rowCount() - 1);
}

int CsvTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_data.columnCount);
}

QVariant CsvTableModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  // Model row 0 is data row 1, because data row 0 is the header.
  const QString text = m_data.field(index.row() + 1, index.column()).toString();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::EditRole:
      return text;
    case Qt::BackgroundRole: {
      // Even body rows on the surface, odd ones on the lowest container colour.
      const kit::ColorScheme &c = kit::Theme::current().colors();
      return index.row() % 2 == 0 ? c.surface : c.surfaceContainerLowest;
    }
    default:
      return {};
  }
}

QVariant CsvTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || m_data.isEmpty() || section < 0 || section >= m_data.columnCount) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return m_data.field(0, section).toString();
}

Qt::ItemFlags CsvTableModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

CsvTablePreview::CsvTablePreview(const QString &content, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("csv_table_preview"));
  m_model = new CsvTableModel(this);
  m_view = new QTableView(this);
  m_view->setObjectName(QStringLiteral("csv_table_view"));
  m_view->setAccessibleName(QStringLiteral("表格预览"));
  m_view->setModel(m_model);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setWordWrap(true);
  m_view->setTextElideMode(Qt::ElideRight);
  m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_view->verticalHeader()->hide();
  // Fixed row heights keep the view from measuring every row of a long file.
  m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->verticalHeader()->setDefaultSectionSize(48);
  m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->horizontalHeader()->setFixedHeight(kit::tokens::kToolbarHeight);
  m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_view->horizontalHeader()->setHighlightSections(false);

  m_empty = new QLabel(QStringLiteral("文件内容为空"), this);
  m_empty->setObjectName(QStringLiteral("csv_table_empty"));
  m_empty->setAlignment(Qt::AlignCenter);

  m_stack = new QStackedWidget(this);
  m_stack->addWidget(m_empty);
  m_stack->addWidget(m_view);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_stack);
  // Comes last because setContent uses the model, the view and the stack created above.
  setContent(content);
}

void CsvTablePreview::setContent(const QString &content) {
  // m_parsed lets the first call through even when its text equals the initial m_content.
  if (m_parsed && content == m_content) return;
  m_parsed = true;
  m_content = content;
  CsvTableData data = CsvTableData::parse(content);
  m_widths = csvColumnWidths(data);
  // Worked out before the move below, after which data must not be read.
  const bool empty = data.isEmpty() || data.columnCount == 0;
  m_model->setTable(std::move(data));
  // The header has its sections only after the model reset, so the widths are set after setTable.
  for (int c = 0; c < m_widths.size(); ++c) m_view->setColumnWidth(c, m_widths[c]);
  // The cast gives both branches of the conditional one pointer type.
  m_stack->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_view);
}

}  // namespace veltro::charts
