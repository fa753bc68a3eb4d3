#pragma once
// The one application stylesheet, the palette and the font, all generated from the theme and the
// design tokens. Widgets choose their look through properties (kitRole, kitVariant, textStyle,
// textColor, selected) and objectNames; nothing else sets a stylesheet.

#include "kit/theme.h"

#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace veltro::kit {

// Property names the stylesheet selects on.
inline constexpr char kRoleProperty[] = "kitRole";        // structural role: "page", "card", "chip", ...
inline constexpr char kVariantProperty[] = "kitVariant";  // buttons: "filled", "tonal", "elevated", "outlined", "danger", "danger-text", "icon"
inline constexpr char kTextStyleProperty[] = "textStyle"; // a type scale name: "titleMedium"
inline constexpr char kTextColorProperty[] = "textColor"; // "primary", "onSurfaceVariant", "error", "outline", "onSurface"
inline constexpr char kSelectedProperty[] = "selected";   // bool
inline constexpr char kErrorProperty[] = "error";         // bool, input fields in error

[[nodiscard]] QString applicationStyleSheet(const Theme &theme);
[[nodiscard]] QPalette applicationPalette(const Theme &theme);

// Installs the Fusion style, the palette, the default font and the stylesheet on the application
// and makes the theme current.
void applyTheme(QApplication &app, const Theme &theme);

// Gives a part of the window a theme of its own (the business and organization pages): the
// theme's palette, font and stylesheet on `scope`, overriding the application's for its subtree.
void applyThemeTo(QWidget *scope, const Theme &theme);

// Re-evaluates the property selectors of a widget after one of its properties changed; the tree
// form does the same for its descendants (selectors that look at an ancestor's property).
void repolish(QWidget *widget);
void repolishTree(QWidget *widget);

// Small setters that set the property and repolish when it changed.
void setStyleRole(QWidget *widget, const QString &role);
void setStyleVariant(QWidget *widget, const QString &variant);
void setTextStyle(QWidget *widget, TextRole role);
void setTextColor(QWidget *widget, const QString &colorRole);
void setSelectedProperty(QWidget *widget, bool selected);

// Whether the kit animates (sheets, transitions). Off when the platform asks for reduced motion or
// a test turns it off.
[[nodiscard]] bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

}  // namespace veltro::kit
