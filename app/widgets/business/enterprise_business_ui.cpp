/*
 * Builds three themed widgets: a rounded card with a heading and a body, a painted status pill,
 * and a caption above a value. Fonts and muted text colours are read from the theme at
 * construction, the card's background at each repaint. The card's padding follows the width of its
 * window: the constructor sets a first value, then showEvent starts watching the window so that
 * later resizes arrive through the event filter.
 */
#include "widgets/business/enterprise_business_ui.h"

#include "widgets/kit/flow_layout.h"
#include "widgets/kit/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// A scheme may leave the variant colour unset, which shows as an invalid QColor; the plain surface
// text colour then takes its place.
QColor mutedText() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  return colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
}

QFont pixelFont(int pixelSize, int weight = 400) {
  QFont font = kit::Theme::current().defaultFont();
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// Edits a copy of the label's own palette and sets it back, so the roles other than these two keep
// their colours.
void setTextColor(QLabel *label, const QColor &color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

}  // namespace

// The limit itself counts as wide: a window exactly kEnterpriseCompactBelow wide gets 24, one
// pixel less gets 16.
int enterprisePadding(int windowWidth) { return windowWidth >= kEnterpriseCompactBelow ? 24 : 16; }

// --- EnterpriseSection ---

EnterpriseSection::EnterpriseSection(const QString &title, QWidget *child, const std::optional<QString> &subtitle,
                                     QWidget *trailing, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("enterprise-section"));
  m_layout = new QVBoxLayout(this);
  m_layout->setSpacing(0);

  auto *heading = new QWidget(this);
  auto *flow = new kit::FlowLayout(heading, 12, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  m_title = new QLabel(title, heading);
  m_title->setObjectName(QStringLiteral("enterprise-section-title"));
  m_title->setWordWrap(true);
  QFont titleFont = kit::Theme::current().font(kit::TextRole::TitleMedium);
  titleFont.setWeight(QFont::DemiBold);
  m_title->setFont(titleFont);
  flow->addWidget(m_title);
  if (trailing) flow->addWidget(trailing);
  m_layout->addWidget(heading);

  // Without a subtitle both the label and its 6 pixel gap are left out; an empty string that is
  // present still creates them.
  if (subtitle) {
    m_layout->addSpacing(6);
    m_subtitle = new QLabel(*subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("enterprise-section-subtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(pixelFont(13));
    setTextColor(m_subtitle, mutedText());
    m_layout->addWidget(m_subtitle);
  }
  m_layout->addSpacing(16);
  if (child) m_layout->addWidget(child);
  updatePadding();
}

// Measures the window, not the card, so cards side by side in one window get equal padding. A card
// that is itself the window uses its own width. Needs m_layout to exist already.
void EnterpriseSection::updatePadding() {
  QWidget *top = window();
  m_padding = enterprisePadding(top && top != this ? top->width() : width());
  m_layout->setContentsMargins(m_padding, m_padding, m_padding, m_padding);
}

void EnterpriseSection::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  QWidget *top = window();
  // The window can change between shows, for example after the card gets a new parent. The filter
  // then moves from the old window to the new one; a repeated show in the same window skips this.
  if (top != m_window) {
    if (m_window) m_window->removeEventFilter(this);
    m_window = top;
    if (m_window && m_window != this) m_window->installEventFilter(this);
  }
  updatePadding();
}

bool EnterpriseSection::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window && event->type() == QEvent::Resize) updatePadding();
  // The filter only watches: the base answer lets the resize travel on to the window itself.
  return QWidget::eventFilter(watched, event);
}

void EnterpriseSection::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  QColor background = colors.surfaceContainerLowest.isValid() ? colors.surfaceContainerLowest : colors.surface;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.fillPath(path, background);
}

// --- EnterpriseStatus ---

EnterpriseStatus::EnterpriseStatus(const QString &label, bool warning, const std::optional<QColor> &color,
                                   QWidget *parent)
    : QWidget(parent), m_label(label) {
  setObjectName(QStringLiteral("enterprise-status"));
  // A valid colour wins over the warning flag; an invalid one counts as absent, so the flag then
  // decides.
  if (color && color->isValid()) {
    m_text = *color;
    m_background = *color;
    // Scales the colour's own alpha instead of replacing it: an opaque colour gets a 0.10
    // background, a half transparent one 0.05.
    m_background.setAlphaF(color->alphaF() * 0.10);
  } else if (warning) {
    m_background = QColor::fromRgba(kWarningBackground);
    m_text = QColor::fromRgba(kWarningText);
  } else {
    m_background = QColor::fromRgba(kNormalBackground);
    m_text = QColor::fromRgba(kNormalText);
  }
  setFont(pixelFont(12));
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize EnterpriseStatus::sizeHint() const {
  const QFontMetrics metrics(font());
  // The extra 18 and 8 are the side insets (9 + 9) and top and bottom insets (4 + 4) of
  // paintEvent, so both places must change together. A 40 pixel wide text gives a 58 pixel wide
  // pill.
  return {metrics.horizontalAdvance(m_label) + 18, metrics.height() + 8};
}

void EnterpriseStatus::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 6, 6);
  painter.fillPath(path, m_background);
  painter.setPen(m_text);
  painter.setFont(font());
  painter.drawText(rect().adjusted(9, 4, -9, -4), Qt::AlignCenter, m_label);
}

// --- EnterpriseFact ---

EnterpriseFact::EnterpriseFact(const QString &label, const QString &value, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("enterprise-fact"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(4);
  auto *caption = new QLabel(label, this);
  caption->setObjectName(QStringLiteral("enterprise-fact-label"));
  caption->setFont(pixelFont(12));
  caption->setWordWrap(true);
  setTextColor(caption, mutedText());
  layout->addWidget(caption, 0, Qt::AlignLeft);
  m_value = new QLabel(value.isEmpty() ? QStringLiteral("未记录") : value, this);
  m_value->setObjectName(QStringLiteral("enterprise-fact-value"));
  m_value->setFont(pixelFont(14));
  m_value->setWordWrap(true);
  // Plain text keeps a value that contains markup characters from being rendered as rich text.
  m_value->setTextFormat(Qt::PlainText);
  m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(m_value);
}

}  // namespace veltro::business
