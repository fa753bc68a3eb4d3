/*
 * Builds the side drawer as one column: a header, then either the caller's panel or an identity
 * card with an account row, then the settings row. The content is built once, in the constructor,
 * from the data moved into m_data, and taps go to the callbacks kept there. The width is handled
 * apart from that: once shown, the drawer watches its top-level window and fixes its own width
 * again at each resize.
 */
#include "account/widgets/account_drawer.h"

#include "kit/button.h"
#include "kit/group_card.h"
#include "kit/icons.h"
#include "account/widgets/account_identity_card.h"
#include "kit/action_row.h"
#include "kit/veltro_logo.h"
#include "kit/fit_scroll_area.h"
#include "kit/app_style.h"
#include "kit/flow_layout.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::account {

QString drawerDisplayTitle(const QString &title) {
  QString shown = title;
  // The search is case-sensitive and the 6 is the length of "VELTRO", so the two must change
  // together. "VELTRO 企业版" becomes "澄溪环保AI 企业版"; a title without the word comes back unchanged.
  const qsizetype at = shown.indexOf(QStringLiteral("VELTRO"));
  if (at >= 0) shown.replace(at, 6, QStringLiteral("澄溪环保AI"));
  return shown;
}

// A 360 px window gives 328, and from 392 px up the result stays at 360. A window under 32 px
// gives 0 rather than a negative width.
int accountDrawerWidth(int windowWidth) { return std::clamp(windowWidth - 32, 0, 360); }

AccountPanelHeader::AccountPanelHeader(const QString &title, const QString &closeTooltip, std::function<void()> onClose,
                                       QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("account-panel-header"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace12);
  row->addWidget(new kit::VeltroLogo(kit::tokens::kLogoDrawer, this), 0, Qt::AlignTop);

  // The words are set side by side and wrap between words; screen readers read the whole title.
  const QString shown = drawerDisplayTitle(title);
  auto *words = new QWidget(this);
  words->setObjectName(QStringLiteral("account-drawer-title"));
  words->setAccessibleName(shown);
  auto *flow = new kit::FlowLayout(words, 6, 2);
  flow->setContentsMargins(0, 0, 0, 0);
  // One label per word lets the flow layout break the line between words. Runs of spaces leave no
  // empty labels behind.
  for (const QString &word : shown.split(u' ', Qt::SkipEmptyParts)) {
    auto *label = new QLabel(word, words);
    kit::setTextStyle(label, kit::TextRole::TitleLarge);
    label->setAccessibleName(QString());
    flow->addWidget(label);
  }
  row->addWidget(words, 1, Qt::AlignVCenter);

  QToolButton *close = kit::makeCloseButton(QStringLiteral("account-drawer-close"), closeTooltip, this);
  // The callback may be empty, and calling an empty std::function throws, so it is tested before
  // the call.
  connect(close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  row->addWidget(close, 0, Qt::AlignTop);
}

AccountSettingsRow::AccountSettingsRow(const QString &rowKey, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);
  kit::addDivider(column);
  kit::addActionRow(column, {.icon = kit::Icon::Settings, .title = QStringLiteral("设置"), .key = rowKey},
                    [onTap = std::move(onTap)] {
                      if (onTap) onTap();
                    });
}

AccountDrawer::AccountDrawer(AccountDrawerData data, QWidget *parent) : QWidget(parent), m_data(std::move(data)) {
  setObjectName(QStringLiteral("account-drawer"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Read m_data from here on: the data parameter has been moved from. The header gets its own copy
  // of onClose.
  column->addWidget(new AccountPanelHeader(m_data.title, QStringLiteral("关闭侧栏"), m_data.onClose, this));

  if (m_data.accountPanel) {
    // The panel belongs to the drawer from here. Adding it to the holder's layout then makes the
    // holder its parent, and the holder is a child of the drawer, so the panel is deleted with it.
    m_data.accountPanel->setParent(this);
    auto *holder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, 0);
    holderLayout->addWidget(m_data.accountPanel);
    column->addWidget(holder, 1);
  } else {
    auto *content = new QWidget();
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
    rows->setSpacing(kit::tokens::kSpace12);
    // Fields not set here keep their defaults: signedIn stays true, and onSwitchContext stays
    // empty, so this card has no switch row.
    AccountIdentityCardData card;
    card.name = m_data.name;
    card.phone = m_data.phone;
    card.unitName = m_data.unitName;
    card.positionLabel = m_data.positionLabel;
    card.busy = false;
    card.compact = false;
    rows->addWidget(new AccountIdentityCard(std::move(card), content));
    kit::addActionRow(rows,
                      {.icon = kit::Icon::ManageAccounts,
                       .title = m_data.canManageAccounts ? QStringLiteral("管理账户") : QStringLiteral("账户信息"),
                       .key = QStringLiteral("enterprise-drawer-account")},
                      [this] {
                        if (m_data.onAccount) m_data.onAccount();
                      });
    // The stretch takes the spare height, which keeps the card and the row at the top.
    rows->addStretch(1);
    column->addWidget(new kit::FitScrollArea(content, this), 1);
  }
  column->addWidget(new AccountSettingsRow(QStringLiteral("enterprise-drawer-settings"), m_data.onSettings, this));
}

void AccountDrawer::followWindowWidth() {
  // When the drawer is itself the top-level window there is nothing to follow. Measuring itself
  // would shrink it at each call: 360, 328, 296 and so on.
  if (QWidget *w = window(); w && w != this) setFixedWidth(accountDrawerWidth(w->width()));
}

void AccountDrawer::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The window is looked up at show time, since the drawer may have been built before it was
  // placed in one. Showing again does not double the filter: Qt keeps a single registration per
  // filter object.
  if (QWidget *w = window(); w && w != this) w->installEventFilter(this);
  followWindowWidth();
}

bool AccountDrawer::eventFilter(QObject *watched, QEvent *event) {
  // Comparing with the present window() leaves out resizes of a window the drawer has since been
  // moved from. The event is not consumed, so the window still handles its own resize.
  if (watched == window() && event->type() == QEvent::Resize) followWindowWidth();
  return QWidget::eventFilter(watched, event);
}

void AccountDrawer::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), kit::Theme::current().colors().surfaceContainerLow);
}

}  // namespace veltro::account
