/*
 * Shows the page of the current organization, or a notice when the personal space is active. The
 * inputs, the loaded directory, the invite, the error, the search text and the busy flags are its
 * state; actions change that state and call refresh(), which redraws the page from it. Network
 * work runs in detached coroutines that remember the identity and its generation before they wait
 * and drop their result when either has changed. setInputs() with another identity raises the
 * generations, cancels running requests, empties the state and loads again. Inviting, changing a
 * role and removing a member exclude one another through m_busy, and a successful role change or
 * removal reloads the directory instead of patching it.
 */
#include "members/screens/work_organization_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "foundation/text/date_time.h"
#include "account/providers/auth_provider.h"
#include "account/providers/person_names.h"
#include "members/screens/organization_dialogs.h"
#include "account/services/account_api.h"
#include "api/api_exception.h"
#include "members/utils/configuration_readers.h"
#include "kit/retry_row.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/confirm_dialog.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/snack_bar.h"
#include "kit/tap_frame.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/services/member_presence_service.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_presence_views.h"
#include "members/widgets/member_profile_card.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

using account::OrganizationMember;
using account::OrganizationMemberRole;

namespace {


QString nameOf(const OrganizationMember &member) {
  return member.displayName().isEmpty() ? QStringLiteral("单位成员") : member.displayName();
}

// The creator tag replaces the role, and further tags follow: an inactive current user who created
// the organization reads "创建者 · 我 · 未启用". The separator must stay the one memberTagLines() splits
// at.
QString tagsOf(const OrganizationMember &member) {
  QStringList tags;
  tags << (member.isCreator() ? QStringLiteral("创建者") : organizationRoleLabel(member.role()));
  if (member.isCurrentUser()) tags << QStringLiteral("我");
  if (!member.isActive()) {
    tags << (json::stringOr(member.raw().value("status", Json())) == QLatin1String("pending") ? QStringLiteral("待加入")
                                                                                                : QStringLiteral("未启用"));
  }
  return tags.join(QStringLiteral(" · "));
}

// Lower-cased like the query in setQuery(); without that on both sides Latin letters would match
// by case. Missing and null fields count as empty text.
QString searchTextOf(const OrganizationMember &member) {
  const Json &raw = member.raw();
  auto text = [&](const char *key) {
    const Json *value = json::find(raw, key);
    return value && !value->is_null() ? json::textOf(*value) : QString();
  };
  return (nameOf(member) + QLatin1Char(' ') + text("departmentName") + QLatin1Char(' ') + text("positions")).toLower();
}

// Answers 0 for "no usable id", which the presence lookup treats as unknown. The value is read as
// text first, so 42 and "42" both give 42, while "abc" gives 0.
qint64 userIdOf(const OrganizationMember &member) {
  const Json &raw = member.raw();
  const Json *value = json::find(raw, "userId");
  // A null "userId" counts as missing, so "appUserId" gets its turn in that case too.
  if (value == nullptr || value->is_null()) value = json::find(raw, "appUserId");
  if (value == nullptr) return 0;
  bool ok = false;
  const qint64 id = json::textOf(*value).toLongLong(&ok);
  return ok ? id : 0;
}

// Accepts both spellings of the key; the camel-case one wins when it holds text.
QString avatarOf(const OrganizationMember &member) {
  QString address = json::stringOr(member.raw().value("avatarUrl", Json()));
  if (address.isEmpty()) address = json::stringOr(member.raw().value("avatar_url", Json()));
  return address;
}

// Shared by the grid step and by the delegate's size and painting; these must use the same gap or
// cells and grid drift apart.
constexpr int kCellGap = 8;
constexpr int kAvatarSize = 48;

int cellHeight() {
  // 116 at the normal text size, 42 more for each unit of text scale above it, and a second tag line.
  const qreal scale = QFontInfo(QApplication::font()).pixelSize() / 14.0;
  // With a 21 px font the scale is 1.5, so the height is 116 + 21 plus one text line. Fonts below
  // 14 px do not shrink the cell, because the extra is held at 0 or more.
  return 116 + static_cast<int>(std::max<qreal>(0, scale - 1) * 42) + QFontMetrics(QApplication::font()).height();
}

// The member grid: floor(width / 86) columns (2 to 12), cells 8 apart.
class MemberGrid : public QListView {
 public:
  explicit MemberGrid(QWidget *parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Holds because the delegate's size depends on the grid and the font and not on the member, so
    // the view may measure one item for all.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
  }

  // A width of 400 gives 4 columns, 100 would give 1 and is raised to 2, and 1200 would give 13
  // and is held at 12.
  [[nodiscard]] int columns() const { return std::clamp(viewport()->width() / 86, 2, 12); }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QListView::resizeEvent(event);
    const int cell = (viewport()->width() - (columns() - 1) * kCellGap) / columns();
    const QSize grid(cell + kCellGap, cellHeight() + kCellGap);
    // Setting the grid makes the view lay out again, so an unchanged size is left alone.
    if (gridSize() != grid) setGridSize(grid);
  }
};

// A cell: the avatar with the presence dot at its lower right, the name on one line and the tags.
class MemberCellDelegate : public QStyledItemDelegate {
 public:
  using PresenceOf = std::function<MemberPresence(qint64 userId)>;
  // Presence is asked for while painting and is not kept in the model, so a status change needs a
  // repaint and no model update.
  MemberCellDelegate(PresenceOf presence, QObject *parent) : QStyledItemDelegate(parent), m_presence(std::move(presence)) {
    setProperty("veltro.elides", true);
  }
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
    const auto *view = qobject_cast<const QListView *>(option.widget);
    // Before the first resize has set a grid, the width falls back to the smallest column less its
    // gap, 86 - 8 = 78.
    const int width = view && view->gridSize().isValid() ? view->gridSize().width() - kCellGap : 86 - kCellGap;
    return {width, cellHeight()};
  }
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const auto &colors = kit::Theme::current().colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect.adjusted(0, 0, -kCellGap, -kCellGap);
    if (option.state & QStyle::State_MouseOver) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.surfaceContainerHigh);
      painter->drawRoundedRect(cell, 12, 12);
    }
    const QRectF avatar(cell.center().x() - kAvatarSize / 2.0, cell.top() + 12, kAvatarSize, kAvatarSize);
    paintMemberAvatar(*painter, avatar, index.data().toString(), index.data(OrganizationMemberListModel::AvatarRole).toString());
    // A missing callback counts as unknown, and unknown draws no dot at all, so it cannot be
    // mistaken for offline.
    const MemberPresence presence = m_presence ? m_presence(index.data(OrganizationMemberListModel::UserIdRole).toLongLong())
                                               : MemberPresence::unknown;
    if (presence != MemberPresence::unknown) {
      const QRectF dot(avatar.right() - 13, avatar.bottom() - 13, 13, 13);
      // The two-pixel outline in the surface colour sets the dot apart from the picture beneath
      // it.
      painter->setPen(QPen(colors.surface, 2));
      // Each known status other than offline takes the online colour.
      painter->setBrush(presence == MemberPresence::offline ? colors.outline
                                                            : QColor(kit::tokens::kWorkOrganizationOnline));
      painter->drawEllipse(dot);
    }
    // The text starts below the top inset, the avatar and a gap: 12 + 48 + 8 = 68 pixels under the
    // cell's top.
    const QRect text = cell.adjusted(6, 12 + kAvatarSize + 8, -6, 0);
    QFont bold = option.font;
    bold.setBold(true);
    // The name is painted bold and must be measured bold too; metrics of the plain font would let
    // it run past its width.
    const QFontMetrics nameMetrics(bold);
    const QFontMetrics tagMetrics(option.font);
    painter->setFont(bold);
    painter->setPen(colors.onSurface);
    painter->drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()), Qt::AlignHCenter,
                      nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->setFont(option.font);
    painter->setPen(colors.onSurfaceVariant);
    // The tags may use the whole cell width; the name keeps its inset.
    const QRect tagsRect = cell.adjusted(1, 0, -1, 0);
    // memberTagLines() gives at most two lines, which is what the extra text line in cellHeight()
    // makes room for.
    int top = text.top() + nameMetrics.height() + 2;
    for (const QString &line :
         memberTagLines(index.data(OrganizationMemberListModel::TagsRole).toString(), tagMetrics, tagsRect.width())) {
      painter->drawText(QRect(tagsRect.left(), top, tagsRect.width(), tagMetrics.height()), Qt::AlignHCenter, line);
      top += tagMetrics.height();
    }
    painter->restore();
  }

 private:
  PresenceOf m_presence;
};

