// The inline edit of an earlier question: its text and attachments, and its submission as a turn.

#include "chat/controllers/ai_chat_screen_state.h"

#include "chat/models/ai_chat_attachment_rules.h"
#include "files/providers/upload_provider.h"
#include "foundation/async/guarded.h"

#include <QLoggingCategory>

namespace veltro::chat {

// Holds the state of one open edit and sends it as a turn. Starting an edit copies the question's
// text and file ids; kept files and newly added upload tasks are stored apart but count together
// toward the limit. Submitting parks the edit in m_pendingEdit and calls _sendMessage. If
// m_pendingEdit is still set when that returns, the earlier conversation is put back.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

void AiChatInlineEditState::_editHistoricalUserMessage(const QString &messageId) {
  if (m_isSubmittingInlineEdit || m_chat.m_isLoadingCloudSession) return;
  const ChatMessage *m = m_chat.messageById(messageId);
  // Asking again for the message already being edited returns here, which keeps the text typed so
  // far.
  if (m == nullptr || !m->isUser || m_inlineEditingMessageId == messageId) return;
  // Ends an edit of another message and removes its uploads. It clears all edit fields, so it must
  // come before they are filled.
  _cancelInlineMessageEdit();
  m_inlineEditingMessageId = messageId;
  m_inlineEditingText = m->visibleText;
  for (const AiChatMessageAttachment &a : m->attachments) {
    if (a.fileId >= 1) m_inlineEditingRetainedFileIds.insert(a.fileId);
  }
  m_inlineEditingTaskIds.clear();
  m_chat.notify();
}

// Ignored when no edit is open. It sends no notify, unlike the attachment changes.
void AiChatInlineEditState::_setInlineEditingText(const QString &text) {
  if (m_inlineEditingMessageId.isEmpty()) return;
  m_inlineEditingText = text;
}

// Only the edit's set of kept ids changes; the message keeps its attachments, so cancelling loses
// nothing.
void AiChatInlineEditState::_removeInlineEditingAttachment(qint64 fileId) {
  if (fileId < 1 || !m_inlineEditingRetainedFileIds.remove(fileId)) return;
  m_chat.notify();
}

QList<AiChatMessageAttachment> AiChatInlineEditState::_inlineEditingRetainedAttachments(
    const QString &messageId) const {
  QList<AiChatMessageAttachment> out;
  const ChatMessage *m = m_chat.messageById(messageId);
  if (m == nullptr) return out;
  for (const AiChatMessageAttachment &a : m->attachments) {
    if (m_inlineEditingRetainedFileIds.contains(a.fileId)) out << a;
  }
  return out;
}

// Follows queue order, and an id whose task has left the queue simply drops out.
QList<std::shared_ptr<const files::UploadTask>> AiChatInlineEditState::_inlineEditingAddedTasks() const {
  QList<std::shared_ptr<const files::UploadTask>> out;
  if (!m_chat.m_attachments.m_uploadProvider || m_inlineEditingTaskIds.isEmpty()) return out;
  for (const auto &task : m_chat.m_attachments.m_uploadProvider->tasksForContext(m_chat._currentIdentityContextId())) {
    if (m_inlineEditingTaskIds.contains(task->uploadRequestId)) out << task;
  }
  return out;
}

// A set m_attachmentPicker takes precedence over the local and cloud pickers. One pick runs at a
// time.
QCoro::Task<> AiChatInlineEditState::_addInlineEditingAttachments(QString messageId,
                                                                  AiChatAttachmentPickSource source) {
  if (messageId.isEmpty() || messageId != m_inlineEditingMessageId || m_isSubmittingInlineEdit ||
      m_chat.m_attachments.m_isPickingInlineAttachments ||
      (!m_chat.m_attachments.m_attachmentPicker && !m_chat.m_attachments.m_localPicker &&
       !m_chat.m_attachments.m_cloudPicker)) {
    co_return;
  }
  // These names make the pick count against the edit instead of the composer. Two kept files and
  // one added give three, so the cloud sheet offers seven more.
  QStringList existing;
  for (const AiChatMessageAttachment &a : _inlineEditingRetainedAttachments(messageId)) existing << a.fileName;
  for (const auto &task : _inlineEditingAddedTasks()) existing << task->file.name;
  const async::Guard alive(&m_chat);
  const async::Guard guard = m_chat.identityGuard();
  m_chat.m_attachments.m_isPickingInlineAttachments = true;
  QStringList created;
  try {
    created = m_chat.m_attachments.m_attachmentPicker
                  ? co_await m_chat.m_attachments.m_attachmentPicker(source, existing)
                  : co_await m_chat.m_attachments._pickForSource(source, existing);
  } catch (...) {
    qCDebug(lcAiChat) << "AiChat: attachment picker failed:" << async::exceptionMessage(std::current_exception());
  }
  if (!alive) co_return;
  // Reset as soon as the chat is known to be alive and before the identity is checked. Returning
  // earlier on an identity change would leave the flag set and block later picks.
  m_chat.m_attachments.m_isPickingInlineAttachments = false;
  if (!guard) co_return;
  if (created.isEmpty()) co_return;
  // The edit may have ended while the picker was open: its uploads then leave the queue again.
  if (m_inlineEditingMessageId != messageId) {
    m_chat.m_attachments._removeUploadTasks(QSet<QString>(created.begin(), created.end()));
    co_return;
  }
  for (const QString &id : created) {
    if (!id.trimmed().isEmpty()) m_inlineEditingTaskIds.insert(id.trimmed());
  }
  m_chat.notify();
}

void AiChatInlineEditState::_removeInlineEditingTask(const QString &uploadRequestId) {
  // Testing the set first means that only the edit's own tasks can be taken off the queue.
  if (!m_inlineEditingTaskIds.remove(uploadRequestId)) return;
  m_chat.m_attachments._removeUploadTasks({uploadRequestId});
  m_chat.notify();
}

void AiChatInlineEditState::_cancelInlineMessageEdit() {
  const bool editing = !m_inlineEditingMessageId.isEmpty();
  // Copied because the set is emptied before the uploads are removed. A change signal raised by
  // the removal then finds no edit open.
  const QSet<QString> added = m_inlineEditingTaskIds;
  m_inlineEditingMessageId.clear();
  m_inlineEditingText.clear();
  m_inlineEditingRetainedFileIds.clear();
  m_inlineEditingTaskIds.clear();
  m_chat.m_attachments._removeUploadTasks(added);
  if (editing && !m_chat.m_disposed) m_chat.notify();
}

QCoro::Task<> AiChatInlineEditState::_submitInlineMessageEdit(QString messageId) {
  if (m_chat.m_sessionArchived || messageId.isEmpty() || messageId != m_inlineEditingMessageId ||
      m_isSubmittingInlineEdit || m_chat.m_isLoadingCloudSession || m_chat.m_turns.m_isSending ||
      m_chat.m_turns.m_isStreaming) {
    co_return;
  }
  const QString prompt = m_inlineEditingText.trimmed();
  if (prompt.isEmpty()) {
    Q_EMIT m_chat.snackBar(QStringLiteral("请输入新的提问"));
    co_return;
  }
  qsizetype at = -1;
  for (qsizetype i = 0; i < m_chat.m_messages.size(); ++i) {
    if (m_chat.m_messages.at(i).id == messageId) at = i;
  }
  if (at < 0) co_return;
  // Both lists are gathered while the message is still in the chat, since the cut below removes
  // it.
  const QList<AiChatMessageAttachment> retained = _inlineEditingRetainedAttachments(messageId);
  const QList<std::shared_ptr<const files::UploadTask>> added = _inlineEditingAddedTasks();
  QStringList names;
  for (const AiChatMessageAttachment &a : retained) names << a.fileName;
  for (const auto &task : added) names << task->file.name;
  std::optional<QString> refused = aiChatSelectionLimitMessage({}, AiChatFilePickerKind::attachment, names);
  // Only added uploads can still be unfinished or unusable, so an edit with none skips this test.
  if (!refused && !added.isEmpty()) {
    const QPointer<files::UploadProvider> provider = m_chat.m_attachments.m_uploadProvider;
    refused = aiChatAttachmentBlockingMessage(
        added, [provider](const files::UploadTask &task) { return provider && provider->isAvailableForAiChat(task); });
  }
  if (refused) {
    Q_EMIT m_chat.snackBar(*refused);
    co_return;
  }
  m_isSubmittingInlineEdit = true;
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  // The new branch starts from the conversation before the edited question; the turn body carries
  // the edit, the service makes the branch and names it in "turn_started".
  const QList<ChatMessage> kept = m_chat.m_messages;
  const QString sessionBefore = m_chat.m_activeSessionId;
  const QString branchBefore = m_chat.m_branches.m_activeBranchId;
  QList<qint64> retainedIds;
  for (const AiChatMessageAttachment &a : retained) retainedIds << a.fileId;
  // Set before _sendMessage, because whether it is still there afterwards decides if the
  // conversation is restored.
  m_pendingEdit = PendingEdit{messageId, retainedIds, retained, added};
  // Messages are newest first, so this drops the question and all that followed it. With five
  // messages and the question at index 2, indexes 3 and 4 stay.
  m_chat.m_messages = m_chat.m_messages.mid(at + 1);
  m_chat.m_branches.m_activeBranchId.clear();
  co_await m_chat.m_turns._sendMessage(prompt);
  if (!guard || !m_pendingEdit) co_return;  // gone, or the stream opened and ended the edit
  // The turn did not start: the conversation as it was, the edit still open.
  const ChatMessage *failed = m_chat.m_messages.isEmpty() ? nullptr : &m_chat.m_messages.first();
  // The newest message, if it is not the user's, holds the reason for the failure. It is read
  // before the old list replaces it.
  const QString reason = failed != nullptr && !failed->isUser ? failed->visibleText.trimmed() : QString();
  m_pendingEdit.reset();
  // Messages, session and branch go back together, as the failed attempt may have changed each.
  // The edit's own text and files were not cleared, so the user can submit again.
  m_chat.m_messages = kept;
  m_chat.m_activeSessionId = sessionBefore;
  m_chat.m_branches.m_activeBranchId = branchBefore;
  m_chat.m_turns.m_streamingMessageId.clear();
  m_isSubmittingInlineEdit = false;
  m_chat._persistLocalChatSnapshot();
  if (!reason.isEmpty()) Q_EMIT m_chat.snackBar(reason);
  m_chat.notify();
}

}  // namespace veltro::chat
