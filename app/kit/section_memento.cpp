/*
 * Saves and restores what a section showed, as values in a ViewStateStore under keys that begin
 * with the section's prefix. The two free functions at the end let a section that implements
 * SectionMemento do the work itself and apply the default controls to other widgets. Both ways use
 * the same pair of helpers, which differ only in the controls and the row role they are given.
 * Restoring runs from tabs and filter to the current row and then the scroll position, and a row
 * that is not in the model yet is left to a RowBinding that waits for it.
 */
#include "kit/section_memento.h"

#include "kit/app_style.h"
#include "kit/tab_bar.h"
#include "kit/view_state_store.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>

namespace veltro::kit {

namespace {

constexpr char kScrollBoundProperty[] = "_kitMementoScrollKey";
constexpr char kRowBindingName[] = "kit-memento-row";

QString scrollKey(const QString &prefix) { return prefix + QStringLiteral("scroll"); }
QString rowKey(const QString &prefix) { return prefix + QStringLiteral("row"); }
QString filterKey(const QString &prefix) { return prefix + QStringLiteral("filter"); }
// With the prefix "sections/main/cases/", a tab bar named "kind" is kept under
// "sections/main/cases/tab/kind". Tab bars of one section need distinct object names: those with
// the same name share a key, and the last one saved wins.
QString tabKey(const QString &prefix, const QWidget *tabs) { return prefix + QStringLiteral("tab/") + tabs->objectName(); }

// Under the section itself, not in a window of its own (a combo box's pop-up list).
bool belongsTo(const QWidget *section, const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    // Tested before isWindow(), so a section that is itself a window still owns its children.
    if (w == section) return true;
    if (w->isWindow()) return false;
  }
  return false;
}

template <typename T>
T *firstUnder(const QWidget *section) {
  for (T *widget : section->findChildren<T *>()) {
    if (belongsTo(section, widget)) return widget;
  }
  return nullptr;
}

QAbstractScrollArea *defaultScrollArea(const QWidget *section) { return firstUnder<QAbstractScrollArea>(section); }

QLineEdit *defaultFilterField(const QWidget *section) {
  for (QLineEdit *edit : section->findChildren<QLineEdit *>()) {
    if (belongsTo(section, edit) && edit->property(kRoleProperty).toString() == QLatin1String("search-field")) return edit;
  }
  return nullptr;
}

// The scroll area itself when it is an item view, else the first item view under the section, such
// as a list inside a plain scrolling page.
QAbstractItemView *mainList(const QWidget *section, QAbstractScrollArea *scroll) {
  if (auto *view = qobject_cast<QAbstractItemView *>(scroll)) return view;
  return firstUnder<QAbstractItemView>(section);
}

// Makes the row current without scrolling to it: the scroll position is restored on its own.
void makeCurrent(QAbstractItemView *view, const QModelIndex &index) {
  const bool autoScroll = view->hasAutoScroll();
  // With auto-scroll on, a visible view scrolls to its new current index.
  view->setAutoScroll(false);
  view->setCurrentIndex(index);
  view->setAutoScroll(autoScroll);
}

QModelIndex findRow(const QAbstractItemView *view, const QVariant &key, int role) {
  const QAbstractItemModel *model = view->model();
  if (!model || model->rowCount(view->rootIndex()) == 0) return {};
  // Searches column 0 of the rows directly under the view's root, without descending into
  // children. The search stops at the first hit, so among rows with equal keys the topmost is
  // chosen; without a hit, value(0) gives an invalid index.
  const QModelIndexList hits = model->match(model->index(0, 0, view->rootIndex()), role, key, 1, Qt::MatchExactly);
  return hits.value(0);
}

// Waits for the row of a key (a section built anew loads its list after it is shown) and makes it
// current when it arrives, unless the user picks a row first.
class RowBinding : public QObject {
 public:
  RowBinding(QAbstractItemView *view, QVariant key, int role) : QObject(view), m_view(view), m_key(std::move(key)), m_role(role) {
    // The name lets a later restore find this binding and replace it. As a child of the view it
    // also dies with it.
    setObjectName(QLatin1String(kRowBindingName));
    QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &RowBinding::tryRestore);
    connect(model, &QAbstractItemModel::modelReset, this, &RowBinding::tryRestore);
    connect(model, &QAbstractItemModel::layoutChanged, this, &RowBinding::tryRestore);
    view->installEventFilter(this);
    // Mouse presses arrive at the viewport, key presses at the view itself, so both are watched.
    view->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    // Any key or mouse press ends the wait, whether or not it picks a row. The event is only
    // observed: returning false lets the view handle it as usual.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) deleteLater();
    return false;
  }

 private:
  void tryRestore() {
    if (!m_view) return;
    const QModelIndex index = findRow(m_view, m_key, m_role);
    // Not among the rows so far; the binding stays for the next change of the model.
    if (!index.isValid()) return;
    makeCurrent(m_view, index);
    // deleteLater() takes effect only back in the event loop. Rows inserted before then would
    // otherwise make this row current again.
    disconnect(m_view->model(), nullptr, this, nullptr);
    deleteLater();
  }

