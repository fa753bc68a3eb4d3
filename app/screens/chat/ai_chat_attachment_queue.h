#pragma once
// The attachments of the next question above the composer (and of an earlier question while it is
// edited in place): images as a scrolling row of tiles ("ai_chat_image_preview_<id>"), other files as
// cards ("ai_chat_file_card_<id>") with their state, progress and the actions retry, view and remove.
// A view over upload tasks of the queue: it keeps no state, and a new list updates the rows by
// upload request id (a row is only rebuilt when its task changed).

#include "models/files/upload_models.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace veltro::files {
class UploadProvider;
}

namespace veltro::chat {

class AiChatAttachmentQueue : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::optional<int> maxHeightOverride;  // else 184, or 128 in a window under 680 high
    // Replaces the queue's own removal (the inline editor's).
    std::function<void(const QString &uploadRequestId)> onRemoveTask;
    // "查看" of a completed file.
    std::function<void(qint64 fileId)> onView;
  };

  AiChatAttachmentQueue(files::UploadProvider *provider, Options options, QWidget *parent = nullptr);

  void setTasks(const QList<std::shared_ptr<const files::UploadTask>> &tasks, const QString &contextId,
                const QString &workspaceName);
  [[nodiscard]] int taskCount() const { return int(m_signatures.size()); }
  [[nodiscard]] int heightLimit() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] QWidget *fileCard(const files::UploadTask &task);
  [[nodiscard]] QWidget *imageTile(const files::UploadTask &task);
  void remove(const QString &uploadRequestId);
  void retry(const QString &uploadRequestId);
  void applyHeightLimit();

  QPointer<files::UploadProvider> m_provider;
  Options m_options;
  QString m_contextId;
  QString m_workspaceName;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_imagesRow = nullptr;
  QHBoxLayout *m_images = nullptr;
  QVBoxLayout *m_files = nullptr;
  QWidget *m_gap = nullptr;
  QHash<QString, QString> m_signatures;  // upload request id -> what its row shows
  QHash<QString, QWidget *> m_rows;
  QStringList m_order;
};

}  // namespace veltro::chat
