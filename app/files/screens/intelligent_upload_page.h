#pragma once
// The intelligent upload page "上传资料": adding files, importing a folder or dropping files and
// folders on the window into the archive's upload queue, the queued uploads of the context, and the
// server's upload history with its processing states; a history card opens its action sheet (retry
// processing, restore the name, rename, delete). It renders IntelligentUploadState; the cards are
// rows of keyed models (a few dozen at most), so they stay through updates.

#include "files/controllers/intelligent_upload_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class Button;
class ModelRowView;
class ProgressRing;
class RetryRow;
}  // namespace veltro::kit
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::files {

struct UploadCardEntry {
  QString key;  // the upload request id, or "history-<id>"
  std::shared_ptr<const UploadTask> task;
  std::optional<UploadHistoryItem> history;
  QString signature;  // what the card shows, to tell changed rows apart
  friend bool operator==(const UploadCardEntry &a, const UploadCardEntry &b) {
    return a.key == b.key && a.signature == b.signature;
  }
};

class UploadCardModel : public kit::KeyedListModel<UploadCardEntry> {
 public:
  explicit UploadCardModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class IntelligentUploadPage : public QWidget {
  Q_OBJECT

 public:
  explicit IntelligentUploadPage(AppContext &context, QWidget *parent = nullptr);
  ~IntelligentUploadPage() override;

  [[nodiscard]] IntelligentUploadState &state() const { return *m_state; }
  [[nodiscard]] UploadCardModel *taskModel() const { return m_tasks; }
  [[nodiscard]] UploadCardModel *historyModel() const { return m_history; }

  QCoro::Task<> _showFeedbackOptions(UploadHistoryItem item);
  QCoro::Task<> _showRestoreNameDialog(UploadHistoryItem item);
  QCoro::Task<> _showManualRenameDialog(UploadHistoryItem item);
  QCoro::Task<> _showDeleteFileDialog(UploadHistoryItem item);
  QCoro::Task<> _retryHistoryProcessing(UploadHistoryItem item);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void buildFrame();
  void render();
  void pickFiles();
  void pickFolder();

  AppContext &m_context;
  IntelligentUploadState *m_state = nullptr;
  UploadCardModel *m_tasks = nullptr;
  UploadCardModel *m_history = nullptr;
  shell::VeltroAppBar *m_bar = nullptr;
  QWidget *m_barActions = nullptr;
  QWidget *m_header = nullptr;
  QLabel *m_restriction = nullptr;
  QWidget *m_uploadControls = nullptr;
  QLabel *m_notImported = nullptr;
  QLabel *m_tasksHeading = nullptr;
  kit::ModelRowView *m_taskRows = nullptr;
  QLabel *m_openHeading = nullptr;
  kit::ProgressRing *m_historyLoading = nullptr;
  kit::RetryRow *m_historyError = nullptr;
  QLabel *m_historyEmpty = nullptr;
  kit::Button *m_toggle = nullptr;
  kit::ModelRowView *m_historyRows = nullptr;
};

}  // namespace veltro::files
