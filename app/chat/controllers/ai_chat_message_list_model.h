#pragma once
// The conversation as a list model: one row per message of the chat engine, newest first (row 0 is
// the newest message, which the list shows at the bottom). The engine announces every change with
// one signal; the model compares each message's revision and the few engine flags an item reads
// (waiting, live, editing, the knowledge-base marks) with what it reported last and tells the view
// only the rows that changed: a new turn inserts two rows at the top, a loaded session removes and
// inserts ranges, and a streamed chunk changes its one row.
//
// It also keeps the view's own expansion flags of each answer (thinking, basis, experience), which
// the user flips on screen and the engine never reads.

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVector>

namespace veltro::chat {

class AiChatScreenState;
struct ChatMessage;

class AiChatMessageListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    IsUserRole,
    WaitingRole,  // the answer of the current turn while no answer text has arrived
    LiveRole,     // the answer text is still arriving or being revealed
    EditingRole,  // the question is being edited in place
    RevisionRole, // changes whenever anything the item shows of this row changed
  };

  // What the item of one row is built from besides the message itself.
  struct RowState {
    QString id;
    quint64 revision = 0;      // the message's own revision
    qsizetype shownLength = 0; // characters of the answer revealed so far
    bool isUser = false;
    bool waiting = false;
    bool live = false;
    bool queued = false;
    bool editing = false;
    bool showsEmptyNotice = false;  // "未生成回答，请重试。" in place of an empty answer
    bool connectionLost = false;    // "连接中断" with "重试": the service went silent
    quint8 knowledgeBase = 0;       // saved, saving, corrected, correcting (bits 0 to 3)
    quint8 expansion = 0;           // thinking, basis, experience as the user set them (bits 0 to 2, 3 to 5 set)
    bool operator==(const RowState &) const = default;
    // One number for the measured-height cache: equal numbers show the same content.
    [[nodiscard]] quint64 key() const;
  };

  explicit AiChatMessageListModel(AiChatScreenState &state, QObject *parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] const RowState &rowState(int row) const { return m_rows.at(row); }
  [[nodiscard]] int rowOfId(const QString &id) const;
  // The message of a row (nullptr once the engine dropped it).
  [[nodiscard]] const ChatMessage *messageAt(int row) const;
  [[nodiscard]] AiChatScreenState *state() const;

  // Engine-wide flags every item reads without changing its size (loading, an edit being sent,
  // workflow actions in flight, the chart tool): they change together.
  [[nodiscard]] quint64 sharedRevision() const { return m_shared; }

  // The user's expansion of an answer's sections; the message's own flag until then.
  [[nodiscard]] bool thinkingExpanded(const ChatMessage &message) const;
  [[nodiscard]] bool basisExpanded(const ChatMessage &message) const;
  [[nodiscard]] bool experienceExpanded(const ChatMessage &message) const;
  void toggleThinking(const QString &id);
  void toggleBasis(const QString &id);
  void toggleExperience(const QString &id);

  // Reads the engine again and reports what changed (connected to the engine's changed()).
  void sync();

 Q_SIGNALS:
  // The shared flags changed: every shown item reads them again.
  void sharedStateChanged();

 private:
  [[nodiscard]] RowState stateOf(const ChatMessage &message) const;
  [[nodiscard]] quint64 sharedKey() const;
  void reindex();

  QPointer<AiChatScreenState> m_state;
  QVector<RowState> m_rows;
  QHash<QString, int> m_rowById;
  QHash<QString, quint8> m_expansion;  // bit 0..2 value, bit 3..5 set by the user
  quint64 m_shared = 0;
  quint64 m_sharedKey = 0;
};

}  // namespace veltro::chat
