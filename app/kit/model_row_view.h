#pragma once
// A light view of a short list model (a few dozen rows): one row widget per model row, in a column,
// made by a factory and refreshed by an updater. It follows the model row by row (inserted,
// removed, moved, changed), so a change touches only the rows it concerns and the page around it
// is not rebuilt; only a reset remakes the rows. Long lists use ListView and a painted delegate.
//
// The list is one Tab stop: the rows leave the focus chain and the view takes the focus. Arrows,
// Home/End and PageUp/PageDown move the current row, typing a name finds a row, Enter or Space
// presses the current row (the row itself when it is a button, else its first button) and the
// current row is ringed while the keyboard is in use. The list skips rows that are disabled or
// ignore the pointer. Escape, once no name is being typed, is left to the page (back).
//
// Left and Right reach the current row's other controls (a trailing icon, a card's second action,
// a menu button) in reading order; the ring follows, Enter or Space presses the one reached, and
// Left past the first comes back to the row. A row may name the control Enter presses on it
// (setRowDefault); a row of actions that cannot be taken back names none, and Enter then only
// moves to its first control.
//
//   auto *rows = new kit::ModelRowView(model, this);
//   rows->setRowFactory([](const QModelIndex &index, QWidget *parent) { return new Row(parent); });
//   rows->setRowUpdater([](QWidget *row, const QModelIndex &index) { static_cast<Row *>(row)->show(index); });

#include "kit/type_ahead.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QModelIndex;
class QVBoxLayout;

namespace veltro::kit {

class FocusRing;

class ModelRowView : public QWidget {
  Q_OBJECT

 public:
  using RowFactory = std::function<QWidget *(const QModelIndex &index, QWidget *parent)>;
  using RowUpdater = std::function<void(QWidget *row, const QModelIndex &index)>;

  explicit ModelRowView(QAbstractItemModel *model, QWidget *parent = nullptr);
  ~ModelRowView() override;

  void setRowFactory(RowFactory factory);
  void setRowUpdater(RowUpdater updater);
  void setSpacing(int spacing);

  [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
  [[nodiscard]] QWidget *rowWidget(int row) const { return m_rows.value(row); }
  // The current row, -1 for none. It follows its row through moves, and through a reset by the
  // row's KeyRole when the model answers it.
  [[nodiscard]] int currentRow() const;
  void setCurrentRow(int row);
  // The control reached by Left/Right on the current row; nullptr while the row itself is.
  [[nodiscard]] QWidget *currentControl() const;

  // The control (by its objectName, among the buttons of `row` or of the row that holds it) that
  // Enter presses; an empty name: none. Unset, Enter presses the row when it is a button, else its
  // first button.
  static void setRowDefault(QWidget *row, const QString &controlName);

 Q_SIGNALS:
  // Enter or Space on the current row, before the row is pressed; `key` is its KeyRole (empty
  // when the model has none).
  void rowActivated(const QString &key);

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void insertRows(int first, int last);
  void removeRows(int first, int last);
  void updateRows(int first, int last);
  void reorderRows();
  void remake();
  void prepareRow(QWidget *row, const QModelIndex &index);
  [[nodiscard]] bool reacts(int row) const;
  // The nearest row from `row` on in `step` direction that reacts; -1 for none.
  [[nodiscard]] int reactingFrom(int row, int step) const;
  [[nodiscard]] int pageFrom(int row, int step) const;
  void moveCurrentTo(int row, bool reveal = true);
  // Whether the row shows in the enclosing scroll area (true without one).
  [[nodiscard]] bool isRowInView(int row) const;
  [[nodiscard]] int firstRowInView() const;
  void activateCurrent();
  // The row's own Enter control: the named default, else the row when it is a button, else its
  // first button; nullptr when the row names none or has none.
  [[nodiscard]] QWidget *defaultControl(int row) const;
  // The usable controls of the row other than its default, in reading order.
  [[nodiscard]] QList<QWidget *> otherControls(int row) const;
  void refreshFocusPolicy();
  void refreshRing();

  QPointer<QAbstractItemModel> m_model;
  QVBoxLayout *m_layout = nullptr;
  QList<QWidget *> m_rows;
  QList<QPersistentModelIndex> m_indexes;  // the model row of each widget, carried through moves
  QPersistentModelIndex m_current;
  QString m_currentKey;                    // kept across a reset, until that row is back
  bool m_currentRemoved = false;           // the rows being removed hold the current one
  int m_control = -1;                      // the current row's control in otherControls; -1: the row
  RowFactory m_factory;
  RowUpdater m_updater;
  TypeAhead m_typeAhead;
  QPointer<FocusRing> m_ring;
};

}  // namespace veltro::kit
