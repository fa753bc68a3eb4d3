/*
 * Merges work sessions, AI sessions and member conversations into one list that can be filtered,
 * searched and selected, and passes clicks on to the host or the controllers. Data runs one way:
 * setInputs stores what the host gives, rebuild collects and arranges rows, dialogueSidebarEntries
 * flattens them into entries, and the delegate paints from the model's roles alone. Clicks change
 * the stored state and then rebuild, so the widgets follow the state. The archive coroutines note
 * scope, generation and view before they wait and compare them afterwards, so a late answer for a
 * view that was left does not alter the present one.
 */
#include "work/widgets/unified_dialogue_sidebar.h"

#include "chat/controllers/ai_chat_controllers.h"
#include "members/controllers/member_messages_controller.h"
#include "members/services/member_message_service.h"
#include "kit/retry_row.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/focus_ring.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "work/widgets/history_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

namespace {

const QString kPendingText = QStringLiteral("当前会话正在处理，请稍后重试。");
const QString kSwitchedText = QStringLiteral("当前身份已切换，请重新选择。");
const QString kOpenMemberFailed = QStringLiteral("暂时无法打开成员对话，请重试");
// The delegate's fixed offsets count on 64. Less the 2 px inset above and below, a tile has 60 px,
// in which the title takes 10 to 30 and the subtitle 32 to 50.
constexpr int kTileHeight = 64;
constexpr int kHeaderHeight = 28;

// Rethrows the stored exception to get its type back, so the pointer must not be null. The text is
// read as UTF-8, which lets the Chinese messages thrown in change() reach the user unharmed. A
// blank text or a foreign exception type gives the general message.
QString errorText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    const QString text = QString::fromUtf8(e.what()).trimmed();
    return text.isEmpty() ? QStringLiteral("会话归档未完成，请重试") : text;
  } catch (...) {
    return QStringLiteral("会话归档未完成，请重试");
  }
}

// The numbers are not padded and the year is left out: 7 March gives "3月7日".
QString monthDay(const QDateTime &wall) {
  return QStringLiteral("%1月%2日").arg(wall.date().month()).arg(wall.date().day());
}

// Work sessions share the id space of the AI sessions through a five character prefix: "work:42"
// gives "42", and an id without the prefix comes back unchanged.
QString idWithoutWork(const QString &id) { return id.startsWith(QStringLiteral("work:")) ? id.mid(5) : id; }

}  // namespace

// Compares the keys and the values that are shown. The attached row takes no part, so a newly
// displayed value has to become a compared field of its own to count as a difference.
bool DialogueSidebarEntry::operator==(const DialogueSidebarEntry &o) const {
  return kind == o.kind && key == o.key && elementKey == o.elementKey && title == o.title && fullTitle == o.fullTitle &&
         subtitle == o.subtitle && trailing == o.trailing && depth == o.depth && checkable == o.checkable &&
         checked == o.checked && current == o.current && busy == o.busy && expanded == o.expanded &&
         assistantLook == o.assistantLook && sessionLook == o.sessionLook && unread == o.unread;
}

// --- model -----------------------------------------------------------------------------------

DialogueSidebarModel::DialogueSidebarModel(QObject *parent)
    : kit::KeyedListModel<DialogueSidebarEntry>([](const DialogueSidebarEntry &e) { return e.key; }, parent) {}

QVariant DialogueSidebarModel::data(const QModelIndex &index, int role) const {
  // Rejects an invalid index, one of another model and one with a parent, so the row lookup below
  // stays in range.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const DialogueSidebarEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return e.title;
    case Qt::ToolTipRole:
      return e.fullTitle;
    case Qt::AccessibleTextRole:
      // Screen readers get the full title, while the display role may carry a shortened one. The
      // prefix tells an AI session from a member, which sighted users see by the avatar.
      return e.sessionLook ? QStringLiteral("智能问答 ") + e.fullTitle
             : (e.row.isMember() || e.row.isContact()) ? QStringLiteral("组织成员 ") + e.fullTitle
                                                      : e.fullTitle;
    case KindRole:
      return static_cast<int>(e.kind);
    case ElementKeyRole:
      return e.elementKey;
    case SubtitleRole:
      return e.subtitle;
    case TrailingRole:
      return e.trailing;
    case CheckableRole:
      return e.checkable;
    case CheckedRole:
      return e.checked;
    case CurrentRole:
      return e.current;
    case BusyRole:
      return e.busy;
    case ExpandedRole:
      return e.expanded;
    case UnreadRole:
      return e.unread;
    case AssistantRole:
      return e.assistantLook;
    case SessionRole:
      return e.sessionLook;
    case DepthRole:
      return e.depth;
    default:
      return kit::KeyedListModel<DialogueSidebarEntry>::data(index, role);
  }
}

// Headers are enabled but cannot be selected. A view still reports a click on an enabled row, so
// onActivated has to ignore headers itself.
Qt::ItemFlags DialogueSidebarModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (entry(index.row()).kind == DialogueSidebarEntry::Kind::header) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// A linear search over the rows present in the model. Headers are given no element key, so a
// non-empty key does not find them, and the children of a collapsed entry are absent until it is
// opened.
int DialogueSidebarModel::rowOfElement(const QString &elementKey) const {
  for (int i = 0; i < rowCount(); ++i)
    if (entry(i).elementKey == elementKey) return i;
  return -1;
}

// --- delegate --------------------------------------------------------------------------------

DialogueSidebarDelegate::DialogueSidebarDelegate(QObject *parent) : QStyledItemDelegate(parent) {
  // It elides every text it paints to its row.
  setProperty("veltro.elides", true);
}

QSize DialogueSidebarDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
  const auto kind = static_cast<DialogueSidebarEntry::Kind>(index.data(DialogueSidebarModel::KindRole).toInt());
  return {200, kind == DialogueSidebarEntry::Kind::header ? kHeaderHeight : kTileHeight};
}

