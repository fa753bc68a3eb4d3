/*
 * Shows the departments and people of an enterprise as a tree beside a card of details, and edits
 * them and the business responsibilities through dialogs. m_inputs holds the data; the selection,
 * search, filter and page members hold what the user chose, and the handlers change those members
 * and then redraw from them. Edits run as coroutines: a dialog answers with a row, saveRow() puts
 * it into a copy of the configuration and hands that to onSave. The panel's own data is replaced
 * only by setInputs(). placeForWidth() decides whether tree and details stand side by side or take
 * turns.
 */
#include "widgets/members/enterprise_people_panel.h"

#include "foundation/async/guarded.h"
#include "utils/members/configuration_readers.h"
#include "widgets/kit/app_inline_search.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/chip.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/theme.h"
#include "widgets/members/configuration_editor_dialog.h"
#include "widgets/members/configuration_people_editors.h"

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

namespace veltro::members {

namespace {

constexpr int kRowHeight = 56;
// Used twice: the delegate starts the texts behind this width, and the click handler of the tree
// takes a click up to its end as a toggle. Both add the same 8 pixel margin and the entry's
// indent, so a change to one has to be made in the other.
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
    // The heading over the unassigned people is lower than the other rows, which is why the view
    // must not assume uniform item sizes.
    return {1, kind == PeopleTreeEntry::Kind::UnassignedHeading ? 32 : kRowHeight};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const auto &colors = kit::Theme::current().colors();
    // The painter is shared by all rows of the view, so each way out of this method, the early one
    // for the heading included, has to restore it.
    painter->save();
    if (option.state & QStyle::State_Selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.primaryContainer);
      // The highlight covers the whole row, whatever the depth of the entry; only the toggle and
      // the texts are indented.
      painter->drawRoundedRect(option.rect.adjusted(2, 2, -2, -2), 10, 10);
    }
    const auto kind = static_cast<PeopleTreeEntry::Kind>(index.data(PeopleTreeModel::KindRole).toInt());
    QRect rect = option.rect.adjusted(8 + index.data(PeopleTreeModel::IndentRole).toInt(), 0, -8, 0);
    QFont bold = option.font;
    bold.setBold(true);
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
    // The toggle's width is left free for people too, so titles of the same indent line up whether
    // or not a toggle stands before them.
    rect.setLeft(rect.left() + kToggleWidth + 4);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics subtitleMetrics(option.font);
    // Title and subtitle are centred as one block. In a row 56 high with a title of 18 and a
    // subtitle of 16, the block starts (56 - 34) / 2 = 11 below the top of the row and the
    // subtitle 18 below that.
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

QLabel *heading(const QString &text, const QString &name) {
  QLabel *label = wrapped(text, name);
  kit::setTextStyle(label, kit::TextRole::TitleMedium);
  return label;
}

// The frame has no parent yet; it gets one when it is added to a layout, or when a caller such as
// the constructor builds its layout and places it.
QFrame *card(const QString &name) {
  auto *frame = new QFrame;
  frame->setObjectName(name);
  frame->setProperty("veltro.role", QStringLiteral("card"));
  // The selector names the object because QLabel is a QFrame as well: a plain QFrame rule would
  // also give the labels inside the background and the round corners. Both values go into one
  // arg() call, so a percent sign in the name is not taken for a placeholder.
  frame->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border-radius:20px;}")
                           .arg(name, kit::Theme::current().colors().surface.name()));
  return frame;
}

// Empties a layout for refilling. takeAt() hands the item over, so it is deleted here, but
// deleting an item does not delete its widget, which is why the widget is dealt with first. A
// nested layout is its own item: it is emptied by the recursion and then deleted like the others.
void clearLayout(QLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      // Hidden at once because deleteLater() acts only when control is back in the event loop;
      // until then the old widget would still be seen over the new ones. Deleting it directly
      // would be wrong where the rebuild was started by a click on that very widget.
      widget->hide();
      widget->deleteLater();
    } else if (QLayout *inner = item->layout()) {
      clearLayout(inner);
    }
    delete item;
  }
}

}  // namespace

// ---- model

int PeopleTreeModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant PeopleTreeModel::data(const QModelIndex &index, int role) const {
  // An invalid index, a row out of range or an index with a parent gets an empty answer, so the
  // vector access below stays within bounds.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const PeopleTreeEntry &entry = m_entries[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return entry.title;
    case Qt::ToolTipRole:
      if (entry.kind != PeopleTreeEntry::Kind::Department) return {};
      // The tip names what a click on the toggle will do, so an open department offers to close.
      // The other kinds have no toggle and get no tip.
      return (entry.expanded ? QStringLiteral("收起") : QStringLiteral("展开")) + entry.title;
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
  // These names serve lookups by name. The delegate and the click handler ask by role number, so a
  // role such as IndentRole works for them without an entry here.
  names.insert(KindRole, "kind");
  names.insert(IdRole, "entryId");
  names.insert(DepthRole, "depth");
  names.insert(SubtitleRole, "subtitle");
  return names;
}

// Turns the old rows into the new ones with at most one change signal and one insertion or
// removal. From A B C to A X Y C, head and tail are 1, the old middle has 1 row and the new one 2:
// row 1 is overwritten with X, and Y is inserted as row 2.
void PeopleTreeModel::setEntries(std::vector<PeopleTreeEntry> entries) {
  // Keep the common head and tail, replace the middle: a keystroke or a toggle touches only the rows
  // that changed, so the view keeps its scroll position and selection.
  const std::size_t oldSize = m_entries.size();
  const std::size_t newSize = entries.size();
  std::size_t head = 0;
  while (head < oldSize && head < newSize && m_entries[head] == entries[head]) ++head;
  std::size_t tail = 0;
  // The limits leave out the head, so no row is counted twice. From A to A A the head is 1 and
  // nothing of the old list remains for the tail, which makes the second A an insertion.
  while (tail < oldSize - head && tail < newSize - head &&
         m_entries[oldSize - 1 - tail] == entries[newSize - 1 - tail]) {
    ++tail;
  }
  const int oldMiddle = static_cast<int>(oldSize - head - tail);
  const int newMiddle = static_cast<int>(newSize - head - tail);
  const int first = static_cast<int>(head);
  const int common = std::min(oldMiddle, newMiddle);
  for (int i = 0; i < common; ++i) m_entries[head + i] = entries[head + i];
  // Sent before the row count changes, while the numbers from first on mean the same rows to the
  // view and to the model.
  if (common > 0) Q_EMIT dataChanged(index(first), index(first + common - 1));
  if (newMiddle > oldMiddle) {
    // The last row is inclusive here, while the iterators below end one past it. The vector may
    // only change between the begin and end calls, as the view relies on them to adjust its own
    // row numbers.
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

// The kind is compared as well as the id, so a department and a person that carry the same id are
// kept apart. Entries left out of the current tree are not found and give -1.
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
  // The tree starts with all departments open. This is done only here: a department that arrives
  // later through setInputs() is not in the set until it is toggled.
  for (const Json &department : rows("departments")) m_expanded.insert(configText(department, "id"));
  // The requested person is selected with the details in front, so a narrow panel opens on that
  // person instead of the tree. Only the constructor reads this; later inputs leave the selection
  // as it is.
  if (m_inputs.focusMemberId && !m_inputs.focusMemberId->isEmpty()) {
    m_selectedId = *m_inputs.focusMemberId;
    m_selectedIsMember = true;
    m_showDetails = true;
  }

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(24);

  m_treeCard = card(QStringLiteral("people-tree-card"));
  auto *treeColumn = new QVBoxLayout(m_treeCard);
  treeColumn->setContentsMargins(16, 16, 16, 16);
  treeColumn->setSpacing(12);
  treeColumn->addWidget(heading(QStringLiteral("选择人员查看职责"), QStringLiteral("people-tree-title")));
  m_searchField = new kit::AppInlineSearch(QStringLiteral("搜索姓名、部门或岗位"),
                                           [this](const QString &text) { setSearch(text); }, m_treeCard);
  m_searchField->setObjectName(QStringLiteral("people-search"));
  treeColumn->addWidget(m_searchField);
  auto *controls = new QHBoxLayout;
  controls->setSpacing(8);
  m_vacancyChip = new kit::Chip(kit::Chip::Kind::Filter, QString(), m_treeCard);
  m_vacancyChip->setObjectName(QStringLiteral("people-vacancies"));
  connect(m_vacancyChip, &kit::Chip::selectedChanged, this, [this](bool on) { setVacanciesOnly(on); });
  controls->addWidget(m_vacancyChip);
  controls->addStretch(1);
  m_add = new QPushButton(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().primary, 18),
                          QStringLiteral("添加"), m_treeCard);
  m_add->setObjectName(QStringLiteral("people-add"));
  m_add->setToolTip(QStringLiteral("添加部门或人员"));
  auto *menu = new QMenu(m_add);
  menu->setObjectName(QStringLiteral("people-add-menu"));
  QPointer<EnterprisePeoplePanel> self(this);
  auto entry = [&](const QString &text, const QString &name, std::function<void()> run) {
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, std::move(run));
  };
  entry(QStringLiteral("开通已有账号"), QStringLiteral("people-add-account"), [this] {
    // The same callback serves the account button of a person, which passes that person; from the
    // menu there is nobody to pass.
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
  // Needed for the lower heading row: with uniform sizes the view would take the size of one row
  // for all of them.
  m_tree->setUniformItemSizes(false);
  m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setFrameShape(QFrame::NoFrame);
  m_tree->setMinimumHeight(280);
  m_tree->setSelectionMode(QAbstractItemView::NoSelection);
  connect(m_tree, &QListView::clicked, this, [this](const QModelIndex &index) {
    const auto kind = static_cast<PeopleTreeEntry::Kind>(index.data(PeopleTreeModel::KindRole).toInt());
    const QString id = index.data(PeopleTreeModel::IdRole).toString();
    if (kind == PeopleTreeEntry::Kind::UnassignedHeading) return;
    // clicked() tells only the index, so the place is taken from the pointer and brought into the
    // viewport's coordinates, the ones visualRect() uses.
    const QPoint at = m_tree->viewport()->mapFromGlobal(QCursor::pos());
    // For a row starting at 0 with an indent of 16 this is 0 + 8 + 16 + 24 = 48: a click at 48 or
    // less toggles the department, one further right selects it.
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
  // The constructor of the layout installs it on the widget; rebuildVacancies() fetches it from
  // there and relies on its being a QVBoxLayout.
  new QVBoxLayout(m_vacancyView);
  m_vacancyView->layout()->setContentsMargins(0, 0, 0, 0);
  treeColumn->addWidget(m_vacancyView);
  row->addWidget(m_treeCard, 0, Qt::AlignTop);

  m_detailsHost = new QWidget(this);
  m_detailsHost->setObjectName(QStringLiteral("people-details-host"));
  auto *detailsColumn = new QVBoxLayout(m_detailsHost);
  detailsColumn->setContentsMargins(0, 0, 0, 0);
  detailsColumn->setSpacing(12);
  m_back = new QPushButton(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().primary, 18),
                           QStringLiteral("返回人员结构"), m_detailsHost);
  m_back->setObjectName(QStringLiteral("people-back"));
  connect(m_back, &QPushButton::clicked, this, [this] {
    // Only the placing changes: the selection stays, so the row is still marked when the tree
    // comes back.
    m_showDetails = false;
    placeForWidth();
  });
  detailsColumn->addWidget(m_back, 0, Qt::AlignLeft);
  m_overview = new QPushButton(QStringLiteral("查看业务责任"), this);
  m_overview->setObjectName(QStringLiteral("people-overview"));
  connect(m_overview, &QPushButton::clicked, this, [this] { showOverview(); });
  row->addWidget(m_detailsHost, 1, Qt::AlignTop);
  // Comes last because it touches the widgets made above, from the chip and the tree to the back
  // and overview buttons.
  rebuild();
}

QList<Json> EnterprisePeoplePanel::rows(std::string_view key) const {
  // Read from the configuration on each call, so there is no second list to keep in step when
  // setInputs() replaces it.
  return configRows(m_inputs.config.value(std::string(key), Json()));
}

// The first row with the id wins. The result is a copy and stays usable after m_inputs has been
// replaced.
std::optional<Json> EnterprisePeoplePanel::rowById(std::string_view key, const QString &id) const {
  for (const Json &row : rows(key)) {
    if (configText(row, "id") == id) return row;
  }
  return std::nullopt;
}

// The selection, the search and the open departments are kept. If the selected row is gone from
// the new data, rebuildDetails() falls back to the list of all responsibilities.
void EnterprisePeoplePanel::setInputs(EnterprisePeoplePanelInputs inputs) {
  m_inputs = std::move(inputs);
  rebuild();
}

void EnterprisePeoplePanel::select(const QString &id, bool isMember) {
  m_selectedId = id;
  m_selectedIsMember = isMember;
  m_showDetails = true;
  // Query and page belong to the list shown before; kept, they could hide the rows of the newly
  // selected person or start in the middle of them.
  m_responsibilityQuery.clear();
  m_responsibilityPage = 0;
  rebuild();
}

void EnterprisePeoplePanel::toggleDepartment(const QString &id) {
  if (m_expanded.contains(id)) {
    m_expanded.remove(id);
  } else {
    m_expanded.insert(id);
  }
  // The tree alone is enough: the details do not depend on which departments are open.
  rebuildTree();
}

void EnterprisePeoplePanel::setSearch(const QString &text) {
  m_search = text;
  // The search field calls this method itself while the user types. Writing only a differing text
  // keeps it from being set again with what it already holds; a call from elsewhere still updates
  // the field.
  if (m_searchField->text() != text) m_searchField->setText(text);
  rebuildTree();
}

void EnterprisePeoplePanel::setVacanciesOnly(bool on) {
  m_vacanciesOnly = on;
  // The vacancies are shown inside the tree card, which a narrow panel hides while the details are
  // in front.
  m_showDetails = false;
  rebuild();
}

void EnterprisePeoplePanel::showOverview() {
  m_selectedId.reset();
  m_selectedIsMember = false;
  m_responsibilityQuery.clear();
  m_responsibilityPage = 0;
  m_showDetails = true;
  rebuild();
}

void EnterprisePeoplePanel::setResponsibilityQuery(const QString &query) {
  m_responsibilityQuery = query;
  // Back to the first page, as the page reached before may not exist in the filtered list.
  m_responsibilityPage = 0;
  rebuildDetails();
}

void EnterprisePeoplePanel::setResponsibilityPage(int page) {
  // Only the lower end is held here; the number of pages depends on the filter, so
  // addResponsibilityBrowser() holds the upper end.
  m_responsibilityPage = std::max(0, page);
  rebuildDetails();
}

void EnterprisePeoplePanel::rebuild() {
  m_add->setVisible(m_inputs.canManage);
  m_vacancyChip->setText(QStringLiteral("责任空缺 ") + QString::number(m_inputs.vacancies.size()));
  {
    // A selectedChanged from this call would run setVacanciesOnly(), which leaves the details and
    // starts another rebuild from within this one.
    const QSignalBlocker block(m_vacancyChip);
    m_vacancyChip->setSelected(m_vacanciesOnly);
  }
  rebuildTree();
  rebuildVacancies();
  rebuildDetails();
  placeForWidth();
}

void EnterprisePeoplePanel::rebuildTree() {
  const QString query = m_search.trimmed().toLower();
  // The builder gets a copy, so whatever it does with the set, m_expanded keeps just what the user
  // opened and closed.
  QSet<QString> expanded = m_expanded;
  m_model->setEntries(buildPeopleTree(rows("departments"), rows("members"), query, expanded));
  // The selection is drawn as the view's current row.
  int selected = -1;
  if (m_selectedId) {
    selected = m_model->rowOf(*m_selectedId, m_selectedIsMember ? PeopleTreeEntry::Kind::Member
                                                                : PeopleTreeEntry::Kind::Department);
  }
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The selected entry may be missing from the rows, for instance while a search leaves it out.
  // The mark is then cleared, but m_selectedId stays, so the details remain and the mark returns
  // with the row.
  if (selected >= 0) {
    m_tree->selectionModel()->select(m_model->index(selected), QItemSelectionModel::ClearAndSelect);
  } else {
    m_tree->selectionModel()->clearSelection();
  }
  // Exactly one of the three is visible: the vacancies while the filter is on, otherwise the tree
  // or, when it has no rows, the note in its place.
  m_tree->setVisible(!m_vacanciesOnly && m_model->rowCount() > 0);
  m_treeEmpty->setVisible(!m_vacanciesOnly && m_model->rowCount() == 0);
  m_vacancyView->setVisible(m_vacanciesOnly);
}

// The button is made without a parent and belongs to the layout's widget once the caller adds it.
// The panel is the context of the connection, so the handler is not called after the panel is
// gone.
QPushButton *EnterprisePeoplePanel::actionButton(const QString &text, const QString &name, std::function<void()> onClick) {
  auto *button = new QPushButton(text);
  button->setObjectName(name);
  connect(button, &QPushButton::clicked, this, std::move(onClick));
  return button;
}

void EnterprisePeoplePanel::rebuildVacancies() {
  auto *column = static_cast<QVBoxLayout *>(m_vacancyView->layout());
  clearLayout(column);
  if (m_inputs.vacancies.isEmpty() && m_inputs.missingBusinesses.isEmpty()) {
    auto *empty = wrapped(QStringLiteral("暂无责任空缺"), QStringLiteral("people-vacancies-empty"));
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty);
    return;
  }
  if (!m_inputs.vacancies.isEmpty()) addResponsibilityBrowser(column, m_inputs.vacancies, QStringLiteral("vacancy"));
  for (const QString &business : m_inputs.missingBusinesses) {
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("people-missing:") + business);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    const QString label = businessLabel(json::str(business));
    texts->addWidget(wrapped(label, line->objectName() + QStringLiteral("-title")));
    texts->addWidget(wrapped(QStringLiteral("尚未配置业务责任"), line->objectName() + QStringLiteral("-subtitle")));
    row->addLayout(texts, 1);
    if (m_inputs.canManage) {
      // The lambda keeps its own copy of the business, because it runs on a later click, long
      // after this loop. The dialog is given a row holding nothing but the business.
      QPushButton *assign = actionButton(QStringLiteral("分配"), line->objectName() + QStringLiteral("-assign"), [this, business] {
        async::runDetached(editResponsibility(Json{{"business", json::str(business)}}));
      });
      assign->setToolTip(QStringLiteral("分配") + label + QStringLiteral("责任"));
      row->addWidget(assign);
    }
    column->addWidget(line);
  }
}

