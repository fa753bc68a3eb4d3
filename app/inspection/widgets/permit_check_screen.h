#pragma once
// The permit check screen: the 44 items of the national permit checklist as the AI (or a person)
// found them in the enterprise's materials, with quotes as evidence and the checklist page each
// item comes from; a history of batches, chip filters by state and a drop-down by category, and in
// self-check mode "补充资料". The items are a keyed model shown as a grid of tiles, two per row
// from 760 px on. F5 reloads.

#include "inspection/controllers/permit_check_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QGridLayout;

namespace veltro::kit {
class AppDropdownButton;
class AppPopupMenuButton;
class Button;
class Chip;
}

namespace veltro::inspection {

class PermitCheckItemModel : public kit::KeyedListModel<PermitCheckItem> {
 public:
  enum Role { NumberRole = Qt::UserRole + 1, SubtitleRole, StateRole };
  explicit PermitCheckItemModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

// The tiles of a model in a grid: one tile per row of the model, made once and kept while its row
// stays; a change of the model re-places the tiles, a change of a row updates its tile.
class PermitItemGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnWidth = 760;
  PermitItemGrid(PermitCheckItemModel *model, PermitCheckState &state, QWidget *parent = nullptr);
  [[nodiscard]] int columns() const { return m_columns; }
  [[nodiscard]] QWidget *tile(int row) const { return m_tiles.value(row); }
  [[nodiscard]] int tileCount() const { return static_cast<int>(m_tiles.size()); }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuildAll();
  void insertTiles(int first, int last);
  void removeTiles(int first, int last);
  void updateTiles(int first, int last);
  void place();

  PermitCheckItemModel *m_model;
  PermitCheckState &m_state;
  QGridLayout *m_grid = nullptr;
  QList<QWidget *> m_tiles;
  int m_columns = 1;
};

class PermitCheckScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PermitCheckScreen(PermitCheckInputs inputs, QWidget *parent = nullptr);
  ~PermitCheckScreen() override;

  [[nodiscard]] PermitCheckState &state() { return *m_state; }
  [[nodiscard]] PermitCheckItemModel *itemModel() const { return m_items; }
  [[nodiscard]] PermitItemGrid *grid() const { return m_grid; }
  // What the history menu offers now.
  [[nodiscard]] QList<PermitHistoryEntry> historyEntries() const { return m_state->history(); }
  // Opens an item's checklist page; false when the address is not https.
  bool openChecklist(int page);

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void refresh();

  PermitCheckState *m_state = nullptr;
  PermitCheckItemModel *m_items = nullptr;
  QStackedWidget *m_body = nullptr;
  QWidget *m_content = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_error = nullptr;
  QLabel *m_target = nullptr;
  QLabel *m_status = nullptr;
  kit::Button *m_supplement = nullptr;
  kit::Button *m_refresh = nullptr;
  kit::AppPopupMenuButton *m_history = nullptr;
  QLabel *m_empty = nullptr;
  QWidget *m_filters = nullptr;
  kit::Chip *m_all = nullptr;
  kit::Chip *m_attention = nullptr;
  kit::Chip *m_evidence = nullptr;
  kit::AppDropdownButton *m_category = nullptr;
  QScrollArea *m_scroll = nullptr;
  PermitItemGrid *m_grid = nullptr;
};

}  // namespace veltro::inspection
