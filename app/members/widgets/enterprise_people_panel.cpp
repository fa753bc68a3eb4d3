/*
 * Shows people as a tree beside a details column and sends edits back through callbacks. The
 * inputs pass through PeopleTreeIndex and PeopleTreeModel to the list view, and through
 * rebuildDetails() into a section for the selected member, the selected department or, with
 * neither, the overview. Clicks and setters change the state members, then rebuild the parts that
 * depend on them. All responsibility browsers share m_browserState, so a new selection resets it.
 * An edit awaits its dialog, then saveRow() puts the row into a copy of the configuration; the
 * panel's own copy stays as it is until setInputs().
 */
#include "members/widgets/enterprise_people_panel.h"

#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/clear_layout.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/configuration_people_editors.h"
#include "members/widgets/management_views.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

constexpr int kRowHeight = 56;
// The width of the toggle column, used both for painting and for telling a click on the toggle
// from a click on the title. If only one side changed, clicks would miss the drawn icon.
constexpr int kToggleWidth = 24;

// Paints an entry indented by its depth: the toggle of a department, the title in bold and the
// subtitle, both elided to the row.
class PeopleTreeDelegate : public QStyledItemDelegate {
 public:
  explicit PeopleTreeDelegate(QObject *parent) : QStyledItemDelegate(parent) { setProperty("veltro.elides", true); }

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const auto kind = static_cast<PeopleTreeEntry::Kind>(index.data(PeopleTreeModel::KindRole).toInt());
    // The width follows the view; only the height is the delegate's.
    (void)option;
    // The heading has no subtitle line and needs less height. Because the heights differ, the view
    // is built with uniform item sizes off.
    return {1, kind == PeopleTreeEntry::Kind::UnassignedHeading ? 32 : kRowHeight};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const auto &colors = kit::Theme::current().colors();
    painter->save();
    // rebuildTree() derives the view's selection from m_selectedId, so this fill marks the entry
    // that the details column belongs to.
    if (option.state & QStyle::State_Selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.primaryContainer);
      painter->drawRoundedRect(option.rect.adjusted(2, 2, -2, -2), 10, 10);
    }
    const auto kind = static_cast<PeopleTreeEntry::Kind>(index.data(PeopleTreeModel::KindRole).toInt());
    QRect rect = option.rect.adjusted(8 + index.data(PeopleTreeModel::IndentRole).toInt(), 0, -8, 0);
    QFont bold = option.font;
    bold.setBold(true);
    // The heading has neither toggle column nor subtitle, so its text starts right at the indent.
    // It returns early and needs its own restore() to match the save() above.
    if (kind == PeopleTreeEntry::Kind::UnassignedHeading) {
      painter->setFont(bold);
      painter->setPen(colors.onSurfaceVariant);
      painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
      painter->restore();
      return;
    }
    if (kind == PeopleTreeEntry::Kind::Department) {
      const bool open = index.data(PeopleTreeModel::ExpandedRole).toBool();
      kit::paintLineIcon(*painter, QRectF(rect.left(), rect.center().y() - 10, 20, 20),
                         open ? kit::Icon::ExpandMore : kit::Icon::ChevronRight, colors.onSurfaceVariant);
    }
    // Members are shifted too although they have no toggle, so titles at the same indent line up.
    // With an indent of 20 in a row starting at 0, the icon begins at 8 + 20 = 28 and the text at
    // 28 + 24 + 4 = 56.
    rect.setLeft(rect.left() + kToggleWidth + 4);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics subtitleMetrics(option.font);
    // Centres the two lines as one block: with a title 18 high and a subtitle 16 high, a row of 56
    // leaves 22, so the title starts 11 below the top of the row.
    const int top = rect.top() + (rect.height() - titleMetrics.height() - subtitleMetrics.height()) / 2;
    painter->setFont(bold);
    painter->setPen(colors.onSurface);
    painter->drawText(QRect(rect.left(), top, rect.width(), titleMetrics.height()), Qt::AlignLeft,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, rect.width()));
    painter->setFont(option.font);
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(QRect(rect.left(), top + titleMetrics.height(), rect.width(), subtitleMetrics.height()),
                      Qt::AlignLeft,
                      subtitleMetrics.elidedText(index.data(PeopleTreeModel::SubtitleRole).toString(), Qt::ElideRight,
                                                 rect.width()));
    painter->restore();
  }
};

QLabel *wrapped(const QString &text, const QString &name, QWidget *parent = nullptr) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ---- model

int PeopleTreeModel::rowCount(const QModelIndex &parent) const {
  // The model is a flat list; the tree shape exists only in the depth and indent of the entries. A
  // valid parent therefore has no rows.
  return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant PeopleTreeModel::data(const QModelIndex &index, int role) const {
  // Rejects an invalid index, one with a parent and one beyond the last row, so the access below
  // stays inside m_entries.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const PeopleTreeEntry &entry = m_entries[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return entry.title;
    case Qt::ToolTipRole:
      if (entry.kind != PeopleTreeEntry::Kind::Department) return {};
      // Names what a click on the toggle would do and not the present state: an expanded
      // department offers to collapse.
      return (entry.expanded ? kit::texts::collapse() : kit::texts::expand()) + entry.title;
    case Qt::AccessibleTextRole: return entry.title + QLatin1Char(' ') + entry.subtitle;
    case KindRole: return static_cast<int>(entry.kind);
    case IdRole: return entry.id;
    case DepthRole: return entry.depth;
    case IndentRole: return entry.indent;
    case SubtitleRole: return entry.subtitle;
    case ExpandedRole: return entry.expanded;
    default: return {};
  }
}

