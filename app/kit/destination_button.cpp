/*
 * Draws one destination as a tab or as an icon-over-label item and reports the size its bar lays
 * out. The measuring methods and the painting share textWidth, badgeWidth and labelRoom, so what
 * is reserved is also what is drawn; a change to one sum has to be made in the other. Changes of
 * destination, selection, font or width all pass through refreshTexts, which keeps the accessible
 * texts and the tooltip in step with what is shown. Choosing is left to the click signal: the
 * button does not select itself.
 */
#include "kit/destination_button.h"

#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace veltro::kit {

namespace {

constexpr int kBadgePaddingH = 4;
constexpr int kTabBadgeGap = 6;
constexpr int kItemLabelGap = 4;

// Rounds up, since a fraction cut off would leave the text too little room and elide it: an
// advance of 41.2 gives 42.
int textWidth(const QFont &font, const QString &text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QFont badgeFont() { return Theme::current().font(TextRole::LabelSmall); }

}  // namespace

DestinationButton::DestinationButton(DestinationStyle style, QWidget *parent) : QAbstractButton(parent), m_style(style) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);  // repaint the state layer on enter and leave
  setFocusPolicy(Qt::ClickFocus);  // the bar gives one destination the Tab stop
  const TextRole role = style == DestinationStyle::Tab ? TextRole::TitleSmall : TextRole::LabelMedium;
  // The stylesheet's type scale sets the font; the theme's is the same where no sheet is applied.
  setFont(Theme::current().font(role));
  setTextStyle(this, role);
  setProperty(kRoleProperty, style == DestinationStyle::Tab     ? QStringLiteral("tab")
                             : style == DestinationStyle::Rail ? QStringLiteral("rail-destination")
                                                               : QStringLiteral("bottom-destination"));
  // Across the bar every item fills it (a tab's indicator sits on the bar's edge); along it tabs and
  // rail items keep their size and bottom bar items share the width.
  if (style == DestinationStyle::Tab) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else if (style == DestinationStyle::Rail) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
}

void DestinationButton::setDestination(const Destination &destination) {
  // An update without a difference costs no relayout and no repaint.
  if (destination == m_destination) return;
  m_destination = destination;
  setText(destination.label);
  refreshTexts();
  // Label, icon and count all enter a tab's size hint, so the bar has to lay out its strip again.
  updateGeometry();
  update();
}

void DestinationButton::setSelected(bool selected) {
  if (selected == m_selected) return;
  m_selected = selected;
  setSelectedProperty(this, selected);
  refreshTexts();
  update();
}

// Empty for zero or a negative count, which is how the other methods know there is no badge; 99
// shows as it is and 100 becomes "99+".
QString DestinationButton::badgeText() const {
  if (m_destination.badge <= 0) return {};
  return m_destination.badge > 99 ? QStringLiteral("99+") : QString::number(m_destination.badge);
}

int DestinationButton::badgeWidth() const {
  const QString text = badgeText();
  if (text.isEmpty()) return 0;
  // At least as wide as high, so a narrow single digit sits in a circle and longer texts stretch
  // it to a pill.
  return std::max(tokens::kBadgeHeight, textWidth(badgeFont(), text) + 2 * kBadgePaddingH);
}

QSize DestinationButton::sizeHint() const {
  // A stylesheet's font takes effect when the widget is polished; measuring earlier could use
  // another font than the one painted.
  ensurePolished();
  const int label = textWidth(font(), m_destination.label);
  if (m_style == DestinationStyle::Tab) {
    int width = 2 * tokens::kTabPaddingH + label;
    if (m_destination.icon) width += tokens::kSmallIconSize + tokens::kTabIconGap;
    if (const int badge = badgeWidth(); badge > 0) width += kTabBadgeGap + badge;
    // A tab wanting more than the maximum is cut to it, and its label is elided when painted.
    return {std::min(width, tokens::kTabMaxWidth), tokens::kTabBarHeight - 1};
  }
  if (m_style == DestinationStyle::Rail) return {tokens::kNavigationRailWidth - 1, tokens::kNavigationRailItemHeight};
  const int width = std::max({tokens::kBottomBarItemMinWidth, label + 2 * tokens::kSpace8, tokens::kNavigationIndicatorWidth});
  return {width, tokens::kNavigationBarHeight - 1};
}