// Space is claimed from both ends: x moves right past the check box or avatar, right moves left
// past the arrow or date, and title and subtitle are elided to what remains. Each way out restores
// the painter, because the view uses the same one for the next row.
void DialogueSidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
  const kit::Theme &theme = kit::Theme::current();
  const kit::ColorScheme &colors = theme.colors();
  const auto kind = static_cast<DialogueSidebarEntry::Kind>(index.data(DialogueSidebarModel::KindRole).toInt());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QRect r = option.rect;
  if (kind == DialogueSidebarEntry::Kind::header) {
    painter->setFont(theme.font(kit::TextRole::LabelSmall));
    painter->setPen(colors.onSurfaceVariant);
    // The 32 px taken off for eliding are the two 16 px insets of the text rectangle, and the two
    // must change together.
    painter->drawText(r.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignBottom,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, r.width() - 32));
    painter->restore();
    return;
  }
  const int depth = index.data(DialogueSidebarModel::DepthRole).toInt();
  // Each level moves the tile 16 px in, so a child at depth 1 starts at 22 instead of 6. The 2 px
  // above and below leave a 4 px gap between neighbouring tiles.
  r.adjust(6 + depth * 16, 2, -6, -2);
  QPainterPath background;
  background.addRoundedRect(QRectF(r), 12, 12);
  // The current tint wins over the hover tint, so the open conversation does not change its look
  // under the mouse.
  if (index.data(DialogueSidebarModel::CurrentRole).toBool()) {
    QColor tint = colors.primaryContainer;
    tint.setAlphaF(0.65);
    painter->fillPath(background, tint);
  } else if (option.state & QStyle::State_MouseOver) {
    QColor hover = colors.onSurface;
    hover.setAlphaF(0.05);
    painter->fillPath(background, hover);
  }
  // The ring only after keyboard input: a row clicked with the mouse keeps its current tint alone.
  if ((option.state & QStyle::State_HasFocus) && kit::FocusRing::keyboardInUse()) {
    painter->setPen(QPen(colors.primary, 2));
    painter->drawPath(background);
  }
  const bool busy = index.data(DialogueSidebarModel::BusyRole).toBool();
  // Set after background and ring are painted, so only the row's contents fade. The restore at the
  // end takes the opacity back.
  if (busy) painter->setOpacity(0.6);
  int x = r.left() + 10;
  const int cy = r.center().y();
  if (index.data(DialogueSidebarModel::CheckableRole).toBool()) {
    const QRectF box(x, cy - 9, 18, 18);
    const bool checked = index.data(DialogueSidebarModel::CheckedRole).toBool();
    painter->setPen(QPen(checked ? colors.primary : colors.outline, 2));
    painter->setBrush(checked ? colors.primary : Qt::transparent);
    painter->drawRoundedRect(box, 3, 3);
    if (checked) {
      painter->setPen(QPen(colors.onPrimary, 2));
      painter->drawPolyline(QPolygonF({box.topLeft() + QPointF(4, 9), box.topLeft() + QPointF(8, 13), box.topLeft() + QPointF(14, 5)}));
    }
    // The 28 is the 18 px box plus a 10 px gap, as the 52 below is the 40 px avatar plus 12. In
    // selection mode the box replaces the avatar, so the text starts 24 px further left.
    x += 28;
  } else {
    const QRectF circle(x, cy - 20, 40, 40);
    // Sessions and business groups get a rounded square with an icon, people and the assistant a
    // circle with one character. Unread badges are painted in the circle branch alone.
    if (index.data(DialogueSidebarModel::SessionRole).toBool() || kind == DialogueSidebarEntry::Kind::group) {
      // The chat's brand mark, or the work icon of a business group.
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.primaryContainer);
      painter->drawRoundedRect(circle.adjusted(2, 2, -2, -2), 10, 10);
      const QIcon icon = historyIcon(kind == DialogueSidebarEntry::Kind::group ? HistoryIcon::Work : HistoryIcon::ChatBubble,
                                     colors.primary, 20);
      icon.paint(painter, circle.adjusted(10, 10, -10, -10).toRect());
    } else {
      const bool assistant = index.data(DialogueSidebarModel::AssistantRole).toBool();
      painter->setPen(Qt::NoPen);
      painter->setBrush(assistant ? colors.primary : colors.secondaryContainer);
      painter->drawEllipse(circle);
      painter->setPen(assistant ? colors.onPrimary : colors.onSecondaryContainer);
      painter->setFont(theme.font(kit::TextRole::TitleMedium));
      const QString name = index.data().toString().trimmed();
      // The assistant has a fixed sign whatever its title. A member whose name is blank gets "成",
      // so the circle does not stay empty.
      painter->drawText(circle, Qt::AlignCenter, assistant ? QStringLiteral("岚") : (name.isEmpty() ? QStringLiteral("成") : name.left(1)));
      const qint64 unread = index.data(DialogueSidebarModel::UnreadRole).toLongLong();
      if (unread > 0) {
        const QString text = unread > 99 ? QStringLiteral("99+") : QString::number(unread);
        painter->setFont(theme.font(kit::TextRole::LabelSmall));
        // The width never falls below the 16 px height, so a single digit sits in a full circle: a
        // 5 px digit would give 13 and gets 16. Longer texts stretch the badge to the left, as its
        // right edge stays 6 px beyond the avatar.
        const int w = std::max(16, painter->fontMetrics().horizontalAdvance(text) + 8);
        const QRectF badge(circle.right() - w + 6, circle.top() - 2, w, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.error);
        painter->drawRoundedRect(badge, 8, 8);
        painter->setPen(colors.onError);
        painter->drawText(badge, Qt::AlignCenter, text);
      }
    }
    x += 52;
  }
  int right = r.right() - 10;
  const QString trailing = index.data(DialogueSidebarModel::TrailingRole).toString();
  painter->setFont(theme.font(kit::TextRole::LabelSmall));
  // Rows that can be opened show the arrow in the date's place, even when a trailing text is set.
  if (kind == DialogueSidebarEntry::Kind::group || kind == DialogueSidebarEntry::Kind::assistant) {
    const bool open = index.data(DialogueSidebarModel::ExpandedRole).toBool();
    kit::paintLineIcon(*painter, QRectF(right - 18, cy - 9, 18, 18), open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                       colors.onSurfaceVariant);
    right -= 24;
  } else if (!trailing.isEmpty()) {
    const int w = painter->fontMetrics().horizontalAdvance(trailing);
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(QRect(right - w, r.top() + 10, w, 16), Qt::AlignRight | Qt::AlignVCenter, trailing);
    right -= w + 8;
  }
  // For a row 300 px wide at depth 0 with an avatar and an arrow, x is 68 and right is 259, which
  // leaves 191. The floor of 0 covers a sidebar too narrow for both ends.
  const int width = std::max(0, right - x);
  const QString subtitle = index.data(DialogueSidebarModel::SubtitleRole).toString();
  QFont titleFont = theme.font(kit::TextRole::BodyMedium);
  titleFont.setWeight(QFont::DemiBold);
  painter->setFont(titleFont);
  painter->setPen(colors.onSurface);
  // Without a subtitle the 20 px title line is centred on the tile.
  const int titleTop = subtitle.isEmpty() ? cy - 10 : r.top() + 10;
  painter->drawText(QRect(x, titleTop, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, width));
  if (!subtitle.isEmpty()) {
    painter->setFont(theme.font(kit::TextRole::BodySmall));
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(QRect(x, r.top() + 32, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(subtitle, Qt::ElideRight, width));
  }
  painter->restore();
}

// --- sidebar ---------------------------------------------------------------------------------

