/*
 * Builds a record's fields and values into a grid of cells once, in the constructor, and paints
 * the cell backgrounds and borders itself. Each row from records::recordDocumentRows becomes a
 * label cell, a value cell with an optional remark, and a unit cell. Borders are not widgets:
 * paintEvent fills the grid's area with the outline colour, then each cell's rectangle with a
 * surface colour, and the layout's spacing and margins stay visible as lines. The texts are child
 * widgets and so appear above this painting.
 */
#include "business/widgets/enterprise_record_value_table.h"

#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/scaled_font.h"
#include "kit/tokens.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// Plain text, so that markup inside a record's value shows as typed and is not rendered.
QLabel *cellText(const QString &text, QWidget *parent, bool muted = false) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (muted) kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  return label;
}

// One cell: its content with 10 horizontal and 12 vertical pixels of padding, aligned to the top.
QWidget *cell(QWidget *parent, const QList<QWidget *> &content, int gap = 4) {
  auto *box = new QWidget(parent);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10,
                             kit::tokens::kSpace12);
  layout->setSpacing(gap);
  for (QWidget *widget : content) {
    // The content arrives without a parent; from here the box owns it.
    widget->setParent(box);
    layout->addWidget(widget);
  }
  // Takes the height left over when a neighbour in the row is taller, which keeps short content at
  // the top.
  layout->addStretch(1);
  return box;
}

}  // namespace

EnterpriseRecordValueTable::EnterpriseRecordValueTable(const Json &fields, const Json &values, bool showSource,
                                                       QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("record-value-table"));
  try {
    m_rows = records::recordDocumentRows(fields, values);
  } catch (const std::exception &) {
    m_rows.clear();  // a field list the document rows cannot read shows no rows
  }
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(kit::tokens::kSpace12);
  m_grid = new QWidget(this);
  m_grid->setObjectName(QStringLiteral("record-value-grid"));
  m_layout = new QGridLayout(m_grid);
  m_layout->setContentsMargins(kit::tokens::kSpace1, kit::tokens::kSpace1, kit::tokens::kSpace1, kit::tokens::kSpace1);
  m_layout->setSpacing(kit::tokens::kSpace1);
  // Label and value share the width 3 to 4. The unit column has no stretch, so it stays at its
  // minimum or at its widest text, which does not wrap.
  m_layout->setColumnStretch(0, 3);
  m_layout->setColumnStretch(1, 4);
  m_layout->setColumnStretch(2, 0);
  m_layout->setColumnMinimumWidth(2, kUnitMinWidth);

  QFont head = font();
  head.setWeight(QFont::DemiBold);
  const QStringList heads{QStringLiteral("记录项目"), QStringLiteral("记录值"), QStringLiteral("单位")};
  for (int column = 0; column < 3; ++column) {
    QLabel *label = cellText(heads[column], nullptr);
    label->setFont(head);
    if (column == 2) label->setWordWrap(false);
    QWidget *box = cell(m_grid, {label});
    box->setObjectName(QStringLiteral("record-value-head"));
    m_layout->addWidget(box, 0, column);
  }
  // Row 0 holds the heads, a split that paintEvent repeats when it picks the colours.
  int row = 1;
  for (const records::RecordDocumentRow &entry : std::as_const(m_rows)) {
    QList<QWidget *> item;
    if (!entry.group.isEmpty()) item.append(cellText(entry.group, nullptr, true));
    item.append(cellText(entry.label, nullptr));
    m_layout->addWidget(cell(m_grid, item, 2), row, 0);

    QLabel *value = cellText(entry.value, nullptr);
    value->setObjectName(QStringLiteral("record-text-") + entry.key);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QList<QWidget *> valueContent{value};
    if (!entry.remark.isEmpty()) {
      QLabel *remark = cellText(entry.remark, nullptr, true);
      remark->setObjectName(QStringLiteral("record-remark-") + entry.key);
      QFont small = remark->font();
      small = kit::scaledFont(small, 0.9);
      remark->setFont(small);
      valueContent.append(remark);
    }
    QWidget *valueCell = cell(m_grid, valueContent);
    valueCell->setObjectName(QStringLiteral("record-value-") + entry.key);
    m_layout->addWidget(valueCell, row, 1);

    QLabel *unit = cellText(entry.unit, nullptr, true);
    unit->setWordWrap(false);
    m_layout->addWidget(cell(m_grid, {unit}), row, 2);
    ++row;
  }
  outer->addWidget(m_grid);
  const bool hasFields = fields.is_array() && !fields.empty();
  // A field list that is empty or no array has no source line even when one is asked for; m_source
  // then stays null, and so does sourceLabel().
  if (showSource && hasFields) {
    m_source = new QLabel(QStringLiteral("数据来源：") + records::recordDocumentSource(fields, values), this);
    m_source->setObjectName(QStringLiteral("record-value-source"));
    m_source->setTextFormat(Qt::PlainText);
    m_source->setWordWrap(true);
    outer->addWidget(m_source);
  }
}

void EnterpriseRecordValueTable::paintEvent(QPaintEvent *) {
  // The cells' borders: the grid's background in the outline colour shows through the 1-pixel gaps.
  QPainter painter(this);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QRect grid = m_grid->geometry();
  // Has to come before the cells: their fills cover it, and only the gaps keep the outline colour.
  painter.fillRect(grid, colors.outline);
  for (int column = 0; column < 3; ++column) {
    if (QLayoutItem *item = m_layout->itemAtPosition(0, column)) {
      // Item rectangles are relative to m_grid, while the painter works in this widget's
      // coordinates, hence the shift by the grid's top left corner.
      painter.fillRect(item->geometry().translated(grid.topLeft()), colors.surfaceContainerLow);
    }
  }
  for (int row = 1; row < m_layout->rowCount(); ++row) {
    for (int column = 0; column < 3; ++column) {
      if (QLayoutItem *item = m_layout->itemAtPosition(row, column)) {
        painter.fillRect(item->geometry().translated(grid.topLeft()), colors.surface);
      }
    }
  }
}

}  // namespace veltro::business