QHash<int, QByteArray> PeopleTreeModel::roleNames() const {
  auto names = QAbstractListModel::roleNames();
  names.insert(KindRole, "kind");
  names.insert(IdRole, "entryId");
  names.insert(DepthRole, "depth");
  names.insert(SubtitleRole, "subtitle");
  return names;
}

// Example: going from [A, B, C] to [A, X, Y, C] gives head 1 and tail 1, so one old row faces two
// new ones. Row 1 is overwritten with X and reported as changed, then Y is inserted as row 2,
// while A and C are left alone.
void PeopleTreeModel::setEntries(std::vector<PeopleTreeEntry> entries) {
  // Keep the common head and tail, replace the middle: a keystroke or a toggle touches only the rows
  // that changed, so the view keeps its scroll position and selection.
  const std::size_t oldSize = m_entries.size();
  const std::size_t newSize = entries.size();
  std::size_t head = 0;
  while (head < oldSize && head < newSize && m_entries[head] == entries[head]) ++head;
  std::size_t tail = 0;
  // Both limits subtract the head so that no row is counted twice. From [A, A] to [A] the head is
  // 1, which leaves a tail of 0 and removes row 1; without the limit the remaining A would be
  // counted at both ends.
  while (tail < oldSize - head && tail < newSize - head &&
         m_entries[oldSize - 1 - tail] == entries[newSize - 1 - tail]) {
    ++tail;
  }
  const int oldMiddle = static_cast<int>(oldSize - head - tail);
  const int newMiddle = static_cast<int>(newSize - head - tail);
  const int first = static_cast<int>(head);
  // The rows both middles have are overwritten in place; only the surplus is inserted or removed.
  // At most one of the two branches below runs.
  const int common = std::min(oldMiddle, newMiddle);
  for (int i = 0; i < common; ++i) m_entries[head + i] = entries[head + i];
  // With nothing in common the last row would be first - 1, before the first one, so the signal is
  // left out.
  if (common > 0) Q_EMIT dataChanged(index(first), index(first + common - 1));
  if (newMiddle > oldMiddle) {
    // The model must announce the range before m_entries changes and close it afterwards, or the
    // view's idea of the rows no longer fits the data. Both ends are inclusive, hence the - 1.
    beginInsertRows({}, first + common, first + newMiddle - 1);
    m_entries.insert(m_entries.begin() + first + common, entries.begin() + first + common,
                     entries.begin() + first + newMiddle);
    endInsertRows();
  } else if (oldMiddle > newMiddle) {
    beginRemoveRows({}, first + common, first + oldMiddle - 1);
    m_entries.erase(m_entries.begin() + first + common, m_entries.begin() + first + oldMiddle);
    endRemoveRows();
  }
}

