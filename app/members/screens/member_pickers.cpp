/*
 * Fills two picker widgets from an asynchronously loaded member directory and shows them in a
 * bottom sheet. Both turn members into entries for one keyed model, which a shared delegate paints
 * through the model's roles. User input changes a picker's own state first, and its render() then
 * rebuilds the entries and widget states from that, so the model is never edited row by row.
 * Coroutines keep a QPointer to their widget and test it after waiting, because a sheet can close
 * while a load or a creation is still out.
 */
#include "members/screens/member_pickers.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "members/models/member_row_fields.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/list_view.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/state_view.h"
#include "foundation/text/shared_texts.h"
#include "kit/tokens.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_icons.h"
#include "members/widgets/member_profile_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

VELTRO_LOG_AREA(lcMemberPickers, "MemberPickers")

namespace veltro::members {

namespace {

// Measuring and painting both use this radius, so a row is at least 44 pixels high and the avatar
// fits it exactly.
constexpr int kAvatarRadius = 22;

// Builds the heading row with its close button. `close` is an optional out-parameter: the group
// picker keeps the button to disable it during a creation, while the member picker passes nullptr.
QWidget *titleRow(const QString &title, const QString &closeKey, QWidget *parent, QWidget **close) {
  auto *row = new QWidget(parent);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto *text = new QLabel(title, row);
  text->setObjectName(QStringLiteral("member-picker-title"));
  text->setProperty(kit::kTextStyleProperty, QStringLiteral("titleLarge"));
  line->addWidget(text, 1);
  auto *button = kit::makeCloseButton(closeKey, kit::texts::close(), row);
  line->addWidget(button);
  QObject::connect(button, &QToolButton::clicked, row, [row] { kit::BottomSheet::close(row); });
  if (close) *close = button;
  return row;
}

QLabel *statusLabel(QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(QStringLiteral("member-picker-status"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
  return label;
}

kit::ListView *memberList(MemberPickerModel *model, const QString &objectName, QWidget *parent) {
  auto *list = new kit::ListView(parent);
  list->setObjectName(objectName);
  list->setAccessibleName(QStringLiteral("本组织成员"));
  list->setFrameShape(QFrame::NoFrame);
  // setItemDelegate() and setModel() take no ownership. The delegate is freed as a child of the
  // list, and the model belongs to the picker that made it.
  list->setItemDelegate(new MemberPickerDelegate(list));
  list->setModel(model);
  // Holds because a row's height comes from font metrics and the avatar size, not from the
  // member's text.
  list->setUniformItemSizes(true);
  list->setProperty("veltro.elides", true);
  // Rows can be painted before their avatar has arrived, so each finished load repaints the
  // viewport. The viewport is also the connection's context, which ends the connection when the
  // list goes.
  QObject::connect(&MemberAvatarImages::instance(), &MemberAvatarImages::loaded, list->viewport(),
                   [viewport = list->viewport()] { viewport->update(); });
  return list;
}

// Leaves `checked` and `enabled` at their defaults; the group picker sets both afterwards, the
// member picker uses them as they are.
MemberPickerEntry entryOf(const account::OrganizationMember &member, const QString &key) {
  MemberPickerEntry entry;
  entry.key = key;
  entry.member = member;
  entry.name = memberDisplayName(member);
  entry.role = memberRoleLabel(member);
  entry.avatar = memberAvatarAddress(member);
  return entry;
}

}  // namespace

MemberPickerModel::MemberPickerModel(bool checkable, QObject *parent)
    : KeyedListModel([](const MemberPickerEntry &entry) { return entry.key; }, parent), m_checkable(checkable) {}

QVariant MemberPickerModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MemberPickerEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return e.name;
    case Qt::AccessibleTextRole:
      return e.name + QStringLiteral("，") + e.role;
    case Qt::CheckStateRole:
      // An invalid value, rather than Unchecked, tells the delegate that the row has no check box,
      // so it neither draws one nor reserves room for it.
      if (!m_checkable) return {};
      return e.checked ? Qt::Checked : Qt::Unchecked;
    case RoleTextRole:
      return e.role;
    case AvatarRole:
      return e.avatar;
    default:
      return KeyedListModel::data(index, role);
  }
}

Qt::ItemFlags MemberPickerModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // During a creation the group picker marks its entries disabled, which reaches the delegate from
  // here as a missing State_Enabled.
  if (entry(index.row()).enabled) flags |= Qt::ItemIsEnabled;
  if (m_checkable) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QList<int> MemberPickerModel::rolesChanged(const MemberPickerEntry &before, const MemberPickerEntry &after) const {
  QList<int> roles;
  // The accessible text begins with the name, so a new name changes both roles.
  if (before.name != after.name) roles << Qt::DisplayRole << Qt::AccessibleTextRole;
  if (before.role != after.role) roles << RoleTextRole;
  if (before.checked != after.checked) roles << Qt::CheckStateRole;
  if (before.avatar != after.avatar) roles << AvatarRole;
  // Being enabled is served by flags() and has no data role of its own, so the change is reported
  // under Qt::UserRole.
  if (before.enabled != after.enabled) roles << Qt::UserRole;
  return roles;
}

MemberPickerDelegate::MemberPickerDelegate(QObject *parent) : RowDelegate(parent) {}

// The width adds up the same parts that paintContent() lays out. A name 80 pixels wide needs 32 +
// 44 + 12 + 80 = 168 with a check box and 136 without. With text heights of 20 and 16 the lines
// take 38, so the avatar's 44 decides the height.
QSize MemberPickerDelegate::naturalSize(const QModelIndex &index) const {
  const int lines = metrics(kit::TextRole::BodyLarge).height() + metrics(kit::TextRole::BodySmall).height() + 2;
  // Must equal the shift that paintContent() applies after drawing the box.
  const int checkbox = index.data(Qt::CheckStateRole).isValid() ? 32 : 0;
  return {checkbox + kAvatarRadius * 2 + 12 + metrics(kit::TextRole::BodyLarge).horizontalAdvance(index.data().toString()),
          std::max(kAvatarRadius * 2, lines)};
}

void MemberPickerDelegate::paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  int x = content.left();
  const QVariant check = index.data(Qt::CheckStateRole);
  const bool enabled = option.state & QStyle::State_Enabled;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (!enabled) painter->setOpacity(0.5);
  if (check.isValid()) {
    const bool checked = check.toInt() == Qt::Checked;
    // The box covers x + 2 to x + 20, which leaves 12 pixels before the avatar at x + 32. The
    // tick's points below are offsets inside these 18 by 18 pixels.
    const QRectF box(x + 2, content.center().y() - 9, 18, 18);
    painter->setPen(QPen(checked ? colors.primary : colors.outline, 2));
    painter->setBrush(checked ? colors.primary : Qt::transparent);
    painter->drawRoundedRect(box, 3, 3);
    if (checked) {
      painter->setPen(QPen(colors.onPrimary, 2));
      painter->drawPolyline(QPolygonF({box.topLeft() + QPointF(4, 9), box.topLeft() + QPointF(8, 13), box.topLeft() + QPointF(14, 5)}));
    }
    x += 32;
  }
  const QRectF circle(x, content.center().y() - kAvatarRadius, kAvatarRadius * 2, kAvatarRadius * 2);
  paintMemberAvatar(*painter, circle, index.data().toString(), index.data(MemberPickerModel::AvatarRole).toString());
  // Ends the reduced opacity and the antialiasing set above, so that opacity applies to the check
  // box and avatar but not to the two text lines.
  painter->restore();
  x += kAvatarRadius * 2 + 12;
  const int nameHeight = metrics(kit::TextRole::BodyLarge).height();
  const int roleHeight = metrics(kit::TextRole::BodySmall).height();
  // Centres name, gap and role as one block. With heights 20 and 16 the block is 38 high, so the
  // name starts 19 above the centre and the role 3 below it.
  const int top = content.center().y() - (nameHeight + roleHeight + 2) / 2;
  drawLine(painter, QRect(x, top, content.right() - x, nameHeight), index.data().toString(), kit::TextRole::BodyLarge,
           colors.onSurface);
  drawLine(painter, QRect(x, top + nameHeight + 2, content.right() - x, roleHeight),
           index.data(MemberPickerModel::RoleTextRole).toString(), kit::TextRole::BodySmall, colors.onSurfaceVariant);
}

