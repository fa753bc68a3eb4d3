#pragma once
// The cloud drive page: the app bar (upload, more), the up button and the breadcrumb, the search
// row with "新建文件夹", and a panel with the folder and file rows painted by FileRowDelegate, their
// operations and the footer that reads further pages. It renders CloudDriveState and asks the user
// for names, target folders and confirmations before the state runs an operation.
//
// Rows are one painted list (no widget per row); the row's menu is one button that follows the
// current row. Keyboard: Enter opens the current row, F2 renames it, Delete asks before moving it
// to the trash, Alt+Left goes up one folder, F5 reloads, the Menu key opens the row's menu.

#include "files/controllers/cloud_drive_state.h"
#include "files/widgets/file_list_panel.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QScrollArea;
class QHBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class AppInlineSearch;
class AppPopupMenuButton;
class Button;
class ListView;
}  // namespace veltro::kit
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::files {

class FileRowDelegate;

struct CloudDriveRow {
  QString key;  // "cloud-folder-<id>" (its system key without id) or "cloud-file-<id>"
  bool folder = false;
  QString title;
  QString subtitle;
  QStringList columns;  // wide rows: size and time, under the header's columns
  CloudFolderItem folderItem;
  CloudFileItem fileItem;
  friend bool operator==(const CloudDriveRow &, const CloudDriveRow &) = default;
};

class CloudDriveRowModel : public kit::KeyedListModel<CloudDriveRow> {
 public:
  explicit CloudDriveRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

 protected:
  [[nodiscard]] QList<int> rolesChanged(const CloudDriveRow &before, const CloudDriveRow &after) const override;
};

// The markers of a file row: 对话文件 / 来自对话, AI 成果, 会话保留.
[[nodiscard]] QStringList cloudFileMarkers(const CloudFileItem &file);

class CloudDriveScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideRow = FileListPanel::kWideRow;
  static constexpr int kWideBody = 760;
  static constexpr int kBodyMaxWidth = 1180;

  CloudDriveScreen(AppContext &context, bool startWithUpload, QWidget *parent = nullptr);
  ~CloudDriveScreen() override;

  [[nodiscard]] CloudDriveState &state() const { return *m_state; }
  [[nodiscard]] CloudDriveRowModel *rowModel() const { return m_rows; }
  [[nodiscard]] kit::ListView *listView() const { return m_list; }

  // The questions of the operations (public for the page's menus and for tests).
  QCoro::Task<std::optional<QString>> _askForName(QString confirmLabel, QString title, QString initialValue = {});
  QCoro::Task<std::optional<qint64>> _chooseFolder(QString title, std::optional<qint64> excludedFolderId = std::nullopt,
                                                   QList<qint64> excludedFolderIds = {});
  QCoro::Task<> _handleFileAction(CloudFileItem file, CloudFileAction action);
  QCoro::Task<> _handleFolderAction(CloudFolderItem folder, CloudFolderAction action);
  QCoro::Task<> _createFolder();
  QCoro::Task<> _pickAndUploadFiles();

  // Replaces the system file picker (tests): answers the chosen paths.
  void setFilePicker(std::function<QStringList()> picker) { m_filePicker = std::move(picker); }
  // How the page leaves when going up from the top folder (its opener's surface); by default a pop
  // of its navigator.
  void setCloseHandler(std::function<void()> close) { m_close = std::move(close); }

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void buildFrame();
  void render();
  void renderBreadcrumb();
  void alignColumns();
  void activate(const QString &key);
  void runRowAction(const QString &action);
  [[nodiscard]] const CloudDriveRow *currentRow() const;
  [[nodiscard]] QList<CloudDriveRow> rows() const;
  void closePage();

  AppContext &m_context;
  CloudDriveState *m_state = nullptr;
  CloudDriveRowModel *m_rows = nullptr;
  std::function<QStringList()> m_filePicker;
  std::function<void()> m_close;

  shell::VeltroAppBar *m_bar = nullptr;
  kit::Button *m_upload = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
  kit::Button *m_up = nullptr;
  QScrollArea *m_crumbScroll = nullptr;
  QWidget *m_crumbs = nullptr;
  QHBoxLayout *m_crumbLine = nullptr;
  QStringList m_shownCrumbs;
  kit::AppInlineSearch *m_search = nullptr;
  kit::Button *m_newFolder = nullptr;
  QWidget *m_body = nullptr;
  QWidget *m_columns = nullptr;
  QProgressBar *m_progress = nullptr;
  FileListPanel *m_panel = nullptr;
  kit::ListView *m_list = nullptr;
  FileRowDelegate *m_delegate = nullptr;
  kit::AppPopupMenuButton *m_rowMenu = nullptr;
  kit::Button *m_rowRestore = nullptr;
};

}  // namespace veltro::files