// Appends a filtered, paged list of responsibilities to a column. The key goes into the object
// names, which keeps the vacancies, the full list and the list of one person apart. The query and
// the page come from the panel's members, not from the arguments.
void EnterprisePeoplePanel::addResponsibilityBrowser(QVBoxLayout *into, const QList<Json> &all, const QString &key) {
  const QList<Json> members = rows("members");
  const QString query = m_responsibilityQuery.trimmed().toLower();
  QList<Json> shown;
  for (const Json &row : all) {
    // The text searched joins the object's name and id, the business and the main holder, so a
    // query may match any of them. Both sides are lower case, which makes the case typed
    // irrelevant.
    const QString text = (configText(row, "objectName") + QLatin1Char(' ') + configText(row, "objectId") +
                          QLatin1Char(' ') + businessLabel(row.value("business", Json())) + QLatin1Char(' ') +
                          memberLabel(members, row.value("primaryMemberId", Json())))
                             .toLower();
    if (query.isEmpty() || text.contains(query)) shown.append(row);
  }
  // Rounds up: with a page size of 10, 21 rows give (21 + 9) / 10 = 3 pages. An empty list still
  // counts as one page, which keeps the limit below from becoming negative.
  const int pages = std::max(1, static_cast<int>((shown.size() + kBrowserPageSize - 1) / kBrowserPageSize));
  const int page = std::min(m_responsibilityPage, pages - 1);
  // The last page may be short: with 21 rows and a page size of 10, page 2 runs from 20 to 20.
  for (int i = page * kBrowserPageSize; i < std::min<int>(static_cast<int>(shown.size()), (page + 1) * kBrowserPageSize); ++i) {
    const Json &row = shown[i];
    const QString id = configText(row, "id");
    auto *line = card(QStringLiteral("responsibility-") + key + QLatin1Char(':') + id);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QVBoxLayout;
    texts->addWidget(wrapped(configText(row, "objectName") + QStringLiteral(" · ") + businessLabel(row.value("business", Json())),
                             line->objectName() + QStringLiteral("-title")));
    const QString primary = memberLabel(members, row.value("primaryMemberId", Json()));
    const QString holders = QStringLiteral("主要承接者：") + primary + QStringLiteral(" · 协作 ") +
                            QString::number(configStrings(row.value("collaboratorMemberIds", Json())).size()) +
                            QStringLiteral(" 人");
    texts->addWidget(wrapped(holders, line->objectName() + QStringLiteral("-holders")));
    layout->addLayout(texts, 1);
    if (m_inputs.canManage) {
      layout->addWidget(actionButton(QStringLiteral("维护"), line->objectName() + QStringLiteral("-edit"),
                                     [this, row] { async::runDetached(editResponsibility(row)); }));
    }
    into->addWidget(line);
  }
  if (shown.isEmpty()) into->addWidget(wrapped(QStringLiteral("暂无业务责任"), QStringLiteral("responsibility-") + key + QStringLiteral("-empty")));
  if (pages > 1) {
    auto *pager = new QHBoxLayout;
    QPushButton *previous = actionButton(QStringLiteral("上一页"), QStringLiteral("responsibility-") + key + QStringLiteral("-previous"),
                                         [this] { setResponsibilityPage(m_responsibilityPage - 1); });
    previous->setEnabled(page > 0);
    QPushButton *next = actionButton(QStringLiteral("下一页"), QStringLiteral("responsibility-") + key + QStringLiteral("-next"),
                                     [this] { setResponsibilityPage(m_responsibilityPage + 1); });
    next->setEnabled(page + 1 < pages);
    pager->addWidget(previous);
    pager->addWidget(wrapped(QStringLiteral("%1 / %2").arg(page + 1).arg(pages), QStringLiteral("responsibility-") + key + QStringLiteral("-page")));
    pager->addWidget(next);
    pager->addStretch(1);
    into->addLayout(pager);
  }
}