// ---- group picker ----

QList<account::OrganizationMember> MemberChatGroupPicker::eligible(const QList<account::OrganizationMember> &members) {
  QList<account::OrganizationMember> list;
  for (const account::OrganizationMember &member : members) {
    if (member.isActive() && !member.isCurrentUser() && memberUserIdOf(member)) list.append(member);
  }
  return list;
}

MemberChatGroupPicker::MemberChatGroupPicker(MemberDirectoryLoader loadMembers, Create onCreate, QWidget *parent)
    : QWidget(parent), m_load(std::move(loadMembers)), m_create(std::move(onCreate)) {
  setObjectName(QStringLiteral("member-group-picker"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace12, kit::tokens::kSpace20,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace10);
  column->addWidget(titleRow(QStringLiteral("发起群聊"), QStringLiteral("member-group-close"), this, &m_close));
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("member-group-name"));
  m_name->setPlaceholderText(QStringLiteral("群名称"));
  m_name->setAccessibleName(QStringLiteral("群名称"));
  m_name->setMaxLength(kMaxNameLength);
  column->addWidget(m_name);
  // canCreate() depends on the name, so each edit renders again to update the create button.
  connect(m_name, &QLineEdit::textChanged, this, &MemberChatGroupPicker::render);
  m_status = statusLabel(this);
  column->addWidget(m_status);
  m_model = new MemberPickerModel(true, this);
  m_list = memberList(m_model, QStringLiteral("member-group-list"), this);
  column->addWidget(m_list, 1);
  // Rows are found by key when activated, since the model may have been refilled; a key that is
  // gone gives a negative row and is ignored.
  connect(m_list, &kit::ListView::rowActivated, this, [this](const QString &key) {
    const int row = m_model->rowOf(key);
    if (row < 0 || m_creating) return;
    const std::optional<qint64> id = memberUserIdOf(m_model->entry(row).member);
    if (id) setChosen(*id, !m_chosen.contains(*id));
  });
  m_createButton = new kit::Button(QString(), kit::ButtonVariant::Filled, this);
  m_createButton->setObjectName(QStringLiteral("member-group-create"));
  m_createButton->setIcon(memberIcon(MemberIcon::GroupAdd, kit::Theme::current().colors().onPrimary, 20));
  column->addWidget(m_createButton);
  connect(m_createButton, &QPushButton::clicked, this, [this] { async::runDetached(lcMemberPickers, create()); });
  connect(m_name, &QLineEdit::returnPressed, this, [this] {
    if (canCreate()) async::runDetached(lcMemberPickers, create());
  });
  // Has to follow the creation of all widgets, because render() uses the model, the status label
  // and both buttons without null checks.
  render();
  async::runDetached(lcMemberPickers, load());
}

