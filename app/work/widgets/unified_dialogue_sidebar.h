#pragma once
// The conversation list of the enterprise conversations page: AI sessions, work sessions, member
// conversations and, in the members filter, colleagues to start a chat with, in one column with
// filters, search, the archived view and batches of archive or restore. The page owns the data
// (the AI history controller, the member messages controller, its work sessions) and receives the
// user's choices through callbacks. The rows and their arrangement are arrangeDialogueSidebar's.

#include "work/controllers/history_archive_selection.h"
#include "work/models/dialogue_sidebar_rows.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace veltro::chat {
class AiChatSidebarHistoryController;
}
namespace veltro::members {
class MemberMessagesController;
}
namespace veltro::kit {
class Button;
class CheckBox;
}

namespace veltro::work {

// One line of the sidebar's list: a day header, a tile, an expandable group or assistant entry,
// or a tile inside an open one.
struct DialogueSidebarEntry {
  enum class Kind { header, tile, group, assistant, assistantMessages };
  Kind kind = Kind::tile;
  QString key;         // unique in the list
  QString elementKey;  // "dialogue-qa-<id>", "dialogue-member-<id>", "dialogue-contact-<id>", ...
  QString title;
  QString fullTitle;
  QString subtitle;
  QString trailing;
  int depth = 0;
  bool checkable = false;
  bool checked = false;
  bool current = false;
  bool busy = false;
  bool expanded = false;
  bool assistantLook = false;
  bool sessionLook = false;
  qint64 unread = 0;
  DialogueSidebarRow row;
  bool operator==(const DialogueSidebarEntry &other) const;
};

// What the tiles read besides their rows: selection, calls in flight, what is shown now.
struct DialogueSidebarEntryContext {
  const HistoryArchiveSelection *selection = nullptr;
  QSet<QString> pending;
  bool qaHistoryVisible = true;
  bool workMode = false;
  std::optional<QString> selectedWorkId;
  QString currentAiSessionId;
  std::optional<qint64> openConversationId;
  qint64 currentUserId = 0;
  std::function<qint64(const members::MemberConversation &)> unreadFor;
  QHash<QString, bool> expanded;
};

// The list's lines for an arrangement: day headers, tiles, and the insides of open groups.
[[nodiscard]] QList<DialogueSidebarEntry> dialogueSidebarEntries(const DialogueSidebarArrangement &arrangement,
                                                                 const DialogueSidebarEntryContext &context);

class DialogueSidebarModel : public kit::KeyedListModel<DialogueSidebarEntry> {
 public:
  enum Role : int {
    KindRole = Qt::UserRole + 1,
    ElementKeyRole,
    SubtitleRole,
    TrailingRole,
    CheckableRole,
    CheckedRole,
    CurrentRole,
    BusyRole,
    ExpandedRole,
    UnreadRole,
    AssistantRole,
    SessionRole,
    DepthRole,
  };
  explicit DialogueSidebarModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
  // The row of an element key, or -1.
  [[nodiscard]] int rowOfElement(const QString &elementKey) const;
};

// Paints the sidebar's rows: headers, tiles with avatar or brand mark, check box, title, subtitle,
// time and unread badge.
class DialogueSidebarDelegate : public QStyledItemDelegate {
 public:
  explicit DialogueSidebarDelegate(QObject *parent = nullptr);
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

struct UnifiedDialogueSidebarInputs {
  QPointer<chat::AiChatSidebarHistoryController> aiHistory;
  QPointer<members::MemberMessagesController> members;
  QString scopeKey;
  std::function<bool()> isCurrent;
  std::function<void(const QString &sessionId)> onOpenAi;
  std::function<void(const members::MemberConversation &)> onOpenMember;
  std::function<void()> onNewAi;
  std::function<void()> onPickMember;
  std::function<void()> onCreateGroup;
  std::function<void()> onClose;
  bool fullPage = false;
  QList<chat::AiChatSidebarSession> workSessions;
  std::optional<QString> selectedWorkId;
  bool workMode = false;
  std::function<void(const QString &workId)> onOpenWork;
  std::function<QCoro::Task<std::optional<QString>>(QString workId, bool archived)> onArchiveWork;
  std::function<void()> onReloadWork;
  std::optional<QString> workError;
  bool workLoading = false;
};

class UnifiedDialogueSidebar : public QWidget {
  Q_OBJECT
 public:
  explicit UnifiedDialogueSidebar(QWidget *parent = nullptr);
  ~UnifiedDialogueSidebar() override;

