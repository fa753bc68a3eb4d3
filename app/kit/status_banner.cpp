/*
 * Lays out an icon beside a heading above a text, and paints a rounded tinted background behind
 * them. showError and showInfo fill the labels and show the frame, clear empties and hides it, and
 * m_error carries the kind of message over to paintEvent. The icon takes its colour from the theme
 * when the message is set, the background when it is painted.
 */
#include "kit/status_banner.h"

#include "kit/icons.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::kit {

StatusBanner::StatusBanner(QWidget *parent) : QFrame(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
  row->setSpacing(kit::tokens::kSpace10);
  m_icon = new QLabel(this);
  m_icon->setFixedSize(20, 20);
  row->addWidget(m_icon, 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout();
  texts->setSpacing(2);
  m_heading = new QLabel(this);
  m_heading->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_heading->setObjectName(QStringLiteral("status-banner-heading"));
  kit::setTextStyle(m_heading, kit::TextRole::TitleSmall);
  texts->addWidget(m_heading);
  m_text = new QLabel(this);
  m_text->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_text->setObjectName(QStringLiteral("status-banner-text"));
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_text->setProperty(kit::kTextStyleProperty, kit::textRoleName(kit::TextRole::BodyMedium));
  texts->addWidget(m_text);
  row->addLayout(texts, 1);
  // Hidden until the first message, so a layout holding the banner gives it no room before that.
  hide();
}

void StatusBanner::showError(const QString &text) {
  if (text.isEmpty()) {
    clear();
    return;
  }
  m_error = true;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  m_icon->setPixmap(lineIcon(Icon::Info, c.error, 20).pixmap(20, 20));
  // Emptied as well as hidden, so heading() does not return what an earlier showInfo left.
  m_heading->clear();
  m_heading->hide();
  m_text->setText(text);
  kit::setTextColor(m_text, QStringLiteral("error"));
  setAccessibleName(text);
  show();
  // A banner already on screen gets nothing from show(); going from information to error needs
  // this repaint to change the background.
  update();
}

void StatusBanner::showInfo(const QString &heading, const QString &text) {
  m_error = false;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  m_icon->setPixmap(lineIcon(Icon::CheckCircle, c.primary, 20).pixmap(20, 20));
  m_heading->setText(heading);
  m_heading->setVisible(!heading.isEmpty());
  kit::setTextColor(m_heading, QStringLiteral("primary"));
  m_text->setText(text);
  kit::setTextColor(m_text, QStringLiteral("onSurface"));
  setAccessibleName(heading + u' ' + text);
  show();
  update();
}

void StatusBanner::clear() {
  // Back to the information kind, so isError() is false while nothing is shown.
  m_error = false;
  m_heading->clear();
  m_text->clear();
  hide();
}

QString StatusBanner::text() const { return m_text->text(); }
QString StatusBanner::heading() const { return m_heading->text(); }

void StatusBanner::paintEvent(QPaintEvent *) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The information tint is translucent, so what lies behind the banner shows through it.
  painter.setBrush(m_error ? c.errorContainer : kit::withAlpha(c.primary, 0x1F));
  painter.drawRoundedRect(QRectF(rect()), kit::tokens::kRadiusInput, kit::tokens::kRadiusInput);
}

}  // namespace veltro::kit
