/*
 * Paints a filled circle with one character or a person icon on it. The constructor and setters
 * only store state, fix the size and ask for a repaint. paintEvent looks up the theme each time,
 * so a colour left invalid takes the theme's value of that moment.
 */
#include "account/widgets/account_avatar.h"

#include "kit/icons.h"
#include "kit/theme.h"

#include <QPainter>

namespace veltro::account {

QString avatarInitial(const QString &name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("?");
  // A character beyond the 16-bit range takes two QChar units. Cutting after one would leave half
  // a pair, so "𠮷野" gives both units of "𠮷".
  const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
  return trimmed.left(length);
}

AccountAvatar::AccountAvatar(const QString &name, int radius, QWidget *parent)
    : QWidget(parent), m_initial(avatarInitial(name)), m_radius(radius) {
  setFixedSize(2 * radius, 2 * radius);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AccountAvatar::setName(const QString &name) {
  m_initial = avatarInitial(name);
  update();
}

void AccountAvatar::setRadius(int radius) {
  m_radius = radius;
  setFixedSize(2 * radius, 2 * radius);
  update();
}

void AccountAvatar::setColors(const QColor &background, const QColor &foreground) {
  m_background = background;
  m_foreground = foreground;
  update();
}

void AccountAvatar::paintEvent(QPaintEvent *) {
  const kit::Theme &theme = kit::Theme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_background.isValid() ? m_background : theme.colors().primaryContainer);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  QFont font = theme.font(kit::TextRole::TitleMedium);
  // The letter grows with the circle down to a floor: radius 30 gives 24 px, 20 gives 16, and 14
  // would give 11 but stays at 12.
  font.setPixelSize(std::max(12, m_radius * 4 / 5));
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  const QColor foreground = m_foreground.isValid() ? m_foreground : theme.colors().onPrimaryContainer;
  if (m_initial == QLatin1String("?")) {
    // No name to take a letter from: a person glyph.
    const qreal inset = m_radius * 0.45;
    kit::paintLineIcon(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), kit::Icon::Person, foreground);
    return;
  }
  painter.setPen(foreground);
  painter.drawText(rect(), Qt::AlignCenter, m_initial);
}

}  // namespace veltro::account