QLabel *textLabel(const QString &text, const QString &name, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

QString organizationRoleLabel(OrganizationMemberRole role) { return account::shownRoleName(role); }

// Breaks at the separators and not inside a tag. With three tags that do not fit on one line it
// tries the first two, then the first alone. The first line is returned uncut; the second is
// shortened when it is still too wide.
QStringList memberTagLines(const QString &tags, const QFontMetrics &metrics, int width) {
  if (metrics.horizontalAdvance(tags) <= width) return {tags};
  const QString separator = QStringLiteral(" · ");
  const QStringList parts = tags.split(separator);
  // The longest first line that fits; the rest goes on the second.
  for (qsizetype count = parts.size() - 1; count >= 1; --count) {
    const QString first = parts.mid(0, count).join(separator);
    if (metrics.horizontalAdvance(first) > width) continue;
    const QString rest = parts.mid(count).join(separator);
    return {first, metrics.elidedText(rest, Qt::ElideRight, width)};
  }
  // Not even the first tag fits, so a second line would not help: the whole text is cut on one.
  return {metrics.elidedText(tags, Qt::ElideRight, width)};
}

QString organizationJoinLine(const std::optional<QDateTime> &joinedAt) {
  // An absent time and an invalid one read the same, so a bad value from the service does not end
  // up as a broken date.
  if (!joinedAt || !joinedAt->isValid()) return QStringLiteral("加入时间暂无记录");
  // The organization's day is the UTC+8 day, whatever the machine's zone.
  return QStringLiteral("我于") + time::formatUtc8(*joinedAt, u"yyyy年M月d日") + QStringLiteral("加入");
}

int OrganizationMemberListModel::rowCount(const QModelIndex &parent) const {
  // A list has no children, so a valid parent has zero rows, as Qt expects of list models.
  return parent.isValid() ? 0 : static_cast<int>(m_members.size());
}

QVariant OrganizationMemberListModel::data(const QModelIndex &index, int role) const {
  // Rejects stale, foreign and child indexes, which keeps the row below within m_members.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const OrganizationMember &member = m_members[index.row()];
  switch (role) {
    case Qt::DisplayRole: return nameOf(member);
    // Gives a screen reader the tags that sighted users see painted under the name.
    case Qt::AccessibleTextRole: return nameOf(member) + QLatin1Char(' ') + tagsOf(member);
    case IdRole: return member.id();
    case TagsRole: return tagsOf(member);
    case AvatarRole: return avatarOf(member);
    case UserIdRole: return userIdOf(member);
    default: return {};
  }
}

void OrganizationMemberListModel::setMembers(QList<OrganizationMember> members) {
  // Rows keep their place while the ids stay the same: a search or reload changes only what differs.
  int common = 0;
  // Counts the shared front part by id. Going from ids 1,2,3,4 to 1,2,4 stops at 2: rows 0 and 1
  // are updated in place, rows 2 and 3 are removed and one row is inserted at 2.
  while (common < m_members.size() && common < members.size() && m_members[common].id() == members[common].id()) {
    // Copied even though the id is equal, because name, role or status may have changed.
    m_members[common] = members[common];
    ++common;
  }
  if (common > 0) Q_EMIT dataChanged(index(0), index(common - 1));
  // Removal is finished before insertion begins, so the list holds exactly the common rows when
  // the insert range is announced and the new rows go on at its end.
  if (common < m_members.size()) {
    beginRemoveRows({}, common, static_cast<int>(m_members.size()) - 1);
    m_members.erase(m_members.begin() + common, m_members.end());
    endRemoveRows();
  }
  if (common < members.size()) {
    beginInsertRows({}, common, static_cast<int>(members.size()) - 1);
    for (int i = common; i < members.size(); ++i) m_members.append(members[i]);
    endInsertRows();
  }
}

// Builds both faces of the page at once, the personal notice and the organization; refresh() shows
// one of them. The widgets must exist before refresh() runs, as it touches them without null
// checks, with the presence list as the exception.
WorkOrganizationScreen::WorkOrganizationScreen(WorkOrganizationInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("work-organization-screen"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  m_personal = new QWidget(this);
  m_personal->setObjectName(QStringLiteral("organization-personal"));
  auto *personal = new QVBoxLayout(m_personal);
  // One share of the free height above and two below keep the notice somewhat over the middle.
  personal->addStretch(1);
  auto *notice = textLabel(QStringLiteral("当前为个人空间"), QStringLiteral("organization-personal-title"), m_personal);
  notice->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(notice, kit::TextRole::TitleMedium);
  personal->addWidget(notice);
  auto *hint = textLabel(QStringLiteral("可以创建单位，或使用邀请码加入。"), QStringLiteral("organization-personal-text"), m_personal);
  hint->setAlignment(Qt::AlignCenter);
  personal->addWidget(hint);
  auto *menuButton = new QPushButton(QStringLiteral("创建或加入单位"), m_personal);
  menuButton->setObjectName(QStringLiteral("organization-personal-menu"));
  connect(menuButton, &QPushButton::clicked, this, [this] {
    if (m_inputs.onOpenWorkspaceMenu) m_inputs.onOpenWorkspaceMenu();
  });
  personal->addWidget(menuButton, 0, Qt::AlignCenter);
  personal->addStretch(2);
  outer->addWidget(m_personal);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("organization-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_organization = scroll;
  auto *centre = new QWidget;
  auto *centreRow = new QHBoxLayout(centre);
  centreRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                                kit::tokens::kSpace16);
  auto *content = new QWidget(centre);
  // In a wider window the column stops growing here and the layout centres it in the remaining
  // space.
  content->setMaximumWidth(kit::tokens::kListColumnMaxWidth);
  centreRow->addWidget(content, 1);
  scroll->setWidget(centre);
  outer->addWidget(scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace16);

  auto *card = new QFrame(content);
  card->setObjectName(QStringLiteral("organization-identity"));
  m_card = new QGridLayout(card);
  m_card->setVerticalSpacing(kit::tokens::kSpace4);
  m_card->setHorizontalSpacing(kit::tokens::kSpace12);
  m_badge = new MemberAvatar(QString(), QString(), 24, card);
  m_badge->setObjectName(QStringLiteral("organization-badge"));
  m_title = textLabel(QString(), QStringLiteral("organization-name"), card);
  kit::setTextStyle(m_title, kit::TextRole::TitleLarge);
  m_role = textLabel(QString(), QStringLiteral("organization-my-role"), card);
  m_joined = textLabel(QString(), QStringLiteral("organization-joined"), card);
  kit::setTextColor(m_joined, QStringLiteral("onSurfaceVariant"));
  m_manage = new QPushButton(QStringLiteral("管理"), card);
  m_manage->setObjectName(QStringLiteral("organization-manage"));
  m_manage->setToolTip(QStringLiteral("单位管理"));
  // Stays empty here; rebuildMenu() fills it at each refresh.
  m_menu = new QMenu(m_manage);
  m_menu->setObjectName(QStringLiteral("organization-manage-menu"));
  m_manage->setMenu(m_menu);
  // Puts the card's widgets into the grid for the first time; until here they are merely children
  // of the card.
  arrangeIdentityCard();
  column->addWidget(card);
  m_profile = new QWidget(content);
  m_profile->setObjectName(QStringLiteral("organization-profile"));
  // The constructor installs the layout on the widget. rebuildProfile() casts it back to
  // QVBoxLayout, so the type must not change without changing it there.
  new QVBoxLayout(m_profile);
  // Aligned with the identity card's texts above.
  const QMargins inset = m_card->contentsMargins();
  m_profile->layout()->setContentsMargins(inset.left(), 0, inset.right(), 0);
  m_profile->installEventFilter(this);  // its width decides the arrangement
  column->addWidget(m_profile);

  m_invitePanel = new QFrame(content);
  m_invitePanel->setObjectName(QStringLiteral("organization-invite"));
  auto *invite = new QVBoxLayout(m_invitePanel);
  m_inviteTitle = textLabel(QString(), QStringLiteral("organization-invite-title"), m_invitePanel);
  kit::setTextStyle(m_inviteTitle, kit::TextRole::TitleMedium);
  invite->addWidget(m_inviteTitle);
  auto *codeRow = new QHBoxLayout;
  m_inviteCode = textLabel(QString(), QStringLiteral("organization-invite-code"), m_invitePanel);
  m_inviteCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
  kit::setTextStyle(m_inviteCode, kit::TextRole::HeadlineSmall);
  codeRow->addWidget(m_inviteCode, 1);
  m_inviteCopy = new QPushButton(kit::texts::copy(), m_invitePanel);
  m_inviteCopy->setObjectName(QStringLiteral("organization-invite-copy"));
  m_inviteCopy->setToolTip(QStringLiteral("复制邀请码"));
  connect(m_inviteCopy, &QPushButton::clicked, this, [this] {
    // The code is taken from the state and not from the label, and nothing is copied once the
    // invite has been dropped.
    if (m_invite) QApplication::clipboard()->setText(m_invite->code);
  });
  codeRow->addWidget(m_inviteCopy);
  invite->addLayout(codeRow);
  m_inviteExpiry = textLabel(QString(), QStringLiteral("organization-invite-expiry"), m_invitePanel);
  invite->addWidget(m_inviteExpiry);
  m_inviteRenew = new QPushButton(QStringLiteral("重新生成"), m_invitePanel);
  m_inviteRenew->setObjectName(QStringLiteral("organization-invite-renew"));
  connect(m_inviteRenew, &QPushButton::clicked, this, [this] { async::runDetached(generateInvite()); });
  invite->addWidget(m_inviteRenew, 0, Qt::AlignLeft);
  column->addWidget(m_invitePanel);

  m_errorRow = new kit::RetryRow(QStringLiteral("organization-error"), content);
  connect(m_errorRow, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(load()); });
  column->addWidget(m_errorRow);

  auto *members = new QFrame(content);
  members->setObjectName(QStringLiteral("organization-members"));
  auto *membersColumn = new QVBoxLayout(members);
  auto *headingRow = new QHBoxLayout;
  m_membersHeading = textLabel(QString(), QStringLiteral("organization-members-heading"), members);
  kit::setTextStyle(m_membersHeading, kit::TextRole::TitleMedium);
  headingRow->addWidget(m_membersHeading, 1);
  m_messageButton = new QPushButton(QStringLiteral("发消息"), members);
  m_messageButton->setObjectName(QStringLiteral("organization-message"));
  m_messageButton->setToolTip(QStringLiteral("选择成员发消息"));
  m_messageButton->setMenu(new QMenu(m_messageButton));
  headingRow->addWidget(m_messageButton);
  membersColumn->addLayout(headingRow);
  // The callback runs setQuery(), which filters the loaded members locally; typing starts no
  // request.
  m_search = new kit::AppInlineSearch(QStringLiteral("查找姓名、部门或岗位"), [this](const QString &text) { setQuery(text); }, members);
  m_search->setObjectName(QStringLiteral("organization-search"));
  m_search->setMaximumWidth(kit::tokens::kFormColumnMaxWidth);
  membersColumn->addWidget(m_search);
  m_model = new OrganizationMemberListModel(this);
  m_list = new MemberGrid(members);
  m_list->setObjectName(QStringLiteral("organization-member-list"));
  m_list->setModel(m_model);
  // The service can be destroyed before the page; the delegate then reads a null pointer here and
  // paints members as unknown.
  QPointer<MemberPresenceService> presence(m_inputs.presence);
  m_list->setItemDelegate(new MemberCellDelegate(
      [this, presence](qint64 userId) {
        // The context is read from the inputs at paint time, so it follows setInputs(). Id 0
        // stands for a member without a usable id and is not looked up.
        return presence && userId > 0 ? presence->statusFor(userId, m_inputs.contextId.value_or(QString()))
                                      : MemberPresence::unknown;
      },
      m_list));
  if (m_inputs.presence) {
    m_presenceList = new MemberPresenceList(m_inputs.presence, m_list);
    // A repaint of the viewport is enough, because the delegate asks for the status while it
    // paints.
    connect(m_inputs.presence, &MemberPresenceService::changed, m_list->viewport(), qOverload<>(&QWidget::update));
  }
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setMouseTracking(true);
  // Keeps room for two rows of cells, so the surrounding layout cannot squeeze the grid flat.
  m_list->setMinimumHeight(2 * (cellHeight() + kCellGap));
  connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
    if (m_busy || !index.isValid()) return;
    // The member is handed over as a copy, so a reload or a search that changes the rows does not
    // disturb the open card.
    async::runDetached(showMember(m_model->members().value(index.row())));
  });
  membersColumn->addWidget(m_list, 1);
  m_listEmpty = textLabel(QString(), QStringLiteral("organization-members-empty"), members);
  m_listEmpty->setAlignment(Qt::AlignCenter);
  membersColumn->addWidget(m_listEmpty);
  column->addWidget(members, 1);

  // Recorded before the first load, so a later setInputs() with the same identity refreshes and
  // does not start over.
  m_shownIdentity = identity();
  refresh();
  if (!isPersonal()) async::runDetached(load());
}

