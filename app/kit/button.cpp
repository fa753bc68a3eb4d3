/*
 * Maps button variants and sizes to style names and heights, and lays out and paints the button's
 * icon and label itself over the stylesheet's bevel. sizeHint, contentLeft and paintEvent share
 * one measure of the content: rounded-up text advance, icon width, gap and horizontal padding. A
 * change to one of them has to be made in the others, or labels get elided or start off centre.
 * The busy state leaves the bevel and puts a child ring over it.
 */
#include "kit/button.h"

#include "kit/app_style.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace veltro::kit {

QString buttonVariantName(ButtonVariant variant) {
  switch (variant) {
    case ButtonVariant::Filled: return QStringLiteral("filled");
    case ButtonVariant::Tonal: return QStringLiteral("tonal");
    case ButtonVariant::Outlined: return QStringLiteral("outlined");
    case ButtonVariant::Text: return QStringLiteral("text");
    case ButtonVariant::Icon: return QStringLiteral("icon");
    case ButtonVariant::Elevated: return QStringLiteral("elevated");
    case ButtonVariant::Danger: return QStringLiteral("danger");
    case ButtonVariant::DangerText: return QStringLiteral("danger-text");
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new variant lacks a name.
  return QStringLiteral("text");
}

int buttonHeight(ButtonSize size) {
  switch (size) {
    case ButtonSize::Small: return tokens::kButtonSmallHeight;
    case ButtonSize::Medium: return tokens::kButtonMinHeight;
    case ButtonSize::Large: return tokens::kButtonLargeHeight;
  }
  return tokens::kButtonMinHeight;
}

Button::Button(const QString &text, ButtonVariant variant, QWidget *parent) : QPushButton(text, parent), m_variant(variant) {
  // Inside a QDialog a push button is auto-default from the start, and Enter could then press
  // whichever one has the focus.
  setAutoDefault(false);
  setAccessibleName(text);
  setIconSize(QSize(tokens::kButtonIconSize, tokens::kButtonIconSize));
  setProperty(kVariantProperty, buttonVariantName(variant));
  setMinimumHeight(buttonHeight(m_size));
}

void Button::setVariant(ButtonVariant variant) {
  m_variant = variant;
  setStyleVariant(this, buttonVariantName(variant));
  updateGeometry();
}

void Button::setSize(ButtonSize size) {
  m_size = size;
  setMinimumHeight(buttonHeight(size));
  updateGeometry();
}

void Button::setBusy(bool busy) {
  // An unchanged state returns before setEnabled, so setBusy(false) on a button that was never
  // busy does not enable a disabled one.
  if (busy == m_busy) return;
  m_busy = busy;
  // The ring is built on the first busy call and kept as a child; later calls only show or hide
  // it. Its colour is picked here, from the variant at that moment.
  if (busy && !m_ring) {
    const bool onAccent = m_variant == ButtonVariant::Filled || m_variant == ButtonVariant::Danger;
    m_ring = new ProgressRing(tokens::kButtonIconSize, this,
                              onAccent ? Theme::current().colors().onPrimary : QColor());
    auto *centre = new QHBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(m_ring, 0, Qt::AlignCenter);
  }
  if (m_ring) m_ring->setVisible(busy);
  setEnabled(!busy);
  update();
}

QSize Button::sizeHint() const {
  // The stylesheet may change the font, so it has to be applied before the text is measured.
  ensurePolished();
  // The label and icon with the kit's gap, inside the bevel the stylesheet draws.
  const QFontMetrics fm = fontMetrics();
  // Rounded up because the advance is fractional: a label 41.2 px wide needs 42, and 41 would
  // elide it.
  int contentWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
  int contentHeight = fm.height();
  if (!icon().isNull()) {
    contentWidth += iconSize().width() + (text().isEmpty() ? 0 : tokens::kButtonIconGap);
    contentHeight = std::max(contentHeight, iconSize().height());
  }
  QStyleOptionButton option;
  initStyleOption(&option);
  const QSize bevel = style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(contentWidth, contentHeight), this);
  // The styled bevel does not always count its paddings in; the label's room is kept here.
  const int width = std::max(bevel.width(), contentWidth + 2 * horizontalPadding() + 2);
  return QSize(width, std::max(bevel.height(), buttonHeight(m_size))).expandedTo(minimumSize());
}

QSize Button::minimumSizeHint() const { return sizeHint(); }

int Button::horizontalPadding() const {
  return m_variant == ButtonVariant::Icon ? tokens::kSpace8 : tokens::kTextButtonPaddingH;
}

int Button::contentLeft() const {
  const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
  const bool hasIcon = !icon().isNull();
  const int total = (hasIcon ? iconSize().width() : 0) + (hasIcon && !text().isEmpty() ? tokens::kButtonIconGap : 0) +
                    textWidth;
  const int room = width() - 2 * horizontalPadding();
  // Centres the content in the padded room, but never starts left of the padding. With a padding
  // of 12, a width of 200 leaves 176; content of 100 starts at 12 + 38 = 50, while content of 190
  // starts at 12.
  return horizontalPadding() + std::max(0, (room - total) / 2);
}

void Button::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  // The ring is a child widget and paints itself, so only the bevel is drawn here.
  if (m_busy) return;

  // Centred in the whole button: the stylesheet's paddings are even on both sides, and the size
  // hint gave the label its room already (the contents rect of a styled button is narrower than
  // what its size hint counted on).
  const QRect content = rect().adjusted(horizontalPadding(), 0, -horizontalPadding(), 0);
  painter.setFont(font());
  const QFontMetrics fm = fontMetrics();
  const bool hasIcon = !icon().isNull();
  const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
  const int gap = hasIcon && !text().isEmpty() ? tokens::kButtonIconGap : 0;
  const int iconWidth = hasIcon ? iconSize().width() : 0;
  int x = contentLeft();
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
  if (hasIcon) {
    const QRect iconRect(x, content.top() + (content.height() - iconSize().height()) / 2, iconSize().width(),
                         iconSize().height());
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    x += iconWidth + gap;
  }
  if (!text().isEmpty()) {
    // QRect::right() is the last pixel inside, hence the + 1: content from 12 to 187 with x at 50
    // leaves 138 px.
    const int room = content.right() - x + 1;
    painter.setPen(palette().color(group, QPalette::ButtonText));
    // A label that does not fit is elided, never cut; one that fits is drawn whole (its advance is
    // rounded, so eliding against it exactly would drop the last glyph).
    const QString label = textWidth <= room ? text() : fm.elidedText(text(), Qt::ElideRight, room);
    // The rectangle is at least as wide as the measured text plus 2, so rounding cannot clip the
    // last glyph.
    painter.drawText(QRect(x, content.top(), std::max(room, textWidth) + 2, content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
  }
}

QToolButton *makeCloseButton(const QString &objectName, const QString &tooltip, QWidget *parent) {
  auto *close = new QToolButton(parent);
  close->setObjectName(objectName);
  close->setProperty(kVariantProperty, QStringLiteral("icon"));
  close->setIcon(lineIcon(Icon::Close, Theme::current().colors().onSurfaceVariant, 20));
  close->setIconSize(QSize(20, 20));
  close->setToolTip(tooltip);
  close->setAccessibleName(tooltip);
  setDismissControl(close);
  return close;
}

}  // namespace veltro::kit
