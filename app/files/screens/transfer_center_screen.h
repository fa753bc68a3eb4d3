#pragma once
// The transfer center "传输与本地文件": tabs for downloads, uploads and local files, the filter chips
// of the tab, the search by file name, the error banner and one painted list of the rows. The
// actions of a row sit on one strip that follows the current row; Enter runs its first action
// (open a finished file, pause a running one, resume or retry), the Menu key opens its menu, F5
// refreshes. Registered under "files.transfer-center".

#include "files/controllers/transfer_center_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class AppInlineSearch;
class AppPopupMenuButton;
class Button;
class Chip;
class ListView;
class RetryRow;
}  // namespace veltro::kit
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::files {

class TransferRowModel : public kit::KeyedListModel<TransferRow> {
 public:
  explicit TransferRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // With the same rows in the same order, only the rebuilt ones are replaced in place; otherwise
  // the rows are set as a whole (setEntries).
  void update(const TransferRowCache::Update &update);

 protected:
  [[nodiscard]] QList<int> rolesChanged(const TransferRow &before, const TransferRow &after) const override;
};

class TransferCenterScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideHeaderWidth = 840;
  static constexpr int kWideSearchWidth = 280;

  explicit TransferCenterScreen(AppContext &context, QWidget *parent = nullptr);
  ~TransferCenterScreen() override;

  // Pushed on the navigator of `from`; completes when the page was closed.
  static QCoro::Task<> open(AppContext *context, QPointer<QWidget> from, QVariant arguments);

  [[nodiscard]] TransferCenterState &state() const { return *m_state; }
  [[nodiscard]] TransferRowModel *rowModel() const { return m_rows; }
  [[nodiscard]] kit::ListView *listView() const { return m_list; }

  // Opens a finished download in the in-app preview (its bytes read from the local file).
  QCoro::Task<> _openLocalPreview(DownloadTransferTask task);

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void buildFrame();
  // The header's two forms: tabs and a 280 wide search on one line from 840 wide, else the tabs
  // across the width with the search on its own line.
  void placeHeader(bool wide);
  void render();
  void renderChips();
  // A row's buttons float over its right end: one strip for the current row, one for the row under
  // the pointer, so both show their actions.
  struct ActionStrip {
    QWidget *frame = nullptr;
    QHBoxLayout *line = nullptr;
    QString shows;  // the row key and actions it holds
  };
  void placeActions();
  void placeStrip(ActionStrip &strip, const std::optional<TransferRow> &row);
  void runAction(const TransferRow &row, TransferAction action);
  [[nodiscard]] std::optional<TransferRow> currentRow() const;
  [[nodiscard]] std::optional<TransferRow> rowOfKey(const QString &key) const;

  AppContext &m_context;
  TransferCenterState *m_state = nullptr;
  TransferRowModel *m_rows = nullptr;
  shell::VeltroAppBar *m_bar = nullptr;
  kit::Button *m_refresh = nullptr;
  QList<kit::Chip *> m_tabs;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_column = nullptr;
  QHBoxLayout *m_tabLine = nullptr;
  QHBoxLayout *m_searchLine = nullptr;
  QFrame *m_headerDivider = nullptr;
  std::optional<bool> m_wideHeader;
  QWidget *m_filterBox = nullptr;
  QHBoxLayout *m_filterLine = nullptr;
  QList<kit::Chip *> m_filters;
  int m_filtersForTab = -1;
  kit::AppInlineSearch *m_search = nullptr;
  kit::RetryRow *m_banner = nullptr;
  kit::ListView *m_list = nullptr;
  ActionStrip m_current;
  ActionStrip m_hovered;
  QString m_hoverKey;  // the row under the pointer
  QWidget *m_empty = nullptr;
  QLabel *m_emptyTitle = nullptr;
  QLabel *m_emptySubtitle = nullptr;
};

}  // namespace veltro::files