QSize DestinationButton::minimumSizeHint() const {
  // Tabs keep their size (their bar scrolls); rail and bottom bar items take the room their bar
  // has down to a minimum and elide their label below their natural width.
  switch (m_style) {
    case DestinationStyle::Tab:
      return sizeHint();
    case DestinationStyle::Rail:
      return {tokens::kNavigationIndicatorWidth + 2 * tokens::kSpace4, tokens::kNavigationRailItemHeight};
    case DestinationStyle::Bottom:
      return {tokens::kBottomBarItemMinWidth, tokens::kNavigationBarHeight - 1};
  }
  return sizeHint();
}

// For a tab this takes back what sizeHint added around the label, so at its natural width the room
// equals the label's width and nothing is elided. A tab capped at the maximum width gets less. In
// the other styles the badge lies over the icon and takes nothing from the label.
int DestinationButton::labelRoom() const {
  if (m_style != DestinationStyle::Tab) return width() - 2 * tokens::kSpace4;
  int room = width() - 2 * tokens::kTabPaddingH;
  if (m_destination.icon) room -= tokens::kSmallIconSize + tokens::kTabIconGap;
  if (const int badge = badgeWidth(); badge > 0) room -= kTabBadgeGap + badge;
  return std::max(0, room);
}

void DestinationButton::refreshTexts() {
  setAccessibleName(m_destination.label);
  QStringList description;
  if (m_selected) description << QStringLiteral("已选中");
  // Tells the real count even where the badge shows "99+": for 150 the description says 150.
  if (m_destination.badge > 0) description << QStringLiteral("数量 %1").arg(m_destination.badge);
  setAccessibleDescription(description.join(QStringLiteral("，")));
  // Only an elided label needs its full text on hover.
  setToolTip(textWidth(font(), m_destination.label) > labelRoom() ? m_destination.label : QString());
}

void DestinationButton::keyPressEvent(QKeyEvent *event) {
  // Enter chooses, like Space (the application's focus watcher does the same for every button).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
    // Holding Enter chooses once. The repeats are still accepted below, so they do not travel on
    // to a parent that might react to Enter.
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void DestinationButton::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  // Another font changes the label's width, and with it both the size hint and whether the tooltip
  // is needed.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    refreshTexts();
    updateGeometry();
  }
}

void DestinationButton::resizeEvent(QResizeEvent *event) {
  QAbstractButton::resizeEvent(event);
  // The width decides whether the label is elided, so the tooltip is checked again.
  refreshTexts();
}

void DestinationButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_style == DestinationStyle::Tab) {
    paintTab(painter);
  } else {
    paintItem(painter);
  }
}