  QPointer<QAbstractItemView> m_view;
  QVariant m_key;
  int m_role;
};

void saveMementoOf(const QWidget *section, QAbstractScrollArea *scroll, QLineEdit *filter, int role, ViewStateStore &store,
               const QString &prefix) {
  if (scroll) store.saveScrollPosition(scroll, scrollKey(prefix));
  if (QAbstractItemView *list = mainList(section, scroll); list && list->currentIndex().isValid()) {
    store.setValue(rowKey(prefix), list->currentIndex().data(role));
  } else {
    // Without a current row the old key has to go, or the next restore would bring back a row that
    // was no longer chosen.
    store.remove(rowKey(prefix));
  }
  if (filter) store.setValue(filterKey(prefix), filter->text());
  for (TabBar *tabs : section->findChildren<TabBar *>()) {
    if (belongsTo(section, tabs) && tabs->model()) store.setValue(tabKey(prefix, tabs), tabs->model()->currentId());
  }
}

void restoreMementoOf(QWidget *section, QAbstractScrollArea *scroll, QLineEdit *filter, int role, ViewStateStore &store,
                  const QString &prefix) {
  // Tabs and filter first: they decide which rows there are.
  for (TabBar *tabs : section->findChildren<TabBar *>()) {
    const QString key = tabKey(prefix, tabs);
    if (belongsTo(section, tabs) && tabs->model() && store.contains(key)) tabs->model()->setCurrentId(store.value(key).toString());
  }
  if (filter && store.contains(filterKey(prefix))) {
    const QString text = store.value(filterKey(prefix)).toString();
    // Setting even the same text would move the cursor and drop the selection and undo history.
    if (filter->text() != text) filter->setText(text);
  }
  if (QAbstractItemView *list = mainList(section, scroll); list && list->model() && store.contains(rowKey(prefix))) {
    const QVariant key = store.value(rowKey(prefix));
    // A binding left from an earlier restore may wait for another key and would compete with this
    // one.
    delete list->findChild<QObject *>(QLatin1String(kRowBindingName), Qt::FindDirectChildrenOnly);
    if (const QModelIndex index = findRow(list, key, role); index.isValid()) {
      if (list->currentIndex() != index) makeCurrent(list, index);
    } else {
      new RowBinding(list, key, role);
    }
  }
  const QString position = scrollKey(prefix);
  if (scroll && store.contains(position)) {
    // The property records the key this area was bound under. Restoring again under the same key
    // only moves the position, so bindings do not pile up on a section that is shown repeatedly.
    if (scroll->property(kScrollBoundProperty).toString() == position) {
      store.restoreScrollPosition(scroll, position);
    } else {
      // Restores once the content is long enough, and keeps the key current from then on.
      scroll->setProperty(kScrollBoundProperty, position);
      store.bindScrollPosition(scroll, position);
    }
  }
}

}  // namespace

SectionMemento::~SectionMemento() = default;

// SectionMemento is no QWidget, so this casts across to the widget side of the concrete class. It
// gives null when that class is no widget, and then saving and restoring do nothing.
QWidget *SectionMemento::sectionWidget() const { return dynamic_cast<QWidget *>(const_cast<SectionMemento *>(this)); }

QAbstractScrollArea *SectionMemento::mementoScrollArea() const {
  const QWidget *section = sectionWidget();
  return section ? defaultScrollArea(section) : nullptr;
}

QLineEdit *SectionMemento::mementoFilterField() const {
  const QWidget *section = sectionWidget();
  return section ? defaultFilterField(section) : nullptr;
}

void SectionMemento::saveMemento(ViewStateStore &store, const QString &prefix) const {
  if (const QWidget *section = sectionWidget()) {
    // The controls and the role come from virtual methods, so a subclass can replace one of them
    // and keep the rest of the defaults.
    saveMementoOf(section, mementoScrollArea(), mementoFilterField(), mementoRowKeyRole(), store, prefix);
  }
}

void SectionMemento::restoreMemento(ViewStateStore &store, const QString &prefix) {
  if (QWidget *section = sectionWidget()) {
    restoreMementoOf(section, mementoScrollArea(), mementoFilterField(), mementoRowKeyRole(), store, prefix);
  }
}

void saveSectionMemento(QWidget *section, ViewStateStore &store, const QString &prefix) {
  if (!section) return;
  // Found by the section's dynamic type, so callers need only a QWidget pointer. An override of
  // saveMemento() replaces the defaults entirely unless it calls the base.
  if (const auto *own = dynamic_cast<const SectionMemento *>(section)) {
    own->saveMemento(store, prefix);
    return;
  }
  saveMementoOf(section, defaultScrollArea(section), defaultFilterField(section), Qt::DisplayRole, store, prefix);
}

void restoreSectionMemento(QWidget *section, ViewStateStore &store, const QString &prefix) {
  if (!section) return;
  if (auto *own = dynamic_cast<SectionMemento *>(section)) {
    own->restoreMemento(store, prefix);
    return;
  }
  restoreMementoOf(section, defaultScrollArea(section), defaultFilterField(section), Qt::DisplayRole, store, prefix);
}

}  // namespace veltro::kit
