/*
 * Shows a list of records as a table, tiles or collapsible groups, with search, filters, multiple
 * selection and an unread mark. m_state holds the filters, groups and selection; controls and row
 * taps write to it, and its changed and selectionChanged signals lead back to refresh and
 * refreshSelection, which update the widgets. Rows carry an index into the state's entries, which
 * model and delegate look up when asked, so rows must be rebuilt whenever the entries change. The
 * date and outlet pickers are coroutines that check after each wait that the browser still exists.
 */
#include "business/widgets/enterprise_record_browser.h"

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "business/widgets/enterprise_record_type_icon.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/chip.h"
#include "kit/date_pickers.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRecordBrowser, "veltro.business.recordBrowser")

namespace veltro::business {

using records::RecordBrowserEntry;

// ---- model ----

RecordBrowserModel::RecordBrowserModel(const records::RecordBrowserState &state, QObject *parent)
    : kit::KeyedListModel<RecordBrowserRow>([](const RecordBrowserRow &row) { return row.key; }, parent), m_state(state) {}

// A row with entry below 0 is a group heading and answers from the row itself; a record row reads
// the state's entry at that index, which has to be valid for the current entries. Roles not
// handled here go to the base model.
QVariant RecordBrowserModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const RecordBrowserRow &row = entry(index.row());
  if (row.entry < 0) {
    switch (role) {
      case Qt::DisplayRole:
      case TitleRole: return row.groupTitle;
      case SubtitleRole: return QStringLiteral("%1份记录").arg(row.count);
      case EntryRole: return -1;
      case IsGroupRole: return true;
      case ExpandedRole: return row.expanded;
      case GroupKeyRole: return row.groupKey;
      case Qt::AccessibleTextRole: return row.groupTitle + QStringLiteral("，%1份记录").arg(row.count);
      default: return KeyedListModel::data(index, role);
    }
  }
  const RecordBrowserEntry &e = m_state.entries().at(row.entry);
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return e.title;
    case SubtitleRole: {
      QString subtitle = e.summary + QStringLiteral(" · ") + e.stateText;
      if (e.abnormal) subtitle += QStringLiteral(" · 含异常");
      return subtitle;
    }
    case OutletsRole: return e.outletNames;
    case SourceRole: return e.source;
    case StateRole: return e.tableState;
    case UnreadRole: return e.unread;
    // Asked of the state at each call and not stored in the row, so a change of selection needs no
    // new rows, just the signal from selectionChanged.
    case SelectedRole: return m_state.isSelected(e.id);
    case EntryRole: return row.entry;
    case IsGroupRole: return false;
    case IdRole: return e.id;
    case GroupKeyRole: return row.groupKey;
    case Qt::AccessibleTextRole: return e.title;
    default: return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> RecordBrowserModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(kit::KeyRole, "key");
  names.insert(TitleRole, "title");
  names.insert(SubtitleRole, "subtitle");
  names.insert(SelectedRole, "selected");
  return names;
}

void RecordBrowserModel::selectionChanged() {
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {SelectedRole});
}

// ---- delegate ----

namespace {

// Shared by the painted cells and the header's stretch factors, so that columns and headings line
// up. The sum is the total of 10 used in tableCells.
constexpr int kColumnWeights[] = {5, 2, 2, 1};

QList<QRect> tableCells(const QRect &rect) {
  QList<QRect> cells;
  int x = rect.left();
  const int total = 10;
  for (int i = 0; i < 4; ++i) {
    // The last cell takes what integer division left over: a width of 1003 gives 501, 200 and 200,
    // then 102. The + 1 is there because QRect::right() is one less than left plus width.
    const int width = i == 3 ? rect.right() + 1 - x : rect.width() * kColumnWeights[i] / total;
    cells.append(QRect(x, rect.top(), width, rect.height()));
    x += width;
  }
  return cells;
}

void paintCheck(QPainter &painter, const QRect &box, bool checked, const kit::ColorScheme &colors) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(checked ? colors.primary : colors.onSurfaceVariant, 2));
  painter.setBrush(checked ? colors.primary : Qt::transparent);
  painter.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 3, 3);
  if (checked) {
    painter.setPen(QPen(colors.onPrimary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF r = QRectF(box).adjusted(4, 4, -4, -4);
    painter.drawPolyline(QPolygonF({QPointF(r.left(), r.center().y()), QPointF(r.left() + r.width() * 0.4, r.bottom()),
                                    QPointF(r.right(), r.top())}));
  }
  painter.restore();
}

}  // namespace