UnifiedDialogueSidebar::UnifiedDialogueSidebar(QWidget *parent) : QWidget(parent) {
  // The constructor makes each lasting widget once and leaves texts, visibility and enabled states
  // to rebuildControls. The menu entries and the notices are the exception and are made anew
  // there.
  setObjectName(QStringLiteral("dialogue-sidebar"));
  m_selection = new HistoryArchiveSelection(this);
  // Whether rows show check boxes and ticks depends on the selection, so a change of it has to
  // rebuild the entries, not just the bar.
  connect(m_selection, &HistoryArchiveSelection::changed, this, &UnifiedDialogueSidebar::rebuild);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace6);

  m_heading = new QLabel(QStringLiteral("对话"), this);
  m_heading->setObjectName(QStringLiteral("dialogue-heading"));
  kit::setTextStyle(m_heading, kit::TextRole::TitleLarge);
  column->addWidget(m_heading);

  auto *buttons = new QHBoxLayout;
  m_newMember = new kit::Button(QStringLiteral("找成员聊天"), kit::ButtonVariant::Tonal, this);
  m_newMember->setObjectName(QStringLiteral("dialogue-new-member"));
  connect(m_newMember, &QPushButton::clicked, this, [this] {
    // The callback is looked up in m_in at the click, so new inputs take effect without connecting
    // the button again. The other handlers do the same.
    if (m_in.onPickMember) m_in.onPickMember();
  });
  m_newAi = new kit::Button(QStringLiteral("新AI对话"), kit::ButtonVariant::Filled, this);
  m_newAi->setObjectName(QStringLiteral("dialogue-new-ai"));
  connect(m_newAi, &QPushButton::clicked, this, [this] {
    if (m_in.onNewAi) m_in.onNewAi();
  });
  buttons->addWidget(m_newMember, 1);
  buttons->addWidget(m_newAi, 1);
  column->addLayout(buttons);

  // The filter bar in its three forms; it sits in the search row or below it.
  m_filterBar = new QWidget(this);
  auto *barLayout = new QVBoxLayout(m_filterBar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  m_filters = new QWidget(m_filterBar);
  auto *filtersLayout = new QHBoxLayout(m_filters);
  filtersLayout->setContentsMargins(0, 0, 0, 0);
  filtersLayout->setSpacing(kit::tokens::kSpace4);
  // The position is cast to DialogueSidebarFilter on a click and compared with it in
  // rebuildControls, so the names must stand in the order of that enum.
  const QString names[3] = {QStringLiteral("全部"), QStringLiteral("AI"), QStringLiteral("成员")};
  for (int i = 0; i < 3; ++i) {
    auto *button = new kit::Button(names[i], kit::ButtonVariant::Text, m_filters);
    button->setObjectName(QStringLiteral("dialogue-filter-%1").arg(i));
    // A click on the active filter would uncheck it. The rebuild in setFilter sets all three
    // buttons from m_filter again, so one of them stays checked.
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, i] { setFilter(static_cast<DialogueSidebarFilter>(i)); });
    filtersLayout->addWidget(button, 1);
    m_filterButtons[i] = button;
  }
  barLayout->addWidget(m_filters);
  m_archivedBar = new QWidget(m_filterBar);
  auto *archivedLayout = new QHBoxLayout(m_archivedBar);
  archivedLayout->setContentsMargins(0, 0, 0, 0);
  auto *archivedLabel = new QLabel(QStringLiteral("已归档问答"), m_archivedBar);
  kit::setTextStyle(archivedLabel, kit::TextRole::TitleSmall);
  archivedLayout->addWidget(archivedLabel, 1);
  auto *back = new kit::Button(QStringLiteral("返回会话"), kit::ButtonVariant::Text, m_archivedBar);
  back->setObjectName(QStringLiteral("dialogue-return-conversations"));
  connect(back, &QPushButton::clicked, this, &UnifiedDialogueSidebar::switchArchived);
  archivedLayout->addWidget(back);
  barLayout->addWidget(m_archivedBar);
  m_selectBar = new QWidget(m_filterBar);
  auto *selectLayout = new QHBoxLayout(m_selectBar);
  selectLayout->setContentsMargins(0, 0, 0, 0);
  m_selectAll = new kit::CheckBox(QString(), m_selectBar);
  m_selectAll->setObjectName(QStringLiteral("dialogue-select-all"));
  m_selectAll->setAccessibleName(QStringLiteral("全选问答"));
  connect(m_selectAll, &QCheckBox::clicked, this, [this] {
    // Selects every session row whatever the box showed.
    if (!batchRunning()) m_selection->selectAll(sessionIds());
    // The click has already flipped the box. The rebuild puts it back to what the selection really
    // holds, also when a running batch kept selectAll from being called.
    rebuild();
  });
  selectLayout->addWidget(m_selectAll);
  m_selectedCount = new QLabel(m_selectBar);
  m_selectedCount->setObjectName(QStringLiteral("dialogue-selected-count"));
  selectLayout->addWidget(m_selectedCount, 1);
  m_batch = new QToolButton(m_selectBar);
  m_batch->setObjectName(QStringLiteral("dialogue-batch-archive"));
  m_batch->setAutoRaise(true);
  m_batch->setIconSize(QSize(20, 20));
  // The returned task is dropped. A QCoro task starts at once and goes on without its handle, so
  // applyBatch has to cope by itself with the sidebar going away while it waits.
  connect(m_batch, &QToolButton::clicked, this, [this] { applyBatch(); });
  selectLayout->addWidget(m_batch);
  m_cancel = new QToolButton(m_selectBar);
  m_cancel->setObjectName(QStringLiteral("dialogue-cancel-selection"));
  m_cancel->setAutoRaise(true);
  m_cancel->setToolTip(QStringLiteral("取消选择"));
  m_cancel->setAccessibleName(QStringLiteral("取消选择"));
  m_cancel->setIcon(kit::lineIcon(kit::Icon::Close, kit::Theme::current().colors().onSurfaceVariant, 20));
  connect(m_cancel, &QToolButton::clicked, this, [this] { m_selection->reset(); });
  selectLayout->addWidget(m_cancel);
  barLayout->addWidget(m_selectBar);

  auto *searchRow = new QHBoxLayout;
  auto *topSlot = new QWidget(this);
  m_filterSlotTop = new QVBoxLayout(topSlot);
  m_filterSlotTop->setContentsMargins(0, 0, 0, 0);
  m_search = new QLineEdit(topSlot);
  m_search->setObjectName(QStringLiteral("dialogue-search"));
  m_search->setClearButtonEnabled(true);
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { setQuery(text); });
  m_filterSlotTop->addWidget(m_search);
  m_filterSlotTop->addWidget(m_filterBar);
  searchRow->addWidget(topSlot, 1);
  m_searchToggle = new QToolButton(this);
  m_searchToggle->setObjectName(QStringLiteral("dialogue-search-toggle"));
  m_searchToggle->setAutoRaise(true);
  connect(m_searchToggle, &QToolButton::clicked, this, [this] { setSearchOpen(!m_searchOpen); });
  searchRow->addWidget(m_searchToggle);
  m_menuButton = new QToolButton(this);
  m_menuButton->setObjectName(QStringLiteral("dialogue-list-menu"));
  m_menuButton->setAutoRaise(true);
  m_menuButton->setToolTip(QStringLiteral("会话列表操作"));
  m_menuButton->setAccessibleName(QStringLiteral("会话列表操作"));
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setIcon(kit::lineIcon(kit::Icon::MoreVert, kit::Theme::current().colors().onSurfaceVariant, 20));
  m_menu = new QMenu(m_menuButton);
  m_menuButton->setMenu(m_menu);
  connect(m_menu, &QMenu::triggered, this, [this](QAction *action) {
    // Copied before the branches run: switchArchived rebuilds the menu, and clear() deletes the
    // actions the menu owns, this one among them. The values compared here must match those given
    // to add in rebuildControls.
    const QString value = action->data().toString();
    if (value == u"group") {
      if (m_in.onCreateGroup) m_in.onCreateGroup();
    } else if (value == u"close") {
      if (m_in.onClose) m_in.onClose();
    } else if (value == u"archive") {
      switchArchived();
    } else if (value == u"select") {
      m_selection->begin();
    } else if (value == u"refresh") {
      // The three sources load separately, so each present one is asked on its own.
      if (m_in.aiHistory) m_in.aiHistory->refresh();
      if (m_in.onReloadWork) m_in.onReloadWork();
      if (m_in.members) m_in.members->retryRefresh();
    }
  });
  searchRow->addWidget(m_menuButton);
  column->addLayout(searchRow);
  auto *belowSlot = new QWidget(this);
  m_filterSlotBelow = new QVBoxLayout(belowSlot);
  m_filterSlotBelow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(belowSlot);

  m_messageLabel = new QLabel(this);
  m_messageLabel->setObjectName(QStringLiteral("dialogue-message"));
  m_messageLabel->setWordWrap(true);
  kit::setTextColor(m_messageLabel, QStringLiteral("error"));
  column->addWidget(m_messageLabel);
  m_notices = new QWidget(this);
  m_noticeLayout = new QVBoxLayout(m_notices);
  m_noticeLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_notices);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("dialogue-progress"));
  // An empty range turns the bar into a busy indicator, as no share of the loading is known.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressSlimHeight);
  column->addWidget(m_progress);

  m_body = new QStackedWidget(this);
  m_model = new DialogueSidebarModel(this);
  m_list = new QListView(m_body);
  m_list->setObjectName(QStringLiteral("dialogue-conversation-list"));
  m_list->setAccessibleName(QStringLiteral("会话列表"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(new DialogueSidebarDelegate(m_list));
  // Headers are 28 px high and tiles 64, so the view must ask for each row's size.
  m_list->setUniformItemSizes(false);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setMouseTracking(true);
  m_list->setTextElideMode(Qt::ElideRight);
  // The filter catches the keys that open a row, see eventFilter.
  m_list->installEventFilter(this);
  connect(m_list, &QListView::clicked, this, &UnifiedDialogueSidebar::onActivated);
  auto *emptyPage = new QWidget(m_body);
  auto *emptyLayout = new QVBoxLayout(emptyPage);
  m_empty = new QLabel(emptyPage);
  m_empty->setObjectName(QStringLiteral("dialogue-empty"));
  m_empty->setAlignment(Qt::AlignHCenter);
  m_empty->setWordWrap(true);
  kit::setTextColor(m_empty, QStringLiteral("onSurfaceVariant"));
  emptyLayout->addWidget(m_empty);
  m_clearSearch = new kit::Button(kit::texts::clearSearch(), kit::ButtonVariant::Text, emptyPage);
  m_clearSearch->setObjectName(QStringLiteral("dialogue-clear-search"));
  connect(m_clearSearch, &QPushButton::clicked, this, [this] {
    m_search->clear();
    // Clearing an empty field emits no textChanged, so the query is also reset directly.
    setQuery(QString());
  });
  emptyLayout->addWidget(m_clearSearch, 0, Qt::AlignHCenter);
  emptyLayout->addStretch(1);
  // The order counts: rebuildControls shows the list as page 0 and the empty text as page 1.
  m_body->addWidget(m_list);
  m_body->addWidget(emptyPage);
  column->addWidget(m_body, 1);
  m_more = new kit::Button(QStringLiteral("更多成员会话"), kit::ButtonVariant::Text, this);
  m_more->setObjectName(QStringLiteral("dialogue-more-members"));
  connect(m_more, &QPushButton::clicked, this, [this] {
    if (m_in.members) m_in.members->loadMoreConversations();
  });
  column->addWidget(m_more);
  // Runs with empty inputs, so the widgets have a valid state before the first setInputs.
  rebuild();
}

// Qt would cut the connections only in the base destructor, after this class's members are gone.
// Cutting them here keeps a late signal from running rebuild on a half destroyed sidebar.
UnifiedDialogueSidebar::~UnifiedDialogueSidebar() {
  ++m_generation;
  for (const auto &connection : m_sourceConnections) disconnect(connection);
  m_selection->dispose();
}

// Old connections go first. A source kept from the previous inputs would otherwise be connected
// twice and rebuild the list twice for each change.
void UnifiedDialogueSidebar::connectSources() {
  for (const auto &connection : m_sourceConnections) disconnect(connection);
  m_sourceConnections.clear();
  if (m_in.aiHistory)
    m_sourceConnections << connect(m_in.aiHistory, &chat::AiChatSidebarHistoryController::changed, this,
                                   &UnifiedDialogueSidebar::rebuild);
  if (m_in.members) {
    m_sourceConnections << connect(m_in.members, &members::MemberMessagesController::changed, this,
                                   &UnifiedDialogueSidebar::rebuild);
    m_sourceConnections << connect(m_in.members, &members::MemberMessagesController::intelligentQaHistoryVisibleChanged,
                                   this, &UnifiedDialogueSidebar::rebuild);
  }
}

// Both comparisons need the old inputs and so come before the move. The first call is not a new
// scope, as there is nothing to reset. Replacing just the AI history reconnects the sources but
// keeps search, filter and selection, while another scope key or members controller drops them.
void UnifiedDialogueSidebar::setInputs(UnifiedDialogueSidebarInputs inputs) {
  const bool newScope = m_hasInputs && (inputs.scopeKey != m_in.scopeKey || inputs.members != m_in.members);
  const bool sourcesChanged = !m_hasInputs || inputs.aiHistory != m_in.aiHistory || inputs.members != m_in.members;
  m_in = std::move(inputs);
  m_hasInputs = true;
  if (sourcesChanged) connectSources();
  if (newScope) {
    ++m_generation;
    // Without the blocker, clearing the field would call setQuery, which rebuilds from the rows
    // already collected while filter, hidden ids and selection are still those of the old scope.
    const QSignalBlocker blocker(m_search);
    m_search->clear();
    m_query.clear();
    m_filter = DialogueSidebarFilter::all;
    m_hidden.clear();
    m_message.reset();
    m_selection->reset();
  }
  rebuild();
}

// Without an AI history the view counts as not archived.
bool UnifiedDialogueSidebar::aiArchived() const { return m_in.aiHistory && m_in.aiHistory->archived(); }

// Takes one snapshot of the sources, so collecting and arranging work on the same data. A missing
// controller leaves its part at the defaults.
DialogueSidebarInputs UnifiedDialogueSidebar::rowInputs() const {
  DialogueSidebarInputs in;
  in.workSessions = m_in.workSessions;
  if (m_in.aiHistory) in.aiSessions = m_in.aiHistory->sessions();
  in.archived = aiArchived();
  if (m_in.members) {
    in.conversations = m_in.members->conversations();
    in.directory = m_in.members->directory();
    in.hasOrganization = m_in.members->hasOrganization();
  }
  in.filter = m_filter;
  in.query = m_query;
  in.hiddenIds = m_hidden;
  in.selecting = m_selection->active();
  return in;
}

namespace {

// Builds the entry for one row, with contact checked before member and member before session. The
// caller picks the depth and may override keys and kind afterwards, as the assistant's message
// entry does.
DialogueSidebarEntry tileFor(const DialogueSidebarRow &row, int depth, const DialogueSidebarEntryContext &c) {
  DialogueSidebarEntry e;
  e.kind = DialogueSidebarEntry::Kind::tile;
  e.key = row.key();
  e.row = row;
  e.depth = depth;
  e.fullTitle = row.title;
  e.title = row.isWork() ? members::enterpriseConversationListTitle(row.title) : row.title;
  const bool selecting = c.selection && c.selection->active();
  // A running batch makes member and session tiles busy, so a click on them does nothing until it
  // ends.
  const bool batch = c.selection && c.selection->busy();
  const bool qaVisible = c.qaHistoryVisible;
  if (row.contact) {
    e.elementKey = QStringLiteral("dialogue-contact-") + row.contact->id();
    e.subtitle = row.contact->isCurrentUser() ? QStringLiteral("我") : QString();
    // A contact returns early and so gets neither a date nor the busy and current marks.
    return e;
  }
  if (row.member) {
    e.elementKey = QStringLiteral("dialogue-member-") + QString::number(row.member->id);
    e.assistantLook = row.member->isAssistant();
    e.busy = batch;
    e.unread = c.unreadFor ? c.unreadFor(*row.member) : 0;
    // The conditions for current exclude each other across the kinds: a member needs the AI
    // history hidden, a work session needs it visible in work mode, and an AI session needs it
    // visible outside work mode.
    e.current = !qaVisible && c.openConversationId && *c.openConversationId == row.member->id;
    if (row.member->lastMessage) e.subtitle = row.member->lastMessage->summaryFor(c.currentUserId);
  } else if (row.qa) {
    const QString &id = row.qa->id;
    e.elementKey = QStringLiteral("dialogue-qa-") + id;
    e.sessionLook = true;
    e.busy = batch || c.pending.contains(id);
    e.checkable = selecting;
    e.checked = c.selection && c.selection->contains(id);
    if (row.isWork()) {
      // The host's selected id has no prefix, while the row's id has one, so "work:42" is compared
      // as "42".
      e.current = qaVisible && c.workMode && c.selectedWorkId && *c.selectedWorkId == idWithoutWork(id);
      // A row with a time shows it in the subtitle, as in "业务处理 · 3月7日 09:05", and one without
      // falls back to the preview.
      if (row.time) {
        const QDateTime &wall = row.wallTime;
        e.subtitle = QStringLiteral("业务处理 · %1月%2日 %3")
                         .arg(wall.date().month())
                         .arg(wall.date().day())
                         .arg(wall.time().toString(QStringLiteral("HH:mm")));
      } else {
        e.subtitle = row.qa->preview;
      }
    } else {
      e.current = qaVisible && !c.workMode && c.currentAiSessionId == id;
      e.subtitle = row.qa->preview;
    }
  }
  if (row.wallTime.isValid()) e.trailing = monthDay(row.wallTime);
  return e;
}

}  // namespace

// Flattens the arrangement into the order the list shows: a day heading if the item asks for one,
// the item, then its children at depth 1 if it is expanded. The children of a collapsed item are
// not created at all.
QList<DialogueSidebarEntry> dialogueSidebarEntries(const DialogueSidebarArrangement &a,
                                                   const DialogueSidebarEntryContext &c) {
  QList<DialogueSidebarEntry> entries;
  entries.reserve(a.items.size() + 16);
  // The running number keeps header keys distinct when two headings carry the same label: they
  // become "header:0:" and "header:1:" followed by it.
  int headers = 0;
  for (const DialogueSidebarItem &item : a.items) {
    if (item.header) {
      DialogueSidebarEntry header;
      header.kind = DialogueSidebarEntry::Kind::header;
      header.key = QStringLiteral("header:%1:%2").arg(headers++).arg(item.dayLabel);
      header.title = header.fullTitle = item.dayLabel;
      entries.append(header);
    }
    if (item.kind == DialogueSidebarItemKind::assistant) {
      DialogueSidebarEntry e;
      e.kind = DialogueSidebarEntry::Kind::assistant;
      e.key = QStringLiteral("assistant");
      e.elementKey = QStringLiteral("dialogue-assistant-history");
      e.title = e.fullTitle = QString::fromUtf16(kAssistantTitle);
      e.subtitle = QStringLiteral("消息与迎检自查");
      e.assistantLook = true;
      e.row = item.row;
      bool showsCurrent = false;
      // The assistant opens by itself when the selected work session is one of its inspections, so
      // the current row is not hidden. Each inspection row must carry a qa, which is read here
      // without a check.
      for (const auto &row : a.inspections)
        if (c.selectedWorkId && idWithoutWork(row.qa->id) == *c.selectedWorkId) showsCurrent = true;
      // A choice the user made wins over that default: once closed by hand, the entry stays closed
      // even while it holds the current session.
      e.expanded = c.expanded.value(e.elementKey, showsCurrent);
      if (item.row.member && c.unreadFor) e.unread = c.unreadFor(*item.row.member);
      entries.append(e);
      if (e.expanded) {
        if (item.row.member) {
          // Starts from the tile of the same conversation to take over its unread count, busy and
          // current marks. It then gets fixed keys, a title and a kind of its own, so a click
          // opens the conversation instead of folding the assistant.
          DialogueSidebarEntry messages = tileFor(item.row, 1, c);
          messages.kind = DialogueSidebarEntry::Kind::assistantMessages;
          messages.key = QStringLiteral("assistant-messages");
          messages.elementKey = QStringLiteral("dialogue-assistant-messages");
          messages.title = messages.fullTitle = QStringLiteral("助手消息");
          entries.append(messages);
        }
        for (const auto &row : a.inspections) entries.append(tileFor(row, 1, c));
      }
      continue;
    }
    if (item.kind == DialogueSidebarItemKind::businessGroup) {
      DialogueSidebarEntry e;
      e.kind = DialogueSidebarEntry::Kind::group;
      // The key comes from the full title and not from the shortened one, so two groups whose
      // shortened titles agree still fold separately, and the state survives a rebuild.
      e.elementKey = QStringLiteral("dialogue-business-group-") + item.row.title;
      e.key = e.elementKey;
      e.fullTitle = item.row.title;
      e.title = members::enterpriseConversationListTitle(item.row.title);
      e.subtitle = QStringLiteral("%1次业务处理记录").arg(item.group.size());
      e.row = item.row;
      // Groups start closed. Their subtitle gives the number of records in either state.
      e.expanded = c.expanded.value(e.elementKey, false);
      entries.append(e);
      if (e.expanded)
        for (const auto &row : item.group) entries.append(tileFor(row, 1, c));
      continue;
    }
    entries.append(tileFor(item.row, 0, c));
  }
  return entries;
}

DialogueSidebarEntryContext UnifiedDialogueSidebar::entryContext() const {
  DialogueSidebarEntryContext c;
  c.selection = m_selection;
  c.pending = m_pending;
  c.workMode = m_in.workMode;
  c.selectedWorkId = m_in.selectedWorkId;
  if (m_in.aiHistory) c.currentAiSessionId = m_in.aiHistory->currentSessionId();
  if (m_in.members) {
    c.qaHistoryVisible = m_in.members->intelligentQaHistoryVisible();
    if (m_in.members->selectedConversation()) c.openConversationId = m_in.members->selectedConversation()->id;
    c.currentUserId = m_in.members->currentUserId();
    // The callback holds a QPointer, so an entry context that outlives the controller reports 0
    // unread instead of reaching a dead object.
    QPointer<members::MemberMessagesController> controller = m_in.members;
    c.unreadFor = [controller](const members::MemberConversation &conversation) {
      return controller ? controller->unreadFor(conversation) : 0;
    };
  }
  c.expanded = m_expanded;
  return c;
}

// The ids of the last arrangement, with work ids keeping their prefix. Rows without a qa are
// skipped, so selecting all and the batch concern sessions and not people.
QStringList UnifiedDialogueSidebar::sessionIds() const {
  QStringList ids;
  for (const auto &row : m_arrangement.rows)
    if (row.qa) ids.append(row.qa->id);
  return ids;
}

// At most one notice for three kinds of error, in a fixed order of precedence, because one retry
// serves them all.
std::optional<QString> UnifiedDialogueSidebar::membersNotice() const {
  if (!m_in.members) return std::nullopt;
  if (m_in.members->error()) return m_in.members->error();
  if (m_in.members->refreshError()) return m_in.members->refreshError();
  if (m_in.members->readError()) return m_in.members->readError();
  return std::nullopt;
}

// Collecting, arranging, filling the model and updating the controls follow in this order, because
// the entries and the selection count both read m_arrangement.
void UnifiedDialogueSidebar::rebuild() {
  const DialogueSidebarInputs inputs = rowInputs();
  // A keystroke only searches again; every other change collects the rows anew.
  if (!m_queryOnly) m_collected = collectDialogueSidebarRows(inputs);
  // The flag holds for a single rebuild. If it stayed set, later changes of the sources would be
  // arranged from outdated rows.
  m_queryOnly = false;
  m_arrangement = arrangeCollectedDialogueSidebar(m_collected, inputs);
  m_model->setEntries(dialogueSidebarEntries(m_arrangement, entryContext()));
  rebuildControls();
}

// Derives the controls from the present state without touching the model, so openContact can call
// it alone when only the message changes. Repeated calls with the same state give the same result.
void UnifiedDialogueSidebar::rebuildControls() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const bool busy = batchRunning();
  const bool selecting = m_selection->active();
  const bool archived = aiArchived();
  const bool organization = m_in.members && m_in.members->hasOrganization();
  const bool memberFilter = m_filter == DialogueSidebarFilter::members;
  m_heading->setVisible(m_in.fullPage);
  m_newMember->setEnabled(organization && !busy);
  m_newAi->setEnabled(!busy);

  // The filter bar: in the search row, or on a row of its own below an open search.
  m_search->setVisible(m_searchOpen);
  m_search->setPlaceholderText(archived ? QStringLiteral("搜索已归档问答") : QStringLiteral("搜索会话"));
  m_search->setAccessibleName(m_search->placeholderText());
  QVBoxLayout *slot = m_searchOpen ? m_filterSlotBelow : m_filterSlotTop;
  // The bar is moved only when its slot changes. Setting a new parent hides a widget, which is why
  // show() follows below.
  if (m_filterBar->parentWidget() != slot->parentWidget()) {
    m_filterBar->setParent(slot->parentWidget());
    slot->addWidget(m_filterBar);
  }
  m_filterSlotBelow->parentWidget()->setVisible(m_searchOpen);
  m_filterBar->show();
  // Exactly one of the three bars is visible: selecting wins over the archive title, and that wins
  // over the filters.
  m_selectBar->setVisible(selecting);
  m_archivedBar->setVisible(!selecting && archived);
  m_filters->setVisible(!selecting && !archived);
  for (int i = 0; i < 3; ++i) {
    m_filterButtons[i]->setChecked(static_cast<int>(m_filter) == i);
    m_filterButtons[i]->setVariant(static_cast<int>(m_filter) == i ? kit::ButtonVariant::Tonal : kit::ButtonVariant::Text);
  }
  const QStringList ids = sessionIds();
  // An empty list does not count as fully selected, so the box stays unchecked there.
  bool all = !ids.isEmpty();
  int selectedShown = 0;
  for (const QString &id : ids) {
    if (m_selection->contains(id)) ++selectedShown;
    else all = false;
  }
  // setChecked does not emit clicked, so this does not set off the select-all handler.
  m_selectAll->setChecked(all);
  m_selectAll->setEnabled(!busy);
  m_selectedCount->setText(QStringLiteral("已选%1项").arg(m_selection->selected().size()));
  m_batch->setToolTip(archived ? QStringLiteral("恢复所选问答") : QStringLiteral("归档所选问答"));
  m_batch->setAccessibleName(m_batch->toolTip());
  m_batch->setIcon(historyIcon(archived ? HistoryIcon::Unarchive : HistoryIcon::Archive, colors.onSurfaceVariant));
  // The label counts the whole selection, while the button needs a selected session among the
  // present rows. With 5 selected and 3 of them present, the label says 5 and the button is
  // enabled; with none present it is disabled.
  m_batch->setEnabled(!busy && selectedShown > 0);
  m_cancel->setEnabled(!busy);

  m_searchToggle->setToolTip(m_searchOpen ? QStringLiteral("收起搜索") : QStringLiteral("搜索会话"));
  m_searchToggle->setAccessibleName(m_searchToggle->toolTip());
  m_searchToggle->setIcon(kit::lineIcon(m_searchOpen ? kit::Icon::Close : kit::Icon::Search, colors.onSurfaceVariant, 20));
  m_menuButton->setEnabled(!busy);
  // The entries depend on the page form, the archive view and the organization, so they are made
  // anew each time.
  m_menu->clear();
  const auto add = [this](const QString &value, const QString &label, const QString &key, bool enabled) {
    QAction *action = m_menu->addAction(label);
    action->setData(value);
    action->setObjectName(key.isEmpty() ? QStringLiteral("dialogue-menu-") + value : key);
    action->setEnabled(enabled);
  };
  add(QStringLiteral("group"), QStringLiteral("发起群聊"), QStringLiteral("dialogue-new-group"), organization);
  if (!m_in.fullPage) add(QStringLiteral("close"), QStringLiteral("收起会话列表"), QStringLiteral("dialogue-sidebar-close"), true);
  add(QStringLiteral("archive"), archived ? QStringLiteral("返回全部会话") : QStringLiteral("已归档问答"), {}, true);
  add(QStringLiteral("select"), QStringLiteral("选择问答"), {}, true);
  add(QStringLiteral("refresh"), QStringLiteral("刷新列表"), {}, true);

  m_messageLabel->setVisible(m_message.has_value());
  m_messageLabel->setText(m_message.value_or(QString()));

  // Notices, each with its own retry.
  while (QLayoutItem *item = m_noticeLayout->takeAt(0)) {
    // A rebuild can start from the retry button of the very row removed here, so the row must live
    // until its signal has returned. The layout item belongs to this loop after takeAt and is
    // deleted directly.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const auto notice = [this](const QString &text, const QString &key, std::function<void()> retry, bool enabled) {
    auto *row = new kit::RetryRow(key + QStringLiteral("-row"), m_notices);
    row->retryButton()->setObjectName(key);
    row->retryButton()->setEnabled(enabled);
    connect(row, &kit::RetryRow::retryRequested, this, std::move(retry));
    row->showError(text);
    m_noticeLayout->addWidget(row);
  };
  // Failures of work and AI sessions are left out under the member filter, which has a notice for
  // the directory instead.
  const bool aiFailed = m_in.aiHistory && m_in.aiHistory->phase() == chat::AiChatSidebarHistoryPhase::failed;
  if (m_in.workError && !memberFilter)
    notice(*m_in.workError, QStringLiteral("dialogue-retry-work"), [this] {
      if (m_in.onReloadWork) m_in.onReloadWork();
    }, true);
  if (aiFailed && !memberFilter)
    notice(QStringLiteral("问答会话加载失败"), QStringLiteral("dialogue-retry-ai"), [this] {
      if (m_in.aiHistory) m_in.aiHistory->refresh();
    }, true);
  if (memberFilter && m_in.members && m_in.members->directoryError())
    notice(*m_in.members->directoryError(), QStringLiteral("dialogue-retry-directory"), [this] {
      if (m_in.members) m_in.members->refreshDirectory(true);
    }, true);
  const std::optional<QString> membersText = membersNotice();
  if (membersText)
    notice(*membersText, QStringLiteral("dialogue-retry-members"), [this] {
      // The button is disabled while a refresh runs, so a second click cannot ask again.
      if (m_in.members) m_in.members->retryRefresh();
    }, !(m_in.members && m_in.members->refreshing()));
  m_notices->setVisible(m_noticeLayout->count() > 0);

  // Members count as loading only until their conversations have been loaded once. Later refreshes
  // run without the progress bar.
  const bool membersLoading = m_in.members && m_in.members->refreshing() && !m_in.members->conversationsLoaded() &&
                              m_filter != DialogueSidebarFilter::ai && !archived;
  const bool aiLoading = m_in.aiHistory && m_in.aiHistory->phase() == chat::AiChatSidebarHistoryPhase::loading;
  m_progress->setVisible(m_in.workLoading || aiLoading || membersLoading);

  const bool empty = m_arrangement.rows.isEmpty();
  m_body->setCurrentIndex(empty ? 1 : 0);
  QString emptyText;
  // The order decides the text: a failure comes first, since an empty list then proves nothing
  // about the search. After that come the search, the archive and the member filter. A members
  // error does not count under the AI filter or in the archive.
  if ((aiFailed && !memberFilter) || (membersText && m_filter != DialogueSidebarFilter::ai && !archived)) {
    emptyText = QStringLiteral("会话暂不可用，请重试");
  } else if (!m_query.isEmpty()) {
    emptyText = memberFilter ? QStringLiteral("未找到匹配成员") : QStringLiteral("未找到匹配会话");
  } else if (archived) {
    emptyText = QStringLiteral("暂无已归档问答");
  } else if (memberFilter) {
    emptyText = m_in.members && m_in.members->directoryLoading() ? QStringLiteral("正在读取成员") : QStringLiteral("暂无成员");
  } else {
    emptyText = QStringLiteral("暂无会话");
  }
  m_empty->setText(emptyText);
  m_clearSearch->setVisible(!m_query.isEmpty());
  // Offered only while the controller has a point to continue from, and not in views limited to AI
  // sessions.
  m_more->setVisible(m_in.members && m_in.members->nextConversationBeforeId() && m_filter != DialogueSidebarFilter::ai &&
                     !archived);
}

