#pragma once
// The attachments of the next question above the composer (and of an earlier question while it is
// edited in place): images as a scrolling row of tiles ("ai_chat_image_preview_<id>"), other files as
// cards ("ai_chat_file_card_<id>") with their state, progress and the actions retry, view and remove.
// A view over upload tasks of the queue: the tasks go into a keyed list model (one row per upload
// request id, updated by rows), and only the rows the model reports as inserted or changed are built
// again.

#include "files/models/upload_models.h"
#include "foundation/lists/keyed_list_model.h"

#include <QHash>
#include <QSet>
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

// One attachment of the queue as it is shown.
struct AiChatAttachmentQueueRow {
  QString uploadRequestId;
  QString name;
  QString detail;
  int status = 0;  // files::UploadStatus
  qint64 fileId = 0;
  int progress = -1;  // per mille, -1 indeterminate
  bool image = false;
  bool operator==(const AiChatAttachmentQueueRow &) const = default;
};

class AiChatAttachmentQueueModel : public kit::KeyedListModel<AiChatAttachmentQueueRow> {
 public:
  enum Role { NameRole = Qt::UserRole + 1, DetailRole, StatusRole, ProgressRole, ImageRole };
  explicit AiChatAttachmentQueueModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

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
  [[nodiscard]] int taskCount() const { return m_model->rowCount(); }
  [[nodiscard]] AiChatAttachmentQueueModel *model() const { return m_model; }
  [[nodiscard]] int heightLimit() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] QWidget *fileCard(const files::UploadTask &task);
  [[nodiscard]] QWidget *imageTile(const files::UploadTask &task);
  // Builds the rows the model changed, drops those it removed, and orders them as the model does.
  void syncRows();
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
  AiChatAttachmentQueueModel *m_model = nullptr;
  QHash<QString, std::shared_ptr<const files::UploadTask>> m_tasks;  // of the last setTasks
  QHash<QString, QWidget *> m_rows;
  QSet<QString> m_stale;  // rows the model changed
};

}  // namespace veltro::chat