// Compares the kind as well as the id, so a department and a member with the same id are not mixed
// up. Answers -1 when the entry is not among the rows, for instance because a search hides it.
int PeopleTreeModel::rowOf(const QString &id, PeopleTreeEntry::Kind kind) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].kind == kind && m_entries[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// ---- panel

EnterprisePeoplePanel::EnterprisePeoplePanel(EnterprisePeoplePanelInputs inputs, EnterprisePeoplePanelCallbacks callbacks,
                                             QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("enterprise-people-panel"));
  // Must come before rebuild() at the end, which builds the tree from this index.
  m_index = PeopleTreeIndex(rows("departments"), rows("members"));
  // Every department starts expanded. setInputs() does not add to this set, so a department that
  // arrives later is not in it until it is toggled.
  for (const Json &department : rows("departments")) m_expanded.insert(configText(department, "id"));
  // m_showDetails makes a narrow window open on the details instead of the tree. The id is not
  // looked up here; if no member has it, rebuildDetails() shows the overview.
  if (m_inputs.focusMemberId && !m_inputs.focusMemberId->isEmpty()) {
    m_selectedId = *m_inputs.focusMemberId;
    m_selectedIsMember = true;
    m_showDetails = true;
  }

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kit::tokens::kSpace24);

  // Narrow windows: the overview of the responsibilities in place of a selection, above the tree.
  m_treeArea = new QWidget(this);
  m_treeArea->setObjectName(QStringLiteral("people-tree-area"));
  auto *areaColumn = new QVBoxLayout(m_treeArea);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  areaColumn->setSpacing(kit::tokens::kSpace12);
  m_overview = new kit::Button(QStringLiteral("查看业务责任"), kit::ButtonVariant::Tonal, m_treeArea);
  m_overview->setObjectName(QStringLiteral("people-overview"));
  connect(m_overview, &QPushButton::clicked, this, [this] { showOverview(); });
  areaColumn->addWidget(m_overview, 0, Qt::AlignRight);
  auto *treeSection = new ManagementSection(QStringLiteral("people-tree-card"), QStringLiteral("选择人员查看职责"), QString(),
                                            nullptr, 16, m_treeArea);
  m_treeCard = treeSection;
  areaColumn->addWidget(treeSection);
  QVBoxLayout *treeColumn = treeSection->body();
  m_searchField = new kit::AppInlineSearch(QStringLiteral("搜索姓名、部门或岗位"),
                                           [this](const QString &text) { setSearch(text); }, m_treeCard);
  m_searchField->setObjectName(QStringLiteral("people-search"));
  treeColumn->addWidget(m_searchField);
  auto *controls = new QHBoxLayout;
  controls->setSpacing(kit::tokens::kSpace8);
  m_vacancyChip = new kit::Chip(kit::Chip::Kind::Filter, QString(), m_treeCard);
  m_vacancyChip->setObjectName(QStringLiteral("people-vacancies"));
  connect(m_vacancyChip, &kit::Chip::selectedChanged, this, [this](bool on) { setVacanciesOnly(on); });
  controls->addWidget(m_vacancyChip);
  controls->addStretch(1);
  m_add = new QPushButton(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().primary, 18), kit::texts::add(),
                          m_treeCard);
  m_add->setObjectName(QStringLiteral("people-add"));
  m_add->setToolTip(QStringLiteral("添加部门或人员"));
  auto *menu = new QMenu(m_add);
  menu->setObjectName(QStringLiteral("people-add-menu"));
  QPointer<EnterprisePeoplePanel> self(this);
  // Captures the local menu by reference, which works because the helper is called only inside
  // this constructor. The `run` functions outlive it and capture `this` instead.
  auto entry = [&](const QString &text, const QString &name, std::function<void()> run) {
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, std::move(run));
  };
  // A slot cannot await, so the coroutine is started detached. Passing none means no member was
  // picked beforehand, unlike the account button in a member's details.
  entry(QStringLiteral("开通已有账号"), QStringLiteral("people-add-account"), [this] {
    if (m_callbacks.onManageAccount) async::runDetached(m_callbacks.onManageAccount(std::nullopt));
  });
  entry(QStringLiteral("添加部门"), QStringLiteral("people-add-department"),
        [this] { async::runDetached(editDepartment()); });
  entry(QStringLiteral("添加人员"), QStringLiteral("people-add-member"), [this] { async::runDetached(editMember()); });
  m_add->setMenu(menu);
  controls->addWidget(m_add);
  treeColumn->addLayout(controls);

  m_model = new PeopleTreeModel(this);
  m_tree = new QListView(m_treeCard);
  m_tree->setObjectName(QStringLiteral("people-tree"));
  m_tree->setModel(m_model);
  m_tree->setItemDelegate(new PeopleTreeDelegate(m_tree));
  m_tree->setUniformItemSizes(false);
  m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setFrameShape(QFrame::NoFrame);
  m_tree->setMinimumHeight(kit::tokens::kEnterprisePeoplePanelTreeMinHeight);
  m_tree->setSelectionMode(QAbstractItemView::NoSelection);
  connect(m_tree, &QListView::clicked, this, [this](const QModelIndex &index) {
    const auto kind = static_cast<PeopleTreeEntry::Kind>(index.data(PeopleTreeModel::KindRole).toInt());
    const QString id = index.data(PeopleTreeModel::IdRole).toString();
    if (kind == PeopleTreeEntry::Kind::UnassignedHeading) return;
    // The clicked signal carries the index but no position, so the cursor is read and mapped into
    // the viewport, the coordinate system visualRect() uses.
    const QPoint at = m_tree->viewport()->mapFromGlobal(QCursor::pos());
    // Repeats the left edge used in the delegate's paint(): with an indent of 20 in a row starting
    // at 0 the limit is 8 + 20 + 24 = 52. A department clicked at x = 52 is toggled, at x = 53 it
    // is selected.
    const int toggleEnd = m_tree->visualRect(index).left() + 8 + index.data(PeopleTreeModel::IndentRole).toInt() + kToggleWidth;
    if (kind == PeopleTreeEntry::Kind::Department && at.x() <= toggleEnd) {
      toggleDepartment(id);
      return;
    }
    select(id, kind == PeopleTreeEntry::Kind::Member);
  });
  treeColumn->addWidget(m_tree, 1);
  m_treeEmpty = wrapped(QStringLiteral("未找到人员或部门"), QStringLiteral("people-tree-empty"), m_treeCard);
  m_treeEmpty->setAlignment(Qt::AlignCenter);
  treeColumn->addWidget(m_treeEmpty);
  m_vacancyView = new QWidget(m_treeCard);
  m_vacancyView->setObjectName(QStringLiteral("people-vacancy-view"));
  new QVBoxLayout(m_vacancyView);
  m_vacancyView->layout()->setContentsMargins(0, 0, 0, 0);
  treeColumn->addWidget(m_vacancyView);
  row->addWidget(m_treeArea, 0, Qt::AlignTop);

  m_detailsHost = new QWidget(this);
  m_detailsHost->setObjectName(QStringLiteral("people-details-host"));
  auto *detailsColumn = new QVBoxLayout(m_detailsHost);
  detailsColumn->setContentsMargins(0, 0, 0, 0);
  detailsColumn->setSpacing(kit::tokens::kSpace12);
  m_back = new QPushButton(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().primary, 18),
                           QStringLiteral("返回人员结构"), m_detailsHost);
  m_back->setObjectName(QStringLiteral("people-back"));
  // The selection is kept, so the tree still marks the entry just left. No content changes, and
  // showing the other area is enough.
  connect(m_back, &QPushButton::clicked, this, [this] {
    m_showDetails = false;
    placeForWidth();
  });
  detailsColumn->addWidget(m_back, 0, Qt::AlignLeft);
  row->addWidget(m_detailsHost, 1, Qt::AlignTop);
  // Comes last because it touches the widgets created above, from the chip and the tree to the
  // details host.
  rebuild();
}

QList<Json> EnterprisePeoplePanel::rows(std::string_view key) const {
  return configRows(m_inputs.config.value(std::string(key), Json()));
}

// The first row with the id wins. None also covers a selected row that has vanished from the
// configuration, which rebuildDetails() treats like no selection.
std::optional<Json> EnterprisePeoplePanel::rowById(std::string_view key, const QString &id) const {
  for (const Json &row : rows(key)) {
    if (configText(row, "id") == id) return row;
  }
  return std::nullopt;
}

// The index is made from the rows and must be replaced before the rebuild, or the tree would show
// the old people. Selection, search, expanded departments and browser page survive. A selected id
// that is missing now is kept too, so its details return once a later input holds the row again.
void EnterprisePeoplePanel::setInputs(EnterprisePeoplePanelInputs inputs) {
  m_inputs = std::move(inputs);
  m_index = PeopleTreeIndex(rows("departments"), rows("members"));
  rebuild();
}