void UnifiedDialogueSidebar::setFilter(DialogueSidebarFilter filter) {
  m_filter = filter;
  // Asked before the rebuild, so the empty text can already tell a directory that is loading from
  // one without members.
  if (filter == DialogueSidebarFilter::members && m_in.members) m_in.members->refreshDirectory(false);
  rebuild();
}

// Serves both typing and calls from code. When the text comes from the field it is already equal
// and is left alone, which keeps the cursor in place. Otherwise the blocker stops setText from
// calling back into this method.
void UnifiedDialogueSidebar::setQuery(const QString &query) {
  if (m_search->text() != query) {
    const QSignalBlocker blocker(m_search);
    m_search->setText(query);
  }
  m_query = query;
  m_queryOnly = true;
  rebuild();
}

void UnifiedDialogueSidebar::setSearchOpen(bool open) {
  m_searchOpen = open;
  // Closing also drops the query, because a filter without a visible field would leave rows
  // missing for no apparent reason.
  if (!open) {
    m_search->clear();
    m_query.clear();
  }
  rebuild();
  // The field becomes visible in the rebuild, so it can take the focus only afterwards.
  if (open) m_search->setFocus();
}

void UnifiedDialogueSidebar::switchArchived() {
  // Read before toggleArchived changes the answer.
  const bool toArchived = !aiArchived();
  ++m_generation;
  // An id hidden after archiving must be able to appear in the archive, so the hidden ids do not
  // carry over. Raising the generation first makes changes still in flight count as outdated when
  // they return.
  m_hidden.clear();
  m_selection->reset();
  m_filter = toArchived ? DialogueSidebarFilter::ai : DialogueSidebarFilter::all;
  if (m_in.aiHistory) m_in.aiHistory->toggleArchived();
  rebuild();
}

