/*
 * Builds the conversation's title row and the panel of action tiles, and updates both from values
 * pushed in by their owner. The panel keeps the last MemberChatActionsState; setState is the one
 * place that writes it and carries its flags to the buttons, reason lines and checkbox, while
 * clicks leave as signals and change nothing stored. The tiles sit in no layout, so columnsFor
 * decides the grid for both heightForWidth and layoutTiles, and the two must keep the same
 * arithmetic.
 */
#include "members/widgets/member_chat_views.h"

#include "kit/app_style.h"
#include "kit/check_box.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_icons.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::members {

namespace {

// The gap serves both directions, and heightForWidth and layoutTiles share both constants, so the
// reported height matches the placed tiles.
constexpr int kTileGap = 8;
constexpr int kTileHeight = 88;

QToolButton *tileButton(const QString &text, MemberIcon icon, const QString &objectName, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setText(text);
  button->setAccessibleName(text);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIcon(memberIcon(icon, kit::Theme::current().colors().primary, 28));
  button->setIconSize(QSize(28, 28));
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoRaise(true);
  // A tool button's default policy is fixed, which would leave it at its hint size; expanding
  // makes the whole tile clickable.
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return button;
}

// The line starts hidden, so it takes no room in its column until setState shows it.
QLabel *smallLine(const QString &objectName, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setProperty(kit::kTextStyleProperty, QStringLiteral("labelSmall"));
  label->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->hide();
  return label;
}

// A tile: the action's button with its disabled reason under it.
QWidget *tile(QToolButton *button, QLabel *disabled, QWidget *parent, const QString &objectName) {
  // The button and label arrive as children of another widget and are moved into the box, which
  // then owns them.
  auto *box = new QWidget(parent);
  box->setObjectName(objectName);
  box->setProperty(kit::kRoleProperty, QStringLiteral("card"));
  box->setAttribute(Qt::WA_StyledBackground);
  button->setParent(box);
  disabled->setParent(box);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
  column->setSpacing(0);
  // The tile height is fixed, so the stretch gives the button all the room left and shrinks it
  // when the reason line appears.
  column->addWidget(button, 1);
  column->addWidget(disabled);
  return box;
}

}  // namespace

// The avatar starts without a name or picture and is filled by setConversation. Refresh is added
// last, which is why setTrailing can simply append.
MemberChatHeader::MemberChatHeader(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("member-conversation-header"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  row->setSpacing(0);
  m_avatar = new MemberAvatar(QString(), QString(), 18, this);
  row->addWidget(m_avatar);
  row->addSpacing(10);
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("member-conversation-title"));
  m_title->setTextFormat(Qt::PlainText);  // another member's name: never markup
  m_title->setProperty(kit::kTextStyleProperty, QStringLiteral("titleMedium"));
  // A label that doesn't wrap asks for the full width of its text. Ignoring that hint keeps a long
  // name from widening the window; the title gets what the row has left, down to the minimum set
  // next.
  m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_title->setMinimumWidth(kit::tokens::kMemberChatViewsTitleMinWidth);
  row->addWidget(m_title, 1);
  m_refresh = new QToolButton(this);
  m_refresh->setObjectName(QStringLiteral("member-conversation-refresh"));
  m_refresh->setToolTip(QStringLiteral("刷新消息"));
  m_refresh->setAccessibleName(QStringLiteral("刷新消息"));
  m_refresh->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSurfaceVariant));
  m_refresh->setIconSize(QSize(22, 22));
  m_refresh->setCursor(Qt::PointingHandCursor);
  row->addWidget(m_refresh);
  connect(m_refresh, &QToolButton::clicked, this, &MemberChatHeader::refreshRequested);
}

void MemberChatHeader::setConversation(const MemberConversation &conversation) {
  const QString name = conversation.peerName;
  // The assistant's avatar for the assistant conversation; the member's own picture otherwise.
  auto *row = static_cast<QHBoxLayout *>(layout());
  // The assistant flag is given to the avatar when it is built, so switching between an assistant
  // and a member swaps the widget within the same slot. Otherwise the existing avatar just takes
  // the new name and picture. A missing picture is passed as an empty string.
  if (m_avatar->assistant() != conversation.isAssistant()) {
    auto *avatar = new MemberAvatar(name, conversation.peerAvatar.value_or(QString()), 18, this, std::nullopt,
                                    conversation.isAssistant());
    row->replaceWidget(m_avatar, avatar);
    delete m_avatar;
    m_avatar = avatar;
  } else {
    m_avatar->setMember(name, conversation.peerAvatar.value_or(QString()));
  }
  const QFontMetrics metrics(m_title->font());
  m_title->setText(name);
  m_title->setToolTip(name);
}

QString MemberChatHeader::title() const { return m_title->text(); }

void MemberChatHeader::setRefreshEnabled(bool enabled) { m_refresh->setEnabled(enabled); }

void MemberChatHeader::setTrailing(QWidget *trailing) {
  // Without this return, passing the current widget again would delete it and then use it. The
  // header deletes the old widget itself, so the caller must not.
  if (m_trailing == trailing) return;
  delete m_trailing;
  m_trailing = trailing;
  if (m_trailing) {
    m_trailing->setParent(this);
    static_cast<QHBoxLayout *>(layout())->addWidget(m_trailing);
  }
}