// The shared browser state is reset because its query and page belong to the previous entry's
// list; page 3 of a long list may not exist in a short one.
void EnterprisePeoplePanel::select(const QString &id, bool isMember) {
  m_selectedId = id;
  m_selectedIsMember = isMember;
  m_showDetails = true;
  m_browserState.query.clear();
  m_browserState.page = 0;
  rebuild();
}

// Only the tree depends on the expanded set, so the details and any text typed in their browsers
// stay untouched.
void EnterprisePeoplePanel::toggleDepartment(const QString &id) {
  if (m_expanded.contains(id)) {
    m_expanded.remove(id);
  } else {
    m_expanded.insert(id);
  }
  rebuildTree();
}

void EnterprisePeoplePanel::setSearch(const QString &text) {
  m_search = text;
  // The search field's own callback leads here. Writing the text only when it differs keeps the
  // cursor where it is while the user types and avoids calling back for a text that is already
  // set.
  if (m_searchField->text() != text) m_searchField->setText(text);
  rebuildTree();
}

// The vacancy list sits in the tree area, so a narrow window must leave the details to show it.
// rebuild() brings the chip in line when the call did not come from the chip.
void EnterprisePeoplePanel::setVacanciesOnly(bool on) {
  m_vacanciesOnly = on;
  m_showDetails = false;
  rebuild();
}

// Clearing the selection is what makes rebuildDetails() choose the overview. m_showDetails is set
// as well, since a narrow window would otherwise stay on the tree.
void EnterprisePeoplePanel::showOverview() {
  m_selectedId.reset();
  m_selectedIsMember = false;
  m_browserState.query.clear();
  m_browserState.page = 0;
  m_showDetails = true;
  rebuild();
}

void EnterprisePeoplePanel::setResponsibilityQuery(const QString &query) {
  m_browserState.query = query;
  // A new query changes how many rows match, so the page reached before may no longer exist.
  m_browserState.page = 0;
  refreshBrowsers();
}

void EnterprisePeoplePanel::setResponsibilityPage(int page) {
  // A negative page becomes 0: -1 gives the first page. The upper end is not limited here.
  m_browserState.page = std::max(0, page);
  refreshBrowsers();
}

// A QPointer turns null when its browser is destroyed, and those entries are dropped first. The
// check inside the loop covers a browser that goes away while another one is being refreshed.
void EnterprisePeoplePanel::refreshBrowsers() {
  m_browsers.removeAll(nullptr);
  for (const QPointer<ResponsibilityBrowser> &browser : std::as_const(m_browsers)) {
    if (browser) browser->refresh();
  }
}

ResponsibilityBrowser *EnterprisePeoplePanel::responsibilityBrowser(const QList<Json> &rows, const QString &name) {
  ResponsibilityBrowser::Context context;
  context.config = m_inputs.config;
  context.objects = m_inputs.objects;
  context.canManage = m_inputs.canManage;
  // The prefix keeps the two kinds apart: the id 7 gives "member:7" or "department:7". Without a
  // selection the key is empty.
  context.selectionKey = m_selectedId ? (m_selectedIsMember ? QStringLiteral("member:") : QStringLiteral("department:")) + *m_selectedId
                                      : QString();
  context.onEdit = [this](Json row) { async::runDetached(editResponsibility(std::move(row))); };
  // Typing in one browser's field filters every browser on screen, not only the one typed into.
  context.onChanged = [this] { refreshBrowsers(); };
  // The browser receives a pointer to the panel's state and not a copy. That is how the vacancy
  // list and the details list stay on the same query and page.
  auto *browser = new ResponsibilityBrowser(rows, std::move(context), &m_browserState, name);
  m_browsers.removeAll(nullptr);
  m_browsers.append(browser);
  return browser;
}

// Brings every part in line with the inputs and the state. Placement comes last because it decides
// which of the filled areas a narrow window shows.
void EnterprisePeoplePanel::rebuild() {
  m_add->setVisible(m_inputs.canManage);
  m_vacancyChip->setText(QStringLiteral("责任空缺 ") + QString::number(m_inputs.vacancies.size()));
  {
    // Without the blocker, setSelected() could emit selectedChanged, which calls
    // setVacanciesOnly() and from there rebuild() again.
    const QSignalBlocker block(m_vacancyChip);
    m_vacancyChip->setSelected(m_vacanciesOnly);
  }
  rebuildTree();
  rebuildVacancies();
  rebuildDetails();
  placeForWidth();
}

void EnterprisePeoplePanel::rebuildTree() {
  // Outer blanks and case are removed once here, so " Li " is passed to the index as "li";
  // m_search keeps the text as typed.
  const QString query = m_search.trimmed().toLower();
  m_model->setEntries(m_index.build(query, m_expanded));
  // The selection is drawn as the view's current row.
  int selected = -1;
  if (m_selectedId) {
    selected = m_model->rowOf(*m_selectedId, m_selectedIsMember ? PeopleTreeEntry::Kind::Member
                                                                : PeopleTreeEntry::Kind::Department);
  }
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // -1 means the selected entry has no row at the moment. The mark is then cleared but
  // m_selectedId stays, so the details remain and the mark returns when the entry is listed again.
  if (selected >= 0) {
    m_tree->selectionModel()->select(m_model->index(selected), QItemSelectionModel::ClearAndSelect);
  } else {
    m_tree->selectionModel()->clearSelection();
  }
  // These conditions leave exactly one of the three visible: the vacancy view when the filter is
  // on, otherwise the tree if it has rows, otherwise the text saying nothing was found.
  m_tree->setVisible(!m_vacanciesOnly && m_model->rowCount() > 0);
  m_treeEmpty->setVisible(!m_vacanciesOnly && m_model->rowCount() == 0);
  m_vacancyView->setVisible(m_vacanciesOnly);
}

