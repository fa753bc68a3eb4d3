#pragma once
// The per-question attachment limits and the reasons a question's uploads cannot be sent yet.

#include "chat/models/ai_chat_attachments.h"
#include "chat/models/ai_chat_models.h"
#include "files/models/upload_models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace veltro::chat {

enum class AiChatFilePickerKind { image, attachment };

// Whether new files may join a question: at most 6 images and 10 items in all; the image rule first.
[[nodiscard]] std::optional<QString> aiChatSelectionLimitMessage(const QStringList &existingNames, AiChatFilePickerKind kind,
                                                                 const QStringList &newNames);

// The short reason shown for a failed upload or processing; never a technical text.
[[nodiscard]] QString aiChatAttachmentFailureReason(const files::UploadTask &task);

// The first reason why the tasks cannot be sent now, or none.
[[nodiscard]] std::optional<QString> aiChatAttachmentBlockingMessage(
    const QList<std::shared_ptr<const files::UploadTask>> &tasks,
    const std::function<bool(const files::UploadTask &)> &isAvailable = {});

// An upload task and its result as the chat's attachment rules read them.
[[nodiscard]] AiChatUploadTaskView aiChatUploadTaskViewOf(const files::UploadTask &task);
[[nodiscard]] AiChatUploadResultView aiChatUploadResultViewOf(const std::optional<files::UploadTaskResult> &result);

// ---- the lines under an attachment ----
// "上传中 50%", "等待处理", "处理中", "分类：… · 处理完成", or the failure reason.
[[nodiscard]] QString aiChatAttachmentStatusDetail(const files::UploadTask &task,
                                                   const std::optional<files::UploadTaskResult> &result);
// The line under an attachment of the queue: place, source (and an archive file's category), status.
[[nodiscard]] QString aiChatAttachmentQueueDetail(const files::UploadTask &task,
                                                  const std::optional<files::UploadTaskResult> &result,
                                                  const QString &contextId, const QString &workspaceName);
// "本地上传", "环保档案 AI", "云盘", "云盘·AI 成果" or empty.
[[nodiscard]] QString aiChatAttachmentSourceLabel(const QString &originType, const QString &storageSpace,
                                                  const QString &explicitSource = {});
[[nodiscard]] QString aiChatUploadTaskAttachmentSourceLabel(const files::UploadTask &task,
                                                            const std::optional<files::UploadTaskResult> &result);
// The metadata line of an attachment stored on a sent message; possibly empty.
[[nodiscard]] QString aiChatMessageAttachmentMetadata(const AiChatMessageAttachment &attachment);
[[nodiscard]] QString _aiChatAttachmentStatusLabel(const QString &status);
// 0..1, or none for an indeterminate bar.
[[nodiscard]] std::optional<double> _attachmentProgress(const files::UploadTask &task,
                                                        const std::optional<files::UploadTaskResult> &result);

}  // namespace veltro::chat