WorkOrganizationScreen::~WorkOrganizationScreen() {
  // Running coroutines hold a QPointer to the page and find it null when they resume; the requests
  // themselves are cancelled through the scope.
  ++m_identityGeneration;
  m_scope.cancelAll();
}

QString WorkOrganizationScreen::identity() const {
  // The token only as its digest, as everywhere a key follows the token.
  const QString token = m_inputs.token ? crypto::sha256Hex(m_inputs.token->toUtf8()) : QString();
  // A change of the sign-in token, the context or the unit makes a new identity. Missing parts
  // stay as empty fields between the colons.
  return QStringList{token, m_inputs.contextId.value_or(QString()), m_inputs.unitId}.join(QLatin1Char(':'));
}

// The string alone would accept a switch from A to B and back to A. The generation has risen by
// two by then, so an answer from the first stay on A is still dropped.
bool WorkOrganizationScreen::stillCurrent(const QString &identity, quint64 generation) const {
  return identity == this->identity() && generation == m_identityGeneration;
}

void WorkOrganizationScreen::setInputs(WorkOrganizationInputs inputs) {
  m_inputs = std::move(inputs);
  const QString now = identity();
  // Same identity: names, role or callbacks may differ, so the page is redrawn but keeps its
  // directory, invite and search text.
  if (now == m_shownIdentity) {
    refresh();
    return;
  }
  m_shownIdentity = now;
  // Raised before anything is cancelled or cleared, so work that resumes because of the cancel
  // already finds itself outdated.
  ++m_identityGeneration;
  ++m_loadGeneration;
  m_scope.cancelAll();
  // The same scope serves the load started below, hence the reset after the cancel.
  m_scope.reset();
  // Dropped before the redraw, so members and invite code of the previous organization do not
  // appear under the new name.
  m_directory.reset();
  m_invite.reset();
  m_error.reset();
  // Cleared here as well as in the field, so the result does not depend on the field reporting a
  // change made by code.
  m_query.clear();
  m_search->setText(QString());
  // Outdated coroutines return without touching the flags, so both are cleared here; otherwise the
  // new page would stay locked.
  m_loading = false;
  m_busy = false;
  refresh();
  if (!isPersonal()) async::runDetached(load());
}

