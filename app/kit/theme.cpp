/*
 * Derives a theme from a seed colour, the design tokens and the installed fonts, and holds the one
 * in force in a function-local static. ColorScheme::fromSeed builds tonal palettes and picks a
 * tone for each role; defaultComponents then mixes a few of those roles with fixed values, so the
 * colours must be ready before the components. Theme::current hands out a reference to the static
 * object and setCurrent assigns over it. copyWith replaces field by field and recomputes nothing
 * but the font list.
 */
#include "kit/theme.h"

#include "kit/hct.h"
#include "kit/tokens.h"
#include "kit/tonal_palette.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

namespace veltro::kit {

namespace {

// The error palette of the tonal scheme: hue 25, chroma 84 (its tone 40 is 0xFFB3261E).
constexpr double kErrorHue = 25.0;
constexpr double kErrorChroma = 84.0;

// Chinese families the design's "NotoSansCJKSC" may be installed as.
const QStringList &cjkAliases() {
  static const QStringList aliases{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                   QStringLiteral("Source Han Sans SC"), QStringLiteral("Source Han Sans CN")};
  return aliases;
}

// The components of the application look, from the design tokens and the scheme.
ComponentTheme defaultComponents(const ColorScheme &colors) {
  // Only the divider, the dialog background and the outlined border follow the scheme; the other
  // colours set here are the same for any seed. Fields left out, such as cardElevation and the
  // minimum heights, keep the defaults of ComponentTheme.
  ComponentTheme c;
  c.dividerColor = colors.outlineVariant;
  c.cardColor = QColor::fromRgba(tokens::kCardBackground);
  c.cardRadius = tokens::kRadiusCard;
  c.dialogBackground = colors.surfaceContainerHigh;
  c.dialogRadius = tokens::kRadiusDialog;
  c.filledRadius = tokens::kRadiusFilledButton;
  c.outlinedBorder = colors.outline;
  c.outlinedRadius = tokens::kRadiusFilledButton;
  c.textPaddingH = tokens::kTextButtonPaddingH;
  c.textPaddingV = tokens::kTextButtonPaddingV;
  c.textRadius = tokens::kRadiusTextButton;
  c.inputFill = QColor(Qt::white);
  c.inputPaddingH = tokens::kInputPaddingH;
  c.inputPaddingV = tokens::kInputPaddingV;
  c.inputRadius = tokens::kRadiusInput;
  c.inputBorder = QColor::fromRgba(tokens::kInputBorder);
  c.inputFocusBorder = QColor::fromRgba(tokens::kInputFocusBorder);
  c.chipBackground = QColor::fromRgba(tokens::kChipBackground);
  c.chipSelectedBackground = QColor::fromRgba(tokens::kChipSelected);
  c.chipCheckmark = QColor(Qt::white);
  c.chipBorder = QColor::fromRgba(tokens::kChipBorder);
  c.chipLabel = QColor::fromRgba(tokens::kChipLabel);
  c.chipSelectedLabel = QColor(Qt::white);
  c.chipRadius = tokens::kRadiusChip;
  return c;
}

Theme &currentTheme() {
  // Built on first use, fonts included: a first call made before the GUI application exists keeps
  // the requested font names unresolved until setCurrent puts in another theme.
  static Theme theme;
  return theme;
}

}  // namespace

ColorScheme ColorScheme::fromSeed(const QColor &seed) {
  // The tonal scheme's palettes, all on the seed's HCT hue.
  const Hct source = Hct::fromArgb(seed.rgb());
  // A dull seed of chroma 10 is raised to 48 so that the primary roles stay colourful; one of
  // chroma 60 keeps its 60.
  const TonalPalette primary(source.hue(), std::max(48.0, source.chroma()));
  const TonalPalette secondary(source.hue(), 16.0);
  const TonalPalette tertiary(source.hue() + 60.0, 24.0);
  const TonalPalette neutral(source.hue(), 4.0);
  const TonalPalette neutralVariant(source.hue(), 8.0);
  const TonalPalette error(kErrorHue, kErrorChroma);

  ColorScheme s;
  // Tones run from 0, black, to 100, white. Text on an accent or a container lies 60 or 80 tones
  // from it (40 with 100, 90 with 10), which keeps it readable; a change to one tone of a pair has
  // to consider the other.
  s.primary = primary.tone(40);
  s.onPrimary = primary.tone(100);
  s.primaryContainer = primary.tone(90);
  s.onPrimaryContainer = primary.tone(10);
  s.inversePrimary = primary.tone(80);
  s.secondary = secondary.tone(40);
  s.onSecondary = secondary.tone(100);
  s.secondaryContainer = secondary.tone(90);
  s.onSecondaryContainer = secondary.tone(10);
  s.tertiary = tertiary.tone(40);
  s.onTertiary = tertiary.tone(100);
  s.tertiaryContainer = tertiary.tone(90);
  s.onTertiaryContainer = tertiary.tone(10);
  s.error = error.tone(40);
  s.onError = error.tone(100);
  s.errorContainer = error.tone(90);
  s.onErrorContainer = error.tone(10);
  // In this light scheme a higher container is darker: from 100 for the lowest down to 90 for the
  // highest, with the plain surface at 98.
  s.surface = neutral.tone(98);
  s.onSurface = neutral.tone(10);
  s.surfaceVariant = neutralVariant.tone(90);
  s.onSurfaceVariant = neutralVariant.tone(30);
  s.surfaceDim = neutral.tone(87);
  s.surfaceBright = neutral.tone(98);
  s.surfaceContainerLowest = neutral.tone(100);
  s.surfaceContainerLow = neutral.tone(96);
  s.surfaceContainer = neutral.tone(94);
  s.surfaceContainerHigh = neutral.tone(92);
  s.surfaceContainerHighest = neutral.tone(90);
  // Reads primary, so it has to come after that is set.
  s.surfaceTint = s.primary;
  s.inverseSurface = neutral.tone(20);
  s.onInverseSurface = neutral.tone(95);
  s.outline = neutralVariant.tone(50);
  s.outlineVariant = neutralVariant.tone(80);
  s.shadow = neutral.tone(0);
  s.scrim = neutral.tone(0);
  return s;
}

QFont TextStyle::font(const QStringList &families) const {
  // QFont has no place for lineHeight or color, so whoever uses the font has to apply those two
  // from the TextStyle.
  QFont f;
  if (!families.isEmpty()) f.setFamilies(families);
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

// The reference points into `theme` and must not outlive it. A value outside the enum gives
// bodyMedium, and textRoleName falls back the same way.
const TextStyle &textStyleOf(const TextTheme &theme, TextRole role) {
  switch (role) {
    case TextRole::DisplayLarge: return theme.displayLarge;
    case TextRole::DisplayMedium: return theme.displayMedium;
    case TextRole::DisplaySmall: return theme.displaySmall;
    case TextRole::HeadlineLarge: return theme.headlineLarge;
    case TextRole::HeadlineMedium: return theme.headlineMedium;
    case TextRole::HeadlineSmall: return theme.headlineSmall;
    case TextRole::TitleLarge: return theme.titleLarge;
    case TextRole::TitleMedium: return theme.titleMedium;
    case TextRole::TitleSmall: return theme.titleSmall;
    case TextRole::BodyLarge: return theme.bodyLarge;
    case TextRole::BodyMedium: return theme.bodyMedium;
    case TextRole::BodySmall: return theme.bodySmall;
    case TextRole::LabelLarge: return theme.labelLarge;
    case TextRole::LabelMedium: return theme.labelMedium;
    case TextRole::LabelSmall: return theme.labelSmall;
  }
  return theme.bodyMedium;
}

QString textRoleName(TextRole role) {
  switch (role) {
    case TextRole::DisplayLarge: return QStringLiteral("displayLarge");
    case TextRole::DisplayMedium: return QStringLiteral("displayMedium");
    case TextRole::DisplaySmall: return QStringLiteral("displaySmall");
    case TextRole::HeadlineLarge: return QStringLiteral("headlineLarge");
    case TextRole::HeadlineMedium: return QStringLiteral("headlineMedium");
    case TextRole::HeadlineSmall: return QStringLiteral("headlineSmall");
    case TextRole::TitleLarge: return QStringLiteral("titleLarge");
    case TextRole::TitleMedium: return QStringLiteral("titleMedium");
    case TextRole::TitleSmall: return QStringLiteral("titleSmall");
    case TextRole::BodyLarge: return QStringLiteral("bodyLarge");
    case TextRole::BodyMedium: return QStringLiteral("bodyMedium");
    case TextRole::BodySmall: return QStringLiteral("bodySmall");
    case TextRole::LabelLarge: return QStringLiteral("labelLarge");
    case TextRole::LabelMedium: return QStringLiteral("labelMedium");
    case TextRole::LabelSmall: return QStringLiteral("labelSmall");
  }
  return QStringLiteral("bodyMedium");
}

QStringList resolveFontFamilies(const QStringList &requested) {
  // The font database needs the GUI application; before it exists the names stay as requested.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return requested;
  // Take the application list on a machine that has only Noto Sans SC and Microsoft YaHei: the
  // first name is missing but contains CJK, so the alias wins and the result is Noto Sans SC,
  // NotoSansCJKSC, Microsoft YaHei and the rest. Without Noto Sans SC, Microsoft YaHei moves to
  // the front.
  const QStringList installed = QFontDatabase::families();
  auto isInstalled = [&installed](const QString &family) {
    return installed.contains(family, Qt::CaseInsensitive);
  };
  QString available;
  if (!requested.isEmpty() && isInstalled(requested.first())) available = requested.first();
  // The design's first family is missing: a Simplified Chinese family of the same design, when
  // installed, comes before the other fallbacks; else the first installed fallback.
  // Only a list that asks for the CJK design family gets its installed alias.
  const bool asksForCjk = !requested.isEmpty() && requested.first().contains(QStringLiteral("CJK"), Qt::CaseInsensitive);
  for (const QString &alias : cjkAliases()) {
    if (!available.isEmpty() || !asksForCjk) break;
    if (isInstalled(alias)) available = alias;
  }
  for (const QString &family : requested) {
    if (!available.isEmpty()) break;
    if (isInstalled(family)) available = family;
  }
  QStringList resolved;
  if (!available.isEmpty()) resolved << available;
  for (const QString &family : requested) {
    // Skips the family already placed first and names repeated in the request, whatever their
    // case.
    if (!resolved.contains(family, Qt::CaseInsensitive)) resolved << family;
  }
  return resolved;
}

QStringList applicationFontFamilies() {
  return {QStringLiteral("NotoSansCJKSC"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Microsoft YaHei UI"),
          QStringLiteral("SimHei"), QStringLiteral("sans-serif")};
}

// Members are initialised in the order the class declares them, whatever this list says: m_seed
// has to stay declared before m_colors, and m_colors before m_components, as each is read by the
// later one.
Theme::Theme()
    : m_seed(QColor::fromRgba(tokens::kSeedColor)),
      m_colors(ColorScheme::fromSeed(m_seed)),
      m_pageBackground(QColor::fromRgba(tokens::kPageBackground)),
      m_fontFamilies(resolveFontFamilies(applicationFontFamilies())),
      m_components(defaultComponents(m_colors)) {}

Theme Theme::fromSeed(const QColor &seed, const QColor &pageBackground, const QStringList &fontFamilies) {
  Theme theme;
  theme.m_seed = seed;
  theme.m_colors = ColorScheme::fromSeed(seed);
  // An invalid colour selects the scheme's own surface, so m_colors must be set by now.
  theme.m_pageBackground = pageBackground.isValid() ? pageBackground : theme.m_colors.surface;
  theme.m_fontFamilies = resolveFontFamilies(fontFamilies);
  // Needed because the default constructor filled the components from the application seed.
  theme.m_components = defaultComponents(theme.m_colors);
  return theme;
}

Theme Theme::application() {
  return fromSeed(QColor::fromRgba(tokens::kSeedColor), QColor::fromRgba(tokens::kPageBackground),
                  applicationFontFamilies());
}

const Theme &Theme::current() { return currentTheme(); }

// Assigns in place, so references taken from current() stay valid and read the new values; widgets
// are not told about it here.
void Theme::setCurrent(const Theme &theme) { currentTheme() = theme; }

Theme Theme::copyWith(const ThemeChanges &changes) const {
  Theme copy = *this;
  // New colours alone leave the seed, the page background and the components as they were:
  // dividerColor keeps the old outlineVariant unless components are passed too.
  if (changes.colors) copy.m_colors = *changes.colors;
  if (changes.pageBackground) copy.m_pageBackground = *changes.pageBackground;
  if (changes.fontFamilies) copy.m_fontFamilies = resolveFontFamilies(*changes.fontFamilies);
  if (changes.textTheme) copy.m_textTheme = *changes.textTheme;
  if (changes.components) copy.m_components = *changes.components;
  return copy;
}

QFont Theme::font(TextRole role) const { return textStyleOf(m_textTheme, role).font(m_fontFamilies); }

QFont Theme::defaultFont() const { return font(TextRole::BodyMedium); }

QColor withAlpha(const QColor &color, int alpha) {
  QColor c = color;
  c.setAlpha(std::clamp(alpha, 0, 255));
  return c;
}

QColor blend(const QColor &base, const QColor &overlay, int alpha) {
  const double a = std::clamp(alpha, 0, 255) / 255.0;
  // Adding 0.5 makes the cast round to nearest. Black over white at alpha 20 gives 255 - 20 + 0.5
  // = 235.5, so 235. The colours' own alpha is ignored and the result is opaque.
  auto mix = [a](int b, int o) { return static_cast<int>(b + (o - b) * a + 0.5); };
  return QColor(mix(base.red(), overlay.red()), mix(base.green(), overlay.green()), mix(base.blue(), overlay.blue()));
}

}  // namespace veltro::kit