QCoro::Task<> MemberChatGroupPicker::load() {
  QPointer<MemberChatGroupPicker> self(this);
  m_status->setText(QString());
  auto *ring = new kit::ProgressRing(24, this);
  ring->setObjectName(QStringLiteral("member-group-loading"));
  // Index 2 puts the ring between the name field and the status label. The cast relies on the
  // constructor having installed a QVBoxLayout.
  static_cast<QVBoxLayout *>(layout())->insertWidget(2, ring, 0, Qt::AlignHCenter);
  try {
    const account::OrganizationMemberDirectory directory = co_await m_load();
    // The ring is a child of the picker, so when the picker is gone the ring is too, and the
    // delete below must not be reached.
    if (!self) co_return;
    m_members = eligible(directory.members());
  } catch (...) {
    if (!self) co_return;
    // m_members stays empty here, so the list has no rows; render() shows the label because it now
    // has text.
    m_status->setText(QStringLiteral("成员加载失败，请关闭后重试"));
  }
  delete ring;
  render();
  Q_EMIT loaded();
}

// setChosen() keeps ids unique, so a size of 2 means two different people. A name of blanks alone
// does not count.
bool MemberChatGroupPicker::canCreate() const {
  return !m_creating && m_chosen.size() >= 2 && !m_name->text().trimmed().isEmpty();
}

void MemberChatGroupPicker::setChosen(qint64 userId, bool on) {
  // Freezes the choice while a creation is out, so after a failure the user can retry with the
  // same people.
  if (m_creating) return;
  if (on && !m_chosen.contains(userId)) m_chosen.append(userId);
  if (!on) m_chosen.removeAll(userId);
  render();
}

