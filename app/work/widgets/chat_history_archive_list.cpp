/*
 * Draws the chat's session list and runs archive and restore calls against it, singly or as a
 * batch. Inputs arrive through setInputs(), and refresh() then derives everything visible from the
 * member state: model entries, toolbar ids, message, empty page and rows. Row taps, ticks and menu
 * choices go through tap() and menuChoice() to the selection, a callback or change(), and apply()
 * drives the batch through that same change(). Both coroutines capture scope, view and generation
 * before they suspend and check them with holds() afterwards, so a late reply cannot alter a list
 * that has since switched.
 */
#include "work/widgets/chat_history_archive_list.h"

#include "work/controllers/history_archive_selection.h"
#include "kit/app_style.h"
#include "kit/check_box.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "work/widgets/compact_history_toolbar.h"
#include "work/widgets/history_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

namespace {

// Answered by change() when the list was switched, destroyed or barred by canAct, either before
// the call or while it ran.
const QString kSwitched = QStringLiteral("当前身份已切换，请重新选择。");
const QString kPending = QStringLiteral("此对话正在处理，请稍后重试。");

// One entry: a tappable frame, shown selected (tinted) for the chat's current session.
class EntryRow : public QFrame {
 public:
  explicit EntryRow(QWidget *parent) : QFrame(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace6, kit::tokens::kSpace4, kit::tokens::kSpace6);
    layout->setSpacing(kit::tokens::kSpace10);
    check = new kit::CheckBox(QString(), this);
    icon = new QLabel(this);
    icon->setFixedSize(kit::tokens::kChatHistoryArchiveListIconSize, kit::tokens::kChatHistoryArchiveListIconSize);
    layout->addWidget(check, 0, Qt::AlignVCenter);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    title = new kit::ElidedLabel(2, this);
    kit::setTextStyle(title, kit::TextRole::BodyMedium);
    subtitle = new kit::ElidedLabel(1, this);
    kit::setTextStyle(subtitle, kit::TextRole::BodySmall);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    menuButton = new QToolButton(this);
    menuButton->setAutoRaise(true);
    menuButton->setToolTip(QStringLiteral("对话操作"));
    menuButton->setAccessibleName(QStringLiteral("对话操作"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setIcon(kit::lineIcon(kit::Icon::MoreVert, kit::Theme::current().colors().onSurfaceVariant, 20));
    menu = new QMenu(menuButton);
    menuButton->setMenu(menu);
    layout->addWidget(menuButton, 0, Qt::AlignVCenter);
    setFocusPolicy(Qt::StrongFocus);
  }
  kit::CheckBox *check;
  QLabel *icon;
  kit::ElidedLabel *title;
  kit::ElidedLabel *subtitle;
  QToolButton *menuButton;
  QMenu *menu;
  // The session this row shows at the moment. updateRow() rewrites it, so the handlers read it
  // when they fire instead of capturing an id when the row is built.
  QString id;
  bool current = false;
  std::function<void()> onTap;

 protected:
  // The tint is painted before the base class draws, so it stays behind the frame. A 300 by 48 row
  // gets a rounded area of 296 by 46, inset 2 at the sides and 1 at top and bottom.
  void paintEvent(QPaintEvent *event) override {
    if (current) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 12, 12);
      painter.fillPath(path, kit::Theme::current().colors().primaryContainer);
    }
    QFrame::paintEvent(event);
  }
  // A release outside the row does nothing, so dragging off before letting go cancels the tap.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onTap) onTap();
  }
};

}  // namespace

ChatHistoryArchiveModel::ChatHistoryArchiveModel(QObject *parent)
    : kit::KeyedListModel<chat::AiChatSidebarSession>([](const chat::AiChatSidebarSession &s) { return s.id; },
                                                     parent) {}

QVariant ChatHistoryArchiveModel::data(const QModelIndex &index, int role) const {
  // The index is checked first because entry() is addressed by bare row number; an invalid index
  // or one with a parent yields an empty value.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return entry(index.row()).title;
  return kit::KeyedListModel<chat::AiChatSidebarSession>::data(index, role);
}