// Paints one of three layouts: group heading, table row or tile. Each leaves through its own
// restore, so a new early return needs one as well, or the painter's state leaks into the next
// row.
void RecordBrowserDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect rect = option.rect;
  const bool selected = index.data(RecordBrowserModel::SelectedRole).toBool();
  const bool current = option.state & QStyle::State_HasFocus;
  QColor background = colors.surface;
  if (selected) {
    background = colors.primaryContainer;
  } else if (option.state & QStyle::State_MouseOver) {
    background = colors.surfaceContainerLow;
  }
  painter->fillRect(rect, background);
  painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colors.outlineVariant);
  // The view's own selection is off, so this frame is what shows the keyboard user which row Enter
  // and Space act on.
  if (current) {
    painter->setPen(QPen(colors.primary, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
  }
  QFont titleFont = option.font;
  titleFont.setWeight(QFont::Medium);
  QFont smallFont = option.font;
  smallFont.setPixelSize(12);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics smallMetrics(smallFont);

  if (index.data(RecordBrowserModel::IsGroupRole).toBool()) {
    const QRect inner = rect.adjusted(16, 0, -16, 0);
    painter->setPen(colors.onSurface);
    painter->setFont(titleFont);
    const QString title = index.data(RecordBrowserModel::TitleRole).toString();
    painter->drawText(QRect(inner.left(), inner.top() + 8, inner.width() - 40, titleMetrics.height()), Qt::AlignLeft,
                      titleMetrics.elidedText(title, Qt::ElideRight, inner.width() - 40));
    painter->setPen(colors.onSurfaceVariant);
    painter->setFont(smallFont);
    painter->drawText(QRect(inner.left(), inner.top() + 10 + titleMetrics.height(), inner.width() - 40, smallMetrics.height()),
                      Qt::AlignLeft, index.data(RecordBrowserModel::SubtitleRole).toString());
    kit::paintLineIcon(*painter, QRectF(inner.right() - 24, rect.center().y() - 12, 24, 24),
                       index.data(RecordBrowserModel::ExpandedRole).toBool() ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                       colors.onSurfaceVariant);
    painter->restore();
    return;
  }

  const int entry = index.data(RecordBrowserModel::EntryRole).toInt();
  // Stays null when there is no entry list or the index is out of range; the icon and the trailing
  // text are then left out, and the rest is still painted.
  const Json *record = m_entries && entry >= 0 && entry < m_entries->size() ? &m_entries->at(entry).record : nullptr;
  const bool unread = index.data(RecordBrowserModel::UnreadRole).toBool();
  const auto leading = [&](const QRect &area, int iconWidth) {
    // In selection mode the check box takes the place of both the icon and the unread dot. An
    // 18-wide box in a slot of 30 starts 6 in.
    if (m_selecting) {
      paintCheck(*painter, QRect(area.left() + (iconWidth - 18) / 2, area.center().y() - 9, 18, 18), selected, colors);
      return;
    }
    const qreal height = EnterpriseRecordTypeIcon::heightFor(iconWidth);
    const QRectF box(area.left(), area.center().y() - height / 2, iconWidth, height);
    if (record) paintRecordIcon(*painter, box, *record);
    if (unread) {
      painter->setPen(QPen(colors.surface, 1.5));
      painter->setBrush(colors.error);
      painter->drawEllipse(QPointF(box.right() - 2, box.top() + 3), 4, 4);
    }
  };

  if (m_table) {
    const QList<QRect> cells = tableCells(rect.adjusted(12, 0, -12, 0));
    leading(cells[0], 26);
    painter->setFont(option.font);
    painter->setPen(colors.onSurface);
    const QRect titleRect = cells[0].adjusted(38, 0, -8, 0);
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data(RecordBrowserModel::TitleRole).toString(), Qt::ElideRight,
                                                    titleRect.width()));
    const int roles[] = {RecordBrowserModel::OutletsRole, RecordBrowserModel::SourceRole, RecordBrowserModel::StateRole};
    for (int i = 1; i < 4; ++i) {
      const QString text = index.data(roles[i - 1]).toString();
      const QRect cell = cells[i].adjusted(8, 0, -8, 0);
      // The colour hangs on the exact state text, so a new wording in the entries needs the same
      // change here.
      painter->setPen(i == 3 && text == u"含异常" ? colors.error : colors.onSurfaceVariant);
      painter->drawText(cell, Qt::AlignVCenter | Qt::AlignLeft, option.fontMetrics.elidedText(text, Qt::ElideRight, cell.width()));
    }
    painter->restore();
    return;
  }

  // The tile is filled from both ends: icon at the left, chevron and trailing text at the right,
  // and the title gets what remains. In a row 360 wide with long trailing text, that text gets
  // 110, right moves from 323 to 205, the title starts at 62 and is 135 wide.
  const QRect inner = rect.adjusted(16, 0, -12, 0);
  leading(QRect(inner.left(), inner.top(), 30, inner.height()), 30);
  int right = inner.right() - 24;
  kit::paintLineIcon(*painter, QRectF(right, rect.center().y() - 12, 24, 24), kit::Icon::ChevronRight, colors.onSurfaceVariant);
  if (m_trailing && record) {
    const QString trailing = m_trailing(*record);
    if (!trailing.isEmpty()) {
      const int width = std::min(smallMetrics.horizontalAdvance(trailing), inner.width() / 3);
      right -= width + 8;
      painter->setFont(smallFont);
      painter->setPen(colors.onSurfaceVariant);
      painter->drawText(QRect(right, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight,
                        smallMetrics.elidedText(trailing, Qt::ElideRight, width));
    }
  }
  const int textLeft = inner.left() + 46;
  const int textWidth = std::max(20, right - 8 - textLeft);
  const int top = rect.top() + (rect.height() - titleMetrics.height() - smallMetrics.height() - 4) / 2;
  painter->setFont(titleFont);
  painter->setPen(colors.onSurface);
  painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft,
                    titleMetrics.elidedText(index.data(RecordBrowserModel::TitleRole).toString(), Qt::ElideRight, textWidth));
  painter->setFont(smallFont);
  painter->setPen(colors.onSurfaceVariant);
  painter->drawText(QRect(textLeft, top + titleMetrics.height() + 4, textWidth, smallMetrics.height()), Qt::AlignLeft,
                    smallMetrics.elidedText(index.data(RecordBrowserModel::SubtitleRole).toString(), Qt::ElideRight, textWidth));
  painter->restore();
}

