#include "kit/list_view.h"

#include "kit/focus_ring.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/row_delegate.h"

#include <QItemSelection>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

#include <utility>

namespace veltro::kit {

namespace {

bool isNavigationKey(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

}  // namespace

ListView::ListView(QWidget *parent) : QListView(parent) {
  setViewMode(ListMode);
  setFlow(TopToBottom);
  setWrapping(false);
  // One pass: with the delegate's cached sizes a layout of 10,000 rows reads cached heights, while
  // batches would leave the scroll range (and a restored scroll position) short until the last.
  setLayoutMode(SinglePass);
  // Rows are as wide as the list: a new height lays them out again here, a new width in resizeEvent.
  setResizeMode(Adjust);
  setVerticalScrollMode(ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(NoSelection);
  setEditTriggers(NoEditTriggers);
  setTabKeyNavigation(false);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  // The delegate rings the current row; the window's ring stays off the whole list.
  FocusRing::setShowsOwnFocus(this);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
    if (selectionMode() == NoSelection) activate(index);
  });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
    if (selectionMode() != NoSelection) activate(index);
  });
}

void ListView::setModel(QAbstractItemModel *newModel) {
  if (newModel == model()) return;
  if (QAbstractItemModel *old = model()) disconnect(old, nullptr, this, nullptr);
  QListView::setModel(newModel);
  m_anchor.reset();
  m_holdingKeys = false;
  m_changing = 0;
  if (RowDelegate *delegate = rowDelegate()) delegate->forgetAll();
  if (!newModel) return;
  // A layout may run in the middle of a change (a view asking where a row is); the place held for
  // the change is given back then too, and let go only by a layout after the change.
  const auto begin = [this] { ++m_changing; };
  const auto end = [this] { m_changing = std::max(0, m_changing - 1); };
  connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this, [this, begin] {
    begin();
    holdKeys();
    holdAnchor();
  });
  connect(newModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this, begin](const QModelIndex &parent, int start) {
    begin();
    // Nothing to hold at the top or when a place is held already (holdAnchor would do nothing): the
    // look-up of the top row lays the rows out, once per run of inserted rows otherwise.
    if (parent.isValid() || m_anchor || verticalScrollBar()->value() <= 0) return;
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (top.isValid() && start <= top.row()) holdAnchor();
  });
  connect(newModel, &QAbstractItemModel::rowsAboutToBeMoved, this, [this, begin] {
    begin();
    holdAnchor();
  });
  connect(newModel, &QAbstractItemModel::layoutAboutToBeChanged, this, [this, begin] {
    begin();
    holdAnchor();
  });
  connect(newModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
  // After the selection model has cleared itself (it hears of the reset after the view).
  connect(newModel, &QAbstractItemModel::modelReset, this, [this, end] {
    end();
    if (RowDelegate *delegate = rowDelegate()) delegate->forgetAll();
    restoreKeys();
  });
  connect(newModel, &QAbstractItemModel::rowsInserted, this, end);
  connect(newModel, &QAbstractItemModel::rowsMoved, this, end);
  connect(newModel, &QAbstractItemModel::layoutChanged, this, end);
  connect(newModel, &QAbstractItemModel::rowsRemoved, this, end);
  // Measures of a model without keys are kept by row number, which these change.
  const auto rowsShifted = [this] {
    if (RowDelegate *delegate = rowDelegate(); delegate && keyRole() != KeyRole) delegate->forgetAll();
  };
  connect(newModel, &QAbstractItemModel::rowsInserted, this, rowsShifted);
  connect(newModel, &QAbstractItemModel::rowsRemoved, this, rowsShifted);
  connect(newModel, &QAbstractItemModel::rowsMoved, this, rowsShifted);
  connect(newModel, &QAbstractItemModel::layoutChanged, this, rowsShifted);
}

RowDelegate *ListView::rowDelegate() const { return qobject_cast<RowDelegate *>(itemDelegate()); }