ChatHistoryArchiveList::ChatHistoryArchiveList(Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("chat-history"));
  m_selection = new HistoryArchiveSelection(this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  CompactHistoryToolbar::Actions actions;
  actions.onApply = [this] { apply(); };
  actions.onToggleArchived = [this] {
    if (m_callbacks.onToggleArchived) m_callbacks.onToggleArchived();
  };
  // Set only when the callback exists, since the lambda calls it without checking.
  // onToggleArchived is instead checked at each call.
  if (m_callbacks.onRefresh) actions.onRefresh = [this] { m_callbacks.onRefresh(); };
  m_toolbar = new CompactHistoryToolbar(m_selection, QStringLiteral("chat-history"), QStringLiteral("历史"),
                                        std::move(actions), this);
  column->addWidget(m_toolbar);
  m_messageLabel = new QLabel(this);
  m_messageLabel->setObjectName(QStringLiteral("chat-history-message"));
  m_messageLabel->setWordWrap(true);
  m_messageLabel->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace4, kit::tokens::kSpace12,
                                     kit::tokens::kSpace4);
  kit::setTextStyle(m_messageLabel, kit::TextRole::BodySmall);
  kit::setTextColor(m_messageLabel, QStringLiteral("error"));
  column->addWidget(m_messageLabel);

  m_stack = new QStackedWidget(this);
  m_empty = new QLabel(m_stack);
  m_empty->setObjectName(QStringLiteral("ai-chat-session-empty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setWordWrap(true);
  kit::setTextColor(m_empty, QStringLiteral("onSurfaceVariant"));
  m_model = new ChatHistoryArchiveModel(this);
  auto *scroll = new QScrollArea(m_stack);
  scroll->setObjectName(QStringLiteral("chat-history-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rows = new kit::ModelRowView(m_model);
  m_rows->setObjectName(QStringLiteral("chat-history-list"));
  m_rows->setAccessibleName(QStringLiteral("历史对话"));
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *parent) {
    auto *row = new EntryRow(parent);
    // clicked() comes from user action and not from setChecked(), so the tick updateRow() writes
    // does not come back here as a toggle.
    connect(row->check, &QCheckBox::clicked, this, [this, row] {
      if (!isEntryBusy(row->id)) m_selection->toggle(row->id);
      // The box has already flipped itself by now. When the entry is busy the toggle was skipped,
      // and this refresh puts the tick back to what the selection holds.
      refresh();
    });
    connect(row->menu, &QMenu::triggered, this, [this, row](QAction *action) { menuChoice(row->id, action->objectName()); });
    row->onTap = [this, row] { tap(row->id); };
    return row;
  });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) { updateRow(row, index); });
  // The rows keep their own height at the top; a short list leaves the rest of the pane empty.
  m_rows->layout()->setAlignment(Qt::AlignTop);
  // The row view was created without a parent; the scroll area takes ownership of it here.
  scroll->setWidget(m_rows);
  // The order fixes the page numbers refresh() uses: 0 is the empty text, 1 the scrolled list.
  m_stack->addWidget(m_empty);
  m_stack->addWidget(scroll);
  column->addWidget(m_stack, 1);
  connect(m_selection, &HistoryArchiveSelection::changed, this, &ChatHistoryArchiveList::refresh);
  // Must come last, because refresh() uses the toolbar, label, stack, model and rows without null
  // checks.
  refresh();
}

ChatHistoryArchiveList::~ChatHistoryArchiveList() {
  // A QPointer to this list is still set while this body runs, so raising the generation is what
  // makes holds() fail for work that wakes during the disposal.
  ++m_generation;
  m_selection->dispose();
}

// Uses the same filter as refresh(), so the batch in apply() is offered exactly the entries on
// show. Keep the two conditions in step.
QStringList ChatHistoryArchiveList::visibleIds() const {
  QStringList ids;
  for (const auto &session : m_sessions)
    if (session.archived == m_archived && !m_hidden.contains(session.id)) ids.append(session.id);
  return ids;
}

void ChatHistoryArchiveList::setInputs(const QList<chat::AiChatSidebarSession> &sessions,
                                       const ChatHistoryScope &scope, bool archived,
                                       const std::optional<QString> &currentSessionId) {
  // Another scope or view makes the hidden ids, pending ids, message and ticks meaningless, so all
  // are dropped and calls in flight are disowned by the new generation. The first call has nothing
  // to drop.
  if (m_hasInputs && (!(scope == m_scope) || archived != m_archived)) {
    ++m_generation;
    m_hidden.clear();
    m_pending.clear();
    m_message.reset();
    m_selection->reset();
  } else {
    // The chat's list caught up: forget hidden ids it no longer holds in this view.
    for (auto it = m_hidden.begin(); it != m_hidden.end();) {
      // Say "a" was archived from the current view and hidden. While the incoming list still has
      // it as not archived, it stays hidden; once the list has it archived or lacks it, the id is
      // forgotten, and the view filter alone decides.
      const bool held = std::any_of(sessions.begin(), sessions.end(), [&](const auto &s) {
        return s.id == *it && s.archived == archived;
      });
      it = held ? std::next(it) : m_hidden.erase(it);
    }
  }
  m_hasInputs = true;
  m_sessions = sessions;
  m_scope = scope;
  m_archived = archived;
  m_current = currentSessionId;
  refresh();
}

