#pragma once
// The application theme: Material-style colour roles derived from a seed colour (light scheme), the
// page background, the font families and the type scale. One theme is current for the whole
// application (applyTheme in app_style.h installs it); kit widgets that paint themselves read it.

#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

namespace veltro::kit {

// Colour roles of a light tonal scheme. See ColorScheme::fromSeed for the tones.
struct ColorScheme {
  QColor primary;
  QColor onPrimary;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor inversePrimary;
  QColor secondary;
  QColor onSecondary;
  QColor secondaryContainer;
  QColor onSecondaryContainer;
  QColor tertiary;
  QColor onTertiary;
  QColor tertiaryContainer;
  QColor onTertiaryContainer;
  QColor error;
  QColor onError;
  QColor errorContainer;
  QColor onErrorContainer;
  QColor surface;
  QColor onSurface;
  QColor surfaceVariant;
  QColor onSurfaceVariant;
  QColor surfaceDim;
  QColor surfaceBright;
  QColor surfaceContainerLowest;
  QColor surfaceContainerLow;
  QColor surfaceContainer;
  QColor surfaceContainerHigh;
  QColor surfaceContainerHighest;
  QColor surfaceTint;
  QColor inverseSurface;
  QColor onInverseSurface;
  QColor outline;
  QColor outlineVariant;
  QColor shadow;
  QColor scrim;

  // Light scheme from a seed, in HCT: primary palette (seed hue, chroma at least 48), secondary
  // (hue, 16), tertiary (hue + 60, 24), neutral (hue, 4), neutral variant (hue, 8), error (25, 84).
  // Roles take tones 40 / 100 / 90 / 10 (accent, on-accent, container, on-container), surfaces 98
  // with containers 100 / 96 / 94 / 92 / 90, outline 50, outline variant 80, inverse surface 20.
  [[nodiscard]] static ColorScheme fromSeed(const QColor &seed);
};

// One entry of the type scale, in logical pixels.
struct TextStyle {
  int pixelSize = 14;
  int weight = 400;          // CSS weight, 100..900
  int lineHeight = 20;       // px
  double letterSpacing = 0;  // px
  QColor color;              // invalid: the colour of the surroundings