MemberChatActionsPanel::MemberChatActionsPanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("member-actions-panel"));
  m_file = tileButton(QStringLiteral("文件选择"), MemberIcon::Folder, QStringLiteral("member-action-file"), this);
  m_fileDisabled = smallLine(QStringLiteral("member-action-file-disabled"), this);
  m_voice = tileButton(QStringLiteral("语音通话"), MemberIcon::Phone, QStringLiteral("member-action-voice"), this);
  m_voiceDisabled = smallLine(QStringLiteral("member-action-voice-disabled"), this);
  m_video = tileButton(QStringLiteral("视频通话"), MemberIcon::Videocam, QStringLiteral("member-action-video"), this);
  m_videoDisabled = smallLine(QStringLiteral("member-action-video-disabled"), this);

  m_readOnceTile = new QWidget(this);
  m_readOnceTile->setObjectName(QStringLiteral("member-action-read-once"));
  m_readOnceTile->setProperty(kit::kRoleProperty, QStringLiteral("card"));
  m_readOnceTile->setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(m_readOnceTile);
  column->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace4);
  auto *icon = new QLabel(m_readOnceTile);
  icon->setPixmap(memberIcon(MemberIcon::EyeOff, kit::Theme::current().colors().primary, 28).pixmap(28, 28));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  m_switch = new kit::CheckBox(QStringLiteral("即阅消息"), m_readOnceTile);
  m_switch->setObjectName(QStringLiteral("member-read-once-switch"));
  column->addWidget(m_switch, 0, Qt::AlignHCenter);
  m_reason = smallLine(QStringLiteral("member-read-once-reason"), m_readOnceTile);
  column->addWidget(m_reason);

  // List order is screen order: four in one row, or file and read-once above voice and video when
  // there are two columns.
  m_tiles = {tile(m_file, m_fileDisabled, this, QStringLiteral("member-action-file-tile")), m_readOnceTile,
             tile(m_voice, m_voiceDisabled, this, QStringLiteral("member-action-voice-tile")),
             tile(m_video, m_videoDisabled, this, QStringLiteral("member-action-video-tile"))};
  connect(m_file, &QToolButton::clicked, this, &MemberChatActionsPanel::chooseFile);
  connect(m_voice, &QToolButton::clicked, this, &MemberChatActionsPanel::voiceCall);
  connect(m_video, &QToolButton::clicked, this, &MemberChatActionsPanel::videoCall);
  // toggled also fires for changes made in code, so the new value is compared with the stored
  // state. With false stored, a tick emits true; m_state stays false until the owner answers with
  // setState, which can also put the box back.
  connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
    if (on != m_state.readOnce) Q_EMIT readOnceChanged(on);
  });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Every flag in a default state is false, so the panel opens with all actions disabled. This
  // must stay last, since it touches every control and the tile list.
  setState({});
}

void MemberChatActionsPanel::setState(const MemberChatActionsState &state) {
  m_state = state;
  const auto apply = [](QToolButton *button, QLabel *disabled, bool enabled, const QString &reason) {
    button->setEnabled(enabled);
    disabled->setText(reason);
    disabled->setVisible(!enabled);
  };
  // The read-once flag picks the wording here but does not disable the button; the caller has to
  // clear canChooseFile too. The text is set even when the action is enabled, but then stays
  // hidden.
  apply(m_file, m_fileDisabled, state.canChooseFile,
        state.readOnce ? QStringLiteral("即阅仅支持文字") : QStringLiteral("暂不可用"));
  apply(m_voice, m_voiceDisabled, state.canVoiceCall, QStringLiteral("暂不可用"));
  apply(m_video, m_videoDisabled, state.canVideoCall, QStringLiteral("暂不可用"));
  {
    // Keeps setChecked from sending toggled, so a state pushed in is not reported back as the
    // user's choice. The inner scope ends the block right after.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(state.readOnce);
  }
  m_switch->setEnabled(state.readOnceChangeable);
  // A reason given while the switch can still be changed stays hidden.
  const bool showReason = !state.readOnceChangeable && state.readOnceReason.has_value();
  m_reason->setText(state.readOnceReason.value_or(QString()));
  m_reason->setVisible(showReason);
  m_readOnceTile->setProperty(kit::kSelectedProperty, state.readOnce);
  // Style sheet rules that test a property are not applied again when it changes; repolishing
  // makes the selected look follow.
  m_readOnceTile->style()->unpolish(m_readOnceTile);
  m_readOnceTile->style()->polish(m_readOnceTile);
  updateGeometry();
  layoutTiles();
}

// Rounds the row count up. At 600 wide, four columns give (4 + 3) / 4 = 1 row and 88; at 400, two
// columns give 2 rows and 2 * 88 + 8 = 184.
int MemberChatActionsPanel::heightForWidth(int width) const {
  const int columns = columnsFor(width);
  const int rows = (static_cast<int>(m_tiles.size()) + columns - 1) / columns;
  return rows * kTileHeight + (rows - 1) * kTileGap;
}

QSize MemberChatActionsPanel::sizeHint() const { return {600, heightForWidth(600)}; }
QSize MemberChatActionsPanel::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void MemberChatActionsPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutTiles();
}

void MemberChatActionsPanel::layoutTiles() {
  const int columns = this->columns();
  // At 600 wide this is (600 - 24) / 4 = 144. The division drops the remainder, so up to three
  // pixels can stay free on the right.
  const int tileWidth = (width() - (columns - 1) * kTileGap) / columns;
  for (int i = 0; i < m_tiles.size(); ++i) {
    const int row = i / columns;
    const int column = i % columns;
    // At 400 wide, tiles are 196 across, so index 3 falls in row 1, column 1, at x 204 and y 96.
    m_tiles.at(i)->setGeometry(column * (tileWidth + kTileGap), row * (kTileHeight + kTileGap), tileWidth, kTileHeight);
  }
}

}  // namespace veltro::members