void DestinationButton::paintTab(QPainter &painter) {
  const ColorScheme &c = Theme::current().colors();
  if (isDown() || underMouse()) painter.fillRect(rect(), withAlpha(c.onSurface, isDown() ? tokens::kPressedAlpha : tokens::kHoverAlpha));
  const QColor foreground = m_selected ? c.primary : c.onSurfaceVariant;
  const QFontMetrics metrics(font());
  const int room = labelRoom();
  const QString label = metrics.elidedText(m_destination.label, Qt::ElideRight, room);
  // Measured from the elided label, so that the group of icon, label and badge is centred as it is
  // drawn. In a tab 120 wide, a group of 80 starts at 20.
  int content = textWidth(font(), label);
  if (m_destination.icon) content += tokens::kSmallIconSize + tokens::kTabIconGap;
  const int badge = badgeWidth();
  if (badge > 0) content += kTabBadgeGap + badge;
  int x = (width() - content) / 2;
  // Kept for the indicator below, as x moves on past the icon and the label.
  const int left = x;
  if (m_destination.icon) {
    const QRectF iconRect(x, (height() - tokens::kSmallIconSize) / 2.0, tokens::kSmallIconSize, tokens::kSmallIconSize);
    paintLineIcon(painter, iconRect, *m_destination.icon, foreground);
    x += tokens::kSmallIconSize + tokens::kTabIconGap;
  }
  painter.setFont(font());
  painter.setPen(foreground);
  const int labelWidth = textWidth(font(), label);
  // One spare pixel keeps the last glyph from being cut at the edge of the rectangle.
  painter.drawText(QRect(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
  x += labelWidth;
  if (badge > 0) paintBadge(painter, QPointF(x + kTabBadgeGap, (height() - tokens::kBadgeHeight) / 2.0), true);
  if (m_selected) {
    // The indicator spans the content, rounded on top, on the bar's bottom edge.
    const qreal h = tokens::kTabIndicatorHeight;
    QPainterPath line;
    // The shape is twice as high as the indicator and runs past the bottom edge; the clip keeps
    // its upper half, which leaves the top corners round and the bottom straight. With a height of
    // 3 the shape is 6 high and 3 remain.
    line.addRoundedRect(QRectF(left, height() - h, content, h + h), h, h);
    painter.save();
    painter.setClipRect(QRectF(0, height() - h, width(), h));
    painter.fillPath(line, c.primary);
    painter.restore();
  }
}

void DestinationButton::paintItem(QPainter &painter) {
  const ColorScheme &c = Theme::current().colors();
  const QFontMetrics metrics(font());
  const int block = tokens::kNavigationIndicatorHeight + kItemLabelGap + metrics.height();
  // Centres the pill, the gap and the label as one block. In an item too low for them the block
  // starts at the top, so the label loses room before the icon does.
  const int top = std::max(0, (height() - block) / 2);
  const QRectF pill((width() - tokens::kNavigationIndicatorWidth) / 2.0, top, tokens::kNavigationIndicatorWidth,
                    tokens::kNavigationIndicatorHeight);
  const qreal radius = tokens::kRadiusNavigationIndicator;
  painter.setPen(Qt::NoPen);
  if (m_selected) {
    painter.setBrush(withAlpha(c.primary, tokens::kNavigationIndicatorAlpha));
    painter.drawRoundedRect(pill, radius, radius);
  }
  // Drawn over the selection's pill, not instead of it, so a selected item still reacts to the
  // pointer.
  if (isDown() || underMouse()) {
    painter.setBrush(withAlpha(c.onSurface, isDown() ? tokens::kPressedAlpha : tokens::kHoverAlpha));
    painter.drawRoundedRect(pill, radius, radius);
  }
  const QColor iconColor = m_selected ? c.primary : c.onSurfaceVariant;
  const QRectF iconRect(pill.center().x() - tokens::kIconSize / 2.0, pill.center().y() - tokens::kIconSize / 2.0,
                        tokens::kIconSize, tokens::kIconSize);
  if (m_destination.icon) paintLineIcon(painter, iconRect, *m_destination.icon, iconColor);
  const QRect labelRect(tokens::kSpace4, static_cast<int>(pill.bottom()) + kItemLabelGap, labelRoom(), metrics.height());
  painter.setFont(font());
  painter.setPen(m_selected ? c.primary : c.onSurfaceVariant);
  painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(m_destination.label, Qt::ElideRight, labelRect.width()));
  // The count sits on the icon's top end corner.
  if (!badgeText().isEmpty()) paintBadge(painter, QPointF(iconRect.right() - tokens::kSpace6, iconRect.top() - tokens::kSpace4), false);
}

// The anchor is the badge's top left corner, and the width comes from badgeWidth, the same value a
// tab reserves for it. Callers make sure there is a count to show.
void DestinationButton::paintBadge(QPainter &painter, const QPointF &anchor, bool tonal) {
  const ColorScheme &c = Theme::current().colors();
  // In a tab the count reads with the label (tonal); on an icon it has to stand out (error).
  const QColor fill = tonal ? (m_selected ? c.primary : c.secondaryContainer) : c.error;
  const QColor ink = tonal ? (m_selected ? c.onPrimary : c.onSecondaryContainer) : c.onError;
  const QRectF box(anchor, QSizeF(badgeWidth(), tokens::kBadgeHeight));
  // The badge sets its own font, pen and brush; restoring the painter leaves the caller's as they
  // were.
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, tokens::kBadgeHeight / 2.0, tokens::kBadgeHeight / 2.0);
  painter.setFont(badgeFont());
  painter.setPen(ink);
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, badgeText());
  painter.restore();
}

}  // namespace veltro::kit
