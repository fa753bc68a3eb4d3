/*
 * Lays out a header with the account button on the left and the commands, a divider and the unit
 * name on the right. The constructor builds the row once; after that only the width changes it, as
 * each resize runs applyWidth to choose spacings and sizes and to cut the unit name to the room
 * left. The account button cuts its own two lines in the same way. Both keep the uncut text in a
 * "fullText" property, so a shortened text can grow back when the window widens.
 */
#include "shell/widgets/windows_business_header.h"

#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

// Exclusive limit: 699 px is compact, 700 px is not.
constexpr int kCompactBelow = 700;
// Inclusive limit: 1000 px gets the wide padding, 999 px does not. Widths from 700 to 999 combine
// the full account button with the narrow padding.
constexpr int kWidePaddingFrom = 1000;

// Makes a one-colour text label that a layout may squeeze below its text width; cutting the text
// to fit is left to the caller.
QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  QFont font = kit::Theme::current().defaultFont();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  l->setFont(font);
  QPalette palette = l->palette();
  palette.setColor(QPalette::WindowText, color);
  l->setPalette(palette);
  l->setMinimumWidth(0);
  // Ignoring the width hint means the text does not set a minimum width for the row.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

// The account button: avatar, title above subtitle, chevron; flat with a hover highlight.
class AccountButton : public QAbstractButton {
 public:
  AccountButton(const QString &title, const QString &subtitle, QWidget *parent) : QAbstractButton(parent) {
    const kit::ColorScheme &c = kit::Theme::current().colors();
    setObjectName(QStringLiteral("enterprise-account-menu"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(kit::tokens::kWindowsBusinessHeaderAccountMenuMinHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::tokens::kSpace4, 0, kit::tokens::kSpace4, 0);
    row->setSpacing(0);
    // This label carries only the letter; the circle behind it is drawn by paintEvent at the
    // label's position.
    auto *avatar = new QLabel(WindowsBusinessHeader::avatarLetter(title), this);
    avatar->setObjectName(QStringLiteral("enterprise-account-avatar"));
    avatar->setFixedSize(kit::tokens::kAvatarSmallSize, kit::tokens::kAvatarSmallSize);
    avatar->setAlignment(Qt::AlignCenter);
    QFont avatarFont = kit::Theme::current().defaultFont();
    avatarFont.setPixelSize(16);
    avatarFont.setWeight(QFont::DemiBold);
    avatar->setFont(avatarFont);
    // Here and on the texts and the chevron below, mouse events pass through to the button;
    // otherwise a click on a child would not press it.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette avatarPalette = avatar->palette();
    avatarPalette.setColor(QPalette::WindowText, c.onPrimaryContainer);
    avatar->setPalette(avatarPalette);
    m_avatar = avatar;
    row->addWidget(avatar);
    row->addSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    auto *titleLabel = label(WindowsBusinessHeader::shownTitle(title), 16, QFont::Bold, c.onSurface, this);
    titleLabel->setObjectName(QStringLiteral("enterprise-account-title"));
    auto *subtitleLabel = label(subtitle, 12, QFont::Normal, c.onSurfaceVariant, this);
    subtitleLabel->setObjectName(QStringLiteral("enterprise-account-subtitle"));
    for (QLabel *l : {titleLabel, subtitleLabel}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = titleLabel;
    m_subtitle = subtitleLabel;
    // Equal stretches above and below keep the two lines together in the middle of the height.
    texts->addStretch(1);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(10);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(shellIcon(ShellIcon::ExpandMore, c.onSurface, 18).pixmap(18, 18));
    chevron->setFixedSize(kit::tokens::kSmallIconSize, kit::tokens::kSmallIconSize);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    // The button has no text of its own, as its title lives in a child label, so the name for
    // assistive tools is set by hand.
    setAccessibleName(WindowsBusinessHeader::shownTitle(title));
  }

  void resizeEvent(QResizeEvent *event) override {
    QAbstractButton::resizeEvent(event);
    // One line each, cut with an ellipsis.
    for (QLabel *l : {m_title, m_subtitle}) {
      // On the first resize the label still holds the whole text, which is saved in the property.
      // Later the label may hold a shortened text, so the property is read instead; cutting from
      // the label again would lose characters for good.
      const QString full = l->property("fullText").toString().isEmpty() ? l->text() : l->property("fullText").toString();
      l->setProperty("fullText", full);
      l->setText(l->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, l->width())));
    }
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const kit::ColorScheme &c = kit::Theme::current().colors();
    if (underMouse() || isDown()) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 6, 6);
      painter.fillPath(path, kit::withAlpha(c.onSurface, kit::tokens::kHoverAlpha));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.primaryContainer);
    // A parent paints before its children, so the avatar's letter ends up on top of this circle.
    painter.drawEllipse(QRectF(m_avatar->geometry()));
  }

 private:
  QLabel *m_avatar = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
};

}  // namespace

