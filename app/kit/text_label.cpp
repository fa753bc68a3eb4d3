/*
 * Makes a wrapping QLabel and styles it by text role; an empty name leaves the object name unset.
 */
#include "kit/text_label.h"

#include "kit/app_style.h"

#include <QLabel>

namespace veltro::kit {

QLabel *textLabel(const QString &text, TextRole role, QWidget *parent, const QString &name) {
  auto *label = new QLabel(text, parent);
  if (!name.isEmpty()) label->setObjectName(name);
  label->setWordWrap(true);
  setTextStyle(label, role);
  return label;
}

}  // namespace veltro::kit