void EnterprisePeoplePanel::rebuildDetails() {
  // The card is made anew each time. The old one may contain the button or search field whose
  // signal is being handled right now, so it is hidden at once and deleted later.
  if (m_details) {
    m_details->hide();
    m_details->deleteLater();
  }
  m_details = card(QStringLiteral("people-details"));
  auto *column = new QVBoxLayout(m_details);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  const QList<Json> members = rows("members");
  const QList<Json> departments = rows("departments");
  const QList<Json> responsibilities = rows("responsibilities");
  // Stays empty when nothing is selected and also when the selected id is no longer in the data;
  // both show the list of all responsibilities.
  std::optional<Json> selected;
  if (m_selectedId) selected = rowById(m_selectedIsMember ? "members" : "departments", *m_selectedId);
  auto facts = [&](const QList<std::pair<QString, QString>> &pairs) {
    for (const auto &[label, value] : pairs) {
      auto *line = new QHBoxLayout;
      auto *name = wrapped(label, QStringLiteral("people-fact:") + label);
      name->setFixedWidth(92);
      kit::setTextColor(name, QStringLiteral("onSurfaceVariant"));
      line->addWidget(name, 0, Qt::AlignTop);
      // An empty value is written as 未设置, so callers can pass on what they have, such as a list of
      // positions that joins to nothing.
      line->addWidget(wrapped(value.isEmpty() ? QStringLiteral("未设置") : value, QStringLiteral("people-fact-value:") + label), 1);
      column->addLayout(line);
    }
  };
  QPointer<EnterprisePeoplePanel> self(this);
  if (!selected) {
    column->addWidget(heading(QStringLiteral("业务责任"), QStringLiteral("people-details-title")));
    // This field is replaced with the card on each change of the query, so it is given the stored
    // query to go on from the text typed so far.
    auto *search = new kit::AppInlineSearch(QStringLiteral("搜索对象、业务或人员"),
                                            [this](const QString &text) { setResponsibilityQuery(text); }, nullptr,
                                            m_responsibilityQuery);
    search->setObjectName(QStringLiteral("responsibility-search"));
    column->addWidget(search);
    if (m_inputs.canManage) {
      column->addWidget(actionButton(QStringLiteral("添加业务责任"), QStringLiteral("responsibility-add"),
                                     [this] { async::runDetached(editResponsibility()); }),
                        0, Qt::AlignLeft);
    }
    addResponsibilityBrowser(column, responsibilities, QStringLiteral("all"));
  } else if (!m_selectedIsMember) {
    const Json &department = *selected;
    const QString id = configText(department, "id");
    column->addWidget(heading(configText(department, "name"), QStringLiteral("people-details-title")));
    int count = 0;
    // Counts the people directly in this department; those of the departments below it are not
    // included.
    for (const Json &member : members) count += configText(member, "departmentId") == id ? 1 : 0;
    // No row for the parent id, whether it is unset or unknown, is shown as standing directly
    // under the enterprise.
    const auto parent = rowById("departments", configText(department, "parentId"));
    facts({{QStringLiteral("上级部门"), parent ? configText(*parent, "name") : QStringLiteral("直属企业")},
           {QStringLiteral("部门主管"), memberLabel(members, department.value("managerMemberId", Json()), QString())},
           {QStringLiteral("本层人数"), QString::number(count)}});
    if (m_inputs.canManage) {
      column->addWidget(actionButton(QStringLiteral("编辑部门"), QStringLiteral("people-edit-department"),
                                     [this, department] { async::runDetached(editDepartment(department)); }),
                        0, Qt::AlignLeft);
    }
  } else {
    const Json &member = *selected;
    const QString id = configText(member, "id");
    column->addWidget(heading(configText(member, "name"), QStringLiteral("people-details-title")));
    const auto department = rowById("departments", configText(member, "departmentId"));
    facts({{QStringLiteral("所属部门"), department ? configText(*department, "name") : QStringLiteral("未分部门")},
           {QStringLiteral("岗位"), configStrings(member.value("positions", Json())).join(QStringLiteral("、"))},
           {QStringLiteral("直属管理者"), memberLabel(members, member.value("managerMemberId", Json()), QString())},
           {QStringLiteral("账号状态"), memberStatusLabel(member)}});
    if (m_inputs.canManage) {
      auto *actions = new QHBoxLayout;
      actions->setSpacing(8);
      actions->addWidget(actionButton(QStringLiteral("编辑人员"), QStringLiteral("people-edit-member"),
                                      [this, member] { async::runDetached(editMember(member)); }));
      actions->addWidget(actionButton(QStringLiteral("账号权限"), QStringLiteral("people-manage-account"), [this, member] {
        if (m_callbacks.onManageAccount) async::runDetached(m_callbacks.onManageAccount(member));
      }));
      actions->addWidget(actionButton(QStringLiteral("维护业务责任"), QStringLiteral("people-add-responsibility"),
                                      [this] { async::runDetached(editResponsibility()); }));
      // Without the callback the two buttons are not made at all, so their handlers call it
      // without a further check. The flag tells the two apart: false for 职责交接, true for 临时代办.
      if (m_callbacks.onHandover) {
        actions->addWidget(actionButton(QStringLiteral("职责交接"), QStringLiteral("people-handover"), [this, member] {
          async::runDetached(m_callbacks.onHandover(member, false));
        }));
        actions->addWidget(actionButton(QStringLiteral("临时代办"), QStringLiteral("people-delegate"), [this, member] {
          async::runDetached(m_callbacks.onHandover(member, true));
        }));
      }
      actions->addStretch(1);
      column->addLayout(actions);
    }
    QList<Json> held;
    for (const Json &row : responsibilities) {
      // A person holds a responsibility as its main holder or as one of its collaborators; being
      // both still adds the row once.
      if (configText(row, "primaryMemberId") == id || configStrings(row.value("collaboratorMemberIds", Json())).contains(id)) {
        held.append(row);
      }
    }
    column->addWidget(heading(QStringLiteral("负责的业务"), QStringLiteral("people-member-responsibilities")));
    addResponsibilityBrowser(column, held, QStringLiteral("member"));
  }
  static_cast<QVBoxLayout *>(m_detailsHost->layout())->addWidget(m_details);
}

