/*
 * Implements a clickable list row: a leading icon or widget, a title over an optional subtitle,
 * and a trailing icon, on top of QAbstractButton's click handling. The child labels let mouse
 * events through, so the row itself receives presses and hover. Icons are rendered to pixmaps by
 * `refreshColors`, which has to run again whenever an icon, its colour or the enabled state
 * changes. The card background and the press and hover tint are instead drawn afresh in
 * `paintEvent`.
 */
#include "kit/action_row.h"

#include "kit/focus_ring.h"

#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::kit {

ActionRow::ActionRow(std::optional<Icon> icon, const QString &title, const QString &subtitle, bool chevron,
                     QWidget *parent)
    : QAbstractButton(parent), m_iconKind(icon) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint the row when the pointer enters or leaves, which the hover tint in
  // `paintEvent` depends on.
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12,
                               kit::tokens::kSpace10);
  m_layout->setSpacing(kit::tokens::kSpace12);

  m_icon = new QLabel(this);
  m_icon->setFixedSize(22, 22);
  m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_icon->setVisible(icon.has_value());
  m_layout->addWidget(m_icon, 0, Qt::AlignVCenter);

  auto *texts = new QVBoxLayout();
  texts->setSpacing(2);
  m_title = new QLabel(title, this);
  m_title->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_title->setObjectName(QStringLiteral("action-row-title"));
  m_title->setWordWrap(true);
  m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
  kit::setTextStyle(m_title, kit::TextRole::BodyLarge);
  texts->addWidget(m_title);
  m_subtitle = new QLabel(subtitle, this);
  m_subtitle->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_subtitle->setObjectName(QStringLiteral("action-row-subtitle"));
  m_subtitle->setWordWrap(true);
  m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  kit::setTextStyle(m_subtitle, kit::TextRole::BodySmall);
  kit::setTextColor(m_subtitle, QStringLiteral("onSurfaceVariant"));
  m_subtitle->setVisible(!subtitle.isEmpty());
  texts->addWidget(m_subtitle);
  m_layout->addLayout(texts, 1);

  m_chevron = new QLabel(this);
  m_chevron->setFixedSize(18, 18);
  m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Clearing the kind as well as hiding the label keeps `refreshColors` from rendering an icon
  // that is not shown.
  if (!chevron) m_trailingKind.reset();
  m_chevron->setVisible(chevron);
  m_layout->addWidget(m_chevron, 0, Qt::AlignVCenter);

  // The title lives in a label and not in the button's own text, so assistive tools need the name
  // set here and again in `setTitle`.
  setAccessibleName(title);
  refreshColors();
}

// Replaces the icon with a widget the row takes over; an earlier one is deleted. Index 1 is the
// place right after the hidden icon label. Passing null empties the slot but leaves the icon
// hidden until `setIcon` is called.
void ActionRow::setLeadingWidget(QWidget *widget) {
  if (m_leading) m_leading->deleteLater();
  m_leading = widget;
  m_icon->hide();
  if (widget) {
    widget->setParent(this);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->insertWidget(1, widget, 0, Qt::AlignVCenter);
  }
}

void ActionRow::setTitle(const QString &title) {
  m_title->setText(title);
  setAccessibleName(title);
}

void ActionRow::setSubtitle(const QString &subtitle) {
  m_subtitle->setText(subtitle);
  m_subtitle->setVisible(!subtitle.isEmpty());
}

void ActionRow::setIcon(Icon icon, const QColor &color) {
  m_iconKind = icon;
  m_iconColor = color;
  // A leading widget keeps precedence: the new icon is stored and rendered but not shown beside
  // it.
  m_icon->setVisible(m_leading == nullptr);
  refreshColors();
}

void ActionRow::setTitleColorRole(const QString &role) { kit::setTextColor(m_title, role); }

void ActionRow::setTrailingIcon(std::optional<Icon> icon) {
  m_trailingKind = icon;
  m_chevron->setVisible(icon.has_value());
  refreshColors();
}

