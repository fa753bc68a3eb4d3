/*
 * Turns a Theme into a stylesheet, a palette and a default font, and puts them on the whole
 * application or on one widget tree. The sheet comes from a fixed template whose named
 * placeholders are filled from the theme, followed by generated rules for the text roles. Widgets
 * choose their rules through dynamic properties; the small setters at the end write such a
 * property and polish the widget again, because Qt matches property selectors only while
 * polishing. applyTheme must run after the QApplication exists and may be repeated, since it
 * compares the palette, font and sheet with those in force and sets only what differs. State kept
 * between calls is the installed style and the animation switch.
 */
#include "kit/app_style.h"

#include "kit/focus_ring.h"
#include "kit/plain_tool_tips.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>

namespace veltro::kit {

namespace {

// One switch for the whole process, on by default. Changing it notifies nobody and stops nothing,
// so code that animates has to ask animationsEnabled() when it starts.
bool s_animationsEnabled = true;

// Writes a colour in stylesheet syntax, with the alpha as an integer from 0 to 255: black at alpha
// 0x42 becomes rgba(0, 0, 0, 66). An invalid QColor reports alpha 255 and the name #000000, so it
// would come out as solid black; optional theme colours therefore need a fallback before they get
// here.
QString css(const QColor &color) {
  // The short form has no place for alpha, so it serves opaque colours only.
  if (color.alpha() == 255) return color.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QString px(int value) { return QString::number(value) + QStringLiteral("px"); }

// A button's minimum height as a declaration, none for 0. Any min-height, even 0, makes the
// stylesheet set the widget's minimum itself when it polishes it, which took the kit buttons' own
// minimum away and let scrolled columns squeeze them to their text.
QString minHeight(int value) { return value > 0 ? QStringLiteral("min-height: ") + px(value) + QStringLiteral("; ") : QString(); }

// The template below names colours and tokens as @name@; every name must be in the table.
const char *const kTemplate = R"QSS(
QWidget[kitRole="page"] { background-color: @page@; }
QFrame[kitRole="card"] { background-color: @card@; border: none; border-radius: @radiusCard@; }
QFrame[kitRole="surface"] { background-color: @surface@; border: none; }
QWidget[kitRole="surface-low"] { background-color: @surfaceContainerLow@; }
QFrame[kitRole="outlined-card"] { background-color: @surface@; border: 1px solid @outlineVariant@; border-radius: 14px; }
QWidget[kitRole="app-bar"] { background-color: @surface@; }
QLabel[kitRole="app-bar-title"] { color: @onSurface@; font-size: 20px; font-weight: 800; }
QFrame[kitRole="divider"] { background-color: @divider@; border: none; max-height: 1px; min-height: 1px; }

QLabel[kitRole="badge"] {
  color: @onSecondaryContainer@; background-color: @secondaryContainer@; border-radius: 10px; padding: 2px 10px;
}
QLabel[kitRole="badge-neutral"] {
  color: @onSurfaceVariant@; background-color: @surfaceContainerHigh@; border-radius: 10px; padding: 2px 10px;
}
QToolButton[kitRole="disclosure"], QToolButton[kitRole="disclosure"]:checked {
  background-color: transparent; border: none; border-radius: @radiusInput@;
}
QToolButton[kitRole="disclosure"]:hover { background-color: @onSurfaceHover@; }
QToolTip { color: @onInverseSurface@; background-color: @inverseSurface@; border: none; padding: 4px 8px; }

QPushButton {
  color: @primary@; background-color: transparent; border: none; border-radius: @radiusText@;
  padding: @textPadV@ @textPadH@; @textMinHeight@font-size: 14px; font-weight: 500;
}
QPushButton:hover { background-color: @primaryHover@; }
QPushButton:pressed { background-color: @primaryPressed@; }
QPushButton:disabled { color: @disabledText@; background-color: transparent; }
QPushButton[kitVariant="filled"] {
  color: @onPrimary@; background-color: @primary@; border-radius: @radiusFilled@; padding: @filledPadV@ @filledPadH@;
  @filledMinHeight@
}
QPushButton[kitVariant="filled"]:hover { background-color: @primaryFilledHover@; }
QPushButton[kitVariant="filled"]:pressed { background-color: @primaryFilledPressed@; }
QPushButton[kitVariant="filled"]:disabled { color: @disabledText@; background-color: @disabledFill@; }
QToolButton[kitVariant="filled"] { color: @onPrimary@; background-color: @primary@; border: none; border-radius: @radiusFilled@; padding: 6px; }
QToolButton[kitVariant="filled"]:hover { background-color: @primaryFilledHover@; }
QToolButton[kitVariant="filled"]:pressed { background-color: @primaryFilledPressed@; }
QPushButton[kitVariant="tonal"] {
  color: @onSecondaryContainer@; background-color: @secondaryContainer@; border-radius: @radiusFilled@; padding: 8px 16px;
}
QPushButton[kitVariant="tonal"]:hover { background-color: @tonalHover@; }
QPushButton[kitVariant="tonal"]:disabled { color: @disabledText@; background-color: @disabledFill@; }
QPushButton[kitVariant="elevated"] {
  color: @primary@; background-color: @surfaceContainerLow@; border: 1px solid @outlineVariant@;
  border-radius: @radiusElevated@; padding: @elevatedPadV@ @elevatedPadH@;
}
QPushButton[kitVariant="elevated"]:hover { background-color: @elevatedHover@; }
QPushButton[kitVariant="elevated"]:disabled { color: @disabledText@; background-color: @disabledFill@; border-color: transparent; }
QPushButton[kitVariant="outlined"] {
  color: @primary@; background-color: transparent; border: 1px solid @outlinedBorder@; border-radius: @radiusOutlined@;
  padding: 8px @outlinedPadH@; @outlinedMinHeight@
}
QPushButton[kitVariant="outlined"]:hover { background-color: @primaryHover@; }
QPushButton[kitVariant="outlined"]:disabled { color: @disabledText@; border-color: @disabledFill@; }
QPushButton[kitVariant="danger"] {
  color: @onError@; background-color: @error@; border-radius: @radiusFilled@; padding: 8px 16px;
}
QPushButton[kitVariant="danger"]:hover { background-color: @errorFilledHover@; }
QPushButton[kitVariant="danger"]:disabled { color: @disabledText@; background-color: @disabledFill@; }
QPushButton[kitVariant="danger-text"] { color: @error@; }
QPushButton[kitVariant="danger-text"]:hover { background-color: @errorHover@; }
QPushButton[kitVariant="icon"] { color: @onSurfaceVariant@; border-radius: 20px; padding: 8px; }
QPushButton[kitVariant="icon"]:hover { background-color: @onSurfaceHover@; }
QToolButton[kitVariant="icon"] { border: none; background-color: transparent; border-radius: 20px; padding: 8px; color: @onSurfaceVariant@; }
QToolButton[kitVariant="icon"]:hover { background-color: @onSurfaceHover@; }
QToolButton[kitVariant="icon"]:pressed { background-color: @onSurfacePressed@; }
QToolButton::menu-indicator { image: none; width: 0px; }
QPushButton::menu-indicator { image: none; width: 0px; }

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QDateTimeEdit {
  color: @onSurface@; background-color: @inputFill@; border: @inputBorderWidth@ solid @inputBorder@; border-radius: @radiusInput@;
  padding: @inputPadV@ @inputPadH@; font-size: 14px;
  selection-background-color: @selection@; selection-color: @onSurface@;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QDateTimeEdit:focus {
  border: @inputFocusWidth@ solid @inputFocus@; padding: @inputPadVFocus@ @inputPadHFocus@;
}
QLineEdit[kitRole="search-field"], QLineEdit[kitRole="search-field"]:focus {
  background-color: transparent; border: none; padding: 0; font-size: 16px;
}
QLineEdit[error="true"], QTextEdit[error="true"], QPlainTextEdit[error="true"] { border-color: @error@; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled {
  color: @disabledText@; background-color: @disabledInputFill@;
}

QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @scrollHandle@; min-height: 32px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:horizontal { background: @scrollHandle@; min-width: 32px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:hover { background: @scrollHandleHover@; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QDialog[kitRole="dialog"] { background-color: @dialogBackground@; border-radius: @radiusDialog@; }
QLabel[kitRole="dialog-title"] { color: @onSurface@; font-size: 24px; font-weight: 400; }
QLabel[kitRole="dialog-message"] { color: @onSurfaceVariant@; font-size: 14px; }

QFrame[kitRole="bottom-sheet"] {
  background-color: @surfaceContainerLow@; border: none;
  border-top-left-radius: @radiusSheet@; border-top-right-radius: @radiusSheet@;
}
QFrame[kitRole="drag-handle"] { background-color: @dragHandle@; border: none; border-radius: @radiusDragHandle@; }

QFrame[kitRole="tab-bar"] { background-color: transparent; border: none; border-bottom: 1px solid @outlineVariant@; }
QFrame[kitRole="navigation-rail"] { background-color: @surface@; border: none; border-right: 1px solid @outlineVariant@; }
QFrame[kitRole="bottom-bar"] { background-color: @surfaceContainer@; border: none; border-top: 1px solid @outlineVariant@; }
QFrame[kitRole="drawer"] { background-color: @surfaceContainerLow@; border: none; }
QFrame[kitRole="drawer"][drawerEdge="left"] { border-top-right-radius: @radiusDrawer@; border-bottom-right-radius: @radiusDrawer@; }
QFrame[kitRole="drawer"][drawerEdge="right"] { border-top-left-radius: @radiusDrawer@; border-bottom-left-radius: @radiusDrawer@; }

QLabel#snack-bar-text { color: @onInverseSurface@; font-size: 14px; }
QPushButton#snack-bar-action { color: @inversePrimary@; background-color: transparent; padding: 8px 12px; }
QPushButton#snack-bar-action:hover { background-color: @inversePrimaryHover@; }
QToolButton#snack-bar-close { color: @onInverseSurface@; background-color: transparent; border: none; border-radius: 16px; padding: 6px; }
QToolButton#snack-bar-close:hover { background-color: @onInverseSurfaceHover@; }

*[kitRole="chip"] {
  color: @chipLabel@; background-color: @chipBackground@; border: 1px solid @chipBorder@; border-radius: @radiusChip@;
  font-size: 14px; font-weight: 500;
}
*[kitRole="chip"]:hover { background-color: @chipHover@; }
*[kitRole="chip"][selected="true"] { color: @chipSelectedLabel@; background-color: @chipSelected@; border-color: @chipSelectedBorder@; }
*[kitRole="chip"][selected="true"]:hover { background-color: @chipSelectedHover@; }
*[kitRole="chip"]:disabled { color: @disabledText@; background-color: @disabledFill@; border-color: @disabledFill@; }

QToolButton[kitRole="segment"] {
  color: @onSurface@; background-color: transparent; border: 1px solid @outline@; border-left: none;
  border-radius: 0; padding: 0 12px; min-height: @segmentInner@; font-size: 14px; font-weight: 500;
}
QToolButton[kitRole="segment"][segmentPosition="first"] {
  border-left: 1px solid @outline@; border-top-left-radius: @radiusSegment@; border-bottom-left-radius: @radiusSegment@;
}
QToolButton[kitRole="segment"][segmentPosition="last"] {
  border-top-right-radius: @radiusSegment@; border-bottom-right-radius: @radiusSegment@;
}
QToolButton[kitRole="segment"][segmentPosition="only"] { border-left: 1px solid @outline@; border-radius: @radiusSegment@; }
QToolButton[kitRole="segment"]:hover { background-color: @onSurfaceHover@; }
QToolButton[kitRole="segment"][selected="true"] { color: @onSecondaryContainer@; background-color: @secondaryContainer@; }
QToolButton[kitRole="segment"][selected="true"]:hover { background-color: @tonalHover@; }
QToolButton[kitRole="segment"]:disabled { color: @disabledText@; }

*[textColor="primary"] { color: @primary@; }
*[textColor="onSurface"] { color: @onSurface@; }
*[textColor="onSurfaceVariant"] { color: @onSurfaceVariant@; }
*[textColor="error"] { color: @error@; }
*[textColor="outline"] { color: @outline@; }
*[textColor="onPrimary"] { color: @onPrimary@; }
)QSS";

// Builds one rule per text role, matched by the name textRoleName() gives; setTextStyle writes
// that same name into the property, which keeps the two in step. A style of 14 px and weight 500
// without a colour ends as "font-size: 14px; font-weight: 500; }".
QString textStyleRules(const TextTheme &textTheme) {
  QString rules;
  // Walks the enum by number, so the roles must stay contiguous, with DisplayLarge first and
  // LabelSmall last. A role declared outside that range would get no rule, and setTextStyle with
  // it would have no visible effect.
  for (int i = static_cast<int>(TextRole::DisplayLarge); i <= static_cast<int>(TextRole::LabelSmall); ++i) {
    const auto role = static_cast<TextRole>(i);
    const TextStyle &style = textStyleOf(textTheme, role);
    // The colour goes in as a complete declaration or not at all. A role without one leaves the
    // text colour to the widget's other rules, such as its textColor property.
    rules += QStringLiteral("*[textStyle=\"%1\"] { font-size: %2px; font-weight: %3;%4 }\n")
                 .arg(textRoleName(role))
                 .arg(style.pixelSize)
                 .arg(style.weight)
                 .arg(style.color.isValid() ? QStringLiteral(" color: ") + css(style.color) + QLatin1Char(';') : QString());
  }
  return rules;
}

}  // namespace

// Builds the complete sheet and changes no state. The same theme gives the same text each time,
// because the hash is only used for lookups and never iterated; applyTheme depends on this when it
// compares the result with the sheet already set.
QString applicationStyleSheet(const Theme &theme) {
  using namespace tokens;
  const ColorScheme &c = theme.colors();
  const ComponentTheme &k = theme.components();
  const QColor white(Qt::white);
  // Only an invalid colour counts as "not set". A valid but fully transparent colour is a choice
  // of the theme and is kept.
  auto or_ = [](const QColor &value, const QColor &fallback) { return value.isValid() ? value : fallback; };
  // fromRgba keeps the alpha of the token, whereas the QColor constructor taking a QRgb would drop
  // it.
  const QColor chipBackground = or_(k.chipBackground, QColor::fromRgba(kChipBackground));
  const QColor chipLabel = or_(k.chipLabel, QColor::fromRgba(kChipLabel));
  const QColor chipSelected = or_(k.chipSelectedBackground, QColor::fromRgba(kChipSelected));
  // Without a border colour the chip still has its 1 px border, only transparent, so chips measure
  // the same in either case. In the table below, chipSelectedBorder stays transparent when this
  // alpha is 0 and otherwise takes the selected fill, which makes the edge merge with the chip.
  const QColor chipBorder = or_(k.chipBorder, QColor(Qt::transparent));
  // Border widths are whole pixels in a stylesheet; a focused border is at least 2 px wide.
  const int borderWidth = k.inputBorder.isValid() && k.inputBorder.alpha() > 0 ? std::max(1, int(k.inputBorderWidth + 0.5)) : 1;
  // Adding 0.5 before the cut rounds to the nearest pixel: 2.4 gives 2 and 2.6 gives 3. The
  // difference to borderWidth is what the focus paddings below give up: with border 1, focus 2 and
  // padding 12, the focused padding is 11, and both states put the text 13 px from the edge. If
  // the padding is smaller than the difference it stops at 0.
  const int focusWidth = std::max(2, int(k.inputFocusBorderWidth + 0.5));
  // The keys are the placeholder names of kTemplate. Hover colours come in two kinds: over a
  // transparent background withAlpha lets what lies beneath show through, while a filled control
  // needs blend, because a :hover background replaces the fill instead of being laid over it. The
  // three MinHeight values are whole declarations or empty, so the template puts no property name
  // or semicolon around them. segmentInner takes off 2 because min-height excludes the 1 px
  // borders above and below: a segment height of 40 would give 38.
  const QHash<QString, QString> values{
      {QStringLiteral("page"), css(theme.pageBackground())},
      {QStringLiteral("card"), css(or_(k.cardColor, QColor::fromRgba(kCardBackground)))},
      {QStringLiteral("divider"), css(or_(k.dividerColor, c.outlineVariant))},
      {QStringLiteral("surface"), css(c.surface)},
      {QStringLiteral("surfaceContainerLow"), css(c.surfaceContainerLow)},
      {QStringLiteral("surfaceContainer"), css(c.surfaceContainer)},
      {QStringLiteral("surfaceContainerHigh"), css(c.surfaceContainerHigh)},
      {QStringLiteral("dialogBackground"), css(or_(k.dialogBackground, c.surfaceContainerHigh))},
      {QStringLiteral("onSurface"), css(c.onSurface)},
      {QStringLiteral("onSurfaceVariant"), css(c.onSurfaceVariant)},
      {QStringLiteral("outline"), css(c.outline)},
      {QStringLiteral("outlineVariant"), css(c.outlineVariant)},
      {QStringLiteral("outlinedBorder"), css(or_(k.outlinedBorder, c.outline))},
      {QStringLiteral("primary"), css(c.primary)},
      {QStringLiteral("onPrimary"), css(c.onPrimary)},
      {QStringLiteral("inversePrimary"), css(c.inversePrimary)},
      {QStringLiteral("secondaryContainer"), css(c.secondaryContainer)},
      {QStringLiteral("onSecondaryContainer"), css(c.onSecondaryContainer)},
      {QStringLiteral("error"), css(c.error)},
      {QStringLiteral("onError"), css(c.onError)},
      {QStringLiteral("inverseSurface"), css(c.inverseSurface)},
      {QStringLiteral("onInverseSurface"), css(c.onInverseSurface)},
      {QStringLiteral("primaryHover"), css(withAlpha(c.primary, kHoverAlpha))},
      {QStringLiteral("primaryPressed"), css(withAlpha(c.primary, kPressedAlpha))},
      {QStringLiteral("primaryFilledHover"), css(blend(c.primary, c.onPrimary, kHoverAlpha))},
      {QStringLiteral("primaryFilledPressed"), css(blend(c.primary, c.onPrimary, kPressedAlpha))},
      {QStringLiteral("tonalHover"), css(blend(c.secondaryContainer, c.onSecondaryContainer, kHoverAlpha))},
      {QStringLiteral("elevatedHover"), css(blend(c.surfaceContainerLow, c.primary, kHoverAlpha))},
      {QStringLiteral("errorFilledHover"), css(blend(c.error, c.onError, kHoverAlpha))},
      {QStringLiteral("errorHover"), css(withAlpha(c.error, kHoverAlpha))},
      {QStringLiteral("onSurfaceHover"), css(withAlpha(c.onSurface, kHoverAlpha))},
      {QStringLiteral("onSurfacePressed"), css(withAlpha(c.onSurface, kPressedAlpha))},
      {QStringLiteral("inversePrimaryHover"), css(withAlpha(c.inversePrimary, kHoverAlpha))},
      {QStringLiteral("onInverseSurfaceHover"), css(withAlpha(c.onInverseSurface, kHoverAlpha))},
      {QStringLiteral("disabledText"), css(withAlpha(c.onSurface, kDisabledAlpha))},
      {QStringLiteral("disabledFill"), css(withAlpha(c.onSurface, 0x1F))},
      {QStringLiteral("disabledInputFill"), css(blend(or_(k.inputFill, white), c.onSurface, 0x0A))},
      {QStringLiteral("inputFill"), css(or_(k.inputFill, white))},
      {QStringLiteral("inputBorder"), css(or_(k.inputBorder, QColor(Qt::transparent)))},
      {QStringLiteral("inputBorderWidth"), px(borderWidth)},
      {QStringLiteral("inputFocus"), css(or_(k.inputFocusBorder, QColor::fromRgba(kInputFocusBorder)))},
      {QStringLiteral("inputFocusWidth"), px(focusWidth)},
      {QStringLiteral("selection"), css(withAlpha(c.primary, 0x4D))},
      {QStringLiteral("scrollHandle"), css(withAlpha(c.onSurface, 0x42))},
      {QStringLiteral("scrollHandleHover"), css(withAlpha(c.onSurface, 0x73))},
      {QStringLiteral("dragHandle"), css(withAlpha(c.onSurfaceVariant, 0x66))},
      {QStringLiteral("chipLabel"), css(chipLabel)},
      {QStringLiteral("chipSelectedLabel"), css(or_(k.chipSelectedLabel, white))},
      {QStringLiteral("chipBackground"), css(chipBackground)},
      {QStringLiteral("chipBorder"), css(chipBorder)},
      {QStringLiteral("chipSelected"), css(chipSelected)},
      {QStringLiteral("chipSelectedBorder"), css(chipBorder.alpha() == 0 ? chipBorder : chipSelected)},
      {QStringLiteral("chipHover"), css(blend(chipBackground, chipLabel, kHoverAlpha))},
      {QStringLiteral("chipSelectedHover"), css(blend(chipSelected, or_(k.chipSelectedLabel, white), kHoverAlpha))},
      {QStringLiteral("radiusCard"), px(k.cardRadius)},
      {QStringLiteral("radiusDialog"), px(k.dialogRadius)},
      {QStringLiteral("radiusSheet"), px(kRadiusSheet)},
      {QStringLiteral("radiusInput"), px(k.inputRadius)},
      {QStringLiteral("radiusChip"), px(k.chipRadius)},
      {QStringLiteral("radiusText"), px(k.textRadius)},
      {QStringLiteral("radiusElevated"), px(kRadiusElevatedButton)},
      {QStringLiteral("radiusFilled"), px(k.filledRadius)},
      {QStringLiteral("radiusOutlined"), px(k.outlinedRadius)},
      {QStringLiteral("radiusSegment"), px(kRadiusSegment)},
      {QStringLiteral("radiusDragHandle"), px(kRadiusDragHandle)},
      {QStringLiteral("radiusDrawer"), px(kRadiusDrawer)},
      {QStringLiteral("textPadH"), px(k.textPaddingH)},
      {QStringLiteral("textPadV"), px(k.textPaddingV)},
      {QStringLiteral("textMinHeight"), minHeight(k.textMinHeight)},
      {QStringLiteral("filledPadH"), px(k.filledPaddingH)},
      {QStringLiteral("filledPadV"), px(k.filledPaddingV)},
      {QStringLiteral("filledMinHeight"), minHeight(k.filledMinHeight)},
      {QStringLiteral("outlinedPadH"), px(k.outlinedPaddingH)},
      {QStringLiteral("outlinedMinHeight"), minHeight(k.outlinedMinHeight)},
      {QStringLiteral("elevatedPadH"), px(kElevatedButtonPaddingH)},
      {QStringLiteral("elevatedPadV"), px(kElevatedButtonPaddingV)},
      // A wider focus border takes its extra pixels from the padding, so the text does not move.
      {QStringLiteral("inputPadH"), px(k.inputPaddingH)},
      {QStringLiteral("inputPadV"), px(k.inputPaddingV)},
      {QStringLiteral("inputPadHFocus"), px(std::max(0, k.inputPaddingH - (focusWidth - borderWidth)))},
      {QStringLiteral("inputPadVFocus"), px(std::max(0, k.inputPaddingV - (focusWidth - borderWidth)))},
      {QStringLiteral("segmentInner"), px(kSegmentHeight - 2)},
  };
  // Static, so the pattern is compiled once and not at every theme change. It accepts letters
  // only: a placeholder with a digit, hyphen or underscore in its name would not match and would
  // stay in the sheet as literal text.
  static const QRegularExpression placeholder(QStringLiteral("@([A-Za-z]+)@"));
  const QString source = QString::fromUtf8(kTemplate);
  QString sheet;
  // The extra 2048 characters only save reallocations while values and text rules are added; a
  // longer sheet still grows as needed.
  sheet.reserve(source.size() + 2048);
  // End of the part of the template already copied. For "color: @error@;" the match runs from 7 to
  // 14: the loop copies the first 7 characters, adds the colour and sets last to 14, and the ";"
  // is copied after the loop.
  qsizetype last = 0;
  // Matches are searched in the template and never in the result, so an inserted value is not
  // scanned for placeholders again.
  for (auto it = placeholder.globalMatch(source); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    sheet += QStringView(source).mid(last, m.capturedStart() - last);
    const auto value = values.constFind(m.captured(1));
    // Catches a name that is in the template but not in the table, in builds with assertions.
    // Where they are compiled out, the placeholder is replaced by nothing and its declaration is
    // left without that value.
    Q_ASSERT_X(value != values.constEnd(), "applicationStyleSheet", "unknown placeholder");
    if (value != values.constEnd()) sheet += *value;
    last = m.capturedEnd();
  }
  // Copies what follows the last placeholder, including the closing braces of the final rule.
  sheet += QStringView(source).mid(last);
  // The text rules go last, and that matters: a textStyle selector weighs as much as a textColor
  // selector, and between equals the later rule wins, so a colour in the text style beats the
  // textColor property. Rules that name both a type and a property, such as the badge's, weigh
  // more and beat both.
  sheet += textStyleRules(theme.textTheme());
  return sheet;
}

// The palette serves what is drawn without a stylesheet rule: the style's own painting and widgets
// that read palette colours themselves. It takes its colours from the same scheme as the sheet, so
// a colour changed in only one of the two can make neighbouring widgets differ.
QPalette applicationPalette(const Theme &theme) {
  const ColorScheme &c = theme.colors();
  QPalette p;
  // setColor without a group sets the active, inactive and disabled groups together, so the
  // overrides for the disabled group have to come after these lines or they would be overwritten.
  p.setColor(QPalette::Window, theme.pageBackground());
  p.setColor(QPalette::WindowText, c.onSurface);
  p.setColor(QPalette::Base, QColor(Qt::white));
  p.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
  p.setColor(QPalette::Text, c.onSurface);
  p.setColor(QPalette::Button, c.surfaceContainerLow);
  p.setColor(QPalette::ButtonText, c.primary);
  p.setColor(QPalette::BrightText, c.onPrimary);
  p.setColor(QPalette::Highlight, c.primary);
  p.setColor(QPalette::HighlightedText, c.onPrimary);
  p.setColor(QPalette::Link, c.primary);
  p.setColor(QPalette::LinkVisited, c.tertiary);
  p.setColor(QPalette::ToolTipBase, c.inverseSurface);
  p.setColor(QPalette::ToolTipText, c.onInverseSurface);
  p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  p.setColor(QPalette::Light, c.surfaceContainerLowest);
  p.setColor(QPalette::Midlight, c.surfaceContainerHigh);
  p.setColor(QPalette::Mid, c.outlineVariant);
  p.setColor(QPalette::Dark, c.outline);
  p.setColor(QPalette::Shadow, c.shadow);
  // Mixed with the page background here, whereas the sheet's disabledText is onSurface with an
  // alpha and so takes on whatever lies behind the text.
  const QColor disabled = blend(theme.pageBackground(), c.onSurface, tokens::kDisabledAlpha);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabled);
  }
  // A selection in a disabled view gets the muted tone too, instead of staying in the primary
  // colour like an active one.
  p.setColor(QPalette::Disabled, QPalette::Highlight, disabled);
  return p;
}

// Makes the theme current and brings the application's style, palette, font and sheet in line with
// it. The application sheet is replaced as a whole, so rules set on the QApplication elsewhere do
// not survive this call.
void applyTheme(QApplication &app, const Theme &theme) {
  // Goes first because the calls below restyle widgets before they return: a change handler that
  // asks for the current theme then already gets the new one.
  Theme::setCurrent(theme);
  // Fusion under the one focus ring: the style draws no focus rectangles of its own. Under the
  // stylesheet app.style() is Qt's stylesheet style, so the installed one is remembered: installed
  // again, as the palette, font and sheet set again, each restyles every widget (seconds in a full
  // window, as when the one preset is chosen anew).
  static QPointer<QStyle> installed;
  // QApplication owns the style it is given and deletes it when another one is set. The QPointer
  // turns null in that case, and the next call installs a new style instead of using a dead
  // pointer.
  if (!installed) {
    // create returns null when the style is not available. The application then keeps the style it
    // has, the rest of the theme is still applied, and the next call tries again.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
      installed = new FocusRingStyle(fusion);
      QApplication::setStyle(installed);
    }
  }
  // Neither this call nor the next one is guarded here, unlike the style above, so both functions
  // have to tolerate being called at every theme change.
  FocusRing::install();
  installPlainToolTips();
  // Comes after the style, because switching the application style can set the palette back to its
  // defaults.
  const QPalette palette = applicationPalette(theme);
  if (QApplication::palette() != palette) QApplication::setPalette(palette);
  const QFont font = theme.defaultFont();
  if (QApplication::font() != font) QApplication::setFont(font);
  const QString sheet = applicationStyleSheet(theme);
  // Set last, so that the widgets it polishes already find the new palette and font. For an
  // unchanged theme the texts are equal and the costly restyling is skipped.
  if (app.styleSheet() != sheet) app.setStyleSheet(sheet);
}

// Gives one widget tree its own look, for instance to show a theme without switching to it. The
// current theme stays as it is, so code that asks for it still gets the application's. Where this
// sheet and the application's both have a rule, Qt prefers the one set nearer to the widget.
// Nothing is compared first, so every call restyles the tree.
void applyThemeTo(QWidget *scope, const Theme &theme) {
  if (!scope) return;
  scope->setPalette(applicationPalette(theme));
  scope->setFont(theme.defaultFont());
  scope->setStyleSheet(applicationStyleSheet(theme));
}

// Makes the stylesheet look at the widget's properties again; setProperty alone leaves the old
// look in place. Only this widget is handled, which is enough for the template above because none
// of its selectors depends on a parent.
void repolish(QWidget *widget) {
  // A widget that was never polished picks the properties up when it is first shown.
  if (!widget || !widget->testAttribute(Qt::WA_WState_Polished)) return;
  // The order matters: unpolish drops what the style had set up for the old property values, and
  // polish then matches the rules anew. update() schedules the repaint that shows the result.
  QStyle *style = widget->style();
  style->unpolish(widget);
  style->polish(widget);
  widget->update();
}

// Like repolish, but for a widget and its descendants at any depth, the widget itself first. Those
// not yet polished are skipped one by one and pick up their properties when first shown.
void repolishTree(QWidget *widget) {
  if (!widget) return;
  repolish(widget);
  // findChildren returns a finished list, so widgets created while the loop runs are not visited.
  for (QWidget *child : widget->findChildren<QWidget *>()) repolish(child);
}

namespace {
// Common path of the property setters below. An equal value returns early, so the setters can be
// called at every state change without restyling. A property that was never set differs even from
// false, so the first call always writes it.
void setAndRepolish(QWidget *widget, const char *name, const QVariant &value) {
  if (!widget || widget->property(name) == value) return;
  widget->setProperty(name, value);
  // Has to follow setProperty, since polishing reads the value the property has at that moment.
  repolish(widget);
}
}  // namespace

// The property constants must name the same properties as the selectors in kTemplate. A role with
// no rule there matches nothing and raises no error, so a misspelt one shows only as a missing
// look.
void setStyleRole(QWidget *widget, const QString &role) { setAndRepolish(widget, kRoleProperty, role); }
// A variant refines the rule of the widget's type. A QPushButton without one keeps the plain text
// button look, and "tonal" or "outlined" has rules for QPushButton only, while "filled" and "icon"
// have them for QToolButton as well.
void setStyleVariant(QWidget *widget, const QString &variant) { setAndRepolish(widget, kVariantProperty, variant); }
void setTextStyle(QWidget *widget, TextRole role) { setAndRepolish(widget, kTextStyleProperty, textRoleName(role)); }
// The template has rules for primary, onSurface, onSurfaceVariant, error, outline and onPrimary;
// another name leaves the colour unchanged.
void setTextColor(QWidget *widget, const QString &colorRole) { setAndRepolish(widget, kTextColorProperty, colorRole); }
// The property is a bool, which Qt turns into the text "true" or "false" when it matches
// selectors; that is why the template compares with selected="true". With false, the widget falls
// back to the rules for the unselected state.
void setSelectedProperty(QWidget *widget, bool selected) { setAndRepolish(widget, kSelectedProperty, selected); }

bool animationsEnabled() { return s_animationsEnabled; }
void setAnimationsEnabled(bool enabled) { s_animationsEnabled = enabled; }

}  // namespace veltro::kit