// A running batch locks all entries, a single change only its own.
bool ChatHistoryArchiveList::isEntryBusy(const QString &id) const {
  return m_selection->busy() || m_pending.contains(id);
}

// The generation catches what the values cannot: switching from scope A to B and back to A
// restores an equal scope and view, but the counter is 2 higher, so a call begun before the switch
// is still refused. Without a canAct callback, acting is allowed.
bool ChatHistoryArchiveList::holds(const ChatHistoryScope &scope, bool archived, quint64 generation) const {
  return m_scope == scope && m_archived == archived && m_generation == generation &&
         (!m_callbacks.canAct || m_callbacks.canAct());
}

void ChatHistoryArchiveList::refresh() {
  QList<chat::AiChatSidebarSession> visible;
  for (const auto &session : m_sessions)
    if (session.archived == m_archived && !m_hidden.contains(session.id)) visible.append(session);
  m_model->setEntries(visible);
  QStringList ids;
  for (const auto &session : visible) ids.append(session.id);
  m_toolbar->setArchived(m_archived);
  m_toolbar->setIds(ids);
  // The message is only covered while selecting; its text is kept and reappears when the selection
  // ends, unless cleared meanwhile.
  m_messageLabel->setVisible(m_message.has_value() && !m_selection->active());
  m_messageLabel->setText(m_message.value_or(QString()));
  m_empty->setText(m_archived ? QStringLiteral("暂无已归档对话") : QStringLiteral("暂无历史对话"));
  m_stack->setCurrentIndex(visible.isEmpty() ? 0 : 1);
  // Ticks, busy state, failures and the current session live outside the model's entries, so rows
  // are rewritten even when the entries are unchanged.
  for (int i = 0; i < m_rows->rowCount(); ++i) updateRow(m_rows->rowWidget(i), m_model->index(i));
}

void ChatHistoryArchiveList::updateRow(QWidget *widget, const QModelIndex &index) {
  // Relies on the row factory creating nothing but EntryRow.
  auto *row = static_cast<EntryRow *>(widget);
  const chat::AiChatSidebarSession &session = m_model->entry(index.row());
  const bool selecting = m_selection->active();
  const bool busy = isEntryBusy(session.id);
  row->id = session.id;
  row->setObjectName(QStringLiteral("main-sidebar-session-") + session.id);
  row->check->setObjectName(QStringLiteral("chat-history-check:") + session.id);
  row->check->setVisible(selecting);
  row->check->setChecked(m_selection->contains(session.id));
  row->check->setEnabled(!busy);
  row->check->setAccessibleName(session.title);
  row->icon->setVisible(!selecting);
  row->icon->setPixmap(historyIcon(HistoryIcon::ChatBubble, kit::Theme::current().colors().onSurfaceVariant, 17).pixmap(17, 17));
  const bool current = m_current && *m_current == session.id;
  row->current = current;
  QFont font = row->title->font();
  font.setWeight(current ? QFont::DemiBold : QFont::Normal);
  row->title->setFont(font);
  row->title->setFullText(session.title);
  row->title->setToolTip(session.title);
  const QString failure = m_selection->failureFor(session.id);
  // A failure from the selection takes precedence over the chat's own subtitle; with neither, the
  // line is hidden.
  const QString subtitle = !failure.isEmpty() ? failure
                           : m_callbacks.subtitleFor ? m_callbacks.subtitleFor(session.id)
                                                     : QString();
  row->subtitle->setFullText(subtitle);
  row->subtitle->setVisible(!subtitle.isEmpty());
  kit::setTextColor(row->subtitle, failure.isEmpty() ? QStringLiteral("onSurfaceVariant") : QStringLiteral("error"));
  row->menuButton->setObjectName(QStringLiteral("chat-history-menu:") + session.id);
  row->menuButton->setVisible(!selecting);
  row->menuButton->setEnabled(!busy);
  // Rebuilt on each update because the choices depend on the archived flag: restore and select for
  // an archived session, otherwise archive, select and delete.
  row->menu->clear();
  const QColor color = kit::Theme::current().colors().onSurfaceVariant;
  const auto add = [&](const QString &value, const QString &label, const QIcon &icon) {
    QAction *action = row->menu->addAction(icon, label);
    // The object name carries the command that menuChoice() compares, independent of the label
    // shown.
    action->setObjectName(value);
  };
  if (session.archived) {
    add(QStringLiteral("restore"), kit::texts::restore(), historyIcon(HistoryIcon::Unarchive, color));
    add(QStringLiteral("select"), kit::texts::choose(), historyIcon(HistoryIcon::Checklist, color));
  } else {
    add(QStringLiteral("archive"), QStringLiteral("归档"), historyIcon(HistoryIcon::Archive, color));
    add(QStringLiteral("select"), kit::texts::choose(), historyIcon(HistoryIcon::Checklist, color));
    add(QStringLiteral("delete"), kit::texts::remove(), kit::lineIcon(kit::Icon::Close, color, 20));
  }
  row->setAccessibleName(session.title);
  row->update();
}

