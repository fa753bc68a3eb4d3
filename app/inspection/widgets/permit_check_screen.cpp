/*
 * Shows a permit check result as a filterable grid of expandable items and lets the user switch
 * between history entries, add material and open evidence or checklist pages. The screen creates
 * one PermitCheckState, which grid and tiles share by reference; user actions go to it, and its
 * changed signal runs refresh(). refresh() writes the shown items into the keyed model, whose row
 * signals make the grid create, drop, refill or reorder tiles. The state must therefore exist
 * before the grid, and the grid's tile list must keep the order of the model's rows.
 */
#include "inspection/widgets/permit_check_screen.h"

#include "inspection/widgets/inspection_view_parts.h"
#include "foundation/async/guarded.h"
#include "kit/app_dropdown.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/icons.h"
#include "kit/snack_bar.h"
#include "kit/tap_frame.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::inspection {

namespace {

// One evidence quote: the file (and location) over the quote; Enter, Space or a click opens the file.
class EvidenceRow : public kit::TapFrame {
 public:
  // The action is fixed here, while show() may later refill the row with another quote, so the
  // action has to look its quote up at the click.
  EvidenceRow(std::function<void()> open, QWidget *parent) : kit::TapFrame(parent) {
    onTap = std::move(open);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8, kit::tokens::kSpace4);
    column->setSpacing(0);
    m_title = inspectionLabel(this, QString(), kit::TextRole::LabelLarge, QStringLiteral("primary"));
    m_quote = inspectionLabel(this, QString(), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    column->addWidget(m_title);
    column->addWidget(m_quote);
  }
  // Fills the row and does not make it visible: the name hides QWidget::show() for callers that
  // hold this type. An empty quote hides its label, so the title stands alone without a gap.
  void show(const PermitCheckItem::Evidence &evidence) {
    m_title->setText(evidence.title);
    m_quote->setText(evidence.quote);
    m_quote->setVisible(!evidence.quote.isEmpty());
    setAccessibleName(evidence.title);
    setToolTip(QStringLiteral("打开原件：") + evidence.material.displayName);
  }

 private:
  QLabel *m_title = nullptr;
  QLabel *m_quote = nullptr;
};

// One item: its title and state line (a button that opens and closes it) and, opened, the note,
// the evidence and the checklist page.
class PermitItemTile : public QFrame {
 public:
  // Builds a closed tile without content; show() must follow to give it an item, texts and object
  // names. The state is kept by reference and must outlive the tile.
  PermitItemTile(PermitCheckState &state, QWidget *parent) : QFrame(parent), m_state(state) {
    setProperty(kit::kRoleProperty, QStringLiteral("card"));
    setFrameShape(QFrame::StyledPanel);
    // The ignored width leaves the column width to the grid, and the Maximum height keeps a closed
    // tile at its own height beside an open neighbour.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12,
                               kit::tokens::kSpace8);
    column->setSpacing(kit::tokens::kSpace4);
    auto *head = new QWidget(this);
    m_head = head;
    head->setCursor(Qt::PointingHandCursor);
    auto *headLine = new QHBoxLayout(head);
    headLine->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::tokens::kSpace2);
    m_title = inspectionLabel(head, QString(), kit::TextRole::TitleSmall);
    m_subtitle = inspectionLabel(head, QString(), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    headLine->addLayout(texts, 1);
    m_toggle = new kit::Button(QString(), kit::ButtonVariant::Icon, head);
    // isVisible() is enough here: a tile being clicked is itself on screen, so the answer depends
    // on the details alone.
    connect(m_toggle, &QPushButton::clicked, this, [this] { setOpen(!m_details->isVisible()); });
    headLine->addWidget(m_toggle, 0, Qt::AlignTop);
    column->addWidget(head);
    m_details = new QWidget(this);
    m_detailColumn = new QVBoxLayout(m_details);
    m_detailColumn->setContentsMargins(0, kit::tokens::kSpace4, 0, 0);
    m_detailColumn->setSpacing(kit::tokens::kSpace4);
    m_note = inspectionLabel(m_details, QString(), kit::TextRole::BodyMedium);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detailColumn->addWidget(m_note);
    m_evidence = new QWidget(m_details);
    m_evidenceColumn = new QVBoxLayout(m_evidence);
    m_evidenceColumn->setContentsMargins(0, 0, 0, 0);
    m_evidenceColumn->setSpacing(kit::tokens::kSpace2);
    m_detailColumn->addWidget(m_evidence);
    m_checklist = new kit::Button(QString(), kit::ButtonVariant::Text, m_details);
    connect(m_checklist, &QPushButton::clicked, this, [this] {
      // Worked out at the click from m_item, because the tile may have been refilled since this
      // connection was made.
      const QUrl url = m_state.checklistUrl(m_item.page);
      if (url.isValid()) QDesktopServices::openUrl(url);
    });
    m_detailColumn->addWidget(m_checklist, 0, Qt::AlignLeft);
    column->addWidget(m_details);
    m_details->setVisible(false);
  }

