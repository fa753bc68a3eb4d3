#pragma once
// The one list through which enterprise pages show filled records: search, date presets, outlets,
// unread and still-recording filters, grouping by business object, opening a record and selecting
// several for the host's actions. It loads nothing: the host hands it records.
//
// The records sit in one keyed list model painted by a delegate: a four-column table on areas at
// least 900 wide, tiles on narrower ones and inside groups (a group is a header row that opens and
// closes its tiles). Filtering changes the model by rows; the page is never built again.
//
// Element keys: "record-browser-search", "record-show-recording", "record-browser-search-toggle",
// "record-filter-dates", "record-filter-outlets", "record-filter-clear", "record-browser-unread",
// "record-browser-group", "record-browser-count", "record-browser-empty", "record-browser-list"
// (rows carry "record-browser-<id>" and "record-group-<group key>" as their key),
// "record-browser-table-header", the selection bar "record-browser-selection" with
// "record-browser-selected-count", "record-browser-select-all" and "record-browser-cancel-selection".

#include "records/controllers/record_browser_state.h"
#include "foundation/async/clock.h"
#include "foundation/lists/keyed_list_model.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QToolButton;

namespace veltro::kit {
class AppInlineSearch;
class Button;
class Chip;
}  // namespace veltro::kit

namespace veltro::business {

// One row of the browser's list: a record (an index into the state's entries) or a group header.
struct RecordBrowserRow {
  QString key;
  int entry = -1;  // -1: a group header
  QString groupKey;
  QString groupTitle;
  int count = 0;
  bool expanded = false;
  quint64 revision = 0;  // the records' generation: a new one repaints the row
  friend bool operator==(const RecordBrowserRow &, const RecordBrowserRow &) = default;
};

class RecordBrowserModel : public kit::KeyedListModel<RecordBrowserRow> {
  Q_OBJECT

 public:
  enum Role {
    EntryRole = Qt::UserRole + 1,  // index into the state's entries, -1 for a group
    IsGroupRole,
    TitleRole,
    SubtitleRole,
    OutletsRole,
    SourceRole,
    StateRole,
    UnreadRole,
    SelectedRole,
    ExpandedRole,
    IdRole,
    GroupKeyRole,
  };
  explicit RecordBrowserModel(const records::RecordBrowserState &state, QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
  // The selection marks of every row (after the selection changed).
  void selectionChanged();

 private:
  const records::RecordBrowserState &m_state;
};

class RecordBrowserDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kTableRowHeight = 52;
  static constexpr int kTileHeight = 66;
  static constexpr int kGroupHeight = 56;
  void setTable(bool table) { m_table = table; }
  void setSelecting(bool selecting) { m_selecting = selecting; }
  void setTrailing(std::function<QString(const Json &)> trailing) { m_trailing = std::move(trailing); }
  void setEntries(const QList<records::RecordBrowserEntry> *entries) { m_entries = entries; }
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

 private:
  bool m_table = false;
  bool m_selecting = false;
  std::function<QString(const Json &)> m_trailing;
  const QList<records::RecordBrowserEntry> *m_entries = nullptr;
};

struct EnterpriseRecordBrowserOptions {
  std::function<void(const Json &record)> onOpen;
  // A short text before a tile's chevron (the painted list shows text, not views).
  std::function<QString(const Json &record)> recordTrailing;
  // Actions for the selected records; without it there is no multi-selection.
  std::function<QWidget *(const QList<Json> &records)> selectionActions;
  bool searchable = false;
  bool outletFilters = false;
  async::Clock *clock = nullptr;  // today of the presets; the system clock when none
};

class EnterpriseRecordBrowser : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTableMinWidth = 900;
  static constexpr std::chrono::milliseconds kLongPress{500};

  explicit EnterpriseRecordBrowser(EnterpriseRecordBrowserOptions options, QWidget *parent = nullptr);
  ~EnterpriseRecordBrowser() override;

  void setRecords(const QList<Json> &records);
  [[nodiscard]] records::RecordBrowserState &state() { return m_state; }
  [[nodiscard]] RecordBrowserModel *model() const { return m_model; }
  [[nodiscard]] QListView *listView() const { return m_list; }
  [[nodiscard]] bool showsTable() const;

  // A tap on a row (opens, toggles in selection mode, or opens and closes a group), a long press.
  void tapRow(int row);
  void longPressRow(int row);
  // The date presets sheet and the outlet dialog.
  QCoro::Task<> pickDates();
  QCoro::Task<> pickOutlets();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void buildTools();
  void refresh();
  void refreshRows();
  void refreshSelection();
  [[nodiscard]] QList<RecordBrowserRow> rows() const;

  EnterpriseRecordBrowserOptions m_options;
  records::RecordBrowserState m_state;
  RecordBrowserModel *m_model = nullptr;
  RecordBrowserDelegate *m_delegate = nullptr;
  quint64 m_revision = 0;
  QWidget *m_selectionBar = nullptr;
  QLabel *m_selectedCount = nullptr;
  QWidget *m_selectionActionsBox = nullptr;
  QPointer<QWidget> m_selectionActions;
  kit::AppInlineSearch *m_search = nullptr;
  QLabel *m_count = nullptr;
  QCheckBox *m_showRecording = nullptr;
  QToolButton *m_searchToggle = nullptr;
  kit::Chip *m_dates = nullptr;
  kit::Chip *m_outlets = nullptr;
  kit::Button *m_clear = nullptr;
  kit::Chip *m_unread = nullptr;
  kit::Chip *m_group = nullptr;
  QLabel *m_empty = nullptr;
  QWidget *m_tableHeader = nullptr;
  QListView *m_list = nullptr;
  QTimer m_pressTimer;
  int m_pressedRow = -1;
  bool m_longPressed = false;
  bool m_table = false;
  std::optional<bool> m_tableShown;
};

}  // namespace veltro::business
