/*
 * Builds a member's card, shows it in a dialog or a bottom sheet, then runs the action the user
 * picked. showMemberProfileCard wraps the callbacks so that a click only stores its action and
 * closes the card; the stored action runs after the awaited dialog or sheet has ended. The card
 * places its action tiles by hand: columnsFor turns a width into a column count, layoutActions
 * sets the geometry and fixes the grid's height, and resizeEvent repeats this when the card is
 * resized.
 */
#include "members/widgets/member_profile_card.h"

#include "members/models/member_row_fields.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace veltro::members {

namespace {

constexpr int kGap = 8;

QLabel *textLabel(const QString &text, const QString &objectName, const char *style, QWidget *parent,
                  const char *color = nullptr) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setProperty(kit::kTextStyleProperty, QString::fromLatin1(style));
  if (color) label->setProperty(kit::kTextColorProperty, QString::fromLatin1(color));
  label->setWordWrap(true);
  return label;
}

// A filled button with its icon above its centred label.
class CardAction : public QToolButton {
 public:
  CardAction(const QString &text, MemberIcon icon, const QString &objectName, QWidget *parent) : QToolButton(parent) {
    setObjectName(objectName);
    setText(text);
    setAccessibleName(text);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setProperty(kit::kVariantProperty, QStringLiteral("filled"));
    setIcon(memberIcon(icon, kit::Theme::current().colors().onPrimary, 22));
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setFont(kit::Theme::current().font(kit::TextRole::LabelLarge));
    setMinimumSize(kit::tokens::kIconButtonSize, kit::tokens::kIconButtonSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
};

}  // namespace

MemberProfileCard::MemberProfileCard(account::OrganizationMember member, QString organizationName,
                                     MemberProfileCardActions actions, QList<QWidget *> secondaryActions,
                                     QWidget *parent)
    : QWidget(parent), m_member(std::move(member)) {
  setObjectName(QStringLiteral("member-profile-card"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace20, kit::tokens::kSpace20,
                             kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace8);

  const QString name = memberDisplayName(m_member);
  auto *top = new QHBoxLayout;
  top->setSpacing(kit::tokens::kSpace12);
  auto *title = textLabel(name, QStringLiteral("member-card-name"), "titleLarge", this);
  top->addWidget(title, 1);
  top->addWidget(new MemberAvatar(name, memberAvatarAddress(m_member), 28, this));
  auto *close = kit::makeCloseButton(QStringLiteral("member-card-close"), QStringLiteral("关闭名片"), this);
  // The callback is copied into the connection, because actions is a parameter and is gone once
  // the constructor returns.
  connect(close, &QToolButton::clicked, this, [onClose = actions.onClose] {
    if (onClose) onClose();
  });
  top->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(top);

  column->addWidget(textLabel(organizationName, QStringLiteral("member-card-organization"), "bodyLarge", this));
  QString role = memberRoleLabel(m_member);
  if (m_member.isCurrentUser()) role += QStringLiteral(" · 本人");
  column->addWidget(textLabel(role, QStringLiteral("member-card-role"), "bodyMedium", this, "onSurfaceVariant"));
  // Only a masked number is shown; a label without a mask might be the full number.
  if (m_member.accountLabel().contains(u'*'))
    column->addWidget(textLabel(m_member.accountLabel(), QStringLiteral("member-card-account"), "bodyMedium", this,
                                "onSurfaceVariant"));
  if (const QString joined = memberJoinLine(m_member); !joined.isEmpty())
    column->addWidget(textLabel(joined, QStringLiteral("member-card-joined"), "bodyMedium", this, "onSurfaceVariant"));

  // For an inactive member or the user's own card m_grid stays null and m_actions empty; the
  // layout methods test for this before they use either.
  if (m_member.isActive() && !m_member.isCurrentUser()) {
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("member-card-actions"));
    const auto add = [this, &actions](const QString &text, MemberIcon icon, const QString &key, std::function<void()> run) {
      auto *button = new CardAction(text, icon, key, m_grid);
      connect(button, &QToolButton::clicked, this, [run] {
        if (run) run();
      });
      // The order of the add calls is the order of the tiles, left to right and then down. Each
      // entry is a CardAction, which columnsFor relies on when it casts back to QToolButton.
      m_actions.append(button);
    };
    if (actions.onMessage) add(QStringLiteral("发消息"), MemberIcon::ChatBubble, QStringLiteral("member-card-message"), actions.onMessage);
    // Calls are offered only where the window can place one; a tile that does nothing is a dead end.
    if (actions.onVoiceCall) add(QStringLiteral("语音通话"), MemberIcon::Phone, QStringLiteral("member-card-voice"), actions.onVoiceCall);
    if (actions.onVideoCall) add(QStringLiteral("视频通话"), MemberIcon::Videocam, QStringLiteral("member-card-video"), actions.onVideoCall);
    column->addSpacing(8);
    column->addWidget(m_grid);
    // Tiles laid out at the dialog's inner width already, so the card's size hint counts their
    // rows; the first real resize lays them out again.
    m_grid->resize(360, 0);
    layoutActions();
  }
  if (!secondaryActions.isEmpty()) {
    auto *more = new QWidget(this);
    more->setObjectName(QStringLiteral("member-card-secondary"));
    auto *flow = new kit::FlowLayout(more, kGap, kGap);
    for (QWidget *widget : secondaryActions) {
      // Reparenting hands the opener's widgets to the card, so they are destroyed together with
      // it.
      widget->setParent(more);
      flow->addWidget(widget);
    }
    column->addWidget(more);
  }
  column->addStretch(1);
}

// Finds the most columns that fit: n tiles of width w need n * w + (n - 1) * kGap, which gives n
// <= (width + kGap) / (w + kGap). With a widest label of 56, w is 88, so a width of 360 gives 368
// / 96 = 3 columns and 200 gives 208 / 96 = 2.
int MemberProfileCard::columnsFor(int width) const {
  // Without tiles the clamp below would get an upper bound of 0 under its lower bound of 1, which
  // std::clamp does not allow.
  if (m_actions.isEmpty()) return 0;
  const QFontMetrics metrics(kit::Theme::current().font(kit::TextRole::LabelLarge));
  int widest = 0;
  for (QWidget *button : m_actions) widest = std::max(widest, metrics.horizontalAdvance(static_cast<QToolButton *>(button)->text()));
  const int w = std::max(48, widest + 32);
  const int n = (width + kGap) / (w + kGap);
  return std::clamp(n, 1, static_cast<int>(m_actions.size()));
}

void MemberProfileCard::layoutActions() {
  if (!m_grid || m_actions.isEmpty()) return;
  const int width = m_grid->width();
  if (width == m_laidOutWidth) return;
  m_laidOutWidth = width;
  const int n = columnsFor(width);
  // The gaps are taken off first and the rest is shared equally: 360 in 3 columns gives (360 - 16)
  // / 3 = 114. The division rounds down, so up to n - 1 pixels stay free on the right.
  const int buttonWidth = (width - kGap * (n - 1)) / n;
  int x = 0;
  int y = 0;
  int column = 0;
  int rowHeight = 0;
  for (QWidget *button : m_actions) {
    const int height = std::max(56, button->sizeHint().height());
    button->setGeometry(x, y, buttonWidth, height);
    rowHeight = std::max(rowHeight, height);
    if (++column == n) {
      column = 0;
      x = 0;
      y += rowHeight + kGap;
      rowHeight = 0;
    } else {
      x += buttonWidth + kGap;
    }
  }
  // After a full last row y already stands one gap too far, which is taken off again. Three tiles
  // of height 56 in 3 columns leave y at 64 and give 56; in 2 columns the third tile starts at 64
  // and gives 64 + 56 = 120.
  m_grid->setFixedHeight(column == 0 ? y - kGap : y + rowHeight);
}

void MemberProfileCard::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (m_grid) {
    m_grid->setMinimumWidth(0);
    // No real width equals -1, so the direct call below lays out even at an unchanged width. The
    // queued call then does work only if the grid's width has changed in the meantime.
    m_laidOutWidth = -1;
    // The grid's width is known once the column has laid out.
    QMetaObject::invokeMethod(this, [this] { layoutActions(); }, Qt::QueuedConnection);
    layoutActions();
  }
}

