#pragma once
// One entry of the conversation list ("ai_chat_message_<id>"): an answer (header with the brand and
// time, thinking or timeline card, workflow cards, the reply text streaming or settled with its
// formulas and file cards, generated files, web citations, experience and basis sections, and the
// action row with copy and the knowledge-base actions), a question (attachment chips, the bubble,
// workflow cards, the time and the edit button), or the inline editor of a question being edited.
//
// An item shows what the engine holds for its message; render() may be called for every change of
// the row and only touches the parts that changed. The list keeps items only for rows in view.

#include "chat/controllers/ai_chat_message_list_model.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace veltro::async {
class Clock;
}

namespace veltro::chat {

class AiChatScreenState;
class AiChatEmbeddedFiles;
class AiChatSecondaryKbActions;
struct ChatMessage;
struct AiChatMessageAttachment;

// "yyyy-MM-dd HH:mm" in the machine's time zone.
[[nodiscard]] QString formatAiChatMessageTime(const QDateTime &time);

// What every item reads besides its message.
struct AiChatItemContext {
  AiChatScreenState *state = nullptr;
  AiChatMessageListModel *model = nullptr;
  AiChatEmbeddedFiles *files = nullptr;
  AiChatSecondaryKbActions *knowledgeBase = nullptr;
  async::Clock *clock = nullptr;
  AiChatReplyMemo *memo = nullptr;
  // Something of an item changed its size by itself (a streaming view finished its lines).
  std::function<void()> onSettled;
};

// An attachment chip of a sent question ("ai_chat_message_attachment_<file id>").
[[nodiscard]] QPushButton *buildAiChatMessageAttachmentChip(const AiChatMessageAttachment &attachment,
                                                             std::function<void()> onPressed, QWidget *parent);

class AiChatMessageItem : public QWidget {
  Q_OBJECT
 public:
  AiChatMessageItem(AiChatItemContext context, QString messageId, QWidget *parent = nullptr);
  ~AiChatMessageItem() override;

  void render(const ChatMessage &message, const AiChatMessageListModel::RowState &row);
  [[nodiscard]] const QString &messageId() const { return m_id; }
  // The text the answer shows (and copies, and hands to the knowledge-base actions).
  [[nodiscard]] const QString &displayText() const { return m_display; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 private:
  enum class Kind { none, assistant, user, editor };
  class Assistant;
  class User;
  class Editor;

  void setKind(Kind kind);

  AiChatItemContext m_context;
  QString m_id;
  Kind m_kind = Kind::none;
  QString m_display;
  QVBoxLayout *m_column = nullptr;
  Assistant *m_assistant = nullptr;
  User *m_user = nullptr;
  Editor *m_editor = nullptr;
};

// The list's delegate: items made and rendered from the model, heights guessed from the text.
class AiChatMessageItemDelegate : public AiChatMessageListView::ItemDelegate {
 public:
  explicit AiChatMessageItemDelegate(AiChatItemContext context) : m_context(std::move(context)) {}
  QWidget *createItem(const QModelIndex &index, QWidget *parent) override;
  void updateItem(QWidget *item, const QModelIndex &index) override;
  [[nodiscard]] int estimateHeight(const QModelIndex &index, int width) const override;

 private:
  AiChatItemContext m_context;
};

}  // namespace veltro::chat
