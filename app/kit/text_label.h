#pragma once
// The label most screens make: wrapping, in one of the theme's text roles.

#include "kit/theme.h"

#include <QString>

class QLabel;
class QWidget;

namespace veltro::kit {

// Named `name` when one is given.
[[nodiscard]] QLabel *textLabel(const QString &text, TextRole role, QWidget *parent, const QString &name = QString());

}  // namespace veltro::kit
