#include "kit/keyboard.h"

#include "kit/layout_order.h"
#include "kit/navigator.h"
#include "kit/route.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QList>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace veltro::kit {

namespace {

constexpr char kBusyProperty[] = "_kitPopupBusy";
constexpr char kInitialFocusProperty[] = "_kitInitialFocus";
constexpr char kDismissProperty[] = "_kitDismissControl";
constexpr char kMainActionProperty[] = "_kitMainAction";
constexpr char kBackProperty[] = "_kitBackControl";
constexpr char kRebuildFocusKeyProperty[] = "_kitRebuildFocusKey";
constexpr char kRebuildGenerationProperty[] = "_kitRebuildGeneration";

bool usable(const QWidget *widget, const QWidget *root) {
  return widget && widget->isEnabled() && widget->isVisibleTo(root) && (widget->focusPolicy() & Qt::TabFocus);
}

// The controls Tab can reach under `widget`, in reading order.
void collectInLayoutOrder(QWidget *widget, QList<QWidget *> &out) {
  walkInLayoutOrder(widget, [&out](QWidget *w) {
    if (w->focusPolicy() & Qt::TabFocus) out.append(w);
    return LayoutWalk::Descend;
  });
}

// Lays out `control` and everything around it now, outermost first, so its place is current.
void settleLayouts(QWidget *control) {
  QList<QWidget *> chain;
  for (QWidget *w = control; w; w = w->parentWidget()) {
    chain.prepend(w);
    if (w->isWindow()) break;
  }
  for (QWidget *w : std::as_const(chain)) {
    if (QLayout *layout = w->layout()) layout->activate();
  }
}

void scrollIntoView(QWidget *control) {
  if (!control->isVisible()) return;
  settleLayouts(control);
  // Innermost first: an outer area then scrolls to the inner one's visible area.
  for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
    if (auto *area = qobject_cast<QScrollArea *>(w)) area->ensureWidgetVisible(control, 0, 8);
    if (w->isWindow()) break;
  }
}

bool focusIsSomewhereIn(const QWidget *window) {
  const QWidget *focus = QApplication::focusWidget();
  return focus && focus->window() == window && focus->isVisible();
}

bool isEditableInput(const QWidget *widget) {
  if (const auto *line = qobject_cast<const QLineEdit *>(widget)) return !line->isReadOnly();
  if (const auto *text = qobject_cast<const QTextEdit *>(widget)) return !text->isReadOnly();
  if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}

}  // namespace

void setPopupBusy(QWidget *content, bool busy) {
  if (content) content->setProperty(kBusyProperty, busy);
}

bool isPopupBusy(const QWidget *content) {
  if (!content) return false;
  if (content->property(kBusyProperty).toBool()) return true;
  for (const QWidget *child : content->findChildren<QWidget *>()) {
    if (child->property(kBusyProperty).toBool()) return true;
  }
  return false;
}

void setDismissControl(QWidget *control) {
  if (control) control->setProperty(kDismissProperty, true);
}

bool isDismissControl(const QWidget *control) { return control && control->property(kDismissProperty).toBool(); }

void setMainAction(QWidget *control) {
  if (control) control->setProperty(kMainActionProperty, true);
}

void setInitialFocus(QWidget *content, QWidget *target) {
  if (content) content->setProperty(kInitialFocusProperty, QVariant::fromValue(QPointer<QWidget>(target)));
}

QWidget *initialFocusTarget(QWidget *content) {
  if (!content) return nullptr;
  if (QWidget *named = content->property(kInitialFocusProperty).value<QPointer<QWidget>>().data()) {
    if (usable(named, content)) return named;
  }
  // In reading order (the order of the layouts), not the focus chain: that follows the order the
  // widgets were made in and where the content was moved from.
  QList<QWidget *> order;
  collectInLayoutOrder(content, order);
  QWidget *first = nullptr;
  QWidget *firstDismiss = nullptr;
  QWidget *main = nullptr;
  for (QWidget *w : std::as_const(order)) {
    // The pop-up's own frame is never the target: its first control is.
    if (w == content || !usable(w, content)) continue;
    if (isEditableInput(w)) return w;
    if (!main && w->property(kMainActionProperty).toBool()) main = w;
    if (qobject_cast<QScrollArea *>(w)) {
      // A scroll area is no action: its controls are.
    } else if (isDismissControl(w) || isBackControl(w)) {
      // A page opens on its first action too, not on the way out of it.
      if (!firstDismiss) firstDismiss = w;
    } else if (!first) {
      first = w;
    }
  }
  if (main) return main;
  return first ? first : firstDismiss;
}