  // Refills the same widgets for a new item or a new revision of it, so a tile can be reused and
  // the connections stay in place. Only evidence rows are created or deleted here.
  void show(const PermitCheckItem &item) {
    // The number names the tile when it has one, the key otherwise: number 12 gives
    // "permit-item-12" and its button "permit-item-12-toggle", while number 0 falls back to the
    // key.
    const QString base = QStringLiteral("permit-item-") + (item.number ? QString::number(item.number) : item.key);
    setObjectName(base);
    m_toggle->setObjectName(base + QStringLiteral("-toggle"));
    m_note->setObjectName(base + QStringLiteral("-note"));
    m_checklist->setObjectName(base + QStringLiteral("-checklist"));
    m_title->setText(item.title);
    m_subtitle->setText(item.subtitle);
    // The attention test comes first and wins; of the remaining states only "needs_evidence" is
    // picked out, and the others get the muted colour.
    const QString stateColor = permitStateNeedsAttention(item.state) ? QStringLiteral("error")
                               : item.state == u"needs_evidence" ? QStringLiteral("primary")
                                                                 : QStringLiteral("onSurfaceVariant");
    kit::setTextColor(m_subtitle, stateColor);
    m_note->setText(item.note);
    m_note->setVisible(!item.note.isEmpty());
    // The evidence rows follow the item's quotes in place.
    while (m_rows.size() > item.evidence.size()) delete m_rows.takeLast();
    // Existing rows are refilled and missing ones appended. With 3 rows and 5 quotes, rows 0 to 2
    // are reused and 3 and 4 are made; with 3 rows and 1 quote, the loop above has already deleted
    // two.
    for (int i = 0; i < item.evidence.size(); ++i) {
      if (i == m_rows.size()) {
        // Holds the index and not the material, since the row may show a different item by the
        // time it is clicked. The bounds test covers an index that the current item no longer has.
        auto *row = new EvidenceRow([this, i] {
          if (i < m_item.evidence.size()) m_state.openEvidence(m_item.evidence.at(i).material);
        }, m_evidence);
        m_evidenceColumn->addWidget(row);
        m_rows.append(row);
      }
      m_rows[i]->setObjectName(base + QStringLiteral("-evidence-") + QString::number(i));
      m_rows[i]->show(item.evidence.at(i));
    }
    m_evidence->setVisible(!item.evidence.isEmpty());
    m_checklist->setText(QStringLiteral("清单依据 · 第") + QString::number(item.page) + QStringLiteral("页"));
    // Pages count from 1 here; 0 or less means that there is no page to point to, and the button
    // is hidden.
    m_checklist->setVisible(item.page > 0);
    // A page whose address is invalid keeps its button, disabled, with the reason as its tooltip.
    const bool addressOk = m_state.checklistUrl(item.page).isValid();
    m_checklist->setEnabled(addressOk);
    m_checklist->setToolTip(addressOk ? QString() : QStringLiteral("清单文件地址不可用"));
    // Stored before setOpen(), which reads the title from m_item for the spoken name. The code
    // above works with `item`, because m_item still holds the previous one there.
    m_item = item;
    // Applies the remembered state without storing it again, as this is a redraw and not a choice
    // of the user.
    setOpen(m_state.isExpanded(item.key), false);
  }