QCoro::Task<> showMemberProfileCard(QWidget *from, account::OrganizationMember member, std::function<void()> onMessage,
                                    std::function<void()> onVideoCall, std::function<void()> onVoiceCall,
                                    QString organizationName, QList<QWidget *> secondaryActions) {
  if (!from) co_return;
  // The chosen action runs once the card has closed.
  auto chosen = std::make_shared<std::function<void()>>();
  // The card is built before its dialog or sheet exists, so the wrapped callbacks share this slot,
  // which is filled in further down before the card is shown.
  auto closer = std::make_shared<std::function<void()>>();
  const auto choose = [chosen, closer](std::function<void()> action) {
    return [chosen, closer, action] {
      *chosen = action;
      if (*closer) (*closer)();
    };
  };
  MemberProfileCardActions actions;
  if (onMessage) actions.onMessage = choose(onMessage);
  actions.onVoiceCall = choose(onVoiceCall);
  actions.onVideoCall = choose(onVideoCall);
  // Closing stores an empty action, so the card goes away and nothing runs afterwards.
  actions.onClose = choose({});
  auto *card = new MemberProfileCard(std::move(member), std::move(organizationName), std::move(actions),
                                     std::move(secondaryActions));
  auto *scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("member-card-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(card);

  const QWidget *window = from->window();
  if (window != nullptr && window->width() >= 600) {
    auto *dialog = new kit::Dialog(from);
    dialog->setObjectName(QStringLiteral("member-card-dialog"));
    dialog->setAccessibleName(QStringLiteral("成员名片"));
    scroll->setFixedWidth(kit::tokens::kMemberProfileCardScrollWidth);
    // A card gets its own height where the window leaves room for it: a hint of 300 with 700 free
    // gives 300, while a hint of 900 gives 700 and the rest scrolls. The hint already counts the
    // tile rows, because the constructor laid them out.
    scroll->setMinimumHeight(
        std::min(card->sizeHint().height(), std::max(kit::tokens::kMemberProfileCardScrollMinHeightFloor,
                                                     window->height() - kit::tokens::kMemberProfileCardWindowInset)));
    dialog->setContent(scroll);
    QPointer<kit::Dialog> guard(dialog);
    *closer = [guard] {
      if (guard) guard->reject();
    };
    (void)co_await kit::DialogHost::exec(dialog);
  } else {
    kit::BottomSheetOptions options;
    options.objectName = QStringLiteral("member-card-sheet");
    options.accessibleName = QStringLiteral("成员名片");
    options.showDragHandle = true;
    QPointer<QScrollArea> inside(scroll);
    *closer = [inside] {
      if (inside) kit::BottomSheet::close(inside);
    };
    (void)co_await kit::BottomSheet::show(from, scroll, options);
  }
  *closer = {};
  // A card dismissed without a click on one of its buttons leaves this empty, and no action runs.
  if (*chosen) (*chosen)();
}

}  // namespace veltro::members