// Takes the values noted before a wait. The generation catches a switch to the archive and back,
// after which scope and view look the same again. A host that sets no isCurrent is taken as
// current.
bool UnifiedDialogueSidebar::stillCurrent(const QString &scopeKey, quint64 generation, bool archived) const {
  return m_in.scopeKey == scopeKey && m_generation == generation && aiArchived() == archived &&
         (!m_in.isCurrent || m_in.isCurrent());
}

// Archives or restores one session and returns nothing on success, else the text to show. The id
// is taken by value because the coroutine runs on after its caller's arguments may be gone.
QCoro::Task<std::optional<QString>> UnifiedDialogueSidebar::change(QString id, bool archived) {
  const QString scopeKey = m_in.scopeKey;
  const quint64 generation = m_generation;
  const bool view = aiArchived();
  QPointer<UnifiedDialogueSidebar> self(this);
  // A change that is no longer current says so; only an id already in flight keeps the pending text.
  if (!stillCurrent(scopeKey, generation, view)) co_return kSwitchedText;
  if (m_pending.contains(id)) co_return kPendingText;
  // From here on each exit with a living sidebar has to remove the id again. Otherwise its row
  // would stay busy and later attempts would be refused as pending.
  m_pending.insert(id);
  m_message.reset();
  rebuild();
  std::optional<QString> result;
  try {
    // The prefix picks the route: "work:42" goes to the host as "42", other ids go to the AI
    // history controller unchanged.
    if (id.startsWith(QStringLiteral("work:"))) {
      if (!m_in.onArchiveWork) throw std::runtime_error("会话归档未完成，请重试");
      result = co_await m_in.onArchiveWork(id.mid(5), archived);
    } else {
      QPointer<chat::AiChatSidebarHistoryController> history = m_in.aiHistory;
      if (!history) throw std::runtime_error("会话归档未完成，请重试");
      result = co_await history->setArchived(id, archived);
    }
  } catch (...) {
    // Worked out before the check of self, since the caller gets the text even when the sidebar is
    // gone.
    const QString text = errorText(std::current_exception());
    if (self) {
      m_pending.remove(id);
      // The pending mark goes in either case, but the message appears only in the view the change
      // was started from.
      if (self->stillCurrent(scopeKey, generation, view)) m_message = text;
      rebuild();
    }
    co_return text;
  }
  // The sidebar may have been destroyed during the wait, so no member is touched before this
  // check.
  if (!self) co_return kSwitchedText;
  // A result for a view that was left is not shown, not even a success, and the id is not hidden
  // in the new view.
  if (!stillCurrent(scopeKey, generation, view)) {
    m_pending.remove(id);
    rebuild();
    co_return kSwitchedText;
  }
  if (!result) {
    // The row disappears at once instead of waiting for the reload.
    m_hidden.insert(id);
  } else {
    m_message = *result;
  }
  // During a batch this refresh is left to applyBatch, which does it once at the end instead of
  // once for each id.
  if (!batchRunning() && m_in.aiHistory) m_in.aiHistory->refresh();
  if (m_in.onReloadWork) m_in.onReloadWork();
  // The host's callback may have removed the sidebar, so it is checked again.
  if (!self) co_return result;
  m_pending.remove(id);
  rebuild();
  co_return result;
}