 protected:
  // A click anywhere on the title line opens or closes the tile, as its button does.
  void mouseReleaseEvent(QMouseEvent *event) override {
    // The head's geometry is in the tile's coordinates, like the event position. The labels let
    // the mouse event through to the tile, while the toggle button consumes its own clicks, so one
    // click does not switch the tile twice.
    if (event->button() == Qt::LeftButton && m_head->geometry().contains(event->position().toPoint()))
      setOpen(!m_details->isVisible());
    QFrame::mouseReleaseEvent(event);
  }

 private:
  // The one place that opens or closes the details after construction. `remember` is true for a
  // user's click and false when show() restores the state.
  void setOpen(bool open, bool remember = true) {
    if (remember) m_state.setExpanded(m_item.key, open);
    m_details->setVisible(open);
    // The tip names what the next click will do, so an open tile offers to collapse.
    const QString tip = open ? kit::texts::collapse() : kit::texts::expand();
    m_toggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                    kit::Theme::current().colors().onSurfaceVariant, 20));
    m_toggle->setToolTip(tip);
    // The title is added because a list of tiles would otherwise read out as a row of buttons with
    // the same name.
    m_toggle->setAccessibleName(tip + u' ' + m_item.title);
  }

  // A reference and not a copy: expansion, checklist addresses and evidence all go through the
  // screen's one state.
  PermitCheckState &m_state;
  // A copy of the item last shown, which the click handlers read, so they do not depend on the
  // model's row or its data still being there.
  PermitCheckItem m_item;
  QWidget *m_head = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  kit::Button *m_toggle = nullptr;
  QWidget *m_details = nullptr;
  QVBoxLayout *m_detailColumn = nullptr;
  QLabel *m_note = nullptr;
  QWidget *m_evidence = nullptr;
  QVBoxLayout *m_evidenceColumn = nullptr;
  // Row i shows quote i of the current item, and after show() there are as many rows as quotes.
  // The rows are children of m_evidence; deleting one also takes it out of the layout.
  QList<EvidenceRow *> m_rows;
  kit::Button *m_checklist = nullptr;
};

// The tooltip is also set as the accessible name, as the button carries no text.
kit::Button *iconButton(const QString &name, kit::Icon icon, const QString &tooltip, QWidget *parent) {
  auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, parent);
  button->setObjectName(name);
  button->setIcon(kit::lineIcon(icon, kit::Theme::current().colors().onSurfaceVariant, 20));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  return button;
}

}  // namespace

// ---- PermitCheckItemModel ----

PermitCheckItemModel::PermitCheckItemModel(QObject *parent)
    : kit::KeyedListModel<PermitCheckItem>([](const PermitCheckItem &item) { return item.key; }, parent) {}

// An index that is invalid, of another model or out of range gives an empty value before entry()
// is reached. Roles not handled here go to the keyed base model.
QVariant PermitCheckItemModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const PermitCheckItem &item = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return item.title;
    case NumberRole:
      return item.number;
    case SubtitleRole:
      return item.subtitle;
    case StateRole:
      return item.state;
    default:
      return KeyedListModel::data(index, role);
  }
}

// Starts from the base model's names, so that its roles keep theirs beside the three added ones.
QHash<int, QByteArray> PermitCheckItemModel::roleNames() const {
  QHash<int, QByteArray> names = KeyedListModel::roleNames();
  names.insert(NumberRole, "number");
  names.insert(SubtitleRole, "subtitle");
  names.insert(StateRole, "state");
  return names;
}

// ---- PermitItemGrid ----

