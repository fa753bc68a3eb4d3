#pragma once
// The per-question attachment limits and the reasons a question's uploads cannot be sent yet.

#include "models/files/upload_models.h"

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

}  // namespace veltro::chat
