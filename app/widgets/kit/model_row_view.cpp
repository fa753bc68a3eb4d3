/*
 * Keeps a column of widgets in step with the top-level rows of a model. m_rows, the layout and the
 * model share one numbering, so a row number from a model signal can be used directly on all
 * three. Without a factory no row is made; setRowFactory() catches up by remaking everything.
 */
#include "widgets/kit/model_row_view.h"

#include <QAbstractItemModel>
#include <QVBoxLayout>

namespace veltro::kit {

ModelRowView::ModelRowView(QAbstractItemModel *model, QWidget *parent) : QWidget(parent), m_model(model) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &parent, int first, int last) {
            // Rows below another row are ignored: the view shows a flat list.
            if (!parent.isValid()) insertRows(first, last);
          });
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex &parent, int first, int last) {
            if (!parent.isValid()) removeRows(first, last);
          });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            if (!topLeft.parent().isValid()) updateRows(topLeft.row(), bottomRight.row());
          });
  connect(model, &QAbstractItemModel::modelReset, this, &ModelRowView::remake);
  connect(model, &QAbstractItemModel::layoutChanged, this, &ModelRowView::remake);
  connect(model, &QAbstractItemModel::rowsMoved, this, &ModelRowView::remake);
}

void ModelRowView::setRowFactory(RowFactory factory) {
  m_factory = std::move(factory);
  remake();
}

void ModelRowView::setRowUpdater(RowUpdater updater) {
  m_updater = std::move(updater);
  updateRows(0, m_rows.size() - 1);
}

void ModelRowView::setSpacing(int spacing) { m_layout->setSpacing(spacing); }

void ModelRowView::insertRows(int first, int last) {
  if (!m_factory || !m_model) return;
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = m_model->index(row, 0);
    QWidget *widget = m_factory(index, this);
    // A factory that returns null still gets an empty widget in its place, or the later rows would
    // no longer match their model rows.
    if (!widget) widget = new QWidget(this);
    if (m_updater) m_updater(widget, index);
    m_rows.insert(row, widget);
    m_layout->insertWidget(row, widget);
    widget->show();
  }
}

void ModelRowView::removeRows(int first, int last) {
  // From the back, so the numbers still to be removed stay valid. If last lies past the end, as
  // when no factory has made any rows, nothing is removed.
  for (int row = last; row >= first && row < m_rows.size(); --row) {
    QWidget *widget = m_rows.takeAt(row);
    m_layout->removeWidget(widget);
    widget->hide();
    // Later: the row may be the sender of the click that led to its removal.
    widget->deleteLater();
  }
}

void ModelRowView::updateRows(int first, int last) {
  if (!m_updater || !m_model) return;
  // The range is cut to the rows that exist; with no rows, setRowUpdater() asks for 0 to -1 and
  // nothing runs.
  for (int row = std::max(0, first); row <= last && row < m_rows.size(); ++row) m_updater(m_rows.at(row), m_model->index(row, 0));
}

void ModelRowView::remake() {
  removeRows(0, m_rows.size() - 1);
  if (m_model && m_model->rowCount() > 0) insertRows(0, m_model->rowCount() - 1);
}

}  // namespace veltro::kit
