#include "kit/model_row_view.h"

#include "kit/app_menu.h"
#include "kit/focus_ring.h"
#include "kit/keyboard.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/kit_log.h"
#include "kit/navigator.h"
#include "foundation/async/guarded.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace veltro::kit {

namespace {

QScrollArea *enclosingScrollArea(const QWidget *widget) {
  for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(widget)) {
      return area;
    }
  }
  return nullptr;
}

constexpr char kRowDefault[] = "kitRowDefault";

bool isControl(const QWidget *widget) {
  return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const AppPopupMenuButton *>(widget);
}

bool usable(const QWidget *control, const QWidget *row) {
  return control->isEnabled() && control->isVisibleTo(row) && !control->testAttribute(Qt::WA_TransparentForMouseEvents);
}

// The widget of the row (the row or one inside it) that names the row's Enter control.
const QWidget *defaultNamer(const QWidget *row) {
  if (row->property(kRowDefault).isValid()) return row;
  for (const QWidget *child : row->findChildren<QWidget *>()) {
    if (child->property(kRowDefault).isValid()) return child;
  }
  return nullptr;
}

// Whether the focus is where a closed menu leaves it: nowhere, still in the menu, or on the
// first control of the page (where the window puts a focus that went away).
bool focusLeftByMenu(const ModelRowView *view) {
  QWidget *focus = QApplication::focusWidget();
  if (!focus || !focus->isVisible()) return true;
  for (QWidget *w = focus; w; w = w->parentWidget()) {
    if (qobject_cast<AppPopupMenu *>(w)) return true;
  }
  QWidget *page = view->window();
  if (Navigator *root = Navigator::root(); root && root->currentPage() && root->currentPage()->isAncestorOf(view)) page = root->currentPage();
  return focus == initialFocusTarget(page);
}

QCoro::Task<> openMenu(QPointer<ModelRowView> view, QPointer<AppPopupMenuButton> menu) {
  if (!menu) co_return;
  co_await menu->showMenu();
  // The button is out of the focus chain: the list takes the focus back, unless what was chosen
  // took it (a dialog).
  if (view && view->isVisible() && focusLeftByMenu(view)) view->setFocus(Qt::PopupFocusReason);
}

void press(ModelRowView *view, QWidget *control) {
  if (auto *button = qobject_cast<QAbstractButton *>(control)) {
    button->animateClick();
  } else if (auto *menu = qobject_cast<AppPopupMenuButton *>(control)) {
    async::runDetached(lcKit, openMenu(view, menu));
  }
}

}  // namespace

ModelRowView::ModelRowView(QAbstractItemModel *model, QWidget *parent) : QWidget(parent), m_model(model) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  // The list draws its current row; the one ring of the window stays off the whole list.
  FocusRing::setShowsOwnFocus(this);
  setFocusPolicy(Qt::NoFocus);
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &parent, int first, int last) {
            if (!parent.isValid()) insertRows(first, last);
          });
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &parent, int first, int last) {
            const int current = currentRow();
            if (!parent.isValid() && current >= first && current <= last) m_currentRemoved = true;
          });
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex &parent, int first, int last) {
            if (!parent.isValid()) removeRows(first, last);
          });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            if (!topLeft.parent().isValid()) updateRows(topLeft.row(), bottomRight.row());
          });
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    if (m_current.isValid()) m_currentKey = m_current.data(KeyRole).toString();
  });
  connect(model, &QAbstractItemModel::modelReset, this, &ModelRowView::remake);
  connect(model, &QAbstractItemModel::layoutChanged, this, &ModelRowView::reorderRows);
  connect(model, &QAbstractItemModel::rowsMoved, this, &ModelRowView::reorderRows);
}

ModelRowView::~ModelRowView() {
  // The ring lives on the window, not under this view.
  delete m_ring.data();
}

void ModelRowView::setRowFactory(RowFactory factory) {
  m_factory = std::move(factory);
  remake();
}

void ModelRowView::setRowUpdater(RowUpdater updater) {
  m_updater = std::move(updater);
  updateRows(0, rowCount() - 1);
}

void ModelRowView::setSpacing(int spacing) { m_layout->setSpacing(spacing); }

int ModelRowView::currentRow() const {
  return m_current.isValid() && m_current.model() == m_model ? m_current.row() : -1;
}

void ModelRowView::setCurrentRow(int row) {
  if (!m_model || row < 0 || row >= rowCount()) return;
  moveCurrentTo(row);
}

QWidget *ModelRowView::currentControl() const {
  const int row = currentRow();
  if (row < 0 || m_control < 0) return nullptr;
  return otherControls(row).value(m_control);
}