// Unlike disabling, this keeps the icons in their normal colours. Mouse events then pass through
// to what lies beneath the row, and it drops out of the tab order.
void ActionRow::setInteractive(bool interactive) {
  m_interactive = interactive;
  setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
  setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void ActionRow::setCardStyle(bool card) {
  m_card = card;
  update();
}

void ActionRow::setTitleMaxLines(int lines) {
  if (lines <= 0) {
    m_title->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  // Caps the height, so further lines are clipped without an ellipsis. With a line spacing of 20,
  // two lines give 20 * 2 + 2 = 42 pixels. The font is measured at the time of the call; zero or
  // less lifts the cap.
  m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * lines + 2);
}

QString ActionRow::title() const { return m_title->text(); }
QString ActionRow::subtitle() const { return m_subtitle->text(); }

QSize ActionRow::sizeHint() const { return m_layout->sizeHint(); }
QSize ActionRow::minimumSizeHint() const { return m_layout->minimumSize(); }

void ActionRow::refreshColors() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  if (m_iconKind) {
    // An invalid colour, such as a default QColor, stands for the theme's own icon colour.
    const QColor color = m_iconColor.isValid() ? m_iconColor : c.onSurfaceVariant;
    m_icon->setPixmap(lineIcon(*m_iconKind, color, 22).pixmap(22, 22, isEnabled() ? QIcon::Normal : QIcon::Disabled));
  }
  if (m_trailingKind) {
    m_chevron->setPixmap(lineIcon(*m_trailingKind, c.onSurfaceVariant, 18)
                             .pixmap(18, 18, isEnabled() ? QIcon::Normal : QIcon::Disabled));
  }
}

// Refuses presses on a row that is not interactive, even if a mouse event reaches it.
bool ActionRow::hitButton(const QPoint &pos) const { return m_interactive && QAbstractButton::hitButton(pos); }

void ActionRow::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  // The disabled look is baked into the pixmaps, so a repaint alone would keep the old one.
  if (event->type() == QEvent::EnabledChange) refreshColors();
}

void ActionRow::paintEvent(QPaintEvent *) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // Drawn before the early return below, so disabled and non-interactive rows keep their card. The
  // block also ends this painter before the second one begins, as a widget takes one active
  // painter at a time.
  if (m_card) {
    QPainter card(this);
    card.setRenderHint(QPainter::Antialiasing);
    card.setPen(QPen(c.outlineVariant, 1));
    card.setBrush(QColor::fromRgba(kit::tokens::kCardBackground));
    // Half a pixel inward puts the 1-pixel outline on whole pixels: the left edge runs along 0.5
    // and covers 0 to 1, where a path at 0 would lose half its width outside the widget.
    card.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::tokens::kRadiusInput,
                         kit::tokens::kRadiusInput);
  }
  if (!isEnabled() || !m_interactive) return;
  int alpha = 0;
  // Pressed is tested first because the pointer is usually over a pressed row too, and the hover
  // tint would win otherwise.
  if (isDown()) {
    alpha = kit::tokens::kPressedAlpha;
  } else if (underMouse() || (hasFocus() && FocusRing::keyboardInUse())) {
    // The focus shows as a hover only after keyboard input: a clicked row keeps no mark.
    alpha = kit::tokens::kHoverAlpha;
  }
  if (alpha == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit::withAlpha(c.onSurface, alpha));
  painter.drawRoundedRect(QRectF(rect()), kit::tokens::kRadiusInput, kit::tokens::kRadiusInput);
}

ActionRow *addActionRow(QBoxLayout *column, const ActionRowOptions &options, std::function<void()> onTap) {
  auto *row = new ActionRow(options.icon, options.title, options.subtitle, options.chevron, column->parentWidget());
  row->setObjectName(options.key);
  // The row is the connection's context, so the callback is dropped together with it. An empty
  // function is not connected, since calling one would throw.
  if (onTap) QObject::connect(row, &QAbstractButton::clicked, row, std::move(onTap));
  column->addWidget(row);
  return row;
}

}  // namespace veltro::kit