void EnterprisePeoplePanel::rebuildVacancies() {
  auto *column = static_cast<QVBoxLayout *>(m_vacancyView->layout());
  kit::clearLayout(column);
  // There are two kinds of vacancy: responsibilities that wait for a person, and businesses
  // without any configured responsibility. The empty state needs both lists to be empty.
  if (m_inputs.vacancies.isEmpty() && m_inputs.missingBusinesses.isEmpty()) {
    column->addWidget(managementEmpty(QStringLiteral("暂无责任空缺"), QString(), kit::Icon::CheckCircle,
                                      QStringLiteral("people-vacancies-empty")));
    return;
  }
  if (!m_inputs.vacancies.isEmpty()) {
    column->addWidget(responsibilityBrowser(m_inputs.vacancies, QStringLiteral("responsibility-vacancy")));
  }
  for (const QString &business : m_inputs.missingBusinesses) {
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("people-missing:") + business);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    const QString label = businessLabel(json::str(business));
    QLabel *title = wrapped(label, line->objectName() + QStringLiteral("-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    QLabel *subtitle = wrapped(QStringLiteral("尚未配置业务责任"), line->objectName() + QStringLiteral("-subtitle"));
    kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    if (m_inputs.canManage) {
      // The row passed on holds only the business, without an id. ResponsibilityEditor fills in
      // the rest and makes the id, and saveRow() then appends the row as new.
      auto *assign = iconButton(kit::Icon::Add, QStringLiteral("分配") + label + QStringLiteral("责任"),
                                line->objectName() + QStringLiteral("-assign"), [this, business] {
                                  async::runDetached(editResponsibility(Json{{"business", json::str(business)}}));
                                });
      row->addWidget(assign, 0, Qt::AlignVCenter);
    }
    column->addWidget(line);
  }
}

QPushButton *EnterprisePeoplePanel::iconButton(kit::Icon icon, const QString &tooltip, const QString &name,
                                               std::function<void()> onClick) {
  auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon);
  button->setObjectName(name);
  button->setIcon(kit::lineIcon(icon, kit::Theme::current().colors().primary, 20));
  button->setToolTip(tooltip);
  // The button has no text, so the tooltip also serves as the name a screen reader can announce.
  button->setAccessibleName(tooltip);
  connect(button, &QPushButton::clicked, this, std::move(onClick));
  return button;
}