void ModelRowView::setRowDefault(QWidget *row, const QString &controlName) {
  if (row) row->setProperty(kRowDefault, controlName);
}

QWidget *ModelRowView::defaultControl(int row) const {
  QWidget *widget = m_rows.value(row);
  if (!widget) return nullptr;
  if (const QWidget *namer = defaultNamer(widget)) {
    const QString name = namer->property(kRowDefault).toString();
    if (name.isEmpty()) return nullptr;
    for (QWidget *control : namer->findChildren<QWidget *>(name)) {
      if (isControl(control) && usable(control, widget)) return control;
    }
    return nullptr;
  }
  if (qobject_cast<QAbstractButton *>(widget)) return widget;
  for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
    if (usable(button, widget)) return button;
  }
  return nullptr;
}

QList<QWidget *> ModelRowView::otherControls(int row) const {
  QWidget *widget = m_rows.value(row);
  if (!widget) return {};
  const QWidget *own = defaultControl(row);
  QList<QWidget *> controls;
  for (QWidget *child : widget->findChildren<QWidget *>()) {
    if (child != own && isControl(child) && usable(child, widget)) controls << child;
  }
  const auto at = [widget](const QWidget *control) { return control->mapTo(widget, QPoint(0, 0)); };
  std::stable_sort(controls.begin(), controls.end(), [&at](const QWidget *a, const QWidget *b) {
    const QPoint pa = at(a);
    const QPoint pb = at(b);
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return controls;
}

void ModelRowView::prepareRow(QWidget *row, const QModelIndex &index) {
  if (m_updater) m_updater(row, index);
  // The rows leave the focus chain (an updater may have put them back): the list is the one stop,
  // and a click on a row or a button in it focuses the list. Text that is selected with the mouse
  // keeps its click focus. Presses anywhere in a row make it current.
  row->setFocusPolicy(Qt::NoFocus);
  row->installEventFilter(this);
  for (QWidget *child : row->findChildren<QWidget *>()) {
    const bool clickable = !qobject_cast<QAbstractButton *>(child) && (child->focusPolicy() & Qt::ClickFocus);
    child->setFocusPolicy(clickable ? Qt::ClickFocus : Qt::NoFocus);
    child->installEventFilter(this);
  }
}

void ModelRowView::insertRows(int first, int last) {
  if (!m_factory || !m_model) return;
  // Showing a row lays out every row of a shown list again; with the layout held for the batch
  // the rows are laid out once, so appending to a long list costs what the new rows cost.
  const bool batch = last > first && m_layout->isEnabled();
  if (batch) m_layout->setEnabled(false);
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = m_model->index(row, 0);
    QWidget *widget = m_factory(index, this);
    if (!widget) widget = new QWidget(this);
    prepareRow(widget, index);
    m_rows.insert(row, widget);
    m_indexes.insert(row, QPersistentModelIndex(index));
    m_layout->insertWidget(row, widget);
    widget->show();
  }
  if (batch) {
    m_layout->setEnabled(true);
    m_layout->invalidate();
    if (isVisible()) m_layout->activate();
  }
  // Rows loaded again after a reset: the row that was current is current again when it comes back.
  if (!m_current.isValid() && !m_currentKey.isEmpty()) {
    for (int row = first; row <= last; ++row) {
      if (m_model->index(row, 0).data(KeyRole).toString() == m_currentKey) {
        moveCurrentTo(row, false);
        break;
      }
    }
  }
  refreshFocusPolicy();
}

void ModelRowView::removeRows(int first, int last) {
  const bool batch = last > first && m_layout->isEnabled();
  if (batch) m_layout->setEnabled(false);
  for (int row = std::min(last, rowCount() - 1); row >= first; --row) {
    QWidget *widget = m_rows.takeAt(row);
    m_indexes.removeAt(row);
    m_layout->removeWidget(widget);
    widget->hide();
    // Later: the row may be the sender of the click that led to its removal.
    widget->deleteLater();
  }
  if (batch) {
    m_layout->setEnabled(true);
    m_layout->invalidate();
    if (isVisible()) m_layout->activate();
  }
  // The current row went away: the row that took its place (or the one before) is current.
  if (std::exchange(m_currentRemoved, false) && rowCount() > 0) {
    int row = reactingFrom(std::min(first, rowCount() - 1), 1);
    if (row < 0) row = reactingFrom(std::min(first, rowCount() - 1), -1);
    if (row >= 0) moveCurrentTo(row, false);
  }
  refreshFocusPolicy();
  refreshRing();
}

void ModelRowView::updateRows(int first, int last) {
  if (!m_model) return;
  for (int row = std::max(0, first); row <= last && row < rowCount(); ++row) {
    prepareRow(m_rows.at(row), m_model->index(row, 0));
  }
  refreshFocusPolicy();
  refreshRing();
}

void ModelRowView::reorderRows() {
  // The persistent indexes moved with their rows; the widgets follow them.
  if (!m_model || m_indexes.size() != m_model->rowCount() ||
      std::any_of(m_indexes.cbegin(), m_indexes.cend(), [](const QPersistentModelIndex &i) { return !i.isValid(); })) {
    remake();
    return;
  }
  QList<qsizetype> order(m_rows.size());
  for (qsizetype i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) { return m_indexes.at(a).row() < m_indexes.at(b).row(); });
  QList<QWidget *> rows;
  QList<QPersistentModelIndex> indexes;
  for (const qsizetype i : std::as_const(order)) {
    rows.append(m_rows.at(i));
    indexes.append(m_indexes.at(i));
  }
  if (rows == m_rows) return;
  for (QWidget *row : std::as_const(m_rows)) m_layout->removeWidget(row);
  m_rows = rows;
  m_indexes = indexes;
  for (int row = 0; row < m_rows.size(); ++row) m_layout->insertWidget(row, m_rows.at(row));
  refreshRing();
}

