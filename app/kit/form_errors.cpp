#include "kit/form_errors.h"

#include "kit/app_style.h"
#include "kit/keyboard.h"
#include "kit/layout_order.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QString>
#include <QWidget>

namespace veltro::kit {

namespace {

constexpr char kLineProperty[] = "_kitFieldErrorLine";

// Shown, or about to be: a widget a layout just took is shown only once the event loop runs.
bool showing(const QWidget *widget) {
  return !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// The first refused field in reading order; a scroll area's page, a stacked page come last.
QWidget *firstUnder(QWidget *root) {
  QWidget *found = nullptr;
  walkInLayoutOrder(
      root,
      [&found](QWidget *w) {
        if (!showing(w)) return LayoutWalk::Skip;
        if (!hasFieldError(w)) return LayoutWalk::Descend;
        found = w;
        return LayoutWalk::Stop;
      },
      true);
  return found;
}

}  // namespace

void markFieldError(QWidget *field, bool refused) {
  if (!field || field->property(kErrorProperty).toBool() == refused) return;
  field->setProperty(kErrorProperty, refused);
  repolish(field);
}

bool hasFieldError(const QWidget *field) { return field && field->property(kErrorProperty).toBool(); }

QLabel *makeErrorLine(const QString &key, QWidget *parent) {
  auto *line = new QLabel(parent);
  line->setObjectName(key);
  line->setTextFormat(Qt::PlainText);  // a service's message is never markup
  line->setWordWrap(true);
  setTextStyle(line, TextRole::BodySmall);
  setTextColor(line, QStringLiteral("error"));
  line->hide();
  return line;
}

void setFieldError(QWidget *field, QLabel *line, const QString &message) {
  if (line) {
    line->setText(message);
    line->setVisible(!message.isEmpty());
  }
  markFieldError(field, !message.isEmpty());
  // The line is shown with its field when the form points at it.
  if (field && line && field != line) field->setProperty(kLineProperty, QVariant::fromValue(QPointer<QLabel>(line)));
}

QWidget *firstFieldError(QWidget *form) {
  if (!form) return nullptr;
  return firstUnder(form);
}

namespace {

void pointAt(QWidget *field) {
  QWidget *control = field->isEnabled() && (field->focusPolicy() & Qt::TabFocus) ? field : initialFocusTarget(field);
  // The whole field with its message first, then its control, should the field be taller than the view.
  reveal(field);
  QLabel *line = field->property(kLineProperty).value<QPointer<QLabel>>().data();
  if (line && line->isVisible()) reveal(line);
  // A message line marked on its own (the control it is about has none) is only shown.
  if (control) revealAndFocus(control);
}

// A field a form just made shows once the event loop has run, and a form may make it anew
// meanwhile: looked for again then, a few times at most.
void pointLater(const QPointer<QWidget> &form, int tries) {
  QTimer::singleShot(0, form, [form, tries] {
    if (!form) return;
    QWidget *field = firstFieldError(form);
    if (!field) return;
    if (field->isVisible()) {
      pointAt(field);
    } else if (tries > 1) {
      pointLater(form, tries - 1);
    }
  });
}

}  // namespace

QWidget *revealFirstFieldError(QWidget *form) {
  QWidget *field = firstFieldError(form);
  if (!field) return nullptr;
  if (field->isVisible()) {
    pointAt(field);
  } else {
    pointLater(form, 3);
  }
  return field;
}

void showDecisionError(QAbstractButton *button, QLabel *line, const QString &message) {
  if (!line) return;
  line->setText(message);
  line->setVisible(!message.isEmpty());
  if (message.isEmpty()) return;
  if (button) revealAndFocus(button);
  reveal(line);
}

}  // namespace veltro::kit