void EnterprisePeoplePanel::rebuildDetails() {
  // The rebuild can start from a click on a chip inside this very section, so deleting it at once
  // would destroy the sender during its own signal. It is hidden straight away, so the old and new
  // sections are not seen together, and deleted once control is back in the event loop.
  if (m_details) {
    m_details->hide();
    m_details->deleteLater();
  }
  m_browsers.removeAll(nullptr);
  const QList<Json> members = rows("members");
  const QList<Json> departments = rows("departments");
  const QList<Json> responsibilities = rows("responsibilities");
  std::optional<Json> selected;
  // Stays none without a selection and also when the id has no row. Both cases lead to the
  // overview below.
  if (m_selectedId) selected = rowById(m_selectedIsMember ? "members" : "departments", *m_selectedId);
  const QString name = QStringLiteral("people-details");
  ManagementSection *section = nullptr;
  if (!selected) {
    int receiving = 0;
    // Counts the members who pass memberCanReceive. Of 10 members with 7 passing, the subtitle
    // names 10 people and 7 enabled.
    for (const Json &member : members) receiving += memberCanReceive(member) ? 1 : 0;
    QPushButton *assign = nullptr;
    if (m_inputs.canManage) {
      assign = new kit::Button(QStringLiteral("分配责任"), kit::ButtonVariant::Filled);
      assign->setObjectName(QStringLiteral("people-assign-responsibility"));
      assign->setIcon(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().onPrimary, 18));
      connect(assign, &QPushButton::clicked, this, [this] { async::runDetached(editResponsibility()); });
    }
    section = new ManagementSection(name, QStringLiteral("按对象查看责任"),
                                    QString::number(departments.size()) + QStringLiteral(" 个部门 · ") +
                                        QString::number(members.size()) + QStringLiteral(" 人 · ") +
                                        QString::number(receiving) + QStringLiteral(" 人已启用"),
                                    assign);
    QVBoxLayout *body = section->body();
    if (!m_inputs.vacancies.isEmpty()) {
      QLabel *count = wrapped(QString::number(m_inputs.vacancies.size()) + QStringLiteral(" 项责任待分配"),
                              QStringLiteral("people-vacancy-count"));
      kit::setTextStyle(count, kit::TextRole::TitleMedium);
      body->addWidget(count);
    }
    if (!responsibilities.isEmpty()) {
      // While vacancies exist the overview lists only them.
      body->addWidget(responsibilityBrowser(m_inputs.vacancies.isEmpty() ? responsibilities : m_inputs.vacancies,
                                            QStringLiteral("responsibility-overview")));
    } else {
      body->addWidget(managementEmpty(QStringLiteral("暂无业务责任"), QString(), kit::Icon::Description,
                                      QStringLiteral("people-responsibilities-empty")));
    }
  } else if (!m_selectedIsMember) {
    const Json department = *selected;
    const QString id = configText(department, "id");
    QPushButton *edit = nullptr;
    if (m_inputs.canManage) {
      // Captures a copy of the row, because the locals of this method are gone when the button is
      // clicked. The editor thus opens on the row as it is displayed.
      edit = iconButton(kit::Icon::Edit, QStringLiteral("编辑部门"), QStringLiteral("people-edit-department"),
                        [this, department] { async::runDetached(editDepartment(department)); });
    }
    section = new ManagementSection(name, configText(department, "name"), QStringLiteral("部门与人员层级"), edit);
    QVBoxLayout *body = section->body();
    QList<Json> direct;
    // Collected along with the list so that each responsibility needs one lookup instead of a pass
    // over all direct members.
    QSet<QString> directIds;
    for (const Json &member : members) {
      if (configText(member, "departmentId") != id) continue;
      direct << member;
      directIds.insert(configText(member, "id"));
    }
    QList<Json> children;
    for (const Json &child : departments) {
      if (configText(child, "parentId") == id) children << child;
    }
    // Only the direct members' primary responsibilities count here, not those of sub-departments.
    QList<Json> covered;
    for (const Json &row : responsibilities) {
      if (directIds.contains(configText(row, "primaryMemberId"))) covered << row;
    }
    body->addWidget(managementFacts(
        {{QStringLiteral("部门主管"), memberLabel(members, department.value("managerMemberId", Json()), QStringLiteral("未设置"))},
         {QStringLiteral("直属成员"), QString::number(direct.size()) + QStringLiteral(" 人")},
         {QStringLiteral("下级部门"), QString::number(children.size()) + QStringLiteral(" 个")},
         {QStringLiteral("责任覆盖"), QString::number(covered.size()) + QStringLiteral(" 项")}},
        QStringLiteral("people-facts")));
    // Used for both kinds of row. The helper itself may refer to the locals, but the click
    // handlers copy the id and the kind because they run after this method has returned.
    const auto chipRow = [&](const QList<Json> &rows, bool isMember, const QString &rowName) {
      auto *holder = new QWidget;
      holder->setObjectName(rowName);
      auto *flow = new kit::FlowLayout(holder, 8, 8);
      for (const Json &row : rows) {
        const QString rowId = configText(row, "id");
        auto *chip = new kit::Chip(kit::Chip::Kind::Action, configText(row, "name"), holder);
        chip->setObjectName(rowName + QLatin1Char(':') + rowId);
        if (!isMember) chip->setLeadingIcon(kit::lineIcon(kit::Icon::Building, kit::Theme::current().colors().primary, 18));
        connect(chip, &QAbstractButton::clicked, this, [this, rowId, isMember] { select(rowId, isMember); });
        flow->addWidget(chip);
      }
      body->addWidget(holder);
    };
    // Child departments get a holder only if there are any, while the holder of the direct members
    // is added even when it is empty.
    if (!children.isEmpty()) chipRow(children, false, QStringLiteral("people-child-departments"));
    chipRow(direct, true, QStringLiteral("people-direct-members"));
    addResponsibilities(body, covered);
  } else {
    const Json member = *selected;
    const QString id = configText(member, "id");
    QPushButton *edit = nullptr;
    if (m_inputs.canManage) {
      edit = iconButton(kit::Icon::Edit, QStringLiteral("编辑人员"), QStringLiteral("people-edit-member"),
                        [this, member] { async::runDetached(editMember(member)); });
    }
    const QStringList positions = configStrings(member.value("positions", Json()));
    section = new ManagementSection(name, configText(member, "name"), positions.join(QStringLiteral(" · ")), edit);
    QVBoxLayout *body = section->body();
    const bool receiving = memberCanReceive(member);
    body->addWidget(managementBadge(memberStatusLabel(member), !receiving, QStringLiteral("people-status")), 0, Qt::AlignLeft);
    // A member may have no department or name one that no longer exists; both end in none and the
    // text for an unassigned member.
    const auto department = rowById("departments", configText(member, "departmentId"));
    body->addWidget(managementFacts(
        {{QStringLiteral("所属部门"), department ? configText(*department, "name") : QStringLiteral("未分部门")},
         {QStringLiteral("直属管理者"), memberLabel(members, member.value("managerMemberId", Json()), QStringLiteral("未设置"))},
         {QStringLiteral("兼任岗位"), positions.join(QStringLiteral("、"))},
         {QStringLiteral("账号状态"), receiving ? QStringLiteral("已启用，可接收任务") : QStringLiteral("尚不可接收任务")}},
        QStringLiteral("people-facts")));
    if (m_inputs.canManage) {
      auto *actions = new QWidget;
      actions->setObjectName(QStringLiteral("people-member-actions"));
      auto *flow = new kit::FlowLayout(actions, 8, 8);
      const auto add = [&](const QString &text, kit::ButtonVariant variant, const QString &buttonName, std::function<void()> onClick) {
        auto *button = new kit::Button(text, variant, actions);
        button->setObjectName(buttonName);
        connect(button, &QPushButton::clicked, this, std::move(onClick));
        flow->addWidget(button);
      };
      // Without a registered handover dialog the two handover entries are left out.
      if (m_callbacks.onHandover) {
        // The second argument chooses the dialog: false for the handover of duties here, true for
        // the temporary delegation below.
        add(QStringLiteral("调岗与交接"), kit::ButtonVariant::Outlined, QStringLiteral("people-handover"),
            [this, member] { async::runDetached(m_callbacks.onHandover(member, false)); });
      }
      add(QStringLiteral("账号与权限"), kit::ButtonVariant::Tonal, QStringLiteral("people-manage-account"), [this, member] {
        if (m_callbacks.onManageAccount) async::runDetached(m_callbacks.onManageAccount(member));
      });
      if (m_callbacks.onHandover) {
        add(QStringLiteral("临时代办"), kit::ButtonVariant::Tonal, QStringLiteral("people-delegate"),
            [this, member] { async::runDetached(m_callbacks.onHandover(member, true)); });
      }
      body->addWidget(actions);
    }
    QList<Json> held;
    for (const Json &row : responsibilities) {
      // A responsibility counts for a member in any of its four roles, and once even if several
      // apply. A department's list is narrower and looks at the primary alone.
      if (configText(row, "primaryMemberId") == id || configText(row, "coordinatorMemberId") == id ||
          configText(row, "reviewerMemberId") == id ||
          configStrings(row.value("collaboratorMemberIds", Json())).contains(id)) {
        held.append(row);
      }
    }
    addResponsibilities(body, held);
    addHandovers(body, id);
  }
  m_details = section;
  static_cast<QVBoxLayout *>(m_detailsHost->layout())->addWidget(m_details);
}