void WorkOrganizationScreen::setQuery(const QString &text) {
  // Trimmed and lower-cased to match searchTextOf(). A query of blanks becomes empty and shows
  // everyone.
  m_query = text.trimmed().toLower();
  refresh();
}

// Text from the service is used for an ApiException alone, and after the shared filter. Other
// exceptions give the caller's sentence.
QString WorkOrganizationScreen::failureText(const std::exception_ptr &error, const QString &fallback) const {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return serviceFailureText(failure.message(), failure.errorCode(), fallback);
  } catch (...) {
  }
  return fallback;
}

void WorkOrganizationScreen::showError(const QString &text) { kit::showSnackBar(this, text); }

QCoro::Task<> WorkOrganizationScreen::load() {
  if (isPersonal()) {
    m_loading = false;
    co_return;
  }
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  // Loads may overlap, for example the retry row and the menu. With 5 waiting and 6 started, the
  // answer to 5 is dropped even if it arrives last.
  const quint64 generation = ++m_loadGeneration;
  const quint64 identityGeneration = m_identityGeneration;
  // The previous directory is kept while loading, so a reload does not blank the member list.
  m_loading = true;
  m_error.reset();
  refresh();
  std::optional<QString> failure;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), m_scope);
    const Json reply = co_await api.listOrganizationMembers(m_inputs.unitId);
    // The pointer is tested first, since the other two tests read members of the page. A load
    // outdated by a newer one leaves m_loading alone, because the newer load owns it now.
    if (!self || !stillCurrent(identity, identityGeneration) || generation != m_loadGeneration) co_return;
    m_directory = account::OrganizationMemberDirectory::fromJson(reply);
  } catch (const api::ApiException &error) {
    if (!self || !stillCurrent(identity, identityGeneration) || generation != m_loadGeneration) co_return;
    // These two codes mean the access is gone, so the list must go too. After other failures the
    // last list stays, together with the error.
    if (error.errorCode() == 401 || error.errorCode() == 403) m_directory.reset();
    failure = serviceFailureText(error.message(), error.errorCode(), QStringLiteral("成员加载失败，请重试"));
  } catch (...) {
    if (!self || !stillCurrent(identity, identityGeneration) || generation != m_loadGeneration) co_return;
    failure = QStringLiteral("成员加载失败，请重试");
  }
  // Empty after a success, which also clears an error left by an earlier load.
  m_error = failure;
  m_loading = false;
  refresh();
}

QCoro::Task<> WorkOrganizationScreen::generateInvite() {
  // The permission is optional, and an unknown one counts as no.
  if (isPersonal() || !m_directory || !m_directory->canInviteMembers().value_or(false) || m_busy) co_return;
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  const quint64 generation = m_identityGeneration;
  // Set before the first wait and followed by a refresh, so a second click finds the flag and the
  // controls are already disabled.
  m_busy = true;
  refresh();
  std::optional<QString> failure;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), m_scope);
    const Json reply = co_await api.createOrganizationInvite(m_inputs.unitId);
    if (!self || !stillCurrent(identity, generation)) co_return;
    account::OrganizationInvite invite = account::OrganizationInvite::fromJson(reply);
    // A reply without a code is reported as a failure, and an earlier invite stays in place.
    if (invite.code.isEmpty()) {
      failure = QStringLiteral("邀请码未生成，请重试");
    } else {
      m_invite = std::move(invite);
    }
  } catch (...) {
    // Returns without clearing m_busy: setInputs() has done that already, and the flag may by now
    // belong to an action of the new identity.
    if (!self || !stillCurrent(identity, generation)) co_return;
    failure = failureText(std::current_exception(), QStringLiteral("邀请码未生成，请重试"));
  }
  m_busy = false;
  refresh();
  if (failure) showError(*failure);
}

QCoro::Task<> WorkOrganizationScreen::changeRole(OrganizationMember member, OrganizationMemberRole role) {
  // Checked again although the menu offers roles under the same conditions, because a reload may
  // have changed the rights since the card was opened.
  if (isPersonal() || !m_directory || !m_directory->canManageMembers().value_or(false) || !member.canEditRole()) co_return;
  // Choosing the role the member already has sends nothing.
  if (role == member.role() || m_busy) co_return;
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  const quint64 generation = m_identityGeneration;
  m_busy = true;
  refresh();
  std::optional<QString> failure;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), m_scope);
    (void)co_await api.updateOrganizationMember(member.id(), account::organization_member_role::wireValue(role), m_inputs.unitId);
    if (!self || !stillCurrent(identity, generation)) co_return;
    // Cleared before the reload, since load() refreshes the page and would otherwise draw its
    // controls disabled.
    m_busy = false;
    // The new role is read back from the service and not patched in. load() catches its own
    // failures, so a failed reload is not reported as a failed role change.
    co_await load();
    co_return;
  } catch (...) {
    if (!self || !stillCurrent(identity, generation)) co_return;
    failure = failureText(std::current_exception(), QStringLiteral("权限设置失败，请重试"));
  }
  m_busy = false;
  refresh();
  if (failure) showError(*failure);
}