void focusInitial(QWidget *content) {
  if (QWidget *target = initialFocusTarget(content)) target->setFocus(Qt::PopupFocusReason);
}

void keepFocusInside(QWidget *content, QWidget *old, QWidget *now) {
  if (!content || !now || content == now || content->isAncestorOf(now)) return;
  // The content's controls that Tab reaches, in focus chain order.
  QList<QWidget *> chain;
  QWidget *w = content;
  do {
    if (w != content && content->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
        w->isEnabled() && !w->focusProxy()) {
      chain.append(w);
    }
    w = w->nextInFocusChain();
  } while (w && w != content && chain.size() < 1000);
  if (old && !chain.isEmpty() && chain.contains(old)) {
    chain.constLast() == old ? chain.constFirst()->setFocus(Qt::TabFocusReason)
                             : chain.constLast()->setFocus(Qt::BacktabFocusReason);
    return;
  }
  if (QWidget *target = initialFocusTarget(content)) {
    target->setFocus(Qt::PopupFocusReason);
  } else {
    content->setFocus(Qt::OtherFocusReason);
  }
}

void setBackControl(QAbstractButton *control) {
  if (control) control->setProperty(kBackProperty, true);
}

bool isBackControl(const QWidget *control) { return control && control->property(kBackProperty).toBool(); }

QAbstractButton *nearestBackControl(QWidget *from, QWidget *limit) {
  const auto pressable = [](QAbstractButton *button) {
    return button && isBackControl(button) && button->isEnabled() && button->isVisible();
  };
  for (QWidget *w = from; w; w = w->parentWidget()) {
    if (auto *self = qobject_cast<QAbstractButton *>(w); pressable(self)) return self;
    QList<QWidget *> order;
    collectInLayoutOrder(w, order);
    for (QWidget *candidate : std::as_const(order)) {
      if (auto *button = qobject_cast<QAbstractButton *>(candidate); pressable(button)) return button;
    }
    // A back control that takes no Tab stop is still one.
    for (QAbstractButton *button : w->findChildren<QAbstractButton *>()) {
      if (pressable(button)) return button;
    }
    if (w == limit || w->isWindow()) break;
  }
  return nullptr;
}

namespace {

// The back control of the innermost level open on `page`: of its visible back controls the ones
// deepest inside it (a nested page's over the page's own app bar), of those an enabled one, the
// one nearest to the focus first; none while they are all disabled (that level is busy: nothing
// further out goes instead). `marked` tells whether the page has any back control at all.
QAbstractButton *innermostBackControl(QWidget *page, QWidget *focus, bool &marked) {
  marked = false;
  QList<QAbstractButton *> deepest;
  int most = -1;
  for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
    if (!isBackControl(button) || !button->isVisible()) continue;
    marked = true;
    int depth = 0;
    for (QWidget *w = button; w && w != page; w = w->parentWidget()) ++depth;
    if (depth > most) {
      most = depth;
      deepest.clear();
    }
    if (depth == most) deepest.append(button);
  }
  deepest.removeIf([](const QAbstractButton *button) { return !button->isEnabled(); });
  if (deepest.isEmpty()) return nullptr;
  if (deepest.size() > 1) {
    QAbstractButton *nearest = nearestBackControl(focus && page->isAncestorOf(focus) ? focus : page, page);
    if (deepest.contains(nearest)) return nearest;
  }
  return deepest.constFirst();
}

}  // namespace

bool pressBackControlOnEscape(QWidget *window) {
  if (!window || !window->isWindow() || qobject_cast<QDialog *>(window) || window->windowType() == Qt::Popup) {
    return false;
  }
  QWidget *focus = QApplication::focusWidget();
  if (focus && focus->window() != window) focus = nullptr;
  // The navigators around the focus, innermost first; without one there, the window's outermost.
  QList<Navigator *> chain;
  for (Navigator *n = focus ? Navigator::of(focus) : nullptr; n; n = Navigator::of(n->parentWidget())) chain.append(n);
  if (chain.isEmpty()) {
    Navigator *root = Navigator::root();
    if (!root || root->window() != window) root = window->findChild<Navigator *>();
    if (root) chain.append(root);
  }
  // A pop-up open over the page takes Escape itself; the page beneath it never goes back.
  for (Navigator *n : std::as_const(chain)) {
    if (n->currentRoute() && n->currentRoute()->isPopup()) return false;
  }
  QAbstractButton *back = nullptr;
  for (Navigator *n : std::as_const(chain)) {
    QWidget *page = n->currentPage();
    if (!page || !page->isVisible()) continue;
    bool marked = false;
    back = innermostBackControl(page, focus, marked);
    if (back) break;
    // A page pushed without any back control (a link's page) still steps back one level, to the
    // page below it in the same navigator, never further out; one whose back control is disabled
    // for now stays.
    if (marked) return false;
    if (n->canPop()) {
      n->maybePop();
      return true;
    }
  }
  // A window without navigator (a page shown on its own) is its own page.
  if (chain.isEmpty()) back = nearestBackControl(focus ? focus : window, window);
  if (!back) return false;
  back->click();
  return true;
}