void ModelRowView::remake() {
  removeRows(0, rowCount() - 1);
  // After a reset the current row is found again by its key (insertRows), now or when it comes.
  if (m_model && m_model->rowCount() > 0) insertRows(0, m_model->rowCount() - 1);
  refreshFocusPolicy();
  refreshRing();
}

bool ModelRowView::reacts(int row) const {
  const QWidget *widget = m_rows.value(row);
  return widget && widget->isEnabled() && !widget->isHidden() && !widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

int ModelRowView::reactingFrom(int row, int step) const {
  for (; row >= 0 && row < rowCount(); row += step) {
    if (reacts(row)) return row;
  }
  return -1;
}

int ModelRowView::pageFrom(int row, int step) const {
  // The farthest usable row that still fits in one page with the current row; at least the next.
  const QScrollArea *area = enclosingScrollArea(this);
  const int page = area ? area->viewport()->height() : height();
  const QRect from = m_rows.at(row)->geometry();
  int found = -1;
  for (int next = row + step; next >= 0 && next < rowCount(); next += step) {
    const QRect at = m_rows.at(next)->geometry();
    if ((step > 0 ? at.bottom() - from.top() : from.bottom() - at.top()) > page) break;
    if (reacts(next)) found = next;
  }
  return found >= 0 ? found : reactingFrom(row + step, step);
}

void ModelRowView::moveCurrentTo(int row, bool reveal) {
  if (!m_model || row < 0 || row >= rowCount()) return;
  if (row != currentRow()) m_control = -1;
  m_current = QPersistentModelIndex(m_model->index(row, 0));
  m_currentKey = m_current.data(KeyRole).toString();
  if (QScrollArea *area = reveal ? enclosingScrollArea(m_rows.at(row)) : nullptr) area->ensureWidgetVisible(m_rows.at(row), 0, 0);
  refreshRing();
}

void ModelRowView::activateCurrent() {
  const int row = currentRow();
  if (row < 0 || !reacts(row)) return;
  if (QWidget *control = currentControl()) {
    press(this, control);
    return;
  }
  QWidget *own = defaultControl(row);
  if (!own) {
    // The row names no Enter control: Enter reaches its first one, a second Enter presses it.
    if (!otherControls(row).isEmpty()) {
      m_control = 0;
      refreshRing();
    }
    return;
  }
  const QPointer<ModelRowView> self(this);
  const QPointer<QWidget> target = own;
  Q_EMIT rowActivated(m_current.data(KeyRole).toString());
  // A listener may have changed the list or closed the page.
  if (!self || !target) return;
  press(this, target);
}

void ModelRowView::refreshFocusPolicy() {
  bool any = false;
  for (int row = 0; row < rowCount() && !any; ++row) any = reacts(row);
  setFocusPolicy(any ? Qt::StrongFocus : Qt::NoFocus);
}

void ModelRowView::refreshRing() {
  const int row = currentRow();
  QWidget *target = nullptr;
  if (hasFocus() && FocusRing::keyboardInUse() && row >= 0) {
    const QList<QWidget *> controls = otherControls(row);
    // The row changed under a reached control that is gone: back to the row.
    if (m_control >= controls.size()) m_control = -1;
    target = m_control >= 0 ? controls.at(m_control) : m_rows.value(row);
  }
  if (!target) {
    if (m_ring) m_ring->follow(nullptr);
    return;
  }
  if (m_ring && m_ring->parentWidget() != window()) delete m_ring.data();
  if (!m_ring) m_ring = new FocusRing(window());
  m_ring->follow(target);
}

void ModelRowView::keyPressEvent(QKeyEvent *event) {
  const int current = currentRow();
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  int to = -2;  // -2: not a move
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Up: to = current < 0 ? reactingFrom(0, 1) : reactingFrom(current - 1, -1); break;
      case Qt::Key_Down: to = current < 0 ? reactingFrom(0, 1) : reactingFrom(current + 1, 1); break;
      case Qt::Key_Home: to = reactingFrom(0, 1); break;
      case Qt::Key_End: to = reactingFrom(rowCount() - 1, -1); break;
      case Qt::Key_PageUp: to = current < 0 ? reactingFrom(0, 1) : pageFrom(current, -1); break;
      case Qt::Key_PageDown: to = current < 0 ? reactingFrom(0, 1) : pageFrom(current, 1); break;
      case Qt::Key_Right:
      case Qt::Key_Left: {
        if (current < 0) break;
        const int controls = static_cast<int>(otherControls(current).size());
        const int next = m_control + (event->key() == Qt::Key_Right ? 1 : -1);
        // Nothing to reach: the key is the page's.
        if (controls == 0 || (event->key() == Qt::Key_Left && m_control < 0)) break;
        m_typeAhead.clear();
        if (next < controls) m_control = next;
        refreshRing();
        event->accept();
        return;
      }
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (current < 0) break;
        m_typeAhead.clear();
        activateCurrent();
        event->accept();
        return;
      case Qt::Key_Escape:
        if (m_typeAhead.isActive()) {
          m_typeAhead.clear();
          event->accept();
          return;
        }
        break;
      case Qt::Key_Space:
        if (!m_typeAhead.isActive() && current >= 0) {
          activateCurrent();
          event->accept();
          return;
        }
        break;
      default: break;
    }
  }
  if (to != -2) {
    m_typeAhead.clear();
    if (to >= 0) moveCurrentTo(to);
    // Taken even at the ends: a scroll area around the list would scroll on it.
    event->accept();
    return;
  }
  const QString text = event->text();
  if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !text.isEmpty() && text.at(0).isPrint()) {
    const int row = m_typeAhead.type(text, current, rowCount(), [this](int r) {
      return reacts(r) ? m_model->index(r, 0).data(Qt::DisplayRole).toString() : QString();
    });
    if (row >= 0) moveCurrentTo(row);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ModelRowView::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (currentRow() < 0 || !reacts(currentRow())) {
    const int first = byTab ? reactingFrom(0, 1) : firstRowInView();
    if (first >= 0) moveCurrentTo(first, byTab);
  } else if (byTab) {
    if (QScrollArea *area = enclosingScrollArea(m_rows.at(currentRow()))) area->ensureWidgetVisible(m_rows.at(currentRow()), 0, 0);
  } else if (!isRowInView(currentRow())) {
    // The focus came from the program (a band that went away, a page that closed): the user's
    // scroll position stays, and the current row becomes one they can see.
    const int first = firstRowInView();
    if (first >= 0) moveCurrentTo(first, false);
  }
  refreshRing();
}

bool ModelRowView::isRowInView(int row) const {
  const QScrollArea *area = enclosingScrollArea(this);
  if (!area || row < 0 || row >= rowCount()) return true;
  const QWidget *widget = m_rows.at(row);
  const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
  return area->viewport()->rect().intersects(at);
}

int ModelRowView::firstRowInView() const {
  for (int row = 0; row < rowCount(); ++row) {
    if (reacts(row) && isRowInView(row)) return row;
  }
  return reactingFrom(0, 1);
}

void ModelRowView::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  m_typeAhead.clear();
  refreshRing();
}

bool ModelRowView::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    // The row under the press becomes current; the press itself goes on to the row.
    for (int row = 0; row < rowCount(); ++row) {
      QWidget *widget = m_rows.at(row);
      if (widget == watched || widget->isAncestorOf(static_cast<QWidget *>(watched))) {
        m_control = -1;
        m_current = QPersistentModelIndex(m_model ? m_model->index(row, 0) : QModelIndex());
        m_currentKey = m_current.data(KeyRole).toString();
        refreshRing();
        break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veltro::kit