  void setInputs(UnifiedDialogueSidebarInputs inputs);

  // The single change of one session: nothing on success, else the failure text.
  QCoro::Task<std::optional<QString>> change(QString id, bool archived);
  // The batch over the ticked session rows of the list.
  QCoro::Task<> applyBatch();
  // Opens the member's direct conversation.
  QCoro::Task<> openContact(account::OrganizationMember member);
  void setFilter(DialogueSidebarFilter filter);
  void setQuery(const QString &query);
  void setSearchOpen(bool open);
  void switchArchived();
  // Presses the row of an element key (as a tap would).
  void activateElement(const QString &elementKey);

  [[nodiscard]] HistoryArchiveSelection *selection() const { return m_selection; }
  [[nodiscard]] DialogueSidebarModel *model() const { return m_model; }
  [[nodiscard]] QListView *listView() const { return m_list; }
  [[nodiscard]] DialogueSidebarFilter filter() const { return m_filter; }
  [[nodiscard]] const QString &query() const { return m_query; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] const QSet<QString> &hiddenIds() const { return m_hidden; }
  [[nodiscard]] const QSet<QString> &pendingIds() const { return m_pending; }
  [[nodiscard]] const QList<qint64> &presenceIds() const { return m_arrangement.presenceIds; }
  [[nodiscard]] QMenu *listMenu() const { return m_menu; }
  // The ids of the session rows of the list now.
  [[nodiscard]] QStringList sessionIds() const;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void rebuild();
  void rebuildControls();
  void onActivated(const QModelIndex &index);
  [[nodiscard]] DialogueSidebarInputs rowInputs() const;
  [[nodiscard]] DialogueSidebarEntryContext entryContext() const;
  [[nodiscard]] bool aiArchived() const;
  [[nodiscard]] bool batchRunning() const { return m_selection->busy(); }
  [[nodiscard]] bool stillCurrent(const QString &scopeKey, quint64 generation, bool archived) const;
  [[nodiscard]] std::optional<QString> membersNotice() const;
  void connectSources();

  UnifiedDialogueSidebarInputs m_in;
  bool m_hasInputs = false;
  HistoryArchiveSelection *m_selection = nullptr;
  QSet<QString> m_hidden;
  QSet<QString> m_pending;
  DialogueSidebarFilter m_filter = DialogueSidebarFilter::all;
  quint64 m_generation = 0;
  QString m_query;
  bool m_searchOpen = false;
  std::optional<QString> m_message;
  bool m_openingContact = false;
  QHash<QString, bool> m_expanded;
  DialogueSidebarArrangement m_arrangement;
  QList<DialogueSidebarRow> m_collected;
  bool m_queryOnly = false;
  QList<QMetaObject::Connection> m_sourceConnections;

  QLabel *m_heading = nullptr;
  kit::Button *m_newMember = nullptr;
  kit::Button *m_newAi = nullptr;
  QLineEdit *m_search = nullptr;
  QWidget *m_filterBar = nullptr;
  QVBoxLayout *m_filterSlotTop = nullptr;
  QVBoxLayout *m_filterSlotBelow = nullptr;
  QWidget *m_filters = nullptr;
  kit::Button *m_filterButtons[3] = {};
  QWidget *m_archivedBar = nullptr;
  QWidget *m_selectBar = nullptr;
  kit::CheckBox *m_selectAll = nullptr;
  QLabel *m_selectedCount = nullptr;
  QToolButton *m_batch = nullptr;
  QToolButton *m_cancel = nullptr;
  QToolButton *m_searchToggle = nullptr;
  QToolButton *m_menuButton = nullptr;
  QMenu *m_menu = nullptr;
  QLabel *m_messageLabel = nullptr;
  QWidget *m_notices = nullptr;
  QVBoxLayout *m_noticeLayout = nullptr;
  QProgressBar *m_progress = nullptr;
  QStackedWidget *m_body = nullptr;
  QListView *m_list = nullptr;
  DialogueSidebarModel *m_model = nullptr;
  QLabel *m_empty = nullptr;
  kit::Button *m_clearSearch = nullptr;
  kit::Button *m_more = nullptr;
};

}  // namespace veltro::work