void ChatHistoryArchiveList::tap(const QString &id) {
  if (isEntryBusy(id)) return;
  if (m_selection->active()) {
    m_selection->toggle(id);
    return;
  }
  if (m_callbacks.onOpen) m_callbacks.onOpen(id);
}

void ChatHistoryArchiveList::menuChoice(const QString &id, const QString &value) {
  if (isEntryBusy(id)) return;
  if (value == u"select") {
    m_selection->begin(id);
  } else if (value == u"delete") {
    if (m_callbacks.onDelete) m_callbacks.onDelete(id);
  } else if (value == u"archive" || value == u"restore") {
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    // A failure reaches the user through m_message.
    change(id, value == u"archive");
  }
}

// Answers nothing on success, else the text to show. The id is taken by value because the
// coroutine outlives the caller's reference once it suspends.
QCoro::Task<std::optional<QString>> ChatHistoryArchiveList::change(QString id, bool archived) {
  const ChatHistoryScope scope = m_scope;
  const bool view = m_archived;
  const quint64 generation = m_generation;
  QPointer<ChatHistoryArchiveList> self(this);
  if (!holds(scope, view, generation)) co_return kSwitched;
  if (m_pending.contains(id)) co_return kPending;
  // Marked before the call starts, so the refresh below disables the row and a second change of
  // the same id answers kPending.
  m_pending.insert(id);
  m_message.reset();
  refresh();
  std::optional<QString> result;
  try {
    // Thrown inside the try so that a missing callback takes the same path as a failed call.
    if (!m_callbacks.onArchive) throw std::runtime_error("操作未完成，请重试");
    result = co_await m_callbacks.onArchive(id, archived);
  } catch (...) {
    const QString text = historyActionErrorText(std::current_exception());
    // The text is returned in either case, but shown only if the list is still the one that
    // started the call.
    if (self && self->holds(scope, view, generation)) {
      m_pending.remove(id);
      m_message = text;
      refresh();
    }
    co_return text;
  }
  if (!self || !self->holds(scope, view, generation)) co_return kSwitched;
  m_pending.remove(id);
  if (!result) {
    // A new list may have arrived during the call. The id is hidden only if that list still shows
    // it in the old state.
    const bool held = std::any_of(m_sessions.begin(), m_sessions.end(),
                                  [&](const auto &s) { return s.id == id && s.archived == view; });
    if (held) m_hidden.insert(id);
    // During a batch this notice is left to apply(), which sends one at the end instead of one per
    // entry.
    if (!m_selection->busy() && m_callbacks.onArchivedChanged) m_callbacks.onArchivedChanged();
  } else {
    m_message = *result;
  }
  // Checked again because onArchivedChanged runs the chat's code, which may destroy this list.
  if (self) refresh();
  co_return result;
}

QCoro::Task<> ChatHistoryArchiveList::apply() {
  const ChatHistoryScope scope = m_scope;
  const bool view = m_archived;
  const quint64 generation = m_generation;
  QPointer<ChatHistoryArchiveList> self(this);
  // The target is the opposite of the view: from the current sessions (false) the batch archives
  // (true), from the archived ones it restores. Both lambdas hold the QPointer and not this, since
  // the list may vanish between entries.
  co_await m_selection->apply(
      !view, [self](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
        if (!self) co_return kSwitched;
        co_return co_await self->change(id, archived);
      },
      [self, scope, view, generation] { return self && self->holds(scope, view, generation); }, visibleIds());
  if (self && self->holds(scope, view, generation) && m_callbacks.onArchivedChanged) m_callbacks.onArchivedChanged();
}

}  // namespace veltro::work