int ListView::keyRole() const {
  const QAbstractItemModel *m = model();
  if (!m || m->rowCount(rootIndex()) == 0) return KeyRole;
  return m->index(0, 0, rootIndex()).data(KeyRole).isValid() ? int(KeyRole) : int(Qt::DisplayRole);
}

int ListView::rowOfKey(const QString &key) const {
  const QAbstractItemModel *m = model();
  if (!m || key.isEmpty() || m->rowCount(rootIndex()) == 0) return -1;
  const QModelIndexList hits = m->match(m->index(0, 0, rootIndex()), keyRole(), key, 1, Qt::MatchExactly);
  return hits.isEmpty() ? -1 : hits.first().row();
}

QString ListView::keyOfRow(int row) const {
  const QAbstractItemModel *m = model();
  if (!m || row < 0 || row >= m->rowCount(rootIndex())) return {};
  return m->index(row, 0, rootIndex()).data(keyRole()).toString();
}

QString ListView::currentKey() const { return currentIndex().isValid() ? keyOfRow(currentIndex().row()) : QString(); }

void ListView::setCurrentKey(const QString &key) {
  const int row = rowOfKey(key);
  if (row < 0) return;
  const QModelIndex index = model()->index(row, 0, rootIndex());
  setCurrentIndex(index);
  scrollTo(index);
}

void ListView::activate(const QModelIndex &index) {
  if (!index.isValid() || !(index.flags() & Qt::ItemIsEnabled)) return;
  m_typeAhead.clear();
  m_openedKey = keyOfRow(index.row());
  Q_EMIT rowActivated(m_openedKey);
}

void ListView::holdKeys() {
  m_holdingKeys = true;
  m_heldCurrent = currentKey();
  m_heldSelection.clear();
  if (selectionModel()) {
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) m_heldSelection.append(keyOfRow(index.row()));
  }
}

void ListView::holdAnchor() {
  // At the top the list stays at the top, so rows added there show.
  if (m_anchor || !model() || verticalScrollBar()->value() <= 0) return;
  const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
  if (!top.isValid()) return;
  m_anchor = Anchor{keyOfRow(top.row()), -visualRect(top).top()};
}

void ListView::holdAnchorPast(int start, int end) {
  if (m_anchor || !model() || verticalScrollBar()->value() <= 0) return;
  const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
  if (!top.isValid() || top.row() < start) return;
  if (top.row() > end) {
    holdAnchor();
    return;
  }
  // The top row goes: the first row after the removed ones takes its place.
  const int rows = model()->rowCount(rootIndex());
  const int next = end + 1 < rows ? end + 1 : start - 1;
  if (next >= 0) m_anchor = Anchor{keyOfRow(next), 0};
}

void ListView::restoreKeys() {
  if (!std::exchange(m_holdingKeys, false) || !model()) return;
  const QSet<QString> selected(m_heldSelection.cbegin(), m_heldSelection.cend());
  const QString current = std::exchange(m_heldCurrent, {});
  m_heldSelection.clear();
  if (current.isEmpty() && selected.isEmpty()) return;
  QItemSelection selection;
  QModelIndex currentIndex;
  const int rows = model()->rowCount(rootIndex());
  for (int row = 0; row < rows; ++row) {
    const QString key = keyOfRow(row);
    const QModelIndex index = model()->index(row, 0, rootIndex());
    if (key == current) currentIndex = index;
    if (selected.contains(key)) selection.select(index, index);
  }
  // The place in view is given back by key after the layout; the current row must not scroll there.
  const bool scrolls = hasAutoScroll();
  setAutoScroll(false);
  if (currentIndex.isValid()) selectionModel()->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
  if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  setAutoScroll(scrolls);
}

void ListView::resizeEvent(QResizeEvent *event) {
  QListView::resizeEvent(event);
  // Rows are as wide as the viewport (a scroll bar showing narrows it) and may be taller when
  // narrower; in this flow QListView lays out again only for a new height.
  if (event->size().width() != event->oldSize().width() && model()) {
    holdAnchor();
    scheduleDelayedItemsLayout();
  }
}