  [[nodiscard]] QFont font(const QStringList &families) const;
};

struct TextTheme {
  TextStyle displayLarge{57, 400, 64, -0.25};
  TextStyle displayMedium{45, 400, 52, 0};
  TextStyle displaySmall{36, 400, 44, 0};
  TextStyle headlineLarge{32, 400, 40, 0};
  TextStyle headlineMedium{28, 400, 36, 0};
  TextStyle headlineSmall{24, 400, 32, 0};
  TextStyle titleLarge{22, 400, 28, 0};
  TextStyle titleMedium{16, 500, 24, 0.15};
  TextStyle titleSmall{14, 500, 20, 0.1};
  TextStyle bodyLarge{16, 400, 24, 0.5};
  TextStyle bodyMedium{14, 400, 20, 0.25};
  TextStyle bodySmall{12, 400, 16, 0.4};
  TextStyle labelLarge{14, 500, 20, 0.1};
  TextStyle labelMedium{12, 500, 16, 0.5};
  TextStyle labelSmall{11, 500, 16, 0.5};
};

// Names of the type scale entries, as used by the "textStyle" property selectors of the stylesheet.
enum class TextRole {
  DisplayLarge,
  DisplayMedium,
  DisplaySmall,
  HeadlineLarge,
  HeadlineMedium,
  HeadlineSmall,
  TitleLarge,
  TitleMedium,
  TitleSmall,
  BodyLarge,
  BodyMedium,
  BodySmall,
  LabelLarge,
  LabelMedium,
  LabelSmall,
};
[[nodiscard]] const TextStyle &textStyleOf(const TextTheme &theme, TextRole role);
[[nodiscard]] QString textRoleName(TextRole role);  // "bodyMedium"

// The requested family list with the CJK family this machine has put first: a requested family that
// is installed wins; otherwise the first installed of the known Noto/Source Han Simplified Chinese
// families. The requested names stay in the list, in order, as fallbacks for other machines.
[[nodiscard]] QStringList resolveFontFamilies(const QStringList &requested);

// The families of the application look, as the design names them.
[[nodiscard]] QStringList applicationFontFamilies();

// Settings of the components that the stylesheet draws. The application theme fills them from the
// design tokens; derived themes (business pages, organization pages) change some.
struct ComponentTheme {
  QColor dividerColor;  // outline variant unless set
  // Cards.
  QColor cardColor;
  int cardRadius = 18;
  double cardElevation = 0.6;
  // Dialogs.
  QColor dialogBackground;
  int dialogRadius = 15;
  // Buttons.
  int filledMinHeight = 0;  // 0: no minimum
  int filledPaddingH = 16;
  int filledPaddingV = 8;
  int filledRadius = 10;
  int outlinedMinHeight = 0;
  int outlinedPaddingH = 16;
  QColor outlinedBorder;  // outline unless set
  int outlinedRadius = 10;
  int textMinHeight = 0;
  int textPaddingH = 16;
  int textPaddingV = 10;
  int textRadius = 8;
  // Input fields.
  QColor inputFill;
  int inputPaddingH = 12;
  int inputPaddingV = 10;
  int inputRadius = 12;
  QColor inputBorder;  // transparent: no line
  double inputBorderWidth = 1.0;
  QColor inputFocusBorder;
  double inputFocusBorderWidth = 1.5;
  // Chips.
  QColor chipBackground;
  QColor chipSelectedBackground;
  QColor chipCheckmark;
  QColor chipBorder;  // transparent: no line
  QColor chipLabel;
  QColor chipSelectedLabel;
  int chipRadius = 16;
};

// What copyWith changes; unset fields keep the original's values.
struct ThemeChanges {
  std::optional<ColorScheme> colors;
  std::optional<QColor> pageBackground;
  std::optional<QStringList> fontFamilies;  // resolved through resolveFontFamilies
  std::optional<TextTheme> textTheme;
  std::optional<ComponentTheme> components;
};

class Theme {
 public:
  // The application theme: seed 0xFF0F766E, page background 0xFFF4F7F9, the application fonts.
  Theme();
  [[nodiscard]] static Theme fromSeed(const QColor &seed, const QColor &pageBackground,
                                      const QStringList &fontFamilies);
  [[nodiscard]] static Theme application();

  // The theme in force; applyTheme sets it.
  [[nodiscard]] static const Theme &current();
  static void setCurrent(const Theme &theme);

  [[nodiscard]] Theme copyWith(const ThemeChanges &changes) const;

  [[nodiscard]] const QColor &seed() const { return m_seed; }
  [[nodiscard]] const ColorScheme &colors() const { return m_colors; }
  [[nodiscard]] const QColor &pageBackground() const { return m_pageBackground; }
  [[nodiscard]] const QStringList &fontFamilies() const { return m_fontFamilies; }
  [[nodiscard]] const TextTheme &textTheme() const { return m_textTheme; }
  [[nodiscard]] const ComponentTheme &components() const { return m_components; }
  [[nodiscard]] QFont font(TextRole role) const;
  // The default text font of the application (body medium).
  [[nodiscard]] QFont defaultFont() const;

 private:
  QColor m_seed;
  ColorScheme m_colors;
  QColor m_pageBackground;
  QStringList m_fontFamilies;
  TextTheme m_textTheme;
  ComponentTheme m_components;
};

// `color` with the given alpha (0..255).
[[nodiscard]] QColor withAlpha(const QColor &color, int alpha);
// `overlay` at `alpha` (0..255) drawn over opaque `base`: the state layers of hovered and pressed controls.
[[nodiscard]] QColor blend(const QColor &base, const QColor &overlay, int alpha);

}  // namespace veltro::kit
