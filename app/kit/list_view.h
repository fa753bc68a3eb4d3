#pragma once
// The kit's list for long lists (hundreds to tens of thousands of rows): a QListView painting its
// rows with a RowDelegate, no widget per row. Only the rows in view are painted; the rows' sizes
// come from the delegate's cache, so a layout of 10,000 rows reads cached heights and a scroll step
// paints the visible rows only. Rows of one height (setUniformItemSizes) are measured once.
//
// Rows are found by their key (KeyRole by default, see KeyedListModel): rowOfKey, currentKey. The
// current row, the selection and the scroll position (the top row and its offset) are kept by key
// when the model is reset, and the scroll position when rows are added or removed above the view.
//
// Keyboard (one Tab stop): arrows, Home/End and PageUp/PageDown move the current row, typing a
// name finds a row by its display text, Enter (and Space without selection) activates the current
// row, and Escape clears the typed name, then the selection, and only then is left to the page
// (back). A row that was activated is made current again when the list gets the focus back.
//
//   auto *list = new kit::ListView(this);
//   list->setObjectName(QStringLiteral("records-list"));
//   list->setAccessibleName(QStringLiteral("记录"));
//   list->setItemDelegate(new RecordRowDelegate(list));
//   list->setModel(m_records);                // a KeyedListModel
//   connect(list, &kit::ListView::rowActivated, this, &RecordsPage::open);

#include "kit/type_ahead.h"

#include <QListView>
#include <QStringList>

#include <optional>

namespace veltro::kit {

class RowDelegate;

class ListView : public QListView {
  Q_OBJECT

 public:
  explicit ListView(QWidget *parent = nullptr);

  void setModel(QAbstractItemModel *model) override;

  // The row of `key`, or -1. A model without KeyRole is keyed by its display text.
  [[nodiscard]] int rowOfKey(const QString &key) const;
  [[nodiscard]] QString keyOfRow(int row) const;
  [[nodiscard]] QString currentKey() const;
  // Makes the row of `key` current (and selected where the list selects) and scrolls it into view.
  void setCurrentKey(const QString &key);

  void doItemsLayout() override;

 Q_SIGNALS:
  // Enter on the current row, or a click on a row.
  void rowActivated(const QString &key);

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void keyboardSearch(const QString &search) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = QList<int>()) override;
  void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

 private:
  struct Anchor {
    QString key;  // the top row in view
    int offset = 0;
  };

  [[nodiscard]] RowDelegate *rowDelegate() const;
  // KeyRole when the model answers it, else the display role.
  [[nodiscard]] int keyRole() const;
  void activate(const QModelIndex &index);
  // The top row in view and how far it is scrolled past, kept until the next layout.
  void holdAnchor();
  void holdAnchorPast(int start, int end);
  void holdKeys();
  void restoreKeys();

  TypeAhead m_typeAhead;
  QString m_openedKey;       // activated last: current again when the focus comes back
  std::optional<Anchor> m_anchor;
  QString m_heldCurrent;     // across a reset
  QStringList m_heldSelection;
  bool m_holdingKeys = false;
  int m_changing = 0;        // model changes begun and not yet ended
};

}  // namespace veltro::kit