namespace {

QFrame *divider() {
  auto *line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(kit::tokens::kDividerThickness);
  // The colour is written into the style sheet when the line is made, so a divider takes on
  // another theme's colour only when it is built anew.
  line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(kit::Theme::current().colors().outlineVariant.name()));
  return line;
}

QLabel *partHeading(const QString &text, const QString &name) {
  auto *label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setBold(true);
  font.setPixelSize(16);
  label->setFont(font);
  return label;
}

}  // namespace

// Shared by the department and member details, which pass different selections of rows. The add
// button is there for managers even if the list is empty.
void EnterprisePeoplePanel::addResponsibilities(QVBoxLayout *column, const QList<Json> &held) {
  column->addWidget(divider());
  auto *head = new QHBoxLayout;
  head->addWidget(partHeading(QStringLiteral("业务责任"), QStringLiteral("people-responsibilities-title")), 1);
  if (m_inputs.canManage) {
    auto *add = new kit::Button(kit::texts::add(), kit::ButtonVariant::Text);
    add->setObjectName(QStringLiteral("people-add-responsibility"));
    add->setIcon(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().primary, 18));
    // Opens without a row. With a member selected, editResponsibility() proposes that member as
    // primary; with a department selected there is no proposal.
    connect(add, &QPushButton::clicked, this, [this] { async::runDetached(editResponsibility()); });
    head->addWidget(add);
  }
  column->addLayout(head);
  if (held.isEmpty()) {
    column->addWidget(wrapped(QStringLiteral("尚未分配业务责任"), QStringLiteral("people-responsibilities-none")));
  } else {
    column->addWidget(responsibilityBrowser(held, QStringLiteral("responsibility-selection")));
  }
}

void EnterprisePeoplePanel::addHandovers(QVBoxLayout *column, const QString &id) {
  const QList<Json> members = rows("members");
  const auto &colors = kit::Theme::current().colors();
  // Builds one line with icon, title and subtitle, and a status at the right only if one is
  // passed. `name` is the stem for the object names of its parts.
  auto line = [&](const QString &name, kit::Icon icon, const QString &title, const QString &subtitle, const QString &trailing = {}) {
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, kit::tokens::kSpace2, 0, kit::tokens::kSpace2);
    layout->setSpacing(kit::tokens::kSpace12);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(kit::lineIcon(icon, colors.primary, 22).pixmap(22, 22));
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(wrapped(title, name + QStringLiteral("-title")));
    QLabel *sub = wrapped(subtitle, name + QStringLiteral("-subtitle"));
    kit::setTextColor(sub, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    if (!trailing.isEmpty()) layout->addWidget(wrapped(trailing, name + QStringLiteral("-status")), 0, Qt::AlignTop);
    column->addWidget(row);
  };
  column->addWidget(divider());
  column->addWidget(partHeading(QStringLiteral("交接与在办事项"), QStringLiteral("people-handovers")));
  // Tasks that could not be fetched are told apart from having none, so that an empty list is not
  // taken for a member without open work.
  if (!m_inputs.handoverTasksAvailable) {
    column->addWidget(wrapped(QStringLiteral("在办事项暂时不能取得，请保留现有安排。"), QStringLiteral("people-tasks-unavailable")));
  } else {
    int shown = 0;
    for (const Json &task : m_inputs.handoverTasks) {
      // The roles are ranked for the subtitle: someone who is both reviewer and assignee of a task
      // is shown as reviewer, and an assignee who also coordinates is shown as assignee. The task
      // appears once either way.
      const bool reviewer = configText(task, "reviewerMemberId") == id;
      const bool assignee = configText(task, "assigneeMemberId") == id;
      const bool coordinator = configText(task, "coordinatorMemberId") == id;
      if (!reviewer && !assignee && !coordinator) continue;
      // `shown` numbers the lines from "people-task:0" and, being raised here, also tells
      // afterwards whether any task matched.
      line(QStringLiteral("people-task:") + QString::number(shown++), kit::Icon::Description, configText(task, "title"),
           reviewer ? QStringLiteral("参与审核") : assignee ? QStringLiteral("当前办理") : QStringLiteral("负责统筹"));
    }
    if (shown == 0) column->addWidget(wrapped(QStringLiteral("当前没有需其承接的在办或待审核事项。"), QStringLiteral("people-tasks-empty")));
  }
  // Gathered before anything is drawn, so the note about missing history can stand above the
  // delegations, which do not count as history. The events themselves follow after them.
  QList<Json> events;
  for (const Json &event : rows("handoverEvents")) {
    if (configText(event, "fromMemberId") == id || configText(event, "toMemberId") == id) events << event;
  }
  if (events.isEmpty()) column->addWidget(wrapped(QStringLiteral("暂无历史交接记录"), QStringLiteral("people-events-empty")));
  int index = 0;
  for (const Json &delegation : rows("delegations")) {
    // A delegation concerns the member on either side, as the one represented or as the one
    // standing in.
    if (configText(delegation, "principalMemberId") != id && configText(delegation, "delegateMemberId") != id) continue;
    QString object = configText(delegation, "objectName");
    if (object.isEmpty()) object = configText(delegation, "objectId");
    line(QStringLiteral("people-delegation:") + QString::number(index++), kit::Icon::Calendar,
         memberLabel(members, delegation.value("principalMemberId", Json())) + QStringLiteral(" → ") +
             memberLabel(members, delegation.value("delegateMemberId", Json())),
         QStringLiteral("临时代办 · ") + object + QLatin1Char('\n') + managementDateTime(delegation.value("effectiveAt", Json())) +
             QStringLiteral(" 至 ") + managementDateTime(delegation.value("expiresAt", Json())));
  }
  // Restarting at 0 causes no clash, as events and delegations have different name prefixes.
  index = 0;
  for (const Json &event : events) {
    QString status = configText(event, "status");
    if (status.isEmpty()) status = QStringLiteral("已记录");
    line(QStringLiteral("people-event:") + QString::number(index++), kit::Icon::Swap,
         memberLabel(members, event.value("fromMemberId", Json())) + QStringLiteral(" → ") +
             memberLabel(members, event.value("toMemberId", Json())),
         configText(event, "reason"), status);
  }
}

