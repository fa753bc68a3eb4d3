/*
 * Holds the draft of one edit at a time: the question's id, its text, the files kept from it and
 * the uploads added to it. The list model marks the row whose id matches the stored one as
 * editing, and the chat state empties the draft when it resets the conversation. An empty message
 * id therefore stands for no open edit.
 */
#pragma once
// The inline edit of an earlier question, owned by the chat state: its text and attachments while
// open, and its submission, which sends the edited question as a turn on a new branch.

#include "chat/controllers/ai_chat_identity.h"
#include "chat/models/ai_chat_models.h"
#include "files/models/upload_models.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class AiChatScreenState;

class AiChatInlineEditState {
 public:
  explicit AiChatInlineEditState(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatInlineEditState(const AiChatInlineEditState &) = delete;
  AiChatInlineEditState &operator=(const AiChatInlineEditState &) = delete;

  void _editHistoricalUserMessage(const QString &messageId);
  void _setInlineEditingText(const QString &text);
  void _removeInlineEditingAttachment(qint64 fileId);
  [[nodiscard]] QList<AiChatMessageAttachment> _inlineEditingRetainedAttachments(const QString &messageId) const;
  [[nodiscard]] QList<std::shared_ptr<const files::UploadTask>> _inlineEditingAddedTasks() const;
  // Takes the id by value: a coroutine may still read it after the caller's string is gone.
  QCoro::Task<> _addInlineEditingAttachments(QString messageId, AiChatAttachmentPickSource source);
  void _removeInlineEditingTask(const QString &uploadRequestId);
  void _cancelInlineMessageEdit();
  QCoro::Task<> _submitInlineMessageEdit(QString messageId);

  [[nodiscard]] bool isSubmittingInlineEdit() const { return m_isSubmittingInlineEdit; }
  [[nodiscard]] const QString &inlineEditingMessageId() const { return m_inlineEditingMessageId; }
  [[nodiscard]] const QString &inlineEditingText() const { return m_inlineEditingText; }
  [[nodiscard]] const QSet<qint64> &inlineEditingRetainedFileIds() const { return m_inlineEditingRetainedFileIds; }
  [[nodiscard]] const QSet<QString> &inlineEditingTaskIds() const { return m_inlineEditingTaskIds; }

 private:
  // _resetConversation clears the private draft fields directly, so a draft field added here has
  // to be cleared there too.
  friend class AiChatScreenState;
  friend class AiChatTurnState;
  friend class AiChatAttachmentState;

  // A plain reference, so this object must not outlive its chat.
  AiChatScreenState &m_chat;
  // Part of the list model's shared key: a change raises sharedStateChanged() rather than marking
  // a row.
  bool m_isSubmittingInlineEdit = false;
  QString m_inlineEditingMessageId;
  QString m_inlineEditingText;
  QSet<qint64> m_inlineEditingRetainedFileIds;
  QSet<QString> m_inlineEditingTaskIds;

  struct PendingEdit {
    QString messageId;
    QList<qint64> retainedFileIds;
    QList<AiChatMessageAttachment> retainedAttachments;
    // The shared pointers keep the tasks alive even if their other owners let go of them.
    QList<std::shared_ptr<const files::UploadTask>> addedTasks;
  };
  std::optional<PendingEdit> m_pendingEdit;  // set while an edit's turn is being opened
};

}  // namespace veltro::chat
