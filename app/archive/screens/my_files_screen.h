#pragma once
// The file library page "文件": the entries to the cloud drive and the archive, the summary numbers,
// the search with its scope chips and filters, and one painted list of the files of both spaces
// with a footer for further pages. It renders MyFilesState; the four callbacks come from the
// workspace shell (until it lands, from the composition root).
//
// It lives in the archive area because it reads the archive's file space beside the cloud drive.
// Keyboard: Enter previews the current row, the Menu key opens its menu (预览, 下载), F5 reloads.

#include "archive/controllers/my_files_state.h"
#include "files/widgets/file_list_panel.h"
#include "foundation/lists/keyed_list_model.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QHBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class AppInlineSearch;
class AppPopupMenuButton;
class Button;
class Chip;
class ListView;
class ProgressRing;
}  // namespace veltro::kit
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::archive {

struct MyFileRow {
  QString key;  // "my-file-" and the row's key
  QString title;
  QString subtitle;
  QString badge;  // wide rows: size and date
  std::shared_ptr<const files::UnifiedFileItem> item;  // shared: rows are copied as the list changes
  friend bool operator==(const MyFileRow &a, const MyFileRow &b) {
    return a.key == b.key && a.title == b.title && a.subtitle == b.subtitle && a.badge == b.badge;
  }
};

}  // namespace veltro::archive

// Texts and a shared pointer: moved by memmove when rows shift.
Q_DECLARE_TYPEINFO(veltro::archive::MyFileRow, Q_RELOCATABLE_TYPE);

namespace veltro::archive {

class MyFileRowModel : public kit::KeyedListModel<MyFileRow> {
 public:
  explicit MyFileRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // A further page: `inserted` rows put in at their rows (ascending), `replaced` rows changed in place
  // (rows counted after the insertion).
  void applyFurtherPage(const QList<qsizetype> &rows, const QList<MyFileRow> &inserted,
                        const QList<std::pair<qsizetype, MyFileRow>> &replaced);

 protected:
  [[nodiscard]] QList<int> rolesChanged(const MyFileRow &before, const MyFileRow &after) const override;
};

// The rows made last time, by key, so that a further page builds only its own rows.
struct MyFileRowCache {
  bool wide = true;
  QHash<QString, MyFileRow> rows;
};
// The rows as the list shows them, wide (size and date columns) or narrow; with a cache, rows of
// unchanged files are taken from it.
[[nodiscard]] QList<MyFileRow> myFileRows(const QList<files::UnifiedFileItem> &items, bool wide,
                                          MyFileRowCache *cache = nullptr);
// Brings `model` to the rows of `items`. With `merge`, the further page that led from the model's
// rows to `items`, only the rows it put in or replaced are made and sent.
void showMyFileRows(MyFileRowModel &model, const QList<files::UnifiedFileItem> &items, bool wide,
                    MyFileRowCache &cache, const FurtherPageMerge *merge = nullptr);

class MyFilesScreen : public QWidget {
  Q_OBJECT

 public:
  using Callback = std::function<QCoro::Task<>()>;
  struct Callbacks {
    Callback openCloudDrive;
    Callback openCloudDriveForUpload;
    Callback openEnvironmentalArchive;
    Callback uploadToArchive;
  };
  static constexpr int kWidePage = 760;
  static constexpr int kWideRow = files::FileListPanel::kWideRow;

  MyFilesScreen(AppContext &context, Callbacks callbacks, QWidget *parent = nullptr);
  ~MyFilesScreen() override;

  // The shell's callbacks, when they need the page itself.
  void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
  [[nodiscard]] MyFilesState &state() const { return *m_state; }
  [[nodiscard]] MyFileRowModel *rowModel() const { return m_rows; }
  [[nodiscard]] kit::ListView *listView() const { return m_list; }

  QCoro::Task<> _openFileSpace(Callback open);
  QCoro::Task<> _chooseUploadTarget();
  QCoro::Task<> _showFilters();
  QCoro::Task<> _showAccountDetails();
  QCoro::Task<> _confirmLogout();
  QCoro::Task<> _openLoginDialog();

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void buildFrame();
  void render();
  void runRowAction(const QString &key, MyFileRowAction action);

  AppContext &m_context;
  Callbacks m_callbacks;
  MyFilesState *m_state = nullptr;
  MyFileRowModel *m_rows = nullptr;
  MyFileRowCache m_rowCache;
  std::optional<quint64> m_shownRevision;  // of the state's rows, and the width they were made for
  bool m_shownWide = true;
  shell::VeltroAppBar *m_bar = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
  QWidget *m_body = nullptr;
  QWidget *m_spaces = nullptr;
  QLabel *m_totalCount = nullptr;
  QLabel *m_totalSize = nullptr;
  QWidget *m_summaryStatus = nullptr;
  QLabel *m_summaryStatusText = nullptr;
  QLabel *m_heading = nullptr;
  QLabel *m_count = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  kit::Button *m_filter = nullptr;
  QList<kit::Chip *> m_chips;
  QWidget *m_filterLine = nullptr;
  QLabel *m_filterDescription = nullptr;
  QWidget *m_columns = nullptr;
  files::FileListPanel *m_panel = nullptr;
  kit::ListView *m_list = nullptr;
  kit::AppPopupMenuButton *m_rowMenu = nullptr;
};

}  // namespace veltro::archive