PermitItemGrid::PermitItemGrid(PermitCheckItemModel *model, PermitCheckState &state, QWidget *parent)
    : QWidget(parent), m_model(model), m_state(state) {
  setObjectName(QStringLiteral("permit-check-items"));
  m_grid = new QGridLayout(this);
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setSpacing(kit::tokens::kSpace12);
  m_grid->setAlignment(Qt::AlignTop);
  // Inserts, removals and data changes touch just the rows in their range, while moves, layout
  // changes and resets go through rebuildAll(), which matches tiles by key. These signals arrive
  // after the model has changed, so entry() already gives the new rows.
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &, int first, int last) { insertTiles(first, last); });
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex &, int first, int last) { removeTiles(first, last); });
  connect(model, &QAbstractItemModel::rowsMoved, this, [this] { rebuildAll(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { rebuildAll(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { rebuildAll(); });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &from, const QModelIndex &to) { updateTiles(from.row(), to.row()); });
  // The model may hold rows before the grid is connected; this call makes their tiles.
  rebuildAll();
}

// When rows A, B, C become C, A, D, the tiles of C and A are taken over, D gets a new one, and B's
// tile stays behind in byKey.
void PermitItemGrid::rebuildAll() {
  // Moves and reorders: the tiles follow their rows by key, made anew only for new keys.
  QHash<QString, QWidget *> byKey;
  for (QWidget *tile : std::as_const(m_tiles)) byKey.insert(tile->property("permitKey").toString(), tile);
  QList<QWidget *> tiles;
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const QString key = m_model->entry(row).key;
    // take() also removes the entry, so a tile cannot be handed to two rows and byKey ends up with
    // the leftovers alone. An unknown key gives null.
    QWidget *tile = byKey.take(key);
    if (!tile) tile = new PermitItemTile(m_state, this);
    tiles.append(tile);
  }
  // These tiles have no row any more. Qt removes a deleted widget from its layout by itself, so
  // this can come before place().
  qDeleteAll(byKey);
  m_tiles = tiles;
  // Taken-over tiles are refilled too, since values may have changed under the same key. With no
  // rows the range is 0 to -1 and the loop does not run.
  updateTiles(0, m_model->rowCount() - 1);
  place();
}

// Tiles behind the new ones only shift in the list. They need no refill, because a tile reads its
// own item and not its row number, but place() has to move them to new cells.
void PermitItemGrid::insertTiles(int first, int last) {
  for (int row = first; row <= last; ++row) m_tiles.insert(row, new PermitItemTile(m_state, this));
  updateTiles(first, last);
  place();
}

void PermitItemGrid::removeTiles(int first, int last) {
  // Goes from the back, so that taking one tile does not shift those still to go: for rows 2 to 4
  // it takes 4, then 3, then 2.
  for (int row = last; row >= first && row < m_tiles.size(); --row) delete m_tiles.takeAt(row);
  place();
}

// Fills existing tiles and creates none, so the tiles must be in the list before this is called.
// The range is cut to the list's bounds.
void PermitItemGrid::updateTiles(int first, int last) {
  for (int row = std::max(0, first); row <= last && row < m_tiles.size(); ++row) {
    const PermitCheckItem &item = m_model->entry(row);
    // The key is kept on the widget for rebuildAll(), which at that point can no longer get the
    // old order from the model.
    m_tiles[row]->setProperty("permitKey", item.key);
    // The list holds plain QWidget pointers; the cast holds because rebuildAll() and insertTiles()
    // put nothing but PermitItemTile into it. This is the tile's own show(), which fills it.
    static_cast<PermitItemTile *>(m_tiles[row])->show(item);
  }
}

// Lays all tiles out again from the order of m_tiles and m_columns, so it must follow each change
// to either. Deleting a layout item leaves its widget alive.
void PermitItemGrid::place() {
  // The taken items are deleted: a widget's size cache lives in its first layout item, so a kept
  // one would leave the new item's size stale when the tile opens.
  while (QLayoutItem *item = m_grid->takeAt(0)) delete item;
  for (int row = 0; row < m_tiles.size(); ++row) {
    // With two columns, row 3 lands in grid row 3 / 2 = 1 and column 3 % 2 = 1; with one column it
    // lands in grid row 3, column 0.
    m_grid->addWidget(m_tiles[row], row / m_columns, row % m_columns, Qt::AlignTop);
    // This is QWidget::show(), as the pointer is a plain QWidget, and it makes tiles added to an
    // already visible grid appear.
    m_tiles[row]->show();
  }
  // Both columns are set each time, because the grid layout keeps old stretch values: without the
  // 0, an empty second column would still take half the width after a change to one column.
  for (int column = 0; column < 2; ++column) m_grid->setColumnStretch(column, column < m_columns ? 1 : 0);
  // Tab follows the reading order.
  for (int row = 1; row < m_tiles.size(); ++row) setTabOrder(m_tiles[row - 1], m_tiles[row]);
}