// ---- WindowsHeaderCommand ----

WindowsHeaderCommand::WindowsHeaderCommand(const QString &label, ShellIcon icon, std::function<void()> onPressed,
                                           bool showLabel, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_icon(icon), m_onPressed(std::move(onPressed)), m_showLabel(showLabel) {
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // The font has to be set before setShowLabel runs at the end, because sizeHint measures the
  // label with it.
  setFont(kit::Theme::current().font(kit::TextRole::LabelLarge));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_onPressed) m_onPressed();
  });
  setShowLabel(showLabel);
}

// Switches between the icon with its label and the bare icon. The size is fixed, so it has to be
// worked out again on each switch.
void WindowsHeaderCommand::setShowLabel(bool showLabel) {
  m_showLabel = showLabel;
  // The painted label is also the button's text, so that it is not taken for an icon-only button.
  setText(showLabel ? m_label : QString());
  // The tooltip names the command only while its label is not painted.
  setToolTip(showLabel ? QString() : m_label);
  setFixedSize(sizeHint());
  update();
}

QSize WindowsHeaderCommand::sizeHint() const {
  if (!m_showLabel) return QSize(40, 40);
  // Left padding, icon, gap, text and right padding: a label 60 px wide gives 52 + 60 = 112 px.
  // paintEvent uses the same numbers, so the two have to change together.
  return QSize(12 + 20 + 8 + fontMetrics().horizontalAdvance(m_label) + 12, 36);
}