void MemberChatGroupPicker::render() {
  QList<MemberPickerEntry> entries;
  entries.reserve(m_members.size());
  for (const account::OrganizationMember &member : m_members) {
    // Dereferenced without a check because m_members holds only what eligible() let through, and
    // that requires a user id.
    const qint64 id = *memberUserIdOf(member);
    MemberPickerEntry entry = entryOf(member, QStringLiteral("group-member-%1").arg(id));
    entry.checked = m_chosen.contains(id);
    entry.enabled = !m_creating;
    entries.append(std::move(entry));
  }
  m_model->setEntries(entries);
  m_status->setVisible(!m_status->text().isEmpty());
  m_createButton->setText(m_creating ? QStringLiteral("正在创建")
                                     : QStringLiteral("创建群聊（已选%1人）").arg(m_chosen.size()));
  m_createButton->setEnabled(canCreate());
  m_close->setEnabled(!m_creating);
  m_name->setEnabled(!m_creating);
}

QCoro::Task<> MemberChatGroupPicker::create() {
  // Also stops a second start from a double click or Enter: m_creating is set before the first
  // wait, and canCreate() is false from then on.
  if (!canCreate()) co_return;
  QPointer<MemberChatGroupPicker> self(this);
  m_creating = true;
  render();
  bool created = false;
  try {
    created = co_await m_create(m_name->text().trimmed(), m_chosen);
  } catch (...) {
    // An exception and a plain false end the same way: the form is unlocked with its name and
    // choice kept, and the error is shown.
    created = false;
  }
  if (!self) co_return;
  // m_creating stays true on success, so the form remains locked while the sheet closes.
  if (created) {
    kit::BottomSheet::close(this);
    co_return;
  }
  m_creating = false;
  render();
  kit::showSnackBar(this, QStringLiteral("群聊创建失败，请重试"), {.kind = kit::SnackBarKind::Error});
}

// ---- member picker ----

QList<account::OrganizationMember> MemberMessageMemberPicker::matching(const QList<account::OrganizationMember> &members,
                                                                       const QString &query) {
  // Only the name is lower-cased here, so a query with capitals would match nothing. Unlike
  // eligible(), this does not ask for a user id; the rows are keyed by member id instead.
  QList<account::OrganizationMember> list;
  for (const account::OrganizationMember &member : members) {
    if (!member.isActive() || member.isCurrentUser()) continue;
    if (!query.isEmpty() && !memberDisplayName(member).toLower().contains(query)) continue;
    list.append(member);
  }
  return list;
}

MemberMessageMemberPicker::MemberMessageMemberPicker(QString organizationName, MemberDirectoryLoader loadMembers,
                                                     MemberAction onMessage, MemberAction onVoiceCall,
                                                     MemberAction onVideoCall, QWidget *parent)
    : QWidget(parent),
      m_organizationName(std::move(organizationName)),
      m_load(std::move(loadMembers)),
      m_onMessage(std::move(onMessage)),
      m_onVoiceCall(std::move(onVoiceCall)),
      m_onVideoCall(std::move(onVideoCall)) {
  setObjectName(QStringLiteral("member-message-picker"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace12, kit::tokens::kSpace20,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace10);
  column->addWidget(titleRow(QStringLiteral("发起对话"), QStringLiteral("member-picker-close"), this, nullptr));
  m_search = new kit::AppInlineSearch(QStringLiteral("搜索本组织成员"), [this](const QString &text) { setQuery(text); }, this);
  m_search->setObjectName(QStringLiteral("member-picker-search"));
  column->addWidget(m_search);
  m_model = new MemberPickerModel(false, this);
  m_list = memberList(m_model, QStringLiteral("member-picker-list"), this);
  m_search->setResults(m_list);
  m_states = new kit::StateView(QStringLiteral("member-picker"), m_list, this);
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(lcMemberPickers, reload()); });
  column->addWidget(m_states, 1);
  connect(m_list, &kit::ListView::rowActivated, this, [this](const QString &key) {
    const int row = m_model->rowOf(key);
    // The member is copied into the coroutine, so the card keeps its data even if a reload
    // replaces the rows meanwhile.
    if (row >= 0) async::runDetached(lcMemberPickers, openCard(m_model->entry(row).member));
  });
  // Comes last because reload() renders at once and needs the model and the state view.
  async::runDetached(lcMemberPickers, reload());
}