void PermitItemGrid::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A width equal to the limit already gives two columns. Tiles are placed again only when the
  // count changes, so other resizes leave the cells alone.
  const int columns = event->size().width() >= kTwoColumnWidth ? 2 : 1;
  if (columns != m_columns) {
    m_columns = columns;
    place();
  }
}

// ---- PermitCheckScreen ----

PermitCheckScreen::PermitCheckScreen(PermitCheckInputs inputs, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("permit-check-screen"));
  setAutoFillBackground(true);
  // Created first, since the title, the grid and the handlers below use it. As a child of the
  // screen it ends with it.
  m_state = new PermitCheckState(std::move(inputs), this);
  m_items = new PermitCheckItemModel(this);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("permit-check-bar"));
  bar->setTitle(m_state->title());
  auto *actions = new QWidget(bar);
  auto *actionLine = new QHBoxLayout(actions);
  actionLine->setContentsMargins(0, 0, 0, 0);
  m_history = new kit::AppPopupMenuButton(actions);
  m_history->setObjectName(QStringLiteral("permit-check-history"));
  m_history->setIcon(kit::Icon::Clock);
  m_history->setTooltip(QStringLiteral("历史核查结果"));
  // Builds the entries from the state's current history at each call, with the list position as
  // the entry's value. An entry is checked only if both its result and its batch are the selected
  // ones, as one result can have several batches.
  m_history->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    const QList<PermitHistoryEntry> history = m_state->history();
    for (int i = 0; i < history.size(); ++i) {
      const PermitHistoryEntry &entry = history[i];
      entries << kit::AppPopupMenuEntry::checkedItem(
          QVariant(i), entry.result == m_state->selected() && entry.batch == m_state->batchIndex(), entry.label, {},
          QStringLiteral("permit-check-history-") + QString::number(i));
    }
    return entries;
  });
  connect(m_history, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    const QList<PermitHistoryEntry> history = m_state->history();
    const int i = value.toInt();
    // The history is read again after the choice and may have changed since the menu was built, so
    // the position is tested before use.
    if (i >= 0 && i < history.size()) m_state->chooseHistory(history[i].result, history[i].batch);
  });
  actionLine->addWidget(m_history);
  m_refresh = iconButton(QStringLiteral("permit-check-refresh"), kit::Icon::Refresh, QStringLiteral("刷新结果"), actions);
  connect(m_refresh, &QPushButton::clicked, this, [this] { m_state->load(); });
  actionLine->addWidget(m_refresh);
  bar->setActions({actions});
  root->addWidget(bar);

  // Page 0 is the content and page 1 the identity notice; refresh() switches by these numbers.
  m_body = new QStackedWidget(this);
  root->addWidget(m_body, 1);
  m_content = new QWidget;
  m_content->setObjectName(QStringLiteral("permit-check-content"));
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_progress = new QProgressBar(m_content);
  m_progress->setObjectName(QStringLiteral("permit-check-progress"));
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  column->addWidget(m_progress);
  auto *inner = new QVBoxLayout;
  inner->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, 0);
  inner->setSpacing(kit::tokens::kSpace8);
  column->addLayout(inner, 1);
  m_error = inspectionLabel(m_content, QStringLiteral("permit-check-error"), kit::TextRole::BodyMedium,
                            QStringLiteral("error"));
  inner->addWidget(m_error);
  auto *header = new QHBoxLayout;
  header->setSpacing(kit::tokens::kSpace12);
  auto *headerTexts = new QVBoxLayout;
  headerTexts->setSpacing(kit::tokens::kSpace2);
  m_target = inspectionLabel(m_content, QStringLiteral("permit-check-target"), kit::TextRole::TitleLarge);
  m_status = inspectionLabel(m_content, QStringLiteral("permit-check-status"), kit::TextRole::BodyMedium,
                             QStringLiteral("onSurfaceVariant"));
  headerTexts->addWidget(m_target);
  headerTexts->addWidget(m_status);
  header->addLayout(headerTexts, 1);
  m_supplement = new kit::Button(QStringLiteral("补充资料"), kit::ButtonVariant::Tonal, m_content);
  m_supplement->setObjectName(QStringLiteral("permit-check-supplement"));
  m_supplement->setIcon(kit::lineIcon(kit::Icon::Attach, kit::Theme::current().colors().onSecondaryContainer, 18));
  connect(m_supplement, &QPushButton::clicked, this, [this] { async::runDetached(m_state->_supplement()); });
  header->addWidget(m_supplement, 0, Qt::AlignVCenter);
  inner->addLayout(header);

  m_empty = inspectionLabel(m_content, QStringLiteral("permit-check-empty"), kit::TextRole::BodyLarge,
                            QStringLiteral("onSurfaceVariant"));
  m_empty->setText(QStringLiteral("AI将在空闲时核查企业资料，完成后在此查看结果"));
  m_empty->setAlignment(Qt::AlignCenter);
  // Shares the spare height with the scroll area added further down; refresh() shows at most one
  // of the two.
  inner->addWidget(m_empty, 1);

  m_filters = new QWidget(m_content);
  m_filters->setObjectName(QStringLiteral("permit-check-filters"));
  auto *filterLine = new QHBoxLayout(m_filters);
  filterLine->setContentsMargins(0, 0, 0, 0);
  filterLine->setSpacing(kit::tokens::kSpace8);
  // Makes one filter chip and ties it to a fixed filter value. Texts and selection are left to
  // refresh(), so the chip starts without a label.
  auto chip = [this, filterLine](const QString &name, PermitCheckState::StateFilter filter) {
    auto *c = new kit::Chip(kit::Chip::Kind::Choice, QString(), m_filters);
    c->setObjectName(name);
    // The chosen chip stays chosen when clicked again; only "全部" clears the filter.
    connect(c, &QAbstractButton::clicked, this, [this, filter] {
      m_state->setStateFilter(filter);
      // Sets the selected look of all three chips from the state, whatever the click did to the
      // button's own checked state.
      refresh();
    });
    filterLine->addWidget(c);
    return c;
  };
  m_all = chip(QStringLiteral("permit-check-filter-all"), PermitCheckState::StateFilter::None);
  m_attention = chip(QStringLiteral("permit-check-filter-attention"), PermitCheckState::StateFilter::Attention);
  m_evidence = chip(QStringLiteral("permit-check-filter-evidence"), PermitCheckState::StateFilter::NeedsEvidence);
  filterLine->addStretch(1);
  m_category = new kit::AppDropdownButton(m_filters);
  m_category->setObjectName(QStringLiteral("permit-check-category"));
  // The value -1 stands for no category, since real ones run from 0 to kPermitCategoryCount - 1.
  QList<kit::AppDropdownItem> categories{{QVariant(-1), QStringLiteral("全部分类")}};
  for (int i = 0; i < kPermitCategoryCount; ++i) categories.append({QVariant(i), permitCategoryLabel(i)});
  m_category->setItems(categories);
  m_category->setValue(QVariant(-1));
  m_category->setDense(true);
  m_category->setOnChanged([this](const QVariant &value) {
    const int category = value.toInt();
    // Turns -1 back into an empty optional; refresh() makes the opposite step with value_or(-1).
    m_state->setCategory(category < 0 ? std::nullopt : std::optional<int>(category));
  });
  filterLine->addWidget(m_category);
  inner->addWidget(m_filters);

  m_scroll = new QScrollArea(m_content);
  m_scroll->setObjectName(QStringLiteral("permit-check-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  auto *gridHost = new QWidget;
  auto *gridColumn = new QVBoxLayout(gridHost);
  gridColumn->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace16);
  m_grid = new PermitItemGrid(m_items, *m_state, gridHost);
  gridColumn->addWidget(m_grid);
  gridColumn->addStretch(1);
  m_scroll->setWidget(gridHost);
  inner->addWidget(m_scroll, 1);
  m_body->addWidget(m_content);

  auto *lost = inspectionLabel(nullptr, QStringLiteral("permit-check-identity-lost"), kit::TextRole::BodyLarge,
                               QStringLiteral("onSurfaceVariant"));
  lost->setText(QStringLiteral("工作身份已变化，请返回"));
  lost->setAlignment(Qt::AlignCenter);
  m_body->addWidget(lost);

  // Connected before load(), so that changes and messages it causes reach the screen.
  connect(m_state, &PermitCheckState::changed, this, &PermitCheckScreen::refresh);
  connect(m_state, &PermitCheckState::message, this, [this](const QString &text) {
    kit::showSnackBar(this, text, {.duration = std::chrono::milliseconds(4000)});
  });
  // Gives the chips their texts and the widgets their visibility before loading starts, so the
  // screen has a defined look even while the state is still empty.
  refresh();
  m_state->load();
}