void EnterprisePeoplePanel::placeForWidth() {
  m_wide = width() >= kWideWidth;
  // The tree takes 36 percent of the width within 300 and 400: a panel 1000 wide gives 360, one
  // 1200 wide gives 432, cut to 400. The value is used in the wide layout only.
  const int treeWidth = std::clamp(static_cast<int>(width() * 0.36), 300, 400);
  if (m_wide) {
    m_treeArea->setFixedWidth(treeWidth);
    m_treeArea->show();
    m_detailsHost->show();
    m_back->hide();
    m_overview->hide();
  } else {
    // Undoes the fixed width of the wide layout. Without this the tree area would keep its 300 to
    // 400 pixels and not fill a narrow panel. From here on m_showDetails decides between tree and
    // details.
    m_treeArea->setMinimumWidth(0);
    m_treeArea->setMaximumWidth(QWIDGETSIZE_MAX);
    m_treeArea->setVisible(!m_showDetails);
    m_detailsHost->setVisible(m_showDetails);
    m_back->setVisible(m_showDetails);
    m_overview->setVisible(!m_showDetails);
  }
}

void EnterprisePeoplePanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if ((width() >= kWideWidth) != m_wide || !m_wide) placeForWidth();
}

// Replaces the row in place or appends it: with the ids a and b stored, a row b gives a and the
// new b, and a row c gives a, b, c. The order of the others is kept, and of rows sharing an id
// only the first is replaced. m_inputs is left alone, and no member is touched after the await,
// when the panel may be gone.
QCoro::Task<> EnterprisePeoplePanel::saveRow(QString key, Json row, QString reason) {
  Json copy = m_inputs.config;
  Json list = Json::array();
  bool replaced = false;
  const Json id = row.value("id", Json());
  for (const Json &existing : rows(key.toStdString())) {
    if (!replaced && existing.value("id", Json()) == id) {
      list.push_back(row);
      replaced = true;
    } else {
      list.push_back(existing);
    }
  }
  if (!replaced) list.push_back(row);
  copy[key.toStdString()] = std::move(list);
  if (m_callbacks.onSave) co_await m_callbacks.onSave(std::move(copy), std::move(reason));
}

namespace {

// Reads the reason and takes it out of the row. This has to happen before saveRow(), or "_reason"
// would be stored as part of the configuration.
QString takeReason(Json &row) {
  const QString reason = json::stringOr(row.value("_reason", Json()));
  row.erase("_reason");
  return reason;
}

}  // namespace

// The panel can be destroyed while the dialog is open or the save is running, so `self` is checked
// after each await. saveRow() reads the inputs only after the dialog has closed, so changes to
// other rows that arrived meanwhile are kept.
QCoro::Task<> EnterprisePeoplePanel::editDepartment(std::optional<Json> department) {
  QPointer<EnterprisePeoplePanel> self(this);
  std::optional<Json> answer = co_await DepartmentEditor::open(department, rows("departments"), rows("members"), this);
  if (!self || !answer) co_return;
  const QString reason = takeReason(*answer);
  const QString id = configText(*answer, "id");
  co_await saveRow(QStringLiteral("departments"), *answer, reason);
  // A new row has no entry until setInputs() delivers it. The id is remembered, so that rebuild
  // finds and shows it.
  if (self) self->select(id, false);
}

QCoro::Task<> EnterprisePeoplePanel::editMember(std::optional<Json> member) {
  QPointer<EnterprisePeoplePanel> self(this);
  std::optional<Json> answer = co_await MemberEditor::open(member, rows("departments"), rows("members"), this);
  if (!self || !answer) co_return;
  const QString reason = takeReason(*answer);
  const QString id = configText(*answer, "id");
  co_await saveRow(QStringLiteral("members"), *answer, reason);
  // The kind must be passed along with the id, since it decides whether the id is looked up among
  // members or departments.
  if (self) self->select(id, true);
}

QCoro::Task<> EnterprisePeoplePanel::editResponsibility(std::optional<Json> responsibility) {
  QPointer<EnterprisePeoplePanel> self(this);
  // Read before the await, so the proposal is the member selected when the dialog opens.
  // ResponsibilityEditor uses it only for a row that names no primary.
  const std::optional<QString> primary = m_selectedId && m_selectedIsMember ? m_selectedId : std::nullopt;
  std::optional<Json> answer = co_await ResponsibilityEditor::open(responsibility, rows("members"), primary, this);
  if (!self || !answer) co_return;
  const QString reason = takeReason(*answer);
  // Nothing is selected afterwards: a responsibility has no entry in the tree, and the current
  // member or department stays in view.
  co_await saveRow(QStringLiteral("responsibilities"), *answer, reason);
}

}  // namespace veltro::members