void EnterprisePeoplePanel::placeForWidth() {
  m_wide = width() >= kWideWidth;
  // A bit over a third of the width, within limits: 1000 gives 360, while 800 would give 288 and
  // is raised to 300, and 1200 would give 432 and is cut to 400.
  const int treeWidth = std::clamp(static_cast<int>(width() * 0.36), 300, 400);
  if (m_wide) {
    m_treeCard->setFixedWidth(treeWidth);
    m_treeCard->show();
    m_detailsHost->show();
    m_back->hide();
    m_overview->hide();
  } else {
    // Takes back the fixed width of the wide layout, which had set both the minimum and the
    // maximum; otherwise the card could not fill a narrow panel.
    m_treeCard->setMinimumWidth(0);
    m_treeCard->setMaximumWidth(QWIDGETSIZE_MAX);
    // Side by side does not fit, so m_showDetails picks one of the two, and each comes with the
    // button that leads to the other.
    m_treeCard->setVisible(!m_showDetails);
    m_detailsHost->setVisible(m_showDetails);
    m_back->setVisible(m_showDetails);
    m_overview->setVisible(!m_showDetails);
  }
}

void EnterprisePeoplePanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if ((width() >= kWideWidth) != m_wide || !m_wide) placeForWidth();
}

// Puts the row into the list under key, in place of the one with the same id so that the order is
// kept, or at the end if there is none. The parameters are taken by value because a coroutine may
// go on after its caller's variables are gone.
QCoro::Task<> EnterprisePeoplePanel::saveRow(QString key, Json row, QString reason) {
  // The change is made in a copy of the whole configuration, so the panel goes on showing the old
  // data if saving fails; the new data comes in through setInputs().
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

// The editors return the reason for the change inside the row. It is taken out before the row is
// saved, so that it goes to onSave as its own argument and does not end up in the configuration.
QString takeReason(Json &row) {
  const QString reason = json::stringOr(row.value("_reason", Json()));
  row.erase("_reason");
  return reason;
}

}  // namespace

