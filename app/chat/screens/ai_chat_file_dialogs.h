#pragma once
// The chat's local file picker: the system's open dialog (several files of the allowed extensions),
// opened without a nested event loop; picked images are read into memory for their thumbnails
// (at most 20 MB each, a larger one keeps only its path).

#include "chat/controllers/ai_chat_file_pickers.h"

#include <QPointer>
#include <QWidget>

namespace veltro::chat {

class AiChatSystemFilePicker : public AiChatLocalFilePicker {
 public:
  explicit AiChatSystemFilePicker(QWidget *parent) : m_parent(parent) {}
  QCoro::Task<std::optional<QList<files::PickedFile>>> pickFiles(AiChatFilePickerKind kind, QStringList extensions) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace veltro::chat
