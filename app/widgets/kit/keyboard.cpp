#include "widgets/kit/keyboard.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace veltro::kit {

namespace {

constexpr char kBusyProperty[] = "_kitPopupBusy";
constexpr char kInitialFocusProperty[] = "_kitInitialFocus";

bool usable(const QWidget *widget, const QWidget *root) {
  return widget && widget->isEnabled() && widget->isVisibleTo(root) && (widget->focusPolicy() & Qt::TabFocus);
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

void setInitialFocus(QWidget *content, QWidget *target) {
  if (content) content->setProperty(kInitialFocusProperty, QVariant::fromValue(QPointer<QWidget>(target)));
}

QWidget *initialFocusTarget(QWidget *content) {
  if (!content) return nullptr;
  if (QWidget *named = content->property(kInitialFocusProperty).value<QPointer<QWidget>>().data()) {
    if (usable(named, content)) return named;
  }
  // The focus chain is the reading order of the content (Tab follows it too).
  QWidget *first = nullptr;
  QWidget *w = content;
  do {
    // The pop-up's own frame is never the target: its first control is.
    if (content->isAncestorOf(w) && usable(w, content)) {
      if (isEditableInput(w)) return w;
      if (!first) first = w;
    }
    w = w->nextInFocusChain();
  } while (w && w != content);
  return first;
}

void focusInitial(QWidget *content) {
  if (QWidget *target = initialFocusTarget(content)) target->setFocus(Qt::PopupFocusReason);
}

}  // namespace veltro::kit
