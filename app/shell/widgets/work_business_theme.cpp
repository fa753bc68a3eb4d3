/*
 * Takes the base theme's colours, text styles and component metrics as copies, overwrites chosen
 * entries in each, and hands them back to the base through copyWith together with a page
 * background. The constants at the top are the colours needed in more than one place, so changing
 * one moves the colour scheme, the text styles and the component settings that share it together.
 * Shades used once stand inline.
 */
#include "shell/widgets/work_business_theme.h"

namespace veltro::shell {

namespace {

// fromRgba reads the top byte as alpha; the QColor constructor that takes a QRgb would ignore it
// and make every colour opaque.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

constexpr QRgb kInk = 0xFF182B29;
constexpr QRgb kInkVariant = 0xFF536763;
constexpr QRgb kPrimary = 0xFF007C75;
constexpr QRgb kPrimaryContainer = 0xFFD9EFEA;
constexpr QRgb kOnPrimaryContainer = 0xFF005650;
constexpr QRgb kSoftFill = 0xFFEDF3F1;

// Only the size is always replaced. A line height or weight of 0 and an invalid colour mean "keep
// what the style has", so a caller can change one aspect without knowing the others.
kit::TextStyle restyle(kit::TextStyle style, int size, int lineHeight, int weight, QColor color) {
  style.pixelSize = size;
  if (lineHeight > 0) style.lineHeight = lineHeight;
  if (weight > 0) style.weight = weight;
  if (color.isValid()) style.color = color;
  return style;
}

}  // namespace

kit::Theme workBusinessTheme(const kit::Theme &base) {
  // Copies by value, here and for the text and component parts below; the edits never reach the
  // base.
  kit::ColorScheme colors = base.colors();
  colors.primary = argb(kPrimary);
  colors.onPrimary = QColor(Qt::white);
  colors.primaryContainer = argb(kPrimaryContainer);
  colors.onPrimaryContainer = argb(kOnPrimaryContainer);
  colors.surface = QColor(Qt::white);
  colors.surfaceContainerLowest = QColor(Qt::white);
  colors.surfaceContainerLow = argb(kSoftFill);
  colors.surfaceContainer = argb(0xFFE7EFEC);
  colors.surfaceContainerHigh = argb(0xFFE0EAE6);
  colors.surfaceContainerHighest = argb(0xFFD9E5E0);
  colors.surfaceTint = QColor(Qt::transparent);
  colors.onSurface = argb(kInk);
  colors.onSurfaceVariant = argb(kInkVariant);
  colors.outlineVariant = argb(0xFFDCE5E1);

  kit::TextTheme text = base.textTheme();
  text.headlineSmall = restyle(text.headlineSmall, 24, 32, 600, argb(kInk));
  text.titleLarge = restyle(text.titleLarge, 20, 28, 600, argb(kInk));
  text.titleMedium = restyle(text.titleMedium, 16, 24, 600, argb(kInk));
  text.bodyMedium = restyle(text.bodyMedium, 14, 20, 0, argb(kInk));
  text.bodySmall = restyle(text.bodySmall, 12, 18, 0, argb(kInkVariant));
  // Height 0 and the invalid QColor() leave the base's line height and colour in place; only size
  // 14 and weight 600 are set.
  text.labelLarge = restyle(text.labelLarge, 14, 0, 600, QColor());

  kit::ComponentTheme components = base.components();
  components.dividerColor = argb(0xFFE0E8E5);
  components.filledMinHeight = 48;
  components.filledPaddingH = 20;
  components.filledPaddingV = 0;
  components.filledRadius = 14;
  components.outlinedMinHeight = 44;
  components.outlinedPaddingH = 16;
  components.outlinedBorder = argb(0xFFC4D5CF);
  components.outlinedRadius = 12;
  components.textMinHeight = 44;
  // The style sheet's min-height is the label's room: the padding is kept off, as for filled
  // buttons, or a text button stands 64 high.
  components.textPaddingV = 0;
  components.inputFill = argb(kSoftFill);
  components.inputPaddingH = 16;
  components.inputPaddingV = 14;
  components.inputRadius = 12;
  // Transparent is a valid colour, unlike QColor(), so it counts as a border colour that is set.
  components.inputBorder = QColor(Qt::transparent);
  components.inputBorderWidth = 0;
  components.inputFocusBorder = argb(kPrimary);
  components.inputFocusBorderWidth = 2;
  components.chipBackground = argb(kSoftFill);
  components.chipCheckmark = argb(kOnPrimaryContainer);
  components.chipSelectedBackground = argb(kPrimaryContainer);
  components.chipBorder = QColor(Qt::transparent);
  components.chipRadius = 10;
  // Selected chips read in the dark teal whatever the base says; unselected ones keep the base's
  // label colour, or the muted ink when the base has none.
  components.chipSelectedLabel = argb(kOnPrimaryContainer);
  if (!components.chipLabel.isValid()) components.chipLabel = argb(kInkVariant);

  kit::ThemeChanges changes;
  changes.colors = colors;
  changes.pageBackground = argb(0xFFF3F6F5);
  changes.textTheme = text;
  changes.components = components;
  return base.copyWith(changes);
}

}  // namespace veltro::shell
