/*
 * Finds the control a pop-up should focus first, moves the focus there, and chains the controls of
 * a page for Tab. The marks (busy, dismiss, the named first control) are dynamic properties on the
 * widgets themselves, so they go away with the widget and need no registry. initialFocusTarget()
 * walks the focus chain, so where the laid out order is to count, setReadingTabOrder() has to run
 * before focusInitial().
 */
#include "widgets/kit/keyboard.h"

#include <QAbstractSpinBox>
#include <QLayout>
#include <QList>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace veltro::kit {

namespace {

constexpr char kBusyProperty[] = "_kitPopupBusy";
constexpr char kInitialFocusProperty[] = "_kitInitialFocus";
constexpr char kDismissProperty[] = "_kitDismissControl";

// Visibility is asked relative to root, so a control counts even while the pop-up around it is not
// on screen yet.
bool usable(const QWidget *widget, const QWidget *root) {
  return widget && widget->isEnabled() && widget->isVisibleTo(root) && (widget->focusPolicy() & Qt::TabFocus);
}

void collectInLayoutOrder(QWidget *widget, QList<QWidget *> &out);

void collectLayout(QLayout *layout, QList<QWidget *> &out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem *item = layout->itemAt(i);
    if (QWidget *child = item->widget()) {
      collectInLayoutOrder(child, out);
    } else if (QLayout *inner = item->layout()) {
      collectLayout(inner, out);
    }
  }
}

void collectInLayoutOrder(QWidget *widget, QList<QWidget *> &out) {
  if (widget->focusPolicy() & Qt::TabFocus) out.append(widget);
  // With a layout, only what the layout holds is visited: a child placed by hand beside it is not
  // collected.
  if (QLayout *layout = widget->layout()) {
    collectLayout(layout, out);
    return;
  }
  // Without a layout, the children in the order they were made.
  for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow()) collectInLayoutOrder(child, out);
  }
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

void setInitialFocus(QWidget *content, QWidget *target) {
  // The QPointer turns null when the target is destroyed, and initialFocusTarget() then searches
  // as if none had been named.
  if (content) content->setProperty(kInitialFocusProperty, QVariant::fromValue(QPointer<QWidget>(target)));
}

// For a chain of a dismiss control, a button and an editable line, the line wins; without the line
// it is the button, and the dismiss control comes only when nothing else is usable.
QWidget *initialFocusTarget(QWidget *content) {
  if (!content) return nullptr;
  if (QWidget *named = content->property(kInitialFocusProperty).value<QPointer<QWidget>>().data()) {
    if (usable(named, content)) return named;
  }
  // The focus chain is the reading order of the content (Tab follows it too).
  QWidget *first = nullptr;
  QWidget *firstDismiss = nullptr;
  QWidget *w = content;
  do {
    // The pop-up's own frame is never the target: its first control is.
    if (content->isAncestorOf(w) && usable(w, content)) {
      if (isEditableInput(w)) return w;
      if (qobject_cast<QScrollArea *>(w)) {
        // A scroll area is no action: its controls are.
      } else if (isDismissControl(w)) {
        if (!firstDismiss) firstDismiss = w;
      } else if (!first) {
        first = w;
      }
    }
    // The chain is a ring through the whole window: it also passes widgets outside content, and
    // the walk ends on coming back to content.
    w = w->nextInFocusChain();
  } while (w && w != content);
  return first ? first : firstDismiss;
}

void focusInitial(QWidget *content) {
  if (QWidget *target = initialFocusTarget(content)) target->setFocus(Qt::PopupFocusReason);
}

void setReadingTabOrder(QWidget *root) {
  if (!root) return;
  QList<QWidget *> order;
  collectInLayoutOrder(root, order);
  for (int i = 1; i < order.size(); ++i) QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

}  // namespace veltro::kit