void WindowsHeaderCommand::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  if (m_hovered || isDown()) {
    QPainterPath path;
    if (m_showLabel) {
      path.addRoundedRect(QRectF(rect()), 6, 6);
    } else {
      path.addEllipse(QRectF(rect()));
    }
    painter.fillPath(path, kit::withAlpha(c.primary, kit::tokens::kHoverAlpha));
  }
  if (!m_showLabel) {
    // 10 + 20 + 10 fills the 40 px square of the bare icon.
    paintShellIcon(painter, QRectF(10, 10, 20, 20), m_icon, c.onSurfaceVariant);
    return;
  }
  paintShellIcon(painter, QRectF(12, (height() - 20) / 2.0, 20, 20), m_icon, c.primary);
  painter.setPen(c.primary);
  painter.setFont(font());
  // The text starts at 12 + 20 + 8 = 40, and taking 52 off the width keeps 12 px free on the
  // right.
  painter.drawText(QRect(40, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

void WindowsHeaderCommand::enterEvent(QEnterEvent *event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void WindowsHeaderCommand::leaveEvent(QEvent *event) {
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// ---- WindowsBusinessHeader ----

QString WindowsBusinessHeader::shownTitle(const QString &title) {
  const QString trimmed = title.trimmed();
  // A title of nothing but spaces counts as empty. The result is therefore never empty, which
  // avatarLetter depends on.
  return trimmed.isEmpty() ? QStringLiteral("当前账户") : trimmed;
}

QString WindowsBusinessHeader::avatarLetter(const QString &title) {
  const QString shown = shownTitle(title);
  // Cuts at whole visible characters, not at UTF-16 units. An "e" followed by a combining accent
  // is two units, so the boundary is 2 and both are kept; a surrogate pair is not split either.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
  const qsizetype end = finder.toNextBoundary();
  // toNextBoundary gives -1 when it finds no boundary; the first unit is used then.
  return shown.left(end > 0 ? end : 1);
}

WindowsBusinessHeader::WindowsBusinessHeader(const QString &title, const QString &subtitle, const QString &unitName,
                                             const QString &accountTooltip, std::function<void()> onAccountPressed,
                                             const QList<QWidget *> &commands, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("windows-business-header"));
  // The extra height lies below kBarHeight, where paintEvent draws the bottom line.
  setFixedHeight(kBarHeight + kit::tokens::kWindowsBusinessHeaderHeightExtra);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  m_row = new QHBoxLayout(this);
  m_row->setContentsMargins(kit::tokens::kSpace24, 0, kit::tokens::kSpace24, kit::tokens::kSpace1);
  m_row->setSpacing(0);
  auto *account = new AccountButton(title, subtitle, this);
  account->setToolTip(accountTooltip);
  connect(account, &QAbstractButton::clicked, this, [onAccountPressed] {
    if (onAccountPressed) onAccountPressed();
  });
  m_account = account;
  m_row->addWidget(account);
  m_row->addSpacing(12);
  // The stretch takes the spare width and pushes everything after it to the right edge.
  m_row->addStretch(1);
  m_commands = new QHBoxLayout;
  m_commands->setSpacing(kit::tokens::kSpace4);
  for (QWidget *command : commands) {
    // Null entries are skipped. m_hasCommands becomes true only when a command was really placed;
    // it decides whether the divider shows and whether applyWidth counts it.
    if (!command) continue;
    command->setParent(this);
    m_commands->addWidget(command);
    m_hasCommands = true;
  }
  m_row->addLayout(m_commands);
  m_dividerBox = new QWidget(this);
  auto *dividerLayout = new QHBoxLayout(m_dividerBox);
  dividerLayout->setContentsMargins(kit::tokens::kSpace20, 0, kit::tokens::kSpace20, 0);
  m_divider = new QFrame(m_dividerBox);
  m_divider->setFixedSize(kit::tokens::kWindowsBusinessHeaderDividerWidth,
                          kit::tokens::kWindowsBusinessHeaderDividerHeight);
  // The divider is a plain filled rectangle: the fill uses the palette's Window colour, set just
  // below.
  m_divider->setAutoFillBackground(true);
  QPalette dividerPalette = m_divider->palette();
  dividerPalette.setColor(QPalette::Window, kit::withAlpha(c.outlineVariant, static_cast<int>(0.6 * 255)));
  m_divider->setPalette(dividerPalette);
  dividerLayout->addWidget(m_divider);
  m_dividerBox->setVisible(m_hasCommands);
  m_row->addWidget(m_dividerBox);
  m_unit = label(unitName, 15, QFont::Normal, c.onSurface, this);
  m_unit->setObjectName(QStringLiteral("windows-unit-name"));
  m_unit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_unit->setToolTip(unitName);
  // Stored before the applyWidth call below, which reads the unit name from this property and not
  // from the label.
  m_unit->setProperty("fullText", unitName);
  // Replaces the ignored width hint set by label(), so that the unit name asks for the width of
  // its text next to the stretch.
  m_unit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  m_unit->setMaximumWidth(kit::tokens::kWindowsBusinessHeaderUnitMaxWidth);
  m_row->addWidget(m_unit, 0);
  applyWidth(width());
}

void WindowsBusinessHeader::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  applyWidth(width());
}

// Fits the row to the given width. At 650 px the padding is 12, the gap 8 and the unit font 13 px;
// at 800 px they are 12, 20 and 15; at 1200 px 24, 20 and 15.
void WindowsBusinessHeader::applyWidth(int width) {
  m_compact = width < kCompactBelow;
  const int padding = width >= kWidePaddingFrom ? 24 : 12;
  m_row->setContentsMargins(padding, 0, padding, kit::tokens::kSpace1);
  // Has to come before the sum below, which reads the account button's width.
  m_account->setFixedWidth(m_compact ? kit::tokens::kWindowsBusinessHeaderAccountCompactWidth
                                     : kit::tokens::kWindowsBusinessHeaderAccountWidth);
  const int gap = m_compact ? 8 : 20;
  m_dividerBox->layout()->setContentsMargins(gap, 0, gap, 0);
  QFont unitFont = m_unit->font();
  unitFont.setPixelSize(m_compact ? 13 : 15);
  // Set before the text is measured, so that the cut uses the metrics of the new size.
  m_unit->setFont(unitFont);
  const QString full = m_unit->property("fullText").toString();
  // What is left for the unit name after both paddings, the account button, the 12 px behind it,
  // the divider with its gaps and the commands. At 1200 px with commands, 1200 - 48 - 12 - 41
  // leaves 1099 px for account, commands and unit name together. The floor of 40 keeps the result
  // positive in a very narrow window.
  const int available = std::max(40, width - 2 * padding - m_account->width() - 12 - (m_hasCommands ? 2 * gap + 1 : 0) -
                                         m_commands->sizeHint().width());
  // The label's maximum width also limits the text, so a long name is cut with an ellipsis even
  // when there is more room.
  m_unit->setText(m_unit->fontMetrics().elidedText(full, Qt::ElideRight, std::min(available, m_unit->maximumWidth())));
}

void WindowsBusinessHeader::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  painter.fillRect(QRect(0, 0, width(), kBarHeight), c.surface);
  // The line is 1 px high and starts right below the surface, at y = kBarHeight.
  painter.fillRect(QRect(0, kBarHeight, width(), 1), kit::withAlpha(c.outlineVariant, 0x80));
}

}  // namespace veltro::shell
