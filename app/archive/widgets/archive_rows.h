#pragma once
// The rows of the archive workspace: directories, materials, processing tasks, issues and
// conclusions, held by keyed list models so that a reload changes only the rows that changed; the
// painted file list of directories and files, and the row widgets a ModelRowView makes for the
// short lists. Rows report the user's choice as an action name with their key; the page decides
// what it does.

#include "archive/models/archive_overview.h"
#include "archive/models/environmental_archive_models.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/app_menu.h"
#include "kit/list_view.h"
#include "kit/row_delegate.h"

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace veltro::kit {
class Button;
}

namespace veltro::archive {

// A byte count as rows show it: "" below 1 byte, then B, KB, MB, GB with one decimal.
[[nodiscard]] QString archiveSizeText(qint64 bytes);

// A button at the end of a row: the action it reports, its label and whether it can be pressed.
struct ArchiveRowButton {
  QString action;
  QString label;
  bool enabled = true;
  friend bool operator==(const ArchiveRowButton &, const ArchiveRowButton &) = default;
};

struct ArchiveRowEntry {
  enum class Kind { directory, material, task, issue, conclusion };
  QString key;
  Kind kind = Kind::material;
  QString title;
  QString subtitle;  // directories: count; tasks: status; issues and conclusions: detail
  QString detail;    // tasks: recovery detail
  QString note;  // issues: impact or review state, suggestion and evidence excerpts
  QList<ArchiveRowButton> buttons;
  bool busy = false;  // a task at work: a thin progress bar
  bool tickable = false;
  bool ticked = false;
  bool checkable = false;
  ArchiveMaterial material;
  ArchiveLogicalView view;
  QString id;  // task id, issue id or conclusion index

  friend bool operator==(const ArchiveRowEntry &, const ArchiveRowEntry &) = default;
};

class ArchiveRowModel : public kit::KeyedListModel<ArchiveRowEntry> {
 public:
  explicit ArchiveRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // Brings the rows to `rows` as setEntries() does; a further page (the shown rows first, in their
  // order, new rows behind them) only changes what changed and puts the new rows in at the end.
  void setRows(const QList<ArchiveRowEntry> &rows);
};

// What a row asks for: "open", "download", "ask", "check", "tick", or the action of one of its buttons.
using ArchiveRowHandler = std::function<void(const QString &key, const QString &action)>;

// The rows of the short lists (processing tasks, issues, conclusions): one widget per row kind;
// present() brings it to an entry of its kind. Directories and files are painted by ArchiveFileList.
class ArchiveRowWidget : public QFrame {
  Q_OBJECT

 public:
  // From this width a file row shows its size, time and download at the end.
  static constexpr int kWideWidth = 680;
  ArchiveRowWidget(ArchiveRowEntry::Kind kind, ArchiveRowHandler handler, QWidget *parent = nullptr);
  void present(const ArchiveRowEntry &entry);

 private:
  void emitAction(const QString &action) const;

  ArchiveRowHandler m_handler;
  ArchiveRowEntry m_entry;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_detail = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_note = nullptr;
  QWidget *m_buttonRow = nullptr;
  QList<ArchiveRowButton> m_shownButtons;
};

// The file list of the materials section (directories and files, by the thousand): painted rows in
// one list, no widget per row, so that the list lays out and grows by the rows that change. The
// list is as tall as its rows (the page around it scrolls). A row's controls: its tick box, the
// download "↓" (wide rows) and the "⋮" menu of a file; a click elsewhere, or Enter, opens the row;
// Space ticks a file that can be ticked; the menu key opens the file's menu.
class ArchiveFileList : public kit::ListView {
  Q_OBJECT

 public:
  ArchiveFileList(ArchiveRowModel *model, ArchiveRowHandler handler, QWidget *parent = nullptr);

  // The row's rectangle in the list (its viewport), invalid for an unknown key.
  [[nodiscard]] QRect rowRect(const QString &key) const;
  // What a click at `point` (in the viewport) reaches in its row: "tick",
  // "download", "menu" or "open"; empty outside the row.
  [[nodiscard]] QString hitAt(const QPoint &point) const;
  // The file menu of a row (its entries carry "<key>-<action>" names) and the button it opens from,
  // placed over the row's "⋮" while the menu is open.
  [[nodiscard]] QList<kit::AppPopupMenuEntry> menuFor(const QString &key) const;
  [[nodiscard]] kit::AppPopupMenuButton *menuButton() const { return m_menuButton; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

 private:
  void act(const QString &key, const QString &action);
  void openMenu(const QString &key);
  void rowsChangedSize();

  ArchiveRowModel *m_model;
  ArchiveRowHandler m_handler;
  kit::AppPopupMenuButton *m_menuButton = nullptr;
  QString m_menuKey;  // the row whose menu is open
};

}  // namespace veltro::archive