QCoro::Task<> EnterprisePeoplePanel::editDepartment(std::optional<Json> department) {
  QPointer<EnterprisePeoplePanel> self(this);
  std::optional<Json> answer = co_await DepartmentEditor::open(department, rows("departments"), rows("members"), this);
  // The panel may have been destroyed while the dialog was open, so self is checked before any
  // member is used. No answer means nothing is to be saved.
  if (!self || !answer) co_return;
  const QString reason = takeReason(*answer);
  // Taken from the answer, not from the row passed in, since a new department has no such row.
  const QString id = configText(*answer, "id");
  co_await saveRow(QStringLiteral("departments"), *answer, reason);
  // Checked again, as saving is another wait. The saved row is then selected; until the inputs
  // contain it, the details show the list of all responsibilities.
  if (self) self->select(id, false);
}

QCoro::Task<> EnterprisePeoplePanel::editMember(std::optional<Json> member) {
  QPointer<EnterprisePeoplePanel> self(this);
  std::optional<Json> answer = co_await MemberEditor::open(member, rows("departments"), rows("members"), this);
  if (!self || !answer) co_return;
  const QString reason = takeReason(*answer);
  const QString id = configText(*answer, "id");
  co_await saveRow(QStringLiteral("members"), *answer, reason);
  // The flag makes the id be looked up among the people; otherwise this follows the same steps as
  // editDepartment().
  if (self) self->select(id, true);
}

QCoro::Task<> EnterprisePeoplePanel::editResponsibility(std::optional<Json> responsibility) {
  QPointer<EnterprisePeoplePanel> self(this);
  // Read before the dialog opens, so the person selected at that moment is the one offered to it,
  // whatever is selected later. A selected department offers nobody.
  const std::optional<QString> primary = m_selectedId && m_selectedIsMember ? m_selectedId : std::nullopt;
  std::optional<Json> answer = co_await ResponsibilityEditor::open(responsibility, rows("members"), primary, this);
  if (!self || !answer) co_return;
  const QString reason = takeReason(*answer);
  // Nothing is selected afterwards, so the person or list from which the dialog was opened stays
  // in view, and the panel is not used again after this wait.
  co_await saveRow(QStringLiteral("responsibilities"), *answer, reason);
}

}  // namespace veltro::members
