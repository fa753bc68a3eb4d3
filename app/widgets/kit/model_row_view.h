#pragma once
// A light view of a list model: one row widget per model row, in a column, made by a factory and
// refreshed by an updater. It follows the model row by row (inserted, removed, changed), so a
// change touches only the rows it concerns and the page around it is not rebuilt; a reset or a
// new layout of the model remakes the rows.
//
//   auto *rows = new kit::ModelRowView(model, this);
//   rows->setRowFactory([](const QModelIndex &index, QWidget *parent) { return new Row(parent); });
//   rows->setRowUpdater([](QWidget *row, const QModelIndex &index) { static_cast<Row *>(row)->show(index); });

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QModelIndex;
class QVBoxLayout;

namespace veltro::kit {

class ModelRowView : public QWidget {
  Q_OBJECT

 public:
  using RowFactory = std::function<QWidget *(const QModelIndex &index, QWidget *parent)>;
  using RowUpdater = std::function<void(QWidget *row, const QModelIndex &index)>;

  explicit ModelRowView(QAbstractItemModel *model, QWidget *parent = nullptr);

  void setRowFactory(RowFactory factory);
  void setRowUpdater(RowUpdater updater);
  void setSpacing(int spacing);

  [[nodiscard]] int rowCount() const { return m_rows.size(); }
  [[nodiscard]] QWidget *rowWidget(int row) const { return m_rows.value(row); }

 private:
  void insertRows(int first, int last);
  void removeRows(int first, int last);
  void updateRows(int first, int last);
  void remake();

  QPointer<QAbstractItemModel> m_model;
  QVBoxLayout *m_layout = nullptr;
  QList<QWidget *> m_rows;
  RowFactory m_factory;
  RowUpdater m_updater;
};

}  // namespace veltro::kit