PermitCheckScreen::~PermitCheckScreen() = default;

void PermitCheckScreen::keyPressEvent(QKeyEvent *event) {
  // F5 reloads from wherever the focus is inside the screen.
  if (event->key() == Qt::Key_F5) {
    m_state->load();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Returns true only if the page has a valid address and the desktop service accepted it.
bool PermitCheckScreen::openChecklist(int page) {
  const QUrl url = m_state->checklistUrl(page);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

// Redraws the screen from the state and keeps nothing of its own between calls, so it can run
// after any change.
void PermitCheckScreen::refresh() {
  const bool current = m_state->isCurrent();
  m_body->setCurrentIndex(current ? 0 : 1);
  m_history->setVisible(m_state->batchTotal() > 1);
  m_refresh->setEnabled(!m_state->uploading());
  // Past this point the content page is hidden by the identity notice, so its widgets and the
  // model keep their last values.
  if (!current) return;
  m_progress->setVisible(m_state->loading() || m_state->uploading());
  m_error->setText(m_state->error().value_or(QString()));
  m_error->setVisible(m_state->error().has_value());
  m_target->setText(m_state->targetName());
  m_status->setText(m_state->statusLine());
  m_supplement->setVisible(m_state->canSupplement());
  m_supplement->setEnabled(!m_state->uploading());
  const bool hasResult = m_state->selectedResult() != nullptr;
  // While loading without a result neither notice nor grid is shown, so the user does not read
  // that nothing is there before the answer has come.
  m_empty->setVisible(!hasResult && !m_state->loading());
  m_filters->setVisible(hasResult);
  m_scroll->setVisible(hasResult);
  const PermitCheckState::StateFilter filter = m_state->stateFilter();
  m_all->setText(QStringLiteral("全部 ") + QString::number(m_state->itemCount()));
  m_all->setSelected(filter == PermitCheckState::StateFilter::None);
  const int attention = m_state->attentionCount();
  m_attention->setText(QStringLiteral("需关注 ") + QString::number(attention));
  // A chip without matching items is hidden, as choosing it would give an empty grid; the chip for
  // all items stays.
  m_attention->setVisible(attention > 0);
  m_attention->setSelected(filter == PermitCheckState::StateFilter::Attention);
  const int evidence = m_state->needsEvidenceCount();
  m_evidence->setText(QStringLiteral("待补资料 ") + QString::number(evidence));
  m_evidence->setVisible(evidence > 0);
  m_evidence->setSelected(filter == PermitCheckState::StateFilter::NeedsEvidence);
  m_category->setValue(QVariant(m_state->category().value_or(-1)));
  // The grid is not touched directly: it follows the row signals that this call causes, and items
  // that keep their key can keep their tile.
  m_items->setEntries(m_state->shownItems());
}

}  // namespace veltro::inspection
