#pragma once
// The AI chat's session history: current or archived sessions with a compact toolbar, opened,
// archived, restored or deleted one at a time from each entry's menu, or ticked and archived or
// restored together. The chat owns the data and the calls; this view keeps the selection, the
// entries in flight, and hides an entry as soon as its change succeeded until the chat's list
// catches up.

#include "work/controllers/history_archive_selection.h"
#include "chat/models/ai_chat_session.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QStackedWidget;

namespace veltro::kit {
class ModelRowView;
}

namespace veltro::work {

class CompactHistoryToolbar;

// The identity for which the list was built: compared by value.
struct ChatHistoryScope {
  QString contextId;
  quint64 generation = 0;
  bool operator==(const ChatHistoryScope &) const = default;
};

class ChatHistoryArchiveModel : public kit::KeyedListModel<chat::AiChatSidebarSession> {
 public:
  explicit ChatHistoryArchiveModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class ChatHistoryArchiveList : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    std::function<QCoro::Task<std::optional<QString>>(QString id, bool archived)> onArchive;
    std::function<void(const QString &id)> onOpen;
    std::function<bool()> canAct;
    std::function<QString(const QString &id)> subtitleFor;
    std::function<void()> onArchivedChanged;
    std::function<void(const QString &id)> onDelete;
    std::function<void()> onToggleArchived;
    std::function<void()> onRefresh;
  };

  explicit ChatHistoryArchiveList(Callbacks callbacks, QWidget *parent = nullptr);
  ~ChatHistoryArchiveList() override;

  // The chat's inputs on every build.
  void setInputs(const QList<chat::AiChatSidebarSession> &sessions, const ChatHistoryScope &scope, bool archived,
                 const std::optional<QString> &currentSessionId);

  // One entry's archive (true) or restore (false): nothing on success, else the failure text.
  QCoro::Task<std::optional<QString>> change(QString id, bool archived);
  // The batch over the ticked visible entries.
  QCoro::Task<> apply();

  [[nodiscard]] HistoryArchiveSelection *selection() const { return m_selection; }
  [[nodiscard]] ChatHistoryArchiveModel *model() const { return m_model; }
  [[nodiscard]] const QSet<QString> &hiddenIds() const { return m_hidden; }
  [[nodiscard]] const QSet<QString> &pendingIds() const { return m_pending; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] QStringList visibleIds() const;

 private:
  void refresh();
  void updateRow(QWidget *row, const QModelIndex &index);
  void tap(const QString &id);
  void menuChoice(const QString &id, const QString &value);
  [[nodiscard]] bool isEntryBusy(const QString &id) const;
  [[nodiscard]] bool holds(const ChatHistoryScope &scope, bool archived, quint64 generation) const;

  Callbacks m_callbacks;
  QList<chat::AiChatSidebarSession> m_sessions;
  ChatHistoryScope m_scope;
  bool m_archived = false;
  bool m_hasInputs = false;
  std::optional<QString> m_current;
  QSet<QString> m_hidden;
  QSet<QString> m_pending;
  std::optional<QString> m_message;
  quint64 m_generation = 0;

  HistoryArchiveSelection *m_selection = nullptr;
  CompactHistoryToolbar *m_toolbar = nullptr;
  QLabel *m_messageLabel = nullptr;
  QStackedWidget *m_stack = nullptr;
  QLabel *m_empty = nullptr;
  ChatHistoryArchiveModel *m_model = nullptr;
  kit::ModelRowView *m_rows = nullptr;
};

}  // namespace veltro::work