QCoro::Task<> WorkOrganizationScreen::remove(OrganizationMember member) {
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  const quint64 generation = m_identityGeneration;
  kit::ConfirmDialogOptions options;
  options.title = QStringLiteral("移除成员");
  options.message = QStringLiteral("确定将“") + nameOf(member) + QStringLiteral("”移出单位？移除后，对方将无法访问本单位。");
  options.confirmLabel = QStringLiteral("移除");
  options.destructive = true;
  options.objectName = QStringLiteral("organization-remove-dialog");
  const bool yes = co_await kit::showConfirmDialog(this, options);
  // The identity was noted before the question was asked; a yes given after the page has switched
  // must not remove anyone.
  if (!yes || !self || !stillCurrent(identity, generation)) co_return;
  // Rights and the busy flag are checked after the dialog, because both can change while it is
  // open. The creator is refused whatever canRemove() says.
  if (isPersonal() || !m_directory || !m_directory->canManageMembers().value_or(false) || !member.canRemove() ||
      member.isCreator() || m_busy) {
    co_return;
  }
  m_busy = true;
  refresh();
  std::optional<QString> failure;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), m_scope);
    (void)co_await api.removeOrganizationMember(member.id(), m_inputs.unitId);
    if (!self || !stillCurrent(identity, generation)) co_return;
    // As in changeRole(), unlocked first so that the refresh inside load() draws enabled controls.
    m_busy = false;
    co_await load();
    co_return;
  } catch (...) {
    if (!self || !stillCurrent(identity, generation)) co_return;
    failure = failureText(std::current_exception(), QStringLiteral("移除失败，请重试"));
  }
  m_busy = false;
  refresh();
  if (failure) showError(*failure);
}

// Opens the card with callbacks that outlive this moment: each asks whether the page still stands
// under the same identity before it acts, so a card left open across a switch does nothing to the
// new organization.
QCoro::Task<> WorkOrganizationScreen::showMember(OrganizationMember member) {
  if (isPersonal()) co_return;
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  const quint64 generation = m_identityGeneration;
  // Copies the identity and generation into the closure. The page pointer is tested first, so it
  // can be asked after the page is gone.
  auto current = [self, identity, generation] { return self && self->stillCurrent(identity, generation); };
  std::function<void()> onMessage;
  // Without messaging in the inputs the function stays empty and is passed on that way.
  if (m_inputs.onMessage) {
    onMessage = [self, current, member] {
      if (current() && self->m_inputs.onMessage) self->m_inputs.onMessage(member);
    };
  }
  auto onVoice = [self, current, member] {
    if (current() && self->m_inputs.onVoiceCall) self->m_inputs.onVoiceCall(member);
  };
  auto onVideo = [self, current, member] {
    if (current() && self->m_inputs.onVideoCall) self->m_inputs.onVideoCall(member);
  };
  QList<QWidget *> secondary;
  // Unknown rights count as none, and neither the creator nor the signed-in member can be managed
  // from a card.
  const bool manageable = m_directory && m_directory->canManageMembers().value_or(false) && !member.isCreator() &&
                          !member.isCurrentUser();
  // Each first closes the card, then runs when the page is still current.
  auto closeCard = [](QWidget *button) {
    // The button starts without a parent and joins the card's widget tree later, so the dialog is
    // looked up at click time by climbing to the nearest QDialog.
    for (QWidget *up = button; up; up = up->parentWidget()) {
      if (auto *dialog = qobject_cast<QDialog *>(up)) {
        dialog->reject();
        return;
      }
    }
  };
  if (manageable && member.canEditRole()) {
    auto *roles = new QPushButton(QStringLiteral("设置权限"));
    roles->setObjectName(QStringLiteral("member-card-role"));
    roles->setEnabled(!m_busy);
    auto *menu = new QMenu(roles);
    menu->setObjectName(QStringLiteral("member-card-role-menu"));
    // The choices come from the member's own list of assignable roles, with the present one
    // ticked; picking that one ends early in changeRole().
    for (OrganizationMemberRole role : member.assignableRoles()) {
      QAction *action = menu->addAction(organizationRoleLabel(role));
      action->setObjectName(QStringLiteral("member-role:") + account::organization_member_role::wireValue(role));
      action->setCheckable(true);
      action->setChecked(role == member.role());
      connect(action, &QAction::triggered, this, [self, current, member, role, roles, closeCard] {
        // The card closes before the request starts, so its buttons, whose enabled state was fixed
        // when it was built, cannot start a second action.
        closeCard(roles);
        if (current()) async::runDetached(self->changeRole(member, role));
      });
    }
    roles->setMenu(menu);
    secondary << roles;
  }
  if (manageable && member.canRemove()) {
    auto *remove = new QPushButton(QStringLiteral("移除成员"));
    remove->setObjectName(QStringLiteral("member-card-remove"));
    remove->setEnabled(!m_busy);
    connect(remove, &QPushButton::clicked, this, [self, current, member, remove, closeCard] {
      // Closed first, so the question that remove() asks does not open on top of the card.
      closeCard(remove);
      if (current()) async::runDetached(self->remove(member));
    });
    secondary << remove;
  }
  const QString organization = m_inputs.unitName.isEmpty() ? QStringLiteral("单位") : m_inputs.unitName;
  co_await showMemberProfileCard(this, member, onMessage, onVideo, onVoice, organization, secondary);
}

namespace {

// A text shown in its first three lines with "展开全文" when it needs more at the width it has,
// and whole with "收起" once opened; `expanded` is the page's, so a rebuild keeps it.
class FoldingText : public QWidget {
 public:
  static constexpr int kFolded = 3;

  // The flag is borrowed and belongs to the page, so it must outlive this widget. That is also
  // what lets a newly built widget open in the state the last one had.
  FoldingText(const QString &text, bool *expanded, const QString &name, QWidget *parent = nullptr)
      : QWidget(parent), m_text(text), m_expanded(expanded) {
    setObjectName(name + QStringLiteral("-folding"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace4);
    m_label = new kit::ElidedLabel(*m_expanded ? kWhole : kFolded, this);
    m_label->setObjectName(name + QStringLiteral("-body"));
    m_label->setFullText(text);
    column->addWidget(m_label);
    m_toggle = new kit::Button(QString(), kit::ButtonVariant::Text, this);
    m_toggle->setObjectName(name + QStringLiteral("-fold"));
    m_toggle->hide();
    connect(m_toggle, &QPushButton::clicked, this, [this] {
      *m_expanded = !*m_expanded;
      apply();
    });
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    apply();
  }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    // The number of wrapped lines depends on the width, so the need for the toggle is decided anew
    // at each resize.
    apply();
  }

 private:
  // A line limit high enough to work as no limit for the label.
  static constexpr int kWhole = 100000;

  // Lays the text out in the label's font without painting and counts the lines. A width of 0 or
  // an empty text answers 1, which keeps the toggle hidden.
  [[nodiscard]] int linesAt(int width) const {
    if (width <= 0 || m_text.isEmpty()) return 1;
    QTextLayout layout(m_text, m_label->font());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
    return lines;
  }

