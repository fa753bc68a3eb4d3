#pragma once
// The archive workspace page: the app bar with the assistant toggle, the dialogue and the upload,
// the workspace selector, the three sections ("资料", "处理任务", "结果"), the search field, the
// directory tree with its breadcrumb, the file rows, the processing tasks and the conclusions. All
// data lives in EnvironmentalArchiveWorkspaceState; the page follows its changes and keeps its row
// models in step row by row.
//
// The assistant panel holds the work session screen in archive mode (a page of the composition
// root); without one it shows the goal prepared for the archive assistant.

#include "files/models/file_list_item.h"
#include "archive/controllers/environmental_archive_workspace_state.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class AppInlineSearch;
class AppPopupMenuButton;
class Button;
class Chip;
class ModelRowView;
class ProgressRing;
class RetryRow;
class SegmentedButton;
}  // namespace veltro::kit
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::archive {

class ApiEnvironmentalArchiveRepository;
class ArchiveFileList;
class ArchiveRowModel;
struct ArchiveRowEntry;

inline constexpr char16_t kArchiveWorkspaceRoute[] = u"archive.workspace";
// The page the composition root registers for the assistant panel (the work session screen in
// archive mode); the request goes to its property "workRequest".
inline constexpr char16_t kArchiveWorkPanelPage[] = u"archive.work-panel";

class EnvironmentalArchiveWorkspaceScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSplitWidth = 1000;
  static constexpr int kPanelWidth = 340;
  static constexpr int kBodyMaxWidth = 1180;

  EnvironmentalArchiveWorkspaceScreen(AppContext &context, std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
                                      EnvironmentalArchiveWorkspaceState::UploadOperation upload,
                                      QWidget *parent = nullptr);
  ~EnvironmentalArchiveWorkspaceScreen() override;

  // Pushes the page with a repository of the current account and a file dialog as the upload.
  static QCoro::Task<> open(AppContext *context, QPointer<QWidget> from, QVariant arguments);

  [[nodiscard]] EnvironmentalArchiveWorkspaceState &state() { return *m_state; }
  [[nodiscard]] ArchiveRowModel *materialModel() const { return m_materialModel; }
  [[nodiscard]] ArchiveRowModel *taskModel() const { return m_taskModel; }
  [[nodiscard]] ArchiveRowModel *issueModel() const { return m_issueModel; }
  [[nodiscard]] ArchiveRowModel *historyModel() const { return m_historyModel; }
  [[nodiscard]] ArchiveRowModel *conclusionModel() const { return m_conclusionModel; }
  [[nodiscard]] ArchiveFileList *fileList() const { return m_rows; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void buildFrame();
  QWidget *buildMaterials(QWidget *parent);
  QWidget *buildTasks(QWidget *parent);
  QWidget *buildResults(QWidget *parent);
  void refresh();
  void refreshSelector();
  void refreshMaterials();
  void refreshTasks();
  void refreshResults();
  void refreshBreadcrumb();
  void refreshSplit();
  void onRowAction(const QString &key, const QString &action);
  void goBack();
  QCoro::Task<> openMaterial(ArchiveMaterial material, std::optional<EvidenceLocator> locator,
                             std::optional<files::FileListItem> row = std::nullopt);
  QCoro::Task<> downloadMaterial(ArchiveMaterial material);
  // Reads the file afresh by its id and previews it at the locator.
  void openEvidence(qint64 fileId, std::optional<EvidenceLocator> locator);
  [[nodiscard]] const ArchiveRowEntry *entryOf(const QString &key) const;

  AppContext &m_context;
  std::shared_ptr<ApiEnvironmentalArchiveRepository> m_repository;
  EnvironmentalArchiveWorkspaceState *m_state = nullptr;
  ArchiveRowModel *m_materialModel = nullptr;
  ArchiveRowModel *m_taskModel = nullptr;
  ArchiveRowModel *m_conclusionModel = nullptr;
  ArchiveRowModel *m_issueModel = nullptr;
  ArchiveRowModel *m_historyModel = nullptr;

  shell::VeltroAppBar *m_bar = nullptr;
  kit::Button *m_assistantToggle = nullptr;
  kit::Button *m_dialogue = nullptr;
  kit::Button *m_upload = nullptr;
  QBoxLayout *m_split = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_panel = nullptr;
  QLabel *m_panelGoal = nullptr;
  QWidget *m_workPanel = nullptr;
  int m_workHistoryRequest = 0;
  kit::AppPopupMenuButton *m_selector = nullptr;
  QLabel *m_selectorLabel = nullptr;
  QWidget *m_loadingBox = nullptr;
  kit::SegmentedButton *m_sections = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  kit::RetryRow *m_errorCard = nullptr;
  kit::RetryRow *m_loadErrorCard = nullptr;
  kit::RetryRow *m_pendingCard = nullptr;
  QProgressBar *m_searchProgress = nullptr;
  QWidget *m_materials = nullptr;
  QWidget *m_tasks = nullptr;
  QWidget *m_results = nullptr;
  // Materials.
  kit::Chip *m_allFiles = nullptr;
  kit::Chip *m_byDirectory = nullptr;
  QLabel *m_resultsTitle = nullptr;
  QWidget *m_navigation = nullptr;
  kit::Button *m_back = nullptr;
  QScrollArea *m_crumbScroll = nullptr;
  QHBoxLayout *m_crumbs = nullptr;
  QStringList m_crumbLabels;
  QLabel *m_count = nullptr;
  kit::Button *m_reorganize = nullptr;
  kit::Button *m_manager = nullptr;
  kit::Button *m_checkTicked = nullptr;
  kit::RetryRow *m_directoryTask = nullptr;
  QWidget *m_columns = nullptr;
  ArchiveFileList *m_rows = nullptr;
  QLabel *m_filesLoading = nullptr;
  QLabel *m_empty = nullptr;
  kit::Button *m_loadMore = nullptr;
  // Processing.
  QLabel *m_taskStrip = nullptr;
  QLabel *m_tasksEmpty = nullptr;
  QLabel *m_currentTitle = nullptr;
  QLabel *m_issuesTitle = nullptr;
  QLabel *m_historyTitle = nullptr;
  kit::Button *m_issuesToggle = nullptr;
  kit::Button *m_issuesMore = nullptr;
  // Results.
  QLabel *m_conclusionsEmpty = nullptr;
};

}  // namespace veltro::archive