// The direction follows the view: the normal list archives, the archive restores. Each id goes
// through change(), so the batch keeps the same rules on pending ids and outdated views as a
// single change.
QCoro::Task<> UnifiedDialogueSidebar::applyBatch() {
  const QString scopeKey = m_in.scopeKey;
  const quint64 generation = m_generation;
  const bool view = aiArchived();
  QPointer<UnifiedDialogueSidebar> self(this);
  // The closures hold a QPointer and copies, as they run after waits. A lambda that is a coroutine
  // keeps its captures in the closure object, and this temporary one lasts until the awaited
  // expression ends.
  co_await m_selection->apply(
      !view,
      [self](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
        if (!self) co_return kSwitchedText;
        co_return co_await self->change(id, archived);
      },
      [self, scopeKey, generation, view] { return self && self->stillCurrent(scopeKey, generation, view); },
      sessionIds());
  // After a switch the refresh is skipped, as the result belongs to the view that was left.
  if (!self || !stillCurrent(scopeKey, generation, view)) co_return;
  if (m_in.aiHistory) m_in.aiHistory->refresh();
  if (m_in.onReloadWork) m_in.onReloadWork();
}

QCoro::Task<> UnifiedDialogueSidebar::openContact(account::OrganizationMember member) {
  // One contact is opened at a time, and the user's own entry does not open a conversation.
  if (m_openingContact || (m_in.isCurrent && !m_in.isCurrent()) || member.isCurrentUser()) co_return;
  const QString scopeKey = m_in.scopeKey;
  QPointer<UnifiedDialogueSidebar> self(this);
  QPointer<members::MemberMessagesController> controller = m_in.members;
  m_openingContact = true;
  m_message.reset();
  rebuildControls();
  // Capturing by reference works across the wait because the locals live in the coroutine frame.
  // The generation is not compared, so switching to the archive meanwhile does not cancel the
  // opening, while another scope does.
  const auto holds = [&] { return self && (!self->m_in.isCurrent || self->m_in.isCurrent()) && self->m_in.scopeKey == scopeKey; };
  try {
    const qint64 userId = dialogueContactUserId(member);
    // Thrown only to reach the handler below, which shows the same message for a missing id, a
    // missing service and a failed call. The text given here is not displayed.
    if (userId <= 0 || !controller || !controller->service()) throw std::runtime_error("no user id");
    const members::MemberConversation conversation = co_await controller->service()->openConversation(userId);
    if (holds() && m_in.onOpenMember) m_in.onOpenMember(conversation);
  } catch (...) {
    if (holds()) m_message = kOpenMemberFailed;
  }
  // Checked after the host's callback as well as after the wait, since either may have ended the
  // sidebar.
  if (!self) co_return;
  m_openingContact = false;
  rebuildControls();
}

