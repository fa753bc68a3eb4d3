#pragma once
// What the chat asks of the screen when the user adds attachments: the system's file dialog for
// local files and the cloud file sheet for files of the cloud drive or the environmental archive.
// Both are interfaces, so the engine's pick rules run in tests with scripted pickers, and the
// cloud entries stay out of the composer until a sheet is installed.

#include "chat/models/ai_chat_attachment_rules.h"
#include "files/models/file_space_models.h"
#include "files/models/picked_file.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

// Where the cloud sheet opens.
enum class AiCloudFilePickerInitialSource { cloud, environmentalArchive };

// "png", "jpg", "jpeg", "webp".
[[nodiscard]] const QStringList &aiChatImageExtensions();
// The 23 file extensions of a local file pick.
[[nodiscard]] const QStringList &aiChatFileExtensions();
// The file extensions followed by the image extensions (27).
[[nodiscard]] const QStringList &aiChatCloudPickerExtensions();

class AiChatLocalFilePicker {
 public:
  virtual ~AiChatLocalFilePicker() = default;
  // Several files of the extensions; images come with their bytes. None or empty when cancelled.
  virtual QCoro::Task<std::optional<QList<files::PickedFile>>> pickFiles(AiChatFilePickerKind kind,
                                                                         QStringList extensions) = 0;
};

struct AiChatCloudPickRequest {
  QString contextId;
  QList<qint64> usableFileIds;  // shown ticked and disabled
  QStringList extensions;
  int maxSelection = 10;
  AiCloudFilePickerInitialSource initialSource = AiCloudFilePickerInitialSource::cloud;
};

class AiChatCloudFilePicker {
 public:
  virtual ~AiChatCloudFilePicker() = default;
  virtual QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>> pickFiles(AiChatCloudPickRequest request) = 0;
};

}  // namespace veltro::chat