  void apply() {
    // Before the label has been laid out its width can be 0, and the widget's own width stands in.
    // Three lines need no toggle, four do.
    const bool long3 = linesAt(m_label->contentsRect().width() > 0 ? m_label->contentsRect().width() : width()) > kFolded;
    m_label->setMaxLinesAndText(*m_expanded ? kWhole : kFolded, m_text);
    m_toggle->setText(*m_expanded ? kit::texts::collapse() : QStringLiteral("展开全文"));
    // When a wider page makes the toggle vanish, the flag keeps its value, so narrowing the page
    // again brings back the state the reader chose.
    m_toggle->setVisible(long3);
  }

  QString m_text;
  bool *m_expanded;
  kit::ElidedLabel *m_label = nullptr;
  QPushButton *m_toggle = nullptr;
};

}  // namespace

bool WorkOrganizationScreen::eventFilter(QObject *watched, QEvent *event) {
  // Acts when the new width asks for another arrangement than the built one; resizes within the
  // same arrangement cost a comparison and no rebuild.
  if (watched == m_profile && event->type() == QEvent::Resize && m_directory && profileArrangement() != m_profileArrangement) {
    // Rebuilt after the resize: the layout is in the middle of placing the old children.
    QTimer::singleShot(0, this, [self = QPointer<WorkOrganizationScreen>(this)] {
      // Compared again, because several resizes can queue timers before the first one fires; the
      // first rebuild settles it and the others find nothing to do.
      if (self && self->m_directory && self->profileArrangement() != self->m_profileArrangement) self->rebuildProfile();
    });
  }
  return QWidget::eventFilter(watched, event);
}

// A narrow page folds whatever the width of the section. Otherwise the width inside the margins
// decides, with exactly kSideBySideWidth already enough for two columns.
int WorkOrganizationScreen::profileArrangement() const {
  if (isNarrow()) return ProfileFolded;
  const QMargins margins = m_profile->layout()->contentsMargins();
  const int available = m_profile->width() - margins.left() - margins.right();
  return available >= kSideBySideWidth ? ProfileSideBySide : ProfileStacked;
}

