/*
 * Builds a rounded notice row from child labels and paints its background itself. The constructor
 * creates the icon and text labels and then fills them through setMessage, which can be called
 * again later to swap icon, text and error state in place. The title label exists only after the
 * first non-empty setTitle, so code touching it checks for null. Both setters rebuild the
 * accessible name from title and text.
 */
#include "kit/message_band.h"

#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::kit {

MessageBand::MessageBand(Icon icon, const QString &text, bool error, QWidget *parent) : QFrame(parent) {
  m_row = new QHBoxLayout(this);
  QHBoxLayout *layout = m_row;
  layout->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12,
                             kit::tokens::kSpace10);
  layout->setSpacing(kit::tokens::kSpace10);
  m_icon = new QLabel(this);
  m_icon->setFixedSize(20, 20);
  layout->addWidget(m_icon, 0, Qt::AlignTop);
  m_text = new QLabel(this);
  m_text->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_text->setObjectName(QStringLiteral("message-band-text"));
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  kit::setTextStyle(m_text, kit::TextRole::BodyMedium);
  layout->addWidget(m_text, 1);
  // Comes last because it writes to the icon and text labels, which must exist by then.
  setMessage(icon, text, error);
}

void MessageBand::setMessage(Icon icon, const QString &text, bool error) {
  m_error = error;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  m_icon->setPixmap(lineIcon(icon, error ? c.error : c.onSurfaceVariant, 20).pixmap(20, 20));
  m_text->setText(text);
  const QString role = error ? QStringLiteral("error") : QStringLiteral("onSurfaceVariant");
  kit::setTextColor(m_text, role);
  if (m_title) kit::setTextColor(m_title, role);
  setAccessibleName(title().isEmpty() ? text : title() + u'\n' + text);
  // The background colour depends on m_error, which is read only while painting, so a changed flag
  // needs a repaint.
  update();
}

void MessageBand::addTrailing(QWidget *widget) {
  widget->setParent(this);
  m_row->addWidget(widget, 0, Qt::AlignVCenter);
  // The action makes the band taller than one line: the icon keeps to the text's middle.
  m_row->setAlignment(m_icon, Qt::AlignVCenter);
}

void MessageBand::setTitle(const QString &title) {
  if (!m_title && title.isEmpty()) return;
  if (!m_title) {
    // Made on the first title only: a band without one keeps its text straight in the row.
    const int at = m_row->indexOf(m_text);
    // The text leaves the row and returns inside a column at the same index with the same stretch
    // of 1: with icon 0, text 1 and an action 2, the column goes in at 1 and the action stays
    // last.
    m_row->removeWidget(m_text);
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(kit::tokens::kSpace2);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(m_titleName);
    m_title->setWordWrap(true);
    kit::setTextStyle(m_title, kit::TextRole::TitleSmall);
    kit::setTextColor(m_title, m_error ? QStringLiteral("error") : QStringLiteral("onSurfaceVariant"));
    lines->addWidget(m_title);
    lines->addWidget(m_text);
    m_row->insertLayout(at, lines, 1);
  }
  m_title->setText(title);
  // An empty title hides the label but keeps it, so a later title reuses it.
  m_title->setVisible(!title.isEmpty());
  setAccessibleName(title.isEmpty() ? m_text->text() : title + u'\n' + m_text->text());
}

// The name is stored as well, so it can be set before the label exists.
void MessageBand::setTitleObjectName(const QString &name) {
  m_titleName = name;
  if (m_title) m_title->setObjectName(name);
}

// Tests isHidden rather than isVisible, so a title set before the band is shown still counts.
QString MessageBand::title() const { return m_title && !m_title->isHidden() ? m_title->text() : QString(); }

QString MessageBand::text() const { return m_text->text(); }

void MessageBand::setTextObjectName(const QString &name) { m_text->setObjectName(name); }

void MessageBand::paintEvent(QPaintEvent *) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_error ? c.errorContainer : c.surfaceContainerHigh);
  painter.drawRoundedRect(QRectF(rect()), kit::tokens::kRadiusInput, kit::tokens::kRadiusInput);
}

}  // namespace veltro::kit
