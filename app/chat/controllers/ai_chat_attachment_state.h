#pragma once
// The chat's attachments, owned by the chat state: tasks of the shared upload queue picked for the
// next question (local files, stored files, a draft session's files brought back), and the archive
// search's own attachments.

#include "chat/controllers/ai_chat_file_pickers.h"
#include "chat/controllers/ai_chat_identity.h"
#include "chat/models/ai_chat_models.h"
#include "files/models/upload_models.h"
#include "foundation/json/json.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {
class UploadProvider;
}

namespace veltro::chat {

class AiChatScreenState;

class AiChatAttachmentState {
 public:
  explicit AiChatAttachmentState(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatAttachmentState(const AiChatAttachmentState &) = delete;
  AiChatAttachmentState &operator=(const AiChatAttachmentState &) = delete;

  // The queue the chat's attachments live in (nullptr detaches); read from the shared state.
  void attachUploadProvider(files::UploadProvider *uploadProvider);
  [[nodiscard]] files::UploadProvider *uploadProvider() const;
  // The picker of a source: it queues the picked files (with the given names already counted for
  // the question) and answers the upload request ids it queued. Supplied by the screen.
  using AttachmentPicker = std::function<QCoro::Task<QStringList>(AiChatAttachmentPickSource, QStringList)>;
  void setAttachmentPicker(AttachmentPicker picker) { m_attachmentPicker = std::move(picker); }
  // Records an upload the chat queued for the next question (the composer's pickers call it), so
  // that it counts as the question's even without a session field.
  void _trackChatUploadTask(const QString &uploadRequestId);
  // The composer's attachments: the current context's tasks that belong to this session's next
  // question, in queue order, without those of an inline edit or already sent.
  [[nodiscard]] QList<std::shared_ptr<const files::UploadTask>> _composerUploadTasks() const;
  // Loads the upload history of a writable context into the queue (the chat starts, a context is
  // loaded, the program comes back to the foreground); failures only reach the log.
  QCoro::Task<> _refreshChatAttachmentHistory();
  // The pickers of the screen (nullptr: none). Without a cloud picker the cloud entries are not offered.
  void setFilePickers(std::shared_ptr<AiChatLocalFilePicker> local, std::shared_ptr<AiChatCloudFilePicker> cloud);
  [[nodiscard]] bool hasLocalFilePicker() const { return m_localPicker != nullptr; }
  [[nodiscard]] bool hasCloudFilePicker() const { return m_cloudPicker != nullptr; }
  [[nodiscard]] bool _canUseAttachments() const;
  // A pick of local files or stored files for the next question (or, with names given, for an inline
  // edit that holds those): the upload request ids it queued, none when cancelled or refused.
  QCoro::Task<QStringList> _pickChatFiles(AiChatFilePickerKind kind, std::optional<QStringList> existingFileNames = {});
  QCoro::Task<QStringList> _pickChatImages(std::optional<QStringList> existingFileNames = {}) {
    return _pickChatFiles(AiChatFilePickerKind::image, std::move(existingFileNames));
  }
  QCoro::Task<QStringList> _pickChatAttachments(std::optional<QStringList> existingFileNames = {}) {
    return _pickChatFiles(AiChatFilePickerKind::attachment, std::move(existingFileNames));
  }
  QCoro::Task<QStringList> _pickChatCloudFiles(
      std::optional<QStringList> existingFileNames = {},
      AiCloudFilePickerInitialSource initialSource = AiCloudFilePickerInitialSource::cloud);
  // The first ten stored files of a session without messages, back in the queue.
  QCoro::Task<> _restoreDraftSessionAttachments(QString sessionId, AiChatIdentityContextRequest request);
  // Archive search's own attachments: those added while it is selected leave the queue with it.
  [[nodiscard]] QSet<QString> _archiveManagerAttachmentTaskIds(const QString &contextId) const;
  void _beginArchiveManagerModeContext(const QString &contextId);
  void _clearArchiveManagerModeContext();
  [[nodiscard]] const QString &archiveManagerContextId() const { return m_archiveManagerContextId; }

 private:
  friend class AiChatScreenState;
  friend class AiChatWorkflowState;
  friend class AiChatWorkflowActions;
  friend class AiChatTurnState;
  friend class AiChatInlineEditState;
  friend class AiChatActionState;

  // The attachment records of sent upload tasks, and the turn body's "attachments".
  [[nodiscard]] QList<AiChatMessageAttachment> _messageAttachmentsOf(
      const QList<std::shared_ptr<const files::UploadTask>> &tasks) const;
  [[nodiscard]] Json _attachmentsJsonOf(const QList<std::shared_ptr<const files::UploadTask>> &tasks) const;
  void _removeUploadTasks(const QSet<QString> &uploadRequestIds);
  [[nodiscard]] QStringList _turnAttachmentNames() const;
  QString _ensurePickSessionId();
  QCoro::Task<QStringList> _pickForSource(AiChatAttachmentPickSource source, QStringList existing);

  AiChatScreenState &m_chat;
  QString m_archiveManagerContextId;
  QSet<QString> m_archiveManagerBaselineTaskIds;
  QPointer<files::UploadProvider> m_uploadProvider;
  AttachmentPicker m_attachmentPicker;
  std::shared_ptr<AiChatLocalFilePicker> m_localPicker;
  std::shared_ptr<AiChatCloudFilePicker> m_cloudPicker;
  bool m_isPickingInlineAttachments = false;
  QSet<QString> m_chatUploadTaskIds;  // queued by the chat for a question
  QSet<QString> m_sentUploadTaskIds;  // already attached to a sent question
};

}  // namespace veltro::chat