void ListView::doItemsLayout() {
  QListView::doItemsLayout();
  if (!m_anchor || !model()) return;
  const Anchor anchor = *m_anchor;
  if (m_changing == 0) m_anchor.reset();
  const int row = rowOfKey(anchor.key);
  if (row < 0) return;
  verticalScrollBar()->setValue(rectForIndex(model()->index(row, 0, rootIndex())).top() + anchor.offset);
}

void ListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
  RowDelegate *delegate = rowDelegate();
  if (delegate && topLeft.isValid() && bottomRight.isValid() && delegate->changesSize(roles)) {
    // Only the changed rows are measured again; the layout reads the others from the cache.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
      delegate->forget(RowDelegate::keyOf(topLeft.siblingAtRow(row)));
    }
    holdAnchor();
    scheduleDelayedItemsLayout();
  }
  QListView::dataChanged(topLeft, bottomRight, roles);
}

void ListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
  if (!parent.isValid()) {
    holdAnchorPast(start, end);
    if (RowDelegate *delegate = rowDelegate(); delegate && keyRole() == KeyRole) {
      for (int row = start; row <= end; ++row) delegate->forget(RowDelegate::keyOf(model()->index(row, 0)));
    }
  }
  QListView::rowsAboutToBeRemoved(parent, start, end);
}

void ListView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QListView::currentChanged(current, previous);
  // The user moved on: the row opened last no longer takes the current row back.
  if (!m_openedKey.isEmpty() && hasFocus() && keyOfRow(current.row()) != m_openedKey) m_openedKey.clear();
}

void ListView::keyPressEvent(QKeyEvent *event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const QModelIndex current = currentIndex();
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Taken here: the base would also leave Enter to the dialog's default button.
        if (!current.isValid()) break;
        activate(current);
        event->accept();
        return;
      case Qt::Key_Escape:
        if (m_typeAhead.isActive()) {
          m_typeAhead.clear();
          event->accept();
          return;
        }
        if (selectionMode() != NoSelection && selectionModel() && selectionModel()->hasSelection()) {
          clearSelection();
          event->accept();
          return;
        }
        // Nothing to clear: the page goes back.
        event->ignore();
        return;
      case Qt::Key_Space:
        if (selectionMode() == NoSelection && !m_typeAhead.isActive() && current.isValid()) {
          activate(current);
          event->accept();
          return;
        }
        break;
      default:
        break;
    }
  }
  if (isNavigationKey(event->key())) m_typeAhead.clear();
  QListView::keyPressEvent(event);
  // At either end a move is still the list's: a scroll area around it must not scroll on it.
  if (isNavigationKey(event->key()) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) event->accept();
}

void ListView::keyboardSearch(const QString &search) {
  QAbstractItemModel *m = model();
  if (!m || search.isEmpty()) return;
  // A space alone is no search (it selects, or activates).
  if (search == QStringLiteral(" ") && !m_typeAhead.isActive()) return;
  const int row = m_typeAhead.type(search, currentIndex().row(), m->rowCount(rootIndex()), [this, m](int r) {
    const QModelIndex index = m->index(r, 0, rootIndex());
    return index.flags() & Qt::ItemIsEnabled ? index.data(Qt::DisplayRole).toString() : QString();
  });
  if (row >= 0) setCurrentIndex(m->index(row, 0, rootIndex()));
}

void ListView::focusInEvent(QFocusEvent *event) {
  // Taken first: the base may make the first row current, which would drop it.
  const QString opened = std::exchange(m_openedKey, {});
  QListView::focusInEvent(event);
  // Back from what the list opened: that row is current again, even if the rows were reloaded.
  if (opened.isEmpty()) return;
  const int row = rowOfKey(opened);
  if (row >= 0 && currentIndex().row() != row) setCurrentIndex(model()->index(row, 0, rootIndex()));
}

void ListView::focusOutEvent(QFocusEvent *event) {
  m_typeAhead.clear();
  QListView::focusOutEvent(event);
}

}  // namespace veltro::kit