QSize RecordBrowserDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
  // No width of its own: the list gives every row its viewport's width. A width taken from the option
  // is kept by the uniform sizes and outlives a narrower viewport (a scroll bar, a smaller window).
  if (index.data(RecordBrowserModel::IsGroupRole).toBool()) return QSize(0, kGroupHeight);
  // The height depends on m_table, which the view cannot notice by itself; refreshRows asks for a
  // new layout when it changes.
  return QSize(0, m_table ? kTableRowHeight : kTileHeight);
}

// ---- the browser ----

EnterpriseRecordBrowser::EnterpriseRecordBrowser(EnterpriseRecordBrowserOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("record-browser"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);

  m_selectionBar = new QWidget(this);
  m_selectionBar->setObjectName(QStringLiteral("record-browser-selection"));
  auto *selection = new kit::FlowLayout(m_selectionBar, 8, 4);
  selection->setContentsMargins(0, 0, 0, 0);
  m_selectedCount = new QLabel(m_selectionBar);
  m_selectedCount->setObjectName(QStringLiteral("record-browser-selected-count"));
  selection->addWidget(m_selectedCount);
  auto *all = new kit::Button(QStringLiteral("全选当前结果"), kit::ButtonVariant::Text, m_selectionBar);
  all->setObjectName(QStringLiteral("record-browser-select-all"));
  connect(all, &QPushButton::clicked, this, [this] { m_state.selectAllShown(); });
  selection->addWidget(all);
  auto *cancel = new kit::Button(QStringLiteral("取消多选"), kit::ButtonVariant::Text, m_selectionBar);
  cancel->setObjectName(QStringLiteral("record-browser-cancel-selection"));
  connect(cancel, &QPushButton::clicked, this, [this] { m_state.clearSelection(); });
  selection->addWidget(cancel);
  m_selectionActionsBox = new QWidget(m_selectionBar);
  m_selectionActionsBox->setLayout(new QHBoxLayout);
  m_selectionActionsBox->layout()->setContentsMargins(0, 0, 0, 0);
  selection->addWidget(m_selectionActionsBox);
  m_selectionBar->hide();
  layout->addWidget(m_selectionBar);

  // Typing goes to the state, and refresh compares the text before writing it back, so the two do
  // not chase each other.
  m_search = new kit::AppInlineSearch(QStringLiteral("搜索排口、设备或日期"), [this](const QString &text) { m_state.setQuery(text); },
                                      this);
  m_search->setObjectName(QStringLiteral("record-browser-search"));
  m_search->hide();
  layout->addWidget(m_search);

  // Adds its bar to the layout at this point, so the place of the call puts the tools between
  // search and table header.
  buildTools();

  m_empty = new QLabel(QStringLiteral("当前范围没有匹配记录"), this);
  m_empty->setObjectName(QStringLiteral("record-browser-empty"));
  m_empty->setAlignment(Qt::AlignCenter);
  kit::setTextColor(m_empty, QStringLiteral("onSurfaceVariant"));
  m_empty->hide();

  m_tableHeader = new QWidget(this);
  m_tableHeader->setObjectName(QStringLiteral("record-browser-table-header"));
  auto *header = new QHBoxLayout(m_tableHeader);
  header->setContentsMargins(kit::tokens::kSpace12 + kit::tokens::kEnterpriseRecordBrowserHeaderMarginExtra,
                             kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  header->setSpacing(0);
  const QStringList heads{QStringLiteral("记录（日期 / 生产时段）"), QStringLiteral("所属排口"), QStringLiteral("来源 / 填报人"),
                          QStringLiteral("状态")};
  for (int i = 0; i < 4; ++i) {
    auto *head = new QLabel(heads[i], m_tableHeader);
    head->setTextFormat(Qt::PlainText);
    head->setMinimumWidth(kit::tokens::kEnterpriseRecordBrowserHeadMinWidth);
    // With the text width ignored, the stretch factors share out the width, as tableCells does for
    // the rows.
    head->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = head->font();
    bold.setWeight(QFont::DemiBold);
    head->setFont(bold);
    if (i > 0) head->setContentsMargins(kit::tokens::kSpace8, 0, 0, 0);
    header->addWidget(head, kColumnWeights[i]);
  }
  m_tableHeader->setAutoFillBackground(true);
  QPalette shade = m_tableHeader->palette();
  shade.setColor(QPalette::Window, kit::Theme::current().colors().surfaceContainerLow);
  m_tableHeader->setPalette(shade);
  layout->addWidget(m_tableHeader);

  m_model = new RecordBrowserModel(m_state, this);
  m_delegate = new RecordBrowserDelegate(this);
  m_delegate->setProperty("veltro.elides", true);  // it elides the texts it paints
  // The delegate keeps this pointer and indexes into the list while painting, so the state must
  // hold its entries in the same list object for as long as the delegate paints.
  m_delegate->setEntries(&m_state.entries());
  m_delegate->setTrailing(m_options.recordTrailing);
  m_list = new QListView(this);
  m_list->setObjectName(QStringLiteral("record-browser-list"));
  m_list->setAccessibleName(QStringLiteral("运行记录"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_delegate);
  m_list->setUniformItemSizes(true);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setMouseTracking(true);
  // Selection belongs to m_state; a second one in the view would have to be kept in step with it.
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Mouse events of an item view arrive at its viewport and key events at the view itself, hence
  // the two filters.
  m_list->viewport()->installEventFilter(this);
  m_list->installEventFilter(this);
  layout->addWidget(m_list, 1);
  layout->addWidget(m_empty);

  m_pressTimer.setSingleShot(true);
  m_pressTimer.setInterval(kLongPress);
  connect(&m_pressTimer, &QTimer::timeout, this, [this] {
    if (m_pressedRow < 0) return;
    // Set before the selection starts, so that the release which follows is not taken for a tap as
    // well.
    m_longPressed = true;
    longPressRow(m_pressedRow);
  });
  connect(&m_state, &records::RecordBrowserState::changed, this, [this] { refresh(); });
  connect(&m_state, &records::RecordBrowserState::selectionChanged, this, [this] { refreshSelection(); });
  // The signals report later changes; the first content has to be drawn by hand.
  refresh();
  refreshSelection();
}

// The list is a child and is deleted after this body and the members are gone; with the filter
// removed, the viewport's mouse events no longer come here during that teardown.
EnterpriseRecordBrowser::~EnterpriseRecordBrowser() { m_list->viewport()->removeEventFilter(this); }

// Builds the row of filter controls. The search toggle, outlet chip and group chip exist only when
// the options ask for them, so code that uses m_outlets or m_group tests the pointer first.
void EnterpriseRecordBrowser::buildTools() {
  auto *tools = new QWidget(this);
  tools->setObjectName(QStringLiteral("record-browser-tools"));
  auto *flow = new kit::FlowLayout(tools, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  m_count = new QLabel(tools);
  m_count->setObjectName(QStringLiteral("record-browser-count"));
  flow->addWidget(m_count);
  m_showRecording = new kit::CheckBox(QStringLiteral("显示记录中的记录"), tools);
  m_showRecording->setObjectName(QStringLiteral("record-show-recording"));
  connect(m_showRecording, &QCheckBox::toggled, this, [this](bool on) { m_state.setShowRecording(on); });
  flow->addWidget(m_showRecording);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  if (m_options.searchable) {
    m_searchToggle = new QToolButton(tools);
    m_searchToggle->setObjectName(QStringLiteral("record-browser-search-toggle"));
    m_searchToggle->setToolTip(QStringLiteral("搜索记录"));
    m_searchToggle->setAccessibleName(QStringLiteral("搜索记录"));
    m_searchToggle->setIcon(kit::lineIcon(kit::Icon::Search, colors.onSurfaceVariant, 20));
    m_searchToggle->setAutoRaise(true);
    connect(m_searchToggle, &QToolButton::clicked, this, [this] {
      // The state is read again after the change, so the field gets the focus on opening and not
      // on closing.
      m_state.setSearchOpen(!m_state.isSearchOpen());
      if (m_state.isSearchOpen()) m_search->lineEdit()->setFocus();
    });
    flow->addWidget(m_searchToggle);
  }
  m_dates = new kit::Chip(kit::Chip::Kind::Action, QString(), tools);
  m_dates->setObjectName(QStringLiteral("record-filter-dates"));
  m_dates->setLeadingIcon(kit::lineIcon(kit::Icon::Calendar, colors.onSurfaceVariant, 18));
  // A click handler cannot wait, so the picker runs detached and looks after its own lifetime with
  // a guard.
  connect(m_dates, &QAbstractButton::clicked, this, [this] { async::runDetached(pickDates()); });
  flow->addWidget(m_dates);
  if (m_options.outletFilters) {
    m_outlets = new kit::Chip(kit::Chip::Kind::Action, QString(), tools);
    m_outlets->setObjectName(QStringLiteral("record-filter-outlets"));
    connect(m_outlets, &QAbstractButton::clicked, this, [this] { async::runDetached(pickOutlets()); });
    flow->addWidget(m_outlets);
  }
  m_clear = new kit::Button(QStringLiteral("清除筛选"), kit::ButtonVariant::Text, tools);
  m_clear->setObjectName(QStringLiteral("record-filter-clear"));
  connect(m_clear, &QPushButton::clicked, this, [this] { m_state.clearFilters(); });
  flow->addWidget(m_clear);
  m_unread = new kit::Chip(kit::Chip::Kind::Filter, QString(), tools);
  m_unread->setObjectName(QStringLiteral("record-browser-unread"));
  connect(m_unread, &kit::Chip::selectedChanged, this, [this](bool on) { m_state.setUnreadOnly(on); });
  flow->addWidget(m_unread);
  if (m_options.outletFilters) {
    m_group = new kit::Chip(kit::Chip::Kind::Filter, QString(), tools);
    m_group->setObjectName(QStringLiteral("record-browser-group"));
    connect(m_group, &kit::Chip::selectedChanged, this, [this](bool on) { m_state.setGrouped(on); });
    flow->addWidget(m_group);
  }
  layout()->addWidget(tools);
}

void EnterpriseRecordBrowser::setRecords(const QList<Json> &records) {
  // Raised before the state is told, so that rows built in answer carry the new number. A row with
  // the same key and index then still differs from its former self when the record behind it has
  // been replaced.
  ++m_revision;
  m_state.setRecords(records);
}

// Groups are shown as tiles at any width; ungrouped records become a table from kTableMinWidth on.
bool EnterpriseRecordBrowser::showsTable() const { return !m_state.isGrouped() && width() >= kTableMinWidth; }

QList<RecordBrowserRow> EnterpriseRecordBrowser::rows() const {
  QList<RecordBrowserRow> rows;
  const QList<RecordBrowserEntry> &entries = m_state.entries();
  // Flat and grouped rows give a record the same key, so it keeps its identity when grouping is
  // switched.
  if (!m_state.isGrouped()) {
    rows.reserve(m_state.shown().size());
    for (int index : m_state.shown()) {
      rows.append({QStringLiteral("record-browser-") + entries[index].id, index, {}, {}, 0, false, m_revision});
    }
    return rows;
  }
  // The heading's entry of -1 is what data, tapRow and longPressRow test for. Two groups of 3 and
  // 2 records with just the first open give 5 rows: heading, three records, heading. The closed
  // group still states its count.
  for (const records::RecordBrowserGroup &group : m_state.groups()) {
    const bool expanded = m_state.isGroupExpanded(group.key);
    rows.append({QStringLiteral("record-group-") + group.key, -1, group.key, group.title, int(group.entries.size()),
                 expanded, m_revision});
    if (!expanded) continue;
    for (int index : group.entries) {
      // A record's key inside its group, so a record of two groups (it cannot be) would not clash.
      rows.append({QStringLiteral("record-browser-") + entries[index].id, index, group.key, {}, 0, false, m_revision});
    }
  }
  return rows;
}

void EnterpriseRecordBrowser::refresh() {
  const int shown = int(m_state.shown().size());
  m_count->setText(QStringLiteral("共 %1 份记录").arg(shown));
  m_search->setVisible(m_options.searchable && m_state.isSearchOpen());
  // Written only on a difference: setting the same text while the user types could move the
  // cursor.
  if (m_search->text() != m_state.query()) m_search->setText(m_state.query());
  m_dates->setText(m_state.dateLabel());
  if (m_outlets) m_outlets->setText(m_state.outletLabel());
  m_clear->setVisible(m_state.range().has_value() || !m_state.outlets().isEmpty());
  m_unread->setText(QStringLiteral("未读 %1").arg(m_state.unreadCount()));
  {
    // Without the blocker, setSelected could call setUnreadOnly on the state in the middle of its
    // own change.
    const QSignalBlocker block(m_unread);
    m_unread->setSelected(m_state.isUnreadOnly());
  }
  if (m_group) {
    m_group->setText(m_state.groupingLabel());
    const QSignalBlocker block(m_group);
    m_group->setSelected(m_state.isGrouped());
  }
  refreshRows();
}

// Also called from resizeEvent when the width crosses the table limit. The delegate learns the
// mode before the model gets its rows, so heights asked for during that update already fit the new
// mode.
void EnterpriseRecordBrowser::refreshRows() {
  m_table = showsTable();
  m_delegate->setTable(m_table);
  m_delegate->setSelecting(m_state.isSelecting());
  // isVisibleTo asks whether the header would show if the browser did, so the answer also holds
  // before the browser is first shown.
  const bool headerChanged = m_tableHeader->isVisibleTo(this) != m_table;
  m_tableHeader->setVisible(m_table);
  // Ungrouped rows are all of one height: the view then measures one row, not thousands.
  const bool uniform = !m_state.isGrouped();
  if (m_list->uniformItemSizes() != uniform) m_list->setUniformItemSizes(uniform);
  // Compared as optionals, so a mode not recorded yet counts as a change and the first pass lays
  // the list out.
  const bool modeChanged = m_tableShown != std::optional<bool>(m_table);
  m_tableShown = m_table;
  m_model->setEntries(rows());
  const bool empty = m_state.shown().isEmpty();
  m_empty->setVisible(empty);
  // On a wide area the header stays over an empty table; tiles leave only the text.
  m_list->setVisible(!empty || m_table);
  // Table and tiles differ in height: the rows are measured again only when the mode changes.
  if (modeChanged) m_list->doItemsLayout();
  // The header placed at once, not at the next turn of the loop with the rows already moved.
  if (headerChanged && layout()) layout()->activate();
  // Covers what the model does not report, such as the switch between icons and check boxes.
  m_list->viewport()->update();
}

// The bar needs both a running selection and actions from the host. The delegate is told about the
// selection alone, so check boxes can show without a bar.
void EnterpriseRecordBrowser::refreshSelection() {
  const bool selecting = m_state.isSelecting() && bool(m_options.selectionActions);
  m_selectionBar->setVisible(selecting);
  m_selectedCount->setText(QStringLiteral("已选 %1 份").arg(m_state.selected().size()));
  // The host's widget is made for one set of records, so it is dropped and built anew. The new one
  // is put under this browser, which deletes it on the next change; a null result leaves the box
  // empty.
  delete m_selectionActions;
  if (selecting) {
    m_selectionActions = m_options.selectionActions(m_state.selectedRecords());
    if (m_selectionActions) {
      m_selectionActions->setParent(m_selectionActionsBox);
      m_selectionActionsBox->layout()->addWidget(m_selectionActions);
    }
  }
  m_delegate->setSelecting(m_state.isSelecting());
  m_model->selectionChanged();
  m_list->viewport()->update();
}

void EnterpriseRecordBrowser::tapRow(int row) {
  if (row < 0 || row >= m_model->rowCount()) return;
  // A copy: changing the state can rebuild the model's rows while entry.groupKey is still in use.
  const RecordBrowserRow entry = m_model->entry(row);
  if (entry.entry < 0) {
    m_state.setGroupExpanded(entry.groupKey, !entry.expanded);
    return;
  }
  const RecordBrowserEntry &record = m_state.entries().at(entry.entry);
  // While selecting, a tap toggles the record and opens nothing; group headings still open and
  // close, as they are dealt with above.
  if (m_state.isSelecting()) {
    m_state.toggle(record.id);
    return;
  }
  if (m_options.onOpen) {
    const Json copy = record.record;  // the host may hand new records while it opens
    m_options.onOpen(copy);
  }
}

// Starts or extends a selection, by a long press or a Ctrl click. Headings cannot be selected, and
// without host actions nothing happens.
void EnterpriseRecordBrowser::longPressRow(int row) {
  if (!m_options.selectionActions || row < 0 || row >= m_model->rowCount()) return;
  const RecordBrowserRow entry = m_model->entry(row);
  if (entry.entry < 0) return;
  m_state.select(m_state.entries().at(entry.entry).id);
}

bool EnterpriseRecordBrowser::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_list->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) break;
        m_pressedRow = m_list->indexAt(mouse->position().toPoint()).row();
        m_longPressed = false;
        if (m_pressedRow >= 0 && m_options.selectionActions) m_pressTimer.start();
        // The press is consumed below, so the view does not move its current row by itself.
        if (m_pressedRow >= 0) m_list->setCurrentIndex(m_model->index(m_pressedRow, 0));
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) break;
        m_pressTimer.stop();
        const int row = m_list->indexAt(mouse->position().toPoint()).row();
        const bool ctrl = mouse->modifiers() & Qt::ControlModifier;
        // A tap needs press and release on the same row and no long press in between.
        if (row >= 0 && row == m_pressedRow && !m_longPressed) {
          // Ctrl click starts a selection. Once one is running, tapRow toggles: Ctrl click on row
          // 4 and then on row 6 selects the first through longPressRow and the second through
          // tapRow.
          if (ctrl && m_options.selectionActions && !m_state.isSelecting()) {
            longPressRow(row);
          } else {
            tapRow(row);
          }
        }
        m_pressedRow = -1;
        return true;
      }
      case QEvent::MouseMove:
        // Leaving the pressed row ends the long press but keeps m_pressedRow, so coming back
        // before the release still counts as a tap. The event goes on to the view.
        if (m_pressedRow >= 0 && m_list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).row() != m_pressedRow) {
          m_pressTimer.stop();
        }
        break;
      default: break;
    }
  }
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    const int row = m_list->currentIndex().row();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      tapRow(row);
      return true;
    }
    // Space toggles the current record even when no selection is running, which is how the
    // keyboard starts one. On a heading it does nothing, yet the key is still consumed.
    if (key->key() == Qt::Key_Space && m_options.selectionActions && row >= 0) {
      const RecordBrowserRow entry = m_model->entry(row);
      if (entry.entry >= 0) m_state.toggle(m_state.entries().at(entry.entry).id);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void EnterpriseRecordBrowser::keyPressEvent(QKeyEvent *event) {
  // Escape undoes one step at a time: the selection first, then the search, and after that the key
  // goes to the parent class.
  if (event->key() == Qt::Key_Escape) {
    if (m_state.isSelecting()) {
      m_state.clearSelection();
      return;
    }
    if (m_state.isSearchOpen()) {
      m_state.setSearchOpen(false);
      m_list->setFocus();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void EnterpriseRecordBrowser::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Rebuilding the rows is needed just when the width crosses the table limit; within one mode the
  // view adapts by itself.
  if (showsTable() != m_table) refreshRows();
}

// Two steps: a sheet of presets, then, for a custom range, a date picker. Leaving either without a
// choice keeps the current range.
QCoro::Task<> EnterpriseRecordBrowser::pickDates() {
  const async::Guard guard(this);
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("record-date-presets"));
  auto *column = new QVBoxLayout(sheet);
  const QList<std::pair<QString, QString>> presets{{QStringLiteral("今天"), QStringLiteral("today")},
                                                   {QStringLiteral("近7天"), QStringLiteral("week")},
                                                   {QStringLiteral("近30天"), QStringLiteral("month")},
                                                   {QStringLiteral("自定义日期区间"), QStringLiteral("custom")}};
  for (const auto &[label, value] : presets) {
    auto *button = new kit::Button(label, kit::ButtonVariant::Text, sheet);
    button->setObjectName(QStringLiteral("record-date-preset-") + value);
    connect(button, &QPushButton::clicked, sheet, [sheet, value] { kit::BottomSheet::close(sheet, value); });
    column->addWidget(button);
  }
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("record-date-sheet");
  options.showDragHandle = true;
  const QVariant chosen = co_await kit::BottomSheet::show(this, sheet, options);
  // The browser may have been deleted during the wait, so the guard is tested before any member is
  // touched. An invalid result means no preset was chosen.
  if (!guard || !chosen.isValid()) co_return;
  const QString value = chosen.toString();
  // The host's clock, when given, decides what today is; otherwise the system's.
  const QDateTime now = m_options.clock ? m_options.clock->nowUtc() : QDateTime::currentDateTimeUtc();
  if (value == u"today") {
    m_state.setRange(records::recordDatePresetRange(records::RecordDatePreset::today, now));
  } else if (value == u"week") {
    m_state.setRange(records::recordDatePresetRange(records::RecordDatePreset::week, now));
  } else if (value == u"month") {
    m_state.setRange(records::recordDatePresetRange(records::RecordDatePreset::month, now));
  } else if (value == u"custom") {
    std::optional<kit::DateRangeChoice> initial;
    if (m_state.range()) initial = kit::DateRangeChoice{m_state.range()->first, m_state.range()->last};
    const std::optional<kit::DateRangeChoice> picked =
        co_await kit::showDateRangePicker(this, initial, QDate(1900, 1, 1), QDate(2100, 1, 1), QStringLiteral("筛选记录日期"));
    // A second wait, so a second test; the first one says nothing about the time the picker was
    // open.
    if (!guard || !picked) co_return;
    m_state.setRange(records::RecordDateRange{picked->first, picked->last});
  }
}

QCoro::Task<> EnterpriseRecordBrowser::pickOutlets() {
  const async::Guard guard(this);
  records::TextPairs outlets = m_state.allOutlets();
  // Pairs are id and name; the sort is on the name, and equal names keep the state's order.
  std::stable_sort(outlets.begin(), outlets.end(),
                   [](const auto &a, const auto &b) { return records::enterpriseNaturalOrder(a.second, b.second) < 0; });
  // Ticks go into this copy, so closing the dialog by neither button changes nothing in the state.
  // It is shared by the box handlers and this coroutine, which reads it after the dialog has
  // ended.
  auto working = std::make_shared<QSet<QString>>(m_state.outlets());
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto *find = new QLineEdit(content);
  find->setObjectName(QStringLiteral("record-outlet-find"));
  find->setPlaceholderText(QStringLiteral("查找排口"));
  find->addAction(kit::lineIcon(kit::Icon::Search, kit::Theme::current().colors().onSurfaceVariant, 18), QLineEdit::LeadingPosition);
  column->addWidget(find);
  auto *scroll = new QScrollArea(content);
  scroll->setObjectName(QStringLiteral("record-outlet-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumSize(std::min(kit::tokens::kEnterpriseRecordBrowserOutletListMaxMinWidth,
                                  std::max(kit::tokens::kEnterpriseRecordBrowserOutletListMinSide,
                                           width() - kit::tokens::kEnterpriseRecordBrowserOutletListInset)),
                         kit::tokens::kEnterpriseRecordBrowserOutletListMinSide);
  auto *list = new QWidget;
  auto *rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  QList<QCheckBox *> boxes;
  for (const auto &[id, name] : outlets) {
    auto *box = new kit::CheckBox(name, list);
    box->setObjectName(QStringLiteral("record-outlet-") + id);
    box->setChecked(working->contains(id));
    connect(box, &QCheckBox::toggled, box, [working, id](bool on) {
      if (on) {
        working->insert(id);
      } else {
        working->remove(id);
      }
    });
    rows->addWidget(box);
    boxes.append(box);
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll);
  // Hiding keeps the boxes and their ticks, so an outlet ticked before a narrower search is still
  // applied. The match is case-sensitive.
  connect(find, &QLineEdit::textChanged, content, [boxes](const QString &text) {
    for (QCheckBox *box : boxes) box->setVisible(box->text().contains(text, Qt::CaseSensitive));
  });
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("record-outlet-dialog"));
  dialog->setTitle(QStringLiteral("筛选排口"));
  dialog->setContent(content);
  dialog->addAction(QStringLiteral("全部排口"), QStringLiteral("record-outlet-all"), 2);
  dialog->addAction(QStringLiteral("应用"), QStringLiteral("record-outlet-apply"), 1, QStringLiteral("filled"));
  const int result = co_await kit::DialogHost::exec(dialog);
  if (!guard) co_return;
  // 2 and 1 are the results given to the two buttons above; another result leaves the filter
  // alone. With 2 the ticks are ignored and the set is emptied.
  if (result == 2) m_state.setOutlets({});
  if (result == 1) m_state.setOutlets(*working);
}

}  // namespace veltro::business
