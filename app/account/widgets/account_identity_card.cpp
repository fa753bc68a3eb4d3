/*
 * Shows one account as a card, built once in the constructor from the data moved into m_data. The
 * compact form is a plain row; the full form adds a badge and a grid header that has a narrow and
 * a wide arrangement. The text accessors supply the fallbacks and decide what is left out. Each
 * resize goes through arrangeHeader, which moves widgets only when the width crosses the limit,
 * and paintEvent draws a background for the full form alone.
 */
#include "account/widgets/account_identity_card.h"

#include "account/widgets/account_avatar.h"
#include "kit/action_row.h"
#include "kit/app_style.h"
#include "kit/group_card.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltro::account {

namespace {


// The look is set through dynamic properties that name a text role and a colour role, not through
// a font or palette. An empty color leaves the colour property unset.
QLabel *label(const QString &text, kit::TextRole role, const QString &color, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setProperty(kit::kTextStyleProperty, kit::textRoleName(role));
  if (!color.isEmpty()) l->setProperty(kit::kTextColorProperty, color);
  return l;
}

}  // namespace

AccountIdentityCard::AccountIdentityCard(AccountIdentityCardData data, QWidget *parent)
    : QWidget(parent), m_data(std::move(data)) {
  setObjectName(QStringLiteral("account-identity-card"));
  const bool compact = m_data.compact;
  const kit::ColorScheme &c = kit::Theme::current().colors();

  auto *column = new QVBoxLayout(this);
  const int pad = compact ? kit::tokens::kSpace4 : kit::tokens::kSpace16;
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(compact ? kit::tokens::kSpace8 : kit::tokens::kSpace12);

  // Signed out there is nobody to draw: the avatar shows the person glyph, not "尚" of "尚未登录".
  m_avatar = new AccountAvatar(m_data.signedIn ? displayName() : QString(), compact ? 20 : 30, this);
  m_avatar->setObjectName(QStringLiteral("account-identity-avatar"));
  m_name = label(displayName(), compact ? kit::TextRole::TitleMedium : kit::TextRole::HeadlineSmall, QString(), this);
  m_name->setObjectName(QStringLiteral("account-identity-name"));
  m_phone = label(phoneLine(), kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"), this);
  m_phone->setObjectName(QStringLiteral("account-identity-phone"));
  // A hidden label takes no room in the layout, so the card closes up when there is no phone to
  // show.
  m_phone->setVisible(!phoneLine().isEmpty());

  if (compact) {
    auto *row = new QHBoxLayout();
    row->setSpacing(kit::tokens::kSpace12);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(kit::tokens::kSpace2);
    texts->addWidget(m_name);
    texts->addWidget(m_phone);
    row->addLayout(texts, 1);
    column->addLayout(row);
  } else {
    m_badge = label(QStringLiteral("当前账户"), kit::TextRole::LabelMedium, QStringLiteral("primary"), this);
    m_badge->setObjectName(QStringLiteral("account-identity-badge"));
    // label() turns wrapping on. The badge has to stay on one line and, with the Maximum policy,
    // no wider than its text, or its background would stretch across the column.
    m_badge->setWordWrap(false);
    m_badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    kit::setStyleRole(m_badge, QStringLiteral("badge"));
    // Bold beyond the type scale: the name carries its own font instead of a textStyle.
    m_name->setProperty(kit::kTextStyleProperty, QVariant());
    QFont font = kit::Theme::current().font(kit::TextRole::HeadlineSmall);
    font.setWeight(QFont::Bold);
    m_name->setFont(font);
    m_header = new QGridLayout();
    m_header->setHorizontalSpacing(kit::tokens::kSpace16);
    m_header->setVerticalSpacing(kit::tokens::kSpace4);
    column->addLayout(m_header);
    // Fills the grid before the first resize arrives. m_wide is still empty, so this call is not
    // taken for "no change"; it also brings the avatar from the radius 30 it was made with to 28.
    arrangeHeader(false);
  }

  // A unit name that is present but empty still builds the block, with the text from unitText(). A
  // position given without a unit is not shown, because its label is made only in here.
  if (m_data.unitName) {
    if (!compact) kit::addDivider(column);
    auto *unitRow = new QHBoxLayout();
    unitRow->setSpacing(kit::tokens::kSpace12);
    auto *icon = new QLabel(this);
    icon->setPixmap(kit::lineIcon(kit::Icon::Building, c.primary, 22).pixmap(22, 22));
    icon->setFixedSize(kit::tokens::kAccountIdentityCardIconSize, kit::tokens::kAccountIdentityCardIconSize);
    unitRow->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(kit::tokens::kSpace2);
    auto *unit = label(unitText(), kit::TextRole::TitleSmall, QString(), this);
    unit->setObjectName(QStringLiteral("account-identity-unit"));
    texts->addWidget(unit);
    if (m_data.positionLabel) {
      auto *position = label(*m_data.positionLabel, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"), this);
      position->setObjectName(QStringLiteral("account-identity-position"));
      texts->addWidget(position);
    }
    unitRow->addLayout(texts, 1);
    column->addLayout(unitRow);
  }

  if (m_data.onSwitchContext) {
    if (!compact) kit::addDivider(column);
    m_switch = kit::addActionRow(column,
                                 {.icon = kit::Icon::Swap,
                                  .title = QStringLiteral("切换单位／岗位"),
                                  .key = QStringLiteral("account-identity-switch-context")},
                                 [this] {
                                   if (m_data.onSwitchContext) m_data.onSwitchContext();
                                 });
    // The busy flag is read once, here. The card has no setter for its data, so a change of state
    // needs a new card.
    m_switch->setEnabled(!m_data.busy);
  }
}

QString AccountIdentityCard::displayName() const {
  const QString trimmed = m_data.name.trimmed();
  // Trimming serves only the test for blank. A name with spaces around it is returned as it was
  // given, while the avatar trims for itself before taking its letter.
  return trimmed.isEmpty() ? QStringLiteral("当前账户") : m_data.name;
}

QString AccountIdentityCard::phoneLine() const {
  // Where the phone number also serves as the name, a second line would only repeat it. The
  // constructor hides the label on an empty result.
  if (m_data.phone.isEmpty() || m_data.phone == displayName()) return QString();
  return m_data.phone;
}

QString AccountIdentityCard::unitText() const {
  if (!m_data.unitName) return QString();
  return m_data.unitName->isEmpty() ? QStringLiteral("尚未选择单位") : *m_data.unitName;
}

void AccountIdentityCard::arrangeHeader(bool wide) {
  // Compact cards have no m_header and leave here. The optional differs from both true and false
  // until it is first set, so the first call goes through; after that only a flip does any work.
  if (!m_header || m_wide == wide) return;
  m_wide = wide;
  for (QWidget *w : {static_cast<QWidget *>(m_avatar), static_cast<QWidget *>(m_badge),
                     static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_phone)}) {
    // The old cells are emptied before the widgets are placed anew. On the first call none of them
    // is in the grid yet and the removal does nothing.
    m_header->removeWidget(w);
  }
  if (wide) {
    m_avatar->setRadius(30);
    // Wide: the avatar spans three rows on the left, with badge, name and phone stacked beside it.
    m_header->addWidget(m_avatar, 0, 0, 3, 1, Qt::AlignVCenter);
    m_header->addWidget(m_badge, 0, 1, Qt::AlignLeft);
    m_header->addWidget(m_name, 1, 1);
    m_header->addWidget(m_phone, 2, 1);
    m_header->setColumnStretch(1, 1);
  } else {
    m_avatar->setRadius(28);
    // Narrow: avatar and badge share the first row, and name and phone run below across both
    // columns, so a long name has the full width to wrap in.
    m_header->addWidget(m_avatar, 0, 0, Qt::AlignVCenter);
    m_header->addWidget(m_badge, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_header->addWidget(m_name, 1, 0, 1, 2);
    m_header->addWidget(m_phone, 2, 0, 1, 2);
    m_header->setColumnStretch(1, 1);
  }
}

void AccountIdentityCard::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The limit itself counts as wide: 440 px gives the wide header, 439 the narrow one.
  arrangeHeader(width() >= kWideLayoutWidth);
}

void AccountIdentityCard::paintEvent(QPaintEvent *) {
  if (m_data.compact) return;
  const kit::Theme &theme = kit::Theme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kit::tokens::kRadiusCard, kit::tokens::kRadiusCard);
  painter.fillPath(card, theme.colors().surface);
  // The card's background of our own making (there is no picture asset): a soft wash of the primary
  // container from the top right, and two water lines in the primary colour along the bottom.
  painter.setClipPath(card);
  // The radius is 0.9 of the longer side. On a 400 by 200 card the wash reaches 360 px from the
  // top right corner and is fully transparent 40 px before the left edge.
  QRadialGradient wash(QPointF(width(), 0), std::max(width(), height()) * 0.9);
  wash.setColorAt(0.0, kit::withAlpha(theme.colors().primaryContainer, 0xB0));
  wash.setColorAt(1.0, kit::withAlpha(theme.colors().primaryContainer, 0));
  painter.fillRect(rect(), wash);
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 2; ++i) {
    QPainterPath water;
    // The first line starts 18 px above the bottom with alpha 0x2A, the second at 30 px with 0x1A,
    // so the upper one is fainter. Both end 4 px past the right edge, where the clip path cuts
    // them off cleanly.
    const qreal y = height() - 18.0 - i * 12.0;
    water.moveTo(width() * 0.45, y);
    water.cubicTo(width() * 0.6, y - 10, width() * 0.75, y + 10, width() + 4.0, y - 4);
    painter.setPen(QPen(kit::withAlpha(theme.colors().primary, 0x2A - i * 0x10), 2.0));
    painter.drawPath(water);
  }
}

}  // namespace veltro::account