void reveal(QWidget *widget) {
  if (!widget) return;
  scrollIntoView(widget);
  // The message that came with it is laid out by posted requests (a dialog grows, its area
  // narrows for a scroll bar): look again once they ran, and once more for what they set off.
  const QPointer<QWidget> target(widget);
  QTimer::singleShot(0, widget, [target] {
    if (!target) return;
    scrollIntoView(target);
    QTimer::singleShot(0, target, [target] {
      if (target) scrollIntoView(target);
    });
  });
}

void keepRowInPageView(const QAbstractItemView *view, const QModelIndex &index) {
  if (!index.isValid()) return;
  for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
    if (auto *area = qobject_cast<QScrollArea *>(up); area && area->widget()) {
      const QRect rect = view->visualRect(index);
      const QPoint centre = view->viewport()->mapTo(area->widget(), rect.center());
      area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
      return;
    }
  }
}

void revealAndFocus(QWidget *control) {
  if (!control) return;
  if (control->isVisible() && control->isEnabled()) control->setFocus(Qt::PopupFocusReason);
  reveal(control);
}

void returnFocusToOpener(QWidget *scope, const QString &openerKey) {
  if (!scope) return;
  QWidget *opener = nullptr;
  for (QWidget *candidate : scope->findChildren<QWidget *>(openerKey)) {
    if (usable(candidate, scope) && candidate->isVisible()) opener = candidate;
  }
  if (!opener) opener = initialFocusTarget(scope);
  if (opener) opener->setFocus(Qt::PopupFocusReason);
}

void rebuildKeepingFocus(QWidget *scope, const std::function<void()> &rebuild) {
  if (!scope) {
    rebuild();
    return;
  }
  // A second rebuild before the first gave the focus back (a cached list, then the fresh one)
  // keeps the first one's key: the focus it finds is only where it fell when the old rows went.
  QString key = scope->property(kRebuildFocusKeyProperty).toString();
  if (key.isEmpty()) {
    const QWidget *focus = QApplication::focusWidget();
    if (focus && scope->isAncestorOf(focus)) key = focus->objectName();
  }
  rebuild();
  if (key.isEmpty()) return;
  const int generation = scope->property(kRebuildGenerationProperty).toInt() + 1;
  scope->setProperty(kRebuildFocusKeyProperty, key);
  scope->setProperty(kRebuildGenerationProperty, generation);
  // Posted after the layouts' own deferred showing of the new rows.
  QTimer::singleShot(0, scope, [scope = QPointer<QWidget>(scope), key, generation] {
    if (!scope || scope->property(kRebuildGenerationProperty).toInt() != generation) return;
    scope->setProperty(kRebuildFocusKeyProperty, QVariant());
    if (!scope->isVisible() || !scope->window()->isActiveWindow()) return;
    QWidget *page = scope->window();
    if (const Route *route = Route::of(scope); route && route->widget()) page = route->widget();
    const QWidget *now = QApplication::focusWidget();
    if (now && !page->isAncestorOf(now)) return;
    returnFocusToOpener(scope, key);
  });
}

void focusPageIfFocusLost(QWidget *widget) {
  if (!widget) return;
  QWidget *window = widget->window();
  if (!window->isVisible() || focusIsSomewhereIn(window)) return;
  QWidget *page = window;
  Navigator *root = Navigator::root();
  if (!root || root->window() != window) root = window->findChild<Navigator *>();
  if (root && root->currentPage() && root->currentPage()->isVisible()) page = root->currentPage();
  if (QWidget *target = initialFocusTarget(page); target && target->isVisible()) target->setFocus(Qt::PopupFocusReason);
}

void setReadingTabOrder(QWidget *root) {
  if (!root) return;
  QList<QWidget *> order;
  collectInLayoutOrder(root, order);
  for (int i = 1; i < order.size(); ++i) QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

}  // namespace veltro::kit