void MemberMessageMemberPicker::setQuery(const QString &text) {
  m_query = text.trimmed().toLower();
  render();
}

QStringList MemberMessageMemberPicker::shownNames() const {
  QStringList names;
  for (const MemberPickerEntry &entry : m_model->entries()) names << entry.name;
  return names;
}

QCoro::Task<> MemberMessageMemberPicker::reload() {
  QPointer<MemberMessageMemberPicker> self(this);
  // Lets only the newest load deliver. If load 1 is still out when a retry starts load 2, load 1
  // finds 1 != 2 on return and leaves rows and loading state alone.
  const quint64 generation = ++m_loadGeneration;
  m_loading = true;
  m_members.reset();
  render();
  std::optional<QList<account::OrganizationMember>> members;
  try {
    const account::OrganizationMemberDirectory directory = co_await m_load();
    members = directory.members();
  } catch (...) {
  }
  // A failed load arrives here with `members` unset, which render() shows as an error; an empty
  // directory is set but has no rows and shows the empty state.
  if (!self || generation != m_loadGeneration) co_return;
  m_loading = false;
  m_members = members;
  // m_rows and m_lowerNames are parallel: index i in both is the same member, so they must be
  // cleared and filled together.
  m_rows.clear();
  m_lowerNames.clear();
  if (m_members) {
    for (const account::OrganizationMember &member : matching(*m_members, QString())) {
      m_rows.append(entryOf(member, QStringLiteral("member-picker-%1").arg(member.id())));
      m_lowerNames.append(m_rows.last().name.toLower());
    }
  }
  render();
  Q_EMIT loaded();
}

void MemberMessageMemberPicker::render() {
  // Tested before m_members, which is unset during a load as well as after a failure; the other
  // order would show the error while loading.
  if (m_loading) {
    m_model->setEntries({});
    m_states->showLoading();
    return;
  }
  if (!m_members) {
    m_model->setEntries({});
    m_states->showError(QStringLiteral("成员加载失败"));
    return;
  }
  QList<MemberPickerEntry> entries;
  if (m_query.isEmpty()) {
    entries = m_rows;
  } else {
    entries.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
      // Matches anywhere in the name: "li" finds "Alice" through the stored "alice".
      if (m_lowerNames.at(i).contains(m_query)) entries.append(m_rows.at(i));
    }
  }
  m_model->setEntries(entries);
  if (entries.isEmpty()) {
    m_states->showEmpty(QStringLiteral("没有匹配的成员"), kit::Icon::Search);
  } else {
    m_states->showContent();
  }
}

QCoro::Task<> MemberMessageMemberPicker::openCard(account::OrganizationMember member) {
  QPointer<MemberMessageMemberPicker> self(this);
  // Wraps an action for the card: it closes the picker's sheet first, then runs the action on its
  // own copies of action and member, which do not depend on the picker surviving. If the picker is
  // already gone nothing runs, and an empty action only closes the sheet.
  const auto then = [self, member](MemberAction action) {
    return [self, member, action] {
      if (!self) return;
      QPointer<QWidget> sheet(self);
      kit::BottomSheet::close(self);
      if (action) action(member);
    };
  };
  co_await showMemberProfileCard(this, member, then(m_onMessage), then(m_onVideoCall), then(m_onVoiceCall),
                                 m_organizationName);
}

QCoro::Task<> showMemberPickerSheet(QWidget *from, QWidget *picker, double heightFactor) {
  if (!from) co_return;
  const QWidget *window = from->window();
  // Gives the picker a fixed least height, so the sheet does not shrink as a search leaves fewer
  // rows. For a window 800 high and a factor of 0.5 that is 400 less the inset; the same factor
  // caps the sheet below.
  if (window)
    picker->setMinimumHeight(static_cast<int>(window->height() * heightFactor) -
                             kit::tokens::kMemberPickersMinHeightInset);
  kit::BottomSheetOptions options;
  options.objectName = picker->objectName() + QStringLiteral("-sheet");
  options.maxHeightFactor = heightFactor;
  options.accessibleName = QStringLiteral("选择成员");
  (void)co_await kit::BottomSheet::show(from, picker, options);
}

}  // namespace veltro::members