// Takes the same path as a click, so the rules on busy rows and selection apply. A key that is not
// in the model is ignored.
void UnifiedDialogueSidebar::activateElement(const QString &elementKey) {
  const int row = m_model->rowOfElement(elementKey);
  if (row >= 0) onActivated(m_model->index(row));
}

void UnifiedDialogueSidebar::onActivated(const QModelIndex &index) {
  if (!index.isValid()) return;
  // A copy, because the calls below can rebuild the model and replace the entry.
  const DialogueSidebarEntry e = m_model->entry(index.row());
  const bool selecting = m_selection->active();
  switch (e.kind) {
    case DialogueSidebarEntry::Kind::header:
      return;
    case DialogueSidebarEntry::Kind::group:
    case DialogueSidebarEntry::Kind::assistant:
      // Stores the opposite of what is shown and not of what was stored, so the first click on an
      // assistant that opened by itself closes it. Folding also works while selecting.
      m_expanded[e.elementKey] = !e.expanded;
      rebuild();
      return;
    case DialogueSidebarEntry::Kind::assistantMessages:
      if (!selecting && !e.busy && e.row.member && m_in.onOpenMember) m_in.onOpenMember(*e.row.member);
      return;
    case DialogueSidebarEntry::Kind::tile:
      break;
  }
  if (e.row.contact) {
    // In selection mode people do not react, only sessions can be ticked.
    if (!selecting) openContact(*e.row.contact);
    return;
  }
  if (e.busy) return;
  if (e.row.member) {
    if (!selecting && m_in.onOpenMember) m_in.onOpenMember(*e.row.member);
    return;
  }
  if (!e.row.qa) return;
  const QString id = e.row.qa->id;
  if (selecting) {
    m_selection->toggle(id);
  } else if (e.row.isWork()) {
    // Drops the five characters of "work:", so the id of each work row must carry the prefix.
    if (m_in.onOpenWork) m_in.onOpenWork(id.mid(5));
  } else if (m_in.onOpenAi) {
    m_in.onOpenAi(id);
  }
}

bool UnifiedDialogueSidebar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      onActivated(m_list->currentIndex());
      // The key is consumed even when there is no current row, so the list does not also act on
      // it.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veltro::work