// Throws the section away and builds it from the directory. What the reader opened lives in
// members of the page, and the record of the arrangement is what eventFilter() compares against.
void WorkOrganizationScreen::rebuildProfile() {
  auto *column = static_cast<QVBoxLayout *>(m_profile->layout());
  while (QLayoutItem *item = column->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      // Hidden at once, since deleteLater() leaves the widget alive until the event loop runs.
      // Deleting it right here could destroy a button whose click led to this call.
      widget->hide();
      widget->deleteLater();
    } else if (QLayout *nested = item->layout()) {
      // The side-by-side pair sits in a nested layout. A layout does not own its widgets, so they
      // are taken out and deleted here before the layout item goes.
      while (QLayoutItem *child = nested->takeAt(0)) {
        if (QWidget *widget = child->widget()) {
          widget->hide();
          widget->deleteLater();
        }
        delete child;
      }
    }
    delete item;
  }
  const bool creator = m_directory && m_directory->isCreator();
  const bool hasIntroduction = m_directory && !m_directory->introduction().isEmpty();
  const bool hasAnnouncement = m_directory && m_directory->announcement().has_value();
  // The creator sees the section even when it is empty, because that is where the button for
  // adding texts stands.
  m_profile->setVisible(hasIntroduction || hasAnnouncement || creator);
  m_profileArrangement = profileArrangement();
  if (!m_directory) return;
  QList<QWidget *> sections;
  auto section = [&](const QString &key, const QString &title, const QString &meta, const QString &body, const QString &editTip,
                     bool *expanded, QString *folded) {
    // A changed text starts folded again, while an unchanged one keeps the reader's choice through
    // a rebuild. Both pointers lead to members of the page.
    if (*folded != body) {
      *folded = body;
      *expanded = false;
    }
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("organization-") + key);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    QLabel *heading = textLabel(title, box->objectName() + QStringLiteral("-title"), box);
    kit::setTextStyle(heading, kit::TextRole::TitleSmall);
    head->addWidget(heading, 1);
    // Both sections' buttons open the same dialog, which edits the two texts together.
    if (creator) {
      auto *edit = new QPushButton(QStringLiteral("编辑"), box);
      edit->setObjectName(box->objectName() + QStringLiteral("-edit"));
      edit->setToolTip(editTip);
      edit->setEnabled(!m_busy);
      connect(edit, &QPushButton::clicked, this, [this] { async::runDetached(editProfile()); });
      head->addWidget(edit);
    }
    inner->addLayout(head);
    if (!meta.isEmpty()) inner->addWidget(textLabel(meta, box->objectName() + QStringLiteral("-meta"), box));
    inner->addWidget(new FoldingText(body, expanded, box->objectName(), box));
    inner->addStretch(1);
    sections << box;
  };
  if (hasIntroduction) {
    section(QStringLiteral("introduction"), QStringLiteral("单位介绍"), QString(), m_directory->introduction(), QStringLiteral("编辑介绍"),
            &m_introductionExpanded, &m_foldedIntroduction);
  }
  QString announcementText;
  if (hasAnnouncement) {
    const account::OrganizationAnnouncement &announcement = *m_directory->announcement();
    announcementText = announcement.text;
    // Without a publishing time the line is the version alone, such as "第3版"; with one the day
    // follows, counted in UTC+8.
    QString meta = QStringLiteral("第%1版").arg(announcement.version);
    if (announcement.publishedAt) meta += QStringLiteral(" · ") + time::formatUtc8(*announcement.publishedAt, u"yyyy年M月d日");
    section(QStringLiteral("announcement"), QStringLiteral("最新公告"), meta,
            announcement.text.isEmpty() ? QStringLiteral("公告已撤下") : announcement.text, QStringLiteral("编辑公告"),
            &m_announcementExpanded, &m_foldedAnnouncement);
  }
  // The colour is read when the line is built, so a divider keeps it until the next rebuild.
  const auto divider = [] {
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("organization-profile-divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(kit::tokens::kDividerThickness);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(kit::Theme::current().colors().outlineVariant.name()));
    return line;
  };
  const auto stack = [&](QVBoxLayout *into) {
    for (int i = 0; i < sections.size(); ++i) {
      // Dividers stand between sections: two sections get one, a single section gets none.
      if (i > 0) into->addWidget(divider());
      into->addWidget(sections.at(i));
    }
  };
  if (!sections.isEmpty() && m_profileArrangement == ProfileFolded) {
    // A narrow window folds both into one row; the announcement's first line stands under it.
    auto *folded = new QWidget;
    folded->setObjectName(QStringLiteral("organization-profile-folded"));
    auto *foldedColumn = new QVBoxLayout(folded);
    foldedColumn->setContentsMargins(0, 0, 0, 0);
    auto *row = new kit::TapFrame(folded);
    row->setObjectName(QStringLiteral("organization-profile-row"));
    row->setAccessibleName(QStringLiteral("介绍与公告"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::tokens::kSpace2);
    QLabel *title = textLabel(QStringLiteral("介绍与公告"), QStringLiteral("organization-profile-row-title"), row);
    kit::setTextStyle(title, kit::TextRole::TitleSmall);
    texts->addWidget(title);
    if (hasAnnouncement) {
      auto *subtitle = new kit::ElidedLabel(1, row);
      subtitle->setObjectName(QStringLiteral("organization-profile-row-subtitle"));
      // An announcement with empty text is one that was withdrawn, which differs from having none.
      // Line breaks become spaces so that the text can run on in the single line.
      subtitle->setFullText(announcementText.isEmpty() ? QStringLiteral("公告已撤下")
                                                       : QString(announcementText).replace(u'\n', u' '));
      kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
      texts->addWidget(subtitle);
    }
    rowLayout->addLayout(texts, 1);
    auto *chevron = new QLabel(row);
    chevron->setObjectName(QStringLiteral("organization-profile-row-chevron"));
    rowLayout->addWidget(chevron, 0, Qt::AlignVCenter);
    foldedColumn->addWidget(row);
    auto *body = new QWidget(folded);
    body->setObjectName(QStringLiteral("organization-profile-row-body"));
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    stack(bodyColumn);
    foldedColumn->addWidget(body);
    // Opening and closing keep the row itself, so the keyboard and its ring stay on it.
    const auto show = [this, chevron, body] {
      chevron->setPixmap(kit::lineIcon(m_profileRowExpanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                       kit::Theme::current().colors().onSurfaceVariant, 24)
                             .pixmap(24, 24));
      body->setVisible(m_profileRowExpanded);
    };
    show();
    // The flag is the page's, so a rebuild after a refresh shows the row open or closed as it was
    // left. Icon and body are captured as pointers and belong to the same folded widget as the
    // row.
    row->onTap = [this, show] {
      m_profileRowExpanded = !m_profileRowExpanded;
      show();
    };
    column->addWidget(folded);
  } else if (sections.size() == 2 && m_profileArrangement == ProfileSideBySide) {
    auto *pair = new QHBoxLayout;
    pair->setSpacing(kit::tokens::kSpace24);
    // Equal stretch gives both texts the same share of the width.
    for (QWidget *box : sections) pair->addWidget(box, 1);
    column->addLayout(pair);
  } else {
    // Also takes a single section on a wide page, and does nothing when there are no sections.
    stack(column);
  }
  // With neither text there is no section and so no edit button; this row gives the creator a way
  // into the dialog.
  if (!hasIntroduction && !hasAnnouncement && creator) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("organization-profile-empty"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(QStringLiteral("介绍与公告"), QStringLiteral("organization-profile-empty-title"), row), 1);
    auto *add = new QPushButton(kit::texts::add(), row);
    add->setObjectName(QStringLiteral("organization-profile-add"));
    add->setEnabled(!m_busy);
    connect(add, &QPushButton::clicked, this, [this] { async::runDetached(editProfile()); });
    layout->addWidget(add);
    column->addWidget(row);
  }
  // Built after the rest of the page, these controls would come last for Tab: they follow "管理",
  // where they stand.
  QWidget *previous = m_manage;
  for (QWidget *widget : m_profile->findChildren<QWidget *>()) {
    // Labels and frames without Tab focus are skipped; the rest are chained one after another,
    // each new link starting at the previous control.
    if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
    QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// Cleared and filled at each refresh, because the entries depend on the rights in the directory.
// Before a directory is loaded, refreshing is the one entry offered.
void WorkOrganizationScreen::rebuildMenu() {
  m_menu->clear();
  QAction *refreshAction = m_menu->addAction(QStringLiteral("刷新单位"));
  refreshAction->setObjectName(QStringLiteral("organization-menu-refresh"));
  refreshAction->setEnabled(!m_loading);
  connect(refreshAction, &QAction::triggered, this, [this] { async::runDetached(load()); });
  if (m_directory && m_directory->canInviteMembers().value_or(false)) {
    QAction *invite = m_menu->addAction(QStringLiteral("邀请成员"));
    invite->setObjectName(QStringLiteral("organization-menu-invite"));
    connect(invite, &QAction::triggered, this, [this] { async::runDetached(generateInvite()); });
  }
  if (!m_directory) return;
  m_menu->addSeparator();
  if (m_directory->isCreator()) {
    QAction *profile = m_menu->addAction(QStringLiteral("编辑介绍和公告"));
    profile->setObjectName(QStringLiteral("organization-menu-profile"));
    connect(profile, &QAction::triggered, this, [this] { async::runDetached(editProfile()); });
  }
  QAction *leave = m_menu->addAction(m_directory->isCreator() ? QStringLiteral("解散单位") : QStringLiteral("退出单位"));
  leave->setObjectName(QStringLiteral("organization-menu-leave"));
  // As long as the creator is unknown the page cannot tell leaving from dissolving, so the entry
  // stays disabled; leaveOrDissolve() checks the same.
  leave->setEnabled(m_directory->creatorKnown());
  connect(leave, &QAction::triggered, this, [this] { async::runDetached(leaveOrDissolve()); });
}

QCoro::Task<> WorkOrganizationScreen::editProfile() {
  if (isPersonal() || !m_directory || !m_directory->isCreator()) co_return;
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  const quint64 generation = m_identityGeneration;
  // The callback is what ties the dialog to this page: it turns false once the page is destroyed
  // or switched, and the dialog then closes itself at its next check.
  OrganizationDialogInputs inputs{m_inputs.token, m_inputs.unitId, m_inputs.unitName,
                                  [self, identity, generation] { return self && self->stillCurrent(identity, generation); }};
  // The dialog gets its own copy of the directory, so a reload behind it changes neither the texts
  // nor the revision it will send.
  const bool saved = co_await OrganizationProfileDialog::open(std::move(inputs), *m_directory, this);
  // Reloaded so that the page shows the stored texts and the next edit starts from the new
  // revision.
  if (saved && self && stillCurrent(identity, generation)) co_await load();
}

QCoro::Task<> WorkOrganizationScreen::leaveOrDissolve() {
  if (isPersonal() || !m_directory || !m_directory->creatorKnown()) co_return;
  QPointer<WorkOrganizationScreen> self(this);
  const QString identity = this->identity();
  const quint64 generation = m_identityGeneration;
  // Decided once, so the question, the request and the closing message agree even if the directory
  // changes while the dialog is open.
  const bool dissolve = m_directory->isCreator();
  OrganizationDialogInputs inputs{m_inputs.token, m_inputs.unitId, m_inputs.unitName,
                                  [self, identity, generation] { return self && self->stillCurrent(identity, generation); }};
  // Taken out of the inputs beforehand, because the page may be gone or already show another
  // organization when the follow-up runs.
  auto onLeft = m_inputs.onOrganizationLeft;
  const QString unitId = m_inputs.unitId;
  std::function<QCoro::Task<>()> completed = [onLeft, unitId]() -> QCoro::Task<> {
    if (onLeft) co_await onLeft(unitId);
  };
  const bool done = co_await OrganizationActionDialog::open(std::move(inputs), dissolve, completed, this);
  // Asks whether the page exists but not whether the identity is the same: leaving may itself have
  // switched the page, and the message is still due.
  if (done && self) kit::showSnackBar(this, dissolve ? QStringLiteral("单位已解散") : QStringLiteral("已退出单位"));
}

void WorkOrganizationScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Rearranged when the page crosses the narrow limit and not at each resize.
  if (static_cast<int>(isNarrow()) != m_cardNarrow) arrangeIdentityCard();
}

void WorkOrganizationScreen::arrangeIdentityCard() {
  const bool narrow = isNarrow();
  if (static_cast<int>(narrow) == m_cardNarrow) return;
  m_cardNarrow = narrow;
  for (QWidget *widget : {static_cast<QWidget *>(m_badge), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_role),
                          static_cast<QWidget *>(m_joined), static_cast<QWidget *>(m_manage)}) {
    // Takes the widget out of the grid but leaves it a child of the card; without this its old
    // cell would remain beside the new one.
    m_card->removeWidget(widget);
  }
  // Stretch belongs to the column and survives the removal of its widgets, so the factors of the
  // former arrangement are reset first.
  for (int column = 0; column < 3; ++column) m_card->setColumnStretch(column, 0);
  if (narrow) {
    // The badge and the joining line get no cell in the narrow form and are hidden below.
    m_card->addWidget(m_title, 0, 0, 1, 2);
    m_card->addWidget(m_role, 1, 0, Qt::AlignVCenter);
    m_card->addWidget(m_manage, 1, 1, Qt::AlignVCenter);
    m_card->setColumnStretch(0, 1);
  } else {
    m_card->addWidget(m_badge, 0, 0, 3, 1, Qt::AlignTop);
    m_card->addWidget(m_title, 0, 1);
    m_card->addWidget(m_role, 1, 1);
    m_card->addWidget(m_joined, 2, 1);
    m_card->addWidget(m_manage, 0, 2, 3, 1, Qt::AlignTop);
    m_card->setColumnStretch(1, 1);
  }
  m_badge->setVisible(!narrow);
  // The same condition stands in refresh(); both are needed, as a resize does not call refresh()
  // and a load does not rearrange the card.
  m_joined->setVisible(!narrow && m_directory.has_value());
}

// Redraws the page from its state and can be called at any time after construction. It makes no
// request itself, and in the personal space it stops after switching the panes.
void WorkOrganizationScreen::refresh() {
  const bool personal = isPersonal();
  m_personal->setVisible(personal);
  m_organization->setVisible(!personal);
  if (personal) return;
  const QString title = m_inputs.unitName.isEmpty() ? QStringLiteral("单位") : m_inputs.unitName;
  m_title->setText(title);
  m_badge->setMember(title, QString());
  std::optional<OrganizationMember> me;
  if (m_directory) {
    for (const OrganizationMember &member : m_directory->members()) {
      if (member.isCurrentUser()) {
        me = member;
        break;
      }
    }
  }
  // The creator comes first, then the role in the member's own row. The role from the inputs fills
  // in before the directory is there or when it has no row for the user.
  QString role = m_directory && m_directory->isCreator() ? QStringLiteral("创建者")
                 : me                                    ? organizationRoleLabel(me->role())
                                                         : organizationRoleLabel(m_inputs.memberRole);
  m_role->setText(QStringLiteral("我的身份 · ") + role);
  m_joined->setVisible(!isNarrow() && m_directory.has_value());
  m_joined->setText(organizationJoinLine(me ? me->joinedAt() : std::nullopt));
  m_manage->setEnabled(!m_busy);
  rebuildMenu();
  rebuildProfile();

  // An invite is kept in the state but hidden as soon as a reload says the right to invite is
  // gone.
  const bool showInvite = m_invite && m_directory && m_directory->canInviteMembers().value_or(false);
  m_invitePanel->setVisible(showInvite);
  if (showInvite) {
    // Worked out at each refresh. An expired invite hides code, copy button and expiry, and leaves
    // the button that makes a new one.
    const bool expired = m_invite->isExpired();
    m_inviteTitle->setText(expired ? QStringLiteral("邀请码已失效") : QStringLiteral("邀请成员"));
    m_inviteCode->setVisible(!expired);
    m_inviteCopy->setVisible(!expired);
    m_inviteCode->setText(m_invite->code);
    m_inviteExpiry->setVisible(!expired && m_invite->expiresAt.has_value());
    if (m_invite->expiresAt) {
      m_inviteExpiry->setText(QStringLiteral("有效期至 ") + time::formatUtc8(*m_invite->expiresAt, u"yyyy-MM-dd HH:mm:ss.zzz"));
    }
    m_inviteRenew->setEnabled(!m_busy);
  }
  m_errorRow->showError(m_error.value_or(QString()));

  const QList<OrganizationMember> all = m_directory ? m_directory->members() : QList<OrganizationMember>{};
  // Counts all members, not the ones the search leaves over.
  m_membersHeading->setText(QStringLiteral("单位成员 · ") + QString::number(all.size()));
  m_membersHeading->parentWidget()->setVisible(m_directory.has_value());
  QList<OrganizationMember> shown;
  for (const OrganizationMember &member : all) {
    if (m_query.isEmpty() || searchTextOf(member).contains(m_query)) shown << member;
  }
  // Six members or fewer can be seen at a glance, so the field appears from the seventh on.
  m_search->setVisible(all.size() > 6);
  m_model->setMembers(shown);
  if (m_presenceList) {
    QList<qint64> userIds;
    // Takes the unfiltered list, so typing in the search does not change whose presence is
    // followed.
    for (const OrganizationMember &member : all) userIds << userIdOf(member);
    m_presenceList->setMembers(userIds, m_inputs.contextId.value_or(QString()));
  }
  m_list->setVisible(!shown.isEmpty());
  m_listEmpty->setVisible(shown.isEmpty());
  // Two reasons for an empty grid: the organization has no members, or the query matches none of
  // them.
  m_listEmpty->setText(all.isEmpty() ? QStringLiteral("暂无单位成员") : QStringLiteral("未找到匹配的成员"));

  // "发消息": the active colleagues, when member messaging is there.
  QMenu *messageMenu = m_messageButton->menu();
  // Rebuilt each time, so that the entries match the loaded members and carry the present
  // identity.
  messageMenu->clear();
  int colleagues = 0;
  if (m_inputs.onMessage) {
    QPointer<WorkOrganizationScreen> self(this);
    const QString identity = this->identity();
    const quint64 generation = m_identityGeneration;
    for (const OrganizationMember &member : all) {
      // Members not yet active and the user's own entry are left out.
      if (!member.isActive() || member.isCurrentUser()) continue;
      ++colleagues;
      QAction *action = messageMenu->addAction(nameOf(member));
      action->setObjectName(QStringLiteral("organization-message:") + member.id());
      // The entry holds its own copy of the member. Chosen after the page has switched, it fails
      // the identity test and does nothing.
      connect(action, &QAction::triggered, this, [self, identity, generation, member] {
        if (self && self->stillCurrent(identity, generation) && self->m_inputs.onMessage) self->m_inputs.onMessage(member);
      });
    }
  }
  // The count stays 0 when messaging is missing as well, so one test hides the button in both
  // cases.
  m_messageButton->setVisible(colleagues > 0);
  m_messageButton->setEnabled(!m_busy);
}

}  // namespace veltro::members
